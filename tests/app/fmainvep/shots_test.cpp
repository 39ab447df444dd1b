// Shots: a raw file and the JPEG the camera wrote with it, and the sidecars beside them, are named with one
// stem and placed together or not at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "platform/files.h"
#include "tests/support/testsupport.h"
#include "tests/app/apptest.h"

using apptest::exifFacts;
using apptest::listTree;
using apptest::LoggedModel;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;
using Lines = std::vector<std::string>;

namespace {

// Pictures are texts: "JPEG …" is turned and dated, "RAW …" only dated, anything else neither. A step on
// a file holding "FAIL" fails.
class TextEditor : public renamer::PictureEditor {
 public:
  bool Transform(const std::string& Path, renamer::TransformCode, std::string& Why) override {
    return change(Path, " turned", Why);
  }
  bool WriteDate(const std::string& Path, const std::string& ExifDate, std::string& Why) override {
    return change(Path, " dated " + ExifDate, Why);
  }
  Applies Edits(const std::string& Path) override {
    const std::string bytes = readFile(Path);
    if (bytes.rfind("JPEG", 0) == 0) return {};
    return {false, bytes.rfind("RAW", 0) == 0};
  }

 private:
  static bool change(const std::string& path, const std::string& what, std::string& why) {
    const std::string bytes = readFile(path);
    if (bytes.find("FAIL") != std::string::npos) {
      why = "the picture is damaged";
      return false;
    }
    writeFile(path, bytes + what);
    return true;
  }
};

const char* const kShot = "2004:06:09 17:02:35";

struct ShotFixture {
  ScratchDir dir{"shots"};
  LoggedModel t;
  std::map<std::string, renamer::PictureFacts> facts;

  ShotFixture() {
    t.model.EditorFactory = [] { return std::make_unique<TextEditor>(); };
    t.model.Config.Source = dir / "src/";
    t.model.Config.Destination = dir / "dst";
    t.model.Config.Header = "Trip";
    t.model.Config.NameFormat = 1;
    t.model.Config.FilterExt = "";
  }
  // A run in this mode with both steps and an hour's correction.
  void steps(int mode) {
    renamer::Settings& c = t.model.Config;
    c.Mode = mode;
    c.AutoRotate = c.CorrectDateTime = true;
    c.HourShift = 1;
  }
  // A dated picture (its facts scripted) or, without a date, a file the reader finds nothing in.
  void add(const std::string& name, const std::string& bytes, const char* date = nullptr,
           const char* orientation = "Normal") {
    writeFile(dir / ("src/" + name), bytes);
    if (date) facts[name] = exifFacts("NIKON CORPORATION", "NIKON D70", date, orientation);
    t.script(facts);
  }
  void scan() {
    t.model.ScanWithConfig();
    t.log.clear();
  }
  std::map<std::string, std::pair<std::string, bool>> names() const {
    std::map<std::string, std::pair<std::string, bool>> out;
    for (const renamer::PhotoRow& r : t.model.Rows()) out[r.Name] = {r.NewName, r.Checked};
    return out;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& r : t.log)
      if (!r.Blank && r.Text.rfind("--", 0) != 0) out.push_back((r.Colour == renamer::kLogError ? "[red] " : "") + r.Text);
    return out;
  }
};

}  // namespace

