// vep-bench window-scan DIR [--runs N]: the renamer's scan of DIR through its window, against the same
// scan without a window, and against that scan plus the filling of the list: the headless scan's rows
// put into the window's own list control (a copy of the window built offscreen in this process) as the
// window puts each row, the rows it held before cleared first, and the list painted once.
// vep-bench window-run SRC DST [--runs N]: the window's scan of SRC and its run copying every picture
// into DST/YYYY/ under its shooting date one hour later, turned upright losslessly and given that date
// in its EXIF block, against `vep-bench run-step` doing the same job into DST.headless. A picture that fails
// a step fails on both sides (run-step then exits with 1): the pictures it names are listed, and the trees
// are compared and the figures given all the same.
//
// The window is the real program (vep-renamer, built beside the benchmarks) on an X server of its own
// (Xvfb), driven with the mouse through xdotool at the places where its controls stand (read from the
// same window built offscreen in this process). Its time runs from the click on the button to the
// moment the window shows the work ended (the rename button enabled again, polled on the screen), so
// the program's start is not in it; the headless side is a whole process, start included. Runs are
// interleaved (the window's, the headless one's, ...) after one unmeasured run of each.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/fmainVEP.h"
#include "bench/bench.h"
#include "bench/peers.h"
#include "platform/files.h"
#include "tests/app/display/xserver.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kWindowKind =
    "the window's work from the click to its end vs the headless whole process, same input and output";
constexpr const char* kFillKind = "the list control's own work, in process, interleaved with the rounds above";

std::string besideBench(const std::string& name) {
  const std::string self = vep::bench::benchProgram();
  return self.substr(0, self.rfind('/') + 1) + name;
}

// The real program beside the benchmarks (build/release/app/vep-renamer from build/release/bench), or
// the one given with --program.
std::string programOption;
std::string renamerProgram() {
  if (!programOption.empty()) return programOption;
  const std::string bench = besideBench("");
  return fs::weakly_canonical(fs::path(bench) / ".." / "app" / "vep-renamer").string();
}

