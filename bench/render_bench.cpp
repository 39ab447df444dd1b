// vep-bench render ZOOM VARIANT: milliseconds to render one full-HD frame of a
// large picture at 25, 100 or 400 percent into a 24-bit back buffer, opaque,
// through its alpha channel, at half opacity or with a blend operation; beside
// it, the window toolkit drawing a full-HD 24-bit picture of the same pixels in
// its native way (the plain cost of showing an image).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/pictures.h"
#include "imaging/core/ravovirov.h"
#include "platform/graphics.h"
#include "platform/peers.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kFrameW = 1920, kFrameH = 1080;

struct Variant {
  const char* name;
  bool alpha;
  uint8_t opacity;
  TIEBlendOperation op;
  TColor frame = clGray;  // what the frame holds before the picture is drawn over it
};
// op34 on a grey frame leaves it as it is (a grey has no saturation to take a hue); op34-colour
// blends over a coloured one.
constexpr Variant kVariants[] = {
    {"opaque", false, 255, 0}, {"alpha", true, 255, 0},  {"opacity", false, 128, 0},
    {"op4", false, 255, 4},    {"op11", false, 255, 11}, {"op14", false, 255, 14},
    {"op34", false, 255, 34},  {"op34-colour", false, 255, 34, TColor(0xB07030)},
};

int run(const std::vector<std::string>& args) {
  int zoom = args.size() >= 1 ? std::atoi(args[0].c_str()) : 0;
  const Variant* variant = nullptr;
  for (const auto& v : kVariants)
    if (args.size() >= 2 && args[1] == v.name) variant = &v;
  vep::bench::SizeOptions size{8000, 4500, 20};
  if ((zoom != 25 && zoom != 100 && zoom != 400) || !variant ||
      !vep::bench::parseSizeOptions({args.begin() + std::min<size_t>(2, args.size()), args.end()}, size)) {
    std::fprintf(stderr, "render 25|100|400 opaque|alpha|opacity|op4|op11|op14|op34|op34-colour [--width N --height N "
                         "--passes N]\n");
    return 2;
  }
  TIEBitmap picture;
  vep::bench::synthesisePhoto(picture, size.width, size.height);
  if (variant->alpha) {
    TIEBitmap* alpha = picture.GetAlphaChannel();
    for (int y = 0; y < size.height; ++y) {
      auto* a = static_cast<uint8_t*>(alpha->GetScanline(y));
      for (int x = 0; x < size.width; ++x) a[x] = uint8_t((x + 3 * y) & 0xFF);
    }
    alpha->Full = false;
  }
  TIEBitmap frame;
  frame.Location = ieMemory;
  frame.Allocate(kFrameW, kFrameH, ie24RGB);
  frame.Fill(variant->frame);
  // The source area one frame shows at this zoom, from the picture's centre.
  int sw = std::min(size.width, kFrameW * 100 / zoom), sh = std::min(size.height, kFrameH * 100 / zoom);
  int dw = sw * zoom / 100, dh = sh * zoom / 100;
  int sx = (size.width - sw) / 2, sy = (size.height - sh) / 2;
  auto renderOnce = [&] {
    std::vector<uint8_t*> rows;
    std::vector<int32_t> xm, ym;
    picture.RenderToTIEBitmapEx(&frame, rows, xm, ym, nullptr, 0, 0, dw, dh, sx, sy, sw, sh, true, true,
                                variant->opacity, rfNone, true, variant->op);
  };
  renderOnce();
  auto start = Clock::now();
  for (int p = 0; p < size.passes; ++p) renderOnce();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / size.passes;
  std::printf("# %dx%d picture, %dx%d of it drawn %dx%d\n", size.width, size.height, sw, sh, dw, dh);
  vep::bench::figure(std::string("render_") + std::to_string(zoom) + "_" + variant->name, ms, "ms");

  // The peer: the toolkit showing a full-HD 24-bit picture of the rendered
  // pixels on a 32-bit window surface, its plain way of drawing an image, on
  // one thread as the frame above is made.
  vep::peers::ToolkitOneThread();
  TBitmap shown(kFrameW, kFrameH, pf24bit), surface(kFrameW, kFrameH, pf32bit);
  for (int y = 0; y < kFrameH; ++y) std::memcpy(shown.ScanLine(y), frame.GetScanline(y), size_t(kFrameW) * 3);
  vep::peers::ToolkitDrawImage(surface, shown);
  start = Clock::now();
  for (int p = 0; p < size.passes; ++p) vep::peers::ToolkitDrawImage(surface, shown);
  double peer = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / size.passes;
  vep::bench::figure("toolkit_image_draw", peer, "ms");
  return 0;
}
}  // namespace

VEP_BENCH("render", "25|100|400 VARIANT [--passes N]: one full-HD frame rendered from a large picture", run);
