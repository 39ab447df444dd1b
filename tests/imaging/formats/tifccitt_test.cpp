// Fax rows: the coded bits of known rows, round trips through every coding,
// damaged data, and libtiff as an independent coder.
#include "imaging/formats/tifccitt.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "tests/imaging/formats/tiff_fixtures.h"

namespace {

// Packs the text with the first character in the highest bit and fills the last byte with zeros:
// "0111101000" becomes 0x7A, 0x00. Any character other than '1' counts as 0.
std::vector<uint8_t> fromBits(const std::string& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
  return out;
}

// The reverse of fromBits, except that the padding shows: the text is always a multiple of eight
// characters long.
std::string toBits(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
  return s;
}

// Rounds up to whole bytes, so 13 pixels take 2.
size_t rowBytes(int width) { return size_t((width + 7) / 8); }

// A bilevel picture of runs and specks, with clear bits white as the encoders take them.
std::vector<std::vector<uint8_t>> makePage(int width, int height, unsigned seed) {
  // A fixed seed makes the page repeat from run to run of the same build, so a failure can be
  // reproduced.
  std::mt19937 rng(seed);
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> prev(rowBytes(width), 0);
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> row = prev;
    int x = 0;
    bool black = rng() % 2;
    while (x < width) {
      // About one run in four may reach 3000 pixels, long enough for makeup codes, while the
      // others stay at 40 or below. The + 1 keeps a run from being empty, so x moves on in every
      // pass.
      int run = int(rng() % (rng() % 4 == 0 ? 3000 : 40)) + 1;
      for (int i = x; i < std::min(width, x + run); ++i) {
        if (rng() % 3 == 0) continue;  // keep some of the row above: two-dimensional coding has work
        if (black)
          row[size_t(i / 8)] |= uint8_t(0x80 >> (i % 8));
        else
          row[size_t(i / 8)] &= uint8_t(~(0x80 >> (i % 8)));
      }
      x += run;
      black = !black;
    }
    rows.push_back(row);
    prev = row;
  }
  return rows;
}

// Pixel 0 is the highest bit: x = 10 reads byte 1 shifted down by 5. The caller keeps x inside the
// row.
bool bitAt(const std::vector<uint8_t>& row, int x) { return (row[size_t(x / 8)] >> (7 - x % 8)) & 1; }

// Decoded rows have set bits white: the complement of what the encoders took.
void expectDecodedEqualsPage(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& original, int width,
                             int y) {
  // Equal bits are the error here because the two rows have opposite polarity. Spare bits behind
  // the width are not looked at, and the first difference ends the check to keep the log short.
  for (int x = 0; x < width; ++x)
    if (bitAt(decoded, x) == bitAt(original, x)) {
      ADD_FAILURE() << "row " << y << " differs at pixel " << x;
      return;
    }
}

// MH rows each start on a whole byte. The other three run on from bit to bit, so their coders
// carry a position or an unfinished byte from row to row.
enum class Coding { MH, G3_1D, G3_2D, G4 };

