// The metafile fuzz target's corpus replayed, every file cut at many lengths: each is refused
// or played without a read outside its data (the sanitizers watch).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/metafile_exercise.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

TEST(MetafileCorpus, EveryFileAndItsTruncationsPlaySafely) {
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/platform/metafile/corpus";
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(corpus)) {
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const size_t step = std::max<size_t>(1, bytes.size() / 97);
    for (size_t cut = 0; cut < bytes.size(); cut += step) vep::fuzz::exerciseMetafile(bytes.data(), cut);
    vep::fuzz::exerciseMetafile(bytes.data(), bytes.size());
    ++files;
  }
  EXPECT_GE(files, 3u);
}
