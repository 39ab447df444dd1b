// LZW decoding of GIF image data (GIF89a, appendix F).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "imaging/formats/giflzw.h"
#include "imaging/formats/giflzw/internal.h"
#include "platform/failures.h"

namespace ie::detail::giflzw {
const std::string& lastRefusal() { return vep::detail::FailureSlot::current().text(); }

std::vector<int32_t> rowOrder(int32_t Height, bool Interlaced) {
  std::vector<int32_t> order;
  if (Height <= 0) return order;
  order.reserve(size_t(Height));
  if (!Interlaced) {
    for (int32_t y = 0; y < Height; ++y) order.push_back(y);
    return order;
  }
  constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int32_t y = kStart[pass]; y < Height; y += kStep[pass]) order.push_back(y);
  return order;
}

namespace {

[[gnu::format(printf, 1, 2)]] void refusal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vep::detail::FailureSlot::current().keepFormatted("", fmt, ap);
  va_end(ap);
}

// Every data sub-block of one image joined, read in large chunks so that a
// file stream is not asked for two bytes at a time. Ends at the zero-length
// terminator (the stream is then put just after it) or at the end of the stream.
std::vector<uint8_t> readSubBlocks(TStream& stream) {
  std::vector<uint8_t> data;
  std::vector<uint8_t> chunk;
  const int64_t start = stream.Position();
  const int64_t left = std::max<int64_t>(0, stream.Size() - start);
  // The data cannot be longer than what is left of the stream.
  data.reserve(size_t(std::min<int64_t>(left, int64_t(64) << 20)));
  int64_t chunkStart = start;  // stream position of chunk[0]
  size_t at = 0;               // next unread byte of chunk
  auto fill = [&](size_t need) {
    // Keeps the unread tail and appends fresh bytes until `need` are there or the stream ends.
    if (chunk.size() - at >= need) return true;
    chunk.erase(chunk.begin(), chunk.begin() + ptrdiff_t(at));
    chunkStart += int64_t(at);
    at = 0;
    const size_t want = std::max<size_t>(need, 1 << 20);
    const size_t old = chunk.size();
    chunk.resize(old + want);
    const int64_t got = stream.Read(chunk.data() + old, int64_t(want));
    chunk.resize(old + size_t(std::max<int64_t>(got, 0)));
    return chunk.size() >= need;
  };
  for (;;) {
    if (!fill(1)) break;
    const size_t length = chunk[at];
    if (length == 0) {
      ++at;
      break;
    }
    if (!fill(1 + length)) {
      // A cut sub-block still gives the bytes that are there.
      data.insert(data.end(), chunk.begin() + ptrdiff_t(at) + 1, chunk.end());
      at = chunk.size();
      break;
    }
    data.insert(data.end(), chunk.begin() + ptrdiff_t(at) + 1, chunk.begin() + ptrdiff_t(at + 1 + length));
    at += 1 + length;
  }
  stream.SetPosition(chunkStart + int64_t(at));
  return data;
}

// Writes decoded strings into the index buffer row by row in stored order;
// pixels beyond the last row are dropped.
class PixelSink {
 public:
  PixelSink(uint8_t* pixels, int32_t width, int32_t height, bool interlaced)
      : pixels_(pixels), width_(width), order_(width > 0 ? rowOrder(height, interlaced) : std::vector<int32_t>{}) {}
  void put(const uint8_t* s, int n) {
    while (n > 0 && row_ < order_.size()) {
      const int k = std::min<int>(n, width_ - x_);
      std::memcpy(pixels_ + size_t(order_[row_]) * size_t(width_) + size_t(x_), s, size_t(k));
      s += k;
      n -= k;
      x_ += k;
      if (x_ == width_) {
        x_ = 0;
        ++row_;
      }
    }
  }

 private:
  uint8_t* pixels_;
  int32_t width_;
  std::vector<int32_t> order_;
  size_t row_ = 0;
  int32_t x_ = 0;
};

// The outcome of decoding the joined data.
enum class Outcome { done, refused };

