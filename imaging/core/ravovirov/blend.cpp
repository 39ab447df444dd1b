// The 38 blend operations of the renderers: per channel in integer
// arithmetic, except soft light (16) in floating point and the four HSL
// operations (34 to 37), which exchange hue, saturation or lightness.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/blend_ops.h"
#include "imaging/proc/varadivproc.h"

namespace {

uint32_t packed(const TIERGB& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

}  // namespace

void IEBlendRGB(const TIERGB& Src, TIERGB& Dst, TIEBlendOperation Op) {
  if (ie::detail::withChannelOp(Op, [&]<int N>() {
        Dst = TIERGB{uint8_t(ie::detail::blendChannel<N>(Src.b, Dst.b)), uint8_t(ie::detail::blendChannel<N>(Src.g, Dst.g)),
                     uint8_t(ie::detail::blendChannel<N>(Src.r, Dst.r))};
      }))
    return;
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
