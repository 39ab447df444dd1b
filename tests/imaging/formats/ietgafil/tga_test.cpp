// TGA: round trips in every writer mode read back by us and by netpbm;
// netpbm's TGA modes read to their pixels; run-length packets across rows,
// orientation, the extension area and footer, and malformed headers.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/formats/ietgafil/internal.h"
#include "platform/datetime.h"
#include "tests/imaging/formats/raster_fixtures.h"

namespace {

using namespace rastertest;
using ie::detail::raster::le16;
using ie::detail::raster::le32;

Read readTga(const Bytes& file, bool paramsOnly = false) {
  Read r;
  TBytesStream s(file.data(), int64_t(file.size()));
  TIEMask* mask = nullptr;
  r.outcome = run([&](TIEProgressContext& p) { IEReadTGA(s, r.bmp.get(), *r.params, p, paramsOnly, mask, false); });
  r.mask.reset(mask);
  return r;
}

Written writeTga(TIEBitmap& bmp, TIOParamsVals& params, TIEMask* mask = nullptr) {
  return write([&](TStream& s, TIEProgressContext& p) { IEWriteTGA(s, &bmp, params, p, mask); });
}

// A TGA header followed by the given bytes.
Bytes tga(uint8_t type, uint8_t depth, int width, int height, uint8_t descriptor, const Bytes& rest,
          uint8_t mapType = 0, int mapLength = 0, uint8_t mapBits = 0) {
  LE h;
  h.u8(0).u8(mapType).u8(type).u16(0).u16(uint32_t(mapLength)).u8(mapBits).u16(0).u16(0);
  h.u16(uint32_t(width)).u16(uint32_t(height)).u8(depth).u8(descriptor);
  return h.bytes(rest);
}

TEST(TgaWrite, EveryModeReadsBack) {
  auto bw = picture(45, 21, ie1g);
  auto few = fewColours(45, 21, 200);
  auto photo = picture(45, 21, ie24RGB);
  auto grey = std::make_unique<TIEBitmap>(45, 21, ie24RGB);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 45; ++x) {
      const uint8_t g = uint8_t(x * 5 + y);
      grey->SetPixelRGB(x, y, IEMakeRGB(g, g, g));
    }
  TIEMask alpha;
  alpha.AllocateBits(45, 21, 8);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 45; ++x) alpha.SetPixel(x, y, (x * 7 + y) & 0xFF);
  const struct {
    const char* name;
    TIEBitmap* bmp;
    int bits, samples;
    bool rle, greyLevel;
    TIEMask* mask;
  } kCases[] = {
      {"1 bit", bw.get(), 1, 1, false, false, nullptr},
      {"8 bits mapped", few.get(), 8, 1, false, false, nullptr},
      {"8 bits mapped, run-length", few.get(), 8, 1, true, false, nullptr},
      {"8 bits grey", grey.get(), 8, 1, false, true, nullptr},
      {"8 bits grey, run-length", grey.get(), 8, 1, true, true, nullptr},
      {"24 bits", photo.get(), 8, 3, false, false, nullptr},
      {"24 bits, run-length", photo.get(), 8, 3, true, false, nullptr},
      {"32 bits", photo.get(), 8, 3, true, false, &alpha},
      // A 1-bit source widened to the depth asked for: its bits are black and white.
      {"1-bit source at 8 bits mapped", bw.get(), 8, 1, false, false, nullptr},
      {"1-bit source at 8 bits grey", bw.get(), 8, 1, true, true, nullptr},
      {"1-bit source at 24 bits", bw.get(), 8, 3, true, false, nullptr},
      {"1-bit source at 32 bits", bw.get(), 8, 3, false, false, &alpha},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals wp(nullptr);
    wp.BitsPerSample = c.bits;
    wp.SamplesPerPixel = c.samples;
    wp.TGACompressed = c.rle;
    wp.TGAGrayLevel = c.greyLevel;
    wp.TGAImageName = "picture";
    const Written w = writeTga(*c.bmp, wp, c.mask);
    ASSERT_FALSE(w.outcome.aborted) << w.outcome.reason;
    Read r = readTga(w.file);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    EXPECT_EQ(difference(*r.bmp, *c.bmp), 0);
    EXPECT_EQ(r.params->TGACompressed, c.rle && !c.mask);
    EXPECT_EQ(r.params->TGAImageName, "picture");
    EXPECT_EQ(r.params->TGAGrayLevel, c.greyLevel);
    if (c.mask) {
      ASSERT_TRUE(r.mask);
      EXPECT_EQ(r.mask->GetPixel(3, 2), alpha.GetPixel(3, 2));
      EXPECT_EQ(r.mask->GetPixel(44, 20), alpha.GetPixel(44, 20));
    }
    // Neither netpbm nor ImageMagick reads 1-bit TGA files.
    if (c.bits * c.samples != 1 && oracle::have("tgatoppm")) {
      const oracle::Image theirs = oracle::toRgb(oracle::run("tgatoppm {in} > {out}", w.file, ".tga", ".ppm"));
      EXPECT_EQ(oracle::maxDifference(rgb(*c.bmp), theirs), 0) << "tgatoppm";
    }
  }
}

