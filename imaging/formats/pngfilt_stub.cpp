// Until this format is written its readers and writers fail as they would
// without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/pngfilt.h"

void IEReadPNG(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool) {
  ie::detail::setAborted(Progress);
}
void IEWritePNG(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, TIEMask*) {
  ie::detail::setAborted(Progress);
}
bool IEIsPNG(TStream&) noexcept { return false; }
