#pragma once
// Little-endian values appended to a byte vector, for files built byte by byte in the tests.
#include <cstdint>
#include <vector>

namespace vep::test {

inline void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A 40-byte BITMAPINFOHEADER: its size, width, height, one plane, bits a pixel and
// compression; the rest zero.
inline std::vector<uint8_t> bitmapInfoHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
  std::vector<uint8_t> d;
  put32(d, 40);
  put32(d, uint32_t(width));
  put32(d, uint32_t(height));
  put16(d, 1);
  put16(d, bits);
  put32(d, compression);
  d.resize(40, 0);
  return d;
}

}  // namespace vep::test
