// Bit buttons: glyph placement and cells, the standard kinds and their shared glyphs.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/RzButton.h"
#include "controls/rzcommon/imagelist_link.h"
#include "controls/rzcommon/property_setter.h"
#include "platform/gdi.h"

namespace {

// Indexed by TBitBtnKind. The captions are the class library's dialog-button texts.
constexpr TRzBitBtnKindInfo kKinds[] = {
    {nullptr, mrNone, nullptr},
    {"OK", mrOk, "RZCOMMON_OK"},
    {"Annuler", mrCancel, "RZCOMMON_CANCEL"},
    {"&Aide", mrNone, "RZCOMMON_HELP"},
    {"&Oui", mrYes, "RZCOMMON_YES"},
    {"&Non", mrNo, "RZCOMMON_NO"},
    {"&Fermer", mrNone, "RZCOMMON_CLOSE"},
    {"Abandon", mrAbort, "RZCOMMON_ABORT"},
    {"&Retenter", mrRetry, "RZCOMMON_RETRY"},
    {"&Ignorer", mrIgnore, "RZCOMMON_IGNORE"},
    {"&Tous", mrAll, "RZCOMMON_ALL"},
};

// The kind glyphs are drawn here rather than loaded from bitmap resources: strokes on a 16 x 16
// cell over olive, the colour that stays transparent (the bottom-left pixel). Drawn, they are
// 24-bit bitmaps; the palette an 8-bit resource carried held no more than their few colours.
struct Stroke {
  std::array<TPoint, 4> points;
  int count;
};
struct KindGlyph {
  TColor color;
  std::vector<Stroke> strokes;
};

const KindGlyph& kindGlyph(TBitBtnKind kind) {
  static const KindGlyph kCheck{clGreen, {{{{{3, 8}, {6, 11}, {12, 4}}}, 3}}};
  static const KindGlyph kCross{clRed, {{{{{4, 4}, {12, 12}}}, 2}, {{{{12, 4}, {4, 12}}}, 2}}};
  static const KindGlyph kGlyphs[] = {
      {clNone, {}},
      kCheck,
      kCross,
      {clNavy, {{{{{5, 5}, {8, 3}, {11, 5}, {8, 9}}}, 4}, {{{{8, 12}, {8, 13}}}, 2}}},
      kCheck,
      {clRed, {{{{{4, 4}, {12, 12}}}, 2}, {{{{3, 8}, {8, 3}, {13, 8}, {8, 13}}}, 4}}},
      {clTeal, {{{{{4, 2}, {12, 2}, {12, 14}, {4, 14}}}, 4}, {{{{4, 14}, {4, 2}}}, 2}}},
      {clMaroon, {{{{{4, 4}, {12, 12}}}, 2}, {{{{12, 4}, {4, 12}}}, 2}, {{{{2, 8}, {14, 8}}}, 2}}},
      {clGreen, {{{{{12, 5}, {8, 3}, {4, 7}, {8, 12}}}, 4}, {{{{12, 5}, {12, 2}}}, 2}}},
      {clNavy, {{{{{3, 12}, {13, 4}}}, 2}}},
      {clGreen, {{{{{1, 8}, {4, 11}, {9, 4}}}, 3}, {{{{6, 9}, {8, 11}, {14, 4}}}, 3}}},
  };
  return kGlyphs[kind];
}

void drawStrokes(TCanvas* c, const KindGlyph& g, int dx, int dy, TColor color) {
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(2);
  c->Pen()->SetColor(color);
  for (const Stroke& s : g.strokes) {
    c->MoveTo(s.points[0].X + dx, s.points[0].Y + dy);
    for (int i = 1; i < s.count; ++i) c->LineTo(s.points[i].X + dx, s.points[i].Y + dy);
  }
  c->Pen()->SetWidth(1);
}

// One slot per kind. Plain pointers, so the slots need no destruction of their own: the
// library's shut-down frees the bitmaps, and may run as late as the program's exit.
TBitmap* gKindGlyphs[11] = {};

// Scales like the system's MulDiv: the 64-bit product divided with rounding to the nearest
// integer, halves away from zero.
int mulDiv(int value, int m, int d) {
  const int64_t p = int64_t(value) * m;
  const int64_t half = (d < 0 ? -int64_t(d) : int64_t(d)) / 2;
  return int(((p < 0) != (d < 0) ? p - half : p + half) / d);
}

constexpr bool isDefaultKind(TBitBtnKind k) { return k == bkOK || k == bkYes; }
constexpr bool isCancelKind(TBitBtnKind k) { return k == bkCancel || k == bkNo; }

}  // namespace

