// The library's stream classes and stream helpers.
#include "imaging/core/ravovirov/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.h"
#include "platform/sysutils.h"

namespace ie::detail {
namespace {

// Offsets come from callers and files; keep position arithmetic from overflowing.
int64_t addSaturated(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

constexpr uint16_t kCreateMode = 0xFFFF;
// Access bits (Mode and 3) to open flags; higher values are refused.
constexpr std::array<int, 3> kAccessFlags = {O_RDONLY, O_WRONLY, O_RDWR};
constexpr uint16_t kMaxShareBits = 0x40;

// Largest piece IECopyStream moves at once.
constexpr int64_t kCopyBlock = 0x2FFFF;

// The one opening routine under IEFileCreateW and IEFileOpenW: the system's
// open with the access asked for (sharing has no equivalent here, so there is
// no wrapper taking share modes and security attributes).
// Opens FileName when it is something a file stream can work on. A folder
// opens on Linux but holds no bytes; a named pipe or socket would block the
// open (or a later read or write) until some other process joins, and cannot
// seek. The open itself does not wait: O_NONBLOCK lasts only until the kind
// of file is known. Sets errno and returns -1 on refusal.
int openFileOnly(const std::string& FileName, int flags) {
  int fd = ::open(FileName.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = EISDIR;
  else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    err = ESPIPE;
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    err = errno;
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace
}  // namespace ie::detail

using namespace ie::detail;

// ---------------------------------------------------------------------------
// TNulStream

void TNulStream::advance(int64_t to) {
  pos_ = std::max<int64_t>(0, to);
  if (pos_ >= size_) size_ = pos_;
}

int64_t TNulStream::Read(void*, int64_t Count) {
  if (Count <= 0) return 0;
  advance(addSaturated(pos_, Count));
  return Count;
}

int64_t TNulStream::Write(const void*, int64_t Count) {
  if (Count <= 0) return 0;
  advance(addSaturated(pos_, Count));
  return Count;
}

int64_t TNulStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: advance(Offset); break;
    case soCurrent: advance(addSaturated(pos_, Offset)); break;
    case soEnd: pos_ = std::max<int64_t>(0, addSaturated(size_, Offset)); break;
  }
  return pos_;
}

void TNulStream::SetSize(int64_t NewSize) { size_ = std::max<int64_t>(0, NewSize); }

// ---------------------------------------------------------------------------
// TIEMemStream

TIEMemStream::TIEMemStream(const void* Buffer, int64_t Size)
    : TBytesStream(Buffer, Buffer == nullptr ? 0 : std::max<int64_t>(0, Size)) {}

int64_t TIEMemStream::Write(const void*, int64_t) { return 0; }

void TIEMemStream::SetSize(int64_t) {}

// ---------------------------------------------------------------------------
// TIEBufferedReadStream

TIEBufferedReadStream::TIEBufferedReadStream(TStream& Source, int32_t BufferSize, bool Relative)
    : source_(Source) {
  base_ = Relative ? source_.Position() : 0;
  sourceSize_ = source_.Size();
  position_ = source_.Position();
  setBufferSize(BufferSize);
}

TIEBufferedReadStream::~TIEBufferedReadStream() = default;

void TIEBufferedReadStream::setBufferSize(int32_t n) {
  // A buffer of at least one byte keeps the one-byte path and the refill loop sound.
  buffer_.assign(size_t(std::max<int32_t>(1, n)), 0);
  fillBuffer();
}

void TIEBufferedReadStream::fillBuffer() {
  source_.Seek(position_, soBeginning);
  int64_t got = source_.Read(buffer_.data(), int64_t(buffer_.size()));
  // Only what was really read counts: a source that shrank since creation must
  // not hand out the previous fill's bytes again.
  valid_ = int32_t(std::clamp<int64_t>(got, 0, int64_t(buffer_.size())));
  bufferIndex_ = 0;
}

int64_t TIEBufferedReadStream::Read(void* Buffer, int64_t Count) {
  Count = std::min(Count, sourceSize_ - position_);
  if (Count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  if (Count == 1) {
    if (bufferIndex_ >= valid_) {
      fillBuffer();
      if (valid_ == 0) return 0;
    }
    *out = buffer_[size_t(bufferIndex_++)];
    ++position_;
    return 1;
  }
  int64_t total = 0;
  for (;;) {
    int64_t n = std::min<int64_t>(Count, valid_ - bufferIndex_);
    if (n > 0) {
      std::memcpy(out, buffer_.data() + bufferIndex_, size_t(n));
      bufferIndex_ += int32_t(n);
      position_ += n;
      total += n;
      out += n;
      Count -= n;
    }
    if (Count == 0) return total;
    fillBuffer();
    if (valid_ == 0) return total;
  }
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
  throw Exception("TIEBufferedReadStream cannot write!");
}

int64_t TIEBufferedReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target = position_;
  switch (Origin) {
    case soBeginning: target = addSaturated(base_, Offset); break;
    case soCurrent: target = addSaturated(position_, Offset); break;
    case soEnd: target = addSaturated(sourceSize_, Offset); break;
  }
  // In relative mode the stream starts at base_: nothing before it is ours.
  target = std::clamp(target, base_, std::max(base_, sourceSize_));
  // Asking for the position changes nothing; a spent buffer is refilled by the next read.
  if (target == position_) return position_ - base_;
  int64_t index = bufferIndex_ + (target - position_);
  if (index >= 0 && index < valid_) {
    bufferIndex_ = int32_t(index);
    position_ = target;
  } else {
    position_ = target;
    fillBuffer();
  }
  return position_ - base_;
}

int64_t TIEBufferedReadStream::GetSize() { return std::max<int64_t>(0, sourceSize_ - base_); }

// ---------------------------------------------------------------------------
// TIEBufferedWriteStream

TIEBufferedWriteStream::TIEBufferedWriteStream(TStream& Dest, int32_t BufferSize)
    : dest_(Dest), buffer_(size_t(std::max<int32_t>(1, BufferSize))) {}

TIEBufferedWriteStream::~TIEBufferedWriteStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot report; writers that care call Flush themselves.
  }
}

