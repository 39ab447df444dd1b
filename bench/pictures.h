#pragma once
// Test pictures of the imaging benchmarks and the files their peers read.
#include <string>

class TForm;
class TIEBitmap;
class TVaradIvView;

namespace vep::bench {
// A photograph-like 24-bit picture in memory: smooth gradients with fine detail.
void synthesisePhoto(TIEBitmap& bmp, int width, int height);
// A P6 file with maximum 255 into a 24-bit bitmap; false for anything else.
bool readPPM(const std::string& name, TIEBitmap& bmp);
// A 24-bit bitmap as a binary PPM (P6, 255); false when it cannot be written.
bool writePPM(const std::string& name, TIEBitmap& bmp);
// Seconds the shell command takes, best of `runs`; negative when it fails.
double commandSeconds(const std::string& command, int runs);
// Milliseconds a shell command takes beyond a second one that only does its reading and
// writing (best of three each, their output discarded); -1 when either fails.
double peerMs(const std::string& work, const std::string& ioOnly);
// ImageMagick's convert of the system's package: /usr/local/bin may hold a stand-in that
// only converts for viewing.
std::string convertProgram();
// A borderless view without scroll bars filling Form at 1920 x 1080, its window made and
// drawing the core's bitmap.
TVaradIvView* screenView(TForm& form);
// A name for a scratch file in memory-backed storage when there is some.
std::string scratchName(const std::string& stem);
}  // namespace vep::bench
