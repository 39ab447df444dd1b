// Layer composition and layer files are not part of the library yet: they
// are refused (False, or EInvalidOperation where there is no result to report
// it), so no caller takes a missing picture for a drawn one.
#include <string>

#include "imaging/view/varadivview.h"

namespace {
[[noreturn]] void unavailable(const char* routine) {
  throw EInvalidOperation(std::string(routine) + ": layer composition is not available");
}
}  // namespace

void TVaradIvView::LayersDrawTo(TIEBitmap*) { unavailable("TVaradIvView.LayersDrawTo"); }
void TVaradIvView::LayersFlatten() { unavailable("TVaradIvView.LayersFlatten"); }
bool TVaradIvView::LayersLoadFromFile(const std::string&) { return false; }
bool TVaradIvView::LayersLoadFromStream(TStream&) { return false; }
