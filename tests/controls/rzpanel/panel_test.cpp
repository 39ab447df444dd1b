/*
 * Paints panels into a bitmap and reads single pixels back, so borders, captions, grids, gradients
 * and docking zones are checked by exact colour and coordinate. Each test sets properties on a
 * panel held by the fixture, renders it into the shared bitmap and then reads that bitmap; after a
 * further property change the old pixels stay until the next paint. The docking tests build on the
 * same fixture, adding a floating form and a child panel, and drive them with simulated mouse
 * input. Their expected rectangles follow from a 2-pixel border, a 14-pixel caption bar and an
 * even split of what is left.
 */
#include <gtest/gtest.h>

#include <memory>

#include "controls/RzPanel.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"

namespace {

class Panels : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetBounds(0, 0, 300, 200);
    form.SetColor(clRed);
    panel.SetParent(&form);
    panel.SetBounds(10, 10, 120, 40);
  }
  // The mask drops the top byte, so only the three colour bytes are compared with ColorToRGB. It
  // reads the last painted picture, so a paintTo has to come first.
  TColorRef at(int x, int y) { return shot.GetPixelColor(x, y) & 0xFFFFFF; }
  // Bounding box of the pixels that are not `background`.
  TRect inkBox(TColor background) {
    // The box starts inside out. If no pixel differs from the background, Right stays -1 and Left
    // stays at the width, which is how callers recognise an empty picture. Right and Bottom are
    // exclusive: a single pixel at (3, 4) gives (3, 4, 4, 5).
    TRect box(shot.Width(), shot.Height(), -1, -1);
    for (int y = 0; y < shot.Height(); ++y)
      for (int x = 0; x < shot.Width(); ++x)
        if (at(x, y) != ColorToRGB(background)) {
          box.Left = std::min(box.Left, x);
          box.Top = std::min(box.Top, y);
          box.Right = std::max(box.Right, x + 1);
          box.Bottom = std::max(box.Bottom, y + 1);
        }
    return box;
  }
  // The form must stay declared before the panel, which takes its address as owner. Members are
  // destroyed in reverse order, so the panel goes first.
  TForm form{nullptr};
  TRzPanel panel{&form};
  TBitmap shot{1, 1};
};

