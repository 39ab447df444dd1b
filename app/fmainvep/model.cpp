// The candidate list: rows, the checked counter and the busy state shared by the scan and the run.
#include <string>
#include <utility>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"

namespace renamer {

std::vector<std::string> PhotoRow::Columns() const {
  return {Name, Dir, Camera, Orientation, Size, OriginalDate, CorrectedDate, NewName};
}

Model::Model() {
  Config.Source = GetHomeDir();
  // The default handlers capture this object's address, so a copied or moved Model would still
  // call back into the original.
  AutoRotateRow = [this](int row, const std::string& destination) { return RotateRowUpright(row, destination); };
  CorrectRowDate = [this](int row, const std::string& destination) { return WriteRowDate(row, destination); };
}
Model::~Model() = default;

std::string Model::CounterText() const {
  return "Checked/All = " + IntToStr(checkedCount_) + "/" + IntToStr(int(rows_.size()));
}

// The checked count is taken before the row is moved from. CounterChanged is not raised here, only
// RowAdded with the new last index.
void Model::addRow(PhotoRow row) {
  if (row.Checked) ++checkedCount_;
  rows_.push_back(std::move(row));
  if (View.RowAdded) View.RowAdded(int(rows_.size()) - 1);
}

void Model::setBusy(bool scanning, bool renaming) {
  const bool was = Busy();
  scanning_ = scanning;
  renaming_ = renaming;
  // Raised after the flags are set, and only when Busy() itself flips, so a change that leaves it
  // as it was stays silent.
  if (was != Busy() && View.BusyChanged) View.BusyChanged(Busy());
}

void Model::setChangingList(bool changing) {
  const bool was = Busy();
  changingList_ = changing;
  if (was != Busy() && View.BusyChanged) View.BusyChanged(Busy());
}

void Model::SetRowChecked(int Row, bool Checked) {
  if (Row < 0 || Row >= int(rows_.size())) return;
  PhotoRow& row = rows_[size_t(Row)];
  if (row.Checked != Checked) {
    row.Checked = Checked;
    // Counted only on a real flip, so checking a checked row again adds nothing. RemoveUnchecked
    // erases only unchecked rows, so it leaves this count alone: 3/10 becomes 3/9.
    checkedCount_ += Checked ? 1 : -1;
    if (View.RowChanged) View.RowChanged(Row);
  }
  if (View.CounterChanged) View.CounterChanged(CounterText());
}

}  // namespace renamer
