#pragma once
// Pixel formats and storage kinds of the imaging library, with the per-format
// tables. The colour records themselves are in hyiedefs.h.
#include <cstdint>

#include "imaging/core/hyiedefs.h"

enum TIEPixelFormat : uint8_t {
  ieNoFormat = 0,
  ie1g = 1,       // 1 bit, most significant bit first, 1 = white
  ie8p = 2,       // index into the palette
  ie8g = 3,       // grey, also every alpha channel (255 opaque)
  ie16g = 4,      // 16-bit little-endian grey
  ie24RGB = 5,    // bytes blue, green, red
  ie32f = 6,      // single-precision grey, nominally 0..1
  ieCMYK = 7,     // bytes C, M, Y, K, stored inverted (255 = no ink)
  ieRGB48 = 8,    // 16-bit little-endian red, green, blue
  ieCIELab = 9,   // L (unsigned), a, b (signed)
  ie32RGB = 10,   // blue, green, red and a byte nothing reads
};
constexpr int IEPixelFormatCount = 11;

enum TIELocation : uint8_t { ieMemory = 0, ieFile = 1, ieTBitmap = 2 };

// Indexed by the format value.
constexpr int32_t IEPixelFormat2BitCount[IEPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
constexpr int32_t IEPixelFormat2ChannelCount[IEPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
namespace ie {
// Bytes per pixel of the formats whose pixels are whole bytes; 0 for ie1g and ieNoFormat.
inline constexpr int kBytesPerPixel[IEPixelFormatCount] = {0, 0, 1, 1, 2, 3, 4, 4, 6, 3, 4};
}  // namespace ie
