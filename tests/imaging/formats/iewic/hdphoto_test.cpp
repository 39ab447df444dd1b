// HD Photo through the platform's codec service: lossless round trips of
// every writable format, jxrlib's own programs as independent decoder and
// encoder, the encoder options, and files the container check or the codec
// must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "imaging/formats/iewic/internal.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"
#include "platform/hdphoto/internal.h"
#include "tests/imaging/formats/netpbm_oracle.h"
#include "tests/imaging/formats/tiffilt/tiff_bytes.h"
#include "tests/support/testsupport.h"
#include "tests/support/failures.h"

namespace {

namespace hdp = ie::detail::hdp;
using Bytes = std::vector<uint8_t>;

using Outcome = vep::test::EntryOutcome;

// Runs the reader inside runEntry, which supplies the progress context and turns the result into
// an Outcome. Callers test aborted first and print failure when it is set.
Outcome readHdp(const Bytes& file, TIEBitmap& bmp, TIOParamsVals& params) {
  TBytesStream s(file.data(), int64_t(file.size()));
  return vep::test::runEntry([&](TIEProgressContext& progress) { IEReadHDPhoto(s, &bmp, params, progress, false); });
}

// Without an outcome pointer an aborted write is recorded as a non-fatal test failure, so the
// function still returns whatever bytes reached the stream and the calling test goes on.
Bytes writeHdp(TIEBitmap& bmp, TIOParamsVals& params, Outcome* outcome = nullptr) {
  TMemoryStream s;
  const Outcome o = vep::test::runEntry([&](TIEProgressContext& progress) { IEWriteHDPhoto(s, &bmp, params, progress); });
  if (outcome) *outcome = o;
  else EXPECT_FALSE(o.aborted) << o.failure;
  return s.Bytes();
}

// Fills rows byte by byte, whatever the pixel format, with a ramp whose low four bits are
// disturbed by a fixed-seed generator, so equal arguments give equal pixels. The first step from
// seed 7 gives 3429651764, whose top four bits are 12, so byte 0 of row 0 is 0 ^ 12 = 12. The
// default width of 37 is odd on purpose for ie1g: its last byte holds five pixels and three spare
// bits.
std::unique_ptr<TIEBitmap> picture(TIEPixelFormat pf, int w = 37, int h = 21) {
  auto bmp = std::make_unique<TIEBitmap>(w, h, pf);
  uint32_t seed = 7;
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->GetScanline(y));
    for (int i = 0; i < bmp->GetRowLen(); ++i) {
      seed = seed * 1103515245u + 12345u;
      row[i] = uint8_t((i * 5 + y * 9) ^ (seed >> 28));
    }
  }
  return bmp;
}

// Size and pixel format must match before any sample is looked at, so a reader that converted the
// format fails here even if the colours agree. The tolerance applies to single bytes and therefore
// only makes sense for 8-bit samples; 16-bit ones are compared with 0.
bool samePixels(TIEBitmap& a, TIEBitmap& b, int tolerance = 0) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
    return false;
  // Counts just the bytes that hold pixels, because picture() fills the whole row length and any
  // padding is not part of the image. A 37-pixel row of 24 bits gives (888 + 7) / 8 = 111 bytes.
  const int used = (a.GetWidth() * a.GetBitCount() + 7) / 8;
  for (int y = 0; y < a.GetHeight(); ++y) {
    auto* ra = static_cast<uint8_t*>(a.GetScanline(y));
    auto* rb = static_cast<uint8_t*>(b.GetScanline(y));
    // One-bit rows are compared pixel by pixel, highest bit first, so that the spare bits of the
    // last byte cannot cause a mismatch.
    if (a.GetPixelFormat() == ie1g) {
      for (int x = 0; x < a.GetWidth(); ++x)
        if (((ra[x / 8] ^ rb[x / 8]) & (0x80 >> (x % 8))) != 0) return false;
    } else {
      for (int i = 0; i < used; ++i)
        if (std::abs(int(ra[i]) - int(rb[i])) > tolerance) return false;
    }
  }
  return true;
}

