// An EXIF block changed where a step must change it, and nowhere else.
//
// Camera blocks hold far more than any record of fields: maker notes whose
// values are addressed from the start of the TIFF structure (TIFF 6.0 section 2
// offsets), private tags, interoperability and preview directories. Rebuilding
// the block would lose or break them, so it is edited instead: a value of the
// same size or smaller is written over the old one, a longer value and a
// directory that gains an entry are put at the end of the structure, and every
// other byte keeps its offset.
#include <algorithm>
#include <cstring>

#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/tiffilt/exiftags.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::jpeg {
namespace {

constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// The new segment's length field counts itself: 65,535 - 2 bytes of payload.
constexpr size_t kMaxSegmentPayload = 65533;
constexpr uint16_t kShort = 3, kLong = 4, kAscii = 2;
constexpr uint16_t kOrientation = 274, kImageWidth = 256, kImageLength = 257;
constexpr uint16_t kPixelX = 40962, kPixelY = 40963;
constexpr uint16_t kThumbOffset = 513, kThumbLength = 514;
// A directory of more entries than this is damage, not data (no EXIF writer comes close).
constexpr uint32_t kMaxEntries = 1000;

// Bytes of one value of each TIFF field type (TIFF 6.0 section 2, and the IFD type 13 of TIFF/EP).
uint32_t typeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 1;
  }
}

}  // namespace

bool ExifBlockEditor::open(std::span<const uint8_t> Payload, std::string& Failure) {
  changed_ = false;
  if (Payload.empty()) {
    // A new block: Intel order, an empty first directory.
    tiff_ = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    big_ = false;
    return true;
  }
  if (Payload.size() < 6 + 8 || std::memcmp(Payload.data(), kExifHeader, 5) != 0) {
    Failure = "JPEG: the EXIF segment holds no TIFF structure";
    return false;
  }
  tiff_.assign(Payload.begin() + 6, Payload.end());
  if (tiff_[0] == 'I' && tiff_[1] == 'I')
    big_ = false;
  else if (tiff_[0] == 'M' && tiff_[1] == 'M')
    big_ = true;
  else {
    Failure = "JPEG: the EXIF block has no byte-order mark";
    return false;
  }
  uint32_t first = 0;
  uint16_t count = 0;
  if (u16(2) != 42 || !(first = u32(4)) || !directory(first, count)) {
    Failure = "JPEG: the EXIF block's first directory lies outside it";
    return false;
  }
  return true;
}

uint16_t ExifBlockEditor::u16(uint32_t at) const {
  if (uint64_t(at) + 2 > tiff_.size()) return 0;
  const uint8_t* p = tiff_.data() + at;
  return big_ ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t ExifBlockEditor::u32(uint32_t at) const {
  if (uint64_t(at) + 4 > tiff_.size()) return 0;
  const uint8_t* p = tiff_.data() + at;
  return big_ ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
              : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

void ExifBlockEditor::put16(uint32_t at, uint16_t v) {
  uint8_t* p = tiff_.data() + at;
  if (big_) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
  } else {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  }
}

void ExifBlockEditor::put32(uint32_t at, uint32_t v) {
  uint8_t* p = tiff_.data() + at;
  for (int i = 0; i < 4; ++i) p[big_ ? i : 3 - i] = uint8_t(v >> (24 - 8 * i));
}

bool ExifBlockEditor::directory(uint32_t at, uint16_t& count) const {
  if (at < 8 || uint64_t(at) + 2 > tiff_.size()) return false;
  count = u16(at);
  return count <= kMaxEntries && uint64_t(at) + 2 + uint64_t(count) * 12 <= tiff_.size();
}

uint32_t ExifBlockEditor::directoryOffset(ExifIfd ifd) const {
  const uint32_t first = u32(4);
  uint16_t count = 0;
  if (!directory(first, count)) return 0;
  uint32_t at = 0;
  switch (ifd) {
    case ExifIfd::image: return first;
    case ExifIfd::exif: at = entryValue(first, tiff::exif::kExifIFD); break;
    case ExifIfd::gps: at = entryValue(first, tiff::exif::kGpsIFD); break;
    case ExifIfd::thumbnail: at = u32(first + 2 + uint32_t(count) * 12); break;
  }
  uint16_t n = 0;
  return directory(at, n) ? at : 0;
}

uint32_t ExifBlockEditor::entryValue(uint32_t dir, uint16_t tag) const {
  const uint32_t e = entry(dir, tag);
  return e ? u32(e + 8) : 0;
}

uint32_t ExifBlockEditor::entry(uint32_t dir, uint16_t tag) const {
  uint16_t count = 0;
  if (!directory(dir, count)) return 0;
  for (uint32_t i = 0; i < count; ++i)
    if (u16(dir + 2 + i * 12) == tag) return dir + 2 + i * 12;
  return 0;
}

bool ExifBlockEditor::value(ExifIfd ifd, uint16_t tag, uint16_t& type, uint32_t& count,
                            std::span<const uint8_t>& bytes) const {
  const uint32_t e = entry(directoryOffset(ifd), tag);
  if (!e) return false;
  type = u16(e + 2);
  count = u32(e + 4);
  const uint64_t size = uint64_t(count) * typeSize(type);
  const uint64_t at = size <= 4 ? e + 8 : u32(e + 8);
  if (at + size > tiff_.size()) return false;  // a value outside the block is not there
  bytes = std::span<const uint8_t>(tiff_.data() + at, size_t(size));
  return true;
}

bool ExifBlockEditor::has(ExifIfd ifd, uint16_t tag) const { return entry(directoryOffset(ifd), tag) != 0; }

bool ExifBlockEditor::text(ExifIfd ifd, uint16_t tag, std::string& out) const {
  uint16_t type = 0;
  uint32_t count = 0;
  std::span<const uint8_t> bytes;
  if (!value(ifd, tag, type, count, bytes)) return false;
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == 0) --n;  // as the TIFF reader reads a text
  out.assign(bytes.begin(), bytes.begin() + n);
  return true;
}

