// The BMP reader and writer: round trips in every writer mode checked by our
// reader, netpbm and ImageMagick; files of netpbm and ImageMagick read to
// their pixels; hand-built files for the header variants, the run-length
// escapes and malformed data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "imaging/formats/bmpfilt/dib.h"
#include "tests/imaging/formats/raster_fixtures.h"

namespace {

using namespace rastertest;

struct Read {
  std::unique_ptr<TIEBitmap> bmp = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIEMask> mask;
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>(nullptr);
  Outcome outcome;
};

Read readBmp(const Bytes& file, bool native = false, bool paramsOnly = false, bool ignoreAlpha = false) {
  Read r;
  r.params->NativePixelFormat = native;
  TBytesStream s(file.data(), int64_t(file.size()));
  TIEMask* mask = nullptr;
  r.outcome = run([&](TIEProgressContext& p) {
    IEReadBMP(s, r.bmp.get(), int32_t(file.size()), *r.params, p, paramsOnly, false, mask, ignoreAlpha);
  });
  r.mask.reset(mask);
  return r;
}

Written writeBmp(TIEBitmap& bmp, TIOParamsVals& params, bool withAlpha = false) {
  return write([&](TStream& s, TIEProgressContext& p) { IEWriteBMP(s, &bmp, params, p, withAlpha); });
}

// A BMP built field by field: file header, 40-byte (or other) info header, palette, pixels.
struct BmpFile {
  int32_t width = 4, height = 2;
  uint16_t bits = 8;
  uint32_t compression = 0, headerSize = 40, colorsUsed = 0;
  std::vector<TIERGB> palette;
  Bytes extraHeader;  // bytes of a longer header after the first 40
  Bytes masks;        // bit-field masks: after a 40-byte header, before the palette
  Bytes pixels;
  static BmpFile of(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t headerSize) {
    BmpFile f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.compression = compression;
    f.headerSize = headerSize;
    return f;
  }
  Bytes bytes() const {
    LE info;
    info.u32(headerSize).u32(uint32_t(width)).u32(uint32_t(height)).u16(1).u16(bits).u32(compression);
    info.u32(uint32_t(pixels.size())).u32(2835).u32(2835).u32(colorsUsed).u32(0).bytes(extraHeader);
    LE pal;
    for (const TIERGB& c : palette) pal.u8(c.b).u8(c.g).u8(c.r).u8(0);
    const uint32_t offset = uint32_t(14 + info.size() + pal.size() + masks.size());
    LE f;
    f.text("BM").u32(offset + uint32_t(pixels.size())).u32(0).u32(offset);
    return f.bytes(info).bytes(masks).bytes(pal).bytes(pixels);
  }
};

std::vector<TIERGB> greyPalette(int n) {
  std::vector<TIERGB> p;
  for (int i = 0; i < n; ++i) p.push_back(TIERGB{uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16)});
  return p;
}

