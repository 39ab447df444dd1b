// The run under faults, on copies of the sample photographs that get every step (a turn where they need
// one, the date one hour later written back): killed at chosen moments of each mode, on a disk that fills,
// with files changed between the scan and the run, and with pictures that cannot be decoded. Afterwards
// every picture is untouched under its old name or complete under its new one (after a kill between the
// two, both, until the next scan brings each shot to one of them), never anything else; a second run
// finishes the job, removes what the first left behind and replaces nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;
using apptest::Classified;
using apptest::classify;
using apptest::LoggedModel;
using apptest::PictureFate;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;
using Lines = std::vector<std::string>;

namespace {

// A dozen small pictures: half of them camera files, most of the other half needing a turn; every third
// has a camera raw file of the same shot beside it, dated with it, and an editor's sidecar.
constexpr int kPictures = 12, kFiles = kPictures + 2 * (kPictures / 3);

// The job: rename in place (dated names), or copy or move into year folders below dst, every step on.
void configure(renamer::Model& m, const std::string& root, int mode) {
  renamer::Settings& c = m.Config;
  c.Source = root + "src/";
  c.Destination = root + "dst";
  c.Mode = mode;
  c.NameFormat = mode == 1 ? 1 : 2;
  c.FilterName = "p*";  // the pictures as they came, not those a run has named
  c.FilterExt = "";
  c.HourShift = 1;
  c.AutoRotate = c.CorrectDateTime = true;
}

// The pictures, made once.
const std::string& pristine() {
  static ScratchDir dir("faults-pictures");
  static const bool made = [] {
    const std::vector<std::string> names = apptest::makeDatedPictures(dir / "src", kPictures, 3);
    int sidecars = 0;
    for (const std::string& name : names)
      if (LowerCase(ExtractFileExt(name)) != ".jpg") {
        writeFile(dir / "src/" + ChangeFileExt(name, ".xmp"), "<x:xmpmeta>" + name + "</x:xmpmeta>");
        ++sidecars;
      }
    return names.size() + size_t(sidecars) == size_t(kFiles);
  }();
  EXPECT_TRUE(made) << "the sample photographs could not be dated";
  return dir.path();
}

// A picture's shot: the files of its folder with its name up to the first dot.
std::string shotOf(const std::string& path) {
  const std::string name = ExtractFileName(path);
  return ExtractFilePath(path) + name.substr(0, name.find('.'));
}

// Every shot in one state: all its files complete under their new names, or all as they were.
void expectNoShotSplit(const std::string& root, const std::vector<PictureFate>& fates) {
  std::map<std::string, bool> done;
  for (const PictureFate& f : fates) {
    const bool complete = fs::exists(root + f.after) && readFile(root + f.after) == f.afterBytes;
    const auto [it, fresh] = done.emplace(shotOf(f.before), complete);
    EXPECT_TRUE(fresh || it->second == complete) << f.before << ": its shot is split";
  }
}

void copyPictures(const std::string& root) { fs::copy(pristine() + "src", root + "src", fs::copy_options::recursive); }

// What an uninterrupted run of each mode makes of the pictures.
const std::vector<PictureFate>& reference(int mode) {
  static std::map<int, std::vector<PictureFate>> made;
  auto it = made.find(mode);
  if (it != made.end()) return it->second;
  ScratchDir dir("faults-reference");
  copyPictures(dir.path());
  LoggedModel t;
  configure(t.model, dir.path(), mode);
  t.model.ScanWithConfig();
  std::vector<PictureFate> fates = apptest::plannedFates(t.model, dir.path());
  t.model.RenameCheckedFiles();
  apptest::doneBytes(fates, dir.path());
  EXPECT_EQ(fates.size(), size_t(kFiles));
  EXPECT_TRUE(t.textsIn(renamer::kLogError).empty()) << t.textsIn(renamer::kLogError)[0];
  const Classified c = classify(dir.path(), fates, mode == 2);
  EXPECT_EQ(c.complete, kFiles);
  return made[mode] = fates;
}

// --- The kill, in a child process.
TPlacementStep killStep = TPlacementStep::Copying;
int killCountdown = 0;
int killAtPlacement(TPlacementStep step, const std::string&) {
  if (step == killStep && --killCountdown == 0) ::raise(SIGKILL);
  return 0;
}

// At a step's temporary file while a working copy is set aside for its lossless turn (under its name and
// "0"): the turn's own file beside the aside one.
int killWhileTurning(TPlacementStep step, const std::string& path) {
  if (step != TPlacementStep::Working) return 0;
  std::vector<TSearchRec> entries;
  ListDirectory(ExtractFilePath(path), entries);
  for (const TSearchRec& e : entries)
    if (IsTransferTempName(e.Name) && LowerCase(ExtractFileExt(e.Name)) == ".jpg0") ::raise(SIGKILL);
  return 0;
}

struct Kill {
  const char* what;
  int mode;
  bool pumps;  // counted in the window's message pumps (inside the steps of a row) instead of a placement step
  TPlacementStep step;
  int at;
  bool turning = false;  // instead: in the middle of the first lossless turn of a working copy
};

// Runs the job in a child process killed at the chosen moment; true when it was killed there.
bool killedRun(const std::string& root, const Kill& k) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    LoggedModel t;
    configure(t.model, root, k.mode);
    t.model.ScanWithConfig();
    killStep = k.step;
    killCountdown = k.at;
    if (k.pumps)
      t.model.ProcessMessages = [] {
        if (--killCountdown == 0) ::raise(SIGKILL);
      };
    else
      SetPlacementHook(k.turning ? killWhileTurning : killAtPlacement);
    t.model.RenameCheckedFiles();
    std::_Exit(0);  // the run ended before the moment came
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Each kill: every picture classified; then the next start's scan, which brings each shot the killed run
// was placing to one state, and a second run. One test per mode, so that they run side by side.
void killAndRunAgain(const std::vector<Kill>& kKills) {
  for (const Kill& k : kKills) {
    SCOPED_TRACE(k.what);
    const std::vector<PictureFate>& fates = reference(k.mode);
    ScratchDir dir("faults-kill");
    const std::string root = dir.path();
    copyPictures(root);
    ASSERT_TRUE(killedRun(root, k)) << "the run was not killed at that moment";

    const Classified killed = classify(root, fates, k.mode == 2);
    EXPECT_TRUE(killed.failures.empty()) << apptest::describe(killed);
    // The kill left work for the next start: pictures not yet placed, or the batch's record.
    std::vector<TSearchRec> records;
    ListDirectory(PlacementRecordFolder(), records);
    const bool record = std::any_of(records.begin(), records.end(), [](const TSearchRec& r) { return ExtractFileExt(r.Name) == ".batch"; });
    EXPECT_TRUE(killed.untouched + (k.mode == 2 ? 0 : killed.duplicates) > 0 || record) << apptest::describe(killed);
    std::vector<bool> twice;  // each picture the kill left under both names
    for (const PictureFate& f : fates) twice.push_back(k.mode != 2 && fs::exists(root + f.before) && fs::exists(root + f.after));

    // The scan: no picture under two names, no shot split, no working file left; a line for each picture
    // the killed batch named and for each working file removed, none of them red, and every file the
    // scan removed named in one.
    const std::vector<std::string> left = apptest::listTree(root);
    LoggedModel t;
    configure(t.model, root, k.mode);
    t.model.ScanWithConfig();
    const std::vector<std::string> scannedTree = apptest::listTree(root);
    for (const std::string& file : left) {
      if (std::binary_search(scannedTree.begin(), scannedTree.end(), file)) continue;
      bool named = false;
      for (const std::string& line : t.texts()) named = named || line.find(root + file) != std::string::npos;
      EXPECT_TRUE(named) << file << " was removed without a word";
    }
    const Classified scanned = classify(root, fates, k.mode == 2);
    EXPECT_TRUE(scanned.failures.empty()) << apptest::describe(scanned);
    EXPECT_EQ(scanned.duplicates, 0) << apptest::describe(scanned);
    EXPECT_EQ(scanned.leftovers, 0) << apptest::describe(scanned);
    EXPECT_EQ(scanned.complete + scanned.untouched, kFiles) << apptest::describe(scanned);
    expectNoShotSplit(root, fates);
    EXPECT_TRUE(t.textsIn(renamer::kLogError).empty()) << t.textsIn(renamer::kLogError)[0];
    int removedLines = 0;
    for (const renamer::LogRecord& r : t.log)
      if (r.Text.rfind("Removing the leftover of an interrupted run " + root, 0) == 0 && r.Colour == clBlack)
        ++removedLines;
    // A batch killed before its record lists its working files, each removed with its line; one killed
    // later has the line of each picture it named say what became of it.
    const bool recorded = !k.pumps && !k.turning && k.step >= TPlacementStep::Recorded;
    EXPECT_EQ(removedLines, recorded ? 0 : killed.leftovers) << "one line for each working file removed";
    for (size_t i = 0; i < fates.size(); ++i) {
      int lines = 0;
      for (const std::string& line : t.texts())
        lines += line.rfind("An interrupted run is ", 0) == 0 && line.find(root + fates[i].before + " is ") != std::string::npos;
      EXPECT_EQ(lines, twice[i] ? 1 : lines > 0) << fates[i].before << ": one line, and one for each picture under both names";
    }

    // The second run does the rest and replaces nothing that is there: a file that stays is the same
    // file with the same bytes. Its only red lines are the copies already made, which a copy never
    // replaces.
    const std::map<std::string, apptest::FileMark> before = apptest::marksOf(root);
    t.log.clear();
    t.model.RenameCheckedFiles();
    const Classified after = classify(root, fates, k.mode == 2);
    EXPECT_TRUE(after.failures.empty()) << apptest::describe(after);
    EXPECT_EQ(after.complete, kFiles) << apptest::describe(after);
    EXPECT_EQ(after.leftovers, 0);
    const std::map<std::string, apptest::FileMark> now = apptest::marksOf(root);
    for (const auto& [file, mark] : before) {
      const auto it = now.find(file);
      if (it == now.end()) continue;  // a picture moved on by the second run
      EXPECT_TRUE(it->second.inode == mark.inode && it->second.bytes == mark.bytes) << file << " was replaced";
    }
    EXPECT_EQ(t.textsIn(renamer::kLogError).size(), size_t(k.mode == 2 ? scanned.complete : 0))
        << (t.textsIn(renamer::kLogError).empty() ? "" : t.textsIn(renamer::kLogError)[0]);
  }
}

// Another program's rewrite of a picture in place, as jhead or exiv2 -k do it: each occurrence of a first
// of Edit becomes its second, without truncating the file (or, when Edit is empty, its group read
// permission is toggled); then its access and modification times are set back, and the call waits until
// its change time shows the change (file times move in clock ticks).
using Edit = std::vector<std::pair<std::string, std::string>>;
void rewriteKeepingTimes(const std::string& path, const Edit& edit) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::string bytes = readFile(path);
  const std::string original = bytes;
  for (const auto& [from, to] : edit)
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
      bytes.replace(at, from.size(), to);
  if (edit.empty()) {
    ASSERT_EQ(::chmod(path.c_str(), (before.st_mode & 07777) ^ S_IRGRP), 0);
  } else {
    ASSERT_NE(bytes, original) << path;
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    ASSERT_EQ(::close(fd), 0);
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  struct stat after {};
  for (int tries = 0;; ++tries) {
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
    ASSERT_LT(tries, 1000) << "the change time never moved";
    ::usleep(1000);
  }
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

}  // namespace

TEST(RenamerFaults, KilledMovesLeaveEveryPictureWholeAndTheNextRunFinishes) {
  killAndRunAgain({
      {"move: during a copy", 3, false, TPlacementStep::Copying, 5},
      {"move: during the steps", 3, true, TPlacementStep::Copying, 9},
      {"move: the batch flushed, nothing placed", 3, false, TPlacementStep::Flushed, 1},
      {"move: the batch's record written, nothing placed", 3, false, TPlacementStep::Recorded, 1},
      {"move: placing the batch", 3, false, TPlacementStep::Placing, 4},
      {"move: placed, the old names still there", 3, false, TPlacementStep::Placed, 3},
      {"move: a shot placed but for its sidecar", 3, false, TPlacementStep::Placed, 4},
      {"move: every file placed, no old name removed", 3, false, TPlacementStep::Placed, kFiles},
      {"move: removing the old names", 3, false, TPlacementStep::SourceRemoved, 2},
      {"move: every old name removed, the record still there", 3, false, TPlacementStep::SourceRemoved, kFiles - 4},
      {"move: a working copy set aside for its turn", 3, false, TPlacementStep::Working, 0, true},
  });
}

TEST(RenamerFaults, KilledRenamesLeaveEveryPictureWholeAndTheNextRunFinishes) {
  killAndRunAgain({
      {"rename: during the steps", 1, true, TPlacementStep::Copying, 9},
      {"rename: the batch's record written, nothing placed", 1, false, TPlacementStep::Recorded, 1},
      {"rename: placing the batch", 1, false, TPlacementStep::Placing, 4},
      {"rename: placed, the old names still there", 1, false, TPlacementStep::Placed, 3},
      {"rename: a shot placed but for its sidecar", 1, false, TPlacementStep::Placed, 4},
      {"rename: every file placed, no old name removed", 1, false, TPlacementStep::Placed, kFiles},
      {"rename: removing the old names", 1, false, TPlacementStep::SourceRemoved, 2},
      {"rename: every old name removed, the record still there", 1, false, TPlacementStep::SourceRemoved, kFiles - 4},
      {"rename: a working copy set aside for its turn", 1, false, TPlacementStep::Working, 0, true},
  });
}

TEST(RenamerFaults, KilledCopiesLeaveEveryPictureWholeAndTheNextRunFinishes) {
  killAndRunAgain({
      {"copy: during a copy", 2, false, TPlacementStep::Copying, 5},
      {"copy: the batch flushed, nothing placed", 2, false, TPlacementStep::Flushed, 1},
      {"copy: placed in part", 2, false, TPlacementStep::Placed, 3},
  });
}

namespace {
// The records of killed batches in the test's state folder.
std::vector<std::string> recordsLeft() {
  std::vector<TSearchRec> entries;
  ListDirectory(PlacementRecordFolder(), entries);
  std::vector<std::string> out;
  for (const TSearchRec& e : entries)
    if (ExtractFileExt(e.Name) == ".batch") out.push_back(PlacementRecordFolder() + "/" + e.Name);
  return out;
}

Lines linesStarting(const LoggedModel& t, const std::string& start) {
  Lines out;
  for (const std::string& line : t.texts())
    if (line.rfind(start, 0) == 0) out.push_back(line);
  return out;
}

// Copies of the pictures below Root, and a move into year folders killed once three files took their
// new names: the record it left (the one record of the test's state folder).
std::string killedWhilePlacing(const std::string& root) {
  copyPictures(root);
  EXPECT_TRUE(killedRun(root, {"placed in part", 3, false, TPlacementStep::Placed, 3}));
  const std::vector<std::string> records = recordsLeft();
  EXPECT_EQ(records.size(), 1u);
  return records.empty() ? std::string() : records[0];
}

// The rows of a scan, a path a line, sorted.
std::string rowsListed(const renamer::Model& m) {
  std::vector<std::string> paths;
  for (const renamer::PhotoRow& row : m.Rows()) paths.push_back(AddBackslash(row.Dir) + row.Name);
  std::sort(paths.begin(), paths.end());
  std::string text;
  for (const std::string& path : paths) text += path + "\n";
  return text;
}

// The next run finishes the job: every picture complete under its new name.
void expectTheNextRunFinishes(LoggedModel& t, const std::string& root, int mode) {
  t.model.RenameCheckedFiles();
  const Classified done = classify(root, reference(mode), mode == 2);
  EXPECT_TRUE(done.failures.empty()) << apptest::describe(done);
  EXPECT_EQ(done.complete, kFiles) << apptest::describe(done);
  EXPECT_EQ(done.leftovers, 0);
}

// Once what kept a killed move's record waiting is gone, the next scan settles every shot with its lines,
// none red: no picture under both names, no working file, no shot split, no record; then the next run
// finishes the job.
void expectTheScanSettlesWhatWaited(LoggedModel& t, const std::string& root, const std::vector<PictureFate>& fates) {
  t.log.clear();
  t.model.ScanWithConfig();
  EXPECT_TRUE(t.textsIn(renamer::kLogError).empty()) << t.textsIn(renamer::kLogError)[0];
  EXPECT_FALSE(linesStarting(t, "An interrupted run is ").empty());
  const Classified c = classify(root, fates, false);
  EXPECT_TRUE(c.failures.empty()) << apptest::describe(c);
  EXPECT_EQ(c.duplicates + c.leftovers, 0) << apptest::describe(c);
  expectNoShotSplit(root, fates);
  EXPECT_TRUE(recordsLeft().empty());
  expectTheNextRunFinishes(t, root, 3);
}
}  // namespace

// The record of a killed run met only after another run placed what it had not (the record out of that
// run's sight: another state folder): the shots the other run placed are left exactly as they are, each
// with one red line naming a file that moved on, and no shot is split; the shot the killed batch placed
// in part, which the other run could not place, is brought to one state as ever.
// The popup's quarter turn of a listed picture, killed at each moment of it (its working copy being made,
// the turn's own file beside it, the copy flushed and recorded, taking the file's place): the picture is
// as it was or turned under its name, and the next start leaves no hidden file. Turned in place, the
// picture itself was set aside under a hidden name while it was turned, and a kill left it there.
TEST(RenamerFaults, APopupTurnKilledAtAnyMomentLeavesThePictureWhole) {
  ScratchDir dir("faults-popup-turn");
  const std::string root = dir.path();
  copyPictures(root);
  const std::string folder = root + "src/";
  auto listed = [&](LoggedModel& t) {
    configure(t.model, root, 1);
    t.model.ScanWithConfig();
    for (int i = 0; i < int(t.model.Rows().size()); ++i)
      if (LowerCase(ExtractFileExt(t.model.Rows()[size_t(i)].Name)) == ".jpg") return i;
    return -1;
  };
  std::string name, was, turned;
  {
    LoggedModel t;
    const int row = listed(t);
    ASSERT_GE(row, 0);
    name = t.model.Rows()[size_t(row)].Name;
    was = readFile(folder + name);
    ScratchDir copy("faults-popup-turned");
    ASSERT_TRUE(fs::copy_file(folder + name, copy / name));
    LoggedModel u;
    u.model.Config.Source = copy.path();
    u.model.ScanWithConfig();
    ASSERT_EQ(u.model.Rows().size(), 1u);
    u.model.RotateSelected(0, renamer::kRotate90);
    ASSERT_TRUE(u.textsIn(renamer::kLogError).empty()) << u.textsIn(renamer::kLogError)[0];
    turned = readFile(copy / name);
    ASSERT_NE(turned, was);
  }
  struct Moment {
    TPlacementStep step;
    int at;
  };
  for (const Moment m : {Moment{TPlacementStep::Copying, 1}, Moment{TPlacementStep::Working, 1},
                         Moment{TPlacementStep::Working, 2}, Moment{TPlacementStep::Flushed, 1},
                         Moment{TPlacementStep::Recorded, 1}, Moment{TPlacementStep::Placing, 1},
                         Moment{TPlacementStep::Placed, 1}}) {
    SCOPED_TRACE(int(m.step) * 10 + m.at);
    fs::remove_all(folder);
    copyPictures(root);
    const pid_t pid = ::fork();
    if (pid == 0) {
      LoggedModel t;
      const int row = listed(t);
      killStep = m.step;
      killCountdown = m.at;
      SetPlacementHook(killAtPlacement);
      if (row >= 0) t.model.RotateSelected(row, renamer::kRotate90);
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the turn was not killed there";
    const std::string now = fs::exists(folder + name) ? readFile(folder + name) : std::string();
    EXPECT_TRUE(now == was || now == turned) << name << " is neither as it was nor turned";

    LoggedModel t;
    listed(t);
    EXPECT_TRUE(t.textsIn(renamer::kLogError).empty()) << t.textsIn(renamer::kLogError)[0];
    const std::string after = readFile(folder + name);
    EXPECT_TRUE(after == was || after == turned) << name << " is neither as it was nor turned";
    for (const std::string& file : apptest::listTree(root))
      EXPECT_FALSE(IsTransferTempName(ExtractFileName(file))) << file << " is left";
    EXPECT_TRUE(recordsLeft().empty());
  }
}

TEST(RenamerFaults, KilledRunsRecordLeavesShotsAnotherRunPlaced) {
  for (int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    const std::vector<PictureFate>& fates = reference(mode);
    ScratchDir dir("faults-record-stale");
    const std::string root = dir.path();
    copyPictures(root);
    ASSERT_TRUE(killedRun(root, {"a shot placed but for its sidecar", mode, false, TPlacementStep::Placed, 4}));
    const std::string records = PlacementRecordFolder();
    ASSERT_EQ(::rename(records.c_str(), (records + ".away").c_str()), 0);
    {
      LoggedModel other;
      configure(other.model, root, mode);
      other.model.ScanWithConfig();
      other.model.RenameCheckedFiles();
    }
    fs::remove_all(records);
    ASSERT_EQ(::rename((records + ".away").c_str(), records.c_str()), 0);
    const std::map<std::string, apptest::FileMark> before = apptest::marksOf(root);

    LoggedModel t;
    configure(t.model, root, mode);
    t.model.ScanWithConfig();
    expectNoShotSplit(root, fates);
    // The killed run's working copies of what the other run placed (which no longer removes them by their
    // names) hold the pictures as the other run placed them: they go, and no picture is under both names.
    for (const PictureFate& f : fates)
      if (before.count(f.after) && !before.count(f.before)) {
        EXPECT_FALSE(fs::exists(root + f.before)) << f.before;
      }
    const Classified c = classify(root, fates, false);
    EXPECT_TRUE(c.failures.empty()) << apptest::describe(c);
    EXPECT_EQ(c.duplicates, 0) << apptest::describe(c);
    EXPECT_EQ(c.leftovers, 0) << apptest::describe(c);
    // What the other run placed stays as it placed it.
    for (const PictureFate& f : fates)
      if (before.count(f.after) && !before.count(f.before)) {
        ASSERT_TRUE(apptest::marksOf(root).count(f.after)) << f.after;
        EXPECT_TRUE(apptest::marksOf(root).at(f.after) == before.at(f.after)) << f.after;
      }
    const Lines red = t.textsIn(renamer::kLogError);
    ASSERT_FALSE(red.empty());
    for (const std::string& line : red) {
      EXPECT_EQ(line.rfind("An interrupted run is left as it is for ", 0), 0u) << line;
      EXPECT_NE(line.find(" is taken by another file"), std::string::npos) << line;
    }
    EXPECT_TRUE(recordsLeft().empty());
    expectTheNextRunFinishes(t, root, mode);
  }
}

// A record that cannot be removed once its repair is done (its folder read-only) is said in red with the
// reason, once at each start, and never acts again, also on files that moved on since.
TEST(RenamerFaults, KilledRunsRecordThatCannotBeRemovedActsNoMore) {
  const std::vector<PictureFate>& fates = reference(3);
  ScratchDir dir("faults-record-stays");
  const std::string root = dir.path();
  const std::string record = killedWhilePlacing(root);
  ASSERT_FALSE(record.empty());
  std::string why;
  const std::unique_ptr<vep::test::Unremovable> pinned = vep::test::Unremovable::make(record, why);
  if (!pinned) GTEST_SKIP() << why;
  const std::string stays = "The record of an interrupted run " + record + " cannot be removed: ";
  LoggedModel t;
  configure(t.model, root, 3);
  for (int scan = 0; scan < 3; ++scan) {
    SCOPED_TRACE(scan);
    const std::map<std::string, apptest::FileMark> before = apptest::marksOf(root);
    t.log.clear();
    t.model.ScanWithConfig();
    const Lines red = t.textsIn(renamer::kLogError);
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0].rfind(stays, 0), 0u) << red[0];
    EXPECT_NE(red[0].find("it is done, and acts on no file any more"), std::string::npos) << red[0];
    const Lines said = linesStarting(t, "An interrupted run is ");
    if (scan == 0) {
      EXPECT_FALSE(said.empty());
      expectNoShotSplit(root, fates);
      EXPECT_EQ(classify(root, fates, false).duplicates, 0);
      // The pictures move on: the next run places them all.
      t.model.RenameCheckedFiles();
      continue;
    }
    EXPECT_TRUE(said.empty()) << said[0];
    EXPECT_TRUE(apptest::marksOf(root) == before) << "the record acted again";
  }
}

