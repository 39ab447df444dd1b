// Painting: the composed picture at several zooms and origins, the back
// buffer composed only when something changed, the delayed zoom filter, the
// background styles, the wallpaper, layers off the canvas origin, and the
// selection fill.
#include <gtest/gtest.h>

#include <vector>

#include "platform/timers.h"
#include "tests/imaging/view/view_fixture.h"

namespace {
using viewtest::pixelColour;
using viewtest::ShownView;

// The view is 120 by 100 pixels, has no scroll bars and uses a background colour the tests can
// recognise, so a screenshot position is also a view position and expectPicture can cover the area
// with fixed loops. A test that resizes the view must not call expectPicture afterwards without
// changing those loop limits.
class Painting : public ShownView {
 protected:
  void SetUp() override {
    ShownView::SetUp();
    view->SetScrollBars(ssNone);
    view->SetBounds(0, 0, 120, 100);
    view->SetBackground(kBack);
  }
  // Every pixel inside the extent is the image's pixel under it; the rest is background.
  void expectPicture() {
    // Offsets and extents are read from the view on each call, so call this after the paint that
    // should have used them. The wanted pixel comes from XScr2Bmp and YScr2Bmp, which means the
    // check is that painting and coordinate conversion agree with each other.
    const int ox = view->DisplayOffsetX(), oy = view->DisplayOffsetY();
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 120; ++x) {
        const bool inside = x >= ox && x < ox + view->ExtentX() && y >= oy && y < oy + view->ExtentY();
        const TIERGB want = inside ? pixelColour(view->XScr2Bmp(x), view->YScr2Bmp(y)) : IEMakeRGB(1, 2, 3);
        // ASSERT ends this helper at the first wrong pixel instead of reporting up to 12000 of
        // them. It only leaves the helper; the calling test carries on with its next case.
        ASSERT_EQ(shotAt(x, y), want) << x << "," << y;
      }
  }
  // The literal 1, 2, 3 in expectPicture has to stay equal to this colour. Three different channel
  // values also reveal a swap of red and blue.
  static constexpr TColor kBack = RGB(1, 2, 3);
};

TEST_F(Painting, EveryPixelIsTheImagePixelUnderIt) {
  picture(600, 500);
  // The first five cases make the picture larger than the view, so no background shows. At 15 %
  // the 600 by 500 image shrinks to 90 by 75, which leaves a border on all sides and tests the
  // background branch of expectPicture.
  const struct { double zoom; int vx, vy; } kCases[] = {{25, 7, 5}, {33, 13, 9}, {100, 301, 77}, {150, 123, 45},
                                                       {400, 1001, 999}, {15, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.zoom << "% at " << c.vx << "," << c.vy);
    view->SetZoom(c.zoom);
    view->SetViewXY(c.vx, c.vy);
    // At 15 % the whole image fits into the view and there is nothing to scroll, so the origin is
    // compared only for the larger zooms.
    if (c.zoom != 15) {
      EXPECT_EQ(view->ViewX(), c.vx) << "an odd origin inside the limits";
    }
    paint();
    expectPicture();
  }
}

TEST_F(Painting, OtherPixelFormatsAndAlpha) {
  TIEBitmap* b = view->GetIEBitmap();
  ASSERT_TRUE(b->Allocate(60, 50, ie8g));
  // The largest value is 59 * 4 = 236, so the column number can be read from the grey level
  // without wrapping in the byte.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) b->SetPixel8(x, y, uint8_t(x * 4));
  view->Update();
  view->SetZoom(200);
  paint();
  // At 200 % the screen columns 8 and 9 both show image column 4, whose grey is 4 * 4 = 16. Taking
  // the odd one of the pair also catches a rounding up to column 5, which would give 20.
  const int x = view->DisplayOffsetX() + 9;
  EXPECT_EQ(shotAt(x, 10), IEMakeRGB(16, 16, 16)) << "column 4 at 200 %";
  // Half-transparent pixels over the background.
  b->GetAlphaChannel()->Fill(128);
  // Full is cleared here explicitly, so the test does not depend on Fill keeping the flag in step
  // with the values it writes.
  b->GetAlphaChannel()->Full = false;
  view->Update();
  paint();
  const TIERGB c = shotAt(x, 10);
  // The red of the background is 1, so the blend is (2048 + 127) / 255 = 8 with the fraction cut
  // off. Rounding to nearest would give 9 and fail here.
  EXPECT_EQ(c.r, (16 * 128 + 1 * 127) / 255);
  // The alpha values stay at 128 in the bitmap; switching the channel off must make the same pixel
  // opaque again.
  view->SetEnableAlphaChannel(false);
  paint();
  EXPECT_EQ(shotAt(x, 10), IEMakeRGB(16, 16, 16));
}