TEST(BmpWrite, RoundTripsInEveryMode) {
  auto bw = picture(47, 33, ie1g);
  auto pal16 = picture(47, 33, ie8p, 16);
  auto pal256 = picture(47, 33, ie8p, 256);
  auto few16 = fewColours(47, 33, 16);
  auto few200 = fewColours(47, 33, 200);
  auto colour = picture(47, 33, ie24RGB);
  auto rgba = picture(47, 33, ie24RGB);
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 47; ++x) rgba->SetAlpha(x, y, uint8_t(x * 5 + y));
  const struct {
    const char* name;
    TIEBitmap* bmp;
    int bits, samples, version, compression;
  } kCases[] = {
      {"1 bit", bw.get(), 1, 1, 1, 0},
      {"1 bit, OS/2 header", bw.get(), 1, 1, 2, 0},
      {"4 bits from a palette", pal16.get(), 4, 1, 1, 0},
      {"4 bits from 16 colours, 64-byte header", few16.get(), 4, 1, 3, 0},
      {"RLE4", pal16.get(), 4, 1, 1, 1},
      {"RLE4 from 16 colours", few16.get(), 4, 1, 0, 1},
      {"8 bits", pal256.get(), 8, 1, 1, 0},
      {"8 bits, OS/2 header (never run-length)", pal256.get(), 8, 1, 2, 1},
      {"RLE8", pal256.get(), 8, 1, 1, 1},
      {"RLE8 from 200 colours", few200.get(), 8, 1, 3, 1},
      {"24 bits", colour.get(), 8, 3, 1, 0},
      {"24 bits, OS/2 header", colour.get(), 8, 3, 2, 0},
      {"24 bits, 64-byte header", colour.get(), 8, 3, 3, 0},
      {"32 bits with alpha", rgba.get(), 8, 4, 1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals wp(nullptr);
    wp.BitsPerSample = c.bits;
    wp.SamplesPerPixel = c.samples;
    wp.BMPVersion = uint8_t(c.version);
    wp.BMPCompression = uint8_t(c.compression);
    wp.SetDpiX(150);
    wp.SetDpiY(72);
    const bool alpha = c.bmp->HasAlphaChannel();
    const Written w = writeBmp(*c.bmp, wp, alpha);
    ASSERT_FALSE(w.outcome.aborted) << w.outcome.reason;
    EXPECT_EQ(w.file.size(), ie::detail::raster::le32(w.file.data() + 2));
    Read r = readBmp(w.file, true);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    EXPECT_EQ(difference(*r.bmp, *c.bmp), 0);
    const bool rle = c.compression == 1 && c.version != 2;
    EXPECT_EQ(r.params->BMPCompression, rle ? 1 : 0);
    EXPECT_EQ(r.params->BMPVersion, c.version == 0 ? 1 : c.version);
    if (c.version != 2) {
      EXPECT_EQ(r.params->DpiX, 150);
      EXPECT_EQ(r.params->DpiY, 72);
    }
    if (alpha) {
      ASSERT_TRUE(r.mask);
      EXPECT_EQ(r.mask->GetPixel(3, 2), c.bmp->GetAlpha(3, 2));
      EXPECT_EQ(r.mask->GetPixel(46, 32), c.bmp->GetAlpha(46, 32));
    }
    // netpbm refuses the 64-byte OS/2 2.x header, and ImageMagick reads its
    // palette pictures at the palette's depth (4 bits a channel for 16 entries).
    const bool os2v2 = c.version == 3;
    if (!os2v2 && oracle::have("bmptopnm")) {
      const oracle::Image theirs = oracle::toRgb(oracle::run("bmptopnm {in} > {out}", w.file, ".bmp", ".pnm"));
      EXPECT_EQ(oracle::maxDifference(rgb(*c.bmp), theirs), 0) << "bmptopnm";
    }
    if (!alpha && !(os2v2 && c.bits <= 8)) {
      const long ae = imageMagickAE(w.file, ".bmp", *c.bmp);
      if (ae >= 0) {
        EXPECT_EQ(ae, 0) << "ImageMagick";
      }
    }
  }
}

TEST(BmpWrite, ExactRunLengthBytes) {
  TIEBitmap row(300, 1, ie8p);
  for (int x = 0; x < 300; ++x) row.SetPixel8(x, 0, 7);
  TIOParamsVals wp(nullptr);
  wp.BitsPerSample = 8;
  wp.SamplesPerPixel = 1;
  wp.BMPCompression = 1;
  const Written w = writeBmp(row, wp);
  ASSERT_FALSE(w.outcome.aborted) << w.outcome.reason;
  const Bytes tail(w.file.end() - 8, w.file.end());
  EXPECT_EQ(tail, (Bytes{255, 7, 45, 7, 0, 0, 0, 1}));

  std::vector<uint8_t> alternating(600);
  for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = uint8_t(i & 1);
  Bytes out;
  IEBMPEncodeRLE8Row(alternating.data(), 600, out);
  // Absolute runs of at most 255 pixels, each with its escape.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2 + 255], 0) << "padded to an even length";
  // The 256th pending pixel is flushed as a run of one.
  EXPECT_EQ(out[2 + 256], 1);
  EXPECT_EQ(out[2 + 256 + 1], 1);
  EXPECT_EQ(out[2 + 256 + 2], 0);
  EXPECT_EQ(out[2 + 256 + 3], 255);

  // RLE4: an odd run of equal pixels holds the index in both nibbles; a lone
  // pixel is a run of one; two different pixels share one run byte.
  const uint8_t four[] = {3, 3, 3, 5, 6, 9};
  Bytes out4;
  IEBMPEncodeRLE4Row(four, 6, out4);
  EXPECT_EQ(out4, (Bytes{3, 0x33, 0, 3, 0x56, 0x90, 0, 0}));
}

