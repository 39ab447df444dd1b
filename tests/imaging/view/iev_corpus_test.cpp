// The vector-object fuzz target's driver over the streams our writer makes,
// hand-built streams of older versions, and every file kept in
// tests/imaging/view/corpus/iev (seeds and inputs that once crashed), each
// also cut at many lengths: no crash, no read outside a buffer, no hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/forms.h"
#include "tests/fuzz/iev_exercise.h"
#include "tests/imaging/view/ievect/iev_builders.h"
#include "tests/support/corpus.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using ievtest::Bytes;

// The golden streams: every kind as our writer makes it, alone and behind a layer file.
std::vector<Bytes> golden() {
  TForm form(nullptr);
  auto* view = new TVaradIvVect(&form);
  view->GetIEBitmap()->Allocate(20, 10, ie24RGB);
  view->GetIEBitmap()->Fill(0xFFFFFF);
  ievtest::fillAllKinds(*view);
  std::vector<Bytes> out{ievtest::saved(*view)};
  TMemoryStream combined;
  view->SaveObjectsAndLayersToStream(combined, -1);
  out.push_back(combined.Bytes());
  ievtest::Common bmp;
  bmp.kind = okBitmap;
  out.push_back(ievtest::stream(0x32, 2, {{1, ievtest::pictureFile(false, 3, 2)}},
                                {ievtest::common(0x32, bmp).i32(0).b}));
  return out;
}

TEST(IEVCorpus, ReplayedThroughTheFuzzDriver) {
  std::vector<Bytes> inputs = golden();
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/imaging/view/corpus/iev";
  const std::vector<Bytes> kept = vep::test::readCorpus(corpus);
  EXPECT_GE(kept.size(), 2u) << "the seeds are in the corpus";
  inputs.insert(inputs.end(), kept.begin(), kept.end());
  vep::test::replayCuts(inputs, {60, 36, 24, 8, 3}, vep::fuzz::exerciseIEV);
}

// Writes the golden streams into the corpus folder as seeds (run by hand).
TEST(IEVCorpus, DISABLED_WriteSeeds) {
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/imaging/view/corpus/iev";
  fs::create_directories(corpus);
  const char* names[] = {"seed_all_kinds.iev", "seed_combined.all", "seed_v32_bmp.iev"};
  const std::vector<Bytes> g = golden();
  for (size_t i = 0; i < g.size(); ++i) {
    std::ofstream f(corpus / names[i], std::ios::binary);
    f.write(reinterpret_cast<const char*>(g[i].data()), std::streamsize(g[i].size()));
  }
}

}  // namespace
