// The steps on a row's file, driven with a recording picture editor and scripted metadata: which
// transform each orientation asks for, what the log says, failures kept visible, the row refreshed
// from its file, the popup's rotations and the date set by hand.
#include <gtest/gtest.h>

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
using Lines = std::vector<std::string>;
using renamer::TransformCode;

namespace {
// EXIF spells dates with colons. The same moment appears below as 26/10/2009 14:30:05 in the list
// and as 20091026-143005 inside a new file name.
const char* kDate = "2009:10:26 14:30:05";

// Records what it is asked and answers as told; a change it makes shows in the metadata it shares with
// the model's reader.
struct Editor {
  // what holds the step and its argument in one string, such as "transform 6" or "date 2009:10:26
  // 15:30:05", so a test compares a single value. path is the file the editor was handed, which in
  // a run that renames is the working copy and not the picture itself.
  struct Call {
    std::string what, path;
  };
  std::vector<Call> calls;
  // When set, each request is still recorded but answered with false and the reason "disk on
  // fire", and changed is not called.
  bool fail = false;
  // Called after the request is recorded and before success is returned, so a test can look at the
  // disk, or alter it, in the middle of a step. Left empty, the step simply succeeds.
  std::function<void(const std::string& path, const std::string& what)> changed;
};

// The model gets its editors from a factory, so what must survive them, the calls and the scripted
// answers, lives in the Editor this class refers to.
class RecordingEditor : public renamer::PictureEditor {
 public:
  explicit RecordingEditor(Editor& e) : e_(e) {}
  bool Transform(const std::string& Path, TransformCode Code, std::string& Why) override {
    // The code goes in as its number, so kRotate90 is recorded as "transform 6", kRotate270 as
    // "transform 8" and kTransformNone as "transform 0".
    return answer(Path, "transform " + std::to_string(int(Code)), Why);
  }
  bool WriteDate(const std::string& Path, const std::string& ExifDate, std::string& Why) override {
    return answer(Path, "date " + ExifDate, Why);
  }
  // The fixture's pictures are texts that start with "JPEG", or real JPEG files; anything else is
  // another kind.
  Applies Edits(const std::string& Path) override {
    const std::string bytes = readFile(Path);
    // rfind with position 0 can match at the start alone, which makes it a prefix test that does
    // not search the rest of the bytes.
    if (bytes.rfind("JPEG", 0) == 0 || bytes.rfind("\xFF\xD8", 0) == 0) return {};
    return {false, false};
  }

 private:
  // Recording comes first so that failed requests count too: a failure followed by a successful
  // retry leaves two calls.
  bool answer(const std::string& path, const std::string& what, std::string& why) {
    e_.calls.push_back({what, path});
    if (e_.fail) {
      why = "disk on fire";
      return false;
    }
    if (e_.changed) e_.changed(path, what);
    return true;
  }
  // Not owned: the Editor has to outlive every RecordingEditor made for it.
  Editor& e_;
};

// Ties a scratch directory, a model with its log, and the recording editor together. Tests add
// pictures, adjust the configuration, scan, and then run. The factory below captures this, so a
// copied fixture would still hand out editors bound to the first one.
struct StepFixture {
  ScratchDir dir{"steps"};
  LoggedModel t;
  Editor editor;
  // Keyed by bare file name, without directory. Tests that alter an entry call t.script(facts)
  // again afterwards, so that the model's reader works from the new state.
  std::map<std::string, renamer::PictureFacts> facts;

