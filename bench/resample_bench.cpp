// vep-bench resample: a 24-megapixel image scaled to 1500 and to 160 pixels
// wide with the triangle and Lanczos filters, and turned by an exact 90
// degrees, in megapixels of source per second; ImageMagick's convert does the
// same on the same pixels in the same run, on one thread, as the yardstick.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/pictures.h"
#include "imaging/core/ravovirov.h"
#include "imaging/proc/varadivproc.h"

namespace {
using vep::bench::Clock;
using vep::bench::secondsSince;

using vep::bench::convertProgram;

// Seconds ImageMagick spends on `operation` beyond reading the file.
double imageMagickSeconds(const std::string& file, const std::string& operation) {
  std::string base = convertProgram() + " -limit thread 1 '" + file + "' ";
  auto run = [&](const std::string& op) { return vep::bench::commandSeconds(base + op + " null: 2>/dev/null", 2); };
  double readOnly = run("");
  double total = run(operation);
  if (readOnly < 0 || total < 0) return -1;
  return std::max(total - readOnly, 1e-6);
}

int run(const std::vector<std::string>& args) {
  TIEBitmap source;
  std::string file;
  bool temporary = false;
  if (!args.empty()) {
    file = args[0];
    source.Location = ieMemory;
    if (!vep::bench::readPPM(file, source)) {
      std::fprintf(stderr, "resample: %s is not a binary PPM (P6, 255); picture files load once the JPEG codec is in\n",
                   file.c_str());
      return 1;
    }
  } else {
    vep::bench::synthesisePhoto(source, 6000, 4000);
    file = "/tmp/vep-bench-resample-" + std::to_string(::getpid()) + ".ppm";
    if (!vep::bench::writePPM(file, source)) {
      std::fprintf(stderr, "resample: cannot write %s\n", file.c_str());
      return 1;
    }
    temporary = true;
  }
  double mp = double(source.GetWidth()) * source.GetHeight() / 1e6;
  std::printf("# source %dx%d (%.1f MP) %s\n", source.GetWidth(), source.GetHeight(), mp,
              temporary ? "synthesised" : file.c_str());
  const struct {
    const char* name;
    int width;
    TResampleFilter filter;
    const char* im;
  } kCases[] = {
      {"triangle_1500", 1500, rfTriangle, "-filter Triangle -resize 1500x"},
      {"lanczos_1500", 1500, rfLanczos3, "-filter Lanczos -resize 1500x"},
      {"triangle_160", 160, rfTriangle, "-filter Triangle -resize 160x"},
      {"lanczos_160", 160, rfLanczos3, "-filter Lanczos -resize 160x"},
  };
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&source));
  for (const auto& c : kCases) {
    TIEBitmap dest;
    dest.Location = ieMemory;
    auto start = Clock::now();
    proc->ResampleTo(&dest, c.width, -1, c.filter);
    double ours = secondsSince(start);
    double theirs = imageMagickSeconds(file, c.im);
    vep::bench::figure(std::string("resample_") + c.name, mp / ours, "MP/s");
    if (theirs > 0) vep::bench::figure(std::string("imagemagick_") + c.name, mp / theirs, "MP/s");
  }
  {
    TIEBitmap turned;
    turned.Location = ieMemory;
    auto start = Clock::now();
    IERotate90CCW24(&source, &turned);
    double ours = secondsSince(start);
    double theirs = imageMagickSeconds(file, "-rotate -90");
    vep::bench::figure("rotate_90", mp / ours, "MP/s");
    if (theirs > 0) vep::bench::figure("imagemagick_rotate_90", mp / theirs, "MP/s");
  }
  if (temporary) std::remove(file.c_str());
  return 0;
}
}  // namespace

VEP_BENCH("resample", "[FILE.ppm]: 24 MP to 1500 and 160 wide (triangle, Lanczos) and a 90-degree turn, beside ImageMagick",
          run);
