#pragma once
// Display unit: the shared settings and geometry helpers the rest of the
// library reads, and the unit's static set-up.
#include <cstdint>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "platform/controls.h"
#include "platform/graphics.h"

class TStream;
class QWidget;
class TVaradIvIO;
class TVaradIvProc;

// Messages a view handles, posted to it by I/O workers.
constexpr uint32_t IEM_UPDATE = 0x1F58;
constexpr uint32_t IEM_PROGRESS = 0x1F5B;  // first parameter: percent
constexpr uint32_t IEM_FINISHWORK = 0x1F5C;

extern int32_t IEDefaultDpiX, IEDefaultDpiY;  // 300 after the static set-up
extern int32_t ScreenDpiX, ScreenDpiY;        // the screen's logical resolution

void IEViewStaticInit();
void IEViewStaticFinal();

// Direction from (X1, Y1) to (X2, Y2) in radians, 0 <= a < 2π, counter-clockwise
// as seen on the screen (y grows downwards): 0 right, π/2 up.
double IELineAngle(int X1, int Y1, int X2, int Y2);
// Angle at (X2, Y2) between the rays to (X1, Y1) and (X3, Y3), 0..2π (see the .cpp).
double IEThreePointAngle(int X1, int Y1, int X2, int Y2, int X3, int Y3);

// The window of the first windowed control met walking from Component up its
// owner chain, when that window exists already; nil otherwise (also for a
// chain without a windowed control).
QWidget* IEFindWindowHandle(TComponent* Component);

// Probes of the layer file and of the combined layer-and-object file; position kept.
bool IEIsLayersStream(TStream& Stream) noexcept;
bool IEIsObjectsAndLayersStream(TStream& Stream) noexcept;

// Background pictures of the parameters-dialog preview: a 24-bit grey area of
// Width x Height, shaded in random brightness steps / in a repeating 4-line ramp.
void IEPaintNoiseBackground(TBitmap* Bitmap, int Width, int Height);
void IEPaintStripedBackground(TBitmap* Bitmap, int Width, int Height);

// ---------------------------------------------------------------------------
// Views and layers. Until the display component is part of the library these
// hold their layers and settings, while drawing, layer files and the view's
// own I/O component are refused (False, or EInvalidOperation where there is
// no result to report it), so no caller takes a missing picture for a drawn one.

class TVaradIvView;

// One layer of a view. Owns its bitmap.
class TIELayer : public TObject {
 public:
  TIELayer();
  ~TIELayer() override;
  // All properties and a copy of Source's bitmap.
  void Assign(const TIELayer* Source);
  // Visible, opaque, at 0, 0, no size override, unlocked, no rotation.
  void Reset();

  TIEBitmap* Bitmap = nullptr;
  int32_t PosX = 0, PosY = 0;  // in image pixels
  bool Locked = false;         // not moved or resized with the mouse
  bool Visible = true;
  int32_t Transparency = 255;  // 255 opaque
  int32_t Width = 0, Height = 0;  // 0: the bitmap's own size
  double Rotate = 0;
  bool ExternalBitmap = false;  // Bitmap belongs to the caller (not freed here)
};

// Called with Destroying False whenever the view's current bitmap object is
// replaced, and with True when the view is destroyed.
using TIEBitmapChangeEvent = void (*)(TObject* Owner, class TIEView* View, bool Destroying);
struct TIEBitmapChangeCallback {
  TIEBitmapChangeEvent Callback = nullptr;
  TObject* Owner = nullptr;
};

// The base of the display components.
class TIEView : public TCustomControl {
 public:
  explicit TIEView(TComponent* AOwner);
  ~TIEView() override;

  TColor Background = clBtnFace;
  int32_t DpiX = 300, DpiY = 300;

  virtual void DoImageChange();
  virtual TBitmap* GetBitmap();
  virtual TIEBitmap* GetIEBitmap();
  TIEBitmapChangeCallback* RegisterBitmapChangeEvent(TIEBitmapChangeEvent Callback, TObject* Owner);
  void RemoveBitmapChangeEvent(TIEBitmapChangeCallback* Handle);  // unknown handles are ignored
  virtual void SetDpi(int32_t X, int32_t Y);                      // 0 ignored
  void SetDpiX(int32_t Value);
  void SetDpiY(int32_t Value);

 protected:
  void notifyBitmapChange();

 private:
  std::vector<TIEBitmapChangeCallback*> callbacks_;
};

class TVaradIvView : public TIEView {
 public:
  explicit TVaradIvView(TComponent* AOwner);  // one layer over an empty 24-bit image
  ~TVaradIvView() override;

  // Copies Source's image, background and resolution; raises when the image cannot be copied.
  void Assign(TVaradIvView* Source);
  TBitmap* GetBitmap() override;     // the current layer's toolkit bitmap (legacy mode), else nil
  TIEBitmap* GetIEBitmap() override;  // the current layer's bitmap
  TIEBitmap* GetAlphaChannel();       // created opaque on first use
  TIELayer* GetLayer(int Index);
  int LayersCount() const { return int(layers_.size()); }
  int LayersCurrent() const { return current_; }
  int LayersAdd();
  void LayersClear();
  void LayersDrawTo(TIEBitmap* Bitmap);
  void LayersFlatten();
  bool LayersLoadFromFile(const std::string& FileName);
  bool LayersLoadFromStream(TStream& Stream);
  void SetExternalBitmap(TIEBitmap* Bitmap);
  void SetLegacyBitmap(bool Value);
  bool LegacyBitmap() const { return legacy_; }

  TVaradIvIO* GetIO();
  TVaradIvProc* GetProc();

  void Fit();
  void SetZoom(double Zoom);
  double Zoom() const { return zoom_; }
  void SetViewXY(int X, int Y);
  int ViewX() const { return viewX_; }
  int ViewY() const { return viewY_; }
  void SetChessboardStyle(int Size, TBrushStyle BrushStyle);
  void LockPaint() { ++paintLock_; }
  void UnlockPaint();
  void LockUpdate() { ++updateLock_; }
  void UnlockUpdateNoRefresh() { updateLock_ = updateLock_ > 0 ? updateLock_ - 1 : 0; }
  int UpdateLockCount() const { return updateLock_; }
  void Update() override;  // nothing while the update lock is held

  TNotifyEvent OnImageChange;
  std::function<void(TObject* Sender, int Change)> OnViewChange;  // 0 after a scroll, 1 after a zoom
  void DoImageChange() override;

 private:
  void freeLayers();
  std::vector<TIELayer*> layers_;
  int current_ = 0;
  bool legacy_ = true;
  TVaradIvProc* proc_ = nullptr;
  double zoom_ = 100;
  int viewX_ = 0, viewY_ = 0;
  int chessboardSize_ = 16;
  TBrushStyle chessboardBrush_ = bsSolid;
  int paintLock_ = 0, updateLock_ = 0;
};
