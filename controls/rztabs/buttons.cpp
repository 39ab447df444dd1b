// The small buttons of the tab row: the scroller, the two close buttons and the tab menu.
#include <algorithm>

#include "controls/RzTabs.h"
#include "platform/forms.h"

namespace {
// Implements the small buttons of a tab row, which the tab control creates on demand and wires to
// its own scrolling and closing. Each button finds its tab control by casting its owner, and takes
// its colors and tab state from there when painting. A press sets captured_ and pressedInside_,
// moves update pressedInside_, and the release acts only if that flag is still set. Hover state
// comes from enter and leave messages, which updateHover also sends itself when the mouse arrived
// unnoticed. The scroller adds a timer that repeats its action during a long press.
constexpr int kClassicLook = 0;
constexpr int kArrowUp = 0, kArrowDown = 1, kArrowLeft = 2, kArrowRight = 3;

// Tells a button whether the mouse is over it, also when the mouse reached it without a move
// of its own (after a press elsewhere was released over it).
void updateHover(TControl* Button) {
  if (!Button->Enabled()) return;
  // The true argument lets the search return disabled controls too, so one lying on top isn't
  // looked through.
  const bool over = FindDragTarget(GetCursorPos(), true) == Button;
  Button->Perform(over ? CM_MOUSEENTER : CM_MOUSELEAVE, 0, 0);
}

bool designingOf(const TControl* c) { return c->ComponentState.Contains(csDesigning); }

// The mouse came over a button (not at design time) or left it: it lights up or goes dark.
// Base is the button's toolkit class, whose handler runs in between.
template <class Base, class Button>
void mouseEntered(Button& b, bool& hot, TMessage& Message) {
  // At design time the inherited handler is skipped as well, and hot stays as it was.
  if (designingOf(&b)) return;
  hot = true;
  b.Base::CMMouseEnter(Message);
  b.Repaint();
}
template <class Base, class Button>
void mouseLeft(Button& b, bool& hot, TMessage& Message) {
  hot = false;
  b.Base::CMMouseLeave(Message);
  b.Repaint();
}

// A button held down is drawn pressed only while the mouse is over it; one not held picks
// up a mouse that came over it unseen.
template <class Button>
void followMouse(Button& b, bool captured, bool& pressedInside, bool hot, int X, int Y) {
  // While the button is held, only the pressed look follows the pointer; hover is left alone until
  // the release.
  if (captured) {
    const bool inside = TRect(0, 0, b.Width(), b.Height()).Contains({X, Y});
    if (inside != pressedInside) {
      pressedInside = inside;
      b.Repaint();
    }
  } else if (!hot) {
    b.UpdateHover();
  }
}

// Takes the color field by reference, so each button class can keep its own field and still share
// the check that avoids needless repaints.
template <class Button>
void setFrameColor(Button& b, TColor& field, TColor v) {
  if (v == field) return;
  field = v;
  b.Invalidate();
}
}  // namespace

// Picks one of three looks: disabled, gradient or flat. A null TabControl is allowed and gives the
// flat look on the standard button face.
void PaintTabButtonFrame(TCanvas* Canvas, TRect Rect, TRzCustomTabControl* TabControl, bool Pressed, bool Hot,
                         TColor FrameColor, bool Enabled) {
  const TColor base = TabControl ? TabControl->ButtonColor() : clBtnFace;
  TColor light = LightenColor(base, 20), dark = DarkenColor(base, 20);
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Brush()->SetStyle(bsSolid);
  // Tested first, so a disabled button ignores both Pressed and Hot.
  if (!Enabled) {
    Canvas->Pen()->SetColor(FrameColor);
    Canvas->Brush()->SetColor(LightenColor(clBtnShadow, 30));
    Canvas->Rectangle(Rect);
    return;
  }
  if (TabControl && TabControl->UseGradients()) {
    // The gradient is kept one pixel inside the border; the rectangle is grown back before the
    // outline is drawn.
    InflateRect(Rect, -1, -1);
    if (Pressed) {
      light = DarkenColor(light, 30);
      dark = DarkenColor(dark, 30);
    } else if (Hot) {
      light = LightenColor(light, 30);
      dark = LightenColor(dark, 30);
    }
    PaintGradient(Canvas, Rect, gdHorizontalEnd, light, dark, 1);
    InflateRect(Rect, 1, 1);
    Canvas->Pen()->SetColor(FrameColor);
    // With a solid brush, Rectangle would fill its inside and wipe out the gradient just painted.
    Canvas->Brush()->SetStyle(bsClear);
    Canvas->Rectangle(Rect);
    Canvas->Brush()->SetStyle(bsSolid);
    return;
  }
  TColor face = base;
  // Pressed wins over Hot, since a button being pressed normally has the mouse over it too.
  if (Pressed)
    face = DarkenColor(base, 30);
  else if (Hot)
    face = LightenColor(base, 30);
  Canvas->Pen()->SetColor(FrameColor);
  Canvas->Brush()->SetColor(face);
  Canvas->Rectangle(Rect);
}

