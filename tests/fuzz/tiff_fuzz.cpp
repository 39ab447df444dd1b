// libFuzzer entry: one buffer through the TIFF reader (see tiff_exercise.h).
#include "tests/fuzz/tiff_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseTiffReader(data, size);
  return 0;
}
