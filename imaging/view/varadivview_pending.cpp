// Views and layers until the display component is written: layers, settings
// and resolution are kept; drawing, layer files and the view's own I/O
// component are refused. The component replaces this file with its own units.
#include <algorithm>
#include <random>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "platform/sysutils.h"

namespace {
[[noreturn]] void unavailable(const char* routine) {
  throw EInvalidOperation(std::string(routine) + ": the display component is not available");
}

// A 24-bit Width x Height area whose row y has the grey level level(y).
template <class Level>
void paintGreyRows(TBitmap* Bitmap, int Width, int Height, Level level) {
  if (!Bitmap) return;
  Bitmap->SetSize(1, 1);
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(std::max(Width, 0), std::max(Height, 0));
  for (int y = 0; y < Bitmap->Height(); ++y) {
    uint8_t* row = Bitmap->ScanLine(y);
    std::fill(row, row + 3 * size_t(Bitmap->Width()), level(y));
  }
}
}  // namespace

void IEPaintNoiseBackground(TBitmap* Bitmap, int Width, int Height) {
  // A ramp from light to darker grey whose level moves by small random steps.
  std::minstd_rand random(std::random_device{}());
  int level = 230;
  paintGreyRows(Bitmap, Width, Height, [&](int y) {
    int ramp = Height > 1 ? 230 - 40 * y / (Height - 1) : 230;
    level = std::clamp(ramp + int(random() % 9) - 4, 0, 255);
    return uint8_t(level);
  });
}

void IEPaintStripedBackground(TBitmap* Bitmap, int Width, int Height) {
  static constexpr uint8_t kRamp[4] = {232, 222, 212, 222};
  paintGreyRows(Bitmap, Width, Height, [](int y) { return kRamp[y % 4]; });
}

// ---------------------------------------------------------------------------
// TIELayer

TIELayer::TIELayer() : Bitmap(new TIEBitmap()) {}

TIELayer::~TIELayer() {
  if (!ExternalBitmap) delete Bitmap;
}

void TIELayer::Assign(const TIELayer* Source) {
  if (!Source || Source == this) return;
  if (ExternalBitmap) {
    Bitmap = new TIEBitmap();
    ExternalBitmap = false;
  }
  Bitmap->Assign(Source->Bitmap);
  PosX = Source->PosX;
  PosY = Source->PosY;
  Locked = Source->Locked;
  Visible = Source->Visible;
  Transparency = Source->Transparency;
  Width = Source->Width;
  Height = Source->Height;
  Rotate = Source->Rotate;
}

void TIELayer::Reset() {
  Visible = true;
  Transparency = 255;
  PosX = PosY = 0;
  Width = Height = 0;
  Locked = false;
  Rotate = 0;
}

// ---------------------------------------------------------------------------
// TIEView

TIEView::TIEView(TComponent* AOwner) : TCustomControl(AOwner) {}

TIEView::~TIEView() {
  // Whoever watches the bitmap learns that the view goes; the handles go with it.
  std::vector<TIEBitmapChangeCallback*> callbacks;
  callbacks.swap(callbacks_);
  for (TIEBitmapChangeCallback* c : callbacks) {
    if (c->Callback) c->Callback(c->Owner, this, true);
    delete c;
  }
}

void TIEView::DoImageChange() {}
TBitmap* TIEView::GetBitmap() { return nullptr; }
TIEBitmap* TIEView::GetIEBitmap() { return nullptr; }

TIEBitmapChangeCallback* TIEView::RegisterBitmapChangeEvent(TIEBitmapChangeEvent Callback, TObject* Owner) {
  callbacks_.push_back(new TIEBitmapChangeCallback{Callback, Owner});
  return callbacks_.back();
}

void TIEView::RemoveBitmapChangeEvent(TIEBitmapChangeCallback* Handle) {
  auto it = std::find(callbacks_.begin(), callbacks_.end(), Handle);
  if (it == callbacks_.end()) return;
  delete *it;
  callbacks_.erase(it);
}

void TIEView::notifyBitmapChange() {
  // A call-back may remove its own registration: walk a copy.
  std::vector<TIEBitmapChangeCallback*> callbacks = callbacks_;
  for (TIEBitmapChangeCallback* c : callbacks)
    if (std::find(callbacks_.begin(), callbacks_.end(), c) != callbacks_.end() && c->Callback)
      c->Callback(c->Owner, this, false);
}

void TIEView::SetDpi(int32_t X, int32_t Y) {
  SetDpiX(X);
  SetDpiY(Y);
}
void TIEView::SetDpiX(int32_t Value) {
  if (Value != 0) DpiX = Value;
}
void TIEView::SetDpiY(int32_t Value) {
  if (Value != 0) DpiY = Value;
}

