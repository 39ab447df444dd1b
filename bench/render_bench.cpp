// vep-bench render ZOOM VARIANT: milliseconds to render one full-HD frame of a
// large picture at 25, 100 or 400 percent into a 24-bit back buffer, opaque,
// through its alpha channel, at half opacity or with a blend operation. Beside
// it, in the same process and interleaved with it pass by pass: the window
// toolkit drawing the finished full-HD frame onto a 32-bit surface in its
// native way (the plain cost of showing an image: it neither scales nor
// blends), and for the hue blend, where pixman's development files are there,
// pixman composing the same area of the same picture, scaled the same way,
// over the same frame with its own hue blend (the PDF one, which keeps the
// luminosity rather than the HSL lightness, so its pixels differ).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/pictures.h"
#include "imaging/core/ravovirov.h"
#include "platform/graphics.h"
#include "platform/peers.h"

#ifdef VEP_BENCH_PIXMAN
#include <pixman.h>
#endif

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
  std::printf("# %dx%d picture, %dx%d of it drawn %dx%d\n", size.width, size.height, sw, sh, dw, dh);

  // The toolkit's side: a full-HD 24-bit picture of the rendered pixels shown
  // on a 32-bit window surface, on one thread as the frame above is made.
  vep::peers::ToolkitOneThread();
  renderOnce();
  TBitmap shown(kFrameW, kFrameH, pf24bit), surface(kFrameW, kFrameH, pf32bit);
  for (int y = 0; y < kFrameH; ++y) std::memcpy(shown.ScanLine(y), frame.GetScanline(y), size_t(kFrameW) * 3);
  auto drawOnce = [&] { vep::peers::ToolkitDrawImage(surface, shown); };
  drawOnce();
  std::function<void()> composeOnce;
#ifdef VEP_BENCH_PIXMAN
  // pixman's side of the hue blend: its own copy of the frame as it started,
  // the picture's rows as they lie in memory (bytes blue, green, red), the
  // area sampled by nearest neighbour. Its rows start on 4-byte boundaries.
  const int pictureStride = (size.width * 3 + 3) & ~3, frameStride = (kFrameW * 3 + 3) & ~3;
  std::vector<uint32_t> pictureWords(size_t(pictureStride / 4) * size.height);
  std::vector<uint32_t> frameWords(size_t(frameStride / 4) * kFrameH);
  auto* pictureBytes = reinterpret_cast<uint8_t*>(pictureWords.data());
  auto* frameBytes = reinterpret_cast<uint8_t*>(frameWords.data());
  for (int y = 0; y < size.height; ++y)
    std::memcpy(pictureBytes + size_t(y) * pictureStride, picture.GetScanline(y), size_t(size.width) * 3);
  TIEBitmap first;
  first.Location = ieMemory;
  first.Allocate(kFrameW, kFrameH, ie24RGB);
  first.Fill(variant->frame);
  for (int y = 0; y < kFrameH; ++y)
    std::memcpy(frameBytes + size_t(y) * frameStride, first.GetScanline(y), size_t(kFrameW) * 3);
  pixman_image_t* source =
      pixman_image_create_bits(PIXMAN_r8g8b8, size.width, size.height, pictureWords.data(), pictureStride);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_r8g8b8, kFrameW, kFrameH, frameWords.data(), frameStride);
  pixman_transform_t scale;
  pixman_transform_init_scale(&scale, pixman_double_to_fixed(100.0 / zoom), pixman_double_to_fixed(100.0 / zoom));
  pixman_image_set_transform(source, &scale);
  pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  if (variant->op == 34 && !variant->alpha && variant->opacity == 255)
    composeOnce = [&] {
      pixman_image_composite32(PIXMAN_OP_HSL_HUE, source, nullptr, target, sx * zoom / 100, sy * zoom / 100, 0, 0, 0,
                               0, dw, dh);
    };
  if (composeOnce) composeOnce();
#endif

  vep::bench::PairedRuns toolkit, pixman;
  for (int p = 0; p < size.passes; ++p) {
    auto start = Clock::now();
    renderOnce();
    const double ours = vep::bench::secondsSince(start);
    toolkit.ours.push_back(ours);
    start = Clock::now();
    drawOnce();
    toolkit.theirs.push_back(vep::bench::secondsSince(start));
    if (composeOnce) {
      pixman.ours.push_back(ours);
      start = Clock::now();
      composeOnce();
      pixman.theirs.push_back(vep::bench::secondsSince(start));
    }
  }
  const std::string name = std::string("render_") + std::to_string(zoom) + "_" + variant->name;
  vep::bench::reportPaired(name, "toolkit image draw",
                           "library call vs library call, same process; the peer shows the finished frame and "
                           "neither scales nor blends",
                           toolkit);
  if (composeOnce)
    vep::bench::reportPaired(name + "_pixman", "pixman hue composite",
                             "library call vs library call, same process, same picture area over the same frame; "
                             "pixman's hue is the PDF blend's, not bit-equal",
                             pixman);
#ifdef VEP_BENCH_PIXMAN
  pixman_image_unref(source);
  pixman_image_unref(target);
#endif
  return 0;
}
}  // namespace

VEP_BENCH("render", "25|100|400 VARIANT [--passes N]: one full-HD frame rendered from a large picture", run);