// A file that cannot be opened yields an empty vector, not an error, so callers check the size or
// the contents afterwards.
Bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
void writeFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(HdPhoto, LosslessRoundTripsOfEveryWritableFormat) {
  ASSERT_TRUE(IEWICAvailable());
  for (TIEPixelFormat pf : {ie1g, ie8g, ie16g, ie24RGB, ieCMYK, ieRGB48}) {
    SCOPED_TRACE(int(pf));
    auto original = picture(pf);
    TIOParamsVals wp(nullptr);
    wp.HDPLossless = true;
    // The two resolutions differ so that swapped axes would show up in the checks below.
    wp.SetDpiX(200);
    wp.SetDpiY(100);
    const Bytes file = writeHdp(*original, wp);
    TBytesStream probe(file.data(), int64_t(file.size()));
    EXPECT_TRUE(IEIsHDPhoto(probe));
    TIEBitmap back;
    TIOParamsVals rp(nullptr);
    // Needed for samePixels(), which rejects a different pixel format: a default read turns ie16g,
    // for one, into ie24RGB.
    rp.NativePixelFormat = true;
    const Outcome o = readHdp(file, back, rp);
    ASSERT_FALSE(o.aborted) << o.failure;
    EXPECT_TRUE(samePixels(*original, back));
    EXPECT_EQ(rp.DpiX, 200);
    EXPECT_EQ(rp.DpiY, 100);
    EXPECT_EQ(rp.OriginalWidth, 37);
  }
  // Without the native format a 16-bit grey file reads as 24-bit colour.
  auto grey = picture(ie16g);
  TIOParamsVals wp(nullptr);
  wp.HDPLossless = true;
  TIEBitmap back;
  TIOParamsVals rp(nullptr);
  ASSERT_FALSE(readHdp(writeHdp(*grey, wp), back, rp).aborted);
  EXPECT_EQ(back.GetPixelFormat(), ie24RGB);
  // A grey sample keeps its high byte in the conversion, so 0xABCD must come back as 0xAB.
  EXPECT_EQ(back.GetPixelRGB(3, 2).g, grey->GetPixel16(3, 2) >> 8);
  // Formats without a counterpart are written as 24-bit colour, the bitmap untouched.
  auto indexed = picture(ie8p);
  writeHdp(*indexed, wp);
  EXPECT_EQ(indexed->GetPixelFormat(), ie8p);
}

