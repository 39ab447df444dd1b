// File helpers of X95: sizes, attributes and the buffered copy.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/X95.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace {
constexpr int64_t kCopyBufferSize = 20480;

std::string boolText(bool v) { return v ? "True" : "False"; }

// The path as the kernel will resolve it: a relative name is put below the working folder, but "." and
// ".." are left for the kernel, which resolves them after following links ("link/.." is not the folder
// that holds the link).
std::string kernelPath(const std::string& path) {
  if (!path.empty() && path[0] == PathDelim) return path;
  return IncludeTrailingPathDelimiter(GetCurrentDir()) + path;
}

// Writes all of count bytes; false with the system's reason in err.
bool writeAll(TFileStream& out, const uint8_t* data, int64_t count, int& err) {
  while (count > 0) {
    errno = 0;
    const int64_t n = out.Write(data, count);
    if (n <= 0) {
      err = errno != 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    count -= n;
  }
  return true;
}
}  // namespace

// The file's own entry is examined: reading its whole folder would make a run over a folder of
// thousands of pictures take time in the square of their number.
int64_t GetFileSize64(const std::string& FileName) {
  TSearchRec rec;
  return FindEntry(ExpandFileName(FileName), rec) ? rec.Size : 0;
}

bool HasFileAttr(const std::string& FileName, int Attributes) {
  TSearchRec rec;
  return FindEntry(ExpandFileName(FileName), rec) && (rec.Attr & Attributes) == Attributes;
}

// The rename into place replaces an existing destination whatever its permissions, so the old
// "clear the attributes, delete and create again" retry has nothing left to do.
void CopyOneFile(const std::string& Source, const std::string& Dest, bool CreateFolder, bool KeepDate,
                 bool /*DeleteOnFailure*/) {
  std::string dest = kernelPath(Dest);
  if (DirectoryExists(dest)) dest = AddBackslash(dest) + ExtractFileName(Source);
  // Replacing is for a destination that was there when asked; a file that appears under the name
  // while the data is being copied is someone else's and is kept.
  const bool replace = FileExists(dest);
  const std::string folder = ExtractFilePath(dest);
  if (CreateFolder) ForceDirectories(folder);

  std::unique_ptr<TFileStream> in;
  struct stat source {};
  // One plain open: a Linux file is never locked against readers by another program's share mode, so
  // there is no sharing conflict that waiting a second and opening again could outlast.
  try {
    in = std::make_unique<TFileStream>(Source, fmOpenRead | fmShareDenyWrite);
  } catch (const EStreamError&) {
    const int err = errno;
    throw EFOpenError(Format("X95 - Impossible d'ouvrir le fichier %s. Err=%s", Source.c_str(),
                             SysErrorMessage(err).c_str()));
  }
  // Only a regular file is copied: a pipe or a device in its place would give a copy of something else.
  const int notCopied = ::fstat(in->Handle(), &source) != 0 ? errno : S_ISREG(source.st_mode) ? 0 : EINVAL;
  if (notCopied != 0)
    throw EFOpenError(Format("X95 - Impossible d'ouvrir le fichier %s. Err=%s", Source.c_str(),
                             SysErrorMessage(notCopied).c_str()));

  // The data goes to a temporary name beside the destination; only a complete copy takes the final name.
  std::string temp;
  std::unique_ptr<TFileStream> out;
  try {
    temp = CreateTempFile(folder, kCopyTempPrefix);
    if (!temp.empty()) out = std::make_unique<TFileStream>(temp, fmCreate);
  } catch (const Exception&) {
    out.reset();
  }
  if (!out) {
    const int err = errno;
    const bool removed = !temp.empty() && DeleteFile(temp);
    throw EFCreateError(Format("X95 - Impossible de créer le fichier %s. Del=%s, Err=%s", dest.c_str(),
                               boolText(removed).c_str(), SysErrorMessage(err).c_str()));
  }

  try {
    const int64_t expected = int64_t(source.st_size);
    int64_t copied = 0;
    std::vector<uint8_t> buffer(kCopyBufferSize);
    int err = 0;
    for (;;) {
      errno = 0;
      const int64_t got = in->Read(buffer.data(), kCopyBufferSize);
      if (got < 0)
        throw EReadError(Format("Cannot read \"%s\". %s", Source.c_str(), SysErrorMessage(errno).c_str()));
      if (got == 0) break;
      if (!writeAll(*out, buffer.data(), got, err))
        throw EWriteError(Format("Cannot write \"%s\". %s", temp.c_str(), SysErrorMessage(err).c_str()));
      copied += got;
    }
    // A copy shorter than its source (it shrank while we read it) is no copy.
    if (copied < expected)
      throw EReadError(Format("X95 - %s: read %lld of %lld bytes", Source.c_str(), (long long)copied,
                              (long long)expected));
    // The temporary file was made private; the copy has the source's permission bits (set-id bits are
    // not carried over), and with KeepDate its times to the nanosecond.
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (::fchmod(out->Handle(), source.st_mode & 0777) != 0 || (KeepDate && ::futimens(out->Handle(), times) != 0) ||
        !out->Flush())
      throw EWriteError(Format("Cannot write \"%s\". %s", temp.c_str(), SysErrorMessage(errno).c_str()));
    out.reset();
    in.reset();
    TTransferFailure failure;
    bool placed = false;
    if (replace) {
      placed = std::rename(temp.c_str(), dest.c_str()) == 0;
      failure.Error = errno;
    } else {
      placed = RenameFile(temp, dest, nullptr, &failure);
    }
    if (!placed) {
      const bool removed = DeleteFile(temp);
      temp.clear();
      throw EFCreateError(Format("X95 - Impossible de créer le fichier %s. Del=%s, Err=%s", dest.c_str(),
                                 boolText(removed).c_str(), SysErrorMessage(failure.Error).c_str()));
    }
  } catch (...) {
    out.reset();
    if (!temp.empty()) DeleteFile(temp);
    throw;
  }
}

