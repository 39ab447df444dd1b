// The loaders store exactly the samples the fixtures coded, at the cells
// the layouts put them, shifted as each family shifts; hostile data ends a
// loader or raises its named exception, never more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "imaging/formats/ieraw/internal.h"
#include "tests/imaging/formats/ieraw/raw_fixtures.h"

namespace {

using namespace vep::rawfx;
using ie::detail::raw::loadSensor;

// Null means the file was refused, with the reason in lastFailure(). The stream ends with this
// call, so callers look only at the samples and fields the context holds.
std::unique_ptr<TIERawContext> load(const Bytes& file, bool half = false, bool fourColor = false) {
  TBytesStream s(file.data(), int64_t(file.size()));
  return loadSensor(s, half, ie::detail::raw::kMaxCells, fourColor);
}

// Fits full-size images, where a sensor cell and a stored pixel share row and column. The filter
// pattern selects the one channel of the pixel that this cell fills.
uint32_t cell(const TIERawContext& c, int row, int col) {
  return c.Image[size_t(row) * size_t(c.ShrunkWidth) + size_t(col)][size_t(IERawFilterColor(c, row, col))];
}

// Every visible cell holds value(row, col) << shift; the first mismatch is reported.
void expectSamples(const Fixture& f, const TIERawContext& c) {
  // The sizes are asserted before the loops because cell() checks no range. A failed assertion
  // leaves only this helper; the calling test goes on.
  ASSERT_EQ(c.Width, f.width);
  ASSERT_EQ(c.Height, f.height);
  for (int r = 0; r < f.height; ++r)
    for (int col = 0; col < f.width; ++col)
      if (cell(c, r, col) != (f.value(r, col) << f.shift)) {
        // One report is enough: a loader that slips by a single bit would otherwise fail at nearly
        // every cell.
        ADD_FAILURE() << "cell (" << r << ", " << col << ") holds " << cell(c, r, col) << ", coded "
                      << (f.value(r, col) << f.shift);
        return;
      }
}

TEST(RawLoaders, StoreTheCodedSamplesOfEveryLayout) {
  const Fixture fixtures[] = {nikonPlain(),       nikonCompressed(), kodakEasy(),          kodakLosslessJpeg(),
                              kodakDcr(),         kodakDcr(44, 4),   kodakDcr(264, 3, true), olympus(),
                              leaf(),             canonCrw(false),   canonCrw(true),         minoltaMrm(),
                              phaseOne(),         nucore(),          rollei(),
                              rollei(true)};
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    auto c = load(f.file);
    // Expected and not asserted, so one refused layout does not keep the rest of the list from
    // being tried.
    EXPECT_TRUE(c) << ie::detail::raw::lastFailure();
    if (c) expectSamples(f, *c);
  }
}

TEST(RawLoaders, HeaderlessCamerasOfAListedSizeUnpackTheirRows) {
  for (const char* model : {"PC-CAM 600", "QV-5700", "Optio S", "E950", "E990"}) {
    SCOPED_TRACE(model);
    const Fixture f = fileSizeCamera(model);
    auto c = load(f.file);
    ASSERT_TRUE(c) << ie::detail::raw::lastFailure();
    // The length alone selects the camera here, so the model is checked as well as the samples.
    EXPECT_EQ(c->Model, f.model);
    expectSamples(f, *c);
  }
}

TEST(RawLoaders, KodakYuvGivesEachPixelItsThreeColours) {
  for (bool half : {false, true}) {
    SCOPED_TRACE(half ? "half size asked" : "full size");
    const Fixture f = kodakYuv(300, 6);  // three blocks a row pair, the last one short
    auto c = load(f.file, half);
    ASSERT_TRUE(c) << ie::detail::raw::lastFailure();
    // Pattern 0 means there is no colour mosaic: each pixel has its own three colours, which is
    // why both passes of the loop expect the same full-size image.
    EXPECT_EQ(c->FilterPattern, 0u);
    ASSERT_EQ(c->ShrunkWidth, f.width);  // no pattern: nothing to halve
    for (int r = 0; r < f.height; ++r)
      for (int col = 0; col < f.width; ++col)
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(c->Image[size_t(r) * size_t(f.width) + size_t(col)][size_t(ch)], f.value3(r, col, ch) << 2)
              << r << "," << col << "," << ch;
  }
}

