// Controls the layer draws itself: labels, the classic panel and the speed button.
#include <algorithm>

#include "platform/controls/internal.h"
#include "platform/gdi.h"
#include "platform/stdctrls.h"

namespace {
constexpr UINT kAlignFlags[] = {DT_LEFT, DT_RIGHT, DT_CENTER};  // by TAlignment
}  // namespace

// --- labels -------------------------------------------------------------------------
TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  ControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csReplicatable, csOpaque};
  SetBounds(0, 0, 65, 17);
  SetParentColor(true);
}

void TCustomLabel::SetAlignment(TAlignment v) {
  if (v == alignment_) return;
  alignment_ = v;
  Invalidate();
}

void TCustomLabel::SetAutoSize(bool v) {
  if (v == autoSize_) return;
  autoSize_ = v;
  // Switching off leaves the size as it is, since AdjustBounds then returns at once.
  AdjustBounds();
}

void TCustomLabel::SetLayout(TTextLayout v) {
  if (v == layout_) return;
  layout_ = v;
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool v) {
  if (v == showAccelChar_) return;
  showAccelChar_ = v;
  Invalidate();
}

void TCustomLabel::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  // csOpaque has to stay the opposite of transparent_, because Paint fills the background only
  // when the label is not transparent.
  if (v)
    ControlStyle.Exclude(csOpaque);
  else
    ControlStyle.Include(csOpaque);
  Invalidate();
}

void TCustomLabel::SetWordWrap(bool v) {
  if (v == wordWrap_) return;
  wordWrap_ = v;
  AdjustBounds();
  // Needed besides AdjustBounds, which does nothing without auto-size although the lines now break
  // differently.
  Invalidate();
}

std::string TCustomLabel::GetLabelText() { return Caption(); }

void TCustomLabel::DoDrawText(TRect& Rect, UINT Flags) {
  std::string text = GetLabelText();
  // A blank is measured in place of text that would draw nothing, so an empty label keeps the
  // height of a line instead of collapsing.
  if ((Flags & DT_CALCRECT) && (text.empty() || (showAccelChar_ && text == "&"))) text = " ";
  if (!showAccelChar_) Flags |= DT_NOPREFIX;
  Canvas()->SetFont(Font());
  // Measuring takes the plain path even when disabled, so the embossing does not change the size.
  if (Enabled() || (Flags & DT_CALCRECT)) {
    DrawText(Canvas(), text, Rect, Flags);
    return;
  }
  // Disabled text: embossed in the classic way.
  TRect shifted = Rect;
  // The light copy lies one pixel right and down and is drawn first, so that the dark text covers
  // it where they overlap.
  OffsetRect(shifted, 1, 1);
  Canvas()->Font()->SetColor(clBtnHighlight);
  DrawText(Canvas(), text, shifted, Flags);
  Canvas()->Font()->SetColor(clBtnShadow);
  DrawText(Canvas(), text, Rect, Flags);
}

void TCustomLabel::Paint() {
  TRect r = ClientRect();
  if (!transparent_) {
    Canvas()->Brush()->SetColor(Color());
    Canvas()->Brush()->SetStyle(bsSolid);
    Canvas()->FillRect(r);
  }
  Canvas()->Brush()->SetStyle(bsClear);
  UINT flags = DT_EXPANDTABS | kAlignFlags[alignment_];
  if (wordWrap_) flags |= DT_WORDBREAK;
  if (layout_ != tlTop) {
    TRect calc = r;
    // Measured with the flags used for drawing, so the lines break alike. With a client height of
    // 40 and text 16 high, free is 24: bottom layout moves the text down 24, centred layout 12.
    DoDrawText(calc, flags | DT_CALCRECT);
    const int free = r.Height() - calc.Height();
    OffsetRect(r, 0, layout_ == tlBottom ? free : free / 2);
  }
  DoDrawText(r, flags);
}

