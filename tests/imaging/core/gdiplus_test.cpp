// The GDI+ canvas: loading by reference count, the antialiased road with
// alpha, widths, dashes and hatches, and the toolkit road when GDI+ is off.
#include <gtest/gtest.h>

#include <set>

#include "imaging/core/iegdiplus.h"
#include "platform/graphics.h"

namespace {

// Keeps GDI+ loaded (or switched off) for one test.
struct GdiPlus {
  explicit GdiPlus(bool enabled) {
    IEGDIPlusEnabled = enabled;
    IEGDIPlusAddRef();
  }
  ~GdiPlus() {
    IEGDIPlusRelease();
    IEGDIPlusEnabled = true;
  }
};

// A white 24-bit bitmap.
struct White : TBitmap {
  White(int w, int h) : TBitmap(w, h, pf24bit) {
    Canvas()->Brush()->SetColor(clWhite);
    Canvas()->FillRect(TRect{0, 0, w, h});
  }
};

TEST(GdiPlus, LoadingIsReferenceCounted) {
  ASSERT_FALSE(IEGDIPlusLoaded());
  IEGDIPlusAddRef();
  IEGDIPlusAddRef();
  IEGDIPlusRelease();
  EXPECT_TRUE(IEGDIPlusLoaded());
  EXPECT_TRUE(IEGDIPlusAvailable());
  IEGDIPlusRelease();
  EXPECT_FALSE(IEGDIPlusLoaded());

  // Switched off, it is never loaded and canvases take the toolkit road.
  GdiPlus off(false);
  EXPECT_FALSE(IEGDIPlusLoaded());
  White b(4, 4);
  TIECanvas canvas(b.Canvas(), TIEHighQuality(true), TIEAntialias(true));
  EXPECT_FALSE(canvas.UseGDIPlus);
  EXPECT_EQ(canvas.Pen->GdipPen, nullptr);
}

// Pixels of the box that are not white.
std::set<std::pair<int, int>> marked(TBitmap& b) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.GetPixelColor(x, y) != COLORREF(0xFFFFFF)) out.insert({x, y});
  return out;
}

TEST(GdiPlus, RectanglesAreNormalisedAndKeepTheirSize) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "GDI+" : "toolkit");
    GdiPlus gdip(enabled);
    White a(16, 16), b(16, 16);
    {
      TIECanvas ca(a.Canvas(), TIEHighQuality(true), TIEAntialias(true));
      ca.Brush->SetColor(clRed);
      ca.Rectangle(10, 10, 0, 0);
      TIECanvas cb(b.Canvas(), TIEHighQuality(true), TIEAntialias(true));
      cb.Brush->SetColor(clRed);
      cb.Rectangle(0, 0, 10, 10);
    }
    EXPECT_EQ(marked(a), marked(b));
    EXPECT_EQ(a.GetPixelColor(10, 5), COLORREF(0xFFFFFF));
    EXPECT_EQ(a.GetPixelColor(5, 10), COLORREF(0xFFFFFF));
    EXPECT_EQ(a.GetPixelColor(0, 5), COLORREF(0));   // the outline in the pen's black
    EXPECT_EQ(a.GetPixelColor(5, 5), COLORREF(0x0000FF));  // filled red
    if (enabled) {
      // GDI+ draws width - 1 by height - 1: the outline's far corner is at 9, 9
      // (a round join covers most of that pixel).
      EXPECT_LT(GetRValue(a.GetPixelColor(9, 9)), 100);
      EXPECT_LT(GetRValue(a.GetPixelColor(9, 5)), 10);
    }
  }
}

