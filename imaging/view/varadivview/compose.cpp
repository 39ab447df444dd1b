// Composing the layers of TVaradIvView into a 24-bit bitmap at the current
// zoom and origin: the background, each visible layer (a single layer at the
// canvas origin through the view's coordinate tables, other layers stretched
// onto their screen rectangles, turned or magnified first when they ask for
// it, their alpha limited by a mask layer), the marks outside layer 0 and the
// gadgets.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/gdi.h"
#include "platform/regions.h"

using ie::view::roundInt;
using ie::view::truncInt;

namespace {

TRect intersect(const TRect& a, const TRect& b) {
  TRect r(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom));
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// Puts a drawing alpha channel in place of a bitmap's own for as long as it
// lives; the own one (or none) comes back however the drawing ends.
class AlphaSwap {
 public:
  AlphaSwap(TIEBitmap* bitmap, TIEBitmap* alpha) : bitmap_(bitmap) {
    if (!alpha) return;
    own_ = bitmap->HasAlphaChannel() ? bitmap->GetAlphaChannel() : nullptr;
    bitmap->AttachAlphaChannel(alpha);
    active_ = true;
  }
  ~AlphaSwap() {
    if (active_) bitmap_->AttachAlphaChannel(own_);
  }
  AlphaSwap(const AlphaSwap&) = delete;
  AlphaSwap& operator=(const AlphaSwap&) = delete;

 private:
  TIEBitmap* bitmap_;
  TIEBitmap* own_ = nullptr;
  bool active_ = false;
};

}  // namespace


// ---------------------------------------------------------------------------

void TVaradIvView::paintBackground(TIEBitmap* dest, const TRect* clip) {
  TCanvas* canvas = dest->GetCanvas();
  if (!canvas) return;
  const TRect whole(0, 0, dest->GetWidth(), dest->GetHeight());
  if (clip) IntersectClipRect(canvas, clip->Left, clip->Top, clip->Right, clip->Bottom);
  bool handled = false;
  if (OnDrawBackground) OnDrawBackground(this, canvas, whole, handled);
  if (!handled) {
    const TRect image(offsetX_, offsetY_, offsetX_ + extentX_, offsetY_ + extentY_);
    IEDrawBackground(ComponentState, canvas, dest->GetTBitmap(), wallPaperStyle_, wallPaper_, GradientEndColor,
                     chessboardBrushStyle_, chessboardSize_, image, whole, Background(), backgroundStyle_);
  }
  if (clip) SelectClipRgn(canvas, nullptr);
}

void TVaradIvView::composeFastPath(TIELayer* layer, TIEBitmap* dest, const TRect& clip, TResampleFilter filter,
                                   bool repeatRows) {
  TIEBitmap* bmp = layer->Bitmap;
  const TRect extent(offsetX_, offsetY_, offsetX_ + extentX_, offsetY_ + extentY_);
  layer->ScreenRect = extent;
  // Where the source rectangle's pixels land, a partly scrolled first pixel
  // and a partly shown last one included, rather than the extent: the mask
  // outline, the selection fill and the pixel grid are drawn from this pair
  // and must meet the pixels' edges.
  layer->DrawnRect = {XBmp2Scr(sourceX_), YBmp2Scr(sourceY_), destWidth_, destHeight_};
  layer->DrawnSourceRect = {sourceX_, sourceY_, sourceWidth_, sourceHeight_};
  const TRect area = intersect(clip, extent);
  if (area.IsEmpty() || sourceWidth_ <= 0 || sourceHeight_ <= 0) return;
  // The coordinate tables are the column and row maps: destination column
  // DisplayOffsetX + i shows the image column under ViewX + i.
  std::vector<int32_t> cols(size_t(offsetX_ + extentX_)), rows(size_t(offsetY_ + extentY_));
  for (int i = 0; i < extentX_; ++i) cols[size_t(offsetX_ + i)] = XScr2Bmp(offsetX_ + i);
  for (int j = 0; j < extentY_; ++j) rows[size_t(offsetY_ + j)] = YScr2Bmp(offsetY_ + j);
  const TRect inclusive(area.Left, area.Top, area.Right - 1, area.Bottom - 1);
  bmp->RenderToTIEBitmapEx(dest, destRows_, cols, rows, &inclusive, offsetX_, offsetY_, extentX_, extentY_, sourceX_,
                           sourceY_, sourceWidth_, sourceHeight_, enableAlphaChannel_, repeatRows,
                           uint8_t(std::clamp(layer->Opacity, 0, 255)), filter, false, layer->Operation);
}

