#pragma once
// Unit ielayer: one layer of a layered picture, a bitmap placed on a canvas,
// and its stream record. Layers are read and written by the Photoshop codec
// and kept by the undo without a view; the view (TVaradIvView) shows them,
// and the coordinate conversions, which need the view's zoom, are the view's.
#include <array>
#include <cstdint>
#include <string>

#include "imaging/core/ravovirov.h"
#include "platform/classes.h"
#include "platform/types.h"

class TStream;
class TVaradIvView;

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
  // The user data itself is not stored: its field is written as 0.
  void SaveToStream(TStream& Stream, bool SaveBitmap);
  // Reads a record into the layer (True). A record cut short or holding
  // impossible values raises EReadError, the layer unchanged and the stream
  // back at the record's start.
  bool LoadFromStream(TStream& Stream);

  // Drawing-area coordinates to layer-bitmap coordinates and back.
  int ConvXScr2Bmp(int X);
  int ConvYScr2Bmp(int Y);
  int ConvXBmp2Scr(int X);
  int ConvYBmp2Scr(int Y);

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
  // Where the layer was drawn last: in the drawing area and in its bitmap,
  // and, when rotated, its four screen corners.
  struct Area {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
  };
  Area DrawnRect;
  Area DrawnSourceRect;
  std::array<TPoint, 4> Corners{};
};

namespace ie::detail {
// Where new layers take their identifiers from (random version-4 identifiers
// by default); tests put a fixed source here.
extern TIELayerGUID (*layerGUIDSource)();
}  // namespace ie::detail
