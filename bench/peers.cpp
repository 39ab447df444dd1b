// Peer programs run as child processes for the benchmarks.
#include "bench/peers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench/bench.h"

// Runs other programs as child processes, times them, measures their peak memory and guards the
// folders they write to. Every child goes through one spawning function whose result tells a
// failed start, an exit status and a signal apart; the simpler calls reduce that to seconds or -1.
// Paired runs alternate the two sides and stop at the first failed round. An output folder is
// claimed, by a lock and a check of its contents, before runs that empty it, and is released after
// the last one.
extern char** environ;

namespace vep::bench {

namespace {
// The last Count lines written to Fd (of its last 4 KiB at most), joined by line feeds.
std::string lastLines(int fd, size_t count) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  const off_t from = std::max<off_t>(0, st.st_size - 4096);
  std::string text(size_t(st.st_size - from), '\0');
  // Reads at a given offset, because the child shares this file's position and has left it behind
  // its last write.
  const ssize_t got = ::pread(fd, text.data(), text.size(), from);
  text.resize(got > 0 ? size_t(got) : 0);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // When reading began inside the file, the first line may lack its beginning and is dropped.
  if (from > 0 && !lines.empty()) lines.erase(lines.begin());  // cut short at its start
  std::string last;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    last += (last.empty() ? "" : "\n") + lines[i];
  return last;
}
}  // namespace

PeerRun runPeerProcess(const std::vector<std::string>& argv, const PeerOptions& options) {
  PeerRun run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  if (options.singleThread) env.emplace_back("MAGICK_THREAD_LIMIT=1");
  std::vector<char*> envp;
  // Pointers are taken only once env is complete: adding a string could move the others and leave
  // earlier pointers dangling.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The child's errors go to a file in memory, read only when it fails; none of this program's own
  // descriptors reach it.
  const int errors = ::memfd_create("vep-bench-peer-errors", MFD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened in the child, which empties the file on each run.
  posix_spawn_file_actions_addopen(&actions, 1, options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errors >= 0)
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The actions run in the order they were added, so the error file is already in place as
  // descriptor 2 when everything from 3 up is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Taken before the spawn, so the time includes creating the process and loading the program.
  const auto start = Clock::now();
  pid_t pid = 0;
  // A program name without a slash is looked up in PATH. The error comes back as the result, not
  // through errno.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0) {
    run.startError = rc;
  } else if (::wait4(pid, &status, 0, &run.usage) == pid) {
    run.seconds = secondsSince(start);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // With warningsExitTwo set, a status of 2 counts as success; any other status above 0 is still
    // a failure.
    run.ok = run.exitStatus == 0 || (options.warningsExitTwo && run.exitStatus == 2);
  } else {
    run.startError = errno;
  }
  if (errors >= 0) {
    if (!run.ok) run.errors = lastLines(errors, 8);
    ::close(errors);
  }
  return run;
}

void reportFailure(const std::vector<std::string>& argv, const PeerRun& run) {
  std::string command;
  for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
  // 297 characters and three dots make 300.
  if (command.size() > 300) command = command.substr(0, 297) + "...";
  std::string why;
  // The signal is tested before the status because a child ended by a signal has status -1. The
  // last branch serves the empty PeerRun that runInterleaved returns when a preparation fails.
  if (run.startError != 0)
    why = std::string("could not be started: ") + std::strerror(run.startError);
  else if (run.signal != 0)
    why = "ended by signal " + std::to_string(run.signal) + " (" + strsignal(run.signal) + ")";
  else if (run.exitStatus >= 0)
    why = "exited with status " + std::to_string(run.exitStatus);
  else
    why = "not run, what had to come before it having failed";
  std::fprintf(stderr, "%s failed: %s\n", command.c_str(), why.c_str());
  if (run.errors.empty()) {
    if (run.exitStatus >= 0 || run.signal != 0) std::fprintf(stderr, "  (nothing on its standard error)\n");
  } else {
    for (size_t at = 0; at < run.errors.size();) {
      const size_t end = std::min(run.errors.find('\n', at), run.errors.size());
      std::fprintf(stderr, "  %s\n", run.errors.substr(at, end - at).c_str());
      at = end + 1;
    }
  }
}

