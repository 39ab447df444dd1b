// TWinControl: children, alignment, focus, keyboard and the paint handler.
#include <algorithm>

#include "platform/controls.h"
#include "platform/controls/internal.h"
#include "platform/forms.h"
#include "platform/gdi.h"
#include "platform/regions.h"
#include "platform/timers.h"

// The control starts without a native window. One is made on the first call to Handle(), or when
// the parent creates its own window or already has one.
TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), impl_(std::make_unique<WinControlImpl>()) {}

// The teardown order matters. csDestroying goes in first because alignNow and RemoveControl both
// test it: no layout runs while the children leave, and the parent does not send a dying control
// the messages meant for a living one.
TWinControl::~TWinControl() {
  BeginDestroy();
  ComponentState.Include(csDestroying);
  // The timer service holds plain pointers to window controls and calls Perform on them when a
  // timer falls due, so this control's entries have to go before it does.
  KillAllTimers(this);
  // The form forgets a focused or active control that goes, before the input state forgets it:
  // the next focus move would otherwise tell the freed control it lost the focus.
  if (TCustomForm* f = GetParentForm(this); f && f != this) f->DefocusControl(this, true);
  vep::detail::forgetControl(this);
  // Docked clients are not deleted here. They only lose their pointer back to this site, which
  // would otherwise dangle.
  for (TControl* c : dockClients_) c->hostDockSite_ = nullptr;
  dockClients_.clear();
  // A windowed control takes its children with it, as the class library does.
  while (!controls_.empty()) {
    // The child is unhooked before it is deleted, so its own destructor finds no parent and does
    // not call back into this list while the loop is using it.
    TControl* c = controls_.back();
    RemoveControl(c);
    delete c;
  }
  // The parent sees csDestroying on this control and leaves its window alone, so detaching the
  // widget falls to the next line.
  if (Parent()) Parent()->RemoveControl(this);
  vep::detail::detachWidget(this);
}

// --- children -------------------------------------------------------------------
void TWinControl::InsertControl(TControl* AControl) {
  // Null and a control already in this parent are ignored. A control coming from another parent
  // leaves that one first, so it is never in two child lists at once.
  if (!AControl || AControl->parent_ == this) return;
  if (AControl->parent_) AControl->parent_->RemoveControl(AControl);
  controls_.push_back(AControl);
  AControl->parent_ = this;
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    tabList_.push_back(w);
    // Joining a parent that already has its window creates the child's at once. Otherwise the
    // child waits until CreateWnd runs for the parent and walks tabList_.
    if (impl_->widget) w->HandleNeeded();
  }
  // The new parent may differ in colour, font or hint setting, so the child is told of all three,
  // whether or not any value really changed.
  AControl->Perform(CM_PARENTCOLORCHANGED, 0, 0);
  AControl->Perform(CM_PARENTFONTCHANGED, 0, 0);
  AControl->Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    // impl_->showing remembers the last state announced. The message goes out only when the state
    // computed under the new parent differs from it.
    const bool showing = w->Showing();
    if (showing != w->impl_->showing) w->Perform(CM_SHOWINGCHANGED, 0, 0);
  }
  // A negative size marks the anchor base as unset. The next AlignControls then records the
  // present bounds and area as the starting point instead of moving the control by a difference
  // measured in its former parent.
  AControl->anchorBase_ = {-1, -1};
  AControl->RequestAlign();
  AControl->Invalidate();
}

