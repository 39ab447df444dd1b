// libpng's write path from a TIEBitmap: 1-bit grey, palette (with entry 0
// transparent for a mask), grey 8 or 16, RGB and RGBA, any of them Adam7.
#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/giffilter/palette.h"
#include "imaging/formats/pngfilt/internal.h"
#include "imaging/formats/pngfilt/libpng_bridge.h"
#include "imaging/io/ioparams.h"
#include "platform/graphics.h"

namespace ie::detail::png {
namespace {

// EInvalidGraphic carries this fixed text for each library error; the library's own words go to
// the failure slot instead.
constexpr const char* kCreateError = "Error on creating PNG";

// Owns the two libpng structs of one write. Copying is deleted because a second owner would
// destroy them twice.
struct WriteSession {
  png_structp png = nullptr;
  png_infop info = nullptr;
  TIEPNGErrorRecord err;
  WriteSession() = default;
  WriteSession(const WriteSession&) = delete;
  WriteSession& operator=(const WriteSession&) = delete;
  ~WriteSession() {
    // The info struct may be missing when its creation failed, and then only the write struct is
    // released.
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
  // A library error leaves the writer as the design's exception, the
  // library's text kept as the reason.
  [[noreturn]] void raise() {
    fail("PNG: %s", err.message[0] ? err.message : "library error");
    throw EInvalidGraphic(kCreateError);
  }
};

// The kind settles the colour type, whether a palette is written, and how each row is laid out in
// the loop below.
enum class Kind { grey1, palette, paletteMasked, grey, rgb, rgba };

// False, with the reason, for what cannot be written; library errors raise.
bool writePng(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressContext& progress, TIEMask* mask) {
  // The work runs in three stages: choose the kind, depth and palette; write the chunks that
  // precede the image data; send the rows. The session's destructor frees the libpng structs on
  // each way out, whether by return or by exception.
  WriteSession s;
  TIEPNGWriteTarget target{&stream, progress.AbortFlag};
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.err, IEPNGWriteError, IEPNGWriteWarning);
  // The two create calls report failure by a null result, so they are tested directly; guarded
  // cannot be used before there is a png struct to take the jump buffer from.
  if (!s.png) throw EInvalidGraphic(kCreateError);
  s.info = png_create_info_struct(s.png);
  if (!s.info) throw EInvalidGraphic(kCreateError);
  // libpng keeps this pointer, so target has to live until png_write_end has returned.
  png_set_write_fn(s.png, &target, IEPNGWriteData, IEPNGFlush);
  if (!bitmap) return fail("PNG: nothing to write");

