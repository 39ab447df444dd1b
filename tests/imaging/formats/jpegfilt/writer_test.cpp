// IEWriteJPEG: options from the parameter record, the kept segments written
// back once each, the metadata segments rebuilt from the record's fields, and
// metadata that cannot be stored failing the write.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "imaging/formats/jpegfilt.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"

namespace {

using namespace jpegtest;

constexpr uint8_t kAPP0 = 0xE0, kAPP1 = 0xE1, kAPP2 = 0xE2, kAPP13 = 0xED, kAPP14 = 0xEE, kCOM = 0xFE;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The result is an int so that it compares with plain literals in the assertions without a
// signedness warning.
int countOf(const std::vector<jpeg::Marker>& list, uint8_t type) {
  return int(std::count_if(list.begin(), list.end(), [&](const jpeg::Marker& m) { return m.type == type; }));
}

TEST(JpegWrite, DefaultsOfAFreshRecord) {
  std::unique_ptr<TIEBitmap> pic(makePicture(33, 17));
  TIOParamsVals p(nullptr);  // DpiX and DpiY 0: the library-wide default
  Bytes file;
  ASSERT_TRUE(writeJpeg(*pic, p, file)) << jpeg::lastFailure();
  TIOParamsVals back(nullptr);
  // A null bitmap with the last argument true reads the parameters without decoding pixels, which
  // is enough to check what the header says.
  ASSERT_TRUE(readJpeg(file, nullptr, back, true));
  EXPECT_EQ(back.DpiX, 300);
  EXPECT_EQ(back.DpiY, 300);
  EXPECT_EQ(back.JPEGColorSpace, 2);
  EXPECT_FALSE(back.JPEGProgressive);
  // A fatal assertion inside a helper ends just that helper; the wrapper makes it end this test
  // too.
  ASSERT_NO_FATAL_FAILURE(expectDefaultSamplingAndTables(file));
  EXPECT_TRUE(segments(file).size() == 1 && segments(file)[0].type == kAPP0) << "only the JFIF header";
}

// Each case pairs a change to a fresh record with a check of the file made from it. The lambdas
// capture nothing, so they convert to the plain function pointers of the table. The check receives
// both the record read back and the coefficient data, because sampling factors and quantization
// tables are seen in the latter.
TEST(JpegWrite, OptionsOfTheRecordReadBack) {
  std::unique_ptr<TIEBitmap> pic(makePicture(33, 17));
  const struct {
    const char* name;
    void (*set)(TIOParamsVals&);
    void (*check)(const TIOParamsVals&, const Coefficients&);
  } kCases[] = {
      {"grey, progressive",
       [](TIOParamsVals& p) { p.JPEGColorSpace = 1, p.JPEGProgressive = true; },
       [](const TIOParamsVals& p, const Coefficients& k) {
         EXPECT_EQ(p.JPEGColorSpace, 1);
         EXPECT_EQ(p.SamplesPerPixel, 1);
         EXPECT_TRUE(p.JPEGProgressive);
         EXPECT_EQ(k.components, 1);
       }},
      {"resolution 72 x 96",
       [](TIOParamsVals& p) { p.SetDpiX(72), p.SetDpiY(96); },
       [](const TIOParamsVals& p, const Coefficients&) {
         EXPECT_EQ(p.DpiX, 72);
         EXPECT_EQ(p.DpiY, 96);
       }},
      {"1x1 sampling, quality 100",
       [](TIOParamsVals& p) { p.JPEGChromaSubsampling = 2, p.JPEGQuality = 100; },
       [](const TIOParamsVals&, const Coefficients& k) {
         EXPECT_EQ(k.h, (std::vector<int>{1, 1, 1}));
         // Quality 100 scales the quantization steps down to their minimum of 1, so the first
         // entry of the first table shows that the setting arrived.
         EXPECT_EQ(k.quant[0][0], 1);
       }},
      {"CMYK", [](TIOParamsVals& p) { p.JPEGColorSpace = 3; },
       [](const TIOParamsVals& p, const Coefficients& k) {
         EXPECT_EQ(p.JPEGColorSpace, 3);
         EXPECT_EQ(p.SamplesPerPixel, 4);
         EXPECT_EQ(k.components, 4);
       }},
      {"RGB", [](TIOParamsVals& p) { p.JPEGColorSpace = 0; },
       [](const TIOParamsVals& p, const Coefficients&) { EXPECT_EQ(p.JPEGColorSpace, 0); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p(nullptr);
    c.set(p);
    Bytes file;
    ASSERT_TRUE(writeJpeg(*pic, p, file)) << jpeg::lastFailure();
    TIOParamsVals back(nullptr);
    ASSERT_TRUE(readJpeg(file, nullptr, back, true));
    Coefficients k;
    ASSERT_TRUE(readCoefficients(file, k));
    c.check(back, k);
  }
}

TEST(JpegWrite, ResavingWritesEachKeptSegmentOnce) {
  std::unique_ptr<TIEBitmap> pic(makePicture(24, 16));
  // The types are interleaved on purpose: comments stand between the two APP13 parts, so the test
  // can tell grouping by type from plain file order. The first payload contains a zero byte, hence
  // the explicit length of 6.
  const std::vector<jpeg::Marker> kept = {{kAPP0, bytesOf(std::string("JFXX\0\x10", 6))},
                                          {kCOM, bytesOf("first")},
                                          {kAPP13, bytesOf("photoshop part one")},
                                          {kCOM, bytesOf("second")},
                                          {kAPP13, bytesOf("photoshop part two")}};
  TIOParamsVals p(nullptr);
  TIEBitmap bmp;
  // Picture and record come from the same read, so the record carries the segments of the source
  // into the write below.
  ASSERT_TRUE(readJpeg(encode(*pic, {.markers = kept}), &bmp, p));
  Bytes file;
  ASSERT_TRUE(writeJpeg(bmp, p, file)) << jpeg::lastFailure();
  const std::vector<jpeg::Marker> written = segments(file);
  // The library's JFIF header, then the kept segments by type, each kind in
  // its file order (a Photoshop block split over two segments stays whole).
  const std::vector<jpeg::Marker> expected = {{kAPP0, {}}, kept[0], kept[2], kept[4], kept[1], kept[3]};
  // Fatal, since the loop below indexes both lists by the same counter.
  ASSERT_EQ(written.size(), expected.size());
  // The expected list has an empty payload for the JFIF header, as its version and density fields
  // are not at issue here. Its five-byte signature is compared instead, and the loop starts at 1.
  EXPECT_EQ(std::string(written[0].data.begin(), written[0].data.begin() + 5), std::string("JFIF\0", 5));
  for (size_t i = 1; i < expected.size(); ++i) {
    EXPECT_EQ(written[i].type, expected[i].type) << i;
    EXPECT_EQ(written[i].data, expected[i].data) << i;
  }

  // A CMYK file's Adobe marker is stored but never written back: the library
  // writes its own when the new file needs one.
  TIOParamsVals cmyk(nullptr);
  ASSERT_TRUE(readJpeg(encode(*pic, {.colorSpace = 3}), &bmp, cmyk));
  // Going back to colour space 2, the default of a fresh record, gives a file that needs no Adobe
  // marker. One found in the output could therefore only be the stored segment written back.
  cmyk.JPEGColorSpace = 2;
  ASSERT_TRUE(writeJpeg(bmp, cmyk, file));
  EXPECT_EQ(countOf(segments(file), kAPP14), 0);
}

TEST(JpegWrite, MetadataSegmentsAreRebuiltFromTheRecord) {
  std::unique_ptr<TIEBitmap> pic(makePicture(24, 16));
  // sizeof takes in the whole identifier array, including its closing zero byte, which belongs to
  // the segment signature and separates it from the packet.
  Bytes oldXmp(IEXMPIdentifier, IEXMPIdentifier + sizeof IEXMPIdentifier);
  const std::string oldPacket = "<old/>";
  oldXmp.insert(oldXmp.end(), oldPacket.begin(), oldPacket.end());
  // A Photoshop resolution resource (0x03ED) with an empty name, 16 bytes.
  Bytes photoshop = bytesOf(std::string("Photoshop 3.0\0" "8BIM\x03\xED\0\0\0\0\0\x10", 26));
  // The 26 bytes above are the 14-byte signature, the 4-byte resource mark, a 2-byte id, a 2-byte
  // empty name and a 4-byte length of 16. These zeros are the resource data that length announces.
  photoshop.insert(photoshop.end(), 16, 0);
  const Bytes source = encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, oldXmp}, {kAPP13, photoshop}}});

  // Loads the same source afresh for each change, so the cases don't affect one another. It uses
  // EXPECT throughout because a fatal assertion can't be used in a function that returns a value.
  auto rewrite = [&](void (*change)(TIOParamsVals&)) {
    TIOParamsVals p(nullptr);
    TIEBitmap bmp;
    EXPECT_TRUE(readJpeg(source, &bmp, p));
    change(p);
    Bytes file;
    EXPECT_TRUE(writeJpeg(bmp, p, file)) << jpeg::lastFailure();
    // The record then holds what was written, in its order (the library's JFIF header aside).
    const std::vector<jpeg::Marker> written = segments(file);
    // The extra one is the JFIF header, which is in the file but not in the record. The same shift
    // by one pairs record entry i with file segment i + 1 below.
    EXPECT_EQ(size_t(p.JPEGMarkers.Count()) + 1, written.size());
    // Both bounds are tested so that a wrong count, already reported above, doesn't lead to
    // reading outside the segment list.
    for (int32_t i = 0; i < p.JPEGMarkers.Count() && size_t(i) + 1 < written.size(); ++i) {
      EXPECT_EQ(p.JPEGMarkers.MarkerType(i), written[size_t(i) + 1].type);
      EXPECT_EQ(Bytes(p.JPEGMarkers.MarkerData(i), p.JPEGMarkers.MarkerData(i) + p.JPEGMarkers.MarkerLength(i)),
                written[size_t(i) + 1].data);
    }
    return written;
  };
  {
    SCOPED_TRACE("a new XMP packet replaces the old segment");
    const auto s = rewrite([](TIOParamsVals& p) { p.XMPInfo = "<new/>"; });
    ASSERT_EQ(countOf(s, kAPP1), 1);
    for (const auto& m : s) {
      if (m.type == kAPP1) {
        // The packet is the tail of the segment after the identifier, and "<new/>" has six
        // characters.
        EXPECT_EQ(std::string(m.data.end() - 6, m.data.end()), "<new/>");
      }
    }
  }
  {
    SCOPED_TRACE("an emptied XMP packet leaves no segment");
    EXPECT_EQ(countOf(rewrite([](TIOParamsVals& p) { p.XMPInfo.clear(); }), kAPP1), 0);
  }
  {
    SCOPED_TRACE("the Photoshop resolution follows the record's");
    const auto s = rewrite([](TIOParamsVals& p) { p.SetDpiX(300), p.SetDpiY(200); });
    ASSERT_EQ(countOf(s, kAPP13), 1);
    for (const auto& m : s)
      if (m.type == kAPP13) {
        // Each resolution is a big-endian 16.16 fixed-point number followed by two 16-bit units.
        // 300 is 0x012C, giving 01 2C 00 00, and 200 is 0x00C8, giving 00 C8 00 00; the units are
        // 1, pixels per inch and inches.
        const Bytes expected = {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0x00, 0xC8, 0, 0, 0, 1, 0, 1};
        EXPECT_EQ(Bytes(m.data.end() - 16, m.data.end()), expected);
      }
  }
  {
    SCOPED_TRACE("changed IPTC data go into the APP13 segment beside its other resources");
    const auto s = rewrite([](TIOParamsVals& p) { p.IPTCInfo.AddItem(2, 120, "caption", 7); });
    ASSERT_EQ(countOf(s, kAPP13), 1);
    for (const auto& m : s)
      if (m.type == kAPP13) {
        TIEIPTCInfoList back;
        ASSERT_TRUE(back.LoadFromBuffer(m.data.data(), int32_t(m.data.size())));
        EXPECT_EQ(back.Count(), 1);
        // Bytes 14 to 25 of the source segment are the resource header without the Photoshop
        // signature. They are searched for anywhere, because the added IPTC resource may stand
        // before or after them.
        EXPECT_TRUE(std::search(m.data.begin(), m.data.end(), photoshop.begin() + 14, photoshop.begin() + 26) !=
                    m.data.end())
            << "the resolution resource stays";
      }
  }
  {
    SCOPED_TRACE("IPTC data of a record without segments (a TIFF load) are written");
    TIOParamsVals p(nullptr);
    p.IPTCInfo.AddItem(2, 25, "keyword", 7);
    // Adding an item may mark the list as changed. Clearing the flag checks that the data are
    // written because the record has no segment holding them, not because of an edit.
    p.IPTCInfo.Modified = false;
    Bytes file;
    ASSERT_TRUE(writeJpeg(*pic, p, file));
    EXPECT_EQ(countOf(segments(file), kAPP13), 1);
  }
  {
    SCOPED_TRACE("ICC chunks by their sequence numbers");
    TIOParamsVals p(nullptr);
    // The chunks are added in the wrong order, 2 before 1. Each one is the 12-byte signature, its
    // sequence number, the total of 2 and a single data byte, so the number is at index 12 of the
    // payload.
    for (uint8_t seq : {2, 1}) {
      const Bytes chunk = bytesOf(std::string("ICC_PROFILE\0", 12) + char(seq) + '\x02' + char('a' + seq));
      p.JPEGMarkers.AddMarker(kAPP2, chunk.data(), uint16_t(chunk.size()));
    }
    Bytes file;
    ASSERT_TRUE(writeJpeg(*pic, p, file));
    const auto s = segments(file);
    // The JFIF header and the two chunks; fatal because the next lines index into the list.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].data[12], 1);
    EXPECT_EQ(s[2].data[12], 2);
  }
}

