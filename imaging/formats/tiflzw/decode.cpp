// TIFF LZW decoding, one row per call. The input is read from its stream in
// blocks as the codes need it, so a strip never has to sit in memory twice;
// the output is bounded by the rows asked for.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/formats/tiflzw.h"
#include "imaging/formats/tiflzw/internal.h"

namespace ie::detail::tifflzw {
namespace {

constexpr int64_t kInputBlock = 4096;

uint8_t reversedByte(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

class Decoder {
 public:
  Decoder(TStream& input, int32_t fillOrder) : input_(input), lsbFirst_(fillOrder == 2) {
    arena_.resize(256);
    for (int i = 0; i < 256; ++i) {
      arena_[size_t(i)] = uint8_t(i);
      entries_[size_t(i)] = Entry{uint32_t(i), 1};
    }
    reset();
  }

  uint8_t* row(int32_t rowLength) {
    if (rowLength < 0) return nullptr;
    // The bytes of the last code that went beyond the previous row come first.
    out_.erase(out_.begin(), out_.begin() + long(std::min(consumed_, out_.size())));
    consumed_ = 0;
    const size_t want = size_t(rowLength);
    while (out_.size() < want && !finished_) {
      if (!step()) return nullptr;
    }
    // A strip that ends early leaves the rest of its rows zero.
    if (out_.size() < want) out_.resize(want, 0);
    if (out_.capacity() == 0) out_.reserve(1);  // a pointer even for a row of no bytes
    consumed_ = want;
    return out_.data();
  }

 private:
  struct Entry {
    uint32_t offset = 0;  // into arena_
    uint32_t length = 0;
  };

  void reset() {
    arena_.resize(256);
    nextCode_ = kFirstFree;
    width_ = kMinWidth;
    previous_ = -1;
  }

  // Makes sure the bytes at [index, index + count) are loaded when the input has them.
  void load(int64_t index, int64_t count) {
    while (!inputEnded_ && bufferBase_ + int64_t(buffer_.size()) < index + count) {
      int64_t keepFrom = std::min<int64_t>(index, bufferBase_ + int64_t(buffer_.size())) - bufferBase_;
      buffer_.erase(buffer_.begin(), buffer_.begin() + long(keepFrom));
      bufferBase_ += keepFrom;
      size_t old = buffer_.size();
      buffer_.resize(old + size_t(kInputBlock));
      int64_t got = input_.Read(buffer_.data() + old, kInputBlock);
      if (got <= 0) {
        got = 0;
        inputEnded_ = true;
      }
      buffer_.resize(old + size_t(got));
      if (lsbFirst_)
        for (size_t i = old; i < buffer_.size(); ++i) buffer_[i] = reversedByte(buffer_[i]);
    }
  }

  uint8_t byteAt(int64_t index) const {
    int64_t i = index - bufferBase_;
    return i >= 0 && i < int64_t(buffer_.size()) ? buffer_[size_t(i)] : 0;
  }

  // The next code, or -1 when the input has no bits left at its first bit.
  int readCode() {
    if (bitPos_ == 0) {
      // Strips of the LZW that preceded TIFF 5.0 pack their codes least
      // significant bit first; their leading Clear code reads 00 01 (where
      // the current coding gives 80), which is how libtiff tells them apart.
      load(0, 2);
      oldStyle_ = byteAt(0) == 0 && (byteAt(1) & 1) != 0;
    }
    int64_t first = bitPos_ >> 3;
    load(first, 3);
    if (first >= bufferBase_ + int64_t(buffer_.size())) return -1;
    const uint32_t mask = (1u << width_) - 1;
    int code = 0;
    if (oldStyle_) {
      uint32_t window = uint32_t(byteAt(first)) | uint32_t(byteAt(first + 1)) << 8 | uint32_t(byteAt(first + 2)) << 16;
      code = int((window >> (bitPos_ & 7)) & mask);
    } else {
      uint32_t window = uint32_t(byteAt(first)) << 16 | uint32_t(byteAt(first + 1)) << 8 | byteAt(first + 2);
      code = int((window >> (24 - (bitPos_ & 7) - width_)) & mask);
    }
    bitPos_ += width_;
    return code;
  }

  void output(int code) {
    const Entry& e = entries_[size_t(code)];
    out_.insert(out_.end(), arena_.begin() + long(e.offset), arena_.begin() + long(e.offset + e.length));
  }

  // string(previous_) followed by first; false when the table is full.
  bool add(uint8_t first) {
    if (nextCode_ >= (oldStyle_ ? kOldStyleMaxEntries : kMaxEntries)) return false;
    const Entry prev = entries_[size_t(previous_)];
    size_t at = arena_.size();
    arena_.resize(at + prev.length + 1);
    std::memcpy(arena_.data() + at, arena_.data() + prev.offset, prev.length);
    arena_[at + prev.length] = first;
    entries_[size_t(nextCode_)] = Entry{uint32_t(at), prev.length + 1};
    ++nextCode_;
    // The width grows one code early (TIFF 6.0 section 13); the old coding
    // grows it when the next code no longer fits.
    const int early = oldStyle_ ? 0 : 1;
    width_ = nextCode_ >= 2048 - early ? 12 : nextCode_ >= 1024 - early ? 11 : nextCode_ >= 512 - early ? 10 : 9;
    return true;
  }

  // One code. False on a data error.
  bool step() {
    int code = readCode();
    if (code == kClear) {
      reset();
      do code = readCode();
      while (code == kClear);
      if (code < 0 || code == kEndOfInformation) {
        finished_ = true;
        return true;
      }
      if (code >= nextCode_) return false;  // nothing but single bytes exists yet
      output(code);
      previous_ = code;
      return true;
    }
    if (code < 0 || code == kEndOfInformation) {
      finished_ = true;
      return true;
    }
    if (code < nextCode_) {  // a single byte or a string of the table
      output(code);
      if (previous_ >= 0 && !add(arena_[entries_[size_t(code)].offset])) return false;
    } else if (code == nextCode_) {
      // The code being defined right now: previous string and its own first byte.
      if (previous_ < 0) return false;
      if (!add(arena_[entries_[size_t(previous_)].offset])) return false;
      output(code);
    } else {
      finished_ = true;  // beyond the table: the rest of the strip is unreadable
      return true;
    }
    previous_ = code;
    return true;
  }

  TStream& input_;
  bool lsbFirst_;
  bool oldStyle_ = false;  // codes least significant bit first, no early change
  std::vector<uint8_t> buffer_;
  int64_t bufferBase_ = 0;  // strip byte index of buffer_[0]
  bool inputEnded_ = false;
  int64_t bitPos_ = 0;
  std::vector<uint8_t> out_;
  size_t consumed_ = 0;
  std::vector<uint8_t> arena_;  // every entry's whole string
  Entry entries_[kOldStyleMaxEntries];
  int nextCode_ = kFirstFree;
  int width_ = kMinWidth;
  int previous_ = -1;
  bool finished_ = false;
};

}  // namespace
}  // namespace ie::detail::tifflzw

uint8_t* IETIFFLZWDecompress(TStream* Input, int32_t RowLength, void*& State, int32_t FillOrder) {
  using ie::detail::tifflzw::Decoder;
  if (!Input) {
    delete static_cast<Decoder*>(State);
    State = nullptr;
    return nullptr;
  }
  if (!State) State = new Decoder(*Input, FillOrder);
  return static_cast<Decoder*>(State)->row(RowLength);
}
