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
constexpr uint16_t kShort = 3, kLong = 4, kAscii = 2, kRational = 5;
constexpr uint16_t kImageWidth = 256, kImageLength = 257;
constexpr uint16_t kCompression = 259, kXResolution = 282, kYResolution = 283, kResolutionUnit = 296;
constexpr uint16_t kPixelX = 40962, kPixelY = 40963;
constexpr uint16_t kThumbOffset = 513, kThumbLength = 514;
constexpr uint16_t kInteropIFD = 40965;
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
    case ExifIfd::thumbnail:
      at = u32(nextLink());
      if (at == first) return 0;  // a chain that leads back to its start holds no thumbnail's directory
      break;
  }
  uint16_t n = 0;
  return directory(at, n) ? at : 0;
}

ExifBlockEditor::Reach ExifBlockEditor::reach(uint32_t was, uint32_t now) const {
  Reach r;
  // The first directory's chain, and the directories its pointer tags lead to; each directory once, so
  // that one reached by two pointers (an interoperability pointer at the first directory, an EXIF
  // directory whose interoperability pointer leads back to itself) is taken once, and a loop ends.
  std::vector<std::pair<uint32_t, bool>> pending;  // a directory, and whether it is one of the chain
  auto follow = [&](uint32_t pointer, bool chain) {
    r.pointers.push_back(pointer);
    const uint32_t at = u32(pointer);
    pending.emplace_back(was && at == was ? now : at, chain);
  };
  follow(4, true);
  while (!pending.empty()) {
    const auto [at, chain] = pending.back();
    pending.pop_back();
    uint16_t count = 0;
    if (!directory(at, count) || std::find(r.directories.begin(), r.directories.end(), at) != r.directories.end())
      continue;
    r.directories.push_back(at);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t e = at + 2 + i * 12;
      const uint16_t tag = u16(e);
      if (tag == tiff::exif::kExifIFD || tag == tiff::exif::kGpsIFD || tag == kInteropIFD) follow(e + 8, false);
    }
    const uint32_t link = at + 2 + uint32_t(count) * 12;
    if (chain && uint64_t(link) + 4 <= tiff_.size()) follow(link, true);
  }
  return r;
}

uint32_t ExifBlockEditor::nextLink() const {
  // The first directory was checked when the block was opened, and every edit keeps it whole.
  const uint32_t first = u32(4);
  return first + 2 + uint32_t(u16(first)) * 12;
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
    if (ifd == ExifIfd::image) {
      failure = "JPEG: the EXIF block has no directory for tag " + std::to_string(tag);
      return false;
    }
    // A new directory, empty: the thumbnail's follows the first one in its chain, an EXIF or GPS
    // directory is pointed at from the first one.
    const uint8_t empty[6] = {};
    dir = append(empty);
    if (ifd == ExifIfd::thumbnail) {
      if (uint64_t(nextLink()) + 4 > tiff_.size()) {
        failure = "JPEG: the EXIF block's first directory has no room for a link to a thumbnail";
        return false;
      }
      put32(nextLink(), dir);
    } else {
      uint8_t pointer[4];
      putValue(pointer, dir);
      if (!set(ExifIfd::image, ifd == ExifIfd::exif ? tiff::exif::kExifIFD : tiff::exif::kGpsIFD, kLong, 1, pointer,
               failure))
        return false;
    }
  }
  changed_ = true;
  const uint32_t size = uint32_t(bytes.size());
  if (const uint32_t e = entry(dir, tag)) {
    replaceValue(e, type, count, bytes);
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
  // Every pointer at the old directory now points at the new one, whichever directory it stands in (the
  // moved one's own among them): the old bytes, left where they were, are reached by none, so no reader
  // finds a second, stale copy of the directory.
  for (const uint32_t pointer : reach(dir, moved).pointers)
    if (u32(pointer) == dir) put32(pointer, moved);
  return true;
}

void ExifBlockEditor::replaceValue(uint32_t e, uint16_t type, uint32_t count, std::span<const uint8_t> bytes) {
  changed_ = true;
  const uint32_t size = uint32_t(bytes.size());
  const uint64_t oldSize = uint64_t(u32(e + 4)) * typeSize(u16(e + 2));
  const uint32_t oldAt = u32(e + 8);
  // A text stored without its closing NUL (cameras write dates so, 19 bytes) takes a new text of its
  // length the same way, in its place, so that the block keeps its layout.
  if (type == kAscii && u16(e + 2) == kAscii && oldSize > 4 && size == oldSize + 1 && bytes.back() == 0 &&
      uint64_t(oldAt) + oldSize <= tiff_.size() && tiff_[oldAt + oldSize - 1] != 0) {
    std::memcpy(tiff_.data() + oldAt, bytes.data(), size - 1);
    return;
  }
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
}

