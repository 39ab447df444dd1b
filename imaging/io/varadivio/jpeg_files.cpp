// JPEG files rewritten in place without re-encoding: the EXIF block replaced
// from the parameter record, and the lossless transform on files. A picture
// is never truncated or overwritten before its replacement is complete on the
// disk, and after a failure its bytes are where they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "imaging/formats/jpegfilt/internal.h"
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
  // A renamer's run works on copies that wait in a placement batch: a kill now leaves this file with them.
  NoteWorkingFile(tempName_);
  try {
    stream_ = new TIEWideFileStream(tempName_, 0x0002);
  } catch (...) {
    ::unlink(tempName_.c_str());
    throw;
  }
}

int ReplacementFile::handle() const { return static_cast<TIEWideFileStream*>(stream_)->Handle(); }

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
  // A copy still waiting for its batch is flushed with the batch, before it takes its own name.
  if (!PlacementPending(finalName_) && ::fsync(file->Handle()) != 0)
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
  // The replacement's bytes are on the disk before it takes the name, so the name always stands for a
  // whole picture; the folder's own flush is left to the file system's next commit.
  committed_ = true;
}

namespace {
bool writeAll(int fd, const uint8_t* p, int64_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, size_t(std::min<int64_t>(n, 1 << 30)));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= w;
  }
  return true;
}

// Where the kernel cannot copy between the two files: read and written in pieces.
bool copyThroughBuffer(int from, int64_t offset, int64_t length, int to) {
  std::vector<uint8_t> buffer(size_t(std::min<int64_t>(length, 1 << 20)));
  while (length > 0) {
    const ssize_t n = ::pread(from, buffer.data(), size_t(std::min<int64_t>(length, int64_t(buffer.size()))), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENODATA;  // the file is shorter than it was when walked
      return false;
    }
    if (!writeAll(to, buffer.data(), n)) return false;
    offset += n;
    length -= n;
  }
  return true;
}

// The EXIF replacement's source: the picture's file, read at the offsets the walk asks for.
class FileSource : public jpeg::RewriteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw EReadError("Cannot read the picture: " + SysErrorMessage(errno));
    size_ = st.st_size;
  }
  int64_t size() override { return size_; }
  int64_t readAt(int64_t offset, uint8_t* buffer, int64_t count) override {
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, size_t(count), offset);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

 private:
  int fd_;
  int64_t size_ = 0;
};

// The new file written front to back. Each megabyte is handed to the disk as soon as it is written, so
// that the flush before the rename waits for little more than the last of it.
class NewFileWriter {
 public:
  explicit NewFileWriter(int fd) : fd_(fd) {}

  bool write(const uint8_t* p, int64_t n) {
    if (!writeAll(fd_, p, n)) return false;
    advance(n);
    return true;
  }

  // Back to an empty file.
  bool restart() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
    end_ = started_ = 0;
    return true;
  }

  bool copy(int from, int64_t offset, int64_t length) {
    while (length > 0) {
      const int64_t n = std::min(length, kFlushStep);
      if (!copyFileRange(from, offset, n, fd_)) return false;
      advance(n);
      offset += n;
      length -= n;
    }
    return true;
  }

 private:
  static constexpr int64_t kFlushStep = 1 << 20;

  void advance(int64_t n) {
    end_ += n;
    if (end_ - started_ < kFlushStep) return;
    // Only a start: the flush before the rename is what makes the file safe, and it reports any failure.
    ::sync_file_range(fd_, started_, end_ - started_, SYNC_FILE_RANGE_WRITE);
    started_ = end_;
  }

  int fd_;
  int64_t end_ = 0, started_ = 0;
};
}  // namespace

