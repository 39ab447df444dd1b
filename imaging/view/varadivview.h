#pragma once
// Unit varadivview: the image view TVaradIvView with its layers, the unit's
// shared settings and static set-up, and the geometry helpers the rest of the
// library reads.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/core/ielayer.h"
#include "imaging/core/ravovirov.h"
#include "imaging/proc/ietransitions.h"
#include "imaging/view/ieview.h"
#include "platform/controls.h"
#include "platform/extctrls.h"
#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/stdctrls.h"
#include "platform/timers.h"

class TStream;
class TIEDirectShow;
class TVaradIvIO;
class TVaradIvProc;
class TVaradIvView;
namespace ie::view {
class SelectionBaseExchange;
}

// The screen's depth, read from the platform by the static set-up (its resolution: iedpi.h).
extern int32_t IEScreenBitsPerPixel;
// The display is a remote session: the back buffer then always goes to the
// window by a plain copy.
extern bool IERemoteSession;
// Zoom (percent) from which the view draws a pixel grid.
extern int32_t IEPixelGridZoomThreshold;

void IEViewStaticInit();
void IEViewStaticFinal();

// The window of the first windowed control met walking from Component up its
// owner chain, when that window exists already; nil otherwise (also for a
// chain without a windowed control).
HWND IEFindWindowHandle(TComponent* Component);

// Probes of the layer file and of the combined layer-and-object file; position kept.
bool IEIsLayersStream(TStream& Stream) noexcept;
bool IEIsObjectsAndLayersStream(TStream& Stream) noexcept;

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
// Grips of a selection or a layer, in the order of the layer grips.
enum TIEGrip : uint8_t {
  ieNone, ieTopLeft, ieTopRight, ieBottomRight, ieBottomLeft, ieLeftSide, ieRightSide, ieTopSide, ieBottomSide,
  ieRotationCenter
};
enum TIELayerEvent : uint8_t { ielSelected, ielMoved, ielResized, ielMoving, ielResizing, ielRotating, ielRotated };
// What the mouse does in a view, as a bit set (bit n = item n; bits 12 to 15
// are the caller's and are always kept).
enum TIEMouseInteractItem : uint8_t {
  miZoom, miScroll, miSelect, miSelectPolygon, miSelectCircle, miSelectZoom, miSelectMagicWand, miSelectLasso,
  miMoveLayers, miResizeLayers, miRotateLayers, miMovingScroll
};
using TIEMouseInteract = uint16_t;
constexpr TIEMouseInteract ieMouseInteract(TIEMouseInteractItem i) { return TIEMouseInteract(1u << i); }

using TViewChangeEvent = std::function<void(TObject* Sender, int Change)>;
using TViewChangingEvent = std::function<void(TObject* Sender, int Change, double NewValue)>;
// A zoom about to be applied; the handler may change it.
using TIEZoomEvent = std::function<void(TObject* Sender, double& ZoomVal)>;
using TIELayerNotify = std::function<void(TObject* Sender, int Layer, TIELayerEvent Event)>;
// Drawing hooks: the canvas (or bitmap) and the area or item concerned.
using TIEDrawCanvasEvent = std::function<void(TObject* Sender, TCanvas* Canvas, const TRect& Rect)>;
using TIEDrawBackgroundEvent = std::function<void(TObject* Sender, TCanvas* Canvas, const TRect& Rect, bool& Handled)>;
using TIEDrawPolygonEvent = std::function<void(TObject* Sender, int Polygon, int Point)>;
// A layer's frame or one of its grips (0..8, the grip number less one) on the
// toolkit bitmap being composed.
using TIEDrawLayerBoxEvent = std::function<void(TObject* Sender, TBitmap* ABitmap, int Layer)>;
using TIEDrawLayerGripEvent = std::function<void(TObject* Sender, TBitmap* ABitmap, int Layer, int Grip, const TRect& Rect)>;
using TIEMouseInResizingGripEvent = std::function<void(TObject* Sender, TIEGrip Grip)>;
// A key the view may take before the form's dialog-key handling.
using TIESpecialKeyEvent = std::function<void(TObject* Sender, Word CharCode, TShiftState Shift, bool& Handled)>;

// Settings of a scroll bar of the view: -1 steps mean the defaults.
class TIEScrollBarParams : public TObject {
 public:
  int32_t LineStep = -1;
  int32_t PageStep = -1;
  bool TrackThumb = true;
};