TEST(TgaWrite, ExactBytes) {
  // 200 equal 8-bit pixels: runs of 128 and 72.
  TIEBitmap row(200, 1, ie24RGB);
  row.Fill(0);
  TIOParamsVals wp(nullptr);
  wp.BitsPerSample = 8;
  wp.SamplesPerPixel = 1;
  wp.TGAGrayLevel = true;
  wp.TGAGamma = 2.2;
  wp.TGAAspectRatio = 1.5;
  Written w = writeTga(row, wp);
  ASSERT_FALSE(w.outcome.aborted) << w.outcome.reason;
  EXPECT_EQ(w.file[0], 1) << "an empty name still has its zero byte";
  EXPECT_EQ(w.file[18], 0);
  EXPECT_EQ(Bytes(w.file.begin() + 19, w.file.begin() + 23), (Bytes{0xFF, 0, 0xC7, 0}));

  // The extension area: aspect and gamma over 10000, the footer after it.
  const uint8_t* footer = w.file.data() + w.file.size() - 26;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(footer + 8)), "TRUEVISION-XFILE.");
  const uint8_t* e = w.file.data() + le32(footer);
  EXPECT_EQ(le16(e + 474), 15000);
  EXPECT_EQ(le16(e + 476), 10000);
  EXPECT_EQ(le16(e + 478), 22000);
  EXPECT_EQ(le16(e + 480), 10000);

  // Names cut to 254 bytes; numerators that would pass 65535 held there.
  wp.TGAImageName = std::string(300, 'n');
  wp.TGAAspectRatio = 7.0;
  wp.TGAGamma = 100;
  w = writeTga(row, wp);
  EXPECT_EQ(w.file[0], 255);
  e = w.file.data() + le32(w.file.data() + w.file.size() - 26);
  EXPECT_EQ(le16(e + 474), 65535);
  EXPECT_EQ(le16(e + 478), 65535);

  // Packets: runs of equal pixels, and a raw packet that takes the row's last pixel.
  const uint8_t px[] = {1, 2, 3, 3, 3, 4, 5};
  Bytes out;
  IETGAWriteRLERow(px, 7, 1, out);
  EXPECT_EQ(out, (Bytes{0x01, 1, 2, 0x82, 3, 0x01, 4, 5}));
}

