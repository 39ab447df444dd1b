// Until the JPEG 2000 codec is written its reader and writer fail as they
// would without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/iej2000.h"

void IEJPEG2000StaticInit() {}
void IEJPEG2000StaticFinal() {}

void IEReadJPEG2000(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool) {
  ie::detail::setAborted(Progress);
}
void IEWriteJPEG2000(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, int32_t) {
  ie::detail::setAborted(Progress);
}
bool IEIsJP2(TStream&) noexcept { return false; }
bool IEIsJ2K(TStream&) noexcept { return false; }
