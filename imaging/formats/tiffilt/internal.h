#pragma once
// Internals of the TIFF unit shared by its topic files: the values the
// pixel layer needs from a loaded directory, the decoding entry points the
// reader calls, and the failure reasons they leave behind.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/ieformats.h"

namespace ie::detail::tiff {

// ---------------------------------------------------------------------------
// Failure reasons. The step that finds a fault records why; the reader's
// entry point sets the abort flag.

[[gnu::format(printf, 1, 2)]] bool fail(const char* format, ...);
// The reason of the last failure on this thread ("" after clearFailure).
const std::string& lastFailure();
void clearFailure();

// ---------------------------------------------------------------------------
// What the pixel layer reads of one directory. The reader fills it from the
// tags (after its own defaults and corrections) and from the parameter record.

// The LZW decoder procedure (IETIFFLZWDecompress or an application's own).
using LzwDecoder = uint8_t* (*)(TStream* Input, int32_t RowLength, void*& State, int32_t FillOrder);

// Pixel codes of the colour conversion, as the I/O unit's conversion hook takes them.
enum ColourCode : int {
  kRGB = 0,      // bytes red, green, blue
  kBGR = 1,      // bytes blue, green, red (ie24RGB)
  kCMYK = 2,     // bytes C, M, Y, K as ieCMYK stores them (255 = no ink)
  kCIELab = 4,   // L unsigned, a and b signed
  kRGB48 = 6,    // 16-bit red, green, blue, little-endian
  kRGB48BE = 7,  // the same, big-endian
  kYCbCr = 8,    // bytes Y, Cb, Cr
};
// Converts Count pixels from SourceFormat to DestFormat (kBGR here). The
// reader passes the I/O unit's hook with the image's parameter record, so
// that an embedded ICC profile can take part.
using ColourConverter =
    std::function<void(const uint8_t* Source, int SourceFormat, uint8_t* Dest, int32_t Count, int DestFormat)>;
// The conversion by formulas, used when no converter is given.
void convertColourByFormula(const uint8_t* source, int sourceFormat, uint8_t* dest, int32_t count, int destFormat);

struct DecodeVars {
  // ImageWidth and ImageLength; the size of the tile when a single tile is read.
  int32_t Width = 0, Height = 0;
  int32_t SamplesPerPixel = 1, BitsPerSample = 1;
  int32_t RowsPerStrip = 0;  // 0 or less: the whole image
  int32_t TileWidth = -1, TileLength = -1;
  int32_t TileIndex = -1;  // TIFFTileIndex: -1 reads every tile into the image
  int32_t Photometric = 2, PlanarConfiguration = 1, Compression = 1, Predictor = 1, FillOrder = 1;
  int32_t T4Options = 0;
  // Offsets are relative to Base (the EXIF-block case); byte counts may be
  // missing or shorter than the offsets.
  std::vector<int64_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  int64_t Base = 0;
  std::vector<TIERGB> ColorMap;  // as many entries as the tag holds
  std::vector<uint8_t> JPEGTables;
  int32_t YCbCrSubsampleH = 2, YCbCrSubsampleV = 2;
  std::vector<int32_t> ExtraSamples;
  bool NoAlphaMask = false;
  TIEMask* Mask = nullptr;  // 8 bits, the image's size and opaque, when the image carries alpha
  bool LittleEndian = true;
  std::string Software;
  LzwDecoder LZWDecoder = nullptr;
  ColourConverter ConvertColor;  // empty: convertColourByFormula
  int64_t JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
  int32_t JPEGProc = 0;
};

// ---------------------------------------------------------------------------
// Pieces of the decoding that the topic files share.

// Row bytes of one strip row in the file's packed layout: all samples, or
// one plane's when planar; the 2 x 1 subsampled YCbCr groups count 4 bytes
// per two pixels. 0 when the layout cannot be decoded (reason recorded).
int64_t packedRowBytes(const DecodeVars& vars, int32_t width, bool onePlane);

// Produces the rows of one strip or tile (of one sample plane when planar)
// from its compressed bytes.
class RowDecoder {
 public:
  RowDecoder(const DecodeVars& vars, std::span<const uint8_t> data, int64_t rowBytes, int32_t width);
  ~RowDecoder();
  RowDecoder(const RowDecoder&) = delete;
  RowDecoder& operator=(const RowDecoder&) = delete;
  // The next row, rowBytes long, or nullptr on a data error (reason recorded).
  // Rows past the end of the data come back zero (white for fax data).
  const uint8_t* next();

 private:
  struct Inflate;
  const DecodeVars& vars_;
  std::span<const uint8_t> data_;
  int64_t rowBytes_;
  int32_t width_;
  int64_t consumed_ = 0;  // bytes, or bits for the fax codings
  std::vector<uint8_t> row_, reference_;
  void* lzwState_ = nullptr;
  std::unique_ptr<TStream> lzwInput_;
  std::unique_ptr<Inflate> inflate_;
};

// Undoes the horizontal predictor on a packed row of width pixels of
// samplesPerPixel samples (Predictor 2; 8 and 16 bits, the latter in the
// file's byte order).
void IETIFFApplyPredictor(const DecodeVars& vars, uint8_t* row, int32_t width, int32_t samplesPerPixel);
// Samples of 2 to 7 bits spread to one byte each (most significant first)
// into out; grey images scaled to 0..255.
void unpackSamples(const DecodeVars& vars, const uint8_t* packed, int64_t samples, uint8_t* out);

// Turns prepared rows (one byte per sample up to 8 bits, 16-bit samples in
// file order, 1-bit rows packed) into rows of the bitmap's pixel format.
class SampleWriter {
 public:
  // False, with the reason recorded, when this layout does not go into this pixel format.
  [[nodiscard]] bool setUp(const DecodeVars& vars, TIEPixelFormat destination);
  // Width pixels of one row into dest (a row of the destination format) and,
  // when the image carries alpha, alpha (width bytes; nullptr for none).
  // Returns true when an alpha value was written.
  bool write(const uint8_t* prepared, int32_t width, uint8_t* dest, uint8_t* alpha);
  // True when rows are handed over packed (1 bit) instead of one byte per sample.
  bool packedInput() const;

 private:
  enum class Layout;
  void convert(const uint8_t* source, int format, uint8_t* dest, int32_t count);
  const DecodeVars* vars_ = nullptr;
  Layout layout_{};
  TIEPixelFormat destination_ = ieNoFormat;
  std::vector<uint8_t> work_;
};

}  // namespace ie::detail::tiff

// ---------------------------------------------------------------------------
// Entry points for the reader. Each decodes into Bitmap, allocated by the
// reader in the destination format at Vars' size (the mask, when any, too),
// fires Progress and stops when its abort flag is set. False with the reason
// in lastFailure(): the reader then sets the abort flag.

// Strips, planar or not.
[[nodiscard]] bool IETIFFReadStrips(TStream& Stream, ie::detail::tiff::DecodeVars& Vars, TIEBitmap& Bitmap,
                                    TIEProgressContext* Progress);
// Tiles (chunky only); the strip arrays stand in when the tile arrays are missing.
[[nodiscard]] bool IETIFFReadTiles(TStream& Stream, ie::detail::tiff::DecodeVars& Vars, TIEBitmap& Bitmap,
                                   TIEProgressContext* Progress);
// Old-style JPEG (compression 6): needs the JPEG codec.
[[nodiscard]] bool IETIFFReadOldJPEG(TStream& Stream, ie::detail::tiff::DecodeVars& Vars, TIEBitmap& Bitmap,
                                     TIEProgressContext* Progress);
