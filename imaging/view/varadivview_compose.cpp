// Composing the layers of TVaradIvView into a 24-bit bitmap at the current
// zoom and origin: the background, each visible layer (a single layer at the
// canvas origin through the view's coordinate tables, other layers stretched
// onto their screen rectangles), the marks outside layer 0, the selection
// fill and shade, and the pixel grid.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/gdi.h"
#include "platform/regions.h"

using ie::view::roundInt;
using ie::view::truncInt;

namespace {

// Reads pixels of any format as blue, green, red; 24-bit rows are read in place.
class SourceRow {
 public:
  // The pixel format is read once here, so the bitmap must keep its format while this reader
  // lives. The bitmap is only referenced, and select() has to run before row() or at(), because
  // the row pointer starts out null.
  explicit SourceRow(TIEBitmap* bitmap) : bmp_(bitmap), pf_(bitmap->GetPixelFormat()) {}
  void select(int y) {
    // Kept beside the row pointer because the fallback branch of at() asks the bitmap by
    // coordinates and not through the row.
    y_ = y;
    row_ = static_cast<const uint8_t*>(bmp_->GetScanline(y));
  }
  bool direct() const { return pf_ == ie24RGB; }
  const uint8_t* row() const { return row_; }
  // x is not range-checked, so callers pass columns already clamped to the bitmap. Grey and 1-bit
  // pixels repeat one value in all three channels, and the fourth byte of a 32-bit pixel is
  // ignored.
  TIERGB at(int x) const {
    switch (pf_) {
      case ie24RGB: return TIERGB{row_[3 * x], row_[3 * x + 1], row_[3 * x + 2]};
      case ie32RGB: return TIERGB{row_[4 * x], row_[4 * x + 1], row_[4 * x + 2]};
      case ie8g: return TIERGB{row_[x], row_[x], row_[x]};
      case ie1g: {
        // Eight pixels share a byte: column 10 is read from byte 1 with mask entry 2.
        const uint8_t v = (row_[x >> 3] & ie::kBitMask1[size_t(x & 7)]) ? 255 : 0;
        return TIERGB{v, v, v};
      }
      case ie8p: return bmp_->GetPaletteColor(row_[x]);
      default: return bmp_->GetPixelAsRGB(x, y_);
    }
  }