// ---------------------------------------------------------------------------------------------
// Creation by the tab control.

void TRzCustomTabControl::needScroller() {
  // Safe to call repeatedly: an existing scroller is kept, along with its handlers and state.
  if (scroller_) return;
  // The owner must be the tab control itself, because the scroller's constructor casts it to fill
  // tabControl_.
  scroller_ = new TRzTabScroller(this);
  scroller_->SetParent(this);
  scroller_->ControlStyle.Include(csNoDesignVisible);
  scroller_->SetFrameColor(AdjustColor(flatColor_, flatColorAdjustment_));
  scroller_->OnUpRightClick = [this](TObject*) {
    // Up/right means forward for the standard sequence, and is reversed on the right side:
    // tsStandard with toTop gives true, with toRight false. Another sequence flips both results.
    // HalfEnabled repeats this test, so the two must change together.
    const bool forward = (tabSequence_ == tsStandard) == (tabOrientation_ != toRight);
    ScrollTabs(forward);
  };
  scroller_->OnDownLeftClick = [this](TObject*) {
    const bool forward = (tabSequence_ == tsStandard) == (tabOrientation_ != toRight);
    ScrollTabs(!forward);
  };
}

void TRzCustomTabControl::needCloseButton() {
  if (closeButton_) return;
  closeButton_ = new TRzTabControlCloseButton(this);
  closeButton_->SetParent(this);
  closeButton_->ControlStyle.Include(csNoDesignVisible);
  closeButton_->SetFrameColor(AdjustColor(flatColor_, flatColorAdjustment_));
  // Both close buttons end in the same request, so closing behaves alike wherever it was clicked.
  closeButton_->OnClose = [this](TObject*) { CloseRequest(); };
}

void TRzCustomTabControl::needActiveTabCloseButton() {
  if (activeTabCloseButton_) return;
  activeTabCloseButton_ = new TRzActiveTabCloseButton(this);
  activeTabCloseButton_->SetParent(this);
  activeTabCloseButton_->ControlStyle.Include(csNoDesignVisible);
  activeTabCloseButton_->SetFrameColor(AdjustColor(flatColor_, flatColorAdjustment_));
  activeTabCloseButton_->OnClose = [this](TObject*) { CloseRequest(); };
}

void TRzCustomTabControl::needMenuButton() {
  if (menuButton_) return;
  menuButton_ = new TRzTabMenuButton(this);
  menuButton_->SetParent(this);
  menuButton_->ControlStyle.Include(csNoDesignVisible);
  menuButton_->SetFrameColor(AdjustColor(flatColor_, flatColorAdjustment_));
}

// Passes a changed flat color on to the buttons that exist; those created later compute the same
// color for themselves.
void TRzCustomTabControl::updateButtonColors() {
  const TColor frame = AdjustColor(flatColor_, flatColorAdjustment_);
  if (scroller_) scroller_->SetFrameColor(frame);
  if (closeButton_) closeButton_->SetFrameColor(frame);
  if (activeTabCloseButton_) activeTabCloseButton_->SetFrameColor(frame);
  if (menuButton_) menuButton_->SetFrameColor(frame);
}

