// The track bar (the toolkit's slider), the up-down arrows and the group box.
#include "platform/comctrls.h"

#include <QSlider>
#include <algorithm>

#include "platform/controls/internal.h"
#include "platform/gdi.h"
#include "platform/groupbox.h"
#include "platform/sysutils.h"

namespace {
// Wraps a Qt slider as a track bar and draws two further controls by hand. The track bar holds no
// value of its own: its getters and setters go straight to the QSlider that makeSlider() builds
// and the constructor hands to WidgetControl, which is why the cast here holds. The up-down keeps
// its own position and mirrors it as text in an associated control; a press runs from MouseDown
// through ButtonAt to Click, which steps, shows the number and then fires OnClick. The group box
// paints a background, an etched frame and its caption.
QSlider* slider(const TTrackBar* t) { return static_cast<QSlider*>(t->Widget()); }

// The application object has to exist first, because Qt can't create a widget without one.
QSlider* makeSlider() {
  vep::detail::ensureQtApplication();
  auto* s = new QSlider(Qt::Horizontal);
  s->setRange(0, 10);
  s->setTickPosition(QSlider::TicksBelow);
  s->setTickInterval(1);
  s->setSingleStep(1);
  s->setPageStep(2);
  return s;
}
}  // namespace

// --- track bar ---------------------------------------------------------------------------
TTrackBar::TTrackBar(TComponent* AOwner) : WidgetControl(AOwner, makeSlider(), DLGC_WANTARROWS) {
  SetBounds(0, 0, 150, 45);
  QObject::connect(slider(this), &QSlider::valueChanged, [this](int) {
    vep::detail::guarded([&] {
      if (Alive() && OnChange) OnChange(this);
    });
  });
}

int TTrackBar::Min() const { return slider(this)->minimum(); }
int TTrackBar::Max() const { return slider(this)->maximum(); }
int TTrackBar::Position() const { return slider(this)->value(); }
// The toolkit keeps the value within the range, and reports a value it had to move.
void TTrackBar::SetMin(int v) { slider(this)->setMinimum(v); }
void TTrackBar::SetMax(int v) { slider(this)->setMaximum(v); }
void TTrackBar::SetPosition(int v) { slider(this)->setValue(v); }
int TTrackBar::Frequency() const { return slider(this)->tickInterval(); }
// Qt reads a tick interval of 0 as a request to choose one itself, so 1 is the smallest passed on.
void TTrackBar::SetFrequency(int v) { slider(this)->setTickInterval(std::max(1, v)); }
int TTrackBar::LineSize() const { return slider(this)->singleStep(); }
void TTrackBar::SetLineSize(int v) { slider(this)->setSingleStep(v); }
int TTrackBar::PageSize() const { return slider(this)->pageStep(); }
void TTrackBar::SetPageSize(int v) { slider(this)->setPageStep(v); }

void TTrackBar::SetOrientation(TTrackBarOrientation v) {
  orientation_ = v;
  slider(this)->setOrientation(v == trHorizontal ? Qt::Horizontal : Qt::Vertical);
}

// --- up-down -----------------------------------------------------------------------------
TUpDown::TUpDown(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = {csCaptureMouse, csOpaque, csFixedWidth};
  SetBounds(0, 0, 17, 21);
  SetColor(clBtnFace);
}

TUpDown::~TUpDown() {
  if (associate_) RemoveFreeNotification(associate_);
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == associate_) associate_ = nullptr;
}

// Passing null only detaches. The notification request on the old control is withdrawn before the
// new one is registered, so Notification() hears when the current associate goes away and can drop
// the pointer.
void TUpDown::SetAssociate(TWinControl* Control) {
  if (associate_) RemoveFreeNotification(associate_);
  associate_ = Control;
  if (!associate_) return;
  FreeNotification(associate_);
  // Bounds are relative to the parent, so only a sibling can be lined up: beside one at Left 10
  // with Width 100, the arrows go to 110 and take its height.
  if (associate_->Parent() == Parent())
    SetBounds(associate_->Left() + associate_->Width(), associate_->Top(), Width(), associate_->Height());
  showInAssociate();
}

void TUpDown::SetMin(int v) {
  min_ = v;
  SetPosition(position_);
}

void TUpDown::SetMax(int v) {
  max_ = v;
  SetPosition(position_);
}

