#pragma once
// Helpers shared by the files of the vector-object unit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "imaging/view/ievect.h"
#include "platform/graphics.h"

namespace ie::vect {

// An angle point not set yet.
constexpr int32_t kUndefinedPoint = -1000000;
// Target coordinates are kept within this range: far beyond any drawing area,
// yet far from overflowing the painter's arithmetic.
constexpr int64_t kTargetLimit = int64_t(1) << 28;

inline int32_t saturate(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
inline int32_t toTarget(int64_t v) { return int32_t(std::clamp<int64_t>(v, -kTargetLimit, kTargetLimit)); }
inline int64_t roundInt64(double v) {
  if (!(v == v)) return 0;
  return int64_t(std::clamp(std::nearbyint(v), -9.0e15, 9.0e15));
}
inline int64_t truncInt64(double v) {
  if (!(v == v)) return 0;
  return int64_t(std::clamp(std::trunc(v), -9.0e15, 9.0e15));
}
inline int32_t truncInt(double v) { return saturate(truncInt64(v)); }

// An inverted rectangle that any point extends.
inline TRect emptyExtent() { return TRect(2000000000, 2000000000, -2000000000, -2000000000); }
inline bool extentEmpty(const TRect& r) { return r.Left > r.Right || r.Top > r.Bottom; }

// The font record of a toolkit font (its LOGFONT, face name in Windows-1252).
TIEVFontRec fontRecOf(const TFont& Font);
// The toolkit's font for a record: FontQuality (0..6) chooses the quality
// byte, Height the lfHeight (already scaled), Escapement in tenths of degrees.
LOGFONT logFontOf(const TIEVFontRec& Rec, uint8_t FontQuality, int32_t Height, int32_t Escapement);
// The label font of rulers and angles on the canvas: the record's face at its
// height taken as points, times ZoomY.
void labelFont(TCanvas* c, const TIEVFontRec* font, double zoomY, TColor color, int escapement);
// Windows-1252 object text as the UTF-8 the toolkit draws.
std::string displayText(const std::string& Bytes);
// Writes text on the canvas (the observer sees it first).
void textOut(TCanvas* Canvas, int X, int Y, const std::string& Utf8);
void textRect(TCanvas* Canvas, const TRect& R, int X, int Y, const std::string& Utf8);
// The triangle of a line end at E, the line running towards O: shape 1 its
// base (W long) across E and its apex L towards O; shape 2 (an arrow head) its
// apex on E and its base L towards O. Offsets are truncated before adding.
std::array<TPoint, 3> lineEndTriangle(TIEVLineEnd Shape, int EX, int EY, int OX, int OY, int W, int L);

}  // namespace ie::vect
