#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/rtl/internal.h"
#include "platform/streams.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

std::string SysErrorMessage(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* s = strerror_r(err, buf, sizeof buf);
  return s ? std::string(s) : std::string("error ") + std::to_string(err);
}

bool FileExists(const std::string& FileName) {
  struct stat st {};
  return !FileName.empty() && ::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& Dir) {
  struct stat st {};
  return !Dir.empty() && ::stat(Dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& Dir) { return ::mkdir(Dir.c_str(), 0777) == 0; }

bool RemoveDir(const std::string& Dir) { return ::rmdir(Dir.c_str()) == 0; }

bool ForceDirectories(const std::string& DirIn) {
  std::string dir = ExcludeTrailingPathDelimiter(DirIn);
  if (dir.empty()) return false;
  if (DirectoryExists(dir)) return true;
  const std::string parent = ExtractFileDir(dir);
  if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
  return CreateDir(dir) || DirectoryExists(dir);
}

bool DeleteFile(const std::string& FileName) {
  struct stat st {};
  if (::lstat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(FileName.c_str()) == 0;
}

std::string ExtractFilePath(const std::string& FileName) {
  const size_t p = FileName.rfind('/');
  return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

std::string ExtractFileDir(const std::string& FileName) {
  const size_t p = FileName.rfind('/');
  if (p == std::string::npos) return {};
  return p == 0 ? std::string("/") : FileName.substr(0, p);
}

std::string ExtractFileName(const std::string& FileName) {
  const size_t p = FileName.rfind('/');
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  const size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return FileName.substr(dot);
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Ext) {
  const std::string ext = ExtractFileExt(FileName);
  return FileName.substr(0, FileName.size() - ext.size()) + Ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& Dir) {
  return !Dir.empty() && Dir.back() == '/' ? Dir : Dir + "/";
}

std::string ExcludeTrailingPathDelimiter(const std::string& Dir) {
  std::string d = Dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

std::string GetCurrentDir() {
  std::vector<char> buf(PATH_MAX);
  return ::getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
}

std::string ExpandFileName(const std::string& FileName) {
  std::string path = FileName;
  if (path.empty() || path[0] != '/') path = IncludeTrailingPathDelimiter(GetCurrentDir()) + path;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  if (path.back() == '/' && out != "/") out += "/";
  return out;
}

// Weak: a program linked statically (a command-line tool that only reads files) then leaves out the
// C library's name service, and without HOME its home is the root.
#pragma weak getpwuid

std::string GetHomeDir() {
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty() && &::getpwuid != nullptr) {
    if (const passwd* pw = ::getpwuid(::getuid())) h = pw->pw_dir ? pw->pw_dir : "";
  }
  if (h.empty()) h = "/";
  return IncludeTrailingPathDelimiter(h);
}

int64_t FileReadAll(int Handle, void* Buffer, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = ::read(Handle, static_cast<uint8_t*>(Buffer) + done, size_t(Count - done));
    if (n < 0 && errno == EINTR) continue;
    // An I/O error is not the end of the file: say so unless bytes came first.
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t FileSizeOf(const std::string& FileName) {
  struct stat st {};
  return ::stat(FileName.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

bool FileAgeOf(const std::string& FileName, TDateTime& out) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) return false;
  out = UnixToLocalDateTime(st.st_mtime);
  return true;
}

bool FileSetDate(const std::string& FileName, TDateTime localTime) {
  struct timeval tv[2] {};
  tv[0].tv_sec = tv[1].tv_sec = LocalDateTimeToUnix(localTime);
  return ::utimes(FileName.c_str(), tv) == 0;
}

namespace {
// The entry Name of the folder Base (with its trailing delimiter) as ListDirectory lists it; false for
// "." and "..", a name that is not there, and anything that is neither a regular file nor a folder.
bool examineEntry(const std::string& base, const std::string& name, TSearchRec& r) {
  if (name.empty() || name == "." || name == "..") return false;
  struct stat st {};
  // lstat: a link to a folder is not followed, and links are listed as neither files nor folders.
  if (::lstat((base + name).c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  r = TSearchRec{};
  r.Name = name;
  r.Size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
  r.AllocatedSize = int64_t(st.st_blocks) * 512;
  r.Attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
  if (name[0] == '.') r.Attr |= faHidden;
  if (::access((base + name).c_str(), W_OK) != 0 && errno == EACCES) r.Attr |= faReadOnly;
  r.Time = UnixToLocalDateTime(st.st_mtime);
  r.UnixTime = int64_t(st.st_mtime);
  return true;
}
}  // namespace

bool FindEntry(const std::string& Path, TSearchRec& out) {
  const size_t slash = Path.rfind(PathDelim);
  const std::string folder = slash == std::string::npos ? std::string("./") : Path.substr(0, slash + 1);
  return examineEntry(folder, slash == std::string::npos ? Path : Path.substr(slash + 1), out);
}

bool ListDirectory(const std::string& Dir, std::vector<TSearchRec>& out) {
  out.clear();
  DIR* d = ::opendir(Dir.empty() ? "." : Dir.c_str());
  if (!d) return false;
  const std::string base = IncludeTrailingPathDelimiter(Dir.empty() ? "." : Dir);
  while (dirent* e = ::readdir(d)) {
    TSearchRec r;
    if (examineEntry(base, e->d_name, r)) out.push_back(std::move(r));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
  return true;
}

namespace {
// Write permission as the mode bits grant it to this process's effective user (root writes anything).
// The identity is asked once per folder, not per file.
class ModeWriteCheck {
 public:
  bool writable(const struct stat& st) {
    if (!known_) learn();
    if (uid_ == 0) return true;
    if (st.st_uid == uid_) return (st.st_mode & S_IWUSR) != 0;
    if (inGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
  }

 private:
  void learn() {
    known_ = true;
    uid_ = ::geteuid();
    groups_.assign(1, ::getegid());
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
      std::vector<gid_t> more(static_cast<size_t>(n));
      const int got = ::getgroups(n, more.data());
      if (got > 0) groups_.insert(groups_.end(), more.begin(), more.begin() + got);
    }
  }
  bool inGroup(gid_t gid) const { return std::find(groups_.begin(), groups_.end(), gid) != groups_.end(); }

  bool known_ = false;
  uid_t uid_ = 0;
  std::vector<gid_t> groups_;
};
}  // namespace

bool ListDirectoryEntries(const std::string& Dir, std::vector<TSearchRec>& out, bool ExamineFiles) {
  out.clear();
  DIR* d = ::opendir(Dir.empty() ? "." : Dir.c_str());
  if (!d) return false;
  const int fd = ::dirfd(d);
  ModeWriteCheck writeCheck;
  while (dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    // Links are listed as neither files nor folders, as with lstat, so they need no examination.
    if (e->d_type == DT_LNK || (e->d_type != DT_REG && e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)) continue;
    TSearchRec r;
    r.Name = name;
    if (e->d_type == DT_DIR) {
      r.Attr = faDirectory;
    } else if (e->d_type == DT_REG && !ExamineFiles) {
      r.Attr = faArchive;
      r.Examined = false;
    } else {
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        r.Attr = faDirectory;
      } else if (S_ISREG(st.st_mode)) {
        r.Attr = faArchive;
        r.Size = int64_t(st.st_size);
        r.AllocatedSize = int64_t(st.st_blocks) * 512;
        if (!writeCheck.writable(st)) r.Attr |= faReadOnly;
        r.Time = UnixToLocalDateTime(st.st_mtime);
        r.UnixTime = int64_t(st.st_mtime);
      } else {
        continue;
      }
    }
    if (name[0] == '.') r.Attr |= faHidden;
    out.push_back(std::move(r));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
  return true;
}

const int kFileChangedError = ESTALE;
const int kHeldBackError = ECANCELED;

TFileIdentity FileIdentityOfStatus(const struct stat& st) {
  return TFileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
                       int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                       int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

bool FileIdentityOf(const std::string& Path, TFileIdentity& Out) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Out = FileIdentityOfStatus(st);
  return true;
}

namespace {
TPlacementHook placementHook = nullptr;

bool setWhy(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}
}  // namespace

namespace vep::files::detail {
int hookAt(TPlacementStep step, const std::string& path) { return placementHook ? placementHook(step, path) : 0; }

bool copyContents(const std::string& source, const std::string& dest, std::string* why, int& err,
                  const CopyOptions& o) {
  // Non-blocking, so that a pipe in the file's place cannot hang the open; only regular files are copied.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    err = errno;
    return setWhy(why, "Cannot open \"" + source + "\": " + SysErrorMessage(err));
  }
  struct stat st {};
  const bool examined = ::fstat(in, &st) == 0;
  if (!examined || !S_ISREG(st.st_mode)) {
    err = examined ? EINVAL : errno;
    const std::string reason = examined ? std::string("not a regular file") : SysErrorMessage(err);
    ::close(in);
    return setWhy(why, "Cannot copy \"" + source + "\": " + reason);
  }
  // Only the file the caller examined: another one put under its name meanwhile is not what was asked.
  if (o.was && FileIdentityOfStatus(st) != *o.was) {
    err = kFileChangedError;
    ::close(in);
    return setWhy(why, "\"" + source + "\" changed since it was examined");
  }
  const int out = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777 ? st.st_mode & 0777 : 0666);
  if (out < 0) {
    err = errno;
    ::close(in);
    return setWhy(why, "Cannot create \"" + dest + "\": " + SysErrorMessage(err));
  }
  std::vector<char> buf(1 << 16);
  bool ok = true, first = true;
  err = 0;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { ok = false; err = errno; break; }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) { ok = false; err = w < 0 ? errno : ENOSPC; break; }
      done += w;
    }
    if (ok && first) {
      first = false;
      if (const int fault = hookAt(TPlacementStep::Copying, dest)) { ok = false; err = fault; }
    }
    if (!ok) break;
  }
  // A source written to while it was copied gives no faithful copy.
  struct stat after {};
  if (ok && (::fstat(in, &after) != 0 || FileIdentityOfStatus(after) != FileIdentityOfStatus(st))) { ok = false; err = kFileChangedError; }
  // The creation mode went through the umask; the copy keeps exactly the source's permission bits
  // (a private picture stays private, a shared one stays shared). Set-id bits are not carried over.
  if (ok && ::fchmod(out, st.st_mode & 0777) != 0) { ok = false; err = errno; }
  if (ok && o.keepTimes) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0) { ok = false; err = errno; }
  }
  if (ok && o.flush && ::fsync(out) != 0) { ok = false; err = errno; }
  if (::close(out) != 0 && ok) { ok = false; err = errno; }
  ::close(in);
  if (ok) {
    if (o.copied) *o.copied = int64_t(st.st_size);
    if (o.seen) *o.seen = FileIdentityOfStatus(st);
    return true;
  }
  ::unlink(dest.c_str());
  if (err == kFileChangedError) return setWhy(why, "\"" + source + "\" changed while it was copied");
  return setWhy(why, "Cannot copy \"" + source + "\" to \"" + dest + "\": " + SysErrorMessage(err));
}

int renameNoReplace(const std::string& from, const std::string& to, bool regularFile) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  // Some file systems lack renameat2: a hard link fails when the name is taken, which is what we need.
  if ((err == EINVAL || err == ENOSYS) && regularFile) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    err = errno;
  }
  return err;
}

