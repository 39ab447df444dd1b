#pragma once
// Files and folders. Paths use "/"; names are case-sensitive.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/datetime.h"

constexpr char PathDelim = '/';

bool FileExists(const std::string& FileName);       // a regular file (or a link to one)
bool DirectoryExists(const std::string& Dir);       // a folder (or a link to one)
bool ForceDirectories(const std::string& Dir);      // creates every missing level; true when it exists afterwards
bool CreateDir(const std::string& Dir);
bool RemoveDir(const std::string& Dir);
// Removes a file; false when it could not be removed.
bool DeleteFile(const std::string& FileName);

std::string ExtractFilePath(const std::string& FileName);   // up to and including the last "/"
std::string ExtractFileDir(const std::string& FileName);    // without the trailing "/" (except for "/")
std::string ExtractFileName(const std::string& FileName);
std::string ExtractFileExt(const std::string& FileName);    // from the last "." of the name part, "" if none
std::string ChangeFileExt(const std::string& FileName, const std::string& Ext);
std::string IncludeTrailingPathDelimiter(const std::string& Dir);
std::string ExcludeTrailingPathDelimiter(const std::string& Dir);
std::string ExpandFileName(const std::string& FileName);    // absolute, without "." and ".." parts
std::string GetCurrentDir();
std::string GetHomeDir();                                   // with a trailing "/"

// Reads from an open descriptor until Count bytes came, the file ended or an error
// occurred, going on after a signal. The count read; -1 only for an error before any
// byte (after some, the next call reports it).
int64_t FileReadAll(int Handle, void* Buffer, int64_t Count);

// Size in bytes; -1 when the file cannot be examined.
int64_t FileSizeOf(const std::string& FileName);
// Modification time as local TDateTime, to the second; false when the file cannot be examined.
bool FileAgeOf(const std::string& FileName, TDateTime& out);
bool FileSetDate(const std::string& FileName, TDateTime localTime);

// File attribute bits as the design reads them.
constexpr int faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faVolumeID = 0x08,
              faDirectory = 0x10, faArchive = 0x20, faNormal = 0x80, faAnyFile = 0x3F;

struct TSearchRec {
  std::string Name;        // name only
  int64_t Size = 0;
  int64_t AllocatedSize = 0;  // st_blocks * 512
  int Attr = 0;            // faDirectory for folders; faHidden for dot names; faReadOnly when not writable
  TDateTime Time = 0;      // local modification time, to the second
  int64_t UnixTime = 0;    // the same as seconds since 1970
  bool Examined = true;    // false: a file listed unexamined; its size, times and read-only bit are unknown
};

// The entries of one folder, sorted by name (byte order): regular files and folders only
// ("." and ".." excluded; links to folders are listed as neither). false when the folder cannot be read.
bool ListDirectory(const std::string& Dir, std::vector<TSearchRec>& out);
// The one entry Path names, as ListDirectory would list it in its folder, without reading the folder;
// false when ListDirectory would not list it (no such entry, "." or "..", a link, a name ending in "/").
bool FindEntry(const std::string& Path, TSearchRec& out);
// The same entries for walking large trees: one read of the folder, whose entry types decide what is a
// folder, a file or a link without examining it. Files are examined through the folder's own descriptor
// when ExamineFiles is set, otherwise listed with Examined false; entries of unknown type are always
// examined. A folder's size and time stay 0, and faReadOnly comes from the file's permission bits for
// the effective user instead of an access check.
bool ListDirectoryEntries(const std::string& Dir, std::vector<TSearchRec>& out, bool ExamineFiles = true);

// What a failed rename, move or copy left behind, for callers that must say where the file is: the errno of
// the step that failed (EEXIST when the new name is taken), and whether a move's copy across file systems
// was already complete under the new name when the source could not be removed.
struct TTransferFailure {
  int Error = 0;
  bool CopyInPlace = false;
};

// Renames or moves without ever replacing an existing file. Across file systems the file is copied to a
// temporary name beside the destination, flushed, renamed into place, then the source is removed; the copy
// keeps the source's modification time and permission bits.
// false (with errno-based reason in *why when given) on failure; the source is then left as it was.
bool RenameFile(const std::string& OldName, const std::string& NewName, std::string* why = nullptr,
                TTransferFailure* failure = nullptr);
bool MoveFile(const std::string& OldName, const std::string& NewName, std::string* why = nullptr,
              TTransferFailure* failure = nullptr);
