// Shots: a raw file and the JPEG the camera wrote with it, and the sidecars beside them, are named with one
// stem and placed together or not at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
  void uncheck(std::initializer_list<const char*> names) {
    for (int i = 0; i < int(t.model.Rows().size()); ++i)
      for (const char* name : names)
        if (t.model.Rows()[size_t(i)].Name == name) t.model.SetRowChecked(i, false);
  }
  // Two shots of a raw file, a JPEG and a sidecar or voice memo, and a JPEG alone.
  void addTwoShots() {
    add("IMG_0205.JPG", "JPEG", kShot);
    add("IMG_0205.NEF", "RAW", kShot);
    add("IMG_0205.xmp", "sidecar");
    add("IMG_0206.JPG", "JPEG", "2004:06:09 17:10:00");
    add("IMG_0206.NEF", "RAW", "2004:06:09 17:10:00");
    add("IMG_0206.wav", "voice memo");
    add("IMG_0207.JPG", "JPEG", "2004:06:09 17:20:00");
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& r : t.log)
      if (!r.Blank && r.Text.rfind("--", 0) != 0) out.push_back((r.Colour == renamer::kLogError ? "[red] " : "") + r.Text);
    return out;
  }
};

// The lines after From up to To (with Before, also those before From but blank lines), "{src}" standing
// for the folder.
Lines between(const Lines& texts, const std::string& from, const std::string& to, const std::string& src,
              bool before = false) {
  Lines out;
  bool in = before;
  for (std::string line : texts) {
    if (line.rfind(to, 0) == 0) in = false;
    if (in && !line.empty() && line.rfind(from, 0) != 0) {
      for (size_t at; (at = line.find(src)) != std::string::npos;) line.replace(at, src.size(), "{src}");
      out.push_back(line);
    }
    if (line.rfind(from, 0) == 0) in = true;
  }
  return out;
}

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

// A file a filter rejects is said where the scan comes to it, in the order of the files.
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