// The screen edges of a layer placed at (ox, oy) with the display size
// (w, h), each moved a pixel towards the layer when converting it back would
// not land on the layer's own edge.
TRect TVaradIvView::layerScreenRect(int64_t ox, int64_t oy, int64_t w, int64_t h) {
  auto clampInt = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  auto edge = [](int pos, int scr, int back) { return back == pos ? scr : (back < pos ? scr + 1 : scr - 1); };
  const int x1 = clampInt(ox), y1 = clampInt(oy), x2 = clampInt(ox + w), y2 = clampInt(oy + h);
  int l = XBmp2Scr(x1), t = YBmp2Scr(y1), r = XBmp2Scr(x2), b = YBmp2Scr(y2);
  l = edge(x1, l, XScr2Bmp(l));
  t = edge(y1, t, YScr2Bmp(t));
  r = edge(x2, r, XScr2Bmp(r));
  b = edge(y2, b, YScr2Bmp(b));
  return TRect(l, t, r, b);
}

void TVaradIvView::composeLayered(TIELayer* layer, const LayerPlacement& place, TIEBitmap* dest, const TRect& clip,
                                  TResampleFilter filter, bool repeatRows) {
  TIEBitmap* bmp = place.bitmap;
  const int lw = place.width, lh = place.height;
  TRect screen = layerScreenRect(place.offsetX, place.offsetY, lw, lh);
  int l = screen.Left, t = screen.Top, r = screen.Right, b = screen.Bottom;
  int sx = 0, sy = 0, sw = bmp->GetWidth(), sh = bmp->GetHeight();
  layer->ScreenRect = screen;
  if (layer->ClipToBase && r > l && b > t && lw > 0 && lh > 0) {
    // Only the part over layer 0 is drawn.
    const int il = XBmp2Scr(0), it = YBmp2Scr(0);
    const int ir = XBmp2Scr(imageWidth_), ib = YBmp2Scr(imageHeight_);
    const int fullW = r - l, fullH = b - t;
    if (l < il) {
      sx = truncInt(double(sw) / lw * -double(place.offsetX));
      l = il;
    }
    if (t < it) {
      sy = truncInt(double(sh) / lh * -double(place.offsetY));
      t = it;
    }
    if (r > ir) r = ir;
    if (b > ib) b = ib;
    sw = std::max(0, truncInt(double(bmp->GetWidth()) * (r - l) / fullW));
    sh = std::max(0, truncInt(double(bmp->GetHeight()) * (b - t) / fullH));
    sx = std::clamp(sx, 0, bmp->GetWidth());
    sy = std::clamp(sy, 0, bmp->GetHeight());
    sw = std::min(sw, bmp->GetWidth() - sx);
    sh = std::min(sh, bmp->GetHeight() - sy);
  }
  layer->DrawnRect = {l, t, r - l, b - t};
  layer->DrawnSourceRect = {sx, sy, sw, sh};
  if (r <= l || b <= t || sw <= 0 || sh <= 0) return;
  const TRect shown = intersect(intersect(TRect(l, t, r, b), clip), TRect(0, 0, dest->GetWidth(), dest->GetHeight()));
  if (shown.IsEmpty()) return;
  const TRect inclusive(shown.Left, shown.Top, shown.Right - 1, shown.Bottom - 1);
  std::vector<int32_t> cols, rows;
  bmp->RenderToTIEBitmapEx(dest, destRows_, cols, rows, &inclusive, l, t, r - l, b - t, sx, sy, sw, sh,
                           enableAlphaChannel_, repeatRows, uint8_t(std::clamp(layer->Opacity, 0, 255)), filter,
                           false, layer->Operation);
}