// The files of one name but for the extension take one stem; a file with no date of its own takes it from
// the dated pictures of its name, also after the file it describes (IMG_0006.NEF.xmp), as long as they are
// named alike; else it keeps its name. Filters that would reject such a file let it go with its shot.
TEST(Shots, FilesWithoutADateTakeTheStemOfTheirShot) {
  const std::string A = "Trip20040609-170235_";
  const struct {
    const char* name;
    std::string camFilter;
    bool onlyToRename;
  } kCases[] = {{"no filter", "", false}, {"camera filter", "nikon*", false}, {"only files to rename", "", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ShotFixture f;
    f.add("IMG_0006.JPG", "JPEG 6", kShot);
    f.add("IMG_0006.NEF", "RAW 6", kShot);
    f.add("IMG_0006.xmp", "sidecar");
    f.add("IMG_0006.NEF.xmp", "sidecar of the raw file");
    f.add("IMG_0006.wav", "voice memo");
    f.add("IMG_0008.xmp", "sidecar of a picture not here");
    f.add("IMG_0009.JPG", "JPEG 9", "2004:06:09 17:05:00");
    f.add("IMG_0009.NEF", "RAW 9", "2004:06:09 17:05:01");  // named apart from its JPEG
    f.add("IMG_0009.xmp", "sidecar of two names");
    f.t.model.Config.FilterCam = c.camFilter;
    f.t.model.Config.ToRename = c.onlyToRename;
    f.t.model.ScanWithConfig();
    std::map<std::string, std::pair<std::string, bool>> expected = {
        {"IMG_0006.JPG", {A + "0006.JPG", true}},
        {"IMG_0006.NEF", {A + "0006.NEF", true}},
        {"IMG_0006.xmp", {A + "0006.xmp", true}},
        {"IMG_0006.NEF.xmp", {A + "0006.NEF.xmp", true}},
        {"IMG_0006.wav", {A + "0006.wav", true}},
        {"IMG_0009.JPG", {"Trip20040609-170500_0009.JPG", true}},
        {"IMG_0009.NEF", {"Trip20040609-170501_0009.NEF", true}},
    };
    const bool filtered = !c.camFilter.empty() || c.onlyToRename;
    if (!filtered) {
      expected["IMG_0008.xmp"] = {"IMG_0008.xmp", false};
      expected["IMG_0009.xmp"] = {"IMG_0009.xmp", false};
    }
    EXPECT_EQ(f.names(), expected);
    EXPECT_EQ(f.t.model.CheckedCount(), 7);
    EXPECT_EQ(f.t.model.CounterText(), filtered ? "Checked/All = 7/7" : "Checked/All = 7/9");
    // The files that go with no shot are rejected as the filter says, once the scan knows it.
    for (const char* alone : {"IMG_0008.xmp", "IMG_0009.xmp"}) {
      const std::string line = !c.camFilter.empty()
                                   ? std::string("Info : ") + alone + ":[] rejected due to camera filter."
                                   : std::string("Info : ") + alone + " rejected because new name is same than original name.";
      EXPECT_EQ(f.t.logged(line), filtered) << line;
    }
  }
}

// A run places every file of a shot, turned and dated where that applies, sidecars with it; the log first
// says what the run holds. A second scan finds every file under its right name.
TEST(Shots, AShotIsPlacedTogether) {
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    ShotFixture f;
    f.steps(mode);
    f.add("IMG_0006.JPG", "JPEG 6", kShot, "CounterClockwise 90°");
    f.add("IMG_0006.NEF", "RAW 6", kShot);
    f.add("IMG_0006.NEF.xmp", "sidecar");
    f.add("IMG_0007.JPG", "JPEG 7", "2004:06:09 17:10:00");
    f.scan();
    f.t.model.RenameCheckedFiles();
    const std::string into = mode == 1 ? "src/" : "dst/";
    const std::string A = "Trip20040609-180235_0006", B = "Trip20040609-181000_0007";
    Lines expected = {into + A + ".JPG", into + A + ".NEF", into + A + ".NEF.xmp", into + B + ".JPG"};
    if (mode == 2)
      for (const char* s : {"src/IMG_0006.JPG", "src/IMG_0006.NEF", "src/IMG_0006.NEF.xmp", "src/IMG_0007.JPG"})
        expected.push_back(s);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listTree(f.dir.path()), expected);
    EXPECT_EQ(readFile(f.dir / (into + A + ".JPG")), "JPEG 6 turned dated 2004:06:09 18:02:35");
    EXPECT_EQ(readFile(f.dir / (into + A + ".NEF")), "RAW 6 dated 2004:06:09 18:02:35");
    EXPECT_EQ(readFile(f.dir / (into + A + ".NEF.xmp")), "sidecar");
    ASSERT_FALSE(f.lines().empty());
    EXPECT_EQ(f.lines()[0], "The run holds 2 shots of 4 files: 2 .jpg, 1 .nef, 1 .xmp");
    EXPECT_TRUE(f.t.textsIn(renamer::kLogError).empty());
  }
}

