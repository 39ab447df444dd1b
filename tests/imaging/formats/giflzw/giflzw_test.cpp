// The GIF LZW coder: round trips, the code stream layout, and the refusals
// that tell the GIF reader a frame's data cannot be trusted.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/formats/giflzw.h"
#include "imaging/formats/giflzw/internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs codes as an encoder would, following the decoder's code-size rule
// (one more bit when the next free code reaches 2^size, up to 12 bits), and
// wraps them in sub-blocks after the minimum code size byte.
class CodeStream {
 public:
  explicit CodeStream(int minCodeSize) : min_(minCodeSize) { reset(); }
  int clear() const { return 1 << min_; }
  int end() const { return clear() + 1; }
  int nextFree() const { return nextFree_; }
  // A code of the current size; counts a table entry unless it is the first after a clear.
  CodeStream& code(int c) {
    put(c);
    if (c == clear()) {
      reset();
      first_ = true;
    } else if (c != end()) {
      if (!first_ && nextFree_ < 4096) {
        ++nextFree_;
        if (nextFree_ == (1 << size_) && size_ < 12) ++size_;
      }
      first_ = false;
    }
    return *this;
  }
  CodeStream& rawByte(uint8_t b) {
    flushBits();
    data_.push_back(b);
    return *this;
  }
  Bytes bytes(bool terminator = true) {
    flushBits();
    Bytes out{uint8_t(min_)};
    for (size_t i = 0; i < data_.size(); i += 255) {
      const size_t n = std::min<size_t>(255, data_.size() - i);
      out.push_back(uint8_t(n));
      out.insert(out.end(), data_.begin() + ptrdiff_t(i), data_.begin() + ptrdiff_t(i + n));
    }
    if (terminator) out.push_back(0);
    return out;
  }