double runPeer(const std::vector<std::string>& argv, const PeerOptions& options) {
  const PeerRun run = runPeerProcess(argv, options);
  return run.ok ? run.seconds : -1;
}

// The shortest time is the one least disturbed by other work on the machine. A single failed pass
// makes the whole result -1.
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

// The program runs under time, which starts it from its own small process and passes on its exit
// status, so run.ok still judges the program itself. The process id in the report's name keeps
// benchmarks running at once apart.
double peakMegabytesAlone(const std::vector<std::string>& argv, const PeerOptions& options) {
  if (!canMeasurePeak()) return -1;
  const std::string report = "/tmp/vep-bench-peak-" + std::to_string(::getpid());
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
  timed.insert(timed.end(), argv.begin(), argv.end());
  const PeerRun run = runPeerProcess(timed, options);
  if (!run.ok) reportFailure(argv, run);
  std::ifstream in(report);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;  // after a line on a failing exit status
  std::remove(report.c_str());
  // For example, a report of 51200 gives 50 megabytes.
  return run.ok && !last.empty() ? std::atof(last.c_str()) / 1024 : -1;  // %M is in KiB
}

bool runInterleaved(const std::vector<std::string>& ours, const std::vector<std::string>& theirs, int runs,
                    PairedRuns& out, const InterleavedOptions& options) {
  // The shared step comes first, then the side's own. A step that is not set counts as done, and a
  // failed shared step skips the other.
  auto prepare = [&](bool ourSide) {
    const std::function<bool()>& side = ourSide ? options.prepareOurs : options.prepareTheirs;
    return (!options.prepare || options.prepare()) && (!side || side());
  };
  auto one = [&](bool ourSide) {
    if (!prepare(ourSide)) return PeerRun{};
    return runPeerProcess(ourSide ? ours : theirs, ourSide ? options.ours : options.theirs);
  };
  // These results are dropped, failures included; a lasting fault shows up again in the first
  // timed round.
  if (options.warm) {
    one(true);
    one(false);
  }
  for (int i = 0; i < runs; ++i) {
    // The sides take turns, so that a slow change in the machine's load or clock falls on both
    // alike. The second runs even when the first has failed, so both failures get reported.
    const PeerRun a = one(true);
    const PeerRun b = one(false);
    if (!a.ok || !b.ok) {
      if (!a.ok) reportFailure(ours, a);
      if (!b.ok) reportFailure(theirs, b);
      return false;
    }
    // Times are added only in pairs, so the same index in both lists is the same round. Rounds
    // before a failure stay in the result.
    out.ours.push_back(a.seconds);
    out.theirs.push_back(b.seconds);
  }
  // The peak memory of one more run of each. Not from the timed runs: a child started from this
  // program begins as a copy of it, and the system counts that copy's pages as the child's.
  if (!canMeasurePeak()) return true;  // no further run, so the files hold the last timed runs' results
  for (bool ourSide : {true, false}) {
    // Prepared again, because the timed runs have left their output behind.
    if (!prepare(ourSide)) return false;
    const double mb = peakMegabytesAlone(ourSide ? ours : theirs, ourSide ? options.ours : options.theirs);
    if (mb >= 0) (ourSide ? out.oursMb : out.theirsMb).push_back(mb);
  }
  return true;
}

std::string selfProgram() {
  char self[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, size_t(n)) : std::string("vep-bench");
}

std::string benchProgram() {
  const std::string self = selfProgram();
  // If selfProgram fell back to a bare name, rfind gives npos, and npos + 1 is 0: the folder part
  // is empty and the name is left to the PATH lookup.
  return self.substr(0, self.rfind('/') + 1) + "vep-bench";
}

