// The camera maker's note: recognised by its signature, parsed into a
// self-contained Intel-order IFD, and written back with fresh offsets.
#include <algorithm>
#include <cstring>

#include "imaging/io/ioparams/internal.h"

namespace {

using ie::detail::readU16;
using ie::detail::readU32;
using ie::detail::writeU16;
using ie::detail::writeU32;

struct KnownDevice {
  const char* signature;
  size_t length;
  uint8_t offsetBase;
  bool hasTIFFHeader;
  uint8_t byteOrder;
};

// Tried in this order; the first whose signature starts the note wins.
constexpr KnownDevice kDevices[] = {
    {"SONY CAM \0\0\0", 12, 0, false, 0},
    {"SONY DSC \0\0\0", 12, 0, false, 0},
    {"Nikon\0\x02\x10\0\0", 10, 1, true, 1},
    {"QVC\0\0\0", 6, 0, false, 3},
    {"EPSON\0\x01\0", 8, 0, false, 0},
    {"Nikon\0\x01\0", 8, 0, false, 0},
    {"Panasonic\0\0\0", 12, 0, false, 0},
};

constexpr size_t kEntrySize = 12;
constexpr uint16_t kMaxEntries = 256;
constexpr int64_t kMaxWrittenNote = 65001;  // a note this long or longer is not written

// Bytes per value of each TIFF field type (TIFF 6.0, section 2); other types count 1.
size_t typeSize(uint16_t type) {
  static constexpr uint8_t kSizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < 13 ? kSizes[type] : 1;
}

// The width of the numbers a value of this type is made of, whose bytes a
// change of byte order reverses: rationals are two longs.
size_t swapUnit(uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;            // SHORT, SSHORT
    case 4: case 9: case 11: return 4;   // LONG, SLONG, FLOAT
    case 5: case 10: return 4;           // RATIONAL, SRATIONAL
    case 12: return 8;                   // DOUBLE
    default: return 1;                   // bytes, text and undefined data keep their order
  }
}

// Reverses each number of a value when its byte order changes.
void reorder(uint8_t* p, size_t length, uint16_t type) {
  size_t unit = swapUnit(type);
  if (unit == 1) return;
  for (size_t k = 0; k + unit <= length; k += unit) std::reverse(p + k, p + k + unit);
}

TIEEXIFMakerNoteDeviceInfo genericDevice() { return TIEEXIFMakerNoteDeviceInfo{}; }

}  // namespace

TIETagsHandler::TIETagsHandler() : device_(genericDevice()) {}

void TIETagsHandler::Clear() {
  data_.clear();
  entries_.clear();
  stream_.Clear();
  device_ = genericDevice();
}

void TIETagsHandler::SetData(std::vector<uint8_t> Data) { data_ = std::move(Data); }

void TIETagsHandler::IdentifyDevice() {
  device_ = genericDevice();
  for (const KnownDevice& d : kDevices) {
    size_t n = std::min(data_.size(), d.length);
    if (std::memcmp(data_.data(), d.signature, n) == 0) {
      device_.Signature.assign(d.signature, d.length);
      device_.OffsetBase = d.offsetBase;
      device_.HasTIFFHeader = d.hasTIFFHeader;
      device_.ByteOrder = d.byteOrder;
      return;
    }
  }
}

void TIETagsHandler::ReadFromStream(TStream& Stream, int32_t Size, bool DefaultIntelByteOrder, int64_t TIFFOrigin) {
  Clear();
  const int64_t notePos = Stream.Position();
  // Never more than the stream holds, whatever the tag's count says.
  int64_t wanted = std::clamp<int64_t>(Size, 0, std::max<int64_t>(0, Stream.Size() - notePos));
  std::vector<uint8_t> raw(size_t(wanted), 0);
  int64_t got = wanted ? Stream.Read(raw.data(), wanted) : 0;
  raw.resize(size_t(std::max<int64_t>(got, 0)));
  SetData(std::move(raw));

  const size_t n = data_.size();
  auto fail = [this] { Clear(); };
  if (n <= 1) return fail();
  IdentifyDevice();
  size_t i = device_.Signature.size();
  size_t header = 0;
  if (device_.HasTIFFHeader) {
    if (i + 8 > n) return fail();
    std::memcpy(device_.TIFFHeader.data(), &data_[i], 8);
    header = i;
    i += 8;
  }
  bool intel = true;
  switch (device_.ByteOrder) {
    case 0: intel = DefaultIntelByteOrder; break;
    case 1: intel = device_.TIFFHeader[0] == 'I' && device_.TIFFHeader[1] == 'I'; break;
    case 2: intel = true; break;
    default: intel = false; break;
  }
  if (i + 2 > n) return fail();
  const uint16_t count = readU16(&data_[i], intel);
  i += 2;
  if (count > kMaxEntries || i + size_t(count) * kEntrySize > n) return fail();

  std::vector<uint8_t> out(2 + size_t(count) * kEntrySize);
  writeU16(out.data(), count, true);
  // A value offset names a position in the containing TIFF structure (base 0)
  // or in the note's own TIFF structure (base 1); both become note positions.
  const int64_t noteInTIFF = notePos - TIFFOrigin;
  for (size_t e = 0; e < count; ++e, i += kEntrySize) {
    const uint8_t* src = &data_[i];
    uint16_t tag = readU16(src, intel), type = readU16(src + 2, intel);
    uint32_t valueCount = readU32(src + 4, intel);
    uint8_t value[4];
    std::memcpy(value, src + 8, 4);
    const uint64_t length = uint64_t(valueCount) * typeSize(type);
    if (length > 4) {
      uint32_t offset = readU32(value, intel);
      int64_t from = device_.OffsetBase == 0 ? int64_t(offset) - noteInTIFF : int64_t(offset) + int64_t(header);
      if (from >= 0 && uint64_t(from) <= n && length <= n - uint64_t(from)) {
        writeU32(value, uint32_t(out.size()), true);
        size_t at = out.size();
        out.insert(out.end(), data_.begin() + from, data_.begin() + from + int64_t(length));
        if (!intel) reorder(&out[at], size_t(length), type);
      } else {
        valueCount = 0;
        std::memset(value, 0, 4);
      }
    } else if (!intel) {
      reorder(value, size_t(length), type);
    }
    uint8_t* dst = &out[2 + e * kEntrySize];
    writeU16(dst, tag, true);
    writeU16(dst + 2, type, true);
    writeU32(dst + 4, valueCount, true);
    std::memcpy(dst + 8, value, 4);
  }
  stream_.WriteBuffer(out.data(), int64_t(out.size()));
  BuildIndex();
}