// One file of a shot refused, for any reason, holds back the whole shot in every mode: every other file of
// it stays under its old name as it was, each with a red line naming the file that held it back; the next
// shot goes on.
TEST(Shots, ARefusedFileHoldsBackItsShot) {
  struct Refusal {
    const char* name;
    const char* file;  // the file refused
    const char* raw;   // what the raw file holds
    std::function<void(ShotFixture&, const std::string& into)> before;  // after the scan
    const char* reason;
  };
  const std::string A = "Trip20040609-180235_0006";
  const Refusal kRefusals[] = {
      {"a step fails", "IMG_0006.NEF", "RAW 6 FAIL", [](ShotFixture&, const std::string&) {},
       " --> Error while writing the EXIF datetime ! the picture is damaged"},
      {"the destination is taken", "IMG_0006.xmp", "RAW 6",
       [A](ShotFixture& f, const std::string& into) { writeFile(f.dir / (into + A + ".xmp"), "in the way"); },
       " --> the destination file already exists !"},
      {"changed since the scan", "IMG_0006.wav", "RAW 6",
       [](ShotFixture& f, const std::string&) { writeFile(f.dir / "src/IMG_0006.wav", "another memo"); },
       " --> the source file changed since the scan, scan again !"},
      {"gone since the scan", "IMG_0006.JPG", "RAW 6",
       [](ShotFixture& f, const std::string&) { ::unlink((f.dir / "src/IMG_0006.JPG").c_str()); },
       " --> the source file does not exists anymore !"},
  };
  for (int mode : {1, 2, 3})
    for (const Refusal& r : kRefusals) {
      SCOPED_TRACE(std::to_string(mode) + ": " + r.name);
      ShotFixture f;
      f.steps(mode);
      f.add("IMG_0006.JPG", "JPEG 6", kShot, "CounterClockwise 90°");
      f.add("IMG_0006.NEF", r.raw, kShot);
      f.add("IMG_0006.xmp", "sidecar");
      f.add("IMG_0006.wav", "voice memo");
      f.add("IMG_0007.JPG", "JPEG 7", "2004:06:09 17:10:00");
      f.scan();
      const std::string into = mode == 1 ? "src/" : "dst/";
      r.before(f, into);
      std::map<std::string, std::string> before;
      for (const std::string& file : listTree(f.dir / "src")) before[file] = readFile(f.dir / ("src/" + file));
      f.t.model.RenameCheckedFiles();

      // The shot is as it was; the next one is placed.
      for (const auto& [file, bytes] : before) {
        if (file == "IMG_0007.JPG" && mode != 2) continue;
        EXPECT_EQ(readFile(f.dir / ("src/" + file)), bytes) << file;
      }
      Lines placed;
      for (const std::string& file : listTree(f.dir / into))
        if (file.rfind("Trip", 0) == 0 && file.find("_0006") != std::string::npos) placed.push_back(file);
      if (std::string(r.name) == "the destination is taken") {
        EXPECT_EQ(placed, Lines{A + ".xmp"}) << "only the file that was in the way";
      } else {
        EXPECT_TRUE(placed.empty());
      }
      EXPECT_TRUE(FileExists(f.dir / (into + "Trip20040609-181000_0007.JPG")));

      // Each file of the shot has its line: the refused one its reason, the others the file that held them.
      const std::string held = std::string(" --> Left as it was with its shot: ") + r.file + " was refused !";
      int heldLines = 0;
      for (const std::string& line : f.t.textsIn(renamer::kLogError)) heldLines += line == held;
      EXPECT_EQ(heldLines, 3);
      EXPECT_TRUE(f.t.logged(r.reason)) << r.reason;
      for (const renamer::PhotoRow& row : f.t.model.Rows())
        if (row.Name.find("0006") != std::string::npos) {
          EXPECT_TRUE(row.Checked) << row.Name;
          EXPECT_EQ(row.Dir, f.dir / "src/") << row.Name;
        }
      // Nothing said of the held-back files' copies remains: no turn or date of a file left as it was.
      for (const std::string& line : f.t.texts())
        if (line.find("IMG_0006") != std::string::npos) {
          EXPECT_EQ(line.find("Rotating"), std::string::npos) << line;
        }
    }
}

