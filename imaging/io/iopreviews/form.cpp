// The dialog's form: its controls as the form description places them, the
// wiring of their events, creation, captions in the chosen language, the page
// set, and the painted background.
#include <cmath>

#include "imaging/core/iewords.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov_palettedialog.h"
#include "imaging/io/iopreviews/internal.h"
#include "imaging/view/varadivview.h"
#include "platform/commondialogs.h"
#include "platform/sysutils.h"

namespace ie::detail::previews {

// Finds the entry of the full TIFF page's colour list in two steps: a first choice from depth and
// samples, then a correction from the photometric. A combination that matches nothing, such as one
// sample of 12 bits, starts from Current.
int32_t tiffColorsIndex(int32_t Bits, int32_t Samples, int32_t Photometric, int32_t Current) {
  int32_t index = Current;
  if (Samples == 1) {
    if (Bits == 1)
      index = 0;
    else if (Bits >= 2 && Bits <= 4)
      index = 1;
    else if (Bits >= 5 && Bits <= 8)
      index = 2;
    else if (Bits == 16)
      index = 3;
  } else if (Samples == 3 && Bits == 8) {
    // Three samples of 8 bits are full colour, entry 4.
    index = 4;
  }
  // The photometric has the last word. One sample of 4 bits first gives 1: a grey photometric
  // turns that into 2, while a palette one leaves it at 1. One sample of 1 bit gives 0, which
  // stays 0 for grey but becomes 4 for CMYK.
  const int32_t photometric = photometricIndex(Photometric);
  if (photometric == kCMYK || photometric == kYCbCr || photometric == kCIELab)
    index = 4;
  else if (greyPhotometric(photometric))
    index = Bits == 1 ? 0 : 2;
  else if (index == 0)  // RGB, palette, mask or none: never black and white
    index = 4;
  return index;
}

// The same choice for the simple page, which has no photometric list and so needs no correction
// step. The numbering differs: full colour is entry 3 here and 4 in tiffColorsIndex. One sample of
// 16 bits has no case and keeps Current.
int32_t tiffSimpleColorsIndex(int32_t Bits, int32_t Samples, int32_t Current) {
  if (Samples == 1) {
    if (Bits == 1) return 0;
    if (Bits >= 2 && Bits <= 4) return 1;
    if (Bits >= 5 && Bits <= 8) return 2;
  } else if (Samples == 3 && Bits == 8) {
    return 3;
  }
  return Current;
}

// TColor holds red in its lowest byte, so red and blue change places after packing.
TColor colorOf(const TIERGB& Color) { return TColor(int32_t(IESwapRB(ie::packRGB(Color)))); }

std::string numberText(int64_t Value) { return IntToStr(Value); }

}  // namespace ie::detail::previews

using namespace ie::detail::previews;

namespace {

// Creates one control with its name, bounds and parent. The owner, in practice the form, frees it,
// while the parent decides where it appears and what left and top are measured from. An empty text
// skips SetText and leaves the control's text alone.
template <class C>
C* place(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width, int height,
         const char* text = "") {
  auto* c = new C(owner);
  c->SetName(name);
  c->SetBounds(left, top, width, height);
  c->SetParent(parent);
  if (*text) c->SetText(text);
  return c;
}

// A drop-down list without free typing, so its value is an index into items. The order of the
// items therefore carries meaning, and changing it changes what a stored index selects.
TComboBox* list(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width,
                std::initializer_list<const char*> items) {
  auto* c = place<TComboBox>(owner, parent, name, left, top, width, 21);
  c->SetStyle(csDropDownList);
  for (const char* item : items) c->Items()->Add(item);
  return c;
}

// The 80 by 13 size suits ordinary captions; labels that need another width call place directly.
TLabel* label(TComponent* owner, TWinControl* parent, const char* name, int left, int top, const char* text = "") {
  return place<TLabel>(owner, parent, name, left, top, 80, 13, text);
}

// A small panel that shows a colour and opens a picker when clicked. The sunken edge and the hand
// cursor mark it as clickable; wireEvents attaches the click.
TPanel* swatch(TComponent* owner, TWinControl* parent, const char* name, int left, int top) {
  auto* p = place<TPanel>(owner, parent, name, left, top, 33, 19);
  p->SetBevelOuter(bvLowered);
  p->SetCursor(crHandPoint);
  return p;
}

// Where the size labels of a page stand: full pages below their controls,
// the simple pages (and the pages of the simplified dialog) near the top.
constexpr int kSizeTopFull = 150, kSizeTopSimple = 61, kSizeStep = 16;

}  // namespace

