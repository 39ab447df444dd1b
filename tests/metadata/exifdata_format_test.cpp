// Tag tables and display texts: code lists, numbers, rationals, format patterns and call-backs.
#include <gtest/gtest.h>

#include "metadata/exifdata.h"
#include "tests/metadata/exifdata_builders.h"

using namespace vep::test::meta;

namespace {

// The display text of one entry walked in IFD0 (or the GPS directory when gps is set).
std::string shown(const Entry& e, bool be = false, bool gps = false) {
  TiffBlock t(be);
  if (gps) {
    // Directories are numbered in the order they are added, so index 1 points at the directory
    // added on the next line. Swapping the two calls would break the link.
    t.add({{Entry::pointer(0x8825, 1)}});
    t.add({{e}});
  } else {
    t.add({{e}});
  }
  TimgData d(255);
  // The result of the read is not checked here. A failed walk shows up below as "<no entry>",
  // which stays distinct from the empty text that several cases expect as a valid display value.
  readJpeg(d, JpegBytes().soi().exif(t.bytes()).sos().str());
  if (!d.ExifInfo || d.ExifInfo->TagCount() == 0) return "<no entry>";
  // A sub-directory's entries are listed before the pointer that led to them.
  return gps ? d.ExifInfo->TagList.front().DisplayValue : d.ExifInfo->TagList.back().DisplayValue;
}

std::string bytesOf(std::initializer_list<int> v) {
  std::string s;
  // Appending value by value keeps zero bytes: {1, 2, 3, 0} gives four bytes, where a plain C
  // string would end before the last.
  for (int b : v) s += char(b);
  return s;
}

}  // namespace

TEST(TagTables, ShapeAndDescriptions) {
  TImageInfo first(nullptr, 255);  // fills the descriptions
  // The count includes the end row, which carries tag 0 and the name "Unknown"; the lookups below
  // rely on it as their answer for "not found".
  ASSERT_EQ(ExifTagTable().size(), 251u);
  EXPECT_EQ(ExifTagTable().back().Tag, 0);
  EXPECT_EQ(ExifTagTable().back().Name, "Unknown");
  EXPECT_EQ(GpsTagTable().size(), 31u);
  EXPECT_EQ(LookupTagDefinition(0x920A, 1).Description, "Focal Length");
  EXPECT_EQ(LookupTagDefinition(0x8827, 1).Description, "ISOSpeed Ratings");
  EXPECT_EQ(LookupTagDefinition(0x8825, 1).Description, "GPSInfo");
  // The second argument picks the table: 1 the EXIF tags, 2 the GPS tags. Tag 0x0000 is a real row
  // in the GPS table only, and a table number of 3 gives the end row even for a tag that table 1
  // holds.
  EXPECT_EQ(LookupTagDefinition(0x0000, 2).Name, "GPSVersionID");
  EXPECT_EQ(LookupTagDefinition(0x0000, 1).Tag, 0);  // the end row is never matched
  EXPECT_EQ(LookupTagDefinition(0x0112, 3).Tag, 0);
  EXPECT_EQ(LookupTagDefinition(0x0002, 2).ValueCallBack != nullptr, true);
  // Names are matched without regard to case. The end row's own name is not found, so a caller
  // gets -1 and not the index of a placeholder.
  EXPECT_EQ(TImageInfo::ExifTableRowOfName("focallengthIN35mmfilm"), FindTagIndex(0xA405, ExifTagTable()));
  EXPECT_EQ(TImageInfo::ExifTableRowOfName("Unknown"), -1);
  EXPECT_EQ(CodeListOfTag(0xA210, ExifTagTable()), "1:None Specified,2:Inch,3:Centimeter");
  EXPECT_EQ(FindTagIndex(0xBEEF, ExifTagTable()), -1);
}

TEST(TagTables, SplitCamelCase) {
  const struct { const char* in; const char* out; } kCases[] = {
      {"FocalLength", "Focal Length"}, {"ISOSpeedRatings", "ISOSpeed Ratings"}, {"GPSInfo", "GPSInfo"},
      {"TIFF/EPStandardID", "TIFF/ EPStandard ID"}, {"x", "x"}, {"", ""}};
  // A blank goes in only where a capital follows a character that is not one. "ISOSpeed" therefore
  // stays whole, while the slash in "TIFF/EPStandardID" counts as a non-capital and gets a blank
  // after it.
  for (const auto& c : kCases) EXPECT_EQ(SplitCamelCase(c.in), c.out) << c.in;
}

