// The saves and loads that depart from the per-format template: icons of
// several sizes in one file, PostScript and PDF pages, Photoshop files with
// the layers of an attached view, and vector-object and layer files, which
// the display component reads. Files are written beside their old version
// and put in place only when the writer succeeded.
#include <memory>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/iepsd.h"
#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/ievect.h"
#include "imaging/view/varadivview.h"

namespace {
constexpr TIERGB kWhite{255, 255, 255};

// Frees the layers a reader handed over, whatever happens.
struct LayerList {
  TList list;
  ~LayerList() {
    for (void* p : list.Items()) delete static_cast<TIELayer*>(p);
  }
};
}  // namespace

// ---------------------------------------------------------------------------
// Icons, PostScript, PDF

namespace {
void writeIcons(TVaradIvIO& io, TStream& s, TIEProgressContext& p) {
  std::vector<TSize> sizes;
  std::vector<int> bitCounts;
  // The list ends at the first entry without a width.
  for (size_t i = 0; i < io.Params->ICOSizes.size() && io.Params->ICOSizes[i].cx > 0; ++i) {
    sizes.push_back(io.Params->ICOSizes[i]);
    bitCounts.push_back(io.Params->ICOBitCounts[i]);
  }
  IEWriteICO(s, io.IEBitmap, *io.Params, p, sizes, bitCounts);
}
}  // namespace

void TVaradIvIO::SaveToFileICO(const std::string& FileName) {
  if (startsWorker()) {
    TIEIOThread::CreateFile(this, &TVaradIvIO::SaveToFileICO, FileName);
    return;
  }
  saveFile(FileName, 6, 0, [this](TStream& s, TIEProgressContext& p) { writeIcons(*this, s, p); });
}

void TVaradIvIO::SaveToStreamICO(TStream& Stream) {
  if (startsWorker()) {
    TIEIOThread::CreateStream(this, &TVaradIvIO::SaveToStreamICO, Stream);
    return;
  }
  saveStream(Stream, 0, nullptr, [this](TStream& s, TIEProgressContext& p) { writeIcons(*this, s, p); });
}

void TVaradIvIO::SaveToFilePS(const std::string& FileName) {
  if (startsWorker()) {
    TIEIOThread::CreateFile(this, &TVaradIvIO::SaveToFilePS, FileName);
    return;
  }
  saveFile(FileName, 17, 0, [this](TStream& s, TIEProgressContext& p) { IEWritePS(s, IEBitmap, *Params, p); });
}

void TVaradIvIO::SaveToStreamPS(TStream& Stream) {
  if (startsWorker()) {
    TIEIOThread::CreateStream(this, &TVaradIvIO::SaveToStreamPS, Stream);
    return;
  }
  saveStream(Stream, 0, nullptr, [this](TStream& s, TIEProgressContext& p) { IEWritePS(s, IEBitmap, *Params, p); });
}

void TVaradIvIO::SaveToFilePDF(const std::string& FileName) {
  if (startsWorker()) {
    TIEIOThread::CreateFile(this, &TVaradIvIO::SaveToFilePDF, FileName);
    return;
  }
  saveFile(FileName, 18, 0, [this](TStream& s, TIEProgressContext& p) { IEWritePDF(s, IEBitmap, *Params, p); });
}

void TVaradIvIO::SaveToStreamPDF(TStream& Stream) {
  if (startsWorker()) {
    TIEIOThread::CreateStream(this, &TVaradIvIO::SaveToStreamPDF, Stream);
    return;
  }
  saveStream(Stream, 0, nullptr, [this](TStream& s, TIEProgressContext& p) { IEWritePDF(s, IEBitmap, *Params, p); });
}

// Nothing in the library opens a document into these slots; closing one ends
// it on its stream (trailer, or the whole PDF) and frees both.
void TVaradIvIO::ClosePSFile() {
  if (PSDocument && PSStream) {
    TIEProgressContext progress = progressContext();
    IEPSEndDocument(PSDocument, *PSStream, progress);
  }
  delete PSStream;
  PSStream = nullptr;
  PSDocument = nullptr;
}

void TVaradIvIO::ClosePDFFile() {
  if (PDFDocument && PDFStream) {
    TIEProgressContext progress = progressContext();
    IEPDFEndDocument(PDFDocument, *PDFStream, *Params, progress);
  }
  delete PDFStream;
  PDFStream = nullptr;
  PDFDocument = nullptr;
}

