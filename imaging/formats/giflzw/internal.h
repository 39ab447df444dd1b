#pragma once
// Shared by the GIF LZW decoder and encoder, and by their tests.
#include <cstdint>
#include <string>
#include <vector>

namespace ie::detail::giflzw {

// Codes of GIF image data never exceed 12 bits (GIF89a, appendix F).
constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;

// The order in which a frame's rows are stored: top to bottom, or the four
// interlace passes (every 8th row from 0, every 8th from 4, every 4th from 2,
// every 2nd from 1).
std::vector<int32_t> rowOrder(int32_t Height, bool Interlaced);

// Why the decoder last refused data on this thread (empty when it did not):
// the thread's failure slot, where the refusal is recorded.
const std::string& lastRefusal();

}  // namespace ie::detail::giflzw
