// The EXIF block replaced from the parameter record, and the EXIF refresh of
// the lossless transform (orientation reset, thumbnail rebuilt from a 1/8
// reload). Where the EXIF block itself must be read or built, the TIFF codec
// does it; those checks wait for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "imaging/formats/jpegfilt.h"
#include "metadata/exifdata.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"
#include "tests/support/testsupport.h"

namespace {

using namespace jpegtest;

constexpr uint8_t kAPP0 = 0xE0, kAPP1 = 0xE1;

Bytes xmpPayload(const std::string& packet) {
  Bytes b(IEXMPIdentifier, IEXMPIdentifier + sizeof IEXMPIdentifier);
  b.reserve(b.size() + packet.size());
  b.insert(b.end(), packet.begin(), packet.end());
  return b;
}

bool isExifSegment(const jpeg::Marker& m) {
  return m.type == kAPP1 && IEIsEXIFMarker(m.data.data(), int32_t(m.data.size()));
}

bool sameImageData(const Bytes& a, const Bytes& b) {
  const size_t i = firstTableOrFrame(a), j = firstTableOrFrame(b);
  return a.size() - i == b.size() - j && std::equal(a.begin() + long(i), a.end(), b.begin() + long(j));
}

Bytes transformed(const Bytes& source, TIEJpegTransformOp op, TRect crop = {}) {
  TIEMemStream in(source.data(), int64_t(source.size()));
  TMemoryStream out;
  jpeg::TransformResult r;
  EXPECT_TRUE(jpeg::transform(in, out, {.op = op, .crop = crop}, r)) << r.failure;
  return out.Bytes();
}

TEST(JpegReplaceExifRecord, NewBlockFromTheRecordOrNothingWritten) {
  std::unique_ptr<TIEBitmap> pic(makePicture(40, 24));
  const std::vector<jpeg::Marker> markers = {{kAPP1, xmpPayload("<x/>")}};
  Bytes source = encode(*pic, {.markers = markers});
  source.insert(source.end(), {'t', 'a', 'i', 'l'});
  TIOParamsVals p(nullptr);  // EXIFPresent false: a block of the empty fields all the same
  p.EXIFDateTime = "2011:02:03 04:05:06";
  TMemoryStream in;
  in.WriteBuffer(source.data(), int64_t(source.size()));
  in.SetPosition(0);
  TMemoryStream out;
  const bool replaced = IEJPEGReplaceEXIF(in, out, p, nullptr);
  ASSERT_TRUE(replaced) << jpeg::lastFailure();
  const Bytes result = out.Bytes();
  const std::vector<jpeg::Marker> s = segments(result);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].type, kAPP0);
  EXPECT_TRUE(isExifSegment(s[1])) << "right after APP0";
  EXPECT_EQ(s[2].data, markers[0].data) << "the XMP segment is kept";
  EXPECT_TRUE(sameImageData(source, result)) << "tables, scan and trailing bytes unchanged";
}

TEST(JpegExifRefresh, RecordGetsAThumbnailOfTheTransformedImage) {
  std::unique_ptr<TIEBitmap> pic(makePicture(256, 128));
  const Bytes source = encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, xmpPayload("<x/>")}}});
  const struct {
    const char* name;
    TIEJpegTransformOp op;
    TRect crop;
    int thumbHeight;
    int orientation;  // no EXIF in the file: 0 unless the refresh sets 1
  } kCases[] = {
      {"rotate 90: 128 x 256", jtoRotate90, {}, 320, 1},
      {"no transform", jtoNone, {}, 80, 1},
      {"crop 128 x 64 keeps the orientation", jtoCrop, {0, 0, 127, 63}, 80, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    const Bytes t = transformed(source, c.op, c.crop);
    stream.WriteBuffer(t.data(), int64_t(t.size()));
    TIOParamsVals p(nullptr);
    ASSERT_TRUE(jpeg::exifRefreshRecord(stream, c.op, p)) << jpeg::lastFailure();
    ASSERT_NE(p.EXIFThumbnail, nullptr);
    EXPECT_EQ(p.EXIFThumbnail->GetWidth(), 160);
    EXPECT_EQ(p.EXIFThumbnail->GetHeight(), c.thumbHeight);
    EXPECT_EQ(p.EXIFThumbnailTurnedFrom(), 0);
    EXPECT_EQ(p.EXIFOrientation, c.orientation);
    EXPECT_EQ(p.JPEGScaleUsed, 8) << "read back at one eighth";
    // The XMP packet stays in its own segment and is not carried in the EXIF block too.
    EXPECT_TRUE(p.XMPInfo.empty());
    EXPECT_EQ(p.JPEGMarkers.IndexOf(kAPP1), 0);
  }
}

