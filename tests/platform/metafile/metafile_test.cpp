// The metafile object: headers and sizes, refused inputs, the same drawing as placeable and
// plain WMF, and a comparison with libwmf's renderer.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/metafile.h"
#include "tests/platform/graphics/pixels.h"
#include "tests/platform/metafile/builders.h"

namespace {

using mftest::Emf;
using mftest::Wmf;

// A refused input leaves here as an exception, which the refusal test below catches.
void load(TMetafile& m, const std::vector<uint8_t>& bytes) {
  TBytesStream s(bytes.data(), int64_t(bytes.size()));
  m.LoadFromStream(s);
}

// Sizes follow from units per inch at 96 pixels and 2540 hundredths of a millimetre: 600 units at
// 600 per inch are 96 pixels and 2540. Results are rounded, not cut: 200 units at 96 per inch are
// 5291.67, so 5292. Without window records the bounds enclose the drawn points and end one past
// them, so points up to (50, 60) give 51 and 61. An enhanced file's bounds are its frame, already
// in hundredths of a millimetre.
TEST(Metafile, HeadersGiveKindBoundsAndSize) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool enhanced;
    TRect bounds;
    int inch, width, height, mmWidth, mmHeight;
  } kCases[] = {
      {"placeable, twips", Wmf().placeable(0, 0, 1440, 720, 1440), false, {0, 0, 1440, 720}, 1440, 96, 48, 2540, 1270},
      {"placeable, offset bounds", Wmf().placeable(-100, 50, 500, 350, 600), false, {-100, 50, 500, 350}, 600, 96, 48,
       2540, 1270},
      {"plain, window records", Wmf().windowOrg(10, 20).windowExt(200, 100).plain(), false, {10, 20, 210, 120}, 96,
       200, 100, 5292, 2646},
      {"plain, no window: the extent of its drawing",
       Wmf().poly(0x0324, {{10, 20}, {40, 20}, {25, 60}}).moveTo(5, 5).lineTo(50, 8).plain(), false, {5, 5, 51, 61}, 96, 46,
       56, 1217, 1482},
      {"plain, nothing drawn", Wmf().bkMode(1).plain(), false, {}, 96, 0, 0, 0, 0},
      {"enhanced", Emf(96, 48).bytes(), true, {0, 0, 2540, 1270}, 0, 96, 48, 2540, 1270},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new object per row, so no size can be left over from the row before.
    TMetafile m;
    load(m, c.bytes);
    EXPECT_EQ(m.Enhanced(), c.enhanced);
    EXPECT_EQ(m.Bounds(), c.bounds);
    EXPECT_EQ(m.Inch(), c.inch);
    EXPECT_EQ(m.Width(), c.width);
    EXPECT_EQ(m.Height(), c.height);
    EXPECT_EQ(m.MMWidth(), c.mmWidth);
    EXPECT_EQ(m.MMHeight(), c.mmHeight);
  }
}

TEST(Metafile, AnythingElseIsRefusedWithItsReasonAndTheOldPictureStays) {
  std::vector<uint8_t> badEmf = Emf(10, 10).bytes();
  // Byte 40 starts the EMF signature. Without it the data is tried as a WMF, where the record type
  // 1 reads as header type 1 followed by 0 words, which is the reason expected below.
  badEmf[40] = 'X';
  std::vector<uint8_t> hugeHeader = Emf(10, 10).bytes();
  // Bytes 4 to 7 hold the header record's size, here 0x7FFFFFF0 = 2147483632, close to the signed
  // limit.
  hugeHeader[4] = 0xF0, hugeHeader[5] = 0xFF, hugeHeader[6] = 0xFF, hugeHeader[7] = 0x7F;
  std::vector<uint8_t> zeroInch = Wmf().placeable(0, 0, 10, 10, 96);
  // The units per inch follow the 4-byte key, the handle and the box, at offset 14. The checksum
  // is not recomputed, yet the expected reason is still the units.
  zeroInch[14] = zeroInch[15] = 0;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } kBad[] = {
      {"nothing", {}, "0 bytes are no metafile"},
      {"a PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1},
       "header type 20617 with 18254 words"},
      {"placeable header cut short", std::vector<uint8_t>{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 1}, "placeable header cut short"},
      {"placeable with 0 units per inch", zeroInch, "0 units per inch"},
      {"EMF header larger than the file", hugeHeader, "header record of 2147483632 bytes"},
      {"EMF without its signature", badEmf, "WMF: header type 1 with 0 words"},
  };
  // Loaded once, outside the loop: each refusal must leave this 96-pixel picture in place for the
  // next row too.
  TMetafile m;
  load(m, Wmf().placeable(0, 0, 96, 96, 96));
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    try {
      load(m, c.bytes);
      // Reached only if the load did not throw.
      ADD_FAILURE() << "accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(m.Width(), 96);
  }
}