TEST(HdPhoto, QualityAndCodecOptions) {
  namespace hd = vep::hdphoto;
  EXPECT_EQ(hd::settingsFrom({{"ImageQuality", 1.0}}).qp, 1);
  // Lossless takes precedence over a quality given beside it: 0.2 alone would mean a coarser
  // quantizer than 1.
  EXPECT_EQ(hd::settingsFrom({{"ImageQuality", 0.2}, {"Lossless", 1}}).qp, 1);
  int last = 0;
  // The quantizer must grow strictly at each 0.05 step down; two neighbouring qualities with the
  // same qp fail. The first value, at 0.95, is merely required to be above 0.
  for (double q = 0.95; q >= 0; q -= 0.05) {
    const int qp = hd::qpForQuality(q);
    EXPECT_GT(qp, last) << q;
    last = qp;
  }
  // Low quality also selects 4:2:0 chroma (1) and the stronger overlap (2), high quality full
  // 4:4:4 chroma (3) and overlap 1. The test pins the points 0.3 and 0.7, not the place in between
  // where the choice changes.
  const hd::EncoderSettings low = hd::settingsFrom({{"ImageQuality", 0.3}});
  EXPECT_EQ(low.subsampling, 1);
  EXPECT_EQ(low.overlap, 2);
  const hd::EncoderSettings high = hd::settingsFrom({{"ImageQuality", 0.7}});
  EXPECT_EQ(high.subsampling, 3);
  EXPECT_EQ(high.overlap, 1);
  // With UseCodecOptions set, the explicit values replace those derived from the quality. Quality
  // 0.7 alone gives overlap 1 and subsampling 3, as checked above, so the 0 and 2 expected here
  // cannot come from it.
  const hd::EncoderSettings codec =
      hd::settingsFrom({{"ImageQuality", 0.7}, {"UseCodecOptions", 1}, {"Quality", 40}, {"Overlap", 0}, {"Subsampling", 2}});
  EXPECT_EQ(codec.qp, 40);
  EXPECT_EQ(codec.overlap, 0);
  EXPECT_EQ(codec.subsampling, 2);

  // Each option reaches the bag as its variant type holds it: a byte or a word
  // never wraps, a yes/no is 1 or 0, a single-precision number loses its extra digits.
  struct Recorder : hd::PropertyBag {
    // Values are kept as the double handed to Write, so any narrowing seen here was done by
    // IEWICSetEncoderOption before the call.
    std::vector<std::pair<std::string, double>> written;
    hd::HResult Write(const std::string& Name, double Value) override {
      written.emplace_back(Name, Value);
      return hd::kOk;
    }
  } bag;
  // Out-of-range integers are clamped and fractions cut off: 300 becomes 255, where wrapping would
  // give 44, and 70000 becomes 65535, where wrapping would give 4464. The R4 row expects 0.1
  // rounded to single precision, not the double 0.1. Each expected value is exact in a double, so
  // plain equality is enough.
  const struct {
    TIEWICOptionType type;
    double value, stored;
  } kOptions[] = {
      {TIEWICOptionType::R4, 0.1, double(0.1f)}, {TIEWICOptionType::Bool, 5, 1},   {TIEWICOptionType::Bool, 0, 0},
      {TIEWICOptionType::UI1, 300, 255},          {TIEWICOptionType::UI1, -3, 0},   {TIEWICOptionType::UI1, 12.9, 12},
      {TIEWICOptionType::UI2, 70000, 65535},
  };
  for (const auto& o : kOptions) {
    ASSERT_EQ(IEWICSetEncoderOption(bag, "Option", o.value, o.type), hd::kOk);
    EXPECT_EQ(bag.written.back().first, "Option");
    EXPECT_EQ(bag.written.back().second, o.stored) << o.value;
  }

  // Lossy files are smaller and close; tiles and every subsampling encode and decode.
  auto bmp = picture(ie24RGB, 64, 48);
  // Replaces the noisy test pattern with smooth ramps. None of them wraps within 64 by 48 pixels
  // (63 * 4 = 252, 47 * 5 = 235, 63 + 47 = 110), so there are no sudden jumps for lossy coding to
  // smear beyond the tolerance used below.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) bmp->SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 4), uint8_t(y * 5), uint8_t(x + y)));
  TIOParamsVals lossless(nullptr);
  lossless.HDPLossless = true;
  const size_t full = writeHdp(*bmp, lossless).size();
  TIOParamsVals lossy(nullptr);
  lossy.HDPImageQuality = 0.6;
  const Bytes file = writeHdp(*bmp, lossy);
  EXPECT_LT(file.size(), full);
  TIEBitmap back;
  TIOParamsVals rp(nullptr);
  ASSERT_FALSE(readHdp(file, back, rp).aborted);
  EXPECT_TRUE(samePixels(*bmp, back, 24));
  for (int sub = 0; sub <= 3; ++sub) {
    SCOPED_TRACE(sub);
    TMemoryStream s;
    TIEWICWriter w;
    // 29 is the file type number that IEFindStreamType reports for HD Photo in the probe test.
    ASSERT_TRUE(w.Open(s, 29));
    w.UseCodecOptions = true;
    w.Quality = 10;
    w.Subsampling = uint8_t(sub);
    w.HorizontalTileSlices = 1;
    w.VerticalTileSlices = 2;
    // Alternates the order of the coded data: subsamplings 0 and 2 use frequency order, 1 and 3 do
    // not, so both layouts are exercised together with tiles.
    w.FrequencyOrder = sub % 2 == 0;
    w.WriteFrame(bmp.get(), nullptr);
    w.Close();
    ASSERT_FALSE(w.Failed) << hdp::lastFailure();
    TIEBitmap b;
    TIOParamsVals p(nullptr);
    const Outcome o = readHdp(s.Bytes(), b, p);
    ASSERT_FALSE(o.aborted) << o.failure;
    // Pixels are not compared, because the lower subsampling values discard colour detail or all
    // colour; a read that does not abort and the right width are what count.
    EXPECT_EQ(b.GetWidth(), 64);
  }
}

// ---------------------------------------------------------------------------
// jxrlib's programs

// Our pixels as an 8-bit oracle image (grey, RGB).
oracle::Image asImage(TIEBitmap& bmp) {
  // Grey formats become one sample per pixel, with ie16g reduced to its high byte; other formats
  // go through fromBitmap as RGB.
  if (bmp.GetPixelFormat() == ie8g || bmp.GetPixelFormat() == ie16g) {
    oracle::Image img{bmp.GetWidth(), bmp.GetHeight(), 1, {}};
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        img.samples.push_back(bmp.GetPixelFormat() == ie8g ? bmp.GetPixel8(x, y) : uint8_t(bmp.GetPixel16(x, y) >> 8));
    return img;
  }
  return oracle::fromBitmap(bmp, false);
}

