// Recognition of the containers and cameras: what the parameters report,
// which files are refused, and that hostile headers end the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "imaging/formats/ieraw.h"
#include "imaging/formats/ieraw/internal.h"
#include "tests/imaging/formats/ieraw/raw_fixtures.h"
#include "tests/support/failures.h"

namespace {

using namespace vep::rawfx;

// Holds copies of what a parameters-only read reported, so a test can check them after the stream
// and bitmap of readParams are gone.
struct ParamsResult {
  bool aborted = false;
  int32_t width = 0, height = 0;
  std::string camera;
  std::string reason;
};

// Asks for the parameters alone through the last argument, true here and false in the refusal
// test, which reads the picture. A refusal comes back as aborted with its text in reason, so
// callers print reason when they expected success.
ParamsResult readParams(const Bytes& file) {
  TBytesStream s(file.data(), int64_t(file.size()));
  TIOParamsVals p(nullptr);
  TIEBitmap bmp;
  ParamsResult r;
  const vep::test::EntryOutcome outcome =
      vep::test::runEntry([&](TIEProgressContext& progress) { IEReadCameraRAW(s, &bmp, p, progress, true); });
  r.aborted = outcome.aborted;
  r.width = p.Width;
  r.height = p.Height;
  r.camera = p.RAWCameraName;
  r.reason = outcome.failure;
  return r;
}

// Returns the recognition's answer and hands back where it left the stream. The stream starts at
// 0, so a caller that finds 0 afterwards knows the look into the file was undone and a reader can
// follow directly.
bool probe(const Bytes& file, int64_t& positionAfter) {
  TBytesStream s(file.data(), int64_t(file.size()));
  s.SetPosition(0);
  const bool found = IEIsCameraRAW(s);
  positionAfter = s.Position();
  return found;
}

TEST(RawIdentify, ReportsTheVisibleSizeLessTwoAndTheCamera) {
  std::vector<Fixture> fixtures = allSmall();
  fixtures.push_back(rollei());
  fixtures.push_back(fujiS5000());
  // Both names are longer than what is reported. Sixteen characters of each survive: the model
  // ends at "DCS760C PLUS A L", and the make's sixteenth is a blank, which goes too and leaves the
  // fifteen of "KODAK EASYSHARE".
  fixtures.push_back(kodakEasy(32, 10, "KODAK EASYSHARE DIGITAL CAMERA", "DCS760C PLUS A LONG NAME"));
  fixtures.back().make = "KODAK EASYSHARE";
  fixtures.back().model = "DCS760C PLUS A L";
  fixtures.push_back(canonCrw(false, 64, 16, "Canon EOS 300D DIGITAL"));
  fixtures.push_back(leaf(48, 32, true));
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const ParamsResult r = readParams(f.file);
    ASSERT_FALSE(r.aborted) << r.reason;
    EXPECT_EQ(r.width, f.width - 2);
    EXPECT_EQ(r.height, f.height - 2);
    // A blank follows the model as well as the make, so the expected text ends in one, as in
    // "NIKON D1 ".
    EXPECT_EQ(r.camera, f.make + " " + f.model + " ");
    int64_t after = -1;
    EXPECT_TRUE(probe(f.file, after));
    EXPECT_EQ(after, 0);
  }
}

// With no header, only the length and the content can name the camera. A length of 4771840 stands
// for two of them: filled with 0x00 the file is an E990, with 0x11 an E995.
TEST(RawIdentify, HeaderlessFilesOfAListedSizeAreThatCamera) {
  const struct {
    int32_t size;
    uint8_t fill;
    const char* camera;
  } kCases[] = {
      {4771840, 0x00, "NIKON E990 "},  // byte values 0, 85, 170, 255 dominate at 2383920: an E990
      {4771840, 0x11, "NIKON E995 "},
      {2940928, 0x00, "NIKON E2500 "},  // without the E2100's bit pattern
      {4841984, 0x00, "Pentax Optio S "},
      {62464, 0x00, "Kodak DC20 "},  // the small and the large DC20
      {124928, 0x00, "Kodak DC20 "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.camera);
    const ParamsResult r = readParams(fileSize(c.size, c.fill).file);
    ASSERT_FALSE(r.aborted) << r.reason;
    EXPECT_EQ(r.camera, c.camera);
  }
}

