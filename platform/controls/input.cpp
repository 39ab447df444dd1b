// Mouse and keyboard routing, focus moves, and the synthetic input used by tests.
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/controls.h"
#include "platform/controls/internal.h"
#include "platform/forms.h"
#include "platform/toolkitinput.h"

namespace vep::detail {

InputState& input() {
  static InputState s;
  return s;
}

bool pointerIsSimulated() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
  const QString platform = QGuiApplication::platformName();
  return platform == "offscreen" || platform == "minimal";
}

namespace {
// Worker threads read serials while posting, so the table has a lock of its own.
struct LiveControls {
  std::mutex lock;
  std::unordered_map<TControl*, uint64_t> serials;
  uint64_t next = 0;
};
LiveControls& live() {
  static LiveControls l;
  return l;
}
}  // namespace

void registerControl(TControl* c) {
  LiveControls& l = live();
  std::lock_guard guard(l.lock);
  l.serials[c] = ++l.next;
}

void unregisterControl(TControl* c) {
  LiveControls& l = live();
  std::lock_guard guard(l.lock);
  l.serials.erase(c);
}

bool controlAlive(TControl* c, uint64_t serial) {
  LiveControls& l = live();
  std::lock_guard guard(l.lock);
  auto it = l.serials.find(c);
  return serial != 0 && it != l.serials.end() && it->second == serial;
}

uint64_t controlSerial(TControl* c) {
  LiveControls& l = live();
  std::lock_guard guard(l.lock);
  auto it = l.serials.find(c);
  return it == l.serials.end() ? 0 : it->second;
}

void forgetControl(TControl* c) {
  InputState& in = input();
  if (in.dragSource == c) {
    in.dragSource = nullptr;
    in.dragTarget = nullptr;
    in.dragStarted = false;
    in.dock.reset();
    showDragCursor(crDefault);
  }
  if (in.dragTarget == c) in.dragTarget = nullptr;
  if (in.capture == c) in.capture = nullptr;
  if (in.mouseControl == c) in.mouseControl = nullptr;
  if (in.focused == c) in.focused = nullptr;
}

void setMouseControl(TControl* c) {
  InputState& in = input();
  if (in.mouseControl == c) return;
  TControl* old = in.mouseControl;
  in.mouseControl = c;
  // A windowless control shows its cursor on its parent's window, which takes its own back when
  // the mouse leaves the control: else a window inside that parent, entered straight from the
  // control, would show the control's cursor too (a child window without a cursor of its own
  // shows its parent's).
  TWinControl* host = old && !dynamic_cast<TWinControl*>(old) ? old->Parent() : nullptr;
  const uint64_t hostSerial = host ? controlSerial(host) : 0;
  if (old) old->Perform(CM_MOUSELEAVE, 0, 0);
  if (host && controlAlive(host, hostSerial)) applyCursor(host);
  // The leave handler may have moved the mouse control already.
  if (c && in.mouseControl == c) {
    c->Perform(CM_MOUSEENTER, 0, 0);
    if (in.mouseControl == c) applyCursor(c);  // unless the enter handler freed it
  }
}

void setFocus(TWinControl* c) {
  InputState& in = input();
  if (in.focused == c) return;
  TWinControl* old = in.focused;
  in.focused = c;
  if (old) old->Perform(WM_KILLFOCUS, WPARAM(c), 0);
  if (c && in.focused == c) c->Perform(WM_SETFOCUS, WPARAM(old), 0);
}

namespace {

// Windows sends a second button-down instead of a double click to a window without
// double-click support.
UINT withoutDoubleClick(TControl* target, UINT msg) {
  if (target->ControlStyle.Contains(csDoubleClicks)) return msg;
  switch (msg) {
    case WM_LBUTTONDBLCLK: return WM_LBUTTONDOWN;
    case WM_RBUTTONDBLCLK: return WM_RBUTTONDOWN;
    case WM_MBUTTONDBLCLK: return WM_MBUTTONDOWN;
    default: return msg;
  }
}

// The deepest control under a client point of w: a windowless child (disabled ones too)
// or w itself.
TControl* hoverTarget(TWinControl* w, TPoint p) {
  if (TControl* c = w->ControlAtPos(p, true, false)) return c;
  return w;
}

}  // namespace