// A record whose files are all away (the folders moved elsewhere) changes nothing, says so in one red
// line at each start, and stays; once they are back, the next start repairs them.
TEST(RenamerFaults, KilledRunsRecordWaitsForItsFilesToComeBack) {
  const std::vector<PictureFate>& fates = reference(3);
  ScratchDir dir("faults-record-away");
  const std::string root = dir.path();
  const std::string record = killedWhilePlacing(root);
  ASSERT_FALSE(record.empty());
  fs::rename(root + "src", root + "src.away");
  fs::rename(root + "dst", root + "dst.away");
  fs::create_directories(root + "src");
  const std::vector<std::string> away = apptest::listTree(root);
  LoggedModel t;
  configure(t.model, root, 3);
  for (int scan = 0; scan < 2; ++scan) {
    t.log.clear();
    t.model.ScanWithConfig();
    const Lines red = t.textsIn(renamer::kLogError);
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0].rfind("The record of an interrupted run " + record + " names files that are not where it left them (", 0), 0u)
        << red[0];
    EXPECT_EQ(apptest::listTree(root), away);
    EXPECT_EQ(recordsLeft().size(), 1u);
  }
  fs::remove(root + "src");
  fs::rename(root + "src.away", root + "src");
  fs::rename(root + "dst.away", root + "dst");
  expectTheScanSettlesWhatWaited(t, root, fates);
}

