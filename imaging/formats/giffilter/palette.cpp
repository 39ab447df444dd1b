#include "imaging/formats/giffilter/palette.h"

#include <cstdlib>

namespace ie::detail::palette {

bool Palette::build(TIEBitmap& Bitmap, int Count, const char*& Failure) {
  count = Count < 1 ? 1 : (Count > 256 ? 256 : Count);
  colours.fill(TIERGB{});
  isGray = Bitmap.IsGrayScale();
  fromBitmap_ = false;
  if (Bitmap.GetPixelFormat() == ie8p) {
    for (int i = 0; i < count; ++i) colours[size_t(i)] = Bitmap.GetPaletteColor(i);
    fromBitmap_ = true;
    return true;
  }
  if (isGray) {
    for (int i = 0; i < count; ++i) {
      const uint8_t g = uint8_t(256 / count * i);
      colours[size_t(i)] = TIERGB{g, g, g};
    }
    return true;
  }
  Failure = "a colour image needs the colour quantizer, which the library does not hold yet";
  return false;
}

int Palette::index(const TIERGB& Color) const {
  if (isGray && !fromBitmap_) return Color.r * count / 256;
  for (int i = 0; i < count; ++i)
    if (colours[size_t(i)] == Color) return i;
  if (isGray) return Color.r * count / 256;
  return count;
}

int nearestIndex(const TIERGB* Palette, int Count, const TIERGB& Color) {
  int best = 1000, result = 0;
  for (int i = 0; i < Count; ++i) {
    const int d = std::abs(Palette[i].r - Color.r) + std::abs(Palette[i].g - Color.g) + std::abs(Palette[i].b - Color.b);
    if (d < best) {
      best = d;
      result = i;
    }
  }
  return result;
}

TIEBitmap* oneBitCopy(TIEBitmap&, const char*& Failure) {
  Failure = "a 1-bit copy needs the pixel-format conversion, which the library does not hold yet";
  return nullptr;
}

}  // namespace ie::detail::palette
