// The per-format saves: the pixel formats the writers are handed, and the
// JPEG save's metadata segments: one EXIF block, XMP as the record says,
// IPTC written into the Photoshop block without losing its other resources,
// the Photoshop resolution, and blocks too large for a segment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "imaging/formats/jpegfilt/internal.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;
using Segments = std::vector<std::pair<uint8_t, Bytes>>;

// Saves pictures as JPEG through the component, splits the written bytes into marker segments and
// checks those. The small builders below make Photoshop resources and IPTC datasets by hand, so
// the expected bytes do not come from the library under test. Resave loads such a file, a test
// then changes the record in io.Params, and save() writes it out again; other tests fill the
// record directly. Where a block cannot be written, the save has to abort with the stream still
// empty. Some checks use exiftool as an independent reader and are skipped without it.
constexpr uint8_t kAPP1 = 0xE1, kAPP13 = 0xED;

// One Photoshop image resource: "8BIM", ID, Pascal name padded to even, size, data padded to even.
Bytes resource(uint16_t id, const std::string& name, const Bytes& data) {
  Bytes r = bytesOf("8BIM");
  // Numbers in a resource are big-endian, whatever the machine's own order.
  r.push_back(uint8_t(id >> 8));
  r.push_back(uint8_t(id));
  r.push_back(uint8_t(name.size()));
  r.insert(r.end(), name.begin(), name.end());
  // Signature and ID take six bytes, so the parity here is that of the length byte plus the name:
  // an empty name makes 7 and gets a zero, "r" makes 8 and gets none.
  if (r.size() % 2) r.push_back(0);
  // The size field holds the length without padding: "thumb" is entered as 5 although six bytes
  // follow.
  const auto n = uint32_t(data.size());
  r.insert(r.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  r.insert(r.end(), data.begin(), data.end());
  if (r.size() % 2) r.push_back(0);
  return r;
}
Bytes photoshopBlock(const std::vector<Bytes>& resources) {
  Bytes b(std::begin("Photoshop 3.0"), std::end("Photoshop 3.0"));  // with its zero byte
  // The header has 14 bytes and each resource is already padded, so every resource starts at an
  // even offset.
  for (const Bytes& r : resources) b.insert(b.end(), r.begin(), r.end());
  return b;
}
// A dataset is a five-byte head and the text, without padding: "old caption" in 2:120 starts 1C 02
// 78 00 0B. The length has two bytes, and its top bit has another meaning in IPTC, so texts must
// stay below 32768 bytes.
Bytes iptcDataset(uint8_t record, uint8_t dataset, const std::string& text) {
  Bytes d = {0x1C, record, dataset, uint8_t(text.size() >> 8), uint8_t(text.size())};
  d.reserve(d.size() + text.size());
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

// Counts the segments of one type. The optional test is needed for APP1, which carries both EXIF
// and XMP.
int countOf(const Segments& s, uint8_t type, bool (*is)(const Bytes&) = nullptr) {
  int n = 0;
  for (const auto& [t, data] : s) n += t == type && (!is || is(data));
  return n;
}
bool isExif(const Bytes& d) { return IEIsEXIFMarker(d.data(), int32_t(d.size())); }
bool isXmp(const Bytes& d) { return IEFindXMPPacket(d.data(), int32_t(d.size())) != nullptr; }
// The pointer leads into the given list and is valid only as long as that list. It is null if the
// type is absent, so callers assert the count before they dereference it.
const Bytes* firstOf(const Segments& s, uint8_t type) {
  for (const auto& [t, data] : s)
    if (t == type) return &data;
  return nullptr;
}

// A component that loaded File, and what its JPEG stream save writes after Change.
struct Resave {
  TVaradIvIO io{nullptr};
  // EXPECT is used because googletest's ASSERT macros cannot return from a constructor; after a
  // failed load the test therefore runs on.
  explicit Resave(const Bytes& file) {
    ByteStream in(file);
    io.LoadFromStream(in);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params->FileType, 3);
  }
  // Can be called repeatedly with changes to the record in between, each time into a fresh stream.
  // It expects success, so tests of a failing save call SaveToStreamJPEG themselves.
  Segments save() {
    TMemoryStream out;
    io.SaveToStreamJPEG(out);
    EXPECT_FALSE(io.Aborting);
    return jpegSegments(streamBytes(out));
  }
};

// The conversion happens in place, so the bitmap's format after the save shows what the writer
// received: ie8p and ie8g are widened to ie24RGB, ie1g and ie24RGB pass unchanged.
TEST(JpegSave, PixelFormatsTheWriterIsHanded) {
  const struct {
    TIEPixelFormat from, after;
  } kCases[] = {{ie8p, ie24RGB}, {ie8g, ie24RGB}, {ie1g, ie1g}, {ie24RGB, ie24RGB}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.from));
    TVaradIvIO io(nullptr);
    ASSERT_TRUE(io.IEBitmap->Allocate(9, 4, c.from));
    io.IEBitmap->Fill(1);
    TMemoryStream out;
    io.SaveToStreamJPEG(out);
    EXPECT_FALSE(io.Aborting);
    EXPECT_GT(out.Size(), 100);
    EXPECT_EQ(io.IEBitmap->GetPixelFormat(), c.after) << "the component's own bitmap is converted";
  }
}

