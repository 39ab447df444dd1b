// Reading one picture file: JPEG marker segments up to the start of the scan, or the header block
// of a TIFF/NEF file, then the EXIF walk over what was found.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "metadata/exifdata.h"
#include "metadata/exifdata/internal.h"
#include "platform/bytereader.h"
#include "platform/fileheads.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace {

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

// Reads come in steps of this size, and a segment's payload beyond the step is read whole into its
// slot. A camera's EXIF block with its maker note and thumbnail is commonly 8 to 16 KB, and its first
// directory, the EXIF directory and their values lie near its start: the first step holds them, so
// the scan of a picture reads it once. A larger block costs one more read for the pages it needs,
// which copies far less than reading the first 64 KB of every file.
constexpr size_t kHeaderReadSize = 16384;

// Reads a stream front to back through a buffer: the segment walk asks for single bytes (fill bytes,
// markers, sizes) and must never pull in more of the image data behind the header than one buffer.
class ForwardReader {
 public:
  // Over a picture file whose bytes were read beforehand (Picture, the stream itself), a step takes
  // those from the stream's position on as they are, without copying them; the others come through
  // the buffer. The stream starts at its beginning.
  explicit ForwardReader(TStream& s, PictureFile* Picture = nullptr) : stream_(s), picture_(Picture) {}

  bool byte(uint8_t& out) {
    if (pos_ == len_ && !refill()) return false;
    out = data_[pos_++];
    return true;
  }

  // Appends up to count bytes to out; returns how many were appended.
  size_t read(std::string& out, size_t count) {
    size_t done = 0;
    const size_t fromBuffer = std::min(count, len_ - pos_);
    out.append(reinterpret_cast<const char*>(data_ + pos_), fromBuffer);
    pos_ += fromBuffer;
    done += fromBuffer;
    if (done < count) {
      const size_t start = out.size();
      out.resize(start + (count - done));
      const int64_t got = stream_.Read(out.data() + start, int64_t(count - done));
      const size_t ok = got > 0 ? size_t(got) : 0;
      out.resize(start + ok);
      done += ok;
      consumed_ += ok;
    }
    return done;
  }

  // The stream offset of the next byte, and the bytes from there that the buffer already holds.
  int64_t offset() const { return consumed_ - int64_t(len_ - pos_); }
  std::span<const uint8_t> buffered() const { return {data_ + pos_, len_ - pos_}; }

 private:
  bool refill() {
    const std::span<const uint8_t> ahead = picture_ ? picture_->ahead() : std::span<const uint8_t>();
    if (!ahead.empty() && stream_.Seek(int64_t(ahead.size()), soCurrent) == consumed_ + int64_t(ahead.size())) {
      data_ = ahead.data();
      pos_ = 0;
      len_ = ahead.size();
      consumed_ += int64_t(len_);
      return true;
    }
    data_ = buf_;
    const int64_t got = stream_.Read(buf_, int64_t(sizeof buf_));
    pos_ = 0;
    len_ = got > 0 ? size_t(got) : 0;
    consumed_ += int64_t(len_);
    return len_ > 0;
  }

  TStream& stream_;
  PictureFile* picture_ = nullptr;
  uint8_t buf_[kHeaderReadSize];
  const uint8_t* data_ = buf_;  // the buffer, or bytes of the stream's own taken as the first step
  size_t pos_ = 0, len_ = 0;
  int64_t consumed_ = 0;  // bytes taken from the stream so far
};

// The EXIF segment of a scan, read on demand into the walker's bytes: only the pages of it that the
// directory walk touches (directories, the values of the tags asked for and of the key fields) come
// from the file; bytes never asked for stay zero.
class LazySegment {
 public:
  // Head holds the bytes behind the segment's size bytes that were read already; the size bytes are
  // in place from the start.
  LazySegment(TStream& stream, int64_t start, std::string& bytes, std::span<const uint8_t> head)
      : stream_(stream), start_(start), size_(int64_t(bytes.size())), bytes_(bytes), head_(head) {
    loaded_.assign(size_t(pageOf(start_ + size_ - 1) - pageOf(start_) + 1), false);
  }

  // How far into the segment's bytes anything was put.
  int64_t written() const { return std::max(int64_t(2), writtenEnd_ - start_); }

