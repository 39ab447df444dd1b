// The palette writers of the raster formats with a photograph of more colours
// than their palettes hold: the colours go through the library's quantizer and
// read back close to the picture (and exactly when they are few enough).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/pcxfilter.h"
#include "tests/imaging/formats/raster_fixtures.h"

namespace {

using namespace rastertest;

// The mean absolute difference of all samples: 10 and 20 against 13 and 19 give (3 + 1) / 2 = 2.
// Differing sample counts give 1e9, which is above every tolerance in the table.
double meanDifference(TIEBitmap& a, TIEBitmap& b) {
  const oracle::Image x = rgb(a), y = rgb(b);
  if (x.samples.size() != y.samples.size()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < x.samples.size(); ++i) sum += std::abs(int(x.samples[i]) - int(y.samples[i]));
  return sum / double(x.samples.size());
}

// Each case writes the same photo with its own palette settings, checks the colour count left in
// the parameters, reads the file back and compares the mean difference with the tolerance.
TEST(RasterPalettes, PhotographsAreQuantized) {
  // Smooth ramps: thousands of colours, as a photograph has.
  TIEBitmap photo(64, 48, ie24RGB);
  // No channel wraps: red ends at 252, green at 235, and blue runs from 81 to 191. Red and green
  // together differ for each position, which makes 64 * 48 = 3072 colours.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) photo.SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 4), uint8_t(y * 5), uint8_t(128 + x - y)));
  using Write = std::function<void(TStream&, TIEProgressContext&, TIOParamsVals&)>;
  using ReadBack = std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressContext&)>;
  // The reader may hand back a mask through m, which the caller then owns. It is not compared,
  // only freed, and deleting null does nothing.
  const ReadBack bmp = [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc) {
    TIEMask* m = nullptr;
    IEReadBMP(s, &b, int32_t(s.Size()), p, pc, false, false, m, true);
    delete m;
  };
  const ReadBack pcx = [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc) {
    IEReadPCX(s, &b, p, int32_t(s.Size()), pc, false);
  };
  const ReadBack tga = [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc) {
    TIEMask* m = nullptr;
    IEReadTGA(s, &b, p, pc, false, m, true);
    delete m;
  };
  const ReadBack ico = [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc) {
    TIEMask* m = nullptr;
    IEReadICO(s, &b, p, false, pc, m, true);
    delete m;
  };
  const struct {
    const char* name;
    int colours;       // the colour map the writer leaves in the parameters (PCX leaves none)
    double tolerance;  // mean difference a sample
    Write write;
    ReadBack read;
  } kCases[] = {
      {"BMP 4 bits", 16, 16,
       [&](TStream& s, TIEProgressContext& pc, TIOParamsVals& p) { p.BitsPerSample = 4; IEWriteBMP(s, &photo, p, pc, false); },
       bmp},
      {"BMP RLE8", 256, 8,
       [&](TStream& s, TIEProgressContext& pc, TIOParamsVals& p) {
         p.SamplesPerPixel = 1;
         // BitsPerSample keeps its default in this case; the expected count of 256 shows which
         // palette size came of it.
         p.BMPCompression = 1;
         IEWriteBMP(s, &photo, p, pc, false);
       },
       bmp},
      {"PCX 4 bits", 0, 16,
       [&](TStream& s, TIEProgressContext& pc, TIOParamsVals& p) {
         p.BitsPerSample = 4;
         p.SamplesPerPixel = 1;
         IEWritePCX(s, &photo, p, pc);
       },
       pcx},
      {"PCX 8 bits", 0, 8,
       [&](TStream& s, TIEProgressContext& pc, TIOParamsVals& p) {
         p.BitsPerSample = 8;
         p.SamplesPerPixel = 1;
         IEWritePCX(s, &photo, p, pc);
       },
       pcx},
      {"TGA 8 bits", 256, 8,
       [&](TStream& s, TIEProgressContext& pc, TIOParamsVals& p) {
         p.BitsPerSample = 8;
         p.SamplesPerPixel = 1;
         IEWriteTGA(s, &photo, p, pc, nullptr);
       },
       tga},
      {"ICO 8 bits", 256, 8,
       [&](TStream& s, TIEProgressContext& pc, TIOParamsVals& p) {
         // ICO takes sizes and depths as lists instead of from the parameters. The one image has
         // the photo's own size, so the sample counts agree on reading back.
         IEWriteICO(s, &photo, p, pc, {TSize{64, 48}}, {8});
       },
       ico},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // New parameters for each case keep the settings of one writer from reaching the next.
    TIOParamsVals wp(nullptr);
    const Written w = write([&](TStream& s, TIEProgressContext& pc) { c.write(s, pc, wp); });
    ASSERT_FALSE(w.outcome.aborted) << w.outcome.reason;
    if (c.colours) {
      EXPECT_EQ(wp.ColorMapCount, c.colours);
    }
    TBytesStream s(w.file.data(), int64_t(w.file.size()));
    TIEBitmap back;
    // The reader gets parameters of its own, so depth and palette must come from the file and not
    // from what the writer left.
    TIOParamsVals rp(nullptr);
    const Outcome o = run([&](TIEProgressContext& pc) { c.read(s, back, rp, pc); });
    ASSERT_FALSE(o.aborted) << o.reason;
    // Sixteen colours are allowed a mean difference of 16, and 256 colours only 8.
    EXPECT_LT(meanDifference(back, photo), c.tolerance);
  }
}

}  // namespace
