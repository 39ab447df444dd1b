// libFuzzer entry: one buffer through the vector-object readers (see iev_exercise.h).
#include "tests/fuzz/iev_exercise.h"

// fontconfig keeps a cache for the life of the process once objects have drawn text; it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseIEV(data, size);
  return 0;
}
