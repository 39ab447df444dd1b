// JPEG marker segments and IPTC datasets.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "imaging/io/ioparams/internal.h"

// ---------------------------------------------------------------------------
// Marker list

namespace {
constexpr uint8_t kAPP1 = 225, kAPP2 = 226;
constexpr char kIccSignature[] = "ICC_PROFILE";  // with its zero byte: 12 bytes

std::vector<uint8_t> copyOf(const void* Data, size_t Length) {
  std::vector<uint8_t> v(Length);
  if (Length && Data) std::memcpy(v.data(), Data, Length);
  return v;
}

bool isIccChunk(uint8_t type, const std::vector<uint8_t>& p) {
  return type == kAPP2 && p.size() > 13 && std::memcmp(p.data(), kIccSignature, sizeof kIccSignature) == 0;
}
}  // namespace

void TIEMarkerList::check(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
}

uint8_t* TIEMarkerList::MarkerData(int32_t Index) {
  check(Index);
  return payloads_[size_t(Index)].data();
}
const uint8_t* TIEMarkerList::MarkerData(int32_t Index) const {
  check(Index);
  return payloads_[size_t(Index)].data();
}
uint8_t TIEMarkerList::MarkerType(int32_t Index) const {
  check(Index);
  return types_[size_t(Index)];
}
uint16_t TIEMarkerList::MarkerLength(int32_t Index) const {
  check(Index);
  return uint16_t(payloads_[size_t(Index)].size());
}

int32_t TIEMarkerList::IndexOf(uint8_t MarkerType) const {
  for (size_t i = 0; i < types_.size(); ++i)
    if (types_[i] == MarkerType) return int32_t(i);
  return -1;
}

void TIEMarkerList::AddMarker(uint8_t MarkerType, const void* Data, uint16_t Length) {
  payloads_.push_back(copyOf(Data, Length));
  types_.push_back(MarkerType);
}

void TIEMarkerList::SetMarker(int32_t Index, uint8_t MarkerType, const void* Data, uint16_t Length) {
  check(Index);
  payloads_[size_t(Index)] = copyOf(Data, Length);
  types_[size_t(Index)] = MarkerType;
}

void TIEMarkerList::DeleteMarker(int32_t Index) {
  check(Index);
  payloads_.erase(payloads_.begin() + Index);
  types_.erase(types_.begin() + Index);
}

void TIEMarkerList::Clear() {
  payloads_.clear();
  types_.clear();
}

void TIEMarkerList::Assign(const TIEMarkerList* Source) {
  if (!Source || Source == this) return;
  Clear();
  for (int32_t i = 0; i < Source->Count(); ++i)
    AddMarker(Source->MarkerType(i), Source->MarkerData(i), Source->MarkerLength(i));
}

int32_t TIEMarkerList::CompareMarkers(int32_t I, int32_t J) const {
  check(I);
  check(J);
  const auto& a = payloads_[size_t(I)];
  const auto& b = payloads_[size_t(J)];
  if (isIccChunk(types_[size_t(I)], a) && isIccChunk(types_[size_t(J)], b)) return int32_t(a[12]) - int32_t(b[12]);
  return int32_t(types_[size_t(I)]) - int32_t(types_[size_t(J)]);
}

void TIEMarkerList::ExchangeMarkers(int32_t I, int32_t J) {
  check(I);
  check(J);
  std::swap(types_[size_t(I)], types_[size_t(J)]);
  std::swap(payloads_[size_t(I)], payloads_[size_t(J)]);
}

void TIEMarkerList::SortMarkers() {
  // A stable sort: segments of one type that belong together in their order, such as a Photoshop block
  // split over several APP13 segments or an extended XMP packet after its main one, keep it. (A quicksort
  // would leave equal types in any order, which breaks such a block.)
  std::vector<int32_t> order(static_cast<size_t>(Count()));
  for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
  // The order of CompareMarkers, with the ties it leaves between an ICC chunk and another APP2 segment
  // broken (the other one first), so that the order is one a sort can follow: "equal" is not transitive
  // otherwise (chunk 2 = other = chunk 1, yet chunk 1 < chunk 2).
  auto key = [this](int32_t i) {
    const uint8_t type = types_[size_t(i)];
    const std::vector<uint8_t>& p = payloads_[size_t(i)];
    return std::pair<int, int>(type, isIccChunk(type, p) ? p[12] : -1);
  };
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
  // Readers look for the EXIF block in the first APP1 segment (it follows SOI or the JFIF APP0 in the
  // EXIF standard), so the first EXIF segment leads the APP1 group and the other APP1 segments keep their
  // order behind it. Moved rather than exchanged with the group's first: an exchange would reorder the
  // others, and with two EXIF segments put the later (stale) one first.
  const auto app1 = std::find_if(order.begin(), order.end(), [this](int32_t i) { return types_[size_t(i)] == kAPP1; });
  const auto exif = std::find_if(app1, order.end(), [this](int32_t i) {
    return types_[size_t(i)] == kAPP1 &&
           IEIsEXIFMarker(payloads_[size_t(i)].data(), int32_t(payloads_[size_t(i)].size()));
  });
  if (exif != order.end()) std::rotate(app1, exif, exif + 1);
  std::vector<std::vector<uint8_t>> payloads(order.size());
  std::vector<uint8_t> types(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    payloads[i] = std::move(payloads_[size_t(order[i])]);
    types[i] = types_[size_t(order[i])];
  }
  payloads_ = std::move(payloads);
  types_ = std::move(types);
}