  // Makes the 1-based positions position .. position + count - 1 present (those inside the segment):
  // the part the head holds is copied from it as asked, the rest read from the file by whole pages,
  // from where the head ends.
  void need(int64_t position, uint64_t count) {
    if (position < 1 || position > size_ || count == 0) return;
    const int64_t headStart = start_ + 2, headEnd = headStart + int64_t(head_.size());
    int64_t first = std::max(start_ + position - 1, headStart);
    const int64_t last = start_ + std::min<int64_t>(size_, position - 1 + int64_t(std::min<uint64_t>(count, uint64_t(size_)))) - 1;
    if (first < headEnd && first <= last) {
      const int64_t to = std::min(last + 1, headEnd);
      std::memcpy(bytes_.data() + (first - start_), head_.data() + (first - headStart), size_t(to - first));
      writtenEnd_ = std::max(writtenEnd_, to);
      first = to;
    }
    if (first > last) return;
    int64_t page = pageOf(first);
    while (page <= pageOf(last)) {
      if (loaded_[size_t(page - pageOf(start_))]) {
        ++page;
        continue;
      }
      int64_t end = page;  // one read for a run of missing pages
      while (end + 1 <= pageOf(last) && !loaded_[size_t(end + 1 - pageOf(start_))]) ++end;
      const int64_t from = std::max({start_, page * kPage, headEnd});
      const int64_t to = std::min(start_ + size_, (end + 1) * kPage);
      if (stream_.Seek(from, soBeginning) == from) {
        writtenEnd_ = std::max(writtenEnd_, to);
        stream_.Read(bytes_.data() + (from - start_), to - from);
      }
      for (int64_t p = page; p <= end; ++p) loaded_[size_t(p - pageOf(start_))] = true;
      page = end + 1;
    }
  }

 private:
  static constexpr int64_t kPage = 4096;
  static int64_t pageOf(int64_t offset) { return offset / kPage; }

  TStream& stream_;
  int64_t start_, size_;  // the segment's place in the file, from its size bytes on
  int64_t writtenEnd_ = 0;  // the file offset where the bytes put so far end
  std::string& bytes_;
  std::span<const uint8_t> head_;
  std::vector<bool> loaded_;
};

// A TIFF's first directory may sit anywhere; files written by most tools put it behind the image data.
// The buffer keeps the 1-based position model (file offset o at position o - 7) and reaches at most
// this far around a directory that lies beyond the first block.
constexpr int64_t kTiffDirectoryWindow = 65536;

constexpr int kMaxSegmentTurns = 1024;
constexpr int kMaxFillBytes = 65536;
// Up to this size the buffer keeps the offset base -7, with zeros between the first block and the
// directory's neighbourhood; a directory further on is read under a base of its own.
constexpr int64_t kMaxTiffBuffer = int64_t(16) << 20;

// An APP1 segment holds the EXIF block when its payload starts "Exif" 00 (EXIF 2.3 section 4.5.4).
bool holdsExifHeader(const TSection* s) {
  return s && s->Bytes.size() >= 7 && s->Bytes.compare(2, 5, std::string_view("Exif\0", 5)) == 0;
}

}  // namespace

TimgData::TimgData(int BuildSelector_) : BuildSelector(BuildSelector_) { Clear(); }

TimgData::~TimgData() { Clear(); }

void TimgData::Clear() {
  SlotCount = 0;
  ExifSection = IptcSection = CommentSection = HeaderSection = nullptr;
  FilePath.clear();
  FileTime = 0;
  FileLength = 0;
  FileSize = 0;
  FileIdentity = TFileIdentity();
  ErrStr.clear();
  dropExifInfo();
  FreeIptcData(IptcInfo);
  IptcInfo = nullptr;
  BigEndian = false;
  FromTiff = false;
  RawBytes.clear();
}

void TimgData::dropExifInfo() {
  if (ExifInfo && spareDirty_ >= 0) {
    std::string& bytes = ExifInfo->RawBytes;
    std::fill_n(bytes.begin(), std::min(bytes.size(), size_t(spareDirty_)), '\0');
    if (bytes.capacity() > spareSegment_.capacity()) spareSegment_ = std::move(bytes);
  }
  spareDirty_ = -1;
  if (ExifInfo && ExifInfo->TagList.capacity() > spareTags_.capacity()) {
    spareTags_ = std::move(ExifInfo->TagList);
    spareTags_.clear();
  }
  delete ExifInfo;
  ExifInfo = nullptr;
}

