// The EXIF block edited from the parameter record, the block editor itself,
// and the EXIF refresh of the lossless transform (orientation reset, pixel
// dimensions and thumbnail turned, everything else kept).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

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

// The renamer's road through the public call: the lossless transform with the EXIF refresh. Aborted
// tells whether it failed (its reason in jpeg::lastFailure()).
Bytes refreshed(const Bytes& source, TIEJpegTransformOp op, bool& aborted, TIEJpegMarkerCopy markers = jmcAll,
                TRect crop = {}) {
  TIEMemStream in(source.data(), int64_t(source.size()));
  TMemoryStream out;
  aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEJPEGLosslessTransform(in, out, &progress, op, false, markers, crop, true);
  return out.Bytes();
}

// What the first EXIF segment among Segments says: its orientation and its thumbnail's (0: no tag), and
// the size of its thumbnail as decoded; read is false when there is none of these to read.
struct RefreshedBlock {
  bool read = false;
  int orientation = 0, thumbnailOrientation = 0, thumbWidth = 0, thumbHeight = 0;
};
RefreshedBlock refreshedBlock(const std::vector<jpeg::Marker>& Segments) {
  RefreshedBlock b;
  const auto exif = std::find_if(Segments.begin(), Segments.end(), isExifSegment);
  jpeg::ExifBlockEditor e;
  std::string failure;
  std::span<const uint8_t> t;
  if (exif == Segments.end() || !e.open(exif->data, failure) || !e.thumbnail(t)) return b;
  uint32_t v = 0;
  if (e.number(jpeg::ExifIfd::image, 274, v)) b.orientation = int(v);
  if (e.number(jpeg::ExifIfd::thumbnail, 274, v)) b.thumbnailOrientation = int(v);
  TIOParamsVals tp(nullptr);
  TIEBitmap tb;
  if (!readJpeg(Bytes(t.begin(), t.end()), &tb, tp)) return b;
  b.thumbWidth = tb.GetWidth();
  b.thumbHeight = tb.GetHeight();
  b.read = true;
  return b;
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

// ---------------------------------------------------------------------------
// The block editor: changed bytes where asked, every other byte at its offset.

TEST(ExifBlockEditor, ChangesOnlyWhatIsAskedAndKeepsEveryOffset) {
  const Bytes thumb = makeJpeg(32, 24, 2, 2);
  const Bytes source = exifPayload(6, 72, 72, 2, thumb);
  using Edit = bool (*)(jpeg::ExifBlockEditor&, std::string&);
  const struct {
    const char* name;
    Edit edit;
    bool grows;          // bytes appended at the end; else the same size
    int orientation;     // read back
    size_t thumbnail;    // bytes of the thumbnail read back; 0: the old one at its old offset
    const char* dateTime, *dateTimeOriginal;
  } kCases[] = {
      {"a number in its entry",
       [](jpeg::ExifBlockEditor& e, std::string& f) { return e.setNumber(jpeg::ExifIfd::image, 274, 1, f); }, false,
       1, 0, "", ""},
      {"a tag added to IFD0 (its directory moves to the end)",
       [](jpeg::ExifBlockEditor& e, std::string& f) {
         return e.setText(jpeg::ExifIfd::image, 306, "2001:02:03 04:05:06", f);
       },
       true, 6, 0, "2001:02:03 04:05:06", ""},
      {"a new EXIF directory",
       [](jpeg::ExifBlockEditor& e, std::string& f) {
         return e.setText(jpeg::ExifIfd::exif, 36867, "2001:02:03 04:05:06", f);
       },
       true, 6, 0, "", "2001:02:03 04:05:06"},
      {"a smaller thumbnail in the old one's place",
       [](jpeg::ExifBlockEditor& e, std::string& f) { return e.setThumbnail(Bytes(100, 7), f); }, false, 6, 100, "",
       ""},
      {"a larger thumbnail at the end",
       [](jpeg::ExifBlockEditor& e, std::string& f) { return e.setThumbnail(Bytes(5000, 7), f); }, true, 6, 5000, "",
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    jpeg::ExifBlockEditor e, old;
    std::string failure;
    ASSERT_TRUE(e.open(source, failure)) << failure;
    ASSERT_TRUE(old.open(source, failure)) << failure;
    ASSERT_TRUE(c.edit(e, failure)) << failure;
    Bytes out;
    ASSERT_TRUE(e.payload(out, failure)) << failure;
    EXPECT_EQ(out.size() > source.size(), c.grows);
    // Read back by the TIFF codec through the record.
    TIOParamsVals back(nullptr);
    ASSERT_TRUE(IELoadEXIFFromAPP1(out.data(), int32_t(out.size()), back));
    EXPECT_EQ(back.EXIFOrientation, c.orientation);
    EXPECT_EQ(back.EXIFDateTime, c.dateTime);
    EXPECT_EQ(back.EXIFDateTimeOriginal, c.dateTimeOriginal);
    std::span<const uint8_t> before, after;
    ASSERT_TRUE(old.thumbnail(before));
    ASSERT_TRUE(e.thumbnail(after));
    uint32_t offsetBefore = 0, offsetAfter = 0;
    ASSERT_TRUE(old.number(jpeg::ExifIfd::thumbnail, 513, offsetBefore));
    ASSERT_TRUE(e.number(jpeg::ExifIfd::thumbnail, 513, offsetAfter));
    if (c.thumbnail == 0) {
      EXPECT_EQ(offsetAfter, offsetBefore) << "the thumbnail stays where it was";
      EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin(), after.end()));
    } else {
      EXPECT_EQ(after.size(), c.thumbnail);
      EXPECT_EQ(offsetAfter == offsetBefore, c.thumbnail <= before.size());
    }
    // Every byte of the old structure that no edit touched is where it was.
    size_t same = 0;
    for (size_t i = 6; i < source.size() && i < out.size(); ++i) same += source[i] == out[i];
    EXPECT_GE(same + 8 + (c.thumbnail && c.thumbnail <= before.size() ? before.size() : 0), source.size() - 6)
        << "only the changed values differ";
  }
}