// One drawing, three ways: pen and brush objects, a filled rectangle, an ellipse and a line.
Wmf drawing() {
  Wmf w;
  // The pen takes slot 0 and the brush slot 1. Removing slot 1 after the rectangle frees it, so
  // the next brush lands there and select(1) means the new one.
  w.pen(0, 1, 0x0000FF).brush(0, 0x00FF00).select(0).select(1).rectangle(10, 10, 60, 40).remove(1);
  w.brush(0, 0xFF0000).select(1).ellipse(30, 30, 90, 90).moveTo(0, 99).lineTo(99, 0);
  return w;
}

TEST(Metafile, PlaceableAndPlainWmfOfTheSameDrawingAgree) {
  TMetafile placeable, plain;
  load(placeable, drawing().placeable(0, 0, 100, 100, 96));
  // The plain one states its size by its window records, ahead of the same drawing.
  std::vector<uint8_t> bytes = Wmf().windowOrg(0, 0).windowExt(100, 100).plain();
  const std::vector<uint8_t> body = drawing().plain();
  // The end record is 6 bytes, and a player stops at it, so it must go before more records are
  // joined on.
  bytes.erase(bytes.end() - 6, bytes.end());  // its end record
  // Skips the second file's 18-byte header. The first header stays unchanged, so its size field
  // still describes the window records alone.
  bytes.insert(bytes.end(), body.begin() + 18, body.end());
  load(plain, bytes);
  // Both pictures must have the same size before comparing them pixel by pixel means anything.
  ASSERT_EQ(plain.Width(), 100);
  auto a = gfxtest::blank(100, 100, 0xFFFFFF, pf24bit), b = gfxtest::blank(100, 100, 0xFFFFFF, pf24bit);
  a->Canvas()->Draw(0, 0, &placeable);
  b->Canvas()->Draw(0, 0, &plain);
  EXPECT_EQ(placeable.PlayFailure(), "");
  EXPECT_EQ(plain.PlayFailure(), "");
  // Differences are summed, as true counts 1, so a mismatch reports one number instead of up to
  // 10000 failures.
  int differing = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) differing += a->GetPixelColor(x, y) != b->GetPixelColor(x, y);
  EXPECT_EQ(differing, 0);
  // As both bitmaps are equal by now, probing one is enough. The probes avoid the diagonal line,
  // which at x = 60 runs near y = 39.
  EXPECT_EQ(a->GetPixelColor(20, 20), 0x00FF00u);  // the rectangle's brush
  EXPECT_EQ(a->GetPixelColor(10, 20), 0x0000FFu);  // its pen
  EXPECT_EQ(a->GetPixelColor(60, 75), 0xFF0000u);  // the ellipse's brush
}

TEST(Metafile, DrawingStretchesToTheRectangleAndKeepsTheCanvasState) {
  TMetafile m;
  // Pen and brush are both black, so outline and inside form one box of ink to measure.
  load(m, Wmf().brush(0, 0x000000).select(0).pen(0, 0, 0).select(1).rectangle(0, 0, 50, 50).placeable(0, 0, 100, 100, 96));
  auto b = gfxtest::blank(200, 100, 0xFFFFFF, pf24bit);
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(clYellow);
  // Doubles the width and leaves the height: the 50-unit square must cover 100 x 50 pixels.
  m.SetWidth(200);
  c->Draw(0, 0, &m);
  EXPECT_EQ(gfxtest::inkBox(*b, 0), TRect(0, 0, 100, 50));
  // The picture selected its own black brush while playing, so the yellow one must have been put
  // back.
  EXPECT_EQ(c->Brush()->Color(), clYellow);
  EXPECT_EQ(GetROP2(c), R2_COPYPEN);
}