 private:
  TIEBitmap* bmp_;
  TIEPixelFormat pf_;
  const uint8_t* row_ = nullptr;
  int y_ = 0;
};

// Dest pixel d moved toward s by a / 255.
inline void blend(uint8_t* d, const TIERGB& s, int a) {
  // The weights add up to 255, so a = 255 gives the source exactly and a = 0 leaves the
  // destination alone. Source 200 over destination 100 at a = 128 gives 38300 / 255, cut down to
  // 150.
  d[0] = uint8_t((s.b * a + d[0] * (255 - a)) / 255);
  d[1] = uint8_t((s.g * a + d[1] * (255 - a)) / 255);
  d[2] = uint8_t((s.r * a + d[2] * (255 - a)) / 255);
}

// Nearest-neighbour drawing of Source into the destination rectangle (dx, dy,
// dw, dh): destination column dx + i shows source column colMap[i], row
// dy + j source row rowMap[j]; only pixels inside Clip (and Dest) change.
void renderMapped(TIEBitmap* source, TIEBitmap* dest, int dx, int dy, int dw, int dh, const std::vector<int32_t>& colMap,
                  const std::vector<int32_t>& rowMap, const TRect& clip, int opacity, bool useAlpha) {
  // These half-open ranges are what keeps the table lookups in bounds: x - dx and y - dy run from
  // 0 to at most dw - 1 and dh - 1, so colMap and rowMap must hold at least dw and dh entries.
  const int x0 = std::max({dx, clip.Left, 0}), x1 = std::min({dx + dw, clip.Right, dest->GetWidth()});
  const int y0 = std::max({dy, clip.Top, 0}), y1 = std::min({dy + dh, clip.Bottom, dest->GetHeight()});
  if (x0 >= x1 || y0 >= y1 || source->IsEmpty() || opacity <= 0) return;
  const int sw = source->GetWidth(), sh = source->GetHeight();
  TIEBitmap* alpha = nullptr;
  if (useAlpha && source->HasAlphaChannel()) {
    alpha = source->GetAlphaChannel();
    // The alpha channel is indexed with source offsets, so one of another size cannot be used. A
    // channel flagged Full adds nothing. In both cases the layer counts as opaque apart from its
    // opacity, which keeps the quicker copying paths open.
    if (alpha->Full || alpha->GetWidth() != sw || alpha->GetHeight() != sh) alpha = nullptr;
  }
  opacity = std::min(opacity, 255);
  // When this holds, the result no longer depends on what the destination contained. Both the row
  // reuse and the plain copy below rely on that.
  const bool opaque = !alpha && opacity >= 255;
  SourceRow src(source);
  std::vector<uint32_t> offsets(size_t(x1 - x0));
  // The column lookup is worked out once for all rows. Entries outside the source are pulled to
  // its edge, so with a width of 100 an entry of 100 reads column 99.
  for (int x = x0; x < x1; ++x) offsets[size_t(x - x0)] = uint32_t(std::clamp(colMap[size_t(x - dx)], 0, sw - 1));
  // No clamped source row is negative, so the first destination row is always rendered and
  // lastDest is set before it is read.
  int lastRow = -1;
  uint8_t* lastDest = nullptr;
  for (int y = y0; y < y1; ++y) {
    const int sy = std::clamp(rowMap[size_t(y - dy)], 0, sh - 1);
    auto* d = static_cast<uint8_t*>(dest->GetScanline(y)) + 3 * size_t(x0);
    // At 400 % about three rows in four are plain copies. Blended rows cannot be reused this way,
    // since each has its own background underneath.
    if (opaque && sy == lastRow) {
      // Zoomed in: the same source row again.
      std::memcpy(d, lastDest, 3 * size_t(x1 - x0));
      continue;
    }
    src.select(sy);
    if (opaque && src.direct()) {
      const uint8_t* s = src.row();
      for (uint32_t o : offsets) {
        const uint8_t* p = s + 3 * size_t(o);
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
        d += 3;
      }
    } else {
      const uint8_t* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanline(sy)) : nullptr;
      for (uint32_t o : offsets) {
        const TIERGB c = src.at(int(o));
        // The pixel's alpha and the layer opacity multiply: 128 with 128 gives 16384 / 255, that
        // is 64. Level 0 leaves the destination pixel untouched.
        const int level = a ? a[o] * opacity / 255 : opacity;
        if (level >= 255) {
          d[0] = c.b, d[1] = c.g, d[2] = c.r;
        } else if (level > 0) {
          blend(d, c, level);
        }
        d += 3;
      }
    }
    lastRow = sy;
    // Taken afresh because d has moved to the end of the span by now.
    lastDest = static_cast<uint8_t*>(dest->GetScanline(y)) + 3 * size_t(x0);
  }
}

// Screen columns 0..n-1 of a stretch of `source` pixels over `n`.
std::vector<int32_t> stretchMap(int n, int srcStart, int srcLen) {
  std::vector<int32_t> map(size_t(std::max(n, 0)));
  // The product is formed in 64 bits so that long stretches do not overflow. Two source pixels
  // over five columns give 0, 0, 0, 1, 1 plus srcStart. With n at or below 0 the loop is skipped,
  // so there is no division by zero.
  for (int i = 0; i < n; ++i) map[size_t(i)] = srcStart + int32_t(int64_t(i) * srcLen / n);
  return map;
}

TRect intersect(const TRect& a, const TRect& b) {
  TRect r(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom));
  // Rectangles that do not meet give a zero size instead of a negative one, so loops over the
  // result simply do not run.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}
}  // namespace

// ---------------------------------------------------------------------------

void TVaradIvView::paintBackground(TIEBitmap* dest, const TRect* clip) {
  TCanvas* canvas = dest->GetCanvas();
  if (!canvas) return;
  const TRect whole(0, 0, dest->GetWidth(), dest->GetHeight());
  // The clip also binds the OnDrawBackground handler, which draws on the same canvas. It is taken
  // off again at the end, so every path after this line has to reach that call.
  if (clip) IntersectClipRect(canvas, clip->Left, clip->Top, clip->Right, clip->Bottom);
  bool handled = false;
  // A handler that sets handled replaces the built-in background entirely; otherwise the standard
  // one is drawn as well, over whatever the handler painted.
  if (OnDrawBackground) OnDrawBackground(this, canvas, whole, handled);
  if (!handled) {
    const TRect image(offsetX_, offsetY_, offsetX_ + extentX_, offsetY_ + extentY_);
    IEDrawBackground(ComponentState, canvas, dest->GetTBitmap(), wallPaperStyle_, wallPaper_, GradientEndColor,
                     chessboardBrushStyle_, chessboardSize_, image, whole, Background(), backgroundStyle_);
  }
  if (clip) SelectClipRgn(canvas, nullptr);
}

