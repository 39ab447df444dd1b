// Resampling, resize, crop, flip, fill and rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

namespace {

// Builds a 24-bit grey picture from a list read row by row, each value going into all three
// channels. The iterator is not checked against the end, so the list must hold at least w * h
// values. The caller owns the result; the tests here put it straight into a unique_ptr.
TIEBitmap* grey24(int w, int h, std::initializer_list<uint8_t> values) {
  auto* b = TIEBitmap::CreateSized(w, h, ie24RGB);
  auto it = values.begin();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, ++it) b->SetPixelRGB(x, y, IEMakeRGB(*it, *it, *it));
  return b;
}

// Reads the red channel alone, which is enough because the pictures it is used on are grey. Going
// through GetPixelAsRGB lets one helper serve both 24-bit and 8-bit images.
uint8_t at(TIEBitmap& b, int x, int y) { return b.GetPixelAsRGB(x, y).r; }

// A 24-bit image whose pixel (x, y) has the value x + 10 y in every channel.
std::unique_ptr<TIEBitmap> numbered(int w, int h, TIEPixelFormat pf = ie24RGB) {
  auto b = std::make_unique<TIEBitmap>(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each pixel has its own value only up to 10 columns; beyond that (10, 0) and (0, 1) are
      // both 10. Tests that track where a pixel went therefore use small sizes, while larger ones
      // only need some content.
      uint8_t v = uint8_t(x + 10 * y);
      // Formats other than 24-bit are written through SetPixel8, so the helper suits layouts of
      // one byte per pixel. A 1-bit picture has to be made as 8-bit grey first and then converted.
      if (pf == ie24RGB)
        b->SetPixelRGB(x, y, IEMakeRGB(v, v, v));
      else
        b->SetPixel8(x, y, v);
    }
  return b;
}

TEST(ProcResample, TriangleEnlargesTwoByTwoExactly) {
  std::unique_ptr<TIEBitmap> src(grey24(2, 2, {0, 255, 255, 0}));
  TIEBitmap dst(3, 3, ie24RGB);
  IEResampleBitmap(src.get(), &dst, rfTriangle, nullptr, nullptr);
  // The corner pixels of both pictures coincide, so the step is (2 - 1) / (3 - 1) = 0.5 source
  // pixels. Dest column 1 falls halfway between 0 and 255, and 127.5 is cut to 127; the centre
  // blends two such halves and stays 127.
  const uint8_t kExpect[3][3] = {{0, 127, 255}, {127, 127, 127}, {255, 127, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(at(dst, x, y), kExpect[y][x]) << x << "," << y;
}

TEST(ProcResample, EdgesMirrorDifferentlyOnTheLeftAndRight) {
  // Left of column 0 reads column 1; right of the last column reads the last again.
  std::unique_ptr<TIEBitmap> src(grey24(3, 1, {100, 200, 50}));
  TIEBitmap dst(5, 1, ie24RGB);
  IEResampleBitmap(src.get(), &dst, rfBSpline, nullptr, nullptr);
  // The step is (3 - 1) / (5 - 1) = 0.5, so Dest column 0 sits exactly on source column 0, where
  // the B-spline weights are 1/6, 4/6, 1/6. Mirroring gives (200 + 4 x 100 + 200) / 6 = 133;
  // repeating column 0 would give 116.
  EXPECT_EQ(at(dst, 0, 0), 133);
  // Here the centre is source column 2 and its right neighbour is column 2 again: (200 + 4 x 50 +
  // 50) / 6 = 75. A mirror like the one on the left would give 100, so the two assertions together
  // pin down both edge rules.
  EXPECT_EQ(at(dst, 4, 0), 75);
}

TEST(ProcResample, ThumbnailSizesFollowTheAspectRatio) {
  // A height of -1 is derived from the width: 480 x 160 / 640 = 120, and 640 x 160 / 480 = 213.3,
  // which becomes 213.
  const struct { int w, h, ew, eh; } kCases[] = {{640, 480, 160, 120}, {480, 640, 160, 213}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    TIEBitmap image(c.w, c.h, ie24RGB);
    image.Fill(clRed);
    std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&image));
    int finished = 0;
    proc->OnFinishWork = [&](TObject*) { ++finished; };
    TIEBitmap thumb;
    proc->ResampleTo(&thumb, 160, -1, rfTriangle);
    EXPECT_EQ(thumb.GetWidth(), c.ew);
    EXPECT_EQ(thumb.GetHeight(), c.eh);
    EXPECT_EQ(thumb.GetPixelRGB(c.ew / 2, c.eh / 2), IEMakeRGB(255, 0, 0));
    EXPECT_EQ(image.GetWidth(), c.w) << "the source is unchanged";
    EXPECT_EQ(finished, 1);
    proc->ResampleTo(&thumb, -5, -1, rfTriangle);  // both negative: nothing, no finish event
    EXPECT_EQ(finished, 1);
  }
}

