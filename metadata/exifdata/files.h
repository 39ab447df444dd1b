#pragma once
// Internals of the EXIF reader's file reads: a picture file opened once or read beforehand (a scan's
// batch), and the walker's bytes of a block read from it on demand.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileheads.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace vep::meta::detail {

// A picture file opened for reading its header: one open, one fstat and reads, without the locks,
// flag changes or access checks of a general file stream.
class PictureFile : public TStream {
 public:
  explicit PictureFile(const std::string& name) {
    // Non-blocking, so that a pipe in a picture's place cannot hang the open; only regular files are
    // read (the flag means nothing to them).
    fd_ = openFile(name);
    if (fd_ >= 0 && ::fstat(fd_, &st_) != 0) {
      const int err = errno;
      ::close(fd_);
      fd_ = -1;
      errno = err;
    }
  }
  // A regular file whose status and first bytes (and maybe more) were read beforehand: it is opened
  // only when other bytes are asked for; with Missing never, the bytes such reads missed being noted
  // there.
  PictureFile(const std::string& name, const FileHead& head, std::vector<FileRange>* Missing)
      : name_(Missing ? nullptr : &name), missing_(Missing), head_(head.Bytes), pieces_(&head.Pieces) {
    const TFileIdentity& id = head.Identity;
    st_.st_mode = S_IFREG;
    st_.st_dev = dev_t(id.Device);
    st_.st_ino = ino_t(id.Inode);
    st_.st_size = off_t(id.Size);
    st_.st_mtim = timespec{time_t(id.ModifiedNs / 1000000000), long(id.ModifiedNs % 1000000000)};
    st_.st_ctim = timespec{time_t(id.ChangedNs / 1000000000), long(id.ChangedNs % 1000000000)};
  }
  ~PictureFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  // The bytes read beforehand from the position on, as far as they run, up to the file's size.
  std::span<const uint8_t> ahead() const {
    if (pos_ >= int64_t(st_.st_size)) return {};
    const std::span<const uint8_t> bytes = held(pos_);
    return bytes.first(std::min<size_t>(bytes.size(), size_t(int64_t(st_.st_size) - pos_)));
  }
  bool opened() const { return fd_ >= 0 || name_; }
  // Whether the bytes read beforehand are all the file holds.
  bool holdsAll() const {
    int64_t at = 0;
    for (std::span<const uint8_t> run; at < int64_t(st_.st_size) && !(run = held(at)).empty();) at += int64_t(run.size());
    return at >= int64_t(st_.st_size);
  }
  bool regular() const { return opened() && S_ISREG(st_.st_mode); }
  // Whether Count bytes from Offset can be read: always from a file of its own; from one read
  // beforehand for a caller that notes what is missing, only when they were read, the 4 KB pages
  // around them being noted otherwise (the pages a read of the file brings in anyway, where the
  // structures near them mostly lie).
  bool holds(uint64_t Offset, uint64_t Count) {
    if (!missing_) return true;
    const uint64_t size = uint64_t(st_.st_size);
    const uint64_t end = Offset >= size ? size : Offset + std::min(Count, size - Offset);
    for (uint64_t at = Offset; at < end;) {
      const std::span<const uint8_t> run = held(int64_t(at));
      if (run.empty()) {
        constexpr uint64_t kPage = 4096;
        const uint64_t from = at / kPage * kPage, to = std::min(size, (end + kPage - 1) / kPage * kPage);
        missing_->push_back({from, to - from});
        return false;
      }
      at += run.size();
    }
    return true;
  }
  const struct stat& status() const { return st_; }

