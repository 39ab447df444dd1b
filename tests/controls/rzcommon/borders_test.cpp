/*
 * Each test paints onto a small Surface and checks two results: the rectangle the painter returns
 * and the pixels it leaves behind. The returned rectangle is the space still free inside the
 * border, so a wrong inset shows even where the pixels look right. The row and column helpers give
 * a string with '#' where a pixel has the asked colour and '.' elsewhere, and unpainted pixels
 * read as white. Painting adds to what is already there, so cases that must not mix use a fresh
 * Surface. The glyph, focus and gradient tests also check state that outlives one call, such as
 * the brush, the clipping and a display flag.
 */
#include <gtest/gtest.h>

#include <string>

#include "controls/RzCommon.h"
#include "tests/controls/canvas_fixture.h"

namespace {

using rztest::Surface;

// The sides are a bit set, and each chosen side moves its own edge by one pixel. With left and
// bottom chosen, (0, 0, 6, 5) becomes (1, 0, 6, 4). The first colour goes to the left line and the
// second to the bottom line.
TEST(RzBorders, PaintSidesDrawsOnlyChosenSidesAndAlwaysShrinks) {
  Surface s(6, 5);
  const TRect r = PaintSides(s.canvas(), TRect(0, 0, 6, 5), clRed, clBlue, SideBit(sdLeft) | SideBit(sdBottom));
  EXPECT_EQ(r, TRect(1, 0, 6, 4));
  EXPECT_EQ(s.column(0, clRed), "####.");   // the bottom line overdraws (0, 4)
  EXPECT_EQ(s.row(4, clBlue), "######");
  EXPECT_EQ(s.row(0, clRed), "#.....");      // no top line

  // clNone draws nothing but the inset is still taken on all four sides, so a caller can reserve
  // the space of a border without showing it.
  Surface t(6, 5);
  EXPECT_EQ(PaintSides(t.canvas(), TRect(0, 0, 6, 5), clNone, clNone, sdAllSides), TRect(1, 1, 5, 4));
  for (int y = 0; y < 5; ++y) EXPECT_EQ(t.row(y, clWhite), "######") << y;
}

TEST(RzBorders, FramesReturnTheirInsideAndPaintTheirCorners) {
  const TColorRef shadow = ColorToRGB(clBtnShadow), light = ColorToRGB(clBtnHighlight),
                  dark = ColorToRGB(cl3DDkShadow), light3d = ColorToRGB(cl3DLight), white = ColorToRGB(clWhite);
  // The corners show which line wins where two sides meet, and inner11 is the pixel at (1, 1), the
  // start of the second ring. For the one-pixel flat frame that pixel already lies inside, so it
  // stays white. For the groove it is highlight, against shadow at (0, 0).
  const struct {
    const char* name;
    TFrameStyle style;
    TRect inside;
    TColorRef topLeft, topRight, bottomLeft, bottomRight, inner11;
  } kCases[] = {
      // Groove: the outer upper-left lines in shadow, the lower-right corner pixels in highlight.
      {"groove", fsGroove, {2, 2, 8, 8}, shadow, light, light, light, light},
      {"bump", fsBump, {2, 2, 8, 8}, light, shadow, shadow, shadow, shadow},
      {"flat", fsFlat, {1, 1, 9, 9}, dark, dark, dark, dark, white},
      {"raised", fsRaised, {2, 2, 8, 8}, light3d, dark, dark, dark, light},
      {"lowered", fsLowered, {2, 2, 8, 8}, shadow, light, light, light, dark},
      {"button up", fsButtonUp, {2, 2, 8, 8}, light, dark, dark, dark, light3d},
      {"flat bold", fsFlatBold, {2, 2, 8, 8}, shadow, shadow, shadow, shadow, shadow},
      {"none", fsNone, {0, 0, 10, 10}, white, white, white, white, white},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new Surface for each style keeps the lines of the previous style from passing as this
    // one's.
    Surface s(10, 10);
    EXPECT_EQ(PaintFrame(s.canvas(), TRect(0, 0, 10, 10), c.style), c.inside);
    EXPECT_EQ(s.at(0, 0), c.topLeft);
    EXPECT_EQ(s.at(9, 0), c.topRight);
    EXPECT_EQ(s.at(0, 9), c.bottomLeft);
    EXPECT_EQ(s.at(9, 9), c.bottomRight);
    EXPECT_EQ(s.at(1, 1), c.inner11);
  }
}

TEST(RzBorders, GrooveOnPartialSidesFixesItsCorners) {
  // Top and left only: the corner pixels at the open ends take the groove's colours.
  Surface s(10, 10);
  // Only the left and top edges move, by the groove's two pixels, while right and bottom stay at
  // 10. In the full groove (9, 0) is highlight, because the right side's line ends there; with no
  // right side it has to stay shadow.
  const TRect r = PaintFrameSides(s.canvas(), TRect(0, 0, 10, 10), fsGroove, SideBit(sdLeft) | SideBit(sdTop));
  EXPECT_EQ(r, TRect(2, 2, 10, 10));
  EXPECT_EQ(s.at(9, 0), ColorToRGB(clBtnShadow));  // top without right: A
  EXPECT_EQ(s.at(0, 9), ColorToRGB(clBtnShadow));  // left without bottom: A
  EXPECT_EQ(s.at(9, 1), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(s.at(1, 9), ColorToRGB(clBtnHighlight));
}

TEST(RzBorders, RoundedFlatFrameCutsItsCorners) {
  Surface s(10, 10);
  // The line is one pixel thick, yet the inset is two, because the cut corner steps through (2,
  // 0), (1, 1) and (0, 2), and (1, 1) lies in the second ring.
  EXPECT_EQ(PaintRoundedFlatFrame(s.canvas(), TRect(0, 0, 10, 10), clRed, sdAllSides), TRect(2, 2, 8, 8));
  EXPECT_EQ(s.row(0, clRed), "..######..");
  EXPECT_EQ(s.row(1, clRed), ".#......#.");
  EXPECT_EQ(s.row(2, clRed), "#........#");
  EXPECT_EQ(s.row(8, clRed), ".#......#.");
  EXPECT_EQ(s.row(9, clRed), "..######..");
}

TEST(RzBorders, ControlBorderOfStylesAndWidths) {
  {
    Surface s(10, 10);
    // With both styles fsNone and a border width of 0 there is nothing to inset, so the rectangle
    // comes back unchanged even though a bevel width of 1 is passed.
    EXPECT_EQ(PaintControlBorder(s.canvas(), TRect(0, 0, 10, 10), fsNone, fsNone, 0, sdAllSides, 1, clBtnFace,
                                 clBtnHighlight, clBtnShadow, clBtnShadow, 30, clBtnFace, clBtnFace, false),
              TRect(0, 0, 10, 10));
    for (int y = 0; y < 10; ++y) EXPECT_EQ(s.row(y, clWhite), "##########") << y;
  }
  {
    // Raised outer (2), two border-width rings, flat inner (1): 5 pixels on each side.
    Surface s(20, 20);
    const TRect r = PaintControlBorder(s.canvas(), TRect(0, 0, 20, 20), fsRaised, fsFlat, 2, sdAllSides, 1, clRed,
                                       clBtnHighlight, clBtnShadow, clBlue, 0, clBtnFace, clBtnFace, false);
    EXPECT_EQ(r, TRect(5, 5, 15, 15));
    // Walking in from the left at mid height, x = 0 and 1 belong to the raised frame, x = 2 and 3
    // to the border width and x = 4 to the inner flat frame. Row 10 is far from the corners, so no
    // top or bottom line can interfere.
    EXPECT_EQ(s.at(2, 10), ColorToRGB(clRed));
    EXPECT_EQ(s.at(3, 10), ColorToRGB(clRed));
    EXPECT_EQ(s.at(4, 10), ColorToRGB(clBlue));
  }
  {
    // Status with a bevel of 3 uses shadow above and highlight below, three rings deep.
    Surface s(20, 20);
    const TRect r = PaintControlBorder(s.canvas(), TRect(0, 0, 20, 20), fsStatus, fsNone, 0, sdAllSides, 3, clRed,
                                       clLime, clBlue, clBtnShadow, 30, clBtnFace, clBtnFace, false);
    EXPECT_EQ(r, TRect(3, 3, 17, 17));
    // These are the innermost of the three rings: x = 2 on the left and x = 17 on the right, since
    // the right side covers 17 to 19. A bevel drawn only one or two pixels deep would leave both
    // white.
    EXPECT_EQ(s.at(2, 10), ColorToRGB(clBlue));
    EXPECT_EQ(s.at(17, 10), ColorToRGB(clLime));
  }
}

TEST(RzBorders, RoundedControlBorderFillsItsCutCorners) {
  // Opaque: the cut corners show the parent's colour, the ring inside them the control's colour
  // (nothing else is framed), and the rounded frame does the moving.
  Surface s(10, 10);
  EXPECT_EQ(PaintControlBorder(s.canvas(), TRect(0, 0, 10, 10), fsFlatRounded, fsNone, 0, sdAllSides, 1, clRed,
                               clBtnHighlight, clBtnShadow, clBlue, 0, clLime, clYellow, false),
            TRect(2, 2, 8, 8));
  EXPECT_EQ(s.row(0, clYellow), "##......##");
  EXPECT_EQ(s.row(0, clBlue), "..######..");
  EXPECT_EQ(s.row(1, clYellow), "#........#");
  EXPECT_EQ(s.row(1, clBlue), ".#......#.");
  // Row 2 has the blue frame at x = 0 and 9, and the control's colour just inside it at x = 1 and
  // 8. Row 4 then shows that x = 2 to 7 is left unpainted.
  EXPECT_EQ(s.row(2, clLime), ".#......#.");
  EXPECT_EQ(s.row(4, clWhite), "..######..");

  // Transparent with a border width: the corners stay untouched, the border colour ring sits one
  // pixel in under the rounded frame, and the border width ring follows inside.
  Surface t(10, 10);
  // The rounded frame takes two pixels and the border width one more, which gives (3, 3, 7, 7).
  // The ring under the rounded frame shares those two pixels and adds no inset.
  EXPECT_EQ(PaintControlBorder(t.canvas(), TRect(0, 0, 10, 10), fsFlatRounded, fsNone, 1, sdAllSides, 1, clRed,
                               clBtnHighlight, clBtnShadow, clBlue, 0, clLime, clYellow, true),
            TRect(3, 3, 7, 7));
  EXPECT_EQ(t.row(0, clWhite), "##......##");
  EXPECT_EQ(t.row(1, clBlue), ".#......#.");
  // Here x = 1 and 8 come from the ring under the frame, and x = 2 to 7 from the top line of the
  // border width ring. Further down, row 5 shows both rings side by side, at x = 1 and 2 and again
  // at 7 and 8.
  EXPECT_EQ(t.row(2, clRed), ".########.");
  EXPECT_EQ(t.row(5, clRed), ".##....##.");
}

TEST(RzBorders, FocusFrameDotsEverySecondPixel) {
  Surface s(8, 6);
  EXPECT_EQ(PaintFocusFrame(s.canvas(), TRect(0, 0, 8, 6)), TRect(1, 1, 7, 5));
  // Each line dots the pixels after its start: x = 1, 3, 5, 7 across, y = 1, 3, 5 down.
  EXPECT_EQ(s.row(0, clBlack), ".#.#.#.#");
  // The bottom line dots x = 1, 3, 5 and 7, and the left line adds (0, 5), so two dots touch in
  // this corner. The upper right corner does the same, while (0, 0) starts both of its lines and
  // stays empty.
  EXPECT_EQ(s.row(5, clBlack), "##.#.#.#");
  EXPECT_EQ(s.column(0, clBlack), ".#.#.#");
  EXPECT_EQ(s.column(7, clBlack), "##.#.#");
  EXPECT_EQ(s.row(2, clBlack), "........");
}

TEST(RzBorders, ClassicArrowGlyphsAreSolidTriangles) {
  // The directions are 0 up, 1 down, 2 left and 3 right. Every triangle is seven pixels along its
  // base and four deep.
  const struct { const char* name; int direction; const char* rows[9]; } kCases[] = {
      {"down", 1,
       {".........", ".........", ".#######.", "..#####..", "...###...", "....#....", ".........", ".........",
        "........."}},
      {"up", 0,
       {".........", ".........", "....#....", "...###...", "..#####..", ".#######.", ".........", ".........",
        "........."}},
      {"right", 3,
       {".........", "..#......", "..##.....", "..###....", "..####...", "..###....", "..##.....", "..#......",
        "........."}},
      {"left", 2,
       {".........", ".....#...", "....##...", "...###...", "..####...", "...###...", "....##...", ".....#...",
        "........."}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Surface s(9, 9);
    PaintArrowGlyph(s.canvas(), TRect(0, 0, 9, 9), 0, c.direction, false, true);
    for (int y = 0; y < 9; ++y) EXPECT_EQ(s.row(y, clBlack), c.rows[y]) << "row " << y;
  }
  // A dark brush switches the arrow to the dark shadow colour; disabled arrows are grey.
  Surface dark(9, 9, clBlack);
  dark.canvas()->Brush()->SetColor(clBlack);
  PaintArrowGlyph(dark.canvas(), TRect(0, 0, 9, 9), 0, 1, false, true);
  // (4, 5) is the tip of the downward triangle, a single pixel that the glyph is sure to cover.
  EXPECT_EQ(dark.at(4, 5), ColorToRGB(cl3DDkShadow));
  EXPECT_EQ(dark.canvas()->Brush()->Color(), clBlack);  // brush restored
  Surface off(9, 9);
  PaintArrowGlyph(off.canvas(), TRect(0, 0, 9, 9), 0, 1, false, false);
  EXPECT_EQ(off.at(4, 5), ColorToRGB(clBtnShadow));
}

TEST(RzBorders, CloseGlyphColoursComeFromTheStateOnly) {
  // Reduces the glyph to its shape: any colour but white becomes '#', so crosses painted in
  // different colours can be compared as strings. The mask drops the top byte, which is not part
  // of the RGB value.
  auto picture = [](TCanvas* c, int size) {
    std::string all;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) all += (c->Pixels(x, y) & 0xFFFFFF) == ColorToRGB(clWhite) ? '.' : '#';
    return all;
  };
  for (int size : {9, 16}) {  // the small and the large cross
    SCOPED_TRACE(size);
    Surface plain(size, size);
    PaintCloseGlyph(plain.canvas(), TRect(0, 0, size, size), clRed, false, true);
    const std::string cross = picture(plain.canvas(), size);
    // Without this check a painter that drew nothing would pass all the shape comparisons below.
    EXPECT_NE(cross.find('#'), std::string::npos);
    // A pixel where the strokes meet: (4, 4) for size 9 and (8, 7) for size 16.
    const int cx = size / 2, cy = (size - 1) / 2;
    EXPECT_EQ(plain.at(cx, cy), ColorToRGB(clRed));
    EXPECT_EQ(plain.canvas()->Brush()->Color(), clWhite);  // brush back as it was
    // Pressed and Enabled are accepted but change nothing.
    for (bool pressed : {false, true})
      for (bool enabled : {false, true}) {
        Surface s(size, size);
        PaintCloseGlyph(s.canvas(), TRect(0, 0, size, size), clRed, pressed, enabled);
        EXPECT_EQ(picture(s.canvas(), size), cross);
      }
    // The style picks the colour only while enabled; disabled gives the shadow colour for both
    // styles.
    const struct { int style; bool enabled; TColor want; } kStates[] = {
        {0, true, clBlack}, {0, false, clBtnShadow}, {1, true, clBtnText}, {1, false, clBtnShadow}};
    for (const auto& c : kStates) {
      Surface s(size, size);
      PaintCloseGlyphState(s.canvas(), TRect(0, 0, size, size), c.style, false, c.enabled);
      EXPECT_EQ(s.at(cx, cy), ColorToRGB(c.want)) << "style " << c.style << " enabled " << c.enabled;
      EXPECT_EQ(picture(s.canvas(), size), cross);
    }
  }
}

TEST(RzBorders, GradientRingOnlyTouchesTheOuterTwoPixels) {
  Surface s(12, 12);
  // Both ends of the gradient are red, so each pixel of the ring must be exactly red, whatever the
  // number of steps.
  PaintGradientRing(s.canvas(), TRect(0, 0, 12, 12), gdHorizontalEnd, clRed, clRed);
  EXPECT_EQ(s.row(0, clRed), "############");
  EXPECT_EQ(s.row(5, clRed), "##........##");
  // The caller's clipping is back afterwards.
  s.canvas()->Brush()->SetColor(clBlue);
  // This fill reaches the middle and the ring alike only if no clip region is left on the canvas.
  s.canvas()->FillRect(TRect(0, 0, 12, 12));
  EXPECT_EQ(s.row(5, clBlue), "############");

  // Without full colour the ring is not painted at all. The flag is shared beyond this test, so it
  // has to be set back before later tests run.
  FullColorDisplay = false;
  Surface t(12, 12);
  PaintGradientRing(t.canvas(), TRect(0, 0, 12, 12), gdHorizontalEnd, clRed, clRed);
  FullColorDisplay = true;
  EXPECT_EQ(t.row(0, clWhite), "############");
}

}  // namespace
