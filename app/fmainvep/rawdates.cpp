// The date write-back into TIFF files and camera raw files: the file's TIFF directories are walked
// strictly, every date field found is checked, and only then is each rewritten where it stands, at its
// own length. Nothing is moved, added or removed, so nothing that points into the file can go wrong.
#include "app/fmainvep/rawdates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/bytereader.h"
#include "platform/files.h"

namespace renamer {

namespace {
using vep::detail::ByteReader;
using vep::detail::formatText;

// Bounds of the walk: real files hold a few dozen directories, nested two or three deep, and at most a
// preview inside a preview.
constexpr int kMaxDirectories = 1024;
constexpr int kMaxNesting = 8;         // sub-directories below a chain
constexpr int kMaxBlocks = 3;          // TIFF blocks inside embedded pictures inside TIFF blocks
constexpr int kMaxJpegSegments = 64;   // segments looked at before an embedded picture's image data

// TIFF tags the walk acts on.
constexpr uint16_t kDateTime = 0x0132, kDateTimeOriginal = 0x9003;
constexpr uint16_t kSubIfds = 0x014A, kExifIfd = 0x8769;
constexpr uint16_t kJpegOffset = 0x0201, kJpegLength = 0x0202;
constexpr uint16_t kPanasonicJpgFromRaw = 0x002E;  // in the first directory of an RW2 file
constexpr uint16_t kAscii = 2, kLong = 4, kUndefined = 7, kIfd = 13;

// Header magics of the TIFF-structured files: TIFF itself, Panasonic's RW2, Olympus's ORF (two forms).
constexpr uint16_t kTiffMagic = 0x002A, kPanasonicMagic = 0x0055, kOlympusMagic = 0x4F52, kOlympusMagicS = 0x5352;

constexpr size_t kDateLength = 20;  // "yyyy:mm:dd hh:mm:ss" and its terminating NUL

// "yyyy:mm:dd hh:mm:ss" followed by a NUL. A camera without a clock fills the digits with blanks, as the
// EXIF standard asks for an unknown date; that is a date field all the same.
bool isDateText(std::span<const uint8_t> text, bool blanksAllowed) {
  if (text.size() != kDateLength || text[19] != 0) return false;
  for (size_t i = 0; i < 19; ++i) {
    const uint8_t c = text[i];
    if (i == 4 || i == 7 || i == 13 || i == 16) {
      if (c != ':') return false;
    } else if (i == 10) {
      if (c != ' ') return false;
    } else if (!(c >= '0' && c <= '9') && !(blanksAllowed && c == ' ')) {
      return false;
    }
  }
  return true;
}

// A file's bytes as a quoted text for a reason, unprintable ones as '?'.
std::string shown(std::span<const uint8_t> bytes) {
  std::string s = "\"";
  for (uint8_t c : bytes) s += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
  return s + "\"";
}

const char* tagName(uint16_t tag) { return tag == kDateTime ? "DateTime" : "DateTimeOriginal"; }

// The open picture file, read where the walk asks.
class PictureFile {
 public:
  PictureFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const { return size_; }
  int fd() const { return fd_; }
  // N bytes at At, all of them inside the file; false with the reason otherwise.
  bool read(uint64_t at, size_t n, std::vector<uint8_t>& out, std::string& why) const {
    if (at > size_ || size_ - at < n) {
      why = formatText("the file ends at 0x%llx, before the %zu bytes at 0x%llx", (unsigned long long)size_, n,
                       (unsigned long long)at);
      return false;
    }
    out.resize(n);
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, out.data() + got, n - got, off_t(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        why = "the file cannot be read: " + (r == 0 ? std::string("it is shorter than it was") : SysErrorMessage(errno));
        return false;
      }
      got += size_t(r);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

// The fields to rewrite, each with its new bytes, gathered before anything is written.
struct FieldEdit {
  uint64_t At = 0;
  std::vector<uint8_t> Bytes;
};

class DatePlan {
 public:
  DatePlan(const PictureFile& file, const std::string& date) : file_(file), date_(date) {}
  const PictureFile& file() const { return file_; }
  std::string why;
  int directories = 0;

  [[gnu::format(printf, 2, 3)]] bool fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    why = buffer;
    return false;
  }
  bool failRead(const std::string& readWhy) {
    why = readWhy;
    return false;
  }

  // A 20-byte date text at At; one already reached by another road is written once.
  void addDateText(uint64_t at) {
    std::vector<uint8_t> bytes(date_.begin(), date_.end());
    bytes.push_back(0);
    add(at, std::move(bytes));
  }
  const std::vector<FieldEdit>& edits() const { return edits_; }

 private:
  void add(uint64_t at, std::vector<uint8_t> bytes) {
    for (const FieldEdit& e : edits_)
      if (e.At == at) return;
    edits_.push_back({at, std::move(bytes)});
  }
  const PictureFile& file_;
  std::string date_;
  std::vector<FieldEdit> edits_;
};

// One TIFF block: its 8-byte header at Base, Size bytes long; the offsets inside it count from Base.
class TiffBlockWalk {
 public:
  TiffBlockWalk(DatePlan& plan, uint64_t base, uint64_t size, int block)
      : plan_(plan), base_(base), size_(size), block_(block) {}