TEST(JpegSave, IptcGoesIntoThePhotoshopBlockBesideItsOtherResources) {
  const Bytes thumbnail = bytesOf("thumb");  // odd: padded
  // Three resources with three fates: 0x03ED gets the new resolution, 0x0404 the new IPTC data,
  // and 0x040C must come back byte for byte. The name "r" makes the save find the resolution data
  // behind a name that is not empty.
  const Bytes block = photoshopBlock({resource(0x03ED, "r", Bytes(16, 0)),
                                      resource(0x0404, "", iptcDataset(2, 120, "old caption")),
                                      resource(0x040C, "", thumbnail)});
  Resave r(jpegFile(16, 16, {{kAPP13, block}}));
  ASSERT_EQ(r.io.Params->IPTCInfo.Count(), 1);
  r.io.Params->IPTCInfo.AddItem(2, 25, "keyword", 7);
  r.io.Params->SetDpiX(300);
  r.io.Params->SetDpiY(200);
  const Segments s = r.save();
  ASSERT_EQ(countOf(s, kAPP13), 1);
  const Bytes& app13 = *firstOf(s, kAPP13);
  // 300 is 0x012C and 200 is 0x00C8, each in the upper half of a four-byte fixed-point number. The
  // unit words of 1 are written by the save as well, since the loaded resource was all zeros. The
  // IPTC resource keeps its place and lists the loaded dataset before the added one.
  const Bytes expected = photoshopBlock(
      {resource(0x03ED, "r", {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0x00, 0xC8, 0, 0, 0, 1, 0, 1}),
       resource(0x0404, "", iptcDataset(2, 120, "old caption") + iptcDataset(2, 25, "keyword")),
       resource(0x040C, "", thumbnail)});
  EXPECT_EQ(app13, expected);

  // IPTC emptied: its resource goes, the others stay.
  r.io.Params->IPTCInfo.Clear();
  const Segments emptied = r.save();
  ASSERT_EQ(countOf(emptied, kAPP13), 1);
  TIEIPTCInfoList none;
  EXPECT_FALSE(none.LoadFromBuffer(firstOf(emptied, kAPP13)->data(), int32_t(firstOf(emptied, kAPP13)->size())));
  // The whole resource goes, header included: 12 bytes of header and 28 of datasets, so the block
  // shrinks from 100 bytes to 60.
  EXPECT_EQ(firstOf(emptied, kAPP13)->size(), expected.size() - resource(0x0404, "", iptcDataset(2, 120, "old caption") + iptcDataset(2, 25, "keyword")).size());
}

TEST(JpegSave, IptcOfARecordWithoutSegmentsAndOfBareBlocks) {
  {
    SCOPED_TRACE("IPTC data read from a TIFF file: no segments kept");
    TVaradIvIO io(nullptr);
    paint(*io.IEBitmap, 8, 8);
    io.Params->IPTCInfo.AddItem(2, 5, "title", 5);
    // Makes the list look loaded rather than edited; the data must be written all the same.
    io.Params->IPTCInfo.Modified = false;
    TMemoryStream out;
    io.SaveToStreamJPEG(out);
    const Segments s = jpegSegments(streamBytes(out));
    ASSERT_EQ(countOf(s, kAPP13), 1);
    TIEIPTCInfoList back;
    ASSERT_TRUE(back.LoadFromBuffer(firstOf(s, kAPP13)->data(), int32_t(firstOf(s, kAPP13)->size())));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.ItemData(0)), size_t(back.ItemSize(0))), "title");
  }
  {
    SCOPED_TRACE("a bare IPTC block holds only datasets and is replaced whole");
    // This segment has no Photoshop header, so there are no other resources to keep. The new data
    // must come out wrapped in a proper block.
    Resave r(jpegFile(8, 8, {{kAPP13, iptcDataset(2, 5, "old")}}));
    r.io.Params->IPTCInfo.Clear();
    r.io.Params->IPTCInfo.AddItem(2, 5, "new", 3);
    const Segments s = r.save();
    ASSERT_EQ(countOf(s, kAPP13), 1);
    EXPECT_EQ(Bytes(firstOf(s, kAPP13)->begin(), firstOf(s, kAPP13)->begin() + 13), bytesOf("Photoshop 3.0"));
  }
  {
    SCOPED_TRACE("a block that cannot be taken apart is not replaced by the IPTC data alone");
    // The trailing signature has no ID or size after it, so the block cannot be rebuilt. Writing
    // the IPTC data alone would lose the intact 0x040C resource.
    Resave r(jpegFile(8, 8, {{kAPP13, photoshopBlock({resource(0x040C, "", bytesOf("cut"))}) + bytesOf("8BIM")}}));
    r.io.Params->IPTCInfo.AddItem(2, 5, "new", 3);
    TMemoryStream out;
    r.io.SaveToStreamJPEG(out);
    EXPECT_TRUE(r.io.Aborting);
    EXPECT_EQ(out.Size(), 0) << "nothing is written";
  }
}