std::vector<std::string> jpegsUnder(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

// The renamer on an X server of its own, with the places of its controls on the screen.
class Window {
 public:
  Window(const std::string& settings) : dir_(fs::temp_directory_path() / ("vep-window-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "VEP.ini") << settings;
    // The same window built offscreen here: where each control stands in the client area.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_);
    layout_ = std::make_unique<TForm1>(nullptr);
    // Its list holds the rows of the fill below; its own model knows nothing of them.
    layout_->ListView1->OnItemChecked = nullptr;
    layout_->Show();
    Application->ProcessMessages();
    fs::current_path(cwd);
  }
  ~Window() {
    if (program_ && window_) {
      x_->close(window_);
      program_->waitExit(60);
    }
    program_.reset();
    x_.reset();
    layout_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  bool start() {
    x_ = std::make_unique<xtest::XServer>();
    if (!x_->running()) return fail("Xvfb did not start");
    const std::string program = renamerProgram();
    if (::access(program.c_str(), X_OK) != 0) return fail(program + " is not there");
    program_ = std::make_unique<xtest::Child>(
        std::vector<std::string>{program}, dir_.string(),
        std::map<std::string, std::string>{{"DISPLAY", x_->name()}, {"QT_QPA_PLATFORM", "xcb"}});
    if (!xtest::waitFor([&] { return (window_ = x_->findWindow("VEP Picture Renamer")) != 0; }, 120))
      return fail("the window did not appear");
    x_->originOf(window_, ox_, oy_);
    if (!xtest::waitFor([&] { return x_->grab(at(layout_->TabSheet1)).colours() > 20; }, 60))
      return fail("the window is not painted");
    idle_ = x_->grab(at(layout_->RzBitBtn2));
    return true;
  }

  // The hour correction of the scan (not kept in the settings).
  bool setHourShift(int hours) {
    return click(layout_->SpinEdit_Hour) && x_->xdotool("key ctrl+a type " + std::to_string(hours));
  }

  // Seconds from the click on the scan button to the end of the scan; -1 when it does not end.
  double scan() { return timedClick(layout_->RzBitBtn3); }
  double run() { return timedClick(layout_->RzBitBtn2); }

  // Seconds to fill this process's offscreen copy of the list with Rows as the window fills its own, and
  // paint it.
  double fillList(const std::vector<renamer::PhotoRow>& rows) {
    TListView* list = layout_->ListView1;
    const auto start = Clock::now();
    list->Items()->Clear();
    for (const renamer::PhotoRow& row : rows) TForm1::ShowRowIn(*list->Items(), nullptr, row);
    list->Repaint();
    return vep::bench::secondsSince(start);
  }

  // Whether the list shows rows.
  bool listFilled() {
    const xtest::Rect list = at(layout_->ListView1);
    return x_->grab({list.left + 2, list.top + 24, list.right - 20, list.top + 60}).colours() > 1;
  }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "window: %s\n", why.c_str());
    return false;
  }
  xtest::Rect at(TControl* c) const {
    const TPoint o = c->ClientToScreen({0, 0}), f = layout_->ClientOrigin();
    const int left = o.X - f.X + ox_, top = o.Y - f.Y + oy_;
    return {left, top, left + c->Width(), top + c->Height()};
  }
  bool click(TControl* c) {
    const xtest::Rect r = at(c);
    return x_->xdotool("mousemove " + std::to_string((r.left + r.right) / 2) + " " +
                       std::to_string((r.top + r.bottom) / 2) + " click 1");
  }
  // The log shows whether the work has ended: it is cleared first, and the work is over once its last
  // line is the green end line below the lines of the work (the start line is green too, but alone)
  // and the rename button, disabled while the window is busy, shows as it did when idle.
  double timedClick(TControl* button) {
    const xtest::Rect log = at(layout_->RichEditLog);
    const xtest::Rect inside{log.left + 4, log.top + 2, log.right - 24, log.bottom - 2};
    if (!click(layout_->RzRapidFireButton_ClearLog) ||
        !xtest::waitFor([&] { return x_->grab(inside).colours() == 1; }, 30))
      return -1;
    const xtest::Rect r = at(button);
    if (!x_->xdotool("mousemove " + std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2)))
      return -1;
    const xtest::Rect watched = at(layout_->RzBitBtn2);
    const auto start = Clock::now();
    if (!x_->click(1)) return -1;
    while (vep::bench::secondsSince(start) < 1200) {
      if (endShown(x_->grab(inside)) && x_->grab(watched) == idle_) return vep::bench::secondsSince(start);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }
  // At least four lines of text, the last of them green.
  static bool endShown(const xtest::Shot& s) {
    if (s.w == 0) return false;
    const uint32_t paper = s.at(0, 0);
    int lines = 0;
    bool inLine = false, lastGreen = false;
    for (int y = 0; y < s.h; ++y) {
      bool ink = false, green = false;
      for (int x = 0; x < s.w; ++x) {
        const uint32_t p = s.at(x, y);
        if (p == paper) continue;
        ink = true;
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        green = green || (g > r + 40 && g > b + 40);
      }
      if (ink && !inLine) {
        ++lines;
        lastGreen = false;
      }
      lastGreen = lastGreen || green;
      inLine = ink;
    }
    return lines >= 4 && lastGreen;
  }

  fs::path dir_;
  std::unique_ptr<TForm1> layout_;
  std::unique_ptr<xtest::XServer> x_;
  std::unique_ptr<xtest::Child> program_;
  unsigned long window_ = 0;
  int ox_ = 0, oy_ = 0;
  xtest::Shot idle_;
};

struct Args {
  std::vector<std::string> paths;
  int runs = 5;
  std::string ext = ".jpg;.jpeg;";  // the scan's extension filter, on both sides
};
bool parse(const std::vector<std::string>& args, size_t want, Args& a) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--runs" && i + 1 < args.size())
      a.runs = std::max(1, std::atoi(args[++i].c_str()));
    else if (args[i] == "--program" && i + 1 < args.size())
      programOption = args[++i];
    else if (args[i] == "--ext" && i + 1 < args.size())
      a.ext = args[++i];
    else
      a.paths.push_back(args[i]);
  }
  return a.paths.size() == want;
}

