/*
 * Declares the probe, reader and writer of Targa streams; reading may create Mask, or delete it
 * and null the pointer.
 */
#pragma once
// Targa reader and writer.
#include "imaging/formats/ieformats.h"

void IEReadTGA(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, bool ParamsOnly,
               TIEMask*& Mask, bool IgnoreAlpha);
void IEWriteTGA(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, TIEMask* Mask);
bool IEIsTGA(TStream& Stream) noexcept;
