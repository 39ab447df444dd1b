#pragma once
// Unit iopreviews: the parameters-preview dialog. The user picks the save
// parameters of one image format on its page while two views show the
// picture as it is and as those parameters give it (JPEG and JPEG 2000
// encoded into memory and decoded again, the other formats reduced to the
// chosen colour depth), with the size the encoded file would have. OK and
// Apply write the visible page's values into the edited record.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "controls/RzTabs.h"
#include "imaging/core/hyiedefs.h"
#include "imaging/io/varadivio.h"
#include "platform/comctrls.h"
#include "platform/extctrls.h"
#include "platform/forms.h"
#include "platform/groupbox.h"
#include "platform/stdctrls.h"

class TVaradIvView;

// The pages of the dialog: a full page per format, and a simple one for
// JPEG, TIFF and GIF that replaces the full one in the simplified dialog.
enum TIOPreviewsPage : uint8_t {
  ioppgJPEG, ioppgJPEGSimple, ioppgTIFF, ioppgTIFFSimple, ioppgGIF, ioppgGIFSimple,
  ioppgBMP, ioppgPCX, ioppgPNG, ioppgTGA, ioppgJ2000
};
constexpr int IOPreviewsPageCount = 11;

class TfIOPreviews : public TForm {
 public:
  explicit TfIOPreviews(TComponent* AOwner);

  // Stores Pages; with iodpAuto the page of the record's file type joins
  // them. False when that leaves iodpAuto alone: no page to show. Needs Params.
  bool SetPages(TIODialogPages Pages);
  // Every caption in Language, from the dialog word table.
  void SetLanguage(TMsgLanguage Language);

  // -- set by the caller before showing
  TIOParamsVals* Params = nullptr;  // the record edited; the caller's
  bool Simplified = false;          // simple pages for JPEG, TIFF and GIF
  bool DefaultLockPreview = false;  // Lock Preview when the dialog opens
  uint8_t BWConversion = 1;         // how the preview makes black and white
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
  TIODialogPages DialogPages = 0;

  // -- state
  // The parameter handlers do nothing while False (during creation and page switches).
  bool Active = false;
  // The preview computes nothing before the end of the first activation.
  bool PreviewsEnabled = false;
  int32_t PhaseOffset = 0;
  int32_t PhaseCount = 1;
  std::string CancelCaption = "&Cancel";

  // -- controls
  TImage* Image1 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TVaradIvView* VaradIv1 = nullptr;
  TVaradIvView* VaradIv2 = nullptr;
  TProgressBar* ProgressBar1 = nullptr;
  TRzPageControl* PageControl1 = nullptr;
  TButton* Button1 = nullptr;
  TButton* Button2 = nullptr;
  TButton* Button3 = nullptr;
  TButton* Button4 = nullptr;
  TCheckBox* chkLockPreview = nullptr;
  std::array<TRzTabSheet*, IOPreviewsPageCount> Sheets{};
  // "Original size:" and "Compressed size:" with their values, on every page.
  struct SizeLabels {
    TLabel* OriginalCaption = nullptr;
    TLabel* Original = nullptr;
    TLabel* CompressedCaption = nullptr;
    TLabel* Compressed = nullptr;
  };
  std::array<SizeLabels, IOPreviewsPageCount> Sizes{};

