// Enhanced metafile records, one family per row, checked by pixel probes of the played
// picture (100 x 100 pixels at 96 dpi onto 100 x 100 pixels), and malformed records.
#include <gtest/gtest.h>

#include "platform/regions.h"
#include "tests/platform/metafile/builders.h"
#include "tests/platform/metafile/play.h"

namespace {

using namespace mftest;

// The high bit of a handle marks the rest as a stock object's number, so such an object is
// selected without being created.
constexpr uint32_t kStock = 0x80000000u;

// A black one-pixel pen in handle 1 and a brush of the colour in handle 2, both selected.
Emf penAndBrush(COLORREF brush) { return std::move(Emf(100, 100).pen(1, PS_SOLID, 0, kBlack).brush(2, BS_SOLID, brush).select(1).select(2)); }

// A 32-byte header (its own size, type 1 for rectangles, their count, their bytes at 16 each, and
// a bounding box left empty) followed by the rectangles. One rectangle gives 48 bytes.
std::vector<uint8_t> regionData(std::initializer_list<TRect> rects) {
  std::vector<uint8_t> d = Emf::ints({32, 1, int64_t(rects.size()), int64_t(rects.size() * 16), 0, 0, 0, 0});
  for (const TRect& r : rects) d = Emf::cat(d, Emf::ints({r.Left, r.Top, r.Right, r.Bottom}));
  return d;
}

// Probes follow from each row's mapping. In the turned world the corners (0, 0) and (20, 10) land
// on (50, 10) and (40, 30), so (45, 20) is inside and (45, 35) below. In tenths of a millimetre
// 100 units are 10 mm, about 38 pixels, measured upwards from y = 100: (20, 80) is inside and (20,
// 50) above.
TEST(EmfRecords, EachFamilyDrawsByTheGdiRules) {
  const std::vector<uint8_t> dib = packedDib(24, {{kRed, kGreen}, {kBlue, kWhite}});
  const std::vector<uint8_t> dib32TopDown = packedDib(32, {{kRed, kGreen}, {kBlue, kWhite}}, {}, true);
  const std::vector<uint8_t> clip = regionData({TRect(20, 20, 40, 40)});
  const struct {
    const char* name;
    Emf emf;
    std::vector<Probe> probes;
    // Defaulted, so a row gives boxes only where single pixels say too little. The curve's
    // midpoint is ((10 + 3*30 + 3*70 + 90) / 8, (50 + 3*10 + 3*90 + 50) / 8) = (50, 50); the box
    // without ink above y = 35 shows that the line bends towards its control points at y = 10 and
    // does not pass through them.
    std::vector<InkCount> counts = {};
  } kCases[] = {
      {"rectangle with created pen and brush", penAndBrush(kGreen).rectangle(10, 10, 50, 40),
       {{10, 10, kBlack}, {49, 39, kBlack}, {50, 40, kWhite}, {30, 25, kGreen}}},
      {"stock objects", std::move(Emf(100, 100).select(kStock | NULL_PEN).select(kStock | BLACK_BRUSH).ellipse(10, 10, 90, 90)),
       {{50, 50, kBlack}, {12, 12, kWhite}}},
      {"a turned world: (x, y) to (50 - y, 10 + x)", penAndBrush(kGreen).worldTransform(0, 1, -1, 0, 50, 10).rectangle(0, 0, 20, 10),
       {{45, 20, kGreen}, {45, 5, kWhite}, {30, 20, kWhite}, {45, 35, kWhite}}},
      {"anisotropic window and viewport",
       penAndBrush(kGreen).mapMode(8).windowExt(10, 10).viewportExt(100, 100).rectangle(1, 1, 5, 5),
       {{10, 10, kBlack}, {30, 30, kGreen}, {50, 50, kWhite}}},
      {"tenths of a millimetre, y pointing up",
       penAndBrush(kGreen).mapMode(2).viewportOrg(0, 100).rectangle(0, 0, 100, 100),
       {{20, 80, kGreen}, {20, 50, kWhite}}},
      {"a filled path", penAndBrush(kBlue).r(59, {}).moveTo(10, 90).lineTo(50, 10).lineTo(90, 90).r(61, {}).r(60, {}).r(62, {0, 0, 0, 0}),
       {{50, 60, kBlue}, {15, 20, kWhite}}},
      {"a path as the clip", penAndBrush(kBlue).r(59, {}).rectangle(20, 20, 40, 40).r(60, {}).r(67, {RGN_COPY}).rectangle(0, 0, 100, 100),
       {{30, 30, kBlue}, {10, 10, kWhite}}},
      {"clip region", penAndBrush(kGreen).rec(75, Emf::cat(Emf::ints({int64_t(clip.size()), RGN_COPY}), clip)).rectangle(0, 0, 100, 100),
       {{30, 30, kGreen}, {10, 10, kWhite}}},
      {"an EMF+ comment is skipped, its fallback drawn",
       penAndBrush(kGreen).comment({'E', 'M', 'F', '+', 1, 0x40, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}).rectangle(10, 10, 50, 40),
       {{30, 25, kGreen}}},
      {"Bézier curve through its end points", std::move(Emf(100, 100).poly(2, {{10, 50}, {30, 10}, {70, 90}, {90, 50}})),
       {{10, 50, kBlack}, {50, 50, kBlack}},
       {{TRect(0, 0, 50, 45), kBlack, 1, 100}, {TRect(50, 56, 100, 100), kBlack, 1, 100}, {TRect(0, 0, 100, 35), kBlack, 0, 0}}},
      {"stretched DIB, bottom-up", std::move(Emf(100, 100).stretchDibits(10, 10, 40, 40, 0, 0, 2, 2, dib, 40)),
       {{15, 15, kRed}, {45, 15, kGreen}, {15, 45, kBlue}, {45, 45, kWhite}}},
      {"32-bit DIB, top-down", std::move(Emf(100, 100).stretchDibits(0, 0, 20, 20, 0, 0, 2, 2, dib32TopDown, 40)),
       {{5, 5, kRed}, {15, 5, kGreen}, {5, 15, kBlue}}},
      {"saved and restored transform",
       penAndBrush(kGreen).r(33, {}).worldTransform(1, 0, 0, 1, 50, 50).r(34, {-1}).rectangle(0, 0, 20, 20),
       {{10, 10, kGreen}, {60, 60, kWhite}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    check(play(c.emf.bytes()), c.probes, c.counts);
  }
}

// A clip region of many rectangles (a checkerboard of single pixels) is built at once.
TEST(EmfRecords, ClipRegionOfManyRectangles) {
  // Odd rows start one pixel to the right, giving 100 rows of 50 cells, 5000 rectangles in 80000
  // bytes.
  std::vector<TRect> cells;
  for (int y = 0; y < 100; ++y)
    for (int x = y % 2; x < 100; x += 2) cells.push_back(TRect(x, y, x + 1, y + 1));
  std::vector<uint8_t> data = Emf::ints({32, 1, int64_t(cells.size()), int64_t(cells.size() * 16), 0, 0, 100, 100});
  for (const TRect& r : cells) data = Emf::cat(data, Emf::ints({r.Left, r.Top, r.Right, r.Bottom}));
  const Played p =
      play(penAndBrush(kGreen).rec(75, Emf::cat(Emf::ints({int64_t(data.size()), RGN_COPY}), data)).rectangle(0, 0, 100, 100).bytes());
  // (0, 0) is black because the rectangle's outline passes through that open cell; (1, 1) is the
  // first open cell inside the outline.
  check(p, {{0, 0, kBlack}, {1, 0, kWhite}, {1, 1, kGreen}, {50, 50, kGreen}, {51, 50, kWhite}});
}

TEST(EmfRecords, WideTextIsDrawn) {
  // Qt needs a GUI application before fonts can be used.
  gfxtest::ensureGuiApplication();
  // The string offset of 76 is the 8-byte record header plus these 17 fields; text appended to
  // this vector therefore starts exactly there.
  std::vector<uint8_t> text = Emf::ints({0, 0, -1, -1, 1, 0, 0, 20, 40, 3, 76, 0, 0, 0, -1, -1, 0});
  // The final 0 is not text, as the count is 3: it brings 6 bytes up to 8, keeping the record a
  // multiple of four.
  for (int c : {int('H'), 0xE9, int('H'), 0}) put16(text, uint32_t(c));  // "HéH"
  const Played p = play(Emf(100, 100).r(24, {kRed}).r(18, {TRANSPARENT}).rec(84, text).bytes());
  EXPECT_EQ(p.failure, "");
  const TRect ink = gfxtest::inkBox(*p.bitmap, kRed);
  // The edges of an empty box would say nothing about the text's position, so the test stops here.
  ASSERT_FALSE(ink.IsEmpty());
  EXPECT_GE(ink.Left, 20);
  EXPECT_GE(ink.Top, 40);
}

TEST(EmfRecords, MalformedRecordsEndThePlayWithTheirReason) {
  const std::vector<uint8_t> dib = packedDib(24, {{kRed}});
  // Each row draws a good green rectangle first. The numbers aim at 32-bit overflow: the
  // poly-polygon counts 0xFFFFFFFF + 4 wrap to 3, just the total it states, and the bitmap offset
  // 0x7FFFFFF0 plus 40 passes the largest signed value. Sums and products must therefore be
  // checked in a wider type.
  const struct {
    const char* name;
    Emf emf;
    const char* reason;
  } kBad[] = {
      {"rectangle without its box", std::move(penAndBrush(kGreen).rectangle(0, 0, 50, 50).r(43, {})), "record 43 at offset"},
      {"polyline counting more points than it holds",
       std::move(penAndBrush(kGreen).rectangle(0, 0, 50, 50).r(4, {0, 0, 0, 0, 0x7FFFFFFF, 1, 1})), "malformed"},
      {"poly-polygon counts that do not add up",
       std::move(penAndBrush(kGreen).rectangle(0, 0, 50, 50).r(8, {0, 0, 0, 0, 2, 3, 0xFFFFFFFF, 4, 1, 1})), "malformed"},
      {"bitmap offsets outside the record",
       std::move(penAndBrush(kGreen).rectangle(0, 0, 50, 50).r(81, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0x7FFFFFF0, 40, 80, 4, 0, SRCCOPY, 10, 10})),
       "malformed"},
      {"clip region with more rectangles than bytes",
       std::move(penAndBrush(kGreen).rectangle(0, 0, 50, 50).r(75, {32, RGN_COPY, 32, 1, 1000, 16000, 0, 0, 0, 0})), "malformed"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    const Played p = play(c.emf.bytes());
    EXPECT_NE(p.failure.find(c.reason), std::string::npos) << p.failure;
    EXPECT_EQ(p.bitmap->GetPixelColor(25, 25), kGreen) << "what came before is drawn";
  }
  // Record sizes that run past the end of the file or could never move on.
  for (int64_t size : {400, 0, 4}) {
    // The good record is 24 bytes long. 400 reaches beyond the data, while 0 and 4 are below the 8
    // bytes of type and size; all three must give the same reason.
    SCOPED_TRACE(size);
    std::vector<uint8_t> cut = penAndBrush(kGreen).rectangle(0, 0, 50, 50).bytes();
    // Removed so that the bad record is the last thing in the file. The totals in the header stay
    // as they were.
    cut.erase(cut.end() - 20, cut.end());  // the end record
    const std::vector<uint8_t> tail = Emf::ints({43, size, 0, 0, 10, 10});
    cut.insert(cut.end(), tail.begin(), tail.end());
    const Played p = play(cut);
    EXPECT_NE(p.failure.find("runs past the end"), std::string::npos) << p.failure;
    EXPECT_EQ(p.bitmap->GetPixelColor(25, 25), kGreen);
  }
}

}  // namespace