void TRzCustomTabControl::updateActiveTabCloseButton() {
  if (!showCloseButtonOnActiveTab_ || !activeTabCloseButton_) return;
  // The index test comes first, so TabCompletelyVisible isn't asked about a negative index when no
  // tab is selected.
  activeTabCloseButton_->SetVisible(tabIndex_ >= 0 && TabCompletelyVisible(tabIndex_));
}

// ---------------------------------------------------------------------------------------------
// Scroller.

TRzTabScroller::TRzTabScroller(TComponent* AOwner)
    : TCustomControl(AOwner), tabControl_(dynamic_cast<TRzCustomTabControl*>(AOwner)) {}

TRzTabScroller::~TRzTabScroller() {
  // The timer's handler captures this scroller, so it must not tick once destruction has begun.
  if (timer_) timer_->SetEnabled(false);
}

void TRzTabScroller::SetFrameColor(TColor v) { setFrameColor(*this, frameColor_, v); }

void TRzTabScroller::SetOrientation(TOrientation v) {
  if (v == orientation_) return;
  orientation_ = v;
  Invalidate();
}

// Returns 1 for the up/right half and 0 for the down/left half. At a width of 30, X = 14 gives 0
// and 15 gives 1; at a height of 20, Y = 10 still gives 1 and 11 gives 0.
int TRzTabScroller::HalfAt(int X, int Y) {
  if (orientation_ == orVertical) return Y <= Height() / 2 ? 1 : 0;
  return X >= Width() / 2 ? 1 : 0;
}

// Tells whether scrolling by this half could still reveal something. Without a tab control neither
// half is enabled.
bool TRzTabScroller::HalfEnabled(int Half) {
  if (!tabControl_) return false;
  const bool upRightForward =
      (tabControl_->TabSequence() == tsStandard) == (tabControl_->TabOrientation() != toRight);
  // Half 1 moves forward exactly when up/right does, and half 0 the other way: with upRightForward
  // false, half 0 is the forward one.
  const bool forward = (Half == 1) == upRightForward;
  if (!forward) return tabControl_->FirstVisibleTab() != 0;
  const int last = tabControl_->lastVisible();
  // A negative index means there is no last tab to reach, so forward is disabled.
  return last >= 0 && !tabControl_->TabCompletelyVisible(last);
}

void TRzTabScroller::UpdateHover() { updateHover(this); }

void TRzTabScroller::Paint() {
  TCanvas* c = Canvas();
  const TColor frame = LightenColor(frameColor_, 30);
  const TRect client(0, 0, Width(), Height());
  const bool vertical = orientation_ == orVertical;
  // The halves overlap so that their borders meet: at a width of 30 the left one ends at 16 and
  // the right one starts at 14. Half 1 is drawn second and covers the shared strip.
  for (int half = 0; half < 2; ++half) {
    TRect r = client;
    if (half == 0) {
      if (vertical)
        r.Top = r.Bottom - Height() / 2 - 1;
      else
        r.Right = r.Left + Width() / 2 + 1;
    } else {
      if (vertical)
        r.Bottom = r.Top + Height() / 2 + 1;
      else
        r.Left = r.Right - Width() / 2 - 1;
    }
    const bool enabled = HalfEnabled(half);
    const bool pressed = pressedInside_ && pressedHalf_ == half;
    PaintTabButtonFrame(c, r, tabControl_, pressed, hot_ && hotHalf_ == half, frame, enabled);
    const int direction = vertical ? (half == 0 ? kArrowDown : kArrowUp) : (half == 0 ? kArrowLeft : kArrowRight);
    PaintArrowGlyph(c, r, kClassicLook, direction, pressed, enabled);
  }
}

void TRzTabScroller::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // The half is fixed at the press; later moves only decide whether it still counts as pressed.
  pressedHalf_ = HalfAt(X, Y);
  captured_ = true;
  pressedInside_ = true;
  Repaint();
  // Capture keeps moves and the release coming when the pointer leaves the scroller; repeatTick
  // also checks it before firing.
  SetMouseCapture(true);
  if (!timer_) {
    timer_ = new TTimer(this);
    timer_->SetEnabled(false);
    timer_->OnTimer = [this](TObject*) { repeatTick(); };
  }
  // Needed on every press, because repeatTick has switched the interval to delay_.
  timer_->SetInterval(initialDelay_);
  timer_->SetEnabled(true);
}

