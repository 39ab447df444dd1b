// Push buttons: mouse and keyboard state, default and cancel keys, grouping, and the classic
// and hot-track looks (visual styles are never active here).
#include <algorithm>
#include <memory>

#include "controls/RzButton.h"
#include "controls/rzcommon/property_setter.h"
#include "platform/formstreams.h"
#include "platform/gdi.h"
#include "platform/regions.h"

// ---------------------------------------------------------------------------------------------
// TRzCustomButton

TRzCustomButton::TRzCustomButton(TComponent* AOwner) : TCustomControl(AOwner) {
  // No csClickEvents: the button raises its clicks itself.
  ControlStyle = {csCaptureMouse, csSetCaption, csOpaque, csDoubleClicks, csReplicatable, csReflector};
  SetBounds(0, 0, 115, 17);
  SetTabStop(true);
}

TRzCustomButton::~TRzCustomButton() = default;

// The macro also serves TRzButton's setters further down and is undefined after them. Invalidate()
// is handed over as the action because each of these properties changes the look.
#define RZ_INVALIDATING_SETTER(Class, Setter, Type, field) \
  RZ_PROPERTY_SETTER(Class, Setter, Type, field, Invalidate())
RZ_INVALIDATING_SETTER(TRzCustomButton, SetAlignmentVertical, TAlignmentVertical, alignmentVertical_)
RZ_INVALIDATING_SETTER(TRzCustomButton, SetHighlightColor, TColor, highlightColor_)
RZ_INVALIDATING_SETTER(TRzCustomButton, SetLightTextStyle, bool, lightTextStyle_)
RZ_INVALIDATING_SETTER(TRzCustomButton, SetTextStyle, TTextStyle, textStyle_)
RZ_INVALIDATING_SETTER(TRzCustomButton, SetTextHighlightColor, TColor, textHighlightColor_)
RZ_INVALIDATING_SETTER(TRzCustomButton, SetTextShadowColor, TColor, textShadowColor_)
RZ_INVALIDATING_SETTER(TRzCustomButton, SetTextShadowDepth, int, textShadowDepth_)
RZ_INVALIDATING_SETTER(TRzCustomButton, SetThemeAware, bool, themeAware_)
RZ_INVALIDATING_SETTER(TRzCustomButton, SetParentBehind, bool, parentBehind_)
RZ_INVALIDATING_SETTER(TRzCustomButton, SetHotTrack, bool, hotTrack_)

void TRzCustomButton::PaintParentBehind(HDC) {}
// Hook for a changed pressed_: the mouse handlers below set the flag first and then call this, so
// an override can paint from the new state. TRzButton answers with Invalidate().
void TRzCustomButton::StateChanged() {}
void TRzCustomButton::FocusStateChanged() { Repaint(); }
void TRzCustomButton::HotTrackRect(TRect& Rect) { Rect = GetClientRect(); }
bool TRzCustomButton::ThemesActive() { return themeAware_ && RzThemesEnabled(); }

// At design time the handler leaves before mouseOver_ is set, so no hover ring is painted there.
// Otherwise only the hot rectangle is invalidated, and only for looks that react to the mouse.
void TRzCustomButton::CMMouseEnter(TMessage& Message) {
  if (ComponentState.Contains(csDesigning)) return;
  mouseOver_ = true;
  TCustomControl::CMMouseEnter(Message);
  if (hotTrack_ || ThemesActive()) {
    TRect r;
    HotTrackRect(r);
    InvalidateRect(r);
  }
}

// The flag is cleared before the invalidation, so the repaint that follows comes without the hover
// ring.
void TRzCustomButton::CMMouseLeave(TMessage& Message) {
  mouseOver_ = false;
  TCustomControl::CMMouseLeave(Message);
  if (hotTrack_ || ThemesActive()) {
    TRect r;
    HotTrackRect(r);
    InvalidateRect(r);
  }
}

