// Fax decoding: one row at a time, Modified Huffman, one-dimensional and
// two-dimensional (ITU-T T.4 4.1, 4.2; T.6). Rows start white and black runs
// are cleared into them; every bit position and run is bounded by the data
// length and the row width, so damaged data gives damaged rows, never reads
// outside either buffer.
#include <algorithm>
#include <cstring>

#include "imaging/formats/tifccitt.h"
#include "imaging/formats/tifccitt/internal.h"

namespace ie::detail::ccitt {
namespace {

void fillWhite(uint8_t* row, int32_t width) {
  if (width > 0) std::memset(row, 0xFF, size_t((int64_t(width) + 7) / 8));
}

// Clears pixels [from, to) cut to the row.
void IECCITTClearRun(uint8_t* row, int64_t from, int64_t to, int32_t width) {
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, width);
  for (int64_t x = from; x < to;) {
    if ((x & 7) == 0 && to - x >= 8) {
      row[x >> 3] = 0;
      x += 8;
    } else {
      row[x >> 3] &= uint8_t(~(0x80u >> (x & 7)));
      ++x;
    }
  }
}

const RunCode& runCode(bool white, int index) { return (white ? kWhiteCodes : kBlackCodes)[size_t(index)]; }

// One-dimensional coding from bitPos: runs of alternating colours, white
// first, makeup codes adding to the run that follows.
int64_t decode1D(uint8_t* row, const BitSource& src, int64_t bitPos, int32_t width) {
  fillWhite(row, width);
  bool white = true, makeup = false, atStart = true;
  int64_t pos = 0;
  while (pos < width || makeup) {
    // Data that ends inside a row leaves the rest of it white.
    if (src.past(bitPos)) break;
    int index = IECCITTDecodeCode(src, bitPos, white);
    if (index == kNoCode) {
      ++bitPos;  // skipped bits still count as the start of the row
      continue;
    }
    const RunCode& c = runCode(white, index);
    if (c.run <= kEol) {
      if (atStart) {
        bitPos += c.bits;  // the EOL in front of a row
        continue;
      }
      if (!white) IECCITTClearRun(row, pos, width, width);
      break;  // the EOL stays for the next row
    }
    bitPos += c.bits;
    if (c.run == kIgnored) continue;
    if (!white) IECCITTClearRun(row, pos, pos + c.run, width);
    pos = std::min<int64_t>(pos + c.run, width);
    atStart = false;
    makeup = index >= kFirstMakeup && index <= kLastMakeup;
    if (!makeup) white = !white;
  }
  return bitPos;
}

// A run of horizontal mode: makeup codes and one terminating code of the colour.
bool readRun(const BitSource& src, int64_t& bitPos, bool white, int64_t& run) {
  run = 0;
  for (;;) {
    int index = IECCITTDecodeCode(src, bitPos, white);
    if (index == kNoCode) return false;
    const RunCode& c = runCode(white, index);
    if (c.run < 0) return false;
    bitPos += c.bits;
    run = std::min<int64_t>(run + c.run, int64_t(1) << 40);
    if (index < kFirstMakeup) return true;
  }
}

// The uncompressed mode of T.4 and T.6: codes are counted by the position of
// their first 1 bit. Returns the new a0 and sets white to the
// colour the exit code names. The black pixel each short code ends with is
// drawn: passing over it would turn the black of the picture white.
int64_t uncompressed(uint8_t* row, const BitSource& src, int64_t& bitPos, int64_t a0, bool& white, int32_t width) {
  while (a0 < width && !src.past(bitPos)) {
    uint32_t w = src.window(bitPos);
    int g = 1;
    while (g <= 11 && (w & (0x80000000u >> (g - 1))) == 0) ++g;
    if (g > 11) break;  // not an uncompressed-mode code
    bitPos += g;
    if (g <= 5) {  // g - 1 white pixels and one black
      IECCITTClearRun(row, a0 + g - 1, a0 + g, width);
      a0 += g;
    } else if (g == 6) {  // five white pixels
      a0 += 5;
    } else {  // g - 7 white pixels, then the colour of the next run and back to two-dimensional coding
      a0 += g - 7;
      white = !src.bit(bitPos);
      ++bitPos;
      break;
    }
  }
  return std::min<int64_t>(a0, width);
}

}  // namespace
}  // namespace ie::detail::ccitt

