// Batched reads of file heads over the kernel's submission queue (io_uring, Linux 5.19 and later),
// with a file-by-file path where the queue is missing or refused (older kernels, sandboxes that
// forbid it, memory checkers that do not know it).
#include "platform/fileheads.h"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "platform/sysutils.h"

// Memcheck follows the queue's system calls but not the kernel's writes into the buffers it was
// given: each finished read tells it which bytes now hold the file, so that what the scan makes of
// them is checked as with a plain read. Without the header (or outside Memcheck) this is nothing.
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VEP_HAS_MEMCHECK 1
#endif

// A path as its folder's descriptor and the name inside it: a batch's files mostly share their folder,
// and a look-up from the folder walks one name instead of the whole path.
struct FileHeadReader::Place {
  int dir;           // the folder's descriptor, or AT_FDCWD for a path without folder
  const char* name;  // the rest of the path, ending where the path ends
};

namespace {
using Place = FileHeadReader::Place;

void kernelWrote([[maybe_unused]] const void* p, [[maybe_unused]] size_t n) {
#ifdef VEP_HAS_MEMCHECK
  (void)VALGRIND_MAKE_MEM_DEFINED(p, n);
#endif
}

// What each queue entry does, kept in the low bits of its user data beside the file's index.
enum Step : uint64_t { kOpen = 1, kRead = 2, kClose = 3 };

int64_t nanoseconds(const statx_timestamp& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

int ringSetup(unsigned entries, io_uring_params& p) { return int(::syscall(__NR_io_uring_setup, entries, &p)); }
int ringEnter(int fd, unsigned submit, unsigned wait) {
  return int(::syscall(__NR_io_uring_enter, fd, submit, wait, wait ? IORING_ENTER_GETEVENTS : 0, nullptr, 0));
}
int ringRegister(int fd, unsigned op, void* arg, unsigned n) {
  return int(::syscall(__NR_io_uring_register, fd, op, arg, n));
}

// The folders a batch has opened (for look-ups only, O_PATH), closed again once the batch is done:
// between batches the reader holds no descriptor but its queue's.
class Folders {
 public:
  Folders() = default;
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;
  ~Folders() {
    for (const int fd : fds_) ::close(fd);
  }

  // Paths of one folder in a row share its descriptor; a folder that cannot be opened leaves the
  // path whole, for the look-up to fail or succeed as it would have.
  Place of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return {AT_FDCWD, path.c_str()};
    const std::string_view folder(path.data(), slash + 1);
    if (folder != folder_) {
      folder_ = folder;
      dir_ = AT_FDCWD;
      const std::string name(folder);
      const int fd = ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) fds_.push_back(dir_ = fd);
    }
    return dir_ == AT_FDCWD ? Place{AT_FDCWD, path.c_str()} : Place{dir_, path.c_str() + slash + 1};
  }

 private:
  std::string_view folder_;
  int dir_ = AT_FDCWD;
  std::vector<int> fds_;
};

// Reads up to Count bytes at Offset; fewer at the end of the file, or when a read fails (Error).
size_t readAt(int fd, uint8_t* buffer, size_t count, uint64_t offset, int& error) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, buffer + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

// The room of further reads comes in blocks of this size (a larger read has one of its own).
constexpr size_t kBlock = size_t(64) << 10;
// What one read of the queue asks for at most (its length is 32 bits).
constexpr uint64_t kMaxRead = uint64_t(1) << 30;
// Further reads of one file in one round, at most: the queue has room for three entries a file (the
// close, open and read of the first round).
constexpr size_t kMaxReads = 3;

// Where the run of bytes the head holds from At on ends; At when it holds none there.
uint64_t heldUpTo(const FileHead& head, uint64_t at) {
  for (bool moved = true; moved;) {
    moved = false;
    if (at < head.Bytes.size()) at = head.Bytes.size(), moved = true;
    for (const FileHead::Piece& p : head.Pieces)
      if (p.Offset <= at && at < p.Offset + p.Bytes.size()) at = p.Offset + p.Bytes.size(), moved = true;
  }
  return at;
}