// ---------------------------------------------------------------------------
// Masks

TIEBitmap* TVaradIvView::combinedAlpha(TIELayer* layer, TIELayer* mask) {
  TIEBitmap* bmp = layer->Bitmap;
  const int bw = bmp->GetWidth(), bh = bmp->GetHeight();
  TIEBitmap* m = mask->Bitmap;
  if (m->GetPixelFormat() != ie8g && !m->IsEmpty()) {
    m->RemoveAlphaChannel(false, Background());
    ie::detail::convertPixelFormat(*m, ie8g);
  }
  auto alpha = std::make_unique<TIEBitmap>();
  alpha->Location = ieMemory;
  if (bw <= 0 || bh <= 0 || !alpha->Allocate(bw, bh, ie8g)) return nullptr;
  const int mw = m->GetPixelFormat() == ie8g ? m->GetWidth() : 0, mh = m->GetPixelFormat() == ie8g ? m->GetHeight() : 0;
  // m = the mask's display size per mask pixel; a mask of no size covers nothing.
  const double mx = mw > 0 ? double(mask->GetWidth()) / mw : 0, my = mh > 0 ? double(mask->GetHeight()) / mh : 0;
  const double sx = double(layer->GetWidth()) / bw, sy = double(layer->GetHeight()) / bh;
  const bool outsideMarks = LayersOutside == 1;
  const int baseW = layers_[0]->Bitmap->GetWidth(), baseH = layers_[0]->Bitmap->GetHeight();
  std::vector<int32_t> cols(static_cast<size_t>(bw)), rows(static_cast<size_t>(bh));
  std::vector<uint8_t> colOutside(static_cast<size_t>(bw)), rowOutside(static_cast<size_t>(bh));
  for (int i = 0; i < bw; ++i) {
    cols[size_t(i)] = mx > 0 ? roundInt(sx * i / mx - mask->OffsetX / mx + layer->OffsetX / mx) : -1;
    const int64_t canvas = int64_t(layer->OffsetX) + int64_t(std::floor(sx * i));
    colOutside[size_t(i)] = outsideMarks && (canvas < 0 || canvas >= baseW);
  }
  for (int j = 0; j < bh; ++j) {
    rows[size_t(j)] = my > 0 ? roundInt(sy * j / my - mask->OffsetY / my + layer->OffsetY / my) : -1;
    const int64_t canvas = int64_t(layer->OffsetY) + int64_t(std::floor(sy * j));
    rowOutside[size_t(j)] = outsideMarks && (canvas < 0 || canvas >= baseH);
  }
  TIEBitmap* own = bmp->HasAlphaChannel() ? bmp->GetAlphaChannel() : nullptr;
  const uint8_t outsideValue = IEClampByte(LayersOutsideValue);
  bool opaque = true;
  for (int j = 0; j < bh; ++j) {
    auto* out = static_cast<uint8_t*>(alpha->GetScanline(j));
    const uint8_t* ownRow = own ? static_cast<const uint8_t*>(own->GetScanline(j)) : nullptr;
    const int mr = rows[size_t(j)];
    const uint8_t* maskRow = mr >= 0 && mr < mh ? static_cast<const uint8_t*>(m->GetScanline(mr)) : nullptr;
    for (int i = 0; i < bw; ++i) {
      uint8_t v;
      if (rowOutside[size_t(j)] || colOutside[size_t(i)]) {
        v = outsideValue;
      } else {
        const int mc = cols[size_t(i)];
        v = maskRow && mc >= 0 && mc < mw ? maskRow[mc] : 0;
      }
      out[i] = ownRow ? std::min(ownRow[i], v) : v;
      opaque = opaque && out[i] == 255;
    }
  }
  // A mask that hides nothing leaves the layer drawn as a plain copy.
  alpha->Full = opaque;
  return alpha.release();
}

