// The renaming run: every checked row is renamed in place, or copied or moved into the destination.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace renamer {

namespace {
// A file named like a temporary file of a run is told of as a leftover when the process its name gives is
// gone, and when its writer cannot be told, once it is this old (in days): a younger one may belong to a
// run that is still going.
constexpr TDateTime kLeftoverAge = 1.0;
// Copies are put in place a batch at a time: so many files, or so many bytes of them, whichever comes
// first. Flushing a batch costs the disk little more than flushing one file, and its lines wait until
// then, so a batch is kept short enough for the log to follow the run closely.
constexpr size_t kBatchFiles = 32;
constexpr int64_t kBatchBytes = int64_t(64) << 20;

struct RunEnd {
  Model& m;
  ~RunEnd() { m.LogLine("-- End of renaming", kLogStep); }
};
struct BusyGuard {
  std::function<void()> release;
  ~BusyGuard() { release(); }
};

const char* modeVerb(int mode) {
  switch (mode) {
    case 2: return "!! Copying then renaming picture ";
    case 3: return "!! Moving then renaming picture ";
    default: return "!! Renaming picture ";
  }
}

// Anything under the name counts: a file, a folder, a link that leads nowhere, a pipe.
bool nameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isYear(const std::string& text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find(PathDelim) == std::string::npos;
}

// A new name is a file name, in name format 2 below its year folder. Anything else (built from a header
// holding "/" or "..") would place the file outside the folder it is meant for.
bool validNewName(const std::string& newName) {
  const size_t slash = newName.find(PathDelim);
  if (slash == std::string::npos) return plainName(newName);
  return isYear(newName.substr(0, slash)) && plainName(newName.substr(slash + 1));
}

// The row's new name below the folder it is placed in. Name format 2 puts the year folder in front; in
// place, a file whose folder already is its year folder keeps that folder, or every run would move it one
// level deeper ("2008/2008/…").
std::string placedName(int mode, const PhotoRow& row) {
  const size_t slash = row.NewName.find(PathDelim);
  if (mode != 1 || slash == std::string::npos) return row.NewName;
  if (ExtractFileName(ExcludeTrailingPathDelimiter(row.Dir)) != row.NewName.substr(0, slash)) return row.NewName;
  return row.NewName.substr(slash + 1);
}

// Where the row's file goes: its own folder in place, else the destination folder.
std::string destinationOf(int mode, const std::string& destFolder, const PhotoRow& row) {
  return (mode == 1 ? AddBackslash(row.Dir) : AddBackslash(destFolder)) + placedName(mode, row);
}

// One file under two spellings ("dst//", "dst/./", a link to the folder) is still one file.
bool sameFile(const std::string& source, const std::string& destination) {
  return source == destination || (ExtractFileName(source) == ExtractFileName(destination) &&
                                   SameFolder(ExtractFilePath(source), ExtractFilePath(destination)));
}

// Creates the folder with its missing parents, each made by the batch, which removes it again when no
// file goes into it; false with the system's reason in err.
bool makeFolders(const std::string& folder, int& err, TPlacementBatch& batch) {
  const std::string dir = ExcludeTrailingPathDelimiter(folder);
  if (dir.empty() || DirectoryExists(dir)) return true;
  const std::string parent = ExtractFileDir(dir);
  if (!parent.empty() && parent != dir && !makeFolders(parent, err, batch)) return false;
  return batch.MakeFolder(dir, err);
}
}  // namespace

bool Model::refuseRun(int mode, const std::string& destFolder) {
  const bool anyChecked = std::any_of(rows_.begin(), rows_.end(), [](const PhotoRow& r) { return r.Checked; });
  if (!anyChecked) return false;
  if (mode != 1) {
    // An empty or relative destination would send every file wherever the working folder happens to be.
    if (destFolder.empty()) {
      LogError(" --> no destination directory is set !");
      return true;
    }
    if (destFolder[0] != PathDelim) {
      LogError(" --> the destination directory " + destFolder + " is not an absolute path !");
      return true;
    }
  }
  const std::string header = Trim(Config.Header);
  if (header.find(PathDelim) != std::string::npos || header == "." || header == "..") {
    LogError(" --> the header " + header + " cannot be part of a file name !");
    return true;
  }
  // The names were built when the list was scanned, perhaps with another header.
  for (const PhotoRow& row : rows_)
    if (row.Checked && !validNewName(row.NewName)) {
      LogError(" --> the new name " + row.NewName + " of " + AddBackslash(row.Dir) + row.Name +
               " is not a file name !");
      return true;
    }
  return false;
}