// Cameras store dates as their 19 characters without the closing NUL: a new date goes into those bytes,
// and nothing else of the block moves.
TEST(ExifBlockEditor, ADateStoredWithoutItsNulIsOverwrittenInPlace) {
  std::string failure;
  jpeg::ExifBlockEditor made;
  ASSERT_TRUE(made.open(exifPayload(6, 72, 72, 2, makeJpeg(32, 24, 2, 2)), failure)) << failure;
  ASSERT_TRUE(made.setText(jpeg::ExifIfd::image, 306, "2001:02:03 04:05:06", failure)) << failure;
  Bytes source;
  ASSERT_TRUE(made.payload(source, failure)) << failure;
  // Its entry (little-endian: tag 306, type 2, count 20) told to hold 19 bytes, as such a camera writes it.
  const uint8_t entry[] = {0x32, 0x01, 2, 0, 20, 0, 0, 0};
  const auto at = std::search(source.begin(), source.end(), std::begin(entry), std::end(entry));
  ASSERT_NE(at, source.end());
  at[4] = 19;

  jpeg::ExifBlockEditor e;
  ASSERT_TRUE(e.open(source, failure)) << failure;
  ASSERT_TRUE(e.setText(jpeg::ExifIfd::image, 306, "2011:12:13 14:15:16", failure)) << failure;
  Bytes out;
  ASSERT_TRUE(e.payload(out, failure)) << failure;
  ASSERT_EQ(out.size(), source.size()) << "nothing appended";
  size_t differing = 0;
  for (size_t i = 0; i < out.size(); ++i) differing += out[i] != source[i];
  EXPECT_LE(differing, 19u) << "only the date's own bytes";
  TIOParamsVals back(nullptr);
  ASSERT_TRUE(IELoadEXIFFromAPP1(out.data(), int32_t(out.size()), back));
  EXPECT_EQ(back.EXIFDateTime, "2011:12:13 14:15:16");
}

