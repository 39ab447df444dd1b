#pragma once
// Unit ievect: TVaradIvVect, the image view with a layer of vector objects
// over the image (lines, label lines, boxes, ellipses, arcs, bitmaps, texts,
// memos, rulers, polylines, angle measures and extended objects). Objects live
// in bitmap coordinates and follow zoom and scroll; they are addressed by
// handles: the index of the object's record, -1 the template, -2 the last
// record, -3 and -4 all objects or none.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/core/iegdiplus.h"
#include "imaging/view/ietextc.h"
#include "imaging/view/varadivview.h"

void IEVectStaticInit();
void IEVectStaticFinal();
namespace ie {
// Clipboard format "VARADIV VECT" of vector objects, registered by IEVectStaticInit.
extern uint32_t vectClipboardFormat;
}  // namespace ie

class TStream;
// True when the stream at its position holds a vector-object stream; the position is kept.
bool IEIsVectStream(TStream& Stream) noexcept;

enum TIEVObjKind : uint8_t {
  okNone, okLine, okBox, okEllipse, okArc, okBitmap, okText, okRuler, okPolyline, okAngle, okMemo, okLineLabel,
  okExtended
};
// End shape of a line: 0 none, 1 a triangle pointing inwards, 2 an arrow head; others draw nothing.
using TIEVLineEnd = uint8_t;
// Style bits of an object.
using TIEVObjStyle = uint8_t;
constexpr TIEVObjStyle ievsSelectable = 1, ievsMoveable = 2, ievsSizeable = 4, ievsVisible = 8;

// Measurement units, with the texts of measures.
enum TIEUnits : uint8_t {
  ieuPIXELS, ieuINCHES, ieuKM, ieuMETERS, ieuCENTIMETERS, ieuMILLIMETERS, ieuMICRONS, ieuNANOMETERS
};
const char* IEUnitText(TIEUnits Unit);
enum TIEVUndoMode : uint8_t { ieumSeparated, ieumShared };

// What the left button does over the objects, as a bit set (bit n = item n).
enum TIEVectMouseInteractItem : uint8_t {
  mivMeasureArea, mivMeasureLength, mivLine, mivBox, mivEllipse, mivBitmap, mivText, mivEdit, mivDragLen, mivRuler,
  mivPolyline, mivAngle, mivMemo, mivLineLabel, mivEditPolylinePoints, mivNoClickCreate, mivExtended
};
using TIEVectMouseInteract = uint32_t;
constexpr TIEVectMouseInteract ieVectMouseInteract(TIEVectMouseInteractItem i) { return TIEVectMouseInteract(1u << i); }

struct TIEVDoublePoint {
  double X = 0, Y = 0;
  friend bool operator==(const TIEVDoublePoint&, const TIEVDoublePoint&) = default;
};

// The soft shadow under an object.
struct TIEVSoftShadow {
  bool Enabled = false;
  double Radius = 3.0;
  int32_t OffsetX = 0, OffsetY = 0;
  int32_t Intensity = 100;  // 0..100
  TIERGB Color{};           // black
};

class TVaradIvVect;
struct TIEVectObjectRec;

// Base of pluggable objects of kind okExtended: they draw and stream themselves.
class TIEVExtendedObject : public TObject {
 public:
  TIEVExtendedObject() = default;
  virtual void Init() {}
  virtual void Reserved() {}
  // Called after a copy of the object was made for the record of Handle.
  virtual void Attach(int32_t Handle) { this->Handle = Handle; }
  virtual void SaveToStream(TStream&) {}
  virtual void LoadFromStream(TStream&) {}
  virtual TIEVExtendedObject* Clone() { return nullptr; }
  virtual void MouseDown(TMouseButton, TShiftState, int, int) {}
  virtual void MouseUp(TMouseButton, TShiftState, int, int) {}
  virtual void MouseMove(TShiftState, int, int) {}
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual void KeyDown(Word, TShiftState) {}
  // Draws into Target at Position with the zoom factors; DrawingAlpha for the alpha pass.
  virtual void Draw(TBitmap*, TPoint, double, double, bool, const TRect&) {}

