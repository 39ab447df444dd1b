// What the view draws around its layers: frames, grips and rotation centres,
// the dimmed canvas outside the current layer, the selection fill and shade,
// the pixel grid; and the layers merged at 100 % into one bitmap.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/iegdiplus.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/gdi.h"

using ie::view::roundInt;
using ie::view::truncInt;

namespace {
// Places and paints what surrounds the layers, and merges the layers into one bitmap.
// GetLayerGripRects is the single source of grip positions, so what is painted and what
// GetLayerGripAt finds under the mouse agree. The selection fill and the pixel grid follow the
// current layer's DrawnRect and DrawnSourceRect, which must match what was last drawn.
// LayersDrawTo borrows the view's own zoom, origin and extents to paint at 100 %, and a local
// object's destructor puts them back; LayersFlatten uses it and then replaces the layers with the
// result.
TPoint midpoint(const TPoint& a, const TPoint& b) { return TPoint((a.X + b.X) / 2, (a.Y + b.Y) / 2); }

bool has(TIEMouseInteract set, TIEMouseInteractItem item) { return (set & ieMouseInteract(item)) != 0; }
}  // namespace

// ---------------------------------------------------------------------------
// Grips

std::array<TRect, 9> TVaradIvView::GetLayerGripRects(int Index) {
  std::array<TRect, 9> rects{};
  TIELayer* l = GetLayer(Index);
  if (!l) return rects;
  std::array<TPoint, 4> c;
  // A turned layer no longer matches an upright rectangle, so its corners are used. Both sources
  // must run top left, top right, bottom right, bottom left, as the midpoints below depend on that
  // order.
  if (l->Rotate != 0) {
    c = l->Corners;
  } else {
    const TRect& r = l->ScreenRect;
    c = {TPoint(r.Left, r.Top), TPoint(r.Right, r.Top), TPoint(r.Right, r.Bottom), TPoint(r.Left, r.Bottom)};
  }
  // The order is a contract with GetLayerGripAt, which returns index + 1: corners 1 to 4 clockwise
  // from the top left, then left, right, top and bottom side as 5 to 8, and the rotation centre as
  // 9.
  const TPoint centres[8] = {c[0], c[1], c[2], c[3], midpoint(c[3], c[0]), midpoint(c[1], c[2]),
                             midpoint(c[0], c[1]), midpoint(c[2], c[3])};
  const int s = LayerGripSize;
  // LayerGripSize is half the side: 5 gives a square of 10 around the point.
  for (int i = 0; i < 8; ++i) rects[size_t(i)] = TRect(centres[i].X - s, centres[i].Y - s, centres[i].X + s, centres[i].Y + s);
  const int bw = l->Bitmap->GetWidth(), bh = l->Bitmap->GetHeight();
  // The centre is stored as a fraction of the bitmap: 0.25 of a width of 200 is column 50, which
  // is then converted to the screen.
  const int rx = l->ConvXBmp2Scr(truncInt(bw * l->RotateCenterX)), ry = l->ConvYBmp2Scr(truncInt(bh * l->RotateCenterY));
  rects[8] = TRect(rx - s, ry - s, rx + s, ry + s);
  return rects;
}

