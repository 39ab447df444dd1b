// Geometry helpers and window look-up of the display unit.
#include <gtest/gtest.h>

#include <numbers>

#include "imaging/view/varadivview.h"

namespace {
constexpr double kPi = std::numbers::pi;

TEST(ViewGeometry, LineAngleIsCounterClockwiseOnTheScreen) {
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

TEST(ViewGeometry, DefaultResolutionAfterStaticSetUp) {
  IEViewStaticInit();
  EXPECT_EQ(IEDefaultDpiX, 300);
  EXPECT_EQ(IEDefaultDpiY, 300);
}
}  // namespace

#include "platform/controls.h"

namespace {
TEST(ViewServices, WindowHandleOfTheFirstWindowedOwner) {
  EXPECT_EQ(IEFindWindowHandle(nullptr), nullptr);
  TComponent loose(nullptr);
  EXPECT_EQ(IEFindWindowHandle(&loose), nullptr) << "no windowed control on the chain";

  TWinControl outer(nullptr);
  auto* inner = new TWinControl(&outer);  // owned and freed by outer
  auto* leaf = new TComponent(inner);
  EXPECT_EQ(IEFindWindowHandle(leaf), nullptr) << "the first windowed owner has no window yet";
  outer.HandleNeeded();
  EXPECT_EQ(IEFindWindowHandle(leaf), nullptr) << "only the first windowed control counts";
  inner->HandleNeeded();
  EXPECT_EQ(IEFindWindowHandle(leaf), inner->Handle());
  EXPECT_EQ(IEFindWindowHandle(&outer), outer.Handle());
}
}  // namespace

#include <memory>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/ievect.h"

namespace {
TEST(ViewServices, LayersKeepTheirPropertiesAndBitmaps) {
  TIELayer a, b;
  a.Bitmap->Allocate(3, 2, ie8g);
  a.Bitmap->Fill(77);
  a.PosX = 5;
  a.PosY = -2;
  a.Locked = true;
  a.Transparency = 128;
  b.Assign(&a);
  EXPECT_EQ(b.PosX, 5);
  EXPECT_EQ(b.PosY, -2);
  EXPECT_TRUE(b.Locked);
  EXPECT_NE(b.Bitmap, a.Bitmap) << "a copy, not a shared bitmap";
  EXPECT_EQ(b.Bitmap->GetPixel8(2, 1), 77);
  b.Reset();
  EXPECT_EQ(b.PosX, 0);
  EXPECT_FALSE(b.Locked);
  EXPECT_EQ(b.Transparency, 255);
  EXPECT_EQ(b.Bitmap->GetWidth(), 3) << "Reset keeps the pixels";
}

void countChange(TObject* owner, TIEView*, bool destroying) {
  auto* counts = reinterpret_cast<int*>(owner);
  ++counts[destroying ? 1 : 0];
}

TEST(ViewServices, ViewKeepsLayersResolutionAndWatchers) {
  int counts[2] = {0, 0};
  {
    TVaradIvView view(nullptr);
    ASSERT_EQ(view.LayersCount(), 1);
    auto* handle = view.RegisterBitmapChangeEvent(countChange, reinterpret_cast<TObject*>(counts));
    view.GetIEBitmap()->Allocate(4, 3, ie24RGB);
    EXPECT_EQ(view.LayersAdd(), 1);
    EXPECT_EQ(view.GetIEBitmap()->GetWidth(), 4) << "a new layer has the image's size";
    EXPECT_EQ(view.GetIEBitmap()->GetPixelFormat(), ie24RGB);
    EXPECT_EQ(counts[0], 1);
    view.GetLayer(0)->PosX = 9;
    view.LayersClear();
    EXPECT_EQ(view.LayersCount(), 1);
    EXPECT_EQ(view.LayersCurrent(), 0);
    EXPECT_EQ(view.GetLayer(0)->PosX, 0);
    EXPECT_EQ(view.GetIEBitmap()->GetWidth(), 4);
    EXPECT_EQ(counts[0], 2);

    TIEBitmap mine(2, 2, ie8g);
    view.SetExternalBitmap(&mine);
    EXPECT_EQ(view.GetIEBitmap(), &mine);
    view.SetExternalBitmap(nullptr);  // gives the caller's bitmap back untouched
    EXPECT_NE(view.GetIEBitmap(), &mine);
    EXPECT_EQ(mine.GetWidth(), 2);

    view.SetDpi(0, 150);
    EXPECT_EQ(view.DpiX, 300) << "0 is ignored";
    EXPECT_EQ(view.DpiY, 150);
    view.LockUpdate();
    view.LockUpdate();
    view.UnlockUpdateNoRefresh();
    view.UnlockUpdateNoRefresh();
    view.UnlockUpdateNoRefresh();
    EXPECT_EQ(view.UpdateLockCount(), 0);
    EXPECT_EQ(view.GetProc()->AttachedIEBitmap(), view.GetIEBitmap());

    TMemoryStream empty;
    EXPECT_FALSE(view.LayersLoadFromStream(empty));
    TIEBitmap flat;
    EXPECT_THROW(view.LayersDrawTo(&flat), EInvalidOperation);
    EXPECT_THROW(view.LayersFlatten(), EInvalidOperation);
    EXPECT_THROW(view.GetIO(), EInvalidOperation);

    view.RemoveBitmapChangeEvent(handle);
    view.RemoveBitmapChangeEvent(handle);  // unknown now: ignored
    view.RegisterBitmapChangeEvent(countChange, reinterpret_cast<TObject*>(counts));
  }
  EXPECT_EQ(counts[0], 4);
  EXPECT_EQ(counts[1], 1) << "the watcher still registered hears of the view's end";
}

TEST(ViewServices, AssignCopiesImageBackgroundAndResolution) {
  TVaradIvView a(nullptr), b(nullptr);
  a.GetIEBitmap()->Location = ieMemory;
  ASSERT_TRUE(a.GetIEBitmap()->Allocate(3, 2, ie24RGB));
  a.GetIEBitmap()->Fill(clRed);
  a.Background = clBlue;
  a.SetDpi(72, 144);
  b.Assign(&a);
  EXPECT_EQ(b.GetIEBitmap()->GetPixelRGB(2, 1), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(b.Background, clBlue);
  EXPECT_EQ(b.DpiX, 72);
  EXPECT_EQ(b.DpiY, 144);
}

TEST(ViewServices, VectorLayerHoldsNoObjectsYet) {
  TVaradIvVect vect(nullptr);
  TMemoryStream empty;
  EXPECT_FALSE(vect.LoadObjectsFromStream(empty));
  EXPECT_FALSE(vect.LoadObjectsAndLayersFromStream(empty));
  EXPECT_FALSE(vect.LoadObjectsFromFile(""));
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
      for (int x = 0; x < 7; ++x) EXPECT_TRUE(row[3 * x] == row[3 * x + 1] && row[3 * x + 1] == row[3 * x + 2]);
    }
  }
  TBitmap striped;
  IEPaintStripedBackground(&striped, 1, 8);
  EXPECT_EQ(striped.ScanLine(0)[0], striped.ScanLine(4)[0]) << "the ramp repeats every 4 lines";
  EXPECT_NE(striped.ScanLine(0)[0], striped.ScanLine(1)[0]);
}
}  // namespace
