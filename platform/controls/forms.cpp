// Forms, the application object and the screen.
#include "platform/forms.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/dialogs.h"
#include "platform/toolkitinput.h"

#include "platform/controls/internal.h"

namespace {
// Statics end in reverse order: the screen, which every form unregisters from, outlives the
// application that may still own forms.
TScreen theScreen(nullptr);
TApplication theApplication(nullptr);
}  // namespace

TApplication* Application = &theApplication;
TScreen* Screen = &theScreen;

// ---------------------------------------------------------------------------
TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  SetVisible(false);
  SetColor(clBtnFace);
  SetParentColor(false);
  SetParentFont(false);
  ControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  Screen->forms_.push_back(this);
  Application->RegisterForm(this);
}

TCustomForm::~TCustomForm() {
  BeginDestroy();
  ComponentState.Include(csDestroying);
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
    }
  }
  std::erase(Screen->forms_, this);
  Application->UnregisterForm(this);
  auto& in = vep::detail::input();
  if (in.focused && ContainsControl(in.focused)) in.focused = nullptr;
}

QWidget* TCustomForm::CreateWidget() {
  QWidget* w = vep::detail::createDefaultWidget(this, true);
  w->setAcceptDrops(acceptFiles_);
  Impl().acceptsFiles = acceptFiles_;
  return w;
}

namespace {
// The window hints of a form's border icons. Without CustomizeWindowHint the toolkit would give
// every window all the buttons whatever the other hints say.
Qt::WindowFlags windowHints(TBorderIcons Icons, TFormBorderStyle Style) {
  Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (!Icons.Contains(biSystemMenu)) return f;
  f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  const bool minimize = Icons.Contains(biMinimize) && Style != bsDialogForm;
  const bool maximize = Icons.Contains(biMaximize) && Style != bsDialogForm;
  if (minimize) f |= Qt::WindowMinimizeButtonHint;
  if (maximize) f |= Qt::WindowMaximizeButtonHint;
  if (Icons.Contains(biHelp) && !minimize && !maximize) f |= Qt::WindowContextHelpButtonHint;
  return f;
}
}  // namespace

// A docked form is part of its site's window; otherwise it is a window of its own.
bool TCustomForm::Showing() { return Parent() ? TWinControl::Showing() : Visible(); }

void TCustomForm::ConstrainSize(int& AWidth, int& AHeight) const {
  // A docked form has no frame of its own and takes the room its site gives it.
  if (Parent()) return;
  // Width and Height are the client size; the constraints count the frame around it.
  const TSizeConstraints& k = Constraints;
  if (k.MaxWidth > 0) AWidth = std::min(AWidth, std::max(1, k.MaxWidth - vep::detail::kWindowFrameWidth));
  if (k.MinWidth > 0) AWidth = std::max(AWidth, k.MinWidth - vep::detail::kWindowFrameWidth);
  if (k.MaxHeight > 0) AHeight = std::min(AHeight, std::max(1, k.MaxHeight - vep::detail::kWindowFrameHeight));
  if (k.MinHeight > 0) AHeight = std::max(AHeight, k.MinHeight - vep::detail::kWindowFrameHeight);
}

TPoint TCustomForm::ClientOrigin() { return Parent() ? TWinControl::ClientOrigin() : TPoint{Left(), Top()}; }

void TCustomForm::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  TWinControl::GetChildren(Proc, Root);
  // The form's own components without a place among the controls (timers, image lists).
  if (Root == this)
    for (int i = 0; i < ComponentCount(); ++i)
      if (!dynamic_cast<TControl*>(Components(i))) Proc(Components(i));
}

