// Until this format is written its readers and writers fail as they would
// without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/iepsd.h"

void IEReadPSD(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool, TList*) {
  ie::detail::setAborted(Progress);
}
void IEWritePSD(TStream&, TIOParamsVals&, TIEProgressContext& Progress, TIEBitmap*, TList*) {
  ie::detail::setAborted(Progress);
}
bool IEIsPSD(TStream&) noexcept { return false; }
