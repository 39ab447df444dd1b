// The steps on a row's file after it was placed: turning the picture upright losslessly and writing the
// corrected date into its EXIF block; the row's refresh from its file; the popup's rotations and the
// date set by hand.
#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "app/fmainvep/shotnames.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace renamer {

namespace {
constexpr const char* kNoDate = "????";
// Said of a step asked for a picture of a kind it does not apply to (see Model::applies_).
constexpr const char* kNotTurned = " --> Not turned: the lossless turn applies to JPEG pictures only";
constexpr const char* kNotDated =
    " --> EXIF datetime not written: the date write-back applies to JPEG, TIFF and camera raw pictures only";
}  // namespace

UprightTransform UprightTransformFor(int OrientationCode, const std::string& OrientationText) {
  // The mirrored orientations have no text of their own; their value says how to undo the mirror. The
  // transform without a turn would only reset their orientation to 1, and the picture would then be shown
  // mirrored for good.
  switch (OrientationCode) {
    case 2: return {true, kFlipHorizontal};
    case 4: return {true, kFlipVertical};
    case 5: return {true, kTranspose};
    case 7: return {true, kTransverse};
    default: break;
  }
  if (OrientationText == "Rotated 180°") return {true, kRotate180};
  if (OrientationText == "Clockwise 90°") return {true, kRotate270};
  if (OrientationText == "CounterClockwise 90°") return {true, kRotate90};
  // No tag, or a value without text: the transform copies the image and still resets the orientation.
  if (OrientationText.empty()) return {true, kTransformNone};
  return {};
}

namespace {
// Stands in when no editor is installed, so a step fails with its reason instead of doing nothing.
class NoEditor : public PictureEditor {
 public:
  bool Transform(const std::string&, TransformCode, std::string& Why) override { return refuse(Why); }
  bool WriteDate(const std::string&, const std::string&, std::string& Why) override { return refuse(Why); }
  // It cannot tell a kind: every picture is taken, so that its step fails with the reason.
  Applies Edits(const std::string&) override { return {}; }

 private:
  static bool refuse(std::string& Why) {
    Why = "no picture editor is installed";
    return false;
  }
};
}  // namespace

std::unique_ptr<PictureEditor> Model::editor() {
  std::unique_ptr<PictureEditor> e = EditorFactory ? EditorFactory() : nullptr;
  return e ? std::move(e) : std::make_unique<NoEditor>();
}

bool Model::RotateLossless(const std::string& Path, int Row, TransformCode Code) {
  LogLine("- Rotating lossless " + PlacedAs(Path), kLogInfo);
  // A transform that fails is said in red with its reason, and does not end the run: the log would
  // otherwise tell of a turn that never happened, and one damaged picture would stop all the others.
  std::string why;
  bool done = false;
  try {
    done = editor()->Transform(Path, Code, why);
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!done) {
    stepFailed_ = true;
    LogError(" --> Error while rotating lossless ! " + why);
    return false;
  }
  if (Row >= 0) RefreshItem(Row, false);
  return true;
}

bool Model::RotateRowUpright(int Row, const std::string& Destination) {
  if (Row < 0 || Row >= int(rows_.size())) return false;
  LogLine("!! Destination " + PlacedAs(Destination) + " will be rotated automaticaly with EXIF, if needed.", kLogInfo);
  const PhotoRow& row = rows_[size_t(Row)];
  const UprightTransform t = UprightTransformFor(row.OrientationCode, row.Orientation);
  if (!t.Asked) {
    LogLine(row.Orientation == "Normal" ? "Orientation is already Normal !" : "Orientation is not handled.", kLogInfo);
    return false;
  }
  if (!applies_.Turn) {
    LogLine(kNotTurned, kLogInfo);
    return false;
  }
  RotateLossless(Destination, Row, t.Code);
  return true;
}

