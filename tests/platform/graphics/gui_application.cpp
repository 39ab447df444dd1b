// The toolkit application the text tests need; pixel tests run without it.
#include <QtCore/QCoreApplication>
#include <cstdlib>

#include "platform/controls/internal.h"
#include "tests/platform/graphics/pixels.h"

namespace gfxtest {

void ensureGuiApplication() {
  if (QCoreApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The layer's own application object, which routes each key once.
  vep::detail::ensureQtApplication();
}

}  // namespace gfxtest

// fontconfig keeps a cache allocated for the life of the process; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
