// IEReadJPEG: what reaches the parameter record (size, scale, colour space,
// resolution, segments, metadata, warnings), the EXIF rules, and failures.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/formats/jpegfilt.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"

namespace {

using namespace jpegtest;

constexpr uint8_t kAPP0 = 0xE0, kAPP1 = 0xE1, kAPP2 = 0xE2, kAPP13 = 0xED, kAPP14 = 0xEE, kCOM = 0xFE;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The JFIF header's density fields of a file our encoder wrote.
Bytes withDensity(Bytes file, uint8_t unit, uint16_t x, uint16_t y) {
  // Offset 13 follows the start of image (2), marker (2), length (2), JFIF with its zero (5) and
  // version (2). The JFIF header must therefore come first in the file; at() throws if the file is
  // too short.
  file.at(13) = unit;
  file.at(14) = uint8_t(x >> 8), file.at(15) = uint8_t(x);
  file.at(16) = uint8_t(y >> 8), file.at(17) = uint8_t(y);
  return file;
}

TEST(JpegRead, RecordTellsSizeScaleAndColourSpace) {
  const Bytes file = makeJpeg(64, 48, 2, 2, 90, true);
  // Codes 1 to 4 give 1, 1/2, 1/4 and 1/8. Code 0 takes the strongest reduction that still covers
  // the wanted size: 64 x 48 at 1/2 is 32 x 24, which covers 30 x 20, while 16 x 12 at 1/4 does
  // not.
  const struct {
    const char* name;
    uint8_t scaleCode;
    int wantedWidth, wantedHeight;
    int denominator;
  } kCases[] = {
      {"full", 1, 0, 0, 1},
      {"half", 2, 0, 0, 2},
      {"quarter", 3, 0, 0, 4},
      {"eighth", 4, 0, 0, 8},
      {"automatic: 30 x 20 is covered at 1/2", 0, 30, 20, 2},
      {"automatic without a wanted size", 0, 0, 0, 1},
      {"unknown code: full", 7, 0, 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p(nullptr);
    p.JPEGScale = c.scaleCode;
    // Width and Height work both ways: the wanted size goes in, and the read overwrites them with
    // the size it produced.
    p.Width = c.wantedWidth;
    p.Height = c.wantedHeight;
    TIEBitmap bmp;
    ASSERT_TRUE(readJpeg(file, &bmp, p)) << jpeg::lastFailure();
    // Scaled sizes round up, as libjpeg's do; at 1/8 this gives 8 x 6.
    const int w = (64 + c.denominator - 1) / c.denominator, h = (48 + c.denominator - 1) / c.denominator;
    EXPECT_EQ(bmp.GetWidth(), w);
    EXPECT_EQ(bmp.GetHeight(), h);
    EXPECT_EQ(p.Width, w);
    EXPECT_EQ(p.Height, h);
    EXPECT_EQ(p.OriginalWidth, 64);
    EXPECT_EQ(p.OriginalHeight, 48);
    EXPECT_EQ(p.JPEGScaleUsed, c.denominator);
    EXPECT_EQ(p.JPEGColorSpace, 2);
    EXPECT_EQ(p.SamplesPerPixel, 3);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_TRUE(p.JPEGProgressive);
    EXPECT_EQ(p.ImageCount, 1);
    if (haveDjpeg()) {
      EXPECT_EQ(compare(fromBitmap(bmp), djpeg(file, c.denominator)).max, 0);
    }

    // Parameters only: the size in the file whatever the scale, the scale a
    // full read would use, and the caller's bitmap left alone.
    TIOParamsVals q(nullptr);
    q.JPEGScale = c.scaleCode;
    q.Width = c.wantedWidth;
    q.Height = c.wantedHeight;
    // Differs from the file in size and pixel format, so a header-only read that touched it would
    // show.
    TIEBitmap kept(3, 2, ie8g);
    ASSERT_TRUE(readJpeg(file, &kept, q, true));
    EXPECT_EQ(q.Width, 64);
    EXPECT_EQ(q.Height, 48);
    EXPECT_EQ(q.JPEGScaleUsed, c.denominator);
    EXPECT_EQ(kept.GetWidth(), 3);
    EXPECT_EQ(kept.GetPixelFormat(), ie8g);
  }
}

TEST(JpegRead, ResolutionFromTheJfifHeader) {
  std::unique_ptr<TIEBitmap> pic(makePicture(16, 16));
  const Bytes base = encode(*pic, {});
  // Unit 2 is converted by 2.54: 72 x 2.54 = 182.88, cut to 182. Unit 0 gives a pixel aspect ratio
  // and no resolution. The 240 x 120 case would reveal swapped axes.
  const struct {
    const char* name;
    Bytes file;
    int dpiX, dpiY;
  } kCases[] = {
      {"dots per centimetre: 182.88 truncated", withDensity(base, 2, 72, 72), 182, 182},
      {"dots per inch", withDensity(base, 1, 240, 120), 240, 120},
      {"aspect ratio only", withDensity(base, 0, 1, 1), 1, 1},
      {"no JFIF header", withoutJfif(base), 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p(nullptr);
    ASSERT_TRUE(readJpeg(c.file, nullptr, p, true));
    EXPECT_EQ(p.DpiX, c.dpiX);
    EXPECT_EQ(p.DpiY, c.dpiY);
    EXPECT_EQ(p.EXIFXResolution, c.dpiX) << "the setters keep the EXIF resolution in step";
  }
}

TEST(JpegRead, SegmentsLeaveOutOnlyTheFirstApp0) {
  std::unique_ptr<TIEBitmap> pic(makePicture(16, 16));
  // The encoder's own JFIF header is the first APP0 and is left out, so the JFXX segment, a second
  // APP0, must survive. The two APP13 segments must stay separate and in order, not be joined.
  const std::vector<jpeg::Marker> kept = {{kAPP0, bytesOf(std::string("JFXX\0\x10", 6))},
                                          {kCOM, bytesOf("made here")},
                                          {kAPP13, bytesOf("part one")},
                                          {kAPP13, bytesOf("part two")}};
  TIOParamsVals p(nullptr);
  ASSERT_TRUE(readJpeg(encode(*pic, {.markers = kept}), nullptr, p, true));
  ASSERT_EQ(p.JPEGMarkers.Count(), int32_t(kept.size()));
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(p.JPEGMarkers.MarkerType(int32_t(i)), kept[i].type);
    EXPECT_EQ(Bytes(p.JPEGMarkers.MarkerData(int32_t(i)),
                    p.JPEGMarkers.MarkerData(int32_t(i)) + p.JPEGMarkers.MarkerLength(int32_t(i))),
              kept[i].data);
  }

  // The Adobe marker of a CMYK file is stored like any other segment.
  TIOParamsVals cmyk(nullptr);
  // This CMYK file has no JFIF header, so IndexOf finds no APP0 and returns -1, while the Adobe
  // marker is in the list.
  ASSERT_TRUE(readJpeg(encode(*pic, {.colorSpace = 3}), nullptr, cmyk, true));
  EXPECT_GE(cmyk.JPEGMarkers.IndexOf(kAPP14), 0);
  EXPECT_EQ(cmyk.JPEGMarkers.IndexOf(kAPP0), -1);
  EXPECT_EQ(cmyk.JPEGColorSpace, 3);
  EXPECT_EQ(cmyk.SamplesPerPixel, 4);
}

TEST(JpegRead, XmpIptcAndIccReachTheRecord) {
  std::unique_ptr<TIEBitmap> pic(makePicture(16, 16));
  TIEIPTCInfoList iptc;
  iptc.AddItem(2, 120, "caption", 7);
  iptc.AddItem(2, 25, "keyword", 7);
  Bytes iptcBlock;
  iptc.SaveToBuffer(iptcBlock, true);
  const std::string packet = "<x:xmpmeta>packet</x:xmpmeta>";
  // The segment carries the identifier ahead of the packet; the record is expected to hold the
  // packet without it.
  Bytes xmp(IEXMPIdentifier, IEXMPIdentifier + sizeof IEXMPIdentifier);
  xmp.reserve(xmp.size() + packet.size());
  xmp.insert(xmp.end(), packet.begin(), packet.end());
  // The 14 bytes are the name with its zero byte and the chunk numbers 1 of 1. They are not part
  // of the profile, hence the expected size of 40 from the 40 bytes added next.
  Bytes icc = bytesOf(std::string("ICC_PROFILE\0\x01\x01", 14));
  icc.insert(icc.end(), 40, 0x5A);
  // The first APP1 is neither XMP nor EXIF, so the reader has to go by the identifier and look
  // past it to the real packet.
  const std::vector<jpeg::Marker> markers = {
      {kAPP1, bytesOf("not xmp, not exif")}, {kAPP1, xmp}, {kAPP2, icc}, {kAPP13, iptcBlock}};
  const Bytes file = encode(*pic, {.markers = markers});

  TIOParamsVals p(nullptr);
  ASSERT_TRUE(readJpeg(file, nullptr, p, true));
  EXPECT_EQ(p.XMPInfo, packet);
  ASSERT_EQ(p.IPTCInfo.Count(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.IPTCInfo.ItemData(0)), 7), "caption");
  ASSERT_NE(p.InputICCProfile, nullptr);
  EXPECT_EQ(p.InputICCProfile->ProfileSize(), 40);
  EXPECT_FALSE(p.EXIFPresent);

  // Without ParseMetadata only the segments themselves are kept.
  TIOParamsVals bare(nullptr);
  TIEMemStream in(file.data(), int64_t(file.size()));
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEReadJPEG(in, nullptr, nullptr, bare, progress, true, false, false, false, true, false, -1, false);
  EXPECT_FALSE(aborted);
  // The four segments did arrive, so the empty fields below mean that they were not parsed, not
  // that they were absent.
  EXPECT_EQ(bare.JPEGMarkers.Count(), 4);
  EXPECT_TRUE(bare.XMPInfo.empty());
  EXPECT_EQ(bare.IPTCInfo.Count(), 0);
  EXPECT_EQ(bare.InputICCProfile, nullptr);
}

TEST(JpegRead, ThumbnailRequestWithoutThumbnailReadsTheImage) {
  const Bytes jpegBytes = makeJpeg(40, 24, 2, 2);
  // Embedded 200 bytes into another stream: after looking for the thumbnail
  // the reader goes back to where the image starts, not to the stream's start.
  Bytes embedded(200, 0x20);
  embedded.reserve(embedded.size() + jpegBytes.size());
  embedded.insert(embedded.end(), jpegBytes.begin(), jpegBytes.end());
  TIOParamsVals p(nullptr);
  p.SetGetThumbnail(true);
  TIEBitmap bmp;
  ASSERT_TRUE(readJpeg(embedded, &bmp, p, false, 200)) << jpeg::lastFailure();
  EXPECT_EQ(bmp.GetWidth(), 40);
  EXPECT_EQ(bmp.GetHeight(), 24);
  EXPECT_TRUE(p.JPEGGetEXIFThumbnail) << "the request stays for the next read";
}

TEST(JpegRead, FailuresSetTheAbortFlagAndKeepTheReason) {
  const Bytes good = makeJpeg(40, 24, 2, 2);
  {
    SCOPED_TRACE("no start of image within 150 bytes");
    Bytes far(150, 0x20);
    far.reserve(far.size() + good.size());
    far.insert(far.end(), good.begin(), good.end());
    TIOParamsVals p(nullptr);
    // Both fields are preset to tell two rules apart: a failed read leaves the size as it was, but
    // still clears the warning count of an earlier read.
    p.Width = 7;
    p.JPEGWarningCount = 3;
    TIEBitmap bmp;
    EXPECT_FALSE(readJpeg(far, &bmp, p));
    EXPECT_EQ(p.Width, 7);
    EXPECT_EQ(p.JPEGWarningCount, 0);
    EXPECT_NE(jpeg::lastFailure().find("start of image"), std::string::npos) << jpeg::lastFailure();
  }
  {
    SCOPED_TRACE("frame header damaged after the segments");
    std::unique_ptr<TIEBitmap> pic(makePicture(16, 16));
    Bytes file = encode(*pic, {.markers = std::vector<jpeg::Marker>{{kCOM, bytesOf("kept")}}});
    const size_t sof = firstTableOrFrame(file);
    file.resize(sof);
    // A frame header of length 3 has a single byte after the length field, too few for the size
    // and components, so the read fails after the comment segment has been stored.
    file.insert(file.end(), {0xFF, 0xC0, 0x00, 0x03, 0x08});
    TIOParamsVals p(nullptr);
    TIEBitmap bmp;
    EXPECT_FALSE(readJpeg(file, &bmp, p));
    EXPECT_FALSE(jpeg::lastFailure().empty());
    EXPECT_EQ(p.JPEGMarkers.IndexOf(kCOM), 0) << "segments read before the damage are kept";
    EXPECT_TRUE(bmp.IsEmpty());
  }
  {
    SCOPED_TRACE("scan cut short: a short image with warnings");
    // A truncated scan counts as success: the bitmap keeps its full 24 rows, and the warning count
    // and code are how a caller learns of the damage.
    Bytes cut(good.begin(), good.begin() + long(good.size() * 2 / 3));
    TIOParamsVals p(nullptr);
    TIEBitmap bmp;
    EXPECT_TRUE(readJpeg(cut, &bmp, p)) << jpeg::lastFailure();
    EXPECT_GT(p.JPEGWarningCount, 0);
    EXPECT_NE(p.JPEGWarningCode, 0);
    EXPECT_EQ(bmp.GetHeight(), 24);
  }
}

// Bytes between the start of image and the first marker are skipped with a
// warning, as libjpeg does; the picture is djpeg's.
TEST(JpegRead, JunkAfterTheStartOfImageIsSkippedWithAWarning) {
  const Bytes good = makeJpeg(40, 24, 2, 2);
  // Neither run of junk contains FF, so no byte in it can pass for the beginning of a marker.
  for (const Bytes& junk : {Bytes{0x00}, Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x01}}) {
    SCOPED_TRACE(junk.size());
    Bytes file(good.begin(), good.begin() + 2);
    file.insert(file.end(), junk.begin(), junk.end());
    file.insert(file.end(), good.begin() + 2, good.end());
    TIOParamsVals p(nullptr);
    TIEBitmap bmp;
    ASSERT_TRUE(readJpeg(file, &bmp, p)) << jpeg::lastFailure();
    EXPECT_EQ(bmp.GetWidth(), 40);
    EXPECT_GT(p.JPEGWarningCount, 0);
    TIEBitmap clean;
    TIOParamsVals q(nullptr);
    ASSERT_TRUE(readJpeg(good, &clean, q));
    EXPECT_EQ(compare(fromBitmap(bmp), fromBitmap(clean)).max, 0);
    if (haveDjpeg()) {
      EXPECT_EQ(compare(fromBitmap(bmp), djpeg(file, 1)).max, 0) << "djpeg";
    }
  }
  // The same bytes without any marker after them are no JPEG file.
  Bytes noMarker = {0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8};
  TIOParamsVals p(nullptr);
  TIEBitmap bmp;
  EXPECT_FALSE(readJpeg(noMarker, &bmp, p));
}