  TVaradIvVect* Owner = nullptr;
  TIEVectObjectRec* Record = nullptr;
  int32_t Handle = -1;
  bool Flag = false;
};
using TIEVExtendedObjectClass = TIEVExtendedObject* (*)();
struct TIEVExtendedClassEntry {
  std::string Name;
  TIEVExtendedObjectClass Create = nullptr;
};
// The registered classes of extended objects (nothing in the library adds one).
extern std::vector<TIEVExtendedClassEntry>* IEVectExtendedClasses;
// A new object of the first class registered under exactly Name; nil when none.
TIEVExtendedObject* IEVectCreateExtendedObject(const std::string& Name);
std::string IEVectFindExtendedClassName(TIEVExtendedObjectClass Class);

// One vector object. Texts are Windows-1252 bytes, one per character; an
// absent text (nil) differs from an empty one. Handle-related references
// (BitmapIndex, UserData, Extended) are managed by the view; a record copied
// by hand shares them, AddObjectRec makes its own.
struct TIEVectObjectRec {
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // X2, Y2 inclusive
  TIEVObjKind Kind = okNone;
  int32_t Transparency = 255;
  void* UserData = nullptr;  // std::malloc block, freed with the object when UserDataLen > 0
  int32_t UserDataLen = 0;
  bool KeepAspectRatio = false;
  TIEVLineEnd BeginShape = 0, EndShape = 0;
  int32_t ShapeWidth = 10, ShapeLength = 20;
  TColor LabelBrushColor = TColor(0xFFFFFF);
  TBrushStyle LabelBrushStyle = bsSolid;
  uint8_t LabelPosition = 1;  // 0 at (X1, Y1), 1 at (X2, Y2)
  uint8_t LabelShape = 1;     // 0 box without border, 1 with border, 2 rounded, 3 ellipse
  TRect LabelRect{};
  TColor PenColor = 0;
  TPenStyle PenStyle = psSolid;
  int32_t PenWidth = 1;
  TColor BrushColor = TColor(0xFFFFFF);
  TBrushStyle BrushStyle = bsClear;
  bool Highlight = false;
  double ArcStart = 0, ArcEnd = 0;
  int32_t BitmapIndex = -1;
  bool BitmapBorder = false;
  std::optional<std::string> Text;
  std::optional<TIEVFontRec> Font;
  uint8_t FontQuality = 0;  // 0..6, see the drawing
  uint8_t TextAlign = 0;    // 0 left, 1 right, 2 and 3 centred
  bool TextAutoSize = false;
  bool MemoFixedFont = true;
  std::vector<TIEVDoublePoint> CurvePoints;  // fractions of the rectangle
  int32_t CurveCharAngle = -10;              // tenths of degrees; -10 follows the path
  bool TextEditable = true;
  std::optional<std::vector<int32_t>> MemoCharFormats;
  std::vector<TIETextFormat> MemoFormats;
  int32_t MemoLineSpacing = 0;
  TColor MemoBorderColor = TColor(0xFFFFFF);
  TPenStyle MemoBorderStyle = psSolid;
  int32_t MemoLineHeight = 0;
  bool MemoHasBitmap = false;
  std::array<double, 4> MemoMargins{};
  TBrushStyle MemoBackStyle = bsSolid;
  std::optional<std::string> Name;
  int32_t Tag = 0;
  TIEVObjStyle Style = ievsSelectable | ievsMoveable | ievsSizeable | ievsVisible;
  TIEUnits RulerUnit = ieuPIXELS;
  uint8_t RulerType = 2;
  std::vector<TPoint> PolyPoints;
  TRect PolyBase{};
  bool PolyClosed = false;
  std::vector<TPoint> PolyScreenPoints;
  std::array<TPoint, 3> AnglePoints{};
  TRect DragStartRect{};
  TRect DrawnRect{};
  int32_t DrawnPenWidth = 0;
  TIEVSoftShadow Shadow;
  TIEVExtendedObject* Extended = nullptr;  // owned by the view

  int32_t CurvePointCount() const { return int32_t(CurvePoints.size()); }
  int32_t PolyPointCount() const { return int32_t(PolyPoints.size()); }
};

// A bitmap that objects share, with the number of objects using it.
struct TIEVSharedBitmap {
  std::unique_ptr<TIEBitmap> Bitmap;  // nil: the entry is free
  int32_t Count = 0;
};

