// Window functions on window handles: scroll bars, drawing outside the paint handler,
// invalidation and scrolling, mouse capture, the wheel, and Synchronize.
#include "platform/windows.h"

#include <QAbstractSlider>
#include <QCoreApplication>
#include <QScrollBar>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "platform/controls/internal.h"
#include "platform/regions.h"

// The region is made on first use by addInvalid and belongs to this object, so it is freed here;
// it is null when nothing was invalidated by region.
WinControlImpl::~WinControlImpl() {
  if (invalid) DeleteObject(invalid);
}

namespace {
// The window rectangle r less the room of the visible bars.
TRect withoutBars(const WinControlImpl& impl, TRect r) {
  // The max keeps the rectangle from turning inside out when the window is narrower or lower than
  // a bar: it becomes empty instead.
  if (impl.bars[SB_VERT].visible) r.Right = std::max(r.Left, r.Right - kScrollBarSize);
  if (impl.bars[SB_HORZ].visible) r.Bottom = std::max(r.Top, r.Bottom - kScrollBarSize);
  return r;
}
}  // namespace

// The client area is computed once by sending WM_NCCALCSIZE and then kept until frameChanged
// clears clientValid. The result is relative to the window's own corner, not to its parent.
TRect TWinControl::GetClientRect() {
  WinControlImpl& impl = *impl_;
  // A WM_NCCALCSIZE handler asking for the client area gets the default one.
  if (impl.computingClient) return withoutBars(impl, TControl::GetClientRect());
  if (!impl.clientValid) {
    TRect r = BoundsRect();
    // While the flag is set, a handler that asks for the client area gets the default instead of
    // starting the same message again. It must be cleared on the exception path too, or later
    // calls would skip the handlers.
    impl.computingClient = true;
    try {
      Perform(WM_NCCALCSIZE, 0, LPARAM(&r));
    } catch (...) {
      impl.computingClient = false;
      throw;
    }
    impl.computingClient = false;
    // Kept inside the window whatever a handler answered.
    const int w = Width(), h = Height();
    // The handler answers in the parent's coordinates, as BoundsRect gave them, so the control's
    // own position is taken off. A control at Left 100 and 200 wide, answered with 105 to 290,
    // gets a client area from 5 to 190.
    const int left = std::clamp(r.Left - Left(), 0, w), top = std::clamp(r.Top - Top(), 0, h);
    impl.client = TRect(left, top, std::clamp(r.Right - Left(), left, w), std::clamp(r.Bottom - Top(), top, h));
    impl.clientValid = true;
  }
  return impl.client;
}

// Gives the default answer to WM_NCCALCSIZE by changing the caller's rectangle in place: the
// window less its visible bars. GetClientRect reads that rectangle back after Perform.
void TWinControl::DefaultHandler(TMessage& Message) {
  if (Message.Msg == WM_NCCALCSIZE) {
    if (Message.LParam) {
      auto& r = *reinterpret_cast<TRect*>(Message.LParam);
      r = withoutBars(*impl_, r);
    }
    return;
  }
  if (Message.Msg == WM_NCPAINT) return;
  TControl::DefaultHandler(Message);
}

namespace {

// Returns a pointer into the control's own state, so writes through it take effect directly. Null
// means no window or a bar other than the two of a window, and callers turn that into their
// failure result.
ScrollBarState* barOf(HWND Wnd, int Bar) {
  if (!Wnd || (Bar != SB_HORZ && Bar != SB_VERT)) return nullptr;
  return &Wnd->Impl().bars[Bar];
}

// With a range of 0 to 99 and a page of 10 the last position is 90; a page of 0 counts as 1 and
// gives 99. A page larger than the range leaves only the minimum. The sums are done in 64 bits
// because the limits may lie at the ends of int.
int clampPos(const ScrollBarState& b, int pos) {
  // The last position shows the last page: max - page + 1.
  const int64_t last = std::max<int64_t>(b.min, int64_t(b.max) - std::max(b.page, 1) + 1);
  return int(std::clamp<int64_t>(pos, b.min, last));
}

// A range of 0 to 9 holds 10 positions: a page of 10 shows them all and needs no bar, a page of 9
// does.
bool scrollable(const ScrollBarState& b) {
  return b.page == 0 ? b.max > b.min : int64_t(b.max) - b.min + 1 > b.page;
}

// A bar that appears or goes changes the client area: the children realign.
void setVisible(HWND Wnd, int Bar, bool visible) {
  ScrollBarState& b = Wnd->Impl().bars[Bar];
  // An unchanged state stops here, so repeated calls cost no realignment.
  if (b.visible == visible) return;
  b.visible = visible;
  // Must come before Realign, which would otherwise place the children by the client area kept
  // from before the change.
  vep::detail::frameChanged(Wnd);
  Wnd->Realign();
  Wnd->Invalidate();
}

}  // namespace