TEST(ExifBlockEditor, RefusesWhatItCannotDo) {
  std::string failure;
  {
    SCOPED_TRACE("a block that would pass one segment");
    jpeg::ExifBlockEditor e;
    ASSERT_TRUE(e.open(exifPayload(1, 72, 72, 2, makeJpeg(16, 16, 1, 1)), failure));
    ASSERT_TRUE(e.setThumbnail(Bytes(65000, 1), failure));
    Bytes out;
    EXPECT_FALSE(e.payload(out, failure));
    EXPECT_NE(failure.find("more than one segment holds"), std::string::npos) << failure;
  }
  const struct {
    const char* name;
    Bytes payload;
  } kDamaged[] = {
      {"no byte-order mark", Bytes{'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 42, 0, 8, 0, 0, 0}},
      {"first directory outside", Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xF0, 0, 0, 0}},
      {"not EXIF", Bytes{'E', 'x', 'i', 'f', 'X', 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : kDamaged) {
    SCOPED_TRACE(c.name);
    jpeg::ExifBlockEditor e;
    failure.clear();
    EXPECT_FALSE(e.open(c.payload, failure));
    EXPECT_FALSE(failure.empty());
  }
}

// ---------------------------------------------------------------------------
// The EXIF refresh of the lossless transform

// Every transform but a crop sets the orientation to 1 (adding the tag where the block has none), and
// each rebuilds the thumbnail from the result, 160 pixels wide and as high as the result's aspect says;
// the thumbnail's own directory then carries no stale orientation. The rest of the file stays.
TEST(JpegExifRefresh, UpdateExifSetsTheOrientationRebuildsTheThumbnailAndKeepsTheRest) {
  std::unique_ptr<TIEBitmap> pic(makePicture(61, 45));
  const Bytes thumb = makeJpeg(40, 24, 2, 2);
  const Bytes turned =
      encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, exifPayload(6, 72, 72, 2, thumb, 6)},
                                                         {kAPP1, xmpPayload("<x/>")}}});
  const Bytes untagged = encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, exifPayload(0, 72, 72, 2, thumb)},
                                                                            {kAPP1, xmpPayload("<x/>")}}});
  const TRect crop{8, 8, 40, 30};
  const struct {
    const char* name;
    const Bytes* source;
    TIEJpegTransformOp op;
    int orientation, thumbnailOrientation;  // 0: no tag
    int thumbWidth, thumbHeight;            // 160 wide, in the result's proportion
  } kCases[] = {
      {"quarter turn right", &turned, jtoRotate90, 1, 1, 160, 305},  // 32 x 61
      {"half turn", &turned, jtoRotate180, 1, 1, 160, 106},          // 48 x 32
      {"quarter turn left", &turned, jtoRotate270, 1, 1, 160, 170},  // 45 x 48
      {"no turn", &turned, jtoNone, 1, 1, 160, 118},                 // 61 x 45
      {"crop", &turned, jtoCrop, 6, 6, 160, 106},                    // 48 x 32, the orientation kept
      {"no turn, no orientation tag", &untagged, jtoNone, 1, 0, 160, 118},
      {"crop, no orientation tag", &untagged, jtoCrop, 0, 0, 160, 106},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes withTrailer = *c.source;
    withTrailer.insert(withTrailer.end(), {'t', 'a', 'i', 'l'});
    bool aborted = false;
    const Bytes result = refreshed(withTrailer, c.op, aborted, jmcAll, crop);
    ASSERT_FALSE(aborted) << jpeg::lastFailure();
    ASSERT_GT(result.size(), 4u);
    EXPECT_TRUE(std::equal(result.end() - 4, result.end(), withTrailer.end() - 4)) << "the trailing bytes stay";
    const Bytes image(result.begin(), result.end() - 4);
    if (c.op == jtoNone) {
      EXPECT_TRUE(sameImageData(*c.source, image)) << "nothing moves: the image's bytes stay";
    } else {
      EXPECT_TRUE(sameImageData(transformed(*c.source, c.op, crop), image)) << "the coefficients are the transform's";
    }
    TIOParamsVals back(nullptr);
    ASSERT_TRUE(readJpeg(image, nullptr, back, true));
    EXPECT_EQ(back.XMPInfo, "<x/>");
    const auto s = segments(image);
    EXPECT_EQ(std::count_if(s.begin(), s.end(), isExifSegment), 1);
    EXPECT_EQ(s.size(), segments(*c.source).size()) << "the source's segments, no header of the library's own";
    const RefreshedBlock b = refreshedBlock(s);
    ASSERT_TRUE(b.read);
    EXPECT_EQ(b.orientation, c.orientation);
    EXPECT_EQ(b.thumbnailOrientation, c.thumbnailOrientation);
    EXPECT_EQ(b.thumbWidth, c.thumbWidth);
    EXPECT_EQ(b.thumbHeight, c.thumbHeight);
  }
}

