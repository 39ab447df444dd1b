// The working copy of the dialog: activation, loading it from the edited
// record, showing it on the active page, page switches, and writing the
// active page back (OK and Apply).
#include <algorithm>
#include <cmath>
#include <span>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/io/iopreviews/internal.h"
#include "imaging/view/varadivview.h"

using namespace ie::detail::previews;

namespace {

// A position in this table is the position in the compression lists that FormActivate fills, and
// the entry is the compression number kept in the record. Tables and lists must change together.
// With LZW, index 6 (JPEG) gives 7; without it, index 5 does. The number 6 has no entry in either
// table.
constexpr int32_t kCompressionsWithLZW[] = {0, 1, 2, 3, 4, 5, 7, 8, 9};
constexpr int32_t kCompressionsWithoutLZW[] = {0, 1, 2, 3, 4, 7, 8, 9};

void showNumber(TEdit* Edit, int64_t Value) { Edit->SetText(numberText(Value)); }

// The depth in a Colors list of BMP (Samples 3 with 5 or 8 bits is "16M") or
// PCX (Samples 3 with any bits); Current when the list has no entry for it.
int32_t paletteColorsIndex(int32_t Bits, int32_t Samples, int32_t Current, bool AnyBitsForTrueColour) {
  if (Samples == 1) {
    if (Bits == 1) return 0;
    if (Bits == 4) return 1;
    if (Bits == 8) return 2;
  } else if (Samples == 3 && (AnyBitsForTrueColour || Bits == 5 || Bits == 8)) {
    return 3;
  }
  // LoadFromParams passes the present working index as Current, so a depth outside the list, such
  // as 1 sample of 16 bits, leaves the earlier choice standing.
  return Current;
}

// Serves both PNG and TGA. There is no fallback: a single sample of any depth but 1 bit gives 1,
// and any sample count other than 1 gives 2, so the result is within 0 to 2 for every input.
int32_t pngColorsIndex(int32_t Bits, int32_t Samples) {
  if (Samples == 1) return Bits == 1 ? 0 : 1;
  return 2;
}

}  // namespace

// The hook is looked at again on each call, while the lists are filled once per activation. It
// must therefore not be set or cleared while the dialog is open, or the indexes would no longer
// match the entries shown.
bool TfIOPreviews::LZWAvailable() const { return IETIFFLZWEncoderHook != nullptr; }

int32_t TfIOPreviews::IndexToTIFFCompression(int32_t Index) const {
  const std::span<const int32_t> values =
      LZWAvailable() ? std::span<const int32_t>(kCompressionsWithLZW) : std::span<const int32_t>(kCompressionsWithoutLZW);
  // An index outside the table, including the -1 of a list without a selection, gives 0, the
  // uncompressed entry.
  return Index >= 0 && size_t(Index) < values.size() ? values[size_t(Index)] : 0;
}

int32_t TfIOPreviews::TIFFCompressionToIndex(int32_t Value) const {
  const bool lzw = LZWAvailable();
  // The first five entries stand at the same place in both lists, so number and index are equal.
  if (Value >= 0 && Value <= 4) return Value;
  switch (Value) {
    case 5: return lzw ? 5 : 6;  // without the LZW entry LZW shows as PACKBITS
    // Without the LZW entry, everything after G4FAX moves up by one: JPEG from 6 to 5, PACKBITS
    // from 7 to 6, ZIP from 8 to 7.
    case 7: return lzw ? 6 : 5;
    case 8: return lzw ? 7 : 6;
    case 9: return lzw ? 8 : 7;
    default: return 0;
  }
}

// Finds the page by comparing sheet pointers; the position in Sheets is the TIOPreviewsPage value.
// The result is -1 with no active sheet or an unlisted one, and ShowWorkingValues and writeBack
// then leave controls and record alone.
int TfIOPreviews::ActivePageKind() const {
  TRzTabSheet* active = PageControl1->ActivePage();
  if (!active) return -1;
  for (int i = 0; i < IOPreviewsPageCount; ++i)
    if (Sheets[size_t(i)] == active) return i;
  return -1;
}

// ---------------------------------------------------------------------------
// Activation

