// vep-bench scan: the renamer's scan (default filters, recursion on) over a folder of pictures, in one
// pass: the rate of the scan and the time of the whole process.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/fmainvep/renamer.h"
#include "bench/bench.h"
#include "platform/sysutils.h"

namespace {
int scanBench(const std::vector<std::string>& args) {
  renamer::Model model;
  model.Config.Recurse = true;
  model.Config.FilterExt = ".jpg;.jpeg;";
  bool list = false;
  std::string dir;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--list") {
      list = true;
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
  if (list)
    for (const renamer::PhotoRow& row : model.Rows()) {
      const std::vector<std::string> cols = row.Columns();
      for (size_t c = 0; c < cols.size(); ++c) std::printf("%s%s", c ? "\t" : "", cols[c].c_str());
      std::printf("\n");
    }
  const double rows = double(model.Rows().size());
  vep::bench::figure("rows_per_second", seconds > 0 ? rows / seconds : 0, "rows/s");
  vep::bench::figure("rows", rows, "rows");
  vep::bench::figure("process_seconds", vep::bench::secondsSinceStart(), "s");
  return 0;
}
}  // namespace

VEP_BENCH("scan", "DIR [--format 0|1|2] [--hdr TEXT] [--shift H:M] [--list]", scanBench);
