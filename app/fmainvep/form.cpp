// The main window's controls, built from one table, and its start, close and drop handling.
#include <cstdint>
#include <iterator>
#include <string>

#include "app/X95.h"
#include "app/fmainVEP.h"
#include "platform/dialogs.h"

// Creates the main window by walking constant tables, so a control's place, caption and anchors
// are changed in its row. The constructor runs a fixed chain: controls are created, fields are
// looked up, start values and handlers are set, and the model is bound before FormCreate loads the
// settings. Names hold it together: a row finds its parent by name and a field finds its control
// by name, so a renamed control needs the same change in each place. The handlers forward to the
// window's methods, which pass work to model_ and show its results.
TForm1* Form1 = nullptr;

namespace {
// The values serve as indexes into kFactories, so a new kind goes to the same position in both.
// RichEdit has to stay last, because the size check below counts up to it.
enum class Kind : uint8_t {
  PageControl, TabSheet, Label, Edit, ComboBox, RapidFire, Radio, Check, Spin, RadioGroup, BitBtn, Button,
  Memo, URLLabel, Panel, ListView, ProgressBar, RichEdit
};

// A constructor has no address that could be stored in a table; this wrapper gives each control
// class a plain function with one common signature.
template <class C>
TControl* make(TComponent* owner) {
  return new C(owner);
}

// One factory per kind, in the order of Kind.
constexpr TControl* (*kFactories[])(TComponent*) = {
    make<TRzPageControl>, make<TRzTabSheet>, make<TLabel>, make<TEdit>, make<TComboBox>,
    make<TRzRapidFireButton>, make<TRadioButton>, make<TCheckBox>, make<TSpinEdit>, make<TRadioGroup>,
    make<TRzBitBtn>, make<TButton>, make<TMemo>, make<TRzURLLabel>, make<TRzPanel>, make<TListView>,
    make<TProgressBar>, make<TRichEdit>,
};
// Catches a kind added on one side alone. It compares counts, not order: two swapped factories
// would still compile and create the wrong class.
static_assert(std::size(kFactories) == size_t(Kind::RichEdit) + 1);

// One bit per side, so that a row can combine them with "|": L | T | R is 1 + 2 + 4 = 7. anchorsOf
// turns the bits into the library's set.
constexpr uint8_t L = 1, T = 2, R = 4, B = 8;  // anchors

// The project's web page behind the About page's link; without one the link would try to open its
// own caption as a file.
constexpr const char* kHomePage = "https://example.org/vep/";

// One control to create. The parent is looked up by name among the controls already made, so its
// row must stand earlier in the table. Caption and hint are read through their first character: ""
// means none, and a null pointer is not allowed there. A tab sheet's bounds and anchors are not
// used.
struct ControlRow {
  const char* name;
  Kind kind;
  const char* parent;  // nullptr: the form
  const char* caption;
  int left, top, width, height;
  uint8_t anchors;
  const char* hint;
};

// Client area 855 x 608: page control, list caption, list with its side buttons, action row, log.
constexpr ControlRow kControls[] = {
    {"RzPageControl1", Kind::PageControl, nullptr, "", 0, 0, 855, 292, L | T | R, ""},
    {"TabSheet1", Kind::TabSheet, "RzPageControl1", "Parameters", 0, 0, 0, 0, L | T, ""},
    {"TabSheet2", Kind::TabSheet, "RzPageControl1", "Debug : EXIF/IPTC Reader", 0, 0, 0, 0, L | T, ""},
    {"About", Kind::TabSheet, "RzPageControl1", "About", 0, 0, 0, 0, L | T, ""},
    // Parameters page.
    {"Label1", Kind::Label, "TabSheet1", "Source root directory to scan :", 8, 6, 250, 13, L | T, ""},
    {"ComboBox_EditSrc", Kind::ComboBox, "TabSheet1", "", 8, 21, 400, 21, L | T, ""},
    {"RzRapidFireButton_ChooseSrc", Kind::RapidFire, "TabSheet1", "", 410, 21, 23, 22, L | T, ""},
    {"Label2", Kind::Label, "TabSheet1", "Destination directory (Mode 2 && 3) :", 8, 46, 250, 13, L | T, ""},
    {"Edit_dst", Kind::Edit, "TabSheet1", "", 8, 61, 400, 21, L | T, ""},
    {"RzRapidFireButton1", Kind::RapidFire, "TabSheet1", "", 410, 61, 23, 22, L | T, ""},
    {"RadioButton_Mode1", Kind::Radio, "TabSheet1", "Rename in source directory", 448, 8, 260, 17, L | T, ""},
    {"RadioButton_Mode2", Kind::Radio, "TabSheet1", "Copy then rename in destination", 448, 28, 260, 17, L | T, ""},
    {"RadioButton_Mode3", Kind::Radio, "TabSheet1", "Move then rename in destination", 448, 48, 260, 17, L | T, ""},
    {"CheckBox_Recurse", Kind::Check, "TabSheet1", "Scan recursivly the directory and all subdir", 8, 92, 282, 17, L | T, ""},
    {"CheckBox_DateErr", Kind::Check, "TabSheet1", "Exclude files with regular EXIF datetime", 8, 112, 282, 17, L | T, ""},
    {"CheckBox_Orientation", Kind::Check, "TabSheet1", "Exclude files with regular oriention", 8, 132, 282, 17, L | T, ""},
    {"CheckBox_ToRename", Kind::Check, "TabSheet1", "Select only files that have to be renamed", 8, 152, 282, 17, L | T, ""},
    {"CheckBox_GetfiledateifnoExif", Kind::Check, "TabSheet1", "Get file datetime if EXIF missing", 8, 172, 282, 17, L | T, ""},
    {"CheckBox_CorrectDateTime", Kind::Check, "TabSheet1", "Modify EXIF datetime corrected datetime ", 8, 192, 282, 17, L | T, ""},
    {"CheckBox_AutoRotateDestination", Kind::Check, "TabSheet1", "Rotate Lossless with EXIF destination picture", 8, 212, 282, 17, L | T, ""},
    // The labels before the filters take the room the check boxes' longest caption leaves: our
    // substitute for Tahoma is wider, and "Datetime correction :" must end before the hour's box.
    {"Label8", Kind::Label, "TabSheet1", "Filter name :", 294, 95, 124, 13, L | T, ""},
    {"Edit_FilterName", Kind::Edit, "TabSheet1", "*.*", 420, 92, 122, 21, L | T, ""},
    {"Label9", Kind::Label, "TabSheet1", "Filter extension :", 294, 120, 124, 13, L | T, ""},
    {"Edit_FilterExt", Kind::Edit, "TabSheet1", ".jpg;.jpeg", 420, 117, 122, 21, L | T, ""},
    {"Label10", Kind::Label, "TabSheet1", "Filter camera :", 294, 145, 124, 13, L | T, ""},
    {"Edit_FilterCam", Kind::Edit, "TabSheet1", "", 420, 142, 122, 21, L | T, ""},
    {"Label11", Kind::Label, "TabSheet1", "Datetime correction :", 294, 170, 124, 13, L | T, ""},
    {"SpinEdit_Hour", Kind::Spin, "TabSheet1", "", 420, 167, 52, 21, L | T, ""},
    {"Label12", Kind::Label, "TabSheet1", "h", 475, 170, 10, 13, L | T, ""},
    {"SpinEdit_Minute", Kind::Spin, "TabSheet1", "", 488, 167, 54, 21, L | T, ""},
    {"Label7", Kind::Label, "TabSheet1", "[Hdr] :", 294, 195, 124, 13, L | T, ""},
    {"Edit_HDR", Kind::Edit, "TabSheet1", "DSC", 420, 192, 122, 21, L | T, ""},
    {"RadioGroup_Mode", Kind::RadioGroup, "TabSheet1", "Destination filename format", 552, 88, 290, 90, L | T, ""},
    {"RzBitBtn3", Kind::BitBtn, "TabSheet1", "Scan the source to load the list !", 552, 190, 290, 34, L | T, ""},
    // Debug page.
    {"Edit2", Kind::Edit, "TabSheet2", "", 8, 8, 600, 21, L | T | R, ""},
    {"Button1", Kind::Button, "TabSheet2", "Read EXIF", 616, 6, 90, 25, T | R, ""},
    {"Memo2", Kind::Memo, "TabSheet2", "", 8, 36, 300, 228, L | T | B, ""},
    {"Memo1", Kind::Memo, "TabSheet2", "", 314, 36, 530, 228, L | T | R | B, ""},
    // About page.
    {"Label3", Kind::Label, "About", "VEP  Photo renamer", 16, 16, 300, 13, L | T, ""},
    {"RzURLLabel2", Kind::URLLabel, "About", "Goto VEP URL", 16, 40, 300, 13, L | T, ""},
    // List.
    {"RzPanel2", Kind::Panel, nullptr, "  Scanned files list", 0, 292, 855, 15, L | T | R, ""},
    {"ListView1", Kind::ListView, nullptr, "", 0, 307, 822, 173, L | T | R | B, ""},
    {"RzRapidFireButton_CheckUncheck", Kind::RapidFire, nullptr, "", 827, 309, 23, 22, T | R, "Select all"},
    {"RzRapidFireButton_FilterCheck", Kind::RapidFire, nullptr, "", 827, 335, 23, 22, T | R, "Remove unchecked items"},
    // Action row.
    {"RzBitBtn2", Kind::BitBtn, nullptr, "Rename checked files !", 8, 484, 220, 30, L | B, ""},
    {"LabelLog", Kind::Label, nullptr, "", 236, 492, 380, 13, L | R | B, ""},
    {"ProgressBar1", Kind::ProgressBar, nullptr, "", 236, 490, 380, 17, L | R | B, ""},
    {"Label_Count", Kind::Label, nullptr, "", 624, 492, 224, 13, R | B, ""},
    // Log.
    {"RzPanel1", Kind::Panel, nullptr, "  Logs ", 0, 518, 855, 15, L | R | B, ""},
    {"RichEditLog", Kind::RichEdit, nullptr, "", 0, 533, 822, 75, L | R | B, ""},
    {"RzRapidFireButton_ClearLog", Kind::RapidFire, nullptr, "", 827, 535, 23, 22, R | B, ""},
};

// Turns a row's bits into the anchor set. The log's L | R | B is 1 + 4 + 8 = 13: left, right and
// bottom are included and top is not, so the log widens with the window and stays at its lower
// edge at a constant height.
TAnchors anchorsOf(uint8_t bits) {
  TAnchors a;
  if (bits & L) a.Include(akLeft);
  if (bits & T) a.Include(akTop);
  if (bits & R) a.Include(akRight);
  if (bits & B) a.Include(akBottom);
  return a;
}

// One popup entry. The image is an index into ImageList1, with -1 for none, and enabled is the
// state the entry starts with. With hinted set, buildControls copies the caption into the hint,
// where the bare start of the text remains available after the caption has been completed.
struct MenuRow {
  const char* name;
  const char* caption;
  int image;
  bool enabled;
  bool hinted;
};
// Only the two open items carry a hint: the start of their caption, which the popup completes with the
// selected row's folder or name.
constexpr MenuRow kPopupItems[] = {
    {"OpenExplorerin1", "Open Explorer in ", -1, true, true},
    {"Openpicture1", "Open source picture ", -1, true, true},
    {"N1", "-", -1, true, false},
    {"Rotateleft1", "Rotate lossless source -90° (to left)", 6, false, false},
    {"Rotateright1", "Rotate lossless source +90° (to right)", 8, false, false},
    {"ResetsourceorientationtoNormal1", "Reset EXIF source orientation to Normal", -1, false, false},
    {"N2", "-", -1, true, false},
    {"SetDate1", "Set Corrected Date", -1, false, false},
};

// One column of the photo list; the position in the table below is the column's index.
struct ColumnRow {
  const char* caption;
  int width;
  TAlignment alignment;
};
// The widths add up to 1125 against the 822 the list has in the table, so the last columns begin
// outside the visible part until the window is widened or the list scrolled.
constexpr ColumnRow kColumns[] = {
    {"Name", 250, taLeftJustify},          {"Dir", 150, taLeftJustify},
    {"Camera", 150, taLeftJustify},        {"Orientation", 100, taLeftJustify},
    {"Size", 75, taRightJustify},          {"Original date", 130, taLeftJustify},
    {"Corrected date", 130, taLeftJustify}, {"New name", 140, taLeftJustify},
};

// Fills one field from the component of that name. The cast gives null both when no such component
// exists and when it has another class, so either mistake in the table ends in the same exception
// instead of a null pointer used later.
template <class C>
void bind(const TComponent& owner, C*& field, const char* name) {
  field = dynamic_cast<C*>(owner.FindComponent(name));
  if (!field) throw EComponentError(std::string("Component ") + name + " is missing from the main window");
}
// The field's own spelling becomes the name looked up, so a field and its table row have to be
// renamed together.
#define VEP_BIND(field) bind(*this, field, #field)
}  // namespace

