// ICC profiles: their texts read within the bytes, their bytes saved as they
// came, and row transforms made once per destination and format pair,
// matching lcms2's own transicc.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "imaging/io/iemetadata.h"
#include "platform/streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

void putBE(Bytes& b, size_t at, uint32_t v) {
  // Grows the buffer when the number would not fit, with new bytes set to zero, so it serves both
  // to append and to overwrite. The most significant byte comes first, as ICC profiles store
  // numbers.
  if (b.size() < at + 4) b.resize(at + 4);
  b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}

struct Tag {
  // Exactly four characters are copied from it into the table, so it must not be shorter.
  const char* signature;
  std::string text;      // written at the offset that tag type reads it from
  int64_t sizeOverride;  // -1: the tag's real size
};

// A 128-byte header (not a profile lcms opens), the tag table, then the tag data.
Bytes profileWith(const std::vector<Tag>& tags, int64_t countOverride = -1) {
  Bytes b(128, 0);
  // The tag count sits right after the header, and writing it grows b to 132 bytes. An override
  // changes just this number: the table itself still has one entry per tag.
  putBE(b, 128, uint32_t(countOverride >= 0 ? countOverride : int64_t(tags.size())));
  // A table entry takes 12 bytes: signature, offset, size. With one tag the data starts at 132 +
  // 12 = 144.
  size_t data = 132 + 12 * tags.size();
  b.resize(data);
  for (size_t i = 0; i < tags.size(); ++i) {
    const Tag& t = tags[i];
    const bool desc = std::string(t.signature) == "desc";
    // The text starts 12 bytes into a desc tag and 8 bytes into the others; the bytes before it
    // stay zero.
    Bytes body(desc ? 12 : 8, 0);
    body.insert(body.end(), t.text.begin(), t.text.end());
    body.push_back(0);
    std::memcpy(&b[132 + 12 * i], t.signature, 4);
    // The offset is the present end of b, so it has to be taken before the body is appended below.
    putBE(b, 132 + 12 * i + 4, uint32_t(b.size()));
    putBE(b, 132 + 12 * i + 8, uint32_t(t.sizeOverride >= 0 ? t.sizeOverride : int64_t(body.size())));
    b.insert(b.end(), body.begin(), body.end());
  }
  return b;
}

