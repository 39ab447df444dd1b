// The EXIF directory walker over blocks built in code: lists, key values, sub-directories, the loop
// guard, the 35 mm focal length, and hostile counts and offsets.
#include <gtest/gtest.h>

#include "metadata/exifdata.h"
#include "tests/metadata/exifdata_builders.h"

using namespace vep::test::meta;

namespace {

// Reads a block as the EXIF segment of a JPEG and returns the reader.
std::unique_ptr<TimgData> walk(const TiffBlock& t, int selector = 255) {
  // Selector 255 holds both bits that BuildSelectors sets singly: 2 for the trace texts and 4 for
  // the tag list, so a default walk fills both.
  auto d = std::make_unique<TimgData>(selector);
  // The result of readJpeg is dropped here; the tests judge a read by ErrStr and by what reached
  // the list.
  readJpeg(*d, JpegBytes().soi().exif(t.bytes()).sos().str());
  return d;
}

std::vector<uint16_t> tagsOf(const TImageInfo& info) {
  std::vector<uint16_t> tags;
  // Tags keep their list order, so comparing this vector with an expected one also checks the
  // order in which the walk appended them.
  for (const TTagEntry& e : info.TagList) tags.push_back(e.Tag);
  return tags;
}

}  // namespace

TEST(ExifWalker, KeyValuesAndSubDirectories) {
  // The same directories are built in both byte orders and must give the same results.
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "Motorola" : "Intel");
    TiffBlock t(be);
    // The second argument of pointer is the index of the target directory in the order of the add
    // calls: 1 is the EXIF directory added next, 2 the GPS directory after it.
    const int ifd0 = t.add({{Entry::ascii(0x010F, "Cam"), Entry::ascii(0x0110, "Model 1"),
                             Entry::ascii(0x0132, "2001:01:01 00:00:00"), Entry::pointer(0x8769, 1),
                             Entry::pointer(0x8825, 2)}});
    t.add({{Entry::ascii(0x9003, "2002:02:02 12:34:56"), Entry::ascii(0x9004, "2002:02:02 12:34:57"),
            Entry::undefined(0x9000, "0220"), Entry::shorts(0x9209, {0x19}), Entry::longs(0xA002, {640}),
            Entry::shorts(0xA003, {480})}});
    // The minutes carry a fraction: 5127/100 is 51.27 minutes, and 0.27 x 60 = 16.2, which shows
    // as 51 minutes and 16 seconds although the stored seconds are 0.
    t.add({{Entry::rationals(0x0002, {{48, 1}, {5127, 100}, {0, 1}})}});
    (void)ifd0;
    auto d = walk(t);
    const TImageInfo& i = *d->ExifInfo;
    EXPECT_EQ(i.MakeText, "Cam");
    EXPECT_EQ(i.ModelText, "Model 1");
    EXPECT_EQ(i.PhotoDateText, "2002:02:02 12:34:56");  // the original replaces DateTime
    // Tag names are looked up without regard to case; both spellings here differ from the one used
    // further down.
    EXPECT_EQ(i.TagText("datetimeoriginal"), "2002:02:02 12:34:56");
    EXPECT_EQ(i.TagText("Datetime"), "2001:01:01 00:00:00");
    EXPECT_EQ(i.VersionText, "0220");
    // 0x19 is binary 11001: bit 0 says the flash fired, and bits 3 and 4 together mean auto mode,
    // hence the text "On, auto mode".
    EXPECT_EQ(i.FlashBits, 0x19);
    EXPECT_EQ(i.TagText("Flash"), "On, auto mode");
    // The width is stored as LONG and the height as SHORT; both types must end up in the pixel
    // fields.
    EXPECT_EQ(i.PixelWidth, 640);
    EXPECT_EQ(i.PixelHeight, 480);
    EXPECT_EQ(i.TagText("GPSLatitude"), "48 Degrees 51 Minutes 16 Seconds");
    // Value positions are 1-based positions in the segment bytes (TIFF offset + 9).
    const TTagEntry orig = i.TagEntryOfName("DateTimeOriginal");
    EXPECT_EQ(i.DateTimeOriginalPosition, orig.Offset);
    // The position counts from 1, so one is taken off for substr. The text has 19 characters, and
    // the entry's size of 20 includes the closing NUL.
    EXPECT_EQ(d->RawBytes.substr(size_t(orig.Offset - 1), 19), "2002:02:02 12:34:56");
    EXPECT_EQ(orig.Format, 2);
    EXPECT_EQ(orig.Size, 20);
    EXPECT_EQ(orig.Description, "Date Time Original");
    EXPECT_GT(i.DateTimeDigitizedPosition, 0);
  }
}

