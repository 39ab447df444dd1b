// Colour-space routines of the processing unit that the imaging core and the
// I/O component call, and the expansion of 1-bit toolkit bitmaps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/iecolour.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/formats/ieformats.h"
#include "imaging/proc/varadivproc.h"
#include "platform/graphics.h"

namespace {
uint8_t channel(double v) { return uint8_t(std::clamp<long>(std::lround(std::nearbyint(v * 255)), 0, 255)); }
}  // namespace

void IEHSLToRGB(TIERGB& RGB, double Hue, double Saturation, double Lightness) {
  if (Hue < 0) Hue += 1;
  if (Hue > 1) Hue -= 1;
  Saturation = std::clamp(Saturation, 0.0, 1.0);
  Lightness = std::clamp(Lightness, 0.0, 1.0);
  if (Saturation == 0) {
    uint8_t v = channel(Lightness);
    RGB = TIERGB{v, v, v};
    return;
  }
  double m2 = Lightness <= 0.5 ? Lightness * (1 + Saturation) : Lightness + Saturation - Lightness * Saturation;
  double m1 = 2 * Lightness - m2;
  RGB.r = channel(IEHueToRGB(m1, m2, Hue + 1.0 / 3));
  RGB.g = channel(IEHueToRGB(m1, m2, Hue));
  RGB.b = channel(IEHueToRGB(m1, m2, Hue - 1.0 / 3));
}

void IERGBToHSL(double& Hue, double& Saturation, double& Lightness, uint32_t RGB) {
  double r = ((RGB >> 16) & 0xFF) / 255.0, g = ((RGB >> 8) & 0xFF) / 255.0, b = (RGB & 0xFF) / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  Lightness = (mx + mn) / 2;
  if (mx == mn) {
    Hue = Saturation = 0;
    return;
  }
  double d = mx - mn;
  Saturation = Lightness < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  double h = mx == r ? (g - b) / d : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
  Hue = h / 6;
  if (Hue < 0) Hue += 1;
}

void IEExpand1BitTBitmap(TBitmap* Source, TBitmap* Dest, TIEProgressContext* Progress) {
  // Only 1-bit rows are eight pixels a byte; any other source would come out as
  // noise. Dest is resized before Source is read, so the two must differ.
  if (!Source || !Dest || Source == Dest || Source->PixelFormat() != pf1bit) return;
  const int w = Source->Width(), h = Source->Height();
  Dest->SetSize(1, 1);
  Dest->SetPixelFormat(pf24bit);
  Dest->SetSize(w, h);
  if (Progress) Progress->PerUnit = 100.0 / (h + 0.5);
  const int wholeBytes = w / 8;
  const size_t tailBytes = size_t(w % 8) * 3;
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = Source->ScanLine(y);
    uint8_t* out = Dest->ScanLine(y);
    for (int i = 0; i < wholeBytes; ++i, out += 24) std::memcpy(out, IE1To24Table[in[i]].data(), 24);
    if (tailBytes) std::memcpy(out, IE1To24Table[in[wholeBytes]].data(), tailBytes);
    if (Progress && Progress->Progress)
      Progress->Progress(Progress->Sender, int(std::trunc((y + 1) * 100.0 / (h + 0.5))));
  }
}
