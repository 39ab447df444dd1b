// The renaming run: every checked row is renamed in place, or copied or moved into the destination.
#include <string>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace renamer {

namespace {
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
}  // namespace

void Model::RenameCheckedFiles() {
  if (Busy()) return;
  setBusy(false, true);
  BusyGuard busy{[this] { setBusy(false, false); }};

  LogBlankLine();
  LogLine("-- Start of renaming", kLogStep);
  RunEnd end{*this};
  const int mode = (Config.Mode == 2 || Config.Mode == 3) ? Config.Mode : 1;
  const std::string destFolder = Config.Destination;
  const bool autoRotate = Config.AutoRotate;
  const bool correctDate = Config.CorrectDateTime;
  bool did = false;
  // An empty destination would send every file into whatever the current directory happens to be.
  bool anyChecked = false;
  for (const PhotoRow& row : rows_) anyChecked = anyChecked || row.Checked;
  if (mode != 1 && anyChecked && Trim(destFolder).empty()) {
    LogError(" --> no destination directory is set !");
    return;
  }

  for (size_t i = 0; i < rows_.size(); ++i) {
    const int index = int(i);
    if (!rows_[i].Checked) continue;
    const PhotoRow row = rows_[i];
    const std::string source = AddBackslash(row.Dir) + row.Name;
    const std::string destination = (mode == 1 ? AddBackslash(row.Dir) : AddBackslash(destFolder)) + row.NewName;
    LogLine(modeVerb(mode) + source + " to " + destination, kLogInfo);

    // The follow-up steps may only touch the row's own file: one it placed now, or, renaming in place,
    // the file itself when its name is already right. A file that was in the way belongs to someone
    // else, and a copy or move whose destination is its own source places nothing, so the original
    // is left as it was.
    bool ownsDestination = false;
    if (source == destination) {
      LogLine(" --> Picture name already OK !", kLogInfo);
      ownsDestination = mode == 1;
    } else {
      did = true;
      if (!FileExists(source)) {
        LogError(" --> the source file does not exists anymore !");
      } else if (FileExists(destination) || DirectoryExists(destination)) {
        LogError(" --> the destination file already exists !");
      } else {
        const std::string folder = ExtractFilePath(destination);
        if (!DirectoryExists(folder)) {
          LogLine("Creating destination directory " + folder, kLogInfo);
          ForceDirectories(folder);
        }
        if (mode == 2) {
          try {
            CopyOneFile(source, destination, false, false, true);
            SetRowChecked(index, false);
            LogLine(" --> OK !", kLogInfo);
            ownsDestination = true;
          } catch (const std::exception&) {
            LogError(" --> Error while renaming (copy mode) !");
          }
        } else if (MoveFile(source, destination)) {
          SetRowChecked(index, false);
          LogLine(" --> OK !", kLogInfo);
          PhotoRow& moved = rows_[i];
          moved.Name = row.NewName;
          // After a move the file lives in the destination folder; the row follows it there.
          if (mode == 3) moved.Dir = AddBackslash(destFolder);
          if (View.RowChanged) View.RowChanged(index);
          ownsDestination = true;
        } else {
          LogError(" --> Error while renaming !");
        }
      }
    }

    if (!ownsDestination || !FileExists(destination)) continue;
    if (autoRotate && AutoRotateRow && AutoRotateRow(index)) did = true;
    if (correctDate && CorrectRowDate) CorrectRowDate(index);
  }
  if (!did) LogLine("Nothing to do !!!", kLogInfo);
}

}  // namespace renamer
