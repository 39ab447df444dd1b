// The text control as a window: construction, painting with its own caret, the layout caches,
// messages; and the one-line edit.
#include <algorithm>

#include "imaging/view/ietextc/internal.h"
#include "platform/clipboarditems.h"
#include "platform/gdi.h"

TIETextControl::TIETextControl(TComponent* AOwner)
    : TCustomControl(AOwner),
      textBrush_(std::make_unique<TBrush>()),
      backBrush_(std::make_unique<TBrush>()),
      borderPen_(std::make_unique<TPen>()) {
  ControlStyle.Include(csOpaque);
  if (AOwner) SetCursor(crIBeam);
  // The character font is the control's own: a parent's font must not replace it.
  SetParentFont(false);
  offscreen_.SetPixelFormat(pf24bit);
  defaultFormat(CurrentFormat);
  resizeCaches();
}

TIETextControl::~TIETextControl() = default;

void TIETextControl::SetFixedFont(bool Value) {
  fixedFont_ = Value;
  Update();
}

// ---------------------------------------------------------------------------
// Layout caches

void TIETextControl::resizeCaches() {
  const size_t want = size_t(CharCount()) + 1;
  if (boxes_.size() != want) {
    boxes_.resize(want);
    layoutValid_ = false;
  }
}

void TIETextControl::InvalidateLayout(int32_t From) {
  resizeCaches();
  for (size_t i = size_t(std::max(From, 0)); i < boxes_.size(); ++i) boxes_[i] = CharBox();
  layoutValid_ = false;
}

TPoint TIETextControl::CharPoint(int32_t Index) const {
  if (Index < 0 || size_t(Index) >= boxes_.size()) return {-1, -1};
  return {boxes_[size_t(Index)].X, boxes_[size_t(Index)].Y};
}

void TIETextControl::ensureLayout() {
  if (!layoutValid_) renderOffscreen();
}

// ---------------------------------------------------------------------------
// Painting

void TIETextControl::renderOffscreen() {
  const int w = std::max(0, ClientWidth()), h = std::max(0, ClientHeight());
  if (offscreen_.Width() != w || offscreen_.Height() != h) offscreen_.SetSize(w, h);
  DrawBackground();
  const double zoom = Zoom > 0 ? Zoom : 1.0;
  // Valid from here on unless the drawing itself resizes the control (which clears it again).
  layoutValid_ = true;
  TIECanvas canvas(offscreen_.Canvas(), TIEHighQuality(true), TIEAntialias(true));
  DrawText(canvas, 0, 0, ie::detail::truncToInt(w / zoom), ie::detail::truncToInt(h / zoom));
}

void TIETextControl::DrawBackground() {
  const int w = std::max(0, ClientWidth()), h = std::max(0, ClientHeight());
  if (offscreen_.Width() != w || offscreen_.Height() != h) offscreen_.SetSize(w, h);
  if (offscreen_.Empty()) return;
  TCanvas* c = offscreen_.Canvas();
  const TRect all(0, 0, w, h);
  if (backBrush_->Style() != bsSolid && Background)
    c->CopyRect(all, Background->Canvas(), BoundsRect());  // the picture under the control
  if (backBrush_->Style() != bsClear) {
    c->Brush()->SetColor(backBrush_->Color());
    c->Brush()->SetStyle(backBrush_->Style());
    c->FillRect(all);
  }
}

void TIETextControl::Paint() {
  if (!Visible() || !Parent()) return;
  renderOffscreen();
  // The caret is ours to draw: an inverted line as tall as its line, while we have the focus.
  if (Focused() && caret_.X >= 0 && caret_.Y >= 0 && caretHeight_ > 0) {
    const TRect caret(caret_.X, caret_.Y, caret_.X + 1, caret_.Y + caretHeight_);
    InvertRect(offscreen_.Canvas(), caret);
  }
  Canvas()->Draw(0, 0, &offscreen_);
}

void TIETextControl::Update() {
  InvalidateLayout(0);
  Invalidate();
}

void TIETextControl::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.WindowClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

// ---------------------------------------------------------------------------
// Messages

void TIETextControl::Dispatch(TMessage& Message) {
  using namespace ie::detail;
  switch (Message.Msg) {
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE: {
      const TextShortCut which = Message.Msg == WM_CUT ? kCut : Message.Msg == WM_COPY ? kCopy : kPaste;
      Word key = 0;
      TShiftState shift;
      shortCutKey(IEVectShortCuts[size_t(which)], key, shift);
      KeyDown(key, shift);
      return;
    }
    case CM_WANTSPECIALKEY:
      if (specialKey(Message.WParam)) {
        Message.Result = 1;
        Word key = Word(Message.WParam);
        KeyUp(key, KeyDataToShiftState(Message.LParam));
        return;
      }
      break;
    case kCnChar: {
      char ch = char(Message.WParam);
      KeyPress(ch);
      Message.Result = 1;
      return;
    }
    default: break;
  }
  TCustomControl::Dispatch(Message);
}

void TIETextControl::WMSize(TMessage& Message) {
  TCustomControl::WMSize(Message);
  Update();
}

void TIETextControl::WMEraseBkgnd(TMessage& Message) { Message.Result = 0; }

void TIETextControl::WMSetFocus(TMessage& Message) {
  TCustomControl::WMSetFocus(Message);
  Invalidate();  // the caret shows
}

void TIETextControl::WMKillFocus(TMessage& Message) {
  TCustomControl::WMKillFocus(Message);
  Invalidate();  // the caret goes
}

// The layer asks this where Windows asked CM_WANTSPECIALKEY: Tab and the navigation keys stay
// with the editor instead of moving the focus, and typed characters come here first.
void TIETextControl::WMGetDlgCode(TMessage& Message) {
  Message.Result = DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS;
}

// ---------------------------------------------------------------------------
// The one-line edit

TIEEdit::TIEEdit(TComponent* AOwner) : TEdit(AOwner) {}

void TIEEdit::Dispatch(TMessage& Message) {
  if (Message.Msg == CM_WANTSPECIALKEY && ie::detail::specialKey(Message.WParam)) {
    Message.Result = 1;
    Word key = Word(Message.WParam);
    KeyUp(key, KeyDataToShiftState(Message.LParam));
    return;
  }
  TEdit::Dispatch(Message);
}

void TIEEdit::WMGetDlgCode(TMessage& Message) {
  TEdit::WMGetDlgCode(Message);
  Message.Result |= DLGC_WANTARROWS | DLGC_WANTTAB;
}

void TIEEdit::KeyPress(char& Key) {
  if (Key == '\t') {
    Key = 0;
    return;
  }
  TEdit::KeyPress(Key);
}

void TIEEdit::KeyPressText(std::string& Text) {
  // The text object keeps Windows-1252 bytes: a character the code page lacks types nothing.
  char b = 0;
  if (!ie::detail::typedByte(Text, b)) {
    Text.clear();
    return;
  }
  TEdit::KeyPressText(Text);
}
