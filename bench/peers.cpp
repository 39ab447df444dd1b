// Peer programs run as child processes for the benchmarks.
#include "bench/peers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "bench/bench.h"

extern char** environ;

namespace vep::bench {

PeerRun runPeerProcess(const std::vector<std::string>& argv, const PeerOptions& options) {
  PeerRun run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  if (options.singleThread) env.emplace_back("MAGICK_THREAD_LIMIT=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  if (::wait4(pid, &status, 0, &run.usage) != pid) return run;
  run.seconds = secondsSince(start);
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.exitStatus = exitStatus;
  run.ok = exitStatus == 0 || (options.warningsExitTwo && exitStatus == 2);
  return run;
}

double runPeer(const std::vector<std::string>& argv, const PeerOptions& options) {
  const PeerRun run = runPeerProcess(argv, options);
  return run.ok ? run.seconds : -1;
}

double bestPeer(int passes, const std::vector<std::string>& argv, const PeerOptions& options) {
  double t = 1e30;
  for (int i = 0; i < passes; ++i) {
    const double one = runPeer(argv, options);
    if (one < 0) return -1;
    t = std::min(t, one);
  }
  return t;
}

namespace {
bool canMeasurePeak() {
  static const bool haveTime = ::access("/usr/bin/time", X_OK) == 0;
  return haveTime;
}
}  // namespace

double peakMegabytesAlone(const std::vector<std::string>& argv, const PeerOptions& options) {
  if (!canMeasurePeak()) return -1;
  const std::string report = "/tmp/vep-bench-peak-" + std::to_string(::getpid());
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
  timed.insert(timed.end(), argv.begin(), argv.end());
  const PeerRun run = runPeerProcess(timed, options);
  std::ifstream in(report);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;  // after a line on a failing exit status
  std::remove(report.c_str());
  return run.ok && !last.empty() ? std::atof(last.c_str()) / 1024 : -1;  // %M is in KiB
}

bool runInterleaved(const std::vector<std::string>& ours, const std::vector<std::string>& theirs, int runs,
                    PairedRuns& out, const InterleavedOptions& options) {
  auto prepare = [&](bool ourSide) {
    const std::function<bool()>& side = ourSide ? options.prepareOurs : options.prepareTheirs;
    return (!options.prepare || options.prepare()) && (!side || side());
  };
  auto one = [&](bool ourSide) {
    if (!prepare(ourSide)) return PeerRun{};
    return runPeerProcess(ourSide ? ours : theirs, ourSide ? options.ours : options.theirs);
  };
  if (options.warm) {
    one(true);
    one(false);
  }
  for (int i = 0; i < runs; ++i) {
    const PeerRun a = one(true);
    const PeerRun b = one(false);
    if (!a.ok || !b.ok) {
      std::fprintf(stderr, "%s failed\n", (a.ok ? theirs : ours).front().c_str());
      return false;
    }
    out.ours.push_back(a.seconds);
    out.theirs.push_back(b.seconds);
  }
  // The peak memory of one more run of each. Not from the timed runs: a child started from this
  // program begins as a copy of it, and the system counts that copy's pages as the child's.
  if (!canMeasurePeak()) return true;  // no further run, so the files hold the last timed runs' results
  for (bool ourSide : {true, false}) {
    if (!prepare(ourSide)) return false;
    const double mb = peakMegabytesAlone(ourSide ? ours : theirs, ourSide ? options.ours : options.theirs);
    if (mb >= 0) (ourSide ? out.oursMb : out.theirsMb).push_back(mb);
  }
  return true;
}

std::string selfProgram() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, size_t(n)) : std::string("vep-bench");
}

std::string benchProgram() {
  const std::string self = selfProgram();
  return self.substr(0, self.rfind('/') + 1) + "vep-bench";
}

bool sameContents(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

}  // namespace vep::bench
