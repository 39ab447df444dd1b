// Fax encoding, one row at a time. Clear bits are white runs. Bytes that are
// not yet whole stay with the caller between rows (the carry), so a strip is
// one unbroken bit stream.
#include <cstdlib>
#include <cstring>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/tifccitt.h"
#include "imaging/formats/tifccitt/internal.h"

namespace ie::detail::ccitt {
namespace {

constexpr int kMaxMakeupRun = 2560;

size_t rowBytesOf(int32_t width) { return size_t((int64_t(width) + 7) / 8); }
// The reference row keeps whole 32-bit words, as the rows of a bitmap do.
size_t referenceBytesOf(int32_t width) { return size_t((int64_t(width) + 31) / 32 * 4); }

void putEol(BitWriter& w) { w.put(kWhiteCodes[kEolIndex]); }

// Runs beyond the largest makeup code repeat it; then one makeup code for the
// multiple of 64 and the terminating code for the rest (T.4 4.1.1).
void IECCITTPutRun(BitWriter& w, int64_t run, bool white) {
  const auto& table = white ? kWhiteCodes : kBlackCodes;
  while (run > kMaxMakeupRun) {
    w.put(table[kLastMakeup]);
    run -= kMaxMakeupRun;
  }
  if (run >= 64) {
    w.put(table[size_t(kFirstMakeup - 1 + run / 64)]);
    run %= 64;
  }
  w.put(table[size_t(run)]);
}

void IECCITTEncode1D(BitWriter& w, const uint8_t* row, int32_t width) {
  int32_t a = 0;
  bool white = true;
  while (a < width) {
    // A white (clear) run ends at the next set pixel, a black run at the next clear one.
    int32_t b = IECCITTFindChange(row, a, width, white);
    IECCITTPutRun(w, b - a, white);
    a = b;
    white = !white;
  }
}

// T.4 4.2.1.3: pass, vertical or horizontal mode for each changing element.
void IECCITTEncode2D(BitWriter& w, const uint8_t* row, const uint8_t* ref, int32_t width) {
  int32_t a0 = -1;
  bool white = true;
  while (a0 < width) {
    const bool colourSet = !white;
    int32_t a1 = IECCITTFindChange(row, a0 + 1, width, !colourSet);
    int32_t b1, b2;
    findB1B2(ref, a0, white, false, width, b1, b2);
    if (b2 < a1) {
      w.put(kModeCodes[kModePass]);
      a0 = b2;
    } else if (std::abs(a1 - b1) <= 3) {
      w.put(kModeCodes[size_t(kModeV0 + (a1 - b1))]);
      a0 = a1;
      white = !white;
    } else {
      int32_t a2 = IECCITTFindChange(row, a1 + 1, width, colourSet);
      w.put(kModeCodes[kModeHorizontal]);
      IECCITTPutRun(w, a1 - (a0 < 0 ? 0 : a0), white);
      IECCITTPutRun(w, a2 - a1, !white);
      a0 = a2;
    }
  }
}

void writeBytes(TStream& stream, bool& aborting, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) IEStreamWriteOrAbort(stream, aborting, bytes.data(), int64_t(bytes.size()));
}

void keepCarry(const BitWriter& w, int32_t& carryBits, uint8_t& carryByte) {
  carryBits = w.carryBits();
  carryByte = w.carryByte();
}

void rememberRow(std::vector<uint8_t>& reference, const uint8_t* row, int32_t width) {
  reference.assign(referenceBytesOf(width), 0);
  std::memcpy(reference.data(), row, rowBytesOf(width));
}

}  // namespace
}  // namespace ie::detail::ccitt

using namespace ie::detail::ccitt;

void IECCITTEncodeRowMH(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder, bool& Aborting) {
  if (!Row || Width <= 0) return;
  BitWriter w(FillOrder, 0, 0);
  IECCITTEncode1D(w, Row, Width);
  w.padToByte();
  writeBytes(Stream, Aborting, w.bytes());
}

void IECCITTEncodeRow1D(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder, bool& Aborting,
                        int32_t& CarryBits, uint8_t& CarryByte) {
  BitWriter w(FillOrder, CarryBits, CarryByte);
  if (!Row || Width <= 0) {
    w.padToByte();
    writeBytes(Stream, Aborting, w.bytes());
    keepCarry(w, CarryBits, CarryByte);
    return;
  }
  // Every row is preceded by an EOL (T.4 4.1.2): readers of Group 3 data
  // find the rows by their EOLs.
  putEol(w);
  IECCITTEncode1D(w, Row, Width);
  writeBytes(Stream, Aborting, w.bytes());
  keepCarry(w, CarryBits, CarryByte);
}

void IECCITTEncodeRowG3_2D(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder, bool& Aborting,
                           std::vector<uint8_t>& Reference, int32_t& CarryBits, uint8_t& CarryByte) {
  BitWriter w(FillOrder, CarryBits, CarryByte);
  if (!Row || Width <= 0) {
    putEol(w);
    w.padToByte();
    writeBytes(Stream, Aborting, w.bytes());
    keepCarry(w, CarryBits, CarryByte);
    Reference.clear();
    return;
  }
  putEol(w);
  if (Reference.size() < rowBytesOf(Width)) {  // the first row of the strip
    w.put(1, 1);
    IECCITTEncode1D(w, Row, Width);
  } else {
    w.put(0, 1);
    IECCITTEncode2D(w, Row, Reference.data(), Width);
  }
  writeBytes(Stream, Aborting, w.bytes());
  keepCarry(w, CarryBits, CarryByte);
  rememberRow(Reference, Row, Width);
}

void IECCITTEncodeRowG4(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder, bool& Aborting,
                        std::vector<uint8_t>& Reference, int32_t& CarryBits, uint8_t& CarryByte) {
  BitWriter w(FillOrder, CarryBits, CarryByte);
  if (!Row || Width <= 0) {
    putEol(w);  // EOFB (T.6 2.4)
    putEol(w);
    w.padToByte();
    writeBytes(Stream, Aborting, w.bytes());
    keepCarry(w, CarryBits, CarryByte);
    Reference.clear();
    return;
  }
  if (Reference.size() < rowBytesOf(Width)) Reference.assign(referenceBytesOf(Width), 0);  // all white
  IECCITTEncode2D(w, Row, Reference.data(), Width);
  writeBytes(Stream, Aborting, w.bytes());
  keepCarry(w, CarryBits, CarryByte);
  rememberRow(Reference, Row, Width);
}
