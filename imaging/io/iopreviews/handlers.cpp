// The parameter handlers: each reads its page's controls into the working
// copy (after the TIFF pages' coupling rules), recomputes the preview when the
// encoding changed and Lock Preview is on, and enables Apply. Also the colour
// panels.
#include <algorithm>
#include <cmath>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/io/iopreviews/internal.h"
#include "imaging/view/varadivview.h"

using namespace ie::detail::previews;

namespace {
// The selected entry, or Keep when none is.
int32_t selected(const TComboBox* List, int32_t Keep) {
  // ItemIndex is negative when nothing is selected, so the stored value passed as Keep survives
  // instead of turning into -1.
  const int32_t i = List->ItemIndex();
  return i >= 0 ? i : Keep;
}

// A number typed into an edit; Default when the text is no number.
int32_t typed(TEdit* Edit, int32_t Default) { return IEStrToIntDefA(Edit->Text(), Default); }
}  // namespace

// Handlers store their values in w_ before calling this, because UpdatePreview encodes from w_ and
// not from the controls. With Lock Preview off, or when just descriptive fields changed, the call
// does no more than enable Apply.
void TfIOPreviews::parameterChanged(bool EncodingChanged) {
  if (EncodingChanged && chkLockPreview->Checked()) {
    UpdatePreview();
    VaradIv2->Repaint();
  }
  Button4->SetEnabled(true);
}

// ---------------------------------------------------------------------------
// JPEG

void TfIOPreviews::TrackBar13Change(TObject*) {
  // While Active is False the handlers leave w_ alone, so code can set the controls without their
  // events being taken for user input.
  if (!Active) return;
  // The controls are read into a copy so that the new values can be compared with the stored ones.
  // If the six JPEG fields are equal, the method ends before any encoding is done.
  Working n = w_;
  n.jpegQuality = TrackBar13->Position();
  n.jpegColorSpace = uint8_t(selected(ComboBox13, w_.jpegColorSpace));
  n.jpegDCTMethod = uint8_t(selected(ComboBox1, w_.jpegDCTMethod));
  n.jpegOptimalHuffman = CheckBox2->Checked();
  n.jpegSmoothing = typed(Edit23, 0);
  n.jpegProgressive = CheckBox3->Checked();
  if (n.jpegQuality == w_.jpegQuality && n.jpegColorSpace == w_.jpegColorSpace &&
      n.jpegDCTMethod == w_.jpegDCTMethod && n.jpegOptimalHuffman == w_.jpegOptimalHuffman &&
      n.jpegSmoothing == w_.jpegSmoothing && n.jpegProgressive == w_.jpegProgressive)
    return;
  // The working copy first: the edit's own handler then finds nothing new.
  w_ = n;
  Edit22->SetText(numberText(w_.jpegQuality));
  parameterChanged(true);
}

// Serves the quality and the smoothing edit. Text that is no number counts as quality 50 or
// smoothing 0. The new quality goes through the trackbar, because TrackBar13Change reads the
// quality from there.
void TfIOPreviews::Edit22Change(TObject* Sender) {
  if (!Active) return;
  const int32_t quality = typed(Edit22, 50), smoothing = typed(Edit23, 0);
  if (quality == w_.jpegQuality && smoothing == w_.jpegSmoothing) return;
  TrackBar13->SetPosition(quality);
  // Called directly because a change of smoothing alone leaves the trackbar where it was. If
  // moving the trackbar has already stored the values, this call finds no difference and returns.
  TrackBar13Change(Sender);
}

// The simple page's counterpart of TrackBar13Change. It changes the quality alone; colour space,
// DCT method, smoothing and the other JPEG values in w_ stay as they are and still go into the
// preview.
void TfIOPreviews::TrackBar2Change(TObject*) {
  if (!Active) return;
  const int32_t quality = TrackBar2->Position();
  if (quality == w_.jpegQuality) return;
  // Stored before the edit's text is set, so that Edit16Change, if it fires, sees an equal quality
  // and stops there.
  w_.jpegQuality = quality;
  Edit16->SetText(numberText(quality));
  parameterChanged(true);
}