TEST(ExifWalker, EntriesSkippedOrListed) {
  TiffBlock t(false);
  // The arguments of raw are tag, format, count and value field, written as given. Good entries
  // stand between and after the odd ones, so a walk that stopped early would lose them.
  t.add({{Entry::ascii(0x010F, "A"), Entry::raw(0x0110, 2, 0, 0), Entry::raw(0x0131, 0, 5, 0),
          Entry::raw(0x1234, 3, 1, 7), Entry::shorts(0x0112, {1}), Entry::raw(0x0128, 13, 1, 2),
          Entry::raw(0x0131, 69, 20, 8), Entry::shorts(0x0213, {1})}});
  auto d = walk(t);
  const TImageInfo& i = *d->ExifInfo;
  // count 0, format 0, the unknown tag and the types the walk does not know (13 where no directory
  // pointer stands, 69) leave no entry; the entries after them are read.
  EXPECT_EQ(tagsOf(i), (std::vector<uint16_t>{0x010F, 0x0112, 0x0213}));
  // Passing over an entry is not an error and must leave the error text empty.
  EXPECT_EQ(d->ErrStr, "");
}

// Directory pointers stored with type 13 (IFD) are followed as LONG ones are, and an entry of a type
// the walk does not know keeps it from no directory behind it.
TEST(ExifWalker, SubDirectoriesBehindOddEntries) {
  // The date also serves as a mark: cases whose expected text equals it are checked for
  // PhotoDateText as well.
  const std::string date = "2004:06:21 23:37:53";
  // The directories of a case are added in the order listed, so a pointer's index counts from 0
  // within its own case.
  const struct {
    const char* name;
    std::vector<Ifd> ifds;
    const char* tag;  // read from the last directory
    std::string text;
  } kCases[] = {
      {"EXIF pointer of type 13", {{{Entry::ascii(0x010F, "Parrot"), Entry::pointer(0x8769, 1, 13)}}, {{Entry::ascii(0x9003, date)}}},
       "DateTimeOriginal", date},
      {"GPS pointer of type 13", {{{Entry::pointer(0x8825, 1, 13)}}, {{Entry::ascii(0x0001, "N")}}}, "GPSLatitudeRef", "N"},
      {"interoperability pointer of type 13",
       {{{Entry::pointer(0x8769, 1)}}, {{Entry::pointer(0xA005, 2, 13)}}, {{Entry::ascii(0x0001, "R98")}}},
       "InteroperabilityIndex", "R98"},
      {"SubIFDs of type 13", {{{Entry::pointer(0x014A, 1, 13)}}, {{Entry::ascii(0x9003, date)}}}, "DateTimeOriginal", date},
      {"DateTime of type 69 before the EXIF pointer",
       {{{Entry::ascii(0x010F, "NIKON"), Entry::raw(0x0132, 69, 20, 8), Entry::pointer(0x8769, 1)}},
        {{Entry::ascii(0x9003, date)}}},
       "DateTimeOriginal", date},
  };
  for (const auto& c : kCases) {
    for (bool be : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (be ? ", Motorola" : ", Intel"));
      TiffBlock t(be);
      for (const Ifd& ifd : c.ifds) t.add(ifd);
      auto d = walk(t);
      EXPECT_EQ(d->ExifInfo->TagText(c.tag), c.text);
      EXPECT_EQ(d->ErrStr, "");
      if (c.text == date) {
        EXPECT_EQ(d->ExifInfo->PhotoDateText, date);
      }
    }
  }
}

