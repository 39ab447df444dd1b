#pragma once
// X95: the renamer's small shared services (text, size, date and version texts, the buffered copy) and
// the owning lists that enumerate a folder tree.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/datetime.h"
#include "platform/files.h"

// ---------------------------------------------------------------------------------------------
// Text helpers. Lengths count bytes of the text.

std::string PadRight(const std::string& Text, int N, char Ch);
std::string PadLeft(const std::string& Text, int N, char Ch);
std::string PadRightBlank(const std::string& Text, int N);
std::string PadLeftBlank(const std::string& Text, int N);
std::string ReplaceChar(const std::string& Text, char OldCh, char NewCh);
// Leading blanks removed, then everything up to and including the first Ch (nothing more when absent).
std::string DeleteUpToChar(const std::string& Text, char Ch);
std::string YesNo(bool Flag);
std::string IntToStrSigned(int64_t Value, bool WithSign);
// Fixed notation, at least Width characters. The decimal point is always "." (texts never follow the locale).
std::string FloatToStrDot(int Width, int Decimals, bool KeepDot, double Value);
// A non-empty text that does not end in the path delimiter gets one appended.
std::string AddBackslash(const std::string& Text);
// The text with its control characters (and the Unicode line and paragraph separators) written as escapes
// ("\n", "\t", "\x1B", "\u2028"), so that a file name cannot break or forge a log line.
std::string EscapeControlChars(const std::string& Text);
// Case-insensitive file-name mask: "*" any run, "?" one character, "[a-z]" / "[!a-z]" a set.
// The mask "*.*" matches every name, with or without an extension.
bool MatchesMask(const std::string& Name, const std::string& Mask);

// ---------------------------------------------------------------------------------------------
// File helpers.

int64_t GetFileSize64(const std::string& FileName);  // 0 when the file cannot be found
bool HasFileAttr(const std::string& FileName, int Attributes);
// Copies Source to Dest in 20480-byte blocks. Dest is the path as the kernel resolves it (a relative one
// below the working folder); an existing folder receives the file under its own name. The data goes to a
// temporary name in the destination folder and is renamed into place only when complete, replacing a file
// that was there when the copy began, so a failed copy never leaves a partial file under the destination's
// name. The copy has the source's permission bits, and with KeepDate its modification time.
// Raises EFOpenError ("X95 - Impossible d'ouvrir le fichier %s. Err=%s"), EFCreateError
// ("X95 - Impossible de créer le fichier %s. Del=%s, Err=%s"), EReadError or EWriteError, each with the
// system's reason.
void CopyOneFile(const std::string& Source, const std::string& Dest, bool CreateFolder, bool KeepDate,
                 bool DeleteOnFailure);
// True when both paths name one existing folder, however they are spelled ("dst//", "dst/./", a link).
bool SameFolder(const std::string& A, const std::string& B);
// The files of Folder named like the temporary files of copies, moves and rewrites that look left behind
// by a killed run: the process named in the file's name no longer runs, or it was last written before
// OlderThan (local time), which no copy takes. Those of this thread's current placement batch are not
// among them. Nothing is removed: a name says nothing certain of what a file holds.
std::vector<std::string> CopyLeftoversIn(const std::string& Folder, TDateTime OlderThan);

// "512 o", "1.5 Ko", "123 Ko", "2.35 Mo" … ("b" instead of "o" with Bits).
std::string SizeToText(bool Bits, int64_t Size);

// ---------------------------------------------------------------------------------------------
// Date and time texts: display form "dd/mm/yyyy hh:mm:ss", EXIF form "yyyy:mm:dd hh:mm:ss".

std::string DateToDMY(const std::string& Sep, TDateTime Date);
std::string DateToYMD(TDateTime Date);
std::string DateToYMDSep(const std::string& Sep, TDateTime Date);
std::string TimeToHMS(TDateTime Date);
std::string TimeToHMSPlain(TDateTime Date);
std::string DateTimeToDisplay(TDateTime Date);
// Whether the date, rounded to the millisecond as the texts round it, lies in the years 1 to 9999: the
// four digits of a year in these texts and in an EXIF date. Outside them the texts carry no year that
// reads back (a fifth digit shifts every field after it).
bool DateInYearRange(TDateTime Date);
// Both raise EConvertError when the fields do not form a valid date and time. A field of the display
// form that is not a number counts as 0; the EXIF form is the tag's bytes (as Windows-1252 text), read
// byte for byte, and a byte other than a digit where a digit stands (after a field's leading blanks)
// makes it no date.
TDateTime ParseDisplayDateTime(const std::string& Text);
TDateTime ParseExifDateTime(const std::string& Text);
// ParseExifDateTime without the exception: false where it raises. A scan meets many pictures without
// a date, and an exception per picture costs more than reading it.
bool TryParseExifDateTime(const std::string& Text, TDateTime& Out);
// ParseDisplayDateTime without the exception; also false for a text longer than the display form (a
// year of five digits), which the fixed positions would read as another date.
bool TryParseDisplayDateTime(const std::string& Text, TDateTime& Out);
TDateTime EncodeDateTimeParts(int Year, int Month, int Day, int Hours, int Minutes, int Seconds, int Millis);
// The date moved by so many hours and minutes along the calendar: before 30/12/1899 the day number is
// negative and the time of day counts forward from it, so a plain sum there would move the time the
// other way.
TDateTime ShiftDateTime(TDateTime Date, int Hours, int Minutes);

