#pragma once
// The renamer's logic apart from its window: settings, the scan with its filters and new-name rule,
// the list of candidate rows, the list commands and the renaming run. The main window binds these to
// its controls; tests drive them directly with a log sink and a clock of their own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/types.h"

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
  std::string ErrStr;      // the reader's reason when it failed
  std::string Orientation, Make, Model, DatetimeOriginal, Datetime;
  // The file's size and last-write date as the reader found them; Stamped is false when it did not
  // look at the file (a missing file, or a reader that never opens one).
  bool Stamped = false;
  int64_t FileSize = 0;
  TDateTime FileDate = 0;
};

class MetadataReader {
 public:
  virtual ~MetadataReader() = default;
  virtual PictureFacts Read(const std::string& FullPath) = 0;
};
// The EXIF reader of the metadata library, one per scan.
std::unique_ptr<MetadataReader> NewExifReader();

// ---------------------------------------------------------------------------------------------
// The candidate list.

struct PhotoRow {
  std::string Name;  // caption: the file name (after a rename in place, the new name)
  std::string Dir;   // the file's folder with a trailing "/"
  std::string Camera, Orientation, Size, OriginalDate, CorrectedDate, NewName;
  bool Checked = false;
  // The eight columns in list order.
  std::vector<std::string> Columns() const;
};

// Names of the three name formats, as the window lists them.
extern const char* const kNameFormatNames[3];

std::string BuildNewName(int NameFormat, const std::string& OldName, const std::string& Header, TDateTime Date);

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
  std::function<TDateTime()> Clock;  // local time; Now() by default
  std::function<std::unique_ptr<MetadataReader>()> MetadataFactory;  // NewExifReader by default
  // Steps run on the file the run placed for a row (lossless rotation, date write-back). They get the
  // placed file's path: in copy mode the row still names the source, which a step must never change.
  // The rotation hook returns true when it ran a transform. Not set: the steps are not run.
  std::function<bool(int Row, const std::string& Destination)> AutoRotateRow;
  std::function<void(int Row, const std::string& Destination)> CorrectRowDate;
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
  // While a scan or a run is busy the list may not be changed by anyone else.
  bool Busy() const { return scanning_ || renaming_; }
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_; }

  // --- Renaming run with the mode, destination, header and options of Config. Files are placed on the
  // paths as the kernel resolves them and never over an existing file.
  void RenameCheckedFiles();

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
  void setBusy(bool scanning, bool renaming);
  // What the run did with a row's file.
  enum class Placement { None, Placed, CopyKeptSource };
  bool refuseRun(int mode, const std::string& destFolder);
  Placement placeRow(int mode, const std::string& source, const std::string& destination,
                     std::vector<std::string>& cleanedFolders);
  std::vector<PhotoRow> rows_;
  int checkedCount_ = 0;
  bool scanning_ = false;
  bool renaming_ = false;
  bool stopRequested_ = false;
};

}  // namespace renamer
