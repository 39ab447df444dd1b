// libFuzzer entry: one buffer through the BMP reader and writer (see raster_codecs_exercise.h).
#include "tests/fuzz/raster_codecs_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vep::fuzz::exerciseRasterCodec(vep::fuzz::RasterCodec::bmp, data, size);
  return 0;
}