TEST(ICCProfile, TagsAreReadWithinTheProfile) {
  // 12 bytes in front, 986 characters and the zero byte make a desc body of exactly 999 bytes, the
  // largest size the cases below expect to be read.
  const std::string long999(999 - 13, 'x');
  // A count of 1001 makes the reader leave the whole table, even the good tag in it, while a count
  // of 50 over a single entry still gives that entry's text.
  const struct {
    const char* name;
    Bytes bytes;
    const char* description;
    const char* rights;
  } kCases[] = {
      {"100 bytes", Bytes(100, 0), "", ""},
      {"desc and cprt", profileWith({{"desc", "A profile", -1}, {"cprt", "No rights", -1}}), "A profile", "No rights"},
      {"1001 tags", profileWith({{"desc", "A profile", -1}}, 1001), "", ""},
      {"a later tag replaces", profileWith({{"desc", "first", -1}, {"desc", "second", -1}}), "second", ""},
      {"desc of size 1000 is left", profileWith({{"desc", "big", 1000}}), "", ""},
      {"desc of size 999 is read", profileWith({{"desc", long999, 999}}), long999.c_str(), ""},
      {"a table longer than the bytes", profileWith({{"cprt", "kept", -1}}, 50), "", "kept"},
      {"an offset past the end", [] {
         Bytes b = profileWith({{"desc", "one", -1}, {"cprt", "two", -1}});
         // Spoils the offset of the first entry, which lies 4 bytes into the table. Both texts are
         // expected empty, so reading ends at the bad entry and the sound cprt after it is not
         // reached.
         putBE(b, 132 + 4, uint32_t(b.size() + 1));
         return b;
       }(), "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEICC icc;
    icc.LoadFromBuffer(c.bytes.data(), int32_t(c.bytes.size()));
    // The size is that of the bytes handed in, also when the tags in them were not read.
    EXPECT_EQ(icc.ProfileSize(), int32_t(c.bytes.size()));
    EXPECT_EQ(icc.DescriptionText, c.description);
    EXPECT_EQ(icc.RightsText, c.rights);
  }
  // A text with no zero byte before the end of the profile stops at the end.
  Bytes cut = profileWith({{"cprt", "unterminated", -1}});
  // The last byte is the zero after the text, so the tag's size of 8 + 12 + 1 = 21 now reaches one
  // byte past the end of the profile.
  cut.pop_back();
  TIEICC icc;
  icc.LoadFromBuffer(cut.data(), int32_t(cut.size()));
  EXPECT_EQ(icc.RightsText, "unterminated");
}

TEST(ICCProfile, SavedBytesCarryTheirLength) {
  Bytes bytes(3144);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  TIEICC icc;
  icc.LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
  TMemoryStream out;
  icc.SaveToStream(out, false);
  ASSERT_EQ(out.Size(), 3148);
  const auto* p = static_cast<const uint8_t*>(out.Memory());
  // The length goes in front, least significant byte first: 3144 is 0x0C48, so 48 0C 00 00. These
  // four bytes make the 3148 above, and passing true leaves them out.
  EXPECT_EQ(Bytes(p, p + 4), (Bytes{0x48, 0x0C, 0x00, 0x00}));
  EXPECT_EQ(Bytes(p + 4, p + 3148), bytes);
  TMemoryStream bare;
  icc.SaveToStream(bare, true);
  EXPECT_EQ(bare.Size(), 3144);
}

TEST(ICCProfile, BuiltInSRGBHasNoBytesToCopy) {
  TIEICC srgb, copy;
  srgb.LoadSRGB();
  EXPECT_TRUE(srgb.IsValid());
  EXPECT_EQ(srgb.ProfileSize(), 0);
  // Assign carries over the profile's bytes. The built-in profile is valid without having any, so
  // the copy ends up with nothing to open.
  copy.Assign(&srgb);
  EXPECT_FALSE(copy.IsValid());
  EXPECT_EQ(copy.ProfileData(), nullptr);
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Saves an lcms profile to memory and closes it, so the handle must not be used after the call.
// The first save has no buffer and just reports the size in n; the second fills the buffer of that
// size.
Bytes savedProfile(cmsHPROFILE h) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(h, nullptr, &n);
  Bytes b(n);
  cmsSaveProfileToMem(h, b.data(), &n);
  cmsCloseProfile(h);
  return b;
}

Bytes grayProfile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  // savedProfile closes the profile, but the curve stays with this function, which frees it once
  // the bytes are made.
  Bytes b = savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return b;
}

TEST(ICCProfile, TransformsAreKeptPerFormatsAndDestination) {
  TIEICC source, first, second;
  source.LoadSRGB();
  first.LoadSRGB();
  second.LoadSRGB();
  // Input format 1 exchanges the bytes of row in place, so the colours differ from call to call.
  // That does no harm here, as the test looks at the transforms and not at out.
  uint8_t row[6] = {10, 20, 30, 200, 100, 0}, out[6] = {};
  ASSERT_TRUE(source.TransformRow(&first, 1, 1, 0, 0, row, out, 2));
  void* made = source.TransformHandle();
  EXPECT_FALSE(source.Converted);
  ASSERT_TRUE(source.TransformRow(&first, 1, 1, 0, 0, row, out, 2));
  // The same handle shows that the second call built nothing new.
  EXPECT_EQ(source.TransformHandle(), made) << "the same formats reuse the transform";
  EXPECT_FALSE(source.Converted);
  ASSERT_TRUE(source.TransformRow(&first, 1, 0, 0, 0, row, out, 2));
  EXPECT_TRUE(source.Converted) << "another output format frees the old transform";
  // The flag stays set once a transform has been replaced; without this reset the next check would
  // pass whatever the call did.
  source.Converted = false;
  ASSERT_TRUE(source.TransformRow(&second, 1, 0, 0, 0, row, out, 2));
  EXPECT_TRUE(source.Converted) << "another destination gets a transform of its own";
  source.FreeTransform();
  EXPECT_FALSE(source.HasTransform());
}

