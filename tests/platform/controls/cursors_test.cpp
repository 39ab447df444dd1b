// Cursors drawn by the program: made from two monochrome planes, kept in the
// screen's table by number, and shown on the window under the mouse.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QCursor>
#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>

#include "platform/cursors.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"

namespace {

// A 16 x 16 cursor: rows of 2 bytes. Row 0 black at x 0, white at x 1, the
// screen inverted at x 2, clear elsewhere.
struct Planes {
  std::array<uint8_t, 32> andPlane, xorPlane;
  Planes() {
    andPlane.fill(0xFF);
    xorPlane.fill(0);
    andPlane[0] = 0x3F;  // x 0 and 1 opaque, the rest of the row clear
    xorPlane[0] = 0x60;  // x 1 white, x 2 with AND set: inverted
  }
};

TEST(DrawnCursors, MadeOnlyFromASizeAndHotSpotThatFit) {
  const Planes p;
  const struct {
    const char* name;
    int hotX, hotY, width, height;
    bool made;
  } kCases[] = {
      {"hot spot in the corner", 0, 0, 16, 16, true},   {"hot spot in the other corner", 15, 15, 16, 16, true},
      {"hot spot right of it", 16, 0, 16, 16, false},   {"hot spot below it", 0, 16, 16, 16, false},
      {"negative hot spot", -1, 3, 16, 16, false},      {"no width", 0, 0, 0, 16, false},
      {"too large", 0, 0, 300, 16, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HCURSOR cursor = CreateCursor(c.hotX, c.hotY, c.width, c.height, p.andPlane.data(), p.xorPlane.data());
    EXPECT_EQ(cursor != nullptr, c.made);
    int x = -1, y = -1;
    EXPECT_EQ(GetCursorHotSpot(cursor, x, y), c.made);
    if (c.made) {
      EXPECT_EQ(x, c.hotX);
      EXPECT_EQ(y, c.hotY);
    }
    if (cursor) {
      EXPECT_TRUE(DestroyCursor(cursor));
    }
  }
  EXPECT_EQ(CreateCursor(0, 0, 16, 16, nullptr, p.xorPlane.data()), nullptr);
}

TEST(DrawnCursors, TheScreensTableOwnsAndReplacesThem) {
  const Planes p;
  HCURSOR first = CreateCursor(1, 2, 16, 16, p.andPlane.data(), p.xorPlane.data());
  HCURSOR second = CreateCursor(3, 4, 16, 16, p.andPlane.data(), p.xorPlane.data());
  SetScreenCursorImage(27001, first);
  EXPECT_EQ(ScreenCursorImage(27001), first);
  EXPECT_FALSE(DestroyCursor(first)) << "still shown by the table";
  SetScreenCursorImage(27001, second);  // frees the first
  EXPECT_EQ(ScreenCursorImage(27001), second);
  EXPECT_EQ(ScreenCursorImage(27002), nullptr);
  SetScreenCursorImage(27001, nullptr);
  EXPECT_EQ(ScreenCursorImage(27001), nullptr);
  HCURSOR refused = CreateCursor(0, 0, 16, 16, p.andPlane.data(), p.xorPlane.data());
  SetScreenCursorImage(0, refused);  // the standard shapes are not numbers of the table
  EXPECT_EQ(ScreenCursorImage(0), nullptr);
  EXPECT_TRUE(DestroyCursor(refused));
}

TEST(DrawnCursors, AWindowShowsTheDrawnPictureAndHotSpot) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* panel = new TPanel(&form);
  panel->SetBounds(0, 0, 200, 100);
  panel->SetParent(&form);
  const Planes p;
  SetScreenCursorImage(27010, CreateCursor(5, 6, 16, 16, p.andPlane.data(), p.xorPlane.data()));
  Screen->SetCursors(27011, crHandPoint);
  panel->SetCursor(27010);
  form.Show();
  vep::testing::mouseMove(panel, 12, 12);
  int x = -1, y = -1;
  ASSERT_TRUE(vep::testing::shownDrawnCursor(panel, x, y));
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  const QCursor shown = panel->Handle()->cursor();
  const QImage picture = shown.bitmap().toImage(), mask = shown.mask().toImage();
  ASSERT_EQ(picture.size(), QSize(16, 16));
  // Black: picture and mask set; white: mask only; inverted: picture only; clear: neither.
  EXPECT_EQ(QColor(picture.pixel(0, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(mask.pixel(0, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(picture.pixel(1, 0)), QColor(Qt::white));
  EXPECT_EQ(QColor(mask.pixel(1, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(picture.pixel(2, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(mask.pixel(2, 0)), QColor(Qt::white));
  EXPECT_EQ(QColor(picture.pixel(3, 0)), QColor(Qt::white));
  EXPECT_EQ(QColor(mask.pixel(3, 0)), QColor(Qt::white));

  panel->SetCursor(27011);  // a number without a picture keeps its shape
  vep::testing::mouseMove(panel, 14, 12);
  EXPECT_FALSE(vep::testing::shownDrawnCursor(panel, x, y));
  EXPECT_EQ(panel->Handle()->cursor().shape(), Qt::PointingHandCursor);
  SetScreenCursorImage(27010, nullptr);
  vep::testing::mouseLeaveAll();
}

// A windowless control shows its cursor on its parent's window; the mouse going from it straight
// into a window inside that parent (which has no cursor of its own and so shows its parent's)
// must not find the control's cursor there.
TEST(Cursors, AWindowlessControlsCursorGoesWhenTheMouseLeavesIt) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* label = new TLabel(&form);
  label->SetAutoSize(false);
  label->SetBounds(0, 0, 80, 20);
  label->SetParent(&form);
  label->SetCursor(crHandPoint);
  auto* edit = new TPanel(&form);
  edit->SetBounds(80, 0, 100, 20);
  edit->SetParent(&form);
  form.Show();
  vep::testing::mouseMove(label, 10, 10);
  EXPECT_EQ(form.Handle()->cursor().shape(), Qt::PointingHandCursor);
  vep::testing::mouseMove(edit, 2, 10);
  EXPECT_NE(form.Handle()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(edit->Handle()->testAttribute(Qt::WA_SetCursor));
  vep::testing::mouseLeaveAll();
}

}  // namespace