TEST(TgaRead, PacketsOrientationAndFooter) {
  // Rows of 5: a raw pixel, then a repeat packet of 10 that starts 4 pixels
  // before the row's end fills them, the whole next row and one pixel more;
  // the byte after its value starts the next packet.
  Bytes data = {0x00, 1, 0x89, 7, 0x03, 2, 3, 4, 5};
  Read r = readTga(tga(11, 8, 5, 3, 0x20, data));
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0).r, 1);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(4, 0).r, 7);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 2).r, 7);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 2).r, 2);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(4, 2).r, 5);

  // A raw packet crossing the row end goes on with its remaining pixels.
  data = {0x04, 1, 2, 3, 4, 5, 0x00, 6};
  r = readTga(tga(11, 8, 3, 2, 0x20, data));
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 1).r, 4);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(2, 1).r, 6);

  // Descriptor 0x10: bottom-up rows mirrored left to right.
  r = readTga(tga(3, 8, 2, 2, 0x10, {1, 2, 3, 4}));
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0).r, 4);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0).r, 3);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 1).r, 2);

  // No footer: the defaults.
  r = readTga(tga(2, 24, 1, 1, 0, {1, 2, 3}));
  EXPECT_TRUE(r.params->TGAAuthor.empty());
  EXPECT_EQ(r.params->TGAAspectRatio, 1.0);
  EXPECT_EQ(r.params->TGAGamma, 2.2);
  EXPECT_EQ(int(r.params->TGADate), int(Date()));

  // The extension area written is read back.
  TIEBitmap one(2, 2, ie24RGB);
  one.Fill(0);
  TIOParamsVals wp(nullptr);
  wp.TGAAuthor = "An author whose name runs past forty characters";
  wp.TGADescription = "job";
  wp.TGADate = EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0);
  wp.TGABackground = IEMakeRGB(1, 2, 3);
  wp.TGAAspectRatio = 1.25;
  const Written w = writeTga(one, wp);
  r = readTga(w.file);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.params->TGAAuthor, wp.TGAAuthor.substr(0, 40));
  EXPECT_EQ(r.params->TGADescription, "job");
  EXPECT_DOUBLE_EQ(r.params->TGADate, wp.TGADate);
  EXPECT_EQ(r.params->TGABackground, IEMakeRGB(1, 2, 3));
  EXPECT_EQ(r.params->TGAAspectRatio, 1.25);

  // An extension offset beyond the file is passed over; the picture still loads.
  Bytes bad = w.file;
  ie::detail::raster::set32(&bad[bad.size() - 26], 0x7FFFFFF0);
  r = readTga(bad);
  EXPECT_FALSE(r.outcome.aborted);
  EXPECT_TRUE(r.params->TGAAuthor.empty());

  // 32 bits whose alpha bytes are all 0: no mask.
  r = readTga(tga(2, 32, 1, 1, 0x28, {1, 2, 3, 0}));
  EXPECT_FALSE(r.mask);

  // The probe.
  const Bytes file = tga(2, 24, 1, 1, 0, {1, 2, 3});
  TBytesStream s(file.data(), int64_t(file.size()));
  EXPECT_TRUE(IEIsTGA(s));
  EXPECT_EQ(s.Position(), 0);
}

