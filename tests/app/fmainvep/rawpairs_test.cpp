// A photographer's RAW and JPEG pairs through whole runs, on real raw files of one camera of each kind:
// the JPEG the camera wrote beside each (held sideways) and the sidecars of an editing program. Each pair
// goes under one stem in every mode, its JPEG turned and both dated; a later scan without a shift finds
// nothing to do, and a later run with one moves both files of each pair. A file that is refused holds its
// whole shot back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/rawdates.h"
#include "app/fmainvep/renamer.h"
#include "metadata/exifdata.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

using apptest::haveTool;
using apptest::listTree;
using apptest::LoggedModel;
using apptest::output;
using apptest::quoted;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;
using Lines = std::vector<std::string>;

namespace {

std::string rawDir() { return vep::test::sourceDir() + "/tests/metadata/raw/"; }
const char* const kRawFiles[] = {"CanonRaw.cr2", "CanonRaw.cr3", "CanonRaw.crw", "DNG.dng",       "ExifTool.tif",
                                 "FujiFilm.raf", "KyoceraRaw.raw", "Minolta.mrw", "Nikon.nef",     "Panasonic.rw2",
                                 "PhaseOne.iiq", "Sigma.x3f",    "SigmaDP2.x3f"};

std::string exifText(TDateTime d) { return DateToYMDSep(":", d) + " " + TimeToHMS(d); }

// The shooting date the scan reads in a file, as EXIF text; "" without one.
std::string shotAt(const std::string& path) {
  LoggedModel t;
  t.model.Config.Source = ExtractFilePath(path);
  t.model.Config.FilterName = ExtractFileName(path);
  t.model.Config.FilterExt = "";
  t.model.Config.Recurse = false;
  t.model.ScanWithConfig();
  TDateTime d = 0;
  if (t.model.Rows().size() != 1 || !TryParseDisplayDateTime(t.model.Rows()[0].OriginalDate, d)) return "";
  return exifText(d);
}

// The folder of pairs: for the k-th raw file, IMG_k.<its extension> and IMG_k.JPG, a camera JPEG given the
// raw file's shooting date and Orientation 6; the first pair has a sidecar after its name, the second one
// after its raw file's. The raw files' dates by name.
std::map<std::string, std::string> makePairs(const std::string& src) {
  std::map<std::string, std::string> dates;
  const std::string jpeg = readFile(vep::test::photosDir() + "/jpg/Canon_40D.jpg");
  std::string args;
  for (size_t k = 0; k < std::size(kRawFiles); ++k) {
    const std::string raw = kRawFiles[k];
    const std::string stem = src + "IMG_" + std::to_string(1000 + k);
    const std::string rawName = stem + ExtractFileExt(raw);
    writeFile(rawName, readFile(rawDir() + raw));
    writeFile(stem + ".JPG", jpeg);
    const std::string date = shotAt(rawName);
    dates[ExtractFileName(rawName)] = date;
    args += "-DateTimeOriginal=" + date + "\n-ModifyDate=" + date + "\n-Orientation#=6\n-overwrite_original\n" + stem +
            ".JPG\n-execute\n";
  }
  writeFile(src + "IMG_1000.xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  writeFile(src + "IMG_1001" + ExtractFileExt(kRawFiles[1]) + ".xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  writeFile(src + "exiftool.args", args);
  output("exiftool -q -@ " + quoted(src + "exiftool.args"));
  ::unlink((src + "exiftool.args").c_str());
  return dates;
}

// exiftool's Orientation and DateTimeOriginal (ModifyDate when it has none) of every file in a folder.
std::map<std::string, std::pair<std::string, std::string>> exiftoolDates(const std::string& dir) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  const std::string text = output("exiftool -q -n -T -FileName -Orientation -DateTimeOriginal -ModifyDate " + quoted(dir));
  for (size_t at = 0, end = 0; at < text.size(); at = end + 1) {
    end = std::min(text.find('\n', at), text.size());
    std::vector<std::string> f;
    for (size_t a = at, b = 0; a <= end; a = b + 1) {
      b = std::min(text.find('\t', a), end);
      f.push_back(text.substr(a, b - a));
    }
    if (f.size() == 4) out[f[0]] = {f[1], f[2] != "-" ? f[2] : f[3]};
  }
  return out;
}

std::string shifted(const std::string& exif, int hours) {
  TDateTime d = 0;
  return TryParseExifDateTime(exif, d) ? exifText(d + hours / 24.0) : "";
}

struct PairRun {
  ScratchDir dir{"rawpairs"};
  LoggedModel t;
  std::map<std::string, std::string> dates;  // the raw files' shooting dates, by their first name