TEST(BmpRead, OnlyAWhiteBlackPaletteInverts) {
  const struct {
    const char* name;
    std::vector<TIERGB> palette;
    bool inverted;
  } kCases[] = {
      {"white, black", {TIERGB{255, 255, 255}, TIERGB{0, 0, 0}}, true},
      {"black, white", {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BmpFile f;
    f.width = 8;
    f.height = 1;
    f.bits = 1;
    f.palette = c.palette;
    f.pixels = {0xF0, 0, 0, 0};
    Read r = readBmp(f.bytes());
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    ASSERT_EQ(r.bmp->GetPixelFormat(), ie1g);
    EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0).r, c.inverted ? 0 : 255);
    EXPECT_EQ(r.bmp->GetPixelAsRGB(7, 0).r, c.inverted ? 255 : 0);
  }
}

TEST(BmpRead, HeaderVariants) {
  // A 124-byte header: 64 bytes are used, the rest skipped, the palette follows the whole header.
  BmpFile v5;
  v5.headerSize = 124;
  v5.extraHeader.assign(84, 0xEE);
  v5.width = 2;
  v5.height = 1;
  v5.palette = greyPalette(256);
  v5.pixels = {1, 2, 0, 0};
  Read r = readBmp(v5.bytes());
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.params->BMPVersion, 0);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0).r, 32);

  // Colours used above 256 count as none given: a full 2^bits palette.
  BmpFile many = v5;
  many.headerSize = 40;
  many.extraHeader.clear();
  many.colorsUsed = 300;
  r = readBmp(many.bytes());
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.params->ColorMapCount, 256);

  // A top-down 32-bit file keeps each alpha value at its own pixel.
  BmpFile topDown;
  topDown.width = 2;
  topDown.height = -2;
  topDown.bits = 32;
  topDown.pixels = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 11, 12, 13, 255};
  r = readBmp(topDown.bytes());
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  ASSERT_TRUE(r.mask);
  EXPECT_EQ(r.mask->GetPixel(0, 0), 10);
  EXPECT_EQ(r.mask->GetPixel(1, 0), 20);
  EXPECT_EQ(r.mask->GetPixel(0, 1), 30);
  EXPECT_EQ(r.mask->GetPixel(1, 1), 255);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 1), (TIERGB{11, 12, 13}));
  EXPECT_EQ(r.params->BitsPerSample, 8);
  EXPECT_EQ(r.params->SamplesPerPixel, 4);

  // All alpha bytes zero: no alpha at all; IgnoreAlpha: no mask either.
  for (Bytes::size_type i = 3; i < topDown.pixels.size(); i += 4) topDown.pixels[i] = 0;
  EXPECT_FALSE(readBmp(topDown.bytes()).mask);
  topDown.pixels[3] = 7;
  EXPECT_FALSE(readBmp(topDown.bytes(), false, false, true).mask);

  // 16 bits: 5-5-5 without masks, the file's masks (5-6-5) with bit fields,
  // and masks whose shifts would leave 0..31 stay harmless.
  BmpFile w16;
  w16.width = 1;
  w16.height = 1;
  w16.bits = 16;
  w16.pixels = {0xFF, 0x7F, 0, 0};
  r = readBmp(w16.bytes());
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0), (TIERGB{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(r.params->BitsPerSample, 5);
  w16.compression = 3;
  w16.masks = LE().u32(0xF800).u32(0x07E0).u32(0x001F);
  w16.pixels = {0xE0, 0x07, 0, 0};
  r = readBmp(w16.bytes());
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0), (TIERGB{0, 0xFF, 0}));
  w16.masks = LE().u32(0x1).u32(0x2).u32(0xFFFFFFF0);
  w16.pixels = {0xFF, 0xFF, 0, 0};
  r = readBmp(w16.bytes());
  EXPECT_FALSE(r.outcome.aborted);

  // Indexes beyond a short colour map give black.
  BmpFile shortMap;
  shortMap.width = 2;
  shortMap.height = 1;
  shortMap.colorsUsed = 2;
  shortMap.palette = {TIERGB{9, 9, 9}, TIERGB{200, 200, 200}};
  shortMap.pixels = {1, 77, 0, 0};
  r = readBmp(shortMap.bytes());
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0), (TIERGB{200, 200, 200}));
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0), (TIERGB{0, 0, 0}));
  r = readBmp(shortMap.bytes(), true);
  EXPECT_EQ(r.bmp->GetPixelFormat(), ie8p);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0), (TIERGB{0, 0, 0}));

  // The parameters alone read no pixels and are no failure, also those of a
  // bitmap 0 pixels wide (which is refused as a picture: MalformedFiles).
  r = readBmp(shortMap.bytes(), false, true);
  EXPECT_FALSE(r.outcome.aborted);
  EXPECT_EQ(r.params->Width, 2);
  EXPECT_TRUE(r.bmp->IsEmpty());
  shortMap.width = 0;
  r = readBmp(shortMap.bytes(), false, true);
  EXPECT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.params->Width, 0);
  EXPECT_EQ(r.params->Height, 1);
}

