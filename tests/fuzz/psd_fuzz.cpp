// libFuzzer entry: one buffer through the Photoshop reader (see special_formats_exercise.h).
#include "tests/fuzz/special_formats_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseSpecialFormat(vep::fuzz::Special::psd, data, size);
  return 0;
}
