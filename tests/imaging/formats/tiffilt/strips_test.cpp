// TIFF strips and tiles: every sample layout into its pixel formats, each
// compression, the predictor, tiles at the image's edge, damaged files, and
// the sample TIFF files against libtiff.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "imaging/formats/tifccitt.h"
#include "imaging/formats/tiffilt/internal.h"
#include "imaging/formats/tiflzw.h"
#include "tests/imaging/formats/tiff_fixtures.h"
#include "tests/support/testsupport.h"

namespace {

using ie::detail::tiff::TTIFFVars;
using vep::test::TiffEntry;
using Bytes = std::vector<uint8_t>;

// What the reader would take from the directory, the way it would take it.
TTIFFVars varsOf(const vep::test::ParsedTiff& t) {
  // The second argument of get() stands in for an absent tag, so a test that lists only a few tags
  // still gets one sample of one bit, uncompressed, in chunky order.
  TTIFFVars v;
  v.Width = int32_t(t.get(256));
  v.Height = int32_t(t.get(257));
  v.BitsPerSample = int32_t(t.get(258, 1));
  v.Compression = int32_t(t.get(259, 1));
  v.Photometric = int32_t(t.get(262, 2));
  v.FillOrder = int32_t(t.get(266, 1));
  v.SamplesPerPixel = int32_t(t.get(277, 1));
  // Without the tag the whole image counts as one strip, which is what the one-strip cases rely
  // on.
  v.RowsPerStrip = int32_t(t.get(278, uint32_t(v.Height)));
  v.PlanarConfiguration = int32_t(t.get(284, 1));
  v.T4Options = int32_t(t.get(292, 0));
  v.Predictor = int32_t(t.get(317, 1));
  v.SampleFormat = int32_t(t.get(339, 1));
  // An absent tile tag becomes -1 after the round trip through uint32_t; decode() takes -1 in both
  // fields as "stored in strips".
  v.TileWidth = int32_t(t.get(322, uint32_t(-1)));
  v.TileLength = int32_t(t.get(323, uint32_t(-1)));
  // An absent tag gives an empty vector, not an error, so a file without tile arrays or extra
  // samples leaves those fields empty.
  auto array = [&](uint16_t tag) {
    std::vector<int64_t> out;
    auto it = t.tags.find(tag);
    if (it != t.tags.end()) out.assign(it->second.begin(), it->second.end());
    return out;
  };
  v.StripOffsets = array(273);
  v.StripByteCounts = array(279);
  v.TileOffsets = array(324);
  v.TileByteCounts = array(325);
  for (int64_t e : array(338)) v.ExtraSamples.push_back(int32_t(e));
  // Any count other than two leaves the subsampling at the defaults of TTIFFVars.
  if (auto it = t.tags.find(530); it != t.tags.end() && it->second.size() == 2) {
    v.YCbCrSubsampleH = int32_t(it->second[0]);
    v.YCbCrSubsampleV = int32_t(it->second[1]);
  }
  // The map holds the reds first, then the greens, then the blues, as 16-bit values of which the
  // high byte is kept. With {0xFF00, 0x0100, 0, 0x0200, 0, 0x0300}, n is 2: entry 0 takes elements
  // 0, 2 and 4 and is (255, 0, 0), entry 1 takes elements 1, 3 and 5 and is (1, 2, 3).
  if (auto it = t.tags.find(320); it != t.tags.end()) {
    const auto& m = it->second;
    size_t n = m.size() / 3;
    for (size_t i = 0; i < n; ++i)
      v.ColorMap.push_back(IEMakeRGB(uint8_t(m[i] >> 8), uint8_t(m[n + i] >> 8), uint8_t(m[2 * n + i] >> 8)));
  }
  // Zero characters are dropped so that the terminator of the TIFF string does not end up inside
  // Software, whose text decides how 16-bit grey is scaled in one of the layout cases.
  if (auto it = t.tags.find(305); it != t.tags.end())
    for (uint32_t c : it->second)
      if (c) v.Software += char(c);
  v.LittleEndian = !t.bigEndian;
  // The LZW decoder is a pluggable function; the damaged-file cases set it to null to reach the
  // failure for a missing one.
  v.LZWDecoder = IETIFFLZWDecompress;
  return v;
}

// Result of one decode(). It owns the bitmap and the mask, and mask stays null unless the caller
// asked for one.
struct Decoded {
  bool ok = false;
  std::string reason;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIEMask> mask;
  // Copies only the bytes that carry pixels, so whatever follows them in the scanline cannot
  // affect a comparison. A 1-bit row of 9 pixels takes (9 + 7) / 8 = 2 bytes.
  Bytes row(int y) const {
    auto* p = static_cast<uint8_t*>(bitmap->GetScanline(y));
    int bytes = bitmap->GetPixelFormat() == ie1g ? (bitmap->GetWidth() + 7) / 8
                                                 : bitmap->GetWidth() * ie::kBytesPerPixel[bitmap->GetPixelFormat()];
    Bytes row(p, p + bytes);
    // For 9 pixels bits is 1, and 0xFF00 >> 1 cut to a byte is 0x80, so one bit of the last byte
    // survives. With a multiple of 8 the same shift would give 0 and wipe out a full byte, hence
    // the test for bits.
    if (int bits = bitmap->GetWidth() % 8; bitmap->GetPixelFormat() == ie1g && bits)
      row.back() &= uint8_t(0xFF00 >> bits);  // padding bits are not part of the picture
    return row;
  }
  // Call this only on a result decoded with a mask, because the pointer is not checked.
  Bytes alpha(int y) const { return Bytes(mask->GetScanline(y), mask->GetScanline(y) + mask->Width); }
};

// Decodes the file's first directory into a bitmap of pf, with an opaque alpha mask when asked.
Decoded decode(const Bytes& file, TIEPixelFormat pf, bool withMask = false,
               std::function<void(TTIFFVars&)> adjust = {}, TIEProgressContext* progress = nullptr) {
  Decoded d;
  TTIFFVars v = varsOf(vep::test::parseTiff(file));
  // The hook runs after parsing and before allocation, so a test can break a single field that the
  // fixture wrote correctly, or change Width and Height and get a bitmap of that size.
  if (adjust) adjust(v);
  d.bitmap->Location = ieMemory;
  // A size of 0 is raised to 1 so that the bitmap can still be created and the reader gets to
  // judge the directory itself. If allocation fails, the result has ok false and an empty reason.
  if (!d.bitmap->Allocate(std::max(v.Width, 1), std::max(v.Height, 1), pf)) return d;
  if (withMask) {
    // The mask starts fully opaque, so values other than 255 in it afterwards must come from the
    // reader. v.Mask only borrows the pointer; d keeps the mask alive during the call and after
    // it.
    d.mask = std::make_unique<TIEMask>();
    d.mask->AllocateBits(v.Width, v.Height, 8);
    d.mask->Fill(255);
    v.Mask = d.mask.get();
  }
  TBytesStream stream(file.data(), int64_t(file.size()));
  // The failure text is kept outside the result, so it is cleared first; otherwise a reason left
  // by an earlier decode could be reported for this one.
  ie::detail::tiff::clearFailure();
  // One tile dimension is enough to choose the tile reader, so half-set or zero tile sizes reach
  // its own checks instead of being read as strips.
  const bool tiled = v.TileWidth != -1 || v.TileLength != -1;
  d.ok = tiled ? IETIFFReadTiles(stream, v, *d.bitmap, progress) : IETIFFReadStrips(stream, v, *d.bitmap, progress);
  d.reason = ie::detail::tiff::lastFailure();
  return d;
}

std::vector<TiffEntry> imageTags(uint32_t width, uint32_t height, uint32_t photometric, std::vector<uint32_t> bits,
                                 uint32_t compression = 1) {
  // SamplesPerPixel follows from the number of entries in bits, so the two cannot disagree. Keep
  // the order of the entries: TilesInSeparatePlanes overwrites the compression through index 3.
  return {{256, 4, {width}, {}},       {257, 4, {height}, {}},      {258, 3, bits, {}},
          {259, 3, {compression}, {}}, {262, 3, {photometric}, {}}, {277, 3, {uint32_t(bits.size())}, {}}};
}

std::vector<TiffEntry> with(std::vector<TiffEntry> tags, std::initializer_list<TiffEntry> more) {
  // Entries are appended and do not replace one with the same tag, so pass only tags that
  // imageTags() has not already set.
  tags.insert(tags.end(), more);
  return tags;
}

Bytes lzw(const Bytes& data, size_t rowLength) { return vep::test::lzwStrip(data, rowLength); }

Bytes deflate(const Bytes& data) {
  // compressBound() gives the worst-case size that compress() needs as room; compress() then puts
  // the real length into size, and the buffer is cut to it.
  uLongf size = compressBound(uLong(data.size()));
  Bytes out(size);
  compress(out.data(), &size, data.data(), uLong(data.size()));
  out.resize(size);
  return out;
}

// Each byte with its bits in the opposite order (FillOrder 2).
Bytes reversed(Bytes data) {
  // Bit i moves to position 7 - i: 0x34 is 00110100 and becomes 00101100, which is 0x2C. Doing it
  // twice restores the byte, so the same function serves for writing data that the reader must
  // turn back.
  for (auto& b : data) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = uint8_t(r | ((b >> i) & 1) << (7 - i));
    b = r;
  }
  return data;
}

