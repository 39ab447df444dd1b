// Frames of AVI files through the platform's video-file library
// (uncompressed and Motion-JPEG streams), and a metafile's parameters (the
// metafiles themselves are drawn by the view half: view/iofiles.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "imaging/core/iedpi.h"
#include "imaging/core/ieviewlink.h"
#include "imaging/formats/bmpfilt/metafile.h"
#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"

void TVaradIvIO::ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha) {
  if (startsWorker()) {
    TIEIOThread::CreateFileArgs3(this, &TVaradIvIO::ImportMetafile, FileName, Width, Height, WithAlpha);
    return;
  }
  // The toolkit draws metafiles: without the view half they cannot be read.
  if (const auto draw = ie::viewLink().importMetafile) return draw(*this, FileName, Width, Height, WithAlpha);
  Aborting = true;
  DoFinishWork();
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
