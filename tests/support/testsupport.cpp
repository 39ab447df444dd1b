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
