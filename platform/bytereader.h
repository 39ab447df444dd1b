#pragma once
// A bounded reader over untrusted bytes (metafiles, video files, the raster formats): a span
// and a position.
// Reads return false and leave the position where it was when the bytes are not there;
// take() hands out a sub-reader for one record, so a wrong length cannot reach the next.
// Sizes read from files are combined with the checked helpers below before they are used.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace vep::detail {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  size_t size() const { return data_.size(); }
  size_t position() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  bool atEnd() const { return pos_ >= data_.size(); }
  // The bytes not read yet.
  std::span<const uint8_t> rest() const { return data_.subspan(pos_); }
  std::span<const uint8_t> all() const { return data_; }
  // The byte at the position, without moving; 0 at the end.
  uint8_t peek() const { return atEnd() ? 0 : data_[pos_]; }

  [[nodiscard]] bool seek(uint64_t pos) {
    if (pos > data_.size()) return false;
    pos_ = size_t(pos);
    return true;
  }
  [[nodiscard]] bool skip(uint64_t n) {
    if (n > remaining()) return false;
    pos_ += size_t(n);
    return true;
  }
  // The next n bytes as a reader of their own; this one moves past them.
  [[nodiscard]] bool take(uint64_t n, ByteReader& out) {
    if (n > remaining()) return false;
    out = ByteReader(data_.subspan(pos_, size_t(n)));
    pos_ += size_t(n);
    return true;
  }
  [[nodiscard]] bool bytes(uint64_t n, std::span<const uint8_t>& out) {
    if (n > remaining()) return false;
    out = data_.subspan(pos_, size_t(n));
    pos_ += size_t(n);
    return true;
  }
  [[nodiscard]] bool u8(uint8_t& v) { return little(v); }
  [[nodiscard]] bool u16(uint16_t& v) { return little(v); }
  [[nodiscard]] bool u32(uint32_t& v) { return little(v); }
  [[nodiscard]] bool i16(int16_t& v) {
    uint16_t u = 0;
    if (!little(u)) return false;
    v = int16_t(u);
    return true;
  }
  [[nodiscard]] bool i32(int32_t& v) {
    uint32_t u = 0;
    if (!little(u)) return false;
    v = int32_t(u);
    return true;
  }
  [[nodiscard]] bool f32(float& v) {
    uint32_t u = 0;
    if (!little(u)) return false;
    std::memcpy(&v, &u, sizeof v);
    return true;
  }
  // Four bytes as they stand in the file ("RIFF", "AVI ").
  [[nodiscard]] bool fourcc(uint32_t& v) { return little(v); }
  // A little-endian value at an absolute offset, without moving.
  [[nodiscard]] bool peekU32At(uint64_t offset, uint32_t& v) const {
    if (offset > data_.size() || data_.size() - size_t(offset) < 4) return false;
    v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[size_t(offset) + size_t(i)];
    return true;
  }
  [[nodiscard]] bool peekU16At(uint64_t offset, uint16_t& v) const {
    if (offset > data_.size() || data_.size() - size_t(offset) < 2) return false;
    v = uint16_t(data_[size_t(offset)] | (data_[size_t(offset) + 1] << 8));
    return true;
  }

 private:
  template <class T>
  bool little(T& v) {
    if (remaining() < sizeof(T)) return false;
    uint64_t r = 0;
    for (size_t i = sizeof(T); i-- > 0;) r = (r << 8) | data_[pos_ + i];
    v = T(r);
    pos_ += sizeof(T);
    return true;
  }
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

[[nodiscard]] inline bool checkedMul(uint64_t a, uint64_t b, uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}
[[nodiscard]] inline bool checkedAdd(uint64_t a, uint64_t b, uint64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}

// A four-character code as its text ("MJPG"), unprintable bytes as '?'.
inline std::string fourccText(uint32_t code) {
  std::string s(4, '?');
  for (int i = 0; i < 4; ++i) {
    const char c = char((code >> (8 * i)) & 0xFF);
    if (c >= 0x20 && c < 0x7F) s[size_t(i)] = c;
  }
  return s;
}
constexpr uint32_t makeFourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

// printf into a std::string, for failure reasons that keep their values.
[[gnu::format(printf, 1, 2)]] inline std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace vep::detail
