// vep-bench composite: a 6000 x 4000 layer 0 under ten 2000 x 1500 24-bit
// layers with alpha, opacity 200 and blend operations 0 and 4, in a
// 1920 x 1080 offscreen view: milliseconds per composed frame at 100 and 25 %
// (median of 20), the layers merged at 100 % (LayersDrawTo), and a layer
// file (compressed raw pictures) saved to and loaded from memory. Beside
// them, from the same pixels on one thread with file reading and writing
// taken off: vips composite (over), ImageMagick -flatten, and bare zlib
// compressing and inflating the same raw records; the loads and zlib's
// inflating run interleaved (--runs N pairs, 7 by default). --file times
// the layer file alone.
#include <zlib.h>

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

constexpr int kBaseW = 6000, kBaseH = 4000, kLayerW = 2000, kLayerH = 1500, kLayers = 10;

// Smooth gradients with some texture, so that compression has real work.
void paintPicture(TIEBitmap& b, int w, int h, int seed) {
  for (int y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b.GetScanline(y));
    for (int x = 0; x < w; ++x) {
      p[3 * x] = uint8_t((x * 255 / w) ^ ((y + seed) & 15));
      p[3 * x + 1] = uint8_t(y * 255 / h + ((x * (y + seed)) & 7));
      p[3 * x + 2] = uint8_t(((x + y) / 40 + seed) * 37);
    }
  }
}

TPoint layerPlace(int k) { return TPoint(500 + k * 330, 400 + (k % 5) * 420); }

// RGBA as a PAM file (alpha scaled by the layer's opacity), for ImageMagick,
// and as raw bytes, for vips.
bool writeRGBA(const std::string& pam, const std::string& raw, TIEBitmap& b, int opacity) {
  const int w = b.GetWidth(), h = b.GetHeight();
  std::ofstream p(pam, std::ios::binary), r(raw, std::ios::binary);
  p << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<uint8_t> row(size_t(w) * 4);
  TIEBitmap* a = b.HasAlphaChannel() ? b.GetAlphaChannel() : nullptr;
  for (int y = 0; y < h; ++y) {
    const auto* in = static_cast<const uint8_t*>(b.GetScanline(y));
    const auto* al = a ? static_cast<const uint8_t*>(a->GetScanline(y)) : nullptr;
    for (int x = 0; x < w; ++x) {
      row[4 * size_t(x)] = in[3 * x + 2];
      row[4 * size_t(x) + 1] = in[3 * x + 1];
      row[4 * size_t(x) + 2] = in[3 * x];
      row[4 * size_t(x) + 3] = uint8_t((al ? al[x] : 255) * opacity / 255);
    }
    p.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
    r.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  }
  return bool(p) && bool(r);
}

