// Until the TIFF LZW coder is written, the decoder reports a data error for
// every strip (no row) and the encoder raises, so that no strip is written
// without its data.
#include "imaging/formats/tiflzw.h"
#include "platform/sysutils.h"

uint8_t* IETIFFLZWDecompress(TStream*, int32_t, void*& State, int32_t) {
  State = nullptr;  // nothing was created, so nothing is left to free
  return nullptr;
}

void IETIFFLZWCompress(const uint8_t* Row, int32_t, TStream&, void*& State) {
  State = nullptr;
  if (Row != nullptr) throw EInvalidOperation("IETIFFLZWCompress: the TIFF LZW encoder is not available");
}
