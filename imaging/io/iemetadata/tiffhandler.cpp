// A TIFF structure held in memory: every IFD of the page chain with its
// values, the directories its EXIF, GPS and interoperability pointers name,
// and the image data its offset tags point at, all copied out of the file so
// that the structure can be changed and written again with new offsets.
//
// The file decides nothing about memory or control flow on its own: every
// count and offset is checked in 64 bits against the bytes there are, the
// directories visited are remembered (a chain or pointer that loops ends
// there), sub-directories nest only so deep, and all copies together stay
// within a budget of the file's own size.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "imaging/io/iemetadata.h"
#include "imaging/io/varadivio/internal.h"

namespace {

using TEntry = TIETIFFHandler::TEntry;
using TEntries = TIETIFFHandler::TEntries;

constexpr int kMaxSubIFDDepth = 4;
constexpr uint64_t kMaxStructure = uint64_t(1) << 31;  // offsets are 32-bit: a larger file is not taken

// Bytes per value of the TIFF 6.0 field types; 0: a type the handler does not know.
uint32_t typeSize(uint16_t type) {
  static constexpr uint8_t kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < 13 ? kSizes[type] : 0;
}

bool isSubIFDTag(uint16_t tag) { return tag == 34665 || tag == 34853 || tag == 40965; }

// The byte-count tag that goes with an image-data offset tag, 0 for other tags.
uint16_t pairedCountTag(uint16_t tag, uint16_t version) {
  switch (tag) {
    case 273: return 279;
    case 324: return 325;
    case 513: return 514;
    case 48320: return version == 444 ? 48321 : 0;
    case 48322: return version == 444 ? 48323 : 0;
    default: return 0;
  }
}

struct Order {
  bool motorola;
  uint16_t u16(const uint8_t* p) const { return motorola ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8); }
  uint32_t u32(const uint8_t* p) const {
    return motorola ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                    : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  void put16(uint8_t* p, uint16_t v) const {
    if (motorola) p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
    else p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
  }
  void put32(uint8_t* p, uint32_t v) const {
    if (motorola) p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
    else p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
  }
};

const uint8_t* valueBytes(const TEntry& e) {
  return uint64_t(e.Count) * typeSize(e.Type) > 4 ? e.Data.data() : e.Value;
}

// Element Index of an integer-typed entry; false for other types or beyond the count.
bool integerValue(const TEntry& e, uint32_t index, const Order& o, int64_t& out) {
  if (index >= e.Count || e.IsOffsetTag) return false;
  const uint8_t* p = valueBytes(e);
  const uint32_t size = typeSize(e.Type);
  if (!p || uint64_t(index + 1) * size > std::max<uint64_t>(e.Data.size(), 4)) return false;
  p += size_t(index) * size;
  switch (e.Type) {
    case ieTIFFByte: case ieTIFFAscii: case ieTIFFUndefined: out = p[0]; return true;
    case ieTIFFSByte: out = int8_t(p[0]); return true;
    case ieTIFFShort: case ieTIFFSShort: out = o.u16(p); return true;
    case ieTIFFLong: out = o.u32(p); return true;
    case ieTIFFSLong: out = int32_t(o.u32(p)); return true;
    default: return false;
  }
}

class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, Order order, uint16_t version)
      : bytes_(bytes), o_(order), version_(version), budget_(uint64_t(bytes.size()) * 2 + 65536) {}

  // The IFD at Offset into Entries; its next-IFD offset into Next (0 when none).
  bool readIFD(uint64_t offset, TEntries& entries, int depth, uint32_t& next) {
    next = 0;
    if (!visited_.insert(offset).second || offset + 2 > bytes_.size()) return false;
    const uint16_t count = o_.u16(&bytes_[size_t(offset)]);
    uint64_t at = offset + 2;
    for (uint32_t i = 0; i < count; ++i, at += 12) {
      if (at + 12 > bytes_.size()) return true;  // cut short: the entries before stay
      readEntry(&bytes_[size_t(at)], entries, depth);
    }
    placeImageData(entries);
    dropOldJpegStrips(entries);
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
    if (at + 4 <= bytes_.size()) next = o_.u32(&bytes_[size_t(at)]);
    return true;
  }
  bool seen(uint64_t offset) const { return visited_.count(offset) != 0; }

 private:
  bool spend(uint64_t n) {
    if (n > budget_) return false;
    budget_ -= n;
    return true;
  }

  void readEntry(const uint8_t* p, TEntries& entries, int depth) {
    TEntry e;
    e.Tag = o_.u16(p);
    e.Type = o_.u16(p + 2);
    e.Count = o_.u32(p + 4);
    std::memcpy(e.Value, p + 8, 4);
    const uint32_t size = typeSize(e.Type);
    if (size == 0) return;  // a type without a size cannot be placed
    const uint64_t length = uint64_t(e.Count) * size;
    if (length > 4) {
      const uint64_t offset = o_.u32(e.Value);
      if (length >= bytes_.size() || offset + length > bytes_.size() || !spend(length)) return;
      e.Data.assign(bytes_.begin() + std::ptrdiff_t(offset), bytes_.begin() + std::ptrdiff_t(offset + length));
    }
    if (isSubIFDTag(e.Tag)) {
      int64_t where = 0;
      if (depth >= kMaxSubIFDDepth || !integerValue(e, 0, o_, where) || where <= 0 || seen(uint64_t(where))) return;
      auto nested = std::make_unique<TEntries>();
      uint32_t ignored = 0;  // nested directories have no chain
      if (!readIFD(uint64_t(where), *nested, depth + 1, ignored)) return;
      e.SubIFD = std::move(nested);
    }
    entries.push_back(std::move(e));
  }

  // Copies the data each offset tag points at; a tag whose data is not all
  // in the file is dropped.
  void placeImageData(TEntries& entries) {
    for (size_t i = 0; i < entries.size();) {
      TEntry& e = entries[i];
      const uint16_t pair = pairedCountTag(e.Tag, version_);
      if (!pair || e.SubIFD) {
        ++i;
        continue;
      }
      const int32_t pairIndex = TIETIFFHandler::FindTagInList(entries, pair);
      std::vector<std::vector<uint8_t>> blocks;
      bool ok = true;
      for (uint32_t j = 0; j < e.Count && ok; ++j) {
        int64_t offset = 0, size = 0;
        ok = integerValue(e, j, o_, offset);
        if (ok && pairIndex >= 0 && !integerValue(entries[size_t(pairIndex)], j, o_, size)) size = 0;
        ok = ok && offset >= 0 && size >= 0 && uint64_t(offset) + uint64_t(size) <= bytes_.size() &&
             spend(uint64_t(size));
        if (ok)
          blocks.emplace_back(bytes_.begin() + std::ptrdiff_t(offset), bytes_.begin() + std::ptrdiff_t(offset + size));
      }
      if (!ok) {
        entries.erase(entries.begin() + std::ptrdiff_t(i));
        continue;
      }
      e.Blocks = std::move(blocks);
      e.IsOffsetTag = true;
      e.Type = ieTIFFLong;
      e.Data.clear();
      std::memset(e.Value, 0, 4);
      ++i;
    }
  }

  // An old-style JPEG page keeps its interchange stream (513) alone: strips
  // and tables that duplicate it go, and a strip offset into its scan is
  // written again.
  void dropOldJpegStrips(TEntries& entries) {
    const int32_t compression = TIETIFFHandler::FindTagInList(entries, 259);
    int64_t value = 0;
    if (compression < 0 || !integerValue(entries[size_t(compression)], 0, o_, value) || value != 6) return;
    if (TIETIFFHandler::FindTagInList(entries, 273) < 0 || TIETIFFHandler::FindTagInList(entries, 513) < 0) return;
    for (uint16_t tag : {273, 519, 520, 521}) {
      const int32_t at = TIETIFFHandler::FindTagInList(entries, tag);
      if (at >= 0) entries.erase(entries.begin() + at);
    }
  }

  std::span<const uint8_t> bytes_;
  Order o_;
  uint16_t version_;
  uint64_t budget_;
  std::set<uint64_t> visited_;
};