void TCustomLabel::AdjustBounds() {
  // While the form is being loaded the size is left alone; Loaded makes up for it.
  if (!autoSize_ || ComponentState.Contains(csLoading) || ComponentState.Contains(csReading)) return;
  // Starts from the present client area, so with word wrap the current width is the limit at which
  // lines break.
  TRect r = ClientRect();
  // Measure with the label's own drawing routine on a scratch surface.
  TBitmap scratch(1, 1, pf32bit);
  Canvas()->SetTarget(&scratch);
  DoDrawText(r, DT_EXPANDTABS | DT_CALCRECT | (wordWrap_ ? DT_WORDBREAK : 0) | kAlignFlags[alignment_]);
  Canvas()->SetTarget(nullptr);
  int left = Left();
  // Right-aligned text keeps its right edge: a label at 100 that shrinks from 65 to 45 wide moves
  // to 120, and the edge stays at 165.
  if (alignment_ == taRightJustify) left += Width() - r.Width();
  SetBounds(left, Top(), r.Width(), r.Height());
}

void TCustomLabel::Loaded() {
  // The inherited call has to come first, as AdjustBounds returns while csLoading or csReading is
  // set.
  TGraphicControl::Loaded();
  AdjustBounds();
}

void TCustomLabel::CMTextChanged(TMessage&) {
  // New text can measure the same as the old, so the repaint is not left to a change of bounds.
  Invalidate();
  AdjustBounds();
}

void TCustomLabel::CMFontChanged(TMessage& Message) {
  TGraphicControl::CMFontChanged(Message);
  AdjustBounds();
}

void TCustomLabel::CMDialogChar(TMessage& Message) {
  // The label cannot take the focus itself, so its accelerator passes it to FocusControl: with the
  // caption "&Name", N does so. Result 1 reports the key as used. With showAccelChar_ off the
  // ampersand is plain text and no key matches.
  if (FocusControl && Enabled() && showAccelChar_ && IsAccel(Word(Message.WParam), GetLabelText()) &&
      FocusControl->CanFocus()) {
    FocusControl->SetFocus();
    Message.Result = 1;
  }
}

// --- panel ----------------------------------------------------------------------------
TCustomPanel::TCustomPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csOpaque, csDoubleClicks,
                  csReplicatable};
  SetBounds(0, 0, 185, 41);
  SetColor(clBtnFace);
}

void TCustomPanel::SetAlignment(TAlignment v) {
  if (v == alignment_) return;
  alignment_ = v;
  Invalidate();
}

void TCustomPanel::SetBevelInner(TBevelCut v) {
  if (v == bevelInner_) return;
  bevelInner_ = v;
  // Bevels take room from the client area, so aligned children must be placed again as well as the
  // panel repainted.
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelOuter(TBevelCut v) {
  if (v == bevelOuter_) return;
  bevelOuter_ = v;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelWidth(int v) {
  if (v == bevelWidth_) return;
  bevelWidth_ = v;
  Realign();
  Invalidate();
}

void TCustomPanel::AdjustClientRect(TRect& Rect) {
  TCustomControl::AdjustClientRect(Rect);
  // Has to match the rings Paint draws for the bevels, or aligned children would cover them. Two
  // bevels of width 2 take 4 pixels from each side.
  int bevel = 0;
  if (bevelOuter_ != bvNone) bevel += bevelWidth_;
  if (bevelInner_ != bvNone) bevel += bevelWidth_;
  InflateRect(Rect, -bevel, -bevel);
}

void TCustomPanel::CMTextChanged(TMessage&) { Invalidate(); }

namespace {
// A bevel of `width` rings: top-left in one colour, bottom-right in the other.
void frame3D(TCanvas* c, TRect& r, TColor topLeft, TColor bottomRight, int width) {
  // Each pass draws one ring and shrinks r, so the caller goes on inside the frame: (0, 0, 185,
  // 41) with width 2 comes back as (2, 2, 183, 39). The second colour is drawn later and takes the
  // corners both share.
  for (int i = 0; i < width; ++i) {
    c->Brush()->SetColor(topLeft);
    c->FillRect(TRect(r.Left, r.Top, r.Right, r.Top + 1));
    c->FillRect(TRect(r.Left, r.Top, r.Left + 1, r.Bottom));
    c->Brush()->SetColor(bottomRight);
    c->FillRect(TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom));
    c->FillRect(TRect(r.Right - 1, r.Top, r.Right, r.Bottom));
    InflateRect(r, -1, -1);
  }
}
}  // namespace

void TCustomPanel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  // Paints from the outside in, with r shrinking at each frame: outer bevel, border in the panel's
  // own colour, inner bevel, then the face and the caption in what remains.
  c->Brush()->SetStyle(bsSolid);
  if (bevelOuter_ != bvNone)
    frame3D(c, r, bevelOuter_ == bvLowered ? clBtnShadow : clBtnHighlight,
            bevelOuter_ == bvLowered ? clBtnHighlight : clBtnShadow, bevelWidth_);
  frame3D(c, r, Color(), Color(), BorderWidth());
  if (bevelInner_ != bvNone)
    frame3D(c, r, bevelInner_ == bvLowered ? clBtnShadow : clBtnHighlight,
            bevelInner_ == bvLowered ? clBtnHighlight : clBtnShadow, bevelWidth_);
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  const std::string caption = Caption();
  if (caption.empty()) return;
  c->Brush()->SetStyle(bsClear);
  c->SetFont(Font());
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  DrawText(c, caption, r, DT_EXPANDTABS | DT_SINGLELINE | DT_VCENTER | kAlignFlags[alignment_]);
  // Filling needs a solid brush again after the clear one used behind the text.
  c->Brush()->SetStyle(bsSolid);
}