TEST(ValueText, TextHelpers) {
  EXPECT_EQ(CodeLookup("1:Normal,3:Rotated 180°", "3"), "Rotated 180°");
  EXPECT_EQ(CodeLookup("1:Normal,3:Rotated 180°", " 1 "), "Normal");
  EXPECT_EQ(CodeLookup("1:Normal,3:Rotated 180°", "2"), "");
  // The code must match as a whole: the "1:" inside "11:" is not an entry of its own.
  EXPECT_EQ(CodeLookup("11:Eleven,1:One", "1"), "One");
  // A text may hold commas; the next entry starts at a comma followed by a code and a colon.
  EXPECT_EQ(CodeLookup("0:0, -, + / On,1: -, 0, + / Off", "0"), "0, -, + / On");
  EXPECT_EQ(CodeLookup("0:0, -, + / On,1: -, 0, + / Off", "1"), " -, 0, + / Off");
  // A blank between the comma and the next code still ends the text, so "Monochrome" does not run
  // on into ", 2:RGB".
  EXPECT_EQ(CodeLookup("1:Monochrome, 2:RGB", "1"), "Monochrome");
  const struct { const char* text; double value; } kRationals[] = {
      {"10/1600", 0.00625}, {"1 1/2", 1.5}, {" 6/1 ", 6}, {"-6/1", -6}, {"5", 0}, {"1/0", 0},
      {"a/b", 0}, {"", 0}, {"1 2 3/4", 0}};
  // Only "n/d" and "w n/d" are read, with blanks around them allowed: "1 1/2" is 1 + 0.5. A number
  // without a slash, a zero denominator, letters or one part too many give 0, not an error.
  for (const auto& c : kRationals) EXPECT_DOUBLE_EQ(ParseRationalText(c.text), c.value) << c.text;
  EXPECT_EQ(FormatRatio(-3, 7), "-3/7");
  // The literal is split because "\x01b" would be read as the single escape 0x1B.
  EXPECT_EQ(PrintableText(std::string("a\x01" "b")), "a.b");
  EXPECT_EQ(PrintableText(std::string(60, 'x')), std::string(50, 'x'));
  EXPECT_EQ(PrintableText("é€"), "é.");  // characters above 255 are masked
}