void TimgData::newExifInfo() {
  dropExifInfo();
  ExifInfo = new TImageInfo(this, BuildSelector);
  ExifInfo->TagList = std::move(spareTags_);  // empty, with the room of an earlier list
  spareTags_ = {};
}

bool TimgData::ThumbnailFound() const { return ExifSection && ExifInfo && ExifInfo->ThumbnailUsable(); }

std::string TimgData::CommentAsText() const {
  if (!CommentSection) return {};
  const std::string& b = CommentSection->Bytes;
  return Cp1252ToUtf8(b.size() > 2 ? std::string_view(b).substr(2, size_t(std::max(0, CommentSection->SegmentSize - 2)))
                                   : std::string_view());
}

void TimgData::ReadFileStamp(const std::string& FileName) {
  // Any kind of entry that is found gives its stamp; nothing changes when none is.
  struct stat st {};
  if (::stat(FileName.c_str(), &st) == 0) takeFileStamp(FileName, st);
}

namespace {
enum class PictureKind { None, Jpeg, Tiff };

// By the name's extension, in any case (asked for every file of a scan: without copying the name).
PictureKind kindOfName(const std::string& FileName) {
  const size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || FileName.size() - dot > 5) return PictureKind::None;
  char ext[6] = {};
  for (size_t i = dot; i < FileName.size(); ++i) {
    const char c = FileName[i];
    if (c == '/') return PictureKind::None;  // the dot of a folder's name
    ext[i - dot] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
  }
  const std::string_view e(ext, FileName.size() - dot);
  if (e == ".jpg" || e == ".jpeg" || e == ".jpe") return PictureKind::Jpeg;
  if (e == ".tif" || e == ".tiff" || e == ".nef") return PictureKind::Tiff;
  return PictureKind::None;
}
}  // namespace

namespace {
// How far the segment walk of a JPEG header reads, as far as Bytes, its first bytes, tell: to the end
// of its start-of-scan segment, or, with EndAtExif, of its first APP1 segment holding EXIF data (or
// one whose payload Bytes do not show yet), at most MaxSlots segments on. Beyond the end of Bytes,
// up to the next segment's marker and size bytes there, or the end of the segment they cut.
uint64_t jpegHeaderEnd(std::span<const uint8_t> Bytes, bool EndAtExif) {
  vep::detail::ByteReader in(Bytes);
  uint16_t start = 0;
  if (!in.u16be(start) || start != 0xFFD8) return 2;  // a file that is no JPEG ends the walk there
  for (int segment = 0; segment < TimgData::MaxSlots; ++segment) {
    // The marker is the first byte after any fill bytes (0xFF).
    while (in.peek() == 0xFF && in.skip(1)) {
    }
    const uint64_t at = in.position();
    uint8_t marker = 0;
    uint16_t size = 0;
    if (!in.u8(marker) || !in.u16be(size) || size < 2) return at + 3;  // a size below 2 ends the walk
    const uint64_t end = at + 1 + size;
    if (marker == 0xDA || marker == 0xD9) return end;
    std::span<const uint8_t> payload;
    if (marker == 0xE1 && EndAtExif && (!in.bytes(5, payload) || std::memcmp(payload.data(), "Exif\0", 5) == 0))
      return end;
    if (!in.seek(end)) return end + 3;
  }
  return in.position();
}
}  // namespace

uint64_t TimgData::HeaderEnd(const std::string& FileName, std::span<const uint8_t> Head) const {
  return kindOfName(FileName) == PictureKind::Jpeg ? jpegHeaderEnd(Head, ExifOnly) : 0;
}

void TimgData::takeFileStamp(const std::string& FileName, const struct stat& st) {
  FilePath = FileName;
  FileTime = UnixToLocalDateTime(st.st_mtime);
  FileLength = int32_t(uint32_t(uint64_t(st.st_size)));
  FileSize = int64_t(st.st_size);
  FileIdentity = FileIdentityOfStatus(st);
}