void TRzTabScroller::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (captured_) {
    // Sliding onto the other half counts as leaving, so a press never changes direction midway.
    const bool inside = TRect(0, 0, Width(), Height()).Contains({X, Y}) && HalfAt(X, Y) == pressedHalf_;
    if (inside != pressedInside_) {
      pressedInside_ = inside;
      Repaint();
    }
  } else if (!hot_) {
    UpdateHover();
  } else {
    // Once hot, the scroller gets no new enter message between its halves, so the lit half has to
    // be tracked here.
    const int half = HalfAt(X, Y);
    if (half != hotHalf_) {
      hotHalf_ = half;
      Repaint();
    }
  }
}

void TRzTabScroller::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  // Stopped before the final action, so no tick can add a step if the handler processes messages.
  if (timer_) timer_->SetEnabled(false);
  SetMouseCapture(false);
  captured_ = false;
  if (pressedInside_) {
    // Cleared before the handler runs, so an exception from it doesn't leave the half marked as
    // pressed.
    pressedInside_ = false;
    // A short press scrolls once, here; a longer one has already scrolled on its ticks and takes
    // one more step on release.
    fireHalf(pressedHalf_);
    Repaint();
  }
}

void TRzTabScroller::fireHalf(int Half) {
  if (Half == 0) {
    if (OnDownLeftClick) OnDownLeftClick(this);
  } else if (OnUpRightClick) {
    OnUpRightClick(this);
  }
}

// The first tick comes after initialDelay_ and later ones every delay_. Ticks with the pointer off
// the half do nothing but keep the timer alive, so scrolling resumes on return.
void TRzTabScroller::repeatTick() {
  timer_->SetInterval(delay_);
  if (!pressedInside_ || !MouseCapture()) return;
  try {
    fireHalf(pressedHalf_);
  } catch (...) {
    // Stops the repeats, or a failing handler would raise again on each tick while the mouse is
    // held.
    timer_->SetEnabled(false);
    throw;
  }
}

void TRzTabScroller::CMMouseEnter(TMessage& Message) { mouseEntered<TCustomControl>(*this, hot_, Message); }

void TRzTabScroller::CMMouseLeave(TMessage& Message) { mouseLeft<TCustomControl>(*this, hot_, Message); }

// A nonzero result gives the mouse to the scroller instead of the form designer, so tabs can be
// scrolled at design time.
void TRzTabScroller::CMDesignHitTest(TMessage& Message) { Message.Result = 1; }

// Reports the background as already erased, which avoids flicker; Paint therefore has to cover the
// whole client area.
void TRzTabScroller::WMEraseBkgnd(TMessage& Message) { Message.Result = 1; }

// ---------------------------------------------------------------------------------------------
// Close button at the end of the row.

TRzTabControlCloseButton::TRzTabControlCloseButton(TComponent* AOwner)
    : TCustomControl(AOwner), tabControl_(dynamic_cast<TRzCustomTabControl*>(AOwner)) {}

void TRzTabControlCloseButton::SetFrameColor(TColor v) { setFrameColor(*this, frameColor_, v); }

void TRzTabControlCloseButton::UpdateHover() { updateHover(this); }

void TRzTabControlCloseButton::Paint() {
  const TRect r(0, 0, Width(), Height());
  PaintTabButtonFrame(Canvas(), r, tabControl_, pressedInside_, hot_, LightenColor(frameColor_, 30), true);
  PaintCloseGlyphState(Canvas(), r, kClassicLook, pressedInside_, true);
}

void TRzTabControlCloseButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  captured_ = true;
  pressedInside_ = true;
  Repaint();
  SetMouseCapture(true);
}

void TRzTabControlCloseButton::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  followMouse(*this, captured_, pressedInside_, hot_, X, Y);
}

void TRzTabControlCloseButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  // Capture and flags are reset before OnClose, which may raise or open a dialog that needs the
  // mouse.
  SetMouseCapture(false);
  captured_ = false;
  if (pressedInside_) {
    pressedInside_ = false;
    // Closing may free the tab's page, never this button: it belongs to the tab control.
    if (OnClose) OnClose(this);
    Repaint();
  }
}

void TRzTabControlCloseButton::CMMouseEnter(TMessage& Message) { mouseEntered<TCustomControl>(*this, hot_, Message); }

void TRzTabControlCloseButton::CMMouseLeave(TMessage& Message) { mouseLeft<TCustomControl>(*this, hot_, Message); }

void TRzTabControlCloseButton::WMEraseBkgnd(TMessage& Message) { Message.Result = 1; }

// ---------------------------------------------------------------------------------------------
// Close button on the selected tab.

TRzActiveTabCloseButton::TRzActiveTabCloseButton(TComponent* AOwner)
    : TGraphicControl(AOwner), tabControl_(dynamic_cast<TRzCustomTabControl*>(AOwner)) {}

void TRzActiveTabCloseButton::SetFrameColor(TColor v) { setFrameColor(*this, frameColor_, v); }

void TRzActiveTabCloseButton::UpdateHover() { updateHover(this); }

// Shows only the cross until the mouse is over it, leaving the tab visible behind. The frame, and
// the highlight color for the cross, appear when hot.
void TRzActiveTabCloseButton::Paint() {
  const TRect r(0, 0, Width(), Height());
  TColor glyph = frameColor_;
  if (hot_) {
    PaintTabButtonFrame(Canvas(), r, tabControl_, pressedInside_, true, frameColor_, true);
    if (tabControl_) glyph = tabControl_->TabColors()->HighlightBar();
  }
  PaintCloseGlyph(Canvas(), r, glyph, pressedInside_, true);
}

void TRzActiveTabCloseButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  // Other mouse buttons leave both flags clear, so their release can't close the tab.
  if (Button != mbLeft) return;
  captured_ = true;
  pressedInside_ = true;
  Repaint();
}

void TRzActiveTabCloseButton::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  followMouse(*this, captured_, pressedInside_, hot_, X, Y);
}

void TRzActiveTabCloseButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  captured_ = false;
  if (pressedInside_) {
    pressedInside_ = false;
    if (OnClose) OnClose(this);
    Repaint();
    // OnClose may have moved or hidden the button under a still mouse, so hover is checked again
    // without waiting for a move.
    UpdateHover();
  }
}

void TRzActiveTabCloseButton::CMMouseEnter(TMessage& Message) { mouseEntered<TGraphicControl>(*this, hot_, Message); }

void TRzActiveTabCloseButton::CMMouseLeave(TMessage& Message) { mouseLeft<TGraphicControl>(*this, hot_, Message); }

// ---------------------------------------------------------------------------------------------
// Tab menu.

TRzTabMenuButton::TRzTabMenuButton(TComponent* AOwner)
    : TCustomControl(AOwner), tabControl_(dynamic_cast<TRzCustomTabControl*>(AOwner)) {
  // One menu, owned by the button, serves every opening; ShowTabMenu refills it each time.
  menu_ = new TPopupMenu(this);
}

TRzTabMenuButton::~TRzTabMenuButton() = default;

void TRzTabMenuButton::SetFrameColor(TColor v) { setFrameColor(*this, frameColor_, v); }

void TRzTabMenuButton::UpdateHover() { updateHover(this); }

void TRzTabMenuButton::Paint() {
  const TRect r(0, 0, Width(), Height());
  PaintTabButtonFrame(Canvas(), r, tabControl_, pressedInside_, hot_, LightenColor(frameColor_, 30), true);
  // The arrow points from the row towards the card, and down when there is no tab control.
  int direction = kArrowDown;
  if (tabControl_) {
    switch (tabControl_->TabOrientation()) {
      case toTop: direction = kArrowDown; break;
      case toBottom: direction = kArrowUp; break;
      case toLeft: direction = kArrowRight; break;
      case toRight: direction = kArrowLeft; break;
    }
  }
  PaintArrowGlyph(Canvas(), r, kClassicLook, direction, pressedInside_, true);
}

void TRzTabMenuButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  captured_ = true;
  pressedInside_ = true;
  Repaint();
  SetMouseCapture(true);
}

void TRzTabMenuButton::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  followMouse(*this, captured_, pressedInside_, hot_, X, Y);
}

void TRzTabMenuButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  // Capture is given up first, because the popup menu needs the mouse for itself.
  SetMouseCapture(false);
  captured_ = false;
  if (pressedInside_) {
    pressedInside_ = false;
    ShowTabMenu();
    // Comes after the menu call, so the pressed look stays on screen until then unless something
    // else repaints the button.
    Repaint();
  }
}

// Builds the menu from the tabs as they are now, so changes to captions, order or visibility need
// no notification.
void TRzTabMenuButton::ShowTabMenu() {
  if (!tabControl_) return;
  TMenuItem* items = menu_->Items();
  while (items->Count() > 0) items->Delete(items->Count() - 1);
  menu_->Images = tabControl_->Images();

  // (caption, tab index) of every visible tab, by caption when asked, else in tab order.
  std::vector<std::pair<std::string, int>> list;
  TRzTabDataList* tabs = tabControl_->Tabs();
  // Hidden tabs are left out, but each entry keeps its index in the full list, not its place in
  // the menu.
  for (int i = 0; i < tabs->Count(); ++i)
    if (tabs->Items(i)->Visible) list.emplace_back(tabs->Items(i)->Caption, i);
  // Tabs of the same caption each keep their item, in tab order.
  if (tabControl_->SortTabMenu())
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return CompareText(a.first, b.first) < 0; });

  for (const auto& [caption, index] : list) {
    const TRzTabData* tab = tabs->Items(index);
    auto* item = new TMenuItem(tabControl_->Owner());
    item->SetCaption(caption);
    item->Enabled = tab->Enabled;
    item->Checked = index == tabControl_->TabIndex();
    // A disabled tab uses its own picture if it has one: DisabledIndex 5 gives 5, while -1 falls
    // back to ImageIndex.
    item->ImageIndex = !tab->Enabled && tab->DisabledIndex != -1 ? tab->DisabledIndex : tab->ImageIndex;
    // Sorting separates menu position from tab index: of Beta and Alpha, Alpha comes first but
    // carries 1.
    item->Tag = index;
    // A local copy lets the handler capture the tab control alone and not this button.
    TRzCustomTabControl* control = tabControl_;
    item->OnClick = [control](TObject* sender) { control->SetTabIndex(static_cast<TMenuItem*>(sender)->Tag); };
    items->Add(item);
  }

  // Beside the button, towards the card; the menu opens away from the row's end.
  TPoint at;
  TPopupAlignment alignment = paLeft;
  const bool standard = tabControl_->TabSequence() == tsStandard;
  switch (tabControl_->TabOrientation()) {
    // With the standard sequence the menu's right edge lines up with the button's: a button 20
    // wide and 18 high gives the point (19, 18) with paRight.
    case toTop:
      at = standard ? TPoint(Width() - 1, Height()) : TPoint(0, Height());
      alignment = standard ? paRight : paLeft;
      break;
    case toLeft: at = TPoint(Width(), 0); break;
    case toBottom:
      at = standard ? TPoint(Width(), 0) : TPoint(0, 0);
      alignment = standard ? paRight : paLeft;
      break;
    case toRight:
      at = TPoint(0, 0);
      alignment = paRight;
      break;
  }
  // Popup expects screen coordinates, while the points above are relative to the button.
  at = ClientToScreen(at);
  menu_->Alignment = alignment;
  menu_->PopupComponent = this;
  menu_->Popup(at.X, at.Y);
}

void TRzTabMenuButton::CMMouseEnter(TMessage& Message) { mouseEntered<TCustomControl>(*this, hot_, Message); }

void TRzTabMenuButton::CMMouseLeave(TMessage& Message) { mouseLeft<TCustomControl>(*this, hot_, Message); }

void TRzTabMenuButton::WMEraseBkgnd(TMessage& Message) { Message.Result = 1; }
