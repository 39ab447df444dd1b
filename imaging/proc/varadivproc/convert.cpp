// Pixel-format conversion for the processing component: the bitmap's own
// conversion, reporting whether the wanted format was reached.
#include <algorithm>
#include <cstring>

#include "imaging/core/ieinit.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

namespace ie::detail {

// Offers two ways to another format: copyAs24Bit leaves Source unchanged and fills a separate
// memory bitmap pixel by pixel, while convertPixelFormat works in place and reads the format back
// to learn whether it succeeded. An empty bitmap fails in both, unless convertPixelFormat finds it
// already in the wanted format.
bool copyAs24Bit(TIEBitmap& Source, TIEBitmap& Dest) {
  // Allocating Dest would otherwise discard the pixels still to be read.
  if (&Source == &Dest) return false;
  int w = Source.GetWidth(), h = Source.GetHeight();
  Dest.Location = ieMemory;
  if (Source.IsEmpty() || !Dest.Allocate(w, h, ie24RGB)) return false;
  KeepAccess keep(Source, iemRead);
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<TIERGB*>(row(Dest, y));
    for (int x = 0; x < w; ++x) out[x] = Source.GetPixelAsRGB(x, y);
  }
  Dest.UnmapAllRows();
  return true;
}

bool convertPixelFormat(TIEBitmap& Bitmap, TIEPixelFormat Format) {
  if (Bitmap.GetPixelFormat() == Format) return true;
  if (Format == ieNoFormat || Bitmap.IsEmpty()) return false;
  Bitmap.ConvertPixelFormat(Format);
  return Bitmap.GetPixelFormat() == Format;
}

}  // namespace ie::detail