TEST(ProcResample, SizesFormatsAndAlpha) {
  auto src = numbered(5, 4);
  src->GetAlphaChannel()->Fill(255);
  src->GetAlphaChannel()->Full = true;
  TIEBitmap same(5, 4, ie24RGB);
  IEResampleBitmap(src.get(), &same, rfLanczos3, nullptr, nullptr);
  EXPECT_TRUE(IEBitmapsEqual(src.get(), &same)) << "equal sizes copy exactly, alpha included";

  TIEBitmap bigger(9, 7, ie24RGB);
  IEResampleBitmap(src.get(), &bigger, rfMitchell, nullptr, nullptr);
  EXPECT_TRUE(bigger.GetAlphaChannel()->Full) << "a fully opaque alpha channel stays marked so";

  std::unique_ptr<TIEBitmap> column(grey24(1, 3, {10, 20, 30}));
  // Source and Dest corners coincide, so rows 0 and 4 keep 10 and 30 unblended. With a single
  // source column, all four Dest columns have to draw on that one.
  TIEBitmap wide(4, 5, ie24RGB);
  IEResampleBitmap(column.get(), &wide, rfTriangle, nullptr, nullptr);
  EXPECT_EQ(at(wide, 3, 0), 10) << "a 1 x N source is scaled";
  EXPECT_EQ(at(wide, 0, 4), 30);

  TIEBitmap bits(8, 2, ie1g), fromBits(4, 4, ie1g);
  bits.Fill(1);
  IEResampleBitmap(&bits, &fromBits, rfTriangle, nullptr, nullptr);
  EXPECT_EQ(fromBits.GetPixelFormat(), ie24RGB) << "a kernel filter on 1 bit gives 24-bit grey";
  EXPECT_EQ(fromBits.GetPixelRGB(2, 2), IEMakeRGB(255, 255, 255));

  TIEBitmap cmyk(4, 4, ieCMYK), cmykOut(2, 2, ieCMYK);
  cmyk.Fill(clWhite);
  IEResampleBitmap(&cmyk, &cmykOut, rfBicubic, nullptr, nullptr);
  EXPECT_EQ(cmykOut.GetPixelFormat(), ie24RGB) << "bicubic falls back to triangle, 24-bit";
  TIEBitmap deep(4, 4, ieRGB48), deepOut(2, 2, ieRGB48);
  deep.Fill(clWhite);
  IEResampleBitmap(&deep, &deepOut, rfBicubic, nullptr, nullptr);
  EXPECT_EQ(deepOut.GetPixelFormat(), ieRGB48) << "bicubic keeps 48 bits";
  EXPECT_EQ(deepOut.GetPixelAsRGB(1, 1), IEMakeRGB(255, 255, 255));

  auto grey = numbered(6, 2, ie8g);
  TIEBitmap nearest(3, 1, ie8g);
  IEResampleBitmap(grey.get(), &nearest, rfNone, nullptr, nullptr);
  // The columns step by 6 / 3 = 2 and the row taken is 0, so Dest pixels 1 and 2 come from source
  // columns 2 and 4. In that row the value equals the column number.
  EXPECT_EQ(nearest.GetPixel8(1, 0), 2);
  EXPECT_EQ(nearest.GetPixel8(2, 0), 4);
}

// What Dest holds after a resample, byte for byte: its format, each row's pixels (1-bit rows bit by
// bit, the padding after the last pixel left out) and its alpha channel's.
std::vector<uint8_t> content(TIEBitmap& b) {
  // The format goes first so that equal bytes in different formats do not compare equal. Width and
  // height are not recorded, so a caller has to check them separately before comparing two
  // results.
  std::vector<uint8_t> out = {uint8_t(b.GetPixelFormat())};
  for (int y = 0; y < b.GetHeight(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.GetScanline(y));
    if (b.GetPixelFormat() == ie1g) {
      for (int x = 0; x < b.GetWidth(); ++x) out.push_back(IEGetBit(row, x) ? 1 : 0);
    } else {
      out.insert(out.end(), row, row + size_t(b.GetWidth()) * size_t(ie::kBytesPerPixel[b.GetPixelFormat()]));
    }
  }
  if (b.HasAlphaChannel()) {
    // The alpha channel is a bitmap itself, so the same function serialises it; the recursion ends
    // at a plane that has no alpha channel of its own.
    const std::vector<uint8_t> alpha = content(*b.GetAlphaChannel());
    out.insert(out.end(), alpha.begin(), alpha.end());
  }
  return out;
}

