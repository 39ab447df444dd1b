#pragma once
// Shared by the files of the transition table: the frame every effect procedure
// starts from, the drawing steps of the block effects and the shapes of the
// region-revealed effects.
#include "imaging/proc/ieXtraTransitions.h"

namespace ie::detail {

// One call of an effect procedure: its arguments and the ScaledSize of the frame
// at Percent, with the centre.
struct EffectFrame {
  EffectFrame(TCanvas* Canvas, TBitmap* Prev, TBitmap* Next, const TRect& ARect, int Density, int Percent);

  // copy (x, y, w, h <- sx, sy) of Next; nothing for an empty block.
  void copy(int x, int y, int w, int h, int sx, int sy) const;
  // stretch (x, y, w, h <- sx, sy, sw, sh) of Next. A block without area on
  // either side draws nothing: a zero-wide source would smear its edge over the
  // destination.
  void stretch(int x, int y, int w, int h, int sx, int sy, int sw, int sh) const;
  void stretchWhole(int x, int y, int w, int h) const { stretch(x, y, w, h, 0, 0, W, H); }
  // The same with Prev as the source.
  void stretchPrev(int x, int y, int w, int h, int sx, int sy, int sw, int sh) const;
  // The canvas as its own source: the blit reads the pixels as they were before it.
  void canvasCopy(int x, int y, int w, int h, int sx, int sy) const;
  void canvasStretchWhole(int x, int y, int w, int h) const;

