// The transition engine on the test clock: the step curve, the tick, start and
// stop, the built-in effects, PanZoom and the view's hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms.h"
#include "platform/timers.h"
#include "tests/imaging/proc/transitions/fixture.h"

namespace {

using namespace transitiontest;
using ie::detail::transitionStep;

// A linear step is elapsed x 1024 / duration, so 250 of 1000 ms gives 256. The logarithmic rows
// fit (ln(10 x elapsed / duration) + 2.718) x 1024 / 5: at half time ln(5) + 2.718 = 4.327 gives
// 886, and at the end 5.02 goes past 5 and is capped at 1024. The elapsed time of 4000000000 does
// not fit a signed 32-bit integer, so it must stay unsigned.
TEST(TransitionEngine, StepFollowsTheClockAndStaysInRange) {
  const struct {
    uint32_t elapsed;
    int32_t duration;
    TIETransitionTiming timing;
    int32_t step;
  } kCases[] = {
      {250, 1000, iettLinear, 256},
      {1500, 1000, iettLinear, 1024},
      {0, 1000, iettLinear, 0},
      {0, 1000, iettExponential, 6},
      {1000, 1000, iettExponential, 1003},  // never quite 1024
      {4000000000u, 1000, iettExponential, 1024},
      {0, 1000, iettLogarithmic, 0},  // ln(0) has no value
      {5, 1000, iettLogarithmic, 0},  // ln(0.05) + 2.718 is below zero
      {500, 1000, iettLogarithmic, 886},
      {1000, 1000, iettLogarithmic, 1024},
      {0, 0, iettLinear, 1024},  // no duration: over at once
      {10, -5, iettLogarithmic, 1024},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.elapsed) + " ms of " + std::to_string(c.duration) + ", timing " +
                 std::to_string(int(c.timing)));
    EXPECT_EQ(transitionStep(c.elapsed, c.duration, c.timing), c.step);
  }
}

// Runs transitions on a 100 x 50 view under a hand-driven clock. The handlers write steps and
// paints into one log, so their order can be checked, and copy the frame drawn at the wanted step
// into shot.
class TransitionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    view = viewOf(100, 50);
    view->SetOnTransitionStep([this](TObject* sender, int step) {
      EXPECT_EQ(sender, view.get());
      log.push_back("step " + std::to_string(step));
    });
    view->SetOnTransitionPaint([this](TObject*, TBitmap* bitmap, TIETransitionEffects*, int step) {
      log.push_back("paint " + std::to_string(step));
      // The frame has to be copied here: when the transition stops, the engine shrinks its bitmaps
      // to 1 x 1.
      if (step == wanted) shot.Assign(bitmap);
      // Compares pointers, not pixels: an ordinary frame is a different bitmap, even when it looks
      // just like the target.
      if (bitmap == engine()->TargetBitmap) targetPainted = true;
    });
    view->SetOnTransitionStop([this](TObject* sender) {
      EXPECT_EQ(sender, view.get());
      ++stops;
    });
  }
  TIETransitionEffects* engine() { return view->Transition(); }
  // Runs a whole transition of Effect and keeps the frame drawn at step `at`.
  void run(TIETransitionType effect, int at, bool updateOnStop = false) {
    // Must be set before the clock moves. The timer ticks every 10 ms, so the step has to be one a
    // tick lands on: 512 is drawn from the reading at 500 ms, while 500 would be skipped between
    // 491 and 501.
    wanted = at;
    ASSERT_TRUE(engine()->Start(source.get(), target.get(), effect, 1000, iettLinear, updateOnStop));
    clock.advance(1000);
    ASSERT_FALSE(engine()->Running);
    ASSERT_EQ(shot.Width(), 100) << "no frame at step " << at;
  }

  // Declared ahead of the view, the clock and both pictures are destroyed after it, so the engine
  // cannot outlive what it uses.
  vep::testing::TestClock clock;
  std::unique_ptr<TIEBitmap> source = picture(100, 50, kSourceBlue);
  std::unique_ptr<TIEBitmap> target = picture(100, 50, kTargetBlue);
  std::unique_ptr<TVaradIvView> view;
  std::vector<std::string> log;
  TBitmap shot{1, 1, pf24bit};
  int wanted = -1;
  int stops = 0;
  bool targetPainted = false;
};

