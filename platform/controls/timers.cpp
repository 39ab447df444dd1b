// The timer service behind TTimer, SetTimer/KillTimer and GetTickCount.
#include "platform/timers.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/controls.h"
#include "platform/controls/internal.h"

struct TimerServiceAccess {
  static void fire(TTimer* t) { t->Timer(); }
  static uint64_t& id(TTimer* t) { return t->id_; }
};

namespace {

struct Entry {
  uint64_t id = 0;
  uint64_t seq = 0;  // start order, breaks ties between timers due at the same moment
  uint64_t due = 0;
  uint64_t interval = 0;
  TTimer* timer = nullptr;        // a component timer, or
  TWinControl* window = nullptr;  // a window timer with its id
  UINT_PTR event = 0;
};

class TimerService {
 public:
  static TimerService& get() {
    static TimerService s;
    return s;
  }

  uint64_t now() const { return testMode_ ? virtualNow_ : realNow(); }

  uint64_t start(TTimer* t, TWinControl* w, UINT_PTR event, uint64_t interval) {
    Entry e;
    e.id = ++nextId_;
    e.seq = ++nextSeq_;
    e.interval = std::max<uint64_t>(interval, 1);
    e.due = now() + e.interval;
    e.timer = t;
    e.window = w;
    e.event = event;
    entries_.push_back(e);
    schedule();
    return e.id;
  }

  void stop(uint64_t id) {
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
    schedule();
  }

  Entry* findWindow(TWinControl* w, UINT_PTR event) {
    for (Entry& e : entries_)
      if (e.window == w && e.event == event) return &e;
    return nullptr;
  }

  void stopWindow(TWinControl* w) {
    std::erase_if(entries_, [w](const Entry& e) { return e.window == w; });
    schedule();
  }

  void setTestMode(bool on) {
    if (on == testMode_) return;
    const uint64_t before = now();
    testMode_ = on;
    if (on) virtualNow_ = 0;
    const uint64_t after = now();
    // Keep the time left; a timer already overdue (no event loop ran to fire it) is due at once.
    for (Entry& e : entries_) e.due = (e.due > before ? e.due - before : 0) + after;
    schedule();
  }

  // Fires every timer due at or before `until`, one firing at a time in due order; on the
  // test clock, time jumps to each due moment before its handler runs.
  void runUntil(uint64_t until) {
    try {
      fireUntil(until);
    } catch (...) {
      schedule();  // the other timers keep running after a handler raised
      throw;
    }
  }

  void fireUntil(uint64_t until) {
    for (;;) {
      auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
      });
      if (next == entries_.end() || next->due > until) break;
      if (testMode_) virtualNow_ = std::max(virtualNow_, next->due);
      // Rearm before the handler runs: a handler that changes the interval restarts it.
      next->due = now() + next->interval;
      next->seq = ++nextSeq_;
      Entry fired = *next;
      if (fired.timer)
        TimerServiceAccess::fire(fired.timer);
      else
        fired.window->Perform(WM_TIMER, WPARAM(fired.event), 0);
    }
    if (testMode_) virtualNow_ = std::max(virtualNow_, until);
    schedule();
  }

 private:
  static uint64_t realNow() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  // On the real clock one single-shot toolkit timer wakes the service for the next due entry.
  void schedule() {
    if (testMode_ || entries_.empty()) {
      if (qtTimer_) qtTimer_->stop();
      return;
    }
    if (!qtTimer_) {
      vep::detail::ensureQtApplication();
      qtTimer_ = new QTimer();
      qtTimer_->setSingleShot(true);
      QObject::connect(qtTimer_, &QTimer::timeout, [this] { vep::detail::guarded([this] { runUntil(now()); }); });
    }
    uint64_t due = UINT64_MAX;
    for (const Entry& e : entries_) due = std::min(due, e.due);
    const uint64_t n = now();
    qtTimer_->start(int(due > n ? std::min<uint64_t>(due - n, INT32_MAX) : 0));
  }

  std::vector<Entry> entries_;
  uint64_t nextId_ = 0;
  uint64_t nextSeq_ = 0;
  bool testMode_ = false;
  uint64_t virtualNow_ = 0;
  QTimer* qtTimer_ = nullptr;  // lives as long as the process
};

}  // namespace

uint64_t vep::detail::timerNow() { return TimerService::get().now(); }

// A new timer runs at once (enabled, 1000 ms), as the class library's does; OnTimer may be
// assigned any time before it falls due.
TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { restart(); }

TTimer::~TTimer() {
  if (id_) TimerService::get().stop(id_);
}

void TTimer::restart() {
  TimerService& s = TimerService::get();
  if (id_) s.stop(id_);
  id_ = 0;
  // As the class library's timer: nothing runs with a zero interval or while disabled. It
  // stands on a window timer, so shorter intervals run at the window timer's 10 ms minimum;
  // Interval still answers the value set.
  if (enabled_ && interval_ != 0) id_ = s.start(this, nullptr, 0, std::max<Cardinal>(interval_, kMinimumTimerInterval));
}

void TTimer::SetInterval(Cardinal ms) {
  if (ms == interval_) return;
  interval_ = ms;
  restart();
}

void TTimer::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  restart();
}

void TTimer::Timer() {
  if (OnTimer) OnTimer(this);
}

UINT_PTR SetTimer(TWinControl* Control, UINT_PTR IDEvent, UINT Elapse) {
  if (!Control) return 0;
  TimerService& s = TimerService::get();
  if (Entry* e = s.findWindow(Control, IDEvent)) s.stop(e->id);
  // Windows raises intervals below its minimum to 10 ms.
  s.start(nullptr, Control, IDEvent, std::max<UINT>(Elapse, kMinimumTimerInterval));
  return IDEvent;
}

bool KillTimer(TWinControl* Control, UINT_PTR IDEvent) {
  TimerService& s = TimerService::get();
  Entry* e = s.findWindow(Control, IDEvent);
  if (!e) return false;
  s.stop(e->id);
  return true;
}

void KillAllTimers(TWinControl* Control) { TimerService::get().stopWindow(Control); }

Cardinal GetTickCount() { return Cardinal(TimerService::get().now()); }

namespace vep::testing {
TestClock::TestClock() { TimerService::get().setTestMode(true); }
TestClock::~TestClock() { TimerService::get().setTestMode(false); }
void TestClock::advance(uint64_t ms) {
  TimerService& s = TimerService::get();
  s.runUntil(s.now() + ms);
}
uint64_t TestClock::now() const { return TimerService::get().now(); }
}  // namespace vep::testing