bool Model::WriteRowDate(int Row, const std::string& Destination) {
  if (Row < 0 || Row >= int(rows_.size())) return false;
  LogLine("!! Destination " + PlacedAs(Destination) + " EXIF datetime will be corrected automaticaly, if needed.",
          kLogInfo);
  const PhotoRow row = rows_[size_t(Row)];
  const bool asked = row.CorrectedDate != kNoDate && row.CorrectedDate != row.OriginalDate;
  if (asked && !applies_.Date) {
    // The row keeps the corrected date, which the file's new name carries; the file keeps its own, and
    // a refresh would show that in both columns as if it were the corrected one.
    LogLine(kNotDated, kLogInfo);
    return false;
  }
  if (asked) {
    LogLine("- Changing EXIF datetime from " + row.OriginalDate + " to " + row.CorrectedDate, kLogInfo);
    std::string why = "the corrected date " + row.CorrectedDate + " is no date";
    bool written = false;
    TDateTime date = 0;
    try {
      if (TryParseDisplayDateTime(row.CorrectedDate, date))
        written = editor()->WriteDate(Destination, DateToYMDSep(":", date) + " " + TimeToHMS(date), why);
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (!written) {
      // The list keeps the date the file still lacks, so that the next run writes it.
      stepFailed_ = true;
      LogError(" --> Error while writing the EXIF datetime ! " + why);
      return true;
    }
  }
  RefreshItem(Row, true);
  return asked;
}

void Model::RefreshItem(int Row, bool WithDates) {
  if (Row < 0 || Row >= int(rows_.size())) return;
  // During a run the row's file may be waiting for its rewrite: that copy is what it will hold.
  const std::string path = WorkingCopyOf(ItemFilePath(Row));
  std::unique_ptr<MetadataReader> reader = MetadataFactory ? MetadataFactory() : NewExifReader();
  const PictureFacts facts = reader->Read(path);
  if (!facts.Read || !facts.ExifFound) return;
  PhotoRow& row = rows_[size_t(Row)];
  const PhotoRow was = row;
  row.Camera = PadRightBlank(facts.Make, 5) + " " + facts.Model;
  row.Orientation = facts.Orientation;
  row.OrientationCode = facts.OrientationCode;
  // The file the row now describes (a later run acts on it only while it is this file).
  TFileIdentity id;
  const bool examined = FileIdentityOf(path, id);
  row.Size = SizeToText(false, examined ? id.Size : GetFileSize64(path));
  if (examined) row.File = id;
  if (WithDates) {
    std::string dateText = facts.DatetimeOriginal;
    TDateTime date = 0;
    if (!TryParseExifDateTime(dateText, date)) {
      dateText = facts.Datetime;
      if (!TryParseExifDateTime(dateText, date)) date = 0;
    }
    row.OriginalDate = date != 0 ? DateTimeToDisplay(date) : "???? " + dateText;
    row.CorrectedDate = date != 0 ? DateTimeToDisplay(date) : kNoDate;
    row.OwnDate = date != 0;
  }
  // A row that shows what it showed (a copy's row re-reading its untouched source) need not be drawn anew.
  if (View.RowChanged && row.Columns() != was.Columns()) View.RowChanged(Row);
  if (ProcessMessages) ProcessMessages();
}

void Model::RotateSelected(int Row, TransformCode Code) {
  if (Busy() || Row < 0 || Row >= int(rows_.size())) return;
  const std::string path = ItemFilePath(Row);
  // A picture of another kind (a raw file, a sidecar) is refused as a run refuses it, not with what a
  // JPEG reader finds wrong in it.
  if (!editor()->Edits(path).Turn) {
    LogLine("- Rotating lossless " + path, kLogInfo);
    LogError(kNotTurned);
    return;
  }
  // The user's own file is turned as a run turns it: on a working copy in a placement batch, which takes
  // the file's place only once complete on the disk, with a record. A kill at any instant leaves the
  // picture as it was or turned, and the next start removes the working files its record names; turned
  // in place, the picture would be set aside under a hidden name while it is turned, and a kill then would
  // leave it there, where no scan lists it.
  // The list is kept to this turn until it ends: a run or scan started in one of its pumps would work
  // beside its batch.
  setChangingList(true);
  struct End {
    Model& m;
    ~End() { m.setChangingList(false); }
  } end{*this};
  const PhotoRow before = rows_[size_t(Row)];
  TPlacementBatch batch;
  TTransferFailure failure;
  const std::string temp = batch.Rewrite(path, nullptr, &failure);
  if (temp.empty()) {
    LogLine("- Rotating lossless " + path, kLogInfo);
    LogError(" --> Error while rotating lossless ! " + PlacementReason(failure.Error));
    return;
  }
  working_.push_back({temp, path, path});
  const bool turned = RotateLossless(temp, Row, Code);
  working_.clear();
  stepFailed_ = false;
  const std::vector<TPlacementBatch::Outcome> outcomes = turned ? batch.Commit() : std::vector<TPlacementBatch::Outcome>{};
  const int error = outcomes.empty() ? (turned ? EIO : 0) : outcomes.front().Error;
  if (turned && error == 0) {
    restamp(rows_[size_t(Row)], path);
    return;
  }
  // Nothing took the file's place: the row shows it as it still is.
  rows_[size_t(Row)] = before;
  if (View.RowChanged) View.RowChanged(Row);
  if (turned)
    LogError(" --> Error while rotating lossless ! " + PlacementReason(error));
}

void Model::SetCorrectedDate(int Row, TDateTime Date) {
  if (Busy() || Row < 0 || Row >= int(rows_.size())) return;
  const std::string text = DateTimeToDisplay(Date);
  if (!DateInYearRange(Date)) {
    LogError(rows_[size_t(Row)].Name + ": the date " + text + " falls outside the years 1 to 9999; nothing is set");
    return;
  }
  // The date is the shot's: every file of the row's shot takes it, the row's own first, so that they keep
  // one stem. A picture's new name follows the rule; a file without a date of its own (a sidecar) takes it
  // from the picture it is named after, or from the pictures of its name.
  const std::vector<int> shotOf = shotOfRows();
  std::vector<int> shot = {Row};
  for (int i = 0; i < int(rows_.size()); ++i)
    if (i != Row && shotOf[size_t(i)] == shotOf[size_t(Row)]) shot.push_back(i);
  auto picture = [&](int i) { return rows_[size_t(i)].OwnDate || rows_[size_t(i)].Picture; };
  // A sidecar takes its date and stem from the pictures it goes with: one that goes with none of them in the
  // list (they were named apart, or removed from the list) keeps its name, and is never renamed on its own.
  if (rows_[size_t(Row)].Sidecar && std::none_of(shot.begin(), shot.end(), picture)) {
    LogError(rows_[size_t(Row)].Name +
             ": it has no date of its own and goes with no picture of the list, so it keeps its name; nothing is set");
    return;
  }
  const std::string header = Trim(Config.Header);
  std::vector<std::string> newNames(shot.size());
  for (size_t k = 0; k < shot.size(); ++k)
    newNames[k] = BuildNewName(Config.NameFormat, rows_[size_t(shot[k])].Name, header, Date);
  for (size_t k = 0; k < shot.size(); ++k) {
    const PhotoRow& r = rows_[size_t(shot[k])];
    if (picture(shot[k])) continue;
    const std::string base = LowerCase(shotnames::baseOf(r.Name));
    for (size_t p = 0; p < shot.size(); ++p) {
      const PhotoRow& by = rows_[size_t(shot[p])];
      if (!picture(shot[p])) continue;
      if (LowerCase(by.Name) == base) {
        newNames[k] = shotnames::followerNewName(r.Name, by.Name, newNames[p], true);
        break;
      }
      if (LowerCase(shotnames::baseOf(by.Name)) == base)
        newNames[k] = shotnames::followerNewName(r.Name, by.Name, newNames[p], false);
    }
  }
  for (size_t k = 0; k < shot.size(); ++k) {
    PhotoRow& row = rows_[size_t(shot[k])];
    row.CorrectedDate = text;
    LogLine(row.Name + " rename set from " + row.NewName + " to " + newNames[k], kLogInfo);
    row.NewName = newNames[k];
    if (View.RowChanged) View.RowChanged(shot[k]);
    SetRowChecked(shot[k], true);
  }
}

}  // namespace renamer
