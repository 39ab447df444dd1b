// vep-bench paint: a 6000 x 4000 24-bit picture in a 1920 x 1080 view (an
// offscreen window) at 25, 100 and 400 %, in milliseconds per frame (median of
// 20): composing the back buffer, composing and copying it to the window, and
// a repaint with nothing changed. The same frames are made by vips (resize
// with the nearest kernel) and ImageMagick (-sample) from the same region of
// the same pixels, on one thread, with their file reading and writing taken
// off, as the yardsticks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench.h"
#include "bench/pictures.h"
#include "imaging/view/varadivview.h"
#include "platform/controls.h"
#include "platform/forms.h"

namespace {
using vep::bench::Clock;
using vep::bench::convertProgram;
using vep::bench::median;
using vep::bench::msSince;
using vep::bench::peerMs;

// The rectangle of bmp written as a P6 file.
bool writePPM(const std::string& name, TIEBitmap& bmp, int x0, int y0, int w, int h) {
  std::ofstream out(name, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int y = y0; y < y0 + h; ++y) {
    const auto* in = static_cast<const uint8_t*>(bmp.GetScanline(y));
    for (int x = 0; x < w; ++x) {
      row[3 * size_t(x)] = in[3 * (x0 + x) + 2];
      row[3 * size_t(x) + 1] = in[3 * (x0 + x) + 1];
      row[3 * size_t(x) + 2] = in[3 * (x0 + x)];
    }
    out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  }
  return bool(out);
}

void synthesise(TIEBitmap& bmp) {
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

int run(const std::vector<std::string>& args) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TForm form(nullptr);
  TVaradIvView* view = vep::bench::screenView(form);
  TIEBitmap& source = *view->GetIEBitmap();
  if (!args.empty()) {
    if (!vep::bench::readPPM(args[0], source)) {
      std::fprintf(stderr, "paint: %s is not a binary PPM (P6, 255)\n", args[0].c_str());
      return 1;
    }
  } else {
    synthesise(source);
  }
  view->Update();
  std::printf("# source %dx%d %s, view %dx%d\n", source.GetWidth(), source.GetHeight(),
              args.empty() ? "synthesised" : args[0].c_str(), view->GetDisplayWidth(), view->GetDisplayHeight());
  const std::string dir = "/tmp/vep-bench-paint-" + std::to_string(::getpid());
  std::system(("mkdir -p " + dir).c_str());
  const int kFrames = 20;
  // The window's surface: painting goes through the view's WM_PAINT onto it,
  // as the toolkit's paint event does.
  TBitmap window(view->Width(), view->Height(), pf32bit);
  TCanvas surface(&window);
  auto paintWindow = [&] { view->Perform(WM_PAINT, WPARAM(&surface), 0); };
  for (double zoom : {25.0, 100.0, 400.0}) {
    view->SetZoom(zoom);
    int mx = 0, my = 0;
    view->GetMaxViewXY(mx, my);
    view->SetViewXY(mx / 2, my / 2);
    const std::string tag = std::to_string(int(zoom));
    const TRect all(0, 0, view->GetDisplayWidth(), view->GetDisplayHeight());
    paintWindow();  // sizes the back buffer
    std::vector<double> compose, composeCopy, unchanged;
    for (int i = 0; i < kFrames; ++i) {
      auto start = Clock::now();
      view->PaintLayersTo(view->BackBuffer(), true, true, &all);
      compose.push_back(msSince(start));
    }
    for (int i = 0; i < kFrames; ++i) {
      view->UpdateRect(all);
      auto start = Clock::now();
      paintWindow();
      composeCopy.push_back(msSince(start));
    }
    for (int i = 0; i < kFrames; ++i) {
      auto start = Clock::now();
      paintWindow();
      unchanged.push_back(msSince(start));
    }
    vep::bench::figure("paint_compose_" + tag, median(compose), "ms");
    if (std::getenv("VEP_PAINT_DETAIL")) {
      std::vector<double> nobg;
      for (int i = 0; i < kFrames; ++i) {
        auto start = Clock::now();
        view->PaintLayersTo(view->BackBuffer(), false, false, &all);
        nobg.push_back(msSince(start));
      }
      vep::bench::figure("paint_compose_nobackground_" + tag, median(nobg), "ms");
    }
    vep::bench::figure("paint_compose_copy_" + tag, median(composeCopy), "ms");
    vep::bench::figure("paint_unchanged_" + tag, median(unchanged), "ms");

    // The same frame from the peers: the visible source region scaled to its size on screen.
    const int sx = view->SourceX(), sy = view->SourceY(), sw = view->SourceWidth(), sh = view->SourceHeight();
    const int dw = view->ExtentX(), dh = view->ExtentY();
    const std::string region = dir + "/region" + tag + ".ppm";
    if (!writePPM(region, source, sx, sy, sw, sh)) continue;
    const std::string v = dir + "/out.v";
    const double scale = double(dw) / sw;
    char vipsScale[64];
    std::snprintf(vipsScale, sizeof vipsScale, "%.10g --vscale %.10g", scale, double(dh) / sh);
    const std::string vips = "VIPS_CONCURRENCY=1 vips ";
    const double vipsMs = peerMs(vips + "resize " + region + " " + v + " " + vipsScale + " --kernel nearest",
                                 vips + "copy " + region + " " + v);
    const std::string im = convertProgram() + " -limit thread 1 " + region;
    const double imMs = peerMs(im + " -sample " + std::to_string(dw) + "x" + std::to_string(dh) + "! null:",
                               im + " null:");
    if (vipsMs > 0) vep::bench::figure("vips_nearest_" + tag, vipsMs, "ms");
    if (imMs > 0) vep::bench::figure("imagemagick_sample_" + tag, imMs, "ms");
  }
  std::system(("rm -rf " + dir).c_str());
  return 0;
}

VEP_BENCH("paint", "[FILE.ppm]", run);
}  // namespace
