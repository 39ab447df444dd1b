// The saves and loads that depart from the per-format template: icons of
// several sizes in one file, PostScript and PDF pages, and Photoshop files
// with the layers of an attached view (placed through the view link). Files
// are written beside their old version and put in place only when the writer
// succeeded. Vector-object and layer files are the view half's (view/iofiles.cpp).
#include <memory>

#include "imaging/core/ielayer.h"
#include "imaging/core/ieviewlink.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/iepsd.h"
#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"

namespace {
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
    const ie::ViewLink& link = ie::viewLink();
    TIEView* view = AttachedVaradIv();
    const bool layersMode = Params->PSDLoadLayers && view && link.layered(view);
    if (layersMode && Params->PSDReplaceLayers) link.layersClear(view);
    IEBitmap->RemoveAlphaChannel(false, clWhite);
    LayerList layers;
    IEReadPSD(Stream, IEBitmap, *Params, progress, Params->PSDLoadLayers, &layers.list);
    const int count = layers.list.Count();
    auto layer = [&](int i) { return static_cast<TIELayer*>(layers.list[i]); };
    if (layersMode && count > 0) {
      int target = Params->PSDReplaceLayers ? 0 : link.layersAdd(view);
      if (layer(0)->OffsetX != 0 || layer(0)->OffsetY != 0) {
        // A transparent, locked background of the image's size under layers that do not start at 0, 0.
        TIELayer* background = link.layer(view, target);
        background->Reset();
        background->Locked = true;
        background->Bitmap->Allocate(Params->Width, Params->Height, ie24RGB);
        background->Bitmap->GetAlphaChannel()->Fill(0.0);
        target = link.layersAdd(view);
      }
      link.layer(view, target)->Assign(layer(0));
      for (int i = 1; i < count; ++i) link.layer(view, link.layersAdd(view))->Assign(layer(i));
    } else if (count == 1 && !Params->GetThumbnail) {
      // One layer smaller than the image: its alpha (opaque for a layer without one) goes at its
      // position, 0 around it.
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
  const ie::ViewLink& link = ie::viewLink();
  if (TIEView* view = AttachedVaradIv(); view && link.layered(view)) {
    link.writeLayeredPSD(view, Stream, *Params, progress);
  } else {
    TList none;
    IEWritePSD(Stream, *Params, progress, IEBitmap, &none);
  }
}

// ---------------------------------------------------------------------------
// Vector-object and layer files: read by the view half, not recognised without it

void TVaradIvIO::LoadFromFileVector(const std::string& FileName, TIOFileType FileType) {
  if (const auto load = ie::viewLink().loadVectorFile) return load(*this, FileName, FileType);
  Aborting = true;
  Params->FileType = FileType;
}

void TVaradIvIO::LoadFromStreamVector(TStream& Stream, TIOFileType FileType) {
  if (const auto load = ie::viewLink().loadVectorStream) return load(*this, Stream, FileType);
  Aborting = true;
  Params->FileType = FileType;
}