bool processGone(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  // A process that still runs may be writing; one of another user's (EPERM) runs as well.
  if (::kill(pid_t(pid), 0) != 0) return errno == ESRCH;
  // A killed process whose parent has not collected it yet still answers, but writes nothing any more.
  char stat[512] = {};
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return false;
  const size_t n = std::fread(stat, 1, sizeof stat - 1, f);
  std::fclose(f);
  const char* end = std::strrchr(stat, ')');  // the state follows the command name, which may hold anything
  return n > 0 && end && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X');
}
}  // namespace vep::files::detail

using namespace vep::files::detail;

namespace {
bool renameFailed(const std::string& from, const std::string& to, int err, std::string* why,
                  TTransferFailure* failure) {
  if (failure) *failure = TTransferFailure{err, false};
  if (err == EEXIST) return setWhy(why, "\"" + to + "\" already exists");
  return setWhy(why, "Cannot rename \"" + from + "\" to \"" + to + "\": " + SysErrorMessage(err));
}

// Puts a complete temporary file in place under dest without replacing anything.
bool linkIntoPlace(const std::string& tmp, const std::string& dest, std::string* why, int& err) {
  err = renameNoReplace(tmp, dest, true);
  if (err == 0) return true;
  ::unlink(tmp.c_str());
  if (err == EEXIST) return setWhy(why, "\"" + dest + "\" already exists");
  return setWhy(why, "Cannot create \"" + dest + "\": " + SysErrorMessage(err));
}
}  // namespace