void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(controls_.begin(), controls_.end(), AControl);
  if (it == controls_.end()) return;
  // Done while parent_ is still set, since afterwards the control no longer knows whose surface it
  // was covering.
  AControl->Invalidate();
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    std::erase(tabList_, w);
    // Focus inside the removed subtree moves to the form.
    auto& in = vep::detail::input();
    if (in.focused && w->ContainsControl(in.focused))
      if (TCustomForm* f = GetParentForm(this)) f->DefocusControl(in.focused, true);
  }
  auto& in = vep::detail::input();
  // Mouse capture held by the control or by anything below it is dropped, or input would keep
  // going to a control that has left the tree. ContainsControl climbs parent_ links, so a control
  // also counts as containing itself.
  if (in.capture && (in.capture == AControl ||
                     (dynamic_cast<TWinControl*>(AControl) &&
                      static_cast<TWinControl*>(AControl)->ContainsControl(in.capture))))
    in.capture = nullptr;
  controls_.erase(it);
  AControl->parent_ = nullptr;
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    // Its window sat inside ours: it must not die with ours. A new parent makes a new one.
    if (!w->ComponentState.Contains(csDestroying)) {
      w->DestroyHandle();
      // With no parent, TWinControl's Showing() answers false. The message brings the remembered
      // state into line and passes the change down the detached subtree.
      if (w->impl_->showing) w->Perform(CM_SHOWINGCHANGED, 0, 0);
    }
  }
  // Only an aligned control leaves a gap that its siblings have to fill; one with alNone took no
  // room from the others.
  if (AControl->align_ != alNone && !ComponentState.Contains(csDestroying)) alignNow(nullptr);
}

bool TWinControl::ContainsControl(TControl* Control) {
  for (TControl* c = Control; c; c = c->parent_)
    if (c == this) return true;
  return false;
}

TControl* TWinControl::ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls) {
  // Searched from the back because later children are painted over earlier ones, so the topmost
  // match wins.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!AllowWinControls && dynamic_cast<TWinControl*>(c)) continue;
    if (!c->visible_ || (!AllowDisabled && !c->enabled_)) continue;
    if (!c->BoundsRect().Contains(Pos)) continue;
    // The hit test gets the point in the child's own coordinates: with Pos (50, 30) and a child at
    // (40, 10) it is asked about (10, 20). A zero answer lets the search go on to the controls
    // underneath.
    if (c->Perform(CM_HITTEST, 0, PointToLParam({Pos.X - c->left_, Pos.Y - c->top_})) != 0) return c;
  }
  return nullptr;
}

// The children are asked in order until one returns a non-zero Result, which stays in Message for
// the caller. Later children then do not see the message.
void TWinControl::Broadcast(TMessage& Message) {
  // A copy: a handler may add or remove children.
  const std::vector<TControl*> children = controls_;
  for (TControl* c : children) {
    // An earlier handler may have removed or freed this child. The pointer is only compared with
    // the current list, not followed, before it is known to be still present.
    if (std::find(controls_.begin(), controls_.end(), c) == controls_.end()) continue;
    Message.Result = c->Perform(Message.Msg, Message.WParam, Message.LParam);
    if (Message.Result != 0) return;
  }
}

void TWinControl::NotifyControls(UINT Msg) {
  TMessage m{Msg, 0, 0, 0};
  Broadcast(m);
}

// --- native window ------------------------------------------------------------------
QWidget* TWinControl::Handle() {
  if (!impl_->widget) CreateWnd();
  return impl_->widget;
}

bool TWinControl::HandleAllocated() const { return impl_->widget != nullptr; }

void TWinControl::CreateParams(TCreateParams& Params) {
  Params.Caption = GetText();
  Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (tabStop_) Params.Style |= WS_TABSTOP;
  Params.X = Left();
  Params.Y = Top();
  Params.Width = Width();
  Params.Height = Height();
  Params.WindowClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
}

void TWinControl::CreateWnd() {
  if (impl_->widget) return;
  if (Parent()) Parent()->HandleNeeded();
  // Creating the parent's window creates the windows of its children, this one's among them: a
  // second window here would cover the first and everything already placed in it.
  if (impl_->widget) return;
  TCreateParams params;
  CreateParams(params);
  vep::detail::attachWidget(this, CreateWidget());
  // The children come after this control's own widget is attached, because each child's CreateWnd
  // first asks its parent for a window.
  for (TWinControl* w : tabList_) w->HandleNeeded();
}

QWidget* TWinControl::CreateWidget() { return vep::detail::createDefaultWidget(this, Parent() == nullptr); }

void TWinControl::DestroyWnd() {
  // The windows go from the innermost outwards. The control objects and tabList_ stay as they are,
  // so a later HandleNeeded can build the whole subtree again.
  for (TWinControl* w : tabList_) w->DestroyWnd();
  vep::detail::detachWidget(this);
}

