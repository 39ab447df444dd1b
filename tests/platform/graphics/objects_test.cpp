// Fonts, pens and brushes: change notifications, derived values and handles.
#include <gtest/gtest.h>

#include "tests/platform/graphics/pixels.h"

namespace {

// Checks that fonts, pens and brushes report real changes only, keep their derived values
// consistent and exchange their descriptions with GDI handles. Values go in through setters or
// SetHandle and come back through getters or GetObject, so both views of an object are compared.
// The last test relies on the process-wide count of live objects, which must end where it began.
TEST(GraphicsObjects, SettersNotifyOnlyOnChange) {
  TFont f;
  TPen p;
  TBrush b;
  int changes = 0;
  auto count = [&](TObject*) { ++changes; };
  f.OnChange = p.OnChange = b.OnChange = count;
  f.SetName(f.Name());
  f.SetSize(f.Size());
  p.SetColor(p.Color());
  b.SetStyle(b.Style());
  EXPECT_EQ(changes, 0);
  // Two style flags set in one call count as one change, so the three setters here add up to 3.
  f.SetStyle(fsBold | fsItalic);
  p.SetWidth(3);
  b.SetColor(clRed);
  EXPECT_EQ(changes, 3);
}

TEST(GraphicsObjects, FontSizeHeightAndStyleAgree) {
  TFont f;
  EXPECT_EQ(f.Size(), 8);
  // A negative height is the character height without internal leading: 8 * 96 / 72 = 10.67,
  // rounded to 11.
  EXPECT_EQ(f.Height(), -11) << "8 points at 96 dpi";
  f.SetSize(12);
  EXPECT_EQ(f.Height(), -16);
  f.SetHeight(-20);
  // The way back gives 20 * 72 / 96 = 15.
  EXPECT_EQ(f.Size(), 15);
  f.SetStyle(fsBold | fsUnderline);
  EXPECT_EQ(f.LogFont().lfWeight, FW_BOLD);
  EXPECT_TRUE(f.Style().Contains(fsUnderline));
  EXPECT_FALSE(f.Style().Contains(fsItalic));

  // A font handle carries the whole description, rotation included.
  LOGFONT lf = f.LogFont();
  // Escapement counts tenths of a degree, so 900 is a quarter turn.
  lf.lfEscapement = 900;
  HFONT h = CreateFontIndirect(lf);
  TFont g;
  g.SetHandle(h);
  EXPECT_EQ(g.Orientation(), 900);
  EXPECT_EQ(g.Height(), -20);
  EXPECT_TRUE(g.Style().Contains(fsBold));
  LOGFONT back;
  EXPECT_TRUE(GetObject(g.Handle(), back));
  EXPECT_EQ(back.lfFaceName, f.Name());
  DeleteObject(h);
}

TEST(GraphicsObjects, BrushesAndPensThroughHandles) {
  TBrush b;
  b.SetStyle(bsClear);
  b.SetColor(clBlue);
  EXPECT_EQ(b.Style(), bsSolid) << "giving a clear brush a colour makes it solid";
  b.SetStyle(bsDiagCross);
  LOGBRUSH lb;
  ASSERT_TRUE(GetObject(b.Handle(), lb));
  EXPECT_EQ(lb.lbStyle, BS_HATCHED);
  EXPECT_EQ(lb.lbHatch, HS_DIAGCROSS);
  EXPECT_EQ(lb.lbColor, ColorToRGB(clBlue));

  TPen p;
  p.SetColor(clBtnShadow);  // system colours resolve when the handle is made
  LOGPEN lp;
  ASSERT_TRUE(GetObject(p.Handle(), lp));
  EXPECT_EQ(lp.lopnColor, GetSysColor(COLOR_BTNSHADOW));
  TPen q;
  q.SetHandle(GetStockObject(NULL_PEN));
  EXPECT_EQ(q.Style(), psClear);
  q.Assign(&p);
  // Assign carries over the symbolic clBtnShadow, not the RGB value resolved for the handle.
  EXPECT_EQ(q.Color(), clBtnShadow);
}

}  // namespace

// The memory of a freed handle is soon reused by the next one; the old handle must stay dead.
TEST(GraphicsObjects, AStaleHandleIsRefusedAfterItsMemoryIsReused) {
  const int before = LiveGdiObjectCount();
  // Many rounds make it likely that a new pen lands in the memory of a freed one.
  for (int round = 0; round < 50; ++round) {
    HPEN stale = CreatePen(PS_SOLID, 1, 0x0000FF);
    ASSERT_TRUE(DeleteObject(stale));
    HPEN live = CreatePen(PS_SOLID, 1, 0x00FF00);
    EXPECT_NE(stale, live);
    EXPECT_FALSE(DeleteObject(stale));
    EXPECT_EQ(GetObjectType(stale), 0);
    LOGPEN lp;
    ASSERT_TRUE(GetObject(live, lp));
    // The refused delete of the stale handle must have left the live pen intact.
    EXPECT_EQ(lp.lopnColor, 0x00FF00u);
    TBitmap bmp(4, 4, pf32bit);
    EXPECT_EQ(SelectObject(bmp.Canvas(), stale), nullptr);
    EXPECT_TRUE(DeleteObject(live));
  }
  EXPECT_EQ(LiveGdiObjectCount(), before);
}
