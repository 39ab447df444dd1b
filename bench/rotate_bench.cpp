// vep-bench rotate FILE OUT [OP]: copies FILE to OUT, then transforms OUT in place as the renamer does
// (the lossless transform OP, 0 to 8, default 6: a quarter turn clockwise; EXIF orientation reset and
// thumbnail rebuilt). Side by side in the same run: jpegtran -copy all with the same transform and
// -trim, from FILE into OUT.jpegtran.jpg.
//
// vep-bench writeback FILE OUT "yyyy:mm:dd hh:mm:ss": copies FILE to OUT, then writes the date into
// OUT's DateTime and DateTimeOriginal as the renamer does. Side by side: exiv2 setting the same two
// tags in a copy OUT.exiv2.jpg.
//
// Each prints its milliseconds (the copy not counted) and the peak resident memory of the process
// that did the work (this one; the peer's own process); the peers' times include their start. The
// peer runs first: a child started later would be charged this process's peak as its own.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/fmainvep/renamer.h"
#include "bench/bench.h"
#include "bench/peers.h"

namespace {
using vep::bench::Clock;
using vep::bench::msSince;

double peakMegabytes(const rusage& u) { return double(u.ru_maxrss) / 1024.0; }  // ru_maxrss is in KiB

// Runs a peer with its output thrown away; false when it cannot be run or fails.
bool runPeer(const std::vector<std::string>& argv, double& ms, double& peakMb) {
  const vep::bench::PeerRun run = vep::bench::runPeerProcess(argv);
  ms = run.seconds * 1000;
  peakMb = peakMegabytes(run.usage);
  return run.ok;
}

bool copyTo(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) std::fprintf(stderr, "cannot copy %s to %s: %s\n", from.c_str(), to.c_str(), ec.message().c_str());
  return !ec;
}

void ours(const char* name, double ms) {
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  vep::bench::figure(name, ms, "ms");
  vep::bench::figure(std::string(name) + " peak memory", peakMegabytes(self), "MB");
}

void peer(const char* name, const std::vector<std::string>& argv, const char* package) {
  double ms = 0, peakMb = 0;
  if (!runPeer(argv, ms, peakMb)) {
    std::fprintf(stderr, "%s could not be run (Debian package %s)\n", argv[0].c_str(), package);
    return;
  }
  vep::bench::figure(name, ms, "ms");
  vep::bench::figure(std::string(name) + " peak memory", peakMb, "MB");
}

const char* const kJpegtranOps[9] = {"", "", "-flip horizontal", "-flip vertical", "-transpose", "-transverse",
                                     "-rotate 90", "-rotate 180", "-rotate 270"};

int rotate(const std::vector<std::string>& args) {
  int op = renamer::kRotate90;
  if (args.size() == 3) op = std::atoi(args[2].c_str());
  if (args.size() < 2 || args.size() > 3 || op < 0 || op > 8 || op == 1) {
    std::fprintf(stderr, "usage: vep-bench rotate FILE OUT [OP: 0, 2 to 8]\n");
    return 2;
  }
  const std::string& file = args[0];
  const std::string& out = args[1];
  std::vector<std::string> jpegtran = {"jpegtran", "-copy", "all"};
  const std::string opText = kJpegtranOps[op];
  if (!opText.empty()) {
    const size_t blank = opText.find(' ');
    jpegtran.push_back(opText.substr(0, blank));
    if (blank != std::string::npos) jpegtran.push_back(opText.substr(blank + 1));
    jpegtran.push_back("-trim");
  }
  for (const std::string& a : {std::string("-outfile"), out + ".jpegtran.jpg", file}) jpegtran.push_back(a);
  peer("jpegtran", jpegtran, "libjpeg-turbo-progs");

  if (!copyTo(file, out)) return 1;
  std::string why;
  const auto start = Clock::now();
  const bool done = renamer::NewJpegEditor()->Transform(out, renamer::TransformCode(op), why);
  const double ms = msSince(start);
  if (!done) {
    std::fprintf(stderr, "rotate: %s: %s\n", out.c_str(), why.c_str());
    return 1;
  }
  ours("rotate", ms);
  return 0;
}

int writeback(const std::vector<std::string>& args) {
  if (args.size() != 3 || args[2].size() != 19) {
    std::fprintf(stderr, "usage: vep-bench writeback FILE OUT \"yyyy:mm:dd hh:mm:ss\"\n");
    return 2;
  }
  const std::string& file = args[0];
  const std::string& out = args[1];
  const std::string& date = args[2];
  const std::string copy = out + ".exiv2.jpg";
  if (!copyTo(file, copy)) return 1;
  peer("exiv2", {"exiv2", "-M", "set Exif.Image.DateTime Ascii " + date, "-M",
                 "set Exif.Photo.DateTimeOriginal Ascii " + date, "modify", copy},
       "exiv2");

  if (!copyTo(file, out)) return 1;
  std::string why;
  const auto start = Clock::now();
  const bool done = renamer::NewJpegEditor()->WriteDate(out, date, why);
  const double ms = msSince(start);
  if (!done) {
    std::fprintf(stderr, "writeback: %s: %s\n", out.c_str(), why.c_str());
    return 1;
  }
  ours("writeback", ms);
  return 0;
}

VEP_BENCH("rotate", "FILE OUT [OP]", rotate);
VEP_BENCH("writeback", "FILE OUT \"yyyy:mm:dd hh:mm:ss\"", writeback);
}  // namespace
