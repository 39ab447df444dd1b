// The I/O component's files that need the view half: vector-object and
// layer files, read by a vector view (the one attached, or a temporary one),
// and metafiles, drawn by the toolkit's metafile object. The toolkit-free
// half reaches them through the view link (view/viewlink.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/formats/bmpfilt/metafile.h"
#include "imaging/formats/raster_support.h"
#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/ievect.h"
#include "imaging/view/iofiles.h"
#include "imaging/view/varadivview.h"
#include "platform/metafile.h"

namespace {
constexpr TIERGB kWhite{255, 255, 255};
}  // namespace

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

void TVaradIvIO::viewLoadVectorFile(const std::string& FileName, TIOFileType FileType) {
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

void TVaradIvIO::viewLoadVectorStream(TStream& Stream, TIOFileType FileType) {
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

// ---------------------------------------------------------------------------
// Metafiles

namespace {

// The transparency key of the second drawing: colour $010203, in the bytes
// of a 24-bit pixel blue 1, green 2, red 3.
constexpr TColor kAlphaKey = 0x010203;

// The size a metafile of W x H is drawn at: Width x Height, one side given
// and the other in proportion (-1), or its own; then fitted within Limit.
// All in 64 bits, so that large pictures and limits cannot overflow.
void wantedSize(int64_t& w, int64_t& h, int32_t Width, int32_t Height, int64_t limit) {
  if (Width > 0 && Height > 0) {
    w = Width, h = Height;
  } else if (Width < 0 && Height > 0) {
    w = int64_t(Height) * w / h;
    h = Height;
  } else if (Height < 0 && Width > 0) {
    h = h * int64_t(Width) / w;
    w = Width;
  }
  if (limit > 0 && (w > limit || h > limit)) {
    if (h > w) {
      w = w * limit / h;
      h = limit;
    } else {
      h = h * limit / w;
      w = limit;
    }
  }
  // A thin picture keeps at least one pixel across.
  w = std::max<int64_t>(w, 1);
  h = std::max<int64_t>(h, 1);
}

// Draws the metafile onto a new 24-bit DIB filled with Colour first.
bool drawOnto(TIEDibbitmap& dib, const TMetafile& metafile, int w, int h, TColor colour) {
  if (!dib.AllocateDIB(w, h, 24) || !dib.DC) return false;
  TCanvas& canvas = *dib.DC;
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(colour);
  canvas.FillRect(TRect(0, 0, w, h));
  metafile.Draw(canvas, TRect(0, 0, w, h));
  return true;
}

}  // namespace

void TVaradIvIO::viewImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha) {
  ie::detail::finishWork(*this, [&] {
    TMetafile metafile;
    metafile.LoadFromFile(FileName);
    DoImportMetafile(metafile, Width, Height, WithAlpha);
    Params->FileName = FileName;
  });
}

void TVaradIvIO::DoImportMetafile(TMetafile& Metafile, int32_t Width, int32_t Height, bool WithAlpha) {
  Aborting = false;
  if (Metafile.Width() <= 0 || Metafile.Height() <= 0) {
    Aborting = true;
    return;
  }
  if (Width == 0 || Height == 0 || !CheckBitmap(0)) return;
  Params->ResetInfo();
  int64_t w = Metafile.Width(), h = Metafile.Height();
  wantedSize(w, h, Width, Height, IEMetafileSizeLimit);
  if (w > INT32_MAX || h > INT32_MAX) {
    Aborting = true;
    return;
  }
  // The object draws stretched to the size it is given.
  Metafile.SetWidth(int(w));
  Metafile.SetHeight(int(h));
  TIEDibbitmap dib;
  if (!drawOnto(dib, Metafile, int(w), int(h), GetBackground())) {
    Aborting = true;  // no memory for a picture of that size
    return;
  }
  ie::detail::metafile::setParams(*Params, Metafile.Enhanced(), int32_t(w), int32_t(h));
  SyncViewDPI();
  IEBitmap->CopyFromTIEDibbitmap(&dib);
  dib.FreeDIB();
  IEBitmap->RemoveAlphaChannel(false, clWhite);
  if (WithAlpha) {
    TIEDibbitmap keyed;
    if (!drawOnto(keyed, Metafile, int(w), int(h), kAlphaKey)) {
      Aborting = true;
      Update();
      return;
    }
    TIEBitmap* alpha = IEBitmap->GetAlphaChannel();
    for (int y = 0; y < int(h); ++y) {
      const auto* px = static_cast<const uint8_t*>(keyed.GetScanline(y));
      auto* a = static_cast<uint8_t*>(alpha->GetScanline(y));
      if (!px || !a) break;
      for (int x = 0; x < int(w); ++x, px += 3) a[x] = (px[0] == 1 && px[1] == 2 && px[2] == 3) ? 0 : 255;
    }
    alpha->SyncFull();
  }
  Update();
}

// ---------------------------------------------------------------------------
// What the view link hands on

namespace ie::detail {

void ViewFiles::loadVectorFile(TVaradIvIO& IO, const std::string& FileName, int FileType) {
  IO.viewLoadVectorFile(FileName, TIOFileType(FileType));
}

void ViewFiles::loadVectorStream(TVaradIvIO& IO, TStream& Stream, int FileType) {
  IO.viewLoadVectorStream(Stream, TIOFileType(FileType));
}

void ViewFiles::importMetafile(TVaradIvIO& IO, const std::string& FileName, int32_t Width, int32_t Height,
                               bool WithAlpha) {
  IO.viewImportMetafile(FileName, Width, Height, WithAlpha);
}

bool ViewFiles::showPreviews(TVaradIvIO& IO, uint16_t Pages) { return IO.viewDoPreviews(Pages); }

bool ViewFiles::measureMetafile(TStream& Stream, bool& Enhanced, int32_t& Width, int32_t& Height) {
  TMetafile picture;
  try {
    picture.LoadFromStream(Stream);
  } catch (const EInvalidGraphic&) {
    return false;
  }
  Enhanced = picture.Enhanced();
  Width = picture.Width();
  Height = picture.Height();
  return true;
}

// ---------------------------------------------------------------------------
// The view's own component

TVaradIvIO* createViewIO(TVaradIvView* View) {
  auto* io = new TVaradIvIO(View);
  io->SetAttachedVaradIv(View);
  copyViewIOEvents(io, View);
  return io;
}

void destroyViewIO(TVaradIvIO* IO) { delete IO; }

void copyViewIOEvents(TVaradIvIO* IO, TVaradIvView* View) {
  if (!IO || !View) return;
  IO->OnProgress = View->OnProgress;
  IO->OnFinishWork = View->OnFinishWork;
}

}  // namespace ie::detail