// ---------------------------------------------------------------------------
// EXIF: the block is parsed by the TIFF reader.

TEST(JpegRead, ExifResolutionRules) {
  std::unique_ptr<TIEBitmap> pic(makePicture(16, 16));
  const Bytes base = encode(*pic, {});
  // The EXIF segment after the JFIF header when there is one, else right after SOI.
  auto withExif = [](const Bytes& file, const Bytes& exif) {
    // With APP0 directly after the start of image, the insertion point is 4 plus its length, as
    // the length counts from offset 4: a length of 16 gives 20. Without it the segment goes in at
    // 2.
    const size_t at = file[3] == kAPP0 ? 4 + (size_t(file[4]) << 8 | file[5]) : 2;
    const size_t n = exif.size() + 2;
    Bytes segment = {0xFF, kAPP1, uint8_t(n >> 8), uint8_t(n)};
    segment.insert(segment.end(), exif.begin(), exif.end());
    Bytes result(file.begin(), file.begin() + long(at));
    result.insert(result.end(), segment.begin(), segment.end());
    result.insert(result.end(), file.begin() + long(at), file.end());
    return result;
  };
  // EXIF supplies the resolution when JFIF has none, either through a bare 1 x 1 ratio or a
  // missing header; a JFIF resolution with a unit takes precedence. In centimetres, 100 x 2.54 =
  // 254.
  const struct {
    const char* name;
    Bytes file;
    int dpiX, dpiY;
  } kCases[] = {
      {"JFIF 1 x 1, EXIF 300 per inch", withExif(withDensity(base, 0, 1, 1), exifPayload(1, 300, 300, 2)), 300, 300},
      {"JFIF 1 x 1, EXIF 100 per centimetre", withExif(withDensity(base, 0, 1, 1), exifPayload(1, 100, 100, 3)), 254,
       254},
      {"no JFIF header, EXIF 72 x 96", withExif(withoutJfif(base), exifPayload(1, 72, 96, 2)), 72, 96},
      {"a real JFIF resolution wins", withExif(withDensity(base, 1, 150, 150), exifPayload(1, 300, 300, 2)), 150,
       150},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p(nullptr);
    ASSERT_TRUE(readJpeg(c.file, nullptr, p, true));
    EXPECT_TRUE(p.EXIFPresent);
    EXPECT_EQ(p.DpiX, c.dpiX);
    EXPECT_EQ(p.DpiY, c.dpiY);
    // Holds in the last case too: where JFIF wins, the EXIF field reads 150 and no longer the 300
    // stored in the file.
    EXPECT_EQ(p.EXIFXResolution, c.dpiX);
  }
}

