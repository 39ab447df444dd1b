#pragma once
// The renamer's logic apart from its window: settings, the scan with its filters and new-name rule,
// the list of candidate rows, the list commands and the renaming run. The main window binds these to
// its controls; tests drive them directly with a log sink and a clock of their own.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/types.h"

class TPlacementBatch;

namespace renamer {

// ---------------------------------------------------------------------------------------------
// Settings ("VEP.ini" in the current directory) and the other inputs the window's controls hold.

constexpr const char* kSettingsFileName = "VEP.ini";
constexpr int kHistorySize = 10;

struct Settings {
  std::string Source;               // All/in_src; default: the home folder
  std::vector<std::string> History;  // History/in_src_0 … in_src_9
  std::string Destination;          // All/in_dst
  std::string Header = "DSC";       // All/in_hdr
  int Mode = 1;                     // All/Mode: 1 rename, 2 copy, 3 move; 0 when no mode is checked
  bool Recurse = true;
  bool DateErr = false;      // skip files whose EXIF date could be read
  bool ToRename = false;     // keep only files whose name changes
  bool Orientation = false;  // skip files whose orientation is "Normal"
  bool FileDateIfNoExif = false;
  std::string FilterName = "*.*";
  std::string FilterExt = ".jpg;.jpeg";
  bool CorrectDateTime = false;
  bool AutoRotate = false;
  int NameFormat = 0;  // Rename/Mode: item of the name-format group, -1 when none
  // Not stored:
  std::string FilterCam;
  int HourShift = 0;
  int MinuteShift = 0;
};

// Reads the file over the window's defaults; a missing or unreadable file gives the stored defaults.
void LoadSettings(const std::string& FileName, Settings& S);
// Writes the stored keys; other keys of the file stay as they were. Raises EFCreateError when the
// file cannot be written.
void SaveSettings(const std::string& FileName, const Settings& S);

// ---------------------------------------------------------------------------------------------
// Log.

struct LogRecord {
  bool Blank = false;  // an empty line without time stamp
  TDateTime When = 0;
  std::string Text;
  TColor Colour = clBlack;
  // "dd/mm/yyyy hh:mm:ss text", or "" for a blank line.
  std::string Line() const;
};

constexpr TColor kLogInfo = clBlack;
constexpr TColor kLogStep = RGB(0, 128, 0);  // start and end of a scan or run
constexpr TColor kLogError = RGB(255, 0, 0);

// ---------------------------------------------------------------------------------------------
// Picture metadata as the scan needs it.

struct PictureFacts {
  bool Read = false;       // the metadata reader succeeded
  bool ExifFound = false;  // … and found an EXIF segment
  // The content is a picture of a kind the reader knows (a JPEG, a TIFF, a camera raw file), whatever its
  // name says and whether its metadata could be read or not.
  bool Picture = false;
  // … and a camera raw file of a container kind of its own (CRW, CR3, RAF, MRW, X3F, Kyocera); a
  // TIFF-structured raw file (CR2, NEF, DNG …) is told from a TIFF by its name alone.
  bool Raw = false;
  // What is wrong with the layout of a TIFF or camera raw file, as a writer of its date walks it (its
  // picture data cut short, say); "" when nothing is, and for other files.
  std::string Fault;
  std::string ErrStr;      // the reader's reason when it failed
  std::string Orientation, Make, Model, DatetimeOriginal, Datetime;
  int OrientationCode = 0;  // the Orientation tag's value; 0 without the tag
  // The file's size and last-write date as the reader found them, and which file it read, examined
  // before its bytes were read; Stamped is false when it did not look at the file (a missing file, or a
  // reader that never opens one).
  bool Stamped = false;
  int64_t FileSize = 0;
  TDateTime FileDate = 0;
  TFileIdentity Identity;
};

class MetadataReader {
 public:
  virtual ~MetadataReader() = default;
  virtual PictureFacts Read(const std::string& FullPath) = 0;
  // How many files the reader takes at a time in Prefetch; 0 for a reader that reads file by file.
  virtual size_t PrefetchCount() const { return 0; }
  // The files the next Read calls will ask for, in their order, so that the reader can fetch them
  // together; Read gives for each of them what it gives in any case.
  virtual void Prefetch(const std::vector<std::string>& /*FullPaths*/) {}
};
// The EXIF reader of the metadata library, one per scan.
std::unique_ptr<MetadataReader> NewExifReader();

// ---------------------------------------------------------------------------------------------
// Changes to a picture file that keep its compressed image: the lossless transform and the date
// write-back. Each leaves the file byte for byte as it was when it fails.

// Transform codes of the lossless transform (the imaging library's TIEJpegTransformOp).
enum TransformCode : int {
  kTransformNone = 0,  // coefficients copied; the EXIF orientation reset, the thumbnail rebuilt
  kFlipHorizontal = 2,
  kFlipVertical = 3,
  kTranspose = 4,
  kTransverse = 5,
  kRotate90 = 6,  // a quarter turn clockwise
  kRotate180 = 7,
  kRotate270 = 8,  // a quarter turn counter-clockwise
};

class PictureEditor {
 public:
  virtual ~PictureEditor() = default;
  // Transforms the JPEG file in place, resetting its EXIF orientation and rebuilding its thumbnail.
  virtual bool Transform(const std::string& Path, TransformCode Code, std::string& Why) = 0;
  // Writes ExifDate ("yyyy:mm:dd hh:mm:ss") into the picture's DateTime and DateTimeOriginal: a JPEG's
  // EXIF block, a TIFF's or camera raw file's date fields where they stand.
  virtual bool WriteDate(const std::string& Path, const std::string& ExifDate, std::string& Why) = 0;
  // Which of these changes apply to the file's kind, told by its content, not its name. A picture of a
  // kind a change does not apply to is placed without it; a file whose kind cannot be told is taken for
  // both, so that a change tried on it fails with its reason.
  struct Applies {
    bool Turn = true;  // the lossless transform
    bool Date = true;  // the date write-back
    bool Any() const { return Turn || Date; }
  };
  virtual Applies Edits(const std::string& Path) = 0;
};
// The JPEG operations of the imaging library (library app_pictures, which the model itself does not
// link, so that programs that only scan never load the imaging library and the toolkit under it).
std::unique_ptr<PictureEditor> NewJpegEditor();

// The transform that turns a picture of this EXIF orientation upright: the value when the tag holds
// one of 2 to 8, the orientation text otherwise ("Normal" and texts the renamer does not handle ask
// for nothing: Asked is false).
struct UprightTransform {
  bool Asked = false;
  TransformCode Code = kTransformNone;
};
UprightTransform UprightTransformFor(int OrientationCode, const std::string& OrientationText);

// ---------------------------------------------------------------------------------------------
// The debug page: everything the metadata readers find in one file, as the lines of its two memos.

struct DebugDump {
  std::vector<std::string> Dump;   // sections, EXIF tags, summaries, maker notes, thumbnail, comment, IPTC
  std::vector<std::string> Trace;  // the readers' trace texts
};
// Nothing when the file cannot be read; only the first line when it holds no metadata. Sets the readers'
// trace level to 1 for the rest of the process.
DebugDump DumpPictureMetadata(const std::string& Path);

// ---------------------------------------------------------------------------------------------
// The candidate list.

struct PhotoRow {
  std::string Name;  // caption: the file name (after a rename in place, the new name)
  std::string Dir;   // the file's folder with a trailing "/"
  std::string Camera, Orientation, Size, OriginalDate, CorrectedDate, NewName;
  bool Checked = false;
  int OrientationCode = 0;  // the EXIF orientation value behind the text (not shown)
  // The date came from the picture's own metadata (not the file's date, nor none): a file without one (a
  // sidecar, a voice memo) takes its new name from the dated pictures of its shot.
  bool OwnDate = false;
  // A picture by its content (see PictureFacts) or its name (IMG_0006.CR2, also when empty): dated or not,
  // it is never a sidecar. One without a date of its own in a shot (a raw file cut short, a JPEG whose
  // dates were taken out) takes its shot's corrected date with its stem, so that the date step is asked
  // of it and says what is wrong with it.
  bool Picture = false;
  // A camera raw file, by its name or its container: the pictures of one name are a shot only with one
  // among them (a camera's RAW and JPEG); two JPEGs of one name (an original and an exported copy) are
  // pictures of their own.
  bool Raw = false;
  // A file that is no picture and shares its name with pictures of the scan (a sidecar, a voice memo): it
  // goes by them, or keeps its name where it can go with none of them; it has no date of its own to name
  // it by.
  bool Sidecar = false;
  // The file the texts were read from (its Size -1 when none is known). A run acts only on a file that
  // still is that file, unchanged.
  TFileIdentity File;
  // The eight columns in list order.
  std::vector<std::string> Columns() const;
};

// Names of the three name formats, as the window lists them.
extern const char* const kNameFormatNames[3];

std::string BuildNewName(int NameFormat, const std::string& OldName, const std::string& Header, TDateTime Date);
// What the errno of a failed placement says (a file changed meanwhile is no system error).
std::string PlacementReason(int Error);

struct PopupState {
  std::string OpenFolderCaption, OpenPictureCaption;
  bool OpenFolderEnabled = true, OpenPictureEnabled = false, RotateEnabled = false, SetDateEnabled = false;
};

class Model {
 public:
  Model();
  ~Model();