  // A single-sample picture is written at 1, 8 or 16 bits. Another depth, such as 4, becomes 8,
  // and the caller sees the change because params is a reference.
  if (params.SamplesPerPixel == 1 && params.BitsPerSample != 1 && params.BitsPerSample != 8 && params.BitsPerSample != 16)
    params.BitsPerSample = 8;
  const int bps = params.BitsPerSample;
  TIEBitmap* work = bitmap;
  std::unique_ptr<TIEBitmap> copy;
  if (bps == 1 && bitmap->GetPixelFormat() != ie1g) {
    copy = palette::oneBitCopy(*bitmap);
    if (!copy) return fail("PNG: no memory for a 1-bit copy of %dx%d pixels", bitmap->GetWidth(), bitmap->GetHeight());
    work = copy.get();
  }
  // A 1-bit bitmap written at more bits is read through its colours, as a 24-bit copy would be.
  const bool workIs1g = work->GetPixelFormat() == ie1g && bps == 1;
  // A mask marked Full, or one without bits, counts as no mask, and the file then gets no alpha or
  // transparent entry.
  const bool masked = mask && !mask->Full && mask->Bits;
  Kind kind = Kind::rgb;
  int depth = 8;
  // Declared before the quantizer, which is given a span over it, so that the array outlives the
  // quantizer.
  std::array<TIERGB, 256> pal{};
  std::unique_ptr<TIEQuantizer> quantizer;
  int plteCount = 0;
  if (params.SamplesPerPixel == 1 && workIs1g) {
    kind = Kind::grey1;
    depth = 1;
  } else if (params.SamplesPerPixel == 1) {
    bool failed = false;
    // A null result without failed set means that the picture can be quantized as it stands.
    copy = palette::quantizableCopy(*work, failed);
    if (failed) return fail("PNG: no memory for a 24-bit copy of %dx%d pixels", work->GetWidth(), work->GetHeight());
    if (copy) work = copy.get();
    if (masked) {
      kind = Kind::paletteMasked;
      // Entry 0 is the transparent background, so the quantizer gets one entry less.
      const int n = std::min(1 << std::min(bps, 8), 255);
      // At 8 and at 16 bits n is 255 (1 << 8, cut to 255). The quantizer's colours 0 to 254 become
      // file entries 1 to 255, and plteCount comes to 256, the most a PNG palette holds.
      quantizer = std::make_unique<TIEQuantizer>(work, std::span<TIERGB>(pal), n);
      plteCount = std::min(n + 1, 256);
    } else {
      quantizer = std::make_unique<TIEQuantizer>(work, std::span<TIERGB>(pal), 256);
      // A picture that the quantizer finds grey is stored as grey samples and needs no PLTE.
      kind = quantizer->IsGray ? Kind::grey : Kind::palette;
      depth = bps;
      plteCount = 256;
    }
  } else if (masked) {
    kind = Kind::rgba;
  }
  const TIEPixelFormat pf = work->GetPixelFormat();