// ---------------------------------------------------------------------------------------------
// Program version: "major.minor.release" and, with the build, "." + build (dotted) or " (build N)".
// The running program (an empty name) carries the build's version; any other file has none: "?.?.?.?".
std::string FileVersionText(const std::string& FileName, bool WithBuild, bool BuildDotted);
std::string VersionText(int Major, int Minor, int Release, int Build, bool WithBuild, bool BuildDotted);

// ---------------------------------------------------------------------------------------------
// Folder file lists.

// A list of objects it owns: clearing or destroying it frees every item, last first.
class TXList : public TList {
 public:
  ~TXList() override;
  void Clear();
  int AddObject(TObject* Item) { return Add(Item); }
  TObject* Object(int Index) const { return static_cast<TObject*>(Get(Index)); }
};

class TDirEntry;
class TFileList;

// One folder and (not owned) the entries of its sub-folders.
class TDirEntry : public TList {
 public:
  TDirEntry(const std::string& Path, TDirEntry* Parent);
  // The date-time is the packed stamp as local time, or the current time when the stamp is 0.
  void SetStatistics(int64_t NewestTime, int FileCount, int DirCount, int64_t TotalSize,
                     int64_t TotalCompressedSize);
  TDirEntry* SubDir(int Index) const { return static_cast<TDirEntry*>(Get(Index)); }

  std::string Path;  // with a trailing delimiter
  TDirEntry* Parent = nullptr;
  int64_t NewestTime = 0;  // packed stamp: seconds since 1970
  TDateTime NewestDateTime = 0;
  int FileCount = 0;
  int DirCount = 0;
  int64_t TotalSize = 0;
  int64_t TotalCompressedSize = 0;
};

class TDirList : public TXList {
 public:
  TDirEntry* Entry(int Index) const { return static_cast<TDirEntry*>(Get(Index)); }
};

class TFileEntry : public TObject {
 public:
  TFileEntry(const std::string& Folder, TDirEntry* DirEntry, TFileList* Owner, const TSearchRec& Rec);
  std::string GetFullName() const { return Folder + Name; }
  std::string GetExtension() const;  // with its dot, empty when none

  std::string Folder;  // with a trailing delimiter
  std::string Name;
  int64_t Time = 0;  // packed stamp: seconds since 1970
  TDateTime DateTime = 0;  // local time
  int Attr = 0;
  int64_t Size = 0;
  int64_t CompressedSize = 0;
  TFileList* Owner = nullptr;
  TDirEntry* DirEntry = nullptr;
  // False when the list was asked not to examine its files: the time stamps and sizes above are 0
  // and the read-only attribute is unknown.
  bool Examined = true;
};

using TDirCallback = std::function<void(TDirEntry*)>;

class TFileList : public TXList {
 public:
  TFileList(const std::string& Root, const std::string& FileMask, int AttrMask);
  ~TFileList() override;
  TFileEntry* GetItem(int Index) const { return static_cast<TFileEntry*>(Get(Index)); }
  void SetDirCallback(TDirCallback Callback) { dirCallback_ = std::move(Callback); }
  TDirEntry* Scan(bool Recurse);
  TDirEntry* ScanDirectory(const std::string& Path, TDirEntry* Parent);

  const std::string& Root() const { return root_; }
  TDirList& Dirs() { return dirs_; }

  // Stand-in for the progress label: receives each folder as it is entered.
  std::function<void(const std::string&)> ProgressLabel;
  // Pumps the window's pending messages when PumpMessages is set.
  std::function<void()> ProcessMessages;
  bool PumpMessages = false;
  // Cleared, files are listed from their folder's read alone, without being examined: a caller that
  // opens the files anyway (the scan) learns their sizes and dates there. The folders' statistics then
  // count the files but leave the newest time and the totals at 0.
  bool ExamineFiles = true;

 private:
  bool wanted(const TSearchRec& rec, bool directory) const;
  std::string root_;
  std::string fileMask_;
  int attrMask_;
  bool recurse_ = false;
  TDirList dirs_;
  TDirCallback dirCallback_;
};