void TCustomForm::SetVisible(bool v) {
  if (v && !Visible()) {
    // Place the form as its Position asks, each time it is shown.
    TCustomForm* around = nullptr;
    if (Position == poMainFormCenter) around = Application->MainForm();
    if (Position == poOwnerFormCenter) around = dynamic_cast<TCustomForm*>(Owner());
    if (around == this) around = nullptr;
    if (around) {
      SetBounds(around->Left() + (around->Width() - Width()) / 2, around->Top() + (around->Height() - Height()) / 2,
                Width(), Height());
    } else if (Position == poScreenCenter || Position == poDesktopCenter || Position == poMainFormCenter ||
               Position == poOwnerFormCenter) {
      SetBounds((Screen->Width() - Width()) / 2, (Screen->Height() - Height()) / 2, Width(), Height());
    }
  }
  if (v) HandleNeeded();
  if (v && Impl().widget && !Parent()) {
    // Only while the window is hidden: the toolkit hides a window whose hints change.
    const Qt::WindowFlags hints = windowHints(BorderIcons, BorderStyle);
    if (!Impl().widget->isVisible() && Impl().widget->windowFlags() != hints) Impl().widget->setWindowFlags(hints);
    // A dialog border cannot be resized by the user (a docked form has no border).
    if (BorderStyle == bsDialogForm || BorderStyle == bsSingleForm)
      Impl().widget->setFixedSize(Width(), Height());
    else
      Impl().widget->setMinimumSize(0, 0);
  }
  TWinControl::SetVisible(v);
}

void TCustomForm::SetText(const std::string& v) {
  TWinControl::SetText(v);
  if (QWidget* w = Impl().widget) w->setWindowTitle(QString::fromStdString(GetText()));
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TCustomForm::SetActiveControl(TWinControl* Control) {
  if (Control == activeControl_) return;
  if (Control && Showing() && Control->CanFocus()) {
    FocusControl(Control);
    return;
  }
  activeControl_ = Control;
}

void TCustomForm::FocusControl(TWinControl* Control) {
  if (!Control) return;
  activeControl_ = Control;
  if (Control->CanFocus()) {
    vep::detail::setFocus(Control);
    if (QWidget* w = Control->Impl().widget; w && w->isVisible()) w->setFocus();
  }
}

void TCustomForm::DefocusControl(TWinControl* Control, bool Removing) {
  if (!Control) return;
  if (Removing && focusedControl_ && Control->ContainsControl(focusedControl_)) focusedControl_ = nullptr;
  if (activeControl_ && Control->ContainsControl(activeControl_)) activeControl_ = nullptr;
  auto& in = vep::detail::input();
  if (in.focused && Control->ContainsControl(in.focused)) {
    if (Removing)
      in.focused = nullptr;  // the control is going away: no messages to it
    else
      vep::detail::setFocus(this);
  }
}

bool TCustomForm::SetFocusedControl(TWinControl* Control) {
  TWinControl* old = focusedControl_;
  if (Control == old) return true;
  focusedControl_ = Control;
  if (Control != this) activeControl_ = Control;
  // Exit the controls that lose the focus chain, innermost first, then enter the new ones,
  // outermost first; the form itself is never entered or exited.
  // Both chains are taken before any handler runs: an exit handler may free its own control
  // (an in-place editor that goes away when left), and the rest still hear their exit.
  std::vector<std::pair<TWinControl*, uint64_t>> exiting;
  for (TWinControl* c = old; c && c != this && !c->ContainsControl(Control); c = c->Parent())
    exiting.emplace_back(c, vep::detail::controlSerial(c));
  std::vector<TWinControl*> entering;
  for (TWinControl* c = Control; c && c != this && !(old && c->ContainsControl(old)); c = c->Parent())
    entering.push_back(c);
  for (const auto& [c, serial] : exiting) {
    if (!vep::detail::controlAlive(c, serial)) continue;
    c->Perform(CM_EXIT, 0, 0);
    if (focusedControl_ != Control) return false;  // a handler moved the focus on
  }
  for (auto it = entering.rbegin(); it != entering.rend(); ++it) {
    (*it)->Perform(CM_ENTER, 0, 0);
    if (focusedControl_ != Control) return false;
  }
  Perform(CM_FOCUSCHANGED, 0, LPARAM(Control));
  return true;
}

void TCustomForm::CMFocusChanged(TMessage& Message) { TWinControl::CMFocusChanged(Message); }

void TCustomForm::CMDialogKey(TMessage& Message) {
  const Word key = Word(Message.WParam);
  const TShiftState shift = KeyDataToShiftState(Message.LParam);
  // Ctrl+Tab is left to the children (a page control cycles its pages with it).
  if (key == VK_TAB && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
    SelectNext(activeControl_, !shift.Contains(ssShift), true);
    Message.Result = 1;
    return;
  }
  if ((key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) && activeControl_ &&
      activeControl_->Parent()) {
    activeControl_->Parent()->SelectNext(activeControl_, key == VK_RIGHT || key == VK_DOWN, false);
    Message.Result = 1;
    return;
  }
  TWinControl::CMDialogKey(Message);
}

void TCustomForm::CMShowingChanged(TMessage& Message) {
  TWinControl::CMShowingChanged(Message);
  if (Showing()) {
    if (OnShow) OnShow(this);
    // A docked form shows as part of its site's form, which keeps the focus where it is.
    if (Parent()) return;
    if (activeControl_ && activeControl_->CanFocus())
      FocusControl(activeControl_);
    else if (!vep::detail::input().focused || !ContainsControl(vep::detail::input().focused))
      SelectFirst();
  } else if (OnHide) {
    OnHide(this);
  }
}

bool TCustomForm::PreviewKeyDown(Word& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
  return Key == 0;
}

bool TCustomForm::PreviewKeyUp(Word& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
  return Key == 0;
}

bool TCustomForm::PreviewKeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
  return Key == 0;
}

