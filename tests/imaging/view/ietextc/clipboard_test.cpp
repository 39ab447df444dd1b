// The clipboard: CR LF text beside the "VARADIV TEXTMEMO" record of characters and formats.
#include <gtest/gtest.h>

#include "platform/clipboarditems.h"
#include "platform/dialogs.h"
#include "tests/imaging/view/ietextc/fixture.h"

namespace {
using texttest::Editor;

std::vector<uint8_t> memoOnClipboard() { return Clipboard()->GetData(ie::textClipboardFormat); }

TEST_F(Editor, CopyPutsCrLfTextBesideTheMemoRecord) {
  type("x");
  // Return is stored as a single '\n', so the text has three characters; the CR appears only in
  // the clipboard's plain text.
  key(VK_RETURN);
  type("y");
  selectKeys(0, 3);
  ctrl('C');
  EXPECT_EQ(Clipboard()->AsText(), "x\r\ny");
  const std::vector<uint8_t> memo = memoOnClipboard();
  ASSERT_EQ(memo.size(), 844u);  // 3 characters, a zero byte, 3 x 280
  // The length is passed explicitly because the expected string ends in a zero byte.
  EXPECT_EQ(std::string(memo.begin(), memo.begin() + 4), std::string("x\ny\0", 4));
  // All three characters were typed in one format, so the records at offsets 4, 284 and 564 must
  // equal the same bytes.
  const auto record = ctl->Formats[0].ToBytes();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(std::equal(record.begin(), record.end(), memo.begin() + 4 + 280 * i)) << i << ": use counts included";
}

TEST_F(Editor, CopyWithoutASelectionLeavesTheClipboard) {
  Clipboard()->SetAsText("kept");
  type("abc");
  ctrl('C');
  ctrl('X');
  EXPECT_EQ(Clipboard()->AsText(), "kept");
  EXPECT_EQ(ctl->Chars, "abc");
}

TEST_F(Editor, CutAndPasteCarryTheFormats) {
  type("ab");
  selectKeys(1, 2);
  ctrl('B');
  selectKeys(0, 2);
  ctrl('X');
  EXPECT_EQ(ctl->CharCount(), 0);
  // A character typed before the paste shifts the pasted ones to 1 and 2, which shows that the
  // formats follow their characters and not their old positions.
  type("z");
  ctrl('V');
  EXPECT_EQ(ctl->Chars, "zab");
  EXPECT_FALSE(format(1).GetFontStyle().Contains(fsBold));
  EXPECT_TRUE(format(2).GetFontStyle().Contains(fsBold));
  EXPECT_TRUE(ctl->CurrentFormat.GetFontStyle().Contains(fsBold)) << "the last record pasted stays current";
  // Pasting over a selection replaces it; the edit messages run the same keys.
  selectKeys(0, 1);
  ctl->Perform(WM_PASTE, 0, 0);
  EXPECT_EQ(ctl->Chars, "abab");
  ctl->Perform(WM_COPY, 0, 0);  // nothing selected after a paste
  selectKeys(3, 4);
  ctl->Perform(WM_CUT, 0, 0);
  EXPECT_EQ(ctl->Chars, "aba");
  // The cut replaced the earlier two-character record with one for a single character: 282 bytes.
  EXPECT_EQ(memoOnClipboard().size(), 1u + 1 + 280);
}

TEST_F(Editor, PlainTextPastesInTheCurrentFormatWithoutCarriageReturns) {
  Clipboard()->SetAsText("a\r\nb\xC3\xA9\xCE\xA9!");  // aCRLF b é Ω !
  ctl->CurrentFormat.SetFontStyle(fsItalic);
  ctrl('V');
  // The CR is dropped, é shrinks from two UTF-8 bytes to the single byte E9, and Ω, which has no
  // such byte, disappears.
  EXPECT_EQ(ctl->Chars, "a\nb\xE9!");
  for (int i = 0; i < ctl->CharCount(); ++i) EXPECT_TRUE(format(i).GetFontStyle().Contains(fsItalic)) << i;
}

TEST_F(Editor, DamagedMemoRecordsFallBackToTheText) {
  std::vector<uint8_t> good(1 + 1 + 280, 0);
  good[0] = 'q';
  const struct {
    const char* name;
    std::vector<uint8_t> memo;
  } kCases[] = {
      {"empty", {}},
      {"no terminator", {'a', 'b'}},
      {"records cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"two characters, one record", [&] {
         std::vector<uint8_t> v = good;
         // Two characters need 560 bytes of records, but only 280 follow the zero byte.
         v.insert(v.begin(), 'r');
         return v;
       }()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetClipboardItems({{CF_TEXT, {'t'}}, {ie::textClipboardFormat, c.memo}});
    handOver("");
    // A damaged record is rejected as a whole: none of its characters may appear, only the "t" of
    // the plain text.
    ctrl('V');
    EXPECT_EQ(ctl->Chars, "t");
  }
  // A whole record pastes with its format, whatever the record holds.
  good[1 + 1 + 276] = 200;  // no such brush style
  SetClipboardItems({{CF_TEXT, {'t'}}, {ie::textClipboardFormat, good}});
  handOver("");
  ctrl('V');
  EXPECT_EQ(ctl->Chars, "q");
  // Nothing is compared here; drawing just has to cope with the unknown brush style.
  paint();
}

}  // namespace