// A source of one colour and one pixel, one column, one row or 2 x 2, scaled up and down by every
// filter, so through every path (the kernels, fast linear, bilinear and bicubic, the projections, the
// 8-bit and 1-bit engines, the alpha channel's plane): Dest filled beforehand with two different
// patterns comes out the same both times, with the source's colour everywhere. Nothing of what Dest
// held before, nor of memory never written, is left in it.
TEST(ProcResample, SmallSourcesOfOneColourGiveThatColourEverywhere) {
  const TIERGB colour = IEMakeRGB(173, 216, 230);
  const struct {
    const char* name;
    TIEPixelFormat pf;
    bool alpha;
  } kFormats[] = {{"24-bit", ie24RGB, false}, {"24-bit with alpha", ie24RGB, true}, {"8-bit grey", ie8g, false},
                  {"1-bit", ie1g, false},     {"16-bit grey", ie16g, false},      {"48-bit", ieRGB48, false},
                  {"palette", ie8p, false}};
  const struct {
    int w, h;
  } kSources[] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}};
  for (const auto& f : kFormats)
    for (const auto& s : kSources) {
      TIEBitmap source(s.w, s.h, f.pf);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) switch (f.pf) {
            case ie24RGB: source.SetPixelRGB(x, y, colour); break;
            case ie8g: source.SetPixel8(x, y, 150); break;
            case ie1g: IESetBit(static_cast<uint8_t*>(source.GetScanline(y)), x, 1); break;
            // Multiplying by 257 repeats the byte in both halves of the word: 150 x 257 is 0x9696.
            // The 8-bit level is then 150 whichever way 16 bits are reduced to 8.
            case ie16g: source.SetPixel16(x, y, 150 * 257); break;
            case ieRGB48: source.SetPixelRGB48(x, y, {uint16_t(173 * 257), uint16_t(216 * 257), uint16_t(230 * 257)}); break;
            // The palette format stores index 3 here; the colour behind that index is set once,
            // after the loop.
            default: source.SetPixel8(x, y, 3); break;
          }
      if (f.pf == ie8p) source.SetPaletteColor(3, colour);
      // 200 differs from both fill patterns used below (0 and 0xA5, which is 165) and from full
      // opacity, so an alpha value that was left over or defaulted shows up as wrong.
      if (f.alpha) source.GetAlphaChannel()->Fill(200);
      // The expected colour is what the format can hold, not what was asked for: a set bit reads
      // back as white and the grey formats as a grey, so the comparison below works for all
      // formats alike.
      const TIERGB seen = source.GetPixelAsRGB(0, 0);
      // One enlargement, one shrink by a pixel each way, and one that widens into a single row.
      // For a 5 x 1 source these are 19 x 5, 4 x 1 and 19 x 1. The max keeps sizes at 1 or more,
      // so a 1 x 1 source gets a Dest of its own size and tests the plain copy as well.
      const struct {
        int w, h;
      } kDests[] = {{3 * s.w + 4, 2 * s.h + 3}, {std::max(1, s.w - 1), std::max(1, s.h - 1)}, {3 * s.w + 4, 1}};
      for (const auto& d : kDests)
        for (int filter = rfNone; filter <= rfProjectWB; ++filter) {
          SCOPED_TRACE(testing::Message() << f.name << ", " << s.w << "x" << s.h << " to " << d.w << "x" << d.h
                                          << ", filter " << filter);
          // The projections keep black (or white): a pixel whose channels are all below 128 (above 128).
          // An 8-bit grey image goes through the fast linear path with them; a Dest of the source's size
          // takes a copy.
          const bool keepWhite = filter == rfProjectWB;
          const bool projected = (filter == rfProjectBW || keepWhite) && f.pf != ie8g && (d.w != s.w || d.h != s.h);
          // The two projections differ on mixed colours: (200, 10, 10) turns white when black is
          // kept, since not all channels are below 128, but black when white is kept, since not
          // all are above 128. The light blue used here, (173, 216, 230), gives white under both
          // rules.
          const bool white = keepWhite ? seen.r > 128 && seen.g > 128 && seen.b > 128
                                       : !(seen.r < 128 && seen.g < 128 && seen.b < 128);
          const TIERGB expected = !projected ? seen : white ? IEMakeRGB(255, 255, 255) : IEMakeRGB(0, 0, 0);
          std::vector<uint8_t> first;
          for (const uint8_t pattern : {0x00, 0xA5}) {
            TIEBitmap dest(d.w, d.h, f.pf);
            // Fills the whole row length, padding included, so a resampler that skips a pixel or
            // reads its own output too early leaves a trace that differs between the two patterns.
            for (int y = 0; y < d.h; ++y) std::memset(dest.GetScanline(y), pattern, size_t(dest.GetRowLen()));
            if (f.alpha) dest.GetAlphaChannel()->Fill(pattern);
            IEResampleBitmap(&source, &dest, TResampleFilter(filter), nullptr, nullptr);
            ASSERT_EQ(dest.GetWidth(), d.w);
            ASSERT_EQ(dest.GetHeight(), d.h);
            const std::vector<uint8_t> bytes = content(dest);
            // Only the first run is checked pixel by pixel against the expected colour. The second
            // needs no more than equal bytes, because identical content has the same colours and
            // alpha.
            if (first.empty()) {
              first = bytes;
              int wrong = 0, wrongAlpha = 0;
              for (int y = 0; y < d.h; ++y)
                for (int x = 0; x < d.w; ++x) {
                  wrong += !(dest.GetPixelAsRGB(x, y) == expected);
                  wrongAlpha += f.alpha && dest.GetAlpha(x, y) != 200;
                }
              EXPECT_EQ(wrong, 0) << "pixels of another colour";
              EXPECT_EQ(wrongAlpha, 0) << "alpha other than the source's";
            } else {
              EXPECT_TRUE(bytes == first) << "Dest's earlier content shows through";
            }
          }
        }
    }
}

TEST(ProcResample, ProgressRisesAndResampleWithTheSameSizeDoesNothing) {
  auto image = numbered(20, 10);
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(image.get()));
  // Undo is switched on so that the count of 0 below means something: a resample to the same size
  // has to return before it saves an entry, not merely leave the picture alone.
  proc->AutoUndo = true;
  std::vector<int> seen;
  proc->OnProgress = [&](TObject*, int per) { seen.push_back(per); };
  proc->Resample(20, 10, rfTriangle);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(proc->UndoCount(), 0);
  proc->Resample(7, 3, rfHermite);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
  EXPECT_EQ(image->GetWidth(), 7);
  EXPECT_EQ(proc->UndoCaptions(0), "Resample 7,3");

  // Two negative sizes give no new image: the old one stays, pixels and all.
  const TIERGB corner = image->GetPixelRGB(6, 2);
  proc->Resample(-5, -4, rfTriangle);
  ASSERT_EQ(image->GetWidth(), 7);
  ASSERT_EQ(image->GetHeight(), 3);
  EXPECT_EQ(image->GetPixelRGB(6, 2), corner);
}

