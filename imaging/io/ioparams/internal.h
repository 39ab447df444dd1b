#pragma once
// Helpers shared by the topic files of the parameter record.
#include <cstdint>
#include <cstring>
#include <span>

#include "imaging/io/ioparams.h"

class TBitmap;
class TIEView;

namespace ie::detail {

// What the record reaches of its owning component (nil-safe).
TIEView* ownerView(TVaradIvIO* Owner);             // the attached view
TIEBitmap* ownerBitmap(TVaradIvIO* Owner);         // the bitmap the component works on
TBitmap* ownerToolkitBitmap(TVaradIvIO* Owner);    // its toolkit bitmap, or nil

// Bytes of untrusted data, read only within their bounds.
inline bool startsWith(std::span<const uint8_t> data, const char* text, size_t n) {
  return data.size() >= n && std::memcmp(data.data(), text, n) == 0;
}
inline std::span<const uint8_t> bytesOf(const void* data, int64_t size) {
  if (!data || size <= 0) return {};
  return {static_cast<const uint8_t*>(data), size_t(size)};
}
inline uint16_t readU16(const uint8_t* p, bool intel) {
  return intel ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]);
}
inline uint32_t readU32(const uint8_t* p, bool intel) {
  return intel ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)
               : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void writeU16(uint8_t* p, uint16_t v, bool intel) {
  if (intel) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
  else { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
}
inline void writeU32(uint8_t* p, uint32_t v, bool intel) {
  if (intel) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
  else { p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); }
}

}  // namespace ie::detail