TEST(JpegWrite, MetadataThatCannotBeStoredFailsTheWrite) {
  std::unique_ptr<TIEBitmap> pic(makePicture(24, 16));
  const struct {
    const char* name;
    void (*set)(TIOParamsVals&);
    const char* reason;
  } kCases[] = {
      {"XMP packet over one segment", [](TIOParamsVals& p) { p.XMPInfo.assign(65505, 'x'); }, "XMP"},
      {"kept segment over one segment",
       [](TIOParamsVals& p) {
         // 65535 is the largest length the uint16_t argument can carry without wrapping. It is
         // still too much for a segment, whose 16-bit length field counts its own two bytes and
         // leaves 65533 for the payload.
         const Bytes big(65535, 'c');
         p.JPEGMarkers.AddMarker(0xFE, big.data(), uint16_t(big.size()));
       },
       "kept segment"},
      {"IPTC block over one segment",
       [](TIOParamsVals& p) {
         // No single item reaches the limit, but three of them make 90000 bytes of text, so it is
         // the assembled block that exceeds one segment.
         const std::string text(30000, 'k');
         for (int i = 0; i < 3; ++i) p.IPTCInfo.AddItem(2, 25, text.data(), int32_t(text.size()));
       },
       "IPTC"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p(nullptr);
    c.set(p);
    Bytes file;
    EXPECT_FALSE(writeJpeg(*pic, p, file));
    EXPECT_TRUE(file.empty()) << "nothing is written";
    // The message has to name the kind of metadata at fault, so a write failing for an unrelated
    // cause doesn't pass.
    EXPECT_NE(jpeg::lastFailure().find(c.reason), std::string::npos) << jpeg::lastFailure();
  }
  // The largest packet that fits is written.
  TIOParamsVals fits(nullptr);
  // The XMP signature takes 29 bytes, and 29 + 65504 is exactly the 65533 bytes a segment can
  // hold. The failing case above is one byte longer.
  fits.XMPInfo.assign(65504, 'x');
  Bytes file;
  EXPECT_TRUE(writeJpeg(*pic, fits, file)) << jpeg::lastFailure();

  // EXIF fields are written as a rebuilt block, or the write fails: never a
  // file that silently lost them.
  TIOParamsVals exif(nullptr);
  TIEBitmap bmp;
  // The source already has an EXIF segment, so the record holds one as a kept segment and a
  // rebuilt block could end up beside it. The count below rules that out.
  ASSERT_TRUE(readJpeg(encode(*pic, {.markers = std::vector<jpeg::Marker>{{kAPP1, exifPayload(3, 72, 72, 2)}}}),
                       &bmp, exif));
  exif.EXIFPresent = true;
  exif.EXIFDateTime = "2011:02:03 04:05:06";
  const bool written = writeJpeg(bmp, exif, file);
  ASSERT_TRUE(written) << jpeg::lastFailure();
  int exifSegments = 0;
  // XMP packets share the APP1 type, so the payload's signature is tested as well.
  for (const auto& m : segments(file))
    if (m.type == kAPP1 && IEIsEXIFMarker(m.data.data(), int32_t(m.data.size()))) ++exifSegments;
  EXPECT_EQ(exifSegments, 1) << "the rebuilt block replaces the loaded one";
  TIOParamsVals back(nullptr);
  ASSERT_TRUE(readJpeg(file, nullptr, back, true));
  EXPECT_EQ(back.EXIFDateTime, "2011:02:03 04:05:06");
}

// Covers both forms of having no picture: an empty bitmap through the helper, and a null pointer.
// The null case calls the writer directly because the helper takes a reference. Failure is then
// seen through the abort flag, which the progress context holds by pointer, so the local variable
// has to outlive the call.
TEST(JpegWrite, NothingToWriteFails) {
  TIOParamsVals p(nullptr);
  TIEBitmap empty;
  Bytes file;
  EXPECT_FALSE(writeJpeg(empty, p, file));
  EXPECT_TRUE(file.empty());
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  TMemoryStream out;
  IEWriteJPEG(out, nullptr, p, progress);
  EXPECT_TRUE(aborted);
}

}  // namespace
