// Drawing of vector objects: shapes, end shapes, transparency and the work
// bitmap, the highlighter, grips, rulers and angles, texts, labels, the ×2
// road, and the extents drawing reports.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "imaging/view/ievect/internal.h"
#include "tests/imaging/view/ievect/fixture.h"

namespace vecttest {
namespace {

using VectDraw = Vect;

// Requires all three channels under 128, so black ink counts, while pure red, with r at 255, does
// not.
bool dark(TIERGB c) { return c.r < 128 && c.g < 128 && c.b < 128; }

// The apex sits on the line's end at x = 110 and the head's base 20 pixels back at x = 90. At x =
// 92 the head is 10 * 18 / 20 = 9 pixels wide, so the probe at (92, 52) is still inside it, while
// (60, 53) lies clear of the thin line.
TEST_F(VectDraw, LineWithArrowHead) {
  const int h = add(okLine, 10, 50, 110, 50, [](TIEVectObjectRec& o) {
    o.EndShape = 2;
    o.ShapeWidth = 10;
    o.ShapeLength = 20;
    o.BrushStyle = bsSolid;
    o.BrushColor = TColor(0x0000FF);  // red
  });
  draw(h);
  expectNear(at(92, 52), IEMakeRGB(255, 0, 0), 8, "inside the head: the brush");
  EXPECT_TRUE(dark(at(60, 50))) << "the line";
  EXPECT_TRUE(white(113, 50)) << "past the apex";
  EXPECT_TRUE(white(60, 53));
}

// Draws one line twice, first with end shape 3 and then with 0, and demands identical pictures. An
// unknown shape must therefore leave no mark and must not shorten or shift the line either.
TEST_F(VectDraw, EndShapeBeyondTwoDrawsNothing) {
  add(okLine, 10, 50, 110, 50, [](TIEVectObjectRec& o) { o.EndShape = 3; });
  draw();
  TIEBitmap three;
  // The first drawing has to be copied before the target is filled again, since both passes share
  // that bitmap.
  three.Assign(&target);
  target.Fill(0xFFFFFF);
  // The first object added to a fresh view has handle 0, so the result of add is not kept.
  view->GetObject(0)->EndShape = 0;
  draw();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(three.GetPixelRGB(x, y), at(x, y)) << x << "," << y;
}

// Checks the head's geometry alone, without drawing. The first point passed is the tip, the second
// the far end of the line, followed by width and length.
TEST_F(VectDraw, ArrowHeadOfAVerticalLine) {
  // Upwards from (50, 100) to (50, 20): the head's base lies 20 below its apex.
  const auto tri = ie::vect::lineEndTriangle(2, 50, 20, 50, 100, 10, 20);
  EXPECT_EQ(tri[0], (TPoint{50, 20}));
  // Only the distance from the axis is checked, because either base corner may come first. The sum
  // below then proves that the two lie on opposite sides: 45 + 55 = 100.
  EXPECT_EQ(std::abs(tri[1].X - 50), 5);
  EXPECT_EQ(tri[1].Y, 40);
  EXPECT_EQ(tri[1].X + tri[2].X, 100);
  EXPECT_EQ(tri[2].Y, 40);
  // Downwards the base lies above the apex.
  const auto down = ie::vect::lineEndTriangle(2, 50, 100, 50, 20, 10, 20);
  EXPECT_EQ(down[1].Y, 80);
  EXPECT_EQ(std::abs(down[1].X - 50), 5);
}

// A pen of width 1 at 200 % is drawn 2 pixels wide while widths follow the zoom, and 1 pixel wide
// once that is switched off at the same zoom.
TEST_F(VectDraw, PenWidthFollowsTheZoom) {
  const int h = add(okLine, 20, 50, 200, 50);
  view->SetZoom(200);
  paint();
  EXPECT_EQ(view->GetObject(h)->DrawnPenWidth, 2);
  // The ink across the line on screen: two pixels' worth.
  const int x = view->XBmp2Scr(60);
  double ink = 0;
  // Adds up darkness down one screen column instead of counting black pixels. An antialiased line
  // may spread over three rows, yet its shares still add up to its width.
  for (int y = 0; y < 300; ++y) ink += (255 - shotAt(x, y).r) / 255.0;
  EXPECT_NEAR(ink, 2, 0.3);
  view->SetZoomObjectsWidth(false);
  paint();
  EXPECT_EQ(view->GetObject(h)->DrawnPenWidth, 1);
}

// Each channel is multiplied by the brush and divided by 255. Yellow (255, 255, 0) over (200, 100,
// 50) keeps 200 and 100 and takes blue to 0. The tolerance of 0 allows no rounding drift.
TEST_F(VectDraw, HighlighterMultipliesWhatLiesUnder) {
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) target.SetPixelRGB(x, y, IEMakeRGB(200, 100, 50));
  const int h = add(okBox, 20, 20, 80, 60, [](TIEVectObjectRec& o) {
    o.Highlight = true;
    o.BrushColor = TColor(0x00FFFF);  // yellow
    o.BrushStyle = bsSolid;
  });
  draw(h);
  expectNear(at(50, 40), IEMakeRGB(200, 100, 0), 0, "highlighted");
  expectNear(at(100, 40), IEMakeRGB(200, 100, 50), 0, "outside");
  // The stored pen width must still be 1 after a highlighted drawing.
  EXPECT_EQ(view->GetObject(h)->PenWidth, 1);
}

// WorkBitmapPasses counts the detours through the work bitmap. A half-transparent box must be
// blended straight into the target, while half-transparent text needs exactly one such pass.
TEST_F(VectDraw, TransparentBoxDirectlyTransparentTextThroughTheWorkBitmap) {
  const int box = add(okBox, 20, 20, 80, 60, [](TIEVectObjectRec& o) {
    o.Transparency = 128;
    o.PenColor = TColor(0x0000FF);
    o.BrushColor = TColor(0x0000FF);
    o.BrushStyle = bsSolid;
  });
  // Taken before the first drawing, so that the test looks at increases and not at the absolute
  // count.
  const int64_t passes = view->WorkBitmapPasses();
  draw(box);
  EXPECT_EQ(view->WorkBitmapPasses(), passes);
  // Opacity 128 of 255 leaves 127/255 of the white: green and blue become 127, and red stays 255
  // because both colours have it in full.
  expectNear(at(50, 40), IEMakeRGB(255, 127, 127), 1, "half-transparent red");

  const int text = add(okText, 100, 20, 200, 60, [](TIEVectObjectRec& o) {
    o.Transparency = 128;
    o.Text = std::string("Hello");
    o.Font->Height = -20;
  });
  // Draws the text alone. The box is left out of this call, so the one extra pass belongs to the
  // text.
  draw(text);
  EXPECT_EQ(view->WorkBitmapPasses(), passes + 1);
  EXPECT_TRUE(captured("Hello"));
}

TEST_F(VectDraw, ShadowFallsBesideTheObject) {
  const int h = add(okBox, 50, 50, 100, 100, [](TIEVectObjectRec& o) {
    o.BrushStyle = bsSolid;
    // TColor keeps blue in its high byte, so 0xFF0000 is the blue that is read back below as (0,
    // 0, 255).
    o.BrushColor = TColor(0xFF0000);
    o.Shadow.Enabled = true;
    o.Shadow.OffsetX = 6;
    o.Shadow.OffsetY = 6;
  });
  draw(h);
  expectNear(at(75, 75), IEMakeRGB(0, 0, 255), 2, "the box");
  // The box ends at 100 and its shadow is moved by 6, so (104, 104) is outside the box but within
  // the shadow. The limit of 250 asks only for a visible tint, not for a certain strength.
  const TIERGB s = at(104, 104);
  EXPECT_LT(s.r, 250) << "a shadow below and right";
  EXPECT_TRUE(white(40, 40)) << "none above and left";
}

TEST_F(VectDraw, GripsOfASelectedBox) {
  const int h = add(okBox, 40, 40, 100, 80);
  view->AddSelObject(h);
  // Grips are looked for in the painted view and not in the target, which is why the bitmap corner
  // is converted to screen coordinates before sampling.
  paint();
  // The grip at the top-left corner: the pale yellow brush at opacity 180 over white.
  const int x = view->XBmp2Scr(40), y = view->YBmp2Scr(40);
  expectNear(shotAt(x + 1, y + 1), IEMakeRGB(255, 255, 206), 1, "grip brush");
}

TEST_F(VectDraw, GraduatedCentimetreRuler) {
  // 254 dpi gives exactly 100 pixels per centimetre, so each millimetre is 10 pixels and the
  // 200-pixel ruler is 2 cm long, with ticks at k = 0 to 20.
  view->SetDpi(254, 254);
  const int h = add(okRuler, 20, 100, 220, 100, [](TIEVectObjectRec& o) {
    o.RulerType = 0;
    o.RulerUnit = ieuCENTIMETERS;
  });
  // Without smoothing the ticks are solid, so that dark() can measure their length pixel by pixel.
  view->SetObjAntialias(false);
  draw(h);
  for (int k = 0; k <= 20; ++k) {
    SCOPED_TRACE(k);
    const int x = 20 + 10 * k;
    // Centimetre ticks are 12 long, half centimetres 8 and the other millimetres 6. For example k
    // = 10 gives 12, k = 15 gives 8 and k = 7 gives 6.
    const int want = k % 10 == 0 ? 12 : k % 5 == 0 ? 8 : 6;
    // Counts upwards from y = 99, the row just above the ruler's own line at 100, and stops after
    // 20 pixels in case a label continues the tick.
    int len = 0;
    while (len < 20 && dark(at(x, 99 - len))) ++len;
    EXPECT_GE(len, want - 1);
    if (want != 12) {
      EXPECT_LE(len, want);  // unit ticks may run into their labels
    }
    // Halfway between two ticks the paper must be blank, which catches ticks drawn too densely or
    // too thick.
    EXPECT_TRUE(white(x + 5, 97));
  }
  EXPECT_TRUE(captured("0"));
  EXPECT_TRUE(captured("1"));
  EXPECT_TRUE(captured("2"));
  EXPECT_FALSE(captured("3"));
}

TEST_F(VectDraw, RightAngleArcAtAQuarterOfTheArms) {
  const int h = add(okAngle, 0, 0, 100, 100, [](TIEVectObjectRec& o) {
    // The middle point is the vertex; one arm runs right to (100, 50), the other up to (50, 0).
    o.AnglePoints = {TPoint{100, 50}, TPoint{50, 50}, TPoint{50, 0}};
  });
  draw(h);
  // 50-pixel arms: radius 12; the arc runs through the lower left here.
  const double a = 5 * std::acos(-1.0) / 4;
  // Bitmap rows grow downwards, so the sine is subtracted. At 225 degrees with radius 12 this
  // gives the pixel (42, 58).
  const int ax = int(std::lround(50 + 12 * std::cos(a))), ay = int(std::lround(50 - 12 * std::sin(a)));
  // The darkest pixel of a 3 by 3 block is taken, because rounding and smoothing may put the arc's
  // ink one pixel beside the computed point.
  int darkest = 255;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) darkest = std::min<int>(darkest, at(ax + dx, ay + dy).r);
  EXPECT_LT(darkest, 160);
  // The two blank probes lie about 8.5 and 28 pixels from the vertex, on either side of the radius
  // of 12, so a filled sector or a much larger arc would fail.
  EXPECT_TRUE(white(50 - 6, 50 + 6)) << "inside the arc";
  EXPECT_TRUE(white(50 - 20, 50 + 20)) << "outside the arc";
}

