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
#include "imaging/core/ravovirov.h"
#include "imaging/proc/varadivproc.h"

namespace {
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A P6 file with maximum 255 into a 24-bit bitmap; false for anything else.
bool readPPM(const std::string& name, TIEBitmap& bmp) {
  std::ifstream in(name, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  if (!(in >> magic >> w >> h >> max) || magic != "P6" || max != 255 || w < 1 || h < 1) return false;
  in.get();
  bmp.Location = ieMemory;
  if (!bmp.Allocate(w, h, ie24RGB)) return false;
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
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
  return bool(out);
}

// A photograph-like 6000 x 4000 picture: smooth gradients with fine detail.
void synthesise(TIEBitmap& bmp) {
  bmp.Location = ieMemory;
  bmp.Allocate(6000, 4000, ie24RGB);
  for (int y = 0; y < 4000; ++y) {
    auto* p = static_cast<uint8_t*>(bmp.GetScanline(y));
    for (int x = 0; x < 6000; ++x) {
      p[3 * x] = uint8_t(x * 255 / 6000 ^ (y & 15));
      p[3 * x + 1] = uint8_t(y * 255 / 4000 + ((x * y) & 7));
      p[3 * x + 2] = uint8_t((x + y) / 40 * 37);
    }
  }
}

std::string convertProgram() {
  // /usr/local/bin may hold a stand-in that only converts for viewing.
  return std::ifstream("/usr/bin/convert").good() ? "/usr/bin/convert" : "convert";
}

// Seconds ImageMagick spends on `operation` beyond reading the file.
double imageMagickSeconds(const std::string& file, const std::string& operation) {
  std::string base = convertProgram() + " -limit thread 1 '" + file + "' ";
  auto run = [&](const std::string& op) {
    double best = 1e30;
    for (int i = 0; i < 2; ++i) {
      auto start = Clock::now();
      if (std::system((base + op + " null: 2>/dev/null").c_str()) != 0) return -1.0;
      best = std::min(best, secondsSince(start));
    }
    return best;
  };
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
    if (!readPPM(file, source)) {
      std::fprintf(stderr, "resample: %s is not a binary PPM (P6, 255); picture files load once the JPEG codec is in\n",
                   file.c_str());
      return 1;
    }
  } else {
    synthesise(source);
    file = "/tmp/vep-bench-resample-" + std::to_string(::getpid()) + ".ppm";
    if (!writePPM(file, source)) {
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