// A file of the shot that cannot take its name when the batch is put in place (the disk full at that
// moment): the shot's other files, its copies and the renames of the files without steps alike, are taken
// back by the batch.
TEST(Shots, AShotThatCannotTakeItsNamesGoesBack) {
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    ShotFixture f;
    f.steps(mode);
    f.add("IMG_0006.JPG", "JPEG 6", kShot, "CounterClockwise 90°");
    f.add("IMG_0006.NEF", "RAW 6", kShot);
    f.add("IMG_0006.wav", "voice memo");
    f.add("IMG_0007.JPG", "JPEG 7", "2004:06:09 17:10:00");
    f.scan();
    const std::string into = mode == 1 ? "src/" : "dst/";
    const vep::test::PlacementFails full(f.dir / (into + "Trip20040609-180235_0006.NEF"), ENOSPC);
    f.t.model.RenameCheckedFiles();

    Lines expected = {"src/IMG_0006.JPG", "src/IMG_0006.NEF", "src/IMG_0006.wav", into + "Trip20040609-181000_0007.JPG"};
    if (mode == 2) expected.push_back("src/IMG_0007.JPG");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listTree(f.dir.path()), expected);
    EXPECT_EQ(readFile(f.dir / "src/IMG_0006.JPG"), "JPEG 6");
    EXPECT_EQ(readFile(f.dir / "src/IMG_0006.NEF"), "RAW 6");
    EXPECT_EQ(readFile(f.dir / "src/IMG_0006.wav"), "voice memo");
    const Lines red = f.t.textsIn(renamer::kLogError);
    const std::string held = " --> Left as it was with its shot: IMG_0006.NEF was refused !";
    EXPECT_EQ(std::count(red.begin(), red.end(), held), 2) << ::testing::PrintToString(red);
    for (const renamer::PhotoRow& row : f.t.model.Rows())
      if (row.Name.find("0006") != std::string::npos) {
        EXPECT_EQ(row.Name.rfind("IMG_", 0), 0u) << row.Name;
        EXPECT_TRUE(row.Checked) << row.Name;
        EXPECT_TRUE(FileExists(f.t.model.ItemFilePath(int(&row - &f.t.model.Rows()[0])))) << row.Name;
      }
  }
}