// The lines of a file that shares its name with others wait until the scan knows its shot (its folder read),
// and then stand at its place among the files, before those of the files after it; each folder's lines come
// before the next folder's.
TEST(Shots, EachFilesLinesStandAtItsPlace) {
  ShotFixture f;
  f.t.model.Config.FilterCam = "nikon*";
  const renamer::PictureFacts canon = exifFacts("Canon", "Canon EOS 40D", "2008:05:30 15:56:01");
  const renamer::PictureFacts nikon = exifFacts("NIKON CORPORATION", "NIKON D70", kShot);
  const std::pair<const char*, const renamer::PictureFacts*> kFiles[] = {
      {"DSC_0001.JPG", &nikon},   {"IMG_0702.jpg", &canon},     {"IMG_0703.JPG", &canon},
      {"IMG_0703.jpg", &canon},   {"IMG_0703.xmp", nullptr},    {"IMG_0704.xmp", nullptr},
      {"sub/IMG_0801.JPG", &nikon}, {"sub/IMG_0801.NEF", &nikon}, {"sub/IMG_0801.xmp", nullptr},
      {"sub/IMG_0802.JPG", &canon},
  };
  for (const auto& [name, facts] : kFiles) {
    writeFile(f.dir / "src/" + name, "file");
    if (facts) f.facts[ExtractFileName(name)] = *facts;
  }
  f.t.script(f.facts);
  f.t.model.ScanWithConfig();
  EXPECT_EQ(between(f.t.texts(), "Reading data of ", "-- End of scanning", f.dir / "src/"),
            (Lines{"Info : IMG_0702.jpg:[Canon Canon EOS 40D] rejected due to camera filter.",
                   "Info : IMG_0703.JPG:[Canon Canon EOS 40D] rejected due to camera filter.",
                   "Info : IMG_0703.jpg:[Canon Canon EOS 40D] rejected due to camera filter.",
                   "Warning : the file {src}IMG_0703.xmp has no TAGS. Not an EXIF file",
                   "Info : IMG_0703.xmp:[] rejected due to camera filter.",
                   "Warning : the file {src}IMG_0704.xmp has no TAGS. Not an EXIF file",
                   "Info : IMG_0704.xmp:[] rejected due to camera filter.",
                   "Warning : the file {src}sub/IMG_0801.xmp has no TAGS. Not an EXIF file",
                   "Info : IMG_0802.JPG:[Canon Canon EOS 40D] rejected due to camera filter."}));
  EXPECT_EQ(f.names(), (std::map<std::string, std::pair<std::string, bool>>{
                           {"DSC_0001.JPG", {"Trip20040609-170235_0001.JPG", true}},
                           {"IMG_0801.JPG", {"Trip20040609-170235_0801.JPG", true}},
                           {"IMG_0801.NEF", {"Trip20040609-170235_0801.NEF", true}},
                           {"IMG_0801.xmp", {"Trip20040609-170235_0801.xmp", true}},
                       }));
  EXPECT_EQ(f.t.model.CounterText(), "Checked/All = 4/4");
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

  // Pictures of one name are one shot only with a raw file among them, listed or left out: a JPEG or TIFF left
  // out beside a listed JPEG alone is a picture of its own, that keeps its name with its own date anyway.
  const struct {
    const char* name;
    std::vector<const char*> files;  // all dated alike
    const char* filter;
    const char* line;  // "" for none
  } kKinds[] = {
      {"a TIFF beside a JPEG", {"IMG_20.JPG", "IMG_20.TIF"}, ".jpg;.jpeg;", ""},
      {"a JPEG beside a JPEG", {"IMG_21.jpeg", "IMG_21.jpg"}, ".jpg;", ""},
      {"a TIFF beside a raw file", {"IMG_22.NEF", "IMG_22.TIF"}, ".nef",
       "Warning : the extension filter left out 1 file that shares its name with a picture of the list (.tif): it "
       "keeps its name; add its extension to the filter to keep its shot together."},
      {"a TIFF beside a JPEG and a raw file left out", {"IMG_23.JPG", "IMG_23.NEF", "IMG_23.TIF"}, ".jpg",
       "Warning : the extension filter left out 2 files that share their name with a picture of the list (.nef, "
       ".tif): they keep their names; add their extensions to the filter to keep each shot together."},
  };
  for (const auto& c : kKinds) {
    SCOPED_TRACE(c.name);
    ShotFixture k;
    k.t.model.Config.FilterExt = c.filter;
    for (const char* name : c.files) k.add(name, "picture", kShot);
    k.t.model.ScanWithConfig();
    Lines warnings;
    for (const std::string& line : k.t.texts())
      if (line.rfind("Warning", 0) == 0) warnings.push_back(line);
    EXPECT_EQ(warnings, *c.line ? Lines{c.line} : Lines{});
  }
}

namespace {
// The first lines of a run of the two shots with IMG_0205.JPG, IMG_0206.NEF and IMG_0206.wav left out.
Lines splitTwoShots(const std::string& summary) {
  return {summary,
          "Warning : IMG_0205.JPG stays as it is (unchecked) while the other files of its shot are renamed: the shot "
          "splits.",
          "Warning : IMG_0206.NEF and IMG_0206.wav stay as they are (unchecked) while the other files of their shot "
          "are renamed: the shot splits."};
}
}  // namespace

// A file left unchecked while the rest of its shot runs stays as it is: the run says so before the rows,
// one line for each shot it splits.
TEST(Shots, AnUncheckedFileOfARunningShotIsSaid) {
  ShotFixture f;
  f.addTwoShots();
  f.scan();
  f.uncheck({"IMG_0205.JPG", "IMG_0206.NEF", "IMG_0206.wav"});
  f.t.model.RenameCheckedFiles();
  const Lines lines = f.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
            splitTwoShots("The run holds 3 shots of 4 files: 1 .nef, 1 .xmp, 2 .jpg"));
  EXPECT_EQ(listTree(f.dir / "src"),
            (Lines{"IMG_0205.JPG", "IMG_0206.NEF", "IMG_0206.wav", "Trip20040609-170235_0205.NEF",
                   "Trip20040609-170235_0205.xmp", "Trip20040609-171000_0206.JPG", "Trip20040609-172000_0207.JPG"}));
}

