#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/RzGrafx.h"
#include "tests/controls/canvas_fixture.h"

namespace {

using rztest::Surface;

int red(TColorRef c) { return GetRValue(c); }

TEST(RzGradients, EndStylesRunFromStartToStop) {
  // The first row is exactly the start colour; row y is start + (stop - start) * y / h, truncated.
  Surface s(7, 10);
  PaintGradient(s.canvas(), TRect(0, 0, 7, 10), gdHorizontalEnd, clBlack, RGB(200, 100, 0), 1);
  EXPECT_EQ(s.at(3, 0), ColorToRGB(clBlack));
  EXPECT_EQ(s.at(3, 9), TColorRef(RGB(180, 90, 0)));
  EXPECT_EQ(s.at(0, 5), s.at(6, 5));  // horizontal bands

  Surface v(10, 4);
  PaintGradient(v.canvas(), TRect(0, 0, 10, 4), gdVerticalEnd, RGB(0, 0, 200), clBlack, 1);
  EXPECT_EQ(v.at(0, 2), TColorRef(RGB(0, 0, 200)));
  EXPECT_EQ(v.at(9, 2), TColorRef(RGB(0, 0, 20)));
}

TEST(RzGradients, EmptyRectanglesDrawNothing) {
  for (TGradientDirection d : {gdDiagonalUp, gdHorizontalEnd, gdHorizontalCenter, gdSquareBox, gdVerticalEnd}) {
    SCOPED_TRACE(d);
    Surface s(6, 6);
    PaintGradient(s.canvas(), TRect(1, 1, 5, 1), d, clRed, clBlue, 1);
    PaintGradient(s.canvas(), TRect(1, 1, 1, 5), d, clRed, clBlue, 1);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(s.row(y, clWhite), "######") << y;
  }
}

TEST(RzGradients, CentreStyleShowsStartAtBothEndsAndStopInTheMiddle) {
  Surface s(12, 20);
  PaintGradient(s.canvas(), TRect(0, 0, 12, 20), gdHorizontalCenter, clBlack, RGB(220, 0, 0), 1);
  EXPECT_EQ(s.at(5, 0), ColorToRGB(clBlack));
  EXPECT_EQ(s.at(5, 19), ColorToRGB(clBlack));
  EXPECT_EQ(s.at(5, 10), TColorRef(RGB(220, 0, 0)));
  EXPECT_EQ(s.at(0, 7), s.at(11, 7));  // widened by repeated blits
  for (int y = 1; y <= 10; ++y) EXPECT_GE(red(s.at(5, y)), red(s.at(5, y - 1))) << y;
  for (int y = 11; y < 20; ++y) EXPECT_LE(red(s.at(5, y)), red(s.at(5, y - 1))) << y;
  // Both ends exactly, also where the steps do not divide the colour range: summing a truncated
  // step once left the top row at $FEFEFE.
  for (int h : {13, 14, 29}) {
    SCOPED_TRACE(h);
    Surface w(8, h, clBlue);
    PaintGradient(w.canvas(), TRect(0, 0, 8, h), gdHorizontalCenter, clWhite, clBlack, 1);
    EXPECT_EQ(w.at(3, 0), ColorToRGB(clWhite));
    EXPECT_EQ(w.at(3, h - 1), ColorToRGB(clWhite));
    EXPECT_EQ(w.at(3, h / 2), ColorToRGB(clBlack));
  }
}

TEST(RzGradients, OnePixelCentreStylesAreStillPainted) {
  // A centre style one pixel across has its centre at 0; it must be painted in the centre
  // colour rather than left as the blank temporary bitmap.
  const struct { const char* name; TGradientDirection style; int w, h; } kCases[] = {
      {"horizontal centre, one row", gdHorizontalCenter, 9, 1},
      {"vertical centre, one column", gdVerticalCenter, 1, 9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Surface s(c.w, c.h, clBlue);
    PaintGradient(s.canvas(), TRect(0, 0, c.w, c.h), c.style, clBlack, RGB(220, 0, 0), 1);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) EXPECT_EQ(s.at(x, y), TColorRef(RGB(220, 0, 0))) << x << "," << y;
  }
  // Two pixels across: the start colour at the near edge, the centre colour beside it.
  Surface two(2, 9, clBlue);
  PaintGradient(two.canvas(), TRect(0, 0, 2, 9), gdVerticalCenter, clBlack, RGB(220, 0, 0), 1);
  EXPECT_EQ(two.column(0, clBlack), "#########");
  EXPECT_EQ(two.at(1, 4), TColorRef(RGB(220, 0, 0)));
}

TEST(RzGradients, EveryStyleCoversThinAndOddRectangles) {
  // Black to red leaves green and blue at 0, so any pixel with either is background or the
  // blank temporary bitmap showing through.
  for (int d = gdDiagonalUp; d <= gdBigSquareBox; ++d)
    for (int w : {1, 2, 3, 13, 50})
      for (int h : {1, 2, 3, 13, 77})
        for (int bands : {1, 64}) {
          SCOPED_TRACE(testing::Message() << "style " << d << ", " << w << "x" << h << ", bands " << bands);
          Surface s(w, h, clBlue);
          PaintGradient(s.canvas(), TRect(0, 0, w, h), TGradientDirection(d), clBlack, RGB(220, 0, 0), bands);
          int uncovered = 0;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) uncovered += (s.at(x, y) & 0xFFFF00) != 0;
          ASSERT_EQ(uncovered, 0);
        }
}

