// Until this format is written its readers and writers fail as they would
// without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/bmpfilt.h"

// The mask pointer is left as the caller passed it, so no mask is created or released here.
void IEReadBMP(TStream&, TIEBitmap*, int32_t, TIOParamsVals&, TIEProgressContext& Progress, bool, bool, TIEMask*&,
               bool) {
  // Only the flag is set; no reason is put in the failure slot.
  ie::detail::setAborted(Progress);
}
void IEWriteBMP(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool) {
  ie::detail::setAborted(Progress);
}
void IEReadICO(TStream&, TIEBitmap*, TIOParamsVals&, bool, TIEProgressContext& Progress, TIEMask*&, bool) {
  ie::detail::setAborted(Progress);
}
void IEReadCUR(TStream&, TIEBitmap*, TIOParamsVals&, bool, TIEProgressContext& Progress, TIEMask*&, bool) {
  ie::detail::setAborted(Progress);
}
// Nothing is written, so the stream stays as it was.
void IEWriteICO(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, const std::vector<TSize>&,
                const std::vector<int>&) {
  ie::detail::setAborted(Progress);
}
void IEReadPXM(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool) {
  ie::detail::setAborted(Progress);
}
void IEWritePXM(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::setAborted(Progress);
}
// wbmp.cpp defines this function and its writer with the same signatures, so a program can link
// only one of the two files.
void IEReadWBMP(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool) {
  ie::detail::setAborted(Progress);
}
void IEWriteWBMP(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::setAborted(Progress);
}
// The same holds for raw.cpp, which defines this reader.
void IEReadRawBitmap(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::setAborted(Progress);
}
// The probes answer without touching the stream, so its position needs no restoring afterwards.
bool IEIsICO(TStream&) noexcept { return false; }
bool IEIsCUR(TStream&) noexcept { return false; }
bool IEIsPXM(TStream&) noexcept { return false; }
bool IEIsWMF(TStream&) noexcept { return false; }
bool IEIsEMF(TStream&) noexcept { return false; }
