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
// A left-button drag through the toolkit: pressed at (X, Y) of From, moved in steps to (ToX, ToY)
// of To and let go there. Every event goes to From's native window, which keeps the mouse while
// the button is held, as the toolkit's implicit grab does; To may lie in another window.
void dragThroughToolkit(TControl* From, int X, int Y, TControl* To, int ToX, int ToY);
// Resizes the native window of a shown form to a client size of Width x Height as a window system
// without a window manager does (or a tool that resizes windows itself): the window's size hints
// are not applied on the way.
void resizeThroughToolkit(TWinControl* Form, int Width, int Height);
}  // namespace vep::testing
