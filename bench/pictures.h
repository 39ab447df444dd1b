#pragma once
// Test pictures of the imaging benchmarks and the files their peers read.
#include <string>

class TIEBitmap;

namespace vep::bench {
// A photograph-like 24-bit picture in memory: smooth gradients with fine detail.
void synthesisePhoto(TIEBitmap& bmp, int width, int height);
// A 24-bit bitmap as a binary PPM (P6, 255); false when it cannot be written.
bool writePPM(const std::string& name, TIEBitmap& bmp);
// Seconds the shell command takes, best of `runs`; negative when it fails.
double commandSeconds(const std::string& command, int runs);
// A name for a scratch file in memory-backed storage when there is some.
std::string scratchName(const std::string& stem);
}  // namespace vep::bench
