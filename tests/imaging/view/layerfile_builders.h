#pragma once
// Layer files built byte by byte: the header, records with every field
// settable (lengths and positions included, so a table can lie), and the
// pictures behind them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "platform/zstreams.h"

namespace layerfile {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kAuto = INT32_MIN;
constexpr int64_t kAutoPosition = INT64_MIN;

template <class T>
void put(Bytes& b, T v) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  b.insert(b.end(), raw, raw + sizeof(T));
}

inline void text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// The raw record of a bitmap, as the bitmap writes it.
inline Bytes rawRecord(TIEBitmap& bmp) {
  TMemoryStream s;
  bmp.SaveRawToStream(nullptr, &s);
  return s.Bytes();
}

inline Bytes zlib(const Bytes& data) {
  TMemoryStream s;
  TZCompressionStream z(zcDefault, s);
  if (!data.empty()) z.WriteBuffer(data.data(), int64_t(data.size()));
  z.Finish();
  return s.Bytes();
}

struct Record {
  uint8_t visible = 1, visibleBox = 1;
  int32_t opacity = 255, offsetX = 0, offsetY = 0;
  uint8_t clipToBase = 0, locked = 0, magnify = 0;
  double magnifyRate = 2.0;
  uint8_t magnifyShape = 0, magnifySource = 1, operation = 0;
  int32_t width = 0, height = 0;
  uint8_t resizeFilter = 0, useResizeFilter = 0;
  std::string name;
  int32_t nameLen = kAuto;  // the stored count; kAuto: the name's length
  Bytes userData;
  int32_t userLen = kAuto;
  uint8_t isMask = 0, selectable = 1, drawOuter = 0;
  int64_t position = kAutoPosition;  // kAuto: where the builder puts the picture
};

struct Picture {
  Bytes payload;          // the raw record (storage -1: compressed), or an encoded file
  int32_t count = kAuto;  // the stored M of storage -1 and -2
};

struct File {
  std::string magic = "VARADIVLAYERS";
  int32_t version = 6;
  int32_t storage = -2;
  int32_t count = kAuto;
  std::vector<Record> records;
  std::vector<Picture> pictures;
  size_t offset = 0;  // bytes of a host stream in front of the file

  static size_t recordSize(const Record& r, int32_t version) {
    size_t n = 43;
    if (version >= 3) n += 12 + r.name.size() + r.userData.size();
    if (version >= 4) n += 1;
    if (version >= 6) n += 1;
    return n;
  }

  Bytes bytes() const {
    Bytes b(offset, 0xEE);
    text(b, magic);
    put(b, version);
    put(b, storage);
    put(b, count == kAuto ? int32_t(records.size()) : count);
    const bool raw = storage == -1 || storage == -2;
    size_t at = b.size();
    for (const Record& r : records) at += recordSize(r, version);
    std::vector<int64_t> positions;
    for (const Picture& p : pictures) {
      positions.push_back(int64_t(at));
      at += (raw ? 4 : 0) + p.payload.size();
    }
    for (size_t i = 0; i < records.size(); ++i) {
      const Record& r = records[i];
      put(b, r.visible);
      put(b, r.visibleBox);
      put(b, r.opacity);
      put(b, r.offsetX);
      put(b, r.offsetY);
      put(b, r.clipToBase);
      put(b, r.locked);
      put(b, r.magnify);
      put(b, r.magnifyRate);
      put(b, r.magnifyShape);
      if (version >= 3) put(b, r.magnifySource);
      put(b, r.operation);
      put(b, r.width);
      put(b, r.height);
      if (version >= 3) {
        put(b, r.resizeFilter);
        put(b, r.useResizeFilter);
        put(b, r.nameLen == kAuto ? int32_t(r.name.size()) : r.nameLen);
        text(b, r.name);
        put(b, r.userLen == kAuto ? int32_t(r.userData.size()) : r.userLen);
        b.insert(b.end(), r.userData.begin(), r.userData.end());
        put(b, r.isMask);
      }
      if (version >= 4) put(b, r.selectable);
      if (version >= 6) put(b, r.drawOuter);
      put(b, r.position != kAutoPosition ? r.position : i < positions.size() ? positions[i] : int64_t(0));
    }
    for (const Picture& p : pictures) {
      if (raw) put(b, p.count == kAuto ? int32_t(p.payload.size()) : p.count);
      b.insert(b.end(), p.payload.begin(), p.payload.end());
    }
    return b;
  }
};

// A small picture of distinct colours, with an alpha ramp when asked.
// A view's own bitmaps wrap toolkit bitmaps and keep that storage.
inline void fillPicture(TIEBitmap& b, int w, int h, TIEPixelFormat pf, bool alpha, int seed) {
  if (!b.TBitmapEncapsulated) b.Location = ieMemory;
  b.Allocate(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = (x * 37 + y * 91 + seed * 13) & 255;
      switch (pf) {
        case ie1g: {
          auto* row = static_cast<uint8_t*>(b.GetScanline(y));
          const uint8_t bit = uint8_t(0x80 >> (x & 7));
          row[x >> 3] = uint8_t(((x + y + seed) & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
          break;
        }
        case ie8g: b.SetPixel8(x, y, uint8_t(v)); break;
        default: b.SetPixelRGB(x, y, IEMakeRGB(uint8_t(v), uint8_t(x * 5 + seed), uint8_t(y * 7))); break;
      }
    }
  if (alpha)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetAlpha(x, y, uint8_t((x * 50 + y * 30 + seed) & 255));
}

// A valid two-layer file: a 5 x 4 base and a 3 x 2 layer with alpha, name and user data.
inline File twoLayers(int32_t storage) {
  File f;
  f.storage = storage;
  TIEBitmap base, top;
  fillPicture(base, 5, 4, ie24RGB, false, 1);
  fillPicture(top, 3, 2, ie24RGB, true, 2);
  Record r0;
  r0.locked = 1;
  r0.visibleBox = 0;
  Record r1;
  r1.offsetX = -2;
  r1.offsetY = 1;
  r1.opacity = 200;
  r1.name = "top";
  r1.userData = {9, 8, 7};
  f.records = {r0, r1};
  for (TIEBitmap* b : {&base, &top}) {
    Bytes raw = rawRecord(*b);
    f.pictures.push_back(Picture{storage == -1 ? zlib(raw) : raw});
  }
  return f;
}

}  // namespace layerfile
