#pragma once
// Helpers shared by all test programs.
#include <string>

namespace vep::test {
// Folder of the shared sample pictures (…/shared/testdata/photos), without a trailing "/".
std::string photosDir();
// The checkout's top folder, without a trailing "/" (for fixtures kept beside the tests).
std::string sourceDir();
// A fresh, empty folder under the system temporary folder, removed by the caller.
std::string makeTempDir(const std::string& tag);

// While it lives, the file a placement batch puts at Path fails to take its name with Error (a disk full
// at that moment, say), through the batches' test seam.
class PlacementFails {
 public:
  PlacementFails(const std::string& Path, int Error);
  ~PlacementFails();
  PlacementFails(const PlacementFails&) = delete;
  PlacementFails& operator=(const PlacementFails&) = delete;
};
}  // namespace vep::test
