// Pixel-format conversion: SetPixelFormat / ConvertPixelFormat and the
// conversion matrix of CopyAndConvertFormat, one whole row at a time.
//
// Pairs that have no rule of their own go through 24-bit colour: a caller's
// CopyAndConvertFormat first turns its source into ie24RGB and converts from
// that. ConvertPixelFormat, whose source is a temporary of its own, and
// callers that must not touch their source go row by row through a scratch
// row instead; only the destinations that need the whole picture first (a
// quantized palette, the threshold at the average luminance) then make a
// 24-bit copy of it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ieinit.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/toolkit.h"
#include "imaging/core/ravovirov/unaligned.h"
#include "imaging/proc/varadivproc.h"
#include "platform/graphics.h"

const uint8_t IEBayerMatrix8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21}};

namespace ie::detail {
double cielabLinearChannel(int c);
TIECIELab cielabFromLinear(double r, double g, double b);
TIERGB cachedCIELab2RGB(uint32_t Lab);
}  // namespace ie::detail

namespace {

using ie::detail::load;
using ie::detail::store;

// Trunc of a float result, keeping its low bits as the design's integer
// conversion does; values no integer holds (and NaN) give 0 instead of
// undefined behaviour.
int64_t truncBits(double v) {
  if (!(v > -9.2e18 && v < 9.2e18)) return 0;
  return int64_t(v);
}

// Ordered-dither level of a grey 0..255. White counts as 64 so that a white
// area gets no black dots: at 63 the matrix cell of value 63 would stay black.
// Every other grey keeps its level, so 252 still leaves that one dot in 64.
inline int ditherLevel(int grey) { return grey >= 255 ? 64 : grey >> 2; }

inline int weightedGrey(int r, int g, int b) {
  return (r * IEGrayWeightRed + g * IEGrayWeightGreen + b * IEGrayWeightBlue) / 100;
}

// Everything a row conversion reads besides the rows themselves.
struct RowContext {
  const TIERGB* palette = nullptr;  // 256 entries for ie8p sources
  double rangeMin = 0, rangeMax = 0;  // ie16g to ie24RGB
  int width = 0;
};

// -- any format to 24-bit colour ---------------------------------------------

void to24(TIEPixelFormat from, const uint8_t* s, uint8_t* d, const RowContext& cx) {
  const int w = cx.width;
  switch (from) {
    case ie1g:
      for (int x = 0; x < w; ++x) std::memset(d + 3 * x, (s[x >> 3] & ie::kBitMask1[x & 7]) ? 255 : 0, 3);
      break;
    case ie8p:
      for (int x = 0; x < w; ++x) store(d + 3 * x, cx.palette[s[x]]);
      break;
    case ie8g:
      for (int x = 0; x < w; ++x) std::memset(d + 3 * x, s[x], 3);
      break;
    case ie16g: {
      double span = cx.rangeMax - cx.rangeMin;
      if (span != 0) {
        int64_t lo = truncBits(cx.rangeMin), hi = truncBits(cx.rangeMax);
        for (int x = 0; x < w; ++x) {
          int64_t v = load<uint16_t>(s + 2 * x);
          if (v < lo) v = lo;
          if (v > hi) v = hi;
          std::memset(d + 3 * x, uint8_t(truncBits(double(v - lo) / span * 255.0)), 3);
        }
      } else {
        for (int x = 0; x < w; ++x) std::memset(d + 3 * x, s[2 * x + 1], 3);
      }
      break;
    }
    case ie24RGB: std::memcpy(d, s, size_t(w) * 3); break;
    case ie32f:
      for (int x = 0; x < w; ++x) std::memset(d + 3 * x, uint8_t(truncBits(double(load<float>(s + 4 * x)) * 255.0)), 3);
      break;
    case ieCMYK: {
      uint32_t last = 0;
      TIERGB lastRGB;
      IECMYK2RGB(last, lastRGB);
      for (int x = 0; x < w; ++x) {
        uint32_t c = load<uint32_t>(s + 4 * x);
        if (c != last) {
          last = c;
          IECMYK2RGB(c, lastRGB);
        }
        store(d + 3 * x, lastRGB);
      }
      break;
    }
    case ieRGB48:
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = s + 6 * x;  // little-endian words R, G, B: high bytes at 1, 3, 5
        d[3 * x] = p[5];
        d[3 * x + 1] = p[3];
        d[3 * x + 2] = p[1];
      }
      break;
    case ieCIELab:
      for (int x = 0; x < w; ++x)
        store(d + 3 * x, ie::detail::cachedCIELab2RGB(uint32_t(s[3 * x]) | uint32_t(s[3 * x + 1]) << 8 |
                                                      uint32_t(s[3 * x + 2]) << 16));
      break;
    case ie32RGB:
      for (int x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
      break;
    default: break;
  }
}

// -- 24-bit colour to other formats -----------------------------------------

// 24-bit to L*a*b*. Photographs repeat colours a lot, so the last few thousand
// results are remembered; the channel linearisation is a table, exactly as computed.
class LabConverter {
 public:
  LabConverter() {
    for (int i = 0; i < 256; ++i) linear_[i] = ie::detail::cielabLinearChannel(i);
    std::fill(std::begin(keys_), std::end(keys_), 0xFFFFFFFFu);
  }
  TIECIELab operator()(uint8_t r, uint8_t g, uint8_t b) {
    uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    if (keys_[slot] != key) {
      keys_[slot] = key;
      values_[slot] = ie::detail::cielabFromLinear(linear_[r], linear_[g], linear_[b]);
    }
    return values_[slot];
  }