  bool walk() {
    std::vector<uint8_t> head;
    if (size_ < 8) return plan_.fail("the TIFF block at 0x%llx is cut short", at(0));
    if (!plan_.file().read(base_, 8, head, plan_.why)) return false;
    ByteReader r(head);
    uint16_t order = 0, magic = 0;
    uint32_t first = 0;
    if (!r.u16(order) || (order != 0x4949 && order != 0x4D4D))
      return plan_.fail("the TIFF block at 0x%llx has no byte order mark", at(0));
    motorola_ = order == 0x4D4D;
    if (!u16(r, magic) || !u32(r, first)) return false;
    if (magic != kTiffMagic && magic != kPanasonicMagic && magic != kOlympusMagic && magic != kOlympusMagicS)
      return plan_.fail("the TIFF block at 0x%llx has the unknown magic number 0x%04X", at(0), magic);
    panasonic_ = magic == kPanasonicMagic;
    if (!inside(first, 6)) return plan_.fail("the first directory of the TIFF block at 0x%llx lies outside it", at(0));
    return walkChain(first, "IFD", 0);
  }

 private:
  struct Entry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0, value = 0;
    uint64_t entryAt = 0;  // absolute, for the reasons
  };

  unsigned long long at(uint64_t offset) const { return (unsigned long long)(base_ + offset); }
  bool inside(uint64_t offset, uint64_t n) const { return offset >= 8 && offset <= size_ && size_ - offset >= n; }
  bool u16(ByteReader& r, uint16_t& v) const { return motorola_ ? r.u16be(v) : r.u16(v); }
  bool u32(ByteReader& r, uint32_t& v) const { return motorola_ ? r.u32be(v) : r.u32(v); }

  // A directory and the chain of those after it. Kind names them for the reasons: "IFD" numbers the
  // block's own chain (IFD0, IFD1, …); the others are named by what points at them.
  bool walkChain(uint32_t first, const char* kind, int nesting) {
    if (nesting > kMaxNesting) return plan_.fail("the directories of the TIFF block at 0x%llx nest too deep", at(0));
    const size_t mark = onPath_.size();
    uint32_t offset = first;
    for (int index = 0; offset != 0; ++index) {
      if (std::find(onPath_.begin(), onPath_.end(), offset) != onPath_.end())
        return plan_.fail("the directories of the TIFF block at 0x%llx loop back to the one at 0x%llx", at(0), at(offset));
      // A directory reached before by another road has given its fields already.
      if (std::find(walked_.begin(), walked_.end(), offset) != walked_.end()) break;
      if (++plan_.directories > kMaxDirectories) return plan_.fail("the file holds more than %d directories", kMaxDirectories);
      onPath_.push_back(offset);
      walked_.push_back(offset);
      const std::string name = std::string(kind) + (std::string(kind) == "IFD" ? std::to_string(index) : "") +
                               formatText(" at 0x%llx", at(offset));
      uint32_t next = 0;
      if (!walkDirectory(offset, name, nesting, index == 0 && nesting == 0, next)) return false;
      if (next != 0 && !inside(next, 6))
        return plan_.fail("the directory after %s lies outside its TIFF block", name.c_str());
      offset = next;
    }
    onPath_.resize(mark);
    return true;
  }