// Each block ends in a broken 0x03ED resource, the one the save would patch with the resolution.
// The record has no IPTC data, so the block need not be rebuilt and the save succeeds, unlike the
// case above.
TEST(JpegSave, DamagedResolutionResourcesAreLeftAlone) {
  const Bytes sizeField = {0, 0, 0, 16};
  // The declared lengths do not fit the bytes: a name of 40 with one byte present, a size field
  // with two of its four bytes, 16 bytes announced but 15 there, and a size of 15 where both
  // resolutions need 16. The filler 7 would show any overwritten byte.
  const struct {
    const char* name;
    Bytes app13;
  } kCases[] = {
      {"name running past the segment", bytesOf("Photoshop 3.0") + Bytes{0} + bytesOf("8BIM") + Bytes{0x03, 0xED, 40, 'n'}},
      {"size field cut", bytesOf("Photoshop 3.0") + Bytes{0} + bytesOf("8BIM") + Bytes{0x03, 0xED, 0, 0, 0, 0}},
      {"data cut short", bytesOf("Photoshop 3.0") + Bytes{0} + bytesOf("8BIM") + Bytes{0x03, 0xED, 0, 0} + sizeField + Bytes(15, 7)},
      {"resource too small", bytesOf("Photoshop 3.0") + Bytes{0} + bytesOf("8BIM") + Bytes{0x03, 0xED, 0, 0, 0, 0, 0, 15} + Bytes(16, 7)},
      {"marker at the very end", bytesOf("Photoshop 3.0") + Bytes{0} + bytesOf("8BIM") + Bytes{0x03, 0xED}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TVaradIvIO io(nullptr);
    paint(*io.IEBitmap, 8, 8);
    // Put straight into the record, so the test does not depend on how a load treats damaged
    // blocks.
    io.Params->JPEGMarkers.AddMarker(kAPP13, c.app13.data(), uint16_t(c.app13.size()));
    io.Params->SetDpiX(300);
    TMemoryStream out;
    io.SaveToStreamJPEG(out);
    EXPECT_FALSE(io.Aborting) << ie::detail::jpeg::lastFailure();
    const Segments s = jpegSegments(streamBytes(out));
    ASSERT_EQ(countOf(s, kAPP13), 1);
    EXPECT_EQ(*firstOf(s, kAPP13), c.app13) << "not a byte changed";
  }
}

TEST(JpegSave, XmpAsTheRecordSays) {
  TVaradIvIO writer(nullptr);
  paint(*writer.IEBitmap, 8, 8);
  writer.Params->XMPInfo = "<x:xmpmeta>packet</x:xmpmeta>";
  TMemoryStream file;
  writer.SaveToStreamJPEG(file);
  Resave r(streamBytes(file));
  EXPECT_EQ(r.io.Params->XMPInfo, "<x:xmpmeta>packet</x:xmpmeta>");
  // The loaded file already brought an XMP segment, so adding the record's packet without
  // replacing that one would give two.
  EXPECT_EQ(countOf(r.save(), kAPP1, isXmp), 1) << "kept, once";
  r.io.Params->XMPInfo.clear();
  EXPECT_EQ(countOf(r.save(), kAPP1, isXmp), 0) << "cleared: no XMP segment";
}

bool haveExiftool() { return std::system("command -v exiftool >/dev/null 2>&1") == 0; }
// With -s3 exiftool prints bare values without tag names, and nothing for a tag that is absent.
// The line end is cut off so that results compare with plain strings.
std::string exiftool(const std::string& args, const std::string& path) {
  std::string out;
  if (FILE* p = popen(("exiftool -s3 " + args + " '" + path + "'").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(JpegSave, ExiftoolReadsTheIptcDataAndTheResolution) {
  if (!haveExiftool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
  TempFolder folder;
  Resave r(jpegFile(16, 16, {{kAPP13, photoshopBlock({resource(0x03ED, "", Bytes(16, 0))})}}));
  r.io.Params->IPTCInfo.AddItem(2, 25, "renamed", 7);
  r.io.Params->SetDpiX(300);
  r.io.Params->SetDpiY(200);
  const std::string file = folder.file("tagged.jpg");
  r.io.SaveToFile(file);
  ASSERT_FALSE(r.io.Aborting);
  EXPECT_EQ(exiftool("-IPTC:Keywords", file), "renamed");
  EXPECT_EQ(exiftool("-Photoshop:XResolution", file), "300");
  EXPECT_EQ(exiftool("-Photoshop:YResolution", file), "200");
  // The JFIF header holds its own copy of the resolution, separate from the Photoshop resource.
  EXPECT_EQ(exiftool("-JFIF:XResolution", file), "300");
}

TEST(JpegSave, APhotoWithANewDateKeepsOneExifBlock) {
  TempFolder folder;
  TVaradIvIO io(nullptr);
  io.LoadFromFile(vep::test::photosDir() + "/jpg/Canon_40D.jpg");
  ASSERT_FALSE(io.Aborting);
  // The photo must bring its own EXIF block; otherwise a count of one below would not show that
  // the old block was replaced.
  ASSERT_TRUE(io.Params->EXIFPresent);
  io.Params->EXIFDateTimeOriginal = "2012:03:04 05:06:07";
  io.Params->IPTCInfo.AddItem(2, 25, "renamed", 7);
  io.Params->SetDpiX(300);
  io.Params->SetDpiY(200);
  const std::string file = folder.file("dated.jpg");
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting);
  const Segments s = jpegSegments(folder.read("dated.jpg"));
  EXPECT_EQ(countOf(s, kAPP1, isExif), 1);
  // Placed after the segment count, so that check runs even without exiftool.
  if (!haveExiftool()) GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
  EXPECT_EQ(exiftool("-EXIF:DateTimeOriginal", file), "2012:03:04 05:06:07");
  EXPECT_EQ(exiftool("-IPTC:Keywords", file), "renamed");
  // The camera wrote no Photoshop resolution resource, and the save patches
  // only one that is there.
  EXPECT_EQ(exiftool("-Photoshop:XResolution", file), "");
}

TEST(JpegSave, AnExifBlockTooLargeForItsSegment) {
  TVaradIvIO io(nullptr);
  paint(*io.IEBitmap, 16, 16);
  io.Params->EXIFPresent = true;
  io.Params->EXIFDateTime = "2001:02:03 04:05:06";
  // A thumbnail of noise is far larger than a segment holds.
  io.Params->EXIFThumbnail = std::make_unique<TIEBitmap>(640, 480, ie24RGB);
  // A fixed seed gives the same noise on every run. The unsigned product wraps at 32 bits on
  // purpose, and the colours come from the upper bytes because the low bits of such a generator
  // repeat quickly.
  uint32_t seed = 1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      seed = seed * 1664525u + 1013904223u;
      io.Params->EXIFThumbnail->SetPixelRGB(x, y, IEMakeRGB(uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8)));
    }
  TMemoryStream out;
  io.SaveToStreamJPEG(out);
  ASSERT_FALSE(io.Aborting) << "written without the thumbnail";
  const Segments s = jpegSegments(streamBytes(out));
  ASSERT_EQ(countOf(s, kAPP1, isExif), 1);
  // Read back into a fresh record, so nothing left in the saved one can stand in for data missing
  // from the file.
  TIOParamsVals back(nullptr);
  ASSERT_TRUE(IELoadEXIFFromAPP1(firstOf(s, kAPP1)->data(), int32_t(firstOf(s, kAPP1)->size()), back));
  EXPECT_EQ(back.EXIFDateTime, "2001:02:03 04:05:06");
  EXPECT_TRUE(!back.EXIFThumbnail || back.EXIFThumbnail->IsEmpty());
  EXPECT_EQ(io.Params->EXIFThumbnail->GetWidth(), 640) << "the record keeps its thumbnail";

  // Too large without it too: the save fails before a byte is written.
  io.Params->EXIFUserComment.assign(70000, 'c');
  // A segment's two-byte length counts itself, which leaves 65533 bytes of data; a comment of
  // 70000 cannot fit even with the thumbnail dropped.
  TMemoryStream none;
  io.SaveToStreamJPEG(none);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(none.Size(), 0);
}

}  // namespace
