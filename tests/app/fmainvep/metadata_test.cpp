// The scan's metadata reader formats only the tags the scan shows and reads a batch of files together;
// its rows and log lines must be those of a reader that builds every tag and looks them up by name,
// reading file after file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/fmainvep/renamer.h"
#include "metadata/exifdata.h"
#include "tests/app/apptest.h"
#include "tests/metadata/exifdata_builders.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace {
// Crafted picture headers: those the scan reads beyond the first bytes of the file in a further round
// of its batch, those whose bytes run out, and those past what it reads that way.
void writeCraftedHeaders(const std::string& dir) {
  using namespace vep::test::meta;
  TiffBlock t(false);
  t.add({{Entry::ascii(0x010F, "Maker"), Entry::ascii(0x0110, "Model"), Entry::shorts(0x0112, {6}),
          Entry::ascii(0x0132, "2009:10:26 14:30:05")}});
  TiffBlock far(true);
  far.setGap(9000);  // the directory far into the block
  far.add({{Entry::ascii(0x010F, "Far"), Entry::ascii(0x0132, "2011:01:02 03:04:05"), Entry::shorts(0x0112, {8})}});
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + std::string(60000, 'x');
  const std::string farExif = JpegBytes().soi().app0().exif(far.bytes()).sos().str();
  const struct {
    const char* name;
    std::string bytes;
  } kFiles[] = {
      {"exif_fifth.jpg", JpegBytes().soi().app0().filler(0xDB).filler(0xDB).filler(0xC0).exif(t.bytes()).sos().str()},
      {"exif_behind_profile.jpg", JpegBytes().soi().app0().filler(0xE2, 3000).exif(t.bytes()).sos().str()},
      {"exif_far_behind_profile.jpg", JpegBytes().soi().app0().filler(0xE2, 30000).exif(t.bytes()).sos().str()},
      {"exif_directory_far.jpg", farExif},
      {"exif_cut_short.jpg", farExif.substr(0, 6000)},
      {"exif_length_past_the_end.jpg",
       JpegBytes().soi().app0().str() + std::string("\xFF\xE1\xF0\x00", 4) + "Exif" + std::string(3000, '\0')},
      {"xmp_before_exif.jpg", JpegBytes().soi().segment(0xE1, xmp.substr(0, 5000)).exif(t.bytes()).sos().str()},
      {"xmp_packets_beyond_reach.jpg",
       JpegBytes().soi().segment(0xE1, xmp).segment(0xE1, xmp).segment(0xE1, xmp).exif(t.bytes()).sos().str()},
      {"comment_far_no_exif.jpg", JpegBytes().soi().app0().filler(0xE2, 4000).comment("far").sos().str()},
      {"no_exif.jpg", JpegBytes().soi().app0().filler(0xDB, 130).filler(0xC0, 15).filler(0xC4, 400).sos().str()},
  };
  for (const auto& f : kFiles) apptest::writeFile(dir + f.name, f.bytes);
}

// The camera raw samples under their own names, and each cut at a third and at two thirds of it.
void copyRawSamples(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(vep::test::sourceDir() + "/tests/metadata/raw")) {
    if (e.path().extension() == ".md") continue;
    const std::string name = e.path().filename().string();
    fs::copy_file(e.path(), dir + name);
    const std::string whole = apptest::readFile(e.path().string());
    for (int third : {1, 2})
      apptest::writeFile(dir + "cut" + std::to_string(third) + "_" + name, whole.substr(0, whole.size() * size_t(third) / 3));
  }
}

class EveryTagReader : public renamer::MetadataReader {
 public:
  EveryTagReader() { data_.CheckLayout = true; }
  renamer::PictureFacts Read(const std::string& FullPath) override {
    renamer::PictureFacts f;
    f.Read = data_.ProcessFile(FullPath);
    f.ErrStr = data_.ErrStr;
    f.Picture = data_.FileKind != TRawKind::None;
    f.Raw = f.Picture && data_.FileKind != TRawKind::Jpeg && data_.FileKind != TRawKind::Tiff;
    f.Fault = data_.LayoutFault;
    f.ExifFound = f.Read && data_.ExifFound() && data_.ExifInfo;
    if (!f.ExifFound) return f;
    const TImageInfo& i = *data_.ExifInfo;
    f.Orientation = i.TagText("Orientation");
    f.Make = i.TagText("Make");
    f.Model = i.TagText("Model");
    f.DatetimeOriginal = DateTextOf(i.TagEntryOfName("DatetimeOriginal"));
    f.Datetime = DateTextOf(i.TagEntryOfName("Datetime"));
    return f;
  }

 private:
  TimgData data_{255};
};

struct Scan {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> log;
};

Scan scanWith(const std::string& folder, bool everyTag, bool fileDateFallback) {
  apptest::LoggedModel t;
  t.model.Config.Source = folder;
  t.model.Config.FilterExt = "";
  t.model.Config.NameFormat = 2;
  t.model.Config.FileDateIfNoExif = fileDateFallback;
  t.model.Config.HourShift = -1;
  if (everyTag) t.model.MetadataFactory = [] { return std::make_unique<EveryTagReader>(); };
  t.model.ScanWithConfig();
  Scan s;
  for (const renamer::PhotoRow& row : t.model.Rows()) {
    s.rows.push_back(row.Columns());
    s.rows.back().push_back(row.Checked ? "checked" : "");
  }
  s.log = t.texts();
  return s;
}
}  // namespace

