// TIFF reader: directory walk and values in both byte orders, tags into the
// parameter record, EXIF and GPS directories, the probes, damaged and hostile
// files, and the sample TIFF files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt/internal.h"
#include "tests/imaging/formats/tiff_fixtures.h"
#include "imaging/view/varadivview.h"
#include "tests/imaging/formats/tiffilt/tiff_bytes.h"
#include "tests/support/failures.h"
#include "tests/support/testsupport.h"

namespace {

using namespace tifftest;

// A small grey page: width x height bytes of 0x40 + row, uncompressed.
std::vector<Entry> greyPage(const TiffBytes& t, uint32_t width, uint32_t height, uint32_t stripAt) {
  return {t.longs(256, {width}), t.longs(257, {height}), t.shorts(258, {8}), t.shorts(259, {1}),
          t.shorts(262, {1}),    t.longs(273, {stripAt}), t.shorts(277, {1}), t.longs(279, {width * height})};
}

Bytes pixels(uint32_t width, uint32_t height) {
  Bytes b;
  for (uint32_t y = 0; y < height; ++y) b.insert(b.end(), width, uint8_t(0x40 + y));
  return b;
}

// A file of Pages pages, each a 3 x 2 grey image.
Bytes pagesFile(int pages, bool bigEndian = false) {
  TiffBytes t(bigEndian);
  const uint32_t strip = t.blob(pixels(3, 2));
  uint32_t previous = 0;
  for (int i = 0; i < pages; ++i) {
    const uint32_t at = t.ifd(greyPage(t, 3, 2, strip));
    if (i == 0) t.first(at); else t.link(previous, at);
    previous = at;
  }
  return t.bytes();
}

TEST(TiffReader, BothByteOrdersAndEveryValuePlace) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    TiffBytes t(big);
    const uint32_t strip = t.blob(pixels(3, 2));
    std::vector<Entry> tags = greyPage(t, 3, 2, strip);
    tags.push_back(t.shorts(274, {6}));  // a SHORT in the entry: the first half of the field
    tags.push_back(t.ascii(271, "Acm"));  // four bytes with the NUL: in the entry
    tags.push_back(t.ascii(272, "Model X-1"));
    tags.push_back(t.rationals(282, {{100, 1}}));
    tags.push_back(t.rationals(283, {{300, 2}}));
    tags.push_back(t.shorts(296, {3}));  // centimetres
    tags.push_back(t.shorts(297, {2, 5}));
    tags.push_back(t.raw(18246, 3, big ? Bytes{0, 4} : Bytes{4, 0}));
    t.first(t.ifd(tags));
    Read r = readTiff(t.bytes());
    ASSERT_TRUE(r.ok) << r.reason;
    TIOParamsVals& p = *r.params;
    EXPECT_EQ(p.TIFFOrientation, 6);
    EXPECT_EQ(p.EXIFOrientation, 6);
    EXPECT_EQ(p.EXIFMake, "Acm");
    EXPECT_EQ(p.EXIFModel, "Model X-1");
    EXPECT_EQ(p.DpiX, 254);
    EXPECT_EQ(p.DpiY, 381);
    EXPECT_DOUBLE_EQ(p.EXIFXResolution, 254);
    EXPECT_EQ(p.TIFFPageNumber, 2);
    EXPECT_EQ(p.TIFFPageCount, 5);
    EXPECT_EQ(p.EXIFRating, 4);
    EXPECT_EQ(p.TIFFLittleEndian, !big);
    EXPECT_EQ(p.Width, 3);
    EXPECT_EQ(r.bitmap->GetPixelAsRGB(2, 1).g, 0x41);
  }
}

TEST(TiffReader, PagesAndTheDirectoryChain) {
  // A page beyond the chain decodes nothing and fails nothing.
  Read beyond = readTiff(pagesFile(3), 5);
  EXPECT_TRUE(beyond.ok);
  EXPECT_EQ(beyond.pages, 3);
  EXPECT_TRUE(beyond.bitmap->IsEmpty());
  Read last = readTiff(pagesFile(3, true), 2);
  EXPECT_TRUE(last.ok) << last.reason;
  EXPECT_EQ(last.pages, 3);
  EXPECT_FALSE(last.bitmap->IsEmpty());
  // A directory that ends the stream has no next offset and is not counted;
  // a page beyond it is still no failure.
  const Bytes lastDirectory = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 1, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0};
  beyond = readTiff(lastDirectory, 1);
  EXPECT_TRUE(beyond.ok) << beyond.reason;
  EXPECT_EQ(beyond.pages, 0);

  // Chains that loop end at the first directory met again.
  const struct { const char* name; int linkTo; int pages; } kLoops[] = {
      {"a directory linking to itself", 0, 1},
      {"the third linking back to the first", -1, 3},
  };
  for (const auto& loop : kLoops) {
    SCOPED_TRACE(loop.name);
    TiffBytes t;
    const uint32_t strip = t.blob(pixels(3, 2));
    std::vector<uint32_t> at;
    for (int i = 0; i < loop.pages; ++i) at.push_back(t.ifd(greyPage(t, 3, 2, strip)));
    t.first(at[0]);
    for (size_t i = 0; i + 1 < at.size(); ++i) t.link(at[i], at[i + 1]);
    t.link(at.back(), loop.linkTo == 0 ? at.back() : at[0]);
    Read r = readTiff(t.bytes(), 7);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.pages, loop.pages);
  }
}

