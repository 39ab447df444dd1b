// vep-bench raster FILE [--runs N]: the decode of a BMP (24-bit or RLE8), PCX, PPM or TGA file (meant
// for a 24-megapixel picture) to a PNM file, a whole process against netpbm's converter of the format
// (its output sent to the file) and ImageMagick's convert (MAGICK_THREAD_LIMIT=1, as our codecs run on
// one thread) on the same file, in interleaved runs (default 11); for a 24-bit BMP also the encode of
// a PPM copy of the picture to a BMP file against ppmtobmp and convert. The outputs are checked equal:
// the PNM files byte for byte, the BMP files through bmptopnm.
//
// vep-bench raster --make OUT [--width W --height H]: writes a photograph-like
// picture (default 6000 x 4000) in the format of OUT's extension through our
// writer: .bmp 24-bit, .rle.bmp RLE8 of a 256-entry palette, .pcx 24-bit
// run-length, .ppm, .tga 24-bit run-length.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/peers.h"
#include "bench/pictures.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/io/ioparams.h"

namespace {

enum class Kind { bmp, pcx, ppm, tga };

struct Format {
  Kind kind;
  const char* name;
  const char* decoder;  // netpbm's program from the format to PNM
};

// Writes the picture as the file it came from was written: RLE8 for palette BMPs, run-length PCX and TGA.
bool writeAny(Kind kind, TIEBitmap& bmp, TStream& out) {
  TIOParamsVals params(nullptr);
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  const bool palette = bmp.GetPixelFormat() == ie8p;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = palette ? 1 : 3;
  switch (kind) {
    case Kind::bmp:
      params.BMPCompression = palette ? 1 : 0;
      IEWriteBMP(out, &bmp, params, progress, false);
      break;
    case Kind::pcx: IEWritePCX(out, &bmp, params, progress); break;
    case Kind::ppm: IEWritePXM(out, &bmp, params, progress); break;
    case Kind::tga:
      params.TGACompressed = true;
      IEWriteTGA(out, &bmp, params, progress, nullptr);
      break;
  }
  return !aborted;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int makePicture(const std::string& out, int width, int height) {
  const bool rle = endsWith(out, ".rle.bmp");
  Kind kind = Kind::bmp;
  if (endsWith(out, ".pcx")) kind = Kind::pcx;
  else if (endsWith(out, ".ppm")) kind = Kind::ppm;
  else if (endsWith(out, ".tga")) kind = Kind::tga;
  else if (!endsWith(out, ".bmp")) return std::fprintf(stderr, "raster --make: .bmp, .rle.bmp, .pcx, .ppm or .tga\n"), 2;
  TIEBitmap bmp(width, height, rle ? ie8p : ie24RGB);
  if (rle)
    for (int i = 0; i < 256; ++i) bmp.SetPaletteColor(i, IEMakeRGB(uint8_t(i), uint8_t((i * 3) & 255), uint8_t(255 - i)));
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(bmp.GetScanline(y));
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const double fx = double(x) / width, fy = double(y) / height;
      const double light = 150 * std::exp(-4 * ((fx - 0.4) * (fx - 0.4) + (fy - 0.3) * (fy - 0.3)));
      const double leaves = 30 * std::sin(x * 0.011 + 3 * std::sin(y * 0.013)) * std::sin(y * 0.007 + x * 0.002);
      // Run-length files get flat areas (posterised light, no grain) as drawings and scans have.
      const int grain = kind == Kind::bmp && !rle ? int(noise >> 29) - 4 : 0;
      if (rle) {
        row[x] = IEClampByte(int(60 + light * 0.6 + leaves) / 4 * 4);
      } else if (kind == Kind::pcx || kind == Kind::tga) {
        row[3 * x] = IEClampByte(int(40 + light * 0.6 + leaves * 0.3) / 8 * 8);
        row[3 * x + 1] = IEClampByte(int(60 + light * 0.9 + leaves) / 8 * 8);
        row[3 * x + 2] = IEClampByte(int(50 + light + leaves * 0.5) / 8 * 8);
      } else {
        row[3 * x] = IEClampByte(int(40 + light * 0.6 + leaves * 0.3 + grain));
        row[3 * x + 1] = IEClampByte(int(60 + light * 0.9 + leaves + grain));
        row[3 * x + 2] = IEClampByte(int(50 + light + leaves * 0.5 + grain));
      }
    }
  }
  TMemoryStream s;
  if (!writeAny(kind, bmp, s)) return std::fprintf(stderr, "raster --make: could not write %s\n", out.c_str()), 1;
  s.SaveToFile(out);
  std::printf("wrote %s: %dx%d, %lld bytes\n", out.c_str(), width, height, (long long)s.Size());
  return 0;
}