void TIETagsHandler::BuildIndex() {
  entries_.clear();
  const std::vector<uint8_t>& s = stream_.Bytes();
  if (s.size() < 2) return;
  size_t count = readU16(s.data(), true);
  for (size_t e = 0; e < count && 2 + (e + 1) * kEntrySize <= s.size(); ++e) {
    const uint8_t* p = &s[2 + e * kEntrySize];
    entries_.push_back({readU16(p, true), readU16(p + 2, true), readU32(p + 4, true), readU32(p + 8, true)});
  }
}

int32_t TIETagsHandler::WriteToStream(TStream& Stream) {
  if (stream_.Bytes().empty()) return 0;
  BuildIndex();
  const int64_t start = Stream.Position();
  const std::string& signature = device_.Signature;
  std::vector<uint8_t> out(signature.begin(), signature.end());
  // A note with its own header keeps that header's byte order; a note read
  // in Motorola order without one is written so too, as its readers expect.
  bool intel = true;
  if (device_.HasTIFFHeader) {
    std::array<uint8_t, 8> header = device_.TIFFHeader;
    intel = !(header[0] == 'M' && header[1] == 'M');
    writeU32(&header[4], 8, intel);
    out.insert(out.end(), header.begin(), header.end());
  } else if (device_.ByteOrder == 3) {
    intel = false;
  }
  const size_t table = out.size();
  const size_t count = entries_.size();
  out.resize(table + 2 + count * kEntrySize + 4, 0);
  writeU16(&out[table], uint16_t(count), intel);

  const std::vector<uint8_t>& s = stream_.Bytes();
  for (size_t e = 0; e < count; ++e) {
    TIEMakerNoteEntry entry = entries_[e];
    uint8_t value[4];
    writeU32(value, entry.Value, true);
    const uint64_t length = uint64_t(entry.Count) * typeSize(entry.Type);
    if (length > 4) {
      if (entry.Value <= s.size() && length <= s.size() - entry.Value) {
        const int64_t at = start + int64_t(out.size());
        uint32_t offset = device_.OffsetBase == 0 ? uint32_t(at) : uint32_t(at - start - int64_t(signature.size()));
        size_t pos = out.size();
        out.insert(out.end(), s.begin() + entry.Value, s.begin() + entry.Value + int64_t(length));
        if (!intel) reorder(&out[pos], size_t(length), entry.Type);
        if ((start + int64_t(out.size())) % 2) out.push_back(0);
        writeU32(value, offset, intel);
      } else {
        entry.Count = 0;
        std::memset(value, 0, 4);
      }
    } else if (!intel) {
      reorder(value, size_t(length), entry.Type);
    }
    uint8_t* dst = &out[table + 2 + e * kEntrySize];
    writeU16(dst, entry.Tag, intel);
    writeU16(dst + 2, entry.Type, intel);
    writeU32(dst + 4, entry.Count, intel);
    std::memcpy(dst + 8, value, 4);
  }
  // Measured before writing, so that a note too long for the block leaves
  // nothing of itself in the stream.
  if (int64_t(out.size()) >= kMaxWrittenNote) return 0;
  Stream.WriteBuffer(out.data(), int64_t(out.size()));
  return int32_t(out.size());
}

void TIETagsHandler::Assign(const TIETagsHandler* Source) {
  if (!Source || Source == this) return;
  Clear();
  const std::vector<uint8_t>& s = Source->stream_.Bytes();
  if (!s.empty()) stream_.WriteBuffer(s.data(), int64_t(s.size()));
  BuildIndex();
  data_ = Source->data_;
  device_ = Source->device_;
}
