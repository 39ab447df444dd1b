/*
 * Reads, writes and seeks over byte streams backed by a file descriptor, a growable memory buffer
 * or a fixed block of bytes. The base class builds its exact-count transfers and stream-to-stream
 * copying on the virtual calls that may move fewer bytes, so a short result becomes an exception
 * in one place. Loading and saving a memory stream goes through a temporary file stream and those
 * same exact-count calls. A stream's position is shared by reading, writing and seeking, so the
 * order of calls decides which bytes are touched.
 */
#include "platform/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace {
// Where a seek lands: never before the start, and at the largest position instead of overflowing.
int64_t seekTarget(int64_t pos, int64_t size, int64_t Offset, TSeekOrigin Origin) {
  // The size matters only for an origin at the end, so callers may pass 0 for it otherwise.
  const int64_t base = Origin == soBeginning ? 0 : (Origin == soCurrent ? pos : size);
  int64_t target = 0;
  // With position 10 and offset -30 from the current place the sum is -20, which the last line
  // raises to 0. Only a sum outside 64 bits takes this branch.
  if (__builtin_add_overflow(base, Offset, &target)) target = Offset < 0 ? 0 : INT64_MAX;
  return std::max<int64_t>(0, target);
}
}  // namespace

// ---- TStream

int64_t TStream::GetSize() {
  // The size is found by moving to the end, so the old position is noted first and restored
  // afterwards.
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream does not support resizing"); }

// Read may deliver less than asked, so this loops until Count bytes have arrived. A result of zero
// or less throws, and the bytes read before that stay consumed.
void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = Read(static_cast<uint8_t*>(Buffer) + done, Count - done);
    if (n <= 0) throw EReadError("Stream read error");
    done += n;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = Write(static_cast<const uint8_t*>(Buffer) + done, Count - done);
    // Zero counts as failure too; otherwise a stream that takes nothing more would keep this loop
    // running forever.
    if (n <= 0) throw EWriteError("Stream write error");
    done += n;
  }
}

// A Count of 0 means the whole source: it is rewound first, and the returned count is then its
// size. Other counts copy from the source's current position.
int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  // The buffer holds between 1 byte and 1 MiB. Copying 2500000 bytes takes two full rounds of
  // 1048576 and a last one of 402848.
  std::vector<uint8_t> buf(size_t(std::min<int64_t>(std::max<int64_t>(Count, 1), 1 << 20)));
  int64_t left = Count;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, int64_t(buf.size()));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return Count;
}

// ---- TFileStream

namespace {
// Opens without waiting: a pipe in a file's place must not hang the program (with no writer it reads
// as empty, with no reader it cannot be opened for writing). Reads and writes then block as usual.
int openFile(const std::string& name, int flags) {
  const int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  // The flag is needed only during the open. Left set, it would make later reads and writes on a
  // pipe fail with EAGAIN instead of waiting.
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}
}  // namespace

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : fileName_(FileName) {
  if ((Mode & 0xFF00) == fmCreate) {
    fd_ = openFile(FileName, O_RDWR | O_CREAT | O_TRUNC);
    if (fd_ < 0)
      throw EFCreateError("Cannot create file \"" + FileName + "\". " + SysErrorMessage(errno));
    return;
  }
  int flags = O_RDONLY;
  // Only the two lowest bits choose the access. Sharing bits in Mode have no effect here, and a
  // value not listed opens for reading.
  switch (Mode & 0x3) {
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: break;
  }
  fd_ = openFile(FileName, flags);
  if (fd_ >= 0) {
    // A directory can be opened for reading without an error, so it has to be detected separately.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      // The descriptor is closed by hand because the destructor does not run when a constructor
      // throws. errno is set after close, which could overwrite it, and the message below is made
      // from it.
      fd_ = -1;
      errno = EISDIR;
    }
  }
  if (fd_ < 0) throw EFOpenError("Cannot open file \"" + FileName + "\". " + SysErrorMessage(errno));
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) { return FileReadAll(fd_, Buffer, Count); }

