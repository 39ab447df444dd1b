/*
 * Checks the text helpers of X95.h, mainly with tables of inputs and expected outputs: padding,
 * small conversions, file masks, size texts and the escaping of control characters. The functions
 * are called directly and no state passes from one check to the next. SCOPED_TRACE names the table
 * row, since a failure inside a loop would otherwise not tell which input caused it. A new edge
 * case is normally one more row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "app/X95.h"

// The result has exactly n characters. Text that is too long keeps its beginning in both
// directions, and a negative width counts as 0.
TEST(X95Text, PaddingCutsOrFills) {
  const struct { const char* in; int n; const char* right; const char* left; } kCases[] = {
      {"NIKON CORPORATION", 5, "NIKON", "NIKON"},
      {"Sony", 5, "Sony ", " Sony"},
      {"", 3, "   ", "   "},
      {"abc", 0, "", ""},
      {"abc", -2, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PadRightBlank(c.in, c.n), c.right);
    EXPECT_EQ(PadLeftBlank(c.in, c.n), c.left);
  }
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
}

TEST(X95Text, SmallHelpers) {
  // Leading blanks go first, then everything through the first separator. Without a separator the
  // trimmed text comes back whole, as the next two lines show.
  EXPECT_EQ(DeleteUpToChar("  DSC_0012.JPG", '_'), "0012.JPG");
  EXPECT_EQ(DeleteUpToChar("IMG0012.JPG", '_'), "IMG0012.JPG");
  EXPECT_EQ(DeleteUpToChar("  IMG0012.JPG", '_'), "IMG0012.JPG");
  EXPECT_EQ(DeleteUpToChar("a_b_c", '_'), "b_c");
  EXPECT_EQ(DeleteUpToChar("   ", '_'), "");
  EXPECT_EQ(ReplaceChar("a/b/c", '/', '-'), "a-b-c");
  EXPECT_EQ(YesNo(true), "Yes");
  EXPECT_EQ(YesNo(false), "No");
  // Zero gets a plus sign too when signs are asked for.
  EXPECT_EQ(IntToStrSigned(0, true), "+0");
  EXPECT_EQ(IntToStrSigned(5, true), "+5");
  EXPECT_EQ(IntToStrSigned(-5, true), "-5");
  EXPECT_EQ(IntToStrSigned(5, false), "5");
  EXPECT_EQ(FloatToStrDot(0, 2, false, 4.768), "4.77");
  // The first number is a minimum width: "1.5" is filled with three blanks to reach 6. Width 0
  // above adds none.
  EXPECT_EQ(FloatToStrDot(6, 1, true, 1.5), "   1.5");
  EXPECT_EQ(AddBackslash("/photos"), "/photos/");
  EXPECT_EQ(AddBackslash("/photos/"), "/photos/");
  // An empty path stays empty; adding the delimiter would turn it into the root folder.
  EXPECT_EQ(AddBackslash(""), "");
}

// Matching ignores case, "*.*" also fits names without a dot, and a bracket that is never closed
// stands for itself. The last row has many stars and no match, which takes a plain recursive
// matcher an enormous number of attempts.
TEST(X95Text, FileMasks) {
  const struct { const char* name; const char* mask; bool match; } kCases[] = {
      {"DSC_0012.JPG", "*.jpg", true},   {"dsc_0012.jpg", "DSC*", true},  {"readme", "*.*", true},
      {"a.jpg", "*.*", true},            {"a.jpg", "?.jpg", true},        {"ab.jpg", "?.jpg", false},
      {"b1.jpg", "[a-c]1.jpg", true},    {"d1.jpg", "[a-c]1.jpg", false}, {"d1.jpg", "[!a-c]1.jpg", true},
      {"nikon d70", "nikon*", true},     {"canon eos", "nikon*", false},  {"", "*", true},
      {"", "?", false},                  {"abc", "a*b*c*", true},         {"abcab", "*ab", true},
      {"x[y", "x[y", true},              {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*c", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match);
  }
}

TEST(X95Text, SizeTexts) {
  const struct { int64_t size; const char* text; } kCases[] = {
      {0, "0 o"},          {512, "512 o"},        {899, "899 o"},        {900, "0.9 Ko"},
      {1536, "1.5 Ko"},    {125952, "123 Ko"},    {5000000, "4.77 Mo"},  {-512, "-512 o"},
      {-1536, "-1.5 Ko"},  {int64_t(3) << 30, "3.00 Go"},                {int64_t(2) << 40, "2.000 To"},
      {int64_t(1) << 50, "1024.000 To"},
      // Exact halves go to the even neighbour, and a value that rounds up to the next step keeps its unit.
      {10752, "10 Ko"},    {11776, "12 Ko"},      {1280, "1.2 Ko"},      {1792, "1.8 Ko"},
      {1179648, "1.12 Mo"},                       {1441792, "1.38 Mo"},  {921599, "900 Ko"},
      {921600, "0.88 Mo"}, {10239, "10.0 Ko"},    {943718399, "900.00 Mo"},
      {966367641599, "900.00 Go"},
      {std::numeric_limits<int64_t>::min(), "-8388608.000 To"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(SizeToText(false, c.size), c.text);
  }
  // The flag switches the unit letter from "o" to "b"; the number stays the same.
  EXPECT_EQ(SizeToText(true, 1536), "1.5 Kb");
}

TEST(X95Text, ControlCharactersAreEscaped) {
  const struct { const char* in; const char* out; } kCases[] = {
      {"DSC_0001.JPG", "DSC_0001.JPG"},
      {"new\nline.jpg", "new\\nline.jpg"},
      {"a\r\tb", "a\\r\\tb"},
      {"esc\x1b[31mred", "esc\\x1B[31mred"},
      {"del\x7f", "del\\x7F"},
      {"nel\xc2\x85x", "nel\\u0085x"},             // C1 next line
      {"sep\xe2\x80\xa8par\xe2\x80\xa9", "sep\\u2028par\\u2029"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xc2\xb0", "\xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xc2\xb0"},  // été — °
      {"cut\xc2", "cut\xc2"},                       // a cut sequence stays as it is
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapeControlChars(c.in), c.out);
  }
  // The length 5 is given because a string built from the bare literal would end at the zero byte.
  EXPECT_EQ(EscapeControlChars(std::string("nul\0x", 5)), "nul\\x00x");
}
