// vep-bench resample: a 24-megapixel image scaled to 1500 and to 160 pixels wide with the triangle
// and Lanczos filters, turned by exact quarter and half turns, mirrored, and transposed. Our
// library call is set beside libvips' (vips_resize; vips_rot for the turns, vips_flip for the
// mirrors, vips_rot then vips_flip for the transpositions) on the same pixels in memory in the same
// process, one thread each, output to memory, runs interleaved. Our turns write into a bitmap kept
// across runs; our mirrors and transpositions (IEFlipBitmap, IEApplyEXIFOrientation) turn a bitmap
// where it is. Each turn's pixels are checked against libvips' once, untimed. Built without
// libvips, it prints our times alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef VEP_BENCH_VIPS
#include <vips/vips.h>
#endif

#include "bench/bench.h"
#include "bench/pictures.h"
#include "imaging/core/ravovirov.h"
#include "imaging/io/ioparams.h"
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
  // Seconds of a turn (vips_rot by Angle, clockwise, unless D0) followed by a mirror (vips_flip in
  // Direction, unless negative), its result written to memory; that result in Pixels when given.
  double turn(int angle, int direction, std::vector<uint8_t>* pixels = nullptr) {
    return run(
        [&](VipsImage* in, VipsImage** out) {
          if (direction < 0) return vips_rot(in, out, VipsAngle(angle), nullptr);
          if (angle == VIPS_ANGLE_D0) return vips_flip(in, out, VipsDirection(direction), nullptr);
          VipsImage* turned = nullptr;
          if (vips_rot(in, &turned, VipsAngle(angle), nullptr) != 0) return -1;
          const int rc = vips_flip(turned, out, VipsDirection(direction), nullptr);
          g_object_unref(turned);  // held by the mirror's image as long as it needs it
          return rc;
        },
        pixels);
  }

 private:
  template <class F>
  double run(F&& operation, std::vector<uint8_t>* pixels = nullptr) {
    const auto start = Clock::now();
    VipsImage* in = vips_image_new_from_memory(pixels_.data(), pixels_.size(), width_, height_, 3, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    size_t size = 0;
    void* result = nullptr;
    if (in && operation(in, &out) == 0) result = vips_image_write_to_memory(out, &size);
    const double seconds = secondsSince(start);
    if (pixels && result) pixels->assign(static_cast<uint8_t*>(result), static_cast<uint8_t*>(result) + size);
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

#ifdef VEP_BENCH_VIPS
// The bitmap's rows against a block of packed 3-byte pixels.
bool samePixels(TIEBitmap& bitmap, const std::vector<uint8_t>& pixels) {
  const size_t row = size_t(bitmap.GetWidth()) * 3;
  if (pixels.size() != row * size_t(bitmap.GetHeight())) return false;
  for (int y = 0; y < bitmap.GetHeight(); ++y)
    if (std::memcmp(bitmap.GetScanline(y), pixels.data() + size_t(y) * row, row) != 0) return false;
  return true;
}
#endif

void report(const char* name, const vep::bench::PairedRuns& r) {
#ifdef VEP_BENCH_VIPS
  vep::bench::reportPaired(std::string("resample_") + name, "libvips", vep::bench::kLibraryCall, r);
#else
  vep::bench::figure(std::string("resample_") + name + "_ms", vep::bench::median(r.ours) * 1000, "ms");
#endif
}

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
      {"triangle_1500", 1500, rfTriangle, 1},
      {"lanczos_1500", 1500, rfLanczos3, 5},
      {"triangle_160", 160, rfTriangle, 1},
      {"lanczos_160", 160, rfLanczos3, 5},
  };
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&source));
  TIEBitmap dest;  // kept across runs, as a caller making thumbnails one after another keeps its bitmap
  dest.Location = ieMemory;
  for (const Case& c : kCases) {
    vep::bench::PairedRuns r;
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      proc->ResampleTo(&dest, c.width, -1, c.filter);
      r.ours.push_back(secondsSince(start));
#ifdef VEP_BENCH_VIPS
      const double theirs = vips.resize(dest.GetWidth(), dest.GetHeight(), VipsKernel(c.vipsKernel));
      if (theirs < 0) {
        std::fprintf(stderr, "resample: libvips failed on %s: %s\n", c.name, vips_error_buffer());
        return 1;
      }
      r.theirs.push_back(theirs);
#endif
    }
    report(c.name, r);
  }

  // The exact turns. libvips' angles turn clockwise: D90 is our clockwise quarter turn, D270 our
  // counter-clockwise one. A transposition is libvips' quarter turn then its left-right mirror.
  TIEBitmap work;  // turned where it is, run after run
  work.Location = ieMemory;
  struct Turn {
    const char* name;
    std::function<void()> ours;
    TIEBitmap* result;
    int vipsAngle;      // 0 to 3: D0, D90, D180, D270
    int vipsDirection;  // -1 none, 0 horizontal, 1 vertical
  };
  const Turn kTurns[] = {
      {"rotate_90", [&] { IERotate90CCW24(&source, &dest); }, &dest, 3, -1},
      {"rotate_270", [&] { IERotate90CW24(&source, &dest); }, &dest, 1, -1},
      {"rotate_180", [&] { IERotateToBitmap(&source, &dest, clBlack, nullptr, nullptr, 180); }, &dest, 2, -1},
      {"flip_lr", [&] { IEFlipBitmap(&work, 0); }, &work, 0, 0},
      {"flip_tb", [&] { IEFlipBitmap(&work, 1); }, &work, 0, 1},
      {"transpose", [&] { IEApplyEXIFOrientation(&work, 5); }, &work, 1, 0},
      {"transverse", [&] { IEApplyEXIFOrientation(&work, 7); }, &work, 3, 0},
  };
  for (const Turn& t : kTurns) {
    work.Assign(&source);
#ifdef VEP_BENCH_VIPS
    // One untimed run of each on the same pixels: the same picture must come out.
    std::vector<uint8_t> theirPixels;
    t.ours();
    if (vips.turn(t.vipsAngle, t.vipsDirection, &theirPixels) < 0 || !samePixels(*t.result, theirPixels)) {
      std::fprintf(stderr, "resample: %s differs from libvips' %s\n", t.name, vips_error_buffer());
      return 1;
    }
    work.Assign(&source);
#endif
    vep::bench::PairedRuns r;
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      t.ours();
      r.ours.push_back(secondsSince(start));
#ifdef VEP_BENCH_VIPS
      const double theirs = vips.turn(t.vipsAngle, t.vipsDirection);
      if (theirs < 0) {
        std::fprintf(stderr, "resample: libvips failed on %s: %s\n", t.name, vips_error_buffer());
        return 1;
      }
      r.theirs.push_back(theirs);
#endif
    }
    report(t.name, r);
  }
  return 0;
}
}  // namespace

VEP_BENCH("resample",
          "[FILE.ppm] [--runs N]: 24 MP to 1500 and 160 wide (triangle, Lanczos), turned, mirrored and transposed, "
          "beside libvips",
          run);
