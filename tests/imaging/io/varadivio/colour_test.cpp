// Colour rows and CMYK pixels: the formulas, the hook's choice between an
// image's ICC profiles and the formulas, and the CMYK profile road when a
// profile is there to take.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "imaging/core/ieinit.h"
#include "imaging/io/varadivio.h"
#include "imaging/io/varadivio/internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs cyan into the lowest byte and black into the highest, so cmyk(0, 0, 0, 1) is 0x01000000.
// The values run backwards from ink: 255 is no ink and 0 is full ink.
uint32_t cmyk(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  return uint32_t(c) | uint32_t(m) << 8 | uint32_t(y) << 16 | uint32_t(k) << 24;
}

// A build without a CMYK profile, for one test.
struct NoCMYKProfile {
  // The initialiser runs before the constructor's body, so this holds the source that was in use
  // before it is replaced.
  ie::detail::CMYKProfileSource previous = ie::detail::cmykProfileSource;
  NoCMYKProfile() {
    ie::detail::cmykProfileSource = [] { return Bytes(); };
    // Profiles that are already loaded would go on being used, so they are dropped after the
    // source is changed.
    ie::detail::resetCMYKProfiles();
  }
  ~NoCMYKProfile() {
    // The source goes back first and the reset follows, so the next load asks the restored source.
    ie::detail::cmykProfileSource = previous;
    ie::detail::resetCMYKProfiles();
  }
};

TEST(CMYKHelpers, FormulasWithoutAProfile) {
  NoCMYKProfile formulas;
  // An empty profile makes the initialisation report false, and the conversions below then use the
  // formulas.
  ASSERT_FALSE(IEInitCMYKProfiles());
  const struct {
    uint32_t in;
    // Four times 255 is bare paper, hence white. Full black ink gives black whether the other
    // three inks are full or absent.
    TIERGB rgb;
  } kToRGB[] = {{cmyk(255, 255, 255, 255), IEMakeRGB(255, 255, 255)},
                {cmyk(0, 0, 0, 255), IEMakeRGB(0, 0, 0)},
                {cmyk(255, 255, 255, 0), IEMakeRGB(0, 0, 0)}};
  for (const auto& c : kToRGB) {
    TIERGB out;
    IECMYK2RGB(c.in, out);
    EXPECT_EQ(out, c.rgb) << std::hex << c.in;
  }
  // Black comes out with a black value of 1 and not 0, and the conversion at the end of the test
  // shows that this still goes back to pure black.
  EXPECT_EQ(IERGB2CMYK(0x000000), (TIECMYK{0, 0, 0, 1}));
  // Red needs no cyan, full magenta, full yellow and no black, which reads 255, 0, 0, 255 in the
  // inverted scale.
  EXPECT_EQ(IERGB2CMYK(0xFF0000), (TIECMYK{255, 0, 0, 255}));
  TIERGB back;
  IECMYK2RGB(cmyk(0, 0, 0, 1), back);
  EXPECT_EQ(back, IEMakeRGB(0, 0, 0));
}

