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
  return bool(out);
}

double commandSeconds(const std::string& command, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

std::string scratchName(const std::string& stem) {
  std::string dir = std::ifstream("/dev/shm/.").good() || access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  return dir + "vep-bench-" + stem + "-" + std::to_string(::getpid());
}

}  // namespace vep::bench