// What the mouse wheel does over the view.
class TIEMouseWheelParams : public TObject {
 public:
  bool Inverted = false;
  uint8_t Action = 2;    // 0 nothing, 1 scroll, 2 zoom
  uint8_t StepKind = 1;  // 0 absolute, 1 percent
  int32_t StepValue = 8;
  bool ZoomAtMouse = false;
};

// The editable outline of the selection in bitmap coordinates of the current
// layer; a point with X = kBreak ends one polygon and starts the next.
struct TIESelectionPolygon {
  static constexpr int32_t kBreak = 0xFFFFF;
  std::vector<TPoint> Points;
  TColor Color1 = 0;
  TColor Color2 = 0xFFFFFF;
  bool Animated = true;
  bool Sizeable = true;
  int32_t TickCount = 0;  // animation phase 0..9
  int32_t DashPhase = 0;
  TRect Bounds{};  // X2/Y2 of a rectangle are one past its last column/row
  bool Visible = false;
  int Count() const { return int(Points.size()); }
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
  // Also points a linked navigator at the new current bitmap, so it never
  // shows one that a layer operation has freed.
  void CallBitmapChangeEvents() override;
  virtual void DoViewChange(int Change);
  virtual void DoViewChanging(int Change, double NewValue);
  virtual bool HasParentWindow();
  virtual int GetDisplayWidth();
  virtual int GetDisplayHeight();
  void UpdateRect(const TRect& Rect);