// ---------------------------------------------------------------------------
// TVaradIvView

TVaradIvView::TVaradIvView(TComponent* AOwner) : TIEView(AOwner) {
  layers_.push_back(new TIELayer());
}

TVaradIvView::~TVaradIvView() {
  delete proc_;
  freeLayers();
}

void TVaradIvView::freeLayers() {
  for (TIELayer* layer : layers_) delete layer;
  layers_.clear();
}

void TVaradIvView::Assign(TVaradIvView* Source) {
  if (!Source || Source == this) return;
  TIEBitmap* mine = GetIEBitmap();
  TIEBitmap* theirs = Source->GetIEBitmap();
  mine->Assign(theirs);
  if (!theirs->IsEmpty() && mine->IsEmpty()) throw EInvalidOperation("TVaradIvView.Assign: the image cannot be copied");
  Background = Source->Background;
  SetDpi(Source->DpiX, Source->DpiY);
  Update();
}

TBitmap* TVaradIvView::GetBitmap() { return legacy_ ? GetIEBitmap()->GetTBitmap() : nullptr; }
TIEBitmap* TVaradIvView::GetIEBitmap() { return layers_[size_t(current_)]->Bitmap; }
TIEBitmap* TVaradIvView::GetAlphaChannel() { return GetIEBitmap()->GetAlphaChannel(); }

TIELayer* TVaradIvView::GetLayer(int Index) {
  return Index >= 0 && Index < LayersCount() ? layers_[size_t(Index)] : nullptr;
}

int TVaradIvView::LayersAdd() {
  TIEBitmap* image = GetIEBitmap();
  auto* layer = new TIELayer();
  layer->Bitmap->Location = ieMemory;
  if (!image->IsEmpty()) layer->Bitmap->Allocate(image->GetWidth(), image->GetHeight(), image->GetPixelFormat());
  layers_.push_back(layer);
  current_ = LayersCount() - 1;
  notifyBitmapChange();
  return current_;
}

void TVaradIvView::LayersClear() {
  while (layers_.size() > 1) {
    delete layers_.back();
    layers_.pop_back();
  }
  current_ = 0;
  layers_[0]->Reset();
  notifyBitmapChange();
}

void TVaradIvView::LayersDrawTo(TIEBitmap*) { unavailable("TVaradIvView.LayersDrawTo"); }
void TVaradIvView::LayersFlatten() { unavailable("TVaradIvView.LayersFlatten"); }
bool TVaradIvView::LayersLoadFromFile(const std::string&) { return false; }
bool TVaradIvView::LayersLoadFromStream(TStream&) { return false; }

void TVaradIvView::SetExternalBitmap(TIEBitmap* Bitmap) {
  TIELayer* layer = layers_[size_t(current_)];
  if (!layer->ExternalBitmap) delete layer->Bitmap;
  layer->ExternalBitmap = Bitmap != nullptr;
  layer->Bitmap = Bitmap ? Bitmap : new TIEBitmap();
  notifyBitmapChange();
}

void TVaradIvView::SetLegacyBitmap(bool Value) { legacy_ = Value; }

TVaradIvIO* TVaradIvView::GetIO() { unavailable("TVaradIvView.GetIO"); }

TVaradIvProc* TVaradIvView::GetProc() {
  if (!proc_) proc_ = new TVaradIvProc(nullptr);
  proc_->SetAttachedIEBitmap(GetIEBitmap());
  return proc_;
}

void TVaradIvView::Fit() { unavailable("TVaradIvView.Fit"); }

void TVaradIvView::SetZoom(double Zoom) {
  zoom_ = std::clamp(Zoom, 0.01, 100000.0);
  if (OnViewChange) OnViewChange(this, 1);
}

void TVaradIvView::SetViewXY(int X, int Y) {
  viewX_ = std::max(X, 0);
  viewY_ = std::max(Y, 0);
  if (OnViewChange) OnViewChange(this, 0);
}

void TVaradIvView::SetChessboardStyle(int Size, TBrushStyle BrushStyle) {
  chessboardSize_ = Size;
  chessboardBrush_ = BrushStyle;
}

void TVaradIvView::UnlockPaint() {
  if (paintLock_ > 0 && --paintLock_ == 0) Update();
}

void TVaradIvView::Update() {
  if (updateLock_ > 0) return;
  TIEView::Update();
}

void TVaradIvView::DoImageChange() {
  if (OnImageChange) OnImageChange(this);
}
