// PCX and DCX: round trips in every writer mode read back by us, netpbm and
// ImageMagick; netpbm's PCX modes and ImageMagick's DCX read to their pixels;
// the line coder's bytes; page insertion; malformed headers.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/formats/pcxfilter/internal.h"
#include "tests/imaging/formats/raster_fixtures.h"

namespace {

using namespace rastertest;
using ie::detail::raster::le32;

Read readPcx(const Bytes& file, bool dcx = false, int index = 0, bool paramsOnly = false) {
  Read r;
  r.params->DCXImageIndex = index;
  TBytesStream s(file.data(), int64_t(file.size()));
  r.outcome = run([&](TIEProgressContext& p) {
    if (dcx)
      IEReadDCX(s, r.bmp.get(), *r.params, p, paramsOnly);
    else
      IEReadPCX(s, r.bmp.get(), *r.params, int32_t(file.size()), p, paramsOnly);
  });
  return r;
}

Written writePcx(TIEBitmap& bmp, int bits, int samples, bool rle) {
  TIOParamsVals wp(nullptr);
  wp.BitsPerSample = bits;
  wp.SamplesPerPixel = samples;
  wp.PCXCompression = rle ? 1 : 0;
  wp.SetDpiX(200);
  wp.SetDpiY(100);
  return write([&](TStream& s, TIEProgressContext& p) { IEWritePCX(s, &bmp, wp, p); });
}

// A PCX header for hand-built files.
Bytes header(int width, int height, int bits, int planes, int bytesPerLine, int encoding = 1, int dpiX = 72,
             int dpiY = 72) {
  LE h;
  h.u8(10).u8(5).u8(uint32_t(encoding)).u8(uint32_t(bits)).u16(0).u16(0).u16(uint32_t(width - 1)).u16(uint32_t(height - 1));
  h.u16(uint32_t(dpiX)).u16(uint32_t(dpiY));
  for (int i = 0; i < 16; ++i) h.u8(uint32_t(i * 16)).u8(uint32_t(i * 8)).u8(uint32_t(255 - i));
  h.u8(0).u8(uint32_t(planes)).u16(uint32_t(bytesPerLine)).u16(1).zeros(58);
  return h;
}

TEST(PcxWrite, EveryModeReadsBack) {
  auto bw = picture(47, 33, ie1g);
  auto few = fewColours(47, 33, 16);
  auto many = fewColours(47, 33, 200);
  auto photo = picture(47, 33, ie24RGB);
  const struct {
    const char* name;
    TIEBitmap* bmp;
    int bits, samples;
  } kCases[] = {{"1 bit", bw.get(), 1, 1}, {"4 bits", few.get(), 4, 1}, {"8 bits", many.get(), 8, 1},
                {"24 bits", photo.get(), 8, 3}};
  for (const auto& c : kCases) {
    for (bool rle : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (rle ? ", run-length" : ", raw"));
      const Written w = writePcx(*c.bmp, c.bits, c.samples, rle);
      ASSERT_FALSE(w.outcome.aborted) << w.outcome.reason;
      EXPECT_EQ(w.file[2], rle ? 1 : 0);
      Read r = readPcx(w.file);
      ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
      EXPECT_EQ(difference(*r.bmp, *c.bmp), 0);
      EXPECT_EQ(r.params->DpiX, 200);
      EXPECT_EQ(r.params->DpiY, 100);
      // pcxtoppm reads only run-length data; ImageMagick reads 1-bit PCX
      // files with their bits the other way round from netpbm (and from ours).
      if (rle && oracle::have("pcxtoppm")) {
        const oracle::Image theirs = oracle::toRgb(oracle::run("pcxtoppm {in} > {out}", w.file, ".pcx", ".ppm"));
        EXPECT_EQ(oracle::maxDifference(rgb(*c.bmp), theirs), 0) << "pcxtoppm";
      }
      const long ae = c.bits * c.samples == 1 ? -1 : imageMagickAE(w.file, ".pcx", *c.bmp);
      if (ae >= 0) {
        EXPECT_EQ(ae, 0) << "ImageMagick";
      }
    }
  }
}