bool RenameFile(const std::string& OldName, const std::string& NewName, std::string* why, TTransferFailure* failure) {
  struct stat st {};
  if (::lstat(OldName.c_str(), &st) != 0) return renameFailed(OldName, NewName, errno, why, failure);
  const int err = renameNoReplace(OldName, NewName, S_ISREG(st.st_mode));
  return err == 0 || renameFailed(OldName, NewName, err, why, failure);
}

bool MoveFile(const std::string& OldName, const std::string& NewName, std::string* why, TTransferFailure* failure) {
  struct stat st {};
  if (::lstat(OldName.c_str(), &st) != 0) return renameFailed(OldName, NewName, errno, why, failure);
  const int err = renameNoReplace(OldName, NewName, S_ISREG(st.st_mode));
  if (err == 0) return true;
  if (err != EXDEV || !S_ISREG(st.st_mode)) return renameFailed(OldName, NewName, err, why, failure);
  // Another file system: copy beside the destination, put it in place, then remove the source.
  struct stat taken {};
  if (::lstat(NewName.c_str(), &taken) == 0) return renameFailed(OldName, NewName, EEXIST, why, failure);
  const std::string tmp = TransferTempName(ExtractFilePath(NewName), ExtractFileName(NewName));
  // A run's move: listed with its batch, so that a kill during the copy leaves nothing the next start
  // does not know.
  NoteWorkingFile(tmp);
  int copyErr = 0;
  if (!copyContents(OldName, tmp, why, copyErr) || !linkIntoPlace(tmp, NewName, why, copyErr)) {
    if (failure) *failure = TTransferFailure{copyErr, false};
    return false;
  }
  if (::unlink(OldName.c_str()) != 0) {
    const int unlinkErr = errno;
    if (failure) *failure = TTransferFailure{unlinkErr, true};
    return setWhy(why, "Copied to \"" + NewName + "\" but cannot remove \"" + OldName + "\": " +
                           SysErrorMessage(unlinkErr));
  }
  return true;
}

