#pragma once
// Codes shared by the TIFF LZW decoder and encoder (TIFF 6.0 section 13).
#include <cstdint>

namespace ie::detail::tifflzw {
constexpr int kClear = 256;
constexpr int kEndOfInformation = 257;
constexpr int kFirstFree = 258;
constexpr int kMaxEntries = 4096;  // codes are at most 12 bits wide
// Encoders of the LZW that preceded TIFF 5.0 go on adding entries for a
// while after the 4096th before they send Clear. The codes stay 12 bits, so
// those entries are never referenced; the decoder leaves them room, as
// libtiff does, instead of refusing the strip.
constexpr int kOldStyleMaxEntries = kMaxEntries + 1024;
constexpr int kMinWidth = 9;
constexpr int kMaxWidth = 12;
}  // namespace ie::detail::tifflzw
