// 8-bit text, number texts independent of the locale, Base64, URL kinds.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "imaging/core/ravovirov/helpers.h"

namespace {

// Encodes the bytes through a memory stream and returns the text. Writing leaves the stream at its
// end and the encoder reads from the current position, so the move to startAt is what gives it
// something to read. With the default 0 that is the whole input.
std::string base64Of(const std::string& bytes, int lineLength, int64_t startAt = 0) {
  TMemoryStream in;
  in.Write(bytes.data(), int64_t(bytes.size()));
  in.SetPosition(startAt);
  std::ostringstream out;
  IEStreamToBase64Text(in, out, lineLength);
  return out.str();
}

// Switches the numeric locale to one with a decimal comma for one scope: an installed one, or the one
// the test command compiles into the build and names in VEP_TEST_LOCALES (a fresh machine has none),
// found through LOCPATH while the scope lasts.
class CommaLocale {
 public:
  CommaLocale() {
    // The name is copied into a string because later setlocale calls may overwrite the buffer that
    // the returned pointer refers to.
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    // An installed locale needs no LOCPATH, so pathSet_ stays false and the destructor leaves the
    // environment alone.
    if (trySwitch()) return;
    const char* built = std::getenv("VEP_TEST_LOCALES");
    // An unset or empty variable promises nothing: promised_ stays false and the test is skipped,
    // not failed.
    if (built == nullptr || *built == '\0') return;
    promised_ = true;
    if (const char* was = std::getenv("LOCPATH")) {
      // Kept apart from savedPath_ because a LOCPATH that was set but empty must come back as
      // empty, while one that was not set must be removed again.
      hadPath_ = true;
      // Copied before setenv, which may invalidate the pointer that getenv returned.
      savedPath_ = was;
    }
    ::setenv("LOCPATH", built, 1);
    pathSet_ = true;
    // The result goes into active_. If this try fails, promised_ without active_ tells the test to
    // fail.
    trySwitch();
  }
  ~CommaLocale() {
    // Runs even when no switch succeeded, since a refused candidate may still have changed the
    // locale.
    std::setlocale(LC_NUMERIC, saved_.c_str());
    if (!pathSet_) return;
    if (hadPath_)
      ::setenv("LOCPATH", savedPath_.c_str(), 1);
    else
      ::unsetenv("LOCPATH");
  }
  bool active() const { return active_; }
  // The test command compiled one for this test: not finding it is a failure, not a reason to skip.
  bool promised() const { return promised_; }

 private:
  // Takes the first name that setlocale accepts and whose decimal point really is a comma. A name
  // that is accepted but has another decimal point stays in force until the next try or the
  // destructor.
  bool trySwitch() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
        active_ = true;
        return true;
      }
    return false;
  }
  std::string saved_, savedPath_;
  bool active_ = false, promised_ = false, hadPath_ = false, pathSet_ = false;
};

}  // namespace

// Groups of one to three bytes become four characters, with '=' for the missing ones. FB EF splits
// into the six-bit values 62, 62 and 60 (the last filled up with zero bits), which gives "++8=".
TEST(HelpersBase64, Groups) {
  const struct { const char* src; int len; const char* text; } kGroups[] = {
      {"M", 1, "TQ=="}, {"Ma", 2, "TWE="}, {"Man", 3, "TWFu"}, {"\xFF\xFF\xFF", 3, "////"}, {"\xFB\xEF", 2, "++8="}};
  for (const auto& g : kGroups) {
    SCOPED_TRACE(g.text);
    // A short group copies only its own bytes, so the others stay zero.
    uint8_t src[3] = {0, 0, 0};
    std::memcpy(src, g.src, size_t(g.len));
    // The fifth byte ends the string for EXPECT_STREQ after the four characters of the group.
    char dest[5] = {};
    IEBase64EncodeGroup(src, dest, g.len);
    EXPECT_STREQ(dest, g.text);
  }
}

