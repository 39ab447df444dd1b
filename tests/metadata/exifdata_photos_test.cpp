// Every sample picture against the reference table of its folder's README, and the damaged-input
// corpus replayed through both readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "metadata/exifdata.h"
#include "platform/fileheads.h"
#include "platform/sysutils.h"
#include "tests/fuzz/metadata_exercise.h"
#include "tests/metadata/exifdata_builders.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using namespace vep::test::meta;

namespace {

struct Reference {
  std::string make, model, date, orientation;
};

// Rows "| file | make | model | date taken | orientation |" of the README table.
std::map<std::string, Reference> readReferenceTable() {
  std::map<std::string, Reference> rows;
  std::ifstream in(vep::test::photosDir() + "/README.md");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line.substr(1));
    std::string cell;
    while (std::getline(ss, cell, '|')) cells.push_back(Trim(cell));
    if (cells.size() < 5 || cells[0] == "file" || cells[0].rfind("---", 0) == 0) continue;
    rows[cells[0]] = {cells[1], cells[2], cells[3], cells[4]};
  }
  return rows;
}

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(SamplePhotos, MatchTheReferenceTable) {
  const std::map<std::string, Reference> table = readReferenceTable();
  ASSERT_GE(table.size(), 40u);
  // Values the reference tool takes from places this reader does not read: an XMP packet (the second
  // APP1 segment is dropped) and a maker note of a maker outside the maker table.
  const std::map<std::string, Reference> kElsewhere = {
      {"Canon_DIGITAL_IXUS_400.jpg", {"Canon", "Canon DIGITAL IXUS 400", "2004:08:27 13:52:55", "-"}},
      {"Reconyx_HC500_Hyperfire.jpg", {"-", "-", "-", "-"}},
  };
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(vep::test::photosDir())) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    TimgData d(255);
    const bool read = d.ProcessFile(entry.path().string());
    auto row = table.find(name);
    if (row == table.end()) {
      EXPECT_NE(d.ErrStr, "");  // not in the table: read without a crash, whatever it holds
      continue;
    }
    Reference want = row->second;
    if (auto e = kElsewhere.find(name); e != kElsewhere.end()) want = e->second;
    ASSERT_TRUE(read);
    EXPECT_EQ(d.ErrStr, "<none>");
    ASSERT_NE(d.ExifInfo, nullptr);
    const TImageInfo& i = *d.ExifInfo;
    // Cameras pad these fields with blanks; the reference tool shows them trimmed.
    EXPECT_EQ(orDash(Trim(i.TagText("Make"))), want.make);
    EXPECT_EQ(orDash(Trim(i.TagText("Model"))), want.model);
    EXPECT_EQ(Trim(i.MakeText), Trim(i.TagText("Make")));
    EXPECT_EQ(orDash(i.TagText("DateTimeOriginal")), want.date);
    const bool hasOrientation = i.TagIndexOfName("Orientation") >= 0;
    EXPECT_EQ(hasOrientation ? IntToStr(i.TagInteger("Orientation")) : "-", want.orientation);
    ++checked;
  }
  EXPECT_EQ(checked, int(table.size()));
}

TEST(SamplePhotos, OrientationTexts) {
  const std::string dir = vep::test::photosDir() + "/jpg/orientation/";
  const char* kTexts[] = {"Normal", "", "Rotated 180°", "", "", "CounterClockwise 90°", "", "Clockwise 90°"};
  for (int k = 1; k <= 8; ++k) {
    TimgData d(255);
    ASSERT_TRUE(d.ProcessFile(dir + "landscape_" + std::to_string(k) + ".jpg"));
    EXPECT_EQ(d.ExifInfo->TagText("Orientation"), kTexts[k - 1]) << k;
  }
}

// Every damaged input, whole and cut at many lengths, through the readers as the fuzz target drives
// them (JPEG and TIFF, thumbnail walk, summaries, IPTC datasets): no crash, no read outside the
// buffers (the sanitizers watch), and a definite result.
TEST(DamagedInput, CorpusAndTruncations) {
  std::vector<std::pair<std::string, std::string>> inputs;
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/metadata/corpus";
  if (fs::exists(corpus))
    for (const auto& e : fs::directory_iterator(corpus)) inputs.emplace_back(e.path().filename(), readAll(e.path()));
  inputs.emplace_back("corrupted.jpg", readAll(vep::test::photosDir() + "/jpg/corrupted.jpg").substr(0, 20000));
  inputs.emplace_back("Canon_40D.jpg", readAll(vep::test::photosDir() + "/jpg/Canon_40D.jpg").substr(0, 20000));
  ASSERT_GT(inputs.size(), 2u);
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    for (size_t cut : {bytes.size(), bytes.size() / 2, size_t(200), size_t(30), size_t(12), size_t(3)}) {
      const std::string part = bytes.substr(0, cut);
      vep::fuzz::exerciseMetadataReaders(reinterpret_cast<const uint8_t*>(part.data()), part.size());
      TimgData j(255), t(255);
      readJpeg(j, part);
      readTiff(t, part);
      EXPECT_LE(j.SlotCount, TimgData::MaxSlots);
    }
  }
}

