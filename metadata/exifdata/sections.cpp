// Reading one picture file: JPEG marker segments up to the start of the scan, or the header block
// of a TIFF/NEF file, then the EXIF walk over what was found.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "metadata/exifdata.h"
#include "metadata/exifdata/files.h"
#include "metadata/exifdata/internal.h"
#include "platform/bytereader.h"
#include "platform/fileheads.h"
#include "platform/files.h"
#include "platform/sysutils.h"

using vep::meta::detail::LazyBlocks;
using vep::meta::detail::PictureFile;

namespace {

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

constexpr int kMaxSegmentTurns = 1024;
constexpr int kMaxFillBytes = 65536;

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
  FileKind = TRawKind::None;
  LayoutFault.clear();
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

uint64_t TimgData::HeaderEnd(const std::string& /*FileName*/, std::span<const uint8_t> Head) const {
  return RawKindOf(Head.first(std::min(Head.size(), kRawSignatureBytes))) == TRawKind::Jpeg ? jpegHeaderEnd(Head, ExifOnly) : 0;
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
  if (Head && Head->Error == 0 && Head->Regular) {
    // The file's status and first bytes were read beforehand (a scan's batch): the same steps over them.
    PictureFile file(FileName, *Head, Missing);
    takeFileStamp(FileName, file.status());
    ErrStr = "Not an EXIF file";
    const TRawKind kind = RawKindOf(Head->Bytes.first(std::min(Head->Bytes.size(), kRawSignatureBytes)));
    if (Missing && kind == TRawKind::Tiff && !ExifOnly && !file.holdsAll()) {
      // Its block is read whole (256 KB, and the pieces further on that its walk reaches): all of
      // the file is asked for at once, rather than walked over the head alone.
      Missing->push_back({uint64_t(Head->Bytes.size()), UINT64_MAX - Head->Bytes.size()});
      return false;
    }
    if (!ReadByContent(file)) return false;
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
    const bool read = loadFile(FileName, 0);
    if (read) ErrStr = "<none>";  // whatever the EXIF walk noted on the way
    return read;
  } catch (...) {
    // A file that is there but cannot be opened.
    ErrStr = "Illegal Exif construction";
    return false;
  }
}

bool TimgData::ReadByContent(TStream& Stream) {
  uint8_t first[kRawSignatureBytes] = {};
  int64_t n = 0;
  if (Stream.Seek(0, soBeginning) == 0)
    for (int64_t got = 0; n < int64_t(sizeof first) && (got = Stream.Read(first + n, int64_t(sizeof first) - n)) > 0;) n += got;
  Stream.Seek(0, soBeginning);
  FileKind = RawKindOf({first, size_t(n)});
  const bool read = readByKind(Stream);
  if (read) noteWalkFaults();
  return read;
}

void TimgData::noteWalkFaults() {
  if (!ExifInfo || !LayoutFault.empty()) return;
  const TImageInfo& info = *ExifInfo;
  // A value or directory past the file's end is not read, so the file reads as one without it: it
  // is told as a damaged picture, as a layout cut short is. A broken directory of the EXIF block
  // ends only its own walk, which a picture's date mostly survives: it is told where no date was
  // read, as the reason why.
  const bool dated = info.DateTimePosition > 0 || info.DateTimeOriginalPosition > 0 || info.TagIndexOfNumber(0x9003) >= 0;
  const std::string& fault = !info.CutFault.empty() || dated ? info.CutFault : info.DirectoryFault;
  if (!fault.empty()) LayoutFault = std::string(RawKindName(FileKind)) + ": " + fault;
}

bool TimgData::readByKind(TStream& Stream) {
  switch (FileKind) {
    case TRawKind::None: return false;
    case TRawKind::Jpeg: return readSegments(Stream, true);
    case TRawKind::Tiff:
      if (CheckLayout) {
        TRawLayout layout;
        locateLayout(Stream, layout, TRawWanted::Checked);
        LayoutFault = layout.Why;
      }
      // A caller of the EXIF block's tags alone (ExifOnly) has the directories and the values it asks
      // for read as the walk meets them, rather than the first 256 KB.
      return readSegments(Stream, false);
    default:
      try {
        return readContainer(Stream);
      } catch (...) {
        return false;
      }
  }
}

bool TimgData::readSegments(TStream& Stream, bool Jpeg) {
  try {
    return Jpeg ? ReadJpegSegments(Stream) : ReadTiffBlock(Stream);
  } catch (...) {
    return false;
  }
}

bool TimgData::loadFile(const std::string& FileName, int How) {
  PictureFile file(FileName);
  // As a file stream would: a file that cannot be opened, or a folder, raises (the failure reaches
  // ProcessFile).
  if (!file.opened() || S_ISDIR(file.status().st_mode)) {
    const int err = file.opened() ? EISDIR : errno;
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + SysErrorMessage(err));
  }
  if (!file.regular()) return false;  // a pipe put in the file's place since: nothing to read
  return How == 0 ? ReadByContent(file) : readSegments(file, How == 1);
}