TEST(HelpersBase64, StreamText) {
  // "Man" fills one group, "y" is padded to a second one, and the unfinished line still gets its
  // line feed.
  EXPECT_EQ(base64Of("Many", 76), "TWFueQ==\n");
  // Empty input gives no line at all, not even a line feed.
  EXPECT_EQ(base64Of("", 76), "");
  EXPECT_EQ(base64Of("xMan", 76, 1), "TWFu\n");  // from the stream's position
  // 57 bytes fill one 76-character line exactly; one byte more starts a second line.
  const std::string full(57, 'a');
  std::string one = base64Of(full, 76);
  // 57 / 3 * 4 = 76 characters and the line feed.
  EXPECT_EQ(one.size(), 77u);
  EXPECT_EQ(one.back(), '\n');
  std::string two = base64Of(full + "a", 76);
  EXPECT_EQ(two, one + "YQ==\n");
  // A line length under 4 still makes progress: one group per line.
  EXPECT_EQ(base64Of("Manx", 0), "TWFu\neA==\n");

  TMemoryStream in;
  in.Write("abc", 3);
  // Without the rewind there would be nothing to encode, hence no write that could fail.
  in.SetPosition(0);
  std::ostringstream refused;
  // With badbit set, each write to the stream fails, as on a full disk. The encoder must report
  // that as an exception instead of returning with lost text.
  refused.setstate(std::ios::badbit);
  EXPECT_THROW(IEStreamToBase64Text(in, refused, 76), EInOutError);
}

TEST(HelpersText, EightBitHelpers) {
  EXPECT_EQ(IETrimA("\t ab c \r\n"), "ab c");
  EXPECT_EQ(IEUpperCaseA("a\xE9z"), "A\xE9Z");  // bytes of the code page stay as they are
  EXPECT_EQ(IELowerCaseA("AbC"), "abc");
  EXPECT_EQ(IEIntToStrA(-42), "-42");
  // The second argument is a minimum number of digits: 255 is padded to four, while 0x1234 below
  // keeps all four although two are asked for.
  EXPECT_EQ(IEIntToHexA(255, 4), "00FF");
  EXPECT_EQ(IEIntToHexA(0x1234, 2), "1234");
  // A negative number is written as its 32-bit two's complement, hence eight digits.
  EXPECT_EQ(IEIntToHexA(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IEStrToIntDefA("123", 5), 123);
  // One character that is no digit rejects the whole text; the leading 12 is not used.
  EXPECT_EQ(IEStrToIntDefA("12x", 5), 5);
  // Positions count from 1, so three characters from position 2 are "bcd". A count beyond the end
  // is cut, as the next line shows.
  EXPECT_EQ(IECopyA("abcdef", 2, 3), "bcd");
  EXPECT_EQ(IECopyA("abc", 3, 10), "c");
  EXPECT_EQ(IEPosA("cd", "abcdef"), 3);
  // 0 can mean "not found" because the first character has position 1.
  EXPECT_EQ(IEPosA("x", "abc"), 0);

  EXPECT_EQ(IEStrDup(nullptr), nullptr);
  const char original[] = "EXIF";
  char* copy = IEStrDup(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  EXPECT_STREQ(copy, original);
  // The copy belongs to the caller and is released with free, so IEStrDup has to allocate it with
  // malloc or a relative, not with new.
  std::free(copy);
}

TEST(HelpersText, ExtensionsAndUrls) {
  // The extension starts at the last dot, comes back in lower case, and includes the dot only on
  // request. A dot in a directory name does not count, so "/a.b/noext" has none.
  const struct { const char* name; bool dot; const char* ext; } kExt[] = {
      {"/photos/IMG_1.TIF", false, "tif"}, {"a.JPG", true, ".jpg"}, {"/a.b/noext", false, ""},
      {"noext", true, ""}, {"x.tar.GZ", false, "gz"}, {"trailing.", true, "."}};
  for (const auto& c : kExt) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IEExtractFileExt(c.name, c.dot), c.ext);
    EXPECT_EQ(IEExtractFileExtW(c.name, c.dot), c.ext);
  }
  const struct { const char* url; int32_t type; } kUrls[] = {
      {"http://x/a.jpg", 1}, {"HTTPS://x/a.jpg", 2}, {"Ftp://host/f", 3}, {"ftp:/host/f", 0},
      {"/home/u/http://", 0}, {"", 0}};
  for (const auto& c : kUrls) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IEGetURLTypeA(c.url), c.type);
    EXPECT_EQ(IEGetURLTypeW(c.url), c.type);
  }
}