void TfIOPreviews::activatePages() {
  // The control stays hidden while tabs and layout change; FormActivate shows it again once the
  // lists are filled.
  PageControl1->Hide();
  for (TRzTabSheet* sheet : Sheets) sheet->SetTabVisible(false);
  const TIEFileFormatInfo* info = Params ? IEFileFormatGetInfo(Params->FileType) : nullptr;
  // kFull, kSimple and kBits run in parallel: the same index must mean the same format in all
  // three. From BMP on, both modes use the same sheets.
  static constexpr TIOPreviewsPage kFull[] = {ioppgJPEG, ioppgTIFF, ioppgGIF, ioppgBMP,
                                              ioppgPCX,  ioppgPNG,  ioppgTGA, ioppgJ2000};
  static constexpr TIOPreviewsPage kSimple[] = {ioppgJPEGSimple, ioppgTIFFSimple, ioppgGIFSimple, ioppgBMP,
                                                ioppgPCX,        ioppgPNG,        ioppgTGA,       ioppgJ2000};
  static constexpr TIODialogPages kBits[] = {iodpJPEG, iodpTIFF, iodpGIF, iodpBMP, iodpPCX, iodpPNG, iodpTGA, iodpJ2000};
  const std::span<const TIOPreviewsPage> shown = Simplified ? std::span(kSimple) : std::span(kFull);
  TRzTabSheet* chosen = nullptr;
  TRzTabSheet* first = nullptr;
  for (size_t i = 0; i < shown.size(); ++i) {
    // iodpAll is added to each page's own bit, so the value 1 lets every page through. With
    // DialogPages 12 (JPEG 4 and TIFF 8), the GIF mask 17 has no bit in common and that page stays
    // hidden.
    if (!(DialogPages & (iodpAll | kBits[i]))) continue;
    TRzTabSheet* sheet = Sheets[shown[i]];
    sheet->SetTabVisible(true);
    if (!first) first = sheet;
    if (info && (info->DialogPage & kBits[i])) chosen = sheet;
  }
  // A record of a format without a page of its own opens on the first page
  // shown, never on a page whose tab is hidden.
  if (!chosen) chosen = first;
  if (chosen) PageControl1->SetActivePage(chosen);

  // What follows adapts the layout for the simplified dialog only. The full dialog leaves here
  // with its controls where they were.
  if (!Simplified) return;
  auto moveSizes = [this](TIOPreviewsPage page) {
    Sizes[page].OriginalCaption->SetTop(61);
    Sizes[page].Original->SetTop(61);
    Sizes[page].CompressedCaption->SetTop(77);
    Sizes[page].Compressed->SetTop(77);
  };
  for (TIOPreviewsPage page : {ioppgBMP, ioppgPCX, ioppgPNG, ioppgTGA, ioppgJ2000}) moveSizes(page);
  // The position follows the screen's resolution and drops the fraction: at 96 pixels per inch the
  // product is 301.9999968, which gives 301.
  chkLockPreview->SetTop(int(std::trunc(Screen->PixelsPerInch() * 3.1458333)));
  // Hiding these controls does not drop their values: LoadFromParams still reads the fields behind
  // them, such as the PNG background or the TGA name, and writeBack puts them back.
  for (TControl* c : std::initializer_list<TControl*>{Label54, Panel1, GroupBox3, Label63, Panel5, Label64, Edit13,
                                                      Label65, Edit14, Label71, ComboBox15})
    c->Hide();
}

