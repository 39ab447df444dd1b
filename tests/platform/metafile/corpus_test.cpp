// The metafile fuzz target's corpus replayed, every file cut at many lengths: each is refused
// or played without a read outside its data (the sanitizers watch).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fuzz/metafile_exercise.h"
#include "tests/support/corpus.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

TEST(MetafileCorpus, EveryFileAndItsTruncationsPlaySafely) {
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/platform/metafile/corpus";
  const size_t files = vep::test::replayCorpus(corpus, vep::fuzz::exerciseMetafile);
  EXPECT_GE(files, 3u);
}
