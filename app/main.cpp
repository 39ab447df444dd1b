// Entry point of the renamer: the main window, the corrected-date dialog and the message loop.
#include <exception>

#include "app/fmainVEP.h"
#include "platform/forms.h"
#include "platform/memoryreuse.h"

// Built with the leak checker, the program would fail at exit for the caches that fontconfig and the
// D-Bus library keep for the life of the process; they are not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

int main() {
  vep::detail::keepFreedMemoryForReuse();
  int status = 0;
  try {
    CreateRenamerForms();
    Application->Run();
  } catch (const std::exception& e) {
    Application->ShowException(e);
    status = 1;
  }
  FreeRenamerForms();
  return status;
}
