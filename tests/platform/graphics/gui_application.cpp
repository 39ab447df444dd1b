// The toolkit application the text tests need; pixel tests run without it.
#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <cstdlib>

#include "tests/platform/graphics/pixels.h"

namespace gfxtest {

void ensureGuiApplication() {
  if (QCoreApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "platform_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

}  // namespace gfxtest

// fontconfig keeps a cache allocated for the life of the process; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
