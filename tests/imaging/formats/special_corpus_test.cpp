// The PSD, DICOM and HD Photo fuzz targets' driver over files of our own
// writers, the files kept in tests/imaging/formats/corpus/<format>, and
// each of them cut short and with bytes flipped: no crash, no read outside a
// buffer (the sanitizers watch), bounded memory, and lossless re-encodes
// that read back the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/special_formats_exercise.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using vep::fuzz::Special;

Bytes readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A layered document and a lossless HD Photo file from our own writers.
Bytes written(Special kind) {
  TIEBitmap bmp(23, 11, ie24RGB);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 23; ++x) bmp.SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 11), uint8_t(y * 23), uint8_t(x ^ y)));
  TMemoryStream s;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  TIOParamsVals p(nullptr);
  if (kind == Special::psd) {
    TList layers;
    auto* layer = new TIELayer(nullptr, true, new TIEBitmap(7, 5, ie24RGB));
    layer->Bitmap->Fill(0x336699);
    auto* mask = new TIELayer(nullptr, true, new TIEBitmap(4, 3, ie8g));
    mask->Bitmap->Fill(128);
    mask->IsMaskLayer = true;
    layers.Add(layer);
    layers.Add(mask);
    IEWritePSD(s, p, progress, &bmp, &layers);
    delete layer;
    delete mask;
  } else {
    p.HDPLossless = true;
    IEWriteHDPhoto(s, &bmp, p, progress);
  }
  EXPECT_FALSE(aborted);
  return s.Bytes();
}

TEST(SpecialFormatsCorpus, ReplayedThroughTheFuzzDriver) {
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/imaging/formats/corpus";
  const struct {
    Special kind;
    const char* folder;
  } kFormats[] = {{Special::psd, "psd"}, {Special::dicom, "dicom"}, {Special::hdp, "hdp"}};
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.folder);
    std::vector<Bytes> inputs;
    if (f.kind != Special::dicom) inputs.push_back(written(f.kind));
    if (fs::exists(corpus / f.folder))
      for (const auto& e : fs::directory_iterator(corpus / f.folder))
        if (e.is_regular_file()) inputs.push_back(readFile(e.path()));
    ASSERT_FALSE(inputs.empty());
    for (const Bytes& whole : inputs) {
      for (size_t cut : {whole.size(), whole.size() - whole.size() / 3, whole.size() / 2, size_t(200), size_t(132),
                         size_t(60), size_t(20), size_t(9)}) {
        if (cut > whole.size()) continue;
        vep::fuzz::exerciseSpecialFormat(f.kind, whole.data(), cut);
      }
      // Damage spread over the file: every 41st byte turned over, from several starts.
      for (size_t start : {size_t(5), size_t(26), size_t(140)}) {
        Bytes damaged = whole;
        for (size_t i = start; i < damaged.size(); i += 41) damaged[i] = uint8_t(~damaged[i]);
        vep::fuzz::exerciseSpecialFormat(f.kind, damaged.data(), damaged.size());
      }
    }
  }
}

}  // namespace