TEST(DamagedInput, CorruptedSampleReadsItsHeader) {
  TimgData d(255);
  ASSERT_TRUE(d.ProcessFile(vep::test::photosDir() + "/jpg/corrupted.jpg"));
  EXPECT_EQ(d.ErrStr, "<none>");
  EXPECT_EQ(Trim(d.ExifInfo->MakeText), "OLYMPUS IMAGING CORP.");
  EXPECT_EQ(d.ExifInfo->PhotoDateText, "2015:09:08 11:02:17");
}

TEST(DamagedInput, CutFilesGiveTheReadersTexts) {
  const std::string whole = readAll(vep::test::photosDir() + "/jpg/Canon_40D.jpg");
  const std::string dir = vep::test::makeTempDir("exifdata-cut");
  const struct { size_t cut; bool read; const char* err; } kCases[] = {
      {0, false, "Not an EXIF file"}, {1, false, "Not an EXIF file"}, {2, false, "Not an EXIF file"},
      {100, false, "Not an EXIF file"}, {whole.size() / 2, true, "<none>"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cut);
    const std::string path = dir + "/cut.jpg";
    writeFile(path, whole.substr(0, c.cut));
    TimgData d(255);
    EXPECT_EQ(d.ProcessFile(path), c.read);
    EXPECT_EQ(d.ErrStr, c.err);
  }
  fs::remove_all(dir);
}

// A reader asked for a few tags skips the texts of the others; what it gives for the tags asked must
// be what a reader of every tag gives, on every sample and on every damaged input, read as a JPEG and
// as a TIFF.
TEST(WantedTags, GiveTheSameEntriesAsEveryTag) {
  const std::vector<uint16_t> kWanted = {0x0112, 0x010F, 0x0110, 0x9003, 0x0132};
  const std::string dir = vep::test::makeTempDir("exifdata-wanted");
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& e : fs::recursive_directory_iterator(vep::test::photosDir()))
    if (e.is_regular_file() && e.path().filename() != "README.md")
      inputs.emplace_back(e.path().filename().string(), readAll(e.path()));
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/metadata/corpus";
  for (const auto& e : fs::directory_iterator(corpus)) inputs.emplace_back(e.path().filename(), readAll(e.path()));
  ASSERT_GT(inputs.size(), 40u);
  int withExif = 0;
  for (const auto& [name, bytes] : inputs) {
    for (const char* ext : {".jpg", ".tif"}) {
      SCOPED_TRACE(name + " as " + ext);
      const std::string path = dir + "/picture" + ext;
      writeFile(path, bytes);
      TimgData every(255);
      const bool read = every.ProcessFile(path);
      // Reading the EXIF block alone (on demand, as the scan does) must change nothing of it either,
      // nor must taking the file's first bytes read beforehand (a short head makes the reader open
      // the file for the rest), nor reading from them alone, and from the bytes the walk over them
      // found missing, read in further rounds.
      const struct {
        const char* name;
        bool exifOnly;
        size_t head;  // bytes read beforehand, 0 for none
        bool rounds;  // and the bytes the walk misses, never opening the file itself
      } kModes[] = {{"whole header", false, 0, false},
                    {"EXIF block only", true, 0, false},
                    {"EXIF block only, 16 KB read before", true, 16384, false},
                    {"EXIF block only, 2 KB read before", true, 2048, false},
                    {"EXIF block only, 64 bytes read before", true, 64, false},
                    {"EXIF block only, 2 KB and what it misses read before", true, 2048, true},
                    {"whole header, 64 bytes and what it misses read before", false, 64, true}};
      for (const auto& mode : kModes) {
        const bool exifOnly = mode.exifOnly;
        SCOPED_TRACE(mode.name);
        TimgData some(255);
        some.WantedTags = kWanted;
        some.ExifOnly = exifOnly;
        FileHeadReader heads(std::max<size_t>(mode.head, 1), 1);
        const auto missed = [&](size_t, const FileHead& h, std::vector<FileRange>& more) { some.ProcessFile(path, &h, &more); };
        const FileHead* head = mode.head ? &heads.Read({path}, mode.rounds ? FileHeadReader::Wanted(missed) : nullptr)[0] : nullptr;
        std::vector<FileRange> missing;
        ASSERT_EQ(some.ProcessFile(path, head, mode.rounds ? &missing : nullptr), read);
        EXPECT_TRUE(missing.empty());
        EXPECT_EQ(some.ErrStr, every.ErrStr);
        EXPECT_EQ(some.ExifFound(), every.ExifFound());
        EXPECT_EQ(some.FileLength, every.FileLength);
        EXPECT_EQ(some.FileTime, every.FileTime);
        ASSERT_EQ(some.ExifInfo == nullptr, every.ExifInfo == nullptr);
        if (!every.ExifInfo) continue;
        withExif += !exifOnly;
        const TImageInfo& a = *every.ExifInfo;
        const TImageInfo& b = *some.ExifInfo;
        EXPECT_EQ(b.MakeText, a.MakeText);
        EXPECT_EQ(b.ModelText, a.ModelText);
        EXPECT_EQ(b.PhotoDateText, a.PhotoDateText);
        EXPECT_EQ(b.PixelWidth, a.PixelWidth);
        EXPECT_EQ(b.ThumbStart, a.ThumbStart);
        for (uint16_t tag : kWanted) {
          const TTagEntry& row = ExifTagTable()[size_t(FindTagIndex(tag, ExifTagTable()))];
          SCOPED_TRACE(row.Name);
          const int i = a.TagIndexOfName(row.Name);
          ASSERT_EQ(a.TagIndexOfNumber(tag), i);
          const int j = b.TagIndexOfNumber(tag);
          ASSERT_EQ(j < 0, i < 0);
          if (i < 0) continue;
          EXPECT_EQ(b.TagList[size_t(j)].DisplayValue, a.TagList[size_t(i)].DisplayValue);
          EXPECT_EQ(b.TagList[size_t(j)].RawValue, a.TagList[size_t(i)].RawValue);
          EXPECT_EQ(b.TagList[size_t(j)].Offset, a.TagList[size_t(i)].Offset);
          EXPECT_EQ(b.TagText(row.Name), a.TagText(row.Name));
        }
        EXPECT_TRUE(b.ExifTrace.empty());
      }
    }
  }
  EXPECT_GT(withExif, 40);
  fs::remove_all(dir);
}

