// libFuzzer entry: plays one memory buffer as a metafile.
#include "tests/fuzz/metafile_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseMetafile(data, size);
  return 0;
}