bool TimgData::ProcessFile(const std::string& FileName, const FileHead* Head, std::vector<FileRange>* Missing) {
  Clear();
  const PictureKind kind = kindOfName(FileName);
  if (Head && Head->Error == 0 && Head->Regular) {
    // The file's status and first bytes were read beforehand (a scan's batch): the same steps over them.
    PictureFile file(FileName, *Head, Missing);
    takeFileStamp(FileName, file.status());
    ErrStr = "Not an EXIF file";
    if (kind == PictureKind::None) return false;
    if (Missing && kind == PictureKind::Tiff && !file.holdsAll()) {
      // Its block is read whole (256 KB, and maybe a directory's neighbourhood further on): all of
      // the file is asked for at once, rather than walked over the head alone.
      Missing->push_back({uint64_t(Head->Bytes.size()), UINT64_MAX - Head->Bytes.size()});
      return false;
    }
    if (!readSegments(file, kind == PictureKind::Jpeg)) return false;
    ErrStr = "<none>";
    return true;
  }
  if (Missing) {
    Missing->push_back({0, 1});  // no head to read from: the file itself is needed
    return false;
  }
  // Only a regular file is read: a folder or a pipe in a picture's place reads as a missing file,
  // without waiting on it.
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  ReadFileStamp(FileName);
  ErrStr = "Not an EXIF file";
  try {
    const bool read = kind == PictureKind::Jpeg   ? LoadJpegFile(FileName)
                      : kind == PictureKind::Tiff ? LoadTiffFile(FileName)
                                                  : false;
    if (read) ErrStr = "<none>";  // whatever the EXIF walk noted on the way
    return read;
  } catch (...) {
    // A file that is there but cannot be opened.
    ErrStr = "Illegal Exif construction";
    return false;
  }
}

bool TimgData::readSegments(TStream& Stream, bool Jpeg) {
  try {
    return Jpeg ? ReadJpegSegments(Stream) : ReadTiffBlock(Stream);
  } catch (...) {
    return false;
  }
}

bool TimgData::loadFile(const std::string& FileName, bool Jpeg) {
  PictureFile file(FileName);
  // As a file stream would: a file that cannot be opened, or a folder, raises (the failure reaches
  // ProcessFile).
  if (!file.opened() || S_ISDIR(file.status().st_mode)) {
    const int err = file.opened() ? EISDIR : errno;
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + SysErrorMessage(err));
  }
  if (!file.regular()) return false;  // a pipe put in the file's place since: nothing to read
  return readSegments(file, Jpeg);
}

bool TimgData::LoadJpegFile(const std::string& FileName) { return loadFile(FileName, true); }

bool TimgData::LoadTiffFile(const std::string& FileName) { return loadFile(FileName, false); }

// Reads a JPEG's EXIF segment on demand for a caller that reads only the EXIF block's tags, with the
// segment's size bytes just read; false (nothing read, nothing changed) for a segment that must go
// the ordinary way.
bool TimgData::readExifOnDemand(TStream& Stream, int64_t Start, std::span<const uint8_t> Ahead, TSection& Slot) {
  // Taken on demand only when it is whole in the file and holds EXIF data with its header read; any
  // other APP1 goes the ordinary way, so that every failure reads as it always has.
  const int64_t size = Slot.SegmentSize;
  const std::span<const uint8_t> buffered = Ahead.first(std::min<size_t>(Ahead.size(), size_t(size - 2)));
  if (Start + size > Stream.GetSize() || buffered.size() < 14 || std::memcmp(buffered.data(), "Exif\0", 5) != 0)
    return false;
  // The section and RawBytes keep the size bytes and the EXIF and TIFF headers; the walker's bytes
  // are the whole segment, filled as the walk asks.
  Slot.Bytes.assign(1, char(size >> 8));
  Slot.Bytes += char(size & 0xFF);
  Slot.Bytes.append(reinterpret_cast<const char*>(buffered.data()), 14);
  ExifSection = &Slot;
  RawBytes = Slot.Bytes;
  newExifInfo();
  // Zero bytes of the previous segment's size, grown or cut to this one's (growing adds zeros).
  std::string& bytes = ExifInfo->RawBytes;
  bytes = std::move(spareSegment_);
  spareSegment_ = std::string();
  bytes.resize(size_t(size), '\0');
  std::memcpy(bytes.data(), Slot.Bytes.data(), 2);
  LazySegment lazy(Stream, Start, bytes, buffered);
  ExifInfo->NeedBytes = [&lazy](int64_t position, uint64_t count) { lazy.need(position, count); };
  // However the walk ends, what it wrote is noted, to be cleared when the bytes serve the next segment.
  struct WalkEnd {
    TimgData& data;
    const LazySegment& lazy;
    ~WalkEnd() {
      data.spareDirty_ = lazy.written();
      data.ExifInfo->NeedBytes = nullptr;
    }
  } walkEnd{*this, lazy};
  ParseExifSegment();
  return true;
}

