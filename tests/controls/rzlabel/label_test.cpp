/*
 * Tests the text label and its link variant, from angle arithmetic up to painted pixels. The
 * Labels fixture supplies a form and a clock moved by hand, and UrlLabel adds a hook that records
 * addresses instead of opening them. Painted results are read back from a bitmap: the parts of a
 * label get different colours, and inkOf finds the box each colour covers, so no test depends on
 * the shape of a letter. Tests that look for text call form.HandleNeeded before they paint.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/RzLabel.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/timers.h"

namespace {

// A plain C++ remainder keeps the sign: -450 % 360 is -90, which needs another 360 to become 270.
// A whole number of turns must give 0 and not 360, as -720 does.
TEST(RzLabelAngles, NegativeAndLargeAnglesAreFoldedIntoOneTurn) {
  const struct { int in, out; } kCases[] = {{-90, 270}, {450, 90}, {360, 0}, {-450, 270}, {-720, 0}, {725, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(rz::detail::normalizeAngle(c.in), c.out);
    TRzLabel label(nullptr);
    label.SetAngle(c.in);
    EXPECT_EQ(label.Angle(), c.out);
  }
}

// The box takes the sizes of sine and cosine without their signs. At 120 degrees the width is 100
// * 0.5 + 20 * 0.866 = 67.3, so 67, and the height 100 * 0.866 + 20 * 0.5 = 96.6, so 97. With the
// signs left in, angles past 90 degrees would come out too small.
TEST(RzLabelAngles, RotatedBoxUsesTheWholeAngle) {
  const struct { int degrees, w, h; } kCases[] = {
      {90, 20, 100}, {120, 67, 97}, {300, 67, 97}, {30, 97, 67}, {180, 100, 20}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(rz::detail::rotatedExtent(100, 20, c.degrees), TSize(c.w, c.h));
  }
}

TEST(RzLabelAngles, RotationSettersAndNonTrueTypeFonts) {
  TRzLabel label(nullptr);
  label.SetCenterPoint(cpLowerLeft);
  label.SetAngle(45);
  // Setting an angle on an unrotated label is enough to make it flat-rotated.
  EXPECT_EQ(label.Rotation(), roFlat);
  label.SetRotation(roCurve);
  label.SetAngle(30);
  // Going from curved back to flat starts afresh: the angle of 30 and the lower-left centre set
  // earlier are both given up.
  label.SetRotation(roFlat);
  EXPECT_EQ(label.Angle(), 0);
  EXPECT_EQ(label.CenterPoint(), cpCenter);

  TRzLabel raster(nullptr);
  raster.Font()->SetName("System");
  // Makes sure that the starting font really cannot be turned; otherwise the change to Verdana
  // below would prove nothing.
  ASSERT_FALSE(FontIsTrueType(raster.Font()));
  raster.SetAngle(90);
  EXPECT_EQ(raster.Font()->Name(), "Verdana");
  EXPECT_EQ(raster.Angle(), 90);
}

class Labels : public ::testing::Test {
 protected:
  void SetUp() override { form.SetBounds(0, 0, 300, 200); }
  // Runs after the test body, when its local labels are gone but the form still exists, and ends
  // any simulated hover before the next test.
  void TearDown() override { vep::testing::mouseLeaveAll(); }
  // Members are built in this order and destroyed in reverse, so the clock is there before the
  // form and outlives it.
  vep::testing::TestClock clock;  // before any label, so the blink timer runs on it
  TForm form{nullptr};
};

TEST_F(Labels, BlinkingAlternatesColoursOnTheSharedRhythm) {
  TRzLabel label(&form);
  label.SetParent(&form);
  label.Font()->SetColor(clBlack);
  TRzLabel still(&form);
  still.SetParent(&form);
  EXPECT_EQ(still.Perform(RZM_BLINKQUERY, 0, 0), 0);
  label.SetBlinkColor(clRed);
  label.SetBlinkIntervalOn(300);
  EXPECT_EQ(still.GetBlinkIntervalOn(), 300);  // one rhythm for every label
  label.SetBlinking(true);
  EXPECT_EQ(label.Perform(RZM_BLINKQUERY, 0, 0), 1);

  clock.advance(500);  // the normal colour for the off phase
  EXPECT_EQ(label.CurrentTextColor(), clBlack);
  clock.advance(500);  // then the blink colour
  EXPECT_EQ(label.CurrentTextColor(), clRed);
  // The blink colour came on at 1000 and holds for the 300 set above: still red at 1299, black at
  // 1300, and red again after 500 more, at 1800.
  clock.advance(299);
  EXPECT_EQ(label.CurrentTextColor(), clRed);
  clock.advance(1);
  EXPECT_EQ(label.CurrentTextColor(), clBlack);
  clock.advance(500);
  EXPECT_EQ(label.CurrentTextColor(), clRed);
  // Switched off in the middle of a red phase, the label must return to its normal colour at once,
  // without waiting for the clock.
  label.SetBlinking(false);
  EXPECT_EQ(label.CurrentTextColor(), clBlack);
  EXPECT_EQ(still.CurrentTextColor(), still.Font()->Color());
}

TEST_F(Labels, SharedBlinkListLivesAsLongAsALabel) {
  {
    TRzLabel a(nullptr);
    ASSERT_NE(BlinkingControls, nullptr);
    // A label joins the list by existing, not by blinking; this one never had blinking switched
    // on.
    EXPECT_EQ(BlinkingControls->MemberCount(), 1);
  }
  EXPECT_EQ(BlinkingControls, nullptr);
}

TEST_F(Labels, FlyByColourFollowsTheMouse) {
  TRzLabel label(&form);
  label.SetParent(&form);
  label.SetAutoSize(false);
  label.SetBounds(10, 10, 60, 20);
  label.Font()->SetColor(clBlack);
  label.SetFlyByEnabled(true);
  label.SetFlyByColor(clLime);
  // Hovering changes the label's own Font colour, so the normal colour has to be kept aside and
  // put back when the mouse leaves.
  vep::testing::mouseMove(&label, 5, 5);
  EXPECT_EQ(label.Font()->Color(), clLime);
  vep::testing::mouseMove(&form, 200, 150);
  EXPECT_EQ(label.Font()->Color(), clBlack);
  label.SetFlyByEnabled(false);
  // The earlier hover had kept black. Switching fly-by on and off without a hover must not bring
  // that old colour back over navy.
  label.Font()->SetColor(clNavy);
  label.SetFlyByEnabled(true);
  label.SetFlyByEnabled(false);  // the mouse never came by: the colour stays
  EXPECT_EQ(label.Font()->Color(), clNavy);
}

TEST_F(Labels, AutoSizeGrowsByTheBorderOnEachSide) {
  TRzLabel plain(&form), framed(&form);
  for (TRzLabel* l : {&plain, &framed}) {
    l->SetParent(&form);
    l->SetCaption("Sample");
  }
  framed.SetBorderOuter(fsRaised);
  // A raised border is 2 pixels wide on each side shown: 2 + 2 with all four sides, and 2 in width
  // alone once only the left side is left.
  EXPECT_EQ(framed.Width(), plain.Width() + 4);
  EXPECT_EQ(framed.Height(), plain.Height() + 4);
  framed.SetBorderSides(SideBit(sdLeft));
  EXPECT_EQ(framed.Width(), plain.Width() + 2);
  EXPECT_EQ(framed.Height(), plain.Height());
  framed.SetTextMargin(3);
  // The caption is changed and then put back so that the box is measured again after the margin
  // was set. The margin adds 3 above and 3 below, 6 in height, while the top and bottom borders
  // are off and add nothing.
  framed.SetCaption("Sample ");
  framed.SetCaption("Sample");
  EXPECT_EQ(framed.Height(), plain.Height() + 6);
}

TEST_F(Labels, AutoSizeLeavesTheCaptionWholeWithABorderWidthOnSomeSides) {
  // The text is set inside the border width on all four sides; a box grown by it only on the
  // sides with a border cut the caption's end.
  form.HandleNeeded();  // text is laid out only once the toolkit runs
  ASSERT_TRUE(TextRenderingAvailable());
  TRzLabel label(&form);
  label.SetParent(&form);
  label.SetCaption("Sample text");
  label.SetBorderWidth(4);
  label.SetBorderSides(SideBit(sdTop) | SideBit(sdBottom));
  const auto texts = vep::testing::shownTexts(&label);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].fits()) << texts[0].box.Right << " past " << texts[0].room.Right;
  EXPECT_EQ(texts[0].room, TRect(4, 4, label.Width() - 4, label.Height() - 4));
}

TEST_F(Labels, BorderAndFillArePainted) {
  TRzLabel label(&form);
  label.SetParent(&form);
  label.SetAutoSize(false);
  label.SetBounds(0, 0, 40, 20);
  label.SetParentColor(false);
  label.SetColor(clWhite);
  label.SetBorderOuter(fsFlat);
  label.SetFlatColor(clBlue);
  // With no adjustment the border is painted in exactly the flat colour, which the pixel tests
  // rely on.
  label.SetFlatColorAdjustment(0);
  // The size given here does not matter: the painting fits the bitmap to the label, so pixel (39,
  // 19) can be read afterwards.
  TBitmap shot(1, 1);
  vep::testing::paintTo(&label, shot);
  EXPECT_EQ(shot.GetPixelColor(0, 0) & 0xFFFFFF, ColorToRGB(clBlue));
  EXPECT_EQ(shot.GetPixelColor(39, 19) & 0xFFFFFF, ColorToRGB(clBlue));
  EXPECT_EQ(shot.GetPixelColor(1, 1) & 0xFFFFFF, ColorToRGB(clWhite));
}

TEST_F(Labels, ArcTextWithoutRoomDrawsNothing) {
  TRzLabel label(&form);
  label.SetParent(&form);
  label.SetAutoSize(false);
  label.SetBounds(0, 0, 8, 8);
  label.SetParentColor(false);
  label.SetColor(clWhite);
  label.SetBorderWidth(3);  // radius 8 / 2 - 6 < 0
  label.SetRotation(roCurve);
  label.SetCaption("Arc");
  TBitmap shot(1, 1);
  vep::testing::paintTo(&label, shot);
  EXPECT_EQ(shot.GetPixelColor(4, 4) & 0xFFFFFF, ColorToRGB(clWhite));
  label.SetBounds(0, 0, 80, 80);  // with room it draws
  form.HandleNeeded();
  label.Font()->SetColor(clBlack);
  vep::testing::paintTo(&label, shot);
  bool inked = false;
  // Any colour other than the fill and the button face counts as ink, so the grey edges of
  // smoothed letters are enough. The search stops at the first such pixel.
  for (int y = 0; y < 80 && !inked; ++y)
    for (int x = 0; x < 80 && !inked; ++x) inked = (shot.GetPixelColor(x, y) & 0xFFFFFF) != ColorToRGB(clWhite) &&
                                                   (shot.GetPixelColor(x, y) & 0xFFFFFF) != ColorToRGB(clBtnFace);
  EXPECT_TRUE(inked);
}

// Bounding box of the pixels in colour c.
TRect inkOf(const TBitmap& shot, TColor c) {
  // Starts inside out, so that the first match sets all four edges. Right and Bottom lie one past
  // the last pixel: a single match at (3, 5) gives (3, 5, 4, 6). With no match Left stays at the
  // width and Right at -1, which is why callers test Left < Right before using the box. Colours
  // must match exactly, so smoothed edges are not included.
  TRect box(shot.Width(), shot.Height(), -1, -1);
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x)
      if ((shot.GetPixelColor(x, y) & 0xFFFFFF) == ColorToRGB(c)) {
        box.Left = std::min(box.Left, x);
        box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1);
        box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box;
}

TEST_F(Labels, RotatedAndShadowedText) {
  form.HandleNeeded();  // text is drawn only once the toolkit runs
  TRzLabel label(&form);
  label.SetParent(&form);
  label.SetParentColor(false);
  label.SetColor(clWhite);
  label.Font()->SetColor(clBlack);
  label.Font()->SetSize(12);
  label.SetCaption("WWWWWW");
  const int flatW = label.Width(), flatH = label.Height();
  ASSERT_GT(flatW, flatH);
  label.SetAngle(90);  // AutoSize turns the box
  // A quarter turn exchanges width and height; one pixel is allowed for rounding.
  EXPECT_NEAR(label.Width(), flatH, 1);
  EXPECT_NEAR(label.Height(), flatW, 1);
  TBitmap shot(1, 1);
  vep::testing::paintTo(&label, shot);
  const TRect ink = inkOf(shot, clBlack);
  ASSERT_LT(ink.Left, ink.Right) << "no text drawn";
  // The box alone could turn while the text stayed flat, so the ink itself must stand upright.
  EXPECT_GT(ink.Height(), 2 * ink.Width());

  TRzLabel shadowed(&form);
  shadowed.SetParent(&form);
  shadowed.SetParentColor(false);
  shadowed.SetColor(clWhite);
  shadowed.Font()->SetColor(clBlack);
  shadowed.Font()->SetSize(12);
  shadowed.SetTextStyle(tsShadow);
  shadowed.SetShadowColor(clRed);
  shadowed.SetCaption("WWWWWW");
  // The shadow lies 2 pixels to the right and below, and the measured width has to include it or
  // its edge would be cut off.
  EXPECT_EQ(shadowed.Width(), flatW + 2);  // AutoSize leaves room for the shadow
  vep::testing::paintTo(&shadowed, shot);
  const TRect text = inkOf(shot, clBlack), shadow = inkOf(shot, clRed);
  ASSERT_LT(shadow.Left, shadow.Right) << "no shadow drawn";
  EXPECT_EQ(shadow.Left - text.Left, 2);  // ShadowDepth
  EXPECT_EQ(shadow.Top - text.Top, 2);
}

// A flat rotation places the text differently even at 0 degrees. In a label 100 high, centred ink
// must lie across row 50, while unrotated text stays at the top and ends above row 40.
TEST_F(Labels, FlatRotationAtZeroDegreesCentresTheTextVertically) {
  form.HandleNeeded();
  const struct { const char* name; TRotation rotation; bool centred; } kCases[] = {
      {"not rotated: top of the label", roNone, false},
      {"flat at 0 degrees: about the middle", roFlat, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TRzLabel label(&form);
    label.SetParent(&form);
    label.SetAutoSize(false);
    label.SetBounds(0, 0, 200, 100);
    label.SetParentColor(false);
    label.SetColor(clWhite);
    label.Font()->SetColor(clBlack);
    label.Font()->SetSize(12);
    label.SetRotation(c.rotation);
    label.SetCaption("Wide");
    TBitmap shot(1, 1);
    vep::testing::paintTo(&label, shot);
    const TRect ink = inkOf(shot, clBlack);
    ASSERT_LT(ink.Left, ink.Right) << "no text drawn";
    EXPECT_LT(ink.Left, 10);  // left-justified either way
    if (c.centred) {
      EXPECT_LT(ink.Top, 50);
      EXPECT_GT(ink.Bottom, 50);
    } else {
      EXPECT_LT(ink.Bottom, 40);
    }
  }
}

// A fixed 200 x 60 label in black on white, as the text tests below want it.
void plainTextLabel(TRzLabel& label, TForm& form) {
  label.SetParent(&form);
  // Automatic sizing goes off first, or setting the font and the caption would replace the 200 x
  // 60 box with a measured one.
  label.SetAutoSize(false);
  label.SetBounds(0, 0, 200, 60);
  label.SetParentColor(false);
  label.SetColor(clWhite);
  label.Font()->SetColor(clBlack);
  label.Font()->SetSize(12);
  label.SetCaption("Wide");
}

TEST_F(Labels, LayoutPlacesUnrotatedTextTopMiddleOrBottom) {
  form.HandleNeeded();
  // The limits are loose because the height of the text depends on the font found. In 60 rows, top
  // text must end by row 30, bottom text must not start before it, and centred text keeps 10 rows
  // free at both ends.
  const struct { TTextLayout layout; int minTop, maxBottom; } kCases[] = {
      {tlTop, 0, 30}, {tlCenter, 10, 50}, {tlBottom, 30, 60}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.layout);
    TRzLabel label(&form);
    plainTextLabel(label, form);
    label.SetLayout(c.layout);
    TBitmap shot(1, 1);
    vep::testing::paintTo(&label, shot);
    const TRect ink = inkOf(shot, clBlack);
    ASSERT_LT(ink.Left, ink.Right) << "no text drawn";
    EXPECT_GE(ink.Top, c.minTop);
    EXPECT_LE(ink.Bottom, c.maxBottom);
  }
}

TEST_F(Labels, RaisedRecessedAndDisabledText) {
  form.HandleNeeded();
  // Raised: highlight up-left, shadow down-right; recessed the other way round; the light
  // style keeps only the copy on the far side.
  const struct { const char* name; TTextStyle style; bool light; int redDx, blueDx; } kCases[] = {
      {"raised", tsRaised, false, -1, +1},
      {"recessed", tsRecessed, false, +1, -1},
      {"light raised", tsRaised, true, -1, 0},
      {"light recessed", tsRecessed, true, +1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TRzLabel label(&form);
    plainTextLabel(label, form);
    label.SetTextStyle(c.style);
    label.SetLightTextStyle(c.light);
    label.SetHighlightColor(clRed);
    label.SetShadowColor(clBlue);
    TBitmap shot(1, 1);
    vep::testing::paintTo(&label, shot);
    // The three colours differ, so each copy of the text can be measured by itself. Comparing left
    // edges gives the offset: for raised text red starts one pixel before black and blue one after
    // it.
    const TRect text = inkOf(shot, clBlack), red = inkOf(shot, clRed), blue = inkOf(shot, clBlue);
    ASSERT_LT(text.Left, text.Right) << "no text drawn";
    ASSERT_LT(red.Left, red.Right) << "no highlight copy";
    EXPECT_EQ(red.Left - text.Left, c.redDx);
    if (c.blueDx == 0) {
      // An empty box from inkOf has Left at or past Right.
      EXPECT_GE(blue.Left, blue.Right) << "the light style draws no shadow copy";
    } else {
      ASSERT_LT(blue.Left, blue.Right) << "no shadow copy";
      EXPECT_EQ(blue.Left - text.Left, c.blueDx);
    }
  }
  TRzLabel disabled(&form);
  plainTextLabel(disabled, form);
  disabled.SetTextStyle(tsRaised);
  disabled.SetHighlightColor(clRed);
  // Disabling overrides the text style: the caption is drawn in grey, with neither the normal
  // black text nor the red highlight copy of the raised style.
  disabled.SetEnabled(false);
  TBitmap shot(1, 1);
  vep::testing::paintTo(&disabled, shot);
  const TRect grey = inkOf(shot, clGrayText);
  EXPECT_LT(grey.Left, grey.Right);
  EXPECT_GE(inkOf(shot, clBlack).Left, inkOf(shot, clBlack).Right);
  EXPECT_GE(inkOf(shot, clRed).Left, inkOf(shot, clRed).Right);
}

TEST_F(Labels, UndoingTheAngleUndoesTheTurnedBox) {
  // Each row takes back the turn in another way. Choosing a font that cannot be turned resets the
  // angle, the reverse of SetAngle, which replaces such a font.
  const struct { const char* name; void (*undo)(TRzLabel&); } kCases[] = {
      {"raster font", [](TRzLabel& l) { l.Font()->SetName("System"); }},
      {"no rotation", [](TRzLabel& l) { l.SetRotation(roNone); }},
      {"curved text", [](TRzLabel& l) { l.SetRotation(roCurve); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TRzLabel label(&form);
    label.SetParent(&form);
    label.SetCaption("WWWWWW");
    label.SetAngle(90);
    // The box must really have been turned first, or the checks after the undo would pass without
    // it.
    ASSERT_GT(label.Height(), label.Width());
    c.undo(label);
    if (label.Rotation() == roCurve) {  // the arc keeps its angle, and the box
      EXPECT_EQ(label.Angle(), 90);
      EXPECT_GT(label.Height(), label.Width());
      continue;
    }
    EXPECT_EQ(label.Angle(), 0);
    EXPECT_GT(label.Width(), label.Height());  // AutoSize measured the flat caption again
  }
}

TEST_F(Labels, FrameControllerSetsTheLabelBorder) {
  TRzFrameController fc(nullptr);
  fc.SetFrameVisible(true);
  fc.SetFrameStyle(fsGroove);
  fc.SetFrameColor(clMaroon);
  TRzLabel label(&form);
  // Attaching copies the controller's present settings to the label at once. The colour adjustment
  // becomes 0, so that the frame colour shows exactly as it was given.
  label.SetFrameController(&fc);
  EXPECT_EQ(label.BorderOuter(), fsGroove);
  EXPECT_EQ(label.FlatColor(), clMaroon);
  EXPECT_EQ(label.FlatColorAdjustment(), 0);

  // A controller that goes first is forgotten, not called from the label's destructor.
  auto* shortLived = new TRzFrameController(nullptr);
  // A label has one controller at a time: taking a new one removes it from the first, whose count
  // falls to 0.
  label.SetFrameController(shortLived);
  EXPECT_EQ(fc.ControlCount(), 0);
  delete shortLived;
  EXPECT_EQ(label.FrameController(), nullptr);
}

class UrlLabel : public Labels {
 protected:
  void SetUp() override {
    Labels::SetUp();
    // The hook captures the fixture and reads succeed at the time of the click, so a test can make
    // later openings fail by changing the member.
    ShellOpenHook = [this](const std::string& target) {
      opened.push_back(target);
      return succeed;
    };
  }
  void TearDown() override {
    // Must be cleared before the fixture is destroyed, since the hook holds a pointer to it.
    ShellOpenHook = nullptr;
    Labels::TearDown();
  }
  std::vector<std::string> opened;
  bool succeed = true;
};

TEST_F(UrlLabel, OpensItsAddressAndTurnsVisited) {
  TRzURLLabel link(&form);
  link.SetParent(&form);
  link.SetCaption("Goto VEP URL");
  link.URL = "https://example.org/vep";
  EXPECT_EQ(link.Font()->Color(), clHighlight);
  EXPECT_TRUE(link.Font()->Style().Contains(fsUnderline));
  EXPECT_EQ(link.Cursor(), crRzHandCursor);
  int clicks = 0;
  link.OnClick = [&](TObject*) { ++clicks; };
  // One click does three things: it calls OnClick, opens the address and marks the link visited.
  // The address opened is URL, although the caption is set too.
  vep::testing::click(&link, 2, 2);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/vep"}));
  EXPECT_TRUE(link.Visited());
  EXPECT_EQ(link.Font()->Color(), clPurple);
}

// A link made before it has a parent (as a form builds its controls) takes the form's face and
// size when it is placed, with its own colour and underline over them.
TEST_F(UrlLabel, TakesItsParentsFontUnderTheLinkLook) {
  form.Font()->SetName("Tahoma");
  form.Font()->SetSize(8);
  // Owned by the form, which deletes it, so the test does not.
  auto* link = new TRzURLLabel(&form);
  EXPECT_TRUE(link->ParentFont());
  link->SetParent(&form);
  EXPECT_TRUE(link->ParentFont());
  EXPECT_EQ(link->Font()->Name(), "Tahoma");
  EXPECT_EQ(link->Font()->Size(), 8);
  EXPECT_EQ(link->Font()->Color(), clHighlight);
  EXPECT_EQ(link->Font()->Style(), TFontStyles(fsUnderline));
  EXPECT_EQ(link->NormalTextColor(), clHighlight);

  // A later change of the form's font reaches it, and so does the visited colour.
  form.Font()->SetStyle(fsBold);
  // The form's bold is combined with the link's underline and does not replace it.
  EXPECT_EQ(link->Font()->Style(), fsBold | fsUnderline);
  EXPECT_EQ(link->Font()->Color(), clHighlight);
  link->SetVisited(true);
  // The link recolours its own font when visited. That must not count as a font of its own, or the
  // form's later size change would no longer arrive.
  EXPECT_TRUE(link->ParentFont());
  form.Font()->SetSize(10);
  EXPECT_EQ(link->Font()->Size(), 10);
  EXPECT_EQ(link->Font()->Color(), clPurple);

  // A font of its own cuts it loose, as for any control.
  link->Font()->SetName("Verdana");
  EXPECT_FALSE(link->ParentFont());
  form.Font()->SetSize(12);
  EXPECT_EQ(link->Font()->Size(), 10);
}

TEST_F(UrlLabel, FallsBackToTheCaptionAndIgnoresBlanks) {
  TRzURLLabel link(&form);
  link.SetCaption("https://example.org/");
  link.Click();
  // An address made only of spaces counts as none, so the caption is opened a second time.
  link.URL = "   ";
  link.Click();
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/", "https://example.org/"}));
  // Now neither the address nor the caption holds anything, and the click opens nothing: the count
  // stays at 2.
  link.SetCaption("  ");
  link.Click();
  EXPECT_EQ(opened.size(), 2u);

  succeed = false;
  TRzURLLabel broken(&form);
  broken.URL = "nowhere:";
  broken.Click();
  // A link turns visited only when its target was opened.
  EXPECT_FALSE(broken.Visited());
}

// A page that cannot be opened offers the desktop's open-with chooser for it; any other target
// that fails stays silent.
TEST_F(UrlLabel, APageThatCannotBeOpenedOffersTheOpenWithChooser) {
  succeed = false;
  std::vector<std::string> offered;
  vep::testing::OpenWithHook = [&](const std::vector<TDesktopApplication>&, const std::string& target) {
    offered.push_back(target);
    return -1;
  };
  // What decides is the very end of the target, in upper or lower case: ".HTM" qualifies, while
  // ".html" and a ".htm" in the middle of a path do not.
  const struct { const char* url; bool offers; } kCases[] = {
      {"/site/index.htm", true}, {"https://example.org/PAGE.HTM", true}, {"/site/index.html", false},
      {"/site/notes.txt", false}, {"/site.htm/readme", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    // The list is shared by all rows, so an offer from the row before must not be left in it.
    offered.clear();
    TRzURLLabel link(&form);
    link.URL = c.url;
    link.Click();
    EXPECT_EQ(offered, c.offers ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    EXPECT_FALSE(link.Visited());
  }
  // The hook refers to the local list offered and has to be removed before that list goes out of
  // scope.
  vep::testing::OpenWithHook = nullptr;
}

}  // namespace