// ---------------------------------------------------------------------------
// Photoshop files

void TVaradIvIO::LoadFromFilePSD(const std::string& FileName) {
  if (startsWorker()) {
    TIEIOThread::CreateFile(this, &TVaradIvIO::LoadFromFilePSD, FileName);
    return;
  }
  std::unique_ptr<TIEWideFileStream> file = openForLoad(FileName);
  if (!file) return;
  loadPSD(*file);
  Params->FileName = FileName;
}

void TVaradIvIO::LoadFromStreamPSD(TStream& Stream) {
  if (startsWorker()) {
    TIEIOThread::CreateStream(this, &TVaradIvIO::LoadFromStreamPSD, Stream);
    return;
  }
  loadPSD(Stream);
}

void TVaradIvIO::loadPSD(TStream& Stream) {
  Aborting = false;
  if (!CheckBitmap(0)) {
    DoFinishWork();
    return;
  }
  ie::detail::finishWork(*this, [&] {
    Params->ResetInfo();
    TIEProgressContext progress = progressContext();
    auto* view = dynamic_cast<TVaradIvView*>(AttachedVaradIv());
    const bool layersMode = Params->PSDLoadLayers && view;
    if (layersMode && Params->PSDReplaceLayers) view->LayersClear();
    IEBitmap->RemoveAlphaChannel(false, clWhite);
    LayerList layers;
    IEReadPSD(Stream, IEBitmap, *Params, progress, Params->PSDLoadLayers, &layers.list);
    const int count = layers.list.Count();
    auto layer = [&](int i) { return static_cast<TIELayer*>(layers.list[i]); };
    if (layersMode && count > 0) {
      int target = Params->PSDReplaceLayers ? 0 : view->LayersAdd();
      if (layer(0)->OffsetX != 0 || layer(0)->OffsetY != 0) {
        // A transparent, locked background of the image's size under layers that do not start at 0, 0.
        TIELayer* background = view->GetLayer(target);
        background->Reset();
        background->Locked = true;
        background->Bitmap->Allocate(Params->Width, Params->Height, ie24RGB);
        background->Bitmap->GetAlphaChannel()->Fill(0.0);
        target = view->LayersAdd();
      }
      view->GetLayer(target)->Assign(layer(0));
      for (int i = 1; i < count; ++i) view->GetLayer(view->LayersAdd())->Assign(layer(i));
    } else if (count == 1 && !Params->GetThumbnail && layer(0)->Bitmap->HasAlphaChannel()) {
      // One layer smaller than the image: its alpha goes at its position, 0 around it.
      TIELayer* only = layer(0);
      TIEBitmap* alpha = IEBitmap->GetAlphaChannel();
      alpha->Assign(only->Bitmap->GetAlphaChannel());
      if (alpha->GetWidth() != IEBitmap->GetWidth() || alpha->GetHeight() != IEBitmap->GetHeight()) {
        alpha->Resize(alpha->GetWidth() + only->OffsetX, alpha->GetHeight() + only->OffsetY, 0, 0, iehRight, ievBottom);
        alpha->Resize(IEBitmap->GetWidth(), IEBitmap->GetHeight(), 0, 0, iehLeft, ievTop);
      }
      alpha->Full = false;
    }
    ApplyDefaultDPI();
    if (AutoAdjustDPI) AdjustDPI();
    Params->FileName.clear();
    Params->FileType = 24;
    SyncViewDPI();
    Update();
  });
}

void TVaradIvIO::SaveToFilePSD(const std::string& FileName) {
  if (startsWorker()) {
    TIEIOThread::CreateFile(this, &TVaradIvIO::SaveToFilePSD, FileName);
    return;
  }
  saveFile(FileName, 24, 0xFFFF, [this](TStream& s, TIEProgressContext&) { savePSD(s); });
}

void TVaradIvIO::SaveToStreamPSD(TStream& Stream) {
  if (startsWorker()) {
    TIEIOThread::CreateStream(this, &TVaradIvIO::SaveToStreamPSD, Stream);
    return;
  }
  saveStream(Stream, 0xFFFF, nullptr, [this](TStream& s, TIEProgressContext&) { savePSD(s); });
}

