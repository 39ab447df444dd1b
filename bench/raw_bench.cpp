// Camera RAW developing, to set beside LibRaw's dcraw_emu:
//
// vep-bench raw FILE [half]: reads FILE, develops it to 8-bit RGB with the
// white balance from the picture's own averages (as "dcraw_emu -a -q 0",
// bilinear demosaicing; "-h" for half), writes the result as a PPM into
// /dev/shm, and prints the visible megapixels per second of the whole run.
// vep-bench raw-fixture LAYOUT OUT [WIDTH HEIGHT]: writes one of the test
// layouts at the given size (6000 x 4000 by default where the file sets the
// size; the camera's own size for the others), so both programs read the
// same file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "imaging/formats/ieraw.h"
#include "imaging/formats/ieraw/internal.h"
#include "imaging/io/ioparams.h"
#include "tests/imaging/formats/ieraw/raw_fixtures.h"

namespace {

int rawBench(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "half")) {
    std::fprintf(stderr, "usage: vep-bench raw FILE [half]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  TMemoryStream in;
  try {
    in.LoadFromFile(args[0]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vep-bench raw: %s\n", e.what());
    return 1;
  }
  TIOParamsVals params(nullptr);
  params.RAWHalfSize = args.size() == 2;
  params.RAWUseAutoWB = true;
  TIEBitmap bmp;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  try {
    IEReadCameraRAW(in, &bmp, params, progress, false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vep-bench raw: %s\n", e.what());
    return 1;
  }
  if (aborted) {
    std::fprintf(stderr, "vep-bench raw: %s\n", ie::detail::raw::lastFailure().c_str());
    return 1;
  }
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  std::vector<uint8_t> ppm;
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  ppm.assign(header.begin(), header.end());
  ppm.resize(header.size() + size_t(w) * size_t(h) * 3);
  uint8_t* out = ppm.data() + header.size();
  for (int y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(bmp.GetScanline(y));
    for (int x = 0; x < w; ++x, out += 3) out[0] = row[3 * x + 2], out[1] = row[3 * x + 1], out[2] = row[3 * x];
  }
  std::ofstream("/dev/shm/vep-bench-raw.ppm", std::ios::binary)
      .write(reinterpret_cast<const char*>(ppm.data()), std::streamsize(ppm.size()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double mpx = double(params.Width + 2) * double(params.Height + 2) / 1e6;
  std::printf("camera: %s\nsize: %d x %d\n", params.RAWCameraName.c_str(), params.Width + 2, params.Height + 2);
  vep::bench::figure("raw develop", mpx / seconds, "Mpx/s");
  vep::bench::figure("raw seconds", seconds, "s");
  return 0;
}

int rawFixture(const std::vector<std::string>& args) {
  using namespace vep::rawfx;
  const std::map<std::string, std::function<Fixture(int, int)>> kLayouts = {
      {"nikon", [](int w, int h) { return nikonPlain(w, h); }},
      {"nikon-compressed", [](int w, int h) { return nikonCompressed(w, h); }},
      {"kodak-0", [](int w, int h) { return kodakEasy(w, h); }},
      {"kodak-7", [](int w, int h) { return kodakLosslessJpeg(w, h); }},
      {"kodak-65000", [](int w, int h) { return kodakDcr(w, h); }},
      {"kodak-yuv", [](int w, int h) { return kodakYuv(w, h); }},
      {"olympus", [](int w, int h) { return olympus(w, h); }},
      {"leaf", [](int w, int h) { return leaf(w, h); }},
      {"crw", [](int w, int h) { return canonCrw(false, w, h); }},
      {"crw-low-bits", [](int w, int h) { return canonCrw(true, w, h); }},
      {"foveon", [](int w, int h) { return foveon(w, h); }},
      {"mrm", [](int w, int h) { return minoltaMrm(w, h); }},
      {"phase-one", [](int w, int h) { return phaseOne(w, h); }},
      {"nucore", [](int w, int h) { return nucore(w, h); }},
      {"sony", [](int, int) { return sony(); }},
      {"fuji", [](int, int) { return fujiS5000(); }},
      {"rollei", [](int, int) { return rollei(true); }},
  };
  const auto it = args.size() >= 2 ? kLayouts.find(args[0]) : kLayouts.end();
  if (it == kLayouts.end() || (args.size() != 2 && args.size() != 4)) {
    std::fprintf(stderr, "usage: vep-bench raw-fixture LAYOUT OUT [WIDTH HEIGHT]; layouts:");
    for (const auto& l : kLayouts) std::fprintf(stderr, " %s", l.first.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const int w = args.size() == 4 ? std::atoi(args[2].c_str()) : 6000;
  const int h = args.size() == 4 ? std::atoi(args[3].c_str()) : 4000;
  const Fixture f = it->second(w, h);
  std::ofstream(args[1], std::ios::binary).write(reinterpret_cast<const char*>(f.file.data()), std::streamsize(f.file.size()));
  std::printf("%s: %d x %d, %zu bytes\n", f.name.c_str(), f.width, f.height, f.file.size());
  return 0;
}

VEP_BENCH("raw", "FILE [half]", rawBench);
VEP_BENCH("raw-fixture", "LAYOUT OUT [WIDTH HEIGHT]", rawFixture);

}  // namespace
