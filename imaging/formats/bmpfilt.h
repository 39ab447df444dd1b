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

// PostScript Level 2 and PDF writing: one-page documents, and closing a
// multi-page document held by the I/O component (a nil handle does nothing).
void IEWritePS(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
void IEWritePDF(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
void IEPSEndDocument(void* Document, TStream& Stream);
void IEPDFEndDocument(void* Document, TStream& Stream, TIOParamsVals& Params);