// The order of the steps matters. bindFields needs the controls that buildControls created, and
// the steps after it use the fields without testing them. FormCreate comes last, called directly,
// because it loads the settings into a window whose handlers and model are already connected. An
// exception in any step leaves the constructor, and no window is created.
TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  SetText("VEP Picture Renamer");
  SetClientSize(855, 608);
  Constraints.MinWidth = 870;
  Constraints.MinHeight = 570;
  Font()->SetName("Tahoma");
  Font()->SetSize(8);
  buildControls();
  bindFields();
  setUpControls();
  drawGlyphs();
  bindModel();
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
  FormCreate(this);
}

TForm1::~TForm1() {
  // Runs here rather than from OnDestroy: the base class's destructor would call into a window
  // that no longer exists. The controls outlive this part of the window, so their handlers go too.
  FormDestroy(this);
  OnClose = nullptr;
  ListView1->OnItemChecked = nullptr;
  ListView1->OnEditing = nullptr;
  ListView1->OnDblClick = nullptr;
  // The global is cleared only when it points to this window, so destroying a second instance
  // leaves the program's own window reachable.
  if (Form1 == this) Form1 = nullptr;
}

// Creates the image list, then the controls in table order, then the popup menu with its entries.
// Everything gets the form as owner, which is what lets FindComponent find it by name, here for
// the parents and in bindFields for the fields. ImageList1 and PopupMenu_Pic are assigned directly
// and therefore do not appear in bindFields.
void TForm1::buildControls() {
  ImageList1 = new TImageList(this);
  ImageList1->SetName("ImageList1");
  for (const ControlRow& row : kControls) {
    // The kind's numeric value picks the factory; the name is set straight afterwards, since later
    // rows may refer to this control as their parent.
    TControl* c = kFactories[size_t(row.kind)](this);
    c->SetName(row.name);
    // Labels keep the room the table gives them: a caption set later (the counter, the folder being
    // read) must not find its label shrunk to an earlier, shorter text.
    if (auto* label = dynamic_cast<TCustomLabel*>(c)) label->SetAutoSize(false);
    // A null parent in the row means the form itself. A misspelt name, or one whose row comes
    // later, gives a null parent here without an error.
    TWinControl* parent = row.parent ? dynamic_cast<TWinControl*>(FindComponent(row.parent)) : this;
    // A sheet is attached to its page control rather than placed by bounds, which is why the
    // sheets' rows carry zeros.
    if (auto* sheet = dynamic_cast<TRzTabSheet*>(c)) {
      sheet->SetPageControl(dynamic_cast<TRzPageControl*>(parent));
    } else {
      c->SetBounds(row.left, row.top, row.width, row.height);
      c->SetParent(parent);
      // Anchors hold a control's distances to its parent's edges, so they are set once bounds and
      // parent are in place.
      c->SetAnchors(anchorsOf(row.anchors));
    }
    if (*row.caption) c->SetText(row.caption);
    if (*row.hint) {
      c->SetHint(row.hint);
      c->SetShowHint(true);
    }
  }
  // The menu is made after the controls and reaches the list in setUpControls, which assigns it to
  // ListView1.
  PopupMenu_Pic = new TPopupMenu(this);
  PopupMenu_Pic->SetName("PopupMenu_Pic");
  PopupMenu_Pic->Images = ImageList1;
  for (const MenuRow& row : kPopupItems) {
    // The entries belong to the form, not to the menu, as far as names go: bindFields finds them
    // with the same lookup as the controls. The entries with the caption "-" are separator lines
    // and have no field.
    auto* item = new TMenuItem(this);
    item->SetName(row.name);
    item->SetCaption(row.caption);
    if (row.hinted) item->Hint = row.caption;
    item->ImageIndex = row.image;
    item->Enabled = row.enabled;
    PopupMenu_Pic->Items()->Add(item);
  }
}