TEST(TiffReader, ExifAndGpsDirectories) {
  TiffBytes t;
  const uint32_t exif = t.ifd({
      t.rationals(33434, {{1, 250}}),
      t.shorts(37385, {0}),  // Flash 0 is a value
      t.raw(36864, 7, {'0', '2', '2', '1'}),
      t.ascii(36867, "2020:01:02 03:04:05"),
      t.shorts(41986, {0}),
      t.raw(41728, 7, {3}),
      t.raw(37510, 7, Bytes{'A', 'S', 'C', 'I', 'I', 0, 0, 0}),  // exactly the code
  });
  const uint32_t gps = t.ifd({
      t.raw(0, 1, {2, 2, 0, 0}),
      t.ascii(19, "N"),
      t.ascii(21, "E"),
      t.rationals(2, {{48, 1}, {51, 1}, {2400, 100}}),
      t.raw(5, 1, {1}),
  });
  t.first(t.ifd({t.longs(34665, {exif}), t.longs(34853, {gps}), t.shorts(41987, {1})}));
  Read r = readTiff(t.bytes(), 0, true);
  ASSERT_TRUE(r.ok) << r.reason;
  TIOParamsVals& p = *r.params;
  EXPECT_TRUE(p.EXIFPresent);
  EXPECT_DOUBLE_EQ(p.EXIFExposureTime, 0.004);
  EXPECT_EQ(p.EXIFFlash, 0);
  EXPECT_EQ(p.EXIFVersion, "0221");
  EXPECT_EQ(p.EXIFDateTimeOriginal, "2020:01:02 03:04:05");
  EXPECT_EQ(p.EXIFFileSource, 3);
  EXPECT_EQ(p.EXIFExposureMode, 0);
  EXPECT_EQ(p.EXIFWhiteBalance, 1) << "taken from IFD0, where some cameras put it";
  EXPECT_EQ(p.EXIFSharpness, -1) << "absent: the field keeps its reset value";
  EXPECT_DOUBLE_EQ(p.EXIFDigitalZoomRatio, -1);
  const auto listed = [&](int32_t tag) {
    return std::find(p.EXIFTagList.begin(), p.EXIFTagList.end(), tag) != p.EXIFTagList.end();
  };
  for (int32_t tag : {33434, 37385, 41728, 0, 2, 5}) EXPECT_TRUE(listed(tag)) << tag;
  EXPECT_FALSE(listed(33437)) << "FNumber is not in the file";
  EXPECT_FALSE(listed(3)) << "nor GPSLongitudeRef";
  EXPECT_EQ(p.EXIFUserCommentCode, std::string("UNICODE\0", 8));
  EXPECT_EQ(p.EXIFUserComment, "");
  EXPECT_EQ(p.EXIFGPSVersionID, "2.2.0.0");
  EXPECT_EQ(p.EXIFGPSDestLatitudeRef, std::string("N\0", 2));
  EXPECT_EQ(p.EXIFGPSDestLongitudeRef, std::string("E\0", 2));
  EXPECT_DOUBLE_EQ(p.EXIFGPSLatitude[2], 24);
  EXPECT_EQ(p.EXIFGPSAltitudeRef, "1");
  EXPECT_EQ(p.EXIFGPSLongitudeRef, "");
}

// Writers may give the offsets of directories type 13, IFD (TIFF 6.0's
// supplements, DNG): they are read as LONG ones, the second of two SubIFDs too.
TEST(TiffReader, DirectoryOffsetsOfTypeIfd) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "Motorola" : "Intel");
    TiffBytes t(big);
    const uint32_t exif = t.ifd({t.ascii(36867, "2004:06:21 23:37:53")});
    const uint32_t sub0 = t.ifd({t.longs(256, {16}), t.longs(257, {8})});
    const uint32_t sub1 = t.ifd({t.longs(256, {32}), t.longs(257, {24})});
    Entry subs = t.longs(330, {sub0, sub1}), exifAt = t.longs(34665, {exif});
    subs.type = exifAt.type = 13;
    t.first(t.ifd({t.longs(256, {160}), t.longs(257, {120}), subs, exifAt}));
    Read r = readTiff(t.bytes(), 0, true);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.params->EXIFDateTimeOriginal, "2004:06:21 23:37:53");
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.TIFFSubIndex = 1;
    TBytesStream stream(t.bytes().data(), int64_t(t.bytes().size()));
    TIEMask* mask = nullptr;
    int32_t pages = 0;
    const vep::test::EntryOutcome outcome = vep::test::runEntry([&](TIEProgressContext& progress) {
      IEReadTIFF(&bitmap, stream, pages, params, &progress, true, mask, false, false, false);
    });
    ASSERT_FALSE(outcome.aborted) << outcome.failure;
    EXPECT_EQ(params.Width, 32);
    EXPECT_EQ(params.Height, 24);
  }
}

TEST(TiffReader, UserComments) {
  auto utf16 = [](const std::string& ascii) {
    Bytes b;
    for (char c : ascii) b.insert(b.end(), {uint8_t(c), 0});
    return b;
  };
  Bytes unicode = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
  Bytes text = utf16("abc");
  unicode.insert(unicode.end(), text.begin(), text.end());
  unicode.insert(unicode.end(), {0, 0});
  // "\u03A9mega" as exiftool writes it into a big-endian block: in that block's byte order.
  const Bytes bigEndianUnicode = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0x03, 0xA9, 0, 'm', 0, 'e', 0, 'g', 0, 'a'};
  const struct { const char* name; Bytes value; std::string code, comment; bool big = false; } kCases[] = {
      {"UNICODE, the last character's zero byte taken with the NULs", unicode, std::string("UNICODE\0", 8), "abc"},
      {"UNICODE in a big-endian block", bigEndianUnicode, std::string("UNICODE\0", 8), "\xCE\xA9mega", true},
      {"ASCII", {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 0xE9, 0, 0}, std::string("ASCII\0\0\0", 8), "h\xC3\xA9"},
      {"blank", Bytes(40, 0), std::string("UNICODE\0", 8), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TiffBytes t(c.big);
    const uint32_t exif = t.ifd({t.raw(37510, 7, c.value)});
    t.first(t.ifd({t.longs(34665, {exif})}));
    Read r = readTiff(t.bytes(), 0, true);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.params->EXIFUserCommentCode, c.code);
    EXPECT_EQ(r.params->EXIFUserComment, c.comment);
  }
}

