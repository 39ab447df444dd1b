#pragma once
// Cursors the program draws itself, made as Windows' CreateCursor makes them
// from two monochrome planes, and shown by number through the screen's cursor
// table: a number with a drawn cursor shows it, any other its standard shape
// (TScreen::SetCursors).
#include "platform/controls.h"

struct TCursorImage;
using HCURSOR = TCursorImage*;

// Planes of Height rows of (Width + 15) / 16 * 2 bytes, the leftmost pixel in
// the most significant bit. Per pixel AND, XOR: 1, 0 leaves the screen; 0, 0
// black; 0, 1 white; 1, 1 inverts the screen. nullptr for a size outside 1..256
// or a hot spot outside the picture.
HCURSOR CreateCursor(int XHotSpot, int YHotSpot, int Width, int Height, const void* ANDPlane, const void* XORPlane);
bool DestroyCursor(HCURSOR Cursor);
bool GetCursorHotSpot(HCURSOR Cursor, int& X, int& Y);

// Screen.Cursors[Index] := Cursor for Index > 0: the table takes the cursor
// (freeing one it held for that number); nullptr goes back to the shape.
void SetScreenCursorImage(int Index, HCURSOR Cursor);
HCURSOR ScreenCursorImage(int Index);

namespace vep::testing {
// The hot spot of the drawn cursor that Control's window shows; false when it
// shows a standard shape (or has no window).
bool shownDrawnCursor(TControl* Control, int& HotX, int& HotY);
}  // namespace vep::testing