// A killed move whose shots the next start cannot settle whole (the destination moved away after a kill
// that placed a shot in part; the card's folder read-only after one that placed every file): each scan
// leaves every file as it stands, says so in one red line naming the record, and keeps the record; once
// the folder is back, or writable, the next scan settles every shot whole and leaves no working file.
TEST(RenamerFaults, KilledRunsShotsThatCannotBeSettledWholeWaitInTheRecord) {
  const struct {
    const char* what;
    int placed;
    bool away;  // the destination moved away (else the card's folder made read-only)
    const char* says;
  } kRows[] = {
      {"the destination moved away, a shot placed in part", 3, true, " names files that are not where it left them ("},
      {"the card's folder read-only, every file placed", kFiles, false, " names files that cannot be changed now ("},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::vector<PictureFate>& fates = reference(3);
    ScratchDir dir("faults-record-waits");
    const std::string root = dir.path();
    copyPictures(root);
    ASSERT_TRUE(killedRun(root, {row.what, 3, false, TPlacementStep::Placed, row.placed}));
    const std::vector<std::string> records = recordsLeft();
    ASSERT_EQ(records.size(), 1u);
    std::unique_ptr<vep::test::ReadOnlyFolder> readOnly;
    if (row.away) {
      fs::rename(root + "dst", root + "dst.away");
    } else {
      std::string why;
      readOnly = vep::test::ReadOnlyFolder::make(root + "src", why);
      if (!readOnly) GTEST_SKIP() << why;
    }
    const std::vector<std::string> blocked = apptest::listTree(root);
    const std::map<std::string, apptest::FileMark> marks = apptest::marksOf(root);
    LoggedModel t;
    configure(t.model, root, 3);
    for (int scan = 0; scan < 2; ++scan) {
      SCOPED_TRACE(scan);
      t.log.clear();
      t.model.ScanWithConfig();
      const Lines red = t.textsIn(renamer::kLogError);
      ASSERT_EQ(red.size(), 1u);
      EXPECT_EQ(red[0].rfind("The record of an interrupted run " + records[0] + row.says, 0), 0u) << red[0];
      EXPECT_NE(red[0].find("their shots are left as they stand, and it is kept for the next start !"), std::string::npos)
          << red[0];
      EXPECT_EQ(apptest::listTree(root), blocked) << "a file came or went";
      EXPECT_TRUE(apptest::marksOf(root) == marks) << "a file changed";
      EXPECT_EQ(recordsLeft(), records);
    }
    readOnly.reset();
    if (row.away) fs::rename(root + "dst.away", root + "dst");
    expectTheScanSettlesWhatWaited(t, root, fates);
  }
}

