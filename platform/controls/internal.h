#pragma once
// Internals shared by the toolkit layer's implementation files; Qt types stay in here.
#include <cstdint>
#include <memory>

class QAbstractButton;
class QMessageBox;
class QWidget;
class TControl;
class TWinControl;

namespace vep::detail {
// Creates the toolkit's application object on first use (widgets and real timers need it).
// Tests set QT_QPA_PLATFORM=offscreen, so no display is required.
void ensureQtApplication();

// The timer service's clock in milliseconds.
uint64_t timerNow();
}  // namespace vep::detail

#include <functional>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialogs.h"

// Shared state of the input and focus machinery (main thread only).
namespace vep::detail {
struct InputState {
  TWinControl* focused = nullptr;    // the control holding the keyboard focus
  TControl* capture = nullptr;       // the control holding the mouse capture
  TControl* mouseControl = nullptr;  // the control under the mouse (enter/leave sent)
  TPoint cursor;                     // last mouse position, screen coordinates
  // The pointer on a platform without one (offscreen): where the last mouse message or
  // vep::testing::movePointer put it.
  TPoint pointer;
  TShiftState keys;                  // modifiers and mouse buttons held
  // Dragging of controls.
  TControl* dragSource = nullptr;
  bool dragStarted = false;     // false while waiting for the threshold
  int dragThreshold = 5;
  TPoint dragStart;             // screen point where BeginDrag was asked
  TControl* dragTarget = nullptr;
  bool dragAccepted = false;
  TCursor dragCursor = crDefault;  // shown over every window while the drag runs
  // A dock drag (the source's DragKind is dkDock): what it carries, and where the source
  // floats if dropped outside any site, before the mouse moved.
  std::unique_ptr<TDragDockObject> dock;
  TRect floatRect;
};

// Runs a mouse message through a drag in progress; true when the drag took it.
bool routeDrag(UINT msg);
// Ends the drag in progress, dropping on the accepted target when Drop.
void finishDrag(bool drop);
// The drag passed its threshold (or started at once): the source takes the mouse, and a dock
// drag begins (OnStartDock).
void startDragging();
// The dock site under a screen point that would take client: the innermost one whose site
// information lets it dock there, in the topmost window under the point; nullptr for none.
TWinControl* findDockSite(TControl* client, TPoint screen);
InputState& input();
// True where the platform has no pointer of its own (offscreen, minimal, or no toolkit yet).
bool pointerIsSimulated();

// Controls alive now, each with the serial number it got at construction (main thread only);
// posted messages check it so they never reach a destroyed control or a successor at the
// same address.
void registerControl(TControl* c);
void unregisterControl(TControl* c);
bool controlAlive(TControl* c, uint64_t serial);
uint64_t controlSerial(TControl* c);

// Called when a control goes away so no global keeps pointing at it.
void forgetControl(TControl* c);
// Sends CM_MOUSELEAVE to the old control under the mouse and CM_MOUSEENTER to the new one.
void setMouseControl(TControl* c);
// Moves the keyboard focus: WM_KILLFOCUS to the old control, then WM_SETFOCUS to the new.
void setFocus(TWinControl* c);
// Delivers a mouse message that the toolkit (or a test) reported for window w at its
// client point p: capture, windowless children and mouse enter/leave are handled here.
void routeMouse(TWinControl* w, UINT msg, TPoint p, WPARAM keys);
// Keyboard input for the focused control c; true when something consumed the key.
bool routeKeyDown(TWinControl* c, Word key, LPARAM keyData);
// ch: a Unicode character (WM_CHAR carries its code point).
bool routeChar(TWinControl* c, char32_t ch, LPARAM keyData);
bool routeKeyUp(TWinControl* c, Word key, LPARAM keyData);
// Wheel input at client point p of window w: WM_MOUSEWHEEL (or WM_MOUSEHWHEEL) to the
// control under the point.
void routeWheel(TWinControl* w, TPoint p, int delta, TShiftState shift, bool horizontal);

// Toolkit side of windowed controls.
QWidget* createDefaultWidget(TWinControl* owner, bool topLevel);
void attachWidget(TWinControl* owner, QWidget* w);  // event bridge, geometry, visibility
// Later: the widget is hidden now and freed by the toolkit once the event being delivered is
// over (for a window that may be receiving it).
void detachWidget(TWinControl* owner, bool later = false);
// Lets parts added to a control's widget later report their input as the control's.
void adoptParts(TWinControl* owner);
// The frame Windows draws around a window's client area with the default theme: 8 pixels on
// each side and a 22-pixel caption. A form's constraints are window sizes and include it.
constexpr int kWindowFrameWidth = 16, kWindowFrameHeight = 38;
void syncGeometry(TWinControl* c);
void syncVisible(TWinControl* c);
void syncEnabled(TWinControl* c);
void invalidateWidget(TWinControl* c, const TRect* r);
void repaintWidget(TWinControl* c);
// Paints c (a windowed control) into a pf32bit bitmap of its client size, windowed
// children included at their positions.
void paintWindowInto(TWinControl* c, TBitmap& bmp);
// Lets the window of c receive the mouse outside itself while c holds the capture.
void grabMouse(TControl* c, bool grab);
// The window's size or bars changed: the client area is asked for again (WM_NCCALCSIZE) and
// the frame is painted before the next paint (WM_NCPAINT).
void frameChanged(TWinControl* c);
// Puts the scroll bars' state on the window's toolkit bars.
void syncScrollBars(TWinControl* c);
// Shows c over every window while a drag runs (the source's DragCursor where the target
// accepts, crNoDrop elsewhere); crDefault when the drag is over.
void showDragCursor(TCursor c);
// Shows the mouse cursor of control c (its Cursor, or the screen's when that is set) over
// its window.
void applyCursor(TControl* c);
// Runs work that the toolkit started (an event, a signal, a real timer): an exception must
// not unwind through the toolkit's frames, so it goes to Application->HandleException.
void guarded(const std::function<void()>& work);
// The buttons of a message box, each with the modal result it answers.
struct MessageBoxButton {
  QAbstractButton* button = nullptr;
  int result = 0;
};
std::vector<MessageBoxButton> addMessageBoxButtons(QMessageBox& box, TMsgDlgButtons buttons);
// mrCancel when the box was closed without a button.
int messageBoxResult(const std::vector<MessageBoxButton>& made, const QAbstractButton* clicked);
// True on the offscreen platform, where nobody could answer a dialog box.
bool boxIsInvisible();
// Delivers files dropped on a window as WM_DROPFILES to its control.
void deliverDroppedFiles(TWinControl* c, const std::vector<std::string>& paths);
}  // namespace vep::detail

