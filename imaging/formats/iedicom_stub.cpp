// Until this format is written its readers and writers fail as they would
// without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/iedicom.h"

void IEReadDICOM(TStream&, TIOParamsVals&, TIEBitmap*, TIEProgressContext& Progress, bool) {
  ie::detail::setAborted(Progress);
}
bool IEIsDICOM(TStream&) noexcept { return false; }