std::vector<uint8_t> encodePage(const std::vector<std::vector<uint8_t>>& page, int width, Coding coding,
                                int fillOrder) {
  TMemoryStream out;
  bool aborting = false;
  // The bits of a byte that a row leaves unfinished wait here for the next row, so these two must
  // live as long as the strip. MH does without them.
  int32_t carryBits = 0;
  uint8_t carryByte = 0;
  // Handed over empty at the start of a strip; the two-dimensional encoders keep the previous row
  // in it.
  std::vector<uint8_t> reference;
  for (const auto& row : page) {
    switch (coding) {
      case Coding::MH: IECCITTEncodeRowMH(row.data(), width, out, fillOrder, aborting); break;
      case Coding::G3_1D: IECCITTEncodeRow1D(row.data(), width, out, fillOrder, aborting, carryBits, carryByte); break;
      case Coding::G3_2D:
        IECCITTEncodeRowG3_2D(row.data(), width, out, fillOrder, aborting, reference, carryBits, carryByte);
        break;
      case Coding::G4:
        IECCITTEncodeRowG4(row.data(), width, out, fillOrder, aborting, reference, carryBits, carryByte);
        break;
    }
  }
  // A null row of width 0 ends the strip: it writes the closing code, such as the EOFB of Group 4,
  // and flushes the carried bits. Without this call the last bits would be missing from the
  // stream. MH has nothing pending.
  switch (coding) {
    case Coding::MH: break;
    case Coding::G3_1D: IECCITTEncodeRow1D(nullptr, 0, out, fillOrder, aborting, carryBits, carryByte); break;
    case Coding::G3_2D:
      IECCITTEncodeRowG3_2D(nullptr, 0, out, fillOrder, aborting, reference, carryBits, carryByte);
      break;
    case Coding::G4: IECCITTEncodeRowG4(nullptr, 0, out, fillOrder, aborting, reference, carryBits, carryByte); break;
  }
  EXPECT_FALSE(aborting);
  EXPECT_EQ(carryBits, 0);
  EXPECT_TRUE(reference.empty()) << "the end of a strip frees the reference row";
  return out.Bytes();
}

// Decodes height rows the way the TIFF strip decoder does.
std::vector<std::vector<uint8_t>> decodePage(const std::vector<uint8_t>& data, int width, int height, Coding coding,
                                             int fillOrder, bool eolFill = true) {
  std::vector<std::vector<uint8_t>> rows;
  // The first row of a two-dimensional strip is coded against an imaginary white row, and white is
  // a set bit on the decoding side.
  std::vector<uint8_t> reference(rowBytes(width), 0xFF);
  int64_t consumed = 0, bitPos = 0;
  const int64_t len = int64_t(data.size());
  for (int y = 0; y < height; ++y) {
    // The 0x55 pattern is neither white nor black, so bytes that a decoder fails to write show up
    // in the comparison.
    std::vector<uint8_t> row(rowBytes(width), 0x55);
    switch (coding) {
      case Coding::MH: {
        // This decoder returns the bytes used by one row, which are added up. The others take and
        // return a bit position counted from the start of the data.
        int64_t used = IECCITTDecodeRowMH(row.data(), data.data() + consumed, len - consumed, fillOrder, width);
        EXPECT_GE(used, 0);
        EXPECT_LE(used, len - consumed);
        consumed += used;
        break;
      }
      case Coding::G3_1D: bitPos = IECCITTDecodeRow1D(row.data(), data.data(), len, fillOrder, bitPos, width); break;
      case Coding::G3_2D:
        // The decoder itself stores the finished row in reference for the next call, so nothing is
        // copied here. The eolFill argument of decodePage reaches only the Group 4 call.
        bitPos = IECCITTDecodeRow2D(row.data(), data.data(), len, true, fillOrder, bitPos, reference.data(), width);
        break;
      case Coding::G4:
        bitPos = IECCITTDecodeRow2D(row.data(), data.data(), len, eolFill, fillOrder, bitPos, reference.data(), width);
        break;
    }
    rows.push_back(row);
  }
  return rows;
}

