#pragma once
// An X server of the test's own (Xvfb) and what a user and a window manager do on it, without the
// X headers (whose macros clash with the window layer's names).
//
// Nothing here waits without a limit: the processes started are ended (SIGTERM, then SIGKILL) when
// their object goes and die with the test process whatever ends it; a window of another process that
// is gone by the time it is named is a failed call, not an X error that ends the test; and a server
// that stops answering is ended, and that is reported (a test fails with it).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace xtest {

// A child process with its own environment and working folder, in a process group of its own. It is
// ended when the object goes, and killed by the system when the test process ends first (also when
// the test process is killed or crashes), so that nothing it started outlives the test.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& dir, const std::map<std::string, std::string>& env);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The exit status once the process has ended within `seconds` (at once when it had already); -1 when
  // it runs on or ended by a signal.
  int waitExit(int seconds);
  bool running();
  // Ends the process and what it started: SIGTERM, SIGKILL when that has not ended it within
  // kGraceSeconds, and reaps it.
  void stop();
  // Sends Signal to the process alone (as a crash or a power cut ends it) and waits for its end; stops
  // it as above when the signal has not ended it within kGraceSeconds.
  void kill(int Signal);
  pid_t pid() const { return pid_; }

  static constexpr int kGraceSeconds = 10;

 private:
  bool reaped(int seconds);
  pid_t pid_ = -1;
  int status_ = -1;  // the exit status once reaped
};

// Whether the test's X server was lost (it went away, or was ended when it stopped answering): nothing
// on the screen changes any more. A new XServer clears it.
bool screenLost();

// Polls cond every tenth of a second for at most `seconds`; false at once when the screen is lost.
template <class F>
bool waitFor(F&& cond, int seconds);

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// What the screen shows in a rectangle, as 0xRRGGBB pixels row by row; empty when it could not be read.
struct Shot {
  static constexpr uint32_t kNoPixel = 0xFF000000;  // at() beyond the shot: no colour of the screen

  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const {
    return x >= 0 && y >= 0 && x < w && y < h ? px[size_t(y) * size_t(w) + size_t(x)] : kNoPixel;
  }
  size_t colours() const;
  bool operator==(const Shot& o) const { return w == o.w && h == o.h && px == o.px; }
};

class XServer {
 public:
  // Starts Xvfb on the first free display number (it picks the number and reports it).
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  // Connected, and the connection not lost.
  bool running() const { return display_ != nullptr && lost_.empty(); }
  const std::string& name() const { return name_; }  // ":N"
  pid_t pid() const;                                 // Xvfb's
  // Why the connection was lost (reported when it was); empty while it stands.
  const std::string& lost() const { return lost_; }
  // How long one call may wait for the server's answer before the server is ended (kAnswerSeconds).
  void answerWithin(int seconds) { answerSeconds_ = seconds; }
  // How a lost server or a tool that does not end is told: on standard error unless given (a test
  // fails with it).
  void reportWith(std::function<void(const std::string&)> report) { report_ = std::move(report); }

  // The top-level window whose title starts with `title` once it is on the screen; 0 before. Windows
  // that go while they are looked at are passed over, and so is `besides` (another program's window of
  // that title).
  unsigned long findWindow(const std::string& title, unsigned long besides = 0) const;
  // Each false, the values 0, when the window is gone.
  bool originOf(unsigned long window, int& x, int& y) const;
  bool sizeOf(unsigned long window, int& w, int& h) const;
  // Asks the window to close, as a window manager's close button does.
  bool close(unsigned long window) const;
  // Empty when the rectangle is not all on the screen.
  Shot grab(const Rect& r) const;
  // Mouse and keyboard through xdotool, its arguments as a shell reads them; false when it failed, or
  // did not end within kToolSeconds (then killed, and reported).
  bool xdotool(const std::string& args) const;
  // A click of the mouse button where the pointer stands, sent at once from this process (xdotool
  // starts a process and sleeps a tenth of a second after the click).
  bool click(int button) const;
  // The text the clipboard holds (as UTF-8), asked of its owner as a program pasting it asks, and taken
  // off the clipboard, so that the next call gives only what is copied after it; empty when there is
  // none or the owner does not give it within a few seconds.
  std::string clipboard() const;

  static constexpr int kAnswerSeconds = 30, kToolSeconds = 60;

 private:
  class Call;  // one exchange with the server, its errors caught and its wait bounded
  void report(const std::string& what) const;

  std::unique_ptr<Child> server_;
  std::string name_;
  void* display_ = nullptr;
  std::string lost_;
  bool closing_ = false;
  int answerSeconds_ = kAnswerSeconds;
  std::function<void(const std::string&)> report_;
};

}  // namespace xtest

#include <unistd.h>

#include <chrono>

template <class F>
bool xtest::waitFor(F&& cond, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!screenLost()) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(100 * 1000);
  }
  return false;
}