// Relies on the source rectangle and zoom tables that PaintLayersTo refreshes before its layer
// loop. With a filter, the visible part is resampled to screen size and laid down unscaled;
// without one, pixels are picked straight through the coordinate tables.
void TVaradIvView::composeFastPath(TIELayer* layer, TIEBitmap* dest, const TRect& clip, TResampleFilter filter,
                                   bool) {
  TIEBitmap* bmp = layer->Bitmap;
  const TRect extent(offsetX_, offsetY_, offsetX_ + extentX_, offsetY_ + extentY_);
  // The three rectangles are stored before any early return, because the selection fill, the pixel
  // grid and the marks outside layer 0 read them after composition.
  layer->ScreenRect = extent;
  layer->DrawnRect = {XBmp2Scr(sourceX_), YBmp2Scr(sourceY_), destWidth_, destHeight_};
  layer->DrawnSourceRect = {sourceX_, sourceY_, sourceWidth_, sourceHeight_};
  const TRect area = intersect(clip, extent);
  if (area.IsEmpty() || sourceWidth_ <= 0 || sourceHeight_ <= 0) return;
  const bool useAlpha = enableAlphaChannel_;
  if (filter != rfNone) {
    // The visible source rectangle resampled to its size on screen, then laid 1:1.
    TIEBitmap part, scaled;
    part.Location = ieMemory;
    scaled.Location = ieMemory;
    TIEBitmap* from = bmp;
    // Declared outside the branch because from may point to it until the copying below is done.
    TIEBitmap converted;
    // The filter works on 24-bit pixels, so other formats are converted first, with the alpha
    // channel carried over separately. If the conversion fails, the layer is left undrawn.
    if (bmp->GetPixelFormat() != ie24RGB) {
      converted.Location = ieMemory;
      if (!ie::detail::copyAs24Bit(*bmp, converted)) return;
      if (bmp->HasAlphaChannel()) converted.GetAlphaChannel()->Assign(bmp->GetAlphaChannel());
      from = &converted;
    }
    if (!part.Allocate(sourceWidth_, sourceHeight_, ie24RGB) || !scaled.Allocate(destWidth_, destHeight_, ie24RGB))
      return;
    from->CopyRectTo(&part, sourceX_, sourceY_, 0, 0, sourceWidth_, sourceHeight_);
    if (from->HasAlphaChannel()) {
      part.GetAlphaChannel();
      from->GetAlphaChannel()->CopyRectTo(part.GetAlphaChannel(), sourceX_, sourceY_, 0, 0, sourceWidth_,
                                          sourceHeight_);
      // The flag travels with the copied pixels, so that a fully opaque channel is still
      // recognised as such.
      part.GetAlphaChannel()->Full = from->GetAlphaChannel()->Full;
    }
    IEResampleBitmap(&part, &scaled, filter, nullptr, nullptr);
    const int x = layer->DrawnRect.X, y = layer->DrawnRect.Y;
    std::vector<int32_t> cols(static_cast<size_t>(destWidth_)), rows(static_cast<size_t>(destHeight_));
    // The picture already has its screen size, so the tables are identities; renderMapped then
    // only clips and applies the opacity.
    for (int i = 0; i < destWidth_; ++i) cols[size_t(i)] = i;
    for (int j = 0; j < destHeight_; ++j) rows[size_t(j)] = j;
    renderMapped(&scaled, dest, x, y, destWidth_, destHeight_, cols, rows, area, layer->Opacity, useAlpha);
    return;
  }
  // Nearest neighbour through the coordinate tables: the destination column
  // DisplayOffsetX + i shows the image column the tables give for ViewX + i.
  std::vector<int32_t> cols(static_cast<size_t>(extentX_)), rows(static_cast<size_t>(extentY_));
  for (int i = 0; i < extentX_; ++i) cols[size_t(i)] = XScr2Bmp(offsetX_ + i);
  for (int j = 0; j < extentY_; ++j) rows[size_t(j)] = YScr2Bmp(offsetY_ + j);
  renderMapped(bmp, dest, offsetX_, offsetY_, extentX_, extentY_, cols, rows, area, layer->Opacity, useAlpha);
}

