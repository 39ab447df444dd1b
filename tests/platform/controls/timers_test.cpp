// The timer service on the test clock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/controls.h"
#include "platform/forms.h"
#include "platform/timers.h"

namespace {

// A repeat step as a press-and-hold button does it: first 400 ms, then every 100 ms.
TEST(TimerService, RepeatSwitchingIntervalInsideTheHandler) {
  // Time stands still until advance is called, so the firing times are exact.
  vep::testing::TestClock clock;
  TTimer timer(nullptr);
  std::vector<uint64_t> fired;
  timer.OnTimer = [&](TObject*) {
    fired.push_back(clock.now());
    // Restarts the timer from the moment it fired: after 400 come 500 and 600.
    timer.SetInterval(100);
  };
  timer.SetInterval(400);
  clock.advance(399);
  EXPECT_TRUE(fired.empty());
  // Three firings fall within this one step, and each handler sees its own due time as now, not
  // the end of the step.
  clock.advance(251);  // t = 650
  EXPECT_EQ(fired, (std::vector<uint64_t>{400, 500, 600}));
  timer.SetEnabled(false);
  clock.advance(1000);
  EXPECT_EQ(fired.size(), 3u);
}

TEST(TimerService, AlternatingPhasesAndDisabledOrZeroIntervalTimers) {
  vep::testing::TestClock clock;
  TTimer blink(nullptr), idle(nullptr), zero(nullptr);
  idle.SetEnabled(false);
  zero.SetInterval(0);
  int idleTicks = 0, zeroTicks = 0;
  idle.OnTimer = [&](TObject*) { ++idleTicks; };
  zero.OnTimer = [&](TObject*) { ++zeroTicks; };
  std::vector<uint64_t> flips;
  blink.OnTimer = [&](TObject*) {
    flips.push_back(clock.now());
    // An odd count of flips picks 300, an even one 500. From 500 that gives 800, 1300 and 1600;
    // the next, at 2100, lies past the end.
    blink.SetInterval(flips.size() % 2 ? 300 : 500);
  };
  blink.SetInterval(500);
  clock.advance(2000);
  EXPECT_EQ(flips, (std::vector<uint64_t>{500, 800, 1300, 1600}));
  EXPECT_EQ(idleTicks, 0);
  EXPECT_EQ(zeroTicks, 0);
}

TEST(TimerService, SameDueTimeFiresInStartOrderAndHandlersMayFreeTimers) {
  vep::testing::TestClock clock;
  std::vector<int> order;
  auto* a = new TTimer(nullptr);
  TTimer b(nullptr);
  // Started before b, so it comes first when both are due at 100.
  a->SetInterval(100);
  b.SetInterval(100);
  a->OnTimer = [&](TObject*) { order.push_back(1); };
  b.OnTimer = [&](TObject*) {
    order.push_back(2);
    delete a;  // freeing another timer from a handler must not disturb the service
    a = nullptr;
  };
  clock.advance(250);
  // At 100 both fire and b frees a; at 200 only b is left. The second delete then acts on null,
  // which does nothing.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 2}));
}

TEST(TimerService, AHandlerThatRaisesStopsOnlyItself) {
  vep::testing::TestClock clock;
  TTimer failing(nullptr), steady(nullptr);
  failing.SetInterval(100);
  steady.SetInterval(100);
  int steadyTicks = 0;
  failing.OnTimer = [&](TObject*) {
    // Disabled before the throw, otherwise the later advance would raise again.
    failing.SetEnabled(false);
    throw EInvalidOperation("click failed");
  };
  steady.OnTimer = [&](TObject*) { ++steadyTicks; };
  EXPECT_THROW(clock.advance(100), EInvalidOperation);
  clock.advance(300);
  // Ticks at 100, 200, 300 and 400: the one due together with the exception is not lost.
  EXPECT_EQ(steadyTicks, 4);
}

// Records the time and id of each timer message; clock must be set before the first one arrives.
struct TimerProbe : TWinControl {
  using TWinControl::TWinControl;
  std::vector<std::pair<uint64_t, WPARAM>> ticks;
  vep::testing::TestClock* clock = nullptr;
  void WMTimer(TMessage& m) override { ticks.emplace_back(clock->now(), m.WParam); }
};

TEST(TimerService, WindowTimersDeliverWmTimerUntilKilled) {
  vep::testing::TestClock clock;
  TimerProbe probe(nullptr);
  probe.clock = &clock;
  EXPECT_EQ(SetTimer(&probe, 7, 60), 7u);
  clock.advance(130);
  EXPECT_TRUE(KillTimer(&probe, 7));
  // The timer is already gone, so a second kill reports false.
  EXPECT_FALSE(KillTimer(&probe, 7));
  clock.advance(500);
  EXPECT_EQ(probe.ticks, (std::vector<std::pair<uint64_t, WPARAM>>{{60, 7}, {120, 7}}));
  // A destroyed control's timers stop with it.
  auto* gone = new TimerProbe(nullptr);
  gone->clock = &clock;
  SetTimer(gone, 1, 10);
  // Freed before its first tick at 10, so the advance below must not call into it.
  delete gone;
  clock.advance(100);
}

TEST(TimerService, ANewTimerRunsWithItsDefaults) {
  vep::testing::TestClock clock;
  TTimer timer(nullptr);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  clock.advance(2500);
  // A new timer is enabled with an interval of 1000, so it fires at 1000 and 2000.
  EXPECT_EQ(ticks, 2);
}

TEST(TimerService, ATimerOverdueOnTheRealClockFiresAtOnceOnTheTestClock) {
  // Created before the test clock on purpose, so that its due time is set by the real one.
  TTimer timer(nullptr);
  timer.SetInterval(10);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  // No event loop runs here, so the real clock passes the timer's due time unnoticed.
  const Cardinal start = GetTickCount();
  // The unsigned difference stays right even if the tick count wraps.
  while (GetTickCount() - start < 12) {
  }
  vep::testing::TestClock clock;
  // Moves no time, yet delivers what is already overdue.
  clock.advance(0);
  EXPECT_EQ(ticks, 1);
  clock.advance(20);
  // The 20 ms add two ticks to the first.
  EXPECT_EQ(ticks, 3);
}

TEST(TimerService, TickCountFollowsTheTestClock) {
  vep::testing::TestClock clock;
  const Cardinal start = GetTickCount();
  clock.advance(1234);
  EXPECT_EQ(GetTickCount() - start, 1234u);
}

}  // namespace

