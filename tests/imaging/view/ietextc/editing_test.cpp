// Typing, deleting, the caret and the selection, through the toolkit's keys and mouse.
#include <gtest/gtest.h>

#include "tests/imaging/view/ietextc/fixture.h"

namespace {
using texttest::Editor;

// Each case starts from an empty text, and bold is set after handOver() because InitFormats takes
// the current format from the control's font again. A character outside the code page leaves
// CharCount() at 0, so the format check runs just for the cases that stored a byte.
TEST_F(Editor, TypedCharactersBecomeWindows1252Bytes) {
  const struct {
    const char* typed;
    const char* stored;
  } kCases[] = {
      {"\xC3\xA9", "\xE9"},      // é
      {"\xE2\x82\xAC", "\x80"},  // € lives at 0x80
      {"\xC3\x9F", "\xDF"},      // ß
      {"\xCE\xA9", ""},          // Ω: not in the code page, nothing typed
      {"\xF0\x9F\x98\x80", ""},  // an emoji: nothing
      {"?", "?"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    handOver("");
    ctl->CurrentFormat.SetFontStyle(fsBold);
    type(c.typed);
    EXPECT_EQ(ctl->Chars, c.stored);
    if (ctl->CharCount() == 1) {
      EXPECT_TRUE(format(0).GetFontStyle().Contains(fsBold)) << "the current format";
    }
  }
}

TEST_F(Editor, ControlCharactersTypeNothing) {
  // The literal is split before "c" because a hex escape takes every hex digit that follows:
  // "\x7Fc" would be read as one escape. Tab and 0x7F are dropped while the letters around them go
  // in.
  type("a\tb\x7F" "c");
  EXPECT_EQ(ctl->Chars, "abc");
}

TEST_F(Editor, ThreeHundredCharactersGrowAnExactSizeHandedOverBuffer) {
  // Four characters and their terminator: the buffer is exactly five bytes.
  ctl->Chars = "abcd";
  ctl->Chars.shrink_to_fit();
  ctl->CharFormats = {0, 0, 0, 0};
  ctl->CharFormats.shrink_to_fit();
  // The record is a copy of the current format, so the typed characters match it and share it
  // instead of adding a second one. Its count starts at the four characters that use it, which
  // makes 4 + 300 = 304 below.
  ctl->Formats.assign(1, ctl->CurrentFormat);
  ctl->Formats[0].UseCount = 4;
  ctl->InitFormats();
  // InitFormats puts the caret at 0, so it has to go to the end first for the 300 characters to be
  // appended.
  key(VK_END, {ssCtrl});
  const std::string typed(300, 'x');
  type(typed);
  EXPECT_EQ(ctl->Chars, "abcd" + typed);
  EXPECT_EQ(ctl->CharFormats.size(), 304u);
  ASSERT_EQ(ctl->Formats.size(), 1u);
  EXPECT_EQ(ctl->Formats[0].UseCount, 304);
  EXPECT_EQ(ctl->CaretPos, 304);
}

TEST_F(Editor, DeletingAndOverwriting) {
  type("hello");
  key(VK_BACK);
  EXPECT_EQ(ctl->Chars, "hell");
  key(VK_HOME, {ssCtrl});
  key(VK_DELETE);
  EXPECT_EQ(ctl->Chars, "ell");
  EXPECT_EQ(ctl->CaretPos, 0);
  key(VK_BACK);  // nothing before the caret
  EXPECT_EQ(ctl->Chars, "ell");
  // Insert switches to overwriting. With the caret at 0 in "ell", "a" takes the place of "e" and
  // "b" that of the first "l", leaving "abl". The second Insert below switches back, so that the
  // later Return adds a character instead of replacing "Z".
  key(VK_INSERT);
  type("ab");
  EXPECT_EQ(ctl->Chars, "abl");
  key(VK_INSERT);
  selectKeys(1, 3);
  type("Z");  // replaces the selection
  EXPECT_EQ(ctl->Chars, "aZ");
  selectKeys(0, 1);
  key(VK_BACK);
  EXPECT_EQ(ctl->Chars, "Z");
  key(VK_RETURN);
  EXPECT_EQ(ctl->Chars, "\nZ");
  // The counts are summed over all records, since it does not matter here how many there are. Two
  // characters are left, the line feed and "Z", so a replaced or deleted character that was not
  // counted down would show as a sum above 2.
  int32_t users = 0;
  for (const TIETextFormat& f : ctl->Formats) users += f.UseCount;
  EXPECT_EQ(users, 2);
}

TEST_F(Editor, ShiftArrowsExtendTheSelectionFromWhereItStarted) {
  type("abcdef");
  key(VK_LEFT);
  key(VK_LEFT);  // caret 4
  // The steps build on one another, so their order matters. From 4 the caret goes left to 2 and
  // back, which empties the selection at 4, and the next step opens it on the other side as 4 to
  // 5. Shift+Home then moves the start to 0 and leaves the stop at 5.
  const struct {
    Word key;
    int32_t start, stop;
  } kSteps[] = {
      {VK_LEFT, 3, 4}, {VK_LEFT, 2, 4}, {VK_RIGHT, 3, 4}, {VK_RIGHT, 4, 4}, {VK_RIGHT, 4, 5}, {VK_HOME, 0, 5},
  };
  for (const auto& s : kSteps) {
    key(s.key, {ssShift});
    EXPECT_EQ(ctl->SelStart, s.start);
    EXPECT_EQ(ctl->SelStop, s.stop);
  }
  key(VK_RIGHT);
  EXPECT_EQ(ctl->SelStart, ctl->SelStop) << "a move without Shift ends the selection";
}

TEST_F(Editor, WordMovesSkipBlanksThenTheWord) {
  handOver("one two  three");
  // The words start at 0, 4 and 9 and the text has 14 characters. To the right, blanks are skipped
  // and then the word, so 3 goes over the blank and "two" to 7. To the left, 9 goes back over both
  // blanks and "two" to 4. Ctrl+Right from 9 stops at 13, although the plain arrow reaches 14.
  const struct {
    int32_t from;
    Word key;
    int32_t to;
  } kCases[] = {
      {0, VK_RIGHT, 3}, {3, VK_RIGHT, 7}, {5, VK_RIGHT, 7}, {9, VK_RIGHT, 13},  // not past the last character
      {14, VK_LEFT, 9}, {9, VK_LEFT, 4}, {5, VK_LEFT, 4}, {2, VK_LEFT, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.key == VK_LEFT ? " left" : " right"));
    key(VK_HOME, {ssCtrl});
    for (int i = 0; i < c.from; ++i) key(VK_RIGHT);
    key(c.key, {ssCtrl});
    EXPECT_EQ(ctl->CaretPos, c.to);
  }
}

TEST_F(Editor, HomeEndUpAndDownFollowTheLaidOutLines) {
  // Wide enough for each paragraph to stay on one line, so the lines start at 0, 11 and 18 and
  // their line feeds are characters 10 and 17.
  ctl->SetBounds(10, 10, 400, 200);
  handOver("first line\nsecond\nthird one");
  key(VK_END, {ssCtrl});
  EXPECT_EQ(ctl->CaretPos, 27);
  key(VK_HOME);
  EXPECT_EQ(ctl->CaretPos, 18);
  key(VK_END);
  EXPECT_EQ(ctl->CaretPos, 27) << "the end of the text is on the last line";
  key(VK_UP);
  EXPECT_EQ(ctl->CaretPos, 17) << "onto the line feed: the last place on the shorter line";
  key(VK_UP);
  paint();  // lays the text out again
  // Kept to compare with after the next Up: on the top line the key must change neither the line
  // nor the place along it.
  const TPoint before = ctl->CharPoint(ctl->CaretPos);
  EXPECT_EQ(before.Y, ctl->CharPoint(0).Y);
  EXPECT_GT(ctl->CaretPos, 5);
  key(VK_UP);  // no line above: stays
  paint();
  EXPECT_EQ(ctl->CharPoint(ctl->CaretPos), before);
  key(VK_HOME);
  EXPECT_EQ(ctl->CaretPos, 0);
  key(VK_DOWN);
  EXPECT_EQ(ctl->CaretPos, 11);
  key(VK_END);
  EXPECT_EQ(ctl->CaretPos, 17);
  // The caret stands on the line feed at 17, which becomes the fixed end, while the moving end
  // goes into the third line.
  key(VK_DOWN, {ssShift});
  EXPECT_EQ(ctl->SelStart, 17);
  EXPECT_GT(ctl->SelStop, 17);
}

TEST_F(Editor, ClicksPlaceTheCaretAndDragsSelect) {
  ctl->SetBounds(10, 10, 400, 200);
  handOver("alpha beta\ngamma");
  int changes = 0;
  ctl->OnSelChange = [&](TObject* sender) {
    EXPECT_EQ(sender, ctl);
    ++changes;
  };
  key(VK_HOME);  // lays the text out
  // Characters 1 and 4 lie in "alpha", 6 starts "beta" and 11 starts "gamma" on the second line.
  // The clicks land one pixel right of and two below these points, near the left edge of the
  // character, so the caret goes before it.
  const TPoint a = ctl->CharPoint(1), c = ctl->CharPoint(4), b = ctl->CharPoint(6), g = ctl->CharPoint(11);
  vep::testing::click(ctl, b.X + 1, b.Y + 2);
  EXPECT_EQ(ctl->CaretPos, 6);
  EXPECT_EQ(changes, 1);
  // Shift keeps the caret place of the last click, 6, as one end and takes the clicked place as
  // the other.
  vep::testing::mouseDown(ctl, mbLeft, g.X + 1, g.Y + 2, {ssShift});
  vep::testing::mouseUp(ctl, mbLeft, g.X + 1, g.Y + 2);
  EXPECT_EQ(ctl->SelStart, 6);
  EXPECT_EQ(ctl->SelStop, 11);
  EXPECT_EQ(ctl->CaretPos, 11);

  vep::testing::mouseDown(ctl, mbLeft, a.X + 1, a.Y + 2);
  vep::testing::mouseMove(ctl, c.X + 1, c.Y + 2);
  EXPECT_EQ(ctl->SelStart, 1);
  EXPECT_EQ(ctl->SelStop, 4);
  vep::testing::mouseUp(ctl, mbLeft, c.X + 1, c.Y + 2);
  vep::testing::mouseMove(ctl, b.X + 1, b.Y + 2);  // released: a move selects nothing
  EXPECT_EQ(ctl->SelStop, 4);
  // One change from the first click, then three more from the Shift click, the new press that
  // drops the selection, and the drag to 4.
  EXPECT_EQ(changes, 4);
}

TEST_F(Editor, DoubleClickSelectsTheWord) {
  ctl->SetBounds(10, 10, 400, 200);
  handOver("alpha beta  gamma");
  key(VK_HOME);  // lays the text out
  std::vector<TPoint> at;
  // Recorded once, before any character is restyled. Bolding character 9 later may move what
  // follows it, but not character 7, which is the one clicked again.
  for (int32_t i = 0; i < ctl->CharCount(); ++i) at.push_back(ctl->CharPoint(i));
  const struct {
    int32_t inside;
    int32_t start, stop;
  } kCases[] = {{2, 0, 5}, {7, 6, 10}, {14, 12, 17} /* the last word whole */};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.inside);
    vep::testing::doubleClick(ctl, at[size_t(c.inside)].X + 1, at[size_t(c.inside)].Y + 2);
    EXPECT_EQ(ctl->SelStart, c.start);
    EXPECT_EQ(ctl->SelStop, c.stop);
  }
  selectKeys(9, 10);  // the "a" ending "beta"
  ctrl('B');
  // The double click selects 6 to 10, whose first character is plain and whose last, 9, is bold. A
  // bold current format therefore shows that it comes from the end of the selection.
  vep::testing::doubleClick(ctl, at[7].X + 1, at[7].Y + 2);
  EXPECT_TRUE(ctl->CurrentFormat.GetFontStyle().Contains(fsBold)) << "the last selected character's format";
}