namespace {
namespace fs = std::filesystem;

// Inner lies in Outer, or is it.
bool within(const fs::path& inner, const fs::path& outer) {
  // Compares whole path elements, not characters: /a/bc seen from /a/b is ../bc and so lies
  // outside, while equal paths give "." and count as inside.
  const fs::path rel = inner.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != "..";
}

// Why Folder may not be emptied before a run, or "" when it may: missing, or a folder of year folders.
std::string whyNotEmptied(const fs::path& folder, const fs::path& source) {
  std::error_code ec;
  // Links are resolved in the part of the path that exists, so a link leading into the source is
  // recognised, and a folder not yet made causes no error.
  const fs::path real = fs::weakly_canonical(folder, ec), from = fs::weakly_canonical(source, ec);
  if (within(real, from)) return "it lies inside the source folder " + source.string();
  if (within(from, real)) return "it holds the source folder " + source.string();
  if (within(fs::current_path(ec), real)) return "it holds the current folder";
  // symlink_status does not follow a link, so a link standing in the folder's place is refused as
  // not being a folder.
  if (!fs::exists(fs::symlink_status(folder, ec))) return {};
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return "it is not a folder";
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A folder named 2024 passes; a file of that name or a folder named 2024a does not. What the
    // year folders hold is not examined.
    const bool year = name.size() == 4 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!year || !it->is_directory(ec)) return "it holds " + name + ", which no earlier run left there";
  }
  // A folder that could not be listed to its end is refused as well.
  return ec ? ec.message() : std::string();
}
}  // namespace

std::string claimOutputFolder(const std::string& given, const std::vector<std::string>& besides,
                              const std::string& source, const char* command) {
  fs::path folder = fs::absolute(given).lexically_normal();
  // A path ending in a slash has an empty file name. Dropping it turns /tmp/out/ into /tmp/out, so
  // that the lock and the suffixed trees lie beside the folder and not in it.
  if (!folder.has_filename()) folder = folder.parent_path();
  if (folder == folder.root_path()) {
    std::fprintf(stderr, "%s: %s: it is emptied before every run; give a folder of its own\n", command, given.c_str());
    return {};
  }
  const std::string path = folder.string();
  std::error_code ec;
  // Only the parent is made, since the lock file needs it; the folder itself may stay missing.
  fs::create_directories(folder.parent_path(), ec);
  // Two benchmarks on the same folder would empty each other's trees; the lock goes with the process.
  const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // LOCK_NB makes a second benchmark fail at once instead of waiting for the first to end.
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", command, path.c_str(),
                 lock < 0 ? std::strerror(errno) : "another benchmark is using it (its .lock file is locked)");
    if (lock >= 0) ::close(lock);
    return {};
  }
  std::vector<std::string> trees = {path};
  for (const std::string& suffix : besides) trees.push_back(path + suffix);
  // Each tree is checked before the path is returned, and nothing is deleted here: one unsuitable
  // tree refuses the whole claim.
  for (const std::string& tree : trees) {
    const std::string why = whyNotEmptied(tree, source);
    if (why.empty()) continue;
    std::fprintf(stderr, "%s: %s is emptied before every run, but %s; give a folder of its own\n", command,
                 tree.c_str(), why.c_str());
    releaseOutputFolder(path);
    ::close(lock);
    return {};
  }
  return path;  // the lock stays held until the process ends
}

// Call this only when the folder is no longer used: once the name is gone, another benchmark can
// make and lock a new file under it.
void releaseOutputFolder(const std::string& folder) { std::remove((folder + ".lock").c_str()); }

bool sameContents(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  // The form with both ends also compares lengths, so a file that is merely the beginning of the
  // other is not equal. Two empty files are.
  return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

}  // namespace vep::bench
