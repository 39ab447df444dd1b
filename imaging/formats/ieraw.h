/*
 * Declares the camera raw loader and a probe that cannot throw.
 */
#pragma once
// Camera raw reader.
#include "imaging/formats/ieformats.h"

void IEReadCameraRAW(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                     bool ParamsOnly);
bool IEIsCameraRAW(TStream& Stream) noexcept;
