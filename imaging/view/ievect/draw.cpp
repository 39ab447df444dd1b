// Drawing the objects of TVaradIvVect over the back buffer or into a bitmap:
// coordinates and pen widths in the target, the direct road, the work bitmap
// for transparent texts, shadows and highlighters, the ×2 supersampled road
// used without the antialiased painter, repaint and the full-quality redraw
// after a drag.
#include <algorithm>
#include <cstring>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/ievect.h"
#include "imaging/view/ievect/internal.h"
#include "platform/gdi.h"
#include "platform/regions.h"
#include "platform/windows.h"

using namespace ie::vect;

namespace {

bool isText(TIEVObjKind k) { return k == okText || k == okMemo; }

// Sets every colour of an object to one grey level for its alpha pass and puts them back after.
class AlphaColours {
 public:
  // Takes the grey level from the caller and clamps it to 0..255 before packing it into all three
  // colour bytes: level 128 gives 0x808080. The record is held by reference and changed in place,
  // so it must outlive this object and stay where it is in memory.
  AlphaColours(TIEVectObjectRec& r, int32_t level) : r_(r) {
    saved_[0] = r.PenColor, saved_[1] = r.BrushColor, saved_[2] = r.LabelBrushColor, saved_[3] = r.MemoBorderColor;
    const uint32_t g = uint32_t(std::clamp(level, 0, 255));
    const TColor grey = TColor(g | g << 8 | g << 16);
    r.PenColor = r.BrushColor = r.LabelBrushColor = r.MemoBorderColor = grey;
  }
  ~AlphaColours() {
    r_.PenColor = saved_[0], r_.BrushColor = saved_[1], r_.LabelBrushColor = saved_[2], r_.MemoBorderColor = saved_[3];
  }
  AlphaColours(const AlphaColours&) = delete;
  AlphaColours& operator=(const AlphaColours&) = delete;

 private:
  TIEVectObjectRec& r_;
  TColor saved_[4];
};

// Rectangles that do not meet give a result with Right <= Left or Bottom <= Top, not a normalised
// empty one. Callers test for exactly that before they use the width or height.
TRect intersect(const TRect& a, const TRect& b) {
  return TRect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom));
}

uint8_t* pixelRow(TIEBitmap* b, int y) { return static_cast<uint8_t*>(b->GetScanline(y)); }

}  // namespace

// ---------------------------------------------------------------------------
// Coordinates

int64_t TVaradIvVect::xBmp2Target(int64_t X, bool Zoomed, int Factor) {
  int64_t v = X;
  if (Zoomed) {
    // The view's tables cover the image; far coordinates are converted by the formula.
    if (X >= -kTargetLimit && X <= kTargetLimit)
      v = XBmp2Scr(int(X));
    else
      v = roundInt64((double(X) - std::nearbyint(viewX_ * zoomInvX_)) * zoomFactorX_ + offsetX_);
  }
  // The factor is applied after zooming and rounding, so a point on screen column 37 becomes 74 on
  // the x2 road. Each work position is thus an exact multiple of its target position.
  return toTarget(v * Factor);
}

int64_t TVaradIvVect::yBmp2Target(int64_t Y, bool Zoomed, int Factor) {
  int64_t v = Y;
  if (Zoomed) {
    if (Y >= -kTargetLimit && Y <= kTargetLimit)
      v = YBmp2Scr(int(Y));
    else
      v = roundInt64((double(Y) - std::nearbyint(viewY_ * zoomInvY_)) * zoomFactorY_ + offsetY_);
  }
  return toTarget(v * Factor);
}

int TVaradIvVect::zoomedPenWidth(const TIEVectObjectRec& Rec, int Factor) {
  // Stored widths reach 2^31 - 1: no target needs a pen wider than the
  // coordinates it may hold, and later sums must not overflow.
  if (!zoomObjectsWidth_) return int(std::clamp<int64_t>(Rec.PenWidth, 0, kTargetLimit));
  // Reads zoomingTarget_, so the caller has to set that flag before asking for a width. The
  // smaller of the two zooms decides when they differ.
  const double z = (zoomingTarget_ ? std::min(zoomFactorX_, zoomFactorY_) : 1.0) * Factor;
  // Rounds up and never goes below one pixel, so a thin line stays visible when zoomed out. At
  // zoom 0.5 a width of 3 gives 1.5 and then 2; at zoom 0.25 a width of 1 stays 1.
  return int(std::clamp(std::ceil(std::max(z * double(Rec.PenWidth), 1.0)), 1.0, double(kTargetLimit)));
}

