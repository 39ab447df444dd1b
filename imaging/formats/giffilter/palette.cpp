/*
 * Prepares bitmaps for writers that store palette indexes, without changing the source. A caller
 * takes a copy where one is needed, builds a quantizer on the result, then asks for the index of
 * each colour.
 */
#include "imaging/formats/giffilter/palette.h"

#include "imaging/core/iecolour.h"
#include "imaging/proc/varadivproc.h"

namespace ie::detail::palette {

std::unique_ptr<TIEBitmap> oneBitCopy(TIEBitmap& Bitmap) {
  TIERGB dark{}, light{};
  if (TIEBitmap* two = IETwoColorsTo1Bit(&Bitmap, dark, light)) return std::unique_ptr<TIEBitmap>(two);
  auto bw = std::make_unique<TIEBitmap>(Bitmap.GetWidth(), Bitmap.GetHeight(), ie1g);
  if (bw->IsEmpty() || bw->GetPixelFormat() != ie1g) return nullptr;
  ie::detail::convertKeepingSource(*bw, Bitmap);  // the picture being saved stays as it is
  return bw;
}

std::unique_ptr<TIEBitmap> quantizableCopy(TIEBitmap& Bitmap, bool& Failed) {
  Failed = false;
  switch (Bitmap.GetPixelFormat()) {
    case ie8p:
    case ie8g:
    case ie16g:
    case ie32f:
    case ie24RGB: return nullptr;
    default: break;
  }
  auto rgb = std::make_unique<TIEBitmap>();
  if (!copyAs24Bit(Bitmap, *rgb)) {
    // Null alone already means that no copy is needed.
    Failed = true;
    return nullptr;
  }
  return rgb;
}

int indexOf(TIEQuantizer& Quantizer, const TIERGB* Palette, int Count, const TIERGB& Color) {
  const int i = Quantizer.RGBIndex(Color);
  // With Count 255, a quantizer answer of 255 is refused and the nearest of entries 0 to 254 is
  // searched instead.
  return i >= 0 && i < Count ? i : IENearestPaletteIndex(Palette, Count, Color);
}

}  // namespace ie::detail::palette
