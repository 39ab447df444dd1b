#pragma once
// TIFF reader and writer.
#include "imaging/formats/ieformats.h"

void IEReadTIFF(TIEBitmap* Bitmap, TStream& Stream, int32_t& ImageCount, TIOParamsVals& Params,
                TIEProgressContext* Progress, bool ParamsOnly, TIEMask*& Mask, bool OffsetsFromCurrentPosition,
                bool NoAlphaMask, bool SmallImageOnly);
void IEWriteTIFF(TStream& Stream, bool AppendPage, TIEBitmap* Bitmap, TIOParamsVals& Params,
                 TIEProgressContext* Progress);
bool IEIsTIFF(TStream& Stream) noexcept;
bool IEIsTIFFCameraRAW(TStream& Stream) noexcept;
