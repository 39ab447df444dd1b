/*
 * Gives tests their fixture folders, a private state folder, and ways to make file operations fail
 * or collide on demand. Placement faults go through the process-wide placement hook, which reads
 * its settings from variables at file scope. The two-process test forks its children, so the hook
 * it installs stays in the first child. The objects that block removal or writing pick their means
 * by effective user: permission bits for an ordinary user, bind mounts inside a private mount
 * namespace for root. Their destructors undo whichever was used.
 */
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"

namespace vep::test {

std::string photosDir() { return std::string(VEP_SHARED_DIR) + "/testdata/photos"; }

std::string sourceDir() { return VEP_SOURCE_DIR; }

// An empty TMPDIR counts as unset, so tag "avi" then gives /tmp/vep-avi-XXXXXX. mkdtemp replaces
// the six X in place, which is why templ is not const.
std::string makeTempDir(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vep-" + tag + "-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
  return templ;
}

namespace {
// Each test process keeps the records of its placement batches (and of the program it starts) in a
// state folder of its own, removed when it ends: a batch a test kills leaves its record for that test's
// next scan alone, never for another test running beside it, nor in the user's own state folder.
class OwnStateFolder {
 public:
  // Runs before main, as part of building the static object, so the tests and the processes they
  // start inherit the variable. Process 1234 without TMPDIR gets /tmp/vep-state-1234.
  OwnStateFolder() : owner_(::getpid()) {
    const char* base = std::getenv("TMPDIR");
    folder_ = std::string(base && *base ? base : "/tmp") + "/vep-state-" + std::to_string(owner_);
    ::setenv("XDG_STATE_HOME", folder_.c_str(), 1);
  }
  ~OwnStateFolder() {
    // A forked child that ends normally leaves it to the test that made it.
    if (::getpid() == owner_) std::system(("rm -rf '" + folder_ + "'").c_str());
  }