// The order matters: wireEvents and FormCreate both dereference controls that buildControls makes.
// Active is still False throughout, so a parameter handler set off during creation does nothing.
TfIOPreviews::TfIOPreviews(TComponent* AOwner) : TForm(AOwner) {
  SetName("fIOPreviews");
  BorderStyle = bsDialogForm;
  Position = poScreenCenter;
  // The same size as Image1 gets in buildControls, so the background covers the whole client area
  // from the start.
  SetClientSize(527, 425);
  TFont font;
  font.SetName("MS Sans Serif");
  // A negative height measures the characters themselves: 11 pixels, or about 8 points at 96 dots
  // per inch (11 * 72 / 96 = 8.25).
  font.SetHeight(-11);
  SetFont(&font);
  buildControls();
  wireEvents();
  // DoCreate fires OnCreate, so the handler has to be attached just before it.
  OnCreate = [this](TObject* s) { FormCreate(s); };
  DoCreate();
}

// Adds one page to the page control and records it in Sheets and Sizes under its TIOPreviewsPage
// value. The rest of the form finds a page by that value, so each page may be added only once.
TRzTabSheet* TfIOPreviews::addSheet(TIOPreviewsPage Page, const char* Caption) {
  // Indexed by Page, so the names must stand in the order of TIOPreviewsPage. A new page needs its
  // name at the matching position and a larger IOPreviewsPageCount.
  static constexpr const char* kNames[IOPreviewsPageCount] = {
      "tsJPEG", "tsJPEGSimple", "tsTIFF", "tsTIFFSimple", "tsGIF", "tsGIFSimple",
      "tsBMP",  "tsPCX",        "tsPNG",  "tsTGA",        "tsJ2000"};
  auto* sheet = new TRzTabSheet(this);
  sheet->SetName(kNames[Page]);
  sheet->SetPageControl(PageControl1);
  sheet->SetText(Caption);
  Sheets[Page] = sheet;
  const bool simplePage = Page == ioppgJPEGSimple || Page == ioppgTIFFSimple || Page == ioppgGIFSimple;
  // A full page has its two size lines at 150 and 166, a simple page at 61 and 77 (61 + 16).
  const int top = simplePage ? kSizeTopSimple : kSizeTopFull;
  SizeLabels& s = Sizes[Page];
  // These labels carry no component name because the same four exist on each page; code reaches
  // them through Sizes.
  s.OriginalCaption = place<TLabel>(this, sheet, "", 8, top, 100, 13, "Original size:");
  // The dashes stand until a size has been worked out.
  s.Original = place<TLabel>(this, sheet, "", 112, top, 120, 13, "---");
  s.CompressedCaption = place<TLabel>(this, sheet, "", 8, top + kSizeStep, 100, 13, "Compressed size:");
  s.Compressed = place<TLabel>(this, sheet, "", 112, top + kSizeStep, 120, 13, "---");
  return sheet;
}

