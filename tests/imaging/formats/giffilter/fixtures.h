#pragma once
// GIF files built byte by byte for the reader and writer tests.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/formats/giflzw.h"
#include "platform/streams.h"

namespace giftest {

using Bytes = std::vector<uint8_t>;

struct Rgb {
  uint8_t r, g, b;
};

class GifBytes {
 public:
  // Header with a global table of `table` entries (rounded up to a power of
  // two, at least 2, zero-padded); no table when it is empty.
  GifBytes& header(int width, int height, const std::vector<Rgb>& table, uint8_t background = 0,
                   const char* version = "GIF89a") {
    for (int i = 0; i < 6; ++i) b_.push_back(uint8_t(version[i]));
    u16(width);
    u16(height);
    if (table.empty()) {
      b_.push_back(0);
    } else {
      const int e = exponent(table.size());
      b_.push_back(uint8_t(0x80 | 0x70 | e));
    }
    b_.push_back(background);
    b_.push_back(0);
    colorTable(table);
    return *this;
  }
  GifBytes& control(uint8_t packed, uint16_t delay, uint8_t transparent) {
    b_.insert(b_.end(), {0x21, 0xF9, 4, packed});
    u16(delay);
    b_.push_back(transparent);
    b_.push_back(0);
    return *this;
  }
  GifBytes& comment(const std::vector<std::string>& blocks) {
    b_.insert(b_.end(), {0x21, 0xFE});
    for (const std::string& s : blocks) {
      b_.push_back(uint8_t(s.size()));
      b_.insert(b_.end(), s.begin(), s.end());
    }
    b_.push_back(0);
    return *this;
  }
  // Image descriptor, optional local table, LZW data of the indexes.
  GifBytes& image(int left, int top, int width, int height, const Bytes& indexes, int bpp = 8,
                  const std::vector<Rgb>& local = {}, bool interlaced = false) {
    b_.push_back(0x2C);
    u16(left);
    u16(top);
    u16(width);
    u16(height);
    b_.push_back(uint8_t((local.empty() ? 0 : 0x80 | exponent(local.size())) | (interlaced ? 0x40 : 0)));
    colorTable(local);
    TMemoryStream s;
    IEGIFLZWCompress(s, height, width, bpp, indexes.data(), interlaced);
    b_.insert(b_.end(), s.Bytes().begin(), s.Bytes().end());
    return *this;
  }
  // A descriptor followed by LZW data given as they are.
  GifBytes& rawImage(int width, int height, const Bytes& data) {
    b_.push_back(0x2C);
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    b_.push_back(0);
    b_.insert(b_.end(), data.begin(), data.end());
    return *this;
  }
  GifBytes& raw(const Bytes& bytes) {
    b_.insert(b_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  GifBytes& trailer() {
    b_.push_back(0x3B);
    return *this;
  }
  Bytes bytes() const { return b_; }
  Bytes cut(size_t n) const { return Bytes(b_.begin(), b_.begin() + ptrdiff_t(std::min(n, b_.size()))); }

 private:
  static int exponent(size_t n) {
    int e = 0;
    while ((size_t(2) << e) < n) ++e;
    return e;
  }
  void colorTable(const std::vector<Rgb>& t) {
    if (t.empty()) return;
    const size_t n = size_t(2) << exponent(t.size());
    for (size_t i = 0; i < n; ++i) {
      const Rgb c = i < t.size() ? t[i] : Rgb{0, 0, 0};
      b_.insert(b_.end(), {c.r, c.g, c.b});
    }
  }
  void u16(int v) {
    b_.push_back(uint8_t(v));
    b_.push_back(uint8_t(v >> 8));
  }
  Bytes b_;
};

}  // namespace giftest
