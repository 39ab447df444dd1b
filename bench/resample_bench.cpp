// vep-bench resample: a 24-megapixel image scaled to 1500 and to 160 pixels wide with the triangle
// and Lanczos filters, and turned by an exact 90 degrees. Our library call is set beside libvips'
// (vips_resize, vips_rot) on the same pixels in memory in the same process, one thread each, output
// to memory, runs interleaved. Built without libvips, it prints our times alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef VEP_BENCH_VIPS
#include <vips/vips.h>
#endif

#include "bench/bench.h"
#include "bench/pictures.h"
#include "imaging/core/ravovirov.h"
#include "imaging/proc/varadivproc.h"

namespace {
using vep::bench::Clock;
using vep::bench::secondsSince;

#ifdef VEP_BENCH_VIPS
// libvips on one thread, without its operation cache (which would hand back the last result).
class Vips {
 public:
  Vips() : ok_(VIPS_INIT("vep-bench") == 0) {
    if (!ok_) return;
    vips_concurrency_set(1);
    vips_cache_set_max(0);
  }
  ~Vips() {
    if (ok_) vips_shutdown();
  }
  bool ok() const { return ok_; }

  // The source's rows packed as one block of 3-byte pixels, the way libvips takes memory.
  bool setSource(TIEBitmap& source) {
    width_ = source.GetWidth();
    height_ = source.GetHeight();
    pixels_.resize(size_t(width_) * size_t(height_) * 3);
    for (int y = 0; y < height_; ++y)
      std::memcpy(pixels_.data() + size_t(y) * size_t(width_) * 3, source.GetScanline(y), size_t(width_) * 3);
    return true;
  }

  // Seconds of vips_resize to width x height with the kernel, its result written to memory.
  double resize(int width, int height, VipsKernel kernel) {
    return run([&](VipsImage* in, VipsImage** out) {
      return vips_resize(in, out, double(width) / width_, "vscale", double(height) / height_, "kernel", kernel,
                         nullptr);
    });
  }
  double rotate90() {
    return run([](VipsImage* in, VipsImage** out) { return vips_rot(in, out, VIPS_ANGLE_D270, nullptr); });
  }

 private:
  template <class F>
  double run(F&& operation) {
    const auto start = Clock::now();
    VipsImage* in = vips_image_new_from_memory(pixels_.data(), pixels_.size(), width_, height_, 3, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    size_t size = 0;
    void* result = nullptr;
    if (in && operation(in, &out) == 0) result = vips_image_write_to_memory(out, &size);
    const double seconds = secondsSince(start);
    g_free(result);
    if (out) g_object_unref(out);
    if (in) g_object_unref(in);
    return result ? seconds : -1;
  }

  bool ok_;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};
#endif

int run(const std::vector<std::string>& args) {
  int runs = 7;
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--runs" && i + 1 < args.size())
      runs = std::max(1, std::atoi(args[++i].c_str()));
    else
      file = args[i];
  }
  TIEBitmap source;
  source.Location = ieMemory;
  if (!file.empty()) {
    if (!vep::bench::readPPM(file, source)) {
      std::fprintf(stderr, "resample: %s is not a binary PPM (P6, 255)\n", file.c_str());
      return 1;
    }
  } else {
    vep::bench::synthesisePhoto(source, 6000, 4000);
  }
  const double mp = double(source.GetWidth()) * source.GetHeight() / 1e6;
  std::printf("# source %dx%d (%.1f MP) %s, one thread\n", source.GetWidth(), source.GetHeight(), mp,
              file.empty() ? "synthesised" : file.c_str());
#ifdef VEP_BENCH_VIPS
  Vips vips;
  if (!vips.ok() || !vips.setSource(source)) {
    std::fprintf(stderr, "resample: libvips cannot start\n");
    return 1;
  }
#else
  std::printf("# built without libvips: our times only\n");
#endif
  struct Case {
    const char* name;
    int width;
    TResampleFilter filter;
    int vipsKernel;
  };
  const Case kCases[] = {
      {"triangle_1500", 1500, rfTriangle, 1}, {"lanczos_1500", 1500, rfLanczos3, 5},
      {"triangle_160", 160, rfTriangle, 1},   {"lanczos_160", 160, rfLanczos3, 5},
      {"rotate_90", 0, rfNone, -1},
  };
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&source));
  TIEBitmap dest;  // kept across runs, as a caller making thumbnails one after another keeps its bitmap
  dest.Location = ieMemory;
  for (const Case& c : kCases) {
    vep::bench::PairedRuns r;
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      if (c.width > 0)
        proc->ResampleTo(&dest, c.width, -1, c.filter);
      else
        IERotate90CCW24(&source, &dest);
      r.ours.push_back(secondsSince(start));
#ifdef VEP_BENCH_VIPS
      const double theirs =
          c.width > 0 ? vips.resize(dest.GetWidth(), dest.GetHeight(), VipsKernel(c.vipsKernel)) : vips.rotate90();
      if (theirs < 0) {
        std::fprintf(stderr, "resample: libvips failed on %s: %s\n", c.name, vips_error_buffer());
        return 1;
      }
      r.theirs.push_back(theirs);
#endif
    }
#ifdef VEP_BENCH_VIPS
    vep::bench::reportPaired(std::string("resample_") + c.name, "libvips", vep::bench::kLibraryCall, r);
#else
    vep::bench::figure(std::string("resample_") + c.name + "_ms", vep::bench::median(r.ours) * 1000, "ms");
#endif
  }
  return 0;
}
}  // namespace

VEP_BENCH("resample",
          "[FILE.ppm] [--runs N]: 24 MP to 1500 and 160 wide (triangle, Lanczos) and a 90-degree turn, beside libvips",
          run);
