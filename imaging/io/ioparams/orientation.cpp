// Turning an image upright by its TIFF/EXIF orientation.
#include "imaging/io/ioparams/internal.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/turns.h"

void IEApplyEXIFOrientation(TIEBitmap* Bitmap, int32_t Orientation) {
  if (!Bitmap || Orientation < 2 || Orientation > 8) return;  // 1 is upright; other values are no orientation
  using ie::detail::Turn;
  // Each orientation is one exact turn (its alpha channel turned along): the transposed ones (5
  // and 7) are a quarter turn and a mirror done in one pass. Pixels only move, so every format
  // is turned as it is.
  constexpr Turn kUpright[9] = {Turn::none,      Turn::none,      Turn::mirrorLeftRight,
                                Turn::half,      Turn::mirrorTopBottom, Turn::transpose,
                                Turn::clockwise, Turn::transverse, Turn::counterClockwise};
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  if (!ie::detail::turnInPlace(*Bitmap, kUpright[Orientation], true))
    throw EOutOfMemory(Format("Cannot turn a %dx%d image", w, h));
}
