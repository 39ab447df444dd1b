// libFuzzer entry: reads one memory buffer as an AVI file.
#include "tests/fuzz/avi_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseAvi(data, size);
  return 0;
}