TEST(ICCProfile, RowsAreWrittenInEveryOutputCode) {
  TIEICC srgb, gray;
  srgb.LoadSRGB();
  const Bytes grayBytes = grayProfile();
  gray.LoadFromBuffer(grayBytes.data(), int32_t(grayBytes.size()));
  ASSERT_TRUE(gray.IsValid());

  // A 24-bit row is blue, green, red, and keeps its bytes exchanged after the call.
  uint8_t bgr[6] = {255, 255, 255, 0, 0, 0}, grey[2] = {77, 77};
  ASSERT_TRUE(srgb.TransformRow(&gray, 1, 5, 0, 0, bgr, grey, 2));
  EXPECT_GE(grey[0], 254);
  EXPECT_LE(grey[1], 1);
  EXPECT_EQ(bgr[0], 255);

  uint8_t blueFirst[3] = {200, 100, 50}, same[3] = {};
  TIEICC other;
  other.LoadSRGB();
  ASSERT_TRUE(srgb.TransformRow(&other, 1, 1, 0, 0, blueFirst, same, 1));
  // Blue 200, green 100, red 50 becomes 50, 100, 200 in the source row. Output code 1 puts blue
  // first again, so the result is 200, 100, 50 give or take 1.
  EXPECT_EQ((Bytes{blueFirst[0], blueFirst[1], blueFirst[2]}), (Bytes{50, 100, 200})) << "source exchanged";
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(same[c], (Bytes{200, 100, 50})[size_t(c)], 1);

  // Codes 0 and 4 write three samples of one byte, codes 6 and 7 three samples of two bytes. White
  // is used because its samples are near the maximum in whatever order they are written.
  const struct {
    uint8_t code;
    size_t bytes;
  } kOutputs[] = {{0, 3}, {6, 6}, {7, 6}, {4, 3}};
  for (const auto& o : kOutputs) {
    SCOPED_TRACE(int(o.code));
    TIEICC lab;
    if (o.code == 4) {
      lab.Clear();
      const Bytes labBytes = savedProfile(cmsCreateLab4Profile(nullptr));
      lab.LoadFromBuffer(labBytes.data(), int32_t(labBytes.size()));
    } else {
      lab.LoadSRGB();
    }
    uint8_t white[3] = {255, 255, 255};
    uint8_t dest[6];
    // A byte that was not written stays 170 and fails the check for 254 or more.
    std::memset(dest, 0xAA, sizeof dest);
    ASSERT_TRUE(srgb.TransformRow(&lab, 1, o.code, 0, 0, white, dest, 1));
    if (o.code == 4) {
      // Lightness 100 fills the byte scale up to 255. The next byte is a signed colour value, near
      // zero for white, hence the cast to int8_t.
      EXPECT_GE(dest[0], 254) << "L of white";
      EXPECT_LE(std::abs(int(int8_t(dest[1]))), 1);
    } else {
      for (size_t i = 0; i < o.bytes; ++i) EXPECT_GE(dest[i], 254) << i;
    }
  }
  uint8_t in[3] = {1, 2, 3}, sink[6] = {};
  EXPECT_FALSE(srgb.TransformRow(&gray, 1, 8, 0, 0, in, sink, 1)) << "no layout to write code 8 in";
}

TEST(ICCProfile, ConvertBitmapTakesTheFiveFormatsOnly) {
  TIEICC srgb, gray;
  srgb.LoadSRGB();
  const Bytes grayBytes = grayProfile();
  gray.LoadFromBuffer(grayBytes.data(), int32_t(grayBytes.size()));
  TIEBitmap rgba(3, 2, ie32RGB);
  // ie32RGB is not accepted as a source; the bitmap must keep its format when the conversion is
  // refused.
  EXPECT_FALSE(srgb.ConvertBitmap(&rgba, ie24RGB, &gray));
  EXPECT_EQ(rgba.GetPixelFormat(), ie32RGB);
  TIEBitmap image(3, 2, ie24RGB);
  image.Fill(0xFFFFFF);
  // Here the source format is fine and ie1g as the target is what gets refused. The same bitmap is
  // then converted to ie8g, so the refusal must leave it usable.
  EXPECT_FALSE(srgb.ConvertBitmap(&image, ie1g, &gray));
  ASSERT_TRUE(srgb.ConvertBitmap(&image, ie8g, &gray));
  EXPECT_EQ(image.GetPixelFormat(), ie8g);
  // The last pixel of the last row, which shows that the conversion ran over the whole 3 by 2
  // image.
  EXPECT_GE(static_cast<uint8_t*>(image.GetScanline(1))[2], 254);
  EXPECT_TRUE(srgb.Converted);
}

