#pragma once
// The transition engine: animates the change from one picture to another on a
// view's drawing area, one frame per timer tick, in any of the 187 effects of
// IETransitionTable or PanZoom.
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "platform/graphics.h"
#include "platform/timers.h"

class TVaradIvView;
class TIETransitionEffects;

// 0 none, 1..187 the rows of IETransitionTable, 188 PanZoom.
using TIETransitionType = uint8_t;
constexpr TIETransitionType iettNone = 0;
constexpr TIETransitionType iettPanZoom = 188;

// How the step follows the elapsed share of the duration.
enum TIETransitionTiming : uint8_t { iettLinear, iettExponential, iettLogarithmic };

using TIETransitionStepEvent = std::function<void(TObject* Sender, int Step)>;
using TIEOnTransitionPaint =
    std::function<void(TObject* Sender, TBitmap* Bitmap, TIETransitionEffects* Transition, int Step)>;

class TIETransitionEffects : public TObject {
 public:
  explicit TIETransitionEffects(TVaradIvView* AView);
  ~TIETransitionEffects() override;
  TIETransitionEffects(const TIETransitionEffects&) = delete;
  TIETransitionEffects& operator=(const TIETransitionEffects&) = delete;

  // Starts a transition over the view's drawing area (GetDisplayWidth x
  // GetDisplayHeight): Source is shown at step 0 and Target at step 1024, each
  // drawn at (0, 0) over the view's background colour. PanZoom (188) shows the
  // rectangle PanZoomFrom of PanZoomSource at step 0 moving to PanZoomTo.
  // A running transition is stopped first. Refused (false, nothing changes) for
  // Effect 0, an effect above 188 and PanZoom without a source.
  bool Start(TIEBitmap* Source, TIEBitmap* Target, TIETransitionType Effect, int32_t Duration = 1000,
             TIETransitionTiming Timing = iettLinear, bool UpdateOnStop = false, TIEBitmap* PanZoomSource = nullptr,
             const TRect& PanZoomFrom = TRect(), const TRect& PanZoomTo = TRect());
  // Ends a running transition: timer off, frames back to 1 x 1, the view's paint
  // lock released, the view updated with UpdateOnStop, OnTransitionStop fired.
  void Stop();
  void SetOnTransitionPaint(const TIEOnTransitionPaint& Handler) { OnTransitionPaint = Handler; }
  // The timer's handler: draws the frame of the current step, shows it and
  // computes the next step from the clock.
  void TimerTick(TObject* Sender);

  TBitmap* SourceBitmap = nullptr;
  TBitmap* TargetBitmap = nullptr;
  TBitmap* OutputBitmap = nullptr;
  TIEBitmap* PanZoomSource = nullptr;  // not owned
  // Row k = first byte of line k (0 = top) of the three frames.
  std::vector<uint8_t*> SourceRows, TargetRows, OutputRows;
  int32_t FrameWidth = 1, FrameHeight = 1;
  bool Running = false;
  TVaradIvView* View = nullptr;
  TTimer* Timer = nullptr;
  int32_t Step = 0;  // 0 all source .. 1024 all target
  int32_t RevealedCount = 0;
  TIETransitionType Effect = iettNone;
  int32_t Duration = 1000;  // milliseconds
  uint32_t StartTick = 0;
  bool UpdateOnStop = false;
  TRect PanZoomFrom, PanZoomTo;
  TNotifyEvent OnTransitionStop;
  TIETransitionStepEvent OnTransitionStep;
  TIETransitionTiming Timing = iettLinear;
  TIEOnTransitionPaint OnTransitionPaint;
  int32_t FrameCount = 0;

  // Draws the frame of the current step into OutputBitmap.
  void RunTableEffect();

 private:
  void sizeFrames(int width, int height);
  void drawFrame();
  void drawBuiltIn();
  void drawPanZoom();
  void showOnView(TBitmap* Frame);
  uint32_t run_ = 0;  // counts the starts, so a tick sees a handler start anew
};

namespace ie::detail {
// The step (0..1024) after Elapsed milliseconds of a transition of Duration
// with Timing. A duration of 0 or less is over at once.
int32_t transitionStep(uint32_t Elapsed, int32_t Duration, TIETransitionTiming Timing);
}  // namespace ie::detail