void TWinControl::DestroyHandle() {
  if (!impl_->widget) return;
  ControlState.Include(csDestroyingHandle);
  DestroyWnd();
  ControlState.Exclude(csDestroyingHandle);
}

void TWinControl::RecreateWnd() {
  // Without a window there is nothing to rebuild; the current properties are read when the window
  // is first created.
  if (!impl_->widget) return;
  DestroyHandle();
  HandleNeeded();
}

// --- geometry ---------------------------------------------------------------------
void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Constraining comes before the comparison: a request that is limited back to the present size,
  // at the same position, counts as no change and sends nothing.
  ConstrainSize(AWidth, AHeight);
  if (ALeft == Left() && ATop == Top() && AWidth == Width() && AHeight == Height()) return;
  // The new position travels in the message so that handlers still see the old bounds.
  TRect next{ALeft, ATop, ALeft + AWidth, ATop + AHeight};
  // The message carries the address of a local rectangle, so a handler must copy it, as
  // WMWindowPosChanged does, and not keep the pointer.
  Perform(WM_WINDOWPOSCHANGED, 0, LPARAM(&next));
  keepAnchorRule();
  RequestAlign();
}

void TWinControl::WMWindowPosChanged(TMessage& Message) {
  if (!Message.LParam) return;
  const TRect next = *reinterpret_cast<const TRect*>(Message.LParam);
  // Taken before the fields are overwritten; both the size comparison and the repainting of the
  // vacated area need it.
  const TRect old = BoundsRect();
  const bool resized = next.Width() != old.Width() || next.Height() != old.Height();
  left_ = next.Left;
  top_ = next.Top;
  width_ = next.Width();
  height_ = next.Height();
  if (resized) vep::detail::frameChanged(this);
  vep::detail::syncGeometry(this);
  // While it has no widget of its own, the parent's surface has to be repainted both where the
  // control was and where it now is.
  if (Parent() && !HandleAllocated()) {
    Parent()->InvalidateRect(old);
    Parent()->InvalidateRect(next);
  }
  // Sent after the fields and the widget agree on the new size. A pure move skips it, so the
  // children are not laid out again for a change of position.
  if (resized) Perform(WM_SIZE, 0, MakeLParam(width_, height_));
}

// The children are realigned before Resize, so code reacting to the resize sees them already
// placed, unless alignment is disabled at the time.
void TWinControl::WMSize(TMessage&) {
  Realign();
  Resize();
}

TPoint TWinControl::ClientOrigin() { return TControl::ClientOrigin(); }

// --- alignment ------------------------------------------------------------------------
void TWinControl::AdjustClientRect(TRect& Rect) { InflateRect(Rect, -borderWidth_, -borderWidth_); }

void TWinControl::SetBorderWidth(int v) {
  if (v == borderWidth_) return;
  borderWidth_ = v;
  Realign();
  Invalidate();
}

// Calls nest: each DisableAlign needs its own EnableAlign, and only the last of these runs the
// layout that was held back.
void TWinControl::DisableAlign() { ++alignLevel_; }

void TWinControl::EnableAlign() {
  // A surplus call is ignored, so the count cannot go below zero and cancel a later DisableAlign.
  if (alignLevel_ > 0) --alignLevel_;
  if (alignLevel_ == 0 && alignPending_) Realign();
}

void TWinControl::Realign() { alignNow(nullptr); }

void TWinControl::alignNow(TControl* AControl) {
  if (ComponentState.Contains(csDestroying) || ComponentState.Contains(csLoading)) return;
  if (alignLevel_ > 0 || aligning_) {
    // A request made while alignment is disabled is remembered for EnableAlign. One made during a
    // running pass is dropped, because the pass itself causes such requests: SetBounds on each
    // child ends in RequestAlign.
    if (!aligning_) alignPending_ = true;
    return;
  }
  alignPending_ = false;
  aligning_ = true;
  try {
    TRect r = GetClientRect();
    AdjustClientRect(r);
    AlignControls(AControl, r);
  } catch (...) {
    // If the flag stayed set after an exception, every later layout of this control would be
    // turned away as nested.
    aligning_ = false;
    throw;
  }
  aligning_ = false;
}

