// Picture file sections: the JPEG segment walk, the TIFF header block and ProcessFile's results.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "metadata/exifdata.h"
#include "platform/fileheads.h"
#include "platform/sysutils.h"
#include "tests/metadata/exifdata_builders.h"
#include "tests/support/testsupport.h"

using namespace vep::test::meta;

namespace {

// A small EXIF block: Make, Model and Orientation in IFD0.
std::string smallTiff(bool be = false, const std::string& make = "Maker") {
  TiffBlock t(be);
  t.add({{Entry::ascii(0x010F, make), Entry::ascii(0x0110, "Model X"), Entry::shorts(0x0112, {6})}});
  return t.bytes();
}

std::vector<int> markersOf(const TimgData& d) {
  std::vector<int> m;
  for (int i = 0; i < d.SlotCount; ++i) m.push_back(d.SectionSlots[size_t(i)].MarkerCode);
  return m;
}

class TempDir {
 public:
  TempDir() : path(vep::test::makeTempDir("exifdata")) {}
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name, const std::string& bytes) const {
    const std::string p = path + "/" + name;
    writeFile(p, bytes);
    return p;
  }
  std::string path;
};

}  // namespace

TEST(JpegSections, SlotsAndStopConditions) {
  const std::string xmp = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>";
  const struct {
    const char* name;
    std::string file;
    bool result;
    std::vector<int> markers;
    bool exif, comment;
  } kCases[] = {
      {"second APP1 dropped, slot reused, stop at SOS",
       JpegBytes().soi().app0().exif(smallTiff()).segment(0xE1, xmp).filler(0xDB).filler(0xC0).filler(0xC4).sos().str(),
       true, {0xE0, 0xE1, 0xDB, 0xC0, 0xC4, 0xDA}, true, false},
      {"nothing useful in the first five segments",
       JpegBytes().soi().app0().filler(0xDB).filler(0xDB).filler(0xC0).filler(0xC4).exif(smallTiff()).sos().str(),
       false, {0xE0, 0xDB, 0xDB, 0xC0, 0xC4}, false, false},
      {"EXIF fifth after four segments without metadata is not taken",
       JpegBytes().soi().app0().filler(0xDB).filler(0xDB).filler(0xC0).exif(smallTiff()).sos().str(),
       false, {0xE0, 0xDB, 0xDB, 0xC0, 0xE1}, false, false},
      {"EXIF fifth after a comment is taken",
       JpegBytes().soi().comment("hi").filler(0xDB).filler(0xDB).filler(0xC0).exif(smallTiff()).sos().str(),
       true, {0xFE, 0xDB, 0xDB, 0xC0, 0xE1, 0xDA}, true, true},
      {"EXIF sixth is dropped",
       JpegBytes().soi().comment("hi").filler(0xDB).filler(0xDB).filler(0xC0).filler(0xC4).exif(smallTiff()).sos().str(),
       true, {0xFE, 0xDB, 0xDB, 0xC0, 0xC4, 0xDA}, false, true},
      {"fill bytes before a marker are skipped",
       JpegBytes().soi().raw("\xFF\xFF\xFF").exif(smallTiff()).raw("\xFF\xFF").sos().str(), true, {0xE1, 0xDA}, true,
       false},
      {"end of file ends the walk", JpegBytes().soi().comment("only").str(), true, {0xFE}, false, true},
      {"segment cut short by the end of file",
       JpegBytes().soi().comment("c").exif(smallTiff()).str().substr(0, 40), true, {0xFE, 0xE1}, false, true},
      {"segment length below 2 stops the walk",
       JpegBytes().soi().comment("c").raw(std::string("\xFF\xE1\x00\x01", 4)).exif(smallTiff()).str(), true, {0xFE},
       false, true},
      {"no start-of-image", JpegBytes().exif(smallTiff()).str(), false, {}, false, false},
      {"XMP before the EXIF segment: the EXIF one is taken, the packet keeps its slot",
       JpegBytes().soi().segment(0xE1, xmp).exif(smallTiff()).filler(0xDB).sos().str(), true,
       {0xE1, 0xE1, 0xDB, 0xDA}, true, false},
  };
  // The reader of the EXIF block alone (the scan's) stops at the same places; it ends its walk at
  // the EXIF segment, so its slots are not compared.
  for (const auto& c : kCases) {
    for (const bool exifOnly : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (exifOnly ? ", EXIF block alone" : ""));
      TimgData d(255);
      d.ExifOnly = exifOnly;
      if (exifOnly) d.WantedTags = {0x010F, 0x0112};
      EXPECT_EQ(readJpeg(d, c.file), c.result);
      if (!exifOnly) {
        EXPECT_EQ(markersOf(d), c.markers);
      }
      EXPECT_EQ(d.ExifFound(), c.exif);
      EXPECT_EQ(d.CommentSection != nullptr, c.comment);
      if (c.exif) {
        ASSERT_NE(d.ExifInfo, nullptr);
        EXPECT_EQ(d.ExifInfo->TagText("Make"), "Maker");
        EXPECT_EQ(d.ExifInfo->TagText("Orientation"), "CounterClockwise 90°");
      }
    }
  }
}

