#pragma once
// What the codec exercises compare a re-encoded picture by: the same size and the same RGB
// value at every pixel, whatever the two pixel formats.
#include "imaging/core/ravovirov.h"

namespace vep::fuzz {

inline bool samePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (!(a.GetPixelAsRGB(x, y) == b.GetPixelAsRGB(x, y))) return false;
  return true;
}

}  // namespace vep::fuzz
