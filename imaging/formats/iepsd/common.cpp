// Photoshop documents: the failure slot, the probe, the colour-mode table and
// the PackBits coder shared by the reader and the writer.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/iepsd/internal.h"

namespace ie::detail::psd {
VEP_FORMAT_FAILURE_SLOT()

int modeOfPixelFormat(TIEPixelFormat pf) {
  // Indexed by TIEPixelFormat: 0 Bitmap, 1 Grayscale, 2 Indexed, 3 RGB, 4 CMYK, 9 Lab.
  static constexpr std::array<int, IEPixelFormatCount> kModes = {
      kNotWritable, 0, 2, 1, 1, 3, kNotWritable, 4, 3, 9, 3};
  // A negative value turns into a huge index through the cast, so the single comparison guards
  // both ends of the table.
  return size_t(pf) < kModes.size() ? kModes[size_t(pf)] : kNotWritable;
}

void packBits(std::span<const uint8_t> Row, std::vector<uint8_t>& Out) {
  size_t literalStart = 0, i = 0;
  const size_t n = Row.size();
  auto flushLiteral = [&](size_t end) {
    while (literalStart < end) {
      // A literal of 300 bytes goes out as pieces of 128, 128 and 44, with the headers 127, 127
      // and 43.
      const size_t count = std::min<size_t>(128, end - literalStart);
      Out.push_back(uint8_t(count - 1));
      Out.insert(Out.end(), Row.begin() + long(literalStart), Row.begin() + long(literalStart + count));
      literalStart += count;
    }
  };
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && Row[i + run] == Row[i]) ++run;
    if (run >= 4) {
      flushLiteral(i);
      // A run of 4 gives 1 - 4 = -3, stored as 253; the longest, 128, gives -127, stored as 129.
      // That is why the search for a run stops at 128.
      Out.push_back(uint8_t(1 - int(run)));
      Out.push_back(Row[i]);
      i += run;
      literalStart = i;
    } else {
      // Shorter runs are not written here: literalStart stays behind i, so their bytes leave with
      // the next literal.
      i += run;
    }
  }
  flushLiteral(n);
}

}  // namespace ie::detail::psd

bool IEIsPSD(TStream& Stream) noexcept {
  const ie::KeepStreamPosition keep(Stream);
  try {
    uint8_t h[26] = {};
    const bool complete = keep.start() >= 0 && Stream.Read(h, sizeof h) == int64_t(sizeof h);
    if (!complete || std::memcmp(h, "8BPS", 4) != 0) return false;
    const int version = h[4] << 8 | h[5];
    const int channels = h[12] << 8 | h[13];
    const int depth = h[22] << 8 | h[23];
    const int mode = h[24] << 8 | h[25];
    // These are the limits readHeader() sets too, except that the sides are left to the reader.
    return version == 1 && channels >= 1 && channels <= 24 && depth >= 1 && depth <= 16 && mode <= 9;
  } catch (...) {
    return false;
  }
}