void startDragging() {
  InputState& in = input();
  TControl* source = in.dragSource;
  in.dragStarted = true;
  source->SetMouseCapture(true);
  if (source->DragKind != dkDock) return;
  in.dock = std::make_unique<TDragDockObject>(source);
  // Dropped outside any site, a docked control floats with its size from before it docked.
  const TRect r = source->ScreenRect();
  in.floatRect = source->HostDockSite()
                     ? TRect{r.Left, r.Top, r.Left + source->UndockWidth(), r.Top + source->UndockHeight()}
                     : r;
  in.dock->DockRect = in.floatRect;
  in.dock->DragPos = in.cursor;
  source->DoStartDock(in.dock.get());
}

namespace {
// The mouse moved during a dock drag: the site under it hears DockOver (enter, move, leave).
void dockMove() {
  InputState& in = input();
  TControl* source = in.dragSource;
  TDragDockObject& dock = *in.dock;
  dock.DragPos = in.cursor;
  TWinControl* site = findDockSite(source, in.cursor);
  if (site != in.dragTarget && in.dragTarget) {
    auto* old = static_cast<TWinControl*>(in.dragTarget);
    const TPoint q = old->ScreenToClient(in.cursor);
    bool ignored = true;
    old->DockOver(&dock, q.X, q.Y, dsDragLeave, ignored);
    if (in.dragSource != source) return;  // a handler ended the drag
  }
  const bool entering = site != in.dragTarget;
  in.dragTarget = site;
  in.dragAccepted = false;
  dock.DockRect = in.floatRect;
  OffsetRect(dock.DockRect, in.cursor.X - in.dragStart.X, in.cursor.Y - in.dragStart.Y);
  dock.DragTarget = nullptr;
  if (!site) return;
  const TPoint q = site->ScreenToClient(in.cursor);
  bool accept = true;
  site->DockOver(&dock, q.X, q.Y, entering ? dsDragEnter : dsDragMove, accept);
  if (in.dragSource != source || in.dragTarget != site) return;
  in.dragAccepted = accept;
  if (accept) dock.DragTarget = site;
}

// A dock drag ends: dropped on a site that accepted, the source leaves its old site (which may
// refuse) and docks; dropped elsewhere, a form floats where it was let go.
void finishDock(TControl* source, TDragDockObject& dock, TWinControl* site, bool drop, const TRect& floatAt) {
  const TPoint cursor = input().cursor;
  const uint64_t serial = controlSerial(source);
  if (site) {
    TWinControl* host = source->HostDockSite();
    if (!host || host->DoUnDock(site, source)) {
      const TPoint q = site->ScreenToClient(cursor);
      site->DockDrop(&dock, q.X, q.Y);
    } else {
      site = nullptr;
    }
  } else if (drop) {
    source->ManualFloat(floatAt);
  }
  if (controlAlive(source, serial)) {
    const TPoint q = source->ScreenToClient(cursor);
    source->DoEndDock(site, q.X, q.Y);
  }
}
}  // namespace

bool routeDrag(UINT msg) {
  InputState& in = input();
  if (!in.dragSource) return false;
  if (!in.dragStarted) {
    if (msg == WM_LBUTTONUP || msg == WM_RBUTTONUP) {
      in.dragSource = nullptr;  // released before the threshold: an ordinary click
      return false;
    }
    if (msg != WM_MOUSEMOVE) return false;
    const int dx = in.cursor.X - in.dragStart.X, dy = in.cursor.Y - in.dragStart.Y;
    if (std::abs(dx) < in.dragThreshold && std::abs(dy) < in.dragThreshold) return false;
    startDragging();
    if (!in.dragSource) return true;  // OnStartDock ended it
  }
  if (msg == WM_MOUSEMOVE && in.dock) {
    dockMove();
    return true;
  }
  if (msg == WM_MOUSEMOVE) {
    TControl* target = FindDragTarget(in.cursor, false);
    TControl* source = in.dragSource;
    if (target != in.dragTarget && in.dragTarget) {
      const TPoint q = in.dragTarget->ScreenToClient(in.cursor);
      bool ignored = false;
      in.dragTarget->DragOver(source, q.X, q.Y, dsDragLeave, ignored);
    }
    const bool entering = target != in.dragTarget;
    in.dragTarget = target;
    in.dragAccepted = false;
    if (target) {
      const TPoint q = target->ScreenToClient(in.cursor);
      bool accept = false;
      target->DragOver(source, q.X, q.Y, entering ? dsDragEnter : dsDragMove, accept);
      in.dragAccepted = accept && in.dragTarget == target;
    }
    // A DragOver handler may have ended the drag (and freed the source).
    if (in.dragSource == source && in.dragStarted) showDragCursor(in.dragAccepted ? source->DragCursor : crNoDrop);
    return true;
  }
  if (msg == WM_LBUTTONUP || msg == WM_RBUTTONUP) {
    finishDrag(true);
    return true;
  }
  return true;  // other buttons do nothing while dragging
}

