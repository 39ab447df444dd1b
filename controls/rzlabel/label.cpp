// Labels: properties, blinking, fly-by colour, border geometry and AutoSize.
#include <cmath>
#include <numbers>

#include "controls/RzLabel.h"
#include "controls/rzcommon/property_setter.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/forms.h"
#include "platform/formstreams.h"
#include "platform/gdi.h"
#include "platform/sysutils.h"

namespace rz::detail {

// Angles are folded into one turn, a negative one too: 360 + V alone would leave -450 at -90,
// an angle the placement of rotated text (0, 90, 180, 270 or any other in one turn) never
// expects. From -359 to -1 both give the same.
int normalizeAngle(int degrees) { return ((degrees % 360) + 360) % 360; }

TSize rotatedExtent(int w, int h, int degrees) {
  // |cos| and |sin| of the full angle: between 90 and 180 degrees (and 270 and 360) the width
  // and height swap their weights, which the angle modulo 90 alone would not show.
  const double a = normalizeAngle(degrees) * std::numbers::pi / 180.0;
  const double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
  return TSize(int(std::nearbyint(w * c + h * s)), int(std::nearbyint(w * s + h * c)));
}

}  // namespace rz::detail

TRzLabel::TRzLabel(TComponent* AOwner) : TCustomLabel(AOwner) {
  ControlStyle.Include(csOpaque);
  constructingColor_ = true;
  SetColor(clBtnFace);
  SetParentColor(true);
  constructingColor_ = false;
  normalTextColor_ = currentTextColor_ = Font()->Color();
  NeedBlinkingControls()->AddMember(this);
}

TRzLabel::~TRzLabel() {
  BeginDestroy();
  if (frameController_) {
    frameController_->RemoveControl(this);
    frameController_->RemoveFreeNotification(this);
  }
  if (BlinkingControls) BlinkingControls->RemoveMember(this);
  ReleaseIdleBlinkList();
}

bool TRzLabel::GetOrdProp(const std::string& Name, int64_t& Value) {
  if (Name == "Transparent") {
    Value = Transparent();
    return true;
  }
  if (Name == "FrameControllerNotifications") {
    Value = frameControllerNotifications_;
    return true;
  }
  return false;
}

bool TRzLabel::SetOrdProp(const std::string&, int64_t) { return false; }

void TRzLabel::switchToTrueTypeFont() {
  if (!ComponentState.Contains(csLoading) && !FontIsTrueType(Font())) Font()->SetName("Verdana");
}

void TRzLabel::SetAngle(int v) {
  if (v == angle_) return;
  angle_ = rz::detail::normalizeAngle(v);
  if (v != 0) switchToTrueTypeFont();
  if (angle_ != 0 && rotation_ == roNone) rotation_ = roFlat;
  AdjustBounds();
  Repaint();
}

void TRzLabel::SetRotation(TRotation v) {
  if (v == rotation_) return;
  if (v != roNone) switchToTrueTypeFont();
  rotation_ = v;
  const int oldAngle = angle_;
  if (v == roNone) angle_ = 0;
  if (v == roFlat) {
    angle_ = 0;
    centerPoint_ = cpCenter;
  }
  // An AutoSize box turned for the old angle is measured flat again.
  if (angle_ != oldAngle) AdjustBounds();
  Invalidate();
}

void TRzLabel::SetBlinking(bool v) {
  if (v == blinking_) return;
  blinking_ = v;
  if (!v) {
    currentTextColor_ = normalTextColor_;
    Repaint();
  }
}

Word TRzLabel::GetBlinkIntervalOff() { return NeedBlinkingControls()->OffPhaseMs(); }
void TRzLabel::SetBlinkIntervalOff(Word v) { NeedBlinkingControls()->SetOffPhaseMs(v); }
Word TRzLabel::GetBlinkIntervalOn() { return NeedBlinkingControls()->OnPhaseMs(); }
void TRzLabel::SetBlinkIntervalOn(Word v) { NeedBlinkingControls()->SetOnPhaseMs(v); }