// Places a layer by its own offset and size, converting its edges to the screen and stretching the
// bitmap between them. It takes no filter, so these layers are drawn with nearest neighbour at
// every zoom.
void TVaradIvView::composeLayered(TIELayer* layer, TIEBitmap* dest, const TRect& clip) {
  TIEBitmap* bmp = layer->Bitmap;
  // The screen edges of the layer, each nudged by a pixel when converting it
  // back would not land on the layer's own edge.
  auto edge = [](int pos, int scr, int back) { return back == pos ? scr : (back < pos ? scr + 1 : scr - 1); };
  const int lw = layer->GetWidth(), lh = layer->GetHeight();
  int l = XBmp2Scr(layer->OffsetX), t = YBmp2Scr(layer->OffsetY);
  int r = XBmp2Scr(layer->OffsetX + lw), b = YBmp2Scr(layer->OffsetY + lh);
  // If an edge at 10 lands on screen column 3 and that column converts back to 9, the edge moves
  // to 4; if it converts back to 11, it moves to 2.
  l = edge(layer->OffsetX, l, XScr2Bmp(l));
  t = edge(layer->OffsetY, t, YScr2Bmp(t));
  r = edge(layer->OffsetX + lw, r, XScr2Bmp(r));
  b = edge(layer->OffsetY + lh, b, YScr2Bmp(b));
  int sx = 0, sy = 0, sw = bmp->GetWidth(), sh = bmp->GetHeight();
  layer->ScreenRect = TRect(l, t, r, b);
  if (layer->ClipToBase && r > l && b > t) {
    // Only the part over layer 0 is drawn.
    const int il = XBmp2Scr(0), it = YBmp2Scr(0);
    const int ir = XBmp2Scr(imageWidth_), ib = YBmp2Scr(imageHeight_);
    // The full size is noted before the edges are cut, because the visible share of the bitmap is
    // measured against it further down.
    const int fullW = r - l, fullH = b - t;
    if (l < il) {
      // The part left of layer 0 is skipped in bitmap pixels: a 200-pixel bitmap shown as a
      // 100-wide layer at offset -20 starts at 200 / 100 * 20 = 40.
      sx = truncInt(double(sw) / lw * -layer->OffsetX);
      l = il;
    }
    if (t < it) {
      sy = truncInt(double(sh) / lh * -layer->OffsetY);
      t = it;
    }
    if (r > ir) r = ir;
    if (b > ib) b = ib;
    // The source shrinks in step with the screen: if 300 of 400 screen columns remain, a 200-pixel
    // bitmap gives up 150 of its columns.
    sw = std::max(0, truncInt(double(bmp->GetWidth()) * (r - l) / fullW));
    sh = std::max(0, truncInt(double(bmp->GetHeight()) * (b - t) / fullH));
    // Keeps start plus length inside the bitmap after the separate truncations.
    sw = std::min(sw, bmp->GetWidth() - sx);
    sh = std::min(sh, bmp->GetHeight() - sy);
  }
  // Stored before the size check, so a layer cut away completely leaves an empty rectangle that
  // the gadget drawing recognises.
  layer->DrawnRect = {l, t, r - l, b - t};
  layer->DrawnSourceRect = {sx, sy, sw, sh};
  if (r <= l || b <= t || sw <= 0 || sh <= 0) return;
  renderMapped(bmp, dest, l, t, r - l, b - t, stretchMap(r - l, sx, sw), stretchMap(b - t, sy, sh), clip,
               layer->Opacity, enableAlphaChannel_);
}