// ---------------------------------------------------------------------------
// IPTC list

namespace {
constexpr char kPhotoshopHeader[] = "Photoshop 3.0";  // 13 characters and a zero byte
constexpr uint8_t kIptcResource[] = {'8', 'B', 'I', 'M', 0x04, 0x04};
constexpr uint8_t kTag = 0x1C;
// Dataset 2:0, the record version, value 2: opens a bare block.
constexpr uint8_t kRecordVersion[] = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
constexpr int32_t kLongestShortLength = 32767;

void putU16BE(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void putU32BE(std::vector<uint8_t>& out, uint32_t v) {
  putU16BE(out, v >> 16);
  putU16BE(out, v & 0xFFFF);
}
}  // namespace

const TIEIPTCInfoList::Item& TIEIPTCInfoList::item(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return items_[size_t(Index)];
}

const uint8_t* TIEIPTCInfoList::ItemData(int32_t Index) const {
  const Item& it = item(Index);
  return it.Data.empty() ? nullptr : it.Data.data();
}

int32_t TIEIPTCInfoList::AddItem(int32_t Record, int32_t DataSet, const void* Data, int32_t Size) {
  items_.push_back(Item{Record, DataSet, copyOf(Data, Size > 0 ? size_t(Size) : 0)});
  Modified = true;
  return Count() - 1;
}

void TIEIPTCInfoList::Clear() {
  items_.clear();
  Modified = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* Source) {
  if (!Source) return;
  if (Source != this) items_ = Source->items_;
  Modified = true;
}

void TIEIPTCInfoList::SaveToBuffer(std::vector<uint8_t>& Buffer, bool WithPhotoshopHeader) const {
  Buffer.clear();
  if (items_.empty()) return;
  if (WithPhotoshopHeader) {
    Buffer.assign(kPhotoshopHeader, kPhotoshopHeader + sizeof kPhotoshopHeader);
    Buffer.insert(Buffer.end(), kIptcResource, kIptcResource + sizeof kIptcResource);
    Buffer.insert(Buffer.end(), {0, 0, 0, 0, 0, 0});  // empty name and pad, length patched below
  } else {
    Buffer.assign(kRecordVersion, kRecordVersion + sizeof kRecordVersion);
  }
  uint64_t counted = 0;
  for (const Item& it : items_) {
    // The record version is written once, by the prefix of a bare block.
    if ((it.Record == 2 && it.DataSet == 0) || it.Data.empty()) continue;
    Buffer.push_back(kTag);
    Buffer.push_back(uint8_t(it.Record));
    Buffer.push_back(uint8_t(it.DataSet));
    uint32_t n = uint32_t(it.Data.size());
    if (n <= uint32_t(kLongestShortLength)) {
      putU16BE(Buffer, n);
      counted += n + 5;
    } else {
      // Extended dataset: high bit set, then the count of length bytes that follow.
      Buffer.push_back(0x80);
      Buffer.push_back(0x04);
      putU32BE(Buffer, n);
      counted += n + 9;
    }
    Buffer.insert(Buffer.end(), it.Data.begin(), it.Data.end());
  }
  // Image resources and the bare block are both kept at an even length.
  if (Buffer.size() % 2) Buffer.push_back(0);
  if (Buffer.size() > size_t(std::numeric_limits<int32_t>::max()))
    throw EOutOfMemory("IPTC block of " + IntToStr(int64_t(Buffer.size())) + " bytes");
  if (WithPhotoshopHeader) {
    uint8_t* p = Buffer.data() + 22;
    ie::detail::writeU32(p, uint32_t(counted), false);
  }
}

bool TIEIPTCInfoList::LoadFromBuffer(const void* Data, int32_t Size) {
  Clear();
  std::span<const uint8_t> d = ie::detail::bytesOf(Data, Size);
  if (d.empty()) return false;
  const size_t n = d.size();
  size_t i = 0;
  bool found = true;
  if (ie::detail::startsWith(d, kPhotoshopHeader, 13)) {
    found = false;
    for (size_t k = 0; k + sizeof kIptcResource <= n; ++k)
      if (std::memcmp(d.data() + k, kIptcResource, sizeof kIptcResource) == 0) {
        i = k + sizeof kIptcResource;
        found = true;
        break;
      }
    // Step over the resource's name (a Pascal string padded to an even length)
    // and its length: a length byte of 0x1C would otherwise pass for a dataset.
    if (found && i < n) {
      size_t name = 1 + size_t(d[i]);
      if (name % 2) ++name;
      if (i + name + 4 <= n) i += name + 4;
    }
  }
  bool added = false;
  if (found) {
    while (i < n && d[i] != kTag) ++i;
    while (i + 1 < n && d[i + 1] == kTag) ++i;
    while (i < n) {
      if (d[i] != kTag || i + 5 >= n) break;
      uint8_t record = d[i + 1], dataset = d[i + 2];
      uint64_t length, start;
      if (d[i + 3] & 0x80) {
        if (i + 9 > n) break;
        length = ie::detail::readU32(&d[i + 5], false);
        start = i + 9;
      } else {
        length = ie::detail::readU16(&d[i + 3], false);
        start = i + 5;
      }
      if (start + length > n) break;
      AddItem(record, dataset, d.data() + start, int32_t(length));
      added = true;
      i = size_t(start + length);
    }
  }
  Modified = false;
  return added;
}
