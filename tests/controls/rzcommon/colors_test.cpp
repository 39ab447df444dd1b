/*
 * These tests pin the colour arithmetic to exact values, so a change in rounding shows up as a
 * failure. Hue, saturation and luminance run on a scale up to 240, and the darken, lighten, adjust
 * and contrast checks can be followed as steps on that scale. Blending and XOR work on the RGB
 * channels instead. The last test covers the colours picked when visual styles are off.
 */
#include <gtest/gtest.h>

#include "controls/RzCommon.h"

namespace {

// Expected values on the 240 scale: pure colours have saturation 240 and luminance 120, and greys
// have hue and saturation 0.
struct Hsl {
  int h, s, l;
};

TEST(RzColors, SplitHSLOfKnownColours) {
  const struct { const char* name; TColor color; Hsl want; } kCases[] = {
      {"red", clRed, {0, 240, 120}},
      {"white", clWhite, {0, 0, 240}},
      {"black", clBlack, {0, 0, 0}},
      {"lime", clLime, {80, 240, 120}},
      {"blue", clBlue, {160, 240, 120}},
      {"grey 128", 0x808080, {0, 0, 120}},
      {"button face $C8D0D4 (system colour)", clBtnFace, {27, 29, 194}},
      {"fuchsia", clFuchsia, {200, 240, 120}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Byte h, s, l;
    SplitHSL(c.color, h, s, l);
    EXPECT_EQ(h, c.want.h);
    EXPECT_EQ(s, c.want.s);
    EXPECT_EQ(l, c.want.l);
  }
}

TEST(RzColors, MakeHSLColorRoundsHalvesToEven) {
  EXPECT_EQ(MakeHSLColor(0, 0, 120), TColor(0x808080));  // 127.5 -> 128
  EXPECT_EQ(MakeHSLColor(0, 240, 120), clRed);
  EXPECT_EQ(MakeHSLColor(0, 0, 0), clBlack);
  EXPECT_EQ(MakeHSLColor(0, 0, 240), clWhite);
  EXPECT_EQ(MakeHSLColor(0, 0, 255), clWhite);  // above the scale clips to white
  // Hue is divided by 239, so hue 80 is a touch past pure green and 40 short of pure yellow.
  EXPECT_EQ(MakeHSLColor(80, 240, 120), RGB(0, 255, 2));
  // 40 * 6 / 239 is about 1.004, just past yellow, so red has begun to fall: 255 * 0.996 rounds to
  // 254.
  EXPECT_EQ(MakeHSLColor(40, 240, 120), RGB(254, 255, 0));
}

TEST(RzColors, SplitAndRebuildRoundTripsPrimaryColours) {
  // These colours all have hue 0, which survives the trip. Lime would not: it splits to hue 80,
  // which rebuilds as RGB(0, 255, 2).
  for (TColor c : {clRed, clWhite, clBlack, clGray}) {
    SCOPED_TRACE(c);
    Byte h, s, l;
    SplitHSL(c, h, s, l);
    EXPECT_EQ(MakeHSLColor(h, s, l), c);
  }
}

TEST(RzColors, DarkenAndLightenStopAtBlackAndWhite) {
  // The amount is taken from or added to the luminance. Red starts at 120, so 120 less gives 0,
  // and 135 more gives 255, which stops at white.
  EXPECT_EQ(DarkenColor(clRed, 120), clBlack);
  EXPECT_EQ(DarkenColor(clRed, 255), clBlack);
  EXPECT_EQ(LightenColor(clRed, 135), clWhite);
  EXPECT_EQ(LightenColor(clBlack, 255), clWhite);
  EXPECT_EQ(DarkenColor(clWhite, 120), TColor(0x808080));
  EXPECT_EQ(LightenColor(clBlack, 120), TColor(0x808080));
}

TEST(RzColors, AdjustColorKeepsZeroAndClampsLargeAmounts) {
  EXPECT_EQ(AdjustColor(clBtnFace, 0), clBtnFace);  // unresolved system colour stays as it is
  EXPECT_EQ(AdjustColor(clGray, -30), DarkenColor(clGray, 30));
  EXPECT_EQ(AdjustColor(clGray, 30), LightenColor(clGray, 30));
  // 300 taken as a byte would be 44; it must reach white instead.
  EXPECT_EQ(AdjustColor(clGray, 300), clWhite);
  EXPECT_EQ(AdjustColor(clGray, -300), clBlack);
  // INT32_MIN has no positive counterpart in 32 bits, so the amount must be limited before its
  // sign is turned.
  EXPECT_EQ(AdjustColor(clGray, INT32_MIN), clBlack);
}

TEST(RzColors, BlendXorAndSimilarity) {
  EXPECT_EQ(BlendColors(clWhite, clBlack, 255), clWhite);
  EXPECT_EQ(BlendColors(clWhite, clBlack, 0), clBlack);
  EXPECT_EQ(BlendColors(clWhite, clBlack, 128), TColor(0x808080));  // 255*128/255 = 128
  // The weight belongs to the first colour: 51 / 255 is one fifth, so red is 200 / 5 = 40 and
  // green 200 * 4 / 5 = 160.
  EXPECT_EQ(BlendColors(RGB(200, 0, 100), RGB(0, 200, 100), 51), RGB(40, 160, 100));
  EXPECT_EQ(XorColors(RGB(0xF0, 0x0F, 0xFF), RGB(0xFF, 0xFF, 0xFF)), RGB(0x0F, 0xF0, 0x00));
  EXPECT_EQ(XorColors(clBtnFace, clBtnFace), clBlack);

  const TColor grey100 = MakeHSLColor(0, 0, 100), grey150 = MakeHSLColor(0, 0, 150),
               grey160 = MakeHSLColor(0, 0, 160);
  // A luminance gap of about 50 still counts as similar, and one of about 60 does not.
  EXPECT_TRUE(ColorsAreSimilar(grey100, grey150));
  EXPECT_FALSE(ColorsAreSimilar(grey100, grey160));
  EXPECT_FALSE(ColorsAreSimilar(clRed, clLime));  // same luminance, hues 80 apart
}

TEST(RzColors, ContrastColorTurnsTheHueByHalfACircle) {
  // The next line relies on this hue: 200 + 120 = 320, which wraps at 240 to 80. The second
  // argument replaces the luminance.
  ASSERT_EQ(HueOfColor(clFuchsia), 200);
  EXPECT_EQ(ContrastColor(clFuchsia, 90), MakeHSLColor(80, 240, 90));
  EXPECT_EQ(ContrastColor(clRed, 120), MakeHSLColor(120, 240, 120));
}

TEST(RzColors, SchemeNamesAndStyleColours) {
  // Case is ignored but spaces are not trimmed, and an unknown name falls back to scheme 0.
  const struct { const char* name; int scheme; } kNames[] = {
      {"", 0}, {"NormalColor", 0}, {"HomeStead", 1}, {"metallic", 2}, {"METALLIC", 2}, {"Metallic ", 0}};
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rz::detail::schemeFromColorName(c.name), c.scheme);
  }
  EXPECT_EQ(DetectXPColorScheme(), 0);

  // Visual styles are off, so every style takes the system colours.
  for (TRzGradientColorStyle s : {gcsSystem, gcsMSOffice, gcsCustom}) {
    // Cleared for each style, so values left over from the previous one cannot pass.
    TColor start = 0, stop = 0;
    GradientColorsForStyle(s, start, stop);
    EXPECT_EQ(start, clWindow);
    EXPECT_EQ(stop, DarkenColor(clBtnFace, 10));
    EXPECT_EQ(FrameColorForStyle(s), LightenColor(clBtnShadow, 30));
  }
}

}  // namespace