const TRzBitBtnKindInfo& BitBtnKindInfo(TBitBtnKind Kind) { return kKinds[Kind]; }

TBitmap* BitBtnKindGlyph(TBitBtnKind Kind) {
  if (Kind == bkCustom) return nullptr;
  TBitmap*& slot = gKindGlyphs[Kind];
  if (!slot) {
    auto bmp = std::make_unique<TBitmap>(32, 16, pf24bit);
    TCanvas* c = bmp->Canvas();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clOlive);
    c->FillRect(TRect(0, 0, 32, 16));
    const KindGlyph& g = kindGlyph(Kind);
    drawStrokes(c, g, 0, 0, g.color);
    // The disabled cell: embossed grey.
    drawStrokes(c, g, 17, 1, clBtnHighlight);
    drawStrokes(c, g, 16, 0, clBtnShadow);
    slot = bmp.release();
  }
  return slot;
}

void FreeBitBtnKindGlyphs() {
  for (TBitmap*& slot : gKindGlyphs) FreeAndNil(slot);
}

int rz::detail::cachedKindGlyphCount() {
  int n = 0;
  for (const TBitmap* slot : gKindGlyphs) n += slot != nullptr;
  return n;
}

// ---------------------------------------------------------------------------------------------

TRzBitBtn::TRzBitBtn(TComponent* AOwner)
    : TRzButton(AOwner), glyph_(std::make_unique<TBitmap>()), imagesLink_(std::make_unique<TChangeLink>()) {
  glyph_->OnChange = [this](TObject*) { glyphChanged(); };
  // A changed list repaints the button: an update alone would paint only what is already
  // invalid, and the old image would stay on show.
  imagesLink_->OnChange = [this](TObject* Sender) {
    if (Sender == images_) Invalidate();
  };
}

TRzBitBtn::~TRzBitBtn() {
  BeginDestroy();
  rz::detail::unlinkImageList(this, images_, imagesLink_.get());
  glyph_->OnChange = nullptr;
}

void TRzBitBtn::glyphChanged() {
  const int w = glyph_->Width(), h = glyph_->Height();
  // A width that is not a whole number of square cells leaves the count as it was.
  if (h != 0 && w % h == 0) {
    const int n = w / h;
    numGlyphs_ = (n >= 1 && n <= 4) ? n : 1;
  }
  Invalidate();
}

void TRzBitBtn::SetGlyph(const TBitmap* v) {
  if (v)
    glyph_->Assign(v);
  else
    glyph_->SetSize(0, 0);
  glyphModified_ = true;
}

TBitBtnKind TRzBitBtn::GetKind() {
  if (kind_ != bkCustom) {
    const bool holds = Default() == isDefaultKind(kind_) && Cancel() == isCancelKind(kind_) &&
                       ModalResult() == kKinds[kind_].ModalResult && !glyphModified_;
    if (!holds) kind_ = bkCustom;
  }
  return kind_;
}

void TRzBitBtn::SetKind(TBitBtnKind v) {
  // Compared with the kind as it reads now: a kind whose settings were changed since reads
  // bkCustom, and setting it again must restore them.
  if (v == GetKind()) return;
  if (v == bkCustom) {
    kind_ = v;
    Invalidate();
    return;
  }
  SetDefault(isDefaultKind(v));
  SetCancel(isCancelKind(v));
  const TRzBitBtnKindInfo& info = kKinds[v];
  const bool keepLoadedCaption = ComponentState.Contains(csLoading) && !Caption().empty();
  if (info.Caption && !keepLoadedCaption) SetCaption(info.Caption);
  SetModalResult(info.ModalResult);
  glyph_->Assign(BitBtnKindGlyph(v));
  numGlyphs_ = 2;
  glyphModified_ = false;
  kind_ = v;
  Invalidate();
}

