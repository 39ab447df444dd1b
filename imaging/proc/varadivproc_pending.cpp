// Colour reduction of the processing component, not part of the library yet.
// It fails loudly rather than leave an image untouched as if it were the result.
#include <string>

#include "imaging/proc/varadivproc.h"

namespace {
[[noreturn]] void unavailable(const char* routine) {
  throw EInvalidOperation(std::string(routine) + ": image processing is not available");
}
}  // namespace

void TVaradIvProc::ConvertTo(int32_t, bool) { unavailable("TVaradIvProc.ConvertTo"); }
void TVaradIvProc::ConvertToPalette(int32_t, std::vector<TIERGB>&, bool) { unavailable("TVaradIvProc.ConvertToPalette"); }