  StepFixture() {
    t.model.EditorFactory = [this] { return std::make_unique<RecordingEditor>(editor); };
    t.model.Config.Source = dir / "src/";
    // With mode 1 the new name is given inside src/, as the expected paths show. Name format 1
    // builds names such as DSC20091026-143005_a.jpg, while 0 keeps the name the picture has.
    t.model.Config.Mode = 1;
    t.model.Config.NameFormat = 1;
  }
  // The content starts with "JPEG" so that Edits() takes the file for a picture. Its length
  // matters as well: "JPEG a.jpg" is 10 bytes, the size the refresh test expects. Call it before
  // scan() for the picture to get a row.
  void add(const std::string& name, renamer::PictureFacts f) {
    writeFile(dir / ("src/" + name), "JPEG " + name);
    facts[name] = f;
    t.script(facts);
  }
  // The scan's own messages are dropped, so the log a test compares starts with what it does next.
  void scan() {
    t.model.ScanWithConfig();
    t.log.clear();
  }
  // Flattens the log into strings that one comparison can check in order: a blank record becomes
  // "", error and step colours become a "[red] " or "[green] " prefix, and any other colour is
  // left unmarked.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& r : t.log)
      out.push_back(r.Blank ? "" : (r.Colour == renamer::kLogError ? "[red] " : r.Colour == renamer::kLogStep ? "[green] " : "") + r.Text);
    return out;
  }
};

// The steps of a run work on a copy of the placed file, beside it under a temporary name, that takes
// its place once complete on the disk.
bool copyBeside(const std::string& path, const std::string& file) {
  // Both halves count. The temporary name tells the copy from the picture, and the shared
  // directory lets the copy take its place by a plain rename, without crossing file systems.
  return ExtractFilePath(path) == ExtractFilePath(file) && IsTransferTempName(ExtractFileName(path));
}

// Code and text are set separately because the model looks at both: code 0 with a text it does not
// know is treated differently from code 0 without text.
renamer::PictureFacts oriented(int code, const std::string& text) {
  renamer::PictureFacts f = exifFacts("NIKON CORPORATION", "NIKON D70", kDate, text);
  f.OrientationCode = code;
  return f;
}
}  // namespace