// Where the run of bytes the head holds up to End (exclusive) starts; End when it holds none there.
uint64_t heldFrom(const FileHead& head, uint64_t end) {
  for (bool moved = true; moved;) {
    moved = false;
    if (end > 0 && end <= head.Bytes.size()) return 0;
    for (const FileHead::Piece& p : head.Pieces)
      if (p.Offset < end && end <= p.Offset + p.Bytes.size()) end = p.Offset, moved = true;
  }
  return end;
}
}  // namespace

struct FileHeadReader::Queue {
  int fd = -1;
  bool broken = false;
  io_uring_params p{};
  void* sqRing = nullptr;
  size_t sqRingSize = 0;
  void* cqRing = nullptr;
  size_t cqRingSize = 0;
  io_uring_sqe* sqes = nullptr;
  size_t sqesSize = 0;

  ~Queue() {
    if (sqes) ::munmap(sqes, sqesSize);
    if (cqRing && cqRing != sqRing) ::munmap(cqRing, cqRingSize);
    if (sqRing) ::munmap(sqRing, sqRingSize);
    if (fd >= 0) ::close(fd);
  }

  template <class T>
  T* at(void* ring, uint32_t offset) const {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(ring) + offset);
  }

  bool open(size_t batch) {
    p = {};
    fd = ringSetup(unsigned(3 * batch), p);  // a batch's open, read and close
    if (fd < 0) return false;
    sqRingSize = p.sq_off.array + p.sq_entries * sizeof(uint32_t);
    cqRingSize = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single) sqRingSize = cqRingSize = std::max(sqRingSize, cqRingSize);
    sqRing = ::mmap(nullptr, sqRingSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
    if (sqRing == MAP_FAILED) return sqRing = nullptr, false;
    cqRing = single ? sqRing
                    : ::mmap(nullptr, cqRingSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_CQ_RING);
    if (cqRing == MAP_FAILED) return cqRing = nullptr, false;
    sqesSize = p.sq_entries * sizeof(io_uring_sqe);
    void* s = ::mmap(nullptr, sqesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES);
    if (s == MAP_FAILED) return false;
    sqes = static_cast<io_uring_sqe*>(s);
    // Empty slots for the files the batch opens: each file lives in its slot from open to close,
    // never as a descriptor of the process.
    io_uring_rsrc_register files{};
    files.nr = unsigned(batch);
    files.flags = IORING_RSRC_REGISTER_SPARSE;
    if (ringRegister(fd, IORING_REGISTER_FILES2, &files, sizeof files) < 0) return false;
    return true;
  }

  io_uring_sqe& next(uint64_t data) {
    uint32_t& tail = *at<uint32_t>(sqRing, p.sq_off.tail);
    const uint32_t mask = *at<uint32_t>(sqRing, p.sq_off.ring_mask);
    const uint32_t slot = tail & mask;
    at<uint32_t>(sqRing, p.sq_off.array)[slot] = slot;
    io_uring_sqe& e = sqes[slot];
    std::memset(&e, 0, sizeof e);
    e.user_data = data;
    ++pending;
    std::atomic_ref<uint32_t>(tail).store(tail + 1, std::memory_order_release);
    return e;
  }

  // Submits what next() queued and hands each completion to done; false when the queue failed.
  template <class F>
  bool run(F&& done) {
    uint32_t submitted = 0, completed = 0;
    const uint32_t total = pending;
    pending = 0;
    uint32_t& head = *at<uint32_t>(cqRing, p.cq_off.head);
    const uint32_t mask = *at<uint32_t>(cqRing, p.cq_off.ring_mask);
    const io_uring_cqe* cqes = at<io_uring_cqe>(cqRing, p.cq_off.cqes);
    while (completed < total) {
      const int n = ringEnter(fd, total - submitted, 1);
      if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY) return false;
      if (n > 0) submitted += uint32_t(n);
      const uint32_t tail = std::atomic_ref<uint32_t>(*at<uint32_t>(cqRing, p.cq_off.tail)).load(std::memory_order_acquire);
      for (; head != tail; ++head, ++completed) done(cqes[head & mask]);
      std::atomic_ref<uint32_t>(head).store(head, std::memory_order_release);
    }
    return true;
  }

  uint32_t pending = 0;
};

