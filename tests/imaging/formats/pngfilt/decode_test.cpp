// The PNG reader: the whole public PNG test suite against netpbm's pngtopam,
// chunk values, native pixel formats, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "imaging/formats/pngfilt/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/view/varadivview.h"
#include "tests/imaging/formats/netpbm_oracle.h"
#include "tests/imaging/formats/pngfilt/fixtures.h"
#include "tests/support/testsupport.h"
#include "tests/support/failures.h"

namespace {

using namespace pngtest;
namespace fs = std::filesystem;

// The suite is looked up as a sibling of the photo directory, so it moves along with whatever
// photosDir() returns.
std::string suiteDir() { return vep::test::photosDir() + "/../pngsuite"; }

// A file that cannot be opened gives an empty vector rather than an error, and the caller then
// sees it as a decode that aborts.
Bytes readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

using Read = vep::test::EntryOutcome;

// The decode goes through runEntry, which supplies the progress context and hands back whether the
// reader aborted and with what message. Pixels and header values come out through bmp and params,
// so each call is given fresh ones.
Read readPng(const Bytes& file, TIEBitmap& bmp, TIOParamsVals& params, bool paramsOnly = false) {
  TBytesStream s(file.data(), int64_t(file.size()));
  return vep::test::runEntry([&](TIEProgressContext& progress) { IEReadPNG(s, &bmp, params, progress, paramsOnly); });
}

// This looks for the four type letters anywhere in the raw bytes instead of walking the chunks.
// type must have at least four characters, since exactly four are read.
bool hasChunk(const Bytes& file, const char* type) {
  return std::search(file.begin(), file.end(), type, type + 4) != file.end();
}

// pngtopam scales samples down to the significant bits of an sBIT chunk and
// leaves the transparent colour of an RGB file opaque; ImageMagick at 16 bits
// (whose high bytes are the samples) stands in for those files.
oracle::Image referenceDecode(const Bytes& file, bool alpha) {
  // The colour type is byte 25: 8 bytes of signature, 4 of length, 4 of type, then width and
  // height at 4 each and the bit depth at byte 24. The value 2 means RGB, and the size test comes
  // first so that a truncated file is not read past its end.
  const bool rgbTrns = file.size() > 25 && file[25] == 2 && hasChunk(file, "tRNS");
  if (hasChunk(file, "sBIT") || rgbTrns) {
    // An empty image means that no reference exists; SuiteMatchesPngtopam then skips the file
    // instead of failing.
    if (!oracle::have("convert")) return {};
    oracle::Image im = oracle::toRgb(oracle::run("convert {in} -depth 16 PAM:{out}", file, ".png"));
    // When our bitmap has no alpha channel, the fourth sample of every pixel has to go or the
    // channel counts would differ. The end pointer is exclusive: for i = 0, samples 0, 1 and 2 are
    // copied and sample 3 is left out.
    if (!alpha && im.channels == 4) {
      oracle::Image rgb{im.width, im.height, 3, {}};
      for (size_t i = 0; i < im.samples.size(); i += 4) rgb.samples.insert(rgb.samples.end(), &im.samples[i], &im.samples[i + 3]);
      im = rgb;
    }
    return im;
  }
  return oracle::toRgb(oracle::run(alpha ? "pngtopam -alphapam {in} > {out}" : "pngtopam {in} > {out}", file, ".png"));
}

// Each readable suite file must match its reference exactly, with no tolerance. The bitmap is
// decoded first, because whether it has an alpha channel decides what is asked of the reference
// decoder.
TEST(PngRead, SuiteMatchesPngtopam) {
  if (!oracle::have("pngtopam")) GTEST_SKIP() << "pngtopam (netpbm) is not installed";
  int compared = 0;
  for (const auto& e : fs::directory_iterator(suiteDir())) {
    const std::string name = e.path().filename().string();
    // Names starting with x are the deliberately broken files, which CorruptSuiteFilesAbort
    // covers.
    if (e.path().extension() != ".png" || name[0] == 'x') continue;
    SCOPED_TRACE(name);
    const Bytes file = readFile(e.path());
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    const Read r = readPng(file, bmp, params);
    ASSERT_FALSE(r.aborted) << r.failure;
    // Alpha only where ours has it: 1-bit palette files keep no transparency.
    const bool alpha = bmp.HasAlphaChannel();
    const oracle::Image theirs = referenceDecode(file, alpha);
    if (theirs.empty()) continue;
    EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(bmp, alpha), theirs), 0);
    ++compared;
  }
  // Files without a reference are not counted, so this bound keeps the test from passing when most
  // of the suite was skipped.
  EXPECT_GT(compared, 150);
}