TEST(RenamerSteps, EachOrientationAsksForTheTransformThatTurnsItUpright) {
  // asked and transform are separate answers. Code 0 with no text asks for a step whose transform
  // is kTransformNone, whereas code 0 with "Sideways" asks for nothing at all.
  const struct {
    int code;
    const char* text;
    bool asked;
    TransformCode transform;
  } kCases[] = {
      {1, "Normal", false, renamer::kTransformNone},
      {2, "", true, renamer::kFlipHorizontal},
      {3, "Rotated 180°", true, renamer::kRotate180},
      {4, "", true, renamer::kFlipVertical},
      {5, "", true, renamer::kTranspose},
      {6, "CounterClockwise 90°", true, renamer::kRotate90},
      {7, "", true, renamer::kTransverse},
      {8, "Clockwise 90°", true, renamer::kRotate270},
      {0, "", true, renamer::kTransformNone},    // no tag: orientation reset, thumbnail rebuilt
      {9, "", true, renamer::kTransformNone},    // a value without text
      {0, "Sideways", false, renamer::kTransformNone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    const renamer::UprightTransform t = renamer::UprightTransformFor(c.code, c.text);
    EXPECT_EQ(t.Asked, c.asked);
    // For rows that ask for nothing, the transform in the table is a filler and is not compared.
    if (c.asked) {
      EXPECT_EQ(t.Code, c.transform);
    }
  }
}

// Three pictures cover the three outcomes: a needs a turn, b is upright already, and c has a text
// that is not handled. All three are renamed, but the editor is called for a alone.
TEST(RenamerSteps, RotationDuringTheRunRefreshesTheRow) {
  StepFixture f;
  f.add("a.jpg", oriented(6, "CounterClockwise 90°"));
  f.add("b.jpg", oriented(1, "Normal"));
  f.add("c.jpg", oriented(0, "Mirrored somehow"));
  f.t.model.Config.AutoRotate = true;
  const std::string src = f.dir / "src/";
  const std::string a = src + "DSC20091026-143005_a.jpg", b = src + "DSC20091026-143005_b.jpg",
                    c = src + "DSC20091026-143005_c.jpg";
  // Runs while the step on a.jpg is under way, the one moment when the old name must still be
  // there and the new one must not.
  f.editor.changed = [&](const std::string& path, const std::string&) {
    EXPECT_EQ(readFile(src + "a.jpg"), "JPEG a.jpg") << "the picture keeps its name and bytes until it is complete";
    EXPECT_FALSE(FileExists(a)) << "its new name appears only then";
    writeFile(path, readFile(path) + " turned");
    // path is the working copy here, so the upright facts are filed under its temporary name and
    // not under a.jpg.
    f.facts[ExtractFileName(path)] = oriented(1, "Normal");
    f.t.script(f.facts);
  };
  f.scan();
  f.t.model.RenameCheckedFiles();
  // The messages name the final path even though the editor works on a temporary copy, so the user
  // does not see the temporary name.
  EXPECT_EQ(f.lines(), (Lines{"", "[green] -- Start of renaming",
                              "!! Renaming picture " + src + "a.jpg to " + a, " --> OK !",
                              "!! Destination " + a + " will be rotated automaticaly with EXIF, if needed.",
                              "- Rotating lossless " + a,
                              "!! Renaming picture " + src + "b.jpg to " + b, " --> OK !",
                              "!! Destination " + b + " will be rotated automaticaly with EXIF, if needed.",
                              "Orientation is already Normal !",
                              "!! Renaming picture " + src + "c.jpg to " + c, " --> OK !",
                              "!! Destination " + c + " will be rotated automaticaly with EXIF, if needed.",
                              "Orientation is not handled.", "[green] -- End of renaming"}));
  ASSERT_EQ(f.editor.calls.size(), 1u);
  EXPECT_EQ(f.editor.calls[0].what, "transform 6");
  EXPECT_TRUE(copyBeside(f.editor.calls[0].path, a)) << f.editor.calls[0].path;
  EXPECT_EQ(readFile(a), "JPEG a.jpg turned");
  // Three pictures went in, so a fourth entry would be a working copy left behind.
  EXPECT_EQ(listTree(f.dir / "src").size(), 3u) << "no temporary file is left";
  // The refresh reads the renamed file, now upright.
  const renamer::PhotoRow& row = f.t.model.Rows()[0];
  EXPECT_EQ(row.Orientation, "Normal");
  EXPECT_EQ(row.OrientationCode, 1);
  EXPECT_FALSE(row.Checked);
  EXPECT_EQ(f.t.model.Rows()[2].Orientation, "Mirrored somehow");
}

TEST(RenamerSteps, DateWriteBackAndItsRefresh) {
  StepFixture f;
  f.add("a.jpg", oriented(1, "Normal"));
  f.add("b.jpg", oriented(1, "Normal"));
  f.facts["c.jpg"] = renamer::PictureFacts();  // no EXIF: no date, nothing to write
  // The text lacks the "JPEG" prefix, so Edits() reports that this file takes neither kind of
  // change.
  writeFile(f.dir / "src/c.jpg", "c");
  f.t.script(f.facts);
  f.t.model.Config.CorrectDateTime = true;
  // One hour on 14:30:05 gives the 15:30:05 expected in the log, in the editor's call and in the
  // refreshed row.
  f.t.model.Config.HourShift = 1;
  f.t.model.Config.NameFormat = 0;  // names stay: the steps run on the files themselves
  f.editor.changed = [&](const std::string& path, const std::string& what) {
    renamer::PictureFacts now = oriented(1, "Normal");
    // Skips the five characters of "date ", leaving the EXIF date just written, so the next read
    // returns it as a real file would.
    now.DatetimeOriginal = what.substr(5);
    f.facts[ExtractFileName(path)] = now;
    f.t.script(f.facts);
  };
  f.scan();
  // The expected log covers all three rows, so this call has to leave each of them checked.
  f.t.model.CheckUncheckAll();
  f.t.log.clear();
  f.t.model.RenameCheckedFiles();
  const std::string src = f.dir / "src/";
  EXPECT_EQ(f.lines(), (Lines{"", "[green] -- Start of renaming",
                              "!! Renaming picture " + src + "a.jpg to " + src + "a.jpg",
                              " --> Picture name already OK !",
                              "!! Destination " + src + "a.jpg EXIF datetime will be corrected automaticaly, if needed.",
                              "- Changing EXIF datetime from 26/10/2009 14:30:05 to 26/10/2009 15:30:05",
                              "!! Renaming picture " + src + "b.jpg to " + src + "b.jpg",
                              " --> Picture name already OK !",
                              "!! Destination " + src + "b.jpg EXIF datetime will be corrected automaticaly, if needed.",
                              "- Changing EXIF datetime from 26/10/2009 14:30:05 to 26/10/2009 15:30:05",
                              "!! Renaming picture " + src + "c.jpg to " + src + "c.jpg",
                              " --> Picture name already OK !",
                              "!! Destination " + src + "c.jpg EXIF datetime will be corrected automaticaly, if needed.",
                              "[green] -- End of renaming"}))
      << "a written date is something done: no \"Nothing to do !!!\"";
  // Three rows ran but two dates were written: c has no date to shift.
  ASSERT_EQ(f.editor.calls.size(), 2u);
  EXPECT_EQ(f.editor.calls[0].what, "date 2009:10:26 15:30:05");
  // The refresh shows the date now in the file in both columns, so a second run writes nothing.
  const renamer::PhotoRow& row = f.t.model.Rows()[0];
  EXPECT_EQ(row.OriginalDate, "26/10/2009 15:30:05");
  EXPECT_EQ(row.CorrectedDate, "26/10/2009 15:30:05");
  f.t.log.clear();
  // The shift is still one hour. Applied again it would turn 15:30:05 into 16:30:05, and the
  // unchanged call count shows that it is not.
  f.t.model.RenameCheckedFiles();
  EXPECT_EQ(f.editor.calls.size(), 2u);
  EXPECT_TRUE(f.t.logged("Nothing to do !!!"));
}

TEST(RenamerSteps, FailedStepsAreLoggedRedAndKeepTheRowChecked) {
  // One step is switched on per pass, so the single step error in the log can be matched to it.
  for (bool rotate : {true, false}) {
    SCOPED_TRACE(rotate ? "rotation" : "date");
    StepFixture f;
    f.add("a.jpg", oriented(8, "Clockwise 90°"));
    f.t.model.Config.AutoRotate = rotate;
    f.t.model.Config.CorrectDateTime = !rotate;
    // Thirty minutes back from 14:30:05 is 14:00:05, hence 140005 in the new name. The name
    // follows the shift in the rotation pass too, where no date is written.
    f.t.model.Config.MinuteShift = -30;
    f.editor.fail = true;
    f.scan();
    // A copy, not a reference, so it keeps the value from before the run for the comparison
    // further down.
    const std::string corrected = f.t.model.Rows()[0].CorrectedDate;
    f.t.model.RenameCheckedFiles();
    const std::string placed = f.dir / "src/DSC20091026-140005_a.jpg";
    // The picture does not take its new name without the step that name stands for.
    EXPECT_EQ(f.t.textsIn(renamer::kLogError),
              (Lines{rotate ? " --> Error while rotating lossless ! disk on fire"
                            : " --> Error while writing the EXIF datetime ! disk on fire",
                     " --> Not renamed: the picture is left as it was !"}));
    EXPECT_FALSE(f.t.logged("Nothing to do !!!"));
    EXPECT_EQ(listTree(f.dir / "src"), Lines{"a.jpg"}) << "nothing beside it";
    const renamer::PhotoRow& row = f.t.model.Rows()[0];
    EXPECT_TRUE(row.Checked) << "the row is not done";
    EXPECT_EQ(f.t.model.CheckedCount(), 1);
    EXPECT_EQ(row.CorrectedDate, corrected) << "the date the file still lacks stays in the list";
    EXPECT_EQ(row.Name, "a.jpg");

    // The next run tries again.
    f.editor.fail = false;
    f.t.log.clear();
    f.t.model.RenameCheckedFiles();
    // The first call is the failed one and the second the retry, which starts over on a fresh copy
    // under the same kind of temporary name.
    ASSERT_EQ(f.editor.calls.size(), 2u);
    EXPECT_TRUE(copyBeside(f.editor.calls[1].path, placed)) << f.editor.calls[1].path;
    EXPECT_TRUE(f.t.textsIn(renamer::kLogError).empty());
    EXPECT_EQ(listTree(f.dir / "src"), Lines{"DSC20091026-140005_a.jpg"});
  }
}

// Another program removes or changes the picture while its steps are done on the working copy: that copy
// does not take its place, and what the other program did stays.
TEST(RenamerSteps, AFileRemovedOrChangedMeanwhileStaysSo) {
  for (bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "removed" : "written to");
    StepFixture f;
    f.add("a.jpg", oriented(6, "CounterClockwise 90°"));
    f.t.model.Config.AutoRotate = f.t.model.Config.CorrectDateTime = true;
    f.t.model.Config.HourShift = 1;
    const std::string source = f.dir / "src/a.jpg";
    // Both steps are switched on, but the other program acts at the date step alone, so its change
    // happens once, after the run has begun working on the copy.
    f.editor.changed = [&](const std::string&, const std::string& what) {
      if (what.rfind("date", 0) != 0) return;
      if (remove)
        DeleteFile(source);
      else
        writeFile(source, "JPEG a.jpg and what another program added");
    };
    f.scan();
    f.t.model.RenameCheckedFiles();
    // The two cases are told apart: a missing source gives the system's own text for ENOENT, while
    // a changed one asks for a new scan.
    EXPECT_EQ(f.t.textsIn(renamer::kLogError),
              Lines{remove ? " --> Error while renaming ! " + SysErrorMessage(ENOENT)
                           : std::string(" --> the source file changed since the scan, scan again !")});
    const renamer::PhotoRow& row = f.t.model.Rows()[0];
    EXPECT_TRUE(row.Checked) << "the row is not done";
    EXPECT_EQ(row.Name, "a.jpg");
    EXPECT_EQ(row.Orientation, "CounterClockwise 90°") << "the row shows the file as it is";
    // An empty list in the removed case proves two things: the finished copy was not put in place
    // of the deleted picture, and it was itself cleaned up.
    EXPECT_EQ(listTree(f.dir / "src"), remove ? Lines{} : Lines{"a.jpg"}) << "nothing is brought back or left";
    if (!remove) {
      EXPECT_EQ(readFile(source), "JPEG a.jpg and what another program added");
    }
  }
}

