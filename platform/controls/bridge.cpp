// The toolkit side of windowed controls: one QWidget per TWinControl, Qt events translated
// into the layer's messages, painting through a back buffer.
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QWheelEvent>
#include <QUrl>
#include <QWidget>

#include <cstdlib>

#include "platform/controls.h"
#include "platform/controls/internal.h"
#include "platform/forms.h"
#include "platform/gdi.h"
#include "platform/graphics/internal.h"
#include "platform/regions.h"
#include "platform/stdctrls.h"
#include "platform/windows.h"

namespace vep::detail {

namespace {

// The event and the widget a key event was first sent to. The toolkit hands a key that its
// receiver ignores on to each parent widget in turn; the layer routes a key once, at its
// original receiver, and lets the propagated copies pass.
struct KeyOrigin {
  const QEvent* event = nullptr;
  const QObject* receiver = nullptr;
};
KeyOrigin keyOrigin;

class LayerApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
      return QApplication::notify(receiver, e);
    // A key handler may send keys of its own: each nested key keeps its own origin.
    const KeyOrigin outer = keyOrigin;
    keyOrigin = {e, receiver};
    struct Restore {
      KeyOrigin saved;
      ~Restore() { keyOrigin = saved; }
    } restore{outer};
    return QApplication::notify(receiver, e);
  }
};

// True when e is a key event travelling on from the widget it was sent to.
bool propagatedKey(const QObject* o, const QEvent* e) {
  return keyOrigin.event == e && keyOrigin.receiver != o;
}

}  // namespace

void ensureQtApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "vep";
  static char* argv[] = {name, nullptr};
  new LayerApplication(argc, argv);  // lives until the process ends
}

namespace {

constexpr const char* kOwnerProperty = "vepControl";

TWinControl* ownerOf(QObject* o) {
  return static_cast<TWinControl*>(o->property(kOwnerProperty).value<void*>());
}

WPARAM mouseKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  WPARAM k = 0;
  if (b & Qt::LeftButton) k |= MK_LBUTTON;
  if (b & Qt::RightButton) k |= MK_RBUTTON;
  if (b & Qt::MiddleButton) k |= MK_MBUTTON;
  if (m & Qt::ShiftModifier) k |= MK_SHIFT;
  if (m & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

void trackModifiers(Qt::KeyboardModifiers m) {
  TShiftState& k = input().keys;
  k = k - TShiftState{ssShift, ssCtrl, ssAlt};
  if (m & Qt::ShiftModifier) k.Include(ssShift);
  if (m & Qt::ControlModifier) k.Include(ssCtrl);
  if (m & Qt::AltModifier) k.Include(ssAlt);
}

struct KeyMap {
  int qt;
  Word vk;
};
constexpr KeyMap kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},  {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},     {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},     {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},  {Qt::Key_Help, VK_HELP},     {Qt::Key_Menu, VK_APPS},
};

Word virtualKey(const QKeyEvent* e) {
  const int k = e->key();
  for (const KeyMap& m : kKeys)
    if (m.qt == k) return m.vk;
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return Word(VK_F1 + (k - Qt::Key_F1));
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return Word(k);
  return 0;
}

