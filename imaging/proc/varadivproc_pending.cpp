// Routines of the processing component that the library does not hold yet.
// They fail loudly rather than leave an image untouched as if it were the
// result; the component replaces this file with its own bodies.
#include "imaging/core/ravovirov.h"
#include "imaging/proc/varadivproc.h"

namespace {
[[noreturn]] void unavailable(const char* routine) {
  throw EInvalidOperation(std::string(routine) + ": image processing is not available");
}
}  // namespace

void IEResampleByFilter(TIEBitmap*, TIEBitmap*, TResampleFilter, TObject*, const TIEProgressEvent&, TObject*) {
  unavailable("IEResampleByFilter");
}
void IEResampleGray8(TIEBitmap*, TIEBitmap*, TResampleFilter) { unavailable("IEResampleGray8"); }
void IEResample1Bit(TIEBitmap*, TIEBitmap*, TResampleFilter) { unavailable("IEResample1Bit"); }
void IERotateShear(TIEBitmap*, bool, TObject*, const TIEProgressEvent&, TObject*, uint32_t, double) {
  unavailable("IERotateShear");
}
void* _CopyBitmaptoDIBEx(TIEBitmap*, int, int, int, int, int, int) { return nullptr; }
int IEDIBToBitmap(const void*, TIEBitmap*, const void*, bool) { return 0; }
int IEPackedDIBToDibbitmap(const void*, TIEDibbitmap*, const void*, bool) { return 0; }

// ---------------------------------------------------------------------------
// The processing component

TVaradIvProc::TVaradIvProc(TComponent* AOwner) : TComponent(AOwner) {}

TVaradIvProc* TVaradIvProc::CreateFromBitmap(TIEBitmap* Bitmap) {
  auto* proc = new TVaradIvProc(nullptr);
  proc->bitmap_ = Bitmap;
  proc->AutoUndo = false;
  return proc;
}

void TVaradIvProc::ConvertTo(int32_t, bool) { unavailable("TVaradIvProc.ConvertTo"); }
void TVaradIvProc::ConvertToGray() { unavailable("TVaradIvProc.ConvertToGray"); }
void TVaradIvProc::ConvertToPalette(int32_t, std::vector<TIERGB>&, bool) { unavailable("TVaradIvProc.ConvertToPalette"); }
void TVaradIvProc::Fill(const TIERGB&) { unavailable("TVaradIvProc.Fill"); }
void TVaradIvProc::ImageResize(int32_t, int32_t, TIEHorizontalAlign, TIEVerticalAlign, uint8_t) {
  unavailable("TVaradIvProc.ImageResize");
}
void TVaradIvProc::ResampleTo(TIEBitmap*, int32_t, int32_t, TResampleFilter) { unavailable("TVaradIvProc.ResampleTo"); }
