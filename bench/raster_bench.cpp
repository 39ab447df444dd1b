// vep-bench raster FILE [--passes N]: decode and encode of a BMP (24-bit or
// RLE8), PCX, PPM or TGA file (meant for a 24-megapixel picture) on one
// thread, in megapixels per second, beside netpbm's converter of the format
// and ImageMagick with MAGICK_THREAD_LIMIT=1 on the same file in the same run.
// The peers run as programs and include their process start; their decode
// writes to /dev/null (netpbm) or to nothing (ImageMagick's null:), their
// encode reads a PPM copy of the picture (netpbm) or is ImageMagick's
// FILE-to-FILE time less its FILE-to-nothing time. Uncompressed BMP and P6
// decodes are also set beside the time to read the file into memory.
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
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/peers.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/io/ioparams.h"

namespace {

using vep::bench::bestSeconds;
using vep::bench::Clock;
using vep::bench::secondsSince;

// A peer (ImageMagick on one thread) with its output to /dev/null or to Stdout; seconds, or -1.
vep::bench::PeerOptions peerOptions(const std::string& stdoutFile) {
  vep::bench::PeerOptions options;
  options.stdoutFile = stdoutFile;
  options.singleThread = true;
  return options;
}
double runPeer(const std::vector<std::string>& argv, const std::string& stdoutFile = "/dev/null") {
  return vep::bench::runPeer(argv, peerOptions(stdoutFile));
}
double bestPeer(int passes, const std::vector<std::string>& argv, const std::string& stdoutFile = "/dev/null") {
  return vep::bench::bestPeer(passes, argv, peerOptions(stdoutFile));
}

void report(const std::string& kind, const std::string& what, double mp, double ours,
            const std::vector<std::pair<std::string, double>>& peers) {
  if (ours <= 0) {
    std::fprintf(stderr, "%s: our %s failed\n", kind.c_str(), what.c_str());
    return;
  }
  vep::bench::figure(kind + "_" + what, mp / ours, "MP/s");
  for (const auto& [name, t] : peers) {
    if (t <= 0) {
      std::fprintf(stderr, "%s: the peer %s could not be run\n", kind.c_str(), name.c_str());
      continue;
    }
    vep::bench::figure(name + "_" + what, mp / t, "MP/s");
    vep::bench::figure(kind + "_" + what + "_time_vs_" + name, ours / t, "x");
  }
}

enum class Kind { bmp, pcx, ppm, tga };

struct Format {
  Kind kind;
  const char* name;
  const char* decoder;      // netpbm's program from the format to PNM
  const char* encoder;      // netpbm's program from PPM to the format
  const char* encoderFlag;  // its option for the same kind of file, or ""
};

bool readAny(Kind kind, TMemoryStream& in, TIEBitmap& bmp) {
  in.SetPosition(0);
  TIOParamsVals params(nullptr);
  params.NativePixelFormat = true;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  TIEMask* mask = nullptr;
  switch (kind) {
    case Kind::bmp: IEReadBMP(in, &bmp, int32_t(in.Size()), params, progress, false, false, mask, true); break;
    case Kind::pcx: IEReadPCX(in, &bmp, params, int32_t(in.Size()), progress, false); break;
    case Kind::ppm: IEReadPXM(in, &bmp, params, progress, false); break;
    case Kind::tga: IEReadTGA(in, &bmp, params, progress, false, mask, true); break;
  }
  delete mask;
  return !aborted && !bmp.IsEmpty();
}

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

std::string tempName(const std::string& ext) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/vep-bench-raster-" + std::to_string(getpid()) + ext;
}

