#pragma once
// LZW coder of TIFF compression 5 (TIFF 6.0 section 13, codes most
// significant bit first, the code width growing one code early), row by row
// within one strip. The TIFF reader and writer reach it through the I/O
// unit's coder hooks, so an application can replace or remove it.
//
// Both keep their state in State, which the caller owns between the calls of
// one strip: nullptr before the first call, and nullptr again after the last.
#include <cstdint>

#include "platform/streams.h"

// Strips of the older LZW coding (codes least significant bit first, the
// width growing when the next code no longer fits) are recognised by their
// first bytes, 00 01, and decoded as well; their table may grow to 5120
// entries before a Clear, the codes staying 12 bits.
//
// The next RowLength decoded bytes of the strip that Input holds from its
// position to its end, or nullptr on a data error (a code after Clear that
// is not yet in the table, or a table grown past 4096 entries). The first
// call of a strip (State nullptr) creates the state on Input, which must stay
// alive until the last call; later calls with a non-nil Input give the next
// rows. Data that ends early, or ends with end-of-information, gives rows
// completed with zero bytes. A call with Input nullptr frees the state and
// gives nullptr. The bytes stay valid until the next call with the same state.
uint8_t* IETIFFLZWDecompress(TStream* Input, int32_t RowLength, void*& State, int32_t FillOrder);

// Encodes Length bytes of Row into the strip written to Stream. The first call
// (State nullptr) starts the code stream with Clear; a call with Row nullptr
// ends it (end-of-information, padding to a byte), writes what is buffered
// and frees the state. When Stream took fewer bytes than offered at any call
// of the strip, that last call raises EWriteError after freeing the state.
void IETIFFLZWCompress(const uint8_t* Row, int32_t Length, TStream& Stream, void*& State);