// Connects each published field to the control of the same name. The first one that is missing or
// of another class raises EComponentError, so once this returns the rest of the window can use
// these fields without null checks. A new control needs a table row, a field and a line here.
void TForm1::bindFields() {
  VEP_BIND(RzPageControl1);
  VEP_BIND(TabSheet1);
  VEP_BIND(TabSheet2);
  VEP_BIND(About);
  VEP_BIND(Label1);
  VEP_BIND(ComboBox_EditSrc);
  VEP_BIND(RzRapidFireButton_ChooseSrc);
  VEP_BIND(Label2);
  VEP_BIND(Edit_dst);
  VEP_BIND(RzRapidFireButton1);
  VEP_BIND(RadioButton_Mode1);
  VEP_BIND(RadioButton_Mode2);
  VEP_BIND(RadioButton_Mode3);
  VEP_BIND(CheckBox_Recurse);
  VEP_BIND(CheckBox_DateErr);
  VEP_BIND(CheckBox_Orientation);
  VEP_BIND(CheckBox_ToRename);
  VEP_BIND(Label8);
  VEP_BIND(Edit_FilterName);
  VEP_BIND(Label9);
  VEP_BIND(Edit_FilterExt);
  VEP_BIND(Label10);
  VEP_BIND(Edit_FilterCam);
  VEP_BIND(Label11);
  VEP_BIND(SpinEdit_Hour);
  VEP_BIND(Label12);
  VEP_BIND(SpinEdit_Minute);
  VEP_BIND(Label7);
  VEP_BIND(Edit_HDR);
  VEP_BIND(CheckBox_GetfiledateifnoExif);
  VEP_BIND(CheckBox_CorrectDateTime);
  VEP_BIND(CheckBox_AutoRotateDestination);
  VEP_BIND(RadioGroup_Mode);
  VEP_BIND(RzBitBtn3);
  VEP_BIND(Edit2);
  VEP_BIND(Button1);
  VEP_BIND(Memo2);
  VEP_BIND(Memo1);
  VEP_BIND(Label3);
  VEP_BIND(RzURLLabel2);
  VEP_BIND(RzPanel2);
  VEP_BIND(ListView1);
  VEP_BIND(RzRapidFireButton_CheckUncheck);
  VEP_BIND(RzRapidFireButton_FilterCheck);
  VEP_BIND(RzBitBtn2);
  VEP_BIND(Label_Count);
  VEP_BIND(LabelLog);
  VEP_BIND(ProgressBar1);
  VEP_BIND(RzPanel1);
  VEP_BIND(RichEditLog);
  VEP_BIND(RzRapidFireButton_ClearLog);
  VEP_BIND(OpenExplorerin1);
  VEP_BIND(Openpicture1);
  VEP_BIND(Rotateleft1);
  VEP_BIND(Rotateright1);
  VEP_BIND(ResetsourceorientationtoNormal1);
  VEP_BIND(SetDate1);
}