namespace {
// Containers that are only hidden until they are shown in their parent's place (the pages of a page
// control) are aligned while hidden, so that their children are placed and anchored in the room they
// will have.
bool alignedWhileHidden(const TControl* c) {
  return c->ControlStyle.Contains(csAcceptsControls) && c->ControlStyle.Contains(csNoDesignVisible);
}

struct AlignRule {
  TAlign align;
  // Sort key: smaller goes first (nearest its edge).
  int (*key)(const TControl* c);
};
// The order decides who gets the corners: top and bottom controls take the full width, left and
// right ones the height that remains, client ones the rest. The far edges negate their key: a
// bottom edge at 100 gives -100 and sorts before one at 80, which gives -80.
constexpr AlignRule kAlignOrder[] = {
    {alTop, [](const TControl* c) { return c->Top(); }},
    {alBottom, [](const TControl* c) { return -(c->Top() + c->Height()); }},
    {alLeft, [](const TControl* c) { return c->Left(); }},
    {alRight, [](const TControl* c) { return -(c->Left() + c->Width()); }},
    {alClient, [](const TControl*) { return 0; }},
};
}  // namespace

// Rect is used up as controls take their strips. In a 200 by 100 area, a top control 20 high
// leaves 0, 20, 200, 100; a left control 50 wide then leaves 50, 20, 200, 100 for the client
// control.
void TWinControl::AlignControls(TControl* AControl, TRect& Rect) {
  // Measured before any strip is taken: anchors follow the whole client area, not what the aligned
  // controls leave over.
  const TSize area{Rect.Width(), Rect.Height()};
  for (const AlignRule& rule : kAlignOrder) {
    std::vector<TControl*> list;
    if (AControl && AControl->align_ == rule.align && (AControl->visible_ || alignedWhileHidden(AControl)) &&
        AControl->parent_ == this)
      list.push_back(AControl);
    for (TControl* c : controls_)
      if (c != AControl && c->align_ == rule.align && (c->visible_ || alignedWhileHidden(c))) list.push_back(c);
    // The control that asked keeps its place ahead of others on the same edge position.
    std::stable_sort(list.begin(), list.end(),
                     [&](TControl* a, TControl* b) { return rule.key(a) < rule.key(b); });
    for (TControl* c : list) {
      const int w = c->Width(), h = c->Height();
      switch (rule.align) {
        case alTop:
          c->SetBounds(Rect.Left, Rect.Top, Rect.Width(), h);
          // The height is read again because SetBounds may have constrained it. Using the
          // requested h could leave a gap or an overlap before the next control; the other three
          // edges do the same.
          Rect.Top += c->Height();
          break;
        case alBottom:
          c->SetBounds(Rect.Left, Rect.Bottom - h, Rect.Width(), h);
          Rect.Bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(Rect.Left, Rect.Top, w, Rect.Height());
          Rect.Left += c->Width();
          break;
        case alRight:
          c->SetBounds(Rect.Right - w, Rect.Top, w, Rect.Height());
          Rect.Right -= c->Width();
          break;
        default:
          // Rect is not reduced here, so several client controls get the same rectangle. The clamp
          // covers edge controls that together took more than the area had.
          c->SetBounds(Rect.Left, Rect.Top, std::max(0, Rect.Width()), std::max(0, Rect.Height()));
          break;
      }
    }
  }
  // Anchored controls follow the edges they are anchored to by the change of the area since their
  // bounds were set. Working from those bounds rather than from the last layout keeps the layout a
  // function of the area alone: a control squeezed to nothing, or centred by half an odd step, on
  // the way to a size stands where it would stand had the area been that size from the start.
  for (TControl* c : controls_) {
    if (c->align_ != alNone) continue;
    // On its first layout in this parent the control is not moved; its present bounds and the
    // present area become the rule later sizes are measured against.
    if (c->anchorBase_.cx < 0 || c->anchorRuleArea_.cx < 0) {
      c->anchorBase_ = area;
      c->anchorRule_ = c->BoundsRect();
      c->anchorRuleArea_ = area;
      continue;
    }
    c->anchorBase_ = area;
    const int dx = area.cx - c->anchorRuleArea_.cx, dy = area.cy - c->anchorRuleArea_.cy;
    const TRect& rule = c->anchorRule_;
    int l = rule.Left, t = rule.Top, w = rule.Width(), h = rule.Height();
    const TAnchors a = c->anchors_;
    if (a.Contains(akRight)) {
      // If the area grew from 200 to 260, dx is 60. Anchored left and right, a control 100 wide
      // becomes 160; anchored right only, it moves 60 to the right; with neither, it moves 30.
      // Anchored left only, it stays put.
      if (a.Contains(akLeft)) w += dx; else l += dx;
    } else if (!a.Contains(akLeft)) {
      l += dx / 2;
    }
    if (a.Contains(akBottom)) {
      if (a.Contains(akTop)) h += dy; else t += dy;
    } else if (!a.Contains(akTop)) {
      t += dy / 2;
    }
    // The flag is up only during this SetBounds, and comes down on an exception too, so that a
    // later call from elsewhere is not mistaken for the layout's own move.
    c->anchorMove_ = true;
    try {
      // Shrinking can drive the result below zero: a width of 100 with dx at -150 gives -50, which
      // is set as 0.
      c->SetBounds(l, t, std::max(0, w), std::max(0, h));
    } catch (...) {
      c->anchorMove_ = false;
      throw;
    }
    c->anchorMove_ = false;
  }
}

