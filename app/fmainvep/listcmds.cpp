// Commands around the candidate list: select all, remove unchecked, popup state, dropped paths.
#include <string>
#include <utility>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "platform/files.h"

namespace renamer {

void Model::CheckUncheckAll() {
  if (Busy()) return;
  // The rows change before the log line, which pumps messages: a command given after this one (a
  // press of the rename button) that runs in that pump must find the list as this one leaves it,
  // not run on the rows as they were.
  bool any = false;
  for (const PhotoRow& row : rows_) any = any || row.Checked;
  for (size_t i = 0; i < rows_.size(); ++i) SetRowChecked(int(i), !any);
  LogLine("Checking/unchecking all items", kLogInfo);
}

void Model::RemoveUnchecked() {
  if (Busy()) return;
  // Messages are pumped after each deletion, while the list is half done: like a scan or a run, the
  // removal keeps the list to itself until it ends (a scan started in a pump would otherwise have its
  // new rows deleted by the rest of this loop).
  setChangingList(true);
  struct End {
    Model& m;
    ~End() { m.setChangingList(false); }
  } end{*this};
  // A file taken off the list still belongs to its shot: a run of the rest of it says that the file stays
  // as it is. The shots are known by the rows as they were, and each row by where it stood.
  const std::vector<int> shotOf = shotOfRows();
  std::vector<int> stood(rows_.size());  // where each row still listed stood
  for (size_t i = 0; i < rows_.size(); ++i) stood[i] = int(i);
  std::vector<RemovedFile> gone;  // the rows removed that would take a new name, from the last
  LogLine("Removing checked items", kLogInfo);
  for (int i = int(rows_.size()) - 1; i >= 0; --i) {
    if (size_t(i) >= rows_.size() || rows_[size_t(i)].Checked) continue;
    const PhotoRow& row = rows_[size_t(i)];
    if (row.NewName != row.Name) gone.push_back({row.Name, stood[size_t(i)], {}});
    rows_.erase(rows_.begin() + i);
    stood.erase(stood.begin() + i);
    if (View.RowDeleted) View.RowDeleted(i);
    if (View.CounterChanged) View.CounterChanged(CounterText());
    if (ProcessMessages) ProcessMessages();
  }
  rememberRemoved(shotOf, stood, std::move(gone));
}

std::string Model::ItemFilePath(int Row) const {
  if (Row < 0 || Row >= int(rows_.size())) return std::string();
  return AddBackslash(rows_[size_t(Row)].Dir) + rows_[size_t(Row)].Name;
}

PopupState Model::PopupFor(int SelectedRow) const {
  PopupState p;
  const bool row = SelectedRow >= 0 && SelectedRow < int(rows_.size());
  if (!row) {
    p.OpenFolderCaption = "Open Explorer";
    p.OpenPictureCaption = "Open picture";
  } else {
    p.OpenFolderCaption = "Open Explorer in " + rows_[size_t(SelectedRow)].Dir;
    p.OpenPictureCaption = "Open source picture " + rows_[size_t(SelectedRow)].Name;
  }
  // While a scan or a run works on the list, no popup command may read or change it.
  const bool enabled = row && !Busy();
  p.OpenFolderEnabled = !Busy();
  p.OpenPictureEnabled = enabled;
  p.RotateEnabled = enabled;
  p.SetDateEnabled = enabled;
  return p;
}

bool Model::DroppedPaths(const std::vector<std::string>& Paths) {
  // Only the first path counts, and it is taken whole, however long.
  if (Paths.empty() || Paths.front().empty()) return false;
  const std::string& path = Paths.front();
  Config.Source = DirectoryExists(path) ? AddBackslash(path) : ExtractFileDir(path);
  return true;
}

}  // namespace renamer
