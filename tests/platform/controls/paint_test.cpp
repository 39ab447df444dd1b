// Painting controls into bitmaps and the toolkit windows behind forms.
#include <gtest/gtest.h>

#include "platform/controls.h"
#include "platform/extctrls.h"
#include "platform/forms.h"
#include "platform/gdi.h"
#include "platform/stdctrls.h"

namespace {

struct Filler : TCustomControl {
  using TCustomControl::TCustomControl;
  TColor fill = clRed;
  int paints = 0;
  void Paint() override {
    ++paints;
    Canvas()->Brush()->SetColor(fill);
    Canvas()->FillRect(TRect(0, 0, Width(), Height()));
  }
};

struct Dot : TGraphicControl {
  using TGraphicControl::TGraphicControl;
  void Paint() override {
    Canvas()->Brush()->SetColor(clBlue);
    // Drawing past the bounds is clipped to the control.
    Canvas()->FillRect(TRect(-5, -5, Width() + 5, Height() + 5));
  }
};

COLORREF at(TBitmap& b, int x, int y) { return b.GetPixelColor(x, y); }

TEST(Paint, CustomControlWithWindowlessChildAndWindowedChild) {
  Filler host(nullptr);
  host.SetBounds(0, 0, 40, 30);
  Dot dot(&host);
  dot.SetBounds(10, 10, 5, 4);
  dot.SetParent(&host);
  Filler inner(&host);
  inner.fill = clLime;
  inner.SetBounds(30, 0, 10, 10);
  inner.SetParent(&host);
  TBitmap bmp;
  vep::testing::paintTo(&host, bmp);
  ASSERT_EQ(bmp.Width(), 40);
  ASSERT_EQ(bmp.Height(), 30);
  const struct {
    int x, y;
    COLORREF colour;
  } kPixels[] = {
      {0, 0, 0x0000FF},  {9, 10, 0x0000FF}, {10, 10, 0xFF0000}, {14, 13, 0xFF0000},
      {15, 13, 0x0000FF}, {14, 14, 0x0000FF}, {30, 0, 0x00FF00}, {39, 9, 0x00FF00}, {39, 10, 0x0000FF},
  };
  for (const auto& p : kPixels) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(at(bmp, p.x, p.y), p.colour);
  }
  // A windowless control alone shows over its parent's background colour.
  host.SetColor(clYellow);
  TBitmap alone;
  vep::testing::paintTo(&dot, alone);
  EXPECT_EQ(at(alone, 0, 0), 0xFF0000u);
}

TEST(Paint, ShownFormGetsAWindowAndPaintsThroughTheLayer) {
  TForm form(nullptr);
  form.SetBounds(10, 10, 120, 80);
  form.SetCaption("Probe");
  Filler panel(&form);
  panel.SetBounds(5, 5, 50, 40);
  panel.SetParent(&form);
  EXPECT_FALSE(panel.HandleAllocated());
  form.Show();
  EXPECT_TRUE(form.HandleAllocated());
  EXPECT_TRUE(panel.HandleAllocated());
  EXPECT_TRUE(panel.Showing());
  Application->ProcessMessages();
  panel.Repaint();
  EXPECT_GT(panel.paints, 0);
  // Geometry changes reach the window; hiding the form hides the children with it.
  panel.SetBounds(6, 6, 30, 20);
  form.Hide();
  EXPECT_FALSE(panel.Showing());
}

}  // namespace

namespace {

// A see-through windowless control that shows its parent behind it, as transparent labels do.
struct SeeThrough : TGraphicControl {
  using TGraphicControl::TGraphicControl;
  void Paint() override {
    const int saved = SaveDC(Canvas());
    OffsetViewportOrgEx(Canvas(), -Left(), -Top(), nullptr);
    Parent()->Perform(WM_ERASEBKGND, WPARAM(Canvas()), 0);
    Parent()->Perform(WM_PRINTCLIENT, WPARAM(Canvas()), 4);
    RestoreDC(Canvas(), saved);
    Canvas()->SetPixels(0, 0, clBlack);
  }
};

TEST(Paint, PrintClientShowsTheParentBehindWithoutRecursion) {
  Filler host(nullptr);
  host.fill = clYellow;
  host.SetBounds(0, 0, 20, 20);
  Dot behind(&host);  // blue, behind the see-through control
  behind.SetBounds(0, 0, 5, 5);
  behind.SetParent(&host);
  SeeThrough glass(&host);
  glass.SetBounds(2, 2, 10, 10);
  glass.SetParent(&host);
  Dot front(&host);  // in front: must not show through the glass
  front.SetBounds(8, 8, 3, 3);
  front.SetParent(&host);
  front.SetVisible(false);
  TBitmap bmp;
  vep::testing::paintTo(&host, bmp);
  EXPECT_EQ(bmp.GetPixelColor(2, 2), 0x000000u);   // the glass's own pixel
  EXPECT_EQ(bmp.GetPixelColor(3, 3), 0xFF0000u);   // the blue dot behind shows through
  EXPECT_EQ(bmp.GetPixelColor(9, 9), 0x00FFFFu);   // the host's yellow
}

}  // namespace

