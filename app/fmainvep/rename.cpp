// The renaming run: every checked row is renamed in place, or copied or moved into the destination.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace renamer {

namespace {
// Temporary files of an interrupted copy are removed once they are this old (in days): a younger one may
// belong to a copy that is still running.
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

// One file under two spellings ("dst//", "dst/./", a link to the folder) is still one file.
bool sameFile(const std::string& source, const std::string& destination) {
  return source == destination || (ExtractFileName(source) == ExtractFileName(destination) &&
                                   SameFolder(ExtractFilePath(source), ExtractFilePath(destination)));
}

// Creates the folder with its missing parents, telling the batch (when there is one) about each;
// false with the system's reason in err.
bool makeFolders(const std::string& folder, int& err, TPlacementBatch* batch) {
  const std::string dir = ExcludeTrailingPathDelimiter(folder);
  if (dir.empty() || DirectoryExists(dir)) return true;
  const std::string parent = ExtractFileDir(dir);
  if (!parent.empty() && parent != dir && !makeFolders(parent, err, batch)) return false;
  if (CreateDir(dir)) {
    if (batch) batch->FolderCreated(dir);
    return true;
  }
  err = errno;
  if (DirectoryExists(dir)) return true;  // made by someone else meanwhile
  if (err == EEXIST) err = ENOTDIR;       // a file in the folder's place
  return false;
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

// A row of a copy run whose lines wait for its batch.
struct Model::HeldRow {
  int Index = -1;
  std::vector<LogRecord> Lines;      // up to the copy's outcome
  std::vector<LogRecord> StepLines;  // the steps on the copy
  std::string Temp;                  // the copy under its temporary name; "" when none was made
  bool Rewrite = false;              // Temp is the rewrite of a file already in place, not a new copy
  bool Rotated = false, Dated = false;
  bool StepFailed = false;
};

std::string Model::PlacedAs(const std::string& Path) const {
  for (const auto& [temp, destination] : working_)
    if (temp == Path) return destination;
  return Path;
}

std::string Model::WorkingCopyOf(const std::string& Path) const {
  for (const auto& [temp, destination] : working_)
    if (destination == Path) return temp;
  return Path;
}

Model::Placement Model::placeRow(int mode, const std::string& source, const std::string& destination,
                                 std::vector<std::string>& cleanedFolders, TPlacementBatch* batch, std::string& temp) {
  const std::string failed = mode == 2 ? " --> Error while renaming (copy mode) ! " : " --> Error while renaming ! ";
  if (!FileExists(source)) {
    LogError(" --> the source file does not exists anymore !");
    return Placement::None;
  }
  if (nameTaken(destination) || (batch && batch->Promised(destination))) {
    LogError(" --> the destination file already exists !");
    return Placement::None;
  }
  const std::string folder = ExtractFilePath(destination);
  if (DirectoryExists(folder)) {
    if (std::find(cleanedFolders.begin(), cleanedFolders.end(), folder) == cleanedFolders.end()) {
      cleanedFolders.push_back(folder);
      const TDateTime now = Clock ? Clock() : Now();
      for (const std::string& path : RemoveCopyLeftovers(folder, now - kLeftoverAge))
        LogLine("Removing the leftover of an interrupted copy " + path, kLogInfo);
    }
  } else {
    LogLine("Creating destination directory " + folder, kLogInfo);
    int err = 0;
    if (!makeFolders(folder, err, batch)) {
      LogError(failed + SysErrorMessage(err));
      return Placement::None;
    }
  }

  // Both place the file under the destination's name only when it is free, as the kernel resolves the
  // path at that moment: nothing is ever replaced, also when another file appeared since the test above.
  TTransferFailure failure;
  if (batch && mode == 2) {
    temp = batch->Copy(source, destination, nullptr, &failure);
    if (!temp.empty()) return Placement::Pending;
  } else if (mode == 2 ? CopyFile(source, destination, true, nullptr, &failure)
                       : MoveFile(source, destination, nullptr, &failure)) {
    return Placement::Placed;
  }
  if (failure.CopyInPlace) {
    LogError(failed + "The copy is in place, but the source could not be removed: " + SysErrorMessage(failure.Error));
    return Placement::CopyKeptSource;
  }
  if (failure.Error == EEXIST)
    LogError(" --> the destination file already exists !");
  else
    LogError(failed + SysErrorMessage(failure.Error));
  return Placement::None;
}

void Model::commitBatch(TPlacementBatch& batch, std::vector<HeldRow>& held) {
  const std::vector<TPlacementBatch::Outcome> outcomes = batch.Commit();
  working_.clear();
  // Each row's lines in their order; a copy is reported done only now that it is on the disk.
  size_t next = 0;
  for (const HeldRow& row : held) {
    emitHeld(row.Lines);
    if (row.Temp.empty()) continue;
    const int error = next < outcomes.size() ? outcomes[next++].Error : EIO;
    if (row.Rewrite) {
      // The file is in place already; what the steps did reaches it now, or not at all.
      emitHeld(row.StepLines);
      if (error != 0) {
        const std::string why = SysErrorMessage(error);
        if (row.Rotated) LogError(" --> Error while rotating lossless ! " + why);
        if (row.Dated) LogError(" --> Error while writing the EXIF datetime ! " + why);
      }
      if (error != 0 || row.StepFailed) SetRowChecked(row.Index, true);
      continue;
    }
    if (error == 0) {
      SetRowChecked(row.Index, false);
      LogLine(" --> OK !", kLogInfo);
      emitHeld(row.StepLines);
      // The row is not done: it stays checked, so that it is seen and can be tried again.
      if (row.StepFailed) SetRowChecked(row.Index, true);
    } else if (error == EEXIST) {
      // Taken since the copy began; what the steps did to the copy went with it.
      LogError(" --> the destination file already exists !");
    } else {
      LogError(" --> Error while renaming (copy mode) ! " + SysErrorMessage(error));
    }
  }
  held.clear();
}

void Model::RenameCheckedFiles() {
  if (Busy()) return;
  setBusy(false, true);
  BusyGuard busy{[this] { setBusy(false, false); }};

  LogBlankLine();
  LogLine("-- Start of renaming", kLogStep);
  RunEnd end{*this};
  const int mode = (Config.Mode == 2 || Config.Mode == 3) ? Config.Mode : 1;
  const std::string destFolder = Trim(Config.Destination);
  const bool autoRotate = Config.AutoRotate;
  const bool correctDate = Config.CorrectDateTime;
  bool did = false;
  if (refuseRun(mode, destFolder)) return;

  // Copies are written under temporary names, turned and dated there, and put in place a batch at a
  // time (TPlacementBatch): one flush of the disk for the whole batch instead of one for every file
  // and every step, and no picture is ever under its name before it is complete on the disk. The log
  // says a copy is done only once it is, so the batch's lines wait for it. Renaming and moving put each
  // file in place at once (a rename is atomic, so the file is always in exactly one place); when steps
  // follow, they work on a copy of the placed file that replaces it with the batch, so the file keeps
  // its old bytes until its turned and dated replacement is complete on the disk.
  const bool steps = (autoRotate && AutoRotateRow) || (correctDate && CorrectRowDate);
  std::unique_ptr<TPlacementBatch> batch = mode == 2 || steps ? std::make_unique<TPlacementBatch>() : nullptr;
  std::vector<HeldRow> held;
  struct Release {
    Model& m;
    std::vector<HeldRow>& held;
    ~Release() {
      // Left early (an exception): what was logged is shown; the copies not yet in place are removed
      // with the batch.
      m.heldLog_ = nullptr;
      m.working_.clear();
      for (const HeldRow& row : held) {
        m.emitHeld(row.Lines);
        m.emitHeld(row.StepLines);
      }
    }
  } release{*this, held};

  std::vector<std::string> cleanedFolders;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const int index = int(i);
    if (!rows_[i].Checked) continue;
    const PhotoRow row = rows_[i];
    const std::string source = AddBackslash(row.Dir) + row.Name;
    const std::string newName = placedName(mode, row);
    const std::string destination = (mode == 1 ? AddBackslash(row.Dir) : AddBackslash(destFolder)) + newName;
    if (batch) {
      held.emplace_back();
      held.back().Index = index;
      heldLog_ = &held.back().Lines;
    }
    LogLine(modeVerb(mode) + source + " to " + destination, kLogInfo);

    // The follow-up steps may only touch the row's own file: one it placed now, or, renaming in place,
    // the file itself when its name is already right. A file that was in the way belongs to someone
    // else (turning or redating it would change a picture the user never asked about), and a copy or
    // move whose destination is its own source places nothing, so the original is left as it was.
    bool ownsDestination = false;
    std::string working = destination;
    if (sameFile(source, destination)) {
      LogLine(" --> Picture name already OK !", kLogInfo);
      ownsDestination = mode == 1;
    } else {
      did = true;
      std::string temp;
      const Placement placement = placeRow(mode, source, destination, cleanedFolders, batch.get(), temp);
      ownsDestination = placement != Placement::None;
      if (placement == Placement::Pending) {
        held.back().Temp = temp;
        working_.emplace_back(temp, destination);
        working = temp;
        heldLog_ = &held.back().StepLines;
      } else if (placement == Placement::Placed) {
        SetRowChecked(index, false);
        LogLine(" --> OK !", kLogInfo);
        // A renamed or moved row follows its file; a copied row keeps naming its source.
        if (mode != 2) {
          PhotoRow& moved = rows_[i];
          moved.Name = newName;
          if (mode == 3) moved.Dir = AddBackslash(destFolder);
          if (View.RowChanged) View.RowChanged(index);
        }
      }
    }

    if (ownsDestination && FileExists(working)) {
      HeldRow* rewrite = nullptr;
      if (batch && mode != 2) {
        // Without room for the copy, the steps rewrite the file itself, each flushing its own work.
        const std::string temp = batch->Rewrite(working);
        if (!temp.empty()) {
          rewrite = &held.back();
          rewrite->Temp = temp;
          rewrite->Rewrite = true;
          working_.emplace_back(temp, working);
          working = temp;
          heldLog_ = &rewrite->StepLines;
        }
      }
      stepFailed_ = false;
      // A date written back changes the file as much as a turn does, so either counts as work done:
      // a run that only corrected dates must not end saying "Nothing to do !!!".
      const bool rotated = autoRotate && AutoRotateRow && AutoRotateRow(index, working);
      const bool dated = correctDate && CorrectRowDate && CorrectRowDate(index, working);
      did = did || rotated || dated;
      if (rewrite && !rotated && !dated) {
        // Nothing was asked of the copy: the file stays as it is, and the steps' lines need not wait.
        batch->Forget(rewrite->Temp);
        rewrite->Temp.clear();
        working_.pop_back();
        rewrite->Lines.insert(rewrite->Lines.end(), rewrite->StepLines.begin(), rewrite->StepLines.end());
        rewrite->StepLines.clear();
      }
      if (rewrite) {
        rewrite->Rotated = rotated;
        rewrite->Dated = dated;
      }
      if (batch && !held.back().Temp.empty()) {
        held.back().StepFailed = stepFailed_;
      } else if (stepFailed_) {
        // The row is not done: it stays checked, so that it is seen and can be tried again.
        SetRowChecked(index, true);
      }
    }
    if (!batch) continue;
    heldLog_ = nullptr;
    if (batch->Count() >= kBatchFiles || batch->Bytes() >= kBatchBytes || held.size() >= kBatchFiles)
      commitBatch(*batch, held);
    else if (ProcessMessages)
      ProcessMessages();  // the lines wait, the window does not
  }
  if (batch) commitBatch(*batch, held);
  if (!did) LogLine("Nothing to do !!!", kLogInfo);
}

}  // namespace renamer
