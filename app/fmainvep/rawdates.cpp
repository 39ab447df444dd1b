// The date write-back into TIFF files and camera raw files: the raw layout tells where the file keeps
// its TIFF blocks and its container's own date fields, the blocks' directories are walked strictly,
// every date field found is checked, and only then is each rewritten where it stands, at its own
// length and in its own encoding. Nothing is moved, added or removed, so nothing that points into the
// file can go wrong.
#include "app/fmainvep/rawdates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "metadata/rawlayout.h"
#include "platform/bytereader.h"
#include "platform/files.h"

namespace renamer {

namespace {
using vep::detail::ByteReader;
using vep::detail::formatText;

// Bounds of the walk: real files hold a few dozen directories, nested two or three deep, and at most a
// preview inside a preview.
constexpr int kMaxDirectories = 1024;
constexpr int kMaxNesting = 8;  // sub-directories below a chain
constexpr int kMaxBlocks = 3;   // TIFF blocks inside embedded pictures inside TIFF blocks

// TIFF tags the walk acts on.
constexpr uint16_t kDateTime = 0x0132, kDateTimeOriginal = 0x9003;
constexpr uint16_t kSubIfds = 0x014A, kExifIfd = 0x8769;
constexpr uint16_t kJpegOffset = 0x0201, kJpegLength = 0x0202;
constexpr uint16_t kAscii = 2, kLong = 4, kIfd = 13;

constexpr size_t kDateLength = 20;  // "yyyy:mm:dd hh:mm:ss" and its terminating NUL
constexpr const char* kLeft = "; the picture is left as it was";

// "yyyy:mm:dd hh:mm:ss" and, in an EXIF field, its NUL. A camera without a clock fills the digits with
// blanks, as the EXIF standard asks for an unknown date; that is a date field all the same.
bool isDateText(std::span<const uint8_t> text, bool blanksAllowed) {
  if (text.size() < 19 || text.size() > kDateLength || (text.size() == kDateLength && text[19] != 0)) return false;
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

// The new date, taken apart once.
struct NewDate {
  std::string text;  // "yyyy:mm:dd hh:mm:ss"
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Seconds since 1970-01-01 00:00 of the camera's clock read as if it were UTC, as the raw containers
  // count them (days from the civil date, proleptic Gregorian calendar).
  int64_t seconds() const {
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t(era) * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
  }
};

bool parseDate(const std::string& text, NewDate& out) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (text.size() != 19 || !isDateText(bytes, false)) return false;
  auto number = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
  out = {text, number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
  return out.month >= 1 && out.month <= 12 && out.day >= 1 && out.day <= 31 && out.hour <= 23 && out.minute <= 59 &&
         out.second <= 59;
}

// The open picture file, read where the layout and the walk ask.
class PictureFile {
 public:
  PictureFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const { return size_; }
  // Up to N bytes at At: the count read, -1 on an error (errno).
  int64_t readSome(uint64_t at, void* buffer, size_t n) const {
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, static_cast<uint8_t*>(buffer) + got, n - got, off_t(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return got > 0 ? int64_t(got) : -1;
      if (r == 0) break;
      got += size_t(r);
    }
    return int64_t(got);
  }
  // N bytes at At, all of them inside the file; false with the reason otherwise.
  bool read(uint64_t at, size_t n, std::vector<uint8_t>& out, std::string& why) const {
    if (at > size_ || size_ - at < n) {
      why = formatText("the file ends at 0x%llx, before the %zu bytes at 0x%llx", (unsigned long long)size_, n,
                       (unsigned long long)at);
      return false;
    }
    out.resize(n);
    const int64_t got = readSome(at, out.data(), n);
    if (got == int64_t(n)) return true;
    why = "the file cannot be read: " + (got < 0 ? SysErrorMessage(errno) : std::string("it is shorter than it was"));
    return false;
  }
  TRawRead reader(uint64_t base) const {
    return [this, base](uint64_t at, void* buffer, size_t n) { return readSome(base + at, buffer, n); };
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
  DatePlan(const PictureFile& file, const NewDate& date) : file_(file), date_(date) {}
  const PictureFile& file() const { return file_; }
  const NewDate& date() const { return date_; }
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

  // A field of the file to be given Bytes. One reached again by another road is written once; one that
  // overlaps another is not a field the file can hold.
  bool add(uint64_t at, std::vector<uint8_t> bytes) {
    for (const FieldEdit& e : edits_) {
      if (e.At == at && e.Bytes.size() == bytes.size()) return true;
      if (at < e.At + e.Bytes.size() && e.At < at + bytes.size())
        return fail("two date fields overlap at 0x%llx", (unsigned long long)std::max(at, e.At));
    }
    edits_.push_back({at, std::move(bytes)});
    return true;
  }
  const std::vector<FieldEdit>& edits() const { return edits_; }

 private:
  const PictureFile& file_;
  NewDate date_;
  std::vector<FieldEdit> edits_;
};

// One TIFF block: its 8-byte header at Base, Size bytes long; the offsets inside it count from Base.
// Its DateTime and DateTimeOriginal fields are planned; DateTimeDigitized, the maker notes, and the GPS
// and interoperability directories, which hold neither, are not looked at.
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
    // TIFF's own magic, and those of Panasonic's RW2 and Olympus's ORF (two forms).
    if (magic != 0x002A && magic != 0x0055 && magic != 0x4F52 && magic != 0x5352)
      return plan_.fail("the TIFF block at 0x%llx has the unknown magic number 0x%04X", at(0), magic);
    if (!inside(first, 6)) return plan_.fail("the first directory of the TIFF block at 0x%llx lies outside it", at(0));
    return walkChain(first, "IFD", 0);
  }

 private:
  struct Entry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0, value = 0;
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
    const bool numbered = std::string(kind) == "IFD";
    uint32_t offset = first;
    for (int index = 0; offset != 0; ++index) {
      if (std::find(onPath_.begin(), onPath_.end(), offset) != onPath_.end())
        return plan_.fail("the directories of the TIFF block at 0x%llx loop back to the one at 0x%llx", at(0), at(offset));
      // A directory reached before by another road has given its fields already.
      if (std::find(walked_.begin(), walked_.end(), offset) != walked_.end()) break;
      if (++plan_.directories > kMaxDirectories) return plan_.fail("the file holds more than %d directories", kMaxDirectories);
      onPath_.push_back(offset);
      walked_.push_back(offset);
      const std::string name = kind + (numbered ? std::to_string(index) : std::string()) + formatText(" at 0x%llx", at(offset));
      uint32_t next = 0;
      if (!walkDirectory(offset, name, nesting, next)) return false;
      if (next != 0 && !inside(next, 6)) return plan_.fail("the directory after %s lies outside its TIFF block", name.c_str());
      offset = next;
    }
    onPath_.resize(mark);
    return true;
  }

