// libjpeg's read path into a TIEBitmap: header, scale, colour space, rows.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "imaging/core/ieinit.h"
#include "imaging/formats/ieformats.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/jpegfilt/libjpeg_bridge.h"

namespace ie::detail::jpeg {
namespace {

struct DecompressSession {
  jpeg_decompress_struct cinfo{};
  TIEJPEGErrorManager err;
  bool created = false;
  ~DecompressSession() {
    if (created) jpeg_destroy_decompress(&cinfo);
    IEJPEGFreeSource(&cinfo);
  }
};

[[gnu::format(printf, 3, 4)]] void fail(DecodeResult& r, bool* abort, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  keepFirstFailure(r, fmt, ap);
  va_end(ap);
  *abort = true;
}

// The image record's colour space codes.
int recordColorSpace(J_COLOR_SPACE cs) {
  switch (cs) {
    case JCS_RGB: return 0;
    case JCS_GRAYSCALE: return 1;
    case JCS_YCbCr: return 2;
    case JCS_CMYK: return 3;
    case JCS_YCCK: return 4;
    default: return -1;
  }
}

void collectMarkers(j_decompress_ptr cinfo, std::vector<Marker>& out) {
  out.clear();
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    Marker marker;
    marker.type = m->marker;
    marker.data.assign(m->data, m->data + m->data_length);
    out.push_back(std::move(marker));
  }
}

// C, M, Y, K rows (optionally complemented first) to B, G, R by the plain formula.
void cmykToBGR(uint8_t* cmyk, bool invert, uint8_t* bgr, int count) {
  if (invert)
    for (int i = 0; i < 4 * count; ++i) cmyk[i] = uint8_t(255 - cmyk[i]);
  for (int x = 0; x < count; ++x) {
    const uint8_t* p = cmyk + 4 * x;
    TIERGB rgb;
    IECMYK2RGB(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24, rgb);
    bgr[3 * x] = rgb.b;
    bgr[3 * x + 1] = rgb.g;
    bgr[3 * x + 2] = rgb.r;
  }
}

// How decoded rows reach the bitmap.
enum class RowPath { direct, viaConverter, cmykToBGR };

}  // namespace

// The bytes the library has yet to take: those in its buffer and the rest of
// the stream.
int64_t bytesLeft(TStream& stream, j_decompress_ptr cinfo) {
  const int64_t buffered = cinfo->src ? int64_t(cinfo->src->bytes_in_buffer) : 0;
  return buffered + std::max<int64_t>(stream.Size() - stream.Position(), 0);
}

// Huffman-coded data spends at least one bit on every 8 x 8 block it
// describes (the code of its DC difference; a sequential scan adds an
// end-of-block code), so N bytes describe at most 8 N blocks; the library
// makes up the rest of the picture from nothing. A frame with more blocks
// than the bytes left could describe is refused before its bitmap and, for a
// progressive file, its coefficient arrays are allocated. Small pictures pass
// anyway, so that a file cut short shows what it has. Arithmetic coding can
// describe a flat picture of any size in a few bytes: for it only the decode
// cap holds.
bool dataCouldHold(j_decompress_ptr cinfo, int64_t left) {
  constexpr int64_t kAlwaysAllowedPixels = int64_t(1) << 22, kMostBlocksPerByte = 8;
  if (cinfo->arith_code || int64_t(cinfo->image_width) * cinfo->image_height <= kAlwaysAllowedPixels) return true;
  int64_t blocks = 0;
  for (int i = 0; i < cinfo->num_components; ++i)
    blocks += int64_t(cinfo->comp_info[i].width_in_blocks) * cinfo->comp_info[i].height_in_blocks;
  return blocks <= left * kMostBlocksPerByte;
}

int chooseScale(int32_t FileWidth, int32_t FileHeight, int32_t WantedWidth, int32_t WantedHeight) {
  if (WantedWidth <= 0 || WantedHeight <= 0) return 1;
  for (int d : {8, 4, 2})
    if (FileWidth / d >= WantedWidth && FileHeight / d >= WantedHeight) return d;
  return 1;
}

