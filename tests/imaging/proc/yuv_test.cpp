// YUV video frames into 24-bit bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "tests/support/bytes.h"

namespace {

TIERGB yuv(int y, int u, int v) {
  TIERGB c;
  IEYCbCrToRGB(y, u, v, c);
  return c;
}

uint32_t fourCC(const char* s) {
  uint32_t v;
  std::memcpy(&v, s, 4);
  return v;
}

// A 40-byte BITMAPINFOHEADER of a frame.
std::vector<uint8_t> header(int w, int h, uint32_t compression, uint16_t bits = 16) {
  return vep::test::bitmapInfoHeader(w, h, bits, compression);
}

TEST(ProcYUV, ColourFormula) {
  const struct {
    int y, u, v;
    TIERGB rgb;
  } kCases[] = {
      {16, 128, 128, IEMakeRGB(0, 0, 0)},      {235, 128, 128, IEMakeRGB(255, 255, 255)},
      {100, 100, 200, IEMakeRGB(213, 50, 41)}, {255, 255, 128, IEMakeRGB(255, 229, 255)},
      {0, 0, 255, IEMakeRGB(184, 0, 0)},       {81, 90, 240, IEMakeRGB(254, 0, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.y << "," << c.u << "," << c.v);
    EXPECT_EQ(yuv(c.y, c.u, c.v), c.rgb);
  }
}

TEST(ProcYUV, PackedLayouts) {
  const struct {
    const char* name;
    void (*decode)(const uint8_t*, int64_t, TIEBitmap*, bool);
    std::vector<uint8_t> group;
    int pixels;
  } kCases[] = {
      {"UYVY", IEDecodeUYVY, {90, 81, 240, 81}, 2},
      {"YUY2", IEDecodeYUY2, {81, 90, 81, 240}, 2},
      {"YVYU", IEDecodeYVYU, {81, 240, 81, 90}, 2},
      {"IYU2", IEDecodeIYU2, {90, 81, 240}, 1},
      {"IYU1", IEDecodeIYU1, {90, 81, 81, 240, 81, 81}, 4},
      {"Y211", IEDecodeY211, {81, 90, 81, 240}, 4},
      {"Y41P", IEDecodeY41P, {90, 81, 240, 81, 90, 81, 240, 81, 81, 81, 81, 81}, 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Two rows of one group each, and one pixel more where a group holds
    // several: that pixel has no whole group and is black.
    const bool tail = c.pixels > 1;
    const int w = c.pixels + (tail ? 1 : 0);
    std::vector<uint8_t> frame;
    for (int r = 0; r < 2; ++r) frame.insert(frame.end(), c.group.begin(), c.group.end());
    TIEBitmap dest(w, 2, ie24RGB);
    dest.Fill(0x00FF00);
    c.decode(frame.data(), int64_t(frame.size()), &dest, true);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < c.pixels; ++x) EXPECT_EQ(dest.GetPixelRGB(x, y), IEMakeRGB(254, 0, 0)) << x << "," << y;
      if (tail) {
        EXPECT_EQ(dest.GetPixelRGB(w - 1, y), IEMakeRGB(0, 0, 0));
      }
    }
    // One byte short: nothing is converted.
    dest.Fill(0x00FF00);
    c.decode(frame.data(), int64_t(frame.size()) - 1, &dest, true);
    EXPECT_EQ(dest.GetPixelRGB(0, 0), IEMakeRGB(0, 255, 0));
    c.decode(nullptr, 100, &dest, true);
    EXPECT_EQ(dest.GetPixelRGB(0, 0), IEMakeRGB(0, 255, 0));
  }
}

TEST(ProcYUV, PackedRowsAndFillDirection) {
  // IYU2, 4 x 2: eight pixels from 24 bytes, the first source row on top or at the bottom.
  std::vector<uint8_t> frame;
  for (int i = 0; i < 8; ++i) frame.insert(frame.end(), {128, uint8_t(20 + 25 * i), 128});
  TIEBitmap down(4, 2, ie24RGB), up(4, 2, ie24RGB);
  IEDecodeIYU2(frame.data(), 24, &down, true);
  IEDecodeIYU2(frame.data(), 24, &up, false);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(down.GetPixelRGB(i % 4, i / 4), yuv(20 + 25 * i, 128, 128)) << i;
    EXPECT_EQ(up.GetPixelRGB(i % 4, 1 - i / 4), yuv(20 + 25 * i, 128, 128)) << i;
  }

  // CLJR: one word of four 5-bit Y values with 6-bit U and V, scaled to 8 bits.
  const uint32_t word = (10u << 12) | (20u << 17) | (25u << 22) | (31u << 27) | (32u << 6) | 40u;
  uint8_t cljr[4];
  std::memcpy(cljr, &word, 4);
  TIEBitmap c(4, 1, ie24RGB);
  IEDecodeCLJR(cljr, 4, &c, true);
  const int ys[4] = {10, 20, 25, 31};
  for (int n = 0; n < 4; ++n) EXPECT_EQ(c.GetPixelRGB(n, 0), yuv(ys[n] << 3, 128, 160)) << n;
}