void TCustomForm::DragAcceptFiles(bool Accept) {
  acceptFiles_ = Accept;
  Impl().acceptsFiles = Accept;
  if (QWidget* w = Impl().widget) w->setAcceptDrops(Accept);
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TCustomForm::Close() {
  if (modal_) {
    ModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = Application->MainForm() == this ? caFree : caHide;
  DoClose(action);
  if (action == caNone) return;
  if (Application->MainForm() == this) {
    Hide();
    Application->Terminate();
  } else if (action == caHide || action == caFree || action == caMinimize) {
    // caFree would delete the form from inside its own handler; the owner frees it later.
    Hide();
  }
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || modal_) throw EInvalidOperation("Cannot make a visible window modal");
  vep::detail::ensureQtApplication();
  modal_ = true;
  ModalResult = mrNone;
  HandleNeeded();
  Impl().widget->setWindowModality(Qt::ApplicationModal);
  Show();
  try {
    while (ModalResult == mrNone && !Application->Terminated()) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      if (ModalResult != mrNone) {
        if (!CloseQuery()) {
          ModalResult = mrNone;
          continue;
        }
        TCloseAction action = caHide;
        DoClose(action);
        if (action == caNone) ModalResult = mrNone;
      }
    }
  } catch (...) {
    modal_ = false;
    Hide();
    throw;
  }
  modal_ = false;
  Hide();
  if (QWidget* w = Impl().widget) w->setWindowModality(Qt::NonModal);
  return ModalResult;
}

// ---------------------------------------------------------------------------
TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}
TApplication::~TApplication() = default;

void TApplication::Initialize() { vep::detail::ensureQtApplication(); }

void TApplication::RegisterForm(TCustomForm* Form) {
  if (!mainForm_) mainForm_ = Form;
}

void TApplication::UnregisterForm(TCustomForm* Form) {
  if (mainForm_ == Form) mainForm_ = nullptr;
}

namespace {
class PaintPacer;
PaintPacer* paintPacer(bool make);
void loopIsIdle(PaintPacer* pacer);
}  // namespace

namespace {
// Whether the message loop runs. The toolkit ends the process from inside it when it loses the display
// (the X server went away): exit() then runs the destructors of statics, among them the application
// that owns the forms, whose widgets would be torn down after the toolkit's own globals are gone.
bool loopRunning = false;
void endWithinTheLoop() {
  if (!loopRunning) return;
  // The toolkit has said why; what is left to do is end, with the failure it reported.
  std::fflush(nullptr);
  std::_Exit(1);
}
}  // namespace

void TApplication::Run() {
  vep::detail::ensureQtApplication();
  // Registered once, after every static of the program was made: it runs before their destructors.
  static const bool registered = std::atexit(endWithinTheLoop) == 0;
  (void)registered;
  if (mainForm_ && ShowMainFormOnTaskbar) mainForm_->Show();
  loopRunning = true;
  struct LoopEnd {
    ~LoopEnd() { loopRunning = false; }
  } loopEnd;
  while (!terminated_ && mainForm_ && mainForm_->Visible()) {
    try {
      loopIsIdle(paintPacer(false));
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } catch (const std::exception& e) {
      HandleException(this, e);
    }
  }
}

void TApplication::Terminate() { terminated_ = true; }

