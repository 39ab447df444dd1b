#pragma once
// The real program on an X server of the test's own, and the window as the program builds it, laid
// out offscreen in the test's process so that the test knows where each control stands.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/fDateVEP.h"
#include "app/fmainVEP.h"
#include "tests/app/apptest.h"
#include "tests/app/display/xserver.h"
#include "tests/support/testsupport.h"

namespace onscreen {

namespace fs = std::filesystem;
using apptest::haveTool;
using apptest::output;
using apptest::quoted;
using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;

inline std::string firstLine(std::string s) {
  const size_t end = s.find_first_of("\r\n");
  return end == std::string::npos ? s : s.substr(0, end);
}

using xtest::waitFor;

inline uint32_t rgbOf(TColor c) {
  const TColorRef v = ColorToRGB(c);
  return uint32_t(GetRValue(v)) << 16 | uint32_t(GetGValue(v)) << 8 | uint32_t(GetBValue(v));
}

// The window as the program builds it, laid out offscreen here: where each control stands.
class Layout {
 public:
  explicit Layout(const std::string& dir) : cwd_(dir) {
    form_ = std::make_unique<TForm1>(nullptr);
    form_->Show();
    Application->ProcessMessages();
  }
  ~Layout() { form_.reset(); }
  TForm1& form() { return *form_; }
  // The control's rectangle in the window's client area.
  xtest::Rect rect(TControl* c) const {
    const TPoint o = c->ClientToScreen({0, 0}), f = form_->ClientOrigin();
    return {o.X - f.X, o.Y - f.Y, o.X - f.X + c->Width(), o.Y - f.Y + c->Height()};
  }