// A file of a running shot that "Remove unchecked items" took off the list stays as it is, and the run says so
// as it says it of an unchecked one, where the file stood: also after a second removal and after a date set by
// hand on its shot. A shot removed whole is not split.
TEST(Shots, ARemovedFileOfARunningShotIsSaid) {
  ShotFixture f;
  f.addTwoShots();
  f.add("IMG_0208.JPG", "JPEG", "2004:06:09 17:30:00");
  f.add("IMG_0208.NEF", "RAW", "2004:06:09 17:30:00");
  f.scan();
  f.uncheck({"IMG_0205.JPG"});
  f.t.model.RemoveUnchecked();
  f.uncheck({"IMG_0206.wav", "IMG_0207.JPG", "IMG_0208.JPG", "IMG_0208.NEF"});
  f.t.model.RemoveUnchecked();
  f.uncheck({"IMG_0206.NEF"});
  for (int i = 0; i < int(f.t.model.Rows().size()); ++i)
    if (f.t.model.Rows()[size_t(i)].Name == "IMG_0205.NEF")
      f.t.model.SetCorrectedDate(i, EncodeDateTimeParts(2004, 6, 10, 8, 15, 0, 0));
  f.t.log.clear();
  f.t.model.RenameCheckedFiles();
  const Lines lines = f.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
            splitTwoShots("The run holds 2 shots of 3 files: 1 .nef, 1 .xmp, 1 .jpg"));
  EXPECT_EQ(listTree(f.dir / "src"),
            (Lines{"IMG_0205.JPG", "IMG_0206.NEF", "IMG_0206.wav", "IMG_0207.JPG", "IMG_0208.JPG", "IMG_0208.NEF",
                   "Trip20040609-171000_0206.JPG", "Trip20040610-081500_0205.NEF", "Trip20040610-081500_0205.xmp"}));
  // A new scan lists them all again, and forgets what was removed.
  f.t.model.ScanWithConfig();
  f.t.log.clear();
  f.uncheck({"IMG_0205.JPG"});
  f.t.model.RenameCheckedFiles();
  for (const std::string& line : f.lines()) EXPECT_EQ(line.find("the shot splits"), std::string::npos) << line;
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

// A date set by hand on a sidecar that goes with no picture of the list (the pictures of its name named apart,
// another sidecar taking the name it would take, its pictures taken off the list) sets nothing and says why:
// the row stays as it was, and the run leaves the sidecar as it is. A file that shares its name with
// no picture is a file of its own, and takes the date.
TEST(Shots, ADateSetByHandOnASidecarOfNoShotSetsNothing) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // with their dates
    std::vector<const char*> removed;                        // taken off the list before the dialog
    const char* on;
    const char* line;
  } kCases[] = {
      {"the pictures of its name named apart",
       {{"IMG_0007.JPG", "2026:01:05 10:00:00"}, {"IMG_0007.jpg", "2026:01:05 11:30:00"}, {"IMG_0007.WAV", nullptr}},
       {},
       "IMG_0007.WAV",
       "[red] IMG_0007.WAV: it has no date of its own and goes with no picture of the list, so it keeps its name; "
       "nothing is set"},
      {"another sidecar takes its name",
       {{"IMG_0201.CR2", kShot}, {"IMG_0201.xmp", nullptr}, {"img_0201.xmp", nullptr}},
       {},
       "img_0201.xmp",
       "[red] img_0201.xmp: it has no date of its own and goes with no picture of the list, so it keeps its name; "
       "nothing is set"},
      {"its pictures taken off the list",
       {{"IMG_0202.CR2", kShot}, {"IMG_0202.JPG", kShot}, {"IMG_0202.xmp", nullptr}},
       {"IMG_0202.CR2", "IMG_0202.JPG"},
       "IMG_0202.xmp",
       "[red] IMG_0202.xmp: it has no date of its own and goes with no picture of the list, so it keeps its name; "
       "nothing is set"},
      {"a file of its own", {{"memo.wav", nullptr}}, {}, "memo.wav",
       "memo.wav rename set from memo.wav to Trip20100102-030405_memo.wav"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ShotFixture f;
    for (const auto& [name, date] : c.files) f.add(name, "file", date);
    f.scan();
    auto rowOf = [&](const char* name) {
      for (int i = 0; i < int(f.t.model.Rows().size()); ++i)
        if (f.t.model.Rows()[size_t(i)].Name == name) return i;
      return -1;
    };
    for (const char* name : c.removed) f.t.model.SetRowChecked(rowOf(name), false);
    if (!c.removed.empty()) f.t.model.RemoveUnchecked();
    const int row = rowOf(c.on);
    ASSERT_GE(row, 0);
    const renamer::PhotoRow before = f.t.model.Rows()[size_t(row)];
    f.t.log.clear();
    f.t.model.SetCorrectedDate(row, EncodeDateTimeParts(2010, 1, 2, 3, 4, 5, 0));
    EXPECT_EQ(f.lines(), Lines{c.line});
    const renamer::PhotoRow& after = f.t.model.Rows()[size_t(row)];
    const bool refused = c.line[0] == '[';
    EXPECT_EQ(after.Columns() == before.Columns() && after.Checked == before.Checked, refused);
    if (!refused || before.Checked) continue;
    f.t.model.RenameCheckedFiles();
    EXPECT_TRUE(FileExists(f.dir / "src/" + c.on));
  }
}

