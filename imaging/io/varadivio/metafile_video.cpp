// Metafiles drawn into the component's bitmap through the platform's
// metafile object, and frames of AVI files through the platform's video-file
// library (uncompressed and Motion-JPEG streams).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "imaging/formats/bmpfilt/metafile.h"
#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"
#include "platform/metafile.h"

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

void TVaradIvIO::ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha) {
  if (startsWorker()) {
    TIEIOThread::CreateFileArgs3(this, &TVaradIvIO::ImportMetafile, FileName, Width, Height, WithAlpha);
    return;
  }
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

bool TVaradIvIO::ReadMetafileParams(TStream& Stream) { return ie::detail::metafile::readParams(Stream, *Params); }

// ---------------------------------------------------------------------------
// AVI

namespace {
void setFrameTiming(TIOParamsVals& p, const AVISTREAMINFOW& info) {
  p.AVIFrameCount = int32_t(std::min<DWORD>(info.dwLength, INT32_MAX));
  // Milliseconds per frame, truncated; a stream without a rate has none.
  const double perSecond = info.dwScale ? double(info.dwRate) / double(info.dwScale) : 0.0;
  p.AVIFrameDelay = perSecond > 0 ? int32_t(std::min(1000.0 / perSecond, double(INT32_MAX))) : 0;
}
}  // namespace

int32_t TVaradIvIO::OpenAVIFile(const std::string& FileName) {
  const ie::detail::FailureScope operation;
  Aborting = false;
  if (AVIFile) CloseAVIFile();
  Params->AVIFrameCount = 0;
  Params->FileName = FileName;
  Params->FileType = 0;
  {
    // The first open after the unit's set-up starts the library; the finalisation ends it.
    static std::mutex starting;
    std::lock_guard<std::mutex> lock(starting);
    if (!IEAVIInitialized) {
      AVIFileInit();
      IEAVIInitialized = true;
    }
  }
  if (AVIFileOpen(&AVIFile, FileName, OF_READ, nullptr) != AVIERR_OK) {
    Aborting = true;
  } else if (AVIFileGetStream(AVIFile, &AVIStream, streamtypeVIDEO, 0) != AVIERR_OK) {
    AVIFileRelease(AVIFile);
    Aborting = true;
  } else if (::AVIStreamInfo(AVIStream, &AVIStreamInfo, LONG(sizeof AVIStreamInfo)) != AVIERR_OK) {
    AVIStreamRelease(AVIStream);
    AVIFileRelease(AVIFile);
    Aborting = true;
  } else if (!(AVIGetFrame = AVIStreamGetFrameOpen(AVIStream, nullptr))) {
    // A codec without a decoder here: the video cannot be read at all.
    AVIStreamRelease(AVIStream);
    AVIFileRelease(AVIFile);
    Aborting = true;
  }
  if (Aborting) {
    AVIFile = nullptr;
    AVIStream = nullptr;
    AVIGetFrame = nullptr;
    noteOutcome(true);  // no finish event: the reason is kept here
    return 0;
  }
  setFrameTiming(*Params, AVIStreamInfo);
  return int32_t(std::min<DWORD>(AVIStreamInfo.dwLength, INT32_MAX));
}

void TVaradIvIO::LoadFromAVIFrame(int32_t Index) {
  const ie::detail::FailureScope operation;
  if (startsWorker()) {
    TIEIOThread::CreateInt(this, &TVaradIvIO::LoadFromAVIFrame, Index);
    return;
  }
  Aborting = false;
  if (!CheckBitmap(0) || !AVIFile || !AVIStream || !AVIGetFrame || uint32_t(Index) >= AVIStreamInfo.dwLength) {
    DoFinishWork();
    return;
  }
  ie::detail::finishWork(*this, [&] {
    const void* frame = AVIStreamGetFrame(AVIGetFrame, LONG(Index));
    setFrameTiming(*Params, AVIStreamInfo);
    if (!frame) {
      // A frame the library cannot read or decode is a failed load, not an unchanged picture.
      Aborting = true;
    } else {
      TIEDibbitmap dib;
      const int bits = IEPackedDIBToDibbitmap(frame, &dib, nullptr, true);
      IEBitmap->CopyFromTIEDibbitmap(&dib);
      TIOParamsVals& p = *Params;
      switch (bits) {
        case 1: p.BitsPerSample = 1, p.SamplesPerPixel = 1; break;
        case 4: p.BitsPerSample = 4, p.SamplesPerPixel = 1; break;
        case 8: p.BitsPerSample = 8, p.SamplesPerPixel = 1; break;
        case 15: p.BitsPerSample = 5, p.SamplesPerPixel = 3; break;
        case 16: case 24: case 32: p.BitsPerSample = 8, p.SamplesPerPixel = 3; break;
        default: break;
      }
      p.SetDpiX(IEDefaultDpiX);
      p.SetDpiY(IEDefaultDpiY);
      p.Width = p.OriginalWidth = dib.Width;
      p.Height = p.OriginalHeight = dib.Height;
      p.FreeColorMap();
      Update();
    }
  });
}

void TVaradIvIO::CloseAVIFile() {
  if (!AVIFile) return;
  if (AVIGetFrame) AVIStreamGetFrameClose(AVIGetFrame);
  if (AVIStream) AVIStreamRelease(AVIStream);
  AVIFileRelease(AVIFile);
  AVIFile = nullptr;
  AVIStream = nullptr;
  AVIGetFrame = nullptr;
}