// A tick reports and draws the step worked out by the tick before, then computes the next one.
// Frames therefore lag the clock by 10 ms.
TEST_F(TransitionRun, EachTickReportsDrawsAndPaintsUntilTheDurationEnds) {
  ASSERT_NE(engine(), nullptr);
  ASSERT_TRUE(engine()->Start(source.get(), target.get(), 1));
  EXPECT_TRUE(engine()->Running);
  EXPECT_EQ(view->PaintLockCount(), 1);
  EXPECT_EQ(engine()->FrameWidth, 100);
  EXPECT_EQ(engine()->FrameHeight, 50);
  clock.advance(10);
  EXPECT_EQ(log, (std::vector<std::string>{"step 0", "paint 0"}));
  // 10 x 1024 / 1000 = 10.24, cut to 10.
  EXPECT_EQ(engine()->Step, 10);  // for the next tick
  clock.advance(240);
  EXPECT_EQ(engine()->Step, 256);  // 250 ms of 1000
  EXPECT_EQ(engine()->FrameCount, 25);
  // Now at 999 ms: the last tick was at 990 ms, with 99 frames drawn.
  clock.advance(749);
  EXPECT_TRUE(engine()->Running);
  EXPECT_EQ(stops, 0);
  clock.advance(1);  // the tick at 1000 ms ends it
  EXPECT_FALSE(engine()->Running);
  EXPECT_FALSE(engine()->Timer->Enabled());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(view->PaintLockCount(), 0);
  // The full-size frames are given up as soon as the transition ends.
  for (TBitmap* b : {engine()->SourceBitmap, engine()->TargetBitmap, engine()->OutputBitmap}) {
    EXPECT_EQ(b->Width(), 1);
    EXPECT_EQ(b->Height(), 1);
  }
  EXPECT_EQ(engine()->FrameCount, 100);
  // The final tick still draws the step from 990 ms, 990 x 1024 / 1000 = 1013. Its paint entry
  // comes last in the log, so the step entry is second to last.
  EXPECT_EQ(log[log.size() - 2], "step 1013");
  EXPECT_FALSE(targetPainted);  // without UpdateOnStop the last frame stays
  clock.advance(100);
  EXPECT_EQ(engine()->FrameCount, 100);
  // A repeated Stop must not release the paint lock again or raise a second stop event.
  engine()->Stop();  // stopping again does nothing
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(view->PaintLockCount(), 0);
}

// Ordinary frames end at step 1013, so a paint at 1024 can come just from the extra update on
// stopping. PanZoom has no target picture and gets no such paint, even with the flag set.
TEST_F(TransitionRun, UpdateOnStopPaintsTheTargetExceptForPanZoom) {
  run(1, 1024, true);
  EXPECT_TRUE(targetPainted);
  EXPECT_EQ(log.back(), "paint 1024");
  EXPECT_TRUE(showsPicture(shot, TRect(0, 0, 100, 50), kTargetBlue));

  // The first run has left its marks in the flag and the log; without clearing them the checks
  // below would read old results.
  targetPainted = false;
  log.clear();
  auto zoomed = picture(100, 50, kSourceBlue);
  ASSERT_TRUE(engine()->Start(nullptr, nullptr, iettPanZoom, 1000, iettLinear, true, zoomed.get(),
                              TRect(0, 0, 100, 50), TRect(25, 12, 75, 37)));
  clock.advance(1000);
  EXPECT_FALSE(engine()->Running);
  EXPECT_FALSE(targetPainted);
  EXPECT_NE(log.back(), "paint 1024");
  EXPECT_EQ(stops, 2);
}

