#pragma once
// Fixtures of the JPEG tests: generated pictures, JPEG bytes made from them,
// libjpeg's own decoders as oracles (djpeg, and the library called directly
// for what djpeg cannot write), and pixel comparisons.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/io/ioparams.h"

namespace jpegtest {

using Bytes = std::vector<uint8_t>;
namespace jpeg = ie::detail::jpeg;

// A picture with texture in every 8 x 8 block (gradients, stripes and
// pseudo-random noise) and no symmetry, so a misplaced or wrongly signed
// block shows. ie24RGB or ie8g.
TIEBitmap* makePicture(int width, int height, TIEPixelFormat format = ie24RGB, uint32_t seed = 1);

// Encodes a picture through the codec's encoder.
Bytes encode(TIEBitmap& bitmap, const jpeg::EncodeOptions& options);
// A YCbCr JPEG of the picture with the given luminance sampling (h x v).
Bytes makeJpeg(int width, int height, int h, int v, int quality = 95, bool progressive = false);

// Decodes through the codec's decoder.
bool decode(const Bytes& file, TIEBitmap& out, const jpeg::DecodeOptions& options, jpeg::DecodeResult& result);

// Pixels as rows of interleaved samples, top row first: R,G,B or grey, or the
// library's raw output components.
struct Image {
  int width = 0, height = 0, channels = 0;
  Bytes samples;
  const uint8_t* at(int x, int y) const { return samples.data() + (size_t(y) * width + x) * channels; }
};

// djpeg's decode at 1/scale, or an empty image when djpeg is missing or fails.
bool haveDjpeg();
Image djpeg(const Bytes& file, int scale);
// A tool of libjpeg's (jpegtran, djpeg) run with File as its standard input: what it writes, and the
// lines of its warnings and errors.
struct ToolRun {
  Bytes output;
  std::vector<std::string> messages;
};
ToolRun runTool(const std::string& command, const Bytes& file);
// The library's decode through its own memory source, into the colour space
// asked (for CMYK, YCCK and unconverted YCbCr, which djpeg does not write).
// Fancy (interpolated) chroma upsampling is the library's default.
Image libjpegDecode(const Bytes& file, int scale, int outColorSpace, bool fancyUpsampling = true);
// A bitmap as an Image (ie24RGB as R,G,B; ie8g and ieCMYK as they are stored).
Image fromBitmap(TIEBitmap& bitmap);

// The largest difference of any sample, and the mean difference; -1 when the sizes differ.
struct Difference {
  int max = -1;
  double mean = 0;
};
Difference compare(const Image& a, const Image& b);

// The quantized coefficients of every component, in block order.
struct Coefficients {
  int width = 0, height = 0, components = 0;
  bool progressive = false;
  std::vector<int> h, v;
  std::vector<int> blockWidth, blockHeight;  // blocks of each component
  std::vector<std::vector<int16_t>> blocks;  // per component, row by row, 64 per block
  std::vector<std::vector<uint16_t>> quant;  // table of each component
  const int16_t* block(int c, int by, int bx) const {
    return blocks[size_t(c)].data() + (size_t(by) * size_t(blockWidth[size_t(c)]) + size_t(bx)) * 64;
  }
};
bool readCoefficients(const Bytes& file, Coefficients& out);
// The encoder's default coding as a file holds it: 2x2 luminance sampling and the tables of
// quality 80.
void expectDefaultSamplingAndTables(const Bytes& file);

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// ---------------------------------------------------------------------------
// Record-level helpers (IEReadJPEG, IEWriteJPEG)

// IEReadJPEG as the I/O component's loads call it; false when the abort flag was set.
bool readJpeg(const Bytes& file, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly = false,
              int64_t position = 0);
// IEWriteJPEG into memory; false when the abort flag was set (out then holds what was written).
bool writeJpeg(TIEBitmap& bitmap, TIOParamsVals& params, Bytes& out);

// The APPn and COM segments in front of a JPEG file's tables: type and payload.
std::vector<jpeg::Marker> segments(const Bytes& file);
// The file without its leading JFIF APP0 (as an EXIF camera file starts).
Bytes withoutJfif(const Bytes& file);
// Offset of the first DQT, DHT or SOFn marker: everything from there on is image data.
size_t firstTableOrFrame(const Bytes& file);

// A little-endian EXIF APP1 payload ("Exif", 0, 0, then the TIFF structure)
// made by hand: IFD0 with orientation, resolution and resolution unit (each
// left out when 0), and an IFD1 holding Thumbnail as JPEG interchange data
// (with an orientation of its own unless 0) when it is not empty.
Bytes exifPayload(int orientation, double xResolution, double yResolution, int unit, const Bytes& thumbnail = {},
                  int thumbnailOrientation = 0);

// A stream that accepts its first `room` bytes and then no more, as a full disk.
class ShortStream : public TStream {
 public:
  explicit ShortStream(int64_t room) : room_(room) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t, TSeekOrigin) override { return int64_t(data.size()); }
  Bytes data;

 private:
  int64_t room_;
};

}  // namespace jpegtest