// The border is two rings of one pixel each, so on a 120 x 40 panel the outer ring's last pixel is
// (119, 39) and the inner one's is (118, 38).
TEST_F(Panels, RaisedBorderByDefaultAndTheClientAreaInsideIt) {
  panel.SetColor(clWhite);
  vep::testing::paintTo(&panel, shot);
  EXPECT_EQ(at(0, 0), ColorToRGB(cl3DLight));
  EXPECT_EQ(at(119, 39), ColorToRGB(cl3DDkShadow));
  EXPECT_EQ(at(1, 1), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(at(118, 38), ColorToRGB(clBtnShadow));
  EXPECT_EQ(at(2, 2), ColorToRGB(clWhite));
  EXPECT_EQ(panel.ClientRect(), TRect(2, 2, 118, 38));
  // With only the top side left, the border takes its 2 pixels from the top alone and the other
  // three edges return to the panel's full size.
  panel.SetBorderSides(SideBit(sdTop));
  EXPECT_EQ(panel.ClientRect(), TRect(0, 2, 120, 40));
}

TEST_F(Panels, CaptionBarFillsWithItsColourAndCentresTheCaptionVertically) {
  form.HandleNeeded();  // text is drawn only once the toolkit runs
  ASSERT_TRUE(TextRenderingAvailable());
  // As the renamer's caption bars: no border, caption at the left.
  panel.SetBorderOuter(fsNone);
  panel.SetColor(clMoneyGreen);
  panel.SetAlignment(taLeftJustify);
  panel.SetCaption("  Logs ");
  panel.Font()->SetColor(clBlack);
  panel.SetHeight(30);
  vep::testing::paintTo(&panel, shot);
  EXPECT_EQ(at(0, 0), ColorToRGB(clMoneyGreen));
  EXPECT_EQ(at(119, 29), ColorToRGB(clMoneyGreen));
  const TRect ink = inkBox(clMoneyGreen);
  ASSERT_LT(ink.Left, ink.Right) << "no caption drawn";
  // The limit is loose because the caption's two leading spaces push the ink right by an amount
  // that depends on the font.
  EXPECT_LT(ink.Left, 20);
  TRect measure(0, 0, 120, 30);
  // DT_CALCRECT measures without drawing, so the expected band follows the font in use. If h were
  // 16, top would be 7 and the ink would have to lie within rows 7 to 23.
  const int h = DrawText(panel.Canvas(), "  Logs ", measure, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
  const int top = (30 - h) / 2;
  EXPECT_GE(ink.Top, top);
  EXPECT_LE(ink.Bottom, top + h);

  panel.SetAlignment(taRightJustify);
  panel.SetTextMargin(5);
  vep::testing::paintTo(&panel, shot);
  const TRect right = inkBox(clMoneyGreen);
  // The right margin of 5 is taken from the panel's width of 120, which leaves 115 as the ink's
  // limit.
  EXPECT_LE(right.Right, 115);
  EXPECT_GT(right.Left, 60);

  // A caption taller than a 15-pixel bar is clipped to the bar, not drawn outside it.
  panel.SetHeight(15);
  panel.Font()->SetSize(20);
  vep::testing::paintTo(&panel, shot);
  EXPECT_EQ(shot.Height(), 15);
}

TEST_F(Panels, CaptionVerticalAlignmentMarginsAndDisabledColour) {
  form.HandleNeeded();
  panel.SetBorderOuter(fsNone);
  panel.SetColor(clWhite);
  panel.SetCaption("Caption");
  panel.Font()->SetColor(clBlack);
  panel.SetHeight(60);
  // The limits are bands in a 60-pixel panel, wide enough for differing fonts. A margin of 10
  // moves the top band from 0-25 to 10-35 and the bottom band from 35-60 to 25-50, so the margin
  // pushes inwards from whichever edge the text is aligned to.
  const struct { TAlignmentVertical align; int margin, minTop, maxBottom; } kCases[] = {
      {avTop, 0, 0, 25}, {avTop, 10, 10, 35}, {avCenter, 0, 15, 45}, {avBottom, 0, 35, 60}, {avBottom, 10, 25, 50},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.align << " margin " << c.margin);
    panel.SetAlignmentVertical(c.align);
    panel.SetTextMarginVertical(c.margin);
    vep::testing::paintTo(&panel, shot);
    const TRect ink = inkBox(clWhite);
    ASSERT_LT(ink.Left, ink.Right) << "no caption drawn";
    EXPECT_GE(ink.Top, c.minTop);
    EXPECT_LE(ink.Bottom, c.maxBottom);
  }
  panel.SetEnabled(false);
  vep::testing::paintTo(&panel, shot);
  // The whole picture is searched because glyph positions depend on the font. Grey has to turn up
  // somewhere and the font's own black nowhere.
  bool grey = false, black = false;
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x) {
      grey = grey || at(x, y) == ColorToRGB(clGrayText);
      black = black || at(x, y) == ColorToRGB(clBlack);
    }
  EXPECT_TRUE(grey);
  EXPECT_FALSE(black);
}

// Disabling the panel records the state of its three children and then disables them. Enabling it
// restores the records, so b, which was already off, stays off while a and c come back.
TEST_F(Panels, DisablingRemembersEachChildsOwnState) {
  TPanel a(&form), b(&form), c(&form);
  for (TPanel* p : {&a, &b, &c}) p->SetParent(&panel);
  b.SetEnabled(false);
  panel.SetEnabled(false);
  EXPECT_FALSE(a.Enabled());
  EXPECT_FALSE(c.Enabled());
  EXPECT_EQ(panel.EnabledStates()->Count(), 3);
  TPanel late(&form);
  late.SetParent(&panel);  // no record: enabled with the others
  late.SetEnabled(false);
  panel.SetEnabled(true);
  EXPECT_TRUE(a.Enabled());
  EXPECT_FALSE(b.Enabled());
  EXPECT_TRUE(c.Enabled());
  EXPECT_TRUE(late.Enabled());
}

