// Static set-up of the JPEG 2000 unit. The reader and writer replace this file
// with the unit itself; until then only the set-up pair exists.
#include "imaging/formats/iej2000.h"

void IEJPEG2000StaticInit() {}
void IEJPEG2000StaticFinal() {}