using TIEUserSelectObject = std::function<void(TObject* Sender, int hobj)>;
using TIEVMeasureHintEvent = std::function<void(TObject* Sender, std::string& Text, double Value)>;
using TIEVDragLenEndEvent = std::function<void(TObject* Sender, double Value)>;
using TIEVNewObject = std::function<void(TObject* Sender, int hobj)>;
using TIEVObjectMoveResizeEvent =
    std::function<void(TObject* Sender, int hobj, int Grip, int& OffsetX, int& OffsetY)>;
using TIEVObjectClickEvent = std::function<void(TObject* Sender, int hobj)>;
using TIEDrawObjectEvent = std::function<void(TObject* Sender, int hobj, TBitmap* Destination,
                                              const TRect& DestRect, bool DrawingAlpha, bool& Handled)>;

class TVaradIvVect : public TVaradIvView {
 public:
  explicit TVaradIvVect(TComponent* AOwner);
  ~TVaradIvVect() override;

  // nil clears the objects; another vector view: its image (as a view) and a
  // copy of every object, its bitmaps copied into entries of their own.
  void Assign(const TPersistent* Source) override;

  // -- objects
  // The record of a handle; nil for -3, -4, -2 without objects and any other
  // handle outside the records.
  TIEVectObjectRec* GetObject(int hobj);
  // A deep copy of Template as a new object on top; returns its handle.
  int AddObjectRec(const TIEVectObjectRec& Template);
  int ObjectCount() const { return int(order_.size()); }
  int RecordCount() const { return int(records_.size()); }
  // Room reserved in the record array (grown by 522 entries at every multiple of 512).
  int ObjectCapacity() const { return recordCapacity_; }
  // The handle drawn at Position (0 bottom).
  int ObjectAt(int Position) const { return order_[size_t(Position)]; }
  TIEVectObjectRec& Template() { return template_; }
  void RemoveAllObjects();
  void CopyObjectsTo(TVaradIvVect* Dest);
  // A copy of the object in Dest; returns its handle there.
  int CopyObjectTo(int hobj, TVaradIvVect* Dest);
  // Rect from (0, 0) to one past the largest X and Y of all objects.
  void GetObjectsExtent(TRect& Rect);

  // -- object settings (Update unless the handle is -1)
  void SetObjUserData(int hobj, void* UserData);
  void SetObjUserDataLen(int hobj, int32_t Len);
  // The font record from Font; PenColor becomes the font's colour.
  void SetObjFont(int hobj, const TFont* Font);
  void SetObjBitmap(int hobj, TIEBitmap* Bitmap);
  void SetObjBitmapIndex(int hobj, int Index);
  // A Width x Height 24-bit picture of the stock error sign.
  void SetObjIconBitmap(int hobj, int Width, int Height);
  TFontStyles GetObjFontStyle(int hobj);

  // -- shared bitmaps
  int SharedBitmapCount() const { return int(bitmaps_.size()); }
  TIEVSharedBitmap* GetSharedBitmap(int Index);
  // The last entry holding a bitmap equal to Bitmap, -1 when none.
  int FindSharedBitmap(TIEBitmap* Bitmap);
  int NewSharedBitmapSlot();
  void ReleaseSharedBitmap(int Index);
  void RemoveUnusedBitmaps();

  // -- selection
  void AddSelObject(int hobj);
  void AddSelObjectNoEvent(int hobj);
  bool IsSelObject(int hobj) const;
  void UnSelObject(int hobj);
  void UnSelAllObjects();
  void UnSelAllObjectsNoUpdate();
  // Adds every object (or hobj) lying wholly inside the rectangle, edges included.
  void SelectObjectsInRect(int hobj, int X1, int Y1, int X2, int Y2);
  int SelObjectCount() const { return int(selected_.size()); }
  int SelObject(int Index) const { return selected_[size_t(Index)]; }
  // The bounds of the selected objects (1000000, 1000000, -1000000, -1000000 without any).
  TRect SelectionBounds();

  // -- geometry
  void MoveObject(int hobj, int DX, int DY);
  void AddPolylinePoint(int hobj, int X, int Y);
  void UpdatePolylineBounds(int hobj);
  // The factors that map PolyBase onto the object's rectangle (1 for a degenerate axis).
  void PolylineScale(int hobj, double& ScaleX, double& ScaleY);

