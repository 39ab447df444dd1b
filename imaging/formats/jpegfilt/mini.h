#pragma once
// The mini decoder: a thin procedural face of libjpeg's decompressor for the
// camera RAW reader, which feeds compressed data through its own fill
// routine. Every fatal library error except "too few scanlines" reaches the
// caller as EIEJpegException; there is no abort flag.
//
// The fill routine is called from inside the library: it must not raise.
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/libjpeg_bridge.h"

using TIEJPEGFillProc = boolean (*)(j_decompress_ptr cinfo);

j_decompress_ptr IEJPEGMiniAlloc();
TIEJPEGErrorManager* IEJPEGMiniCreateErrorMgr(j_decompress_ptr Decompressor);
void IEJPEGMiniCreate(j_decompress_ptr Decompressor);
void IEJPEGMiniSetSource(j_decompress_ptr Decompressor, TStream& Stream);
void IEJPEGMiniSetFillProc(j_decompress_ptr Decompressor, TIEJPEGFillProc FillProc);
void IEJPEGMiniSetInput(jpeg_source_mgr* SourceManager, const JOCTET* Data, size_t Count);
int IEJPEGMiniReadHeader(j_decompress_ptr Decompressor, bool RequireImage);
void IEJPEGMiniStart(j_decompress_ptr Decompressor);
int IEJPEGMiniOutputWidth(j_decompress_ptr Decompressor);
int IEJPEGMiniOutputHeight(j_decompress_ptr Decompressor);
int IEJPEGMiniOutputComponents(j_decompress_ptr Decompressor);
int IEJPEGMiniOutputScanline(j_decompress_ptr Decompressor);
JSAMPARRAY IEJPEGMiniAllocSamples(j_decompress_ptr Decompressor, int Pool, int SamplesPerRow, int Rows);
int IEJPEGMiniReadScanlines(j_decompress_ptr Decompressor, JSAMPARRAY Rows, int Count);
void IEJPEGMiniFinish(j_decompress_ptr Decompressor);
// Destroys the decompressor and frees the source manager it was given.
void IEJPEGMiniDestroy(j_decompress_ptr Decompressor);
void IEJPEGMiniFree(j_decompress_ptr Decompressor);
void IEJPEGMiniFreeErrorMgr(TIEJPEGErrorManager* ErrorManager);