bool ExifBlockEditor::number(ExifIfd ifd, uint16_t tag, uint32_t& out) const {
  uint16_t type = 0;
  uint32_t count = 0;
  std::span<const uint8_t> bytes;
  if (!value(ifd, tag, type, count, bytes) || count == 0) return false;
  const uint32_t e = entry(directoryOffset(ifd), tag);
  if (type == kShort) out = u16(e + 8);
  else if (type == kLong) out = u32(e + 8);
  else return false;
  return true;
}

uint32_t ExifBlockEditor::append(std::span<const uint8_t> bytes) {
  if (tiff_.size() % 2) tiff_.push_back(0);  // values begin on a word boundary (TIFF 6.0 section 2)
  const uint32_t at = uint32_t(tiff_.size());
  tiff_.insert(tiff_.end(), bytes.begin(), bytes.end());
  return at;
}

bool ExifBlockEditor::set(ExifIfd ifd, uint16_t tag, uint16_t type, uint32_t count, std::span<const uint8_t> bytes,
                          std::string& failure) {
  uint32_t dir = directoryOffset(ifd);
  if (!dir) {
    if (ifd == ExifIfd::thumbnail || ifd == ExifIfd::image) {
      failure = "JPEG: the EXIF block has no directory for tag " + std::to_string(tag);
      return false;
    }
    // A new EXIF or GPS directory, empty, then pointed at from the first one.
    const uint8_t empty[6] = {};
    dir = append(empty);
    uint8_t pointer[4];
    putValue(pointer, dir);
    if (!set(ExifIfd::image, ifd == ExifIfd::exif ? tiff::exif::kExifIFD : tiff::exif::kGpsIFD, kLong, 1, pointer,
             failure))
      return false;
  }
  changed_ = true;
  const uint32_t size = uint32_t(bytes.size());
  if (const uint32_t e = entry(dir, tag)) {
    const uint64_t oldSize = uint64_t(u32(e + 4)) * typeSize(u16(e + 2));
    const uint32_t oldAt = u32(e + 8);
    put16(e + 2, type);
    put32(e + 4, count);
    if (size <= 4) {
      std::memset(tiff_.data() + e + 8, 0, 4);
      std::memcpy(tiff_.data() + e + 8, bytes.data(), size);
    } else if (oldSize > 4 && size <= oldSize && uint64_t(oldAt) + oldSize <= tiff_.size()) {
      std::memset(tiff_.data() + oldAt, 0, size_t(oldSize));
      std::memcpy(tiff_.data() + oldAt, bytes.data(), size);
    } else {
      const uint32_t at = append(bytes);
      put32(e + 8, at);
    }
    return true;
  }
  // The directory gains an entry: rewritten at the end, entries in ascending order (TIFF 6.0
  // section 2), with its next-directory link; the values it points at stay where they are.
  uint16_t count0 = 0;
  if (!directory(dir, count0)) return false;
  std::vector<uint8_t> rewritten(2 + (size_t(count0) + 1) * 12 + 4);
  uint32_t out = 2;
  bool placed = false;
  uint8_t fresh[12] = {};
  auto makeEntry = [&](uint32_t valueField) {
    // Built in the block's order through a scratch copy at the end of the buffer.
    const uint32_t at = uint32_t(tiff_.size());
    tiff_.resize(tiff_.size() + 12);
    put16(at, tag);
    put16(at + 2, type);
    put32(at + 4, count);
    if (size <= 4) {
      std::memset(tiff_.data() + at + 8, 0, 4);
      std::memcpy(tiff_.data() + at + 8, bytes.data(), size);
    } else {
      put32(at + 8, valueField);
    }
    std::memcpy(fresh, tiff_.data() + at, 12);
    tiff_.resize(at);
  };
  makeEntry(size > 4 ? append(bytes) : 0);
  for (uint32_t i = 0; i < count0; ++i) {
    const uint32_t e = dir + 2 + i * 12;
    if (!placed && u16(e) > tag) {
      std::memcpy(rewritten.data() + out, fresh, 12);
      out += 12;
      placed = true;
    }
    std::memcpy(rewritten.data() + out, tiff_.data() + e, 12);
    out += 12;
  }
  if (!placed) std::memcpy(rewritten.data() + out, fresh, 12);
  const uint32_t nextAt = dir + 2 + uint32_t(count0) * 12;
  const uint32_t next = uint64_t(nextAt) + 4 <= tiff_.size() ? u32(nextAt) : 0;
  const uint32_t moved = append(rewritten);
  put16(moved, uint16_t(count0 + 1));
  put32(moved + uint32_t(rewritten.size()) - 4, next);
  // Whatever pointed at the old directory now points at the new one.
  switch (ifd) {
    case ExifIfd::image: put32(4, moved); break;
    case ExifIfd::thumbnail: {
      const uint32_t first = u32(4);
      uint16_t n = 0;
      if (directory(first, n)) put32(first + 2 + uint32_t(n) * 12, moved);
      break;
    }
    case ExifIfd::exif:
    case ExifIfd::gps: {
      uint8_t pointer[4];
      putValue(pointer, moved);
      if (!set(ExifIfd::image, ifd == ExifIfd::exif ? tiff::exif::kExifIFD : tiff::exif::kGpsIFD, kLong, 1, pointer,
               failure))
        return false;
      break;
    }
  }
  return true;
}