void finishDrag(bool drop) {
  InputState& in = input();
  TControl* source = in.dragSource;
  if (!source) return;
  TControl* target = drop && in.dragAccepted ? in.dragTarget : nullptr;
  const bool started = in.dragStarted;
  const std::unique_ptr<TDragDockObject> dock = std::move(in.dock);
  in.dragSource = nullptr;
  in.dragTarget = nullptr;
  in.dragStarted = false;
  in.dragAccepted = false;
  showDragCursor(crDefault);
  if (!started) return;
  source->SetMouseCapture(false);
  if (dock) {
    // Outside a site the source lands where the mouse took it, whatever a site offered on the way.
    TRect floatAt = in.floatRect;
    OffsetRect(floatAt, in.cursor.X - in.dragStart.X, in.cursor.Y - in.dragStart.Y);
    finishDock(source, *dock, static_cast<TWinControl*>(target), drop, floatAt);
    return;
  }
  const uint64_t serial = controlSerial(source);
  if (target) {
    const TPoint q = target->ScreenToClient(in.cursor);
    target->DragDrop(source, q.X, q.Y);
  }
  // A drop handler may free the source; only a live source hears the end.
  if (controlAlive(source, serial)) {
    const TPoint q = source->ScreenToClient(in.cursor);
    source->DoEndDrag(target, q.X, q.Y);
  }
}

void routeMouse(TWinControl* w, UINT msg, TPoint p, WPARAM keys) {
  InputState& in = input();
  in.cursor = in.pointer = w->ClientToScreen(p);
  if (routeDrag(msg)) return;
  TControl* hover = hoverTarget(w, p);
  // Enter and leave handlers may free controls, this window among them (a panel that goes
  // when the mouse leaves it takes its children along); the message is then dropped.
  const uint64_t serial = controlSerial(w);
  setMouseControl(hover);
  if (!controlAlive(w, serial)) return;
  TControl* target = in.capture;
  if (!target) {
    target = w;
    if (TControl* c = w->ControlAtPos(p, false, false)) target = c;
  }
  const TPoint local = target->ScreenToClient(in.cursor);
  target->Perform(withoutDoubleClick(target, msg), keys, PointToLParam(local));
}

void routeWheel(TWinControl* w, TPoint p, int delta, TShiftState shift, bool horizontal) {
  InputState& in = input();
  in.cursor = in.pointer = w->ClientToScreen(p);
  TControl* target = in.capture;
  if (!target) {
    target = w;
    if (TControl* c = w->ControlAtPos(p, false, false)) target = c;
  }
  WPARAM keys = 0;
  const TShiftState s = shift + in.keys;
  if (s.Contains(ssShift)) keys |= MK_SHIFT;
  if (s.Contains(ssCtrl)) keys |= MK_CONTROL;
  if (s.Contains(ssLeft)) keys |= MK_LBUTTON;
  if (s.Contains(ssRight)) keys |= MK_RBUTTON;
  if (s.Contains(ssMiddle)) keys |= MK_MBUTTON;
  const WPARAM wparam = WPARAM(uint32_t((keys & 0xFFFF) | (uint32_t(delta & 0xFFFF) << 16)));
  target->Perform(horizontal ? 0x020E /* WM_MOUSEHWHEEL */ : WM_MOUSEWHEEL, wparam, PointToLParam(in.cursor));
}

