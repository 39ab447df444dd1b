#pragma once
// Window handles as the window functions of Windows check, free and find them. A window
// handle is its windowed control (platform/controls.h).
#include "platform/controls.h"

// True while Window is a windowed control that exists.
bool IsWindow(HWND Window);
// Frees the windowed control Window (with its children); false when it is no window.
bool DestroyWindow(HWND Window);
// The active form of the program, nullptr when it has none.
HWND GetActiveWindow();
