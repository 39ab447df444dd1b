// The mini decoder for the camera RAW reader.
#include "imaging/formats/jpegfilt/mini.h"

#include <utility>

namespace {

// The cast holds only while err points at the pub member of a TIEJPEGErrorManager, as
// IEJPEGMiniCreateErrorMgr sets it.
TIEJPEGErrorManager& errorOf(j_decompress_ptr d) { return *reinterpret_cast<TIEJPEGErrorManager*>(d->err); }

// One library call; a fatal error comes back here and leaves as an exception.
template <class Call>
void call(j_decompress_ptr d, Call&& c) {
  // The throw waits until guarded has returned, so it starts outside the library's C frames; an
  // empty message becomes "Corrupted".
  if (!ie::detail::jpeg::guarded(errorOf(d), std::forward<Call>(c)))
    throw EIEJpegException(errorOf(d).message[0] ? errorOf(d).message : "Corrupted");
}

}  // namespace

j_decompress_ptr IEJPEGMiniAlloc() { return new jpeg_decompress_struct{}; }

// Must run before IEJPEGMiniCreate, whose guarded call already reads err. The caller owns the
// result: IEJPEGMiniFree deletes only the decompressor struct.
TIEJPEGErrorManager* IEJPEGMiniCreateErrorMgr(j_decompress_ptr Decompressor) {
  auto* err = new TIEJPEGErrorManager;
  IEJPEGInitErrorManager(*err, nullptr);
  Decompressor->err = &err->pub;
  return err;
}

void IEJPEGMiniCreate(j_decompress_ptr Decompressor) {
  call(Decompressor, [&] { jpeg_create_decompress(Decompressor); });
  // The memory manager exists only once jpeg_create_decompress has made it, so the limit cannot be
  // set earlier.
  Decompressor->mem->max_memory_to_use = ie::detail::jpeg::kMaxLibraryMemory;
}

void IEJPEGMiniSetSource(j_decompress_ptr Decompressor, TStream& Stream) {
  IEJPEGSetSourceStream(Decompressor, Stream, nullptr);
}

// Needs a source manager already in src, so it follows IEJPEGMiniSetSource.
void IEJPEGMiniSetFillProc(j_decompress_ptr Decompressor, TIEJPEGFillProc FillProc) {
  Decompressor->src->fill_input_buffer = FillProc;
}

// Only the pointer is stored: Data must stay valid until the library has consumed it.
void IEJPEGMiniSetInput(jpeg_source_mgr* SourceManager, const JOCTET* Data, size_t Count) {
  SourceManager->next_input_byte = Data;
  SourceManager->bytes_in_buffer = Count;
}

// With RequireImage a stream holding only tables raises; without it the result is
// JPEG_HEADER_TABLES_ONLY.
int IEJPEGMiniReadHeader(j_decompress_ptr Decompressor, bool RequireImage) {
  int rc = 0;
  call(Decompressor, [&] { rc = jpeg_read_header(Decompressor, RequireImage ? TRUE : FALSE); });
  return rc;
}

void IEJPEGMiniStart(j_decompress_ptr Decompressor) {
  call(Decompressor, [&] { jpeg_start_decompress(Decompressor); });
}

// The output sizes are settled by IEJPEGMiniStart; output_scanline then counts the rows delivered
// so far.
int IEJPEGMiniOutputWidth(j_decompress_ptr Decompressor) { return int(Decompressor->output_width); }
int IEJPEGMiniOutputHeight(j_decompress_ptr Decompressor) { return int(Decompressor->output_height); }
int IEJPEGMiniOutputComponents(j_decompress_ptr Decompressor) { return Decompressor->output_components; }
int IEJPEGMiniOutputScanline(j_decompress_ptr Decompressor) { return int(Decompressor->output_scanline); }

// SamplesPerRow counts components, not pixels: 100 RGB pixels need 300. Rows from JPOOL_IMAGE die
// with IEJPEGMiniFinish, those from JPOOL_PERMANENT with IEJPEGMiniDestroy.
JSAMPARRAY IEJPEGMiniAllocSamples(j_decompress_ptr Decompressor, int Pool, int SamplesPerRow, int Rows) {
  JSAMPARRAY rows = nullptr;
  call(Decompressor, [&] {
    rows = Decompressor->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(Decompressor), Pool,
                                           JDIMENSION(SamplesPerRow), JDIMENSION(Rows));
  });
  return rows;
}

// May deliver fewer rows than Count, so callers go by the result.
int IEJPEGMiniReadScanlines(j_decompress_ptr Decompressor, JSAMPARRAY Rows, int Count) {
  JDIMENSION got = 0;
  call(Decompressor, [&] { got = jpeg_read_scanlines(Decompressor, Rows, JDIMENSION(Count)); });
  return int(got);
}

void IEJPEGMiniFinish(j_decompress_ptr Decompressor) {
  call(Decompressor, [&] { jpeg_finish_decompress(Decompressor); });
}

void IEJPEGMiniDestroy(j_decompress_ptr Decompressor) {
  jpeg_destroy_decompress(Decompressor);
  IEJPEGFreeSource(Decompressor);
}

// Comes after IEJPEGMiniDestroy, which still needs the struct to reach the library's memory and
// the source.
void IEJPEGMiniFree(j_decompress_ptr Decompressor) { delete Decompressor; }

void IEJPEGMiniFreeErrorMgr(TIEJPEGErrorManager* ErrorManager) { delete ErrorManager; }