  // JPEG
  TLabel *Label23 = nullptr, *Label57 = nullptr, *Label26 = nullptr, *Label27 = nullptr, *Label72 = nullptr;
  TEdit *Edit22 = nullptr, *Edit23 = nullptr, *Edit16 = nullptr;
  TTrackBar *TrackBar13 = nullptr, *TrackBar2 = nullptr;
  TComboBox *ComboBox13 = nullptr, *ComboBox1 = nullptr;
  TCheckBox *CheckBox2 = nullptr, *CheckBox3 = nullptr;
  TUpDown* UpDown11 = nullptr;
  TGroupBox* GroupBox5 = nullptr;
  // TIFF
  TLabel *Label5 = nullptr, *Label6 = nullptr, *Label7 = nullptr, *Label19 = nullptr, *Label8 = nullptr,
         *Label10 = nullptr, *Label12 = nullptr, *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr,
         *Label16 = nullptr, *Label81 = nullptr, *Label82 = nullptr;
  TComboBox *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr, *ComboBox16 = nullptr,
            *ComboBox17 = nullptr;
  TEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr,
        *Edit7 = nullptr, *Edit8 = nullptr;
  TUpDown* UpDown1 = nullptr;
  TGroupBox* GroupBox1 = nullptr;
  // GIF
  TLabel *Label20 = nullptr, *Label21 = nullptr, *Label34 = nullptr, *Label35 = nullptr, *Label31 = nullptr,
         *Label32 = nullptr, *Label33 = nullptr, *DelayUnitLabel = nullptr, *Label87 = nullptr;
  TEdit *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr;
  TUpDown* UpDown2 = nullptr;
  TComboBox *ComboBox5 = nullptr, *ComboBox18 = nullptr;
  TCheckBox *CheckBox4 = nullptr, *CheckBox5 = nullptr;
  TPanel *Panel3 = nullptr, *Panel4 = nullptr;
  TGroupBox* GroupBox2 = nullptr;
  // BMP and PCX
  TLabel *Label37 = nullptr, *Label38 = nullptr, *Label43 = nullptr, *Label44 = nullptr;
  TComboBox *ComboBox6 = nullptr, *ComboBox7 = nullptr, *ComboBox8 = nullptr, *ComboBox9 = nullptr;
  // PNG
  TLabel *Label49 = nullptr, *Label54 = nullptr, *Label55 = nullptr, *Label56 = nullptr;
  TComboBox *ComboBox10 = nullptr, *ComboBox11 = nullptr, *ComboBox12 = nullptr;
  TCheckBox* CheckBox6 = nullptr;
  TPanel* Panel1 = nullptr;
  TGroupBox* GroupBox3 = nullptr;
  // TGA
  TLabel *Label62 = nullptr, *Label63 = nullptr, *Label64 = nullptr, *Label65 = nullptr;
  TComboBox* ComboBox14 = nullptr;
  TCheckBox* CheckBox1 = nullptr;
  TPanel* Panel5 = nullptr;
  TEdit *Edit13 = nullptr, *Edit14 = nullptr;
  // JPEG 2000
  TLabel *Label66 = nullptr, *Label71 = nullptr;
  TEdit* Edit15 = nullptr;
  TTrackBar* TrackBar1 = nullptr;
  TComboBox* ComboBox15 = nullptr;

  // The page shown, or -1.
  int ActivePageKind() const;

  // -- handlers of the form
  void FormCreate(TObject* Sender);
  void FormDestroy(TObject*) {}
  // Loads the working copy for the page of the record's format and shows the first preview.
  void FormActivate(TObject* Sender);
  void FormResize(TObject* Sender);
  void PageControl1Changing(TObject* Sender, int NewIndex, bool& AllowChange);
  void PageControl1Change(TObject* Sender);
  void Button1Click(TObject* Sender);  // OK
  void Button4Click(TObject* Sender);  // Apply
  void Button3Click(TObject* Sender);  // Preview
  void SpeedButton1Click(TObject* Sender);  // Lock Preview
  void VaradIv1ViewChange(TObject* Sender, int Change);
  void VaradIv1Progress(TObject* Sender, int Percent);

  // -- parameter handlers: each reads its page's controls into the working copy
  void TrackBar13Change(TObject* Sender);
  void Edit22Change(TObject* Sender);
  void TrackBar2Change(TObject* Sender);
  void Edit16Change(TObject* Sender);
  void ComboBox2Click(TObject* Sender);
  void ComboBox16Change(TObject* Sender);
  void ComboBox5Click(TObject* Sender);
  void ComboBox18Change(TObject* Sender);
  void ComboBox6Change(TObject* Sender);
  void ComboBox8Change(TObject* Sender);
  void ComboBox10Change(TObject* Sender);
  void ComboBox14Click(TObject* Sender);
  void TrackBar1Change(TObject* Sender);
  void Edit15Change(TObject* Sender);
  // -- colour panels
  void Panel3Click(TObject* Sender);  // GIF transparent colour
  void Panel4Click(TObject* Sender);  // GIF background
  void Panel1Click(TObject* Sender);  // PNG background
  void Panel5Click(TObject* Sender);  // TGA background