// Two starts at once after a kill: the one that finds the other repairing says it waits, and lists the
// folder only once the repair is done: its rows are those of a scan after it.
TEST(RenamerFaults, KilledRunsNextStartsAtOnceListWhatTheRepairLeft) {
  ScratchDir dir("faults-two-starts");
  const std::string root = dir.path();
  ASSERT_FALSE(killedWhilePlacing(root).empty());
  const int second = vep::test::twoStartsAtOnce(
      [&] {
        LoggedModel t;
        configure(t.model, root, 3);
        t.model.ScanWithConfig();
      },
      [&](const std::function<void()>& letGo) {
        LoggedModel t;
        configure(t.model, root, 3);
        bool waited = false;
        t.model.LogSink = [&](const renamer::LogRecord& r) {
          t.log.push_back(r);
          if (r.Text != "Another start is finishing an interrupted run: waiting until it is done") return;
          waited = true;
          letGo();
        };
        t.model.ScanWithConfig();
        writeFile(root + "second.rows", rowsListed(t.model));
        return waited ? 0 : 1;
      });
  EXPECT_EQ(second, 0) << "the second start did not wait";
  const std::string listed = readFile(root + "second.rows");
  fs::remove(root + "second.rows");
  LoggedModel after;
  configure(after.model, root, 3);
  after.model.ScanWithConfig();
  EXPECT_TRUE(linesStarting(after, "An interrupted run").empty());
  EXPECT_EQ(listed, rowsListed(after.model));
}

