#pragma once
// Shared colour arithmetic, border drawing and control services of the control library.
#include <cstdint>
#include <string>

#include "platform/types.h"

class TCanvas;
class TControl;
class TWinControl;
class TFont;

// ---------------------------------------------------------------------------------------------
// Colours on the 0..240 hue / saturation / luminance scale.

enum TRzGradientColorStyle { gcsSystem, gcsMSOffice, gcsCustom };

// True when the screen shows more than 256 colours; set once at start-up.
extern bool FullColorDisplay;
// 0 blue (default), 1 olive, 2 silver.
extern Byte XPColorScheme;

void SplitHSL(TColor Color, Byte& H, Byte& S, Byte& L);
Byte HueOfColor(TColor Color);
TColor MakeHSLColor(Byte H, Byte S, Byte L);
TColor DarkenColor(TColor Color, Byte Amount);
TColor LightenColor(TColor Color, Byte Amount);
TColor AdjustColor(TColor Color, Integer Amount);
TColor BlendColors(TColor Color1, TColor Color2, Byte Weight);
TColor XorColors(TColor Color1, TColor Color2);
bool ColorsAreSimilar(TColor Color1, TColor Color2);
TColor ContrastColor(TColor Color, Byte Luminance);
Byte DetectXPColorScheme();
void GradientColorsForStyle(TRzGradientColorStyle Style, TColor& Start, TColor& Stop);
TColor FrameColorForStyle(TRzGradientColorStyle Style);
bool DisplayIsFullColor();
// Visual styles are never active on this platform; every control takes its classic path.
bool RzThemesEnabled();

// ---------------------------------------------------------------------------------------------
// Border styles and sides.

enum TSide { sdLeft, sdTop, sdRight, sdBottom };
// Set of TSide, stored as bits 1, 2, 4, 8.
using TSides = Byte;
constexpr TSides SideBit(TSide s) { return TSides(1u << unsigned(s)); }
constexpr TSides sdAllSides = 15;
constexpr bool HasSide(TSides sides, TSide s) { return (sides & SideBit(s)) != 0; }

enum TFrameStyleEx {
  fsNone, fsFlat, fsGroove, fsBump, fsLowered, fsButtonDown, fsRaised, fsButtonUp, fsStatus, fsPopup,
  fsFlatBold, fsFlatRounded
};
// The subrange fsNone .. fsFlatBold.
using TFrameStyle = TFrameStyleEx;

// ---------------------------------------------------------------------------------------------
// Windows version tests.

enum TRzWindowsVersion {
  winVer95, winVerNT4, winVer98, winVerME, winVer2000, winVerXP, winVer2003, winVerVista
};
bool RunningOnWindows(TRzWindowsVersion Version);
bool RunningOnWindowsOrLater(TRzWindowsVersion Version);

namespace rz::detail {
// Scheme number for a theme-manager colour name (compared upper-cased).
Byte schemeFromColorName(const std::string& name);

// Win32Platform (1 = 9x, 2 = NT) with major and minor version.
struct WindowsVersionInfo {
  int platform, major, minor;
};
WindowsVersionInfo currentWindowsVersion();
bool runningOnWindows(TRzWindowsVersion Version, const WindowsVersionInfo& os);
bool runningOnWindowsOrLater(TRzWindowsVersion Version, const WindowsVersionInfo& os);
}  // namespace rz::detail
