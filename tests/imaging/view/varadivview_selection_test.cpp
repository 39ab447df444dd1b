// Selections: rectangles and polygons with their mask, moves and grips, the
// selection stream (golden bytes, round trips, hostile streams), the saved
// selections, and the drawing of the marching ants and their timer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/timers.h"
#include "tests/imaging/view/view_fixture.h"

namespace {
using viewtest::ShownView;

// A parentless view holding a w x h image whose selection works in bitmap coordinates.
struct BitmapView {
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not permit. Update follows the allocation so that the view takes up the new image size before
  // a selection is made.
  BitmapView(int w, int h) {
    view.SetLegacyBitmap(false);
    EXPECT_TRUE(view.GetIEBitmap()->Allocate(w, h, ie24RGB));
    view.Update();
    view.SelectionBase = iesbBitmap;
  }
  TVaradIvView view{nullptr};
};

// Copies straight from the stream's memory, so the stream position does not matter and is not
// moved.
std::vector<uint8_t> bytesOf(TMemoryStream& s) {
  auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.GetSize());
}

// Little-endian fields of a hand-made stream.
struct Bytes {
  std::vector<uint8_t> b;
  // The shift is done on the unsigned value, so negative numbers are written correctly and the low
  // byte comes first on any machine: 4 becomes 4, 0, 0, 0. Returning the object lets a whole
  // record be written as one chain.
  Bytes& i32(int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    return *this;
  }
  Bytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
};

TEST(ViewSelection, GoldenStreamOfARectangle) {
  BitmapView v(4, 2);
  // Columns 1 and 2 of both rows are selected. The stream holds this twice with different
  // conventions: the polygon ends at 3, 2, one past the last pixel, while the mask box ends at 2,
  // 1, on the last pixel.
  v.view.Select(1, 0, 3, 2, 0);
  TMemoryStream s;
  v.view.SaveSelectionToStream(s);
  Bytes want;
  want.i32(4).i32(2).i32(4);                                    // mask size, 4 points
  want.i32(1).i32(0).i32(3).i32(0).i32(3).i32(2).i32(1).i32(2);  // the corners, X2 one past the last column
  want.i32(1).i32(0).i32(3).i32(2);                             // polygon bounds
  want.u8(1).i32(0).i32(0);                                     // selected, layer at 0, 0
  want.i32(1).i32(1).i32(0).i32(2).i32(1).u8(0);                // 1 bit, mask box (inclusive), not full
  // Rows bottom-up, 4 bytes each: columns 1 and 2 set (bits 0x60).
  for (int row = 0; row < 2; ++row) want.u8(0x60).u8(0).u8(0).u8(0);
  // The parts add up to 12 for the sizes, 32 for four points, 16 for the bounds, 9 for flag and
  // layer offset, 21 for the mask header and 8 for two padded rows.
  EXPECT_EQ(s.GetSize(), 98);
  EXPECT_EQ(bytesOf(s), want.b);
}

TEST(ViewSelection, RectanglesClampAddAndVanish) {
  BitmapView v(20, 10);
  v.view.Select(0, 0, 70, 60, 0);
  ASSERT_EQ(v.view.GetSelectionPointCount(), 4);
  EXPECT_EQ(v.view.GetSelectionPoints()[2], TPoint(20, 10)) << "clamped to one past the image";
  EXPECT_TRUE(v.view.SelectionMask()->Full);

  v.view.Select(1, 1, 3, 3, 0);
  // The last argument 0 replaces the selection, 1 adds to it. Two rectangles give 4 + 1 + 4 = 9
  // points, and the one at index 4 is the separator, recognised by its X value.
  v.view.Select(5, 5, 8, 8, 1);
  ASSERT_EQ(v.view.GetSelectionPointCount(), 9);
  EXPECT_EQ(v.view.GetSelectionPoints()[4].X, TIESelectionPolygon::kBreak);
  EXPECT_TRUE(v.view.SelectionMask()->IsPointInside(2, 2));
  EXPECT_TRUE(v.view.SelectionMask()->IsPointInside(6, 6));
  // This point lies in the gap between the two rectangles, so it shows that the mask holds them
  // separately and not their common bounding box.
  EXPECT_FALSE(v.view.SelectionMask()->IsPointInside(4, 4));

  // A selection made as a mask only goes when an empty rectangle refills the mask.
  v.view.Deselect();
  // The pixel is set behind the view's back, so there is a mask but no polygon points. The
  // rectangle that follows has no width, since X runs from 10 to 10.
  v.view.SelectionMask()->SetPixel(3, 3, 1);
  v.view.Select(10, 10, 10, 50, 0);
  EXPECT_FALSE(v.view.Selected());
  EXPECT_TRUE(v.view.SelectionMask()->IsEmpty());
}

