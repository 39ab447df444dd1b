#pragma once
// Bounded readers over untrusted bytes: ByteReader over a span (metafiles, video files, the
// raster formats), StreamByteReader over a stream (the container formats read forward).
// Reads return false and leave the position where it was when the bytes are not there;
// take() hands out a sub-reader for one record, so a wrong length cannot reach the next.
// Sizes read from files are combined with the checked helpers below before they are used.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/streams.h"

namespace vep::detail {

// The value reads both readers share, over the one primitive each has: readRaw(p, n) copies the
// next n bytes and moves past them, or returns false and stays where it is. Little-endian by
// default (RIFF, BMP, the layer and vector-object streams); the ...be reads are big-endian
// (JPEG markers, Photoshop, DICOM's explicit big-endian syntax).
template <class Self>
class ValueReads {
 public:
  [[nodiscard]] bool u8(uint8_t& v) { return self().readRaw(&v, 1); }
  [[nodiscard]] bool u16(uint16_t& v) { return little(v); }
  [[nodiscard]] bool u32(uint32_t& v) { return little(v); }
  [[nodiscard]] bool u64(uint64_t& v) { return little(v); }
  [[nodiscard]] bool i16(int16_t& v) { return little(v); }
  [[nodiscard]] bool i32(int32_t& v) { return little(v); }
  [[nodiscard]] bool i64(int64_t& v) { return little(v); }
  [[nodiscard]] bool f32(float& v) { return floating<uint32_t>(v); }
  [[nodiscard]] bool f64(double& v) { return floating<uint64_t>(v); }
  [[nodiscard]] bool u16be(uint16_t& v) { return big(v); }
  [[nodiscard]] bool u32be(uint32_t& v) { return big(v); }
  [[nodiscard]] bool i16be(int16_t& v) { return big(v); }
  [[nodiscard]] bool i32be(int32_t& v) { return big(v); }
  // Four bytes as they stand in the file ("RIFF", "AVI ").
  [[nodiscard]] bool fourcc(uint32_t& v) { return little(v); }
  // A little-endian integer or IEEE float of T's own size, for records read field by field.
  template <class T>
    requires std::is_arithmetic_v<T>
  [[nodiscard]] bool value(T& v) {
    if constexpr (std::is_floating_point_v<T>)
      return floating<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(v);
    else
      return little(v);
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
  template <class T>
  bool little(T& v) {
    uint8_t b[sizeof(T)];
    if (!self().readRaw(b, sizeof(T))) return false;
    uint64_t r = 0;
    for (size_t i = sizeof(T); i-- > 0;) r = (r << 8) | b[i];
    v = T(r);
    return true;
  }
  template <class T>
  bool big(T& v) {
    uint8_t b[sizeof(T)];
    if (!self().readRaw(b, sizeof(T))) return false;
    uint64_t r = 0;
    for (size_t i = 0; i < sizeof(T); ++i) r = (r << 8) | b[i];
    v = T(r);
    return true;
  }
  template <class Bits, class F>
  bool floating(F& v) {
    static_assert(sizeof(Bits) == sizeof(F));
    Bits u = 0;
    if (!little(u)) return false;
    std::memcpy(&v, &u, sizeof v);
    return true;
  }
};

class ByteReader : public ValueReads<ByteReader> {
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
  [[nodiscard]] bool readRaw(void* out, uint64_t n) {
    if (n > remaining()) return false;
    if (n > 0) std::memcpy(out, data_.data() + pos_, size_t(n));
    pos_ += size_t(n);
    return true;
  }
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
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// The same reads over a stream, from its position when made to its end (or to a given end):
// every read is checked against the bytes left before it is made, so a length from the file is
// never allocated or read beyond the stream, and a read that fails leaves the position where it
// was. Positions are the stream's own (absolute). While it is in use the stream is read only
// through it; code that moves the stream itself calls resync() before the next read.
class StreamByteReader : public ValueReads<StreamByteReader> {
 public:
  explicit StreamByteReader(TStream& s) : s_(s), start_(s.Position()), pos_(start_), end_(s.Size()) {}
  StreamByteReader(TStream& s, int64_t end) : s_(s), start_(s.Position()), pos_(start_), end_(end) {}

  TStream& stream() { return s_; }
  // Where the reader started, where it is, and its end, as stream positions.
  int64_t start() const { return start_; }
  int64_t position() const { return pos_; }
  int64_t end() const { return end_; }
  // Bytes from the start (a document's offsets count from its first byte).
  int64_t offset() const { return pos_ - start_; }
  int64_t remaining() const { return pos_ < end_ ? end_ - pos_ : 0; }
  bool atEnd() const { return pos_ >= end_; }
  void resync() { pos_ = s_.Position(); }

  [[nodiscard]] bool readRaw(void* out, int64_t n) {
    if (n < 0 || n > remaining()) return false;
    if (n == 0) return true;
    int64_t got = 0;
    while (got < n) {
      const int64_t r = s_.Read(static_cast<uint8_t*>(out) + got, n - got);
      if (r <= 0) break;
      got += r;
    }
    if (got != n) {
      s_.SetPosition(pos_);
      return false;
    }
    pos_ += n;
    return true;
  }
  // The next n bytes into Out, which is sized for them only once they are known to be there.
  [[nodiscard]] bool block(int64_t n, std::vector<uint8_t>& out) {
    if (n < 0 || n > remaining()) return false;
    try {
      out.resize(size_t(n));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return readRaw(out.data(), n);
  }
  // The next n bytes read into Storage, handed out as a bounded reader of their own, so a
  // wrong length inside them cannot reach what follows.
  [[nodiscard]] bool take(int64_t n, std::vector<uint8_t>& storage, ByteReader& out) {
    if (!block(n, storage)) return false;
    out = ByteReader(std::span<const uint8_t>(storage));
    return true;
  }
  // Moves to a stream position up to the end (a record may point before the reader's start).
  [[nodiscard]] bool seek(int64_t to) {
    if (to < 0 || to > end_) return false;
    if (to != pos_) s_.SetPosition(to);
    pos_ = to;
    return true;
  }
  [[nodiscard]] bool skip(int64_t n) { return n >= 0 && n <= remaining() && seek(pos_ + n); }

 private:
  TStream& s_;
  int64_t start_, pos_, end_;
};

// Puts a stream back where it was when made, on every way out but the one that calls keep():
// a reader that refuses its input leaves the stream as it found it.
class RewindUnlessKept {
 public:
  explicit RewindUnlessKept(TStream& s) : s_(s), start_(s.Position()) {}
  ~RewindUnlessKept() {
    if (kept_) return;
    try {
      s_.SetPosition(start_);
    } catch (...) {
      // A stream that cannot seek back has nothing more to lose here.
    }
  }
  RewindUnlessKept(const RewindUnlessKept&) = delete;
  RewindUnlessKept& operator=(const RewindUnlessKept&) = delete;
  int64_t start() const { return start_; }
  void keep() { kept_ = true; }

 private:
  TStream& s_;
  int64_t start_;
  bool kept_ = false;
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