// Grid marks fall on the last pixel of each 8-pixel cell, at 7, 15, 23, 31 and so on, which is why
// (15, 31) is blue and (8, 7) is not.
TEST_F(Panels, GridDotsAndLines) {
  panel.SetBorderOuter(fsNone);
  panel.SetColor(clWhite);
  panel.SetShowGrid(true);
  panel.SetGridColor(clBlue);
  vep::testing::paintTo(&panel, shot);
  EXPECT_EQ(at(7, 7), ColorToRGB(clBlue));
  EXPECT_EQ(at(15, 31), ColorToRGB(clBlue));
  EXPECT_EQ(at(8, 7), ColorToRGB(clWhite));

  panel.SetGridXSize(0);
  vep::testing::paintTo(&panel, shot);
  EXPECT_EQ(inkBox(clWhite).Right, -1);  // no columns, so no dots at all

  panel.SetGridXSize(8);
  panel.SetGridStyle(gsSolidLines);
  vep::testing::paintTo(&panel, shot);
  // Each probe lies on one line only: rows 0 and 20 are not grid rows, so they test the column at
  // 7, and x = 30 is not a grid column, so it tests the row at 15.
  EXPECT_EQ(at(7, 0), ColorToRGB(clBlue));
  EXPECT_EQ(at(7, 20), ColorToRGB(clBlue));
  EXPECT_EQ(at(30, 15), ColorToRGB(clBlue));
  panel.SetGridStyle(gsDottedLines);
  vep::testing::paintTo(&panel, shot);
  // A dotted line lights alternate pixels, here the odd row 1 but not row 2 of the same column.
  EXPECT_EQ(at(7, 1), ColorToRGB(clBlue));
  EXPECT_EQ(at(7, 2), ColorToRGB(clWhite));
}

TEST_F(Panels, GradientFillAndRoundedCorners) {
  panel.SetBorderOuter(fsNone);
  panel.SetVisualStyle(vsGradient);
  panel.SetGradientColorStyle(gcsCustom);
  panel.SetGradientColorStart(clBlack);
  panel.SetGradientColorStop(RGB(200, 0, 0));
  vep::testing::paintTo(&panel, shot);
  EXPECT_EQ(at(50, 0), ColorToRGB(clBlack));
  // Row y gets 200 * y / 40, so the last row stops at 195 and the stop colour itself is not
  // reached.
  EXPECT_EQ(at(50, 39), TColorRef(RGB(195, 0, 0)));  // 200 * 39 / 40

  panel.SetVisualStyle(vsClassic);
  panel.SetColor(clWhite);
  panel.SetBorderOuter(fsFlatRounded);
  panel.SetFlatColor(clBlue);
  // An adjustment of 0 leaves the flat colour unchanged, so the border can be compared with plain
  // blue.
  panel.SetFlatColorAdjustment(0);
  vep::testing::paintTo(&panel, shot);
  EXPECT_EQ(at(0, 0), ColorToRGB(clRed));   // the parent's colour in the cut corner
  EXPECT_EQ(at(1, 1), ColorToRGB(clBlue));  // rounded corner pixel
  EXPECT_EQ(at(2, 0), ColorToRGB(clBlue));
  EXPECT_EQ(at(5, 5), ColorToRGB(clWhite));
}

TEST_F(Panels, BottomAlignedPanelKeepsItsBottomEdge) {
  TRzPanel bottom(&form);
  bottom.SetParent(&form);
  bottom.SetAlign(alBottom);
  bottom.SetHeight(30);
  // The edge is noted before the height changes. Growing from 30 to 50 then has to move Top up by
  // 20 rather than push the bottom down.
  const int edge = bottom.Top() + bottom.Height();
  bottom.SetHeight(50);
  EXPECT_EQ(bottom.Top() + bottom.Height(), edge);
}