// Bit fields scale every channel from its mask's width (5 bits of 31 give
// 255), wherever the masks stand; 1- and 2-bit pictures show their palette.
TEST(BmpRead, BitFieldsAndPalettes) {
  // A 108-byte (V4) header: red, green, blue and alpha masks inside it.
  auto v4Masks = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return LE().u32(r).u32(g).u32(b).u32(a).zeros(52).get();
  };
  const TIERGB blue{255, 0, 0}, green{0, 255, 0}, red{0, 0, 255};  // TIERGB holds b, g, r
  const struct {
    const char* name;
    uint16_t bits;
    uint32_t compression, headerSize, colorsUsed;
    Bytes extraHeader, masks;
    std::vector<TIERGB> palette;
    Bytes pixels;  // two pixels, one row
    TIERGB first, second;
    int alphaFirst, alphaSecond;  // -1: no mask
  } kCases[] = {
      {"32 bits, masks in RGBA byte order (V4 header)", 32, 3, 108, 0, v4Masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000),
       {}, {}, {10, 20, 30, 128, 40, 50, 60, 255}, TIERGB{30, 20, 10}, TIERGB{60, 50, 40}, 128, 255},
      {"32 bits, alpha bit fields after a 40-byte header", 32, 6, 40, 0, {},
       LE().u32(0xFF000000).u32(0xFF0000).u32(0xFF00).u32(0xFF), {}, {7, 30, 20, 10, 255, 60, 50, 40},
       TIERGB{30, 20, 10}, TIERGB{60, 50, 40}, 7, 255},
      {"32 bits, bit fields without an alpha mask", 32, 3, 40, 0, {}, LE().u32(0xFF0000).u32(0xFF00).u32(0xFF),
       {}, {10, 20, 30, 0, 40, 50, 60, 0}, TIERGB{10, 20, 30}, TIERGB{40, 50, 60}, -1, -1},
      {"16 bits 5-6-5, masks before a colour table", 16, 3, 40, 2, {}, LE().u32(0xF800).u32(0x07E0).u32(0x001F),
       {TIERGB{1, 2, 3}, TIERGB{4, 5, 6}}, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, red, blue, -1, -1},
      {"16 bits 1-5-5-5 with the alpha bit", 16, 3, 108, 0, v4Masks(0x7C00, 0x03E0, 0x001F, 0x8000), {}, {},
       {0xE0, 0x83, 0x00, 0x7C, 0, 0, 0, 0}, green, red, 255, 0},
      {"16 bits 4-4-4-4", 16, 3, 108, 0, v4Masks(0x0F00, 0x00F0, 0x000F, 0xF000), {}, {},
       {0x80, 0x3F, 0x0F, 0xF0, 0, 0, 0, 0}, TIERGB{0, 0x88, 0xFF}, TIERGB{0xFF, 0, 0}, 0x33, 0xFF},
      {"1 bit, a blue and green palette", 1, 0, 40, 0, {}, {}, {blue, green}, {0x40, 0, 0, 0}, blue, green, -1, -1},
      {"1 bit, a colour map of one entry", 1, 0, 40, 1, {}, {}, {blue}, {0x00, 0, 0, 0}, blue, blue, -1, -1},
      {"2 bits", 2, 0, 40, 0, {}, {}, {blue, green, red, TIERGB{9, 9, 9}}, {0x60, 0, 0, 0}, green, red, -1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BmpFile f = BmpFile::of(2, 1, c.bits, c.compression, c.headerSize);
    f.colorsUsed = c.colorsUsed;
    f.extraHeader = c.extraHeader;
    f.masks = c.masks;
    f.palette = c.palette;
    f.pixels = c.pixels;
    const Read r = readBmp(f.bytes());
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    expectFirstTwoPixels(*r.bmp, r.mask.get(), c.first, c.second, c.alphaFirst, c.alphaSecond);
    if (c.bits <= 2) {
      // With the native pixel format the indexes stay, with the palette.
      const Read n = readBmp(f.bytes(), true);
      ASSERT_EQ(n.bmp->GetPixelFormat(), ie8p);
      EXPECT_EQ(n.bmp->GetPixelAsRGB(1, 0), c.second);
      EXPECT_EQ(n.params->BitsPerSample, c.bits);
    }
  }
}

