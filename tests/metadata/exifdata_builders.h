#pragma once
// Byte builders for metadata fixtures: TIFF blocks with directories laid out automatically,
// EXIF APP1 segments and JPEG marker streams, plus helpers that run the readers over them.
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "metadata/exifdata.h"
#include "platform/streams.h"

namespace vep::test::meta {

// One directory entry. Values are kept as numbers and written in the block's byte order.
struct Entry {
  uint16_t tag = 0;
  uint16_t format = 0;
  uint32_t count = 0;
  std::vector<uint32_t> numbers;  // formats 3, 4, 5 (pairs), 8, 9, 10 (pairs)
  std::string bytes;              // formats 1, 2, 6, 7
  int ifdRef = -1;                // LONG pointer to directory ifdRef of the block
  bool rawField = false;          // count and value field exactly as given (hostile entries)
  uint32_t field = 0;

  static Entry make(uint16_t tag, uint16_t format, uint32_t count) {
    Entry e;
    e.tag = tag;
    e.format = format;
    e.count = count;
    return e;
  }
  static Entry shorts(uint16_t tag, std::initializer_list<uint32_t> v, uint16_t format = 3) {
    Entry e = make(tag, format, uint32_t(v.size()));
    e.numbers = v;
    return e;
  }
  static Entry longs(uint16_t tag, std::initializer_list<uint32_t> v, uint16_t format = 4) {
    Entry e = make(tag, format, uint32_t(v.size()));
    e.numbers = v;
    return e;
  }
  static Entry rationals(uint16_t tag, std::initializer_list<std::pair<int64_t, int64_t>> v, uint16_t format = 5) {
    Entry e = make(tag, format, uint32_t(v.size()));
    for (auto [a, b] : v) {
      e.numbers.push_back(uint32_t(a));
      e.numbers.push_back(uint32_t(b));
    }
    return e;
  }
  // ASCII with its terminating zero.
  static Entry ascii(uint16_t tag, const std::string& text) {
    Entry e = make(tag, 2, uint32_t(text.size() + 1));
    e.bytes = text + std::string(1, '\0');
    return e;
  }
  static Entry undefined(uint16_t tag, const std::string& b, uint16_t format = 7) {
    Entry e = make(tag, format, uint32_t(b.size()));
    e.bytes = b;
    return e;
  }
  // Format 13 is IFD, which some writers give their pointers.
  static Entry pointer(uint16_t tag, int ifdIndex, uint16_t format = 4) {
    Entry e = make(tag, format, 1);
    e.ifdRef = ifdIndex;
    return e;
  }
  // An entry written verbatim: tag, format, count and the 4-byte value/offset field.
  static Entry raw(uint16_t tag, uint16_t format, uint32_t count, uint32_t field) {
    Entry e = make(tag, format, count);
    e.rawField = true;
    e.field = field;
    return e;
  }
};

struct Ifd {
  std::vector<Entry> entries;
  int next = -1;            // index of the next directory, -1 for none
  int64_t nextRaw = -1;     // explicit next-directory offset when >= 0
  size_t gapBefore = 0;     // zero bytes before the directory (image data between directories)
};

// A TIFF block: 8-byte header, then each directory followed by its out-of-line values.
class TiffBlock {
 public:
  explicit TiffBlock(bool bigEndian) : be_(bigEndian) {}
  int add(Ifd ifd) {
    ifds_.push_back(std::move(ifd));
    return int(ifds_.size()) - 1;
  }
  Ifd& operator[](int i) { return ifds_[size_t(i)]; }
  // The offset written into the header (default: the first directory).
  void setFirstOffset(int64_t v) { firstOffset_ = v; }
  // Bytes inserted between the header and the first directory.
  void setGap(size_t n) { gap_ = n; }