bool TRzBitBtn::IsCaptionStored() {
  const TRzBitBtnKindInfo& info = kKinds[GetKind()];
  return !info.Caption || Caption() != info.Caption;
}

#define RZ_BITBTN_SETTER(Setter, Type, field) RZ_PROPERTY_SETTER(TRzBitBtn, Setter, Type, field, Invalidate())
RZ_BITBTN_SETTER(SetLayout, TButtonLayout, layout_)
RZ_BITBTN_SETTER(SetSpacing, int, spacing_)
RZ_BITBTN_SETTER(SetImageIndex, int, imageIndex_)
RZ_BITBTN_SETTER(SetDisabledIndex, int, disabledIndex_)
#undef RZ_BITBTN_SETTER

void TRzBitBtn::SetMargin(int v) {
  if (v == margin_ || v < -1) return;
  margin_ = v;
  Invalidate();
}

void TRzBitBtn::SetNumGlyphs(int v) {
  if (v < 1 || v > 4 || v == numGlyphs_) return;
  numGlyphs_ = v;
  Invalidate();
}

void TRzBitBtn::SetImages(TCustomImageList* v) {
  if (rz::detail::linkImageList(this, images_, v, imagesLink_.get())) Invalidate();
}

void TRzBitBtn::Notification(TComponent* AComponent, TOperation Operation) {
  TRzButton::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == images_) {
    images_ = nullptr;
    Invalidate();
  }
}

void TRzBitBtn::ChangeScale(int M, int D) {
  TRzButton::ChangeScale(M, D);
  if (D != 0) {
    // A margin of -1 is no length but the choice of centred placement. Scaled, it became -2,
    // a value the setter refuses, or at a third of the size 0, which gave up the centring.
    if (margin_ != -1) margin_ = mulDiv(margin_, M, D);
    spacing_ = mulDiv(spacing_, M, D);
  }
}

void TRzBitBtn::ActionChange(TObject* Sender, bool CheckDefaults) {
  TRzButton::ActionChange(Sender, CheckDefaults);
  if (const auto* action = dynamic_cast<const TCustomAction*>(Sender); action && (!CheckDefaults || imageIndex_ == -1))
    SetImageIndex(action->ImageIndex());
}

HPALETTE TRzBitBtn::GetPalette() { return glyph_->Palette(); }

TButtonLayout TRzBitBtn::effectiveLayout() const {
  return (UseRightToLeftAlignment() && layout_ == blGlyphLeft) ? blGlyphRight : layout_;
}

void TRzBitBtn::GlyphSize(TPoint& Size) {
  if (images_ && imageIndex_ != -1)
    Size = TPoint(images_->Width(), images_->Height());
  else
    Size = TPoint(glyph_->Width() / numGlyphs_, glyph_->Height());
}

int TRzBitBtn::captionHeight() {
  TRect r;
  TRzButton::CaptionRect(r);
  Canvas()->Font()->Assign(Font());
  return DrawCanvasText(Canvas(), Caption(), r, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK | DT_VCENTER | DT_CENTER);
}

void TRzBitBtn::CaptionRect(TRect& Rect) {
  TRzButton::CaptionRect(Rect);
  const bool listGlyph = images_ && imageIndex_ != -1;
  if (!listGlyph && glyph_->Empty()) return;
  TPoint g;
  GlyphSize(g);
  const TButtonLayout layout = effectiveLayout();
  if (margin_ >= 0) {
    switch (layout) {
      case blGlyphLeft: Rect.Left += margin_ + g.X + spacing_; break;
      case blGlyphRight: Rect.Right -= margin_ + g.X + spacing_; break;
      case blGlyphTop: Rect.Top += margin_ + g.Y + spacing_; break;
      case blGlyphBottom: Rect.Bottom -= margin_ + g.Y + spacing_; break;
    }
    return;
  }
  const int h = captionHeight();
  const int e = (Height() - h - g.Y - spacing_) / 2;
  switch (layout) {
    case blGlyphLeft: Rect.Left += margin_ + g.X + spacing_; break;
    case blGlyphRight: Rect.Right -= margin_ + g.X + spacing_; break;
    case blGlyphTop:
      Rect.Top += e + g.Y;
      Rect.Bottom = Rect.Top + h;
      break;
    case blGlyphBottom:
      Rect.Top += e;
      Rect.Bottom = Rect.Top + h;
      break;
  }
}