// Table of one-row images: each is built as a file, decoded into the named pixel format, and
// compared byte by byte with the expected row. 24-bit and 48-bit pixels are expected as blue,
// green, red, so the RGB sample order is swapped throughout.
TEST(TiffStrips, SampleLayoutsIntoEachPixelFormat) {
  const struct {
    const char* name;
    // ExtraSamples (338) decides what a surplus sample means: 1 is alpha already multiplied into
    // the colours, 2 is plain alpha, 0 is unspecified data that must not reach the mask. Without
    // the tag, the fourth RGB sample and the second grey one are expected as alpha.
    std::vector<TiffEntry> tags;
    // The bytes go into the strip as they stand, so 16-bit samples must be written in the byte
    // order chosen by bigEndian. In the YCbCr case a unit is two Y, then Cb and Cr; with width 3
    // the second Y of the last unit, 99, lies outside the picture and must vanish.
    Bytes data;  // one row of the image
    // The format also fixes the depth conversion. Into 8 bits, 4-bit grey is multiplied by 17 (8
    // becomes 136) and 2-bit grey by 85 (2 becomes 170). A 16-bit sample keeps its high byte, so
    // 0x0FFF gives 15, except when Software names the 12-bit scanner, where 0x0FFF and anything
    // above it give 255.
    TIEPixelFormat format;
    // Asking for a mask does not promise alpha: layouts with unspecified extra data are decoded
    // with one to show that it is left alone.
    bool mask;
    // Dividing out alpha truncates and clamps: with alpha 200, red 100 gives 100 * 255 / 200 = 127
    // and blue 250 would give 318, so 255. In 16 bits, 0x4000 over alpha 0x8000 gives 0x7FFF,
    // stored as FF 7F. Signed samples are shifted up by half the range before anything else:
    // 0x1234 becomes 0x9234, and a signed CMYK 0 becomes 128, then 127 once inverted.
    Bytes expect;
    Bytes alpha;  // expected mask row; empty: the mask stays opaque
    // Only the file's byte order changes; ie16g and ieRGB48 rows are expected low byte first
    // either way. The MM grey sample 00 01 is the value 1, inverted to 0xFFFE, and is expected as
    // FE FF.
    bool bigEndian = false;
  } kCases[] = {
      {"RGB to BGR", imageTags(2, 1, 2, {8, 8, 8}), {1, 2, 3, 4, 5, 6}, ie24RGB, false, {3, 2, 1, 6, 5, 4}, {}},
      {"RGBA: the fourth sample is alpha",
       imageTags(2, 1, 2, {8, 8, 8, 8}),
       {1, 2, 3, 40, 4, 5, 6, 50},
       ie24RGB,
       true,
       {3, 2, 1, 6, 5, 4},
       {40, 50}},
      {"RGBA without a mask", imageTags(1, 1, 2, {8, 8, 8, 8}), {1, 2, 3, 40}, ie24RGB, false, {3, 2, 1}, {}},
      {"associated alpha is divided out",
       with(imageTags(1, 1, 2, {8, 8, 8, 8, 8}), {{338, 3, {1, 0}, {}}}),
       {100, 200, 250, 200, 9},
       ie24RGB,
       true,
       {255, 255, 127},
       {200}},
      {"associated alpha of an RGBA pixel is divided out",
       with(imageTags(2, 1, 2, {8, 8, 8, 8}), {{338, 3, {1}, {}}}),
       {50, 100, 25, 100, 0, 0, 0, 0},
       ie24RGB,
       true,
       {63, 255, 127, 0, 0, 0},
       {100, 0}},
      {"16-bit RGBA keeps its alpha",
       with(imageTags(1, 1, 2, {16, 16, 16, 16}), {{338, 3, {2}, {}}}),
       {0x00, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x80},
       ie24RGB,
       true,
       {0x30, 0x20, 0x10},
       {0x80}},
      {"16-bit associated alpha into 48 bits",
       with(imageTags(1, 1, 2, {16, 16, 16, 16}), {{338, 3, {1}, {}}}),
       {0x40, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00},
       ieRGB48,
       true,
       {0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x00},
       {0x80},
       true},
      {"16-bit RGB into 48 bits",
       imageTags(1, 1, 2, {16, 16, 16}),
       {1, 2, 3, 4, 5, 6},
       ieRGB48,
       false,
       {1, 2, 3, 4, 5, 6},
       {}},
      {"16-bit RGB of an MM file",
       imageTags(1, 1, 2, {16, 16, 16}),
       {1, 2, 3, 4, 5, 6},
       ieRGB48,
       false,
       {2, 1, 4, 3, 6, 5},
       {},
       true},
      {"16-bit RGBA into 24 bits: high bytes",
       imageTags(1, 1, 2, {16, 16, 16, 16}),
       {1, 2, 3, 4, 5, 6, 7, 8},
       ie24RGB,
       false,
       {6, 4, 2},
       {}},
      {"5-5-5 in one word", imageTags(1, 1, 2, {16}), {0x1F, 0x7C}, ie24RGB, false, {248, 0, 248}, {}},
      {"WhiteIsZero bits are inverted",
       imageTags(9, 1, 0, {1}),
       {0b10100000, 0x80},
       ie1g,
       false,
       {0b01011111, 0x00},
       {}},
      {"BlackIsZero bits as they are",
       imageTags(9, 1, 1, {1}),
       {0b10100000, 0x80},
       ie1g,
       false,
       {0b10100000, 0x80},
       {}},
      {"4-bit grey: 15 is white", imageTags(3, 1, 1, {4}), {0xF0, 0x80}, ie8g, false, {255, 0, 136}, {}},
      {"2-bit grey: 3 is white", imageTags(4, 1, 1, {2}), {0b11100100}, ie8g, false, {255, 170, 85, 0}, {}},
      {"8-bit WhiteIsZero grey is inverted", imageTags(2, 1, 0, {8}), {0, 200}, ie8g, false, {255, 55}, {}},
      {"8-bit grey into 24 bits", imageTags(1, 1, 1, {8}), {77}, ie24RGB, false, {77, 77, 77}, {}},
      {"16-bit grey of a scanner writing 12 bits",
       with(imageTags(2, 1, 1, {16}), {{305, 2, {}, "Look@Molli v1.1 scan"}}),
       {0xFF, 0x0F, 0xFF, 0xFF},
       ie24RGB,
       false,
       {255, 255, 255, 255, 255, 255},
       {}},
      {"16-bit grey: the high byte", imageTags(1, 1, 1, {16}), {0xFF, 0x0F}, ie24RGB, false, {15, 15, 15}, {}},
      {"16-bit WhiteIsZero grey of an MM file",
       imageTags(1, 1, 0, {16}),
       {0x00, 0x01},
       ie16g,
       false,
       {0xFE, 0xFF},
       {},
       true},
      {"grey and alpha", imageTags(1, 1, 1, {8, 8}), {90, 33}, ie24RGB, true, {90, 90, 90}, {33}},
      {"grey and unspecified data: no alpha",
       with(imageTags(1, 1, 1, {8, 8}), {{338, 3, {0}, {}}}),
       {90, 33},
       ie24RGB,
       true,
       {90, 90, 90},
       {}},
      {"16-bit grey in reversed bit order",
       with(imageTags(2, 1, 1, {16}), {{266, 3, {2}, {}}}),
       {0x2C, 0x48, 0xF0, 0x0F},  // 0x1234 and 0xF00F, each byte's bits reversed
       ie16g,
       false,
       {0x34, 0x12, 0x0F, 0xF0},
       {}},
      {"one-bit palette",
       with(imageTags(2, 1, 3, {1}), {{320, 3, {0xFF00, 0x0100, 0, 0x0200, 0, 0x0300}, {}}}),
       {0b01000000},
       ie24RGB,
       false,
       {0, 0, 255, 3, 2, 1},
       {}},
      {"index beyond the colour map is black",
       with(imageTags(2, 1, 3, {8}), {{320, 3, {0xFF00, 0x0100, 0, 0x0200, 0, 0x0300}, {}}}),
       {1, 200},
       ie24RGB,
       false,
       {3, 2, 1, 0, 0, 0},
       {}},
      {"palette indices kept", imageTags(2, 1, 3, {4}), {0x3C}, ie8p, false, {3, 12}, {}},
      {"palette and unassociated alpha",
       with(imageTags(1, 1, 3, {8, 8}), {{320, 3, {0x1100, 0x2200, 0x3300}, {}}, {338, 3, {2}, {}}}),
       {0, 5},
       ie24RGB,
       true,
       {0x33, 0x22, 0x11},
       {5}},
      {"palette and unspecified data: no alpha",
       with(imageTags(1, 1, 3, {8, 8}), {{320, 3, {0x1100, 0x2200, 0x3300}, {}}, {338, 3, {0}, {}}}),
       {0, 5},
       ie24RGB,
       true,
       {0x33, 0x22, 0x11},
       {}},
      {"CMYK inverted into the bitmap",
       imageTags(1, 1, 5, {8, 8, 8, 8}),
       {0, 10, 255, 1},
       ieCMYK,
       false,
       {255, 245, 0, 254},
       {}},
      {"CMYK without ink is white",
       imageTags(1, 1, 5, {8, 8, 8, 8}),
       {0, 0, 0, 0},
       ie24RGB,
       false,
       {255, 255, 255},
       {}},
      {"CMYK with unassociated alpha",
       with(imageTags(1, 1, 5, {8, 8, 8, 8, 8}), {{338, 3, {2}, {}}}),
       {0, 0, 0, 0, 66},
       ieCMYK,
       true,
       {255, 255, 255, 255},
       {66}},
      {"16-bit CMYK: high bytes",
       imageTags(1, 1, 5, {16, 16, 16, 16}),
       {0, 1, 0, 2, 0, 3, 0, 4},
       ieCMYK,
       false,
       {254, 253, 252, 251},
       {}},
      {"CIELab white", imageTags(1, 1, 8, {8, 8, 8}), {255, 0, 0}, ie24RGB, false, {255, 255, 255}, {}},
      {"CIELab tagged signed", with(imageTags(1, 1, 8, {8, 8, 8}), {{339, 3, {2, 2, 2}, {}}}), {255, 0, 0}, ie24RGB,
       false, {255, 255, 255}, {}},
      // Signed samples: -128 (or -32768) is the darkest, 0 the middle, 127 (32767) the brightest.
      {"signed 8-bit grey", with(imageTags(3, 1, 1, {8}), {{339, 3, {2}, {}}}), {0x80, 0x00, 0x7F}, ie8g, false,
       {0, 128, 255}, {}},
      {"signed 8-bit WhiteIsZero grey", with(imageTags(2, 1, 0, {8}), {{339, 3, {2}, {}}}), {0x80, 0x7F}, ie24RGB,
       false, {255, 255, 255, 0, 0, 0}, {}},
      {"signed 16-bit grey into 24 bits",
       with(imageTags(3, 1, 1, {16}), {{339, 3, {2}, {}}}),
       {0x00, 0x80, 0x00, 0x00, 0xFF, 0x7F},
       ie24RGB,
       false,
       {0, 0, 0, 128, 128, 128, 255, 255, 255},
       {}},
      {"signed 16-bit grey of an MM file",
       with(imageTags(2, 1, 1, {16}), {{339, 3, {2}, {}}}),
       {0xFF, 0xFF, 0x12, 0x34},
       ie16g,
       false,
       {0xFF, 0x7F, 0x34, 0x92},
       {},
       true},
      {"signed RGB", with(imageTags(1, 1, 2, {8, 8, 8}), {{339, 3, {2, 2, 2}, {}}}), {0x80, 0x00, 0x7F}, ie24RGB,
       false, {255, 128, 0}, {}},
      {"signed 16-bit RGB into 48 bits",
       with(imageTags(1, 1, 2, {16, 16, 16}), {{339, 3, {2, 2, 2}, {}}}),
       {0x00, 0x80, 0x00, 0x00, 0xFF, 0x7F},
       ieRGB48,
       false,
       {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF},
       {}},
      {"signed grey and alpha", with(imageTags(1, 1, 1, {8, 8}), {{339, 3, {2, 2}, {}}}), {0x00, 0x7F}, ie24RGB, true,
       {128, 128, 128}, {255}},
      {"signed CMYK", with(imageTags(1, 1, 5, {8, 8, 8, 8}), {{339, 3, {2, 2, 2, 2}, {}}}), {0x80, 0x00, 0x7F, 0x80},
       ieCMYK, false, {255, 127, 0, 255}, {}},
      {"YCbCr pairs sharing chroma",
       with(imageTags(3, 1, 6, {8, 8, 8}), {{530, 3, {2, 1}, {}}}),
       {10, 20, 128, 128, 30, 99, 128, 128},
       ie24RGB,
       false,
       {10, 10, 10, 20, 20, 20, 30, 30, 30},
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(vep::test::buildTiff(c.tags, {c.data}, c.bigEndian), c.format, c.mask);
    // A failed decode ends the whole test here, since the row and mask comparisons below would
    // have nothing valid to look at.
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(d.row(0), c.expect);
    if (!c.mask) continue;
    // An empty alpha list stands for a row of 255 over the full mask width, the value decode()
    // filled in.
    EXPECT_EQ(d.alpha(0), c.alpha.empty() ? Bytes(size_t(d.mask->Width), 255) : c.alpha);
    // Full must drop as soon as the reader writes alpha, even when the values are all 255, as in
    // the signed grey and alpha case, and must stay set when the mask is untouched.
    EXPECT_EQ(d.mask->Full, c.alpha.empty());
  }
}

TEST(TiffStrips, CompressionsAndPredictor) {
  // 5 x 3 RGB, rows of 15 bytes, in strips of two rows.
  Bytes pixels(45);
  // The values step by 37 and wrap at 256, so neighbouring channels, pixels and rows differ and a
  // shifted or swapped one shows up.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + 11);
  // The first pixel of a row keeps its value, because the predictor starts afresh on each row. Red
  // of pixel 0 is 11 and red of pixel 1 is 3 * 37 + 11 = 122, stored as 111; later differences
  // wrap modulo 256, as the reader's additions must.
  Bytes differenced = pixels;  // horizontal differences, per channel, per row
  for (int y = 0; y < 3; ++y)
    for (int x = 4; x >= 1; --x)
      for (int c = 0; c < 3; ++c) {
        size_t i = size_t(y * 15 + x * 3 + c);
        differenced[i] = uint8_t(pixels[i] - pixels[i - 3]);
      }
  // The first strip has the 30 bytes of rows 0 and 1, the second only the 15 bytes of row 2, which
  // also covers a last strip shorter than RowsPerStrip.
  auto strips = [](const Bytes& data) {
    return std::vector<Bytes>{Bytes(data.begin(), data.begin() + 30), Bytes(data.begin() + 30, data.end())};
  };
  auto tags = [](uint32_t compression, uint32_t predictor) {
    return with(imageTags(5, 3, 2, {8, 8, 8}, compression), {{278, 4, {2}, {}}, {317, 3, {predictor}, {}}});
  };
  Bytes packed;  // PackBits: each strip as one literal run per row
  std::vector<Bytes> packedStrips(2);
  for (int y = 0; y < 3; ++y) {
    // y / 2 sends rows 0 and 1 to strip 0 and row 2 to strip 1.
    Bytes& s = packedStrips[size_t(y / 2)];
    // A PackBits literal run is announced by its length minus one, so 14 introduces 15 bytes.
    s.push_back(14);
    s.insert(s.end(), pixels.begin() + y * 15, pixels.begin() + y * 15 + 15);
  }
  // Strips are compressed one by one, since a reader must be able to start on any of them. Both
  // Deflate codes get the same data and must give the same picture. In the reversed case the
  // compressed bytes are turned, not the pixels, so the reader has to turn them back before
  // inflating.
  const struct {
    const char* name;
    std::vector<TiffEntry> tags;
    std::vector<Bytes> strips;
  } kCases[] = {
      {"none", tags(1, 1), strips(pixels)},
      {"LZW",
       tags(5, 1),
       {lzw(Bytes(pixels.begin(), pixels.begin() + 30), 15), lzw(Bytes(pixels.begin() + 30, pixels.end()), 15)}},
      {"LZW with predictor",
       tags(5, 2),
       {lzw(Bytes(differenced.begin(), differenced.begin() + 30), 15),
        lzw(Bytes(differenced.begin() + 30, differenced.end()), 15)}},
      {"Deflate with predictor",
       tags(8, 2),
       {deflate(Bytes(differenced.begin(), differenced.begin() + 30)),
        deflate(Bytes(differenced.begin() + 30, differenced.end()))}},
      {"old Deflate code with predictor",
       tags(32946, 2),
       {deflate(Bytes(differenced.begin(), differenced.begin() + 30)),
        deflate(Bytes(differenced.begin() + 30, differenced.end()))}},
      {"PackBits", tags(32773, 1), packedStrips},
      {"Deflate in reversed bit order",
       with(tags(8, 1), {{266, 3, {2}, {}}}),
       {reversed(deflate(Bytes(pixels.begin(), pixels.begin() + 30))),
        reversed(deflate(Bytes(pixels.begin() + 30, pixels.end())))}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(vep::test::buildTiff(c.tags, c.strips), ie24RGB);
    ASSERT_TRUE(d.ok) << d.reason;
    for (int y = 0; y < 3; ++y) {
      // The expected row comes from the original pixels in every case, also where the file holds
      // differences; channels run from 2 down to 0 for the blue-first bitmap.
      Bytes expect;
      for (int x = 0; x < 5; ++x)
        for (int ch = 2; ch >= 0; --ch) expect.push_back(pixels[size_t(y * 15 + x * 3 + ch)]);
      EXPECT_EQ(d.row(y), expect) << "row " << y;
    }
  }

  // 16-bit samples are differenced as values, in the file's byte order.
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    // The stored differences are 256, 255 and 2. The last sum, 511 + 2, carries from the low byte
    // into the high one; adding bytes separately would lose that carry and give 0x0101 instead of
    // 0x0201.
    Bytes row = big ? Bytes{0x01, 0x00, 0x00, 0xFF, 0x00, 0x02} : Bytes{0x00, 0x01, 0xFF, 0x00, 0x02, 0x00};
    auto file = vep::test::buildTiff(with(imageTags(3, 1, 1, {16}, 8), {{317, 3, {2}, {}}}), {deflate(row)}, big);
    Decoded d = decode(file, ie16g);
    ASSERT_TRUE(d.ok) << d.reason;
    EXPECT_EQ(d.row(0), (Bytes{0x00, 0x01, 0xFF, 0x01, 0x01, 0x02}));  // 256, 511, 513
  }
}

TEST(TiffStrips, PackBitsRunsAreCutAtTheRow) {
  // Row 0: a run of 6 for a 4-byte row (the rest dropped); row 1: a no-op, a literal, a run.
  Bytes data = {uint8_t(-5), 0x11, uint8_t(-128), 1, 0xAA, 0xBB, uint8_t(-1), 0xCC};
  // A negative control byte n repeats the next byte 1 - n times, so -5 means 6 copies, two more
  // than the row holds. If the surplus ran on, row 1 would begin with 0x11; instead it must start
  // at the next control byte.
  Decoded d = decode(vep::test::buildTiff(imageTags(4, 2, 1, {8}, 32773), {data}), ie8g);
  ASSERT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.row(0), (Bytes{0x11, 0x11, 0x11, 0x11}));
  EXPECT_EQ(d.row(1), (Bytes{0xAA, 0xBB, 0xCC, 0xCC}));
}