// --- visibility -------------------------------------------------------------------------
bool TWinControl::Showing() {
  // A control shows only if it and each ancestor do. This version answers false at a control
  // without a parent, so a true answer has to come from an override at the top of the chain.
  if (!Visible()) return false;
  return Parent() ? Parent()->Showing() : false;
}

void TWinControl::SetVisible(bool v) { TControl::SetVisible(v); }

void TWinControl::SetParent(TWinControl* AParent) {
  // A window of its own (a form being docked) becomes part of another window: its window goes,
  // and one inside the new parent is made. The old one may be delivering the input that moved
  // the control, so the toolkit frees it once that is over.
  if (AParent && !Parent() && impl_->widget) {
    // Checked before any window is given up: if the check throws, the control still has its window
    // and its children theirs.
    checkParent(AParent);
    for (TWinControl* w : tabList_) w->DestroyWnd();
    vep::detail::detachWidget(this, true);
  }
  TControl::SetParent(AParent);
}

void TWinControl::CMVisibleChanged(TMessage& Message) {
  TControl::CMVisibleChanged(Message);
  if (!Visible()) {
    // A hidden control cannot keep the focus, whether or not its form is on screen.
    auto& in = vep::detail::input();
    if (in.focused && ContainsControl(in.focused))
      if (TCustomForm* f = GetParentForm(this); f && f != this) f->DefocusControl(in.focused, false);
  }
  if (Showing() != impl_->showing) Perform(CM_SHOWINGCHANGED, 0, 0);
  // Called even when the showing state did not change: under a hidden parent the control's own
  // flag changes while Showing() stays false, and the widget must still learn of it.
  vep::detail::syncVisible(this);
}

void TWinControl::CMShowingChanged(TMessage&) {
  // Stored before anything else runs, so a nested comparison made by a handler sees the new state
  // and does not announce it twice.
  impl_->showing = Showing();
  if (!impl_->showing) {
    auto& in = vep::detail::input();
    if (in.focused && ContainsControl(in.focused))
      if (TCustomForm* f = GetParentForm(this); f && f != this) f->DefocusControl(in.focused, false);
  }
  vep::detail::syncVisible(this);
  // Works on a copy, since handlers may change the tab order. A child hidden by its own flag was
  // not showing before and is not now, so the message stops there.
  for (TWinControl* w : std::vector<TWinControl*>(tabList_))
    if (w->Showing() != w->impl_->showing) w->Perform(CM_SHOWINGCHANGED, 0, 0);
}