TEST_F(VectDraw, TextStaysInItsBox) {
  const int h = add(okText, 20, 20, 60, 50, [](TIEVectObjectRec& o) {
    o.Text = std::string("A rather long caption that cannot fit");
    o.Font->Height = -20;
    // With no frame, the ink found below has to come from the letters.
    o.PenStyle = psClear;
  });
  draw(h);
  bool inked = false;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      // One pixel beyond the right and bottom corner is tolerated: 61 and 51 for a box ending at
      // 60 and 50.
      const bool inside = x >= 20 && x <= 61 && y >= 20 && y <= 51;
      if (!inside) {
        ASSERT_TRUE(white(x, y)) << x << "," << y;
      }
      inked = inked || !white(x, y);
    }
  // Without this check a text that was not drawn at all would pass.
  EXPECT_TRUE(inked);
}

TEST_F(VectDraw, TextIsSmoothedUnlessAskedNotTo) {
  // FontQuality 5 is the plain (non-antialiased) quality; every other one smooths.
  for (uint8_t quality : {uint8_t(0), uint8_t(5)}) {
    SCOPED_TRACE(int(quality));
    view->RemoveAllObjects();
    target.Fill(0xFFFFFF);
    const int h = add(okText, 20, 20, 200, 80, [&](TIEVectObjectRec& o) {
      o.Text = std::string("Smooth edges");
      o.Font->Height = -28;
      o.FontQuality = quality;
      o.PenStyle = psClear;
    });
    draw(h);
    int greys = 0, inked = 0;
    for (int y = 20; y < 80; ++y)
      for (int x = 20; x < 200; ++x) {
        const int r = at(x, y).r;
        inked += r < 255;
        // Values strictly between 0 and 255 are smoothed edge pixels. Plain quality must give
        // none, and the count of inked pixels makes sure that there were letters to judge.
        greys += r > 0 && r < 255;
      }
    EXPECT_GT(inked, 100);
    if (quality == 5) {
      EXPECT_EQ(greys, 0);
    } else {
      EXPECT_GT(greys, 20);
    }
  }
}

