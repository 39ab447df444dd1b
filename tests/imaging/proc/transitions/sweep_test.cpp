// Every effect at the start, the end and in between, on frames of no pixel,
// one pixel and a few: nothing may read or write outside the frames.
#include <gtest/gtest.h>

#include "platform/timers.h"
#include "tests/imaging/proc/transitions/fixture.h"

namespace {

using namespace transitiontest;

// 0, 1, 50, 99 and 100 percent of the step range, and steps set outside it.
constexpr int kSteps[] = {0, 10, 512, 1014, 1024, -50, 5000};
constexpr int kPercents[] = {0, 1, 50, 99, 100};
constexpr TSize kFrames[] = {{0, 0}, {1, 1}, {7, 3}};

TEST(TransitionSweep, EveryEffectOnTinyFramesThroughTheEngine) {
  vep::testing::TestClock clock;
  auto source = picture(7, 3, kSourceBlue), target = picture(5, 4, kTargetBlue);
  auto zoomed = picture(6, 2, kTargetBlue);
  for (TSize size : kFrames) {
    auto view = viewOf(size.cx, size.cy);
    view->SetOnTransitionStop([](TObject*) {});
    TIETransitionEffects* engine = view->Transition();
    for (int effect = 1; effect <= 188; ++effect) {
      SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy) + ", effect " + std::to_string(effect));
      for (int step : kSteps) {
        // PanZoom from a rectangle reaching out of the bitmap on every side to one inside it.
        ASSERT_TRUE(engine->Start(source.get(), target.get(), TIETransitionType(effect), 1000, iettLinear, true,
                                  zoomed.get(), TRect(-3, -2, 20, 9), TRect(1, 0, 3, 2)));
        engine->Step = step;
        engine->TimerTick(nullptr);
        ASSERT_EQ(engine->Running, size.cx > 0 && size.cy > 0);
      }
      engine->Stop();
      ASSERT_EQ(view->PaintLockCount(), 0);
    }
  }
}

TEST(TransitionSweep, EveryTableProcedureOnTinyAndEmptyBitmaps) {
  for (TSize size : kFrames) {
    auto prev = frame(size.cx, size.cy, kSourceBlue), next = frame(size.cx, size.cy, kTargetBlue);
    auto canvas = frame(size.cx, size.cy, kSourceBlue);
    for (int effect = 31; effect <= 187; ++effect) {
      SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy) + ", effect " + std::to_string(effect));
      for (int percent : kPercents)
        IETransitionTable[size_t(effect - 1)].Proc(canvas->Canvas(), prev.get(), next.get(),
                                                   TRect(0, 0, size.cx, size.cy), 1, percent);
    }
  }
}

}  // namespace