TEST_F(Painting, AnUnchangedRepaintOnlyCopies) {
  picture(300, 300);
  paint();
  // The baseline is taken after the first paint, because that one has to compose. From here on the
  // counter shows only what the later paints cost.
  const int64_t composed = view->ComposeCount();
  EXPECT_FALSE(view->BackBufferDirty());
  paint();
  EXPECT_EQ(view->ComposeCount(), composed) << "nothing changed: the back buffer is copied";
  // Scrolling changes the visible part, so the next paint must compose exactly once more, neither
  // reusing the old buffer nor composing twice.
  view->SetViewXY(10, 10);
  paint();
  EXPECT_EQ(view->ComposeCount(), composed + 1);
}

// The screen's depth, the remote flag and ForceDrawDib choose how the back
// buffer reaches the window; every way copies the same pixels, also for a
// part of the area.
TEST_F(Painting, BackBufferReachesTheWindowTheWayTheScreenWants) {
  // The screen depth and the remote flag are globals shared with other tests. The members record
  // them before the loop writes to them, and the destructor puts them back on every way out of the
  // test.
  struct Restore {
    int32_t bits = IEScreenBitsPerPixel;
    bool remote = IERemoteSession;
    ~Restore() {
      IEScreenBitsPerPixel = bits;
      IERemoteSession = remote;
    }
  } restore;
  using Copy = TVaradIvView::BufferCopy;
  // The rows fix an order of precedence. A remote session gives the plain copy even at 8 bits or
  // with force set; otherwise force gives drawDib; otherwise the depth decides: 24 and 32 bits
  // plain, 15 and 16 halftone, 4 and 8 drawDib.
  const struct {
    int32_t bits;
    bool force, remote;
    Copy way;
  } kCases[] = {
      {32, false, false, Copy::plain},    {24, false, false, Copy::plain},   {16, false, false, Copy::halftone},
      {15, false, false, Copy::halftone}, {8, false, false, Copy::drawDib},  {4, false, false, Copy::drawDib},
      {32, true, false, Copy::drawDib},   {16, true, false, Copy::drawDib},  {8, false, true, Copy::plain},
      {16, false, true, Copy::plain},     {32, true, true, Copy::plain},
  };
  picture(90, 70);
  // At 150 % the 90 by 70 picture measures 135 by 105 and covers the whole view, so every probe
  // point inside the part is an image pixel and not background.
  view->SetZoom(150);
  view->SetViewXY(13, 9);
  const TRect part(10, 20, 50, 70);
  bool partOnly = false;
  // The handler stays installed for all cases and reads partOnly by reference. While the flag is
  // false it returns at once and the normal picture remains for expectPicture.
  view->OnPaint = [&](TObject*) {
    if (!partOnly) return;
    // Over a black canvas only the part comes from the back buffer.
    view->Canvas()->Brush()->SetColor(clBlack);
    view->Canvas()->FillRect(TRect(0, 0, 120, 100));
    view->PaintBackBuffer(part);
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, force " << c.force << ", remote " << c.remote);
    IEScreenBitsPerPixel = c.bits;
    IERemoteSession = c.remote;
    view->ForceDrawDib = c.force;
    partOnly = false;
    view->Update();
    paint();
    EXPECT_EQ(view->LastBufferCopy(), c.way);
    expectPicture();
    partOnly = true;
    view->Update();
    paint();
    // TRect excludes its right and bottom edges, so the last pixels belonging to the part are
    // column 49 and row 69. The four corners and one point in the middle must show the image.
    for (const TPoint p : {TPoint(10, 20), TPoint(49, 20), TPoint(10, 69), TPoint(49, 69), TPoint(30, 45)}) {
      SCOPED_TRACE(testing::Message() << p.X << "," << p.Y);
      EXPECT_EQ(shotAt(p.X, p.Y), pixelColour(view->XScr2Bmp(p.X), view->YScr2Bmp(p.Y)));
    }
    // One point just beyond each side: left, right, above and below. They must keep the black of
    // the handler, which proves that the copy did not exceed the rectangle.
    for (const TPoint p : {TPoint(9, 20), TPoint(50, 40), TPoint(30, 19), TPoint(30, 70)}) {
      SCOPED_TRACE(testing::Message() << p.X << "," << p.Y);
      EXPECT_EQ(shotAt(p.X, p.Y), IEMakeRGB(0, 0, 0));
    }
  }
  // The last case ran with the screen set to 32 bits, yet the header still describes 24 bits a
  // pixel. Its size is that of the drawing area, not that of the zoomed image.
  const BITMAPINFOHEADER& h = view->DibHeader();
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 120);
  EXPECT_EQ(h.biHeight, 100) << "bottom-up rows";
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biCompression, BI_RGB);
}