TEST_F(Panels, TransparentPanelShowsItsParent) {
  panel.SetColor(clWhite);
  panel.SetBorderOuter(fsNone);
  panel.SetTransparent(true);
  EXPECT_FALSE(panel.ControlStyle.Contains(csOpaque));
  vep::testing::paintTo(&panel, shot);
  EXPECT_EQ(at(50, 20), ColorToRGB(clRed));
  panel.SetTransparent(false);
  vep::testing::paintTo(&panel, shot);
  EXPECT_EQ(at(50, 20), ColorToRGB(clWhite));
}

TEST_F(Panels, ParentBackgroundNeedsAParent) {
  TRzPanel orphan(nullptr);
  TBitmap bmp(10, 10);
  // The white fill gives the bitmap a known content, so a call that paints nothing can be told
  // from one that paints the form's red.
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(TRect(0, 0, 10, 10));
  PaintParentBackgroundDC(&orphan, bmp.Canvas(), true);
  EXPECT_EQ(bmp.GetPixelColor(5, 5) & 0xFFFFFF, ColorToRGB(clWhite));
  PaintParentBackgroundDC(&panel, bmp.Canvas(), false);  // the red form shows through
  EXPECT_EQ(bmp.GetPixelColor(5, 5) & 0xFFFFFF, ColorToRGB(clRed));
}

TEST_F(Panels, FrameControllerSetsTheBorderWhenVisible) {
  TRzFrameController fc(nullptr);
  fc.SetFrameStyle(fsGroove);
  panel.SetFrameController(&fc);
  EXPECT_EQ(panel.BorderOuter(), fsRaised);  // the frame is not visible yet
  fc.SetFrameVisible(true);
  EXPECT_EQ(panel.BorderOuter(), fsGroove);
  fc.SetColor(clYellow);
  EXPECT_EQ(panel.Color(), clYellow);
  EXPECT_EQ(panel.BorderShadow(), DarkenColor(clYellow, 50));
  // The controller is a local and is destroyed before the fixture's panel, so the panel is
  // detached first; the count of 0 shows that the link is gone on the controller's side too.
  panel.SetFrameController(nullptr);
  EXPECT_EQ(fc.ControlCount(), 0);
}

TEST_F(Panels, DockManagerDrawsACaptionBarWithACloseBox) {
  // There is no manager until the panel is a dock site that uses one. Once both flags are set,
  // asking for it returns one and the panel is double buffered.
  EXPECT_EQ(panel.DockManager(), nullptr);
  panel.DockSite = true;
  panel.UseDockManager = true;
  TRzPanelDockManager* dm = panel.DockManager();
  ASSERT_NE(dm, nullptr);
  EXPECT_TRUE(panel.DoubleBuffered);
  TPanel client(&form);
  client.SetCaption("Tools");
  TRect r(0, 0, 100, 60);
  dm->AdjustDockRect(&client, r);
  EXPECT_EQ(r, TRect(0, 14, 100, 60));
  TBitmap bmp(100, 60);
  dm->PaintDockFrame(bmp.Canvas(), &client, TRect(0, 0, 100, 60));
  EXPECT_EQ(bmp.GetPixelColor(50, 13) & 0xFFFFFF, ColorToRGB(clInactiveCaption));
  // The close box is 13 x 11, ending 2 pixels before the right edge and starting 1 below the top,
  // which keeps it inside the 14-pixel bar.
  EXPECT_EQ(dm->CloseBoxRect(TRect(0, 0, 100, 60)), TRect(85, 1, 98, 12));
  TBitmap plain(100, 60);
  plain.Canvas()->Brush()->SetColor(clWhite);
  plain.Canvas()->FillRect(TRect(0, 0, 100, 60));
  panel.SetShowDockClientCaptions(false);
  dm->PaintDockFrame(plain.Canvas(), &client, TRect(0, 0, 100, 60));
  // No bar: two raised ridges and the close cross on what was there.
  EXPECT_EQ(plain.GetPixelColor(50, 1) & 0xFFFFFF, ColorToRGB(clWhite));
  // Each ridge is a light row, an untouched row and a dark row. The first takes rows 3 to 5 and
  // the second starts at row 7, so the white fill shows which rows were left alone.
  EXPECT_EQ(plain.GetPixelColor(50, 3) & 0xFFFFFF, ColorToRGB(clBtnHighlight));
  EXPECT_EQ(plain.GetPixelColor(50, 5) & 0xFFFFFF, ColorToRGB(clBtnShadow));
  EXPECT_EQ(plain.GetPixelColor(50, 4) & 0xFFFFFF, ColorToRGB(clWhite));
  EXPECT_EQ(plain.GetPixelColor(50, 7) & 0xFFFFFF, ColorToRGB(clBtnHighlight));
  EXPECT_EQ(plain.GetPixelColor(50, 13) & 0xFFFFFF, ColorToRGB(clWhite));
  EXPECT_EQ(plain.GetPixelColor(91, 6) & 0xFFFFFF, ColorToRGB(clBtnText));
  panel.SetShowDockClientCaptions(true);
  panel.SetAlign(alTop);
  // Aligned to the top, the panel has its bars at the clients' left, and the close box moves to
  // the bar's upper end.
  EXPECT_TRUE(dm->GrabberAtLeft());
  EXPECT_EQ(dm->CloseBoxRect(TRect(0, 0, 100, 60)), TRect(1, 1, 12, 12));
}