// A row of the run whose lines wait for its batch.
struct Model::HeldRow {
  enum class Kind { None, Copy, Move, Rewrite };
  // What the run did with the row's file, once that is known (see settleRow).
  enum class End {
    Left,       // nothing: the file is as it was under its name
    Copied,     // a copy of it is in place elsewhere; it is as it was
    Moved,      // it is under its new name (renamed or moved): Placed
    Rewritten,  // it keeps its name, rewritten: Placed
  };
  int Index = -1;
  std::vector<LogRecord> Lines;      // up to the outcome of the placement (everything, for a row done)
  std::vector<LogRecord> StepLines;  // the steps on the working copy, shown once it is in place
  std::string Temp;                  // what the batch holds for it (Forget takes it); "" when nothing
  std::string BatchDest;             // the name the batch gives its file
  Kind What = Kind::None;
  std::string NewName, NewDir;  // a moved row's caption and folder once its file is in place
  PhotoRow Before;      // the row before the steps refreshed it from the working copy
  bool Rotated = false, Dated = false;
  End Ended = End::Left;
  std::string Placed;
  bool Settled = false;  // the row shows how its handling ended
  int Shot = -1;         // the run's number of its shot, when the shot holds more than this file
};

std::string Model::PlacedAs(const std::string& Path) const {
  for (const Working& w : working_)
    if (w.Temp == Path) return w.Destination;
  return Path;
}

std::string Model::WorkingCopyOf(const std::string& Path) const {
  for (const Working& w : working_)
    if (w.Destination == Path || (!w.StandsFor.empty() && w.StandsFor == Path)) return w.Temp;
  return Path;
}

std::string PlacementReason(int Error) {
  return Error == kFileChangedError ? std::string("the file was changed by another program meanwhile")
                                    : SysErrorMessage(Error);
}

namespace {
constexpr const char* kChanged = " --> the source file changed since the scan, scan again !";
}  // namespace

// The run acts on a row's file only while it is the file the row was read from: its texts (the date behind
// the new name and the date written back, the orientation that says how to turn it) belong to that file.
// Another picture put under the name, or the same one turned or redated by another program since the scan,
// would get a date or a turn that is not its own. Its size and modification time do not tell: programs
// that rewrite a picture in place commonly set its old time back, and keep its size. The change time
// they cannot set back, so the file must agree on it as well; one whose permissions or owner changed
// meanwhile is refused for the same reason, which errs on the safe side.
bool Model::sameAsScanned(const PhotoRow& row, const std::string& path, TFileIdentity& now) const {
  if (!FileIdentityOf(path, now)) return false;
  if (row.File.Size < 0) return true;  // a row that knows no file (nothing to compare)
  return now == row.File;
}

// A row whose file the run itself renamed or rewrote: the file is the one it placed, whose change time
// the placement moved. (A file that cannot be examined keeps the old stamp, which no file agrees with.)
void Model::restamp(PhotoRow& row, const std::string& path) {
  TFileIdentity placed;
  if (FileIdentityOf(path, placed)) row.File = placed;
}

// Every row's handling ends here, whatever its outcome, so that the row names its file under the name it
// now has, as that file now is; a later run, or a date set by hand, then acts on it without a new scan.
// The steps refreshed the row from their working copy: a copy of the file under a temporary name, another
// file. When that copy took the file's place, the row is stamped again from the placed file; when it was
// given up, or nothing was placed for the row, the file is as it was and so is the row. A copied row
// names its source, which the run left as it was and the steps read as it is.
void Model::settleRow(HeldRow& h) {
  h.Settled = true;
  PhotoRow& row = rows_[size_t(h.Index)];
  const std::vector<std::string> shown = row.Columns();
  switch (h.Ended) {
    case HeldRow::End::Left: {
      const bool checked = row.Checked;
      row = h.Before;
      row.Checked = checked;
      break;
    }
    case HeldRow::End::Copied:
      break;
    case HeldRow::End::Moved:
      row.Name = h.NewName;
      row.Dir = h.NewDir;
      restamp(row, h.Placed);
      break;
    case HeldRow::End::Rewritten:
      restamp(row, h.Placed);
      break;
  }
  if (View.RowChanged && row.Columns() != shown) View.RowChanged(h.Index);
  // A file renamed, moved or copied is done; one whose name was already right is tried again by the next run.
  if (h.Ended == HeldRow::End::Moved || h.Ended == HeldRow::End::Copied) SetRowChecked(h.Index, false);
}