// The first APP1 is walked as the EXIF block even when it holds none (an XMP packet), so such a
// picture still reads, with no tags; a later APP1 in reach that holds EXIF data takes its place.
// Both readers, the full one and the one of the EXIF block alone, agree.
TEST(JpegSections, APP1WithoutExifData) {
  const std::string xmp("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41);
  const struct {
    const char* name;
    std::string file;
    std::vector<int> markers;  // of the full read
    const char* make;          // nullptr: no tags at all
    const char* err;
  } kCases[] = {
      {"an XMP packet alone", JpegBytes().soi().app0().segment(0xE1, xmp).filler(0xDB).sos().str(),
       {0xE0, 0xE1, 0xDB, 0xDA}, nullptr, "Incorrect Exif header"},
      {"XMP, then the EXIF block", JpegBytes().soi().segment(0xE1, xmp).exif(smallTiff()).filler(0xDB).sos().str(),
       {0xE1, 0xE1, 0xDB, 0xDA}, "Maker", "before"},
      {"APP1 segments that hold no EXIF data, and a comment",
       JpegBytes().soi().segment(0xE1, xmp).segment(0xE1, "Exi").segment(0xE1, std::string("ExifX", 5))
           .comment("c").sos().str(),
       {0xE1, 0xFE, 0xDA}, nullptr, "Incorrect Exif header"},
      {"XMP, then the EXIF block sixth: out of reach",
       JpegBytes().soi().segment(0xE1, xmp).filler(0xDB).filler(0xDB).filler(0xC0).filler(0xC4)
           .exif(smallTiff()).sos().str(),
       {0xE1, 0xDB, 0xDB, 0xC0, 0xC4, 0xDA}, nullptr, "Incorrect Exif header"},
  };
  for (const auto& c : kCases) {
    for (const bool exifOnly : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (exifOnly ? ", EXIF block alone" : ""));
      TimgData d(255);
      d.ExifOnly = exifOnly;
      if (exifOnly) d.WantedTags = {0x010F, 0x0112};
      d.ErrStr = "before";
      EXPECT_TRUE(readJpeg(d, c.file));
      if (!exifOnly) {
        EXPECT_EQ(markersOf(d), c.markers);
      }
      ASSERT_TRUE(d.ExifFound());
      EXPECT_EQ(d.ExifSection->MarkerCode, 0xE1);
      ASSERT_NE(d.ExifInfo, nullptr);
      EXPECT_EQ(d.ErrStr, c.err);
      if (c.make) {
        EXPECT_EQ(d.ExifInfo->MakeText, c.make);
        EXPECT_EQ(d.ExifInfo->TagText("Orientation"), "CounterClockwise 90°");
      } else {
        EXPECT_EQ(d.ExifInfo->TagCount(), 0);
      }
    }
  }
}

TEST(JpegSections, SectionBytesKeepSizeBytes) {
  TimgData d(255);
  ASSERT_TRUE(readJpeg(d, JpegBytes().soi().comment("abc").sos().str()));
  const TSection& s = d.SectionSlots[0];
  EXPECT_EQ(s.SegmentSize, 5);
  EXPECT_EQ(s.Bytes, std::string("\x00\x05" "abc", 5));
  EXPECT_EQ(d.CommentAsText(), "abc");
}

TEST(JpegSections, ExifHeaderErrors) {
  const struct {
    const char* name;
    std::string payload;
    const char* err;
  } kCases[] = {
      {"bad alignment marker", std::string("Exif\0\0IM\x2A\0\x08\0\0\0", 14), "Invalid Exif alignment marker"},
      {"directory past the block", std::string("Exif\0\0II\x2A\0\xF0\0\0\0", 14), "Illegally sized directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TimgData d(255);
    EXPECT_TRUE(readJpeg(d, JpegBytes().soi().segment(0xE1, c.payload).sos().str()));
    EXPECT_TRUE(d.ExifFound());
    EXPECT_EQ(d.ErrStr, c.err);
    ASSERT_NE(d.ExifInfo, nullptr);
    EXPECT_EQ(d.ExifInfo->TagCount(), 0);
  }
}

TEST(JpegSections, FirstDirectoryOffsetZeroMeansEight) {
  TiffBlock t(true);
  t.add({{Entry::ascii(0x010F, "Zero")}});
  t.setFirstOffset(0);
  TimgData d(255);
  ASSERT_TRUE(readJpeg(d, JpegBytes().soi().exif(t.bytes()).sos().str()));
  EXPECT_EQ(d.ExifInfo->MakeText, "Zero");
  EXPECT_TRUE(d.BigEndian);
}

TEST(JpegSections, IptcSegmentCreatesReader) {
  TimgData d(255);
  ASSERT_TRUE(readJpeg(d, JpegBytes().soi().segment(0xED, "Photoshop 3.0").segment(0xED, "second").sos().str()));
  ASSERT_NE(d.IptcSection, nullptr);
  EXPECT_EQ(d.IptcSection, &d.SectionSlots[0]);
  EXPECT_NE(d.IptcInfo, nullptr);
  EXPECT_EQ(d.SlotCount, 3);
}

TEST(TiffBlock, WalksFromTheHeadersDirectory) {
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "Motorola" : "Intel");
    TiffBlock t(be);
    t.setGap(300);  // image data before the directory, as most writers lay files out
    t.add({{Entry::ascii(0x010F, "TiffMaker"), Entry::shorts(0x0112, {3})}});
    TimgData d(255);
    ASSERT_TRUE(readTiff(d, t.bytes()));
    ASSERT_NE(d.ExifInfo, nullptr);
    EXPECT_EQ(d.ExifInfo->MakeText, "TiffMaker");
    EXPECT_EQ(d.ExifInfo->TagText("Orientation"), "Rotated 180°");
    EXPECT_EQ(d.RawBytes.size(), size_t(TimgData::TiffBufferSize));
    EXPECT_FALSE(d.ThumbnailFound());
    EXPECT_EQ(d.ExifInfo->ThumbStart, 0);
  }
}