namespace {
// The heads' buffers: one block of the heap, its pages given at once rather than a fault each, reused
// batch after batch. Freed, it stays with the heap for its next use instead of being unmapped (which
// costs more than the reads of a batch).
uint8_t* newBuffers(size_t size) {
  auto* p = static_cast<uint8_t*>(::operator new(size));
  vep::detail::populatePages(p, int64_t(size));
  return p;
}
}  // namespace

FileHeadReader::FileHeadReader(size_t HeadSize, size_t BatchSize, bool UseQueue)
    : headSize_(std::max<size_t>(1, HeadSize)), batchSize_(std::max<size_t>(1, BatchSize)) {
  buffers_ = newBuffers(headSize_ * batchSize_);
  if (!UseQueue) return;
  queue_ = std::make_unique<Queue>();
  if (!queue_->open(batchSize_)) queue_.reset();
}

FileHeadReader::~FileHeadReader() {
  queue_.reset();  // no read is in flight between batches
  ::operator delete(buffers_);
}

bool FileHeadReader::Queued() const { return queue_ && !queue_->broken; }

void FileHeadReader::abandon(uint8_t* Buffer) {
  static std::mutex abandonedLock;
  static std::vector<uint8_t*> abandoned;
  const std::lock_guard<std::mutex> hold(abandonedLock);
  abandoned.push_back(Buffer);
}

uint8_t* FileHeadReader::take(size_t Size) {
  for (; block_ < blocks_.size(); ++block_, blockUsed_ = 0) {
    auto& [bytes, size] = blocks_[block_];
    if (size - blockUsed_ >= Size) {
      blockUsed_ += Size;
      return bytes.get() + blockUsed_ - Size;
    }
  }
  const size_t size = std::max(Size, kBlock);
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
  vep::detail::populatePages(bytes.get(), int64_t(size));
  blocks_.emplace_back(std::move(bytes), size);
  block_ = blocks_.size() - 1;
  blockUsed_ = Size;
  return blocks_.back().first.get();
}

void FileHeadReader::nextReads(size_t Index, const Wanted& More) {
  ranges_.clear();
  const FileHead& h = heads_[Index];
  if (!More || h.Error != 0 || !h.Regular) return;
  More(Index, h, ranges_);
  const uint64_t size = uint64_t(std::max<int64_t>(0, h.Identity.Size));
  for (FileRange& r : ranges_) {
    const uint64_t end = r.Offset >= size ? size : r.Offset + std::min(r.Size, size - r.Offset);
    const uint64_t from = heldUpTo(h, r.Offset), to = heldFrom(h, end);
    r = FileRange{from, to > from ? to - from : 0};
  }
  std::erase_if(ranges_, [](const FileRange& r) { return r.Size == 0; });
  std::sort(ranges_.begin(), ranges_.end(), [](const FileRange& a, const FileRange& b) { return a.Offset < b.Offset; });
  // Ranges that meet or overlap are read as one, and so are all from the last a round can read on
  // (the bytes between come along).
  size_t kept = 0;
  for (size_t k = 0; k < ranges_.size(); ++k) {
    const FileRange r = ranges_[k];
    if (kept > 0 && (r.Offset <= ranges_[kept - 1].Offset + ranges_[kept - 1].Size || kept == kMaxReads)) {
      FileRange& last = ranges_[kept - 1];
      last.Size = std::max(last.Size, r.Offset + r.Size - last.Offset);
    } else {
      ranges_[kept++] = r;
    }
  }
  ranges_.resize(kept);
}

