#pragma once
// PNG reader and content probe (libpng 1.6); the writer is in pngfiltw.h.
#include "imaging/formats/ieformats.h"
#include "imaging/formats/pngfiltw.h"

// Decodes the PNG at the stream's position into Bitmap and Params; failures
// set the abort flag (rows decoded so far stay in the bitmap).
void IEReadPNG(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
               bool ParamsOnly);
// True when the stream's next bytes begin with the PNG signature; the position is kept.
bool IEIsPNG(TStream& Stream) noexcept;
