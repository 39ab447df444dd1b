// Layers of a view: the conversions between the drawing area and a layer's
// bitmap (they follow the view's zoom), and the view's layer list (current
// layer, adding, removing, clearing). The layer record itself is core/ielayer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/sysutils.h"

// Takes the layer's offset off first, scaled by the zoom, lets the view turn the rest into
// unzoomed pixels, then scales by bitmap width over shown width. At zoom 200 an OffsetX of 10
// takes 20 off X, and a 400-pixel bitmap shown 200 wide doubles what remains. The result is not
// limited to the bitmap, so a caller that reads pixels clamps it, as FindLayerAt does.
int TIELayer::ConvXScr2Bmp(int X) {
  const int w = GetWidth();
  if (w == 0 || !View) return 0;
  const int x = View->XScr2Bmp(X - ie::view::truncInt(OffsetX * View->ZoomX() / 100));
  return ie::view::truncInt(double(x) * Bitmap->GetWidth() / w);
}

int TIELayer::ConvYScr2Bmp(int Y) {
  const int h = GetHeight();
  if (h == 0 || !View) return 0;
  const int y = View->YScr2Bmp(Y - ie::view::truncInt(OffsetY * View->ZoomY() / 100));
  return ie::view::truncInt(double(y) * Bitmap->GetHeight() / h);
}

// The reverse of ConvXScr2Bmp: bitmap to shown size, then the view's zoom, then the zoomed offset.
// Both directions truncate, so a round trip can come back a pixel off. Without a view or a bitmap
// width it hands X back unchanged instead of 0.
int TIELayer::ConvXBmp2Scr(int X) {
  const int bw = Bitmap->GetWidth();
  if (bw == 0 || !View) return X;
  const int x = ie::view::truncInt(double(X) / bw * GetWidth());
  return View->XBmp2Scr(x) + ie::view::truncInt(OffsetX * View->ZoomX() / 100);
}

int TIELayer::ConvYBmp2Scr(int Y) {
  const int bh = Bitmap->GetHeight();
  if (bh == 0 || !View) return Y;
  const int y = ie::view::truncInt(double(Y) / bh * GetHeight());
  return View->YBmp2Scr(y) + ie::view::truncInt(OffsetY * View->ZoomY() / 100);
}


// ---------------------------------------------------------------------------
// The view's layer list

TIELayer* TVaradIvView::GetLayer(int Index) const {
  return Index >= 0 && Index < int(layers_.size()) ? layers_[size_t(Index)] : nullptr;
}

void TVaradIvView::SetLayersCurrent(int Index) {
  if (Index < 0 || Index >= GetLayersCount() || Index == layersCurrent_) return;
  // The selection keeps its place on the canvas: saved in the old layer's
  // coordinates, restored re-based on the new one.
  const bool withSelection = selected_;
  if (TIELayer* current = CurrentLayer()) {
    // From here on ieBitmap_ belongs to another layer, so the outgoing layer's record must get the
    // view's current pointer first.
    current->Bitmap = ieBitmap_;
    if (withSelection) SaveSelection();
  }
  while (LayersSelectableOnly && Index > 0 && !layers_[size_t(Index)]->Selectable) --Index;
  // With LayersSelectableOnly the loop above may have stepped down to a lower selectable layer or
  // to layer 0, so the current layer can differ from the one asked for. Callers read
  // layersCurrent_ back.
  layersCurrent_ = Index;
  TIELayer* layer = layers_[size_t(Index)];
  ieBitmap_ = layer->Bitmap;
  // Index, ieBitmap_ and bitmap_ change together. bitmap_ stays null unless the image is kept in
  // an encapsulated TBitmap.
  bitmap_ = ieBitmap_->Location == ieTBitmap && ieBitmap_->TBitmapEncapsulated ? ieBitmap_->GetTBitmap() : nullptr;
  if (withSelection) RestoreSelection(true, 2);
  CallBitmapChangeEvents();
  Update();
}

int TVaradIvView::LayersAdd() {
  syncLayers();
  auto* layer = new TIELayer(this, false, ieBitmap_);
  layers_.push_back(layer);
  int index = GetLayersCount() - 1;
  SetLayersCurrent(index);
  // The fill goes through ieBitmap_, so it has to follow the switch; before it, the image of the
  // previously current layer would be painted over.
  ieBitmap_->Fill(double(uint32_t(Background())));
  ieBitmap_->RemoveAlphaChannel(false, Background());
  Update();
  return index;
}