 private:
  static constexpr int kBits = 13;
  double linear_[256];
  uint32_t keys_[1 << kBits];
  TIECIELab values_[1 << kBits];
};

void from24(TIEPixelFormat to, const uint8_t* s, uint8_t* d, int w, LabConverter* lab) {
  switch (to) {
    case ie8g:
      for (int x = 0; x < w; ++x) d[x] = uint8_t(weightedGrey(s[3 * x + 2], s[3 * x + 1], s[3 * x]));
      break;
    case ie16g:
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = s + 3 * x;
        store(d + 2 * x, uint16_t((p[2] * 257 * 212 + p[1] * 257 * 713 + p[0] * 257 * 75) / 1000));
      }
      break;
    case ie32f:
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = s + 3 * x;
        store(d + 4 * x, float((0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0]) / 255.0));
      }
      break;
    case ieCMYK: {
      uint32_t last = 0;
      TIECMYK lastCMYK = IERGB2CMYK(0);
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = s + 3 * x;
        uint32_t c = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        if (c != last) {
          last = c;
          lastCMYK = IERGB2CMYK(c);
        }
        store(d + 4 * x, lastCMYK);
      }
      break;
    }
    case ieRGB48:
      // Bytes doubled into words (v x 257): the low and high byte are both v.
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = s + 3 * x;
        uint8_t* q = d + 6 * x;
        q[0] = q[1] = p[2];
        q[2] = q[3] = p[1];
        q[4] = q[5] = p[0];
      }
      break;
    case ieCIELab:
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = s + 3 * x;
        store(d + 3 * x, (*lab)(p[2], p[1], p[0]));
      }
      break;
    case ie32RGB:
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = s + 3 * x;
        store(d + 4 * x, uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u);
      }
      break;
    case ie24RGB: std::memcpy(d, s, size_t(w) * 3); break;
    default: break;
  }
}

// -- the rules of the matrix that do not go through 24-bit colour ---------