TEST(TiffReader, PixelsOfSpecialLayouts) {
  // A one-bit fax page that claims RGB is WhiteIsZero; its set bits are black.
  {
    TiffBytes t;
    const uint32_t strip = t.blob({0xF0});
    t.first(t.ifd({t.longs(256, {8}), t.longs(257, {1}), t.shorts(259, {1}), t.shorts(262, {2}),
                   t.longs(273, {strip}), t.longs(279, {1})}));
    Read r = readTiff(t.bytes());
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.params->TIFFPhotometric, 0);
    EXPECT_EQ(r.bitmap->GetPixelAsRGB(0, 0), IEMakeRGB(0, 0, 0));
    EXPECT_EQ(r.bitmap->GetPixelAsRGB(7, 0), IEMakeRGB(255, 255, 255));
  }
  // Signed samples (SampleFormat 2) are offset to the unsigned range: -32768 black, 0 mid-grey, 32767 white.
  for (bool big : {false, true}) {
    TiffBytes t(big);
    const Bytes le = {0x00, 0x80, 0x00, 0x00, 0xFF, 0x7F}, be = {0x80, 0x00, 0x00, 0x00, 0x7F, 0xFF};
    const uint32_t strip = t.blob(big ? be : le);
    t.first(t.ifd({t.longs(256, {3}), t.longs(257, {1}), t.shorts(258, {16}), t.shorts(262, {1}),
                   t.longs(273, {strip}), t.longs(279, {6}), t.shorts(339, {2})}));
    Read r = readTiff(t.bytes());
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.bitmap->GetPixelAsRGB(0, 0), IEMakeRGB(0, 0, 0));
    EXPECT_EQ(r.bitmap->GetPixelAsRGB(1, 0), IEMakeRGB(128, 128, 128));
    EXPECT_EQ(r.bitmap->GetPixelAsRGB(2, 0), IEMakeRGB(255, 255, 255));
  }
  // A colour map shorter than 2^BitsPerSample is read as long as it is.
  {
    TiffBytes t;
    const uint32_t strip = t.blob({0, 1, 2, 200});
    t.first(t.ifd({t.longs(256, {4}), t.longs(257, {1}), t.shorts(258, {8}), t.shorts(262, {3}),
                   t.longs(273, {strip}), t.longs(279, {4}),
                   t.shorts(320, {0xFFFF, 0, 0x8000, 0, 0xFFFF, 0, 0, 0, 0xFFFF})}));
    for (bool native : {false, true}) {
      Read r = readTiff(t.bytes(), 0, false, native);
      ASSERT_TRUE(r.ok) << r.reason;
      EXPECT_EQ(r.params->ColorMapCount, 3);
      EXPECT_EQ(r.bitmap->GetPixelAsRGB(0, 0), IEMakeRGB(255, 0, 0));
      EXPECT_EQ(r.bitmap->GetPixelAsRGB(2, 0), IEMakeRGB(128, 0, 255));
      EXPECT_EQ(r.bitmap->GetPixelAsRGB(3, 0), IEMakeRGB(0, 0, 0)) << "an index beyond the map is black";
    }
  }
}

// A picture turned upright on reading takes its alpha with it: every pixel
// keeps its own transparency, and the mask has the turned picture's size.
TEST(TiffReader, AppliedOrientationTurnsTheAlphaToo) {
  // 3 x 2 RGBA pixels, red 20 * (1 + x + 3y), alpha 255 minus the red.
  Bytes rgba;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t red = uint8_t(20 * (1 + x + 3 * y));
      rgba.insert(rgba.end(), {red, 0, 0, uint8_t(255 - red)});
    }
  for (uint32_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    TiffBytes t;
    const uint32_t strip = t.blob(rgba);
    t.first(t.ifd({t.longs(256, {3}), t.longs(257, {2}), t.shorts(258, {8, 8, 8, 8}), t.shorts(259, {1}),
                   t.shorts(262, {2}), t.longs(273, {strip}), t.shorts(274, {orientation}), t.shorts(277, {4}),
                   t.longs(279, {uint32_t(rgba.size())}), t.shorts(338, {2})}));
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    params.TIFFApplyOrientation = true;
    TBytesStream stream(t.bytes().data(), int64_t(t.bytes().size()));
    TIEMask* raw = nullptr;
    int32_t pages = 0;
    const vep::test::EntryOutcome outcome = vep::test::runEntry([&](TIEProgressContext& progress) {
      IEReadTIFF(&bitmap, stream, pages, params, &progress, false, raw, false, false, false);
    });
    std::unique_ptr<TIEMask> mask(raw);
    ASSERT_FALSE(outcome.aborted) << outcome.failure;
    ASSERT_TRUE(mask);
    const bool quarter = orientation >= 5;
    ASSERT_EQ(bitmap.GetWidth(), quarter ? 2 : 3);
    ASSERT_EQ(mask->Width, bitmap.GetWidth());
    ASSERT_EQ(mask->Height, bitmap.GetHeight());
    EXPECT_EQ(params.TIFFOrientation, 1);
    for (int y = 0; y < bitmap.GetHeight(); ++y)
      for (int x = 0; x < bitmap.GetWidth(); ++x)
        EXPECT_EQ(mask->GetScanline(y)[x], 255 - bitmap.GetPixelAsRGB(x, y).r) << x << ", " << y;
  }
}

