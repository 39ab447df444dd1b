// Layers of a view: the TIELayer record with its stream, and the view's
// layer list (current layer, adding, removing, clearing).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/sysutils.h"

namespace {
TIELayerGUID newGUID() {
  // A version-4 identifier from the system's random source.
  static thread_local std::mt19937_64 random{std::random_device{}() ^ (uint64_t(std::random_device{}()) << 32)};
  TIELayerGUID g;
  for (size_t i = 0; i < g.size(); i += 8) {
    uint64_t v = random();
    std::memcpy(g.data() + i, &v, 8);
  }
  g[6] = uint8_t((g[6] & 0x0F) | 0x40);
  g[8] = uint8_t((g[8] & 0x3F) | 0x80);
  return g;
}

// A bounded reader over one record's bytes.
class RecordReader {
 public:
  RecordReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  template <class T>
  bool get(T& v) {
    if (n_ - pos_ < sizeof(T)) return false;
    std::memcpy(&v, p_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool skip(size_t n) {
    if (n_ - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  // A length-prefixed text; the length is checked against the bytes left
  // before anything is allocated.
  bool text(std::string& s) {
    int32_t len = 0;
    if (!get(len) || len < 0 || uint64_t(len) > uint64_t(n_ - pos_)) return false;
    s.assign(reinterpret_cast<const char*>(p_ + pos_), size_t(len));
    pos_ += size_t(len);
    return true;
  }
  size_t pos() const { return pos_; }
  size_t size() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

void freeLayerBitmap(TIELayer& layer) {
  if (!layer.OwnsBitmap || !layer.Bitmap) return;
  TBitmap* toolkit = layer.Bitmap->TBitmapEncapsulated ? layer.Bitmap->GetTBitmap() : nullptr;
  delete layer.Bitmap;
  delete toolkit;
  layer.Bitmap = nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// TIELayer

namespace ie::detail {
TIELayerGUID (*layerGUIDSource)() = newGUID;
}  // namespace ie::detail

TIELayer::TIELayer(TVaradIvView* Owner, bool UseBitmap, TIEBitmap* Bitmap_)
    : GUID(ie::detail::layerGUIDSource ? ie::detail::layerGUIDSource() : newGUID()), View(Owner) {
  if (UseBitmap) {
    Bitmap = Bitmap_;
  } else {
    Bitmap = new TIEBitmap();
    if (Bitmap_) {
      if (Bitmap_->Location == ieTBitmap && Bitmap_->TBitmapEncapsulated && Bitmap_->GetTBitmap()) {
        TBitmap* model = Bitmap_->GetTBitmap();
        auto* toolkit = new TBitmap();
        toolkit->SetPixelFormat(model->PixelFormat());
        toolkit->SetSize(model->Width(), model->Height());
        Bitmap->EncapsulateTBitmap(toolkit, false);
      } else {
        Bitmap->Location = Bitmap_->Location;
        if (!Bitmap_->IsEmpty()) Bitmap->Allocate(Bitmap_->GetWidth(), Bitmap_->GetHeight(), Bitmap_->GetPixelFormat());
      }
    }
  }
  OwnsBitmap = true;
  Reset();
}

TIELayer::~TIELayer() {
  freeLayerBitmap(*this);
  if (UserDataLen > 0) std::free(UserData);
  delete AlphaCache;
}

void TIELayer::Reset() {
  Width = Height = 0;
  OffsetX = OffsetY = 0;
  IsVisible = VisibleBox = Selectable = true;
  Locked = false;
  Opacity = 255;
  ScreenRect = TRect();
  ClipToBase = false;
  Magnify = false;
  MagnifyRate = 2.0;
  MagnifyShape = 0;
  MagnifySource = 1;
  Operation = 0;
  UserData = nullptr;
  UserDataLen = 0;
  IsMaskLayer = false;
  DrawOuter = false;
  Rotate = 0;
  RotateCenterX = RotateCenterY = 0.5;
}

void TIELayer::Assign(const TIELayer* Source) {
  if (!Source || Source == this) return;
  Width = Source->Width;
  Height = Source->Height;
  Bitmap->Assign(Source->Bitmap);
  IsVisible = Source->IsVisible;
  VisibleBox = Source->VisibleBox;
  Selectable = Source->Selectable;
  Opacity = Source->Opacity;
  OffsetX = Source->OffsetX;
  OffsetY = Source->OffsetY;
  ScreenRect = Source->ScreenRect;
  ClipToBase = Source->ClipToBase;
  Locked = Source->Locked;
  Magnify = Source->Magnify;
  MagnifyRate = Source->MagnifyRate;
  MagnifyShape = Source->MagnifyShape;
  MagnifySource = Source->MagnifySource;
  Operation = Source->Operation;
  UserData = Source->UserData;
  ResizeFilter = Source->ResizeFilter;
  UseResizeFilter = Source->UseResizeFilter;
  LayerName = Source->LayerName;
  IsMaskLayer = Source->IsMaskLayer;
  DrawOuter = Source->DrawOuter;
}

void TIELayer::SetRotate(double Angle) {
  bool whole = std::trunc(Angle) == Angle;
  Rotate = whole && std::fmod(Angle, 360.0) == 0 ? 0 : Angle;
}

int TIELayer::GetWidth() { return Width != 0 ? Width : Bitmap->GetWidth(); }
int TIELayer::GetHeight() { return Height != 0 ? Height : Bitmap->GetHeight(); }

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

void TIELayer::SaveToStream(TStream& Stream, bool SaveBitmap) {
  ie::view::RecordWriter w;
  w.put(int32_t(0));  // the length, set below
  w.bytes.insert(w.bytes.end(), GUID.begin(), GUID.end());
  w.put(Width);
  w.put(Height);
  w.put(uint8_t(IsVisible));
  w.put(uint8_t(VisibleBox));
  w.put(uint8_t(Selectable));
  w.put(Opacity);
  w.put(OffsetX);
  w.put(OffsetY);
  w.put(int32_t(ScreenRect.Left));
  w.put(int32_t(ScreenRect.Top));
  w.put(int32_t(ScreenRect.Right));
  w.put(int32_t(ScreenRect.Bottom));
  w.put(uint8_t(ClipToBase));
  w.put(uint8_t(Locked));
  w.put(uint8_t(Magnify));
  w.zeros(7);
  w.put(MagnifyRate);
  w.put(MagnifyShape);
  w.put(MagnifySource);
  w.zeros(6);
  w.put(Operation);
  // The record keeps a pointer's 4 bytes; a pointer value is never written to a stream.
  w.put(int32_t(0));
  w.put(uint8_t(ResizeFilter));
  w.put(uint8_t(UseResizeFilter));
  w.put(int32_t(LayerName.size()));
  w.bytes.insert(w.bytes.end(), LayerName.begin(), LayerName.end());
  w.put(uint8_t(IsMaskLayer));
  w.put(uint8_t(DrawOuter));
  w.put(Rotate);
  w.put(RotateCenterX);
  w.put(RotateCenterY);
  w.put(uint8_t(SaveBitmap ? 1 : 0));
  TMemoryStream raw;
  if (SaveBitmap) Bitmap->SaveRawToStream(nullptr, &raw);
  int64_t total = int64_t(w.bytes.size()) + raw.GetSize();
  int32_t length = int32_t(total);
  std::memcpy(w.bytes.data(), &length, 4);
  Stream.WriteBuffer(w.bytes.data(), int64_t(w.bytes.size()));
  if (raw.GetSize() > 0) Stream.WriteBuffer(raw.Memory(), raw.GetSize());
}

bool TIELayer::LoadFromStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  auto refuse = [&](const char* why) {
    Stream.Seek(start, soBeginning);
    throw EReadError(std::string("Layer record: ") + why);
  };
  int32_t length = 0;
  if (Stream.Read(&length, 4) != 4) refuse("stream read error");
  // The length counts itself; the rest must be there before anything is allocated.
  if (length < 4 || int64_t(length) - 4 > Stream.GetSize() - Stream.Position()) refuse("stream read error");
  std::vector<uint8_t> body(size_t(length - 4));
  if (!body.empty() && Stream.Read(body.data(), int64_t(body.size())) != int64_t(body.size()))
    refuse("stream read error");
  RecordReader r(body.data(), body.size());
  TIELayer l(nullptr, true, nullptr);
  uint8_t visible = 0, box = 0, selectable = 0, clip = 0, locked = 0, magnify = 0, filter = 0, useFilter = 0, mask = 0,
          outer = 0, hasBitmap = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0, userData = 0;
  bool ok = r.get(l.GUID) && r.get(l.Width) && r.get(l.Height) && r.get(visible) && r.get(box) &&
            r.get(selectable) && r.get(l.Opacity) && r.get(l.OffsetX) && r.get(l.OffsetY) && r.get(left) &&
            r.get(top) && r.get(right) && r.get(bottom) && r.get(clip) && r.get(locked) && r.get(magnify) &&
            r.skip(7) && r.get(l.MagnifyRate) && r.get(l.MagnifyShape) && r.get(l.MagnifySource) && r.skip(6) &&
            r.get(l.Operation) && r.get(userData) && r.get(filter) && r.get(useFilter) && r.text(l.LayerName) &&
            r.get(mask) && r.get(outer) && r.get(l.Rotate) && r.get(l.RotateCenterX) && r.get(l.RotateCenterY) &&
            r.get(hasBitmap);
  if (!ok) refuse("stream read error");
  (void)userData;  // a pointer of the run that wrote it: never read back
  if (hasBitmap) {
    TIEMemStream raw(body.data() + r.pos(), int64_t(r.size() - r.pos()));
    TIEBitmap loaded;
    if (!loaded.LoadRawFromStream(nullptr, &raw)) refuse("bitmap unreadable");
    Bitmap->Assign(&loaded);
  }
  GUID = l.GUID;
  Width = l.Width;
  Height = l.Height;
  IsVisible = visible != 0;
  VisibleBox = box != 0;
  Selectable = selectable != 0;
  Opacity = l.Opacity;
  OffsetX = l.OffsetX;
  OffsetY = l.OffsetY;
  ScreenRect = TRect(left, top, right, bottom);
  ClipToBase = clip != 0;
  Locked = locked != 0;
  Magnify = magnify != 0;
  MagnifyRate = l.MagnifyRate;
  MagnifyShape = l.MagnifyShape;
  MagnifySource = l.MagnifySource;
  Operation = l.Operation;
  ResizeFilter = filter <= rfProjectWB ? TResampleFilter(filter) : rfNone;
  UseResizeFilter = useFilter != 0;
  LayerName = l.LayerName;
  IsMaskLayer = mask != 0;
  DrawOuter = outer != 0;
  Rotate = l.Rotate;
  RotateCenterX = l.RotateCenterX;
  RotateCenterY = l.RotateCenterY;
  return true;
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
    current->Bitmap = ieBitmap_;
    if (withSelection) SaveSelection();
  }
  while (LayersSelectableOnly && Index > 0 && !layers_[size_t(Index)]->Selectable) --Index;
  layersCurrent_ = Index;
  TIELayer* layer = layers_[size_t(Index)];
  ieBitmap_ = layer->Bitmap;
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
  ieBitmap_->Fill(double(uint32_t(Background())));
  ieBitmap_->RemoveAlphaChannel(false, Background());
  Update();
  return index;
}

void TVaradIvView::LayersRemove(int Index) {
  if (GetLayersCount() < 2 || Index < 0 || Index >= GetLayersCount()) return;
  syncLayers();
  int first = Index, count = 1;
  if (Index + 1 < GetLayersCount() && layers_[size_t(Index + 1)]->IsMaskLayer) count = 2;
  if (count == GetLayersCount()) count = 1;  // the list never becomes empty
  bool currentGone = layersCurrent_ >= first && layersCurrent_ < first + count;
  for (int i = first + count - 1; i >= first; --i) {
    delete layers_[size_t(i)];
    layers_.erase(layers_.begin() + i);
  }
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
  for (int i = GetLayersCount() - 1; i >= 0; --i) {
    TIELayer* l = layers_[size_t(i)];
    if ((LayersSelectableOnly && SelectableOnly && !l->Selectable) || !l->IsVisible) continue;
    const TRect& r = l->ScreenRect;
    if (!IEPointInRect(X, Y, r.Left, r.Top, r.Right, r.Bottom)) continue;
    if (!l->Bitmap->HasAlphaChannel() || (selectionOptions_ & ieSelectionOption(iesoSelectTranspLayers))) return i;
    TIEBitmap* alpha = l->Bitmap->GetAlphaChannel();
    if (alpha->IsEmpty()) return i;
    const int bx = std::clamp(l->ConvXScr2Bmp(X), 0, alpha->GetWidth() - 1);
    const int by = std::clamp(l->ConvYScr2Bmp(Y), 0, alpha->GetHeight() - 1);
    if (alpha->GetPixel8(bx, by) != 0) return i;
  }
  return -1;
}

bool TVaradIvView::IsPointInLayer(int X, int Y, int Index) {
  TIELayer* l = GetLayer(Index);
  if (!l || !l->IsVisible) return false;
  if (l->Rotate != 0) return IEPointInPolygon(X, Y, l->Corners.data(), 3);
  const TRect& r = l->ScreenRect;
  return IEPointInRect(X, Y, r.Left, r.Top, r.Right, r.Bottom);
}

void TVaradIvView::DoLayerNotify(int Layer, TIELayerEvent Event) {
  if (!OnLayerNotify) return;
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
    l->OffsetX += minX;
    l->OffsetY += minY;
    l->Width = l->Height = 0;
    l->Rotate = 0;
    TRect r;
    if (LayersCropOnRotate && alphaBounds(l->Bitmap, r)) {
      std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(l->Bitmap));
      proc->Crop(r.Left, r.Top, r.Right, r.Bottom);
      l->OffsetX += r.Left;
      l->OffsetY += r.Top;
    }
  }
  SetLayersCurrent(saved);
  Update();
}
