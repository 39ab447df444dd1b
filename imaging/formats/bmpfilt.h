#pragma once
// Windows bitmaps, icons, cursors, PBM/PGM/PPM, wireless bitmaps, metafile probes and raw samples;
// PostScript and PDF writing.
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

// PostScript Level 2 and PDF documents of one page per image, each image
// fitted to the paper with its aspect ratio kept, at the paper's top-left.
// Pages take ie1g and ie24RGB bitmaps as they are and any other format as
// 24-bit colour. A failure (an empty bitmap, a paper size below 1 point, a
// short write, a codec error) sets the abort flag, with the reason in
// ie::detail::pspdf::lastFailure() (imaging/formats/bmpfilt/pspdf.h).
class TIEPSDocument;
class TIEPDFDocument;

// One-page documents: nothing is written for an empty bitmap.
void IEWritePS(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
void IEWritePDF(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);

// A multi-page PostScript document written as it grows: the header now, each
// page at the end of what was written (the page count in the header is read
// back from Stream and rewritten in place, so Stream must read and seek), the
// trailer at the end. Begin gives nullptr when the header could not be
// written. End frees the handle in every case; a nil handle does nothing.
TIEPSDocument* IEPSBeginDocument(TStream& Stream, TIOParamsVals& Params, TIEProgressContext& Progress);
void IEPSAddPage(TIEPSDocument* Document, TStream& Stream, TIEBitmap* Bitmap, TIEProgressContext& Progress,
                 TIOParamsVals& Params);
void IEPSEndDocument(TIEPSDocument* Document, TStream& Stream, TIEProgressContext& Progress);

// A multi-page PDF document, held in memory until End writes the whole file
// at Stream's position (the document information from Params) and frees the
// handle in every case; a nil handle does nothing.
TIEPDFDocument* IEPDFBeginDocument();
void IEPDFAddPage(TIEPDFDocument* Document, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress);
void IEPDFEndDocument(TIEPDFDocument* Document, TStream& Stream, TIOParamsVals& Params,
                      TIEProgressContext& Progress);
