#pragma once
// LZW coder of TIFF compression 5, row by row within one strip. The TIFF
// reader and writer reach it through the I/O unit's coder hooks.
#include <cstdint>

#include "platform/streams.h"

// Next RowLength decoded bytes of the strip in Input, or nullptr on a data
// error. The first call of a strip (State nullptr) creates the state; a call
// with Input nullptr frees it and gives nullptr. The bytes stay valid until
// the next call with the same state.
uint8_t* IETIFFLZWDecompress(TStream* Input, int32_t RowLength, void*& State, int32_t FillOrder);
// Encodes Length bytes of Row into the strip written to Stream. The first call
// (State nullptr) starts the code stream; a call with Row nullptr finishes it
// and frees the state.
void IETIFFLZWCompress(const uint8_t* Row, int32_t Length, TStream& Stream, void*& State);