void TVaradIvView::LayersRemove(int Index) { removeLayers(Index, nullptr); }

// A mask layer directly after Index goes with it. With Kept the layers are handed over undeleted,
// the mask before its layer, and the caller then owns them; without it they are deleted here.
void TVaradIvView::removeLayers(int Index, std::vector<TIELayer*>* Kept) {
  if (GetLayersCount() < 2 || Index < 0 || Index >= GetLayersCount()) return;
  syncLayers();
  int first = Index, count = 1;
  if (Index + 1 < GetLayersCount() && layers_[size_t(Index + 1)]->IsMaskLayer) count = 2;
  if (count == GetLayersCount()) count = 1;  // the list never becomes empty
  bool currentGone = layersCurrent_ >= first && layersCurrent_ < first + count;
  for (int i = first + count - 1; i >= first; --i) {
    if (Kept) Kept->push_back(layers_[size_t(i)]);
    else delete layers_[size_t(i)];
    layers_.erase(layers_.begin() + i);
  }
  // Worked out after the erase, so the count is the new one. Of five layers, removing 1 with its
  // mask 2 turns a current 4 into 2, leaves 0 alone, and turns a removed 2 into min(1, 2) = 1.
  int next = currentGone ? std::min(Index, GetLayersCount() - 1)
                         : (layersCurrent_ >= first + count ? layersCurrent_ - count : layersCurrent_);
  layersCurrent_ = next;
  ieBitmap_ = layers_[size_t(next)]->Bitmap;
  bitmap_ = ieBitmap_->Location == ieTBitmap && ieBitmap_->TBitmapEncapsulated ? ieBitmap_->GetTBitmap() : nullptr;
  CallBitmapChangeEvents();
  Update();
}

void TVaradIvView::LayersClear() {
  syncLayers();
  while (layers_.size() > 1) {
    delete layers_.back();
    layers_.pop_back();
  }
  layersCurrent_ = 0;
  TIELayer* base = layers_[0];
  // The current bitmap may have been that of a layer just deleted, so the view is moved to the
  // base's before anything is notified or cleared.
  ieBitmap_ = base->Bitmap;
  bitmap_ = ieBitmap_->Location == ieTBitmap && ieBitmap_->TBitmapEncapsulated ? ieBitmap_->GetTBitmap() : nullptr;
  base->Reset();
  base->VisibleBox = false;
  base->Locked = true;
  CallBitmapChangeEvents();
  Clear();
}

// ---------------------------------------------------------------------------
// Hit tests and notification

int TVaradIvView::FindLayerAt(int X, int Y, bool SelectableOnly) {
  // Runs from the highest index down, so where layers overlap the later one in the list wins.
  for (int i = GetLayersCount() - 1; i >= 0; --i) {
    TIELayer* l = layers_[size_t(i)];
    if ((LayersSelectableOnly && SelectableOnly && !l->Selectable) || !l->IsVisible) continue;
    const TRect& r = l->ScreenRect;
    if (!IEPointInRect(X, Y, r.Left, r.Top, r.Right, r.Bottom)) continue;
    if (!l->Bitmap->HasAlphaChannel() || (selectionOptions_ & ieSelectionOption(iesoSelectTranspLayers))) return i;
    TIEBitmap* alpha = l->Bitmap->GetAlphaChannel();
    if (alpha->IsEmpty()) return i;
    // Truncation and the rectangle's edges can give a position just outside the alpha channel. The
    // empty test above guarantees a width and height of at least 1, which std::clamp needs for a
    // valid range.
    const int bx = std::clamp(l->ConvXScr2Bmp(X), 0, alpha->GetWidth() - 1);
    const int by = std::clamp(l->ConvYScr2Bmp(Y), 0, alpha->GetHeight() - 1);
    if (alpha->GetPixel8(bx, by) != 0) return i;
  }
  return -1;
}

bool TVaradIvView::IsPointInLayer(int X, int Y, int Index) {
  TIELayer* l = GetLayer(Index);
  if (!l || !l->IsVisible) return false;
  // Once turned, a layer no longer fills its upright rectangle, so its four corners decide.
  if (l->Rotate != 0) return IEPointInPolygon(X, Y, l->Corners.data(), 3);
  const TRect& r = l->ScreenRect;
  return IEPointInRect(X, Y, r.Left, r.Top, r.Right, r.Bottom);
}

