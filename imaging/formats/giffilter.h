/*
 * Declares the GIF reader and writer; the reader may allocate the caller's Mask, or delete and
 * null it.
 */
#pragma once
// GIF reader and writer.
#include "imaging/formats/ieformats.h"

void IEReadGIF(TStream& Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& Params,
               TIEProgressContext& Progress, bool ParamsOnly, TIEMask*& Mask, bool NoTransparencyMask);
void IEWriteGIF(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
