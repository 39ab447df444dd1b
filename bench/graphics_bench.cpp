// vep-bench gfx: pixel rates of the canvas primitives and blits of the
// graphics layer on a screen-sized back buffer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "platform/gdi.h"

namespace {


// Million pixels per second of `op`, which touches `pixels` pixels per call.
double rate(int passes, double pixels, const std::function<void()>& op) {
  auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < passes; ++p) op();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return s > 0 ? pixels * passes / s / 1e6 : 0;
}

int run(const std::vector<std::string>& args) {
  vep::bench::SizeOptions o{1024, 768, 8};
  if (!vep::bench::parseSizeOptions(args, o)) return 2;
  const double area = double(o.width) * o.height;
  TBitmap src(o.width, o.height, pf32bit), dst(o.width, o.height, pf32bit), dst24(o.width, o.height, pf24bit);
  TCanvas* s = src.Canvas();
  TCanvas* d = dst.Canvas();
  d->Brush()->SetColor(clBtnFace);
  vep::bench::figure("gfx fill 32-bit", rate(o.passes, area, [&] { d->FillRect(TRect(0, 0, o.width, o.height)); }),
                     "Mpixel/s");
  vep::bench::figure("gfx blit copy 32-bit",
                     rate(o.passes, area, [&] { BitBlt(d, 0, 0, o.width, o.height, s, 0, 0, SRCCOPY); }), "Mpixel/s");
  vep::bench::figure("gfx blit copy 32 to 24-bit", rate(o.passes, area, [&] {
                       BitBlt(dst24.Canvas(), 0, 0, o.width, o.height, s, 0, 0, SRCCOPY);
                     }),
                     "Mpixel/s");
  vep::bench::figure("gfx blit xor 32-bit",
                     rate(o.passes, area, [&] { BitBlt(d, 0, 0, o.width, o.height, s, 0, 0, SRCINVERT); }),
                     "Mpixel/s");
  vep::bench::figure("gfx stretch mirrored 32-bit", rate(o.passes, area, [&] {
                       StretchBlt(d, o.width - 1, 0, -o.width, o.height, s, 0, 0, o.width / 2, o.height / 2,
                                  SRCCOPY);
                     }),
                     "Mpixel/s");
  const std::vector<TPoint> star = {{o.width / 2, 0}, {o.width * 4 / 5, o.height}, {0, o.height * 2 / 5},
                                    {o.width, o.height * 2 / 5}, {o.width / 5, o.height}};
  vep::bench::figure("gfx polygon 32-bit", rate(o.passes, area, [&] { d->Polygon(star); }), "Mpixel/s");
  return 0;
}

VEP_BENCH("gfx", "gfx [--width N] [--height N] [--passes N]", run);

}  // namespace
