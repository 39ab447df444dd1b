// Grey conversion of the processing component, not part of the library yet.
// It fails loudly rather than leave an image untouched as if it were the result.
#include <string>

#include "imaging/proc/varadivproc.h"

namespace {
[[noreturn]] void unavailable(const char* routine) {
  throw EInvalidOperation(std::string(routine) + ": image processing is not available");
}
}  // namespace

void TVaradIvProc::ConvertToGray() { unavailable("TVaradIvProc.ConvertToGray"); }
