// libFuzzer entry: one buffer through the JPEG 2000 codec (see image_codecs_exercise.h).
#include "tests/fuzz/image_codecs_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseImageCodec(vep::fuzz::Codec::j2k, data, size);
  return 0;
}