// Sets what the tables do not hold: start values, colours, list columns and event handlers. The
// values come first and the handlers last, so these first changes run none of the window's own
// handlers.
void TForm1::setUpControls() {
  RzPageControl1->SetImages(ImageList1);
  RzPageControl1->SetFixedDimension(22);  // stored with the form: the tab row's thickness until it is laid out
  Label2->SetShowAccelChar(true);  // "&&" shows one ampersand
  // Starting choices for a first run; LoadSettings comes later, from FormCreate.
  RadioButton_Mode1->SetChecked(true);
  CheckBox_Recurse->SetChecked(true);
  // The entries follow the order of kNameFormatNames, so the group's item index is also the index
  // into that array.
  for (const char* name : renamer::kNameFormatNames) RadioGroup_Mode->Items()->Add(name);
  RadioGroup_Mode->SetItemIndex(0);
  Memo1->SetScrollBars(ssVertical);
  Memo2->SetScrollBars(ssVertical);
  RichEditLog->SetScrollBars(ssVertical);
  RichEditLog->SetReadOnly(true);
  // Both list captions are plain bars: a fill in their colour, the caption bold at the left.
  RzPanel2->SetColor(clSkyBlue);
  RzPanel1->SetColor(clMoneyGreen);
  for (TRzPanel* panel : {RzPanel2, RzPanel1}) {
    panel->SetBorderOuter(fsNone);
    panel->Font()->SetStyle(TFontStyles().Include(fsBold));
    panel->SetAlignment(taLeftJustify);
  }
  ListView1->SetCheckboxes(true);
  // Columns and their headings are visible only in the report style.
  ListView1->ViewStyle = vsReport;
  ListView1->PopupMenu = PopupMenu_Pic;
  for (const ColumnRow& row : kColumns) {
    TListColumn* col = ListView1->Columns()->Add();
    col->SetCaption(row.caption);
    col->SetWidth(row.width);
    col->SetAlignment(row.alignment);
  }
  // The counter's box runs from 624 to 848 in a client width of 855; right-justified, its text
  // keeps its end near the window's edge whatever the length of the numbers.
  Label_Count->SetAlignment(taRightJustify);
  // The label and the progress bar share one place in the action row, both starting at 236 and 380
  // wide, with the label's 492 to 505 inside the bar's 490 to 507. Both start hidden, and showing
  // them together would draw one over the other.
  LabelLog->SetVisible(false);
  ProgressBar1->SetVisible(false);
  RzURLLabel2->URL = kHomePage;

  // Each handler captures this and forwards to the method of the same name, so it is valid only
  // while the window exists. The list's handlers and OnClose are therefore cleared in the
  // destructor.
  RadioButton_Mode1->OnClick = [this](TObject* s) { RadioButton_Mode1Click(s); };
  RadioButton_Mode2->OnClick = [this](TObject* s) { RadioButton_Mode2Click(s); };
  RadioButton_Mode3->OnClick = [this](TObject* s) { RadioButton_Mode3Click(s); };
  RzBitBtn3->OnClick = [this](TObject* s) { RzBitBtn3Click(s); };
  RzBitBtn2->OnClick = [this](TObject* s) { RzBitBtn2Click(s); };
  RzRapidFireButton_ClearLog->OnClick = [this](TObject* s) { RzRapidFireButton_ClearLogClick(s); };
  RzRapidFireButton_CheckUncheck->OnClick = [this](TObject* s) { RzRapidFireButton_CheckUncheckClick(s); };
  RzRapidFireButton_FilterCheck->OnClick = [this](TObject* s) { RzRapidFireButton_FilterCheckClick(s); };
  RzRapidFireButton_ChooseSrc->OnClick = [this](TObject* s) { RzRapidFireButton_ChooseSrcClick(s); };
  RzRapidFireButton1->OnClick = [this](TObject* s) { RzRapidFireButton1Click(s); };
  PopupMenu_Pic->OnPopup = [this](TObject* s) { PopupMenu_PicPopup(s); };
  OpenExplorerin1->OnClick = [this](TObject* s) { OpenExplorerin1Click(s); };
  Openpicture1->OnClick = [this](TObject* s) { Openpicture1Click(s); };
  Rotateleft1->OnClick = [this](TObject* s) { Rotateleft1Click(s); };
  Rotateright1->OnClick = [this](TObject* s) { Rotateright1Click(s); };
  ResetsourceorientationtoNormal1->OnClick = [this](TObject* s) { ResetsourceorientationtoNormal1Click(s); };
  SetDate1->OnClick = [this](TObject* s) { SetDate1Click(s); };
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  ListView1->OnDblClick = [this](TObject* s) { ListView1DblClick(s); };
  ListView1->OnEditing = [this](TObject* s, TListItem* i, bool& allow) { ListView1Editing(s, i, allow); };
  ListView1->OnItemChecked = [this](TObject* s, TListItem* i) { ListView1ItemChecked(s, i); };
}