TEST(TiffStrips, PlanarSamplesAreInterleaved) {
  // With one row per strip, the strip for a sample is plane * 2 + row. All strips of one plane
  // come before the next plane, so the reader must gather a single output row from strips 0, 2 and
  // 4, or 1, 3 and 5.
  auto tags = with(imageTags(2, 2, 2, {8, 8, 8}), {{284, 3, {2}, {}}, {278, 4, {1}, {}}});
  // Six strips: red rows 0 and 1, green rows 0 and 1, blue rows 0 and 1.
  std::vector<Bytes> planes = {{10, 11}, {12, 13}, {20, 21}, {22, 23}, {30, 31}, {32, 33}};
  Decoded d = decode(vep::test::buildTiff(tags, planes), ie24RGB);
  ASSERT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.row(0), (Bytes{30, 20, 10, 31, 21, 11}));
  EXPECT_EQ(d.row(1), (Bytes{32, 22, 12, 33, 23, 13}));
}

TEST(TiffStrips, FaxStripsFollowThePhotometric) {
  // Twenty pixels take two and a half bytes, so rows end inside a byte and the low four bits of
  // the third byte are padding.
  const int width = 20, height = 3;
  std::vector<Bytes> rows = {{0xF0, 0x0F, 0x30}, {0x00, 0xFF, 0xF0}, {0xAA, 0x55, 0x00}};
  for (uint32_t compression : {2u, 3u, 4u}) {
    TMemoryStream coded;
    bool aborting = false;
    // Bits that do not fill a byte at the end of a row pass to the next call through carryBits and
    // carryByte. These and the reference row must therefore be the same variables for all rows of
    // one stream, and start fresh for each compression. The compression 2 encoder takes no such
    // state.
    int32_t carryBits = 0;
    uint8_t carryByte = 0;
    std::vector<uint8_t> reference;
    for (const auto& r : rows) {
      if (compression == 2) IECCITTEncodeRowMH(r.data(), width, coded, 1, aborting);
      if (compression == 3) IECCITTEncodeRow1D(r.data(), width, coded, 1, aborting, carryBits, carryByte);
      if (compression == 4) IECCITTEncodeRowG4(r.data(), width, coded, 1, aborting, reference, carryBits, carryByte);
    }
    // After the last row, a call with a null row and width 0 ends the stream, because bits may
    // still be waiting in carryByte. It must come before the coded bytes are read.
    if (compression == 3) IECCITTEncodeRow1D(nullptr, 0, coded, 1, aborting, carryBits, carryByte);
    if (compression == 4) IECCITTEncodeRowG4(nullptr, 0, coded, 1, aborting, reference, carryBits, carryByte);
    // The coder's white runs are the file's 0 bits: white in WhiteIsZero, black in BlackIsZero.
    for (uint32_t photometric : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "compression " << compression << " photometric " << photometric);
      Decoded d =
          decode(vep::test::buildTiff(imageTags(width, height, photometric, {1}, compression), {coded.Bytes()}), ie1g);
      ASSERT_TRUE(d.ok) << d.reason;
      for (int y = 0; y < height; ++y) {
        Bytes expect = rows[size_t(y)];
        // The rows are written as the BlackIsZero picture, so only WhiteIsZero needs the
        // expectation inverted.
        if (photometric == 0)
          for (auto& b : expect) b = uint8_t(~b);
        Bytes got = d.row(y);
        // Inverting sets the padding bits of the expectation, for instance 0x30 becomes 0xCF, so
        // they are cleared on both sides before comparing.
        got[2] &= 0xF0, expect[2] &= 0xF0;  // padding bits
        EXPECT_EQ(got, expect) << "row " << y;
      }
    }
  }
}

