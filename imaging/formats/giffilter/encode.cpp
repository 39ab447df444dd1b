// GIF writing: placeholder until the palette paths are in place.
#include "imaging/formats/giffilter/internal.h"

void IEWriteGIF(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::setAborted(Progress);
}