  std::string bytes() const {
    std::vector<uint32_t> offs;
    uint32_t pos = uint32_t(8 + gap_);
    for (const Ifd& d : ifds_) {
      pos += uint32_t(d.gapBefore);
      offs.push_back(pos);
      pos += uint32_t(2 + 12 * d.entries.size() + 4);
      for (const Entry& e : d.entries) pos += uint32_t(outOfLine(e).size());
    }
    std::string out = be_ ? "MM" : "II";
    put16(out, 42);
    put32(out, uint32_t(firstOffset_ >= 0 ? firstOffset_ : (offs.empty() ? 0 : offs[0])));
    out.append(gap_, '\0');
    for (size_t k = 0; k < ifds_.size(); ++k) {
      const Ifd& d = ifds_[k];
      std::string values;
      uint32_t valuePos = offs[k] + uint32_t(2 + 12 * d.entries.size() + 4);
      out.append(d.gapBefore, '\0');
      put16(out, uint16_t(d.entries.size()));
      for (const Entry& e : d.entries) {
        put16(out, e.tag);
        put16(out, e.format);
        put32(out, e.count);
        if (e.rawField) {
          put32(out, e.field);
          continue;
        }
        if (e.ifdRef >= 0) {
          put32(out, offs[size_t(e.ifdRef)]);
          continue;
        }
        std::string v = encode(e);
        if (v.size() > 4) {
          put32(out, valuePos);
          valuePos += uint32_t(v.size());
          values += v;
        } else {
          v.resize(4, '\0');
          out += v;
        }
      }
      put32(out, uint32_t(d.nextRaw >= 0 ? d.nextRaw : d.next >= 0 ? offs[size_t(d.next)] : 0));
      out += values;
    }
    return out;
  }

 private:
  std::string outOfLine(const Entry& e) const {
    if (e.rawField || e.ifdRef >= 0) return {};
    std::string v = encode(e);
    return v.size() > 4 ? v : std::string();
  }
  std::string encode(const Entry& e) const {
    std::string v;
    switch (e.format) {
      case 3: case 8:
        for (uint32_t n : e.numbers) put16(v, uint16_t(n));
        break;
      case 4: case 9: case 5: case 10: case 11:
        for (uint32_t n : e.numbers) put32(v, n);
        break;
      default:
        v = e.bytes;
    }
    return v;
  }
  void put16(std::string& s, uint16_t v) const {
    if (be_) { s += char(v >> 8); s += char(v); } else { s += char(v); s += char(v >> 8); }
  }
  void put32(std::string& s, uint32_t v) const {
    for (int i = 0; i < 4; ++i) s += char(be_ ? v >> (24 - 8 * i) : v >> (8 * i));
  }

  bool be_;
  std::vector<Ifd> ifds_;
  int64_t firstOffset_ = -1;
  size_t gap_ = 0;
};

// A JPEG marker stream.
class JpegBytes {
 public:
  JpegBytes& soi() { return raw("\xFF\xD8"); }
  JpegBytes& segment(uint8_t marker, const std::string& payload) {
    const size_t size = payload.size() + 2;
    out_ += '\xFF';
    out_ += char(marker);
    out_ += char(size >> 8);
    out_ += char(size);
    out_ += payload;
    return *this;
  }
  JpegBytes& exif(const std::string& tiff) { return segment(0xE1, std::string("Exif\0\0", 6) + tiff); }
  JpegBytes& app0() { return segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14)); }
  JpegBytes& comment(const std::string& text) { return segment(0xFE, text); }
  JpegBytes& filler(uint8_t marker, size_t n = 4) { return segment(marker, std::string(n, '\x11')); }
  JpegBytes& sos() { return segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)).raw("\x12\x34\x56"); }
  JpegBytes& raw(const std::string& b) {
    out_ += b;
    return *this;
  }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

// Runs the JPEG segment reader over bytes held in memory.
inline bool readJpeg(TimgData& d, const std::string& bytes) {
  TBytesStream s(bytes.data(), int64_t(bytes.size()));
  return d.ReadJpegSegments(s);
}

inline bool readTiff(TimgData& d, const std::string& bytes) {
  TBytesStream s(bytes.data(), int64_t(bytes.size()));
  return d.ReadTiffBlock(s);
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace vep::test::meta
