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
  FileKind = TRawKind::None;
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
      // Its block is read whole (256 KB, and maybe a directory's neighbourhood further on): all of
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
  switch (FileKind) {
    case TRawKind::None: return false;
    case TRawKind::Jpeg: return readSegments(Stream, true);
    case TRawKind::Tiff:
      // A caller of the EXIF block's tags alone has the directories and the values it asks for read,
      // as the walk meets them, rather than the first 256 KB.
      if (!ExifOnly) return readSegments(Stream, false);
      try {
        return walkTiffBlocks(Stream, {{0, uint64_t(Stream.GetSize()), TRawTiffBlock::Holds::Exif}}, true);
      } catch (...) {
        return false;
      }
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

// Where the buffer of a TIFF file of FileSize bytes whose header names FirstDirectory takes its bytes
// from: file offset o at position o + base, the first block (256000 bytes from offset 8) and the
// directory's neighbourhood when it lies beyond; bytes past the file's end stay zero.
struct TiffFileLayout {
  std::vector<LazyBlocks::Run> runs;
  int64_t size = TimgData::TiffBufferSize;  // of the buffer
  int64_t base = -7;
  int64_t walkPosition = 0;  // of the first directory
};

TiffFileLayout tiffFileLayout(uint32_t FirstDirectory, int64_t FileSize) {
  TiffFileLayout l;
  const int64_t directoryPosition = int64_t(FirstDirectory) - 7;
  l.walkPosition = directoryPosition;
  const int64_t held = std::clamp<int64_t>(FileSize - 8, 0, TimgData::TiffBufferSize);
  l.runs.push_back({0, 8, held});
  const bool filledFirstBlock = held == TimgData::TiffBufferSize;
  const int64_t windowEnd = directoryPosition + kTiffDirectoryWindow;
  const int64_t windowStart = std::max<int64_t>(TimgData::TiffBufferSize, directoryPosition - kTiffDirectoryWindow);
  const bool farAway = windowEnd > kMaxTiffBuffer;
  if (filledFirstBlock && !farAway && windowStart < windowEnd) {
    // Only the neighbourhood of the directory, not the image data between. The buffer grows only
    // over bytes the file really holds: a header pointing far past a short file must not cost
    // megabytes of zeros.
    const int64_t tail = std::clamp<int64_t>(FileSize - (windowStart + 8), 0, windowEnd - windowStart);
    if (tail > 0) {
      l.size = windowStart + tail;
      l.runs.push_back({windowStart, windowStart + 8, tail});
    }
  }
  // Past the cap the zero gap would cost too much memory: the buffer is then the directory's
  // neighbourhood alone, under an offset base of its own.
  if (filledFirstBlock && farAway) {
    const int64_t farStart = int64_t(FirstDirectory) - kTiffDirectoryWindow;
    const int64_t window = std::clamp<int64_t>(FileSize - farStart, 0, 2 * kTiffDirectoryWindow);
    if (window > 0) {
      l.runs = {{0, farStart, window}};
      l.size = window;
      l.base = 1 - farStart;
      l.walkPosition = int64_t(FirstDirectory) + l.base;
    }
  }
  return l;
}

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
  uint8_t header[8] = {};
  readAt(Stream, 0, header, 8);
  uint32_t firstDirectory = 0;
  if (!tiffHeader(header, BigEndian, firstDirectory)) return false;
  FromTiff = true;
  const TiffFileLayout layout = tiffFileLayout(firstDirectory, Stream.GetSize());
  TSection& slot = SectionSlots[0];
  slot.Bytes.assign(size_t(layout.size), '\0');
  for (const LazyBlocks::Run& r : layout.runs)
    readAt(Stream, r.File, reinterpret_cast<uint8_t*>(slot.Bytes.data()) + r.At, r.Size);
  slot.MarkerCode = 0;
  slot.SegmentSize = int(layout.size);
  SlotCount = 1;
  ExifSection = &slot;

  newExifInfo();
  ExifInfo->FromTiff = true;
  ExifInfo->TiffOffsetBase = layout.base;
  ExifInfo->ExifTrace.clear();
  RawBytes = slot.Bytes;
  ExifInfo->AssignRawBytes(RawBytes);
  ExifInfo->BigEndian = BigEndian;
  // The length keeps base + length at the buffer's end less 7, as for the first block.
  ExifInfo->WalkDirectory(layout.walkPosition, layout.base, layout.size - 7 - layout.base, 1);
  ExifInfo->ComputeFocal35();
  FromTiff = false;
  return true;
}