// Brings the finished window to its starting state. It relies on the fields, the handlers and the
// model being bound, and ends with the counter so that this reflects the list as it stands after
// loading.
void TForm1::FormCreate(TObject*) {
  // Set before anything else here, because the list operations go through PhotoList and not
  // through ListView1.
  PhotoList = ListView1;
  RichEditLog->Clear();
  Memo1->Clear();
  Memo2->Clear();
  // An empty name asks for the running program's version, with the build in brackets: version
  // 1.2.3 with build 4 gives "VEP Picture Renamer (version 1.2.3 (build 4))". The text is appended
  // to the present title, so a second call would add it twice.
  SetText(GetText() + " (version " + FileVersionText("", true, false) + ")");
  RzPageControl1->SetActivePageIndex(0);
  // Registers the window for dropped files, which then arrive in WMDropFiles; FormDestroy
  // withdraws it.
  DragAcceptFiles(true);
  LoadSettings();
  UpdateCheckedCount();
}

void TForm1::FormClose(TObject*, TCloseAction&) {
  // The stop is requested before the settings are written, so it goes out even when SaveSettings
  // raises.
  model_.RequestStop();
  // Settings that cannot be written are not caught here: the error leaves the close, which is then
  // abandoned, and the message loop shows it; the window stays open, so nothing is lost, and the next
  // close tries again.
  SaveSettings();
}