// CMYK samples of a TIFF written by jxrlib's decoder (one or more strips, uncompressed).
Bytes tiffCmykSamples(const Bytes& file, size_t count) {
  TBytesStream s(file.data(), int64_t(file.size()));
  TIEBitmap bmp;
  TIOParamsVals p(nullptr);
  // Keeps the four ink channels; the format check after the read returns an empty vector if the
  // bitmap is anything but ieCMYK.
  p.NativePixelFormat = true;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  int32_t pages = 0;
  // The reader takes this pointer by reference and may set it; it is deleted here, which is
  // harmless if it stays null.
  TIEMask* mask = nullptr;
  IEReadTIFF(&bmp, s, pages, p, &progress, false, mask, false, false, false);
  delete mask;
  Bytes out;
  if (aborted || bmp.GetPixelFormat() != ieCMYK) return out;
  for (int y = 0; y < bmp.GetHeight(); ++y) {
    const auto* r = static_cast<const uint8_t*>(bmp.GetScanline(y));
    out.insert(out.end(), r, r + bmp.GetWidth() * 4);
  }
  // Extra samples are cut off but missing ones are not filled in, so the caller's size check still
  // notices a short or failed read.
  out.resize(std::min(out.size(), count));
  return out;
}

bool haveJxrTools() { return oracle::have("JxrDecApp") && oracle::have("JxrEncApp"); }

TEST(HdPhotoOracle, JxrDecAppDecodesOurFiles) {
  if (!haveJxrTools()) GTEST_SKIP() << "libjxr-tools is not installed";
  for (TIEPixelFormat pf : {ie8g, ie24RGB}) {
    SCOPED_TRACE(int(pf));
    auto bmp = picture(pf);
    TIOParamsVals wp(nullptr);
    wp.HDPLossless = true;
    // Both directions are lossless, so the independent decoder must reproduce our pixels with a
    // difference of exactly 0.
    const oracle::Image theirs = oracle::run("JxrDecApp -i '{in}' -o '{out}'", writeHdp(*bmp, wp), ".wdp", ".pnm");
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(oracle::maxDifference(theirs, asImage(*bmp)), 0);
  }
  // 16-bit grey: jxrlib's program writes the samples as they are decoded
  // (little-endian words) after a "P6" header line; compare those bytes.
  {
    auto grey = picture(ie16g);
    TIOParamsVals wp(nullptr);
    wp.HDPLossless = true;
    const std::string dir = oracle::tempDir();
    writeFile(dir + "/g.wdp", writeHdp(*grey, wp));
    ASSERT_EQ(std::system(("JxrDecApp -i '" + dir + "/g.wdp' -o '" + dir + "/g.pnm' >/dev/null 2>&1").c_str()), 0);
    const Bytes out = readFile(dir + "/g.pnm");
    std::filesystem::remove_all(dir);
    // 37 * 21 samples of two bytes are 1554 bytes. They are taken from the end of the output, so
    // the length of the text header before them does not matter.
    const size_t samples = size_t(37 * 21 * 2);
    ASSERT_GE(out.size(), samples);
    Bytes mine;
    for (int y = 0; y < 21; ++y) {
      const auto* r = static_cast<const uint8_t*>(grey->GetScanline(y));
      // 74 is 37 pixels of two bytes, which leaves any row padding out of the comparison.
      mine.insert(mine.end(), r, r + 74);
    }
    EXPECT_EQ(Bytes(out.end() - long(samples), out.end()), mine);
  }
  // CMYK: jxrlib's TIFF holds ink, ours its complement.
  auto cmyk = picture(ieCMYK, 16, 8);
  TIOParamsVals wp(nullptr);
  wp.HDPLossless = true;
  const std::string dir = oracle::tempDir();
  writeFile(dir + "/c.wdp", writeHdp(*cmyk, wp));
  ASSERT_EQ(std::system(("JxrDecApp -i '" + dir + "/c.wdp' -o '" + dir + "/c.tif' >/dev/null 2>&1").c_str()), 0);
  const Bytes theirs = tiffCmykSamples(readFile(dir + "/c.tif"), 16 * 8 * 4);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(theirs.size(), size_t(16 * 8 * 4));
  Bytes expected;
  // 64 is one row of 16 pixels with four channels. Each byte is complemented, so a stored 200 is
  // expected as 55 in the ink sense.
  for (int y = 0; y < 8; ++y)
    for (int i = 0; i < 64; ++i) expected.push_back(uint8_t(255 - static_cast<uint8_t*>(cmyk->GetScanline(y))[i]));
  // Our TIFF reader keeps CMYK samples in the library's complement: undo it.
  Bytes ink = theirs;
  for (uint8_t& b : ink) b = uint8_t(255 - b);
  // Either polarity is accepted, but one of the two must hold for all 512 bytes; a mixture fails.
  EXPECT_TRUE(theirs == expected || ink == expected);
}