// Alpha masks of any width and place (the layouts of the BMP suite's
// questionable files) reach the alpha channel, from masks in the V5 and V3
// headers and from alpha bit fields after a 40-byte one.
TEST(BmpRead, AlphaOfEveryMaskLayout) {
  struct Channel {
    int shift, width;
  };
  const struct {
    const char* name;
    uint16_t bits;
    Channel red, green, blue, alpha;
  } kLayouts[] = {
      {"10-10-10-2", 32, {20, 10}, {10, 10}, {0, 10}, {30, 2}}, {"6-17-5-4", 32, {26, 6}, {9, 17}, {4, 5}, {0, 4}},
      {"8-12-8-4", 32, {24, 8}, {12, 12}, {4, 8}, {0, 4}},      {"4-4-4-4", 16, {8, 4}, {4, 4}, {0, 4}, {12, 4}},
      {"1-9-2-4", 16, {15, 1}, {6, 9}, {4, 2}, {0, 4}},         {"5-5-5-1", 16, {10, 5}, {5, 5}, {0, 5}, {15, 1}},
  };
  const auto mask = [](Channel c) { return uint32_t(((uint64_t(1) << c.width) - 1) << c.shift); };
  for (const auto& l : kLayouts) {
    const uint32_t masks[4] = {mask(l.red), mask(l.green), mask(l.blue), mask(l.alpha)};
    // White and opaque, then red and transparent.
    const uint32_t white = masks[0] | masks[1] | masks[2] | masks[3], red = masks[0];
    LE pixels;
    for (uint32_t px : {white, red}) {
      if (l.bits == 32)
        pixels.u32(px);
      else
        pixels.u16(px);
    }
    for (uint32_t headerSize : {124u, 56u, 40u}) {
      SCOPED_TRACE(std::string(l.name) + ", header of " + std::to_string(headerSize) + " bytes");
      BmpFile f = BmpFile::of(2, 1, l.bits, headerSize == 40 ? 6 : 3, headerSize);
      LE m;
      for (uint32_t v : masks) m.u32(v);
      if (headerSize == 40)
        f.masks = m.get();
      else
        f.extraHeader = m.zeros(headerSize - 56).get();
      f.pixels = pixels.get();
      f.pixels.resize(8, 0);
      const Read r = readBmp(f.bytes());
      ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
      expectFirstTwoPixels(*r.bmp, r.mask.get(), TIERGB{255, 255, 255}, TIERGB{0, 0, 255}, 255, 0);
    }
  }
}

