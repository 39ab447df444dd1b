// TVaradIvView core: construction and destruction, the image and its legacy
// toolkit bitmap, the components made on demand, Update with its locks, the
// display extents and automatic zoom, and the view's messages. Nothing here
// needs a window: a parentless view keeps and refreshes its image all the same.
#include <algorithm>
#include <cmath>

#include "imaging/core/iegdiplus.h"
#include "imaging/io/ieds.h"
#include "imaging/io/varadivio.h"
#include "imaging/proc/ietransitions.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/forms.h"
#include "platform/sysutils.h"
#include "platform/windows.h"

namespace ie::detail {
// The view reaches its I/O component only through this table, and the callers here test an entry
// for null before they use it. Because it is constinit, it is filled before any dynamic
// initialisation runs, so a view built by a static constructor already finds it set.
constinit ViewIOHooks viewIOHooks{createViewIO, destroyViewIO, copyViewIOEvents};
}

namespace {
// Windows' classic metrics for the frame of a client-edge window.
constexpr int kEdge = 2;
}  // namespace

// The order of steps matters. The toolkit bitmap must exist before ieBitmap_ wraps it, and
// ieBitmap_ before SetBounds, which may reallocate it. The lock taken first is released last, and
// that release runs the first Update over a complete view.
TVaradIvView::TVaradIvView(TComponent* AOwner) : TIEView(AOwner) {
  LockUpdate();  // nothing below may refresh before the view is whole
  ownedByComponent_ = AOwner != nullptr;
  IEGDIPlusAddRef();  // the view draws antialiased for its whole life
  bitmap_ = new TBitmap();
  bitmap_->SetPixelFormat(pf24bit);
  ieBitmap_ = new TIEBitmap();
  ieBitmap_->EncapsulateTBitmap(bitmap_, false);
  imageWidth_ = ieBitmap_->GetWidth();
  imageHeight_ = ieBitmap_->GetHeight();
  // Layer 0 owns the view's bitmap and with it the toolkit bitmap it wraps.
  auto* layer0 = new TIELayer(this, true, ieBitmap_);
  layer0->VisibleBox = false;
  layer0->Locked = true;
  layers_.push_back(layer0);
  layersCurrent_ = 0;
  // In the designer this class's SetBounds replaces the pixels of ieBitmap_ with a
  // background-filled picture of the control's size, so the bitmap and its layer have to be in
  // place by now.
  SetBounds(Left(), Top(), 105, 105);
  SetDpi(IEDefaultDpiX, IEDefaultDpiY);
  selectionMask_ = new TIEMask();
  // The mask always has to match the bitmap's size. It starts that way here, and Update calls
  // syncMaskSize when a later size differs.
  selectionMask_->AllocateBits(imageWidth_, imageHeight_, SelectionMaskDepth);
  if (!ComponentState.Contains(csDesigning)) {
    backBuffer_ = new TIEBitmap();
    backBuffer_->Location = ieTBitmap;
    backBuffer_->Allocate(10, 10, ie24RGB);
    polygon_.Visible = false;
  }
  wallPaper_ = new TPicture();
  drawDib_ = IEDrawDibOpen();
  ie::view::registerViewCursors();
  UnlockUpdate();
}

// Tears down in dependency order. Update does nothing while Destroying() holds, so the steps below
// cannot start a refresh on members already freed. Pointers are set to null as their objects go,
// for the sake of code that still tests them.
TVaradIvView::~TVaradIvView() {
  BeginDestroy();
  smoothScrolling_ = false;
  delete smoothTimer_;
  smoothTimer_ = nullptr;
  // Stores ieBitmap_ in the current layer, so that the loop deleting the layers below reaches the
  // bitmap in use.
  syncLayers();
  delete transition_;
  transition_ = nullptr;
  SetNavigator(nullptr, 0);
  // The view that uses this one as its navigator dereferences its pointer in Update, so it has to
  // let go before this object is gone.
  if (navigatorOwner_) navigatorOwner_->SetNavigator(nullptr, 0);
  if (io_) {
    TVaradIvIO* io = io_;
    // Cleared before the component is destroyed, so anything that calls back into the view
    // meanwhile finds no I/O component instead of a half-destroyed one.
    io_ = nullptr;
    if (ie::detail::viewIOHooks.destroy) ie::detail::viewIOHooks.destroy(io);
  }
  delete proc_;
  proc_ = nullptr;
  delete backBuffer_;
  backBuffer_ = nullptr;
  delete selectionTimer_;
  selectionTimer_ = nullptr;
  IEDrawDibClose(drawDib_);
  drawDib_ = nullptr;
  delete selectionMask_;
  selectionMask_ = nullptr;
  for (TIELayer* layer : layers_) delete layer;
  layers_.clear();
  // These two are only forgotten, not deleted: both belong to the layers freed just above.
  bitmap_ = nullptr;
  ieBitmap_ = nullptr;
  for (TMemoryStream* saved : savedSelections_) delete saved;
  savedSelections_.clear();
  delete wallPaper_;
  wallPaper_ = nullptr;
  IEGDIPlusRelease();
}

