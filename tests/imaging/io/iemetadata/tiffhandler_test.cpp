// The TIFF tag handler: libtiff's own files read page by page and written
// back as tiffdump sees them, tags set and copied, old-style JPEG pages
// rewritten with their strip at the scan, and damaged directories read
// within the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "imaging/formats/tiffilt.h"
#include "imaging/io/iemetadata.h"
#include "tests/imaging/io/varadivio/fixtures.h"

namespace {

using namespace vep::test::io;

// Appends the low byte first, so 300 (0x012C) goes in as 2C 01. The casts drop everything above 16
// bits.
void put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void put32(Bytes& b, uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }
// Overwrites four bytes that are already there and never grows the buffer, so at + 4 must not pass
// the end. The tests use it to patch the first-IFD position at byte 4 and the next-IFD fields once
// the target position is known.
void set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A little-endian TIFF built in code: IFDs of raw entries, data appended at the end.
struct TiffBytes {
  // The value field is written raw: it holds the value itself when that fits in four bytes, and
  // otherwise a position in the file. Nothing checks which of the two is meant, and the damaged
  // cases rely on that.
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // The header names byte 8 as the first IFD, which is right only when ifd() is called before
  // data(). A test that appends data first must patch bytes 4 to 7 afterwards.
  Bytes bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
  // Appends an IFD and returns the position of its next-IFD field.
  size_t ifd(const std::vector<Entry>& entries) {
    put16(bytes, uint32_t(entries.size()));
    for (const Entry& e : entries) {
      put16(bytes, e.tag), put16(bytes, e.type), put32(bytes, e.count), put32(bytes, e.value);
    }
    // The position is taken before the zero goes in. The zero ends the chain, and a caller that
    // wants another IFD overwrites it through set32.
    const size_t next = bytes.size();
    put32(bytes, 0);
    return next;
  }
  // Pads to an even position first, as TIFF wants its offsets on word boundaries, and returns
  // where the data really starts. Entries must use this result, not the size seen before the call.
  uint32_t data(const Bytes& d) {
    if (bytes.size() % 2) bytes.push_back(0);
    const auto at = uint32_t(bytes.size());
    bytes.insert(bytes.end(), d.begin(), d.end());
    return at;
  }
};

// Collects only standard output, and a command that cannot be started gives an empty string. The
// exit status is dropped, so a caller that expects "" to mean success has to add 2>&1 to see the
// tool's messages.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}
bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0; }

// tiffdump's listing without what depends on where things lie: directory
// offsets and the values of offset tags.
std::string layoutFree(const std::string& dump) {
  std::istringstream lines(dump);
  std::string line, out;
  std::getline(lines, line);  // the first line names the file
  while (std::getline(lines, line)) {
    // Cutting at the colon keeps the directory's number, so the order and count of pages are still
    // compared.
    if (line.rfind("Directory ", 0) == 0) line = line.substr(0, line.find(':'));
    // The blank at the end of each name matters: without it "JpegInterchangeFormat" would also
    // match the tag for its length, whose value must stay in the comparison. The cut at '<' leaves
    // name, type and count in place.
    for (const char* offsets : {"StripOffsets ", "TileOffsets ", "JpegInterchangeFormat "})
      if (line.rfind(offsets, 0) == 0) line = line.substr(0, line.find('<'));
    out += line + "\n";
  }
  return out;
}