TEST(RzGradients, ColorBandsMergeNeighbouringSteps) {
  for (int bands : {4, 64}) {
    SCOPED_TRACE(bands);
    Surface s(8, 60);
    PaintGradientBitmap(s.canvas(), TRect(0, 0, 8, 60), gdHorizontalEnd, clBlack, clWhite, bands);
    // Bands are laid from the bottom; only the last one, at the top, may be cut short.
    int runStart = 59;
    for (int y = 58; y >= 0; --y) {
      if (s.at(2, y) != s.at(2, runStart)) {
        EXPECT_GE(runStart - y, 4) << "band ending at row " << runStart;
        runStart = y;
      }
    }
  }
}

TEST(RzGradients, SmallSquareBoxIsAPlainFill) {
  Surface s(4, 4);
  PaintGradient(s.canvas(), TRect(0, 0, 4, 4), gdSquareBox, clRed, clBlue, 1);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(s.row(y, clRed), "####") << y;
}

TEST(RzGradients, BoxStylesAreMirroredFromOneQuarter) {
  // Half-widths of either parity: an odd half (22, 23) once took one column less than it
  // filled and stretched it, doubling columns on the right.
  for (int size : {20, 21, 22, 23})
    for (TGradientDirection d : {gdSquareBox, gdBigSquareBox, gdHorizontalBox, gdVerticalBox}) {
      SCOPED_TRACE(testing::Message() << "style " << d << ", " << size << " x " << size);
      Surface s(size, size);
      PaintGradient(s.canvas(), TRect(0, 0, size, size), d, clWhite, RGB(240, 0, 0), 1);
      EXPECT_EQ(s.at(0, 0), ColorToRGB(clWhite));
      EXPECT_EQ(s.at(size / 2, size / 2), TColorRef(RGB(240, 0, 0)));
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
          ASSERT_EQ(s.at(x, y), s.at(size - 1 - x, y)) << x << "," << y;
          ASSERT_EQ(s.at(x, y), s.at(x, size - 1 - y)) << x << "," << y;
        }
    }
}

TEST(RzGradients, DiagonalsRunCornerToCorner) {
  Surface up(30, 20);
  PaintGradient(up.canvas(), TRect(0, 0, 30, 20), gdDiagonalUp, clBlack, RGB(250, 0, 0), 1);
  EXPECT_LT(red(up.at(0, 19)), 20);
  EXPECT_GT(red(up.at(29, 0)), 230);
  EXPECT_LT(red(up.at(5, 15)), red(up.at(25, 5)));

  Surface down(30, 20);
  PaintGradient(down.canvas(), TRect(0, 0, 30, 20), gdDiagonalDown, clBlack, RGB(250, 0, 0), 1);
  EXPECT_LT(red(down.at(0, 0)), 20);
  EXPECT_EQ(down.at(29, 19), TColorRef(RGB(250, 0, 0)));
  // Every pixel is covered by some band.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_NE(down.at(x, y), ColorToRGB(clWhite)) << x << "," << y;
}

TEST(RzGradients, RepeatBlitFillDoublesTheDrawnBlock) {
  Surface s(100, 20);
  const TColor kColumns[8] = {clRed, clLime, clBlue, clYellow, clAqua, clFuchsia, clGray, clBlack};
  for (int x = 0; x < 8; ++x) {
    s.canvas()->Brush()->SetColor(kColumns[x]);
    s.canvas()->FillRect(TRect(x, 0, x + 1, 20));
  }
  RepeatBlitFill(s.canvas(), 0, 0, 100, 20, 8, 20, SRCCOPY);
  for (int x = 0; x < 100; ++x) EXPECT_EQ(s.at(x, 13), ColorToRGB(kColumns[x % 8])) << x;
  // An empty start block is left alone instead of looping forever.
  RepeatBlitFill(s.canvas(), 0, 0, 100, 20, 0, 20, SRCCOPY);
}

TEST(RzGradients, GlyphDrawnWithOneColourLeftOut) {
  TBitmap glyph(4, 2, pf32bit);
  glyph.Canvas()->Brush()->SetColor(clRed);
  glyph.Canvas()->FillRect(TRect(0, 0, 4, 2));
  glyph.Canvas()->SetPixels(1, 0, clLime);
  glyph.Canvas()->SetPixels(3, 1, clLime);
  Surface s(4, 2, clBlue);
  DrawGlyphTransparent(s.canvas(), &glyph, TRect(0, 0, 4, 2), clRed, TRect(0, 0, 4, 2));
  EXPECT_EQ(s.row(0, clLime), ".#..");
  EXPECT_EQ(s.row(1, clLime), "...#");
  EXPECT_EQ(s.row(0, clBlue), "#.##");
}

}  // namespace
