// The X server wrapper of the on-screen tests on its own: windows of another connection that are
// gone when named, a search while windows come and go, a server that stops answering or goes away,
// and a test process that dies with its server running.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "tests/app/display/xserver.h"

namespace {

using Clock = std::chrono::steady_clock;

// (The X headers and the window layer's do not go into one file: no apptest here.)
bool haveXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// A second connection to the server, as another program's.
class OtherClient {
 public:
  explicit OtherClient(const std::string& name) : d_(XOpenDisplay(name.c_str())) {}
  ~OtherClient() {
    if (d_) XCloseDisplay(d_);
  }
  Display* display() const { return d_; }
  // A mapped top-level window of the title, once the server has made it (sync) or as soon as it can.
  Window window(const char* title, int x = 0, int y = 0, bool sync = true) const {
    const Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, 40, 30, 0, 0, 0xFFFFFF);
    XStoreName(d_, w, title);
    XMapWindow(d_, w);
    if (sync) XSync(d_, False);
    return w;
  }

 private:
  Display* d_;
};

void failTheTest(const std::string& why) { ADD_FAILURE() << why; }

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

// A window that is gone by the time it is named fails that call alone; the server serves on.
TEST(XServer, AWindowThatIsGoneFailsTheCallAlone) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  xtest::XServer x;
  x.reportWith(failTheTest);
  ASSERT_TRUE(x.running());
  OtherClient other(x.name());
  ASSERT_NE(other.display(), nullptr);
  const Window live = other.window("Live", 100, 50), gone = other.window("Gone");
  XDestroyWindow(other.display(), gone);
  XSync(other.display(), False);
  int a = 0, b = 0;
  const struct {
    const char* call;
    std::function<bool()> succeeds;
  } kCalls[] = {
      {"originOf", [&] { return x.originOf(gone, a, b); }},
      {"sizeOf", [&] { return x.sizeOf(gone, a, b); }},
      {"close", [&] { return x.close(gone); }},
      {"grab beyond the screen", [&] { return x.grab({1260, 1000, 1300, 1040}).w != 0; }},
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(c.call);
    EXPECT_FALSE(c.succeeds());
    EXPECT_TRUE(x.running());
  }
  EXPECT_EQ(x.findWindow("Live"), live);
  EXPECT_TRUE(x.originOf(live, a, b));
  EXPECT_EQ(a, 100);
  EXPECT_EQ(b, 50);
  EXPECT_TRUE(x.sizeOf(live, a, b));
  EXPECT_EQ(a, 40);
  EXPECT_EQ(x.grab({100, 50, 140, 80}).at(5, 5), 0xFFFFFFu);
  EXPECT_EQ(x.grab({100, 50, 140, 80}).at(40, 0), xtest::Shot::kNoPixel) << "beyond the shot";
}

// Another program's windows come and go by the dozen while the test looks for its window (as a popup
// closes when its item opens a dialog): each search finds it, and the test process lives on.
TEST(XServer, WindowsThatComeAndGoDuringASearchArePassedOver) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  xtest::XServer x;
  x.reportWith(failTheTest);
  ASSERT_TRUE(x.running());
  OtherClient stays(x.name());
  const Window stay = stays.window("Stay");
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::thread churn([&] {
    OtherClient other(x.name());
    while (!done && other.display()) {
      Window ws[30];
      // Below the one looked for: each search walks them first.
      for (Window& w : ws) XLowerWindow(other.display(), w = other.window("Churn", 0, 0, false));
      XSync(other.display(), False);
      for (Window w : ws) XDestroyWindow(other.display(), w);
      XSync(other.display(), False);
      ++rounds;
    }
  });
  int searches = 0, found = 0;
  const auto start = Clock::now();
  for (; secondsSince(start) < 3; ++searches) found += x.findWindow("Stay") == stay;
  done = true;
  churn.join();
  EXPECT_GT(rounds, 10) << "the windows did not come and go";
  EXPECT_EQ(found, searches);
}

// A server that stops answering is ended after the time it is given, and one that goes away is seen
// at once: the call fails, the test fails with the reason, and every call and wait after it ends at once.
TEST(XServer, AServerThatStopsAnsweringOrGoesAwayFailsTheTestInBoundedTime) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  const struct {
    int signal;
    const char* reason;
  } kCases[] = {{SIGSTOP, "stopped answering for 2 s and was ended"}, {SIGKILL, "went away"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reason);
    xtest::XServer x;
    x.reportWith(failTheTest);
    ASSERT_TRUE(x.running());
    x.answerWithin(2);
    ASSERT_GT(x.pid(), 0);
    ::kill(x.pid(), c.signal);
    ::testing::TestPartResultArray failures;
    const auto start = Clock::now();
    {
      ::testing::ScopedFakeTestPartResultReporter catcher(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      EXPECT_EQ(x.grab({0, 0, 10, 10}).w, 0);
      EXPECT_EQ(x.findWindow("Any"), 0u);
      EXPECT_FALSE(x.xdotool("mousemove 1 1"));
      EXPECT_FALSE(xtest::waitFor([] { return false; }, 60));
    }
    EXPECT_LT(secondsSince(start), 10);
    EXPECT_FALSE(x.running());
    EXPECT_EQ(x.lost(), c.reason);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(x.name() + " " + c.reason),
              std::string::npos)
        << failures.GetTestPartResult(0).message();
  }
}

// A test process that dies with its server and program running (killed here, as ctest kills one past
// its time, or ended by a fatal error) takes them along: nothing holds its output open afterwards,
// which whoever reads it (ctest) would otherwise wait on without end.
TEST(XServer, WhatItStartedEndsWithTheTestProcess) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
  int out[2], told[2];  // its output; whether its server started
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(told), 0);
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    ::close(out[0]);
    ::close(told[0]);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[1]);
    xtest::XServer x;
    xtest::Child program({"sleep", "600"}, "", {});
    const char started = x.running() ? '+' : '-';
    if (::write(told[1], &started, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(told[1]);
  char started = 0;
  pollfd p{told[0], POLLIN, 0};
  if (::poll(&p, 1, 30 * 1000) == 1 && ::read(told[0], &started, 1) != 1) started = 0;
  ::close(told[0]);
  ::kill(test, SIGKILL);
  ::waitpid(test, nullptr, 0);
  EXPECT_EQ(started, '+') << "the test process did not start its server";
  // Until the end of the output (read 0); whatever else was written is skipped.
  const auto start = Clock::now();
  bool ended = false;
  while (!ended && secondsSince(start) < 10) {
    char buf[256];
    p = {out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) == 1) ended = ::read(out[0], buf, sizeof buf) <= 0;
  }
  ::close(out[0]);
  EXPECT_TRUE(ended) << "something the killed test process started still holds its output";
}