// A header with no picture behind it, to try sizes alone. The sizes are copied in the machine's
// own byte order, so the header is little-endian only where the machine is.
Bytes nucoreHeader(uint32_t width, uint32_t height) {
  Bytes b = {'B', 'R'};
  // The buffer has to reach 26 bytes before the sizes are copied in, since the height takes bytes
  // 22 to 25.
  b.resize(26, 0);
  b[10] = 64;
  std::memcpy(&b[18], &width, 4);
  std::memcpy(&b[22], &height, 4);
  b.resize(200, 0);
  return b;
}

Bytes foveonWithCamfAfterDirectory() {
  Bytes f = foveon().file;
  // The CAMF pointer (the word after "CAMF") now lies beyond the directory.
  const size_t dir = f.size() - 12;
  // The file's length is the first position after its last byte, and the directory stands before
  // that, so this pointer leads past both.
  const uint32_t beyond = uint32_t(f.size());
  std::memcpy(&f[dir + 4], &beyond, 4);
  return f;
}

Bytes tiffWithLoopingChain() {
  Bytes f = nikonPlain().file;
  // IFD0 sits at 8; its next-IFD pointer (after its entries) points back at 8.
  const uint16_t entries = uint16_t(f[8] << 8 | f[9]);
  // The table at 8 has a two-byte count and then twelve bytes for each entry: with 5 entries the
  // next pointer would stand at 10 + 60 = 70.
  const size_t next = 10 + 12 * size_t(entries);
  f[next] = 0, f[next + 1] = 0, f[next + 2] = 0, f[next + 3] = 8;
  return f;
}

// A DC120 whose compression (tag 259, little-endian) is one no loader reads.
Bytes dc120WithCompression99() {
  Bytes f = kodakDc120Jpeg().file;
  // Tag 259, type 3 (a 16-bit number), count 1, value 7. Searching for the whole entry rather than
  // the tag avoids a chance match; the value's low byte is at offset 8. If nothing matches, the
  // file goes back unchanged.
  const uint8_t entry[] = {0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00};
  const auto at = std::search(f.begin(), f.end(), std::begin(entry), std::end(entry));
  if (at != f.end()) at[8] = 99;
  return f;
}

// A refusal has to show three ways: the abort flag is set, the caller's bitmap keeps its size and
// pixels, and the recognition says no with the stream back at 0. The size 0xFFFFFFF0 is -16 when
// read as a signed number, which a check of the upper limit alone would let through.
TEST(RawIdentify, RefusesWhatItCannotDecode) {
  const struct {
    const char* name;
    Bytes file;
  } kCases[] = {
      {"written by Adobe's converter", nikonPlain(40, 12, "Adobe Photoshop Camera Raw").file},
      {"NIKON without raw data", nikonPlain(40, 12, nullptr, false).file},
      {"no header and no listed size", fileSize(1000, 0).file},
      {"empty", {}},
      {"Rollei header without an end", Bytes{'D', 'S', 'C', '-', 'I', 'm', 'a', 'g', 'e', '\n', 'X', ' ', ' ', '=', '1'}},
      {"2 x 2 sensor", nucoreHeader(2, 2)},
      {"sensor beyond the cap", nucoreHeader(70000, 70000)},
      {"negative sizes", nucoreHeader(0xFFFFFFF0u, 0xFFFFFFF0u)},
      {"Foveon names after the directory", foveonWithCamfAfterDirectory()},
      {"an ordinary tiled TIFF", tiledTiff(48, 32, nullptr)},
      {"a tiled TIFF of another maker", tiledTiff(48, 32, "Scanner Works")},
      {"a Kodak compression no loader reads", dc120WithCompression99()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TBytesStream s(c.file.data(), int64_t(c.file.size()));
    TIOParamsVals p(nullptr);
    // A small bitmap with a known colour, so a reader that resizes or clears it before refusing is
    // noticed.
    TIEBitmap bmp(3, 2, ie24RGB);
    bmp.Fill(0x123456);
    bool aborted = false;
    TIEProgressContext progress;
    // The refusal is reported through this flag and not by an exception, so it has to be connected
    // before the read.
    progress.AbortFlag = &aborted;
    IEReadCameraRAW(s, &bmp, p, progress, false);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(bmp.GetWidth(), 3);
    EXPECT_EQ(bmp.GetHeight(), 2);
    // Red is the lowest byte of the fill value 0x123456, hence 0x56.
    EXPECT_EQ(bmp.GetPixelAsRGB(1, 1).r, 0x56);
    int64_t after = -1;
    EXPECT_FALSE(probe(c.file, after));
    EXPECT_EQ(after, 0);
  }
}

// Takes the file by value, so the fixture's own bytes stay as they were. Nothing checks the range:
// at plus the number of bytes must lie within the file. The caller chooses the byte order: 0x7F
// comes first for Fuji and Minolta, last for Nucore.
Bytes withWord(Bytes file, size_t at, std::initializer_list<uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(at));
  return file;
}

