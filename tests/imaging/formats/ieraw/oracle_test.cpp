// Our fixtures read by independent programs: LibRaw's raw-identify and
// unprocessed_raw, and exiftool. They agree with us on the make, model and
// sizes, on every stored sample, and on the thumbnail record; the layouts
// they do not read are listed. Skipped where the programs are not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <strings.h>

#include "imaging/formats/ieraw/internal.h"
#include "imaging/formats/jpegfilt.h"
#include "tests/imaging/formats/ieraw/raw_fixtures.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using namespace vep::rawfx;

bool installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

Bytes readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void writeFile(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The text after "label" up to the end of its line.
std::string field(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return {};
  const size_t from = at + label.size(), end = text.find('\n', from);
  std::string v = text.substr(from, end - from);
  while (!v.empty() && v.front() == ' ') v.erase(0, 1);
  return v;
}

class RawOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vep::test::makeTempDir("raw-oracle");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(RawOracle, LibRawAgreesOnCameraSizesAndEverySample) {
  if (!installed("raw-identify") || !installed("unprocessed_raw"))
    GTEST_SKIP() << "libraw-bin (raw-identify, unprocessed_raw) is not installed";
  const struct {
    Fixture f;
    bool read;           // LibRaw recognises the layout
    bool sameVisible;    // and trims the same visible area
    int scale = 0;       // LibRaw's samples are ours shifted right by this
  } kCases[] = {
      {nikonPlain(48, 32), true, true},
      {nikonCompressed(48, 32), true, false},  // LibRaw drops one column of the D70
      {kodakLosslessJpeg(48, 32), true, true},
      {kodakDcr(48, 32), true, true},
      {kodakDcr(264, 32, true), true, true},
      {canonCrw(false, 48, 32), true, true},
      {canonCrw(true, 48, 32), true, true},
      {rollei(), true, false},  // LibRaw keeps one row fewer
      {rollei(true), true, true},
      {kodakEasy(48, 32), true, true},
      {olympus(48, 32), true, true, 2},  // LibRaw keeps 12 of the 16 bits where we keep 14
      // Layouts LibRaw refuses as we write them (it wants tags or sizes of real cameras).
      {leaf(48, 32), false, false},
      {foveon(48, 32), false, false},
      {minoltaMrm(48, 32), false, false},
      {phaseOne(48, 32), false, false},
      {nucore(48, 32), false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.f.name);
    const fs::path file = dir_ / "fixture.raw";
    writeFile(file, c.f.file);
    const std::string info = run("raw-identify -v '" + file.string() + "' 2>&1");
    if (!c.read) {
      EXPECT_NE(info.find("Cannot decode"), std::string::npos) << info;
      continue;
    }
    std::string camera = field(info, "Camera:");
    camera = camera.substr(0, camera.find(" ID:"));
    EXPECT_EQ(strcasecmp(camera.c_str(), (c.f.make + " " + c.f.model).c_str()), 0) << camera;
    EXPECT_EQ(field(info, "Full size:"), std::to_string(c.f.rawWidth) + " x " + std::to_string(c.f.rawHeight));
    if (c.sameVisible) {
      EXPECT_EQ(field(info, "Image size:"), std::to_string(c.f.width) + " x " + std::to_string(c.f.height));
    }

    // unprocessed_raw writes the whole sensor as a 16-bit PGM: our cells sit inside at our margins.
    run("cd '" + dir_.string() + "' && unprocessed_raw -q fixture.raw >/dev/null 2>&1");
    const Bytes pgm = readFile(dir_ / "fixture.raw.pgm");
    ASSERT_GT(pgm.size(), 20u);
    int W = 0, H = 0, maxval = 0, used = 0;
    ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(pgm.data()), "P5 %d %d %d%n", &W, &H, &maxval, &used), 3);
    const size_t start = size_t(used) + 1;
    ASSERT_GE(pgm.size(), start + size_t(W) * size_t(H) * 2);
    TBytesStream s(c.f.file.data(), int64_t(c.f.file.size()));
    auto ours = ie::detail::raw::loadSensor(s, false, ie::detail::raw::kMaxCells);
    ASSERT_TRUE(ours);
    int mismatches = 0;
    for (int r = 0; r < c.f.height; ++r)
      for (int col = 0; col < c.f.width; ++col) {
        const size_t at = start + 2 * (size_t(r + ours->TopMargin) * size_t(W) + size_t(col + ours->LeftMargin));
        const uint32_t theirs = uint32_t(pgm[at] << 8 | pgm[at + 1]);
        mismatches += theirs != c.f.value(r, col) >> c.scale;
      }
    EXPECT_EQ(mismatches, 0);
    fs::remove(dir_ / "fixture.raw.pgm");
  }
}

TEST_F(RawOracle, ExiftoolAgreesOnTextsSizesAndTheThumbnailRecord) {
  if (!installed("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const fs::path tiff = dir_ / "nikon.nef";
  writeFile(tiff, nikonPlain(48, 32).file);
  const std::string info = run("exiftool -s -Make -Model -ImageWidth -ImageHeight '" + tiff.string() + "'");
  EXPECT_EQ(field(info, "Make                            :"), "NIKON CORPORATION");
  EXPECT_EQ(field(info, "Model                           :"), "NIKON D1");

  CiffParts parts;
  parts.jpegs = {smallJpeg(40, 30), smallJpeg(16, 12)};
  const Bytes crw = ciffFile(parts);
  const fs::path file = dir_ / "canon.crw";
  writeFile(file, crw);
  const std::string texts = run("exiftool -s -Make -Model -ImageWidth -ImageHeight '" + file.string() + "'");
  TIOParamsVals p(nullptr);
  TBytesStream s(crw.data(), int64_t(crw.size()));
  IERawReadCIFF(s, p);
  EXPECT_EQ(field(texts, "Make                            :"), p.EXIFMake);
  EXPECT_EQ(field(texts, "Model                           :"), p.EXIFModel);
  EXPECT_EQ(field(texts, "ImageWidth                      :"), std::to_string(p.EXIFPixelXDimension));
  EXPECT_EQ(field(texts, "ImageHeight                     :"), std::to_string(p.EXIFPixelYDimension));

  // The smaller JPEG is the heap's thumbnail record: the bytes exiftool extracts decode to our thumbnail.
  run("exiftool -b -ThumbnailImage '" + file.string() + "' > '" + (dir_ / "thumb.jpg").string() + "'");
  const Bytes thumb = readFile(dir_ / "thumb.jpg");
  EXPECT_EQ(thumb, parts.jpegs[1]);
  TBytesStream ts(thumb.data(), int64_t(thumb.size()));
  TIEBitmap theirs;
  TIOParamsVals tp(nullptr);
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEReadJPEG(ts, nullptr, &theirs, tp, progress, false, false, false, false, false, false, -1, false);
  ASSERT_FALSE(aborted);
  ASSERT_TRUE(p.EXIFThumbnail);
  ASSERT_EQ(theirs.GetWidth(), p.EXIFThumbnail->GetWidth());
  ASSERT_EQ(theirs.GetHeight(), p.EXIFThumbnail->GetHeight());
  for (int y = 0; y < theirs.GetHeight(); ++y)
    EXPECT_EQ(std::memcmp(theirs.GetScanline(y), p.EXIFThumbnail->GetScanline(y), size_t(theirs.GetWidth()) * 3), 0);
  run("exiftool -b -JpgFromRaw '" + file.string() + "' > '" + (dir_ / "big.jpg").string() + "'");
  EXPECT_EQ(readFile(dir_ / "big.jpg"), parts.jpegs[0]);
}

}  // namespace
