/*
 * Makes test pictures from formulas of the pixel position, runs readers and writers under a
 * progress context, and sets their results against outside programs. write() goes through run(),
 * so both report aborts and progress in the same Outcome. produce() and imageMagickAE() exchange
 * files with a command in a temporary directory, which they remove before they return. When the
 * command fails they give back empty bytes or -1 and leave it to the caller to skip or fail.
 */
#include "tests/imaging/formats/raster_fixtures.h"
#include "tests/support/failures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace rastertest {

std::unique_ptr<TIEBitmap> picture(int width, int height, TIEPixelFormat format, int colours) {
  auto b = std::make_unique<TIEBitmap>(width, height, format);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      switch (format) {
        case ie1g: {
          auto* row = static_cast<uint8_t*>(b->GetScanline(y));
          // The set pixels are only ORed in below, so the row is cleared once, at its first pixel,
          // over its full length with any padding.
          if (x == 0) std::memset(row, 0, size_t(b->GetRowLen()));
          // Row 0 sets pixels 1, 3, 4 and 6 of the first eight, giving the byte 0x5A; each further
          // row shifts the pattern.
          if ((x * 3 + y) % 5 >= 2) row[x / 8] |= uint8_t(0x80 >> (x % 8));
          break;
        }
        // The count is a divisor and the index must fit a byte, so colours has to lie between 1
        // and 256 here.
        case ie8p: b->SetPixel8(x, y, uint8_t((x * 5 + y * 3) % colours)); break;
        case ie8g: b->SetPixel8(x, y, uint8_t(x * 13 + y * 7)); break;
        case ie16g: b->SetPixel16(x, y, uint16_t(x * 2111 + y * 977)); break;
        case ieRGB48:
          b->SetPixelRGB48(x, y, TIERGB48{uint16_t(x * 1999), uint16_t(y * 3001), uint16_t((x ^ y) * 517)});
          break;
        default: b->SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 37 + y * 11), uint8_t(y * 23 ^ x), uint8_t(x * y * 7)));
      }
    }
  }
  if (format == ie8p) {
    // All 256 entries are filled even when fewer are declared in the count below.
    for (int i = 0; i < 256; ++i) b->SetPaletteColor(i, IEMakeRGB(uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)));
    b->PaletteColorCount = colours;
  }
  return b;
}

std::unique_ptr<TIEBitmap> fewColours(int width, int height, int colours) {
  auto b = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Green is 255 - i, so up to 256 indexes give different colours. With 12 colours, x * 5
      // meets every index within the first 12 pixels of a row.
      const int i = (x * 5 + y * 3) % colours;
      b->SetPixelRGB(x, y, IEMakeRGB(uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3 + 1)));
    }
  return b;
}

Outcome run(const std::function<void(TIEProgressContext&)>& fn) {
  Outcome o;
  const vep::test::EntryOutcome entry = vep::test::runEntry([&](TIEProgressContext& progress) {
    progress.Progress = [&o](TObject*, int per) { o.progress.push_back(per); };
    fn(progress);
  });
  o.aborted = entry.aborted;
  o.reason = entry.failure;
  return o;
}

void expectFirstTwoPixels(TIEBitmap& bitmap, TIEMask* mask, TIERGB first, TIERGB second, int alphaFirst,
                          int alphaSecond) {
  EXPECT_EQ(bitmap.GetPixelAsRGB(0, 0), first);
  EXPECT_EQ(bitmap.GetPixelAsRGB(1, 0), second);
  // A mask that is missing or unexpected ends the check here, before its pixels are read.
  ASSERT_EQ(mask != nullptr, alphaFirst >= 0);
  if (mask) {
    EXPECT_EQ(mask->GetPixel(0, 0), alphaFirst);
    EXPECT_EQ(mask->GetPixel(1, 0), alphaSecond);
  }
}

Written write(const std::function<void(TStream&, TIEProgressContext&)>& fn) {
  Written w;
  TMemoryStream s;
  w.outcome = run([&](TIEProgressContext& p) { fn(s, p); });
  w.file = s.Bytes();
  return w;
}

namespace {
// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}
}  // namespace

Bytes produce(const std::string& command, const oracle::Image& image, const std::string& outExt) {
  const std::string dir = oracle::tempDir();
  const std::string in = dir + (image.channels == 1 ? "/in.pgm" : "/in.ppm"), out = dir + "/out" + outExt;
  {
    // The inner block closes the file, so all of it is on disk before the command starts.
    std::ofstream f(in, std::ios::binary);
    f << (image.channels == 1 ? "P5\n" : "P6\n") << image.width << " " << image.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(image.samples.data()), std::streamsize(image.samples.size()));
  }
  std::string cmd = command;
  replaceAll(cmd, "{in}", in);
  replaceAll(cmd, "{out}", out);
  cmd += " 2>/dev/null";
  Bytes result;
  // The output counts only after exit status 0; a command that succeeds without writing the file
  // gives empty bytes as well.
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    result.assign(std::istreambuf_iterator<char>(f), {});
  }
  std::filesystem::remove_all(dir);
  return result;
}

long imageMagickAE(const Bytes& file, const std::string& ext, TIEBitmap& ours) {
  if (!oracle::have("compare")) return -1;
  const std::string dir = oracle::tempDir();
  const std::string in = dir + "/in" + ext, pam = dir + "/ours.pam";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  long result = -1;
  if (oracle::writePam(pam, oracle::fromBitmap(ours, false))) {
    // compare prints the count on its error stream, which 2>&1 brings into the pipe; "null:" drops
    // the difference picture.
    const std::string cmd = "compare -metric AE " + in + " " + pam + " null: 2>&1";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char text[256] = {};
      const size_t n = std::fread(text, 1, sizeof text - 1, p);
      text[n] = 0;
      const int rc = pclose(p);
      char* end = nullptr;
      const long v = std::strtol(text, &end, 10);
      // compare exits with 0 for equal and 1 for differing pictures, so both carry a valid count,
      // and higher codes mean an error. Text without a leading number also leaves -1.
      if (end != text && WIFEXITED(rc) && WEXITSTATUS(rc) <= 1) result = v;
    }
  }
  std::filesystem::remove_all(dir);
  return result;
}

}  // namespace rastertest