// One comparison of our process with a peer's; false when either fails or their outputs differ.
bool compare(const std::string& name, const std::vector<std::string>& ours, const std::string& peerName,
             const std::vector<std::string>& theirs, const std::string& theirStdout, int runs,
             const std::function<bool()>& same) {
  vep::bench::InterleavedOptions options;
  options.theirs.stdoutFile = theirStdout;
  options.theirs.singleThread = true;
  vep::bench::PairedRuns r;
  if (!vep::bench::runInterleaved(ours, theirs, runs, r, options)) return false;
  vep::bench::reportPaired(name, peerName, vep::bench::kWholeProcess, r);
  if (same()) return true;
  std::fprintf(stderr, "raster: %s: the outputs differ from %s's\n", name.c_str(), peerName.c_str());
  return false;
}

int run(const std::vector<std::string>& args) {
  vep::bench::FileOptions options;
  options.passes = 11;
  vep::bench::parseFileOptions(args, options);
  const std::string& file = options.file;
  const std::string& make = options.make;
  if (!make.empty()) return options.width > 0 && options.height > 0 ? makePicture(make, options.width, options.height) : 2;
  if (file.empty()) {
    std::fprintf(stderr, "usage: vep-bench raster FILE [--runs N] | --make OUT [--width W --height H]\n");
    return 2;
  }
  try {
    TFileStream in(file, fmOpenRead);
    uint8_t b[3] = {};
    const int64_t n = in.Read(b, 3);
    in.SetPosition(0);
    Format f{};
    if (n > 2 && b[0] == 'B' && b[1] == 'M') f = {Kind::bmp, "bmp", "bmptopnm"};
    else if (n > 1 && b[0] == 0x0A) f = {Kind::pcx, "pcx", "pcxtoppm"};
    else if (n > 2 && b[0] == 'P' && b[1] == '6') f = {Kind::ppm, "ppm", "pamtopnm"};
    else if (IEIsTGA(in)) f = {Kind::tga, "tga", "tgatoppm"};
    else return std::fprintf(stderr, "raster: %s is not a BMP, PCX, P6 or TGA file\n", file.c_str()), 1;
    const int runs = options.passes;
    const std::string ours = vep::bench::benchProgram(), magick = vep::bench::convertProgram();
    const std::string a = vep::bench::scratchName("raster-ours"), p = vep::bench::scratchName("raster-netpbm"),
                      m = vep::bench::scratchName("raster-magick");
    auto sameAs = [](const std::string& x, const std::string& y) {
      return [x, y] { return vep::bench::sameContents(x, y); };
    };
    std::printf("# %s: %s; %s\n", file.c_str(), f.name, vep::bench::kWholeProcess);
    bool ok = compare(std::string(f.name) + "_decode_netpbm", {ours, "decode", file, a + ".pnm"}, "netpbm", {f.decoder, file},
                      p + ".pnm", runs, sameAs(a + ".pnm", p + ".pnm"));
    ok = ok && compare(std::string(f.name) + "_decode_imagemagick", {ours, "decode", file, a + ".pnm"}, "imagemagick",
                       {magick, file, m + ".pnm"}, "/dev/null", runs, sameAs(a + ".pnm", m + ".pnm"));
    // A 24-bit BMP is also written, from the PPM netpbm made of it.
    TIEBitmap header;
    TIOParamsVals params(nullptr);
    TIEProgressContext progress;
    TIEMask* mask = nullptr;
    if (ok && f.kind == Kind::bmp)
      IEReadBMP(in, &header, int32_t(std::min<int64_t>(in.Size(), INT32_MAX)), params, progress, true, false, mask, true);
    delete mask;
    if (ok && f.kind == Kind::bmp && params.BitsPerSample * params.SamplesPerPixel == 24) {
      const std::string ppm = p + ".pnm";
      // Each BMP back through bmptopnm, beside the picture it was made from.
      auto samePicture = [&](const std::string& bmp) {
        return [bmp, ppm] {
          const std::string back = bmp + ".pnm";
          vep::bench::PeerOptions o;
          o.stdoutFile = back;
          const bool same = vep::bench::runPeerProcess({"bmptopnm", bmp}, o).ok && vep::bench::sameContents(back, ppm);
          std::remove(back.c_str());
          return same;
        };
      };
      ok = compare("bmp_encode_netpbm", {ours, "encode", ppm, a + ".bmp"}, "netpbm", {"ppmtobmp", "-windows", ppm}, p + ".bmp",
                   runs, samePicture(a + ".bmp")) &&
           samePicture(p + ".bmp")();
      ok = ok && compare("bmp_encode_imagemagick", {ours, "encode", ppm, a + ".bmp"}, "imagemagick", {magick, ppm, "BMP3:" + m + ".bmp"},
                         "/dev/null", runs, samePicture(m + ".bmp"));
    }
    for (const std::string& x : {a, p, m})
      for (const char* ext : {".pnm", ".bmp"}) std::remove((x + ext).c_str());
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raster: %s\n", e.what());
    return 1;
  }
}

VEP_BENCH("raster", "FILE [--runs N] | --make OUT [--width W --height H]", run);

}  // namespace
