#pragma once
// PackBits decoding, shared by the formats that store rows or segments in it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace ie::detail {

// Expands PackBits data into Row: a header n of 0..127 copies n + 1 bytes,
// -127..-1 repeats the next byte 1 - n times, -128 is skipped. Stops at the
// end of the input or of the row, whichever comes first (a run is cut there);
// returns the bytes written.
size_t unpackBits(std::span<const uint8_t> In, std::span<uint8_t> Row);

}  // namespace ie::detail
