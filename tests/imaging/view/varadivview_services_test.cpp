// Geometry helpers and window look-up of the display unit.
#include <gtest/gtest.h>

#include <numbers>

#include "imaging/view/varadivview.h"
#include "platform/gdi.h"

namespace {
// Checks the free functions and small classes around the view: angles between points, default and
// screen resolution, the search for a window handle along an owner chain, the vector layer's
// loaders, and the preview background painters. The cases share no fixture, so each builds the
// objects it needs.
constexpr double kPi = std::numbers::pi;

TEST(ViewGeometry, LineAngleIsCounterClockwiseOnTheScreen) {
  // Screen y grows downwards, so the point (0, -10) lies above the origin and gives a quarter
  // turn. Angles run on past kPi instead of turning negative: (0, 10) gives 3 * kPi / 2, not -kPi
  // / 2.
  const struct { int x2, y2; double angle; } kCases[] = {
      {10, 0, 0}, {0, -10, kPi / 2}, {-10, 0, kPi}, {0, 10, 3 * kPi / 2}, {10, -10, kPi / 4}};
  for (const auto& c : kCases) EXPECT_NEAR(IELineAngle(0, 0, c.x2, c.y2), c.angle, 1e-12) << c.x2 << "," << c.y2;
}

TEST(ViewGeometry, ThreePointAngle) {
  // Sweeping from the first ray to the last counter-clockwise on the screen is the short way here...
  EXPECT_NEAR(IEThreePointAngle(0, 10, 0, 0, 10, 0), kPi / 2, 1e-12);
  // ...and the long way round when the rays come in the other order.
  EXPECT_NEAR(IEThreePointAngle(10, 0, 0, 0, 0, 10), 3 * kPi / 2, 1e-12);
  EXPECT_NEAR(IEThreePointAngle(10, 0, 0, 0, -10, 0), kPi, 1e-12);
}

TEST(ViewGeometry, DefaultAndScreenResolutionAfterStaticSetUp) {
  IEViewStaticInit();
  EXPECT_EQ(IEDefaultDpiX, 300);
  EXPECT_EQ(IEDefaultDpiY, 300);
  EXPECT_EQ(ScreenDpiX, GetDeviceCaps(ScreenDC(), LOGPIXELSX)) << "the platform's screen, not a constant";
  EXPECT_EQ(ScreenDpiY, GetDeviceCaps(ScreenDC(), LOGPIXELSY));
}
}  // namespace

#include "platform/controls.h"

namespace {
TEST(ViewServices, WindowHandleOfTheFirstWindowedOwner) {
  EXPECT_EQ(IEFindWindowHandle(nullptr), nullptr);
  TComponent loose(nullptr);
  EXPECT_EQ(IEFindWindowHandle(&loose), nullptr) << "no windowed control on the chain";

  // Windows are made from the outside in, so each check shows which owner the search stopped at.
  TWinControl outer(nullptr);
  auto* inner = new TWinControl(&outer);  // owned and freed by outer
  auto* leaf = new TComponent(inner);
  EXPECT_EQ(IEFindWindowHandle(leaf), nullptr) << "the first windowed owner has no window yet";
  outer.HandleNeeded();
  EXPECT_EQ(IEFindWindowHandle(leaf), nullptr) << "only the first windowed control counts";
  inner->HandleNeeded();
  // The expected handle is the control itself converted to HWND.
  EXPECT_EQ(IEFindWindowHandle(leaf), HWND(inner));
  EXPECT_EQ(IEFindWindowHandle(&outer), HWND(&outer));
}
}  // namespace

#include "imaging/view/ievect.h"

namespace {
TEST(ViewServices, VectorLayerHoldsNoObjectsYet) {
  TVaradIvVect vect(nullptr);
  TMemoryStream empty;
  EXPECT_FALSE(vect.LoadObjectsFromStream(empty));
  EXPECT_FALSE(vect.LoadObjectsAndLayersFromStream(empty));
  EXPECT_FALSE(vect.LoadObjectsFromFile(""));
  // Starts non-empty, so the check fails if GetObjectsExtent merely leaves its argument alone.
  TRect extent(1, 1, 5, 5);
  vect.GetObjectsExtent(extent);
  EXPECT_EQ(extent, TRect());
}

TEST(ViewServices, PreviewBackgroundsAreGrey24BitAreas) {
  for (auto paint : {IEPaintNoiseBackground, IEPaintStripedBackground}) {
    TBitmap bmp;
    paint(&bmp, 7, 9);
    ASSERT_EQ(bmp.Width(), 7);
    ASSERT_EQ(bmp.Height(), 9);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    for (int y = 0; y < 9; ++y) {
      const uint8_t* row = bmp.ScanLine(y);
      // Three bytes per pixel, and equal ones make grey, which can be checked whatever shade the
      // painter picks.
      for (int x = 0; x < 7; ++x) EXPECT_TRUE(row[3 * x] == row[3 * x + 1] && row[3 * x + 1] == row[3 * x + 2]);
    }
  }
  TBitmap striped;
  IEPaintStripedBackground(&striped, 1, 8);
  EXPECT_EQ(striped.ScanLine(0)[0], striped.ScanLine(4)[0]) << "the ramp repeats every 4 lines";
  EXPECT_NE(striped.ScanLine(0)[0], striped.ScanLine(1)[0]);
}
}  // namespace