bool TimgData::LoadJpegFile(const std::string& FileName) { return loadFile(FileName, 1); }

bool TimgData::LoadTiffFile(const std::string& FileName) { return loadFile(FileName, 2); }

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
  // The size bytes are in place; the rest stands for the file from behind them, the part of it read
  // already copied as asked.
  LazyBlocks lazy(Stream, bytes, {{2, Start + 2, size - 2}}, buffered, Start + 2, 2);
  ExifInfo->NeedBytes = [&lazy](int64_t position, uint64_t count) { lazy.need(position, count); };
  // However the walk ends, what it wrote is noted, to be cleared when the bytes serve the next segment.
  struct WalkEnd {
    TimgData& data;
    const LazyBlocks& lazy;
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

namespace {

// A TIFF file's first block, file offsets 8 to 256007, lies at positions 1 to 256000 of its buffer:
// file offset o at position o - 7.
constexpr int64_t kTiffFileBase = -7;
// Directories and values the walk reaches beyond the first block are read where they lie, into
// windows at the buffer's end: whole pieces of the file of this size around them (a directory's
// values mostly follow it, in the same piece). No value larger than the first block is read so, nor
// more windows than these bytes hold: hostile offsets cannot make the buffer grow without bound.
constexpr int64_t kWindowPiece = 65536;
constexpr int64_t kMaxWindowValue = TimgData::TiffBufferSize;
constexpr int64_t kMaxWindowBytes = int64_t(16) << 20;

// Reads Count bytes at Offset of the stream into Buffer, as many as it holds.
void readAt(TStream& Stream, int64_t Offset, uint8_t* Buffer, int64_t Count) {
  if (Count <= 0 || Stream.Seek(Offset, soBeginning) != Offset) return;
  for (int64_t done = 0, got = 0; done < Count && (got = Stream.Read(Buffer + done, Count - done)) > 0;) done += got;
}

// A TIFF header: its byte order and first directory's offset (below 8 taken as 8, where the first
// directory of a block begins); false for one without "II" or "MM".
bool tiffHeader(const uint8_t* Header, bool& BigEndian, uint32_t& FirstDirectory) {
  if (!((Header[0] == 'I' && Header[1] == 'I') || (Header[0] == 'M' && Header[1] == 'M'))) return false;
  BigEndian = Header[0] == 'M';
  FirstDirectory = 0;
  for (int i = 0; i < 4; ++i) FirstDirectory |= uint32_t(Header[4 + i]) << (BigEndian ? 8 * (3 - i) : 8 * i);
  FirstDirectory = std::max<uint32_t>(FirstDirectory, 8);
  return true;
}

// A block inside a raw container is read up to this far: its directories and values lie at its start.
constexpr int64_t kMaxBlockBytes = TimgData::TiffBufferSize;

}  // namespace

bool TimgData::ReadTiffBlock(TStream& Stream) {
  return walkTiffBlocks(Stream, {{0, uint64_t(std::max<int64_t>(0, Stream.GetSize())), TRawTiffBlock::Holds::Exif}}, true);
}

bool TimgData::walkTiffBlocks(TStream& Stream, const std::vector<TRawTiffBlock>& Blocks, bool WholeFile) {
  // One walk a block, each over its part of one buffer: block k's bytes from its offset 8 on lie at
  // buffer offset At, so that its TIFF offset o is position o + At - 7.
  struct Walk {
    bool bigEndian;
    int64_t base, position, length;
    int selector;
    int64_t fileShift;  // block position p is file offset p + fileShift
  };
  std::vector<Walk> walks;
  std::vector<LazyBlocks::Run> runs;
  int64_t bufferSize = 0;
  const int64_t fileSize = std::max<int64_t>(0, Stream.GetSize());
  uint8_t firstHeader[8] = {};
  for (const TRawTiffBlock& b : Blocks) {
    if (b.What == TRawTiffBlock::Holds::MakerNote || (b.What == TRawTiffBlock::Holds::Gps && !WantedTags.empty())) continue;
    if (!WholeFile && (b.Size < 10 || b.Offset > uint64_t(INT64_MAX) - b.Size)) continue;
    uint8_t header[8] = {};
    readAt(Stream, int64_t(b.Offset), header, 8);
    bool be = false;
    uint32_t first = 0;
    if (!tiffHeader(header, be, first)) continue;
    if (walks.empty()) std::memcpy(firstHeader, header, 8);
    const int selector = b.What == TRawTiffBlock::Holds::Gps ? 2 : 1;
    if (WholeFile) {
      // The first block, zeros beyond the file's end; the walk reads what it reaches beyond it into
      // windows (below), the file's first directory too where it lies further on.
      runs = {{0, 8, std::clamp<int64_t>(fileSize - 8, 0, TiffBufferSize)}};
      bufferSize = TiffBufferSize;
      walks.push_back({be, kTiffFileBase, int64_t(first) + kTiffFileBase, TiffBufferSize, selector, -kTiffFileBase});
      break;
    }
    const int64_t length = std::min<int64_t>(int64_t(b.Size), kMaxBlockBytes) - 8;
    runs.push_back({bufferSize, int64_t(b.Offset) + 8, length});
    walks.push_back({be, bufferSize - 7, int64_t(first) + bufferSize - 7, length, selector, int64_t(b.Offset) + 7 - bufferSize});
    bufferSize += length;
  }
  if (walks.empty()) return false;

  FromTiff = true;
  TSection& slot = SectionSlots[0];
  slot.MarkerCode = 0;
  slot.SegmentSize = int(bufferSize);
  SlotCount = 1;
  ExifSection = &slot;
  newExifInfo();
  ExifInfo->FromTiff = true;
  ExifInfo->ExifTrace.clear();
  std::optional<LazyBlocks> lazy;
  std::string& bytes = ExifInfo->RawBytes;
  if (ExifOnly) {
    // The section and RawBytes keep the first block's header; the walker's bytes are filled as the
    // walk asks, zero bytes of the previous file's size grown or cut to this one's.
    slot.Bytes.assign(reinterpret_cast<const char*>(firstHeader), 8);
    RawBytes = slot.Bytes;
    bytes = std::move(spareSegment_);
    spareSegment_ = std::string();
    bytes.resize(size_t(bufferSize), '\0');
    lazy.emplace(Stream, bytes, runs);
    ExifInfo->NeedBytes = [&lazy](int64_t position, uint64_t count) { lazy->need(position, count); };
  } else {
    slot.Bytes.assign(size_t(bufferSize), '\0');
    for (const LazyBlocks::Run& r : runs) readAt(Stream, r.File, reinterpret_cast<uint8_t*>(slot.Bytes.data()) + r.At, r.Size);
    ExifInfo->AssignRawBytes(slot.Bytes);
  }
  int64_t windowBytes = 0;
  if (WholeFile) {
    // Whatever the walk reaches beyond the first block is read where it lies, a window of whole
    // pieces of the file around it put at the end of the walker's bytes (and of the section's, which
    // the values are read from, when all is read at once).
    ExifInfo->Windows = {{1, 1, bufferSize}};
    ExifInfo->ReadWindow = [&, fileSize](int64_t Position, uint64_t Count) {
      const int64_t offset = Position - kTiffFileBase;
      if (Position < 1 || offset >= fileSize || Count == 0 || Count > uint64_t(kMaxWindowValue)) return false;
      const int64_t from = offset / kWindowPiece * kWindowPiece;
      const int64_t to = (offset + int64_t(Count) + kWindowPiece - 1) / kWindowPiece * kWindowPiece;
      if (windowBytes + (to - from) > kMaxWindowBytes) return false;
      windowBytes += to - from;
      // The part of the pieces past the file's end stays zero, as in the first block.
      const LazyBlocks::Run run{int64_t(bytes.size()), from, std::min(to, fileSize) - from};
      bytes.resize(bytes.size() + size_t(to - from), '\0');
      if (lazy) {
        lazy->add(run);
      } else {
        readAt(Stream, run.File, reinterpret_cast<uint8_t*>(bytes.data()) + run.At, run.Size);
        slot.Bytes.append(bytes, size_t(run.At));
      }
      ExifInfo->Windows.push_back({from + kTiffFileBase, run.At + 1, to - from});
      return true;
    };
    ExifInfo->ReadAside = [&Stream, fileSize](int64_t Position, uint64_t Count, std::string& Out) {
      const int64_t offset = Position - kTiffFileBase;
      Out.assign(size_t(std::clamp<int64_t>(fileSize - offset, 0, int64_t(std::min<uint64_t>(Count, kMaxWindowValue)))), '\0');
      readAt(Stream, offset, reinterpret_cast<uint8_t*>(Out.data()), int64_t(Out.size()));
    };
  }
  // However the walk ends, what it wrote is noted, to be cleared when the bytes serve the next file;
  // nothing reads the file on after it.
  struct WalkEnd {
    TimgData& data;
    const std::optional<LazyBlocks>& lazy;
    ~WalkEnd() {
      data.ExifInfo->ReadWindow = nullptr;
      data.ExifInfo->ReadAside = nullptr;
      if (!lazy) return;
      data.spareDirty_ = lazy->written();
      data.ExifInfo->NeedBytes = nullptr;
    }
  } walkEnd{*this, lazy};
  for (const Walk& w : walks) {
    ExifInfo->BigEndian = w.bigEndian;
    ExifInfo->TiffOffsetBase = w.base;
    ExifInfo->FileShift = w.fileShift;
    ExifInfo->FileSize = fileSize;
    ExifInfo->WalkDirectory(w.position, w.base, w.length, w.selector);
  }
  if (!lazy) RawBytes = slot.Bytes;
  // The first block's order and base stay: its image directory holds the orientation read later.
  BigEndian = ExifInfo->BigEndian = walks.front().bigEndian;
  ExifInfo->TiffOffsetBase = walks.front().base;
  ExifInfo->ComputeFocal35();
  FromTiff = false;
  return true;
}