// The working files of a killed run are removed by the next start, from the run's record, which names
// every one of them. A file that merely looks like one, with no record to name it, may be anything,
// the user's own picture among others: it stays, and the folders this run places files in say so of each
// before the first row, so that the lines stand apart from the pictures' handling. A folder the run
// creates holds nothing yet.
void Model::tellLeftovers(int mode, const std::string& destFolder) {
  std::vector<std::string> seen;
  const TDateTime now = Clock ? Clock() : Now();
  for (const PhotoRow& row : rows_) {
    if (!row.Checked) continue;
    const std::string folder = ExtractFilePath(destinationOf(mode, destFolder, row));
    if (std::find(seen.begin(), seen.end(), folder) != seen.end() || !DirectoryExists(folder)) continue;
    seen.push_back(folder);
    for (const std::string& path : CopyLeftoversIn(folder, now - kLeftoverAge))
      LogLine(path + " looks like a leftover of another start, but no record names it: it is left as it is", kLogInfo);
  }
}

namespace {
// "; removed A, B" for the files a repair removed, so that none goes unsaid.
std::string removedText(const TPlacementRepair& r) {
  std::string text;
  for (const std::string& path : r.Removed) text += (text.empty() ? "; removed " : ", ") + path;
  return text;
}

// Why a file (or shot) of an interrupted run is left as it is.
std::string leftReason(const TPlacementRepair& r) {
  if (r.Error == kFileChangedError) return r.Path + " was changed or replaced by another program since";
  if (r.Error == EEXIST) return (r.Path == r.Dest ? "its new name " : "its old name ") + r.Path + " is taken by another file";
  if (r.Error == ENOENT) return r.Path + " is no longer there";
  return r.Path + " cannot be changed: " + SysErrorMessage(r.Error);
}

// "A and 3 more" for the files a record names.
std::string someOf(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::string();
  return paths.front() + (paths.size() > 1 ? " and " + IntToStr(int(paths.size()) - 1) + " more" : std::string());
}

// Why the shots of a kept record wait: the files in their way, and what stops the repair there.
std::string keptReason(const TPlacementRepair& r) {
  if (r.Error == ENOENT) return "names files that are not where it left them (" + someOf(r.Others) + ")";
  return "names files that cannot be changed now (" + someOf(r.Others) + ": " +
         (r.Error == kFileChangedError ? std::string("changed by another program meanwhile") : SysErrorMessage(r.Error)) +
         ")";
}
}  // namespace

// A run killed while it placed a batch left the batch's record: each of its shots is brought to one state
// before anything is listed, so that the scan sees every picture once, under the one name it now has.
// Done and taken back are told in black, with every file removed; a file or shot left as it is in red
// with the reason, and so is a record refused, kept for shots that cannot be settled whole now, or that
// cannot be removed. The repair runs beside the window's event loop, as a wait for another start's does.
bool Model::RecoverInterruptedRuns() {
  bool clean = true;
  recovering_ = true;
  BusyGuard done{[this] { recovering_ = false; }};
  const auto served = [this](const std::function<void()>& work) { WaitServed ? WaitServed(work) : work(); };
  const std::vector<TPlacementRepair> repairs = RecoverPlacements(
      [&](const std::function<void()>& wait) {
        LogLine("Another start is finishing an interrupted run: waiting until it is done", kLogInfo);
        served(wait);
      },
      served);
  for (const TPlacementRepair& r : repairs) {
    using Done = TPlacementRepair::Done;
    switch (r.What) {
      case Done::Finished:
        LogLine("An interrupted run is finished: " +
                    (r.Kind == TPlacementKind::Rewrite ? r.Dest + " is rewritten"
                     : r.Kind == TPlacementKind::Copy  ? r.Source + " is copied to " + r.Dest
                                                       : r.Source + " is now " + r.Dest) +
                    removedText(r),
                kLogInfo);
        break;
      case Done::TakenBack:
        LogLine("An interrupted run is taken back: " + r.Source + " is left as it was" + removedText(r), kLogInfo);
        break;
      case Done::Left: {
        std::string both;
        for (const auto& [old, placed] : r.Twice)
          both += r.Others.empty() ? ", and the picture is under both names " + placed + " and " + old
                                   : (both.empty() ? "; under both names: " : ", ") + old + " and " + placed;
        const std::string what = r.Others.empty() ? r.Source
                                                  : "the shot of " + r.Source + " (" + IntToStr(int(r.Others.size()) + 1) + " files)";
        LogError("An interrupted run is left as it is for " + what + ": " + leftReason(r) + both + removedText(r) + " !");
        clean = false;
        break;
      }
      case Done::WorkingFileRemoved:
        LogLine("Removing the leftover of an interrupted run " + r.Path, kLogInfo);
        break;
      case Done::FolderRemoved:
        LogLine("Removing the empty folder of an interrupted run " + r.Path, kLogInfo);
        break;
      case Done::RecordRefused:
        LogError("The record of an interrupted run " + r.Path + " is refused, nothing it names is changed: " +
                 r.Reason + " !");
        clean = false;
        break;
      case Done::RecordKept:
        LogError("The record of an interrupted run " + r.Path + " " + keptReason(r) +
                 ": their shots are left as they stand, and it is kept for the next start" + removedText(r) + " !");
        clean = false;
        break;
      case Done::RecordNotRemoved:
        LogError("The record of an interrupted run " + r.Path + " cannot be removed: " + r.Reason + " !");
        clean = false;
        break;
    }
  }
  return clean;
}

