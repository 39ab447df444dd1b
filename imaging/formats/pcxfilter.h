/*
 * Reads and writes single PCX images and DCX containers, whose pages are coded by the PCX pair.
 */
#pragma once
// PCX images and DCX containers.
#include "imaging/formats/ieformats.h"

void IEReadPCX(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, int32_t DataSize,
               TIEProgressContext& Progress, bool ParamsOnly);
void IEWritePCX(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
void IEReadDCX(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
               bool ParamsOnly);
// Inserts before the old page numbered Params.DCXImageIndex; an index equal to the page count
// appends.
void IEWriteDCX(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
bool IEIsDCX(TStream& Stream) noexcept;
