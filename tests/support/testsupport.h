#pragma once
// Helpers shared by all test programs.
#include <functional>
#include <memory>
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

// Two starts at once: First runs in a child process that stops at the first change its repair of a killed
// batch makes (a placement hook at the first Repairing step); once it stands there, Second runs in
// another child, with a call that lets the first go on (made again when Second returns, should it not
// have made it). The second's result is its child's exit status; -1 when a child did not end as it should
// (the first with status 0).
int twoStartsAtOnce(const std::function<void()>& First,
                    const std::function<int(const std::function<void()>& LetFirstGoOn)>& Second);

// Whether this test process has a mount namespace of its own (made at the first call, root only), so
// that what it mounts is seen by nothing else and goes with it; false with the reason.
bool ownMountNamespace(std::string& Why);

// While it lives, the file at Path can be written but neither removed nor renamed, as in a folder its
// owner may not write to. As the user alone its folder is made read-only; as root, whom permissions do
// not stop, the file is mounted on itself (a mount point cannot be removed). make gives nothing when
// neither can be done, and says why.
class Unremovable {
 public:
  static std::unique_ptr<Unremovable> make(const std::string& Path, std::string& Why);
  ~Unremovable();
  Unremovable(const Unremovable&) = delete;
  Unremovable& operator=(const Unremovable&) = delete;

 private:
  Unremovable(std::string path, bool mounted) : path_(std::move(path)), mounted_(mounted) {}
  std::string path_;
  bool mounted_;
};

// While it lives, no name in the folder at Path can be added, removed or renamed, as in a folder its owner
// may not write to: as the user alone it is made read-only; as root, whom permissions do not stop, it is
// mounted read-only on itself. make gives nothing when neither can be done, and says why.
class ReadOnlyFolder {
 public:
  static std::unique_ptr<ReadOnlyFolder> make(const std::string& Path, std::string& Why);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  ReadOnlyFolder(std::string path, bool mounted, unsigned mode) : path_(std::move(path)), mounted_(mounted), mode_(mode) {}
  std::string path_;
  bool mounted_;
  unsigned mode_;
};
}  // namespace vep::test