  Settings Config;

  // --- Hooks the window (or a test) provides.
  std::function<void(const LogRecord&)> LogSink;
  std::function<void()> ProcessMessages;
  // Runs Work, a wait for another process or the repair of what a killed run left (blocking until it is
  // done), so that the window stays served and painted meanwhile; without it the work runs in place.
  std::function<void(const std::function<void()>& Work)> WaitServed;
  std::function<TDateTime()> Clock;  // local time; Now() by default
  std::function<std::unique_ptr<MetadataReader>()> MetadataFactory;  // NewExifReader by default
  // The window sets NewJpegEditor; without one, every step on a picture file fails with its reason.
  std::function<std::unique_ptr<PictureEditor>()> EditorFactory;
  // Steps run on the file the run placed for a row (lossless rotation, date write-back). They get the
  // placed file's path: in copy mode the row still names the source, which a step must never change.
  // Each returns true when it changed the file or tried to. A file the editor does not change by its kind
  // is placed first and then given to them as it is, to be left so. By default the model's own
  // RotateRowUpright and WriteRowDate; not set: the steps are not run.
  std::function<bool(int Row, const std::string& Destination)> AutoRotateRow;
  std::function<bool(int Row, const std::string& Destination)> CorrectRowDate;
  // Reads the hour and minute shift afresh for each file (the window's spin edits); Config otherwise.
  std::function<void(int& Hours, int& Minutes)> ReadShift;