// ---------------------------------------------------------------------------
// Image

TIEBitmap* TVaradIvView::GetAlphaChannel() { return ieBitmap_->GetAlphaChannel(); }
bool TVaradIvView::HasAlphaChannel() { return ieBitmap_->HasAlphaChannel(); }
void TVaradIvView::RemoveAlphaChannel(bool Merge) { ieBitmap_->RemoveAlphaChannel(Merge, Background()); }

// Both sides must be below 2 for the view to count as empty. The 1 x 1 picture left by Blank is
// empty, while a 200 x 1 strip is an image.
bool TVaradIvView::IsEmpty() { return ieBitmap_->GetWidth() < 2 && ieBitmap_->GetHeight() < 2; }

void TVaradIvView::Clear() {
  // Passing the colour through uint32_t keeps one with its top bit set from reaching Fill as a
  // negative number.
  ieBitmap_->Fill(double(uint32_t(Background())));
  ieBitmap_->RemoveAlphaChannel(false, Background());
  Update();
}

// Shrinks the image to 1 x 1, the size IsEmpty reports as empty, and fills it with the background.
// The pixel format is kept, except that a bitmap with no format yet gets ie24RGB. A transition is
// stopped first so that it does not run on over the replaced image.
void TVaradIvView::Blank() {
  if (transition_) transition_->Stop();
  ieBitmap_->Allocate(1, 1, ieBitmap_->GetPixelFormat() == ieNoFormat ? ie24RGB : ieBitmap_->GetPixelFormat());
  Clear();
}

void TVaradIvView::SetBackground(TColor Value) {
  TIEView::SetBackground(Value);
  bool designing = ComponentState.Contains(csDesigning);
  // Update returns at once in the designer, so there the picture is refilled with the new colour
  // and invalidated directly. At run time the image's own pixels stay as they are.
  if (designing) Clear();
  changeKind_ = 4;
  Update();
  DoImageChange();
  if (designing) paintNow();
}

// Null clears the view, and assigning a view to itself does nothing. Another view gives its
// pixels, background and resolution, but not its zoom or scroll position. A toolkit bitmap gives
// its pixels only. A source of any other type leaves the view unchanged.
void TVaradIvView::Assign(const TPersistent* Source) {
  if (!Source) {
    Clear();
    return;
  }
  if (auto* view = dynamic_cast<const TVaradIvView*>(Source)) {
    if (view == this) return;
    auto* other = const_cast<TVaradIvView*>(view);
    TIEBitmap* source = other->GetIEBitmap();
    ieBitmap_->Assign(source);
    // The bitmap's copy answers a failed allocation with an empty picture:
    // a caller showing the copy must hear of it, not show nothing.
    if (!source->IsEmpty() &&
        (ieBitmap_->GetWidth() != source->GetWidth() || ieBitmap_->GetHeight() != source->GetHeight()))
      throw EOutOfMemory(Format("TVaradIvView.Assign: no memory for a %d x %d copy", source->GetWidth(),
                                source->GetHeight()));
    TIEView::SetBackground(other->Background());
    SetDpi(other->DpiX, other->DpiY);
    Update();
    DoImageChange();
    return;
  }
  if (auto* tb = dynamic_cast<const TBitmap*>(Source)) {
    ieBitmap_->CopyFromTBitmap(const_cast<TBitmap*>(tb));
    TIEPixelFormat pf = ieBitmap_->GetPixelFormat();
    // From a toolkit bitmap the view keeps only ie1g and ie24RGB; other formats are converted to
    // ie24RGB. An empty bitmap has nothing to convert and is skipped.
    if (pf != ie1g && pf != ie24RGB && !ieBitmap_->IsEmpty()) ie::detail::convertPixelFormat(*ieBitmap_, ie24RGB);
    Update();
    DoImageChange();
  }
}