int64_t TIEBufferedWriteStream::Read(void*, int64_t) { throw Exception("TIEBufferedWriteStream cannot read!"); }

int64_t TIEBufferedWriteStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || failed_) return 0;
  const auto* in = static_cast<const uint8_t*>(Buffer);
  const int32_t capacity = int32_t(buffer_.size());
  int64_t left = Count;
  while (left > 0) {
    int32_t n = int32_t(std::min<int64_t>(left, capacity - used_));
    std::memcpy(buffer_.data() + used_, in, size_t(n));
    used_ += n;
    in += n;
    left -= n;
    if (used_ == capacity && !Flush()) return 0;
  }
  return Count;
}

bool TIEBufferedWriteStream::Flush() {
  if (used_ > 0 && dest_.Write(buffer_.data(), used_) != used_) failed_ = true;
  used_ = 0;
  return !failed_;
}

int64_t TIEBufferedWriteStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  Flush();
  return dest_.Seek(Offset, Origin);
}

int64_t TIEBufferedWriteStream::GetSize() {
  Flush();
  return dest_.GetSize();
}

// ---------------------------------------------------------------------------
// TIEWideFileStream and the opening helpers

int IEFileCreateW(const std::string& FileName) {
  return openFileOnly(FileName, O_RDWR | O_CREAT | O_TRUNC);
}

int IEFileOpenW(const std::string& FileName, uint16_t Mode) {
  const unsigned access = Mode & 3u, share = Mode & 0xF0u;
  if (access >= kAccessFlags.size() || share > kMaxShareBits) {
    errno = EINVAL;
    return -1;
  }
  return openFileOnly(FileName, kAccessFlags[access]);
}

