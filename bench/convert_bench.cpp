// vep-bench convert FROM TO: a 24-megapixel photograph-like picture converted
// between two pixel formats, in megapixels per second, beside vips doing the
// matching colourspace change on the same pixels on one thread.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/pictures.h"
#include "imaging/core/ravovirov.h"

namespace {
using Clock = std::chrono::steady_clock;

struct FormatName {
  const char* name;
  TIEPixelFormat format;
  // The vips interpretation holding the same pixels ("" when vips has none)
  // and how to make it from sRGB.
  const char* vipsMake;
};
// vips makes each from 8-bit sRGB with the command after "vips ... in out".
constexpr FormatName kFormats[] = {
    {"1g", ie1g, ""},
    {"8p", ie8p, ""},
    {"8g", ie8g, "colourspace %s %s b-w"},
    {"16g", ie16g, "colourspace %s %s grey16"},
    {"24", ie24RGB, "copy %s %s"},
    {"32f", ie32f, ""},
    {"cmyk", ieCMYK, "colourspace %s %s cmyk"},
    {"48", ieRGB48, "colourspace %s %s rgb16"},
    {"lab", ieCIELab, "colourspace %s %s labq"},
    {"32", ie32RGB, "bandjoin_const %s %s 255"},
};

const FormatName* formatNamed(const std::string& s) {
  for (const auto& f : kFormats)
    if (s == f.name || s == std::string("ie") + f.name) return &f;
  return nullptr;
}

std::string vipsCommand(const char* pattern, const std::string& in, const std::string& out) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, ("'" + in + "'").c_str(), ("'" + out + "'").c_str());
  return std::string("VIPS_CONCURRENCY=1 vips ") + buffer + " 2>/dev/null";
}

int run(const std::vector<std::string>& args) {
  const FormatName* from = args.size() >= 1 ? formatNamed(args[0]) : nullptr;
  const FormatName* to = args.size() >= 2 ? formatNamed(args[1]) : nullptr;
  vep::bench::SizeOptions size{6000, 4000, 3};
  if (!from || !to || !vep::bench::parseSizeOptions({args.begin() + 2, args.end()}, size)) {
    std::fprintf(stderr, "convert FROM TO [--width N --height N --passes N]; formats:");
    for (const auto& f : kFormats) std::fprintf(stderr, " %s", f.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  TIEBitmap photo;
  vep::bench::synthesisePhoto(photo, size.width, size.height);
  double mp = double(size.width) * size.height / 1e6;
  std::printf("# %dx%d (%.1f MP) synthesised, %s to %s\n", size.width, size.height, mp, from->name, to->name);

  // Ours: the source made once (not timed), then each pass converts a fresh copy.
  TIEBitmap source;
  source.Location = ieMemory;
  source.Assign(&photo);
  source.MinFileSize = int64_t(1) << 40;
  source.ConvertPixelFormat(from->format);
  double best = 1e30;
  for (int p = 0; p < size.passes; ++p) {
    TIEBitmap work;
    work.MinFileSize = int64_t(1) << 40;
    work.Location = ieMemory;
    work.Assign(&source);
    auto start = Clock::now();
    work.ConvertPixelFormat(to->format);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    if (work.GetPixelFormat() != to->format) {
      std::fprintf(stderr, "convert: %s to %s did not convert\n", from->name, to->name);
      return 1;
    }
  }
  std::string pair = std::string(from->name) + "_" + to->name;
  vep::bench::figure("convert_" + pair, mp / best, "MP/s");

  // vips: the same picture in its own format, the source made from it, then the
  // change to the target interpretation, less the time vips takes to start and
// open the source: what is left reads the source pixels and writes the
// result, as our figure does.
  if (!*from->vipsMake || !*to->vipsMake || from->format == to->format) {
    std::printf("# vips has no matching conversion for %s to %s\n", from->name, to->name);
    return 0;
  }
  std::string ppm = vep::bench::scratchName("convert") + ".ppm", rgb = vep::bench::scratchName("convert-rgb") + ".v",
              src = vep::bench::scratchName("convert-src") + ".v", out = vep::bench::scratchName("convert-out") + ".v";
  bool ready = vep::bench::writePPM(ppm, photo) && std::system(vipsCommand("copy %s %s", ppm, rgb).c_str()) == 0 &&
               std::system(vipsCommand(from->vipsMake, rgb, src).c_str()) == 0;
  const char* toSpace = to->format == ie24RGB ? "colourspace %s %s srgb" : to->vipsMake;
  double theirs = -1, copy = -1;
  if (ready) {
    theirs = vep::bench::commandSeconds(vipsCommand(toSpace, src, out), size.passes);
    // vips starting and opening the source, with no pixels to read or write.
    copy = vep::bench::commandSeconds(vipsCommand("crop %s %s 0 0 1 1", src, out), size.passes);
  }
  for (const auto& f : {ppm, rgb, src, out}) std::remove(f.c_str());
  if (theirs < 0 || copy < 0) {
    std::printf("# vips could not run %s to %s\n", from->name, to->name);
    return 0;
  }
  vep::bench::figure("vips_" + pair, mp / std::max(theirs - copy, 1e-6), "MP/s");
  return 0;
}
}  // namespace

VEP_BENCH("convert", "FROM TO [--width N --height N --passes N]: pixel-format conversion of 24 MP beside vips", run);
