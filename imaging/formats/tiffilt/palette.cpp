// The palette of a grey or palette TIFF page, from the library's colour
// quantizer.
#include <algorithm>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/formats/giffilter/palette.h"
#include "imaging/formats/tiffilt/internal.h"
#include "imaging/proc/varadivproc.h"

namespace ie::detail::tiff {

PagePalette::PagePalette(TIEBitmap& image, int32_t colors) : count_(std::clamp(colors, 1, 256)) {
  TIEBitmap* source = &image;
  bool failed = false;
  copy_ = palette::quantizableCopy(image, failed);
  // The quantizer keeps a palette image's own entries; one that has more
  // than the page holds keeps its colours only when reduced like any colour image.
  if (!copy_ && !failed && image.GetPixelFormat() == ie8p && image.PaletteColorCount > count_) {
    copy_ = std::make_unique<TIEBitmap>();
    if (!copyAs24Bit(image, *copy_)) copy_.reset();
  }
  if (copy_) source = copy_.get();
  quantizer_ = std::make_unique<TIEQuantizer>(source, std::span<TIERGB>(colours_), count_);
}

int32_t PagePalette::index(TIERGB c) { return palette::indexOf(*quantizer_, colours_.data(), count_, c); }

int32_t PagePalette::level(TIERGB c) const {
  // The quantizer's grey rule, taken from the colour itself: a grey palette
  // image has palette indexes where a grey page needs levels.
  const int32_t grey = c.r == c.g && c.g == c.b ? c.r : IERGBToGray(c);
  return grey * count_ / 256;
}

}  // namespace ie::detail::tiff
