// The names of the compression and photometric codes that TIFF files carry,
// so that a refusal says what the file holds and not only its number: the
// codes of TIFF 6.0, of its technical notes and of the registry of private
// codes that cameras and scanners use.
#include "imaging/formats/tiffilt/internal.h"

namespace ie::detail::tiff {
namespace {

struct CodeName {
  int64_t code;
  const char* name;
};

constexpr CodeName kCompressions[] = {
    {1, "uncompressed"},
    {2, "CCITT modified Huffman"},
    {3, "CCITT T.4 fax"},
    {4, "CCITT T.6 fax"},
    {5, "LZW"},
    {6, "old-style JPEG"},
    {7, "JPEG"},
    {8, "Deflate"},
    {9, "JBIG T.85"},
    {10, "JBIG T.43"},
    {32766, "NeXT"},
    {32771, "CCITT RLE, word-aligned"},
    {32773, "PackBits"},
    {32809, "ThunderScan"},
    {32895, "IT8 CT padding"},
    {32896, "IT8 linework"},
    {32897, "IT8 monochrome"},
    {32898, "IT8 binary line art"},
    {32908, "Pixar film"},
    {32909, "Pixar log"},
    {32946, "Deflate"},
    {32947, "Kodak DCS"},
    {34661, "JBIG"},
    {34676, "SGI LogLuv"},
    {34677, "SGI LogLuv 24-bit"},
    {34712, "JPEG 2000"},
    {34713, "Nikon NEF"},
    {34887, "LERC"},
    {34892, "lossy JPEG"},
    {34925, "LZMA"},
    {50000, "Zstandard"},
    {50001, "WebP"},
    {50002, "JPEG XL"},
    {65000, "Kodak DCR"},
    {65535, "Pentax PEF"},
};

constexpr CodeName kPhotometrics[] = {
    {0, "WhiteIsZero"}, {1, "BlackIsZero"},  {2, "RGB"},      {3, "palette"},       {4, "transparency mask"},
    {5, "separated"},   {6, "YCbCr"},        {8, "CIELab"},   {9, "ICCLab"},        {10, "ITULab"},
    {32803, "CFA"},     {32844, "LogL"},     {32845, "LogLuv"}, {34892, "linear raw"}, {51177, "depth"},
};

template <size_t N>
const char* nameOf(const CodeName (&table)[N], int64_t code) {
  for (const CodeName& row : table)
    if (row.code == code) return row.name;
  return "unknown";
}

}  // namespace

const char* compressionName(int64_t Compression) { return nameOf(kCompressions, Compression); }
const char* photometricName(int64_t Photometric) { return nameOf(kPhotometrics, Photometric); }

}  // namespace ie::detail::tiff
