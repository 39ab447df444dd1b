#pragma once
// Timers. Every timer of the system (TTimer components and window timers that deliver
// WM_TIMER) runs on one timer service. The service reads one clock: the real monotonic
// clock, driven by the toolkit's event loop, or a test clock that only moves when a test
// advances it, firing the due timers in time order. Timers fire on the main thread only.
#include <cstdint>

#include "platform/classes.h"
#include "platform/messages.h"

class TWinControl;

// The shortest interval any timer runs at (USER_TIMER_MINIMUM); shorter ones are raised to it.
constexpr Cardinal kMinimumTimerInterval = 10;

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  Cardinal Interval() const { return interval_; }
  // A changed interval restarts the count from now (as re-creating the window timer does).
  void SetInterval(Cardinal ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);

  TNotifyEvent OnTimer;

 protected:
  virtual void Timer();  // fires OnTimer

 private:
  friend struct TimerServiceAccess;
  void restart();
  Cardinal interval_ = 1000;
  bool enabled_ = true;
  uint64_t id_ = 0;  // service registration, 0 when not running
};

// Window timers: WM_TIMER with WParam = id is performed on the control every Elapse ms
// until KillTimer. Setting an existing id again restarts it with the new interval.
UINT_PTR SetTimer(TWinControl* Control, UINT_PTR IDEvent, UINT Elapse);
bool KillTimer(TWinControl* Control, UINT_PTR IDEvent);
// Drops every window timer of a control (its destructor calls this).
void KillAllTimers(TWinControl* Control);

// Milliseconds since an arbitrary start, from the service's clock (wraps like Windows).
Cardinal GetTickCount();

namespace vep::testing {
// While a TestClock lives, the timer service runs on virtual time starting at 0 and real
// time is ignored; destroying it goes back to the real clock. Timers started before keep
// running on whichever clock is current.
class TestClock {
 public:
  TestClock();
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;
  // Moves the clock forward by ms, firing every timer that falls due on the way, in order
  // of due time (timers due at the same moment fire in the order they were started).
  void advance(uint64_t ms);
  uint64_t now() const;
};
}  // namespace vep::testing