  // Reads at the stream's own position, up to the size the file had when opened: a seek costs no
  // call, and a read that reaches the end does not ask again only to be told so.
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t wanted = std::min<int64_t>(Count, int64_t(st_.st_size) - pos_);
    int64_t done = 0;
    // The bytes read beforehand, as far as they run on.
    for (std::span<const uint8_t> from; done < wanted && !(from = held(pos_ + done)).empty();) {
      const int64_t n = std::min<int64_t>(wanted - done, int64_t(from.size()));
      std::memcpy(static_cast<uint8_t*>(Buffer) + done, from.data(), size_t(n));
      done += n;
    }
    if (done < wanted && missing_) {
      // Noted, and read as zeros: the walk goes on at the offsets it would have, so that it also
      // meets what it needs behind them (the next segment's marker), for all to be read at once.
      missing_->push_back({uint64_t(pos_ + done), uint64_t(wanted - done)});
      std::memset(static_cast<uint8_t*>(Buffer) + done, 0, size_t(wanted - done));
      done = wanted;
    }
    if (done < wanted && fd_ < 0 && name_) {
      fd_ = openFile(*name_);
      name_ = nullptr;  // one try: a file gone since its head was read ends here
    }
    while (done < wanted && fd_ >= 0) {
      const ssize_t n = ::pread(fd_, static_cast<uint8_t*>(Buffer) + done, size_t(wanted - done), off_t(pos_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && done == 0) return -1;  // an I/O error, unless bytes came first
      if (n <= 0) break;
      done += n;
    }
    pos_ += done;
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t from = Origin == soBeginning ? 0 : Origin == soCurrent ? pos_ : int64_t(st_.st_size);
    // As a failed lseek leaves the offset: a position before the start is refused.
    if (Offset >= 0 ? from <= INT64_MAX - Offset : from + Offset >= 0) pos_ = from + Offset;
    return pos_;
  }
  int64_t GetSize() override { return int64_t(st_.st_size); }

 private:
  static int openFile(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

  // The bytes read beforehand from the offset At on, as far as they run without a gap.
  std::span<const uint8_t> held(int64_t At) const {
    if (At < int64_t(head_.size())) return head_.subspan(size_t(At));
    if (pieces_)
      for (const FileHead::Piece& p : *pieces_)
        if (uint64_t(At) >= p.Offset && uint64_t(At) - p.Offset < p.Bytes.size()) return p.Bytes.subspan(size_t(uint64_t(At) - p.Offset));
    return {};
  }

  int fd_ = -1;
  struct stat st_ {};
  int64_t pos_ = 0;
  const std::string* name_ = nullptr;  // set while a file read beforehand is not open yet
  std::vector<FileRange>* missing_ = nullptr;
  std::span<const uint8_t> head_;                         // its first bytes
  const std::vector<FileHead::Piece>* pieces_ = nullptr;  // and its further ones
};

// The walker's bytes of a block read on demand: runs of them stand for ranges of the file, and only
// the pages of those that the walk touches (directories, the values of the tags asked for and of the
// key fields) are read, the first time it does; bytes never asked for stay as they were (zero).
class LazyBlocks {
 public:
  // Bytes [At, At + Size) of the walker's (0-based) are the file's [File, File + Size).
  struct Run {
    int64_t At = 0, File = 0, Size = 0;
  };
  // Head holds file bytes from HeadAt on that are at hand already: the part of them asked for is
  // copied, not read. Written: how far into the bytes something is in place from the start.
  LazyBlocks(TStream& Stream, std::string& Bytes, std::vector<Run> Runs, std::span<const uint8_t> Head = {},
             int64_t HeadAt = 0, int64_t Written = 0);

  // One more run, over bytes the caller has added at their end.
  void add(Run R);
  // How far into the bytes anything was put.
  int64_t written() const { return written_; }
  // Makes the 1-based positions Position .. Position + Count - 1 present (those inside the runs).
  void need(int64_t Position, uint64_t Count);

 private:
  static constexpr int64_t kPage = 4096;
  TStream& stream_;
  std::string& bytes_;
  std::vector<Run> runs_;
  std::vector<std::vector<bool>> loaded_;  // per run, its file pages read
  std::span<const uint8_t> head_;
  int64_t headAt_ = 0;
  int64_t written_ = 0;
};

}  // namespace vep::meta::detail