// Steps with nothing to do leave the picture to one rename, which fails when another file took the new
// name meanwhile: the picture stays as it was, and its row names it as it was, not the working copy the
// steps read. Once the name is free the next run renames it, without a new scan.
TEST(RenamerSteps, ARenameLeftUndoneLeavesTheRowOnItsFile) {
  // Mode 1 renames inside src/ and mode 3 places the picture in dst/, so the clash is tried in
  // both directories.
  for (int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    StepFixture f;
    renamer::Model& m = f.t.model;
    m.MetadataFactory = nullptr;  // the picture's own metadata, an upright picture's
    writeFile(f.dir / "src/Nikon_D70.jpg", readFile(vep::test::photosDir() + "/jpg/Nikon_D70.jpg"));
    m.Config.Mode = mode;
    m.Config.Destination = f.dir / "dst";
    m.Config.AutoRotate = m.Config.CorrectDateTime = true;
    // The picture's own date, 15 March 2008 at 09:52:01, and the end of its old name, D70, make up
    // the new name.
    const std::string placed = f.dir / (mode == 1 ? "src/" : "dst/") + "DSC20080315-095201_D70.jpg";
    // The hook runs during the run, after the scan, so the new name is still free when the run
    // starts and is taken before the rename. It then does the normal rotation.
    m.AutoRotateRow = [&](int row, const std::string& destination) {
      writeFile(placed, "another program's");
      return m.RotateRowUpright(row, destination);
    };
    f.scan();
    m.RenameCheckedFiles();
    EXPECT_EQ(f.t.textsIn(renamer::kLogError), Lines{" --> the destination file already exists !"});
    EXPECT_TRUE(m.Rows()[0].Checked);
    EXPECT_EQ(m.ItemFilePath(0), f.dir / "src/Nikon_D70.jpg");

    DeleteFile(placed);
    // The hook must be replaced before the second run, or it would occupy the freed name again.
    m.AutoRotateRow = [&](int row, const std::string& destination) { return m.RotateRowUpright(row, destination); };
    f.t.log.clear();
    m.RenameCheckedFiles();
    EXPECT_EQ(f.t.textsIn(renamer::kLogError), Lines{});
    EXPECT_TRUE(readFile(placed) == readFile(vep::test::photosDir() + "/jpg/Nikon_D70.jpg")) << "the picture as it was";
    EXPECT_EQ(m.ItemFilePath(0), placed);
    // Holds over both runs: the picture is upright and no shift is set, so neither step reaches
    // the editor.
    EXPECT_TRUE(f.editor.calls.empty()) << "nothing asked of the picture";
  }
}

