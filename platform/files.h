#pragma once
// Files and folders. Paths use "/"; names are case-sensitive.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/datetime.h"

struct stat;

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

// A file as one examination found it: which file (device and inode), its size, its modification time
// and its status change time, to the nanosecond. Two examinations that agree found the same file,
// unchanged. A program that rewrites a file in place can set its modification time back (many do), but
// not its change time, which every write, rename, permission or owner change moves to the present.
struct TFileIdentity {
  uint64_t Device = 0, Inode = 0;
  int64_t Size = -1;
  int64_t ModifiedNs = 0;  // since 1970
  int64_t ChangedNs = 0;   // since 1970
  bool operator==(const TFileIdentity&) const = default;
};
// The identity of the regular file Path names (a link is not followed); false when there is none.
bool FileIdentityOf(const std::string& Path, TFileIdentity& Out);
// The identity a status look-up (stat, fstat) gave.
TFileIdentity FileIdentityOfStatus(const struct stat& Status);
// The errno of a transfer refused because its source is no longer the file it was asked for (ESTALE).
extern const int kFileChangedError;
// A placement given up because another file of its group could not be placed (TPlacementBatch).
extern const int kHeldBackError;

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

// Temporary files written beside a destination until they are complete are named
// ".vep-unfinished-<process>-<n>-<the name they will take>", so that whoever looks can tell what they are,
// whose they are and whether their writer still runs; a killed copy leaves one behind. CreateTempFile
// names its files with the process as well.
constexpr const char* kCopyTempPrefix = ".vep-unfinished-";
// A free name of that form in Folder for a file that will be named ForName (cut to fit a file name).
std::string TransferTempName(const std::string& Folder, const std::string& ForName);
// True for those names, and for the ".vep-copy-" and ".vep-move-" names earlier versions wrote.
bool IsTransferTempName(const std::string& Name);
// True for such a name whose process is known and no longer runs: what it holds will never be finished.
bool TransferTempAbandoned(const std::string& Name);

// What a placement batch does with one of its files.
enum class TPlacementKind {
  Copy,     // a new file beside the source
  Move,     // the source moved to a new name through a copy (across file systems, or to be worked on)
  Rewrite,  // the file replaced by a reworked copy of itself
  Rename,   // the source given its new name by one rename, nothing copied
};

// New files of one job put in place together. Each is written whole under a temporary name beside its
// destination; Commit then flushes all their bytes in one go, gives each its name (never over an
// existing file, except a rewrite over the file it rewrites) and flushes each folder that gained a name
// once; only then are the sources of moves removed. A crash at any moment leaves every file either as it
// was under its old name or complete under its new one (at worst both, until the next start: see
// RecoverPlacements), besides temporary files that scans skip and later runs remove. A copy is made only
// of its source as it was given (see Was), and a move or rewrite takes its place only while its source
// is still that file, unchanged: a file another program changed meanwhile is never replaced or removed.
// While a batch lives it is its thread's current one (see PlacementPending).
//
// Before its first file takes a name, Commit keeps a record on the disk of everything it is about to do
// (each file's source as it was copied, its temporary file, its destination and the complete copy) and
// journals there each rename it makes, with the file as the rename left it; it removes the record once
// every source is removed (one that cannot be removed is marked done). From its first copy on, the batch
// keeps the list of its temporary files and of the folders it makes there. A batch killed in between
// leaves them for the next start. A folder the batch made stays only with a file in it: at Commit (or
// when the batch goes), and at the next start after a kill, it is removed again when it is empty.
class TPlacementBatch {
 public:
  TPlacementBatch();
  // Removes the temporary files of whatever was not committed.
  ~TPlacementBatch();
  TPlacementBatch(const TPlacementBatch&) = delete;
  TPlacementBatch& operator=(const TPlacementBatch&) = delete;