// Border changes re-run AutoSize and also repaint, so that a label of fixed size shows them too.
#define RZ_LABEL_SETTER(Setter, Type, field, after) RZ_PROPERTY_SETTER(TRzLabel, Setter, Type, field, after)
RZ_LABEL_SETTER(SetBlinkColor, TColor, blinkColor_, Invalidate())
RZ_LABEL_SETTER(SetBevelWidth, int, bevelWidth_, AdjustBounds(); Invalidate())
RZ_LABEL_SETTER(SetBorderInner, TFrameStyleEx, borderInner_, AdjustBounds(); Invalidate())
RZ_LABEL_SETTER(SetBorderOuter, TFrameStyleEx, borderOuter_, AdjustBounds(); Invalidate())
RZ_LABEL_SETTER(SetBorderSides, TSides, borderSides_, AdjustBounds(); Invalidate())
RZ_LABEL_SETTER(SetBorderWidth, int, borderWidth_, AdjustBounds(); Invalidate())
RZ_LABEL_SETTER(SetBorderColor, TColor, borderColor_, Invalidate())
RZ_LABEL_SETTER(SetBorderHighlight, TColor, borderHighlight_, Invalidate())
RZ_LABEL_SETTER(SetBorderShadow, TColor, borderShadow_, Invalidate())
RZ_LABEL_SETTER(SetFlatColor, TColor, flatColor_, Invalidate())
RZ_LABEL_SETTER(SetFlatColorAdjustment, int, flatColorAdjustment_, Invalidate())
RZ_LABEL_SETTER(SetCenterPoint, TCenterPoint, centerPoint_, Invalidate())
RZ_LABEL_SETTER(SetFlyByColor, TColor, flyByColor_, Invalidate())
RZ_LABEL_SETTER(SetLightTextStyle, bool, lightTextStyle_, Invalidate())
RZ_LABEL_SETTER(SetTextMargin, int, textMargin_, Invalidate())
RZ_LABEL_SETTER(SetTextStyle, TTextStyle, textStyle_, Invalidate())
RZ_LABEL_SETTER(SetHighlightColor, TColor, highlightColor_, Invalidate())
RZ_LABEL_SETTER(SetShadowColor, TColor, shadowColor_, Invalidate())
RZ_LABEL_SETTER(SetShadowDepth, int, shadowDepth_, Invalidate())
#undef RZ_LABEL_SETTER

void TRzLabel::SetCondenseCaption(TRzCondenseCaption v) {
  if (v == condenseCaption_) return;
  condenseCaption_ = v;
  if (v != ccNone) SetAutoSize(false);
  Invalidate();
}

void TRzLabel::SetFlyByEnabled(bool v) {
  if (v == flyByEnabled_) return;
  flyByEnabled_ = v;
  // Remember the colour now, so that switching off before the mouse ever came by keeps it.
  if (v)
    flyBySavedColor_ = Font()->Color();
  else
    Font()->SetColor(flyBySavedColor_);
  Invalidate();
}

void TRzLabel::SetFrameController(TRzFrameController* v) { RzAttachFrameController(this, frameController_, v); }

void TRzLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomLabel::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == frameController_) frameController_ = nullptr;
}

void TRzLabel::DefineProperties(TFiler& Filer) {
  TCustomLabel::DefineProperties(Filer);
  Filer.DefineProperty("FrameSides", &TRzOldPropReader::DiscardOldSet, nullptr, false);
}

void TRzLabel::ApplyFrameController() {
  const TRzFrameFields fields{&borderOuter_, &borderSides_, &flatColor_, &flatColorAdjustment_, &borderHighlight_,
                              &borderShadow_};
  if (RzApplyFrameController(*this, frameController_, frameControllerNotifications_, fields)) Invalidate();
}

void TRzLabel::Loaded() {
  TCustomLabel::Loaded();
  if (rotation_ == roNone && angle_ != 0) rotation_ = roFlat;
  if (rotation_ != roNone && !FontIsTrueType(Font())) Font()->SetName("Verdana");
  normalTextColor_ = currentTextColor_ = Font()->Color();
  if (ComponentState.Contains(csDesigning)) Repaint();
}

