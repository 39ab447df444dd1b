// vep-bench icc FILE [--passes N]: decodes the JPEG FILE with its embedded ICC
// profile applied (IEApplyICC, into 24-bit sRGB) through IEReadJPEG, and has
// ImageMagick do the same on one thread (convert FILE -profile sRGB.icc to a
// PPM on /dev/null), the two interleaved pass by pass. Prints the median
// seconds of each and their ratio. Ours is the library call in this process;
// ImageMagick's figure is its whole process (start and PPM output included).
//
// vep-bench icc --make OUT [--width W --height H]: writes a CMYK JPEG (default
// 6000 x 4000, 24 megapixels; quality 92) of a photograph-like picture
// separated through the build's coated-press profile, which it embeds.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/peers.h"
#include "bench/pictures.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"
#include "imaging/io/varadivio/internal.h"

namespace {

using vep::bench::Clock;

int makePicture(const std::string& out, int width, int height) {
  TIEBitmap bmp;
  vep::bench::synthesisePhoto(bmp, width, height);
  if (!IEInitCMYKProfiles()) {
    std::fprintf(stderr, "icc: this build embeds no CMYK profile\n");
    return 1;
  }
  TIOParamsVals params(nullptr);
  params.JPEGColorSpace = 3;
  params.JPEGQuality = 92;
  // The profile in APP2 "ICC_PROFILE" segments (ICC.1 annex B.4).
  const std::vector<uint8_t> profile = ie::detail::inflateEmbeddedCMYKProfile();
  constexpr size_t kRoom = 65519;
  const size_t count = (profile.size() + kRoom - 1) / kRoom;
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t> chunk{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(i + 1), uint8_t(count)};
    const size_t from = i * kRoom, to = std::min(profile.size(), from + kRoom);
    chunk.insert(chunk.end(), profile.begin() + std::ptrdiff_t(from), profile.begin() + std::ptrdiff_t(to));
    params.JPEGMarkers.AddMarker(0xE2, chunk.data(), uint16_t(chunk.size()));
  }
  TFileStream f(out, fmCreate);
  TIEProgressContext progress;
  bool aborted = false;
  progress.AbortFlag = &aborted;
  IEWriteJPEG(f, &bmp, params, progress);
  if (aborted) {
    std::fprintf(stderr, "icc: could not write %s\n", out.c_str());
    return 1;
  }
  std::printf("wrote %s: %dx%d CMYK, %lld bytes\n", out.c_str(), width, height, (long long)f.Size());
  return 0;
}

bool decodeApplied(const std::string& file, TIEBitmap& bmp) {
  TFileStream in(file, fmOpenRead);
  TIOParamsVals params(nullptr);
  TIEProgressContext progress;
  bool aborted = false;
  progress.AbortFlag = &aborted;
  IEReadJPEG(in, nullptr, &bmp, params, progress, false, false, true, false, true, true, -1, false);
  return !aborted && params.InputICCProfile && params.InputICCProfile->Converted;
}

std::string srgbProfile() {
  for (const char* p : {"/usr/share/color/icc/colord/sRGB.icc", "/usr/share/color/icc/ghostscript/srgb.icc"})
    if (std::filesystem::exists(p)) return p;
  return {};
}

int run(const std::vector<std::string>& args) {
  vep::bench::FileOptions options;
  options.passes = 5;
  vep::bench::parseFileOptions(args, options);
  if (!options.make.empty())
    return options.width > 0 && options.height > 0 ? makePicture(options.make, options.width, options.height) : 2;
  if (options.file.empty()) {
    std::fprintf(stderr, "usage: vep-bench icc FILE [--passes N] | --make OUT [--width W --height H]\n");
    return 2;
  }
  IEApplyICC = true;
  TIEBitmap bmp;
  if (!decodeApplied(options.file, bmp)) {
    std::fprintf(stderr, "icc: %s: no embedded profile was applied\n", options.file.c_str());
    return 1;
  }
  const double megapixels = double(bmp.GetWidth()) * bmp.GetHeight() / 1e6;
  const std::string srgb = srgbProfile();
  vep::bench::PeerOptions one;
  one.singleThread = true;
  const std::vector<std::string> magick = {vep::bench::convertProgram(), options.file, "-profile", srgb, "ppm:/dev/null"};
  std::vector<double> ours, theirs;
  for (int i = 0; i < options.passes; ++i) {
    const auto start = Clock::now();
    TIEBitmap b;
    if (!decodeApplied(options.file, b)) return 1;
    ours.push_back(vep::bench::secondsSince(start));
    if (!srgb.empty()) {
      const double t = vep::bench::runPeer(magick, one);
      if (t > 0) theirs.push_back(t);
    }
  }
  vep::bench::figure("icc_decode_applied", vep::bench::median(ours), "s");
  vep::bench::figure("icc_decode_applied_rate", megapixels / vep::bench::median(ours), "MP/s");
  if (theirs.size() == ours.size()) {
    vep::bench::figure("imagemagick_decode_applied", vep::bench::median(theirs), "s");
    vep::bench::figure("icc_decode_applied_time_vs_imagemagick",
                       vep::bench::median(ours) / vep::bench::median(theirs), "x");
  } else {
    std::fprintf(stderr, "icc: ImageMagick (package imagemagick) or an sRGB profile (colord-data) is missing\n");
  }
  return 0;
}

}  // namespace

VEP_BENCH("icc", "FILE [--passes N] | --make OUT [--width W --height H]", run);