// The row kernels (with AVX2 and without) must give exactly the sums of the contributor lists taken
// one by one: every filter, shrinking and enlarging, on noise that drives the Lanczos and Mitchell
// lobes past 0 and 255, for 24-bit, 8-bit and 1-bit sources.
TEST(ProcResample, RowKernelsGiveTheSumsOfTheContributorLists) {
  const struct {
    int sw, sh, dw, dh;
  } kSizes[] = {{97, 61, 24, 15}, {97, 61, 160, 101}, {97, 61, 3, 2}, {97, 61, 96, 60},
                {640, 48, 160, 12}, {640, 48, 1200, 90}, {2, 2, 5, 3}, {640, 3, 7, 1}};
  uint32_t seed = 12345;
  // The generator is captured by reference and keeps running across formats and sizes, so each
  // source gets different noise, yet each run of the test gets the same. Reordering the loops
  // changes every picture. The unsigned arithmetic wraps at 2^32 by design, and the top byte is
  // taken because the low bits of such a generator repeat quickly.
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return uint8_t(seed >> 24);
  };
  for (const TIEPixelFormat pf : {ie24RGB, ie8g, ie1g})
    for (const auto& z : kSizes) {
      TIEBitmap source(z.sw, z.sh, pf);
      for (int y = 0; y < z.sh; ++y) {
        auto* row = static_cast<uint8_t*>(source.GetScanline(y));
        // Counts the bytes that hold pixels, rounding up for 1 bit: 97 pixels need 13 bytes. The
        // stripes below are measured in bytes, not pixels: bytes 0 to 6 are black, 7 to 20 noise,
        // 21 to 27 white, then noise again. Seven bytes are 56 pixels at 1 bit but only two and a
        // third at 24.
        const int bytes = pf == ie24RGB ? 3 * z.sw : pf == ie8g ? z.sw : (z.sw + 7) / 8;
        // Stripes of full black and white beside noise: the worst overshoot beside smooth runs.
        for (int x = 0; x < bytes; ++x) row[x] = (x / 7) % 3 == 0 ? uint8_t((x / 21) % 2 ? 255 : 0) : noise();
      }
      for (int f = rfTriangle; f <= rfLinear; ++f)
        for (const bool baseline : {false, true}) {
          SCOPED_TRACE(testing::Message() << "format " << pf << ", " << z.sw << "x" << z.sh << " to " << z.dw << "x"
                                          << z.dh << ", filter " << f << (baseline ? ", baseline" : ""));
          // Kernel filters turn a 1-bit source into 24-bit grey, so just the 8-bit source keeps
          // its own format. Both results are created in that format, which lets the rows be
          // compared directly.
          const TIEPixelFormat out = pf == ie8g ? ie8g : ie24RGB;
          TIEBitmap fast(z.dw, z.dh, out), lists(z.dw, z.dh, out);
          {
            // The restriction lasts as long as this object, so the braces confine it to the one
            // call under test. The reference computed next runs outside it, as does the following
            // round of the loop.
            ie::detail::BaselineOnlyScope variant(baseline);
            IEResampleBitmap(&source, &fast, TResampleFilter(f), nullptr, nullptr);
          }
          ie::detail::resampleByLists(source, lists, TResampleFilter(f));
          ASSERT_EQ(fast.GetPixelFormat(), out);
          // Counts differing rows, not pixels: each memcmp result is reduced to 0 or 1. The length
          // covers the pixels alone, since row padding has no defined content to compare.
          int differing = 0;
          for (int y = 0; y < z.dh; ++y)
            differing += std::memcmp(fast.GetScanline(y), lists.GetScanline(y),
                                     size_t(z.dw) * (out == ie8g ? 1 : 3)) != 0;
          EXPECT_EQ(differing, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Resize, crop, flip, fill

TEST(ProcGeometry, ImageResizeCentresTheContent) {
  TIEBitmap image(100, 50, ie24RGB);
  image.Fill(clRed);
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&image));
  proc->SetBackground(clBlue);
  // The extra 100 columns are split evenly, (200 - 100) / 2 = 50 on each side, so the old picture
  // covers columns 50 to 149. The four colour checks sit on either side of those two borders. The
  // background has to be set before this call, which paints the new area with it.
  proc->ImageResize(200, 50, iehCenter, ievCenter, 0);
  ASSERT_EQ(image.GetWidth(), 200);
  EXPECT_EQ(image.GetPixelRGB(49, 10), IEMakeRGB(0, 0, 255));
  EXPECT_EQ(image.GetPixelRGB(50, 10), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(image.GetPixelRGB(149, 10), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(image.GetPixelRGB(150, 10), IEMakeRGB(0, 0, 255));
  EXPECT_EQ(image.GetAlpha(10, 10), 0) << "the new sides are transparent";
  EXPECT_EQ(image.GetAlpha(100, 10), 255);
}

TEST(ProcGeometry, CropsKeepWhatTheyShould) {
  auto image = numbered(8, 6);
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(image.get()));
  proc->AutoUndo = true;
  proc->Crop(0, 0, 7, 5);
  EXPECT_EQ(proc->UndoCount(), 0) << "the whole image is no crop";
  // Both corners are inclusive: columns 2 to 4 make a width of 3, and the new top-left pixel is
  // the old (2, 1) with value 2 + 10 x 1 = 12. By the same rule (0, 0, 7, 5) above spans the full
  // 8 x 6 image.
  proc->Crop(2, 1, 4, 3);
  ASSERT_EQ(image->GetWidth(), 3);
  EXPECT_EQ(at(*image, 0, 0), 12);
  EXPECT_EQ(proc->UndoCaptions(0), "Crop");

  TIEBitmap alpha(30, 20, ie24RGB);
  alpha.Fill(clWhite);
  alpha.GetAlphaChannel()->Fill(0);
  for (int y = 5; y < 15; ++y)
    for (int x = 12; x < 22; ++x) alpha.SetAlpha(x, y, 200);
  std::unique_ptr<TVaradIvProc> p2(TVaradIvProc::CreateFromBitmap(&alpha));
  // Undo is enabled with room for several entries, so the final count of 0 is down to CropToAlpha
  // itself and not to undo being off. The visible block covers columns 12 to 21 and rows 5 to 14,
  // hence 10 x 10, and its alpha of 200 shows that partly transparent pixels are kept.
  p2->AutoUndo = true;
  p2->SetUndoLimit(5);
  p2->CropToAlpha();
  EXPECT_EQ(alpha.GetWidth(), 10);
  EXPECT_EQ(alpha.GetHeight(), 10);
  EXPECT_EQ(alpha.GetAlpha(0, 0), 200);
  EXPECT_EQ(p2->UndoCount(), 0) << "cropping to alpha makes no undo entry";
}

TEST(ProcGeometry, FlipsKeepPaddingAndComeBack) {
  TIEBitmap bits(13, 2, ie1g);
  bits.Fill(0);
  IESetBit(bits.GetScanline(0), 0, 1);
  static_cast<uint8_t*>(bits.GetScanline(0))[1] |= 0x07;  // padding bits beyond pixel 12
  // Direction 0 mirrors left to right, so pixel x moves to 12 - x and the set pixel 0 ends up at
  // 12. The row takes 16 bits for 13 pixels; reversing whole bytes without shifting would bring
  // the three set padding bits into pixels 0 to 2, which the loop below would catch.
  IEFlipBitmap(&bits, 0);
  EXPECT_TRUE(IEGetBit(bits.GetScanline(0), 12));
  EXPECT_FALSE(IEGetBit(bits.GetScanline(0), 0));
  for (int x = 0; x < 12; ++x) EXPECT_FALSE(IEGetBit(bits.GetScanline(0), x)) << x;

  auto image = numbered(5, 4);
  image->GetAlphaChannel()->Fill(10);
  image->SetAlpha(0, 0, 99);
  TIEBitmap copy;
  copy.Assign(image.get());
  // Direction 1 swaps top and bottom, so the marked alpha value moves from row 0 to row 3 together
  // with its pixel. A second flip has to restore pixels and alpha exactly.
  IEFlipBitmap(image.get(), 1);
  EXPECT_EQ(image->GetAlpha(0, 3), 99);
  EXPECT_FALSE(IEBitmapsEqual(image.get(), &copy));
  IEFlipBitmap(image.get(), 1);
  EXPECT_TRUE(IEBitmapsEqual(image.get(), &copy));
}

TEST(ProcGeometry, FillsAndTheirRectangles) {
  TIEBitmap bits(10, 3, ie1g);
  bits.Fill(1);
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&bits));
  proc->Fill(IEMakeRGB(0, 255, 255));
  EXPECT_EQ(bits.GetPixelAsRGB(9, 2), IEMakeRGB(0, 0, 0)) << "red 0 clears the bits";

  TIEBitmap image(6, 4, ie24RGB);
  image.Fill(clBlack);
  // Clipped on every side: nothing is written before the first row or column.
  IEFillRect(&image, -5, -5, 3, 2, IEMakeRGB(1, 2, 3), nullptr, nullptr);
  EXPECT_EQ(image.GetPixelRGB(2, 1), IEMakeRGB(1, 2, 3));
  EXPECT_EQ(image.GetPixelRGB(3, 1), IEMakeRGB(0, 0, 0)) << "X2 is exclusive";
  EXPECT_EQ(image.GetPixelRGB(0, 2), IEMakeRGB(0, 0, 0));
  IEFillRect(&image, 4, 3, 100, 100, IEMakeRGB(7, 7, 7), nullptr, nullptr);
  EXPECT_EQ(image.GetPixelRGB(5, 3), IEMakeRGB(7, 7, 7));
  IEFillRect(&image, 10, 10, 20, 20, IEMakeRGB(9, 9, 9), nullptr, nullptr);  // wholly outside: nothing

  // Progress runs below 100 on every row (rows done x 100 / (rows + 0.5)); the finish reports 100.
  for (int rows : {1, 10}) {
    TIEBitmap page(4, rows, ie24RGB);
    std::vector<int> seen;
    IEFillRect(&page, 0, 0, 4, rows, IEMakeRGB(1, 1, 1), [&](TObject*, int per) { seen.push_back(per); }, nullptr);
    ASSERT_EQ(int(seen.size()), rows);
    // One row gives 100 / 1.5 = 66 and ten rows end at 1000 / 10.5 = 95. The added half row is
    // what keeps the last report under 100.
    EXPECT_EQ(seen.back(), int(rows * 100 / (rows + 0.5)));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  }

  TIEBitmap inv(3, 1, ie8g);
  inv.Fill(0x0F);
  IEInvertBitmap(&inv);
  EXPECT_EQ(inv.GetPixel8(2, 0), 0xF0);
}

