// The 38 blend operations of the renderers: per channel in integer
// arithmetic, except soft light (16) in floating point and the four HSL
// operations (34 to 37), which exchange hue, saturation or lightness.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/core/ravovirov.h"
#include "imaging/proc/varadivproc.h"

namespace {

int channel(int s, int d, int op) {
  switch (op) {
    case 0: return s;
    case 1: return std::min(d + s, 255);
    case 2: return std::abs(d - s);
    case 3: return std::min(d / std::max(s, 1), 255);
    case 4: return (s * d) >> 8;
    case 5: return d | s;
    case 6: return d & s;
    case 7: return d ^ s;
    case 8: return std::max(d, s);
    case 9: return std::min(d, s);
    case 10: return (d + s) >> 1;
    case 11: return 255 - (((255 - d) * (255 - s)) >> 8);
    case 12: return 255 - std::abs(255 - s - d);
    case 13: return s + d - ((s * d) >> 7);
    case 14: return d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    case 15: return s < 128 ? (s * d) >> 7 : 255 - (((255 - d) * (255 - s)) >> 7);
    case 16: {
      double c = s / 255.0, e = d / 255.0;
      double v = c < 0.5 ? e * e * (1 - 2 * c) + 2 * c * e : std::sqrt(e) * (2 * c - 1) + 2 * e * (1 - c);
      return int(std::trunc(v * 255));
    }
    case 17: {
      int k = 255 - (((255 - d) * (255 - s)) >> 8) - ((s * d) >> 8);
      return ((s * d) >> 8) + ((d * k) >> 8);
    }
    case 18: return s == 255 ? 255 : std::min((d * 256) / (255 - s), 255);
    case 19: return s == 0 ? 0 : std::max(255 - ((255 - d) << 8) / s, 0);
    case 20: return d == 255 ? 255 : std::min((s * 256) / (255 - d), 255);
    case 21: return d == 0 ? 0 : std::max(255 - ((255 - s) << 8) / d, 0);
    case 22:
      if (s + d < 256) return s == 255 ? 255 : std::min((d * 128) / (255 - s), 255);
      return std::max(255 - ((255 - s) << 7) / d, 0);
    case 23:
      if (s + d < 256) return d == 255 ? 255 : std::min((s * 128) / (255 - d), 255);
      return std::max(255 - ((255 - d) << 7) / s, 0);
    case 24: return s == 255 ? 255 : std::min(d * d / (255 - s), 255);
    case 25: return d == 255 ? 255 : std::min(s * s / (255 - d), 255);
    case 26: return s == 0 ? 0 : std::max(255 - (255 - d) * (255 - d) / s, 0);
    case 27: return d == 0 ? 0 : std::max(255 - (255 - s) * (255 - s) / d, 0);
    case 28: return std::clamp(d + s - 256, 0, 255);
    case 29: return std::min(IECosineTable[s] + IECosineTable[d], 255);
    case 30: return std::clamp(d + 2 * s - 256, 0, 255);
    default: return d;
  }
}

uint32_t packed(const TIERGB& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

}  // namespace

void IEBlendRGB(const TIERGB& Src, TIERGB& Dst, TIEBlendOperation Op) {
  if (Op <= 30) {
    Dst = TIERGB{uint8_t(channel(Src.b, Dst.b, Op)), uint8_t(channel(Src.g, Dst.g, Op)),
                 uint8_t(channel(Src.r, Dst.r, Op))};
    return;
  }
  switch (Op) {
    case 31: Dst.r = Src.r; return;
    case 32: Dst.g = Src.g; return;
    case 33: Dst.b = Src.b; return;
    case 34:
    case 35:
    case 36:
    case 37: {
      double sh, ss, sl, dh, ds, dl;
      IERGBToHSL(sh, ss, sl, packed(Src));
      IERGBToHSL(dh, ds, dl, packed(Dst));
      if (Op == 34) IEHSLToRGB(Dst, sh, ds, dl);
      if (Op == 35) IEHSLToRGB(Dst, dh, ss, dl);
      if (Op == 36) IEHSLToRGB(Dst, sh, ss, dl);
      if (Op == 37) IEHSLToRGB(Dst, sh, ds, sl);
      return;
    }
    default: return;
  }
}