// --- speed button ------------------------------------------------------------------------
TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), glyph_(std::make_unique<TBitmap>()) {
  // The button raises its clicks itself, on release over it.
  ControlStyle = {csCaptureMouse, csDoubleClicks};
  SetBounds(0, 0, 23, 22);
  SetParentColor(false);
  SetColor(clBtnFace);
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::SetGlyph(const TBitmap* v) {
  glyph_->Assign(v);
  // A strip of square cells says how many cells it holds.
  if (glyph_->Height() > 0 && glyph_->Width() % glyph_->Height() == 0) {
    const int n = glyph_->Width() / glyph_->Height();
    if (n >= 1 && n <= 4) numGlyphs_ = n;
  }
  Invalidate();
}

void TSpeedButton::SetNumGlyphs(int v) {
  // Paint divides the glyph's width by this count, so it must never be zero.
  v = std::clamp(v, 1, 4);
  if (v == numGlyphs_) return;
  numGlyphs_ = v;
  Invalidate();
}

void TSpeedButton::SetDown(bool v) {
  // A button outside any group cannot stay down.
  if (groupIndex_ == 0) v = false;
  if (v == down_) return;
  if (down_ && !v && !allowAllUp_) return;  // the down button of a group cannot come up alone
  down_ = v;
  state_ = v ? bsExclusive : bsUp;
  Invalidate();
  // Comes after down_ is set, because the other buttons look at the sender's down_ before they
  // come up.
  if (v) announceDown();
}

void TSpeedButton::SetGroupIndex(int v) {
  if (v == groupIndex_) return;
  groupIndex_ = v;
  // Cleared directly, since SetDown would refuse to raise the button when allowAllUp_ is off.
  if (groupIndex_ == 0 && down_) {
    down_ = false;
    state_ = bsUp;
    Invalidate();
  }
}

void TSpeedButton::SetAllowAllUp(bool v) { allowAllUp_ = v; }

void TSpeedButton::SetFlat(bool v) {
  if (v == flat_) return;
  flat_ = v;
  Invalidate();
}

void TSpeedButton::announceDown() {
  if (!Parent() || groupIndex_ == 0) return;
  // The group travels in WParam and the sender in LParam. Only controls under the same parent are
  // reached, so equal group numbers under different parents do not affect each other.
  TMessage m{CM_BUTTONPRESSED, WPARAM(groupIndex_), LPARAM(this), 0};
  Parent()->Broadcast(m);
}

void TSpeedButton::Dispatch(TMessage& Message) {
  if (Message.Msg == CM_BUTTONPRESSED) {
    auto* sender = reinterpret_cast<TSpeedButton*>(Message.LParam);
    // The broadcast reaches the sender too, which must not raise itself.
    if (Message.WParam == WPARAM(groupIndex_) && sender != this && groupIndex_ != 0) {
      if (sender->down_ && down_) {
        // Bypasses SetDown, whose rule against coming up alone would keep two buttons of the group
        // down.
        down_ = false;
        state_ = bsUp;
        Invalidate();
      }
      // The sender's setting spreads through the group with its press.
      allowAllUp_ = sender->allowAllUp_;
    }
    return;
  }
  TGraphicControl::Dispatch(Message);
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  // A button held down keeps its look when pressed again, but the press is still tracked until the
  // release.
  if (!down_) {
    state_ = bsDown;
    Invalidate();
  }
  dragging_ = true;
}

void TSpeedButton::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!dragging_) return;
  const bool inside = GetClientRect().Contains({X, Y});
  // Off the button the resting look returns, and back over it the pressed one, which shows whether
  // a release would click.
  TButtonState next = down_ ? bsExclusive : bsUp;
  if (inside && !down_) next = bsDown;
  if (next != state_) {
    state_ = next;
    Invalidate();
  }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!dragging_ || Button != mbLeft) return;
  dragging_ = false;
  const bool inside = GetClientRect().Contains({X, Y});
  if (groupIndex_ == 0) {
    state_ = bsUp;
  } else if (inside) {
    // Toggles a grouped button. SetDown may refuse to raise it, and then it stays down while the
    // click is still raised.
    SetDown(!down_);
  } else {
    state_ = down_ ? bsExclusive : bsUp;
  }
  Invalidate();
  // The click comes last, so its handler finds the button's new state settled.
  if (inside) Click();
}