void TUpDown::SetPosition(int v) {
  // std::clamp needs its low bound first, so the limits are sorted: Min 10 with Max 0 still gives
  // the range 0 to 10.
  position_ = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
  showInAssociate();
}

void TUpDown::showInAssociate() {
  if (associate_ && associate_->Text() != IntToStr(position_)) associate_->SetText(IntToStr(position_));
}

void TUpDown::Click(TUDBtnType Button) {
  int current = position_;
  // The number shown may have been typed: the step starts from it.
  if (associate_) {
    int typed = 0;
    if (TryStrToInt(Trim(associate_->Text()), typed)) current = typed;
  }
  const int low = std::min(min_, max_), high = std::max(min_, max_);
  // A typed number outside the range is pulled in before the step: with 0 to 100, a typed 250 and
  // a step back of 1 give 99.
  current = std::clamp(current, low, high);
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return;
  // The sum is taken in 64 bits, so a step past the limits of int is caught by the range check.
  // From 10 in 0 to 10, a step of 3 lands on 0 with Wrap, otherwise on 10; the excess isn't
  // carried over.
  int64_t next = int64_t(current) + (Button == btNext ? Increment : -Increment);
  if (next > high)
    next = Wrap ? low : high;
  else if (next < low)
    next = Wrap ? high : low;
  position_ = int(next);
  showInAssociate();
  if (OnClick) OnClick(this, Button);
}

// The split matches the halves in Paint(): at width 17, X 0 to 7 is btPrev and 8 on is btNext,
// while vertically the upper half is btNext.
TUDBtnType TUpDown::ButtonAt(int X, int Y) {
  if (Orientation == udHorizontal) return X >= Width() / 2 ? btNext : btPrev;
  return Y < Height() / 2 ? btNext : btPrev;
}

void TUpDown::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  pressed_ = true;
  pressedButton_ = ButtonAt(X, Y);
  Invalidate();
  Click(pressedButton_);
}

void TUpDown::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (!pressed_) return;
  pressed_ = false;
  Invalidate();
}

void TUpDown::Paint() {
  TCanvas* c = Canvas();
  const bool vertical = Orientation == udVertical;
  TRect first = ClientRect(), second = ClientRect();
  if (vertical) {
    first.Bottom = first.Top + Height() / 2;
    second.Top = first.Bottom;
  } else {
    first.Right = first.Left + Width() / 2;
    second.Left = first.Right;
  }
  // The up (or left) half steps forward vertically, back horizontally.
  const TUDBtnType firstButton = vertical ? btNext : btPrev;
  const UINT disabled = Enabled() ? 0 : DFCS_INACTIVE;
  auto state = [&](TUDBtnType b) { return disabled | (pressed_ && pressedButton_ == b ? DFCS_PUSHED : 0); };
  DrawFrameControl(c, first, DFC_SCROLL, (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | state(firstButton));
  DrawFrameControl(c, second, DFC_SCROLL,
                   (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | state(vertical ? btPrev : btNext));
}

// --- group box ---------------------------------------------------------------------------
TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = {csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks, csReplicatable,
                  csParentBackground};
  SetBounds(0, 0, 185, 105);
  SetParentColor(true);
}

void TGroupBox::CMTextChanged(TMessage&) { Invalidate(); }

void TGroupBox::Paint() {
  TCanvas* c = Canvas();
  c->SetFont(Font());
  const std::string caption = Caption();
  // An empty caption is measured as "0", so the frame still starts about half a text line down.
  const int textHeight = c->TextHeight(caption.empty() ? std::string("0") : caption);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color());
  TRect all = ClientRect();
  c->FillRect(all);
  TRect frame(0, textHeight / 2 - 1, Width(), Height());
  DrawEdge(c, frame, EDGE_ETCHED, BF_RECT);
  if (caption.empty()) return;
  TRect text(8, 0, 8 + c->TextWidth(caption), textHeight);
  // The background is filled again behind the caption to break the frame line running through it.
  c->FillRect(text);
  c->Brush()->SetStyle(bsClear);
  if (!Enabled()) c->Font()->SetColor(clGrayText);
  DrawText(c, caption, text, DT_SINGLELINE | DT_LEFT | DT_NOPREFIX);
  c->Brush()->SetStyle(bsSolid);
}