 private:
  pid_t owner_;
  std::string folder_;
} ownStateFolder;

// The hook captures nothing and finds its target here, so only one PlacementFails may live at a
// time: a second would overwrite these.
std::string failingPath;
int failingError = 0;
}  // namespace

PlacementFails::PlacementFails(const std::string& Path, int Error) {
  failingPath = Path;
  failingError = Error;
  SetPlacementHook([](TPlacementStep step, const std::string& path) {
    return step == TPlacementStep::Placing && path == failingPath ? failingError : 0;
  });
}

PlacementFails::~PlacementFails() { SetPlacementHook(nullptr); }

namespace {
int firstStarted = -1, firstGoesOn = -1;
}  // namespace

// One pipe tells the parent that the first child has stopped, the other releases it. The second
// child is forked only after that first byte arrives.
int twoStartsAtOnce(const std::function<void()>& First,
                    const std::function<int(const std::function<void()>& LetFirstGoOn)>& Second) {
  int started[2], goOn[2];
  if (::pipe(started) != 0) return -1;
  if (::pipe(goOn) != 0) return -1;
  const pid_t first = ::fork();
  if (first == 0) {
    firstStarted = started[1];
    firstGoesOn = goOn[0];
    SetPlacementHook([](TPlacementStep step, const std::string&) {
      static bool stopped = false;
      // Only the first Repairing step waits; later ones pass straight through.
      if (step == TPlacementStep::Repairing && !stopped) {
        stopped = true;
        char c = 'a';
        if (::write(firstStarted, &c, 1) != 1 || ::read(firstGoesOn, &c, 1) != 1) std::_Exit(3);
      }
      return 0;
    });
    First();
    // _Exit skips static destructors and exit handlers, which belong to the parent test process.
    std::_Exit(0);
  }
  char c = 0;
  int result = -1;
  if (first > 0 && ::read(started[0], &c, 1) == 1) {
    const pid_t second = ::fork();
    if (second == 0) {
      static int tell = goOn[1];
      static bool told = false;
      const std::function<void()> letGo = [] {
        char g = 'g';
        if (!told && ::write(tell, &g, 1) != 1) std::_Exit(3);
        told = true;
      };
      const int code = Second(letGo);
      letGo();
      std::_Exit(code);
    }
    int status = 0;
    if (second > 0 && ::waitpid(second, &status, 0) == second && WIFEXITED(status)) result = WEXITSTATUS(status);
  }
  c = 'g';
  // If the second child already wrote its byte, this one stays unread in the pipe, since the first
  // reads just one.
  if (::write(goOn[1], &c, 1) != 1) result = -1;  // the first is let go on in any case
  int status = 0;
  if (first <= 0 || ::waitpid(first, &status, 0) != first || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    result = -1;
  for (int fd : {started[0], started[1], goOn[0], goOn[1]}) ::close(fd);
  return result;
}

bool ownMountNamespace(std::string& Why) {
  if (::geteuid() != 0) {
    Why = "mounting a file system for the test needs root";
    return false;
  }
  // The static keeps the first call's result, 0 or its errno, for every later call. Unsharing
  // comes first, so that marking the mounts private changes this process's copy alone and later
  // mounts do not spread back.
  static int made = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : errno;
  if (made != 0) Why = "no mount namespace of our own: " + SysErrorMessage(made);
  return made == 0;
}

std::unique_ptr<Unremovable> Unremovable::make(const std::string& Path, std::string& Why) {
  if (::geteuid() != 0) {
    const std::string folder = ExtractFileDir(Path);
    if (::chmod(folder.c_str(), 0500) == 0) return std::unique_ptr<Unremovable>(new Unremovable(folder, false));
    Why = "cannot make " + folder + " read-only: " + SysErrorMessage(errno);
    return nullptr;
  }
  if (!ownMountNamespace(Why)) return nullptr;
  // The kernel refuses to unlink or rename a mount point, even for root, while writing through it
  // still works.
  if (::mount(Path.c_str(), Path.c_str(), "none", MS_BIND, nullptr) != 0) {
    Why = "cannot mount " + Path + " on itself: " + SysErrorMessage(errno);
    return nullptr;
  }
  return std::unique_ptr<Unremovable>(new Unremovable(Path, true));
}

// MNT_DETACH lets the unmount succeed even while a file there is still open.
Unremovable::~Unremovable() {
  if (mounted_)
    ::umount2(path_.c_str(), MNT_DETACH);
  else
    ::chmod(path_.c_str(), 0700);
}

std::unique_ptr<ReadOnlyFolder> ReadOnlyFolder::make(const std::string& Path, std::string& Why) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Why = Path + " is no folder";
    return nullptr;
  }
  if (::geteuid() != 0) {
    // The mask drops the file type and keeps the permission bits for the destructor: 040755
    // becomes 0755.
    if (::chmod(Path.c_str(), 0555) == 0) return std::unique_ptr<ReadOnlyFolder>(new ReadOnlyFolder(Path, false, st.st_mode & 07777));
    Why = "cannot make " + Path + " read-only: " + SysErrorMessage(errno);
    return nullptr;
  }
  if (!ownMountNamespace(Why)) return nullptr;
  // Two calls are needed because a plain bind mount ignores the read-only flag; the remount
  // applies it.
  if (::mount(Path.c_str(), Path.c_str(), "none", MS_BIND, nullptr) != 0 ||
      ::mount("none", Path.c_str(), "none", MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    // The reason is taken before the unmount, which could overwrite errno.
    Why = "cannot mount " + Path + " read-only on itself: " + SysErrorMessage(errno);
    ::umount2(Path.c_str(), MNT_DETACH);
    return nullptr;
  }
  return std::unique_ptr<ReadOnlyFolder>(new ReadOnlyFolder(Path, true, 0));
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (mounted_)
    ::umount2(path_.c_str(), MNT_DETACH);
  else
    ::chmod(path_.c_str(), mode_);
}

}  // namespace vep::test