  bool walkDirectory(uint32_t offset, const std::string& name, int nesting, bool first, uint32_t& next) {
    std::vector<uint8_t> bytes;
    uint16_t count = 0;
    if (!plan_.file().read(base_ + offset, 2, bytes, plan_.why)) return false;
    ByteReader head(bytes);
    if (!u16(head, count)) return false;
    const uint64_t length = 2 + 12 * uint64_t(count) + 4;
    if (!inside(offset, length)) return plan_.fail("%s runs past the end of its TIFF block", name.c_str());
    if (!plan_.file().read(base_ + offset, size_t(length), bytes, plan_.why)) return false;
    ByteReader r(bytes);
    if (!r.skip(2)) return false;
    std::vector<std::pair<uint32_t, const char*>> children;
    uint32_t jpegAt = 0, jpegLength = 0;
    bool haveJpegAt = false, haveJpegLength = false;
    for (uint16_t i = 0; i < count; ++i) {
      Entry e;
      e.entryAt = base_ + offset + 2 + 12 * uint64_t(i);
      if (!u16(r, e.tag) || !u16(r, e.type) || !u32(r, e.count) || !u32(r, e.value)) return false;
      switch (e.tag) {
        case kDateTime:
        case kDateTimeOriginal:
          if (!dateField(e, name)) return false;
          break;
        case kExifIfd:
          if ((e.type != kLong && e.type != kIfd) || e.count != 1)
            return plan_.fail("the Exif directory pointer of %s is not one directory offset", name.c_str());
          children.push_back({e.value, "the Exif directory"});
          break;
        case kSubIfds:
          if (!subIfds(e, name, children)) return false;
          break;
        case kJpegOffset:
          haveJpegAt = e.count == 1 && e.type == kLong;
          jpegAt = e.value;
          break;
        case kJpegLength:
          haveJpegLength = e.count == 1 && e.type == kLong;
          jpegLength = e.value;
          break;
        case kPanasonicJpgFromRaw:
          if (panasonic_ && first && e.type == kUndefined && !embeddedJpeg(e.value, e.count)) return false;
          break;
        default:
          break;
      }
    }
    if (!u32(r, next)) return false;
    for (const auto& [child, kind] : children) {
      if (!inside(child, 6)) return plan_.fail("%s of %s lies outside its TIFF block", kind, name.c_str());
      if (!walkChain(child, kind, nesting + 1)) return false;
    }
    return !(haveJpegAt && haveJpegLength) || embeddedJpeg(jpegAt, jpegLength);
  }

  bool subIfds(const Entry& e, const std::string& name, std::vector<std::pair<uint32_t, const char*>>& children) {
    if ((e.type != kLong && e.type != kIfd) || e.count == 0 || e.count > uint32_t(kMaxDirectories))
      return plan_.fail("the SubIFDs of %s are no directory offsets", name.c_str());
    if (e.count == 1) {
      children.push_back({e.value, "a SubIFD"});
      return true;
    }
    if (!inside(e.value, 4 * uint64_t(e.count)))
      return plan_.fail("the SubIFDs of %s point outside its TIFF block", name.c_str());
    std::vector<uint8_t> bytes;
    if (!plan_.file().read(base_ + e.value, 4 * size_t(e.count), bytes, plan_.why)) return false;
    ByteReader r(bytes);
    for (uint32_t i = 0; i < e.count; ++i) {
      uint32_t child = 0;
      if (!u32(r, child)) return false;
      children.push_back({child, "a SubIFD"});
    }
    return true;
  }

  bool dateField(const Entry& e, const std::string& name) {
    const char* tag = tagName(e.tag);
    if (e.type != kAscii || e.count != kDateLength)
      return plan_.fail("the %s of %s is not a 20-byte date text", tag, name.c_str());
    if (!inside(e.value, kDateLength))
      return plan_.fail("the %s of %s points at 0x%llx, outside its TIFF block", tag, name.c_str(), at(e.value));
    std::vector<uint8_t> text;
    if (!plan_.file().read(base_ + e.value, kDateLength, text, plan_.why)) return false;
    if (!isDateText(text, true))
      return plan_.fail("the %s of %s holds %s, no date text", tag, name.c_str(), shown(text).c_str());
    plan_.addDateText(base_ + e.value);
    return true;
  }

  // A JPEG picture inside the block (a preview), whose own EXIF block holds dates of its own. One that
  // is not wholly inside the block, or is no JPEG (the stand-in bytes of a file whose previews were
  // removed), holds nothing that can be read, and is passed by.
  bool embeddedJpeg(uint32_t offset, uint32_t length) {
    if (block_ + 1 >= kMaxBlocks || length < 4 || !inside(offset, length)) return true;
    const uint64_t start = base_ + offset;
    std::vector<uint8_t> bytes;
    if (!plan_.file().read(start, 2, bytes, plan_.why)) return false;
    if (bytes[0] != 0xFF || bytes[1] != 0xD8) return true;
    uint64_t pos = 2;
    for (int segments = 0; segments < kMaxJpegSegments && pos + 4 <= length; ++segments) {
      if (!plan_.file().read(start + pos, 4, bytes, plan_.why)) return false;
      const uint8_t marker = bytes[1];
      if (bytes[0] != 0xFF || marker == 0xD9 || marker == 0xDA) return true;
      if (marker == 0xFF) {  // a fill byte
        pos += 1;
        continue;
      }
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a segment
        pos += 2;
        continue;
      }
      const uint64_t segment = uint64_t(bytes[2]) << 8 | bytes[3];
      if (segment < 2 || pos + 2 + segment > length) return true;
      if (marker == 0xE1 && segment >= 2 + 6 + 8) {
        if (!plan_.file().read(start + pos + 4, 6, bytes, plan_.why)) return false;
        static constexpr std::array<uint8_t, 6> kExif = {'E', 'x', 'i', 'f', 0, 0};
        if (std::equal(kExif.begin(), kExif.end(), bytes.begin())) {
          TiffBlockWalk inner(plan_, start + pos + 10, segment - 8, block_ + 1);
          if (!inner.walk()) return false;
        }
      }
      pos += 2 + segment;
    }
    return true;
  }