// Grey of the source pixels as 0..255 for the ordered dither (the 16-bit rule
// is handled apart), or false when the source has no direct grey rule.
bool ditherRow(TIEPixelFormat from, const uint8_t* s, uint8_t* d, int y, const RowContext& cx) {
  const int w = cx.width;
  const uint8_t* cells = IEBayerMatrix8[0];
  auto put = [&](int x, int level) {
    if (cells[(x & 7) * 8 + (y & 7)] < level)
      d[x >> 3] |= ie::kBitMask1[x & 7];
    else
      d[x >> 3] &= uint8_t(~ie::kBitMask1[x & 7]);
  };
  switch (from) {
    case ie8p:
      for (int x = 0; x < w; ++x) {
        const TIERGB& c = cx.palette[s[x]];
        put(x, ditherLevel(weightedGrey(c.r, c.g, c.b)));
      }
      return true;
    case ie8g:
      for (int x = 0; x < w; ++x) put(x, ditherLevel(s[x]));
      return true;
    case ie16g:
      // The word's top six bits are the level; a word whose 8-bit grey (its
      // high byte) is white counts as 64 as above.
      for (int x = 0; x < w; ++x) {
        int v = load<uint16_t>(s + 2 * x);
        put(x, (v >> 8) == 255 ? 64 : v >> 10);
      }
      return true;
    case ie24RGB:
      for (int x = 0; x < w; ++x) put(x, ditherLevel(weightedGrey(s[3 * x + 2], s[3 * x + 1], s[3 * x])));
      return true;
    case ie32f:
      // Scaled as every other float-to-byte rule (Trunc(v x 255)), then held to 0..255.
      for (int x = 0; x < w; ++x) {
        int64_t g = truncBits(double(load<float>(s + 4 * x)) * 255.0);
        put(x, ditherLevel(int(std::clamp<int64_t>(g, 0, 255))));
      }
      return true;
    case ieRGB48:
      for (int x = 0; x < w; ++x) put(x, ditherLevel(weightedGrey(s[6 * x + 1], s[6 * x + 3], s[6 * x + 5])));
      return true;
    default: return false;
  }
}

