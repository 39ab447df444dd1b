// Until this format is written its readers and writers fail as they would
// without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/pcxfilter.h"

void IEReadPCX(TStream&, TIEBitmap*, TIOParamsVals&, int32_t, TIEProgressContext& Progress, bool) {
  ie::detail::setAborted(Progress);
}
void IEWritePCX(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::setAborted(Progress);
}
void IEReadDCX(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool) {
  ie::detail::setAborted(Progress);
}
void IEWriteDCX(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::setAborted(Progress);
}
bool IEIsDCX(TStream&) noexcept { return false; }