void ExifBlockEditor::putValue(uint8_t* out, uint32_t v) const {
  for (int i = 0; i < 4; ++i) out[big_ ? i : 3 - i] = uint8_t(v >> (24 - 8 * i));
}

bool ExifBlockEditor::setText(ExifIfd ifd, uint16_t tag, const std::string& text, std::string& failure) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return set(ifd, tag, kAscii, uint32_t(bytes.size()), bytes, failure);
}

bool ExifBlockEditor::setNumber(ExifIfd ifd, uint16_t tag, uint32_t v, std::string& failure) {
  uint16_t type = 0;
  uint32_t count = 0;
  std::span<const uint8_t> old;
  const bool present = value(ifd, tag, type, count, old);
  // The type the file chose where the value still fits it.
  const bool asShort = v <= 0xFFFF && (!present || type == kShort);
  uint8_t bytes[4] = {};
  if (asShort) {
    bytes[big_ ? 0 : 1] = uint8_t(v >> 8);
    bytes[big_ ? 1 : 0] = uint8_t(v);
    return set(ifd, tag, kShort, 1, std::span<const uint8_t>(bytes, 2), failure);
  }
  putValue(bytes, v);
  return set(ifd, tag, kLong, 1, bytes, failure);
}

bool ExifBlockEditor::thumbnail(std::span<const uint8_t>& jpeg) const {
  uint32_t at = 0, length = 0;
  if (!number(ExifIfd::thumbnail, kThumbOffset, at) || !number(ExifIfd::thumbnail, kThumbLength, length) ||
      length == 0 || uint64_t(at) + length > tiff_.size())
    return false;
  jpeg = std::span<const uint8_t>(tiff_.data() + at, length);
  return true;
}