  const int32_t w = work->GetWidth(), h = work->GetHeight();
  const int colorType = kind == Kind::grey1 || kind == Kind::grey ? PNG_COLOR_TYPE_GRAY
                        : kind == Kind::rgb                          ? PNG_COLOR_TYPE_RGB
                        : kind == Kind::rgba                         ? PNG_COLOR_TYPE_RGB_ALPHA
                                                                     : PNG_COLOR_TYPE_PALETTE;
  if (kind == Kind::paletteMasked) depth = 8;
  std::vector<png_color> plte;
  if (kind == Kind::palette || kind == Kind::paletteMasked) {
    if (kind == Kind::paletteMasked) plte.push_back(png_color{params.PNGBackground.r, params.PNGBackground.g, params.PNGBackground.b});
    // The loop is bounded by the size of plte, not by i. With the background already in entry 0,
    // pal[0] lands in entry 1 and 255 colours are copied; without it all 256 are.
    for (int i = 0; int(plte.size()) < plteCount; ++i) {
      const TIERGB c = pal[size_t(i)];
      plte.push_back(png_color{c.r, c.g, c.b});
    }
  }
  const png_byte transparentEntry = 0;
  // bKGD holds samples of the file's own depth (PNG 11.3.5.1): the colour as
  // it is for RGB, its grey level for grey. 16-bit values (each channel x 257)
  // in an 8-bit file are refused by libpng, which then writes no chunk, and a
  // grey level of 0 would make every background black.
  png_color_16 background{};
  if (kind == Kind::palette) {
    // In a palette file bKGD holds an index, so the background colour is looked up among the
    // entries.
    background.index = png_byte(palette::indexOf(*quantizer, pal.data(), plteCount, params.PNGBackground));
  } else if (kind == Kind::paletteMasked) {
    background.index = 0;  // entry 0 is the background colour itself
  } else if (kind == Kind::rgb || kind == Kind::rgba) {
    background.red = params.PNGBackground.r;
    background.green = params.PNGBackground.g;
    background.blue = params.PNGBackground.b;
  } else {
    // The background's grey level at the file's depth.
    const int grey = IERGBToGray(params.PNGBackground);
    // A level of 200 is stored as 51400 at 16 bits, 1 at 1 bit and 200 at 8 bits.
    background.gray = png_uint_16(depth == 16 ? grey * 257 : (depth == 1 ? (grey >= 128 ? 1 : 0) : grey));
  }
  const uint32_t ppmX = pixelsPerMetreFromDpi(params.DpiX), ppmY = pixelsPerMetreFromDpi(params.DpiY);
  std::vector<png_text> texts;
  // Keys and texts pair up by position; the surplus of the longer list is not written.
  const int pairs = std::min(params.PNGTextKeys.Count(), params.PNGTexts.Count());
  std::vector<std::string> keys, values;
  for (int i = 0; i < pairs; ++i) {
    keys.push_back(params.PNGTextKeys.Get(i));
    values.push_back(params.PNGTexts.Get(i));
  }
  // The pointers are taken in a second loop, once both vectors have stopped growing. A
  // reallocation during the first loop could move the strings and leave earlier pointers dangling.
  for (int i = 0; i < pairs; ++i) {
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = keys[size_t(i)].data();
    t.text = values[size_t(i)].data();
    t.text_length = values[size_t(i)].size();
    texts.push_back(t);
  }
  const int level = std::clamp<int>(params.PNGCompression, 0, 9);
  int passes = 1;
  // The order matters: IHDR comes first because later setters depend on the colour type and depth,
  // and whatever belongs ahead of the image data must be set before png_write_info writes it.
  if (!guarded(s.png, [&] {
        png_set_IHDR(s.png, s.info, png_uint_32(w), png_uint_32(h), depth, colorType,
                     params.PNGInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (!plte.empty()) png_set_PLTE(s.png, s.info, plte.data(), int(plte.size()));
        // One tRNS byte covers entry 0 alone; palette entries without a value are opaque.
        if (kind == Kind::paletteMasked) png_set_tRNS(s.png, s.info, &transparentEntry, 1, nullptr);
        // No resolution (0) is no pHYs: 0 pixels per metre tells a reader nothing.
        if (ppmX > 0 && ppmY > 0) png_set_pHYs(s.png, s.info, ppmX, ppmY, PNG_RESOLUTION_METER);
        png_set_bKGD(s.png, s.info, &background);
        // These numbers are the library's own option values, not PNG filter types: 2 selects
        // Paeth, which PNG numbers 4. Any other value leaves the choice to libpng.
        switch (params.PNGFilter) {
          case 0: png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE); break;
          case 1: png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB); break;
          case 2: png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH); break;
          default: break;
        }
        png_set_compression_level(s.png, level);
        if (!texts.empty()) png_set_text(s.png, s.info, texts.data(), int(texts.size()));
        png_write_info(s.png, s.info);
        if (kind == Kind::rgb || kind == Kind::rgba) png_set_bgr(s.png);
        // Gives 7 for Adam7 and 1 otherwise; the row loop must send the whole picture that many
        // times.
        passes = png_set_interlace_handling(s.png);
      }))
    s.raise();
  // A short write is not a library error, so guarded returns true and only the flag tells. The
  // pointer is never null here, as IEWritePNG supplies a flag when the caller has none.
  if (*progress.AbortFlag) return fail("PNG: the stream took fewer bytes than written");

