// Laying out and drawing: line breaks, alignment, zoom, the box, selection and the caret, on
// any canvas and rectangle (as memos are drawn without being edited) and in the control.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/gdi.h"
#include "tests/imaging/view/ietextc/fixture.h"

namespace {
using texttest::Editor;

// A memo drawn on a bitmap of its own, as the vector layer draws one nobody edits.
class Drawn : public ::testing::Test {
 protected:
  void SetUp() override {
    form.HandleNeeded();  // text is measured by the toolkit
    memo.Font()->SetName("Arial");
    memo.Font()->SetHeight(-16);
    memo.Font()->SetColor(clBlack);
    // Makes drawing collect the lines it shows in PlainText, each ended by a line feed, which is
    // how the tests below see where lines break.
    memo.CollectText = true;
  }
  // Drops the old records so that InitFormats makes new ones from the memo's present settings.
  // Font and alignment therefore have to be set before this call, and changes to Formats[0] after
  // it.
  void text(const std::string& chars) {
    memo.Chars = chars;
    memo.CharFormats.clear();
    memo.Formats.clear();
    memo.InitFormats();
  }
  // x and y place the box on the bitmap, while CharPoint() and CaretPoint() count from the box's
  // own corner. The two agree as long as the box is drawn at 0, 0.
  void draw(int width, int height, int x = 0, int y = 0, bool antialias = false) {
    TIECanvas c(bitmap.Canvas(), TIEHighQuality(true), TIEAntialias(antialias));
    memo.DrawText(c, x, y, width, height);
  }
  // The width the layout measures for a run of characters (one at a time) in the memo's font.
  int widthOf(const std::string& s, int fontHeight = -16) {
    TBitmap b(1, 1, pf24bit);
    b.Canvas()->Font()->SetName("Arial");
    b.Canvas()->Font()->SetHeight(fontHeight);
    int w = 0;
    for (char c : s) w += b.Canvas()->TextWidth(std::string(1, c));
    return w;
  }
  int blackIn(int x1, int y1, int x2, int y2) {
    int black = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) black += bitmap.GetPixelColor(x, y) == 0;
    return black;
  }

  TForm form{nullptr};
  // It has no owner because it is a member: an owning form would free it a second time.
  TIETextControl memo{nullptr};
  TBitmap bitmap{300, 200, pf24bit};
};

TEST_F(Drawn, LinesBreakAfterTheirLastBlank) {
  text("aaa bbb ccc");
  // The blank after "bbb" is the first character that would reach the edge: it ends the
  // line instead of starting the next one.
  draw(widthOf("aaa bbb ") + 4, 100);
  EXPECT_EQ(memo.PlainText, "aaa bbb \nccc\n");
  // Character 8 is the first "c", which stands at the left edge inside the one-pixel border.
  EXPECT_EQ(memo.CharPoint(8).X, 1);
  EXPECT_GT(memo.CharPoint(8).Y, memo.CharPoint(0).Y);

  text("abcdefgh");  // no blank: broken before the character that does not fit
  draw(widthOf("abc") + 5, 100);
  EXPECT_EQ(memo.PlainText.substr(0, 4), "abc\n");

  text("ab\n\ncd");  // an empty paragraph keeps its line
  draw(200, 100);
  // A line that ends in its own line feed gets no second one, so the empty paragraph shows as just
  // one extra line feed.
  EXPECT_EQ(memo.PlainText, "ab\n\ncd\n");
  EXPECT_GT(memo.CharPoint(4).Y, memo.CharPoint(3).Y);
}

TEST_F(Drawn, LinesThatDoNotFitAreLeftOutButLaidOut) {
  text("one\ntwo\nthree\nfour");
  draw(200, 40);
  // PlainText holds the lines that were drawn, and just one fits into this height. Characters 8
  // and 14 start "three" and "four" and have places of their own all the same.
  EXPECT_EQ(memo.PlainText, "one\n");
  EXPECT_GT(memo.CharPoint(14).Y, memo.CharPoint(8).Y) << "the caret can still reach them";
}

