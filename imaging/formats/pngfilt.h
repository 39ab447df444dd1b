#pragma once
// PNG reader and writer.
#include "imaging/formats/ieformats.h"

void IEReadPNG(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
               bool ParamsOnly);
void IEWritePNG(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, TIEMask* Mask);
bool IEIsPNG(TStream& Stream) noexcept;