int TVaradIvView::GetLayerGripAt(int X, int Y) {
  const std::array<TRect, 9> rects = GetLayerGripRects(layersCurrent_);
  // The first hit wins, so where grips overlap on a small layer a corner comes before a side and
  // both come before the rotation centre.
  for (int i = 0; i < 9; ++i) {
    const TRect& r = rects[size_t(i)];
    if (IEPointInRect(X, Y, r.Left, r.Top, r.Right, r.Bottom)) return i + 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Gadget painters

void TVaradIvView::DrawLayerBox(TIEBitmap* Bitmap, int Index) {
  TIELayer* l = GetLayer(Index);
  if (!l || !Bitmap) return;
  // A handler replaces the built-in box entirely.
  if (OnDrawLayerBox) {
    OnDrawLayerBox(this, Bitmap->GetTBitmap(), Index);
    return;
  }
  TCanvas* canvas = Bitmap->GetCanvas();
  if (!canvas) return;
  TPen* pen = canvas->Pen();
  TBrush* brush = canvas->Brush();
  pen->SetStyle(psDot);
  // Inverting keeps the outline visible on dark and on light pictures, and the clear brush leaves
  // the inside untouched.
  pen->SetMode(pmNot);
  pen->SetWidth(1);
  brush->SetStyle(bsClear);
  if (l->Rotate != 0)
    canvas->Polygon(std::vector<TPoint>(l->Corners.begin(), l->Corners.end()));
  else
    canvas->Rectangle(l->ScreenRect);
  // The canvas belongs to the bitmap and is used by later painters, so it must not stay in
  // inverting mode or with a clear brush.
  pen->SetStyle(psSolid);
  pen->SetMode(pmCopy);
  brush->SetStyle(bsSolid);
}

void TVaradIvView::DrawLayerGrips(TIEBitmap* Bitmap, int Index) {
  if (!GetLayer(Index) || !Bitmap) return;
  const std::array<TRect, 9> rects = GetLayerGripRects(Index);
  if (OnDrawLayerGrip) {
    // The handler gets all nine rectangles, numbered from 0 with the rotation centre as 8; the
    // built-in painting stops at eight and leaves the centre to DrawLayerRotationCenter.
    for (int i = 0; i < 9; ++i) OnDrawLayerGrip(this, Bitmap->GetTBitmap(), Index, i, rects[size_t(i)]);
    return;
  }
  ie::view::drawGrips(Bitmap->GetCanvas(), std::vector<TRect>(rects.begin(), rects.begin() + 8), LayerGripShape,
                      LayerGripColor1, LayerGripColor2, LayerGripBrushStyle);
}

void TVaradIvView::DrawLayerRotationCenter(TIEBitmap* Bitmap, int Index) {
  if (!GetLayer(Index) || !Bitmap) return;
  // Drawn as a circle whatever LayerGripShape says, which sets it apart from square grips.
  ie::view::drawGrips(Bitmap->GetCanvas(), {GetLayerGripRects(Index)[8]}, 1, LayerGripColor1, LayerGripColor2,
                      LayerGripBrushStyle);
}

void TVaradIvView::DimOutsideLayer(TIEBitmap* Bitmap, int Index) {
  TIELayer* l = GetLayer(Index);
  // The loop writes three bytes per pixel straight into the rows, so another pixel format has to
  // leave here.
  if (!l || !Bitmap || Bitmap->GetPixelFormat() != ie24RGB) return;
  const TRect& r = l->ScreenRect;
  for (int y = 0; y < Bitmap->GetHeight(); ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanline(y));
    // Starting at the row's lowest bit gives a checkerboard: row 2 takes columns 0, 2, 4 and row 3
    // takes 1, 3, 5.
    for (int x = (y & 1); x < Bitmap->GetWidth(); x += 2) {
      // Every other pixel (row and column both even or both odd) outside.
      if (x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom) continue;
      uint8_t* p = row + 3 * size_t(x);
      p[0] = p[1] = p[2] = 97;
    }
  }
}

void TVaradIvView::drawLayerGadgets(TIEBitmap* dest, int index) {
  const TIEMouseInteract mi = mouseInteract_;
  if (index == layersCurrent_) {
    if (has(mi, miMoveLayers) || has(mi, miResizeLayers)) DrawLayerBox(dest, index);
    // A locked layer keeps its box but shows no grips, in line with the mouse cursors, which offer
    // none on it either.
    if (has(mi, miResizeLayers) && !layers_[size_t(index)]->Locked) DrawLayerGrips(dest, index);
    if (has(mi, miRotateLayers)) DrawLayerRotationCenter(dest, index);
  } else if (LayersDrawBoxes) {
    DrawLayerBox(dest, index);
  }
}

// ---------------------------------------------------------------------------
// Selection fill and pixel grid

void TVaradIvView::drawSelectionFill(TIEBitmap* dest) {
  TIELayer* layer = CurrentLayer();
  if (!layer || !selected_ || selectionMask_->IsEmpty()) return;
  const TIELayer::Area& d = layer->DrawnRect;
  const TIELayer::Area& s = layer->DrawnSourceRect;
  if (d.Width <= 0 || d.Height <= 0 || s.Width <= 0 || s.Height <= 0) return;
  // The two options are independent, so the fill and the outer shade can both be drawn; the
  // inverting fill is for 1-bit masks only.
  if ((selectionOptions_ & ieSelectionOption(iesoFilled)) && polygon_.Visible && selectionMask_->BitsPerPixel == 1)
    selectionMask_->DrawXor(dest->GetCanvas(), d.X, d.Y, d.Width, d.Height, s.X, s.Y, s.Width, s.Height);
  if (selectionOptions_ & ieSelectionOption(iesoMarkOuter))
    selectionMask_->DrawOutsideShade(dest->GetTBitmap(), d.X, d.Y, d.Width, d.Height, s.X, s.Y, s.Width, s.Height, -1,
                                     TColor(0xFFFFFF));
}

void TVaradIvView::drawPixelGrid(TIEBitmap* dest) {
  TIELayer* layer = CurrentLayer();
  if (!DisplayGrid || !layer || !layer->IsVisible) return;
  // One axis at the threshold is enough for the grid to show.
  if (zoomX_ < IEPixelGridZoomThreshold && zoomY_ < IEPixelGridZoomThreshold) return;
  if (ieBitmap_->GetWidth() == 1 && ieBitmap_->GetHeight() == 1) return;
  TCanvas* canvas = dest->GetCanvas();
  if (!canvas) return;
  const TIELayer::Area& d = layer->DrawnRect;
  const TIELayer::Area& s = layer->DrawnSourceRect;
  if (s.Width <= 0 || s.Height <= 0) return;
  TPen* pen = canvas->Pen();
  pen->SetMode(pmNot);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  // One line more than there are pixels, so the far edge is closed too.
  for (int i = 0; i <= s.Width; ++i) {
    // Each position is worked out from i instead of adding up a rounded step, so the lines stay on
    // the pixel borders: 3 pixels across 100 give 0, 33, 67 and 100.
    const int x = roundInt(d.X + double(i) * d.Width / s.Width);
    canvas->MoveTo(x, d.Y);
    canvas->LineTo(x, d.Y + d.Height);
  }
  for (int j = 0; j <= s.Height; ++j) {
    const int y = roundInt(d.Y + double(j) * d.Height / s.Height);
    canvas->MoveTo(d.X, y);
    canvas->LineTo(d.X + d.Width, y);
  }
  pen->SetMode(pmCopy);
  // A negative coordinate means no pixel is highlighted. The frame's far corner is the start of
  // the next pixel, so it spans one whole enlarged pixel.
  if (HighlightedPixelX >= 0 && HighlightedPixelY >= 0) {
    const int x1 = layer->ConvXBmp2Scr(HighlightedPixelX), y1 = layer->ConvYBmp2Scr(HighlightedPixelY);
    const int x2 = layer->ConvXBmp2Scr(HighlightedPixelX + 1), y2 = layer->ConvYBmp2Scr(HighlightedPixelY + 1);
    TIECanvas c(canvas, TIEHighQuality(true), TIEAntialias(true));
    c.Pen->SetColor(TColor(255));
    c.Pen->SetStyle(psSolid);
    c.Pen->SetMode(pmCopy);
    c.Pen->SetWidth(2);
    c.Brush->SetStyle(bsClear);
    c.RoundRect(x1, y1, x2, y2, 5, 5);
  }
}

// ---------------------------------------------------------------------------
// Merging

void TVaradIvView::LayersDrawTo(TIEBitmap* Bitmap) {
  if (!Bitmap) return;
  // Has to come before layers_[0], which is read without a check.
  syncLayers();
  // The merged canvas in 64 bits: offsets and display sizes are the file's or
  // the caller's, and their sums must not wrap.
  TIELayer* base = layers_[0];
  int64_t right = int64_t(base->OffsetX) + base->GetWidth(), bottom = int64_t(base->OffsetY) + base->GetHeight();
  // How far layers reach left of or above zero. A base at 0 with width 100 and a layer at -30 give
  // a margin of 30 and a canvas width of 130.
  int64_t marginX = std::max<int64_t>(0, -int64_t(base->OffsetX)), marginY = std::max<int64_t>(0, -int64_t(base->OffsetY));
  for (TIELayer* l : layers_) {
    // A layer clipped to the base cannot reach beyond it, so it does not enlarge the canvas.
    if (l->ClipToBase) continue;
    right = std::max(right, int64_t(l->OffsetX) + l->GetWidth());
    bottom = std::max(bottom, int64_t(l->OffsetY) + l->GetHeight());
    marginX = std::max<int64_t>(marginX, -int64_t(l->OffsetX));
    marginY = std::max<int64_t>(marginY, -int64_t(l->OffsetY));
  }
  const int64_t width = right + marginX, height = bottom + marginY;
  if (width <= 0 || height <= 0) {
    Bitmap->FreeImage(true);  // nothing to merge
    return;
  }
  if (width > INT32_MAX || height > INT32_MAX)
    throw EOutOfMemory(Format("LayersDrawTo: a %lld x %lld canvas cannot be made", static_cast<long long>(width),
                              static_cast<long long>(height)));
  const TColor bg = Background();
  // A 24-bit bitmap that already has the right size is neither cleared nor filled: the layers are
  // painted over what it holds.
  if (Bitmap->GetPixelFormat() != ie24RGB || Bitmap->IsEmpty()) {
    if (!Bitmap->Allocate(int(width), int(height), ie24RGB))
      throw EOutOfMemory(Format("LayersDrawTo: no memory for a %lld x %lld canvas", static_cast<long long>(width),
                                static_cast<long long>(height)));
    Bitmap->Fill(double(uint32_t(bg)));
  } else if (Bitmap->GetWidth() != width || Bitmap->GetHeight() != height) {
    Bitmap->Resize(int(width), int(height), double(uint32_t(bg)), 255, iehLeft, ievTop);
    // The size is checked afterwards, so a resize that did not succeed ends here instead of
    // painting on a canvas of the wrong size.
    if (Bitmap->GetWidth() != width || Bitmap->GetHeight() != height)
      throw EOutOfMemory(Format("LayersDrawTo: no memory for a %lld x %lld canvas", static_cast<long long>(width),
                                static_cast<long long>(height)));
  }

  // The view draws at 100 % with the margins as centring offsets; what it
  // showed comes back however the drawing ends.
  struct Saved {
    explicit Saved(TVaradIvView& view) : v(view) {
      // The screen rectangles are kept as well, since painting with the borrowed zoom and offsets
      // changes where layers lie.
      for (TIELayer* l : v.layers_) screens.push_back(l->ScreenRect);
    }
    // Must stay declared ahead of the fields below: members are initialized in declaration order
    // and their initial values are read through v.
    TVaradIvView& v;
    double zx = v.zoomX_, zy = v.zoomY_;
    int32_t vx = v.viewX_, vy = v.viewY_, ox = v.offsetX_, oy = v.offsetY_, ex = v.extentX_, ey = v.extentY_;
    int32_t zw = v.zoomedWidth_, zh = v.zoomedHeight_, iw = v.imageWidth_, ih = v.imageHeight_;
    std::vector<TRect> screens;
    ~Saved() {
      v.setZoomFactors(zx, zy);
      v.viewX_ = vx, v.viewY_ = vy, v.offsetX_ = ox, v.offsetY_ = oy, v.extentX_ = ex, v.extentY_ = ey;
      v.zoomedWidth_ = zw, v.zoomedHeight_ = zh, v.imageWidth_ = iw, v.imageHeight_ = ih;
      for (size_t i = 0; i < v.layers_.size() && i < screens.size(); ++i) v.layers_[i]->ScreenRect = screens[i];
      const bool invalidate = v.InvalidateOnUpdate;
      v.InvalidateOnUpdate = false;
      // A destructor that lets an exception out ends the program, and this one may run while
      // another exception is already on its way, so a failing Update is swallowed.
      try {
        v.Update();
      } catch (...) {
      }
      v.InvalidateOnUpdate = invalidate;
    }
  } saved(*this);
  const int bw = base->Bitmap->GetWidth(), bh = base->Bitmap->GetHeight();
  setZoomFactors(100, 100);
  viewX_ = viewY_ = 0;
  // The margin shifts everything into the canvas: with a margin of 30, a layer at -30 starts at
  // column 0.
  offsetX_ = int32_t(marginX);
  offsetY_ = int32_t(marginY);
  extentX_ = zoomedWidth_ = imageWidth_ = bw;
  extentY_ = zoomedHeight_ = imageHeight_ = bh;
  PaintLayersTo(Bitmap, false, false, nullptr);
}

void TVaradIvView::LayersFlatten() {
  syncLayers();
  TIEBitmap merged;
  merged.Location = ieMemory;
  // At least 1 x 1, so that an empty picture still gives a bitmap to start from; LayersDrawTo
  // brings it to the merged size.
  const int w = std::max(ieBitmap_->GetWidth(), 1), h = std::max(ieBitmap_->GetHeight(), 1);
  if (!merged.Allocate(w, h, ie24RGB)) throw EOutOfMemory("LayersFlatten: no memory for the merged picture");
  // Needed because LayersDrawTo keeps the contents of a bitmap that is already 24-bit, so the
  // background has to be there before the layers are painted.
  merged.Fill(double(uint32_t(Background())));
  // Nothing is removed before the merged picture exists.
  LayersDrawTo(&merged);
  LayersClear();
  // The merged size counts the margins, so the picture can come out larger than the base was when
  // other layers reached beyond it.
  ieBitmap_->Assign(&merged);
  Update();
}
