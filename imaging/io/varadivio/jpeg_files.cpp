// JPEG files rewritten in place without re-encoding: the EXIF block replaced
// from the parameter record, and the lossless transform on files. A picture
// is never truncated or overwritten before its replacement is complete on the
// disk, and after a failure its bytes are where they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "imaging/io/varadivio/internal.h"
#include "platform/files.h"

namespace ie::detail {

namespace {
bool nameTaken(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0;
}

// The mode open() gives a new file: 0666 less the process's umask, read
// without setting it (umask() would change it for every thread at once).
mode_t newFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) {
      mask = mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  return 0666 & ~mask;
}

// The folder's entry for a renamed file reaches the disk only with the folder itself.
void syncFolderOf(const std::string& name) {
  const std::string dir = ExtractFileDir(name);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}
}  // namespace

std::string freeTransformName(const std::string& FileName) {
  // Anything under a name takes it, a folder or a dangling link as much as a file.
  for (uint64_t n = 0;; ++n) {
    std::string candidate = FileName + std::to_string(n);
    if (!nameTaken(candidate)) return candidate;
  }
}

std::string resolvedFileName(const std::string& FileName) {
  struct stat st {};
  if (::lstat(FileName.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return FileName;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(FileName.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : FileName;
}

ReplacementFile::ReplacementFile(const std::string& FinalName, const std::string& ModeFrom)
    : finalName_(FinalName), modeFrom_(ModeFrom) {
  // Named like the class library's copies, so that a scan recognises one left by a crash.
  tempName_ = CreateTempFile(ExtractFileDir(FinalName).empty() ? std::string(".") : ExtractFileDir(FinalName),
                             kCopyTempPrefix);
  try {
    stream_ = new TIEWideFileStream(tempName_, 0x0002);
  } catch (...) {
    ::unlink(tempName_.c_str());
    throw;
  }
}

ReplacementFile::~ReplacementFile() {
  delete stream_;
  if (!committed_) ::unlink(tempName_.c_str());
}

void ReplacementFile::commit(bool Replace) {
  auto* file = static_cast<TIEWideFileStream*>(stream_);
  // The replacement keeps the permission bits of the picture it stands for.
  struct stat st {};
  if (::stat(finalName_.c_str(), &st) == 0 || (!modeFrom_.empty() && ::stat(modeFrom_.c_str(), &st) == 0))
    ::fchmod(file->Handle(), st.st_mode & 07777);
  else
    ::fchmod(file->Handle(), newFileMode());  // the temporary file was made private
  if (::fsync(file->Handle()) != 0)
    throw EWriteError("Cannot write \"" + tempName_ + "\": " + SysErrorMessage(errno));
  delete stream_;
  stream_ = nullptr;
  if (Replace) {
    if (std::rename(tempName_.c_str(), finalName_.c_str()) != 0)
      throw EFCreateError("Cannot create \"" + finalName_ + "\": " + SysErrorMessage(errno));
  } else {
    std::string why;
    if (!RenameFile(tempName_, finalName_, &why)) throw EFCreateError(why);
  }
  committed_ = true;
  syncFolderOf(finalName_);
}

}  // namespace ie::detail

// ---------------------------------------------------------------------------
// EXIF block replacement

bool TVaradIvIO::ReplaceJpegEXIF(const std::string& FileName) {
  Aborting = false;
  TIEProgressContext progress;
  progress.Progress = ProgressHook;
  progress.Sender = this;
  progress.AbortFlag = &Aborting;
  bool result = false;
  try {
    // Parameters that did not come from a JPEG with EXIF would put an empty
    // block in place of the camera's: such a file is left as it is.
    if (Params && Params->FileType == 3 && Params->EXIFPresent) {
      const std::string file = ie::detail::resolvedFileName(FileName);
      TMemoryStream source;
      source.LoadFromFile(file);
      source.SetPosition(0);
      // Rewritten straight into the file that replaces the picture once complete: a failure anywhere
      // leaves the picture as it was and the new file is removed.
      ie::detail::ReplacementFile replacement(file, file);
      result = IEJPEGReplaceEXIF(source, replacement.stream(), *Params, &progress);
      if (result) replacement.commit(true);
    }
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return result;
}

bool TVaradIvIO::ReplaceJpegEXIFStream(TMemoryStream& Source, TStream& Dest) {
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  return IEJPEGReplaceEXIF(Source, Dest, *Params, &progress);
}

// ---------------------------------------------------------------------------
// Lossless transform

namespace {
// SourceName transformed into a new file that takes DestName once complete
// (over an existing file only with Replace).
bool transformInto(const std::string& SourceName, const std::string& DestName, bool Replace,
                   TIEJpegTransformOp Transform, bool ForceGrayscale, TIEJpegMarkerCopy MarkerCopy, TRect CropRect,
                   bool UpdateEXIF) {
  try {
    TIEWideFileStream source(SourceName, 0x0020);
    ie::detail::ReplacementFile dest(DestName, SourceName);
    if (!IEJpegLosslessTransformStreams(source, dest.stream(), Transform, ForceGrayscale, MarkerCopy, CropRect,
                                        UpdateEXIF))
      return false;
    dest.commit(Replace);
    return true;
  } catch (const std::exception&) {
    return false;  // a file that cannot be opened, created or put in place
  }
}
}  // namespace

bool IEJpegLosslessTransformStreams(TStream& Source, TStream& Dest, TIEJpegTransformOp Transform,
                                    bool ForceGrayscale, TIEJpegMarkerCopy MarkerCopy, TRect CropRect,
                                    bool UpdateEXIF) {
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  try {
    IEJPEGLosslessTransform(Source, Dest, &progress, Transform, ForceGrayscale, MarkerCopy, CropRect, UpdateEXIF);
  } catch (const std::exception&) {
    aborted = true;
  }
  return !aborted;
}

bool IEJpegLosslessTransformFiles(const std::string& SourceName, const std::string& DestName,
                                  TIEJpegTransformOp Transform, bool ForceGrayscale, TIEJpegMarkerCopy MarkerCopy,
                                  TRect CropRect, bool UpdateEXIF) {
  return transformInto(SourceName, ie::detail::resolvedFileName(DestName), true, Transform, ForceGrayscale,
                       MarkerCopy, CropRect, UpdateEXIF);
}

bool IEJpegLosslessTransformFile(const std::string& FileName, TIEJpegTransformOp Transform, bool ForceGrayscale,
                                 TIEJpegMarkerCopy MarkerCopy, TRect CropRect, bool UpdateEXIF) {
  const std::string file = ie::detail::resolvedFileName(FileName);
  const std::string aside = ie::detail::freeTransformName(file);
  // Never replacing: should the name be taken after all, nothing is moved.
  if (!RenameFile(file, aside)) return false;
  if (transformInto(aside, file, false, Transform, ForceGrayscale, MarkerCopy, CropRect, UpdateEXIF)) {
    DeleteFile(aside);
    return true;
  }
  // The result never took the file's name, so the untouched original goes
  // straight back; should someone have taken the name meanwhile, it stays
  // under the other name rather than replace theirs.
  RenameFile(aside, file);
  return false;
}