// A refused Start must leave no paint lock behind, as no stop would follow to release it.
TEST_F(TransitionRun, StartRefusesWhatCannotRunAndStopsARunningTransition) {
  for (int effect : {0, 189, 255}) {
    SCOPED_TRACE(effect);
    EXPECT_FALSE(engine()->Start(source.get(), target.get(), TIETransitionType(effect)));
    EXPECT_FALSE(engine()->Running);
  }
  EXPECT_FALSE(engine()->Start(source.get(), target.get(), iettPanZoom));  // no PanZoom source
  EXPECT_EQ(view->PaintLockCount(), 0);

  ASSERT_TRUE(engine()->Start(source.get(), target.get(), 5));
  clock.advance(300);
  // Stopping the first run releases its lock before the second takes one, so the count is 1 and
  // not 2, and the stop event fires once for the first run.
  ASSERT_TRUE(engine()->Start(target.get(), source.get(), 7));  // the first one is stopped
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(view->PaintLockCount(), 1);
  EXPECT_EQ(engine()->Step, 0);
  EXPECT_EQ(engine()->FrameCount, 0);
  clock.advance(1000);
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(view->PaintLockCount(), 0);
}

// Even with no duration a frame is drawn at the first tick, since the end is noticed after
// drawing.
TEST_F(TransitionRun, ZeroDurationAndEmptyFramesEndAtTheFirstTick) {
  ASSERT_TRUE(engine()->Start(source.get(), target.get(), 1, 0));
  clock.advance(10);
  EXPECT_FALSE(engine()->Running);
  EXPECT_EQ(engine()->FrameCount, 1);
  EXPECT_EQ(engine()->Step, 1024);

  // Start accepts a view with no area. Its first tick stops without a step event, yet the stop
  // event and the lock release still happen.
  auto empty = viewOf(0, 0);
  int emptyStops = 0, emptySteps = 0;
  empty->SetOnTransitionStop([&](TObject*) { ++emptyStops; });
  empty->SetOnTransitionStep([&](TObject*, int) { ++emptySteps; });
  ASSERT_TRUE(empty->Transition()->Start(source.get(), target.get(), 17));
  clock.advance(10);
  EXPECT_FALSE(empty->Transition()->Running);
  EXPECT_EQ(emptyStops, 1);
  EXPECT_EQ(emptySteps, 0);
  EXPECT_EQ(empty->PaintLockCount(), 0);
}

// The engine must survive its handlers changing it in mid-tick. Step 102 is computed at 100 ms and
// reported at 110 ms, where the restart happens; the new run is then 90 ms old when the clock
// reaches 200 and is still going.
TEST_F(TransitionRun, HandlersMayStopOrRestartInsideATick) {
  int restarts = 0;
  view->SetOnTransitionStep([&](TObject*, int step) {
    if (step >= 100 && restarts == 0) {
      ++restarts;
      engine()->Start(target.get(), source.get(), 17);  // frames resized under the tick
    }
  });
  ASSERT_TRUE(engine()->Start(source.get(), target.get(), 25));
  clock.advance(200);
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(engine()->Running);
  // Replaces the handler from SetUp and stops the engine while a frame is being painted, after
  // which the lock must be back at 0.
  view->SetOnTransitionPaint([&](TObject*, TBitmap*, TIETransitionEffects*, int) { engine()->Stop(); });
  clock.advance(10);
  EXPECT_FALSE(engine()->Running);
  EXPECT_EQ(view->PaintLockCount(), 0);
}

// --- built-in effects ------------------------------------------------------------

TEST_F(TransitionRun, CrossFadeOfBlackAndWhiteAtTheMiddle) {
  auto black = std::make_unique<TIEBitmap>(100, 50, ie24RGB);
  auto white = std::make_unique<TIEBitmap>(100, 50, ie24RGB);
  black->Fill(0);
  white->Fill(0xFFFFFF);
  source = std::move(black);
  target = std::move(white);
  // Step 512 is half of 1024, and half of 255 is 127.5, cut to 127.
  run(1, 512);
  EXPECT_EQ(shot.GetPixelColor(37, 21), COLORREF(RGB(127, 127, 127)));
}

// The first half fades the source out and the second fades the target in, so at 512 neither
// picture adds anything to the background.
TEST_F(TransitionRun, FadeOutThenInShowsTheBackgroundAloneAtTheMiddle) {
  view->SetBackground(TColor(RGB(10, 200, 30)));
  run(4, 512);
  for (TPoint p : {TPoint(0, 0), TPoint(50, 25), TPoint(99, 49)})
    EXPECT_EQ(shot.GetPixelColor(p.X, p.Y), COLORREF(RGB(10, 200, 30)));
}

