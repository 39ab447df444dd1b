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
#include "platform/peers.h"

namespace {


// Milliseconds per call of `op`.
double msPer(int passes, const std::function<void()>& op) {
  // This is a mean over all passes, with no warm-up call left out, so a slow first call shows in
  // the result. `passes` must be at least 1.
  auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < passes; ++p) op();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / passes;
}

// A full-HD 24-bit frame reaching a 32-bit window surface, beside the toolkit's own
// image drawing of the same pixels; DIB stretching; a wide-pen polyline.
void frames(int passes) {
  constexpr int kW = 1920, kH = 1080;
  TBitmap frame(kW, kH, pf24bit), surface(kW, kH, pf32bit);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = frame.ScanLine(y);
    // x counts bytes, not pixels, so all three channels get their own values; the sum wraps to 8
    // bits.
    for (int x = 0; x < kW * 3; ++x) row[x] = uint8_t(x * 7 + y);
  }
  vep::bench::figure("gfx frame full-HD 24-bit to window surface",
                     msPer(passes, [&] { BitBlt(surface.Canvas(), 0, 0, kW, kH, frame.Canvas(), 0, 0, SRCCOPY); }),
                     "ms");
  vep::bench::figure("gfx frame full-HD 24-bit toolkit image draw (peer)",
                     msPer(passes, [&] { vep::peers::ToolkitDrawImage(surface, frame); }), "ms");
  BITMAPINFO info;
  info.bmiHeader.biWidth = kW;
  info.bmiHeader.biHeight = kH;  // bottom-up, as DIBs usually are
  info.bmiHeader.biBitCount = 24;
  // The buffer is sized by the DIB row stride rather than by width times 3, because DIB rows are
  // padded to four bytes. At 1920 pixels the two agree, at 5760 bytes.
  std::vector<uint8_t> bits(size_t(DibRowBytes(kW, 24)) * kH);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i * 13);
  vep::bench::figure("gfx StretchDIBits full-HD to full size", msPer(passes, [&] {
                       StretchDIBits(surface.Canvas(), 0, 0, kW, kH, 0, 0, kW, kH, bits.data(), &info,
                                     DIB_RGB_COLORS, SRCCOPY);
                     }),
                     "ms");
  vep::bench::figure("gfx StretchDIBits full-HD to half size", msPer(passes, [&] {
                       StretchDIBits(surface.Canvas(), 0, 0, kW / 2, kH / 2, 0, 0, kW, kH, bits.data(), &info,
                                     DIB_RGB_COLORS, SRCCOPY);
                     }),
                     "ms");
  // The stretch mode belongs to the canvas and stays set until changed, so it must follow the
  // plain half-size run above.
  SetStretchBltMode(surface.Canvas(), HALFTONE);
  // Runs a quarter of the passes but at least one: 8 becomes 2, and 3 becomes 1 instead of 0.
  // msPer divides by the count it is given, so the figure is still per call.
  vep::bench::figure("gfx StretchDIBits full-HD to half size halftone", msPer(std::max(1, passes / 4), [&] {
                       StretchDIBits(surface.Canvas(), 0, 0, kW / 2, kH / 2, 0, 0, kW, kH, bits.data(), &info,
                                     DIB_RGB_COLORS, SRCCOPY);
                     }),
                     "ms");
  // Takes the surface out of halftone again, so that later stretches onto it would not inherit the
  // mode.
  SetStretchBltMode(surface.Canvas(), COLORONCOLOR);
  TBitmap big(kW, kH, pf32bit);
  // The source is a 960x540 rectangle starting at row 540, so it ends exactly at the picture's
  // 1080 rows.
  vep::bench::figure("gfx StretchDIBits half-HD to double size", msPer(passes, [&] {
                       StretchDIBits(big.Canvas(), 0, 0, kW, kH, 0, kH / 2, kW / 2, kH / 2, bits.data(), &info,
                                     DIB_RGB_COLORS, SRCCOPY);
                     }),
                     "ms");
  std::vector<TPoint> zigzag;
  // 1001 points make 1000 segments. Odd points are pushed down by 200, as in (37, 253) then (74,
  // 106), and the modulo keeps every point on the surface. Where x wraps, from 1887 to 4, a
  // segment crosses nearly the full width.
  for (int i = 0; i <= 1000; ++i) zigzag.push_back({(i * 37) % kW, (i * 53 + (i % 2) * 200) % kH});
  LOGBRUSH lb;
  lb.lbColor = 0x0000FF;
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_ROUND | PS_JOIN_MITER, 5, &lb, 0, nullptr);
  HGDIOBJ old = SelectObject(surface.Canvas(), pen);
  vep::bench::figure("gfx wide-pen polyline 1000 segments",
                     msPer(passes, [&] { Polyline(surface.Canvas(), zigzag.data(), int(zigzag.size())); }), "ms");
  // The old pen goes back first, because GDI does not delete a pen that is still selected into a
  // canvas.
  SelectObject(surface.Canvas(), old);
  DeleteObject(pen);
}