void TfIOPreviews::Edit16Change(TObject* Sender) {
  if (!Active) return;
  const int32_t quality = typed(Edit16, 50);
  if (quality == w_.jpegQuality) return;
  TrackBar2->SetPosition(quality);
  TrackBar2Change(Sender);
}

// ---------------------------------------------------------------------------
// TIFF

void TfIOPreviews::ComboBox2Click(TObject*) {
  if (!Active) return;
  // The coupling rules act on the controls; the values are read after them.
  // Active stays False meanwhile so the lists' own events do not come back here.
  Active = false;
  // Both indices may be -1 when a list has no selection; the code below keeps the stored
  // photometric or depth in that case.
  int32_t photometric = ComboBox3->ItemIndex();
  int32_t colors = ComboBox4->ItemIndex();
  // A photometric entry that differs from the stored value means the user changed that list, so
  // Colors has to follow. Grey keeps B/W but turns any other entry into 256 colours: going from
  // RGB with 16M (4) to BLACKISZERO gives entry 2, which is 8 bits and one sample. A stored value
  // outside the list maps to -1 and so equals an empty selection.
  if (photometric != photometricIndex(w_.tiffPhotometric)) {
    if (greyPhotometric(photometric) && colors != 0)
      colors = 2;
    else if (photometric == kRGB || photometric == kCMYK || photometric == kYCbCr || photometric == kCIELab)
      colors = 4;
    else if (photometric == kRGBPalette)
      colors = 2;
    ComboBox4->SetItemIndex(colors);
  } else if (colors != tiffColorsIndex(w_.bitsPerSample, w_.samplesPerPixel, w_.tiffPhotometric, colors)) {
    // Here Colors was changed and photometric follows. B/W caps it at BLACKISZERO, so RGB (2)
    // becomes 1 while WHITEISZERO (0) stays. Sixteen colours need a palette. With 256 colours the
    // two grey entries stay, and RGB or an entry above RGBPALETTE becomes RGBPALETTE. The
    // condition passes colors as the fallback, so a stored depth without an entry does not trigger
    // these rules.
    if (colors == 0) {
      if (photometric > kBlackIsZero) photometric = kBlackIsZero;
    } else if (colors == 1) {
      photometric = kRGBPalette;
    } else if (colors == 2) {
      if (photometric == kRGB || photometric > kRGBPalette) photometric = kRGBPalette;
    }
    ComboBox3->SetItemIndex(photometric);
  }
  // Back on before the values are stored, so that later input is handled again.
  Active = true;

  Working n = w_;
  n.tiffCompression = IndexToTIFFCompression(ComboBox2->ItemIndex());
  // Without a selected entry the stored photometric stays, which preserves a value the list can't
  // show.
  if (photometric >= 0) n.tiffPhotometric = photometric;
  // CMYK has four samples and no Colors entry of its own: entry 4 would give 8 bits and three
  // samples, so the depth is set here instead. For other photometrics an index outside the table
  // keeps the stored depth.
  const Depth depth = n.tiffPhotometric == kCMYK ? Depth{8, 4}
                                                 : depthOf(kTIFFDepths, colors, {w_.bitsPerSample, w_.samplesPerPixel});
  n.bitsPerSample = depth.bits;
  n.samplesPerPixel = depth.samples;
  // Compared before the remaining fields are read, since those (image index, position, names, page
  // numbers) don't call for a new preview. Changing the document name therefore enables Apply
  // without encoding again.
  const bool encodingChanged = n.tiffCompression != w_.tiffCompression || n.tiffPhotometric != w_.tiffPhotometric ||
                               n.bitsPerSample != w_.bitsPerSample || n.samplesPerPixel != w_.samplesPerPixel;
  n.tiffImageIndex = typed(Edit1, 0);
  n.tiffXPosition = typed(Edit2, 0);
  n.tiffYPosition = typed(Edit3, 0);
  n.tiffDocumentName = Edit4->Text();
  n.tiffImageDescription = Edit5->Text();
  n.tiffPageName = Edit6->Text();
  n.tiffPageNumber = typed(Edit7, 0);
  n.tiffPageCount = typed(Edit8, 0);
  w_ = n;
  parameterChanged(encodingChanged);
}

