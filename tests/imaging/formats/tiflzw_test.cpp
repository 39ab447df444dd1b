// TIFF LZW: code streams built code by code, round trips, damaged data, and
// libtiff as an independent coder.
#include "imaging/formats/tiflzw.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/core/ravovirov/streams.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "tests/imaging/formats/tiff_fixtures.h"

namespace {

// The reader's code width after Next entries exist: one code early (TIFF 6.0 section 13).
int widthFor(int next) { return next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9; }

// A code stream written by hand: Clear, the codes, end-of-information, with
// the widths a reader expects when every code but the first adds an entry.
std::vector<uint8_t> codeStream(const std::vector<int>& codes, bool clearFirst = true, bool end = true) {
  std::vector<uint8_t> out;
  // acc is never masked: bits already written stay above the pending ones, and the cast to uint8_t
  // drops them. Between calls fewer than 8 bits are pending.
  uint64_t acc = 0;
  int bits = 0, next = 258;
  bool first = true;
  auto put = [&](int code, int width) {
    acc = (acc << width) | uint64_t(code);
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  };
  if (clearFirst) put(256, 9);
  for (int code : codes) {
    // The width is taken before next moves on, so a code is written as wide as the entries made by
    // the codes before it require. A 256 inside codes does not set next back to 258, so such a
    // list has to stay short enough for 9 bits.
    put(code, widthFor(next));
    // The first code has no string before it to extend, so it makes no entry. For {'a', 'b', 258}
    // next stays 258 after 'a', is 259 after 'b' and 260 at the end.
    if (!first) ++next;
    first = false;
  }
  if (end) put(257, widthFor(next));
  // Fills the last byte with zero bits. Clear, three codes and end-of-information make 45 bits:
  // five bytes go out, five bits are left, and three zeros complete the sixth.
  if (bits) put(0, 8 - bits);
  return out;
}

// The codes of a stream and the widths they were read at.
std::vector<std::pair<int, int>> codesOf(const std::vector<uint8_t>& data) {
  std::vector<std::pair<int, int>> codes;
  int64_t bit = 0;
  int next = 258;
  bool first = true;
  for (;;) {
    int width = widthFor(next);
    // A stream without code 257 ends here, when the bits left are too few for a whole code;
    // padding is then not taken for one.
    if (bit + width > int64_t(data.size()) * 8) break;
    int code = 0;
    // Bits are taken from the top of each byte down, so bit 0 of the stream is 0x80 of the first
    // byte.
    for (int i = 0; i < width; ++i, ++bit) code = code << 1 | ((data[size_t(bit / 8)] >> (7 - bit % 8)) & 1);
    codes.emplace_back(code, width);
    if (code == 257) break;
    if (code == 256) {
      // After Clear the width falls back to 9, and the code that follows adds no entry, just as at
      // the start of the stream.
      next = 258;
      first = true;
      continue;
    }
    if (!first) ++next;
    first = false;
  }
  return codes;
}

// Codes data as one strip, handing it over row by row. state starts null and is passed by
// reference, so the table and pending bits can carry over from row to row; the last row is shorter
// when data is no multiple of rowLength.
std::vector<uint8_t> compress(const std::vector<uint8_t>& data, int32_t rowLength) {
  TMemoryStream out;
  void* state = nullptr;
  for (size_t at = 0; at < data.size(); at += size_t(rowLength))
    IETIFFLZWCompress(data.data() + at, int32_t(std::min(data.size() - at, size_t(rowLength))), out, state);
  // A null row ends the strip. state has to be null again afterwards, which is how the test sees
  // that the coder let go of it.
  IETIFFLZWCompress(nullptr, 0, out, state);
  EXPECT_EQ(state, nullptr);
  return out.Bytes();
}

// Decodes rows of rowLength bytes until total bytes came out; nullopt-like empty on a data error.
bool decompress(const std::vector<uint8_t>& data, int32_t rowLength, size_t total, std::vector<uint8_t>& result,
                int32_t fillOrder = 1) {
  TIEMemStream in(data.data(), int64_t(data.size()));
  void* state = nullptr;
  result.clear();
  bool ok = true;
  // Whole rows are appended, so result can end up longer than total: 740 bytes read in rows of 999
  // give 999.
  while (result.size() < total) {
    uint8_t* row = IETIFFLZWDecompress(&in, rowLength, state, fillOrder);
    if (!row) {
      ok = false;
      break;
    }
    // The row is copied before the next call, so nothing here depends on how long the returned
    // pointer stays good.
    result.insert(result.end(), row, row + rowLength);
  }
  // A null stream asks the decoder to release its state. The loop leaves through break on a
  // refusal, so this runs after failed strips too.
  EXPECT_EQ(IETIFFLZWDecompress(nullptr, 0, state, fillOrder), nullptr);
  EXPECT_EQ(state, nullptr);
  return ok;
}

// Repeatable test data: std::mt19937 gives the same numbers for a seed on every platform. A small
// alphabet makes strings repeat, so the coder finds longer matches; 256 gives all byte values and
// few matches. alphabet must not be 0.
std::vector<uint8_t> noise(size_t n, unsigned seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng() % unsigned(alphabet));
  return v;
}