TEST_F(Editor, TabAndArrowsStayWithTheEditor) {
  // A second control that can take the focus gives Tab and the arrows somewhere to go. Without it
  // the focus check would prove little.
  auto* other = new TEdit(&form);
  other->SetParent(&form);
  other->SetBounds(10, 200, 100, 20);
  form.Show();
  ctl->SetFocus();
  ASSERT_TRUE(ctl->Focused());
  type("ab");
  vep::testing::keyPress(VK_TAB, '\t');
  vep::testing::keyPress(VK_LEFT);
  EXPECT_TRUE(ctl->Focused());
  EXPECT_EQ(ctl->CaretPos, 1);
  EXPECT_EQ(ctl->Chars, "ab");
  form.Hide();
}

TEST_F(Editor, SpecialKeyAndReflectedCharacterMessagesAreAnswered) {
  std::vector<Word> released;
  ctl->OnKeyUp = [&](TObject*, Word& k, TShiftState) { released.push_back(k); };
  // The answer 1 claims the key for the editor and also raises OnKeyUp. Return is answered with 0
  // and raises nothing, so just Tab and Home are recorded.
  EXPECT_EQ(ctl->Perform(CM_WANTSPECIALKEY, VK_TAB, 0), 1);
  EXPECT_EQ(ctl->Perform(CM_WANTSPECIALKEY, VK_HOME, 0), 1);
  EXPECT_EQ(ctl->Perform(CM_WANTSPECIALKEY, VK_RETURN, 0), 0);
  EXPECT_EQ(released, (std::vector<Word>{VK_TAB, VK_HOME}));
  EXPECT_EQ(ctl->Perform(0xBC00 + WM_CHAR, 'q', 0), 1);  // CN_CHAR
  EXPECT_EQ(ctl->Chars, "q");
}

TEST(TextEdit, TabAndCharactersOutsideTheCodePageTypeNothing) {
  TForm form(nullptr);
  auto* edit = new TIEEdit(&form);
  edit->SetParent(&form);
  edit->HandleNeeded();
  std::vector<std::string> typed;
  edit->OnKeyPressText = [&](TObject*, std::string& t) { typed.push_back(t); };
  int keys = 0;
  edit->OnKeyPress = [&](TObject*, char&) { ++keys; };
  vep::testing::typeText("\xC3\xA9\xCE\xA9", edit);  // é Ω
  EXPECT_EQ(typed, std::vector<std::string>{"\xC3\xA9"});
  EXPECT_EQ(edit->Perform(WM_CHAR, '\t', 0), 1) << "Tab is swallowed";
  EXPECT_EQ(edit->Perform(WM_CHAR, 'a', 0), 0);
  // Just the "a" counts: the swallowed Tab does not reach OnKeyPress, and the é typed earlier went
  // to OnKeyPressText alone.
  EXPECT_EQ(keys, 1);
  // Asking for Tab keeps the dialog navigation from using it to move the focus, so it arrives as a
  // character and can be swallowed.
  EXPECT_NE(edit->Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTTAB, 0);
}

}  // namespace
