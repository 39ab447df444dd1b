/*
 * Reads one eight-byte pattern through a reader over memory and a reader over a TMemoryStream, and
 * checks values, positions and refusals. The stream tests write the pattern, set the stream's
 * position and only then build the reader, because the reader starts where the stream stands.
 * Afterwards they compare the reader's position with the stream's own, since reading moves both.
 * The last test covers the guard that restores a stream's position when its scope ends.
 */
#include "platform/bytereader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {
using vep::detail::ByteReader;
using vep::detail::RewindUnlessKept;
using vep::detail::StreamByteReader;

// The bytes all differ, so a wrong order or offset changes the value. From index 4 on each has its
// top bit set, which makes signed big-endian reads there negative.
const std::vector<uint8_t> kBytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

// A stream that claims more bytes than it hands out: the end seen at the start is not what is there.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t claimed) : claimed_(claimed) {}
  // Overrides only the reported size. With 100 claimed and 8 bytes written, a length can pass a
  // check against the size and still fail in the read.
  int64_t GetSize() override { return claimed_; }

 private:
  int64_t claimed_;
};

TEST(ByteReader, ValuesInEitherByteOrder) {
  // Each read runs over both readers on the same bytes: the span and the stream must agree.
  const struct {
    const char* name;
    // Results are widened to uint64_t so that one expected column serves each type. The signed
    // big-endian cases widen through int64_t, so 0x9ABC is expected as 0xFFFFFFFFFFFF9ABC and a
    // lost sign would show.
    std::function<bool(ByteReader&, uint64_t&)> span;
    std::function<bool(StreamByteReader&, uint64_t&)> stream;
    uint64_t expected;
    // Bytes consumed, including any skip: i16be skips 4 and reads 2, so 6.
    int64_t size;
  } kCases[] = {
      {"u16", [](ByteReader& r, uint64_t& v) { uint16_t x = 0; bool ok = r.u16(x); v = x; return ok; },
       [](StreamByteReader& r, uint64_t& v) { uint16_t x = 0; bool ok = r.u16(x); v = x; return ok; }, 0x3412, 2},
      {"u16be", [](ByteReader& r, uint64_t& v) { uint16_t x = 0; bool ok = r.u16be(x); v = x; return ok; },
       [](StreamByteReader& r, uint64_t& v) { uint16_t x = 0; bool ok = r.u16be(x); v = x; return ok; }, 0x1234, 2},
      {"u32", [](ByteReader& r, uint64_t& v) { uint32_t x = 0; bool ok = r.u32(x); v = x; return ok; },
       [](StreamByteReader& r, uint64_t& v) { uint32_t x = 0; bool ok = r.u32(x); v = x; return ok; }, 0x78563412, 4},
      {"u32be", [](ByteReader& r, uint64_t& v) { uint32_t x = 0; bool ok = r.u32be(x); v = x; return ok; },
       [](StreamByteReader& r, uint64_t& v) { uint32_t x = 0; bool ok = r.u32be(x); v = x; return ok; }, 0x12345678, 4},
      {"u64", [](ByteReader& r, uint64_t& v) { return r.u64(v); },
       [](StreamByteReader& r, uint64_t& v) { return r.u64(v); }, 0xF0DEBC9A78563412, 8},
      // Signed big-endian values keep their sign: 0x9ABC is negative.
      {"i16be", [](ByteReader& r, uint64_t& v) { int16_t x = 0; bool ok = r.skip(4) && r.i16be(x); v = uint64_t(int64_t(x)); return ok; },
       [](StreamByteReader& r, uint64_t& v) { int16_t x = 0; bool ok = r.skip(4) && r.i16be(x); v = uint64_t(int64_t(x)); return ok; },
       uint64_t(int64_t(int16_t(0x9ABC))), 6},
      {"i32be", [](ByteReader& r, uint64_t& v) { int32_t x = 0; bool ok = r.skip(4) && r.i32be(x); v = uint64_t(int64_t(x)); return ok; },
       [](StreamByteReader& r, uint64_t& v) { int32_t x = 0; bool ok = r.skip(4) && r.i32be(x); v = uint64_t(int64_t(x)); return ok; },
       uint64_t(int64_t(int32_t(0x9ABCDEF0))), 8},
      {"value<int32_t>", [](ByteReader& r, uint64_t& v) { int32_t x = 0; bool ok = r.value(x); v = uint32_t(x); return ok; },
       [](StreamByteReader& r, uint64_t& v) { int32_t x = 0; bool ok = r.value(x); v = uint32_t(x); return ok; }, 0x78563412, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteReader span{std::span<const uint8_t>(kBytes)};
    uint64_t v = 0;
    ASSERT_TRUE(c.span(span, v));
    EXPECT_EQ(v, c.expected);
    EXPECT_EQ(int64_t(span.position()), c.size);
    TMemoryStream s;
    s.WriteBuffer(kBytes.data(), int64_t(kBytes.size()));
    // Writing leaves the stream at its end; without going back to 0 the reader would start with
    // nothing left.
    s.SetPosition(0);
    StreamByteReader stream(s);
    // Cleared so that the span's result cannot pass for the stream's.
    v = 0;
    ASSERT_TRUE(c.stream(stream, v));
    EXPECT_EQ(v, c.expected);
    EXPECT_EQ(stream.position(), c.size);
    EXPECT_EQ(s.Position(), c.size);
  }
}

TEST(ByteReader, DoublesAreLittleEndianIeee) {
  std::vector<uint8_t> b(8);
  // 3.25 is exact in binary, so the value can be compared without a tolerance.
  const double pi = 3.25;
  std::memcpy(b.data(), &pi, 8);
  ByteReader r{std::span<const uint8_t>(b)};
  double v = 0;
  ASSERT_TRUE(r.f64(v));
  EXPECT_EQ(v, 3.25);
}

TEST(StreamByteReader, AFailedReadLeavesThePositionWhereItWas) {
  TMemoryStream s;
  s.WriteBuffer(kBytes.data(), int64_t(kBytes.size()));
  s.SetPosition(2);
  StreamByteReader in(s);
  EXPECT_EQ(in.start(), 2);
  EXPECT_EQ(in.remaining(), 6);
  uint64_t big = 0;
  // The u64 needs eight bytes. The u32be below then yields 56 78 9A BC, which proves that the
  // refused read consumed nothing.
  EXPECT_FALSE(in.u64(big)) << "six bytes left";
  EXPECT_EQ(in.position(), 2);
  EXPECT_EQ(s.Position(), 2);
  uint32_t v = 0;
  ASSERT_TRUE(in.u32be(v));
  EXPECT_EQ(v, 0x56789ABCu);
  // The offset counts from the reader's start, the position from the stream's: 6 - 2 = 4.
  EXPECT_EQ(in.offset(), 4);
  // Seeks stay inside the stream; a skip past the end changes nothing.
  EXPECT_FALSE(in.seek(9));
  // 6 + 3 = 9 lies past the eight bytes, so the position stays at 6.
  EXPECT_FALSE(in.skip(3));
  EXPECT_EQ(in.position(), 6);
  EXPECT_TRUE(in.seek(0)) << "a record may point before the reader's start";
  EXPECT_EQ(s.Position(), 0);
}

TEST(StreamByteReader, LengthsFromTheFileAreCheckedBeforeTheyAreUsed) {
  TMemoryStream s;
  s.WriteBuffer(kBytes.data(), int64_t(kBytes.size()));
  s.SetPosition(0);
  StreamByteReader in(s);
  std::vector<uint8_t> block;
  EXPECT_FALSE(in.block(int64_t(1) << 40, block)) << "a terabyte is refused without an allocation";
  EXPECT_TRUE(block.empty());
  // A negative length must be refused as such; converted to an unsigned size it would be huge.
  EXPECT_FALSE(in.block(-1, block));
  // A segment taken out is a reader of its own that cannot run into what follows.
  std::vector<uint8_t> storage;
  ByteReader segment;
  ASSERT_TRUE(in.take(3, storage, segment));
  EXPECT_EQ(segment.size(), 3u);
  uint32_t four = 0;
  // The stream still holds enough bytes for a u32, but the segment has only three. The refusal
  // leaves the segment at 0, so the next read gives 12 34.
  EXPECT_FALSE(segment.u32(four));
  uint16_t two = 0;
  ASSERT_TRUE(segment.u16be(two));
  EXPECT_EQ(two, 0x1234);
  // The outer reader has passed the whole segment, although only two of its three bytes were read.
  EXPECT_EQ(in.position(), 3);
}

TEST(StreamByteReader, AStreamThatEndsSoonerThanItSaidFailsTheReadAndStays) {
  ShortStream s(100);
  s.WriteBuffer(kBytes.data(), int64_t(kBytes.size()));
  s.SetPosition(4);
  StreamByteReader in(s);
  EXPECT_EQ(in.remaining(), 96);
  std::vector<uint8_t> block;
  // Ten is within the claimed 96, so only the read itself can find that four bytes are left. The
  // position must then return to 4, where the u32 below still finds 9A BC DE F0.
  EXPECT_FALSE(in.block(10, block));
  EXPECT_EQ(in.position(), 4);
  EXPECT_EQ(s.Position(), 4);
  uint32_t v = 0;
  ASSERT_TRUE(in.u32(v));
  EXPECT_EQ(v, 0xF0DEBC9Au);
}

TEST(RewindUnlessKept, PutsTheStreamBackUnlessKept) {
  TMemoryStream s;
  s.WriteBuffer(kBytes.data(), int64_t(kBytes.size()));
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    s.SetPosition(1);
    {
      RewindUnlessKept rewind(s);
      s.SetPosition(7);
      if (keep) rewind.keep();
    }
    // The guard noted position 1 when it was built, and returns there unless keep() was called.
    EXPECT_EQ(s.Position(), keep ? 7 : 1);
  }
  // Also when the reader leaves by an exception.
  s.SetPosition(3);
  // Unwinding destroys the guard before the handler runs, so the position is back at 3 afterwards.
  try {
    RewindUnlessKept rewind(s);
    s.SetPosition(6);
    throw EReadError("cut short");
  } catch (const EReadError&) {
  }
  EXPECT_EQ(s.Position(), 3);
}

}  // namespace