bool TVaradIvVect::objectInView(const TIEVectObjectRec& Rec) {
  // The visible part of the image, in bitmap pixels.
  const int64_t l = sourceX_, t = sourceY_, r = int64_t(sourceX_) + sourceWidth_, b = int64_t(sourceY_) + sourceHeight_;
  // The corners may be stored in either order, as after a drag to the left or upwards, so they are
  // sorted before the comparison.
  const int64_t x1 = std::min(Rec.X1, Rec.X2), x2 = std::max(Rec.X1, Rec.X2);
  const int64_t y1 = std::min(Rec.Y1, Rec.Y2), y2 = std::max(Rec.Y1, Rec.Y2);
  // Touching counts as being in view. With the visible part starting at column 100, an object
  // ending at 100 is drawn and one ending at 99 is skipped.
  return !(x2 < l || x1 > r || y2 < t || y1 > b);
}

// ---------------------------------------------------------------------------
// The passes

void TVaradIvVect::PaintLayersTo(TIEBitmap* Bitmap, bool DrawGadgets, bool DrawBackground, const TRect* ClipRect) {
  TVaradIvView::PaintLayersTo(Bitmap, DrawGadgets, DrawBackground, ClipRect);
  // Objects belong on the screen's back buffer only; merged pictures take them through DrawObjects.
  if (Bitmap && Bitmap == backBuffer_ && !order_.empty()) DrawObjectsOverBack(Bitmap);
}

// Restarts the object count for this repaint, then paints the objects first and the grips and
// polyline points last, so that no object can cover them.
void TVaradIvVect::DrawObjectsOverBack(TIEBitmap* Target) {
  drawnCount_ = 0;
  DrawObjects(Target, false, -3, objAntialias_);
  if (TCanvas* c = Target->GetCanvas()) {
    DrawSelectionGrips(c);
    if (VectMouseInteract & ieVectMouseInteract(mivEditPolylinePoints)) DrawPolylinePoints(c);
  }
}

// Special handles select what is drawn: -3 takes all objects in the sequence of order_, -2 the
// last record, and -1 nothing. With Direct set, coordinates are not zoomed and the view test is
// skipped.
void TVaradIvVect::DrawObjects(TIEBitmap* Target, bool Direct, int hobj, bool Antialias) {
  if (ObjectsHidden || !Target || Target->GetWidth() <= 0 || Target->GetHeight() <= 0) return;
  // The blending in drawThroughWorkBitmap reads and writes three bytes per pixel, so other pixel
  // formats are refused here.
  if (Target->GetPixelFormat() != ie24RGB) return;
  std::vector<int32_t> handles;
  if (hobj == -3) {
    handles = order_;
  } else if (GetObject(hobj) && hobj != -1) {
    handles.push_back(hobj == -2 ? int32_t(records_.size()) - 1 : hobj);
  }
  // Fast drawing is tested first in the loop and sends each object down the direct road, so
  // shadows, highlights and transparent texts skip the costly work bitmaps during a drag.
  const bool fast = fastDrawing_ && FastDrawingAllowed;
  const bool superSampled = workBitmapDrawing_ && !order_.empty() && !IEGDIPlusAvailable();
  for (int32_t h : handles) {
    TIEVectObjectRec& rec = records_[size_t(h)];
    if (fast) {
      DrawObject(rec, h, false, 1, nullptr, !Direct, !Direct, Target);
    } else if (superSampled) {
      drawThroughWorkBitmap(rec, h, Target, Direct, Antialias ? 2 : 1);
    } else {
      // An object goes straight to the target if it has no shadow or highlight and is either
      // opaque or not a text. Other kinds can be transparent here because DrawObject hands
      // Transparency to the pen and brush.
      const bool plain = !rec.Shadow.Enabled && !rec.Highlight && (rec.Transparency == 255 || !isText(rec.Kind));
      if (plain)
        DrawObject(rec, h, false, 1, nullptr, !Direct, !Direct, Target);
      else
        drawThroughWorkBitmap(rec, h, Target, Direct, 1);
    }
  }
}

