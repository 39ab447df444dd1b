// TIFF directories as read: the walk along the chain of IFDs, the entries of
// one IFD, and the typed getters over them. Every count and offset comes from
// the file, so each value is fetched only when all its bytes lie inside the
// stream; a directory that points outside reads as if the tag were absent.
#include <algorithm>
#include <cstring>
#include <set>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/formats/tiffilt/internal.h"

namespace ie::detail::tiff {

namespace {

// A chain longer than this is taken for a damaged one (no real file comes close).
constexpr int32_t kMaxDirectories = 65536;
// Texts longer than this are not read (TIFF texts are names and descriptions).
constexpr uint32_t kMaxText = 0xFFFFF;

uint16_t u16(const uint8_t* p, bool le) { return le ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }
uint32_t u32(const uint8_t* p, bool le) {
  return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
            : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool isInteger(uint16_t type) {
  return type == kByte || type == kAscii || type == kUndefined || type == kSByte || type == kShort ||
         type == kSShort || type == kLong || type == kSLong || type == kIfd;
}

// Value Index of Bytes (Count values of Type) as an integer; false for a type that is no integer.
bool integerAt(const uint8_t* bytes, uint16_t type, uint32_t index, bool le, int64_t& value) {
  switch (type) {
    case kByte:
    case kAscii:
    case kUndefined: value = bytes[index]; return true;
    case kSByte: value = int8_t(bytes[index]); return true;
    case kShort: value = u16(bytes + 2 * size_t(index), le); return true;
    case kSShort: value = int16_t(u16(bytes + 2 * size_t(index), le)); return true;
    case kLong:
    case kIfd: value = u32(bytes + 4 * size_t(index), le); return true;
    case kSLong: value = int32_t(u32(bytes + 4 * size_t(index), le)); return true;
    default: return false;
  }
}

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18), out += char(0x80 | ((c >> 12) & 0x3F)), out += char(0x80 | ((c >> 6) & 0x3F)),
        out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

int typeSize(uint16_t type) {
  static constexpr int kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < std::size(kSizes) ? kSizes[type] : 0;
}

TTIFFDirectory::TTIFFDirectory(TStream& Stream, bool LittleEndian, int64_t Base)
    : stream_(Stream), littleEndian_(LittleEndian), base_(Base), streamSize_(std::max<int64_t>(Stream.Size(), 0)) {}

bool TTIFFDirectory::readAt(int64_t position, void* buffer, int64_t size) const {
  if (position < 0 || size < 0 || position > streamSize_ || size > streamSize_ - position) return false;
  if (size == 0) return true;
  stream_.Seek(position, soBeginning);
  return stream_.Read(buffer, size) == size;
}

bool TTIFFDirectory::readEntries(int64_t at, uint16_t count) {
  // Entries that run past the stream's end are left out; the ones before them count.
  const int64_t whole = std::clamp<int64_t>((streamSize_ - at) / 12, 0, count);
  std::vector<uint8_t> raw(size_t(whole) * 12);
  if (!readAt(at, raw.data(), int64_t(raw.size()))) return false;
  entries_.resize(size_t(whole));
  for (size_t i = 0; i < entries_.size(); ++i) {
    const uint8_t* p = &raw[12 * i];
    TTIFFTagEntry& e = entries_[i];
    e.Tag = u16(p, littleEndian_);
    e.Type = u16(p + 2, littleEndian_);
    e.Count = u32(p + 4, littleEndian_);
    std::memcpy(e.Field, p + 8, 4);
  }
  loaded_ = true;
  return true;
}

bool TTIFFDirectory::IETIFFReadIFD(int32_t Wanted, uint32_t FirstOffset, int32_t& Counter) {
  Counter = 0;
  entries_.clear();
  loaded_ = false;
  std::set<int64_t> visited;
  int64_t offset = base_ + int64_t(FirstOffset);
  while (offset > 0 && Counter < kMaxDirectories) {
    visited.insert(offset);
    uint8_t two[2];
    if (!readAt(offset, two, 2)) break;
    const uint16_t count = u16(two, littleEndian_);
    if (count == 0) break;
    const int64_t entriesAt = offset + 2, end = entriesAt + int64_t(count) * 12;
    if (Counter == Wanted && !readEntries(entriesAt, count)) break;
    // An IFD that ends at the stream's end has no next offset and is not counted.
    if (end >= streamSize_) break;
    uint8_t four[4];
    if (!readAt(end, four, 4)) break;
    const int64_t next = base_ + int64_t(u32(four, littleEndian_));
    ++Counter;
    // A next offset into the header, outside the stream, or to an IFD met
    // before ends the chain: a loop would otherwise never end.
    if (next < base_ + 8 || next >= streamSize_ || visited.count(next)) break;
    offset = next;
  }
  return loaded_;
}

bool TTIFFDirectory::readSubIFD(uint32_t Offset) {
  entries_.clear();
  loaded_ = false;
  if (Offset == 0) return false;
  uint8_t two[2];
  const int64_t at = base_ + int64_t(Offset);
  if (!readAt(at, two, 2)) return false;
  const uint16_t count = u16(two, littleEndian_);
  return count > 0 && readEntries(at + 2, count);
}

void TTIFFDirectory::addMissing(const TTIFFDirectory& Other) {
  for (const TTIFFTagEntry& e : Other.entries_)
    if (!has(e.Tag)) entries_.push_back(e);
  loaded_ = loaded_ || Other.loaded_;
}

const TTIFFTagEntry* TTIFFDirectory::IETIFFFindTag(uint16_t Tag) const {
  for (const TTIFFTagEntry& e : entries_)
    if (e.Tag == Tag) return &e;
  return nullptr;
}

uint32_t TTIFFDirectory::fieldValue(const TTIFFTagEntry& Entry) const { return u32(Entry.Field, littleEndian_); }

int64_t TTIFFDirectory::valuePosition(const TTIFFTagEntry& Entry, int64_t Size) const {
  const int64_t at = base_ + int64_t(fieldValue(Entry));
  if (Size < 0 || at > streamSize_ || Size > streamSize_ - at) return -1;
  return at;
}

bool TTIFFDirectory::IETIFFGetTagBlob(uint16_t Tag, std::vector<uint8_t>& Bytes, int UnitSize) const {
  Bytes.clear();
  const TTIFFTagEntry* e = IETIFFFindTag(Tag);
  if (!e) return false;
  const int unit = UnitSize > 0 ? UnitSize : typeSize(e->Type);
  if (unit == 0) return false;
  const int64_t size = int64_t(e->Count) * unit;  // at most 2^32 x 8: no overflow in 64 bits
  if (size <= 4) {
    Bytes.assign(e->Field, e->Field + size);
    return true;
  }
  const int64_t at = valuePosition(*e, size);
  if (at < 0) return false;
  Bytes.resize(size_t(size));
  return readAt(at, Bytes.data(), size) || (Bytes.clear(), false);
}

int64_t TTIFFDirectory::IETIFFGetTagIntAt(uint16_t Tag, uint32_t Index, int64_t Default) const {
  const TTIFFTagEntry* e = IETIFFFindTag(Tag);
  if (!e || Index >= e->Count) return Default;
  if (!isInteger(e->Type)) return Index == 0 ? int64_t(fieldValue(*e)) : Default;
  const int size = typeSize(e->Type);
  int64_t value = 0;
  if (int64_t(e->Count) * size <= 4) {
    integerAt(e->Field, e->Type, Index, littleEndian_, value);
    return value;
  }
  const int64_t at = valuePosition(*e, int64_t(e->Count) * size);
  uint8_t one[4];
  if (at < 0 || !readAt(at + int64_t(Index) * size, one, size)) return Default;
  integerAt(one, e->Type, 0, littleEndian_, value);
  return value;
}

std::vector<int64_t> TTIFFDirectory::IETIFFGetTagIntArray(uint16_t Tag) const {
  std::vector<int64_t> out;
  const TTIFFTagEntry* e = IETIFFFindTag(Tag);
  if (!e) return out;
  if (!isInteger(e->Type)) {
    if (e->Count > 0) out.push_back(fieldValue(*e));  // the value field, as the single getter gives it
    return out;
  }
  std::vector<uint8_t> bytes;
  if (!IETIFFGetTagBlob(Tag, bytes)) return out;
  out.resize(e->Count);
  for (uint32_t i = 0; i < e->Count; ++i) integerAt(bytes.data(), e->Type, i, littleEndian_, out[i]);
  return out;
}

double TTIFFDirectory::IETIFFGetTagRationalAt(uint16_t Tag, uint32_t Index, double Default) const {
  const TTIFFTagEntry* e = IETIFFFindTag(Tag);
  if (!e || Index >= e->Count) return Default;
  if (e->Type != kRational && e->Type != kSRational) return double(IETIFFGetTagIntAt(Tag, Index, int64_t(Default)));
  const int64_t at = valuePosition(*e, int64_t(e->Count) * 8);
  uint8_t pair[8];
  if (at < 0 || !readAt(at + int64_t(Index) * 8, pair, 8)) return Default;
  const int32_t num = int32_t(u32(pair, littleEndian_)), den = int32_t(u32(pair + 4, littleEndian_));
  return double(num) / double(den == 0 ? 1 : den);
}

std::string TTIFFDirectory::IETIFFGetTagString(uint16_t Tag) const {
  const TTIFFTagEntry* e = IETIFFFindTag(Tag);
  if (!e || e->Count > kMaxText) return {};
  std::vector<uint8_t> bytes;
  if (e->Count <= 4)
    bytes.assign(e->Field, e->Field + e->Count);  // short texts end at their NUL too
  else if (!IETIFFGetTagBlob(Tag, bytes, 1))
    return {};
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
  return std::string(bytes.begin(), bytes.end());
}

std::string TTIFFDirectory::IETIFFGetTagInlineString(uint16_t Tag) const {
  const TTIFFTagEntry* e = IETIFFFindTag(Tag);
  if (!e || e->Count == 0) return {};
  // A longer value is not in the entry: it is read as the text it is.
  if (e->Count > 4) return IETIFFGetTagString(Tag);
  return std::string(reinterpret_cast<const char*>(e->Field), e->Count);
}

std::string TTIFFDirectory::IETIFFGetTagWideString(uint16_t Tag) const {
  const TTIFFTagEntry* e = IETIFFFindTag(Tag);
  if (!e || e->Count > kMaxText) return {};
  std::vector<uint8_t> bytes;
  if (!IETIFFGetTagBlob(Tag, bytes, 1)) return {};
  size_t units = bytes.size() / 2;
  while (units > 0 && bytes[2 * units - 2] == 0 && bytes[2 * units - 1] == 0) --units;
  return utf16ToUtf8(bytes.data(), units, true);
}

std::string IEBytesToDottedText(const uint8_t* Bytes, size_t Count) {
  std::string out;
  for (size_t i = 0; i < Count; ++i) {
    if (i) out += '.';
    out += std::to_string(Bytes[i]);
  }
  return out;
}

std::vector<uint8_t> IEDottedTextToBytes(const std::string& Text) {
  std::vector<uint8_t> out;
  size_t start = 0;
  while (out.size() < 4 && start <= Text.size()) {
    size_t end = Text.find('.', start);
    if (end == std::string::npos) end = Text.size();
    out.push_back(uint8_t(IEStrToIntDefA(Text.substr(start, end - start), 0)));
    start = end + 1;
  }
  return out;
}

std::string utf16ToUtf8(const uint8_t* Bytes, size_t Units, bool LittleEndian) {
  std::string out;
  for (size_t i = 0; i < Units; ++i) {
    uint32_t c = u16(Bytes + 2 * i, LittleEndian);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < Units) {
      const uint32_t low = u16(Bytes + 2 * (i + 1), LittleEndian);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    appendUtf8(out, c);
  }
  return out;
}

std::vector<uint16_t> utf8ToUtf16(const std::string& Text) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < Text.size();) {
    const uint8_t b = uint8_t(Text[i]);
    uint32_t c = 0xFFFD;
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > Text.size()) {
      ++i;  // a stray byte: one replacement character
    } else {
      c = n == 1 ? b : b & (0x7F >> n);
      for (size_t k = 1; k < n; ++k) c = c << 6 | (uint8_t(Text[i + k]) & 0x3F);
      i += n;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(uint16_t(0xD800 + (c >> 10)));
      out.push_back(uint16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(uint16_t(c));
    }
  }
  return out;
}

}  // namespace ie::detail::tiff