TEST(RawLoaders, KodakJpegSpreadsItsPixelsOverTwoRows) {
  const Fixture f = kodakDc120Jpeg();
  auto c = load(f.file);
  ASSERT_TRUE(c) << ie::detail::raw::lastFailure();
  ASSERT_EQ(c->Width, 848);
  ASSERT_EQ(c->Height, 976);
  for (int r = 0; r < c->Height; ++r)
    for (int col = 0; col < c->Width; ++col) {
      // The samples are stored shifted up by six bits and are brought back to the coded scale. The
      // signed type matters, since an unsigned difference below zero would wrap to a huge number.
      const int v = int(cell(*c, r, col) >> 6);
      // This JPEG is lossy, so a value may come back one off.
      ASSERT_LE(std::abs(v - int(f.value(r, col))), 1) << r << "," << col;
    }
}

TEST(RawLoaders, FailuresCarryTheirNamedTexts) {
  const struct {
    const char* text;
    std::function<void()> run;
  } kCases[] = {
      {": incorrect JPEG dimensions", [] { load(kodakDc120Jpeg(848, 480).file); }},
      {": Out of memory in write_ppm()", [] { IERawOutOfMemory(nullptr, "write_ppm()"); }},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.text);
    try {
      // The exception must be of type Exception and carry exactly this text. Another type passes
      // the handler by and fails the test as a whole.
      k.run();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), k.text);
    }
  }
}

TEST(RawLoaders, SonyRowsAreDescrambledAndTheMarginGivesTheBlackLevel) {
  const Fixture f = sony();
  auto c = load(f.file);
  ASSERT_TRUE(c);
  expectSamples(f, *c);
  // Counted in 64 bits: the margin has 2460 x 55 = 135300 cells, and 14-bit samples could add up
  // to 2216619900, more than a signed 32-bit number holds.
  int64_t sum = 0;
  for (int r = 0; r < 2460; ++r)
    for (int col = 0; col < 3343; ++col)
      if (col < 5 || col >= 5 + 3288) sum += pattern(r, col, 14);
  // Visible columns run from 5 to 3292, which leaves 5 to the left and 50 to the right for the
  // average. The division drops the fraction.
  EXPECT_EQ(c->Black, int32_t(sum / (2460 * (3343 - 3288))));
}

TEST(RawLoaders, KodakBlackIsFourTimesTheSmallestVisibleValue) {
  const Fixture f = kodakLosslessJpeg();
  auto c = load(f.file);
  ASSERT_TRUE(c);
  // Starts at the largest value so that the first cell replaces it. The margins are left out; a
  // smallest visible value of 5 would give a black level of 20.
  uint32_t smallest = UINT32_MAX;
  for (int r = 0; r < f.height; ++r)
    for (int col = 0; col < f.width; ++col) smallest = std::min(smallest, f.value(r, col));
  EXPECT_EQ(c->Black, int32_t(4 * smallest));
}

TEST(RawLoaders, FujiDiagonalSamplesLandOnTheTurnedGrid) {
  auto c = load(fujiS5000().file);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->FujiRotate, 1);
  const struct {
    // The four corners of the block of 2152 rows by 1424 columns, where a wrong turn would leave
    // the grid, and two samples inside it.
    int row, col;
  } kSamples[] = {{0, 0}, {0, 1423}, {1, 7}, {2151, 0}, {2151, 1423}, {1000, 700}};
  for (const auto& s : kSamples) {
    SCOPED_TRACE(std::to_string(s.row) + "," + std::to_string(s.col));
    // A step along a sample row goes one up and one right; two sample rows down go one down and
    // one right. Sample (0, 0) lands at (1423, 0), (0, 1423) at (0, 1423) and (2151, 1423) at
    // (1075, 2499).
    EXPECT_EQ(cell(*c, 1423 + s.row / 2 - s.col, s.col + (s.row + 1) / 2), pattern(s.row, s.col, 14) << 2);
  }
}

TEST(RawLoaders, FoveonPixelsTakeThePredictorsOfAllThreeLayers) {
  const Fixture f = foveon();
  auto c = load(f.file);
  ASSERT_TRUE(c);
  // The fixture codes an index from 0 to 3 for each colour; this table turns it into the step
  // added to the predictor.
  const int32_t diffs[4] = {0, 100, -100, 7};
  for (int r = 0; r < f.height; ++r) {
    // Each colour has its own predictor, and all three begin again at 0 on every row.
    int32_t pred[3] = {0, 0, 0};
    for (int col = 0; col < f.width; ++col)
      for (int ch = 0; ch < 3; ++ch) {
        pred[ch] += diffs[f.value3(r, col, ch)];
        const uint16_t stored = c->Image[size_t(r) * size_t(f.width) + size_t(col)][size_t(ch)];
        // Only the stored value is held at 0; the predictor itself may go negative. Steps of -100,
        // 100, 100 store 0, 0, 100, whereas holding the predictor at 0 would give 0, 100, 200.
        ASSERT_EQ(stored, pred[ch] > 0 ? pred[ch] : 0) << r << "," << col << "," << ch;
      }
  }
}