// Layers are drawn in list order, each over the ones before it, then come the marks outside layer
// 0 and last the gadgets. The destination has to be 24-bit, since rows are addressed at three
// bytes per pixel.
void TVaradIvView::PaintLayersTo(TIEBitmap* Bitmap, bool DrawGadgets, bool DrawBackground, const TRect* ClipRect) {
  // These three calls come before the refusal checks, so the view's geometry is refreshed even
  // when nothing gets drawn.
  syncLayers();
  CalcSourceRect();
  BuildZoomTables();
  if (!Bitmap || ComponentState.Contains(csDesigning) || ieBitmap_->GetWidth() == 0 || ieBitmap_->GetHeight() == 0)
    return;
  if (ieBitmap_->HasAlphaChannel()) {
    TIEBitmap* a = ieBitmap_->GetAlphaChannel();
    if (a->GetWidth() != ieBitmap_->GetWidth() || a->GetHeight() != ieBitmap_->GetHeight()) return;
  }
  ++composeCount_;
  const TRect whole(0, 0, Bitmap->GetWidth(), Bitmap->GetHeight());
  // The limit to the bitmap matters for the marks loop below, which writes to scan lines without
  // further checks.
  const TRect clip = ClipRect ? intersect(*ClipRect, whole) : whole;
  bool drawn = false;
  for (size_t i = 0; i < layers_.size(); ++i) {
    TIELayer* layer = layers_[i];
    TIEBitmap* bmp = layer->Bitmap;
    if (!layer->IsVisible || extentX_ <= 0 || extentY_ <= 0) continue;
    // A layer is skipped only when both sides are below the limit; a long thin one is still drawn.
    if (bmp->GetWidth() < MinDrawnLayerSize && bmp->GetHeight() < MinDrawnLayerSize) continue;
    const bool single = layers_.size() == 1 && layer->OffsetX == 0 && layer->OffsetY == 0 && layer->Width == 0 &&
                        layer->Height == 0;
    // With LayersSync every layer goes through the view's own coordinate tables, whatever its
    // offset or size.
    const bool fast = LayersSync || single;
    // Rotated and magnifying layers are left out by this composition.
    if (!fast && (layer->Rotate != 0 || layer->Magnify)) continue;
    // The background waits for the first layer that is really drawn, so it can be left out when
    // that layer hides it. That takes a fast-path layer reaching all four sides of the bitmap,
    // without effective transparency and at full opacity.
    if (!drawn && DrawBackground) {
      const bool opaqueAlpha = !enableAlphaChannel_ || !bmp->HasAlphaChannel() || bmp->GetAlphaChannel()->Full;
      const bool covers = fast && offsetX_ <= 0 && offsetY_ <= 0 && destWidth_ >= Bitmap->GetWidth() &&
                          destHeight_ >= Bitmap->GetHeight() && opaqueAlpha && layer->Opacity >= 255;
      if (!covers) paintBackground(Bitmap, ClipRect ? &clip : nullptr);
    }
    TResampleFilter filter = rfNone;
    // Filtering waits until the countdown has run out, and is pointless when the layer has no size
    // of its own and both zooms are 100. Only the fast path makes use of it.
    if (filterCountdown_ <= 0 && (layer->Width != 0 || layer->Height != 0 || zoomX_ != 100 || zoomY_ != 100))
      filter = layer->UseResizeFilter ? layer->ResizeFilter : zoomFilter_;
    if (fast)
      composeFastPath(layer, Bitmap, clip, filter, !drawn);
    else
      composeLayered(layer, Bitmap, clip);
    drawn = true;
  }
  // Done after all layers, so the parts of other layers that stick out of layer 0 are marked too.
  if (LayersOutside == 2 || LayersOutside == 3) {
    const TIELayer* base = layers_[0];
    const TRect& r = base->ScreenRect;
    for (int y = clip.Top; y < clip.Bottom; ++y) {
      auto* row = static_cast<uint8_t*>(Bitmap->GetScanline(y));
      for (int x = clip.Left; x < clip.Right; ++x) {
        uint8_t* p = row + 3 * size_t(x);
        if (LayersOutside == 2) {
          const bool inside = x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
          // Every second pixel turns mid grey in a chequered pattern, leaving the picture visible
          // between the dots.
          if (!inside && (x + y) % 2 == 0) p[0] = p[1] = p[2] = 128;
        } else {
          const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
          // A positive value lightens the outside and a negative one darkens it.
          if (!inside)
            for (int c = 0; c < 3; ++c) p[c] = IEClampByte(p[c] + LayersOutsideValue);
        }
      }
    }
  }
  // Reached when every layer was skipped, for example because all are hidden.
  if (!drawn && DrawBackground) paintBackground(Bitmap, ClipRect ? &clip : nullptr);
  if (DrawGadgets) {
    drawSelectionFill(Bitmap);
    drawPixelGrid(Bitmap);
  }
}

