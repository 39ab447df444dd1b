// Placement batches: new files written whole under temporary names, then given their names together,
// with a record on the disk of what is under way so that the next start can finish it or take it back.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/rtl/internal.h"

using namespace vep::files::detail;

namespace vep::files::detail {
int flushFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

bool writeWhole(int Fd, const std::string& Text, int& Err) {
  for (size_t done = 0; done < Text.size();) {
    const ssize_t n = ::write(Fd, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Err = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

void flushFolders(std::vector<std::string> folders) {
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const std::string& folder : folders) flushFolder(folder);
}

std::vector<std::string> removeEmptyFolders(std::vector<std::string> folders, bool repairing) {
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::vector<std::string> removed, parents;
  for (const std::string& folder : folders) {
    if (repairing) hookAt(TPlacementStep::Repairing, folder);
    if (::rmdir(folder.c_str()) != 0) continue;
    removed.push_back(folder);
    const std::string parent = ExtractFileDir(folder);
    parents.push_back(parent.empty() ? std::string(".") : parent);
  }
  flushFolders(std::move(parents));
  return removed;
}
}  // namespace vep::files::detail

namespace {
thread_local TPlacementBatch* currentBatch = nullptr;
std::string recordFolderSet;

std::string folderOf(const std::string& path) {
  const std::string dir = ExtractFileDir(path);
  return dir.empty() ? std::string(".") : dir;
}

// The record names files by absolute paths: the next start may run in another working folder.
std::string absolutePath(const std::string& path) {
  return !path.empty() && path[0] == PathDelim ? path : IncludeTrailingPathDelimiter(GetCurrentDir()) + path;
}

// 0 while Path still is the file Seen, else the errno: ENOENT for a file removed meanwhile (it stays
// removed), kFileChangedError for one changed or put there by someone else.
int stillTheSame(const std::string& Path, const TFileIdentity& Seen) {
  TFileIdentity now;
  if (FileIdentityOf(Path, now)) return now == Seen ? 0 : kFileChangedError;
  struct stat st {};
  return ::lstat(Path.c_str(), &st) != 0 ? errno : kFileChangedError;
}

// Creates the missing levels of Folder readable by the user alone: the records name the user's files.
bool makePrivateFolder(const std::string& Folder, int& err) {
  const std::string dir = ExcludeTrailingPathDelimiter(Folder);
  if (dir.empty() || DirectoryExists(dir)) return true;
  const std::string parent = ExtractFileDir(dir);
  if (!parent.empty() && parent != dir && !makePrivateFolder(parent, err)) return false;
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  err = errno;
  if (DirectoryExists(dir)) return true;  // made by someone else meanwhile
  if (err == EEXIST) err = ENOTDIR;       // a file in the folder's place
  return false;
}

// A new file of the record folder, written by this process alone and locked while it lives (the lock
// goes with the process, however it ends); -1 with err.
int createLocked(const std::string& path, int& err) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  // Where the file system locks nothing, the next start tells a live writer by its process instead.
  ::flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

}  // namespace

std::string PlacementRecordFolder() {
  if (!recordFolderSet.empty()) return recordFolderSet;
  // A relative $XDG_STATE_HOME is to be ignored, as the base directory rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string base = state && state[0] == PathDelim ? std::string(state) : GetHomeDir() + ".local/state";
  return IncludeTrailingPathDelimiter(base) + "vep-renamer/placements";
}

void SetPlacementRecordFolder(const std::string& Folder) { recordFolderSet = ExcludeTrailingPathDelimiter(Folder); }

TPlacementBatch::TPlacementBatch() : outer_(currentBatch) { currentBatch = this; }

TPlacementBatch::~TPlacementBatch() {
  for (const Entry& e : entries_)
    if (!e.Temp.empty()) ::unlink(e.Temp.c_str());
  dropEmptyFolders();
  dropRecord();
  currentBatch = outer_;
}

void TPlacementBatch::openRecord() {
  recordTried_ = true;
  const std::string folder = PlacementRecordFolder();
  int err = 0;
  if (!makePrivateFolder(folder, err)) {
    recordFailure_ = "the folder " + folder + " cannot be made: " + SysErrorMessage(err);
    return;
  }
  static std::atomic<unsigned> counter{0};
  for (;;) {
    const std::string path =
        folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + std::string(kRecordSuffix);
    recordFd_ = createLocked(path, err);
    if (recordFd_ >= 0) {
      recordPath_ = path;
      break;
    }
    if (err != EEXIST) {
      recordFailure_ = "the record " + path + " cannot be made: " + SysErrorMessage(err);
      return;
    }
  }
  if (!writeWhole(recordFd_, std::string(kWorkingHeader) + std::to_string(::getpid()) + "\n", err)) {
    recordFailure_ = "the record " + recordPath_ + " cannot be written: " + SysErrorMessage(err);
    dropRecord();
  }
}

// Each temporary file is listed before it is made, so that none a kill leaves is unknown.
void TPlacementBatch::noteTemp(const std::string& Temp) {
  if (recordFd_ < 0 && !recordTried_) openRecord();
  int err = 0;
  if (recordFd_ >= 0) (void)writeWhole(recordFd_, workingLine(absolutePath(Temp)), err);
}

// A folder the batch made goes again when nothing is in it, before the record that names it goes.
void TPlacementBatch::dropEmptyFolders() {
  foldersRemoved_ = vep::files::detail::removeEmptyFolders(std::move(createdFolders_), false);
  createdFolders_.clear();
}

// The record replaces the list of temporary files under the same name once it is whole on the disk,
// and it is locked before it takes the name, so that no start ever sees the batch's file unlocked or
// half written while the batch lives.
bool TPlacementBatch::writeRecord() {
  if (recordFd_ < 0 && !recordTried_) openRecord();  // a batch of renames alone lists no temporary file
  if (recordFd_ < 0) return false;
  std::vector<RecordEntry> record;
  record.reserve(entries_.size());
  for (const Entry& e : entries_)
    record.push_back({e.What, e.Group, absolutePath(e.Source), e.Temp.empty() ? std::string() : absolutePath(e.Temp),
                      absolutePath(e.Dest), e.Seen, e.Placed});
  // The folders made go on after the end line, as the list named them, for the start that repairs it.
  std::string text = recordText(::getpid(), record);
  for (const std::string& folder : createdFolders_) text += folderLine(absolutePath(folder));
  const std::string part = recordPath_ + ".part";
  int err = 0;
  const int fd = createLocked(part, err);
  const char* step = "made";
  bool ok = fd >= 0;
  if (ok) {
    step = "written";
    ok = writeWhole(fd, text, err);
  }
  if (ok && ::fsync(fd) != 0) err = errno, ok = false;
  if (ok && ::rename(part.c_str(), recordPath_.c_str()) != 0) err = errno, ok = false;
  if (ok && (err = flushFolder(folderOf(recordPath_))) != 0) ok = false;
  if (!ok) {
    recordFailure_ = "the record " + recordPath_ + " cannot be " + step + ": " + SysErrorMessage(err);
    if (fd >= 0) {
      ::unlink(part.c_str());
      ::close(fd);
    }
    return false;
  }
  ::close(recordFd_);
  recordFd_ = fd;
  recordFailure_.clear();
  return true;
}

void TPlacementBatch::dropRecord(bool Done) {
  if (recordFd_ >= 0) {
    // A record that stays (its folder made read-only meanwhile, say) is marked done, so that the next
    // start only removes it and acts on none of the files it names, whatever became of them since.
    int err = 0;
    if (::unlink(recordPath_.c_str()) != 0 && errno != ENOENT && Done) writeWhole(recordFd_, doneLine(), err);
    ::close(recordFd_);
  }
  recordFd_ = -1;
  recordPath_.clear();
  recordTried_ = false;
}

bool TPlacementBatch::Promised(const std::string& Dest) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.Dest == Dest; });
}