// The headless scan (vep-bench-scan) repairs as the window does and says so: each line as the window's
// log has it on its standard error, once, its standard output the figures alone, and an exit status that
// tells what it left undone (3: a record refused, or kept for files that are away) from a folder that
// cannot be scanned (1).
TEST(RenamerFaults, KilledRunsRepairedByTheHeadlessScanAreSaid) {
  enum class Case { Repaired, Damaged, Away };
  for (const Case c : {Case::Repaired, Case::Damaged, Case::Away}) {
    SCOPED_TRACE(int(c));
    const std::vector<PictureFate>& fates = reference(3);
    ScratchDir dir("faults-headless");
    const std::string root = dir.path();
    const std::string record = killedWhilePlacing(root);
    ASSERT_FALSE(record.empty());
    if (c == Case::Damaged) writeFile(record, readFile(record).substr(0, 100));
    if (c == Case::Away) {
      fs::rename(root + "src", root + "src.away");
      fs::rename(root + "dst", root + "dst.away");
      fs::create_directories(root + "src");
    }
    const std::string out = root + "scan.out", err = root + "scan.err";
    const int status = std::system((apptest::quoted(VEP_BENCH_SCAN_PROGRAM) + " scan " + apptest::quoted(root + "src") +
                                    " >" + apptest::quoted(out) + " 2>" + apptest::quoted(err))
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c == Case::Repaired ? 0 : 3);
    Lines figures, said;
    std::istringstream outText(readFile(out)), errText(readFile(err));
    for (std::string line; std::getline(outText, line);) figures.push_back(line);
    for (std::string line; std::getline(errText, line);) said.push_back(line);
    fs::remove(out);
    fs::remove(err);
    ASSERT_FALSE(figures.empty());
    for (const std::string& line : figures)
      EXPECT_TRUE(line.find(": ") != std::string::npos && line.find(' ', line.find(": ") + 2) != std::string::npos) << line;
    ASSERT_FALSE(said.empty());
    if (c != Case::Repaired) {
      EXPECT_EQ(said.front().rfind("The record of an interrupted run " + record +
                                       (c == Case::Damaged ? " is refused" : " names files that are not where it left them"),
                                   0),
                0u)
          << said.front();
      EXPECT_EQ(said.size(), 2u) << "said once, then the closing line";
      EXPECT_EQ(said.back().rfind("scan: " + root + "src is scanned, but", 0), 0u) << said.back();
      // Set aside, a damaged record is said again by the next scan, which exits with 3 as well.
      if (c == Case::Damaged) {
        const int again = std::system((apptest::quoted(VEP_BENCH_SCAN_PROGRAM) + " scan " + apptest::quoted(root + "src") +
                                       " >/dev/null 2>" + apptest::quoted(err))
                                          .c_str());
        EXPECT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 3) << again;
        EXPECT_EQ(readFile(err).rfind("The record of an interrupted run " + record + ".refused is refused", 0), 0u)
            << readFile(err);
        fs::remove(err);
      }
      // The record kept (or set aside) goes with its folder, so that no later test of this process meets it.
      fs::remove(record);
      fs::remove(record.substr(0, record.size() - 6) + ".batch.refused");
      continue;
    }
    // A line for each picture the killed batch named, none in red.
    for (const std::string& line : said)
      EXPECT_TRUE(line.rfind("An interrupted run is finished: ", 0) == 0 || line.rfind("An interrupted run is taken back: ", 0) == 0)
          << line;
    const Classified done = classify(root, fates, false);
    EXPECT_EQ(done.duplicates + done.leftovers, 0) << apptest::describe(done);
    expectNoShotSplit(root, fates);
    EXPECT_TRUE(recordsLeft().empty());
  }
}

// A killed run's record whose files another program changed before the next start: the scan leaves what
// it changed as it is, and its whole shot as the kill left it (but for its working files), with a red line
// naming the file changed and each picture of the shot under both names; it finishes nothing over it, and
// every other picture is once, its shot in one state.
TEST(RenamerFaults, ARecordFinishesNothingAnotherProgramChanged) {
  enum class Which {
    FirstSource,       // the first picture's source
    PlacedRaw,         // the first file placed: the raw file of the first shot that has one
    PlacedJpegSource,  // the source of a JPEG placed with a shot placed in part
  };
  const struct {
    const char* what;
    int mode;
    int placed;  // the kill: after so many files took their names
    Which which;
    std::function<void(const std::string&)> change;
  } kRows[] = {
      {"move: every file placed, a source given other permissions", 3, kFiles, Which::FirstSource,
       [](const std::string& p) { rewriteKeepingTimes(p, {}); }},
      {"rename: a shot placed in part, its placed raw file written to", 1, 3, Which::PlacedRaw,
       [](const std::string& p) { writeFile(p, readFile(p) + "another program's"); }},
      {"move: a shot placed but for its sidecar, its JPEG's source written to", 3, 4, Which::PlacedJpegSource,
       [](const std::string& p) { writeFile(p, readFile(p) + "more"); }},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::vector<PictureFate>& fates = reference(row.mode);
    ScratchDir dir("faults-record-changed");
    const std::string root = dir.path();
    copyPictures(root);
    ASSERT_TRUE(killedRun(root, {row.what, row.mode, false, TPlacementStep::Placed, row.placed}));
    auto placed = [&](const PictureFate& f) { return fs::exists(root + f.after); };
    auto isJpeg = [](const PictureFate& f) { return LowerCase(ExtractFileExt(f.after)) == ".jpg"; };
    size_t changed = 0;
    for (; changed < fates.size(); ++changed) {
      const PictureFate& f = fates[changed];
      if (row.which == Which::FirstSource || (row.which == Which::PlacedRaw && placed(f) && !isJpeg(f))) break;
      if (row.which == Which::PlacedJpegSource && placed(f) && isJpeg(f) &&
          std::any_of(fates.begin(), fates.end(), [&](const PictureFate& g) { return shotOf(g.before) == shotOf(f.before) && !placed(g); }))
        break;
    }
    ASSERT_LT(changed, fates.size());
    const std::string path = root + (row.which == Which::PlacedRaw ? fates[changed].after : fates[changed].before);
    row.change(path);
    const std::map<std::string, apptest::FileMark> left = apptest::marksOf(root);

    LoggedModel t;
    configure(t.model, root, row.mode);
    t.model.ScanWithConfig();
    const std::map<std::string, apptest::FileMark> now = apptest::marksOf(root);
    const Lines red = t.textsIn(renamer::kLogError);
    ASSERT_EQ(red.size(), 1u);
    EXPECT_NE(red[0].find(path), std::string::npos) << red[0];
    std::vector<PictureFate> shot, others;
    for (const PictureFate& f : fates) (shotOf(f.before) == shotOf(fates[changed].before) ? shot : others).push_back(f);
    for (const PictureFate& f : shot) {
      SCOPED_TRACE(f.before);
      for (const std::string& name : {f.before, f.after}) {
        ASSERT_EQ(now.count(name), left.count(name)) << name;
        if (now.count(name)) {
          EXPECT_TRUE(now.at(name) == left.at(name)) << name;
        }
      }
      if (now.count(f.before) && now.count(f.after)) {
        EXPECT_NE(red[0].find("under both names"), std::string::npos) << red[0];
        EXPECT_NE(red[0].find(root + f.before), std::string::npos) << red[0];
        EXPECT_NE(red[0].find(root + f.after), std::string::npos) << red[0];
      }
    }
    const Classified c = classify(root, others, false);
    EXPECT_EQ(c.duplicates, 0) << apptest::describe(c);
    EXPECT_EQ(c.leftovers, 0) << apptest::describe(c);
    expectNoShotSplit(root, others);
  }
}