// Draws the object twice, once in its colours into work_ and once as grey levels into workAlpha_,
// then blends the first onto the target weighted by the second. Ratio is the number of work pixels
// per target pixel in each direction.
void TVaradIvVect::drawThroughWorkBitmap(TIEVectObjectRec& Rec, int hobj, TIEBitmap* Target, bool Direct, int Ratio) {
  if (ObjectsHidden || !(Rec.Style & ievsVisible)) return;
  if (!Direct && !objectInView(Rec)) return;
  const int tw = Target->GetWidth(), th = Target->GetHeight();
  const bool shadow = Rec.Shadow.Enabled;
  zoomingTarget_ = !Direct;
  // Only the object's own region of the work bitmap is ever touched: its
  // reach, the shadow's margin around it, and the target's bounds.
  TRect reach = objectReach(Rec, Ratio, !Direct);
  int shadowMargin = 0;
  if (shadow) {
    // Called without a bitmap, for its return value: the margin the shadow needs on each side.
    // Offsets and radius are multiplied by Ratio because reach is measured in work pixels.
    shadowMargin = IEAddSoftShadow(nullptr, Rec.Shadow.OffsetX * Ratio, Rec.Shadow.OffsetY * Ratio,
                                   Rec.Shadow.Radius * Ratio, 0, 0, 0, 0, 0, Rec.Shadow.Intensity);
    reach = TRect(reach.Left - shadowMargin, reach.Top - shadowMargin, reach.Right + shadowMargin,
                  reach.Bottom + shadowMargin);
  }
  TRect region = intersect(reach, TRect(0, 0, tw * Ratio, th * Ratio));
  if (Ratio > 1) {
    // Whole target pixels only.
    region.Left -= region.Left % Ratio;
    region.Top -= region.Top % Ratio;
    // Rounds the far edges up to a multiple of Ratio: with 2, a right edge of 9 becomes 10 and 8
    // stays 8. The bounds tw * Ratio and th * Ratio are multiples themselves, so this cannot pass
    // the target's edge.
    region.Right += (Ratio - region.Right % Ratio) % Ratio;
    region.Bottom += (Ratio - region.Bottom % Ratio) % Ratio;
  }
  // An object wholly outside the target ends here, before any work bitmap is allocated or cleared.
  if (region.Right <= region.Left || region.Bottom <= region.Top) return;
  const int ww = region.Right - region.Left, wh = region.Bottom - region.Top;
  // The work bitmaps only grow: an object uses their top-left ww x wh pixels.
  auto prepare = [&](std::unique_ptr<TIEBitmap>& b) {
    if (!b) {
      b = std::make_unique<TIEBitmap>();
      b->Location = ieTBitmap;
    }
    // Takes the larger of the needed and the present size in each direction, so a wide object
    // followed by a tall one does not shrink the bitmap and force another allocation later.
    if (b->GetWidth() < ww || b->GetHeight() < wh || b->GetPixelFormat() != ie24RGB)
      b->Allocate(std::max(ww, b->GetWidth()), std::max(wh, b->GetHeight()), ie24RGB);
    TCanvas* c = b->GetCanvas();
    if (!c) return false;
    // Shifts the origin so that drawing at (region.Left, region.Top) lands on work pixel (0, 0).
    SetViewportOrgEx(c, -region.Left, -region.Top, nullptr);
    // The canvas is reused, so the clip left by the previous object has to go first; intersecting
    // with it would cut this object to the overlap of both regions.
    SelectClipRgn(c, nullptr);
    // The clip is given in logical coordinates and therefore relies on the origin set above. It
    // confines drawing to the ww x wh pixels in use, even when the bitmap is larger.
    IntersectClipRect(c, region.Left, region.Top, region.Right, region.Bottom);
    return true;
  };
  if (!prepare(work_) || !prepare(workAlpha_)) return;
  const TIERGB pen = IEColorToIERGB(Rec.PenColor);
  uint8_t* first = pixelRow(work_.get(), 0);
  // The colour bitmap starts out filled with the pen colour, so smoothed edge pixels mix with the
  // object's own colour and not with remains of an earlier object. One row is built pixel by pixel
  // and then copied to the others.
  for (int x = 0; x < ww; ++x) first[3 * x] = pen.b, first[3 * x + 1] = pen.g, first[3 * x + 2] = pen.r;
  for (int y = 0; y < wh; ++y) {
    if (y > 0) std::memcpy(pixelRow(work_.get(), y), first, size_t(ww) * 3);
    // Zero alpha means that the target is left alone, so whatever the alpha pass does not touch
    // stays unchanged in the blend.
    std::memset(pixelRow(workAlpha_.get(), y), 0, size_t(ww) * 3);
  }
  if (Rec.Highlight) {
    // The highlighter works on what lies under it.
    for (int y = 0; y < wh; ++y) {
      uint8_t* d = pixelRow(work_.get(), y);
      const uint8_t* s = pixelRow(Target, (region.Top + y) / Ratio);
      // Each target pixel is repeated Ratio times in both directions: with Ratio 2, work columns
      // 10 and 11 both read target column 5.
      for (int x = 0; x < ww; ++x) std::memcpy(d + 3 * x, s + 3 * ((region.Left + x) / Ratio), 3);
    }
  }
  // Both passes need the region's corner as origin. The old value is put back before the test of
  // drawn, so it is restored when nothing was drawn too.
  const TPoint savedOrigin = targetOrigin_;
  targetOrigin_ = TPoint{region.Left, region.Top};
  const bool drawn = DrawObject(Rec, hobj, false, Ratio, work_.get(), !Direct, false, work_.get());
  if (drawn) {
    // Lives until the end of this block, so the object's real colours are back before anything
    // after the alpha pass reads them.
    const AlphaColours grey(Rec, Rec.Transparency);
    // The alpha pass writes DrawnRect and DrawnPenWidth again. The values of the colour pass are
    // kept, since the blend area below is computed from them.
    const TRect keepDrawn = Rec.DrawnRect;
    const int keepPen = Rec.DrawnPenWidth;
    DrawObject(Rec, hobj, true, Ratio, workAlpha_.get(), !Direct, false, workAlpha_.get());
    Rec.DrawnRect = keepDrawn;
    Rec.DrawnPenWidth = keepPen;
    // DrawObject counts each successful call; the two passes are one object, so one count is taken
    // back.
    --drawnCount_;
  }
  targetOrigin_ = savedOrigin;
  zoomingTarget_ = true;
  if (!drawn) return;
  ++workBitmapPasses_;

  // What to blend: the drawn extent grown by the pen, within the region. On the
  // x2 road it is not shrunk by two work pixels a side: the smoothed fringe of
  // a thin outline lies on the extent's edge, and shrinking would cut it off.
  TRect blendArea(Rec.DrawnRect.Left - Rec.DrawnPenWidth - 1, Rec.DrawnRect.Top - Rec.DrawnPenWidth - 1,
                  Rec.DrawnRect.Right + Rec.DrawnPenWidth + 2, Rec.DrawnRect.Bottom + Rec.DrawnPenWidth + 2);
  // A highlight blends its whole region, and the alpha bitmap alone decides which pixels change.
  if (Rec.Highlight) blendArea = region;
  // The colours and the alpha to blend, and where their pixel (0, 0) lies in the region.
  TIEBitmap* colours = work_.get();
  TIEBitmap* alphas = workAlpha_.get();
  // Bytes from one alpha value to the next: 3 in the 24-bit workAlpha_, whose grey pixels hold the
  // level in each channel, and 1 in the 8-bit channel used with a shadow.
  int alphaStep = 3;
  TPoint origin{region.Left, region.Top};
  TSize size{ww, wh};
  if (shadow) {
    // The shadow is cast on a copy of what can show of it (the drawn extent
    // and the shadow's margin), the drawn alpha as its alpha channel.
    const TRect cast = intersect(TRect(blendArea.Left - shadowMargin, blendArea.Top - shadowMargin,
                                       blendArea.Right + shadowMargin, blendArea.Bottom + shadowMargin),
                                 region);
    if (cast.Right <= cast.Left || cast.Bottom <= cast.Top) return;
    const int cw = cast.Right - cast.Left, ch = cast.Bottom - cast.Top;
    if (!shadowWork_) {
      shadowWork_ = std::make_unique<TIEBitmap>();
      shadowWork_->Location = ieMemory;
    }
    // Unlike the other work bitmaps this one is sized exactly, because the shadow function
    // receives the bitmap as a whole. Its alpha channel is checked separately below and must have
    // the same size.
    if (shadowWork_->GetWidth() != cw || shadowWork_->GetHeight() != ch) shadowWork_->Allocate(cw, ch, ie24RGB);
    TIEBitmap* a = shadowWork_->GetAlphaChannel();
    if (a->GetWidth() != cw || a->GetHeight() != ch) a->Allocate(cw, ch, ie8g);
    const int sx = cast.Left - region.Left, sy = cast.Top - region.Top;
    for (int y = 0; y < ch; ++y) {
      std::memcpy(pixelRow(shadowWork_.get(), y), pixelRow(work_.get(), sy + y) + 3 * size_t(sx), size_t(cw) * 3);
      const uint8_t* src = pixelRow(workAlpha_.get(), sy + y) + 3 * size_t(sx);
      uint8_t* d = pixelRow(a, y);
      for (int x = 0; x < cw; ++x) d[x] = src[3 * x];
    }
    // Only the drawn extent casts the shadow. It is passed relative to the copy and with inclusive
    // far edges: if cast starts at 40 and local spans 50 to 60, the call gets 10 and 19.
    const TRect local = intersect(blendArea, cast);
    if (local.Right > local.Left && local.Bottom > local.Top) {
      const TIERGB& sc = Rec.Shadow.Color;
      IEAddSoftShadow(shadowWork_.get(), Rec.Shadow.OffsetX * Ratio, Rec.Shadow.OffsetY * Ratio,
                      Rec.Shadow.Radius * Ratio, local.Left - cast.Left, local.Top - cast.Top,
                      local.Right - cast.Left - 1, local.Bottom - cast.Top - 1,
                      uint32_t(sc.r) << 16 | uint32_t(sc.g) << 8 | sc.b, Rec.Shadow.Intensity);
    }
    // From here on the blend reads the copy with its shadow, so the origin, size and alpha step
    // must change along with the bitmaps.
    colours = shadowWork_.get();
    alphas = shadowWork_->GetAlphaChannel();
    alphaStep = 1;
    origin = TPoint{cast.Left, cast.Top};
    size = TSize{cw, ch};
    // The shadow falls outside the drawn extent, so the area to blend grows to the whole copy.
    blendArea = cast;
  }
  // The row pointers below are computed without bounds checks; this cut keeps them inside both the
  // work bitmaps and the target.
  blendArea = intersect(blendArea, region);
  if (blendArea.Right <= blendArea.Left || blendArea.Bottom <= blendArea.Top) return;
  if (Ratio == 1) {
    // One work pixel per target pixel: straight along the rows.
    for (int y = blendArea.Top; y < blendArea.Bottom; ++y) {
      const uint8_t* w = pixelRow(colours, y - origin.Y) + 3 * size_t(blendArea.Left - origin.X);
      const uint8_t* al = pixelRow(alphas, y - origin.Y) + size_t(alphaStep) * size_t(blendArea.Left - origin.X);
      uint8_t* d = pixelRow(Target, y) + 3 * size_t(blendArea.Left);
      for (int x = blendArea.Left; x < blendArea.Right; ++x, w += 3, al += alphaStep, d += 3) {
        const int a = *al;
        if (a == 0) continue;
        if (a == 255) {
          d[0] = w[0], d[1] = w[1], d[2] = w[2];
          continue;
        }
        // Weighted mean of object and target. With alpha 128, a value of 200 over 100 gives (200 *
        // 128 + 100 * 127) / 255 = 150.
        const int inv = 255 - a;
        d[0] = uint8_t((w[0] * a + d[0] * inv) / 255);
        d[1] = uint8_t((w[1] * a + d[1] * inv) / 255);
        d[2] = uint8_t((w[2] * a + d[2] * inv) / 255);
      }
    }
    return;
  }
  // Shadowed objects are left to the general loop: their copy may begin on an odd work pixel and
  // has one alpha byte per pixel, while this loop needs whole blocks and steps of three.
  if (Ratio == 2 && !shadow) {
    // Blocks of 2 x 2 work pixels, all inside the region (it starts and ends
    // on whole target pixels).
    const TRect blocks(blendArea.Left / 2, blendArea.Top / 2, (blendArea.Right + 1) / 2, (blendArea.Bottom + 1) / 2);
    for (int ty = blocks.Top; ty < blocks.Bottom; ++ty) {
      const int y = 2 * ty - origin.Y;
      const uint8_t* w0 = pixelRow(colours, y) + 3 * size_t(2 * blocks.Left - origin.X);
      const uint8_t* w1 = pixelRow(colours, y + 1) + 3 * size_t(2 * blocks.Left - origin.X);
      const uint8_t* a0 = pixelRow(alphas, y) + 3 * size_t(2 * blocks.Left - origin.X);
      const uint8_t* a1 = pixelRow(alphas, y + 1) + 3 * size_t(2 * blocks.Left - origin.X);
      uint8_t* d = pixelRow(Target, ty) + 3 * size_t(blocks.Left);
      for (int tx = blocks.Left; tx < blocks.Right; ++tx, w0 += 6, w1 += 6, a0 += 6, a1 += 6, d += 3) {
        // The alphas of the block's four work pixels: upper left, upper right, lower left and
        // lower right.
        const int p = a0[0], q = a0[3], r = a1[0], t = a1[3];
        const int sa = p + q + r + t;
        if (sa == 0) continue;
        // The target keeps what the four pixels leave uncovered. If two are opaque black and two
        // empty, sa and inv are both 510, and a target value of 200 becomes 200 * 510 / 1020 =
        // 100.
        const int inv = 4 * 255 - sa;
        for (int c = 0; c < 3; ++c)
          d[c] = uint8_t((w0[c] * p + w0[c + 3] * q + w1[c] * r + w1[c + 3] * t + d[c] * inv) / (4 * 255));
      }
    }
    return;
  }
  // Onto the target, scaled down by the ratio (a box filter over each block).
  const int tx1 = blendArea.Left / Ratio, ty1 = blendArea.Top / Ratio;
  const int tx2 = (blendArea.Right + Ratio - 1) / Ratio, ty2 = (blendArea.Bottom + Ratio - 1) / Ratio;
  const int n = Ratio * Ratio;
  for (int ty = ty1; ty < ty2; ++ty) {
    uint8_t* d = pixelRow(Target, ty) + 3 * size_t(tx1);
    for (int tx = tx1; tx < tx2; ++tx, d += 3) {
      int sa = 0, sb = 0, sg = 0, sr = 0;
      for (int j = 0; j < Ratio; ++j) {
        const int y = ty * Ratio + j - origin.Y;
        // A block can stick out of the shadow copy. The pixels outside are skipped and so count as
        // transparent, because the divisor still covers all n pixels of the block.
        if (y < 0 || y >= size.cy) continue;
        const uint8_t* w = pixelRow(colours, y);
        const uint8_t* al = pixelRow(alphas, y);
        for (int i = 0; i < Ratio; ++i) {
          const int x = tx * Ratio + i - origin.X;
          if (x < 0 || x >= size.cx) continue;
          const int a = al[alphaStep * x];
          sa += a;
          // Colours are summed already multiplied by their alpha, so transparent pixels add
          // nothing of their colour to the mean.
          sb += w[3 * x] * a, sg += w[3 * x + 1] * a, sr += w[3 * x + 2] * a;
        }
      }
      if (sa == 0) continue;
      const int inv = 255 * n - sa;
      d[0] = uint8_t((sb + d[0] * inv) / (255 * n));
      d[1] = uint8_t((sg + d[1] * inv) / (255 * n));
      d[2] = uint8_t((sr + d[2] * inv) / (255 * n));
    }
  }
}