// Lays out the form in pixels for a client area of 527 by 425. The pages are added in the order of
// TIOPreviewsPage. Handlers are attached only afterwards, so the ranges and associations set here
// trigger none of them.
void TfIOPreviews::buildControls() {
  // Made first and aligned to the client area, so that the other controls lie on top of the
  // background.
  Image1 = place<TImage>(this, this, "Image1", 0, 0, 527, 425);
  Image1->SetAlign(alClient);
  Label1 = label(this, this, "Label1", 6, 2, "Source:");
  Label2 = label(this, this, "Label2", 227, 2, "Result:");
  // Both views measure 191 by 135, so one zoom and scroll position shows the same part of the
  // picture in each.
  VaradIv1 = place<TVaradIvView>(this, this, "VaradIv1", 6, 17, 191, 135);
  VaradIv2 = place<TVaradIvView>(this, this, "VaradIv2", 227, 17, 191, 135);
  for (TVaradIvView* v : {VaradIv1, VaradIv2}) v->SetBackground(clWhite);
  // The source is zoomed and scrolled with the mouse; the result follows it (VaradIv1ViewChange).
  VaradIv1->SetMouseInteract(ieMouseInteract(miZoom) | ieMouseInteract(miScroll));
  // Spans both views: it runs from 6 to 418, which is the right edge of VaradIv2 (227 + 191).
  ProgressBar1 = place<TProgressBar>(this, this, "ProgressBar1", 6, 157, 412, 10);
  // Ends at 425 (8 + 417), just left of the button column at 432.
  PageControl1 = place<TRzPageControl>(this, this, "PageControl1", 8, 172, 417, 217);
  Button1 = place<TButton>(this, this, "Button1", 432, 15, 89, 25, "OK");
  Button2 = place<TButton>(this, this, "Button2", 432, 43, 89, 25, "Cancel");
  Button3 = place<TButton>(this, this, "Button3", 432, 76, 89, 25, "&Preview");
  Button4 = place<TButton>(this, this, "Button4", 432, 106, 89, 25, "&Apply");
  Button1->SetDefault(true);
  // A modal result closes the dialog on a click, and viewDoPreviews counts only mrOk as accepted.
  Button1->ModalResult = mrOk;
  // Escape presses this button. Its modal result is enough to close the dialog, so wireEvents
  // gives it no handler.
  Button2->Cancel = true;
  Button2->ModalResult = mrCancel;
  chkLockPreview = place<TCheckBox>(this, this, "chkLockPreview", 12, 398, 200, 17, "Lock Preview");
  chkLockPreview->SetHint("Automatically updates your preview with the changes you have selected");
  chkLockPreview->SetShowHint(true);

  // JPEG, full page.
  TRzTabSheet* p = addSheet(ioppgJPEG, "JPEG");
  Label23 = label(this, p, "Label23", 8, 12, "Quality:");
  Edit22 = place<TEdit>(this, p, "Edit22", 80, 8, 41, 21);
  TrackBar13 = place<TTrackBar>(this, p, "TrackBar13", 124, 4, 72, 30);
  Label57 = label(this, p, "Label57", 8, 44, "Photometric:");
  ComboBox13 = list(this, p, "ComboBox13", 80, 40, 110, kJPEGPhotometric);
  // The controls of a group box have it as their parent, so their coordinates count from its
  // corner and not from the page's. Moving the box moves them along.
  GroupBox5 = place<TGroupBox>(this, p, "GroupBox5", 204, 2, 196, 124, " Advanced ");
  Label26 = label(this, GroupBox5, "Label26", 8, 22, "DCT method:");
  ComboBox1 = list(this, GroupBox5, "ComboBox1", 104, 18, 84, kJPEGDCTMethod);
  CheckBox2 = place<TCheckBox>(this, GroupBox5, "CheckBox2", 8, 46, 180, 17, "Optimal Huffman");
  Label27 = label(this, GroupBox5, "Label27", 8, 72, "Smoothing factor:");
  // Right of the longest caption ("Smoothing factor:"), which the fonts of a Linux desktop draw wider.
  Edit23 = place<TEdit>(this, GroupBox5, "Edit23", 118, 68, 41, 21);
  // Stands flush against its edit: 118 + 41 = 159. Moving or widening Edit23 means moving this
  // too.
  UpDown11 = place<TUpDown>(this, GroupBox5, "UpDown11", 159, 68, 17, 21);
  CheckBox3 = place<TCheckBox>(this, GroupBox5, "CheckBox3", 8, 98, 180, 17, "Progressive");

  // JPEG, simple page.
  p = addSheet(ioppgJPEGSimple, "JPEG");
  Label72 = label(this, p, "Label72", 8, 12, "Quality:");
  Edit16 = place<TEdit>(this, p, "Edit16", 80, 8, 41, 21);
  TrackBar2 = place<TTrackBar>(this, p, "TrackBar2", 124, 4, 200, 30);

  // TIFF, full page. Its lists are wide enough for "UNCOMPRESSED", the GIF page's controls stand
  // right of "Transparent color:".
  p = addSheet(ioppgTIFF, "TIFF");
  Label5 = label(this, p, "Label5", 8, 8, "Compression:");
  // The compression list starts empty, as does ComboBox16 on the simple page; the other lists
  // receive their items right here.
  ComboBox2 = list(this, p, "ComboBox2", 86, 4, 118, {});
  Label6 = label(this, p, "Label6", 8, 34, "Image index:");
  Edit1 = place<TEdit>(this, p, "Edit1", 90, 30, 41, 21);
  UpDown1 = place<TUpDown>(this, p, "UpDown1", 131, 30, 17, 21);
  Label7 = label(this, p, "Label7", 8, 60, "Photometric:");
  ComboBox3 = list(this, p, "ComboBox3", 90, 56, 110, kTIFFPhotometric);
  Label19 = label(this, p, "Label19", 8, 86, "Colors:");
  ComboBox4 = list(this, p, "ComboBox4", 90, 82, 110, kTIFFColors);
  // Ends at 404 (206 + 198), inside the page control's width of 417. The lists to its left end at
  // 204 at most, so widening them would run into the box.
  GroupBox1 = place<TGroupBox>(this, p, "GroupBox1", 206, 0, 198, 150, " Scanned document info ");
  Label8 = label(this, GroupBox1, "Label8", 6, 18, "Horiz. Position (inch):");
  Edit2 = place<TEdit>(this, GroupBox1, "Edit2", 140, 14, 50, 21);
  Label10 = label(this, GroupBox1, "Label10", 6, 40, "Vert. Position (inch):");
  Edit3 = place<TEdit>(this, GroupBox1, "Edit3", 140, 36, 50, 21);
  Label12 = label(this, GroupBox1, "Label12", 6, 62, "Name:");
  Edit4 = place<TEdit>(this, GroupBox1, "Edit4", 76, 58, 114, 21);
  Label13 = label(this, GroupBox1, "Label13", 6, 84, "Description:");
  Edit5 = place<TEdit>(this, GroupBox1, "Edit5", 76, 80, 114, 21);
  Label14 = label(this, GroupBox1, "Label14", 6, 106, "Page name:");
  Edit6 = place<TEdit>(this, GroupBox1, "Edit6", 76, 102, 114, 21);
  Label15 = label(this, GroupBox1, "Label15", 6, 128, "Page number:");
  Edit7 = place<TEdit>(this, GroupBox1, "Edit7", 86, 124, 36, 21);
  Label16 = place<TLabel>(this, GroupBox1, "Label16", 126, 128, 16, 13, "of");
  Edit8 = place<TEdit>(this, GroupBox1, "Edit8", 150, 124, 40, 21);

  // TIFF, simple page.
  p = addSheet(ioppgTIFFSimple, "TIFF");
  Label81 = label(this, p, "Label81", 8, 8, "Compression:");
  ComboBox16 = list(this, p, "ComboBox16", 86, 4, 118, {});
  Label82 = label(this, p, "Label82", 8, 34, "Colors:");
  // This list has its own items, whose indexes come from tiffSimpleColorsIndex and not from
  // tiffColorsIndex.
  ComboBox17 = list(this, p, "ComboBox17", 90, 30, 110, kTIFFSimpleColors);

  // GIF, full page.
  p = addSheet(ioppgGIF, "GIF");
  Label20 = label(this, p, "Label20", 8, 8, "Image index:");
  Edit9 = place<TEdit>(this, p, "Edit9", 120, 4, 41, 21);
  UpDown2 = place<TUpDown>(this, p, "UpDown2", 161, 4, 17, 21);
  Label21 = label(this, p, "Label21", 8, 34, "Colors:");
  ComboBox5 = list(this, p, "ComboBox5", 120, 30, 80, kGIFColors);
  CheckBox4 = place<TCheckBox>(this, p, "CheckBox4", 8, 58, 180, 17, "Transparent:");
  Label34 = label(this, p, "Label34", 8, 82, "Transparent color:");
  Panel3 = swatch(this, p, "Panel3", 120, 78);
  CheckBox5 = place<TCheckBox>(this, p, "CheckBox5", 8, 104, 180, 17, "Interlaced:");
  Label35 = label(this, p, "Label35", 8, 128, "Background:");
  Panel4 = swatch(this, p, "Panel4", 120, 124);
  GroupBox2 = place<TGroupBox>(this, p, "GroupBox2", 206, 0, 198, 96, " Advanced ");
  Label33 = label(this, GroupBox2, "Label33", 6, 22, "Delay time:");
  Edit12 = place<TEdit>(this, GroupBox2, "Edit12", 100, 18, 41, 21);
  // GIF counts its frame delay in hundredths of a second, so 50 means half a second. SetLanguage
  // does not touch this label.
  DelayUnitLabel = place<TLabel>(this, GroupBox2, "DelayUnitLabel", 146, 22, 44, 13, "1/100 s");
  Label31 = label(this, GroupBox2, "Label31", 6, 46, "Horiz. Position:");
  Edit10 = place<TEdit>(this, GroupBox2, "Edit10", 100, 42, 41, 21);
  Label32 = label(this, GroupBox2, "Label32", 6, 70, "Vert. Position:");
  Edit11 = place<TEdit>(this, GroupBox2, "Edit11", 100, 66, 41, 21);

  // GIF, simple page.
  p = addSheet(ioppgGIFSimple, "GIF");
  Label87 = label(this, p, "Label87", 8, 8, "Colors:");
  // Takes the same items as ComboBox5, so an index means the same on the full and the simple page.
  ComboBox18 = list(this, p, "ComboBox18", 90, 4, 80, kGIFColors);

  // BMP and PCX.
  p = addSheet(ioppgBMP, "BMP");
  Label37 = label(this, p, "Label37", 8, 8, "Compression:");
  // BMP and PCX share this two-way list, but each has its own colour list.
  ComboBox6 = list(this, p, "ComboBox6", 90, 4, 110, kCompressionOnOff);
  Label38 = label(this, p, "Label38", 8, 34, "Colors:");
  ComboBox7 = list(this, p, "ComboBox7", 90, 30, 110, kBMPColors);
  p = addSheet(ioppgPCX, "PCX");
  Label43 = label(this, p, "Label43", 8, 8, "Compression:");
  ComboBox8 = list(this, p, "ComboBox8", 90, 4, 110, kCompressionOnOff);
  Label44 = label(this, p, "Label44", 8, 34, "Colors:");
  ComboBox9 = list(this, p, "ComboBox9", 90, 30, 110, kPCXColors);

  // PNG.
  p = addSheet(ioppgPNG, "PNG");
  Label49 = label(this, p, "Label49", 8, 8, "Colors:");
  ComboBox10 = list(this, p, "ComboBox10", 90, 4, 80, kPNGColors);
  Label54 = label(this, p, "Label54", 8, 34, "Background:");
  Panel1 = swatch(this, p, "Panel1", 90, 30);
  GroupBox3 = place<TGroupBox>(this, p, "GroupBox3", 206, 0, 198, 100, " Advanced ");
  Label55 = label(this, GroupBox3, "Label55", 6, 22, "Filter:");
  ComboBox11 = list(this, GroupBox3, "ComboBox11", 90, 18, 100, kPNGFilter);
  CheckBox6 = place<TCheckBox>(this, GroupBox3, "CheckBox6", 6, 46, 180, 17, "Interlaced");
  Label56 = label(this, GroupBox3, "Label56", 6, 72, "Compression:");
  ComboBox12 = list(this, GroupBox3, "ComboBox12", 90, 68, 100, kPNGCompression);

  // TGA.
  p = addSheet(ioppgTGA, "TGA");
  Label62 = label(this, p, "Label62", 8, 8, "Colors:");
  // Shares the PNG items, so a change to kPNGColors alters this page as well.
  ComboBox14 = list(this, p, "ComboBox14", 90, 4, 80, kPNGColors);
  CheckBox1 = place<TCheckBox>(this, p, "CheckBox1", 8, 32, 180, 17, "Compression:");
  Label63 = label(this, p, "Label63", 8, 82, "Background:");
  Panel5 = swatch(this, p, "Panel5", 90, 78);
  Label64 = label(this, p, "Label64", 8, 106, "Name:");
  Edit13 = place<TEdit>(this, p, "Edit13", 90, 102, 220, 21);
  Label65 = label(this, p, "Label65", 8, 130, "Description:");
  Edit14 = place<TEdit>(this, p, "Edit14", 90, 126, 220, 21);

  // JPEG 2000.
  p = addSheet(ioppgJ2000, "JPEG2000");
  Label66 = label(this, p, "Label66", 8, 12, "Rate:");
  Edit15 = place<TEdit>(this, p, "Edit15", 80, 8, 41, 21);
  TrackBar1 = place<TTrackBar>(this, p, "TrackBar1", 124, 4, 200, 30);
  Label71 = label(this, p, "Label71", 8, 44, "Photometric:");
  ComboBox15 = list(this, p, "ComboBox15", 80, 40, 110, kJ2000Photometric);

  // The two JPEG quality sliders run to 100 with a tick at each 10.
  for (TTrackBar* t : {TrackBar13, TrackBar2}) {
    t->SetMax(100);
    t->SetFrequency(10);
  }
  // The JPEG 2000 rate slider has ten times as many steps as the quality sliders; a tick at each
  // 100 keeps the same spacing to the eye.
  TrackBar1->SetMax(1000);
  TrackBar1->SetFrequency(100);
  // An associated up-down writes its position into the edit and follows what is typed there.
  // UpDown11 keeps its default range, while the two image index controls get a maximum of 1000
  // before they are associated.
  UpDown11->SetAssociate(Edit23);
  for (TUpDown* u : {UpDown1, UpDown2}) u->SetMax(1000);
  UpDown1->SetAssociate(Edit1);
  UpDown2->SetAssociate(Edit9);
}