TEST_F(Drawn, AlignmentPlacesEachLine) {
  const int width = 200, W = width - 2;
  const int end = 1 + widthOf("abc");  // the reference character's end, the edge (L = 1) included
  // W is the width without the border. If "abc" were 27 pixels wide, end would be 28 and W 198:
  // aligned right the text starts at 1 + 169 = 170 and ends at 197, which is W - 1, and centred it
  // starts at 1 + 85 = 86.
  const struct {
    uint8_t alignment;
    int firstX;
  } kCases[] = {{0, 1}, {1, 1 + (W - end - 1)}, {2, 1 + (W - end) / 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.alignment));
    memo.Alignment = c.alignment;
    text("abc \n");  // the line feed and one final blank are passed over
    draw(width, 100);
    EXPECT_EQ(memo.CharPoint(0).X, c.firstX);
    if (c.alignment == 1) {
      EXPECT_EQ(memo.CharPoint(2).X + widthOf("c"), W - 1);
    }
  }
  memo.Alignment = 0;
}

TEST_F(Drawn, JustifiedLinesStretchExceptTheLastOfTheirParagraph) {
  memo.Alignment = 3;
  text("aa aa aa aa aa aa");
  // Room for three pairs on the first line, its final blank included, so the other three make up
  // the last line.
  const int width = widthOf("aa aa aa ") + 4;
  draw(width, 200);
  const int W = width - 2;
  ASSERT_EQ(memo.PlainText, "aa aa aa \naa aa aa\n");
  // The first line reaches the right edge (its final blank passed over); the last line of
  // the paragraph stays left-aligned.
  EXPECT_GT(memo.CharPoint(7).X, 1 + widthOf("aa aa a"));
  // Character 7 is the last "a" of the first line. The spare width is shared out among the blanks
  // in whole pixels, so the end may fall a little short of the edge.
  EXPECT_GE(memo.CharPoint(7).X + widthOf("a"), W - 3);
  // Character 15 starts the third pair of the last line and stands where unstretched text would
  // put it.
  EXPECT_EQ(memo.CharPoint(15).X, 1 + widthOf("aa aa "));
  memo.Alignment = 0;
}

TEST_F(Drawn, TheBoxIsDrawnWithTheBorderPenAndBackBrush) {
  // White all over first, so that a pixel outside the box shows whether the drawing went too far.
  bitmap.Canvas()->Brush()->SetColor(clWhite);
  bitmap.Canvas()->FillRect(TRect(0, 0, 300, 200));
  memo.BorderPen()->SetColor(clRed);
  memo.BackBrush()->SetColor(clYellow);
  text("");
  draw(100, 50, 20, 30);
  // A box of 100 by 50 at 20, 30 covers the pixels up to 119, 79. Both corners belong to the
  // border, and 120, 80 is the first pixel beyond it.
  EXPECT_EQ(bitmap.GetPixelColor(20, 30), TColorRef(clRed));
  EXPECT_EQ(bitmap.GetPixelColor(119, 79), TColorRef(clRed));
  EXPECT_EQ(bitmap.GetPixelColor(120, 80), TColorRef(clWhite));
  EXPECT_EQ(bitmap.GetPixelColor(60, 60), TColorRef(clYellow));
  EXPECT_EQ(memo.CaretPoint(), TPoint(1, 1)) << "box coordinates";

  memo.DrawingAlpha = true;  // the border takes the font colour
  memo.Font()->SetColor(clBlue);
  draw(100, 50, 20, 30);
  EXPECT_EQ(bitmap.GetPixelColor(20, 30), TColorRef(clBlue));
}

TEST_F(Drawn, NothingForABoxOfOnePixel) {
  text("abc");
  draw(200, 100);
  // A proper layout comes first, because a box that is too small must leave it alone as well as
  // the bitmap: the loop checks that PlainText is still the old one.
  const std::string laidOut = memo.PlainText;
  bitmap.Canvas()->Brush()->SetColor(clWhite);
  bitmap.Canvas()->FillRect(TRect(0, 0, 300, 200));
  for (const TSize s : {TSize(1, 100), TSize(100, 1), TSize(0, 0), TSize(-5, 50)}) {
    draw(s.cx, s.cy);
    EXPECT_EQ(bitmap.GetPixelColor(0, 0), TColorRef(clWhite));
    EXPECT_EQ(memo.PlainText, laidOut);
  }
}