// Pixels without a layout here (embedded JPEG or PNG, OS/2's Huffman 1D and
// RLE24, a bit count no bitmap has, a compression that does not go with the
// depth) are refused with their reason, never shown as a blank picture; the
// parameters-only read still gives the header's parameters.
TEST(BmpRead, PixelsWithoutALayoutAreRefused) {
  const struct {
    const char* name;
    uint16_t bits;
    uint32_t compression, headerSize;
    const char* reason;
  } kCases[] = {
      {"embedded JPEG", 24, 4, 40, "BMP: compression 4 (an embedded JPEG) is not supported"},
      {"embedded PNG", 32, 5, 124, "BMP: compression 5 (an embedded PNG) is not supported"},
      {"OS/2 Huffman 1D", 1, 3, 64, "OS/2 Huffman 1D"},
      {"OS/2 RLE24", 24, 4, 64, "OS/2 RLE24"},
      {"3 bits a pixel", 3, 0, 40, "BMP: 3 bits a pixel is no bitmap depth"},
      {"64 bits a pixel", 64, 0, 40, "64 bits a pixel"},
      {"16 bits run-length encoded", 16, 1, 40, "compression 1 (RLE8) does not go with 16 bits a pixel"},
      {"CMYK", 32, 11, 40, "compression 11 (CMYK) is not supported"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BmpFile f = BmpFile::of(3, 2, c.bits, c.compression, c.headerSize);
    f.extraHeader = Bytes(c.headerSize - 40, 0);
    f.pixels = Bytes(64, 0x55);
    const Read r = readBmp(f.bytes());
    EXPECT_TRUE(r.outcome.aborted);
    EXPECT_NE(r.outcome.reason.find(c.reason), std::string::npos) << r.outcome.reason;
    const Read header = readBmp(f.bytes(), false, true);
    EXPECT_FALSE(header.outcome.aborted) << header.outcome.reason;
    EXPECT_EQ(header.params->Width, 3);
    EXPECT_EQ(header.params->Height, 2);
    EXPECT_EQ(header.params->BMPCompression, c.compression == 1 || c.compression == 2 ? 1 : 0);
  }
}

TEST(BmpRead, RunLengthEscapes) {
  BmpFile f;
  f.width = 4;
  f.height = 3;
  f.compression = 1;
  f.palette = greyPalette(16);
  // Bottom row: a run of 6 (two pixels dropped), end of line; middle row: a
  // delta of 2 right and 1 up, then an absolute run of 3; end of bitmap.
  f.pixels = {6, 1, 0, 0, 0, 2, 2, 1, 0, 3, 4, 5, 6, 0, 0, 1};
  Read r = readBmp(f.bytes(), true);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetPixel8(3, 2), 1) << "the last column keeps its own value";
  EXPECT_EQ(r.bmp->GetPixel8(0, 1), 0) << "skipped by the delta";
  EXPECT_EQ(r.bmp->GetPixel8(2, 0), 4);
  EXPECT_EQ(r.bmp->GetPixel8(3, 0), 5);

  // RLE4 nibbles alternate high, low; absolute runs are packed the same way.
  BmpFile f4 = f;
  f4.compression = 2;
  f4.bits = 4;
  f4.height = 1;
  f4.pixels = {3, 0x12, 0, 3, 0xAB, 0xC0, 0, 1};
  r = readBmp(f4.bytes(), true);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetPixel8(0, 0), 1);
  EXPECT_EQ(r.bmp->GetPixel8(1, 0), 2);
  EXPECT_EQ(r.bmp->GetPixel8(2, 0), 1);
  EXPECT_EQ(r.bmp->GetPixel8(3, 0), 0xA);
}