void TPlacementBatch::BeginGroup() { group_ = ++groups_; }

void TPlacementBatch::EndGroup() { group_ = 0; }

// Each folder is listed as the batch's before it is made, so that none a kill leaves is unknown.
void TPlacementBatch::noteFolder(const std::string& Folder) {
  if (recordFd_ < 0 && !recordTried_) openRecord();
  int err = 0;
  if (recordFd_ >= 0) (void)writeWhole(recordFd_, folderLine(absolutePath(Folder)), err);
}

void TPlacementBatch::FolderCreated(const std::string& Folder) {
  const std::string dir = ExcludeTrailingPathDelimiter(Folder);
  noteFolder(dir);
  createdFolders_.push_back(dir);
}

bool TPlacementBatch::MakeFolder(const std::string& Folder, int& Err) {
  const std::string dir = ExcludeTrailingPathDelimiter(Folder);
  noteFolder(dir);
  if (::mkdir(dir.c_str(), 0777) == 0) {
    createdFolders_.push_back(dir);
    hookAt(TPlacementStep::FolderMade, dir);
    return true;
  }
  Err = errno;
  if (DirectoryExists(dir)) return true;  // made by someone else meanwhile
  if (Err == EEXIST) Err = ENOTDIR;       // a file in the folder's place
  return false;
}

