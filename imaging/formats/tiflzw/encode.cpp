// TIFF LZW encoding: the hashed string table of the classic compress
// program (open addressing over 5003 slots), codes written most significant
// bit first, the width growing one code early as TIFF readers expect, and a
// Clear code before the table would outgrow 12-bit codes.
#include <array>
#include <cstring>

#include "imaging/formats/tiflzw.h"
#include "imaging/formats/tiflzw/internal.h"
#include "platform/sysutils.h"

namespace ie::detail::tifflzw {
namespace {

constexpr int kHashSize = 5003;  // prime, so a probe sequence visits every slot
constexpr int kClearAbove = 4093;
constexpr size_t kOutputBuffer = 254;

constexpr int hashShift() {
  int doublings = 0;
  for (long size = kHashSize; size < 65536; size *= 2) ++doublings;
  return 8 - doublings;
}

class Encoder {
 public:
  explicit Encoder(TStream& out) : out_(out) {
    clearHash();
    outputCode(kClear);
  }

  void encode(const uint8_t* row, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
      const int c = row[i];
      if (prefix_ < 0) {
        prefix_ = c;
        continue;
      }
      const int32_t key = (c << 12) + prefix_;
      int slot = (c << hashShift()) ^ prefix_;
      if (keys_[size_t(slot)] == key) {
        prefix_ = codes_[size_t(slot)];
        continue;
      }
      if (keys_[size_t(slot)] >= 0) {
        const int step = slot == 0 ? 1 : kHashSize - slot;
        bool found = false;
        for (;;) {
          slot -= step;
          if (slot < 0) slot += kHashSize;
          if (keys_[size_t(slot)] == key) {
            found = true;
            break;
          }
          if (keys_[size_t(slot)] < 0) break;
        }
        if (found) {
          prefix_ = codes_[size_t(slot)];
          continue;
        }
      }
      outputCode(prefix_);
      prefix_ = c;
      if (nextFree_ > kClearAbove) {
        clearHash();
        nextFree_ = kFirstFree;
        clearPending_ = true;
        outputCode(kClear);
      } else {
        keys_[size_t(slot)] = key;
        codes_[size_t(slot)] = uint16_t(nextFree_++);
      }
    }
  }

  // Ends the code stream; false when any write came back short.
  bool finish() {
    if (prefix_ >= 0) outputCode(prefix_);
    outputCode(kEndOfInformation);
    if (bits_ > 0) putByte(uint8_t(accumulator_ << (8 - bits_)));  // zero bits up to the byte
    bits_ = 0;
    flush();
    return !writeFailed_;
  }

 private:
  void clearHash() { keys_.fill(-1); }

  void outputCode(int code) {
    accumulator_ = (accumulator_ << width_) | uint32_t(code);
    bits_ += width_;
    while (bits_ >= 8) {
      bits_ -= 8;
      putByte(uint8_t(accumulator_ >> bits_));
    }
    accumulator_ &= (1u << bits_) - 1;
    // The reader adds its table entry only after it has read the code: at
    // that point it widens when the next free code reaches 2^width - 1.
    if (clearPending_) {
      width_ = kMinWidth;
      maxCode_ = (1 << kMinWidth) - 1;
      clearPending_ = false;
    } else if (nextFree_ >= maxCode_ && width_ < kMaxWidth) {
      ++width_;
      maxCode_ = (1 << width_) - 1;
    }
  }

  void putByte(uint8_t b) {
    buffer_[used_++] = b;
    if (used_ == buffer_.size()) flush();
  }

  void flush() {
    if (used_ == 0) return;
    if (!writeFailed_ && out_.Write(buffer_.data(), int64_t(used_)) != int64_t(used_)) writeFailed_ = true;
    used_ = 0;
  }

  TStream& out_;
  uint32_t accumulator_ = 0;
  int bits_ = 0;
  int width_ = kMinWidth;
  int maxCode_ = (1 << kMinWidth) - 1;
  int nextFree_ = kFirstFree;
  bool clearPending_ = false;
  int prefix_ = -1;
  std::array<int32_t, kHashSize> keys_{};
  std::array<uint16_t, kHashSize> codes_{};
  std::array<uint8_t, kOutputBuffer> buffer_{};
  size_t used_ = 0;
  bool writeFailed_ = false;
};

}  // namespace
}  // namespace ie::detail::tifflzw

void IETIFFLZWCompress(const uint8_t* Row, int32_t Length, TStream& Stream, void*& State) {
  using ie::detail::tifflzw::Encoder;
  if (!Row) {
    auto* encoder = static_cast<Encoder*>(State);
    State = nullptr;
    if (!encoder) return;  // a strip that never started
    bool written = encoder->finish();
    delete encoder;
    if (!written) throw EWriteError("TIFF LZW: the stream took fewer bytes than written");
    return;
  }
  if (!State) State = new Encoder(Stream);
  static_cast<Encoder*>(State)->encode(Row, Length);
}