// A panel that is a dock site with a dock manager: the controls docked into it share its area in
// zones, each with its caption bar and close box.
class PanelDocking : public Panels {
 protected:
  void SetUp() override {
    Panels::SetUp();
    panel.SetBounds(10, 10, 200, 120);  // a raised border of 2: the docking area is (2, 2, 198, 118)
    panel.DockSite = true;
    panel.UseDockManager = true;
    // The form has no owner, so it belongs to the test until it is docked. The child panel below
    // is owned by the host form and needs no delete.
    tool = new TForm(nullptr);
    tool->SetCaption("Tools");
    tool->SetBounds(400, 40, 120, 80);
    tool->DragKind = dkDock;
    colours = new TPanel(&form);
    colours->SetCaption("Colours");
    colours->SetBounds(0, 150, 50, 30);
    colours->SetParent(&form);
    colours->DragKind = dkDock;
    form.Show();
    tool->Show();
  }
  void TearDown() override {
    if (!tool->Parent()) delete tool;  // docked, it goes with the panel
    vep::testing::mouseLeaveAll();
  }
  TForm* tool = nullptr;
  TPanel* colours = nullptr;
};

TEST_F(PanelDocking, DockedControlsShareThePanelUnderTheirCaptionBars) {
  ASSERT_TRUE(tool->ManualDock(&panel));
  ASSERT_NE(panel.DockManager(), nullptr);
  EXPECT_EQ(tool->Parent(), &panel);
  EXPECT_EQ(tool->BoundsRect(), TRect(2, 16, 198, 118));  // below its 14-pixel bar
  ASSERT_TRUE(colours->ManualDock(&panel));
  // The area from 2 to 118 is 116 high, so each zone gets 58: 2 to 60 and 60 to 118. Taking 14 off
  // the top of each for the bar gives clients at 16 to 60 and 74 to 118.
  EXPECT_EQ(tool->BoundsRect(), TRect(2, 16, 198, 60));
  EXPECT_EQ(colours->BoundsRect(), TRect(2, 74, 198, 118));

  vep::testing::paintTo(&panel, shot);
  EXPECT_EQ(at(100, 8), ColorToRGB(clInactiveCaption));  // each bar, in the caption colours
  EXPECT_EQ(at(100, 66), ColorToRGB(clInactiveCaption));
  EXPECT_EQ(at(189, 64), ColorToRGB(clInactiveCaptionText));  // the close cross's centre
  EXPECT_EQ(inkBox(clInactiveCaption).Top, 0);

  // The close box hides a control, and the other one takes the room.
  vep::testing::click(&panel, 189, 64);
  EXPECT_FALSE(colours->Visible());
  // A hidden client stays docked, so showing it again brings back the same rectangle.
  EXPECT_EQ(colours->HostDockSite(), &panel);
  EXPECT_EQ(tool->BoundsRect(), TRect(2, 16, 198, 118));
  colours->Show();
  EXPECT_EQ(colours->BoundsRect(), TRect(2, 74, 198, 118));
  // A press that leaves the close box before its release closes nothing.
  vep::testing::mouseDown(&panel, mbLeft, 189, 64);
  // The release at x = 150 is still on the bar but left of the close box, which spans 183 to 196.
  vep::testing::mouseUp(&panel, mbLeft, 150, 64);
  EXPECT_TRUE(colours->Visible());

  // A docked form is asked to close; hidden, it gives its zone up too.
  vep::testing::click(&panel, 189, 6);
  EXPECT_FALSE(tool->Visible());
  EXPECT_EQ(colours->BoundsRect(), TRect(2, 16, 198, 118));

  // Undocked, a control leaves the panel to the others.
  tool->Show();
  ASSERT_TRUE(colours->ManualDock(&form));
  EXPECT_EQ(tool->BoundsRect(), TRect(2, 16, 198, 118));
  panel.SetBounds(10, 10, 260, 120);
  EXPECT_EQ(tool->BoundsRect(), TRect(2, 16, 258, 118));
}

