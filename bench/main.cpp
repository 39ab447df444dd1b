#include "bench/bench.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace vep::bench {
namespace {
struct Entry {
  std::string usage;
  Command run;
};
std::map<std::string, Entry>& table() {
  static std::map<std::string, Entry> t;
  return t;
}
}  // namespace

Registration::Registration(const char* name, const char* usage, Command run) {
  table()[name] = Entry{usage, std::move(run)};
}

void figure(const std::string& name, double value, const std::string& unit) {
  std::printf("%s: %.6g %s\n", name.c_str(), value, unit.c_str());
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
  return args.size() % 2 == 0;
}
}  // namespace vep::bench

int main(int argc, char** argv) {
  using namespace vep::bench;
  if (argc < 2 || !table().count(argv[1])) {
    std::fprintf(stderr, "usage: vep-bench COMMAND [ARGS]\ncommands:\n");
    for (const auto& [name, e] : table()) std::fprintf(stderr, "  %s %s\n", name.c_str(), e.usage.c_str());
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  return table()[argv[1]].run(args);
}