namespace {

std::string photo(const std::string& name) { return readFile(vep::test::photosDir() + "/jpg/" + name); }
std::string rawSample(const std::string& name) { return readFile(vep::test::sourceDir() + "/tests/metadata/raw/" + name); }

// The JPEG without its EXIF segment (an exported copy that dropped it).
std::string withoutExif(std::string jpeg) {
  const size_t at = jpeg.find(std::string("\xFF\xE1", 2));
  if (at == std::string::npos || jpeg.compare(at + 4, 4, "Exif") != 0) return jpeg;
  return jpeg.erase(at, 2 + (size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3])));
}
// Every date text ("yyyy:mm:dd hh:mm:ss") in the file turned into To, in place: "0000:00:00 00:00:00"
// takes its dates out, a date gives it another day.
std::string withDates(std::string bytes, const std::string& to) {
  static const char kShape[] = "dddd:dd:dd dd:dd:dd";
  for (size_t at = 0; at + 19 <= bytes.size(); ++at) {
    bool date = true;
    for (size_t i = 0; date && i < 19; ++i)
      date = kShape[i] == 'd' ? bytes[at + i] >= '0' && bytes[at + i] <= '9' : bytes[at + i] == kShape[i];
    if (date) bytes.replace(at, 19, to);
  }
  return bytes;
}
// The EXIF orientation of a JPEG's first directory set to Value.
std::string withOrientation(std::string jpeg, uint16_t value) {
  for (const std::string& entry : {std::string("\x12\x01\x03\x00\x01\x00\x00\x00", 8), std::string("\x01\x12\x00\x03\x00\x00\x00\x01", 8)}) {
    const size_t at = jpeg.find(entry);
    if (at == std::string::npos) continue;
    const bool intel = entry[0] == '\x12';
    jpeg[at + 8] = char(intel ? value : value >> 8);
    jpeg[at + 9] = char(intel ? value >> 8 : value);
    return jpeg;
  }
  ADD_FAILURE() << "no orientation entry";
  return jpeg;
}

const char* const kNotDatedLine =
    " --> EXIF datetime not written: the date write-back applies to JPEG, TIFF and camera raw pictures only";

// The run's lines of a file in "{src}": renamed and dated, or renamed beside its pictures, with the date
// step's line.
std::string correcting(const std::string& newName) {
  return "!! Destination {src}" + newName + " EXIF datetime will be corrected automaticaly, if needed.";
}
Lines dated(const std::string& name, const std::string& newName, const std::string& from, const std::string& to) {
  return {"!! Renaming picture {src}" + name + " to {src}" + newName, " --> OK !", correcting(newName),
          "- Changing EXIF datetime from " + from + " to " + to};
}
Lines sidecar(const std::string& name, const std::string& newName) {
  return {"!! Renaming picture {src}" + name + " to {src}" + newName, " --> OK !", correcting(newName), kNotDatedLine};
}