// The thumbnail made from the result: a crop's shows the cropped picture (a 320 x 160 picture cropped to
// a square gets a square thumbnail, not its old 160 x 80 one) and keeps the orientation. A source without
// EXIF, or a result that keeps none of the source's segments, gets a block made through the result's own
// record, with orientation 1 (not after a crop, which turns nothing) and the thumbnail.
TEST(JpegExifRefresh, ThumbnailsAreMadeFromTheResult) {
  std::unique_ptr<TIEBitmap> pic(makePicture(320, 160));
  const Bytes withExif =
      encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, exifPayload(6, 72, 72, 2, makeJpeg(160, 80, 2, 2))}}});
  const Bytes without = encode(*pic, {});
  const Bytes headerOnly = encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, Bytes{'E', 'x', 'i', 'f', 0}}}});
  const TRect square{0, 0, 159, 159};
  const struct {
    const char* name;
    const Bytes* source;
    TIEJpegTransformOp op;
    TIEJpegMarkerCopy markers;
    int orientation;  // 0: no tag
    int thumbWidth, thumbHeight;
  } kCases[] = {
      {"crop", &withExif, jtoCrop, jmcAll, 6, 160, 160},
      {"crop without EXIF", &without, jtoCrop, jmcAll, 0, 160, 160},
      {"no turn without EXIF", &without, jtoNone, jmcAll, 1, 160, 80},
      {"quarter turn without EXIF", &without, jtoRotate90, jmcAll, 1, 160, 320},
      {"quarter turn, no segments kept", &withExif, jtoRotate90, jmcNone, 1, 160, 320},
      {"no turn, comments kept", &withExif, jtoNone, jmcComments, 1, 160, 80},
      {"quarter turn, an EXIF segment of the header alone", &headerOnly, jtoRotate90, jmcAll, 1, 160, 320},
      {"no turn, an EXIF segment of the header alone", &headerOnly, jtoNone, jmcAll, 1, 160, 80},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool aborted = false;
    const Bytes result = refreshed(*c.source, c.op, aborted, c.markers, square);
    ASSERT_FALSE(aborted) << jpeg::lastFailure();
    if (c.op == jtoNone) {
      Coefficients before, after;
      ASSERT_TRUE(readCoefficients(*c.source, before) && readCoefficients(result, after));
      EXPECT_EQ(before.blocks, after.blocks) << "nothing moves";
    } else {
      EXPECT_TRUE(sameImageData(transformed(*c.source, c.op, square), result))
          << "the coefficients are the transform's";
    }
    const auto s = segments(result);
    ASSERT_EQ(std::count_if(s.begin(), s.end(), isExifSegment), 1);
    const RefreshedBlock b = refreshedBlock(s);
    ASSERT_TRUE(b.read);
    EXPECT_EQ(b.orientation, c.orientation);
    EXPECT_EQ(b.thumbWidth, c.thumbWidth);
    EXPECT_EQ(b.thumbHeight, c.thumbHeight);
  }
}