void TVaradIvView::DoLayerNotify(int Layer, TIELayerEvent Event) {
  if (!OnLayerNotify) return;
  // Exchanged before the handler and exchanged back after it; the two calls belong together.
  exchangeSelectionBase();
  OnLayerNotify(this, Layer, Event);
  exchangeSelectionBase();
}

// ---------------------------------------------------------------------------
// Baking display size, rotation and alpha into the layer bitmaps

namespace {
// Nothing to crop to when no alpha is above zero (the bounds come back empty).
bool alphaBounds(TIEBitmap* bitmap, TRect& r) {
  IEAlphaBoundingRect(bitmap, r);
  return r.Left <= r.Right && r.Top <= r.Bottom;
}
}  // namespace

// Resamples a layer's bitmap to its shown size and then zeroes Width and Height, which marks it as
// having no display size of its own. Index -1 takes the whole list. Each layer handled is made
// current meanwhile, and the saved one is put back at the end.
void TVaradIvView::LayersFixSizes(int Index) {
  const int saved = layersCurrent_;
  for (int i = 0; i < GetLayersCount(); ++i) {
    TIELayer* l = layers_[size_t(i)];
    if ((Index != -1 && i != Index) || (l->Width == 0 && l->Height == 0)) continue;
    SetLayersCurrent(i);
    const int w = l->GetWidth(), h = l->GetHeight();
    std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(l->Bitmap));
    proc->Resample(w, h, l->UseResizeFilter ? l->ResizeFilter : zoomFilter_);
    l->Width = l->Height = 0;
  }
  SetLayersCurrent(saved);
  Update();
}

void TVaradIvView::LayersCropToAlpha(int Index) {
  for (int i = 0; i < GetLayersCount(); ++i) {
    if (Index != -1 && i != Index) continue;
    TIELayer* l = layers_[size_t(i)];
    TRect r;
    if (l->Bitmap->IsEmpty() || !alphaBounds(l->Bitmap, r)) continue;
    std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(l->Bitmap));
    proc->CropToAlpha();
  }
  Update();
}

void TVaradIvView::LayersFixRotations(int Index) {
  const int saved = layersCurrent_;
  for (int i = 0; i < GetLayersCount(); ++i) {
    TIELayer* l = layers_[size_t(i)];
    if ((Index != -1 && i != Index) || l->Rotate == 0) continue;
    LayersFixSizes(i);
    SetLayersCurrent(i);
    // Read after LayersFixSizes and before the turn, because Rotate changes the bitmap's size
    // while the corners below need the unturned one.
    const int w = l->GetWidth(), h = l->GetHeight();
    {
      std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(l->Bitmap));
      proc->SetBackground(Background());
      proc->Rotate(l->Rotate, LayersRotationAntialias, LayersRotationQuality, TColor(-1));
    }
    TPoint corners[4] = {TPoint(0, 0), TPoint(w, 0), TPoint(w, h), TPoint(0, h)};
    IERotatePoints(corners, 3, ie::view::truncInt(w * l->RotateCenterX), ie::view::truncInt(h * l->RotateCenterY),
                   l->Rotate);
    int minX = corners[0].X, minY = corners[0].Y;
    for (const TPoint& p : corners) minX = std::min(minX, p.X), minY = std::min(minY, p.Y);
    // The turned bitmap starts at the top left of the turned corners, so the offset moves there to
    // keep the picture in place. A 100 by 50 layer turned 90 degrees about its centre (50, 25)
    // spans x 25 to 75 and y -25 to 75: OffsetX grows by 25 and OffsetY drops by 25.
    l->OffsetX += minX;
    l->OffsetY += minY;
    l->Width = l->Height = 0;
    l->Rotate = 0;
    // The corners the turn uncovered are cut away as LayersCropOnRotate
    // asks; with it off the caller keeps the whole turned bitmap.
    TRect r;
    if (LayersCropOnRotate && alphaBounds(l->Bitmap, r)) {
      std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(l->Bitmap));
      proc->Crop(r.Left, r.Top, r.Right, r.Bottom);
      // Cropping moves the bitmap's origin, so what was cut at the left and top is added to the
      // offset.
      l->OffsetX += r.Left;
      l->OffsetY += r.Top;
    }
  }
  SetLayersCurrent(saved);
  Update();
}
