// vep-bench rotate FILE OUT [OP [RUNS]]: the renamer's lossless rotation of a copy of FILE (the
// transform OP, 0 to 8, default 6: a quarter turn clockwise; EXIF orientation reset, dimensions and
// thumbnail turned) against jpegtran -copy all with the same transform and -trim.
//
// vep-bench writeback FILE OUT "yyyy:mm:dd hh:mm:ss" [RUNS]: the renamer's date write-back into
// DateTime and DateTimeOriginal of a copy of FILE against exiv2 setting the same two tags.
//
// Whole process against whole process: a process of this program that does the renamer's one step
// (rotate-step, writeback-step) and the peer run in turn, each measured from its start to its exit,
// each on a fresh copy of FILE (made before its run, not counted: OUT for ours, OUT.exiv2.jpg for
// exiv2; jpegtran reads FILE and writes OUT.jpegtran.jpg); the peak resident memory is that of one
// further run of each process alone. Afterwards OUT holds the result of our step, the peer's file
// that of the peer. The figures are the medians of RUNS interleaved runs (default 15) with their
// spread and the median of the per-pair ratios.
#include <unistd.h>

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
bool copyTo(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  // A read-only original (a sample file) gives a copy that the step may change.
  if (!ec) std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
  if (ec) std::fprintf(stderr, "cannot copy %s to %s: %s\n", from.c_str(), to.c_str(), ec.message().c_str());
  return !ec;
}

const char* const kJpegtranOps[9] = {"", "", "-flip horizontal", "-flip vertical", "-transpose", "-transverse",
                                     "-rotate 90", "-rotate 180", "-rotate 270"};

// Interleaved runs of our step and the peer's, each on a fresh copy of File (the copies not timed);
// each side's copy is made before its own runs only, so that it keeps that side's last result.
int sideBySide(const char* ourName, const char* peerName, const std::string& file, const std::string& ourCopy,
               const std::string& peerCopy, const std::vector<std::string>& ours, const std::vector<std::string>& peer,
               int runs) {
  vep::bench::InterleavedOptions options;
  options.warm = false;
  options.prepareOurs = [&] { return copyTo(file, ourCopy); };
  if (!peerCopy.empty()) options.prepareTheirs = [&] { return copyTo(file, peerCopy); };
  vep::bench::PairedRuns r;
  if (!vep::bench::runInterleaved(ours, peer, runs, r, options)) return 1;
  vep::bench::reportPaired(ourName, peerName, vep::bench::kWholeProcess, r);
  return 0;
}

int runsOf(const std::vector<std::string>& args, size_t at) {
  return args.size() > at ? std::max(1, std::atoi(args[at].c_str())) : 15;
}

int rotate(const std::vector<std::string>& args) {
  int op = renamer::kRotate90;
  if (args.size() >= 3) op = std::atoi(args[2].c_str());
  if (args.size() < 2 || args.size() > 4 || op < 0 || op > 8 || op == 1) {
    std::fprintf(stderr, "usage: vep-bench rotate FILE OUT [OP: 0, 2 to 8 [RUNS]]\n");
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
  return sideBySide("rotate", "jpegtran", file, out, "", {vep::bench::selfProgram(), "rotate-step", out, std::to_string(op)}, jpegtran,
                    runsOf(args, 3));
}

int writeback(const std::vector<std::string>& args) {
  if (args.size() < 3 || args.size() > 4 || args[2].size() != 19) {
    std::fprintf(stderr, "usage: vep-bench writeback FILE OUT \"yyyy:mm:dd hh:mm:ss\" [RUNS]\n");
    return 2;
  }
  const std::string& file = args[0];
  const std::string& out = args[1];
  const std::string& date = args[2];
  const std::string copy = out + ".exiv2.jpg";
  return sideBySide("writeback", "exiv2", file, out, copy, {vep::bench::selfProgram(), "writeback-step", out, date},
                    {"exiv2", "-M", "set Exif.Image.DateTime Ascii " + date, "-M",
                     "set Exif.Photo.DateTimeOriginal Ascii " + date, "modify", copy},
                    runsOf(args, 3));
}

// The measured steps, each the whole work of its process.
int rotateStep(const std::vector<std::string>& args) {
  if (args.size() != 2) return 2;
  std::string why;
  if (renamer::NewJpegEditor()->Transform(args[0], renamer::TransformCode(std::atoi(args[1].c_str())), why)) return 0;
  std::fprintf(stderr, "rotate: %s: %s\n", args[0].c_str(), why.c_str());
  return 1;
}

int writebackStep(const std::vector<std::string>& args) {
  if (args.size() != 2) return 2;
  std::string why;
  if (renamer::NewJpegEditor()->WriteDate(args[0], args[1], why)) return 0;
  std::fprintf(stderr, "writeback: %s: %s\n", args[0].c_str(), why.c_str());
  return 1;
}

VEP_BENCH("rotate", "FILE OUT [OP [RUNS]]", rotate);
VEP_BENCH("writeback", "FILE OUT \"yyyy:mm:dd hh:mm:ss\" [RUNS]", writeback);
VEP_BENCH("rotate-step", "FILE OP", rotateStep);
VEP_BENCH("writeback-step", "FILE \"yyyy:mm:dd hh:mm:ss\"", writebackStep);
}  // namespace