// A picture without a thumbnail gets one with its turn, written as cameras write it: the thumbnail's
// directory and then its picture last in the block, after the first directory and the directories it
// points to. The metadata reader takes the thumbnail's directory to run to the end of the block and
// finds the thumbnail there, as exiftool does, whether the block was made for the picture or was its
// own without a thumbnail.
TEST(JpegExifRefresh, TheMetadataReaderFindsTheThumbnailATurnGives) {
  std::unique_ptr<TIEBitmap> pic(makePicture(48, 64));
  const Bytes without = encode(*pic, {});
  const Bytes unthumbed = encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, exifPayload(6, 72, 72, 2)}}});
  const bool exiftool = std::system("command -v exiftool >/dev/null 2>&1") == 0;
  const std::string scratch = vep::test::makeTempDir("jpeg-turned-thumbnail");
  for (const auto& [name, source] : {std::pair{"without-exif", &without}, std::pair{"without-thumbnail", &unthumbed}}) {
    SCOPED_TRACE(name);
    bool aborted = false;
    const Bytes result = refreshed(*source, jtoRotate90, aborted);
    ASSERT_FALSE(aborted) << jpeg::lastFailure();
    const std::string path = scratch + "/" + name + ".jpg";
    writeFile(path, result);
    TimgData d;
    ASSERT_TRUE(d.ProcessFile(path));
    ASSERT_TRUE(d.ThumbnailFound()) << "thumbnail start " << d.ExifInfo->ThumbStart << ", length "
                                    << d.ExifInfo->ThumbLength;
    d.ExifInfo->WalkThumbnailDirectory();
    EXPECT_EQ(d.ExifInfo->ThumbCompression, 6);
    // The thumbnail's picture lies within the bytes the reader gives its directory.
    double at = 0, length = 0;
    for (const TTagEntry& t : d.ExifInfo->ThumbList) {
      if (t.Tag == 0x0201) at = d.ExifInfo->ValueAsNumber(t.RawValue, t.Format);
      if (t.Tag == 0x0202) length = d.ExifInfo->ValueAsNumber(t.RawValue, t.Format);
    }
    const std::string& block = d.RawExifBytes();  // the segment's size bytes, "Exif" 0 0, the TIFF structure
    EXPECT_GT(at, d.ExifInfo->ThumbStart);
    ASSERT_EQ(size_t(8 + at + length), block.size()) << "the picture ends the block";
    const Bytes thumbnail(block.begin() + long(8 + at), block.begin() + long(8 + at + length));
    TIOParamsVals tp(nullptr);
    TIEBitmap tb;
    ASSERT_TRUE(readJpeg(thumbnail, &tb, tp));
    EXPECT_EQ(tb.GetWidth(), 160);
    EXPECT_EQ(tb.GetHeight(), 120);
    if (exiftool) {
      EXPECT_EQ(runTool("exiftool -b -ThumbnailImage -", result).output, thumbnail);
    }
  }
}

