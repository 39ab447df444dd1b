// libFuzzer entry: one buffer through the CIFF metadata walk (see raw_exercise.h).
#include "tests/fuzz/raw_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseCiff(data, size);
  return 0;
}
