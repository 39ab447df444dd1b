#pragma once
// vep-bench: one sub-command per benchmark. Each benchmark registers itself
// with VEP_BENCH and prints its figures as lines "name: value unit".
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
}  // namespace vep::bench

#define VEP_BENCH_CAT2(a, b) a##b
#define VEP_BENCH_CAT(a, b) VEP_BENCH_CAT2(a, b)
#define VEP_BENCH(name, usage, fn) \
  static ::vep::bench::Registration VEP_BENCH_CAT(vepBenchReg_, __LINE__)(name, usage, fn)