TEST(TiffStrips, TilesEndAtTheImageEdge) {
  // 20 x 10 grey image in 16 x 16 tiles: two tiles, the second mostly outside.
  const int width = 20, height = 10, tile = 16;
  // The tiles are filled completely, including what lies outside the image: rows 10 to 15 in both,
  // and columns 4 to 15 of the second. A reader that does not clip would place those values in the
  // picture or beyond it.
  std::vector<Bytes> tiles(2, Bytes(tile * tile, 0));
  for (int y = 0; y < tile; ++y)
    for (int x = 0; x < tile; ++x) {
      tiles[0][size_t(y * tile + x)] = uint8_t(y * 20 + x);
      tiles[1][size_t(y * tile + x)] = uint8_t(y * 20 + x + 16);
    }
  auto tags = imageTags(width, height, 1, {8});
  tags.push_back({322, 4, {uint32_t(tile)}, {}});
  tags.push_back({323, 4, {uint32_t(tile)}, {}});
  auto file = vep::test::buildTiff(tags, tiles);
  // The fixture writes the blocks as strips; a tiled file names them as tiles.
  auto asTiles = [](TTIFFVars& v) {
    v.TileOffsets = v.StripOffsets;
    v.TileByteCounts = v.StripByteCounts;
  };
  Decoded d = decode(file, ie8g, false, asTiles);
  ASSERT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.bitmap->GetWidth(), width);
  for (int y = 0; y < height; ++y) {
    Bytes expect;
    for (int x = 0; x < width; ++x) expect.push_back(uint8_t(y * 20 + x));
    EXPECT_EQ(d.row(y), expect) << "row " << y;
  }
  // One tile asked for: the second, into a bitmap of the tile's size.
  Decoded one = decode(file, ie8g, false, [&](TTIFFVars& v) {
    // TileIndex selects a single tile, and Width and Height become the tile's size so that
    // decode() allocates a 16 x 16 bitmap rather than one for the whole image.
    asTiles(v);
    v.TileIndex = 1;
    v.Width = v.Height = tile;
  });
  ASSERT_TRUE(one.ok) << one.reason;
  // Row 15 is below the 10-row image but exists in the tile, so a single tile must come out
  // unclipped. The value 15 * 20 + 16 = 316 wraps to 60.
  EXPECT_EQ(one.row(15)[0], uint8_t(15 * 20 + 16));
  // Without tile arrays the strip arrays stand in.
  Decoded strips = decode(file, ie8g);
  ASSERT_TRUE(strips.ok) << strips.reason;
  EXPECT_EQ(strips.row(9), d.row(9));
}

