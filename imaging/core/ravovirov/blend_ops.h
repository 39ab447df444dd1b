#pragma once
// The per-channel blend operations 0 to 30 as one formula each, shared by
// IEBlendRGB and the row renderers (which run them over whole rows).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/core/ravovirov.h"

namespace ie::detail {

// Op(s, d) for one channel; results are kept to their low byte by the caller.
template <int Op>
inline int blendChannel(int s, int d) {
  if constexpr (Op == 0) return s;
  else if constexpr (Op == 1) return std::min(d + s, 255);
  else if constexpr (Op == 2) return std::abs(d - s);
  else if constexpr (Op == 3) return std::min(d / std::max(s, 1), 255);
  else if constexpr (Op == 4) return (s * d) >> 8;
  else if constexpr (Op == 5) return d | s;
  else if constexpr (Op == 6) return d & s;
  else if constexpr (Op == 7) return d ^ s;
  else if constexpr (Op == 8) return std::max(d, s);
  else if constexpr (Op == 9) return std::min(d, s);
  else if constexpr (Op == 10) return (d + s) >> 1;
  else if constexpr (Op == 11) return 255 - (((255 - d) * (255 - s)) >> 8);
  else if constexpr (Op == 12) return 255 - std::abs(255 - s - d);
  else if constexpr (Op == 13) return s + d - ((s * d) >> 7);
  else if constexpr (Op == 14 || Op == 15) {
    // Both halves computed and one kept by a mask, so whole rows vectorise.
    int lo = (s * d) >> 7, hi = 255 - (((255 - s) * (255 - d)) >> 7);
    int low = -int((Op == 14 ? d : s) < 128);
    return (lo & low) | (hi & ~low);
  }
  else if constexpr (Op == 16) {
    // Soft light in floating point.
    double c = s / 255.0, e = d / 255.0;
    double v = c < 0.5 ? e * e * (1 - 2 * c) + 2 * c * e : std::sqrt(e) * (2 * c - 1) + 2 * e * (1 - c);
    return int(std::trunc(v * 255));
  } else if constexpr (Op == 17) {
    int k = 255 - (((255 - d) * (255 - s)) >> 8) - ((s * d) >> 8);
    return ((s * d) >> 8) + ((d * k) >> 8);
  } else if constexpr (Op == 18) return s == 255 ? 255 : std::min((d * 256) / (255 - s), 255);
  else if constexpr (Op == 19) return s == 0 ? 0 : std::max(255 - ((255 - d) << 8) / s, 0);
  else if constexpr (Op == 20) return d == 255 ? 255 : std::min((s * 256) / (255 - d), 255);
  else if constexpr (Op == 21) return d == 0 ? 0 : std::max(255 - ((255 - s) << 8) / d, 0);
  else if constexpr (Op == 22) {
    if (s + d < 256) return s == 255 ? 255 : std::min((d * 128) / (255 - s), 255);
    return std::max(255 - ((255 - s) << 7) / d, 0);
  } else if constexpr (Op == 23) {
    if (s + d < 256) return d == 255 ? 255 : std::min((s * 128) / (255 - d), 255);
    return std::max(255 - ((255 - d) << 7) / s, 0);
  } else if constexpr (Op == 24) return s == 255 ? 255 : std::min(d * d / (255 - s), 255);
  else if constexpr (Op == 25) return d == 255 ? 255 : std::min(s * s / (255 - d), 255);
  else if constexpr (Op == 26) return s == 0 ? 0 : std::max(255 - (255 - d) * (255 - d) / s, 0);
  else if constexpr (Op == 27) return d == 0 ? 0 : std::max(255 - (255 - s) * (255 - s) / d, 0);
  else if constexpr (Op == 28) return std::clamp(d + s - 256, 0, 255);
  else if constexpr (Op == 29) return std::min(IECosineTable[s] + IECosineTable[d], 255);
  else if constexpr (Op == 30) return std::clamp(d + 2 * s - 256, 0, 255);
  else return d;
}

// The hue blend (operation 34) over a row of 24-bit pixels: out := Op(c, d).
// out may be c itself.
void hueBlendRow(uint8_t* out, const uint8_t* c, const uint8_t* d, int pixels);

// Runs f.template operator()<Op>() for the runtime op 0..30 (false for others).
template <class F>
inline bool withChannelOp(int op, F&& f) {
  switch (op) {
#define VEP_BLEND_CASE(n) \
  case n: f.template operator()<n>(); return true;
    VEP_BLEND_CASE(0) VEP_BLEND_CASE(1) VEP_BLEND_CASE(2) VEP_BLEND_CASE(3) VEP_BLEND_CASE(4) VEP_BLEND_CASE(5)
    VEP_BLEND_CASE(6) VEP_BLEND_CASE(7) VEP_BLEND_CASE(8) VEP_BLEND_CASE(9) VEP_BLEND_CASE(10) VEP_BLEND_CASE(11)
    VEP_BLEND_CASE(12) VEP_BLEND_CASE(13) VEP_BLEND_CASE(14) VEP_BLEND_CASE(15) VEP_BLEND_CASE(16)
    VEP_BLEND_CASE(17) VEP_BLEND_CASE(18) VEP_BLEND_CASE(19) VEP_BLEND_CASE(20) VEP_BLEND_CASE(21)
    VEP_BLEND_CASE(22) VEP_BLEND_CASE(23) VEP_BLEND_CASE(24) VEP_BLEND_CASE(25) VEP_BLEND_CASE(26)
    VEP_BLEND_CASE(27) VEP_BLEND_CASE(28) VEP_BLEND_CASE(29) VEP_BLEND_CASE(30)
#undef VEP_BLEND_CASE
    default: return false;
  }
}

}  // namespace ie::detail