// The folder a file goes into, created when missing (logged). The batch flushes the folders created with
// it, and removes those that no file went into. False (logged in red) when it cannot be made.
bool Model::prepareFolder(const std::string& folder, TPlacementBatch& batch, const std::string& failed) {
  if (DirectoryExists(folder)) return true;
  LogLine("Creating destination directory " + folder, kLogInfo);
  int err = 0;
  if (makeFolders(folder, err, batch)) return true;
  LogError(failed + SysErrorMessage(err));
  return false;
}

// A rename waiting for the rest of its shot: once every other file of the shot is ready to go too, the
// row's file goes into the batch, which renames it with the others at Commit.
struct Model::DeferredMove {
  size_t Held = 0;  // its row in the run's held rows
  std::string Source, Destination;
  PictureEditor::Applies Applies;
  bool StepsDone = false;  // the steps ran on a working copy that changed nothing; their lines wait
  TFileIdentity Was;       // the file as the run found it
};

// The steps asked for, on Path. A picture of a kind a step does not apply to (a raw file is dated but not
// turned, a sidecar neither) gets it only to be told so, and is placed under the name the rule gives, so
// that it keeps the same name as its JPEG.
void Model::runSteps(HeldRow& h, const std::string& path, PictureEditor::Applies applies, bool autoRotate,
                     bool correctDate, bool& did) {
  struct Reset {
    PictureEditor::Applies& applies;
    ~Reset() { applies = {}; }
  } reset{applies_};
  applies_ = applies;
  stepFailed_ = false;
  // A date written back changes the file as much as a turn does, so either counts as work done: a run
  // that only corrected dates must not end saying "Nothing to do !!!".
  h.Rotated = autoRotate && AutoRotateRow && AutoRotateRow(h.Index, path);
  h.Dated = correctDate && CorrectRowDate && CorrectRowDate(h.Index, path);
  did = did || h.Rotated || h.Dated;
}

// Renames or moves the row's file by one rename, logged; false (in red) when it stays where it was. The
// row is followed to its file.
bool Model::moveNow(HeldRow& h, const std::string& source, const std::string& destination, int mode) {
  const std::string failed = mode == 2 ? " --> Error while renaming (copy mode) ! " : " --> Error while renaming ! ";
  TTransferFailure failure;
  if (MoveFile(source, destination, nullptr, &failure)) {
    h.Ended = HeldRow::End::Moved;
    h.Placed = destination;
    LogLine(" --> OK !", kLogInfo);
    return true;
  }
  if (failure.CopyInPlace) {
    LogError(failed + "The copy is in place, but the source could not be removed: " + SysErrorMessage(failure.Error));
  } else {
    LogError(failure.Error == EEXIST ? std::string(" --> the destination file already exists !")
                                     : failed + SysErrorMessage(failure.Error));
  }
  return false;
}

