#pragma once
// JPEG 2000 reader and writer, and the static set-up of the unit.
#include "imaging/formats/ieformats.h"

void IEJPEG2000StaticInit();
void IEJPEG2000StaticFinal();

void IEReadJPEG2000(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                    bool ParamsOnly);
void IEWriteJPEG2000(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                     int32_t FormatId);
bool IEIsJP2(TStream& Stream) noexcept;
bool IEIsJ2K(TStream& Stream) noexcept;