  // Each of these copies its source into a new temporary file beside its destination and returns the
  // temporary file's path, to be worked on until Commit; "" on failure (EEXIST when Dest is taken or
  // promised to another file of the batch, kFileChangedError when the source is not Was or changed while
  // it was copied). The copy has the source's permission bits.
  // Copy: a new file Dest, with the source's times when KeepTimes.
  std::string Copy(const std::string& Source, const std::string& Dest, bool KeepTimes = true,
                   const TFileIdentity* Was = nullptr, TTransferFailure* failure = nullptr);
  // Move: Source moved to Dest as this copy (times kept): Dest is taken first, then Source removed.
  std::string Move(const std::string& Source, const std::string& Dest, const TFileIdentity* Was = nullptr,
                   TTransferFailure* failure = nullptr);
  // Rewrite: the copy replaces Path (times kept until it is rewritten); Path keeps its bytes until then.
  std::string Rewrite(const std::string& Path, const TFileIdentity* Was = nullptr, TTransferFailure* failure = nullptr);
  // Rename: Source takes the name Dest at Commit by one rename, with the rest of its group; nothing is
  // copied and there is nothing to work on. Dest's folder must exist; on another file system than
  // Source it is a Move. Returns what Forget takes (Source, or the Move's temporary file), "" on
  // failure as above.
  std::string Rename(const std::string& Source, const std::string& Dest, const TFileIdentity* Was = nullptr,
                     TTransferFailure* failure = nullptr);
  // Gives up the pending file Temp (or the rename of Source): a temporary file is removed, and nothing
  // takes a name; its source is left alone.
  void Forget(const std::string& Temp);
  // Whether Dest is promised to a file of this batch.
  bool Promised(const std::string& Dest) const;
  // The files added between these two calls form a group, placed at Commit together or not at all: when
  // one of them cannot take its name, none of its copies, moves and renames keeps a new one (a rewrite,
  // which replaces its file, is placed after them, and only when they are).
  void BeginGroup();
  void EndGroup();
  // Makes the folder Folder (its parent must exist) for the job's files, listed with the batch's temporary
  // files before it is made, so that a kill leaves no folder of the job's that the next start does not
  // know. false with the errno in Err when it cannot be made (ENOTDIR: something else is in its place); a
  // folder someone else made meanwhile is theirs, and true.
  bool MakeFolder(const std::string& Folder, int& Err);
  // A folder the job created for its files: listed with the batch's temporary files, flushed with the
  // folder holding it at Commit, and removed again at Commit (or when the batch goes) when no file is in
  // it then.
  void FolderCreated(const std::string& Folder);
  // The folders the last Commit removed again, without a trailing "/", the deepest first.
  const std::vector<std::string>& FoldersRemoved() const { return foldersRemoved_; }
  size_t Count() const { return entries_.size(); }
  int64_t Bytes() const { return bytes_; }
  // Why the batch could keep no record (its folder cannot be written, say): its files are placed all the
  // same, but a crash may then leave a picture under both names. "" while it keeps its records.
  const std::string& RecordFailure() const { return recordFailure_; }

  struct Outcome {
    std::string Dest;
    int Error = 0;        // 0: on the disk under its name; else the errno of the step that failed
    int SourceError = 0;  // a move in place whose source could not be removed (it stays): that errno
    std::string HeldBy;   // with kHeldBackError: the source of the file of the group that failed
  };
  // One outcome per Copy, Move, Rewrite or Rename that succeeded and was not forgotten, in their order;
  // the batch is empty afterwards.
  std::vector<Outcome> Commit();

 private:
  friend bool PlacementPending(const std::string& Path);
  friend void NoteWorkingFile(const std::string& Path);
  using Kind = TPlacementKind;
  std::string add(Kind kind, const std::string& Source, const std::string& Dest, bool KeepTimes,
                  const TFileIdentity* Was, TTransferFailure* failure);
  void openRecord();
  void noteTemp(const std::string& Temp);
  void noteFolder(const std::string& Folder);
  void dropEmptyFolders();
  bool writeRecord();
  // Done: the batch's work is over, and a record that cannot be removed says so.
  void dropRecord(bool Done = false);
  struct Entry {
    std::string Temp, Dest, Source;  // Temp: "" for a rename
    Kind What = Kind::Copy;
    TFileIdentity Seen;    // the source as it was copied (a rename: as it was added)
    TFileIdentity Placed;  // the complete file that takes the name, once flushed
    int64_t Size = 0;
    int Group = 0;  // 0: none
  };
  std::vector<Entry> entries_;
  int group_ = 0, groups_ = 0;
  std::vector<std::string> createdFolders_, foldersRemoved_;
  int64_t bytes_ = 0;
  TPlacementBatch* outer_ = nullptr;
  // The batch's file in the record folder, locked while the batch lives: the list of its temporary
  // files, then its record.
  int recordFd_ = -1;
  bool recordTried_ = false;
  std::string recordPath_, recordFailure_;
};

// Where batches keep their records: vep-renamer/placements in the user's state folder ($XDG_STATE_HOME,
// else ~/.local/state). Tests set their own; "" gives back the default.
std::string PlacementRecordFolder();
void SetPlacementRecordFolder(const std::string& Folder);