// Draws one object in one pass and records its extent and pen width for drawThroughWorkBitmap.
// Returns false if it is hidden, out of view or has no canvas, and true even when an event handler
// did the drawing.
bool TVaradIvVect::DrawObject(TIEVectObjectRec& Rec, int hobj, bool DrawingAlpha, int Factor, TIEBitmap* AlphaTarget,
                              bool Zoomed, bool Clip, TIEBitmap* Target) {
  (void)AlphaTarget;
  if (ObjectsHidden || !Target) return false;
  if (!(Rec.Style & ievsVisible)) return false;
  if (Clip && !objectInView(Rec)) return false;
  TCanvas* canvas = Target->GetCanvas();
  if (!canvas) return false;
  // The coordinate and pen helpers depend on this flag, so it is set for the duration of the call
  // and restored at the end for the caller.
  const bool savedZooming = zoomingTarget_;
  zoomingTarget_ = Zoomed;
  // Changes the record itself, not a copy, and has to come before zoomedPenWidth reads the width.
  if (Rec.Highlight) Rec.PenWidth = 1;
  const int pw = zoomedPenWidth(Rec, Factor);
  const int32_t x1 = int32_t(xBmp2Target(Rec.X1, Zoomed, Factor)), y1 = int32_t(yBmp2Target(Rec.Y1, Zoomed, Factor));
  const int32_t x2 = int32_t(xBmp2Target(Rec.X2, Zoomed, Factor)), y2 = int32_t(yBmp2Target(Rec.Y2, Zoomed, Factor));
  const TRect t(x1, y1, x2, y2);
  // Smoothing is switched off while fast drawing is on, whatever objAntialias_ says.
  TIECanvas c(canvas, TIEHighQuality(objAntialias_ && !fastDrawing_), TIEAntialias(true));
  c.Pen->SetMode(pmCopy);
  c.Pen->SetStyle(Rec.PenStyle);
  c.Pen->SetWidth(float(pw));
  c.Pen->SetColor(Rec.PenColor);
  c.Pen->SetTransparency(Rec.Transparency);
  c.Pen->SetLineJoin(IELineJoinRound);
  c.Brush->SetTransparency(Rec.Transparency);
  c.Brush->SetColor(Rec.BrushColor);
  c.Brush->SetStyle(Rec.BrushStyle);
  Rec.DrawnRect = emptyExtent();
  Rec.DrawnPenWidth = pw;
  // Starts as the box around the two converted corners. This is what DrawnRect holds when a
  // handler takes over the drawing, since drawKind is then not called.
  TRect extent = emptyExtent();
  IEExtendRect(extent, x1, y1);
  IEExtendRect(extent, x2, y2);
  bool handled = false;
  // On the work bitmap road the handler is called for the colour pass and again for the alpha
  // pass, told apart by DrawingAlpha. Changes it makes to r are not read back.
  if (OnBeforeDrawObject) {
    TRect r(x1, y1, x2, y2);
    OnBeforeDrawObject(this, hobj, Target->GetTBitmap(), r, DrawingAlpha, handled);
  }
  if (!handled) {
    // Gives drawKind the corner box to start from; the extent is then read back, so that whatever
    // drawKind stores there is what counts.
    Rec.DrawnRect = extent;
    drawKind(Rec, c, DrawingAlpha, Factor, Zoomed, t, pw, Target);
    extent = Rec.DrawnRect;
  }
  Rec.DrawnRect = extent;
  ++drawnCount_;
  if (OnAfterDrawObject) {
    TRect r(x1, y1, x2, y2);
    bool h = false;
    OnAfterDrawObject(this, hobj, Target->GetTBitmap(), r, DrawingAlpha, h);
  }
  zoomingTarget_ = savedZooming;
  return true;
}

