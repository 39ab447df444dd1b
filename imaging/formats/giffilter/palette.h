#pragma once
// The palettes that the palette-format writers (GIF, PNG) build for a
// bitmap, with the library's colour quantizer rules for the cases that need
// no colour reduction: a palette bitmap keeps its palette, a grey image gets
// an even grey ramp. A colour image of more colours than a palette holds
// needs the quantizer, which the library does not hold yet: for it `build`
// fails with the reason.
#include <array>
#include <cstdint>

#include "imaging/core/ravovirov.h"

namespace ie::detail::palette {

class Palette {
 public:
  // Up to Count (1..256) entries for Bitmap. False, with the reason in
  // Failure, when only a colour quantizer could make them.
  bool build(TIEBitmap& Bitmap, int Count, const char*& Failure);
  // The entry that stands for Color.
  int index(const TIERGB& Color) const;

  std::array<TIERGB, 256> colours{};
  int count = 0;
  bool isGray = false;

 private:
  bool fromBitmap_ = false;  // the bitmap's own palette
};

// The first of the Count entries nearest to Color by the sum of the channel
// differences; 0 for an empty palette.
int nearestIndex(const TIERGB* Palette, int Count, const TIERGB& Color);

// A 1-bit copy of a bitmap of exactly two colours needs the colour helpers,
// and any other 1-bit copy the pixel-format conversion, neither of which the
// library holds yet: nil, with the reason.
TIEBitmap* oneBitCopy(TIEBitmap& Bitmap, const char*& Failure);

}  // namespace ie::detail::palette