std::string TPlacementBatch::Copy(const std::string& Source, const std::string& Dest, bool KeepTimes,
                                  const TFileIdentity* Was, TTransferFailure* failure) {
  return add(Kind::Copy, Source, Dest, KeepTimes, Was, failure);
}

std::string TPlacementBatch::Move(const std::string& Source, const std::string& Dest, const TFileIdentity* Was,
                                  TTransferFailure* failure) {
  return add(Kind::Move, Source, Dest, true, Was, failure);
}

std::string TPlacementBatch::Rewrite(const std::string& Path, const TFileIdentity* Was, TTransferFailure* failure) {
  return add(Kind::Rewrite, Path, Path, true, Was, failure);
}

std::string TPlacementBatch::Rename(const std::string& Source, const std::string& Dest, const TFileIdentity* Was,
                                    TTransferFailure* failure) {
  auto fail = [&](int err) {
    if (failure) *failure = TTransferFailure{err, false};
    return std::string();
  };
  struct stat st {};
  if (Promised(Dest) || ::lstat(Dest.c_str(), &st) == 0) return fail(EEXIST);
  if (::lstat(Source.c_str(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  const TFileIdentity now = FileIdentityOfStatus(st);
  if (Was && now != *Was) return fail(kFileChangedError);
  struct stat folder {};
  if (::stat(folderOf(Dest).c_str(), &folder) != 0) return fail(errno);
  if (folder.st_dev != st.st_dev) return add(Kind::Move, Source, Dest, true, Was, failure);
  entries_.push_back(Entry{std::string(), Dest, Source, Kind::Rename, now, now, 0, group_});
  return Source;
}

std::string TPlacementBatch::add(Kind What, const std::string& Source, const std::string& Dest, bool KeepTimes,
                                 const TFileIdentity* Was, TTransferFailure* failure) {
  struct stat taken {};
  if (What != Kind::Rewrite && (Promised(Dest) || ::lstat(Dest.c_str(), &taken) == 0)) {
    if (failure) *failure = TTransferFailure{EEXIST, false};
    return std::string();
  }
  const std::string tmp = TransferTempName(ExtractFilePath(Dest), ExtractFileName(Dest));
  noteTemp(tmp);
  int err = 0;
  Entry e{tmp, Dest, Source, What, {}, {}, 0, group_};
  CopyOptions o;
  o.flush = false;  // with the batch, at Commit
  o.keepTimes = KeepTimes;
  o.was = Was;
  o.seen = &e.Seen;
  o.copied = &e.Size;
  if (!copyContents(Source, tmp, nullptr, err, o)) {
    if (failure) *failure = TTransferFailure{err, false};
    return std::string();
  }
  bytes_ += e.Size;
  entries_.push_back(std::move(e));
  return tmp;
}

void TPlacementBatch::Forget(const std::string& Temp) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.Temp.empty() ? e.Source == Temp : e.Temp == Temp;
  });
  if (it == entries_.end()) return;
  if (!it->Temp.empty()) ::unlink(it->Temp.c_str());
  bytes_ -= it->Size;
  entries_.erase(it);
}

