// The preview: the source encoded with the working values (JPEG and JPEG 2000
// decoded again into the result view, the other formats only measured and the
// source reduced to their colour depth), the sizes, the progress bar, and the
// result view following the source view's zoom and position.
#include <vector>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/streams.h"
#include "imaging/io/iopreviews/internal.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"

using namespace ie::detail::previews;

namespace {
// Everything a preview sets up for its run is undone on every way out.
class PreviewRun {
 public:
  // The initialiser saves the current cursor before the body replaces it with the hourglass, so
  // the destructor can put the right one back.
  PreviewRun(TProgressBar* Bar) : bar_(Bar), cursor_(Screen->Cursor()) { Screen->SetCursor(crHourGlass); }
  ~PreviewRun() {
    bar_->SetPosition(0);
    Screen->SetCursor(cursor_);
  }
  // A copy would reset the bar and the cursor a second time, at the end of its own life.
  PreviewRun(const PreviewRun&) = delete;
  PreviewRun& operator=(const PreviewRun&) = delete;

 private:
  TProgressBar* bar_;
  TCursor cursor_;
};
}  // namespace

void TfIOPreviews::UpdatePreview() {
  // With previews disabled nothing is encoded, and the sizes and the result view keep what they
  // had.
  if (!PreviewsEnabled) return;
  const int page = ActivePageKind();
  {
    // The inner block ends the run before followSourceView, so bar and cursor are already restored
    // when the result view is moved.
    PreviewRun run(ProgressBar1);
    VaradIv1->GetIO()->SetBWConversion(BWConversion);
    // The JPEG and JPEG 2000 previews leave this at 50, and the next run has to count from 0
    // again.
    PhaseOffset = 0;
    switch (page) {
      case ioppgJPEG:
      case ioppgJPEGSimple: previewJPEG(); break;
      case ioppgJ2000: previewJ2000(); break;
      case ioppgTIFF:
      case ioppgTIFFSimple: previewTIFF(); break;
      case ioppgGIF:
      case ioppgGIFSimple: previewGIF(); break;
      // The number passed picks the case in previewReduced: 5 for BMP, 4 for PCX, 8 for PNG and 11
      // for TGA.
      case ioppgBMP: previewReduced(5); break;
      case ioppgPCX: previewReduced(4); break;
      case ioppgPNG: previewReduced(8); break;
      case ioppgTGA: previewReduced(11); break;
      default: break;
    }
  }
  followSourceView();
}

// The full and the simple page of a format have separate labels, so both are given the same size.
void TfIOPreviews::setCompressedSize(std::initializer_list<TIOPreviewsPage> Pages, int64_t Size) {
  for (TIOPreviewsPage page : Pages) Sizes[page].Compressed->SetText(numberText(Size) + " bytes");
}

void TfIOPreviews::previewJPEG() {
  // Encoding and decoding each take half of the progress bar.
  PhaseCount = 2;
  TVaradIvIO* source = VaradIv1->GetIO();
  TIOParamsVals& p = *source->Params;
  // The encoder takes its settings from the source's own parameters, so a preview overwrites them
  // there with the working values.
  p.JPEGQuality = w_.jpegQuality;
  p.JPEGColorSpace = w_.jpegColorSpace;
  p.JPEGDCTMethod = w_.jpegDCTMethod;
  p.JPEGOptimalHuffman = w_.jpegOptimalHuffman;
  p.JPEGSmoothing = w_.jpegSmoothing;
  p.JPEGProgressive = w_.jpegProgressive;
  TMemoryStream encoded;
  source->SaveToStreamJPEG(encoded);
  setCompressedSize({ioppgJPEG, ioppgJPEGSimple}, encoded.GetSize());
  // Writing leaves the stream at its end; without the rewind the decoder would find nothing to
  // read.
  encoded.SetPosition(0);
  PhaseOffset = 50;
  // The result view shows the decoded stream, so the user sees the real JPEG losses and not a copy
  // of the source.
  VaradIv2->GetIO()->LoadFromStreamJPEG(encoded);
}