// Translates the events of every widget of the layer into messages.
class EventBridge : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    TWinControl* c = ownerOf(o);
    if (!c) return false;
    bool handled = false;
    guarded([&] { handled = translate(c, o, e); });
    return handled;
  }

 private:
  static bool translate(TWinControl* c, QObject* o, QEvent* e) {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        trackModifiers(me->modifiers());
        QPoint p = me->position().toPoint();
        // Parts of a composite widget (a list's viewport) report in the control's coordinates.
        if (QWidget* self = c->Impl().widget; self && o != self && o->isWidgetType())
          p = static_cast<QWidget*>(o)->mapTo(self, p);
        UINT msg = WM_MOUSEMOVE;
        const bool press = e->type() == QEvent::MouseButtonPress;
        const bool dbl = e->type() == QEvent::MouseButtonDblClick;
        if (e->type() != QEvent::MouseMove) {
          switch (me->button()) {
            case Qt::LeftButton: msg = press ? WM_LBUTTONDOWN : dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONUP; break;
            case Qt::RightButton: msg = press ? WM_RBUTTONDOWN : dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONUP; break;
            case Qt::MiddleButton: msg = press ? WM_MBUTTONDOWN : dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONUP; break;
            default: return false;
          }
        }
        QPointer<QObject> guard(o);
        const uint64_t serial = controlSerial(c);
        routeMouse(c, msg, {p.x(), p.y()}, mouseKeys(me->buttons(), me->modifiers()));
        // A handler freed the control or its window: the event must stop here, as the
        // toolkit would otherwise deliver it to the destroyed widget.
        if (!guard || !controlAlive(c, serial)) return true;
        // Our own widgets have no native behaviour; standard widgets keep theirs.
        return c->Impl().ownsWidget && o->property("vepPlain").toBool();
      }
      case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        trackModifiers(we->modifiers());
        QPoint p = we->position().toPoint();
        if (QWidget* self = c->Impl().widget; self && o != self && o->isWidgetType())
          p = static_cast<QWidget*>(o)->mapTo(self, p);
        const QPoint angle = we->angleDelta();
        TShiftState shift;
        if (we->modifiers() & Qt::ShiftModifier) shift.Include(ssShift);
        if (we->modifiers() & Qt::ControlModifier) shift.Include(ssCtrl);
        // Eighths of a degree, as WM_MOUSEWHEEL counts: one notch is 120 either way.
        if (angle.y() != 0) routeWheel(c, {p.x(), p.y()}, angle.y(), shift, false);
        if (angle.x() != 0) routeWheel(c, {p.x(), p.y()}, -angle.x(), shift, true);
        return c->Impl().ownsWidget && o->property("vepPlain").toBool();
      }
      case QEvent::Enter: {
        const QPoint p = static_cast<QWidget*>(o)->mapFromGlobal(QCursor::pos());
        TControl* under = c->ControlAtPos({p.x(), p.y()}, true, false);
        setMouseControl(under ? under : c);
        return false;
      }
      case QEvent::Leave: {
        TControl* m = input().mouseControl;
        if (m == c || (m && m->Parent() == c && !dynamic_cast<TWinControl*>(m))) setMouseControl(nullptr);
        return false;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // The key was routed where it was first sent; its trip up the parent chain is the
        // toolkit's own and must not deliver it again.
        if (propagatedKey(o, e)) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        trackModifiers(ke->modifiers());
        const Word vk = virtualKey(ke);
        const LPARAM data = (ke->modifiers() & Qt::AltModifier) ? AltMask : 0;
        TWinControl* target = input().focused ? input().focused : c;
        if (e->type() == QEvent::KeyRelease) {
          QPointer<QObject> guard(o);
          const uint64_t serial = controlSerial(c);
          const bool consumed = vk != 0 && routeKeyUp(target, vk, data);
          return consumed || !guard || !controlAlive(c, serial);
        }
        QPointer<QObject> guard(o);
        const uint64_t cSerial = controlSerial(c), targetSerial = controlSerial(target);
        bool consumed = vk != 0 && routeKeyDown(target, vk, data);
        // A key handler may free its control (Escape closing an in-place editor): the key
        // typed no character then, and the event stops before reaching a destroyed widget.
        if (!guard || !controlAlive(c, cSerial) || !controlAlive(target, targetSerial)) return true;
        // The characters the key typed, as WM_CHAR carries them: whole Unicode characters and
        // the control characters Windows delivers too (backspace, return, escape). Control
        // combinations type nothing here (Ctrl+C is a shortcut, not a character).
        for (const char32_t ch : ke->text().toUcs4()) {
          if (consumed) break;
          if (ch < 0x20 && ch != 8 && ch != 13 && ch != 27) continue;
          if (ch == 0x7F) continue;
          consumed = routeChar(target, ch, data);
          if (!guard || !controlAlive(c, cSerial) || !controlAlive(target, targetSerial)) return true;
        }
        return consumed || vk == VK_TAB;
      }
      case QEvent::FocusIn:
        if (input().focused != c) {
          if (TCustomForm* f = GetParentForm(c); f && f != c)
            f->FocusControl(c);
          else
            setFocus(c);
        }
        return false;
      case QEvent::Resize:
      case QEvent::Move:
        // A top-level window resized or moved by the user.
        if (!c->Parent() && !c->Impl().syncing) {
          auto* w = static_cast<QWidget*>(o);
          const QRect g = w->geometry();
          // A dialog border has one size; only its place changes.
          const bool fixed = w->minimumSize() == w->maximumSize() && !w->minimumSize().isEmpty();
          c->SetBounds(g.x(), g.y(), fixed ? c->Width() : g.width(), fixed ? c->Height() : g.height());
          // Without a window manager (or for a tool that resizes windows itself) nothing holds
          // the window to its size hints: the form kept the size its constraints allow, and the
          // window is given that size back rather than showing the form cut or padded.
          if (c->Width() != g.width() || c->Height() != g.height()) syncGeometry(c);
          // The window system exposes only the area a resize added, but the new size has moved
          // and stretched the anchored controls everywhere: the whole window is painted again,
          // as a window class with CS_HREDRAW | CS_VREDRAW is.
          if (e->type() == QEvent::Resize) w->update();
        }
        return false;
      case QEvent::ToolTip: {
        // The hint of the control under the mouse, windowless children included, read at
        // the moment it shows (a tab control changes its Hint as the mouse moves).
        auto* he = static_cast<QHelpEvent*>(e);
        QPoint p = he->pos();
        if (QWidget* self = c->Impl().widget; self && o != self && o->isWidgetType())
          p = static_cast<QWidget*>(o)->mapTo(self, p);
        TControl* target = c->ControlAtPos({p.x(), p.y()}, true, false);
        if (!target) target = c;
        const std::string hint = target->Hint();
        if (Application->ShowHint && target->ShowHint() && !hint.empty()) {
          Application->Hint = hint;
          QToolTip::showText(he->globalPos(), QString::fromStdString(hint), static_cast<QWidget*>(o));
        } else {
          QToolTip::hideText();
        }
        return true;
      }
      case QEvent::ContextMenu: {
        auto* ce = static_cast<QContextMenuEvent*>(e);
        const QPoint g = ce->globalPos();
        return c->Perform(WM_CONTEXTMENU, 0, MakeLParam(g.x(), g.y())) != 0;
      }
      case QEvent::Close: {
        if (auto* f = dynamic_cast<TCustomForm*>(c)) {
          // The form decides: it hides itself when it closes. An error from its close handlers is
          // reported here and abandons the close, so the toolkit must not close the window on its
          // own: the window would vanish while the form still counts it shown, and the message
          // loop would wait on it for ever.
          e->ignore();
          guarded([f] { f->Close(); });
          return true;
        }
        return false;
      }
      case QEvent::DragEnter: {
        auto* de = static_cast<QDragEnterEvent*>(e);
        if (c->Impl().acceptsFiles && de->mimeData()->hasUrls()) de->acceptProposedAction();
        return c->Impl().acceptsFiles;
      }
      case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(e);
        if (!c->Impl().acceptsFiles) return false;
        std::vector<std::string> paths;
        for (const QUrl& u : de->mimeData()->urls())
          if (u.isLocalFile()) paths.push_back(u.toLocalFile().toStdString());
        deliverDroppedFiles(c, paths);
        de->acceptProposedAction();
        return true;
      }
      default:
        return false;
    }
  }
};