// The owner of every file set again after a kill (chown -R), which moves each file's change time: every
// shot of the killed batch is left as it is, and each of its pictures under both names is said to be.
TEST(RenamerFaults, ShotsLeftAfterAChownSayWhichPicturesAreUnderBothNames) {
  const std::vector<PictureFate>& fates = reference(3);
  ScratchDir dir("faults-record-chown");
  const std::string root = dir.path();
  ASSERT_FALSE(killedWhilePlacing(root).empty());
  std::map<std::string, struct timespec> changedAt;
  for (const std::string& file : apptest::listTree(root)) {
    struct stat st {};
    ASSERT_EQ(::stat((root + file).c_str(), &st), 0);
    changedAt[file] = st.st_ctim;
  }
  // File times move in clock ticks: again until every change time moved.
  for (int tries = 0; !changedAt.empty(); ++tries) {
    ASSERT_LT(tries, 1000) << "the change times never moved";
    ::usleep(1000);
    for (auto it = changedAt.begin(); it != changedAt.end();) {
      struct stat st {};
      ASSERT_EQ(::stat((root + it->first).c_str(), &st), 0);
      ASSERT_EQ(::chown((root + it->first).c_str(), st.st_uid, st.st_gid), 0);
      ASSERT_EQ(::stat((root + it->first).c_str(), &st), 0);
      const bool moved = st.st_ctim.tv_sec != it->second.tv_sec || st.st_ctim.tv_nsec != it->second.tv_nsec;
      it = moved ? changedAt.erase(it) : std::next(it);
    }
  }
  LoggedModel t;
  configure(t.model, root, 3);
  t.model.ScanWithConfig();
  const Lines red = t.textsIn(renamer::kLogError);
  int twice = 0;
  for (const PictureFate& f : fates) {
    if (!fs::exists(root + f.before) || !fs::exists(root + f.after)) continue;
    ++twice;
    EXPECT_TRUE(std::any_of(red.begin(), red.end(), [&](const std::string& line) {
      return line.find("under both names") != std::string::npos && line.find(root + f.before) != std::string::npos &&
             line.find(root + f.after) != std::string::npos;
    })) << f.before << " is under both names without a word";
  }
  EXPECT_GT(twice, 0) << "the kill left no picture under both names";
  const Classified c = classify(root, fates, false);
  EXPECT_TRUE(c.failures.empty()) << apptest::describe(c);
  EXPECT_EQ(c.leftovers, 0) << apptest::describe(c);
}

// A record damaged or cut short is refused, in red with its reason, and changes nothing: every picture
// and every working file stays as the kill left it. Set aside, it is said again in one red line at each
// start until it is removed by hand.
TEST(RenamerFaults, ADamagedRecordIsRefusedAndChangesNothing) {
  const struct {
    const char* what;
    std::function<std::string(std::string)> damage;
    const char* reason;
  } kRows[] = {
      {"cut short", [](std::string text) { return text.substr(0, text.size() / 2); }, "cut short"},
      {"a byte changed",
       [](std::string text) {
         text[text.find("/p00")] = 'q';
         return text;
       },
       "checksum does not match"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir("faults-record-damaged");
    const std::string root = dir.path();
    copyPictures(root);
    ASSERT_TRUE(killedRun(root, {row.what, 3, false, TPlacementStep::Placed, 3}));
    std::vector<TSearchRec> entries;
    ASSERT_TRUE(ListDirectory(PlacementRecordFolder(), entries));
    std::vector<std::string> records;  // besides those set aside before
    for (const TSearchRec& e : entries)
      if (ExtractFileExt(e.Name) == ".batch") records.push_back(PlacementRecordFolder() + "/" + e.Name);
    ASSERT_EQ(records.size(), 1u);
    const std::string record = records[0];
    writeFile(record, row.damage(readFile(record)));
    std::map<std::string, std::string> before;
    for (const std::string& file : apptest::listTree(root)) before[file] = readFile(root + file);

    LoggedModel t;
    configure(t.model, root, 3);
    t.model.ScanWithConfig();
    std::map<std::string, std::string> after;
    for (const std::string& file : apptest::listTree(root)) after[file] = readFile(root + file);
    EXPECT_TRUE(after == before) << "everything as the kill left it";
    const Lines red = t.textsIn(renamer::kLogError);
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0].rfind("The record of an interrupted run " + record + " is refused", 0), 0u) << red[0];
    EXPECT_NE(red[0].find(row.reason), std::string::npos) << red[0];
    const std::string aside = record + ".refused";
    ASSERT_TRUE(fs::exists(aside));
    for (int scan = 0; scan < 2; ++scan) {
      t.log.clear();
      t.model.ScanWithConfig();
      const Lines again = t.textsIn(renamer::kLogError);
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0].rfind("The record of an interrupted run " + aside + " is refused", 0), 0u) << again[0];
      EXPECT_NE(again[0].find(row.reason), std::string::npos) << again[0];
      EXPECT_NE(again[0].find("until it is removed by hand"), std::string::npos) << again[0];
    }
    fs::remove(aside);
    t.log.clear();
    t.model.ScanWithConfig();
    EXPECT_TRUE(t.textsIn(renamer::kLogError).empty()) << "removed by hand, it is said no more";
  }
}

// A run whose records cannot be written (the state folder is a file, say) places its pictures all the same,
// as they were placed before there were records, and says once, in red, that a crash may now leave a
// picture under both its names.
TEST(RenamerFaults, ARunThatCanKeepNoRecordSaysSoAndPlacesEveryPicture) {
  const std::vector<PictureFate>& fates = reference(3);
  ScratchDir dir("faults-no-record");
  const std::string root = dir.path();
  copyPictures(root);
  writeFile(root + "state", "not a folder");
  SetPlacementRecordFolder(root + "state/placements");
  LoggedModel t;
  configure(t.model, root, 3);
  t.model.ScanWithConfig();
  t.model.RenameCheckedFiles();
  SetPlacementRecordFolder("");
  const Classified c = classify(root, fates, false);
  EXPECT_EQ(c.complete, kFiles) << apptest::describe(c);
  const Lines red = t.textsIn(renamer::kLogError);
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0].rfind(" --> The run can keep no record of what it places (", 0), 0u) << red[0];
  EXPECT_NE(red[0].find(SysErrorMessage(ENOTDIR)), std::string::npos) << red[0];
}

