#pragma once
// Internals the file functions share with the placement batches and their records.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace vep::files::detail {

// The test seam's call at one step; 0 when no hook is set.
int hookAt(TPlacementStep step, const std::string& path);

struct CopyOptions {
  bool flush = true;      // flushed before it is closed (else the caller flushes it later with others)
  bool keepTimes = true;  // the source's access and modification times
  const TFileIdentity* was = nullptr;  // the file the source must be
  TFileIdentity* seen = nullptr;       // the source as it was copied
  int64_t* copied = nullptr;
};
// Copies the bytes of an open file into a new file created exclusively at dest. On failure err holds the
// errno of the step that failed, and dest is removed.
bool copyContents(const std::string& source, const std::string& dest, std::string* why, int& err,
                  const CopyOptions& o = {});
// Renames without ever replacing: 0, or the errno of the failure (EEXIST when the name is taken).
int renameNoReplace(const std::string& from, const std::string& to, bool regularFile);
// Flushes a folder's own entries (the names it gained or lost); 0 or the errno.
int flushFolder(const std::string& folder);
// Flushes each folder once.
void flushFolders(std::vector<std::string> folders);
// Removes those of the folders that are empty (rmdir removes no other, so that whatever anyone put in one
// keeps it), the deepest first, as a folder made with its parent leaves the parent empty, and flushes the
// parents of those removed; a start that repairs (Repairing) passes the test seam's step before each.
// The folders removed.
std::vector<std::string> removeEmptyFolders(std::vector<std::string> folders, bool repairing);
// Whether the process pid is known to be gone (no such process, or one that has exited).
bool processGone(long pid);

// The same file with the same bytes as far as its status tells, whatever its change time: a rename
// moves the change time of the file it renames.
inline bool sameFileAndBytes(const TFileIdentity& a, const TFileIdentity& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && a.ModifiedNs == b.ModifiedNs;
}

// ---- records of placement batches

// One file of a batch as its record keeps it.
struct RecordEntry {
  TPlacementKind Kind = TPlacementKind::Copy;
  int Group = 0;  // 0: a group of its own
  std::string Source, Temp, Dest;  // Temp "" for a rename
  TFileIdentity Seen;    // the source as it was copied
  TFileIdentity Placed;  // the complete file that takes the name (its change time unused)
};

// What the lines after a record's end line (its journal) tell of one of its files. Every rename of a file
// of the record, by the batch or by a start that repairs it, moves the file's change time: the journal
// keeps the file's identity as that rename left it, so that the next start can tell it from the same
// file renamed by someone else since. Before each such rename a "going" line is written, after it an "at"
// line; a file whose last line is a "going" one was being renamed when its writer stopped. A copy taken
// off its new name is journaled the same way, as gone back to its old name.
struct FileTrack {
  bool HasOld = true;   // its old name holds Old (at first the source as it was copied)
  TFileIdentity Old;
  bool HasNew = false;  // its new name holds New
  TFileIdentity New;
  enum class Way : uint8_t { Nowhere, New, Old };
  Way Going = Way::Nowhere;
};
struct RecordJournal {
  // A record of the first version, which keeps no journal: a file counts as placed by its file, size and
  // modification time alone.
  bool Legacy = false;
  std::vector<FileTrack> Files;  // one per entry
  std::vector<size_t> Resolved;  // groups (by their first entry) that a start brought to one state for good
  bool Done = false;             // every group is: the record only waits to be removed
  std::vector<std::string> Folders;  // the folders the batch made for its files
};

// The first line of a batch's file while it lists its temporary files, one "temp <path>" line each.
constexpr std::string_view kWorkingHeader = "vep placement working files, process ";
// The first line of a record, followed by one line per file and an end line with the count and a
// checksum of everything before it; then the journal, one line at a time, each with a checksum of its own.
constexpr std::string_view kRecordHeader = "vep placement record 2, process ";
constexpr std::string_view kLegacyRecordHeader = "vep placement record 1, process ";
// Records are small (a batch holds a few dozen files); anything larger is not one.
constexpr size_t kMaxRecordBytes = size_t(16) << 20;

// A path as one word of a line: bytes that would end or split it (controls, blanks, "%") as %XX.
std::string recordWord(std::string_view path);
std::string recordText(long pid, const std::vector<RecordEntry>& entries);
std::string workingLine(const std::string& temp);
// A folder the batch makes for its files, in its list and after its record's end line; with a checksum, so
// that a line cut short by a kill names no other folder.
std::string folderLine(const std::string& folder);
// The entries of a record's text; false with the reason when it is not a whole, undamaged record. The
// journal after it, when asked for, as far as its lines are whole.
bool parseRecord(std::string_view text, long& pid, std::vector<RecordEntry>& out, std::string& why,
                 RecordJournal* journal = nullptr);
// The temporary files a list names, as far as it can be read (it is not flushed, and may be cut), and
// the folders it names.
bool parseWorking(std::string_view text, long& pid, std::vector<std::string>& temps,
                  std::vector<std::string>* folders = nullptr);

// Journal lines: the group whose first file is Index is settled; the whole record is.
std::string resolvedLine(size_t Index);
std::string doneLine();
// Writes the whole text to Fd (a record's file, open for appending); false with the errno in Err.
bool writeWhole(int Fd, const std::string& Text, int& Err);
// The journal of the record open as Fd (nothing when Fd < 0): the record's file Index is about to take
// its new name (or go back to its old one); it has, and what Path, that name, holds now (or its placed
// copy was removed, and Path is its source).
void noteGoing(int Fd, size_t Index, bool ToNew);
void noteStands(int Fd, size_t Index, bool ToNew, const std::string& Path);

// Name of a batch's file in the record folder, and of a record being written.
constexpr std::string_view kRecordSuffix = ".batch";
constexpr std::string_view kRecordPartSuffix = ".batch.part";
constexpr std::string_view kRecordRefusedSuffix = ".batch.refused";

}  // namespace vep::files::detail
