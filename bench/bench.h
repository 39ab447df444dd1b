#pragma once
// vep-bench: one sub-command per benchmark. Each benchmark registers itself
// with VEP_BENCH and prints its figures as lines "name: value unit".
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vep::bench {
using Command = std::function<int(const std::vector<std::string>& args)>;
struct Registration {
  Registration(const char* name, const char* usage, Command run);
};
// Prints one figure line: "name: value unit".
void figure(const std::string& name, double value, const std::string& unit);
// Seconds since the process started running its own code (the program's static initialisation, just
// after the loader has mapped its libraries).
double secondsSinceStart();

// The picture size and repeat count that the pixel benchmarks take as
// "--width N --height N --passes N" (each a positive number).
struct SizeOptions {
  int width;
  int height;
  int passes;
};
bool parseSizeOptions(const std::vector<std::string>& args, SizeOptions& o);

// What the file benchmarks take: "FILE [--passes N]", or "--make OUT [--width W --height H]"
// to write a picture to run them on. Set Passes to the benchmark's default first.
struct FileOptions {
  std::string file, make;
  int passes = 1;
  int width = 6000, height = 4000;
};
void parseFileOptions(const std::vector<std::string>& args, FileOptions& o);

using Clock = std::chrono::steady_clock;
inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}
inline double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
// The middle of the values, the mean of the two middle ones of an even count; 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t half = v.size() / 2;
  return v.size() % 2 ? v[half] : (v[half - 1] + v[half]) / 2;
}
// The two kinds of comparison every figure beside a peer is one of.
inline constexpr const char* kWholeProcess = "whole process vs whole process, same input and output";
inline constexpr const char* kLibraryCall = "library call vs library call, same process, same pixels in memory";

// Paired runs of our work and the peer's, interleaved (ours, the peer's, ours, ...), so that a slow
// spell of the machine falls on both alike.
struct PairedRuns {
  std::vector<double> ours, theirs;  // seconds of each run
  std::vector<double> oursMb, theirsMb;  // peak resident megabytes of each side's process alone (whole process only)
};
// Prints the medians of both sides, their spread (lowest and highest run) and the median of the
// per-pair ratios ours / theirs, each line saying the comparison's kind:
//   NAME_ms: 12.3 ms  # ours, median of 11, range 11.9-13.0; KIND
//   NAME_peer_ms: 20.1 ms  # PEER, median of 11, range ...; KIND
//   NAME_ratio: 0.61 x  # median of per-pair ratios, range ...; KIND
// and the peak memory of each side when measured.
void reportPaired(const std::string& name, const std::string& peer, const char* kind, const PairedRuns& runs);

// The best seconds of Passes runs of F, which returns false when it fails; -1 then.
template <class F>
double bestSeconds(int passes, F&& f) {
  double t = 1e30;
  for (int i = 0; i < passes; ++i) {
    const auto start = Clock::now();
    if (!f()) return -1;
    t = std::min(t, secondsSince(start));
  }
  return t;
}
}  // namespace vep::bench

#define VEP_BENCH_CAT2(a, b) a##b
#define VEP_BENCH_CAT(a, b) VEP_BENCH_CAT2(a, b)
#define VEP_BENCH(name, usage, fn) \
  static ::vep::bench::Registration VEP_BENCH_CAT(vepBenchReg_, __LINE__)(name, usage, fn)