// ---------------------------------------------------------------------------
// Repaint

void TVaradIvVect::Paint() {
  // Where fast drawing is not allowed it never starts: a drag then draws at
  // full quality throughout, smoothing included, rather than half fast.
  if (!redrawTimer_->Enabled() && !fastDrawing_ && FastDrawingAllowed && IEIsMouseButtonDown()) {
    // Set before the inherited paint below, so this repaint is already a fast one. The timer
    // started with it is what ends the fast mode.
    fastDrawing_ = true;
    redrawTimer_->SetEnabled(true);
  }
  TVaradIvView::Paint();
  // The repaint has covered the hint, whatever change it shows: the pixels
  // kept from under the hint are stale now and must never be put back. Unless
  // a change is being processed the hint comes back at the last mouse
  // position, while a measure is on (DrawMeasureHint draws nothing otherwise),
  // shown before this paint or not.
  hintSave_->SetSize(1, 1);
  if (ChangeKind() == 0 && hintMouse_.X != kUndefinedPoint) DrawMeasureHint(hintMouse_.X, hintMouse_.Y);
}

// While a mouse button is down each tick does nothing and the timer keeps running. The first tick
// after release stops it and repaints; fastDrawing_ must be cleared before Update, or that repaint
// would be fast again.
void TVaradIvVect::RedrawTimer(TObject*) {
  if (IEIsMouseButtonDown()) return;
  redrawTimer_->SetEnabled(false);
  fastDrawing_ = false;
  Update();
}