// Connects the controls to their handlers; buildControls must have run. A page's controls mostly
// share one handler named after one of them, which reads the whole page, so a new control needs
// wiring here and reading there. The closures hold the form's pointer, which is sound because the
// form owns the controls.
void TfIOPreviews::wireEvents() {
  OnResize = [this](TObject* s) { FormResize(s); };
  PageControl1->OnChanging = [this](TObject* s, int i, bool& allow) { PageControl1Changing(s, i, allow); };
  PageControl1->OnChange = [this](TObject* s) { PageControl1Change(s); };
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  chkLockPreview->OnClick = [this](TObject* s) { SpeedButton1Click(s); };
  VaradIv1->OnViewChange = [this](TObject* s, int change) { VaradIv1ViewChange(s, change); };
  // Both views report to the same handler, as the dialog has a single progress bar.
  const TIEProgressEvent progress = [this](TObject* s, int percent) { VaradIv1Progress(s, percent); };
  VaradIv1->SetOnProgress(progress);
  VaradIv2->SetOnProgress(progress);

  // Turns a member function into an event closure. The handler is captured by value, since the
  // parameter is gone by the time the event fires.
  auto on = [this](void (TfIOPreviews::*handler)(TObject*)) {
    return [this, handler](TObject* s) { (this->*handler)(s); };
  };
  // The full JPEG page is split: its slider, lists and check boxes go to one handler, and its two
  // edits to another.
  TrackBar13->OnChange = on(&TfIOPreviews::TrackBar13Change);
  for (TCheckBox* c : {CheckBox2, CheckBox3}) c->OnClick = on(&TfIOPreviews::TrackBar13Change);
  for (TComboBox* c : {ComboBox1, ComboBox13}) c->OnChange = on(&TfIOPreviews::TrackBar13Change);
  for (TEdit* e : {Edit22, Edit23}) e->OnChange = on(&TfIOPreviews::Edit22Change);
  TrackBar2->OnChange = on(&TfIOPreviews::TrackBar2Change);
  Edit16->OnChange = on(&TfIOPreviews::Edit16Change);
  // Despite its name, this handler is attached to the change event of the lists and, below, of the
  // eight edits.
  for (TComboBox* c : {ComboBox2, ComboBox3, ComboBox4}) c->OnChange = on(&TfIOPreviews::ComboBox2Click);
  for (TEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8})
    e->OnChange = on(&TfIOPreviews::ComboBox2Click);
  for (TComboBox* c : {ComboBox16, ComboBox17}) c->OnChange = on(&TfIOPreviews::ComboBox16Change);
  ComboBox5->OnChange = on(&TfIOPreviews::ComboBox5Click);
  for (TCheckBox* c : {CheckBox4, CheckBox5}) c->OnClick = on(&TfIOPreviews::ComboBox5Click);
  for (TEdit* e : {Edit9, Edit10, Edit11, Edit12}) e->OnChange = on(&TfIOPreviews::ComboBox5Click);
  ComboBox18->OnChange = on(&TfIOPreviews::ComboBox18Change);
  for (TComboBox* c : {ComboBox6, ComboBox7}) c->OnChange = on(&TfIOPreviews::ComboBox6Change);
  for (TComboBox* c : {ComboBox8, ComboBox9}) c->OnChange = on(&TfIOPreviews::ComboBox8Change);
  for (TComboBox* c : {ComboBox10, ComboBox11, ComboBox12}) c->OnChange = on(&TfIOPreviews::ComboBox10Change);
  CheckBox6->OnClick = on(&TfIOPreviews::ComboBox10Change);
  ComboBox14->OnChange = on(&TfIOPreviews::ComboBox14Click);
  CheckBox1->OnClick = on(&TfIOPreviews::ComboBox14Click);
  for (TEdit* e : {Edit13, Edit14}) e->OnChange = on(&TfIOPreviews::ComboBox14Click);
  TrackBar1->OnChange = on(&TfIOPreviews::TrackBar1Change);
  ComboBox15->OnChange = on(&TfIOPreviews::TrackBar1Change);
  Edit15->OnChange = on(&TfIOPreviews::Edit15Change);
  Panel3->OnClick = on(&TfIOPreviews::Panel3Click);
  Panel4->OnClick = on(&TfIOPreviews::Panel4Click);
  Panel1->OnClick = on(&TfIOPreviews::Panel1Click);
  Panel5->OnClick = on(&TfIOPreviews::Panel5Click);
}

