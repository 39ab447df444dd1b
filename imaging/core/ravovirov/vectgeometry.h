#pragma once
// Plane geometry of the vector-object layer: distances from a point to
// segments, polylines, ellipses and rectangle outlines (hit tests), angles of
// lines and vertices (line ends, rulers, angle measures), growing drawn
// extents, and the styles of a stored font record. Coordinates are integers
// in one plane whose y axis points down; results are Double (angles in
// radians). Differences and squares are formed in 64 bits, so any Int32
// coordinate is safe.
#include <array>
#include <cstdint>
#include <string>

#include "platform/graphics.h"
#include "platform/types.h"

// The 60-byte font record of vector objects, in the layout of the Windows
// LOGFONTA structure, little-endian as streamed.
struct TIEVFontRec {
  int32_t Height = 0;      // negative: character height in pixels
  int32_t Width = 0;
  int32_t Escapement = 0;  // tenths of degrees, counter-clockwise
  int32_t Orientation = 0;
  int32_t Weight = 0;
  uint8_t Italic = 0;
  uint8_t Underline = 0;
  uint8_t StrikeOut = 0;
  uint8_t CharSet = 0;
  uint8_t OutPrecision = 0;
  uint8_t ClipPrecision = 0;
  uint8_t Quality = 0;
  uint8_t PitchAndFamily = 0;
  std::array<uint8_t, 32> FaceName{};  // Windows-1252, zero-padded

  // The face name up to its first zero byte, as UTF-8.
  std::string GetFaceName() const;
  // Stores UTF-8 Name as Windows-1252 bytes (at most 31), zero-padding the rest.
  void SetFaceName(const std::string& Name);
  friend bool operator==(const TIEVFontRec&, const TIEVFontRec&) = default;
};
static_assert(sizeof(TIEVFontRec) == 60, "the font record keeps the LOGFONTA layout");

double IEDistance(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// To the infinite line through the two points (callers never pass equal points).
double IEDistancePointLine(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// To the segment; 1000000 when the point lies beyond an end by 45001 or more on an axis.
double IEDistancePointSegment(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// To the polyline of Count points, each mapped to (round(ScaleX (px - BaseX) +
// OffsetX), round(ScaleY (py - BaseY) + OffsetY)); Closed adds the segment back
// to the first point. 1000000 without points.
double IEDistancePointPolyline(int32_t X, int32_t Y, const TPoint* Points, int32_t Count, int32_t BaseX, int32_t BaseY,
                               int32_t OffsetX, int32_t OffsetY, double ScaleX, double ScaleY, int32_t PenWidth,
                               bool Closed);
// An approximation through the ellipse's spokes (Filled) or chords.
double IEDistanceToEllipse(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool Filled,
                           int32_t PenWidth);
// To the outline of the rectangle; 0 inside when Filled.
double IEDistanceToRectOutline(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool Filled,
                               int32_t PenWidth);
// Grows Rect (Left, Top, Right, Bottom) to contain the point.
void IEExtendRect(TRect& Rect, int32_t X, int32_t Y);
// The arctangent of Y / X over four quadrants.
double IEArcTan2(double X, double Y);
// The arccosine; exactly 1 and -1 both give 0.
double IEArcCos(double V);
// The angle between the vectors P1->P2 and P2->P3; 0 when either is empty.
double IEAngleOfVertex(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
// Direction from (X1, Y1) to (X2, Y2) in radians, 0 <= a < 2π, counter-clockwise
// as seen on the screen (y grows downwards): 0 right, π/2 up, π left, 3π/2 down.
double IELineAngle(int X1, int Y1, int X2, int Y2);
// Orientation of three points: 1 or -1 by the turn from P1->P2 to P1->P3; for
// points on one line -1 when P2 and P3 lie on opposite sides of P1, otherwise
// 1 when P2 is nearer to P1 than P3 and 0 when not.
int32_t IEPointSide(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
// The angle at (X2, Y2) between the rays to (X1, Y1) and to (X3, Y3), 0 <= a < 2π:
// from 0 to π by the law of cosines (a side of length 0 counts as 1), 2π
// minus that when IEPointSide is -1. A straight angle is π.
double IEThreePointAngle(int X1, int Y1, int X2, int Y2, int X3, int Y3);
// Bold (weight 700 or more), italic, underline and strike-out of a record; empty for nil.
TFontStyles IEFontRecStyle(const TIEVFontRec* Rec);