  // -- internal operations
  // The library has a TIFF LZW encoder.
  bool LZWAvailable() const;
  int32_t TIFFCompressionToIndex(int32_t Value) const;
  int32_t IndexToTIFFCompression(int32_t Index) const;
  void LoadFromParams();
  void ShowWorkingValues();
  void UpdatePreview();

 protected:
  // The palette dialog over the first NumColors entries of Palette; True and
  // Color set when the user picked one.
  virtual bool PickPaletteColor(std::span<const TIERGB> Palette, int32_t NumColors, TColor& Color);
  // The system colour dialog.
  virtual bool PickSystemColor(TColor& Color);
  // After showing: the activation, then OnActivate.
  void CMShowingChanged(TMessage& Message) override;

 private:
  // One value for each parameter a page edits.
  struct Working {
    int32_t jpegQuality = 80;
    uint8_t jpegColorSpace = 2, jpegDCTMethod = 0;
    bool jpegOptimalHuffman = false, jpegProgressive = false;
    int32_t jpegSmoothing = 0;
    int32_t tiffCompression = 0, tiffImageIndex = 0, tiffPhotometric = 2;
    int32_t tiffXPosition = 0, tiffYPosition = 0, tiffPageNumber = 0, tiffPageCount = 0;
    std::string tiffDocumentName, tiffImageDescription, tiffPageName;
    int32_t bitsPerSample = 8, samplesPerPixel = 3;
    int32_t gifImageIndex = 0, gifXPosition = 0, gifYPosition = 0, gifDelayTime = 0, gifBitsPerSample = 8;
    bool gifTransparent = false, gifInterlaced = false;
    TIERGB gifTransparentColor{}, gifBackground{};
    int32_t bmpColors = 3, pcxColors = 3, pngColors = 2, tgaColors = 2;
    bool bmpCompressed = false, pcxCompressed = true;
    uint8_t pngFilter = 0;
    bool pngInterlaced = false;
    int32_t pngCompression = 5;
    TIERGB pngBackground{}, tgaBackground{};
    bool tgaCompressed = true;
    std::string tgaImageName, tgaDescription;
    double j2000Rate = 1.0;
    uint8_t j2000ColorSpace = 1;
    TTIFFLZWDecompFunc tiffLZWDecoder = nullptr;
    TTIFFLZWCompFunc tiffLZWEncoder = nullptr;
    TGIFLZWDecompFunc gifLZWDecoder = nullptr;
    TGIFLZWCompFunc gifLZWEncoder = nullptr;
  };

  void buildControls();
  void wireEvents();
  TRzTabSheet* addSheet(TIOPreviewsPage Page, const char* Caption);
  // After a handler changed something that the encoding depends on.
  void parameterChanged(bool EncodingChanged);
  void writeBack();
  void activatePages();
  void showPage(int Page);
  // The preview steps by page.
  void previewJPEG();
  void previewJ2000();
  void previewTIFF();
  void previewGIF();
  void previewReduced(TIOFileType FileType);
  // VaradIv2 := VaradIv1 and its record; the caption tells when the copy failed.
  void copySourceToResult();
  // The result's palette reduced to what its record's bits and samples give.
  void reduceResultColours();
  void followSourceView();
  void setCompressedSize(std::initializer_list<TIOPreviewsPage> Pages, int64_t Size);
  // A GIF colour panel: the palette of the result, computed first when missing.
  void pickGIFColour(TPanel* Panel);
  // A PNG or TGA background panel.
  void pickBackground(TPanel* Panel);

  Working w_;
};