  // Without pairs, an empty folder for the test's own files.
  explicit PairRun(int mode, bool pairs = true) {
    if (pairs) dates = makePairs(dir / "src/");
    renamer::Settings& c = t.model.Config;
    c.Source = dir / "src/";
    c.Destination = dir / "dst";
    c.Mode = mode;
    c.NameFormat = 1;
    c.FilterExt = "";
    c.AutoRotate = c.CorrectDateTime = true;
    c.HourShift = 1;
  }
  void run() {
    t.model.ScanWithConfig();
    t.log.clear();
    t.model.RenameCheckedFiles();
  }
  // The new name the rule gives the k-th pair's file of this extension, shifted by so many hours.
  static std::string newName(const std::string& date, int hours, size_t k, const std::string& ext) {
    std::string d = shifted(date, hours);
    d.erase(std::remove_if(d.begin(), d.end(), [](char c) { return c == ':'; }), d.end());
    return "DSC" + d.substr(0, 8) + "-" + d.substr(9) + "_" + std::to_string(1000 + k) + ext;
  }
};

}  // namespace

TEST(RawPairs, EveryModeKeepsEachPairOneShot) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool gives the JPEG files their dates and checks the results";
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    PairRun p(mode);
    const std::string src = p.dir / "src/", into = mode == 1 ? src : p.dir / "dst/";
    std::map<std::string, std::string> sources;
    for (const std::string& f : listTree(src)) sources[f] = readFile(src + f);
    p.run();
    EXPECT_TRUE(p.t.textsIn(renamer::kLogError).empty()) << ::testing::PrintToString(p.t.textsIn(renamer::kLogError));

    // Each pair under one stem, an hour later, with its sidecars.
    Lines expected;
    for (size_t k = 0; k < std::size(kRawFiles); ++k) {
      const std::string ext = ExtractFileExt(kRawFiles[k]);
      const std::string date = p.dates.at("IMG_" + std::to_string(1000 + k) + ext);
      ASSERT_FALSE(date.empty()) << kRawFiles[k];
      for (const std::string& e : {ext, std::string(".JPG")}) expected.push_back(PairRun::newName(date, 1, k, e));
      if (k == 0) expected.push_back(PairRun::newName(date, 1, k, ".xmp"));
      if (k == 1) expected.push_back(PairRun::newName(date, 1, k, ext + ".xmp"));
    }
    std::sort(expected.begin(), expected.end());
    Lines placed = listTree(into);
    placed.erase(std::remove_if(placed.begin(), placed.end(), [](const std::string& f) { return f.rfind("IMG_", 0) == 0; }),
                 placed.end());
    EXPECT_EQ(placed, expected);
    // Before the rows, what the run holds.
    const Lines texts = p.t.texts();
    ASSERT_GT(texts.size(), 2u);
    // The TIFF and its JPEG are pictures of their own: no raw file makes them one shot.
    for (const char* part : {"The run holds 14 shots of 28 files: ", "13 .jpg", "1 .cr2", "1 .cr3", "2 .x3f", "2 .xmp", "1 .tif"})
      EXPECT_NE(texts[2].find(part), std::string::npos) << texts[2];

    // The JPEG turned and dated, the raw file dated (exiftool's reading); every other byte of the raw
    // file as it was: given its old date, it is its source given the same.
    const auto tags = exiftoolDates(into);
    for (size_t k = 0; k < std::size(kRawFiles); ++k) {
      SCOPED_TRACE(kRawFiles[k]);
      const std::string ext = ExtractFileExt(kRawFiles[k]);
      const std::string first = "IMG_" + std::to_string(1000 + k) + ext, date = p.dates.at(first);
      const std::string jpeg = PairRun::newName(date, 1, k, ".JPG"), raw = PairRun::newName(date, 1, k, ext);
      ASSERT_TRUE(tags.count(jpeg) && tags.count(raw));
      EXPECT_EQ(tags.at(jpeg), std::make_pair(std::string("1"), shifted(date, 1)));
      EXPECT_EQ(tags.at(raw).second, shifted(date, 1));
      const std::string back = p.dir / "back", source = p.dir / "source";
      writeFile(back, readFile(into + raw));
      writeFile(source, sources.at(first));
      std::string why;
      EXPECT_TRUE(renamer::WriteRawDates(back, date, why)) << why;
      EXPECT_TRUE(renamer::WriteRawDates(source, date, why)) << why;
      EXPECT_TRUE(readFile(back) == readFile(source)) << "bytes beside the dates changed";
      ::unlink(back.c_str());
      ::unlink(source.c_str());
    }

    // Scanned again where the pictures now are, without a shift: each is under its right name.
    renamer::Settings& c = p.t.model.Config;
    c.Source = into;
    c.Mode = 1;
    c.HourShift = 0;
    p.t.model.ScanWithConfig();
    EXPECT_EQ(p.t.model.CheckedCount(), 0);
    // With the shift once more, both files of each pair move on together.
    c.HourShift = 1;
    p.run();
    EXPECT_TRUE(p.t.textsIn(renamer::kLogError).empty());
    Lines twice;
    for (const std::string& f : expected) {
      const size_t k = size_t(std::stoi(f.substr(f.find('_') + 1, 4)) - 1000);
      const std::string ext = f.substr(f.find('.', f.find('_')));
      twice.push_back(PairRun::newName(p.dates.at("IMG_" + std::to_string(1000 + k) + ExtractFileExt(kRawFiles[k])), 2, k, ext));
    }
    std::sort(twice.begin(), twice.end());
    placed = listTree(into);
    placed.erase(std::remove_if(placed.begin(), placed.end(), [](const std::string& f) { return f.rfind("IMG_", 0) == 0; }),
                 placed.end());
    EXPECT_EQ(placed, twice);
  }
}