void TVaradIvView::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TIEView::SetBounds(ALeft, ATop, AWidth, AHeight);
  // While loading, reading or designing, the image takes the control's size and is filled with the
  // background. At run time a resize leaves the image alone.
  if (ComponentState.Contains(csLoading) || ComponentState.Contains(csReading) ||
      ComponentState.Contains(csDesigning)) {
    TIEPixelFormat pf = ieBitmap_->GetPixelFormat();
    ieBitmap_->Allocate(Width(), Height(), pf == ieNoFormat ? ie24RGB : pf);
    Clear();
  }
}

void TVaradIvView::SetLegacyBitmap(bool Value) {
  if (Value == legacyBitmap_) return;
  if (!Value) {
    // The view's bitmap takes over its toolkit bitmap and leaves it for memory.
    ieBitmap_->TBitmapEncapsulated = false;
    ieBitmap_->SetLocation(ieMemory);
    bitmap_ = nullptr;
  } else {
    // The move to ieTBitmap comes first because GetTBitmap below must return the bitmap that now
    // holds the pixels. From then on syncLayers wraps bitmap_ again on each pass, whereas a null
    // bitmap_ makes it skip that step.
    ieBitmap_->SetLocation(ieTBitmap);
    ieBitmap_->TBitmapEncapsulated = true;
    bitmap_ = ieBitmap_->GetTBitmap();
  }
  legacyBitmap_ = Value;
  CallBitmapChangeEvents();
  Update();
}

// Makes the current layer show a bitmap that stays the caller's: OwnsBitmap is false, so the
// caller must keep it alive until another bitmap, or null, is set. Without a current layer the
// call does nothing.
void TVaradIvView::SetExternalBitmap(TIEBitmap* Bitmap) {
  TIELayer* layer = CurrentLayer();
  if (!layer) return;
  if (!Bitmap) {
    // The layer gets a bitmap of its own again, and the view shows that one
    // rather than the caller's, which the layer would otherwise free later.
    layer->OwnsBitmap = true;
    layer->Bitmap = new TIEBitmap();
    ieBitmap_ = layer->Bitmap;
    bitmap_ = nullptr;
    return;
  }
  // Passing the bitmap the layer already owns must not free it; in that case only the ownership
  // moves to the caller.
  if (layer->OwnsBitmap && layer->Bitmap != Bitmap) {
    // An encapsulated toolkit bitmap is not freed with its wrapper, so its pointer is fetched
    // while the wrapper still exists and deleted after it.
    TBitmap* toolkit = layer->Bitmap->TBitmapEncapsulated ? layer->Bitmap->GetTBitmap() : nullptr;
    delete layer->Bitmap;
    delete toolkit;
  }
  layer->Bitmap = Bitmap;
  layer->OwnsBitmap = false;
  ieBitmap_ = Bitmap;
  bitmap_ = Bitmap->Location == ieTBitmap ? Bitmap->GetTBitmap() : nullptr;
  CallBitmapChangeEvents();
  Update();
}

std::string TVaradIvView::VaradIvVersion() const { return IEVersion; }

// ---------------------------------------------------------------------------
// Components made on demand

TVaradIvIO* TVaradIvView::GetIO() {
  if (!io_) {
    if (!ie::detail::viewIOHooks.create)
      throw EInvalidOperation("TVaradIvView.GetIO: the I/O component is not available");
    io_ = ie::detail::viewIOHooks.create(this);
  }
  return io_;
}