namespace {
// Long loops pump messages after each small step (a file scanned, a log line). What costs there is
// painting: each paint waits for the display server, and a progress bar even paints at once whenever
// its value moves a pixel, so a loop that painted at every step spent most of its time painting rows
// nobody could read yet. While a loop pumps, every pump handles input and every other message, but the
// windows paint at most once a frame: an update asked for less than a frame after the last paint is
// held back and painted a frame after it, by a later pump or, when none comes, by a timer. Once the
// loop has ended and the event loop runs again, whatever was held is painted at once. A
// frame is 20 ms, or four times as long as the last paint took when painting is slow (a busy display
// server), so that a loop never spends more than a fifth of its time painting.
class PaintPacer : public QObject {
 public:
  explicit PaintPacer(QObject* app) : QObject(app) { app->installEventFilter(this); }

  // Brackets one pump of a loop.
  void pumpStarts() {
    ++pumpDepth_;
    const auto now = Clock::now();
    lastPump_ = now;
    if (held_ && now - lastPaint_ >= frame_) release();
  }
  void pumpEnds() { --pumpDepth_; }
  // The event loop is about to wait for input: no loop is pumping.
  void idle() {
    if (held_) release();
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::UpdateRequest || !o->isWidgetType() || !static_cast<QWidget*>(o)->isWindow())
      return false;
    const auto now = Clock::now();
    if (released_ > 0) {
      --released_;  // one of the requests that release() sent
    } else if (pumpDepth_ > 0 && now - lastPump_ < frame_ && now - lastPaint_ < frame_) {
      hold(now);
      return true;
    }
    // Painted here, to see how long painting takes.
    lastPaint_ = now;
    o->event(e);
    const auto took = Clock::now() - now;
    frame_ = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(4 * took), kFrame, kLongestFrame);
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kFrame = std::chrono::milliseconds(20);
  static constexpr auto kLongestFrame = std::chrono::milliseconds(250);

  void hold(Clock::time_point now) {
    held_ = true;
    if (timerArmed_) return;
    timerArmed_ = true;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(lastPaint_ + frame_ - now);
    QTimer::singleShot(std::max<int>(1, int(wait.count()) + 1), this, [this] {
      timerArmed_ = false;
      if (held_) release();
    });
  }
  // The held updates go out as the requests the toolkit would have sent (it sends none while one is
  // outstanding), so each window paints everything that changed meanwhile in one go.
  void release() {
    held_ = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      ++released_;
      QCoreApplication::postEvent(w, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }
  }

  Clock::time_point lastPaint_{}, lastPump_{};
  std::chrono::milliseconds frame_ = kFrame;
  int released_ = 0;
  int pumpDepth_ = 0;
  bool held_ = false;
  bool timerArmed_ = false;
};

PaintPacer* paintPacer(bool make) {
  static PaintPacer* pacer = nullptr;  // owned by the application
  if (!pacer && make) pacer = new PaintPacer(QCoreApplication::instance());
  return pacer;
}

void loopIsIdle(PaintPacer* pacer) {
  if (pacer) pacer->idle();
}
}  // namespace

void TApplication::ProcessMessages() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  PaintPacer* pacer = paintPacer(true);
  pacer->pumpStarts();
  struct Ends {
    PaintPacer* p;
    ~Ends() { p->pumpEnds(); }
  } ends{pacer};
  QApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessage() {
  if (!QCoreApplication::instance()) return;
  loopIsIdle(paintPacer(false));
  QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::HandleException(TObject* Sender, const std::exception& E) {
  if (dynamic_cast<const EAbort*>(&E)) return;
  if (OnException)
    OnException(Sender, E);
  else
    ShowException(E);
}

void TApplication::ShowException(const std::exception& E) {
  std::string text = E.what();
  if (!text.empty() && text.back() != '.') text += '.';
  if (vep::testing::MessageHook) {
    vep::testing::MessageHook(text, mtError);
    return;
  }
  if (vep::detail::boxIsInvisible()) {
    std::fprintf(stderr, "[exception] %s\n", text.c_str());
    return;
  }
  QMessageBox::critical(nullptr, QString::fromStdString(Title), QString::fromStdString(text));
}

void TApplication::CancelHint() {
  Hint.clear();
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QToolTip::hideText();
}

// ---------------------------------------------------------------------------
TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}
TScreen::~TScreen() = default;