std::vector<TPlacementBatch::Outcome> TPlacementBatch::Commit() {
  std::vector<Outcome> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back({e.Dest, 0, 0, {}});
  // Every file's writing is started before the first flush waits: the disk takes them together, and
  // the flushes after the first find their bytes already written.
  std::vector<int> fds(entries_.size(), -1);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].What == Kind::Rename) continue;
    fds[i] = ::open(entries_[i].Temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fds[i] < 0)
      out[i].Error = errno;
    else
      ::sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.What == Kind::Rename) {
      e.Placed = e.Seen;  // the file itself takes the name
      continue;
    }
    if (fds[i] < 0) continue;
    struct stat st {};
    if (::fsync(fds[i]) != 0)
      out[i].Error = errno;
    else if (::fstat(fds[i], &st) != 0)
      out[i].Error = errno;
    else
      e.Placed = FileIdentityOfStatus(st);
    ::close(fds[i]);
  }
  hookAt(TPlacementStep::Flushed, std::string());
  // From here on a kill leaves the record, and the next start brings each group to one state.
  const bool recorded = !entries_.empty() && writeRecord();
  if (recorded) hookAt(TPlacementStep::Recorded, recordPath_);
  // Only complete files take their names, and a move's, rename's or rewrite's only while its source is
  // still the file that was copied: what another program wrote into it meanwhile is not undone. Then each
  // folder is flushed once for all it gained or lost.
  std::vector<std::string> folders = createdFolders_;
  for (std::string& f : folders) f = ExtractFileDir(f);
  // Each rename of a file goes into the record's journal with the file as it then stands: a rename moves
  // its change time, which tells the next start this rename from another run's of the same file.
  const int journal = recorded ? recordFd_ : -1;
  // Puts one file in its place; on failure its copy goes and out[i] says why.
  auto place = [&](size_t i) {
    const Entry& e = entries_[i];
    int& err = out[i].Error;
    if (err == 0 && e.What != Kind::Copy) err = stillTheSame(e.Source, e.Seen);
    if (err == 0) err = hookAt(TPlacementStep::Placing, e.Dest);
    if (err == 0) {
      noteGoing(journal, i, true);
      switch (e.What) {
        case Kind::Rewrite: err = std::rename(e.Temp.c_str(), e.Dest.c_str()) == 0 ? 0 : errno; break;
        case Kind::Rename: err = renameNoReplace(e.Source, e.Dest, true); break;
        default: err = renameNoReplace(e.Temp, e.Dest, true); break;
      }
    }
    if (err != 0) {
      if (!e.Temp.empty()) ::unlink(e.Temp.c_str());
      return false;
    }
    noteStands(journal, i, true, e.Dest);
    hookAt(TPlacementStep::Placed, e.Dest);
    folders.push_back(ExcludeTrailingPathDelimiter(folderOf(e.Dest)));
    if (e.What == Kind::Rename) folders.push_back(ExcludeTrailingPathDelimiter(folderOf(e.Source)));
    return true;
  };
  std::vector<bool> done(entries_.size(), false);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (done[i]) continue;
    if (entries_[i].Group == 0) {
      place(i);
      continue;
    }
    // A group: every file must still be the one copied, and complete, before any takes its name. Copies,
    // moves and renames go first: each can be taken back as long as its source is there. A rewrite
    // replaces its file, so rewrites go last, once the others are in place.
    std::vector<size_t> members;
    for (size_t j = i; j < entries_.size(); ++j)
      if (entries_[j].Group == entries_[i].Group) {
        members.push_back(j);
        done[j] = true;
      }
    std::stable_partition(members.begin(), members.end(), [&](size_t j) { return entries_[j].What != Kind::Rewrite; });
    size_t failed = SIZE_MAX;
    for (size_t j : members) {
      int& err = out[j].Error;
      if (err == 0 && entries_[j].What != Kind::Copy) err = stillTheSame(entries_[j].Source, entries_[j].Seen);
      if (err != 0 && failed == SIZE_MAX) failed = j;
    }
    std::vector<size_t> placed;
    for (size_t j : members) {
      if (failed != SIZE_MAX) break;
      if (place(j))
        placed.push_back(j);
      else
        failed = j;
    }
    if (failed == SIZE_MAX) continue;
    for (size_t j : members) {
      const Entry& e = entries_[j];
      const bool inPlace = std::find(placed.begin(), placed.end(), j) != placed.end();
      if (inPlace && e.What == Kind::Rewrite) continue;  // cannot be taken back
      if (e.What == Kind::Rename) {
        // A renamed file goes back to its old name; one whose old name was taken meanwhile stays placed.
        if (inPlace) {
          noteGoing(journal, j, false);
          if (renameNoReplace(e.Dest, e.Source, true) != 0) continue;
          noteStands(journal, j, false, e.Source);
        }
      } else if (inPlace) {
        noteGoing(journal, j, false);
        ::unlink(e.Dest.c_str());
        noteStands(journal, j, false, e.Source);
      } else {
        ::unlink(e.Temp.c_str());
      }
      if (out[j].Error != 0) continue;
      out[j].Error = kHeldBackError;
      out[j].HeldBy = entries_[failed].Source;
    }
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const std::string& folder : folders) {
    const int err = flushFolder(folder);
    if (err == 0) continue;
    // The file is whole under its name, but the name may not survive a crash: not done.
    for (Outcome& o : out)
      if (o.Error == 0 && ExcludeTrailingPathDelimiter(folderOf(o.Dest)) == folder) o.Error = err;
  }
  // The moves' sources go only once their copies' names are on the disk, so that no crash can leave a
  // picture under neither name; a source changed since it was copied stays (the copy is the older one).
  std::vector<std::string> sourceFolders;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.What != Kind::Move || out[i].Error != 0) continue;
    int err = stillTheSame(e.Source, e.Seen);
    if (err == 0 && ::unlink(e.Source.c_str()) != 0) err = errno;
    if (err == ENOENT) err = 0;  // gone already: the picture is in its new place alone
    out[i].SourceError = err;
    if (err == 0) {
      hookAt(TPlacementStep::SourceRemoved, e.Source);
      sourceFolders.push_back(ExcludeTrailingPathDelimiter(folderOf(e.Source)));
    }
  }
  // The record goes only once the old names are gone for good: a source that came back after a crash
  // would otherwise be a picture under both names that no record explains.
  if (recorded) flushFolders(std::move(sourceFolders));
  // A folder made for files that were held back or failed holds none of them.
  dropEmptyFolders();
  dropRecord(recorded);
  entries_.clear();
  bytes_ = 0;
  return out;
}

void NoteWorkingFile(const std::string& Path) {
  if (!currentBatch || Path.empty()) return;
  currentBatch->noteTemp(Path);
  hookAt(TPlacementStep::Working, Path);
}

bool PlacementPending(const std::string& Path) {
  if (!currentBatch || Path.empty()) return false;
  const auto& v = currentBatch->entries_;
  return std::any_of(v.begin(), v.end(), [&](const TPlacementBatch::Entry& e) { return e.Temp == Path; });
}
