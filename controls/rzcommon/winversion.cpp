// Windows version tests. This platform answers as a current Windows (NT 10.0) would, so every
// "or later" test from Windows 95 to Vista holds and no exact-version test does.
#include "controls/RzCommon.h"

namespace {

constexpr int kPlatform9x = 1, kPlatformNT = 2;

struct VersionRow {
  // RunningOnWindows: platform, major limit (<= for 9x and NT4, = otherwise), minor (-1 = any).
  int exactPlatform;
  bool majorAtMost;
  int major, minor;
  // RunningOnWindowsOrLater: accepted platforms, and the first version that qualifies.
  bool later9x;
  int laterMajor, laterMinor;
};

// Indexed by TRzWindowsVersion.
constexpr VersionRow kVersions[] = {
    {kPlatform9x, true, 4, 0, true, 4, 0},     // winVer95
    {kPlatformNT, true, 4, -1, false, 4, 0},   // winVerNT4
    {kPlatform9x, true, 4, 10, true, 4, 10},   // winVer98
    {kPlatform9x, true, 4, 90, true, 4, 90},   // winVerME
    {kPlatformNT, false, 5, 0, false, 5, 0},   // winVer2000
    {kPlatformNT, false, 5, 1, false, 5, 1},   // winVerXP
    {kPlatformNT, false, 5, 2, false, 5, 2},   // winVer2003
    {kPlatformNT, false, 6, 0, false, 6, 0},   // winVerVista
};

}  // namespace

namespace rz::detail {

bool runningOnWindows(TRzWindowsVersion Version, const WindowsVersionInfo& os) {
  const VersionRow& row = kVersions[Version];
  if (os.platform != row.exactPlatform) return false;
  if (row.majorAtMost ? os.major > row.major : os.major != row.major) return false;
  return row.minor < 0 || os.minor == row.minor;
}

bool runningOnWindowsOrLater(TRzWindowsVersion Version, const WindowsVersionInfo& os) {
  const VersionRow& row = kVersions[Version];
  if (os.platform != kPlatformNT && !(row.later9x && os.platform == kPlatform9x)) return false;
  // A later major version always qualifies; within the same major the minor must be reached.
  // Windows 98 and ME accept major 4 with any larger minor (4.10, 4.90) as the original did.
  if (os.major > row.laterMajor) return true;
  return os.major == row.laterMajor && os.minor >= row.laterMinor;
}

WindowsVersionInfo currentWindowsVersion() { return {kPlatformNT, 10, 0}; }

}  // namespace rz::detail

bool RunningOnWindows(TRzWindowsVersion Version) {
  return rz::detail::runningOnWindows(Version, rz::detail::currentWindowsVersion());
}

bool RunningOnWindowsOrLater(TRzWindowsVersion Version) {
  return rz::detail::runningOnWindowsOrLater(Version, rz::detail::currentWindowsVersion());
}
