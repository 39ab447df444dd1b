// The fuzz targets' drivers over every layout the fixtures write, the files
// kept in tests/imaging/formats/corpus/{camera_raw,ciff}, each cut at several
// lengths and with header bytes changed: no crash, no read outside a buffer
// (the sanitizers watch), no exception the reader does not name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/raw_exercise.h"
#include "tests/imaging/formats/ieraw/raw_fixtures.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using vep::rawfx::Bytes;

void addFolder(std::vector<Bytes>& inputs, const fs::path& dir) {
  if (!fs::exists(dir)) return;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) {
      std::ifstream f(e.path(), std::ios::binary);
      inputs.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
}

// The input whole, cut, and with bytes of its first kilobyte changed.
template <class Exercise>
void replay(const std::vector<Bytes>& inputs, Exercise exercise) {
  for (const Bytes& whole : inputs) {
    for (size_t cut : {whole.size(), whole.size() * 2 / 3, whole.size() / 2, size_t(600), size_t(64), size_t(9)})
      if (cut <= whole.size()) exercise(whole.data(), cut);
    for (size_t i = 0; i < 24; ++i) {
      Bytes changed = whole;
      if (changed.empty()) break;
      const size_t at = (i * 37 + 3) % std::min<size_t>(changed.size(), 1024);
      changed[at] = uint8_t(i & 1 ? 0xFF : changed[at] ^ 0x5A);
      exercise(changed.data(), changed.size());
    }
  }
}

TEST(RawCorpus, ReplayedThroughTheFuzzDriver) {
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/imaging/formats/corpus";
  std::vector<Bytes> raw;
  for (const auto& f : {vep::rawfx::nikonPlain(), vep::rawfx::nikonCompressed(), vep::rawfx::kodakEasy(),
                        vep::rawfx::kodakLosslessJpeg(), vep::rawfx::kodakDcr(44, 4), vep::rawfx::kodakYuv(44, 4),
                        vep::rawfx::olympus(), vep::rawfx::leaf(), vep::rawfx::canonCrw(false),
                        vep::rawfx::canonCrw(true), vep::rawfx::foveon(), vep::rawfx::minoltaMrm(),
                        vep::rawfx::phaseOne(), vep::rawfx::nucore()})
    raw.push_back(f.file);
  addFolder(raw, corpus / "camera_raw");
  replay(raw, vep::fuzz::exerciseRaw);

  vep::rawfx::CiffParts parts;
  parts.jpegs = {vep::rawfx::smallJpeg(16, 12), vep::rawfx::smallJpeg(8, 8)};
  parts.makerRecord4138 = {1, 2, 3, 4};
  std::vector<Bytes> ciff = {vep::rawfx::ciffFile(parts), vep::rawfx::selfNestedCiff()};
  addFolder(ciff, corpus / "ciff");
  replay(ciff, vep::fuzz::exerciseCiff);
}

}  // namespace