TEST(HdPhotoOracle, JxrEncAppFilesReadAsJxrDecAppReadsThem) {
  if (!haveJxrTools()) GTEST_SKIP() << "libjxr-tools is not installed";
  const int w = 45, h = 27;
  Bytes ppm;
  {
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    ppm.assign(head.begin(), head.end());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ppm.insert(ppm.end(), {uint8_t(x * 5), uint8_t(y * 9), uint8_t((x * y) & 255)});
  }
  // 32-bit BGRA BMP, bottom-up.
  Bytes bmp32 = {'B', 'M'};
  {
    // These helpers append little-endian values, as BMP requires whatever the byte order of the
    // host.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp32.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { bmp32.push_back(uint8_t(v)), bmp32.push_back(uint8_t(v >> 8)); };
    // The 54 is the 14-byte file header plus the 40-byte info header, hence the pixel offset too;
    // the total is 54 + 45 * 27 * 4 = 4914 bytes. Four-byte pixels keep rows on a four-byte
    // boundary, so no padding is written.
    u32(uint32_t(54 + w * h * 4)), u32(0), u32(54), u32(40), u32(uint32_t(w)), u32(uint32_t(h)), u16(1), u16(32);
    u32(0), u32(uint32_t(w * h * 4)), u32(2835), u32(2835), u32(0), u32(0);
    // A positive height in the header means the last image row comes first, so y runs downwards.
    for (int y = h - 1; y >= 0; --y)
      for (int x = 0; x < w; ++x) bmp32.insert(bmp32.end(), {uint8_t(x * 3), uint8_t(y * 7), uint8_t(200 - x), uint8_t(x * y)});
  }
  // The input pointers refer to the two buffers built above. The BGRA case needs the BMP because a
  // PPM has no alpha channel.
  const struct {
    const char* name;
    const Bytes* input;
    const char* ext;
    const char* options;
  } kCases[] = {
      {"lossless RGB", &ppm, ".pnm", "-c 9"},
      {"lossy RGB 4:2:0", &ppm, ".pnm", "-c 9 -q 0.3"},
      {"lossy tiled", &ppm, ".pnm", "-c 9 -q 20 -U 2 2"},
      {"BGRA", &bmp32, ".bmp", "-c 22 -q 0.8"},
      // CMYK is left to JxrDecApp on our own files: JxrEncApp makes no CMYK
      // file from any TIFF here (it exits with 150 and writes nothing).
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = oracle::tempDir();
    writeFile(dir + "/in" + c.ext, *c.input);
    const std::string enc =
        std::string("JxrEncApp -i '") + dir + "/in" + c.ext + "' -o '" + dir + "/x.jxr' " + c.options + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(enc.c_str()), 0);
    const Bytes file = readFile(dir + "/x.jxr");
    TIEBitmap ours;
    // NativePixelFormat stays unset so that the result can be compared as 8-bit RGB with the
    // converted output of JxrDecApp.
    TIOParamsVals p(nullptr);
    const Outcome o = readHdp(file, ours, p);
    ASSERT_FALSE(o.aborted) << o.failure;
    {
      // Through a TIFF, which takes every format; ImageMagick drops the alpha.
      ASSERT_EQ(std::system(("JxrDecApp -i '" + dir + "/x.jxr' -o '" + dir + "/out.tif' >/dev/null 2>&1 && /usr/bin/convert '" +
                             dir + "/out.tif' -alpha off '" + dir + "/out.ppm' 2>/dev/null").c_str()), 0);
      const oracle::Image theirs = oracle::readNetpbm(dir + "/out.ppm");
      // Both sides decode the same encoded file, so the allowance of 1 covers rounding in decoding
      // and conversion, not the loss from encoding. The original ppm or bmp32 pixels are never
      // compared.
      EXPECT_LE(oracle::maxDifference(oracle::toRgb(theirs), asImage(ours)), 1);
    }
    std::filesystem::remove_all(dir);
  }
}