// Takes range, page and position in that order, since each is limited by the one before it.
// Returns the position after limiting, which may differ from the one asked for, or 0 when there is
// no such bar.
int SetScrollInfo(HWND Wnd, int Bar, const SCROLLINFO& Info, bool Redraw) {
  ScrollBarState* b = barOf(Wnd, Bar);
  if (!b) return 0;
  if (Info.fMask & SIF_RANGE) {
    b->min = Info.nMin;
    b->max = std::max(Info.nMin, Info.nMax);
  }
  // The page never exceeds the number of positions: 500 asked for on a range of 0 to 99 becomes
  // 100.
  if (Info.fMask & SIF_PAGE) b->page = int(std::min<UINT>(Info.nPage, UINT(int64_t(b->max) - b->min + 1)));
  if (Info.fMask & SIF_POS) b->pos = Info.nPos;
  // Done even when no position was given, since a new range or page can strand the old one:
  // position 80 becomes 40 when the range shrinks to 0 to 49 with a page of 10.
  b->pos = clampPos(*b, b->pos);
  // Only a new range or page decides again whether the bar shows; setting the position alone
  // leaves a hidden bar hidden.
  if (Info.fMask & (SIF_RANGE | SIF_PAGE)) {
    if (scrollable(*b)) {
      setVisible(Wnd, Bar, true);
      b->disabledArrows = ESB_ENABLE_BOTH;
    } else if (Info.fMask & SIF_DISABLENOSCROLL) {
      // The bar keeps the visibility it has and is only disabled, so the client area does not
      // change.
      b->disabledArrows = ESB_DISABLE_BOTH;
    } else {
      setVisible(Wnd, Bar, false);
    }
  }
  if (Redraw) vep::detail::syncScrollBars(Wnd);
  return b->pos;
}

// Fills only the fields named in fMask; the others keep what the caller had in them.
bool GetScrollInfo(HWND Wnd, int Bar, SCROLLINFO& Info) {
  const ScrollBarState* b = barOf(Wnd, Bar);
  if (!b) return false;
  if (Info.fMask & SIF_RANGE) {
    Info.nMin = b->min;
    Info.nMax = b->max;
  }
  if (Info.fMask & SIF_PAGE) Info.nPage = UINT(b->page);
  if (Info.fMask & SIF_POS) Info.nPos = b->pos;
  // During a drag the thumb runs ahead of pos, which changes only when the control sets it.
  if (Info.fMask & SIF_TRACKPOS) Info.nTrackPos = b->tracking ? b->trackPos : b->pos;
  return true;
}

int SetScrollPos(HWND Wnd, int Bar, int Pos, bool Redraw) {
  ScrollBarState* b = barOf(Wnd, Bar);
  if (!b) return 0;
  // Read first, because SetScrollInfo overwrites the same state through its own pointer.
  const int old = b->pos;
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = Pos;
  SetScrollInfo(Wnd, Bar, si, Redraw);
  return old;
}

int GetScrollPos(HWND Wnd, int Bar) {
  const ScrollBarState* b = barOf(Wnd, Bar);
  return b ? b->pos : 0;
}