TEST(TiffStrips, TilesInSeparatePlanes) {
  // 20 x 10 RGB in 16 x 16 tiles: the two red tiles, the two green, the two blue.
  const int width = 20, height = 10, tile = 16;
  // Inside the picture y * 5 + x is at most 9 * 5 + 19 = 64, below the step of 70, so the planes
  // share no value there and a mixed-up plane cannot go unnoticed.
  auto value = [](int plane, int x, int y) { return uint8_t(plane * 70 + y * 5 + x); };
  // Tiles are listed plane by plane and left to right, so a tile's index is plane * 2 + across;
  // one tile row covers the 10 image rows.
  std::vector<Bytes> tiles;
  for (int plane = 0; plane < 3; ++plane)
    for (int across = 0; across < 2; ++across) {
      Bytes t(tile * tile, 0);
      for (int y = 0; y < tile; ++y)
        for (int x = 0; x < tile; ++x) t[size_t(y * tile + x)] = value(plane, across * tile + x, y);
      tiles.push_back(t);
    }
  auto tags = with(imageTags(width, height, 2, {8, 8, 8}),
                   {{284, 3, {2}, {}}, {322, 4, {uint32_t(tile)}, {}}, {323, 4, {uint32_t(tile)}, {}}});
  for (uint32_t compression : {1u, 8u}) {
    SCOPED_TRACE(compression == 1 ? "uncompressed" : "Deflate");
    // A fresh copy in each round keeps the raw tiles unchanged for the other compression.
    std::vector<Bytes> blocks = tiles;
    if (compression == 8)
      for (auto& b : blocks) b = deflate(b);
    // Index 3 is the compression entry in the order imageTags() returns.
    tags[3].values = {compression};
    Decoded d = decode(vep::test::buildTiff(tags, blocks), ie24RGB, false, [](TTIFFVars& v) {
      v.TileOffsets = v.StripOffsets;
      v.TileByteCounts = v.StripByteCounts;
    });
    ASSERT_TRUE(d.ok) << d.reason;
    for (int y = 0; y < height; ++y) {
      Bytes expect;
      for (int x = 0; x < width; ++x)
        for (int plane = 2; plane >= 0; --plane) expect.push_back(value(plane, x, y));
      EXPECT_EQ(d.row(y), expect) << "row " << y;
    }
  }
}

