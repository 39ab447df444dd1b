#pragma once
// Shared by the HD Photo codec service's files and its tests.
#include <string>
#include <utility>
#include <vector>

#include "platform/hdphoto.h"

namespace vep::hdphoto {

// Records the reason (printf-style) as the thread's last error; returns Code.
[[gnu::format(printf, 2, 3)]] HResult failWith(HResult Code, const char* fmt, ...);

// What the property bag's options ask of the encoder.
struct EncoderSettings {
  int qp = 1;           // quantization, 1 = lossless
  int overlap = 1;      // 0 none, 1 one level, 2 two levels
  int subsampling = 3;  // 0 Y only, 1 4:2:0, 2 4:2:2, 3 4:4:4
  int horizontalSlices = 0, verticalSlices = 0;  // tile count - 1
  bool frequencyOrder = true;
};
// "Lossless", or an "ImageQuality" of 1 and above: QP 1. Otherwise
// "UseCodecOptions" takes "Quality" as the QP with "Overlap" and "Subsampling"
// as given; without it the quality picks the QP from a falling table, and 4:4:4
// with one overlap level at 0.5 and above, 4:2:0 with two below (the choice
// of jxrlib's own encoder program). Without "ImageQuality" the quality is 0.9.
EncoderSettings settingsFrom(const std::vector<std::pair<std::string, double>>& Options);
// The QP for an image quality below 1: falls from 1 towards 129 as the quality falls to 0.
int qpForQuality(double Quality);

}  // namespace vep::hdphoto