bool ExifBlockEditor::setEveryCopy(ExifIfd ifd, uint16_t tag, std::string& failure) {
  uint16_t type = 0;
  uint32_t count = 0;
  std::span<const uint8_t> bytes;
  if (!value(ifd, tag, type, count, bytes)) return true;
  const std::vector<uint8_t> held(bytes.begin(), bytes.end());
  const uint32_t home = directoryOffset(ifd);
  for (const uint32_t dir : reach().directories)
    if (const uint32_t e = dir == home ? 0 : entry(dir, tag)) replaceValue(e, type, count, held);
  return tiff_.size() + 6 <= kMaxSegmentPayload || tooLarge(failure);
}

bool ExifBlockEditor::removeEveryCopy(uint16_t tag) {
  bool removed = false;
  for (const uint32_t dir : reach().directories) removed = removeAt(dir, tag) || removed;
  return removed;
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

bool ExifBlockEditor::copyEntry(const ExifBlockEditor& from, ExifIfd ifd, uint16_t tag, std::string& failure) {
  uint16_t type = 0;
  uint32_t count = 0;
  std::span<const uint8_t> bytes;
  if (!from.value(ifd, tag, type, count, bytes)) {
    failure = "JPEG: tag " + std::to_string(tag) + " has no value to copy";
    return false;
  }
  std::vector<uint8_t> value(bytes.begin(), bytes.end());
  if (from.big_ != big_) {
    // Each number of the value in this block's byte order; a rational is two numbers.
    const uint32_t unit = type == 5 || type == 10 ? 4 : typeSize(type);
    if (unit > 1)
      for (size_t at = 0; at + unit <= value.size(); at += unit)
        std::reverse(value.begin() + long(at), value.begin() + long(at + unit));
  }
  return set(ifd, tag, type, count, value, failure);
}

bool ExifBlockEditor::remove(ExifIfd ifd, uint16_t tag) { return removeAt(directoryOffset(ifd), tag); }

bool ExifBlockEditor::removeAt(uint32_t dir, uint16_t tag) {
  const uint32_t e = entry(dir, tag);
  if (!e) return false;
  // The later entries and the link after them move up by one entry; every value stays where it is.
  const uint16_t count = u16(dir);
  const uint32_t end = dir + 2 + uint32_t(count) * 12;
  const uint32_t tail = uint64_t(end) + 4 <= tiff_.size() ? end + 4 : end;
  std::memmove(tiff_.data() + e, tiff_.data() + e + 12, tail - e - 12);
  std::memset(tiff_.data() + tail - 12, 0, 12);
  put16(dir, uint16_t(count - 1));
  changed_ = true;
  return true;
}

bool ExifBlockEditor::removeThumbnail() {
  if (!directoryOffset(ExifIfd::thumbnail)) return false;
  put32(nextLink(), 0);
  changed_ = true;
  return true;
}

bool ExifBlockEditor::setLong(ExifIfd ifd, uint16_t tag, uint32_t v, std::string& failure) {
  uint8_t bytes[4];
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
    // A thumbnail directory as EXIF 2.3 section 4.5.4 asks for a JPEG thumbnail: old-style JPEG
    // compression, the resolution, and where the picture lies. The directory is made whole first and
    // the picture put after it, at the end of the block, as cameras write them: readers that take the
    // thumbnail's directory to run to the end of the block find the picture there (written before
    // its directory, the thumbnail would be a directory's length long to them, and none).
    uint8_t resolution[8];
    putValue(resolution, 72);
    putValue(resolution + 4, 1);
    if (!setNumber(ExifIfd::thumbnail, kCompression, 6, failure) ||
        !set(ExifIfd::thumbnail, kXResolution, kRational, 1, resolution, failure) ||
        !set(ExifIfd::thumbnail, kYResolution, kRational, 1, resolution, failure) ||
        !setNumber(ExifIfd::thumbnail, kResolutionUnit, 2, failure) ||
        !setLong(ExifIfd::thumbnail, kThumbOffset, 0, failure) ||
        !setLong(ExifIfd::thumbnail, kThumbLength, uint32_t(jpeg.size()), failure))
      return false;
    // The entry stands now: its offset is written in place, the directory stays before the picture.
    at = append(jpeg);
    return setLong(ExifIfd::thumbnail, kThumbOffset, at, failure);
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

bool setExifDimensions(ExifBlockEditor& Block, int32_t Width, int32_t Height, std::string& Failure) {
  const struct {
    ExifIfd ifd;
    uint16_t tag;
    uint32_t value;
  } kDimensions[] = {{ExifIfd::image, kImageWidth, uint32_t(Width)},
                     {ExifIfd::image, kImageLength, uint32_t(Height)},
                     {ExifIfd::exif, kPixelX, uint32_t(Width)},
                     {ExifIfd::exif, kPixelY, uint32_t(Height)}};
  for (const auto& d : kDimensions) {
    uint32_t now = 0;
    // Each tag the block has, in the form it has where that holds the value (setNumber).
    if (Block.has(d.ifd, d.tag) && !(Block.number(d.ifd, d.tag, now) && now == d.value) &&
        !Block.setNumber(d.ifd, d.tag, d.value, Failure))
      return false;
  }
  return true;
}

}  // namespace ie::detail::jpeg