  // -- notification
  virtual void VectorialChanged();
  virtual void VectorialChangedOnce();
  virtual void DoNewObject(int hobj);
  virtual void DoUserSelectObject(int hobj);
  virtual void DoUserDeselectObject(int hobj);
  virtual void DoObjectClick(int hobj);
  virtual void DoObjectDblClick(int hobj);
  virtual void DoObjectOver(int hobj);
  virtual void DoObjectMoveResize(int hobj, int Grip, int& OffsetX, int& OffsetY);

  // -- drawing
  void PaintLayersTo(TIEBitmap* Bitmap, bool DrawGadgets, bool DrawBackground, const TRect* ClipRect) override;
  void DrawObjectsOverBack(TIEBitmap* Target);
  // One object (hobj) or all (-3) onto a 24-bit Target: Direct in bitmap
  // coordinates one to one (no zoom, no clipping), else in view coordinates.
  void DrawObjects(TIEBitmap* Target, bool Direct, int hobj, bool Antialias);
  // Draws one object; True when it was drawn (visible and, with Clip, in view).
  bool DrawObject(TIEVectObjectRec& Rec, int hobj, bool DrawingAlpha, int Factor, TIEBitmap* AlphaTarget,
                  bool Zoomed, bool Clip, TIEBitmap* Target);
  void DrawSelectionGrips(TCanvas* Canvas);
  void DrawPolylinePoints(TCanvas* Canvas);
  virtual void DrawNewLine(bool Erase);
  virtual void DrawNewBox(bool Erase);
  virtual void DrawNewEllipse(bool Erase);
  virtual void DrawNewRuler();
  virtual void DrawNewAngle();
  virtual void SetWorkBitmapDrawing(bool Value);
  bool WorkBitmapDrawing() const { return workBitmapDrawing_; }
  bool ObjAntialias() const { return objAntialias_; }
  void SetObjAntialias(bool Value);
  bool ZoomObjectsWidth() const { return zoomObjectsWidth_; }
  void SetZoomObjectsWidth(bool Value);
  TResampleFilter BitmapResampleFilter() const { return bitmapResampleFilter_; }
  void SetBitmapResampleFilter(TResampleFilter Value);
  // Fast drawing (no smoothing, work bitmap, shadows or filtering), as while a
  // button is held; Paint switches it on during drags and the redraw timer off.
  bool FastDrawing() const { return fastDrawing_; }
  void SetFastDrawing(bool Value) { fastDrawing_ = Value; }
  bool FastDrawingAllowed = true;
  bool ObjectsHidden = false;
  // Objects drawn in the last pass, and passes that went through the work bitmap.
  int DrawnCount() const { return drawnCount_; }
  int64_t WorkBitmapPasses() const { return workBitmapPasses_; }
  // The rubber band of an object being created: the press point and the
  // current point in view pixels (set by the mouse handling).
  TPoint MouseDownPoint{0, 0};
  TPoint DragPoint{0, 0};
  TPen* RubberBandPen() const { return rubberBandPen_.get(); }

  // -- grips
  int32_t ObjGripSize = 5;
  uint8_t ObjGripShape = 1;  // 0 rectangle, 1 ellipse
  TPen* ObjGripPen() const { return gripPen_.get(); }
  TBrush* ObjGripBrush() const { return gripBrush_.get(); }
  TPicture* ObjGripImage();
  void SetObjGripImage(const TPicture* Value);
  bool CenterGrip = false;