TEST_F(VectDraw, MemoBoxEndsOnItsCorners) {
  // Filled and without a border, a memo over (10, 10)-(20, 20) covers those
  // pixels, the last column and row included, and none beyond.
  const int h = add(okMemo, 10, 10, 20, 20, [](TIEVectObjectRec& o) {
    o.Text = std::string();
    o.BrushStyle = bsSolid;
    o.BrushColor = 0;
    o.MemoBorderStyle = psClear;
  });
  draw(h);
  // Walks one row and one column through the middle of the memo, starting five pixels before it
  // and ending five after. Both 10 and 20 count as inside, so 11 pixels are dark in each
  // direction.
  for (int k = 5; k < 26; ++k) {
    const bool inside = k >= 10 && k <= 20;
    EXPECT_EQ(dark(at(k, 15)), inside) << "column " << k;
    EXPECT_EQ(dark(at(15, k)), inside) << "row " << k;
  }
}

// A picture of one red and one blue pixel is stretched to 40 by 20. Filtering produces purple
// tones where the halves meet, while plain pixel copying leaves a hard edge.
TEST_F(VectDraw, PicturesAreFilteredExceptWhileDragged) {
  TIEBitmap picture;
  picture.Location = ieMemory;
  ASSERT_TRUE(picture.Allocate(2, 1, ie24RGB));
  picture.SetPixelRGB(0, 0, IEMakeRGB(255, 0, 0));
  picture.SetPixelRGB(1, 0, IEMakeRGB(0, 0, 255));
  const int h = add(okBitmap, 10, 10, 49, 29);
  view->SetObjBitmap(h, &picture);
  view->SetBitmapResampleFilter(rfTriangle);
  // Blended colours between the two halves: some pixel has both red and blue.
  auto blended = [&] {
    draw(h);
    for (int x = 10; x < 50; ++x) {
      const TIERGB c = at(x, 20);
      // Red and blue must both be clear of their extremes, so nearly pure pixels of either half do
      // not count as blended.
      if (c.r > 20 && c.r < 235 && c.b > 20 && c.b < 235) return true;
    }
    return false;
  };
  EXPECT_TRUE(blended());
  view->SetFastDrawing(true);  // as while a button is held over a drag
  EXPECT_FALSE(blended());
  view->SetFastDrawing(false);
}

