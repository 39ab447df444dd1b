// libpng's read path into a TIEBitmap: header chunks, transformations, rows
// (every Adam7 pass), and the content probe.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/ieformats.h"
#include "imaging/formats/pngfilt/internal.h"
#include "imaging/formats/pngfilt/libpng_bridge.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::png {
VEP_FORMAT_FAILURE_SLOT()

int32_t dpiFromPixelsPerMetre(uint32_t PixelsPerMetre) {
  return int32_t(std::nearbyint(double(PixelsPerMetre) / 100.0 * 2.54));
}

uint32_t pixelsPerMetreFromDpi(int32_t Dpi) {
  if (Dpi <= 0) return 0;
  return uint32_t(std::nearbyint(double(Dpi) * 100.0 / 2.54));
}

namespace {

struct ReadSession {
  png_structp png = nullptr;
  png_infop info = nullptr;
  TIEPNGErrorRecord err;
  ReadSession() = default;
  ReadSession(const ReadSession&) = delete;
  ReadSession& operator=(const ReadSession&) = delete;
  ~ReadSession() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
  // libpng's own text, named as PNG's.
  bool libraryFailed() { return fail("PNG: %s", err.message[0] ? err.message : "library error"); }
};

// The 8-bit colour of a bKGD chunk at the file's own bit depth: 16-bit values
// by their high byte, grey levels of fewer bits stretched to 0..255. (libpng
// fills red, green and blue from the palette for palette files.) The chunk
// holds samples of the image's depth (PNG 11.3.5.1): taking the high byte of
// every value, as of a 16-bit one, would read the background of every 8-bit
// file as black.
TIERGB backgroundColor(const png_color_16& bg, int depth, int colorType) {
  if (colorType == PNG_COLOR_TYPE_PALETTE) return IEMakeRGB(uint8_t(bg.red), uint8_t(bg.green), uint8_t(bg.blue));
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
    uint8_t g = 0;
    if (depth == 16)
      g = uint8_t(bg.gray >> 8);
    else
      g = uint8_t(uint32_t(bg.gray & ((1u << depth) - 1)) * 255u / ((1u << depth) - 1));
    return IEMakeRGB(g, g, g);
  }
  if (depth == 16) return IEMakeRGB(uint8_t(bg.red >> 8), uint8_t(bg.green >> 8), uint8_t(bg.blue >> 8));
  return IEMakeRGB(uint8_t(bg.red), uint8_t(bg.green), uint8_t(bg.blue));
}

void reportRow(TIEProgressContext& progress, int& last) {
  ++progress.Counter;
  ie::detail::reportChangedPercent(progress, int(progress.Counter * progress.PerUnit), last);
}

bool aborted(const TIEProgressContext& progress) { return progress.AbortFlag && *progress.AbortFlag; }

// A picture is decoded only when the bytes left in the file could hold it:
// its filtered rows, deflated at zlib's best ratio (1032 to 1), must not
// need more bytes than there are. Small pictures pass anyway, so that a file
// cut short shows what it has; a header of a few bytes never makes the reader
// take gigabytes before its data proves them.
bool dataCouldHold(TStream& stream, png_uint_32 width, png_uint_32 height, int depth, int colorType) {
  constexpr uint64_t kDeflateRatio = 1032, kAlwaysAllowedPixels = uint64_t(1) << 22;
  if (uint64_t(width) * height <= kAlwaysAllowedPixels) return true;
  int channels = 1;
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: break;
  }
  const uint64_t rowBytes = (uint64_t(width) * uint64_t(channels) * uint64_t(depth) + 7) / 8 + 1;  // and its filter byte
  const uint64_t left = uint64_t(std::max<int64_t>(stream.Size() - stream.Position(), 0));
  return rowBytes * height <= left * kDeflateRatio;
}