// Creates the processing component on first use and hands it the events set so far. Later changes
// reach it through the SetOn... methods, which forward to proc_ when it exists.
TVaradIvProc* TVaradIvView::GetProc() {
  if (!proc_) {
    proc_ = new TVaradIvProc(this);
    proc_->SetAttachedVaradIv(this);
    proc_->OnProgress = OnProgress;
    proc_->OnFinishWork = OnFinishWork;
    proc_->OnSaveUndo = OnSaveUndo;
  }
  return proc_;
}

void TVaradIvView::SetOnProgress(const TIEProgressEvent& Value) {
  OnProgress = Value;
  if (proc_) proc_->OnProgress = Value;
  if (io_ && ie::detail::viewIOHooks.copyEvents) ie::detail::viewIOHooks.copyEvents(io_, this);
}

void TVaradIvView::SetOnFinishWork(const TNotifyEvent& Value) {
  OnFinishWork = Value;
  if (proc_) proc_->OnFinishWork = Value;
  if (io_ && ie::detail::viewIOHooks.copyEvents) ie::detail::viewIOHooks.copyEvents(io_, this);
}

void TVaradIvView::SetOnSaveUndo(const std::function<void(TObject*, uint8_t)>& Value) {
  OnSaveUndo = Value;
  if (proc_) proc_->OnSaveUndo = Value;
}

// ---------------------------------------------------------------------------
// Refresh

void TVaradIvView::UnlockUpdate() {
  UnlockUpdateNoRefresh();
  // With nested locks only the last unlock refreshes, so several changes made under one lock cost
  // a single Update.
  if (updateLock_ == 0) Update();
}

// The count stops at zero, so a surplus call cannot unbalance later locks, though it still
// refreshes. From 2 locks, the first call returns 1 without a refresh and the second returns 0
// after one.
int TVaradIvView::UnlockPaint() {
  if (paintLock_ > 0) --paintLock_;
  if (paintLock_ == 0) Update();
  return paintLock_;
}

int TVaradIvView::UnlockPaintNoRefresh() {
  if (paintLock_ > 0) --paintLock_;
  return paintLock_;
}

void TVaradIvView::DoImageChange() {
  if (OnImageChange) OnImageChange(this);
}

// The navigator is refreshed after the handler has run, so it also shows what the handler changed.
void TVaradIvView::DoViewChange(int Change) {
  if (OnViewChange) OnViewChange(this, Change);
  navigatorRefresh();
}

// Called before the new value is stored. The codes are not those of DoViewChange: Update passes 0
// for the horizontal position, 1 for the vertical one and 2 for the zoom here, but 0 for position
// and 1 for zoom there.
void TVaradIvView::DoViewChanging(int Change, double NewValue) {
  if (OnViewChanging) OnViewChanging(this, Change, NewValue);
}

bool TVaradIvView::HasParentWindow() { return Parent() != nullptr; }

// The client width shrinks when a vertical scroll bar appears, which is why Update measures again
// after setting up the bars. Without a parent and a window there is nothing to measure, and a
// nominal 50 keeps the geometry defined.
int TVaradIvView::GetDisplayWidth() {
  if (DisplaySizeIsControlSize) return Width();
  if (Parent() && HandleAllocated()) return ClientWidth();
  return 50;
}

int TVaradIvView::GetDisplayHeight() {
  if (DisplaySizeIsControlSize) return Height();
  if (Parent() && HandleAllocated()) return ClientHeight();
  return 50;
}

// Marks the whole back buffer as outdated but asks Windows to repaint only the rectangle. Layout,
// zoom and scroll position are not recalculated.
void TVaradIvView::UpdateRect(const TRect& Rect) {
  backBufferDirty_ = true;
  if (HandleAllocated()) InvalidateRect(Rect);
}