// The counterpart of the registration in FormCreate. The destructor calls it while the window is
// still whole.
void TForm1::FormDestroy(TObject*) { DragAcceptFiles(false); }

// Takes the first dropped path as the new source and ignores the others. The message's WParam
// carries the drop handle, which belongs to this handler until DragFinish releases it.
void TForm1::WMDropFiles(TMessage& Message) {
  auto drop = reinterpret_cast<HDROP>(Message.WParam);
  std::string path;
  // With this index the call returns the number of dropped files instead of a path.
  const uint32_t count = DragQueryFile(drop, kDragQueryCount, path);
  if (count >= 1) {
    DragQueryFile(drop, 0, path);  // the whole path, however long
    // The model decides whether the path is usable. The box then shows the source the model has
    // stored rather than the raw path, so window and configuration agree; a refused drop leaves
    // the box as it was.
    if (model_.DroppedPaths({path})) ComboBox_EditSrc->SetText(model_.Config.Source);
  }
  // Releases the handle's memory, also when nothing was dropped, and so has to follow the last
  // query.
  DragFinish(drop);
}

// Mode 1 renames inside the source folder, so the destination box is disabled. The test on Checked
// makes the handler act only if this button is the chosen one, not when it is called while another
// mode is on.
void TForm1::RadioButton_Mode1Click(TObject*) {
  if (RadioButton_Mode1->Checked()) Edit_dst->SetEnabled(false);
}
// Copying needs a destination, so the box is enabled again; its text was kept while it was
// disabled.
void TForm1::RadioButton_Mode2Click(TObject*) {
  if (RadioButton_Mode2->Checked()) Edit_dst->SetEnabled(true);
}
// Moving needs the destination just as copying does.
void TForm1::RadioButton_Mode3Click(TObject*) {
  if (RadioButton_Mode3->Checked()) Edit_dst->SetEnabled(true);
}