TEST(ValueText, EntriesAsShown) {
  // Shutter speeds are stored as powers of two: 6/1 gives 2^-6 = 0.015625, shown as "0.0156 sec
  // (1/64)", and -1/1 gives 2 seconds. Flash texts are put together bit by bit: 0x41 is fired
  // (0x01) plus red-eye (0x40). In Windows-1252 the byte 0x80 is the euro sign, above 255 and so
  // shown as ".", while 0xE9 stays "é". Strings with inner NULs need their explicit length, and
  // "02\0" "20" is split so that "\020" is not read as one octal escape.
  const struct {
    const char* name;
    Entry entry;
    std::string text;
  } kCases[] = {
      {"orientation 6", Entry::shorts(0x0112, {6}), "CounterClockwise 90°"},
      {"orientation 2 has no text", Entry::shorts(0x0112, {2}), ""},
      {"photometric 2 misses its blank-led code", Entry::shorts(0x0106, {2}), ""},
      {"photometric 1", Entry::shorts(0x0106, {1}), "Monochrome"},
      {"exposure time keeps its fraction", Entry::rationals(0x829A, {{10, 1600}}), "10/1600 sec"},
      {"f-number", Entry::rationals(0x829D, {{28, 10}}), "F2.8"},
      {"focal length", Entry::rationals(0x920A, {{50, 1}}), "50.00 mm"},
      {"resolution", Entry::rationals(0x011A, {{72, 1}}), "72.00"},
      {"several values", Entry::shorts(0x0102, {8, 8, 8}), "8, 8, 8"},
      {"SSHORT shows unsigned", Entry::shorts(0x0102, {0xFFFF}, 8), "65535"},
      {"SLONG shows signed", Entry::longs(0x0102, {0xFFFFFFFF}, 9), "-1"},
      {"signed rational", Entry::rationals(0x9204, {{-1, 3}}, 10), "-1/3"},
      {"float", Entry::longs(0x0102, {0x3F800000}, 11), "-9999.99"},
      {"flash off", Entry::shorts(0x9209, {0}), "Off"},
      {"flash red-eye", Entry::shorts(0x9209, {0x41}), "On, red-eye reduction"},
      {"flash return bits", Entry::shorts(0x9209, {0x07 | 0x10 | 0x20}), "On, strobe return, surpressed, no flash function"},
      {"shutter speed", Entry::rationals(0x9201, {{6, 1}}, 10), "0.0156 sec (1/64)"},
      {"slow shutter", Entry::rationals(0x9201, {{-1, 1}}, 10), "2.0000 sec"},
      {"components", Entry::undefined(0x9101, bytesOf({1, 2, 3, 0})), "YCbCr"},
      {"undefined stops at zero", Entry::undefined(0x9000, std::string("02\0" "20", 5)), "\"02\""},
      {"ascii drops its zero padding", Entry::undefined(0x010F, std::string("Make\0\0\0\0", 8), 2), "Make"},
      {"ascii ends at its first zero", Entry::undefined(0x010E, std::string("ab\0cd\0", 6), 2), "ab"},
      {"ascii control bytes", Entry::ascii(0x010E, "a\tb"), "a.b"},
      {"ascii in Windows-1252", Entry::ascii(0x010E, "caf\xE9"), "café"},
      {"ascii characters above 255 masked", Entry::ascii(0x010E, "5\x80 \x93q\x94 \x81"), "5. .q. ."},
      {"undefined characters above 255 masked", Entry::undefined(0x9000, "a\x9C"), "\"a.\""},
      {"ascii cut at 50", Entry::ascii(0x010E, std::string(80, 'q')), std::string(50, 'q')},
      {"wide text", Entry::undefined(0x9C9B, std::string("H\0i\0", 5), 1), "Hi"},
      {"user comment", Entry::undefined(0x9286, std::string("ASCII\0\0\0  hello  ", 17)), "hello"},
      {"unknown code", Entry::shorts(0xA402, {9}), ""},
      {"zero", Entry::raw(0x0102, 3, 1, 0), "0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(c.entry), c.text);
    // The same entry written in Motorola order must give the same text.
    EXPECT_EQ(shown(c.entry, true), c.text);
  }
}

TEST(ValueText, GpsCallBacks) {
  // Fractions of a minute are carried into the seconds: 5127/100 is 51.27 minutes, and 0.27 * 60 =
  // 16.2 shows as 16.
  EXPECT_EQ(shown(Entry::rationals(0x0002, {{48, 1}, {5127, 100}, {0, 1}}), false, true),
            "48 Degrees 51 Minutes 16 Seconds");
  EXPECT_EQ(shown(Entry::rationals(0x0004, {{2, 1}, {20, 1}, {30, 1}}), true, true), "2 Degrees 20 Minutes 30 Seconds");
  EXPECT_EQ(shown(Entry::rationals(0x0007, {{13, 1}, {5, 1}, {9, 1}}), false, true), "13:5:9");
  // The value is one zero byte, not an empty one, hence the string built with a length.
  EXPECT_EQ(shown(Entry::undefined(0x0005, std::string(1, '\0'), 1), false, true), "Sealevel");
}

TEST(ValueText, DisplayTextRules) {
  TImageInfo i(nullptr, 255);
  EXPECT_EQ(i.ValueDisplayText("", 3, "", ""), "");
  // Type 0 gives "0" whatever the bytes are, and type 2 gives one "?" for each byte when it comes
  // through this method.
  EXPECT_EQ(i.ValueDisplayText("abc", 0, "", ""), "0");
  EXPECT_EQ(i.ValueDisplayText("ab", 2, "", ""), "?, ?");
  std::string many(200, '\x07');
  std::string expected = "7";
  // The list stops at 128 values although 200 are given; the first is already in the text, so 127
  // are added.
  for (int k = 1; k < 128; ++k) expected += ", 7";
  EXPECT_EQ(i.ValueDisplayText(many, 1, "", ""), expected);
  // Still in Intel order: 0A 00 00 00 is 10 and 40 06 00 00 is 0x0640 = 1600. The fraction is put
  // into the pattern unreduced.
  EXPECT_EQ(i.ValueDisplayText(std::string("\x0A\0\0\0\x40\x06\0\0", 8), 5, "", "%s sec"), "10/1600 sec");
  i.BigEndian = true;
  EXPECT_EQ(i.DecodeInteger(std::string("\x01\x02", 2)), 0x0102);
  EXPECT_EQ(i.DecodeInteger(""), 0);
  EXPECT_DOUBLE_EQ(i.ValueAsNumber(std::string("\0\0\0\x03\0\0\0\x02", 8), 5), 1.5);
  EXPECT_DOUBLE_EQ(i.ValueAsNumber(std::string("\0\0\0\x03\0\0\0\0", 8), 5), 0);
  EXPECT_DOUBLE_EQ(i.ValueAsNumber(std::string("\x3F\xC0\0\0", 4), 11), 1.5);
  EXPECT_DOUBLE_EQ(i.ValueAsNumber("xy", 2), 0);
  i.BigEndian = false;
  EXPECT_EQ(i.DecodeInteger(std::string("\x01\x02", 2)), 0x0201);
  // Four bytes are read as signed, whereas the two-byte 0xFFFF above shows as 65535.
  EXPECT_EQ(i.DecodeInteger(std::string("\xFF\xFF\xFF\xFF", 4)), -1);
}

TEST(ValueText, TagNumbersAndIntegers) {
  TiffBlock t(false);
  t.add({{Entry::rationals(0x829D, {{25, 10}}), Entry::rationals(0x920A, {{35, 10}})}});
  TimgData d(255);
  readJpeg(d, JpegBytes().soi().exif(t.bytes()).sos().str());
  EXPECT_DOUBLE_EQ(d.ExifInfo->TagNumber("FNumber"), 2.5);
  EXPECT_EQ(d.ExifInfo->TagInteger("FNumber"), 2);  // halves go to the even neighbour
  // 3.5 goes up to 4 where 2.5 went down to 2, which rules out both plain truncation and rounding
  // halves up.
  EXPECT_EQ(d.ExifInfo->TagInteger("FocalLength"), 4);
  EXPECT_EQ(d.ExifInfo->TagNumber("Missing"), 0);
  // An unknown name gives an entry with tag 0, so callers can read its fields without testing for
  // it first.
  EXPECT_EQ(d.ExifInfo->TagEntryOfName("Missing").Tag, 0);
}

// A date's text as its fixed places read it: the display text, ending at the first NUL, unless the value
// stores a date's 19 characters with a NUL among them, which then show as "." where no digit is read.
TEST(ValueText, DateTextsAsStored) {
  // In the third case 13 characters, the NUL and " 30:0" make up the 19 places, so the last digit
  // falls off. An 11-byte value is too short for those places and simply ends at its NUL; a value
  // of nothing but NULs gives no text, not a row of dots.
  const struct {
    const char* name;
    std::string value;
    const char* text;
  } kCases[] = {
      {"a whole date", std::string("2009:10:26 14:30:05\0", 20), "2009:10:26 14:30:05"},
      {"19 characters without their NUL", "2009:10:26 14:30:05", "2009:10:26 14:30:05"},
      {"a NUL among the minutes", std::string("2009:10:26 14\0 30:05\0", 21), "2009:10:26 14. 30:0"},
      {"the time NUL in a 20-byte field", std::string("2009:10:26\0\0\0\0\0\0\0\0\0\0", 20), "2009:10:26........."},
      {"a text written short", std::string("2009:10:26\0", 11), "2009:10:26"},
      {"no text at all", std::string(20, '\0'), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TiffBlock t(false);
    // Type 2 marks the value as ASCII while its bytes stay as listed, with or without a closing
    // NUL. The tag sits in IFD0 itself and is still found by name.
    t.add({{Entry::undefined(0x9003, c.value, 2)}});
    TimgData d(255);
    readJpeg(d, JpegBytes().soi().exif(t.bytes()).sos().str());
    EXPECT_EQ(DateTextOf(d.ExifInfo->TagEntryOfName("DateTimeOriginal")), c.text);
  }
}
