// TIEView: window parameters, resolution, and the bitmap-change callbacks.
#include "imaging/view/ieview.h"

#include <algorithm>

namespace {
constexpr uint32_t kClientEdge = 0x00000200;  // the sunken 3-D frame of a client window
}

TIEView::TIEView(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle.Include(csOpaque);
  ControlStyle.Include(csAcceptsControls);
}

TIEView::~TIEView() {
  // Whoever watches the bitmap learns that the view goes. A callback may
  // remove its own registration, so the list is re-read after each call.
  while (!callbacks_.empty()) {
    TIEBitmapChangeCallback* c = callbacks_.front();
    if (c->Callback) c->Callback(c->Owner, this, true);
    auto it = std::find(callbacks_.begin(), callbacks_.end(), c);
    if (it != callbacks_.end()) {
      callbacks_.erase(it);
      delete c;
    }
  }
}

void TIEView::SetBorderStyle(TBorderStyle Value) {
  if (Value == borderStyle_) return;
  borderStyle_ = Value;
  if (HandleAllocated()) RecreateWnd();
}

void TIEView::SetCtl3D(bool Value) {
  if (Value == ctl3D_) return;
  ctl3D_ = Value;
  if (HandleAllocated()) RecreateWnd();
}

void TIEView::SetBackground(TColor Value) { background_ = Value; }

void TIEView::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  if (borderStyle_ == bsSingle) {
    if (ctl3D_)
      Params.ExStyle |= kClientEdge;
    else
      Params.Style |= WS_BORDER;
  }
  Params.WindowClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TIEView::SetDpiX(int32_t Value) {
  if (Value != 0) DpiX = Value;
}
void TIEView::SetDpiY(int32_t Value) {
  if (Value != 0) DpiY = Value;
}
void TIEView::SetDpi(int32_t X, int32_t Y) {
  SetDpiX(X);
  SetDpiY(Y);
}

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

void TIEView::CallBitmapChangeEvents() {
  // A callback may add or remove registrations: walk a copy, skipping the removed.
  std::vector<TIEBitmapChangeCallback*> callbacks = callbacks_;
  for (TIEBitmapChangeCallback* c : callbacks)
    if (std::find(callbacks_.begin(), callbacks_.end(), c) != callbacks_.end() && c->Callback)
      c->Callback(c->Owner, this, false);
}

void TIEView::CMMouseEnter(TMessage& Message) {
  TCustomControl::CMMouseEnter(Message);
  if (OnMouseEnter) OnMouseEnter(this);
}

void TIEView::CMMouseLeave(TMessage& Message) {
  TCustomControl::CMMouseLeave(Message);
  if (OnMouseLeave) OnMouseLeave(this);
}
