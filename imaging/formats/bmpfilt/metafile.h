#pragma once
// The sizes that metafile headers state, for reading a metafile's parameters
// without drawing it.
#include <cstdint>

#include "platform/streams.h"

class TIOParamsVals;

namespace ie::detail::metafile {

struct Size {
  bool enhanced = false;
  int32_t width = 0, height = 0;  // pixels at 96 dots per inch
};

// The size of an enhanced metafile (its frame, in hundredths of a
// millimetre) or of a placeable Windows metafile (its bounding box, in units
// of its own per inch) at the stream's position; false for a Windows
// metafile without the placeable header (it states no size) and anything
// else. The position is restored.
bool readSize(TStream& Stream, Size& Result) noexcept;

// A metafile's parameters from its header: file type 10 (enhanced) or 9,
// 8 bits and 3 samples, the stated size, the default resolution, no colour
// map. False, Params untouched, when no size can be read or it is empty.
bool readParams(TStream& Stream, TIOParamsVals& Params);

}  // namespace ie::detail::metafile