TEST_F(Drawn, ZoomScalesTheCachesAndTheCaret) {
  text("ab cd\nef");
  memo.CaretPos = 8;
  draw(150, 100);
  std::vector<TPoint> plain;
  // The text has 8 characters, so 8 is the place after the last one, which has a point too.
  for (int i = 0; i <= 8; ++i) plain.push_back(memo.CharPoint(i));
  const TPoint caret = memo.CaretPoint();
  const int height = memo.CaretHeight();
  memo.Zoom = 2.0;
  draw(150, 100);
  // Exact doubles, with no rounding allowed for: the layout is the one made at zoom 1, and the
  // points and the caret height are scaled from it. A layout measured anew with a larger font
  // could differ by a pixel or break its lines elsewhere.
  for (int i = 0; i <= 8; ++i) EXPECT_EQ(memo.CharPoint(i), TPoint(plain[size_t(i)].X * 2, plain[size_t(i)].Y * 2)) << i;
  EXPECT_EQ(memo.CaretPoint(), TPoint(caret.X * 2, caret.Y * 2));
  EXPECT_EQ(memo.CaretHeight(), height * 2);
  memo.Zoom = 1.0;
}

TEST_F(Drawn, FixedFontDrawsEveryCharacterInTheFont) {
  text("ab");
  memo.Formats[0].FontHeight = -40;
  draw(200, 100);
  // The distance between the two characters is the advance of "a", which tells the font it was
  // measured in: the record's -40 here, and the memo's own -16 once the font is fixed.
  EXPECT_EQ(memo.CharPoint(1).X - memo.CharPoint(0).X, widthOf("a", -40));
  memo.SetFixedFont(true);
  draw(200, 100);
  EXPECT_EQ(memo.CharPoint(1).X - memo.CharPoint(0).X, widthOf("a"));
}

TEST_F(Drawn, SelectedCharactersShowInverted) {
  memo.TextBrush()->SetColor(clWhite);
  memo.BackBrush()->SetColor(clWhite);
  text("....");
  memo.SelStart = 0;
  // The stop is exclusive, so the first two of the four dots are selected and the third, sampled
  // below as the plain one, is not.
  memo.SelStop = 2;
  draw(200, 100);
  const int w = widthOf(".");
  const TPoint p = memo.CharPoint(0);
  // The number of pixels in a strip ten high and one dot wide. A dot on white fills little of it,
  // and inverted it leaves little white. With dots 4 pixels wide the strip has 40: more than 24
  // must be black when selected and fewer than 16 when plain.
  const int cell = w * 10;
  const int selected = blackIn(p.X, p.Y + 2, p.X + w, p.Y + 12);
  const int plain = blackIn(p.X + 2 * w, p.Y + 2, p.X + 3 * w, p.Y + 12);
  EXPECT_GT(selected, cell * 6 / 10);
  EXPECT_LT(plain, cell * 4 / 10);
}

TEST_F(Drawn, TheCaretStandsAfterTheTextAndOnTheLineAfterALineFeed) {
  text("ab");
  memo.CaretPos = 2;
  draw(200, 100);
  EXPECT_EQ(memo.CaretPoint(), TPoint(1 + widthOf("ab"), 1));
  EXPECT_GT(memo.CaretHeight(), 10);
  text("ab\n");
  memo.CaretPos = 3;
  draw(200, 100);
  // No character follows the line feed, yet the caret gets the start of a line of its own.
  EXPECT_EQ(memo.CaretPoint().X, 1);
  EXPECT_GT(memo.CaretPoint().Y, memo.CharPoint(0).Y);
  EXPECT_EQ(memo.CharPoint(3), memo.CaretPoint());
}