// ---------------------------------------------------------------------------
// Writing: the whole structure is laid out in memory first, at its final
// positions, and goes to the stream in one piece.

class Writer {
 public:
  Writer(Order order, uint64_t base) : o_(order), base_(base) {}
  std::vector<uint8_t> out;

  bool fits() const { return base_ + out.size() <= UINT32_MAX; }
  uint32_t position() const { return uint32_t(base_ + out.size()); }
  void alignEven() {
    if ((base_ + out.size()) % 2) out.push_back(0);
  }
  size_t reserve(size_t n) {
    const size_t at = out.size();
    out.resize(at + n, 0);
    return at;
  }

  // Writes the IFD with its data after it; returns where its next-IFD field is.
  size_t writeIFD(const TEntries& entries, bool isPage) {
    alignEven();
    // An old-style JPEG page without strip offsets gets one at its scan. An
    // interchange stream without a scan gets none: a strip offset pointing at
    // no scan would send a reader into the wrong bytes.
    const TEntry* oldJpeg = nullptr;
    int64_t scanOffset = -1;
    if (isPage && TIETIFFHandler::FindTagInList(entries, 273) < 0) {
      const int32_t at = TIETIFFHandler::FindTagInList(entries, 513);
      if (at >= 0 && !entries[size_t(at)].Blocks.empty()) {
        oldJpeg = &entries[size_t(at)];
        scanOffset = findScan(entries, *oldJpeg);
      }
    }
    const bool addStrip = oldJpeg && scanOffset >= 0;
    const size_t count = entries.size() + (addStrip ? 1 : 0);
    const size_t ifd = reserve(2 + 12 * count + 4);
    o_.put16(&out[ifd], uint16_t(count));
    size_t slot = ifd + 2;
    uint32_t scanPosition = 0;
    for (const TEntry& e : entries) {
      uint8_t value[4] = {};
      std::memcpy(value, e.Value, 4);
      uint32_t countField = e.Count;
      if (e.IsOffsetTag) {
        std::vector<uint32_t> positions;
        for (const std::vector<uint8_t>& block : e.Blocks) {
          positions.push_back(position());
          out.insert(out.end(), block.begin(), block.end());
        }
        if (&e == oldJpeg) scanPosition = positions[0] + uint32_t(scanOffset);
        countField = uint32_t(positions.size());
        if (positions.size() == 1) {
          o_.put32(value, positions[0]);
        } else if (positions.size() > 1) {
          alignEven();
          o_.put32(value, position());
          const size_t at = reserve(4 * positions.size());
          for (size_t i = 0; i < positions.size(); ++i) o_.put32(&out[at + 4 * i], positions[i]);
        }
      } else if (e.SubIFD) {
        alignEven();
        o_.put32(value, position());
        writeIFD(*e.SubIFD, false);  // its next-IFD field stays 0
      } else if (uint64_t(e.Count) * typeSize(e.Type) > 4) {
        alignEven();
        o_.put32(value, position());
        out.insert(out.end(), e.Data.begin(), e.Data.end());
      }
      writeEntry(slot, e.Tag, e.Type, countField, value);
      slot += 12;
    }
    if (addStrip) {
      uint8_t value[4];
      o_.put32(value, scanPosition);
      writeEntry(slot, 273, ieTIFFLong, 1, value);
      slot += 12;
    }
    return slot;  // the next-IFD field, 0 until a page follows
  }

