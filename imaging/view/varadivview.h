#pragma once
// Unit varadivview: the image view TVaradIvView with its layers, the unit's
// shared settings and static set-up, and the geometry helpers the rest of the
// library reads.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/view/ieview.h"
#include "platform/controls.h"
#include "platform/graphics.h"

class TStream;
class TVaradIvIO;
class TVaradIvProc;
class TVaradIvView;

// Library-wide default resolution (300 x 300 after the static set-up): the
// resolution of new views and the one readers report for files stating none.
extern int32_t IEDefaultDpiX, IEDefaultDpiY;
// The screen's logical resolution and depth, read from the platform by the static set-up.
extern int32_t ScreenDpiX, ScreenDpiY;
extern int32_t IEScreenBitsPerPixel;
// Zoom (percent) from which the view draws a pixel grid.
extern int32_t IEPixelGridZoomThreshold;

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
HWND IEFindWindowHandle(TComponent* Component);

// Probes of the layer file and of the combined layer-and-object file; position kept.
bool IEIsLayersStream(TStream& Stream) noexcept;
bool IEIsObjectsAndLayersStream(TStream& Stream) noexcept;

// Background pictures of the parameters-dialog preview: a 24-bit grey area of
// Width x Height, shaded in random brightness steps / in a repeating 4-line ramp.
void IEPaintNoiseBackground(TBitmap* Bitmap, int Width, int Height);
void IEPaintStripedBackground(TBitmap* Bitmap, int Width, int Height);

enum TIEBackgroundStyle : uint8_t {
  iebsSolid, iebsHorizontal, iebsVertical, iebsFDiagonal, iebsBDiagonal, iebsCross, iebsDiagCross,
  iebsChessboard, iebsDiagonals, iebsCropped, iebsCropShadow, iebsGradient, iebsSoftShadow, iebsPhotoLike
};
enum TIEWallPaperStyle : uint8_t { iewoNormal, iewoStretch, iewoTile };
enum TIESelectionBase : uint8_t { iesbClientArea, iesbBitmap };
// Selection options as a bit set (bit n = option n).
enum TIESelectionOption : uint8_t {
  iesoAnimated, iesoSizeable, iesoMoveable, iesoFilled, iesoCutBorders, iesoMarkOuter, iesoCanScroll,
  iesoSelectTranspLayers, iesoRightButtonSelectLayers, iesoRightButtonTerminatePolySelect
};
using TIESelectionOptions = uint32_t;
constexpr TIESelectionOptions ieSelectionOption(TIESelectionOption o) { return TIESelectionOptions(1) << o; }
enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

using TViewChangeEvent = std::function<void(TObject* Sender, int Change)>;
using TViewChangingEvent = std::function<void(TObject* Sender, int Change, double NewValue)>;

// A layer's identifier, made when the layer is created and kept by its stream.
using TIELayerGUID = std::array<uint8_t, 16>;

// One layer of a view: a bitmap placed on the canvas.
class TIELayer : public TObject {
 public:
  // With UseBitmap the layer takes Bitmap (and owns it); otherwise it makes a
  // new bitmap, shaped after Bitmap when one is given.
  TIELayer(TVaradIvView* Owner, bool UseBitmap, TIEBitmap* Bitmap);
  ~TIELayer() override;

  // Every field to its default; name, filter fields, identifier, bitmap and alpha cache stay.
  void Reset();
  // Everything but the identifier, the rotation and the user-data length.
  void Assign(const TIELayer* Source);
  // A whole multiple of 360 degrees is stored as 0.
  void SetRotate(double Angle);
  int GetWidth();
  int GetHeight();

  // The layer record, preceded by its length; the bitmap only with SaveBitmap.
  void SaveToStream(TStream& Stream, bool SaveBitmap);
  // False, the layer unchanged, for a record that does not fit the stream.
  bool LoadFromStream(TStream& Stream);

  TIELayerGUID GUID{};
  TVaradIvView* View = nullptr;
  TIEBitmap* Bitmap = nullptr;
  bool OwnsBitmap = true;
  TIEBitmap* AlphaCache = nullptr;
  int32_t Width = 0, Height = 0;  // 0: the bitmap's own size
  int32_t OffsetX = 0, OffsetY = 0;
  bool IsVisible = true;
  bool VisibleBox = true;
  bool Selectable = true;
  bool Locked = false;
  int32_t Opacity = 255;
  TRect ScreenRect{};
  bool ClipToBase = false;
  bool Magnify = false;
  double MagnifyRate = 2.0;
  uint8_t MagnifyShape = 0;
  uint8_t MagnifySource = 1;
  uint8_t Operation = 0;
  void* UserData = nullptr;
  int32_t UserDataLen = 0;
  TResampleFilter ResizeFilter = rfNone;
  bool UseResizeFilter = false;
  std::string LayerName;
  bool IsMaskLayer = false;
  bool DrawOuter = false;
  double Rotate = 0;
  double RotateCenterX = 0.5, RotateCenterY = 0.5;
};