TEST(TIFFHandler, LibtiffPagesRoundTrip) {
  if (!have("tiffcp") || !have("tiffdump")) GTEST_SKIP() << "libtiff-tools is not installed";
  TempFolder dir;
  // Two single pages of our own writer, joined into one file by libtiff.
  for (int i = 0; i < 2; ++i) {
    // The pages are 7 and 8 pixels wide, so two pages swapped or written twice would show in the
    // dumps.
    TIEBitmap image(7 + i, 5, ie24RGB);
    image.Fill(0);
    TIOParamsVals params(nullptr);
    params.TIFFImageDescription = "page " + std::to_string(i);
    TMemoryStream s;
    // The writer reports failure through this flag, reached by pointer from the progress context,
    // so it must start false and outlive the call.
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEWriteTIFF(s, false, &image, params, &progress);
    ASSERT_FALSE(aborted);
    dir.write("p" + std::to_string(i) + ".tif", Bytes(s.Memory(), s.Memory() + s.Size()));
  }
  ASSERT_EQ(std::system(("tiffcp -c lzw '" + dir.file("p0.tif") + "' '" + dir.file("p1.tif") + "' '" + dir.file("two.tif") +
                         "' > /dev/null 2>&1").c_str()), 0);
  TIETIFFHandler handler(dir.file("two.tif"));
  ASSERT_EQ(handler.GetPagesCount(), 2);
  // A page number past the last page answers -1, just as a missing tag does.
  EXPECT_EQ(handler.FindTag(5, 271), -1);
  EXPECT_GE(handler.FindTag(1, 273), 0);
  // Page -1 stands for all pages; a number from 0 up writes that page alone, as further down.
  ASSERT_TRUE(handler.WriteFile(dir.file("again.tif"), -1));
  const std::string before = layoutFree(run("tiffdump '" + dir.file("two.tif") + "'"));
  // Tags, types, counts and the other values must be equal. Only positions may differ, since the
  // handler lays the file out anew.
  EXPECT_EQ(layoutFree(run("tiffdump '" + dir.file("again.tif") + "'")), before);
  // The pixels are where the new offsets say: libtiff decodes both files alike.
  EXPECT_EQ(run("tiffcp -c none '" + dir.file("again.tif") + "' '" + dir.file("a.tif") + "' 2>&1"), "");
  EXPECT_EQ(run("tiffcp -c none '" + dir.file("two.tif") + "' '" + dir.file("b.tif") + "' 2>&1"), "");
  // Both files went through the same uncompressed tiffcp run, so equal pixels give equal dumps,
  // offsets included. The first line is cut because it holds the file name, which differs.
  EXPECT_EQ(run("tiffdump '" + dir.file("a.tif") + "' | tail -n +2 | md5sum"),
            run("tiffdump '" + dir.file("b.tif") + "' | tail -n +2 | md5sum"));
  // One page alone.
  ASSERT_TRUE(handler.WriteFile(dir.file("one.tif"), 1));
  TIETIFFHandler one(dir.file("one.tif"));
  EXPECT_EQ(one.GetPagesCount(), 1);
}

