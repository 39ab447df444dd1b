#pragma once
// Windows bitmaps, icons, cursors, PBM/PGM/PPM, wireless bitmaps, metafile probes and raw samples.
#include <vector>

#include "imaging/formats/ieformats.h"

void IEReadBMP(TStream& Stream, TIEBitmap* Bitmap, int32_t DataSize, TIOParamsVals& Params,
               TIEProgressContext& Progress, bool ParamsOnly, bool NoFileHeader, TIEMask*& Mask, bool IgnoreAlpha);
void IEWriteBMP(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                bool WithAlpha);
void IEReadICO(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly, TIEProgressContext& Progress,
               TIEMask*& Mask, bool IgnoreAlpha);
void IEReadCUR(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly, TIEProgressContext& Progress,
               TIEMask*& Mask, bool IgnoreAlpha);
void IEWriteICO(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                const std::vector<TSize>& Sizes, const std::vector<int>& BitCounts);
void IEReadPXM(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
               bool ParamsOnly);
void IEWritePXM(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
void IEReadWBMP(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                bool ParamsOnly);
void IEWriteWBMP(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
void IEReadRawBitmap(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
bool IEIsICO(TStream& Stream) noexcept;
bool IEIsCUR(TStream& Stream) noexcept;
bool IEIsPXM(TStream& Stream) noexcept;
bool IEIsWMF(TStream& Stream) noexcept;
bool IEIsEMF(TStream& Stream) noexcept;
