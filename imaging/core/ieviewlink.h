#pragma once
// Unit ieviewlink: what the toolkit-free half of the library (core, formats,
// I/O, processing) needs of the views, reached through a table of functions
// that the view half installs when the program starts. The toolkit-free half
// never includes a view header nor links a toolkit symbol; a program built
// without the view half runs with no table: there is no view to attach to,
// layered and vector files are neither detected nor read, metafiles are not
// drawn, the view units have no start-up, and clipboard formats are 0.
#include <cstdint>
#include <string>

#include "imaging/core/ravovirov.h"
#include "platform/messages.h"
#include "platform/types.h"

class TBitmap;
class TComponent;
class TIEBitmap;
class TIELayer;
class TIEMask;
class TIEView;
class TImage;
class TIOParamsVals;
class TMemoryStream;
class TObject;
class TStream;
class TVaradIvIO;
class TWinControl;
struct TIEBitmapChangeCallback;
struct TIEProgressContext;
// Called with Destroying False whenever the view's current bitmap object is
// replaced, and with True when the view is destroyed.
using TIEBitmapChangeEvent = void (*)(TObject* Owner, TIEView* View, bool Destroying);

// Messages a view handles; the I/O component posts them from its worker thread.
constexpr uint32_t IEM_UPDATE = 0x1F58;
constexpr uint32_t IEM_NEWFRAME = 0x1F59;
constexpr uint32_t IEM_DSHOWEVENT = 0x1F5A;
constexpr uint32_t IEM_PROGRESS = 0x1F5B;  // WParam: percent
constexpr uint32_t IEM_FINISHWORK = 0x1F5C;

namespace ie {

struct ViewLink {
  // -- start-up: the view half's static units (by the names of the library's
  // start-up sequence), and the toolkit's clipboard format numbers.
  const detail::StaticUnit* units = nullptr;
  int unitCount = 0;
  uint32_t (*clipboardFormat)(const std::string& Name) = nullptr;
  bool (*clipboardAvailable)() = nullptr;

  // -- a view that an I/O or processing component is attached to
  TComponent* (*component)(TIEView* View) = nullptr;
  TWinControl* (*window)(TIEView* View) = nullptr;
  TIEBitmap* (*ieBitmap)(TIEView* View) = nullptr;
  TBitmap* (*bitmap)(TIEView* View) = nullptr;
  TIEBitmapChangeCallback* (*watch)(TIEView* View, TIEBitmapChangeEvent Event, TObject* Owner) = nullptr;
  void (*unwatch)(TIEView* View, TIEBitmapChangeCallback* Handle) = nullptr;
  TColor (*background)(TIEView* View) = nullptr;
  void (*setBackground)(TIEView* View, TColor Colour) = nullptr;
  bool (*hasParent)(TIEView* View) = nullptr;
  // Repaints now (Update) and tells the view its image changed.
  void (*update)(TIEView* View) = nullptr;
  void (*imageChanged)(TIEView* View) = nullptr;
  void (*post)(TIEView* View, uint32_t Message, WPARAM W, LPARAM L) = nullptr;
  void (*dpi)(TIEView* View, int32_t& X, int32_t& Y) = nullptr;
  // The resolution pushed from a parameter record to a layered view, without
  // a repaint; 0 leaves a side as it is.
  void (*pushDpi)(TIEView* View, int32_t X, int32_t Y) = nullptr;
  // The picture of an image control (made when it holds none).
  TBitmap* (*pictureBitmap)(TImage* Image) = nullptr;

  // -- layers and selection of a layered view (nothing for other views)
  bool (*layered)(TIEView* View) = nullptr;
  int (*layersCount)(TIEView* View) = nullptr;
  int (*layersCurrent)(TIEView* View) = nullptr;
  TIELayer* (*layer)(TIEView* View, int Index) = nullptr;
  int (*layersAdd)(TIEView* View) = nullptr;
  void (*layersClear)(TIEView* View) = nullptr;
  // The selection mask, and whether a selection is made.
  TIEMask* (*selection)(TIEView* View, bool& Selected) = nullptr;
  // The selection polygon: Count points, a break point between polygons.
  const TPoint* (*selectionPoints)(TIEView* View, int& Count) = nullptr;
  // The layers with their composition as the merged image, as a Photoshop file.
  void (*writeLayeredPSD)(TIEView* View, TStream& Stream, TIOParamsVals& Params, TIEProgressContext& Progress) = nullptr;
  // Undo snapshots of the layers, objects or selection (Source: TIEUndoSource);
  // nullptr when the view has nothing of that kind.
  TObject* (*saveState)(TIEView* View, uint8_t Source) = nullptr;
  void (*restoreState)(TIEView* View, uint8_t Source, TMemoryStream& Saved) = nullptr;

  // -- files only the view half reads: vector objects and layers (file types
  // 25 to 27), and metafiles, drawn by the toolkit.
  bool (*isVectStream)(TStream& Stream) = nullptr;
  bool (*isLayersStream)(TStream& Stream) = nullptr;
  bool (*isObjectsAndLayersStream)(TStream& Stream) = nullptr;
  void (*loadVectorFile)(TVaradIvIO& IO, const std::string& FileName, int FileType) = nullptr;
  void (*loadVectorStream)(TVaradIvIO& IO, TStream& Stream, int FileType) = nullptr;
  void (*importMetafile)(TVaradIvIO& IO, const std::string& FileName, int32_t Width, int32_t Height,
                         bool WithAlpha) = nullptr;
  // Reads the metafile at the stream's position: its kind and its size as the
  // toolkit's metafile object draws it. False when the object cannot read it.
  bool (*measureMetafile)(TStream& Stream, bool& Enhanced, int32_t& Width, int32_t& Height) = nullptr;

  // -- the I/O component's parameters dialog (Pages: TIODialogPages); true when confirmed
  bool (*showPreviews)(TVaradIvIO& IO, uint16_t Pages) = nullptr;

  // -- windows of the acquisition sessions
  TWinControl* (*activeWindow)() = nullptr;
  TWinControl* (*windowOf)(TComponent* Component) = nullptr;
  bool (*isWindow)(TWinControl* Window) = nullptr;
  void (*destroyWindow)(TWinControl* Window) = nullptr;
};

// The installed table; an empty one (every entry nullptr) before the view half installs its own.
const ViewLink& viewLink();
// Installs Link (kept, not copied) for the rest of the program; nullptr goes back to the empty table.
void installViewLink(const ViewLink* Link);

}  // namespace ie