namespace {
// Both tests below run these same tables, one of them under a decimal comma. Equal results in both
// show that neither writing nor reading follows the locale.
void checkNumberTexts() {
  // At most 15 significant digits are written, so 1.0 / 3 ends after fifteen threes. Exponents
  // carry no plus sign and no leading zero.
  const struct { double value; const char* text; } kDot[] = {
      {0.5, "0.5"}, {-2.5, "-2.5"}, {0, "0"}, {123.456, "123.456"}, {1e20, "1E20"}, {1e-7, "1E-7"},
      {1.0 / 3, "0.333333333333333"}, {100, "100"}};
  // Point and comma both work as the separator, and blanks around the number are ignored. Two
  // separators, words, "inf" and hexadecimal text give the default, 7 in those rows.
  const struct { const char* text; double def, value; } kRead[] = {
      {"3,25", 0, 3.25}, {"3.25", 0, 3.25}, {" 1.5 ", 0, 1.5}, {"+2", 0, 2}, {"-0,5", 0, -0.5},
      {"abc", 7, 7}, {"", 7, 7}, {"1,5,3", 7, 7}, {"inf", 7, 7}, {"0x10", 7, 7}};
  {
    for (const auto& c : kDot) {
      SCOPED_TRACE(c.text);
      EXPECT_EQ(IEFloatToStrDot(c.value), c.text);
      EXPECT_EQ(IEFloatToStrDotA(c.value), c.text);
    }
    for (const auto& c : kRead) {
      SCOPED_TRACE(c.text);
      // Exact comparison is fine here, since each expected value in the table has an exact binary
      // form.
      EXPECT_EQ(double(IEStrToFloatDefSep(c.text, c.def)), c.value);
    }
    EXPECT_EQ(IEFloatToStrF(3.14159, ie::ffFixed, 15, 2), "3.14");
    EXPECT_EQ(IEFloatToStrF(2, ie::ffFixed, 15, 0), "2");
    // Precision limits the significant digits before the decimals are padded.
    EXPECT_EQ(IEFloatToStrF(1.23456789, ie::ffFixed, 4, 6), "1.235000");
    EXPECT_EQ(IEFloatToStrF(1.23456789, ie::ffFixed, 4, 2), "1.23");
    EXPECT_EQ(IEFloatToStrF(-0.5, ie::ffFixed, 15, 3), "-0.500");
    // Seven significant digits leave 98765.43; the third decimal is then filled with a zero, not
    // with the 2 of the value.
    EXPECT_EQ(IEFloatToStrF(98765.4321, ie::ffNumber, 7, 3), "98,765.430");
    EXPECT_EQ(IEFloatToStrF(1234567.891, ie::ffNumber, 15, 2), "1,234,567.89");
    EXPECT_EQ(IEFloatToStrF(-1234.5, ie::ffExponent, 5, 2), "-1.2345E+03");
    // Here the last argument is the minimum number of exponent digits, hence "1E-07" where
    // IEFloatToStrDot gives "1E-7".
    EXPECT_EQ(IEFloatToStrF(1e-7, ie::ffGeneral, 15, 2), "1E-07");
  }
}
}  // namespace

TEST(HelpersText, NumberTextsUseAPoint) { checkNumberTexts(); }

TEST(HelpersText, NumberTextsIgnoreACommaLocale) {
  // Must live until the checks are done, because its destructor puts the old locale back.
  CommaLocale comma;
  // Fails only when the build promised a locale and it could not be used. With no promise and no
  // installed locale, the next line skips the test.
  ASSERT_TRUE(comma.active() || !comma.promised()) << "the comma locale in VEP_TEST_LOCALES cannot be used";
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma installed (the test command compiles one)";
  checkNumberTexts();
}