// ---------------------------------------------------------------------------
// Rotation

TEST(ProcRotate, QuarterTurnsMapPixelsExactly) {
  // The rows are 0 1 2 and 10 11 12. Positive angles turn counter-clockwise: at 90 degrees the
  // right column, 2 and 12, becomes the top row. At 180 the whole sequence is simply reversed.
  auto src = numbered(3, 2);  // values x + 10 y
  const struct {
    double angle;
    int w, h;
    uint8_t expect[6];  // Dest rows top to bottom
  } kCases[] = {
      {90, 2, 3, {2, 12, 1, 11, 0, 10}},
      {-270, 2, 3, {2, 12, 1, 11, 0, 10}},
      {-90, 2, 3, {10, 0, 11, 1, 12, 2}},
      {270, 2, 3, {10, 0, 11, 1, 12, 2}},
      {180, 3, 2, {12, 11, 10, 2, 1, 0}},
  };
  for (const auto& c : kCases) {
    // The nearest-pixel and the shear routine must agree here to the byte, because a quarter turn
    // needs no interpolation. Both work in place, so each starts from a fresh copy of the source.
    for (bool shear : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.angle << (shear ? " shear" : " nearest"));
      TIEBitmap b;
      b.Assign(src.get());
      if (shear)
        IERotateShear(&b, true, nullptr, nullptr, nullptr, 0, c.angle);
      else
        IERotateInPlace(&b, clBlack, nullptr, nullptr, c.angle);
      ASSERT_EQ(b.GetWidth(), c.w);
      ASSERT_EQ(b.GetHeight(), c.h);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(at(b, i % c.w, i / c.w), c.expect[i]) << i;
    }
  }
}