namespace {

TEST(Paint, MovingAWindowedChildBetweenParentsKeepsItsWindowAlive) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 200);
  auto* first = new Filler(&form);
  first->SetBounds(0, 0, 100, 100);
  first->SetParent(&form);
  auto* second = new Filler(&form);
  second->SetBounds(100, 0, 100, 100);
  second->SetParent(&form);
  auto* moving = new Filler(&form);
  moving->SetBounds(5, 5, 20, 20);
  moving->SetParent(first);
  form.Show();
  EXPECT_TRUE(moving->HandleAllocated());
  moving->SetParent(second);
  delete first;  // its window goes; the moved child's must not go with it
  Application->ProcessMessages();
  EXPECT_TRUE(moving->HandleAllocated());
  EXPECT_TRUE(moving->Showing());
  moving->Repaint();
  EXPECT_GT(moving->paints, 0);
}

}  // namespace

namespace {

TEST(Forms, DialogsCentreOnTheMainFormAndCloseWithTheirResult) {
  // The first form alive is the main form.
  ASSERT_EQ(Application->MainForm(), nullptr);
  TForm main(nullptr);
  main.SetBounds(100, 100, 855, 608);
  TForm dialog(nullptr);
  dialog.SetBounds(0, 0, 280, 216);
  dialog.Position = poMainFormCenter;
  dialog.BorderStyle = bsDialogForm;
  EXPECT_EQ(Application->MainForm(), &main);
  dialog.Show();
  EXPECT_EQ(dialog.BoundsRect(), Bounds(100 + (855 - 280) / 2, 100 + (608 - 216) / 2, 280, 216));
  dialog.Hide();
  // Closing a secondary form hides it; the main form may refuse to close.
  std::vector<std::string> closed;
  dialog.OnClose = [&](TObject*, TCloseAction& a) { closed.push_back(a == caHide ? "dialog:hide" : "dialog:?"); };
  main.OnClose = [&](TObject*, TCloseAction& a) { closed.push_back(a == caFree ? "main:free" : "main:?"); };
  dialog.Show();
  dialog.Close();
  EXPECT_FALSE(dialog.Visible());
  main.OnCloseQuery = [](TObject*, bool& can) { can = false; };
  main.Show();
  main.Close();
  EXPECT_TRUE(main.Visible());
  // (Closing the main form for real would end the application for the rest of the tests.)
  EXPECT_EQ(closed, (std::vector<std::string>{"dialog:hide"}));
}

}  // namespace

namespace {

TEST(Paint, StandardWidgetsRenderIntoBitmapsWithoutAWindow) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* edit = new TEdit(&form);
  edit->SetBounds(10, 10, 120, 24);
  edit->SetParent(&form);
  edit->SetText("WWWWWWWW");
  TBitmap shot;
  vep::testing::paintTo(&form, shot);
  // The edit's text shows as dark pixels inside its box; the form around it is plain.
  int dark = 0;
  for (int y = 10; y < 34; ++y)
    for (int x = 10; x < 130; ++x) {
      const COLORREF c = shot.GetPixelColor(x, y);
      if (GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100) ++dark;
    }
  EXPECT_GT(dark, 20);
  EXPECT_EQ(shot.GetPixelColor(150, 80), ColorToRGB(clBtnFace));
}

}  // namespace

TEST(Image, ShowsItsPictureAndRepaintsWhenTheBitmapChanges) {
  Filler host(nullptr);
  host.SetBounds(0, 0, 20, 10);
  host.fill = clWhite;
  auto* image = new TImage(&host);
  image->SetBounds(2, 2, 8, 6);
  image->SetParent(&host);
  EXPECT_EQ(image->Picture()->Graphic(), nullptr);
  TBitmap* b = image->Picture()->Bitmap();  // made on demand, as an attached I/O component asks
  ASSERT_NE(b, nullptr);
  b->SetPixelFormat(pf24bit);
  b->SetSize(2, 2);
  b->Canvas()->Brush()->SetColor(clRed);
  b->Canvas()->FillRect(TRect(0, 0, 2, 2));
  int changes = 0;
  image->Picture()->OnChange = [&](TObject*) { ++changes; };
  b->SetModified(true);
  EXPECT_EQ(changes, 1);
  TBitmap shot;
  vep::testing::paintTo(&host, shot);
  EXPECT_EQ(at(shot, 3, 3), 0x0000FFu);
  EXPECT_EQ(at(shot, 4, 4), 0xFFFFFFu);
  image->SetStretch(true);
  vep::testing::paintTo(&host, shot);
  EXPECT_EQ(at(shot, 9, 7), 0x0000FFu);
  EXPECT_EQ(image->DestRect(), TRect(0, 0, 8, 6));
  image->SetProportional(true);
  image->SetCenter(true);
  EXPECT_EQ(image->DestRect(), TRect(1, 0, 7, 6));
}