TEST(TiffLzw, HandBuiltCodeStreams) {
  // Codes 0 to 255 are literals and the first free entry is 258. After 'a', 'b' it holds "ab", so
  // {'a', 'b', 258} gives "abab". In {'A', 258} the entry is still being made when it is used, so
  // it stands for the previous string plus its own first byte, "AA", three bytes in all.
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    std::vector<uint8_t> expect;  // empty: refused
  } kCases[] = {
      {"literals", codeStream({'a', 'b', 'c'}), {'a', 'b', 'c'}},
      {"a string of the table", codeStream({'a', 'b', 258}), {'a', 'b', 'a', 'b'}},
      {"the code being defined (KwKwK)", codeStream({'A', 258}), {'A', 'A', 'A'}},
      {"no Clear in front", codeStream({'x', 'y'}, false), {'x', 'y'}},
      {"Clear twice", codeStream({256, 'q'}), {'q'}},
      {"first code after Clear beyond the table", codeStream({300}), {}},
      {"KwKwK with nothing before it", codeStream({258}, false), {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    // The row is as long as the expected output and total is 1, so a single call has to deliver
    // everything. A refused case has no expected bytes and asks for a row of one.
    bool ok = decompress(c.data, int32_t(std::max<size_t>(c.expect.size(), 1)), 1, out);
    if (c.expect.empty()) {
      EXPECT_FALSE(ok);
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ(out, c.expect);
    }
  }
  // 4096 entries and no Clear: the next entry is refused.
  std::vector<int> zeros(1 + (4096 - 258) + 1, 0);
  std::vector<uint8_t> out;
  // zeros holds 3840 codes: the first adds no entry, the next 3838 fill 258 to 4095, and the last
  // would need entry 4096. The codes stand for 3840 bytes, fewer than the row of 5000, so the
  // decoder has to read as far as that last code.
  EXPECT_FALSE(decompress(codeStream(zeros, true, false), 5000, 5000, out));
}

TEST(TiffLzw, IdenticalBytesRoundTripAndEndWithEndOfInformation) {
  // A run of one byte leads an LZW coder to use entries as soon as they are made, the KwKwK case,
  // here with codes from the coder itself.
  std::vector<uint8_t> same(300, 0x41);
  auto coded = compress(same, 300);
  auto codes = codesOf(coded);
  // front() and back() below need a non-empty list; three codes are Clear, at least one string and
  // end-of-information.
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes.front().first, 256);
  EXPECT_EQ(codes.back().first, 257);
  std::vector<uint8_t> out;
  ASSERT_TRUE(decompress(coded, 300, 300, out));
  EXPECT_EQ(out, same);
}

TEST(TiffLzw, CodeWidthsGrowOnBothSides) {
  // Enough distinct strings to pass 511, 1023 and 2047 entries, and to need Clears.
  auto data = noise(40000, 1);
  auto coded = compress(data, 40000);
  auto codes = codesOf(coded);
  std::vector<int> widths;
  // Runs of the same width are folded into one element, so widths lists the changes. After a Clear
  // it starts again at 9, which is why just the first four are compared.
  for (const auto& [code, width] : codes)
    if (widths.empty() || widths.back() != width) widths.push_back(width);
  EXPECT_EQ(std::vector<int>(widths.begin(), widths.begin() + 4), (std::vector<int>{9, 10, 11, 12}));
  // The Clear that opens the stream is counted as well, so more than 2 means at least two came
  // later.
  EXPECT_GT(std::count_if(codes.begin(), codes.end(), [](auto c) { return c.first == 256; }), 2)
      << "the table was cleared on the way";
  std::vector<uint8_t> out;
  ASSERT_TRUE(decompress(coded, 40000, data.size(), out));
  EXPECT_EQ(out, data);
}