// Direct rules to every destination but ie1g and ie8p (and ie24RGB, which to24 covers).
bool directRow(TIEPixelFormat from, TIEPixelFormat to, const uint8_t* s, uint8_t* d, const RowContext& cx) {
  const int w = cx.width;
  auto bit = [&](int x) { return (s[x >> 3] & ie::kBitMask1[x & 7]) != 0; };
  switch (from) {
    case ie1g:
      switch (to) {
        case ie8g: for (int x = 0; x < w; ++x) d[x] = bit(x) ? 255 : 0; return true;
        case ie16g: for (int x = 0; x < w; ++x) store(d + 2 * x, uint16_t(bit(x) ? 0xFFFF : 0)); return true;
        case ie32f: for (int x = 0; x < w; ++x) store(d + 4 * x, bit(x) ? 1.0f : 0.0f); return true;
        case ieRGB48:
          for (int x = 0; x < w; ++x) std::memset(d + 6 * x, bit(x) ? 0xFF : 0, 6);
          return true;
        case ie32RGB:
          for (int x = 0; x < w; ++x) {
            std::memset(d + 4 * x, bit(x) ? 255 : 0, 3);
            d[4 * x + 3] = 255;
          }
          return true;
        default: return false;
      }
    case ie8p:
    case ie8g: {
      // Per-index results, so each pixel is one table look-up.
      TIERGB grey[256];
      const TIERGB* pal = cx.palette;
      if (from == ie8g) {
        for (int i = 0; i < 256; ++i) grey[i] = TIERGB{uint8_t(i), uint8_t(i), uint8_t(i)};
        pal = grey;
      }
      switch (to) {
        case ie8g:
          if (from == ie8g) return false;
          for (int x = 0; x < w; ++x) d[x] = uint8_t(weightedGrey(pal[s[x]].r, pal[s[x]].g, pal[s[x]].b));
          return true;
        case ie16g: {
          uint16_t t[256];
          for (int i = 0; i < 256; ++i) {
            const TIERGB& c = pal[i];
            t[i] = from == ie8g ? uint16_t(i * 257)
                                : uint16_t((c.r * 257 * 212 + c.g * 257 * 713 + c.b * 257 * 75) / 1000);
          }
          for (int x = 0; x < w; ++x) store(d + 2 * x, t[s[x]]);
          return true;
        }
        case ie32f: {
          float t[256];
          for (int i = 0; i < 256; ++i) {
            const TIERGB& c = pal[i];
            t[i] = from == ie8g ? float(i / 255.0) : float((0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255.0);
          }
          for (int x = 0; x < w; ++x) store(d + 4 * x, t[s[x]]);
          return true;
        }
        case ieRGB48:
          for (int x = 0; x < w; ++x) {
            const TIERGB& c = pal[s[x]];
            store(d + 6 * x, TIERGB48{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)});
          }
          return true;
        case ie32RGB:
          for (int x = 0; x < w; ++x) {
            store(d + 4 * x, pal[s[x]]);
            d[4 * x + 3] = 255;
          }
          return true;
        default: return false;
      }
    }
    case ie16g:
      switch (to) {
        case ie8g: for (int x = 0; x < w; ++x) d[x] = s[2 * x + 1]; return true;
        case ie32f:
          for (int x = 0; x < w; ++x) store(d + 4 * x, float(load<uint16_t>(s + 2 * x) / 65535.0));
          return true;
        case ieRGB48:
          for (int x = 0; x < w; ++x) {
            uint16_t v = load<uint16_t>(s + 2 * x);
            store(d + 6 * x, TIERGB48{v, v, v});
          }
          return true;
        case ie32RGB:
          for (int x = 0; x < w; ++x) {
            std::memset(d + 4 * x, s[2 * x + 1], 3);
            d[4 * x + 3] = 255;
          }
          return true;
        default: return false;
      }
    case ie24RGB: return false;
    case ie32f:
      switch (to) {
        case ie8g:
          for (int x = 0; x < w; ++x) d[x] = uint8_t(truncBits(double(load<float>(s + 4 * x)) * 255.0));
          return true;
        case ie16g:
          for (int x = 0; x < w; ++x) store(d + 2 * x, uint16_t(truncBits(double(load<float>(s + 4 * x)) * 65535.0)));
          return true;
        case ieRGB48:
          for (int x = 0; x < w; ++x) {
            auto v = uint16_t(truncBits(double(load<float>(s + 4 * x)) * 65535.0));
            store(d + 6 * x, TIERGB48{v, v, v});
          }
          return true;
        case ie32RGB:
          for (int x = 0; x < w; ++x) {
            std::memset(d + 4 * x, uint8_t(truncBits(double(load<float>(s + 4 * x)) * 255.0)), 3);
            d[4 * x + 3] = 255;
          }
          return true;
        default: return false;
      }
    case ieCMYK:
    case ieCIELab:
      if (to != ie32RGB) return false;
      {
        std::vector<uint8_t> rgb(size_t(w) * 3);
        to24(from, s, rgb.data(), cx);
        for (int x = 0; x < w; ++x) {
          std::memcpy(d + 4 * x, rgb.data() + 3 * x, 3);
          d[4 * x + 3] = 255;
        }
      }
      return true;
    case ieRGB48:
      switch (to) {
        case ie8g:
          for (int x = 0; x < w; ++x) d[x] = uint8_t(weightedGrey(s[6 * x + 1], s[6 * x + 3], s[6 * x + 5]));
          return true;
        case ie16g:
          for (int x = 0; x < w; ++x) {
            TIERGB48 p = load<TIERGB48>(s + 6 * x);
            store(d + 2 * x, uint16_t((p.r * 212u + p.g * 713u + p.b * 75u) / 1000u));
          }
          return true;
        case ie32f:
          // Words are 0..65535: dividing by 65535 keeps white at 1.0 (it comes back as 255).
          for (int x = 0; x < w; ++x) {
            TIERGB48 p = load<TIERGB48>(s + 6 * x);
            store(d + 4 * x, float((0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b) / 65535.0));
          }
          return true;
        case ie32RGB:
          for (int x = 0; x < w; ++x) {
            d[4 * x] = s[6 * x + 5];
            d[4 * x + 1] = s[6 * x + 3];
            d[4 * x + 2] = s[6 * x + 1];
            d[4 * x + 3] = 255;
          }
          return true;
        default: return false;
      }
    default: return false;
  }
}

// Keeps the access modes of both bitmaps for the conversion and leaves no row mapped.
class ConversionAccess {
 public:
  ConversionAccess(TIEBitmap& src, TIEBitmap& dst)
      : src_(src), dst_(dst), srcMode_(src.AccessMode), dstMode_(dst.AccessMode) {
    src.AccessMode = iemRead;
    dst.AccessMode = iemWrite;
  }
  ~ConversionAccess() {
    src_.UnmapAllRows();
    dst_.UnmapAllRows();
    src_.AccessMode = srcMode_;
    dst_.AccessMode = dstMode_;
  }
  ConversionAccess(const ConversionAccess&) = delete;
  ConversionAccess& operator=(const ConversionAccess&) = delete;

