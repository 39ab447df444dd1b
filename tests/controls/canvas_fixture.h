#pragma once
// Offscreen bitmaps for the pixel tests of the control library.
#include <algorithm>
#include <memory>
#include <string>

#include "platform/graphics.h"

namespace rztest {

// A w x h bitmap filled with `background`, drawn through its own canvas.
struct Surface {
  std::unique_ptr<TBitmap> bmp;
  Surface(int w, int h, TColor background = clWhite) : bmp(std::make_unique<TBitmap>(w, h, pf32bit)) {
    canvas()->Brush()->SetStyle(bsSolid);
    canvas()->Brush()->SetColor(background);
    canvas()->FillRect(TRect(0, 0, w, h));
  }
  TCanvas* canvas() { return bmp->Canvas(); }
  TColorRef at(int x, int y) const { return bmp->GetPixelColor(x, y) & 0xFFFFFF; }
  // Rows of the picture as characters: `mark` where the pixel has colour c, '.' elsewhere.
  std::string row(int y, TColor c, char mark = '#') const {
    std::string s;
    for (int x = 0; x < bmp->Width(); ++x) s += at(x, y) == ColorToRGB(c) ? mark : '.';
    return s;
  }
  std::string column(int x, TColor c, char mark = '#') const {
    std::string s;
    for (int y = 0; y < bmp->Height(); ++y) s += at(x, y) == ColorToRGB(c) ? mark : '.';
    return s;
  }
};

// How many pixels of r (cut to the bitmap) have exactly the colour `colour`.
inline int pixelsOf(const TBitmap& shot, const TRect& r, TColorRef colour) {
  int n = 0;
  for (int y = std::max(0, r.Top); y < std::min(shot.Height(), r.Bottom); ++y)
    for (int x = std::max(0, r.Left); x < std::min(shot.Width(), r.Right); ++x)
      if ((shot.GetPixelColor(x, y) & 0xFFFFFF) == colour) ++n;
  return n;
}

}  // namespace rztest