TEST(ViewSelection, MovingCutsOrStopsAtTheBorder) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "stop");
    BitmapView v(20, 20);
    if (cut) v.view.SetSelectionOptions(v.view.SelectionOptions() | ieSelectionOption(iesoCutBorders));
    // A triangle: not a rectangle, so its mask is moved with it.
    v.view.AddSelectionPoint(2, 2);
    v.view.AddSelectionPoint(10, 2);
    v.view.AddSelectionPoint(2, 10);
    v.view.EndSelect();
    ASSERT_TRUE(v.view.Selected());
    // The triangle occupies columns 2 to 9, so a shift of 15 would end at column 24 of an image
    // whose last column is 19. With cutting, the left side really moves to 17; without it, the
    // shift shrinks to 10 and the left side stops at 12.
    v.view.MoveSelection(15, 0);
    int x1, y1, x2, y2;
    v.view.SelectedRect(x1, y1, x2, y2);
    if (cut) {
      EXPECT_EQ(x2, 19) << "cut at the right border";
      EXPECT_EQ(x1, 17);
    } else {
      EXPECT_LE(x2, 19);
      EXPECT_EQ(x1, 12) << "moved only as far as it stays whole";
    }
  }
}

TEST(ViewSelection, GripDraggedPastTheOppositeSideTurnsAround) {
  BitmapView v(100, 100);
  v.view.Select(20, 20, 60, 60, 0);
  // The dragged corner goes to X 80, past the right side at 60. The old right side becomes the new
  // left, the rectangle is 60, 30 to 80, 60, and the hand now holds the top right.
  TIEGrip g = v.view.ResizeSelectionByGrip(ieTopLeft, 80, 30, false);
  EXPECT_EQ(g, ieTopRight);
  const TPoint* p = v.view.GetSelectionPoints();
  EXPECT_EQ(p[0], TPoint(60, 30));
  EXPECT_EQ(p[2], TPoint(80, 60));
  // The returned grip has to be passed to the next call, as a mouse drag would do. Going down to
  // 70 passes the bottom at 60, so the grip turns over a second time, now vertically.
  g = v.view.ResizeSelectionByGrip(g, 90, 70, false);
  EXPECT_EQ(g, ieBottomRight);
  // With a ratio the height follows the width.
  v.view.SetSelectionAspectRatio(0.5);
  // The Y of 0 would pull the corner far upwards, but with a ratio set it has no say. From a left
  // side at 60 the width would be 40 and the height 20.
  v.view.ResizeSelectionByGrip(ieBottomRight, 100, 0, false);
  // The points are fetched again because resizing may have rebuilt the array behind the earlier
  // pointer.
  p = v.view.GetSelectionPoints();
  EXPECT_EQ(p[2].Y - p[0].Y, (p[2].X - p[0].X) / 2);
}

TEST(ViewSelection, EllipsesHaveAtLeastFiftyPoints) {
  struct Probe : TVaradIvView {
    using TVaradIvView::TVaradIvView;
    using TVaradIvView::ellipsePoints;
  } view(nullptr);
  view.GetIEBitmap()->Allocate(100, 100, ie24RGB);
  view.Update();
  // The count is the size times 2 pi, cut to a whole number, but not below 50. For 3 that would be
  // 18, so the minimum applies; for 20 it is 125, and the larger second size of 30 does not raise
  // it.
  EXPECT_EQ(view.ellipsePoints(50, 50, 3, 3).size(), 50u);
  EXPECT_EQ(view.ellipsePoints(50, 50, 20, 30).size(), size_t(20 * 2 * 3.14159265358979));
  // An ellipse this near the corner reaches past the left and top of the image, so its points have
  // to be held at 0.
  for (const TPoint& p : view.ellipsePoints(5, 5, 20, 20)) {
    EXPECT_GE(p.X, 0);
    EXPECT_GE(p.Y, 0);
  }
}

