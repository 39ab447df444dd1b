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

// Files we create get the ordinary permissions of a new file, not the private ones of a temporary file.
void giveNormalPermissions(const std::string& path) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(path.c_str(), 0666 & ~mask);
}
}  // namespace

int64_t GetFileSize64(const std::string& FileName) {
  std::vector<TSearchRec> entries;
  if (!ListDirectory(ExtractFilePath(ExpandFileName(FileName)), entries)) return 0;
  const std::string name = ExtractFileName(FileName);
  for (const TSearchRec& rec : entries)
    if (rec.Name == name) return rec.Size;
  return 0;
}

bool HasFileAttr(const std::string& FileName, int Attributes) {
  std::vector<TSearchRec> entries;
  if (!ListDirectory(ExtractFilePath(ExpandFileName(FileName)), entries)) return false;
  const std::string name = ExtractFileName(FileName);
  for (const TSearchRec& rec : entries)
    if (rec.Name == name) return (rec.Attr & Attributes) == Attributes;
  return false;
}

// The rename into place replaces an existing destination whatever its permissions, so the old
// "clear the attributes, delete and create again" retry has nothing left to do.
void CopyOneFile(const std::string& Source, const std::string& Dest, bool CreateFolder, bool KeepDate,
                 bool /*DeleteOnFailure*/) {
  std::string dest = ExpandFileName(Dest);
  if (DirectoryExists(dest)) dest = AddBackslash(dest) + ExtractFileName(Source);
  // Replacing is for a destination that was there when asked; a file that appears under the name
  // while the data is being copied is someone else's and is kept.
  const bool replace = FileExists(dest);
  const std::string folder = ExtractFilePath(dest);
  if (CreateFolder) ForceDirectories(folder);

  std::unique_ptr<TFileStream> in;
  try {
    in = std::make_unique<TFileStream>(Source, fmOpenRead | fmShareDenyWrite);
  } catch (const EStreamError&) {
    const int err = errno;
    throw EFOpenError(Format("X95 - Impossible d'ouvrir le fichier %s. Err=%s", Source.c_str(),
                             SysErrorMessage(err).c_str()));
  }

  // The data goes to a temporary name beside the destination; only a complete copy takes the final name.
  std::string temp;
  std::unique_ptr<TFileStream> out;
  try {
    temp = CreateTempFile(folder, ".vep-copy-");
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
    const int64_t expected = in->Size();
    int64_t copied = 0;
    std::vector<uint8_t> buffer(kCopyBufferSize);
    for (;;) {
      const int64_t got = in->Read(buffer.data(), kCopyBufferSize);
      if (got <= 0) break;
      out->WriteBuffer(buffer.data(), got);
      copied += got;
    }
    // A read error looks like an early end of file; a copy shorter than its source is no copy.
    if (copied < expected)
      throw EReadError(Format("X95 - %s: read %lld of %lld bytes", Source.c_str(), (long long)copied,
                              (long long)expected));
    if (!out->Flush()) throw EWriteError(Format("Cannot flush %s", temp.c_str()));
    out.reset();
    in.reset();
    giveNormalPermissions(temp);
    if (KeepDate) {
      TDateTime stamp = 0;
      if (FileAgeOf(Source, stamp)) FileSetDate(temp, stamp);
    }
    const bool placed = replace ? std::rename(temp.c_str(), dest.c_str()) == 0 : RenameFile(temp, dest);
    if (!placed) {
      const int err = errno;
      const bool removed = DeleteFile(temp);
      temp.clear();
      throw EFCreateError(Format("X95 - Impossible de créer le fichier %s. Del=%s, Err=%s", dest.c_str(),
                                 boolText(removed).c_str(), SysErrorMessage(err).c_str()));
    }
  } catch (...) {
    out.reset();
    if (!temp.empty()) DeleteFile(temp);
    throw;
  }
}

std::string SizeToText(bool Bits, int64_t Size) {
  const std::string letter = Bits ? "b" : "o";
  const std::string sign = Size < 0 ? "-" : "";
  // Through double: the absolute value of the most negative size does not fit an int64_t.
  double a = Size < 0 ? -double(Size) : double(Size);
  if (a < 900) return sign + FloatToStrDot(0, 0, true, a) + " " + letter;
  const double k = a / 1024;
  if (k < 10) return sign + FloatToStrDot(0, 1, true, k) + " K" + letter;
  if (k < 900) return sign + FloatToStrDot(0, 0, true, k) + " K" + letter;
  const double m = k / 1024;
  if (m < 900) return sign + FloatToStrDot(0, 2, true, m) + " M" + letter;
  const double g = m / 1024;
  if (g < 900) return sign + FloatToStrDot(0, 2, true, g) + " G" + letter;
  return sign + FloatToStrDot(0, 3, true, g / 1024) + " T" + letter;
}