TEST(HdPhotoOracle, ExifToolReadsTheInjectedExif) {
  auto bmp = picture(ie24RGB, 32, 16);
  TIOParamsVals wp(nullptr);
  wp.HDPLossless = true;
  wp.EXIFPresent = true;
  wp.EXIFMake = "Example Camera";
  wp.EXIFDateTimeOriginal = "2021:06:30 12:34:56";
  // 36867 is the Exif number of DateTimeOriginal, the second tag requested from ExifTool below.
  wp.AddEXIFTag(36867);
  const Bytes file = writeHdp(*bmp, wp);
  TIEBitmap back;
  TIOParamsVals rp(nullptr);
  rp.NativePixelFormat = true;
  ASSERT_FALSE(readHdp(file, back, rp).aborted);
  EXPECT_TRUE(samePixels(*bmp, back)) << "the rewritten directory keeps the coded image";
  EXPECT_EQ(rp.EXIFMake, "Example Camera");
  // The skip comes after our own round trip, so the pixels and the make are checked even where the
  // external tools are absent.
  if (!oracle::have("exiftool") || !haveJxrTools()) GTEST_SKIP() << "exiftool or libjxr-tools is not installed";
  const std::string dir = oracle::tempDir();
  writeFile(dir + "/e.wdp", file);
  ASSERT_EQ(std::system(("exiftool -s3 -Make -DateTimeOriginal '" + dir + "/e.wdp' > '" + dir + "/tags.txt' 2>/dev/null").c_str()), 0);
  const Bytes tags = readFile(dir + "/tags.txt");
  // With -s3 ExifTool prints bare values, one per line, here in the order requested.
  EXPECT_EQ(std::string(tags.begin(), tags.end()), "Example Camera\n2021:06:30 12:34:56\n");
  // A foreign decoder must still find the coded image after the Exif data has been added to the
  // file.
  EXPECT_EQ(std::system(("JxrDecApp -i '" + dir + "/e.wdp' -o '" + dir + "/e.bmp' >/dev/null 2>&1").c_str()), 0);
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------

TEST(HdPhoto, RefusedFilesAndFailingCalls) {
  auto bmp = picture(ie24RGB, 40, 20);
  TIOParamsVals wp(nullptr);
  wp.HDPLossless = true;
  const Bytes good = writeHdp(*bmp, wp);
  // Works on a copy, so the cases below each damage the same good file independently.
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return b;
  };
  // The directory's entries, to damage one by tag.
  const uint32_t ifd = good[4] | good[5] << 8;
  // Walks the first directory: a two-byte count, then 12-byte entries with the tag at offset 0 and
  // the value at offset 8. That is why the cases below patch at entryOf(tag) + 8. A missing tag
  // gives 0, which can never be an entry because the header is there. Offsets are built from their
  // low two bytes, which holds while they stay below 65,536.
  auto entryOf = [&](uint16_t tag) {
    const uint16_t n = uint16_t(good[ifd] | good[ifd + 1] << 8);
    for (uint16_t i = 0; i < n; ++i) {
      const size_t at = ifd + 2 + 12 * size_t(i);
      if ((good[at] | good[at + 1] << 8) == tag) return at;
    }
    return size_t(0);
  };
  Bytes corrupt = good;
  const uint32_t image = uint32_t(good[entryOf(0xBCC0) + 8] | good[entryOf(0xBCC0) + 9] << 8);
  // Leaves the first 40 bytes of the coded image alone and overwrites up to 360 after them, so the
  // container stays intact and the damage reaches the codec.
  for (size_t i = image + 40; i < corrupt.size() && i < image + 400; ++i) corrupt[i] = uint8_t(i * 77);
  // The reason is a piece of text that must occur in the failure message, which ties each case to
  // the check meant to refuse it. Most patches change a value; "no pixel format" overwrites the
  // tag itself, so the entry is no longer found. For the differing sizes the container claims
  // width 41 while the coded image is 40 wide.
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } kBad[] = {
      {"cut to 6 bytes", Bytes(good.begin(), good.begin() + 6), "header"},
      {"TIFF magic", patched(2, {42, 0}), "no HD Photo header"},
      {"directory past the end", patched(4, {0xFF, 0xFF, 0, 0}), "outside the file"},
      {"entry value past the end", patched(entryOf(0xBC01) + 8, {0xF0, 0xFF, 0xFF, 0}), "outside the file"},
      {"no pixel format", patched(entryOf(0xBC01), {0x01, 0x01}), "no pixel format"},
      {"image past the end", patched(entryOf(0xBCC1) + 8, {0xFF, 0xFF, 0xFF, 0}), "coded image"},
      {"huge size", patched(entryOf(0xBC80) + 8, {0xFF, 0xFF, 0xFF, 0x7F}), "limit"},
      {"orientation 9", patched(entryOf(0xBC02) + 8, {9, 0, 0, 0}), "not what HD Photo allows"},
      {"container and coded sizes differ", patched(entryOf(0xBC80) + 8, {41, 0, 0, 0}), "where the file says"},
      {"cut in the coded data", Bytes(good.begin(), good.end() - 40), "coded image"},
      {"damaged coded data", corrupt, ""},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    TIEBitmap back;
    TIOParamsVals p(nullptr);
    const Outcome o = readHdp(c.file, back, p);
    // An empty reason allows either outcome: overwritten coefficients may still decode to some
    // picture, so that case just has to return.
    if (*c.reason) {
      EXPECT_TRUE(o.aborted);
      EXPECT_NE(o.failure.find(c.reason), std::string::npos) << o.failure;
    }
  }
  // Frame 1 of a one-frame file.
  TIEBitmap back;
  TIOParamsVals p(nullptr);
  // Frames count from 0, so index 1 asks for a second frame.
  p.ImageIndex = 1;
  const Outcome o = readHdp(good, back, p);
  EXPECT_TRUE(o.aborted);
  EXPECT_NE(o.failure.find("frame 1"), std::string::npos) << o.failure;
  // Short writes.
  for (int64_t limit : {int64_t(4), int64_t(good.size() / 2), int64_t(good.size() - 1)}) {
    SCOPED_TRACE(limit);
    oracle::LimitedStream s(limit);
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEWriteHDPhoto(s, bmp.get(), wp, progress);
    EXPECT_TRUE(aborted);
  }
  // A stream that cannot take the rewritten directory fails the save too.
  {
    TMemoryStream whole;
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEWriteHDPhoto(whole, bmp.get(), wp, progress);
    // The first write, with the same bitmap and parameters, serves to learn the full size; this
    // stream then takes two bytes fewer.
    oracle::LimitedStream s(whole.Size() - 2);
    // Cleared so that the expectation below can be met by the second write alone.
    aborted = false;
    IEWriteHDPhoto(s, bmp.get(), wp, progress);
    EXPECT_TRUE(aborted);
  }
}