EventBridge& bridge() {
  static EventBridge* b = new EventBridge();  // lives until the process ends
  return *b;
}

QImage imageOf(TBitmap& bmp) {
  return QImage(bmp.ScanLine(0), bmp.Width(), bmp.Height(), bmp.RowBytes(), QImage::Format_RGB32);
}

// Our own controls: everything they show comes from the layer's paint messages.
class PlainWidget : public QWidget {
 public:
  explicit PlainWidget(TWinControl* owner, bool topLevel) : QWidget(nullptr), owner_(owner) {
    setProperty("vepPlain", true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // Our controls take the focus themselves (SetFocus), as Windows controls do; a click on a
    // panel must not steal it.
    setFocusPolicy(Qt::NoFocus);
    (void)topLevel;
  }

 protected:
  // The window's surface is kept between paints: only what was invalidated (or was never
  // painted) is painted again, clipped to that region, and what GetDC drew stays on it.
  void paintEvent(QPaintEvent* e) override {
    if (!owner_ || width() <= 0 || height() <= 0) return;
    WinControlImpl& impl = owner_->Impl();
    if (!impl.surface || impl.surface->Width() != width() || impl.surface->Height() != height()) {
      impl.surface = std::make_unique<TBitmap>(width(), height(), pf32bit);
      impl.surfaceValid = false;
    }
    HRGN paint = CreateRectRgn(0, 0, 0, 0);
    for (const QRect& r : e->region()) {
      HRGN part = CreateRectRgn(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
      CombineRgn(paint, paint, part, RGN_OR);
      DeleteObject(part);
    }
    if (impl.frameDirty) {
      impl.frameDirty = false;
      guarded([&] { owner_->Perform(WM_NCPAINT, 1, 0); });
    }
    if (impl.surfaceValid) {
      if (impl.invalid)
        CombineRgn(paint, paint, impl.invalid, RGN_AND);
      else
        SetRectRgn(paint, 0, 0, 0, 0);
    }
    if (impl.invalid) CombineRgn(impl.invalid, impl.invalid, paint, RGN_DIFF);
    impl.surfaceValid = true;
    TRect box;
    if (GetRgnBox(paint, box) > NULLREGION) {
      TCanvas dc(impl.surface.get());
      SelectClipRgn(&dc, paint);
      guarded([&] { owner_->Perform(WM_PAINT, WPARAM(&dc), 0); });
    }
    DeleteObject(paint);
    if (!owner_) return;
    QPainter p(this);
    p.setClipRegion(e->region());
    p.drawImage(0, 0, imageOf(*owner_->Impl().surface));
  }
  // Tab and Ctrl+Tab reach the layer's dialog-key dispatch instead of Qt's focus chain.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  TWinControl* owner_;
};

}  // namespace

void adoptParts(TWinControl* owner) {
  QWidget* w = owner->Impl().widget;
  if (!w) return;
  for (QObject* child : w->findChildren<QObject*>()) {
    // Inner parts of composite widgets (a spin box's line edit) report as their control.
    if (!child->property(kOwnerProperty).isValid()) {
      child->setProperty(kOwnerProperty, QVariant::fromValue(static_cast<void*>(owner)));
      child->installEventFilter(&bridge());
    }
  }
}

QWidget* createDefaultWidget(TWinControl* owner, bool topLevel) {
  ensureQtApplication();
  return new PlainWidget(owner, topLevel);
}

void attachWidget(TWinControl* owner, QWidget* w) {
  if (!w) return;
  WinControlImpl& impl = owner->Impl();
  impl.widget = w;
  w->setProperty(kOwnerProperty, QVariant::fromValue(static_cast<void*>(owner)));
  w->installEventFilter(&bridge());
  adoptParts(owner);
  if (TWinControl* p = owner->Parent()) w->setParent(p->Handle());
  if (!owner->Parent()) w->setWindowTitle(QString::fromStdString(owner->GetText()));
  syncGeometry(owner);
  syncEnabled(owner);
  syncVisible(owner);
}

void detachWidget(TWinControl* owner, bool later) {
  WinControlImpl& impl = owner->Impl();
  QWidget* w = impl.widget;
  if (!w) return;
  impl.widget = nullptr;
  impl.barWidgets[0] = impl.barWidgets[1] = nullptr;  // parts of the widget, gone with it
  impl.surface.reset();
  impl.surfaceValid = false;
  w->removeEventFilter(&bridge());
  w->setProperty(kOwnerProperty, QVariant());
  for (QObject* child : w->findChildren<QObject*>()) {
    if (ownerOf(child) == owner) {
      child->removeEventFilter(&bridge());
      child->setProperty(kOwnerProperty, QVariant());
    }
  }
  // Child controls' widgets were detached first; whatever Qt children remain are parts.
  if (impl.ownsWidget && later) {
    w->hide();
    w->deleteLater();
  } else if (impl.ownsWidget) {
    delete w;
  } else {
    // A wrapped widget belongs to its control and outlives the window it sat in.
    w->hide();
    w->setParent(nullptr);
  }
}

void syncGeometry(TWinControl* c) {
  QWidget* w = c->Impl().widget;
  if (!w) return;
  c->Impl().syncing = true;
  if (!c->Parent() && w->minimumSize() == w->maximumSize() && !w->minimumSize().isEmpty()) {
    w->setFixedSize(std::max(0, c->Width()), std::max(0, c->Height()));  // a fixed dialog border
  } else if (!c->Parent()) {
    // The window system is told the limits too, so that a window manager keeps the user's
    // resizing within them.
    const TSizeConstraints& k = c->Constraints;
    w->setMinimumSize(std::max(0, k.MinWidth - kWindowFrameWidth), std::max(0, k.MinHeight - kWindowFrameHeight));
    if (k.MaxWidth > 0 || k.MaxHeight > 0)
      w->setMaximumSize(k.MaxWidth > 0 ? std::max(1, k.MaxWidth - kWindowFrameWidth) : QWIDGETSIZE_MAX,
                        k.MaxHeight > 0 ? std::max(1, k.MaxHeight - kWindowFrameHeight) : QWIDGETSIZE_MAX);
  }
  w->setGeometry(c->Left(), c->Top(), std::max(0, c->Width()), std::max(0, c->Height()));
  c->Impl().syncing = false;
  syncScrollBars(c);
}

void syncVisible(TWinControl* c) {
  QWidget* w = c->Impl().widget;
  if (!w) return;
  // Child widgets follow their control's Visible; top-level windows show only when asked.
  if (c->Parent())
    w->setVisible(c->Visible() && c->Parent()->HandleAllocated());
  else
    w->setVisible(c->Visible() && dynamic_cast<TCustomForm*>(c));  // only forms are windows
}

void syncEnabled(TWinControl* c) {
  if (QWidget* w = c->Impl().widget) w->setEnabled(c->Enabled());
}

void invalidateWidget(TWinControl* c, const TRect* r) {
  WinControlImpl& impl = c->Impl();
  QWidget* w = impl.widget;
  if (!w) return;
  if (!impl.invalid) impl.invalid = CreateRectRgn(0, 0, 0, 0);
  HRGN part = r ? CreateRectRgnIndirect(*r) : CreateRectRgn(0, 0, std::max(0, c->Width()), std::max(0, c->Height()));
  CombineRgn(impl.invalid, impl.invalid, part, RGN_OR);
  DeleteObject(part);
  if (r)
    w->update(r->Left, r->Top, r->Width(), r->Height());
  else
    w->update();
}

void repaintWidget(TWinControl* c) {
  QWidget* w = c->Impl().widget;
  if (w && w->isVisible()) w->repaint();
}

void paintWindowInto(TWinControl* c, TBitmap& bmp) {
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(std::max(0, c->Width()), std::max(0, c->Height()));
  if (bmp.Empty()) return;
  if (auto* wrapped = dynamic_cast<WidgetControl*>(c)) {
    // A standard widget draws itself, on screen or not.
    QWidget* w = wrapped->Widget();
    if (!c->HandleAllocated()) w->resize(bmp.Width(), bmp.Height());
    QImage img = imageOf(bmp);
    img.fill(Qt::white);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return;
  }
  TCanvas dc(&bmp);
  c->Perform(WM_PAINT, WPARAM(&dc), 0);
  for (int i = 0; i < c->ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(c->Controls(i));
    if (!child || !child->Visible() || child->Width() <= 0 || child->Height() <= 0) continue;
    TBitmap sub;
    paintWindowInto(child, sub);
    BitBlt(&dc, child->Left(), child->Top(), child->Width(), child->Height(), sub.Canvas(), 0, 0, SRCCOPY);
  }
}

}  // namespace vep::detail

