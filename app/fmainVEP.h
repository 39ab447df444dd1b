#pragma once
// fmainVEP: the renamer's main window. It is built in code from its control table and binds the
// renamer model (app/fmainvep/renamer.h) to its controls.
#include <string>

#include "app/fDateVEP.h"
#include "app/fmainvep/renamer.h"
#include "controls/RzButton.h"
#include "controls/RzLabel.h"
#include "controls/RzPanel.h"
#include "controls/RzSpnEdt.h"
#include "controls/RzTabs.h"
#include "platform/forms.h"
#include "platform/menus.h"
#include "platform/stdctrls.h"

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* AOwner);
  ~TForm1() override;

  // Published controls, named as in the control table.
  TRzPageControl* RzPageControl1 = nullptr;
  TRzTabSheet* TabSheet1 = nullptr;
  TRzTabSheet* TabSheet2 = nullptr;
  TRzTabSheet* About = nullptr;
  TLabel* Label1 = nullptr;
  TComboBox* ComboBox_EditSrc = nullptr;
  TRzRapidFireButton* RzRapidFireButton_ChooseSrc = nullptr;
  TLabel* Label2 = nullptr;
  TEdit* Edit_dst = nullptr;
  TRzRapidFireButton* RzRapidFireButton1 = nullptr;
  TRadioButton* RadioButton_Mode1 = nullptr;
  TRadioButton* RadioButton_Mode2 = nullptr;
  TRadioButton* RadioButton_Mode3 = nullptr;
  TCheckBox* CheckBox_Recurse = nullptr;
  TCheckBox* CheckBox_DateErr = nullptr;
  TCheckBox* CheckBox_Orientation = nullptr;
  TCheckBox* CheckBox_ToRename = nullptr;
  TLabel* Label8 = nullptr;
  TEdit* Edit_FilterName = nullptr;
  TLabel* Label9 = nullptr;
  TEdit* Edit_FilterExt = nullptr;
  TLabel* Label10 = nullptr;
  TEdit* Edit_FilterCam = nullptr;
  TLabel* Label11 = nullptr;
  TSpinEdit* SpinEdit_Hour = nullptr;
  TLabel* Label12 = nullptr;
  TSpinEdit* SpinEdit_Minute = nullptr;
  TLabel* Label7 = nullptr;
  TEdit* Edit_HDR = nullptr;
  TCheckBox* CheckBox_GetfiledateifnoExif = nullptr;
  TCheckBox* CheckBox_CorrectDateTime = nullptr;
  TCheckBox* CheckBox_AutoRotateDestination = nullptr;
  TRadioGroup* RadioGroup_Mode = nullptr;
  TRzBitBtn* RzBitBtn3 = nullptr;
  TEdit* Edit2 = nullptr;
  TButton* Button1 = nullptr;
  TMemo* Memo2 = nullptr;
  TMemo* Memo1 = nullptr;
  TLabel* Label3 = nullptr;
  TRzURLLabel* RzURLLabel2 = nullptr;
  TRzPanel* RzPanel2 = nullptr;
  TListView* ListView1 = nullptr;
  TRzRapidFireButton* RzRapidFireButton_CheckUncheck = nullptr;
  TRzRapidFireButton* RzRapidFireButton_FilterCheck = nullptr;
  TRzBitBtn* RzBitBtn2 = nullptr;
  TLabel* Label_Count = nullptr;
  TLabel* LabelLog = nullptr;
  TProgressBar* ProgressBar1 = nullptr;
  TRzPanel* RzPanel1 = nullptr;
  TRichEdit* RichEditLog = nullptr;
  TRzRapidFireButton* RzRapidFireButton_ClearLog = nullptr;
  TPopupMenu* PopupMenu_Pic = nullptr;
  TMenuItem* OpenExplorerin1 = nullptr;
  TMenuItem* Openpicture1 = nullptr;
  TMenuItem* Rotateleft1 = nullptr;
  TMenuItem* Rotateright1 = nullptr;
  TMenuItem* ResetsourceorientationtoNormal1 = nullptr;
  TMenuItem* SetDate1 = nullptr;
  TImageList* ImageList1 = nullptr;

  // The list every list operation works on.
  TListView* PhotoList = nullptr;
  renamer::Model& Model() { return model_; }
  // Where the settings live; "VEP.ini" in the current directory.
  std::string SettingsFile = renamer::kSettingsFileName;
  // The corrected-date dialog; the one the program creates at start unless set.
  TformDateVEP* DateDialog = nullptr;

  // Event handlers.
  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormDestroy(TObject* Sender);
  bool LoadSettings();
  bool SaveSettings();
  void WMDropFiles(TMessage& Message) override;
  void RadioButton_Mode1Click(TObject* Sender);
  void RadioButton_Mode2Click(TObject* Sender);
  void RadioButton_Mode3Click(TObject* Sender);
  void RzBitBtn3Click(TObject* Sender);
  void RzBitBtn2Click(TObject* Sender);
  void RzRapidFireButton_ClearLogClick(TObject* Sender);
  void RzRapidFireButton_CheckUncheckClick(TObject* Sender);
  void RzRapidFireButton_FilterCheckClick(TObject* Sender);
  void RzRapidFireButton_ChooseSrcClick(TObject* Sender);
  void RzRapidFireButton1Click(TObject* Sender);
  void PopupMenu_PicPopup(TObject* Sender);
  void OpenExplorerin1Click(TObject* Sender);
  void Openpicture1Click(TObject* Sender);
  void Rotateleft1Click(TObject* Sender);
  void Rotateright1Click(TObject* Sender);
  void ResetsourceorientationtoNormal1Click(TObject* Sender);
  void SetDate1Click(TObject* Sender);
  void Button1Click(TObject* Sender);
  void DebugLine(const std::string& Text);
  void ListView1DblClick(TObject* Sender);
  void ListView1Editing(TObject* Sender, TListItem* Item, bool& AllowEdit);
  void ListView1ItemChecked(TObject* Sender, TListItem* Item);
  void UpdateCheckedCount();
  std::string ItemFilePath(TListItem* Item);
  // Shows a candidate row in an item of the list (a new item at its end when Item is null); returns the item.
  static TListItem* ShowRowIn(TListItems& Items, TListItem* Item, const renamer::PhotoRow& Row);
  void LogLine(const std::string& Text, TColor Colour) { model_.LogLine(Text, Colour); }
  void LogError(const std::string& Text) { model_.LogError(Text); }
  void LogBlankLine() { model_.LogBlankLine(); }

 private:
  void buildControls();
  void bindFields();
  void setUpControls();
  void drawGlyphs();
  void bindModel();
  void controlsToConfig();
  void configToControls();
  void showRow(int Row);
  void setBusy(bool Busy);
  void appendLog(const renamer::LogRecord& Record);
  void rotateSelected(renamer::TransformCode Code);
  template <class F>
  void guarded(F&& f);

  renamer::Model model_;
  bool mirroring_ = false;  // true while the window itself changes check boxes of the list
};

extern TForm1* Form1;

// The program's start, shared by main and the window's tests: the application initialised, then the
// main window (Form1) and the corrected-date dialog (formDateVEP) created, both owned by the application.
void CreateRenamerForms();
// Frees the application's forms, the dialog first, before the program returns from main.
void FreeRenamerForms();
