#pragma once
// Code tables, decoding trees and bit access shared by the fax decoder and
// encoder.
#include <array>
#include <cstdint>
#include <vector>

namespace ie::detail::ccitt {

// One run-length code: its bits (most significant first) and the run it
// stands for. Runs below 0 are not pixels: kIgnored codes are skipped, kEol
// ends a row.
struct RunCode {
  uint8_t bits = 0;
  uint32_t code = 0;
  int32_t run = 0;
};
constexpr int32_t kIgnored = -1;
constexpr int32_t kEol = -3;

// Per colour, 128 entries: 0..63 terminating codes for runs 0..63, 64..103
// makeup codes for 64..2560 in steps of 64 (1792 and up shared by both
// colours, ITU-T T.4 Tables 2 and 3), 104 EOL, 105..107 the codes 1 of 9, 10
// and 11 bits (ignored), 108..127 EOL after 1 to 20 extra zero fill bits.
constexpr int kTableSize = 128;
constexpr int kFirstMakeup = 64;
constexpr int kLastMakeup = 103;
constexpr int kEolIndex = 104;
constexpr int kNoCode = 128;
extern const std::array<RunCode, kTableSize> kWhiteCodes;
extern const std::array<RunCode, kTableSize> kBlackCodes;

// Two-dimensional mode codes, tried in this order (T.4 Table 4).
enum Mode : int {
  kModeZeros = 0,  // twelve zero bits: fill before an EOL
  kModePass = 1,
  kModeHorizontal = 2,
  kModeVL3 = 3,
  kModeV0 = 6,  // vertical modes 3..9: a1 = b1 + (mode - 6)
  kModeVR3 = 9,
  kModeExt2D = 10,
  kModeExt1D = 11,
  kModeEol = 12,
  kModeCount = 13,
  kModeNone = -1,
};
extern const std::array<RunCode, kModeCount> kModeCodes;

// Bits of a strip, read through a 32-bit window; bytes past the end read as zero.
class BitSource {
 public:
  BitSource(const uint8_t* data, int64_t len, int32_t fillOrder)
      : data_(data), len_(data ? (len > 0 ? len : 0) : 0), lsbFirst_(fillOrder == 2) {}
  int64_t bitCount() const { return len_ * 8; }
  bool past(int64_t bitPos) const { return bitPos >= bitCount(); }
  // 32 bits starting at bitPos, the bit at bitPos the most significant.
  uint32_t window(int64_t bitPos) const;
  bool bit(int64_t bitPos) const { return (window(bitPos) >> 31) != 0; }

 private:
  uint8_t byteAt(int64_t index) const;
  const uint8_t* data_;
  int64_t len_;
  bool lsbFirst_;
};

// The table index of the run code at bitPos in the tree of one colour;
// kNoCode when 32 bits give no code.
int IECCITTDecodeCode(const BitSource& src, int64_t bitPos, bool white);
// The mode code at bitPos, or kModeNone.
int IECCITTDecodeMode(const BitSource& src, int64_t bitPos);

// Bits collected into bytes (most significant first, or filled from the low
// bit for FillOrder 2), starting with bits carried over from the row before.
class BitWriter {
 public:
  BitWriter(int32_t fillOrder, int32_t carryBits, uint8_t carryByte);
  void put(uint32_t code, int bits);
  void put(const RunCode& c) { put(c.code, c.bits); }
  // Zero bits up to the next byte boundary.
  void padToByte();
  // The whole bytes so far; the partial byte stays behind as the carry.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  int32_t carryBits() const { return used_; }
  uint8_t carryByte() const { return current_; }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t current_;
  int32_t used_;
  bool lsbFirst_;
};

// First pixel at or after from (never below 0) whose bit equals wantSet; width when none.
int32_t IECCITTFindChange(const uint8_t* row, int32_t from, int32_t width, bool wantSet);
// The changing elements b1 and b2 of the reference row for a0 (-1 before the
// first pixel) and the colour of a0, set bits meaning white when whiteIsSet.
void findB1B2(const uint8_t* ref, int32_t a0, bool white, bool whiteIsSet, int32_t width, int32_t& b1, int32_t& b2);

}  // namespace ie::detail::ccitt