void TRzBitBtn::GlyphRect(TRect& Rect) {
  TRzButton::CaptionRect(Rect);
  if (pressed_) OffsetRect(Rect, -1, ThemesActive() ? 0 : -1);
  TPoint g;
  GlyphSize(g);
  const TButtonLayout layout = effectiveLayout();
  if (margin_ >= 0) {
    switch (layout) {
      case blGlyphLeft: Rect.Left += margin_; break;
      case blGlyphRight: Rect.Left = Rect.Right - margin_ - g.X; break;
      case blGlyphTop: Rect.Top += margin_; break;
      case blGlyphBottom: Rect.Top = Rect.Bottom - margin_ - g.Y; break;
    }
  } else {
    const int h = captionHeight();
    const int e = (Height() - h - g.Y - spacing_) / 2;
    switch (layout) {
      case blGlyphLeft: break;
      case blGlyphRight: Rect.Left = Rect.Right - g.X; break;
      case blGlyphTop: Rect.Top = e; break;
      case blGlyphBottom: Rect.Top += h + e; break;
    }
  }
  if (layout == blGlyphTop || layout == blGlyphBottom)
    Rect.Left += (Rect.Right - Rect.Left - g.X + 1) / 2;
  else
    Rect.Top += (Rect.Bottom - Rect.Top - g.Y + 1) / 2;
  Rect.Right = Rect.Left + g.X;
  Rect.Bottom = Rect.Top + g.Y;
  if (pressed_) OffsetRect(Rect, ThemesActive() ? 2 : 1, ThemesActive() ? 0 : 1);
}

int TRzBitBtn::GlyphCell() {
  if (numGlyphs_ == 4 && Grouped() && Down()) return 3;
  if (numGlyphs_ >= 3 && pressed_) return 2;
  if (numGlyphs_ >= 2 && !Enabled()) return 1;
  return 0;
}

void TRzBitBtn::PaintCaption() {
  TRzButton::PaintCaption();
  TRect r;
  GlyphRect(r);
  if (GetKind() == bkCustom && images_ && imageIndex_ != -1)
    PaintImageListGlyph(r);
  else if (!glyph_->Empty())
    PaintBitmapGlyph(r);
}

void TRzBitBtn::PaintImageListGlyph(const TRect& Rect) {
  if (!images_) return;
  if (disabledIndex_ == -1) {
    if (imageIndex_ != -1) images_->Draw(Canvas(), Rect.Left, Rect.Top, imageIndex_, Enabled());
    return;
  }
  const int index = Enabled() ? imageIndex_ : disabledIndex_;
  if (index != -1) images_->Draw(Canvas(), Rect.Left, Rect.Top, index, true);
}

void TRzBitBtn::PaintBitmapGlyph(const TRect& Rect) {
  const int w = Rect.Width(), h = Rect.Height();
  if (w <= 0 || h <= 0) return;
  const int cell = GlyphCell();
  // Draw over a copy of what is already there, so the transparent pixels keep the face.
  TBitmap under(w, h);
  BitBlt(under.Canvas(), 0, 0, w, h, Canvas(), Rect.Left, Rect.Top, SRCCOPY);
  DrawGlyphTransparent(under.Canvas(), glyph_.get(), TRect(0, 0, w, h), glyph_->TransparentColor(),
                       TRect(cell * w, 0, cell * w + w, glyph_->Height()));
  Canvas()->Draw(Rect.Left, Rect.Top, &under);
}