TEST(TiffReader, FailuresKeepTheirReason) {
  TiffBytes mixed;
  mixed.first(mixed.ifd({mixed.longs(256, {2}), mixed.longs(257, {2}), mixed.shorts(258, {8, 8, 16}),
                         mixed.shorts(277, {3}), mixed.longs(273, {8})}));
  TiffBytes noSize;
  noSize.first(noSize.ifd({noSize.shorts(258, {8})}));
  TiffBytes noStrips;
  noStrips.first(noStrips.ifd({noStrips.longs(256, {2}), noStrips.longs(257, {2})}));
  TiffBytes big;
  const uint32_t strip = big.blob(pixels(3, 2));
  big.first(big.ifd(greyPage(big, 500, 2, strip)));
  TiffBytes lzw;
  lzw.first(lzw.ifd({lzw.longs(256, {2}), lzw.longs(257, {2}), lzw.shorts(259, {5}), lzw.longs(273, {8})}));
  // Headers that lead to no directory: no image in the file at all.
  const Bytes noDirectory = {'I', 'I', 42, 0, 0, 0, 0, 0, 0, 0};
  const Bytes directoryBeyond = {'M', 'M', 0, 42, 0, 0, 0, 100, 0, 0, 0, 0};
  const Bytes emptyDirectory = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes onePage = pagesFile(1);
  const Bytes directoryCut(onePage.begin(), onePage.begin() + 15);  // inside the entry count at 14
  const struct { const char* name; Bytes file; const char* reason; bool smallOnly = false; } kCases[] = {
      {"no first directory", noDirectory, "TIFF: no image in the file: the header gives no first directory"},
      {"first directory beyond the end", directoryBeyond,
       "TIFF: the header points to a first directory at 100, beyond the 12-byte file"},
      {"empty first directory", emptyDirectory, "TIFF: the first directory, at 8, is empty or cut short"},
      {"cut inside the first directory", directoryCut, "TIFF: the first directory, at 14, is empty or cut short"},
      {"not a TIFF", Bytes(20, 'x'), "neither II nor MM"},
      {"too short for a header", {'I', 'I', 42}, "header"},
      {"BigTIFF", {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "BigTIFF"},
      {"BigTIFF, big-endian", {'M', 'M', 0, 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0}, "BigTIFF"},
      {"BitsPerSample 8, 8, 16", mixed.bytes(), "BitsPerSample values differ"},
      {"no image size", noSize.bytes(), "0 x 0"},
      {"no strips", noStrips.bytes(), "without strip offsets"},
      {"too large for a thumbnail", big.bytes(), "at most 400", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Read r = readTiff(c.file, 0, false, false, false, c.smallOnly);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
  }
  // Reading the parameters alone needs no pixels, no size and no LZW decoder.
  // Nor a directory: its parameters are none, and nothing failed.
  for (const Bytes& file : {noSize.bytes(), noStrips.bytes(), lzw.bytes(), noDirectory, directoryBeyond})
    EXPECT_TRUE(readTiff(file, 0, true).ok);
  TIOParamsVals p(nullptr);
  p.TIFFLZWDecoder = nullptr;
  TTIFFLZWDecompFunc hook = IETIFFLZWDecoderHook;
  IETIFFLZWDecoderHook = nullptr;
  TBytesStream s(lzw.bytes().data(), int64_t(lzw.bytes().size()));
  TIEBitmap bmp;
  TIEMask* mask = nullptr;
  int32_t count = 0;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEReadTIFF(&bmp, s, count, p, &progress, false, mask, false, false, false);
  IETIFFLZWDecoderHook = hook;
  EXPECT_TRUE(aborted);
  EXPECT_NE(ie::detail::tiff::lastFailure().find("no LZW decoder"), std::string::npos);
}

// An image reads its pixels by the offsets of its layout: a tiled image (one
// with a tile size) by its TileOffsets, any other by its StripOffsets. A
// file cut inside the array its layout reads is refused with that reason; an
// array of the other kind beside it is read by nobody, and cut inside it the
// image decodes as libtiff decodes it.
TEST(TiffReader, OnlyTheOffsetsTheLayoutReadsMustBeWhole) {
  const Bytes grey = pixels(16, 16);
  const std::vector<uint32_t> hundred(100, 8);
  // The last values of the file's one directory: the array cut 10 bytes in.
  auto cutInLastArray = [](const Bytes& file, size_t arrayBytes) {
    return Bytes(file.begin(), file.end() - std::ptrdiff_t(arrayBytes) + 10);
  };
  auto strips = [&](bool strayTiles, bool cutStrips) {
    TiffBytes t;
    const uint32_t strip = t.blob(grey);
    std::vector<Entry> e = {t.longs(256, {16}), t.longs(257, {16}), t.shorts(258, {8}), t.shorts(259, {1}),
                            t.shorts(262, {1}), t.shorts(277, {1}), t.longs(278, {16}), t.longs(279, {256})};
    e.insert(e.begin() + 5, cutStrips ? t.longs(273, hundred) : t.longs(273, {strip}));
    if (strayTiles) e.push_back(t.longs(324, hundred));
    t.first(t.ifd(e));
    return cutInLastArray(t.bytes(), 400);
  };
  auto tiles = [&](bool strayStrips, bool cutTiles) {
    TiffBytes t;
    const uint32_t tile = t.blob(grey);
    std::vector<Entry> e = {t.longs(256, {16}), t.longs(257, {16}), t.shorts(258, {8}), t.shorts(259, {1}),
                            t.shorts(262, {1}), t.shorts(277, {1}), t.longs(322, {16}), t.longs(323, {16}),
                            cutTiles ? t.longs(324, hundred) : t.longs(324, {tile}), t.longs(325, {256})};
    if (strayStrips) e.insert(e.begin() + 5, t.longs(273, hundred));
    t.first(t.ifd(e));
    return cutInLastArray(t.bytes(), 400);
  };
  const struct {
    const char* name;
    Bytes file;
    const char* reason;  // nullptr: decodes
  } kCases[] = {
      {"a strip image with a stray TileOffsets", strips(true, false), nullptr},
      {"a tiled image with a stray StripOffsets", tiles(true, false), nullptr},
      {"a strip image cut in its StripOffsets", strips(false, true), "TIFF: the StripOffsets array (100 values"},
      {"a tiled image cut in its TileOffsets", tiles(false, true), "TIFF: the TileOffsets array (100 values"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Read r = readTiff(c.file);
    if (refusedAsExpected(r, c.reason)) continue;
    ASSERT_EQ(r.bitmap->GetWidth(), 16);
    ASSERT_EQ(r.bitmap->GetHeight(), 16);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(r.bitmap->GetPixelAsRGB(0, y).r, 0x40 + y) << y;
  }
}

// Counts, offsets and lengths that point anywhere: arrays are read only
// when they lie inside the stream, and nothing is read or written outside.
TEST(TiffReader, HostileDirectoriesNeverReadOutside) {
  TiffBytes t;
  const uint32_t strip = t.blob(pixels(5, 4));
  const uint32_t exif = t.ifd({t.rationals(33434, {{1, 60}}), t.raw(37500, 7, Bytes(40, 1))});
  std::vector<Entry> tags = greyPage(t, 5, 4, strip);
  tags.push_back(t.longs(34665, {exif}));
  tags.push_back(t.ascii(270, "a description"));
  tags.push_back(t.shorts(320, {0x1234, 0, 0xFFFF, 1, 2, 3}));
  const uint32_t ifd0 = t.ifd(tags);
  t.first(ifd0);
  const Bytes good = t.bytes();
  // The size entries (the first two) stay: a damaged size gives a large, slow image, not a fault.
  const size_t sizeEntries = ifd0 + 2, sizeEnd = sizeEntries + 24;
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    Bytes file = good;
    const int changes = 1 + round % 6;
    for (int i = 0; i < changes; ++i) {
      size_t at = random() % file.size();
      if (at >= sizeEntries && at < sizeEnd) continue;
      file[at] = uint8_t(random());
    }
    if (round % 5 == 0) file.resize(random() % file.size());
    for (bool paramsOnly : {true, false}) readTiff(file, round % 3 == 0 ? 1 : 0, paramsOnly, round % 2 == 0);
    TBytesStream s(file.data(), int64_t(file.size()));
    IEIsTIFF(s);
    IEIsTIFFCameraRAW(s);
  }
  // Counts far beyond the stream read as absent.
  TiffBytes huge;
  const uint32_t hugeStrip = huge.blob(pixels(3, 2));
  std::vector<Entry> hugeTags = greyPage(huge, 3, 2, hugeStrip);
  hugeTags.push_back(huge.raw(273, 4, {8, 0, 0, 0}, 0x40000000));
  hugeTags.push_back(huge.raw(320, 3, {8, 0, 0, 0}, 0xFFFFFFFF));
  hugeTags.erase(hugeTags.begin() + 5);
  huge.first(huge.ifd(hugeTags));
  Read r = readTiff(huge.bytes());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.params->ColorMapCount, 0);

  // Sizes beyond what any picture needs are refused before anything is allocated.
  TiffBytes vast;
  const uint32_t vastStrip = vast.blob(pixels(3, 2));
  vast.first(vast.ifd(greyPage(vast, 0x40000000, 4, vastStrip)));
  Read v = readTiff(vast.bytes());
  EXPECT_FALSE(v.ok);
  EXPECT_NE(v.reason.find("more than the reader allows"), std::string::npos) << v.reason;
}

// A grey or colour page of one strip holding Data as it stands.
Bytes onePage(uint32_t width, uint32_t height, std::vector<uint32_t> bits, uint32_t photometric,
              uint32_t compression, const Bytes& data, std::vector<Entry> more = {}) {
  TiffBytes t;
  const uint32_t strip = t.blob(data);
  std::vector<Entry> tags = {t.longs(256, {width}),       t.longs(257, {height}),
                             t.shorts(258, bits),         t.shorts(259, {compression}),
                             t.shorts(262, {photometric}), t.longs(273, {strip}),
                             t.shorts(277, {uint32_t(bits.size())}), t.longs(279, {uint32_t(data.size())})};
  for (Entry& e : more) tags.push_back(e);
  t.first(t.ifd(tags));
  return t.bytes();
}

TEST(TiffReader, RefusedSizesMakeNoMaskAndLeaveTheCallersAlone) {
  // LZW RGBA of 324 x 29,491,200 pixels in a few bytes: its 9.5 GB alpha mask
  // (and 28 GB bitmap) must be refused before anything is allocated.
  TiffBytes t;
  const Bytes file = onePage(324, 29491200, {8, 8, 8, 8}, 2, 5, vep::test::lzwStrip(Bytes(64, 7)), {t.shorts(338, {1})});
  Read r = readTiff(file);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.reason.find("more than the reader allows"), std::string::npos) << r.reason;
  EXPECT_EQ(r.mask, nullptr);

  TIEMask own;
  TIEMask* mask = &own;
  TIOParamsVals params(nullptr);
  TIEBitmap bitmap;
  TBytesStream stream(file.data(), int64_t(file.size()));
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  int32_t pages = 0;
  IEReadTIFF(&bitmap, stream, pages, params, &progress, false, mask, false, false, false);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(mask, &own);

}