// Position 1 puts the label at the line's second end, (150, 100). The other end lies to the left
// and below, so the box has to extend right and up, off the line.
TEST_F(VectDraw, LabelBoxLiesAwayFromTheOtherEnd) {
  const int h = add(okLineLabel, 50, 150, 150, 100, [](TIEVectObjectRec& o) {
    o.Text = std::string("label");
    o.LabelPosition = 1;
  });
  draw(h);
  const TRect& l = view->GetObject(h)->LabelRect;
  EXPECT_GE(l.Left, 150) << "right of the anchor, the reference being left";
  EXPECT_LE(l.Bottom, 100) << "above the anchor, the reference being below";
  EXPECT_GT(l.Right - l.Left, 10);
  EXPECT_TRUE(captured("label"));
}

TEST_F(VectDraw, ObjectsThatDrawNothing) {
  const struct { const char* name; TIEVObjKind kind; std::function<void(TIEVectObjectRec&)> setup; } kCases[] = {
      {"hidden", okBox, [](TIEVectObjectRec& o) { o.Style = ievsSelectable; }},
      {"single-point polyline", okPolyline,
       [](TIEVectObjectRec& o) {
         o.PolyPoints = {TPoint{5, 5}, TPoint{9, 9}};
         // The base rectangle has no width and no height, so it gives no scale for mapping the
         // points onto the object's rectangle.
         o.PolyBase = TRect(5, 5, 5, 5);
       }},
      {"curved text without characters", okText,
       [](TIEVectObjectRec& o) {
         o.Text = std::string();
         o.CurvePoints = {{0, 0}, {1, 1}};
         o.PenStyle = psClear;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    view->RemoveAllObjects();
    target.Fill(0xFFFFFF);
    add(c.kind, 20, 20, 120, 120, c.setup);
    draw();
    // Looks at every second pixel in both directions, a quarter of the target.
    for (int y = 0; y < 200; y += 2)
      for (int x = 0; x < 300; x += 2) ASSERT_TRUE(white(x, y)) << x << "," << y;
  }
  // Each round empties the view first, so only the last case's curved text is left here. A count
  // of 1 means that an object which leaves no ink is still counted as drawn.
  view->DrawObjectsOverBack(&target);
  EXPECT_EQ(view->DrawnCount(), 1) << "the curved text is drawn (and counted), the hidden box not";
}

// DrawnRect is what drawing reports back about the area it touched. Each kind is drawn alone on
// white, and any pixel that is no longer white must fall inside that rectangle, widened by a small
// allowance.
TEST_F(VectDraw, DrawnRectCoversEveryChangedPixel) {
  TIEBitmap picture;
  picture.Location = ieMemory;
  ASSERT_TRUE(picture.Allocate(10, 10, ie24RGB));
  picture.Fill(0x0000FF);
  const struct { const char* name; TIEVObjKind kind; std::function<void(TIEVectObjectRec&)> setup; } kCases[] = {
      {"line", okLine, [](TIEVectObjectRec& o) { o.BeginShape = 1, o.EndShape = 2, o.PenWidth = 3; }},
      {"box", okBox, [](TIEVectObjectRec& o) { o.PenWidth = 4, o.BrushStyle = bsSolid; }},
      {"ellipse", okEllipse, [](TIEVectObjectRec& o) { o.PenWidth = 2; }},
      {"arc", okArc, [](TIEVectObjectRec& o) { o.ArcStart = 0.3, o.ArcEnd = 2.5; }},
      {"bitmap", okBitmap, [](TIEVectObjectRec& o) { o.BitmapBorder = true, o.PenWidth = 2; }},
      {"text", okText, [](TIEVectObjectRec& o) { o.Text = std::string("Text"); }},
      {"curved text", okText,
       [](TIEVectObjectRec& o) {
         o.Text = std::string("Curve");
         o.CurvePoints = {{0, 1}, {0.5, 0}, {1, 1}};
       }},
      {"ruler", okRuler, [](TIEVectObjectRec& o) { o.RulerType = 2; }},
      {"graduated ruler", okRuler, [](TIEVectObjectRec& o) { o.RulerType = 0; }},
      {"polyline", okPolyline,
       [](TIEVectObjectRec& o) {
         o.PolyPoints = {TPoint{0, 0}, TPoint{50, 30}, TPoint{10, 40}};
         o.PolyBase = TRect(0, 0, 50, 40);
         o.PolyClosed = true;
       }},
      {"angle", okAngle,
       [](TIEVectObjectRec& o) { o.AnglePoints = {TPoint{160, 90}, TPoint{110, 90}, TPoint{110, 40}}; }},
      {"label line", okLineLabel, [](TIEVectObjectRec& o) { o.Text = std::string("label"); }},
      {"memo", okMemo, [](TIEVectObjectRec& o) { o.Text = std::string("memo text"); }},
      {"shadowed box", okBox,
       [](TIEVectObjectRec& o) {
         o.Shadow.Enabled = true, o.Shadow.OffsetX = 4, o.Shadow.OffsetY = 4;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    view->RemoveAllObjects();
    target.Fill(0xFFFFFF);
    const int h = add(c.kind, 110, 60, 170, 110, c.setup);
    // The picture needs the object's handle, so it can be attached only after the object has been
    // added.
    if (c.kind == okBitmap) view->SetObjBitmap(h, &picture);
    draw(h);
    const TIEVectObjectRec& r = *view->GetObject(h);
    // The shadow reaches beyond what the object itself drew.
    const int grow = r.DrawnPenWidth + (r.Shadow.Enabled ? 20 : 0);
    bool changed = false;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) {
        if (white(x, y)) continue;
        changed = true;
        // The allowance is the drawn pen width, plus 20 with a shadow: a shadowed box with a pen
        // of 1 may reach 21 pixels past its rectangle.
        ASSERT_TRUE(x >= r.DrawnRect.Left - grow && x <= r.DrawnRect.Right + grow && y >= r.DrawnRect.Top - grow &&
                    y <= r.DrawnRect.Bottom + grow)
            << x << "," << y << " outside " << r.DrawnRect.Left << "," << r.DrawnRect.Top << " - "
            << r.DrawnRect.Right << "," << r.DrawnRect.Bottom;
      }
    EXPECT_TRUE(changed);
  }
}

// Renders one scene by two routes and compares the results statistically, since the two smooth
// edges differently and exact equality cannot be expected.
TEST_F(VectDraw, SupersampledRoadIsCloseToThePainter) {
  auto scene = [&] {
    view->RemoveAllObjects();
    add(okBox, 20, 20, 120, 90, [](TIEVectObjectRec& o) {
      o.BrushStyle = bsSolid;
      o.BrushColor = TColor(0x00C000);
      o.PenWidth = 3;
    });
    add(okEllipse, 140, 30, 260, 150, [](TIEVectObjectRec& o) { o.PenWidth = 2; });
    add(okLine, 10, 190, 290, 110, [](TIEVectObjectRec& o) { o.PenWidth = 2; });
  };
  scene();
  draw();
  TIEBitmap painter;
  painter.Assign(&target);

  // Turning GDI+ off and work bitmap drawing on selects the second route. The flag is global; the
  // fixture's TearDown turns it on again.
  IEGDIPlusEnabled = false;
  view->SetWorkBitmapDrawing(true);
  scene();
  target.Fill(0xFFFFFF);
  draw();
  int64_t diff = 0;
  int bigDiffs = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      const TIERGB a = painter.GetPixelRGB(x, y), b = at(x, y);
      const int d = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
      diff += d;
      // Counts pixels whose three channels differ by more than 384 in total, about half of the
      // possible 765.
      bigDiffs += d > 3 * 128;
    }
  EXPECT_LT(double(diff) / (300 * 200 * 3), 4.0) << "mean difference per channel";
  EXPECT_LT(bigDiffs, 300) << "pixels far apart (edges a pixel off)";
  // Proves that the work bitmap was really used; otherwise the comparison could have set the
  // painter against itself.
  EXPECT_GT(view->WorkBitmapPasses(), 0);
}

}  // namespace
}  // namespace vecttest

