/*
 * Declares the DICOM reader and a probe that lets no exception out.
 */
#pragma once
// DICOM reader.
#include "imaging/formats/ieformats.h"

void IEReadDICOM(TStream& Stream, TIOParamsVals& Params, TIEBitmap* Bitmap, TIEProgressContext& Progress,
                 bool ParamsOnly);
bool IEIsDICOM(TStream& Stream) noexcept;