namespace {
Qt::CursorShape shapeOf(TCursor c) {
  switch (c) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: case crSQLWait: return Qt::WaitCursor;
    case crAppStart: return Qt::BusyCursor;
    case crNo: case crNoDrop: return Qt::ForbiddenCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crDrag: case crMultiDrag: return Qt::DragCopyCursor;
    default: return Qt::ArrowCursor;
  }
}
}  // namespace

namespace vep::detail {
// A cursor number with a drawn cursor (platform/controls/cursors.cpp).
bool drawnCursor(int Index, QCursor& Out);

// The toolkit's cursor for a control's or the screen's cursor value.
QCursor cursorOf(TCursor c) {
  QCursor drawn;
  if (drawnCursor(c, drawn)) return drawn;
  return QCursor(shapeOf(c > 0 ? Screen->Cursors(c) : c));
}

void applyCursor(TControl* c) {
  if (!c) return;
  TControl* w = c;
  while (w && !dynamic_cast<TWinControl*>(w)) w = w->Parent();
  QWidget* widget = w ? static_cast<TWinControl*>(w)->Impl().widget : nullptr;
  if (!widget) return;
  const TCursor cursor = c->Cursor() > 0 ? Screen->Cursors(c->Cursor()) : c->Cursor();
  QCursor drawn;
  if (drawnCursor(c->Cursor(), drawn))
    widget->setCursor(drawn);
  else if (cursor == crDefault)
    widget->unsetCursor();
  else
    widget->setCursor(QCursor(shapeOf(cursor)));
}

void guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    Application->HandleException(Application, e);
  } catch (...) {
    Application->HandleException(Application, Exception("Unknown exception"));
  }
}
}  // namespace vep::detail

namespace {
// What the application shows over every window: a running drag's cursor, else the screen's.
// One override at most is kept on the toolkit's stack, so the two never unbalance it.
bool overrideShown = false;

TCursor overrideCursor() {
  const TCursor drag = vep::detail::input().dragCursor;
  return drag != crDefault ? drag : Screen->Cursor();
}

void applyOverrideCursor() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  const TCursor c = overrideCursor();
  if (c == crDefault) {
    if (overrideShown) QApplication::restoreOverrideCursor();
    overrideShown = false;
    return;
  }
  const QCursor shape(vep::detail::cursorOf(c));
  if (overrideShown)
    QApplication::changeOverrideCursor(shape);
  else
    QApplication::setOverrideCursor(shape);
  overrideShown = true;
}
}  // namespace

namespace vep::detail {
void showDragCursor(TCursor c) {
  if (input().dragCursor == c) return;
  input().dragCursor = c;
  applyOverrideCursor();
}
}  // namespace vep::detail

namespace vep::testing {
TCursor shownCursor() { return overrideCursor(); }

void resizeThroughToolkit(TWinControl* Form, int Width, int Height) {
  QWidget* w = Form && Form->HandleAllocated() ? Form->Impl().widget : nullptr;
  QWindow* win = w && w->isWindow() ? w->windowHandle() : nullptr;
  if (!win) return;
  win->resize(Width, Height);
  QCoreApplication::processEvents();
}
}  // namespace vep::testing

void TScreen::SetCursor(TCursor v) {
  if (v == cursor_) return;
  cursor_ = v;
  applyOverrideCursor();
}

TCursor TScreen::Cursors(int Index) const {
  if (Index <= 0) return TCursor(Index);
  for (const auto& [i, shape] : cursors_)
    if (i == Index) return shape;
  return crArrow;
}

void TScreen::SetCursors(int Index, TCursor Shape) {
  for (auto& [i, shape] : cursors_)
    if (i == Index) {
      shape = Shape;
      return;
    }
  cursors_.emplace_back(Index, Shape);
}

int TScreen::Width() const {
  if (QCoreApplication::instance() && QGuiApplication::primaryScreen()) return QGuiApplication::primaryScreen()->size().width();
  return 1024;
}

int TScreen::Height() const {
  if (QCoreApplication::instance() && QGuiApplication::primaryScreen()) return QGuiApplication::primaryScreen()->size().height();
  return 768;
}

TCustomForm* TScreen::ActiveForm() const {
  if (TWinControl* f = vep::detail::input().focused) return GetParentForm(f);
  return nullptr;
}

TWinControl* TScreen::ActiveControl() const { return vep::detail::input().focused; }