TEST(JpegExifRefresh, FailsRatherThanLoseTheCamerasBlock) {
  std::unique_ptr<TIEBitmap> pic(makePicture(64, 32));
  const Bytes unreadable = encode(
      *pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, Bytes{'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 1, 2, 3, 4, 5, 6}}}});
  for (TIEJpegTransformOp op : {jtoRotate90, jtoNone}) {
    SCOPED_TRACE(int(op));
    bool aborted = false;
    refreshed(unreadable, op, aborted);
    EXPECT_TRUE(aborted);
    EXPECT_NE(jpeg::lastFailure().find("EXIF"), std::string::npos) << jpeg::lastFailure();
  }
}

// Camera files turned a quarter: the metadata reader (which shares no code with the codec) finds every
// tag of the EXIF, GPS and maker-note directories with the bytes it had, but for the orientation, now 1,
// and the pixel dimensions, which give the turned picture's size (also where the camera's values were
// not the picture's: the Canon's 2272 x 1704 for a picture made smaller). Only the thumbnail's
// directory may say otherwise.
TEST(JpegExifRefresh, CameraFilesKeepEveryTagButOrientationAndDimensions) {
  const std::string dir = vep::test::photosDir() + "/jpg/";
  const std::string scratch = vep::test::makeTempDir("jpeg-refresh-tags");
  struct Tag {
    std::string raw, shown;
    int format;
  };
  auto tagsOf = [](const std::string& path, std::map<std::pair<int, int>, Tag>& out) {
    TimgData d;
    if (!d.ProcessFile(path) || !d.ExifInfo) return false;
    for (const TTagEntry& t : d.ExifInfo->TagList) out[{t.Kind, t.Tag}] = {t.RawValue, t.DisplayValue, t.Format};
    return true;
  };
  int compared = 0;
  for (const char* file : {"Canon_40D.jpg", "Canon_PowerShot_S40.jpg", "Fujifilm_FinePix6900ZOOM.jpg",
                           "Kodak_CX7530.jpg", "Nikon_D70.jpg", "Olympus_C8080WZ.jpg", "Panasonic_DMC-FZ30.jpg",
                           "Pentax_K10D.jpg", "Sony_HDR-HC3.jpg"}) {
    SCOPED_TRACE(file);
    const Bytes source = readFile(dir + file);
    bool aborted = false;
    const Bytes result = refreshed(source, jtoRotate90, aborted);
    ASSERT_FALSE(aborted) << jpeg::lastFailure();
    const std::string path = scratch + "/" + file;
    writeFile(path, result);
    TIOParamsVals original(nullptr), turned(nullptr);
    ASSERT_TRUE(readJpeg(source, nullptr, original, true) && readJpeg(result, nullptr, turned, true));
    std::map<std::pair<int, int>, Tag> before, after;
    ASSERT_TRUE(tagsOf(dir + file, before) && tagsOf(path, after));
    for (const auto& [key, tag] : before) {
      SCOPED_TRACE(key.second);
      const auto it = after.find(key);
      ASSERT_NE(it, after.end()) << "the tag is still there";
      const bool main = key.first == 0;
      if (main && key.second == 274) {
        EXPECT_EQ(it->second.shown, "Normal");
      } else if (main && (key.second == 40962 || key.second == 40963 || key.second == 256 || key.second == 257)) {
        const bool isX = key.second == 40962 || key.second == 256;
        EXPECT_EQ(std::atoi(it->second.shown.c_str()), isX ? turned.Width : turned.Height);
        EXPECT_EQ(it->second.format, tag.format) << "SHORT or LONG, as the camera wrote it";
      } else {
        EXPECT_EQ(it->second.raw, tag.raw);
      }
    }
    // Nothing new but an orientation where there was none.
    for (const auto& [key, tag] : after) {
      if (!before.count(key)) {
        EXPECT_EQ(key, (std::pair<int, int>(0, 274)));
      }
    }
    ++compared;
  }
  EXPECT_EQ(compared, 9);
}

// A camera's picture of 59 x 100 pixels in 16 x 16 blocks (so that every transform that trims an edge
// trims one), with orientation 6 and its pixel dimensions in its block as they are, exchanged (a
// program turned the picture and left them), or anything else. After every transform they are the
// written picture's size, as jpegtran -trim sizes the same transform, in the form the block had them
// (LONG in the Fujifilm's block), as the metadata reader reads them.
TEST(JpegExifRefresh, PixelDimensionsAreTheWrittenPicturesAfterEveryTransform) {
  const Bytes camera = readFile(vep::test::photosDir() + "/jpg/Fujifilm_FinePix_E500.jpg");
  const std::string scratch = vep::test::makeTempDir("jpeg-dimensions");
  // The camera's file with its EXIF block edited: orientation 6, the dimensions given.
  const auto declaring = [&](uint32_t x, uint32_t y) {
    Bytes out(camera.begin(), camera.begin() + 2);
    for (const jpeg::Marker& m : segments(camera)) {
      Bytes payload = m.data;
      if (isExifSegment(m)) {
        jpeg::ExifBlockEditor e;
        std::string failure;
        EXPECT_TRUE(e.open(m.data, failure) && e.setNumber(jpeg::ExifIfd::image, 274, 6, failure) &&
                    e.setNumber(jpeg::ExifIfd::exif, 40962, x, failure) &&
                    e.setNumber(jpeg::ExifIfd::exif, 40963, y, failure) && e.payload(payload, failure))
            << failure;
      }
      out.insert(out.end(), {0xFF, m.type, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)});
      out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), camera.begin() + long(firstTableOrFrame(camera)), camera.end());
    return out;
  };
  const struct {
    TIEJpegTransformOp op;
    const char* jpegtran;  // the same transform by jpegtran -trim; empty: none to compare with
    int width, height;
  } kOps[] = {
      {jtoNone, "", 59, 100},
      {jtoCrop, "", 48, 64},  // (8, 20) to (40, 70): the blocks that hold it
      {jtoFlipHorizontal, "-flip horizontal", 48, 100},
      {jtoFlipVertical, "-flip vertical", 59, 96},
      {jtoTranspose, "-transpose", 100, 59},
      {jtoTransverse, "-transverse", 96, 48},
      {jtoRotate90, "-rotate 90", 96, 59},
      {jtoRotate180, "-rotate 180", 48, 96},
      {jtoRotate270, "-rotate 270", 100, 48},
  };
  const std::pair<uint32_t, uint32_t> kDeclared[] = {{59, 100}, {100, 59}, {2048, 1536}};
  for (const auto& [x, y] : kDeclared) {
    const Bytes source = declaring(x, y);
    for (const auto& o : kOps) {
      SCOPED_TRACE(std::to_string(x) + " x " + std::to_string(y) + " declared, transform " + std::to_string(int(o.op)));
      bool aborted = false;
      const Bytes result = refreshed(source, o.op, aborted, jmcAll, TRect{8, 20, 40, 70});
      ASSERT_FALSE(aborted) << jpeg::lastFailure();
      TIOParamsVals written(nullptr);
      ASSERT_TRUE(readJpeg(result, nullptr, written, true));
      EXPECT_EQ(written.Width, o.width);
      EXPECT_EQ(written.Height, o.height);
      if (*o.jpegtran) {
        TIOParamsVals peer(nullptr);
        const ToolRun run = runTool(std::string("jpegtran -copy none -trim ") + o.jpegtran, source);
        ASSERT_TRUE(readJpeg(run.output, nullptr, peer, true));
        EXPECT_EQ(std::make_pair(peer.Width, peer.Height), std::make_pair(o.width, o.height)) << "jpegtran's size";
      }
      const std::string path = scratch + "/result.jpg";
      writeFile(path, result);
      TimgData d;
      ASSERT_TRUE(d.ProcessFile(path) && d.ExifInfo);
      std::map<uint16_t, const TTagEntry*> main;
      for (const TTagEntry& t : d.ExifInfo->TagList)
        if (t.Kind == 0) main[t.Tag] = &t;
      ASSERT_TRUE(main.count(40962) && main.count(40963));
      EXPECT_EQ(main[40962]->DisplayValue, std::to_string(o.width));
      EXPECT_EQ(main[40963]->DisplayValue, std::to_string(o.height));
      EXPECT_EQ(main[40962]->Format, 4) << "LONG, as the block had it";
      EXPECT_EQ(main[40963]->Format, 4);
    }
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
    bool aborted = false;
    const Bytes result = refreshed(source, c.op, aborted);
    ASSERT_FALSE(aborted) << jpeg::lastFailure();
    const std::string path = scratch + "/" + c.file;
    writeFile(path, result);
    // Read back by the metadata reader, which shares no code with the TIFF codec.
    TimgData after;
    ASSERT_TRUE(after.ProcessFile(path));
    ASSERT_TRUE(after.ExifInfo);
    EXPECT_EQ(after.ExifInfo->TagText("Orientation"), upright.ExifInfo->TagText("Orientation"));
  }
}