TEST(RenamerSteps, WithoutAnEditorAStepFailsWithItsReason) {
  StepFixture f;
  f.add("a.jpg", oriented(1, "Normal"));
  f.scan();
  // Removed after the scan, so the row exists and the rotation itself is what fails, with a logged
  // reason.
  f.t.model.EditorFactory = nullptr;
  f.t.model.RotateSelected(0, renamer::kRotate90);
  EXPECT_EQ(f.t.textsIn(renamer::kLogError), Lines{" --> Error while rotating lossless ! no picture editor is installed"});
}

TEST(RenamerSteps, PopupRotationsActOnTheSelectedRowsFile) {
  StepFixture f;
  f.add("a.jpg", oriented(1, "Normal"));
  f.scan();
  const std::string path = f.dir / "src/a.jpg";
  f.t.model.RotateSelected(0, renamer::kRotate270);
  f.t.model.RotateSelected(0, renamer::kRotate90);
  // Still a real request: the editor is called with code 0 and the log gets its line like the
  // other turns.
  f.t.model.RotateSelected(0, renamer::kTransformNone);
  // There is one row, so index 1 is just past the end. Like -1 it is ignored without a call or a
  // log line, which the counts of three below confirm.
  f.t.model.RotateSelected(1, renamer::kRotate90);   // no such row
  f.t.model.RotateSelected(-1, renamer::kRotate90);  // no selection
  ASSERT_EQ(f.editor.calls.size(), 3u);
  EXPECT_EQ(f.editor.calls[0].what, "transform 8");
  EXPECT_EQ(f.editor.calls[1].what, "transform 6");
  EXPECT_EQ(f.editor.calls[2].what, "transform 0");
  // Each turn works on a working copy beside the file, which then takes the file's place.
  for (const auto& call : f.editor.calls) {
    EXPECT_EQ(ExtractFilePath(call.path), ExtractFilePath(path));
    EXPECT_TRUE(IsTransferTempName(ExtractFileName(call.path))) << call.path;
  }
  // The log names the picture and not the working copy.
  EXPECT_EQ(f.t.texts(), (Lines{"- Rotating lossless " + path, "- Rotating lossless " + path, "- Rotating lossless " + path}));
  EXPECT_TRUE(FileExists(path));

  f.editor.fail = true;
  f.t.log.clear();
  f.t.model.RotateSelected(0, renamer::kRotate90);
  EXPECT_EQ(f.t.textsIn(renamer::kLogError), Lines{" --> Error while rotating lossless ! disk on fire"});
}

