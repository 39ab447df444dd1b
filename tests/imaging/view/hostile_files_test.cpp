// Layer files and vector-object streams that claim far more than they hold:
// each is refused before the memory it asks for is taken, measured as the
// peak of the heap while it loads, bitmaps included.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/view/ievect.h"
#include "imaging/view/varadivview.h"
#include "tests/imaging/formats/peak_allocation.h"
#include "tests/imaging/formats/raster_fixtures.h"
#include "tests/imaging/view/ievect/iev_builders.h"
#include "tests/imaging/view/layerfile_builders.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kMostAllowed = int64_t(8) << 20;

// The raw record of a 24-bit bitmap of Width x Height, its header alone.
Bytes rawRecordHeader(int32_t width, int32_t height) {
  Bytes b;
  layerfile::text(b, "TIEBITMAPRAW");
  layerfile::put(b, int32_t(0));
  layerfile::put(b, int32_t(0));  // no palette
  layerfile::put(b, width);
  layerfile::put(b, height);
  layerfile::put(b, uint8_t(ie24RGB));
  layerfile::put(b, uint8_t(0));
  layerfile::put(b, int32_t(256));
  layerfile::put(b, 0.0);
  layerfile::put(b, 0.0);
  for (int i = 0; i < 4; ++i) layerfile::put(b, int32_t(0));
  layerfile::put(b, uint8_t(0));
  layerfile::put(b, int32_t(0));
  layerfile::put(b, int32_t(32));
  b.resize(b.size() + 1000, 0);
  return b;
}

// A layer file of one layer whose compressed picture claims 20,000 x 20,000.
Bytes layerFile() {
  layerfile::File f;
  f.storage = -1;
  f.records.push_back({});
  f.pictures.push_back({layerfile::zlib(rawRecordHeader(20000, 20000)), layerfile::kAuto});
  return f.bytes();
}

// An object stream whose one shared bitmap is a BMP claiming 30,000 x 30,000.
Bytes objectStream() {
  rastertest::LE bmp;
  bmp.text("BM").u32(54 + 100).u32(0).u32(54);
  bmp.u32(40).u32(30000).u32(30000).u16(1).u16(24).u32(0).u32(0).u32(2835).u32(2835).u32(0).u32(0).zeros(100);
  return ievtest::stream(0x32, 1, {{int32_t(bmp.size()), bmp.get()}}, {});
}

TEST(HostileViewFiles, AreRefusedBeforeTheirMemoryIsTaken) {
  if (!vep::test::canMeasurePeakAllocation()) GTEST_SKIP() << "the heap's peak is measured through a sanitizer";
  // What a load gave: whether it took the file, and the reason it raised when it refused.
  struct Result {
    bool loaded = true;
    std::string reason;
  };
  const struct {
    const char* name;
    Bytes file;
    std::function<bool(TStream&)> load;
    const char* reason;  // "" when the load refuses by returning false
  } kCases[] = {
      {"layer file: a compressed picture of 20,000 x 20,000", layerFile(),
       [](TStream& s) {
         TVaradIvView view(nullptr);
         return view.LayersLoadFromStream(s);
       },
       ""},
      {"vector objects: a shared bitmap of 30,000 x 30,000", objectStream(),
       [](TStream& s) {
         TVaradIvVect vect(nullptr);
         return vect.LoadObjectsFromStream(s);
       },
       "shared bitmap 0 is not a readable image"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TBytesStream s(c.file.data(), int64_t(c.file.size()));
    Result result;
    int64_t peak = 0;
    {
      const vep::test::BitmapsAtMost limit(kMostAllowed);
      const vep::test::PeakAllocation measure;
      try {
        result.loaded = c.load(s);
      } catch (const Exception& e) {
        result = {false, e.Message};
      }
      peak = measure.peak();
    }
    EXPECT_FALSE(result.loaded);
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    EXPECT_LT(peak, kMostAllowed);
  }
}

}  // namespace
