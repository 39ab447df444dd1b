// Until this format is written its readers and writers fail as they would
// without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/iewic.h"

void IEReadHDPhoto(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool) {
  ie::detail::setAborted(Progress);
}
void IEWriteHDPhoto(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::setAborted(Progress);
}
bool IEIsHDPhoto(TStream&) noexcept { return false; }
bool IEWICAvailable() { return false; }
