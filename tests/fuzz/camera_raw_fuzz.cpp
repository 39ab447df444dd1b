// libFuzzer entry: one buffer through the camera RAW reader (see raw_exercise.h).
#include "tests/fuzz/raw_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseRaw(data, size);
  return 0;
}
