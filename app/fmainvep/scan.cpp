// The scan: enumerate the source folder, filter, read each picture's metadata and propose its new name.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/rawdates.h"
#include "app/fmainvep/renamer.h"
#include "app/fmainvep/shotnames.h"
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

using shotnames::baseOf;
using shotnames::extensionOf;
using shotnames::lowerKeyOf;

// Names compared in any case (ASCII letters, as LowerCase folds them), without a copy of each.
char folded(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
uint64_t foldedHash(uint32_t folder, std::string_view name) {
  uint64_t h = 1469598103934665603ULL ^ folder;  // FNV-1a
  for (char c : name) h = (h ^ uint8_t(folded(c))) * 1099511628211ULL;
  return h;
}
bool sameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (folded(a[i]) != folded(b[i])) return false;
  return true;
}

// For each file whose pass is Read: whether its fate may hang on another such file of its folder, which
// shares its name in any case: the same name before the extension (IMG_0006.NEF, IMG_0006.JPG), or a name
// that is the other's name before its extension (IMG_0006.NEF, IMG_0006.NEF.xmp). A file its name does not
// call a picture (a sidecar) goes by the pictures of its name, and they decide for it; pictures by name go
// together only where a camera raw file is among them. A scan of thousands of pictures asks this of each
// before it reads the first: each name before its extension, and each whole name, is hashed where it
// stands, and only names of one hash are compared.
std::vector<bool> filesGoingByOthers(const TFileList& files, const std::vector<int8_t>& passes, int8_t read) {
  const int count = files.Count();
  struct Key {
    uint64_t hash = 0;
    int file = 0;
    bool whole = false;  // the whole name, or the name before its extension
    bool operator<(const Key& o) const { return hash != o.hash ? hash < o.hash : file < o.file; }
  };
  std::vector<Key> keys;
  keys.reserve(2 * size_t(count));
  std::vector<uint32_t> folderOf(static_cast<size_t>(count));
  std::unordered_map<std::string_view, uint32_t> folders;
  std::string_view lastFolder;
  uint32_t folder = 0;
  for (int i = 0; i < count; ++i) {
    if (passes[size_t(i)] != read) continue;
    const TFileEntry& file = *files.GetItem(i);
    // The files of a folder come together: its number is looked up once for them.
    if (i == 0 || std::string_view(file.Folder) != lastFolder) {
      lastFolder = file.Folder;
      folder = folders.emplace(lastFolder, uint32_t(folders.size())).first->second;
    }
    folderOf[size_t(i)] = folder;
    const std::string_view base = baseOf(file.Name);
    keys.push_back({foldedHash(folder, base), i, false});
    if (base.size() != file.Name.size()) keys.push_back({foldedHash(folder, file.Name), i, true});
  }
  std::sort(keys.begin(), keys.end());
  // The kind each name says, told only of files whose names meet another's.
  using shotnames::NamedKind;
  std::vector<int8_t> kinds(static_cast<size_t>(count), -1);
  auto kindOf = [&](int i) {
    if (kinds[size_t(i)] < 0) kinds[size_t(i)] = int8_t(shotnames::kindNamedBy(files.GetItem(i)->Name));
    return NamedKind(kinds[size_t(i)]);
  };
  auto textOf = [&](const Key& k) {
    const std::string& name = files.GetItem(k.file)->Name;
    return k.whole ? std::string_view(name) : baseOf(name);
  };
  std::vector<bool> shares(static_cast<size_t>(count), false);
  for (size_t from = 0, to = 0; from < keys.size(); from = to) {
    for (to = from + 1; to < keys.size() && keys[to].hash == keys[from].hash;) ++to;
    // Names of one hash (most are alone): two files go together where one's name before its extension
    // is the other's, or the other's whole name.
    for (size_t a = from; a < to; ++a)
      for (size_t b = a + 1; b < to; ++b) {
        const Key &x = keys[a], &y = keys[b];
        if (x.file == y.file || (x.whole && y.whole) || folderOf[size_t(x.file)] != folderOf[size_t(y.file)] ||
            !sameFolded(textOf(x), textOf(y)))
          continue;
        // Two pictures by name go together only when one of them is a camera raw file; a file that is no
        // picture by name may go with either.
        const NamedKind kx = kindOf(x.file), ky = kindOf(y.file);
        if (kx != NamedKind::None && kx != NamedKind::Raw && ky != NamedKind::None && ky != NamedKind::Raw) continue;
        shares[size_t(x.file)] = shares[size_t(y.file)] = true;
      }
  }
  return shares;
}

