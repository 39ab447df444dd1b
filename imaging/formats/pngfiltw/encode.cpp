// PNG writing: placeholder until the palette paths are in place.
#include "imaging/formats/pngfilt/internal.h"

void IEWritePNG(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, TIEMask*) {
  ie::detail::setAborted(Progress);
}
