#pragma once
// PNG writer.
#include "imaging/formats/ieformats.h"

// Writes Bitmap as a PNG at the stream's position with the options of Params;
// Mask (8 bits per pixel, or nil) gives the alpha. A library error raises
// EInvalidGraphic "Error on creating PNG"; a short write sets the abort flag.
void IEWritePNG(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, TIEMask* Mask);