 private:
  apptest::CurrentDir cwd_;
  std::unique_ptr<TForm1> form_;
};

inline xtest::Rect shifted(const xtest::Rect& r, int dx, int dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
inline std::string centre(const xtest::Rect& r) {
  return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

class RenamerOnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"})
      if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    x = std::make_unique<xtest::XServer>();
    x->reportWith([](const std::string& why) { ADD_FAILURE() << why; });
    ASSERT_TRUE(x->running()) << "Xvfb did not start";
  }
  // Also after a failed assertion or an exception: the program is ended (killed when it does not end)
  // before its server.
  void TearDown() override {
    program.reset();
    x.reset();
  }
  // Starts the program in `dir` and waits for its window; 0 (and the test fails with the reason) when
  // the program ends first.
  unsigned long start(const std::string& dir, std::map<std::string, std::string> env = {}) {
    env["DISPLAY"] = x->name();
    env["QT_QPA_PLATFORM"] = "xcb";
    program = std::make_unique<xtest::Child>(std::vector<std::string>{VEP_RENAMER_PROGRAM}, dir, env);
    unsigned long w = 0;
    bool ended = false;
    waitFor([&] { return (w = x->findWindow("VEP Picture Renamer")) != 0 || (ended = !program->running()); }, 120);
    if (ended) ADD_FAILURE() << "the program ended (exit status " << program->waitExit(0) << ") before its window showed";
    return w;
  }
  // Starts the program with no settings: in dir/run, with the empty dir/home as its home folder.
  unsigned long startFresh(const ScratchDir& dir) {
    fs::create_directories(dir / "run");
    fs::create_directories(dir / "home");
    return start(dir / "run", {{"HOME", dir / "home"}});
  }
  int closeAndWait(unsigned long w) {
    x->close(w);
    return program->waitExit(120);
  }

  // Starts the program in `dir` (or, fresh, without settings as startFresh does) and waits until its
  // Parameters page is painted; `layout` then tells where its controls stand on the screen.
  void open(Layout& layout, const std::string& dir) { shown(layout, start(dir)); }
  void openFresh(Layout& layout, const ScratchDir& dir) { shown(layout, startFresh(dir)); }
  xtest::Rect at(TControl* c) const { return shifted(layout_->rect(c), ox, oy); }
  void click(TControl* c) { ASSERT_TRUE(x->xdotool("mousemove " + centre(at(c)) + " click 1")); }
  // True once the window is idle again: the rename button as it was before the scan or run.
  bool idle() const { return x->grab(at(layout_->form().RzBitBtn2)) == renameIdle_; }
  // The top rows of the list, one colour while it is empty.
  xtest::Rect listRows() const {
    const xtest::Rect list = at(layout_->form().ListView1);
    return {list.left + 2, list.top + 24, list.right - 20, list.top + 60};
  }
  void scan() {
    click(layout_->form().RzBitBtn3);
    ASSERT_TRUE(waitFor([&] { return x->grab(listRows()).colours() > 1 && idle(); }, 300)) << "the scan found nothing";
  }

  // The popup's last item, "Set Corrected Date", on the list's first row, once the popup covers the list
  // below the mouse; then waits until the dialog (laid out as Dialog is) has painted its pickers, and
  // gives where its client area starts on the screen.
  void openDateDialog(const TformDateVEP& Dialog, int& dx, int& dy) {
    const xtest::Rect list = at(layout_->form().ListView1);
    const int px = list.left + 60, py = list.top + 24;
    const xtest::Rect belowMouse{px + 4, py + 4, px + 120, py + 60};
    const xtest::Shot before = x->grab(belowMouse);
    ASSERT_TRUE(x->xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 3"));
    ASSERT_TRUE(waitFor([&] { return !(x->grab(belowMouse) == before); }, 30)) << "no popup";
    ASSERT_TRUE(x->xdotool("key Up Return"));
    unsigned long d = 0;
    ASSERT_TRUE(waitFor([&] { return (d = x->findWindow("Set Corrected Date")) != 0; }, 30)) << "no dialog";
    x->originOf(d, dx, dy);
    const TControl* date = Dialog.DateTimePicker_Date;
    const TControl* time = Dialog.DateTimePicker_Time;
    const xtest::Rect pickers{dx + date->Left(), dy + date->Top(), dx + time->Left() + time->Width(),
                              dy + time->Top() + time->Height()};
    ASSERT_TRUE(waitFor([&] { return x->grab(pickers).colours() > 2; }, 30)) << "the dialog is not painted";
  }
  // The dialog opened on the first row, the row's date copied into the pickers (a click on the old date) and
  // Time (hhmmss) typed over the time picker from its first field; the dialog stays open.
  void retypeTime(const TformDateVEP& Dialog, const std::string& Time, int& dx, int& dy) {
    ASSERT_NO_FATAL_FAILURE(openDateDialog(Dialog, dx, dy));
    clickInDialog(dx, dy, Dialog.LabelOldDT, 30);
    clickInDialog(dx, dy, Dialog.DateTimePicker_Time, 8);
    ASSERT_TRUE(x->xdotool("type " + Time));
  }
  // A click into a control of the dialog whose client area starts at (dx, dy), so far from its left edge.
  void clickInDialog(int dx, int dy, const TControl* c, int fromLeft) {
    ASSERT_TRUE(x->xdotool("mousemove " + std::to_string(dx + c->Left() + fromLeft) + " " +
                           std::to_string(dy + c->Top() + c->Height() / 2) + " click 1"));
  }

  std::unique_ptr<xtest::XServer> x;
  std::unique_ptr<xtest::Child> program;
  unsigned long window = 0;  // the program's, once opened
  int ox = 0, oy = 0;        // where its client area starts on the screen

 private:
  void shown(Layout& layout, unsigned long w) {
    layout_ = &layout;
    window = w;
    ASSERT_NE(window, 0u) << "no window";
    ASSERT_TRUE(x->originOf(window, ox, oy)) << "the window is gone";
    TForm1& f = layout.form();
    ASSERT_TRUE(waitFor([&] { return x->grab(at(f.TabSheet1)).colours() > 20; }, 30)) << "the window is not painted";
    renameIdle_ = x->grab(at(f.RzBitBtn2));
    ASSERT_GT(renameIdle_.w, 0) << "the rename button is not on the screen";
  }

  Layout* layout_ = nullptr;
  xtest::Shot renameIdle_;
};


inline void setTime(const std::string& path, int year, int month, int day, int hour) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  fs::last_write_time(path, fs::file_time_type::clock::now() +
                                std::chrono::seconds(when - std::time(nullptr)));
}

inline std::string exifTag(const std::string& tag, const std::string& path) {
  return firstLine(output("exiftool -n -s3 -EXIF:" + tag + " " + quoted(path) + " 2>/dev/null"));
}

// Whether the renamer reads an EXIF block: the first APP1 segment that holds one, also when an XMP
// packet comes before it.
inline bool hasExif(const std::string& path) {
  const std::string jpeg = readFile(path);
  size_t i = 2;
  while (i + 4 <= jpeg.size() && uint8_t(jpeg[i]) == 0xFF) {
    const uint8_t marker = uint8_t(jpeg[i + 1]);
    if (marker == 0xE1 && jpeg.compare(i + 4, 6, std::string("Exif\0\0", 6)) == 0) return true;
    if (marker == 0xDA) break;
    i += 2 + (size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]));
  }
  return false;
}

