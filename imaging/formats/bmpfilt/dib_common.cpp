/*
 * Converts resolutions between metric and inch units and pads a file's colour map to a fixed 256
 * entries.
 */
#include <cmath>

#include "imaging/formats/bmpfilt/dib.h"

namespace ie::detail::bmp {

int32_t dpiFromPixelsPerMetre(int32_t ppm, int32_t fallback) {
  const double dpi = std::nearbyint(double(ppm) / 100.0 * 2.54);
  // A positive but tiny resolution takes the fallback too: 19 per metre is 0.48 dpi, rounded to 0.
  return dpi >= 1 ? int32_t(dpi) : fallback;
}

int32_t pixelsPerMetre(int32_t dpi) {
  const double ppm = std::nearbyint(double(dpi) / 2.54 * 100.0);
  return ppm > double(INT32_MAX) ? INT32_MAX : ppm < double(INT32_MIN) ? INT32_MIN : int32_t(ppm);
}

ColourTable colourTable(const std::vector<TIERGB>& map, int count) {
  ColourTable t{};
  for (int i = 0; i < count && i < 256 && size_t(i) < map.size(); ++i) t[size_t(i)] = map[size_t(i)];
  return t;
}

}  // namespace ie::detail::bmp
