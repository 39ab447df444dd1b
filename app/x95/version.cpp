// The program's version text. The numbers come from the build (project version and build number).
#include <cstdlib>

#include <string>

#include "app/X95.h"
#include "platform/sysutils.h"

#ifndef VEP_VERSION_MAJOR
#define VEP_VERSION_MAJOR 0
#define VEP_VERSION_MINOR 0
#define VEP_VERSION_PATCH 0
#endif
#ifndef VEP_BUILD_NUMBER
#define VEP_BUILD_NUMBER 0
#endif

namespace {
// The file a name finally leads to, following links; empty when it does not exist.
std::string resolved(const std::string& name) {
  char* real = ::realpath(name.c_str(), nullptr);
  if (!real) return std::string();
  std::string out(real);
  std::free(real);
  return out;
}
}  // namespace

std::string VersionText(int Major, int Minor, int Release, int Build, bool WithBuild, bool BuildDotted) {
  std::string text = IntToStr(Major) + "." + IntToStr(Minor) + "." + IntToStr(Release);
  if (WithBuild) text += BuildDotted ? "." + IntToStr(Build) : " (build " + IntToStr(Build) + ")";
  return text;
}

std::string FileVersionText(const std::string& FileName, bool WithBuild, bool BuildDotted) {
  const std::string name = Trim(FileName);
  // Only the program itself carries a version: Linux files have no version resource.
  if (!name.empty()) {
    const std::string file = resolved(name);
    if (file.empty() || file != resolved("/proc/self/exe")) return "?.?.?.?";
  }
  return VersionText(VEP_VERSION_MAJOR, VEP_VERSION_MINOR, VEP_VERSION_PATCH, VEP_BUILD_NUMBER, WithBuild,
                     BuildDotted);
}