// Checks exact bits, because a round trip would also succeed if encoder and decoder shared the
// same mistake.
TEST(CCITTFax, KnownRowsCodeToTheirPublishedBits) {
  // A full-width white row: makeup 1728 and terminating 0, 17 bits, three whole bytes used.
  std::vector<uint8_t> data = fromBits(
      "010011011"
      "00110101"
      "0000000"
      "11111111");
  // The row starts out black, so the white result must come from the decoder. The fourth data byte
  // belongs to no row: a result of 3 shows that the decoder stopped before it.
  std::vector<uint8_t> row(rowBytes(1728), 0);
  EXPECT_EQ(IECCITTDecodeRowMH(row.data(), data.data(), int64_t(data.size()), 1, 1728), 3);
  EXPECT_EQ(row, std::vector<uint8_t>(rowBytes(1728), 0xFF));

  // 3000 white pixels: makeup 2560, makeup 384, terminating 56.
  std::vector<uint8_t> white3000(rowBytes(3000), 0);
  TMemoryStream out;
  bool aborting = false;
  IECCITTEncodeRowMH(white3000.data(), 3000, out, 1, aborting);
  // The codes take 12 + 8 + 8 = 28 bits, and four zeros fill the last byte.
  EXPECT_EQ(toBits(out.Bytes()),
            "000000011111"
            "00110111"
            "01011001"
            "0000");

  // Group 4, one white row: vertical 0 (one bit), EOFB, padding.
  std::vector<uint8_t> reference;
  // The carry and the reference row serve three strips in turn below. That works because each
  // strip is closed with a null row, which leaves them empty for the next.
  int32_t carryBits = 0;
  uint8_t carryByte = 0;
  TMemoryStream g4;
  IECCITTEncodeRowG4(white3000.data(), 3000, g4, 1, aborting, reference, carryBits, carryByte);
  IECCITTEncodeRowG4(nullptr, 0, g4, 1, aborting, reference, carryBits, carryByte);
  // The row is the single bit 1, and EOFB is twice eleven zeros and a one. These 25 bits and seven
  // of padding give 80 08 00 80.
  EXPECT_EQ(g4.Bytes(), (std::vector<uint8_t>{0x80, 0x08, 0x00, 0x80}));

  // Group 3 two-dimensional: EOL + 1 and a one-dimensional row, then EOL + 0 and a
  // two-dimensional row; the strip ends with an EOL.
  TMemoryStream g3;
  std::vector<uint8_t> white16(2, 0);
  for (int i = 0; i < 2; ++i)
    IECCITTEncodeRowG3_2D(white16.data(), 16, g3, 1, aborting, reference, carryBits, carryByte);
  IECCITTEncodeRowG3_2D(nullptr, 0, g3, 1, aborting, reference, carryBits, carryByte);
  // The second row equals the first, so its two-dimensional code is the one bit of vertical 0. In
  // all 45 bits are used, and three zeros complete the sixth byte.
  EXPECT_EQ(toBits(g3.Bytes()),
            "000000000001"
            "1"
            "101010"
            "000000000001"
            "0"
            "1"
            "000000000001"
            "000");

  // Fill order 2 puts the same bits into each byte from its low end.
  TMemoryStream reversed;
  IECCITTEncodeRowG4(white3000.data(), 3000, reversed, 2, aborting, reference, carryBits, carryByte);
  IECCITTEncodeRowG4(nullptr, 0, reversed, 2, aborting, reference, carryBits, carryByte);
  // Each byte is the mirror image of the one above: 0x80 turns into 0x01 and 0x08 into 0x10.
  EXPECT_EQ(reversed.Bytes(), (std::vector<uint8_t>{0x01, 0x10, 0x00, 0x01}));
  EXPECT_FALSE(aborting);
}

TEST(CCITTFax, EolsBetweenOneDimensionalRows) {
  // Width 8: white 2, black 3, white 3 ("0111" "10" "1000"), twice.
  const std::string row =
      "0111"
      "10"
      "1000";
  const std::string eol = "000000000001";
  const struct {
    const char* name;
    std::string bits;
  } kCases[] = {
      {"no EOLs", row + row},
      {"an EOL before each row", eol + row + eol + row},
      {"fill bits before the EOLs", "0000" + eol + row + "000000" + eol + row},
      {"bits that start no code", std::string(33, '0') + eol + row + eol + row},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = fromBits(c.bits);
    uint8_t r[1];
    int64_t pos = 0;
    for (int y = 0; y < 2; ++y) {
      // The returned position feeds the next call, so the first row must stop exactly where the
      // second, or the fill and EOL before it, begins.
      pos = IECCITTDecodeRow1D(r, data.data(), int64_t(data.size()), 1, pos, 8);
      EXPECT_EQ(r[0], 0b11000111) << "row " << y;
    }
  }
  // An EOL inside a black run ends the row with the rest black.
  std::vector<uint8_t> data = fromBits("0111" + eol + row);
  uint8_t r[1];
  // Only the white run of 2 is decoded before the EOL, so the other six pixels turn black:
  // 0b11000000. The position is kept to read the row behind the EOL.
  int64_t pos = IECCITTDecodeRow1D(r, data.data(), int64_t(data.size()), 1, 0, 8);
  EXPECT_EQ(r[0], 0b11000000);
  IECCITTDecodeRow1D(r, data.data(), int64_t(data.size()), 1, pos, 8);
  EXPECT_EQ(r[0], 0b11000111) << "the EOL starts the next row";
}