TEST(JpegRead, OrientationIsAppliedOnlyToDecodedRows) {
  std::unique_ptr<TIEBitmap> pic(makePicture(40, 24));
  // Orientation 6 asks for a quarter turn, so 40 x 24 becomes 24 x 40. The record then says 1,
  // which keeps a later viewer or writer from turning the picture again.
  const Bytes file = encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, exifPayload(6, 0, 0, 0)}}});

  TIOParamsVals p(nullptr);
  p.JPEGApplyOrientation = true;
  TIEBitmap bmp;
  ASSERT_TRUE(readJpeg(file, &bmp, p));
  EXPECT_EQ(bmp.GetWidth(), 24);
  EXPECT_EQ(bmp.GetHeight(), 40);
  EXPECT_EQ(p.EXIFOrientation, 1);
  EXPECT_EQ(p.Width, 24);

  // A header-only read turns neither the caller's bitmap nor the orientation.
  TIOParamsVals q(nullptr);
  q.JPEGApplyOrientation = true;
  // A 5 x 3 bitmap would come out 3 wide if it were turned. The orientation stays 6 because no
  // rows were decoded to apply it to.
  TIEBitmap old(5, 3, ie24RGB);
  ASSERT_TRUE(readJpeg(file, &old, q, true));
  EXPECT_EQ(old.GetWidth(), 5);
  EXPECT_EQ(q.EXIFOrientation, 6);
}

TEST(JpegRead, ThumbnailRequestGivesTheExifThumbnail) {
  std::unique_ptr<TIEBitmap> pic(makePicture(64, 48));
  // The thumbnail differs in size from the 64 x 48 main image, so the bitmap's size tells which of
  // the two was decoded.
  const Bytes thumbnail = makeJpeg(16, 12, 2, 2);
  const Bytes file =
      encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, exifPayload(1, 72, 72, 2, thumbnail)}}});
  TIOParamsVals p(nullptr);
  p.SetGetThumbnail(true);
  TIEBitmap bmp;
  TIEMemStream in(file.data(), int64_t(file.size()));
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  EXPECT_EQ(IEReadJPEG(in, nullptr, &bmp, p, progress, false, false, true, false, true, true, -1, false), 0);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(bmp.GetWidth(), 16);
  EXPECT_EQ(bmp.GetHeight(), 12);
  EXPECT_TRUE(p.JPEGGetEXIFThumbnail);
}

}  // namespace