TEST_F(TransitionRun, WipesAndPushesPlaceTheTwoPictures) {
  run(5, 512);  // Wipe Left to Right
  EXPECT_TRUE(showsPicture(shot, TRect(0, 0, 50, 50), kTargetBlue));
  EXPECT_TRUE(showsPicture(shot, TRect(50, 0, 100, 50), kSourceBlue));

  // A pixel's red is its column in the picture and green its row. With c = 100 x 256 / 1024 = 25,
  // the target's last 25 columns, 75 to 99, enter at the left, and the source moves right so that
  // its column 0 lands on 25 and column 74 on the edge.
  run(17, 256);  // Push Left to Right: c = 25
  EXPECT_TRUE(fromTarget(shot, 0, 10));
  EXPECT_EQ(redAt(shot, 0, 10), 75);
  EXPECT_EQ(redAt(shot, 24, 10), 99);
  EXPECT_FALSE(fromTarget(shot, 25, 10));
  EXPECT_EQ(redAt(shot, 25, 10), 0);
  EXPECT_EQ(redAt(shot, 99, 10), 74);

  // n = 50 x 512 / 1024 = 25: the source has moved up 25 rows, so the top shows its row 25 and the
  // target's row 0 follows at row 25.
  run(23, 512);  // Push Bottom to Top: n = 25
  EXPECT_FALSE(fromTarget(shot, 3, 0));
  EXPECT_EQ(GetGValue(shot.GetPixelColor(3, 0)), 25);
  EXPECT_TRUE(fromTarget(shot, 3, 25));
  EXPECT_EQ(GetGValue(shot.GetPixelColor(3, 25)), 0);

  run(6, 512);  // Wipe Left to Right 2: a red line at the edge
  EXPECT_EQ(shot.GetPixelColor(50, 20), COLORREF(RGB(255, 0, 0)));
}

// Which pixels are revealed is left to chance, so the test checks that each one comes from its own
// place in either picture, and that at half time both pictures are present.
TEST_F(TransitionRun, RandomRevealsCopyOnlyTargetPixels) {
  for (TIETransitionType effect : {25, 26}) {
    SCOPED_TRACE(int(effect));
    run(effect, 512);
    int revealed = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 100; ++x) {
        const bool t = fromTarget(shot, x, y);
        revealed += t;
        ASSERT_EQ(shot.GetPixelColor(x, y), COLORREF(RGB(x, y, t ? kTargetBlue : kSourceBlue)));
      }
    EXPECT_GT(revealed, 0);
    EXPECT_LT(revealed, 100 * 50);
  }
}

// --- PanZoom ----------------------------------------------------------------------

TEST_F(TransitionRun, PanZoomBeyondTheBitmapIsCutAndCentredInAClearedFrame) {
  view->SetBackground(TColor(RGB(1, 2, 3)));
  auto zoomed = picture(100, 50, kTargetBlue);
  // The first case takes 60 columns, which fit the height of 50 unscaled and leave (100 - 60) / 2
  // = 20 on each side. The second is cut to columns 50 to 100, and its 50 columns leave 25 on each
  // side.
  const struct {
    const char* name;
    TRect rect;
    int destLeft, destRight, sourceLeft;
  } kCases[] = {
      // Left -10 is drawn from column 0 with width Right, fitted and centred.
      {"left before the bitmap", {-10, 0, 60, 50}, 20, 80, 0},
      // Right beyond the bitmap ends at its edge.
      {"right beyond the bitmap", {50, 0, 130, 50}, 25, 75, 50},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    wanted = 512;
    // From and To are the same, so the rectangle stands still and the choice of step does not
    // affect the picture.
    ASSERT_TRUE(engine()->Start(nullptr, nullptr, iettPanZoom, 1000, iettLinear, false, zoomed.get(), c.rect, c.rect));
    clock.advance(1000);
    ASSERT_EQ(shot.Width(), 100);
    EXPECT_EQ(shot.GetPixelColor(c.destLeft - 1, 25), COLORREF(RGB(1, 2, 3)));
    EXPECT_EQ(shot.GetPixelColor(c.destRight, 25), COLORREF(RGB(1, 2, 3)));
    EXPECT_EQ(shot.GetPixelColor(c.destLeft, 25), COLORREF(RGB(c.sourceLeft, 25, kTargetBlue)));
    // The last drawn column shows that nothing was scaled: 0 + 80 - 20 - 1 = 59 in the first case,
    // 50 + 75 - 25 - 1 = 99 in the second.
    EXPECT_EQ(shot.GetPixelColor(c.destRight - 1, 25),
              COLORREF(RGB(c.sourceLeft + c.destRight - c.destLeft - 1, 25, kTargetBlue)));
  }
  // Within the bitmap the rectangle fills the frame, moving from From to To.
  wanted = 512;
  ASSERT_TRUE(engine()->Start(nullptr, nullptr, iettPanZoom, 1000, iettLinear, false, zoomed.get(),
                              TRect(0, 0, 100, 50), TRect(50, 0, 100, 50)));
  clock.advance(1000);
  EXPECT_EQ(redAt(shot, 0, 10), 25);  // Left = 0 - 512 x (0 - 50) / 1024
}

