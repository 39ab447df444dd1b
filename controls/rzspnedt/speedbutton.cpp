// The speed button that stands in for the toolkit's, and the rapid-fire button built on it.
#include <algorithm>

#include "controls/RzCommon.h"
#include "controls/RzSpnEdt.h"
#include "platform/gdi.h"

namespace rz {

// Draws a button as a windowless control and turns mouse messages into clicks, with a subclass
// that repeats the click while the button is held. The mouse and enabled-state handlers keep
// state_ in step with down_ and the pointer, then invalidate; Paint and GlyphCell read that state
// to choose frame, offset and picture. dragging_ ties a press to its moves and release, so a
// release without an accepted press does nothing more than the inherited handling. The subclass
// relies on the same state_: its timer, started by MouseDown, clicks only while the button still
// counts as pressed.
TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), glyph_(std::make_unique<TBitmap>()) {
  // The button raises its own click on release, so the control's automatic click is off.
  ControlStyle = {csCaptureMouse, csDoubleClicks};
  SetBounds(0, 0, 23, 22);
  SetColor(clBtnFace);
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::SetGlyph(const TBitmap* v) {
  if (v)
    glyph_->Assign(v);
  else
    glyph_ = std::make_unique<TBitmap>();
  Invalidate();
}

void TSpeedButton::SetNumGlyphs(int v) {
  // Paint divides the bitmap width by this count, so it must not reach zero.
  v = std::clamp(v, 1, 4);
  if (v == numGlyphs_) return;
  numGlyphs_ = v;
  Invalidate();
}

void TSpeedButton::SetFlat(bool v) {
  if (v == flat_) return;
  flat_ = v;
  Invalidate();
}

// An ungrouped button can't stay down, so a request to go down becomes a release. In a group,
// going down also raises the sibling that was down before.
void TSpeedButton::SetDown(bool v) {
  if (groupIndex_ == 0) v = false;
  if (v == down_) return;
  if (down_ && !allowAllUp_) return;  // a grouped button is released by another one going down
  down_ = v;
  if (v) {
    if (state_ == bsUp) Invalidate();
    state_ = bsExclusive;
    if (TWinControl* p = Parent()) {
      for (int i = 0; i < p->ControlCount(); ++i) {
        auto* other = dynamic_cast<TSpeedButton*>(p->Controls(i));
        // Siblings are released through their fields, because SetDown(false) would be refused by
        // one whose allowAllUp_ is off.
        if (other && other != this && other->groupIndex_ == groupIndex_ && other->down_) {
          other->down_ = false;
          other->state_ = other->Enabled() ? bsUp : bsDisabled;
          other->Invalidate();
        }
      }
    }
  } else {
    state_ = bsUp;
  }
  Invalidate();
}

// Falls back to the first picture when the strip has none for the state: with two pictures,
// disabled gives 1 but pressed gives 0.
int TSpeedButton::GlyphCell() const {
  if (!Enabled() || state_ == bsDisabled) return numGlyphs_ > 1 ? 1 : 0;
  if (state_ == bsDown) return numGlyphs_ > 2 ? 2 : 0;
  if (state_ == bsExclusive) return numGlyphs_ > 3 ? 3 : 0;
  return 0;
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  if (!down_) {
    state_ = bsDown;
    Invalidate();
  }
  dragging_ = true;
}

void TSpeedButton::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!dragging_) return;
  // Dragging off a button that isn't latched lifts it and dragging back presses it again; a
  // latched one keeps its look.
  TButtonState next = down_ ? bsExclusive : bsUp;
  if (GetClientRect().Contains(TPoint(X, Y)) && !down_) next = bsDown;
  if (next != state_) {
    state_ = next;
    Invalidate();
  }
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!dragging_) return;
  dragging_ = false;
  const bool doClick = GetClientRect().Contains(TPoint(X, Y));
  if (groupIndex_ == 0) {
    state_ = bsUp;
  } else if (doClick) {
    // SetDown may refuse to release the button, so state_ is then worked out from down_, not from
    // what was asked.
    SetDown(!down_);
    state_ = down_ ? bsExclusive : bsUp;
  } else {
    state_ = down_ ? bsExclusive : bsUp;
  }
  Invalidate();
  // The click comes last, so its handler finds the drag ended and the new down state in place.
  if (doClick) Click();
}

void TSpeedButton::CMEnabledChanged(TMessage& Message) {
  TGraphicControl::CMEnabledChanged(Message);
  // Deriving the state from down_ lets a latched button come back latched when it is enabled
  // again.
  state_ = !Enabled() ? bsDisabled : (down_ ? bsExclusive : bsUp);
  Invalidate();
}

void TSpeedButton::CMMouseEnter(TMessage& Message) {
  TGraphicControl::CMMouseEnter(Message);
  mouseInControl_ = true;
  if (flat_) Invalidate();
}

void TSpeedButton::CMMouseLeave(TMessage& Message) {
  TGraphicControl::CMMouseLeave(Message);
  mouseInControl_ = false;
  if (flat_) Invalidate();
}

void TSpeedButton::CMTextChanged(TMessage& Message) {
  TGraphicControl::CMTextChanged(Message);
  Invalidate();
}

void TSpeedButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = GetClientRect();
  const bool pushed = state_ == bsDown || state_ == bsExclusive;
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  if (!flat_)
    r = PaintButtonFrame(c, r, pushed);
  else if (pushed)
    r = PaintFrame(c, r, fsStatus);
  else if (mouseInControl_ && Enabled())
    r = PaintFrame(c, r, fsPopup);
  const int offset = pushed ? 1 : 0;
  const std::string caption = Caption();
  int glyphRight = r.Left;
  if (!glyph_->Empty()) {
    // A 32-pixel strip of two pictures gives cells of 16; in a frame 23 wide without a caption the
    // cell starts (23 - 16 + 1) / 2 = 4 pixels in.
    const int gw = glyph_->Width() / numGlyphs_, gh = glyph_->Height();
    const int x = caption.empty() ? r.Left + (r.Width() - gw + 1) / 2 : r.Left + 2;
    const int y = r.Top + (r.Height() - gh + 1) / 2;
    TransparentBlt(c, x + offset, y + offset, gw, gh, glyph_->Canvas(), GlyphCell() * gw, 0, gw, gh,
                   ColorToRGB(glyph_->TransparentColor()));
    glyphRight = x + gw + 4;
  }
  if (!caption.empty()) {
    TRect t(caption.empty() ? r.Left : glyphRight, r.Top, r.Right, r.Bottom);
    OffsetRect(t, offset, offset);
    c->Font()->Assign(Font());
    // Must follow the Assign, which would overwrite the grey with the font's own color.
    if (!Enabled()) c->Font()->SetColor(clGrayText);
    c->Brush()->SetStyle(bsClear);
    DrawText(c, caption, t, (glyph_->Empty() ? DT_CENTER : DT_LEFT) | DT_VCENTER | DT_SINGLELINE);
    c->Brush()->SetStyle(bsSolid);
  }
}

}  // namespace rz

// ---------------------------------------------------------------------------------------------

TRzRapidFireButton::TRzRapidFireButton(TComponent* AOwner) : rz::TSpeedButton(AOwner) {}

TRzRapidFireButton::~TRzRapidFireButton() {
  // The timer is one of the button's components; stop it before anything else goes.
  if (repeatTimer_) repeatTimer_->SetEnabled(false);
}

void TRzRapidFireButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  rz::TSpeedButton::MouseDown(Button, Shift, X, Y);
  if (!repeatTimer_) {
    repeatTimer_ = new TTimer(this);
    repeatTimer_->SetEnabled(false);
    repeatTimer_->OnTimer = [this](TObject*) { repeatStep(); };
  }
  // Set on each press, since repeatStep leaves delay_ behind as the interval.
  repeatTimer_->SetInterval(initialDelay_);
  repeatTimer_->SetEnabled(true);
}

void TRzRapidFireButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  rz::TSpeedButton::MouseUp(Button, Shift, X, Y);
  if (repeatTimer_) repeatTimer_->SetEnabled(false);
}

// Dragging the pointer off takes state_ out of bsDown, so a tick passes without a click; the timer
// runs on, and repeats resume when the pointer returns.
void TRzRapidFireButton::repeatStep() {
  repeatTimer_->SetInterval(delay_);
  if (state_ == rz::bsDown && MouseCapture()) {
    try {
      Click();
    } catch (...) {
      // A handler that raised would otherwise be called again on the next tick while the button is
      // held.
      repeatTimer_->SetEnabled(false);
      throw;
    }
  }
}

namespace {

struct ScrollGlyphRow {
  UINT arrow;
  TRect cell;  // taken from the 17 x 17 drawing of the arrow
};
// Indexed by TRzScrollStyle; scsNone has no glyph.
constexpr ScrollGlyphRow kScrollGlyphs[] = {
    {0, {0, 0, 0, 0}},
    {DFCS_SCROLLLEFT, {4, 4, 13, 13}},
    {DFCS_SCROLLUP, {4, 5, 13, 11}},
    {DFCS_SCROLLRIGHT, {6, 4, 15, 13}},
    {DFCS_SCROLLDOWN, {4, 6, 13, 12}},
};

}  // namespace

void TRzRapidFireButton::SetScrollStyle(TRzScrollStyle v) {
  if (v == scrollStyle_) return;
  scrollStyle_ = v;
  SetGlyph(nullptr);
  if (v != scsNone) {
    const ScrollGlyphRow& row = kScrollGlyphs[v];
    TBitmap arrow(17, 17);
    TRect r(0, 0, 17, 17);
    UINT state = row.arrow;
    if (Down()) state |= DFCS_PUSHED;
    if (!Enabled()) state |= DFCS_INACTIVE;
    DrawFrameControl(arrow.Canvas(), r, DFC_SCROLL, state);
    // Keeps the arrow without its surrounding frame: the up arrow's cell, (4, 5) to (13, 11),
    // gives a 9 x 6 glyph.
    TBitmap cell(row.cell.Width(), row.cell.Height());
    BitBlt(cell.Canvas(), 0, 0, row.cell.Width(), row.cell.Height(), arrow.Canvas(), row.cell.Left, row.cell.Top,
           SRCCOPY);
    SetGlyph(&cell);
  }
  Invalidate();
}