// The image view. It works without a parent window: no window is made until
// one is needed, and a parentless view loads, processes and reads its image.
class TVaradIvView : public TIEView {
 public:
  explicit TVaradIvView(TComponent* AOwner);
  ~TVaradIvView() override;

  // -- image
  TIEBitmap* GetIEBitmap() override { return ieBitmap_; }
  TBitmap* GetBitmap() override { return bitmap_; }
  TIEBitmap* GetAlphaChannel() override;
  bool HasAlphaChannel() override;
  void RemoveAlphaChannel(bool Merge) override;
  // True when both sides of the current bitmap are below 2.
  virtual bool IsEmpty();
  void Clear();
  void Blank();
  void SetBackground(TColor Value) override;
  // A view (its current image, background and resolution) or a toolkit bitmap;
  // nil clears the image; anything else is ignored.
  void Assign(const TPersistent* Source) override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  bool LegacyBitmap() const { return legacyBitmap_; }
  virtual void SetLegacyBitmap(bool Value);
  // Shows a caller's bitmap in the current layer (not freed by the view); nil
  // gives the layer a new bitmap of its own.
  void SetExternalBitmap(TIEBitmap* Bitmap);
  int32_t ImageWidth() const { return imageWidth_; }
  int32_t ImageHeight() const { return imageHeight_; }

  // -- components made on first request, owned by the view
  TVaradIvIO* GetIO();
  TVaradIvProc* GetProc();

  // -- refresh
  void Update() override;
  void LockUpdate() { ++updateLock_; }
  void UnlockUpdate();
  void UnlockUpdateNoRefresh() { if (updateLock_ > 0) --updateLock_; }
  int UpdateLockCount() const { return updateLock_; }
  void LockPaint() override { ++paintLock_; }
  int UnlockPaint() override;
  int UnlockPaintNoRefresh() override;
  int PaintLockCount() const { return paintLock_; }
  void DoImageChange() override;
  virtual void DoViewChange(int Change);
  virtual void DoViewChanging(int Change, double NewValue);
  virtual bool HasParentWindow();
  virtual int GetDisplayWidth();
  virtual int GetDisplayHeight();
  void UpdateRect(const TRect& Rect);

  // -- zoom and display geometry
  double ZoomX() const { return zoomX_; }
  double ZoomY() const { return zoomY_; }
  int32_t ViewX() const { return viewX_; }
  int32_t ViewY() const { return viewY_; }
  int32_t DisplayOffsetX() const { return offsetX_; }
  int32_t DisplayOffsetY() const { return offsetY_; }
  int32_t ExtentX() const { return extentX_; }
  int32_t ExtentY() const { return extentY_; }
  int32_t ZoomedWidth() const { return zoomedWidth_; }
  int32_t ZoomedHeight() const { return zoomedHeight_; }
  virtual void CalcDisplayExtents();
  // The largest zoom at which the whole image fits the control.
  double GetOptimalZoom();

  // -- selection (the mask follows the current bitmap's size)
  TIEMask* SelectionMask() { return selectionMask_; }
  bool Selected() const { return selected_; }
  int32_t SelectionMaskDepth = 1;
  int32_t SelectionMaskValue = 1;

  // -- layers
  int GetLayersCount() const { return int(layers_.size()); }
  // Nil for an index outside the list.
  TIELayer* GetLayer(int Index) const;
  TIELayer* CurrentLayer() const { return GetLayer(layersCurrent_); }
  int LayersCurrent() const { return layersCurrent_; }
  virtual void SetLayersCurrent(int Index);
  int LayersAdd();
  void LayersRemove(int Index);
  void LayersClear();
  void LayersDrawTo(TIEBitmap* Bitmap);
  void LayersFlatten();
  bool LayersLoadFromFile(const std::string& FileName);
  bool LayersLoadFromStream(TStream& Stream);
  bool LayersSelectableOnly = true;
  bool LayersSync = false;
  int32_t LayersSingleCacheIndex = -1;