TEST(PngRead, CorruptSuiteFilesAbort) {
  int seen = 0;
  for (const auto& e : fs::directory_iterator(suiteDir())) {
    const std::string name = e.path().filename().string();
    if (name[0] != 'x' || e.path().extension() != ".png") continue;
    SCOPED_TRACE(name);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    const Read r = readPng(readFile(e.path()), bmp, params);
    EXPECT_TRUE(r.aborted);
    // An abort has to come with a message too, not just the flag.
    EXPECT_FALSE(r.failure.empty());
    ++seen;
  }
  // Without this count, a directory holding no matching files would pass the loop untested.
  EXPECT_GT(seen, 10);
}

TEST(PngRead, ChunkValues) {
  const Bytes grey4x1 = {10, 20, 30, 40};
  // pHYs in pixels per metre: 2835 is 72.009 dpi.
  {
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    const Bytes f = PngBytes().ihdr(4, 1, 8, 0).phys(2835, 11811, 1).text("Title", "Sea").text("Author", "Me")
                        .idat({grey4x1}).iend().bytes();
    ASSERT_FALSE(readPng(f, bmp, params).aborted);
    EXPECT_EQ(params.DpiX, 72);
    // 11811 pixels per metre times 0.0254 is 299.9994, so the reader must round to the nearest
    // integer; truncation would give 299.
    EXPECT_EQ(params.DpiY, 300);
    ASSERT_EQ(params.PNGTextKeys.Count(), 2);
    // Keys and texts are parallel lists in file order: index 0 is the Title and Sea pair, index 1
    // the Author and Me pair.
    EXPECT_EQ(params.PNGTextKeys.Get(1), "Author");
    EXPECT_EQ(params.PNGTexts.Get(0), "Sea");
  }
  // No pHYs, or a unit other than the metre: the library-wide default.
  for (const Bytes& f : {PngBytes().ihdr(4, 1, 8, 0).idat({grey4x1}).iend().bytes(),
                         PngBytes().ihdr(4, 1, 8, 0).phys(2835, 2835, 0).idat({grey4x1}).iend().bytes()}) {
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    ASSERT_FALSE(readPng(f, bmp, params).aborted);
    EXPECT_EQ(params.DpiX, IEDefaultDpiX);
    EXPECT_EQ(params.DpiY, IEDefaultDpiY);
  }
  // bKGD: 16-bit values by their high byte, 8-bit ones as they are.
  const struct {
    const char* name;
    int depth;
    Bytes row;
    // The chunk holds three big-endian 16-bit values at either depth. At depth 16, 0x1234 gives
    // 0x12 and 0x0080 gives 0; at depth 8, 200 is stored as 00 C8 and is taken from the low byte.
    Bytes bkgd;
    TIERGB expected;
  } kBackgrounds[] = {
      {"16-bit RGB", 16, Bytes(6, 0), PngBytes::be16s({0xFF00, 0x1234, 0x0080}), IEMakeRGB(255, 0x12, 0)},
      {"8-bit RGB", 8, Bytes(3, 0), PngBytes::be16s({200, 100, 50}), IEMakeRGB(200, 100, 50)},
  };
  for (const auto& c : kBackgrounds) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    const Bytes f = PngBytes().ihdr(1, 1, c.depth, 2).chunk("bKGD", c.bkgd).idat({c.row}).iend().bytes();
    ASSERT_FALSE(readPng(f, bmp, params).aborted);
    EXPECT_EQ(params.PNGBackground, c.expected);
  }
}