// A destination that fills up: each copy or move that does not fit, or whose steps no longer can be
// written, leaves its picture as it was, with its red line, and nothing half written anywhere.
TEST(RenamerFaults, AFullDiskLeavesEachPictureWhole) {
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    const std::vector<PictureFate>& fates = reference(mode);
    ScratchDir dir("faults-full");
    const std::string root = dir.path();
    copyPictures(root);
    std::string why;
    std::unique_ptr<apptest::Mount> disk = apptest::Mount::make(root + "dst", "768k", why);
    static int copies = 0;
    if (!disk) {
      // Without a small file system of our own, the copies fail as on a full disk from the tenth on.
      copies = 0;
      SetPlacementHook([](TPlacementStep step, const std::string&) { return step == TPlacementStep::Copying && ++copies > 10 ? ENOSPC : 0; });
    }
    LoggedModel t;
    configure(t.model, root, mode);
    t.model.ScanWithConfig();
    t.model.RenameCheckedFiles();
    SetPlacementHook(nullptr);
    const Classified c = classify(root, fates, mode == 2);
    EXPECT_TRUE(c.failures.empty()) << apptest::describe(c);
    EXPECT_GT(c.complete, 0) << apptest::describe(c);
    EXPECT_GT(c.untouched, 0) << apptest::describe(c);
    EXPECT_EQ(c.leftovers, 0);
    EXPECT_EQ(c.duplicates, 0);
    const Lines red = t.textsIn(renamer::kLogError);
    EXPECT_GE(red.size(), size_t(c.untouched)) << "each picture left where it was has its red line";
    bool spaceNamed = false;
    for (const std::string& line : red) spaceNamed = spaceNamed || line.find(SysErrorMessage(ENOSPC)) != std::string::npos;
    EXPECT_TRUE(spaceNamed) << red[0];
  }
}

// Another program that writes into each picture as soon as it has its new name keeps what it wrote: a
// picture takes its name only once complete, and nothing replaces it afterwards.
TEST(RenamerFaults, WhatAnotherProgramWritesIntoAPlacedPictureStays) {
  for (int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    const std::vector<PictureFate>& fates = reference(mode);
    ScratchDir dir("faults-other");
    const std::string root = dir.path();
    copyPictures(root);
    SetPlacementHook([](TPlacementStep step, const std::string& path) {
      if (step == TPlacementStep::Placed) writeFile(path, readFile(path) + "another program's");
      return 0;
    });
    LoggedModel t;
    configure(t.model, root, mode);
    t.model.ScanWithConfig();
    t.model.RenameCheckedFiles();
    SetPlacementHook(nullptr);
    EXPECT_TRUE(t.textsIn(renamer::kLogError).empty());
    for (const PictureFate& f : fates) EXPECT_EQ(readFile(root + f.after), f.afterBytes + "another program's") << f.after;
  }
}

// Pictures changed by another program after the scan: turned upright, replaced by another picture, written
// to, and rewritten in place by programs that keep a file's size and set its old times back (as jhead does,
// and exiv2 -k): turned upright, redated, or only given other permissions, which nothing but the change
// time tells. The run leaves each as the other program left it, with its red line, in every mode; the rest
// is done; a new scan then sees them as they are (the upright ones are not turned again).
TEST(RenamerFaults, FilesChangedSinceTheScanAreLeftAlone) {
  ScratchDir dir("faults-changed");
  const std::string root = dir.path();
  const std::string src = root + "src/";
  const std::unique_ptr<renamer::PictureEditor> editor = renamer::NewJpegEditor();
  std::string why;
  // Another program's writing takes a while: a time it does not set back is a second later.
  auto later = [](const std::string& path) { ASSERT_TRUE(FileSetDate(path, Now() + 2.0 / SecsPerDay)); };
  // Orientation 6 made 1 in the first directory's entry (either byte order), in place.
  const Edit upright = {
      {std::string("\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00", 10), std::string("\x12\x01\x03\x00\x01\x00\x00\x00\x01\x00", 10)},
      {std::string("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06", 10), std::string("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x01", 10)}};
  const struct {
    const char* name;
    const char* picture;                         // below the sample photographs' jpg folder
    std::function<void(const std::string&)> change;  // what the other program does to it; none: left alone
  } kPictures[] = {
      {"p1_turned.jpg", "orientation/landscape_6.jpg",
       [&](const std::string& p) {
         ASSERT_TRUE(editor->Transform(p, renamer::kRotate90, why)) << why;
         later(p);
       }},
      {"p2_replaced.jpg", "Canon_40D.jpg",
       [&](const std::string& p) {
         writeFile(p + ".other", readFile(vep::test::photosDir() + "/jpg/Sony_HDR-HC3.jpg"));
         ASSERT_EQ(::rename((p + ".other").c_str(), p.c_str()), 0);
         later(p);
       }},
      {"p3_added_to.jpg", "Nikon_D70.jpg",
       [&](const std::string& p) {
         writeFile(p, readFile(p) + "more");
         later(p);
       }},
      {"p4_turned_in_place.jpg", "orientation/landscape_6.jpg", [&](const std::string& p) { rewriteKeepingTimes(p, upright); }},
      {"p5_redated_in_place.jpg", "Canon_40D.jpg",
       [&](const std::string& p) { rewriteKeepingTimes(p, {{"2008:05:30 15:56:01", "2011:01:02 03:04:05"}}); }},
      {"p6_chmod.jpg", "Nikon_D70.jpg", [&](const std::string& p) { rewriteKeepingTimes(p, {}); }},
      {"p7_same.jpg", "Pentax_K10D.jpg", nullptr},
  };
  constexpr size_t kChanged = std::size(kPictures) - 1;
  for (const auto& p : kPictures) writeFile(src + p.name, readFile(vep::test::photosDir() + "/jpg/" + p.picture));
  for (const char* name : {"p1_turned.jpg", "p4_turned_in_place.jpg"})
    ASSERT_TRUE(editor->WriteDate(src + name, "2009:10:26 14:30:05", why)) << why;
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    ScratchDir run("faults-changed-run");
    const std::string r = run.path();
    fs::copy(src, r + "src", fs::copy_options::recursive);
    LoggedModel t;
    configure(t.model, r, mode);
    t.model.ScanWithConfig();
    ASSERT_EQ(t.model.Rows().size(), std::size(kPictures));
    for (size_t i : {0, 3}) ASSERT_EQ(t.model.Rows()[i].Orientation, "CounterClockwise 90°");
    for (const auto& p : kPictures)
      if (p.change) p.change(r + "src/" + p.name);
    const std::map<std::string, apptest::FileMark> left = apptest::marksOf(r);
    t.log.clear();
    t.model.RenameCheckedFiles();
    EXPECT_EQ(t.textsIn(renamer::kLogError), Lines(kChanged, " --> the source file changed since the scan, scan again !"));
    const std::map<std::string, apptest::FileMark> now = apptest::marksOf(r);
    for (size_t i = 0; i < kChanged; ++i) {
      const std::string file = std::string("src/") + kPictures[i].name;
      ASSERT_TRUE(now.count(file)) << file;
      EXPECT_TRUE(now.at(file) == left.at(file)) << file << " is not as the other program left it";
      EXPECT_TRUE(t.model.Rows()[i].Checked) << file;
    }
    EXPECT_FALSE(t.model.Rows()[kChanged].Checked) << "the unchanged picture is done";
    // Scanned again, each is taken as it now is: the upright ones get their date and no second turn, the
    // redated one its new date.
    t.model.ScanWithConfig();
    t.model.SetRowChecked(int(kChanged), false);  // done (a copy of it is there)
    for (size_t i : {0, 3}) ASSERT_EQ(t.model.Rows()[i].Orientation, "Normal");
    ASSERT_EQ(t.model.Rows()[4].OriginalDate, "02/01/2011 03:04:05");
    t.log.clear();
    t.model.RenameCheckedFiles();
    EXPECT_TRUE(t.textsIn(renamer::kLogError).empty()) << t.textsIn(renamer::kLogError)[0];
    EXPECT_TRUE(t.logged("Orientation is already Normal !"));
  }
}

