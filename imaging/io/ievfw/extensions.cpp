// The video file extensions, set by the unit's initialisation at program start.
#include "imaging/io/ievfw.h"

// Defined before the initialisation object below, so it is built before that object sets it.
std::string IEVideoFileExtensions;

namespace {
struct UnitInitialisation {
  UnitInitialisation() { IEVideoFileExtensions = "mpg,mpeg,wmv,avi"; }
};
UnitInitialisation gUnitInitialisation;
}  // namespace
