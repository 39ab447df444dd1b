// Placeholders for the static pairs of units that the library does not hold
// yet. They only (re)establish the defaults that the core reads; each unit
// replaces its pair with its own when it is added.
#include "imaging/core/ieinit.h"

// Constant-initialised, so the static set-up at program start can use it in any order.
// clang 14 cannot evaluate libstdc++'s empty string as a constant: there it
// is made before every other static object instead (the fuzzing build).
#ifdef __clang__
__attribute__((init_priority(101))) std::string IETempFolder;
#else
constinit std::string IETempFolder;
#endif

void IEGDIPlusStaticInit() {}
void IEGDIPlusStaticFinal() {}

void IEPresetImagesStaticInit() {}
void IEPresetImagesStaticFinal() {}

// ---------------------------------------------------------------------------
// Colour formulas. Inks are stored inverted: 255 means no ink.

#include <algorithm>
#include <cmath>

void IECMYK2RGB(uint32_t CMYK, TIERGB& RGB) {
  uint32_t c = CMYK & 0xFF, m = (CMYK >> 8) & 0xFF, y = (CMYK >> 16) & 0xFF, k = CMYK >> 24;
  RGB.r = uint8_t(c * k / 255);
  RGB.g = uint8_t(m * k / 255);
  RGB.b = uint8_t(y * k / 255);
}

TIECMYK IERGB2CMYK(uint32_t RGB) {
  int r = (RGB >> 16) & 0xFF, g = (RGB >> 8) & 0xFF, b = RGB & 0xFF;
  int maxc = std::max({r, g, b});
  if (maxc == 0) return TIECMYK{255, 255, 255, 0};
  // Ink amounts relative to the darkest channel, then inverted for storage.
  auto ink = [&](int v) { return uint8_t(v * 255 / maxc); };
  return TIECMYK{ink(r), ink(g), ink(b), uint8_t(maxc)};
}

namespace {
double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double linearToSrgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;  // D65 white
double labF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; }
double labFInv(double t) { return t > 0.206893 ? t * t * t : (t - 16.0 / 116) / 7.787; }
int8_t clampSigned(double v) { return int8_t(std::clamp(std::trunc(v), -128.0, 127.0)); }
uint8_t clampUnsigned(double v) { return uint8_t(std::clamp(std::lround(v * 255), 0L, 255L)); }
}  // namespace

TIECIELab IERGB2CIELab(uint32_t RGB) {
  double r = srgbToLinear(((RGB >> 16) & 0xFF) / 255.0), g = srgbToLinear(((RGB >> 8) & 0xFF) / 255.0),
         b = srgbToLinear((RGB & 0xFF) / 255.0);
  double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / kXn, y = (0.2126 * r + 0.7152 * g + 0.0722 * b) / kYn,
         z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / kZn;
  double fx = labF(x), fy = labF(y), fz = labF(z);
  double l = std::clamp(116 * fy - 16, 0.0, 100.0);
  return TIECIELab{uint8_t(l * 2.5), clampSigned(500 * (fx - fy)), clampSigned(200 * (fy - fz))};
}

TIERGB IECIELab2RGB(uint32_t Lab) {
  double l = (Lab & 0xFF) * 100.0 / 255, a = int8_t((Lab >> 8) & 0xFF), bb = int8_t((Lab >> 16) & 0xFF);
  double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - bb / 200;
  double x = labFInv(fx) * kXn, y = labFInv(fy) * kYn, z = labFInv(fz) * kZn;
  double r = 3.2406 * x - 1.5372 * y - 0.4986 * z, g = -0.9689 * x + 1.8758 * y + 0.0415 * z,
         b = 0.0557 * x - 0.2040 * y + 1.0570 * z;
  auto out = [](double v) { return clampUnsigned(linearToSrgb(std::clamp(v, 0.0, 1.0))); };
  return TIERGB{out(b), out(g), out(r)};
}
