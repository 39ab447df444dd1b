#pragma once
// Independent decoders run as programs (netpbm's pngtopam, giftopnm,
// jpeg2ktopam; OpenJPEG's opj_decompress; ImageMagick), their netpbm output
// read back, and our bitmaps in the same form, so that tests can compare
// pixels with a reader that is not ours.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/ravovirov.h"

namespace oracle {

using Bytes = std::vector<uint8_t>;

// Pixels as 8-bit samples, top row first, channels interleaved (1 grey,
// 2 grey + alpha, 3 RGB, 4 RGBA).
struct Image {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> samples;
  bool empty() const { return samples.empty(); }
  const uint8_t* at(int x, int y) const { return samples.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels); }
};

// True when the program is on the PATH.
bool have(const std::string& program);
// Writes Bytes to a temporary file with the given extension, runs the command
// with "{in}" replaced by its name and "{out}" by an output file name, and
// reads the output file (a netpbm image) back. Samples of more than 8 bits
// keep their high byte; fewer bits are stretched to 0..255. Empty on failure.
Image run(const std::string& command, const Bytes& input, const std::string& inExt, const std::string& outExt = ".pam");
// Reads a netpbm file (P1..P7).
Image readNetpbm(const std::string& path);
// Writes an image as a PAM file (channels 1..4).
bool writePam(const std::string& path, const Image& image);
// The bitmap as RGB (or RGBA when it has an alpha channel and withAlpha).
Image fromBitmap(TIEBitmap& bitmap, bool withAlpha);
// The bitmap as RGB with every pixel replaced by the entry that the library's
// colour quantizer, asked for Colours entries, gives it: what a palette
// writer's file must hold.
Image quantized(TIEBitmap& bitmap, int colours);
// Grey samples widened to RGB; an alpha channel kept.
Image toRgb(const Image& image);
// Largest difference of any sample; -1 when size or channels differ.
int maxDifference(const Image& a, const Image& b);
// A fresh temporary folder (removed by the caller).
std::string tempDir();

// A memory stream that takes only its first Limit bytes, as a full disk would.
class LimitedStream : public TMemoryStream {
 public:
  explicit LimitedStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t room = std::max<int64_t>(0, limit_ - Position());
    return TMemoryStream::Write(Buffer, std::min(Count, room));
  }

 private:
  int64_t limit_;
};

}  // namespace oracle