std::string folderText(const std::string& dir) { return IncludeTrailingPathDelimiter(fs::absolute(dir).lexically_normal().string()); }

std::string loadAverages() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A line in the form of the paired figures: median, count and range of the values.
void spreadLine(const std::string& name, double scale, const std::vector<double>& v, const char* unit,
                const std::string& who, const char* kind) {
  if (v.empty()) return;
  std::printf("%s: %.4g %s  # %s, median of %zu, range %.4g-%.4g; %s\n", name.c_str(), vep::bench::median(v) * scale,
              unit, who.c_str(), v.size(), *std::min_element(v.begin(), v.end()) * scale,
              *std::max_element(v.begin(), v.end()) * scale, kind);
}

// The rows the scan of Dir gives without a window.
std::vector<renamer::PhotoRow> headlessRows(const std::string& dir, const std::string& ext) {
  renamer::Model model;
  model.Config.Source = dir;
  model.Config.Recurse = true;
  model.Config.FilterExt = ext;
  model.ScanWithConfig();
  return model.Rows();
}

int windowScan(const std::vector<std::string>& args) {
  Args a;
  if (!parse(args, 1, a)) {
    std::fprintf(stderr, "usage: vep-bench window-scan DIR [--runs N] [--ext FILTER] [--program PATH]\n");
    return 2;
  }
  const std::string dir = folderText(a.paths[0]);
  const std::vector<std::string> headless = {besideBench("vep-bench-scan"), "scan", dir, "--list", "--ext", a.ext};
  Window w("[All]\nin_src=" + dir + "\n[Scan]\nRecurse=1\nFilter_ext=" + a.ext + "\n");
  if (!w.start()) return 1;
  const std::vector<renamer::PhotoRow> rows = headlessRows(dir, a.ext);
  std::printf("# %zu files under %s (%zu rows); the window on its own X server against %s; load averages %s\n",
              jpegsUnder(dir).size(), dir.c_str(), rows.size(), headless[0].c_str(), loadAverages().c_str());
  vep::bench::PairedRuns r;
  std::vector<double> fills, scanAndFill, ratios;
  for (int i = -1; i < a.runs; ++i) {  // run -1 warms all three
    const double ours = w.scan();
    if (ours < 0 || !w.listFilled()) return std::fprintf(stderr, "window-scan: the window's scan did not end with rows\n"), 1;
    const vep::bench::PeerRun theirs = vep::bench::runPeerProcess(headless);
    if (!theirs.ok) return std::fprintf(stderr, "window-scan: %s failed\n", headless[0].c_str()), 1;
    const double fill = w.fillList(rows);
    if (i < 0) continue;
    r.ours.push_back(ours);
    r.theirs.push_back(theirs.seconds);
    fills.push_back(fill);
    scanAndFill.push_back(theirs.seconds + fill);
    ratios.push_back(ours / (theirs.seconds + fill));
  }
  vep::bench::reportPaired("window_scan", "vep-bench-scan scan --list", kWindowKind, r);
  spreadLine("window_scan_list_fill_ms", 1000, fills, "ms",
             "the headless rows put into the window's list control offscreen and painted, in this process", kFillKind);
  spreadLine("window_scan_scan_and_fill_ms", 1000, scanAndFill, "ms",
             "the headless scan plus the list's fill of the same round", kWindowKind);
  spreadLine("window_scan_vs_scan_and_fill", 1, ratios, "x",
             "the window / (the headless scan + the list's fill) of the same round, median of per-round ratios, "
             "target at most 1.5",
             kWindowKind);
  std::printf("# load averages at the end %s\n", loadAverages().c_str());
  return 0;
}