TEST(JpegExifRefresh, FailsRatherThanLoseTheCamerasBlock) {
  std::unique_ptr<TIEBitmap> pic(makePicture(64, 32));
  const Bytes unreadable = encode(
      *pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, Bytes{'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 1, 2, 3}}}});
  const struct {
    const char* name;
    Bytes stream;
    const char* reason;
  } kCases[] = {
      {"an EXIF block the reader refuses", unreadable, "EXIF block cannot be read"},
      {"an APP1 the replacement would drop as EXIF",
       encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, Bytes{'E', 'x', 'i', 'f', 'X', 0, 1, 2}}}}),
       "EXIF block cannot be read"},
      {"a transform that wrote nothing", {}, "cannot be read back"},
      {"a transform cut short in its headers", Bytes(unreadable.begin(), unreadable.begin() + 40),
       "cannot be read back"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TMemoryStream in;
    if (!c.stream.empty()) in.WriteBuffer(c.stream.data(), int64_t(c.stream.size()));
    TMemoryStream out;
    EXPECT_FALSE(jpeg::refreshExifAfterTransform(in, out, jtoRotate90));
    EXPECT_EQ(out.Size(), 0);
    EXPECT_NE(jpeg::lastFailure().find(c.reason), std::string::npos) << jpeg::lastFailure();
  }
  // Through the entry point the failure is the abort flag, whatever the transform did.
  TIEMemStream in(unreadable.data(), int64_t(unreadable.size()));
  TMemoryStream out;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEJPEGLosslessTransform(in, out, &progress, jtoRotate90, false, jmcAll, TRect(), true);
  EXPECT_TRUE(aborted);
}

// ---------------------------------------------------------------------------
// With the TIFF codec: the whole refresh on generated and real files.

TEST(JpegExifRefresh, UpdateExifResetsTheOrientationAndRebuildsTheThumbnail) {
  std::unique_ptr<TIEBitmap> pic(makePicture(61, 45));
  const Bytes source = encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, exifPayload(6, 72, 72, 2)},
                                                                           {kAPP1, xmpPayload("<x/>")}}});
  const struct {
    TIEJpegTransformOp op;
    int orientation;
  } kCases[] = {{jtoRotate90, 1}, {jtoRotate180, 1}, {jtoRotate270, 1}, {jtoNone, 1}, {jtoCrop, 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.op));
    const TRect crop{8, 8, 40, 30};
    TIEMemStream in(source.data(), int64_t(source.size()));
    TMemoryStream out;
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEJPEGLosslessTransform(in, out, &progress, c.op, false, jmcAll, crop, true);
    ASSERT_FALSE(aborted) << jpeg::lastFailure();
    const Bytes result = out.Bytes();
    EXPECT_TRUE(sameImageData(transformed(source, c.op, crop), result)) << "the coefficients are the transform's";
    TIOParamsVals back(nullptr);
    ASSERT_TRUE(readJpeg(result, nullptr, back, true));
    EXPECT_EQ(back.EXIFOrientation, c.orientation);
    ASSERT_NE(back.EXIFThumbnail, nullptr);
    EXPECT_EQ(c.orientation == 1 ? back.EXIFThumbnail->GetWidth() : back.EXIFThumbnail->GetHeight(), 160);
    EXPECT_EQ(back.XMPInfo, "<x/>");
    const auto s = segments(result);
    EXPECT_EQ(std::count_if(s.begin(), s.end(), isExifSegment), 1);
  }
}

TEST(JpegExifRefresh, CameraOrientationFilesReadUprightAfterTheirRotation) {
  const std::string dir = vep::test::photosDir() + "/jpg/orientation/";
  const std::string scratch = vep::test::makeTempDir("jpeg-refresh");
  TimgData upright;
  ASSERT_TRUE(upright.ProcessFile(dir + "landscape_1.jpg"));
  ASSERT_TRUE(upright.ExifInfo);
  const struct {
    const char* file;
    TIEJpegTransformOp op;
  } kCases[] = {{"landscape_3.jpg", jtoRotate180}, {"landscape_6.jpg", jtoRotate90}, {"portrait_8.jpg", jtoRotate270}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const Bytes source = readFile(dir + c.file);
    TIEMemStream in(source.data(), int64_t(source.size()));
    TMemoryStream out;
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEJPEGLosslessTransform(in, out, &progress, c.op, false, jmcAll, TRect(), true);
    ASSERT_FALSE(aborted) << jpeg::lastFailure();
    const std::string path = scratch + "/" + c.file;
    out.SaveToFile(path);
    // Read back by the metadata reader, which shares no code with the TIFF codec.
    TimgData after;
    ASSERT_TRUE(after.ProcessFile(path));
    ASSERT_TRUE(after.ExifInfo);
    EXPECT_EQ(after.ExifInfo->TagText("Orientation"), upright.ExifInfo->TagText("Orientation"));
    EXPECT_TRUE(after.ExifInfo->ThumbnailUsable());
  }
}

}  // namespace