  // -- measurement
  TIEUnits MUnit() const { return mUnit_; }
  void SetMUnit(TIEUnits Value);
  double MScale() const { return mScale_; }
  void SetMScale(double Value);
  int32_t FloatDigits() const { return floatDigits_; }
  void SetFloatDigits(int32_t Value);
  int32_t FloatPrecision() const { return floatPrecision_; }
  void SetFloatPrecision(int32_t Value);
  void SetDpiX(int32_t Value) override;
  void SetDpiY(int32_t Value) override;
  // The size of one bitmap pixel in Unit along each axis, times MScale.
  void CalcUnitScale(double& ScaleX, double& ScaleY, TIEUnits Unit);
  double UnitScaleX() const { return scaleX_; }
  double UnitScaleY() const { return scaleY_; }
  // "value unit" with FloatPrecision significant digits and FloatDigits decimals.
  std::string FormatMeasure(double Value, TIEUnits Unit, bool Area);
  double MeasureSelectionLength();
  double MeasureSelectionArea();
  // The length of a drag from MouseDownPoint to (X, Y), view pixels.
  double MeasureDragLength(int X, int Y);
  double LastMeasuredValue() const { return lastMeasure_; }
  bool MeasureToMouse = true;
  bool RulerUprightLabels = true;
  bool AngleReflexComplement = false;
  // The measure hint box on the window: -1000000 keeps the last position.
  void UpdateMeasureHint(int X, int Y);
  void RestoreMeasureHint();
  void DrawMeasureHint(int X, int Y);
  bool MeasureHintShown() const;
  TFont* MeasureHintFont() const { return hintFont_.get(); }
  TBrush* MeasureHintBrush() const { return hintBrush_.get(); }
  // The ruler (Length -1: measured from the points in Unit) and the angle
  // measure; Extent grows to everything drawn. ZoomX and ZoomY are the
  // inverse zoom factors (1 / zoom).
  void DrawRuler(TIECanvas& Canvas, int X1, int Y1, int X2, int Y2, const TIEVFontRec* Font, TRect& Extent,
                 double ZoomY, double ZoomX, uint8_t RulerType, int PenWidth, TColor Color, TIEUnits Unit,
                 double Length);
  void DrawAngle(TIECanvas& Canvas, const std::array<TPoint, 3>& Points, const TIEVFontRec* Font, double ZoomX,
                 double ZoomY, int Factor, bool Zoomed, TRect& Extent, int PenWidth, TColor Color);

  // -- mouse modes of the objects (the view's own modes are MouseInteract)
  TIEVectMouseInteract VectMouseInteract = 0;
  bool DragLenInProgress = false;
  int EditingObject = -1;   // the object being edited in place
  int NewAngleObject = -1;  // the angle being created by clicks

  // -- published settings
  bool ShareBitmaps = true;
  int32_t ObjUndoLimit = 1;
  bool ObjAutoUndo = false;
  TIEVUndoMode ObjUndoMode = ieumSeparated;
  bool SelectOnMouseDown = true;

  // -- events
  TNotifyEvent OnSelectObject;
  TIEUserSelectObject OnUserSelectObject, OnUserDeselectObject;
  TIEVMeasureHintEvent OnMeasureHint;
  TIEVDragLenEndEvent OnDragLenEnd;
  TNotifyEvent OnVectorialChanged, OnBeforeVectorialChanged;
  TIEVNewObject OnNewObject;
  TIEVObjectMoveResizeEvent OnObjectMoveResize;
  TIEVObjectClickEvent OnObjectClick, OnObjectDblClick, OnObjectOver;
  TKeyEvent OnTextKeyDown;
  TNotifyEvent OnActivateTextEdit, OnDeactivateTextEdit;
  // Kept by the memo editor as its selection-change event (Sender: the editor).
  TNotifyEvent GetOnTextEditCursorMoved() const;
  void SetOnTextEditCursorMoved(TNotifyEvent Value);
  TIEDrawObjectEvent OnBeforeDrawObject, OnAfterDrawObject;

  // -- streams and merging into the image (the rest of them below). Loaders
  // answer False, with nothing changed, for a stream that is not theirs, and
  // raise a read or zlib error, with nothing changed, for a damaged one.
  // CopyObjectsToBack draws every object into the current image.
  void CopyObjectsToBack(bool Antialias);
  bool LoadObjectsFromFile(const std::string& FileName);
  bool LoadObjectsFromStream(TStream& Stream);
  bool LoadObjectsAndLayersFromFile(const std::string& FileName);
  bool LoadObjectsAndLayersFromStream(TStream& Stream);

  TIEEdit* TextEditor() const { return textEdit_; }
  TIETextControl* MemoEditor() const { return memoEdit_; }

 protected:
  void Paint() override;
  void RedrawTimer(TObject* Sender);