void TRzCustomButton::CMEnabledChanged(TMessage& Message) {
  // A disabled control must not keep the focus, so the form is told to take it away. The false
  // says that the control is not being removed.
  if (!Enabled() && Parent())
    if (TCustomForm* f = GetParentForm(this)) f->DefocusControl(this, false);
  TCustomControl::CMEnabledChanged(Message);
  Invalidate();
}

void TRzCustomButton::CMTextChanged(TMessage& Message) {
  TCustomControl::CMTextChanged(Message);
  Repaint();
}

void TRzCustomButton::WMSetFocus(TMessage& Message) {
  TCustomControl::WMSetFocus(Message);
  FocusStateChanged();
}

void TRzCustomButton::WMKillFocus(TMessage& Message) {
  TCustomControl::WMKillFocus(Message);
  FocusStateChanged();
}

// With parentBehind_ set, the hook paints what belongs to the parent into the DC carried in
// WParam. Result 1 tells the system that the background is erased; the base handler is skipped, as
// its own erasing would cover the parent's picture.
void TRzCustomButton::WMEraseBkgnd(TMessage& Message) {
  if (parentBehind_) {
    PaintParentBehind(reinterpret_cast<HDC>(Message.WParam));
    Message.Result = 1;
    return;
  }
  TCustomControl::WMEraseBkgnd(Message);
}

void TRzCustomButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  if (CanFocus()) SetFocus();
  // Asking for the focus can fail, for instance when the control losing it moves it elsewhere.
  // Without the focus no press starts, and since tracking_ stays off, MouseUp raises no click
  // either.
  if (Focused()) {
    pressed_ = true;
    StateChanged();
    tracking_ = true;
  }
}

void TRzCustomButton::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!tracking_) return;
  // tracking_ lasts from press to release, while pressed_ follows the pointer in and out. At a
  // client width of 75, X = 74 is inside and X = 75 outside. Captured moves can also bring
  // negative values, hence the tests against 0.
  const bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight();
  if (inside != pressed_) {
    pressed_ = inside;
    StateChanged();
  }
}

void TRzCustomButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (!tracking_) return;
  // Both flags go before ClickAction, so a click handler finds the button up, and mouse moves that
  // arrive while it runs, say under a modal dialog, no longer press it.
  tracking_ = false;
  pressed_ = false;
  if (X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight()) ClickAction();
  StateChanged();
}

