// vep-bench blur and resize-fast: the Gaussian blur of an 8-bit plane and the
// fast resampling filters, in memory on one thread, as megapixels of source
// per second (median of five runs). --write-input saves the pixels as PGM/PPM
// so that bench/fastpaths.sh can time libvips and ImageMagick on the same ones.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "imaging/core/ravovirov.h"
#include "imaging/proc/varadivproc.h"

namespace {
using Clock = std::chrono::steady_clock;

// Each run gets its own clock reading, and the median keeps one disturbed run from shifting the
// figure. Anything `work` does is timed, so callers either keep setup outside it or measure that
// setup apart and subtract it.
double medianSeconds(const std::function<void()>& work, int runs = 5) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return vep::bench::median(t);
}

// Photograph-like content: smooth gradients, edges and grain.
void synthesise(TIEBitmap& b, int w, int h, TIEPixelFormat pf) {
  // Location and MinFileSize come before Allocate, so that they are in force when the pixel
  // storage is set up.
  b.Location = ieMemory;
  b.MinFileSize = int64_t(1) << 62;
  b.Allocate(w, h, pf);
  uint32_t seed = 1;
  for (int y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b.GetScanline(y));
    for (int x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps at 32 bits, and the seed restarts at 1 on every call. The same
      // size and format therefore give the same pixels in each run, which keeps figures comparable
      // with those of other tools.
      seed = seed * 1664525 + 1013904223;
      // The top four bits give grain from 0 to 15.
      uint8_t grain = uint8_t(seed >> 28);
      // Two ramps plus a checker of 97 x 61 cells that adds 0 or 40. At 6000x4000, pixel (3000,
      // 2000) gives 100 + 25 + 0 = 125, and at x = 3007 the next cell starts and gives 165. The
      // sum can reach 199 + 49 + 40 = 288, which the mask turns into 32, one more hard edge.
      uint8_t base = uint8_t((x * 200 / w + y * 50 / h + ((x / 97 + y / 61) & 1) * 40) & 0xFF);
      if (pf == ie8g) {
        p[x] = uint8_t(base + grain);
      } else {
        // Bytes are stored blue, green, red. Only blue carries grain; green is the inverse of the
        // base and red a plain diagonal ramp.
        p[3 * x] = uint8_t(base + grain);
        p[3 * x + 1] = uint8_t(255 - base);
        p[3 * x + 2] = uint8_t((x + y) * 255 / (w + h));
      }
    }
  }
}

// Writes binary PGM for ie8g and PPM for any other format, which is then read as three bytes per
// pixel. Callers must pass ie8g or ie24RGB.
bool writePNM(const std::string& name, TIEBitmap& b) {
  bool grey = b.GetPixelFormat() == ie8g;
  std::ofstream out(name, std::ios::binary);
  out << (grey ? "P5\n" : "P6\n") << b.GetWidth() << " " << b.GetHeight() << "\n255\n";
  // Holds exactly the visible pixels of one row, since PNM rows have no padding between them.
  std::vector<char> line(size_t(b.GetWidth()) * (grey ? 1 : 3));
  for (int y = 0; y < b.GetHeight(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.GetScanline(y));
    if (grey) {
      std::copy(p, p + line.size(), line.begin());
    } else {
      for (int x = 0; x < b.GetWidth(); ++x) {
        // PPM wants red first while the bitmap holds blue first, so the outer two bytes change
        // places.
        line[3 * size_t(x)] = char(p[3 * x + 2]);
        line[3 * size_t(x) + 1] = char(p[3 * x + 1]);
        line[3 * size_t(x) + 2] = char(p[3 * x]);
      }
    }
    out.write(line.data(), std::streamsize(line.size()));
  }
  // A stream that failed to open or to write stays failed and ignores later writes, so those
  // errors still show here.
  return bool(out);
}

// Splits off "--write-input FILE"; the rest are positional numbers or names.
bool splitArgs(const std::vector<std::string>& args, std::vector<std::string>& positional, std::string& inputFile) {
  // If the option is repeated, the last file name wins. Unknown options are not rejected here:
  // they land among the positionals, where the callers' checks on count or filter name have to
  // deal with them.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--write-input") {
      if (i + 1 >= args.size()) return false;
      inputFile = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  return true;
}