bool copyFileRange(int From, int64_t Offset, int64_t Length, int To) {
  while (Length > 0) {
    loff_t in = Offset;
    const ssize_t n = ::copy_file_range(From, &in, To, nullptr, size_t(std::min<int64_t>(Length, 1 << 30)), 0);
    if (n > 0) {
      Offset += n;
      Length -= n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // No copy between these two (other file systems, a file system without the call, an old kernel),
    // or an early end that some file systems report for what they cannot copy: the rest through
    // our own buffer, which tells a file that really ends sooner.
    if (n == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
      return copyThroughBuffer(From, Offset, Length, To);
    return false;
  }
  return true;
}

bool refuseReadOnly(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0 || (st.st_mode & S_IWUSR)) return false;
  // The owner's missing write permission is how a user marks a picture to be kept as it is; the
  // folder's permission would let the rename over it pass, whoever runs the program.
  jpeg::recordFailure("the file is read-only (its owner has no write permission)");
  return true;
}

bool rewriteJpegExif(int Source, const std::string& FileName, TIOParamsVals& Params, TIEProgressContext* Progress,
                     bool* ImageCut) {
  const ie::detail::FailureScope operation;
  if (ImageCut) *ImageCut = false;
  FileSource source(Source);
  // The new block is made before anything is written, once: a block that cannot be had leaves the
  // file as it is, and a record that asks for nothing the file does not hold leaves it untouched.
  jpeg::ExifSplice splice;
  std::vector<uint8_t> block;
  bool changed = false;
  std::string failure;
  if (!jpeg::locateExifSplice(source, splice, failure) ||
      !jpeg::exifPayloadForRecord(splice.payload, Params, block, changed, failure)) {
    jpeg::recordFailure(failure);
    return false;
  }
  // Nothing to write; a whole picture is still asked of it, which only the walk to its end tells.
  const bool unchanged = !changed && !splice.laterExif;
  if (unchanged && !ImageCut) return true;
  jpeg::ExifRewritePlanner planner(source, block, splice, Progress);
  std::unique_ptr<ReplacementFile> replacement;
  std::unique_ptr<NewFileWriter> dest;
  auto writePieces = [&] {
    const jpeg::ExifRewrite& plan = planner.plan();
    for (const jpeg::ExifRewrite::Piece& piece : plan.pieces) {
      bool written = false;
      if (piece.offset == jpeg::ExifRewrite::kNewSegment)
        written = dest->write(plan.segmentHead, 4) && dest->write(block.data(), int64_t(block.size()));
      else if (piece.offset == jpeg::ExifRewrite::kNewIndex)
        written = dest->write(plan.index.data(), int64_t(plan.index.size()));
      else
        written = dest->copy(Source, piece.offset, piece.length);
      if (!written) return false;
    }
    return true;
  };
  auto startReplacement = [&] {
    replacement = std::make_unique<ReplacementFile>(FileName, FileName);
    dest = std::make_unique<NewFileWriter>(replacement->handle());
  };
  auto writeFailed = [&] {
    // The replacement is removed on the way out; the picture has not been touched.
    jpeg::recordFailure("JPEG: the rewritten file could not be written whole: " + SysErrorMessage(errno));
    return false;
  };

  // Once the headers are walked with the new segment placed, the rest of the file (the compressed
  // image, nearly all of it) follows unchanged unless the walk finds otherwise: it is copied at once,
  // and its way to the disk overlaps the walk over it. A damaged picture costs a copy thrown away.
  size_t headPieces = 0;
  int64_t tail = -1;
  if (!unchanged && planner.walkHeaders() && planner.plan().inserted) {
    startReplacement();
    headPieces = planner.plan().pieces.size();
    tail = planner.position();
    if (!writePieces() || !dest->copy(Source, tail, source.size() - tail)) return writeFailed();
  }
  planner.walkRest();
  if (!planner.finish(failure)) {
    jpeg::recordFailure(failure);
    return false;
  }
  // The copy already made, if any, is removed with the replacement: the picture keeps its file.
  if (ImageCut && !planner.plan().imageEnded) {
    *ImageCut = true;
    jpeg::recordFailure("JPEG: the compressed data end before the end-of-image marker");
    return false;
  }
  if (unchanged) return true;
  const std::vector<jpeg::ExifRewrite::Piece>& pieces = planner.plan().pieces;
  const bool tailStands = tail >= 0 && pieces.size() == headPieces + 1 && pieces.back().offset == tail &&
                          pieces.back().length == source.size() - tail;
  if (!tailStands) {
    // Written only now (no copy made yet), or written again from the start: an EXIF segment after the
    // tables, which goes as well.
    if (!replacement)
      startReplacement();
    else if (!dest->restart())
      return writeFailed();
    if (!writePieces()) return writeFailed();
  }
  replacement->commit(true);
  return true;
}

}  // namespace ie::detail

// ---------------------------------------------------------------------------
// EXIF block replacement

namespace {
bool replaceExifOfFile(TVaradIvIO& io, const std::string& FileName, bool* ImageCut) {
  const ie::detail::FailureScope operation;
  io.Aborting = false;
  TIEProgressContext progress;
  progress.Progress = io.ProgressHook;
  progress.Sender = &io;
  progress.AbortFlag = &io.Aborting;
  bool result = false;
  try {
    // The file's own block is edited with the record's fields: a file that is not a JPEG (no start of
    // image) is refused, a JPEG without a block gets one.
    const std::string file = ie::detail::resolvedFileName(FileName);
    if (io.Params && !ie::detail::refuseReadOnly(file)) {
      TIEWideFileStream source(file, 0x20);
      result = ie::detail::rewriteJpegExif(source.Handle(), file, *io.Params, &progress, ImageCut);
    }
  } catch (const std::exception& e) {
    ie::detail::jpeg::recordFailure(e.what());  // a file that cannot be opened
    io.DoFinishWork();
    throw;
  } catch (...) {
    io.DoFinishWork();
    throw;
  }
  io.DoFinishWork();
  return result;
}
}  // namespace

bool TVaradIvIO::ReplaceJpegEXIF(const std::string& FileName) { return replaceExifOfFile(*this, FileName, nullptr); }

bool ie::detail::replaceJpegExifOfWholeImage(TVaradIvIO& Io, const std::string& FileName, bool& ImageCut) {
  ImageCut = false;
  return replaceExifOfFile(Io, FileName, &ImageCut);
}

bool TVaradIvIO::ReplaceJpegEXIFStream(TMemoryStream& Source, TStream& Dest) {
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  return IEJPEGReplaceEXIF(Source, Dest, *Params, &progress);
}

// ---------------------------------------------------------------------------
// Lossless transform

const std::string& ie::jpegFileFailure() { return ie::detail::jpeg::lastFailure(); }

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
  } catch (const std::exception& e) {
    ie::detail::jpeg::recordFailure(e.what());  // a file that cannot be opened, created or put in place
    return false;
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
  const ie::detail::FailureScope operation;
  const std::string file = ie::detail::resolvedFileName(FileName);
  if (ie::detail::refuseReadOnly(file)) return false;
  const std::string aside = ie::detail::freeTransformName(file);
  // A renamer's working copy is set aside under this name while it is turned: listed with its batch
  // first, so that a kill now leaves no file the next start does not know.
  NoteWorkingFile(aside);
  // Never replacing: should the name be taken after all, nothing is moved.
  std::string why;
  if (!RenameFile(file, aside, &why)) {
    ie::detail::jpeg::recordFailure(why);
    return false;
  }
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