int run(const std::vector<std::string>& args) {
  bool fileOnly = false;
  int runsWanted = 7;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--file") fileOnly = true;
    else if (args[i] == "--runs" && i + 1 < args.size()) runsWanted = std::max(1, std::atoi(args[++i].c_str()));
    else return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TForm form(nullptr);
  TVaradIvView* view = vep::bench::screenView(form);
  view->GetIEBitmap()->Allocate(kBaseW, kBaseH, ie24RGB);
  paintPicture(*view->GetIEBitmap(), kBaseW, kBaseH, 0);
  view->Update();
  for (int k = 0; k < kLayers; ++k) {
    view->LayersAdd();
    TIEBitmap* b = view->GetIEBitmap();
    b->Allocate(kLayerW, kLayerH, ie24RGB);
    paintPicture(*b, kLayerW, kLayerH, k + 1);
    TIEBitmap* a = b->GetAlphaChannel();
    for (int y = 0; y < kLayerH; ++y) {
      auto* p = static_cast<uint8_t*>(a->GetScanline(y));
      for (int x = 0; x < kLayerW; ++x) p[x] = uint8_t(std::min(255, (x + y) * 255 / 1200));
    }
    a->Full = false;
    TIELayer* l = view->CurrentLayer();
    l->Opacity = 200;
    l->Operation = k % 2 == 0 ? 0 : 4;
    l->OffsetX = layerPlace(k).X;
    l->OffsetY = layerPlace(k).Y;
  }
  view->SetLayersCurrent(0);
  view->Update();
  std::printf("# layer 0 %dx%d under %d layers of %dx%d (alpha, opacity 200, operations 0 and 4), view %dx%d\n",
              kBaseW, kBaseH, kLayers, kLayerW, kLayerH, view->GetDisplayWidth(), view->GetDisplayHeight());

  if (!fileOnly) {
    const int kFrames = 20;
    for (double zoom : {100.0, 25.0}) {
      view->SetZoom(zoom);
      int mx = 0, my = 0;
      view->GetMaxViewXY(mx, my);
      view->SetViewXY(mx / 2, my / 2);
      const TRect all(0, 0, view->GetDisplayWidth(), view->GetDisplayHeight());
      TIEBitmap frame(view->GetDisplayWidth(), view->GetDisplayHeight(), ie24RGB);
      view->PaintLayersTo(&frame, true, true, &all);
      std::vector<double> times;
      for (int i = 0; i < kFrames; ++i) {
        auto start = Clock::now();
        view->PaintLayersTo(&frame, true, true, &all);
        times.push_back(msSince(start));
      }
      vep::bench::figure("composite_frame_" + std::to_string(int(zoom)), median(times), "ms");
    }

    TIEBitmap merged;
    merged.Location = ieMemory;
    std::vector<double> drawTimes;
    for (int i = 0; i < 5; ++i) {
      auto start = Clock::now();
      view->LayersDrawTo(&merged);
      drawTimes.push_back(msSince(start));
    }
    vep::bench::figure("composite_layersdrawto", median(drawTimes), "ms");
  }

  // The layer file, in memory so that no disk takes part.
  TMemoryStream file;
  std::vector<double> saves;
  const int writes = fileOnly ? 1 : 3;
  for (int i = 0; i < writes; ++i) {
    file.Clear();
    auto start = Clock::now();
    view->LayersSaveToStream(file, -1);
    saves.push_back(msSince(start));
  }
  vep::bench::figure("composite_file_save", median(saves), "ms");
  vep::bench::figure("composite_file_bytes", double(file.GetSize()), "bytes");

  // Bare zlib over the same raw records, one stream each, default level.
  std::vector<std::vector<uint8_t>> raws;
  for (int i = 0; i < view->GetLayersCount(); ++i) {
    TMemoryStream s;
    view->GetLayer(i)->Bitmap->SaveRawToStream(nullptr, &s);
    raws.push_back(s.Bytes());
  }
  std::vector<std::vector<uint8_t>> packed(raws.size());
  std::vector<double> zc;
  for (int pass = 0; pass < writes; ++pass) {
    auto start = Clock::now();
    for (size_t i = 0; i < raws.size(); ++i) {
      uLongf n = compressBound(uLong(raws[i].size()));
      packed[i].resize(n);
      compress2(packed[i].data(), &n, raws[i].data(), uLong(raws[i].size()), Z_DEFAULT_COMPRESSION);
      packed[i].resize(n);
    }
    zc.push_back(msSince(start));
  }
  vep::bench::figure("zlib_compress", median(zc), "ms");

  // Loading into a view that already holds the layers (as reloading a saved
  // state does) against inflating every record into buffers kept from the
  // run before; the first run of each side fills its memory and is not timed.
  TVaradIvView loaded(nullptr);
  std::vector<std::vector<uint8_t>> out(raws.size());
  for (size_t i = 0; i < raws.size(); ++i) out[i].resize(raws[i].size());
  const auto load = [&] {
    file.SetPosition(0);
    return loaded.LayersLoadFromStream(file);
  };
  const auto inflateAll = [&] {
    for (size_t i = 0; i < raws.size(); ++i) {
      uLongf n = uLongf(out[i].size());
      if (uncompress(out[i].data(), &n, packed[i].data(), uLong(packed[i].size())) != Z_OK || n != raws[i].size())
        return false;
    }
    return true;
  };
  vep::bench::PairedRuns runs;
  for (int pass = 0; pass <= runsWanted; ++pass) {
    auto start = Clock::now();
    if (!load()) {
      std::fprintf(stderr, "composite: the layer file did not load back\n");
      return 1;
    }
    const double ours = vep::bench::secondsSince(start);
    start = Clock::now();
    if (!inflateAll()) {
      std::fprintf(stderr, "composite: zlib did not inflate a record back\n");
      return 1;
    }
    const double theirs = vep::bench::secondsSince(start);
    if (pass == 0) continue;
    runs.ours.push_back(ours);
    runs.theirs.push_back(theirs);
  }
  for (int i = 0; i < loaded.GetLayersCount(); ++i) {
    TMemoryStream s;
    loaded.GetLayer(i)->Bitmap->SaveRawToStream(nullptr, &s);
    if (s.Bytes() != raws[size_t(i)]) {
      std::fprintf(stderr, "composite: layer %d did not load back as saved\n", i);
      return 1;
    }
  }
  vep::bench::reportPaired("composite_file_load", "zlib uncompress", vep::bench::kLibraryCall, runs);
  if (fileOnly) return 0;

  // The peers merge the same layers (opacity taken into their alpha).
  const std::string dir = "/tmp/vep-bench-composite-" + std::to_string(::getpid());
  std::system(("mkdir -p " + dir).c_str());
  std::string vipsIn, vipsModes, xs, ys, imLayers, imRead;
  for (int i = 0; i < view->GetLayersCount(); ++i) {
    TIELayer* l = view->GetLayer(i);
    const std::string name = dir + "/l" + std::to_string(i);
    if (!writeRGBA(name + ".pam", name + ".raw", *l->Bitmap, l->Opacity)) return 1;
    // Raw bytes come in as plain bands: marked sRGB, they composite as colours.
    const std::string make = "vips rawload " + name + ".raw " + name + "_raw.v " +
                             std::to_string(l->Bitmap->GetWidth()) + " " + std::to_string(l->Bitmap->GetHeight()) +
                             " 4 >/dev/null 2>&1 && vips copy " + name + "_raw.v " + name +
                             ".v --interpretation srgb >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return 1;
    vipsIn += (i ? " " : "") + name + ".v";
    if (i > 0) {
      vipsModes += (i > 1 ? " " : "") + std::string("2");  // over
      xs += (i > 1 ? " " : "") + std::to_string(l->OffsetX);
      ys += (i > 1 ? " " : "") + std::to_string(l->OffsetY);
      imLayers += " -page +" + std::to_string(l->OffsetX) + "+" + std::to_string(l->OffsetY) + " " + name + ".pam";
    }
    imRead += " " + name + ".pam";
  }
  const std::string vips = "VIPS_CONCURRENCY=1 vips ";
  const double vipsMs = peerMs(vips + "composite \"" + vipsIn + "\" " + dir + "/out.v \"" + vipsModes + "\" --x \"" +
                                   xs + "\" --y \"" + ys + "\"",
                               vips + "copy " + dir + "/l0.v " + dir + "/out.v");
  const std::string im = convertProgram() + " -limit thread 1";
  const double imMs = peerMs(im + " " + dir + "/l0.pam" + imLayers + " -flatten null:", im + imRead + " null:");
  if (vipsMs > 0) vep::bench::figure("vips_composite_over", vipsMs, "ms");
  if (imMs > 0) vep::bench::figure("imagemagick_flatten", imMs, "ms");
  std::system(("rm -rf " + dir).c_str());
  return 0;
}

VEP_BENCH("composite", "[--file] [--runs N]", run);
}  // namespace