// Runs from DoCreate at the end of the constructor, before the caller has set any option. What is
// set here is therefore only a starting value.
void TfIOPreviews::FormCreate(TObject*) {
  PreviewsEnabled = false;
  // viewDoPreviews replaces this with the component's own setting once the form exists.
  BWConversion = 1;
  TFont font;
  font.SetCharset(DEFAULT_CHARSET);
  font.SetColor(clWindowText);
  font.SetHeight(-11);
  font.SetName("MS Sans Serif");
  font.SetStyle({});
  // The preview font is the one viewDoPreviews gives to a dialog, so a parameters dialog opened
  // from either view would look like this one.
  for (TVaradIvView* view : {VaradIv1, VaradIv2}) view->GetIO()->SetPreviewFont(&font);
  CancelCaption = "&Cancel";
  for (TTrackBar* t : {TrackBar13, TrackBar2, TrackBar1}) t->SetThumbLength(10);
  // The swatches must paint their own colour; with the parent's background showing through, the
  // chosen colour could not be seen.
  for (TPanel* p : {Panel1, Panel3, Panel4, Panel5}) p->ParentBackground = false;
  // Apply starts greyed out, as nothing has been changed yet. Whether it is visible at all is
  // decided separately in viewDoPreviews.
  Button4->SetEnabled(false);
}