// The simple page has no photometric list, so the choice of compression sets it. As on the full
// page, the list that differs from w_ is taken as the one the user changed, and a compression
// change is tested first.
void TfIOPreviews::ComboBox16Change(TObject*) {
  if (!Active) return;
  Active = false;
  int32_t compression = IndexToTIFFCompression(ComboBox16->ItemIndex());
  int32_t colors = ComboBox17->ItemIndex();
  int32_t photometric = w_.tiffPhotometric;
  Depth depth{w_.bitsPerSample, w_.samplesPerPixel};
  if (compression != w_.tiffCompression) {
    // A fax coding forces one bit and one sample: choosing compression 3 with 256 colours moves
    // Colors to entry 0 and the depth to {1, 1}. JPEG forces entry 3, {8, 3} with YCbCr. Other
    // compressions leave depth and photometric alone.
    if (faxCompression(compression)) {
      colors = 0;
      depth = {1, 1};
      photometric = kBlackIsZero;
    } else if (compression == kJPEGCompression) {
      colors = 3;
      depth = {8, 3};
      photometric = kYCbCr;
    }
    ComboBox17->SetItemIndex(colors);
  } else if (colors != tiffSimpleColorsIndex(w_.bitsPerSample, w_.samplesPerPixel, colors)) {
    depth = depthOf(kTIFFSimpleDepths, colors, depth);
    // Fax codings hold one bit per sample; JPEG wants 8-bit samples in grey or colour.
    if ((depth.bits > 1 && faxCompression(compression)) ||
        (compression == kJPEGCompression && depth.bits != 8 && depth.samples != 3)) {
      // The newly chosen depth wins and the compression gives way. With a fax coding, picking 16
      // colours gives {4, 1}, so compression falls back to 0 and its list is moved to match. With
      // JPEG, 256 colours {8, 1} is kept, while 16 colours drops the compression.
      compression = 0;
      ComboBox16->SetItemIndex(TIFFCompressionToIndex(0));
    }
  }
  Active = true;
  const bool encodingChanged = compression != w_.tiffCompression || photometric != w_.tiffPhotometric ||
                               depth.bits != w_.bitsPerSample || depth.samples != w_.samplesPerPixel;
  w_.tiffCompression = compression;
  w_.tiffPhotometric = photometric;
  w_.bitsPerSample = depth.bits;
  w_.samplesPerPixel = depth.samples;
  parameterChanged(encodingChanged);
}

// ---------------------------------------------------------------------------
// GIF

void TfIOPreviews::ComboBox5Click(TObject*) {
  if (!Active) return;
  // Entry 0 stands for 1 bit, so the index is one less than the bit count: entry 3 is 4 bits, or
  // 16 colours. The fallback takes one off first so that the stored count comes back unchanged.
  const int32_t bits = selected(ComboBox5, w_.gifBitsPerSample - 1) + 1;
  const bool interlaced = CheckBox5->Checked();
  // Bit count and interlacing decide whether the preview is made again. Position, delay and
  // transparency are stored below but merely enable Apply.
  const bool encodingChanged = bits != w_.gifBitsPerSample || interlaced != w_.gifInterlaced;
  w_.gifBitsPerSample = bits;
  w_.gifInterlaced = interlaced;
  w_.gifImageIndex = typed(Edit9, 0);
  w_.gifXPosition = typed(Edit10, 0);
  w_.gifYPosition = typed(Edit11, 0);
  w_.gifDelayTime = typed(Edit12, 0);
  w_.gifTransparent = CheckBox4->Checked();
  // The transparent colour can be picked only while transparency is on.
  Label34->SetEnabled(w_.gifTransparent);
  Panel3->SetEnabled(w_.gifTransparent);
  parameterChanged(encodingChanged);
}