TEST(PcxWrite, LineCoderBytes) {
  const std::vector<uint8_t> hundred(100, 7);
  Bytes out;
  EXPECT_EQ(IEPCXEncodeLine(out, hundred.data(), 100, 1, 0), 4);
  EXPECT_EQ(out, (Bytes{0xFF, 7, 0xE5, 7}));
  const uint8_t high = 0xC5;
  out.clear();
  IEPCXEncodeLine(out, &high, 1, 1, 0);
  EXPECT_EQ(out, (Bytes{0xC1, 0xC5, 0})) << "a lone byte of 0xC0 or more is a run of one, then the pad";
  // Samples taken with a stride: the green of three BGR pixels.
  const uint8_t bgr[] = {1, 9, 3, 1, 9, 3, 1, 8, 3};
  out.clear();
  IEPCXEncodeLine(out, bgr, 3, 3, 1);
  EXPECT_EQ(out, (Bytes{0xC2, 9, 8, 0}));

  // A line of 7 samples: 8 bytes raw, a trailing 0 when run-length encoded.
  TIEBitmap seven(7, 1, ie24RGB);
  for (int x = 0; x < 7; ++x) seven.SetPixelRGB(x, 0, IEMakeRGB(uint8_t(x), uint8_t(10 + x), uint8_t(20 + x)));
  Written w = writePcx(seven, 8, 3, false);
  EXPECT_EQ(w.file.size(), 128u + 3 * 8);
  EXPECT_EQ(w.file[66], 8) << "bytes per line rounded up to even";
  w = writePcx(seven, 8, 3, true);
  EXPECT_EQ(w.file.size(), 128u + 3 * 8);
  EXPECT_EQ(w.file[128 + 7], 0);

  // 4 bits at an odd width: the last pixel in the high nibble of the last byte.
  auto few = fewColours(3, 1, 3);
  w = writePcx(*few, 4, 1, false);
  ASSERT_FALSE(w.outcome.aborted) << w.outcome.reason;
  EXPECT_EQ(w.file[128 + 1] & 0x0F, 0);
  EXPECT_EQ(w.file[128 + 1] >> 4, 2);
}

TEST(PcxRead, HeadersAndLines) {
  // 72 x 0 dpi reads as the default for both.
  Bytes f = header(2, 1, 8, 3, 2, 0, 72, 0);
  f.insert(f.end(), {1, 2, 3, 4, 5, 6});
  Read r = readPcx(f);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.params->DpiX, 300);
  EXPECT_EQ(r.params->DpiY, 300);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0), IEMakeRGB(2, 4, 6));

  // A run passing the end of a line goes on in the next plane's line.
  f = header(3, 1, 8, 3, 4);
  f.insert(f.end(), {0xC6, 9, 1, 2, 0xC3, 5, 0xC1, 6});
  r = readPcx(f);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0), IEMakeRGB(9, 9, 5));
  EXPECT_EQ(r.bmp->GetPixelAsRGB(2, 0), IEMakeRGB(9, 1, 5));

  // Four planes of one bit index the header palette; the colour map has 16 entries.
  f = header(8, 1, 1, 4, 2, 0);
  f.insert(f.end(), {0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0});
  r = readPcx(f);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0), IEMakeRGB(240, 120, 240));
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0), IEMakeRGB(0, 0, 255));
  EXPECT_EQ(r.params->ColorMapCount, 16);
  EXPECT_EQ(r.params->BitsPerSample, 4);

  // Run-length data that stop early read as zeros, without a failure.
  f = header(40, 40, 8, 3, 40);
  f.insert(f.end(), {0xFF, 1});
  r = readPcx(f);
  EXPECT_FALSE(r.outcome.aborted);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(39, 39), (TIERGB{}));
}