TEST(ExifWalker, SmallValuesInTheEntryLargeOnesByOffset) {
  TiffBlock t(true);
  // "abc" with its NUL is four bytes and fits the entry's value field; "abcd" makes five, so the
  // field holds an offset instead.
  t.add({{Entry::ascii(0x010F, "abc"), Entry::ascii(0x0110, "abcd")}});
  auto d = walk(t);
  const TImageInfo& i = *d->ExifInfo;
  // IFD0 at TIFF offset 8 = position 17; entry 0 at 19, its value field at 27.
  EXPECT_EQ(i.TagEntryOfName("Make").Offset, 27);
  // The directory starts at 9 + 8 = 17; the count takes 2 bytes, two entries take 24 and the
  // next-directory offset 4, so the first value behind it lies at 47.
  EXPECT_EQ(i.TagEntryOfName("Model").Offset, 9 + 8 + 2 + 2 * 12 + 4);
  EXPECT_EQ(i.ModelText, "abcd");
}

TEST(ExifWalker, LoopGuardAndThumbnailStart) {
  TiffBlock t(false);
  // The trailing 2 makes directory 2 the successor of this one, while the pointer entry leads to
  // directory 1.
  t.add({{Entry::ascii(0x010F, "Loop"), Entry::pointer(0x8769, 1)}, 2});
  // Both pointers lead to directories already being walked: one back to the first, one to this
  // directory itself. Without the guard the walk would not end.
  t.add({{Entry::shorts(0xA001, {1}), Entry::pointer(0x8769, 0), Entry::pointer(0xA005, 1)}});
  t.add({{Entry::shorts(0x0103, {6})}});
  auto d = walk(t);
  TImageInfo& i = *d->ExifInfo;
  // A pointer entry is appended after the directory it leads to. The inner 0x8769 and 0xA005 are
  // refused as loops but still listed, and the outer 0x8769 comes last.
  EXPECT_EQ(tagsOf(i), (std::vector<uint16_t>{0x010F, 0xA001, 0x8769, 0xA005, 0x8769}));
  // The first directory's successor is the thumbnail directory.
  EXPECT_GT(i.ThumbStart, 8);
  EXPECT_EQ(i.ThumbCount(), 0);
  // The main walk notes just where the thumbnail directory starts; its entries are read by this
  // call, which is why the count is 0 before it and 1 after.
  i.WalkThumbnailDirectory();
  ASSERT_EQ(i.ThumbCount(), 1);
  EXPECT_EQ(i.ThumbList[0].DisplayValue, "Jpeg");
  EXPECT_EQ(i.ThumbCompression, 6);
  EXPECT_NE(i.ThumbTrace.find("Compression = Jpeg"), std::string::npos);
}

TEST(ExifWalker, EmptyDirectoryStillGivesThumbnailStart) {
  TiffBlock t(false);
  Ifd empty;
  // nextRaw is written as the next-directory offset as it stands, instead of being worked out from
  // an index.
  empty.nextRaw = 1234;
  t.add(empty);
  auto d = walk(t);
  EXPECT_EQ(d->ExifInfo->TagCount(), 0);
  // ThumbStart keeps the stored offset without the 9 that entry positions add, and ThumbLength is
  // then worked out from it and the segment size.
  EXPECT_EQ(d->ExifInfo->ThumbStart, 1234);
  EXPECT_EQ(d->ExifInfo->ThumbLength, 9 + (d->ExifSection->SegmentSize - 6) - 1234);
}

TEST(ExifWalker, ThumbnailUsableThresholds) {
  TImageInfo i(nullptr, 255);
  // Both conditions must hold: the start has to be above 21 and the length above 256. The pairs
  // sit on either side of each limit.
  const struct { int start, length; bool usable; } kCases[] = {
      {20, 1000, false}, {21, 1000, false}, {22, 1000, true}, {100, 256, false}, {100, 257, true}};
  for (const auto& c : kCases) {
    i.ThumbStart = c.start;
    i.ThumbLength = c.length;
    EXPECT_EQ(i.ThumbnailUsable(), c.usable) << c.start << " " << c.length;
  }
}