// ---------------------------------------------------------------------------
// Rotation and magnifiers

bool TVaradIvView::rotatedPlacement(TIELayer* layer, LayerPlacement& place, std::unique_ptr<TIEBitmap>& holder) {
  TIEBitmap* bmp = layer->Bitmap;
  const int w = layer->GetWidth(), h = layer->GetHeight();
  if (w <= 0 || h <= 0) return false;
  // The display size first (no filter), with an alpha channel so that the
  // corners the turn uncovers stay transparent.
  TIEBitmap sized;
  sized.Location = ieMemory;
  if (!sized.Allocate(w, h, bmp->GetPixelFormat() == ieNoFormat ? ie24RGB : bmp->GetPixelFormat())) return false;
  IEResampleBitmap(bmp, &sized, rfNone, nullptr, nullptr);
  TIEBitmap sizedAlpha;
  sizedAlpha.Location = ieMemory;
  if (!sizedAlpha.Allocate(w, h, ie8g)) return false;
  if (bmp->HasAlphaChannel())
    IEResampleBitmap(bmp->GetAlphaChannel(), &sizedAlpha, rfNone, nullptr, nullptr);
  else
    sizedAlpha.Fill(255);
  holder = std::make_unique<TIEBitmap>();
  holder->Location = ieMemory;
  IERotateToBitmap(&sized, holder.get(), TColor(0), nullptr, nullptr, layer->Rotate);
  auto turnedAlpha = std::make_unique<TIEBitmap>();
  turnedAlpha->Location = ieMemory;
  IERotateToBitmap(&sizedAlpha, turnedAlpha.get(), TColor(0), nullptr, nullptr, layer->Rotate);
  if (holder->IsEmpty() || turnedAlpha->GetWidth() != holder->GetWidth() ||
      turnedAlpha->GetHeight() != holder->GetHeight())
    return false;
  turnedAlpha->Full = false;
  holder->AttachAlphaChannel(turnedAlpha.release());
  TPoint corners[4] = {TPoint(0, 0), TPoint(w, 0), TPoint(w, h), TPoint(0, h)};
  IERotatePoints(corners, 3, truncInt(w * layer->RotateCenterX), truncInt(h * layer->RotateCenterY), layer->Rotate);
  int minX = corners[0].X, minY = corners[0].Y;
  for (const TPoint& p : corners) minX = std::min(minX, p.X), minY = std::min(minY, p.Y);
  for (int k = 0; k < 4; ++k) {
    const double cx = double(layer->OffsetX) + corners[k].X, cy = double(layer->OffsetY) + corners[k].Y;
    layer->Corners[size_t(k)] =
        TPoint(truncInt(cx * zoomFactorX_ + offsetX_ - viewX_), truncInt(cy * zoomFactorY_ + offsetY_ - viewY_));
  }
  place.bitmap = holder.get();
  place.width = holder->GetWidth();
  place.height = holder->GetHeight();
  place.offsetX = int64_t(layer->OffsetX) + minX;
  place.offsetY = int64_t(layer->OffsetY) + minY;
  return true;
}