 private:
  TIEBitmap &src_, &dst_;
  TIEAccessMode srcMode_, dstMode_;
};

uint8_t* rowOf(TIEBitmap& b, int y) { return static_cast<uint8_t*>(b.GetScanline(y)); }

void setGreyPalette(TIEBitmap& b) {
  for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, TIERGB{uint8_t(i), uint8_t(i), uint8_t(i)});
}

// dst (ie8p) := src (ie24RGB) through a quantizer of dst's PaletteColorCount colours.
void quantizeInto(TIEBitmap& src, TIEBitmap& dst) {
  std::vector<TIERGB> palette(256);
  for (int i = 0; i < 256; ++i) palette[size_t(i)] = dst.GetPaletteColor(i);
  TIEQuantizer q(&src, palette, dst.PaletteColorCount);
  for (int i = 0; i < 256; ++i) dst.SetPaletteColor(i, palette[size_t(i)]);
  ConversionAccess access(src, dst);
  int w = src.GetWidth(), h = src.GetHeight();
  std::vector<uint8_t> in(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    std::memcpy(in.data(), src.GetScanline(y), in.size());
    uint8_t* d = rowOf(dst, y);
    for (int x = 0; x < w; ++x) d[x] = uint8_t(q.RGBIndex(load<TIERGB>(in.data() + 3 * x)));
  }
}

// The pairs whose conversion starts by turning the source into ie24RGB:
// every pair without a rule of its own (BWConversion: the destination's).
bool throughRGB(TIEPixelFormat from, TIEPixelFormat to, uint8_t bwConversion) {
  if (from == to || from == ie24RGB || to == ie24RGB || from == ieNoFormat || to == ieNoFormat) return false;
  switch (from) {
    case ieCMYK:
    case ieCIELab: return to != ie32RGB;
    case ie32RGB: return true;
    case ieRGB48: return to == ie8p || to == ieCMYK || to == ieCIELab || (to == ie1g && bwConversion != 0);
    default: return to == ieCMYK || to == ieCIELab;
  }
}