TEST(GdiPlus, AlphaClearBrushesAndHatches) {
  GdiPlus gdip(true);
  White b(40, 20);
  TIECanvas c(b.Canvas(), TIEHighQuality(true), TIEAntialias(true));
  c.Pen->SetStyle(psClear);
  c.Brush->SetColor(clRed);
  c.Brush->SetTransparency(128);
  c.FillRect(TRect{0, 0, 10, 10});
  COLORREF half = b.GetPixelColor(5, 5);
  EXPECT_EQ(GetRValue(half), 255);
  EXPECT_NEAR(GetGValue(half), 127, 2);

  c.Brush->SetStyle(bsClear);
  c.FillRect(TRect{10, 0, 20, 10});
  EXPECT_EQ(b.GetPixelColor(15, 5), COLORREF(0xFFFFFF));

  c.Brush->SetTransparency(255);
  c.Brush->BackColor = clBlue;
  c.Brush->BackTransparency = 255;
  c.Brush->SetStyle(bsCross);
  c.FillRect(TRect{20, 0, 40, 20});
  std::set<COLORREF> colours;
  for (int y = 2; y < 17; ++y)
    for (int x = 22; x < 37; ++x) colours.insert(b.GetPixelColor(x, y));
  EXPECT_TRUE(colours.count(COLORREF(0x0000FF)));
  EXPECT_TRUE(colours.count(COLORREF(0xFF0000)));
}

TEST(GdiPlus, SmoothingAndPens) {
  GdiPlus gdip(true);
  auto greys = [](bool highQuality, int width, TPenStyle style) {
    White b(40, 40);
    TIECanvas c(b.Canvas(), TIEHighQuality(highQuality), TIEAntialias(true));
    c.Pen->SetWidth(float(width));
    c.Pen->SetStyle(style);
    c.DrawLine(2, 3, 37, 30);
    std::set<COLORREF> seen;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) seen.insert(b.GetPixelColor(x, y));
    return std::make_pair(seen.size(), marked(b).size());
  };
  auto [aliasedColours, aliasedPixels] = greys(false, 1, psSolid);
  EXPECT_EQ(aliasedColours, 2u);  // black and white only
  auto [smoothColours, smoothPixels] = greys(true, 1, psSolid);
  EXPECT_GT(smoothColours, 2u);
  auto [wideColours, widePixels] = greys(true, 5, psSolid);
  EXPECT_GT(widePixels, 3 * smoothPixels);
  auto [dashColours, dashPixels] = greys(false, 1, psDash);
  EXPECT_LT(dashPixels, aliasedPixels);
  (void)wideColours;
  (void)dashColours;
}

TEST(GdiPlus, ShapesOnBothRoads) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "GDI+" : "toolkit");
    GdiPlus gdip(enabled);
    White b(60, 60);
    TIECanvas c(b.Canvas(), TIEHighQuality(true), TIEAntialias(true));
    c.Brush->SetStyle(bsClear);
    c.Arc(10, 10, 50, 50, 50, 30, 30, 10);  // the upper right quarter, counter-clockwise
    int upperRight = 0, elsewhere = 0;
    for (auto [x, y] : marked(b)) (x >= 29 && y <= 31 ? upperRight : elsewhere)++;
    EXPECT_GT(upperRight, 20) << "the quarter arc";
    EXPECT_EQ(elsewhere, 0) << "nothing beyond it";

    // Corner sizes beyond the rectangle act as the rectangle's own size.
    White r1(30, 30), r2(30, 30);
    TIECanvas c1(r1.Canvas(), TIEHighQuality(true), TIEAntialias(true));
    TIECanvas c2(r2.Canvas(), TIEHighQuality(true), TIEAntialias(true));
    c1.RoundRect(2, 2, 22, 22, 500, 500);
    c2.RoundRect(2, 2, 22, 22, 20, 20);
    if (enabled) {
      EXPECT_EQ(marked(r1), marked(r2));
    }

    // A wide pen on reversed and tiny ellipse boxes draws and does not fail.
    c.Pen->SetWidth(6);
    c.Ellipse(30, 30, 28, 28);
    c.Ellipse(5, 5, 5, 5);
    c.Polygon({{1, 1}, {8, 1}, {4, 8}});
    c.Polyline({{50, 50}, {58, 58}});
    c.MoveTo(0, 59);
    c.LineTo(10, 59);
    EXPECT_EQ(c.PenPos.X, 10);
  }
}

}  // namespace