TEST(RenamerSteps, RefreshReadsTheRowsFile) {
  StepFixture f;
  f.add("a.jpg", oriented(6, "CounterClockwise 90°"));
  f.scan();
  // The date taken is left empty and Datetime is filled in instead, to show which one the row
  // falls back on.
  renamer::PictureFacts now = exifFacts("Canon", "EOS 40D", "", "Normal");
  now.Datetime = "2010:01:02 03:04:05";
  f.facts["a.jpg"] = now;
  f.t.script(f.facts);
  // The second argument decides whether the dates are read again. With false, camera, orientation
  // and size are renewed while both dates stay as scanned.
  f.t.model.RefreshItem(0, false);
  renamer::PhotoRow row = f.t.model.Rows()[0];
  EXPECT_EQ(row.Camera, "Canon EOS 40D");
  EXPECT_EQ(row.Orientation, "Normal");
  EXPECT_EQ(row.Size, "10 o");
  EXPECT_EQ(row.OriginalDate, "26/10/2009 14:30:05") << "dates only when asked";
  f.t.model.RefreshItem(0, true);
  row = f.t.model.Rows()[0];
  EXPECT_EQ(row.OriginalDate, "02/01/2010 03:04:05") << "DateTime when DateTimeOriginal is no date";
  EXPECT_EQ(row.CorrectedDate, "02/01/2010 03:04:05");

  // A date of zeros has the right shape but names no day, so the row shows question marks instead
  // of a date.
  f.facts["a.jpg"] = exifFacts("Canon", "EOS 40D", "0000:00:00 00:00:00", "Normal");
  f.t.script(f.facts);
  f.t.model.RefreshItem(0, true);
  row = f.t.model.Rows()[0];
  // The two columns differ by a trailing space, which is part of the expected text.
  EXPECT_EQ(row.OriginalDate, "???? ");
  EXPECT_EQ(row.CorrectedDate, "????");

  f.facts.erase("a.jpg");  // unreadable now: the row stays
  f.t.script(f.facts);
  f.t.model.RefreshItem(0, true);
  EXPECT_EQ(f.t.model.Rows()[0].Camera, "Canon EOS 40D");
}