// 16-bit pixels: five bits a channel scaled to a byte (31 gives 255) with
// the attribute bit as alpha when the descriptor counts one; in a grey
// image, a grey byte and an alpha byte. Colour maps of 16-bit entries scale alike.
TEST(TgaRead, SixteenBitPixels) {
  const struct {
    const char* name;
    Bytes file;
    TIERGB first, second;
    int alphaFirst, alphaSecond;  // -1: no mask
  } kCases[] = {
      {"colour, no attribute bits", tga(2, 16, 2, 1, 0x20, {0xFF, 0x7F, 0x10, 0x42}), TIERGB{255, 255, 255},
       TIERGB{132, 132, 132}, -1, -1},
      {"colour with the attribute bit", tga(2, 16, 2, 1, 0x21, {0x00, 0xFC, 0x1F, 0x00}), IEMakeRGB(255, 0, 0),
       IEMakeRGB(0, 0, 255), 255, 0},
      {"grey and alpha", tga(3, 16, 2, 1, 0x28, {200, 255, 50, 0}), TIERGB{200, 200, 200}, TIERGB{50, 50, 50}, 255, 0},
      {"grey and alpha, run-length", tga(11, 16, 2, 1, 0x28, {0x81, 90, 128}), TIERGB{90, 90, 90},
       TIERGB{90, 90, 90}, 128, 128},
      {"16-bit colour map", tga(1, 8, 2, 1, 0x20, {0x1F, 0x00, 0xE0, 0x03, 0, 1}, 1, 2, 16), IEMakeRGB(0, 0, 255),
       IEMakeRGB(0, 255, 0), -1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Read r = readTga(c.file);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    expectFirstTwoPixels(*r.bmp, r.mask.get(), c.first, c.second, c.alphaFirst, c.alphaSecond);
  }
}

TEST(TgaRead, FilesOfNetpbm) {
  if (!oracle::have("pamtotga")) GTEST_SKIP() << "netpbm missing";
  auto few = fewColours(31, 9, 40);
  auto photo = picture(31, 9, ie24RGB);
  oracle::Image grey{31, 9, 1, {}};
  for (int i = 0; i < 31 * 9; ++i) grey.samples.push_back(uint8_t(i * 3));
  const struct {
    const char* name;
    oracle::Image image;
    const char* command;
    int tolerance;
  } kCases[] = {
      {"colour map", rgb(*few), "pamtotga -cmap {in} > {out}", 0},
      // 5-bit channels become multiples of 8 here; netpbm repeats their high bits.
      {"colour map of 16-bit entries", rgb(*few), "pamtotga -cmap16 {in} > {out}", 7},
      {"grey", grey, "pamtotga -mono {in} > {out}", 0},
      {"grey, raw", grey, "pamtotga -mono -norle {in} > {out}", 0},
      {"RGB", rgb(*photo), "pamtotga -rgb {in} > {out}", 0},
      {"RGB, raw", rgb(*photo), "pamtotga -rgb -norle {in} > {out}", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes theirs = produce(c.command, c.image, ".tga");
    ASSERT_FALSE(theirs.empty());
    Read r = readTga(theirs);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    const oracle::Image want = oracle::toRgb(oracle::run("tgatoppm {in} > {out}", theirs, ".tga", ".ppm"));
    const int d = oracle::maxDifference(rgb(*r.bmp), want);
    EXPECT_GE(d, 0);
    EXPECT_LE(d, c.tolerance);
  }
}

TEST(TgaRead, MalformedFiles) {
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } kCases[] = {
      {"image type 4", tga(4, 8, 2, 2, 0, Bytes(4, 1)), "image type 4"},
      {"depth 12", tga(2, 12, 2, 2, 0, Bytes(8, 1)), "12 bits"},
      {"zero width", tga(2, 24, 0, 2, 0, Bytes(8, 1)), "size of 0"},
      {"4-bit pixels", tga(3, 4, 2, 2, 0, Bytes(8, 1)), "4-bit"},
      {"run-length at 1 bit", tga(11, 1, 8, 2, 0, Bytes(8, 1)), "1 bit"},
      {"colour map cut short", tga(1, 8, 2, 2, 0, Bytes(10, 1), 1, 256, 24), "colour map"},
      {"colour map of 8-bit entries", tga(1, 8, 2, 2, 0, Bytes(10, 1), 1, 4, 8), "8 bits"},
      {"huge over a few bytes", tga(2, 24, 65535, 65535, 0, Bytes(30, 1)), "cannot come from"},
      {"header cut short", Bytes{0, 0, 2, 0, 0}, "cut short"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Read r = readTga(c.file);
    EXPECT_TRUE(r.outcome.aborted);
    EXPECT_NE(r.outcome.reason.find(c.reason), std::string::npos) << r.outcome.reason;
  }
  // Run-length data that stop early read as zeros.
  const Read r = readTga(tga(10, 24, 30, 30, 0, {0xFF, 1, 2, 3}));
  EXPECT_FALSE(r.outcome.aborted);
}

}  // namespace