void TVaradIvView::syncLayers() {
  // Wrapping the toolkit bitmap again lets ieBitmap_ follow changes made directly on bitmap_, such
  // as a new size.
  if (bitmap_) ieBitmap_->EncapsulateTBitmap(bitmap_, false);
  if (TIELayer* current = CurrentLayer()) current->Bitmap = ieBitmap_;
  TIEBitmap* base = layers_.empty() ? ieBitmap_ : layers_[0]->Bitmap;
  imageWidth_ = base->GetWidth();
  imageHeight_ = base->GetHeight();
  // Without LayersSync, or with a single layer, the image size is that of layer 0 and the layers
  // keep their own sizes. Otherwise the largest width and height win: layers of 100 x 80 and 60 x
  // 120 both become 100 x 120.
  if (!LayersSync || layers_.size() < 2) return;
  for (TIELayer* layer : layers_) {
    imageWidth_ = std::max(imageWidth_, layer->Bitmap->GetWidth());
    imageHeight_ = std::max(imageHeight_, layer->Bitmap->GetHeight());
  }
  for (TIELayer* layer : layers_) {
    TIEBitmap* b = layer->Bitmap;
    if (b->GetWidth() != imageWidth_ || b->GetHeight() != imageHeight_) {
      b->GetAlphaChannel();  // created opaque when missing, so the new area stays transparent
      b->Resize(imageWidth_, imageHeight_, double(uint32_t(Background())), 0, iehLeft, ievTop);
    }
    // An existing alpha channel may not have the size of its bitmap. It is brought to it from the
    // top left corner, and the added area gets 0, which is transparent.
    if (b->HasAlphaChannel()) {
      TIEBitmap* a = b->GetAlphaChannel();
      if (a->GetWidth() != imageWidth_ || a->GetHeight() != imageHeight_)
        a->Resize(imageWidth_, imageHeight_, 0, 0, iehLeft, ievTop);
    }
  }
}

// Brings everything derived from the image up to date: layers, automatic zoom, mask, scroll
// position, then display geometry. It does nothing under a lock, with any component state set, or
// during destruction. Such an early return leaves changeKind_ as the caller set it, so the Update
// run at the unlock still sees it.
void TVaradIvView::Update() {
  if (updateLock_ > 0 || ComponentState.Contains(csDesigning) || !ComponentState.Empty() || Destroying()) return;
  inUpdate_ = true;
  // Resets both members on every way out, including an exception from an event handler. If
  // inUpdate_ stayed true, WMSize and CreateWnd would stop laying out the view.
  struct Leave {
    TVaradIvView& v;
    ~Leave() {
      v.changeKind_ = 0;
      v.inUpdate_ = false;
    }
  } leave{*this};

  // An index of 0 or more limits the discarded alpha caches to that one layer. It holds for one
  // Update only, then returns to -1, which means all layers.
  if (LayersSingleCacheIndex >= 0) {
    if (TIELayer* l = GetLayer(LayersSingleCacheIndex)) FreeAndNil(l->AlphaCache);
    LayersSingleCacheIndex = -1;
  } else {
    for (TIELayer* l : layers_) FreeAndNil(l->AlphaCache);
  }
  syncLayers();

  if ((AutoFit || AutoStretch || AutoShrink) && imageWidth_ > 0 && imageHeight_ > 0) {
    DoViewChanging(2, zoomX_);
    int mx = backgroundMargin(false), my = backgroundMargin(true);
    double zoom = 100;
    // The 1 x 1 picture of a blank view stays at 100 percent instead of being stretched over the
    // whole area.
    if (imageWidth_ > 1 || imageHeight_ > 1)
      zoom = automaticZoom(imageWidth_, imageHeight_, GetDisplayWidth() - 2 * mx, GetDisplayHeight() - 2 * my,
                           AutoStretch || AutoFit, AutoShrink || AutoFit);
    // Zoom never falls below 1 percent here: a huge image that would need 0.4 is shown at 1.
    zoom = std::max(zoom, 1.0);
    setZoomFactors(zoom, zoom);
    CalcSourceRect();
    BuildZoomTables();
    DoViewChange(1);
    filterCountdown_ = outlineCountdown_ = 0;
  }

  int bw = ieBitmap_->GetWidth(), bh = ieBitmap_->GetHeight();
  if (bw != lastBitmapWidth_ || bh != lastBitmapHeight_) {
    lastBitmapWidth_ = bw;
    lastBitmapHeight_ = bh;
    if (selectionMask_->Width != bw || selectionMask_->Height != bh) syncMaskSize();
    if (ieBitmap_->HasAlphaChannel()) {
      TIEBitmap* alpha = ieBitmap_->GetAlphaChannel();
      // An alpha channel of the wrong size no longer matches the pixels, so it is replaced by an
      // opaque one of 255 instead of being resized.
      if (alpha->GetWidth() != bw || alpha->GetHeight() != bh) {
        alpha->Allocate(bw, bh, ie8g);
        alpha->Fill(255);
      }
    }
  }

  if (HandleAllocated() && HasParentWindow()) {
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    // Pulls the scroll position back into range after the image or zoom shrank: with mx = 200, a
    // viewX_ of 350 becomes 200. std::clamp needs its upper limit to be no less than 0, so
    // GetMaxViewXY must not give a negative maximum.
    const int clampedX = std::clamp(viewX_, 0, mx), clampedY = std::clamp(viewY_, 0, my);
    if (clampedX != viewX_) DoViewChanging(0, clampedX);
    if (clampedY != viewY_) DoViewChanging(1, clampedY);
    const bool moved = clampedX != viewX_ || clampedY != viewY_;
    viewX_ = clampedX;
    viewY_ = clampedY;
    if (moved) DoViewChange(0);
    const int dw = GetDisplayWidth(), dh = GetDisplayHeight();
    try {
      updateScrollBars();
    } catch (...) {
      // A bar that cannot be set up leaves the view usable without it.
    }
    // A scroll bar that came or went has changed the drawing area, so zoom and position are worked
    // out once more. inNestedUpdate_ allows one such pass; without it, bars that keep switching
    // each other on and off could recurse without end.
    if ((dw != GetDisplayWidth() || dh != GetDisplayHeight()) && !inNestedUpdate_) {
      inNestedUpdate_ = true;
      // The inner Update clears changeKind_ and inUpdate_ when it leaves, so both are restored for
      // the rest of this run.
      const uint8_t kind = changeKind_;
      Update();
      changeKind_ = kind;
      inNestedUpdate_ = false;
      inUpdate_ = true;
    }
  }

  // Done even when the automatic zoom has just computed the source rectangle and tables, since
  // clamping and scroll bars may have changed the position or the area since then.
  CalcDisplayExtents();
  // The conversions between screen and image follow at once, painted or not.
  CalcSourceRect();
  BuildZoomTables();
  backBufferDirty_ = true;
  fullRepaint_ = true;
  if (HasParentWindow() && InvalidateOnUpdate) Invalidate();

  if (navigator_ && navigator_->paintLock_ == 0) {
    // A changeKind_ of 0 means no particular setting was named, so the image itself may have
    // changed and the navigator needs a full Update. For other kinds the refresh below is enough.
    if (changeKind_ == 0) navigator_->Update();
    navigatorRefresh();
  }
}