bool readPng(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressContext& progress,
             bool paramsOnly) {
  ReadSession s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.err, IEPNGError, IEPNGWarning);
  if (!s.png) return fail("PNG: cannot create the read structure");
  s.info = png_create_info_struct(s.png);
  if (!s.info) return fail("PNG: cannot create the info structure");
  png_set_read_fn(s.png, &stream, IEPNGReadData);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  if (!guarded(s.png, [&] {
        png_read_info(s.png, s.info);
        png_get_IHDR(s.png, s.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
      }))
    return s.libraryFailed();

  params.PNGTextKeys.Clear();
  params.PNGTexts.Clear();
  png_textp texts = nullptr;
  int textCount = 0;
  if (png_get_text(s.png, s.info, &texts, &textCount) > 0)
    for (int i = 0; i < textCount; ++i) {
      params.PNGTextKeys.Add(texts[i].key ? texts[i].key : "");
      params.PNGTexts.Add(texts[i].text ? texts[i].text : "");
    }
  png_color_16p background = nullptr;
  if (png_get_bKGD(s.png, s.info, &background) && background)
    params.PNGBackground = backgroundColor(*background, depth, colorType);

  const bool isPalette = colorType == PNG_COLOR_TYPE_PALETTE;
  const bool isGrey = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
  const bool native = params.NativePixelFormat && (depth == 8 || depth == 16) &&
                      (colorType == PNG_COLOR_TYPE_GRAY || isPalette);
  const bool hasTrns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  // 1-bit pictures stay packed (ie1g, or the two palette colours) unless a
  // tRNS chunk makes one of their values transparent: then they are expanded
  // like the other depths, to colour and alpha, so that the transparency is
  // not lost.
  const bool packed = depth == 1 && !hasTrns;
  int passes = 1;
  if (!guarded(s.png, [&] {
        if (native) {
          if (depth == 16) png_set_swap(s.png);  // ie16g holds little-endian samples
        } else {
          if (isPalette && !packed) png_set_palette_to_rgb(s.png);
          if (colorType == PNG_COLOR_TYPE_GRAY && !packed && depth <= 7) png_set_expand_gray_1_2_4_to_8(s.png);
          if (depth == 16) png_set_strip_16(s.png);
          if (!packed && depth <= 7) png_set_packing(s.png);
          if (isGrey && !packed) png_set_gray_to_rgb(s.png);
          if (!packed) png_set_bgr(s.png);
          if (!packed && hasTrns) png_set_tRNS_to_alpha(s.png);
        }
        passes = png_set_interlace_handling(s.png);
        png_read_update_info(s.png, s.info);
      }))
    return s.libraryFailed();

  params.SetImageCount(1);
  params.Width = params.OriginalWidth = int32_t(width);
  params.Height = params.OriginalHeight = int32_t(height);
  params.BitsPerSample = depth;
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB: params.SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: params.SamplesPerPixel = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: params.SamplesPerPixel = 4; break;
    default: params.SamplesPerPixel = 1; break;
  }
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  int32_t dpiX = 0, dpiY = 0;
  if (png_get_pHYs(s.png, s.info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    dpiX = dpiFromPixelsPerMetre(resX);
    dpiY = dpiFromPixelsPerMetre(resY);
  }
  params.SetDpiX(dpiX != 0 ? dpiX : IEDefaultDpiX);
  params.SetDpiY(dpiY != 0 ? dpiY : IEDefaultDpiY);

  params.FreeColorMap();
  png_colorp plte = nullptr;
  int plteCount = 0;
  if (isPalette && png_get_PLTE(s.png, s.info, &plte, &plteCount)) {
    // 256 entries whatever the chunk holds: an index past a short PLTE reads black.
    params.ColorMap.assign(256, TIERGB{});
    for (int i = 0; i < plteCount && i < 256; ++i)
      params.ColorMap[size_t(i)] = IEMakeRGB(plte[i].red, plte[i].green, plte[i].blue);
    params.ColorMapCount = plteCount;
  }
  params.PNGInterlaced = interlace != PNG_INTERLACE_NONE;
  if (paramsOnly) return true;

  if (!bitmap) return fail("PNG: no bitmap to decode into");
  TIEPixelFormat format = ie24RGB;
  if (packed && !isPalette)
    format = ie1g;
  else if (native)
    format = isPalette ? ie8p : (depth == 8 ? ie8g : ie16g);
  const int32_t w = int32_t(width), h = int32_t(height);
  const int64_t rowLen = IEBitmapRowLen(w, IEPixelFormat2BitCount[format], 32);
  if (rowLen <= 0 || rowLen * h > ie::maxDecodeBytes())
    return fail("PNG: a %ux%u image is larger than the reader takes", unsigned(width), unsigned(height));
  if (!dataCouldHold(stream, width, height, depth, colorType))
    return fail("PNG: %ux%u pixels cannot come from the %lld bytes left in the file", unsigned(width),
                unsigned(height), static_cast<long long>(std::max<int64_t>(stream.Size() - stream.Position(), 0)));
  if (!bitmap->Allocate(w, h, format)) return fail("PNG: cannot allocate a %dx%d bitmap", w, h);
  if (format == ie8p) {
    bitmap->PaletteColorCount = 1 << depth;
    for (int i = 0; i < 256; ++i) bitmap->SetPaletteColor(i, params.ColorMap[size_t(i)]);
  }

  const int channels = png_get_channels(s.png, s.info);
  const size_t rowBytes = png_get_rowbytes(s.png, s.info);
  const bool fourChannels = channels == 4;
  const bool packedPalette = packed && isPalette;
  const bool interlaced = passes > 1;
  if (!fourChannels && !packedPalette && rowBytes > size_t(bitmap->GetRowLen()))
    return fail("PNG: decoded rows of %zu bytes do not fit the bitmap", rowBytes);
  if (fourChannels && rowBytes != size_t(w) * 4) return fail("PNG: unexpected row layout");

  // Rows of the 4-channel and packed-palette paths are read into a buffer:
  // one row, or the whole image for Adam7, whose passes build on the rows
  // of the passes before.
  std::vector<png_byte> buffer;
  TIEBitmap* alpha = nullptr;
  if (fourChannels || packedPalette) {
    const uint64_t size = uint64_t(rowBytes) * (interlaced ? uint64_t(h) : 1);
    if (size > uint64_t(ie::maxDecodeBytes())) return fail("PNG: a %dx%d image is larger than the reader takes", w, h);
    try {
      buffer.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
      return fail("PNG: no memory for the %dx%d image", w, h);
    }
  }
  if (fourChannels) {
    alpha = bitmap->GetAlphaChannel();
    alpha->Full = false;
  }
  const TIERGB colour0 = params.ColorMap.empty() ? TIERGB{} : params.ColorMap[0];
  const TIERGB colour1 = params.ColorMap.size() < 2 ? TIERGB{} : params.ColorMap[1];

  progress.PerUnit = 100.0 / (double(h) * passes);
  progress.Counter = 0;
  for (int pass = 0; pass < passes; ++pass) {
    int last = -1;
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(bitmap->GetScanline(y));
      png_bytep target = row;
      if (fourChannels || packedPalette) target = buffer.data() + (interlaced ? size_t(y) * rowBytes : 0);
      if (!guarded(s.png, [&] { png_read_row(s.png, target, nullptr); })) return s.libraryFailed();
      if (fourChannels) {
        auto* a = static_cast<uint8_t*>(alpha->GetScanline(y));
        for (int32_t x = 0; x < w; ++x) {
          row[3 * x] = target[4 * x];
          row[3 * x + 1] = target[4 * x + 1];
          row[3 * x + 2] = target[4 * x + 2];
          a[x] = target[4 * x + 3];
        }
      } else if (packedPalette) {
        for (int32_t x = 0; x < w; ++x) {
          const TIERGB& c = (target[x >> 3] & ie::kBitMask1[size_t(x & 7)]) ? colour1 : colour0;
          row[3 * x] = c.b;
          row[3 * x + 1] = c.g;
          row[3 * x + 2] = c.r;
        }
      }
      reportRow(progress, last);
      if (aborted(progress)) return false;
    }
  }
  if (!guarded(s.png, [&] { png_read_end(s.png, s.info); })) return s.libraryFailed();
  return true;
}

}  // namespace
}  // namespace ie::detail::png

using namespace ie::detail::png;

void IEReadPNG(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
               bool ParamsOnly) {
  ie::detail::runEntryPoint(Progress, "PNG", "PNG: read aborted",
                           [&] { return readPng(Stream, Bitmap, Params, Progress, ParamsOnly); });
}

bool IEIsPNG(TStream& Stream) noexcept {
  static constexpr uint8_t kSignature[4] = {0x89, 'P', 'N', 'G'};
  try {
    // Back to the exact start on every path, also on a stream shorter than 8 bytes.
    const ie::KeepStreamPosition keep(Stream);
    if (keep.start() < 0) return false;
    uint8_t head[8] = {};
    int64_t got = 0;
    while (got < 8) {
      const int64_t n = Stream.Read(head + got, 8 - got);
      if (n <= 0) break;
      got += n;
    }
    return got >= 4 && std::memcmp(head, kSignature, 4) == 0;
  } catch (...) {
    return false;
  }
}
