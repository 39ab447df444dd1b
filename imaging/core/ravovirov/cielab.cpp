// CIELab pixels: sRGB (D65) to L*a*b* as the ieCIELab format stores it, and back.
// The stored L byte is L x 2.5, so white is 250, not 255; stored files depend on
// that scale, so it is kept.
//
// The powers are the C library's (pow, cbrt), not IEPowerX87's extended-precision
// 2^(e log2 b): both give the same stored bytes for every one of the 2^24 colours
// in either direction, and the library's cost a twelfth as much per call.
#include <cmath>
#include <memory>

#include "imaging/core/ravovirov.h"

namespace ie::detail {

double cielabLinearChannel(int c) {
  double v = c / 255.0;
  return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

namespace {
double labF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

// Trunc to an integer whose low byte is kept; values that cannot be an int are 0.
uint8_t lowByteOfTrunc(double v) {
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return uint8_t(uint32_t(int32_t(v)));
}
}  // namespace

TIECIELab cielabFromLinear(double r, double g, double b) {
  double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
  double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
  double fx = labF(x), fy = labF(y), fz = labF(z);
  double l = y > 0.008856 ? 116.0 * fy - 16.0 : 903.3 * y;
  TIECIELab out;
  out.l = lowByteOfTrunc(l * 2.5);
  out.a = int8_t(lowByteOfTrunc(500.0 * (fx - fy)));
  out.b = int8_t(lowByteOfTrunc(200.0 * (fy - fz)));
  return out;
}

}  // namespace ie::detail

namespace ie::detail {
// IECIELab2RGB through a per-thread table of recent results: pictures repeat
// their colours, and the conversion costs three powers. The table is made by a
// thread's first conversion: as thread-local data it would be cleared for every
// thread, the program's first one included, whether it converts or not.
TIERGB cachedCIELab2RGB(uint32_t Lab) {
  constexpr int kBits = 14;
  struct Cache {
    uint32_t keys[1 << kBits];
    TIERGB values[1 << kBits];
    Cache() {
      for (uint32_t& k : keys) k = 0xFFFFFFFFu;
    }
  };
  static thread_local std::unique_ptr<Cache> made;
  if (!made) made = std::make_unique<Cache>();
  Cache& cache = *made;
  uint32_t slot = (Lab * 2654435761u) >> (32 - kBits);
  if (cache.keys[slot] != Lab) {
    cache.keys[slot] = Lab;
    cache.values[slot] = IECIELab2RGB(Lab);
  }
  return cache.values[slot];
}
}  // namespace ie::detail

TIECIELab IERGB2CIELab(uint32_t RGB) {
  using ie::detail::cielabLinearChannel;
  return ie::detail::cielabFromLinear(cielabLinearChannel(int((RGB >> 16) & 0xFF)),
                                      cielabLinearChannel(int((RGB >> 8) & 0xFF)), cielabLinearChannel(int(RGB & 0xFF)));
}

TIERGB IECIELab2RGB(uint32_t Lab) {
  double l = double(Lab & 0xFF) * 0.39215686275;
  double a = int8_t(uint8_t(Lab >> 8)), b = int8_t(uint8_t(Lab >> 16));
  double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  auto component = [](double f) {
    double cube = f * f * f;
    return cube <= 0.008856 ? (f - 0.13793103448) / 7.787 : cube;
  };
  double x = 0.95047 * component(fx), y = component(fy), z = 1.08883 * component(fz);
  double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
  double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
  double bl = 0.0557 * x - 0.2040 * y + 1.0570 * z;
  auto out = [](double v) -> uint8_t {
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    double s = std::nearbyint(v * 255.0);  // halves to even
    return s <= 0 ? 0 : s >= 255 ? 255 : uint8_t(s);
  };
  return TIERGB{out(bl), out(g), out(r)};
}
