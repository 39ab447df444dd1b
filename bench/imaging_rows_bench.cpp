// vep-bench rows: how fast bitmap rows can be reached and written, with the
// pixels in memory and in a temporary file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "imaging/core/ravovirov.h"

namespace {


// Rows per second of one pass kind over the whole bitmap, `passes` times.
double rowsPerSecond(TIEBitmap& bmp, int passes, TIEAccessMode mode, bool write) {
  uint64_t sink = 0;
  TIEAccessMode saved = bmp.AccessMode;
  bmp.AccessMode = mode;
  auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < bmp.GetHeight(); ++y) {
      auto* row = static_cast<uint8_t*>(bmp.GetScanline(y));
      if (write)
        std::memset(row, uint8_t(p + y), size_t(bmp.GetRowLen()));
      else
        sink += row[0] + row[bmp.GetRowLen() - 1];
    }
    bmp.UnmapAllRows();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bmp.AccessMode = saved;
  if (sink == 1) std::fputs("", stdout);  // keeps the reads from being optimised away
  return seconds > 0 ? double(passes) * bmp.GetHeight() / seconds : 0;
}

int run(const std::vector<std::string>& args) {
  vep::bench::SizeOptions o{2048, 2048, 4};
  if (!vep::bench::parseSizeOptions(args, o)) {
    std::fprintf(stderr, "usage: vep-bench rows [--width N] [--height N] [--passes N]\n");
    return 2;
  }
  struct Place {
    const char* name;
    TIELocation location;
    int64_t minFileSize;
  } places[] = {{"memory", ieMemory, int64_t(1) << 62}, {"file", ieFile, 0}};
  for (const Place& place : places) {
    TIEBitmap bmp;
    bmp.Location = place.location;
    bmp.MinFileSize = place.minFileSize;
    if (!bmp.Allocate(o.width, o.height, ie24RGB) || bmp.Location != place.location) {
      std::fprintf(stderr, "rows: cannot allocate %dx%d in %s\n", o.width, o.height, place.name);
      return 1;
    }
    rowsPerSecond(bmp, 1, iemWrite, true);  // untimed: the first touch of fresh pages is not row access
    std::string prefix = std::string("rows_") + place.name + "_";
    vep::bench::figure(prefix + "write", rowsPerSecond(bmp, o.passes, iemWrite, true), "rows/s");
    vep::bench::figure(prefix + "read", rowsPerSecond(bmp, o.passes, iemRead, false), "rows/s");
    vep::bench::figure(prefix + "readwrite", rowsPerSecond(bmp, o.passes, iemReadWrite, true), "rows/s");
  }
  return 0;
}

}  // namespace

VEP_BENCH("rows", "[--width N] [--height N] [--passes N]: 24-bit row access in memory and file storage", run);
