/*
 * Builds a PNG in memory. The constructor puts down the signature, each building call appends one
 * chunk and returns the object so that calls chain, and bytes() hands out a copy of the result.
 * The caller alone decides which chunks come and in what order, as nothing is checked: a file
 * without IHDR is as easy to make as a complete one.
 */
#pragma once
// PNG files built chunk by chunk, with real CRCs and zlib data, so that a
// test shows exactly the chunk it is about (or damages exactly one).
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

using Bytes = std::vector<uint8_t>;

class PngBytes {
 public:
  PngBytes() { b_ = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }
  PngBytes& chunk(const char* type, const Bytes& data, bool badCrc = false) {
    u32(uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so the start is taken after the
    // length is written.
    const size_t start = b_.size();
    b_.insert(b_.end(), type, type + 4);
    b_.insert(b_.end(), data.begin(), data.end());
    uint32_t crc = uint32_t(crc32(0, b_.data() + start, uInt(b_.size() - start)));
    // Flipping one bit is certain to give a wrong CRC, whatever the data.
    u32(badCrc ? crc ^ 1 : crc);
    return *this;
  }
  PngBytes& ihdr(uint32_t w, uint32_t h, int depth, int colorType, bool interlaced = false) {
    Bytes d;
    be32(d, w);
    be32(d, h);
    d.insert(d.end(), {uint8_t(depth), uint8_t(colorType), 0, 0, uint8_t(interlaced ? 1 : 0)});
    return chunk("IHDR", d);
  }
  // Rows of filter type 0, each `rowBytes` long, compressed into one IDAT.
  PngBytes& idat(const std::vector<Bytes>& rows) {
    Bytes raw;
    for (const Bytes& r : rows) {
      raw.push_back(0);
      raw.insert(raw.end(), r.begin(), r.end());
    }
    // compressBound gives the worst case; compress then sets size to the real length, to which the
    // buffer is cut.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes z(size);
    compress(z.data(), &size, raw.data(), uLong(raw.size()));
    z.resize(size);
    return chunk("IDAT", z);
  }
  PngBytes& plte(const Bytes& rgb) { return chunk("PLTE", rgb); }
  PngBytes& phys(uint32_t x, uint32_t y, uint8_t unit) {
    Bytes d;
    be32(d, x);
    be32(d, y);
    d.push_back(unit);
    return chunk("pHYs", d);
  }
  PngBytes& text(const std::string& key, const std::string& value) {
    Bytes d(key.begin(), key.end());
    // A zero byte parts the key from the text, which has no terminator itself.
    d.push_back(0);
    d.insert(d.end(), value.begin(), value.end());
    return chunk("tEXt", d);
  }
  PngBytes& iend() { return chunk("IEND", {}); }
  Bytes bytes() const { return b_; }
  size_t size() const { return b_.size(); }

  static void be32(Bytes& d, uint32_t v) { d.insert(d.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
  static Bytes be16s(std::initializer_list<uint16_t> values) {
    Bytes d;
    for (uint16_t v : values) d.insert(d.end(), {uint8_t(v >> 8), uint8_t(v)});
    return d;
  }

 private:
  void u32(uint32_t v) { be32(b_, v); }
  Bytes b_;
};

}  // namespace pngtest
