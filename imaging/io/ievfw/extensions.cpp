// The video file extensions, set by the unit's initialisation at program start.
#include "imaging/io/ievfw.h"

constinit std::string IEVideoFileExtensions;

namespace {
struct UnitInitialisation {
  UnitInitialisation() { IEVideoFileExtensions = "mpg,mpeg,wmv,avi"; }
};
UnitInitialisation gUnitInitialisation;
}  // namespace