  TCanvas* Canvas;
  TBitmap* Prev;
  TBitmap* Next;
  TRect Rect;
  int Density;
  int W = 0, H = 0, SW = 0, SH = 0;
  int cx = 0, cy = 0;
  int P = 0;
};

// --- block effects (rows 31-76, 151-158, 186, 187) -------------------------
template <void (*Draw)(const EffectFrame&)>
void BlockEffect(TCanvas* Canvas, TBitmap* PrevBitmap, TBitmap* NextBitmap, const TRect& ARect, int Density,
                 int Percent) {
  if (!Canvas || !NextBitmap) return;
  Draw(EffectFrame(Canvas, PrevBitmap, NextBitmap, ARect, Density, Percent));
}

void ExpandFromLeft(const EffectFrame& F);
void ExpandFromRight(const EffectFrame& F);
void ExpandFromTop(const EffectFrame& F);
void ExpandFromBottom(const EffectFrame& F);
void ExpandFromTopLeft(const EffectFrame& F);
void ExpandFromTopRight(const EffectFrame& F);
void ExpandFromBottomLeft(const EffectFrame& F);
void ExpandFromBottomRight(const EffectFrame& F);
void ExpandInFromLeft(const EffectFrame& F);
void ExpandInFromRight(const EffectFrame& F);
void ExpandInFromTop(const EffectFrame& F);
void ExpandInFromBottom(const EffectFrame& F);
void ExpandInToVerticalCenter(const EffectFrame& F);
void ExpandInToHorizon(const EffectFrame& F);
void ExpandInFromSides(const EffectFrame& F);
void ExpandInFromTopAndBottom(const EffectFrame& F);
void ExpandOutFromHorizon(const EffectFrame& F);
void ExpandOutFromVerticalCenter(const EffectFrame& F);
void WipeFromTopLeft(const EffectFrame& F);
void WipeFromTopRight(const EffectFrame& F);
void WipeFromBottomLeft(const EffectFrame& F);
void WipeFromBottomRight(const EffectFrame& F);
void WipeInFromTopAndBottom(const EffectFrame& F);
void WipeFromHorizon(const EffectFrame& F);
void WipeInFromSides(const EffectFrame& F);
void WipeOutFromVerticalCenter(const EffectFrame& F);
void BuildUpFromLeft(const EffectFrame& F);
void BuildUpFromRight(const EffectFrame& F);
void BuildUpFromTop(const EffectFrame& F);
void BuildUpFromBottom(const EffectFrame& F);
void UnrollFromLeft(const EffectFrame& F);
void UnrollFromRight(const EffectFrame& F);
void UnrollFromTop(const EffectFrame& F);
void UnrollFromBottom(const EffectFrame& F);
void SlideInFromLeft(const EffectFrame& F);
void SlideInFromRight(const EffectFrame& F);
void SlideInFromTop(const EffectFrame& F);
void SlideInFromBottom(const EffectFrame& F);
void ShrinkToTopLeft(const EffectFrame& F);
void ShrinkToTopRight(const EffectFrame& F);
void ShrinkToBottomLeft(const EffectFrame& F);
void ShrinkToBottomRight(const EffectFrame& F);
void ShrinkToCenter(const EffectFrame& F);
void QuartersWipeInToCenter(const EffectFrame& F);
void QuartersExpandToCenter(const EffectFrame& F);
void QuartersSlideInToCenter(const EffectFrame& F);
void PushLeftAndSlideOut(const EffectFrame& F);
void PushRightAndSlideOut(const EffectFrame& F);
void PushUpAndSlideOut(const EffectFrame& F);
void PushDownAndSlideOut(const EffectFrame& F);
void PushAndSqueezeLeft(const EffectFrame& F);
void PushAndSqueezeRight(const EffectFrame& F);
void PushAndSqueezeUp(const EffectFrame& F);
void PushAndSqueezeDown(const EffectFrame& F);
void PageFlip(const EffectFrame& F);
void PageFlip2(const EffectFrame& F);

// --- region-revealed effects (rows 77-150, 159-185) ------------------------
// The common pattern: Shape clips a copy of the whole NextBitmap onto the
// canvas, then the region is deleted. A null shape reveals nothing.
void revealThrough(TCanvas* Canvas, TBitmap* NextBitmap, HRGN Shape);

template <HRGN (*Shape)(const EffectFrame&)>
void RevealEffect(TCanvas* Canvas, TBitmap* PrevBitmap, TBitmap* NextBitmap, const TRect& ARect, int Density,
                  int Percent) {
  if (!Canvas || !NextBitmap) return;
  revealThrough(Canvas, NextBitmap, Shape(EffectFrame(Canvas, PrevBitmap, NextBitmap, ARect, Density, Percent)));
}

// Shape families whose rows differ only in their parameters: X and Y are
// XMul x SW and YMul x SH.
template <int XMul, int YMul, int HKind, int VKind>
HRGN BarShape(const EffectFrame& F) {
  return CreateBarRegion(XMul * F.SW, YMul * F.SH, F.W, F.H, HKind, VKind);
}
template <int XMul, int YMul, int HKind, int VKind>
HRGN ShredShape(const EffectFrame& F) {
  return CreateShredRegion(XMul * F.SW, YMul * F.SH, F.W, F.H, HKind, VKind);
}
template <int HKind, int VKind>
HRGN SpeckleShape(const EffectFrame& F) {
  return CreateSpeckleRegion(F.SW, F.SH, F.W, F.H, HKind, VKind);
}

HRGN CurvedWipeFromLeft(const EffectFrame& F);
HRGN CurvedWipeFromRight(const EffectFrame& F);
HRGN CurvedWipeFromTop(const EffectFrame& F);
HRGN CurvedWipeFromBottom(const EffectFrame& F);
HRGN CurvedWipeFromTopLeft(const EffectFrame& F);
HRGN CurvedWipeFromTopRight(const EffectFrame& F);
HRGN CurvedWipeFromBottomLeft(const EffectFrame& F);
HRGN CurvedWipeFromBottomRight(const EffectFrame& F);
HRGN ExpandingRectangles(const EffectFrame& F);
HRGN ExpandingTriangles(const EffectFrame& F);
HRGN ExpandingCircles(const EffectFrame& F);
HRGN ExpandingDiamonds(const EffectFrame& F);
HRGN CircularWipeFromCenter(const EffectFrame& F);
HRGN CircularWipeToCenter(const EffectFrame& F);
HRGN CrisscrossBottomLeftTopRight(const EffectFrame& F);
HRGN WipeDiagonalFromTopLeft(const EffectFrame& F);
HRGN WipeDiagonalFromTopRight(const EffectFrame& F);
HRGN WipeDiagonalFromBottomLeft(const EffectFrame& F);
HRGN WipeDiagonalFromBottomRight(const EffectFrame& F);
HRGN DiagonalSweepClockwise(const EffectFrame& F);
HRGN DiagonalSweepCounterClockwise(const EffectFrame& F);
HRGN SweepClockwise(const EffectFrame& F);
HRGN SweepCounterClockwise(const EffectFrame& F);
HRGN StarburstClockwise(const EffectFrame& F);
HRGN StarburstCounterClockwise(const EffectFrame& F);
HRGN RotationalRectangleClockwise(const EffectFrame& F);
HRGN RotationalRectangleCounterClockwise(const EffectFrame& F);
HRGN RotationalStarClockwise(const EffectFrame& F);
HRGN RotationalStarCounterClockwise(const EffectFrame& F);
HRGN HorizontalBlinds(const EffectFrame& F);
HRGN VerticalBlinds(const EffectFrame& F);
HRGN UnevenBlindsFromLeft(const EffectFrame& F);
HRGN UnevenBlindsFromRight(const EffectFrame& F);
HRGN UnevenBlindsFromTop(const EffectFrame& F);
HRGN UnevenBlindsFromBottom(const EffectFrame& F);
HRGN RectanglesFromTheLeft(const EffectFrame& F);
HRGN RectanglesFromTheRight(const EffectFrame& F);
HRGN RectanglesFromTheTop(const EffectFrame& F);
HRGN RectanglesFromTheBottom(const EffectFrame& F);
HRGN SpirallingRectangleClockwise(const EffectFrame& F);
HRGN SpirallingRectangleCounterClockwise(const EffectFrame& F);
HRGN ArrowWipeFromLeft(const EffectFrame& F);
HRGN ArrowWipeFromRight(const EffectFrame& F);
HRGN ArrowWipeFromTop(const EffectFrame& F);
HRGN ArrowWipeFromBottom(const EffectFrame& F);
HRGN HorizontalBowTieWipe(const EffectFrame& F);
HRGN VerticalBowTieWipe(const EffectFrame& F);
HRGN DiagonalCrossFromCenter(const EffectFrame& F);
HRGN DiagonalCrossToCenter(const EffectFrame& F);
HRGN ZigzagWipeFromHorizon(const EffectFrame& F);
HRGN ZigzagWipeFromVerticalCenter(const EffectFrame& F);
HRGN DiamondWipeFromCenter(const EffectFrame& F);
HRGN DiamondWipeToCenter(const EffectFrame& F);
HRGN DiagonalBoxWipe(const EffectFrame& F);
HRGN TriangularWipe(const EffectFrame& F);
HRGN RandomBigBoxes(const EffectFrame& F);

}  // namespace ie::detail