// A palette change is realised against the main form's surface: only a
// realisation that changed something repaints the view, and without a main
// form that has its window there is nothing to realise against, so the view
// repaints. The message is handled in every case.
TEST(ViewPalette, ChangeRepaintsOnlyWhenItMust) {
  TForm main(nullptr);  // the first form made is the main form; it has no window yet
  // The two expectations further down depend on whether the main form has a window, so the test
  // stops here if another form holds that role.
  ASSERT_EQ(Application->MainForm(), &main);
  TForm host(nullptr);
  host.SetBounds(0, 0, 200, 200);
  auto* view = new TVaradIvView(&host);
  view->SetParent(&host);
  view->SetBounds(0, 0, 100, 100);
  view->HandleNeeded();
  auto repaintsAfterChange = [&] {
    // Clearing the update region first makes GetUpdateRect report only what the palette message
    // itself invalidated.
    ValidateRect(view, nullptr);
    EXPECT_EQ(view->Perform(WM_PALETTECHANGED, 0, 0), 1);
    return GetUpdateRect(view, nullptr, false);
  };
  EXPECT_TRUE(repaintsAfterChange());
  // Creating the main form's window is the only thing that changes between the two calls, so the
  // different answer can come from nothing else.
  main.HandleNeeded();
  EXPECT_FALSE(repaintsAfterChange()) << "realised, and no palette entry changed";
}

TEST_F(Painting, ClipWithoutRightOrBottomMeansEverything) {
  // The using declarations make the inherited constructors and the otherwise inaccessible
  // refreshRect usable from the test, without adding behaviour to the view.
  struct Probe : TVaradIvView {
    using TVaradIvView::TVaradIvView;
    using TVaradIvView::refreshRect;
  };
  auto* probe = new Probe(&form);
  probe->SetParent(&form);
  // Without a border the drawing area is the full 70 by 40, which is the rectangle expected for an
  // unlimited clip.
  probe->SetBorderStyle(bsNone);
  probe->SetBounds(0, 0, 70, 40);
  probe->HandleNeeded();
  // Bottom is 0 while Right is 10, and this one zero is enough: the set Right is ignored too and
  // the whole area comes back. A complete rectangle is returned as it is.
  EXPECT_EQ(probe->refreshRect(TRect(0, 0, 10, 0)), TRect(0, 0, 70, 40));
  EXPECT_EQ(probe->refreshRect(TRect(5, 6, 10, 20)), TRect(5, 6, 10, 20));
}

TEST_F(Painting, BackgroundOnlyWhereTheImageLeavesRoom) {
  view->SetBounds(0, 0, 300, 300);
  picture(300, 300);
  int backgrounds = 0;
  // The handler only counts and leaves its bool argument untouched, so the number of calls tells
  // how often the view wanted a background.
  view->OnDrawBackground = [&](TObject*, TCanvas*, const TRect&, bool&) { ++backgrounds; };
  paint();
  EXPECT_EQ(backgrounds, 0) << "an opaque image fills the area";
  view->SetZoom(50);
  paint();
  EXPECT_EQ(backgrounds, 1);
  // The 300 pixel image is 150 wide at 50 %, which leaves (300 - 150) / 2 = 75 on each side.
  EXPECT_EQ(view->DisplayOffsetX(), 75) << "centred";

  view->SetBounds(0, 0, 0, 0);
  const int64_t composed = view->ComposeCount();
  paint();
  EXPECT_EQ(view->ComposeCount(), composed) << "no drawing area, nothing painted";
}