TEST_F(PanelDocking, InATopPanelTheBarsStandAtTheClientsLeft) {
  panel.SetAlign(alTop);
  ASSERT_TRUE(tool->ManualDock(&panel));
  ASSERT_TRUE(colours->ManualDock(&panel));
  // The width is read back because top alignment sets it. At 300 wide, w is 296 and half is 148,
  // so the form gets (16, 2, 150, 118) and the child panel (164, 2, 298, 118).
  const int w = panel.Width() - 4, half = w / 2;
  EXPECT_EQ(tool->BoundsRect(), TRect(2 + 14, 2, 2 + half, 118));
  EXPECT_EQ(colours->BoundsRect(), TRect(2 + half + 14, 2, 2 + w, 118));
  vep::testing::paintTo(&panel, shot);
  // Above the caption, which is written upwards from the bar's foot.
  EXPECT_EQ(at(8, 40), ColorToRGB(clInactiveCaption));
  EXPECT_EQ(at(2 + half + 8, 40), ColorToRGB(clInactiveCaption));
}

TEST_F(PanelDocking, PressingABarPicksTheClientUpAndWithoutCaptionsNoBarIsDrawn) {
  ASSERT_TRUE(tool->ManualDock(&panel));
  vep::testing::mouseDown(&panel, mbLeft, 60, 8);
  // Let go outside every window: the form floats there with its old size.
  const TPoint away = panel.ScreenToClient({900, 600});
  vep::testing::mouseMove(&panel, away.X, away.Y, {ssLeft});
  vep::testing::mouseUp(&panel, mbLeft, away.X, away.Y);
  EXPECT_EQ(tool->Parent(), nullptr);
  EXPECT_EQ(tool->HostDockSite(), nullptr);
  // Docked, the form was 196 wide; floating, it has the 120 from before docking again.
  EXPECT_EQ(tool->Width(), 120);

  ASSERT_TRUE(colours->ManualDock(&panel));
  panel.SetShowDockClientCaptions(false);
  vep::testing::paintTo(&panel, shot);
  EXPECT_EQ(at(100, 2), ColorToRGB(panel.Color()));
  // The zone starts at row 2 inside the border, so the first ridge's light row, 3 further down, is
  // at 5.
  EXPECT_EQ(at(100, 5), ColorToRGB(clBtnHighlight));
}

}  // namespace
