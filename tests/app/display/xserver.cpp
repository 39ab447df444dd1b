#include "tests/app/display/xserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

namespace xtest {

Child::Child(const std::vector<std::string>& argv, const std::string& dir,
             const std::map<std::string, std::string>& env) {
  pid_ = ::fork();
  if (pid_ != 0) return;
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
  for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
  const int devnull = ::open("/dev/null", O_RDWR);
  if (devnull >= 0) ::dup2(devnull, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

Child::~Child() { stop(); }

int Child::waitExit(int seconds) {
  int status = 0;
  const bool ended = waitFor([&] { return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
  if (!ended) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Child::stop() {
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  ::kill(pid, SIGTERM);
  if (waitExit(10) == -1 && pid_ > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid_ = -1;
}

void Child::kill(int Signal) {
  if (pid_ <= 0) return;
  ::kill(pid_, Signal);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

size_t Shot::colours() const { return std::set<uint32_t>(px.begin(), px.end()).size(); }

namespace {
Display* dpy(void* d) { return static_cast<Display*>(d); }
}  // namespace

XServer::XServer() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  server_ = std::make_unique<Child>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"},
      "", std::map<std::string, std::string>{});
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
}

XServer::~XServer() {
  if (display_) XCloseDisplay(dpy(display_));
}

unsigned long XServer::findWindow(const std::string& title) const {
  Display* d = dpy(display_);
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && XFetchName(d, children[i], &name) &&
        name) {
      if (std::string(name).rfind(title, 0) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

void XServer::originOf(unsigned long window, int& x, int& y) const {
  Display* d = dpy(display_);
  Window child;
  x = y = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
}

void XServer::sizeOf(unsigned long window, int& w, int& h) const {
  XWindowAttributes a{};
  XGetWindowAttributes(dpy(display_), window, &a);
  w = a.width;
  h = a.height;
}

void XServer::close(unsigned long window) const {
  Display* d = dpy(display_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
}

Shot XServer::grab(const Rect& r) const {
  Display* d = dpy(display_);
  Shot s;
  XImage* img = XGetImage(d, DefaultRootWindow(d), r.left, r.top, unsigned(r.width()), unsigned(r.height()),
                          AllPlanes, ZPixmap);
  if (!img) return s;
  s.w = r.width();
  s.h = r.height();
  s.px.resize(size_t(s.w) * size_t(s.h));
  const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;  // a 24-bit screen's usual layout
  for (int y = 0; y < s.h; ++y) {
    uint32_t* out = s.px.data() + size_t(y) * size_t(s.w);
    if (direct) {
      const auto* row = reinterpret_cast<const uint8_t*>(img->data) + size_t(y) * size_t(img->bytes_per_line);
      for (int x = 0; x < s.w; ++x, row += 4) out[x] = uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16;
    } else {
      for (int x = 0; x < s.w; ++x) out[x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(img);
  return s;
}

bool XServer::click(int button) const {
  // The XTEST extension's library, which xdotool uses as well; its development header need not be there.
  using FakeButton = int (*)(Display*, unsigned int, Bool, unsigned long);
  static const FakeButton fake = [] {
    void* lib = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    return lib ? reinterpret_cast<FakeButton>(::dlsym(lib, "XTestFakeButtonEvent")) : nullptr;
  }();
  if (!fake || !display_) return xdotool("click " + std::to_string(button));
  Display* d = dpy(display_);
  const bool ok = fake(d, unsigned(button), True, CurrentTime) && fake(d, unsigned(button), False, CurrentTime);
  XFlush(d);
  return ok;
}

bool XServer::xdotool(const std::string& args) const {
  return std::system(("DISPLAY=" + name_ + " xdotool " + args).c_str()) == 0;
}

}  // namespace xtest