void FileHeadReader::readPlain(size_t Index, const Place& At, const Wanted& More) {
  FileHead& head = heads_[Index];
  // Non-blocking, so that a pipe in a file's place cannot hang the open; only regular files are read.
  const int fd = ::openat(At.dir, At.name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    head.Error = errno;
    return;
  }
  struct Closing {
    int fd;
    ~Closing() { ::close(fd); }  // also when the reader's More raises
  } closing{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    head.Error = errno;
    return;
  }
  head.Regular = S_ISREG(st.st_mode);
  head.Identity = FileIdentityOfStatus(st);
  const size_t first = head.Regular ? std::min<size_t>(headSize_, size_t(std::max<int64_t>(0, head.Identity.Size))) : 0;
  uint8_t* buffer = buffers_ + Index * headSize_;
  head.Bytes = {buffer, readAt(fd, buffer, first, 0, head.Error)};
  // Then what the reader asks for, until a round reads nothing; a failure here leaves the head as it is.
  for (bool more = true; more;) {
    nextReads(Index, More);
    more = false;
    for (const FileRange& r : ranges_) {
      uint8_t* bytes = take(size_t(r.Size));
      int error = 0;
      const size_t got = readAt(fd, bytes, size_t(r.Size), r.Offset, error);
      if (got > 0) head.Pieces.push_back({r.Offset, {bytes, got}});
      more = more || got > 0;
    }
  }
}