// --- the view's hooks ----------------------------------------------------------------

TEST(TransitionView, EventsCreateTheEngineAndTheViewStopsIt) {
  vep::testing::TestClock clock;
  auto view = viewOf(40, 30);
  EXPECT_EQ(view->Transition(), nullptr);
  EXPECT_FALSE(view->GetOnTransitionStop());
  EXPECT_FALSE(view->GetOnTransitionStep());
  EXPECT_FALSE(view->GetOnTransitionPaint());
  int stops = 0;
  view->SetOnTransitionStop([&](TObject*) { ++stops; });
  ASSERT_NE(view->Transition(), nullptr);
  EXPECT_TRUE(view->GetOnTransitionStop());
  TIETransitionEffects* engine = view->Transition();
  view->SetOnTransitionPaint([](TObject*, TBitmap*, TIETransitionEffects*, int) {});
  EXPECT_EQ(view->Transition(), engine);  // made once
  EXPECT_TRUE(view->GetOnTransitionPaint());

  auto a = picture(40, 30, kSourceBlue), b = picture(40, 30, kTargetBlue);
  ASSERT_TRUE(engine->Start(a.get(), b.get(), 139));
  // Clearing the view ends the run through the normal stop, with its event and the release of the
  // lock.
  view->Blank();
  EXPECT_FALSE(engine->Running);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(view->PaintLockCount(), 0);

  ASSERT_TRUE(engine->Start(a.get(), b.get(), 139));
  // One pixel of extra width is enough, since the frames were made for the old size.
  view->SetBounds(0, 0, 41, 30);  // a resized window
  EXPECT_FALSE(engine->Running);
  EXPECT_EQ(stops, 2);

  // A view freed in the middle of a transition takes its engine and timer along.
  ASSERT_TRUE(engine->Start(a.get(), b.get(), 139));
  clock.advance(100);
  view.reset();
  // Moves the clock well past the end, so a timer that survived the view would fire here into
  // freed memory.
  clock.advance(1000);
}

// Covers a view with a parent and a window handle, where frames go to a real window.
TEST(TransitionView, FramesGoOntoTheWindowOfAShownView) {
  vep::testing::TestClock clock;
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* view = new TVaradIvView(&form);  // the form frees it
  view->SetParent(&form);
  view->SetBorderStyle(bsNone);
  view->SetBounds(0, 0, 120, 80);
  view->HandleNeeded();
  int painted = 0;
  view->SetOnTransitionPaint([&](TObject*, TBitmap*, TIETransitionEffects*, int) { ++painted; });
  auto a = picture(120, 80, kSourceBlue), b = picture(120, 80, kTargetBlue);
  ASSERT_TRUE(view->Transition()->Start(a.get(), b.get(), 117, 200, iettLinear, true));
  EXPECT_EQ(view->Transition()->FrameWidth, view->GetDisplayWidth());
  clock.advance(200);
  EXPECT_FALSE(view->Transition()->Running);
  // 200 ms at one tick per 10 ms gives 20 frames, and updating on stop adds one paint.
  EXPECT_EQ(painted, 21);  // 20 frames and the target
  EXPECT_EQ(view->PaintLockCount(), 0);
}

}  // namespace
