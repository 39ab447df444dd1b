// libFuzzer entry: one buffer through the vector-object readers (see iev_exercise.h).
#include <cstdlib>

#include "tests/fuzz/iev_exercise.h"

// fontconfig keeps a cache for the life of the process once objects have drawn text; it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The vector view makes its text editors, which need the toolkit: without a
// display it runs on the offscreen platform, unless the caller chose another.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseIEV(data, size);
  return 0;
}
