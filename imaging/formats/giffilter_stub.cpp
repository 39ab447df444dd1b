// Until this format is written its readers and writers fail as they would
// without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/giffilter.h"

void IEReadGIF(TStream&, TIEBitmap*, int32_t&, TIOParamsVals&, TIEProgressContext& Progress, bool, TIEMask*&, bool) {
  ie::detail::setAborted(Progress);
}
void IEWriteGIF(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::setAborted(Progress);
}
