/*
 * Checks that a control can have its parent paint the background beneath it. The parent is sent an
 * erase message and then a print message on the child's canvas, with the origin moved so that the
 * parent's own coordinates fall in the right place. PaintingParent counts both messages and can
 * raise on the first, which shows how failures are treated at run time and in the designer.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "controls/RzGrafx.h"
#include "platform/controls.h"
#include "platform/sysutils.h"
#include "tests/controls/canvas_fixture.h"

namespace {

using rztest::Surface;

// A plain windowed parent that paints a red square at (10, 10) of its client area, or
// raises while erasing when asked to.
class PaintingParent : public TWinControl {
 public:
  using TWinControl::TWinControl;
  bool failErase = false;
  int erased = 0, printed = 0;

 protected:
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_ERASEBKGND) {
      // Counted before the throw, so that an erase that fails is still seen to have been asked
      // for.
      ++erased;
      if (failErase) throw Exception("erase failed");
      return;
    }
    // Without this flag in LParam the message goes to the base class and is not counted.
    if (Message.Msg == WM_PRINTCLIENT && (Message.LParam & 0x4) != 0) {
      ++printed;
      HDC dc = reinterpret_cast<HDC>(Message.WParam);
      dc->Brush()->SetStyle(bsSolid);
      dc->Brush()->SetColor(clRed);
      dc->FillRect(TRect(10, 10, 14, 14));
      return;
    }
    TWinControl::WndProc(Message);
  }
};

class Child : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
};

TEST(RzParentBackground, ParentPaintsUnderTheControlAtItsPosition) {
  PaintingParent parent(nullptr);
  parent.SetBounds(0, 0, 40, 40);
  Child child(nullptr);
  child.SetBounds(8, 9, 10, 10);
  child.SetParent(&parent);
  Surface s(10, 10);
  PaintParentBackground(&child, s.canvas(), false);
  EXPECT_EQ(parent.erased, 1);
  EXPECT_EQ(parent.printed, 1);
  // The parent's square at (10..13, 10..13) lands at (2..5, 1..4) of the child.
  EXPECT_EQ(s.row(0, clRed), "..........");
  // The child sits at (8, 9), so the square moves to 10 - 8 = 2 across and 10 - 9 = 1 down.
  EXPECT_EQ(s.row(1, clRed), "..####....");
  EXPECT_EQ(s.row(4, clRed), "..####....");
  EXPECT_EQ(s.row(5, clRed), "..........");
  // The canvas is back as it was: drawing at (0, 0) reaches the child's own corner.
  s.canvas()->SetPixels(0, 0, clBlue);
  EXPECT_EQ(s.at(0, 0), ColorToRGB(clBlue));
}

TEST(RzParentBackground, NoParentMeansNothingAndFailuresSurfaceOnlyAtRunTime) {
  Child orphan(nullptr);
  Surface s(6, 6);
  PaintParentBackground(&orphan, s.canvas(), true);
  for (int y = 0; y < 6; ++y) EXPECT_EQ(s.row(y, clWhite), "######") << y;

  PaintingParent parent(nullptr);
  parent.SetBounds(0, 0, 40, 40);
  parent.failErase = true;
  Child child(nullptr);
  child.SetBounds(0, 0, 10, 10);
  child.SetParent(&parent);
  EXPECT_THROW(PaintParentBackground(&child, s.canvas(), false), Exception);
  child.ComponentState.Include(csDesigning);
  EXPECT_NO_THROW(PaintParentBackground(&child, s.canvas(), false));
  // Two erases prove that the designing child did ask its parent and that the exception was
  // swallowed.
  EXPECT_EQ(parent.erased, 2);
  child.SetParent(nullptr);
}

}  // namespace