TEST(CCITTFax, UncompressedModeDrawsItsBlackPixels) {
  // Width 16, two-dimensional extension 0000001111, then "1" (black), "001" (two white,
  // one black), "000001" (five white), exit "000000001" + colour bit 0 (two white),
  // then vertical 0 against an all-white reference runs white to the end.
  std::vector<uint8_t> data = fromBits(
      "0000001111"
      "1"
      "001"
      "000001"
      "000000001"
      "0"
      "1");
  std::vector<uint8_t> reference(2, 0xFF), row(2, 0);
  IECCITTDecodeRow2D(row.data(), data.data(), int64_t(data.size()), false, 1, 0, reference.data(), 16);
  // Pixel 0 is black, 1 and 2 white, 3 black, 4 to 8 white, 9 and 10 white from the exit code, and
  // the rest white from vertical 0. Only pixels 0 and 3 are clear bits.
  EXPECT_EQ(row, (std::vector<uint8_t>{0b01101111, 0xFF}));
  // The decoded row must also be left as the reference for the row after it.
  EXPECT_EQ(reference, row);
}

TEST(CCITTFax, EveryCodingRoundTrips) {
  // Widths 1, 7 and 13 end inside a byte, 64 is the shortest run that needs a makeup code, and
  // 5200 is wider than the largest one, 2560.
  for (int width : {1, 7, 13, 64, 250, 1728, 5200}) {
    for (Coding coding : {Coding::MH, Coding::G3_1D, Coding::G3_2D, Coding::G4}) {
      for (int fillOrder : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " coding " << int(coding) << " fill order "
                                        << fillOrder);
        const int height = 12;
        // The seed leaves out the fill order, so both orders code the same page.
        auto page = makePage(width, height, unsigned(width * 7 + int(coding)));
        auto data = encodePage(page, width, coding, fillOrder);
        auto rows = decodePage(data, width, height, coding, fillOrder);
        for (int y = 0; y < height; ++y) expectDecodedEqualsPage(rows[size_t(y)], page[size_t(y)], width, y);
      }
    }
  }
}

TEST(CCITTFax, DamagedDataGivesCompleteRows) {
  const int width = 300, height = 40;
  auto page = makePage(width, height, 5);
  for (Coding coding : {Coding::MH, Coding::G3_1D, Coding::G3_2D, Coding::G4}) {
    SCOPED_TRACE(int(coding));
    auto data = encodePage(page, width, coding, 1);
    // Cut in half: the rows whose data is gone come back white.
    std::vector<uint8_t> half(data.begin(), data.begin() + long(data.size() / 2));
    auto rows = decodePage(half, width, height, coding, 1);
    // Only the last row is sure to lie behind the cut. It must be white in the two-dimensional
    // codings too, where repeating the row above would leave black pixels.
    for (int x = 0; x < width; ++x) ASSERT_TRUE(bitAt(rows.back(), x)) << "pixel " << x;
  }
  // Noise: every decoder stays inside its buffers and returns a row.
  std::mt19937 rng(11);
  // The data is 0 to 299 bytes long, so empty input occurs as well. The pixels are not compared;
  // what counts is that the calls return, and that MH never uses more bytes than it was given.
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> noise(size_t(rng() % 300));
    // Extra zero bytes make long runs of zero bits likely, the way fill and EOLs begin.
    for (auto& b : noise) b = uint8_t(rng() % 4 == 0 ? 0 : rng());
    int w = int(rng() % 100) + 1;
    for (Coding coding : {Coding::MH, Coding::G3_1D, Coding::G3_2D, Coding::G4})
      decodePage(noise, w, 5, coding, int(rng() % 2) + 1, rng() % 2);
  }
}