void TfIOPreviews::previewJ2000() {
  PhaseCount = 2;
  TVaradIvIO* source = VaradIv1->GetIO();
  TIOParamsVals& p = *source->Params;
  p.J2000Rate = w_.j2000Rate;
  p.J2000ColorSpace = w_.j2000ColorSpace;
  // Set to three 8-bit samples whatever the chosen colour space, GrayScale included.
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  TMemoryStream encoded;
  source->SaveToStreamJ2K(encoded);
  setCompressedSize({ioppgJ2000}, encoded.GetSize());
  encoded.SetPosition(0);
  PhaseOffset = 50;
  VaradIv2->GetIO()->LoadFromStreamJ2K(encoded);
}

void TfIOPreviews::previewTIFF() {
  PhaseCount = 1;
  TVaradIvIO* source = VaradIv1->GetIO();
  TIOParamsVals& p = *source->Params;
  p.TIFFLZWDecoder = w_.tiffLZWDecoder;
  p.TIFFLZWEncoder = w_.tiffLZWEncoder;
  p.TIFFCompression = uint8_t(w_.tiffCompression);
  p.TIFFPhotometric = uint8_t(w_.tiffPhotometric);
  p.SamplesPerPixel = w_.samplesPerPixel;
  p.BitsPerSample = w_.bitsPerSample;
  // Just the size is wanted here, as the picture shown comes from the source and not from the
  // encoded data.
  TNulStream measured;
  source->SaveToStreamTIFF(measured);
  setCompressedSize({ioppgTIFF, ioppgTIFFSimple}, measured.GetSize());
  copySourceToResult();
  // Grey with one 8-bit sample is converted directly and needs no palette. Other photometrics
  // below CMYK go through the palette reduction, which itself leaves high colour depths alone.
  // CMYK, YCBCR and CIELAB show the source's colours unreduced.
  if (greyPhotometric(w_.tiffPhotometric) && w_.bitsPerSample == 8 && w_.samplesPerPixel == 1) {
    VaradIv2->GetProc()->ConvertToGray();
    VaradIv2->GetIO()->Params->FreeColorMap();
  } else if (w_.tiffPhotometric < kCMYK) {
    reduceResultColours();
  }
}

void TfIOPreviews::previewGIF() {
  PhaseCount = 1;
  TVaradIvIO* source = VaradIv1->GetIO();
  TIOParamsVals& p = *source->Params;
  // GIF pixels are palette indices, hence one sample; 4 bits reduce the result to 16 colours.
  p.BitsPerSample = w_.gifBitsPerSample;
  p.SamplesPerPixel = 1;
  p.GIFInterlaced = w_.gifInterlaced;
  TNulStream measured;
  source->SaveToStreamGIF(measured);
  setCompressedSize({ioppgGIF, ioppgGIFSimple}, measured.GetSize());
  copySourceToResult();
  reduceResultColours();
}