TEST(ProcRotate, ComponentTurnsAndGrows) {
  TIEBitmap image(100, 50, ie24RGB);
  image.Fill(clBlack);
  image.SetPixelRGB(99, 0, IEMakeRGB(255, 0, 0));
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&image));
  proc->AutoUndo = true;
  proc->Rotate(90, false);
  ASSERT_EQ(image.GetWidth(), 50);
  ASSERT_EQ(image.GetHeight(), 100);
  EXPECT_EQ(image.GetPixelRGB(0, 0), IEMakeRGB(255, 0, 0)) << "the top-right pixel went to the top left";
  EXPECT_EQ(proc->UndoCaptions(0), "Rotate 90");
  proc->Rotate(12.5, false);
  EXPECT_EQ(proc->UndoCaptions(0), "Rotate 12.5");

  TIEBitmap square(40, 20, ie24RGB);
  square.Fill(clRed);
  square.GetAlphaChannel()->Fill(255);
  IERotateInPlace(&square, clBlue, nullptr, nullptr, 45);
  // The bounding box of a w x h picture is w cos a + h sin a wide. At 45 degrees both factors are
  // the square root of 0.5, so 0.7071 x (40 + 20) = 42.4 gives 42 for width and height alike.
  int expected = int(std::nearbyint(std::sqrt(0.5) * 60));
  EXPECT_EQ(square.GetWidth(), expected);
  EXPECT_EQ(square.GetHeight(), expected);
  EXPECT_EQ(square.GetPixelRGB(0, 0), IEMakeRGB(0, 0, 255)) << "the uncovered corner takes the background";

  TIEBitmap alpha(40, 20, ie24RGB);
  alpha.Fill(clRed);
  alpha.GetAlphaChannel()->Fill(255);
  std::unique_ptr<TVaradIvProc> p2(TVaradIvProc::CreateFromBitmap(&alpha));
  for (int quality : {0, 1, 2}) {
    SCOPED_TRACE(quality);
    TIEBitmap copy;
    copy.Assign(&alpha);
    // The component is pointed at a new copy for each quality, so each turn starts from the
    // unrotated picture instead of piling 30 degrees onto the last result.
    p2->AttachBitmap(&copy);
    // The mark is set by hand first; finding it cleared afterwards then proves that the rotation
    // did it.
    copy.GetAlphaChannel()->Full = true;
    p2->Rotate(30, true, TIERotateQuality(quality), clWhite);
    EXPECT_FALSE(copy.GetAlphaChannel()->Full) << "the transparent corners count";
    EXPECT_EQ(copy.GetAlphaChannel()->GetWidth(), copy.GetWidth());
    EXPECT_EQ(copy.GetAlpha(0, 0), 0) << "uncovered corners are transparent";
    EXPECT_EQ(copy.GetAlpha(copy.GetWidth() / 2, copy.GetHeight() / 2), 255);
    TIERGB middle = copy.GetPixelRGB(copy.GetWidth() / 2, copy.GetHeight() / 2);
    EXPECT_EQ(middle, IEMakeRGB(255, 0, 0));
  }
}