// A 1-bit picture is black and white, set bits white, whatever its header
// palette holds; the palette reaches the colour map only.
TEST(PcxRead, OneBitPicturesAreBlackAndWhite) {
  const struct {
    const char* name;
    TIERGB colour0, colour1;  // red, green, blue order as in the file
  } kCases[] = {
      {"black, white", {0, 0, 0}, {255, 255, 255}},
      {"white, black", {255, 255, 255}, {0, 0, 0}},
      {"both zero", {0, 0, 0}, {0, 0, 0}},
      {"tan, purple", {210, 180, 140}, {128, 0, 128}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes f = header(10, 2, 1, 1, 2);
    // The rest of the palette zero, as writers of 1-bit files leave it.
    const uint8_t entries[6] = {c.colour0.b, c.colour0.g, c.colour0.r, c.colour1.b, c.colour1.g, c.colour1.r};
    std::fill(f.begin() + 16, f.begin() + 64, 0);
    std::copy(entries, entries + 6, f.begin() + 16);
    f.insert(f.end(), {0xA5, 0x40, 0x0F, 0xC1, 0xC0});  // 0xC0 as a run of one
    const Read r = readPcx(f);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    ASSERT_EQ(r.bmp->GetPixelFormat(), ie1g);
    const TIERGB white{255, 255, 255}, black{0, 0, 0};
    EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0), white);
    EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0), black);
    EXPECT_EQ(r.bmp->GetPixelAsRGB(9, 0), white);
    EXPECT_EQ(r.bmp->GetPixelAsRGB(4, 1), white);
    EXPECT_EQ(r.bmp->GetPixelAsRGB(3, 1), black);
    ASSERT_EQ(r.params->ColorMapCount, 2);
    EXPECT_EQ(r.params->ColorMap[0], IEMakeRGB(c.colour0.b, c.colour0.g, c.colour0.r));
    EXPECT_EQ(r.params->ColorMap[1], IEMakeRGB(c.colour1.b, c.colour1.g, c.colour1.r));
  }
}

TEST(PcxRead, MalformedHeaders) {
  Bytes manufacturer = header(4, 4, 8, 3, 4);
  manufacturer[0] = 11;
  Bytes bits = header(4, 4, 16, 1, 8);
  Bytes encoding = header(4, 4, 8, 3, 4, 2);
  Bytes reversed = header(4, 4, 8, 3, 4);
  reversed[8] = 0, reversed[4] = 9;  // xmax < xmin
  Bytes narrow = header(40, 4, 8, 3, 10);
  Bytes noPalette = header(4, 4, 8, 1, 4);
  noPalette.resize(400, 0);
  Bytes planes = header(4, 4, 4, 4, 2);
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } kCases[] = {
      {"manufacturer 11", manufacturer, "manufacturer"},
      {"16 bits", bits, "16 bits"},
      {"encoding 2", encoding, "encoding 2"},
      {"xmax below xmin", reversed, "size of"},
      {"bytes per line below a row's need", narrow, "bytes per line"},
      {"256 colours without room for the palette", noPalette, "palette"},
      {"four planes of four bits", planes, "cannot be decoded"},
      {"header cut short", cut(header(4, 4, 8, 3, 4), 100), "cut short"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Read r = readPcx(c.file);
    EXPECT_TRUE(r.outcome.aborted);
    EXPECT_NE(r.outcome.reason.find(c.reason), std::string::npos) << r.outcome.reason;
  }
}