TEST(RawLoaders, HalfSizeGathersEachTwoByTwoCellInOnePixel) {
  const Fixture f = nikonPlain(8, 4);
  auto c = load(f.file, true);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->ShrunkWidth, 4);
  ASSERT_EQ(c->ShrunkHeight, 2);
  // The pattern 0x16161616 has one red and one blue cell in each 2 x 2 block, and two greens.
  for (int r = 0; r < 4; ++r)
    for (int col = 0; col < 8; ++col) {
      const int colour = IERawFilterColor(*c, r, col);
      // Both greens of a block share channel 1 of one pixel, so a single cell does not determine
      // that value. Red and blue can be checked exactly: cell (3, 5) belongs to pixel 1 * 4 + 2 =
      // 6.
      if (colour != 1) {
        EXPECT_EQ(c->Image[size_t(r / 2) * 4 + size_t(col / 2)][size_t(colour)], f.value(r, col) << 2);
      }
    }
}

TEST(RawLoaders, LosslessJpegWithoutStartOfImageLeavesTheImageBlack) {
  Fixture f = kodakLosslessJpeg();
  // The unchanged file is loaded first, both to learn where its JPEG starts and to show that it
  // decodes.
  auto plain = load(f.file);
  ASSERT_TRUE(plain);
  // Break the start-of-image marker at the data offset.
  f.file[size_t(plain->DataOffset) + 1] = 0xD9;
  auto c = load(f.file);
  ASSERT_TRUE(c);
  for (const auto& px : c->Image) ASSERT_EQ(px[0] | px[1] | px[2] | px[3], 0);
}

// A lossless JPEG frame around hostile tables: the loader decodes at most the sensor's cells.
Bytes ljpegTiff(const Bytes& jpeg) {
  // The container still describes a 32 x 10 sensor, whatever size the JPEG put into it claims.
  Fixture base = kodakLosslessJpeg(32, 10);
  auto c = load(base.file);
  // Keeps everything before the picture data, so the directory still points to where the new JPEG
  // begins.
  Bytes file(base.file.begin(), base.file.begin() + c->DataOffset);
  file.insert(file.end(), jpeg.begin(), jpeg.end());
  return file;
}

TEST(RawLoaders, HostileLosslessJpegFramesStayInsideTheSensor) {
  const Bytes dht = {0xFF, 0xC4, 0, 21, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 0};
  // A SOF3 of 65535 x 65535 over a kilobyte of data.
  Bytes huge = {0xFF, 0xD8, 0xFF, 0xC3, 0, 14, 12, 0xFF, 0xFF, 0xFF, 0xFF, 2, 1, 0x11, 0, 2, 0x11, 0};
  // The code table has to come before the start-of-scan marker 0xFF 0xDA, since what follows that
  // header is read as coded data.
  huge.insert(huge.end(), dht.begin(), dht.end());
  huge.insert(huge.end(), {0xFF, 0xDA, 0, 10, 2, 1, 0, 2, 0x11, 1, 0, 0});
  huge.resize(huge.size() + 1024, 0x55);
  // A table whose counts promise 200 symbols but whose segment ends after 3: the rest are not read from beyond it.
  Bytes shortTable = {0xFF, 0xD8, 0xFF, 0xC3, 0, 14, 12, 0, 10, 0, 16, 2, 1, 0x11, 0, 2, 0x11, 0,
                      0xFF, 0xC4, 0, 22, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7,
                      0xFF, 0xDA, 0, 10, 2, 1, 0, 2, 0x11, 1, 0, 0, 0xAA, 0xBB};
  const struct {
    const char* name;
    Bytes jpeg;
  } kCases[] = {{"65535 x 65535 frame", huge}, {"symbols past the segment", shortTable}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    try {
      // A context or the overflow exception will both do, since the aim is staying within bounds.
      // A refusal or another text fails.
      auto c = load(ljpegTiff(k.jpeg));
      ASSERT_TRUE(c);
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), ": decoder table overflow");
    }
  }
}