// Shares gifBitsPerSample with the full GIF page and uses the same entry-plus-one rule.
void TfIOPreviews::ComboBox18Change(TObject*) {
  if (!Active) return;
  const int32_t bits = selected(ComboBox18, w_.gifBitsPerSample - 1) + 1;
  const bool encodingChanged = bits != w_.gifBitsPerSample;
  w_.gifBitsPerSample = bits;
  parameterChanged(encodingChanged);
}

// ---------------------------------------------------------------------------
// BMP, PCX, PNG, TGA

void TfIOPreviews::ComboBox6Change(TObject*) {
  if (!Active) return;
  const int32_t colors = selected(ComboBox7, w_.bmpColors);
  // Entry 0 is UNCOMPRESSED, and any later entry counts as compressed. With no selection the
  // stored flag is kept.
  const bool compressed = ComboBox6->ItemIndex() >= 0 ? ComboBox6->ItemIndex() != 0 : w_.bmpCompressed;
  const bool encodingChanged = colors != w_.bmpColors || compressed != w_.bmpCompressed;
  w_.bmpColors = colors;
  w_.bmpCompressed = compressed;
  parameterChanged(encodingChanged);
}

// Follows the BMP handler's rules with the PCX fields. The Colors index is stored as it is and
// becomes a depth when the preview is made.
void TfIOPreviews::ComboBox8Change(TObject*) {
  if (!Active) return;
  const int32_t colors = selected(ComboBox9, w_.pcxColors);
  const bool compressed = ComboBox8->ItemIndex() >= 0 ? ComboBox8->ItemIndex() != 0 : w_.pcxCompressed;
  const bool encodingChanged = colors != w_.pcxColors || compressed != w_.pcxCompressed;
  w_.pcxColors = colors;
  w_.pcxCompressed = compressed;
  parameterChanged(encodingChanged);
}

void TfIOPreviews::ComboBox10Change(TObject*) {
  if (!Active) return;
  Working n = w_;
  // List indices are stored, not depths; previewReduced looks the colour index up in kPNGDepths.
  n.pngColors = selected(ComboBox10, w_.pngColors);
  n.pngInterlaced = CheckBox6->Checked();
  n.pngFilter = uint8_t(selected(ComboBox11, w_.pngFilter));
  n.pngCompression = selected(ComboBox12, w_.pngCompression);
  const bool encodingChanged = n.pngColors != w_.pngColors || n.pngInterlaced != w_.pngInterlaced ||
                               n.pngFilter != w_.pngFilter || n.pngCompression != w_.pngCompression;
  w_ = n;
  parameterChanged(encodingChanged);
}

void TfIOPreviews::ComboBox14Click(TObject*) {
  if (!Active) return;
  const int32_t colors = selected(ComboBox14, w_.tgaColors);
  const bool compressed = CheckBox1->Checked();
  // Taken from colours and compression alone, so editing the two texts below does not encode the
  // image again.
  const bool encodingChanged = colors != w_.tgaColors || compressed != w_.tgaCompressed;
  w_.tgaColors = colors;
  w_.tgaCompressed = compressed;
  // Name is the image identification field, Description the extension area's comment.
  w_.tgaImageName = Edit13->Text();
  w_.tgaDescription = Edit14->Text();
  parameterChanged(encodingChanged);
}

// ---------------------------------------------------------------------------
// JPEG 2000

