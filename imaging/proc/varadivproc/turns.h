#pragma once
// Quarter turns, half turns, mirrors and transpositions: pixels moved whole, exactly, from the rows
// of one bitmap to the rows of another (or within one bitmap). Shared by the rotation engines, the
// mirror and the EXIF orientation of loaded images.
#include <cstdint>

#include "imaging/core/ravovirov.h"

namespace ie::detail {

// The eight ways a picture can lie on its grid. Dest pixel (x, y) is Source pixel:
//   mirrorLeftRight   (W - 1 - x, y)          transpose          (y, x)
//   mirrorTopBottom   (x, H - 1 - y)          counterClockwise   (W - 1 - y, x)
//   half              (W - 1 - x, H - 1 - y)  clockwise          (y, H - 1 - x)
//                                             transverse         (W - 1 - y, H - 1 - x)
// The value's 4 exchanges the sides, its 1 reverses the order of the source's columns and its 2
// the order of the source's rows.
enum class Turn : uint8_t {
  none = 0,
  mirrorLeftRight = 1,
  mirrorTopBottom = 2,
  half = 3,
  transpose = 4,
  counterClockwise = 5,
  clockwise = 6,
  transverse = 7,
};
constexpr bool exchangesSides(Turn t) { return (uint8_t(t) & 4) != 0; }

// About how many bytes of the destination's rows a turn that exchanges the sides fetches at once
// when either bitmap keeps its rows in a file (8 MB); tests set it small to see bands meet.
extern int64_t turnFileBandBytes;

// Dest := Source turned, allocated here in Source's format (width and height exchanged when the
// turn exchanges them) with Source's palette, wherever either keeps its rows. Source's alpha
// channel is left out. Bits of a 1-bit row beyond its width are cleared. False, with nothing
// written, for an empty Source, Source as its own Dest, or rows that cannot be allocated.
bool turnBitmap(TIEBitmap& Source, TIEBitmap& Dest, Turn t);

// Bitmap turned where it is: mirrors move pixels within its rows; the other turns fill new rows
// and take them over (a toolkit bitmap keeps its own). With TurnAlpha the alpha channel is turned
// too, else it stays as it is. False, the bitmap unchanged, when new rows cannot be had.
bool turnInPlace(TIEBitmap& Bitmap, Turn t, bool TurnAlpha);

}  // namespace ie::detail
