// Entry points that fill or read the image parameter record. Until the I/O
// component's record is part of the library they fail as a missing codec
// does: the reader and writer set the abort flag and the EXIF replacement
// reports failure, leaving every file as it was.
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/internal.h"

int32_t IEReadJPEG(TStream&, TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress, bool, bool, bool, bool,
                   bool, bool, int32_t, bool) {
  ie::detail::jpeg::setLastFailure("JPEG: the reader needs the image parameter record");
  ie::detail::setAborted(Progress);
  return 0;
}

void IEWriteJPEG(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::jpeg::setLastFailure("JPEG: the writer needs the image parameter record");
  ie::detail::setAborted(Progress);
}

bool IEJPEGReplaceEXIF(TMemoryStream&, TStream&, TIOParamsVals&, TIEProgressContext*) {
  ie::detail::jpeg::setLastFailure("JPEG: the EXIF replacement needs the image parameter record");
  return false;
}

namespace ie::detail::jpeg {

// Needs a view and the record: resetting the orientation and rebuilding the
// thumbnail is done on the transformed image loaded through the I/O
// component. Nothing is written until then, so the caller keeps its file.
bool refreshExifAfterTransform(TMemoryStream&, TStream&, TIEJpegTransformOp) {
  setLastFailure("JPEG: the EXIF refresh after a lossless transform needs the I/O component");
  return false;
}

}  // namespace ie::detail::jpeg