// Codes of the LZW that preceded TIFF 5.0: least significant bit first, the
// width growing only when the decoder's next code no longer fits. With
// ClearAt the table is cleared once it holds that many entries; entries past
// 4096 are made but never sent, as the codes stay 12 bits.
Bytes oldStyleLzw(const Bytes& data, int clearAt = 0) {
  std::vector<int> codes = {256};
  std::vector<int> widths = {9};
  std::map<uint32_t, int> table;
  int next = 258, sinceClear = 0;
  auto put = [&](int code) {
    // The decoder adds its first entry on the second code after Clear.
    const int known = 258 + std::max(0, sinceClear - 1);
    widths.push_back(known >= 2048 ? 12 : known >= 1024 ? 11 : known >= 512 ? 10 : 9);
    codes.push_back(code);
    ++sinceClear;
  };
  int prefix = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    const uint32_t key = uint32_t(prefix) << 8 | data[i];
    if (auto it = table.find(key); it != table.end()) {
      prefix = it->second;
      continue;
    }
    put(prefix);
    if (next < 4096) table[key] = next;
    if (++next == clearAt) {
      put(256);
      table.clear();
      next = 258;
      sinceClear = 0;
    }
    prefix = data[i];
  }
  put(prefix);
  put(257);
  Bytes out;
  uint64_t held = 0;
  int bits = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    held |= uint64_t(codes[i]) << bits;
    for (bits += widths[i]; bits >= 8; bits -= 8, held >>= 8) out.push_back(uint8_t(held));
  }
  if (bits > 0) out.push_back(uint8_t(held));
  return out;
}