TEST(BmpRead, MalformedFiles) {
  BmpFile good;
  good.palette = greyPalette(256);
  good.pixels.assign(8, 3);
  const Bytes file = good.bytes();
  BmpFile negative = good;
  negative.width = -4;
  BmpFile huge = good;
  huge.width = 100000;
  huge.height = 100000;
  BmpFile runs = good;
  runs.compression = 1;
  runs.pixels = {0, 200, 1, 2};  // an absolute run past the data's end
  BmpFile deltas = good;
  deltas.compression = 1;
  deltas.pixels = {0, 2, 255, 255, 0, 2};  // a delta below the last row, then a cut escape
  BmpFile jpeg = good;
  jpeg.compression = 4;
  Bytes badSignature = file;
  badSignature[0] = 'X';
  Bytes hugeHeader = file;
  hugeHeader[14] = 0xFF;
  hugeHeader[15] = 0xFF;
  hugeHeader[16] = 0xFF;
  Bytes farOffset = file;
  farOffset[13] = 0x7F;
  BmpFile noWidth = good, noHeight = good;
  noWidth.width = 0;
  noHeight.height = 0;
  const struct {
    const char* name;
    Bytes file;
    bool aborts;
    const char* reason;
  } kCases[] = {
      {"negative width", negative.bytes(), true, "negative width"},
      {"width 0", noWidth.bytes(), true, "BMP: width 0, height 2: the bitmap has no pixels"},
      {"height 0", noHeight.bytes(), true, "BMP: width 4, height 0: the bitmap has no pixels"},
      {"huge sides over a few bytes", huge.bytes(), true, "cannot come from"},
      {"absolute run past the end", runs.bytes(), false, ""},
      {"delta below the last row", deltas.bytes(), false, ""},
      {"JPEG compression", jpeg.bytes(), true, "embedded JPEG"},
      {"no signature", badSignature, true, "signature"},
      {"info header larger than the file", hugeHeader, true, "runs past the end"},
      {"pixel offset beyond the end", farOffset, true, "beyond the end"},
      {"cut in the file header", cut(file, 9), true, "cut short"},
      {"cut in the info header", cut(file, 30), true, "cut short"},
      {"cut in the palette", cut(file, 300), true, "colour map"},
      {"cut in the pixels", cut(file, file.size() - 3), false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Read r = readBmp(c.file);
    EXPECT_EQ(r.outcome.aborted, c.aborts);
    if (c.aborts) {
      EXPECT_NE(r.outcome.reason.find(c.reason), std::string::npos) << r.outcome.reason;
    }
  }
}

TEST(BmpRead, FilesOfNetpbmAndImageMagick) {
  if (!oracle::have("ppmtobmp") || !oracle::have("convert")) GTEST_SKIP() << "netpbm or ImageMagick missing";
  auto rgbPicture = picture(37, 19, ie24RGB);
  auto few = fewColours(37, 19, 12);
  auto bw = picture(37, 19, ie1g);
  const oracle::Image photo = rgb(*rgbPicture), palette = rgb(*few), mono = rgb(*bw);
  const struct {
    const char* name;
    const oracle::Image* image;
    const char* command;
  } kCases[] = {
      {"ppmtobmp 24 bits", &photo, "ppmtobmp -windows {in} > {out}"},
      {"ppmtobmp OS/2 24 bits", &photo, "ppmtobmp -os2 {in} > {out}"},
      {"ppmtobmp 4 bits", &palette, "ppmtobmp -windows -bpp=4 {in} > {out}"},
      {"ppmtobmp OS/2 8 bits", &palette, "ppmtobmp -os2 -bpp=8 {in} > {out}"},
      {"ppmtobmp 1 bit", &mono, "ppmtobmp -windows -bpp=1 {in} > {out}"},
      {"ImageMagick RLE8", &palette, "convert {in} -type Palette -compress RLE bmp3:{out}"},
      {"ImageMagick 32 bits", &photo, "convert {in} -alpha set bmp:{out}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes theirs = produce(c.command, *c.image, ".bmp");
    ASSERT_FALSE(theirs.empty()) << c.command;
    const Read r = readBmp(theirs);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    TIEBitmap& b = *r.bmp;
    EXPECT_EQ(oracle::maxDifference(rgb(b), *c.image), 0);
  }
}

TEST(BmpWrite, RefusalsAndShortWrites) {
  auto rgbPicture = picture(20, 10, ie24RGB);
  TIOParamsVals wp(nullptr);
  oracle::LimitedStream full(100);
  const Outcome o = run([&](TIEProgressContext& p) { IEWriteBMP(full, rgbPicture.get(), wp, p, false); });
  EXPECT_TRUE(o.aborted);
  EXPECT_NE(o.reason.find("short write"), std::string::npos) << o.reason;

  TIEBitmap empty;
  EXPECT_TRUE(writeBmp(empty, wp).outcome.aborted);

  TIEBitmap wide(70000, 1, ie1g);
  TIOParamsVals os2(nullptr);
  os2.BMPVersion = 2;
  os2.BitsPerSample = 1;
  const Written w = writeBmp(wide, os2);
  EXPECT_TRUE(w.outcome.aborted);
  EXPECT_NE(w.outcome.reason.find("16-bit sizes"), std::string::npos) << w.outcome.reason;
}

}  // namespace
