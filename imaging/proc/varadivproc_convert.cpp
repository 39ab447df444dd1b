// Pixel-format conversion for the processing component, standing in for the
// imaging core's own until TIEBitmap converts formats itself: every format is
// read as 24-bit colour and written back in the wanted one.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "imaging/core/ieinit.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

namespace ie::detail {

// Makes Dest an in-memory 24-bit copy of Source, whatever format Source has. The same object on
// both sides is refused, because allocating Dest would discard the pixels still to be read.
bool copyAs24Bit(TIEBitmap& Source, TIEBitmap& Dest) {
  if (&Source == &Dest) return false;
  int w = Source.GetWidth(), h = Source.GetHeight();
  Dest.Location = ieMemory;
  if (Source.IsEmpty() || !Dest.Allocate(w, h, ie24RGB)) return false;
  KeepAccess keep(Source, iemRead);
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<TIERGB*>(row(Dest, y));
    for (int x = 0; x < w; ++x) out[x] = Source.GetPixelAsRGB(x, y);
  }
  Dest.UnmapAllRows();
  return true;
}

namespace {
// The value serves as the key of the palette map and as the argument of the CMYK and CIELab
// conversions, with red in bits 16 to 23.
uint32_t packed(const TIERGB& c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

// out (allocated here in `to`) from a 24-bit image.
bool from24Bit(TIEBitmap& rgb, TIEBitmap& out, TIEPixelFormat to) {
  int w = rgb.GetWidth(), h = rgb.GetHeight();
  out.Location = ieMemory;
  if (to == ie1g) {
    // The library's black-and-white rule: a threshold at the average luminance.
    IEThresholdToBW(&rgb, &out, -1, nullptr);
    // IEThresholdToBW returns nothing, so the format of out tells whether it got as far as
    // allocating it.
    return out.GetPixelFormat() == ie1g;
  }
  // Maps each packed colour to its palette index, numbered in the order the colours first appear.
  std::unordered_map<uint32_t, uint8_t> index;
  if (to == ie8p) {
    // Only images of at most 256 colours have a palette without a quantizer.
    for (int y = 0; y < h; ++y) {
      const auto* in = reinterpret_cast<const TIERGB*>(row(rgb, y));
      for (int x = 0; x < w; ++x) {
        uint32_t c = packed(in[x]);
        // Known colours are skipped before the count is tested, so an image of exactly 256 colours
        // passes and only a 257th one fails.
        if (index.count(c)) continue;
        if (index.size() == 256) return false;
        index.emplace(c, uint8_t(index.size()));
      }
    }
  }
  if (!out.Allocate(w, h, to)) return false;
  if (to == ie8p)
    for (const auto& [c, i] : index) out.SetPaletteColor(i, unpackRGB(c));
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const TIERGB*>(row(rgb, y));
    uint8_t* o = row(out, y);
    for (int x = 0; x < w; ++x) {
      const TIERGB& c = in[x];
      // The shared input of the 8-bit, 16-bit and floating-point grey formats.
      int grey = IERGBToGray(c);
      switch (to) {
        // The first pass entered every colour of the image, so this lookup finds its key and never
        // inserts one.
        case ie8p: o[x] = index[packed(c)]; break;
        case ie8g: o[x] = uint8_t(grey); break;
        case ie16g: {
          // 257 stretches a byte over the full 16-bit range: 0 stays 0, 128 becomes 32896 and 255
          // becomes 65535.
          uint16_t v = uint16_t(grey * 257);
          std::memcpy(o + 2 * x, &v, 2);
          break;
        }
        case ie24RGB: std::memcpy(o + 3 * x, &c, 3); break;
        case ie32f: {
          // The floating-point format holds grey as 0 to 1.
          float v = float(grey / 255.0);
          std::memcpy(o + 4 * x, &v, 4);
          break;
        }
        case ieCMYK: {
          TIECMYK v = IERGB2CMYK(packed(c));
          std::memcpy(o + 4 * x, &v, 4);
          break;
        }
        case ieRGB48: {
          TIERGB48 v{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)};
          std::memcpy(o + 6 * x, &v, 6);
          break;
        }
        case ieCIELab: {
          TIECIELab v = IERGB2CIELab(packed(c));
          std::memcpy(o + 3 * x, &v, 3);
          break;
        }
        case ie32RGB:
          std::memcpy(o + 4 * x, &c, 3);
          o[4 * x + 3] = 0;
          break;
        // A format without a case here fails on the first pixel, and the caller then drops out
        // unused.
        default: return false;
      }
    }
  }
  out.UnmapAllRows();
  return true;
}
}  // namespace

// Converts in place, going through 24-bit colour. Bitmap is only read until the closing copy, so
// an unsupported format, too many colours or a failed allocation leaves it unchanged. Asking for
// the format it already has succeeds even when it is empty.
bool convertPixelFormat(TIEBitmap& Bitmap, TIEPixelFormat Format) {
  TIEPixelFormat from = Bitmap.GetPixelFormat();
  if (from == Format) return true;
  if (Format == ieNoFormat || Bitmap.IsEmpty()) return false;
  TIEBitmap rgb, out;
  TIEBitmap* source = &rgb;
  // A 24-bit image is its own intermediate and needs no copy.
  if (from == ie24RGB) {
    source = &Bitmap;
  } else if (!copyAs24Bit(Bitmap, rgb)) {
    return false;
  }
  // Only other source formats get this far, so rgb has been filled by copyAs24Bit.
  if (Format == ie24RGB) {
    Bitmap.CopyFromTIEBitmap(&rgb);
    return Bitmap.GetPixelFormat() == ie24RGB;
  }
  if (!from24Bit(*source, out, Format)) return false;
  Bitmap.CopyFromTIEBitmap(&out);
  // The format is checked because the copy reports no result here.
  return Bitmap.GetPixelFormat() == Format;
}

}  // namespace ie::detail
