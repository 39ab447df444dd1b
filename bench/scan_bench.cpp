// vep-bench scan: the renamer's scan (default filters, recursion on) over a folder of pictures, in one
// pass: the rate of the scan and the time of the whole process.
//
// With --jhead the benchmark is instead a comparison of whole processes: our scan of the folder
// printing its rows (scan DIR --list, run by vep-bench-scan when it is built beside: the same scan in a
// program that holds nothing else, statically linked) against jhead listing the same JPEG files, both
// printing to /dev/null, runs interleaved; --cold drops the JPEG files' own pages from the page cache
// before every run (file pages only: the folders, the inodes and both programs stay cached).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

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
  return 0;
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