  // -- painting (the back buffer is composed only when something changed)
  void PaintBackBuffer(const TRect& Rect);
  TBitmap* GetBackBufferBitmap();
  TIEBitmap* BackBuffer() const { return backBuffer_; }
  void DrawBackgroundTo(TCanvas* Canvas);
  void SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle);
  int32_t ChessboardSize() const { return chessboardSize_; }
  TBrushStyle ChessboardBrushStyle() const { return chessboardBrushStyle_; }
  void DrawVersionInfo();
  // Composes the visible layers, the background and the gadgets into Bitmap
  // (24-bit) at the current zoom and origin; ClipRect (may be nil) limits what
  // changes.
  virtual void PaintLayersTo(TIEBitmap* Bitmap, bool DrawGadgets, bool DrawBackground, const TRect* ClipRect);
  TColor GradientEndColor = TColor(0xFF0000);
  TPicture* WallPaper();
  void SetWallPaper(const TPicture* Value);
  bool ForceDrawDib = false;
  int32_t FilterDelay = 4, OutlineDelay = 2;
  bool SkipOutlineWhileDelayed = true;
  int32_t FilterCountdown() const { return filterCountdown_; }
  int32_t OutlineCountdown() const { return outlineCountdown_; }
  std::string HintText, HintTemplate;
  int32_t HintX = 0, HintY = 0;
  int32_t MinDrawnLayerSize = 2;
  bool DisplayGrid = false;
  int32_t HighlightedPixelX = -1, HighlightedPixelY = -1;
  // How often the back buffer has been composed (a repaint without a change copies it only).
  int64_t ComposeCount() const { return composeCount_; }

  // -- zoom, scrolling and coordinates
  double ZoomX() const { return zoomX_; }
  double ZoomY() const { return zoomY_; }
  void SetZoom(double Zoom);
  void SetZoomX(double Zoom);
  void SetZoomY(double Zoom);
  // Zoom keeping the image point at the centre of the drawing area; no repaint.
  virtual void ApplyZoom(double Zoom);
  virtual void ApplyZoomX(double Zoom);
  virtual void ApplyZoomY(double Zoom);
  int32_t ViewX() const { return viewX_; }
  int32_t ViewY() const { return viewY_; }
  void SetViewXY(int X, int Y);
  void SetViewX(int X);
  void SetViewY(int Y);
  void GetMaxViewXY(int& MaxX, int& MaxY);
  bool CanScroll();
  int32_t DisplayOffsetX() const { return offsetX_; }
  int32_t DisplayOffsetY() const { return offsetY_; }
  int32_t ExtentX() const { return extentX_; }
  int32_t ExtentY() const { return extentY_; }
  int32_t ZoomedWidth() const { return zoomedWidth_; }
  int32_t ZoomedHeight() const { return zoomedHeight_; }
  int32_t SourceX() const { return sourceX_; }
  int32_t SourceY() const { return sourceY_; }
  int32_t SourceWidth() const { return sourceWidth_; }
  int32_t SourceHeight() const { return sourceHeight_; }
  int32_t DestWidth() const { return destWidth_; }
  int32_t DestHeight() const { return destHeight_; }
  virtual void CalcDisplayExtents();
  virtual void CalcSourceRect();
  virtual void BuildZoomTables();
  // Drawing-area coordinates to image coordinates (pixels of layer 0) and back.
  int XScr2Bmp(int X);
  int YScr2Bmp(int Y);
  int XBmp2Scr(int X);
  int YBmp2Scr(int Y);
  // The largest zoom at which the whole image fits the control.
  double GetOptimalZoom();
  void Fit();
  void ZoomAt(int X, int Y, bool Center, double Zoom);
  void ZoomSelection(bool Uniform, bool FireZoomIn);
  bool SelectZoomUniform = true;
  void SmoothScrollTo(int X, int Y);
  bool SmoothScrolling() const { return smoothScrolling_; }
  int32_t SmoothScrollDivisor = 8;
  // Links a navigator view showing the whole image with a frame for the part
  // visible here (Options: 1 its wheel zooms this view, 2 it shades outside the frame).
  void SetNavigator(TVaradIvView* View, int32_t Options);
  TVaradIvView* Navigator() const { return navigator_; }
  bool IsNavigator() const { return isNavigator_; }
  int32_t NavigatorOptions() const { return navigatorOptions_; }
  bool FlatScrollBars() const { return flatScrollBars_; }
  void SetFlatScrollBars(bool Value);
  bool KeepScrollBars = false;
  bool HorzBarShown() const { return horzBarShown_; }
  bool VertBarShown() const { return vertBarShown_; }
  double HScrollRatio() const { return hScrollRatio_; }
  double VScrollRatio() const { return vScrollRatio_; }
  TIEScrollBarParams HScrollBarParams, VScrollBarParams;
  TIEMouseWheelParams MouseWheelParams;

  // -- selection (the mask follows the current bitmap's size)
  TIEMask* SelectionMask() { return selectionMask_; }
  bool Selected() const { return selected_; }
  int32_t SelectionMaskDepth = 1;
  int32_t SelectionMaskValue = 1;
  // Rectangle selection: Op 0 replaces the selection, 1 adds to it.
  virtual void Select(int X1, int Y1, int X2, int Y2, int Op);
  virtual void AddSelectionPoint(int X, int Y);
  // Fills the polygons into the mask; an empty mask ends the selection.
  virtual void EndSelect();
  void Deselect();
  void MoveSelection(int DX, int DY);
  // Moves a grip of a rectangular selection to (X, Y) (by the selection
  // base); returns the grip that the drag goes on with.
  TIEGrip ResizeSelectionByGrip(TIEGrip Grip, int X, int Y, bool KeepRatio);
  TIEGrip GetSelectionGrip(int X, int Y);
  // 0 when (X, Y) lies on a movable selection, else -1.
  int SelectionHitTest(int X, int Y, bool Shift);
  void SelectedRect(int& X1, int& Y1, int& X2, int& Y2);
  const TIESelectionPolygon& SelectionPolygon() const { return polygon_; }
  const TPoint* GetSelectionPoints() const { return polygon_.Points.data(); }
  int GetSelectionPointCount() const { return polygon_.Count(); }
  bool IsRectangleSelection() const;
  TIESelectionOptions SelectionOptions() const { return selectionOptions_; }
  void SetSelectionOptions(TIESelectionOptions Value);
  double SelectionAspectRatio() const { return selectionAspectRatio_; }
  void SetSelectionAspectRatio(double Ratio);
  int32_t SelectionFixedWidth = 100, SelectionFixedHeight = 100;
  bool ForceSquareSelection = false;
  int32_t SelectionGridSize = 1;
  TColor SelectionGripColor1 = 0, SelectionGripColor2 = TColor(0xBAFFFF);
  TBrushStyle SelectionGripBrushStyle = bsSolid;
  int32_t SelectionGripSize = 5;
  uint8_t SelectionGripShape = 1;
  bool SelectionSideGrips = true;
  bool ShiftAddsSelection = true;
  // Selection by colour from a point (by the selection base): 0 the outline
  // of the connected region, 1 the region filled, 2 every such pixel; Add
  // keeps what was selected. Nothing for a point outside the image.
  void SelectMagicWand(int X, int Y, bool Add);
  int32_t MagicWandTolerance = 15;
  uint8_t MagicWandMode = 0;
  bool MagicWandDilate = false;
  void SetSelectionColors(TColor Color1, TColor Color2);
  // The selection stream (the undo of the processing component keeps these).
  void SaveSelectionToStream(TStream& Stream);
  // Options 0 plain, 1 clip to the image, 2 re-base on the current layer.
  // False, the selection unchanged, for a stream that does not hold a selection.
  bool LoadSelectionFromStream(TStream& Stream, int Options);
  void SaveSelection();
  bool RestoreSelection(bool Delete, int Options);
  int SavedSelectionCount() const { return int(savedSelections_.size()); }
  // Draws the outline, grips and grid; Sender is the view for a repaint, the
  // animation timer for a tick.
  void DrawSelection(TObject* Sender);
  virtual void DrawSelectionGrid(int X1, int Y1, int X2, int Y2);
  TTimer* SelectionTimer() const { return selectionTimer_; }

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
  // All layers merged at 100 % into Bitmap, which is resized (24-bit) to
  // hold them; a canvas that cannot be allocated raises EOutOfMemory.
  void LayersDrawTo(TIEBitmap* Bitmap);
  // Merges every layer into layer 0 and removes the others.
  void LayersFlatten();
  // The gadgets of layer Index on the bitmap being composed.
  void DrawLayerBox(TIEBitmap* Bitmap, int Index);
  void DrawLayerGrips(TIEBitmap* Bitmap, int Index);
  void DrawLayerRotationCenter(TIEBitmap* Bitmap, int Index);
  void DimOutsideLayer(TIEBitmap* Bitmap, int Index);
  // The nine grip rectangles of a layer in client coordinates, in grip order.
  std::array<TRect, 9> GetLayerGripRects(int Index);
  // The grip (1..9) of the current layer holding the client point, 0 for none.
  int GetLayerGripAt(int X, int Y);
  void LayersFixSizes(int Index);
  void LayersCropToAlpha(int Index);
  void LayersFixRotations(int Index);
  int FindLayerAt(int X, int Y, bool SelectableOnly);
  bool IsPointInLayer(int X, int Y, int Index);
  virtual void DoLayerNotify(int Layer, TIELayerEvent Event);
  // The layer file: every layer with its settings and picture, written at the
  // stream's position. Storage -1 keeps the pictures as compressed raw
  // records, -2 as plain ones, any other value as files of that type (TIFF,
  // 1, is written as PNG, 8). Errors raise; the current layer and
  // LayersSelectableOnly are back as they were either way.
  void LayersSaveToStream(TStream& Stream, int32_t Storage);
  // Replaces the layers by those of a layer file. False for a stream that is
  // not one (nothing changed), for a version below 1 and when a picture did not
  // load; a table that cannot be (counts or positions beyond the data) raises
  // EReadError before anything changes.
  bool LayersLoadFromFile(const std::string& FileName);
  bool LayersLoadFromStream(TStream& Stream);
  bool LayersSelectableOnly = true;
  bool LayersSync = false;
  bool LayersDrawBoxes = false;
  int32_t LayersOutside = 0, LayersOutsideValue = 60;
  TColor LayerGripColor1 = 0, LayerGripColor2 = TColor(0xBAFFFF);
  TBrushStyle LayerGripBrushStyle = bsSolid;
  int32_t LayerGripSize = 5;
  uint8_t LayerGripShape = 1;
  bool LayersRotationAntialias = false;
  uint8_t LayersRotationQuality = 0;
  bool LayersCropOnRotate = true;
  int32_t LayersSingleCacheIndex = -1;

  // -- published settings
  bool DoubleBuffer = true;
  TResampleFilter ZoomFilter() const { return zoomFilter_; }
  void SetZoomFilter(TResampleFilter Value);
  bool DelayZoomFilter = false;
  TScrollStyle ScrollBars() const { return scrollBars_; }
  virtual void SetScrollBars(TScrollStyle Value);
  bool Center() const { return center_; }
  void SetCenter(bool Value);
  bool AutoFit = false, AutoStretch = false, AutoShrink = false;
  TIEBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }
  void SetBackgroundStyle(TIEBackgroundStyle Value);
  TIEWallPaperStyle WallPaperStyle() const { return wallPaperStyle_; }
  void SetWallPaperStyle(TIEWallPaperStyle Value);
  bool EnableAlphaChannel() const { return enableAlphaChannel_; }
  void SetEnableAlphaChannel(bool Value);
  TIESelectionBase SelectionBase = iesbClientArea;
  TIEMouseInteract MouseInteract() const { return mouseInteract_; }
  // Keeps the modes consistent: a mode newly set drops those it cannot work
  // with; leaving the rotation mode bakes every layer's rotation.
  virtual void SetMouseInteract(TIEMouseInteract Value);
  bool EnableInteractionHints = true;
  bool DrawVersion() const { return drawVersion_; }
  void SetDrawVersion(bool Value);
  // The user's cursor (1785 by default): stored and, for a view with an
  // owner, shown at once. The gestures show theirs with SetTempCursor and
  // come back to it with RestoreCursor; a view without an owner never
  // changes the mouse cursor.
  TCursor ViewCursor() const { return userCursor_; }
  void SetCursor(TCursor Value);
  void SetTempCursor(TCursor Value);
  void RestoreCursor();
  // The interaction hint shown while a gesture runs (cleared at mouse-up).
  void SetHint(const std::string& Text, int X, const std::string& Template, int Y);
  double MouseScrollRate = 1.0;
  int32_t LayerRotationStep = 45;
  // The first change of a layer gesture saves an undo entry.
  bool LayersAutoUndo = false;
  // Scrolls while the mouse (as the system last saw it) lies outside the
  // visible image; True when it scrolled.
  bool AutoScrollWhileDragging();
  // Moves the mouse points a gesture keeps by (DX, DY) client pixels.
  virtual void ShiftMousePoints(int DX, int DY);
  int MovingLayer() const { return movingLayer_; }
  int RotatingLayer() const { return rotatingLayer_; }
  int LayerGrip() const { return layerGrip_; }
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
  TNotifyEvent OnSelectionChange, OnSelectionChanging, OnBeforeSelectionChange;
  TIEZoomEvent OnZoomIn, OnZoomOut;
  TNotifyEvent OnPaint;
  TIEDrawCanvasEvent OnDrawCanvas;
  std::function<void(TObject* Sender, TIEBitmap* Bitmap)> OnDrawBackBuffer;
  TIEDrawBackgroundEvent OnDrawBackground;
  TIEDrawPolygonEvent OnDrawPolygon;
  TIELayerNotify OnLayerNotify;
  TNotifyEvent OnMouseInSel;
  TIEMouseInResizingGripEvent OnMouseInResizingGrip;
  TIESpecialKeyEvent OnSpecialKey;
  TIEDrawLayerBoxEvent OnDrawLayerBox;
  TIEDrawLayerGripEvent OnDrawLayerGrip;
  // A frame or an event of the I/O component's video object reached the view.
  TNotifyEvent OnDShowNewFrame, OnDShowEvent;
  // The transition events live in the transition engine: setting one creates
  // it; reading one without the engine gives nil.
  void SetOnTransitionStop(const TNotifyEvent& Value);
  void SetOnTransitionStep(const TIETransitionStepEvent& Value);
  void SetOnTransitionPaint(const TIEOnTransitionPaint& Value);
  TNotifyEvent GetOnTransitionStop() const;
  TIETransitionStepEvent GetOnTransitionStep() const;
  TIEOnTransitionPaint GetOnTransitionPaint() const;
  // The transition engine, nil until a transition event is set.
  TIETransitionEffects* Transition() const { return transition_; }

  // State a test or a tool may read.
  uint8_t ChangeKind() const { return changeKind_; }
  // How the back buffer last reached the window.
  enum class BufferCopy : uint8_t { none, drawDib, halftone, shaded, plain };
  BufferCopy LastBufferCopy() const { return lastBufferCopy_; }
  // The header of the back buffer's rows as DrawDib takes them.
  const BITMAPINFOHEADER& DibHeader() const { return dibHeader_.bmiHeader; }
  bool BackBufferDirty() const { return backBufferDirty_; }
  int32_t LastBitmapWidth() const { return lastBitmapWidth_; }
  int32_t LastBitmapHeight() const { return lastBitmapHeight_; }

 protected:
  friend class ie::view::SelectionBaseExchange;
  void Dispatch(TMessage& Message) override;
  void CreateWnd() override;
  void Paint() override;
  void WMSize(TMessage& Message) override;
  void WMPaint(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void WMMouseWheel(TMessage& Message) override;
  void WMLButtonDblClk(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  virtual void WMHScroll(TMessage& Message);
  virtual void WMVScroll(TMessage& Message);
  void WMPaletteChanged(TMessage& Message);
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Layer 0 and the image size follow the bitmap (re-read from a toolkit bitmap).
  void syncLayers();
  // LayersRemove; the removed layers go to Kept, when given, instead of being freed.
  void removeLayers(int Index, std::vector<TIELayer*>* Kept);
  // LayersLoadFromStream, all or nothing: when the file is refused, a picture
  // in it does not load or the stream fails part-way, the layers are put back
  // as they were (False, or the exception passed on).
  bool layersLoadWhole(TStream& Stream);
  // The I/O component's picture size follows layer 0.
  void layersSizeToIO();
  double automaticZoom(int imageW, int imageH, int availW, int availH, bool stretch, bool shrink);
  int backgroundMargin(bool vertical);
  // The area Paint refreshes for a canvas clip rectangle.
  TRect refreshRect(const TRect& Clip);
  // Asks the window to repaint (the design's direct Paint outside a paint message).
  void paintNow();
  // The I/O component's video object while it runs with a video of some size,
  // else nil; Source and Dest place that video over the current layer.
  TIEDirectShow* shownVideo(TRect& Source, TRect& Dest);
  // The back buffer's rectangle (x, y, w, h) to the window, the way the screen wants it.
  void copyBackBuffer(TCanvas* canvas, int x, int y, int w, int h);

  // Zoom and scrolling internals.
  void setZoomFactors(double zx, double zy);
  void restartFilterDelay(bool zoomChange);
  // After a zoom factor changed under a paint lock: the layout, source rectangle and tables
  // follow it, and the lock is let go without a refresh.
  void settleZoomChange();
  void updateScrollBars();
  void scrollMessage(TMessage& Message, bool vertical);
  double wheelZoom(double zoom, int direction, const TIEMouseWheelParams& params);
  void zoomFromWheel(int direction, const TIEMouseWheelParams& params, int x, int y);
  void smoothScrollStep();
  void navigatorRefresh();
  void navigatorScroll();
  void navigatorWheel(int delta, TPoint screen, TShiftState shift);

  // Selection internals.
  void syncMaskSize();
  void toBitmap(int& X, int& Y);
  void appendBreak();
  void appendPoint(int X, int Y);
  void rectangleSelect(int X1, int Y1, int X2, int Y2, int Op, bool Square, bool MoveInside);
  // Points of an ellipse of radii RX, RY (bitmap pixels) about (CX, CY).
  std::vector<TPoint> ellipsePoints(double CX, double CY, double RX, double RY);
  void ellipseSelect(int AnchorX, int AnchorY, int MouseX, int MouseY, bool Alt, bool Add);
  void rectangleFromAnchor(int AnchorX, int AnchorY, int MouseX, int MouseY, bool Alt, bool Add);
  void endPolygonSelection(bool DropLast, bool Add);
  // The polygon being drawn ends without its last point, without events.
  void endPolygonSelectionQuietly();
  void removeLastSubPolygon();
  void exchangeSelectionBase();
  void drawSelectionOn(TCanvas* canvas, TObject* sender);
  void drawPolygonDashes(TCanvas* canvas);
  void drawSelectionGrips(TCanvas* canvas);
  void ensureSelectionTimer();
  void countDownDelays();
  TPoint polygonScreenPoint(const TPoint& p);
  bool anyGesture() const;

  // Interaction internals.
  bool modeSet(TIEMouseInteractItem item) const { return (mouseInteract_ & ieMouseInteract(item)) != 0; }
  bool anySelectionMode() const;
  TPoint clampToLayer(int X, int Y);
  TPoint clampToImage(int X, int Y);
  void fireWithBase(const TNotifyEvent& event);
  void fireWithBase(const TIEZoomEvent& event, double& Zoom);
  void selectionGestureDown(TShiftState Shift, int X, int Y);
  void layerGestureDown(TMouseButton Button, int X, int Y);
  void layerGestureMove(TShiftState Shift, int X, int Y);
  // The grip of the current layer under a client point that a resize can take (0 for none).
  int resizeGripAt(int X, int Y);
  void resizeLayerByGrip(TIELayer* layer, int X, int Y, bool keepRatio);
  void cursorWithoutButton(TShiftState Shift, int X, int Y);
  void drawRubberBand();
  static TCursor gripCursor(int grip);
  bool pointMoved() const { return lastRaw_.X != downRaw_.X || lastRaw_.Y != downRaw_.Y; }

  // Painting internals.
  void paintBackground(TIEBitmap* dest, const TRect* clip);
  void composeFastPath(TIELayer* layer, TIEBitmap* dest, const TRect& clip, TResampleFilter filter, bool repeatRows);
  // Where and what a layer is drawn as this time (a turned layer is drawn
  // from a turned copy at moved offsets).
  struct LayerPlacement {
    TIEBitmap* bitmap;
    int64_t offsetX, offsetY;
    int32_t width, height;
  };
  void composeLayered(TIELayer* layer, const LayerPlacement& place, TIEBitmap* dest, const TRect& clip,
                      TResampleFilter filter, bool repeatRows);
  // The destination's row addresses, kept between compositions for the renderer.
  std::vector<uint8_t*> destRows_;
  TRect layerScreenRect(int64_t ox, int64_t oy, int64_t w, int64_t h);
  // The alpha of a layer limited by its mask (a new ie8g bitmap, or nil when
  // there is no memory for it).
  TIEBitmap* combinedAlpha(TIELayer* layer, TIELayer* mask);
  bool rotatedPlacement(TIELayer* layer, LayerPlacement& place, std::unique_ptr<TIEBitmap>& holder);
  bool magnify(TIELayer* layer, TIEBitmap* dest, TResampleFilter filter);
  void drawLayerGadgets(TIEBitmap* dest, int index);
  void drawSelectionFill(TIEBitmap* dest);
  void drawPixelGrid(TIEBitmap* dest);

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
  int32_t sourceX_ = 0, sourceY_ = 0, sourceWidth_ = 0, sourceHeight_ = 0;
  int32_t destWidth_ = 0, destHeight_ = 0;
  // Coordinate tables over the zoomed image and the windows into them: the
  // screen-to-bitmap window starts at the view origin's column.
  std::vector<int32_t> scr2BmpX_, scr2BmpY_, bmp2ScrX_, bmp2ScrY_;
  int32_t scr2BmpLenX_ = 0, scr2BmpLenY_ = 0, bmp2ScrLenX_ = 0, bmp2ScrLenY_ = 0;
  double tableZoomX_ = -1, tableZoomY_ = -1;
  int32_t tableDestW_ = -1, tableDestH_ = -1, tableImageW_ = -1, tableImageH_ = -1;
  int updateLock_ = 0, paintLock_ = 0;
  uint8_t changeKind_ = 0;
  bool inUpdate_ = false, inNestedUpdate_ = false;
  bool backBufferDirty_ = true, fullRepaint_ = true;
  TVaradIvIO* io_ = nullptr;
  TVaradIvProc* proc_ = nullptr;
  TIEBitmap* backBuffer_ = nullptr;
  HDRAWDIB drawDib_ = nullptr;
  // The kept DIB header; room for the two colours of a 1-bit buffer.
  struct {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[2];
  } dibHeader_{};
  BufferCopy lastBufferCopy_ = BufferCopy::none;
  // Counts the native windows made for the view; the copy remembers the one
  // it last went to, so a window made again is noticed.
  uint64_t windowSerial_ = 0, copyWindowSerial_ = 0;
  TIETransitionEffects* transition_ = nullptr;
  int64_t composeCount_ = 0;
  TPicture* wallPaper_ = nullptr;
  int32_t chessboardSize_ = 16;
  TBrushStyle chessboardBrushStyle_ = bsSolid;
  int32_t filterCountdown_ = 0, outlineCountdown_ = 0;
  bool drawVersion_ = false;
  bool cursorPending_ = true;
  TIEMask* selectionMask_ = nullptr;
  bool selected_ = false;
  TIESelectionPolygon polygon_;
  TIESelectionOptions selectionOptions_ = ieSelectionOption(iesoAnimated) | ieSelectionOption(iesoSizeable) |
                                          ieSelectionOption(iesoMoveable) | ieSelectionOption(iesoCanScroll);
  double selectionAspectRatio_ = -1;
  TIESelectionBase savedSelectionBase_ = iesbClientArea;
  // Gesture state, set by the mouse handling.
  bool polygonInProgress_ = false, lassoInProgress_ = false;
  bool rectangleInProgress_ = false, ellipseInProgress_ = false;
  TIEGrip activeGrip_ = ieNone;
  int32_t moveSelectionState_ = -1;
  bool rectangleMovePending_ = false;
  int gestureStartCount_ = 0;
  double gripStartRatio_ = 0;
  TPoint lastMouse_{};
  TRect navigatorFrame_{};
  int32_t maskPhase_ = 0;
  bool selectionDrawingOff_ = false;
  TCanvas* selectionCanvas_ = nullptr;  // where the selection is being drawn
  std::vector<TMemoryStream*> savedSelections_;
  TTimer* selectionTimer_ = nullptr;
  TTimer* smoothTimer_ = nullptr;
  bool smoothScrolling_ = false;
  int32_t smoothTargetX_ = 0, smoothTargetY_ = 0;
  TVaradIvView* navigator_ = nullptr;
  TVaradIvView* navigatorOwner_ = nullptr;  // the main view of a navigator
  bool isNavigator_ = false;
  int32_t navigatorOptions_ = 0;
  bool navigatorBusy_ = false;
  TResampleFilter zoomFilter_ = rfNone;
  TScrollStyle scrollBars_ = ssBoth;
  bool flatScrollBars_ = false;
  bool horzBarShown_ = false, vertBarShown_ = false;
  double hScrollRatio_ = 1, vScrollRatio_ = 1;
  bool center_ = true;
  TIEBackgroundStyle backgroundStyle_ = iebsSolid;
  TIEWallPaperStyle wallPaperStyle_ = iewoNormal;
  bool enableAlphaChannel_ = true;
  bool ownedByComponent_ = false;
  TIEMouseInteract mouseInteract_ = 0;
  // The layer grip being dragged (1..9), 0 when none.
  int layerGrip_ = 0;
  // Gesture state: the points of mouse-down (the anchor clamped to the
  // current layer, the point clamped to the visible image, the raw one), the
  // previous and the last raw and clamped points, the view origin at
  // mouse-down; the layer gestures.
  TPoint anchor_{}, downClamped_{}, downRaw_{}, prevRaw_{}, prevClamped_{}, lastRaw_{}, downView_{};
  int movingLayer_ = -1, rotatingLayer_ = -1, rotationCenterLayer_ = -1;
  bool layerMoved_ = false, layerUndoSaved_ = false;
  double rotationAngle_ = 0;
  TRect gripStartRect_{};
  std::array<TPoint, 4> gripStartCorners_{};
  bool gestureDown_ = false;       // a handled mouse-down waits for its mouse-up
  TMouseButton gestureButton_ = mbLeft;  // the button of that mouse-down
  bool selectionGesture_ = false;  // the gesture changes the selection
  bool autoScrolling_ = false;
  bool rubberBandShown_ = false;
  TCursor userCursor_ = 1785;
  TResampleFilter savedZoomFilter_ = rfNone;
};

// Paints one background style over AreaRect of Canvas, framing ImageRect where
// the style does; Bitmap is the toolkit bitmap behind the canvas (may be nil).
void IEDrawBackground(TComponentState ComponentState, TCanvas* Canvas, TBitmap* Bitmap,
                      TIEWallPaperStyle WallPaperStyle, TPicture* WallPaper, TColor GradientEndColor,
                      TBrushStyle ChessboardBrushStyle, int32_t ChessboardSize, const TRect& ImageRect,
                      const TRect& AreaRect, TColor Color, TIEBackgroundStyle Style);
// The gradient fill of the platform; True once it is available (always here).
bool IELoadGradientFill();
bool IEGradientFillRect(const TRect& Rect, TCanvas* DC, TColor StartColor, bool Vertical, TColor EndColor);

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
// The millisecond clock the view measures its drawing with (GetTickCount by
// default); tests put a clock of their own here.
extern uint32_t (*viewTickCount)();
}  // namespace ie::detail
