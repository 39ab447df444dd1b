// Test pictures and helpers shared by the imaging benchmarks.
#include "bench/pictures.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "imaging/core/ravovirov.h"

namespace vep::bench {

// The bytes go blue, green, red. Blue ramps along x with its low four bits stirred by y: at x =
// 960 of 1920 the ramp gives 127, and row 5 makes it 127 ^ 5 = 122. Sums past 255 wrap in the
// cast, so green's 254 + 7 near the bottom becomes 5.
void synthesisePhoto(TIEBitmap& bmp, int width, int height) {
  bmp.Location = ieMemory;
  bmp.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y) {
    auto* p = static_cast<uint8_t*>(bmp.GetScanline(y));
    for (int x = 0; x < width; ++x) {
      p[3 * x] = uint8_t(x * 255 / width ^ (y & 15));
      p[3 * x + 1] = uint8_t(y * 255 / height + ((x * y) & 7));
      p[3 * x + 2] = uint8_t((x + y) / 40 * 37);
    }
  }
}

bool readPPM(const std::string& name, TIEBitmap& bmp) {
  std::ifstream in(name, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  // A header with a # comment line fails here too, since the number extraction stops at it.
  if (!(in >> magic >> w >> h >> max) || magic != "P6" || max != 255 || w < 1 || h < 1) return false;
  // Extraction stops right after 255. The one whitespace byte that follows must be skipped, or
  // every sample would shift by a byte.
  in.get();
  if (!bmp.Allocate(w, h, ie24RGB)) return false;
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    // A file that ends early gives false, with the bitmap already resized and partly filled.
    if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size()))) return false;
    auto* out = static_cast<uint8_t*>(bmp.GetScanline(y));
    for (int x = 0; x < w; ++x) {
      out[3 * x] = row[3 * size_t(x) + 2];
      out[3 * x + 1] = row[3 * size_t(x) + 1];
      out[3 * x + 2] = row[3 * size_t(x)];
    }
  }
  return true;
}

bool writePPM(const std::string& name, TIEBitmap& bmp) {
  std::ofstream out(name, std::ios::binary);
  int w = bmp.GetWidth(), h = bmp.GetHeight();
  out << "P6\n" << w << " " << h << "\n255\n";
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    const auto* in = static_cast<const uint8_t*>(bmp.GetScanline(y));
    for (int x = 0; x < w; ++x) {
      row[3 * size_t(x)] = in[3 * x + 2];
      row[3 * size_t(x) + 1] = in[3 * x + 1];
      row[3 * size_t(x) + 2] = in[3 * x];
    }
    out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  }
  // A stream's error state sticks, so a failed open or an earlier failed write shows here.
  return bool(out);
}

double commandSeconds(const std::string& command, int runs) {
  // Runs must be at least 1; with none this starting value would be returned as the time.
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

double peerMs(const std::string& work, const std::string& ioOnly) {
  auto best = [](const std::string& cmd) {
    const double seconds = commandSeconds(cmd + " >/dev/null 2>&1", 3);
    return seconds < 0 ? -1.0 : seconds * 1000;
  };
  const double total = best(work), io = best(ioOnly);
  if (total < 0 || io < 0) return -1;
  // Timing noise can make the longer job look shorter: 12.0 ms less 12.4 ms gives 0.001, never a
  // negative that would read as a failure.
  return std::max(total - io, 0.001);
}

std::string convertProgram() {
  return std::ifstream("/usr/bin/convert").good() ? "/usr/bin/convert" : "convert";
}

std::string scratchName(const std::string& stem) {
  // The process id keeps benchmarks running at once apart; one process gets the same name again
  // for the same stem.
  std::string dir = std::ifstream("/dev/shm/.").good() || access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  return dir + "vep-bench-" + stem + "-" + std::to_string(::getpid());
}

}  // namespace vep::bench