TEST(TiffStrips, ProgressAndAbort) {
  // Eight rows in strips of 3, 3 and 2, so that progress counted by strip would differ from
  // progress counted by row.
  auto file =
      vep::test::buildTiff(with(imageTags(4, 8, 1, {8}), {{278, 4, {3}, {}}}), {Bytes(12), Bytes(12), Bytes(8)});
  bool aborting = false;
  std::vector<int> seen;
  TIEProgressContext progress;
  // The context holds a pointer to the flag, so a change made inside the callback is visible to
  // the reader while it is still decoding.
  progress.AbortFlag = &aborting;
  progress.Progress = [&](TObject*, int per) { seen.push_back(per); };
  Decoded d = decode(file, ie8g, false, {}, &progress);
  ASSERT_TRUE(d.ok) << d.reason;
  // One call per finished row with the percentage rounded down: row 1 of 8 is 12.5, reported as
  // 12, and the last row reports 100.
  EXPECT_EQ(seen, (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));

  seen.clear();
  progress.Progress = [&](TObject*, int per) {
    seen.push_back(per);
    // The flag rises during the second call, at 25 percent, so exactly two calls are expected; a
    // third would mean that the reader looked at the flag too late.
    if (per >= 25) aborting = true;
  };
  d = decode(file, ie8g, false, {}, &progress);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(seen.size(), 2u) << "no row after the flag";
}

