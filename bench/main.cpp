/*
 * Runs the benchmark sub-command named by the first argument and holds the option parsing and
 * figure printing that the benchmarks share. Registration objects fill a name-to-function table
 * during static initialisation, and main looks the name up there. In builds with a toolkit
 * program, a name not found replaces this process with that program, given the same arguments.
 * Command listings go to stderr and pass along the same way.
 */
#include "bench/bench.h"
#include "platform/memoryreuse.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace vep::bench {
namespace {
struct Entry {
  std::string usage;
  Command run;
};
// A local static is built on first use, so registrations in other source files can run before this
// file's own globals are initialised.
std::map<std::string, Entry>& table() {
  static std::map<std::string, Entry> t;
  return t;
}
}  // namespace

Registration::Registration(const char* name, const char* usage, Command run) {
  // A second registration under the same name replaces the first.
  table()[name] = Entry{usage, std::move(run)};
}

namespace {
// Set during static initialisation, before main runs, so time the loader spent earlier is not
// counted.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();
}  // namespace

double secondsSinceStart() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
}

void figure(const std::string& name, double value, const std::string& unit) {
  std::printf("%s: %.6g %s\n", name.c_str(), value, unit.c_str());
  std::fflush(stdout);
}
namespace {
struct Spread {
  double median, low, high;
};
Spread spreadOf(const std::vector<double>& v) {
  // Without this, an empty list would dereference the end iterator; it reports zeros instead.
  if (v.empty()) return {0, 0, 0};
  return {median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}
void pairedLine(const std::string& name, double scale, const std::vector<double>& v, const char* unit,
                const std::string& who, const char* kind) {
  const Spread s = spreadOf(v);
  // Scale converts units for display only: a median of 0.0125 s with scale 1000 prints as 12.5 ms.
  std::printf("%s: %.4g %s  # %s, median of %zu, range %.4g-%.4g; %s\n", name.c_str(), s.median * scale, unit,
              who.c_str(), v.size(), s.low * scale, s.high * scale, kind);
}
}  // namespace

void reportPaired(const std::string& name, const std::string& peer, const char* kind, const PairedRuns& runs) {
  pairedLine(name + "_ms", 1000, runs.ours, "ms", "ours", kind);
  pairedLine(name + "_peer_ms", 1000, runs.theirs, "ms", peer, kind);
  // Divides run by run before taking the median, so a slow spell hitting both sides of a pair
  // largely cancels out. Pairs with a zero peer time are skipped, so this line's count can be
  // below the number of runs.
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(runs.ours.size(), runs.theirs.size()); ++i)
    if (runs.theirs[i] > 0) ratios.push_back(runs.ours[i] / runs.theirs[i]);
  pairedLine(name + "_ratio", 1, ratios, "x", "ours / " + peer + ", median of per-pair ratios", kind);
  if (!runs.oursMb.empty()) pairedLine(name + "_peak_mb", 1, runs.oursMb, "MB", "ours, peak resident, own process", kind);
  if (!runs.theirsMb.empty())
    pairedLine(name + "_peer_peak_mb", 1, runs.theirsMb, "MB", peer + ", peak resident, its process alone", kind);
  std::fflush(stdout);
}

bool parseSizeOptions(const std::vector<std::string>& args, SizeOptions& o) {
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    const int v = std::atoi(args[i + 1].c_str());
    if (v <= 0) return false;
    if (args[i] == "--width") o.width = v;
    else if (args[i] == "--height") o.height = v;
    else if (args[i] == "--passes") o.passes = v;
    else return false;
  }
  // A lone trailing option fails here, as the loop reads whole pairs only; no arguments at all
  // succeed and keep the caller's defaults.
  return args.size() % 2 == 0;
}

void parseFileOptions(const std::vector<std::string>& args, FileOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    // An option that comes last without its value falls through to the final branch and is taken
    // as the file name.
    if (args[i] == "--make" && more) o.make = args[++i];
    else if ((args[i] == "--passes" || args[i] == "--runs") && more) o.passes = std::max(1, std::atoi(args[++i].c_str()));
    else if (args[i] == "--width" && more) o.width = std::atoi(args[++i].c_str());
    else if (args[i] == "--height" && more) o.height = std::atoi(args[++i].c_str());
    else o.file = args[i];
  }
}
}  // namespace vep::bench

namespace {
#ifdef VEP_BENCH_TOOLKIT_PROGRAM
// The sub-commands that need the window toolkit live in a program of their own beside this one, so
// that the metadata and scan benchmarks start without loading the toolkit's libraries.
std::string siblingProgram() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return VEP_BENCH_TOOLKIT_PROGRAM;
  // readlink writes no terminating zero, so the length comes from its result.
  std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1) + VEP_BENCH_TOOLKIT_PROGRAM;
}

// Replaces this process with the sibling program; returns only when it cannot be started.
void runSibling(std::vector<std::string> args) {
  const std::string program = siblingProgram();
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // These pointers refer into the strings of args, which must stay unchanged until execv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
}
#endif

void listCommands() {
  for (const auto& [name, e] : vep::bench::table()) std::fprintf(stderr, "  %s %s\n", name.c_str(), e.usage.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  using namespace vep::bench;
  // As the renamer does, so that our side is measured as users run it.
  vep::detail::keepFreedMemoryForReuse();
  const std::vector<std::string> all(argv + 1, argv + argc);
  // Asked by the program that forwards to this one: its usage lists these commands too.
  if (all.size() == 1 && all[0] == "--list-commands") {
    listCommands();
#ifdef VEP_BENCH_TOOLKIT_PROGRAM
    // A successful exec discards whatever stdio still holds.
    std::fflush(stderr);
    runSibling(all);  // and the commands of the programs it hands on to
#endif
    return 0;
  }
  if (argc >= 2 && table().count(argv[1])) {
    std::vector<std::string> args(argv + 2, argv + argc);
    return table()[argv[1]].run(args);
  }
#ifdef VEP_BENCH_TOOLKIT_PROGRAM
  if (argc >= 2) {
    runSibling(all);
    std::fprintf(stderr, "vep-bench: %s needs %s, which cannot be started\n", argv[1], siblingProgram().c_str());
    return 2;
  }
#endif
  std::fprintf(stderr, "usage: vep-bench COMMAND [ARGS]\ncommands:\n");
  listCommands();
#ifdef VEP_BENCH_TOOLKIT_PROGRAM
  std::fflush(stderr);
  // The exec happens in a child so that this process survives to return 2; waiting keeps the
  // listing complete before the exit.
  if (::fork() == 0) {
    runSibling({"--list-commands"});
    // Reached only if the exec failed; leaves without running the exit handlers inherited from the
    // parent.
    std::_Exit(0);
  }
  ::wait(nullptr);
#endif
  return 2;
}