  const size_t rowBytes = png_get_rowbytes(s.png, s.info);
  std::vector<png_byte> row(std::max<size_t>(rowBytes, size_t(w) * 4) + 8);
  // The share of one row in one pass: 200 rows in 7 passes make 1400 steps of about 0.07 percent.
  // The height cannot be 0, since libpng has already refused such an IHDR.
  progress.PerUnit = 100.0 / (double(h) * passes);
  progress.Counter = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < h; ++y) {
      auto* src = static_cast<const uint8_t*>(work->GetScanline(y));
      const uint8_t* m = masked ? mask->GetScanline(y) : nullptr;
      png_bytep out = row.data();
      auto pixel = [&](int32_t x) {
        // A 24-bit scanline holds blue, green, red, the member order of TIERGB.
        return pf == ie24RGB ? TIERGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]} : work->GetPixelAsRGB(x, y);
      };
      switch (kind) {
        // The scanline is passed directly: png_write_row works on its own copy of the row and
        // leaves the bitmap unchanged.
        case Kind::grey1: out = const_cast<png_bytep>(src); break;
        case Kind::palette:
          for (int32_t x = 0; x < w; ++x)
            out[x] = pf == ie8p ? src[x] : png_byte(palette::indexOf(*quantizer, pal.data(), plteCount, pixel(x)));
          break;
        case Kind::paletteMasked:
          for (int32_t x = 0; x < w; ++x) {
            int index = 0;
            // Only a mask value of 255 keeps the pixel's colour. Lower values, and pixels to the
            // right of the mask, take the transparent entry 0.
            if (m && x < mask->Width && m[x] == 255) {
              const int n = plteCount - 1;
              // Indexes shift up by one for the background, so 10 becomes 11. Index 255 would
              // become 256 and not fit a byte, so it is matched again among the first 255 colours.
              const int i = pf == ie8p && src[x] < n ? src[x] : palette::indexOf(*quantizer, pal.data(), n, pixel(x));
              index = i + 1;
            }
            out[x] = png_byte(index);
          }
          break;
        case Kind::grey:
          if (depth == 16) {
            for (int32_t x = 0; x < w; ++x) {
              out[2 * x] = pf == ie16g ? src[2 * x + 1] : pixel(x).r;
              out[2 * x + 1] = 0;
            }
          } else {
            for (int32_t x = 0; x < w; ++x) out[x] = pf == ie8g ? src[x] : pixel(x).r;
          }
          break;
        case Kind::rgb:
          if (pf == ie24RGB) {
            // The rows are already blue, green, red, which png_set_bgr has told libpng to expect;
            // the branch below builds the same order.
            out = const_cast<png_bytep>(src);
          } else {
            for (int32_t x = 0; x < w; ++x) {
              const TIERGB c = pixel(x);
              out[3 * x] = c.b;
              out[3 * x + 1] = c.g;
              out[3 * x + 2] = c.r;
            }
          }
          break;
        case Kind::rgba:
          for (int32_t x = 0; x < w; ++x) {
            const TIERGB c = pixel(x);
            out[4 * x] = c.b;
            out[4 * x + 1] = c.g;
            out[4 * x + 2] = c.r;
            // Here the mask value is the alpha as it stands, and pixels to the right of the mask
            // are opaque.
            out[4 * x + 3] = m && x < mask->Width ? m[x] : 255;
          }
          break;
      }
      if (!guarded(s.png, [&] { png_write_row(s.png, out); })) s.raise();
      // Counts rows across all passes, so the percentage does not start again with each pass.
      ++progress.Counter;
      if (progress.Progress) progress.Progress(progress.Sender, int(progress.Counter * progress.PerUnit));
      if (*progress.AbortFlag) return fail("PNG: the stream took fewer bytes than written");
    }
  }
  if (!guarded(s.png, [&] { png_write_end(s.png, s.info); })) s.raise();
  // The closing chunk can be cut short too, so the flag is tested once more before success is
  // reported.
  if (*progress.AbortFlag) return fail("PNG: the stream took fewer bytes than written");
  return true;
}

}  // namespace
}  // namespace ie::detail::png

using namespace ie::detail::png;

void IEWritePNG(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, TIEMask* Mask) {
  const ie::detail::FailureScope operation;
  bool localAbort = false;
  // Works on a copy, so that a local flag can stand in for a missing one without the caller's
  // context pointing at this frame afterwards.
  TIEProgressContext progress = Progress;
  if (!progress.AbortFlag) progress.AbortFlag = &localAbort;
  // EInvalidGraphic (a library error) leaves the writer, as the design has it.
  if (!writePng(Stream, Bitmap, Params, progress, Mask)) {
    if (lastFailure().empty()) fail("PNG: write aborted");
    ie::detail::setAborted(Progress);
  }
  // Only the counter goes back to the caller, and not when an exception leaves the writer.
  Progress.Counter = progress.Counter;
}
