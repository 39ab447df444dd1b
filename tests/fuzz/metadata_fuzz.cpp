// libFuzzer entry: drives the photo metadata readers from one memory buffer.
#include "tests/fuzz/metadata_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseMetadataReaders(data, size);
  return 0;
}