// Replaces the English captions from buildControls with words fetched by index. One word often
// serves several pages, so a new control can join an existing list. Each text is set afresh, never
// appended to, so the language may be changed again later.
void TfIOPreviews::SetLanguage(TMsgLanguage Language) {
  auto word = [Language](uint8_t index) { return IEGetWord(index, Language); };
  // The table holds bare words, and these three helpers add the punctuation. Word 61, for
  // instance, gets a colon on CheckBox5 but stands plain on CheckBox6.
  auto colon = [&](uint8_t index, std::initializer_list<TControl*> controls) {
    for (TControl* c : controls) c->SetText(word(index) + ":");
  };
  auto plain = [&](uint8_t index, std::initializer_list<TControl*> controls) {
    for (TControl* c : controls) c->SetText(word(index));
  };
  // The blanks keep a group box's caption clear of the frame line on either side, as in " Advanced
  // ".
  auto blanks = [&](uint8_t index, std::initializer_list<TControl*> controls) {
    for (TControl* c : controls) c->SetText(" " + word(index) + " ");
  };
  SetText(word(37));
  colon(1, {Label1});
  colon(2, {Label2});
  plain(3, {Button1});
  plain(4, {Button2});
  plain(0, {Button3});
  plain(5, {chkLockPreview});
  plain(120, {Button4});
  colon(38, {Label23, Label72});
  colon(39, {Label26});
  colon(40, {Label27});
  colon(49, {Label57, Label71, Label7});
  plain(42, {CheckBox2});
  plain(46, {CheckBox3});
  // Only the captions are translated; the size values beside them keep what they show.
  for (SizeLabels& s : Sizes) {
    colon(43, {s.OriginalCaption});
    colon(44, {s.CompressedCaption});
  }
  blanks(45, {GroupBox5, GroupBox2, GroupBox3});
  colon(123, {Label66});
  colon(47, {Label5, Label81, Label37, Label43, Label56, CheckBox1});
  colon(48, {Label6, Label20});
  blanks(50, {GroupBox1});
  colon(51, {Label12, Label64});
  colon(52, {Label13, Label65});
  colon(53, {Label14});
  colon(54, {Label15});
  plain(55, {Label16});
  colon(56, {Label8});
  colon(57, {Label10});
  colon(58, {Label19, Label82, Label21, Label87, Label38, Label44, Label49, Label62});
  colon(59, {CheckBox4});
  colon(60, {Label34});
  colon(61, {CheckBox5});
  plain(61, {CheckBox6});
  colon(62, {Label35, Label54, Label63});
  colon(63, {Label31});
  colon(64, {Label32});
  colon(65, {Label33});
  colon(66, {Label55});
  // The ampersand marks the next letter as the access key, so "Cancel" becomes "&Cancel". Button2
  // takes the bare word above; this version is for the palette dialog in PickPaletteColor.
  CancelCaption = "&" + word(4);
}

