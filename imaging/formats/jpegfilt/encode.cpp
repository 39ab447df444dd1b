// libjpeg's write path from a TIEBitmap: parameters, kept markers, rows.
#include <cstring>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/core/ieinit.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/jpegfilt/libjpeg_bridge.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::jpeg {
namespace {

// Compresses a bitmap into a JPEG stream through libjpeg, one row at a time. The record's settings
// become EncodeOptions, and encode turns those into library parameters, writes the kept markers,
// then feeds rows as BGR or, for the two four-channel colour spaces, as CMYK. Library calls that
// can fail run inside guarded, and a false result becomes an exception carrying the error
// manager's message. The session object owns the compressor, so early returns and exceptions
// release it alike. Cancellation travels separately, through the shared abort flag, and ends the
// work without an exception.
struct CompressSession {
  jpeg_compress_struct cinfo{};
  TIEJPEGErrorManager err;
  bool created = false;
  ~CompressSession() {
    if (created) jpeg_destroy_compress(&cinfo);
    IEJPEGFreeDest(&cinfo);
  }
};

// Code 0 and any code outside 1 to 4 give RGB.
J_COLOR_SPACE libraryColorSpace(int code) {
  switch (code) {
    case 1: return JCS_GRAYSCALE;
    case 2: return JCS_YCbCr;
    case 3: return JCS_CMYK;
    case 4: return JCS_YCCK;
    default: return JCS_RGB;
  }
}

// One bitmap row as B,G,R bytes, whatever the bitmap's format.
void rowAsBGR(TIEBitmap& bitmap, int y, uint8_t* bgr) {
  const int width = bitmap.GetWidth();
  for (int x = 0; x < width; ++x) {
    const TIERGB c = bitmap.GetPixelAsRGB(x, y);
    bgr[3 * x] = c.b;
    bgr[3 * x + 1] = c.g;
    bgr[3 * x + 2] = c.r;
  }
}

void bgrToCMYK(const uint8_t* bgr, uint8_t* cmyk, int count) {
  for (int x = 0; x < count; ++x) {
    const uint8_t* p = bgr + 3 * x;
    // The packed value is 0xRRGGBB: bytes B=0x10, G=0x20, R=0x30 become 0x302010.
    const TIECMYK c = IERGB2CMYK(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    cmyk[4 * x] = c.c;
    cmyk[4 * x + 1] = c.m;
    cmyk[4 * x + 2] = c.y;
    cmyk[4 * x + 3] = c.k;
  }
}

[[noreturn]] void raise(const TIEJPEGErrorManager& err) {
  throw EIEJpegException(err.message[0] ? err.message : "Corrupted");
}

}  // namespace

void encode(TStream& Stream, TIEBitmap& Bitmap, const EncodeOptions& Options, TIEProgressContext& Progress) {
  bool localAbort = false;
  // A caller without a flag gets a local one, so the code below can dereference abort
  // unconditionally.
  bool* abort = Progress.AbortFlag ? Progress.AbortFlag : &localAbort;
  const int width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
  // An empty bitmap is reported through the flag, not an exception; leaving here also keeps the
  // later division by height away from zero.
  if (width <= 0 || height <= 0 || Bitmap.IsEmpty()) {
    *abort = true;
    return;
  }

  CompressSession s;
  IEJPEGInitErrorManager(s.err, abort);
  // Must precede jpeg_create_compress, which already reports its errors through this pointer.
  s.cinfo.err = &s.err.pub;
  if (!guarded(s.err, [&] { jpeg_create_compress(&s.cinfo); })) raise(s.err);
  s.created = true;
  jpeg_compress_struct& c = s.cinfo;
  IEJPEGSetDestStream(&c, Stream, abort);
  if (*abort) return;

  const J_COLOR_SPACE colorSpace = libraryColorSpace(Options.colorSpace);
  const bool cmykInput = colorSpace == JCS_CMYK || colorSpace == JCS_YCCK;
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = cmykInput ? 4 : 3;
  // jpeg_set_defaults reads the input colour space, so it is set first. The file's own colour
  // space follows the defaults, which would otherwise choose one themselves.
  c.in_color_space = cmykInput ? JCS_CMYK : JCS_EXT_BGR;
  if (!guarded(s.err, [&] {
        jpeg_set_defaults(&c);
        jpeg_set_colorspace(&c, colorSpace);
      }))
    raise(s.err);

  c.density_unit = 1;  // dots per inch
  c.X_density = uint16_t(Options.dpiX != 0 ? Options.dpiX : IEDefaultDpiX);
  c.Y_density = uint16_t(Options.dpiY != 0 ? Options.dpiY : IEDefaultDpiY);
  switch (Options.dctMethod) {
    case 0: c.dct_method = JDCT_ISLOW; break;
    case 1: c.dct_method = JDCT_IFAST; break;
    case 2: c.dct_method = JDCT_FLOAT; break;
    default: break;
  }
  c.optimize_coding = Options.optimalHuffman ? TRUE : FALSE;
  c.smoothing_factor = Options.smoothing;
  // TRUE keeps the quantization values within baseline's limit of 255.
  if (!guarded(s.err, [&] { jpeg_set_quality(&c, Options.quality, TRUE); })) raise(s.err);
  if (colorSpace == JCS_YCbCr) {
    // Luma factors against chroma fixed at 1x1: index 0 halves chroma horizontally, 1 halves it
    // both ways, 2 keeps it full size. Another index leaves the 2x2 luma that jpeg_set_colorspace
    // chose.
    static constexpr int kSampling[3][2] = {{2, 1}, {2, 2}, {1, 1}};
    if (Options.chromaSubsampling >= 0 && Options.chromaSubsampling <= 2) {
      c.comp_info[0].h_samp_factor = kSampling[Options.chromaSubsampling][0];
      c.comp_info[0].v_samp_factor = kSampling[Options.chromaSubsampling][1];
    }
    for (int ci = 1; ci < 3; ++ci) c.comp_info[ci].h_samp_factor = c.comp_info[ci].v_samp_factor = 1;
  }
  // Readers that only know JFIF still find a JFIF header in front of the Adobe marker.
  if (colorSpace == JCS_CMYK) c.write_JFIF_header = TRUE;
  // The scan script depends on the component count and colour space, so this comes after both are
  // settled.
  if (Options.progressive && !guarded(s.err, [&] { jpeg_simple_progression(&c); })) raise(s.err);

  if (!guarded(s.err, [&] { jpeg_start_compress(&c, TRUE); })) raise(s.err);
  // libjpeg accepts extra markers only between jpeg_start_compress and the first row.
  for (const Marker& m : Options.markers) {
    if (m.type == JPEG_APP0 + 14) continue;  // the library writes its own Adobe marker when it needs one
    if (!guarded(s.err, [&] { jpeg_write_marker(&c, m.type, m.data.data(), unsigned(m.data.size())); }))
      raise(s.err);
  }

  // A 24-bit row already has the library's input layout and is passed without a copy, so bgr stays
  // empty.
  const bool direct = !cmykInput && Bitmap.GetPixelFormat() == ie24RGB;
  std::vector<uint8_t> bgr(direct ? 0 : size_t(3) * size_t(width));
  std::vector<uint8_t> cmyk(cmykInput ? size_t(4) * size_t(width) : 0);
  const TIEAccessMode oldAccess = Bitmap.AccessMode;
  Bitmap.AccessMode = iemRead;
  // Percent per row: with 200 rows it is 0.5, so 51 rows written report 25.
  Progress.PerUnit = 100.0 / height;
  Progress.Counter = 0;
  int lastPercent = -1;
  bool ok = true;
  while (int(c.next_scanline) < height) {
    const int y = int(c.next_scanline);
    JSAMPROW row = nullptr;
    if (direct) {
      row = static_cast<JSAMPROW>(Bitmap.GetScanline(y));
    } else {
      if (Bitmap.GetPixelFormat() == ie24RGB)
        std::memcpy(bgr.data(), Bitmap.GetScanline(y), bgr.size());
      else
        rowAsBGR(Bitmap, y, bgr.data());
      row = bgr.data();
      if (cmykInput) {
        if (Options.toCMYK)
          Options.toCMYK(bgr.data(), cmyk.data(), width);
        else
          bgrToCMYK(bgr.data(), cmyk.data(), width);
        row = cmyk.data();
      }
    }
    JDIMENSION written = 0;
    if (!guarded(s.err, [&] { written = jpeg_write_scanlines(&c, &row, 1); })) {
      // Leaves the loop instead of raising here, so that the bitmap's access mode is restored
      // first.
      ok = false;
      break;
    }
    if (written == 0) break;
    Progress.Counter += int32_t(written);
    ie::detail::reportChangedPercent(Progress, int(Progress.Counter * Progress.PerUnit), lastPercent);
    if (*abort) break;
  }
  Bitmap.AccessMode = oldAccess;
  if (!ok) raise(s.err);
  // Finishing flushes the remaining data and writes the end-of-image marker; an aborted run skips
  // it and leaves the output incomplete.
  if (!*abort && !guarded(s.err, [&] { jpeg_finish_compress(&c); })) raise(s.err);
}

// Kept markers and the CMYK converter are not set here; a caller wanting them adds them to the
// result.
EncodeOptions encodeOptionsOf(const TIOParamsVals& Params) {
  EncodeOptions o;
  o.colorSpace = Params.JPEGColorSpace;
  o.quality = Params.JPEGQuality;
  o.dctMethod = Params.JPEGDCTMethod;
  o.chromaSubsampling = Params.JPEGChromaSubsampling;
  o.optimalHuffman = Params.JPEGOptimalHuffman;
  o.smoothing = Params.JPEGSmoothing;
  o.progressive = Params.JPEGProgressive;
  o.dpiX = Params.DpiX;
  o.dpiY = Params.DpiY;
  return o;
}

}  // namespace ie::detail::jpeg