TEST(ConvertColorHook, FormulasByRowCode) {
  NoCMYKProfile formulas;
  EXPECT_EQ(IEConvertColorHook, &IEDefaultConvertColor);
  const struct {
    const char* name;
    // The row codes as used here: 0 is RGB, 1 BGR, 2 CMYK, 5 grey, and 6 and 7 are 48-bit RGB with
    // the low or the high byte first. Of each 16-bit sample the high byte is kept, so 0x11, 0xA1
    // in little-endian order gives 0xA1.
    uint8_t from, to;
    Bytes source, expect;
  } kCases[] = {
      {"RGB to BGR", 0, 1, {1, 2, 3}, {3, 2, 1}},
      {"48-bit little-endian", 6, 1, {0x11, 0xA1, 0x22, 0xB2, 0x33, 0xC3}, {0xC3, 0xB2, 0xA1}},
      {"48-bit big-endian", 7, 1, {0xA1, 0x11, 0xB2, 0x22, 0xC3, 0x33}, {0xC3, 0xB2, 0xA1}},
      {"BGR to grey", 1, 5, {100, 100, 100}, {100}},
      {"CMYK to BGR", 2, 1, {255, 255, 255, 255}, {255, 255, 255}},
      {"no formula for grey to BGR", 5, 1, {9}, {0xEE, 0xEE, 0xEE}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The target is filled with 0xEE so that untouched bytes can be told apart; the row without a
    // formula expects to find them unchanged. The source is copied because the converter takes a
    // row it may write to.
    Bytes source = c.source, dest(c.expect.size(), 0xEE);
    IEDefaultConvertColor(source.data(), c.from, dest.data(), c.to, 1, nullptr);
    EXPECT_EQ(dest, c.expect);
  }
}

Bytes srgbProfileBytes() {
  cmsHPROFILE h = cmsCreate_sRGBProfile();
  cmsUInt32Number n = 0;
  // The first call has no buffer and only reports the size; the second one fills a buffer of that
  // size.
  cmsSaveProfileToMem(h, nullptr, &n);
  Bytes b(n);
  cmsSaveProfileToMem(h, b.data(), &n);
  cmsCloseProfile(h);
  return b;
}

TEST(ConvertColorHook, ProfilesOnlyWhenAskedFor) {
  TIOParamsVals params(nullptr);
  const Bytes profile = srgbProfileBytes();
  params.GetInputICCProfile()->LoadFromBuffer(profile.data(), int32_t(profile.size()));
  ASSERT_TRUE(params.InputICCProfile->IsValid());
  const bool saved = IEApplyICC;
  // Both passes share one parameter object, so the pass without profiles goes first, while its
  // profile has no transform yet.
  for (bool apply : {false, true}) {
    SCOPED_TRACE(apply);
    IEApplyICC = apply;
    // Declared inside the loop because the conversion can change the source row, and each pass
    // needs the original values.
    uint8_t row[3] = {10, 20, 200}, out[3] = {};
    // Source and target are both BGR, so the formula has nothing to change, and the sRGB profile
    // may move a value by one step at most through rounding.
    IEDefaultConvertColor(row, 1, out, 1, 1, &params);
    // The profile road leaves the source row's red and blue exchanged; the formula copies it.
    EXPECT_EQ(row[0], apply ? 200 : 10);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], (Bytes{10, 20, 200})[size_t(c)], 1);
    // The pixels are nearly the same on both roads, so the transform is what tells which one was
    // taken.
    EXPECT_EQ(params.InputICCProfile->HasTransform(), apply);
  }
  IEApplyICC = saved;
}