// A JPEG its owner may not write beside its raw file, and a raw file cut short before its date fields:
// each holds back its whole shot in every mode, with a red line naming it on each other file; the other
// pairs go on.
TEST(RawPairs, ARefusedFileHoldsBackItsPair) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool gives the JPEG files their dates";
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    PairRun p(mode);
    const std::string src = p.dir / "src/";
    // The NEF's pair: its JPEG read-only. The CR2's: the raw file cut before its EXIF directory.
    ASSERT_EQ(::chmod((src + "IMG_1008.JPG").c_str(), 0444), 0);
    const std::string cut = readFile(src + "IMG_1000.cr2");
    writeFile(src + "IMG_1000.cr2", cut.substr(0, 300));
    p.dates["IMG_1000.cr2"] = shotAt(src + "IMG_1000.cr2");
    ASSERT_FALSE(p.dates["IMG_1000.cr2"].empty()) << "the cut file still gives its date";
    std::map<std::string, std::string> before;
    for (const std::string& f : listTree(src)) before[f] = readFile(src + f);
    p.run();

    for (const char* file : {"IMG_1008.JPG", "IMG_1008.nef", "IMG_1000.JPG", "IMG_1000.cr2", "IMG_1000.xmp"})
      EXPECT_EQ(readFile(src + file), before.at(file)) << file << " is not as it was";
    const Lines red = p.t.textsIn(renamer::kLogError);
    for (const char* refused : {"IMG_1008.JPG", "IMG_1000.cr2"}) {
      const std::string held = std::string(" --> Left as it was with its shot: ") + refused + " was refused !";
      EXPECT_EQ(std::count(red.begin(), red.end(), held), refused == std::string("IMG_1008.JPG") ? 1 : 2)
          << ::testing::PrintToString(red);
    }
    // The read-only JPEG and the cut raw file say why.
    EXPECT_TRUE(std::any_of(red.begin(), red.end(), [](const std::string& l) { return l.find("read-only") != std::string::npos; }));
    // The other pairs are placed.
    const std::string into = mode == 1 ? src : p.dir / "dst/";
    const std::string date = p.dates.at("IMG_1002.crw");
    EXPECT_TRUE(FileExists(into + PairRun::newName(date, 1, 2, ".crw")));
    EXPECT_TRUE(FileExists(into + PairRun::newName(date, 1, 2, ".JPG")));
  }
}

