// Until this format is written its readers and writers fail as they would
// without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/ieraw.h"

void IEReadCameraRAW(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool) {
  ie::detail::setAborted(Progress);
}
bool IEIsCameraRAW(TStream&) noexcept { return false; }
