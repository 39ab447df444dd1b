#pragma once
// The peer programs the benchmarks set our figures beside, run as child processes: their times
// include their process start.
#include <sys/resource.h>

#include <string>
#include <vector>

namespace vep::bench {

struct PeerOptions {
  // Where the peer's standard output goes; its errors always go to /dev/null.
  std::string stdoutFile = "/dev/null";
  // ImageMagick on one thread (MAGICK_THREAD_LIMIT=1), as our codecs run.
  bool singleThread = false;
  // djpeg and cjpeg exit with 2 after mere warnings.
  bool warningsExitTwo = false;
};

struct PeerRun {
  bool ok = false;       // started, and exited with success
  double seconds = 0;    // wall time from the start to the exit
  rusage usage{};        // the child's own resources (its peak resident memory)
};

PeerRun runPeerProcess(const std::vector<std::string>& argv, const PeerOptions& options = {});
// The peer's seconds, or -1 when it cannot be run or fails.
double runPeer(const std::vector<std::string>& argv, const PeerOptions& options = {});
// The best of Passes runs, or -1 when one fails.
double bestPeer(int passes, const std::vector<std::string>& argv, const PeerOptions& options = {});

}  // namespace vep::bench