bool CopyFile(const std::string& Source, const std::string& Dest, bool FailIfExists, std::string* why,
              TTransferFailure* failure) {
  int err = 0;
  struct stat taken {};
  if (FailIfExists && ::lstat(Dest.c_str(), &taken) == 0) {
    err = EEXIST;
    setWhy(why, "\"" + Dest + "\" already exists");
  } else {
    const std::string tmp = TransferTempName(ExtractFilePath(Dest), ExtractFileName(Dest));
    if (copyContents(Source, tmp, why, err)) {
      if (FailIfExists) {
        if (linkIntoPlace(tmp, Dest, why, err)) return true;
      } else if (std::rename(tmp.c_str(), Dest.c_str()) == 0) {
        return true;
      } else {
        err = errno;
        ::unlink(tmp.c_str());
        setWhy(why, "Cannot create \"" + Dest + "\": " + SysErrorMessage(err));
      }
    }
  }
  if (failure) *failure = TTransferFailure{err, false};
  return false;
}

// ---- names of temporary files

namespace {
// Names earlier versions gave their temporary files; what follows them is the same.
constexpr const char* kOldCopyTempPrefix = ".vep-copy-";
constexpr const char* kOldMoveTempPrefix = ".vep-move-";

// The text after the prefix of a transfer temporary name, or nullptr.
const char* afterTempPrefix(const std::string& Name) {
  for (const char* prefix : {kCopyTempPrefix, kOldCopyTempPrefix, kOldMoveTempPrefix})
    if (Name.rfind(prefix, 0) == 0) return Name.c_str() + std::strlen(prefix);
  return nullptr;
}
}  // namespace