  // -- published settings
  bool DoubleBuffer = true;
  TResampleFilter ZoomFilter() const { return zoomFilter_; }
  void SetZoomFilter(TResampleFilter Value);
  bool DelayZoomFilter = false;
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle Value);
  bool Center() const { return center_; }
  void SetCenter(bool Value);
  bool AutoFit = false, AutoStretch = false, AutoShrink = false;
  TIEBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }
  void SetBackgroundStyle(TIEBackgroundStyle Value);
  TIEWallPaperStyle WallPaperStyle() const { return wallPaperStyle_; }
  void SetWallPaperStyle(TIEWallPaperStyle Value);
  bool EnableAlphaChannel() const { return enableAlphaChannel_; }
  void SetEnableAlphaChannel(bool Value);
  TIESelectionOptions SelectionOptions = ieSelectionOption(iesoAnimated) | ieSelectionOption(iesoSizeable) |
                                         ieSelectionOption(iesoMoveable) | ieSelectionOption(iesoCanScroll);
  TIESelectionBase SelectionBase = iesbClientArea;
  bool FlatScrollBars = false;
  bool EnableInteractionHints = true;
  bool DrawVersion = false;
  int32_t ViewCursor = 1785;
  std::string VaradIvVersion() const;
  bool DisplaySizeIsControlSize = false;
  bool InvalidateOnUpdate = true;

  // -- events (the view copies the first three into its I/O and processing components)
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  std::function<void(TObject* Sender, uint8_t Source)> OnSaveUndo;
  void SetOnProgress(const TIEProgressEvent& Value);
  void SetOnFinishWork(const TNotifyEvent& Value);
  void SetOnSaveUndo(const std::function<void(TObject*, uint8_t)>& Value);
  TNotifyEvent OnImageChange;
  TViewChangeEvent OnViewChange;
  TViewChangingEvent OnViewChanging;

  // State a test or a tool may read.
  uint8_t ChangeKind() const { return changeKind_; }
  bool BackBufferDirty() const { return backBufferDirty_; }
  int32_t LastBitmapWidth() const { return lastBitmapWidth_; }
  int32_t LastBitmapHeight() const { return lastBitmapHeight_; }

 protected:
  void Dispatch(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Layer 0 and the image size follow the bitmap (re-read from a toolkit bitmap).
  void syncLayers();
  double automaticZoom(int imageW, int imageH, int availW, int availH, bool stretch, bool shrink);
  int backgroundMargin(bool vertical);

  TIEBitmap* ieBitmap_ = nullptr;
  TBitmap* bitmap_ = nullptr;
  std::vector<TIELayer*> layers_;
  int layersCurrent_ = 0;
  int32_t imageWidth_ = 0, imageHeight_ = 0;
  int32_t lastBitmapWidth_ = 0, lastBitmapHeight_ = 0;
  bool legacyBitmap_ = true;
  double zoomX_ = 100, zoomY_ = 100;
  double zoomFactorX_ = 1, zoomFactorY_ = 1, zoomInvX_ = 1, zoomInvY_ = 1;
  int32_t viewX_ = 0, viewY_ = 0;
  int32_t offsetX_ = 0, offsetY_ = 0, extentX_ = 0, extentY_ = 0;
  int32_t zoomedWidth_ = 0, zoomedHeight_ = 0;
  int updateLock_ = 0, paintLock_ = 0;
  uint8_t changeKind_ = 0;
  bool inUpdate_ = false, inNestedUpdate_ = false;
  bool backBufferDirty_ = true, fullRepaint_ = true;
  TVaradIvIO* io_ = nullptr;
  TVaradIvProc* proc_ = nullptr;
  TIEBitmap* backBuffer_ = nullptr;
  TIEMask* selectionMask_ = nullptr;
  bool selected_ = false;
  TResampleFilter zoomFilter_ = rfNone;
  TScrollStyle scrollBars_ = ssBoth;
  bool center_ = true;
  TIEBackgroundStyle backgroundStyle_ = iebsSolid;
  TIEWallPaperStyle wallPaperStyle_ = iewoNormal;
  bool enableAlphaChannel_ = true;
  bool ownedByComponent_ = false;
};

namespace ie::detail {
// How a view makes and frees its I/O component (the I/O unit's; without a
// create hook GetIO raises EInvalidOperation). create gets the view and returns a component that the view owns, already
// attached to the view with the view's progress and finish events copied in.
struct ViewIOHooks {
  TVaradIvIO* (*create)(TVaradIvView* View) = nullptr;
  void (*destroy)(TVaradIvIO* IO) = nullptr;
  void (*copyEvents)(TVaradIvIO* IO, TVaradIvView* View) = nullptr;
};
extern ViewIOHooks viewIOHooks;
}  // namespace ie::detail