int run(const std::vector<std::string>& args) {
  vep::bench::FileOptions options;
  options.passes = 3;
  vep::bench::parseFileOptions(args, options);
  const std::string& file = options.file;
  const std::string& make = options.make;
  const int passes = options.passes, width = options.width, height = options.height;
  if (!make.empty()) return width > 0 && height > 0 ? makePicture(make, width, height) : 2;
  if (file.empty()) {
    std::fprintf(stderr, "usage: vep-bench raster FILE [--passes N] | --make OUT [--width W --height H]\n");
    return 2;
  }
  try {
    TMemoryStream in;
    const auto loadStart = Clock::now();
    in.LoadFromFile(file);
    const double firstLoad = secondsSince(loadStart);
    const double readFile = std::min(firstLoad, bestSeconds(passes, [&] {
                                       TMemoryStream again;
                                       again.LoadFromFile(file);
                                       return true;
                                     }));
    const uint8_t* b = in.Memory();
    const int64_t n = in.Size();
    Format f{};
    if (n > 2 && b[0] == 'B' && b[1] == 'M') f = {Kind::bmp, "bmp", "bmptopnm", "ppmtobmp", "-windows"};
    else if (n > 1 && b[0] == 0x0A) f = {Kind::pcx, "pcx", "pcxtoppm", "ppmtopcx", "-24bit"};
    else if (n > 2 && b[0] == 'P' && b[1] == '6') f = {Kind::ppm, "ppm", "pamtopnm", "pamtopnm", ""};
    else if (IEIsTGA(in)) f = {Kind::tga, "tga", "tgatoppm", "pamtotga", "-rgb"};
    else return std::fprintf(stderr, "raster: %s is not a BMP, PCX, P6 or TGA file\n", file.c_str()), 1;

    TIEBitmap decoded;
    if (!readAny(f.kind, in, decoded)) return std::fprintf(stderr, "raster: cannot read %s\n", file.c_str()), 1;
    const double mp = double(decoded.GetWidth()) * decoded.GetHeight() / 1e6;
    const bool palette = decoded.GetPixelFormat() == ie8p;
    const std::string kind = std::string(f.name) + (palette ? "_rle8" : "");
    std::printf("file: %s, %dx%d (%.1f MP), %s\n", file.c_str(), decoded.GetWidth(), decoded.GetHeight(), mp,
                kind.c_str());

    TIEBitmap reused;
    const double ours = bestSeconds(passes, [&] { return readAny(f.kind, in, reused); });
    std::vector<std::pair<std::string, double>> peers;
    peers.emplace_back("netpbm", bestPeer(passes, {f.decoder, file}));
    peers.emplace_back("imagemagick", bestPeer(passes, {"convert", file, "null:"}));
    report(kind, "decode", mp, ours, peers);
    // Uncompressed rows are measured against merely reading the file.
    if (f.kind == Kind::ppm || (f.kind == Kind::bmp && !palette)) {
      vep::bench::figure("read_file", mp / readFile, "MP/s");
      vep::bench::figure(kind + "_decode_time_vs_read_file", ours / readFile, "x");
    }

    // Into one memory stream kept between passes, so that its growth is not timed.
    TMemoryStream encoded;
    const double encode = bestSeconds(passes + 1, [&] {
      encoded.SetSize(0);
      encoded.SetPosition(0);
      return writeAny(f.kind, decoded, encoded);
    });
    // netpbm encodes from a PPM copy of the picture; ImageMagick from the file itself.
    const std::string ppm = tempName(".ppm"), back = tempName(std::string(".") + f.name);
    peers.clear();
    if (runPeer({f.decoder, file}, ppm) > 0 && !palette) {
      std::vector<std::string> argv{f.encoder};
      if (*f.encoderFlag) argv.emplace_back(f.encoderFlag);
      argv.push_back(ppm);
      peers.emplace_back("netpbm", bestPeer(passes, argv));
    }
    std::vector<std::string> im{"convert", file};
    if (palette || f.kind == Kind::pcx || f.kind == Kind::tga) im.insert(im.end(), {"-compress", "RLE"});
    im.push_back(palette ? "bmp3:" + back : back);
    const double both = bestPeer(passes, im), decodeOnly = bestPeer(passes, {"convert", file, "null:"});
    peers.emplace_back("imagemagick", both > 0 && decodeOnly > 0 ? std::max(1e-6, both - decodeOnly) : -1);
    report(kind, "encode", mp, encode, peers);
    std::remove(ppm.c_str());
    std::remove(back.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raster: %s\n", e.what());
    return 1;
  }
  return 0;
}

VEP_BENCH("raster", "FILE [--passes N] | --make OUT [--width W --height H]", run);

}  // namespace
