// The PNG writer: every mode read back by our reader and by pngtopam,
// pngcheck on what we write, header values, and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "imaging/formats/pngfilt/internal.h"
#include "imaging/io/ioparams.h"
#include "platform/graphics.h"
#include "tests/imaging/formats/netpbm_oracle.h"
#include "tests/support/failures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Deriving from the outcome lets runEntry fill in the abort flag and message of the same object
// that carries the bytes.
struct Written : vep::test::EntryOutcome {
  Bytes file;
};

// The bytes are taken from the stream even when the writer aborted, so callers check aborted
// before they look at file.
Written writePng(TIEBitmap& bmp, TIOParamsVals& params, TIEMask* mask = nullptr) {
  Written w;
  TMemoryStream s;
  vep::test::runEntry(w, [&](TIEProgressContext& progress) { IEWritePNG(s, &bmp, params, progress, mask); });
  w.file = s.Bytes();
  return w;
}

// With native left true the picture comes back in a format close to the file's own, ready to
// compare with the source. Tests with a mask pass false, so that a palette with transparency is
// expanded to colour and alpha. The abort flag is a local that progress only points to, so it has
// to outlive the read.
bool readPng(const Bytes& file, TIEBitmap& bmp, TIOParamsVals& params, bool native = true) {
  TBytesStream s(file.data(), int64_t(file.size()));
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  params.NativePixelFormat = native;
  IEReadPNG(s, &bmp, params, progress, false);
  return !aborted;
}