Model::Placement Model::placeRow(int index, int mode, const std::string& destFolder, bool autoRotate,
                                 bool correctDate, TPlacementBatch& batch, std::vector<HeldRow>& held, bool& did,
                                 std::vector<DeferredMove>* Defer) {
  const PhotoRow row = rows_[size_t(index)];
  const std::string source = AddBackslash(row.Dir) + row.Name;
  const std::string newName = placedName(mode, row);
  const std::string destination = destinationOf(mode, destFolder, row);
  const bool steps = (autoRotate && AutoRotateRow) || (correctDate && CorrectRowDate);
  // Whether a step asked for applies to a picture of this kind (and so has a working copy to change).
  auto changes = [&](PictureEditor::Applies a) {
    return (autoRotate && AutoRotateRow && a.Turn) || (correctDate && CorrectRowDate && a.Date);
  };
  held.emplace_back();
  const size_t heldIndex = held.size() - 1;
  HeldRow& h = held.back();
  h.Index = index;
  h.NewName = newName;
  h.NewDir = mode == 3 ? AddBackslash(destFolder) : row.Dir;
  h.Before = row;
  heldLog_ = &h.Lines;
  LogLine(modeVerb(mode) + source + " to " + destination, kLogInfo);
  // Each failure line is followed by its reason (the system's, or what changed), so that the user can act.
  const std::string failed = mode == 2 ? " --> Error while renaming (copy mode) ! " : " --> Error while renaming ! ";

  // The follow-up steps only touch the row's own picture: one this row places, or, renamed or moved, the
  // file itself when it already stands under its right name. A file that was in the way belongs to someone
  // else (turning or redating it would change a picture the user never asked about), and a copy whose
  // destination is its own source places nothing, so the original is left as it was.
  TFileIdentity now;
  std::string temp;
  TTransferFailure failure;
  PictureEditor::Applies applies{false, false};  // which steps apply to the picture's kind
  if (sameFile(source, destination)) {
    LogLine(" --> Picture name already OK !", kLogInfo);
    if (!FileExists(source)) return Placement::Done;
    // Whatever the mode, and with steps or without, a file changed since the scan is said to be so: the
    // row no longer describes it.
    if (!sameAsScanned(row, source, now)) {
      LogError(kChanged);
      return Placement::Refused;
    }
    // A copy whose destination is its own source places nothing, and its source must stay as it was;
    // renamed or moved, the picture is the row's own, and gets its steps where it stands.
    if (mode == 2 || !steps) return Placement::Done;
    applies = editor()->Edits(source);
    if (!changes(applies)) {
      runSteps(h, source, applies, autoRotate, correctDate, did);
      return Placement::Done;
    }
    // The steps work on a copy that replaces the file once complete on the disk; the file keeps its
    // bytes (and, when no step changes anything, its inode) until then.
    temp = batch.Rewrite(source, &now, &failure);
    if (temp.empty()) {
      LogError(failure.Error == kFileChangedError ? std::string(kChanged)
                                                  : " --> The picture is left as it was: " + PlacementReason(failure.Error));
      return Placement::Refused;
    }
    h.What = HeldRow::Kind::Rewrite;
  } else {
    did = true;
    if (!FileExists(source)) {
      LogError(" --> the source file does not exists anymore !");
      return Placement::Refused;
    }
    if (!sameAsScanned(row, source, now)) {
      LogError(kChanged);
      return Placement::Refused;
    }
    if (nameTaken(destination) || batch.Promised(destination)) {
      LogError(" --> the destination file already exists !");
      return Placement::Refused;
    }
    if (steps) applies = editor()->Edits(source);
    // A copy, and a move followed by steps that apply to it, wait for the batch.
    const bool pending = mode == 2 || changes(applies);
    if (!prepareFolder(ExtractFilePath(destination), batch, failed)) return Placement::Refused;
    // Each of these takes the destination's name only when it is free, as the kernel resolves the path at
    // that moment: nothing is ever replaced, also when another file appeared since the test above.
    if (!pending) {
      // Without steps a rename or move is one rename: the picture is always under exactly one name. Steps
      // that do not apply to it are told so once it is in place.
      if (Defer) {
        Defer->push_back({heldIndex, source, destination, applies, false, now});
        return Placement::Deferred;
      }
      if (!moveNow(h, source, destination, mode)) return Placement::Refused;
      if (steps) runSteps(h, destination, applies, autoRotate, correctDate, did);
      return Placement::Done;
    }
    // The picture is copied beside its destination (a copy does not keep the file's date; a move keeps
    // it), turned and dated there, and takes its name with the batch, complete on the disk; a moved
    // picture's old name goes only after that. At every moment the picture is as it was under its old
    // name, or complete under its new one. (A copy made and placed at once, as the X95 copy does, would
    // put the picture under its new name before its steps, and flush the disk for every file.)
    temp = mode == 2 ? batch.Copy(source, destination, false, &now, &failure) : batch.Move(source, destination, &now, &failure);
    if (temp.empty()) {
      LogError(failure.Error == EEXIST              ? std::string(" --> the destination file already exists !")
               : failure.Error == kFileChangedError ? std::string(kChanged)
                                                    : failed + PlacementReason(failure.Error));
      return Placement::Refused;
    }
    h.What = mode == 2 ? HeldRow::Kind::Copy : HeldRow::Kind::Move;
  }

  working_.push_back({temp, destination, h.What == HeldRow::Kind::Copy ? std::string() : source});
  heldLog_ = &h.StepLines;
  runSteps(h, temp, applies, autoRotate, correctDate, did);
  heldLog_ = &h.Lines;
  auto steplinesNow = [&] {
    h.Lines.insert(h.Lines.end(), h.StepLines.begin(), h.StepLines.end());
    h.StepLines.clear();
  };
  auto giveUp = [&] {
    batch.Forget(temp);
    working_.pop_back();
    h.Temp.clear();
    h.What = HeldRow::Kind::None;
  };
  if (stepFailed_) {
    // A picture whose steps cannot all be done is not placed at all: it stays as it was under its old
    // name, rather than take its new name without the turn or the date that name stands for. Its row
    // shows that file again and stays checked.
    const HeldRow::Kind what = h.What;
    giveUp();
    steplinesNow();
    if (what == HeldRow::Kind::Copy)
      LogError(" --> Not copied: the picture is left as it was !");
    else if (what == HeldRow::Kind::Move)
      LogError(mode == 3 ? " --> Not moved: the picture is left as it was !"
                         : " --> Not renamed: the picture is left as it was !");
    return Placement::Refused;
  }
  if (h.Rotated || h.Dated || h.What == HeldRow::Kind::Copy) {
    h.Temp = temp;  // put in place with the batch
    h.BatchDest = h.What == HeldRow::Kind::Rewrite ? source : destination;
    return Placement::Pending;
  }
  // Nothing was asked of the working copy: it goes, and the file is left as it is or moved by one rename
  // (either way its row names it again as it was, or as it is once moved).
  const HeldRow::Kind what = h.What;
  giveUp();
  if (what == HeldRow::Kind::Rewrite) {
    steplinesNow();
    return Placement::Done;
  }
  if (Defer) {
    Defer->push_back({heldIndex, source, destination, applies, true, now});
    return Placement::Deferred;
  }
  const bool moved = moveNow(h, source, destination, mode);
  if (moved) steplinesNow();
  h.StepLines.clear();
  return moved ? Placement::Done : Placement::Refused;
}