  void patch32(size_t at, uint32_t v) { o_.put32(&out[at], v); }

 private:
  void writeEntry(size_t at, uint16_t tag, uint16_t type, uint32_t count, const uint8_t value[4]) {
    o_.put16(&out[at], tag);
    o_.put16(&out[at + 2], type);
    o_.put32(&out[at + 4], count);
    std::memcpy(&out[at + 8], value, 4);
  }
  // The start of scan (FF DA) in the interchange stream, within the length 514 gives.
  int64_t findScan(const TEntries& entries, const TEntry& jpeg) const {
    const std::vector<uint8_t>& block = jpeg.Blocks[0];
    size_t limit = block.size();
    const int32_t lengthAt = TIETIFFHandler::FindTagInList(entries, 514);
    int64_t length = 0;
    if (lengthAt >= 0 && integerValue(entries[size_t(lengthAt)], 0, o_, length) && length >= 0)
      limit = std::min(limit, size_t(length));
    for (size_t i = 0; i + 1 < limit; ++i)
      if (block[i] == 0xFF && block[i + 1] == 0xDA) return int64_t(i);
    return -1;
  }
  Order o_;
  uint64_t base_;
};

// The number a text names, spaces around it allowed.
double numberOfText(const std::string& text, uint16_t tag) {
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  if (first != std::string::npos) {
    const std::string trimmed = text.substr(first, last - first + 1);
    std::istringstream in(trimmed);
    in.imbue(std::locale::classic());
    double value = 0;
    if (in >> value && in.peek() == std::char_traits<char>::eof() && std::isfinite(value)) return value;
  }
  throw std::invalid_argument("TIFF tag " + std::to_string(tag) + ": \"" + text + "\" is not a number");
}

std::string textOfValue(const TIETIFFHandler::TValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", std::get<double>(value));
  return buffer;
}

void sortDeep(TEntries& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
  for (TEntry& e : entries)
    if (e.SubIFD) sortDeep(*e.SubIFD);
}

}  // namespace