// The setting matters only where IEGDIPlusAvailable() is false, as DrawObjects tests both.
void TVaradIvVect::SetWorkBitmapDrawing(bool Value) {
  workBitmapDrawing_ = Value;
  Update();
}

void TVaradIvVect::SetObjAntialias(bool Value) {
  objAntialias_ = Value;
  Update();
}

void TVaradIvVect::SetZoomObjectsWidth(bool Value) {
  zoomObjectsWidth_ = Value;
  Update();
}

void TVaradIvVect::SetBitmapResampleFilter(TResampleFilter Value) {
  bitmapResampleFilter_ = Value;
  Update();
}

// ---------------------------------------------------------------------------
// Grips, polyline points and rubber bands

TPicture* TVaradIvVect::ObjGripImage() {
  if (!gripImage_) gripImage_ = std::make_unique<TPicture>();
  return gripImage_.get();
}

// ObjGripSize is half the side of a grip, so it becomes half the larger dimension: a 16 x 24
// picture gives 12. An empty picture leaves the size as it was.
void TVaradIvVect::SetObjGripImage(const TPicture* Value) {
  ObjGripImage()->Assign(Value);
  if (gripImage_->Width() > 0 || gripImage_->Height() > 0)
    ObjGripSize = std::max(gripImage_->Width(), gripImage_->Height()) / 2;
}