void TWinControl::CMEnabledChanged(TMessage& Message) {
  if (!Enabled()) {
    auto& in = vep::detail::input();
    // The focus is moved while the widget is still enabled; syncEnabled follows only afterwards.
    if (in.focused && ContainsControl(in.focused))
      if (TCustomForm* f = GetParentForm(this); f && f != this) f->DefocusControl(in.focused, false);
  }
  vep::detail::syncEnabled(this);
  TControl::CMEnabledChanged(Message);
}

void TWinControl::CMFontChanged(TMessage& Message) {
  TControl::CMFontChanged(Message);
  NotifyControls(CM_PARENTFONTCHANGED);
}

void TWinControl::CMColorChanged(TMessage& Message) {
  TControl::CMColorChanged(Message);
  NotifyControls(CM_PARENTCOLORCHANGED);
}

void TWinControl::CMShowHintChanged(TMessage&) { NotifyControls(CM_PARENTSHOWHINTCHANGED); }

void TWinControl::SetText(const std::string& v) { TControl::SetText(v); }

// --- painting ----------------------------------------------------------------------------
void TWinControl::Invalidate() { vep::detail::invalidateWidget(this, nullptr); }
void TWinControl::Update() { vep::detail::repaintWidget(this); }
void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::PaintWindow(HDC) {}

void TWinControl::PaintControls(HDC DC, TControl* First) {
  auto it = controls_.begin();
  // Painting starts after First, not with it. A null First, or one that is not a child, means all
  // the windowless children.
  if (First) {
    it = std::find(controls_.begin(), controls_.end(), First);
    it = it == controls_.end() ? controls_.begin() : std::next(it);
  }
  const std::vector<TControl*> list(it, controls_.end());
  for (TControl* c : list) {
    // Windowed children draw through their own widgets and are skipped, as is anything hidden or
    // without area.
    if (dynamic_cast<TWinControl*>(c) || !c->Visible() || c->Width() <= 0 || c->Height() <= 0) continue;
    const int saved = SaveDC(DC);
    // Moves the origin so that the child draws from its own 0, 0; RestoreDC undoes this along with
    // any pens, fonts or clipping the child selected.
    OffsetViewportOrgEx(DC, c->Left(), c->Top(), nullptr);
    TControl* outer = paintingChild_;
    // Tells WMPrintClient which child is painting now. The previous value is kept and put back
    // because painting can nest.
    paintingChild_ = c;
    try {
      c->Perform(WM_PAINT, WPARAM(DC), 0);
    } catch (...) {
      paintingChild_ = outer;
      RestoreDC(DC, saved);
      throw;
    }
    paintingChild_ = outer;
    RestoreDC(DC, saved);
  }
}

void TWinControl::WMPrintClient(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  // The flag stops recursion: a child painted below may in turn ask its parent for the background.
  // A refused request leaves Result untouched.
  if (!dc || printing_) return;
  printing_ = true;
  TControl* asking = paintingChild_;
  try {
    int saved = SaveDC(dc);
    PaintWindow(dc);
    RestoreDC(dc, saved);
    // Only the windowless children behind the one asking: it is painting itself over them.
    for (TControl* c : std::vector<TControl*>(controls_)) {
      // Children come in painting order, so all those from the asking one onwards lie at or above
      // it. With no child asking, the loop runs through them all.
      if (c == asking) break;
      if (dynamic_cast<TWinControl*>(c) || !c->Visible() || c->Width() <= 0 || c->Height() <= 0) continue;
      saved = SaveDC(dc);
      OffsetViewportOrgEx(dc, c->Left(), c->Top(), nullptr);
      c->Perform(WM_PAINT, WPARAM(dc), 0);
      RestoreDC(dc, saved);
    }
  } catch (...) {
    printing_ = false;
    throw;
  }
  printing_ = false;
  Message.Result = 1;
}

// Layers are painted from back to front: background, the control's own drawing, then the
// windowless children. The saved state around PaintWindow keeps its clipping and selected objects
// from reaching the children.
void TWinControl::PaintHandler(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  if (!dc) return;
  Perform(WM_ERASEBKGND, WPARAM(dc), 0);
  const int saved = SaveDC(dc);
  PaintWindow(dc);
  RestoreDC(dc, saved);
  PaintControls(dc, nullptr);
}

void TWinControl::WMPaint(TMessage& Message) { PaintHandler(Message); }

