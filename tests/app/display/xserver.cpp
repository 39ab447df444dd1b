#include "tests/app/display/xserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

extern char** environ;

namespace xtest {

// Child ---------------------------------------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv, const std::string& dir,
             const std::map<std::string, std::string>& env) {
  // Everything the new process needs is made here: between fork and exec only calls that are safe
  // in a copy of a process with threads (the toolkit's) are made.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ < 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), std::strerror(errno));
    return;
  }
  if (pid_ > 0) {
    ::setpgid(pid_, pid_);  // also here, so that the group stands before stop() can signal it
    return;
  }
  ::setpgid(0, 0);
  // Killed with the test process, however that ends (a fatal X error, a crash, ctest's time-out):
  // a program left running would hold the test's output open, and whoever reads it would wait on.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(125);
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
  const int devnull = ::open("/dev/null", O_RDWR);
  if (devnull >= 0) ::dup2(devnull, 0);
  ::execvpe(args[0], args.data(), envp.data());
  ::_exit(127);
}

Child::~Child() { stop(); }

bool Child::reaped(int seconds) {
  if (pid_ <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      status_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(20 * 1000);
  }
}

int Child::waitExit(int seconds) { return reaped(seconds) ? status_ : -1; }

bool Child::running() { return !reaped(0); }

void Child::stop() {
  if (pid_ <= 0) return;
  // The group while its leader is not reaped: its number cannot have passed to another process.
  if (::kill(-pid_, SIGTERM) != 0) ::kill(pid_, SIGTERM);
  if (reaped(kGraceSeconds)) return;
  if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
  if (reaped(kGraceSeconds)) return;
  std::fprintf(stderr, "process %d did not end when killed; left behind\n", int(pid_));
  pid_ = -1;
}

void Child::kill(int Signal) {
  if (pid_ <= 0) return;
  ::kill(pid_, Signal);
  if (!reaped(kGraceSeconds)) stop();
}

size_t Shot::colours() const { return std::set<uint32_t>(px.begin(), px.end()).size(); }

// The X server --------------------------------------------------------------------------------------

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

bool gScreenLost = false;

// The errors of the requests of one call, caught instead of Xlib's default (which ends the process).
struct ErrorTrap {
  Display* display = nullptr;
  unsigned long firstRequest = 0;
  int error = 0;  // the first one's code
};
ErrorTrap* gTrap = nullptr;

int onError(Display* d, XErrorEvent* e) {
  if (gTrap && gTrap->display == d && e->serial >= gTrap->firstRequest) {
    if (!gTrap->error) gTrap->error = e->error_code;
    return 0;
  }
  // Not of a call of ours (another connection of the test's own): told, and survived all the same.
  char text[160] = "";
  XGetErrorText(d, e->error_code, text, sizeof text);
  std::fprintf(stderr, "X error outside a checked call: %s (request %d)\n", text, int(e->request_code));
  return 0;
}

// Xlib calls it first on a lost connection; the exit handler of the connection then decides.
int onIOError(Display*) { return 0; }

// The server a call waits on, ended by the watchdog's alarm when it does not answer in time.
volatile sig_atomic_t gWatchedServer = 0, gServerEnded = 0;

void onAlarm(int) {
  if (gWatchedServer > 0) {
    ::kill(pid_t(gWatchedServer), SIGKILL);
    gServerEnded = 1;
  }
}

void installHandlers() {
  static const bool installed = [] {
    XSetErrorHandler(onError);
    XSetIOErrorHandler(onIOError);
    struct sigaction sa{};
    sa.sa_handler = onAlarm;
    sa.sa_flags = SA_RESTART;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGALRM, &sa, nullptr);
    return true;
  }();
  (void)installed;
}

// While it stands, the server has `seconds` to answer; then it is ended, which ends the wait as a
// lost connection.
class Watchdog {
 public:
  Watchdog(pid_t server, int seconds) {
    gServerEnded = 0;
    gWatchedServer = server;
    itimerval t{};
    t.it_value.tv_sec = seconds;
    ::setitimer(ITIMER_REAL, &t, nullptr);
  }
  ~Watchdog() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    gWatchedServer = 0;
  }
};

}  // namespace

class XServer::Call {
 public:
  explicit Call(const XServer& x) : x_(x), watchdog_(x.pid(), x.answerSeconds_) {
    trap_.display = dpy(x.display_);
    trap_.firstRequest = NextRequest(trap_.display);
    gTrap = &trap_;
  }
  ~Call() { gTrap = nullptr; }
  Display* display() const { return trap_.display; }
  // Once every request so far is answered: none of them raised an error, and the connection stands.
  bool ok() {
    if (x_.running()) XSync(trap_.display, False);
    return x_.running() && !trap_.error;
  }

  // The connection is lost: the server went away, or was ended for not answering. The test fails with
  // it (unless the server is being closed), and each call after it fails at once.
  static void onLost(Display*, void* self) {
    XServer& x = *static_cast<XServer*>(self);
    if (!x.lost_.empty()) return;
    x.lost_ = gServerEnded ? "stopped answering for " + std::to_string(x.answerSeconds_) + " s and was ended"
                           : "went away";
    gScreenLost = true;
    if (!x.closing_) x.report("the X server " + x.name_ + " " + x.lost_);
  }