// Lines given one by one and in groups.
struct LineList {
  struct Part {
    Part(const char* line) : lines{line} {}
    Part(std::string line) : lines{std::move(line)} {}
    Part(Lines group) : lines(std::move(group)) {}
    Lines lines;
  };
  LineList() = default;
  LineList(std::initializer_list<Part> parts) {
    for (const Part& p : parts) lines.insert(lines.end(), p.lines.begin(), p.lines.end());
  }
  Lines lines;
};

// A folder of a few files of one name, scanned and run through the program's own reader and editor.
struct FolderCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::function<void(renamer::Settings&)> set;  // beyond the date step and an hour's shift
  std::function<void(LoggedModel&, const std::string& src)> afterScan;
  Lines scan;    // the scan's lines after "Reading data of …", "{src}" standing for the folder
  LineList run;  // the lines after the scan (the dialog's) and the run's between its start and end
  Lines after;   // the folder after the run
};

}  // namespace

// Folders of files of one name, each as a photographer meets them: the scan's and the run's lines as the
// program writes them, and the folder after the run. Pictures of one name are one shot only with a camera
// raw file among them; every picture of a shot counts for its filters; a file named as a picture is never a
// sidecar; a raw file cut short is told at the scan and holds its shot back; of two sidecars that would
// take one name the one of the pictures' case goes; a sidecar beside pictures goes by them or keeps its
// name, whatever the file-date option; the date step says the same of a sidecar after a shift as after the
// dialog.
TEST(Shots, FoldersOfOneNameAsTheProgramTellsThem) {
  const std::string canon = photo("Canon_40D.jpg");  // Canon EOS 40D, 2008:05:30 15:56:01
  const std::string undated = withDates(photo("Sony_HDR-HC3.jpg"), "0000:00:00 00:00:00");  // SONY HDR-HC3
  const std::string cr2 = rawSample("CanonRaw.cr2");                                           // 2005:08:03 18:59:18
  const std::string nef = rawSample("Nikon.nef");                                              // 2004:06:09 16:02:35
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  const std::string at2005 = withDates(canon, "2005:08:03 18:59:18");
  auto dialog = [](const std::string& name, TDateTime date) {
    return [name, date](LoggedModel& t, const std::string&) {
      for (int i = 0; i < int(t.model.Rows().size()); ++i)
        if (t.model.Rows()[size_t(i)].Name == name) t.model.SetCorrectedDate(i, date);
    };
  };
  const TDateTime kByHand = EncodeDateTimeParts(2010, 1, 2, 3, 4, 5, 0);
  const std::string nefCut = nef.substr(0, 6100);  // its directories whole, its last strip cut off
  // The whole shot passes a filter that the undated JPEG alone passes: it takes the raw file's stem and date.
  const LineList undatedBesideRaw = {
      "The run holds 1 shot of 3 files: 1 .cr2, 1 .jpg, 1 .xmp",
      dated("IMG_0106.CR2", "DSC20050803-195918_0106.CR2", "03/08/2005 18:59:18", "03/08/2005 19:59:18"),
      dated("IMG_0106.JPG", "DSC20050803-195918_0106.JPG", "???? 0000:00:00 00:00:00", "03/08/2005 19:59:18"),
      sidecar("IMG_0106.xmp", "DSC20050803-195918_0106.xmp")};
  const FolderCase kCases[] = {
      {"two JPEGs of one name, one without EXIF",
       {{"IMG_0001.JPG", canon}, {"IMG_0001.jpg", withoutExif(canon)}},
       nullptr,
       nullptr,
       {"Warning : the file {src}IMG_0001.jpg has no TAGS. Not an EXIF file"},
       {dated("IMG_0001.JPG", "DSC20080530-165601_0001.JPG", "30/05/2008 15:56:01", "30/05/2008 16:56:01")},
       {"DSC20080530-165601_0001.JPG", "IMG_0001.jpg"}},
      {"two JPEGs of one name, the orientation filter",
       {{"DSC_0004.JPG", withOrientation(canon, 6)}, {"DSC_0004.jpeg", canon}},
       [](renamer::Settings& s) { s.Orientation = true; },
       nullptr,
       {},
       {dated("DSC_0004.JPG", "DSC20080530-165601_0004.JPG", "30/05/2008 15:56:01", "30/05/2008 16:56:01")},
       {"DSC20080530-165601_0004.JPG", "DSC_0004.jpeg"}},
      {"two JPEGs of one name, the camera filter",
       {{"DSC_0001.JPG", canon}, {"DSC_0001.jpeg", withDates(photo("Fujifilm_FinePix_E500.jpg"), "2008:05:30 15:56:01")}},
       [](renamer::Settings& s) { s.FilterCam = "canon*"; },
       nullptr,
       {"Info : DSC_0001.jpeg:[FUJIF FinePix E500   ] rejected due to camera filter."},
       {dated("DSC_0001.JPG", "DSC20080530-165601_0001.JPG", "30/05/2008 15:56:01", "30/05/2008 16:56:01")},
       {"DSC20080530-165601_0001.JPG", "DSC_0001.jpeg"}},
      {"two JPEGs of one name, a destination taken",
       {{"IMG_0002.JPG", canon}, {"IMG_0002.jpg", canon}},
       nullptr,
       [](LoggedModel&, const std::string& src) { writeFile(src + "DSC20080530-165601_0002.jpg", "in the way"); },
       {},
       {dated("IMG_0002.JPG", "DSC20080530-165601_0002.JPG", "30/05/2008 15:56:01", "30/05/2008 16:56:01"),
        "!! Renaming picture {src}IMG_0002.jpg to {src}DSC20080530-165601_0002.jpg", " --> the destination file already exists !"},
       {"DSC20080530-165601_0002.JPG", "DSC20080530-165601_0002.jpg", "IMG_0002.jpg"}},
      {"two JPEGs of one name, the dialog",
       {{"IMG_0003.JPG", canon}, {"IMG_0003.jpg", canon}},
       nullptr,
       dialog("IMG_0003.JPG", kByHand),
       {},
       {"IMG_0003.JPG rename set from DSC20080530-165601_0003.JPG to DSC20100102-030405_0003.JPG",
        dated("IMG_0003.JPG", "DSC20100102-030405_0003.JPG", "30/05/2008 15:56:01", "02/01/2010 03:04:05"),
        dated("IMG_0003.jpg", "DSC20080530-165601_0003.jpg", "30/05/2008 15:56:01", "30/05/2008 16:56:01")},
       {"DSC20080530-165601_0003.jpg", "DSC20100102-030405_0003.JPG"}},
      {"an undated JPEG beside a dated raw file, the dated-files filter",
       {{"IMG_0106.CR2", cr2}, {"IMG_0106.JPG", undated}, {"IMG_0106.xmp", xmp}},
       [](renamer::Settings& s) { s.DateErr = true; },
       nullptr,
       {"Warning : the file {src}IMG_0106.xmp has no TAGS. Not an EXIF file"},
       undatedBesideRaw,
       {"DSC20050803-195918_0106.CR2", "DSC20050803-195918_0106.JPG", "DSC20050803-195918_0106.xmp"}},
      {"an undated JPEG beside a dated raw file, the camera filter",
       {{"IMG_0106.CR2", cr2}, {"IMG_0106.JPG", undated}, {"IMG_0106.xmp", xmp}},
       [](renamer::Settings& s) { s.FilterCam = "sony*"; },
       nullptr,
       {"Warning : the file {src}IMG_0106.xmp has no TAGS. Not an EXIF file"},
       undatedBesideRaw,
       {"DSC20050803-195918_0106.CR2", "DSC20050803-195918_0106.JPG", "DSC20050803-195918_0106.xmp"}},
      {"a raw file of no bytes",
       {{"IMG_0320.CR2", ""}, {"IMG_0320.JPG", canon}, {"IMG_0320.xmp", xmp}},
       nullptr,
       nullptr,
       {"Warning : the file {src}IMG_0320.CR2 has no TAGS. Not an EXIF file: the file is empty",
        "Warning : the file {src}IMG_0320.xmp has no TAGS. Not an EXIF file"},
       {"The run holds 1 shot of 3 files: 1 .cr2, 1 .jpg, 1 .xmp",
        "!! Renaming picture {src}IMG_0320.CR2 to {src}DSC20080530-165601_0320.CR2",
        correcting("DSC20080530-165601_0320.CR2"), "- Changing EXIF datetime from ????  to 30/05/2008 16:56:01",
        " --> Error while writing the EXIF datetime ! the file is empty; it is left as it was",
        " --> Not renamed: the picture is left as it was !",
        "!! Renaming picture {src}IMG_0320.JPG to {src}DSC20080530-165601_0320.JPG",
        " --> Left as it was with its shot: IMG_0320.CR2 was refused !",
        "!! Renaming picture {src}IMG_0320.xmp to {src}DSC20080530-165601_0320.xmp",
        " --> Left as it was with its shot: IMG_0320.CR2 was refused !"},
       {"IMG_0320.CR2", "IMG_0320.JPG", "IMG_0320.xmp"}},
      {"a NEF cut past its strips",
       {{"IMG_0301.JPG", withDates(canon, "2004:06:09 16:02:35")}, {"IMG_0301.NEF", nefCut}},
       nullptr,
       nullptr,
       {"Warning : the file {src}IMG_0301.NEF is damaged. TIFF: the strip of IFD0 (18 bytes at offset 6170) runs past the "
        "end of the 6100-byte file"},
       {"The run holds 1 shot of 2 files: 1 .jpg, 1 .nef",
        "!! Renaming picture {src}IMG_0301.JPG to {src}DSC20040609-170235_0301.JPG",
        " --> Left as it was with its shot: IMG_0301.NEF was refused !",
        "!! Renaming picture {src}IMG_0301.NEF to {src}DSC20040609-170235_0301.NEF",
        correcting("DSC20040609-170235_0301.NEF"), "- Changing EXIF datetime from 09/06/2004 16:02:35 to 09/06/2004 17:02:35",
        " --> Error while writing the EXIF datetime ! TIFF: the strip of IFD0 (18 bytes at offset 6170) runs past the end of "
        "the 6100-byte file; the picture is left as it was",
        " --> Not renamed: the picture is left as it was !"},
       {"IMG_0301.JPG", "IMG_0301.NEF"}},
      {"two sidecars of one name in two cases",
       {{"IMG_0201.CR2", cr2}, {"IMG_0201.JPG", at2005}, {"IMG_0201.xmp", xmp}, {"img_0201.xmp", xmp}},
       nullptr,
       nullptr,
       {"Warning : the file {src}IMG_0201.xmp has no TAGS. Not an EXIF file",
        "Warning : the file {src}img_0201.xmp has no TAGS. Not an EXIF file",
        "Warning : img_0201.xmp keeps its name: IMG_0201.xmp takes the new name DSC20050803-195918_0201.xmp they would "
        "both take with their shot."},
       {"The run holds 1 shot of 3 files: 1 .cr2, 1 .jpg, 1 .xmp",
        dated("IMG_0201.CR2", "DSC20050803-195918_0201.CR2", "03/08/2005 18:59:18", "03/08/2005 19:59:18"),
        dated("IMG_0201.JPG", "DSC20050803-195918_0201.JPG", "03/08/2005 18:59:18", "03/08/2005 19:59:18"),
        sidecar("IMG_0201.xmp", "DSC20050803-195918_0201.xmp")},
       {"DSC20050803-195918_0201.CR2", "DSC20050803-195918_0201.JPG", "DSC20050803-195918_0201.xmp", "img_0201.xmp"}},
      {"a sidecar of pictures named apart, the file-date option",
       {{"IMG_0204.JPG", canon}, {"IMG_0204.NEF", nef}, {"IMG_0204.xmp", xmp}},
       [](renamer::Settings& s) { s.FileDateIfNoExif = true; },
       nullptr,
       {"Warning : the file {src}IMG_0204.xmp has no TAGS. Not an EXIF file",
        "Warning : IMG_0204.xmp keeps its name: the pictures of its name (IMG_0204.JPG and IMG_0204.NEF) have different "
        "dates, so it goes with none of them."},
       {dated("IMG_0204.JPG", "DSC20080530-165601_0204.JPG", "30/05/2008 15:56:01", "30/05/2008 16:56:01"),
        dated("IMG_0204.NEF", "DSC20040609-170235_0204.NEF", "09/06/2004 16:02:35", "09/06/2004 17:02:35")},
       {"DSC20040609-170235_0204.NEF", "DSC20080530-165601_0204.JPG", "IMG_0204.xmp"}},
      {"sidecars after a shift and after the dialog",
       {{"IMG_0501.CR2", cr2}, {"IMG_0501.JPG", at2005}, {"IMG_0501.xmp", xmp},
        {"IMG_0502.CR2", cr2}, {"IMG_0502.JPG", at2005}, {"IMG_0502.xmp", xmp}},
       nullptr,
       dialog("IMG_0501.CR2", kByHand),
       {"Warning : the file {src}IMG_0501.xmp has no TAGS. Not an EXIF file",
        "Warning : the file {src}IMG_0502.xmp has no TAGS. Not an EXIF file"},
       {"IMG_0501.CR2 rename set from DSC20050803-195918_0501.CR2 to DSC20100102-030405_0501.CR2",
        "IMG_0501.JPG rename set from DSC20050803-195918_0501.JPG to DSC20100102-030405_0501.JPG",
        "IMG_0501.xmp rename set from DSC20050803-195918_0501.xmp to DSC20100102-030405_0501.xmp",
        "The run holds 2 shots of 6 files: 2 .cr2, 2 .jpg, 2 .xmp",
        dated("IMG_0501.CR2", "DSC20100102-030405_0501.CR2", "03/08/2005 18:59:18", "02/01/2010 03:04:05"),
        dated("IMG_0501.JPG", "DSC20100102-030405_0501.JPG", "03/08/2005 18:59:18", "02/01/2010 03:04:05"),
        sidecar("IMG_0501.xmp", "DSC20100102-030405_0501.xmp"),
        dated("IMG_0502.CR2", "DSC20050803-195918_0502.CR2", "03/08/2005 18:59:18", "03/08/2005 19:59:18"),
        dated("IMG_0502.JPG", "DSC20050803-195918_0502.JPG", "03/08/2005 18:59:18", "03/08/2005 19:59:18"),
        sidecar("IMG_0502.xmp", "DSC20050803-195918_0502.xmp")},
       {"DSC20050803-195918_0502.CR2", "DSC20050803-195918_0502.JPG", "DSC20050803-195918_0502.xmp",
        "DSC20100102-030405_0501.CR2", "DSC20100102-030405_0501.JPG", "DSC20100102-030405_0501.xmp"}},
  };
  for (const FolderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("oneName");
    const std::string src = dir / "src/";
    for (const auto& [name, bytes] : c.files) writeFile(src + name, bytes);
    LoggedModel t;
    renamer::Settings& s = t.model.Config;
    s.Source = src;
    s.FilterExt = "";
    s.NameFormat = 1;
    s.CorrectDateTime = true;
    s.HourShift = 1;
    if (c.set) c.set(s);
    t.model.ScanWithConfig();
    EXPECT_EQ(between(t.texts(), "Reading data of ", "-- End of scanning", src), c.scan);
    t.log.clear();
    if (c.afterScan) c.afterScan(t, src);
    t.model.RenameCheckedFiles();
    EXPECT_EQ(between(t.texts(), "-- Start of renaming", "-- End of renaming", src, true), c.run.lines);
    EXPECT_EQ(listTree(src), c.after);
  }
}