bool SetScrollRange(HWND Wnd, int Bar, int Min, int Max, bool Redraw) {
  // Checked here because the 0 that SetScrollInfo returns for a missing bar could also be a valid
  // position.
  if (!barOf(Wnd, Bar)) return false;
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = Min;
  si.nMax = Max;
  SetScrollInfo(Wnd, Bar, si, Redraw);
  return true;
}

bool ShowScrollBar(HWND Wnd, int Bar, bool Show) {
  // SB_CTL lies between SB_HORZ and SB_BOTH in value, so the range test alone would let it
  // through.
  if (!Wnd || Bar < SB_HORZ || Bar > SB_BOTH || Bar == SB_CTL) return false;
  if (Bar == SB_HORZ || Bar == SB_BOTH) setVisible(Wnd, SB_HORZ, Show);
  if (Bar == SB_VERT || Bar == SB_BOTH) setVisible(Wnd, SB_VERT, Show);
  vep::detail::syncScrollBars(Wnd);
  return true;
}

bool EnableScrollBar(HWND Wnd, int Bar, UINT Arrows) {
  if (!Wnd || Bar < SB_HORZ || Bar > SB_BOTH || Bar == SB_CTL || Arrows > ESB_DISABLE_BOTH) return false;
  if (Bar == SB_HORZ || Bar == SB_BOTH) Wnd->Impl().bars[SB_HORZ].disabledArrows = Arrows;
  if (Bar == SB_VERT || Bar == SB_BOTH) Wnd->Impl().bars[SB_VERT].disabledArrows = Arrows;
  vep::detail::syncScrollBars(Wnd);
  return true;
}

bool ScrollBarVisible(HWND Wnd, int Bar) {
  const ScrollBarState* b = barOf(Wnd, Bar);
  return b && b->visible;
}

// The flat look has no counterpart here: flat bars are the window's own bars.
bool InitializeFlatSB(HWND Wnd) { return Wnd != nullptr; }
void UninitializeFlatSB(HWND) {}
int FlatSB_SetScrollInfo(HWND Wnd, int Bar, const SCROLLINFO& Info, bool Redraw) {
  return SetScrollInfo(Wnd, Bar, Info, Redraw);
}
bool FlatSB_GetScrollInfo(HWND Wnd, int Bar, SCROLLINFO& Info) { return GetScrollInfo(Wnd, Bar, Info); }
int FlatSB_SetScrollPos(HWND Wnd, int Bar, int Pos, bool Redraw) { return SetScrollPos(Wnd, Bar, Pos, Redraw); }
bool FlatSB_ShowScrollBar(HWND Wnd, int Bar, bool Show) { return ShowScrollBar(Wnd, Bar, Show); }
bool FlatSB_EnableScrollBar(HWND Wnd, int Bar, UINT Arrows) { return EnableScrollBar(Wnd, Bar, Arrows); }

