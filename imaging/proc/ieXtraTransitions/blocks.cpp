// Block effects: the target moved, stretched or copied in blocks (expanding,
// sliding, wiping, building up, unrolling, shrinking, quarters), the push effects
// that move what the canvas shows, and the page flips.
#include "imaging/proc/ieXtraTransitions/internal.h"
#include "platform/gdi.h"
#include "platform/numerics.h"

namespace ie::detail {

// Each effect draws one step of a transition straight onto the canvas, computed afresh from a
// frame that BlockEffect builds per call out of the arguments and the percentage. The effects turn
// the scaled size SW x SH into source and destination blocks and hand them to the frame's drawing
// steps, which drop blocks without area. Nothing is remembered between calls except what the
// canvas shows, and the push effects read that back. Coordinates start at 0,0; of the given
// rectangle just the size counts. Where blocks overlap or the canvas is its own source, the order
// of the drawing steps matters.
EffectFrame::EffectFrame(TCanvas* Canvas_, TBitmap* Prev_, TBitmap* Next_, const TRect& ARect, int Density_,
                         int Percent)
    : Canvas(Canvas_), Prev(Prev_), Next(Next_), Rect(ARect), Density(Density_), P(Percent) {
  // Fills W, H, SW and SH together, so cx and cy below must come after it. A 200 x 100 frame at 25
  // percent gives SW 50 and SH 25.
  ScaledSize(ARect, Percent, W, H, SW, SH);
  cx = W / 2;
  cy = H / 2;
}

void EffectFrame::copy(int x, int y, int w, int h, int sx, int sy) const {
  if (w > 0 && h > 0) BitBlt(Canvas, x, y, w, h, Next->Canvas(), sx, sy, SRCCOPY);
}

void EffectFrame::stretch(int x, int y, int w, int h, int sx, int sy, int sw, int sh) const {
  // The sizes are tested against zero, not for sign: StretchBlt accepts a negative size and
  // mirrors the picture, while copy drops such a block.
  if (w != 0 && h != 0 && sw != 0 && sh != 0) StretchBlt(Canvas, x, y, w, h, Next->Canvas(), sx, sy, sw, sh, SRCCOPY);
}

void EffectFrame::stretchPrev(int x, int y, int w, int h, int sx, int sy, int sw, int sh) const {
  // BlockEffect rejects a null Canvas or Next but lets a null Prev through, so the test for it has
  // to be here.
  if (Prev && w != 0 && h != 0 && sw != 0 && sh != 0)
    StretchBlt(Canvas, x, y, w, h, Prev->Canvas(), sx, sy, sw, sh, SRCCOPY);
}

void EffectFrame::canvasCopy(int x, int y, int w, int h, int sx, int sy) const {
  if (w > 0 && h > 0) BitBlt(Canvas, x, y, w, h, Canvas, sx, sy, SRCCOPY);
}

void EffectFrame::canvasStretchWhole(int x, int y, int w, int h) const {
  // The source is the full frame area of the canvas, so this must run before the target is drawn
  // over any of it.
  if (w != 0 && h != 0 && W != 0 && H != 0) StretchBlt(Canvas, x, y, w, h, Canvas, 0, 0, W, H, SRCCOPY);
}

namespace {

// Roll widths of the Unroll effects, for s of whole revealed: half the revealed
// part while it is short, half the rest near the end, a tenth of the frame between.
int rollFromStart(int s, int whole) {
  // For a whole of 200 the roll is 15 at s = 30, 20 at s = 100 and 10 at s = 180.
  if (s < whole / 5) return s / 2;
  // The roll is filled from the strip of equal width just beyond it, so roll and source together
  // need twice the width. Half the rest keeps both inside the frame: at s = 180 of 200 they take
  // 180 to 190 and 190 to 200.
  if (whole < s + whole / 5) return (whole - s) / 2;
  return whole / 10;
}
// Yields the same widths as rollFromStart, with the tests phrased on d, the part still covered,
// because the callers measure from that edge.
int rollFromEnd(int s, int whole) {
  const int d = whole - s;
  if (whole < d + whole / 5) return s / 2;
  if (d < whole / 5) return d / 2;
  return whole / 10;
}

void pageFlip(const EffectFrame& F, bool edgeLine) {
  // The page turns over the frame as given, not over its scaled size.
  const int W = F.Rect.Right - F.Rect.Left, H = F.Rect.Bottom - F.Rect.Top, half = W / 2;
  // The page's underside is always the target.
  F.stretch(half, 0, half, H, half, 0, half, H);
  // The x position of the turning page's free edge: it runs from the right side through the middle
  // at 50 percent to the left side.
  int edge = 0;
  if (F.P > 50) {
    // Second half: the target's left half unfolds leftwards from the middle. With W = 200 and 75
    // percent, w is 50 and the page covers 50 to 100.
    const int w = MulDiv(W, F.P - 50, 50) / 2;
    edge = half - w;
    F.stretch(edge, 0, w, H, 0, 0, half, H);
  } else {
    // First half: the right half of the previous picture narrows towards the middle, over the
    // target drawn above. With W = 200 and 25 percent, w is 50 and the page covers 100 to 150. At
    // 50 percent w is 0 and nothing is drawn.
    const int w = MulDiv(W, 50 - F.P, 100);
    edge = half + w;
    F.stretchPrev(half, 0, w, H, half, 0, half, H);
  }
  if (edgeLine) {
    TPen* pen = F.Canvas->Pen();
    pen->SetStyle(psSolid);
    // Mode, style, width and colour are all set because the canvas pen may hold anything from
    // earlier drawing. They are not restored afterwards.
    pen->SetMode(pmCopy);
    pen->SetWidth(1);
    pen->SetColor(clBlack);
    F.Canvas->MoveTo(edge, 0);
    F.Canvas->LineTo(edge, H);
  }
}

}  // namespace

// --- expanding ----------------------------------------------------------------
void ExpandFromLeft(const EffectFrame& F) { F.stretchWhole(0, 0, F.SW, F.H); }
void ExpandFromRight(const EffectFrame& F) { F.stretchWhole(F.W - F.SW, 0, F.SW, F.H); }
void ExpandFromTop(const EffectFrame& F) { F.stretchWhole(0, 0, F.W, F.SH); }
void ExpandFromBottom(const EffectFrame& F) { F.stretchWhole(0, F.H - F.SH, F.W, F.SH); }
void ExpandFromTopLeft(const EffectFrame& F) { F.stretchWhole(0, 0, F.SW, F.SH); }
void ExpandFromTopRight(const EffectFrame& F) { F.stretchWhole(F.W - F.SW, 0, F.SW, F.SH); }
void ExpandFromBottomLeft(const EffectFrame& F) { F.stretchWhole(0, F.H - F.SH, F.SW, F.SH); }
void ExpandFromBottomRight(const EffectFrame& F) { F.stretchWhole(F.W - F.SW, F.H - F.SH, F.SW, F.SH); }

// The target's rightmost SW columns are stretched so that their right end stays on the frame's
// right edge. With W = 200 and SW = 50, source 150 to 200 goes to -150 to 200. The overhang
// shrinks to nothing as SW reaches W, where the scale is 1:1.
void ExpandInFromLeft(const EffectFrame& F) {
  F.stretch(F.SW - F.W, 0, 2 * F.W - F.SW, F.H, F.W - F.SW, 0, F.SW, F.H);
}
void ExpandInFromRight(const EffectFrame& F) { F.stretch(0, 0, 2 * F.W - F.SW, F.H, 0, 0, F.SW, F.H); }
void ExpandInFromTop(const EffectFrame& F) {
  F.stretch(0, F.SH - F.H, F.W, 2 * F.H - F.SH, 0, F.H - F.SH, F.W, F.SH);
}
void ExpandInFromBottom(const EffectFrame& F) { F.stretch(0, 0, F.W, 2 * F.H - F.SH, 0, 0, F.W, F.SH); }
// Source and destination are both centred on W / 2: with W = 200 and SW = 100, columns 50 to 150
// are stretched over -100 to 300.
void ExpandInToVerticalCenter(const EffectFrame& F) {
  F.stretch(F.SW - F.W, 0, 3 * F.W - 2 * F.SW, F.H, (F.W - F.SW) / 2, 0, F.SW, F.H);
}
void ExpandInToHorizon(const EffectFrame& F) {
  F.stretch(0, F.SH - F.H, F.W, 3 * F.H - 2 * F.SH, 0, (F.H - F.SH) / 2, F.W, F.SH);
}
// Each half of the target is squeezed whole into SW / 2 columns at its own side, unlike
// WipeInFromSides, which uncovers the halves at full scale.
void ExpandInFromSides(const EffectFrame& F) {
  F.stretch(0, 0, F.SW / 2, F.H, 0, 0, F.W / 2, F.H);
  F.stretch(F.W - F.SW / 2, 0, F.SW / 2, F.H, F.W / 2, 0, F.W / 2, F.H);
}
void ExpandInFromTopAndBottom(const EffectFrame& F) {
  F.stretch(0, 0, F.W, F.SH / 2, 0, 0, F.W, F.H / 2);
  F.stretch(0, F.H - F.SH / 2, F.W, F.SH / 2, 0, F.H / 2, F.W, F.H / 2);
}
void ExpandOutFromHorizon(const EffectFrame& F) { F.stretchWhole(0, (F.H - F.SH) / 2, F.W, F.SH); }
void ExpandOutFromVerticalCenter(const EffectFrame& F) { F.stretchWhole((F.W - F.SW) / 2, 0, F.SW, F.H); }

// --- wiping -------------------------------------------------------------------
void WipeFromTopLeft(const EffectFrame& F) { F.copy(0, 0, F.SW, F.SH, 0, 0); }
void WipeFromTopRight(const EffectFrame& F) { F.copy(F.W - F.SW, 0, F.SW, F.SH, F.W - F.SW, 0); }
void WipeFromBottomLeft(const EffectFrame& F) { F.copy(0, F.H - F.SH, F.SW, F.SH, 0, F.H - F.SH); }
void WipeFromBottomRight(const EffectFrame& F) {
  F.copy(F.W - F.SW, F.H - F.SH, F.SW, F.SH, F.W - F.SW, F.H - F.SH);
}
void WipeInFromTopAndBottom(const EffectFrame& F) {
  F.copy(0, 0, F.W, F.SH / 2, 0, 0);
  F.copy(0, F.H - F.SH / 2, F.W, F.SH / 2, 0, F.H - F.SH / 2);
}
void WipeFromHorizon(const EffectFrame& F) {
  const int y = (F.H - F.SH) / 2;
  F.copy(0, y, F.W, F.SH, 0, y);
}
void WipeInFromSides(const EffectFrame& F) {
  F.copy(0, 0, F.SW / 2, F.H, 0, 0);
  F.copy(F.W - F.SW / 2, 0, F.SW / 2, F.H, F.W - F.SW / 2, 0);
}
void WipeOutFromVerticalCenter(const EffectFrame& F) {
  const int x = (F.W - F.SW) / 2;
  F.copy(x, 0, F.SW, F.H, x, 0);
}

// --- building up: the revealed part copied, the rest a stretched strip next to it
void BuildUpFromLeft(const EffectFrame& F) {
  F.copy(F.W - F.SW, 0, F.SW, F.H, F.W - F.SW, 0);
  // The strip is up to W / 10 columns just left of the revealed part, cut off at column 0. With W
  // = 200 and SW = 50, columns 130 to 150 are stretched over 0 to 150; with SW = 190 the ten
  // columns left are drawn unscaled.
  const int x = IntMax(F.W - F.SW - F.W / 10, 0);
  F.stretch(0, 0, F.W - F.SW, F.H, x, 0, F.W - F.SW - x, F.H);
}
void BuildUpFromRight(const EffectFrame& F) {
  F.copy(0, 0, F.SW, F.H, 0, 0);
  // The strip begins where the revealed part ends, and IntMin keeps it from reading past the frame
  // when less than a tenth is left.
  F.stretch(F.SW, 0, F.W - F.SW, F.H, F.SW, 0, IntMin(F.W - F.SW, F.W / 10), F.H);
}
void BuildUpFromTop(const EffectFrame& F) {
  F.copy(0, F.H - F.SH, F.W, F.SH, 0, F.H - F.SH);
  const int y = IntMax(F.H - F.SH - F.H / 10, 0);
  F.stretch(0, 0, F.W, F.H - F.SH, 0, y, F.W, F.H - F.SH - y);
}
void BuildUpFromBottom(const EffectFrame& F) {
  F.copy(0, 0, F.W, F.SH, 0, 0);
  F.stretch(0, F.SH, F.W, F.H - F.SH, 0, F.SH, F.W, IntMin(F.H - F.SH, F.H / 10));
}

// --- unrolling: a mirrored roll ahead of the revealed part ----------------------
void UnrollFromLeft(const EffectFrame& F) {
  // R is the roll's leading edge. With W = 200 and SW = 100 the roll is 20 wide, so source 120 to
  // 140 is drawn mirrored into 100 to 120.
  const int R = F.SW + rollFromStart(F.SW, F.W);
  MirroredStretchDraw(F.Canvas, TRect(F.SW, 0, R, F.H), F.Next, TRect(R, 0, 2 * R - F.SW, F.H), true, false);
  // Copied last because the mirrored draw widens its destination by one at each end, and the
  // revealed pixels must win there.
  F.copy(0, 0, F.SW, F.H, 0, 0);
}
void UnrollFromRight(const EffectFrame& F) {
  // D is the edge of the revealed part and L the roll's far edge to its left. With D = 100 and a
  // roll of 20, source 60 to 80 is mirrored into 80 to 100.
  const int D = F.W - F.SW, L = D - rollFromEnd(F.SW, F.W);
  MirroredStretchDraw(F.Canvas, TRect(L, 0, D, F.H), F.Next, TRect(2 * L - D, 0, L, F.H), true, false);
  F.copy(D, 0, F.W - D, F.H, D, 0);
}
void UnrollFromTop(const EffectFrame& F) {
  const int B = F.SH + rollFromStart(F.SH, F.H);
  MirroredStretchDraw(F.Canvas, TRect(0, F.SH, F.W, B), F.Next, TRect(0, B, F.W, 2 * B - F.SH), false, true);
  F.copy(0, 0, F.W, F.SH, 0, 0);
}
void UnrollFromBottom(const EffectFrame& F) {
  const int D = F.H - F.SH, T = D - rollFromEnd(F.SH, F.H);
  MirroredStretchDraw(F.Canvas, TRect(0, T, F.W, D), F.Next, TRect(0, 2 * T - D, F.W, T), false, true);
  F.copy(0, D, F.W, F.H - D, 0, D);
}

// --- sliding in and shrinking ---------------------------------------------------
void SlideInFromLeft(const EffectFrame& F) { F.copy(F.SW - F.W, 0, F.W, F.H, 0, 0); }
void SlideInFromRight(const EffectFrame& F) { F.copy(F.W - F.SW, 0, F.W, F.H, 0, 0); }
void SlideInFromTop(const EffectFrame& F) { F.copy(0, F.SH - F.H, F.W, F.H, 0, 0); }
void SlideInFromBottom(const EffectFrame& F) { F.copy(0, F.H - F.SH, F.W, F.H, 0, 0); }

// The top left SW x SH of the target is shown enlarged and settles to 1:1. A 200 x 100 frame at 50
// percent stretches 100 x 50 to 300 x 150, three times its size.
void ShrinkToTopLeft(const EffectFrame& F) {
  F.stretch(0, 0, 2 * F.W - F.SW, 2 * F.H - F.SH, 0, 0, F.SW, F.SH);
}
void ShrinkToTopRight(const EffectFrame& F) {
  F.stretch(F.SW - F.W, 0, 2 * F.W - F.SW, 2 * F.H - F.SH, F.W - F.SW, 0, F.SW, F.SH);
}
void ShrinkToBottomLeft(const EffectFrame& F) {
  F.stretch(0, F.SH - F.H, 2 * F.W - F.SW, 2 * F.H - F.SH, 0, F.H - F.SH, F.SW, F.SH);
}
void ShrinkToBottomRight(const EffectFrame& F) {
  F.stretch(F.SW - F.W, F.SH - F.H, 2 * F.W - F.SW, 2 * F.H - F.SH, F.W - F.SW, F.H - F.SH, F.SW, F.SH);
}
// The overhang is the same on both sides, so the magnification is stronger than in the corner
// variants: at 50 percent half the width covers twice the frame, four times its size.
void ShrinkToCenter(const EffectFrame& F) {
  F.stretch(F.SW - F.W, F.SH - F.H, 3 * F.W - 2 * F.SW, 3 * F.H - 2 * F.SH, (F.W - F.SW) / 2, (F.H - F.SH) / 2,
            F.SW, F.SH);
}

// --- quarters -------------------------------------------------------------------
void QuartersWipeInToCenter(const EffectFrame& F) {
  const int q = F.SW / 2, p = F.SH / 2;
  F.copy(0, 0, q, p, 0, 0);
  F.copy(0, F.H - p, q, p, 0, F.H - p);
  F.copy(F.W - q, F.H - p, q, p, F.W - q, F.H - p);
  F.copy(F.W - q, 0, q, p, F.W - q, 0);
}
void QuartersExpandToCenter(const EffectFrame& F) {
  const int q = F.SW / 2, p = F.SH / 2, w = F.W / 2, h = F.H / 2;
  F.stretch(0, 0, q, p, 0, 0, w, h);
  F.stretch(0, F.H - p, q, p, 0, h, w, h);
  F.stretch(F.W - q, F.H - p, q, p, w, h, w, h);
  F.stretch(F.W - q, 0, q, p, w, 0, w, h);
}
void QuartersSlideInToCenter(const EffectFrame& F) {
  const int q = F.SW / 2, p = F.SH / 2, w = F.W / 2, h = F.H / 2;
  // Each quarter enters from a different side: top left from the left, top right from above,
  // bottom right from the right and bottom left from below.
  F.copy(q - w, 0, w, h, 0, 0);
  F.copy(w, p - h, w, h, w, 0);
  F.copy(F.W - q, h, w, h, w, h);
  F.copy(0, F.H - p, w, h, 0, h);
}

// --- pushing what the canvas shows ----------------------------------------------
void PushLeftAndSlideOut(const EffectFrame& F) {
  // The canvas has to be shifted before the target is drawn over its right part. SW counts from
  // the start of the transition, so the canvas must show the unshifted picture at each call; a
  // picture already pushed would be moved again. With W = 200 and SW = 50, columns 50 to 200 move
  // to 0 to 150.
  F.canvasCopy(0, 0, F.W - F.SW, F.H, F.SW, 0);
  F.copy(F.W - F.SW, 0, F.SW, F.H, 0, 0);
}
void PushRightAndSlideOut(const EffectFrame& F) {
  F.canvasCopy(F.SW, 0, F.W - F.SW, F.H, 0, 0);
  // The target enters with its right edge first, so its last SW columns are the ones shown, joined
  // to the shifted picture at SW.
  F.copy(0, 0, F.SW, F.H, F.W - F.SW, 0);
}
void PushUpAndSlideOut(const EffectFrame& F) {
  F.canvasCopy(0, 0, F.W, F.H - F.SH, 0, F.SH);
  F.copy(0, F.H - F.SH, F.W, F.SH, 0, 0);
}
void PushDownAndSlideOut(const EffectFrame& F) {
  F.canvasCopy(0, F.SH, F.W, F.H - F.SH, 0, 0);
  F.copy(0, 0, F.W, F.SH, 0, F.H - F.SH);
}
void PushAndSqueezeLeft(const EffectFrame& F) {
  // Squeezes the full picture instead of shifting it, and so also needs the original picture on
  // the canvas at each call. At SW = W the width is 0, nothing is squeezed and the copy below
  // covers the frame.
  F.canvasStretchWhole(0, 0, F.W - F.SW, F.H);
  F.copy(F.W - F.SW, 0, F.SW, F.H, 0, 0);
}
void PushAndSqueezeRight(const EffectFrame& F) {
  F.canvasStretchWhole(F.SW, 0, F.W - F.SW, F.H);
  F.copy(0, 0, F.SW, F.H, F.W - F.SW, 0);
}
void PushAndSqueezeUp(const EffectFrame& F) {
  F.canvasStretchWhole(0, 0, F.W, F.H - F.SH);
  F.copy(0, F.H - F.SH, F.W, F.SH, 0, 0);
}
void PushAndSqueezeDown(const EffectFrame& F) {
  F.canvasStretchWhole(0, F.SH, F.W, F.H - F.SH);
  F.copy(0, 0, F.W, F.SH, 0, F.H - F.SH);
}

// --- page flips -----------------------------------------------------------------
void PageFlip(const EffectFrame& F) { pageFlip(F, false); }
void PageFlip2(const EffectFrame& F) { pageFlip(F, true); }

}  // namespace ie::detail
