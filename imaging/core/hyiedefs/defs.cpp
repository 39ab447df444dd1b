#include "imaging/core/hyiedefs.h"

int32_t IEGrayWeightRed = 21;
int32_t IEGrayWeightGreen = 71;
int32_t IEGrayWeightBlue = 8;
uint8_t IEDialogsBackground = 0;

// Runs again on every fresh start of the library, so settings an application
// changed go back to their defaults.
void IEDefsStaticInit() {
  IEGrayWeightRed = 21;
  IEGrayWeightGreen = 71;
  IEGrayWeightBlue = 8;
  IEDialogsBackground = 0;
}

// Nothing to release; kept so every unit has its pair.
void IEDefsStaticFinal() {}