TEST(TIFFHandler, SetAndCopyTags) {
  TIETIFFHandler handler;
  TiffBytes t;
  // Four ASCII bytes fit in the value field, so "ABC" and its zero are packed into it low byte
  // first: 41 42 43 00.
  t.ifd({{256, 3, 1, 8}, {271, 2, 4, 'A' | 'B' << 8 | 'C' << 16}});
  ByteStream in(t.bytes);
  ASSERT_TRUE(handler.ReadStream(in));
  TIETIFFHandler::TEntries& page = *handler.GetPage(0);
  handler.SetTagValue(page, 282, 72.5, ieTIFFRational);
  handler.SetTagValue(page, 270, std::string("a description"), ieTIFFAscii);
  // Tag 256 is already there as a SHORT of 8. Setting it must replace that entry with a LONG, not
  // add a second one; the entry count after reading back shows this.
  handler.SetTagValue(page, 256, int64_t(640), ieTIFFLong);
  EXPECT_EQ(handler.GetTagValue(page, 282, 0), 0) << "a rational is not an integer";
  EXPECT_EQ(handler.GetTagValue(page, 256, 0), 640);
  // For a text tag the index picks a byte: 0 is 'A', 1 is 'B'.
  EXPECT_EQ(handler.GetTagValue(page, 271, 1), 'B');
  const TIETIFFHandler::TEntry& rational = page[size_t(TIETIFFHandler::FindTagInList(page, 282))];
  ASSERT_EQ(rational.Data.size(), 8u);
  // 72.5 is stored over a denominator of 10000. 725000 is 0x000B1008, hence 08 10 0B 00, and 10000
  // is 0x2710, hence 10 27 00 00.
  EXPECT_EQ(Bytes(rational.Data.begin(), rational.Data.end()), (Bytes{0x08, 0x10, 0x0B, 0x00, 0x10, 0x27, 0, 0}))
      << "725000 / 10000";
  TMemoryStream out;
  ASSERT_TRUE(handler.WriteStream(out, -1));
  // Writing leaves the position behind the data, so the stream is rewound before it is read.
  out.SetPosition(0);
  TIETIFFHandler back(out);
  ASSERT_EQ(back.GetPagesCount(), 1);
  TIETIFFHandler::TEntries& read = *back.GetPage(0);
  // Tags 256, 270, 271 and 282: two from the start, two added, one replaced.
  EXPECT_EQ(read.size(), 4u);
  EXPECT_LT(TIETIFFHandler::FindTagInList(read, 256), TIETIFFHandler::FindTagInList(read, 282)) << "sorted";
  const TIETIFFHandler::TEntry& text = read[size_t(TIETIFFHandler::FindTagInList(read, 270))];
  // The description has 13 characters. The length 14 takes in the closing zero, which counts as
  // part of an ASCII value.
  EXPECT_EQ(std::string(text.Data.begin(), text.Data.end()), std::string("a description", 14));

  // Copies between handlers of one byte order replace the tag.
  TIETIFFHandler target;
  TiffBytes u;
  u.ifd({{270, 2, 2, 'x'}});
  ByteStream uin(u.bytes);
  ASSERT_TRUE(target.ReadStream(uin));
  target.CopyTag(0, back.FindTag(0, 270), 0, back);
  // -1 is what FindTag gives for a tag that is not there, so copying with it must leave the target
  // as it was.
  target.CopyTag(0, -1, 0, back);
  TIETIFFHandler::TEntries& copied = *target.GetPage(0);
  // The target held a two-byte tag 270 before. One entry with the count 14 means it was replaced,
  // not joined by a second.
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].Count, 14u);
}