TEST(TiffLzw, RowsOfAStripMatchTheStripDecodedAtOnce) {
  auto data = noise(37 * 20, 2, 4);
  auto coded = compress(data, 37);
  // The strip is 740 bytes, coded in rows of 37. Reading it by 1, 37 and 740 comes out even; 999
  // asks for 259 bytes more than there are. The rows used for reading need not match those used
  // for writing.
  for (int32_t rowLength : {1, 37, 740, 999}) {
    SCOPED_TRACE(rowLength);
    std::vector<uint8_t> out;
    ASSERT_TRUE(decompress(coded, rowLength, data.size(), out));
    out.resize(std::max(out.size(), data.size()), 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    // For the row lengths that divide 740 this range is empty and the check holds trivially; with
    // 999 it covers the 259 bytes after the data.
    EXPECT_TRUE(std::all_of(out.begin() + long(data.size()), out.end(), [](uint8_t b) { return b == 0; }))
        << "rows past the end of the strip are zero";
  }
  // Fill order 2: each byte of the strip holds its bits least significant first.
  std::vector<uint8_t> reversed = coded;
  for (auto& b : reversed) {
    uint8_t r = 0;
    // Mirrors the byte: bit i moves to bit 7 - i. A stream that opens with a 9-bit Clear starts
    // with 0x80, which becomes 0x01.
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    b = r;
  }
  std::vector<uint8_t> out;
  ASSERT_TRUE(decompress(reversed, 37, data.size(), out, 2));
  EXPECT_EQ(out, data);
}

TEST(TiffLzw, DamagedStripsNeverReadOutside) {
  auto data = noise(5000, 3, 16);
  auto coded = compress(data, 100);
  // Cuts of 0 and 1 byte end before the first 9-bit code is complete, 2 bytes hold one code and 7
  // bits of the next, and the last cut loses just the final byte.
  for (size_t cut : {size_t(0), size_t(1), size_t(2), coded.size() / 3, coded.size() - 1}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> part(coded.begin(), coded.begin() + long(cut)), out;
    ASSERT_TRUE(decompress(part, 100, data.size(), out)) << "a short strip gives short rows";
    EXPECT_EQ(out.size(), data.size());
  }
  std::mt19937 rng(4);
  for (int round = 0; round < 300; ++round) {
    auto junk = noise(size_t(rng() % 2000), unsigned(round + 10));
    std::vector<uint8_t> out;
    // The result is ignored, since junk may be refused or may decode to something. What counts is
    // that the call returns and that the state is released, which decompress checks itself. Rows
    // are 1 to 300 bytes long, in fill order 1 or 2.
    decompress(junk, int32_t(rng() % 300) + 1, 3000, out, int32_t(rng() % 2) + 1);
  }
}

// A stream that takes only part of what it is given.
class ShortStream : public TMemoryStream {
 public:
  // Writes of up to 10 bytes pass unchanged; a longer one loses its last byte and the smaller
  // count goes back to the caller, so 11 bytes are passed on as 10.
  int64_t Write(const void* Buffer, int64_t Count) override {
    return TMemoryStream::Write(Buffer, Count > 10 ? Count - 1 : Count);
  }
};

TEST(TiffLzw, ShortWriteIsReportedWhenTheStripEnds) {
  ShortStream out;
  void* state = nullptr;
  auto data = noise(2000, 5);
  // This call must not throw: an exception here would fail the test. The failed write is kept
  // until the strip is ended.
  IETIFFLZWCompress(data.data(), int32_t(data.size()), out, state);
  EXPECT_THROW(IETIFFLZWCompress(nullptr, 0, out, state), EWriteError);
  EXPECT_EQ(state, nullptr) << "the state is freed all the same";
}

TEST(TiffLzw, LibtiffAgrees) {
  if (!vep::test::haveTiffTools()) GTEST_SKIP() << "tiffcp is not installed";
  const int width = 300, height = 200;
  auto pixels = noise(size_t(width) * height, 6, 7);
  // The tag list is the same for both directions except for the compression. Rows per strip (278)
  // equals the height, so the image is a single strip, as the one element given to buildTiff
  // requires.
  auto tags = [&](uint32_t compression) {
    return std::vector<vep::test::TiffEntry>{{256, 4, {uint32_t(width)}, {}},
                                             {257, 4, {uint32_t(height)}, {}},
                                             {258, 3, {8}, {}},
                                             {259, 3, {compression}, {}},
                                             {262, 3, {1}, {}},
                                             {277, 3, {1}, {}},
                                             {278, 4, {uint32_t(height)}, {}}};
  };
  std::string log;
  // First direction: our coder writes the strip and libtiff decodes it to plain samples. The log
  // must stay empty, so a mere warning about the stream fails the test as well.
  auto plain = vep::test::runTiffcp(vep::test::buildTiff(tags(5), {compress(pixels, width)}), "-c none", &log);
  EXPECT_EQ(log, "");
  auto strips = vep::test::stripsOf(vep::test::parseTiff(plain));
  ASSERT_EQ(strips.size(), 1u) << log;
  EXPECT_EQ(strips[0], pixels);

  // Second direction: libtiff codes the plain image and our decoder reads it. With -r set to the
  // height tiffcp writes one strip, so codedStrips[0] is the whole image.
  auto coded =
      vep::test::runTiffcp(vep::test::buildTiff(tags(1), {pixels}), "-c lzw -r " + std::to_string(height), &log);
  auto codedStrips = vep::test::stripsOf(vep::test::parseTiff(coded));
  ASSERT_EQ(codedStrips.size(), 1u) << log;
  std::vector<uint8_t> out;
  ASSERT_TRUE(decompress(codedStrips[0], width, pixels.size(), out));
  EXPECT_EQ(out, pixels);
}

}  // namespace