TEST(ViewSelection, StreamRoundTripsWithEachOption) {
  BitmapView a(30, 20);
  a.view.Select(5, 4, 12, 9, 0);
  a.view.Select(20, 10, 25, 15, 1);
  TMemoryStream s;
  a.view.SaveSelectionToStream(s);
  for (int options : {0, 1, 2}) {
    SCOPED_TRACE(options);
    BitmapView b(30, 20);
    // The stream is shared by all three rounds and each load moves its position, so it is rewound
    // first.
    s.Seek(0, soBeginning);
    ASSERT_TRUE(b.view.LoadSelectionFromStream(s, options));
    EXPECT_TRUE(b.view.Selected());
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x)
        ASSERT_EQ(b.view.SelectionMask()->GetPixel(x, y), a.view.SelectionMask()->GetPixel(x, y)) << x << "," << y;
    // With option 2 only the mask is compared; the number of points is promised just for options 0
    // and 1.
    if (options != 2) {
      EXPECT_EQ(b.view.GetSelectionPointCount(), a.view.GetSelectionPointCount());
    }
  }
  // Clipped to a smaller image: a selection over its right edge is moved back onto it.
  BitmapView small(15, 20);
  TMemoryStream one;
  BitmapView c(30, 20);
  c.view.Select(10, 2, 20, 6, 0);
  c.view.SaveSelectionToStream(one);
  one.Seek(0, soBeginning);
  // The selection covers columns 10 to 19, but the image ends at column 14. It comes back as
  // columns 5 to 14, still ten wide, which the inclusive bounds show as a difference of 9.
  ASSERT_TRUE(small.view.LoadSelectionFromStream(one, 1));
  int x1, y1, x2, y2;
  small.view.SelectedRect(x1, y1, x2, y2);
  EXPECT_EQ(x2, 14);
  EXPECT_EQ(x2 - x1, 9) << "moved, not cut";
}

TEST(ViewSelection, SavedOnOneLayerRestoredOnAnother) {
  BitmapView v(200, 200);
  v.view.LayersAdd();
  v.view.GetLayer(1)->OffsetX = 100;
  v.view.GetLayer(1)->OffsetY = 50;
  // The selection is made in the coordinates of layer 1, so on the canvas it starts at 110, 60.
  // Layer 0 sits at the origin, and restoring there must give those canvas numbers.
  v.view.Select(10, 10, 20, 20, 0);
  v.view.SaveSelection();
  v.view.Deselect();
  v.view.SetLayersCurrent(0);
  EXPECT_EQ(v.view.SavedSelectionCount(), 1);
  ASSERT_TRUE(v.view.RestoreSelection(true, 2));
  EXPECT_EQ(v.view.SavedSelectionCount(), 0);
  int x1, y1, x2, y2;
  v.view.SelectedRect(x1, y1, x2, y2);
  EXPECT_EQ(x1, 110);
  EXPECT_EQ(y1, 60);
  EXPECT_FALSE(v.view.RestoreSelection(true, 2)) << "nothing left on the stack";
}

TEST(ViewSelection, SwitchingLayersKeepsTheSelectionOnTheCanvas) {
  BitmapView v(200, 200);
  v.view.LayersAdd();
  v.view.GetLayer(1)->OffsetX = 30;
  // The selection must start on layer 0, so that layer is made current explicitly after the other
  // one was added.
  v.view.SetLayersCurrent(0);
  v.view.Select(50, 50, 60, 60, 0);
  v.view.SetLayersCurrent(1);
  int x1, y1, x2, y2;
  v.view.SelectedRect(x1, y1, x2, y2);
  EXPECT_EQ(x1, 20) << "30 pixels further left in the layer's own coordinates";
}

TEST(ViewSelection, HostileStreamsAreRefusedAndChangeNothing) {
  BitmapView good(8, 6);
  good.view.Select(1, 1, 5, 4, 0);
  TMemoryStream s;
  good.view.SaveSelectionToStream(s);
  const std::vector<uint8_t> full = bytesOf(s);

  auto stream = [](const std::vector<uint8_t>& b) {
    auto* m = new TMemoryStream();
    // An empty vector may have no data pointer, so nothing is written for the prefix of length 0.
    if (!b.empty()) m->Write(b.data(), int64_t(b.size()));
    m->Seek(0, soBeginning);
    return std::unique_ptr<TMemoryStream>(m);
  };
  // Starts from the valid stream and overwrites one field of four bytes, so a refusal can be due
  // only to that field. Offsets 0, 4 and 8 hold the mask width, the mask height and the number of
  // points.
  auto patched = [&](size_t at, int32_t v) {
    std::vector<uint8_t> b = full;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // Skips the sizes, four points of 8 bytes, the polygon bounds, the selected flag and the layer
  // offset, which gives 69. The sum holds only for a stream with exactly four points.
  const size_t bppAt = 12 + 8 * 4 + 16 + 1 + 8;
  auto square = [&](int32_t side) {
    std::vector<uint8_t> b = patched(0, side);
    std::memcpy(b.data() + 4, &side, 4);
    return b;
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"N -1", patched(8, -1)},
      {"N 2^31-1", patched(8, 0x7FFFFFFF)},
      {"mask 65536 x 65536", square(65536)},
      {"3 bits per pixel", patched(bppAt, 3)},
      {"negative width", patched(0, -4)},
  };
  // Cuts the stream after every possible byte, from empty to one byte short, so an end inside any
  // field or mask row is covered.
  for (size_t n = 0; n < full.size(); ++n)
    cases.push_back({"prefix " + std::to_string(n), std::vector<uint8_t>(full.begin(), full.begin() + long(n))});

  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    BitmapView v(8, 6);
    v.view.Select(2, 2, 4, 4, 0);
    // The points are copied, because the pointer leads to the view's own data, which a failed load
    // might have altered along with the selection.
    const std::vector<TPoint> before(v.view.GetSelectionPoints(), v.view.GetSelectionPoints() + 4);
    auto in = stream(bytes);
    EXPECT_FALSE(v.view.LoadSelectionFromStream(*in, 0));
    // A refused load also has to put the stream back where it began, so a caller can try to read
    // it as something else.
    EXPECT_EQ(in->Position(), 0);
    ASSERT_EQ(v.view.GetSelectionPointCount(), 4);
    EXPECT_EQ(std::vector<TPoint>(v.view.GetSelectionPoints(), v.view.GetSelectionPoints() + 4), before);
    EXPECT_TRUE(v.view.SelectionMask()->IsPointInside(3, 3));
    EXPECT_EQ(v.view.SelectionMask()->Width, 8);
  }
}