TEST_F(Painting, DelayedFilterReturnsAtTheFourthTick) {
  // The ticks come from clock.advance, so the countdown does not depend on how fast the test runs.
  vep::testing::TestClock clock;
  picture(200, 200);
  view->DelayZoomFilter = true;
  view->SetZoomFilter(rfTriangle);
  // Two steps are needed: the one from 100 % starts no countdown, the one from 200 % to 150 % sets
  // it to 4.
  view->SetZoom(200);
  view->SetZoom(150);
  EXPECT_EQ(view->FilterCountdown(), 4);
  for (int tick = 1; tick <= 3; ++tick) {
    clock.advance(210);
    EXPECT_EQ(view->FilterCountdown(), 4 - tick);
  }
  // Three ticks have brought the countdown from 4 to 1. This paint takes it to 0 but is itself
  // still composed without the filter, so its row can serve as the unfiltered reference.
  paint();
  std::vector<TIERGB> nearest;
  for (int x = 0; x < 120; ++x) nearest.push_back(shotAt(x, 50));
  int matches = 0;
  for (int x = 0; x < 120; ++x) matches += nearest[size_t(x)] == pixelColour(view->XScr2Bmp(x), view->YScr2Bmp(50));
  EXPECT_EQ(matches, 120) << "no filter while waiting";
  ASSERT_EQ(view->FilterCountdown(), 0) << "the paint counted the fourth pass";
  EXPECT_TRUE(view->BackBufferDirty()) << "the view was refreshed to compose with the filter";
  paint();
  int differ = 0;
  for (int x = 0; x < 120; ++x) differ += !(shotAt(x, 50) == nearest[size_t(x)]);
  // The bound is loose on purpose, since a filtered pixel may happen to equal its unfiltered
  // neighbour in some columns.
  EXPECT_GT(differ, 20) << "filtered now";
}

