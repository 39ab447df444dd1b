// Until this format is written its readers and writers fail as they would
// without a codec (abort flag set) and its probes recognise nothing.
#include "imaging/formats/bmpfilt.h"

void IEWritePS(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::setAborted(Progress);
}
void IEWritePDF(TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressContext& Progress) {
  ie::detail::setAborted(Progress);
}
// No document can have been opened without the writers, so every handle is nil.
void IEPSEndDocument(void*, TStream&) {}
void IEPDFEndDocument(void*, TStream&, TIOParamsVals&) {}