// A raw file cut short where its date is lost is still a picture, not a sidecar: the scan says what is wrong
// with it, it takes its JPEG's stem and corrected date (and its own sidecar goes with it), and with the date
// step asked it fails with its reason and holds back its shot, in every mode. Without the step it goes with
// its shot, as it is.
TEST(RawPairs, ARawFileCutBeforeItsDateHoldsBackItsShot) {
  const struct {
    const char* raw;
    size_t keep;         // bytes left of it
    const char* reason;  // in its scan line and its red line
  } kCut[] = {
      {"Panasonic.rw2", 800, "TIFF: the preview JPEG (10785 bytes at offset 1536) runs past the end of the file"},
      {"CanonRaw.crw", 3408, "CRW: the heap at offset 26 names its directory at "},
  };
  for (const auto& c : kCut)
    for (int mode : {1, 2, 3})
      for (bool steps : {true, false}) {
        SCOPED_TRACE(std::string(c.raw) + " mode " + std::to_string(mode) + (steps ? " with steps" : " without"));
        PairRun p(mode, false);
        const ScratchDir& dir = p.dir;
        LoggedModel& t = p.t;
        const std::string src = dir / "src/";
        const std::string raw = "IMG_0107" + ExtractFileExt(c.raw);
        writeFile(src + "IMG_0107.JPG", readFile(vep::test::photosDir() + "/jpg/Canon_40D.jpg"));
        writeFile(src + raw, readFile(rawDir() + c.raw).substr(0, c.keep));
        writeFile(src + raw + ".xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
        t.model.Config.AutoRotate = t.model.Config.CorrectDateTime = steps;
        t.model.ScanWithConfig();
        ASSERT_EQ(t.model.Rows().size(), 3u);
        const renamer::PhotoRow& jpeg = t.model.Rows()[0];
        const renamer::PhotoRow& cut = t.model.Rows()[1];
        EXPECT_EQ(t.model.Rows()[2].NewName, cut.NewName + ".xmp");
        ASSERT_EQ(cut.Name, raw);
        EXPECT_TRUE(cut.Picture);
        EXPECT_TRUE(cut.Checked);
        EXPECT_EQ(cut.NewName, jpeg.NewName.substr(0, jpeg.NewName.size() - 4) + ExtractFileExt(c.raw));
        EXPECT_EQ(cut.CorrectedDate, jpeg.CorrectedDate);
        const Lines texts = t.texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& l) {
          return l.rfind("Warning : the file " + src + raw + " has ", 0) == 0 && l.find(c.reason) != std::string::npos;
        })) << ::testing::PrintToString(texts);

        const std::string newJpeg = jpeg.NewName, newRaw = cut.NewName;
        std::map<std::string, std::string> before;
        for (const std::string& f : listTree(src)) before[f] = readFile(src + f);
        t.log.clear();
        t.model.RenameCheckedFiles();
        const std::string into = mode == 1 ? src : dir / "dst/";
        if (!steps) {
          EXPECT_EQ(readFile(into + newRaw), before.at(raw));
          EXPECT_TRUE(FileExists(into + newJpeg));
          EXPECT_TRUE(FileExists(into + newRaw + ".xmp"));
          continue;
        }
        EXPECT_EQ(listTree(dir.path()), (Lines{"src/IMG_0107.JPG", "src/" + raw, "src/" + raw + ".xmp"}));
        for (const auto& [file, bytes] : before) EXPECT_EQ(readFile(src + file), bytes) << file << " is not as it was";
        const Lines red = t.textsIn(renamer::kLogError);
        EXPECT_TRUE(std::any_of(red.begin(), red.end(), [&](const std::string& l) {
          return l.rfind(" --> Error while writing the EXIF datetime ! ", 0) == 0 && l.find(c.reason) != std::string::npos;
        })) << ::testing::PrintToString(red);
        EXPECT_EQ(std::count(red.begin(), red.end(), " --> Left as it was with its shot: " + raw + " was refused !"), 2)
            << ::testing::PrintToString(red);
      }
}

// The popup's turns on a raw file's row (or a sidecar's) are refused with what a run says of them, and the
// file is left as it was.
TEST(RawPairs, APopupTurnOfAnotherKindSaysWhatTheRunSays) {
  ScratchDir dir("popupraw");
  const std::string src = dir / "src/";
  writeFile(src + "IMG_0001.NEF", readFile(rawDir() + "Nikon.nef"));
  writeFile(src + "IMG_0001.xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  LoggedModel t;
  t.model.Config.Source = src;
  t.model.Config.FilterExt = "";
  t.model.ScanWithConfig();
  ASSERT_EQ(t.model.Rows().size(), 2u);
  for (int row : {0, 1}) {
    const std::string path = t.model.ItemFilePath(row);
    SCOPED_TRACE(path);
    const std::string before = readFile(path);
    t.log.clear();
    t.model.RotateSelected(row, renamer::kRotate90);
    EXPECT_EQ(t.texts(), (Lines{"- Rotating lossless " + path, " --> Not turned: the lossless turn applies to JPEG pictures only"}));
    EXPECT_EQ(t.textsIn(renamer::kLogError), Lines{" --> Not turned: the lossless turn applies to JPEG pictures only"});
    EXPECT_EQ(readFile(path), before);
  }
}