TEST(ProcYUV, PlanarLayouts) {
  // 4 x 4 YV12: 16 Y bytes, V samples at 16..19, U samples at 20..23.
  std::vector<uint8_t> frame(24);
  for (int i = 0; i < 16; ++i) frame[size_t(i)] = uint8_t(60 + 10 * i);
  for (int i = 0; i < 4; ++i) {
    frame[16 + size_t(i)] = uint8_t(100 + 30 * i);  // V
    frame[20 + size_t(i)] = uint8_t(200 - 30 * i);  // U
  }
  for (bool topDown : {true, false}) {
    SCOPED_TRACE(topDown);
    TIEBitmap yv12(4, 4, ie24RGB), i420(4, 4, ie24RGB);
    IEDecodeYV12(frame.data(), 24, &yv12, topDown);
    IEDecodeI420(frame.data(), 24, &i420, topDown);
    for (int k = 0; k < 4; ++k)
      for (int x = 0; x < 4; ++x) {
        int c = (k / 2) * 2 + x / 2, y = topDown ? k : 3 - k;
        EXPECT_EQ(yv12.GetPixelRGB(x, y), yuv(60 + 10 * (k * 4 + x), frame[20 + size_t(c)], frame[16 + size_t(c)]));
        EXPECT_EQ(i420.GetPixelRGB(x, y), yuv(60 + 10 * (k * 4 + x), frame[16 + size_t(c)], frame[20 + size_t(c)]));
      }
  }

  // 5 x 5: the fifth column and row reuse the last chroma samples (2 x 2 of them).
  std::vector<uint8_t> odd(25 + 8);
  for (size_t i = 0; i < 25; ++i) odd[i] = 120;
  for (size_t i = 0; i < 4; ++i) {
    odd[25 + i] = uint8_t(90 + 20 * i);
    odd[29 + i] = uint8_t(160 - 20 * i);
  }
  TIEBitmap five(5, 5, ie24RGB);
  IEDecodeYV12(odd.data(), 33, &five, true);
  EXPECT_EQ(five.GetPixelRGB(4, 4), yuv(120, odd[32], odd[28]));
  EXPECT_EQ(five.GetPixelRGB(4, 0), yuv(120, odd[30], odd[26]));
  IEDecodeYV12(odd.data(), 32, &five, true);  // short by one byte: unchanged
  EXPECT_EQ(five.GetPixelRGB(4, 4), yuv(120, odd[32], odd[28]));

  // YVU9: one 4 x 4 block of chroma for a 4 x 4 frame.
  std::vector<uint8_t> nine(18, 150);
  nine[16] = 60;   // V
  nine[17] = 220;  // U
  TIEBitmap n(4, 4, ie24RGB);
  IEDecodeYVU9(nine.data(), 18, &n, true);
  EXPECT_EQ(n.GetPixelRGB(3, 3), yuv(150, 220, 60));

  // Too small for any chroma sample: no colour, black.
  TIEBitmap one(1, 1, ie24RGB);
  one.Fill(0xFFFFFF);
  const uint8_t y1 = 200;
  IEDecodeI420(&y1, 1, &one, true);
  EXPECT_EQ(one.GetPixelRGB(0, 0), IEMakeRGB(0, 0, 0));
}

TEST(ProcYUV, FramesThroughDIBs) {
  // cyuv is stored from the bottom line up; the same bytes as UYVY fill from the top.
  std::vector<uint8_t> bytes = {128, 40, 128, 40, 128, 220, 128, 220};
  TIEBitmap a, b;
  auto uyvy = header(2, 2, fourCC("UYVY")), cyuv = header(2, 2, fourCC("cyuv"));
  EXPECT_EQ(IEDIBToBitmap(uyvy.data(), &a, bytes.data(), true, 40, 8), 16);
  EXPECT_EQ(IEDIBToBitmap(cyuv.data(), &b, bytes.data(), true, 40, 8), 16);
  ASSERT_EQ(a.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(a.GetPixelRGB(0, 0), yuv(40, 128, 128));
  EXPECT_EQ(b.GetPixelRGB(0, 1), yuv(40, 128, 128));
  EXPECT_EQ(b.GetPixelRGB(0, 0), yuv(220, 128, 128));

  // Without the frame's bytes, or with too few, nothing is converted or allocated.
  for (auto [bits, size] : {std::pair<const uint8_t*, int64_t>{nullptr, 8}, {bytes.data(), 7}, {bytes.data(), -1}}) {
    TIEBitmap c(3, 3, ie24RGB);
    IEDIBToBitmap(uyvy.data(), &c, bits, true, 40, size);
    EXPECT_TRUE(c.IsEmpty());
  }
  TIEBitmap huge;
  auto big = header(65536, 65536, fourCC("YUY2"));
  EXPECT_EQ(IEDIBToBitmap(big.data(), &huge, bytes.data(), true, 40, 8), 16);
  EXPECT_TRUE(huge.IsEmpty());

  // Long thin frames and an empty one.
  std::vector<uint8_t> thin(200000, 128);
  for (auto [w, h] : {std::pair{1, 100000}, std::pair{100000, 1}}) {
    for (const char* code : {"YUY2", "YV12", "Y41P", "CLJR", "IYU2"}) {
      SCOPED_TRACE(testing::Message() << code << " " << w << "x" << h);
      TIEBitmap t;
      auto hd = header(w, h, fourCC(code));
      IEDIBToBitmap(hd.data(), &t, thin.data(), true, 40, int64_t(thin.size()));
      bool fits = std::string(code) != "IYU2";  // three bytes a pixel need 300000
      EXPECT_EQ(t.IsEmpty(), !fits);
    }
  }
  TIEBitmap none;
  auto zero = header(0, 0, fourCC("YUY2"));
  IEDIBToBitmap(zero.data(), &none, bytes.data(), true, 40, 8);
  EXPECT_TRUE(none.IsEmpty());
}

}  // namespace