using namespace ie::detail::ccitt;

int64_t IECCITTDecodeRowMH(uint8_t* Row, const uint8_t* Data, int64_t Len, int32_t FillOrder, int32_t Width) {
  BitSource src(Data, Len, FillOrder);
  int64_t bits = decode1D(Row, src, 0, Width);
  return std::min((bits + 7) / 8, src.bitCount() / 8);
}

int64_t IECCITTDecodeRow1D(uint8_t* Row, const uint8_t* Data, int64_t Len, int32_t FillOrder, int64_t BitPos,
                           int32_t Width) {
  BitSource src(Data, Len, FillOrder);
  return decode1D(Row, src, std::max<int64_t>(BitPos, 0), Width);
}

int64_t IECCITTDecodeRow2D(uint8_t* Row, const uint8_t* Data, int64_t Len, bool EOLFill, int32_t FillOrder,
                           int64_t BitPos, uint8_t* Reference, int32_t Width) {
  BitSource src(Data, Len, FillOrder);
  int64_t bitPos = std::max<int64_t>(BitPos, 0);
  const size_t rowBytes = size_t((int64_t(std::max(Width, 0)) + 7) / 8);
  fillWhite(Row, Width);
  int64_t a0 = -1;  // before the first pixel
  bool white = true, atStart = true;
  while (a0 < Width && !src.past(bitPos)) {
    int mode = IECCITTDecodeMode(src, bitPos);
    int eolBits = 0;
    if (mode == kModeZeros) {
      if (!EOLFill) {
        ++bitPos;  // zeros where no fill may be: skip them like any bit that starts no code
        continue;
      }
      // Fill: zero bits up to the next 1, which ends the EOL.
      int64_t p = bitPos;
      while (!src.past(p) && !src.bit(p)) ++p;
      if (src.past(p)) break;
      eolBits = int(std::min<int64_t>(p + 1 - bitPos, 1 << 30));
    } else if (mode == kModeEol) {
      eolBits = kModeCodes[kModeEol].bits;
    } else if (mode == kModeNone) {
      ++bitPos;
      continue;
    }
    if (eolBits > 0) {
      if (!atStart) {
        if (!white) IECCITTClearRun(Row, std::max<int64_t>(a0, 0), Width, Width);
        break;  // the EOL stays for the next row
      }
      bitPos += eolBits;
      // After an EOL at the start of a row the tag bit chooses its coding.
      bool oneDimensional = src.bit(bitPos);
      ++bitPos;
      if (oneDimensional) {
        bitPos = decode1D(Row, src, bitPos, Width);
        std::memcpy(Reference, Row, rowBytes);
        return bitPos;
      }
      continue;
    }

    atStart = false;
    const int64_t start = std::max<int64_t>(a0, 0);
    bitPos += kModeCodes[size_t(mode)].bits;
    if (mode == kModePass) {
      int32_t b1, b2;
      findB1B2(Reference, int32_t(a0), white, true, Width, b1, b2);
      if (!white) IECCITTClearRun(Row, start, b2, Width);
      a0 = std::max<int64_t>(b2, start);
    } else if (mode == kModeHorizontal) {
      int64_t run1, run2;
      if (!readRun(src, bitPos, white, run1) || !readRun(src, bitPos, !white, run2)) {
        if (!white) IECCITTClearRun(Row, start, Width, Width);
        break;  // damaged: the row ends here and the next one resynchronises
      }
      int64_t a1 = std::min<int64_t>(start + run1, Width), a2 = std::min<int64_t>(a1 + run2, Width);
      if (white)
        IECCITTClearRun(Row, a1, a2, Width);
      else
        IECCITTClearRun(Row, start, a1, Width);
      a0 = a2;
    } else if (mode >= kModeVL3 && mode <= kModeVR3) {
      int32_t b1, b2;
      findB1B2(Reference, int32_t(a0), white, true, Width, b1, b2);
      int64_t a1 = std::clamp<int64_t>(int64_t(b1) + (mode - kModeV0), start, Width);
      if (!white) IECCITTClearRun(Row, start, a1, Width);
      a0 = a1;
      white = !white;
    } else {  // kModeExt2D, kModeExt1D
      a0 = uncompressed(Row, src, bitPos, start, white, Width);
    }
  }
  std::memcpy(Reference, Row, rowBytes);
  return bitPos;
}
