// Character formats: the 280-byte record, use counts as characters come and go, and the keys
// that restyle the selection.
#include <gtest/gtest.h>

#include "tests/imaging/view/ietextc/fixture.h"

namespace {
using texttest::Editor;

// Nearly every byte gets a value of its own, so a field that is shifted, swapped or stored in the
// wrong byte order shows. The count takes bytes 0 to 3, the name 4 to 259 as a length byte and 255
// characters, the height 260 to 263, the style 264 and the colours 268 to 275. The reserved bytes
// have to survive as well, because the whole record is compared after the round trip.
TEST(TextFormatRecord, BytesSitAtTheirOffsetsAndComeBackExactly) {
  TIETextFormat f;
  f.UseCount = 0x01020304;
  f.SetFontName("Arial");
  f.FontHeight = -16;
  f.FontStyle = 0x05;
  f.Reserved1 = {0xA1, 0xA2, 0xA3};
  f.FontColor = 0x00112233;
  f.BackColor = 0x00445566;
  f.BrushStyle = uint8_t(bsClear);
  f.Alignment = 3;
  f.Reserved2 = {0xB1, 0xB2};
  const auto b = f.ToBytes();
  EXPECT_EQ(b[0], 0x04);
  EXPECT_EQ(b[3], 0x01);
  EXPECT_EQ(b[4], 5);  // length byte of the name
  EXPECT_EQ(std::string(b.begin() + 5, b.begin() + 10), "Arial");
  EXPECT_EQ(b[10], 0);
  // Low byte first: -16 is 0xFFFFFFF0, so 0xF0 comes first and the sign fills the rest up to byte
  // 263.
  EXPECT_EQ(b[260], 0xF0);  // -16
  EXPECT_EQ(b[263], 0xFF);
  EXPECT_EQ(b[264], 0x05);
  EXPECT_EQ(b[265], 0xA1);
  EXPECT_EQ(b[267], 0xA3);
  EXPECT_EQ(b[268], 0x33);
  EXPECT_EQ(b[272], 0x66);
  EXPECT_EQ(b[276], uint8_t(bsClear));
  EXPECT_EQ(b[277], 3);
  EXPECT_EQ(b[278], 0xB1);
  EXPECT_EQ(b[279], 0xB2);
  EXPECT_EQ(TIETextFormat::FromBytes(b).ToBytes(), b);

  TIETextFormat g = TIETextFormat::FromBytes(b);
  g.UseCount = 7;
  EXPECT_TRUE(g.SameFormat(f)) << "the use count does not count";
  g.Reserved2[1] = 0;
  EXPECT_FALSE(g.SameFormat(f)) << "reserved bytes do";
}

TEST(TextFormatRecord, HostileBytesReadSafely) {
  std::array<uint8_t, TIETextFormat::kSize> b{};
  b.fill(0xFF);
  const TIETextFormat f = TIETextFormat::FromBytes(b);
  EXPECT_EQ(f.GetBrushStyle(), bsSolid);  // 255 is no brush style
  // Four style bits are defined and the others are masked off. The name below reads its length
  // byte as 255, the most it can say, so it stays within its field.
  EXPECT_EQ(f.GetFontStyle().Bits, 0x0F);
  EXPECT_EQ(f.GetFontName().size(), 255u * 2);  // 255 bytes of 0xFF, two UTF-8 bytes each
}

TEST_F(Editor, TypingIntoAnEmptyControlMakesTheFirstRecordFromTheDefaults) {
  ctl->Font()->SetStyle(fsItalic);
  ctl->TextBrush()->SetColor(clYellow);
  // SetUp has already run InitFormats with a plain font. It has to run again for the current
  // format to pick up the italic style and the brush colour, and the first typed character then
  // makes its record from that.
  ctl->InitFormats();
  type("abc");
  ASSERT_EQ(ctl->Formats.size(), 1u);
  const TIETextFormat& f = ctl->Formats[0];
  EXPECT_EQ(f.UseCount, 3);
  EXPECT_EQ(f.GetFontName(), "Arial");
  EXPECT_EQ(f.FontHeight, -16);
  EXPECT_TRUE(f.GetFontStyle().Contains(fsItalic));
  EXPECT_EQ(f.BackColor, clYellow);
  EXPECT_EQ(ctl->CharFormats, (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(Editor, CtrlBBoldsTheSelectionThenTogglesItFromItsFirstCharacter) {
  type("ab");
  selectKeys(0, 1);
  ctrl('B');
  EXPECT_TRUE(format(0).GetFontStyle().Contains(fsBold));
  EXPECT_FALSE(format(1).GetFontStyle().Contains(fsBold));
  // The first character is bold and the second is not. The first one decides, so Ctrl+B takes bold
  // off both instead of adding it to the second or flipping each by itself.
  selectKeys(0, 2);
  ctrl('B');
  EXPECT_FALSE(format(0).GetFontStyle().Contains(fsBold));
  EXPECT_FALSE(format(1).GetFontStyle().Contains(fsBold));
  // Without a selection only the format of what is typed next changes.
  key(VK_LEFT);
  key(VK_RIGHT);
  ctrl('I');
  type("c");
  EXPECT_TRUE(format(2).GetFontStyle().Contains(fsItalic));
  EXPECT_FALSE(format(1).GetFontStyle().Contains(fsItalic));
}

TEST_F(Editor, RestylingCountsDownTheRecordACharacterLeaves) {
  // Bolding all of "ab" then ending the editing (unused formats removed) keeps one record.
  type("ab");
  selectKeys(0, 2);
  ctrl('B');
  // Bolding adds a record and moves both characters to it. The old one stays at index 0 with no
  // users, since removing it at once would shift the indexes in CharFormats.
  ASSERT_EQ(ctl->Formats.size(), 2u);
  EXPECT_EQ(ctl->Formats[0].UseCount, 0);
  EXPECT_EQ(ctl->Formats[1].UseCount, 2);
  ctl->RemoveUnusedFormats();
  ASSERT_EQ(ctl->Formats.size(), 1u);
  EXPECT_TRUE(ctl->Formats[0].GetFontStyle().Contains(fsBold));
  EXPECT_EQ(ctl->Formats[0].UseCount, 2);
  // The bold record moved from index 1 to 0, and the indexes of the characters were changed along
  // with it.
  EXPECT_EQ(ctl->CharFormats, (std::vector<int32_t>{0, 0}));
}

TEST_F(Editor, CountsNeverGoBelowZero) {
  // A handed-over record claiming no users although a character uses it.
  handOver("ab");
  ctl->Formats[0].UseCount = 0;
  selectKeys(0, 2);
  ctrl('U');
  // Two characters leave a record that already says 0, and it stays there instead of going to -2.
  // The new record counts up to 2 and, when Delete removes both characters, back down to 0.
  EXPECT_EQ(ctl->Formats[0].UseCount, 0);
  key(VK_DELETE);
  EXPECT_EQ(ctl->Formats[1].UseCount, 0);
  EXPECT_EQ(ctl->CharCount(), 0);
}

TEST_F(Editor, DeletedCharactersLeaveTheirRecordUntilUnusedOnesAreRemoved) {
  type("abc");
  selectKeys(1, 2);
  ctrl('B');
  selectKeys(2, 3);
  ctrl('U');
  // Record 0 is plain for "a", 1 is bold for "b" and 2 is underlined for "c".
  ASSERT_EQ(ctl->Formats.size(), 3u);
  selectKeys(1, 2);
  key(VK_DELETE);  // "b", the only bold character
  EXPECT_EQ(ctl->Chars, "ac");
  EXPECT_EQ(ctl->Formats.size(), 3u);
  EXPECT_EQ(ctl->Formats[1].UseCount, 0);
  ctl->RemoveUnusedFormats();
  ASSERT_EQ(ctl->Formats.size(), 2u);
  // Dropping the bold record moves the underlined one from 2 to 1, so "c" has to be renumbered or
  // it would name a record past the end.
  EXPECT_EQ(ctl->CharFormats, (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(format(1).GetFontStyle().Contains(fsUnderline));
}

TEST_F(Editor, RemovingUnusedFormatsKeepsARecordACharacterStillNames) {
  handOver("ab");
  ctl->Formats[0].UseCount = 0;  // wrong, as a damaged stream may say
  // A count of 0 is not enough to drop a record: both characters still name it in CharFormats, and
  // without it their format would be lost.
  ctl->RemoveUnusedFormats();
  ASSERT_EQ(ctl->Formats.size(), 1u);
  EXPECT_EQ(format(1).GetFontName(), "Arial");
}

TEST_F(Editor, ShiftF1AndF2StepTheFontHeight) {
  // F2 moves the height one step away from 0 and F1 one step towards it, keeping the sign. Zero is
  // skipped: both 1 and -1 would reach it with F1 and become 1 instead. A height of 0 grows to 1.
  const struct {
    int32_t start;
    Word key;
    int32_t expected;
  } kCases[] = {
      {-1, VK_F2, -2}, {1, VK_F1, 1}, {-1, VK_F1, 1}, {-16, VK_F1, -15}, {12, VK_F2, 13}, {0, VK_F2, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.start << (c.key == VK_F1 ? " F1" : " F2"));
    // The height is set before handOver(), which makes the record from the control's font.
    ctl->Font()->SetHeight(c.start);
    handOver("x");
    selectKeys(0, 1);
    key(c.key, {ssShift});
    EXPECT_EQ(format(0).FontHeight, c.expected);
    EXPECT_EQ(ctl->CurrentFormat.FontHeight, c.expected);
  }
}

TEST_F(Editor, AlignmentKeysSetTheCaretsParagraphWithItsLineFeed) {
  type("ab");
  key(VK_RETURN);
  type("cd");
  key(VK_RETURN);
  type("ef");
  // The text is "ab", "cd" and "ef" with line feeds at 2 and 5, and the caret stands at 4 with no
  // selection. Characters 3 to 5 change together, while 1 and 6 in the neighbouring paragraphs
  // stay at 0. The codes are 0 left, 1 right, 2 centred and 3 justified, with left last so that it
  // has something to undo.
  const struct {
    char letter;
    uint8_t alignment;
  } kKeys[] = {{'E', 2}, {'R', 1}, {'J', 3}, {'L', 0}};
  for (const auto& k : kKeys) {
    SCOPED_TRACE(k.letter);
    key(VK_HOME, {ssCtrl});
    key(VK_RIGHT);
    key(VK_RIGHT);
    key(VK_RIGHT);
    key(VK_RIGHT);  // in "cd"
    ctrl(k.letter);
    EXPECT_EQ(format(1).Alignment, 0);
    for (int i = 3; i <= 5; ++i) EXPECT_EQ(format(i).Alignment, k.alignment) << i;  // "cd\n"
    EXPECT_EQ(format(6).Alignment, 0);
    EXPECT_EQ(ctl->CurrentFormat.Alignment, k.alignment);
  }
}

TEST_F(Editor, FontAndColourDialogsRestyleTheSelectionExceptInFixedFontMode) {
  int fontCalls = 0, colourCalls = 0;
  // The hooks answer in place of the real dialogs, and returning true accepts the choice. They
  // capture local counters by reference, so they must not outlive the test; TearDown clears the
  // font and colour hooks.
  vep::testing::FontDialogHook = [&](TFont& f) {
    ++fontCalls;
    EXPECT_EQ(f.Height(), -16);  // starts at the current format
    f.SetName("Courier New");
    f.SetHeight(-20);
    f.SetColor(clRed);
    return true;
  };
  vep::testing::ColorDialogHook = [&](TColor& c) {
    ++colourCalls;
    c = clAqua;
    return true;
  };
  type("ab");
  selectKeys(0, 1);
  ctl->SetFixedFont(true);
  ctrl('F');
  ctrl('G');
  EXPECT_EQ(fontCalls, 0);
  EXPECT_EQ(colourCalls, 0);
  // In fixed font mode the keys open no dialog and leave the formats alone, so there is still one
  // record.
  EXPECT_EQ(ctl->Formats.size(), 1u);

  ctl->SetFixedFont(false);
  ctrl('F');
  ctrl('G');
  EXPECT_EQ(fontCalls, 1);
  EXPECT_EQ(colourCalls, 1);
  EXPECT_EQ(format(0).GetFontName(), "Courier New");
  EXPECT_EQ(format(0).FontHeight, -20);
  EXPECT_EQ(format(0).FontColor, clRed);
  EXPECT_EQ(format(0).BackColor, clAqua);
  // The second character was not selected and keeps its height.
  EXPECT_EQ(format(1).FontHeight, -16);
}

TEST_F(Editor, InitFormatsRepairsWhatWasHandedOver) {
  // Text cut at a zero byte, indexes missing or naming no record.
  ctl->Chars = std::string("abc\0de", 6);
  // Three characters remain after the cut, but there are two indexes and one record. Index 7 names
  // no record and becomes 0, and the missing third one is filled in with 0.
  ctl->CharFormats = {0, 7};
  ctl->Formats.resize(1);
  ctl->Formats[0].SetFontName("Arial");
  ctl->InitFormats();
  EXPECT_EQ(ctl->Chars, "abc");
  EXPECT_EQ(ctl->CharFormats, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(ctl->CaretPos, 0);
  EXPECT_EQ(ctl->SelStart, ctl->SelStop);

  handOver("hello");
  ASSERT_EQ(ctl->Formats.size(), 1u);
  EXPECT_EQ(ctl->Formats[0].UseCount, 5);
  // No characters, no records: the first one is made when something is typed.
  handOver("");
  EXPECT_TRUE(ctl->Formats.empty());
}

}  // namespace