 private:
  void reset() {
    size_ = min_ + 1;
    nextFree_ = clear() + 2;
  }
  void put(int c) {
    acc_ |= uint32_t(c) << bits_;
    bits_ += size_;
    while (bits_ >= 8) {
      data_.push_back(uint8_t(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void flushBits() {
    if (bits_ > 0) data_.push_back(uint8_t(acc_));
    acc_ = 0;
    bits_ = 0;
  }
  int min_, size_ = 0, nextFree_ = 0;
  bool first_ = true;
  uint32_t acc_ = 0;
  int bits_ = 0;
  Bytes data_;
};

Bytes compress(const Bytes& pixels, int width, int height, int bpp, bool interlaced) {
  TMemoryStream s;
  IEGIFLZWCompress(s, height, width, bpp, pixels.data(), interlaced);
  return s.Bytes();
}

// Decodes from a stream that has one extra byte after the data, so that the
// position tells where the decoder stopped. Returns the final position.
int64_t decompress(const Bytes& data, int width, int height, bool interlaced, Bytes& pixels) {
  TMemoryStream s;
  s.WriteBuffer(data.data(), int64_t(data.size()));
  const uint8_t trailer = 0x3B;
  s.WriteBuffer(&trailer, 1);
  s.SetPosition(0);
  IEGIFLZWDecompress(s, height, width, interlaced, pixels.data());
  return s.Position();
}

Bytes pattern(int width, int height, int bpp, uint32_t seed) {
  Bytes p(size_t(width) * size_t(height));
  for (size_t i = 0; i < p.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Runs and noise mixed, so that both long strings and table growth happen.
    const int x = int(i % size_t(width));
    p[i] = uint8_t(((seed >> 24) % 5 == 0 ? (seed >> 16) : uint32_t(x / 7)) & ((1u << bpp) - 1));
  }
  return p;
}

TEST(GifLzw, RoundTripsEveryDepthAndOrder) {
  const struct {
    int width, height, bpp;
    bool interlaced;
  } kCases[] = {{320, 200, 8, true}, {320, 200, 8, false}, {17, 9, 1, false}, {33, 13, 2, true},
                {1, 1, 4, false},    {5, 3, 7, true},       {640, 480, 8, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bpp " << c.bpp << " interlaced " << c.interlaced);
    const Bytes pixels = pattern(c.width, c.height, c.bpp, uint32_t(c.width * 31 + c.bpp));
    const Bytes data = compress(pixels, c.width, c.height, c.bpp, c.interlaced);
    Bytes back(pixels.size(), 0xEE);
    EXPECT_EQ(decompress(data, c.width, c.height, c.interlaced, back), int64_t(data.size()));
    EXPECT_EQ(back, pixels);
  }
}

TEST(GifLzw, SubBlocksAndCodeSizes) {
  // One-bit images use minimum code size 2: clear code 4, end code 5.
  const Bytes one = compress(Bytes{1, 0, 1, 1}, 4, 1, 1, false);
  ASSERT_GE(one.size(), 4u);
  EXPECT_EQ(one[0], 2);
  EXPECT_EQ(one[2] & 7, 4) << "the first code is the clear code, 3 bits wide";
  EXPECT_EQ(one.back(), 0) << "terminator";
  // A large image is cut into sub-blocks of 254 bytes.
  const Bytes noise = pattern(200, 200, 8, 7);
  const Bytes big = compress(noise, 200, 200, 8, false);
  EXPECT_EQ(big[1], 254);
  EXPECT_EQ(big[1 + 255], 254);
}

TEST(GifLzw, RefusalsLeaveTheStreamWhereItWas) {
  const int kWidth = 4, kHeight = 1;
  CodeStream cleared(2);
  cleared.code(cleared.clear());
  while (cleared.nextFree() < 4096) cleared.code(0);
  cleared.code(cleared.clear()).code(1).code(cleared.end());

  Bytes cutAfterEnd = CodeStream(2).code(4).code(5).rawByte(0x55).rawByte(0x66).bytes();
  const struct {
    const char* name;
    Bytes data;
    const char* reason;  // nullptr: accepted
  } kCases[] = {
      {"code size 12", Bytes{12, 1, 0, 0}, "outside 2..11"},
      {"code size 1", Bytes{1, 1, 0, 0}, "outside 2..11"},
      {"the trailer in place of the data", Bytes{}, "59 outside 2..11"},
      {"code above the next free code", CodeStream(2).code(4).code(1).code(7).code(5).bytes(), "above the next free"},
      {"clear when the table is full", cleared.bytes(), nullptr},
      {"end code after a clear, data left", cutAfterEnd, "follow the end code"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes pixels(kWidth * kHeight, 9);
    const int64_t at = decompress(c.data, kWidth, kHeight, false, pixels);
    if (c.reason) {
      EXPECT_EQ(at, 0);
      EXPECT_NE(ie::detail::giflzw::lastRefusal().find(c.reason), std::string::npos)
          << ie::detail::giflzw::lastRefusal();
    } else {
      EXPECT_EQ(at, int64_t(c.data.size()));
      EXPECT_EQ(ie::detail::giflzw::lastRefusal(), "");
    }
  }
}

// Encoders may let the table stay full and go on with 12-bit codes of its
// entries (a deferred clear, GIF89a appendix F); minimum code sizes up to 11
// occur in real files.
TEST(GifLzw, DeferredClearAndLargeCodeSizes) {
  {
    CodeStream s(2);
    s.code(s.clear());
    Bytes expected;
    for (int i = 0; s.nextFree() < 4096; ++i) {
      s.code(i % 4);
      expected.push_back(uint8_t(i % 4));
    }
    // Entry 6 is the first two literals, 0 and 1.
    s.code(6).code(3).code(6).code(s.end());
    expected.insert(expected.end(), {0, 1, 3, 0, 1});
    Bytes pixels(expected.size(), 9);
    const Bytes data = s.bytes();
    EXPECT_EQ(decompress(data, int(expected.size()), 1, false, pixels), int64_t(data.size()));
    EXPECT_EQ(ie::detail::giflzw::lastRefusal(), "");
    EXPECT_EQ(pixels, expected);
  }
  for (int size : {9, 10, 11}) {
    SCOPED_TRACE(size);
    CodeStream s(size);
    const Bytes data = s.code(s.clear()).code(1).code(200).code(3).code(s.clear() + 2).code(s.end()).bytes();
    Bytes pixels(5, 9);
    EXPECT_EQ(decompress(data, 5, 1, false, pixels), int64_t(data.size()));
    EXPECT_EQ(pixels, (Bytes{1, 200, 3, 1, 200}));
  }
}

TEST(GifLzw, DamagedButReadableData) {
  // A first code beyond the table after a clear gives pixel 0, and the next
  // entry (code 6) is built on 0: "0" + "0" + "0".
  {
    Bytes pixels(3, 9);
    const Bytes data = CodeStream(2).code(4).code(7).code(6).code(5).bytes();
    EXPECT_EQ(decompress(data, 3, 1, false, pixels), int64_t(data.size()));
    EXPECT_EQ(pixels, (Bytes{0, 0, 0}));
  }
  // Data that ends before the end code keeps the pixels received; the rest
  // of the buffer stays as it was.
  {
    const Bytes pixels = pattern(64, 64, 8, 3);
    Bytes data = compress(pixels, 64, 64, 8, false);
    data.resize(data.size() / 2);  // sub-block cut short, no terminator
    Bytes back(pixels.size(), 0xEE);
    decompress(data, 64, 64, false, back);
    EXPECT_EQ(ie::detail::giflzw::lastRefusal(), "");
    EXPECT_EQ(back.front(), pixels.front());
    EXPECT_EQ(back.back(), 0xEE);
  }
  // Data without a single byte decodes nothing and succeeds.
  {
    Bytes pixels(4, 9);
    EXPECT_EQ(decompress(Bytes{2, 0}, 2, 2, false, pixels), 2);
    EXPECT_EQ(pixels, (Bytes{9, 9, 9, 9}));
  }
  // Pixels beyond the last row are dropped.
  {
    const Bytes pixels = pattern(8, 8, 8, 5);
    const Bytes data = compress(pixels, 8, 8, 8, false);
    Bytes back(8 * 4, 0);
    EXPECT_EQ(decompress(data, 8, 4, false, back), int64_t(data.size()));
    EXPECT_EQ(back, Bytes(pixels.begin(), pixels.begin() + 32));
  }
}

}  // namespace