// Million pixels per second of `op`, which touches `pixels` pixels per call.
double rate(int passes, double pixels, const std::function<void()>& op) {
  auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < passes; ++p) op();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A clock that shows no elapsed time gives 0 rather than a division by zero. As an example, 8
  // passes over 1024x768 in 0.01 s come to about 629 Mpixel/s.
  return s > 0 ? pixels * passes / s / 1e6 : 0;
}

int run(const std::vector<std::string>& args) {
  vep::bench::SizeOptions o{1024, 768, 8};
  if (!vep::bench::parseSizeOptions(args, o)) return 2;
  // Every rate below uses this full canvas area, so the polygon figure is per canvas pixel, not
  // per pixel filled.
  const double area = double(o.width) * o.height;
  TBitmap src(o.width, o.height, pf32bit), dst(o.width, o.height, pf32bit), dst24(o.width, o.height, pf24bit);
  TCanvas* s = src.Canvas();
  TCanvas* d = dst.Canvas();
  // The brush stays selected, so it colours both the rectangle fill and the polygon further down.
  d->Brush()->SetColor(clBtnFace);
  vep::bench::figure("gfx fill 32-bit", rate(o.passes, area, [&] { d->FillRect(TRect(0, 0, o.width, o.height)); }),
                     "Mpixel/s");
  vep::bench::figure("gfx blit copy 32-bit",
                     rate(o.passes, area, [&] { BitBlt(d, 0, 0, o.width, o.height, s, 0, 0, SRCCOPY); }), "Mpixel/s");
  vep::bench::figure("gfx blit copy 32 to 24-bit", rate(o.passes, area, [&] {
                       BitBlt(dst24.Canvas(), 0, 0, o.width, o.height, s, 0, 0, SRCCOPY);
                     }),
                     "Mpixel/s");
  // XOR has to read the destination as well as the source. `d` holds a copy of `s` from the blit
  // above, so passes alternate between all zero and the source pixels.
  vep::bench::figure("gfx blit xor 32-bit",
                     rate(o.passes, area, [&] { BitBlt(d, 0, 0, o.width, o.height, s, 0, 0, SRCINVERT); }),
                     "Mpixel/s");
  vep::bench::figure("gfx stretch mirrored 32-bit", rate(o.passes, area, [&] {
                       // The negative width mirrors the picture: drawing starts at the right edge
                       // and runs left. The source is a quarter of the area, so each source pixel
                       // covers four in the destination.
                       StretchBlt(d, o.width - 1, 0, -o.width, o.height, s, 0, 0, o.width / 2, o.height / 2,
                                  SRCCOPY);
                     }),
                     "Mpixel/s");
  // The points are ordered so that the edges cross, forming a five-pointed star rather than a
  // simple outline.
  const std::vector<TPoint> star = {{o.width / 2, 0}, {o.width * 4 / 5, o.height}, {0, o.height * 2 / 5},
                                    {o.width, o.height * 2 / 5}, {o.width / 5, o.height}};
  vep::bench::figure("gfx polygon 32-bit", rate(o.passes, area, [&] { d->Polygon(star); }), "Mpixel/s");
  // Takes over only the pass count; its frames are full HD whatever --width and --height say.
  frames(o.passes);
  return 0;
}

VEP_BENCH("gfx", "gfx [--width N] [--height N] [--passes N]", run);

}  // namespace