bool pngcheckPasses(const Bytes& file) {
  const std::string dir = oracle::tempDir();
  {
    // The stream lives in a block of its own so that it is flushed and closed before pngcheck
    // opens the file.
    std::ofstream f(dir + "/a.png", std::ios::binary);
    f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  // Only the exit status counts, and it is saved before the directory is removed; the output is
  // discarded.
  const bool ok = std::system(("pngcheck -q " + dir + "/a.png >/dev/null 2>&1").c_str()) == 0;
  std::filesystem::remove_all(dir);
  return ok;
}

// Builds the same picture on every call. In the palette, the green value 255 - i differs for every
// entry, so no two indices look alike and a mixed-up index cannot pass as the right colour.
std::unique_ptr<TIEBitmap> make(TIEPixelFormat pf, int w, int h) {
  auto bmp = std::make_unique<TIEBitmap>(w, h, pf);
  if (pf == ie8p)
    for (int i = 0; i < 256; ++i) bmp->SetPaletteColor(i, IEMakeRGB(uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Wraps modulo 256: in the 23 by 9 picture, x = 22 and y = 8 give 282, stored as 26.
      const uint8_t v = uint8_t(x * 11 + y * 5);
      switch (pf) {
        case ie1g: bmp->SetPixelRGB(x, y, (x ^ y) & 1 ? IEMakeRGB(255, 255, 255) : TIERGB{}); break;
        case ie8p: bmp->SetPixel8(x, y, uint8_t(v % 200)); break;  // within the 255 entries of a masked file
        case ie8g: bmp->SetPixel8(x, y, v); break;
        // The low byte is a fixed nonzero 0x5A, so the round trip can show that only the high byte
        // is kept.
        case ie16g: bmp->SetPixel16(x, y, uint16_t(v << 8 | 0x5A)); break;
        default: bmp->SetPixelRGB(x, y, IEMakeRGB(v, uint8_t(y * 40), uint8_t(x * y))); break;
      }
    }
  return bmp;
}

TEST(PngWrite, RoundTripsInEveryMode) {
  const struct {
    const char* name;
    TIEPixelFormat pf;
    // What the caller asks for through SamplesPerPixel and BitsPerSample; colorType and depth
    // below are what the file must then hold. They can differ: a palette picture asked for at 4
    // bits is written at 8.
    int samples, bits;
    bool masked;
    int colorType, depth;
  } kCases[] = {
      {"RGB", ie24RGB, 3, 8, false, 2, 8},          {"RGB with alpha", ie24RGB, 3, 8, true, 6, 8},
      {"grey 8", ie8g, 1, 8, false, 0, 8},          {"grey 16 (high bytes)", ie16g, 1, 16, false, 0, 16},
      {"1 bit", ie1g, 1, 1, false, 0, 1},           {"palette", ie8p, 1, 8, false, 3, 8},
      {"palette, 4 bits asked", ie8p, 1, 4, false, 3, 8}, {"palette with mask", ie8p, 1, 8, true, 3, 8},
      {"1-bit picture as RGB", ie1g, 3, 8, false, 2, 8},
  };
  for (const auto& c : kCases) {
    for (bool interlaced : {false, true}) {
      // Neither the filter nor interlacing may change a pixel, so the expectations below are the
      // same for all six combinations.
      for (int filter : {0, 2, 5}) {
        SCOPED_TRACE(testing::Message() << c.name << (interlaced ? ", interlaced" : "") << ", filter " << filter);
        auto bmp = make(c.pf, 23, 9);
        TIEMask mask;
        if (c.masked) {
          mask.AllocateBits(23, 9, 8);
          mask.Fill(255);
          // Only row 4 is masked: x from 0 to 10 is fully transparent, 11 to 22 half transparent.
          // The rows around it stay opaque and show whether the mask spills over.
          for (int x = 0; x < 23; ++x) mask.SetPixel(x, 4, x < 11 ? 0 : 128);
          mask.SyncFull();
        }
        TIOParamsVals wp(nullptr);
        wp.SamplesPerPixel = c.samples;
        wp.BitsPerSample = c.bits;
        wp.PNGInterlaced = interlaced;
        wp.PNGFilter = uint8_t(filter);
        wp.PNGCompression = 9;
        // The two resolutions differ so that swapped axes would be noticed.
        wp.SetDpiX(72);
        wp.SetDpiY(150);
        const Written w = writePng(*bmp, wp, c.masked ? &mask : nullptr);
        ASSERT_FALSE(w.aborted) << w.failure;
        // The signature (8 bytes) and the IHDR chunk (25 bytes) end at byte 33, so the two header
        // bytes read next exist.
        ASSERT_GT(w.file.size(), 33u);
        EXPECT_EQ(w.file[24], c.depth);
        EXPECT_EQ(w.file[25], c.colorType);
        if (oracle::have("pngcheck")) {
          EXPECT_TRUE(pngcheckPasses(w.file));
        }
        TIEBitmap back;
        TIOParamsVals rp(nullptr);
        ASSERT_TRUE(readPng(w.file, back, rp, !c.masked));
        EXPECT_EQ(rp.DpiX, 72);
        EXPECT_EQ(rp.DpiY, 150);
        EXPECT_EQ(rp.PNGInterlaced, interlaced);
        // Expected pixels: 16-bit grey keeps its high bytes; masked pixels read as transparent.
        oracle::Image expected = oracle::fromBitmap(*bmp, false), got = oracle::fromBitmap(back, false);
        if (c.masked && c.colorType == 3) {
          for (int x = 0; x < 23; ++x) {
            // In a palette file every pixel below 255 goes to entry 0, the half transparent ones
            // at 128 included.
            if (mask.GetPixel(x, 4) == 255) continue;
            // Three samples per pixel: for x = 5 the offset is (4 * 23 + 5) * 3 = 291.
            uint8_t* e = expected.samples.data() + (4 * 23 + size_t(x)) * 3;
            e[0] = e[1] = e[2] = 0;  // entry 0: the (black) background
          }
        }
        if (c.pf == ie16g) {
          // At (3, 2) the source holds 0x2B5A, from 3 * 11 + 2 * 5 = 43, and 0x2B00 must come
          // back.
          EXPECT_EQ(back.GetPixel16(3, 2), uint16_t(bmp->GetPixel16(3, 2) & 0xFF00));
        } else {
          EXPECT_EQ(oracle::maxDifference(got, expected), 0);
        }
        if (c.masked && c.colorType == 6) {
          EXPECT_EQ(back.GetAlpha(3, 4), 0);
          // RGB with alpha keeps intermediate values, unlike the palette file, where a pixel is
          // either opaque or entry 0.
          EXPECT_EQ(back.GetAlpha(15, 4), 128);
          EXPECT_EQ(back.GetAlpha(15, 5), 255);
        }
        if (c.masked && c.colorType == 3) {
          EXPECT_EQ(back.GetAlpha(3, 4), 0);
          EXPECT_EQ(back.GetAlpha(3, 5), 255);
        }
        if (oracle::have("pngtopam") && !c.masked && c.pf != ie16g) {
          const oracle::Image theirs = oracle::toRgb(oracle::run("pngtopam {in} > {out}", w.file, ".png"));
          EXPECT_EQ(oracle::maxDifference(theirs, expected), 0);
        }
      }
    }
  }
}

TEST(PngWrite, ColourPicturesAreQuantized) {
  // A gradient of 61 x 37 distinct colours, and one of 40 colours.
  TIEBitmap many(61, 37, ie24RGB), few(23, 9, ie24RGB);
  // No value wraps in this range, so red alone identifies x and green alone identifies y, and
  // every pixel has its own colour: far more than a palette can hold.
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 61; ++x) many.SetPixelRGB(x, y, IEMakeRGB(uint8_t(40 + x * 3), uint8_t(60 + y * 4), uint8_t(128 + x - y)));
  // The picture has only 23 * 9 = 207 pixels, so whatever their colours, they fit in 256 palette
  // entries and must survive unchanged.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 23; ++x) few.SetPixelRGB(x, y, IEMakeRGB(uint8_t((x + y) % 40 * 6), 90, uint8_t(x * 11)));
  TIEMask mask;
  mask.AllocateBits(61, 37, 8);
  mask.Fill(255);
  // One whole row is transparent, which lets the comparisons below blank it out as a single run of
  // samples.
  for (int x = 0; x < 61; ++x) mask.SetPixel(x, 5, 0);
  mask.SyncFull();
  const struct {
    const char* name;
    TIEBitmap* bmp;
    bool masked;
    // With a mask it is 255, because entry 0 is reserved for the background colour.
    int colours;     // asked of the quantizer
    int tolerance;   // from the picture, an independent bound on the quantizer
  } kCases[] = {{"gradient", &many, false, 256, 32},
                {"gradient with a mask: entry 0 transparent", &many, true, 255, 32},
                {"40 colours: exact", &few, false, 256, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals wp(nullptr);
    wp.SamplesPerPixel = 1;
    // Since no source pixel has this colour, finding it in the masked row proves that the row
    // points to entry 0.
    wp.PNGBackground = IEMakeRGB(1, 2, 3);  // in neither picture
    const Written w = writePng(*c.bmp, wp, c.masked ? &mask : nullptr);
    ASSERT_FALSE(w.aborted) << w.failure;
    EXPECT_EQ(w.file[24], 8);
    EXPECT_EQ(w.file[25], 3) << "a palette file";
    if (oracle::have("pngcheck")) {
      EXPECT_TRUE(pngcheckPasses(w.file));
    }
    oracle::Image expected = oracle::quantized(*c.bmp, c.colours);
    const oracle::Image original = oracle::fromBitmap(*c.bmp, false);
    TIEBitmap back;
    TIOParamsVals rp(nullptr);
    ASSERT_TRUE(readPng(w.file, back, rp, !c.masked));
    oracle::Image ours = oracle::fromBitmap(back, false);
    if (c.masked) {
      for (int x = 0; x < 61; ++x) {
        EXPECT_EQ(back.GetAlpha(x, 5), 0);
        EXPECT_EQ(back.GetAlpha(x, 6), 255);
      }
      // The masked row holds entry 0, the background; compare the others.
      std::fill_n(expected.samples.begin() + 5 * 61 * 3, 61 * 3, 0);
      // Row 5 starts at sample 5 * 61 * 3 = 915 and is 183 samples long. It is cleared on both
      // sides so that it counts as equal.
      std::fill_n(ours.samples.begin() + 5 * 61 * 3, 61 * 3, 0);
      EXPECT_EQ(back.GetPixelAsRGB(0, 5), IEMakeRGB(1, 2, 3));
    }
    EXPECT_EQ(oracle::maxDifference(ours, expected), 0);
    oracle::Image originalOutsideTheMask = original;
    if (c.masked) std::fill_n(originalOutsideTheMask.samples.begin() + 5 * 61 * 3, 61 * 3, 0);
    // Comparing with the source picture as well catches a poor palette that the writer and the
    // expected image might share.
    EXPECT_LE(oracle::maxDifference(ours, originalOutsideTheMask), c.tolerance);
    if (!c.masked) {
      const oracle::Image theirs = oracle::toRgb(oracle::run("pngtopam {in} > {out}", w.file, ".png"));
      EXPECT_EQ(oracle::maxDifference(theirs, ours), 0);
    }
  }
}

TEST(PngWrite, OneBitFromColour) {
  // Two colours become black (the darker) and white; more are converted to 1 bit.
  TIEBitmap two(21, 5, ie24RGB), many(21, 5, ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 21; ++x) {
      two.SetPixelRGB(x, y, (x + y) % 3 ? IEMakeRGB(250, 20, 20) : IEMakeRGB(20, 20, 120));
      // The light group has red from 200 and green from 230 up, the dark group stays at 20 or
      // below in every channel. The gap makes the split into black and white unambiguous.
      many.SetPixelRGB(x, y, (x + y) % 3 ? IEMakeRGB(uint8_t(200 + x), uint8_t(230 + y), 240) : IEMakeRGB(uint8_t(x), 10, uint8_t(y)));
    }
  for (TIEBitmap* bmp : {&two, &many}) {
    SCOPED_TRACE(bmp == &two ? "two colours" : "many colours");
    TIOParamsVals wp(nullptr);
    wp.SamplesPerPixel = 1;
    wp.BitsPerSample = 1;
    const Written w = writePng(*bmp, wp);
    ASSERT_FALSE(w.aborted) << w.failure;
    EXPECT_EQ(w.file[24], 1);
    EXPECT_EQ(w.file[25], 0) << "a 1-bit grey file";
    TIEBitmap back;
    TIOParamsVals rp(nullptr);
    ASSERT_TRUE(readPng(w.file, back, rp));
    // Both pictures follow the same (x + y) % 3 pattern, light where it is nonzero, so one
    // expectation serves the two of them.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 21; ++x)
        EXPECT_EQ(back.GetPixelAsRGB(x, y), (x + y) % 3 ? IEMakeRGB(255, 255, 255) : TIERGB{}) << x << "," << y;
    const oracle::Image theirs = oracle::toRgb(oracle::run("pngtopam {in} > {out}", w.file, ".png"));
    EXPECT_EQ(oracle::maxDifference(theirs, oracle::fromBitmap(back, false)), 0);
  }
}

TEST(PngWrite, ChunksWritten) {
  auto bmp = make(ie24RGB, 5, 3);
  TIOParamsVals wp(nullptr);
  wp.SetDpiX(72);
  wp.SetDpiY(72);
  wp.PNGBackground = IEMakeRGB(200, 100, 50);
  wp.PNGTextKeys.Add("Title");
  wp.PNGTextKeys.Add("Author");
  wp.PNGTexts.Add("Sea");  // one text: one pair
  const Written w = writePng(*bmp, wp);
  ASSERT_FALSE(w.aborted) << w.failure;
  const Bytes phys = {'p', 'H', 'Y', 's', 0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1};  // 2835 px/m
  // Searching the raw bytes checks the stored values themselves, which a read back through our own
  // reader could not do independently. The closing 1 is the unit, the metre.
  EXPECT_NE(std::search(w.file.begin(), w.file.end(), phys.begin(), phys.end()), w.file.end());
  TIEBitmap back;
  TIOParamsVals rp(nullptr);
  ASSERT_TRUE(readPng(w.file, back, rp));
  EXPECT_EQ(rp.PNGBackground, IEMakeRGB(200, 100, 50));
  // Two keys but one text were given, so the key without a text is dropped.
  ASSERT_EQ(rp.PNGTextKeys.Count(), 1);
  EXPECT_EQ(rp.PNGTexts.Get(0), "Sea");
}

TEST(PngWrite, Failures) {
  {
    // PNG has no 16-bit palette: the library refuses, and the writer raises.
    auto bmp = make(ie8p, 4, 4);
    TIOParamsVals wp(nullptr);
    wp.SamplesPerPixel = 1;
    wp.BitsPerSample = 16;
    TMemoryStream s;
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    // A format that cannot be written leaves as an exception, so the writer is called directly
    // here and not through writePng.
    EXPECT_THROW(IEWritePNG(s, bmp.get(), wp, progress, nullptr), EInvalidGraphic);
  }
  // The limits stop the output at different stages: the signature takes 8 bytes and IHDR ends at
  // byte 33, so 0 leaves no room at all, 8 just the signature, and 40 ends inside the chunk after
  // IHDR.
  for (int64_t limit : {0, 8, 40, 200}) {
    SCOPED_TRACE(limit);
    auto bmp = make(ie24RGB, 64, 64);
    oracle::LimitedStream full(limit);
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    TIOParamsVals wp(nullptr);
    // A stream that fails is reported through the abort flag and must not throw, in contrast to
    // the unsupported format above.
    EXPECT_NO_THROW(IEWritePNG(full, bmp.get(), wp, progress, nullptr));
    EXPECT_TRUE(aborted);
  }
}

}  // namespace
