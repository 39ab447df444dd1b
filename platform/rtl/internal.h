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

// The first line of a batch's file while it lists its temporary files, one "temp <path>" line each.
constexpr std::string_view kWorkingHeader = "vep placement working files, process ";
// The first line of a record, followed by one line per file and an end line with the count and a
// checksum of everything before it.
constexpr std::string_view kRecordHeader = "vep placement record 1, process ";
// Records are small (a batch holds a few dozen files); anything larger is not one.
constexpr size_t kMaxRecordBytes = size_t(16) << 20;

// A path as one word of a line: bytes that would end or split it (controls, blanks, "%") as %XX.
std::string recordWord(std::string_view path);
std::string recordText(long pid, const std::vector<RecordEntry>& entries);
std::string workingLine(const std::string& temp);
// The entries of a record's text; false with the reason when it is not a whole, undamaged record.
bool parseRecord(std::string_view text, long& pid, std::vector<RecordEntry>& out, std::string& why);
// The temporary files a list names, as far as it can be read (it is not flushed, and may be cut).
bool parseWorking(std::string_view text, long& pid, std::vector<std::string>& temps);

// Name of a batch's file in the record folder, and of a record being written.
constexpr std::string_view kRecordSuffix = ".batch";
constexpr std::string_view kRecordPartSuffix = ".batch.part";
constexpr std::string_view kRecordRefusedSuffix = ".batch.refused";

}  // namespace vep::files::detail
