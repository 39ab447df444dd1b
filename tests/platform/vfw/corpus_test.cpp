// The AVI fuzz target's corpus replayed, every file cut at many lengths: each is refused or
// read without a read outside its data (the sanitizers watch).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fuzz/avi_exercise.h"
#include "tests/support/corpus.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

TEST(AviCorpus, EveryFileAndItsTruncationsReadSafely) {
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/platform/vfw/corpus";
  const size_t files = vep::test::replayCorpus(corpus, vep::fuzz::exerciseAvi);
  EXPECT_GE(files, 5u);
  AVIInstallDecoder(mmioFOURCC('M', 'J', 'P', 'G'), nullptr);
}