// Two outcomes are told apart. Strip data that is absent or cut short still counts as a decoded
// picture, while an unsupported layout or an impossible tile geometry must fail with a reason that
// names it.
TEST(TiffStrips, DamagedFilesFailCleanlyOrDecodeWhatIsThere) {
  auto grey = imageTags(8, 4, 1, {8});
  const Bytes pixels(32, 0x80);
  // A valid LZW strip, of which the truncated case keeps only the first four bytes.
  const Bytes coded = lzw(pixels, 8);
  const auto rgb = [](uint32_t compression = 1) { return imageTags(8, 4, 2, {8, 8, 8}, compression); };
  const struct {
    const char* name;
    // In the bad LZW strip, 80 4B 00 read as 9-bit codes from the high bit gives 256, the clear
    // code, and then 300. Right after a clear the table ends at 257, so 300 cannot be resolved and
    // the decoder must report an error.
    Bytes file;
    // Applied to the parsed fields, this gives values the fixture would not write itself, such as
    // an offset past the end, an empty byte count list or tile sizes on a strip file. An 8 x 4
    // image in 16 x 16 tiles has one tile, which is why index 7 is reported as "tile 7 of 1".
    std::function<void(TTIFFVars&)> adjust;
    // A fragment to be found in the failure text, not the whole message, so wording around it may
    // change.
    const char* reason;  // nullptr: decodes
    TIEPixelFormat format = ie8g;
  } kCases[] = {
      {"strip offset beyond the file", vep::test::buildTiff(grey, {pixels}),
       [](TTIFFVars& v) { v.StripOffsets[0] = 1 << 30; }, nullptr},
      {"byte count beyond the file", vep::test::buildTiff(grey, {lzw(pixels, 8)}),
       [](TTIFFVars& v) { v.Compression = 5, v.StripByteCounts[0] = 0x7FFFFFFF; }, nullptr},
      {"strip cut short", vep::test::buildTiff(grey, {Bytes(pixels.begin(), pixels.begin() + 5)}), {}, nullptr},
      {"no byte counts", vep::test::buildTiff(imageTags(8, 4, 1, {8}, 5), {lzw(pixels, 8)}),
       [](TTIFFVars& v) { v.StripByteCounts.clear(); }, nullptr},
      {"truncated LZW",
       vep::test::buildTiff(imageTags(8, 4, 1, {8}, 5), {Bytes(coded.begin(), coded.begin() + 4)}),
       {},
       nullptr},
      {"LZW code beyond the table",
       vep::test::buildTiff(imageTags(8, 4, 1, {8}, 5), {{0x80, 0x4B, 0x00}}),
       {},
       "LZW data error"},
      {"LZW without a decoder", vep::test::buildTiff(imageTags(8, 4, 1, {8}, 5), {lzw(pixels, 8)}),
       [](TTIFFVars& v) { v.LZWDecoder = nullptr; }, "no LZW decoder"},
      {"Deflate garbage", vep::test::buildTiff(imageTags(8, 4, 1, {8}, 8), {{1, 2, 3, 4, 5}}), {}, nullptr},
      {"unknown compression",
       vep::test::buildTiff(imageTags(8, 4, 1, {8}, 99), {pixels}),
       {},
       "compression 99 (unknown) is not supported"},
      {"LZMA", vep::test::buildTiff(imageTags(8, 4, 1, {8}, 34925), {pixels}), {},
       "TIFF: compression 34925 (LZMA) is not supported"},
      {"JPEG compression, no JPEG stream", vep::test::buildTiff(rgb(7), {pixels}), {}, "TIFF: JPEG: Not a JPEG file",
       ie24RGB},
      {"old-style JPEG as strip rows", vep::test::buildTiff(rgb(6), {pixels}), {}, "old-style JPEG", ie24RGB},
      {"fax data of 8 bits", vep::test::buildTiff(imageTags(8, 4, 0, {8}, 4), {pixels}), {},
       "compression 4 (CCITT T.6 fax) with 1 samples of 8 bits"},
      {"40 samples",
       vep::test::buildTiff(imageTags(8, 4, 2, std::vector<uint32_t>(40, 8)), {pixels}),
       {},
       "40 samples",
       ie24RGB},
      {"YCbCr subsampled 2 x 2",
       vep::test::buildTiff(with(imageTags(8, 4, 6, {8, 8, 8}), {{530, 3, {2, 2}, {}}}), {pixels}),
       {},
       "photometric 6",
       ie24RGB},
      {"a colour layout into a grey bitmap",
       vep::test::buildTiff(rgb(), {pixels}),
       {},
       "does not go into pixel format"},
      {"tiles of 0 pixels", vep::test::buildTiff(grey, {pixels}),
       [](TTIFFVars& v) { v.TileWidth = 0, v.TileLength = 1; }, "tiles of 0 x 1"},
      {"a tile beyond the list", vep::test::buildTiff(grey, {pixels}),
       [](TTIFFVars& v) { v.TileWidth = v.TileLength = 16, v.TileIndex = 7; }, "tile 7 of 1"},
      {"huge tiles", vep::test::buildTiff(grey, {pixels}), [](TTIFFVars& v) { v.TileWidth = v.TileLength = 1 << 28; },
       "tiles of"},
      {"16-bit floating-point samples",
       vep::test::buildTiff(with(imageTags(8, 4, 1, {16}), {{339, 3, {3}, {}}}), {pixels}),
       [](TTIFFVars& v) { v.SampleFormat = 3; }, "floating-point", ie16g},
      {"signed palette indexes",
       vep::test::buildTiff(with(imageTags(8, 4, 3, {8}), {{339, 3, {2}, {}}}), {pixels}),
       {},
       "TIFF: signed samples with photometric 3 (palette), 1 samples of 8 bits, are not supported",
       ie24RGB},
      {"signed 4-bit grey", vep::test::buildTiff(with(imageTags(8, 4, 1, {4}), {{339, 3, {2}, {}}}), {pixels}), {},
       "signed samples with photometric 1", ie8g},
      {"signed bilevel", vep::test::buildTiff(with(imageTags(8, 4, 1, {1}), {{339, 3, {2}, {}}}), {pixels}), {},
       "signed samples", ie1g},
      {"planar strips missing", vep::test::buildTiff(with(rgb(), {{284, 3, {2}, {}}}), {pixels}), {}, nullptr, ie24RGB},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.file, c.format, false, c.adjust);
    // ok is all that is checked for these cases; the pixel values in the damaged part are left
    // open.
    if (c.reason == nullptr) {
      EXPECT_TRUE(d.ok) << d.reason;
    } else {
      EXPECT_FALSE(d.ok);
      EXPECT_NE(d.reason.find(c.reason), std::string::npos) << d.reason;
    }
  }
}

