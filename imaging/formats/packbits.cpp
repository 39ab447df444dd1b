/*
 * Expands PackBits data in one pass, clamping each copy and fill to what both buffers still hold.
 */
#include "imaging/formats/packbits.h"

#include <algorithm>
#include <cstring>

namespace ie::detail {

size_t unpackBits(std::span<const uint8_t> In, std::span<uint8_t> Row) {
  size_t in = 0, out = 0;
  while (in < In.size() && out < Row.size()) {
    // The signed cast tells runs from literals: 0xFE becomes -2, which repeats the next byte 1 + 2
    // = 3 times.
    const int n = int8_t(In[in++]);
    if (n >= 0) {
      const size_t count = std::min({size_t(n) + 1, In.size() - in, Row.size() - out});
      std::memcpy(Row.data() + out, In.data() + in, count);
      in += size_t(n) + 1;
      out += count;
    } else if (n != -128) {
      if (in >= In.size()) break;
      const size_t count = std::min(size_t(1 - n), Row.size() - out);
      std::memset(Row.data() + out, In[in++], count);
      out += count;
    }
  }
  return out;
}

}  // namespace ie::detail
