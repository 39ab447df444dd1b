// Static set-up of the CCITT codec. The codec replaces this file when it is
// written; until then there are no decoding trees to build.
#include "imaging/formats/tifccitt.h"

void IECCITTStaticInit() {}
void IECCITTStaticFinal() {}
