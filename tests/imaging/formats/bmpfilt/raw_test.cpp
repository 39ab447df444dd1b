// Headerless pixel data in every form and layout, and the metafile probes
// with the sizes their headers state.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/bmpfilt/metafile.h"
#include "platform/sysutils.h"
#include "tests/imaging/formats/raster_fixtures.h"

namespace {

using namespace rastertest;

struct RawCase {
  int width = 3, height = 2;
  TIEPixelFormat format = ie24RGB;
  int headerSize = 0, align = 8, dataFormat = 0, planar = 0;
  bool rgbOrder = true;
};

Outcome readRaw(const Bytes& data, const RawCase& c, TIEBitmap& bmp, int64_t* end = nullptr) {
  bmp.Allocate(c.width, c.height, c.format);
  for (int y = 0; y < c.height; ++y) std::memset(bmp.GetScanline(y), 0xEE, size_t(bmp.GetRowLen()));
  TIOParamsVals p(nullptr);
  p.RawBitmapHeaderSize = c.headerSize;
  p.RawBitmapRowAlign = c.align;
  p.RawBitmapDataFormat = uint8_t(c.dataFormat);
  p.RawBitmapPlanar = uint8_t(c.planar);
  p.RawBitmapRGBOrder = c.rgbOrder;
  TBytesStream s(data.data(), int64_t(data.size()));
  const Outcome o = run([&](TIEProgressContext& pc) { IEReadRawBitmap(s, &bmp, p, pc); });
  if (end) *end = s.Position();
  return o;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(RawBitmap, RowAlignmentAndHeader) {
  // 3 x 2 at 24 bits, rows aligned to 32 bits after a 10-byte header: rows
  // of 12 bytes, 9 of them used.
  Bytes data(10, 0xAA);
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 9; ++i) data.push_back(uint8_t(row * 16 + i));
    data.insert(data.end(), {0xBB, 0xBB, 0xBB});
  }
  TIEBitmap bmp;
  RawCase c;
  c.headerSize = 10;
  c.align = 32;
  int64_t end = 0;
  const Outcome o = readRaw(data, c, bmp, &end);
  ASSERT_FALSE(o.aborted) << o.reason;
  EXPECT_EQ(bmp.GetPixelRGB(0, 0), (TIERGB{0, 1, 2}));
  EXPECT_EQ(bmp.GetPixelRGB(2, 1), (TIERGB{22, 23, 24}));
  EXPECT_EQ(end, int64_t(data.size()));

  // Not in RGB order: red and blue are exchanged after reading.
  c.rgbOrder = false;
  readRaw(data, c, bmp);
  EXPECT_EQ(bmp.GetPixelRGB(0, 0), (TIERGB{2, 1, 0}));

  // A short stream leaves the rest as it was.
  readRaw(cut(data, 10 + 12 + 4), RawCase{3, 2, ie24RGB, 10, 32, 0, 0, true}, bmp);
  EXPECT_EQ(bmp.GetPixelRGB(2, 1), (TIERGB{0xEE, 0xEE, 0xEE}));
}

TEST(RawBitmap, TextForms) {
  TIEBitmap bmp;
  RawCase c;
  c.width = 1;
  c.height = 1;
  c.dataFormat = 1;
  ASSERT_FALSE(readRaw(text("12,34;255"), c, bmp).aborted);
  EXPECT_EQ(bmp.GetPixelRGB(0, 0), (TIERGB{12, 34, 255}));

  // Hexadecimal: lower-case letters are separators, upper-case ones digits.
  c.format = ie8g;
  c.dataFormat = 2;
  readRaw(text("ff"), c, bmp);
  EXPECT_EQ(bmp.GetPixel8(0, 0), 0xEE) << "no sample";
  readRaw(text("FF"), c, bmp);
  EXPECT_EQ(bmp.GetPixel8(0, 0), 255);

  // Words from decimal text; values are cut to the sample's width.
  c.format = ie16g;
  c.dataFormat = 1;
  c.width = 2;
  readRaw(text("65535 65537"), c, bmp);
  EXPECT_EQ(bmp.GetPixel16(0, 0), 65535);
  EXPECT_EQ(bmp.GetPixel16(1, 0), 1);

  // Text forms cannot fill 1-bit rows; hexadecimal floats raise.
  c.format = ie1g;
  Outcome o = readRaw(text("1 0 1"), c, bmp);
  EXPECT_TRUE(o.aborted);
  EXPECT_NE(o.reason.find("1-bit"), std::string::npos) << o.reason;
  c.format = ie32f;
  c.dataFormat = 2;
  try {
    readRaw(text("1A"), c, bmp);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Format unsupported");
  }
}