// A zoom step away from 100 % leaves both countdowns alone; a step from any other
// zoom and any scroll restart both.
TEST_F(Painting, DelayedFilterRestartsOnlyAwayFromAStillView) {
  picture(400, 400);
  view->DelayZoomFilter = true;
  view->SetZoomFilter(rfTriangle);
  const struct { const char* name; double from; bool scroll; int32_t countdown; } kCases[] = {
      {"zoom from 100", 100, false, 0},
      {"zoom from 150", 150, false, 4},
      {"scroll at 100", 100, true, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // With the delay switched off, the zoom and scroll that prepare the case cannot start a
    // countdown of their own. It is switched on again just before the one step under test.
    view->DelayZoomFilter = false;
    view->SetZoom(c.from);
    view->SetViewXY(0, 0);
    // A countdown starts at 4 at most and each paint takes one off, so four paints clear whatever
    // the previous case left.
    for (int pass = 0; pass < 4; ++pass) paint();  // every paint counts the previous case down
    view->DelayZoomFilter = true;
    ASSERT_EQ(view->FilterCountdown(), 0);
    if (c.scroll)
      view->SetViewXY(10, 10);
    else
      view->SetZoom(200);
    EXPECT_EQ(view->FilterCountdown(), c.countdown);
    // The outline waits half as long as the filter: 2 when the filter countdown is 4, and 0 when
    // it is 0.
    EXPECT_EQ(view->OutlineCountdown(), c.countdown / 2);
  }
}

TEST_F(Painting, BackgroundStyles) {
  // The image is much smaller than the view, so wide margins are left. Row 50 crosses the image,
  // and the column just before DisplayOffsetX is therefore the one touching its left edge.
  picture(40, 30);
  view->SetBackground(RGB(200, 100, 50));
  view->SetBackgroundStyle(iebsGradient);
  view->GradientEndColor = RGB(0, 0, 0);
  paint();
  EXPECT_EQ(shotAt(0, 0), IEMakeRGB(200, 100, 50)) << "the first row is the start colour";
  // The end colour is black, but the last row need not reach it exactly; from 200 over 100 rows
  // one step is about 2.
  EXPECT_LT(shotAt(0, 99).r, 10);

  view->SetBackgroundStyle(iebsPhotoLike);
  paint();
  // This style brings its own grey and ignores the background colour set above.
  EXPECT_EQ(shotAt(0, 0), IEMakeRGB(0xB0, 0xB0, 0xB0));
  EXPECT_EQ(shotAt(view->DisplayOffsetX() - 1, 50), IEMakeRGB(0, 0, 0)) << "a black line around the image";

  view->SetBackgroundStyle(iebsCropped);
  paint();
  EXPECT_NE(shotAt(view->DisplayOffsetX() - 1, 50), shotAt(0, 0)) << "a sunken edge around the image";

  view->SetBackgroundStyle(iebsDiagonals);
  paint();
  int onLine = 0;
  // The complement of 200, 100, 50 is 55, 155, 205. The 30 columns searched lie in the left
  // margin, so no image pixel can be counted by chance.
  for (int x = 0; x < 30; ++x) onLine += shotAt(x, 10) == IEMakeRGB(55, 155, 205);
  EXPECT_EQ(onLine, 1) << "a diagonal crosses row 10 once on the left, in the complement";
  EXPECT_EQ(shotAt(2, 10), IEMakeRGB(200, 100, 50));
}

// The mask drops the top byte, so only the three colour channels take part in comparisons.
TColorRef at(TBitmap& b, int x, int y) { return b.GetPixelColor(x, y) & 0xFFFFFF; }

TEST(ViewBackground, ChessboardBothWays) {
  const TColor colour = RGB(10, 20, 30);
  const TColorRef other = ~ColorToRGB(colour) & 0xFFFFFF;
  // Passing the bitmap selects direct writing into its rows, passing nullptr selects drawing
  // through the canvas. The two ways begin with opposite colours in the corner, which is why the
  // expected pair is swapped below.
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "rows" : "canvas");
    TBitmap bmp(40, 40, pf24bit);
    IEDrawBackground(TComponentState{}, bmp.Canvas(), direct ? &bmp : nullptr, iewoNormal, nullptr, 0, bsSolid, 16,
                     TRect(), TRect(0, 0, 40, 40), colour, iebsChessboard);
    const TColorRef corner = direct ? ColorToRGB(colour) : other;
    const TColorRef next = direct ? other : ColorToRGB(colour);
    // Cells of 16, 16 and 8 pixels each way.
    EXPECT_EQ(at(bmp, 0, 0), corner);
    // Each probe sits on a cell border: 15 is the last pixel of the first cell, 16 the first of
    // the second. Pixel 39, 39 is in the cut third cell both ways, so it has the corner's colour
    // again.
    EXPECT_EQ(at(bmp, 15, 15), corner);
    EXPECT_EQ(at(bmp, 16, 0), next);
    EXPECT_EQ(at(bmp, 31, 0), next);
    EXPECT_EQ(at(bmp, 32, 0), corner);
    EXPECT_EQ(at(bmp, 39, 39), corner);
    EXPECT_EQ(at(bmp, 0, 16), next);
  }
  // An area reaching past the bitmap only writes what lies inside it.
  TBitmap small(10, 10, pf24bit);
  // The area starts 20 pixels, or five cells of 4, before the bitmap in both directions. Five and
  // five make an even number, so pixel 0, 0 has the starting colour whether cells are counted from
  // the area or from the bitmap.
  IEDrawBackground(TComponentState{}, small.Canvas(), &small, iewoNormal, nullptr, 0, bsSolid, 4, TRect(),
                   TRect(-20, -20, 60, 60), colour, iebsChessboard);
  EXPECT_EQ(at(small, 0, 0), ColorToRGB(colour));
}

TEST(ViewBackground, WallpaperTilesAndSoftShadowWithoutBitmap) {
  TPicture tile;
  TBitmap t(30, 20, pf24bit);
  t.Canvas()->Brush()->SetColor(clLime);
  t.Canvas()->FillRect(TRect(0, 0, 30, 20));
  // One red pixel marks each tile; neither the lime filling nor the blue background can be
  // mistaken for it.
  t.SetPixelColor(5, 5, ColorToRGB(clRed));
  tile.SetBitmap(&t);
  TBitmap bmp(100, 50, pf24bit);
  IEDrawBackground(TComponentState{}, bmp.Canvas(), &bmp, iewoTile, &tile, 0, bsSolid, 16, TRect(),
                   TRect(0, 0, 100, 50), clBlue, iebsSolid);
  int reds = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) reds += at(bmp, x, y) == ColorToRGB(clRed);
  // Tiles of 30 by 20 repeat the mark at columns 5, 35, 65 and 95 and at rows 5, 25 and 45. The
  // last column and row belong to tiles cut off by the edge, so partial tiles must be drawn as
  // well.
  EXPECT_EQ(reds, 4 * 3);
  EXPECT_EQ(at(bmp, 95, 45), ColorToRGB(clRed));

  TBitmap untouched(30, 30, pf24bit);
  untouched.Canvas()->Brush()->SetColor(clYellow);
  untouched.Canvas()->FillRect(TRect(0, 0, 30, 30));
  IEDrawBackground(TComponentState{}, untouched.Canvas(), nullptr, iewoNormal, nullptr, 0, bsSolid, 16,
                   TRect(5, 5, 20, 20), TRect(0, 0, 30, 30), clBlue, iebsSoftShadow);
  EXPECT_EQ(at(untouched, 1, 1), ColorToRGB(clYellow)) << "no bitmap: nothing painted";
}

