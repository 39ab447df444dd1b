#pragma once
// Test input through the toolkit's own delivery.
#include <string>

#include "platform/controls.h"

namespace vep::testing {
// Input through the toolkit's own delivery, as a real mouse and keyboard give it: the events go to the
// native window of Window's form, and the toolkit itself finds the widget under the point (hidden
// widgets and their stacking count) or the widget holding its focus. (X, Y) is a point of Window's
// client area; the form must be shown.
void clickThroughToolkit(TControl* Window, int X, int Y);
void typeThroughToolkit(TWinControl* Window, const std::string& Text);
}  // namespace vep::testing
