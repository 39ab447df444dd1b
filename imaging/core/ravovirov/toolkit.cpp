// Colour tables and row lengths of toolkit bitmaps, clipboard access.
#include "imaging/core/ravovirov/toolkit.h"

#include <algorithm>
#include <array>

#include "imaging/core/ieviewlink.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"

namespace ie::detail {
namespace {

struct FormatBits {
  TPixelFormat format;
  int32_t bits;
};
constexpr FormatBits kFormatBits[] = {{pf1bit, 1},   {pf4bit, 4},   {pf8bit, 8},  {pf15bit, 15},
                                      {pf16bit, 16}, {pf24bit, 24}, {pf32bit, 32}};

constexpr int kColorTableSize = 256;

}  // namespace
}  // namespace ie::detail

using namespace ie::detail;

int32_t IEPixelFormatToBits(TPixelFormat Format) {
  for (const FormatBits& row : kFormatBits)
    if (row.format == Format) return row.bits;
  // Device and custom formats have no fixed depth in the table and count as 0 bits.
  return 0;
}

int32_t IETBitmapRowLen(int32_t Width, TPixelFormat Format) {
  return IEBitmapRowLen(Width, IEPixelFormatToBits(Format), 32);
}

// Entry i becomes the grey of level i, so a pixel's index is its brightness. IEIsGrayColorTable
// looks for exactly this table, which lets UpdateFromTBitmap read the bitmap back as ie8g instead
// of ie8p.
void IESetGrayColorTable(TBitmap& Bitmap) {
  std::array<PALETTEENTRY, kColorTableSize> grey{};
  for (int i = 0; i < kColorTableSize; ++i) grey[size_t(i)] = PALETTEENTRY{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  Bitmap.SetPaletteEntries(0, kColorTableSize, grey.data());
}

bool IEIsGrayColorTable(const TBitmap& Bitmap) {
  std::array<PALETTEENTRY, kColorTableSize> table{};
  const int n = Bitmap.GetPaletteEntries(0, kColorTableSize, table.data());
  // Only the entries actually delivered are compared, so a bitmap that delivers none counts as
  // grey. A reversed ramp or a single tinted entry makes it a colour palette.
  for (int i = 0; i < n; ++i) {
    const PALETTEENTRY& e = table[size_t(i)];
    if (e.peRed != i || e.peGreen != i || e.peBlue != i) return false;
  }
  return true;
}

void IECopyColorTableToIEBitmap(const TBitmap& Bitmap, TIEBitmap& Dest) {
  if (Bitmap.PixelFormat() != pf8bit || Dest.GetPixelFormat() != ie8p) return;
  std::array<PALETTEENTRY, kColorTableSize> table{};
  // The shorter of the two palettes sets the count; further entries of Dest keep their colours.
  const int n = std::min(Bitmap.GetPaletteEntries(0, kColorTableSize, table.data()), Dest.GetPaletteLen());
  for (int i = 0; i < n; ++i) {
    const PALETTEENTRY& e = table[size_t(i)];
    Dest.SetPaletteColor(i, IEMakeRGB(e.peRed, e.peGreen, e.peBlue));
  }
}

// The toolkit's clipboard is never held open by another program, so there is
// nothing to wait for: one look answers at once, where retrying would only stall.
bool IEOpenClipboard() {
  // The answer comes from a hook in the view link. While none is set the clipboard counts as
  // unavailable, and testing the hook first avoids calling an empty one.
  const auto available = ie::viewLink().clipboardAvailable;
  return available && available();
}