// libwmf's renderer draws the same file; without anti-aliasing on either side the pictures
// differ only along edges, where the two rasterisers round differently. wmf2gd renders at
// 72 dots per inch and fits the drawing's extent to its picture, so the drawing fills its
// bounds with a framed background.
TEST(Metafile, AgreesWithLibwmf) {
  if (std::system("command -v wmf2gd > /dev/null 2>&1") != 0) GTEST_SKIP() << "wmf2gd (libwmf-bin) is not installed";
  // The process id keeps test runs going on at the same time out of each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vep_wmf_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path wmf = dir / "drawing.wmf", png = dir / "drawing.png";
  Wmf w;
  // Nothing is removed in this drawing, so slots just count up: pen 0, brush 1, brush 2, pen 3,
  // brush 4.
  w.pen(0, 1, 0x000000).brush(0, 0xF0F0F0).select(0).select(1).rectangle(0, 0, 400, 200);
  w.brush(0, 0x00C000).select(2).rectangle(20, 20, 180, 100);
  w.pen(0, 1, 0x0000C0).brush(0, 0xC00000).select(3).select(4);
  w.poly(0x0324, {{10, 190}, {90, 120}, {170, 190}});
  w.polyPolygon({{{200, 20}, {380, 20}, {380, 180}, {200, 180}}, {{250, 60}, {330, 60}, {330, 140}, {250, 140}}});
  w.moveTo(200, 190).lineTo(390, 110);
  const std::vector<uint8_t> bytes = w.placeable(0, 0, 400, 200, 96);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // wmf2gd reads it.
  std::ofstream(wmf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const auto render = [&](const std::string& options) {
    const std::string cmd = "wmf2gd " + options + " -t png -o '" + png.string() + "' '" + wmf.string() + "' > /dev/null 2>&1";
    // The image is read into memory at once, so the second call may overwrite the same PNG. A
    // failed command gives a null image.
    return std::system(cmd.c_str()) == 0 ? QImage(QString::fromStdString(png.string())) : QImage();
  };
  const QImage natural = render("");
  const QImage theirs = render(std::string("--maxsize --maxwidth=400 --maxheight=200"));
  // Removed ahead of the assertions, which would leave the function and the files behind.
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(natural.isNull());
  ASSERT_FALSE(theirs.isNull());

  TMetafile m;
  load(m, bytes);
  // The header's size, at libwmf's 72 dots per inch.
  EXPECT_EQ(natural.width(), std::lround(m.MMWidth() * 72 / 2540.0));
  // 200 units at 96 per inch are 5292 hundredths of a millimetre; times 72 / 2540 that is 150.01,
  // hence the rounding.
  EXPECT_EQ(natural.height(), std::lround(m.MMHeight() * 72 / 2540.0));
  ASSERT_EQ(theirs.width(), m.Width());
  ASSERT_EQ(theirs.height(), m.Height());
  auto ours = gfxtest::blank(m.Width(), m.Height(), 0xFFFFFF, pf24bit);
  ours->Canvas()->Draw(0, 0, &m);
  // libwmf draws rectangles with their right and bottom edges, which GDI leaves out: each of
  // our pixels is compared with the nearest of theirs within one pixel.
  double total = 0;
  for (int y = 0; y < theirs.height(); ++y)
    for (int x = 0; x < theirs.width(); ++x) {
      const COLORREF o = ours->GetPixelColor(x, y);
      // The largest possible sum over three channels. The centre pixel is always valid, so this
      // start value never survives as an error of its own.
      int best = 3 * 255;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // At the border some neighbours lie outside the picture.
          if (!theirs.valid(x + dx, y + dy)) continue;
          const QRgb t = theirs.pixel(x + dx, y + dy);
          best = std::min(best, std::abs(qRed(t) - int(GetRValue(o))) + std::abs(qGreen(t) - int(GetGValue(o))) +
                                    std::abs(qBlue(t) - int(GetBValue(o))));
        }
      total += best;
    }
  // Averaged over 400 * 200 * 3 = 240000 channel values, so the limit of 1.0 allows about 313
  // pixels that are black on one side and white on the other.
  const double mean = total / (3.0 * theirs.width() * theirs.height());
  EXPECT_LT(mean, 1.0) << "mean difference per channel";
}

}  // namespace
