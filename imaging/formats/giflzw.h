#pragma once
// Variable-length LZW coder of GIF image data. The GIF reader and writer reach
// it through the I/O unit's coder hooks, so an application can replace it.
#include <cstdint>

#include "platform/streams.h"

// Reads the minimum code size and every sub-block of one image at the stream's
// position into Pixels (Width x Height indexes, rows in display order when
// Interlaced). On success the stream is left after the zero-length terminator;
// when the data is refused the stream is put back where it was, which is how
// the caller learns of the failure.
void IEGIFLZWDecompress(TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Pixels);
// Writes the minimum code size byte, the sub-blocks and the terminator of
// Width x Height indexes of BitsPerPixel bits at the stream's position.
void IEGIFLZWCompress(TStream& Stream, int32_t Height, int32_t Width, int32_t BitsPerPixel, const uint8_t* Pixels,
                      bool Interlaced);