// Pages is a set of bits. The iodpAuto bit stays in DialogPages and the page of the file type is
// added to it, so pages asked for by name are kept as well.
bool TfIOPreviews::SetPages(TIODialogPages Pages) {
  DialogPages = Pages;
  // Without Params there is no file type to go by and iodpAuto adds nothing, so the caller sets
  // Params first, as viewDoPreviews does.
  if ((Pages & iodpAuto) && Params) {
    switch (Params->FileType) {
      case 1: DialogPages |= iodpTIFF; break;
      case 2: DialogPages |= iodpGIF; break;
      case 3: DialogPages |= iodpJPEG; break;
      case 4: DialogPages |= iodpPCX; break;
      case 5: DialogPages |= iodpBMP; break;
      case 8: DialogPages |= iodpPNG; break;
      case 11: DialogPages |= iodpTGA; break;
      // Two file types share the JPEG 2000 page.
      case 13:
      case 14: DialogPages |= iodpJ2000; break;
      default: break;
    }
  }
  // For iodpAuto with file type 3 the set becomes iodpAuto | iodpJPEG, which gives True. A file
  // type outside the switch leaves iodpAuto by itself, and viewDoPreviews then skips the dialog
  // and returns False.
  return DialogPages != iodpAuto;
}

// Repaints the background for the new size, since the image fills the client area and the pattern
// is drawn for exact dimensions. A setting other than 1 or 2 leaves the image as it is.
void TfIOPreviews::FormResize(TObject*) {
  if (IEDialogsBackground != 1 && IEDialogsBackground != 2) return;
  TBitmap* bitmap = Image1->Picture()->Bitmap();
  if (IEDialogsBackground == 1)
    IEPaintStripedBackground(bitmap, Image1->Width(), Image1->Height());
  else
    IEPaintNoiseBackground(bitmap, Image1->Width(), Image1->Height());
  // The painting went into the bitmap behind the control, so the control has to be redrawn to show
  // it.
  Image1->Refresh();
}

