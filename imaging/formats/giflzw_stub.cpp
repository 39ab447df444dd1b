// Until the GIF LZW coder is written, the decoder refuses every image (the
// stream stays where it was, the documented refusal) and the encoder raises,
// so that no GIF is written without its image data.
#include "imaging/formats/giflzw.h"
#include "platform/sysutils.h"

void IEGIFLZWDecompress(TStream&, int32_t, int32_t, bool, uint8_t*) {}

void IEGIFLZWCompress(TStream&, int32_t, int32_t, int32_t, const uint8_t*, bool) {
  throw EInvalidOperation("IEGIFLZWCompress: the GIF LZW encoder is not available");
}