// R is a copy and is moved freely here. The text is measured first because DrawText centres or
// bottom-aligns vertically only for single lines, and this caption may wrap; the rectangle is then
// placed by the measured height.
void TRzCustomButton::PaintCaptionText(TCanvas* ACanvas, TRect R, UINT Flags) {
  ACanvas->Brush()->SetStyle(bsClear);
  ACanvas->Font()->SetName("System");
  ACanvas->Font()->Assign(Font());
  const std::string caption = Caption();
  TRect measure = R;
  const int h = DrawCanvasText(ACanvas, caption, measure, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK | DT_VCENTER |
                                                              DT_CENTER);
  switch (alignmentVertical_) {
    case avTop: R.Bottom = R.Top + h; break;
    case avCenter:
      // With R from 5 to 20 and a height of 13, the text runs from (25 - 13) / 2 = 6 to 19. A
      // height of 21 gives 2 to 23, so text that is too tall sticks out equally above and below.
      R.Top = (R.Top + R.Bottom - h) / 2;
      R.Bottom = R.Top + h;
      break;
    // The text is drawn from the top of R, so the extra 1 leaves one free pixel row beneath it.
    case avBottom: R.Top = R.Bottom - h - 1; break;
  }
  if (UseRightToLeftReading()) Flags |= DT_RTLREADING;
  // Each pass shifts its own copy of R, so offsets do not add up. It leaves its colour in the
  // font, which is why the colour is set again before the final pass.
  auto drawAt = [&](int dx, int dy, TColor color) {
    TRect t = R;
    OffsetRect(t, dx, dy);
    ACanvas->Font()->SetColor(color);
    DrawCanvasText(ACanvas, caption, t, Flags);
  };
  if (Enabled()) {
    // Raised text has its highlight up and to the left and its shadow down and to the right;
    // recessed text swaps the two. lightTextStyle_ drops the shadow copy in both cases, so only
    // the highlight copy remains under the text.
    if (textStyle_ == tsRaised || textStyle_ == tsRecessed) {
      const TColor first = textStyle_ == tsRaised ? textHighlightColor_ : textShadowColor_;
      const TColor second = textStyle_ == tsRaised ? textShadowColor_ : textHighlightColor_;
      if (textStyle_ == tsRecessed || !lightTextStyle_) drawAt(1, 1, second);
      if (textStyle_ == tsRaised || !lightTextStyle_) drawAt(-1, -1, first);
    } else if (textStyle_ == tsShadow) {
      const int depth = textShadowDepth_;
      // Right-aligned text already touches the right edge, so the text moves left by the depth
      // instead of the shadow moving right. At depth 2 the shadow still lies 2 pixels right of the
      // text and 2 below it.
      if (Flags & DT_RIGHT) {
        drawAt(0, depth, textShadowColor_);
        OffsetRect(R, -depth, 0);
      } else {
        drawAt(depth, depth, textShadowColor_);
      }
    }
    ACanvas->Font()->SetColor(Font()->Color());
  } else {
    // Grey text on a face of nearly the same grey would vanish, so such a face gets the darker
    // shadow colour.
    ACanvas->Font()->SetColor(ColorsAreSimilar(Color(), clGrayText) ? cl3DDkShadow : clGrayText);
  }
  DrawCanvasText(ACanvas, caption, R, Flags);
  ACanvas->Brush()->SetStyle(bsSolid);
}

// ---------------------------------------------------------------------------------------------
// TRzButton

TRzButton::TRzButton(TComponent* AOwner) : TRzCustomButton(AOwner) {
  // Replaces the 115 x 17 that the base constructor has just set.
  SetBounds(0, 0, 75, 25);
  SetColor(clBtnFace);
}

TRzButton::~TRzButton() = default;

RZ_INVALIDATING_SETTER(TRzButton, SetAlignment, TAlignment, alignment_)
RZ_INVALIDATING_SETTER(TRzButton, SetFrameColor, TColor, frameColor_)
RZ_INVALIDATING_SETTER(TRzButton, SetShowDownPattern, bool, showDownPattern_)
RZ_INVALIDATING_SETTER(TRzButton, SetShowFocusRect, bool, showFocusRect_)
#undef RZ_INVALIDATING_SETTER

void TRzButton::SetHotTrack(bool v) {
  if (v == HotTrack()) return;
  TRzCustomButton::SetHotTrack(v);
  // The hot-track look leaves its corner pixels unpainted, so the parent has to be drawn behind
  // them. This overrides any earlier SetParentBehind call.
  SetParentBehind(v);
  Invalidate();
}

void TRzButton::SetDefault(bool v) {
  if (v == default_) return;
  default_ = v;
  // default_ is the lasting choice, active_ says who takes Enter right now. Replaying the focus
  // message with the unchanged active control lets active_ be worked out again. Before the window
  // exists this is not needed, as CreateWnd copies default_ into active_.
  if (HandleAllocated())
    if (TCustomForm* f = GetParentForm(this)) f->Perform(CM_FOCUSCHANGED, 0, LPARAM(f->ActiveControl()));
}

void TRzButton::SetAllowAllUp(bool v) {
  if (v == allowAllUp_) return;
  allowAllUp_ = v;
  // The siblings copy allowAllUp_ from the sender in groupDown, which keeps the setting equal
  // across the group.
  announceGroup();
}

void TRzButton::SetGroupIndex(int v) {
  if (v == groupIndex_) return;
  groupIndex_ = v;
  announceGroup();
}

