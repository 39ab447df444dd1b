// The transition engine: frames, start and stop, the timer tick with its step
// curve, the table effects and PanZoom.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/proc/ieXtraTransitions.h"
#include "imaging/proc/ietransitions.h"
#include "imaging/proc/ietransitions/internal.h"
#include "imaging/view/varadivview.h"
#include "platform/gdi.h"
#include "platform/windows.h"

namespace ie::detail {

int32_t transitionStep(uint32_t Elapsed, int32_t Duration, TIETransitionTiming Timing) {
  if (Duration <= 0) return 1024;
  const double t = double(Elapsed) / Duration;
  double v = 0;
  switch (Timing) {
    case iettExponential: v = std::exp(5 * t - 2.718) / 10 * 1024; break;
    case iettLogarithmic:
      // ln(10 t) has no value at t = 0 and is negative before t = 0.1 / e: the
      // curve starts from 0 there instead.
      v = t <= 0 ? 0 : (std::log(10 * t) + 2.718) / 5 * 1024;
      break;
    default: v = t * 1024; break;
  }
  return int32_t(std::trunc(std::clamp(v, 0.0, 1024.0)));
}

void copyFrameRows(const std::vector<uint8_t*>& to, const std::vector<uint8_t*>& from, int rowBytes) {
  for (size_t y = 0; y < to.size() && y < from.size(); ++y) std::memcpy(to[y], from[y], size_t(rowBytes));
}

}  // namespace ie::detail

using namespace ie::detail;

