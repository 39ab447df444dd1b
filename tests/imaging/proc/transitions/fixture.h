#pragma once
// Pictures and frames for the transition tests, built in code: every pixel
// tells which picture it came from (blue 0 the source, 200 the target) and its
// column and row (red and green).
#include <gtest/gtest.h>

#include <memory>

#include "imaging/proc/ieXtraTransitions.h"
#include "imaging/proc/ietransitions.h"
#include "imaging/view/varadivview.h"
#include "platform/gdi.h"

namespace transitiontest {

constexpr uint8_t kSourceBlue = 0, kTargetBlue = 200;

inline TIERGB colourAt(int x, int y, uint8_t blue) { return IEMakeRGB(uint8_t(x), uint8_t(y), blue); }

// A w x h ie24RGB picture of colourAt(x, y, blue).
inline std::unique_ptr<TIEBitmap> picture(int w, int h, uint8_t blue) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixelRGB(x, y, colourAt(x, y, blue));
  return b;
}

// The same as a pf24bit toolkit bitmap.
inline std::unique_ptr<TBitmap> frame(int w, int h, uint8_t blue) {
  auto b = std::make_unique<TBitmap>(w, h, pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixelColor(x, y, COLORREF(RGB(x & 255, y & 255, blue)));
  return b;
}

inline uint8_t blueAt(const TBitmap& b, int x, int y) { return uint8_t(GetBValue(b.GetPixelColor(x, y))); }
inline uint8_t redAt(const TBitmap& b, int x, int y) { return uint8_t(GetRValue(b.GetPixelColor(x, y))); }
inline bool fromTarget(const TBitmap& b, int x, int y) { return blueAt(b, x, y) == kTargetBlue; }

// Whether every pixel of r in b is exactly the pixel of the picture `blue` at
// the same place.
inline bool showsPicture(const TBitmap& b, TRect r, uint8_t blue) {
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (b.GetPixelColor(x, y) != COLORREF(RGB(x & 255, y & 255, blue))) return false;
  return true;
}

// A parentless view whose drawing area is w x h.
inline std::unique_ptr<TVaradIvView> viewOf(int w, int h) {
  auto v = std::make_unique<TVaradIvView>(nullptr);
  v->DisplaySizeIsControlSize = true;
  v->SetBounds(0, 0, w, h);
  return v;
}

// Draws one frame of a table effect directly: a copy of the source picture
// with the procedure of `effect` applied at `percent`.
inline std::unique_ptr<TBitmap> tableFrame(int effect, int percent, int w = 100, int h = 50) {
  auto canvas = frame(w, h, kSourceBlue);
  auto prev = frame(w, h, kSourceBlue);
  auto next = frame(w, h, kTargetBlue);
  SetStretchBltMode(canvas->Canvas(), HALFTONE);
  IETransitionTable[size_t(effect - 1)].Proc(canvas->Canvas(), prev.get(), next.get(), TRect(0, 0, w, h), 1,
                                             percent);
  return canvas;
}

}  // namespace transitiontest