namespace {

struct Mailbox : TWinControl {
  using TWinControl::TWinControl;
  std::vector<std::pair<UINT, WPARAM>>* got = nullptr;
  void Dispatch(TMessage& m) override {
    // Keeps only messages from WM_USER up, so the window's own traffic stays out of the record.
    if (m.Msg >= WM_USER) got->emplace_back(m.Msg, m.WParam);
    TWinControl::Dispatch(m);
  }
};

TEST(PostedMessages, ArriveInOrderFromAnyThreadAndSkipDestroyedControls) {
  std::vector<std::pair<UINT, WPARAM>> got;
  Mailbox box(nullptr);
  box.got = &got;
  auto* gone = new Mailbox(nullptr);
  gone->got = &got;
  Application->Initialize();
  std::thread worker([&] {
    for (WPARAM percent : {10, 50, 100}) PostMessage(&box, 0x1F5B, percent, 0);
    PostMessage(gone, 0x1F5C, 0, 0);
  });
  // After the join all four messages are queued, so what follows does not depend on thread timing.
  worker.join();
  EXPECT_TRUE(got.empty());  // nothing runs before the event loop does
  // Destroyed with a message still waiting, which must be dropped and not delivered.
  delete gone;
  Application->ProcessMessages();
  EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{0x1F5B, 10}, {0x1F5B, 50}, {0x1F5B, 100}}));
}

}  // namespace

TEST(TimerService, IntervalsBelowTenMillisecondsRunAtTen) {
  vep::testing::TestClock clock;
  TTimer fast(nullptr);
  fast.SetInterval(1);  // the transition engine's interval
  int ticks = 0;
  fast.OnTimer = [&](TObject*) { ++ticks; };
  clock.advance(100);
  EXPECT_EQ(ticks, 10);
  // The floor of 10 applies to the firing only; the property still returns the 1 that was set.
  EXPECT_EQ(fast.Interval(), 1u);
}