void TSpeedButton::CMMouseEnter(TMessage& Message) {
  TGraphicControl::CMMouseEnter(Message);
  mouseIn_ = true;
  // Only a flat button looks different under the mouse, as Paint then gives it an edge.
  if (flat_ && Enabled()) Invalidate();
}

void TSpeedButton::CMMouseLeave(TMessage& Message) {
  TGraphicControl::CMMouseLeave(Message);
  mouseIn_ = false;
  if (flat_ && Enabled()) Invalidate();
}

void TSpeedButton::CMEnabledChanged(TMessage& Message) {
  // Worked out afresh from down_, so a button held down before it was disabled looks held down
  // again once enabled.
  state_ = Enabled() ? (down_ ? bsExclusive : bsUp) : bsDisabled;
  TGraphicControl::CMEnabledChanged(Message);
}

void TSpeedButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  const bool pushed = state_ == bsDown || state_ == bsExclusive;
  // BF_ADJUST shrinks r to the inside of the edge, which keeps the caption off it.
  if (!flat_ || mouseIn_ || pushed) DrawEdge(c, r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  // Glyph cell: up, disabled, pushed, held down (missing cells fall back to the first).
  int cell = 0;
  if (state_ == bsDisabled && numGlyphs_ >= 2) cell = 1;
  if (state_ == bsDown && numGlyphs_ >= 3) cell = 2;
  if (state_ == bsExclusive && numGlyphs_ >= 4) cell = 3;
  int textLeft = r.Left;
  if (!glyph_->Empty()) {
    const int w = glyph_->Width() / numGlyphs_, h = glyph_->Height();
    // Without a caption the cell is centred: 16 pixels in a button 23 wide start at 3. With one it
    // starts at Margin, or at 4 when Margin is negative.
    int x = Caption().empty() ? (Width() - w) / 2 : (Margin >= 0 ? Margin : 4);
    int y = (Height() - h) / 2;
    if (pushed) {
      ++x;
      ++y;
    }
    const TColor key = glyph_->TransparentColor();
    // Copies one cell of the strip and leaves out the key colour. With 16-pixel cells, cell 3
    // starts at 48.
    TransparentBlt(c, x, y, w, h, glyph_->Canvas(), cell * w, 0, w, h, ColorToRGB(key));
    textLeft = x + w + Spacing;
  }
  const std::string caption = Caption();
  if (caption.empty()) return;
  TRect tr{textLeft, r.Top, r.Right, r.Bottom};
  if (pushed) OffsetRect(tr, 1, 1);
  c->Brush()->SetStyle(bsClear);
  c->SetFont(Font());
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  // A caption alone is centred; beside a glyph it starts at textLeft.
  DrawText(c, caption, tr, DT_SINGLELINE | DT_VCENTER | (glyph_->Empty() ? DT_CENTER : DT_LEFT));
  c->Brush()->SetStyle(bsSolid);
}
