// The GIF load, which composes the frames of an animation: frame n is shown
// as the screen looks after frames 0 to n have been drawn, each over what
// the previous one's disposal left.
#include <algorithm>
#include <memory>

#include "imaging/formats/giffilter.h"
#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"

namespace {

// Draws Frame onto the 24-bit Canvas at (Left, Top), its alpha channel (when
// it has one) as coverage, and merges its alpha into the canvas's. Not the
// bitmap's own rendering with alpha: that one blends even fully opaque pixels
// with a rounding that turns 255 into 254, and a composed frame must keep the
// colours the file gives.
void drawFrame(TIEBitmap& frame, TIEBitmap& canvas, int left, int top) {
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min(left + frame.GetWidth(), canvas.GetWidth());
  const int y1 = std::min(top + frame.GetHeight(), canvas.GetHeight());
  if (x1 <= x0 || y1 <= y0) return;
  TIEBitmap* alpha = frame.HasAlphaChannel() ? frame.GetAlphaChannel() : nullptr;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const TIERGB f = frame.GetPixelAsRGB(x - left, y - top);
      const int a = alpha ? alpha->GetPixel8(x - left, y - top) : 255;
      if (a == 0) continue;
      TIERGB* c = canvas.GetRGBPixelPtr(x, y);
      if (a == 255) {
        *c = f;
      } else {
        c->r = uint8_t((f.r * a + c->r * (255 - a)) / 255);
        c->g = uint8_t((f.g * a + c->g * (255 - a)) / 255);
        c->b = uint8_t((f.b * a + c->b * (255 - a)) / 255);
      }
    }
  }
  canvas.UnmapAllRows();
  frame.MergeAlphaRectTo(&canvas, x0 - left, y0 - top, x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

int32_t TVaradIvIO::loadGIF(TStream& Stream, const std::string& FileName) {
  Aborting = false;
  if (!ie::detail::bitmapOrFinish(*this)) return 0;
  int32_t frameCount = 0;
  ie::detail::finishWork(*this, [&] {
    Params->ResetInfo();
    TIEProgressContext progress = progressContext();
    IEBitmap->RemoveAlphaChannel(false, clWhite);
    const int64_t start = Stream.Position();
    TIEBitmap canvas;
    canvas.Location = ieMemory;
    int32_t prevDisposal = 0, prevX = 0, prevY = 0, prevW = 0, prevH = 0;
    const int32_t wanted = Params->GIFImageIndex;
    // The frames before the one asked for report no progress of their own.
    TIEProgressContext quiet;
    quiet.AbortFlag = &Aborting;
    TIEProgressContext& frameProgress = wanted > 0 ? quiet : progress;

    for (int32_t i = 0;; ++i) {
      auto frame = std::make_unique<TIEBitmap>();
      Stream.SetPosition(start);
      Params->SetImageIndex(i);
      TIEMask* mask = nullptr;
      ie::detail::gifFrameReader(Stream, frame.get(), frameCount, *Params, frameProgress, false, mask, false);
      std::unique_ptr<TIEMask> maskOwner(mask);
      const TIEPixelFormat frameFormat = frame->GetPixelFormat();
      ApplyDefaultDPI();
      const int32_t screenW = std::max(Params->GIFScreenWidth, frame->GetWidth());
      const int32_t screenH = std::max(Params->GIFScreenHeight, frame->GetHeight());
      if (mask) ie::detail::maskToAlpha(*frame, *mask);
      TIEBitmap* shown = frame.get();
      if (frameCount > 1 && !Aborting && !frame->IsEmpty()) {
        const TColor background = ie::detail::colorOf(Params->GIFBackground);
        if (prevDisposal == 2 && prevW > 0 && prevH > 0) {
          // Restore to background: the previous frame's rectangle becomes transparent background.
          canvas.FillRect(prevX, prevY, prevX + prevW - 1, prevY + prevH - 1, background);
          canvas.GetAlphaChannel()->FillRect(prevX, prevY, prevX + prevW - 1, prevY + prevH - 1, 0);
        }
        if (canvas.GetWidth() == 0) {
          if (!canvas.Allocate(screenW, screenH, ie24RGB)) throw EOutOfMemory("GIF screen");
          canvas.Fill(background);
          canvas.GetAlphaChannel()->Fill(0);
        }
        if (canvas.GetPixelFormat() != ie24RGB) ie::detail::convertPixelFormat(canvas, ie24RGB);
        if (canvas.GetWidth() < screenW || canvas.GetHeight() < screenH)
          canvas.Resize(std::max(canvas.GetWidth(), screenW), std::max(canvas.GetHeight(), screenH), background,
                        255, iehLeft, ievTop);
        drawFrame(*frame, canvas, Params->GIFXPosition, Params->GIFYPosition);
        canvas.GetAlphaChannel()->Full = false;
        prevW = frame->GetWidth();
        prevH = frame->GetHeight();
        prevX = Params->GIFXPosition;
        prevY = Params->GIFYPosition;
        shown = &canvas;
        prevDisposal = Params->GIFDisposalMethod;
        // They now describe the composed picture.
        Params->GIFDisposalMethod = 2;
        Params->GIFXPosition = Params->GIFYPosition = 0;
      }
      if (Aborting) break;
      if (frameCount >= 1) {
        IEBitmap->Assign(shown);
        if (IEBitmap->GetPixelFormat() != frameFormat && frameFormat != ieNoFormat)
          ie::detail::convertPixelFormat(*IEBitmap, frameFormat);
        ProgressHook(this, int(i * (100.0 / frameCount)));
      }
      if (i + 1 >= frameCount || i >= wanted) break;
    }
    Params->SetImageIndex(wanted);
    if (AutoAdjustDPI) AdjustDPI();
    SetBackground(ie::detail::colorOf(Params->GIFTransparent ? Params->GIFTransparentColor : Params->GIFBackground));
    Params->FileType = 2;
    Params->FileName = FileName;
    Update();
  });
  return frameCount;
}

int32_t TVaradIvIO::LoadFromFileGIF(const std::string& FileName) {
  if (startsWorker()) {
    TIEIOThread::CreateFileFunc(this, &TVaradIvIO::LoadFromFileGIF, FileName);
    return -1;
  }
  auto file = openForLoad(FileName);
  return file ? loadGIF(*file, FileName) : 0;
}

int32_t TVaradIvIO::LoadFromStreamGIF(TStream& Stream) {
  if (startsWorker()) {
    TIEIOThread::CreateStreamFunc(this, &TVaradIvIO::LoadFromStreamGIF, Stream);
    return -1;
  }
  return loadGIF(Stream, std::string());
}
