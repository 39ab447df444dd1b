// vep-bench scan: the renamer's scan (default filters, recursion on) over a folder of pictures, in one
// pass: the rate of the scan and the time of the whole process.
//
// With --jhead the benchmark is instead a comparison of whole processes: our scan of the folder
// printing its rows (scan DIR --list, run by vep-bench-scan when it is built beside: the same scan in a
// program that holds nothing else, statically linked) against jhead listing the same JPEG files, both
// printing to /dev/null, runs interleaved; --cold drops the JPEG files' own pages from the page cache
// before every run (file pages only: the folders, the inodes and both programs stay cached). Then the
// rows of one more run of ours are checked against what jhead and exiftool read in the same files:
// each file's camera (make cut or padded to 5, model; trailing blanks aside) and shooting date
// (DateTimeOriginal, else the date jhead shows and exiftool's ModifyDate) with both, its orientation
// with exiftool; a file whose rows differ fails the benchmark.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "bench/bench.h"
#include "bench/peers.h"
#include "platform/sysutils.h"

namespace {
namespace fs = std::filesystem;

// The JPEG files under dir, in name order: what jhead is given on its command line.
std::vector<std::string> jpegsUnder(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string ext = LowerCase(it->path().extension().string());
    if (ext == ".jpg" || ext == ".jpeg") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Drops the files' pages from the page cache, so that the next reader finds their contents on the
// disk. Their folders' entries and inodes stay cached: the system keeps no per-file handle on those.
void dropCached(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Our side of the comparison: the scan-only program built beside this one (the same scan, without the
// picture libraries' start-up), else this program.
std::string scanProgram() {
  const std::string self = vep::bench::selfProgram();
  const std::string sibling = self.substr(0, self.rfind('/') + 1) + "vep-bench-scan";
  return ::access(sibling.c_str(), X_OK) == 0 ? sibling : self;
}

// ---------------------------------------------------------------------------------------------
// The rows against the peers' readings

// What a row shows of a file, or what it should show as a peer reads the file.
struct Shown {
  std::string camera, date, orientation;
  bool seen = false;  // by that side
};

std::vector<std::string> split(const std::string& line, char at) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == at)
      fields.emplace_back();
    else
      fields.back().push_back(c);
  }
  return fields;
}

std::string normal(const std::string& path) { return fs::path(path).lexically_normal().string(); }

// The camera and original date columns as the scan makes them of these tag texts.
std::string cameraOf(const std::string& make, const std::string& model) {
  return make.empty() && model.empty() ? "" : TrimRight(PadRightBlank(make, 5) + " " + model);
}
std::string dateOf(const std::string& text) {
  TDateTime date = 0;
  return TryParseExifDateTime(text, date) ? DateTimeToDisplay(date) : "????";
}

// Runs Argv with its standard output into a file of its own and gives that output's lines.
bool outputLines(const std::vector<std::string>& argv, std::vector<std::string>& lines) {
  vep::bench::PeerOptions o;
  o.stdoutFile = (fs::temp_directory_path() / ("vep-bench-scan-rows-" + std::to_string(::getpid()) + ".txt")).string();
  const vep::bench::PeerRun run = vep::bench::runPeerProcess(argv, o);
  if (!run.ok) vep::bench::reportFailure(argv, run);
  std::ifstream in(o.stdoutFile);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::remove(o.stdoutFile.c_str());
  return run.ok;
}

// Whether the rows of one more run of Ours show each JPEG file under Dir as jhead and exiftool read it;
// the first files that differ are named on standard error.
bool sameRowsAsPeers(const std::vector<std::string>& ours, const std::vector<std::string>& jhead, const std::string& dir) {
  std::map<std::string, Shown> rows, byJhead, byExiftool;
  std::vector<std::string> lines;
  if (!outputLines(ours, lines)) return false;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = split(line, '\t');  // name, folder, camera, orientation, size, date, ...
    if (f.size() == 8) rows[normal(f[1] + f[0])] = {TrimRight(f[2]), f[5].rfind("????", 0) == 0 ? "????" : f[5], f[3], true};
  }
  // jhead: a block of "Label : value" lines a file; a camera's lines and its date only when it has them.
  lines.clear();
  if (!outputLines(jhead, lines)) return false;
  std::string file, make, model;
  for (const std::string& line : lines) {
    const size_t colon = line.find(" : ");
    const std::string label = TrimRight(line.substr(0, colon)), value = colon == std::string::npos ? "" : line.substr(colon + 3);
    if (label == "File name") {
      file = normal(value);
      make.clear();
      model.clear();
      byJhead[file] = {"", "????", "", true};
    }
    if (label == "Camera make") make = value;
    if (label == "Camera model") model = value;
    if (label == "Date/Time") byJhead[file].date = dateOf(value);
    if (!file.empty()) byJhead[file].camera = cameraOf(make, model);
  }
  // exiftool: the tags of the EXIF block alone, "-" for those missing.
  lines.clear();
  if (!outputLines({"exiftool", "-q", "-q", "-r", "-n", "-f", "-ext", "jpg", "-ext", "jpeg", "-p",
                    "$Directory/$FileName\t$IFD0:Make\t$IFD0:Model\t$ExifIFD:DateTimeOriginal\t$IFD0:ModifyDate\t"
                    "$IFD0:Orientation",
                    dir},
                   lines))
    return false;
  for (const std::string& line : lines) {
    std::vector<std::string> f = split(line, '\t');
    if (f.size() != 6) continue;
    for (std::string& v : f) v = v == "-" ? "" : v;
    static const std::map<std::string, std::string> kTurns = {
        {"1", "Normal"}, {"3", "Rotated 180°"}, {"6", "CounterClockwise 90°"}, {"8", "Clockwise 90°"}};
    const auto turn = kTurns.find(f[5]);
    byExiftool[normal(f[0])] = {cameraOf(TrimRight(f[1]), TrimRight(f[2])), dateOf(dateOf(f[3]) != "????" ? f[3] : f[4]),
                                turn == kTurns.end() ? "" : turn->second, true};
  }
  int differ = 0;
  for (const std::string& f : jpegsUnder(dir)) {
    const Shown& row = rows[normal(f)];
    const Shown &j = byJhead[normal(f)], &e = byExiftool[normal(f)];
    const bool same = row.seen && j.seen && e.seen && row.camera == j.camera && row.camera == e.camera &&
                      row.date == j.date && row.date == e.date && row.orientation == e.orientation;
    if (!same && ++differ <= 10)
      std::fprintf(stderr, "scan: %s: [%s|%s|%s] against jhead's [%s|%s] and exiftool's [%s|%s|%s]\n", f.c_str(),
                   row.camera.c_str(), row.date.c_str(), row.orientation.c_str(), j.camera.c_str(), j.date.c_str(),
                   e.camera.c_str(), e.date.c_str(), e.orientation.c_str());
  }
  std::printf("# rows of %zu files checked against jhead and exiftool: %s\n", rows.size(),
              differ ? "DIFFERENT" : "the same cameras, dates and orientations");
  return differ == 0;
}