  // Told about every change, so a window can mirror the list.
  struct Observer {
    std::function<void()> ListCleared;
    std::function<void(int Row)> RowAdded;
    std::function<void(int Row)> RowChanged;
    std::function<void(int Row)> RowDeleted;
    std::function<void(const std::string&)> CounterChanged;
    std::function<void()> HistoryChanged;
    std::function<void(bool Busy)> BusyChanged;
    std::function<void(const std::string& Text, bool Visible)> FolderLabel;
    std::function<void(int Position, int Max, bool Visible)> Progress;
    std::function<void(bool Busy)> Cursor;
  } View;

  // --- Log.
  void LogLine(const std::string& Text, TColor Colour);
  void LogError(const std::string& Text) { LogLine(Text, kLogError); }
  void LogBlankLine();

  // --- Scan.
  // Starts a scan with the options read from Config, or stops the running one.
  void ScanSource(int NameFormat, bool Recurse, bool FileDateFallback, bool SkipNormalOrientation,
                  bool SkipDated, bool OnlyToRename);
  void ScanWithConfig();
  bool Scanning() const { return scanning_; }
  bool Renaming() const { return renaming_; }
  // While a scan, a run or the removal of unchecked rows is busy the list may not be changed by anyone else.
  bool Busy() const { return scanning_ || renaming_ || changingList_; }
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_; }

