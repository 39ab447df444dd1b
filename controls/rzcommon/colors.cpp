// Colour arithmetic on the 0..240 HSL scale and the Windows XP colour schemes.
#include <algorithm>
#include <cmath>

#include "controls/RzCommon.h"
#include "platform/sysutils.h"

namespace {

// Rounds to the nearest integer with halves to even, as the colour tables were built.
int roundEven(double v) { return int(std::nearbyint(v)); }

Byte toByte(int v) { return Byte(std::clamp(v, 0, 255)); }

struct SchemeColors {
  TColor gradientStart, gradientStop, frame;
};
// Indexed by XPColorScheme: blue, olive ("HOMESTEAD"), silver ("METALLIC"); values are $BBGGRR.
constexpr SchemeColors kSchemes[] = {
    {0xFFEFE3, 0xEABB99, 0xBF7F57},
    {0xEDFFFF, 0x92C7B8, 0x77A17F},
    {0xFFF9F9, 0xD0BCBD, 0xB19F9F},
};

struct SchemeName {
  const char* name;
  Byte scheme;
};
constexpr SchemeName kSchemeNames[] = {{"HOMESTEAD", 1}, {"METALLIC", 2}};

}  // namespace

void SplitHSL(TColor Color, Byte& H, Byte& S, Byte& L) {
  const TColorRef c = ColorToRGB(Color);
  const double r = GetRValue(c) / 255.0, g = GetGValue(c) / 255.0, b = GetBValue(c) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) / 2;
  double h = 0, s = 0;
  if (mx != mn) {
    const double d = mx - mn;
    s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (r == mx)
      h = (g - b) / d;
    else if (g == mx)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h /= 6;
    if (h < 0) h += 1;
  }
  H = toByte(roundEven(h * 240));
  S = toByte(roundEven(s * 240));
  L = toByte(roundEven(l * 240));
}

Byte HueOfColor(TColor Color) {
  Byte h, s, l;
  SplitHSL(Color, h, s, l);
  return h;
}

TColor MakeHSLColor(Byte H, Byte S, Byte L) {
  // The hue is divided by 239 so that 240 (which lies next to 0) still lands in the last sextant.
  const double h = H / 239.0, s = S / 240.0, l = L / 240.0;
  const double m2 = l < 0.5 ? l * (1 + s) : l + s - l * s;
  if (m2 <= 0) return clBlack;
  const double m1 = 2 * l - m2;
  const double f = h * 6;
  const int sextant = int(f);
  const double v = m2 * ((m2 - m1) / m2) * (f - sextant);
  const double up = m1 + v, down = m2 - v;
  double rgb[3];
  switch (sextant) {
    case 0: rgb[0] = m2; rgb[1] = up; rgb[2] = m1; break;
    case 1: rgb[0] = down; rgb[1] = m2; rgb[2] = m1; break;
    case 2: rgb[0] = m1; rgb[1] = m2; rgb[2] = up; break;
    case 3: rgb[0] = m1; rgb[1] = down; rgb[2] = m2; break;
    case 4: rgb[0] = up; rgb[1] = m1; rgb[2] = m2; break;
    case 5: rgb[0] = m2; rgb[1] = m1; rgb[2] = down; break;
    default: rgb[0] = m2; rgb[1] = up; rgb[2] = m1; break;
  }
  // A component above 1 (a luminance above 240) is 1. One below 0 (only a saturation above 240
  // gives one) is 0: rounded as it is, it would wrap into a bright byte.
  int out[3];
  for (int i = 0; i < 3; ++i) out[i] = toByte(roundEven(std::min(rgb[i], 1.0) * 255));
  return RGB(out[0], out[1], out[2]);
}

TColor DarkenColor(TColor Color, Byte Amount) {
  Byte h, s, l;
  SplitHSL(Color, h, s, l);
  return MakeHSLColor(h, s, Byte(std::max(int(l) - int(Amount), 0)));
}

TColor LightenColor(TColor Color, Byte Amount) {
  Byte h, s, l;
  SplitHSL(Color, h, s, l);
  // Luminance may pass 240 here; MakeHSLColor clips, so strong lightening ends in white.
  return MakeHSLColor(h, s, Byte(std::min(int(l) + int(Amount), 255)));
}

TColor AdjustColor(TColor Color, Integer Amount) {
  // Amounts beyond a byte are clamped rather than wrapped: 300 must not lighten by 44.
  if (Amount < 0) return DarkenColor(Color, Byte(std::min(-int64_t(Amount), int64_t(255))));
  if (Amount == 0) return Color;
  return LightenColor(Color, Byte(std::min(Amount, 255)));
}

TColor BlendColors(TColor Color1, TColor Color2, Byte Weight) {
  const TColorRef a = ColorToRGB(Color1), b = ColorToRGB(Color2);
  const float x = float(Weight) / 255.0f;
  auto mix = [&](int c1, int c2) { return toByte(roundEven(c1 * double(x) + c2 * (1.0 - double(x)))); };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
             mix(GetBValue(a), GetBValue(b)));
}

TColor XorColors(TColor Color1, TColor Color2) {
  return TColor((ColorToRGB(Color1) ^ ColorToRGB(Color2)) & 0xFFFFFF);
}

bool ColorsAreSimilar(TColor Color1, TColor Color2) {
  Byte h1, s1, l1, h2, s2, l2;
  SplitHSL(Color1, h1, s1, l1);
  SplitHSL(Color2, h2, s2, l2);
  return std::abs(int(h1) - int(h2)) < 20 && std::abs(int(l1) - int(l2)) < 60;
}

TColor ContrastColor(TColor Color, Byte Luminance) {
  const Byte hue = HueOfColor(Color);
  return MakeHSLColor(Byte(hue < 120 ? hue + 120 : hue - 120), 240, Luminance);
}

namespace rz::detail {
Byte schemeFromColorName(const std::string& name) {
  const std::string upper = UpperCase(name);
  for (const SchemeName& row : kSchemeNames)
    if (upper == row.name) return row.scheme;
  return 0;
}
}  // namespace rz::detail

Byte DetectXPColorScheme() {
  // There is no theme-manager registry here; its missing value reads as empty, the blue scheme.
  return rz::detail::schemeFromColorName("");
}

bool RzThemesEnabled() { return false; }

void GradientColorsForStyle(TRzGradientColorStyle Style, TColor& Start, TColor& Stop) {
  if (Style == gcsMSOffice && RzThemesEnabled() && XPColorScheme <= 2) {
    Start = kSchemes[XPColorScheme].gradientStart;
    Stop = kSchemes[XPColorScheme].gradientStop;
    return;
  }
  Start = clWindow;
  Stop = DarkenColor(clBtnFace, 10);
}

TColor FrameColorForStyle(TRzGradientColorStyle Style) {
  if (Style == gcsMSOffice && RzThemesEnabled())
    return XPColorScheme <= 2 ? kSchemes[XPColorScheme].frame : clBtnShadow;
  return LightenColor(clBtnShadow, 30);
}

bool DisplayIsFullColor() {
  // The screen is 32 bits per pixel.
  return true;
}