namespace vecttest {
namespace {

using VectExtremes = Vect;

TEST_F(VectExtremes, StoredExtremesDrawWithoutFaultOrHang) {
  // Coordinates, pen widths, end shapes and font heights at the ends of their
  // stored range: every kind draws (clipped to the target) without overflow.
  const int32_t lo = INT32_MIN, hi = INT32_MAX;
  const TIEVObjKind kKinds[] = {okLine,     okBox,   okEllipse, okArc,   okBitmap, okText,
                                okRuler,    okPolyline, okAngle, okMemo,  okLineLabel};
  // Runs 11 kinds with both width settings, 22 rounds in all, reusing one view.
  for (bool zoomWidths : {true, false})
    for (TIEVObjKind kind : kKinds) {
      SCOPED_TRACE(std::to_string(int(kind)) + (zoomWidths ? " zoomed widths" : " plain widths"));
      view->RemoveAllObjects();
      view->SetZoomObjectsWidth(zoomWidths);
      target.Fill(0xFFFFFF);
      // From lo to hi the width is 2^32 - 1, which no longer fits a 32-bit integer. Any plain int
      // subtraction of these coordinates would overflow.
      const int h = add(kind, lo, lo, hi, hi, [&](TIEVectObjectRec& o) {
        o.PenWidth = hi;
        o.ShapeWidth = hi, o.ShapeLength = lo;
        o.BeginShape = 1, o.EndShape = 2;
        o.BrushStyle = bsSolid;
        o.Text = std::string("extreme");
        o.Font->Height = lo;
        o.RulerType = uint8_t(kind) % 4;
        o.RulerUnit = ieuNANOMETERS;
        o.PolyPoints = {TPoint{lo, lo}, TPoint{hi, 0}, TPoint{0, hi}};
        o.PolyBase = TRect(lo, lo, hi, hi);
        o.AnglePoints = {TPoint{hi, hi}, TPoint{0, 0}, TPoint{lo, hi}};
        o.CurvePoints = {{0, 0}, {1, 1}};
        // Shadows go to the kinds with even numbers, so both shadowed and unshadowed objects meet
        // the extremes.
        o.Shadow.Enabled = kind % 2 == 0;
      });
      draw(h);
      view->SetZoom(400);
      paint();
      // Zoom is set back so that the next round again starts at 100 %.
      view->SetZoom(100);
      const TIEVectObjectRec& r = *view->GetObject(h);
      // A coordinate that wrapped round while being clipped or widened would show up as a
      // rectangle with its sides swapped.
      EXPECT_LE(r.DrawnRect.Left, r.DrawnRect.Right);
    }
}

}  // namespace
}  // namespace vecttest