// A 24-bit copy of src in memory (or a file when memory is short).
bool make24Copy(TIEBitmap& src, TIEBitmap& out, const RowContext& cx) {
  out.Location = ieMemory;
  int w = src.GetWidth(), h = src.GetHeight();
  if (!out.Allocate(w, h, ie24RGB)) return false;
  ConversionAccess access(src, out);
  TIEPixelFormat from = src.GetPixelFormat();
  std::vector<uint8_t> in(size_t(src.GetRowLen()));
  for (int y = 0; y < h; ++y) {
    std::memcpy(in.data(), src.GetScanline(y), in.size());
    to24(from, in.data(), rowOf(out, y), cx);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void TIEBitmap::SetPixelFormat(TIEPixelFormat Format) {
  if (Format != GetPixelFormat()) ConvertPixelFormat(Format);
}

void TIEBitmap::CopyAndConvertFormat(TIEBitmap* Source) {
  if (Source) convertFrom(*Source, true);
}

void ie::detail::convertKeepingSource(TIEBitmap& Dest, TIEBitmap& Source) { Dest.convertFrom(Source, false); }

void TIEBitmap::convertFrom(TIEBitmap& SourceRef, bool SourceTo24) {
  TIEBitmap* Source = &SourceRef;
  if (Source == this) return;
  TIEPixelFormat from = Source->GetPixelFormat(), to = GetPixelFormat();
  if (Location == ieTBitmap) return;
  if (Source->GetWidth() != GetWidth() || Source->GetHeight() != GetHeight()) return;
  if (SourceTo24 && throughRGB(from, to, BWConversion) && !IsEmpty() && !Source->IsEmpty()) {
    Source->ConvertPixelFormat(ie24RGB);
    // Without room for the 24-bit rows the source stays as it was and the
    // pair goes row by row below.
    if (Source->GetPixelFormat() == ie24RGB) return convertFrom(*Source, true);
    from = Source->GetPixelFormat();
  }

  if (from != ieNoFormat && from != to && !IsEmpty() && !Source->IsEmpty() && to != ieNoFormat) {
    const int w = width_, h = height_;
    RowContext cx;
    cx.width = w;
    cx.rangeMin = RangeMin;
    cx.rangeMax = RangeMax;
    std::vector<TIERGB> sourcePalette(256);
    if (from == ie8p)
      for (int i = 0; i < 256; ++i) sourcePalette[size_t(i)] = Source->GetPaletteColor(i);
    cx.palette = sourcePalette.data();
    // Going through 24-bit colour, a 16-bit source maps its values by its own range.
    RowContext via = cx;
    via.rangeMin = Source->RangeMin;
    via.rangeMax = Source->RangeMax;

    if (to == ie1g && BWConversion != 0) {
      // Threshold at the luminance of the average colour: reads any format.
      IEThresholdToBW(Source, this, -1, nullptr);
    } else if (to == ie8p && (from == ie1g || from == ie8g || from == ie16g || from == ie32f)) {
      if (from == ie1g) {
        SetPaletteColor(0, TIERGB{0, 0, 0});
        SetPaletteColor(1, TIERGB{255, 255, 255});
      } else {
        setGreyPalette(*this);
      }
      ConversionAccess access(*Source, *this);
      std::vector<uint8_t> in(size_t(Source->GetRowLen()));
      for (int y = 0; y < h; ++y) {
        std::memcpy(in.data(), Source->GetScanline(y), in.size());
        uint8_t* d = rowOf(*this, y);
        switch (from) {
          case ie1g:
            for (int x = 0; x < w; ++x) d[x] = (in[size_t(x >> 3)] & ie::kBitMask1[x & 7]) ? 1 : 0;
            break;
          case ie8g: std::memcpy(d, in.data(), size_t(std::min(rowLen_, Source->GetRowLen()))); break;
          case ie16g:
            for (int x = 0; x < w; ++x) d[x] = in[size_t(2 * x + 1)];
            break;
          default:
            for (int x = 0; x < w; ++x) d[x] = uint8_t(truncBits(double(load<float>(in.data() + 4 * x)) * 255.0));
            break;
        }
      }
    } else if (to == ie8p) {
      if (from == ie24RGB) {
        quantizeInto(*Source, *this);
      } else {
        TIEBitmap rgb;
        if (make24Copy(*Source, rgb, via)) quantizeInto(rgb, *this);
      }
    } else {
      ConversionAccess access(*Source, *this);
      // Rows of a file-backed source are copied out (the next row access of
      // either bitmap could unmap them); other rows stay where they are.
      bool copyRows = Source->Location == ieFile;
      std::vector<uint8_t> in(copyRows ? size_t(Source->GetRowLen()) : 0);
      std::vector<uint8_t> rgb(size_t(w) * 3);
      std::unique_ptr<LabConverter> lab;
      if (to == ieCIELab) lab = std::make_unique<LabConverter>();
      for (int y = 0; y < h; ++y) {
        const auto* s = static_cast<const uint8_t*>(Source->GetScanline(y));
        if (copyRows) {
          std::memcpy(in.data(), s, in.size());
          s = in.data();
        }
        uint8_t* d = rowOf(*this, y);
        if (to == ie1g) {
          if (!ditherRow(from, s, d, y, cx)) {
            to24(from, s, rgb.data(), via);
            ditherRow(ie24RGB, rgb.data(), d, y, cx);
          }
        } else if (to == ie24RGB) {
          to24(from, s, d, cx);
        } else if (from == ie24RGB) {
          from24(to, s, d, w, lab.get());
        } else if (!directRow(from, to, s, d, cx)) {
          to24(from, s, rgb.data(), via);
          from24(to, rgb.data(), d, w, lab.get());
        }
      }
    }
  }

  if (Source->HasAlphaChannel() && !isAlphaChannel_) GetAlphaChannel()->Assign(Source->GetAlphaChannel());
  SyncTBitmapPalette();
}

void TIEBitmap::ConvertPixelFormat(TIEPixelFormat Format) {
  if (Format >= IEPixelFormatCount) return;
  if (Location == ieTBitmap) {
    UpdateFromTBitmap();
    TIEPixelFormat from = pixelFormat_;
    if (bitmap_ && !bitmap_->Empty()) {
      TPixelFormat tpf = bitmap_->PixelFormat();
      if (tpf == pf1bit && Format == ie24RGB) {
        std::unique_ptr<TBitmap> clone(IECloneTBitmap(bitmap_));
        IEExpand1BitTBitmap(clone.get(), bitmap_, nullptr);
      } else if (tpf == pf24bit && Format == ie1g) {
        TIEBitmap wrapper;
        wrapper.EncapsulateTBitmap(bitmap_, false);
        wrapper.BWConversion = BWConversion;
        if (BWConversion == 0)
          IEOrderedDitherToBW(&wrapper, nullptr);
        else
          IEThresholdRGBToBW(&wrapper, -1, nullptr);
      } else if (from != Format && Format != ieNoFormat) {
        // Every other pair converts in memory and comes back: relabelling the
        // toolkit bitmap's rows would misread them. A format the toolkit cannot
        // hold moves the image to memory storage.
        TIEBitmap work;
        work.Location = ieMemory;
        work.Assign(this);
        work.RangeMin = RangeMin;
        work.RangeMax = RangeMax;
        work.PaletteColorCount = PaletteColorCount;
        work.ConvertPixelFormat(Format);
        if (work.GetPixelFormat() != Format) return;  // no room: nothing changes
        CopyFromTIEBitmap(&work);  // keeps this bitmap's alpha channel
        return;
      }
    } else if (Format == ie1g || Format == ie8p || Format == ie8g || Format == ie24RGB || Format == ie32RGB) {
      // Empty: the toolkit bitmap takes the format (and its colour table), so
      // that the format reads back from it.
      const int w = bitmap_ ? bitmap_->Width() : 0, h = bitmap_ ? bitmap_->Height() : 0;
      prepareTBitmap(w, h, Format);
      if (Format == ie8p) SyncTBitmapPalette();
    } else if (Format != ieNoFormat) {
      // A format the toolkit cannot hold moves the empty image to memory
      // storage, as a conversion of pixels does.
      FreeImage(false);
      Location = ieMemory;
      (void)Allocate(0, 0, Format);  // nothing to allocate; keeps the format
      return;
    } else {
      // No format: an empty image whose every size field is 0. The toolkit
      // bitmap (empty already, or never made) is made 0 x 0, and the re-reading
      // of its fields leaves such an image as it is.
      if (bitmap_) bitmap_->SetSize(0, 0);
      width_ = height_ = 0;
      palette_.clear();
      paletteLen_ = 0;
      setPixelFormatFields(ieNoFormat);
      rowTable_.clear();
      return;
    }
    width_ = -1;  // re-read size, format and rows from the toolkit bitmap
    UpdateFromTBitmap();
    return;
  }

  TIEPixelFormat from = pixelFormat_;
  // The same format has nothing to convert. Going through new rows would
  // leave them as allocated: the conversion writes no pixels for a pair of
  // equal formats, and the picture would be lost.
  if (Format == from) return;
  TIEBitmap old;
  old.AccessMode = AccessMode;
  MoveStorageTo(&old);
  // No format holds no pixels: the bitmap is left empty, every size field 0,
  // and its alpha channel goes with the rows it was the alpha of.
  if (Format == ieNoFormat) return;
  int w = old.width_, h = old.height_;
  TIEBitmap* alpha = old.alphaChannel_;
  old.alphaChannel_ = nullptr;
  width_ = w;
  height_ = h;
  pixelFormat_ = Format;
  reallocPending_ = false;
  if (Format != ieNoFormat && w > 0 && h > 0 && !allocateCore()) {
    // No room for the new rows: the image stays as it was rather than being lost.
    old.MoveStorageTo(this);
    alphaChannel_ = alpha;
    return;
  }
  if (from != ieNoFormat && !old.IsEmpty() && !IsEmpty()) {
    old.RangeMin = RangeMin;  // the source of this conversion is this bitmap's own pixels
    old.RangeMax = RangeMax;
    convertFrom(old, false);  // old goes away: converting it to 24-bit first would only cost a copy
  }
  if (!isAlphaChannel_) alphaChannel_ = alpha;
  else delete alpha;
}