// Outside a group the button can only be up. When going down, down_ must be set before the
// announcement, because the siblings read Down() from the sender to decide whether to release
// themselves. Going up concerns no sibling and is not announced.
void TRzButton::SetDown(bool v) {
  if (!Grouped()) v = false;
  if (v == down_) return;
  // A down button of a group is released by another one going down, not by itself.
  if (down_ && !allowAllUp_ && Grouped()) return;
  down_ = v;
  buttonStateDown_ = v;
  Invalidate();
  if (v) announceGroup();
}

void TRzButton::announceGroup() {
  if (!Grouped() || !Parent()) return;
  TMessage m;
  m.Msg = RZM_GROUPDOWN;
  m.WParam = groupIndex_;
  // The address is taken as a TRzButton* because groupDown compares it with pointers of that same
  // type.
  m.LParam = LPARAM(static_cast<TRzButton*>(this));
  Parent()->Broadcast(m);
}

void TRzButton::groupDown(TMessage& Message) {
  if (Message.WParam != groupIndex_ || !Grouped() || !Parent()) return;
  // The sender is trusted only once found among our siblings: the message number is a plain
  // number any sender can use, and its parameter must never be taken for a button unseen.
  TRzButton* sender = nullptr;
  for (int i = 0; i < Parent()->ControlCount() && !sender; ++i) {
    auto* sibling = dynamic_cast<TRzButton*>(Parent()->Controls(i));
    if (sibling && LPARAM(sibling) == Message.LParam) sender = sibling;
  }
  if (!sender || sender == this) return;
  // The fields are written directly. SetDown would refuse to release a down button while
  // allowAllUp_ is false, which is the very case that arises when a sibling takes over.
  if (sender->Down() && down_) {
    down_ = false;
    buttonStateDown_ = false;
    Invalidate();
  }
  // Also written directly, since the setter would send another broadcast from each sibling whose
  // value changes.
  allowAllUp_ = sender->AllowAllUp();
}

void TRzButton::Dispatch(TMessage& Message) {
  if (Message.Msg == RZM_GROUPDOWN) {
    groupDown(Message);
    return;
  }
  TRzCustomButton::Dispatch(Message);
}

void TRzButton::CreateWnd() {
  TRzCustomButton::CreateWnd();
  active_ = default_;
}

void TRzButton::Click() {
  // Set before the click is raised, so a click handler can still change the form's result, for
  // example back to mrNone to keep a dialog open.
  if (TCustomForm* f = GetParentForm(this)) f->ModalResult = modalResult_;
  TRzCustomButton::Click();
}

// The Down state flips before Click, so handlers see the new one. In a group that does not allow
// all up, clicking the button that is down leaves it down, yet the click is still raised.
void TRzButton::ClickAction() {
  if (Grouped())
    SetDown(!down_);
  else
    StateChanged();
  // While this is set, paintClassicLook keeps the dark outer frame even if the handler moves the
  // focus away. It has to be cleared on an exception too, or the frame would stay.
  clicking_ = true;
  try {
    Click();
  } catch (...) {
    clicking_ = false;
    throw;
  }
  clicking_ = false;
}

void TRzButton::StateChanged() { Invalidate(); }

void TRzButton::DefineProperties(TFiler& Filer) {
  TRzCustomButton::DefineProperties(Filer);
  // The property is accepted when read from a stream but not written: there is no write function,
  // and the last argument reports no data.
  Filer.DefineProperty("FrameFlat", [this](TReader& r) { ReadFrameFlat(r.ReadBoolean()); }, nullptr, false);
}

void TRzButton::KeyDown(Word& Key, TShiftState Shift) {
  // Alt+Space is left out because it opens the window's system menu.
  if (Key == VK_SPACE && !Shift.Contains(ssAlt)) {
    spaceDown_ = true;
    pressed_ = true;
    StateChanged();
  }
  TRzCustomButton::KeyDown(Key, Shift);
}

