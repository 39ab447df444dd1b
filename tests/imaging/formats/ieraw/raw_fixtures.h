#pragma once
// Camera raw files written in code, one builder per layout, with small
// encoders (Huffman, lossless JPEG, Kodak's DCR blocks, CRW blocks, Sony's
// scrambling) so that every decoded sample is known: each builder stores
// Fixture::value(row, col) at every visible cell, shifted as its loader
// shifts. Shared by the tests, the fuzz corpus replay and the benchmark.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vep::rawfx {

using Bytes = std::vector<uint8_t>;

struct Fixture {
  std::string name;
  Bytes file;
  std::string make, model;     // after our normalisation
  int width = 0, height = 0;   // visible size
  int rawWidth = 0, rawHeight = 0;
  int shift = 0;               // left shift from value() to the stored sample
  // The value coded for visible cell (row, col); empty when the layout's values are not predictable.
  std::function<uint32_t(int row, int col)> value;
  // Foveon: the index of the difference coded for (row, col, channel).
  std::function<uint32_t(int row, int col, int channel)> value3;
};

// A deterministic test pattern of the given bit depth.
uint32_t pattern(int row, int col, int bits);

// -- TIFF-based
// "NIKON D1", 12-bit packed rows; with software (tag 305), without the raw sub-IFD and with a
// 16 x 12 RGB thumbnail in the first directory when asked.
Fixture nikonPlain(int width = 40, int height = 12, const char* software = nullptr, bool rawSubIfd = true,
                   bool thumbnail = false);
Fixture nikonCompressed(int width = 40, int height = 12);        // "NIKON D70", Nikon Huffman with a maker-note curve
// Compression 0: 8-bit rows through a curve.
Fixture kodakEasy(int width = 32, int height = 10, const char* make = "KODAK", const char* model = "DCS760C");
Fixture kodakLosslessJpeg(int width = 32, int height = 10);     // compression 7
Fixture kodakDcr(int width = 40, int height = 6, bool plainFirstBlock = false);  // compression 65000
// Compression 65000 in Kodak's YUV coding: value3 gives the red, green and blue of each pixel.
Fixture kodakYuv(int width = 40, int height = 6);
// "DC120" with compression 7: a baseline JPEG of one grey, its 16-bit words byte-swapped; the
// camera wants 848 x 488.
Fixture kodakDc120Jpeg(int jpegWidth = 848, int jpegHeight = 488, uint8_t grey = 120);
// Eastman Kodak's "Digital Camera 40" (a DC40) whose RADC data are all zero: its first multipliers are 0.
Fixture kodakDc40Blank();
Fixture olympus(int width = 24, int height = 10);               // "E-1", little-endian 16-bit rows
// Tiles with "Leaf" in the maker's name, or with Leaf's metadata tag: Make becomes "Leaf".
Fixture leaf(int width = 24, int height = 10, bool byPrivateTag = false);
// An ordinary tiled RGB TIFF, one tile, with the given maker's name (or none): no raw file.
Bytes tiledTiff(int width, int height, const char* make);
Fixture sony();                                                 // "DSC-F828", 3288 x 2460, scrambled
// -- others
// CIFF heap, CRW Huffman blocks.
// Extra records (tag, data) follow the heap's own, in their order.
Fixture canonCrw(bool lowBits, int width = 64, int height = 16, const char* model = "Canon PowerShot Fixture",
                 const std::vector<std::pair<uint16_t, Bytes>>& extra = {});
Fixture fujiS5000();                                            // 45-degree sensor of 2500 x 2499
Fixture foveon(int width = 20, int height = 8);                 // "FOVb", SIGMA
// A Foveon picture of one colour: every pixel holds the three layer values given.
Fixture foveonFlat(int width, int height, int16_t first, int16_t second, int16_t third);
Fixture minoltaMrm(int width = 24, int height = 10);            // "\0MRM"
Fixture phaseOne(int width = 16, int height = 8);               // "MMMMRawT"
Fixture rollei(bool large = false);  // "DSC-Image", 1316 x 1040 raw, or the 2568 x 1968 mode
Fixture nucore(int width = 24, int height = 10);                // "BR"
Fixture fileSize(int32_t size, uint8_t fill);                   // a headerless file of exactly size bytes
// Headerless files of a listed size holding their camera's packing:
// "PC-CAM 600" (8-bit rows), "QV-5700" (Casio's 10-bit groups), "Optio S"
// (12-bit rows with padding), "E950" (10-bit interleaved rows), "E990"
// (12-bit fields, the second at half the file).
Fixture fileSizeCamera(const std::string& model);

// The CIFF heap of a CRW file with extra records: Make/Model, the given JPEG
// records, the two Canon records of the maker note, and more directory
// entries than the reader takes when recordCount is above the real count.
struct CiffParts {
  std::vector<Bytes> jpegs;
  Bytes makerRecord4138, makerRecord4141;
  int recordCount = -1;  // -1: the real count
  bool nestInSubHeap = true;
};
Bytes ciffFile(const CiffParts& parts);
// A CIFF heap one of whose sub-heap records points back at the heap itself.
Bytes selfNestedCiff();
// A small baseline JPEG of the given size (our own writer).
Bytes smallJpeg(int width, int height);

// Every layout at a small size (the corpus seeds and the oracle comparison).
std::vector<Fixture> allSmall();

}  // namespace vep::rawfx
