// The parameters dialog of the component, which is not part of the library
// yet: without it nothing is shown, and nothing counts as accepted.
#include "imaging/io/varadivio/internal.h"
#include "platform/graphics.h"

bool TVaradIvIO::DoPreviews(TIODialogPages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  if (handled) return true;
  // Without the dialog nothing is shown, and nothing counts as accepted.
  return false;
}