void TRzButton::KeyUp(Word& Key, TShiftState Shift) {
  if (Key == VK_SPACE) {
    pressed_ = false;
    if (spaceDown_) ClickAction();
    StateChanged();
  }
  TRzCustomButton::KeyUp(Key, Shift);
}

void TRzButton::WMKillFocus(TMessage& Message) {
  TRzCustomButton::WMKillFocus(Message);
  // The key-up of a held space bar will go to another control. If the flag stayed set, a later
  // release of the space bar here could click without a press.
  spaceDown_ = false;
  pressed_ = false;
  StateChanged();
}

// Enter follows active_ rather than default_, so it goes to the button with the focus if there is
// one. Any modifier key rules the shortcut out. Click is called directly, not ClickAction, so a
// grouped button keeps its Down state.
void TRzButton::CMDialogKey(TMessage& Message) {
  const Word key = Word(Message.WParam);
  if (((key == VK_RETURN && active_) || (key == VK_ESCAPE && cancel_)) &&
      KeyDataToShiftState(Message.LParam).Empty() && CanFocus()) {
    Click();
    Message.Result = 1;
    return;
  }
  TRzCustomButton::CMDialogKey(Message);
}

// An accelerator, such as the O of "&Oui", also calls Click directly and leaves the Down state
// alone.
void TRzButton::CMDialogChar(TMessage& Message) {
  if (IsAccel(Word(Message.WParam), Caption()) && CanFocus()) {
    Click();
    Message.Result = 1;
    return;
  }
  TRzCustomButton::CMDialogChar(Message);
}

// While a button has the focus, that button alone is active; with the focus on anything else, such
// as an edit field, the default button becomes active again. A null LParam fails both casts and so
// also counts as no button.
void TRzButton::CMFocusChanged(TMessage& Message) {
  auto* focused = reinterpret_cast<TWinControl*>(Message.LParam);
  bool next;
  if (dynamic_cast<TRzButton*>(focused) || dynamic_cast<TButton*>(focused))
    next = focused == this;
  else
    next = default_;
  if (next != active_) {
    active_ = next;
    Invalidate();
  }
  TRzCustomButton::CMFocusChanged(Message);
}

void TRzButton::PaintParentBehind(HDC DC) {
  if (!ParentBehind() || !DC) return;
  // The clip exclusions below would otherwise stay in the caller's DC.
  const int saved = SaveDC(DC);
  TRect r = GetClientRect();
  InflateRect(r, Enabled() ? -1 : -2, Enabled() ? -1 : -2);
  // The three exclusions together form the button's shape with cut corners. For an enabled 75 x 25
  // button they are (1,1)-(74,24), (0,2)-(75,23) and (2,0)-(73,25), leaving three pixels in each
  // corner, just those the outer ring omits. When disabled, the shape is one pixel smaller all
  // round, so the parent is painted along the whole edge as well.
  ExcludeClipRect(DC, r.Left, r.Top, r.Right, r.Bottom);
  InflateRect(r, 1, -1);
  ExcludeClipRect(DC, r.Left, r.Top, r.Right, r.Bottom);
  InflateRect(r, -2, 2);
  ExcludeClipRect(DC, r.Left, r.Top, r.Right, r.Bottom);
  PaintParentBackgroundDC(this, DC, true);
  RestoreDC(DC, saved);
}

void TRzButton::CaptionRect(TRect& Rect) {
  Rect = GetClientRect();
  InflateRect(Rect, -5, -5);
  // In the classic look the caption moves with the pressed face: 75 x 25 gives (5,5)-(70,20), and
  // (6,6)-(71,21) when down. The hot-track look shows the press by colour alone.
  if (!HotTrack() && !ThemesActive() && ((Grouped() && down_) || pressed_)) OffsetRect(Rect, 1, 1);
}

