// The scan: enumerate the source folder, filter, read each picture's metadata and propose its new name.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "platform/files.h"
#include "platform/memoryreuse.h"
#include "platform/sysutils.h"

namespace renamer {

namespace {
constexpr int kAllEntries = 511;

// Runs its step however the scope is left, also through an exception.
template <class F>
class Finally {
 public:
  explicit Finally(F f) : f_(std::move(f)) {}
  ~Finally() { f_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F f_;
};
}  // namespace

void Model::ScanWithConfig() {
  ScanSource(Config.NameFormat, Config.Recurse, Config.FileDateIfNoExif, Config.Orientation, Config.DateErr,
             Config.ToRename);
}

void Model::ScanSource(int NameFormat, bool Recurse, bool FileDateFallback, bool SkipNormalOrientation,
                       bool SkipDated, bool OnlyToRename) {
  if (scanning_) {  // a second press stops the running scan before its next file
    stopRequested_ = true;
    return;
  }
  if (Busy()) return;  // the list is being worked on

  // A stop asked for while no scan ran (a close that did not go through) is not this scan's.
  stopRequested_ = false;
  // Busy before the first log line: each line pumps messages, and a press of the scan button in
  // that moment must stop this scan, not start a second one inside it.
  setBusy(true, false);
  LogBlankLine();
  LogLine("-- Start of scanning", kLogStep);
  if (View.Cursor) View.Cursor(true);
  Finally end([this] {
    if (View.Cursor) View.Cursor(false);
    LogLine("-- End of scanning", kLogStep);
    stopRequested_ = false;
    setBusy(false, false);
  });

  const std::string header = Trim(Config.Header);
  rows_.clear();
  checkedCount_ = 0;
  if (View.ListCleared) View.ListCleared();
  if (View.CounterChanged) View.CounterChanged(CounterText());
  const std::string folder = AddBackslash(Config.Source);
  const std::string nameFilter = LowerCase(Config.FilterName);
  const std::string extFilter = LowerCase(Config.FilterExt);
  const std::string camFilter = LowerCase(Config.FilterCam);

  if (!DirectoryExists(folder)) {
    LogError("The directory " + folder + " does not exist.");
    return;
  }
  // Paths are case-sensitive here, so the history keeps the folder as typed.
  bool known = false;
  for (const std::string& item : Config.History) known = known || item == folder;
  if (!known) {
    Config.History.insert(Config.History.begin(), folder);
    if (View.HistoryChanged) View.HistoryChanged();
  }

  // The scan's own memory (the folders' listings, the reader and its tables) has its pages at once.
  vep::detail::prepareHeap(size_t(256) << 10);
  std::unique_ptr<MetadataReader> reader = MetadataFactory ? MetadataFactory() : NewExifReader();
  TFileList files(folder, "*.*", kAllEntries);
  if (View.FolderLabel) {
    View.FolderLabel("", true);
    files.ProgressLabel = [this](const std::string& path) { View.FolderLabel(path, true); };
  }
  files.ProcessMessages = ProcessMessages;
  files.PumpMessages = true;
  // Each kept file is opened by the metadata reader, which tells its size and date: examining every
  // file during the walk as well would only double the work.
  files.ExamineFiles = false;
  LogLine("Searching files in " + folder + ". Recurse = " + YesNo(Recurse), kLogInfo);
  files.Scan(Recurse);
  if (View.FolderLabel) View.FolderLabel("", false);
  const int count = files.Count();
  LogLine("I have found " + IntToStr(count) + " files", kLogInfo);
  LogLine("Reading data of " + IntToStr(count) + " files filtering (" + extFilter + ")", kLogInfo);
  if (View.Progress) View.Progress(0, count, true);
  // At most one row per file, placed once; room beside them, with its pages, for their texts.
  vep::detail::prepareHeap(size_t(count) * (sizeof(PhotoRow) + 128));
  rows_.reserve(size_t(count));

  // The files whose metadata is read, before anything is read: what a killed copy left beside its
  // destination is a partial file, not a picture to rename; then the name and extension filters.
  enum Pass { kRead, kTempFile, kNameRejected, kExtRejected };
  auto passOf = [&](const TFileEntry& file) {
    if (IsTransferTempName(file.Name)) return kTempFile;
    if (!nameFilter.empty() && !MatchesMask(file.Name, nameFilter)) return kNameRejected;
    // A plain substring test: ".jp" passes ".jpg;.jpeg" by design, and a name without extension passes.
    const std::string ext = LowerCase(file.GetExtension());
    if (!extFilter.empty() && !ext.empty() && extFilter.find(ext) == std::string::npos) return kExtRejected;
    return kRead;
  };
  // Each file's pass, worked out once: when its batch is announced or when it comes.
  std::vector<int8_t> passes(size_t(count), -1);
  auto passAt = [&](int i) {
    if (passes[size_t(i)] < 0) passes[size_t(i)] = int8_t(passOf(*files.GetItem(i)));
    return Pass(passes[size_t(i)]);
  };
  // The reader is told the next files it will read, a batch at a time, and may fetch them together.
  const size_t batch = reader->PrefetchCount();
  int announcedUpTo = 0;
  std::vector<std::string> announced;
  std::string fullPath;
  // Rows of files without a date of their own that a filter rejects unless they go with a shot, with the
  // line that rejects them.
  std::vector<std::pair<int, std::string>> provisional;

  for (int i = 0; i < count; ++i) {
    if (stopRequested_) break;
    if (View.Progress) View.Progress(i + 1, count, true);
    if (ProcessMessages) ProcessMessages();
    const TFileEntry& file = *files.GetItem(i);
    const std::string& name = file.Name;
    const Pass pass = passAt(i);
    if (pass == kTempFile) continue;
    if (pass == kNameRejected) {
      LogLine("Info : " + name + " rejected due to filename filter.", kLogInfo);
      continue;
    }
    if (pass == kExtRejected) {
      LogLine("Info : " + name + " rejected due to extension filter.", kLogInfo);
      continue;
    }
    if (batch > 0 && i >= announcedUpTo) {
      // The paths are written over those of the last batch, in the room they had.
      size_t used = 0;
      for (announcedUpTo = i; announcedUpTo < count && used < batch; ++announcedUpTo) {
        if (passAt(announcedUpTo) != kRead) continue;
        const TFileEntry& next = *files.GetItem(announcedUpTo);
        if (used == announced.size()) announced.emplace_back();
        announced[used++].assign(next.Folder).append(next.Name);
      }
      announced.resize(used);
      reader->Prefetch(announced);
    }

    // Everything below is per file, so one file's date text can never show on the next file's row.
    TDateTime date = 0;
    std::string dateText, orientation, camera;
    int orientationCode = 0;
    fullPath.assign(file.Folder).append(file.Name);
    PictureFacts facts = reader->Read(fullPath);
    int64_t fileSize = file.Size;
    TDateTime fileDate = file.DateTime;
    if (!file.Examined) {
      if (facts.Stamped) {
        fileSize = facts.FileSize;
        fileDate = facts.FileDate;
      } else {
        fileSize = std::max<int64_t>(0, FileSizeOf(fullPath));  // gone since the walk: nothing to show
        if (!FileAgeOf(fullPath, fileDate)) fileDate = 0;
      }
    }
    if (!facts.Read) {
      LogLine("Warning : the file " + fullPath + " has no TAGS. " + facts.ErrStr, kLogInfo);
    } else if (!facts.ExifFound) {
      LogLine("Warning : the file " + fullPath + " has no EXIF data", kLogInfo);
    } else {
      orientation = std::move(facts.Orientation);
      orientationCode = facts.OrientationCode;
      camera = PadRightBlank(facts.Make, 5) + " " + facts.Model;
      dateText = std::move(facts.DatetimeOriginal);
      if (!TryParseExifDateTime(dateText, date)) {
        dateText = std::move(facts.Datetime);
        if (!TryParseExifDateTime(dateText, date)) date = 0;
      }
      if (date != 0 && SkipDated) continue;
    }
    const bool ownDate = date != 0;
    if (FileDateFallback && date == 0) date = fileDate;

    TDateTime corrected = 0;
    if (date != 0) {
      if (ReadShift) ReadShift(Config.HourShift, Config.MinuteShift);
      corrected = date + (double(Config.HourShift) * 3600000.0 + double(Config.MinuteShift) * 60000.0) /
                             MSecsPerDay;
    }

    // A file without a date of its own (a sidecar, a voice memo) that these filters reject is kept until
    // the scan knows whether it goes with a shot, whose pictures passed them.
    std::string rejected;
    if (!camFilter.empty() && !MatchesMask(LowerCase(camera), camFilter)) {
      rejected = "Info : " + name + ":[" + camera + "] rejected due to camera filter.";
      if (ownDate) {
        LogLine(rejected, kLogInfo);
        continue;
      }
    }
    if (SkipNormalOrientation && orientation == "Normal") continue;

    std::string newName = BuildNewName(NameFormat, name, header, corrected);
    if (OnlyToRename && newName == name && rejected.empty()) {
      rejected = "Info : " + name + " rejected because new name is same than original name.";
      if (ownDate) {
        LogLine(rejected, kLogInfo);
        continue;
      }
    }

    PhotoRow row;
    row.Checked = newName != name;
    row.Name = name;
    row.Dir = file.Folder;
    row.Camera = std::move(camera);
    row.Orientation = std::move(orientation);
    row.OrientationCode = orientationCode;
    row.OwnDate = ownDate;
    row.Size = SizeToText(false, fileSize);
    row.OriginalDate = date != 0 ? DateTimeToDisplay(date) : "???? " + dateText;
    row.CorrectedDate = corrected != 0 ? DateTimeToDisplay(corrected) : "????";
    row.NewName = std::move(newName);
    // The file the reader read; with a reader that did not look at it, the file as it is now.
    if (facts.Stamped)
      row.File = facts.Identity;
    else if (!FileIdentityOf(fullPath, row.File))
      row.File = TFileIdentity();
    if (!rejected.empty()) provisional.emplace_back(int(rows_.size()), std::move(rejected));
    addRow(std::move(row));
    if (ProcessMessages) ProcessMessages();
  }
  // Files without a date of their own take the stem of their shot, also after a stop: the rows listed
  // show what a run would do with them.
  linkSidecars(provisional);

  if (stopRequested_) LogError("Scan stopped !");
  stopRequested_ = false;
  if (View.CounterChanged) View.CounterChanged(CounterText());
  if (View.Progress) View.Progress(0, 0, false);
}

}  // namespace renamer
