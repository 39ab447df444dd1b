// Checking, freeing and finding window handles.
#include "platform/windowhandles.h"

#include "platform/controls/internal.h"
#include "platform/forms.h"

bool IsWindow(HWND Window) {
  // A freed control may leave its address to a new one: the registry of live controls
  // knows only those that exist now.
  return Window && vep::detail::controlSerial(Window) != 0;
}

bool DestroyWindow(HWND Window) {
  if (!IsWindow(Window)) return false;
  delete Window;
  return true;
}

HWND GetActiveWindow() { return Screen->ActiveForm(); }