std::string TransferTempName(const std::string& Folder, const std::string& ForName) {
  static std::atomic<unsigned> counter{0};
  const std::string dir = Folder.empty() ? std::string() : IncludeTrailingPathDelimiter(Folder);
  for (;;) {
    std::string name = std::string(kCopyTempPrefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-";
    // The name it will take, its beginning cut where the whole would not fit a file name; its extension
    // stays, so that whatever works on the file meanwhile takes it for the kind of file it is.
    const std::string ext = ExtractFileExt(ForName);
    std::string stem = ForName.substr(0, ForName.size() - ext.size());
    const size_t room = NAME_MAX > name.size() + ext.size() ? NAME_MAX - name.size() - ext.size() : 0;
    if (stem.size() > room) stem = stem.substr(stem.size() - room);
    name += stem + (name.size() + stem.size() + ext.size() <= NAME_MAX ? ext : std::string());
    // A name that cannot be examined (a missing or unreadable folder) is answered as it is: whoever
    // creates it then reports why it cannot.
    struct stat st {};
    if (::lstat((dir + name).c_str(), &st) != 0) return dir + name;
  }
}

bool IsTransferTempName(const std::string& Name) { return afterTempPrefix(Name) != nullptr; }

bool TransferTempAbandoned(const std::string& Name) {
  const char* p = afterTempPrefix(Name);
  if (!p || *p < '1' || *p > '9') return false;
  long pid = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    pid = pid * 10 + (*p - '0');
    if (pid > INT_MAX) return false;
  }
  return *p == '-' && pid != ::getpid() && vep::files::detail::processGone(pid);
}

std::string GetTempDir() {
  const char* t = std::getenv("TMPDIR");
  return IncludeTrailingPathDelimiter(t && *t ? t : "/tmp");
}

std::string CreateTempFile(const std::string& Dir, const std::string& Prefix) {
  std::string templ = IncludeTrailingPathDelimiter(Dir.empty() ? GetTempDir() : Dir) + Prefix +
                      std::to_string(::getpid()) + "-XXXXXX";
  const int fd = ::mkstemp(templ.data());
  if (fd < 0) throw EFCreateError("Cannot create a temporary file in \"" + Dir + "\". " + SysErrorMessage(errno));
  ::close(fd);
  return templ;
}

std::string UniqueFileName(const std::string& Dir, const std::string& Prefix, const std::string& Ext) {
  static std::atomic<unsigned> counter{0};
  const std::string dir = Dir.empty() ? std::string() : IncludeTrailingPathDelimiter(Dir);
  for (;;) {
    const std::string name =
        dir + Prefix + std::to_string(::getpid()) + "-" + std::to_string(++counter) + Ext;
    // A name that cannot be examined (a missing or unreadable folder) is answered as it is:
    // whoever creates it then reports why it cannot.
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return name;
  }
}

void SetPlacementHook(TPlacementHook Hook) { placementHook = Hook; }