int againstJhead(const std::string& dir, int runs, bool cold) {
  const std::vector<std::string> files = jpegsUnder(dir);
  if (files.empty()) {
    std::fprintf(stderr, "scan: no JPEG files under %s\n", dir.c_str());
    return 1;
  }
  std::vector<std::string> jhead = {"jhead"};
  jhead.insert(jhead.end(), files.begin(), files.end());
  const std::vector<std::string> ours = {scanProgram(), "scan", dir, "--list"};
  std::printf("# %zu JPEG files under %s, %s; ours is %s\n", files.size(), dir.c_str(),
              cold ? "cold: the files' own pages dropped from the page cache before every run (file pages only: "
                     "folders, inodes and both programs stay cached)"
                   : "warm: one unmeasured run of each first",
              ours[0].c_str());
  vep::bench::InterleavedOptions options;
  options.warm = !cold;
  if (cold)
    options.prepare = [&] {
      dropCached(files);
      return true;
    };
  vep::bench::PairedRuns r;
  if (!vep::bench::runInterleaved(ours, jhead, runs, r, options)) return 1;
  vep::bench::reportPaired(cold ? "scan_cold" : "scan_warm", "jhead", vep::bench::kWholeProcess, r);
  return sameRowsAsPeers(ours, jhead, dir) ? 0 : 1;
}

