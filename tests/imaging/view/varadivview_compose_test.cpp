// Composing layers: merging at 100 %, flattening, masks, the marks outside
// layer 0, magnifiers, turned layers, frames, grips and the dimmed outside,
// and layers whose copies cannot be made.
#include <gtest/gtest.h>

#include <cstdlib>

#include "imaging/proc/varadivproc.h"
#include "tests/imaging/view/view_fixture.h"

namespace {
using viewtest::fillDistinct;
using viewtest::pixelColour;
using viewtest::ShownView;

// Three different channel values, so that swapped channels would show in a comparison.
constexpr TColor kBack = RGB(1, 2, 3);

TIERGB at(TIEBitmap& b, int x, int y) { return b.GetPixelAsRGB(x, y); }

// Alpha blending weighs by a / 256: a channel may be one below the exact value.
testing::AssertionResult near(const TIERGB& a, const TIERGB& b) {
  // The tolerance holds for each channel separately, so a colour passes when all three are off by
  // one.
  if (std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "(" << int(a.r) << "," << int(a.g) << "," << int(a.b) << ") is not ("
                                     << int(b.r) << "," << int(b.g) << "," << int(b.b) << ")";
}

// A parentless view holding a base of w x h distinct colours.
struct Canvas {
  TVaradIvView view{nullptr};
  Canvas(int w, int h) {
    view.SetBackground(kBack);
    fillDistinct(*view.GetIEBitmap(), w, h);
    // The bitmap was changed behind the view's back; Update makes the view take over its new size.
    view.Update();
  }
  // A new top layer of one colour (alpha when given), placed at (x, y).
  TIELayer* add(int w, int h, TColor colour, int x, int y, int alpha = -1) {
    // LayersAdd makes the new layer current, so from here GetIEBitmap returns the new layer's
    // bitmap and no longer the base.
    view.LayersAdd();
    TIEBitmap* b = view.GetIEBitmap();
    b->Allocate(w, h, ie24RGB);
    b->Fill(double(uint32_t(colour)));
    // -1 means no alpha is written; 0 is a real value and makes the layer fully transparent.
    if (alpha >= 0) {
      b->GetAlphaChannel()->Fill(alpha);
      // Full is set to match the pixels just written: true for 255 alone, since any lower value
      // means the layer is not opaque.
      b->GetAlphaChannel()->Full = alpha == 255;
    }
    TIELayer* l = view.CurrentLayer();
    l->OffsetX = x;
    l->OffsetY = y;
    // Size and place are set before this Update, so the layout sees both.
    view.Update();
    return l;
  }
};

TEST(Merging, LayersDrawToGrowsByTheNegativeOffsets) {
  Canvas c(100, 100);
  c.add(30, 30, clRed, -10, -20);
  TIEBitmap merged;
  c.view.LayersDrawTo(&merged);
  // 100 + 10 wide and 100 + 20 high. The red layer moves to (0, 0), and pixel (x, y) of layer 0
  // moves to (x + 10, y + 20).
  ASSERT_EQ(merged.GetWidth(), 110);
  ASSERT_EQ(merged.GetHeight(), 120);
  EXPECT_EQ(at(merged, 10 + 50, 20 + 50), pixelColour(50, 50)) << "layer 0 at (10, 20)";
  EXPECT_EQ(at(merged, 10 + 99, 20 + 99), pixelColour(99, 99));
  EXPECT_EQ(at(merged, 0, 0), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(at(merged, 29, 29), IEMakeRGB(255, 0, 0));
  // The first column right of the red layer, which covers 0 to 29: layer 0 shows its pixel (30 -
  // 10, 29 - 20) = (20, 9).
  EXPECT_EQ(at(merged, 30, 29), pixelColour(20, 9));
  // x = 40 is right of the red layer and y = 5 is above layer 0, which begins at row 20, so
  // neither covers this pixel.
  EXPECT_EQ(at(merged, 40, 5), IEMakeRGB(1, 2, 3)) << "background where no layer lies";
  // The view shows what it showed before.
  EXPECT_DOUBLE_EQ(c.view.ZoomX(), 100);
  EXPECT_EQ(c.view.DisplayOffsetX(), 0);
  EXPECT_EQ(c.view.ImageWidth(), 100);
}

TEST(Merging, ClipToBaseLayersDoNotGrowTheCanvas) {
  Canvas c(40, 30);
  // The layer spans columns 30 to 49 and rows -5 to 14. Were it to count, the canvas would be 50 x
  // 35 and not 40 x 30.
  TIELayer* l = c.add(20, 20, clLime, 30, -5);
  l->ClipToBase = true;
  TIEBitmap merged;
  c.view.LayersDrawTo(&merged);
  EXPECT_EQ(merged.GetWidth(), 40);
  EXPECT_EQ(merged.GetHeight(), 30);
  // The part of the layer over the base is still drawn; (29, 0) is the last column before it.
  EXPECT_EQ(at(merged, 35, 0), IEMakeRGB(0, 255, 0));
  EXPECT_EQ(at(merged, 29, 0), pixelColour(29, 0));
}

TEST(Merging, FlattenLeavesOneLayerOrNothingChanged) {
  Canvas c(50, 40);
  // The far corner is (45 + 10, 35 + 10), which gives the 55 x 45 canvas checked below.
  c.add(10, 10, clBlue, 45, 35, 128);
  c.view.LayersFlatten();
  ASSERT_EQ(c.view.GetLayersCount(), 1);
  TIEBitmap* b = c.view.GetIEBitmap();
  EXPECT_EQ(b->GetWidth(), 55);
  EXPECT_EQ(b->GetHeight(), 45);
  // (50, 42) lies beyond the 50 x 40 base, so the half transparent blue is blended with the
  // background's blue of 3 and comes to about 129.
  const TIERGB half = at(*b, 50, 42);
  EXPECT_NEAR(half.b, (255 * 128 + 3 * 127) / 255, 1) << "blended over the background";
  EXPECT_EQ(at(*b, 3, 4), pixelColour(3, 4));

  // A canvas beyond 32 bits is refused before any layer goes.
  Canvas far(20, 20);
  // INT32_MAX - 5 + 10 is 5 past the largest 32-bit value, so the width of the merged canvas
  // cannot be held.
  far.add(10, 10, clRed, INT32_MAX - 5, 0);
  EXPECT_THROW(far.view.LayersFlatten(), EOutOfMemory);
  // The layer count and offset show that the failure comes before any change, so a caller can
  // carry on with the view after catching it.
  EXPECT_EQ(far.view.GetLayersCount(), 2);
  EXPECT_EQ(far.view.GetLayer(1)->OffsetX, INT32_MAX - 5);
}

TEST(Merging, BlendOperationsOfOpaqueLayers) {
  Canvas c(20, 10);
  c.view.GetIEBitmap()->Fill(double(uint32_t(RGB(200, 100, 50))));
  c.view.Update();
  // The top layer covers columns 0 to 9 only, which leaves (15, 5) as an untouched sample of the
  // base.
  TIELayer* top = c.add(10, 10, RGB(128, 128, 128), 0, 0);
  TIEBitmap merged;
  const struct {
    uint8_t op;
    TIERGB want;
  } kRows[] = {{0, IEMakeRGB(128, 128, 128)},
               {4, IEMakeRGB(200 * 128 >> 8, 100 * 128 >> 8, 50 * 128 >> 8)},  // multiply
               {8, IEMakeRGB(200, 128, 128)}};                                   // the larger
  // With the grey 128 on top, multiplying (200, 100, 50) gives (100, 50, 25), and taking the
  // larger gives (200, 128, 128) because each channel is chosen on its own.
  for (const auto& r : kRows) {
    SCOPED_TRACE(int(r.op));
    top->Operation = r.op;
    c.view.Update();
    c.view.LayersDrawTo(&merged);
    EXPECT_EQ(at(merged, 5, 5), r.want);
    EXPECT_EQ(at(merged, 15, 5), IEMakeRGB(200, 100, 50));
  }
}

TEST(Masks, AlphaIsTheSmallerOfOwnAndMask) {
  TIEBitmap empty;  // shown by the mask layer at the end; outlives the view
  Canvas c(40, 20);
  TIELayer* top = c.add(20, 10, clRed, 10, 5, 200);
  // The mask over the left half 100, over the right half 255; it starts one
  // pixel further right, so the layer's first column has no mask pixel.
  c.view.LayersAdd();
  TIEBitmap* m = c.view.GetIEBitmap();
  m->RemoveAlphaChannel(false, 0);
  ASSERT_TRUE(m->Allocate(20, 10, ie8g));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) m->SetPixel8(x, y, x < 10 ? 100 : 255);
  TIELayer* mask = c.view.CurrentLayer();
  mask->IsMaskLayer = true;
  // A hidden mask layer still masks; visibility governs only whether it is drawn itself.
  mask->IsVisible = false;
  mask->OffsetX = 11;
  mask->OffsetY = 5;
  c.view.Update();
  // The combined alpha is kept until the next Update (merging runs one).
  TIEBitmap frame(50, 50, ie24RGB);
  c.view.PaintLayersTo(&frame, false, true, nullptr);
  ASSERT_NE(top->AlphaCache, nullptr);
  TIEBitmap& a = *top->AlphaCache;
  EXPECT_EQ(a.GetPixel8(0, 3), 0) << "no mask pixel there";
  // The layer's column 1 meets the mask's column 0, so the result is min(200, 100) = 100. Column
  // 12 meets mask column 11 and gives min(200, 255) = 200.
  EXPECT_EQ(a.GetPixel8(1, 3), 100);
  EXPECT_EQ(a.GetPixel8(12, 3), 200);
  // The combined values go to AlphaCache; the layer's own alpha must come through painting
  // unchanged, or masking would pile up from one paint to the next.
  EXPECT_EQ(top->Bitmap->GetAlphaChannel()->GetPixel8(1, 3), 200) << "the layer's own alpha is back";
  TIEBitmap merged;
  c.view.LayersDrawTo(&merged);
  const TIERGB under = pixelColour(11, 8), shown = at(merged, 11, 8);
  // Image column 11 is the layer's column 1, where the combined alpha is 100: red weighs 100 and
  // layer 0 the remaining 155.
  EXPECT_NEAR(shown.r, (255 * 100 + under.r * 155) / 255, 1);

  // A mask of no size covers nothing.
  c.view.SetExternalBitmap(&empty);
  c.view.SetLayersCurrent(1);
  c.view.Update();
  c.view.PaintLayersTo(&frame, false, true, nullptr);
  ASSERT_NE(top->AlphaCache, nullptr);
  // Having no mask pixel counts as 0, as in the first column above, so the whole red layer
  // disappears and layer 0 shows through.
  EXPECT_EQ(top->AlphaCache->GetPixel8(5, 5), 0);
  c.view.LayersDrawTo(&merged);
  EXPECT_EQ(at(merged, 15, 8), pixelColour(15, 8));
}

class Outside : public ShownView {
 protected:
  void SetUp() override {
    ShownView::SetUp();
    view->SetScrollBars(ssNone);
    // The control is larger than the 60 x 50 picture, which leaves a margin around it for the
    // marks drawn outside.
    view->SetBounds(0, 0, 120, 100);
    view->SetBackground(clBlack);
    fillDistinct(*view->GetIEBitmap(), 60, 50);
    view->Update();
  }
};

TEST_F(Outside, GreyChequerAndSeeThroughLayers) {
  view->LayersOutside = 2;
  view->Update();
  paint();
  const int ox = view->DisplayOffsetX(), oy = view->DisplayOffsetY();
  // 2 + 4 = 6 is even and gets the grey; 3 + 4 = 7 is odd and keeps the black background.
  EXPECT_EQ(shotAt(2, 4), IEMakeRGB(128, 128, 128)) << "even row + column outside";
  EXPECT_EQ(shotAt(3, 4), IEMakeRGB(0, 0, 0));
  EXPECT_EQ(shotAt(ox + 11, oy + 3), pixelColour(11, 3)) << "layer 0 untouched";

  // LayersOutside 1: what a layer puts outside layer 0 shows at 60 / 255.
  view->LayersOutside = 1;
  view->LayersAdd();
  view->GetIEBitmap()->Fill(double(uint32_t(clWhite)));
  // At offset 50 the white layer overlaps layer 0 in its columns 50 to 59 and goes on past it, so
  // columns 55 and 65 sample both sides of the edge.
  view->CurrentLayer()->OffsetX = 50;
  view->Update();
  paint();
  EXPECT_TRUE(near(shotAt(ox + 55, oy + 20), IEMakeRGB(255, 255, 255))) << "over layer 0";
  // 255 * 60 / 255 = 60 over black.
  EXPECT_TRUE(near(shotAt(ox + 65, oy + 20), IEMakeRGB(60, 60, 60))) << "beyond layer 0, over black";
}

TEST(Magnifier, RateTwoShowsHalfTheAreaAroundItsCentre) {
  // Only layer 0 lies under the lens, so both sources must show the same picture.
  for (uint8_t source : {0, 1}) {
    SCOPED_TRACE(int(source));
    Canvas c(200, 200);
    TIELayer* lens = c.add(10, 10, clBlack, 50, 50);
    lens->Width = lens->Height = 100;
    lens->Magnify = true;
    lens->MagnifyRate = 2;
    lens->MagnifySource = source;
    c.view.Update();
    TIEBitmap merged;
    c.view.LayersDrawTo(&merged);
    ASSERT_EQ(lens->Bitmap->GetWidth(), 100) << "the layer takes its display size";
    // The layer's centre is (100, 100); it shows (75..125) twice as large.
    EXPECT_EQ(at(merged, 50, 50), pixelColour(75, 75));
    EXPECT_EQ(at(merged, 51, 51), pixelColour(75, 75));
    EXPECT_EQ(at(merged, 52, 50), pixelColour(76, 75));
    EXPECT_EQ(at(merged, 149, 149), pixelColour(124, 124));
    EXPECT_EQ(at(merged, 150, 150), pixelColour(150, 150)) << "beside the lens";

    lens->MagnifyShape = 1;
    c.view.Update();
    c.view.LayersDrawTo(&merged);
    // The corner falls outside the ellipse, so layer 0 shows there at its normal size, and not the
    // enlarged (75, 75).
    EXPECT_EQ(at(merged, 50, 50), pixelColour(50, 50)) << "an elliptic lens leaves its corners";
    EXPECT_TRUE(near(at(merged, 100, 100), pixelColour(100, 100))) << "its centre is the area's centre";
    // Row 100 runs through the centre, where the ellipse is widest, so column 52 is still inside
    // and shows 75 + 1 = 76.
    EXPECT_TRUE(near(at(merged, 52, 100), pixelColour(76, 100)));
  }
}

TEST(Turned, QuarterTurnAboutTheCentre) {
  Canvas c(60, 60);
  c.view.LayersAdd();
  TIEBitmap* b = c.view.GetIEBitmap();
  fillDistinct(*b, 10, 4);
  TIELayer* l = c.view.CurrentLayer();
  l->OffsetX = 20;
  l->OffsetY = 20;
  // The centre (5, 2) of the 10 x 4 layer lies at (25, 22) in the image. A 4 x 10 copy about that
  // point starts at (25 - 2, 22 - 5) = (23, 17).
  l->SetRotate(90);
  c.view.Update();
  TIEBitmap merged;
  c.view.LayersDrawTo(&merged);
  // Turned about (5, 2): the 4 x 10 copy lies at (23, 17).
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(at(merged, 23 + x, 17 + y), pixelColour(9 - y, x)) << x << "," << y;
  EXPECT_EQ(at(merged, 22, 20), pixelColour(22, 20)) << "layer 0 beside it";
  // (21, 20) is inside the unturned layer but outside the turned copy, so layer 0 has to show
  // here.
  EXPECT_EQ(at(merged, 21, 20), pixelColour(21, 20)) << "the turn's uncovered corners stay transparent";
  EXPECT_EQ(l->OffsetX, 20) << "the layer keeps its own place";
  EXPECT_EQ(l->Bitmap->GetWidth(), 10);
  // The turn works on a copy; the layer keeps its size and gains no alpha channel from the
  // transparent corners.
  EXPECT_FALSE(l->Bitmap->HasAlphaChannel());
}

TEST(Turned, CopiesThatCannotBeMadeLeaveTheLayerOut) {
  Canvas c(30, 30);
  TIELayer* turned = c.add(4, 4, clRed, 2, 2);
  // The turned layer and the lens reach their oversized copies by different routes, so both are
  // tried.
  turned->Width = turned->Height = 1000000;  // a display copy of 3 TB
  turned->SetRotate(30);
  TIELayer* lens = c.add(4, 4, clRed, 10, 10);
  lens->Width = lens->Height = 1000000;
  lens->Magnify = true;
  TIELayer* plain = c.add(4, 4, clBlue, 20, 20);
  (void)plain;
  c.view.Update();
  TIEBitmap frame(30, 30, ie24RGB);
  // Painting has to return without throwing, since one layer that cannot be copied must not stop
  // the whole view from being painted.
  c.view.PaintLayersTo(&frame, true, true, nullptr);
  TIEBitmap merged;
  // Here the canvas itself has to span a million pixels each way, so leaving a layer out does not
  // help and the error reaches the caller.
  EXPECT_THROW(c.view.LayersDrawTo(&merged), EOutOfMemory) << "nor can the merged canvas";
}

TEST_F(Outside, SoftShadowBehindThePicture) {
  EXPECT_EQ(ie::detail::softShadowBlur, &IEGaussianBlurGray) << "set by the unit's static set-up";
  view->SetBackground(clWhite);
  view->SetBackgroundStyle(iebsSoftShadow);
  paint();
  // These are the first column and row past the picture, so right + 1 and bottom + 1 lie just
  // outside it.
  const int right = view->DisplayOffsetX() + view->ExtentX(), bottom = view->DisplayOffsetY() + view->ExtentY();
  // Halfway down the 50 rows, away from the corners, where the shadow's two edges would mix.
  const int mid = view->DisplayOffsetY() + 25;
  EXPECT_LT(shotAt(right + 1, mid).r, 255) << "the shadow beside the right edge";
  // Darkest near the edge, lighter at 4 pixels and gone by 8.
  EXPECT_LT(shotAt(right + 1, mid).r, shotAt(right + 4, mid).r) << "fading outwards";
  EXPECT_EQ(shotAt(right + 8, mid), IEMakeRGB(255, 255, 255));
  EXPECT_LT(shotAt(view->DisplayOffsetX() + 30, bottom + 1).r, 255) << "and below";
  EXPECT_GT(shotAt(view->DisplayOffsetX() - 2, mid).r, shotAt(right + 1, mid).r) << "it falls right and below";
}

class Gadgets : public ShownView {
 protected:
  void SetUp() override {
    ShownView::SetUp();
    view->SetScrollBars(ssNone);
    view->SetBounds(0, 0, 120, 100);
    view->SetBackground(kBack);
    fillDistinct(*view->GetIEBitmap(), 60, 50);
    view->Update();
    view->LayersAdd();
    fillDistinct(*view->GetIEBitmap(), 40, 30);
    view->CurrentLayer()->OffsetX = 10;
    view->CurrentLayer()->OffsetY = 15;
    view->Update();
  }
};

TEST_F(Gadgets, GripRectanglesAndHits) {
  paint();
  const TRect r = view->CurrentLayer()->ScreenRect;
  const std::array<TRect, 9> g = view->GetLayerGripRects(1);
  // Each grip is a 10 x 10 square centred on its corner or edge middle. The array counts from 0,
  // while GetLayerGripAt counts from 1 and keeps 0 for no grip, so g[2] is grip 3.
  EXPECT_EQ(g[0], TRect(r.Left - 5, r.Top - 5, r.Left + 5, r.Top + 5));
  EXPECT_EQ(g[2], TRect(r.Right - 5, r.Bottom - 5, r.Right + 5, r.Bottom + 5));
  EXPECT_EQ(g[4], TRect(r.Left - 5, (r.Top + r.Bottom) / 2 - 5, r.Left + 5, (r.Top + r.Bottom) / 2 + 5));
  EXPECT_EQ(g[7], TRect((r.Left + r.Right) / 2 - 5, r.Bottom - 5, (r.Left + r.Right) / 2 + 5, r.Bottom + 5));
  const struct {
    int x, y, grip;
  } kHits[] = {{r.Left, r.Top, 1},       {r.Right + 5, r.Top, 2},    {r.Right, r.Bottom, 3},
               {r.Left, r.Bottom - 5, 4}, {r.Left - 3, (r.Top + r.Bottom) / 2, 5}, {r.Right, (r.Top + r.Bottom) / 2, 6},
               {(r.Left + r.Right) / 2, r.Top, 7}, {(r.Left + r.Right) / 2 + 5, r.Bottom, 8},
               {r.Left + 12, r.Top + 12, 0},  {r.Right + 6, r.Top, 0}};
  // The far edges count as part of a grip: Right + 5 still hits and Right + 6 misses.
  for (const auto& h : kHits) EXPECT_EQ(view->GetLayerGripAt(h.x, h.y), h.grip) << h.x << "," << h.y;
  // The rotation centre: the middle of the layer, hit before nothing else.
  view->CurrentLayer()->Width = 60;
  view->Update();
  paint();
  const TRect rc = view->GetLayerGripRects(1)[8];
  // Index 8 of the array, the rotation centre, is reported as grip 9.
  EXPECT_EQ(view->GetLayerGripAt(rc.Left + 5, rc.Top + 5), 9);
}

TEST_F(Gadgets, FrameGripsAndDimmedOutsideFollowTheModes) {
  paint();
  const TRect r = view->CurrentLayer()->ScreenRect;
  std::vector<TIERGB> edge;
  // The left edge is recorded before any frame is drawn, to have something to compare with.
  // Starting 6 pixels in from each end keeps clear of the grips, which reach 5.
  for (int y = r.Top + 6; y < r.Bottom - 6; ++y) edge.push_back(shotAt(r.Left, y));
  const TIERGB plainGrip = shotAt(r.Left + 2, r.Top + 2);
  view->SetMouseInteract(ieMouseInteract(miMoveLayers));
  paint();
  // A dotted frame: along the left edge pixels inverted and pixels left alone.
  int inverted = 0;
  for (int y = r.Top + 6; y < r.Bottom - 6; ++y) {
    const TIERGB was = edge[size_t(y - r.Top - 6)], now = shotAt(r.Left, y);
    // The ~ operator works on int, so each channel is cut back to a byte before comparing.
    if (now == IEMakeRGB(uint8_t(~was.r), uint8_t(~was.g), uint8_t(~was.b)))
      ++inverted;
    else
      EXPECT_EQ(now, was) << y;
  }
  EXPECT_GE(inverted, 4) << "the frame inverts";
  // Some pixels must stay as they were, or the frame would be solid and not dotted.
  EXPECT_LT(inverted, int(edge.size()));
  EXPECT_EQ(shotAt(r.Left + 2, r.Top + 2), plainGrip) << "no grips while only moving";
  view->SetMouseInteract(ieMouseInteract(miResizeLayers));
  paint();
  EXPECT_NE(shotAt(r.Left + 2, r.Top + 2), plainGrip) << "grips while resizing";
  view->CurrentLayer()->Locked = true;
  view->Update();
  paint();
  EXPECT_EQ(shotAt(r.Left + 2, r.Top + 2), plainGrip) << "a locked layer has none";

  // With no mouse mode neither frame nor grips are drawn, so what changes next comes from
  // DrawOuter alone.
  view->SetMouseInteract(0);
  view->CurrentLayer()->DrawOuter = true;
  view->Update();
  paint();
  // The dimming is a chequer as well: 2 + 4 is even and takes the mark, 3 + 4 is odd and keeps the
  // background.
  EXPECT_EQ(shotAt(2, 4), IEMakeRGB(97, 97, 97));
  EXPECT_EQ(shotAt(3, 4), IEMakeRGB(1, 2, 3));
  EXPECT_EQ(shotAt(r.Left + 3, r.Top + 3), pixelColour(3, 3)) << "inside the current layer";

  // Layer 0 current: dimmed only as a layer whose box is shown, and the
  // layer above it stays plain where it reaches past layer 0.
  view->CurrentLayer()->DrawOuter = false;
  // At (40, 30) the 40 x 30 layer reaches (80, 60), past the 60 x 50 base on both sides.
  view->CurrentLayer()->OffsetX = 40;
  view->CurrentLayer()->OffsetY = 30;
  view->SetLayersCurrent(0);
  view->CurrentLayer()->DrawOuter = true;
  view->Update();
  paint();
  // DrawOuter alone is not enough: with VisibleBox off nothing is dimmed, although layer 0 is
  // current.
  EXPECT_EQ(shotAt(2, 4), IEMakeRGB(1, 2, 3)) << "layer 0 shows no box";
  view->CurrentLayer()->VisibleBox = true;
  view->Update();
  paint();
  const TRect above = view->GetLayer(1)->ScreenRect;
  const TRect base = view->GetLayer(0)->ScreenRect;
  ASSERT_GT(above.Right, base.Right + 4);
  EXPECT_EQ(shotAt(2, 4), IEMakeRGB(97, 97, 97));
  // Taking off the remainder makes x + y even: a sum of 117 moves y up by one and gives 116. An
  // even pixel is one the chequer would mark, so a plain colour there proves the drawing order.
  const int x = base.Right + 4, y = above.Bottom - 3 - (above.Bottom - 3 + base.Right + 4) % 2;
  EXPECT_EQ(shotAt(x, y), pixelColour(x - above.Left, y - above.Top)) << "the layer above is drawn after the dimming";
}

TEST_F(Gadgets, DrawingHooksReplaceTheFrameAndGrips) {
  std::vector<int> boxes, grips;
  view->OnDrawLayerBox = [&](TObject*, TBitmap* b, int layer) {
    EXPECT_NE(b, nullptr);
    boxes.push_back(layer);
  };
  view->OnDrawLayerGrip = [&](TObject*, TBitmap*, int, int grip, const TRect&) { grips.push_back(grip); };
  view->LayersDrawBoxes = true;
  // Layer 0 starts with its box hidden, so it has to be switched on before the hook hears of it.
  view->GetLayer(0)->VisibleBox = true;
  view->SetMouseInteract(ieMouseInteract(miResizeLayers));
  paint();
  EXPECT_EQ(boxes, (std::vector<int>{0, 1}));
  // One set of nine, although two boxes are drawn. The hook numbers grips from 0, one less than
  // GetLayerGripAt.
  EXPECT_EQ(grips, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