TEST(RenamerSteps, DateSetByHand) {
  StepFixture f;
  f.add("DSC_0012.JPG", oriented(1, "Normal"));
  f.t.model.Config.NameFormat = 1;
  f.scan();
  ASSERT_EQ(f.t.model.Rows()[0].NewName, "DSC20091026-143005_0012.JPG");
  // Unchecked first, so that the check found below can come from SetCorrectedDate alone.
  f.t.model.SetRowChecked(0, false);
  // Moves 14:30:05 to 18:00:01. The new name follows the corrected date, while the original date
  // column keeps what the file says.
  f.t.model.SetCorrectedDate(0, EncodeDateTimeParts(2009, 10, 26, 18, 0, 1, 0));
  const renamer::PhotoRow& row = f.t.model.Rows()[0];
  EXPECT_EQ(row.CorrectedDate, "26/10/2009 18:00:01");
  EXPECT_EQ(row.OriginalDate, "26/10/2009 14:30:05");
  EXPECT_EQ(row.NewName, "DSC20091026-180001_0012.JPG");
  EXPECT_TRUE(row.Checked);
  EXPECT_EQ(f.t.model.CheckedCount(), 1);
  // The whole log is one line, so unchecking the row wrote nothing.
  EXPECT_EQ(f.t.texts(), Lines{"DSC_0012.JPG rename set from DSC20091026-143005_0012.JPG to DSC20091026-180001_0012.JPG"});

  // Name format 0: the name stays, the row is checked all the same, and the run writes the date.
  f.t.model.Config.NameFormat = 0;
  f.t.model.Config.CorrectDateTime = true;
  f.t.model.SetCorrectedDate(0, EncodeDateTimeParts(2009, 10, 26, 18, 0, 2, 0));
  // With format 0 the earlier DSC20091026-180001 proposal is dropped and the new name is the
  // present one again.
  EXPECT_EQ(f.t.model.Rows()[0].NewName, "DSC_0012.JPG");
  f.t.log.clear();
  f.t.model.RenameCheckedFiles();
  EXPECT_TRUE(f.t.logged(" --> Picture name already OK !"));
  ASSERT_EQ(f.editor.calls.size(), 1u);
  // The date set by hand is written as it stands, turned back into the EXIF spelling with colons.
  EXPECT_EQ(f.editor.calls[0].what, "date 2009:10:26 18:00:02");
}