TEST(RawLoaders, NikonCodeOfNoValidBitCountEndsTheLoader) {
  // The fourteenth code of Nikon's tree (ten 1 bits) has no valid bit count: nothing after it is stored.
  Fixture f = nikonCompressed(8, 4);
  auto good = load(f.file);
  ASSERT_TRUE(good);
  Bytes file(f.file.begin(), f.file.begin() + good->DataOffset);
  // Every bit is 1, so the invalid code is the first one read and even the first cell stays 0.
  file.insert(file.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  auto c = load(file);
  ASSERT_TRUE(c);
  for (const auto& px : c->Image) EXPECT_EQ(px[0] | px[1] | px[2] | px[3], 0);
}

TEST(RawLoaders, NikonCurveOfNoValuesStoresZeros) {
  Fixture f = nikonCompressed(8, 4);
  auto good = load(f.file);
  ASSERT_TRUE(good);
  Bytes file = f.file;
  // Both bytes of the 16-bit size are cleared, which makes it 0 in either byte order.
  file[size_t(good->CurveOffset) + 8] = 0;  // curve size 0
  file[size_t(good->CurveOffset) + 9] = 0;
  auto c = load(file);
  ASSERT_TRUE(c);
  for (const auto& px : c->Image) EXPECT_EQ(px[0] | px[1] | px[2] | px[3], 0);
}

TEST(RawLoaders, FoveonTableWithoutMatchingCodesOverflowsThePool) {
  Fixture f = foveon();
  // Clears the 4096 bytes from 2308 to 6403 that hold the codes. With no code to match, the
  // branches find no leaves and the tree grows until its pool is full, which must raise the
  // exception and not write past the end.
  for (size_t i = 260 + 2048; i < 260 + 2048 + 4096; ++i) f.file[i] = 0;
  TBytesStream s(f.file.data(), int64_t(f.file.size()));
  try {
    loadSensor(s, false, ie::detail::raw::kMaxCells);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), ": decoder table overflow");
  }
}

// The count of the curve entry (tag 291 of the raw sub-IFD) changed in place.
Bytes withCurveCount(Bytes file, uint32_t count) {
  // Looks for tag 0x0123 and type 3, low bytes first, and changes only the first match.
  for (size_t i = 8; i + 8 < file.size(); ++i)
    if (file[i] == 0x23 && file[i + 1] == 0x01 && file[i + 2] == 3 && file[i + 3] == 0) {
      // The count is written low byte first: 100000 is 0x000186A0 and becomes A0 86 01 00.
      for (int k = 0; k < 4; ++k) file[i + 4 + size_t(k)] = uint8_t(count >> (8 * k));
      return file;
    }
  // Marks the test as failed but still returns the file, so the caller goes on with the old count.
  ADD_FAILURE() << "no curve entry";
  return file;
}

TEST(RawLoaders, KodakCurveTakesAtMostItsTableAndNoneKeepsTheIdentity) {
  const Fixture f = kodakEasy();  // its curve multiplies by 13
  const struct {
    uint32_t count, factor;
  } kCases[] = {{256, 13}, {100000, 13}, {0, 1}};
  // A count of 100000 must give the same result as 256, and a count of 0 leaves the samples
  // unmapped.
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.count);
    auto c = load(withCurveCount(f.file, k.count));
    ASSERT_TRUE(c);
    // The product is formed before the shift: a sample of 200 is stored as 200 * 13 * 4 = 10400
    // with the curve and as 800 without it.
    for (int r = 0; r < f.height; ++r)
      for (int col = 0; col < f.width; ++col)
        ASSERT_EQ(cell(*c, r, col), pattern(r, col, 8) * k.factor << 2) << r << "," << col;
  }
}

TEST(RawLoaders, RadcMultiplierOfZeroEndsTheLoader) {
  auto c = load(kodakDc40Blank().file);
  // A multiplier of 0 stops the decoding but does not refuse the file: the camera is still named
  // and its cells stay 0.
  ASSERT_TRUE(c) << ie::detail::raw::lastFailure();
  EXPECT_STREQ(c->Model, "DC40");
  for (const auto& px : c->Image) ASSERT_EQ(px[0] | px[1] | px[2] | px[3], 0);
}

TEST(RawLoaders, CanonLowBitsAreFoundOnlyWhereAMarkerLikePairFollows540) {
  for (bool low : {false, true}) {
    const Fixture f = canonCrw(low);
    TBytesStream s(f.file.data(), int64_t(f.file.size()));
    ie::detail::raw::Input in(s, 4096);
    TIERawContext c;
    // The check is called directly on a bare context, so the stream is the one field set by hand.
    // The input is declared before the context and so outlives it.
    c.Stream = &in;
    EXPECT_EQ(IERawCanonHasLowBits(c), low);
  }
}

}  // namespace