TEST(RawIdentify, PositionsNearTheLargestNumberPointPastTheFile) {
  // The largest 32-bit value where a header adds its own length to a stored position.
  const struct {
    const char* name;
    Bytes file;
  } kCases[] = {
      {"Fuji's TIFF position", withWord(fujiS5000().file, 84, {0x7F, 0xFF, 0xFF, 0xFF})},
      {"Minolta's data position", withWord(minoltaMrm().file, 4, {0x7F, 0xFF, 0xFF, 0xFF})},
      {"Nucore's data position", withWord(nucore().file, 10, {0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    TBytesStream s(k.file.data(), int64_t(k.file.size()));
    auto c = ie::detail::raw::loadSensor(s, false, ie::detail::raw::kMaxCells);
    if (!c) continue;  // refused: nothing left to read
    // Either outcome is accepted, a refusal or a black image. The OR of the four channels is 0
    // only if all four are, so one comparison covers a pixel.
    for (const auto& px : c->Image) ASSERT_EQ(px[0] | px[1] | px[2] | px[3], 0);
  }
}

// The TIFF chain points back to its own start, yet the camera found on the way is still reported.
// A walk that did not end would show as a test that never returns.
TEST(RawIdentify, LoopingStructuresEndTheWalk) {
  const ParamsResult chain = readParams(tiffWithLoopingChain());
  EXPECT_FALSE(chain.aborted) << chain.reason;
  EXPECT_EQ(chain.camera, "NIKON D1 ");
  const ParamsResult heap = readParams(selfNestedCiff());
  EXPECT_TRUE(heap.aborted);  // a Canon without sensor size: nothing to decode, but the walk ended
}

TEST(RawIdentify, FourColourRgbMakesTheSecondGreenColourThree) {
  const struct {
    Fixture f;
    uint32_t before, after;
  } kCases[] = {{canonCrw(false), 0x94949494, 0xb4b4b4b4}, {nucore(), 0x61616161, 0xe1e1e1e1}};
  // The pattern holds two bits a cell, lowest first. 0x94 reads 0, 1, 1, 2 and becomes 0xb4, which
  // reads 0, 1, 3, 2; 0x61 reads 1, 0, 2, 1 and becomes 0xe1, which reads 1, 0, 2, 3. In both the
  // later green turns into colour 3.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.f.name);
    TBytesStream plain(c.f.file.data(), int64_t(c.f.file.size()));
    auto three = ie::detail::raw::loadSensor(plain, false, ie::detail::raw::kMaxCells, false);
    TBytesStream again(c.f.file.data(), int64_t(c.f.file.size()));
    auto four = ie::detail::raw::loadSensor(again, false, ie::detail::raw::kMaxCells, true);
    ASSERT_TRUE(three && four);
    EXPECT_EQ(three->FilterPattern, c.before);
    EXPECT_EQ(four->FilterPattern, c.after);
    EXPECT_EQ(four->Colors, 4);
    // Colour 3 is still a green, so it needs green's multiplier, or the two greens would be scaled
    // apart.
    EXPECT_EQ(four->PreMul[3], four->PreMul[1]);
  }
}

// Canon's heap: the white-balance index (record 0x102a, word at 14) picks one of the four-word
// entries of record 0x10a9; entry k gives red k + 1 and blue k + 2, entry 5 has a zero divisor.
Fixture canonWithWhiteBalance(const char* model, uint16_t index) {
  Bytes setting(16, 0);
  // Only the low byte is written, enough for the indexes up to 12 used here; the high byte stays
  // 0.
  setting[14] = uint8_t(index);
  Bytes entries(2 + 8 * 16, 0);
  for (int k = 0; k < 16; ++k) {
    // Red is word 0 over word 1, blue is word 3 over word 2. Entry 2 holds 300, 100, 50, 150 and
    // so gives 3 and 4.
    const uint16_t w[4] = {uint16_t(100 * (k + 1)), uint16_t(k == 5 ? 0 : 100), uint16_t(k == 5 ? 0 : 50),
                           uint16_t(50 * (k + 2))};
    std::memcpy(&entries[2 + 8 * size_t(k)], w, 8);
  }
  return canonCrw(false, 64, 16, model, {{0x102a, setting}, {0x10a9, entries}});
}

TEST(RawIdentify, CanonWhiteBalanceEntryFollowsTheIndex) {
  const struct {
    const char* model;
    uint16_t index;
    float red, blue;
  } kCases[] = {
      {"Canon PowerShot Fixture", 2, 3, 4},
      {"Canon EOS 10D", 2, 4, 5},       // the 10D orders its entries differently
      {"Canon EOS 10D", 12, 13, 14},    // beyond its ten: taken as it stands
      {"Canon EOS 300D DIGITAL", 6, 8, 9},  // its index 6 is entry 7
      {"Canon PowerShot Fixture", 5, 0, 0},  // zero divisors
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::string(k.model) + " " + std::to_string(k.index));
    const Fixture f = canonWithWhiteBalance(k.model, k.index);
    TBytesStream s(f.file.data(), int64_t(f.file.size()));
    auto c = ie::detail::raw::loadSensor(s, false, ie::detail::raw::kMaxCells);
    ASSERT_TRUE(c) << ie::detail::raw::lastFailure();
    // Red is the entry number plus one, so the value tells which entry was taken: the 10D's index
    // 2 giving 4 means entry 3.
    EXPECT_FLOAT_EQ(c->CameraRed, k.red);
    EXPECT_FLOAT_EQ(c->CameraBlue, k.blue);
  }
}

TEST(RawIdentify, TextsEndWithinTheirSixtyFourBytes) {
  const std::string model = "Canon PowerShot " + std::string(100, 'x');
  const Fixture f = canonCrw(false, 64, 16, model.c_str());
  TBytesStream s(f.file.data(), int64_t(f.file.size()));
  auto c = ie::detail::raw::loadSensor(s, false, ie::detail::raw::kMaxCells);
  ASSERT_TRUE(c) << ie::detail::raw::lastFailure();
  ASSERT_LT(std::strlen(c->Model), 64u);
  // The first six characters, "Canon ", are skipped because the make is kept apart. As many
  // characters are compared as were kept, so the model may be cut but not altered.
  EXPECT_EQ(model.substr(6, std::strlen(c->Model)), c->Model);
  EXPECT_STREQ(c->Make, "Canon");
}

TEST(RawIdentify, WhiteBalanceHintsWithZeroDivisorsStayZero) {
  Bytes f = minoltaMrm().file;
  // The four white-balance words follow "\0WBG", its length and 4 more bytes.
  size_t wbg = 0;
  // Runs on to the end, so the last match counts. The bytes are compared with memcmp because the
  // tag begins with a zero, where a string comparison would stop.
  for (size_t i = 0; i + 4 < f.size(); ++i)
    if (std::memcmp(&f[i], "\0WBG", 4) == 0) wbg = i;
  ASSERT_GT(wbg, 0u);
  // Four bytes of tag, four of length and four more make 12; the four words of two bytes each make
  // 8.
  std::memset(&f[wbg + 12], 0, 8);
  TBytesStream s(f.data(), int64_t(f.size()));
  auto c = ie::detail::raw::loadSensor(s, false, ie::detail::raw::kMaxCells);
  ASSERT_TRUE(c);
  // A division by zero in floating point would leave infinity or not-a-number here, and neither
  // equals 0.
  EXPECT_EQ(c->CameraRed, 0.0f);
  EXPECT_EQ(c->CameraBlue, 0.0f);
}

}  // namespace