  bool walkDirectory(uint32_t offset, const std::string& name, int nesting, uint32_t& next) {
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
    if (!inside(e.value, 4 * uint64_t(e.count))) return plan_.fail("the SubIFDs of %s point outside its TIFF block", name.c_str());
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
    const char* tag = e.tag == kDateTime ? "DateTime" : "DateTimeOriginal";
    if (e.type != kAscii || e.count != kDateLength)
      return plan_.fail("the %s of %s is not a 20-byte date text", tag, name.c_str());
    if (!inside(e.value, kDateLength))
      return plan_.fail("the %s of %s points at 0x%llx, outside its TIFF block", tag, name.c_str(), at(e.value));
    std::vector<uint8_t> text;
    if (!plan_.file().read(base_ + e.value, kDateLength, text, plan_.why)) return false;
    if (!isDateText(text, true)) return plan_.fail("the %s of %s holds %s, no date text", tag, name.c_str(), shown(text).c_str());
    std::vector<uint8_t> bytes(plan_.date().text.begin(), plan_.date().text.end());
    bytes.push_back(0);
    return plan_.add(base_ + e.value, std::move(bytes));
  }

  // A JPEG picture inside the block (a preview), whose own EXIF block holds dates of its own. One that is
  // not wholly inside the block, or is no JPEG with an EXIF block that can be found (the stand-in bytes of
  // a file whose previews were removed), holds nothing that can be read, and is passed by.
  bool embeddedJpeg(uint32_t offset, uint32_t length) {
    if (block_ + 1 >= kMaxBlocks || !inside(offset, length)) return true;
    TRawLayout jpeg;
    if (!LocateRawLayout(plan_.file().reader(base_ + offset), length, jpeg, TRawWanted::Facts) ||
        jpeg.Kind != TRawKind::Jpeg)
      return true;
    for (const TRawTiffBlock& b : jpeg.Blocks) {
      TiffBlockWalk inner(plan_, base_ + offset + b.Offset, b.Size, block_ + 1);
      if (!inner.walk()) return false;
    }
    return true;
  }