bool TVaradIvView::magnify(TIELayer* layer, TIEBitmap* dest, TResampleFilter filter) {
  TIEBitmap* bmp = layer->Bitmap;
  const int w = layer->GetWidth(), h = layer->GetHeight();
  if (w <= 0 || h <= 0) return false;
  if (layerGrip_ == 0 && (bmp->GetWidth() != w || bmp->GetHeight() != h || bmp->GetPixelFormat() != ie24RGB)) {
    if (!bmp->Allocate(w, h, ie24RGB)) return false;
    bmp->Fill(0);
  }
  const int bw = bmp->GetWidth(), bh = bmp->GetHeight();
  if (bw <= 0 || bh <= 0) return false;
  // The source area on screen: the bitmap's size shrunk by the rate (over
  // the zoom), centred where the layer shows.
  const TRect screen = layerScreenRect(layer->OffsetX, layer->OffsetY, w, h);
  const double cx = (double(screen.Left) + screen.Right) / 2, cy = (double(screen.Top) + screen.Bottom) / 2;
  const double srcW = bw / (layer->MagnifyRate / zoomFactorX_), srcH = bh / (layer->MagnifyRate / zoomFactorY_);
  const int x1 = truncInt(cx - srcW / 2), y1 = truncInt(cy - srcH / 2);
  const int x2 = std::max(x1 + 1, truncInt(cx + srcW / 2)), y2 = std::max(y1 + 1, truncInt(cy + srcH / 2));
  if (layer->MagnifySource == 1) {
    // What is drawn beneath, stretched into the layer; outside the drawing black.
    if (bmp->GetPixelFormat() != ie24RGB && !bmp->Allocate(bw, bh, ie24RGB)) return false;
    const int dw = dest->GetWidth(), dh = dest->GetHeight();
    for (int y = 0; y < bh; ++y) {
      auto* out = static_cast<uint8_t*>(bmp->GetScanline(y));
      const int sy = y1 + int(int64_t(y) * (y2 - y1) / bh);
      const uint8_t* in = sy >= 0 && sy < dh ? static_cast<const uint8_t*>(dest->GetScanline(sy)) : nullptr;
      for (int x = 0; x < bw; ++x) {
        const int sx = x1 + int(int64_t(x) * (x2 - x1) / bw);
        uint8_t* p = out + 3 * size_t(x);
        if (in && sx >= 0 && sx < dw)
          std::memcpy(p, in + 3 * size_t(sx), 3);
        else
          p[0] = p[1] = p[2] = 0;
      }
    }
  } else {
    if (bmp->GetPixelFormat() != ie24RGB) ie::detail::convertPixelFormat(*bmp, ie24RGB);
    TIEBitmap* base = layers_[0]->Bitmap;
    const int bx1 = XScr2Bmp(x1), by1 = YScr2Bmp(y1), bx2 = XScr2Bmp(x2), by2 = YScr2Bmp(y2);
    if (bx1 >= 0 && by1 >= 0 && bx2 <= base->GetWidth() && by2 <= base->GetHeight() && bx2 > bx1 && by2 > by1) {
      bmp->Fill(0);
      TIEBitmap part, scaled;
      part.Location = scaled.Location = ieMemory;
      if (!part.Allocate(bx2 - bx1, by2 - by1, ie24RGB) || !scaled.Allocate(bw, bh, ie24RGB)) return false;
      TIEBitmap converted;
      converted.Location = ieMemory;
      TIEBitmap* from = base;
      if (base->GetPixelFormat() != ie24RGB) {
        if (!ie::detail::copyAs24Bit(*base, converted)) return false;
        from = &converted;
      }
      from->CopyRectTo(&part, bx1, by1, 0, 0, bx2 - bx1, by2 - by1);
      IEResampleBitmap(&part, &scaled, filter, nullptr, nullptr);
      scaled.CopyRectTo(bmp, 0, 0, 0, 0, bw, bh);
    }
  }
  TIEBitmap* alpha = bmp->GetAlphaChannel();
  if (!alpha || alpha->GetWidth() != bw || alpha->GetHeight() != bh) return false;
  if (layer->MagnifyShape == 1) {
    // The ellipse inscribed in the layer, opaque; its corners transparent.
    alpha->Fill(0);
    const double rx = bw / 2.0, ry = bh / 2.0;
    for (int y = 0; y < bh; ++y) {
      auto* row = static_cast<uint8_t*>(alpha->GetScanline(y));
      const double dy = (y + 0.5 - ry) / ry;
      for (int x = 0; x < bw; ++x) {
        const double dx = (x + 0.5 - rx) / rx;
        if (dx * dx + dy * dy <= 1.0) row[x] = 255;
      }
    }
    alpha->Full = false;
  } else {
    alpha->Fill(255);
    alpha->Full = true;
  }
  return true;
}

// ---------------------------------------------------------------------------

