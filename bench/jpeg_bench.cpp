// vep-bench jpeg FILE [--passes N]: full decode, 1/8 decode and encode (quality 80,
// 2x2 sampling) of FILE through the JPEG codec, side by side with libjpeg-turbo's
// own djpeg and cjpeg on the same file in the same run. Figures are megapixels
// of the file per second, the best of the passes; the peers' figures include
// their process start and their PPM input or output.
//
// vep-bench jpeg --make OUT [--width W --height H]: writes a camera-like JPEG
// (default 6000 x 4000, 24 megapixels; quality 92, 2x1 sampling as many cameras
// use) for runs where no real picture that large is at hand.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/peers.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/jpegfilt/internal.h"

namespace {

namespace jpeg = ie::detail::jpeg;
using vep::bench::bestSeconds;
using vep::bench::Clock;

// djpeg and cjpeg, output to /dev/null; the best seconds, or -1.
double bestPeer(int passes, const std::vector<std::string>& argv) {
  vep::bench::PeerOptions libjpeg;
  libjpeg.warningsExitTwo = true;
  return vep::bench::bestPeer(passes, argv, libjpeg);
}

bool decodeFile(const std::string& file, int scale, TIEBitmap& bmp, jpeg::DecodeResult& r) {
  TFileStream in(file, fmOpenRead);
  TIEProgressContext progress;
  bool aborted = false;
  progress.AbortFlag = &aborted;
  jpeg::DecodeOptions o;
  o.scale = scale;
  return jpeg::decode(in, &bmp, o, progress, r) && !aborted;
}

bool writePpm(const std::string& path, TIEBitmap& bmp) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  std::vector<uint8_t> row(size_t(w) * 3);
  bool ok = true;
  for (int y = 0; y < h && ok; ++y) {
    const auto* p = static_cast<const uint8_t*>(bmp.GetScanline(y));
    for (int x = 0; x < w; ++x) {
      row[3 * x] = p[3 * x + 2];
      row[3 * x + 1] = p[3 * x + 1];
      row[3 * x + 2] = p[3 * x];
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  return std::fclose(f) == 0 && ok;
}

void report(const char* name, double megapixels, double ours, double peer, const char* peerName) {
  vep::bench::figure(std::string("jpeg_") + name, megapixels / ours, "MP/s");
  if (peer > 0) {
    vep::bench::figure(std::string(peerName) + "_" + name, megapixels / peer, "MP/s");
    vep::bench::figure(std::string("jpeg_") + name + "_time_vs_" + peerName, ours / peer, "x");
  } else {
    std::fprintf(stderr, "jpeg: %s could not be run (Debian package libjpeg-turbo-progs)\n", peerName);
  }
}

// A photograph-like test picture: smooth light, a few textures of different
// scales and fine sensor-like noise, so that it compresses as camera files do.
int makePicture(const std::string& out, int width, int height) {
  TIEBitmap bmp(width, height, ie24RGB);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(bmp.GetScanline(y));
    const double fy = double(y) / height;
    for (int x = 0; x < width; ++x) {
      const double fx = double(x) / width;
      noise = noise * 1664525u + 1013904223u;
      const int grain = int(noise >> 28) - 8;
      const double light = 150 * std::exp(-4 * ((fx - 0.4) * (fx - 0.4) + (fy - 0.3) * (fy - 0.3)));
      const double leaves = 30 * std::sin(x * 0.11 + 3 * std::sin(y * 0.013)) * std::sin(y * 0.07 + x * 0.002);
      const double bark = 18 * std::sin(x * 0.9 + y * 0.05) * (fx > 0.6 ? 1 : 0.2);
      row[3 * x] = IEClampByte(int(40 + light * 0.6 + leaves * 0.3 + bark + grain));
      row[3 * x + 1] = IEClampByte(int(60 + light * 0.9 + leaves + bark * 0.5 + grain));
      row[3 * x + 2] = IEClampByte(int(50 + light + leaves * 0.5 + bark * 0.7 + grain));
    }
  }
  // An EXIF-sized APP1 so that the marker path is exercised as on camera files.
  std::vector<jpeg::Marker> markers(1);
  markers[0].type = 0xE1;
  markers[0].data.assign(24000, 0);
  const char exif[] = "Exif\0\0II*\0";
  std::copy(exif, exif + 10, markers[0].data.begin());
  jpeg::EncodeOptions o;
  o.quality = 92;
  o.chromaSubsampling = 0;
  o.markers = markers;
  TFileStream f(out, fmCreate);
  TIEProgressContext progress;
  bool aborted = false;
  progress.AbortFlag = &aborted;
  jpeg::encode(f, bmp, o, progress);
  if (aborted) {
    std::fprintf(stderr, "jpeg: could not write %s\n", out.c_str());
    return 1;
  }
  std::printf("wrote %s: %dx%d, %lld bytes\n", out.c_str(), width, height, (long long)f.Size());
  return 0;
}

int run(const std::vector<std::string>& args) {
  vep::bench::FileOptions options;
  options.passes = 5;
  vep::bench::parseFileOptions(args, options);
  const std::string& file = options.file;
  const std::string& make = options.make;
  const int passes = options.passes, width = options.width, height = options.height;
  if (!make.empty()) return width > 0 && height > 0 ? makePicture(make, width, height) : 2;
  if (file.empty()) {
    std::fprintf(stderr, "usage: vep-bench jpeg FILE [--passes N] | --make OUT [--width W --height H]\n");
    return 2;
  }

  TIEBitmap full;
  jpeg::DecodeResult r;
  try {
    if (!decodeFile(file, 1, full, r)) {
      std::fprintf(stderr, "jpeg: %s: %s\n", file.c_str(), r.failure.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "jpeg: %s\n", e.what());
    return 1;
  }
  const double mp = double(r.fileWidth) * r.fileHeight / 1e6;
  std::printf("file: %s, %dx%d (%.1f MP)\n", file.c_str(), r.fileWidth, r.fileHeight, mp);

  // Into a bitmap that already holds a picture of that size (a view stepping
  // through a camera's pictures: the storage is kept), and into a new one,
  // whose first touch of 3 bytes per pixel of fresh memory the kernel pays.
  TIEBitmap reused;
  const double decodeFull = bestSeconds(passes, [&] {
    jpeg::DecodeResult rr;
    return decodeFile(file, 1, reused, rr);
  });
  const double decodeFresh = bestSeconds(passes, [&] {
    TIEBitmap b;
    jpeg::DecodeResult rr;
    return decodeFile(file, 1, b, rr);
  });
  const double djpegFull = bestPeer(passes, {"djpeg", "-dct", "int", "-outfile", "/dev/null", file});
  report("decode_full", mp, decodeFull, djpegFull, "djpeg");
  report("decode_full_new_bitmap", mp, decodeFresh, djpegFull, "djpeg");

  const double decodeEighth = bestSeconds(passes, [&] {
    TIEBitmap b;
    jpeg::DecodeResult rr;
    return decodeFile(file, 8, b, rr);
  });
  const double djpegEighth =
      bestPeer(passes, {"djpeg", "-dct", "int", "-scale", "1/8", "-outfile", "/dev/null", file});
  report("decode_eighth", mp, decodeEighth, djpegEighth, "djpeg");

  const double encode = bestSeconds(passes, [&] {
    TNulStream out;
    TIEProgressContext progress;
    bool aborted = false;
    progress.AbortFlag = &aborted;
    jpeg::encode(out, full, jpeg::EncodeOptions{}, progress);  // quality 80, 2x2 sampling
    return !aborted;
  });
  const char* tmp = std::getenv("TMPDIR");
  const std::string ppm = std::string(tmp && *tmp ? tmp : "/tmp") + "/vep-bench-jpeg-" + std::to_string(getpid()) + ".ppm";
  double cjpeg = -1;
  if (writePpm(ppm, full))
    cjpeg = bestPeer(passes, {"cjpeg", "-quality", "80", "-sample", "2x2", "-dct", "int", "-outfile", "/dev/null", ppm});
  std::remove(ppm.c_str());
  report("encode", mp, encode, cjpeg, "cjpeg");
  return 0;
}

}  // namespace

VEP_BENCH("jpeg", "FILE [--passes N] | --make OUT [--width W --height H]", run);
