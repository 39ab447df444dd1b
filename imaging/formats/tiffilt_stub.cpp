// Until this format is written its readers and writers fail as they would
// without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/tiffilt.h"

void IEReadTIFF(TIEBitmap*, TStream&, int32_t&, TIOParamsVals&, TIEProgressContext* Progress, bool, TIEMask*&, bool,
                bool, bool) {
  ie::detail::setAborted(Progress);
}
void IEWriteTIFF(TStream&, bool, TIEBitmap*, TIOParamsVals&, TIEProgressContext* Progress) {
  ie::detail::setAborted(Progress);
}
bool IEIsTIFF(TStream&) noexcept { return false; }
bool IEIsTIFFCameraRAW(TStream&) noexcept { return false; }