TEST(ExifWalker, FocalLengthIn35mm) {
  auto focalBlock = [](bool withPlane, bool withCamera35) {
    TiffBlock t(false);
    // The focal length and the picture size are present in each variant; the two flags add the
    // sensor resolution or the camera's own 35 mm value.
    Ifd ifd{{Entry::rationals(0x920A, {{50, 1}}), Entry::longs(0xA002, {3000}), Entry::longs(0xA003, {2000})}};
    if (withPlane) {
      // Unit 2 is the inch, so 3000 x 254 / 236 is about 3228.8 pixels per inch, and 3000 pixels
      // then span 23.6 mm. The height gives 15.7 mm the same way, and the diagonal is about 28.35
      // mm.
      ifd.entries.push_back(Entry::rationals(0xA20E, {{3000 * 254, 236}}));  // 23.6 mm wide
      ifd.entries.push_back(Entry::rationals(0xA20F, {{2000 * 254, 157}}));
      ifd.entries.push_back(Entry::shorts(0xA210, {2}));
    }
    if (withCamera35) ifd.entries.push_back(Entry::shorts(0xA405, {75}));
    t.add(ifd);
    return t;
  };
  {
    auto d = walk(focalBlock(true, false));
    const TTagEntry e = d->ExifInfo->TagEntryOfName("FocalLengthIn35mmFilm");
    // The computed value is listed under the tag a camera would have used, so readers find it by
    // the same name and number.
    EXPECT_EQ(e.Tag, 0xA405);
    EXPECT_EQ(e.DisplayValue, "76.32");  // 50 mm x 43.27 / 28.35 mm diagonal
    EXPECT_NE(d->ExifInfo->ExifTrace.find("Focal Lengthin35mm Film = 76.32"), std::string::npos);
  }
  // Without the sensor resolution nothing can be computed, and no entry is added.
  EXPECT_EQ(walk(focalBlock(false, false))->ExifInfo->TagIndexOfName("FocalLengthin35mmFilm"), -1);
  // A value stored by the camera wins over the computed 76.32, and it is shown with its unit.
  EXPECT_EQ(walk(focalBlock(true, true))->ExifInfo->TagText("FocalLengthin35mmFilm"), "75.00 mm");
}

TEST(ExifWalker, BuildSelectors) {
  TiffBlock t(false);
  t.add({{Entry::ascii(0x010F, "Sel"), Entry::shorts(0x0112, {3})}});
  {
    auto d = walk(t, 2);  // texts only
    EXPECT_EQ(d->ExifInfo->TagCount(), 0);
    // MakeText is filled even though this selector builds no list, so such fields do not depend on
    // list entries.
    EXPECT_EQ(d->ExifInfo->MakeText, "Sel");
    EXPECT_NE(d->ExifInfo->ExifTrace.find("Orientation = Rotated 180°"), std::string::npos);
  }
  {
    auto d = walk(t, 4);  // list only
    EXPECT_EQ(d->ExifInfo->TagCount(), 2);
    EXPECT_EQ(d->ExifInfo->ExifTrace, "");
    // RawValue holds the bytes as stored, low byte first. The length is given because the second
    // byte is a NUL.
    EXPECT_EQ(d->ExifInfo->TagEntryOfName("Orientation").RawValue, std::string("\x03\x00", 2));
  }
}

TEST(ExifWalker, IteratorsByKind) {
  TImageInfo i(nullptr, 255);
  for (int k : {0, 1, 0, 1, 1}) {
    TTagEntry e;
    // Tags run from 1 to 5 in the order of appending, so a tag tells its place: kind 1 sits at 2,
    // 4 and 5.
    e.Tag = uint16_t(i.TagCount() + 1);
    e.Kind = k;
    i.AppendTag(e);
  }
  // The refused entry adds nothing; the result 4 is the index of the last of the five entries.
  EXPECT_EQ(i.AppendTag(TTagEntry{}), 4);  // tag 0 is never listed
  std::vector<int> makers;
  TTagEntry e;
  // The read position is kept in the info object, so a loop over the tags starts by rewinding it.
  i.RewindTags();
  while (i.NextTag(1, e)) makers.push_back(e.Tag);
  EXPECT_EQ(makers, (std::vector<int>{2, 4, 5}));
  EXPECT_EQ(e.Tag, 0);  // cleared when the list is exhausted
}