TIETIFFHandler::TEntry TIETIFFHandler::TEntry::Clone() const {
  TEntry copy;
  copy.Tag = Tag;
  copy.Type = Type;
  copy.Count = Count;
  std::memcpy(copy.Value, Value, 4);
  copy.Data = Data;
  copy.Blocks = Blocks;
  copy.IsOffsetTag = IsOffsetTag;
  if (SubIFD) {
    copy.SubIFD = std::make_unique<TEntries>();
    for (const TEntry& e : *SubIFD) copy.SubIFD->push_back(e.Clone());
  }
  return copy;
}

TIETIFFHandler::TIETIFFHandler() = default;
TIETIFFHandler::TIETIFFHandler(TStream& Stream) { ReadStream(Stream); }
TIETIFFHandler::TIETIFFHandler(const std::string& FileName) { ReadFile(FileName); }

bool TIETIFFHandler::ReadFile(const std::string& FileName) {
  if (!IEFileExists(FileName)) return false;
  try {
    TIEWideFileStream file(FileName, 0x20);
    return ReadStream(file);
  } catch (...) {
    Clear();
    return false;
  }
}

bool TIETIFFHandler::ReadStream(TStream& Stream) {
  Clear();
  motorola_ = false;
  version_ = 42;
  std::vector<uint8_t> bytes;
  int64_t start = 0;
  try {
    start = Stream.Position();
    const int64_t size = Stream.Size();
    if (size < 0 || uint64_t(size) > kMaxStructure || start < 0 || start > size) return false;
    // Offsets count from the stream's start, so the whole stream is taken.
    bytes.resize(size_t(size));
    Stream.SetPosition(0);
    if (size > 0 && Stream.Read(bytes.data(), size) != size) return false;
    Stream.SetPosition(start);
  } catch (...) {
    return false;
  }
  if (uint64_t(start) + 8 > bytes.size()) return false;
  const uint8_t* h = &bytes[size_t(start)];
  if (!((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))) return false;
  motorola_ = h[0] == 'M';
  const Order o{motorola_};
  version_ = o.u16(h + 2);
  Reader reader(bytes, o, version_);
  uint32_t offset = o.u32(h + 4);
  while (offset != 0 && offset < bytes.size() && !reader.seen(offset)) {
    TEntries page;
    uint32_t next = 0;
    if (!reader.readIFD(offset, page, 0, next)) break;
    pages_.push_back(std::move(page));
    if (next == offset) break;
    offset = next;
  }
  return true;
}

void TIETIFFHandler::DeletePage(int32_t Index) {
  if (Index >= 0 && Index < GetPagesCount()) pages_.erase(pages_.begin() + Index);
}

TIETIFFHandler::TEntries* TIETIFFHandler::GetPage(int32_t Index) {
  return Index >= 0 && Index < GetPagesCount() ? &pages_[size_t(Index)] : nullptr;
}

int32_t TIETIFFHandler::FindTagInList(const TEntries& Entries, uint16_t Tag) {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i].Tag == Tag) return int32_t(i);
  return -1;
}

int32_t TIETIFFHandler::FindTag(int32_t Page, uint16_t Tag) const {
  if (Page < 0 || Page >= GetPagesCount()) return -1;
  return FindTagInList(pages_[size_t(Page)], Tag);
}

int32_t TIETIFFHandler::GetTagValue(const TEntries& Entries, uint16_t Tag, int32_t ValueIndex) const {
  const int32_t at = FindTagInList(Entries, Tag);
  int64_t v = 0;
  if (at < 0 || ValueIndex < 0 || !integerValue(Entries[size_t(at)], uint32_t(ValueIndex), Order{motorola_}, v))
    return 0;
  return int32_t(v);
}

void TIETIFFHandler::DeleteTagEntry(TEntries& Entries, int32_t Index, bool) {
  // The entry owns its value, its directory and its data blocks alike.
  if (Index >= 0 && size_t(Index) < Entries.size()) Entries.erase(Entries.begin() + Index);
}