// libtiff reads what these encoders write, and these decoders read what libtiff writes.
TEST(CCITTFax, LibtiffAgrees) {
  if (!vep::test::haveTiffTools()) GTEST_SKIP() << "tiffcp is not installed";
  const int width = 1000, height = 30;
  auto page = makePage(width, height, 3);
  std::vector<uint8_t> raw;
  // Rows of 1000 pixels fill exactly 125 bytes, so they can be joined into one uncompressed strip
  // without padding bits.
  for (const auto& row : page) raw.insert(raw.end(), row.begin(), row.end());

  // The least set of tags for a bilevel picture. Tag 262 with value 0 says that clear bits are
  // white, as the encoders take them, and tag 278 equal to the height puts all rows into one
  // strip.
  auto tags = [&](uint32_t compression) {
    return std::vector<vep::test::TiffEntry>{{256, 4, {uint32_t(width)}, {}},
                                             {257, 4, {uint32_t(height)}, {}},
                                             {258, 3, {1}, {}},
                                             {259, 3, {compression}, {}},
                                             {262, 3, {0}, {}},
                                             {277, 3, {1}, {}},
                                             {278, 4, {uint32_t(height)}, {}}};
  };
  const struct {
    const char* name;
    Coding coding;
    uint32_t compression, t4Options;
    const char* tiffcpOption;
  } kCases[] = {
      {"Modified Huffman", Coding::MH, 2, 0, nullptr},
      {"Group 3 one-dimensional", Coding::G3_1D, 3, 0, "-c g3:1d"},
      {"Group 3 two-dimensional", Coding::G3_2D, 3, 1, "-c g3:2d"},
      {"Group 4", Coding::G4, 4, 0, "-c g4"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto entries = tags(c.compression);
    // Tag 292 tells one- from two-dimensional Group 3 coding and belongs to compression 3 only.
    // TIFF wants its tags in rising order, so it may simply go at the end, behind 278.
    if (c.compression == 3) entries.push_back({292, 4, {c.t4Options}, {}});
    std::string log;
    // First direction: tiffcp unpacks our strip. The -r option keeps the output in one strip, so
    // it can be compared with raw as a whole.
    auto plain = vep::test::runTiffcp(vep::test::buildTiff(entries, {encodePage(page, width, c.coding, 1)}),
                                      "-c none -r " + std::to_string(height), &log);
    ASSERT_FALSE(plain.empty()) << log;
    // libtiff can warn about bad rows and still write a file, so the log must be empty too.
    EXPECT_EQ(log, "") << "libtiff complains";
    auto strips = vep::test::stripsOf(vep::test::parseTiff(plain));
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0], raw);

    // Modified Huffman has no tiffcp option in the table and is checked in the first direction
    // only.
    if (!c.tiffcpOption) continue;
    // Second direction: tiffcp compresses the plain page, tagged with compression 1, and
    // decodePage reads the strip it wrote.
    auto coded = vep::test::parseTiff(vep::test::runTiffcp(
        vep::test::buildTiff(tags(1), {raw}), std::string(c.tiffcpOption) + " -r " + std::to_string(height), &log));
    auto codedStrips = vep::test::stripsOf(coded);
    ASSERT_EQ(codedStrips.size(), 1u) << log;
    auto rows = decodePage(codedStrips[0], width, height, c.coding, 1);
    for (int y = 0; y < height; ++y) expectDecodedEqualsPage(rows[size_t(y)], page[size_t(y)], width, y);
  }
}

}  // namespace