TEST(ExifWalker, TraceLevelAddsNumbersAndPositions) {
  TiffBlock t(false);
  t.add({{Entry::shorts(0x0112, {1})}});
  // The level is shared by all readers and is used while the trace is being built, so it is set
  // before the walk and put back right after it, ahead of the checks.
  SetExifTraceLevel(1);
  auto d = walk(t);
  SetExifTraceLevel(0);
  // 17 is the directory's position (9 + 8) and 1 its entry count. The value field starts at 17 + 2
  // + 8 = 27.
  EXPECT_EQ(d->ExifInfo->ExifTrace,
            "\r\nDirectory: Start, entries = 17, 1\r\ntag[$0112]: Orientation = Normal [size: 2] [start: 27]");
  EXPECT_EQ(walk(t)->ExifInfo->ExifTrace, "\r\nOrientation = Normal");
}

// Counts, offsets and pointers from hostile blocks: nothing is read outside the block, nothing loops.
TEST(ExifWalker, HostileDirectories) {
  // A good Orientation entry follows each bad one to show that the walk goes on. In the first case
  // 0x20000001 values of 8 bytes make 0x100000008, which would wrap to a harmless-looking 8 in 32
  // bits. Offset 8 in the last case is the first directory's own place.
  const struct {
    const char* name;
    std::vector<Entry> entries;
    std::vector<uint16_t> listed;
    const char* err;
  } kCases[] = {
      {"count whose byte size overflows 32 bits", {Entry::raw(0x010F, 5, 0x20000001, 8), Entry::shorts(0x0112, {1})},
       {0x0112}, ""},
      {"value offset past the block", {Entry::raw(0x010F, 2, 10, 0x7FFFFFF0), Entry::shorts(0x0112, {1})}, {0x0112}, ""},
      {"value running over the block end", {Entry::raw(0x010F, 2, 5000, 8), Entry::shorts(0x0112, {1})}, {0x0112}, ""},
      {"sub-directory pointer past the block", {Entry::raw(0x8769, 4, 1, 0xFFFFFF00), Entry::shorts(0x0112, {1})},
       {0x8769, 0x0112}, "Illegally sized directory"},
      {"directory pointing at itself", {Entry::raw(0x8769, 4, 1, 8), Entry::shorts(0x0112, {1})}, {0x8769, 0x0112}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TiffBlock t(false);
    t.add({c.entries});
    auto d = walk(t);
    EXPECT_EQ(tagsOf(*d->ExifInfo), c.listed);
    EXPECT_EQ(d->ErrStr, c.err);
  }
}

TEST(ExifWalker, EntryCountBeyondTheBlock) {
  // 0x1000 entries claimed in a block that holds one.
  const std::string tiff = std::string("II\x2A\0\x08\0\0\0", 8) + std::string("\x00\x10", 2) + std::string(16, '\0');
  // The claimed count is 4096 entries of 12 bytes, 49152 bytes in all, against 16 bytes present.
  // The directory is refused whole, before its first entry is listed.
  TimgData d(255);
  readJpeg(d, JpegBytes().soi().exif(tiff).sos().str());
  EXPECT_EQ(d.ErrStr, "Illegally sized directory");
  EXPECT_EQ(d.ExifInfo->TagCount(), 0);
}

TEST(ExifWalker, DeepChainOfDirectoriesIsBounded) {
  // Each directory points to a new one: the walk stops at a fixed depth instead of recursing on.
  TiffBlock t(false);
  const int depth = 40;
  for (int k = 0; k < depth; ++k)
    t.add({{Entry::shorts(0xA001, {1}), k + 1 < depth ? Entry::pointer(0x8769, k + 1) : Entry::shorts(0xA001, {0})}});
  auto d = walk(t);
  // Following the whole chain would list two tags for each of the 40 directories, 80 in all. The
  // bounds ask for more than two directories' worth and fewer than 80, without fixing the depth.
  EXPECT_GT(d->ExifInfo->TagCount(), 4);
  EXPECT_LT(d->ExifInfo->TagCount(), 2 * depth);
}

TEST(ExifWalker, SummaryLines) {
  TiffBlock t(false);
  t.add({{Entry::ascii(0x010F, "Cam"), Entry::ascii(0x0110, "M1"), Entry::pointer(0x8769, 1)}});
  t.add({{Entry::rationals(0x829A, {{1, 250}}), Entry::ascii(0x9003, "2002:02:02 12:34:56"),
          Entry::shorts(0x9209, {1}), Entry::longs(0xA002, {640}), Entry::longs(0xA003, {480})}});
  auto d = walk(t);
  // The block was read from memory, so the file's path and length are filled in by hand. 5000 /
  // 1024 is 4.88, which the summary cuts to 4k.
  d->FilePath = "/pictures/x.jpg";
  d->FileLength = 5000;
  // This text counts as no error; a real message replaces the picture's details, as shown below.
  d->ErrStr = "<none>";
  const TImageInfo& i = *d->ExifInfo;
  EXPECT_EQ(i.ToString(), "x.jpg 4k 2002:02:02 640w 480h  Flash");
  const std::string s = i.SummaryText();
  // With 0 as the search position, rfind matches at the very start or nowhere, so this is a prefix
  // test. The file date behind it is left unchecked.
  EXPECT_EQ(s.rfind("File Name: x.jpg\r\nFile Size: 4k\r\nFile Date: ", 0), 0u) << s;
  EXPECT_NE(s.find("\r\nPhoto Date: 2002:02:02 12:34:56\r\nMake (Model): Cam (M1)\r\nDimensions: 640 x 480\r\n"
                   "Exposure Time: 1/250 sec\r\nFlash: Yes"),
            std::string::npos)
      << s;
  d->ErrStr = "Illegal format type";
  EXPECT_EQ(i.ToString(), "x.jpg Exif Error: Illegal format type");
  EXPECT_EQ(i.SummaryText(), "File Name: x.jpg\r\nExif Error: Illegal format type");
  // Cleared last, since without an EXIF section both summaries become empty and even the error
  // text is no longer shown.
  d->ExifSection = nullptr;
  EXPECT_EQ(i.ToString(), "");
  EXPECT_EQ(i.SummaryText(), "");
}

// Call-backs meet values of a shape they do not expect (two flash values, a position of one
// rational); they give a text and the rest of the directory is still read.
TEST(ExifWalker, OddValuesForCallBacksKeepTheDirectory) {
  TiffBlock t(false);
  t.add({{Entry::shorts(0x9209, {0x19, 0}), Entry::pointer(0x8825, 1), Entry::shorts(0x0112, {8})}});
  // Each position here has one rational instead of three; the missing minutes and seconds count as
  // 0.
  t.add({{Entry::rationals(0x0002, {{48, 1}}), Entry::rationals(0x0007, {{13, 1}}), Entry::ascii(0x0009, "A")}});
  auto d = walk(t);
  const TImageInfo& i = *d->ExifInfo;
  // 0x19 is 25. With two values the flash text cannot be chosen, so the plain numbers are shown.
  EXPECT_EQ(i.TagText("Flash"), "25, 0");
  EXPECT_EQ(i.TagText("GPSLatitude"), "48 Degrees 0 Minutes 0 Seconds");
  EXPECT_EQ(i.TagText("GPSTimeStamp"), "13:0:0");
  EXPECT_EQ(i.TagText("GPSStatus"), "A");
  EXPECT_EQ(i.TagText("Orientation"), "Clockwise 90°");
  EXPECT_EQ(d->ErrStr, "");
}