TEST(RawBitmap, PlanesAndRefusals) {
  TIEBitmap bmp;
  RawCase c;
  c.planar = 1;
  Bytes planes;
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 6; ++i) planes.push_back(uint8_t(p * 100 + i));
  const Outcome o = readRaw(planes, c, bmp);
  ASSERT_FALSE(o.aborted) << o.reason;
  EXPECT_EQ(o.progress, (std::vector<int>{0, 33, 66, 100}));
  EXPECT_EQ(bmp.GetPixelRGB(1, 0), (TIERGB{1, 101, 201}));

  c.format = ieCMYK;
  planes.resize(24, 7);
  EXPECT_EQ(readRaw(planes, c, bmp).progress, (std::vector<int>{0, 25, 50, 75, 100}));

  c.format = ieRGB48;
  Bytes words;
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 6; ++i) words.insert(words.end(), {uint8_t(i), uint8_t(p)});
  ASSERT_FALSE(readRaw(words, c, bmp).aborted);
  EXPECT_EQ(bmp.GetPixelRGB48(2, 0), (TIERGB48{2, 258, 514}));

  for (int align : {0, -8, 12}) {
    SCOPED_TRACE(align);
    RawCase bad;
    bad.align = align;
    const Outcome r = readRaw(Bytes(64, 1), bad, bmp);
    EXPECT_TRUE(r.aborted);
    EXPECT_NE(r.reason.find("multiple of 8"), std::string::npos) << r.reason;
  }

  // CIELab and 32-bit RGB samples have no layout in raw data: refused, the
  // bitmap left as it was.
  const struct {
    TIEPixelFormat format;
    const char* reason;
  } kRefused[] = {{ieCIELab, "Raw: samples are not read into CIELab bitmaps"},
                  {ie32RGB, "Raw: samples are not read into 32-bit RGB bitmaps"}};
  for (const auto& r : kRefused) {
    SCOPED_TRACE(r.reason);
    RawCase refused;
    refused.format = r.format;
    const Outcome o = readRaw(Bytes(64, 1), refused, bmp);
    EXPECT_TRUE(o.aborted);
    EXPECT_EQ(o.reason, r.reason);
    EXPECT_EQ(static_cast<uint8_t*>(bmp.GetScanline(1))[0], 0xEE);
  }
}

// A placeable metafile header (key, handle, box, units per inch, reserved,
// checksum) before the 18-byte standard header.
Bytes placeable(int16_t right, int16_t bottom, uint16_t inch) {
  LE b;
  b.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(uint16_t(right)).u16(uint16_t(bottom)).u16(inch).u32(0).u16(0);
  return b.u16(1).u16(9).u16(0x300).u32(100).u16(0).u32(20).u16(0).bytes(Bytes(40, 0));
}

// An enhanced metafile: its 108-byte header record (frame in hundredths of a
// millimetre) and the end-of-file record.
Bytes emf(int32_t right, int32_t bottom) {
  LE b;
  b.u32(1).u32(108).u32(0).u32(0).u32(99).u32(99).u32(0).u32(0).u32(uint32_t(right)).u32(uint32_t(bottom));
  b.u32(0x464D4520).u32(0x10000).u32(108 + 20).u32(2).u16(1).u16(0).u32(0).u32(0).u32(0);
  b.u32(1920).u32(1080).u32(508).u32(286).u32(0).u32(0).u32(0).u32(0).u32(0);
  return b.u32(14).u32(20).u32(0).u32(16).u32(20);
}

TEST(Metafiles, ProbesAndSizes) {
  const Bytes wmf = placeable(960, 480, 1440);
  const Bytes plain(wmf.begin() + 22, wmf.end());
  const Bytes enhanced = emf(2540, 1270);
  const struct {
    const char* name;
    Bytes file;
    bool isWmf, isEmf;
  } kCases[] = {
      {"placeable WMF", wmf, true, false},
      {"WMF without the placeable header", plain, true, false},
      {"EMF", enhanced, false, true},
      {"placeable WMF cut short", cut(wmf, 30), false, false},
      {"EMF cut short", cut(enhanced, 60), false, false},
      {"neither", Bytes(120, 0), false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TBytesStream s(c.file.data(), int64_t(c.file.size()));
    s.SetPosition(0);
    EXPECT_EQ(IEIsWMF(s), c.isWmf);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(IEIsEMF(s), c.isEmf);
    EXPECT_EQ(s.Position(), 0);
  }
  // The parameters, as the class library's metafile object sizes the pictures (96 dots per inch).
  TIOParamsVals p(nullptr);
  TBytesStream w(wmf.data(), int64_t(wmf.size()));
  ASSERT_TRUE(ie::detail::metafile::readParams(w, p));
  EXPECT_EQ(w.Position(), 0);
  EXPECT_EQ(p.FileType, 9);
  EXPECT_EQ(p.Width, 64);
  EXPECT_EQ(p.Height, 32);
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  TBytesStream e(enhanced.data(), int64_t(enhanced.size()));
  ASSERT_TRUE(ie::detail::metafile::readParams(e, p));
  EXPECT_EQ(p.FileType, 10);
  EXPECT_EQ(p.Width, 96);
  EXPECT_EQ(p.Height, 48);
  const Bytes junk(200, 7);
  TBytesStream n(junk.data(), int64_t(junk.size()));
  EXPECT_FALSE(ie::detail::metafile::readParams(n, p));
}

}  // namespace