// The probe asks for "II" and a first directory holding the five tags of every HD Photo file
// (pixel format, width, height, coded image offset and size), whatever the two bytes between; it
// reads only inside the stream and puts the position back. The content detection follows it.
TEST(HdPhoto, ProbeAsksForTheFiveTagsOfTheFirstDirectory) {
  const std::vector<uint16_t> five = {0xBC01, 0xBC80, 0xBC81, 0xBCC0, 0xBCC1};
  // A TIFF structure whose first directory holds Tags, with the two bytes after the byte order.
  auto directory = [](const std::vector<uint16_t>& tags, uint8_t v0 = 0xBC, uint8_t v1 = 1, bool big = false) {
    // Each tag gets a dummy value of 1, so a probe that accepts these files must go by the tags
    // and not by what they hold. The version bytes are overwritten afterwards, since the builder
    // produces a TIFF.
    tifftest::TiffBytes t(big);
    std::vector<tifftest::Entry> entries;
    for (uint16_t tag : tags) entries.push_back(t.longs(tag, {1}));
    t.first(t.ifd(entries));
    Bytes b = t.bytes();
    b[2] = v0, b[3] = v1;
    return b;
  };
  auto patched = [](Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return b;
  };
  auto picture40 = picture(ie24RGB, 40, 20);
  TIOParamsVals wp(nullptr);
  wp.HDPLossless = true;
  const Bytes written = writeHdp(*picture40, wp);
  const Bytes withFive = directory(five);
  // The expected probe result and the detected type are separate columns, because a refused file
  // can still be something else: the signature with ordinary TIFF tags is detected as 1. The cut
  // case keeps 8 header bytes, 2 count bytes and three 12-byte entries, 46 in all, which loses the
  // two coded image tags.
  const struct {
    const char* name;
    Bytes file;
    bool hdPhoto;
    TIOFileType detected;
  } kCases[] = {
      {"written here", written, true, 29},
      {"the five tags", withFive, true, 29},
      {"the five tags after TIFF's version", directory(five, 42, 0), true, 29},
      {"the five tags after version 0", directory(five, 0xBC, 0), true, 29},
      {"the five tags among a TIFF's", directory({256, 257, 0xBC01, 0xBC80, 0xBC81, 0xBCC0, 0xBCC1, 0xBCC2}, 42, 0),
       true, 29},
      {"the signature and four of the tags", directory({0xBC01, 0xBC80, 0xBC81, 0xBCC0}), false, 0},
      {"the signature and a TIFF's tags", directory({256, 257, 259}), false, 1},
      {"big-endian with the five tags", directory(five, 0, 42, true), false, 0},
      {"first directory beyond the end", patched(withFive, 4, {0xF0, 0xFF, 0xFF, 0xFF}), false, 0},
      {"first directory at 0", patched(withFive, 4, {0, 0, 0, 0}), false, 0},
      {"a directory cut after three entries", Bytes(withFive.begin(), withFive.begin() + 10 + 36), false, 0},
      // The entries inside the file are read, the claimed others are not.
      {"65,535 entries claimed", patched(withFive, 8, {0xFF, 0xFF}), true, 29},
      {"the header alone", Bytes(withFive.begin(), withFive.begin() + 8), false, 0},
      {"empty", {}, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The second pass puts three foreign bytes in front and starts after them, so offsets must be
    // taken relative to the starting position, to which the stream must also return.
    for (size_t before : {size_t(0), size_t(3)}) {
      Bytes b(before, 'x');
      b.insert(b.end(), c.file.begin(), c.file.end());
      TBytesStream s(b.data(), int64_t(b.size()));
      s.SetPosition(int64_t(before));
      EXPECT_EQ(IEIsHDPhoto(s), c.hdPhoto) << before;
      EXPECT_EQ(s.Position(), int64_t(before));
    }
    TBytesStream s(c.file.data(), int64_t(c.file.size()));
    EXPECT_EQ(IEFindStreamType(s), c.detected);
  }
  // jxrlib's own files, under both of their names.
  if (!haveJxrTools()) GTEST_SKIP() << "libjxr-tools is not installed";
  const std::string dir = oracle::tempDir();
  // A 3 by 2 RGB image: an 11-byte header followed by 18 sample bytes.
  writeFile(dir + "/in.pnm", Bytes{'P', '6', '\n', '3', ' ', '2', '\n', '2', '5', '5', '\n', 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                   1, 2, 3, 4, 5, 6, 7, 8, 9});
  for (const char* name : {"x.jxr", "x.wdp"}) {
    SCOPED_TRACE(name);
    const std::string out = dir + "/" + name;
    ASSERT_EQ(std::system(("JxrEncApp -i '" + dir + "/in.pnm' -o '" + out + "' >/dev/null 2>&1").c_str()), 0);
    const Bytes file = readFile(out);
    TBytesStream s(file.data(), int64_t(file.size()));
    EXPECT_TRUE(IEIsHDPhoto(s));
    EXPECT_EQ(IEFindStreamType(s), 29);
  }
  std::filesystem::remove_all(dir);
}

// Coded images that make jxrlib's decoder fault (found by fuzzing): the read
// fails with its reason and the program goes on.
TEST(HdPhoto, DecoderFaultsOnDamagedCodedDataFailTheRead) {
  const std::string corpus = std::string(vep::test::sourceDir()) + "/tests/imaging/formats/corpus/hdp/";
  for (const char* name : {"damaged_significant_run.jxr", "damaged_band_clear.jxr", "damaged_lookup_tables_divide.jxr"}) {
    SCOPED_TRACE(name);
    const Bytes file = readFile(corpus + name);
    // Without this a missing corpus file would be read as an empty one and fail later with a
    // misleading reason.
    ASSERT_FALSE(file.empty());
    TIEBitmap back;
    TIOParamsVals p(nullptr);
    const Outcome o = readHdp(file, back, p);
    EXPECT_TRUE(o.aborted);
    EXPECT_NE(o.failure.find("coded image"), std::string::npos) << o.failure;
  }
  // A sound file read after them still decodes.
  auto bmp = picture(ie24RGB, 20, 12);
  TIOParamsVals wp(nullptr);
  wp.HDPLossless = true;
  TIEBitmap back;
  TIOParamsVals rp(nullptr);
  rp.NativePixelFormat = true;
  // Shows that the earlier decoder faults left no state behind that spoils a later write or read
  // in the same process.
  ASSERT_FALSE(readHdp(writeHdp(*bmp, wp), back, rp).aborted);
  EXPECT_TRUE(samePixels(*bmp, back));
}

}  // namespace
