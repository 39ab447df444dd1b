// LZW encoding of GIF image data: the variable-length coder with an
// open-addressed hash table of 5003 slots that GIF encoders have used since
// the format's start, with a clear code whenever the 12-bit table fills.
#include <cstring>

#include "imaging/formats/giflzw.h"
#include "imaging/formats/giflzw/internal.h"

namespace ie::detail::giflzw {
namespace {

constexpr int kHashSize = 5003;  // a prime a little above 4096 * 1.2

// Collects codes least significant bit first into sub-blocks of 254 bytes,
// and passes the blocks to the stream in large writes (a short write raises
// EWriteError).
class CodeWriter {
 public:
  explicit CodeWriter(TStream& stream) : stream_(stream) { out_.reserve(kFlushAt + 256); }
  void put(int code, int bits) {
    accumulator_ |= uint32_t(code) << bitCount_;
    bitCount_ += bits;
    while (bitCount_ >= 8) {
      byte(uint8_t(accumulator_));
      accumulator_ >>= 8;
      bitCount_ -= 8;
    }
  }
  void finish() {
    if (bitCount_ > 0) byte(uint8_t(accumulator_));
    accumulator_ = 0;
    bitCount_ = 0;
    endBlock();
    out_.push_back(0);  // the zero-length terminator
    flush();
  }
  void raw(uint8_t b) { out_.push_back(b); }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  void byte(uint8_t b) {
    block_[blockLength_++] = b;
    if (blockLength_ == 254) endBlock();
  }
  void endBlock() {
    if (blockLength_ == 0) return;
    out_.push_back(uint8_t(blockLength_));
    out_.insert(out_.end(), block_, block_ + blockLength_);
    blockLength_ = 0;
    if (out_.size() >= kFlushAt) flush();
  }
  void flush() {
    stream_.WriteBuffer(out_.data(), int64_t(out_.size()));
    out_.clear();
  }
  TStream& stream_;
  std::vector<uint8_t> out_;
  uint8_t block_[254];
  int blockLength_ = 0;
  uint32_t accumulator_ = 0;
  int bitCount_ = 0;
};

}  // namespace
}  // namespace ie::detail::giflzw

using namespace ie::detail::giflzw;

void IEGIFLZWCompress(TStream& Stream, int32_t Height, int32_t Width, int32_t BitsPerPixel, const uint8_t* Pixels,
                      bool Interlaced) {
  // One-bit images still need code size 2: codes 0..3 are the first table
  // entries and 4, 5 the clear and end codes (GIF89a, appendix F).
  const int init = BitsPerPixel < 2 ? 2 : (BitsPerPixel > 8 ? 8 : BitsPerPixel);
  const int clear = 1 << init, end = clear + 1;
  CodeWriter out(Stream);
  out.raw(uint8_t(init));

  int size = init + 1, largest = (1 << size) - 1, nextFree = clear + 2;
  bool clearPending = false;
  auto emit = [&](int code) {
    out.put(code, size);
    if (nextFree > largest || clearPending) {
      if (clearPending) {
        size = init + 1;
        largest = (1 << size) - 1;
        clearPending = false;
      } else {
        ++size;
        largest = size == kMaxCodeBits ? kTableSize : (1 << size) - 1;
      }
    }
  };

  std::vector<int32_t> keys(kHashSize, -1);
  std::vector<uint16_t> codes(kHashSize, 0);
  emit(clear);
  if (Width > 0 && Height > 0) {
    const std::vector<int32_t> order = rowOrder(Height, Interlaced);
    const uint8_t pixelMask = uint8_t((1 << init) - 1);
    int prefix = -1;
    for (int32_t y : order) {
      const uint8_t* row = Pixels + size_t(y) * size_t(Width);
      for (int32_t x = 0; x < Width; ++x) {
        const int c = row[x] & pixelMask;
        if (prefix < 0) {
          prefix = c;
          continue;
        }
        const int32_t key = (int32_t(c) << kMaxCodeBits) + prefix;
        int i = (c << 4) ^ prefix;
        if (keys[size_t(i)] == key) {
          prefix = codes[size_t(i)];
          continue;
        }
        if (keys[size_t(i)] >= 0) {
          const int step = i == 0 ? 1 : kHashSize - i;
          bool found = false;
          do {
            i -= step;
            if (i < 0) i += kHashSize;
            if (keys[size_t(i)] == key) {
              found = true;
              break;
            }
          } while (keys[size_t(i)] >= 0);
          if (found) {
            prefix = codes[size_t(i)];
            continue;
          }
        }
        emit(prefix);
        prefix = c;
        if (nextFree < kTableSize) {
          codes[size_t(i)] = uint16_t(nextFree++);
          keys[size_t(i)] = key;
        } else {
          std::fill(keys.begin(), keys.end(), -1);
          nextFree = clear + 2;
          clearPending = true;
          emit(clear);
        }
      }
    }
    emit(prefix);
  }
  emit(end);
  out.finish();
}