int windowRun(const std::vector<std::string>& args) {
  Args a;
  a.runs = 3;
  if (!parse(args, 2, a)) {
    std::fprintf(stderr, "usage: vep-bench window-run SRC DST [--runs N] [--program PATH]\n");
    return 2;
  }
  const std::string src = folderText(a.paths[0]);
  const std::string dst = vep::bench::claimOutputFolder(a.paths[1], {".headless"}, src, "window-run");
  if (dst.empty()) return 1;
  const std::string theirDst = dst + ".headless";
  const std::vector<std::string> headless = {vep::bench::benchProgram(), "run-step", src, theirDst};
  // Copy mode, the year-folder name format, rotation and date write-back on, as run-step sets them.
  Window w("[All]\nin_src=" + src + "\nin_dst=" + dst + "/\nin_hdr=DSC\nMode=2\n[Scan]\nRecurse=1\nFilter_ext=.jpg;.jpeg\n"
           "[Rename]\nCorrectDatetime=1\nAutoRotate=1\nMode=2\n");
  if (!w.start() || !w.setHourShift(1)) return 1;
  auto clean = [&] {
    std::error_code ec;
    fs::remove_all(dst, ec);
    fs::remove_all(theirDst, ec);
  };
  std::printf("# %zu files under %s; the window's scan and run on its own X server against %s run-step; load averages %s\n",
              jpegsUnder(src).size(), src.c_str(), headless[0].c_str(), loadAverages().c_str());
  vep::bench::PairedRuns r;
  // run-step exits with 1 when a picture failed a step, which both sides then report alike: its lines
  // name the pictures, and the job is timed and compared all the same.
  vep::bench::PeerOptions headlessOptions;
  headlessOptions.stdoutFile = dst + ".failed";
  for (int i = -1; i < a.runs; ++i) {
    clean();
    const double scan = w.scan(), run = scan < 0 ? -1 : w.run();
    if (run < 0) return std::fprintf(stderr, "window-run: the window's run did not end\n"), 1;
    const vep::bench::PeerRun theirs = vep::bench::runPeerProcess(headless, headlessOptions);
    if (theirs.exitStatus != 0 && theirs.exitStatus != 1) {
      vep::bench::reportFailure(headless, theirs);
      return std::fprintf(stderr, "window-run: run-step did not run to its end\n"), 1;
    }
    if (i < 0) continue;
    r.ours.push_back(scan + run);
    r.theirs.push_back(theirs.seconds);
  }
  std::ifstream failedLines(headlessOptions.stdoutFile);
  size_t failed = 0;
  for (std::string line; std::getline(failedLines, line);)
    if (line.rfind("failed: ", 0) == 0 && ++failed <= 20) std::printf("# %s\n", line.c_str());
  if (failed > 0) std::printf("# %zu red lines in the headless run, the pictures named above\n", failed);
  std::remove(headlessOptions.stdoutFile.c_str());
  // Both did the same job: the same files with the same bytes.
  const std::vector<std::string> ours = jpegsUnder(dst), theirs = jpegsUnder(theirDst);
  size_t differ = ours == theirs && !ours.empty() ? 0 : 1;
  if (ours != theirs) {
    std::vector<std::string> onlyOurs, onlyTheirs;
    std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
    std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(onlyTheirs));
    for (size_t i = 0; i < onlyOurs.size() && i < 10; ++i) std::printf("# only the window's: %s\n", onlyOurs[i].c_str());
    for (size_t i = 0; i < onlyTheirs.size() && i < 10; ++i) std::printf("# only the headless run's: %s\n", onlyTheirs[i].c_str());
  }
  for (size_t i = 0; differ == 0 && i < ours.size(); ++i)
    if (!vep::bench::sameContents(dst + "/" + ours[i], theirDst + "/" + theirs[i])) {
      std::printf("# different bytes: %s\n", ours[i].c_str());
      ++differ;
    }
  std::printf("# checked %zu files in each tree: %s\n", ours.size(), differ ? "DIFFERENT" : "the same names and bytes");
  vep::bench::reportPaired("window_run", "vep-bench run-step", kWindowKind, r);
  std::printf("# load averages at the end %s\n", loadAverages().c_str());
  clean();
  vep::bench::releaseOutputFolder(dst);
  return differ ? 1 : 0;
}

}  // namespace

VEP_BENCH("window-scan", "DIR [--runs N] [--ext FILTER] [--program PATH]", windowScan);
VEP_BENCH("window-run", "SRC DST [--runs N] [--program PATH]", windowRun);