// Nothing is expected about the picture: a case passes when both draws return. The second has the
// caret at the end of the text, another place for the box and antialiasing, to go through more of
// the drawing code.
TEST_F(Drawn, HostileSettingsDrawWithoutHarm) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    double zoom;
    TIETextMargins margins;
    int32_t lineHeight;
    uint8_t alignment;
    int32_t fontHeight;
  } kCases[] = {
      {"zoom 0", 0, {}, 0, 0, -16},
      {"negative zoom", -3, {}, 0, 2, -16},
      {"NaN zoom", nan, {}, 0, 1, -16},
      {"huge zoom", 1e12, {}, 0, 0, -16},
      {"NaN margins", 1, {nan, nan, nan, nan}, 0, 3, -16},
      {"infinite margins", 1, {inf, -inf, inf, inf}, 0, 3, -16},
      {"margins over the whole box", 1, {60, 60, 60, 60}, 0, 1, -16},
      {"negative margins", 1, {-50, -50, -50, -50}, 0, 3, -16},
      {"negative line height", 1, {}, -20, 0, -16},
      {"unknown alignment", 1, {}, 0, 200, -16},
      {"lowest font height", 1, {}, 0, 0, INT32_MIN},
      {"highest font height", 1.5, {}, 0, 3, INT32_MAX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    memo.Zoom = c.zoom;
    memo.Margins = c.margins;
    memo.LineHeight = c.lineHeight;
    memo.Alignment = c.alignment;
    text("some words here\nand a second paragraph to justify");
    // Alignment and font height are held by the character records as well, so the extreme values
    // go there too. This has to come after text(), which makes the records anew.
    memo.Formats[0].Alignment = c.alignment;
    memo.Formats[0].FontHeight = c.fontHeight;
    draw(120, 80);
    memo.CaretPos = memo.CharCount();
    draw(120, 80, 5, 5, true);
  }
  memo.Zoom = 1;
  memo.Margins = {};
  memo.LineHeight = 0;
  memo.Alignment = 0;
}

TEST_F(Editor, AutoHeightGrowsTheControlToItsText) {
  ctl->SetBounds(10, 10, 200, 40);
  ctl->AutoHeight = true;
  type("one");
  paint();
  // One line fits into 40 pixels, so the control keeps its height. Growing happens while painting,
  // which is why each added line is painted before the height is read.
  EXPECT_EQ(ctl->Height(), 40);
  for (const char* line : {"two", "three", "four"}) {
    key(VK_RETURN);
    type(line);
    paint();
  }
  const int grown = ctl->Height();
  EXPECT_GT(grown, 40);
  paint();
  paint();
  // Painting again without a change must not shrink the control, or it would jump between two
  // heights.
  EXPECT_GE(ctl->Height(), grown);
  // The last character's top plus the caret height gives the bottom of the last line, which has to
  // lie inside the control.
  const TPoint four = ctl->CharPoint(ctl->CharCount() - 1);
  EXPECT_LT(four.Y + ctl->CaretHeight(), ctl->Height()) << "the last line shows";

  ctl->AutoHeight = false;
  ctl->SetBounds(10, 10, 200, 40);
  type("five");
  paint();
  EXPECT_EQ(ctl->Height(), 40);
}

TEST_F(Editor, TheCaretIsDrawnOnlyWithTheFocus) {
  auto* other = new TEdit(&form);
  other->SetParent(&form);
  other->SetBounds(10, 200, 100, 20);
  form.Show();
  ctl->SetFocus();
  type("ab");
  paint();
  const TPoint c = ctl->CaretPoint();
  const int h = ctl->CaretHeight();
  ASSERT_GT(h, 0);
  // Halfway down the caret, just after "ab", where no character covers the pixel.
  const TColorRef withFocus = shot.GetPixelColor(c.X, c.Y + h / 2);
  other->SetFocus();
  paint();
  const TColorRef without = shot.GetPixelColor(c.X, c.Y + h / 2);
  // The caret inverts what is beneath it, so the same pixel with and without the focus are
  // complements: white 0xFFFFFF becomes 0. The mask drops the top byte, which holds no colour.
  EXPECT_EQ(withFocus, ~without & 0xFFFFFF);
  form.Hide();
}

TEST_F(Editor, APictureBehindAClearBoxShowsThrough) {
  TBitmap back(400, 300, pf24bit);
  back.Canvas()->Brush()->SetColor(clLime);
  back.Canvas()->FillRect(TRect(0, 0, 400, 300));
  // The picture is larger than the control, so it covers all of it. Box and border are both made
  // clear, and whatever shows at the sampled pixel then comes from the picture.
  ctl->Background = &back;
  ctl->BackBrush()->SetStyle(bsClear);
  ctl->BorderPen()->SetStyle(psClear);
  paint();
  EXPECT_EQ(shot.GetPixelColor(100, 100), TColorRef(clLime));
  ctl->BackBrush()->SetStyle(bsSolid);
  ctl->BackBrush()->SetColor(clYellow);
  ctl->Update();
  paint();
  EXPECT_EQ(shot.GetPixelColor(100, 100), TColorRef(clYellow));
}

}  // namespace