void TRzLabel::BlinkStateChanged(bool On) {
  currentTextColor_ = On ? blinkColor_ : normalTextColor_;
  Refresh();
}

void TRzLabel::Dispatch(TMessage& Message) {
  if (Message.Msg == RZM_BLINKQUERY) {
    TCustomLabel::Dispatch(Message);
    Message.Result = blinking_ ? 1 : 0;
    return;
  }
  if (Message.Msg == RZM_BLINKSTATE) {
    TCustomLabel::Dispatch(Message);
    if (blinking_) BlinkStateChanged(Message.WParam != 0);
    return;
  }
  TCustomLabel::Dispatch(Message);
}

void TRzLabel::CMMouseEnter(TMessage& Message) {
  if (ComponentState.Contains(csDesigning)) return;
  if (flyByEnabled_) {
    flyBySavedColor_ = Font()->Color();
    Font()->SetColor(flyByColor_);
  }
  TCustomLabel::CMMouseEnter(Message);
}

void TRzLabel::CMMouseLeave(TMessage& Message) {
  if (flyByEnabled_) Font()->SetColor(flyBySavedColor_);
  TCustomLabel::CMMouseLeave(Message);
}

void TRzLabel::CMFontChanged(TMessage& Message) {
  TCustomLabel::CMFontChanged(Message);
  if (ComponentState.Contains(csLoading)) return;
  if (!blinking_) normalTextColor_ = currentTextColor_ = Font()->Color();
  if (angle_ != 0 && !FontIsTrueType(Font())) SetAngle(0);
}

void TRzLabel::CMTextChanged(TMessage& Message) {
  TCustomLabel::CMTextChanged(Message);
  Repaint();
}

void TRzLabel::CMParentColorChanged(TMessage& Message) {
  if (constructingColor_) return;
  TCustomLabel::CMParentColorChanged(Message);
}

// ---------------------------------------------------------------------------------------------
// Border geometry and AutoSize.

void TRzLabel::ShrinkForBorders(TRect& Rect, bool IncludeBorderWidth) {
  if (IncludeBorderWidth) InflateRect(Rect, -borderWidth_, -borderWidth_);
  for (TFrameStyleEx style : {borderOuter_, borderInner_}) {
    const int w = FrameStyleWidth(style, bevelWidth_);
    if (HasSide(borderSides_, sdLeft)) Rect.Left += w;
    if (HasSide(borderSides_, sdTop)) Rect.Top += w;
    if (HasSide(borderSides_, sdRight)) Rect.Right -= w;
    if (HasSide(borderSides_, sdBottom)) Rect.Bottom -= w;
  }
}

void TRzLabel::GrowForBorders(TRect& Rect) {
  const int perSide = FrameStyleWidth(borderOuter_, bevelWidth_) + FrameStyleWidth(borderInner_, bevelWidth_);
  for (TSide s : {sdLeft, sdRight})
    if (HasSide(borderSides_, s)) Rect.Right += perSide;
  for (TSide s : {sdTop, sdBottom})
    if (HasSide(borderSides_, s)) Rect.Bottom += perSide;
  // The border width counts on all four sides, as ShrinkForBorders takes it from the text's
  // room: grown only on the sides with a border, the box cut the caption's end by it.
  Rect.Right += 2 * (borderWidth_ + textMargin_);
  Rect.Bottom += 2 * (borderWidth_ + textMargin_);
  if (rotation_ == roNone && textStyle_ == tsShadow) {
    Rect.Right += shadowDepth_;
    Rect.Bottom += shadowDepth_;
  }
  if (rotation_ == roFlat && angle_ != 0 && angle_ != 180) {
    if (textStyle_ == tsShadow) {
      Rect.Right += shadowDepth_ / 2;
      Rect.Bottom += shadowDepth_ / 2;
    }
    const TSize turned = rz::detail::rotatedExtent(Rect.Right, Rect.Bottom, angle_);
    Rect.Right = turned.cx;
    Rect.Bottom = turned.cy;
  }
}