  // Bitmap to target coordinates (Factor: the supersampling factor).
  int64_t xBmp2Target(int64_t X, bool Zoomed, int Factor);
  int64_t yBmp2Target(int64_t Y, bool Zoomed, int Factor);
  int zoomedPenWidth(const TIEVectObjectRec& Rec, int Factor);
  bool objectInView(const TIEVectObjectRec& Rec);
  // The target rectangle that drawing Rec may touch (conservative), before clipping.
  TRect objectReach(const TIEVectObjectRec& Rec, int Factor, bool Zoomed);
  // A canvas to measure texts on (the work bitmap's).
  TCanvas* measuringCanvas();
  // A ruler's length in its unit, from its points in bitmap pixels.
  double rulerLength(const TIEVectObjectRec& Rec);
  void drawThroughWorkBitmap(TIEVectObjectRec& Rec, int hobj, TIEBitmap* Target, bool Direct, int Ratio);
  void drawKind(TIEVectObjectRec& Rec, TIECanvas& C, bool DrawingAlpha, int Factor, bool Zoomed, const TRect& T,
                int PenWidth, TIEBitmap* Target);
  void drawLineEnd(TIECanvas& C, TIEVLineEnd Shape, int EX, int EY, int OX, int OY, int W, int L, TRect& Extent);
  void drawLineLabel(TIEVectObjectRec& Rec, TIECanvas& C, const TRect& T, double ZoomX, double ZoomY, int Factor,
                     bool Zoomed, TRect& Extent);
  void drawTextObject(TIEVectObjectRec& Rec, TIECanvas& C, const TRect& T, int PenWidth, double ZoomX, double ZoomY,
                      bool DrawingAlpha, TRect& Extent);
  void drawMemo(TIEVectObjectRec& Rec, TIECanvas& C, const TRect& T, double Zoom, bool DrawingAlpha,
                TRect& Extent);
  void drawBitmapObject(TIEVectObjectRec& Rec, TIECanvas& C, const TRect& T, int PenWidth, TIEBitmap* Target,
                        bool DrawingAlpha, TRect& Extent);
  void highlightRect(TIEBitmap* Target, const TRect& R, TColor Color, bool DrawingAlpha, int32_t Transparency);
  void drawObjectGrips(TIECanvas& C, TIEVectObjectRec& Rec);
  void drawGrip(TIECanvas& C, int X, int Y);
  double zoomFactorOf(bool x) const { return (x ? ZoomX() : ZoomY()) / 100.0; }
  void recomputeUnitScale();
  void freeObjectData(TIEVectObjectRec& Rec);
  void copyOwnedData(TIEVectObjectRec& Copy, const TIEVectObjectRec& Source, int Handle);

  std::vector<TIEVectObjectRec> records_;
  int recordCapacity_ = 0;
  std::vector<int32_t> order_;
  std::vector<int32_t> selected_;
  std::vector<TIEVSharedBitmap> bitmaps_;
  TIEVectObjectRec template_;
  bool changedOnce_ = false;
  bool changedInAction_ = false;

  bool objAntialias_ = true;
  bool zoomObjectsWidth_ = true;
  TResampleFilter bitmapResampleFilter_ = rfNone;
  bool workBitmapDrawing_ = false;
  bool fastDrawing_ = false;
  int drawnCount_ = 0;
  // While drawing: whether the target is in view coordinates, and where the
  // target's pixel (0, 0) lies in target coordinates (the work bitmap covers a region).
  bool zoomingTarget_ = true;
  TPoint targetOrigin_{0, 0};
  TIETextControl* memoDrawer_ = nullptr;
  int64_t workBitmapPasses_ = 0;
  std::unique_ptr<TIEBitmap> work_, workAlpha_, shadowWork_;
  TTimer* redrawTimer_ = nullptr;

  std::unique_ptr<TPen> gripPen_, rubberBandPen_;
  std::unique_ptr<TBrush> gripBrush_;
  std::unique_ptr<TPicture> gripImage_;

  TIEUnits mUnit_ = ieuPIXELS;
  double mScale_ = 1.0;
  double scaleX_ = 1, scaleY_ = 1;
  int32_t floatDigits_ = 2, floatPrecision_ = 15;
  double lastMeasure_ = 0;
  std::unique_ptr<TFont> hintFont_;
  std::unique_ptr<TBrush> hintBrush_;
  TColor hintDark_ = TColor(8421504), hintLight_ = TColor(0xFFFFFF);
  TBitmap* hintSave_ = nullptr;
  // What lies under the hint, its frame's last column and row included.
  TBitmap hintUnder_;
  TPoint hintPos_{0, 0};
  TPoint hintMouse_{-1000000, -1000000};  // where the mouse was when the hint was drawn

  TIEEdit* textEdit_ = nullptr;
  TIETextControl* memoEdit_ = nullptr;
  bool destroying_ = false;