const std::vector<FileHead>& FileHeadReader::Read(const std::vector<std::string>& Paths, const Wanted& More) {
  const size_t n = std::min(Paths.size(), batchSize_);
  heads_.resize(n);
  for (FileHead& h : heads_) {
    h.Error = 0;
    h.Regular = false;
    h.Identity = TFileIdentity();
    h.Bytes = {};
    h.Pieces.clear();  // keeping its room for the next file in the place
  }
  block_ = blockUsed_ = 0;
  Folders folders;
  if (!Queued()) {
    for (size_t i = 0; i < n; ++i) readPlain(i, folders.of(Paths[i]), More);
    return heads_;
  }
  Queue& q = *queue_;
  // First the status of every file, so that only regular files are opened: a pipe is never read. The
  // queue would hand these look-ups to worker threads; here they cost less.
  places_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    struct statx st {};
    FileHead& h = heads_[i];
    const Place at = places_[i] = folders.of(Paths[i]);
    if (::statx(at.dir, at.name, 0, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME, &st) != 0) {
      h.Error = errno;
      continue;
    }
    h.Regular = S_ISREG(st.stx_mode);
    h.Identity = TFileIdentity{uint64_t(makedev(st.stx_dev_major, st.stx_dev_minor)), uint64_t(st.stx_ino),
                               int64_t(st.stx_size), nanoseconds(st.stx_mtime), nanoseconds(st.stx_ctime)};
  }
  // Then open and read each regular file in its slot, the read following the open. The file stays in
  // its slot while its reader asks for more, so that every round reads the file the first one opened,
  // and until the slot is taken again: closed in the same call as the next batch's files are opened
  // (whatever the close gives), or with the queue.
  open_.resize(batchSize_, 0);
  for (size_t i = 0; i < batchSize_; ++i) {
    const bool opens = i < n && heads_[i].Error == 0 && heads_[i].Regular;
    if (open_[i]) {
      io_uring_sqe& c = q.next(i << 2 | kClose);
      c.opcode = IORING_OP_CLOSE;
      c.file_index = uint32_t(i + 1);
      c.flags = opens ? IOSQE_IO_HARDLINK : 0;
      open_[i] = 0;
    }
    if (!opens) continue;
    io_uring_sqe& o = q.next(i << 2 | kOpen);
    o.opcode = IORING_OP_OPENAT;
    o.fd = places_[i].dir;
    o.addr = reinterpret_cast<uint64_t>(places_[i].name);
    o.open_flags = O_RDONLY | O_NONBLOCK;  // a slot is no descriptor: close-on-exec has no meaning (and is refused)
    o.file_index = uint32_t(i + 1);
    o.flags = IOSQE_IO_LINK;
    io_uring_sqe& r = q.next(i << 2 | kRead);
    r.opcode = IORING_OP_READ;
    r.fd = int(i);
    r.addr = reinterpret_cast<uint64_t>(buffers_ + i * headSize_);
    r.len = uint32_t(headSize_);
    r.off = 0;
    r.flags = IOSQE_FIXED_FILE;
  }
  bool ok = q.run([&](const io_uring_cqe& c) {
    const size_t i = size_t(c.user_data >> 2);
    if ((c.user_data & 3) == kClose) return;
    FileHead& h = heads_[i];
    if ((c.user_data & 3) == kOpen) {
      if (c.res < 0)
        h.Error = -c.res;
      else
        open_[i] = 1;
    }
    if ((c.user_data & 3) != kRead) return;
    if (c.res >= 0) {
      h.Bytes = {buffers_ + i * headSize_, size_t(c.res)};
      kernelWrote(h.Bytes.data(), h.Bytes.size());
    } else if (h.Error == 0)
      h.Error = -c.res;  // after a failed open the read is only cancelled: the open's reason stays
  });
  // Then round after round what each file's reader asks for, until none asks for anything new or
  // reads anything more. Every reader is asked before anything is queued: one that raises leaves the
  // queue as it was.
  struct Further {
    size_t file;
    FileRange range;
    uint8_t* bytes;
  };
  std::vector<Further> reads;
  std::vector<char> gave(n, 1);  // whether the file's reads of the last round gave anything
  while (ok) {
    reads.clear();
    for (size_t i = 0; i < n; ++i) {
      if (!open_[i] || !gave[i]) continue;
      nextReads(i, More);
      gave[i] = 0;
      // A read asks for at most kMaxRead bytes: what is left is asked for again.
      for (const FileRange& f : ranges_) reads.push_back({i, {f.Offset, std::min(f.Size, kMaxRead)}, nullptr});
    }
    if (reads.empty()) break;
    for (size_t k = 0; k < reads.size(); ++k) {
      Further& f = reads[k];
      f.bytes = take(size_t(f.range.Size));
      io_uring_sqe& r = q.next(k << 2 | kRead);
      r.opcode = IORING_OP_READ;
      r.fd = int(f.file);
      r.addr = reinterpret_cast<uint64_t>(f.bytes);
      r.len = uint32_t(f.range.Size);
      r.off = f.range.Offset;
      r.flags = IOSQE_FIXED_FILE;
    }
    ok = q.run([&](const io_uring_cqe& c) {
      if (c.res <= 0) return;  // a failed read leaves the head as it was
      const Further& f = reads[size_t(c.user_data >> 2)];
      kernelWrote(f.bytes, size_t(c.res));
      heads_[f.file].Pieces.push_back({f.range.Offset, {f.bytes, size_t(c.res)}});
      gave[f.file] = 1;
    });
  }
  if (!ok) {
    // The kernel refused the queue midway: the rest of this reader's life goes file by file.
    // Its buffers are never freed, as the kernel may still write to them; the reads take fresh ones.
    q.broken = true;
    abandon(buffers_);
    for (auto& block : blocks_) abandon(block.first.release());
    blocks_.clear();
    block_ = blockUsed_ = 0;
    buffers_ = newBuffers(headSize_ * batchSize_);
    for (FileHead& h : heads_) h = FileHead{};
    for (size_t i = 0; i < n; ++i) readPlain(i, places_[i], More);
  }
  return heads_;
}