// A value of one kind set as a field of another is converted, never dropped.
TEST(TIFFHandler, SetValuesAreConvertedToTheFieldsKind) {
  TIETIFFHandler handler;
  TiffBytes t;
  t.ifd({{256, 3, 1, 8}});
  ByteStream in(t.bytes);
  ASSERT_TRUE(handler.ReadStream(in));
  TIETIFFHandler::TEntries& page = *handler.GetPage(0);
  // Reads the raw bytes from wherever the entry keeps them: the four-byte Value when Data is
  // empty, otherwise Data. The tag must exist, because -1 turned into size_t would index far
  // outside the list.
  const auto valueOf = [&](uint16_t tag) {
    const TIETIFFHandler::TEntry& e = page[size_t(TIETIFFHandler::FindTagInList(page, tag))];
    return e.Data.empty() ? Bytes(e.Value, e.Value + 4) : Bytes(e.Data.begin(), e.Data.end());
  };
  handler.SetTagValue(page, 305, int64_t(5), ieTIFFAscii);
  // "5" and its zero take two bytes, so they stay in the value field and the rest of it is zero.
  EXPECT_EQ(valueOf(305), (Bytes{'5', 0, 0, 0}));
  handler.SetTagValue(page, 306, 72.5, ieTIFFAscii);
  // "72.5" and its zero take five bytes, one too many for the value field, so they lie in Data
  // without padding.
  EXPECT_EQ(valueOf(306), (Bytes{'7', '2', '.', '5', 0}));
  handler.SetTagValue(page, 257, std::string(" 300 "), ieTIFFShort);
  // Blanks around the number are accepted, whereas other characters after it, as in "12px" below,
  // are not.
  EXPECT_EQ(handler.GetTagValue(page, 257, 0), 300);
  handler.SetTagValue(page, 282, std::string("72.5"), ieTIFFRational);
  EXPECT_EQ(valueOf(282), (Bytes{0x08, 0x10, 0x0B, 0x00, 0x10, 0x27, 0, 0}));
  // A text that names no number changes nothing.
  for (const char* text : {"abc", "", "12px", "nan"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(handler.SetTagValue(page, 256, std::string(text), ieTIFFLong), std::invalid_argument);
    // Still the 8 the file was built with: the refusal comes before the entry is touched.
    EXPECT_EQ(handler.GetTagValue(page, 256, 0), 8);
  }
}

TEST(TIFFHandler, OldStyleJpegPagesGetOneStripAtTheScan) {
  // The smallest stream with the markers that matter: FF D8, a table segment, the scan marker FF
  // DA at byte 8, two bytes of scan data and FF D9.
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 1, 2, 0xFF, 0xDA, 0, 2, 9, 9, 0xFF, 0xD9};
  TiffBytes t;
  const uint32_t at = t.data(jpeg);
  const uint32_t table = t.data(Bytes(64, 1));
  // The header is patched with the position rounded up to even before the padding byte goes in, so
  // both must round alike. Here the size is 8 + 16 + 64 = 88, already even, and the IFD starts at
  // 88.
  set32(t.bytes, 4, uint32_t(t.bytes.size() + (t.bytes.size() % 2)));
  if (t.bytes.size() % 2) t.bytes.push_back(0);
  // Compression 6 marks old-style JPEG. The strip offset 273 points at the start of the stream,
  // not at its scan, and the three table tags share one 64-byte block.
  t.ifd({{256, 3, 1, 2}, {257, 3, 1, 2}, {259, 3, 1, 6}, {273, 4, 1, at}, {279, 4, 1, uint32_t(jpeg.size())},
         {513, 4, 1, at}, {514, 4, 1, uint32_t(jpeg.size())}, {519, 4, 1, table}, {520, 4, 1, table}, {521, 4, 1, table}});
  ByteStream in(t.bytes);
  TIETIFFHandler handler(in);
  ASSERT_EQ(handler.GetPagesCount(), 1);
  // The strip offset is gone as well as the table tags after reading; the writer makes a new one,
  // which the rest of the test looks for in the written bytes.
  for (uint16_t gone : {273, 519, 520, 521}) EXPECT_EQ(handler.FindTag(0, gone), -1) << gone;
  TMemoryStream out;
  ASSERT_TRUE(handler.WriteStream(out, -1));
  const Bytes written(out.Memory(), out.Memory() + out.Size());
  // The IFD's last entry is the strip offset, pointing at FF DA.
  const uint32_t ifd = uint32_t(written[4] | written[5] << 8);
  const uint16_t count = uint16_t(written[ifd] | written[ifd + 1] << 8);
  // An IFD is a two-byte count followed by entries of 12 bytes. Within an entry the tag is at 0
  // and the value at 8, which gives the offsets used below.
  const size_t last = ifd + 2 + 12 * size_t(count - 1);
  ASSERT_EQ(written[last] | written[last + 1] << 8, 273);
  const uint32_t strip = uint32_t(written[last + 8] | written[last + 9] << 8 | written[last + 10] << 16);
  // Checked before the two reads below, so a wrong strip offset fails the test instead of reading
  // outside the vector.
  ASSERT_LT(strip + 1, written.size());
  EXPECT_EQ(written[strip], 0xFF);
  EXPECT_EQ(written[strip + 1], 0xDA);
}