bool TimgData::walkTiffBlocks(TStream& Stream, const std::vector<TRawTiffBlock>& Blocks, bool WholeFile) {
  // One walk a block, each over its part of one buffer: block k's bytes from its offset 8 on lie at
  // buffer offset At, so that its TIFF offset o is position o + At - 7.
  struct Walk {
    bool bigEndian;
    int64_t base, position, length;
    int selector;
  };
  std::vector<Walk> walks;
  std::vector<LazyBlocks::Run> runs;
  int64_t bufferSize = 0;
  uint8_t firstHeader[8] = {};
  for (const TRawTiffBlock& b : Blocks) {
    if (b.What == TRawTiffBlock::Holds::MakerNote || (b.What == TRawTiffBlock::Holds::Gps && !WantedTags.empty())) continue;
    if (b.Size < 10 || b.Offset > uint64_t(INT64_MAX) - b.Size) continue;
    uint8_t header[8] = {};
    readAt(Stream, int64_t(b.Offset), header, 8);
    bool be = false;
    uint32_t first = 0;
    if (!tiffHeader(header, be, first)) continue;
    if (walks.empty()) std::memcpy(firstHeader, header, 8);
    const int selector = b.What == TRawTiffBlock::Holds::Gps ? 2 : 1;
    if (WholeFile) {
      const TiffFileLayout layout = tiffFileLayout(first, Stream.GetSize());
      runs = layout.runs;
      bufferSize = layout.size;
      walks.push_back({be, layout.base, layout.walkPosition, layout.size - 7 - layout.base, selector});
      break;
    }
    const int64_t length = std::min<int64_t>(int64_t(b.Size), kMaxBlockBytes) - 8;
    runs.push_back({bufferSize, int64_t(b.Offset) + 8, length});
    walks.push_back({be, bufferSize - 7, int64_t(first) + bufferSize - 7, length, selector});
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
  if (ExifOnly) {
    // The section and RawBytes keep the first block's header; the walker's bytes are filled as the
    // walk asks, zero bytes of the previous file's size grown or cut to this one's.
    slot.Bytes.assign(reinterpret_cast<const char*>(firstHeader), 8);
    RawBytes = slot.Bytes;
    std::string& bytes = ExifInfo->RawBytes;
    bytes = std::move(spareSegment_);
    spareSegment_ = std::string();
    bytes.resize(size_t(bufferSize), '\0');
    lazy.emplace(Stream, bytes, runs);
    ExifInfo->NeedBytes = [&lazy](int64_t position, uint64_t count) { lazy->need(position, count); };
  } else {
    slot.Bytes.assign(size_t(bufferSize), '\0');
    for (const LazyBlocks::Run& r : runs) readAt(Stream, r.File, reinterpret_cast<uint8_t*>(slot.Bytes.data()) + r.At, r.Size);
    RawBytes = slot.Bytes;
    ExifInfo->AssignRawBytes(RawBytes);
  }
  // However the walk ends, what it wrote is noted, to be cleared when the bytes serve the next file.
  struct WalkEnd {
    TimgData& data;
    const std::optional<LazyBlocks>& lazy;
    ~WalkEnd() {
      if (!lazy) return;
      data.spareDirty_ = lazy->written();
      data.ExifInfo->NeedBytes = nullptr;
    }
  } walkEnd{*this, lazy};
  for (const Walk& w : walks) {
    ExifInfo->BigEndian = w.bigEndian;
    ExifInfo->TiffOffsetBase = w.base;
    ExifInfo->WalkDirectory(w.position, w.base, w.length, w.selector);
  }
  // The first block's order and base stay: its image directory holds the orientation read later.
  BigEndian = ExifInfo->BigEndian = walks.front().bigEndian;
  ExifInfo->TiffOffsetBase = walks.front().base;
  ExifInfo->ComputeFocal35();
  FromTiff = false;
  return true;
}