bool SameFolder(const std::string& A, const std::string& B) {
  struct stat a {}, b {};
  return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && S_ISDIR(a.st_mode) && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::vector<std::string> CopyLeftoversIn(const std::string& Folder, TDateTime OlderThan) {
  std::vector<std::string> found;
  std::vector<TSearchRec> entries;
  // The folder's own listing tells the names; only those of temporary files are examined.
  if (!ListDirectoryEntries(Folder, entries, false)) return found;
  for (const TSearchRec& rec : entries) {
    if ((rec.Attr & faDirectory) != 0 || !IsTransferTempName(rec.Name)) continue;
    const std::string path = AddBackslash(Folder) + rec.Name;
    // A copy of this run waiting to be put in place carries its source's old time stamp.
    if (PlacementPending(path)) continue;
    TDateTime written = 0;
    if (!TransferTempAbandoned(rec.Name) && !(FileAgeOf(path, written) && written < OlderThan)) continue;
    found.push_back(path);
  }
  return found;
}

namespace {
// a / 2^shift with the given decimals, rounded to the nearest and halves to even, as "%.*f" rounds
// the exact binary value; done on integers, since a scan shows one size per row.
std::string scaledText(uint64_t a, int shift, int decimals) {
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const uint64_t n = a * scale;
  uint64_t q = n >> shift;
  if (shift > 0) {
    const uint64_t rest = n & ((uint64_t(1) << shift) - 1), half = uint64_t(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
  }
  std::string text = std::to_string(q / scale);
  if (decimals > 0) {
    const std::string fraction = std::to_string(q % scale);
    text += '.';
    text.append(size_t(decimals) - fraction.size(), '0');
    text += fraction;
  }
  return text;
}
}  // namespace

std::string SizeToText(bool Bits, int64_t Size) {
  const std::string letter = Bits ? "b" : "o";
  const std::string sign = Size < 0 ? "-" : "";
  // Sizes below 900 Go in exact integer steps (the value is a / 2^shift, exact in a double too).
  const uint64_t a = Size < 0 ? uint64_t(0) - uint64_t(Size) : uint64_t(Size);
  if (a < 900) return sign + std::to_string(a) + " " + letter;
  if (a < 10 * 1024) return sign + scaledText(a, 10, 1) + " K" + letter;
  if (a < 900 * 1024) return sign + scaledText(a, 10, 0) + " K" + letter;
  if (a < uint64_t(900) << 20) return sign + scaledText(a, 20, 2) + " M" + letter;
  if (a < uint64_t(900) << 30) return sign + scaledText(a, 30, 2) + " G" + letter;
  // Through double: the absolute value of the most negative size does not fit an int64_t.
  const double g = (Size < 0 ? -double(Size) : double(Size)) / 1024 / 1024 / 1024;
  return sign + FloatToStrDot(0, 3, true, g / 1024) + " T" + letter;
}