TEST(ScanMetadata, RowsAndLogMatchAReaderOfEveryTag) {
  apptest::ScratchDir dir("every-tag");
  fs::copy(vep::test::photosDir(), dir / "photos", fs::copy_options::recursive);
  // Damaged inputs under both picture kinds, and things in a picture's place that are no pictures.
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/metadata/corpus";
  fs::create_directory(dir / "damaged");
  for (const auto& e : fs::directory_iterator(corpus))
    for (const char* ext : {".jpg", ".tif"})
      fs::copy_file(e.path(), dir / ("damaged/" + e.path().stem().string() + ext));
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.jpg");
  fs::create_symlink(dir / "photos/jpg/Nikon_D70.jpg", dir / "link.jpg");
  apptest::writeFile(dir / "empty.jpg", "");
  // An EXIF segment fifth, behind four segments without metadata: out of the readers' reach.
  // And headers the scan reads beyond a file's first bytes.
  writeCraftedHeaders(dir.path());
  // Camera raw files of every kind, whole and cut short.
  copyRawSamples(dir.path());

  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "file date fallback" : "no fallback");
    const Scan every = scanWith(dir.path(), true, fallback);
    const Scan some = scanWith(dir.path(), false, fallback);
    EXPECT_GT(every.rows.size(), 60u);
    EXPECT_EQ(some.rows, every.rows);
    EXPECT_EQ(some.log, every.log);
  }
}

namespace {
// The facts of a file, as one text.
std::string factsText(const renamer::PictureFacts& f) {
  return std::to_string(f.Read) + std::to_string(f.ExifFound) + "|" + f.ErrStr + "|" + f.Orientation + "|" +
         std::to_string(f.OrientationCode) + "|" + f.Make + "|" + f.Model + "|" + f.DatetimeOriginal + "|" + f.Datetime +
         "|" + std::to_string(f.Stamped) + "|" + std::to_string(f.FileSize) + "|" + std::to_string(f.FileDate) + "|" +
         std::to_string(f.Identity.Inode) + "|" + std::to_string(f.Identity.ChangedNs) + "|" + std::to_string(f.Picture) +
         std::to_string(f.Raw) + "|" + f.Fault;
}
}  // namespace

// The scan's reader reads a batch of files in rounds, each file opened once: what it gives for each is
// what it gives reading the file alone, also when every file of the batch is gone by the time it is
// asked for. Only a header read past 128 KB beyond the first bytes is read when the walk asks.
TEST(ScanMetadata, ABatchIsReadWithoutOpeningItsFilesAgain) {
  apptest::ScratchDir dir("batch");
  for (const char* sub : {"/jpg", "/jpg/orientation", "/jpg/xmp"})
    for (const auto& e : fs::directory_iterator(vep::test::photosDir() + sub))
      if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename().string());
  writeCraftedHeaders(dir.path());
  copyRawSamples(dir.path());
  std::vector<std::string> paths;
  for (const auto& e : fs::directory_iterator(dir.path())) paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  ASSERT_GT(paths.size(), 80u);

  std::map<std::string, std::string> alone;
  const std::unique_ptr<renamer::MetadataReader> plain = renamer::NewExifReader();
  for (const std::string& p : paths) alone[p] = factsText(plain->Read(p));

  const std::unique_ptr<renamer::MetadataReader> batched = renamer::NewExifReader();
  const size_t batch = batched->PrefetchCount();
  ASSERT_GT(batch, 1u);
  std::vector<std::string> differ;
  for (size_t first = 0; first < paths.size(); first += batch) {
    const std::vector<std::string> some(paths.begin() + std::ptrdiff_t(first),
                                        paths.begin() + std::ptrdiff_t(std::min(paths.size(), first + batch)));
    batched->Prefetch(some);
    for (const std::string& p : some) fs::remove(p);
    for (const std::string& p : some)
      if (factsText(batched->Read(p)) != alone[p]) differ.push_back(fs::path(p).filename().string());
  }
  EXPECT_EQ(differ, std::vector<std::string>{"xmp_packets_beyond_reach.jpg"});
}