TEST(TiffBlock, DirectoryBeyondTheFirstBlock) {
  TiffBlock t(false);
  t.setGap(400000);
  t.add({{Entry::ascii(0x010F, "FarAway"), Entry::shorts(0x0112, {8})}});
  TimgData d(255);
  ASSERT_TRUE(readTiff(d, t.bytes()));
  EXPECT_EQ(d.ExifInfo->MakeText, "FarAway");
  EXPECT_EQ(d.ExifInfo->TagText("Orientation"), "Clockwise 90°");
}

// Large files written by most tools keep their directory behind megabytes of pixels: it is found
// there, with its values, without reading or holding the pixels between.
TEST(TiffBlock, DirectoryBehindLargeImageData) {
  const struct { bool be; size_t gap; } kCases[] = {{false, 20'000'000}, {true, 20'000'000}, {false, 16'800'000}};
  for (const auto& [be, gap] : kCases) {
    SCOPED_TRACE(gap);
    SCOPED_TRACE(be ? "Motorola" : "Intel");
    TiffBlock t(be);
    t.setGap(gap);
    t.add({{Entry::ascii(0x010F, "BigScan"), Entry::ascii(0x0132, "2020:01:02 03:04:05"), Entry::shorts(0x0112, {3}),
            Entry::pointer(0x8769, 1)}});
    t.add({{Entry::ascii(0x9003, "2019:12:31 23:59:58")}});
    TimgData d(255);
    ASSERT_TRUE(readTiff(d, t.bytes()));
    EXPECT_EQ(d.ExifInfo->MakeText, "BigScan");
    EXPECT_EQ(d.ExifInfo->TagText("Orientation"), "Rotated 180°");
    EXPECT_EQ(d.ExifInfo->TagText("DateTimeOriginal"), "2019:12:31 23:59:58");
    EXPECT_LT(d.RawBytes.size(), size_t(1) << 20);
  }
}