void TfIOPreviews::previewReduced(TIOFileType FileType) {
  PhaseCount = 1;
  TVaradIvIO* source = VaradIv1->GetIO();
  TIOParamsVals& p = *source->Params;
  TNulStream measured;
  switch (FileType) {
    case 5: {
      // An index outside the table falls back to 24-bit colour. The last two BMP entries share the
      // depth {8, 3}, so they give the same preview.
      const Depth d = depthOf(kBMPDepths, w_.bmpColors, {8, 3});
      p.BMPCompression = w_.bmpCompressed ? 1 : 0;
      p.BitsPerSample = d.bits;
      p.SamplesPerPixel = d.samples;
      source->SaveToStreamBMP(measured);
      setCompressedSize({ioppgBMP}, measured.GetSize());
      break;
    }
    case 4: {
      const Depth d = depthOf(kPCXDepths, w_.pcxColors, {8, 3});
      p.PCXCompression = w_.pcxCompressed ? 1 : 0;
      p.BitsPerSample = d.bits;
      p.SamplesPerPixel = d.samples;
      source->SaveToStreamPCX(measured);
      setCompressedSize({ioppgPCX}, measured.GetSize());
      break;
    }
    case 8: {
      const Depth d = depthOf(kPNGDepths, w_.pngColors, {8, 3});
      p.BitsPerSample = d.bits;
      p.SamplesPerPixel = d.samples;
      p.PNGInterlaced = w_.pngInterlaced;
      p.PNGFilter = w_.pngFilter;
      p.PNGCompression = w_.pngCompression;
      source->SaveToStreamPNG(measured);
      setCompressedSize({ioppgPNG}, measured.GetSize());
      break;
    }
    case 11: {
      // TGA offers the same three depths as PNG and so uses its table.
      const Depth d = depthOf(kPNGDepths, w_.tgaColors, {8, 3});
      p.BitsPerSample = d.bits;
      p.SamplesPerPixel = d.samples;
      p.TGACompressed = w_.tgaCompressed;
      source->SaveToStreamTGA(measured);
      setCompressedSize({ioppgTGA}, measured.GetSize());
      break;
    }
    // An unknown type leaves before the copy, so the result view is not touched.
    default: return;
  }
  copySourceToResult();
  if (FileType == 5 || FileType == 4) {
    // BMP and PCX reduce the result in place, without keeping a palette.
    TIOParamsVals& result = *VaradIv2->GetIO()->Params;
    result.Assign(source->Params);
    const int32_t count = IEBitsToColorCount(result.BitsPerSample, result.SamplesPerPixel);
    // Reduction applies to palette-sized counts: a 4-bit depth goes to 16 colours, while 24-bit
    // colour is left as copied.
    if (count > 0 && count <= 256) VaradIv2->GetProc()->ConvertTo(count, BWConversion != 0);
    return;
  }
  reduceResultColours();
}

// Gives the result view the source's picture and then its parameters. When the picture can't be
// copied, the form's text says so and the parameters are still copied, so the user can go on
// entering values.
void TfIOPreviews::copySourceToResult() {
  try {
    VaradIv2->Assign(VaradIv1);
  } catch (const std::exception&) {
    SetText("Result can not be shown but parameters may be entered");
  }
  VaradIv2->GetIO()->Params->Assign(VaradIv1->GetIO()->Params);
}

void TfIOPreviews::reduceResultColours() {
  TIOParamsVals& result = *VaradIv2->GetIO()->Params;
  // Brings over the depth just written to the source's parameters, from which the colour count is
  // worked out.
  result.Assign(VaradIv1->GetIO()->Params);
  const int32_t count = IEBitsToColorCount(result.BitsPerSample, result.SamplesPerPixel);
  // Above 256 colours (or a depth whose count does not fit 32 bits) there is no palette.
  if (count <= 0 || count > 256) {
    result.FreeColorMap();
    return;
  }
  std::vector<TIERGB> palette(static_cast<size_t>(count));
  VaradIv2->GetProc()->ConvertToPalette(count, palette, BWConversion != 0);
  // Keeps the palette's length equal to ColorMapCount, which is set to the same count below. The
  // old map is freed before the new one is moved in.
  palette.resize(size_t(count));
  result.FreeColorMap();
  result.ColorMap = std::move(palette);
  result.ColorMapCount = count;
}

void TfIOPreviews::followSourceView() {
  // Painting is held back so that zoom and position show up in one step rather than as two visible
  // jumps.
  VaradIv2->LockPaint();
  VaradIv2->SetZoom(VaradIv1->ZoomX());
  VaradIv2->SetViewXY(VaradIv1->ViewX(), VaradIv1->ViewY());
  VaradIv2->UnlockPaint();
}

// Scrolling or zooming the source moves the result along, so both views show the same part of the
// picture.
void TfIOPreviews::VaradIv1ViewChange(TObject*, int) { followSourceView(); }

void TfIOPreviews::VaradIv1Progress(TObject*, int Percent) {
  // Each phase reports its own 0 to 100. At 60 percent of the decoding phase of a JPEG preview
  // this gives 60 / 2 + 50 = 80; with a single phase it stays 60. The test on PhaseCount avoids
  // dividing by zero.
  ProgressBar1->SetPosition(Percent / (PhaseCount > 0 ? PhaseCount : 1) + PhaseOffset);
}
