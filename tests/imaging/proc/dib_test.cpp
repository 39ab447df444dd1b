// Pixel exchange with packed DIBs and toolkit bitmaps, and bit-run copies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "tests/support/bytes.h"

namespace {

// Builds packed DIBs in memory and checks the routines that turn them into TIEBitmap or
// TIEDibbitmap images, and the export that goes the other way. makeDib puts a header in front of
// bytes a test chose, so a test decides exactly how much data follows the header, and field reads
// header values back out of an exported block. Export tests look at raw offsets first and then
// feed the block to the importer, while import tests compare pixels with values worked out from
// the bytes. An exported block belongs to the test, which releases it with IEGlobalFreeNil.
template <class T>
T field(const void* dib, size_t at) {
  T v;
  // Copying the bytes avoids reading through a cast pointer, which would be undefined if the
  // offset were misaligned for T.
  std::memcpy(&v, static_cast<const uint8_t*>(dib) + at, sizeof v);
  return v;
}

// A packed DIB: header, optional colour table or masks, then rows.
std::vector<uint8_t> makeDib(int w, int h, int bits, uint32_t compression, const std::vector<uint8_t>& tail) {
  // The tail is not checked against the size and depth in the header, so a test can describe more
  // data than it supplies. A negative h passes straight through and marks a top-down DIB.
  std::vector<uint8_t> d = vep::test::bitmapInfoHeader(w, h, uint16_t(bits), compression);
  d.reserve(d.size() + tail.size());
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

TEST(ProcDib, CopyBitsVectors) {
  // The arguments are Dest, Source, DestBitPos, SourceBitPos, BitCount, SourceSize.
  const uint8_t a[2] = {0x02, 0x80};
  // Bits count from the most significant end. Source bits 6, 7 and 8 are 1, 0, 1 and replace
  // destination bits 2 to 4, so 11111111 becomes 11101111, or 0xEF. Starting from all ones shows
  // that the neighbouring bits are kept.
  uint8_t d1[2] = {0xFF, 0xFF};
  IECopyBits(d1, a, 2, 6, 3, 2);
  EXPECT_EQ(d1[0], 0xEF);
  EXPECT_EQ(d1[1], 0xFF);
  const uint8_t ones[2] = {0xFF, 0xFF};
  uint8_t d2[2] = {0, 0};
  // Eight bits written at position 4 straddle two bytes: four end the first and four start the
  // second, and the outer nibbles stay 0.
  IECopyBits(d2, ones, 4, 0, 8, 2);
  EXPECT_EQ(d2[0], 0x0F);
  EXPECT_EQ(d2[1], 0xF0);
}

TEST(ProcDib, ExportWritesHeaderTableAndBottomUpRows) {
  TIEBitmap image(10, 4, ie24RGB);
  image.Fill(0);  // the row padding too, which the comparison below reads
  // Red holds the row and green the column, so a flipped, shifted or swapped result shows up in a
  // single byte.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) image.SetPixelRGB(x, y, IEMakeRGB(uint8_t(y), uint8_t(x), 7));
  void* dib = _CopyBitmaptoDIBEx(&image, 0, 0, 0, 0, 300, 96);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(field<uint32_t>(dib, 0), 40u);
  EXPECT_EQ(field<int32_t>(dib, 4), 10);
  EXPECT_EQ(field<int32_t>(dib, 8), 4);
  EXPECT_EQ(field<uint16_t>(dib, 14), 24);
  // Resolution is stored in pixels per metre: 300 / 0.0254 is 11811 after rounding.
  EXPECT_EQ(field<int32_t>(dib, 24), 11811);
  const uint8_t* rows = static_cast<const uint8_t*>(dib) + 40;
  EXPECT_EQ(rows[2], 3) << "the first stored row is the bottom one (red = row number)";
  // A row of 10 pixels takes 30 bytes and is padded to 32, so the fourth stored row, the top of
  // the image, starts at 32 * 3. Offset 2 is red because pixels are stored blue, green, red.
  EXPECT_EQ(rows[32 * 3 + 2], 0);
  EXPECT_EQ(rows[3 * 9 + 1], 9);

  TIEBitmap back;
  EXPECT_EQ(IEDIBToBitmap(dib, &back, nullptr, true, 44 + 32 * 4), 24);
  EXPECT_TRUE(IEBitmapsEqual(&image, &back)) << "round trip";
  // The pointer is reused for the next export, so each block has to be released before it is
  // overwritten.
  IEGlobalFreeNil(dib);

  TIEBitmap bits(13, 3, ie1g), cmyk(5, 2, ieCMYK);
  bits.Fill(0);
  IESetBit(bits.GetScanline(2), 12, 1);
  // Starting at column 4 leaves 13 - 4 = 9 columns, which no longer begin on a byte boundary, so
  // the export has to shift the bits rather than copy whole bytes.
  dib = _CopyBitmaptoDIBEx(&bits, 4, 0, 0, 0, 96, 96);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(field<int32_t>(dib, 4), 9);
  EXPECT_EQ(field<uint32_t>(dib, 44), 0xFFFFFFFFu) << "white second colour";
  // Rows start at 48, after the 40-byte header and two 4-byte colours. Image row 2 is the bottom
  // one and so is stored first; bit 12 - 4 = 8 is the top bit of its second byte.
  EXPECT_EQ(static_cast<uint8_t*>(dib)[48 + 1], 0x80) << "bit 12 lands at bit 8 of the bottom row";
  IEGlobalFreeNil(dib);

  cmyk.Fill(clWhite);
  dib = _CopyBitmaptoDIBEx(&cmyk, 0, 0, 0, 0, 96, 96);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(field<uint16_t>(dib, 14), 24) << "CMYK leaves as 24-bit";
  IEGlobalFreeNil(dib);
}

TEST(ProcDib, ImportDepths) {
  // 4 bits, 5 pixels: the last byte gives only its high nibble.
  std::vector<uint8_t> table(16 * 4, 0);
  // Table entries are blue, green, red and an unused byte, so offset 2 within an entry is red and
  // offset 0 is blue.
  table[4 * 1 + 2] = 200;  // entry 1: red 200
  table[4 * 2 + 0] = 100;  // entry 2: blue 100
  std::vector<uint8_t> four = table;
  // The high nibble comes first, giving indices 1, 2, 2, 1, 2 and one unused nibble. The fourth
  // byte pads the row to a multiple of four.
  four.insert(four.end(), {0x12, 0x21, 0x20, 0x00});
  std::vector<uint8_t> dib = makeDib(5, 1, 4, 0, four);
  TIEBitmap out;
  EXPECT_EQ(IEDIBToBitmap(dib.data(), &out, nullptr, true, int64_t(dib.size())), 4);
  EXPECT_EQ(out.GetPixelRGB(0, 0), IEMakeRGB(200, 0, 0));
  EXPECT_EQ(out.GetPixelRGB(1, 0), IEMakeRGB(0, 0, 100));
  EXPECT_EQ(out.GetPixelRGB(4, 0), IEMakeRGB(0, 0, 100));

  // The little-endian word is 0x7FFF, five set bits per channel. Widening shifts left without
  // filling the low bits, so 31 becomes 31 * 8 = 248, not 255.
  std::vector<uint8_t> w555 = {0xFF, 0x7F, 0, 0};
  dib = makeDib(1, 1, 16, 0, w555);
  IEDIBToBitmap(dib.data(), &out, nullptr, true, int64_t(dib.size()));
  EXPECT_EQ(out.GetPixelRGB(0, 0), IEMakeRGB(248, 248, 248));
  // Compression 3 puts three 32-bit masks before the pixel: 0xF800 for red, 0x07E0 for green and
  // 0x001F for blue. Green has six bits, so its maximum is 63 * 4 = 252.
  std::vector<uint8_t> w565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0, 0xFF, 0xFF, 0, 0};
  dib = makeDib(1, 1, 16, 3, w565);
  IEDIBToBitmap(dib.data(), &out, nullptr, true, int64_t(dib.size()));
  EXPECT_EQ(out.GetPixelRGB(0, 0), IEMakeRGB(248, 252, 248));

  std::vector<uint8_t> two = {1, 2, 3, 9, 4, 5, 6, 9};
  dib = makeDib(2, 1, 32, 0, two);
  IEDIBToBitmap(dib.data(), &out, nullptr, true, int64_t(dib.size()));
  // The fourth byte of each 32-bit pixel, 9 here, does not reach the colour.
  EXPECT_EQ(out.GetPixelRGB(1, 0), (TIERGB{4, 5, 6}));

  dib = makeDib(4, -10, 24, 0, {});
  // The depth is still returned although nothing is converted. The bitmap held the previous 2 x 1
  // image, so being empty now means it was cleared.
  EXPECT_EQ(IEDIBToBitmap(dib.data(), &out, nullptr, true, int64_t(dib.size())), 24);
  EXPECT_TRUE(out.IsEmpty()) << "a top-down DIB leaves Dest empty";
}

TEST(ProcDib, ImportNeverReadsPastTheDib) {
  // Each case blocks conversion for its own reason. The first needs 300 * 100 bytes of rows and
  // has 30; the second needs a 1024-byte table and has 10. The run-length tail would be long
  // enough for plain rows, 1024 + 16 bytes, so there only the compression stops it.
  const struct { const char* name; int w, h, bits; uint32_t compression; size_t tail; } kCases[] = {
      {"rows cut short", 100, 100, 24, 0, 30},
      {"colour table cut short", 4, 4, 8, 0, 10},
      {"run-length rows", 4, 4, 8, 1, 1100},
      {"masks missing", 4, 4, 16, 3, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The filler 0xAB is not zero, so pixels converted from it would not pass as black.
    std::vector<uint8_t> dib = makeDib(c.w, c.h, c.bits, c.compression, std::vector<uint8_t>(c.tail, 0xAB));
    std::vector<uint8_t> exact(dib);  // ASan sees any read past this block
    TIEBitmap out;
    EXPECT_EQ(IEDIBToBitmap(exact.data(), &out, nullptr, true, int64_t(exact.size())), c.bits);
    // Not converted: allocated at the DIB's size and black, not fresh memory.
    ASSERT_EQ(out.GetWidth(), c.w);
    ASSERT_EQ(out.GetHeight(), c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) ASSERT_EQ(out.GetPixelRGB(x, y), IEMakeRGB(0, 0, 0)) << x << "," << y;
  }
  EXPECT_EQ(IEDIBToBitmap(nullptr, nullptr, nullptr, true), 0);
}

TEST(ProcDib, PackedDibIntoADibBitmapKeepsTheImageUpright) {
  TIEBitmap image(3, 2, ie24RGB);
  image.Fill(clBlack);
  image.SetPixelRGB(0, 0, IEMakeRGB(255, 0, 0));  // top left
  void* dib = _CopyBitmaptoDIBEx(&image, 0, 0, 0, 0, 96, 96);
  ASSERT_NE(dib, nullptr);
  TIEDibbitmap target;
  EXPECT_EQ(IEPackedDIBToDibbitmap(dib, &target, nullptr, true), 24);
  ASSERT_EQ(target.GetHeight(), 2);
  const uint8_t* top = static_cast<const uint8_t*>(target.GetScanline(0));
  // The exported block stores its bottom row first, so red at the top left arrives in the second
  // stored row and must come out on scanline 0.
  EXPECT_EQ(top[2], 255) << "row 0 through the bitmap's own interface is the top row";
  EXPECT_EQ(static_cast<const uint8_t*>(target.GetScanline(1))[2], 0);
  IEGlobalFreeNil(dib);
}

// A DIB stored top row first (a negative height) fills the bitmap from its
// top row, at 1 and at 24 bits.
TEST(ProcDib, PackedTopDownDibFillsFromTheTop) {
  const std::vector<uint8_t> table = {0, 0, 0, 0, 255, 255, 255, 0};
  const struct {
    const char* name;
    int bits;
    std::vector<uint8_t> tail;  // colour table and two rows, the first stored first
    size_t at;                  // the byte that tells the rows apart
    uint8_t first, second;
  } kCases[] = {
      {"1 bit", 1, {}, 0, 0xA0, 0x30},
      {"24 bits", 24, {9, 8, 7, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0}, 0, 9, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> tail = c.tail;
    if (c.bits == 1) {
      tail = table;
      // Two pixels use only the top two bits of each byte, yet the whole byte is compared later,
      // so the bits after the last pixel have to be carried over too.
      tail.insert(tail.end(), {c.first, 0, 0, 0, c.second, 0, 0, 0});
    }
    for (int sign : {1, -1}) {
      SCOPED_TRACE(sign > 0 ? "bottom-up" : "top-down");
      const std::vector<uint8_t> dib = makeDib(2, 2 * sign, c.bits, 0, tail);
      TIEDibbitmap target;
      EXPECT_EQ(IEPackedDIBToDibbitmap(dib.data(), &target, nullptr, true, int64_t(dib.size())), c.bits);
      ASSERT_EQ(target.GetHeight(), 2);
      const auto* top = static_cast<const uint8_t*>(target.GetScanline(0));
      const auto* bottom = static_cast<const uint8_t*>(target.GetScanline(1));
      // Both signs use identical row bytes, so only the sign of the height can swap the rows.
      EXPECT_EQ(top[c.at], sign < 0 ? c.first : c.second);
      EXPECT_EQ(bottom[c.at], sign < 0 ? c.second : c.first);
    }
  }
}

// A 1-bit DIB's two colours land as a two-colour surface shows them: each
// the nearer of black and white, so an inverted table inverts the bits.
TEST(ProcDib, PackedOneBitDibTakesItsColourTable) {
  // The grey pairs fix the boundary: 127 still becomes black and 128 already white. When both
  // colours fall on one side, the row loses its pattern and is 0x00 or 0xF0.
  const struct {
    const char* name;
    uint8_t zero[3], one[3];  // blue, green, red
    uint8_t row;              // of the pixels 1010
  } kCases[] = {
      {"black and white", {0, 0, 0}, {255, 255, 255}, 0xA0},
      {"white and black", {255, 255, 255}, {0, 0, 0}, 0x50},
      {"navy and yellow", {128, 0, 0}, {0, 255, 255}, 0xA0},
      {"two darks", {64, 64, 64}, {127, 127, 127}, 0x00},
      {"two lights", {192, 192, 192}, {128, 128, 128}, 0xF0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> tail = {c.zero[0], c.zero[1], c.zero[2], 0, c.one[0], c.one[1], c.one[2], 0};
    tail.insert(tail.end(), {0xA0, 0, 0, 0});
    const std::vector<uint8_t> dib = makeDib(4, 1, 1, 0, tail);
    TIEDibbitmap target;
    EXPECT_EQ(IEPackedDIBToDibbitmap(dib.data(), &target, nullptr, true, int64_t(dib.size())), 1);
    ASSERT_EQ(target.GetBitCount(), 1);
    // Only the high nibble holds the four pixels, so the mask leaves the padding bits out of the
    // comparison.
    EXPECT_EQ(static_cast<const uint8_t*>(target.GetScanline(0))[0] & 0xF0, c.row);
  }
}

// A packed DIB of a YUY2 frame is drawn from behind its header when its size
// is known; from Bits, whose size nothing gives, nothing is read.
TEST(ProcDib, PackedVideoFrameIsDrawnFromBehindTheHeader) {
  // Four bytes carry two pixels as Y, U, Y, V. The first group is two red pixels sharing one
  // colour; in the second, 235 is white and 16 is black with neutral chroma.
  const std::vector<uint8_t> frame = {81, 90, 81, 240, 235, 128, 16, 128};  // 2 x 2: red, red, white, black
  const std::vector<uint8_t> dib = makeDib(2, 2, 16, 0x32595559 /* "YUY2" */, frame);
  TIEDibbitmap target;
  EXPECT_EQ(IEPackedDIBToDibbitmap(dib.data(), &target, nullptr, true, int64_t(dib.size())), 16);
  ASSERT_EQ(target.GetBitCount(), 24);
  const auto* top = static_cast<const uint8_t*>(target.GetScanline(0));
  const auto* bottom = static_cast<const uint8_t*>(target.GetScanline(1));
  EXPECT_EQ((TIERGB{top[0], top[1], top[2]}), IEMakeRGB(254, 0, 0)) << "the first frame row is the top line";
  EXPECT_EQ((TIERGB{bottom[0], bottom[1], bottom[2]}), IEMakeRGB(255, 255, 255));
  EXPECT_EQ((TIERGB{bottom[3], bottom[4], bottom[5]}), IEMakeRGB(0, 0, 0));

  // In turn: one byte less than the header and frame need, a separate pixel pointer with a size
  // that describes only the packed block, and no size at all. A drawn frame would put 254 in the
  // byte checked below.
  for (auto [bits, size] : {std::pair<const void*, int64_t>{nullptr, int64_t(dib.size()) - 1},
                            {frame.data(), int64_t(dib.size())},
                            {nullptr, -1}}) {
    TIEDibbitmap other;
    EXPECT_EQ(IEPackedDIBToDibbitmap(dib.data(), &other, bits, true, size), 16);
    ASSERT_EQ(other.GetHeight(), 2);
    EXPECT_EQ(static_cast<const uint8_t*>(other.GetScanline(0))[2], 0) << "short or unsized: not drawn";
  }
}

TEST(ProcDib, ToolkitBitmapCopies) {
  TBitmap src(5, 2, pf15bit);
  // The last pixel of the last row is the first to go missing if the row length were worked out
  // from 15 bits a pixel instead of 16.
  src.SetPixelColor(4, 1, RGB(255, 0, 0));
  TBitmap* clone = IECloneTBitmap(&src);
  EXPECT_EQ(clone->PixelFormat(), pf15bit);
  EXPECT_EQ(clone->GetPixelColor(4, 1), src.GetPixelColor(4, 1)) << "15-bit rows copied at 16 bits a pixel";
  delete clone;
  TBitmap empty, dest(3, 3, pf24bit);
  empty.SetPixelFormat(pf8bit);
  // An empty source still resets the destination, which drops from 3 x 3 at 24 bits to width 1 and
  // takes over the source's pixel format.
  IECopyTBitmap(&empty, &dest);
  EXPECT_EQ(dest.Width(), 1);
  EXPECT_EQ(dest.PixelFormat(), pf8bit);
}

}  // namespace