// transicc's answer for one colour: the output samples on the 0..255 scale.
std::vector<double> transicc(const std::string& args, const std::string& input) {
  // args and input go into the shell command unquoted or in plain single quotes, so callers pass
  // just numbers and fixed paths without blanks.
  const std::string cmd = "printf '" + input + "\\n' | transicc -n -s -t0 " + args + " 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  std::vector<double> out;
  if (!pipe) return out;
  char line[512] = {};
  std::string last;
  while (std::fgets(line, sizeof line, pipe)) last = line;
  ::pclose(pipe);
  // The last line of output holds the result. Parsing stops at the first thing that is no number,
  // so a failed run gives too few values, which the callers catch by asserting a size of 3.
  std::istringstream values(last);
  for (double v; values >> v;) out.push_back(v);
  return out;
}

bool haveTransicc() { return std::system("command -v transicc > /dev/null 2>&1") == 0; }

TEST(ICCProfile, MatchesTransiccFromSRGBToAdobeRGB) {
  const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!haveTransicc() || !std::filesystem::exists(adobe)) GTEST_SKIP() << "liblcms2-utils or colord-data is missing";
  const Bytes bytes = readFile(adobe);
  TIEICC srgb, dest;
  srgb.LoadSRGB();
  dest.LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
  ASSERT_TRUE(dest.IsValid());
  const uint8_t kColours[][3] = {{255, 0, 0}, {0, 128, 255}, {12, 200, 90}, {250, 250, 250}, {3, 2, 1}, {0, 0, 0}};
  for (const auto& rgb : kColours) {
    SCOPED_TRACE(std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]));
    // The row is a copy because the call may change its input, and the original colour is needed
    // again for transicc.
    uint8_t row[3] = {rgb[0], rgb[1], rgb[2]}, out[3] = {};
    ASSERT_TRUE(srgb.TransformRow(&dest, 0, 0, 0, 0, row, out, 1));
    const auto expect = transicc("-i*sRGB -o" + adobe,
                                 std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]));
    ASSERT_EQ(expect.size(), 3u);
    // Our output is rounded to whole bytes while transicc prints fractions, so a difference of up
    // to 1 is accepted.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], expect[size_t(c)], 1.0) << c;
  }
}

TEST(ICCProfile, MatchesTransiccFromCMYKToSRGB) {
  const std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  if (!haveTransicc() || !std::filesystem::exists(cmyk)) GTEST_SKIP() << "liblcms2-utils or libgs-common is missing";
  const Bytes bytes = readFile(cmyk);
  TIEICC source, srgb;
  source.LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
  srgb.LoadSRGB();
  ASSERT_TRUE(source.IsValid());
  // Stored inks are inverted: 255 is no ink; transicc takes ink in percent.
  const uint8_t kInks[][4] = {{255, 255, 255, 255}, {0, 255, 255, 255}, {128, 64, 200, 230}, {255, 255, 255, 0}};
  for (const auto& ink : kInks) {
    uint8_t row[4] = {ink[0], ink[1], ink[2], ink[3]}, out[3] = {};
    // Input format 2 takes four bytes per pixel, one for each ink.
    ASSERT_TRUE(source.TransformRow(&srgb, 2, 0, 0, 0, row, out, 1));
    std::string percent;
    // The stored 128, 64, 200, 230 become about 49.8, 74.9, 21.6 and 9.8 percent; the last row of
    // kInks is black ink alone at 100 percent.
    for (int c = 0; c < 4; ++c) percent += std::to_string((255 - ink[c]) * 100.0 / 255.0) + " ";
    SCOPED_TRACE(percent);
    const auto expect = transicc("-i" + cmyk + " -o*sRGB", percent);
    ASSERT_EQ(expect.size(), 3u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], expect[size_t(c)], 1.0) << c;
  }
}

}  // namespace