// Queues a repaint and does not draw by itself; without a window or a parent it does nothing.
void TVaradIvView::paintNow() {
  if (HandleAllocated() && HasParentWindow()) Invalidate();
}

// ---------------------------------------------------------------------------
// Display geometry

void TVaradIvView::CalcDisplayExtents() {
  // In the default rounding mode nearbyint rounds halves to the even number: 5 pixels at a factor
  // of 0.5 give 2, and 7 give 4.
  zoomedWidth_ = int32_t(std::nearbyint(imageWidth_ * zoomFactorX_));
  zoomedHeight_ = int32_t(std::nearbyint(imageHeight_ * zoomFactorY_));
  bool designing = ComponentState.Contains(csDesigning);
  int dw = designing ? Width() : GetDisplayWidth(), dh = designing ? Height() : GetDisplayHeight();
  // The extent is the part of the zoomed image that fits. In a display 300 wide, an image zoomed
  // to 200 has extent 200 and, when centred, offset (300 - 200) / 2 = 50; one zoomed to 500 has
  // extent 300 and offset 0.
  extentX_ = std::min(zoomedWidth_, dw);
  extentY_ = std::min(zoomedHeight_, dh);
  offsetX_ = center_ && extentX_ < dw ? (dw - extentX_) / 2 : 0;
  offsetY_ = center_ && extentY_ < dh ? (dh - extentY_) / 2 : 0;
}

