#pragma once
// An X server of the test's own (Xvfb) and what a user and a window manager do on it, without the
// X headers (whose macros clash with the window layer's names).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace xtest {

// A child process with its own environment and working folder, stopped when the object goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& dir, const std::map<std::string, std::string>& env);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The exit status once the process has ended within `seconds`; -1 when it runs on or was killed.
  int waitExit(int seconds);
  void stop();
  // Kills it at once with Signal (as a crash or a power cut ends it) and waits for its end.
  void kill(int Signal);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Polls cond every tenth of a second, for at most `seconds`.
template <class F>
bool waitFor(F&& cond, int seconds);

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// What the screen shows in a rectangle, as 0xRRGGBB pixels row by row.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  size_t colours() const;
  bool operator==(const Shot& o) const { return w == o.w && h == o.h && px == o.px; }
};

class XServer {
 public:
  // Starts Xvfb on the first free display number (it picks the number and reports it).
  XServer();
  ~XServer();
  bool running() const { return display_ != nullptr; }
  const std::string& name() const { return name_; }  // ":N"
  // The top-level window whose title starts with `title` once it is on the screen; 0 before.
  unsigned long findWindow(const std::string& title) const;
  void originOf(unsigned long window, int& x, int& y) const;
  void sizeOf(unsigned long window, int& w, int& h) const;
  // Asks the window to close, as a window manager's close button does.
  void close(unsigned long window) const;
  Shot grab(const Rect& r) const;
  // Mouse and keyboard through xdotool; false when it failed.
  bool xdotool(const std::string& args) const;
  // A click of the mouse button where the pointer stands, sent at once from this process (xdotool
  // starts a process and sleeps a tenth of a second after the click).
  bool click(int button) const;

 private:
  std::unique_ptr<Child> server_;
  std::string name_;
  void* display_ = nullptr;
};

}  // namespace xtest

#include <unistd.h>

template <class F>
bool xtest::waitFor(F&& cond, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (cond()) return true;
    ::usleep(100 * 1000);
  }
  return cond();
}
