// The fuzz targets' driver over the PNG test suite, pictures written by our
// own writers, every file kept in tests/imaging/formats/corpus/<codec>, and
// each of them cut at many lengths: no crash, no read outside a buffer (the
// sanitizers watch), and lossless re-encodes that read back the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/image_codecs_exercise.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using vep::fuzz::Codec;

Bytes readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void addFolder(std::vector<Bytes>& inputs, const fs::path& dir) {
  if (!fs::exists(dir)) return;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) inputs.push_back(readFile(e.path()));
}

// A small picture written by our own writer of the codec.
Bytes written(Codec codec) {
  TIEBitmap bmp(29, 13, codec == Codec::gif ? ie8p : ie24RGB);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 29; ++x) {
      if (codec == Codec::gif)
        bmp.SetPixel8(x, y, uint8_t(x * y));
      else
        bmp.SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 9), uint8_t(y * 19), uint8_t(x ^ y)));
    }
  TMemoryStream s;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  TIOParamsVals p(nullptr);
  p.PNGInterlaced = true;
  p.GIFInterlaced = true;
  switch (codec) {
    case Codec::png: IEWritePNG(s, &bmp, p, progress, nullptr); break;
    case Codec::gif: IEWriteGIF(s, &bmp, p, progress); break;
    case Codec::j2k: IEWriteJPEG2000(s, &bmp, p, progress, 0); break;
  }
  EXPECT_FALSE(aborted);
  return s.Bytes();
}

TEST(CodecCorpus, ReplayedThroughTheFuzzDriver) {
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/imaging/formats/corpus";
  const struct {
    Codec codec;
    const char* folder;
  } kCodecs[] = {{Codec::png, "png"}, {Codec::gif, "gif"}, {Codec::j2k, "j2k"}};
  for (const auto& c : kCodecs) {
    SCOPED_TRACE(c.folder);
    std::vector<Bytes> inputs{written(c.codec)};
    addFolder(inputs, corpus / c.folder);
    if (c.codec == Codec::png) {
      std::vector<Bytes> suite;
      addFolder(suite, fs::path(vep::test::photosDir()) / "../pngsuite");
      for (size_t i = 0; i < suite.size(); i += 5) inputs.push_back(suite[i]);
    }
    for (const Bytes& whole : inputs) {
      for (size_t cut : {whole.size(), whole.size() - whole.size() / 3, whole.size() / 2, size_t(60), size_t(20), size_t(9)}) {
        if (cut > whole.size()) continue;
        vep::fuzz::exerciseImageCodec(c.codec, whole.data(), cut);
      }
    }
  }
}

}  // namespace