namespace vep::detail {

namespace {
// Turns the toolkit bar's actions into the scroll requests of WM_HSCROLL / WM_VSCROLL.
void sendScroll(TWinControl* c, int bar, WPARAM code, int pos) {
  // The request and the position share one WPARAM, 16 bits each. A handler that needs the full
  // position of a drag asks GetScrollInfo for SIF_TRACKPOS.
  c->Perform(bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, WPARAM(MakeLParam(int(code), pos)), 0);
}

// The bar is a child of the control's widget, which deletes it. Its handlers are tied to the bar
// itself and end with it.
QScrollBar* makeBar(TWinControl* c, int bar) {
  auto* s = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, c->Impl().widget);
  s->setObjectName(bar == SB_HORZ ? "vepHorzScrollBar" : "vepVertScrollBar");
  s->setFocusPolicy(Qt::NoFocus);
  // The bar reports requests; the position changes only when the control sets it.
  QObject::connect(s, &QAbstractSlider::actionTriggered, s, [c, bar, s](int action) {
    guarded([&] {
      ScrollBarState& b = c->Impl().bars[bar];
      switch (action) {
        case QAbstractSlider::SliderSingleStepSub: sendScroll(c, bar, SB_LINEUP, 0); break;
        case QAbstractSlider::SliderSingleStepAdd: sendScroll(c, bar, SB_LINEDOWN, 0); break;
        case QAbstractSlider::SliderPageStepSub: sendScroll(c, bar, SB_PAGEUP, 0); break;
        case QAbstractSlider::SliderPageStepAdd: sendScroll(c, bar, SB_PAGEDOWN, 0); break;
        case QAbstractSlider::SliderToMinimum: sendScroll(c, bar, SB_TOP, 0); break;
        case QAbstractSlider::SliderToMaximum: sendScroll(c, bar, SB_BOTTOM, 0); break;
        case QAbstractSlider::SliderMove:
          // Set before the message goes out, so that a handler asking for SIF_TRACKPOS already
          // gets the thumb's place. The drag stays open, without SB_ENDSCROLL, until the slider is
          // released.
          b.tracking = true;
          b.trackPos = s->sliderPosition();
          sendScroll(c, bar, SB_THUMBTRACK, b.trackPos);
          return;
        default: return;
      }
      // A single step is complete at once. The sync then puts the thumb where the control set its
      // position, so a control that ignored the request sees the thumb go back.
      sendScroll(c, bar, SB_ENDSCROLL, 0);
      syncScrollBars(c);
    });
  });
  QObject::connect(s, &QAbstractSlider::sliderReleased, s, [c, bar, s] {
    guarded([&] {
      ScrollBarState& b = c->Impl().bars[bar];
      b.trackPos = s->sliderPosition();
      sendScroll(c, bar, SB_THUMBPOSITION, b.trackPos);
      // Cleared only after SB_THUMBPOSITION, whose handler may still read the track position, and
      // before the sync, which leaves the thumb alone while tracking is set.
      b.tracking = false;
      sendScroll(c, bar, SB_ENDSCROLL, 0);
      syncScrollBars(c);
    });
  });
  return s;
}
}  // namespace

// Only marks the frame as out of date; the next GetClientRect does the work.
void frameChanged(TWinControl* c) {
  c->Impl().clientValid = false;
  c->Impl().frameDirty = true;
}

// Brings the toolkit's bars in line with the stored state. Before the widget exists there is
// nothing to do: the state is kept and applied by a later call.
void syncScrollBars(TWinControl* c) {
  WinControlImpl& impl = c->Impl();
  if (!impl.widget) return;
  for (int bar : {SB_HORZ, SB_VERT}) {
    const ScrollBarState& b = impl.bars[bar];
    auto* s = static_cast<QScrollBar*>(impl.barWidgets[bar]);
    // A bar that was never shown gets no widget; one that was shown is kept and only hidden.
    if (!s && !b.visible) continue;
    if (!s) impl.barWidgets[bar] = s = makeBar(c, bar);
    // The changes below come from the program, so the bar must not report them.
    const QSignalBlocker quiet(s);
    // The toolkit's maximum is the last position: the Windows maximum less the page.
    s->setRange(b.min, std::max(b.min, int(int64_t(b.max) - std::max(b.page, 1) + 1)));
    s->setPageStep(std::max(b.page, 1));
    // During a drag the thumb stays under the mouse instead of jumping back to the control's
    // position.
    if (!b.tracking) s->setValue(b.pos);
    // Disabling a single arrow has no effect on the toolkit's bar, which is disabled only as a
    // whole.
    s->setEnabled(b.disabledArrows != ESB_DISABLE_BOTH);
    // The index 1 - bar is the other bar, as the two constants are 0 and 1. When both show, each
    // stops short of the corner where they would overlap.
    const int w = c->Width(), h = c->Height(), other = impl.bars[1 - bar].visible ? kScrollBarSize : 0;
    if (bar == SB_VERT)
      s->setGeometry(w - kScrollBarSize, 0, kScrollBarSize, std::max(0, h - other));
    else
      s->setGeometry(0, h - kScrollBarSize, std::max(0, w - other), kScrollBarSize);
    s->setVisible(b.visible);
  }
}

