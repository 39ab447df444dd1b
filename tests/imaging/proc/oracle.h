#pragma once
// ImageMagick as a reference for pixel results: bitmaps go out as PNM files,
// convert runs one operation on them, and the result comes back as a bitmap.
// Debian's imagemagick package is the reference; tests skip without it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "tests/support/testsupport.h"

namespace vep::test {

inline bool haveImageMagick() { return std::filesystem::exists("/usr/bin/convert"); }

// P5 for ie8g, P6 for ie24RGB.
inline bool writePNM(const std::string& path, TIEBitmap& b) {
  bool grey = b.GetPixelFormat() == ie8g;
  std::ofstream out(path, std::ios::binary);
  out << (grey ? "P5\n" : "P6\n") << b.GetWidth() << " " << b.GetHeight() << "\n255\n";
  std::vector<char> line(size_t(b.GetWidth()) * (grey ? 1 : 3));
  for (int y = 0; y < b.GetHeight(); ++y) {
    for (int x = 0; x < b.GetWidth(); ++x) {
      TIERGB c = b.GetPixelAsRGB(x, y);
      if (grey) {
        line[size_t(x)] = char(c.r);
      } else {
        line[3 * size_t(x)] = char(c.r);
        line[3 * size_t(x) + 1] = char(c.g);
        line[3 * size_t(x) + 2] = char(c.b);
      }
    }
    out.write(line.data(), std::streamsize(line.size()));
  }
  return bool(out);
}

inline bool readPNM(const std::string& path, TIEBitmap& b) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  if (!(in >> magic >> w >> h >> max) || (magic != "P5" && magic != "P6") || max != 255) return false;
  in.get();
  bool grey = magic == "P5";
  b.Location = ieMemory;
  if (!b.Allocate(w, h, grey ? ie8g : ie24RGB)) return false;
  std::vector<char> line(size_t(w) * (grey ? 1 : 3));
  for (int y = 0; y < h; ++y) {
    if (!in.read(line.data(), std::streamsize(line.size()))) return false;
    for (int x = 0; x < w; ++x) {
      if (grey)
        b.SetPixel8(x, y, uint8_t(line[size_t(x)]));
      else
        b.SetPixelRGB(x, y, IEMakeRGB(uint8_t(line[3 * size_t(x)]), uint8_t(line[3 * size_t(x) + 1]),
                                      uint8_t(line[3 * size_t(x) + 2])));
    }
  }
  return true;
}

// `convert in <operation> out` on Source's pixels; false when it fails.
inline bool convertWith(TIEBitmap& source, const std::string& operation, TIEBitmap& result) {
  std::string dir = makeTempDir("oracle");
  bool grey = source.GetPixelFormat() == ie8g;
  std::string in = dir + (grey ? "/in.pgm" : "/in.ppm"), out = dir + (grey ? "/out.pgm" : "/out.ppm");
  bool ok = writePNM(in, source) &&
            std::system(("/usr/bin/convert -limit thread 1 " + in + " " + operation + " -depth 8 " + out).c_str()) == 0 &&
            readPNM(out, result);
  std::filesystem::remove_all(dir);
  return ok;
}

// A picture file read by ImageMagick (after `operation`) into a 24-bit bitmap.
inline bool readWithImageMagick(const std::string& file, const std::string& operation, TIEBitmap& result) {
  std::string dir = makeTempDir("oracle");
  std::string out = dir + "/out.ppm";
  bool ok = std::system(("/usr/bin/convert '" + file + "' " + operation + " -depth 8 " + out).c_str()) == 0 &&
            readPNM(out, result);
  std::filesystem::remove_all(dir);
  return ok;
}

// Largest channel difference (what `compare -metric PAE` reports, in levels of 255).
inline int peakAbsoluteError(TIEBitmap& a, TIEBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      TIERGB p = a.GetPixelAsRGB(x, y), q = b.GetPixelAsRGB(x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return worst;
}

inline double psnr(TIEBitmap& a, TIEBitmap& b) {
  double sum = 0;
  int64_t n = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      TIERGB p = a.GetPixelAsRGB(x, y), q = b.GetPixelAsRGB(x, y);
      for (int d : {p.r - q.r, p.g - q.g, p.b - q.b}) sum += double(d) * d;
      n += 3;
    }
  double mse = sum / double(n);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace vep::test