// A header may name a directory anywhere; the buffer grows only over bytes the file holds, so a
// small file whose header points megabytes away costs no more than the first block.
TEST(TiffBlock, FarDirectoryOffsetsStayWithinTheFile) {
  const struct {
    const char* name;
    size_t gap;
    int64_t firstOffset;
    size_t bufferSize;
  } kCases[] = {
      {"short file pointing 10 MB away", 0, 10'000'000, size_t(TimgData::TiffBufferSize)},
      {"short file pointing to the last offset", 0, 0xFFFFFFFF, size_t(TimgData::TiffBufferSize)},
      {"long file pointing past its end", 300000, 10'000'000, size_t(TimgData::TiffBufferSize)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TiffBlock t(false);
    t.setGap(c.gap);
    t.add({{Entry::ascii(0x010F, "Near")}});
    t.setFirstOffset(c.firstOffset);
    TimgData d(255);
    ASSERT_TRUE(readTiff(d, t.bytes()));
    EXPECT_EQ(d.RawBytes.size(), c.bufferSize);
    EXPECT_EQ(d.ExifInfo->RawBytes.size(), c.bufferSize);
    EXPECT_EQ(d.ExifInfo->TagCount(), 0);
    EXPECT_EQ(d.ErrStr, "Illegally sized directory");
  }
}

// Programs that write a TIFF commonly put its directories behind the pixels: the EXIF, GPS and
// interoperability directories and their values are read where they lie, however far into the file,
// by the reader of every tag and by the scan's reader of a few, from the file itself or from its
// first bytes and, in a few rounds, the pages its walk misses.
TEST(TiffBlock, SubDirectoriesWhereverTheyLie) {
  TempDir dir;
  const std::string original = "2004:06:21 23:37:53", saved = "2016:09:13 12:23:27";
  const struct {
    const char* name;
    size_t ifd0Gap, exifGap, gpsGap;
    bool dateFar;  // DateTimeOriginal's value at the file's end, far from its directory
  } kCases[] = {
      {"EXIF directory behind 1.6 MB of pixels", 0, 1'600'000, 0, false},
      {"EXIF and GPS directories apart behind the pixels", 0, 400'000, 900'000, false},
      {"EXIF directory across the first block's end", 0, 255'900, 0, false},
      {"every directory behind the pixels", 3'000'000, 70'000, 10, false},
      {"the date far from its directory", 0, 300'000, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TiffBlock t(true);
    Ifd ifd0{{Entry::ascii(0x010F, "NIKON"), Entry::ascii(0x0110, "NIKON D1X"), Entry::shorts(0x0112, {1}),
              Entry::ascii(0x0132, saved), Entry::pointer(0x8769, 1), Entry::pointer(0x8825, 2)}};
    ifd0.gapBefore = c.ifd0Gap;
    Ifd exif{{c.dateFar ? Entry::raw(0x9003, 2, 20, 0) : Entry::ascii(0x9003, original), Entry::pointer(0xA005, 3)}};
    exif.gapBefore = c.exifGap;
    Ifd gps{{Entry::ascii(0x0001, "N")}};
    gps.gapBefore = c.gpsGap;
    t.add(ifd0);
    t.add(exif);
    t.add(gps);
    t.add({{Entry::ascii(0x0001, "R98")}});
    std::string bytes = t.bytes();
    if (c.dateFar) {
      t[1].entries[0] = Entry::raw(0x9003, 2, 20, uint32_t(bytes.size() + 500'000));
      bytes = t.bytes() + std::string(500'000, '\0') + original + std::string(1, '\0');
    }
    const std::string path = dir.file("far.tif", bytes);

    TimgData every(255);
    ASSERT_TRUE(every.ProcessFile(path));
    const TImageInfo& all = *every.ExifInfo;
    EXPECT_EQ(all.PhotoDateText, original);
    EXPECT_EQ(all.TagText("Datetime"), saved);
    EXPECT_EQ(all.TagText("GPSLatitudeRef"), "N");
    EXPECT_EQ(all.TagText("InteroperabilityIndex"), "R98");
    EXPECT_EQ(all.MakeText, "NIKON");
    EXPECT_LT(every.RawBytes.size(), size_t(1) << 20);

    // The scan's reader: from the file, and from its first 2 KB and what the walk misses.
    TimgData plain(255), some(255);
    for (TimgData* d : {&plain, &some}) {
      d->ExifOnly = true;
      d->WantedTags = {0x0112, 0x010F, 0x0110, 0x9003, 0x0132};
    }
    ASSERT_TRUE(plain.ProcessFile(path));
    FileHeadReader heads(2048, 1);
    int rounds = 0;
    const FileHead& head = heads.Read({path}, [&](size_t, const FileHead& h, std::vector<FileRange>& more) {
      ++rounds;
      some.ProcessFile(path, &h, &more);
    })[0];
    std::vector<FileRange> missing;
    ASSERT_TRUE(some.ProcessFile(path, &head, &missing));
    EXPECT_TRUE(missing.empty());
    EXPECT_LE(rounds, 4);
    for (TimgData* d : {&plain, &some}) {
      EXPECT_EQ(d->ExifInfo->PhotoDateText, original);
      for (const char* name : {"Make", "Model", "Orientation", "DateTimeOriginal", "Datetime"})
        EXPECT_EQ(d->ExifInfo->TagText(name), all.TagText(name)) << name;
    }
  }
}

// The scan's reader reaches far into a TIFF file only for the values it asks for and those the walk
// keeps: 300 values of tags it did not ask for, each 70 KB beyond the last, cost none of the room it
// has for pieces of the file, and the date whose value lies behind them all is read.
TEST(TiffBlock, WantedValueBehindFarValuesOfOtherTags) {
  constexpr uint32_t kValues = 300, kApart = 70'000;
  const std::string date = "2008:09:08 09:42:29";
  TiffBlock t(false);
  Ifd ifd0;
  for (uint32_t i = 0; i < kValues; ++i) ifd0.entries.push_back(Entry::raw(uint16_t(0xC000 + i), 2, 20, 0));
  ifd0.entries.push_back(Entry::raw(0x0132, 2, 20, 0));
  t.add(ifd0);
  const uint32_t end = uint32_t(t.bytes().size());
  for (uint32_t i = 0; i <= kValues; ++i) t[0].entries[i].field = end + kApart * (i + 1);
  std::string bytes = t.bytes();
  for (uint32_t i = 0; i <= kValues; ++i) {
    bytes.resize(end + kApart * (i + 1), '\0');
    bytes += i < kValues ? "Someone else's text" : date;
    bytes += '\0';
  }
  // And the reader of every tag (the debug page), which shows the others' values in its trace.
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode == 0 ? "the whole block" : mode == 1 ? "the EXIF block's pages alone" : "every tag");
    TimgData d(255);
    d.ExifOnly = mode == 1;
    if (mode < 2) d.WantedTags = {0x0112, 0x010F, 0x0110, 0x9003, 0x0132};
    ASSERT_TRUE(readTiff(d, bytes));
    EXPECT_EQ(d.ExifInfo->PhotoDateText, date);
    EXPECT_EQ(d.ExifInfo->TagText("Datetime"), date);
    if (mode == 2) {
      EXPECT_NE(d.ExifInfo->ExifTrace.find(" = Someone else's text\r\n = Someone else's text"), std::string::npos);
      EXPECT_LT(d.RawBytes.size(), size_t(4) << 20);
    }
  }
}

// A file cut short holds zero bytes past its end in the block's buffer: an entry or value there is not
// read, rather than read as a made-up date (00:00:00 for a text cut after its day), and the reader of
// damaged pictures is told which and where; the date falls back as for a missing tag.
TEST(TiffBlock, ValuesPastTheFilesEndAreNotRead) {
  // The EXIF directory behind the pixels, as writers of large TIFF files put it, with DateTimeOriginal
  // the file's last value.
  TiffBlock t(false);
  t.add({{Entry::ascii(0x010F, "Cutter"), Entry::ascii(0x0132, "2021:01:02 00:00:00"), Entry::pointer(0x8769, 1)}});
  Ifd exif{{Entry::shorts(0x9209, {1}), Entry::ascii(0x9003, "2021:01:01 00:03:00")}};
  exif.gapBefore = 3000;
  t.add(exif);
  const std::string whole = t.bytes();
  const size_t value = whole.size() - 20, directory = value - (2 + 2 * 12 + 4);
  const std::string size = " runs past the end of the ";
  const struct {
    const char* name;
    size_t cut;
    std::string fault;  // after "TIFF: "
    bool flash;         // the EXIF directory's first entry is read
  } kCases[] = {
      {"cut 11 bytes into the date", value + 11,
       "the value of DateTimeOriginal (20 bytes at offset " + std::to_string(value) + ")" + size + std::to_string(value + 11) + "-byte file",
       true},
      {"cut 18 bytes into the date", value + 18,
       "the value of DateTimeOriginal (20 bytes at offset " + std::to_string(value) + ")" + size + std::to_string(value + 18) + "-byte file",
       true},
      {"cut inside the EXIF directory", directory + 2 + 12 + 5,
       "the directory at offset " + std::to_string(directory) + " (2 entries)" + size + std::to_string(directory + 19) + "-byte file",
       true},
      {"cut before the EXIF directory", directory - 100,
       "the directory at offset " + std::to_string(directory) + size + std::to_string(directory - 100) + "-byte file", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = whole.substr(0, c.cut);
    for (const bool scan : {false, true}) {
      SCOPED_TRACE(scan ? "the scan's tags" : "every tag");
      TimgData d(255);
      d.ExifOnly = scan;
      if (scan) d.WantedTags = {0x0112, 0x010F, 0x0110, 0x9003, 0x0132};
      TBytesStream in(bytes.data(), int64_t(bytes.size()));
      ASSERT_TRUE(d.ReadByContent(in));
      EXPECT_EQ(d.LayoutFault, "TIFF: " + c.fault);
      EXPECT_EQ(d.ExifInfo->TagIndexOfNumber(0x9003), -1);
      EXPECT_EQ(d.ExifInfo->TagText("Datetime"), "2021:01:02 00:00:00");
      EXPECT_EQ(d.ExifInfo->PhotoDateText, "2021:01:02 00:00:00");
      EXPECT_EQ(d.ExifInfo->FlashBits, c.flash ? 1 : 0);
    }
  }
  TimgData d(255);
  TBytesStream in(whole.data(), int64_t(whole.size()));
  ASSERT_TRUE(d.ReadByContent(in));
  EXPECT_EQ(d.LayoutFault, "");
  EXPECT_EQ(d.ExifInfo->TagText("DateTimeOriginal"), "2021:01:01 00:03:00");
}

TEST(TiffBlock, RejectsOtherMarks) {
  for (const std::string& head : {std::string("IM\x2A\0", 4), std::string("M"), std::string()}) {
    TimgData d(255);
    EXPECT_FALSE(readTiff(d, head));
    EXPECT_EQ(d.ExifInfo, nullptr);
  }
}

TEST(ProcessFile, ResultsAndErrorTexts) {
  TempDir dir;
  const std::string jpeg = JpegBytes().soi().app0().exif(smallTiff()).sos().str();
  TiffBlock t(false);
  t.add({{Entry::ascii(0x010F, "T")}});
  const struct {
    const char* name;
    std::string file;
    std::string bytes;
    bool result;
    const char* err;
    const char* make;
  } kCases[] = {
      {"upper-case extension", "a.JPG", jpeg, true, "<none>", "Maker"},
      {"jpeg extension", "a.jpeg", jpeg, true, "<none>", "Maker"},
      {"jpe extension", "a.jpe", jpeg, true, "<none>", "Maker"},
      {"JPEG under another extension", "a.png", jpeg, true, "<none>", "Maker"},
      {"JPEG without extension, in a folder with one", "folder.jpg/a", jpeg, true, "<none>", "Maker"},
      {"TIFF under a JPEG's extension", "b2.jpg", t.bytes(), true, "<none>", "T"},
      {"no picture under a picture's extension", "b3.nef", "GIF89a", false, "Not an EXIF file", nullptr},
      {"no start of image", "b.jpg", "GIF89a", false, "Not an EXIF file", nullptr},
      {"empty file", "c.jpg", "", false, "Not an EXIF file", nullptr},
      {"comment only", "d.jpg", JpegBytes().soi().comment("note").sos().str(), true, "<none>", nullptr},
      {"walk error replaced once read", "e.jpg",
       JpegBytes().soi().segment(0xE1, std::string("Exif\0\0XX", 8)).sos().str(), true, "<none>", ""},
      {"an XMP packet as the only APP1", "i.jpg",
       JpegBytes().soi().segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41)).sos().str(),
       true, "<none>", ""},
      {"tiff", "f.tif", t.bytes(), true, "<none>", "T"},
      {"nef", "g.NEF", t.bytes(), true, "<none>", "T"},
      {"tiff without mark", "h.tiff", "XX", false, "Not an EXIF file", nullptr},
  };
  std::filesystem::create_directory(dir.path + "/folder.jpg");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.file, c.bytes);
    TimgData d(255);
    EXPECT_EQ(d.ProcessFile(path), c.result);
    EXPECT_EQ(d.ErrStr, c.err);
    EXPECT_EQ(d.FilePath, path);
    EXPECT_EQ(d.FileLength, int32_t(c.bytes.size()));
    EXPECT_EQ(d.FileSize, int64_t(c.bytes.size()));
    EXPECT_GT(d.FileTime, 0);
    if (c.make) {
      ASSERT_NE(d.ExifInfo, nullptr);
      EXPECT_EQ(d.ExifInfo->MakeText, c.make);
    }
  }
}

TEST(ProcessFile, MissingFileAndReuse) {
  TempDir dir;
  TimgData d(255);
  ASSERT_TRUE(d.ProcessFile(dir.file("x.jpg", JpegBytes().soi().exif(smallTiff()).sos().str())));
  ASSERT_NE(d.ExifInfo, nullptr);
  EXPECT_FALSE(d.ProcessFile(dir.path + "/missing.jpg"));
  EXPECT_EQ(d.ErrStr, "");
  EXPECT_EQ(d.FilePath, "");
  EXPECT_EQ(d.ExifInfo, nullptr);
  EXPECT_EQ(d.SlotCount, 0);
  EXPECT_FALSE(d.MetadataFound());
}

// Only regular files are read: anything else in a picture's place reads as a missing file, without
// waiting on it; a link to a picture reads as the picture.
TEST(ProcessFile, NoFileInAPicturesPlace) {
  TempDir dir;
  const std::string picture = dir.file("real.jpg", JpegBytes().soi().exif(smallTiff()).sos().str());
  ASSERT_EQ(::mkfifo((dir.path + "/pipe.jpg").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir.path + "/pipe.png").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path + "/folder.tif");
  std::filesystem::create_symlink(picture, dir.path + "/link.jpg");
  std::filesystem::create_symlink(dir.path + "/gone.jpg", dir.path + "/dangling.jpg");
  const struct {
    const char* name;
    bool result;
    const char* err;
  } kCases[] = {
      {"pipe.jpg", false, ""}, {"pipe.png", false, ""},        {"folder.tif", false, ""},
      {"dangling.jpg", false, ""}, {"link.jpg", true, "<none>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TimgData d(255);
    EXPECT_EQ(d.ProcessFile(dir.path + "/" + c.name), c.result);
    EXPECT_EQ(d.ErrStr, c.err);
    EXPECT_EQ(d.FilePath.empty(), !c.result);
  }
  TimgData d(255);
  EXPECT_THROW(d.LoadJpegFile(dir.path + "/folder.tif"), EFOpenError);
  EXPECT_THROW(d.LoadTiffFile(dir.path + "/gone.tif"), EFOpenError);
}

namespace {

// Takes away, for the rest of this process, what lets root read any file.
void dropReadOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1u << (cap % 32));
  ::syscall(SYS_capset, &header, data);
}

}  // namespace

// A file that exists but cannot be opened is a failure of its own kind. The read runs in a child
// process that gives up the right to read any file, so the test holds when run as root as well.
TEST(ProcessFile, FileThatCannotBeOpened) {
  TempDir dir;
  const std::string path = dir.file("locked.jpg", JpegBytes().soi().exif(smallTiff()).sos().str());
  std::filesystem::permissions(path, std::filesystem::perms::none);
  EXPECT_EXIT(
      {
        dropReadOverride();
        TimgData d(255);
        const bool read = d.ProcessFile(path);
        std::_Exit(!read && d.ErrStr == "Illegal Exif construction" && d.FilePath == path ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(JpegMarkers, Names) {
  EXPECT_EQ(JpegMarkerName(0xC0), "Baseline");
  EXPECT_EQ(JpegMarkerName(0xE1), "Exif Data");
  EXPECT_EQ(JpegMarkerName(0xED), "IPTC data");
  EXPECT_EQ(JpegMarkerName(0xC8), "Unknown");
  EXPECT_EQ(JpegMarkerTable().size(), 30u);
}

TEST(JpegSections, FloodsEndTheWalk) {
  JpegBytes xmpFlood;
  xmpFlood.soi().exif(smallTiff());
  for (int k = 0; k < 3000; ++k) xmpFlood.segment(0xE1, "http://ns.adobe.com/xap/1.0/");
  xmpFlood.comment("unreached").sos();
  const std::string fillFlood =
      JpegBytes().soi().exif(smallTiff()).raw(std::string(100000, '\xFF')).comment("unreached").sos().str();
  for (const std::string& file : {xmpFlood.str(), fillFlood}) {
    TimgData d(255);
    EXPECT_TRUE(readJpeg(d, file));
    EXPECT_TRUE(d.ExifFound());
    EXPECT_EQ(d.CommentSection, nullptr);
  }
}

namespace {
// A stream over bytes that counts what is read from it.
class CountingStream : public TBytesStream {
 public:
  using TBytesStream::TBytesStream;
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t got = TBytesStream::Read(Buffer, Count);
    read += std::max<int64_t>(got, 0);
    return got;
  }
  int64_t read = 0;
};
}  // namespace

// A reader of a few tags that reads only the EXIF block takes from the file only the pages its walk
// touches: the directories and the values it reads, not a large maker note, a thumbnail or the
// segments behind; and gives what the full read gives.
TEST(JpegSections, ExifOnlyReadsThePagesTheWalkTouches) {
  const std::string note(40000, '\x5A');
  const struct {
    const char* name;
    bool exifDirectoryFar;  // the EXIF directory lies behind the maker note
  } kCases[] = {{"EXIF directory before the note", false}, {"EXIF directory behind the note", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TiffBlock t(false);
    std::vector<Entry> ifd0 = {Entry::ascii(0x010F, "Maker"), Entry::ascii(0x0110, "Model X"), Entry::shorts(0x0112, {6}),
                               Entry::ascii(0x0132, "2001:02:03 04:05:06"), Entry::pointer(0x8769, 1)};
    std::vector<Entry> exif = {Entry::ascii(0x9003, "2009:10:26 14:30:05"), Entry::shorts(0xA002, {4000})};
    (c.exifDirectoryFar ? ifd0 : exif).push_back(Entry::undefined(0x927C, note));
    t.add({ifd0});
    t.add({exif});
    const std::string jpeg = JpegBytes().soi().app0().exif(t.bytes()).comment(std::string(20000, 'c')).sos().str();

    TimgData full(255), lazy(255);
    ASSERT_TRUE(readJpeg(full, jpeg));
    lazy.WantedTags = {0x0112, 0x010F, 0x0110, 0x9003, 0x0132};
    lazy.ExifOnly = true;
    CountingStream stream(jpeg.data(), int64_t(jpeg.size()));
    ASSERT_TRUE(lazy.ReadJpegSegments(stream));
    // The first step of 16 KB, then at most two 4 KB pages where the walk goes beyond it.
    EXPECT_LE(stream.read, 16384 + 2 * 4096) << "of " << jpeg.size();
    ASSERT_NE(lazy.ExifInfo, nullptr);
    EXPECT_EQ(lazy.CommentSection, nullptr);  // behind the EXIF segment
    EXPECT_EQ(lazy.ExifInfo->MakeText, full.ExifInfo->MakeText);
    EXPECT_EQ(lazy.ExifInfo->PhotoDateText, "2009:10:26 14:30:05");
    EXPECT_EQ(lazy.ExifInfo->PixelWidth, 4000);
    EXPECT_EQ(lazy.ExifInfo->ThumbStart, full.ExifInfo->ThumbStart);
    for (const char* name : {"Make", "Model", "Orientation", "DateTimeOriginal", "DateTime"}) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(full.ExifInfo->TagText(name).empty());
      EXPECT_EQ(lazy.ExifInfo->TagText(name), full.ExifInfo->TagText(name));
    }
  }
}

// How far the segment walk reads, told from a file's first bytes: to the end of the start of scan, or
// of the EXIF segment for a reader of the EXIF block alone; where the bytes run out, to the end of the
// segment they cut, or past the next marker and size bytes.
TEST(JpegSections, HeaderEndTellsHowFarTheWalkReads) {
  const std::string tiff = smallTiff(), big = std::string(5000, 'n');
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + std::string(3000, 'x');
  const std::string profile = JpegBytes().soi().app0().filler(0xE2, 3000).str();
  const std::string exifFirst = JpegBytes().soi().app0().exif(tiff).str();
  const std::string longExif = JpegBytes().soi().app0().exif(tiff + big).str();
  const std::string xmpFirst = JpegBytes().soi().app0().segment(0xE1, xmp).str();
  const std::string withComment = JpegBytes().soi().app0().comment("note").filler(0xDB, 64).str();
  std::string twentyOne = JpegBytes().soi().str();
  for (int i = 0; i < 21; ++i) twentyOne += JpegBytes().filler(0xDB, 2).str();
  const struct {
    const char* name;
    const char* file;
    std::string bytes;  // the file's first bytes
    bool exifOnly;
    uint64_t end;
  } kCases[] = {
      {"EXIF block read whole", "a.jpg", exifFirst + JpegBytes().sos().str(), true, exifFirst.size()},
      {"header read to the start of scan", "a.jpg", exifFirst + JpegBytes().sos().str(), false,
       exifFirst.size() + JpegBytes().sos().str().size() - 3},
      {"EXIF block cut by the bytes", "a.jpg", longExif.substr(0, 2048), true, longExif.size()},
      {"EXIF behind a colour profile the bytes cut", "a.jpg", profile.substr(0, 2048), true, profile.size() + 3},
      {"APP1 whose payload the bytes do not show", "a.jpg", (profile + JpegBytes().exif(tiff).str()).substr(0, profile.size() + 6),
       true, profile.size() + JpegBytes().exif(tiff).str().size()},
      {"XMP packet before the EXIF block", "a.jpg", xmpFirst + JpegBytes().exif(tiff).str(), true,
       xmpFirst.size() + JpegBytes().exif(tiff).str().size()},
      {"no EXIF block: to the start of scan", "a.jpg", withComment + JpegBytes().sos().str(), true,
       withComment.size() + JpegBytes().sos().str().size() - 3},
      {"fill bytes before a marker", "a.jpg", "\xFF\xD8\xFF\xFF\xFF" + JpegBytes().sos().str().substr(1), true,
       4 + JpegBytes().sos().str().size() - 3},
      {"length past the end of the file", "a.jpg", JpegBytes().soi().str() + "\xFF\xE1\xFF\xF0" + "Exif", true, 2 + 2 + 0xFFF0},
      {"length below 2", "a.jpg", JpegBytes().soi().str() + "\xFF\xE0" + std::string("\0\1", 2) + "abc", true, 2 + 4},
      {"20 segments at most", "a.jpg", twentyOne, true, twentyOne.size() - JpegBytes().filler(0xDB, 2).str().size()},
      {"no JPEG", "a.jpg", "GIF89a", true, 0},
      {"nothing", "a.jpg", "", true, 0},
      {"TIFF", "a.tif", "II*\0", true, 0},
      {"TIFF named as a JPEG", "a.jpg", "II*\0", true, 0},
      {"JPEG under another name", "a.png", exifFirst, true, exifFirst.size()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TimgData d(255);
    d.ExifOnly = c.exifOnly;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(d.HeaderEnd(c.file, bytes), c.end);
  }
}

// Read from its first bytes and the bytes the walk over them found missing, round after round, a file
// gives what ProcessFile gives reading the file itself, and is never opened for them: EXIF blocks
// beyond the first bytes, longer than them, cut short by the file's end, files without one, a TIFF
// file and files of other kinds.
TEST(ProcessFile, FromAHeadAndTheBytesItMisses) {
  TempDir dir;
  TiffBlock far(true);
  far.setGap(6000);  // the first directory far into the block
  far.add({{Entry::ascii(0x010F, "Far"), Entry::ascii(0x0132, "2001:02:03 04:05:06"), Entry::shorts(0x0112, {8})}});
  TiffBlock tiff(false);
  tiff.add({{Entry::ascii(0x010F, "T"), Entry::ascii(0x0110, "Tiff model")}});
  std::string tiffFile = tiff.bytes();
  tiffFile += std::string(9000, '\x33');
  const std::string behindProfile = JpegBytes().soi().app0().filler(0xE2, 3000).exif(smallTiff(true, "Behind")).sos().str();
  const std::string cut = JpegBytes().soi().app0().exif(far.bytes()).sos().str();
  const struct {
    const char* name;
    const char* file;
    std::string bytes;
    int calls;  // of the reader's, with 64 bytes read first: one more round gets all the walk needs
  } kCases[] = {
      {"EXIF block behind a colour profile", "a.jpg", behindProfile, 2},
      {"first directory far into the EXIF block", "b.jpg", cut, 2},
      {"EXIF block cut by the file's end", "c.jpg", cut.substr(0, 4000), 2},
      {"XMP packet before the EXIF block", "d.jpg",
       JpegBytes().soi().segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + std::string(5000, 'x'))
           .exif(smallTiff()).sos().str(), 2},
      {"comment far on, no EXIF block", "e.jpg", JpegBytes().soi().app0().filler(0xE2, 4000).comment("far").sos().str(), 2},
      {"no metadata in the first four segments", "f.jpg",
       JpegBytes().soi().app0().filler(0xDB, 3000).filler(0xC0).filler(0xC4).exif(smallTiff()).sos().str(), 2},
      {"TIFF file", "g.tif", tiffFile, 2},
      {"JPEG under another name", "h.png", behindProfile, 2},
      {"other kind of file", "h2.gif", "GIF89a" + std::string(5000, 'g'), 1},
      {"no JPEG", "i.jpg", std::string(5000, 'z'), 1},
  };
  for (const bool exifOnly : {true, false}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (exifOnly ? ", EXIF block only" : ", whole header"));
      const std::string path = dir.file(c.file, c.bytes);
      TimgData plain(255), some(255);
      for (TimgData* d : {&plain, &some}) {
        d->ExifOnly = exifOnly;
        d->WantedTags = {0x010F, 0x0110, 0x0112, 0x0132, 0x9003};
      }
      const bool read = plain.ProcessFile(path);
      FileHeadReader heads(64, 1);
      int calls = 0;
      const FileHead& head = heads.Read({path}, [&](size_t, const FileHead& h, std::vector<FileRange>& more) {
        ++calls;
        some.ProcessFile(path, &h, &more);
      })[0];
      if (exifOnly) {
        EXPECT_EQ(calls, c.calls);
      }
      std::vector<FileRange> missing;
      EXPECT_EQ(some.ProcessFile(path, &head, &missing), read);
      EXPECT_TRUE(missing.empty());
      EXPECT_EQ(some.ErrStr, plain.ErrStr);
      EXPECT_EQ(some.FileIdentity, plain.FileIdentity);
      ASSERT_EQ(some.ExifInfo == nullptr, plain.ExifInfo == nullptr);
      if (!plain.ExifInfo) continue;
      EXPECT_EQ(some.ExifInfo->MakeText, plain.ExifInfo->MakeText);
      EXPECT_EQ(some.ExifInfo->PhotoDateText, plain.ExifInfo->PhotoDateText);
      for (const char* name : {"Make", "Model", "Orientation", "Datetime"})
        EXPECT_EQ(some.ExifInfo->TagText(name), plain.ExifInfo->TagText(name)) << name;
    }
  }
  // Without a head the file itself is needed: nothing is read.
  TimgData d(255);
  std::vector<FileRange> missing;
  EXPECT_FALSE(d.ProcessFile(dir.file("j.jpg", behindProfile), nullptr, &missing));
  EXPECT_EQ(d.FilePath, "");
  EXPECT_FALSE(missing.empty());
}