TEST(TiffReader, OldStyleLzwStripsDecodeAsLibtiffDecodesThem) {
  const uint32_t width = 100, height = 60;
  Bytes grey(width * height);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t((i * i * 7 + i * 13) % 251);  // codes past 1024
  std::mt19937 rng(3);
  Bytes noise(width * height);
  for (auto& b : noise) b = uint8_t(rng());
  const struct {
    const char* name;
    const Bytes& data;
    int clearAt;
  } kCases[] = {
      {"no Clear", grey, 0},
      // Such encoders send Clear only some entries after the 4096th.
      {"a table past 4096 entries before its Clear", noise, 4096 + 300},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes coded = oldStyleLzw(c.data, c.clearAt);
    ASSERT_EQ(coded[0], 0);
    ASSERT_EQ(coded[1] & 1, 1);
    const Bytes file = onePage(width, height, {8}, 1, 5, coded);
    Read r = readTiff(file, 0, false, true);
    ASSERT_TRUE(r.ok) << r.reason;
    Bytes got;
    for (uint32_t y = 0; y < height; ++y) {
      auto* row = static_cast<uint8_t*>(r.bitmap->GetScanline(int(y)));
      got.insert(got.end(), row, row + width);
    }
    EXPECT_EQ(got, c.data);
    if (!haveTiffTools()) continue;
    std::string complaints;
    Bytes reference;
    ASSERT_TRUE(runTool("tiff2rgba", "-c none", file, complaints, &reference)) << complaints;
    Read ref = readTiff(reference);
    ASSERT_TRUE(ref.ok) << ref.reason;
    Read ours = readTiff(file);
    EXPECT_TRUE(samePixels(*ours.bitmap, *ref.bitmap));
  }
}

// libtiff writes the inks of separated JPEG data as TIFF stores them (0 = no
// ink); they must come out as the uncompressed original does.
TEST(TiffReader, CmykJpegStripsAndTilesKeepTheirInks) {
  if (!haveTiffTools()) GTEST_SKIP() << "libtiff-tools is not installed";
  const uint8_t inks[4][4] = {{200, 0, 0, 0}, {0, 150, 30, 0}, {0, 0, 0, 100}, {20, 40, 60, 10}};
  Bytes cmyk;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) cmyk.insert(cmyk.end(), inks[(y / 16) * 2 + x / 16], inks[(y / 16) * 2 + x / 16] + 4);
  const Bytes file = onePage(32, 32, {8, 8, 8, 8}, 5, 1, cmyk);
  Read plain = readTiff(file);
  ASSERT_TRUE(plain.ok) << plain.reason;
  for (const char* args : {"-c jpeg", "-c jpeg -t -w 16 -l 16"}) {
    SCOPED_TRACE(args);
    std::string complaints;
    Bytes jpeg;
    ASSERT_TRUE(runTool("tiffcp", args, file, complaints, &jpeg)) << complaints;
    Read r = readTiff(jpeg);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_TRUE(samePixels(*plain.bitmap, *r.bitmap, 4));
  }
}

// The sample files carry associated alpha: ImageMagick's copy (its colours
// divided by alpha, the alpha unassociated) must read as the file does.
TEST(TiffReader, SampleFilesMatchImageMagick) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(vep::test::photosDir() + "/tiff")) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    std::string complaints;
    Bytes copy;
    ASSERT_TRUE(runTool("convert", "-define tiff:alpha=unassociated -compress none", file, complaints, &copy))
        << complaints;
    Read ours = readTiff(file), theirs = readTiff(copy);
    ASSERT_TRUE(ours.ok) << ours.reason;
    ASSERT_TRUE(theirs.ok) << theirs.reason;
    ASSERT_EQ(ours.mask == nullptr, theirs.mask == nullptr);
    int worst = 0;
    for (int y = 0; y < ours.bitmap->GetHeight(); ++y)
      for (int x = 0; x < ours.bitmap->GetWidth(); ++x) {
        const uint8_t alpha = ours.mask ? ours.mask->GetScanline(y)[x] : 255;
        if (ours.mask) {
          ASSERT_EQ(alpha, theirs.mask->GetScanline(y)[x]) << x << ", " << y;
        }
        if (alpha == 0) continue;  // no colour to compare
        const TIERGB a = ours.bitmap->GetPixelAsRGB(x, y), b = theirs.bitmap->GetPixelAsRGB(x, y);
        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      }
    EXPECT_LE(worst, 1);
    ++files;
  }
  EXPECT_GT(files, 0);
}

TEST(TiffReader, ResolutionIsTruncatedAndDefaultedWhenMissing) {
  TiffBytes t;
  const Bytes data(4, 9);
  Bytes centimetres = onePage(2, 2, {8}, 1, 1, data,
                              {t.rationals(282, {{72, 1}}), t.rationals(283, {{719, 10}}), t.shorts(296, {3})});
  Read r = readTiff(centimetres, 0, true);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.params->DpiX, 182);  // 182.88
  EXPECT_EQ(r.params->DpiY, 182);  // 182.626
  EXPECT_NEAR(r.params->EXIFXResolution, 182.88, 1e-9);
  Read none = readTiff(onePage(2, 2, {8}, 1, 1, data), 0, true);
  ASSERT_TRUE(none.ok) << none.reason;
  EXPECT_EQ(none.params->DpiX, IEDefaultDpiX);
  EXPECT_EQ(none.params->DpiY, IEDefaultDpiY);
}