int blur(const std::vector<std::string>& args) {
  std::vector<std::string> pos;
  std::string input;
  if (!splitArgs(args, pos, input) || (pos.size() != 0 && pos.size() != 2 && pos.size() != 3)) {
    std::fprintf(stderr, "usage: vep-bench blur [W H [RADIUS]] [--write-input FILE.pgm]\n");
    return 2;
  }
  // atoi gives 0 for text that is not a number, which the size check below turns away before
  // synthesise divides by w and h.
  int w = pos.size() >= 2 ? std::atoi(pos[0].c_str()) : 6000, h = pos.size() >= 2 ? std::atoi(pos[1].c_str()) : 4000;
  std::vector<double> radii = pos.size() == 3 ? std::vector<double>{std::atof(pos[2].c_str())} : std::vector<double>{2, 10};
  if (w < 1 || h < 1) return 2;
  TIEBitmap source, work;
  synthesise(source, w, h, ie8g);
  if (!input.empty() && !writePNM(input, source)) {
    std::fprintf(stderr, "blur: cannot write %s\n", input.c_str());
    return 1;
  }
  work.Location = ieMemory;
  work.MinFileSize = int64_t(1) << 62;
  const double mp = double(w) * h / 1e6;
  std::printf("# ie8g %dx%d, one thread, median of 5\n", w, h);
  for (double r : radii) {
    TIEGaussianKernel k;
    // Built only to report the kernel radius that belongs to r; the blur below is given r itself.
    IEMakeGaussianKernel(k, r);
    std::printf("# radius %g: kernel radius %d\n", r, int(k.Radius));
    // The blur changes `work` in place, so every run has to start from a fresh copy, or later runs
    // would blur an already blurred plane.
    double s = medianSeconds([&] {
      work.Assign(&source);  // the copy is timed apart below and taken off
      IEGaussianBlurGray(&work, 0, 0, w - 1, h - 1, r);
    });
    double copy = medianSeconds([&] { work.Assign(&source); });
    char name[32];
    std::snprintf(name, sizeof name, "blur_r%g", r);
    // Timing noise could make the copy look as slow as the whole run, and the floor keeps the
    // divisor positive. For 24 Mpix, 0.100 s less a copy of 0.004 s gives 250 Mpix/s.
    vep::bench::figure(name, mp / std::max(s - copy, 1e-9), "Mpix/s");
  }
  return 0;
}

// Leaves `f` untouched when the name is unknown.
bool filterByName(const std::string& name, TResampleFilter& f) {
  const struct {
    const char* name;
    TResampleFilter filter;
  } kNames[] = {{"fastlinear", rfFastLinear}, {"bilinear", rfBilinear}, {"bicubic", rfBicubic},
                {"projectbw", rfProjectBW},   {"projectwb", rfProjectWB}};
  for (const auto& n : kNames)
    if (name == n.name) {
      f = n.filter;
      return true;
    }
  return false;
}

int resizeFast(const std::vector<std::string>& args) {
  std::vector<std::string> pos;
  std::string input;
  TResampleFilter filter = rfFastLinear;
  // The order of these tests matters: pos[0] may be read only once pos is known not to be empty.
  if (!splitArgs(args, pos, input) || pos.empty() || !filterByName(pos[0], filter) ||
      (pos.size() != 1 && pos.size() != 5)) {
    std::fprintf(stderr,
                 "usage: vep-bench resize-fast fastlinear|bilinear|bicubic|projectbw|projectwb [W H DW DH] "
                 "[--write-input FILE.ppm]\n");
    return 2;
  }
  struct Case {
    int w, h, dw, dh;
  };
  // Without sizes, one reduction and one enlargement are run, both by a factor of two or more per
  // side.
  std::vector<Case> cases;
  if (pos.size() == 5)
    cases.push_back({std::atoi(pos[1].c_str()), std::atoi(pos[2].c_str()), std::atoi(pos[3].c_str()),
                     std::atoi(pos[4].c_str())});
  else
    cases = {{6000, 4000, 1500, 1000}, {1600, 1200, 3200, 2400}};
  for (const Case& c : cases) {
    if (c.w < 1 || c.h < 1 || c.dw < 1 || c.dh < 1) return 2;
    TIEBitmap source;
    synthesise(source, c.w, c.h, ie24RGB);
    if (!input.empty()) {
      // One input file per size: the size goes before the extension.
      std::string name = input;
      // With two cases a single name would be overwritten by the second picture. "in.ppm" becomes
      // "in-6000x4000.ppm" and "in-1600x1200.ppm"; a name without a dot gets the tag at its end.
      if (cases.size() > 1) {
        size_t dot = name.rfind('.');
        std::string tag = "-" + std::to_string(c.w) + "x" + std::to_string(c.h);
        name = dot == std::string::npos ? name + tag : name.substr(0, dot) + tag + name.substr(dot);
      }
      if (!writePNM(name, source)) {
        std::fprintf(stderr, "resize-fast: cannot write %s\n", name.c_str());
        return 1;
      }
    }
    TIEBitmap dest;
    dest.Location = ieMemory;
    dest.MinFileSize = int64_t(1) << 62;
    // Allocating the destination is part of the timed work here, and unlike the copy in blur it is
    // not subtracted.
    double s = medianSeconds([&] {
      dest.Allocate(c.dw, c.dh, ie24RGB);
      IEResampleBitmap(&source, &dest, filter, nullptr, nullptr);
    });
    // The rate counts source pixels, also when enlarging: 1600x1200 to 3200x2400 counts 1.92 Mpix
    // per run although 7.68 Mpix are written.
    vep::bench::figure("resize_" + pos[0] + "_" + std::to_string(c.w) + "x" + std::to_string(c.h) + "_to_" +
                           std::to_string(c.dw) + "x" + std::to_string(c.dh),
                       double(c.w) * c.h / 1e6 / s, "Mpix/s");
  }
  return 0;
}
}  // namespace

VEP_BENCH("blur", "[W H [RADIUS]] [--write-input FILE.pgm]: Gaussian blur of an ie8g plane (6000x4000, radius 2 and 10)",
          blur);
VEP_BENCH("resize-fast",
          "FILTER [W H DW DH] [--write-input FILE.ppm]: fast resampling of ie24RGB (6000x4000 to 1500x1000, "
          "1600x1200 to 3200x2400)",
          resizeFast);