namespace vecttest {
namespace {

TEST_F(VectDraw, ShadowedObjectsKeepEveryPixelOfTheirLabels) {
  // Through the work bitmap (a shadow) every pixel the object draws directly
  // is still drawn: long labels in large letters included.
  ASSERT_TRUE(target.Allocate(1200, 240, ie24RGB));
  // Fixes the scale, so that the rulers' lengths and labels do not depend on the view's default
  // resolution.
  view->SetDpi(96, 96);
  const struct { const char* name; TIEVObjKind kind; std::function<void(TIEVectObjectRec&)> setup; } kCases[] = {
      {"labelled ruler", okRuler, [](TIEVectObjectRec& o) { o.RulerType = 1, o.RulerUnit = ieuNANOMETERS; }},
      {"ruler label after the line", okRuler, [](TIEVectObjectRec& o) { o.RulerType = 3, o.RulerUnit = ieuNANOMETERS; }},
      {"graduated ruler", okRuler, [](TIEVectObjectRec& o) { o.RulerType = 0, o.RulerUnit = ieuINCHES; }},
      {"angle", okAngle,
       [](TIEVectObjectRec& o) { o.AnglePoints = {TPoint{40, 120}, TPoint{20, 120}, TPoint{20, 100}}; }},
      {"label line", okLineLabel, [](TIEVectObjectRec& o) { o.Text = std::string("A long label on a short line"); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    view->RemoveAllObjects();
    // The object is only 10 pixels long but has letters of height 40, so its label reaches far
    // outside its own rectangle. A work bitmap sized from that rectangle alone would cut the label
    // off.
    const int h = add(c.kind, 20, 120, 30, 120, [&](TIEVectObjectRec& o) {
      o.Font->Height = -40;
      c.setup(o);
    });
    target.Fill(0xFFFFFF);
    draw(h);
    TIEBitmap direct;
    direct.Assign(&target);
    // Only the shadow flag changes between the two drawings, so any lost pixel is due to the
    // detour through the work bitmap.
    view->GetObject(h)->Shadow.Enabled = true;
    target.Fill(0xFFFFFF);
    draw(h);
    // Counts pixels inked in the direct drawing but white in the shadowed one. The reverse is
    // allowed, since the shadow adds ink of its own.
    int lost = 0;
    for (int y = 0; y < target.GetHeight(); ++y)
      for (int x = 0; x < target.GetWidth(); ++x)
        lost += direct.GetPixelRGB(x, y) != IEMakeRGB(255, 255, 255) && white(x, y);
    EXPECT_EQ(lost, 0);
  }
}

}  // namespace
}  // namespace vecttest