void grabMouse(TControl* c, bool grab) {
  // A control without a window has no widget to grab with, so its nearest windowed parent does it.
  TControl* w = c;
  while (w && !dynamic_cast<TWinControl*>(w)) w = w->Parent();
  auto* win = static_cast<TWinControl*>(w);
  if (!win || !win->Impl().widget || !win->Impl().widget->isVisible()) return;
  if (grab)
    win->Impl().widget->grabMouse();
  else
    win->Impl().widget->releaseMouse();
}

}  // namespace vep::detail

// --- drawing outside the paint handler ------------------------------------------------------
HDC GetDC(HWND Wnd) {
  if (!Wnd) return nullptr;
  WinControlImpl& impl = Wnd->Impl();
  const int w = std::max(0, Wnd->Width()), h = std::max(0, Wnd->Height());
  // The drawing goes to an off-screen picture of the window's size. A resized window gets a new
  // one, marked invalid because its pixels are not painted yet.
  if (!impl.surface || impl.surface->Width() != w || impl.surface->Height() != h) {
    impl.surface = std::make_unique<TBitmap>(w, h, pf32bit);
    impl.surfaceValid = false;
  }
  auto dc = std::make_unique<TCanvas>(impl.surface.get());
  const TRect client = Wnd->ClientRect();
  // Keeps drawing off the scroll bars and the rest of the frame.
  IntersectClipRect(dc.get(), client.Left, client.Top, client.Right, client.Bottom);
  // The control owns the canvas until ReleaseDC, so each GetDC needs its own release.
  impl.windowDCs.push_back(std::move(dc));
  return impl.windowDCs.back().get();
}

int ReleaseDC(HWND Wnd, HDC DC) {
  if (!Wnd || !DC) return 0;
  auto& list = Wnd->Impl().windowDCs;
  auto it = std::find_if(list.begin(), list.end(), [DC](const auto& p) { return p.get() == DC; });
  if (it == list.end()) return 0;
  // Destroys the canvas: the handle must not be used afterwards.
  list.erase(it);
  // Shows the surface as drawn; only invalid parts are painted again.
  if (QWidget* w = Wnd->Impl().widget) w->update();
  return 1;
}

namespace {
void addInvalid(HWND Wnd, HRGN rgn) {
  WinControlImpl& impl = Wnd->Impl();
  if (!impl.invalid) impl.invalid = CreateRectRgn(0, 0, 0, 0);
  // Regions add up until they are validated or painted.
  CombineRgn(impl.invalid, impl.invalid, rgn, RGN_OR);
}
}  // namespace

bool InvalidateRect(HWND Wnd, const TRect* Rect, bool) {
  if (!Wnd) return false;
  if (Rect)
    vep::detail::invalidateWidget(Wnd, Rect);
  else
    Wnd->Invalidate();
  return true;
}

bool InvalidateRgn(HWND Wnd, HRGN Rgn, bool) {
  if (!Wnd) return false;
  if (!Rgn) {
    Wnd->Invalidate();
    return true;
  }
  TRect box;
  // The exact region is recorded as invalid, while the toolkit is asked to repaint only its
  // bounding box.
  if (GetRgnBox(Rgn, box) == RGN_ERROR) return false;
  addInvalid(Wnd, Rgn);
  if (QWidget* w = Wnd->Impl().widget) w->update(box.Left, box.Top, box.Width(), box.Height());
  return true;
}

bool ValidateRect(HWND Wnd, const TRect* Rect) {
  if (!Wnd) return false;
  WinControlImpl& impl = Wnd->Impl();
  if (!impl.invalid) return true;
  if (!Rect) {
    // Emptied, not deleted, so the next invalidation can use the same region.
    SetRectRgn(impl.invalid, 0, 0, 0, 0);
    return true;
  }
  HRGN r = CreateRectRgnIndirect(*Rect);
  CombineRgn(impl.invalid, impl.invalid, r, RGN_DIFF);
  DeleteObject(r);
  return true;
}

bool UpdateWindow(HWND Wnd) {
  if (!Wnd) return false;
  Wnd->Update();
  return true;
}