TEST(TIFFHandler, DamagedStructuresAreReadWithinTheFile) {
  TiffBytes good;
  // The strip lies at byte 8 and the IFD at 40. With four entries the file is 40 + 2 + 48 + 4 = 94
  // bytes long, and the loop at the end of the test cuts it at each of them.
  const uint32_t strip = good.data(Bytes(32, 7));
  set32(good.bytes, 4, uint32_t(good.bytes.size()));
  const size_t next = good.ifd({{256, 3, 1, 4}, {273, 4, 1, strip}, {279, 4, 1, 32}, {305, 2, 20, 0}});
  (void)next;
  // Each case starts from a fresh header whose first IFD is at 8, so a change that only calls
  // ifd() needs no patching.
  const auto variant = [](auto change) {
    TiffBytes t;
    change(t);
    return t.bytes;
  };
  const struct {
    const char* name;
    Bytes bytes;
    int pages;
  } kCases[] = {
      {"chain to itself", variant([](TiffBytes& t) { set32(t.bytes, t.ifd({{256, 3, 1, 1}}), 8); }), 1},
      {"chain back to the first", variant([](TiffBytes& t) {
         // The next-IFD field of this one-entry IFD is at 8 + 2 + 12 = 22, and the second IFD
         // starts right behind it at 26.
         const size_t n = t.ifd({{256, 3, 1, 1}});
         set32(t.bytes, n, uint32_t(t.bytes.size()));
         // The second IFD points back to the first, so a reader that did not remember visited
         // positions would never finish.
         set32(t.bytes, t.ifd({{256, 3, 1, 2}}), 8);
       }), 2},
      {"EXIF pointer to its own IFD", variant([](TiffBytes& t) { t.ifd({{34665, 4, 1, 8}}); }), 1},
      {"count 2^31", variant([](TiffBytes& t) { t.ifd({{270, 2, 0x80000000u, 8}, {256, 3, 1, 1}}); }), 1},
      {"offset past the end", variant([](TiffBytes& t) { t.ifd({{270, 2, 10, 0xFFFFFFF0u}, {273, 4, 1, 4000}, {279, 4, 1, 9}}); }), 1},
      {"types 0 and 13", variant([](TiffBytes& t) { t.ifd({{300, 0, 1, 1}, {301, 13, 1, 8}, {256, 3, 1, 1}}); }), 1},
      {"2000 strips of the whole file", variant([](TiffBytes& t) {
         const uint32_t offsets = t.data(Bytes(8000, 0)), counts = t.data(Bytes(8000, 0));
         // Each strip claims 16000 bytes from byte 8, about 32 MB in all from a file of some 16
         // KB. Every strip lies within the file taken alone; only their sum is out of proportion.
         for (uint32_t i = 0; i < 2000; ++i) set32(t.bytes, counts + 4 * i, 16000), set32(t.bytes, offsets + 4 * i, 8);
         set32(t.bytes, 4, uint32_t(t.bytes.size()));
         t.ifd({{273, 4, 2000, offsets}, {279, 4, 2000, counts}});
       }), 1},
      {"entry count beyond the file", variant([](TiffBytes& t) { t.bytes.insert(t.bytes.end(), {0xFF, 0xFF, 1, 1}); }), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteStream in(c.bytes);
    TIETIFFHandler handler(in);
    EXPECT_EQ(handler.GetPagesCount(), c.pages);
    TMemoryStream out;
    // Whatever was dropped in reading, what is left must still make a file that can be written.
    EXPECT_TRUE(handler.WriteStream(out, -1));
  }
  {
    // Cases are picked by their place in the table: 2 is the EXIF pointer, and 5 further down the
    // unknown types. A case put in before them shifts both.
    ByteStream in(kCases[2].bytes);
    TIETIFFHandler handler(in);
    EXPECT_EQ(handler.FindTag(0, 34665), -1) << "a pointer back into its own chain is dropped";
  }
  {
    ByteStream in(kCases[5].bytes);
    TIETIFFHandler handler(in);
    ASSERT_EQ(handler.GetPage(0)->size(), 1u) << "unknown types are dropped";
  }
  // Every prefix of a sound file.
  for (size_t n = 0; n <= good.bytes.size(); ++n) {
    // Runs from the empty file to the whole one. Nothing is expected of the results: the reader
    // and the writer just have to get through every cut without raising.
    ByteStream in(Bytes(good.bytes.begin(), good.bytes.begin() + std::ptrdiff_t(n)));
    TIETIFFHandler handler(in);
    TMemoryStream out;
    handler.WriteStream(out, -1);
  }
  // The mark is neither "II" nor "MM", so the stream is refused at its first two bytes.
  ByteStream notTiff(bytesOf("XX*\0\x08\0\0\0"));
  TIETIFFHandler none;
  EXPECT_FALSE(none.ReadStream(notTiff));
}

}  // namespace
