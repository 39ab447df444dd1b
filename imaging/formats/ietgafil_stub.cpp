// Until this format is written its readers and writers fail as they would
// without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/ietgafil.h"

void IEReadTGA(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool, TIEMask*&, bool) {
  ie::detail::setAborted(Progress);
}
void IEWriteTGA(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, TIEMask*) {
  ie::detail::setAborted(Progress);
}
bool IEIsTGA(TStream&) noexcept { return false; }