void TVaradIvIO::savePSD(TStream& Stream) {
  TIEProgressContext progress = progressContext();
  if (auto* view = dynamic_cast<TVaradIvView*>(AttachedVaradIv())) {
    // The layers as they are, with their composition as the merged image.
    TVaradIvView merged(nullptr);
    merged.SetLegacyBitmap(false);
    TIEBitmap* composed = merged.GetIEBitmap();
    view->LayersDrawTo(composed);
    composed->SetLocation(ieMemory);
    composed->SetPixelFormat(view->GetLayer(0)->Bitmap->GetPixelFormat());
    TList layers;
    for (int i = 0; i < view->GetLayersCount(); ++i) layers.Add(view->GetLayer(i));
    IEWritePSD(Stream, *Params, progress, composed, &layers);
  } else {
    TList none;
    IEWritePSD(Stream, *Params, progress, IEBitmap, &none);
  }
}

// ---------------------------------------------------------------------------
// Vector-object and layer files

void TVaradIvIO::loadVectorIntoTemporaryView(const std::string& FileName, TIOFileType FileType) {
  ie::detail::finishWork(*this, [&] {
    TVaradIvVect vect(nullptr);
    vect.SetLegacyBitmap(false);
    bool loaded = false;
    if (FileType == 25) {
      loaded = vect.LoadObjectsFromFile(FileName);
      if (loaded) {
        TRect extent;
        vect.GetObjectsExtent(extent);
        vect.GetProc()->ImageResize(extent.Right, extent.Bottom, iehLeft, ievTop, 255);
        vect.GetProc()->Fill(kWhite);
        vect.CopyObjectsToBack(true);
      }
    } else if (FileType == 26) {
      loaded = vect.LayersLoadFromFile(FileName);
      if (loaded) vect.LayersFlatten();
    } else {
      loaded = vect.LoadObjectsAndLayersFromFile(FileName);
      if (loaded) {
        vect.LayersFlatten();
        vect.CopyObjectsToBack(true);
      }
    }
    // A file that is not of its kind is a failed load, not an unchanged picture.
    Aborting = !loaded;
    if (loaded) IEBitmap->Assign(vect.GetIEBitmap());
  });
}

void TVaradIvIO::LoadFromFileVector(const std::string& FileName, TIOFileType FileType) {
  auto* view = dynamic_cast<TVaradIvView*>(AttachedVaradIv());
  auto* vect = dynamic_cast<TVaradIvVect*>(AttachedVaradIv());
  if (FileType == 25 && vect) {
    // The objects stay editable over a transparent white canvas of their extent.
    Aborting = !vect->LoadObjectsFromFile(FileName);
    if (!Aborting) {
      TRect extent;
      vect->GetObjectsExtent(extent);
      vect->GetProc()->ImageResize(extent.Right, extent.Bottom, iehLeft, ievTop, 255);
      vect->GetProc()->Fill(kWhite);
      vect->GetAlphaChannel()->Fill(0.0);
    }
  } else if (FileType == 26 && view) {
    Aborting = !view->LayersLoadFromFile(FileName);
  } else if (FileType == 27 && vect) {
    Aborting = !vect->LoadObjectsAndLayersFromFile(FileName);
  } else if (FileType >= 25 && FileType <= 27) {
    if (!CheckBitmap(0)) return;
    loadVectorIntoTemporaryView(FileName, FileType);
  } else {
    Aborting = true;
  }
  Params->FileType = FileType;
}

void TVaradIvIO::LoadFromStreamVector(TStream& Stream, TIOFileType FileType) {
  auto* view = dynamic_cast<TVaradIvView*>(AttachedVaradIv());
  auto* vect = dynamic_cast<TVaradIvVect*>(AttachedVaradIv());
  // Only a view of the right kind reads these from a stream; without one nothing is read.
  if (FileType == 25 && vect)
    Aborting = !vect->LoadObjectsFromStream(Stream);
  else if (FileType == 26 && view)
    Aborting = !view->LayersLoadFromStream(Stream);
  else if (FileType == 27 && vect)
    Aborting = !vect->LoadObjectsAndLayersFromStream(Stream);
  else
    Aborting = true;
  Params->FileType = FileType;
}