// Uses the rectangles stored by the last composition of the current layer, so the mask is cut and
// stretched exactly like the layer's own pixels. Fill and outer shade are separate options and may
// both apply.
void TVaradIvView::drawSelectionFill(TIEBitmap* dest) {
  TIELayer* layer = CurrentLayer();
  if (!layer || !selected_ || selectionMask_->IsEmpty()) return;
  const TIELayer::Area& d = layer->DrawnRect;
  const TIELayer::Area& s = layer->DrawnSourceRect;
  if (d.Width <= 0 || d.Height <= 0 || s.Width <= 0 || s.Height <= 0) return;
  // The inverting fill needs a 1-bit mask and a visible selection outline.
  if ((selectionOptions_ & ieSelectionOption(iesoFilled)) && polygon_.Visible && selectionMask_->BitsPerPixel == 1)
    selectionMask_->DrawXor(dest->GetCanvas(), d.X, d.Y, d.Width, d.Height, s.X, s.Y, s.Width, s.Height);
  if (selectionOptions_ & ieSelectionOption(iesoMarkOuter))
    selectionMask_->DrawOutsideShade(dest->GetTBitmap(), d.X, d.Y, d.Width, d.Height, s.X, s.Y, s.Width, s.Height, -1,
                                     TColor(0xFFFFFF));
}

void TVaradIvView::drawPixelGrid(TIEBitmap* dest) {
  TIELayer* layer = CurrentLayer();
  if (!DisplayGrid || !layer || !layer->IsVisible) return;
  // One axis at the threshold is enough for the grid to appear.
  if (zoomX_ < IEPixelGridZoomThreshold && zoomY_ < IEPixelGridZoomThreshold) return;
  if (ieBitmap_->GetWidth() == 1 && ieBitmap_->GetHeight() == 1) return;
  TCanvas* canvas = dest->GetCanvas();
  if (!canvas) return;
  const TIELayer::Area& d = layer->DrawnRect;
  const TIELayer::Area& s = layer->DrawnSourceRect;
  if (s.Width <= 0 || s.Height <= 0) return;
  TPen* pen = canvas->Pen();
  // Inverting keeps the lines visible on any colour. A pixel where two lines cross is inverted
  // twice and so shows its original colour.
  pen->SetMode(pmNot);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  // One line more than there are pixels, so that the far edge is closed as well.
  for (int i = 0; i <= s.Width; ++i) {
    // Each position is computed from the start, so rounding errors do not add up: three pixels
    // over 13 columns from 0 give lines at 0, 4, 9 and 13.
    const int x = roundInt(d.X + double(i) * d.Width / s.Width);
    canvas->MoveTo(x, d.Y);
    canvas->LineTo(x, d.Y + d.Height);
  }
  for (int j = 0; j <= s.Height; ++j) {
    const int y = roundInt(d.Y + double(j) * d.Height / s.Height);
    canvas->MoveTo(d.X, y);
    canvas->LineTo(d.X + d.Width, y);
  }
  // Later drawing on this canvas would otherwise invert too.
  pen->SetMode(pmCopy);
  // A negative coordinate on either axis means that no pixel is highlighted.
  if (HighlightedPixelX >= 0 && HighlightedPixelY >= 0) {
    const int x1 = layer->ConvXBmp2Scr(HighlightedPixelX), y1 = layer->ConvYBmp2Scr(HighlightedPixelY);
    // The far edges are the near edges of the next pixel, so the frame encloses the whole
    // magnified pixel.
    const int x2 = layer->ConvXBmp2Scr(HighlightedPixelX + 1), y2 = layer->ConvYBmp2Scr(HighlightedPixelY + 1);
    vep::gfx::SmoothPainter painter(canvas);
    vep::gfx::SmoothPen red;
    red.Color = vep::gfx::MakeARGB(255, 0x0000FF);
    red.Width = 2;
    vep::gfx::SmoothPath path;
    const double rr = 2.5;  // corner 5
    // The corners follow clockwise from the top left, each a quarter circle in a box of 5 by 5 set
    // inside the pixel's corner.
    path.AddArc(x1, y1, 2 * rr, 2 * rr, 180, 90);
    path.AddArc(x2 - 2 * rr, y1, 2 * rr, 2 * rr, 270, 90);
    path.AddArc(x2 - 2 * rr, y2 - 2 * rr, 2 * rr, 2 * rr, 0, 90);
    path.AddArc(x1, y2 - 2 * rr, 2 * rr, 2 * rr, 90, 90);
    painter.DrawPath(red, path);
  }
}
