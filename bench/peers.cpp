// Peer programs run as child processes for the benchmarks.
#include "bench/peers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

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

}  // namespace vep::bench