// Tags nothing decodes by are read all the same, each at its default where the file lacks it: the
// transfer function (one curve for every channel, or one each), T6Options, the ink tags and the
// old-style JPEG tags of each component.
TEST(TiffReader, TransferFunctionInkAndJpegProcessTags) {
  using ie::detail::tiff::TTIFFVars;
  const auto varsOf = [](const Bytes& file) {
    TIEMemStream stream(file.data(), int64_t(file.size()));
    const bool little = file[0] == 'I';
    const auto at = [&](size_t i) { return uint32_t(file[i]); };
    const uint32_t first = little ? at(4) | at(5) << 8 | at(6) << 16 | at(7) << 24
                                  : at(4) << 24 | at(5) << 16 | at(6) << 8 | at(7);
    ie::detail::tiff::TTIFFDirectory dir(stream, little, 0);
    int32_t count = 0;
    EXPECT_TRUE(dir.IETIFFReadIFD(0, first, count));
    TTIFFVars v;
    v.SamplesPerPixel = 3;
    v.BitsPerSample = 8;
    ie::detail::tiff::readInformationalTags(dir, v);
    return v;
  };
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM, one curve" : "II, a curve for each channel");
    TiffBytes t(big);
    std::vector<uint32_t> curve;
    for (uint32_t c = 0; c < (big ? 1u : 3u); ++c)
      for (uint32_t i = 0; i < 256; ++i) curve.push_back(c == 0 ? i * 257 : c == 1 ? 65535 - i * 257 : i * 100);
    t.first(t.ifd({t.shorts(293, {1}), t.shorts(301, curve), t.shorts(332, {2}), t.shorts(334, {3}),
                   t.shorts(336, {0, 255, 10, 245, 20, 235, 30, 225}), t.shorts(515, {16}),
                   t.shorts(517, {1, 2, 3}), t.shorts(518, {4, 5, 6}), t.longs(519, {700, 800, 900}),
                   t.longs(520, {1000, 1100, 1200}), t.longs(521, {1300, 1400, 1500})}));
    const TTIFFVars v = varsOf(t.bytes());
    ASSERT_EQ(v.TransferFunction.size(), 256u);
    for (const uint32_t i : {0u, 1u, 128u, 255u}) {
      const std::array<uint16_t, 3> expected =
          big ? std::array<uint16_t, 3>{uint16_t(i * 257), uint16_t(i * 257), uint16_t(i * 257)}
              : std::array<uint16_t, 3>{uint16_t(i * 257), uint16_t(65535 - i * 257), uint16_t(i * 100)};
      EXPECT_EQ(v.TransferFunction[i], expected) << i;
    }
    EXPECT_EQ(v.T6Options, 1);
    EXPECT_EQ(v.InkSet, 2);
    EXPECT_EQ(v.NumberOfInks, 3);
    EXPECT_EQ(v.DotRange, (std::array<int32_t, 8>{0, 255, 10, 245, 20, 235, 30, 225}));
    EXPECT_EQ(v.JPEGRestartInterval, 16);
    EXPECT_EQ(v.JPEGLosslessPredictors, (std::array<int64_t, 7>{1, 2, 3}));
    EXPECT_EQ(v.JPEGPointTransforms, (std::array<int64_t, 7>{4, 5, 6}));
    EXPECT_EQ(v.JPEGQTables, (std::array<int64_t, 7>{700, 800, 900}));
    EXPECT_EQ(v.JPEGDCTables, (std::array<int64_t, 7>{1000, 1100, 1200}));
    EXPECT_EQ(v.JPEGACTables, (std::array<int64_t, 7>{1300, 1400, 1500}));
  }
  // None of them: the defaults. A transfer function of a count TIFF does not give is none.
  TiffBytes t;
  t.first(t.ifd({t.shorts(259, {1}), t.shorts(301, {1, 2, 3, 4})}));
  const TTIFFVars v = varsOf(t.bytes());
  EXPECT_TRUE(v.TransferFunction.empty());
  EXPECT_EQ(v.T6Options, 0);
  EXPECT_EQ(v.InkSet, 1);
  EXPECT_EQ(v.NumberOfInks, 4);
  EXPECT_EQ(v.DotRange, (std::array<int32_t, 8>{}));
  EXPECT_EQ(v.JPEGRestartInterval, 0);
  EXPECT_EQ(v.JPEGQTables, (std::array<int64_t, 7>{}));
}

