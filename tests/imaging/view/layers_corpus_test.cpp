// The layer-file fuzz target's driver over files our writer makes, the lying
// tables of the reader's tests, and every file kept in
// tests/imaging/view/corpus/layers (seeds and inputs that once crashed), each
// also cut at many lengths: no crash, no read outside a buffer, memory bounded.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fuzz/layers_exercise.h"
#include "tests/imaging/view/layerfile_builders.h"
#include "tests/support/corpus.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using layerfile::Bytes;

Bytes written(int32_t storage) {
  TVaradIvView view(nullptr);
  layerfile::fillPicture(*view.GetIEBitmap(), 7, 5, ie24RGB, false, 1);
  view.Update();
  view.LayersAdd();
  layerfile::fillPicture(*view.GetIEBitmap(), 4, 3, ie24RGB, true, 2);
  view.CurrentLayer()->OffsetX = -3;
  view.CurrentLayer()->LayerName = "top";
  view.LayersAdd();
  layerfile::fillPicture(*view.GetIEBitmap(), 4, 3, ie8g, false, 3);
  view.CurrentLayer()->IsMaskLayer = true;
  view.CurrentLayer()->OffsetX = -3;
  view.Update();
  TMemoryStream s;
  view.LayersSaveToStream(s, storage);
  return s.Bytes();
}

TEST(LayersCorpus, ReplayedThroughTheFuzzDriver) {
  std::vector<Bytes> inputs{written(-1), written(-2)};
  for (int32_t storage : {-1, -2, 77}) {
    layerfile::File f = layerfile::twoLayers(storage);
    inputs.push_back(f.bytes());
    f.count = INT32_MAX;
    inputs.push_back(f.bytes());
    f = layerfile::twoLayers(storage);
    f.records[1].nameLen = -1;
    inputs.push_back(f.bytes());
    f = layerfile::twoLayers(storage);
    f.records[1].width = INT32_MAX;
    f.records[1].magnify = 1;
    inputs.push_back(f.bytes());
    f = layerfile::twoLayers(storage);
    f.records[0].offsetX = INT32_MIN;
    inputs.push_back(f.bytes());
    f = layerfile::twoLayers(storage);
    f.pictures[0].count = -1;
    inputs.push_back(f.bytes());
  }
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/imaging/view/corpus/layers";
  const std::vector<Bytes> kept = vep::test::readCorpus(corpus);
  EXPECT_GE(kept.size(), 2u) << "the seeds are in the corpus";
  inputs.insert(inputs.end(), kept.begin(), kept.end());
  vep::test::replayCuts(inputs, {90, 30, 24, 14}, vep::fuzz::exerciseLayers);
}

}  // namespace