  DatePlan& plan_;
  uint64_t base_, size_;
  int block_;
  bool motorola_ = false, panasonic_ = false;
  std::vector<uint32_t> onPath_;  // the directories being walked and those that led to them
  std::vector<uint32_t> walked_;
};

bool writeAt(int fd, uint64_t at, const std::vector<uint8_t>& bytes, std::string& why) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(at + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      why = "the file cannot be written: " + SysErrorMessage(w == 0 ? EIO : errno);
      return false;
    }
    done += size_t(w);
  }
  return true;
}

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The plan on the file at Path, then its edits through the same open. A failure after the first write
// leaves the file part written: the caller gives it up.
bool editInPlace(const std::string& Path, const std::string& ExifDate, std::string& Why) {
  OpenFile f;
  f.fd = ::open(Path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) {
    Why = "the file cannot be opened: " + SysErrorMessage(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Why = "it is no regular file";
    return false;
  }
  const PictureFile file(f.fd, uint64_t(st.st_size));
  DatePlan plan(file, ExifDate);
  TiffBlockWalk tiff(plan, 0, file.size(), 0);
  if (!tiff.walk()) {
    Why = plan.why + "; the picture is left as it was";
    return false;
  }
  if (plan.edits().empty()) {
    Why = "the file holds no date field to write; the picture is left as it was";
    return false;
  }
  // A field that holds the date already is left alone.
  std::vector<uint8_t> now;
  for (const FieldEdit& e : plan.edits()) {
    if (!file.read(e.At, e.Bytes.size(), now, Why)) return false;
    if (now != e.Bytes && !writeAt(f.fd, e.At, e.Bytes, Why)) return false;
  }
  return true;
}

bool isExifDate(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return isDateText(bytes, false);
}
}  // namespace

PictureKind KindOfPicture(const std::string& Path) {
  // Not blocking on a pipe put in the picture's place.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return PictureKind::Unknown;
  uint8_t head[4] = {};
  const int64_t got = FileReadAll(fd, head, sizeof head);
  ::close(fd);
  if (got < 2) return PictureKind::Unknown;
  if (head[0] == 0xFF && head[1] == 0xD8) return PictureKind::Jpeg;
  const bool intel = head[0] == 'I' && head[1] == 'I', motorola = head[0] == 'M' && head[1] == 'M';
  if (got == 4 && (intel || motorola)) {
    const uint16_t magic = intel ? uint16_t(head[2] | head[3] << 8) : uint16_t(head[2] << 8 | head[3]);
    if (magic == kTiffMagic || magic == kPanasonicMagic || magic == kOlympusMagic || magic == kOlympusMagicS)
      return PictureKind::Tiff;
  }
  return PictureKind::Other;
}

bool WriteRawDates(const std::string& Path, const std::string& ExifDate, std::string& Why) {
  if (!isExifDate(ExifDate)) {
    Why = "the date " + ExifDate + " is no EXIF date text";
    return false;
  }
  // The run's working copy is flushed and put in place by its batch, or given up when this fails.
  if (PlacementPending(Path)) return editInPlace(Path, ExifDate, Why);
  // Any other file is edited in a copy that replaces it once complete on the disk, so that it is never
  // seen half written.
  TPlacementBatch batch;
  TTransferFailure failure;
  const std::string temp = batch.Rewrite(Path, nullptr, &failure);
  if (temp.empty()) {
    Why = "the picture cannot be copied: " + SysErrorMessage(failure.Error);
    return false;
  }
  if (!editInPlace(temp, ExifDate, Why)) return false;
  const std::vector<TPlacementBatch::Outcome> outcomes = batch.Commit();
  if (outcomes.size() == 1 && outcomes[0].Error == 0) return true;
  Why = "the picture cannot be replaced: " + SysErrorMessage(outcomes.empty() ? EIO : outcomes[0].Error);
  return false;
}

}  // namespace renamer