// The scan keeps one reader for file after file, each read on demand from a short head: every file,
// after any other (a larger EXIF block read far in, a smaller one, a damaged one), gives what a reader
// of that file alone gives, down to the walker's bytes, which are zero wherever the file was not read.
TEST(WantedTags, AReaderUsedFileAfterFileGivesWhatAFreshOneGives) {
  const std::vector<uint16_t> kWanted = {0x0112, 0x010F, 0x0110, 0x9003, 0x0132};
  const std::string dir = vep::test::makeTempDir("exifdata-reused");
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(vep::test::photosDir()))
    if (e.is_regular_file() && e.path().extension() == ".jpg") paths.push_back(e.path().string());
  const fs::path corpus = fs::path(vep::test::sourceDir()) / "tests/metadata/corpus";
  for (const auto& e : fs::directory_iterator(corpus)) {
    paths.push_back(dir + "/" + e.path().filename().string() + ".jpg");
    writeFile(paths.back(), readAll(e.path()));
  }
  std::sort(paths.begin(), paths.end());
  ASSERT_GT(paths.size(), 20u);
  auto reader = [&] {
    auto data = std::make_unique<TimgData>(255);
    data->WantedTags = kWanted;
    data->ExifOnly = true;
    return data;
  };
  const std::unique_ptr<TimgData> reused = reader();
  FileHeadReader heads(2048, 1);
  int read = 0;
  // Forward, then backward: each file follows both a larger and a smaller block.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < paths.size(); ++k) {
      const std::string& path = paths[pass == 0 ? k : paths.size() - 1 - k];
      SCOPED_TRACE(path);
      const std::unique_ptr<TimgData> fresh = reader();
      const bool freshRead = fresh->ProcessFile(path, &heads.Read({path})[0]);
      ASSERT_EQ(reused->ProcessFile(path, &heads.Read({path})[0]), freshRead);
      EXPECT_EQ(reused->ErrStr, fresh->ErrStr);
      ASSERT_EQ(reused->ExifInfo == nullptr, fresh->ExifInfo == nullptr);
      if (!fresh->ExifInfo) continue;
      ++read;
      EXPECT_EQ(reused->ExifInfo->RawBytes, fresh->ExifInfo->RawBytes);
      EXPECT_EQ(reused->ExifInfo->PhotoDateText, fresh->ExifInfo->PhotoDateText);
      ASSERT_EQ(reused->ExifInfo->TagList.size(), fresh->ExifInfo->TagList.size());
      for (size_t i = 0; i < fresh->ExifInfo->TagList.size(); ++i)
        EXPECT_EQ(reused->ExifInfo->TagList[i].DisplayValue, fresh->ExifInfo->TagList[i].DisplayValue);
    }
  }
  EXPECT_GT(read, 20);
  fs::remove_all(dir);
}