void TVaradIvView::PaintLayersTo(TIEBitmap* Bitmap, bool DrawGadgets, bool DrawBackground, const TRect* ClipRect) {
  syncLayers();
  CalcSourceRect();
  BuildZoomTables();
  if (!Bitmap || ComponentState.Contains(csDesigning) || ieBitmap_->GetWidth() == 0 || ieBitmap_->GetHeight() == 0)
    return;
  if (ieBitmap_->HasAlphaChannel()) {
    TIEBitmap* a = ieBitmap_->GetAlphaChannel();
    if (a->GetWidth() != ieBitmap_->GetWidth() || a->GetHeight() != ieBitmap_->GetHeight()) return;
  }
  if (Bitmap->GetPixelFormat() != ie24RGB || Bitmap->IsEmpty()) return;
  ++composeCount_;
  const TRect whole(0, 0, Bitmap->GetWidth(), Bitmap->GetHeight());
  const TRect clip = ClipRect ? intersect(*ClipRect, whole) : whole;
  bool drawn = false;
  for (size_t i = 0; i < layers_.size(); ++i) {
    TIELayer* layer = layers_[i];
    TIEBitmap* bmp = layer->Bitmap;
    if (!layer->IsVisible || extentX_ <= 0 || extentY_ <= 0) continue;
    if (bmp->GetWidth() < MinDrawnLayerSize && bmp->GetHeight() < MinDrawnLayerSize) continue;
    if (bmp->GetPixelFormat() == ieNoFormat || bmp->IsEmpty()) continue;

    const bool fast = LayersSync || (layers_.size() == 1 && layer->OffsetX == 0 && layer->OffsetY == 0 &&
                                     layer->Width == 0 && layer->Height == 0);
    TResampleFilter filter = rfNone;
    if (filterCountdown_ <= 0 && (layer->Width != 0 || layer->Height != 0 || zoomX_ != 100 || zoomY_ != 100))
      filter = layer->UseResizeFilter ? layer->ResizeFilter : zoomFilter_;
    // A magnifier remakes its bitmap (and its own alpha) from what lies
    // beneath before anything else is made for it. A turned one is drawn as
    // the turned picture it holds: its source area is measured on the
    // unturned rectangle.
    const bool magnifier = !fast && i > 0 && layer->Rotate == 0 && layer->Magnify && layer->MagnifyRate >= 1;
    if (magnifier) {
      if (!magnify(layer, Bitmap, filter)) continue;
      bmp = layer->Bitmap;
    }

    // The mask: the next layer when it is one, or, with LayersOutside 1, a
    // plain one that only marks what lies outside layer 0. A turned layer
    // takes neither: both are placed by the unturned layer's rectangle,
    // which a turned one no longer covers.
    TIELayer* next = i + 1 < layers_.size() ? layers_[i + 1] : nullptr;
    TIELayer* mask = nullptr;
    std::unique_ptr<TIELayer> tempMask;
    if (layer->Rotate == 0) {
      if (next && next->IsMaskLayer && !layer->IsMaskLayer) {
        mask = next;
      } else if (i > 0 && LayersOutside == 1) {
        tempMask = std::make_unique<TIELayer>(this, false, nullptr);
        tempMask->Bitmap->Location = ieMemory;
        if (!tempMask->Bitmap->Allocate(bmp->GetWidth(), bmp->GetHeight(), ie8g)) continue;
        tempMask->Bitmap->Fill(255);
        tempMask->OffsetX = layer->OffsetX;
        tempMask->OffsetY = layer->OffsetY;
        tempMask->Width = layer->Width;
        tempMask->Height = layer->Height;
        mask = tempMask.get();
      }
    }
    TIEBitmap* combined = nullptr;
    std::unique_ptr<TIEBitmap> fresh;
    if (mask) {
      TIEBitmap* cache = layer->AlphaCache;
      if (cache && cache->GetWidth() == bmp->GetWidth() && cache->GetHeight() == bmp->GetHeight()) {
        combined = cache;
      } else {
        fresh.reset(combinedAlpha(layer, mask));
        if (!fresh) continue;  // no memory for it: the layer is left out
        combined = fresh.get();
      }
    }
    {
      AlphaSwap swap(bmp, combined);
      if (!drawn && DrawBackground) {
        const bool opaqueAlpha = !enableAlphaChannel_ || !bmp->HasAlphaChannel() || bmp->GetAlphaChannel()->Full;
        // A layer placed by its offsets covers the area only when its own
        // rectangle on screen does (it may leave a seam beside it); a blend
        // other than the plain copy mixes with the background beneath.
        bool covers = offsetX_ <= 0 && offsetY_ <= 0 && destWidth_ >= Bitmap->GetWidth() &&
                      destHeight_ >= Bitmap->GetHeight() && opaqueAlpha && layer->Opacity >= 255 &&
                      layer->Operation == 0;
        if (covers && !fast) {
          const TRect r = layerScreenRect(layer->OffsetX, layer->OffsetY, layer->GetWidth(), layer->GetHeight());
          covers = layer->Rotate == 0 && !layer->Magnify && !layer->ClipToBase && r.Left <= 0 && r.Top <= 0 &&
                   r.Right >= Bitmap->GetWidth() && r.Bottom >= Bitmap->GetHeight();
        }
        if (!covers) paintBackground(Bitmap, ClipRect ? &clip : nullptr);
      }
      // Rows may be repeated when zoomed in where the pixels beneath are all
      // alike (a first layer over a plain background) or not seen at all.
      const bool opaque = (!enableAlphaChannel_ || !bmp->HasAlphaChannel() || bmp->GetAlphaChannel()->Full) &&
                          layer->Opacity >= 255 && layer->Operation == 0;
      const bool plainBeneath = !drawn && DrawBackground && backgroundStyle_ == iebsSolid &&
                                !(wallPaper_ && wallPaper_->Graphic() && !wallPaper_->Graphic()->Empty());
      const bool repeatRows = opaque || plainBeneath;
      if (fast) {
        composeFastPath(layer, Bitmap, clip, filter, repeatRows);
      } else {
        LayerPlacement place{bmp, layer->OffsetX, layer->OffsetY, layer->GetWidth(), layer->GetHeight()};
        std::unique_ptr<TIEBitmap> turned;
        bool ok = true;
        if (layer->Rotate != 0) ok = rotatedPlacement(layer, place, turned);
        if (ok) composeLayered(layer, place, Bitmap, clip, filter, repeatRows);
      }
      drawn = true;
      if (DrawGadgets && layer->VisibleBox) {
        drawLayerGadgets(Bitmap, int(i));
        // The current layer's surroundings are dimmed as it is drawn: the
        // layers above it come out plain over the dimmed canvas.
        if (int(i) == layersCurrent_ && layer->DrawOuter) DimOutsideLayer(Bitmap, int(i));
      }
    }
    if (fresh) {
      if (layer->AlphaCache != fresh.get()) delete layer->AlphaCache;
      layer->AlphaCache = fresh.release();
    }
  }
  if (LayersOutside == 2 || LayersOutside == 3) {
    const TRect& r = layers_[0]->ScreenRect;
    for (int y = clip.Top; y < clip.Bottom; ++y) {
      auto* row = static_cast<uint8_t*>(Bitmap->GetScanline(y));
      for (int x = clip.Left; x < clip.Right; ++x) {
        uint8_t* p = row + 3 * size_t(x);
        if (LayersOutside == 2) {
          const bool inside = x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
          if (!inside && (x + y) % 2 == 0) p[0] = p[1] = p[2] = 128;
        } else {
          const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
          if (!inside)
            for (int c = 0; c < 3; ++c) p[c] = IEClampByte(p[c] + LayersOutsideValue);
        }
      }
    }
  }
  if (!drawn && DrawBackground) paintBackground(Bitmap, ClipRect ? &clip : nullptr);
  if (DrawGadgets) {
    drawSelectionFill(Bitmap);
    drawPixelGrid(Bitmap);
  }
}