// The line that tells of the files of Pass (those the extension filter left out) among the first Reached
// that would go with a picture of the list: a camera raw file or a file that is no picture (a sidecar, a
// voice memo) of its name, or a JPEG or TIFF of its name where a raw file of that name makes them one shot.
// Without one, another JPEG or TIFF of a listed JPEG's name is a picture of its own, that keeps its name
// with the filter or without it. "" when there are none.
std::string filteredShotFiles(const std::vector<PhotoRow>& rows, const TFileList& files,
                              const std::vector<int8_t>& passes, int8_t pass, int reached) {
  if (std::find(passes.begin(), passes.begin() + reached, pass) == passes.begin() + reached) return std::string();
  // The pictures' names before the extension, and their whole names: whether a raw file is among them.
  std::unordered_map<std::string, bool> pictures;
  for (const PhotoRow& r : rows)
    if (r.Picture || r.OwnDate)
      for (std::string key : {lowerKeyOf(r.Dir, baseOf(r.Name)), lowerKeyOf(r.Dir, r.Name)}) {
        bool& raw = pictures[std::move(key)];
        raw = raw || r.Raw;
      }
  if (pictures.empty()) return std::string();
  using shotnames::NamedKind;
  std::vector<int8_t> kinds(size_t(reached), -1);  // of the files left out
  for (int i = 0; i < reached; ++i)
    if (passes[size_t(i)] == pass) kinds[size_t(i)] = int8_t(shotnames::kindNamedBy(files.GetItem(i)->Name));
  // Raw files left out make a shot of the pictures of their name too.
  for (int i = 0; i < reached; ++i)
    if (kinds[size_t(i)] == int8_t(NamedKind::Raw)) {
      const TFileEntry& file = *files.GetItem(i);
      if (const auto it = pictures.find(lowerKeyOf(file.Folder, baseOf(file.Name))); it != pictures.end())
        it->second = true;
    }
  int left = 0;
  std::vector<std::string> kindsLeft;
  for (int i = 0; i < reached; ++i) {
    if (kinds[size_t(i)] < 0) continue;
    const TFileEntry& file = *files.GetItem(i);
    const std::string_view name = baseOf(file.Name);
    if (name.empty()) continue;
    const NamedKind kind = NamedKind(kinds[size_t(i)]);
    const bool picture = kind == NamedKind::Jpeg || kind == NamedKind::Tiff;
    // IMG_0006.NEF.xmp goes with IMG_0006.NEF, and with IMG_0006.JPG when only that one is listed.
    bool goes = false;
    for (const std::string& key : {lowerKeyOf(file.Folder, name), lowerKeyOf(file.Folder, baseOf(name))})
      if (const auto it = pictures.find(key); it != pictures.end()) goes = goes || !picture || it->second;
    if (!goes) continue;
    ++left;
    const std::string ext = LowerCase(extensionOf(file.Name));
    if (std::find(kindsLeft.begin(), kindsLeft.end(), ext) == kindsLeft.end()) kindsLeft.push_back(ext);
  }
  if (left == 0) return std::string();
  std::string text;
  for (const std::string& kind : kindsLeft) text += (text.empty() ? "" : ", ") + kind;
  return left == 1 ? "Warning : the extension filter left out 1 file that shares its name with a picture of the list (" +
                         text +
                         "): it keeps its name; add its extension to the filter to keep its shot together."
                   : "Warning : the extension filter left out " + IntToStr(left) +
                         " files that share their name with a picture of the list (" + text +
                         "): they keep their names; add their extensions to the filter to keep each shot together.";
}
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
  removed_.clear();
  checkedCount_ = 0;
  if (View.ListCleared) View.ListCleared();
  if (View.CounterChanged) View.CounterChanged(CounterText());
  // Before any file is listed: a picture a killed run left under two names, or a shot it cut in two, would
  // be listed as two.
  RecoverInterruptedRuns();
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
  // Each file's pass, worked out before the first is read.
  std::vector<int8_t> passes(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) passes[size_t(i)] = int8_t(passOf(*files.GetItem(i)));
  auto passAt = [&](int i) { return Pass(passes[size_t(i)]); };
  // The files that may go with others of their name that are read (a sidecar with its pictures, a JPEG
  // with its raw file): only such a file can go with a shot, whose pictures may pass the filters that
  // reject it. It is kept aside until the scan knows; every other file is rejected where its filter
  // rejects it.
  const std::vector<bool> goesByOthers = filesGoingByOthers(files, passes, kRead);
  // The reader is told the next files it will read, a batch at a time, and may fetch them together.
  const size_t batch = reader->PrefetchCount();
  int announcedUpTo = 0;
  std::vector<std::string> announced;
  std::string fullPath;
  // Rows of files a filter rejects unless they go with a shot that passes, with the line that rejects them.
  std::vector<std::pair<int, std::string>> provisional;
  // The rows of files that may go with others of their name: those a shot can be made of.
  std::vector<int> linked;
  std::vector<int> linkedFiles;  // the file of each of them
  // A file's lines are said at its place among the files. Those of a file that may go with others wait
  // until the shots of its folder are known (its folder's files all read), and so do the lines of the
  // files after it; then they are said in the order of the files.
  struct FileLine {
    int file;
    std::string text;
  };
  std::vector<FileLine> waiting;
  bool holding = false;
  auto say = [&](int file, const std::string& text) {
    if (holding)
      waiting.push_back({file, text});
    else
      LogLine(text, kLogInfo);
  };
  auto settleFolder = [&] {
    for (auto& [row, text] : linkShots(provisional, linked)) {
      const auto at = std::lower_bound(linked.begin(), linked.end(), row);
      waiting.push_back({linkedFiles[size_t(at - linked.begin())], std::move(text)});
    }
    provisional.clear();
    linked.clear();
    linkedFiles.clear();
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const FileLine& a, const FileLine& b) { return a.file < b.file; });
    holding = false;
    // Each line pumps messages: what they bring finds the folder settled.
    const std::vector<FileLine> lines = std::move(waiting);
    waiting.clear();
    for (const FileLine& line : lines) LogLine(line.text, kLogInfo);
  };
  // A scan that an exception ends still says what it has to say of the files it read.
  Finally sayWaiting([&] {
    for (const FileLine& line : waiting) LogLine(line.text, kLogInfo);
  });
  std::string lastExtension;
  shotnames::NamedKind named = shotnames::NamedKind::None;

  int reached = 0;  // the files the loop took, up to a stop
  for (int i = 0; i < count; ++i) {
    if (stopRequested_) break;
    reached = i + 1;
    if (View.Progress) View.Progress(i + 1, count, true);
    if (ProcessMessages) ProcessMessages();
    const TFileEntry& file = *files.GetItem(i);
    // The shots of a folder are known once its files are read: each folder's files come together.
    if (i > 0 && file.Folder != files.GetItem(i - 1)->Folder) settleFolder();
    holding = holding || goesByOthers[size_t(i)];
    const std::string& name = file.Name;
    const Pass pass = passAt(i);
    if (pass == kTempFile) continue;
    if (pass == kNameRejected) {
      say(i, "Info : " + name + " rejected due to filename filter.");
      continue;
    }
    if (pass == kExtRejected) {
      say(i, "Info : " + name + " rejected due to extension filter.");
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
    // The first filter that rejects the file decides, with its line (the silent ones have none). A file
    // that shares its name with another is kept aside with that line instead, until the scan knows
    // whether a picture of its shot passed them.
    bool aside = false;
    std::string rejection;
    auto rejects = [&](std::string line) {
      if (aside) return false;
      if (!goesByOthers[size_t(i)]) {
        if (!line.empty()) say(i, line);
        return true;
      }
      aside = true;
      rejection = std::move(line);
      return false;
    };
    if (!facts.Read) {
      // A file named as a TIFF or a camera raw file whose content is no picture says why, as its date
      // step does (a JPEG's reader has said why already).
      const shotnames::NamedKind namedAs = shotnames::kindNamedBy(name);
      const bool noPicture = !facts.Picture && facts.ErrStr == "Not an EXIF file" &&
                             (namedAs == shotnames::NamedKind::Tiff || namedAs == shotnames::NamedKind::Raw);
      say(i, "Warning : the file " + fullPath + " has no TAGS. " + facts.ErrStr +
                 (noPicture ? ": " + WhyNoPicture(fileSize) : std::string()));
    } else if (!facts.ExifFound) {
      say(i, "Warning : the file " + fullPath + " has no EXIF data");
    } else {
      orientation = std::move(facts.Orientation);
      orientationCode = facts.OrientationCode;
      camera = PadRightBlank(facts.Make, 5) + " " + facts.Model;
      dateText = std::move(facts.DatetimeOriginal);
      if (!TryParseExifDateTime(dateText, date)) {
        dateText = std::move(facts.Datetime);
        if (!TryParseExifDateTime(dateText, date)) date = 0;
      }
      // A TIFF or raw file read with or without its date may be cut short: its line says what is wrong,
      // as a file that cannot be read at all has its reason.
      if (!facts.Fault.empty())
        say(i, "Warning : the file " + fullPath + (date == 0 ? " has no date of its own. " : " is damaged. ") +
                   facts.Fault);
      if (date != 0 && SkipDated && rejects(std::string())) continue;
    }
    const bool ownDate = date != 0;
    if (FileDateFallback && date == 0) date = fileDate;

    TDateTime corrected = 0;
    bool beyondYears = false;
    if (date != 0) {
      if (ReadShift) ReadShift(Config.HourShift, Config.MinuteShift);
      corrected = ShiftDateTime(date, Config.HourShift, Config.MinuteShift);
      // A date the texts cannot hold gives no new name and no date to write: its year would be written
      // with five digits, or read back as another.
      if (!DateInYearRange(corrected)) {
        corrected = 0;
        beyondYears = true;
      }
    }

    if (!camFilter.empty() && !MatchesMask(LowerCase(camera), camFilter) &&
        rejects("Info : " + name + ":[" + camera + "] rejected due to camera filter."))
      continue;
    if (SkipNormalOrientation && orientation == "Normal" && rejects(std::string())) continue;

    std::string newName = BuildNewName(NameFormat, name, header, corrected);
    if (OnlyToRename && newName == name &&
        rejects("Info : " + name + " rejected because new name is same than original name."))
      continue;
    if (beyondYears)
      say(i, "Warning : the corrected date of " + fullPath +
                 " falls outside the years 1 to 9999: the file gets no new name and no date is written.");

    PhotoRow row;
    row.Checked = newName != name;
    row.Name = name;
    row.Dir = file.Folder;
    row.Camera = std::move(camera);
    row.Orientation = std::move(orientation);
    row.OrientationCode = orientationCode;
    row.OwnDate = ownDate;
    // A file named as a picture is one, readable or not; a raw file is told by its name or its container.
    // Most files of a folder share their extension: its kind is looked up when it changes.
    if (shotnames::extensionOf(name) != lastExtension) {
      lastExtension = shotnames::extensionOf(name);
      named = shotnames::kindNamedBy(name);
    }
    row.Picture = facts.Picture || named != shotnames::NamedKind::None;
    row.Raw = facts.Raw || named == shotnames::NamedKind::Raw;
    row.Size = SizeToText(false, fileSize);
    row.OriginalDate = date != 0 ? DateTimeToDisplay(date) : "???? " + dateText;
    row.CorrectedDate = corrected != 0 ? DateTimeToDisplay(corrected) : "????";
    row.NewName = std::move(newName);
    // The file the reader read; with a reader that did not look at it, the file as it is now.
    if (facts.Stamped)
      row.File = facts.Identity;
    else if (!FileIdentityOf(fullPath, row.File))
      row.File = TFileIdentity();
    if (aside) provisional.emplace_back(int(rows_.size()), std::move(rejection));
    if (goesByOthers[size_t(i)]) {
      linked.push_back(int(rows_.size()));
      linkedFiles.push_back(i);
    }
    addRow(std::move(row));
    if (ProcessMessages) ProcessMessages();
  }
  // Files without a date of their own take the stem of their shot, also after a stop: the rows listed
  // show what a run would do with them.
  settleFolder();
  // The extension filter splits the shots whose other files it leaves out: they keep their old names
  // while the pictures of their name take new ones. Said once, with what keeps the shots together.
  const std::string splitByFilter = filteredShotFiles(rows_, files, passes, kExtRejected, reached);
  if (!splitByFilter.empty()) LogLine(splitByFilter, kLogInfo);

  if (stopRequested_) LogError("Scan stopped !");
  stopRequested_ = false;
  if (View.CounterChanged) View.CounterChanged(CounterText());
  if (View.Progress) View.Progress(0, 0, false);
}

}  // namespace renamer