  // What runs killed in the middle of placing a batch left is finished or taken back, a line each; every
  // scan does this first. False when something was said in red: a file or shot left as it is, a record
  // refused, kept for its files to come back, or that cannot be removed.
  bool RecoverInterruptedRuns();
  // While it logs what it did (a program without a window tells those lines apart).
  bool Recovering() const { return recovering_; }

  // --- Renaming run with the mode, destination, header and options of Config. Files are placed on the
  // paths as the kernel resolves them and never over an existing file.
  void RenameCheckedFiles();

  // --- Steps on a row's file (the run's, and the popup's on the selected row).
  // Turns the placed file upright as the row's orientation asks; true when a transform was asked.
  bool RotateRowUpright(int Row, const std::string& Destination);
  // Writes the row's corrected date into the placed file when it differs from the original date;
  // true when a write was tried.
  bool WriteRowDate(int Row, const std::string& Destination);
  // Transforms the file losslessly and, with a row, shows the file's camera, orientation and size in
  // it. False (logged in red) when the file was left as it was.
  bool RotateLossless(const std::string& Path, int Row, TransformCode Code);
  // Re-reads the row's file (its folder and caption) into the row's columns; with dates also the
  // two date columns.
  void RefreshItem(int Row, bool WithDates);
  // The name a file being worked on will have: the steps of a run work on each picture's copy under its
  // temporary name until its batch is put in place (see RenameCheckedFiles); any other path as it is.
  std::string PlacedAs(const std::string& Path) const;
  // The other way: the temporary file that stands for Path (the name it will take, or the file it will
  // replace) while it is worked on; else Path itself.
  std::string WorkingCopyOf(const std::string& Path) const;
  // Popup commands on the selected row: a quarter turn to the left or right, or the orientation reset.
  void RotateSelected(int Row, TransformCode Code);
  // The corrected-date dialog confirmed Date for the row: corrected date and new name set, row checked.
  void SetCorrectedDate(int Row, TDateTime Date);

  // --- The list and its commands.
  const std::vector<PhotoRow>& Rows() const { return rows_; }
  int CheckedCount() const { return checkedCount_; }
  std::string CounterText() const;
  // A check box changed (by the user or by us); keeps the counter.
  void SetRowChecked(int Row, bool Checked);
  // "Select all": unchecks every row when any is checked, otherwise checks them all.
  void CheckUncheckAll();
  // "Remove unchecked items".
  void RemoveUnchecked();
  // AddBackslash(Dir) + caption of the row; "" for no row.
  std::string ItemFilePath(int Row) const;
  PopupState PopupFor(int SelectedRow) const;
  // Source text for dropped paths (only the first counts); false when there was none.
  bool DroppedPaths(const std::vector<std::string>& Paths);