void TWinControl::WMEraseBkgnd(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  if (!dc) return;
  TBrush brush;
  brush.SetColor(Color());
  // Filled from 0, 0, so the context's origin must already stand at this control's top left
  // corner.
  FillRect(dc, TRect{0, 0, Width(), Height()}, brush.Handle());
  Message.Result = 1;
}

// --- focus -------------------------------------------------------------------------------
bool TWinControl::CanFocus() {
  for (TControl* c = this; c; c = c->Parent()) {
    if (!c->Enabled()) return false;
    // A parentless window (a form) may be focused into before it is shown.
    if (c->Parent() && !c->Visible()) return false;
  }
  return true;
}

bool TWinControl::Focused() const { return vep::detail::input().focused == this; }

void TWinControl::SetFocus() {
  // A control inside a hidden container (a page not showing) asks for its way to be shown
  // first; a page control answers by showing the page.
  for (TControl* c = Parent(); c && c->Parent(); c = c->Parent())
    if (!c->Visible()) {
      // One request is made, at the first hidden ancestor found. The loop ends before the
      // outermost control, so a form not yet shown does not trigger it.
      Parent()->ShowControl(this);
      break;
    }
  if (TCustomForm* f = GetParentForm(this); f && f != this)
    f->FocusControl(this);
  else
    vep::detail::setFocus(this);
}

void TWinControl::SetTabStop(bool v) {
  if (v == tabStop_) return;
  tabStop_ = v;
  Perform(CM_TABSTOPCHANGED, 0, 0);
}

// The answer is an index among the parent's windowed children only. Without a parent it is -1.
int TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  const auto& v = Parent()->tabList_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : int(it - v.begin());
}

void TWinControl::SetTabOrder(int v) {
  if (!Parent()) return;
  auto& list = Parent()->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  // Clamped after the control was taken out: of three controls two remain, so a request for 9
  // becomes 2 and puts it last, and a negative one puts it first.
  v = std::clamp(v, 0, int(list.size()));
  list.insert(list.begin() + v, this);
}

// Each control comes directly before its own descendants, so tabbing enters a container and passes
// through its contents before reaching the next sibling.
void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) {
  for (TWinControl* w : tabList_) {
    List.push_back(w);
    w->GetTabOrderList(List);
  }
}

TWinControl* TWinControl::FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                                          bool CheckParent) {
  std::vector<TWinControl*> list;
  GetTabOrderList(list);
  if (list.empty()) return nullptr;
  const int n = int(list.size());
  int start = int(std::find(list.begin(), list.end(), CurControl) - list.begin());
  // An unknown or null CurControl starts one step outside the wanted end: going forward from n - 1
  // the first step wraps to index 0, going back from 0 it wraps to n - 1.
  if (start == n) start = GoForward ? n - 1 : 0;
  int i = start;
  // The n steps visit every entry once and the start last: with three entries and start 1, forward
  // gives 2, 0, 1. A CurControl that alone qualifies is therefore returned itself.
  for (int step = 0; step < n; ++step) {
    i = GoForward ? (i + 1) % n : (i - 1 + n) % n;
    TWinControl* c = list[size_t(i)];
    if (c == CurControl && step != n - 1) continue;
    if ((!CheckTabStop || c->TabStop()) && (!CheckParent || c->Parent() == this) && c->CanFocus())
      return c;
  }
  return nullptr;
}

void TWinControl::SelectFirst() {
  if (TWinControl* c = FindNextControl(nullptr, true, true, false)) c->SetFocus();
}

void TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  TWinControl* c = FindNextControl(CurControl, GoForward, CheckTabStop, false);
  // The search can come back to CurControl when nothing else qualifies; the focus is then left
  // alone.
  if (c && c != CurControl) c->SetFocus();
}

void TWinControl::WMSetFocus(TMessage&) {
  if (TCustomForm* f = GetParentForm(this)) f->SetFocusedControl(this);
}

void TWinControl::WMKillFocus(TMessage& Message) { DefaultHandler(Message); }

void TWinControl::CMFocusChanged(TMessage& Message) { Broadcast(Message); }