// The toolkit finds the window under the point as the window system stacks them, and the widget
// in it; a part of a composite widget stands for its control. A window of the toolkit's own (a
// menu, a hint, a message box) stands for none, even when it belongs to one of ours.
TWinControl* WindowFromPoint(TPoint Pos) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  for (QWidget* w = QApplication::widgetAt(Pos.X, Pos.Y); w; w = w->parentWidget()) {
    if (TWinControl* c = vep::detail::ownerOf(w)) return c;
    if (w->isWindow()) break;
  }
  return nullptr;
}

namespace vep::testing {
void paintTo(TControl* Control, TBitmap& Bitmap) {
  if (auto* w = dynamic_cast<TWinControl*>(Control)) {
    vep::detail::paintWindowInto(w, Bitmap);
  } else {
    Bitmap.SetPixelFormat(pf32bit);
    Bitmap.SetSize(Control->Width(), Control->Height());
    if (Bitmap.Empty()) return;
    TCanvas dc(&Bitmap);
    if (TWinControl* p = Control->Parent()) {
      // The parent's background first, as the control would be shown over it.
      SetViewportOrgEx(&dc, -Control->Left(), -Control->Top(), nullptr);
      p->Perform(WM_ERASEBKGND, WPARAM(&dc), 0);
      SetViewportOrgEx(&dc, 0, 0, nullptr);
    }
    Control->Perform(WM_PAINT, WPARAM(&dc), 0);
  }
  Bitmap.SetPixelFormat(pf24bit);
}

void grabWindow(TWinControl* Control, TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf32bit);
  QWidget* w = Control && Control->HandleAllocated() ? Control->Impl().widget : nullptr;
  Bitmap.SetSize(w ? std::max(0, w->width()) : 0, w ? std::max(0, w->height()) : 0);
  if (!Bitmap.Empty()) {
    QImage img = vep::detail::imageOf(Bitmap);
    w->render(&img);
  }
  Bitmap.SetPixelFormat(pf24bit);
}
}  // namespace vep::testing