// A shot's files are placed together or not at all: each is made ready in turn (its working copy made
// and changed in the batch, or its rename put off), and only when all are does any go into the batch's
// group, which places them together at Commit; its record lets the next start finish or take back a shot
// a kill cut in two. When one is refused, the others are left under their old names too, each saying
// which held it back.
void Model::runShot(const std::vector<int>& shot, int mode, const std::string& destFolder, bool autoRotate,
                    bool correctDate, TPlacementBatch& batch, std::vector<HeldRow>& held, bool& did) {
  const size_t first = held.size();
  std::vector<DeferredMove> deferred;
  const bool together = shot.size() > 1;
  std::vector<DeferredMove>* defer = together ? &deferred : nullptr;
  int refused = -1;
  if (together) batch.BeginGroup();
  for (int index : shot) {
    if (!rows_[size_t(index)].Checked) continue;
    const Placement p = placeRow(index, mode, destFolder, autoRotate, correctDate, batch, held, did, defer);
    if (p == Placement::Refused) {
      refused = index;
      break;
    }
  }
  // The put-off renames, now that every other file of the shot is ready. Steps that do not apply to such
  // a file are told so once it is in place.
  const bool steps = (autoRotate && AutoRotateRow) || (correctDate && CorrectRowDate);
  for (size_t k = 0; refused < 0 && k < deferred.size(); ++k) {
    const DeferredMove& d = deferred[k];
    HeldRow& h = held[d.Held];
    heldLog_ = &h.Lines;
    TTransferFailure failure;
    const std::string handle = batch.Rename(d.Source, d.Destination, &d.Was, &failure);
    if (handle.empty()) {
      LogError(failure.Error == EEXIST              ? std::string(" --> the destination file already exists !")
               : failure.Error == kFileChangedError ? std::string(kChanged)
               : mode == 2                          ? " --> Error while renaming (copy mode) ! " + PlacementReason(failure.Error)
                                                    : " --> Error while renaming ! " + PlacementReason(failure.Error));
      h.StepLines.clear();
      refused = h.Index;
      break;
    }
    h.Temp = handle;
    h.BatchDest = d.Destination;
    h.What = HeldRow::Kind::Move;
    if (!d.StepsDone && steps) {
      heldLog_ = &h.StepLines;
      runSteps(h, d.Destination, d.Applies, autoRotate, correctDate, did);
    }
  }
  if (together) batch.EndGroup();
  if (refused >= 0) holdBack(shot, first, refused, mode, destFolder, batch, held);
  heldLog_ = nullptr;
  // A row whose file waits for its batch is settled when the batch is put in place; so is every row of
  // its shot, which goes back to its old name if the batch cannot place the shot whole.
  bool waits = false;
  for (size_t i = first; i < held.size(); ++i) {
    if (together) held[i].Shot = shots_;
    waits = waits || !held[i].Temp.empty();
  }
  ++shots_;
  for (size_t i = first; i < held.size(); ++i)
    if (held[i].Temp.empty() && !held[i].Settled && !(together && waits)) settleRow(held[i]);
}