TEST(TiffStrips, MangledStripsNeverReadOutside) {
  // Every compression, with random bytes flipped in the strip data.
  Bytes pixels(24 * 9);
  // Dividing by 5 repeats some neighbouring values, which gives the compressors short runs to work
  // with.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 / 5);
  // The PackBits entry is already malformed: -100 announces 101 copies of 3, far more than a
  // 24-byte row, and 50 announces 51 literal bytes of which only two follow.
  const std::vector<std::pair<uint32_t, Bytes>> coded = {
      {1, pixels}, {5, lzw(pixels, 24)}, {8, deflate(pixels)}, {32773, Bytes{uint8_t(-100), 3, 50, 1, 2}}};
  // The fixed seed makes the sequence of damage the same on each run, so a failing round can be
  // repeated. Adding a call to rng() changes all rounds after it.
  std::mt19937 rng(9);
  for (const auto& [compression, data] : coded) {
    for (int round = 0; round < 60; ++round) {
      Bytes mangled = data;
      // Up to four single bits are flipped; the check for empty avoids a modulo by zero.
      for (int i = 0; i < 4 && !mangled.empty(); ++i) mangled[rng() % mangled.size()] ^= uint8_t(1 << (rng() % 8));
      // Every third round also cuts the strip to a random length from 0 up to its full size.
      if (round % 3 == 0) mangled.resize(rng() % (mangled.size() + 1));
      // The predictor alternates between 1 and 2, so damaged data also passes through the
      // differencing step.
      auto file = vep::test::buildTiff(
          with(imageTags(8, 9, 2, {8, 8, 8}, compression), {{317, 3, {uint32_t(1 + round % 2)}, {}}}), {mangled});
      // The result is ignored, because a flipped bit may or may not leave a decodable strip; the
      // requirement is that the call returns.
      decode(file, ie24RGB);
    }
  }
  for (uint32_t compression : {2u, 3u, 4u})
    for (int round = 0; round < 40; ++round) {
      // Between 0 and 63 random bytes, so an empty strip can occur too.
      Bytes junk(rng() % 64);
      for (auto& b : junk) b = uint8_t(rng());
      // The round number runs through the values 0 to 7 of T4Options and switches between the two
      // bit orders.
      decode(vep::test::buildTiff(with(imageTags(30, 6, 0, {1}, compression),
                                       {{292, 4, {uint32_t(round % 8)}, {}}, {266, 3, {1 + uint32_t(round % 2)}, {}}}),
                                  {junk}),
             ie1g);
    }
}

// A palette picture with an alpha sample as ImageMagick writes it, the sample its opacity (0 clear, 255
// opaque): the mask gets the values ImageMagick reads back from it.
TEST(TiffStrips, PaletteAlphaAsImageMagickWritesAndReadsIt) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = vep::test::makeTempDir("tiff-palette-alpha");
  const std::string tif = dir + "/pa.tif", gray = dir + "/alpha.gray";
  // The alpha expression i/19 runs from 0 in column 0 to 1 in column 19. The second command
  // extracts the alpha from the written file as raw 8-bit grey, one byte per pixel, which serves
  // as the reference.
  ASSERT_EQ(std::system(("convert -size 20x1 gradient:red-blue -alpha set -channel A -fx 'i/19' +channel "
                         "-type PaletteAlpha -compress none '" + tif + "' && convert '" + tif +
                         "' -alpha extract -depth 8 'gray:" + gray + "'").c_str()),
            0);
  const Bytes file = vep::test::readFile(tif), alpha = vep::test::readFile(gray);
  const TTIFFVars v = varsOf(vep::test::parseTiff(file));
  // These checks make sure that the tool really wrote a palette index plus one 8-bit extra sample;
  // with another layout the comparison below would say nothing about palettes.
  ASSERT_EQ(v.Photometric, 3);
  ASSERT_EQ(v.SamplesPerPixel, 2);
  ASSERT_EQ(v.BitsPerSample, 8);
  ASSERT_EQ(alpha.size(), 20u);
  // The ends fix the direction: had the alpha been inverted on the way, the first value would be
  // 255 and the last 0.
  EXPECT_EQ(alpha.front(), 0);
  EXPECT_EQ(alpha.back(), 255);
  Decoded d = decode(file, ie24RGB, true);
  ASSERT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.alpha(0), alpha);
  std::filesystem::remove_all(dir);
}

// The sample files are LZW with the predictor, RGB and RGBA: libtiff's uncompressed
// copy of each must decode to the same pixels and alpha.
TEST(TiffStrips, SampleFilesMatchLibtiff) {
  if (!vep::test::haveTiffTools()) GTEST_SKIP() << "tiffcp is not installed";
  const std::string folder = vep::test::photosDir() + "/tiff";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    Bytes file = vep::test::readFile(entry.path().string());
    std::string log;
    // The copy is uncompressed with interleaved samples, so decoding it bypasses LZW and the
    // predictor. A difference between the two results then points to one of those steps.
    Bytes plain = vep::test::runTiffcp(file, "-c none -p contig", &log);
    ASSERT_FALSE(plain.empty()) << log;
    // A mask is requested for four samples only. Both decodes use the same condition, so b has a
    // mask whenever a has one.
    auto samples = varsOf(vep::test::parseTiff(file)).SamplesPerPixel;
    Decoded a = decode(file, ie24RGB, samples == 4), b = decode(plain, ie24RGB, samples == 4);
    ASSERT_TRUE(a.ok) << a.reason;
    ASSERT_TRUE(b.ok) << b.reason;
    for (int y = 0; y < a.bitmap->GetHeight(); ++y) {
      ASSERT_EQ(a.row(y), b.row(y)) << "row " << y;
      if (a.mask) {
        ASSERT_EQ(a.alpha(y), b.alpha(y)) << "alpha of row " << y;
      }
    }
    ++files;
  }
  // An empty folder would skip the loop and pass without comparing anything.
  EXPECT_GT(files, 0);
}

}  // namespace