bool TimgData::ReadJpegSegments(TStream& Stream) {
  // A picture file whose bytes were read beforehand gives them as they are.
  ForwardReader in(Stream, dynamic_cast<PictureFile*>(&Stream));
  uint8_t a = 0, b = 0;
  if (!in.byte(a) || !in.byte(b) || a != 0xFF || b != 0xD8) return false;
  SlotCount = 0;
  // What the error text was before an APP1 without EXIF data was walked as the EXIF block.
  const std::string errorAtStart = ErrStr;
  // Dropped APP1 segments give their slot back, so the slot limit alone does not bound the walk; nor
  // does the standard bound the number of fill bytes. Real headers stay far below both caps.
  for (int turn = 0; SlotCount < MaxSlots && turn < kMaxSegmentTurns; ++turn) {
    uint8_t marker = 0xFF;
    for (int fill = 0; marker == 0xFF; ++fill)
      if (fill > kMaxFillBytes || !in.byte(marker)) return MetadataFound();  // ends like end-of-image
    uint8_t hi = 0, lo = 0;
    if (!in.byte(hi) || !in.byte(lo)) return MetadataFound();
    const int size = hi << 8 | lo;
    // A length below 2 cannot even cover its own size bytes: nothing after it can be trusted.
    if (size < 2) return MetadataFound();

    TSection& slot = SectionSlots[size_t(SlotCount++)];
    slot.MarkerCode = marker;
    slot.SegmentSize = size;
    // The fifth segment counts only behind a segment of metadata (the stop below): an APP1 there
    // after four segments without any is not read, on demand or otherwise.
    if (marker == 0xE1 && ExifOnly && (SlotCount < 5 || (SlotCount == 5 && MetadataFound())) &&
        !holdsExifHeader(ExifSection)) {
      const std::string errorNow = std::exchange(ErrStr, errorAtStart);
      if (readExifOnDemand(Stream, in.offset() - 2, in.buffered(), slot)) return MetadataFound();
      ErrStr = errorNow;
    }
    slot.Bytes.clear();
    slot.Bytes.reserve(size_t(size));
    slot.Bytes += char(hi);
    slot.Bytes += char(lo);
    if (in.read(slot.Bytes, size_t(size - 2)) < size_t(size - 2)) continue;  // cut short: the next turn ends

    if (SlotCount == 5 && !MetadataFound()) return false;
    switch (marker) {
      case 0xD9:
      case 0xDA:
        return MetadataFound();
      case 0xE0:
        HeaderSection = &slot;
        break;
      case 0xFE:
        CommentSection = &slot;
        break;
      case 0xED:
        if (!IptcSection) {
          IptcSection = &slot;
          IptcInfo = NewIptcData(this);
        }
        break;
      case 0xE1: {
        // The first APP1 is walked as the EXIF block, whatever it holds: a picture whose only APP1 is
        // an XMP packet still reads (with no tags). Writers often put the XMP packet before the EXIF
        // block, though: a later APP1 in reach that holds EXIF data takes the block's place, and the
        // packet keeps its slot. Any other APP1 gives its slot to the next segment.
        const bool replaces = ExifSection && !holdsExifHeader(ExifSection) && holdsExifHeader(&slot);
        if (SlotCount > 5 || (ExifSection && !replaces)) {
          --SlotCount;
          break;
        }
        if (replaces) ErrStr = errorAtStart;  // the packet's "Incorrect Exif header" is no error of the file
        ExifSection = &slot;
        newExifInfo();
        RawBytes = slot.Bytes;
        ParseExifSegment();
        break;
      }
      default:
        break;
    }
    // Nothing after the EXIF segment changes what such a caller reads.
    if (ExifOnly && holdsExifHeader(ExifSection)) return MetadataFound();
  }
  return MetadataFound();
}