namespace {
LRESULT dialogMask(Word key) {
  switch (key) {
    case VK_TAB: return DLGC_WANTTAB;
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: return DLGC_WANTARROWS;
    case VK_RETURN: case VK_ESCAPE: case VK_CANCEL: return DLGC_WANTALLKEYS;
    default: return 0;
  }
}
}  // namespace

bool routeKeyDown(TWinControl* c, Word key, LPARAM keyData) {
  InputState& in = input();
  if (key == VK_ESCAPE && in.dragSource && in.dragStarted) {
    finishDrag(false);
    return true;
  }
  if (key == VK_SHIFT) in.keys.Include(ssShift);
  if (key == VK_CONTROL) in.keys.Include(ssCtrl);
  if (key == VK_MENU) in.keys.Include(ssAlt);
  if (!c) return false;
  // The form sees navigation and button keys first unless the control asks for them.
  const LRESULT mask = dialogMask(key);
  if (mask != 0 && c->Perform(CM_WANTSPECIALKEY, key, keyData) == 0 && (c->Perform(WM_GETDLGCODE, 0, 0) & mask) == 0)
    if (TCustomForm* f = GetParentForm(c))
      if (f->Perform(CM_DIALOGKEY, key, keyData) != 0) return true;
  const UINT msg = (keyData & AltMask) ? WM_SYSKEYDOWN : WM_KEYDOWN;
  return c->Perform(msg, key, keyData) != 0;
}

bool routeChar(TWinControl* c, char32_t ch, LPARAM keyData) {
  if (!c) return false;
  if ((c->Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) == 0 || (keyData & AltMask))
    if (TCustomForm* f = GetParentForm(c))
      if (f->Perform(CM_DIALOGCHAR, WPARAM(ch), keyData) != 0) return true;
  if (keyData & AltMask) return false;
  return c->Perform(WM_CHAR, WPARAM(ch), keyData) != 0;
}

bool routeKeyUp(TWinControl* c, Word key, LPARAM keyData) {
  InputState& in = input();
  bool consumed = false;
  if (c) consumed = c->Perform((keyData & AltMask) ? WM_SYSKEYUP : WM_KEYUP, key, keyData | LPARAM(0xC0000000u)) != 0;
  if (key == VK_SHIFT) in.keys.Exclude(ssShift);
  if (key == VK_CONTROL) in.keys.Exclude(ssCtrl);
  if (key == VK_MENU) in.keys.Exclude(ssAlt);
  return consumed;
}

}  // namespace vep::detail

// ---------------------------------------------------------------------------
// The toolkit asks the window system where the pointer is: no message reaches the layer while it
// crosses a standard control or leaves the program's windows, so the last one routed is no guide.
TPoint GetCursorPos() {
  if (vep::detail::pointerIsSimulated()) return vep::detail::input().pointer;
  const QPoint p = QCursor::pos();
  return {p.x(), p.y()};
}

bool PostMessage(TWinControl* Control, UINT Msg, WPARAM WParam, LPARAM LParam) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!Control || !app) return false;
  const uint64_t serial = vep::detail::controlSerial(Control);
  QMetaObject::invokeMethod(
      app,
      [Control, serial, Msg, WParam, LParam] {
        if (!vep::detail::controlAlive(Control, serial)) return;
        vep::detail::guarded([&] { Control->Perform(Msg, WParam, LParam); });
      },
      Qt::QueuedConnection);
  return true;
}

TCustomForm* GetParentForm(TControl* Control) {
  TControl* top = Control;
  while (top && top->Parent()) top = top->Parent();
  return dynamic_cast<TCustomForm*>(top);
}

namespace {
TControl* deepestAt(TWinControl* w, TPoint client, bool allowDisabled, bool windowedOnly) {
  for (int i = w->ControlCount() - 1; i >= 0; --i) {
    TControl* c = w->Controls(i);
    if (!c->Visible() || (!allowDisabled && !c->Enabled())) continue;
    if (!c->BoundsRect().Contains(client)) continue;
    auto* cw = dynamic_cast<TWinControl*>(c);
    if (cw) return deepestAt(cw, {client.X - c->Left(), client.Y - c->Top()}, allowDisabled, windowedOnly);
    if (!windowedOnly) return c;
  }
  return w;
}

TControl* findAt(TPoint screen, bool allowDisabled, bool windowedOnly) {
  for (int i = Screen->FormCount() - 1; i >= 0; --i) {
    TCustomForm* f = Screen->Forms(i);
    if (!f->Visible() || f->Parent()) continue;  // a docked form is found inside its site
    const TPoint o = f->ClientOrigin();
    const TPoint p{screen.X - o.X, screen.Y - o.Y};
    if (!TRect(0, 0, f->Width(), f->Height()).Contains(p)) continue;
    return deepestAt(f, p, allowDisabled, windowedOnly);
  }
  return nullptr;
}
}  // namespace

