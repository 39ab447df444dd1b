// The run-length and mode codes of ITU-T T.4 and the bit trees that decode
// them. Both are built when the program is compiled: a code that is the
// prefix of another would stop the build.
#include <algorithm>

#include "imaging/formats/tifccitt.h"
#include "imaging/formats/tifccitt/internal.h"

namespace ie::detail::ccitt {
namespace {

// Leading zeros survive only in the bit count, so the count is as much part of the code as the
// value: "0111" and "00111" both give value 7, but with 4 and 5 bits they are the white runs 2 and
// 10.
constexpr RunCode code(const char* bits, int32_t run) {
  RunCode c{};
  for (const char* p = bits; *p; ++p) {
    c.code = (c.code << 1) | (*p == '1' ? 1u : 0u);
    ++c.bits;
  }
  c.run = run;
  return c;
}

// T.4 Table 2: terminating codes, runs 0..63.
constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111"};
// T.4 Table 3: makeup codes 64..1728 of each colour.
constexpr const char* kWhiteMakeup[27] = {"11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",
                                          "01100100",  "01100101",  "01101000",  "01100111",  "011001100", "011001101",
                                          "011010010", "011010011", "011010100", "011010101", "011010110", "011010111",
                                          "011011000", "011011001", "011011010", "011011011", "010011000", "010011001",
                                          "010011010", "011000",    "010011011"};
constexpr const char* kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};
// Extended makeup codes 1792..2560, the same for both colours.
constexpr const char* kSharedMakeup[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111"};

// The slot of a makeup code follows from its run as 63 + run / 64, which the encoder relies on
// when it picks one: 64 sits in slot 64, 1728 in slot 90, and the shared codes go on from 1792 =
// 28 * 64 in slot 91 to 2560 in slot 103.
constexpr std::array<RunCode, kTableSize> buildTable(const char* const (&terminating)[64],
                                                     const char* const (&makeup)[27]) {
  std::array<RunCode, kTableSize> t{};
  for (int i = 0; i < 64; ++i) t[size_t(i)] = code(terminating[i], i);
  for (int i = 0; i < 27; ++i) t[size_t(64 + i)] = code(makeup[i], (i + 1) * 64);
  for (int i = 0; i < 13; ++i) t[size_t(91 + i)] = code(kSharedMakeup[i], (28 + i) * 64);
  // EOL is eleven zero bits and a one; the codes of fewer zeros before a one
  // are invalid and skipped, more zeros are fill bits before an EOL.
  t[kEolIndex] = RunCode{12, 1, kEol};
  // The value is 1 in each of these, so only the length tells them apart: 8, 9 or 10 zeros and
  // then a one.
  for (int i = 0; i < 3; ++i) t[size_t(105 + i)] = RunCode{uint8_t(9 + i), 1, kIgnored};
  // The longest entry, 12 + 20 = 32 bits, just fills the window that the decoder walks; a longer
  // one could never be matched.
  for (int extra = 1; extra <= 20; ++extra) t[size_t(107 + extra)] = RunCode{uint8_t(12 + extra), 1, kEol};
  return t;
}

// Internal nodes hold kNoCode, leaves the table index; child 0 means none
// (the root is nobody's child).
struct Node {
  int16_t value = kNoCode;
  int16_t child[2] = {0, 0};
};
// Must be enough for the larger of the two colour trees, and node numbers must also fit the
// int16_t child links.
constexpr int kMaxNodes = 640;
struct Tree {
  std::array<Node, kMaxNodes> nodes{};
  // Starts at 1 because the root already occupies node 0, which frees 0 to mean "no child".
  int count = 1;
};

// Each code is walked from its top bit down, adding nodes where the path is new, and its table
// index is stored at the end. A throw reached during constant evaluation is a compile error, which
// is how a clash stops the build.
constexpr Tree buildTree(const std::array<RunCode, kTableSize>& table) {
  Tree tree{};
  for (int i = 0; i < kTableSize; ++i) {
    const RunCode& c = table[size_t(i)];
    int node = 0;
    for (int b = c.bits - 1; b >= 0; --b) {
      // Catches a shorter code entered earlier: with "10" in the tree, "101" would have to pass
      // through its leaf.
      if (tree.nodes[size_t(node)].value != kNoCode) throw "a fax code is the prefix of another";
      int bit = int((c.code >> b) & 1u);
      if (tree.nodes[size_t(node)].child[bit] == 0) {
        tree.nodes[size_t(node)].child[bit] = int16_t(tree.count);
        ++tree.count;  // past kMaxNodes the build stops: nodes[] is indexed out of range
      }
      node = tree.nodes[size_t(node)].child[bit];
    }
    const Node& leaf = tree.nodes[size_t(node)];
    // Catches the opposite order, a longer code entered earlier that already runs through this
    // node, and also the same code entered twice.
    if (leaf.value != kNoCode || leaf.child[0] != 0 || leaf.child[1] != 0) throw "a fax code is the prefix of another";
    tree.nodes[size_t(node)].value = int16_t(i);
  }
  return tree;
}

// Bit b moves to bit 7 - b, so 0x01 becomes 0x80 and 0x06 becomes 0x60.
constexpr std::array<uint8_t, 256> buildReversed() {
  std::array<uint8_t, 256> r{};
  for (int v = 0; v < 256; ++v) {
    int out = 0;
    for (int b = 0; b < 8; ++b)
      if (v & (1 << b)) out |= 0x80 >> b;
    r[size_t(v)] = uint8_t(out);
  }
  return r;
}
constexpr std::array<uint8_t, 256> kReversed = buildReversed();

}  // namespace

// The extern declarations in internal.h must come before these definitions: constexpr alone would
// give the tables internal linkage, and the encoder and decoder could not link to them.
constexpr std::array<RunCode, kTableSize> kWhiteCodes = buildTable(kWhiteTerminating, kWhiteMakeup);
constexpr std::array<RunCode, kTableSize> kBlackCodes = buildTable(kBlackTerminating, kBlackMakeup);
// The order must match enum Mode, since callers index by mode. For the vertical modes the index is
// 6 + (a1 - b1): a1 one pixel left of b1 gives entry 5, "010". The run field has no meaning here.
constexpr std::array<RunCode, kModeCount> kModeCodes = {
    code("000000000000", 0), code("0001", 0),    code("001", 0),        code("0000010", 0),
    code("000010", 0),       code("010", 0),     code("1", 0),          code("011", 0),
    code("000011", 0),       code("0000011", 0), code("0000001111", 0), code("000000001111", 0),
    code("000000000001", 0)};

namespace {
// Each colour needs its own tree because the same bits mean different runs: 1100 is a white run of
// 5, while in black the first two bits already end a run of 2.
constexpr Tree kWhiteTree = buildTree(kWhiteCodes);
constexpr Tree kBlackTree = buildTree(kBlackCodes);
}  // namespace

// Bytes of fill order 2 are mirrored here, so all the code above this sees the most significant
// bit first. Null data has length 0 and is never dereferenced.
uint8_t BitSource::byteAt(int64_t index) const {
  if (index < 0 || index >= len_) return 0;
  return lsbFirst_ ? kReversed[data_[index]] : data_[index];
}

uint32_t BitSource::window(int64_t bitPos) const {
  if (bitPos < 0) return 0;
  int64_t first = bitPos >> 3;
  uint64_t v = 0;
  // Five bytes are needed because a start at bit 7 of a byte leaves only 25 bits in four. At
  // bitPos 11 the bytes 1 to 5 are loaded and shifted left by 3; the shift right by 8 and the cut
  // to 32 bits then drop the bits before the start.
  for (int i = 0; i < 5; ++i) v = (v << 8) | byteAt(first + i);
  return uint32_t((v << (bitPos & 7)) >> 8);
}

// Consumes nothing: the caller advances by the length of the code found. With 32 zero bits the
// walk fails on the last one, since after 31 zeros only a 1 completes a code.
int IECCITTDecodeCode(const BitSource& src, int64_t bitPos, bool white) {
  const Tree& tree = white ? kWhiteTree : kBlackTree;
  uint32_t w = src.window(bitPos);
  int node = 0;
  for (int i = 0; i < 32; ++i) {
    node = tree.nodes[size_t(node)].child[(w >> (31 - i)) & 1u];
    if (node == 0) return kNoCode;
    if (tree.nodes[size_t(node)].value != kNoCode) return tree.nodes[size_t(node)].value;
  }
  return kNoCode;
}

int IECCITTDecodeMode(const BitSource& src, int64_t bitPos) {
  uint32_t w = src.window(bitPos);
  for (int m = 0; m < kModeCount; ++m) {
    const RunCode& c = kModeCodes[size_t(m)];
    // Lengths run from 1 to 12, so the shift stays between 20 and 31. No mode code is the prefix
    // of another, so at most one can match.
    if ((w >> (32 - c.bits)) == c.code) return m;
  }
  return kModeNone;
}

// The clamp keeps the fill count at 0 to 7, the range that the shifts in put depend on.
BitWriter::BitWriter(int32_t fillOrder, int32_t carryBits, uint8_t carryByte)
    : current_(carryByte), used_(std::clamp(carryBits, 0, 7)), lsbFirst_(fillOrder == 2) {
  // Bits of the carried byte beyond the carried count must be clear, or the
  // next codes would be ORed into stale bits.
  uint8_t keep = lsbFirst_ ? uint8_t((1u << used_) - 1) : uint8_t(0xFF00u >> used_);
  // With 3 carried bits the mask is 0xE0, or 0x07 when filling from the low bit; with none it is
  // 0.
  current_ &= keep;
}

// Codes go out top bit first in both fill orders; only the place within the byte differs. With 6
// bits already held, a 4-bit code completes one byte and leaves 2 bits as the carry.
void BitWriter::put(uint32_t code, int bits) {
  for (int b = bits - 1; b >= 0; --b) {
    if ((code >> b) & 1u) current_ |= lsbFirst_ ? uint8_t(1u << used_) : uint8_t(0x80u >> used_);
    if (++used_ == 8) {
      bytes_.push_back(current_);
      current_ = 0;
      used_ = 0;
    }
  }
}

void BitWriter::padToByte() {
  // On a byte boundary nothing is added, so padding twice does no harm. Otherwise the unused bits
  // are already zero, because current_ is cleared after each byte.
  if (used_ == 0) return;
  bytes_.push_back(current_);
  current_ = 0;
  used_ = 0;
}

int32_t IECCITTFindChange(const uint8_t* row, int32_t from, int32_t width, bool wantSet) {
  int32_t i = std::max(from, 0);
  const uint8_t skip = wantSet ? 0x00 : 0xFF;
  while (i < width) {
    uint8_t b = row[i >> 3];
    if ((i & 7) == 0 && b == skip) {
      // May step beyond width, as with 10 clear pixels where i goes 0, 8, 16; the loop then ends
      // and width is returned. Padding bits after the last pixel are never reported.
      i += 8;
      continue;
    }
    if ((((b >> (7 - (i & 7))) & 1) != 0) == wantSet) return i;
    ++i;
  }
  return width;
}

// The decoder passes rows with white set and the encoder rows with white clear, hence whiteIsSet.
// Example with white clear, width 10, pixels 3 to 5 black and a0 = -1 in white: b1 = 3 and b2 = 6.
// An element that does not exist becomes width.
void findB1B2(const uint8_t* ref, int32_t a0, bool white, bool whiteIsSet, int32_t width, int32_t& b1, int32_t& b2) {
  const bool colourSet = white == whiteIsSet;
  // The pixel before the row is white: at a0 = -1 a white run has begun there.
  int32_t p = (a0 < 0 && white) ? -1 : IECCITTFindChange(ref, a0, width, colourSet);
  // Searching from a pixel of a0's own colour makes b1 a real change of colour to the right of a0.
  // With p = -1 the search starts at pixel 0, so a row that begins black gives b1 = 0.
  b1 = p >= width ? width : IECCITTFindChange(ref, p + 1, width, !colourSet);
  b2 = b1 >= width ? width : IECCITTFindChange(ref, b1 + 1, width, colourSet);
}

}  // namespace ie::detail::ccitt

// Nothing to set up: the tables and trees are compile-time constants, ready before any run-time
// initialisation.
void IECCITTStaticInit() {}
void IECCITTStaticFinal() {}