  // -- object streams ("IEV"), the combined layers-and-objects stream, object
  // undo and merging the objects into the image
 public:
  // The version byte written; readers take 0x31 up to it.
  static constexpr uint8_t IEVVersion = 0x51;
  // An IEV stream of all objects at the stream's position; the position ends behind it.
  void SaveObjectsToStream(TStream& Stream);
  // The offset of the IEV part, the layer file (pictures kept as Compression,
  // as LayersSaveToStream takes it), then the IEV stream.
  void SaveObjectsAndLayersToStream(TStream& Stream, int32_t Compression);
  // One object's record (hobj), or every object's in drawing order (-3, -4).
  void WriteObjectRec(TStream& Stream, int hobj);
  // Reads one record of Version from the stream's position and adds what it
  // holds; the handle added, -4 when the record added none (a group). A
  // malformed record raises EReadError and adds nothing.
  int ReadObjectRecs(TStream& Stream, uint8_t Version);

  // Snapshots of all objects (IEV streams) kept by the object undo, oldest first.
  void ObjSaveUndo();
  void ObjClearUndo();
  void ObjClearLastUndo();
  int ObjUndoCount() const { return int(objUndo_.size()); }
  // The snapshot at Index (0 the oldest), read from its start; nil outside the list.
  TMemoryStream* ObjUndoStream(int Index);
  // The undo step at the start of a user action: a snapshot when ObjAutoUndo is on.
  void SaveObjUndoStep();
  // What the object interaction calls at each left-button press and release:
  // the press starts an action with its undo step, the release of an action
  // that changed no object takes its snapshot back, leaving the undo list
  // (own or the processing component's) exactly as it was before the press.
  void ObjUndoActionStart();
  void ObjUndoActionEnd();

  // Renders one object (hobj) or all (-3) into Bitmap at bitmap scale; a
  // bitmap that is not a 24-bit toolkit bitmap is drawn through a 24-bit copy.
  void DrawObjectsToBitmap(TIEBitmap* Bitmap, bool Antialias, int hobj = -3);

 private:
  struct LoadedObjects;
  // Replaces every object and shared bitmap with those read aside.
  void adoptObjects(LoadedObjects& Loaded);
  std::vector<std::unique_ptr<TMemoryStream>> objUndo_;
  // What the last snapshot of the current action pushed out of a full own list.
  std::vector<std::unique_ptr<TMemoryStream>> objUndoEvicted_;
  bool objUndoTaken_ = false;
  bool objUndoOwnPushed_ = false;

  // -- mouse and keys over the objects, and in-place editing of texts and memos
 public:
  void SetMouseInteract(TIEMouseInteract Value) override;
  void ShiftMousePoints(int DX, int DY) override;
  void DoViewChange(int Change) override;
  void Update() override;
  // Distance from the bitmap point to the object, in bitmap pixels; -1 for
  // kinds without a shape.
  double ObjectDistance(int hobj, int X, int Y);
  // The nearest visible object at the bitmap point, the topmost on ties; -3
  // when none, or when MaxSelectionDistance (view pixels) is exceeded.
  int FindObjectAt(int X, int Y, bool OnlySelectable, double& Distance);
  // The visible object under a view point, -3 when none.
  int ObjectAtScreen(int X, int Y);
  // The first selected object with a grip under the view point: its position
  // in the selection, and the grip (0 none, 1 (X1,Y1), 2 (X2,Y2), 3 move,
  // 4 (X2,Y1), 5 (X1,Y2), 6..9 left, right, top, bottom edges, 10..12 the
  // angle points); -4 and grip 0 when none.
  int GripAt(int X, int Y, int& Grip);
  // The view point lies on the grip drawn at (GripX, GripY).
  bool PointOnGrip(int X, int Y, int GripX, int GripY) const;
  // The point (or the segment from that point to the next) of the polyline
  // under the view point; -1 when none.
  int PolylinePointAt(int hobj, int X, int Y);
  int PolylineSegmentAt(int hobj, int X, int Y);
  // Selects by a click at the view point (Shift adds or removes); Defer
  // leaves a click on a selected object to the release.
  void SelectAtPoint(TShiftState Shift, int X, int Y, bool Defer);
  // Moves the grip's corner or edge by the offsets (bitmap pixels).
  void ResizeObject(int hobj, int Grip, int OffsetX, int OffsetY, bool KeepRatio);
  // Forgets the gesture under way and ends in-place editing.
  void CancelInteraction();
  void StartTextEditing(int hobj);
  void EndTextEditing();
  // Places and styles the editor over the object being edited (the view's zoom and scroll).
  virtual void UpdateTextEditor();
  bool IsEditingText() const { return EditingObject >= 0; }
  int CurrentGrip() const { return grip_; }
  TIEVObjKind KindBeingCreated() const { return createKind_; }
  int PolylineBeingBuilt() const { return newPolyline_; }