TWinControl* FindVCLWindow(TPoint Pos) { return static_cast<TWinControl*>(findAt(Pos, true, true)); }
TControl* FindDragTarget(TPoint Pos, bool AllowDisabled) { return findAt(Pos, AllowDisabled, false); }

// ---------------------------------------------------------------------------
namespace vep::testing {

namespace {
TWinControl* windowOf(TControl* c, TPoint& p) {
  while (c && !dynamic_cast<TWinControl*>(c)) {
    p.X += c->Left();
    p.Y += c->Top();
    c = c->Parent();
  }
  return static_cast<TWinControl*>(c);
}

WPARAM keysFor(TShiftState shift, TShiftState buttons) {
  WPARAM k = 0;
  const TShiftState s = shift + buttons;
  if (s.Contains(ssShift)) k |= MK_SHIFT;
  if (s.Contains(ssCtrl)) k |= MK_CONTROL;
  if (s.Contains(ssLeft)) k |= MK_LBUTTON;
  if (s.Contains(ssRight)) k |= MK_RBUTTON;
  if (s.Contains(ssMiddle)) k |= MK_MBUTTON;
  return k;
}

constexpr TShiftStateItem kButtonItem[] = {ssLeft, ssRight, ssMiddle};

void send(TControl* target, UINT msg, int x, int y, WPARAM keys) {
  TPoint p{x, y};
  if (TWinControl* w = windowOf(target, p)) vep::detail::routeMouse(w, msg, p, keys);
}

TShiftState heldButtons() { return vep::detail::input().keys * TShiftState{ssLeft, ssRight, ssMiddle}; }

LPARAM keyDataFor(TShiftState shift) { return shift.Contains(ssAlt) ? AltMask : 0; }

void holdModifiers(TShiftState shift) {
  auto& k = vep::detail::input().keys;
  k = (k - TShiftState{ssShift, ssCtrl, ssAlt}) + shift * TShiftState{ssShift, ssCtrl, ssAlt};
}
}  // namespace

void mouseMove(TControl* Target, int X, int Y, TShiftState Shift) {
  send(Target, WM_MOUSEMOVE, X, Y, keysFor(Shift, heldButtons()));
}

void mouseDown(TControl* Target, TMouseButton Button, int X, int Y, TShiftState Shift) {
  static constexpr UINT kMsg[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  TShiftState held = heldButtons();
  held.Include(kButtonItem[Button]);
  send(Target, kMsg[Button], X, Y, keysFor(Shift, held));
}

void mouseUp(TControl* Target, TMouseButton Button, int X, int Y, TShiftState Shift) {
  static constexpr UINT kMsg[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  TShiftState held = heldButtons();
  held.Exclude(kButtonItem[Button]);
  send(Target, kMsg[Button], X, Y, keysFor(Shift, held));
}

void click(TControl* Target, int X, int Y) {
  mouseDown(Target, mbLeft, X, Y);
  mouseUp(Target, mbLeft, X, Y);
}

void doubleClick(TControl* Target, int X, int Y) {
  click(Target, X, Y);
  send(Target, WM_LBUTTONDBLCLK, X, Y, MK_LBUTTON);
  mouseUp(Target, mbLeft, X, Y);
}

void mouseLeaveAll() { vep::detail::setMouseControl(nullptr); }

void movePointer(TPoint Screen) {
  if (vep::detail::pointerIsSimulated())
    vep::detail::input().pointer = Screen;
  else
    QCursor::setPos(Screen.X, Screen.Y);
}

void keyDown(Word Key, TShiftState Shift, TWinControl* Target) {
  holdModifiers(Shift);
  vep::detail::routeKeyDown(Target ? Target : vep::detail::input().focused, Key, keyDataFor(Shift));
}

void keyUp(Word Key, TShiftState Shift, TWinControl* Target) {
  holdModifiers(Shift);
  vep::detail::routeKeyUp(Target ? Target : vep::detail::input().focused, Key, keyDataFor(Shift));
  holdModifiers({});
}

void keyPress(Word Key, char Ch, TShiftState Shift, TWinControl* Target) {
  holdModifiers(Shift);
  TWinControl* c = Target ? Target : vep::detail::input().focused;
  const uint64_t serial = vep::detail::controlSerial(Target);
  const bool consumed = vep::detail::routeKeyDown(c, Key, keyDataFor(Shift));
  // A target freed by its key handler hears nothing more, as with the toolkit's keys.
  if (Target && !vep::detail::controlAlive(Target, serial)) {
    holdModifiers({});
    return;
  }
  // A key the form or the control consumed produces no character (TranslateMessage is skipped).
  if (!consumed && Ch != 0)
    vep::detail::routeChar(Target ? Target : vep::detail::input().focused, static_cast<unsigned char>(Ch),
                           keyDataFor(Shift));
  vep::detail::routeKeyUp(Target ? Target : vep::detail::input().focused, Key, keyDataFor(Shift));
  holdModifiers({});
}

void typeText(const std::string& Text, TWinControl* Target) {
  for (const char32_t ch : QString::fromStdString(Text).toUcs4())
    vep::detail::routeChar(Target ? Target : vep::detail::input().focused, ch, 0);
}

void typeKeys(const std::string& Text, TWinControl* Target) {
  if (!Target) return;
  for (const char32_t ch : QString::fromStdString(Text).toUcs4()) {
    const QString text = QString::fromUcs4(&ch, 1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(Target->Handle(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(Target->Handle(), &release);
  }
}

namespace {
QWindow* nativeWindowOf(TControl* c) {
  TCustomForm* form = GetParentForm(c);
  QWidget* w = form && form->HandleAllocated() ? form->Handle() : nullptr;
  return w ? w->windowHandle() : nullptr;
}

// Mouse input for the native window of From's form, at a screen point; the form's widget is
// its client area and fills that window.
class ToolkitMouse {
 public:
  explicit ToolkitMouse(TControl* From) : win_(nativeWindowOf(From)) {
    if (win_) origin_ = GetParentForm(From)->ClientOrigin();
  }
  explicit operator bool() const { return win_ != nullptr; }
  void send(QEvent::Type type, TPoint screen, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPointF local(screen.X - origin_.X, screen.Y - origin_.Y);
    QMouseEvent e(type, local, local, win_->mapToGlobal(local), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(win_, &e);
    QCoreApplication::processEvents();
  }

 private:
  QWindow* win_;
  TPoint origin_;
};
}  // namespace

void clickThroughToolkit(TControl* Window, int X, int Y) {
  ToolkitMouse mouse(Window);
  if (!mouse) return;
  const TPoint at = Window->ClientToScreen({X, Y});
  mouse.send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
  mouse.send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  mouse.send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void dragThroughToolkit(TControl* From, int X, int Y, TControl* To, int ToX, int ToY) {
  ToolkitMouse mouse(From);
  if (!mouse || !To) return;
  const TPoint start = From->ClientToScreen({X, Y}), end = To->ClientToScreen({ToX, ToY});
  mouse.send(QEvent::MouseMove, start, Qt::NoButton, Qt::NoButton);
  mouse.send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i)
    mouse.send(QEvent::MouseMove, {start.X + (end.X - start.X) * i / kSteps, start.Y + (end.Y - start.Y) * i / kSteps},
               Qt::NoButton, Qt::LeftButton);
  mouse.send(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
}

void typeThroughToolkit(TWinControl* Window, const std::string& Text) {
  QWindow* win = nativeWindowOf(Window);
  if (!win) return;
  for (const char32_t ch : QString::fromStdString(Text).toUcs4()) {
    const QString text = QString::fromUcs4(&ch, 1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(win, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(win, &release);
  }
  QCoreApplication::processEvents();
}

}  // namespace vep::testing