TEST(ProcRotate, ShearWithoutAntialiasNeverMixesColours) {
  TIEBitmap image(30, 20, ie24RGB);
  image.Fill(clRed);
  // This background is packed as 0xRRGGBB, so 0x0000FF is blue. The quarter turn first makes the
  // 30 x 20 picture 20 x 30, and the remaining 10 degrees leave it taller than wide. Without
  // antialiasing, a pixel may be red or blue but no blend of the two.
  IERotateShear(&image, false, nullptr, nullptr, nullptr, 0x0000FF, 100);  // a quarter turn and 10 degrees
  EXPECT_GT(image.GetHeight(), image.GetWidth());
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      TIERGB p = image.GetPixelRGB(x, y);
      ASSERT_TRUE(p == IEMakeRGB(255, 0, 0) || p == IEMakeRGB(0, 0, 255)) << x << "," << y;
    }
  TIEBitmap smooth(30, 20, ie24RGB);
  smooth.Fill(clRed);
  IERotateShear(&smooth, true, nullptr, nullptr, nullptr, 0x0000FF, 10);
  bool mixed = false;
  for (int y = 0; y < smooth.GetHeight() && !mixed; ++y)
    for (int x = 0; x < smooth.GetWidth() && !mixed; ++x) {
      TIERGB p = smooth.GetPixelRGB(x, y);
      // Pure red has no blue and pure blue has no red, so a pixel with both can only come from
      // blending at an edge. One such pixel is enough, and both loops stop there.
      mixed = p.r != 0 && p.b != 0;
    }
  EXPECT_TRUE(mixed) << "antialiased edges blend with the background";

  // Inside the picture a pixel blends with a neighbour of its own colour and must keep it exactly:
  // odd values too, which a second rounding of the blend would lift by one.
  for (bool antiAlias : {false, true}) {
    SCOPED_TRACE(antiAlias ? "antialiased" : "plain");
    TIEBitmap odd(30, 20, ie24RGB);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) odd.SetPixelRGB(x, y, IEMakeRGB(201, 51, 7));
    IERotateShear(&odd, antiAlias, nullptr, nullptr, nullptr, 0, 10);
    // Checks a window of 13 x 9 pixels around the centre. At 10 degrees its corners lie less than
    // 7 pixels from the middle across and 5 down, well within the 15 and 10 of the source, so no
    // background can reach it.
    const int cx = odd.GetWidth() / 2, cy = odd.GetHeight() / 2;
    for (int y = cy - 4; y <= cy + 4; ++y)
      for (int x = cx - 6; x <= cx + 6; ++x) ASSERT_EQ(odd.GetPixelRGB(x, y), IEMakeRGB(201, 51, 7)) << x << "," << y;
  }
}

TEST(ProcRotate, OneBitAndEightBitImagesTurnWholePixels) {
  TIEBitmap bits(16, 8, ie1g);
  bits.Fill(0);
  IERotateShear(&bits, true, nullptr, nullptr, nullptr, 0xFFFFFF, 30);  // white background
  EXPECT_EQ(bits.GetPixelFormat(), ie1g);
  EXPECT_EQ(bits.GetPixelAsRGB(0, 0), IEMakeRGB(255, 255, 255)) << "corners take white";

  auto grey = numbered(4, 2, ie8g);
  IERotateShear(grey.get(), true, nullptr, nullptr, nullptr, 0, 90);
  ASSERT_EQ(grey->GetPixelFormat(), ie8g);
  ASSERT_EQ(grey->GetWidth(), 2);
  // The rows 0 1 2 3 and 10 11 12 13 turn counter-clockwise into a picture 2 wide and 4 high: its
  // top row is 3, 13 and its bottom row 0, 10.
  EXPECT_EQ(grey->GetPixel8(0, 0), 3) << "bytes move as pixels, not as bits";
  EXPECT_EQ(grey->GetPixel8(1, 3), 10);
}

TEST(ProcRotate, QuarterTurnRoutinesTakeTheirOwnPixelSizeOnly) {
  auto rgb = numbered(3, 2);              // x + 10 y
  auto grey = numbered(3, 2, ie8g);
  // A clockwise turn puts the left column on top, read from the bottom up: 10, 0.
  // Counter-clockwise it is the right column, read downwards: 2, 12. The function pointers let one
  // loop drive all four routines.
  const struct {
    void (*turn)(TIEBitmap*, TIEBitmap*);
    TIEBitmap* source;
    uint8_t topRow[2];  // Dest's first row, left to right
  } kCases[] = {
      {IERotate90CW24, rgb.get(), {10, 0}},   {IERotate90CCW24, rgb.get(), {2, 12}},
      {IERotate90CW8, grey.get(), {10, 0}},   {IERotate90CCW8, grey.get(), {2, 12}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.source->GetPixelFormat()));
    TIEBitmap dest;
    c.turn(c.source, &dest);
    ASSERT_EQ(dest.GetWidth(), 2);
    ASSERT_EQ(dest.GetHeight(), 3);
    EXPECT_EQ(at(dest, 0, 0), c.topRow[0]);
    EXPECT_EQ(at(dest, 1, 0), c.topRow[1]);
    // The other size's pixels would be read past their rows: Dest is left as it was.
    TIEBitmap other(7, 7, ie1g);
    // Hands each routine the picture of the other pixel size. The 7 x 7 1-bit Dest matches no
    // valid result, so any resizing or change of format would be noticed.
    c.turn(c.source == rgb.get() ? grey.get() : rgb.get(), &other);
    EXPECT_EQ(other.GetWidth(), 7);
    EXPECT_EQ(other.GetPixelFormat(), ie1g);
  }
}

TEST(ProcRotate, ShearEngineTurnsExactQuartersAndShearsTheRest) {
  auto src = numbered(4, 3);  // x + 10 y
  // Angles are reduced by full turns first: 360090 is a thousand turns plus 90, and -450 is one
  // turn back plus -90. 90.0004 rounds to 90000 thousandths and so still takes the exact path. The
  // source corners are 0, 3, 20 and 23, so topLeft tells which corner arrived there.
  const struct {
    double angle;
    int w, h;
    uint8_t topLeft;  // for the exact turns
  } kCases[] = {
      {90, 3, 4, 3}, {-90, 3, 4, 20}, {270, 3, 4, 20}, {-180, 4, 3, 23}, {360090, 3, 4, 3}, {-450, 3, 4, 20},
      {90.0004, 3, 4, 3},  // a thousandth of a degree is the engine's step
      {360, 4, 3, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.angle);
    for (TIEPixelFormat pf : {ie24RGB, ie8g}) {
      auto b = numbered(4, 3, pf);
      if (pf == ie24RGB)
        IERotateShear(b.get(), true, nullptr, nullptr, nullptr, 0, c.angle);
      else
        IERotateShearGray8(b.get(), true, 0, nullptr, nullptr, c.angle);
      ASSERT_EQ(b->GetWidth(), c.w);
      ASSERT_EQ(b->GetHeight(), c.h);
      EXPECT_EQ(at(*b, 0, 0), c.topLeft);
    }
  }
  // 100 degrees: a quarter turn, then 10 degrees of shear on the turned image.
  TIEBitmap turned, sheared;
  turned.Assign(src.get());
  sheared.Assign(src.get());
  IERotateShear(&turned, true, nullptr, nullptr, nullptr, 0, 90);
  IERotateShear(&turned, true, nullptr, nullptr, nullptr, 0, 10);
  IERotateShear(&sheared, true, nullptr, nullptr, nullptr, 0, 100);
  EXPECT_TRUE(IEBitmapsEqual(&turned, &sheared));
}

