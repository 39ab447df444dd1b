#pragma once
// Shared by the TGA reader and writer and their tests.
#include <cstdint>
#include <vector>

#include "imaging/formats/ietgafil.h"
#include "imaging/formats/raster_support.h"

namespace ie::detail::tga {

constexpr char kSignature[18] = "TRUEVISION-XFILE.";  // with its closing zero byte
constexpr int kFooterSize = 26;
constexpr int kExtensionSize = 495;

// The image types and pixel depths that the probe and the reader accept.
inline bool validType(uint8_t t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }
inline bool validDepth(uint8_t d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

}  // namespace ie::detail::tga

// One row of Width pixels of PixelBytes bytes each (1 for indexes, 3 for
// blue, green, red), run-length encoded and appended to Out: repeat packets
// of up to 128 equal pixels, raw packets of up to 128 others.
void IETGAWriteRLERow(const uint8_t* Pixels, int32_t Width, int32_t PixelBytes, std::vector<uint8_t>& Out);