void TimgData::ParseExifSegment() {
  if (!ExifInfo) newExifInfo();
  if (BytesAt(3, 5) != std::string_view("Exif\0", 5)) {
    ErrStr = "Incorrect Exif header";
    return;
  }
  const std::string order = BytesAt(9, 2);
  if (order == "II")
    BigEndian = false;
  else if (order == "MM")
    BigEndian = true;
  else {
    ErrStr = "Invalid Exif alignment marker";
    return;
  }
  ExifInfo->ExifTrace.clear();
  // A segment read on demand is filled into the walker's bytes as the walk goes.
  if (!ExifInfo->NeedBytes) ExifInfo->AssignRawBytes(RawBytes);
  ExifInfo->BigEndian = BigEndian;
  int64_t offset = uint32_t(ReadLong(13));
  if (offset == 0) offset = 8;
  const int64_t segmentSize = ExifSection ? ExifSection->SegmentSize : int64_t(RawBytes.size());
  ExifInfo->WalkDirectory(offset + 9, 9, segmentSize - 6, 1);
  ExifInfo->ComputeFocal35();
}

bool TimgData::ReadTiffBlock(TStream& Stream) {
  FromTiff = true;
  std::string header;
  header.reserve(8);
  ForwardReader in(Stream);
  if (in.read(header, 2) < 2 || (header != "II" && header != "MM")) {
    FromTiff = false;
    return false;
  }
  BigEndian = header == "MM";
  in.read(header, 6);
  header.resize(8, '\0');
  // The header names the first directory; files from most writers keep it behind the pixels.
  uint32_t firstDirectory = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t v = uint8_t(header[size_t(4 + i)]);
    firstDirectory |= BigEndian ? v << (8 * (3 - i)) : v << (8 * i);
  }
  if (firstDirectory < 8) firstDirectory = 8;

  // Buffer position p holds file offset p + 7; bytes past the end of the file stay zero.
  const int64_t directoryPosition = int64_t(firstDirectory) - 7;
  TSection& slot = SectionSlots[0];
  slot.Bytes.clear();
  in.read(slot.Bytes, size_t(TiffBufferSize));
  const bool filledFirstBlock = int64_t(slot.Bytes.size()) == TiffBufferSize;
  slot.Bytes.resize(size_t(TiffBufferSize), '\0');
  const int64_t windowEnd = directoryPosition + kTiffDirectoryWindow;
  const int64_t windowStart = std::max<int64_t>(TiffBufferSize, directoryPosition - kTiffDirectoryWindow);
  const bool farAway = windowEnd > kMaxTiffBuffer;
  if (filledFirstBlock && !farAway && windowStart < windowEnd) {
    // Fetch only the neighbourhood of the directory, not the image data between. The buffer grows
    // only over bytes the file really holds: a header pointing far past a short file must not cost
    // megabytes of zeros.
    std::string tail;
    if (Stream.Seek(windowStart + 8, soBeginning) == windowStart + 8) {
      ForwardReader far(Stream);
      far.read(tail, size_t(windowEnd - windowStart));
    }
    if (!tail.empty()) {
      slot.Bytes.resize(size_t(windowStart), '\0');
      slot.Bytes += tail;
    }
  }
  // Past the cap the zero gap would cost too much memory: the buffer is then the directory's
  // neighbourhood alone, under an offset base of its own (file offset o at position o + base).
  int64_t base = -7;
  int64_t walkPosition = directoryPosition;
  if (filledFirstBlock && farAway) {
    const int64_t farStart = int64_t(firstDirectory) - kTiffDirectoryWindow;
    std::string window;
    if (Stream.Seek(farStart, soBeginning) == farStart) {
      ForwardReader far(Stream);
      far.read(window, size_t(2 * kTiffDirectoryWindow));
    }
    if (!window.empty()) {
      slot.Bytes = std::move(window);
      base = 1 - farStart;
      walkPosition = int64_t(firstDirectory) + base;
    }
  }
  const int64_t bufferSize = int64_t(slot.Bytes.size());
  slot.MarkerCode = 0;
  slot.SegmentSize = int(bufferSize);
  SlotCount = 1;
  ExifSection = &slot;

  newExifInfo();
  ExifInfo->FromTiff = true;
  ExifInfo->TiffOffsetBase = base;
  ExifInfo->ExifTrace.clear();
  RawBytes = slot.Bytes;
  ExifInfo->AssignRawBytes(RawBytes);
  ExifInfo->BigEndian = BigEndian;
  // The length keeps base + length at the buffer's end less 7, as for the first block.
  ExifInfo->WalkDirectory(walkPosition, base, bufferSize - 7 - base, 1);
  ExifInfo->ComputeFocal35();
  FromTiff = false;
  return true;
}