Outcome decodeCodes(const std::vector<uint8_t>& data, int minCodeSize, PixelSink& sink) {
  const int clear = 1 << minCodeSize, end = clear + 1;
  // Each entry is a string: its prefix entry, its last byte, its first byte
  // and its length. An entry only ever refers to an earlier, defined one.
  uint16_t prefix[kTableSize];
  uint8_t suffix[kTableSize], first[kTableSize];
  uint16_t length[kTableSize];
  uint8_t stack[kTableSize + 1];
  for (int i = 0; i < clear; ++i) {
    prefix[i] = 0;
    suffix[i] = first[i] = uint8_t(i);
    length[i] = 1;
  }

  size_t in = 0;
  uint32_t bitBuffer = 0;
  int bitCount = 0;
  int size = minCodeSize + 1, largest = 1 << size, nextFree = end + 1;
  int previous = -1;  // none right after a clear
  bool full = false;
  auto next = [&](int& code) {
    while (bitCount < size) {
      if (in >= data.size()) return false;
      bitBuffer |= uint32_t(data[in++]) << bitCount;
      bitCount += 8;
    }
    code = int(bitBuffer & ((1u << size) - 1));
    bitBuffer >>= size;
    bitCount -= size;
    return true;
  };
  auto output = [&](int code) {
    const int n = length[code];
    for (int i = n - 1, k = code; i >= 0; --i, k = prefix[k]) stack[i] = suffix[k];
    sink.put(stack, n);
  };

  int code = 0;
  for (;;) {
    if (!next(code)) return Outcome::done;  // data ran out without an end code
    if (code == clear) {
      size = minCodeSize + 1;
      largest = 1 << size;
      nextFree = end + 1;
      full = false;
      do {
        if (!next(code)) return Outcome::done;
      } while (code == clear);
      if (code == end) {
        if (in < data.size()) {
          refusal("GIF LZW: %zu bytes follow the end code", data.size() - in);
          return Outcome::refused;
        }
        return Outcome::done;
      }
      previous = -1;
    } else if (code == end) {
      return Outcome::done;
    }

    if (previous < 0) {
      // The first code after a clear is a literal. One beyond the table gives
      // pixel 0, and 0 becomes the previous code, so that the next entry is
      // built on a defined string.
      if (code >= nextFree) code = 0;
      output(code);
      previous = code;
      continue;
    }
    int entryFirst = 0;
    if (code < nextFree) {
      output(code);
      entryFirst = first[code];
    } else if (code == nextFree) {
      // The string being defined: the previous one and its own first byte.
      entryFirst = first[previous];
      const int n = length[previous];
      for (int i = n - 1, k = previous; i >= 0; --i, k = prefix[k]) stack[i] = suffix[k];
      stack[n] = uint8_t(entryFirst);
      sink.put(stack, n + 1);
    } else {
      refusal("GIF LZW: code %d above the next free code %d", code, nextFree);
      return Outcome::refused;
    }
    // A full table stays as it is until a clear code comes: encoders may defer
    // the clear and go on with 12-bit codes of the existing entries (GIF89a
    // appendix F allows it).
    if (!full && nextFree < kTableSize) {
      prefix[nextFree] = uint16_t(previous);
      suffix[nextFree] = uint8_t(entryFirst);
      first[nextFree] = first[previous];
      length[nextFree] = uint16_t(length[previous] + 1);
      ++nextFree;
      if (nextFree == largest) {
        if (size < kMaxCodeBits) {
          ++size;
          largest <<= 1;
        } else {
          full = true;
        }
      }
    }
    previous = code;
  }
}

}  // namespace
}  // namespace ie::detail::giflzw

using namespace ie::detail::giflzw;

void IEGIFLZWDecompress(TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Pixels) {
  const vep::detail::FailureScope operation;
  const int64_t start = Stream.Position();
  uint8_t minCodeSize = 0;
  if (Stream.Read(&minCodeSize, 1) != 1) {
    refusal("GIF LZW: no minimum code size");
    Stream.SetPosition(start);
    return;
  }
  // Codes of at most 12 bits leave room for a minimum code size of 11; files
  // with sizes above 8 (more than 256 colours' worth) occur.
  if (minCodeSize < 2 || minCodeSize > kMaxCodeBits - 1) {
    refusal("GIF LZW: minimum code size %u outside 2..%d", unsigned(minCodeSize), kMaxCodeBits - 1);
    Stream.SetPosition(start);
    return;
  }
  const std::vector<uint8_t> data = readSubBlocks(Stream);
  if (data.empty()) return;  // no pixel data: the buffer keeps what it held
  PixelSink sink(Pixels, Width, Height, Interlaced);
  if (decodeCodes(data, minCodeSize, sink) == Outcome::refused) Stream.SetPosition(start);
}
