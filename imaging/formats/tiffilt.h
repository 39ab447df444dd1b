#pragma once
// TIFF reader and writer (TIFF 6.0), also the codec of every EXIF block.
#include "imaging/formats/ieformats.h"

// Reads page Params.TIFFImageIndex (0 = the first) into Bitmap and Params;
// ImageCount receives the pages in the main chain. Failures set the abort
// flag of Progress; a page beyond the chain decodes nothing and fails
// nothing. ParamsOnly fills Params only. Mask receives the alpha channel (an
// 8-bit mask, created when nil and the image carries alpha; the caller frees
// it). OffsetsFromCurrentPosition counts offsets from the stream position at
// entry (EXIF blocks). NoAlphaMask leaves the alpha channel out.
// SmallImageOnly refuses images over 400 pixels a side (EXIF thumbnails).
void IEReadTIFF(TIEBitmap* Bitmap, TStream& Stream, int32_t& ImageCount, TIOParamsVals& Params,
                TIEProgressContext* Progress, bool ParamsOnly, TIEMask*& Mask, bool OffsetsFromCurrentPosition,
                bool NoAlphaMask, bool SmallImageOnly);
// Writes Bitmap as a page: a new little-endian file at the stream's position,
// or with AppendPage a page linked into the file that starts there, before
// page Params.TIFFImageIndex (at the end when the index is beyond the last).
// Without a bitmap, a directory of tags alone (an EXIF block). Returns the
// pages now in the file; 0, with the abort flag set, on failure.
int32_t IEWriteTIFF(TStream& Stream, bool AppendPage, TIEBitmap* Bitmap, TIOParamsVals& Params,
                    TIEProgressContext* Progress);
// Probes; they never raise and keep the stream position.
bool IEIsTIFF(TStream& Stream) noexcept;
bool IEIsTIFFCameraRAW(TStream& Stream) noexcept;

// Copies the EXIF and TIFF tags built from Params (271, 272, 306, 274, 282,
// 283, 296, 305, 315, 318, 531, 319, 529, 532, 33432, 18246, 40091..40095,
// and the EXIF and GPS directories 34665 and 34853) into page Page of the
// TIFF-structured file read from InStream (or the file InFileName), then
// writes all its pages to Stream (from the input's start when it is the
// input stream, cut to the new length) or to OutFileName. False when a
// structure cannot be built, read or written.
bool IETIFFInjectEXIF(TStream* Stream, TStream* InStream, const std::string& InFileName, TIOParamsVals& Params,
                      int32_t Page, const std::string& OutFileName);
