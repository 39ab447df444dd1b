#pragma once
// Unit ieXtraTransitions: the table of the 187 named transition effects with the
// drawing procedures of rows 31-187, and the regions and geometry helpers those
// procedures share. Every region returned here belongs to the caller, who deletes
// it (DeleteObject) after use.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/graphics.h"
#include "platform/regions.h"

// Draws one frame of an effect at Percent (0..100) onto Canvas, which still
// holds the previous frame: only what changes is drawn (parts of NextBitmap, and
// for the push effects parts of the canvas itself). ARect is (0, 0, frame width,
// frame height); Density is 1 from the engine and read by "Triangular Wipe" only.
using TEffectProc = void (*)(TCanvas* Canvas, TBitmap* PrevBitmap, TBitmap* NextBitmap, const TRect& ARect,
                             int Density, int Percent);

struct TEffect {
  const char* Name;
  TEffectProc Proc;  // nullptr for rows 1-30, which the engine draws itself
};

// Row N - 1 holds effect N (1..187). Effect 188 (PanZoom) has no row.
extern const std::array<TEffect, 187> IETransitionTable;

// ---------------------------------------------------------------------------
// Regions and geometry

// Collects rectangles and turns them into one region in a single call. The block
// (header, rectangles, 4 spare bytes) grows by 500 rectangles at a time.
class TComplexRegion : public TObject {
 public:
  TComplexRegion();
  ~TComplexRegion() override;
  // Frees the block; count, capacity and bounds start again.
  void Clear();
  void AddRect(int Left, int Top, int Right, int Bottom);
  // The region of every rectangle added, or nullptr when none ever was. The list
  // stays usable.
  HRGN CreateRegion();

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  // Smallest Left and Top, largest Right and Bottom seen; (MaxInt, MaxInt,
  // -MaxInt, -MaxInt) while empty.
  const TRect& Bounds() const { return bounds_; }

 private:
  std::vector<uint8_t> data_;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  TRect bounds_;
};

int IntMin(int A, int B);
int IntMax(int A, int B);

// W and H of Rect, and SW x SH growing from 0 at 0 % to W x H at 100 % with the
// frame's aspect ratio (the longer side scaled by Percent, the other following it).
void ScaledSize(const TRect& Rect, int Percent, int& W, int& H, int& SW, int& SH);

// Horizontal bands (from X and HKind) and vertical bands (from Y and VKind) of a
// W x H frame; X runs 0..2W (kind 3: 0..W), the even bands filling in the first
// half and the odd ones in the second. Kinds: 0 none, 1 from the right (bottom),
// 2 from the left (top), 3 both at once, 4 even from the left then odd from the
// right, 5 the reverse.
HRGN CreateBarRegion(int X, int Y, int W, int H, int HKind, int VKind);
// Thin strips with randomised lengths around X (Y); straight once X >= W (Y >= H).
HRGN CreateShredRegion(int X, int Y, int W, int H, int HKind, int VKind);
// A solid part up to X (Y) with random squares beyond it.
HRGN CreateSpeckleRegion(int X, int Y, int W, int H, int HKind, int VKind);
// The centre and Steps points on the arc from StartAngle towards EndAngle
// (radians, clockwise on the screen), filled with the winding rule; empty for
// Steps <= 0.
HRGN CreateFanRegion(int CX, int CY, int Radius, double StartAngle, double EndAngle, int Steps);
// Coordinates x0, y0, x1, y1, ...; winding fill.
HRGN CreatePolygonRegion(const std::vector<int>& Coordinates);
HRGN CreateTriangleRegion(int X0, int Y0, int X1, int Y1, int X2, int Y2);
// Turns Points[0..High] about (CX, CY) by Angle radians (clockwise on the screen).
void RotatePoints(std::vector<TPoint>& Points, int High, int CX, double Angle, int CY);
// StretchBlt (HALFTONE) of SourceRect of Bitmap into DestRect, reversed
// left-right with MirrorX and top-bottom with MirrorY.
void MirroredStretchDraw(TCanvas* Canvas, TRect DestRect, TBitmap* Bitmap, TRect SourceRect, bool MirrorX,
                         bool MirrorY);
