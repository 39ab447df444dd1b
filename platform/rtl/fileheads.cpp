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

// Reads a file the ordinary way: open, status, read of the head, close.
void readPlain(Place at, FileHead& head, uint8_t* buffer, size_t size) {
  // Non-blocking, so that a pipe in a file's place cannot hang the open; only regular files are read.
  const int fd = ::openat(at.dir, at.name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    head.Error = errno;
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    head.Error = errno;
  } else {
    head.Regular = S_ISREG(st.st_mode);
    head.Identity = FileIdentityOfStatus(st);
    size_t done = 0;
    const size_t wanted = head.Regular ? std::min<size_t>(size, size_t(std::max<int64_t>(0, head.Identity.Size))) : 0;
    while (done < wanted) {
      const ssize_t n = ::pread(fd, buffer + done, wanted - done, off_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) head.Error = errno;
      if (n <= 0) break;
      done += size_t(n);
    }
    head.Bytes = {buffer, done};
  }
  ::close(fd);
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

const std::vector<FileHead>& FileHeadReader::Read(const std::vector<std::string>& Paths) {
  const size_t n = std::min(Paths.size(), batchSize_);
  heads_.assign(n, FileHead{});
  Folders folders;
  if (!Queued()) {
    for (size_t i = 0; i < n; ++i) readPlain(folders.of(Paths[i]), heads_[i], buffers_ + i * headSize_, headSize_);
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
  // Then open, read and close each regular file in its slot, as one chain: the read follows the open,
  // and the close follows the read whatever it gave.
  for (size_t i = 0; i < n; ++i) {
    if (heads_[i].Error != 0 || !heads_[i].Regular) continue;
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
    r.flags = IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
    io_uring_sqe& c = q.next(i << 2 | kClose);
    c.opcode = IORING_OP_CLOSE;
    c.file_index = uint32_t(i + 1);
  }
  const bool ok = q.run([&](const io_uring_cqe& c) {
    const size_t i = size_t(c.user_data >> 2);
    FileHead& h = heads_[i];
    if ((c.user_data & 3) == kOpen && c.res < 0) h.Error = -c.res;
    if ((c.user_data & 3) != kRead) return;
    if (c.res >= 0) {
      h.Bytes = {buffers_ + i * headSize_, size_t(c.res)};
      kernelWrote(h.Bytes.data(), h.Bytes.size());
    } else if (h.Error == 0)
      h.Error = -c.res;  // after a failed open the read is only cancelled: the open's reason stays
  });
  if (!ok) {
    // The kernel refused the queue midway: the rest of this reader's life goes file by file.
    // Its buffers are never freed, as the kernel may still write to them; the reads take fresh ones.
    q.broken = true;
    static std::mutex abandonedLock;
    static std::vector<uint8_t*> abandoned;
    {
      const std::lock_guard<std::mutex> hold(abandonedLock);
      abandoned.push_back(buffers_);
    }
    buffers_ = newBuffers(headSize_ * batchSize_);
    heads_.assign(n, FileHead{});
    for (size_t i = 0; i < n; ++i) readPlain(places_[i], heads_[i], buffers_ + i * headSize_, headSize_);
  }
  return heads_;
}