TEST(ViewSelection, ZoomToASelectionNeedsTwoPixels) {
  BitmapView v(100, 100);
  // X2 is one past the last column, so 10 to 11 is a single column although the selection is 40
  // rows high. One narrow direction is enough to leave the zoom at 100.
  v.view.Select(10, 10, 11, 50, 0);
  v.view.ZoomSelection(true, false);
  EXPECT_EQ(v.view.ZoomX(), 100);
  EXPECT_TRUE(v.view.Selected()) << "a one-pixel-wide selection stays";
}

class SelectionDrawing : public ShownView {};

TEST_F(SelectionDrawing, DashesRunFourAndFourFromTheTickCount) {
  view->SetScrollBars(ssNone);
  picture(100, 100);
  view->SetBackground(RGB(0, 128, 0));
  view->SelectionBase = iesbBitmap;
  // Pure red and pure blue make the two dash colours easy to tell apart, and each has red plus
  // blue equal to 255.
  view->SetSelectionColors(RGB(255, 0, 0), RGB(0, 0, 255));
  // Points only, no mask yet: the outline is drawn as dashes.
  for (TPoint p : {TPoint(10, 10), TPoint(50, 10), TPoint(50, 40), TPoint(10, 40)}) view->AddSelectionPoint(p.X, p.Y);
  ASSERT_TRUE(view->IsRectangleSelection());
  paint();
  const int ox = view->XBmp2Scr(10), oy = view->YBmp2Scr(10);
  for (int i = 0; i < 16; ++i) {
    const TIERGB c = shotAt(ox + i, oy);
    // The pattern repeats every 8 pixels, starting with four of the first colour at the corner.
    // Sixteen pixels cover two full repeats.
    EXPECT_EQ(c, (i % 8) < 4 ? IEMakeRGB(255, 0, 0) : IEMakeRGB(0, 0, 255)) << i;
  }
  // The edge may show either dash colour at this height, so the sum of red and blue is tested
  // instead of one colour. The polygon's X of 50 is exclusive, hence the line one pixel to its
  // left.
  EXPECT_EQ(shotAt(view->XBmp2Scr(50) - 1, oy + 5).r + shotAt(view->XBmp2Scr(50) - 1, oy + 5).b, 255)
      << "the right edge one pixel inside";
}

TEST_F(SelectionDrawing, TicksAnimateAndSlowOutlinesSlowTheTimer) {
  vep::testing::TestClock clock;
  picture(100, 100);
  view->SelectionBase = iesbBitmap;
  view->Select(10, 10, 40, 40, 0);
  paint();
  ASSERT_NE(view->SelectionTimer(), nullptr);
  EXPECT_TRUE(view->SelectionTimer()->Enabled());
  EXPECT_EQ(view->SelectionTimer()->Interval(), 210u) << "a quick outline keeps 210 ms";
  const int tick = view->SelectionPolygon().TickCount;
  clock.advance(210);
  // The tick count runs from 0 to 9 and then starts again, so the expected value wraps too.
  EXPECT_EQ(view->SelectionPolygon().TickCount, (tick + 1) % 10);

  auto saved = ie::detail::viewTickCount;
  // The replacement is a plain function pointer, so the lambda cannot capture anything and its
  // counter has to be static.
  static uint32_t now = 0;
  ie::detail::viewTickCount = [] { return now += 100; };  // 100 ms between the two readings
  paint();
  // Each reading is 100 ms later than the one before, so the drawing seems to take 100 ms and the
  // interval rises to 500. EXPECT is needed here, because an ASSERT would return before the real
  // tick function is put back.
  EXPECT_EQ(view->SelectionTimer()->Interval(), 500u) << "five times the drawing time";
  ie::detail::viewTickCount = saved;
}

}  // namespace
