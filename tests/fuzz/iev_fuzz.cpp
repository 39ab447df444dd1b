// libFuzzer entry: one buffer through the vector-object readers (see iev_exercise.h).
#include "tests/fuzz/iev_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseIEV(data, size);
  return 0;
}