void TRzButton::PaintCaption() {
  // A right-to-left layout swaps left and right; centred text stays centred.
  TAlignment a = alignment_;
  if (UseRightToLeftAlignment()) a = a == taLeftJustify ? taRightJustify : a == taRightJustify ? taLeftJustify : a;
  static constexpr UINT kAlignFlag[] = {DT_LEFT, DT_RIGHT, DT_CENTER};  // by TAlignment
  const UINT flags = kAlignFlag[a] | DT_WORDBREAK | DT_EXPANDTABS;
  TRect r;
  CaptionRect(r);
  PaintCaptionText(Canvas(), r, flags);
}

void TRzButton::BuildDownPattern(TBitmap* Bitmap) {
  Bitmap->SetSize(8, 8);
  TCanvas* c = Bitmap->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(TRect(0, 0, 8, 8));
  // ColorToRGB resolves system colours first, so a button face that is silver is recognised as
  // such. It then gets grey dots, because silver ones would not show. The even 8 x 8 size lets the
  // checkerboard tile without a seam.
  const TColor dot = ColorToRGB(Color()) == 0xC0C0C0 ? TColor(0x808080) : TColor(0xC0C0C0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x & 1) == (y & 1)) c->SetPixels(x, y, dot);
}

// Draws two one-pixel rings and shrinks R past them, so the caller can fill what is left:
// (0,0)-(75,25) comes back as (2,2)-(73,23). LineTo leaves out its end point, so the outer left
// line covers rows 2 to 22 of 25.
void TRzButton::paintHotTrackRings(TRect& R, TColor upperLeft, TColor lowerRight, TColor frame) {
  TCanvas* c = Canvas();
  auto line = [&](TColor col, int x1, int y1, int x2, int y2) {
    c->Pen()->SetColor(col);
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  // Outer ring with its corners cut, so the parent shows at the very corners.
  line(upperLeft, R.Left, R.Top + 2, R.Left, R.Bottom - 2);
  line(upperLeft, R.Left + 2, R.Top, R.Right - 2, R.Top);
  line(lowerRight, R.Right - 1, R.Top + 2, R.Right - 1, R.Bottom - 2);
  line(lowerRight, R.Left + 2, R.Bottom - 1, R.Right - 2, R.Bottom - 1);
  c->SetPixels(R.Left + 1, R.Top + 1, upperLeft);
  c->SetPixels(R.Right - 2, R.Top + 1, upperLeft);
  c->SetPixels(R.Left + 1, R.Bottom - 2, upperLeft);
  c->SetPixels(R.Right - 2, R.Bottom - 2, lowerRight);
  InflateRect(R, -1, -1);
  // Inner ring: its corner pixels stay those of the outer ring.
  line(frame, R.Left, R.Top + 1, R.Left, R.Bottom - 1);
  line(frame, R.Left + 1, R.Top, R.Right - 1, R.Top);
  line(frame, R.Right - 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
  line(frame, R.Left + 1, R.Bottom - 1, R.Right - 1, R.Bottom - 1);
  InflateRect(R, -1, -1);
}

void TRzButton::paintHotTrackLook(TRect& R) {
  TCanvas* c = Canvas();
  const TColor base = Parent() ? Parent()->Color() : clBtnFace;
  if (!Enabled()) {
    const TColor inner = Color() == clBtnFace ? LightenColor(clBtnShadow, 30) : DarkenColor(Color(), 80);
    // With the parent's colour on both sides the outer ring disappears into the surroundings. The
    // early return below also keeps hover and focus rings off a disabled button.
    paintHotTrackRings(R, base, base, inner);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(R);
    return;
  }
  // Darker above and to the left, lighter below and to the right, makes the button look set into
  // its parent.
  paintHotTrackRings(R, DarkenColor(base, 20), LightenColor(base, 20), frameColor_);
  c->Brush()->SetStyle(bsSolid);
  if ((Grouped() && down_) || pressed_) {
    c->Brush()->SetColor(DarkenColor(Color(), 10));
    c->FillRect(R);
  } else {
    auto line = [&](TColor col, int y) {
      c->Pen()->SetColor(col);
      c->MoveTo(R.Left, y);
      c->LineTo(R.Right, y);
    };
    line(DarkenColor(Color(), 20), R.Bottom - 2);
    line(DarkenColor(Color(), 30), R.Bottom - 1);
    // The face stops two rows short, or its fill would cover the two dark lines just drawn. With R
    // from 2 to 23, the lines are rows 21 and 22 and the face covers rows 2 to 20.
    const TRect face(R.Left, R.Top, R.Right, R.Bottom - 2);
    if (FullColorDisplay) {
      PaintGradient(c, face, gdHorizontalEnd, LightenColor(Color(), 30), DarkenColor(Color(), 10), 1);
    } else {
      c->Brush()->SetColor(Color());
      c->FillRect(face);
    }
  }
  if (mouseOver_) {
    TColor s, e;
    if (HotTrackColorType() == htctActual) {
      e = HotTrackColor();
      s = BlendColors(0xFFFFFF, HotTrackColor(), 190);
    } else {
      s = ContrastColor(HotTrackColor(), 180);
      e = DarkenColor(s, 30);
    }
    PaintGradientRing(c, R, gdHorizontalEnd, s, e);
  } else if (!Grouped() && (active_ || Focused()) && !pressed_) {
    const TColor l = LightenColor(Color(), 30);
    // A highlight close to the button face colour would hardly show as a ring, so it is darkened
    // first.
    const TColor h =
        ColorsAreSimilar(HighlightColor(), clBtnFace) ? DarkenColor(HighlightColor(), 30) : HighlightColor();
    PaintGradientRing(c, R, gdHorizontalEnd, BlendColors(h, l, 60), BlendColors(h, l, 160));
  }
}

// Each frame call returns the rectangle inside the frame, so the frames nest and the last fill
// covers only the interior. An ungrouped button that is active or focused gets a dark outer frame
// first, which makes its remaining face one step smaller.
void TRzButton::paintClassicLook(TRect& R) {
  TCanvas* c = Canvas();
  if (!Grouped() && (((active_ || Focused()) && !pressed_) || clicking_))
    R = PaintSides(c, R, clWindowFrame, clWindowFrame, sdAllSides);
  if (Color() == clBtnFace) {
    if (Grouped())
      R = PaintFrame(c, R, (down_ || pressed_) ? fsLowered : fsButtonUp);
    else
      R = PaintButtonFrame(c, R, pressed_);
  } else if (!Grouped()) {
    R = PaintColorButtonFrame(c, R, Color(), pressed_);
  } else if (down_ || pressed_) {
    R = PaintColorFrame(c, R, Color(), fsLowered);
  } else {
    R = PaintColorButtonFrame(c, R, Color(), false);
  }
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(R);
}

void TRzButton::Paint() {
  TCanvas* c = Canvas();
  TRect R = GetClientRect();
  TRect F = R;
  const int inset = (HotTrack() || ThemesActive()) ? -3 : -4;
  // F is taken from the full client rectangle, before the look functions shrink R, so the focus
  // frame keeps its place whichever frames are drawn.
  InflateRect(F, inset, inset);
  if ((Grouped() && down_) || pressed_) OffsetRect(F, 1, 1);
  // Visual styles never report active here, so the themed branch is the classic one.
  if (HotTrack())
    paintHotTrackLook(R);
  else
    paintClassicLook(R);
  if (Grouped() && down_ && showDownPattern_) {
    auto pattern = std::make_unique<TBitmap>(8, 8);
    BuildDownPattern(pattern.get());
    c->Brush()->SetBitmap(pattern.get());
    // R is by now only the interior, so the pattern leaves the frames alone.
    c->FillRect(R);
    // The brush must let go of the bitmap before the unique_ptr frees it at the end of this block.
    c->Brush()->SetBitmap(nullptr);
  }
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  PaintCaption();
  if (Focused() && showFocusRect_) PaintFocusFrame(c, F);
}