// The order matters: pages are chosen and the compression lists filled before any value is shown,
// because selecting an entry needs the entry to exist. PreviewsEnabled goes up only after the page
// is loaded, just before the closing preview, which runs whether or not the lock box is checked.
void TfIOPreviews::FormActivate(TObject*) {
  Active = true;
  chkLockPreview->SetChecked(DefaultLockPreview);
  Button3->SetEnabled(!chkLockPreview->Checked());
  activatePages();
  // Clearing first keeps a second activation from adding the entries twice.
  ComboBox2->Items()->Clear();
  for (const char* item : {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX"}) ComboBox2->Items()->Add(item);
  // LZW must go in exactly here, at index 5 between G4FAX and JPEG, to agree with the conversion
  // tables.
  if (LZWAvailable()) ComboBox2->Items()->Add("LZW");
  for (const char* item : {"JPEG", "PACKBITS", "ZIP"}) ComboBox2->Items()->Add(item);
  // The full and simplified TIFF pages share one list, so the same index conversion serves both.
  ComboBox16->Items()->Assign(ComboBox2->Items());
  for (TVaradIvView* view : {VaradIv1, VaradIv2}) {
    view->SetBackgroundStyle(iebsChessboard);
    view->SetChessboardStyle(12, bsSolid);
  }
  PageControl1->Show();
  LoadFromParams();
  ShowWorkingValues();
  VaradIv1->Fit();
  Application->ProcessMessages();
  PageControl1Change(this);
  PreviewsEnabled = true;
  UpdatePreview();
}

// ---------------------------------------------------------------------------
// The working copy

void TfIOPreviews::LoadFromParams() {
  // Without a record the working copy keeps what it holds. With one, the fields of all pages are
  // refilled, not just those of the active page, so edits that were not written back are lost.
  if (!Params) return;
  const TIOParamsVals& r = *Params;
  w_.jpegQuality = r.JPEGQuality;
  w_.jpegColorSpace = r.JPEGColorSpace;
  w_.jpegDCTMethod = r.JPEGDCTMethod;
  w_.jpegOptimalHuffman = r.JPEGOptimalHuffman;
  w_.jpegSmoothing = r.JPEGSmoothing;
  w_.jpegProgressive = r.JPEGProgressive;

  w_.tiffCompression = r.TIFFCompression;
  w_.tiffImageIndex = r.TIFFImageIndex;
  w_.tiffPhotometric = r.TIFFPhotometric;
  w_.tiffXPosition = r.TIFFXPosition;
  w_.tiffYPosition = r.TIFFYPosition;
  w_.tiffDocumentName = r.TIFFDocumentName;
  w_.tiffImageDescription = r.TIFFImageDescription;
  w_.tiffPageName = r.TIFFPageName;
  w_.tiffPageNumber = r.TIFFPageNumber;
  w_.tiffPageCount = r.TIFFPageCount;
  w_.bitsPerSample = r.BitsPerSample;
  w_.samplesPerPixel = r.SamplesPerPixel;
  w_.tiffLZWDecoder = r.TIFFLZWDecoder;
  w_.tiffLZWEncoder = r.TIFFLZWEncoder;

  w_.gifImageIndex = r.GIFImageIndex;
  w_.gifXPosition = r.GIFXPosition;
  w_.gifYPosition = r.GIFYPosition;
  w_.gifDelayTime = r.GIFDelayTime;
  w_.gifTransparent = r.GIFTransparent;
  w_.gifTransparentColor = r.GIFTransparentColor;
  w_.gifInterlaced = r.GIFInterlaced;
  w_.gifBackground = r.GIFBackground;
  // The record has one BitsPerSample, but GIF gets a working field of its own. A depth forced on
  // the TIFF fields by ShowWorkingValues therefore does not reach the GIF page.
  w_.gifBitsPerSample = r.BitsPerSample;
  w_.gifLZWDecoder = r.GIFLZWDecoder;
  w_.gifLZWEncoder = r.GIFLZWEncoder;

  // Any nonzero compression becomes true, and writeBack stores true as 1, so a value such as 2
  // comes back as 1.
  w_.bmpCompressed = r.BMPCompression != 0;
  w_.bmpColors = paletteColorsIndex(r.BitsPerSample, r.SamplesPerPixel, w_.bmpColors, false);
  w_.pcxCompressed = r.PCXCompression != 0;
  // PCX takes three samples at any depth as entry 3, where BMP does so only for 5 or 8 bits: 3
  // samples of 16 bits select entry 3 here but leave bmpColors unchanged.
  w_.pcxColors = paletteColorsIndex(r.BitsPerSample, r.SamplesPerPixel, w_.pcxColors, true);

  w_.pngColors = pngColorsIndex(r.BitsPerSample, r.SamplesPerPixel);
  w_.pngBackground = r.PNGBackground;
  w_.pngFilter = r.PNGFilter;
  w_.pngInterlaced = r.PNGInterlaced;
  w_.pngCompression = r.PNGCompression;

  w_.tgaColors = pngColorsIndex(r.BitsPerSample, r.SamplesPerPixel);
  w_.tgaBackground = r.TGABackground;
  w_.tgaCompressed = r.TGACompressed;
  w_.tgaImageName = r.TGAImageName;
  w_.tgaDescription = r.TGADescription;

  w_.j2000Rate = r.J2000Rate;
  w_.j2000ColorSpace = r.J2000ColorSpace;
}

void TfIOPreviews::ShowWorkingValues() {
  const bool wasActive = Active;
  // Active is down during the whole fill, since setting a control from code can raise its change
  // event. The end restores the caller's value rather than setting true.
  Active = false;
  const int page = ActivePageKind();
  switch (page) {
    case ioppgJPEG:
      showNumber(Edit22, w_.jpegQuality);
      TrackBar13->SetPosition(w_.jpegQuality);
      ComboBox13->SetItemIndex(w_.jpegColorSpace);
      ComboBox1->SetItemIndex(w_.jpegDCTMethod);
      CheckBox2->SetChecked(w_.jpegOptimalHuffman);
      UpDown11->SetPosition(w_.jpegSmoothing);
      showNumber(Edit23, w_.jpegSmoothing);
      CheckBox3->SetChecked(w_.jpegProgressive);
      break;
    case ioppgJPEGSimple:
      showNumber(Edit16, w_.jpegQuality);
      TrackBar2->SetPosition(w_.jpegQuality);
      break;
    case ioppgTIFF:
      ComboBox2->SetItemIndex(TIFFCompressionToIndex(w_.tiffCompression));
      UpDown1->SetPosition(w_.tiffImageIndex);
      showNumber(Edit1, w_.tiffImageIndex);
      ComboBox3->SetItemIndex(photometricIndex(w_.tiffPhotometric));
      ComboBox4->SetItemIndex(
          tiffColorsIndex(w_.bitsPerSample, w_.samplesPerPixel, w_.tiffPhotometric, ComboBox4->ItemIndex()));
      showNumber(Edit2, w_.tiffXPosition);
      showNumber(Edit3, w_.tiffYPosition);
      Edit4->SetText(w_.tiffDocumentName);
      Edit5->SetText(w_.tiffImageDescription);
      Edit6->SetText(w_.tiffPageName);
      showNumber(Edit7, w_.tiffPageNumber);
      showNumber(Edit8, w_.tiffPageCount);
      break;
    case ioppgTIFFSimple:
      // Here the compression decides the depth, and the working copy itself changes, not only the
      // display. A JPEG-compressed record with 1 sample is held as 8 bits and 3 samples from now
      // on, and OK writes that back.
      if (faxCompression(w_.tiffCompression)) {
        w_.bitsPerSample = 1;
        w_.samplesPerPixel = 1;
      } else if (w_.tiffCompression == kJPEGCompression) {
        w_.bitsPerSample = 8;
        w_.samplesPerPixel = 3;
      }
      ComboBox16->SetItemIndex(TIFFCompressionToIndex(w_.tiffCompression));
      ComboBox17->SetItemIndex(tiffSimpleColorsIndex(w_.bitsPerSample, w_.samplesPerPixel, ComboBox17->ItemIndex()));
      break;
    case ioppgGIF:
      UpDown2->SetPosition(w_.gifImageIndex);
      showNumber(Edit9, w_.gifImageIndex);
      // Bits 1 to 8 map to entries 0 to 7, so 8 bits select entry 7. Any other depth, such as 16,
      // gives -1 and selects nothing.
      ComboBox5->SetItemIndex(w_.gifBitsPerSample >= 1 && w_.gifBitsPerSample <= 8 ? w_.gifBitsPerSample - 1 : -1);
      CheckBox4->SetChecked(w_.gifTransparent);
      Label34->SetEnabled(w_.gifTransparent);
      Panel3->SetEnabled(w_.gifTransparent);
      Panel3->SetColor(colorOf(w_.gifTransparentColor));
      CheckBox5->SetChecked(w_.gifInterlaced);
      Panel4->SetColor(colorOf(w_.gifBackground));
      showNumber(Edit12, w_.gifDelayTime);
      showNumber(Edit10, w_.gifXPosition);
      showNumber(Edit11, w_.gifYPosition);
      break;
    case ioppgGIFSimple:
      ComboBox18->SetItemIndex(w_.gifBitsPerSample >= 1 && w_.gifBitsPerSample <= 8 ? w_.gifBitsPerSample - 1 : -1);
      break;
    case ioppgBMP:
      ComboBox6->SetItemIndex(w_.bmpCompressed ? 1 : 0);
      ComboBox7->SetItemIndex(w_.bmpColors);
      break;
    case ioppgPCX:
      ComboBox8->SetItemIndex(w_.pcxCompressed ? 1 : 0);
      ComboBox9->SetItemIndex(w_.pcxColors);
      break;
    case ioppgPNG:
      ComboBox10->SetItemIndex(w_.pngColors);
      Panel1->SetColor(colorOf(w_.pngBackground));
      ComboBox11->SetItemIndex(w_.pngFilter);
      CheckBox6->SetChecked(w_.pngInterlaced);
      ComboBox12->SetItemIndex(w_.pngCompression);
      break;
    case ioppgTGA:
      ComboBox14->SetItemIndex(w_.tgaColors);
      Panel5->SetColor(colorOf(w_.tgaBackground));
      CheckBox1->SetChecked(w_.tgaCompressed);
      Edit13->SetText(w_.tgaImageName);
      Edit14->SetText(w_.tgaDescription);
      break;
    case ioppgJ2000: {
      // The rate is a fraction shown in thousandths: 0.07 appears as 70. Rounding to nearest keeps
      // a product just under a whole number from showing one too low.
      const int perMille = int(std::nearbyint(w_.j2000Rate * 1000));
      showNumber(Edit15, perMille);
      TrackBar1->SetPosition(perMille);
      ComboBox15->SetItemIndex(w_.j2000ColorSpace);
      break;
    }
    default: break;
  }
  // The value -1 must not be used as an index into Sizes.
  if (page >= 0) {
    // Wide pictures pass 2^31 bytes: the product is taken in 64 bits.
    TIEBitmap* source = VaradIv1->GetIEBitmap();
    // This is the size of the pixel data in memory: a row length of 12000 with 3000 rows gives
    // 36000000. Without a bitmap the size is 0.
    const int64_t size = source ? int64_t(source->GetRowLen()) * int64_t(source->GetHeight()) : 0;
    Sizes[size_t(page)].Original->SetText(numberText(size) + " bytes");
  }
  Active = wasActive;
}

// ---------------------------------------------------------------------------
// Page switches

void TfIOPreviews::PageControl1Changing(TObject*, int, bool&) { Active = false; }

void TfIOPreviews::PageControl1Change(TObject*) {
  // PageControl1Changing has lowered Active. It must be raised before ShowWorkingValues, which
  // restores the value it finds on entry and would otherwise leave it false.
  Active = true;
  // Reloading discards whatever was changed on the page just left and not applied, so each page
  // opens with the record's values.
  LoadFromParams();
  ShowWorkingValues();
  if (chkLockPreview->Checked()) UpdatePreview();
  // The page now equals the record, so there is nothing to apply.
  Button4->SetEnabled(false);
}

// ---------------------------------------------------------------------------
// OK and Apply

void TfIOPreviews::writeBack() {
  // Only the active page's group goes into the record, together with the file type of that page.
  // OK on the TIFF page thus turns a JPEG record (3) into a TIFF one (1), while the JPEG fields
  // stay as they were.
  if (!Params) return;
  TIOParamsVals& r = *Params;
  switch (ActivePageKind()) {
    case ioppgJPEG:
    case ioppgJPEGSimple:
      // The simplified page shows only the quality, but all JPEG fields are written; those without
      // a control there carry the values last loaded from the record.
      r.JPEGQuality = w_.jpegQuality;
      r.JPEGColorSpace = w_.jpegColorSpace;
      r.JPEGDCTMethod = w_.jpegDCTMethod;
      r.JPEGOptimalHuffman = w_.jpegOptimalHuffman;
      r.JPEGSmoothing = w_.jpegSmoothing;
      r.JPEGProgressive = w_.jpegProgressive;
      r.FileType = 3;
      break;
    case ioppgTIFF:
    case ioppgTIFFSimple:
      r.TIFFCompression = uint8_t(w_.tiffCompression);
      r.SetImageIndex(w_.tiffImageIndex);
      r.TIFFPhotometric = uint8_t(w_.tiffPhotometric);
      r.TIFFXPosition = w_.tiffXPosition;
      r.TIFFYPosition = w_.tiffYPosition;
      r.TIFFDocumentName = w_.tiffDocumentName;
      r.TIFFImageDescription = w_.tiffImageDescription;
      r.TIFFPageName = w_.tiffPageName;
      r.TIFFPageNumber = w_.tiffPageNumber;
      r.TIFFPageCount = w_.tiffPageCount;
      r.SamplesPerPixel = w_.samplesPerPixel;
      r.BitsPerSample = w_.bitsPerSample;
      r.FileType = 1;
      break;
    case ioppgGIF:
    case ioppgGIFSimple:
      r.SetImageIndex(w_.gifImageIndex);
      r.GIFXPosition = w_.gifXPosition;
      r.GIFYPosition = w_.gifYPosition;
      r.GIFDelayTime = w_.gifDelayTime;
      r.GIFTransparent = w_.gifTransparent;
      r.GIFTransparentColor = w_.gifTransparentColor;
      r.GIFInterlaced = w_.gifInterlaced;
      r.GIFBackground = w_.gifBackground;
      // GIF sets the bits alone and leaves the record's SamplesPerPixel as it is.
      r.BitsPerSample = w_.gifBitsPerSample;
      r.FileType = 2;
      break;
    case ioppgBMP: {
      // Both depth fields are read from the record in this call, before the lines below overwrite
      // them.
      const Depth d = depthOf(kBMPDepths, w_.bmpColors, {r.BitsPerSample, r.SamplesPerPixel});
      r.BMPCompression = w_.bmpCompressed ? 1 : 0;
      r.BitsPerSample = d.bits;
      r.SamplesPerPixel = d.samples;
      r.FileType = 5;
      break;
    }
    case ioppgPCX: {
      const Depth d = depthOf(kPCXDepths, w_.pcxColors, {r.BitsPerSample, r.SamplesPerPixel});
      r.PCXCompression = w_.pcxCompressed ? 1 : 0;
      r.BitsPerSample = d.bits;
      r.SamplesPerPixel = d.samples;
      r.FileType = 4;
      break;
    }
    case ioppgPNG: {
      const Depth d = depthOf(kPNGDepths, w_.pngColors, {r.BitsPerSample, r.SamplesPerPixel});
      r.BitsPerSample = d.bits;
      r.SamplesPerPixel = d.samples;
      r.PNGBackground = w_.pngBackground;
      r.PNGInterlaced = w_.pngInterlaced;
      r.PNGFilter = w_.pngFilter;
      r.PNGCompression = w_.pngCompression;
      r.FileType = 8;
      break;
    }
    case ioppgTGA: {
      // TGA uses the PNG depth table because its index also comes from pngColorsIndex; the two
      // must keep the same order of entries.
      const Depth d = depthOf(kPNGDepths, w_.tgaColors, {r.BitsPerSample, r.SamplesPerPixel});
      r.BitsPerSample = d.bits;
      r.SamplesPerPixel = d.samples;
      r.TGABackground = w_.tgaBackground;
      r.TGACompressed = w_.tgaCompressed;
      r.TGAImageName = w_.tgaImageName;
      r.TGADescription = w_.tgaDescription;
      r.FileType = 11;
      break;
    }
    case ioppgJ2000: {
      // The depth follows from the chosen colour space. Unlike the cases above, the last argument
      // is a fixed 8 bits and 3 samples, not the record's present depth.
      const Depth d = depthOf(kJ2000Depths, w_.j2000ColorSpace, {8, 3});
      r.BitsPerSample = d.bits;
      r.SamplesPerPixel = d.samples;
      r.J2000ColorSpace = w_.j2000ColorSpace;
      r.J2000Rate = w_.j2000Rate;
      r.FileType = 14;
      break;
    }
    default: break;
  }
}

void TfIOPreviews::Button1Click(TObject*) {
  // The record is written before ModalResult ends the dialog, so the caller finds it up to date.
  // Without a record the dialog still closes with mrOk.
  writeBack();
  ModalResult = mrOk;
}

void TfIOPreviews::Button4Click(TObject*) {
  // Writes the same fields as OK but leaves ModalResult alone, so the dialog stays open.
  writeBack();
  Button4->SetEnabled(false);
}

void TfIOPreviews::Button3Click(TObject*) { UpdatePreview(); }

void TfIOPreviews::SpeedButton1Click(TObject*) {
  if (chkLockPreview->Checked()) UpdatePreview();
  // The manual preview button is available only while the lock box is unchecked; FormActivate
  // applies the same rule.
  Button3->SetEnabled(!chkLockPreview->Checked());
}