void TIETIFFHandler::SetTagValue(TEntries& Entries, uint16_t Tag, const TValue& Value, uint16_t FieldType) {
  const uint32_t size = typeSize(FieldType);
  if (size == 0) return;
  // The value is converted to the field's kind: a number becomes its text
  // for ASCII, and a text its number for the numeric types. A text that is
  // no number is refused before anything changes, rather than stored as 0.
  double number = 0;
  if (const auto* i = std::get_if<int64_t>(&Value)) number = double(*i);
  else if (const auto* d = std::get_if<double>(&Value)) number = *d;
  else if (FieldType != ieTIFFAscii) number = numberOfText(std::get<std::string>(Value), Tag);
  DeleteTagEntry(Entries, FindTagInList(Entries, Tag), true);
  const Order o{motorola_};
  TEntry e;
  e.Tag = Tag;
  e.Type = FieldType;
  std::vector<uint8_t> bytes;
  auto integer = [&]() -> int64_t {
    if (const auto* i = std::get_if<int64_t>(&Value)) return *i;
    return std::isfinite(number) && std::fabs(number) < 9e18 ? int64_t(number) : 0;
  };
  switch (FieldType) {
    case ieTIFFAscii: {
      const std::string text = textOfValue(Value);
      bytes.assign(text.begin(), text.end());
      bytes.push_back(0);
      break;
    }
    case ieTIFFByte: case ieTIFFSByte: case ieTIFFUndefined: bytes = {uint8_t(integer())}; break;
    case ieTIFFShort: case ieTIFFSShort:
      bytes.resize(2);
      o.put16(bytes.data(), uint16_t(integer()));
      break;
    case ieTIFFLong: case ieTIFFSLong:
      bytes.resize(4);
      o.put32(bytes.data(), uint32_t(integer()));
      break;
    case ieTIFFRational: case ieTIFFSRational: {
      // Four decimals: the numerator over 10000.
      const double scaled = number * 10000.0;
      const int64_t numerator = std::isfinite(scaled) && std::fabs(scaled) < 4e9 ? int64_t(scaled) : 0;
      bytes.resize(8);
      o.put32(bytes.data(), uint32_t(numerator));
      o.put32(bytes.data() + 4, 10000);
      break;
    }
    case ieTIFFFloat: {
      const float f = float(number);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      bytes.resize(4);
      o.put32(bytes.data(), u);
      break;
    }
    case ieTIFFDouble: {
      uint64_t u;
      std::memcpy(&u, &number, 8);
      bytes.resize(8);
      // The two halves in the file's order.
      o.put32(bytes.data() + (motorola_ ? 0 : 4), uint32_t(u >> 32));
      o.put32(bytes.data() + (motorola_ ? 4 : 0), uint32_t(u));
      break;
    }
    default: return;
  }
  e.Count = FieldType == ieTIFFAscii ? uint32_t(bytes.size()) : 1;
  if (bytes.size() > 4)
    e.Data = std::move(bytes);
  else
    std::memcpy(e.Value, bytes.data(), bytes.size());
  Entries.push_back(std::move(e));
}

void TIETIFFHandler::SortTags(TEntries& Entries) { sortDeep(Entries); }

void TIETIFFHandler::CopyTag(int32_t SourcePage, int32_t SourceEntryIndex, int32_t DestPage,
                             const TIETIFFHandler& Source) {
  if (SourceEntryIndex < 0 || Source.motorola_ != motorola_) return;
  if (SourcePage < 0 || SourcePage >= Source.GetPagesCount() || DestPage < 0 || DestPage >= GetPagesCount()) return;
  const TEntries& from = Source.pages_[size_t(SourcePage)];
  if (size_t(SourceEntryIndex) >= from.size()) return;
  TEntry copy = from[size_t(SourceEntryIndex)].Clone();
  TEntries& to = pages_[size_t(DestPage)];
  DeleteTagEntry(to, FindTagInList(to, copy.Tag), true);
  to.push_back(std::move(copy));
}

bool TIETIFFHandler::WriteStream(TStream& Stream, int32_t Page) {
  const Order o{motorola_};
  int64_t base = 0;
  try {
    base = Stream.Position();
  } catch (...) {
    return false;
  }
  if (base < 0 || uint64_t(base) > UINT32_MAX) return false;
  Writer w(o, uint64_t(base));
  w.reserve(8);
  w.out[0] = w.out[1] = motorola_ ? 'M' : 'I';
  o.put16(&w.out[2], version_);
  std::vector<TEntries*> chosen;
  if (Page >= 0 && Page < GetPagesCount())
    chosen.push_back(&pages_[size_t(Page)]);
  else
    for (TEntries& p : pages_) chosen.push_back(&p);
  size_t previousNext = 4;  // the header's first-IFD field
  for (TEntries* page : chosen) {
    sortDeep(*page);
    w.alignEven();
    w.patch32(previousNext, w.position());
    previousNext = w.writeIFD(*page, true);
    if (!w.fits()) return false;
  }
  if (!w.fits()) return false;
  try {
    Stream.WriteBuffer(w.out.data(), int64_t(w.out.size()));
  } catch (...) {
    return false;
  }
  return true;
}

bool TIETIFFHandler::WriteFile(const std::string& FileName, int32_t Page) {
  try {
    ie::detail::ReplacementFile file(ie::detail::resolvedFileName(FileName), std::string());
    if (!WriteStream(file.stream(), Page)) return false;
    file.commit(true);
    return true;
  } catch (...) {
    return false;
  }
}