 private:
  const XServer& x_;
  Watchdog watchdog_;
  ErrorTrap trap_;
};

bool screenLost() { return gScreenLost; }

XServer::XServer() {
  installHandlers();
  gScreenLost = false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // Its end of the pipe is the one descriptor the server inherits (the flag is cleared in a copy).
  const int serverEnd = ::fcntl(fds[1], F_DUPFD, 3);
  ::close(fds[1]);
  server_ = std::make_unique<Child>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(serverEnd), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"},
      "", std::map<std::string, std::string>{});
  ::close(serverEnd);
  // The server writes its display number once it listens.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0 || ::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb told no display number within %d s\n", kAnswerSeconds);
    server_.reset();
    return;
  }
  name_ = ":" + number;
  Watchdog watchdog(pid(), kAnswerSeconds);
  Display* d = XOpenDisplay(name_.c_str());
  if (!d) return;
  display_ = d;
  XSetIOErrorExitHandler(d, Call::onLost, this);
}

XServer::~XServer() {
  closing_ = true;
  if (display_) {
    Watchdog watchdog(pid(), answerSeconds_);
    XCloseDisplay(dpy(display_));
  }
  display_ = nullptr;
  server_.reset();
}

pid_t XServer::pid() const { return server_ ? server_->pid() : -1; }

void XServer::report(const std::string& what) const {
  if (report_)
    report_(what);
  else
    std::fprintf(stderr, "%s\n", what.c_str());
}

unsigned long XServer::findWindow(const std::string& title, unsigned long besides) const {
  if (!running()) return 0;
  Call call(*this);
  Display* d = call.display();
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  // Any of them may be gone by the time it is asked about (a popup closing as a dialog opens): its
  // call then fails and it is passed over.
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (children[i] != besides && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        XFetchName(d, children[i], &name) && name) {
      if (std::string(name).rfind(title, 0) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return running() ? found : 0;
}

bool XServer::originOf(unsigned long window, int& x, int& y) const {
  x = y = 0;
  if (!running()) return false;
  Call call(*this);
  Display* d = call.display();
  Window child;
  int tx = 0, ty = 0;
  if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &tx, &ty, &child) || !call.ok()) return false;
  x = tx;
  y = ty;
  return true;
}

bool XServer::sizeOf(unsigned long window, int& w, int& h) const {
  w = h = 0;
  if (!running()) return false;
  Call call(*this);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(call.display(), window, &a) || !call.ok()) return false;
  w = a.width;
  h = a.height;
  return true;
}

bool XServer::close(unsigned long window) const {
  if (!running()) return false;
  Call call(*this);
  Display* d = call.display();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  return call.ok();
}

Shot XServer::grab(const Rect& r) const {
  if (!running() || r.width() <= 0 || r.height() <= 0) return {};
  Call call(*this);
  Display* d = call.display();
  // A rectangle reaching beyond the screen is an error of the request.
  XImage* img = XGetImage(d, DefaultRootWindow(d), r.left, r.top, unsigned(r.width()), unsigned(r.height()),
                          AllPlanes, ZPixmap);
  if (!img) return {};
  Shot s;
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
  if (!fake) return xdotool("click " + std::to_string(button));
  if (!running()) return false;
  Call call(*this);
  Display* d = call.display();
  const bool sent = fake(d, unsigned(button), True, CurrentTime) && fake(d, unsigned(button), False, CurrentTime);
  return call.ok() && sent;
}

std::string XServer::clipboard() const {
  if (!running()) return {};
  Call call(*this);
  Display* d = call.display();
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), into = XInternAtom(d, "VEP_TEST_PASTE", False),
             utf8 = XInternAtom(d, "UTF8_STRING", False);
  XConvertSelection(d, clipboard, utf8, into, w, CurrentTime);
  XFlush(d);
  std::string text;
  XEvent e{};
  bool answered = false;
  for (int i = 0; i < 100 && !answered && running(); ++i) {
    answered = XCheckTypedWindowEvent(d, w, SelectionNotify, &e);
    if (!answered) ::usleep(50 * 1000);
  }
  if (answered && e.xselection.property == into) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A text too large for one property comes in parts (INCR), which no test here needs: it reads as none.
    if (XGetWindowProperty(d, w, into, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (type == utf8 && format == 8) text.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
  }
  XSetSelectionOwner(d, clipboard, None, CurrentTime);
  XDestroyWindow(d, w);
  return call.ok() ? text : std::string();
}

bool XServer::xdotool(const std::string& args) const {
  if (!running()) return false;
  // exec: the tool itself is the child, and dies with the test process as the child does.
  Child tool({"sh", "-c", "exec xdotool " + args}, "", {{"DISPLAY", name_}});
  const int status = tool.waitExit(kToolSeconds);
  if (status == -1 && tool.running()) {
    report("xdotool " + args + ": no end within " + std::to_string(kToolSeconds) + " s; killed");
    tool.stop();
  }
  return status == 0;
}

}  // namespace xtest