bool GetUpdateRect(HWND Wnd, TRect* Rect, bool) {
  if (!Wnd) return false;
  TRect box;
  const HRGN inv = Wnd->Impl().invalid;
  // Both an error and an empty region compare as not greater than NULLREGION, so only a region
  // with some area counts.
  const bool any = inv && GetRgnBox(inv, box) > NULLREGION;
  if (Rect) *Rect = any ? box : TRect();
  return any;
}

bool ScrollDC(HDC DC, int DX, int DY, const TRect* Scroll, const TRect* Clip, HRGN UpdateRgn, TRect* Update) {
  if (!DC || !DC->Target()) return false;
  TRect area = Scroll ? *Scroll : TRect(0, 0, DC->Target()->Width(), DC->Target()->Height());
  TRect clip = area;
  if (Clip) IntersectRect(clip, clip, *Clip);
  const int saved = SaveDC(DC);
  // Limits where the moved pixels may land; the saved state is restored right after the copy.
  IntersectClipRect(DC, clip.Left, clip.Top, clip.Right, clip.Bottom);
  BitBlt(DC, area.Left + DX, area.Top + DY, area.Width(), area.Height(), DC, area.Left, area.Top, SRCCOPY);
  RestoreDC(DC, saved);
  // What the move uncovered: the clip area less where the pixels went.
  TRect moved = area;
  OffsetRect(moved, DX, DY);
  // An area of 100 by 50, also the clip, moved by DY -10 fills rows -10 to 40, which leaves rows
  // 40 to 50 uncovered.
  HRGN uncovered = CreateRectRgnIndirect(clip);
  HRGN filled = CreateRectRgnIndirect(moved);
  CombineRgn(uncovered, uncovered, filled, RGN_DIFF);
  if (UpdateRgn) CombineRgn(UpdateRgn, uncovered, nullptr, RGN_COPY);
  if (Update) GetRgnBox(uncovered, *Update);
  DeleteObject(uncovered);
  DeleteObject(filled);
  return true;
}

bool ScrollWindow(HWND Wnd, int DX, int DY, const TRect* Scroll, const TRect* Clip) {
  if (!Wnd) return false;
  const TRect client = Wnd->ClientRect();
  TRect clip = Clip ? *Clip : client;
  IntersectRect(clip, clip, client);
  HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
  WinControlImpl& impl = Wnd->Impl();
  // With a valid picture the pixels are moved and only the uncovered strip is painted again.
  // Otherwise there is nothing worth moving and the whole clip area is invalidated.
  if (impl.surface && impl.surfaceValid) {
    TCanvas dc(impl.surface.get());
    ScrollDC(&dc, DX, DY, Scroll ? Scroll : &client, &clip, uncovered, nullptr);
    // Pixels still waiting for their paint move with the picture.
    if (impl.invalid) OffsetRgn(impl.invalid, DX, DY);
  } else {
    SetRectRgn(uncovered, clip.Left, clip.Top, clip.Right, clip.Bottom);
  }
  // Must follow the shift of the waiting region above, or the newly uncovered strip would be
  // shifted along with it.
  InvalidateRgn(Wnd, uncovered, true);
  DeleteObject(uncovered);
  if (!Scroll) {
    // Windowed children move with the contents.
    for (int i = 0; i < Wnd->ControlCount(); ++i) {
      TControl* c = Wnd->Controls(i);
      if (dynamic_cast<TWinControl*>(c)) c->SetBounds(c->Left() + DX, c->Top() + DY, c->Width(), c->Height());
    }
  }
  // The whole picture may have moved, so all of the widget is shown again, not just the invalid
  // strip.
  if (QWidget* w = impl.widget) w->update();
  return true;
}

// --- capture -------------------------------------------------------------------------------
HWND SetCapture(HWND Wnd) {
  // Read before the capture changes hands. A null window only reports the present holder and takes
  // nothing away.
  HWND old = GetCapture();
  if (Wnd) Wnd->SetMouseCapture(true);
  return old;
}

bool ReleaseCapture() {
  if (TControl* c = vep::detail::input().capture) c->SetMouseCapture(false);
  return true;
}

// Null also when the capture is held by a control without a window.
HWND GetCapture() { return dynamic_cast<TWinControl*>(vep::detail::input().capture); }

