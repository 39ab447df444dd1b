#pragma once
// Unit ieview: TIEView, the windowed base control of the imaging library's
// displays, with the list of bitmap-change callbacks through which attached
// I/O and processing components follow the view's current bitmap.
#include <cstdint>
#include <vector>

#include "imaging/core/ieviewlink.h"
#include "imaging/core/ravovirov.h"
#include "platform/controls.h"
#include "platform/graphics.h"


class TIEView;

// One registration; its address is the handle.
struct TIEBitmapChangeCallback {
  TIEBitmapChangeEvent Callback = nullptr;
  TObject* Owner = nullptr;
};

class TIEView : public TCustomControl {
 public:
  explicit TIEView(TComponent* AOwner);
  ~TIEView() override;

  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle Value);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool Value);
  TColor Background() const { return background_; }
  virtual void SetBackground(TColor Value);

  virtual TBitmap* GetBitmap() { return nullptr; }
  virtual TIEBitmap* GetIEBitmap() { return nullptr; }
  virtual TIEBitmap* GetAlphaChannel() = 0;
  virtual bool HasAlphaChannel() = 0;
  virtual void RemoveAlphaChannel(bool Merge) = 0;
  virtual void LockPaint() = 0;
  virtual int UnlockPaint() = 0;
  virtual int UnlockPaintNoRefresh() = 0;
  virtual void SetDpiX(int32_t Value);  // 0 is ignored
  virtual void SetDpiY(int32_t Value);
  virtual void SetDpi(int32_t X, int32_t Y);
  virtual void DoImageChange() {}
  virtual void CallBitmapChangeEvents();

  TIEBitmapChangeCallback* RegisterBitmapChangeEvent(TIEBitmapChangeEvent Callback, TObject* Owner);
  // Handles that are not registered (already removed, or never were) are ignored.
  void RemoveBitmapChangeEvent(TIEBitmapChangeCallback* Handle);
  int BitmapChangeEventCount() const { return int(callbacks_.size()); }

  TCanvas* GetCanvas() { return Canvas(); }
  void CreateParams(TCreateParams& Params) override;

  int32_t DpiX = 0, DpiY = 0;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

 protected:
  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  TColor background_ = clBtnFace;

 private:
  std::vector<TIEBitmapChangeCallback*> callbacks_;
  TBorderStyle borderStyle_ = bsSingle;
  bool ctl3D_ = true;
};