// A file of a picture's kind that gives no date says why at the scan, where its date step would: one
// named as a picture that holds none, a raw file whose EXIF block is broken, a date the file holds only
// in part, a date text with a NUL where a digit stands (the last two fall back to the other date tag,
// as for a missing one). A sidecar keeps its line, and a value the scan does not read is none of its concern.
TEST(ScanMetadata, PicturesWithoutADateSayWhy) {
  using namespace vep::test::meta;
  apptest::ScratchDir dir("why-no-date");
  const std::string d = dir.path();
  apptest::writeFile(d + "IMG_0001.CR2", "");
  apptest::writeFile(d + "IMG_0002.CR2", "A text file, named as a raw file.\n");
  apptest::writeFile(d + "IMG_0003.xmp", "<x:xmpmeta/>\n");
  // The sample RAF's EXIF block (its TIFF header at 0xA0, Intel order): its first directory's offset
  // pointing past the file's end, or that directory claiming 65535 entries.
  const std::string raf = apptest::readFile(vep::test::sourceDir() + "/tests/metadata/raw/FujiFilm.raf");
  ASSERT_EQ(raf.compare(0xA0, 2, "II"), 0);
  const uint32_t first = uint32_t(uint8_t(raf[0xA7])) << 24 | uint32_t(uint8_t(raf[0xA6])) << 16 |
                         uint32_t(uint8_t(raf[0xA5])) << 8 | uint8_t(raf[0xA4]);
  std::string farPointer = raf, manyEntries = raf;
  farPointer.replace(0xA4, 4, std::string("\x00\x00\x10\x00", 4));
  manyEntries.replace(0xA0 + first, 2, "\xFF\xFF");
  apptest::writeFile(d + "IMG_0004.RAF", farPointer);
  apptest::writeFile(d + "IMG_0005.RAF", manyEntries);
  // A TIFF cut 11 bytes into its DateTimeOriginal, the file's last value.
  TiffBlock tiff(false);
  tiff.add({{Entry::ascii(0x010F, "Cutter"), Entry::ascii(0x0132, "2021:01:02 00:00:00"), Entry::pointer(0x8769, 1)}});
  tiff.add({{Entry::ascii(0x9003, "2021:01:01 00:03:00")}});
  const std::string whole = tiff.bytes();
  apptest::writeFile(d + "IMG_0006.TIF", whole.substr(0, whole.size() - 9));
  // A strip image cut inside a stray TileOffsets array, which its layout does not read: nothing to tell.
  TiffBlock stray(false);
  Entry tileOffsets = Entry::make(0x0144, 4, 100);
  tileOffsets.numbers.assign(100, 8);
  stray.add({{Entry::longs(0x0111, {8}), Entry::longs(0x0117, {1}), Entry::ascii(0x0132, "2015:05:05 05:05:05"), tileOffsets}});
  const std::string strayBytes = stray.bytes();
  apptest::writeFile(d + "IMG_0009.TIF", strayBytes.substr(0, strayBytes.size() - 390));
  // JPEGs whose DateTimeOriginal has a NUL among its minutes, with and without a DateTime.
  auto nulDate = [](bool withDateTime) {
    TiffBlock t(false);
    Ifd ifd0{{Entry::ascii(0x010F, "Nul")}};
    if (withDateTime) ifd0.entries.push_back(Entry::ascii(0x0132, "2009:10:26 10:00:00"));
    ifd0.entries.push_back(Entry::pointer(0x8769, 1));
    t.add(ifd0);
    t.add({{Entry::undefined(0x9003, std::string("2009:10:26 14\0 30:05\0", 21), 2)}});
    return JpegBytes().soi().exif(t.bytes()).sos().str();
  };
  apptest::writeFile(d + "IMG_0007.JPG", nulDate(true));
  apptest::writeFile(d + "IMG_0008.JPG", nulDate(false));

  apptest::LoggedModel t;
  t.model.Config.Source = d;
  t.model.Config.FilterExt = "";
  t.model.ScanWithConfig();
  const std::string w = "Warning : the file " + d;
  for (const std::string& line : {
           w + "IMG_0001.CR2 has no TAGS. Not an EXIF file: the file is empty",
           w + "IMG_0002.CR2 has no TAGS. Not an EXIF file: the file holds no picture of the kind its name says",
           w + "IMG_0003.xmp has no TAGS. Not an EXIF file",
           w + "IMG_0004.RAF has no date of its own. RAF: the directory at offset " + std::to_string(0xA0 + 0x100000) +
               " runs past the end of the 38452-byte file",
           w + "IMG_0005.RAF has no date of its own. RAF: the directory at offset " + std::to_string(first) +
               " holds 65535 entries, more than its block has room for",
           w + "IMG_0006.TIF is damaged. TIFF: the value of DateTimeOriginal (20 bytes at offset " +
               std::to_string(whole.size() - 20) + ") runs past the end of the " + std::to_string(whole.size() - 9) +
               "-byte file",
       })
    EXPECT_TRUE(t.logged(line)) << line;
  std::map<std::string, std::string> dates;
  for (const renamer::PhotoRow& row : t.model.Rows()) dates[row.Name] = row.OriginalDate;
  EXPECT_EQ(dates["IMG_0004.RAF"], "???? ");
  EXPECT_EQ(dates["IMG_0006.TIF"], "02/01/2021 00:00:00");
  EXPECT_EQ(dates["IMG_0007.JPG"], "26/10/2009 10:00:00");
  EXPECT_EQ(dates["IMG_0008.JPG"], "???? ");
  EXPECT_EQ(dates["IMG_0009.TIF"], "05/05/2015 05:05:05");
  // Nothing else is told.
  size_t warnings = 0;
  for (const std::string& text : t.texts()) warnings += text.rfind("Warning : ", 0) == 0;
  EXPECT_EQ(warnings, 6u) << ::testing::PrintToString(t.texts());
}
