// Windows metafile records, one family per row, checked by pixel probes of the played
// picture (100 x 100 logical units onto 100 x 100 pixels), and malformed records.
#include <gtest/gtest.h>

#include "platform/regions.h"
#include "tests/platform/metafile/builders.h"
#include "tests/platform/metafile/play.h"

namespace {

using namespace mftest;

// A black one-pixel pen in slot 0 and a brush of the colour in slot 1, both selected.
Wmf penAndBrush(COLORREF brush) { return std::move(Wmf().pen(0, 0, kBlack).brush(0, brush).select(0).select(1)); }

// Objects are selected by order of creation. In the save row the slots are pen 0, green 1, red 2,
// so restoring undoes the selection of red. In the deleted-slot row blue takes the freed slot 1
// although red still holds slot 2. In the palette row the palette itself takes slot 0, the brush 1
// and the pen 2; the high byte 1 in 0x01000001 makes the low word an index, and entry 1 is red.
TEST(WmfRecords, EachFamilyDrawsByTheGdiRules) {
  // Four different colours, so a swapped row, column or colour channel shows up in the probes.
  const std::vector<uint8_t> dib2x2 = packedDib(24, {{kRed, kGreen}, {kBlue, kWhite}});
  // Here the values are palette indexes: 1 is red, so red lies on the diagonal from the top left.
  // Were the rows read bottom-up, it would lie on the other one.
  const std::vector<uint8_t> dib8TopDown =
      packedDib(8, {{1, 0}, {0, 1}}, {kWhite, kRed}, /*topDown=*/true);
  const struct {
    const char* name;
    // Copied or moved out of its chain, as the chain's temporary dies with its row. The stretch
    // blit is written through rec because its parameters have no colour usage word, unlike those
    // that stretchDib writes.
    Wmf wmf;
    // Probes sit on both sides of an edge where the rule is about edges. With a window extent of
    // 50 on 100 pixels, a rectangle to 25 ends before pixel 50: 48 is brush, 49 outline and 50
    // background. With the origin at (50, 50), the rectangle from 50 to 60 covers pixels 0 to 9,
    // so (55, 55) stays white.
    std::vector<Probe> probes;
    // Used for the arc, whose exact pixels depend on rounding: its quarter must hold 40 to 200
    // black pixels and the opposite quarter none, which also catches an arc drawn the wrong way
    // round.
    std::vector<InkCount> counts = {};
  } kCases[] = {
      {"rectangle: pen outline, brush inside, right and bottom edges left out",
       penAndBrush(kGreen).rectangle(10, 10, 50, 40),
       {{10, 10, kBlack}, {49, 39, kBlack}, {50, 40, kWhite}, {30, 25, kGreen}}},
      {"ellipse", penAndBrush(kRed).ellipse(20, 20, 80, 60), {{50, 40, kRed}, {21, 21, kWhite}, {50, 20, kBlack}}},
      {"rounded rectangle", penAndBrush(kBlue).roundRect(10, 10, 90, 90, 40, 40),
       {{11, 11, kWhite}, {50, 10, kBlack}, {50, 50, kBlue}}},
      {"line leaves its end point out", penAndBrush(kRed).moveTo(10, 50).lineTo(60, 50),
       {{10, 50, kBlack}, {59, 50, kBlack}, {60, 50, kWhite}}},
      {"polyline", penAndBrush(kRed).poly(0x0325, {{10, 10}, {50, 10}, {50, 50}}),
       {{30, 10, kBlack}, {50, 30, kBlack}, {50, 50, kWhite}, {30, 30, kWhite}}},
      {"polygon", penAndBrush(kBlue).poly(0x0324, {{10, 90}, {50, 10}, {90, 90}}), {{50, 60, kBlue}, {15, 20, kWhite}}},
      {"poly-polygon: a hole under the alternate rule",
       penAndBrush(kBlue).polyPolygon({{{10, 10}, {90, 10}, {90, 90}, {10, 90}}, {{30, 30}, {70, 30}, {70, 70}, {30, 70}}}),
       {{20, 20, kBlue}, {50, 50, kWhite}}},
      {"poly-polygon: filled under the winding rule",
       penAndBrush(kBlue).fillMode(WINDING).polyPolygon(
           {{{10, 10}, {90, 10}, {90, 90}, {10, 90}}, {{30, 30}, {70, 30}, {70, 70}, {30, 70}}}),
       {{20, 20, kBlue}, {50, 50, kBlue}}},
      {"arc: counter-clockwise from the right to the top",
       penAndBrush(kRed).arc(0x0817, 10, 10, 90, 90, 90, 50, 50, 10), {},
       {{TRect(50, 10, 91, 51), kBlack, 40, 200}, {TRect(10, 50, 50, 91), kBlack, 0, 0}}},
      {"pie", penAndBrush(kRed).arc(0x081A, 10, 10, 90, 90, 90, 50, 50, 10), {{62, 38, kRed}, {38, 62, kWhite}}},
      {"chord: the upper half", penAndBrush(kRed).arc(0x0830, 10, 10, 90, 90, 90, 50, 10, 50),
       {{50, 30, kRed}, {50, 70, kWhite}}},
      {"hatched brush", Wmf().pen(5, 0, 0).brush(2, kRed, HS_CROSS).select(0).select(1).bkMode(TRANSPARENT).rectangle(0, 0, 100, 100),
       {{0, 0, kRed}, {8, 3, kRed}, {3, 3, kWhite}}},
      {"pixel", Wmf().pixel(30, 40, kRed), {{30, 40, kRed}, {31, 40, kWhite}}},
      {"save and restore the context",
       Wmf().pen(0, 0, kBlack).brush(0, kGreen).brush(0, kRed).select(0).select(1).save().select(2).restore(-1).rectangle(0, 0, 50, 50),
       {{25, 25, kGreen}}},
      {"a deleted slot is taken by the next object",
       Wmf().pen(0, 0, kBlack).brush(0, kGreen).brush(0, kRed).remove(1).brush(0, kBlue).select(0).select(1).rectangle(0, 0, 50, 50),
       {{25, 25, kBlue}}},
      {"intersecting clip", penAndBrush(kGreen).clipRect(0x0416, 20, 20, 40, 40).rectangle(0, 0, 100, 100),
       {{30, 30, kGreen}, {10, 10, kWhite}, {45, 30, kWhite}}},
      {"excluding clip", penAndBrush(kGreen).clipRect(0x0415, 20, 20, 40, 40).rectangle(0, 0, 100, 100),
       {{30, 30, kWhite}, {10, 10, kGreen}, {45, 30, kGreen}}},
      {"clip saved and restored", penAndBrush(kGreen).save().clipRect(0x0416, 20, 20, 40, 40).restore(-1).rectangle(0, 0, 100, 100),
       {{10, 10, kGreen}}},
      {"raster operation: inverting pen", Wmf().rop2(R2_NOT).moveTo(10, 50).lineTo(60, 50), {{30, 50, kBlack}}},
      {"raster operation: no-op pen", Wmf().rop2(R2_NOP).moveTo(10, 50).lineTo(60, 50), {{30, 50, kWhite}}},
      {"window extent scales", penAndBrush(kGreen).windowExt(50, 50).rectangle(0, 0, 25, 25),
       {{48, 48, kGreen}, {49, 49, kBlack}, {50, 50, kWhite}}},
      {"window origin moves", penAndBrush(kGreen).windowOrg(50, 50).rectangle(50, 50, 60, 60),
       {{5, 5, kGreen}, {55, 55, kWhite}}},
      {"palette colours: a brush of palette entry 1",
       Wmf().rec(0x00F7, {0x300, 2}, {0, 0, 0, 0, 0xFF, 0, 0, 0}).rec(0x0234, {0}).brush(0, 0x01000001).select(1)
           .pen(5, 0, 0).select(2).rectangle(0, 0, 50, 50),
       {{25, 25, kRed}}},
      {"DIB stretch blit", Wmf().rec(0x0B41, {int(SRCCOPY & 0xFFFF), int(SRCCOPY >> 16), 2, 2, 0, 0, 40, 40, 10, 10}, dib2x2),
       {{15, 15, kRed}, {45, 15, kGreen}, {15, 45, kBlue}, {45, 45, kWhite}}},
      {"stretched 24-bit DIB, bottom-up rows", Wmf().stretchDib(10, 10, 40, 40, 0, 0, 2, 2, dib2x2),
       {{15, 15, kRed}, {45, 15, kGreen}, {15, 45, kBlue}, {45, 45, kWhite}, {5, 5, kWhite}}},
      {"8-bit DIB with a palette, top-down rows", Wmf().stretchDib(0, 0, 20, 20, 0, 0, 2, 2, dib8TopDown),
       {{5, 5, kRed}, {15, 5, kWhite}, {5, 15, kWhite}, {15, 15, kRed}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // At 96 units per inch one unit is one pixel, so record coordinates and probe coordinates are
    // the same until a row changes the window. A play that ends with a failure also fails the row,
    // even if its pixels match.
    check(play(c.wmf.placeable(0, 0, 100, 100, 96)), c.probes, c.counts);
  }
}

TEST(WmfRecords, RegionObjectsClipAndFill) {
  // A region of one scan: rows 20..40, columns 20..40.
  auto region = [] {
    std::vector<uint8_t> t;
    // The object's fixed part, eleven words: the 6 marks a region, the 1 is the number of scans,
    // and the last four are the bounding box.
    for (int v : {0, 6, 0, 0, 0, 1, 0, 20, 20, 40, 40}) put16(t, uint32_t(v));
    // One scan: the number of x values (2, not one pair), top, bottom, left, right, and the count
    // repeated at the end.
    for (int v : {2, 20, 40, 20, 40, 2}) put16(t, uint32_t(v));
    return t;
  }();
  // Slots: 0 pen, 1 brush, 2 region.
  Wmf clip = penAndBrush(kGreen);
  // The region is the third object created, hence slot 2. It must exist before it is selected, and
  // be selected before the rectangle it clips.
  clip.rec(0x06FF, {}, region).rec(0x012C, {2}).rectangle(0, 0, 100, 100);
  check(play(clip.placeable(0, 0, 100, 100, 96)), {{30, 30, kGreen}, {10, 10, kWhite}, {45, 45, kWhite}});
  // A new builder, as the old one still holds the clip and the rectangle, which would hide what
  // the fill alone does.
  Wmf fill = penAndBrush(kGreen);
  fill.rec(0x06FF, {}, region).rec(0x0228, {2, 1});  // FillRegion(region 2, brush 1)
  // No rectangle is drawn this time, so the green at (30, 30) can only come from the region fill.
  check(play(fill.placeable(0, 0, 100, 100, 96)), {{30, 30, kGreen}, {10, 10, kWhite}});
}

TEST(WmfRecords, TextTakesItsColourBackgroundAndAlignment) {
  gfxtest::ensureGuiApplication();
  // Wider than the other pictures, at one unit per pixel, to leave room for the text.
  auto drawn = [](Wmf w) { return play(w.placeable(0, 0, 200, 100, 96)); };
  const Played top = drawn(std::move(Wmf().textColor(kRed).bkMode(TRANSPARENT).textOut(20, 50, "HIH")));
  const TRect topInk = gfxtest::inkBox(*top.bitmap, kRed);
  // The comparisons below need a box with ink in it, so the test stops if nothing was drawn.
  ASSERT_FALSE(topInk.IsEmpty());
  // By default the reference point is the text's top left corner, so no ink may lie above or left
  // of (20, 50).
  EXPECT_GE(topInk.Top, 50);
  EXPECT_GE(topInk.Left, 20);
  const Played bottom = drawn(std::move(Wmf().textColor(kRed).bkMode(TRANSPARENT).textAlign(TA_BOTTOM).textOut(20, 50, "HIH")));
  // With bottom alignment the text ends at y = 50 instead. The box's lower edge is exclusive, so
  // 51 allows ink in row 50 and no lower.
  EXPECT_LE(gfxtest::inkBox(*bottom.bitmap, kRed).Bottom, 51);
  const Played opaque = drawn(std::move(Wmf().textColor(kRed).bkColor(kBlue).bkMode(OPAQUE).textOut(20, 50, "HIH")));
  // An opaque background fills the cells around the letters. The exact count depends on the font,
  // so only a low minimum is asked for.
  EXPECT_GT(gfxtest::countInk(*opaque.bitmap, kBlue, TRect(0, 0, 200, 100)), 20);
  EXPECT_EQ(gfxtest::countInk(*top.bitmap, kBlue, TRect(0, 0, 200, 100)), 0);
}

TEST(WmfRecords, MalformedRecordsEndThePlayWithTheirReason) {
  std::vector<uint8_t> pastEnd;
  // 1000 words are 2000 bytes, far more than the file has left.
  put32(pastEnd, 1000);
  put16(pastEnd, 0x041B);
  std::vector<uint8_t> zeroWords;
  // A size of 0 would leave a player at the same record for ever, so it has to be refused and not
  // stepped over.
  put32(zeroWords, 0);
  put16(zeroWords, 0x041B);
  std::vector<uint8_t> hugeDib = packedDib(24, {{0}});
  // Overwrites the low bytes of width and height (0x7530 = 30000) and leaves the pixel data of one
  // pixel. At 24 bits that describes 90000 * 30000 = 2.7 billion bytes, beyond a signed 32-bit
  // number, so the size must be judged before it is multiplied in 32 bits or allocated.
  hugeDib[4] = 0x30, hugeDib[5] = 0x75, hugeDib[8] = 0x30, hugeDib[9] = 0x75;  // 30000 x 30000
  std::vector<uint8_t> shortBits = packedDib(24, {{1, 2, 3}, {4, 5, 6}});
  // Each row is 9 bytes padded to 12, so 24 in all. Cutting 8 leaves 16: one full row and part of
  // the second.
  shortBits.resize(shortBits.size() - 8);
  // The bad record follows a complete green rectangle. In the poly-polygon row the counts 0xFFFF +
  // 0xFFFF make 131070 points but wrap to 65534 in 16 bits; either is far more than the one point
  // that follows.
  const struct {
    const char* name;
    Wmf wmf;
    const char* reason;
  } kBad[] = {
      {"record longer than the file", std::move(penAndBrush(kGreen).rectangle(0, 0, 50, 50).raw(pastEnd)), "runs past the end"},
      {"record of no words", std::move(penAndBrush(kGreen).rectangle(0, 0, 50, 50).raw(zeroWords)), "of 0 words"},
      {"polygon counting more points than it holds",
       std::move(penAndBrush(kGreen).rectangle(0, 0, 50, 50).rec(0x0324, {30000, 1, 1, 2, 2})), "is cut short"},
      {"poly-polygon counts beyond the record",
       std::move(penAndBrush(kGreen).rectangle(0, 0, 50, 50).rec(0x0538, {2, 0xFFFF, 0xFFFF, 1, 1})), "is cut short"},
      {"DIB too large", std::move(penAndBrush(kGreen).rectangle(0, 0, 50, 50).stretchDib(0, 0, 10, 10, 0, 0, 1, 1, hugeDib)),
       "too large"},
      {"DIB with missing rows", std::move(penAndBrush(kGreen).rectangle(0, 0, 50, 50).stretchDib(0, 0, 10, 10, 0, 0, 3, 2, shortBits)),
       "the record holds"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    // The file's headers are well formed, so loading succeeds and the fault is met only while
    // playing, where it is reported as text and not thrown.
    const Played p = play(c.wmf.placeable(0, 0, 100, 100, 96));
    // A part of the message is enough to show that the intended check stopped the play.
    EXPECT_NE(p.failure.find(c.reason), std::string::npos) << p.failure;
    EXPECT_EQ(p.bitmap->GetPixelColor(25, 25), kGreen) << "what came before is drawn";
  }
}

}  // namespace