void TVaradIvVect::drawGrip(TIECanvas& C, int X, int Y) {
  const int s = ObjGripSize;
  // Tests gripImage_ directly and not through ObjGripImage(), which would create an empty picture
  // just by drawing.
  if (gripImage_ && gripImage_->Graphic() && !gripImage_->Graphic()->Empty()) {
    const int w = gripImage_->Width(), h = gripImage_->Height();
    C.Canvas->Draw(X - w / 2, Y - h / 2, gripImage_->Graphic());
    return;
  }
  if (ObjGripShape == 0)
    C.Rectangle(X - s, Y - s, X + s, Y + s);
  else
    C.Ellipse(X - s, Y - s, X + s, Y + s);
}

void TVaradIvVect::drawObjectGrips(TIECanvas& C, TIEVectObjectRec& Rec) {
  if (!(Rec.Style & ievsSelectable)) return;
  auto tx = [&](int64_t x) { return int(xBmp2Target(x, true, 1)); };
  auto ty = [&](int64_t y) { return int(yBmp2Target(y, true, 1)); };
  // An angle has a grip on each defined point; points still marked kUndefinedPoint are skipped.
  if (Rec.Kind == okAngle) {
    for (const TPoint& p : Rec.AnglePoints)
      if (p.X != kUndefinedPoint) drawGrip(C, tx(p.X), ty(p.Y));
  } else if (Rec.Kind == okLine || Rec.Kind == okRuler || Rec.Kind == okLineLabel) {
    drawGrip(C, tx(Rec.X1), ty(Rec.Y1));
    drawGrip(C, tx(Rec.X2), ty(Rec.Y2));
  } else {
    const int l = tx(Rec.X1), t = ty(Rec.Y1), r = tx(Rec.X2), b = ty(Rec.Y2);
    // The midpoints are summed in 64 bits because two large screen coordinates could overflow an
    // int.
    const int mx = int((int64_t(l) + r) / 2), my = int((int64_t(t) + b) / 2);
    for (TPoint p : {TPoint{l, t}, TPoint{r, t}, TPoint{r, b}, TPoint{l, b}, TPoint{mx, t}, TPoint{mx, b},
                     TPoint{l, my}, TPoint{r, my}})
      drawGrip(C, p.X, p.Y);
  }
  if (CenterGrip) {
    const int l = tx(std::min(Rec.X1, Rec.X2)), r = tx(std::max(Rec.X1, Rec.X2));
    const int t = ty(std::min(Rec.Y1, Rec.Y2)), b = ty(std::max(Rec.Y1, Rec.Y2));
    const int cx = int((int64_t(l) + r) / 2), cy = int((int64_t(t) + b) / 2), s = ObjGripSize;
    // The centre grip is a diamond, which sets it apart from the other grips, and is added for
    // every selectable kind, lines included.
    C.Polygon({TPoint{cx, cy - s}, TPoint{cx + s, cy}, TPoint{cx, cy + s}, TPoint{cx - s, cy}});
  }
}

