#pragma once
// CCITT fax codec: bilevel rows coded with the run lengths of ITU-T T.4
// (Group 3, one- and two-dimensional) and T.6 (Group 4). The TIFF reader and
// writer use it for compressions 2, 3 and 4; the PostScript and PDF writers
// for their CCITTFax filter data.
//
// Rows are most significant bit first. In decoded rows a set bit is white:
// the decoders start from an all-white row and clear the black runs. The
// encoders code the clear bits of a row as white runs.
//
// FillOrder 2 takes (or puts) the bits of each data byte least significant
// first; any other value means most significant first.
#include <cstdint>
#include <vector>

#include "platform/streams.h"

// The decoding trees are built when the program is compiled, so the codec
// works before and after the library's static initialisation; the pair is
// kept for the library's fixed initialisation order.
void IECCITTStaticInit();
void IECCITTStaticFinal();

// ---------------------------------------------------------------------------
// Decoders. Data holds the strip's Len bytes; Row receives (Width + 7) / 8
// bytes. They never fail: bits that start no code are skipped one at a time,
// runs are cut at the row width, and a row always comes back complete, white
// where the data ran out.

// One Modified Huffman row from bit 0 of Data (TIFF compression 2). Returns
// the bytes used, rounded up, so that the next row starts on a byte boundary.
int64_t IECCITTDecodeRowMH(uint8_t* Row, const uint8_t* Data, int64_t Len, int32_t FillOrder, int32_t Width);
// One one-dimensionally coded row from BitPos; returns the bit position after it.
int64_t IECCITTDecodeRow1D(uint8_t* Row, const uint8_t* Data, int64_t Len, int32_t FillOrder, int64_t BitPos,
                           int32_t Width);
// One row coded against Reference ((Width + 7) / 8 bytes, all white (0xFF)
// before the first row of a strip), which then receives the decoded row.
// EOLFill reads a run of twelve or more zero bits as fill before an EOL.
// Returns the bit position after the row.
int64_t IECCITTDecodeRow2D(uint8_t* Row, const uint8_t* Data, int64_t Len, bool EOLFill, int32_t FillOrder,
                           int64_t BitPos, uint8_t* Reference, int32_t Width);

// ---------------------------------------------------------------------------
// Encoders. Row holds (Width + 7) / 8 bytes. A call with Row nullptr (and
// Width 0) ends the strip. Bytes go to Stream through IEStreamWriteOrAbort:
// a short write sets Aborting. Between the rows of one strip the caller keeps
// the bits not yet written (CarryBits, CarryByte: both 0 at the start of a
// strip) and the reference row (empty at the start; the end of the strip
// empties it again).

// One row, padded to a whole byte (TIFF compression 2); nothing to end.
void IECCITTEncodeRowMH(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder, bool& Aborting);
// One row coded one-dimensionally after an EOL (Group 3). The end of the
// strip writes the carried bits, padded with zero bits.
void IECCITTEncodeRow1D(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder, bool& Aborting,
                        int32_t& CarryBits, uint8_t& CarryByte);
// Group 3 two-dimensional: the first row of a strip is EOL, tag bit 1 and the
// row coded one-dimensionally; every later row EOL, tag bit 0 and the row
// coded against the one before. The end of the strip writes an EOL and the
// carried bits padded with zero bits.
void IECCITTEncodeRowG3_2D(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder, bool& Aborting,
                           std::vector<uint8_t>& Reference, int32_t& CarryBits, uint8_t& CarryByte);
// Group 4: every row coded against the one before, the first against an all
// white row, with no EOL. The end of the strip writes EOFB (two EOLs) and
// zero bits up to a byte boundary.
void IECCITTEncodeRowG4(const uint8_t* Row, int32_t Width, TStream& Stream, int32_t FillOrder, bool& Aborting,
                        std::vector<uint8_t>& Reference, int32_t& CarryBits, uint8_t& CarryByte);