// Copies a file through a temporary name in the destination folder; never replaces an existing destination
// when FailIfExists, otherwise replaces it atomically. The time stamp and permission bits are kept.
bool CopyFile(const std::string& Source, const std::string& Dest, bool FailIfExists, std::string* why = nullptr,
              TTransferFailure* failure = nullptr);
// True for the names of the temporary files that copies and moves write beside their destination; a copy
// that was killed leaves one behind.
bool IsTransferTempName(const std::string& Name);
// The prefix of those names for copies made elsewhere.
constexpr const char* kCopyTempPrefix = ".vep-copy-";

// New files of one job put in place together. Each is written whole under a temporary name beside its
// destination; Commit then flushes all their bytes in one go, gives each its name (never over an
// existing file) and flushes each folder that gained a name once. A crash before that leaves only
// temporary files, which scans skip and later runs remove, never part of a picture under its name;
// after Commit every placed file is on the disk with its name. A rewrite of an existing file goes the
// same way: the file keeps its old bytes until its complete replacement takes its name. While a batch lives it is its thread's
// current one (see PlacementPending).
class TPlacementBatch {
 public:
  TPlacementBatch();
  // Removes the temporary files of whatever was not committed.
  ~TPlacementBatch();
  TPlacementBatch(const TPlacementBatch&) = delete;
  TPlacementBatch& operator=(const TPlacementBatch&) = delete;

  // Copies Source into a new temporary file beside Dest, with its time stamp and permission bits, to
  // take the name Dest at Commit. Returns the temporary file's path; "" on failure (why and failure set
  // as CopyFile sets them; EEXIST when Dest is taken or promised to another file of the batch).
  std::string Copy(const std::string& Source, const std::string& Dest, std::string* why = nullptr,
                   TTransferFailure* failure = nullptr);
  // Copies Path into a new temporary file beside it, to replace Path at Commit: rewrites of that copy
  // are flushed with the batch, and Path keeps its bytes until a complete replacement takes its name.
  // Returns the temporary file's path; "" on failure (why and failure set as CopyFile sets them).
  std::string Rewrite(const std::string& Path, std::string* why = nullptr, TTransferFailure* failure = nullptr);
  // Gives up the pending file Temp of Copy or Rewrite: it is removed and takes no name.
  void Forget(const std::string& Temp);
  // Whether Dest is promised to a file of this batch.
  bool Promised(const std::string& Dest) const;
  // A folder the job created for its files: the folder holding it is flushed at Commit as well.
  void FolderCreated(const std::string& Folder);
  size_t Count() const { return entries_.size(); }
  int64_t Bytes() const { return bytes_; }

  struct Outcome {
    std::string Dest;
    int Error = 0;  // 0: on the disk under its name; else the errno of the step that failed
  };
  // One outcome per Copy or Rewrite that succeeded and was not forgotten, in their order; the batch is
  // empty afterwards.
  std::vector<Outcome> Commit();

 private:
  friend bool PlacementPending(const std::string& Path);
  // Copies Source to a new temporary file beside Dest, to take Dest's name at Commit (replacing it when
  // Replace); its path, or "" with the failure.
  std::string add(const std::string& Source, const std::string& Dest, bool Replace, std::string* why,
                  TTransferFailure* failure);
  struct Entry {
    std::string Temp, Dest;
    int64_t Size = 0;
    bool Replace = false;  // Rewrite's: takes the name of the file it was copied from
  };
  std::vector<Entry> entries_;
  std::vector<std::string> createdFolders_;
  int64_t bytes_ = 0;
  TPlacementBatch* outer_ = nullptr;
};

// True when Path is the temporary file of a placement still pending in this thread's current batch: a
// rewrite of it in place needs no flush of its own, as the batch flushes it before it takes its name.
bool PlacementPending(const std::string& Path);

// The temporary folder ($TMPDIR or /tmp) with a trailing "/".
std::string GetTempDir();
// Creates a new empty file with a unique name in Dir (temporary folder when empty) and returns its path;
// raises EFCreateError when it cannot.
std::string CreateTempFile(const std::string& Dir, const std::string& Prefix);
// A name in Dir that does not exist yet (nothing is created).
std::string UniqueFileName(const std::string& Dir, const std::string& Prefix, const std::string& Ext);

// Text of the last system error (errno).
std::string SysErrorMessage(int err);
