// Byte-level marker walks: EXIF segment replacement and the stream length.
#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/formats/jpegfilt.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"
#include "tests/support/testsupport.h"

namespace {

using namespace jpegtest;

// A JPEG stream written byte by byte.
class JpegBytes {
 public:
  // Start and end markers are two bytes with no length field, so both go through raw; segment
  // would add a length and shift what follows.
  JpegBytes& soi() { return raw({0xFF, 0xD8}); }
  JpegBytes& eoi() { return raw({0xFF, 0xD9}); }
  JpegBytes& segment(uint8_t m, const std::string& payload) {
    // The length field counts its own two bytes but not the marker, so the 4-byte payload JFIF
    // gives 00 06. A payload above 65533 bytes would be cut by the casts.
    const size_t n = payload.size() + 2;
    raw({0xFF, m, uint8_t(n >> 8), uint8_t(n)});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }
  // APP1 carries both EXIF and XMP, and this header tells them apart. The explicit length 6 keeps
  // its two zero bytes, which a string built from a plain literal would lose. The repeated tag
  // byte shows which segment is which when a test writes two.
  JpegBytes& exif(const std::string& rest = "MM\0*old", char tag = 'o') {
    return segment(0xE1, std::string("Exif\0\0", 6) + rest + std::string(8, tag));
  }
  JpegBytes& xmp() { return segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34)); }
  // Tables, frame and scan with stuffed bytes and a restart marker in the data.
  JpegBytes& image() {
    segment(0xDB, std::string(65, '\x01'));
    segment(0xC0, std::string("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9));
    segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
    // FF 00 stands for a data byte FF, and FF D0 is a restart marker without a length; neither
    // ends the scan. The closing FF 00 sits right before the end marker, where a misread pair
    // would hide it.
    return raw({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0x00});
  }
  JpegBytes& raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  Bytes bytes;
};

const Bytes kBlock = [] {
  const std::string s = std::string("Exif\0\0", 6) + "II*\0NEWBLOCK";
  return Bytes(s.begin(), s.end());
}();

struct Replaced {
  bool ok;
  std::string failure;
  Bytes out;
};

// locateExifSplice fills in splice, then replaceExif copies the stream with it, starting again
// from position 0. When the first pass fails the second is skipped, so failure keeps the first
// reason. The output is handed over even on failure, so tests can look at what was written.
Replaced replace(const Bytes& source, const Bytes& block = kBlock) {
  TIEMemStream in(source.data(), int64_t(source.size()));
  TMemoryStream out;
  Replaced r;
  jpeg::ExifSplice splice;
  r.ok = jpeg::locateExifSplice(in, splice, r.failure);
  in.SetPosition(0);
  r.ok = r.ok && jpeg::replaceExif(in, out, block, splice, nullptr, r.failure);
  r.out = out.Bytes();
  return r;
}

Bytes newSegment() {
  JpegBytes j;
  j.segment(0xE1, std::string(kBlock.begin(), kBlock.end()));
  return j.bytes;
}

TEST(JpegReplaceExif, TheNewSegmentLandsWhereTheFileAllowsAndTheRestIsKept) {
  // Loose bytes with an FF D8 among them follow the end of image. They must be copied as they are,
  // not taken for another picture.
  const Bytes tail = JpegBytes().image().eoi().raw({'t', 'r', 'a', 'i', 'l', 0xFF, 0xD8}).bytes;
  // The cases pin down where the new segment goes: after APP0 when there is one, even if the old
  // EXIF came later; otherwise in place of a leading EXIF segment or after a leading XMP one;
  // otherwise right after the start of image. Old EXIF segments are dropped, the other segments
  // keep their order.
  const struct {
    const char* name;
    Bytes source, before, after;  // expected: before, the new segment, after, the tail
  } kCases[] = {
      {"after APP0, XMP kept", JpegBytes().soi().segment(0xE0, "JFIF").exif().xmp().bytes,
       JpegBytes().soi().segment(0xE0, "JFIF").bytes, JpegBytes().xmp().bytes},
      {"in place of the first APP1, before ICC", JpegBytes().soi().exif().segment(0xE2, "ICC_PROFILE").bytes,
       JpegBytes().soi().bytes, JpegBytes().segment(0xE2, "ICC_PROFILE").bytes},
      {"after the XMP segment that comes first, the old one dropped", JpegBytes().soi().xmp().exif().bytes,
       JpegBytes().soi().xmp().bytes, {}},
      {"after APP0, ahead of the XMP and ICC segments the old one followed",
       JpegBytes().soi().segment(0xE0, "JFIF").xmp().segment(0xE2, "ICC_PROFILE").exif().segment(0xFE, "c").bytes,
       JpegBytes().soi().segment(0xE0, "JFIF").bytes,
       JpegBytes().xmp().segment(0xE2, "ICC_PROFILE").segment(0xFE, "c").bytes},
      {"in place of an APP1 that holds only the EXIF header",
       JpegBytes().soi().segment(0xE1, std::string("Exif\0", 5)).segment(0xE2, "x").bytes, JpegBytes().soi().bytes,
       JpegBytes().segment(0xE2, "x").bytes},
      {"after APP0, an APP1 that holds only the EXIF header dropped",
       JpegBytes().soi().segment(0xE0, "JFIF").segment(0xE1, std::string("Exif\0\0", 6)).bytes,
       JpegBytes().soi().segment(0xE0, "JFIF").bytes, {}},
      {"an APP1 of \"Exif\" without its zero byte is no EXIF segment and stays",
       JpegBytes().soi().segment(0xE1, "Exif-like text").bytes, JpegBytes().soi().segment(0xE1, "Exif-like text").bytes,
       {}},
      {"the first EXIF segment replaced, a later one dropped",
       JpegBytes().soi().exif().segment(0xFE, "c").exif("II*\0second", 's').bytes, JpegBytes().soi().bytes,
       JpegBytes().segment(0xFE, "c").bytes},
      {"a later EXIF segment after a table dropped too",
       JpegBytes().soi().exif().segment(0xDD, std::string(2, '\0')).exif("II*\0second", 's').bytes,
       JpegBytes().soi().bytes, JpegBytes().segment(0xDD, std::string(2, '\0')).bytes},
      {"after an XMP APP1 that comes first, without EXIF", JpegBytes().soi().xmp().segment(0xE2, "x").bytes,
       JpegBytes().soi().xmp().bytes, JpegBytes().segment(0xE2, "x").bytes},
      {"no APP0 or APP1: right after the start of image", JpegBytes().soi().segment(0xE2, "x").bytes,
       JpegBytes().soi().bytes, JpegBytes().segment(0xE2, "x").bytes},
      {"a fill byte before the tables", JpegBytes().soi().segment(0xE0, "JFIF").raw({0xFF}).bytes,
       JpegBytes().soi().segment(0xE0, "JFIF").bytes, JpegBytes().raw({0xFF}).bytes},
  };
  const Bytes seg = newSegment();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes source = c.source;
    source.insert(source.end(), tail.begin(), tail.end());
    const Replaced r = replace(source);
    ASSERT_TRUE(r.ok) << r.failure;
    Bytes expected = c.before;
    for (const Bytes* part : {&seg, &c.after, &tail}) expected.insert(expected.end(), part->begin(), part->end());
    EXPECT_EQ(r.out, expected);
  }
}