void TWinControl::CMEnter(TMessage&) { DoEnter(); }
void TWinControl::CMExit(TMessage&) { DoExit(); }
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// --- keyboard ------------------------------------------------------------------------------
void TWinControl::KeyDown(Word& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(Word& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

// Returns true when the key has been used up. The form previews it first if KeyPreview is set,
// then KeyDown gets it by reference; either may change it, and zero means consumed.
bool TWinControl::DoKeyDown(TMessage& Message) {
  Word key = Word(Message.WParam);
  const TShiftState shift = KeyDataToShiftState(Message.LParam);
  TCustomForm* f = GetParentForm(this);
  if (f && f != this && f->KeyPreview && f->PreviewKeyDown(key, shift)) return true;
  if (key != 0) KeyDown(key, shift);
  // The handler's replacement is written back, so whatever uses the message next works with the
  // changed key.
  Message.WParam = key;
  return key == 0;
}

bool TWinControl::DoKeyUp(TMessage& Message) {
  Word key = Word(Message.WParam);
  const TShiftState shift = KeyDataToShiftState(Message.LParam);
  TCustomForm* f = GetParentForm(this);
  if (f && f != this && f->KeyPreview && f->PreviewKeyUp(key, shift)) return true;
  if (key != 0) KeyUp(key, shift);
  Message.WParam = key;
  return key == 0;
}

void TWinControl::KeyPressText(std::string& Text) {
  if (OnKeyPressText) OnKeyPressText(this, Text);
}

bool TWinControl::DoKeyPress(TMessage& Message) {
  // Characters below 0x80 go the single-char way, with form preview. Others are handled as UTF-8
  // text, without it: 0xE9 arrives in KeyPressText as the two bytes C3 A9, and a handler that
  // empties the text consumes it.
  if (uintptr_t(Message.WParam) >= 0x80) {
    std::string text = CharToUtf8(char32_t(Message.WParam));
    KeyPressText(text);
    Message.WParam = WPARAM(Utf8ToChar(text));
    return text.empty();
  }
  char ch = char(Message.WParam);
  TCustomForm* f = GetParentForm(this);
  if (f && f != this && f->KeyPreview && f->PreviewKeyPress(ch)) return true;
  if (ch != 0) KeyPress(ch);
  // Through unsigned char, because a plain char may be signed: a handler's byte 0xE9 would
  // otherwise be widened to a negative value.
  Message.WParam = static_cast<unsigned char>(ch);
  return ch == 0;
}

void TWinControl::WMKeyDown(TMessage& Message) {
  // Result is set only for a consumed key and is otherwise left as it came.
  if (DoKeyDown(Message)) Message.Result = 1;
}
void TWinControl::WMKeyUp(TMessage& Message) {
  if (DoKeyUp(Message)) Message.Result = 1;
}
void TWinControl::WMChar(TMessage& Message) {
  if (DoKeyPress(Message)) Message.Result = 1;
}
void TWinControl::WMSysKeyDown(TMessage& Message) {
  if (DoKeyDown(Message)) Message.Result = 1;
}
void TWinControl::WMSysChar(TMessage& Message) {
  // The form is asked rather than this control, so that controls without the focus can answer the
  // character too.
  if (TCustomForm* f = GetParentForm(this))
    Message.Result = f->Perform(CM_DIALOGCHAR, Message.WParam, Message.LParam);
}

// A windowed child that does not override this passes the key on to its own children, so the whole
// tree is searched depth first until one returns non-zero.
void TWinControl::CMDialogKey(TMessage& Message) { Broadcast(Message); }
void TWinControl::CMDialogChar(TMessage& Message) { Broadcast(Message); }

void TWinControl::WndProc(TMessage& Message) {
  if (Message.Msg == WM_KEYDOWN || Message.Msg == WM_SYSKEYDOWN) {
    // The modifiers are noted before the message is dispatched, so handlers that consult the
    // shared key state already find Shift or Ctrl in it.
    auto& k = vep::detail::input().keys;
    if (Message.WParam == VK_SHIFT) k.Include(ssShift);
    if (Message.WParam == VK_CONTROL) k.Include(ssCtrl);
  }
  TControl::WndProc(Message);
}