TEST(TiffReader, Probes) {
  TiffBytes t;
  const uint32_t strip = t.blob(pixels(3, 2));
  t.first(t.ifd(greyPage(t, 3, 2, strip)));
  Bytes tiff = t.bytes();
  Bytes mmBA = pagesFile(1, true);
  mmBA[8] = 0xBA;
  TiffBytes noLength;
  noLength.first(noLength.ifd({noLength.longs(256, {3})}));
  TiffBytes dng;
  dng.first(dng.ifd({dng.longs(256, {3}), dng.longs(257, {3}), dng.raw(50706, 1, {1, 4, 0, 0})}));
  TiffBytes cfa;
  cfa.first(cfa.ifd({cfa.longs(256, {3}), cfa.longs(257, {3}), cfa.shorts(262, {32803})}));
  TiffBytes ep;
  ep.first(ep.ifd({ep.longs(256, {160}), ep.longs(257, {120}), ep.longs(330, {8}), ep.raw(37398, 1, {1, 0, 0, 0})}));
  const struct { const char* name; Bytes file; bool tiff, raw; } kCases[] = {
      {"grey page", tiff, true, false},
      {"big-endian page", pagesFile(1, true), true, false},
      {"MM with 0xBA after the header", mmBA, false, false},
      {"no ImageLength", noLength.bytes(), false, false},
      {"DNG version", dng.bytes(), true, true},
      {"colour filter array", cfa.bytes(), true, true},
      {"TIFF/EP with a small first image", ep.bytes(), true, true},
      {"eight bytes", Bytes(tiff.begin(), tiff.begin() + 8), false, false},
      {"empty", {}, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s;
    s.WriteBuffer(c.file.data(), int64_t(c.file.size()));
    s.SetPosition(0);
    EXPECT_EQ(IEIsTIFF(s), c.tiff);
    EXPECT_EQ(IEIsTIFFCameraRAW(s), c.raw);
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(TiffReader, OffsetsFromTheCurrentPosition) {
  Bytes block(11, 'x');  // bytes before the TIFF structure, as an EXIF segment has
  Bytes page = pagesFile(2);
  block.insert(block.end(), page.begin(), page.end());
  TIOParamsVals p(nullptr);
  p.SetImageIndex(1);
  TBytesStream s(block.data(), int64_t(block.size()));
  s.SetPosition(11);
  TIEBitmap bmp;
  TIEMask* mask = nullptr;
  int32_t count = 0;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEReadTIFF(&bmp, s, count, p, &progress, false, mask, true, true, false);
  EXPECT_FALSE(aborted) << ie::detail::tiff::lastFailure();
  EXPECT_EQ(count, 2);
  EXPECT_EQ(bmp.GetPixelAsRGB(0, 1).g, 0x41);
}

// The EXIF glue builds a block with a thumbnail (old-style JPEG in IFD1) and
// reads it back through this reader.
TEST(TiffReader, ExifThumbnailRoundTrip) {
  TIOParamsVals p(nullptr);
  p.EXIFPresent = true;
  p.EXIFMake = "Maker";
  p.SetEXIFOrientation(1);
  p.EXIFThumbnail = std::make_unique<TIEBitmap>(160, 120, ie24RGB);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) p.EXIFThumbnail->SetPixelRGB(x, y, IEMakeRGB(uint8_t(x), uint8_t(y * 2), 90));
  std::vector<uint8_t> block;
  ASSERT_TRUE(IEBuildEXIFBlock(p, block, true));
  // As cameras lay it out, the thumbnail's directory comes before its JPEG data.
  const Bytes tiff(block.begin() + 6, block.end());
  const uint32_t ifd0 = uint32_t(tiff[4] | tiff[5] << 8), entries = uint32_t(tiff[ifd0] | tiff[ifd0 + 1] << 8);
  const size_t link = ifd0 + 2 + 12 * entries;
  const uint32_t ifd1 = uint32_t(tiff[link] | tiff[link + 1] << 8 | tiff[link + 2] << 16 | tiff[link + 3] << 24);
  auto thumbnailTags = fieldsOf(tiff, 1);
  ASSERT_EQ(thumbnailTags.count(513), 1u);
  EXPECT_GT(thumbnailTags[513].values.at(0), int64_t(ifd1));
  EXPECT_EQ(thumbnailTags[259].values, std::vector<int64_t>{6});
  TIOParamsVals back(nullptr);
  ASSERT_TRUE(IELoadEXIFFromAPP1(block.data(), int32_t(block.size()), back));
  EXPECT_EQ(back.EXIFMake, "Maker");
  ASSERT_TRUE(back.EXIFThumbnail);
  EXPECT_TRUE(samePixels(*p.EXIFThumbnail, *back.EXIFThumbnail, 8));
}

// The sample TIFF files read without error; their pixels match libtiff's in the strip tests.
TEST(TiffReader, SampleFiles) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(vep::test::photosDir() + "/tiff")) {
    SCOPED_TRACE(entry.path().filename().string());
    TMemoryStream s;
    s.LoadFromFile(entry.path().string());
    const Bytes file(s.Memory(), s.Memory() + s.Size());
    EXPECT_TRUE(IEIsTIFF(s));
    for (bool native : {false, true}) {
      Read r = readTiff(file, 0, false, native);
      ASSERT_TRUE(r.ok) << r.reason;
      EXPECT_EQ(r.bitmap->GetWidth(), r.params->Width);
      EXPECT_GE(r.pages, 1);
    }
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace

namespace {

// The EXIF thumbnails of the camera files decode, and come back from a
// rebuilt block with the same size and nearly the same pixels.
TEST(TiffReader, CameraThumbnails) {
  int withThumbnail = 0;
  for (const auto& entry : std::filesystem::directory_iterator(vep::test::photosDir() + "/jpg")) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    TMemoryStream s;
    s.LoadFromFile(entry.path().string());
    const Bytes jpeg(s.Memory(), s.Memory() + s.Size());
    size_t at = 2, length = 0;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
      const size_t l = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
      if (jpeg[at + 1] == 0xE1 && l >= 8 && at + 2 + l <= jpeg.size() && IEIsEXIFMarker(&jpeg[at + 4], int32_t(l - 2))) {
        length = l - 2;
        break;
      }
      at += 2 + l;
    }
    if (length == 0) continue;
    TIOParamsVals p(nullptr);
    if (!IELoadEXIFFromAPP1(&jpeg[at + 4], int32_t(length), p)) continue;  // a damaged block
    if (!p.EXIFThumbnail || p.EXIFThumbnail->IsEmpty()) continue;
    ++withThumbnail;
    std::vector<uint8_t> block;
    if (!IEBuildEXIFBlock(p, block, true)) continue;  // too large for a segment
    TIOParamsVals back(nullptr);
    ASSERT_TRUE(IELoadEXIFFromAPP1(block.data(), int32_t(block.size()), back));
    ASSERT_TRUE(back.EXIFThumbnail);
    // Coded again as JPEG: single pixels move, the picture does not.
    TIEBitmap& a = *p.EXIFThumbnail;
    TIEBitmap& b = *back.EXIFThumbnail;
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    double difference = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
      for (int x = 0; x < a.GetWidth(); ++x) {
        const TIERGB u = a.GetPixelAsRGB(x, y), v = b.GetPixelAsRGB(x, y);
        difference += std::abs(u.r - v.r) + std::abs(u.g - v.g) + std::abs(u.b - v.b);
      }
    EXPECT_LT(difference / (3.0 * a.GetWidth() * a.GetHeight()), 4.0);
  }
  EXPECT_GE(withThumbnail, 10);
}

}  // namespace