struct ScrollBarState {
  int min = 0, max = 100, page = 0, pos = 0, trackPos = 0;
  bool visible = false;
  bool tracking = false;  // the thumb is being dragged
  UINT disabledArrows = 0;
};

struct WinControlImpl {
  ~WinControlImpl();
  QWidget* widget = nullptr;
  ScrollBarState bars[2];               // SB_HORZ, SB_VERT
  QWidget* barWidgets[2] = {nullptr, nullptr};
  // What the window shows: kept between paints, painted only where invalid, and drawn on
  // directly by GetDC.
  std::unique_ptr<TBitmap> surface;
  bool surfaceValid = false;
  HRGN invalid = nullptr;               // client pixels waiting for WM_PAINT
  std::vector<std::unique_ptr<TCanvas>> windowDCs;  // contexts handed out by GetDC
  // The client area as WM_NCCALCSIZE made it, until the size or the bars change; the frame
  // (bars) waiting for WM_NCPAINT.
  TRect client;
  bool clientValid = false;
  bool computingClient = false;
  bool frameDirty = true;
  bool showing = false;      // last Showing() announced with CM_SHOWINGCHANGED
  bool syncing = false;      // geometry being pushed to the widget
  bool ownsWidget = true;
  bool acceptsFiles = false;
};