bool decode(TStream& Stream, TIEBitmap* Bitmap, const DecodeOptions& Options, TIEProgressContext& Progress,
            DecodeResult& Result) {
  Result = DecodeResult{};
  bool localAbort = false;
  bool* abort = Progress.AbortFlag ? Progress.AbortFlag : &localAbort;

  DecompressSession s;
  IEJPEGInitErrorManager(s.err, abort);
  s.cinfo.err = &s.err.pub;
  if (!guarded(s.err, [&] { jpeg_create_decompress(&s.cinfo); })) {
    fail(Result, abort, "%s", libraryReason(s.err, "JPEG: cannot create the decompressor").c_str());
    return false;
  }
  s.created = true;
  s.cinfo.mem->max_memory_to_use = kMaxLibraryMemory;

  // Everything below ends here: the kept markers and the warnings are
  // reported whatever happened after the decompressor existed.
  auto finish = [&](bool ok) {
    collectMarkers(&s.cinfo, Result.markers);
    if (ok && !*abort && !Options.paramsOnly) {
      // Fewer rows than the image has (maxRows) make the library complain
      // that too few were read; that is no failure of ours.
      s.err.AbortFlag = nullptr;
      (void)guarded(s.err, [&] { jpeg_finish_decompress(&s.cinfo); });
      s.err.AbortFlag = abort;
    }
    Result.warningCount = int32_t(s.err.pub.num_warnings);
    Result.dataEndWarnings = s.err.dataEndWarnings;
    Result.warningCode = s.err.lastWarningCode;
    if (*abort && !Result.failed) {
      Result.failed = true;
      Result.failure = libraryReason(s.err, "JPEG: read aborted");
    }
    return !Result.failed;
  };
  auto libraryFailure = [&] {
    fail(Result, abort, "%s", libraryReason(s.err, "JPEG: the stream holds no image").c_str());
    return finish(false);
  };

  if (*abort) {
    fail(Result, abort, "JPEG: read aborted before it started");
    return finish(false);
  }

  if (Options.tables && Options.tables != &Stream) {
    IEJPEGSetSourceStream(&s.cinfo, *Options.tables, abort);
    if (!guarded(s.err, [&] { jpeg_read_header(&s.cinfo, FALSE); }) || *abort) return libraryFailure();
  }
  IEJPEGSetSourceStream(&s.cinfo, Stream, abort);
  if (!guarded(s.err, [&] { saveAllMarkers(&s.cinfo, Options.saveComments, Options.saveAppSegments); }))
    return libraryFailure();
  if (!guarded(s.err, [&] { jpeg_read_header(&s.cinfo, TRUE); }) || *abort) return libraryFailure();
  Result.headerRead = true;

  jpeg_decompress_struct& c = s.cinfo;
  Result.fileWidth = int32_t(c.image_width);
  Result.fileHeight = int32_t(c.image_height);
  Result.components = c.num_components;
  Result.colorSpace = recordColorSpace(c.jpeg_color_space);
  Result.progressive = c.progressive_mode != 0;
  Result.sawJfif = c.saw_JFIF_marker != 0;
  Result.sawAdobe = c.saw_Adobe_marker != 0;
  switch (Result.colorSpace) {
    case 1: Result.samplesPerPixel = 1; break;
    case 0: case 2: Result.samplesPerPixel = 3; break;
    case 3: case 4: Result.samplesPerPixel = 4; break;
    default: break;
  }
  const bool fileIsGrey = c.jpeg_color_space == JCS_GRAYSCALE;
  if (Options.keepYCbCr)
    c.out_color_space = JCS_YCbCr;
  else if (fileIsGrey)
    c.out_color_space = Options.nativePixelFormat ? JCS_GRAYSCALE : JCS_EXT_BGR;
  else if (c.jpeg_color_space == JCS_RGB || c.jpeg_color_space == JCS_YCbCr)
    c.out_color_space = JCS_EXT_BGR;
  else if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK)
    c.out_color_space = JCS_CMYK;
  switch (Options.dctMethod) {
    case 0: c.dct_method = JDCT_ISLOW; break;
    case 1: c.dct_method = JDCT_IFAST; break;
    case 2: c.dct_method = JDCT_FLOAT; break;
    default: break;
  }

  // JFIF resolution (T.81 has none; JFIF 1.02 section "APP0 marker").
  const int unit = Result.sawJfif ? c.density_unit : 0;
  const int densX = Result.sawJfif ? c.X_density : 1, densY = Result.sawJfif ? c.Y_density : 1;
  if (unit == 0 || unit == 1) {
    Result.hasDpi = true;
    Result.dpiX = densX;
    Result.dpiY = densY;
  } else if (unit == 2) {
    Result.hasDpi = true;
    Result.dpiX = int32_t(densX * 2.54);
    Result.dpiY = int32_t(densY * 2.54);
  }

  int denominator = 1;
  if (Options.scale == 2 || Options.scale == 4 || Options.scale == 8)
    denominator = Options.scale;
  else if (Options.scale == 0)
    denominator = chooseScale(Result.fileWidth, Result.fileHeight, Options.wantedWidth, Options.wantedHeight);
  Result.scaleUsed = denominator;
  c.scale_num = 1;
  c.scale_denom = unsigned(denominator);

  if (Options.paramsOnly) return finish(true);
  if (!Bitmap) {
    fail(Result, abort, "JPEG: no bitmap to decode into");
    return finish(false);
  }

  if (!guarded(s.err, [&] { jpeg_calc_output_dimensions(&c); })) return libraryFailure();
  const int width = int(c.output_width), height = int(c.output_height);

  // The bitmap's format and how rows reach it.
  TIEPixelFormat format = ie24RGB;
  RowPath path = RowPath::direct;
  switch (c.out_color_space) {
    case JCS_GRAYSCALE: format = ie8g; break;
    case JCS_EXT_BGR:
      path = Options.convert && Options.convertBGR && !fileIsGrey ? RowPath::viaConverter : RowPath::direct;
      break;
    case JCS_YCbCr: break;
    case JCS_CMYK:
      if (Options.nativePixelFormat)
        format = ieCMYK;
      else
        path = RowPath::cmykToBGR;
      break;
    default:
      fail(Result, abort, "JPEG: %d-component image in colour space %d cannot be shown", c.num_components,
           int(c.jpeg_color_space));
      return finish(false);
  }
  const int64_t bytes = int64_t(width) * height * ie::kBytesPerPixel[format];
  if (bytes > ie::maxDecodeBytes()) {
    fail(Result, abort, "JPEG: %dx%d image needs %lld bytes, more than the decoder allows", width, height,
         (long long)bytes);
    return finish(false);
  }

  const int64_t left = bytesLeft(Stream, &c);
  if (!dataCouldHold(&c, left)) {
    fail(Result, abort, "JPEG: %ux%u pixels cannot come from the %lld bytes left in the file", c.image_width,
         c.image_height, (long long)left);
    return finish(false);
  }

  if (!guarded(s.err, [&] { jpeg_start_decompress(&c); }) || *abort) return libraryFailure();
  Result.outputWidth = width;
  Result.outputHeight = height;
  if (!Bitmap->Allocate(width, height, format)) {
    fail(Result, abort, "JPEG: cannot allocate a %dx%d bitmap", width, height);
    return finish(false);
  }

  // Photoshop's Adobe marker comes with inverted inks, which is how the
  // library keeps them; other writers store the ink amounts.
  const bool plainInks = Options.invertPlainCMYK && !Result.sawAdobe && c.out_color_space == JCS_CMYK;
  const bool invertCMYK = Options.invertCMYK || plainInks;
  // The bitmap holds the whole image; more rows than that cannot be wanted.
  const int32_t maxRows = Options.maxRows < 0 || Options.maxRows > height ? height : Options.maxRows;
  std::vector<uint8_t> buffer(path == RowPath::direct ? 0 : size_t(4) * size_t(width));
  const TIEAccessMode oldAccess = Bitmap->AccessMode;
  Bitmap->AccessMode = iemWrite;
  Progress.PerUnit = 100.0 / height;
  Progress.Counter = 0;
  int lastPercent = -1;
  int32_t rows = 0;
  bool ok = true;
  while (int(c.output_scanline) < height && rows < maxRows) {
    // One row at a time: a file-backed bitmap maps a single row per access.
    uint8_t* dest = static_cast<uint8_t*>(Bitmap->GetScanline(rows));
    JSAMPROW row = path == RowPath::direct ? dest : buffer.data();
    JDIMENSION got = 0;
    if (!guarded(s.err, [&] { got = jpeg_read_scanlines(&c, &row, 1); })) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (path == RowPath::viaConverter)
      Options.convert(buffer.data(), kRowBGR, dest, width);
    else if (path == RowPath::cmykToBGR) {
      if (Options.convert) {
        if (invertCMYK)
          for (uint8_t& b : buffer) b = uint8_t(255 - b);
        Options.convert(buffer.data(), kRowCMYK, dest, width);
      } else {
        cmykToBGR(buffer.data(), invertCMYK, dest, width);
      }
    } else if (plainInks) {
      for (int i = 0; i < 4 * width; ++i) dest[i] = uint8_t(255 - dest[i]);
    }
    rows += int32_t(got);
    Progress.Counter += int32_t(got);
    ie::detail::reportChangedPercent(Progress, int(Progress.Counter * Progress.PerUnit), lastPercent);
    if (*abort) break;
  }
  Bitmap->AccessMode = oldAccess;
  Result.rowsDecoded = rows;
  if (!ok) return libraryFailure();
  if (*abort)
    fail(Result, abort, "JPEG: read aborted after %d rows", rows);
  else if (rows < maxRows)
    fail(Result, abort, "JPEG: %d of %d rows decoded", rows, maxRows);
  return finish(!Result.failed);
}

}  // namespace ie::detail::jpeg