TIEWideFileStream::TIEWideFileStream(const std::string& FileName, uint16_t Mode) {
  if (Mode == kCreateMode) {
    fd_ = IEFileCreateW(FileName);
    if (fd_ < 0) {
      int err = errno;
      throw EFCreateError(
          Format("Cannot create file \"%s\". %s", ExpandFileName(FileName).c_str(), SysErrorMessage(err).c_str()));
    }
  } else {
    fd_ = IEFileOpenW(FileName, Mode);
    if (fd_ < 0) {
      int err = errno;
      throw EFOpenError(
          Format("Cannot open file \"%s\". %s", ExpandFileName(FileName).c_str(), SysErrorMessage(err).c_str()));
    }
  }
}

TIEWideFileStream::~TIEWideFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TIEWideFileStream::Read(void* Buffer, int64_t Count) {
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t total = 0;
  while (total < Count) {
    ssize_t n = ::read(fd_, out + total, size_t(std::min<int64_t>(Count - total, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
  }
  return total;
}

int64_t TIEWideFileStream::Write(const void* Buffer, int64_t Count) {
  const auto* in = static_cast<const uint8_t*>(Buffer);
  int64_t total = 0;
  while (total < Count) {
    ssize_t n = ::write(fd_, in + total, size_t(std::min<int64_t>(Count - total, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
  }
  return total;
}

int64_t TIEWideFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t from = 0;
  if (Origin == soCurrent) from = ::lseek(fd_, 0, SEEK_CUR);
  if (Origin == soEnd) from = GetSize();
  if (from < 0) return -1;
  int64_t target = std::max<int64_t>(0, addSaturated(from, Offset));
  return ::lseek(fd_, off_t(target), SEEK_SET);
}

int64_t TIEWideFileStream::GetSize() {
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
}

void TIEWideFileStream::SetSize(int64_t NewSize) {
  Seek(NewSize, soBeginning);
  if (::ftruncate(fd_, off_t(std::max<int64_t>(0, NewSize))) != 0) {
    int err = errno;
    throw EWriteError(Format("Cannot set the file size to %lld. %s", (long long)NewSize, SysErrorMessage(err).c_str()));
  }
}

// ---------------------------------------------------------------------------
// Helpers

void IEStreamWriteOrAbort(TStream& Stream, bool& Aborting, const void* Buffer, int64_t Count) {
  if (Stream.Write(Buffer, Count) < Count) Aborting = true;
}

int64_t IECopyStream(TStream& Dest, TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  // 64-bit throughout: a count beyond 2 GiB must not wrap into a wrong length.
  const int64_t n = std::max<int64_t>(0, std::min(Count, Source.Size() - Source.Position()));
  std::vector<uint8_t> block(size_t(std::min(n, kCopyBlock)));
  for (int64_t left = n; left > 0;) {
    int64_t c = std::min<int64_t>(int64_t(block.size()), left);
    Source.ReadBuffer(block.data(), c);
    Dest.WriteBuffer(block.data(), c);
    left -= c;
  }
  return n;
}

bool IEStreamWriteAnsiString(TStream& Stream, const std::string& S) {
  if (S.size() > size_t(INT32_MAX)) throw EWriteError(Format("String of %zu bytes is too long to store", S.size()));
  const uint32_t n = uint32_t(S.size());
  const uint8_t length[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  bool ok = Stream.Write(length, 4) == 4;
  if (n > 0) ok = Stream.Write(S.data(), n) == int64_t(n) && ok;
  return ok;
}

bool IEStreamReadAnsiString(TStream& Stream, std::string& S) {
  S.clear();
  uint8_t length[4];
  if (Stream.Read(length, 4) != 4) return false;
  const int32_t n = int32_t(uint32_t(length[0]) | (uint32_t(length[1]) << 8) | (uint32_t(length[2]) << 16) |
                            (uint32_t(length[3]) << 24));
  // The length comes from the file: it must fit what the stream still holds
  // before anything is allocated for it.
  if (n < 0 || int64_t(n) > Stream.Size() - Stream.Position()) return false;
  S.resize(size_t(n));
  if (n > 0 && Stream.Read(S.data(), n) != n) {
    S.clear();
    return false;
  }
  return true;
}
