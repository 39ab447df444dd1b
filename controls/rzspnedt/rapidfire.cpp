// The rapid-fire button: repeated clicks while held, and scroll-arrow glyphs.
#include <algorithm>

#include "controls/RzCommon.h"
#include "controls/RzSpnEdt.h"
#include "platform/gdi.h"


// ---------------------------------------------------------------------------------------------

TRzRapidFireButton::TRzRapidFireButton(TComponent* AOwner) : TSpeedButton(AOwner) {}

TRzRapidFireButton::~TRzRapidFireButton() {
  // The timer is one of the button's components; stop it before anything else goes.
  if (repeatTimer_) repeatTimer_->SetEnabled(false);
}

void TRzRapidFireButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TSpeedButton::MouseDown(Button, Shift, X, Y);
  if (!repeatTimer_) {
    repeatTimer_ = new TTimer(this);
    repeatTimer_->SetEnabled(false);
    repeatTimer_->OnTimer = [this](TObject*) { repeatStep(); };
  }
  repeatTimer_->SetInterval(initialDelay_);
  repeatTimer_->SetEnabled(true);
}

void TRzRapidFireButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The release click may raise; the repeats still end with the press.
  struct StopRepeats {
    TTimer* timer;
    ~StopRepeats() {
      if (timer) timer->SetEnabled(false);
    }
  } stop{repeatTimer_};
  TSpeedButton::MouseUp(Button, Shift, X, Y);
}

void TRzRapidFireButton::repeatStep() {
  repeatTimer_->SetInterval(delay_);
  if (state_ == bsDown && MouseCapture()) {
    try {
      Click();
    } catch (...) {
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
  const TBitmap none;
  SetGlyph(&none);
  if (v != scsNone) {
    const ScrollGlyphRow& row = kScrollGlyphs[v];
    TBitmap arrow(17, 17);
    TRect r(0, 0, 17, 17);
    UINT state = row.arrow;
    if (Down()) state |= DFCS_PUSHED;
    if (!Enabled()) state |= DFCS_INACTIVE;
    DrawFrameControl(arrow.Canvas(), r, DFC_SCROLL, state);
    TBitmap cell(row.cell.Width(), row.cell.Height());
    BitBlt(cell.Canvas(), 0, 0, row.cell.Width(), row.cell.Height(), arrow.Canvas(), row.cell.Left, row.cell.Top,
           SRCCOPY);
    SetGlyph(&cell);
  }
  Invalidate();
}
