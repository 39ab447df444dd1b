#pragma once
// JPEG 2000 unit: static set-up of its colour tables and codec format names.

void IEJPEG2000StaticInit();
void IEJPEG2000StaticFinal();
