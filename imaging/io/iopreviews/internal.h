#pragma once
// What the files of the parameters dialog share: the fixed item lists of its
// lists, the colour depths behind the Colors lists, and the TIFF rules that
// turn values into list entries.
#include <array>
#include <cstdint>
#include <initializer_list>

#include "imaging/io/iopreviews.h"

namespace ie::detail::previews {

struct Depth {
  int32_t bits, samples;
};

// Items of the lists, as the user sees them.
inline constexpr std::initializer_list<const char*> kJPEGPhotometric = {"RGB", "GrayScale", "YCbCr", "CMYK",
                                                                        "YCbCrK"};
inline constexpr std::initializer_list<const char*> kJPEGDCTMethod = {"ISLOW", "IFAST", "FLOAT"};
inline constexpr std::initializer_list<const char*> kTIFFPhotometric = {
    "WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE", "TRANSPMASK", "CMYK", "YCBCR", "CIELAB"};
inline constexpr std::initializer_list<const char*> kTIFFColors = {"B/W", "16", "256", "65536", "16M"};
inline constexpr std::initializer_list<const char*> kTIFFSimpleColors = {"2", "16", "256", "16777216"};
inline constexpr std::initializer_list<const char*> kGIFColors = {"B/W", "4", "8", "16", "32", "64", "128", "256"};
inline constexpr std::initializer_list<const char*> kCompressionOnOff = {"UNCOMPRESSED", "RLE"};
inline constexpr std::initializer_list<const char*> kBMPColors = {"B/W", "16", "256", "16M", "16M (32bit)"};
inline constexpr std::initializer_list<const char*> kPCXColors = {"B/W", "16", "256", "16M"};
inline constexpr std::initializer_list<const char*> kPNGColors = {"B/W", "256", "16M"};
inline constexpr std::initializer_list<const char*> kPNGFilter = {"None", "Sub", "Paeth"};
inline constexpr std::initializer_list<const char*> kPNGCompression = {"None", "1", "2", "3", "4",
                                                                       "5", "6", "7", "8", "Max"};
inline constexpr std::initializer_list<const char*> kJ2000Photometric = {"GrayScale", "RGB", "YCbCr"};

// Colour depth written back for each entry of a Colors list.
inline constexpr std::array<Depth, 5> kTIFFDepths = {{{1, 1}, {4, 1}, {8, 1}, {16, 1}, {8, 3}}};
inline constexpr std::array<Depth, 4> kTIFFSimpleDepths = {{{1, 1}, {4, 1}, {8, 1}, {8, 3}}};
inline constexpr std::array<Depth, 5> kBMPDepths = {{{1, 1}, {4, 1}, {8, 1}, {8, 3}, {8, 3}}};
inline constexpr std::array<Depth, 4> kPCXDepths = {{{1, 1}, {4, 1}, {8, 1}, {8, 3}}};
inline constexpr std::array<Depth, 3> kPNGDepths = {{{1, 1}, {8, 1}, {8, 3}}};  // also TGA
inline constexpr std::array<Depth, 3> kJ2000Depths = {{{8, 1}, {8, 3}, {8, 3}}};

// The depth of a list entry; Fallback for an index outside the list.
template <size_t N>
Depth depthOf(const std::array<Depth, N>& Table, int32_t Index, Depth Fallback) {
  return Index >= 0 && Index < int32_t(N) ? Table[size_t(Index)] : Fallback;
}

// TIFF photometric values.
constexpr int32_t kWhiteIsZero = 0, kBlackIsZero = 1, kRGB = 2, kRGBPalette = 3, kTranspMask = 4, kCMYK = 5,
                  kYCbCr = 6, kCIELab = 7;
// The list entry of a photometric value; -1 (no entry) for a value the list does not hold.
constexpr int32_t photometricIndex(int32_t Value) { return Value >= 0 && Value <= kCIELab ? Value : -1; }
constexpr bool greyPhotometric(int32_t Index) { return Index == kWhiteIsZero || Index == kBlackIsZero; }
// TIFF compression values of the fax codings and of JPEG.
constexpr bool faxCompression(int32_t Value) { return Value >= 1 && Value <= 4; }
constexpr int32_t kJPEGCompression = 7;

// The full page's Colors entry for a depth and photometric; Current when the depth has none.
int32_t tiffColorsIndex(int32_t Bits, int32_t Samples, int32_t Photometric, int32_t Current);
// The simple page's Colors entry for a depth; Current when it has none.
int32_t tiffSimpleColorsIndex(int32_t Bits, int32_t Samples, int32_t Current);

// A TColor from a stored colour and back.
TColor colorOf(const TIERGB& Color);

// Decimal text of a value, as the edits show numbers.
std::string numberText(int64_t Value);

}  // namespace ie::detail::previews