 private:
  void addRow(PhotoRow row);
  std::unique_ptr<PictureEditor> editor();
  void setBusy(bool scanning, bool renaming);
  void setChangingList(bool changing);
  struct HeldRow;
  // How a row's placement went, for its shot.
  enum class Placement {
    Refused,   // refused or failed: the file is as it was under its name (its red lines say why)
    Done,      // renamed or moved by one rename, or nothing to place
    Pending,   // its working copy waits in the batch
    Deferred,  // to be renamed or moved with its whole shot, by one rename at the batch's Commit
  };
  struct DeferredMove;
  // Pictures of one name with a camera raw file among them are one shot; rows without a date of their own
  // take the new name of the pictures they go with (a sidecar, also of pictures of their own), and the
  // filters decide for each shot as a whole. Linked: the rows of files that may go with others of their
  // name, in list order (no other row is of a shot). Provisional: those of them a filter rejected, kept in
  // case their shot passes, with the line that rejects them when it does not.
  // Called for the rows of each folder once the scan has read its files; gives the lines of the rows it
  // decided on (by their rows as they were before those that leave the list left it).
  std::vector<std::pair<int, std::string>> linkShots(std::vector<std::pair<int, std::string>>& provisional,
                                                     const std::vector<int>& linked);
  // Each row's shot, numbered by its first row.
  std::vector<int> shotOfRows() const;
  // The checked rows by shot, and the line that tells what the run holds.
  std::vector<std::vector<int>> checkedShots() const;
  std::string shotSummary(const std::vector<std::vector<int>>& shots) const;
  // A line for each shot the run splits: its files that would take a new name and stay as they are, unchecked
  // or no longer listed.
  std::vector<std::string> splitShots(int mode) const;
  // A file "Remove unchecked items" took off the list that would have taken a new name with its shot, while
  // files of that shot stay listed: a run of the shot leaves it as it is. With where it stood (before the
  // listed row At) and the listed rows of its shot.
  struct RemovedFile {
    std::string Name;
    int At = 0;
    std::vector<int> Shot;
  };
  // After "Remove unchecked items": the files it removed (Gone, each where it stood) are kept with the rows
  // still listed of their shots. ShotOf gives the shots of the rows as they stood, Stood where each row
  // still listed stood.
  void rememberRemoved(const std::vector<int>& shotOf, const std::vector<int>& stood, std::vector<RemovedFile> gone);
  bool refuseRun(int mode, const std::string& destFolder);
  void tellLeftovers(int mode, const std::string& destFolder);
  bool sameAsScanned(const PhotoRow& row, const std::string& path, TFileIdentity& now) const;
  static void restamp(PhotoRow& row, const std::string& path);
  bool prepareFolder(const std::string& folder, TPlacementBatch& batch, const std::string& failed);
  void runShot(const std::vector<int>& shot, int mode, const std::string& destFolder, bool autoRotate,
               bool correctDate, TPlacementBatch& batch, std::vector<HeldRow>& held, bool& did);
  // Without Defer, a row placed by one rename is renamed at once; with it, the rename waits there for
  // the rest of its shot.
  Placement placeRow(int index, int mode, const std::string& destFolder, bool autoRotate, bool correctDate,
                     TPlacementBatch& batch, std::vector<HeldRow>& held, bool& did,
                     std::vector<DeferredMove>* Defer);
  void runSteps(HeldRow& h, const std::string& path, PictureEditor::Applies applies, bool autoRotate,
                bool correctDate, bool& did);
  bool moveNow(HeldRow& h, const std::string& source, const std::string& destination, int mode);
  void holdBack(const std::vector<int>& shot, size_t first, int refused, int mode, const std::string& destFolder,
                TPlacementBatch& batch, std::vector<HeldRow>& held);
  void settleRow(HeldRow& h);
  void commitBatch(TPlacementBatch& batch, std::vector<HeldRow>& held);
  void emitHeld(const std::vector<LogRecord>& lines);
  std::vector<PhotoRow> rows_;
  std::vector<RemovedFile> removed_;  // forgotten at the next scan
  int checkedCount_ = 0;
  bool scanning_ = false;
  bool renaming_ = false;
  bool changingList_ = false;  // a list command works through the rows, pumping messages
  bool stopRequested_ = false;
  bool stepFailed_ = false;  // a step left the row's file as it was
  // Which steps apply to the kind of the row's file: one that does not says so and leaves it as it is.
  PictureEditor::Applies applies_;
  // While set, log lines wait here until the files they speak of are on the disk.
  std::vector<LogRecord>* heldLog_ = nullptr;
  // The copies being worked on under their temporary names: the name each will take, and the file it
  // stands for meanwhile (the one it moves or rewrites; "" for a copy, whose source stays as it is).
  struct Working {
    std::string Temp, Destination, StandsFor;
  };
  std::vector<Working> working_;
  int shots_ = 0;  // shots of more than one file the run has handled
  bool recordFailureTold_ = false;  // the run said it can keep no record of its batches
  bool recovering_ = false;
};

}  // namespace renamer
