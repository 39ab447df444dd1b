// IEReadJPEG: the decode core driven from the image parameter record, with
// the metadata of the kept segments (IPTC, EXIF, XMP, ICC) parsed into it.
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"

namespace ie::detail::jpeg {
namespace {

constexpr uint8_t kAPP0 = 0xE0, kAPP1 = 0xE1, kAPP2 = 0xE2, kAPP13 = 0xED;

// The record's JPEGScale codes 1..4 are the denominators 1, 2, 4, 8; 0 picks
// by the wanted size; any other code reads at full size.
int scaleDenominator(int code) {
  switch (code) {
    case 0: return 0;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    default: return 1;
  }
}

void storeHeader(const DecodeResult& r, bool paramsOnly, TIOParamsVals& p) {
  p.SetImageCount(1);
  p.BitsPerSample = 8;
  if (r.colorSpace >= 0) {
    p.JPEGColorSpace = uint8_t(r.colorSpace);
    p.SamplesPerPixel = r.samplesPerPixel;
  }
  if (r.hasDpi) {
    p.SetDpiX(r.dpiX);
    p.SetDpiY(r.dpiY);
  }
  p.FreeColorMap();
  p.JPEGProgressive = r.progressive;
  p.OriginalWidth = r.fileWidth;
  p.OriginalHeight = r.fileHeight;
  p.JPEGScaleUsed = r.scaleUsed;
  if (paramsOnly) {
    p.Width = r.fileWidth;
    p.Height = r.fileHeight;
  } else if (r.outputWidth > 0) {
    p.Width = r.outputWidth;
    p.Height = r.outputHeight;
  }
}

// The JFIF header is the first APP0; the writer puts its own in front of the
// kept segments, so keeping it would give a file two. Later APP0 segments
// (JFIF extensions) are kept.
void storeMarkers(const std::vector<Marker>& markers, TIEMarkerList& list) {
  list.Clear();
  bool firstApp0 = true;
  for (const Marker& m : markers) {
    if (m.type == kAPP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    list.AddMarker(m.type, m.data.data(), uint16_t(m.data.size()));
  }
}

int32_t size32(const Marker& m) { return int32_t(m.data.size()); }

// IPTC, EXIF and XMP from the kept segments; each from the first segment of
// its kind that parses. Bitmap holds decoded rows only when RowsDecoded > 0.
void parseMetadata(const std::vector<Marker>& markers, TIOParamsVals& p, TIEBitmap* bitmap, int32_t rowsDecoded) {
  for (const Marker& m : markers)
    if (m.type == kAPP13 && p.IPTCInfo.LoadFromBuffer(m.data.data(), size32(m))) break;

  // The resolution as the JFIF header gave it; loading EXIF sets the DPI from
  // the EXIF resolution, and the rule below decides which one stands.
  const int32_t jfifX = p.DpiX, jfifY = p.DpiY;
  const Marker* exif = nullptr;
  for (const Marker& m : markers)
    if (m.type == kAPP1 && IELoadEXIFFromAPP1(m.data.data(), size32(m), p)) {
      exif = &m;
      break;
    }
  if (exif) {
    if (jfifX == 1 && jfifY == 1) {
      // 1 x 1 is the JFIF aspect ratio, no resolution: the EXIF one stands.
      // The EXIF reader gives it per inch already (a block in dots per
      // centimetre is converted as it is read), so it is not scaled again.
      const auto x = int32_t(p.EXIFXResolution), y = int32_t(p.EXIFYResolution);
      p.SetDpiX(x);
      p.SetDpiY(y);
    } else {
      p.SetDpiX(jfifX);
      p.SetDpiY(jfifY);
    }
    // The fields as this file gives them, before the caller (or the orientation below) changes any: an
    // EXIF write compares with them to find what changed.
    p.KeepEXIFAsRead(exif->data);
    // Only rows that were decoded can be turned: a header-only read leaves
    // the caller's bitmap and the orientation as they are, so a later write
    // keeps the picture's orientation.
    if (p.JPEGApplyOrientation && bitmap && rowsDecoded > 0 && !bitmap->IsEmpty()) {
      IEApplyEXIFOrientation(bitmap, p.EXIFOrientation);
      p.SetEXIFOrientation(1);
      p.Width = bitmap->GetWidth();
      p.Height = bitmap->GetHeight();
    }
  }

  for (const Marker& m : markers)
    if (m.type == kAPP1 && IEFindXMPPacket(m.data.data(), size32(m))) {
      IELoadXMPFromAPP1(m.data.data(), size32(m), p);
      break;
    }
}

// The EXIF thumbnail instead of the image, when the file has one: a header
// read that parses the EXIF block. True when Bitmap now holds the thumbnail.
bool readThumbnail(TStream& stream, TStream* tables, TIEBitmap* bitmap, TIOParamsVals& p, TIEProgressContext& progress,
                   bool keepYCbCr, bool invertCMYK, bool applyICC) {
  if (p.EXIFThumbnail) p.EXIFThumbnail->FreeImage(true);
  p.SetGetThumbnail(false);
  const int32_t width = p.Width, height = p.Height;
  // Back to where the image started, which need not be the stream's start
  // when the JPEG is embedded in another file.
  const int64_t start = stream.Position();
  IEReadJPEG(stream, tables, bitmap, p, progress, true, keepYCbCr, true, invertCMYK, applyICC, false, -1,
             p.NativePixelFormat);
  stream.SetPosition(start);
  p.SetGetThumbnail(true);
  if (bitmap && p.EXIFThumbnail && !p.EXIFThumbnail->IsEmpty()) {
    bitmap->Assign(p.EXIFThumbnail.get());
    return true;
  }
  p.Width = width;
  p.Height = height;
  return false;
}

}  // namespace
}  // namespace ie::detail::jpeg

using namespace ie::detail::jpeg;

void IEJPEGReadICC(TStream& Stream, TIOParamsVals& Params) {
  const std::vector<uint8_t> profile = readIccProfile(Stream);
  if (!profile.empty()) Params.GetInputICCProfile()->LoadFromBuffer(profile.data(), int32_t(profile.size()));
}

int32_t IEReadJPEG(TStream& Stream, TStream* TablesStream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                   TIEProgressContext& Progress, bool ParamsOnly, bool KeepYCbCr, bool ParseMetadata,
                   bool InvertCMYK, bool ApplyICC, bool ReadICC, int32_t MaxRows, bool NativePixelFormat) {
  const ie::detail::FailureScope operation;
  if (Params.JPEGGetEXIFThumbnail &&
      readThumbnail(Stream, TablesStream, Bitmap, Params, Progress, KeepYCbCr, InvertCMYK, ApplyICC))
    return 0;

  Params.JPEGWarningCount = 0;
  Params.JPEGWarningCode = 0;
  const int64_t soi = IEJPEGFindSOI(Stream, true);
  if (soi < 0) {
    recordFailure("JPEG: no start of image within 150 bytes");
    ie::detail::setAborted(Progress);
    return 0;
  }
  Stream.SetPosition(soi);
  if (ReadICC) IEJPEGReadICC(Stream, Params);
  // Colour rows go through the I/O unit's conversion hook: CMYK rows always
  // (they become B,G,R), B,G,R rows only when an embedded profile may apply.
  const bool useICC = Params.InputICCProfile && IEApplyICC;

  DecodeOptions o;
  o.convert = [&Params](const uint8_t* Source, RowLayout Layout, uint8_t* BGR, int Count) {
    IEConvertColorHook(const_cast<uint8_t*>(Source), uint8_t(Layout), BGR, kRowBGR, Count, &Params);
  };
  o.convertBGR = useICC;
  o.invertPlainCMYK = true;
  o.tables = TablesStream;
  o.paramsOnly = ParamsOnly;
  o.keepYCbCr = KeepYCbCr;
  o.invertCMYK = InvertCMYK;
  o.nativePixelFormat = NativePixelFormat;
  o.maxRows = MaxRows;
  o.dctMethod = Params.JPEGDCTMethod;
  o.scale = scaleDenominator(Params.JPEGScale);
  o.wantedWidth = Params.Width;
  o.wantedHeight = Params.Height;
  DecodeResult r;
  const bool ok = decode(Stream, Bitmap, o, Progress, r);
  if (r.headerRead) storeHeader(r, ParamsOnly, Params);
  storeMarkers(r.markers, Params.JPEGMarkers);
  // The pixels are in the output profile's colours now: the embedded profile
  // no longer describes them, and its segments would be wrong in a copy.
  if (ApplyICC && useICC && Params.InputICCProfile->HasTransform()) {
    Params.InputICCProfile->FreeTransform();
    for (int32_t i = Params.JPEGMarkers.Count() - 1; i >= 0; --i)
      if (Params.JPEGMarkers.MarkerType(i) == kAPP2) Params.JPEGMarkers.DeleteMarker(i);
  }
  if (r.warningCount > 0) {
    Params.JPEGWarningCount = r.warningCount;
    Params.JPEGWarningCode = r.warningCode;
  }
  if (!ok) recordFailure(r.failure);
  if (ParseMetadata) parseMetadata(r.markers, Params, Bitmap, r.rowsDecoded);
  return r.rowsDecoded;
}