// --- Synchronize ---------------------------------------------------------------------------
namespace {
// Lives on the stack of the waiting worker; the queue holds only a pointer to it, so Synchronize
// must not return before done is set.
struct SyncCall {
  std::function<void()> method;
  std::exception_ptr error;
  bool done = false;
};
struct SyncQueue {
  std::mutex lock;
  std::condition_variable finished;
  std::deque<SyncCall*> calls;
};
SyncQueue& syncQueue() {
  static SyncQueue* q = new SyncQueue;  // worker threads may outlive static destruction order
  return *q;
}
// Without an application object there is no event loop to hand work to, so any thread counts as
// the main one and runs its method directly.
bool onMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}
}  // namespace

// Runs queued calls until none is left, including those added meanwhile, and tells whether it ran
// any. It must be called on the main thread.
bool CheckSynchronize() {
  SyncQueue& q = syncQueue();
  bool ran = false;
  for (;;) {
    SyncCall* call = nullptr;
    {
      std::lock_guard guard(q.lock);
      if (q.calls.empty()) break;
      // Taken out under the lock but run without it, so that workers can queue more calls while
      // the method runs.
      call = q.calls.front();
      q.calls.pop_front();
    }
    try {
      call->method();
    } catch (...) {
      // Kept for the worker, where Synchronize throws it again; the loop goes on with the next
      // call.
      call->error = std::current_exception();
    }
    {
      std::lock_guard guard(q.lock);
      // Once this is set and the lock released, the worker may return and its call be gone, so
      // nothing below touches call.
      call->done = true;
    }
    // All workers share one condition, so all are woken and each checks its own done flag.
    q.finished.notify_all();
    ran = true;
  }
  return ran;
}

void Synchronize(const std::function<void()>& Method) {
  if (!Method) return;
  if (onMainThread()) {
    Method();
    return;
  }
  SyncQueue& q = syncQueue();
  SyncCall call{Method, nullptr, false};
  {
    std::lock_guard guard(q.lock);
    q.calls.push_back(&call);
  }
  // The event loop runs the queue; a main thread that waits for this worker runs it with
  // CheckSynchronize.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { CheckSynchronize(); }, Qt::QueuedConnection);
  std::unique_lock wait(q.lock);
  // The test also covers a call that was finished before the wait began.
  q.finished.wait(wait, [&] { return call.done; });
  if (call.error) std::rethrow_exception(call.error);
}

// --- system settings -----------------------------------------------------------------------
bool SystemParametersInfo(UINT Action, UINT, void* PVParam, UINT) {
  struct Setting {
    UINT action, value;
  };
  // Fixed answers in place of the system's: a hover area of 4 by 4 pixels and 400 milliseconds.
  // Other actions return false and leave the caller's buffer as it was.
  static constexpr Setting kSettings[] = {
      {SPI_GETMOUSEHOVERWIDTH, 4}, {SPI_GETMOUSEHOVERHEIGHT, 4}, {SPI_GETMOUSEHOVERTIME, 400}};
  if (!PVParam) return false;
  for (const Setting& s : kSettings)
    if (s.action == Action) {
      *static_cast<UINT*>(PVParam) = s.value;
      return true;
    }
  return false;
}

// --- wheel input for tests -----------------------------------------------------------------
namespace vep::testing {
void mouseWheel(TControl* Target, int X, int Y, int Delta, TShiftState Shift, bool Horizontal) {
  if (!Target) return;
  TPoint p{X, Y};
  TControl* c = Target;
  // Turns the point into the coordinates of the nearest windowed parent: (3, 4) in a label placed
  // at (10, 20) becomes (13, 24). Without such a parent nothing is sent.
  while (c && !dynamic_cast<TWinControl*>(c)) {
    p.X += c->Left();
    p.Y += c->Top();
    c = c->Parent();
  }
  if (auto* w = static_cast<TWinControl*>(c)) vep::detail::routeWheel(w, p, Delta, Shift, Horizontal);
}
}  // namespace vep::testing