TEST(PngRead, PixelFormats) {
  // Entries 0, 1 and 2 are pure red, green and blue, so a wrong index shows up as a wrong colour.
  const Bytes plte = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  const struct {
    const char* name;
    Bytes file;
    // Copied to NativePixelFormat before the read. The same 16-bit grey file becomes ie16g with it
    // and ie24RGB without it.
    bool native;
    TIEPixelFormat format;
    bool alpha;
  } kCases[] = {
      {"grey 16 native", PngBytes().ihdr(2, 1, 16, 0).idat({{0x12, 0x34, 0xAB, 0xCD}}).iend().bytes(), true, ie16g, false},
      {"grey 16", PngBytes().ihdr(2, 1, 16, 0).idat({{0x12, 0x34, 0xAB, 0xCD}}).iend().bytes(), false, ie24RGB, false},
      {"grey 8 native", PngBytes().ihdr(2, 1, 8, 0).idat({{7, 9}}).iend().bytes(), true, ie8g, false},
      {"palette 8 native", PngBytes().ihdr(2, 1, 8, 3).plte(plte).idat({{2, 1}}).iend().bytes(), true, ie8p, false},
      {"palette with tRNS", PngBytes().ihdr(2, 1, 8, 3).plte(plte).chunk("tRNS", {0x80}).idat({{0, 1}}).iend().bytes(),
       false, ie24RGB, true},
      {"grey 1", PngBytes().ihdr(9, 1, 1, 0).idat({{0x80, 0x80}}).iend().bytes(), false, ie1g, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = c.native;
    const Read r = readPng(c.file, bmp, params);
    ASSERT_FALSE(r.aborted) << r.failure;
    EXPECT_EQ(bmp.GetPixelFormat(), c.format);
    EXPECT_EQ(bmp.HasAlphaChannel(), c.alpha);
  }
  {
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = true;
    // The blocks from here on pick their files by position in kCases (0, 4 and 5), so new rows
    // belong at the end of the table.
    ASSERT_FALSE(readPng(kCases[0].file, bmp, params).aborted);
    EXPECT_EQ(bmp.GetPixel16(0, 0), 0x1234) << "little-endian samples";
    EXPECT_EQ(bmp.GetPixel16(1, 0), 0xABCD);
  }
  {
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    ASSERT_FALSE(readPng(kCases[4].file, bmp, params).aborted);
    EXPECT_EQ(bmp.GetAlpha(0, 0), 0x80);
    // The tRNS chunk has one byte for three palette entries. Pixel 0 uses entry 0 and gets 0x80;
    // pixel 1 uses entry 1, which the chunk does not reach, and so is opaque.
    EXPECT_EQ(bmp.GetAlpha(1, 0), 255);
    EXPECT_EQ(bmp.GetPixelRGB(1, 0), IEMakeRGB(0, 255, 0));
  }
  {
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    ASSERT_FALSE(readPng(kCases[5].file, bmp, params).aborted);
    EXPECT_EQ(bmp.GetPixelAsRGB(0, 0), IEMakeRGB(255, 255, 255));
    // Nine 1-bit pixels need two bytes per row, both 0x80 here. The highest bit comes first, so
    // pixels 0 and 8 are set while pixel 7, the lowest bit of the first byte, is clear.
    EXPECT_EQ(bmp.GetPixelAsRGB(8, 0), IEMakeRGB(255, 255, 255)) << "the ninth pixel";
    EXPECT_EQ(bmp.GetPixelAsRGB(7, 0), IEMakeRGB(0, 0, 0));
  }
}

// A tRNS chunk at bit depth 1 makes one of the two values transparent: the
// picture is expanded to colour and alpha like the deeper ones.
TEST(PngRead, OneBitPicturesKeepTheirTransparency) {
  const struct {
    const char* name;
    Bytes file;
    // The colours of pixel 0 (bit 1, opaque) and pixel 1 (bit 0, transparent).
    TIERGB first, second;
  } kCases[] = {
      {"grey, black transparent", PngBytes().ihdr(9, 1, 1, 0).chunk("tRNS", PngBytes::be16s({0})).idat({{0x80, 0x80}}).iend().bytes(),
       TIERGB{255, 255, 255}, TIERGB{0, 0, 0}},
      {"palette, entry 0 transparent",
       PngBytes().ihdr(9, 1, 1, 3).plte({255, 0, 0, 0, 255, 0}).chunk("tRNS", {0}).idat({{0x80, 0x80}}).iend().bytes(),
       IEMakeRGB(0, 255, 0), IEMakeRGB(255, 0, 0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    const Read r = readPng(c.file, bmp, params);
    ASSERT_FALSE(r.aborted) << r.failure;
    ASSERT_TRUE(bmp.HasAlphaChannel());
    EXPECT_EQ(bmp.GetPixelAsRGB(0, 0), c.first);
    // A transparent pixel keeps its own colour; only its alpha drops to 0.
    EXPECT_EQ(bmp.GetPixelAsRGB(1, 0), c.second);
    EXPECT_EQ(bmp.GetAlpha(0, 0), 255);
    EXPECT_EQ(bmp.GetAlpha(1, 0), 0);
    EXPECT_EQ(bmp.GetAlpha(8, 0), 255) << "the ninth pixel";
    if (oracle::have("pngtopam")) {
      const oracle::Image theirs = referenceDecode(c.file, true);
      EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(bmp, true), theirs), 0);
    }
  }
}

// Each basi file is the interlaced form of the basn file with the same suffix, so the two decodes
// must agree in colour and alpha without any outside decoder.
TEST(PngRead, InterlacedPalettePicturesMatchTheirTwins) {
  for (const char* depth : {"01", "02", "04", "08"}) {
    SCOPED_TRACE(depth);
    TIEBitmap a, b;
    TIOParamsVals pa(nullptr), pb(nullptr);
    ASSERT_FALSE(readPng(readFile(suiteDir() + "/basi3p" + depth + ".png"), a, pa).aborted);
    ASSERT_FALSE(readPng(readFile(suiteDir() + "/basn3p" + depth + ".png"), b, pb).aborted);
    // Shows that the first file really took the interlaced route; otherwise the comparison would
    // prove nothing about it.
    EXPECT_TRUE(pa.PNGInterlaced);
    EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(a, true), oracle::fromBitmap(b, true)), 0);
  }
}

