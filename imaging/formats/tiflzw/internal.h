#pragma once
// Codes shared by the TIFF LZW decoder and encoder (TIFF 6.0 section 13).
#include <cstdint>

namespace ie::detail::tifflzw {
constexpr int kClear = 256;
constexpr int kEndOfInformation = 257;
constexpr int kFirstFree = 258;
constexpr int kMaxEntries = 4096;  // codes are at most 12 bits wide
constexpr int kMinWidth = 9;
constexpr int kMaxWidth = 12;
}  // namespace ie::detail::tifflzw