namespace {

TBitmap* newFrame() {
  auto* b = new TBitmap();
  b->SetPixelFormat(pf24bit);
  b->SetSize(1, 1);
  return b;
}

void buildRows(TBitmap* b, std::vector<uint8_t*>& rows) {
  rows.resize(size_t(std::max(b->Height(), 0)));
  for (int y = 0; y < b->Height(); ++y) rows[size_t(y)] = b->ScanLine(y);
}

void fillFrame(TBitmap* b, TColor color) {
  const TIERGB c = IEColorToIERGB(color);
  for (int y = 0; y < b->Height(); ++y) {
    uint8_t* p = b->ScanLine(y);
    for (int x = 0; x < b->Width(); ++x, p += 3) {
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  }
}

// The picture at (0, 0) over the background; what lies beyond the frame is cut.
void placePicture(TBitmap* frame, TIEBitmap* picture, TColor background) {
  fillFrame(frame, background);
  if (!picture || picture->IsEmpty() || picture->GetPixelFormat() == ieNoFormat) return;
  const int w = std::min(frame->Width(), picture->GetWidth()), h = std::min(frame->Height(), picture->GetHeight());
  if (w > 0 && h > 0) picture->RenderToTBitmap(frame, 0, 0, w, h, 0, 0, w, h);
}

}  // namespace

TIETransitionEffects::TIETransitionEffects(TVaradIvView* AView) : View(AView) {
  SourceBitmap = newFrame();
  TargetBitmap = newFrame();
  OutputBitmap = newFrame();
  Timer = new TTimer(AView);
  Timer->SetEnabled(false);
  Timer->SetInterval(1);
  Timer->OnTimer = [this](TObject* Sender) { TimerTick(Sender); };
}

TIETransitionEffects::~TIETransitionEffects() {
  delete Timer;
  delete OutputBitmap;
  delete TargetBitmap;
  delete SourceBitmap;
}

void TIETransitionEffects::sizeFrames(int width, int height) {
  for (TBitmap* b : {SourceBitmap, TargetBitmap, OutputBitmap}) b->SetSize(width, height);
  FrameWidth = width;
  FrameHeight = height;
  buildRows(SourceBitmap, SourceRows);
  buildRows(TargetBitmap, TargetRows);
  buildRows(OutputBitmap, OutputRows);
}

bool TIETransitionEffects::Start(TIEBitmap* Source, TIEBitmap* Target, TIETransitionType AEffect,
                                 int32_t ADuration, TIETransitionTiming ATiming, bool AUpdateOnStop,
                                 TIEBitmap* APanZoomSource, const TRect& APanZoomFrom, const TRect& APanZoomTo) {
  // Effect 0 would never stop (Stop ignores it) and no row lies beyond 187.
  if (AEffect == iettNone || AEffect > iettPanZoom) return false;
  if (AEffect == iettPanZoom && !APanZoomSource) return false;
  if (Running) Stop();
  const int w = View ? std::max(View->GetDisplayWidth(), 0) : 0;
  const int h = View ? std::max(View->GetDisplayHeight(), 0) : 0;
  sizeFrames(w, h);
  const TColor background = View ? View->Background() : clBlack;
  placePicture(SourceBitmap, Source, background);
  placePicture(TargetBitmap, Target, background);
  // The rows are read again: nothing above may move a frame's pixels, but the
  // row effects must never follow a stale address.
  buildRows(SourceBitmap, SourceRows);
  buildRows(TargetBitmap, TargetRows);
  copyFrameRows(OutputRows, SourceRows, FrameWidth * 3);
  Effect = AEffect;
  Duration = ADuration;
  Timing = ATiming;
  UpdateOnStop = AUpdateOnStop;
  PanZoomSource = APanZoomSource;
  PanZoomFrom = APanZoomFrom;
  PanZoomTo = APanZoomTo;
  Step = 0;
  RevealedCount = 0;
  FrameCount = 0;
  if (View) View->LockPaint();
  StartTick = GetTickCount();
  ++run_;
  Running = true;
  Timer->SetEnabled(true);
  return true;
}

void TIETransitionEffects::Stop() {
  if (!Running || Effect == iettNone) return;
  Timer->SetEnabled(false);
  Running = false;
  sizeFrames(1, 1);
  if (View) {
    View->UnlockPaintNoRefresh();
    if (UpdateOnStop) View->Update();
  }
  if (OnTransitionStop) OnTransitionStop(View);
}

void TIETransitionEffects::TimerTick(TObject*) {
  if (!Running) return;
  // A frame without pixels has nothing to show: the transition is over at once.
  if (FrameWidth <= 0 || FrameHeight <= 0) {
    Stop();
    return;
  }
  // A handler may stop the transition or start another; the rest of this
  // tick then belongs to nobody.
  const uint32_t run = run_;
  auto current = [&] { return Running && run_ == run; };
  if (OnTransitionStep) {
    OnTransitionStep(View, Step);
    if (!current()) return;
  }
  ++FrameCount;
  drawFrame();
  showOnView(OutputBitmap);
  if (OnTransitionPaint) {
    OnTransitionPaint(View, OutputBitmap, this, Step);
    if (!current()) return;
  }
  const uint32_t elapsed = GetTickCount() - StartTick;
  if (Duration <= 0 || elapsed >= uint32_t(Duration)) {
    if (UpdateOnStop && Effect != iettPanZoom) {
      showOnView(TargetBitmap);
      if (OnTransitionPaint) {
        OnTransitionPaint(View, TargetBitmap, this, 1024);
        if (!current()) return;
      }
    }
    Stop();
  }
  Step = transitionStep(elapsed, Duration, Timing);
}

void TIETransitionEffects::drawFrame() {
  // Every effect relies on 0 <= Step <= 1024 (a negative step would make the
  // row effects copy past the row ends); the field is public, so hold it there.
  Step = std::clamp(Step, 0, 1024);
  if (Effect >= 1 && Effect <= 30)
    drawBuiltIn();
  else if (Effect == iettPanZoom)
    drawPanZoom();
  else
    RunTableEffect();
}

void TIETransitionEffects::RunTableEffect() {
  const int32_t step = std::clamp(Step, 0, 1024);
  if (step == 0) {
    copyFrameRows(OutputRows, SourceRows, FrameWidth * 3);
    return;
  }
  if (Effect < 1 || Effect > IETransitionTable.size()) return;
  const TEffect& row = IETransitionTable[Effect - 1];
  if (!row.Proc) return;
  TCanvas* canvas = OutputBitmap->Canvas();
  SetStretchBltMode(canvas, HALFTONE);
  row.Proc(canvas, SourceBitmap, TargetBitmap, TRect(0, 0, OutputBitmap->Width(), OutputBitmap->Height()), 1,
           int(std::nearbyint(step / 1024.0 * 100)));
}

void TIETransitionEffects::drawPanZoom() {
  TIEBitmap* source = PanZoomSource;
  if (!source || source->IsEmpty()) return;
  const double s = Step;
  auto edge = [s](int from, int to) { return int(std::trunc(from - s * (double(from) - to) / 1024)); };
  int left = edge(PanZoomFrom.Left, PanZoomTo.Left), top = edge(PanZoomFrom.Top, PanZoomTo.Top);
  int right = edge(PanZoomFrom.Right, PanZoomTo.Right), bottom = edge(PanZoomFrom.Bottom, PanZoomTo.Bottom);
  bool limited = false;
  if (left < 0) {
    left = 0;
    limited = true;
  }
  if (top < 0) {
    top = 0;
    limited = true;
  }
  // The rectangle ends at the bitmap's edge: a width of Right - Left alone would
  // read past it when Right lies beyond the bitmap.
  if (right > source->GetWidth()) {
    right = source->GetWidth();
    limited = true;
  }
  if (bottom > source->GetHeight()) {
    bottom = source->GetHeight();
    limited = true;
  }
  const int width = right - left, height = bottom - top;
  int dx = 0, dy = 0, dw = FrameWidth, dh = FrameHeight;
  if (limited || width <= 0 || height <= 0) {
    if (View)
      View->DrawBackgroundTo(OutputBitmap->Canvas());
    else
      fillFrame(OutputBitmap, clBlack);
    if (width <= 0 || height <= 0) return;
    const double scale = std::min(double(FrameWidth) / width, double(FrameHeight) / height);
    dw = int(std::nearbyint(width * scale));
    dh = int(std::nearbyint(height * scale));
    dx = int(std::trunc(FrameWidth / 2.0 - dw / 2.0));
    dy = int(std::trunc(FrameHeight / 2.0 - dh / 2.0));
  }
  source->RenderToTBitmap(OutputBitmap, dx, dy, dw, dh, left, top, width, height, 255);
}

void TIETransitionEffects::showOnView(TBitmap* Frame) {
  // Drawing on the window outside its paint handler goes through a window
  // context; the view's paint lock keeps its own painting off meanwhile.
  if (!View) return;
  HDC dc = GetDC(View);
  if (!dc) return;
  BitBlt(dc, 0, 0, FrameWidth, FrameHeight, Frame->Canvas(), 0, 0, SRCCOPY);
  ReleaseDC(View, dc);
}