void TfIOPreviews::TrackBar1Change(TObject*) {
  if (!Active) return;
  // The trackbar counts thousandths, so position 75 is a rate of 0.075.
  const double rate = TrackBar1->Position() / 1000.0;
  const uint8_t colorSpace = uint8_t(selected(ComboBox15, w_.j2000ColorSpace));
  // Comparing doubles exactly works for rates set here or in Edit15Change: both divide a whole
  // number by 1000, and equal numbers give equal results.
  if (rate == w_.j2000Rate && colorSpace == w_.j2000ColorSpace) return;
  w_.j2000Rate = rate;
  w_.j2000ColorSpace = colorSpace;
  // Rounding takes out the small error that multiplying the rate back by 1000 can leave. The rate
  // is already stored, so the edit's handler finds it unchanged.
  Edit15->SetText(numberText(int64_t(std::nearbyint(rate * 1000))));
  parameterChanged(true);
}

// Text that is no number counts as 1000, a rate of 1.0.
void TfIOPreviews::Edit15Change(TObject* Sender) {
  if (!Active) return;
  const double rate = typed(Edit15, 1000) / 1000.0;
  if (rate == w_.j2000Rate) return;
  TrackBar1->SetPosition(int(std::trunc(rate * 1000)));
  TrackBar1Change(Sender);
}

// ---------------------------------------------------------------------------
// Colour panels

void TfIOPreviews::pickGIFColour(TPanel* Panel) {
  TIOParamsVals* result = VaradIv2->GetIO()->Params;
  // A GIF preview leaves its reduced palette in the result's parameters, so one is made first when
  // there is no palette to offer.
  if (result->ColorMapCount <= 0) UpdatePreview();
  TColor color = Panel->Color();
  // The smaller of the declared count and the real size bounds the span: a count of 256 over 16
  // stored entries offers 16 and does not read past the end.
  const int32_t held = std::min<int32_t>(result->ColorMapCount, int32_t(result->ColorMap.size()));
  // A result without a palette (its preview could not be made) leaves the
  // system's colour dialog to choose from.
  const bool picked =
      held > 0 ? PickPaletteColor(std::span<const TIERGB>(result->ColorMap.data(), size_t(held)),
                                  IEBitsToColorCount(w_.gifBitsPerSample, 1), color)
               : PickSystemColor(color);
  if (picked) Panel->SetColor(color);
}

void TfIOPreviews::Panel3Click(TObject*) {
  pickGIFColour(Panel3);
  // Read back from the panel whether or not a colour was picked; after a cancel the panel still
  // has its earlier colour. Apply is enabled directly, so no preview is made.
  w_.gifTransparentColor = IEColorToIERGB(Panel3->Color());
  Button4->SetEnabled(true);
}

void TfIOPreviews::Panel4Click(TObject*) {
  pickGIFColour(Panel4);
  w_.gifBackground = IEColorToIERGB(Panel4->Color());
  Button4->SetEnabled(true);
}

// Unlike pickGIFColour, this makes no preview when the palette is missing but goes straight to the
// system dialog. The colour count comes from the result's own depth, not from w_.
void TfIOPreviews::pickBackground(TPanel* Panel) {
  TIOParamsVals* result = VaradIv2->GetIO()->Params;
  TColor color = Panel->Color();
  const int32_t held = std::min<int32_t>(result->ColorMapCount, int32_t(result->ColorMap.size()));
  const bool picked =
      held > 0 ? PickPaletteColor(std::span<const TIERGB>(result->ColorMap.data(), size_t(held)),
                                  IEBitsToColorCount(result->BitsPerSample, result->SamplesPerPixel), color)
               : PickSystemColor(color);
  if (picked) Panel->SetColor(color);
}

void TfIOPreviews::Panel1Click(TObject*) {
  pickBackground(Panel1);
  w_.pngBackground = IEColorToIERGB(Panel1->Color());
  Button4->SetEnabled(true);
}

// Same steps as for the PNG background, stored for TGA.
void TfIOPreviews::Panel5Click(TObject*) {
  pickBackground(Panel5);
  w_.tgaBackground = IEColorToIERGB(Panel5->Color());
  Button4->SetEnabled(true);
}
