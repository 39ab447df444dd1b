#pragma once
// The peer programs the benchmarks set our figures beside, run as child processes: their times
// include their process start.
#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace vep::bench {

struct PeerOptions {
  // Where the peer's standard output goes. Its errors are kept in memory, for the reason of a failure.
  std::string stdoutFile = "/dev/null";
  // ImageMagick on one thread (MAGICK_THREAD_LIMIT=1), as our codecs run.
  bool singleThread = false;
  // djpeg and cjpeg exit with 2 after mere warnings.
  bool warningsExitTwo = false;
};

struct PeerRun {
  bool ok = false;       // started, and exited with success
  int exitStatus = -1;   // its exit status; -1 when it did not start or was killed
  int signal = 0;        // the signal that ended it, if one did
  int startError = 0;    // why it could not be started (an errno value), if it could not
  double seconds = 0;    // wall time from the start to the exit
  rusage usage{};        // the child's own resources (its peak resident memory)
  std::string errors;    // the last lines of its standard error, when it failed
};

PeerRun runPeerProcess(const std::vector<std::string>& argv, const PeerOptions& options = {});
// Why a run failed, on standard error: "PROGRAM failed: exited with status 127" (or the signal that
// ended it, or why it could not be started), then the last lines of its standard error, indented.
void reportFailure(const std::vector<std::string>& argv, const PeerRun& run);
// The peer's seconds, or -1 when it cannot be run or fails.
double runPeer(const std::vector<std::string>& argv, const PeerOptions& options = {});
// The best of Passes runs, or -1 when one fails.
double bestPeer(int passes, const std::vector<std::string>& argv, const PeerOptions& options = {});

// The peak resident memory of one run of Argv, in megabytes, measured by /usr/bin/time in the
// process it starts, so that none of this program's memory is counted; -1 when it cannot be had.
double peakMegabytesAlone(const std::vector<std::string>& argv, const PeerOptions& options = {});

// Whole process against whole process: our program (Ours) and the peer's (Theirs) run in turn Runs
// times, after one unmeasured run of each when Warm is set; Prepare, when given, runs before every
// run of either side, untimed (to copy a fresh input or drop cached pages), and PrepareOurs or
// PrepareTheirs after it before a run of that side alone (a fresh copy of the file that side
// changes, which the other side's runs then leave alone). Fills Out with the seconds of each run
// and the peak resident memory of one further run of each process alone; false when a run fails, the
// failing side and its reason reported on standard error.
struct InterleavedOptions {
  PeerOptions ours, theirs;
  bool warm = true;
  std::function<bool()> prepare, prepareOurs, prepareTheirs;  // false stops the runs
};
bool runInterleaved(const std::vector<std::string>& ours, const std::vector<std::string>& theirs, int runs,
                    PairedRuns& out, const InterleavedOptions& options = {});

// This program's own path, and the path of the vep-bench program beside it (the one a user starts).
std::string selfProgram();
std::string benchProgram();

// The folder a benchmark writes its tree into and empties before every run (DST on its command line),
// with the folders beside it named DST + each of Besides that it treats alike: made absolute, without
// a trailing separator ("out/" and "." name the folder itself), and claimed for this run by a lock
// on DST.lock. Empty, with the reason on standard error, when one of them may not be emptied (it is
// not a folder, or holds anything but the year folders that earlier runs left, or holds Source or
// lies inside it), or when another benchmark is using DST.
std::string claimOutputFolder(const std::string& given, const std::vector<std::string>& besides,
                              const std::string& source, const char* command);
// Gives up the claim: DST.lock is removed.
void releaseOutputFolder(const std::string& folder);

// True when both files can be read and hold the same bytes.
bool sameContents(const std::string& a, const std::string& b);

}  // namespace vep::bench