  DatePlan& plan_;
  uint64_t base_, size_;
  int block_;
  bool motorola_ = false;
  std::vector<uint32_t> onPath_;  // the directories being walked and those that led to them
  std::vector<uint32_t> walked_;
};

// A date field the container keeps outside its TIFF blocks, checked to be what the layout says, and
// planned with the new date in its own encoding. The movie, track and media headers of a CR3 file are
// the ISO media container's own creation and modification times, not the picture's date fields, and
// stay as they are.
bool containerDate(DatePlan& plan, const TRawDateField& field) {
  using How = TRawDateField::Encoding;
  if (field.How == How::QuickTimeSeconds) return true;
  const unsigned long long at = field.Offset;
  const NewDate& date = plan.date();
  std::vector<uint8_t> now;
  if (!plan.file().read(field.Offset, field.Size, now, plan.why)) {
    plan.why = "the " + field.What + formatText(" at 0x%llx is cut short: ", at) + plan.why;
    return false;
  }
  auto misfit = [&](const char* what) {
    return plan.fail("the %s at 0x%llx %s", field.What.c_str(), at, what);
  };
  std::vector<uint8_t> bytes = now;
  switch (field.How) {
    case How::CiffSeconds:
    case How::PhaseOneSeconds: {
      const int64_t seconds = date.seconds();
      if (field.Size != 4) return misfit("is not a 4-byte count of seconds");
      if (seconds < 0 || seconds > int64_t(UINT32_MAX)) return misfit(("cannot hold " + date.text).c_str());
      for (int i = 0; i < 4; ++i) bytes[size_t(field.BigEndian ? 3 - i : i)] = uint8_t(seconds >> (8 * i));
      break;
    }
    case How::X3fSecondsText: {
      // Decimal digits in UTF-16 code units; the count must keep its number of digits to stay in place.
      const std::string digits = std::to_string(date.seconds());
      bool isDigits = field.Size >= 2 && field.Size % 2 == 0;
      for (size_t i = 0; isDigits && i < now.size(); i += 2) isDigits = now[i] >= '0' && now[i] <= '9' && now[i + 1] == 0;
      if (!isDigits) return misfit(("holds " + shown(now) + ", no count of seconds").c_str());
      if (date.seconds() < 0 || digits.size() != field.Size / 2)
        return misfit(formatText("holds %u digits; %s takes %zu", field.Size / 2, date.text.c_str(), digits.size()).c_str());
      for (size_t i = 0; i < digits.size(); ++i) bytes[2 * i] = uint8_t(digits[i]);
      break;
    }
    case How::KyoceraReversedText: {
      std::vector<uint8_t> text(now.rbegin(), now.rend());
      if (field.Size != 19 || !isDateText(text, true)) return misfit(("holds " + shown(now) + ", no date text").c_str());
      bytes.assign(date.text.rbegin(), date.text.rend());
      break;
    }
    case How::CtmdTime: {
      // Year (16 bits, little-endian), month, day, hours, minutes, seconds; the hundredths stay.
      if (field.Size != 8 || now[2] < 1 || now[2] > 12 || now[3] < 1 || now[3] > 31 || now[4] > 23 || now[5] > 59 ||
          now[6] > 59)
        return misfit("holds no time stamp");
      const uint8_t stamp[6] = {uint8_t(date.year), uint8_t(date.year >> 8), uint8_t(date.month),
                                uint8_t(date.day),  uint8_t(date.hour),      uint8_t(date.minute)};
      std::copy(std::begin(stamp), std::end(stamp), bytes.begin());
      bytes[6] = uint8_t(date.second);
      break;
    }
    case How::QuickTimeSeconds:
      break;
  }
  return plan.add(field.Offset, std::move(bytes));
}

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

// Every date field of the file, checked; false with the reason when one is not where and what it
// should be, or when there is none.
bool planDates(DatePlan& plan) {
  TRawLayout layout;
  if (!LocateRawLayout(plan.file().reader(0), plan.file().size(), layout, TRawWanted::Everything)) {
    plan.why = layout.Why;
    return false;
  }
  if (layout.Kind == TRawKind::None || layout.Kind == TRawKind::Jpeg)
    return plan.fail("the file is no TIFF or camera raw file");
  // The maker's own directory (CR3's CMT3) and the GPS one (CMT4) hold no date fields of the picture.
  for (const TRawTiffBlock& block : layout.Blocks) {
    if (block.What != TRawTiffBlock::Holds::Exif) continue;
    TiffBlockWalk walk(plan, block.Offset, block.Size, 0);
    if (!walk.walk()) return false;
  }
  for (const TRawDateField& field : layout.Dates)
    if (!containerDate(plan, field)) return false;
  if (plan.edits().empty()) return plan.fail("the file holds no date field to write");
  return true;
}

// The plan on the file at Path, then its edits through the same open. A failure after the first write
// leaves the file part written: the caller gives it up.
bool editInPlace(const std::string& Path, const NewDate& date, std::string& Why) {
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
  // The owner's missing write permission is how a user marks a picture to be kept as it is (a working
  // copy keeps its source's permissions), whoever runs the program.
  if (!(st.st_mode & S_IWUSR)) {
    Why = std::string("the file is read-only (its owner has no write permission)") + kLeft;
    return false;
  }
  const PictureFile file(f.fd, uint64_t(st.st_size));
  DatePlan plan(file, date);
  if (!planDates(plan)) {
    Why = plan.why + kLeft;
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
}  // namespace

PictureKind KindOfPicture(const std::string& Path) {
  // Not blocking on a pipe put in the picture's place.
  OpenFile f;
  f.fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 2) return PictureKind::Unknown;
  // The kind is told by the first bytes; a file whose structure is damaged keeps its kind, and its step
  // says what is wrong.
  const PictureFile file(f.fd, uint64_t(st.st_size));
  TRawLayout layout;
  LocateRawLayout(file.reader(0), file.size(), layout, TRawWanted::Facts);
  switch (layout.Kind) {
    case TRawKind::None: return PictureKind::Other;
    case TRawKind::Jpeg: return PictureKind::Jpeg;
    default: return PictureKind::Raw;
  }
}

bool WriteRawDates(const std::string& Path, const std::string& ExifDate, std::string& Why) {
  NewDate date;
  if (!parseDate(ExifDate, date)) {
    Why = "the date " + ExifDate + " is no EXIF date text";
    return false;
  }
  // The run's working copy is flushed and put in place by its batch, or given up when this fails.
  if (PlacementPending(Path)) return editInPlace(Path, date, Why);
  // Any other file is edited in a copy that replaces it once complete on the disk, so that it is never
  // seen half written.
  TPlacementBatch batch;
  TTransferFailure failure;
  const std::string temp = batch.Rewrite(Path, nullptr, &failure);
  if (temp.empty()) {
    Why = "the picture cannot be copied: " + SysErrorMessage(failure.Error);
    return false;
  }
  if (!editInPlace(temp, date, Why)) return false;
  const std::vector<TPlacementBatch::Outcome> outcomes = batch.Commit();
  if (outcomes.size() == 1 && outcomes[0].Error == 0) return true;
  Why = "the picture cannot be replaced: " + SysErrorMessage(outcomes.empty() ? EIO : outcomes[0].Error);
  return false;
}

}  // namespace renamer
