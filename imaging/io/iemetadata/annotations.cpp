// Imaging annotations as TIFF tag 32932 holds them: a header, then blocks of
// file defaults (type 2), mark attribute records (type 5) and named data of
// the last mark (type 6). All numbers are 32-bit little-endian. The data
// comes from files, so every read is bounded by the tag's own bytes.
#include <cmath>
#include <cstring>
#include <map>

#include "imaging/core/iedpi.h"
#include "imaging/io/iemetadata.h"
#include "imaging/proc/varadivproc.h"
#include "platform/bytereader.h"

namespace {

using vep::detail::ByteReader;

constexpr int32_t kDefaultsBlock = 2, kAttributeBlock = 5, kMarkBlock = 6;
constexpr size_t kAnoDatRecordSize = 56;
constexpr int32_t kNamedBlockHeader = 12;  // the name and the data size

int32_t screenDpiY() { return ScreenDpiY > 0 ? ScreenDpiY : 96; }
int32_t screenDpiX() { return ScreenDpiX > 0 ? ScreenDpiX : 96; }

int32_t i32At(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void putI32(uint8_t* p, int32_t v) {
  const auto u = uint32_t(v);
  p[0] = uint8_t(u), p[1] = uint8_t(u >> 8), p[2] = uint8_t(u >> 16), p[3] = uint8_t(u >> 24);
}

bool isTextMark(int32_t type) { return type >= 7 && type <= 10; }

// The named data of one scope (the defaults or the mark being assembled);
// a later block of the same name replaces the earlier one.
using NamedSet = std::map<std::string, std::vector<uint8_t>>;

// A packed DIB whose header, colour table and rows all lie within the bytes,
// in a layout the DIB converter reads; the size the rows need otherwise.
bool plausibleDib(std::span<const uint8_t> dib) {
  if (dib.size() < 40) return false;
  const uint32_t headerSize = uint32_t(i32At(dib.data()));
  const int32_t width = i32At(dib.data() + 4), height = i32At(dib.data() + 8);
  const uint16_t bits = uint16_t(dib[14] | dib[15] << 8);
  const uint32_t compression = uint32_t(i32At(dib.data() + 16)), used = uint32_t(i32At(dib.data() + 32));
  if (headerSize < 40 || headerSize > dib.size() || width < 1 || height == 0 || height == INT32_MIN) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (compression != 0 && compression != 3) return false;  // run-length data is not taken from a tag
  uint64_t table = bits <= 8 ? (used ? used : 1u << bits) : 0;
  if (table > 256) return false;
  table = table * 4 + (compression == 3 ? 12 : 0);
  const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
  const uint64_t rows = stride * uint64_t(std::abs(int64_t(height)));
  return uint64_t(headerSize) + table + rows <= dib.size();
}

// The size of a packed DIB that the library built itself.
size_t ownDibSize(const uint8_t* dib) {
  const uint32_t headerSize = uint32_t(i32At(dib));
  const int32_t width = i32At(dib + 4), height = i32At(dib + 8);
  const uint16_t bits = uint16_t(dib[14] | dib[15] << 8);
  const uint32_t compression = uint32_t(i32At(dib + 16)), used = uint32_t(i32At(dib + 32));
  size_t table = bits <= 8 ? (used ? used : 1u << bits) : 0;
  table = table * 4 + (compression == 3 ? 12 : 0);
  const size_t stride = ((size_t(std::max(width, 0)) * bits + 31) / 32) * 4;
  return headerSize + table + stride * size_t(std::abs(int64_t(height)));
}

void completeMark(TIEImagingAnnot& list, const std::array<uint8_t, TIEImagingObject::kAttributeSize>& attributes,
                  const NamedSet& set, const std::vector<uint8_t>* points, int32_t pointCount) {
  const int32_t type = i32At(attributes.data());
  if (type < 1) return;
  auto mark = std::make_unique<TIEImagingObject>();
  mark->Attributes = attributes;
  if (type == 1) {
    if (auto dib = set.find("OiDIB"); dib != set.end() && plausibleDib(dib->second)) {
      auto image = std::make_unique<TIEBitmap>();
      IEDIBToBitmap(dib->second.data(), image.get(), nullptr, true, int64_t(dib->second.size()));
      if (!image->IsEmpty()) mark->Image = std::move(image);
    }
  } else if ((type == 3 || type == 4) && points) {
    mark->PointCount = pointCount;
    mark->Points = *points;
  } else if (isTextMark(type)) {
    if (auto text = set.find("OiAnText"); text != set.end() && text->second.size() >= 16) {
      const std::vector<uint8_t>& d = text->second;
      const auto end = std::find(d.begin() + 16, d.end(), uint8_t(0));
      mark->Text = std::string(d.begin() + 16, end);
      uint32_t scale = uint32_t(i32At(d.data() + 8));
      if (scale == 0) scale = uint32_t(72000 / screenDpiY());
      if (scale != 0) {
        // Heights were stored for the screen they were made on; halves go to the even neighbour.
        const double height = 72000.0 / double(scale) * double(mark->FontHeight()) / double(screenDpiY());
        if (std::isfinite(height) && std::fabs(height) < 2e9) mark->SetFontHeight(int32_t(std::nearbyint(height)));
      }
    }
  }
  list.Add(std::move(mark));
}

}  // namespace

int32_t TIEImagingObject::MarkType() const { return i32At(Attributes.data()); }
int32_t TIEImagingObject::FontHeight() const { return i32At(Attributes.data() + 48); }
void TIEImagingObject::SetFontHeight(int32_t Value) { putI32(Attributes.data() + 48, Value); }

void TIEImagingAnnot::Assign(const TIEImagingAnnot* Source) {
  if (!Source || Source == this) return;
  Clear();
  for (const auto& from : Source->objects_) {
    auto copy = std::make_unique<TIEImagingObject>();
    copy->Attributes = from->Attributes;
    copy->PointCount = from->PointCount;
    copy->Points = from->Points;
    copy->Text = from->Text;
    if (from->Image) {
      copy->Image = std::make_unique<TIEBitmap>();
      copy->Image->Assign(from->Image.get());
    }
    objects_.push_back(std::move(copy));
  }
}

void TIEImagingAnnot::LoadFromBuffer(const void* Data, int32_t Size) {
  if (!Data || Size < 8) return;
  ByteReader in(std::span<const uint8_t>(static_cast<const uint8_t*>(Data), size_t(Size)));
  uint32_t header = 0, byteOrder = 0;
  if (!in.u32(header) || !in.u32(byteOrder)) return;
  NamedSet defaults, current;
  std::vector<uint8_t> points;
  bool havePoints = false;
  int32_t pointCount = 0;
  std::array<uint8_t, TIEImagingObject::kAttributeSize> pending{};
  bool pendingWhole = true;  // the zero record before the first mark adds nothing anyway

  // A named block: false when it runs past the data, which ends the reading.
  auto readNamed = [&](NamedSet& set) -> bool {
    std::span<const uint8_t> name;
    int32_t size = 0;
    if (!in.bytes(8, name) || !in.i32(size) || size < 0) return false;
    if (byteOrder == 0 && !in.skip(4)) return false;
    std::span<const uint8_t> data;
    if (!in.bytes(uint64_t(size), data)) return false;
    const std::string key(name.begin(), std::find(name.begin(), name.end(), uint8_t(0)));
    if (&set == &current && key == "OiAnoDat") {
      const int32_t type = i32At(pending.data());
      if (type == 3 || type == 4) {
        // Int32, the point count, then 8 bytes per point: only a list that is all there is kept.
        if (data.size() >= 8) {
          const int32_t n = i32At(data.data() + 4);
          if (n >= 0 && uint64_t(n) * 8 <= data.size() - 8) {
            points.assign(data.begin() + 8, data.begin() + 8 + std::ptrdiff_t(n) * 8);
            pointCount = n;
            havePoints = true;
          }
        }
      } else if ((type == 1 || type == 2 || type == 12) && data.size() >= kAnoDatRecordSize) {
        set[key].assign(data.begin(), data.begin() + kAnoDatRecordSize);
      }
      return true;
    }
    if (key == "OiFilNam" || key == "OiGroup" || key == "OiIndex") {
      // Texts up to their zero byte, which is kept with them.
      auto end = std::find(data.begin(), data.end(), uint8_t(0));
      if (end != data.end()) ++end;
      set[key].assign(data.begin(), end);
    } else if (key == "OiDIB" || key == "OiAnText") {
      set[key].assign(data.begin(), data.end());
    }
    return true;
  };

  while (!in.atEnd()) {
    int32_t type = 0, length = 0;
    if (!in.i32(type) || !in.i32(length)) break;
    (void)length;  // the block length is not trusted: the layout of the type decides
    bool ok = true;
    if (type == kDefaultsBlock) {
      ok = readNamed(defaults);
    } else if (type == kAttributeBlock) {
      if (pendingWhole) completeMark(*this, pending, current, havePoints ? &points : nullptr, pointCount);
      current.clear();
      points.clear();
      havePoints = false;
      pointCount = 0;
      std::span<const uint8_t> record;
      if (!in.bytes(pending.size(), record)) {
        pendingWhole = false;  // an attribute record cut short adds no mark
        break;
      }
      std::memcpy(pending.data(), record.data(), pending.size());
      pendingWhole = true;
    } else if (type == kMarkBlock) {
      ok = readNamed(current);
    }
    if (!ok) break;
  }
  if (pendingWhole) completeMark(*this, pending, current, havePoints ? &points : nullptr, pointCount);
}

void TIEImagingAnnot::SaveToBuffer(std::vector<uint8_t>& Buffer) const {
  Buffer.clear();
  if (objects_.empty()) return;
  auto put = [&](int32_t v) {
    uint8_t b[4];
    putI32(b, v);
    Buffer.insert(Buffer.end(), b, b + 4);
  };
  auto named = [&](int32_t blockType, const char* name, const void* data, size_t size) {
    put(blockType);
    put(kNamedBlockHeader);
    uint8_t padded[8] = {};
    std::memcpy(padded, name, std::min<size_t>(std::strlen(name), 8));
    Buffer.insert(Buffer.end(), padded, padded + 8);
    put(int32_t(size));
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size) Buffer.insert(Buffer.end(), bytes, bytes + size);
  };
  auto text = [&](int32_t blockType, const char* name, const std::string& value) {
    named(blockType, name, value.c_str(), value.size() + 1);
  };
  put(0);
  put(1);
  text(kDefaultsBlock, "OiGroup", "0");
  text(kDefaultsBlock, "OiIndex", "1");
  const int32_t dpiX = screenDpiX(), dpiY = screenDpiY();
  for (size_t i = 0; i < objects_.size(); ++i) {
    const TIEImagingObject& mark = *objects_[i];
    put(kAttributeBlock);
    put(int32_t(TIEImagingObject::kAttributeSize));
    Buffer.insert(Buffer.end(), mark.Attributes.begin(), mark.Attributes.end());
    const int32_t type = mark.MarkType();
    if (type == 1) {
      uint8_t record[kAnoDatRecordSize] = {};
      const int32_t values[6] = {1, 1000, dpiX, dpiY, dpiX, dpiY};
      for (int v = 0; v < 6; ++v) putI32(record + 4 * v, values[v]);
      named(kMarkBlock, "OiAnoDat", record, sizeof record);
      if (mark.Image && !mark.Image->IsEmpty()) {
        void* dib = _CopyBitmaptoDIBEx(mark.Image.get(), 0, 0, 0, 0, 200, 200);
        if (dib) {
          named(kMarkBlock, "OiDIB", dib, ownDibSize(static_cast<const uint8_t*>(dib)));
          IEGlobalFreeNil(dib);
        }
      }
    } else if (type == 3 || type == 4) {
      std::vector<uint8_t> data(8);
      putI32(data.data(), mark.PointCount);
      putI32(data.data() + 4, mark.PointCount);
      data.insert(data.end(), mark.Points.begin(), mark.Points.end());
      named(kMarkBlock, "OiAnoDat", data.data(), data.size());
    } else if (isTextMark(type)) {
      const std::string value = mark.Text.value_or(std::string());
      std::vector<uint8_t> data(16);
      putI32(data.data(), 0);
      putI32(data.data() + 4, 1000);
      putI32(data.data() + 8, 72000 / dpiY);
      putI32(data.data() + 12, int32_t(value.size()));
      data.insert(data.end(), value.begin(), value.end());
      data.push_back(0);
      named(kMarkBlock, "OiAnText", data.data(), data.size());
    }
    text(kMarkBlock, "OiGroup", "0");
    text(kMarkBlock, "OiIndex", std::to_string(i));
  }
}