// The same list run again and again without a new scan, as with the window left open, in every mode: each
// run finds the files the last one left as they are, and a date set by hand afterwards is written. The
// picture already named by the rule stays checked, so each run tries it again; without an Orientation tag,
// it is rewritten by the first run with the transform that turns nothing, and later runs have nothing left
// to do with it. A picture another program rewrites in place between two runs still gets its red line.
TEST(RenamerFaults, RunsOverTheSameListFindTheFilesTheLastOneLeft) {
  const std::string named = "DSC20040831-195258_Caplio.jpg";
  const struct {
    std::string name, picture;  // the picture below the sample photographs' jpg folder
  } kPicturesOf[] = {{named, "Ricoh_Caplio_RR330.jpg"},  // a shooting date and no Orientation tag
                     {"Nikon_D70.jpg", "Nikon_D70.jpg"},
                     {"p_turned.jpg", "orientation/landscape_6.jpg"}};
  const std::unique_ptr<renamer::PictureEditor> editor = renamer::NewJpegEditor();
  const std::unique_ptr<renamer::MetadataReader> reader = renamer::NewExifReader();
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    ScratchDir dir("faults-again");
    const std::string root = dir.path();
    for (const auto& p : kPicturesOf) writeFile(root + "src/" + p.name, readFile(vep::test::photosDir() + "/jpg/" + p.picture));
    std::string why;
    ASSERT_TRUE(editor->WriteDate(root + "src/p_turned.jpg", "2009:10:26 14:30:05", why)) << why;
    LoggedModel t;
    configure(t.model, root, mode);
    t.model.Config.FilterName = "*.*";
    t.model.Config.NameFormat = 1;
    t.model.Config.HourShift = 0;
    t.model.ScanWithConfig();
    ASSERT_EQ(t.model.Rows().size(), std::size(kPicturesOf));
    int again = -1;  // the row of the picture already named
    for (int i = 0; i < int(t.model.Rows().size()); ++i) {
      if (t.model.Rows()[size_t(i)].Name == named) again = i;
      t.model.SetRowChecked(i, true);
    }
    ASSERT_GE(again, 0);
    ASSERT_EQ(t.model.Rows()[size_t(again)].Orientation, "");
    const Lines none;
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const std::map<std::string, apptest::FileMark> before = apptest::marksOf(root);
      t.log.clear();
      t.model.RenameCheckedFiles();
      EXPECT_EQ(t.textsIn(renamer::kLogError), none);
      EXPECT_EQ(t.model.Rows()[size_t(again)].Checked, mode == 1) << "a name already right is tried again";
      // The row of a copy names its source, as it was.
      EXPECT_EQ(t.model.Rows()[size_t(again)].Orientation, mode == 2 ? "" : "Normal");
      if (run > 1) {
        EXPECT_TRUE(apptest::marksOf(root) == before) << "nothing left to do, and nothing done";
      }
    }
    // A date set by hand on each row is written into the file the row's new name is given.
    std::vector<std::string> placed;
    for (int i = 0; i < int(t.model.Rows().size()); ++i) {
      t.model.SetCorrectedDate(i, EncodeDateTimeParts(2011, 1, 2, 3, 4, i, 0));
      placed.push_back(root + (mode == 1 ? "src/" : "dst/") + t.model.Rows()[size_t(i)].NewName);
    }
    t.log.clear();
    t.model.RenameCheckedFiles();
    EXPECT_EQ(t.textsIn(renamer::kLogError), none);
    for (int i = 0; i < int(placed.size()); ++i) {
      EXPECT_EQ(reader->Read(placed[size_t(i)]).DatetimeOriginal, "2011:01:02 03:04:0" + std::to_string(i)) << placed[size_t(i)];
      EXPECT_FALSE(t.model.Rows()[size_t(i)].Checked);
    }
    // Another program rewrites a picture in place, its times set back, before the next date set by hand.
    const std::string changed = t.model.ItemFilePath(again);
    rewriteKeepingTimes(changed, {{reader->Read(changed).DatetimeOriginal, "2012:11:12 13:14:15"}});
    const std::map<std::string, apptest::FileMark> left = apptest::marksOf(root);
    t.model.SetCorrectedDate(again, EncodeDateTimeParts(2013, 1, 2, 3, 4, 5, 0));
    t.log.clear();
    t.model.RenameCheckedFiles();
    EXPECT_EQ(t.textsIn(renamer::kLogError), Lines{" --> the source file changed since the scan, scan again !"});
    EXPECT_TRUE(apptest::marksOf(root) == left) << "everything as the other program left it";
    EXPECT_TRUE(t.model.Rows()[size_t(again)].Checked);
  }
}

// Pictures that cannot be decoded (cut short with their orientation asking for a turn, cut short without
// one, their compressed data damaged) get no step in any mode, each with its red line: the file keeps its
// bytes, its name and its inode (a hard link to it still shares it), and nothing is placed for it.
TEST(RenamerFaults, UndecodablePicturesGetNoStep) {
  const std::string turned = readFile(vep::test::photosDir() + "/jpg/orientation/landscape_6.jpg");
  const std::string plain = readFile(vep::test::photosDir() + "/jpg/Reconyx_HC500_Hyperfire.jpg");
  std::string damaged = turned;
  const size_t scan = damaged.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  for (size_t i = scan + 400; i < scan + 440; ++i) damaged[i] = '\xFF';
  const struct {
    const char* name;
    std::string bytes;
  } kPicturesOf[] = {{"p1_cut_turned.jpg", turned.substr(0, turned.size() * 6 / 10)},
                     {"p2_cut_plain.jpg", plain.substr(0, plain.size() * 6 / 10)},
                     {"p3_damaged.jpg", damaged}};
  const TDateTime date = EncodeDateTimeParts(2010, 1, 2, 3, 4, 5, 0);
  for (int mode : {1, 2, 3}) {
    for (int format : {0, 1}) {
      if (format == 0 && mode != 1) continue;  // copies and moves of a file onto itself place nothing
      SCOPED_TRACE("mode " + std::to_string(mode) + ", name format " + std::to_string(format));
      ScratchDir dir("faults-undecodable");
      const std::string root = dir.path();
      for (const auto& p : kPicturesOf) {
        writeFile(root + "src/" + p.name, p.bytes);
        ASSERT_EQ(::link((root + "src/" + p.name).c_str(), (root + "link_" + p.name).c_str()), 0);
      }
      LoggedModel t;
      configure(t.model, root, mode);
      t.model.Config.NameFormat = format;
      t.model.ScanWithConfig();
      ASSERT_EQ(t.model.Rows().size(), 3u);
      for (int i = 0; i < 3; ++i) {
        t.model.SetCorrectedDate(i, date + i / SecsPerDay);
        t.model.SetRowChecked(i, true);
      }
      const std::map<std::string, apptest::FileMark> before = apptest::marksOf(root);
      t.log.clear();
      t.model.RenameCheckedFiles();
      EXPECT_EQ(apptest::marksOf(root), before) << "every file as it was, and no other";
      const Lines red = t.textsIn(renamer::kLogError);
      EXPECT_GE(red.size(), 3u);
      for (const auto& p : kPicturesOf) {
        struct stat a {}, b {};
        ::stat((root + "src/" + p.name).c_str(), &a);
        ::stat((root + "link_" + p.name).c_str(), &b);
        EXPECT_TRUE(a.st_ino == b.st_ino && a.st_nlink == 2) << p.name << ": its hard link is broken";
      }
      for (const renamer::PhotoRow& row : t.model.Rows()) EXPECT_TRUE(row.Checked) << row.Name;
    }
  }
}
