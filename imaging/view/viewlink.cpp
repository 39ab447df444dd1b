// The view half's side of the view link: the table through which the
// toolkit-free half (core, formats, I/O, processing) reaches views, layers,
// vector objects, metafiles, clipboard formats and windows, and its
// installation when the program starts.
#include "imaging/core/ieviewlink.h"

#include <algorithm>
#include <memory>

#include "imaging/core/iegdiplus.h"
#include "imaging/formats/iepsd.h"
#include "imaging/io/ioparams.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/ietextc.h"
#include "imaging/view/ievect.h"
#include "imaging/view/iofiles.h"
#include "imaging/view/varadivview.h"
#include "platform/dialogs.h"
#include "platform/extctrls.h"
#include "platform/windowhandles.h"

namespace {

// The layered view behind an attached view, or nullptr.
TVaradIvView* layeredView(TIEView* View) { return dynamic_cast<TVaradIvView*>(View); }

// A memory stream filled by `write`; freed again when the writer throws.
template <typename Write>
TMemoryStream* writtenStream(Write&& write) {
  std::unique_ptr<TMemoryStream> stream(new TMemoryStream());
  write(*stream);
  return stream.release();
}

void writeLayeredPSD(TIEView* View, TStream& Stream, TIOParamsVals& Params, TIEProgressContext& Progress) {
  TVaradIvView* view = layeredView(View);
  // The layers as they are, with their composition as the merged image.
  TVaradIvView merged(nullptr);
  merged.SetLegacyBitmap(false);
  TIEBitmap* composed = merged.GetIEBitmap();
  view->LayersDrawTo(composed);
  composed->SetLocation(ieMemory);
  composed->SetPixelFormat(view->GetLayer(0)->Bitmap->GetPixelFormat());
  TList layers;
  for (int i = 0; i < view->GetLayersCount(); ++i) layers.Add(view->GetLayer(i));
  IEWritePSD(Stream, Params, Progress, composed, &layers);
}

TObject* saveState(TIEView* View, uint8_t Source) {
  TVaradIvView* view = layeredView(View);
  if (!view) return nullptr;
  switch (Source) {
    case ieuLayer:
    case ieuFullLayer: {
      auto* stream = new TMemoryStream();
      for (int i = 0; i < view->GetLayersCount(); ++i)
        view->GetLayer(i)->SaveToStream(*stream, Source == ieuFullLayer && i == view->LayersCurrent());
      return stream;
    }
    case ieuObject: {
      auto* vect = dynamic_cast<TVaradIvVect*>(view);
      if (!vect) return nullptr;
      return writtenStream([&](TStream& s) { vect->SaveObjectsToStream(s); });
    }
    case ieuSelection: return writtenStream([&](TStream& s) { view->SaveSelectionToStream(s); });
    case ieuObjectsAndLayers:
      // The vector layer keeps objects and layers together; a plain view has
      // only its layers, kept as raw pixels so the restore loses nothing.
      if (auto* vect = dynamic_cast<TVaradIvVect*>(view))
        return writtenStream([&](TStream& s) { vect->SaveObjectsAndLayersToStream(s, -1); });
      return writtenStream([&](TStream& s) { view->LayersSaveToStream(s, -2); });
    default: return nullptr;
  }
}

void restoreState(TIEView* View, uint8_t Source, TMemoryStream& Saved) {
  TVaradIvView* view = layeredView(View);
  if (!view) return;
  switch (Source) {
    case ieuLayer:
    case ieuFullLayer: {
      TMemoryStream* stream = &Saved;
      stream->Seek(0, soBeginning);
      while (stream->Position() < stream->GetSize()) {
        int64_t start = stream->Position();
        int32_t length = 0;
        TIELayerGUID guid{};
        if (stream->Read(&length, 4) != 4 || length < 20 || stream->Read(guid.data(), 16) != 16) break;
        TIELayer* match = nullptr;
        for (int i = 0; i < view->GetLayersCount() && !match; ++i)
          if (view->GetLayer(i)->GUID == guid) match = view->GetLayer(i);
        stream->Seek(start, soBeginning);
        if (!match || !match->LoadFromStream(*stream)) stream->Seek(start + length, soBeginning);
      }
      view->Update();
      break;
    }
    case ieuObject: {
      auto* vect = dynamic_cast<TVaradIvVect*>(view);
      if (!vect) return;
      Saved.Seek(0, soBeginning);
      vect->LoadObjectsFromStream(Saved);
      break;
    }
    case ieuSelection:
      Saved.Seek(0, soBeginning);
      view->LoadSelectionFromStream(Saved, 1);  // clipped to the image
      break;
    case ieuObjectsAndLayers:
      Saved.Seek(0, soBeginning);
      if (auto* vect = dynamic_cast<TVaradIvVect*>(view))
        vect->LoadObjectsAndLayersFromStream(Saved);
      else
        view->LayersLoadFromStream(Saved);
      break;
    default: break;
  }
}

constexpr ie::detail::StaticUnit kViewUnits[] = {
    {"iegdiplus", IEGDIPlusStaticInit, IEGDIPlusStaticFinal},
    {"ievect", IEVectStaticInit, IEVectStaticFinal},
    {"varadivview", IEViewStaticInit, IEViewStaticFinal},
    {"ietextc", IETextControlStaticInit, IETextControlStaticFinal},
};

ie::ViewLink makeLink() {
  ie::ViewLink l;
  l.units = kViewUnits;
  l.unitCount = int(std::size(kViewUnits));
  l.clipboardFormat = [](const std::string& Name) -> uint32_t { return RegisterClipboardFormat(Name); };
  l.clipboardAvailable = [] { return Clipboard() != nullptr; };

  l.component = [](TIEView* View) -> TComponent* { return View; };
  l.window = [](TIEView* View) -> TWinControl* { return View; };
  l.ieBitmap = [](TIEView* View) { return View->GetIEBitmap(); };
  l.bitmap = [](TIEView* View) { return View->GetBitmap(); };
  l.watch = [](TIEView* View, TIEBitmapChangeEvent Event, TObject* Owner) {
    return View->RegisterBitmapChangeEvent(Event, Owner);
  };
  l.unwatch = [](TIEView* View, TIEBitmapChangeCallback* Handle) { View->RemoveBitmapChangeEvent(Handle); };
  l.background = [](TIEView* View) { return View->Background(); };
  l.setBackground = [](TIEView* View, TColor Colour) { View->SetBackground(Colour); };
  l.hasParent = [](TIEView* View) { return View->Parent() != nullptr; };
  l.update = [](TIEView* View) { View->Update(); };
  l.imageChanged = [](TIEView* View) { View->DoImageChange(); };
  l.post = [](TIEView* View, uint32_t Message, WPARAM W, LPARAM L) { PostMessage(View, Message, W, L); };
  l.dpi = [](TIEView* View, int32_t& X, int32_t& Y) {
    X = View->DpiX;
    Y = View->DpiY;
  };
  l.pushDpi = [](TIEView* View, int32_t X, int32_t Y) {
    TVaradIvView* view = layeredView(View);
    if (!view) return;
    view->LockUpdate();
    view->SetDpi(X, Y);  // 0 leaves a side as it is
    view->UnlockUpdateNoRefresh();
  };
  l.pictureBitmap = [](TImage* Image) { return Image->Picture()->Bitmap(); };

  l.layered = [](TIEView* View) { return layeredView(View) != nullptr; };
  l.layersCount = [](TIEView* View) { return layeredView(View)->GetLayersCount(); };
  l.layersCurrent = [](TIEView* View) { return layeredView(View)->LayersCurrent(); };
  l.layer = [](TIEView* View, int Index) { return layeredView(View)->GetLayer(Index); };
  l.layersAdd = [](TIEView* View) { return layeredView(View)->LayersAdd(); };
  l.layersClear = [](TIEView* View) { layeredView(View)->LayersClear(); };
  l.selection = [](TIEView* View, bool& Selected) -> TIEMask* {
    TVaradIvView* view = layeredView(View);
    Selected = view && view->Selected();
    return view ? view->SelectionMask() : nullptr;
  };
  l.selectionPoints = [](TIEView* View, int& Count) -> const TPoint* {
    TVaradIvView* view = layeredView(View);
    Count = view ? view->GetSelectionPointCount() : 0;
    return view && Count > 0 ? view->GetSelectionPoints() : nullptr;
  };
  l.writeLayeredPSD = writeLayeredPSD;
  l.saveState = saveState;
  l.restoreState = restoreState;

  l.isVectStream = [](TStream& Stream) { return IEIsVectStream(Stream); };
  l.isLayersStream = [](TStream& Stream) { return IEIsLayersStream(Stream); };
  l.isObjectsAndLayersStream = [](TStream& Stream) { return IEIsObjectsAndLayersStream(Stream); };
  l.loadVectorFile = ie::detail::ViewFiles::loadVectorFile;
  l.loadVectorStream = ie::detail::ViewFiles::loadVectorStream;
  l.importMetafile = ie::detail::ViewFiles::importMetafile;
  l.measureMetafile = ie::detail::ViewFiles::measureMetafile;
  l.showPreviews = ie::detail::ViewFiles::showPreviews;

  l.activeWindow = [] { return GetActiveWindow(); };
  l.windowOf = [](TComponent* Component) { return IEFindWindowHandle(Component); };
  l.isWindow = [](TWinControl* Window) { return IsWindow(Window); };
  l.destroyWindow = [](TWinControl* Window) { DestroyWindow(Window); };
  return l;
}

const ie::ViewLink& theLink() {
  static const ie::ViewLink link = makeLink();
  return link;
}

// Installed ahead of every ordinary static object, so that the library's own
// start-up (an ordinary static object of the core) already finds the view units.
struct Installation {
  Installation() { ie::installViewLink(&theLink()); }
};
[[gnu::init_priority(102)]] Installation gInstallation;

}  // namespace

// Named on the link line of every program that links the whole library, so
// that this file (and with it the view half's start-up) is always linked in.
extern "C" const void* vep_imaging_view_link() { return &theLink(); }
