/*
 * Runs the renamer's scan and rename over small scratch folders and checks the file tree, the log,
 * the rows' state and the paths handed to the rotate and date steps. Dates come from scripted
 * facts keyed by file name, so the pictures can be short strings whose bytes show which file ended
 * up where. Most tests share a fixture that scans first and then empties its log, so that a test
 * starts at the rename with clean output. In the modes used here, 1 renames in place, 2 copies and
 * 3 moves. The last two tests set up their own folders to look at batches and at folders made for
 * nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

using apptest::exifFacts;
using apptest::listTree;
using apptest::LoggedModel;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;
using Files = std::vector<std::string>;

namespace {
const char* kDate = "2009:10:26 14:30:05";
// Built by hand from kDate: 14:30:05 on 2009:10:26 becomes 20091026-143005 between DSC and the
// underscore. The two constants must change together. The stem is 19 characters long, a length
// that the batch test relies on when it cuts a name back to its original.
const std::string kStem = "DSC20091026-143005_";

// src/a.jpg and src/b.jpg carry a date (checked rows), src/c.jpg has none (unchecked row).
struct RunFixture {
  // The hooks set in the constructor capture this fixture's address, so a copied or moved fixture
  // would leave them recording into the old object.
  ScratchDir dir{"run"};
  LoggedModel t;
  std::vector<std::string> rotated, dated;  // the paths the steps were given, below dir

  // Order matters here: the files, scripted facts and configuration must be in place before the
  // scan, since it fixes the rows, their new names and their ticks. A change to Source or to the
  // name format after construction would come too late for those rows.
  explicit RunFixture(int mode, int format = 1) {
    writeFile(dir / "src/a.jpg", "AAA");
    writeFile(dir / "src/b.jpg", "BBB");
    writeFile(dir / "src/c.jpg", "CCC");
    t.script({{"a.jpg", exifFacts("Canon", "EOS", kDate)}, {"b.jpg", exifFacts("Canon", "EOS", "2009:10:26 14:30:06")}});
    t.model.Config.Source = dir / "src/";
    // Given without a final slash on purpose of coverage: the log lines expected below show the
    // run using it as dst/.
    t.model.Config.Destination = dir / "dst";
    t.model.Config.NameFormat = format;
    t.model.Config.Mode = mode;
    t.model.Config.AutoRotate = t.model.Config.CorrectDateTime = true;
    // A step may be handed a temporary path, so PlacedAs turns it into the name the picture is to
    // have before it is recorded. The hook touches no bytes, which lets the tests compare contents
    // such as AAA after the run.
    t.model.AutoRotateRow = [this](int, const std::string& destination) {
      rotated.push_back(relative(t.model.PlacedAs(destination)));
      return false;
    };
    t.model.CorrectRowDate = [this](int, const std::string& destination) {
      dated.push_back(relative(t.model.PlacedAs(destination)));
      return false;
    };
    t.model.ScanWithConfig();
    // Drops the scan's lines, so that index 0 of the log is the blank record that opens the run.
    t.log.clear();
  }
  // Cuts the scratch folder off the front, so <dir>/src/a.jpg is compared as src/a.jpg. A path
  // outside the folder comes back whole and so shows up plainly in a failed comparison.
  std::string relative(const std::string& path) const {
    return path.compare(0, dir.path().size(), dir.path()) == 0 ? path.substr(dir.path().size()) : path;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // Blank records become empty strings whatever their colour. Error and step colours turn into a
    // prefix and other colours get none. As many outcome texts start with a space themselves, a
    // red one reads "[red]  -->" with two spaces.
    for (const auto& r : t.log)
      out.push_back(r.Blank ? "" : std::string(r.Colour == renamer::kLogError ? "[red] " : r.Colour == renamer::kLogStep ? "[green] " : "") + r.Text);
    return out;
  }
};
}  // namespace

TEST(RenamerRun, RenameInPlace) {
  RunFixture f(1);
  f.t.model.RenameCheckedFiles();
  const std::string src = f.dir / "src/";
  // The expected names are in byte order, where upper case comes before lower case: DSC... stands
  // ahead of c.jpg. The undated c.jpg was not ticked and keeps its name.
  EXPECT_EQ(listTree(f.dir.path()), (Files{"src/" + kStem + "a.jpg", "src/DSC20091026-143006_b.jpg", "src/c.jpg"}));
  EXPECT_EQ(readFile(src + kStem + "a.jpg"), "AAA");
  EXPECT_EQ(f.lines(), (Files{"", "[green] -- Start of renaming",
                              "!! Renaming picture " + src + "a.jpg to " + src + kStem + "a.jpg", " --> OK !",
                              "!! Renaming picture " + src + "b.jpg to " + src + "DSC20091026-143006_b.jpg",
                              " --> OK !", "[green] -- End of renaming"}));
  const auto& rows = f.t.model.Rows();
  // A successful rename writes the new name into the row and unticks it. That untick is what makes
  // the second run below find nothing to do.
  EXPECT_EQ(rows[0].Name, kStem + "a.jpg");
  EXPECT_FALSE(rows[0].Checked);
  EXPECT_EQ(f.t.model.CheckedCount(), 0);
  EXPECT_EQ(f.rotated, (Files{"src/" + kStem + "a.jpg", "src/DSC20091026-143006_b.jpg"}));
  EXPECT_EQ(f.dated, f.rotated);

  // Nothing left to do the second time.
  f.t.log.clear();
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(f.lines(), (Files{"", "[green] -- Start of renaming", "Nothing to do !!!", "[green] -- End of renaming"}));
}

TEST(RenamerRun, CopyKeepsSourceAndCreatesFolder) {
  RunFixture f(2);
  f.t.model.RenameCheckedFiles();
  // The sources are all still there beside the two copies, and c.jpg was not copied because its
  // row is unticked.
  EXPECT_EQ(listTree(f.dir.path()), (Files{"dst/" + kStem + "a.jpg", "dst/DSC20091026-143006_b.jpg", "src/a.jpg",
                                           "src/b.jpg", "src/c.jpg"}));
  EXPECT_EQ(readFile(f.dir / ("dst/" + kStem + "a.jpg")), "AAA");
  const auto lines = f.lines();
  // Guards the indexes up to 4 read below. Entries 0 and 1 are the blank record and the start
  // line, so the first picture begins at 2, and the folder line falls between its copy line and
  // its outcome.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[2], "!! Copying then renaming picture " + (f.dir / "src/a.jpg") + " to " + (f.dir / "dst/") + kStem + "a.jpg");
  EXPECT_EQ(lines[3], "Creating destination directory " + (f.dir / "dst/"));
  EXPECT_EQ(lines[4], " --> OK !");
  EXPECT_EQ(f.t.model.Rows()[0].Name, "a.jpg") << "a copy keeps the row's caption";
  EXPECT_FALSE(f.t.model.Rows()[0].Checked);
  EXPECT_EQ(f.rotated.size(), 2u);
}

TEST(RenamerRun, MoveFollowsTheFileIntoTheDestination) {
  RunFixture f(3);
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(listTree(f.dir.path()), (Files{"dst/" + kStem + "a.jpg", "dst/DSC20091026-143006_b.jpg", "src/c.jpg"}));
  const std::string src = f.dir / "src/", dst = f.dir / "dst/";
  // The folder line appears for a.jpg alone: by the time b.jpg is moved, the folder exists.
  EXPECT_EQ(f.lines(), (Files{"", "[green] -- Start of renaming",
                              "!! Moving then renaming picture " + src + "a.jpg to " + dst + kStem + "a.jpg",
                              "Creating destination directory " + dst, " --> OK !",
                              "!! Moving then renaming picture " + src + "b.jpg to " + dst + "DSC20091026-143006_b.jpg",
                              " --> OK !", "[green] -- End of renaming"}));
  // The row now names the moved file, so later commands on it find it.
  EXPECT_EQ(f.t.model.ItemFilePath(0), f.dir / ("dst/" + kStem + "a.jpg"));
  EXPECT_EQ(readFile(f.t.model.ItemFilePath(0)), "AAA");
}

TEST(RenamerRun, YearFolderBelowTheSource) {
  // Name format 2 puts a year folder in front of the name. In mode 1 that folder is made below the
  // source, and the row's name then carries it as a path relative to the source.
  RunFixture f(1, 2);
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(listTree(f.dir.path()), (Files{"src/2009/" + kStem + "a.jpg", "src/2009/DSC20091026-143006_b.jpg", "src/c.jpg"}));
  EXPECT_TRUE(f.t.logged("Creating destination directory " + (f.dir / "src/2009/")));
  EXPECT_EQ(f.t.model.Rows()[0].Name, "2009/" + kStem + "a.jpg");
  EXPECT_EQ(readFile(f.t.model.ItemFilePath(0)), "AAA");
}

TEST(RenamerRun, NeverOverwritesAndLeavesOthersFilesAlone) {
  RunFixture f(2);
  writeFile(f.dir / ("dst/" + kStem + "a.jpg"), "SOMEONE ELSE");
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(readFile(f.dir / ("dst/" + kStem + "a.jpg")), "SOMEONE ELSE");
  EXPECT_EQ(f.t.textsIn(renamer::kLogError), Files{" --> the destination file already exists !"});
  EXPECT_TRUE(f.t.model.Rows()[0].Checked) << "a failed row stays checked for the next run";
  // Of the two ticked rows, b.jpg went through and lost its tick; one row's conflict does not stop
  // the next.
  EXPECT_EQ(f.t.model.CheckedCount(), 1);
  // The file that was in the way is not this row's: no rotation or date change touches it.
  EXPECT_EQ(f.rotated, Files{"dst/DSC20091026-143006_b.jpg"});
  EXPECT_EQ(f.dated, Files{"dst/DSC20091026-143006_b.jpg"});
}

TEST(RenamerRun, VanishedSourceAndFailures) {
  RunFixture f(1);
  // The fixture has already scanned, so the row for a.jpg still exists and the run itself has to
  // notice that its file is gone.
  ASSERT_TRUE(DeleteFile(f.dir / "src/a.jpg"));
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(f.t.textsIn(renamer::kLogError), Files{" --> the source file does not exists anymore !"});
  EXPECT_TRUE(f.t.model.Rows()[0].Checked);
  EXPECT_EQ(f.rotated, Files{"src/DSC20091026-143006_b.jpg"});

  // A copy that cannot be made is reported in red and leaves nothing in the destination.
  RunFixture c(2);
  // A plain file named dst makes it impossible to create the folder, which the system reports as
  // "Not a directory". Both ticked rows try and fail, hence the same red line twice.
  writeFile(c.dir / "dst", "a file where the folder should be");
  c.t.model.RenameCheckedFiles();
  EXPECT_EQ(c.t.textsIn(renamer::kLogError),
            (Files{" --> Error while renaming (copy mode) ! Not a directory",
                   " --> Error while renaming (copy mode) ! Not a directory"}));
  EXPECT_EQ(listTree(c.dir.path()), (Files{"dst", "src/a.jpg", "src/b.jpg", "src/c.jpg"}));
}

TEST(RenamerRun, EmptyDestinationMovesNothing) {
  RunFixture f(3);
  // A destination of one space counts as not set. The run stops before its first row, so there is
  // a single red line although two rows are ticked.
  f.t.model.Config.Destination = " ";
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(f.lines(), (Files{"", "[green] -- Start of renaming", "[red]  --> no destination directory is set !",
                              "[green] -- End of renaming"}));
  EXPECT_EQ(listTree(f.dir.path()), (Files{"src/a.jpg", "src/b.jpg", "src/c.jpg"}));

  // With nothing checked there is nothing to send anywhere.
  f.t.model.CheckUncheckAll();
  f.t.log.clear();
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(f.lines(), (Files{"", "[green] -- Start of renaming", "Nothing to do !!!", "[green] -- End of renaming"}));
}

TEST(RenamerRun, NameAlreadyRightStillGetsItsSteps) {
  RunFixture f(1);
  f.t.model.SetRowChecked(2, true);  // c.jpg: no date, new name = name
  f.t.model.RenameCheckedFiles();
  EXPECT_TRUE(f.t.logged(" --> Picture name already OK !"));
  EXPECT_EQ(f.rotated, (Files{"src/" + kStem + "a.jpg", "src/DSC20091026-143006_b.jpg", "src/c.jpg"}));
  // No rename took place, so the tick stays, unlike that of a renamed row.
  EXPECT_TRUE(f.t.model.Rows()[2].Checked);

  // Into the source folder: a copy onto itself places nothing, and its original is not turned or re-dated;
  // a picture moved onto itself is the row's own and gets its steps, as renamed in place.
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    // Format 0 keeps the names as they are and the scan leaves the rows unticked, so a.jpg is
    // ticked by hand and is the one row that runs.
    RunFixture same(mode, 0);
    same.t.model.Config.Destination = same.dir / "src";
    same.t.model.SetRowChecked(0, true);
    same.t.model.RenameCheckedFiles();
    EXPECT_TRUE(same.t.logged(" --> Picture name already OK !"));
    const Files stepped = mode == 2 ? Files{} : Files{"src/a.jpg"};
    EXPECT_EQ(same.rotated, stepped);
    EXPECT_EQ(same.dated, stepped);
    EXPECT_EQ(listTree(same.dir.path()), (Files{"src/a.jpg", "src/b.jpg", "src/c.jpg"}));
  }
}

TEST(RenamerRun, ListIsLockedDuringTheRun) {
  RunFixture f(1);
  // The model calls this while it works, which lets the test press every button from inside the
  // run. Without the lock, RemoveUnchecked would drop c.jpg's row, the scan would log its start
  // line and a second run would begin within the first.
  f.t.model.ProcessMessages = [&] {
    if (!f.t.model.Renaming()) return;
    f.t.model.RemoveUnchecked();
    f.t.model.CheckUncheckAll();
    f.t.model.ScanWithConfig();
    f.t.model.RenameCheckedFiles();
  };
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(f.t.model.Rows().size(), 3u);
  EXPECT_FALSE(f.t.logged("-- Start of scanning"));
  EXPECT_EQ(listTree(f.dir.path()), (Files{"src/" + kStem + "a.jpg", "src/DSC20091026-143006_b.jpg", "src/c.jpg"}));
  EXPECT_FALSE(f.t.model.Busy());
}

// Copies are put in place a batch at a time: the log says a copy is done only once it is complete under
// its name, each row's lines stay together in list order, the steps work on the complete copy, and no
// temporary file is left. 40 files make more than one batch.
TEST(RenamerRun, CopiesAreReportedDoneOnlyOnceInPlace) {
  ScratchDir dir("run-batch");
  std::map<std::string, renamer::PictureFacts> facts;
  // Minutes run from 14:10 to 14:49, so each picture gets its own valid date and new name.
  // Numbering from p100 to p139 keeps name order and number order the same.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "p" + std::to_string(100 + i) + ".jpg";
    writeFile(dir / ("src/" + name), "picture " + name);
    facts[name] = exifFacts("Canon", "EOS", "2009:10:26 14:" + std::to_string(10 + i) + ":05", "Clockwise 90°");
  }
  LoggedModel t;
  t.script(facts);
  renamer::Model& m = t.model;
  m.Config.Source = dir / "src/";
  m.Config.Destination = dir / "dst";
  m.Config.NameFormat = 2;
  m.Config.Mode = 2;
  m.Config.AutoRotate = m.Config.CorrectDateTime = true;
  // The editor turns the complete copy under its temporary name, where the destination is not yet.
  struct Turner : renamer::PictureEditor {
    renamer::Model& m;
    explicit Turner(renamer::Model& model) : m(model) {}
    bool Transform(const std::string& Path, renamer::TransformCode, std::string&) override {
      const std::string name = ExtractFileName(m.PlacedAs(Path));
      EXPECT_NE(name, ExtractFileName(Path));
      EXPECT_FALSE(FileExists(m.PlacedAs(Path)));
      // Cutting 19 characters off DSC20091026-141005_p100.jpg leaves p100.jpg, the name written
      // into the file's content. This proves that the temporary file holds the bytes of the very
      // picture it is to become.
      EXPECT_EQ(readFile(Path), "picture " + name.substr(19));
      writeFile(Path, readFile(Path) + " turned");
      return true;
    }
    bool WriteDate(const std::string&, const std::string&, std::string&) override { return false; }
    Applies Edits(const std::string&) override { return {}; }
  };
  m.EditorFactory = [&m] { return std::make_unique<Turner>(m); };
  m.ScanWithConfig();
  ASSERT_EQ(m.CheckedCount(), 40);
  t.log.clear();
  std::string destination;
  int done = 0;
  // This sink takes the place of the one that filled t.log, so it must push each record on itself.
  // It remembers the destination from the latest copy line and reads that file at the moment the
  // OK arrives, which a check after the run could not do.
  m.LogSink = [&](const renamer::LogRecord& r) {
    const std::string copying = "!! Copying then renaming picture ";
    if (r.Text.rfind(copying, 0) == 0) destination = r.Text.substr(r.Text.find(" to ") + 4);
    if (r.Text == " --> OK !") {
      ++done;
      // The turn is already in the file when OK is logged, although the turn's own lines come
      // later in the log: the work is done on the temporary file and its lines are held until the
      // copy has been reported.
      EXPECT_EQ(readFile(destination), "picture " + ExtractFileName(destination).substr(19) + " turned") << destination;
    }
    t.log.push_back(r);
  };
  m.RenameCheckedFiles();
  EXPECT_EQ(done, 40);
  EXPECT_EQ(m.CheckedCount(), 0);
  EXPECT_EQ(listTree(dir / "dst").size(), 40u) << "no temporary file is left";
  // Each row: its copy line, the folder line once, its outcome, then its steps' lines.
  const std::vector<std::string> texts = t.texts();
  ASSERT_GE(texts.size(), 6u);
  EXPECT_EQ(texts[2].rfind("!! Copying then renaming picture " + (dir / "src/p100.jpg"), 0), 0u);
  EXPECT_EQ(texts[3], "Creating destination directory " + (dir / "dst/2009/"));
  EXPECT_EQ(texts[4], " --> OK !");
  EXPECT_EQ(texts[5], "!! Destination " + (dir / "dst/2009/DSC20091026-141005_p100.jpg") +
                          " will be rotated automaticaly with EXIF, if needed.");
  // Entries 2 to 7 belong to p100.jpg. The next picture starts at 8 and has no folder line, since
  // dst/2009/ exists by then.
  EXPECT_EQ(texts[6], "- Rotating lossless " + (dir / "dst/2009/DSC20091026-141005_p100.jpg"));
  EXPECT_EQ(texts[8].rfind("!! Copying then renaming picture " + (dir / "src/p101.jpg"), 0), 0u);
}

// A shot held back, before its batch or when the batch cannot place it whole, leaves no folder of the
// run's behind: the year folder made for it, and the destination made with it, go again, each said so.
// A folder another picture went into stays.
TEST(RenamerRun, AFolderMadeForAShotHeldBackGoesAgain) {
  // Runs 24 combinations, each in a fresh scratch folder: three modes, with and without steps, two
  // ways to fail, and with or without a second picture.
  for (int mode : {1, 2, 3})
    for (bool steps : {true, false})
      for (bool atCommit : {false, true})
        for (bool another : {false, true}) {
          SCOPED_TRACE(std::to_string(mode) + (steps ? ", steps" : ", no steps") +
                       (atCommit ? ", refused as it takes its name" : ", gone after the scan") +
                       (another ? ", another picture in the folder" : ""));
          ScratchDir dir("heldfolder");
          LoggedModel t;
          renamer::Model& m = t.model;
          std::map<std::string, renamer::PictureFacts> facts = {{"IMG_1.JPG", exifFacts("Canon", "EOS", kDate)},
                                                                {"IMG_1.NEF", exifFacts("Canon", "EOS", kDate)}};
          writeFile(dir / "src/IMG_1.JPG", "JPEG");
          writeFile(dir / "src/IMG_1.NEF", "RAW");
          if (another) {
            // Listed first, so that its copy or move waits in the same batch as the shot.
            writeFile(dir / "src/IMG_0.JPG", "JPEG 0");
            facts["IMG_0.JPG"] = exifFacts("Canon", "EOS", "2009:10:26 14:30:04");
          }
          // The JPG and the NEF share a name and a date, which makes them one shot. IMG_0.JPG is
          // one second earlier and is a shot of its own.
          t.script(facts);
          m.Config.Source = dir / "src/";
          m.Config.Destination = dir / "dst";
          m.Config.FilterExt = "";
          m.Config.NameFormat = 2;
          m.Config.Mode = mode;
          m.Config.AutoRotate = m.Config.CorrectDateTime = steps;
          // The contents are plain words and not real pictures, so the steps are replaced by hooks
          // that do nothing.
          m.AutoRotateRow = m.CorrectRowDate = [](int, const std::string&) { return false; };
          m.ScanWithConfig();
          ASSERT_EQ(m.CheckedCount(), another ? 3 : 2);
          const std::string root = mode == 1 ? dir / "src/" : dir / "dst/", year = root + "2009/";
          // Declared outside the branch so that the forced ENOSPC failure on the NEF's final name
          // lasts through the run. In the other case the NEF is deleted after the scan, while its
          // row is still ticked.
          std::unique_ptr<vep::test::PlacementFails> full;
          if (atCommit)
            full = std::make_unique<vep::test::PlacementFails>(year + kStem + "1.NEF", ENOSPC);
          else
            ASSERT_TRUE(DeleteFile(dir / "src/IMG_1.NEF"));
          t.log.clear();
          m.RenameCheckedFiles();

          // The JPG stays at its source in every case, because its NEF cannot be placed. IMG_0.JPG
          // is placed regardless, and only a copy also leaves its original behind.
          Files expected = {"src/IMG_1.JPG"};
          if (atCommit) expected.push_back("src/IMG_1.NEF");
          if (another) {
            expected.push_back((mode == 1 ? "src/2009/" : "dst/2009/") + std::string("DSC20091026-143004_0.JPG"));
            if (mode == 2) expected.push_back("src/IMG_0.JPG");
          }
          std::sort(expected.begin(), expected.end());
          EXPECT_EQ(listTree(dir.path()), expected);
          EXPECT_EQ(DirectoryExists(year), another);
          // In mode 1 the root is the source folder, which still holds the shot and was not made
          // by the run, so it is left out of this check.
          if (mode != 1) {
            EXPECT_EQ(DirectoryExists(root), another);
          }
          EXPECT_TRUE(t.logged("Creating destination directory " + year));
          Files removed;
          for (const std::string& line : t.texts())
            if (line.rfind("Removing destination directory ", 0) == 0) removed.push_back(line);
          Files said;
          // The year folder is named first because it lies inside the destination, which is empty
          // only once the year folder has gone. In mode 1 just the year folder is removed.
          if (!another) {
            said.push_back("Removing destination directory " + year + " again: no file went into it");
            if (mode != 1) said.push_back("Removing destination directory " + root + " again: no file went into it");
          }
          EXPECT_EQ(removed, said);
        }
}