UINT TRzLabel::CondenseFlag() const {
  switch (condenseCaption_) {
    case ccAtEnd: return DT_END_ELLIPSIS;
    case ccWithinPath: return DT_PATH_ELLIPSIS;
    default: return 0;
  }
}

void TRzLabel::AdjustBounds() {
  if (ComponentState.Contains(csReading) || ComponentState.Contains(csLoading) || !AutoSize()) return;
  TRect r(0, 0, Width(), Height());
  ShrinkForBorders(r, true);
  OffsetRect(r, -r.Left, -r.Top);
  std::string text = GetLabelText();
  if (text.empty()) text = " ";
  HDC dc = ScreenDC();
  dc->Font()->Assign(Font());
  UINT flags = DT_CALCRECT | DT_EXPANDTABS | CondenseFlag();
  if (WordWrap()) flags |= DT_WORDBREAK;
  if (!ShowAccelChar()) flags |= DT_NOPREFIX;
  DrawText(dc, text, r, flags);
  GrowForBorders(r);
  // Right-aligned text (after mirroring for right-to-left) keeps the label's right edge.
  const bool rightAligned = UseRightToLeftAlignment() ? Alignment() == taLeftJustify : Alignment() == taRightJustify;
  int left = Left();
  if (rightAligned) left += Width() - r.Right;
  SetBounds(left, Top(), r.Right, r.Bottom);
}

// ---------------------------------------------------------------------------------------------
// URL label.

TRzURLLabel::TRzURLLabel(TComponent* AOwner) : TRzLabel(AOwner) {
  // The link's colour and underline are its own default look and leave ParentFont set: a label
  // made before it has a parent must still take its form's face and size when it gets one.
  ChangeDefaultFont([](TFont& f) {
    f.SetColor(clHighlight);
    f.SetStyle(fsUnderline);
  });
  SetTextStyle(tsNormal);
  // Windows 95 and NT 4 had no hand of their own and took the library's cursor resource
  // "RZCOMMON_HANDCURSOR"; every later system gives its hand, and this one answers as a current
  // Windows (NT 10.0), so the number shows the system's hand.
  if (Screen) Screen->SetCursors(crRzHandCursor, crHandPoint);
  SetCursor(TCursor(crRzHandCursor));
}

void TRzURLLabel::UpdateLinkColor() {
  ChangeDefaultFont([this](TFont& f) { f.SetColor(visited_ ? visitedColor_ : unvisitedColor_); });
}

void TRzURLLabel::CMParentFontChanged(TMessage& Message) {
  TRzLabel::CMParentFontChanged(Message);
  if (!ParentFont()) return;
  // The parent's font comes without the link's look; it is put back over it.
  ChangeDefaultFont([this](TFont& f) {
    f.SetColor(visited_ ? visitedColor_ : unvisitedColor_);
    f.SetStyle(f.Style() | fsUnderline);
  });
}

void TRzURLLabel::SetVisited(bool v) {
  if (v == visited_) return;
  visited_ = v;
  UpdateLinkColor();
  Invalidate();
}

void TRzURLLabel::SetUnvisitedColor(TColor v) {
  if (v == unvisitedColor_) return;
  unvisitedColor_ = v;
  UpdateLinkColor();
  Invalidate();
}

void TRzURLLabel::SetVisitedColor(TColor v) {
  if (v == visitedColor_) return;
  visitedColor_ = v;
  UpdateLinkColor();
  Invalidate();
}

void TRzURLLabel::Click() {
  TRzLabel::Click();
  const std::string target = Trim(URL).empty() ? Caption() : URL;
  if (Trim(target).empty()) return;
  if (ShellExecuteOpen(target) > 32) {
    SetVisited(true);
    return;
  }
  // A page that could not be opened lets the user pick a program for it; other failures stay
  // silent. The desktop's chooser is given the page itself, not only its type, so that the
  // program picked opens it at once.
  if (UpperCase(ExtractFileExt(target)) == ".HTM") ShellOpenWith(target);
}