TEST_F(Painting, LayerOffTheOriginIsStretchedOntoItsPlace) {
  view->SetBounds(0, 0, 120, 100);
  picture(60, 50);
  paint();
  const int ox = view->DisplayOffsetX(), oy = view->DisplayOffsetY();
  EXPECT_EQ(shotAt(ox + 10, oy + 10), pixelColour(10, 10)) << "fast path";
  // An offset of one pixel takes the layer off the canvas origin. The ox measured before the shift
  // is kept, so image column 10 is now expected at ox + 11.
  view->GetLayer(0)->OffsetX = 1;
  view->Update();
  paint();
  EXPECT_EQ(shotAt(ox + 11, oy + 10), pixelColour(10, 10)) << "shifted by one image pixel";
  EXPECT_EQ(view->GetLayer(0)->ScreenRect.Left, ox + 1);

  // Layer 0 goes back to the origin, so its pixels can again be expected at ox and oy plus their
  // image coordinates.
  view->GetLayer(0)->OffsetX = 0;
  view->LayersAdd();
  TIELayer* top = view->GetLayer(1);
  ASSERT_TRUE(top->Bitmap->Allocate(4, 4, ie24RGB));
  top->Bitmap->Fill(clRed);
  top->OffsetX = 20;
  top->OffsetY = 10;
  // Only the width is changed, so the bitmap of 4 by 4 covers columns 20 to 27 and rows 10 to 13.
  // Offset 7, 3 is its last pixel, and column 28 must show layer 0 again.
  top->Width = 8;  // shown twice as wide
  view->Update();
  paint();
  EXPECT_EQ(shotAt(ox + 20 + 7, oy + 10 + 3), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(shotAt(ox + 20 + 8, oy + 10 + 3), pixelColour(28, 13)) << "layer 0 beyond the top layer";
  EXPECT_EQ(shotAt(ox + 5, oy + 5), pixelColour(5, 5));
}

TEST_F(Painting, SelectionFillAndMarksOutsideTheImage) {
  picture(60, 50);
  view->SelectionBase = iesbBitmap;
  view->Select(10, 10, 40, 40, 0);
  view->SetSelectionOptions(view->SelectionOptions() | ieSelectionOption(iesoFilled));
  paint();
  const int ox = view->DisplayOffsetX(), oy = view->DisplayOffsetY();
  // Away from the grips at the corners and the middles of the sides.
  const TIERGB inside = shotAt(ox + 25, oy + 25), outside = shotAt(ox + 50, oy + 45);
  const TIERGB was = pixelColour(25, 25);
  // The operator ~ works on int, so each result is cut back to a byte before the comparison.
  EXPECT_EQ(inside, IEMakeRGB(uint8_t(~was.r), uint8_t(~was.g), uint8_t(~was.b))) << "the selection inverted";
  EXPECT_EQ(outside, pixelColour(50, 45));

  // The point checked at 30, 30 lies inside the old selection and would still be inverted without
  // this.
  view->Deselect();
  // On black the brightening stands alone, so the pixel value is exactly the amount added.
  view->SetBackground(clBlack);
  view->LayersOutside = 3;
  view->Update();
  paint();
  EXPECT_EQ(shotAt(1, 1), IEMakeRGB(60, 60, 60)) << "brightened outside layer 0";
  EXPECT_EQ(shotAt(ox + 30, oy + 30), pixelColour(30, 30));
}

}  // namespace
