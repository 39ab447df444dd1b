#pragma once
// Offscreen bitmaps for the pixel tests of the control library.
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

}  // namespace rztest
