// libFuzzer entry: one buffer through the layer-file reader and the
// composition (see layers_exercise.h).
#include "tests/fuzz/layers_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseLayers(data, size);
  return 0;
}