// Every file of the shot but the refused one is left as it was: a working copy made for it is given up, and
// what its steps did there with it; one not yet tried is not tried. Each says which file held it back.
void Model::holdBack(const std::vector<int>& shot, size_t first, int refused, int mode, const std::string& destFolder,
                     TPlacementBatch& batch, std::vector<HeldRow>& held) {
  const std::string line = " --> Left as it was with its shot: " + rows_[size_t(refused)].Name + " was refused !";
  for (int index : shot) {
    if (index == refused) continue;
    const auto it = std::find_if(held.begin() + std::ptrdiff_t(first), held.end(),
                                 [&](const HeldRow& h) { return h.Index == index; });
    if (it == held.end()) {
      // Not tried: only its first line.
      const PhotoRow& row = rows_[size_t(index)];
      held.emplace_back();
      HeldRow& h = held.back();
      h.Index = index;
      h.Before = row;
      heldLog_ = &h.Lines;
      LogLine(modeVerb(mode) + AddBackslash(row.Dir) + row.Name + " to " + destinationOf(mode, destFolder, row), kLogInfo);
      LogError(line);
      continue;
    }
    HeldRow& h = *it;
    if (h.Ended != HeldRow::End::Left) continue;  // put back by now, or not: said so above
    if (!h.Temp.empty()) {
      batch.Forget(h.Temp);
      working_.erase(std::remove_if(working_.begin(), working_.end(), [&](const Working& w) { return w.Temp == h.Temp; }),
                     working_.end());
      h.Temp.clear();
    }
    h.What = HeldRow::Kind::None;
    h.Rotated = h.Dated = false;
    // What was said of the copy's steps, and of a rename taken back, no longer holds. The folders made
    // keep their lines: the batch removes those no file went into, and says so.
    h.StepLines.clear();
    std::vector<LogRecord> kept;
    for (size_t k = 0; k < h.Lines.size(); ++k)
      if (k == 0 || h.Lines[k].Text.rfind("Creating destination directory ", 0) == 0) kept.push_back(h.Lines[k]);
    h.Lines = std::move(kept);
    heldLog_ = &h.Lines;
    LogError(line);
  }
  heldLog_ = nullptr;
}

void Model::commitBatch(TPlacementBatch& batch, std::vector<HeldRow>& held) {
  const std::vector<TPlacementBatch::Outcome> outcomes = batch.Commit();
  working_.clear();
  if (!batch.RecordFailure().empty() && !recordFailureTold_) {
    recordFailureTold_ = true;
    LogError(" --> The run can keep no record of what it places (" + batch.RecordFailure() +
             "): a crash may leave a picture under both its names, and hidden working files (" + kCopyTempPrefix +
             "…) and empty folders of its own, which no later start removes !");
  }
  // Each waiting row's outcome, by the name the batch gave its file (a shot's renames go in after the
  // rest of it).
  std::map<std::string, TPlacementBatch::Outcome> byDest;
  for (const TPlacementBatch::Outcome& o : outcomes) byDest.emplace(o.Dest, o);
  std::vector<TPlacementBatch::Outcome> of(held.size());
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i].Temp.empty()) continue;
    const auto it = byDest.find(held[i].BatchDest);
    of[i] = it != byDest.end() ? it->second : TPlacementBatch::Outcome{"", EIO, 0, {}};
  }
  // A shot one of whose files did not take its place is left as it was: the batch took back its other
  // files. Each is told which file held it back.
  std::map<int, std::string> refusedIn;
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i].Temp.empty() || of[i].Error == 0 || held[i].Shot < 0) continue;
    const std::string name =
        of[i].Error == kHeldBackError ? ExtractFileName(of[i].HeldBy) : rows_[size_t(held[i].Index)].Name;
    refusedIn.emplace(held[i].Shot, name);
  }
  auto heldBackLine = [&](const HeldRow& row) {
    return " --> Left as it was with its shot: " + refusedIn.at(row.Shot) + " was refused !";
  };
  // Each row's lines in their order; a placement is reported done only now that it is on the disk.
  for (size_t i = 0; i < held.size(); ++i) {
    HeldRow& row = held[i];
    if (row.Temp.empty()) {
      // A file of a shot with nothing to place (its name already right), or one held back before its
      // batch.
      if (!row.Settled) settleRow(row);
      emitHeld(row.Lines);
      continue;
    }
    emitHeld(row.Lines);
    const TPlacementBatch::Outcome& outcome = of[i];
    const int error = outcome.Error;
    // The row follows the placed file, or (when nothing took its place) shows its file as it still is.
    row.Placed = outcome.Dest;
    if (row.What == HeldRow::Kind::Rewrite) {
      // The file keeps its name; what the steps did reaches it now, or not at all.
      if (error != kHeldBackError) emitHeld(row.StepLines);
      row.Ended = error == 0 ? HeldRow::End::Rewritten : HeldRow::End::Left;
      settleRow(row);
      if (error == kHeldBackError) {
        LogError(heldBackLine(row));
      } else if (error != 0) {
        const std::string why = PlacementReason(error);
        if (row.Rotated) LogError(" --> Error while rotating lossless ! " + why);
        if (row.Dated) LogError(" --> Error while writing the EXIF datetime ! " + why);
      }
      continue;
    }
    const bool copy = row.What == HeldRow::Kind::Copy;
    // A move complete in its new place whose source could not be removed is still in its old one too: the
    // row goes on naming that.
    row.Ended = error != 0 || outcome.SourceError != 0 ? HeldRow::End::Left
                : copy                                 ? HeldRow::End::Copied
                                                       : HeldRow::End::Moved;
    settleRow(row);
    if (error == 0 && outcome.SourceError != 0) {
      LogError(" --> Error while renaming ! The copy is in place, but the source could not be removed: " +
               PlacementReason(outcome.SourceError));
      emitHeld(row.StepLines);
    } else if (error == 0) {
      LogLine(" --> OK !", kLogInfo);
      emitHeld(row.StepLines);
    } else {
      // What the steps did went with the copy; the row shows its file as it still is.
      if (error == EEXIST)
        LogError(" --> the destination file already exists !");
      else if (error == kFileChangedError)
        LogError(kChanged);
      else if (error == kHeldBackError)
        LogError(heldBackLine(row));
      else
        LogError((copy ? " --> Error while renaming (copy mode) ! " : " --> Error while renaming ! ") + PlacementReason(error));
    }
  }
  held.clear();
  for (const std::string& folder : batch.FoldersRemoved())
    LogLine("Removing destination directory " + IncludeTrailingPathDelimiter(folder) + " again: no file went into it",
            kLogInfo);
}

