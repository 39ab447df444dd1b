// The raster fuzz targets' driver over pictures written by our own writers,
// every file kept in tests/imaging/formats/corpus/<codec>, and each of them
// cut at many lengths: no crash, no read outside a buffer (the sanitizers
// watch), and lossless re-encodes that read back the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/raster_codecs_exercise.h"
#include "tests/imaging/formats/raster_fixtures.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using vep::fuzz::RasterCodec;

// A folder that does not exist adds nothing, so a codec without kept files still runs on the
// written pictures. Subfolders are not entered.
void addFolder(std::vector<Bytes>& inputs, const fs::path& dir) {
  if (!fs::exists(dir)) return;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
}

// Small pictures written by our own writers of the codec.
std::vector<Bytes> written(RasterCodec codec) {
  // A width of 29 leaves rows uneven: 87 bytes in 24 bits, which is no multiple of four, and three
  // spare bits in the last byte of a 1-bit row.
  auto photo = rastertest::picture(29, 13, ie24RGB);
  // Twelve colours fit the 16 entries of a 4-bit palette.
  auto few = rastertest::fewColours(29, 13, 12);
  auto bw = rastertest::picture(29, 13, ie1g);
  std::vector<Bytes> out;
  auto add = [&](const std::function<void(TStream&, TIEProgressContext&)>& fn) {
    const rastertest::Written w = rastertest::write(fn);
    // A failed write is reported, but its bytes are still added and go through the driver too.
    EXPECT_FALSE(w.outcome.aborted) << w.outcome.reason;
    out.push_back(w.file);
  };
  // Both writes of a codec share these parameters, so the first must run before the settings for
  // the second are changed.
  TIOParamsVals p(nullptr);
  switch (codec) {
    case RasterCodec::bmp:
      add([&](TStream& s, TIEProgressContext& pc) { IEWriteBMP(s, photo.get(), p, pc, false); });
      p.BitsPerSample = 4;
      p.BMPCompression = 1;
      add([&](TStream& s, TIEProgressContext& pc) { IEWriteBMP(s, few.get(), p, pc, false); });
      break;
    case RasterCodec::ico:
      add([&](TStream& s, TIEProgressContext& pc) {
        IEWriteICO(s, few.get(), p, pc, {TSize{29, 13}, TSize{16, 16}}, {4, 32});
      });
      break;
    case RasterCodec::pcx:
      add([&](TStream& s, TIEProgressContext& pc) { IEWritePCX(s, photo.get(), p, pc); });
      p.BitsPerSample = 4;
      p.SamplesPerPixel = 1;
      add([&](TStream& s, TIEProgressContext& pc) { IEWriteDCX(s, few.get(), p, pc); });
      break;
    case RasterCodec::pnm:
      add([&](TStream& s, TIEProgressContext& pc) { IEWritePXM(s, photo.get(), p, pc); });
      add([&](TStream& s, TIEProgressContext& pc) { IEWriteWBMP(s, bw.get(), p, pc); });
      // A text PPM of 2 x 1 pixels with maximum 9. It ends right on the last digit, so a reader
      // meets the end of the data while still inside a number.
      out.push_back(Bytes{'P', '3', ' ', '2', ' ', '1', ' ', '9', ' ', '1', ' ', '2', ' ', '3', ' ', '4', ' ', '5', ' ', '6'});
      break;
    case RasterCodec::tga:
      add([&](TStream& s, TIEProgressContext& pc) { IEWriteTGA(s, photo.get(), p, pc, nullptr); });
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 1;
      add([&](TStream& s, TIEProgressContext& pc) { IEWriteTGA(s, few.get(), p, pc, nullptr); });
      break;
    case RasterCodec::raw: {
      Bytes raw = {7, 5, 4, 3, 32, 1, 1, 0, 0, 0, 0, 0};
      // The tail is twenty groups of ",123456789", which makes 200 bytes.
      for (int i = 0; i < 200; ++i) raw.push_back(uint8_t(i % 10 == 0 ? ',' : '0' + i % 10));
      out.push_back(raw);
      break;
    }
  }
  return out;
}

TEST(RasterCorpus, ReplayedThroughTheFuzzDriver) {
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/imaging/formats/corpus";
  const struct {
    RasterCodec codec;
    const char* folder;
  } kCodecs[] = {{RasterCodec::bmp, "bmp"}, {RasterCodec::ico, "ico"}, {RasterCodec::pcx, "pcx"},
                 {RasterCodec::pnm, "pnm"}, {RasterCodec::tga, "tga"}, {RasterCodec::raw, "raw"}};
  for (const auto& c : kCodecs) {
    SCOPED_TRACE(c.folder);
    std::vector<Bytes> inputs = written(c.codec);
    // The written pictures come first and each codec has at least one, so the list is not empty
    // even without kept files.
    addFolder(inputs, corpus / c.folder);
    for (const Bytes& whole : inputs) {
      // A file of 100 bytes is replayed at 100, 67, 50, 60, 20 and 9 bytes. The fixed lengths end
      // in or near the headers, and those longer than the file are skipped below.
      for (size_t cut : {whole.size(), whole.size() - whole.size() / 3, whole.size() / 2, size_t(60), size_t(20), size_t(9)}) {
        if (cut > whole.size()) continue;
        vep::fuzz::exerciseRasterCodec(c.codec, whole.data(), cut);
      }
    }
  }
}

}  // namespace