// The message comes on hiding as well as on showing, hence the early return. The base class goes
// first, so the form is already showing when FormActivate loads the values.
void TfIOPreviews::CMShowingChanged(TMessage& Message) {
  TForm::CMShowingChanged(Message);
  if (!Showing()) return;
  // The toolkit tells no form when it becomes the active one: a dialog is
  // activated once, when it appears.
  FormActivate(this);
  // Comes after FormActivate, so a handler of the caller finds the controls loaded and its own
  // changes are not overwritten.
  if (OnActivate) OnActivate(this);
}

// The dialog lives only for this call. Color is written only after the user accepts, so on a
// cancel the caller's value stays as it was.
bool TfIOPreviews::PickPaletteColor(std::span<const TIERGB> Palette, int32_t NumColors, TColor& Color) {
  TVaradIvPaletteDialog dialog(this);
  dialog.SetPalette(Palette, NumColors);
  // Uses the caption prepared by SetLanguage, so the nested dialog matches the language of this
  // one.
  dialog.CancelButton->SetText(CancelCaption);
  if (!dialog.Execute()) return false;
  Color = dialog.SelectedColor;
  return true;
}

// A separate virtual step like PickPaletteColor, so a derived form can supply a colour without
// opening the system dialog.
bool TfIOPreviews::PickSystemColor(TColor& Color) { return ChooseColorDialog(Color); }