TEST(PcxRead, FilesOfNetpbm) {
  if (!oracle::have("ppmtopcx")) GTEST_SKIP() << "netpbm missing";
  auto bw = picture(37, 13, ie1g);
  const struct {
    const char* name;
    int colours;
    const char* command;
  } kCases[] = {
      {"1 bit", 0, "ppmtopcx {in} > {out}"},      {"2 planes", 4, "ppmtopcx {in} > {out}"},
      {"3 planes", 8, "ppmtopcx {in} > {out}"},   {"4 planes", 16, "ppmtopcx {in} > {out}"},
      {"packed 2 bits", 4, "ppmtopcx -packed {in} > {out}"}, {"packed 4 bits", 16, "ppmtopcx -packed {in} > {out}"},
      {"8 bits", 200, "ppmtopcx {in} > {out}"},   {"24 bits", 1000, "ppmtopcx -24bit {in} > {out}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto b = c.colours == 0 ? picture(37, 13, ie1g) : c.colours == 1000 ? picture(37, 13, ie24RGB)
                                                                         : fewColours(37, 13, c.colours);
    const Bytes theirs = produce(c.command, rgb(*b), ".pcx");
    ASSERT_FALSE(theirs.empty());
    const Read r = readPcx(theirs);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    EXPECT_EQ(difference(*r.bmp, *b), 0);
  }
}

// A DCX of the pages written by our writer, each one colour.
Bytes dcxOf(const std::vector<uint8_t>& shades) {
  TMemoryStream s;
  for (size_t i = 0; i < shades.size(); ++i) {
    TIEBitmap page(5, 3, ie24RGB);
    page.Fill(double(shades[i]));
    TIOParamsVals p(nullptr);
    p.DCXImageIndex = int(i);
    const Outcome o = run([&](TIEProgressContext& pc) { IEWriteDCX(s, &page, p, pc); });
    EXPECT_FALSE(o.aborted) << o.reason;
  }
  return s.Bytes();
}

std::vector<uint8_t> pageShades(const Bytes& dcx) {
  std::vector<uint8_t> shades;
  for (int i = 0; i < 1024; ++i) {
    const Read r = readPcx(dcx, true, i);
    if (r.outcome.aborted || r.params->DCXImageIndex != i) break;
    shades.push_back(r.bmp->GetPixelAsRGB(0, 0).r);
  }
  return shades;
}

TEST(Dcx, PagesInsertedAndRead) {
  const Bytes three = dcxOf({10, 20, 30});
  ASSERT_EQ(pageShades(three), (std::vector<uint8_t>{10, 20, 30}));
  const struct {
    int index;
    std::vector<uint8_t> shades;
  } kCases[] = {{0, {99, 10, 20, 30}}, {3, {10, 20, 30, 99}}, {5, {10, 20, 30}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    TMemoryStream s;
    s.WriteBuffer(three.data(), int64_t(three.size()));
    TIEBitmap page(5, 3, ie24RGB);
    page.Fill(99);
    TIOParamsVals p(nullptr);
    p.DCXImageIndex = c.index;
    const Outcome o = run([&](TIEProgressContext& pc) { IEWriteDCX(s, &page, p, pc); });
    ASSERT_FALSE(o.aborted) << o.reason;
    EXPECT_EQ(pageShades(s.Bytes()), c.shades);
  }

  // A new container goes into an output that only takes writes (a buffered
  // file, a pipe): there is nothing in it to cut.
  {
    struct OutputOnly : TMemoryStream {
      void SetSize(int64_t) override { throw EStreamError("Stream does not support resizing"); }
    } s;
    TIEBitmap page(5, 3, ie24RGB);
    page.Fill(99);
    TIOParamsVals p(nullptr);
    p.DCXImageIndex = 0;
    const Outcome o = run([&](TIEProgressContext& pc) { IEWriteDCX(s, &page, p, pc); });
    ASSERT_FALSE(o.aborted) << o.reason;
    EXPECT_EQ(pageShades(s.Bytes()), (std::vector<uint8_t>{99}));
  }

  // Page 9 of 3 reads page 3 and leaves every index at 2; the count then reads 1.
  const Read r = readPcx(three, true, 9);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0).r, 30);
  EXPECT_EQ(r.params->DCXImageIndex, 2);
  EXPECT_EQ(r.params->ImageIndex, 2);
  EXPECT_EQ(r.params->ImageCount, 1);

  // A container without pages, or a stream that is none, fails to read.
  const Bytes empty = LE().u32(0x3ADE68B1).u32(0);
  Read e = readPcx(empty, true);
  EXPECT_TRUE(e.outcome.aborted);
  EXPECT_NE(e.outcome.reason.find("no page"), std::string::npos) << e.outcome.reason;
  EXPECT_TRUE(readPcx(Bytes(40, 1), true).outcome.aborted);

  // Writing into something else, or a page that cannot be written, leaves the stream as it was.
  for (bool foreign : {true, false}) {
    SCOPED_TRACE(foreign);
    TMemoryStream s;
    const Bytes before = foreign ? Bytes(64, 'x') : three;
    s.WriteBuffer(before.data(), int64_t(before.size()));
    TIEBitmap page(5, 3, ie24RGB);
    TIOParamsVals p(nullptr);
    p.BitsPerSample = 16;  // no PCX depth
    const Outcome o = run([&](TIEProgressContext& pc) { IEWriteDCX(s, &page, p, pc); });
    EXPECT_TRUE(o.aborted);
    EXPECT_EQ(s.Bytes(), before);
  }

  if (oracle::have("convert")) {
    auto a = picture(9, 4, ie24RGB);
    const Bytes theirs = produce("convert {in} \\( {in} -flip \\) -compress RLE {out}", rgb(*a), ".dcx");
    ASSERT_FALSE(theirs.empty());
    const Read first = readPcx(theirs, true, 0);
    ASSERT_FALSE(first.outcome.aborted) << first.outcome.reason;
    EXPECT_EQ(difference(*first.bmp, *a), 0);
    const Read second = readPcx(theirs, true, 1);
    ASSERT_FALSE(second.outcome.aborted) << second.outcome.reason;
    EXPECT_EQ(second.bmp->GetPixelAsRGB(0, 0), a->GetPixelAsRGB(0, 3));
  }
}

}  // namespace
