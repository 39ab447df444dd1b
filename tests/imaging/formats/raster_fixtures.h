#pragma once
// Shared by the tests of the small raster formats (BMP, icons, PCX, PNM,
// WBMP, TGA, raw data): little-endian byte builders, test pictures of odd
// sizes in each pixel format, and the outcome of one read or write.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/ieformats.h"
#include "imaging/formats/raster_support.h"
#include "imaging/io/ioparams.h"
#include "tests/imaging/formats/netpbm_oracle.h"

namespace rastertest {

using Bytes = std::vector<uint8_t>;

// Little-endian bytes appended one field at a time.
class LE {
 public:
  LE& u8(uint32_t v) {
    b_.push_back(uint8_t(v));
    return *this;
  }
  LE& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  LE& u32(uint32_t v) { return u16(v).u16(v >> 16); }
  LE& bytes(const Bytes& v) {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  // Byte by byte: GCC 12 at -O3 takes the buffer of a short text inserted first for the
  // whole vector and warns about every field appended after it.
  LE& text(const std::string& s) {
    for (char c : s) u8(uint8_t(c));
    return *this;
  }
  LE& zeros(size_t n) {
    b_.insert(b_.end(), n, 0);
    return *this;
  }
  size_t size() const { return b_.size(); }
  Bytes& get() { return b_; }
  operator Bytes() const { return b_; }

 private:
  Bytes b_;
};

inline Bytes cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(std::min(n, b.size()))); }

// A picture of Width x Height in Format whose pixels all differ from their
// neighbours: colour ramps for 24-bit, a 16- or 256-entry palette for ie8p
// (Colours entries used), a checker pattern for 1-bit.
std::unique_ptr<TIEBitmap> picture(int width, int height, TIEPixelFormat format, int colours = 256);
// A 24-bit picture of exactly Colours distinct colours.
std::unique_ptr<TIEBitmap> fewColours(int width, int height, int colours);

struct Outcome {
  bool aborted = false;
  std::string reason;
  std::vector<int> progress;
};

// What a read through a format's entry point leaves: the picture, its mask (for the formats
// that give one), the parameters and the outcome.
struct Read {
  std::unique_ptr<TIEBitmap> bmp = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIEMask> mask;
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>(nullptr);
  Outcome outcome;
};

// Runs Fn with a progress context whose abort flag and event record into the outcome.
Outcome run(const std::function<void(TIEProgressContext&)>& fn);

// Writes through Fn into a memory stream; the bytes and the outcome.
struct Written {
  Bytes file;
  Outcome outcome;
};
Written write(const std::function<void(TStream&, TIEProgressContext&)>& fn);

// Checks the first two pixels of row 0 and, with AlphaFirst 0 or above, that
// a mask came with those two values (-1: that no mask came).
void expectFirstTwoPixels(TIEBitmap& bitmap, TIEMask* mask, TIERGB first, TIERGB second, int alphaFirst,
                          int alphaSecond);

// Pixels as RGB samples, for comparisons with each other and with the oracles.
inline oracle::Image rgb(TIEBitmap& b) { return oracle::fromBitmap(b, false); }
// The differences between two pictures' RGB samples (-1: different sizes).
inline int difference(TIEBitmap& a, TIEBitmap& b) { return oracle::maxDifference(rgb(a), rgb(b)); }

// Writes Image (1 or 3 channels) as a binary PGM or PPM file, runs Command
// with "{in}" replaced by its name and "{out}" by an output file name ending
// in OutExt, and returns the bytes of the output; empty when it fails.
Bytes produce(const std::string& command, const oracle::Image& image, const std::string& outExt);

// ImageMagick's "compare -metric AE" between a file and our pixels: the count
// of pixels that differ, or -1 when it cannot be run.
long imageMagickAE(const Bytes& file, const std::string& ext, TIEBitmap& ours);

}  // namespace rastertest