void TVaradIvVect::DrawSelectionGrips(TCanvas* Canvas) {
  if (!Canvas || selected_.empty()) return;
  zoomingTarget_ = true;
  TIECanvas c(Canvas, TIEHighQuality(true), TIEAntialias(true));
  c.Pen->SetMode(gripPen_->Mode());
  c.Pen->SetStyle(gripPen_->Style());
  c.Pen->SetWidth(float(gripPen_->Width()));
  c.Pen->SetColor(gripPen_->Color());
  c.Pen->SetTransparency(180);
  c.Brush->SetColor(gripBrush_->Color());
  c.Brush->SetStyle(gripBrush_->Style());
  c.Brush->SetTransparency(180);
  for (int32_t h : selected_) {
    TIEVectObjectRec* r = GetObject(h);
    if (r && objectInView(*r)) drawObjectGrips(c, *r);
  }
}

// Works only when exactly one object is selected and it is a polyline.
void TVaradIvVect::DrawPolylinePoints(TCanvas* Canvas) {
  if (!Canvas || selected_.size() != 1) return;
  TIEVectObjectRec* r = GetObject(selected_[0]);
  if (!r || r->Kind != okPolyline) return;
  TIECanvas c(Canvas, TIEHighQuality(true), TIEAntialias(true));
  c.Pen->SetColor(0);
  c.Brush->SetStyle(bsSolid);
  c.Brush->SetColor(TColor(0x0000FF));
  // PolyScreenPoints are used as they stand, with no conversion through xBmp2Target.
  for (const TPoint& p : r->PolyScreenPoints) c.Ellipse(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
}

namespace {
// Draws on the window's surface with the rubber-band pen; nothing without a window.
template <class F>
void onWindow(TVaradIvVect* view, TPen* pen, F draw) {
  if (!view->HasParentWindow() || !view->HandleAllocated()) return;
  HDC dc = GetDC(view);
  if (!dc) return;
  dc->Pen()->Assign(pen);
  // A clear brush leaves the inside of a rubber-band ellipse unfilled, so the picture shows
  // through.
  dc->Brush()->SetStyle(bsClear);
  draw(dc);
  ReleaseDC(view, dc);
}
}  // namespace

void TVaradIvVect::DrawNewLine(bool Erase) {
  const TPoint a = MouseDownPoint, b = DragPoint;
  // With pmNot, drawing the same line a second time restores the pixels, so erasing falls through
  // to the drawing below and needs unchanged end points. Other pen modes cannot be undone that way
  // and need a repaint.
  if (Erase && rubberBandPen_->Mode() != pmNot) {
    // One pixel of margin on each side; the far edges get 2 because they are exclusive. A line
    // from (10, 10) to (20, 15) invalidates 9 to 22 across and 9 to 17 down.
    const TRect r(std::min(a.X, b.X) - 1, std::min(a.Y, b.Y) - 1, std::max(a.X, b.X) + 2, std::max(a.Y, b.Y) + 2);
    if (HandleAllocated()) ::InvalidateRect(this, &r, false);
    return;
  }
  onWindow(this, rubberBandPen_.get(), [&](HDC dc) {
    dc->MoveTo(a.X, a.Y);
    dc->LineTo(b.X, b.Y);
  });
}

void TVaradIvVect::DrawNewBox(bool Erase) {
  const TPoint a = MouseDownPoint, b = DragPoint;
  if (Erase && rubberBandPen_->Mode() != pmNot) {
    // The line's invalidated rectangle spans the same two corners, so it covers the box as well.
    DrawNewLine(true);
    return;
  }
  onWindow(this, rubberBandPen_.get(), [&](HDC dc) {
    dc->MoveTo(a.X, a.Y);
    dc->LineTo(b.X, a.Y);
    dc->LineTo(b.X, b.Y);
    dc->LineTo(a.X, b.Y);
    dc->LineTo(a.X, a.Y);
  });
}

void TVaradIvVect::DrawNewEllipse(bool Erase) {
  const TPoint a = MouseDownPoint, b = DragPoint;
  if (Erase && rubberBandPen_->Mode() != pmNot) {
    DrawNewLine(true);
    return;
  }
  onWindow(this, rubberBandPen_.get(), [&](HDC dc) {
    // The corners are sorted, and 1 is added because the right and bottom edges of the bounding
    // box are exclusive.
    dc->Ellipse(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1);
  });
}