TEST(ProcRotate, ComponentQuarterTurnsMoveAlphaWithThePixels) {
  for (bool antiAlias : {false, true})
    for (double angle : {90.0, -90.0, 180.0}) {
      SCOPED_TRACE(testing::Message() << angle << (antiAlias ? " shear" : " nearest"));
      auto image = numbered(5, 3);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) image->SetAlpha(x, y, uint8_t(x + 10 * y));
      std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(image.get()));
      proc->Rotate(angle, antiAlias);
      ASSERT_EQ(image->GetAlphaChannel()->GetWidth(), image->GetWidth());
      for (int y = 0; y < image->GetHeight(); ++y)
        for (int x = 0; x < image->GetWidth(); ++x) ASSERT_EQ(image->GetAlpha(x, y), at(*image, x, y)) << x << "," << y;
      // The comparison above would also hold for an image that never moved, so this checks the
      // turn itself: the top left receives the old top right (4), bottom left (20) or bottom right
      // (4 + 20 = 24).
      EXPECT_EQ(at(*image, 0, 0), angle == 90 ? 4 : angle == -90 ? 20 : 24);
    }
}

TEST(ProcRotate, AnglesThatAreNoNumberChangeNothing) {
  // Such values would pass through sine and cosine as NaN, and converting NaN or an infinity to an
  // integer size is undefined in C++, so each entry point has to turn them away before it computes
  // anything.
  const double kAngles[] = {std::nan(""), INFINITY, -INFINITY};
  // The routines differ in parameters and order, so lambdas without captures bring them to one
  // function pointer type. Each entry names the format its routine works on.
  const struct {
    const char* name;
    TIEPixelFormat pf;
    void (*rotate)(TIEBitmap&, double);
  } kEntries[] = {
      {"IERotateInPlace", ie24RGB, [](TIEBitmap& b, double a) { IERotateInPlace(&b, clBlack, nullptr, nullptr, a); }},
      {"IERotateShear", ie24RGB, [](TIEBitmap& b, double a) { IERotateShear(&b, true, nullptr, nullptr, nullptr, 0, a); }},
      {"IERotateShearGray8", ie8g, [](TIEBitmap& b, double a) { IERotateShearGray8(&b, true, 0, nullptr, nullptr, a); }},
      {"IERotate1Bit", ie1g, [](TIEBitmap& b, double a) { IERotate1Bit(&b, false, nullptr, nullptr, a); }},
      {"IERotateGray8Nearest", ie8g, [](TIEBitmap& b, double a) { IERotateGray8Nearest(&b, 0, a); }},
      {"IERotateAntialias24", ie24RGB,
       [](TIEBitmap& b, double a) { IERotateAntialias24(&b, clBlack, 2, nullptr, nullptr, a); }},
      {"IERotateAntialiasGray8", ie8g, [](TIEBitmap& b, double a) { IERotateAntialiasGray8(&b, 0, 1, a); }},
      {"TVaradIvProc.Rotate", ie24RGB,
       [](TIEBitmap& b, double a) {
         std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&b));
         proc->Rotate(a, true, 1);
       }},
      {"IERotateToBitmap", ie24RGB,
       [](TIEBitmap& b, double a) {
         TIEBitmap dest(2, 2, ie24RGB);
         // This routine writes to a second bitmap, so the common check after the loop body only
         // shows that its source is intact; Dest needs a check of its own.
         IERotateToBitmap(&b, &dest, clBlack, nullptr, nullptr, a);
         EXPECT_EQ(dest.GetWidth(), 2) << "Dest untouched";
       }},
  };
  for (const auto& e : kEntries)
    for (double angle : kAngles) {
      SCOPED_TRACE(testing::Message() << e.name << " " << angle);
      // The helper cannot write single bits, so the 1-bit case starts as 8-bit grey and is
      // converted. The reference copy is taken after that; taken earlier, it would differ in
      // format alone.
      auto b = numbered(6, 4, e.pf == ie1g ? ie8g : e.pf);
      if (e.pf == ie1g) b->ConvertPixelFormat(ie1g);
      TIEBitmap before;
      before.Assign(b.get());
      e.rotate(*b, angle);
      EXPECT_TRUE(IEBitmapsEqual(b.get(), &before));
    }
}

TEST(ProcRotate, MultiplesOf90) {
  // Zero, negative angles and more than one full turn all count as multiples, while half a degree
  // off does not.
  const struct { double angle; bool multiple; } kCases[] = {
      {90, true}, {-270, true}, {0, true}, {90.5, false}, {45, false}, {720, true}};
  for (const auto& c : kCases) EXPECT_EQ(IEIsMultipleOf90(c.angle), c.multiple) << c.angle;
}

}  // namespace
