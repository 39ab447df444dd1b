#pragma once
// CCITT (fax) codec of the TIFF reader: static set-up of its decoding trees.

void IECCITTStaticInit();
void IECCITTStaticFinal();
