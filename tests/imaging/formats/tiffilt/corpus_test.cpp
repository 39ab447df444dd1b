// The TIFF fuzz target's driver over the sample TIFF files and every file
// kept in tests/imaging/formats/corpus/tiff, each cut at many lengths: no
// crash and no read outside a buffer (the sanitizers watch).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fuzz/tiff_exercise.h"
#include "tests/imaging/formats/tiff_fixtures.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;

TEST(TiffCorpus, ReplayedThroughTheFuzzDriver) {
  std::vector<std::vector<uint8_t>> inputs;
  for (const fs::path& dir : {fs::path(vep::test::sourceDir()) / "tests/imaging/formats/corpus/tiff",
                              fs::path(vep::test::photosDir()) / "tiff"}) {
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) inputs.push_back(vep::test::readFile(e.path().string()));
  }
  ASSERT_FALSE(inputs.empty());
  for (const auto& whole : inputs)
    for (size_t cut : {whole.size(), whole.size() - whole.size() / 3, whole.size() / 2, size_t(300), size_t(60),
                       size_t(9)})
      if (cut <= whole.size()) vep::fuzz::exerciseTiffReader(whole.data(), cut);
}

}  // namespace
