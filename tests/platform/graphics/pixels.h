#pragma once
// Helpers of the graphics tests: small bitmaps and their pixels as text.
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"

namespace gfxtest {

// Creates the toolkit application once, for the tests that draw or measure text.
void ensureGuiApplication();

// A w x h bitmap of format pf with every pixel of colour `fill`.
inline std::unique_ptr<TBitmap> blank(int w, int h, COLORREF fill = 0xFFFFFF, TPixelFormat pf = pf32bit) {
  auto b = std::make_unique<TBitmap>(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixelColor(x, y, fill);
  return b;
}

// The bitmap as rows of text: '#' where the pixel has colour `ink`, '.' elsewhere.
inline std::vector<std::string> picture(const TBitmap& b, COLORREF ink) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string r;
    for (int x = 0; x < b.Width(); ++x) r += b.GetPixelColor(x, y) == ink ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

// Count of pixels of colour `ink` inside r.
inline int countInk(const TBitmap& b, COLORREF ink, TRect r) {
  int n = 0;
  for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, b.Height()); ++y)
    for (int x = std::max(r.Left, 0); x < std::min(r.Right, b.Width()); ++x) n += b.GetPixelColor(x, y) == ink;
  return n;
}

// Smallest rectangle holding every pixel of colour `ink` (empty when none).
inline TRect inkBox(const TBitmap& b, COLORREF ink) {
  TRect box(b.Width(), b.Height(), 0, 0);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.GetPixelColor(x, y) == ink) {
        box.Left = std::min(box.Left, x);
        box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1);
        box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box.IsEmpty() ? TRect() : box;
}

}  // namespace gfxtest