// A picture far taller than wide, textured all over: its thumbnail 160 pixels wide in its own shape is a
// strip of tens of kilobytes that one segment may not hold beside the block's own tags. It is then stored
// smaller, each side at least a pixel: its long side at 160 with the shape kept, and halved again while
// the tags leave less room. Only a block whose own tags leave no room for any thumbnail is refused, with
// that reason. A picture without EXIF gets its block through its own record, with a thumbnail made smaller
// the same way, not left out.
TEST(JpegExifRefresh, ThumbnailsOfVeryTallPicturesAreMadeToFit) {
  // A block with orientation 6, no thumbnail, and a description of Padding bytes.
  const auto block = [](size_t padding) {
    jpeg::ExifBlockEditor e;
    std::string failure;
    Bytes out;
    EXPECT_TRUE(e.open(exifPayload(6, 72, 72, 2), failure));
    if (padding) {
      EXPECT_TRUE(e.setText(jpeg::ExifIfd::image, 270, std::string(padding, 'd'), failure));
    }
    EXPECT_TRUE(e.payload(out, failure)) << failure;
    return out;
  };
  const struct {
    const char* name;
    int w, h;
    TIEJpegTransformOp op;
    int padding;         // bytes of description; -1: no EXIF block
    int thumbW, thumbH;  // 0: refused
  } kCases[] = {
      {"tall", 200, 2000, jtoNone, 0, 160, 1600},
      {"taller", 200, 4000, jtoNone, 0, 8, 160},
      {"wide, turned", 4000, 200, jtoRotate90, 0, 7, 160},  // 192 x 4000
      {"a column", 1, 400, jtoNone, 0, 1, 160},            // 160 wide, 64,000 rows
      {"a row, turned", 400, 1, jtoRotate90, 0, 1, 160},
      {"tall, beside 60 KB of tags", 200, 2000, jtoNone, 60000, 16, 160},
      {"tall, beside 64.3 KB of tags", 200, 2000, jtoNone, 64275, 8, 80},
      {"tall, beside 64.5 KB of tags", 200, 2000, jtoNone, 64500, 0, 0},
      {"taller, without EXIF", 200, 4000, jtoNone, -1, 8, 160},
      {"a column, without EXIF", 1, 400, jtoNone, -1, 1, 160},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TIEBitmap> pic(makePicture(c.w, c.h));
    std::vector<jpeg::Marker> markers;
    if (c.padding >= 0) markers.push_back({kAPP1, block(size_t(c.padding))});
    const Bytes source = encode(*pic, {.markers = markers});
    bool aborted = false;
    const Bytes result = refreshed(source, c.op, aborted);
    if (c.thumbW == 0) {
      EXPECT_TRUE(aborted);
      EXPECT_NE(jpeg::lastFailure().find("leaves no room within one segment (65533 bytes) for a thumbnail"),
                std::string::npos)
          << jpeg::lastFailure();
      continue;
    }
    ASSERT_FALSE(aborted) << jpeg::lastFailure();
    const auto s = segments(result);
    const auto exif = std::find_if(s.begin(), s.end(), isExifSegment);
    ASSERT_NE(exif, s.end());
    if (c.padding > 0) {
      EXPECT_NE(std::search_n(exif->data.begin(), exif->data.end(), c.padding, 'd'), exif->data.end())
          << "the block's own tags stay";
    }
    const RefreshedBlock b = refreshedBlock(s);
    ASSERT_TRUE(b.read) << "a thumbnail that decodes";
    EXPECT_EQ(b.orientation, 1);
    EXPECT_EQ(b.thumbWidth, c.thumbW);
    EXPECT_EQ(b.thumbHeight, c.thumbH);
  }
}

}  // namespace