// The margin on one side, which Update subtracts twice from the display size. Styles without a
// fixed margin use half of what the frame and bars take: a control 105 wide with a display of 101
// gives 2.
int TVaradIvView::backgroundMargin(bool vertical) {
  switch (backgroundStyle_) {
    case iebsCropped: return kEdge;
    case iebsCropShadow: return 5;
    case iebsSoftShadow: return 9;
    default: break;
  }
  int control = vertical ? Height() : Width();
  int area = vertical ? GetDisplayHeight() : GetDisplayWidth();
  return (control - area) / 2;
}

double TVaradIvView::automaticZoom(int imageW, int imageH, int availW, int availH, bool stretch, bool shrink) {
  if (imageW <= 0 || imageH <= 0 || availW <= 0 || availH <= 0) return 100;
  // The axis with the larger ratio is the tighter one and decides. A 400 x 100 image in 200 x 100
  // has ratios 2 and 1, so its width counts; it is too wide, and shrink decides. A 50 x 50 image
  // in 200 x 100 has 0.25 and 0.5, so its height counts; it fits, and stretch decides. An exact
  // fit also falls to stretch.
  double rx = double(imageW) / availW, ry = double(imageH) / availH;
  bool larger = rx > ry ? imageW > availW : imageH > availH;
  bool decide = larger ? shrink : stretch;
  if (!decide) return 100;
  double z = GetOptimalZoom();
  return std::isfinite(z) ? z : 100;
}

// ---------------------------------------------------------------------------
// Settings that refresh

void TVaradIvView::SetZoomFilter(TResampleFilter Value) {
  if (Value == zoomFilter_) return;
  zoomFilter_ = Value;
  Update();
}

void TVaradIvView::SetCenter(bool Value) {
  if (Value == center_) return;
  center_ = Value;
  changeKind_ = 1;
  Update();
}

void TVaradIvView::SetBackgroundStyle(TIEBackgroundStyle Value) {
  backgroundStyle_ = Value;
  // Update invalidates only when it is unlocked and InvalidateOnUpdate is set, so the repaint for
  // the new style is requested here as well.
  if (HandleAllocated()) Invalidate();
  changeKind_ = 4;
  Update();
}

void TVaradIvView::SetWallPaperStyle(TIEWallPaperStyle Value) {
  if (Value == wallPaperStyle_) return;
  wallPaperStyle_ = Value;
  changeKind_ = 4;
  Update();
}

void TVaradIvView::SetEnableAlphaChannel(bool Value) {
  enableAlphaChannel_ = Value;
  Update();
}

TPicture* TVaradIvView::WallPaper() {
  if (!wallPaper_) wallPaper_ = new TPicture();
  return wallPaper_;
}

void TVaradIvView::SetWallPaper(const TPicture* Value) {
  WallPaper()->Assign(Value);
  changeKind_ = 4;
  Update();
}

void TVaradIvView::SetDrawVersion(bool Value) {
  drawVersion_ = Value;
  paintNow();
}

// Only stores the two values; unlike the setters around it, it requests no refresh.
void TVaradIvView::SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle) {
  chessboardSize_ = Size;
  chessboardBrushStyle_ = BrushStyle;
}

// ---------------------------------------------------------------------------
// Messages