// Returns the number of bytes written, or -1 if the first attempt fails. When an error follows
// partial progress the partial count is returned; WriteBuffer then asks for the rest and throws if
// that fails.
int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = ::write(fd_, static_cast<const uint8_t*>(Buffer) + done, size_t(Count - done));
    // A signal interrupted the call before any byte was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t cur = ::lseek(fd_, 0, SEEK_CUR);
  // A plain position query ends here, without a second system call.
  if (Origin == soCurrent && Offset == 0) return cur;
  const int64_t target = seekTarget(cur, Origin == soEnd ? GetSize() : 0, Offset, Origin);
  const off_t r = ::lseek(fd_, off_t(target), SEEK_SET);
  return r < 0 ? cur : int64_t(r);  // a position the file system cannot hold leaves the position as it was
}

int64_t TFileStream::GetSize() {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
}

void TFileStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(fd_, off_t(NewSize)) != 0)
    throw EStreamError("Cannot resize \"" + fileName_ + "\". " + SysErrorMessage(errno));
  // Truncating does not move the file position. Left beyond the new end, it would make the next
  // write leave a gap of zeros.
  if (Position() > NewSize) Seek(NewSize, soBeginning);
}

bool TFileStream::Flush() { return ::fsync(fd_) == 0; }

// ---- TMemoryStream

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  // Seeking may put the position beyond the end, where there is nothing to read; the subtraction
  // below relies on this check.
  if (Count <= 0 || pos_ >= int64_t(data_.size())) return 0;
  const int64_t n = std::min<int64_t>(Count, int64_t(data_.size()) - pos_);
  std::memcpy(Buffer, data_.data() + pos_, size_t(n));
  pos_ += n;
  return n;
}

// Writing past the end grows the buffer, and a gap is filled with zeros: with 4 bytes held and
// position 10, writing 2 gives 12 bytes, of which 4 to 9 are zero. If memory runs out it returns 0
// with contents and position unchanged, which WriteBuffer turns into EWriteError.
int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  // Comparing against the remaining range keeps pos_ + Count from overflowing.
  if (Count <= 0 || Count > INT64_MAX - pos_) return 0;
  const int64_t end = pos_ + Count;
  if (end > int64_t(data_.size())) {
    try {
      data_.resize(size_t(end));
    } catch (const std::bad_alloc&) {
      return 0;
    } catch (const std::length_error&) {
      return 0;
    }
  }
  std::memcpy(data_.data() + pos_, Buffer, size_t(Count));
  pos_ = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  pos_ = seekTarget(pos_, int64_t(data_.size()), Offset, Origin);
  return pos_;
}

// Growing adds zero bytes, shrinking pulls the position back to the new end. Unlike in Write, a
// failed allocation reaches the caller as an exception.
void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  data_.resize(size_t(NewSize));
  if (pos_ > NewSize) pos_ = NewSize;
}

void TMemoryStream::Clear() {
  data_.clear();
  // Clearing alone keeps the capacity; this asks for the memory to be released as well.
  data_.shrink_to_fit();
  pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

// Reads the whole source from its start, whatever its position was. The new bytes are swapped in
// only after a complete read, so an exception leaves the old contents and position in place.
void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const int64_t size = Stream.Size();
  std::vector<uint8_t> buf(size_t(std::max<int64_t>(size, 0)));
  Stream.ReadBuffer(buf.data(), int64_t(buf.size()));
  data_.swap(buf);
  pos_ = 0;
}

// Writes the whole buffer regardless of pos_, which stays as it is.
void TMemoryStream::SaveToStream(TStream& Stream) { Stream.WriteBuffer(data_.data(), int64_t(data_.size())); }

// ---- TBytesStream

int64_t TBytesStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || pos_ >= size_) return 0;
  const int64_t n = std::min(Count, size_ - pos_);
  std::memcpy(Buffer, data_ + pos_, size_t(n));
  pos_ += n;
  return n;
}

int64_t TBytesStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // The result may lie beyond size_; Read then returns 0 until the position is moved back.
  pos_ = seekTarget(pos_, size_, Offset, Origin);
  return pos_;
}