bool ExifBlockEditor::setThumbnail(std::span<const uint8_t> jpeg, std::string& failure) {
  uint32_t at = 0, length = 0;
  if (!number(ExifIfd::thumbnail, kThumbOffset, at) || !number(ExifIfd::thumbnail, kThumbLength, length) ||
      uint64_t(at) + length > tiff_.size()) {
    failure = "JPEG: the EXIF block has no thumbnail to replace";
    return false;
  }
  changed_ = true;
  if (jpeg.size() <= length) {
    std::memset(tiff_.data() + at, 0, length);
    std::memcpy(tiff_.data() + at, jpeg.data(), jpeg.size());
  } else {
    at = append(jpeg);
    if (!setNumber(ExifIfd::thumbnail, kThumbOffset, at, failure)) return false;
  }
  return setNumber(ExifIfd::thumbnail, kThumbLength, uint32_t(jpeg.size()), failure);
}

bool ExifBlockEditor::tooLarge(std::string& failure) const {
  failure = "JPEG: the EXIF block would grow to " + std::to_string(tiff_.size() + 6) +
            " bytes, more than one segment holds (65533)";
  return false;
}

bool ExifBlockEditor::payload(std::vector<uint8_t>& out, std::string& failure) const {
  if (tiff_.size() + 6 > kMaxSegmentPayload) return tooLarge(failure);
  out.assign(kExifHeader, kExifHeader + 6);
  out.insert(out.end(), tiff_.begin(), tiff_.end());
  return true;
}

// ---------------------------------------------------------------------------
// The record's fields into a block

bool applyRecordToExif(const TIOParamsVals& Params, ExifBlockEditor& Block, std::string& Failure) {
  // Texts the record holds and the block holds otherwise. An empty field means "absent" in the record,
  // which a record read from another file or left empty would otherwise turn into a deletion.
  auto text = [&](ExifIfd ifd, uint16_t tag, const std::string& wanted) {
    if (wanted.empty()) return true;
    std::string current;
    if (Block.text(ifd, tag, current) && current == wanted) return true;
    return Block.setText(ifd, tag, wanted, Failure);
  };
  for (const tiff::exif::TextTag& t : tiff::exif::kImageTexts)
    if (!text(ExifIfd::image, t.tag, Params.*t.field)) return false;
  for (const tiff::exif::ExifText& t : tiff::exif::kExifTexts)
    if (!t.inEntry && !text(ExifIfd::exif, t.tag, Params.*t.field)) return false;
  auto number = [&](ExifIfd ifd, uint16_t tag, int32_t wanted) {
    uint32_t current = 0;
    if (wanted <= 0 || (Block.number(ifd, tag, current) && current == uint32_t(wanted))) return true;
    return Block.setNumber(ifd, tag, uint32_t(wanted), Failure);
  };
  // The orientation where the block has one: none reads as upright (EXIF 2.3 section 4.6.4).
  if (Block.has(ExifIfd::image, kOrientation) || Params.EXIFOrientation > 1)
    if (!number(ExifIfd::image, kOrientation, Params.EXIFOrientation)) return false;
  const auto& tags = Params.EXIFTagList;
  auto recorded = [&](uint16_t tag) { return std::find(tags.begin(), tags.end(), tag) != tags.end(); };
  if (recorded(kPixelX) && !number(ExifIfd::exif, kPixelX, Params.EXIFPixelXDimension)) return false;
  if (recorded(kPixelY) && !number(ExifIfd::exif, kPixelY, Params.EXIFPixelYDimension)) return false;
  return true;
}

bool turnExifDimensions(ExifBlockEditor& Block, int32_t SourceWidth, int32_t SourceHeight, int32_t Width,
                        int32_t Height, bool Swapped, std::string& Failure) {
  const struct {
    ExifIfd ifd;
    uint16_t x, y;
  } kPairs[] = {{ExifIfd::image, kImageWidth, kImageLength}, {ExifIfd::exif, kPixelX, kPixelY}};
  for (const auto& pair : kPairs) {
    uint32_t x = 0, y = 0;
    if (!Block.number(pair.ifd, pair.x, x) || !Block.number(pair.ifd, pair.y, y)) continue;
    uint32_t nx = x, ny = y;
    if (x == uint32_t(SourceWidth) && y == uint32_t(SourceHeight)) {
      // The real size: a turn that trims an edge to whole blocks gives a slightly smaller picture.
      nx = uint32_t(Width);
      ny = uint32_t(Height);
    } else if (Swapped) {
      std::swap(nx, ny);  // what the camera wrote, turned with it
    }
    if ((nx != x && !Block.setNumber(pair.ifd, pair.x, nx, Failure)) ||
        (ny != y && !Block.setNumber(pair.ifd, pair.y, ny, Failure)))
      return false;
  }
  return true;
}

}  // namespace ie::detail::jpeg
