// Until the JPEG codec is written, every JPEG operation fails as it would
// without a codec: readers and the transform set the abort flag, the EXIF
// replacement returns False, and no start-of-image marker is ever found.
#include "imaging/formats/jpegfilt.h"

int32_t IEReadJPEG(TStream&, TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool, bool, bool, bool,
                   bool, bool, int32_t, bool) {
  ie::detail::setAborted(Progress);
  return 0;
}

void IEWriteJPEG(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::setAborted(Progress);
}

int64_t IEJPEGFindSOI(TStream&, bool) noexcept { return -1; }

bool IEJPEGReplaceEXIF(TMemoryStream&, TStream&, TIOParamsVals&, TIEProgressContext*) { return false; }

void IEJPEGLosslessTransform(TStream&, TStream&, TIEProgressContext* Progress, TIEJpegTransformOp, bool,
                             TIEJpegMarkerCopy, TRect, bool) {
  ie::detail::setAborted(Progress);
}