// The shooting date the renamer reads: the EXIF one (the original date, else the date of the file's
// last change), else the file's modification time.
inline std::tm shootingDate(const std::string& path) {
  std::tm t{};
  for (const char* tag : {"DateTimeOriginal", "ModifyDate"}) {
    if (!hasExif(path)) break;
    const std::string exif = exifTag(tag, path);
    if (std::sscanf(exif.c_str(), "%d:%d:%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                    &t.tm_sec) == 6) {
      t.tm_year -= 1900;
      t.tm_mon -= 1;
      return t;
    }
  }
  struct stat st{};
  ::stat(path.c_str(), &st);
  localtime_r(&st.st_mtime, &t);
  return t;
}

inline std::tm plusOneHour(std::tm t) {
  t.tm_isdst = 0;
  std::time_t v = timegm(&t) + 3600;
  std::tm out{};
  gmtime_r(&v, &out);
  return out;
}

inline std::string format(const std::tm& t, const char* f) {
  char buf[64];
  std::strftime(buf, sizeof buf, f, &t);
  return buf;
}

// jpegtran's transform that turns a picture of this EXIF orientation upright.
inline const char* uprightTransform(int orientation) {
  static const char* const kTransforms[] = {"", "", "-flip horizontal", "-rotate 180", "-flip vertical",
                                            "-transpose", "-rotate 90", "-transverse", "-rotate 270"};
  return orientation >= 1 && orientation <= 8 ? kTransforms[orientation] : "";
}

inline std::string pixels(const std::string& jpegCommand) {
  return output(jpegCommand + " 2>/dev/null | djpeg -ppm 2>/dev/null");
}

// The processor time a process has used so far, user and system, in seconds.
inline double cpuSeconds(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t name = stat.rfind(')');  // the fields from the third on follow the command's name
  unsigned long long utime = 0, stime = 0;
  if (name == std::string::npos ||
      std::sscanf(stat.c_str() + name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
    return -1;
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// How often a process's main thread has gone to wait and woken again so far (a timer that fires
// while the window is idle wakes it each time); -1 when unknown.
inline long wakeUps(pid_t pid) {
  const std::string status = readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\nvoluntary_ctxt_switches:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 25);
}

// What a process uses while it idles over three seconds, once a second has let it settle: its
// processor time as a share of one core (not wall time: other programs build on this machine), and
// how often a second its main thread woke.
struct IdleUse {
  double share = 0, wakeUpsPerSecond = 0;
};
inline IdleUse idleUse(pid_t pid) {
  ::sleep(1);
  const double cpu = cpuSeconds(pid);
  const long woken = wakeUps(pid);
  ::sleep(3);
  return {(cpuSeconds(pid) - cpu) / 3, double(wakeUps(pid) - woken) / 3};
}


}  // namespace onscreen
