#include "tests/support/testsupport.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "platform/files.h"

namespace vep::test {

std::string photosDir() { return std::string(VEP_SHARED_DIR) + "/testdata/photos"; }

std::string sourceDir() { return VEP_SOURCE_DIR; }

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

}  // namespace vep::test
