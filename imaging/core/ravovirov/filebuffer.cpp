// Temporary file buffer behind file-backed bitmaps: the file itself, row
// buffers lent out of it, and the physical-memory query.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/io/varadivio.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace {
constexpr int64_t kCopyChunk = 1048576;

std::string temporaryFolder() {
  std::string folder = IETempFolder.empty() ? GetTempDir() : IETempFolder;
  return IncludeTrailingPathDelimiter(folder);
}

std::string folderOf(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : FileName.substr(0, slash);
}
}  // namespace

// ---------------------------------------------------------------------------
// TIETemporaryFileStream

namespace ie::detail {
int createThenUnlink(const std::string& Name) {
  // O_EXCL and O_NOFOLLOW: a name in a shared folder may have been planted by
  // someone else; we only ever write into a file we created ourselves.
  int fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // The name goes only while it is still ours: in a folder without the sticky bit
  // another user could have moved our file away and put one of theirs under its name.
  int err = EEXIST;
  struct stat mine {}, named {};
  if (::fstat(fd, &mine) != 0 || ::lstat(Name.c_str(), &named) != 0) {
    err = errno;
  } else if (mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
    if (::unlink(Name.c_str()) == 0) return fd;
    err = errno;
  }
  ::close(fd);
  errno = err;
  return -1;
}
}  // namespace ie::detail

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& FileName) : fileName_(FileName) {
  // The file never has a name, so that nothing is left in the folder however the
  // process ends: a kill or a crash closes the descriptor and the kernel frees the
  // blocks. O_EXCL keeps anyone from giving it a name later through /proc. File
  // systems without nameless files get a named one whose name goes at once.
  fd_ = ::open(folderOf(FileName).c_str(), O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) fd_ = ie::detail::createThenUnlink(FileName);
  if (fd_ < 0) throw EInOutError("Unable to create " + FileName);
}

TIETemporaryFileStream::~TIETemporaryFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TIETemporaryFileStream::ReadAt(int64_t Position, void* Buffer, int64_t Count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    ssize_t n = ::pread(fd_, out + done, size_t(Count - done), off_t(Position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TIETemporaryFileStream::WriteAt(int64_t Position, const void* Buffer, int64_t Count) {
  int64_t done = 0;
  const auto* in = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    ssize_t n = ::pwrite(fd_, in + done, size_t(Count - done), off_t(Position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TIETemporaryFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t n = ReadAt(pos_, Buffer, Count);
  pos_ += n;
  return n;
}

int64_t TIETemporaryFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t n = WriteAt(pos_, Buffer, Count);
  pos_ += n;
  return n;
}

int64_t TIETemporaryFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? pos_ : GetSize();
  pos_ = std::max<int64_t>(0, base + Offset);
  return pos_;
}

int64_t TIETemporaryFileStream::GetSize() {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : 0;
}

void TIETemporaryFileStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(fd_, off_t(NewSize)) != 0)
    throw EInOutError("Unable to size " + fileName_ + ": " + SysErrorMessage(errno));
  if (NewSize > 0) {
    // Refuse at once what cannot fit, instead of filling the disk on the way to failing.
    struct statvfs fs {};
    if (::fstatvfs(fd_, &fs) == 0 && uint64_t(NewSize) > uint64_t(fs.f_bavail) * fs.f_frsize)
      throw EInOutError("Unable to size " + fileName_ + ": not enough free space");
    // Reserve the blocks now: a full disk must show here, where the bitmap can
    // still fall back to memory, not later as a row that silently fails to write.
    int rc = ::posix_fallocate(fd_, 0, off_t(NewSize));
    if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL)
      throw EInOutError("Unable to size " + fileName_ + ": " + SysErrorMessage(rc));
  }
  if (pos_ > NewSize) pos_ = NewSize;
}

// ---------------------------------------------------------------------------
// TIEFileBuffer

TIEFileBuffer::~TIEFileBuffer() { DeAllocate(); }

bool TIEFileBuffer::AllocateFile(const std::string& Prefix, int64_t Size) {
  DeAllocate();
  std::string folder = temporaryFolder();
  // A free name can be taken by someone else before we create it: draw again a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string name = IEUniqueTempFileName(Prefix, folder);
    std::unique_ptr<TIETemporaryFileStream> stream;
    try {
      stream = std::make_unique<TIETemporaryFileStream>(name);
    } catch (const Exception&) {
      continue;
    }
    try {
      stream->SetSize(Size);
    } catch (const Exception&) {
      return false;  // closing the stream frees the file
    }
    Stream = std::move(stream);
    fileName_ = name;
    return true;
  }
  return false;
}

void TIEFileBuffer::DeAllocate() {
  if (!Stream) return;
  UnMapAll();
  Stream.reset();  // closing it frees the file
  fileName_.clear();
}

void* TIEFileBuffer::Map(TIEAccessMode Access, int64_t Size, int64_t Position) {
  auto buffer = std::make_unique<uint8_t[]>(size_t(std::max<int64_t>(Size, 1)));
  if (Stream && (Access & iemRead) && Size > 0) {
    int64_t got = Stream->ReadAt(Position, buffer.get(), Size);
    if (got < Size) std::memset(buffer.get() + got, 0, size_t(Size - got));
  }
  void* p = buffer.get();
  mapped_.push_back({Position, Size, std::move(buffer), Access});
  return p;
}

void TIEFileBuffer::release(size_t index) {
  MappedBlock& block = mapped_[index];
  if (Stream && (block.Access & iemWrite) && block.Size > 0) {
    if (Stream->WriteAt(block.Position, block.Buffer.get(), block.Size) != block.Size) writeFailed_ = true;
  }
  mapped_.erase(mapped_.begin() + std::ptrdiff_t(index));
}

void TIEFileBuffer::UnMap(void* Buffer) {
  int i = IndexOfMapped(Buffer);
  if (i >= 0) release(size_t(i));
}

void TIEFileBuffer::UnMapAll() {
  while (!mapped_.empty()) release(mapped_.size() - 1);
}

int TIEFileBuffer::IndexOfMapped(const void* Buffer) const {
  for (size_t i = 0; i < mapped_.size(); ++i)
    if (mapped_[i].Buffer.get() == Buffer) return int(i);
  return -1;
}

void TIEFileBuffer::CopyTo(TIEFileBuffer& Dest, int64_t Position, int64_t Size) {
  if (!IsAllocated() || !Dest.IsAllocated()) return;
  UnMapAll();
  Dest.UnMapAll();
  std::vector<uint8_t> chunk(size_t(std::min(std::max<int64_t>(Size, 0), kCopyChunk)));
  int64_t remaining = Size, at = Position;
  while (remaining > 0) {
    int64_t n = std::min(remaining, kCopyChunk);
    int64_t got = Stream->ReadAt(at, chunk.data(), n);
    if (got < n) std::memset(chunk.data() + got, 0, size_t(n - got));
    if (Dest.Stream->WriteAt(at, chunk.data(), n) != n) {
      Dest.writeFailed_ = true;
      break;
    }
    at += n;
    remaining -= n;
  }
  Stream->Seek(Position + (Size - remaining), soBeginning);
  Dest.Stream->Seek(Position + (Size - remaining), soBeginning);
}

// ---------------------------------------------------------------------------

int64_t IEGetPhysicalMemory(bool Available) {
  long pages = ::sysconf(Available ? _SC_AVPHYS_PAGES : _SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return int64_t(pages) * int64_t(pageSize);
}