// The scan's filters decide for a shot as a whole: when one dated picture of it passes, its other files come
// with it, each with its row; when none does, the files of it that have no date of their own go too. A file
// of no shot stands on its own.
TEST(Shots, FiltersDecideForTheWholeShot) {
  const struct {
    const char* name;
    std::function<void(ShotFixture&)> set;
    std::map<std::string, std::string> expected;  // listed files and their new names
  } kCases[] = {
      {"orientation", [](ShotFixture& f) { f.t.model.Config.Orientation = true; },
       {{"IMG_0206.JPG", "Trip20040609-170235_0206.JPG"},
        {"IMG_0206.RW2", "Trip20040609-170235_0206.RW2"},
        {"IMG_0206.RW2.xmp", "Trip20040609-170235_0206.RW2.xmp"},
        {"memo.wav", "memo.wav"}}},
      {"camera", [](ShotFixture& f) { f.t.model.Config.FilterCam = "*d70"; },
       {{"IMG_0206.JPG", "Trip20040609-170235_0206.JPG"},
        {"IMG_0206.RW2", "Trip20040609-170235_0206.RW2"},
        {"IMG_0206.RW2.xmp", "Trip20040609-170235_0206.RW2.xmp"},
        {"IMG_0300.JPG", "Trip20040609-171000_0300.JPG"},
        {"IMG_0300.wav", "Trip20040609-171000_0300.wav"}}},
      {"dated files", [](ShotFixture& f) { f.t.model.Config.DateErr = true; }, {{"memo.wav", "memo.wav"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ShotFixture f;
    f.add("IMG_0206.JPG", "JPEG", kShot, "Clockwise 90°");
    f.add("IMG_0206.RW2", "RAW", kShot);
    f.facts["IMG_0206.RW2"].Model = "NIKON D70 RAW";  // as a raw file's maker may name its camera
    f.add("IMG_0206.RW2.xmp", "sidecar");
    f.add("IMG_0300.JPG", "JPEG", "2004:06:09 17:10:00");
    f.add("IMG_0300.wav", "voice memo");
    f.add("memo.wav", "voice memo of no shot");
    c.set(f);
    f.t.model.ScanWithConfig();
    std::map<std::string, std::string> listed;
    for (const renamer::PhotoRow& r : f.t.model.Rows()) {
      listed[r.Name] = r.NewName;
      EXPECT_EQ(r.Checked, r.NewName != r.Name) << r.Name;
    }
    EXPECT_EQ(listed, c.expected);
  }
}

// A file a filter rejects is said where the scan comes to it, in the order of the files; only a file that
// shares its name with another waits until the scan knows its shot.
TEST(Shots, AFolderOfPlainPicturesLogsInFileOrder) {
  ShotFixture f;
  f.t.model.Config.FilterCam = "canon*";
  f.t.model.Config.FilterExt = ".jpg;.jpeg;";
  f.add("a.jpg", "JPEG");
  f.facts["a.jpg"] = exifFacts("Canon", "Canon EOS 40D", "2008:05:30 15:56:01");
  f.add("b.jpg", "JPEG without EXIF");
  f.add("c.jpg", "JPEG");
  f.facts["c.jpg"] = exifFacts("NIKON CORPORATION", "NIKON D70", "2004:06:09 17:02:35");
  f.t.script(f.facts);
  f.t.model.ScanWithConfig();
  const std::string src = f.dir / "src/";
  EXPECT_EQ(f.t.texts(), (Lines{"", "-- Start of scanning", "Searching files in " + src + ". Recurse = Yes",
                                "I have found 3 files", "Reading data of 3 files filtering (.jpg;.jpeg;)",
                                "Warning : the file " + src + "b.jpg has no TAGS. Not an EXIF file",
                                "Info : b.jpg:[] rejected due to camera filter.",
                                "Info : c.jpg:[NIKON NIKON D70] rejected due to camera filter.", "-- End of scanning"}));
  // A run of plain pictures: each is a shot of one file, and the run says nothing of shots.
  f.t.log.clear();
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(f.t.texts(), (Lines{"", "-- Start of renaming",
                                "!! Renaming picture " + src + "a.jpg to " + src + "Trip20080530-155601_a.jpg",
                                " --> OK !", "-- End of renaming"}));
}

// With the extension filter leaving out files of a picture's name (the default lets in JPEG files alone), the
// scan ends with one line that says how many, of which kinds, that they keep their names, and how to keep
// the shots together. A folder without such files hears nothing of it.
TEST(Shots, TheExtensionFilterSaysWhichFilesOfAShotItLeavesOut) {
  const struct {
    const char* filter;
    const char* line;  // "" for none
  } kCases[] = {
      {".jpg;.jpeg;",
       "Warning : the extension filter left out 2 files that share their name with a picture of the list (.nef, "
       ".xmp): they keep their names; add their extensions to the filter to keep each shot together."},
      {".jpg;.nef",
       "Warning : the extension filter left out 1 file that shares its name with a picture of the list (.xmp): it "
       "keeps its name; add its extension to the filter to keep its shot together."},
      {".jpg;.nef;.xmp", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter);
    ShotFixture f;
    f.t.model.Config.FilterExt = c.filter;
    f.add("IMG_0005.JPG", "JPEG", kShot);
    f.add("IMG_0005.NEF", "RAW", kShot);
    f.add("IMG_0005.NEF.xmp", "sidecar");
    f.add("IMG_0007.NEF", "RAW", "2004:06:09 17:10:00");  // no picture of its name listed with the default
    f.add("notes.txt", "of no shot");
    f.t.model.ScanWithConfig();
    const Lines texts = f.t.texts();
    ASSERT_GE(texts.size(), 2u);
    if (*c.line) {
      EXPECT_EQ(texts[texts.size() - 2], c.line);
    } else {
      EXPECT_EQ(texts[texts.size() - 2].find("Warning : the extension filter"), std::string::npos);
    }
  }
  // Plain pictures beside files of other names: nothing.
  ShotFixture f;
  f.t.model.Config.FilterExt = ".jpg;.jpeg;";
  f.add("DSC_0001.JPG", "JPEG", kShot);
  f.add("DSC_0002.NEF", "RAW", kShot);
  f.add("notes.txt", "of no shot");
  f.t.model.ScanWithConfig();
  for (const std::string& line : f.t.texts()) EXPECT_EQ(line.find("Warning"), std::string::npos) << line;
}

// A file left unchecked while the rest of its shot runs stays as it is: the run says so before the rows,
// one line for each shot it splits.
TEST(Shots, AnUncheckedFileOfARunningShotIsSaid) {
  ShotFixture f;
  f.add("IMG_0205.JPG", "JPEG", kShot);
  f.add("IMG_0205.NEF", "RAW", kShot);
  f.add("IMG_0205.xmp", "sidecar");
  f.add("IMG_0206.JPG", "JPEG", "2004:06:09 17:10:00");
  f.add("IMG_0206.NEF", "RAW", "2004:06:09 17:10:00");
  f.add("IMG_0206.wav", "voice memo");
  f.add("IMG_0207.JPG", "JPEG", "2004:06:09 17:20:00");
  f.scan();
  for (int i = 0; i < int(f.t.model.Rows().size()); ++i) {
    const std::string& name = f.t.model.Rows()[size_t(i)].Name;
    if (name == "IMG_0205.JPG" || name == "IMG_0206.NEF" || name == "IMG_0206.wav") f.t.model.SetRowChecked(i, false);
  }
  f.t.model.RenameCheckedFiles();
  const Lines lines = f.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
            (Lines{"The run holds 3 shots of 4 files: 1 .nef, 1 .xmp, 2 .jpg",
                   "Warning : IMG_0205.JPG stays as it is (unchecked) while the other files of its shot are "
                   "renamed: the shot splits.",
                   "Warning : IMG_0206.NEF and IMG_0206.wav stay as they are (unchecked) while the other files of "
                   "their shot are renamed: the shot splits."}));
  EXPECT_EQ(listTree(f.dir / "src"),
            (Lines{"IMG_0205.JPG", "IMG_0206.NEF", "IMG_0206.wav", "Trip20040609-170235_0205.NEF",
                   "Trip20040609-170235_0205.xmp", "Trip20040609-171000_0206.JPG", "Trip20040609-172000_0207.JPG"}));
}

// A sidecar that can follow no shot (the pictures of its name were taken a second apart and named apart)
// keeps its name, and the scan says why; where no picture has its name in the same case, it goes by its
// name in any case.
TEST(Shots, ASidecarGoesByItsNameInAnyCaseOrSaysWhyNot) {
  ShotFixture f;
  f.add("IMG_0201.CR2", "RAW", "2004:06:09 10:00:00");
  f.add("IMG_0201.JPG", "JPEG", "2004:06:09 10:00:01");
  f.add("IMG_0201.xmp", "sidecar of two stems");
  f.add("IMG_0206.CR2", "RAW", kShot);
  f.add("img_0206.xmp", "sidecar written in lower case");
  f.add("IMG_0207.CR2", "RAW", "2004:06:09 17:10:00");
  f.add("IMG_0207.cr2.XMP", "sidecar of the raw file, in other cases");
  f.t.model.ScanWithConfig();
  EXPECT_EQ(f.names(), (std::map<std::string, std::pair<std::string, bool>>{
                           {"IMG_0201.CR2", {"Trip20040609-100000_0201.CR2", true}},
                           {"IMG_0201.JPG", {"Trip20040609-100001_0201.JPG", true}},
                           {"IMG_0201.xmp", {"IMG_0201.xmp", false}},
                           {"IMG_0206.CR2", {"Trip20040609-170235_0206.CR2", true}},
                           {"img_0206.xmp", {"Trip20040609-170235_0206.xmp", true}},
                           {"IMG_0207.CR2", {"Trip20040609-171000_0207.CR2", true}},
                           {"IMG_0207.cr2.XMP", {"Trip20040609-171000_0207.CR2.XMP", true}},
                       }));
  EXPECT_TRUE(f.t.logged("Warning : IMG_0201.xmp keeps its name: the pictures of its name (IMG_0201.CR2 and "
                         "IMG_0201.JPG) have different dates, so it goes with none of them."));
  // The run holds each file with its shot.
  f.t.log.clear();
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(f.lines().at(0), "The run holds 4 shots of 6 files: 3 .cr2, 1 .jpg, 2 .xmp");
}

// A date set by hand on one file of a shot is the shot's: every file of it takes the new stem, each with its
// line, and the run places them together.
TEST(Shots, ADateSetByHandMovesTheWholeShot) {
  ShotFixture f;
  f.add("IMG_0501.JPG", "JPEG", kShot);
  f.add("IMG_0501.NEF", "RAW", kShot);
  f.add("IMG_0501.xmp", "sidecar");
  f.add("IMG_0502.JPG", "JPEG", "2004:06:09 17:10:00");
  f.scan();
  int nef = -1;
  for (int i = 0; i < int(f.t.model.Rows().size()); ++i)
    if (f.t.model.Rows()[size_t(i)].Name == "IMG_0501.NEF") nef = i;
  ASSERT_GE(nef, 0);
  f.t.model.SetCorrectedDate(nef, EncodeDateTimeParts(2004, 6, 10, 8, 15, 0, 0));
  EXPECT_EQ(f.lines(), (Lines{"IMG_0501.NEF rename set from Trip20040609-170235_0501.NEF to Trip20040610-081500_0501.NEF",
                              "IMG_0501.JPG rename set from Trip20040609-170235_0501.JPG to Trip20040610-081500_0501.JPG",
                              "IMG_0501.xmp rename set from Trip20040609-170235_0501.xmp to Trip20040610-081500_0501.xmp"}));
  for (const renamer::PhotoRow& r : f.t.model.Rows())
    if (r.Name.rfind("IMG_0501", 0) == 0) {
      EXPECT_EQ(r.CorrectedDate, "10/06/2004 08:15:00") << r.Name;
      EXPECT_TRUE(r.Checked) << r.Name;
    }
  f.t.log.clear();
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(f.lines().at(0), "The run holds 2 shots of 4 files: 2 .jpg, 1 .nef, 1 .xmp");
  EXPECT_EQ(listTree(f.dir / "src"), (Lines{"Trip20040609-171000_0502.JPG", "Trip20040610-081500_0501.JPG",
                                            "Trip20040610-081500_0501.NEF", "Trip20040610-081500_0501.xmp"}));
}
