#pragma once
// HD Photo through the imaging component of the system.
#include "imaging/formats/ieformats.h"

void IEReadHDPhoto(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                   bool ParamsOnly);
void IEWriteHDPhoto(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
bool IEIsHDPhoto(TStream& Stream) noexcept;
bool IEWICAvailable();