  bool AllowOutOfBitmapMoving = true;       // objects may leave the image while moved
  bool RangeSelection = true;               // a drag off the objects selects those inside its box
  bool EditNewTexts = true;                 // a new text or memo is edited at once
  bool CenterNewObjects = false;            // a click centres the new object on the point
  bool AllowOutOfBitmapPolylines = false;   // polyline points may lie outside the image
  bool ClearBoxHitInside = false;           // a box with a clear brush is hit inside too
  int32_t MaxSelectionDistance = -1;        // view pixels; -1 no limit
  uint8_t PolylineEnding = 0;               // 0 a double click ends, 2 the release ends, others the program
  bool AlphaAwareHits = true;               // transparent pixels of a bitmap object are not hit
  bool ForceKeepAspectRatio = false;        // resizing and new bitmaps keep the ratio

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void WMSize(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;
  void TextEditChange(TObject* Sender);
  void TextEditKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void MemoKeyDown(TObject* Sender, Word& Key, TShiftState Shift);

  TIEVObjKind chosenKind() const;
  bool vmode(TIEVectMouseInteractItem i) const { return (VectMouseInteract & ieVectMouseInteract(i)) != 0; }
  TPoint toBmp(TPoint p) { return TPoint{XScr2Bmp(p.X), YScr2Bmp(p.Y)}; }
  TPoint toView(int X, int Y) { return TPoint{int(xBmp2Target(X, true, 1)), int(yBmp2Target(Y, true, 1))}; }
  TPoint polylineViewPoint(const TIEVectObjectRec& Rec, size_t Index);
  TPoint creationPoint(TShiftState Shift, int X, int Y);
  void drawCreationBand(bool Erase);
  void createDown(TShiftState Shift, int X, int Y);
  void createUp();
  void angleClick(TShiftState Shift, int X, int Y);
  void polylinePress(TShiftState Shift, int X, int Y);
  void endPolyline();
  void editPress(TShiftState Shift, int X, int Y);
  void editDoubleClick(int X, int Y);
  void gripDrag(TShiftState Shift, int X, int Y);
  void rangeSelect(TShiftState Shift, int X, int Y);
  void editRelease(TShiftState Shift, int X, int Y);
  void hover(TShiftState Shift, int X, int Y);
  bool onePolylineSelected() const;
  void polylinePointDrag(int X, int Y);
  void polylinePointRelease(TShiftState Shift, int X, int Y);
  // The extended object under the view point at distance 0, -1 when none.
  int extendedAt(int X, int Y);
  void polylineBand(int X, int Y);
  void deselectOthers(int hobj);

  TIEVObjKind createKind_ = okNone;  // the kind a drag is creating
  bool pressed_ = false;             // a left press of ours waits for its release
  bool lastDouble_ = false;          // the last press was a double click
  bool deferredSelect_ = false;      // the click's selection is decided at the release
  bool bandShown_ = false;           // a rubber band is on the window
  bool rangeSelecting_ = false;
  bool gripMoved_ = false;
  int grip_ = 0;
  TPoint dragOffset_{0, 0};  // bitmap pixels applied since the press
  TPoint vectMouse_{0, 0};   // the last raw mouse point
  int newPolyline_ = -1;
  TPoint polyLast_{0, 0};    // the last point added, bitmap pixels
  int angleStep_ = 0;        // angle points set so far
  int polyPoint_ = -1, polySegment_ = -1;
  int hoveredExtended_ = -1;
  int pressedExtended_ = -1;
  std::string textAtStart_;  // what Esc gives back to the text editor
};

namespace ie::detail {
// Every label and text the vector layer writes (rulers, angles, label lines,
// texts): position and UTF-8 text. Tests and tools read what was written here.
extern std::function<void(int X, int Y, const std::string& Text)> vectTextObserver;
}  // namespace ie::detail
