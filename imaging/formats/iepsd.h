/*
 * Declares the entry points that read a Photoshop document into a bitmap or layers, write one, and
 * probe a stream.
 */
#pragma once
// Photoshop reader and writer.
#include "imaging/formats/ieformats.h"

void IEReadPSD(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, bool LoadLayers,
               TList* Layers);
void IEWritePSD(TStream& Stream, TIOParamsVals& Params, TIEProgressContext& Progress, TIEBitmap* Merged, TList* Layers);
bool IEIsPSD(TStream& Stream) noexcept;