TEST(PngRead, ShortPaletteReadsBlackBeyondIt) {
  // One PLTE entry, pixels of index 0 and 1, 1 bit per pixel into ie24RGB.
  const Bytes f = PngBytes().ihdr(2, 1, 1, 3).plte({9, 8, 7}).idat({{0x40}}).iend().bytes();
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  const Read r = readPng(f, bmp, params);
  ASSERT_FALSE(r.aborted) << r.failure;
  // The count reported is that of the file's palette, not the two entries that one bit could
  // address.
  EXPECT_EQ(params.ColorMapCount, 1);
  EXPECT_EQ(bmp.GetPixelRGB(0, 0), IEMakeRGB(9, 8, 7));
  EXPECT_EQ(bmp.GetPixelRGB(1, 0), TIERGB{});
}

TEST(PngRead, DamagedFilesAbort) {
  const PngBytes good = PngBytes().ihdr(3, 2, 8, 2).idat({Bytes(9, 1), Bytes(9, 2)}).iend();
  // A chunk without data takes 12 bytes (length, type and CRC at 4 each), so cutting the last 12
  // bytes of this file removes exactly IEND.
  const Bytes whole = good.bytes();
  Bytes badIdatCrc = PngBytes().ihdr(3, 2, 8, 2).chunk("IDAT", {1, 2, 3}, true).iend().bytes();
  const struct {
    const char* name;
    Bytes file;
  } kCases[] = {
      {"not a PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {"bad IHDR CRC", PngBytes().chunk("IHDR", {0, 0, 0, 3, 0, 0, 0, 2, 8, 2, 0, 0, 0}, true).bytes()},
      {"bad IDAT CRC", badIdatCrc},
      {"zero width", PngBytes().ihdr(0, 2, 8, 2).idat({{}}).iend().bytes()},
      {"a million by a million", PngBytes().ihdr(1000000, 1000000, 8, 2).idat({Bytes(10, 0)}).iend().bytes()},
      {"depth 3", PngBytes().ihdr(3, 2, 3, 0).idat({Bytes(2, 0)}).iend().bytes()},
      {"IEND missing", Bytes(whole.begin(), whole.end() - 12)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    const Read r = readPng(c.file, bmp, params);
    EXPECT_TRUE(r.aborted);
    // libpng's texts too ("IHDR: CRC error") are named as PNG's.
    EXPECT_EQ(r.failure.rfind("PNG: ", 0), 0u) << r.failure;
  }
  // Tries every proper prefix, from the empty file to one byte short of the whole, so a cut inside
  // any chunk header, body or CRC must abort.
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    EXPECT_TRUE(readPng(Bytes(whole.begin(), whole.begin() + ptrdiff_t(n)), bmp, params).aborted);
  }
}

// The probe needs only the first four signature bytes at the current position: 0x89 P N G is
// accepted from offset 1, while the three bytes 0x89 P N are refused. It must put the stream back
// where it was, whatever the answer.
TEST(PngRead, ProbeKeepsThePosition) {
  const Bytes png = PngBytes().ihdr(1, 1, 8, 0).bytes();
  const struct {
    Bytes data;
    int64_t start;
    bool expected;
  } kCases[] = {{png, 0, true}, {Bytes{0, 0x89, 'P', 'N', 'G'}, 1, true}, {Bytes{0x89, 'P', 'N'}, 0, false},
                {Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, 0, false}, {Bytes{}, 0, false}};
  for (const auto& c : kCases) {
    TBytesStream s(c.data.data(), int64_t(c.data.size()));
    s.SetPosition(c.start);
    EXPECT_EQ(IEIsPNG(s), c.expected);
    EXPECT_EQ(s.Position(), c.start);
  }
}

}  // namespace