int scanBench(const std::vector<std::string>& args) {
  renamer::Model model;
  model.Config.Recurse = true;
  model.Config.FilterExt = ".jpg;.jpeg;";
  bool list = false, jhead = false, cold = false;
  int runs = 11;
  std::string dir;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--list") {
      list = true;
    } else if (a == "--jhead") {
      jhead = true;
    } else if (a == "--cold") {
      cold = true;
    } else if (a == "--runs" && hasValue) {
      runs = std::max(1, std::atoi(args[++i].c_str()));
    } else if (a == "--format" && hasValue) {
      model.Config.NameFormat = StrToIntDef(args[++i], -99);
      if (model.Config.NameFormat < 0 || model.Config.NameFormat > 2) {
        std::fprintf(stderr, "scan: --format takes 0, 1 or 2\n");
        return 2;
      }
    } else if (a == "--hdr" && hasValue) {
      model.Config.Header = args[++i];
    } else if (a == "--shift" && hasValue) {
      // A leading minus signs the whole shift: "-0:30" is half an hour back, "-1:30" ninety minutes.
      std::string shift = args[++i];
      const bool back = !shift.empty() && shift[0] == '-';
      if (back) shift.erase(0, 1);
      const size_t colon = shift.find(':');
      int hours = 0, minutes = 0;
      if (colon == std::string::npos || !TryStrToInt(shift.substr(0, colon), hours) ||
          !TryStrToInt(shift.substr(colon + 1), minutes) || hours < 0 || minutes < 0) {
        std::fprintf(stderr, "scan: --shift takes H:M, such as -1:30\n");
        return 2;
      }
      model.Config.HourShift = back ? -hours : hours;
      model.Config.MinuteShift = back ? -minutes : minutes;
    } else if (dir.empty() && a.rfind("--", 0) != 0) {
      dir = a;
    } else {
      std::fprintf(stderr, "scan: unexpected argument %s\n", a.c_str());
      return 2;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "scan: a folder is needed\n");
    return 2;
  }
  if (jhead) return againstJhead(dir, runs, cold);
  model.Config.Source = dir;
  bool failed = false;
  model.LogSink = [&](const renamer::LogRecord& r) { failed = failed || r.Colour == renamer::kLogError; };

  const auto start = std::chrono::steady_clock::now();
  model.ScanWithConfig();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "scan: %s cannot be scanned\n", dir.c_str());
    return 1;
  }
  if (list) {
    // Nothing is written before the rows: their output takes a larger buffer, a few writes in all,
    // its pages given at once. (It lives as long as the program, as the output is flushed at its exit.)
    alignas(4096) static char outputBuffer[size_t(1) << 16];
    vep::detail::populatePages(outputBuffer, sizeof outputBuffer);
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    std::string line;  // one write of each row
    for (const renamer::PhotoRow& row : model.Rows()) {
      const std::string* cols[] = {&row.Name, &row.Dir,           &row.Camera,        &row.Orientation,
                                   &row.Size, &row.OriginalDate, &row.CorrectedDate, &row.NewName};
      line.clear();
      for (size_t c = 0; c < std::size(cols); ++c) (line += *cols[c]) += c + 1 < std::size(cols) ? '\t' : '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
  }
  const double rows = double(model.Rows().size());
  vep::bench::figure("rows_per_second", seconds > 0 ? rows / seconds : 0, "rows/s");
  vep::bench::figure("rows", rows, "rows");
  vep::bench::figure("process_seconds", vep::bench::secondsSinceStart(), "s");
  return 0;
}
}  // namespace

VEP_BENCH("scan", "DIR [--format 0|1|2] [--hdr TEXT] [--shift H:M] [--list] | DIR --jhead [--cold] [--runs N]",
          scanBench);