void Model::RenameCheckedFiles() {
  if (Busy()) return;
  setBusy(false, true);
  BusyGuard busy{[this] { setBusy(false, false); }};

  LogBlankLine();
  LogLine("-- Start of renaming", kLogStep);
  RunEnd end{*this};
  const int mode = (Config.Mode == 2 || Config.Mode == 3) ? Config.Mode : 1;
  // Blanks typed around the folder are no part of its name.
  const std::string destFolder = Trim(Config.Destination);
  const bool autoRotate = Config.AutoRotate;
  const bool correctDate = Config.CorrectDateTime;
  bool did = false;
  if (refuseRun(mode, destFolder)) return;

  // Copies, and pictures that get steps, are written under temporary names, turned and dated there, and
  // put in place a batch at a time (TPlacementBatch): one flush of the disk for the whole batch instead
  // of one for every file and every step, and no picture is ever under its new name before it is
  // complete on the disk. The log says a picture is done only once it is, so the lines of a batch's rows
  // wait for it.
  TPlacementBatch batch;
  std::vector<HeldRow> held;
  struct Release {
    Model& m;
    std::vector<HeldRow>& held;
    ~Release() {
      // Left early (an exception): what was logged is shown; the copies not yet in place are removed
      // with the batch.
      m.heldLog_ = nullptr;
      m.working_.clear();
      for (HeldRow& row : held) {
        // A picture whose file goes with the batch, or whose handling was cut short, is as it was: so is
        // its row.
        if (!row.Settled) m.rows_[size_t(row.Index)] = row.Before;
        m.emitHeld(row.Lines);
        m.emitHeld(row.StepLines);
      }
    }
  } release{*this, held};

  recordFailureTold_ = false;
  tellLeftovers(mode, destFolder);
  const std::vector<std::vector<int>> shots = checkedShots();
  // What the run holds is told where a shot holds more than one file (a folder of plain JPEGs has none).
  if (std::any_of(shots.begin(), shots.end(), [](const std::vector<int>& shot) { return shot.size() > 1; }))
    LogLine(shotSummary(shots), kLogInfo);
  for (const std::string& line : splitShots(mode)) LogLine(line, kLogInfo);
  for (const std::vector<int>& shot : shots) {
    runShot(shot, mode, destFolder, autoRotate, correctDate, batch, held, did);
    heldLog_ = nullptr;
    // Nothing waiting: the row's lines go out at once.
    if (batch.Count() == 0 || batch.Count() >= kBatchFiles || batch.Bytes() >= kBatchBytes || held.size() >= kBatchFiles)
      commitBatch(batch, held);
    else if (ProcessMessages)
      ProcessMessages();  // the lines wait, the window does not
  }
  commitBatch(batch, held);
  if (!did) LogLine("Nothing to do !!!", kLogInfo);
}

}  // namespace renamer