// What the next start did with one file a killed batch named, one of its shots, or one of its records.
struct TPlacementRepair {
  enum class Done {
    Finished,            // complete under its new name, the old name removed where it had to go
    TakenBack,           // as it was under its old name, what was placed of it and its working copy removed
    Left,                // left as it is: Error says why and Path where (see below); with Others, its whole shot
    WorkingFileRemoved,  // a temporary file of a batch killed before it placed anything (Path)
    FolderRemoved,       // a folder a killed batch made for its files, found empty (Path, with a trailing "/")
    RecordRefused,       // a record (Path) refused with its Reason: nothing it names was touched. Said again
                         // at each start while it is there (set aside as ".batch.refused", or not writable)
    RecordKept,          // a record (Path) some shots of which cannot be settled whole now, for the reason
                         // Error gives (ENOENT: files not where it left them, or that cannot be reached),
                         // the files in their way in Others: the shots stand as they are (but for the
                         // files in Removed, when a change failed midway), and the record stays for the
                         // next start
    RecordNotRemoved,    // a record (Path) whose work is done that cannot be removed (Error; Reason the text)
  };
  Done What = Done::Finished;
  TPlacementKind Kind = TPlacementKind::Copy;
  std::string Source, Dest;  // the file's old and new names (the same for a rewrite)
  // Left: kFileChangedError when the file at Path was changed (or put there, or renamed there) by another
  // program since, EEXIST when Path holds another file, ENOENT when the file is no longer at Path, else
  // the errno of the step that failed.
  int Error = 0;
  std::string Path, Reason;
  // Every file the repair removed for it: a working copy, a copy placed and taken back, an old name whose
  // file is complete under its new one.
  std::vector<std::string> Removed;
  // Left for a whole shot: the old names of the shot's other files.
  std::vector<std::string> Others;
  // Left: the pictures of the file or shot that stand under both names, (old, new).
  std::vector<std::pair<std::string, std::string>> Twice;
};

// Reads the record of every batch whose process no longer runs and brings each group (shot) it names to one
// state, when every file of the group stands where and as the batch (or a start that repaired it before) could
// have left it, each under its old or its new name, and every change that takes can be made now: when every
// copy, move and rename of the group took its new name, the group is finished (the sources still as they were
// copied are removed, a rewrite not yet in place is put there); when only some did, it is taken back (the
// copies placed are removed, renames go back), unless a source is gone meanwhile (from its folder, there on
// its own file system), whose picture then lives only in its copy: such a group is finished too. A placed copy
// is removed only while its source stands as recorded. A group one of whose files moved on since (changed,
// renamed or replaced by another program, its name taken by another file, its source changed since it was
// copied) is left as it is, with one repair naming that file. A group that cannot be settled whole now (a file
// under none of its names, a source or working file that cannot be reached, a folder that cannot be written, a
// change that fails) is left as it stands and stays in the record, which is kept for the next start and said
// in a RecordKept repair. The working files of a group settled are removed. One repair per file, in the
// record's order. A record that is damaged or cut short changes nothing: it is set aside (renamed with
// ".refused") and reported at each start. Another start at any moment of this does the rest. One start repairs
// at a time: a start that finds another at it calls Waiting with the wait itself, which blocks until the other
// is done; Waiting runs it before it returns (where it likes: a window runs it beside its event loop). Without
// Waiting the wait runs in place. The repair itself, when there is a record to read, runs through Serving in
// the same way, so that a window paints while it repairs. Once every group of a record is settled, the
// folders it names that are empty then are removed (one repair per folder, after the others).
std::vector<TPlacementRepair> RecoverPlacements(
    const std::function<void(const std::function<void()>& Wait)>& Waiting = {},
    const std::function<void(const std::function<void()>& Work)>& Serving = {});

// True when Path is the temporary file of a placement still pending in this thread's current batch: a
// rewrite of it in place needs no flush of its own, as the batch flushes it before it takes its name.
bool PlacementPending(const std::string& Path);
// A temporary file that a step writes beside a pending file of this thread's current batch, to take its
// place once complete (a rewrite of the working copy in place), or that a move across file systems writes
// beside its destination while the batch is current: listed with the batch's own temporary files, so that
// the next start removes it when the batch is killed while it is there. Nothing without a current batch.
void NoteWorkingFile(const std::string& Path);

// Test seam: the steps of transfers and batches where a test can stop the process (to see what a crash
// there leaves) or make the step fail. The hook, when set, is called at each; a result other than 0
// fails a Copying or Placing step with that errno (a full disk, say) and is ignored at the others.
enum class TPlacementStep {
  Copying,        // a temporary copy has its first bytes (Path: the temporary file)
  Flushed,        // a batch's copies are on the disk, none placed yet (Path: "")
  Recorded,       // its record is on the disk, nothing placed yet (Path: the record)
  Placing,        // a batch's file is about to take its name (Path: its destination)
  Placed,         // it has taken it (Path: its destination)
  SourceRemoved,  // the source of a batch's move is removed (Path: the source)
  Repairing,      // RecoverPlacements is about to change or remove the file at Path
  Working,        // a step's temporary file is listed with the batch (Path: that file)
  FolderMade,     // a folder for a batch's files is made (Path: the folder)
};
using TPlacementHook = int (*)(TPlacementStep Step, const std::string& Path);
void SetPlacementHook(TPlacementHook Hook);

// The temporary folder ($TMPDIR or /tmp) with a trailing "/".
std::string GetTempDir();
// Creates a new empty file named Prefix, the process number, "-" and six random characters in Dir (the
// temporary folder when empty) and returns its path; raises EFCreateError when it cannot.
std::string CreateTempFile(const std::string& Dir, const std::string& Prefix);
// A name in Dir that does not exist yet (nothing is created).
std::string UniqueFileName(const std::string& Dir, const std::string& Prefix, const std::string& Ext);

// Text of the last system error (errno).
std::string SysErrorMessage(int err);