// A multi-picture file (CIPA DC-007): the index in the first picture gives the first picture's size and
// the second's offset from the index's own TIFF header. Whether the EXIF segment that changes size lies
// before the index or after it, the index still leads to the second picture.
TEST(JpegReplaceExif, TheMultiPictureIndexFollowsTheNewBlock) {
  auto le32 = [](Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  // Offsets count from the II that follows MPF and its zero byte: the directory is at 8, its one
  // entry at 10, the zero link to a next directory at 22, and two 16-byte picture records at 26
  // and 42. In a record the size is at byte 4 and the offset at byte 8.
  auto index = [&](uint32_t firstSize, uint32_t secondOffset) {
    Bytes p = {'M', 'P', 'F', 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
    p.insert(p.end(), {0x02, 0xB0, 7, 0, 32, 0, 0, 0, 26, 0, 0, 0});  // MPEntry, 32 bytes at 26
    le32(p, 0);
    le32(p, 0x20030000), le32(p, firstSize), le32(p, 0), le32(p, 0);
    le32(p, 0x00020002), le32(p, 9), le32(p, secondOffset), le32(p, 0);
    return std::string(p.begin(), p.end());
  };
  const Bytes second = JpegBytes().soi().segment(0xFE, "second").eoi().bytes;
  // With the old EXIF ahead of the index, the header and the end of the picture move together, so
  // the size changes but the offset does not. With it behind, the new segment still lands after
  // APP0, ahead of the index, and the offset shrinks by the length of the old segment.
  for (const bool exifFirst : {true, false}) {
    SCOPED_TRACE(exifFirst ? "EXIF before the index" : "EXIF after the index");
    // The index's size and offset are filled in once the layout is known.
    auto build = [&](uint32_t firstSize, uint32_t offset) {
      JpegBytes j;
      j.soi().segment(0xE0, "JFIF");
      if (exifFirst) j.exif();
      j.segment(0xE2, index(firstSize, offset));
      if (!exifFirst) j.exif();
      return j.image().eoi().bytes;
    };
    // Size and offset have a fixed width, so a build with zeros already has the final layout. The
    // second picture is appended directly, so it starts at probe.size(), and its offset is that
    // minus the position of the TIFF header.
    const Bytes probe = build(0, 0);
    const Bytes mpf = {'M', 'P', 'F', 0};
    const size_t header = size_t(std::search(probe.begin(), probe.end(), mpf.begin(), mpf.end()) - probe.begin()) + 4;
    Bytes source = build(uint32_t(probe.size()), uint32_t(probe.size() - header));
    source.insert(source.end(), second.begin(), second.end());
    const Replaced r = replace(source);
    ASSERT_TRUE(r.ok) << r.failure;
    // The index as the result holds it.
    const size_t at = size_t(std::search(r.out.begin(), r.out.end(), mpf.begin(), mpf.end()) - r.out.begin());
    ASSERT_LT(at, r.out.size());
    auto u32 = [&](size_t i) {
      return uint32_t(r.out[i]) | uint32_t(r.out[i + 1]) << 8 | uint32_t(r.out[i + 2]) << 16 |
             uint32_t(r.out[i + 3]) << 24;
    };
    // Skips MPF and its zero byte, then the 26 bytes before the picture records. The second
    // record's offset field is therefore at entries + 24.
    const size_t entries = at + 4 + 26;
    const uint32_t firstSize = u32(entries + 4), offset = u32(entries + 16 + 8);
    EXPECT_EQ(firstSize, r.out.size() - second.size()) << "the first picture's new size";
    ASSERT_LE(at + 4 + offset + second.size(), r.out.size());
    EXPECT_TRUE(std::equal(second.begin(), second.end(), r.out.begin() + long(at + 4 + offset)))
        << "the offset leads to the second picture";
  }
}

TEST(JpegReplaceExif, EmptyCommentAndTrailingBytesPassUnchanged) {
  // The comment's length 2 covers just the length field, so there are no payload bytes to copy and
  // the next marker follows at once.
  const Bytes source = JpegBytes().soi().segment(0xE0, "JFIF").raw({0xFF, 0xFE, 0x00, 0x02}).image().eoi().bytes;
  const Replaced r = replace(source);
  ASSERT_TRUE(r.ok) << r.failure;
  Bytes expected = JpegBytes().soi().segment(0xE0, "JFIF").bytes;
  const Bytes seg = newSegment();
  expected.insert(expected.end(), seg.begin(), seg.end());
  const Bytes rest = JpegBytes().raw({0xFF, 0xFE, 0x00, 0x02}).image().eoi().bytes;
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(r.out, expected);
}

TEST(JpegReplaceExif, FailuresLeaveNothingToReplaceAFileWith) {
  const Bytes good = JpegBytes().soi().segment(0xE0, "JFIF").image().eoi().bytes;
  // outputEmpty marks failures found before anything is written; the others may leave a partial
  // copy, so a caller has to go by the result and not by the output. A block of 65534 bytes needs
  // length 65536, one more than the field holds, and a length of 1 cannot even cover the field
  // itself.
  const struct {
    const char* name;
    Bytes source;
    Bytes block;
    const char* reason;
    bool outputEmpty;
  } kCases[] = {
      {"block over one segment", good, Bytes(65534, 'x'), "exceeds one segment", true},
      {"no start of image", JpegBytes().segment(0xE0, "JFIF").image().eoi().bytes, kBlock, "start-of-image", true},
      {"invalid marker", JpegBytes().soi().segment(0xE0, "JFIF").raw({0xFF, 0x05}).bytes, kBlock, "invalid marker", false},
      {"fill bytes", JpegBytes().soi().segment(0xE0, "JFIF").raw({0xFF, 0xFF, 0xDB}).bytes, kBlock, "invalid marker",
       false},
      {"segment length 1", JpegBytes().soi().segment(0xE0, "JFIF").raw({0xFF, 0xDB, 0x00, 0x01}).bytes, kBlock,
       "invalid marker", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Replaced r = replace(c.source, c.block);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.failure.find(c.reason), std::string::npos) << r.failure;
    if (c.outputEmpty) {
      EXPECT_TRUE(r.out.empty());
    }
  }
  // The largest block that fits: length field FF FF.
  const Replaced big = replace(good, Bytes(65533, 'x'));
  ASSERT_TRUE(big.ok);
  // Start of image and APP0 take 2 + 8 bytes, so the new marker is at 10 and its length at 12 and
  // 13: 65533 + 2 = 65535.
  const size_t at = JpegBytes().soi().segment(0xE0, "JFIF").bytes.size();
  EXPECT_EQ(big.out[at + 2], 0xFF);
  EXPECT_EQ(big.out[at + 3], 0xFF);

  // A destination that fills up: false, so the file is not replaced.
  TIEMemStream in(good.data(), int64_t(good.size()));
  ShortStream disk(10);
  std::string failure;
  jpeg::ExifSplice splice;
  // Locating reads the source and must succeed, so that the failure below can come from the full
  // destination alone.
  ASSERT_TRUE(jpeg::locateExifSplice(in, splice, failure));
  in.SetPosition(0);
  EXPECT_FALSE(jpeg::replaceExif(in, disk, kBlock, splice, nullptr, failure));
  EXPECT_NE(failure.find("written whole"), std::string::npos) << failure;
}

TEST(JpegReplaceExif, CameraFileKeepsItsImageDataByteForByte) {
  const Bytes source = readFile(vep::test::photosDir() + "/jpg/Canon_40D.jpg");
  ASSERT_FALSE(source.empty());
  const Replaced r = replace(source);
  ASSERT_TRUE(r.ok) << r.failure;
  // Everything from the first table or frame marker on is the same.
  auto firstTable = [](const Bytes& b) {
    // Starts behind the start of image and steps over APPn and comment segments, whose codes are
    // E0 and up. A step is the two marker bytes plus the big-endian length; the first lower code,
    // a table or frame, ends the walk.
    size_t i = 2;
    while (i + 3 < b.size() && b[i] == 0xFF && b[i + 1] >= 0xE0) i += 2 + (size_t(b[i + 2]) << 8 | b[i + 3]);
    return i;
  };
  const size_t a = firstTable(source), b = firstTable(r.out);
  // Equal lengths must be settled first, because std::equal below gets no end for the second
  // range.
  ASSERT_EQ(source.size() - a, r.out.size() - b);
  EXPECT_TRUE(std::equal(source.begin() + long(a), source.end(), r.out.begin() + long(b)));
  // Exactly one EXIF segment, the new one.
  int exifSegments = 0;
  for (size_t i = 2; i < b; i += 2 + (size_t(r.out[i + 2]) << 8 | r.out[i + 3]))
    if (r.out[i + 1] == 0xE1 && std::equal(r.out.begin() + long(i) + 4, r.out.begin() + long(i) + 8, "Exif")) {
      ++exifSegments;
      EXPECT_TRUE(std::equal(kBlock.begin(), kBlock.end(), r.out.begin() + long(i) + 4));
    }
  EXPECT_EQ(exifSegments, 1);
}

TEST(JpegStreamLength, CountsUpToTheEndOfImage) {
  // The APP1 payload is itself FF D9. A plain search for the end marker would stop there, so the
  // count has to step over segments by their length.
  const Bytes image = JpegBytes().soi().segment(0xE0, "JFIF").segment(0xE1, std::string("\xFF\xD9", 2)).image().eoi().bytes;
  // The result counts from the stream's position at the call, not from its beginning, and the
  // position is put back afterwards. With segment length 0 the count stops behind the length
  // field: 2 + 2 + 2 = 6, leaving out the two bytes of 7.
  const struct {
    const char* name;
    Bytes bytes;
    int64_t start;
    int32_t expected;
  } kCases[] = {
      {"trailing bytes after EOI", [&] { Bytes b = image; b.insert(b.end(), {1, 2, 3}); return b; }(), 0,
       int32_t(image.size())},
      {"from a later position", [&] { Bytes b(5, 0); b.insert(b.end(), image.begin(), image.end()); return b; }(), 5,
       int32_t(image.size())},
      {"no EOI: to the end", Bytes(image.begin(), image.end() - 2), 0, int32_t(image.size() - 2)},
      {"segment length 0 does not hang", JpegBytes().soi().raw({0xFF, 0xDB, 0x00, 0x00, 7, 7}).bytes, 0, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEMemStream s(c.bytes.data(), int64_t(c.bytes.size()));
    s.SetPosition(c.start);
    EXPECT_EQ(IEJPEGStreamLength(s), c.expected);
    EXPECT_EQ(s.Position(), c.start);
  }
}

}  // namespace
