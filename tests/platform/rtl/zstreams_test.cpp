// The zlib stream pair: what one writes the other reads back, and bare zlib
// agrees with both; damaged and cut data fail the way callers rely on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "platform/zstreams.h"

namespace {

std::vector<uint8_t> sample(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = uint8_t(i % 7 == 0 ? x >> 24 : i / 100);  // partly compressible
  }
  return v;
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& data, TZCompressionLevel level = zcDefault) {
  TMemoryStream out;
  TZCompressionStream z(level, out);
  // Odd pieces, so the stream's buffering is crossed many times.
  size_t at = 0;
  for (size_t piece = 1; at < data.size(); piece = piece * 3 + 1) {
    const size_t n = std::min(piece, data.size() - at);
    z.WriteBuffer(data.data() + at, int64_t(n));
    at += n;
  }
  z.Finish();
  EXPECT_EQ(z.CompressedSize(), out.GetSize());
  return out.Bytes();
}

TEST(ZStreams, RoundTripAndBareZlibAgree) {
  for (size_t n : {size_t(0), size_t(1), size_t(1000), size_t(700000)}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> data = sample(n);
    const std::vector<uint8_t> packed = compress(data);
    // zlib's own one-shot call reads what the stream wrote...
    std::vector<uint8_t> unpacked(n + 1);
    uLongf len = uLongf(unpacked.size());
    ASSERT_EQ(uncompress(unpacked.data(), &len, packed.data(), uLong(packed.size())), Z_OK);
    ASSERT_EQ(len, n);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), unpacked.begin()));
    // ...and the stream reads what zlib's default level writes, byte for byte the same.
    std::vector<uint8_t> bare(compressBound(uLong(n)));
    uLongf bareLen = uLongf(bare.size());
    ASSERT_EQ(compress2(bare.data(), &bareLen, data.data(), uLong(n), Z_DEFAULT_COMPRESSION), Z_OK);
    bare.resize(bareLen);
    EXPECT_EQ(bare, packed);
    TBytesStream src(bare.data(), int64_t(bare.size()));
    TZDecompressionStream z(src);
    std::vector<uint8_t> back(n + 10);
    EXPECT_EQ(z.Read(back.data(), int64_t(back.size())), int64_t(n));
    EXPECT_TRUE(z.AtEnd());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  }
}

TEST(ZStreams, SourceIsLeftBehindTheZlibData) {
  const std::vector<uint8_t> data = sample(5000);
  std::vector<uint8_t> bytes = {1, 2, 3};
  const std::vector<uint8_t> packed = compress(data);
  bytes.insert(bytes.end(), packed.begin(), packed.end());
  bytes.insert(bytes.end(), {0xAA, 0xBB});
  TBytesStream src(bytes.data(), int64_t(bytes.size()));
  src.SetPosition(3);
  TZDecompressionStream z(src);
  std::vector<uint8_t> back(data.size());
  z.ReadBuffer(back.data(), int64_t(back.size()));
  uint8_t extra = 0;
  EXPECT_EQ(z.Read(&extra, 1), 0);
  EXPECT_EQ(src.Position(), int64_t(3 + packed.size()));
  // Seeking back starts over from where the source was.
  EXPECT_EQ(z.Seek(10, soBeginning), 10);
  uint8_t b = 0;
  z.ReadBuffer(&b, 1);
  EXPECT_EQ(b, data[10]);
}

TEST(ZStreams, DamagedAndCutData) {
  const std::vector<uint8_t> data = sample(20000);
  std::vector<uint8_t> packed = compress(data);
  std::vector<uint8_t> back(data.size());
  {
    // Cut short: a short read, no error.
    TBytesStream src(packed.data(), int64_t(packed.size() / 2));
    TZDecompressionStream z(src);
    const int64_t got = z.Read(back.data(), int64_t(back.size()));
    EXPECT_LT(got, int64_t(data.size()));
    EXPECT_FALSE(z.AtEnd());
    EXPECT_THROW(z.ReadBuffer(back.data(), int64_t(back.size())), EReadError);
  }
  {
    // A header that is not zlib's.
    std::vector<uint8_t> bad = packed;
    bad[0] = 0x12;
    TBytesStream src(bad.data(), int64_t(bad.size()));
    TZDecompressionStream z(src);
    EXPECT_THROW(z.Read(back.data(), int64_t(back.size())), EZDecompressionError);
  }
  {
    // A damaged checksum at the end.
    std::vector<uint8_t> bad = packed;
    bad.back() ^= 0xFF;
    TBytesStream src(bad.data(), int64_t(bad.size()));
    TZDecompressionStream z(src);
    EXPECT_THROW(z.ReadBuffer(back.data(), int64_t(back.size())), EZDecompressionError);
  }
  TMemoryStream sink;
  TZCompressionStream c(zcFastest, sink);
  EXPECT_THROW(c.Read(back.data(), 1), EZCompressionError);
  TBytesStream src(packed.data(), int64_t(packed.size()));
  TZDecompressionStream d(src);
  EXPECT_THROW(d.Write(back.data(), 1), EZDecompressionError);
  EXPECT_THROW(d.GetSize(), EZDecompressionError);
}

// A destination that takes only so many bytes.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t room) : room_(room) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t n = std::min(Count, room_ - GetSize());
    return n <= 0 ? 0 : TMemoryStream::Write(Buffer, n);
  }

 private:
  int64_t room_;
};

TEST(ZStreams, ShortWriteRaises) {
  const std::vector<uint8_t> data = sample(700000);
  ShortStream small(100);
  TZCompressionStream z(zcNone, small);
  EXPECT_THROW(
      {
        z.WriteBuffer(data.data(), int64_t(data.size()));
        z.Finish();
      },
      EWriteError);
}

}  // namespace