TEST(CMYKHelpers, ThroughAProfileWhenOneIsThere) {
  // Static, because the profile source below is a lambda without captures and can name only
  // objects of static storage.
  static const std::string kProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  if (!std::filesystem::exists(kProfile)) GTEST_SKIP() << "libgs-common's CMYK profile is not installed";
  const auto previous = ie::detail::cmykProfileSource;
  ie::detail::cmykProfileSource = [] {
    std::ifstream in(kProfile, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };
  ie::detail::resetCMYKProfiles();
  ASSERT_TRUE(IEInitCMYKProfiles());
  ASSERT_NE(IECMYKProfile, nullptr);
  ASSERT_NE(IESRGBProfile, nullptr);
  // Each helper equals a row transform of the same profiles.
  TIEICC reference, srgb;
  reference.Assign(IECMYKProfile);
  srgb.LoadSRGB();
  // Bare paper, full cyan alone, and a mixture with some black.
  for (uint32_t ink : {cmyk(255, 255, 255, 255), cmyk(0, 255, 255, 255), cmyk(128, 64, 200, 230)}) {
    TIERGB viaHelper;
    IECMYK2RGB(ink, viaHelper);
    // Takes the packed value apart in the order in which cmyk put it together, lowest byte first.
    uint8_t row[4] = {uint8_t(ink), uint8_t(ink >> 8), uint8_t(ink >> 16), uint8_t(ink >> 24)}, rgb[3] = {};
    ASSERT_TRUE(reference.TransformRow(&srgb, 2, 0, 0, 0, row, rgb, 1));
    EXPECT_EQ(viaHelper, IEMakeRGB(rgb[0], rgb[1], rgb[2])) << std::hex << ink;
  }
  const TIECMYK red = IERGB2CMYK(0xFF0000);
  // High values mean little ink, so red must stay high in cyan and low in magenta. These are wide
  // limits, since the exact inks depend on the installed profile.
  EXPECT_GT(red.c, 200) << "red takes next to no cyan ink";
  EXPECT_LT(red.m, 60);
  ie::detail::cmykProfileSource = previous;
  ie::detail::resetCMYKProfiles();
  EXPECT_TRUE(IEInitCMYKProfiles()) << "the build's own profile again";
}

// The build's profile is embedded compressed and inflated at the first CMYK conversion: inflated,
// it is byte for byte the profile the build made, and every conversion through it gives the pixels
// that the profile's own file gives.
TEST(CMYKHelpers, TheEmbeddedProfileInflatesToTheBuiltOne) {
  const std::string file = VEP_CMYK_PROFILE_FILE;
  if (file.empty()) GTEST_SKIP() << "the build embeds no CMYK profile (packages argyll and icc-profiles-free)";
  std::ifstream in(file, std::ios::binary);
  const Bytes built{std::istreambuf_iterator<char>(in), {}};
  // An ICC profile starts with a header of 128 bytes, so a file no longer than that holds no
  // profile data.
  ASSERT_GT(built.size(), 128u) << file;
  EXPECT_EQ(ie::detail::embeddedCMYKProfileSize(), built.size());
  EXPECT_LT(ie::detail::embeddedCMYKProfileDeflated().size(), built.size() * 3 / 4) << "stored compressed";
  EXPECT_TRUE(ie::detail::inflateEmbeddedCMYKProfile() == built) << "inflated, the built profile byte for byte";

  // Single pixels both ways, and rows both ways, over a grid of inks and colours.
  Bytes inks, colours;
  // Steps of 51 give six values and steps of 85 give four, with 0 and 255 included in both: 6 x 6
  // x 4 x 4 = 576 inks, and 6 x 6 x 6 = 216 colours below.
  for (int c = 0; c < 256; c += 51)
    for (int m = 0; m < 256; m += 51)
      for (int y = 0; y < 256; y += 85)
        for (int k = 0; k < 256; k += 85) inks.insert(inks.end(), {uint8_t(c), uint8_t(m), uint8_t(y), uint8_t(k)});
  for (int b = 0; b < 256; b += 51)
    for (int g = 0; g < 256; g += 51)
      for (int r = 0; r < 256; r += 51) colours.insert(colours.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
  // Puts the results of the single-pixel helpers and of the row conversion into one byte string,
  // so a single comparison covers both directions and both ways of calling.
  const auto convertAll = [&] {
    Bytes out;
    EXPECT_TRUE(IEInitCMYKProfiles()) << "through the profile, not the formulas";
    for (size_t i = 0; i < inks.size(); i += 4) {
      TIERGB rgb;
      IECMYK2RGB(cmyk(inks[i], inks[i + 1], inks[i + 2], inks[i + 3]), rgb);
      out.insert(out.end(), {rgb.b, rgb.g, rgb.r});
    }
    for (size_t i = 0; i < colours.size(); i += 3) {
      // The colours are stored blue first, while the helper takes red in bits 16 to 23, so the
      // third byte goes to the top.
      const TIECMYK ink = IERGB2CMYK(uint32_t(colours[i + 2]) << 16 | uint32_t(colours[i + 1]) << 8 | colours[i]);
      out.insert(out.end(), {ink.c, ink.m, ink.y, ink.k});
    }
    // Three bytes for each of the 576 inks and four for each of the 216 colours: 1728 and 864.
    Bytes rgbRow(inks.size() / 4 * 3), inkRow(colours.size() / 3 * 4);
    // The length is given in pixels, not bytes. No parameters are passed, so no image profile
    // takes part.
    IEDefaultConvertColor(inks.data(), 2, rgbRow.data(), 1, int32_t(inks.size() / 4), nullptr);
    IEDefaultConvertColor(colours.data(), 1, inkRow.data(), 2, int32_t(colours.size() / 3), nullptr);
    out.insert(out.end(), rgbRow.begin(), rgbRow.end());
    out.insert(out.end(), inkRow.begin(), inkRow.end());
    return out;
  };
  // Starts from a fresh load, so a profile left by an earlier test is not the one measured.
  ie::detail::resetCMYKProfiles();
  const Bytes throughEmbedded = convertAll();
  const auto previous = ie::detail::cmykProfileSource;
  ie::detail::cmykProfileSource = [] {
    // The macro is used again and not the local string, because this lambda captures nothing.
    std::ifstream f(VEP_CMYK_PROFILE_FILE, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  };
  // Without this reset the second pass would still run through the embedded profile and compare it
  // with itself.
  ie::detail::resetCMYKProfiles();
  const Bytes throughFile = convertAll();
  ie::detail::cmykProfileSource = previous;
  ie::detail::resetCMYKProfiles();
  EXPECT_TRUE(throughEmbedded == throughFile) << "the same pixels as through the profile's file";
}

}  // namespace