void TVaradIvView::Dispatch(TMessage& Message) {
  // The video object a notification names, when it is the view's own: a
  // message still queued for an object that is gone names nothing.
  auto messageVideo = [this](LPARAM LParam) -> TIEDirectShow* {
    TIEDirectShow* video = io_ ? io_->DirectShow : nullptr;
    return video && LParam == LPARAM(video) ? video : nullptr;
  };
  switch (Message.Msg) {
    case IEM_UPDATE: Update(); return;
    case IEM_PROGRESS:
      if (OnProgress) OnProgress(this, int(Message.WParam));
      return;
    case IEM_FINISHWORK:
      if (OnFinishWork) OnFinishWork(this);
      return;
    case IEM_NEWFRAME:
      if (TIEDirectShow* video = messageVideo(Message.LParam)) {
        // Notifying is off while the handler runs and comes back on even if the handler throws.
        // The destructor writes through the reference, so the video object must outlive the
        // handler.
        struct Notify {
          TIEDirectShow& v;
          ~Notify() { v.Notifying = true; }
        } notify{*video};
        video->Notifying = false;
        if (video->Connected() && OnDShowNewFrame) OnDShowNewFrame(this);
      }
      return;
    case IEM_DSHOWEVENT:
      if (TIEDirectShow* video = messageVideo(Message.LParam))
        if (video->Connected() && OnDShowEvent) OnDShowEvent(this);
      return;
    case CM_WANTSPECIALKEY:
      // The base class answers first; the handler can then claim the key, but when it does not,
      // the base class's result stands.
      TIEView::Dispatch(Message);
      if (OnSpecialKey) {
        bool handled = false;
        OnSpecialKey(this, Word(Message.WParam), KeyDataToShiftState(Message.LParam), handled);
        if (handled) Message.Result = 1;
      }
      return;
    case WM_HSCROLL: WMHScroll(Message); return;
    case WM_VSCROLL: WMVScroll(Message); return;
    case WM_PALETTECHANGED: WMPaletteChanged(Message); return;
    default: TIEView::Dispatch(Message);
  }
}

void TVaradIvView::WMPaletteChanged(TMessage& Message) {
  // On a screen of 8 bits or less the back buffer is drawn through DrawDib,
  // whose palette is realised on the main form's drawing surface; only a
  // realisation that changed (or failed) needs a repaint. Without a main form
  // that has its window there is nothing to realise against: repaint.
  TCustomForm* main = Application ? Application->MainForm() : nullptr;
  if (main && main->HandleAllocated()) {
    HDC dc = GetDC(main);
    const uint32_t changed = IEDrawDibRealize(drawDib_, dc, false);
    ReleaseDC(main, dc);
    if (changed != 0) Invalidate();
  } else {
    Invalidate();
  }
  Message.Result = 1;  // handled, whatever the outcome
}

void TVaradIvView::CreateWnd() {
  const bool had = HandleAllocated();
  TIEView::CreateWnd();
  // Only a window that did not exist before counts, so a repeated call neither raises the serial
  // nor lays the view out again.
  if (!had && HandleAllocated()) {
    ++windowSerial_;
    // A view laid out before it had a window measured a drawing area of 50 x
    // 50; the window brings the real one. Windows sends a size message at a
    // window's creation, the toolkit does not: the view lays itself out again.
    if (!inUpdate_) {
      changeKind_ = 4;
      Update();
    }
  }
}

// Reads io_ directly instead of calling GetIO, so that painting never creates the I/O component.
void TVaradIvView::WMPaint(TMessage& Message) {
  // A running video is drawn by its renderer, before the view paints around it.
  if (TIEDirectShow* video = io_ ? io_->DirectShow : nullptr)
    if (video->GetState() == State_Running) video->RepaintVideo(this, Canvas());
  TIEView::WMPaint(Message);
}

void TVaradIvView::WMSize(TMessage& Message) {
  TIEView::WMSize(Message);
  // Setting up scroll bars inside Update can itself cause a size message. Update checks the
  // display size again on its own, so starting another one from here would only nest it.
  if (inUpdate_) return;
  if (transition_) transition_->Stop();
  changeKind_ = 4;
  Update();
}

// The base class is not called, so nothing is erased ahead of the paint, which avoids flicker.
void TVaradIvView::WMEraseBkgnd(TMessage& Message) { Message.Result = 0; }

void TVaradIvView::WMSetFocus(TMessage& Message) {
  TIEView::WMSetFocus(Message);
  Invalidate();
}

void TVaradIvView::WMKillFocus(TMessage& Message) {
  TIEView::WMKillFocus(Message);
  Invalidate();
}

// Drops pointers to components freed elsewhere. Otherwise the destructor would delete them a
// second time and Update would call a navigator that is gone. After proc_ is dropped, the next
// GetProc creates a new one.
void TVaradIvView::Notification(TComponent* AComponent, TOperation Operation) {
  TIEView::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == proc_) proc_ = nullptr;
  if (AComponent == navigator_) navigator_ = nullptr;
  if (AComponent == smoothTimer_) smoothTimer_ = nullptr;
  if (AComponent == selectionTimer_) selectionTimer_ = nullptr;
}
