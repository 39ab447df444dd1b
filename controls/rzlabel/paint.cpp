// Label painting: border, flat or rotated text with its raised, recessed or shadow copies, and
// text set along an arc.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "controls/RzLabel.h"
#include "platform/gdi.h"

namespace {

// Paints a label in two steps: Paint draws the border and any opaque background, then hands over
// to paintFlatText or paintArcText. Both text painters build a raised, recessed or shadowed look
// by drawing the caption more than once with small offsets, the face last. TextFlags turns
// alignment and wrapping into DrawText flags, which paintFlatText also reads back to place rotated
// text. The arc painter splits the caption into characters and turns a font for each one. Both
// painters put back the text alignment they change on the canvas, and Paint leaves the brush
// solid.
int roundEven(double v) { return int(std::nearbyint(v)); }

// The caption split into characters (whole UTF-8 sequences), so that a multi-byte character is
// never drawn in halves.
std::vector<std::string> characters(const std::string& text) {
  // The lead byte gives the sequence length: 0xC3 shifted right by 5 is 0x6, so two bytes are
  // taken. A stray continuation byte counts as one, so the loop always advances.
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off at the end of the string yields just the bytes that are left.
    if (i + n > text.size()) n = text.size() - i;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// On either axis a halfway origin goes with a half-size radius and an edge origin with a full one,
// so the arc stays inside the label. {1, 0, 1, 2} is the middle of the top edge, with half the
// width and the full height as radii.
struct CentreRow {
  // Origin as fractions of the label (0, half, full) with the border width pulled inwards.
  int ox, oy;  // 0: BW, 1: half, 2: size - BW
  // Arc radii: 1 = half size - B, 2 = full size - B.
  int qx, qy;
};
// Indexed by TCenterPoint.
constexpr CentreRow kCentres[] = {
    {0, 0, 2, 2}, {1, 0, 1, 2}, {2, 0, 2, 2}, {0, 1, 2, 1}, {1, 1, 1, 1},
    {2, 1, 2, 1}, {0, 2, 2, 2}, {1, 2, 1, 2}, {2, 2, 2, 2},
};

// With size 100 and bw 3 the three kinds give 3, 50 and 97.
int originCoord(int kind, int size, int bw) { return kind == 0 ? bw : kind == 1 ? size / 2 : size - bw; }
int radius(int kind, int size, int b) { return kind == 1 ? size / 2 - b : size - b; }

}  // namespace

// Right-to-left alignment swaps left and right and leaves centre alone. DT_LEFT is zero, so
// callers recognise left alignment by the absence of DT_RIGHT and DT_CENTER.
UINT TRzLabel::TextFlags() {
  static constexpr UINT kAlignFlag[] = {DT_LEFT, DT_RIGHT, DT_CENTER};  // by TAlignment
  TAlignment a = Alignment();
  if (UseRightToLeftAlignment()) a = a == taLeftJustify ? taRightJustify : a == taRightJustify ? taLeftJustify : a;
  UINT flags = kAlignFlag[a] | DT_EXPANDTABS;
  if (UseRightToLeftReading()) flags |= DT_RTLREADING;
  if (WordWrap()) flags |= DT_WORDBREAK;
  if (!ShowAccelChar()) flags |= DT_NOPREFIX;
  return flags;
}

// Only the background fill uses the rectangle inside the border. The text painter gets the full
// client area, because it takes the borders off itself.
void TRzLabel::Paint() {
  TCanvas* c = Canvas();
  const TColor parentColor = Parent() ? Parent()->Color() : Color();
  const TRect inside = PaintControlBorder(c, TRect(0, 0, Width(), Height()), borderOuter_, borderInner_, borderWidth_,
                                          borderSides_, bevelWidth_, borderColor_, borderHighlight_, borderShadow_,
                                          flatColor_, flatColorAdjustment_, Color(), parentColor, Transparent());
  if (!Transparent()) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(inside);
  }
  // A clear brush keeps text output from filling the background behind the glyphs.
  c->Brush()->SetStyle(bsClear);
  if (rotation_ == roCurve)
    paintArcText();
  else
    paintFlatText(TRect(0, 0, Width(), Height()));
  c->Brush()->SetStyle(bsSolid);
}

void TRzLabel::paintFlatText(const TRect& client) {
  TCanvas* c = Canvas();
  TRect R = client;
  ShrinkForBorders(R, true);
  InflateRect(R, -textMargin_, -textMargin_);
  const UINT flags = TextFlags();
  c->Font()->Assign(Font());
  const std::string caption = GetLabelText();
  // The rotated branch moves shadow and face by half the depth in opposite directions, so the pair
  // stays centred. A depth of 5 gives d = 2 and a total distance of 4.
  const int d = shadowDepth_ / 2;
  SetBkMode(c, TRANSPARENT);

  // A flat-rotated label places its text about the centre at every angle, 0 included: the
  // layout rectangle below belongs to labels that are not rotated at all.
  if (rotation_ == roFlat) {
    // t points a quarter turn past the text angle, so (-cos t, sin t) is the text's own downward
    // direction on screen. Moving the baseline q that way from the centre roughly centres the
    // glyphs on it. At 90 degrees cos t is -1, and a text height of 16 moves the baseline 4 pixels
    // right.
    const double t = angle_ * std::numbers::pi / 180.0 + std::numbers::pi / 2;
    const double q = c->TextHeight("Pp") / 4.0;
    const int textW = c->TextWidth(caption);
    const int g = textStyle_ == tsShadow ? d : 0;
    const int h = textW + g;
    const int textH = c->TextHeight("Pp") + g;
    TPoint o(Width() / 2, Height() / 2);
    UINT align = TA_BASELINE;
    const bool centred = (flags & DT_CENTER) != 0, right = (flags & DT_RIGHT) != 0;
    switch (angle_) {
      case 0:
        if (centred) {
          align = TA_CENTER | TA_TOP;
        } else {
          o.X = right ? R.Right - textW - 2 * g : R.Left + g;
          align = TA_LEFT | TA_TOP;
        }
        o.Y -= textH / 2;
        break;
      // Text runs upwards here, so left alignment starts at the bottom edge. Right alignment
      // starts one text length below the top: with R.Top 4, h 40 and g 0 it starts at 44 and ends
      // at 4.
      case 90:
        o.X -= roundEven(std::cos(t) * q);
        o.Y = centred ? R.Bottom - (R.Bottom - h) / 2 : right ? R.Top + h + g : R.Bottom - g;
        // Upside-down text runs leftwards from its origin with its glyphs hanging below the
        // baseline, hence the upward shift.
        break;
      case 180:
        o.X = centred ? R.Right - (R.Right - h) / 2 : right ? R.Left + h : R.Right - g;
        o.Y -= textH / 4;
        break;
      // The mirror of 90 degrees: text runs downwards, so left alignment starts at the top.
      case 270:
        o.X -= roundEven(std::cos(t) * q);
        o.Y = centred ? (R.Bottom - h) / 2 : right ? R.Bottom - h - g : R.Top + g;
        break;
      default:
        o.X -= roundEven(std::cos(t) * q);
        o.Y += roundEven(std::sin(t) * q);
        align = TA_CENTER | TA_BASELINE;
        break;
    }
    const HFONT angled = MakeAngledFont(Font(), angle_);
    const HGDIOBJ previous = SelectObject(c, angled);
    const UINT oldAlign = SetTextAlign(c, align);
    auto out = [&](int x, int y, TColor color) {
      SetTextColor(c, ColorToRGB(color));
      // Clipping to R keeps long text and the offset copies off the border.
      ExtTextOut(c, x, y, ETO_CLIPPED, &R, caption);
    };
    if (Enabled()) {
      if (textStyle_ == tsRaised || textStyle_ == tsRecessed) {
        // The light style drops the shadow-coloured copy and keeps the highlight, which lies up
        // and left for raised text and down and right for recessed text.
        if (textStyle_ == tsRecessed || !lightTextStyle_)
          out(o.X + 1, o.Y + 1, textStyle_ == tsRaised ? shadowColor_ : highlightColor_);
        if (textStyle_ == tsRaised || !lightTextStyle_)
          out(o.X - 1, o.Y - 1, textStyle_ == tsRaised ? highlightColor_ : shadowColor_);
      }
      if (textStyle_ == tsShadow) {
        out(o.X + d, o.Y + d, shadowColor_);
        out(o.X - d, o.Y - d, currentTextColor_);
      } else {
        out(o.X, o.Y, currentTextColor_);
      }
    } else {
      out(o.X, o.Y, clGrayText);
    }
    SetTextAlign(c, oldAlign);
    // The font must be deselected before it is deleted, since GDI does not free an object that is
    // still selected.
    if (previous) SelectObject(c, previous);
    DeleteObject(angled);
    return;
  }

  // Unrotated: the caption in a layout rectangle placed by Layout.
  const UINT drawFlags = flags | CondenseFlag();
  TRect layout = R;
  if (Layout() != tlTop) {
    // DT_CALCRECT writes the measured size into its rectangle, so a copy is measured. With R 50
    // high and text 20 high, free is 30: bottom layout moves down 30, centred layout 15.
    TRect calc = R;
    DrawCanvasText(c, caption, calc, drawFlags | DT_CALCRECT);
    const int free = R.Height() - calc.Height();
    OffsetRect(layout, 0, Layout() == tlBottom ? free : free / 2);
  }
  if (textStyle_ == tsShadow) {
    // The shadow falls right and down by the full depth, so text held against either of those
    // edges first moves in to make room for it.
    if (flags & DT_RIGHT) OffsetRect(layout, -shadowDepth_, 0);
    if (Layout() == tlBottom) OffsetRect(layout, 0, -shadowDepth_);
  }
  auto draw = [&](int dx, int dy, TColor color) {
    TRect r = layout;
    OffsetRect(r, dx, dy);
    c->Font()->SetColor(color);
    DrawCanvasText(c, caption, r, drawFlags);
  };
  if (Enabled()) {
    if (textStyle_ == tsRaised || textStyle_ == tsRecessed) {
      if (textStyle_ == tsRecessed || !lightTextStyle_)
        draw(1, 1, textStyle_ == tsRaised ? shadowColor_ : highlightColor_);
      if (textStyle_ == tsRaised || !lightTextStyle_)
        draw(-1, -1, textStyle_ == tsRaised ? highlightColor_ : shadowColor_);
    } else if (textStyle_ == tsShadow) {
      draw(shadowDepth_, shadowDepth_, shadowColor_);
    }
    draw(0, 0, currentTextColor_);
  } else {
    draw(0, 0, clGrayText);
  }
}

// Walks an ellipse around the origin, with the angle counted anticlockwise from straight up. At 90
// degrees, with q.X 100 and a text height of 16, the first character sits 84 pixels left of the
// origin.
void TRzLabel::paintArcText() {
  const std::string caption = GetLabelText();
  if (caption.empty()) return;
  TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  const int W = Width(), H = Height(), bw = borderWidth_, b = 2 * borderWidth_;
  const CentreRow& row = kCentres[centerPoint_];
  const TPoint o(originCoord(row.ox, W, bw), originCoord(row.oy, H, bw));
  const TPoint q(radius(row.qx, W, b), radius(row.qy, H, b));
  // A label too small for its borders has no arc to follow (and the step below divides by it).
  if (q.X <= 0 || q.Y <= 0) return;
  const int textH = c->TextHeight("Yy");
  const double stepWidth = c->TextWidth("w") + 2;
  const int d = shadowDepth_;
  SetBkMode(c, TRANSPARENT);
  const UINT oldAlign = SetTextAlign(c, TA_CENTER | TA_BASELINE);
  double a = angle_ * std::numbers::pi / 180.0;
  for (const std::string& ch : characters(caption)) {
    const int x = o.X - roundEven((q.X - textH) * std::sin(a));
    const int y = o.Y - roundEven((q.Y - textH) * std::cos(a));
    LOGFONT lf = Font()->LogFont();
    // lfEscapement is in tenths of a degree, so pi/2 becomes 900 and the character stands along
    // the arc.
    lf.lfEscapement = roundEven(a * 1800 / std::numbers::pi);
    const HFONT turned = CreateFontIndirect(lf);
    const HGDIOBJ previous = SelectObject(c, turned);
    auto out = [&](int px, int py, TColor color) {
      SetTextColor(c, ColorToRGB(color));
      TextOut(c, px, py, ch);
    };
    if (Enabled()) {
      if (textStyle_ == tsRaised || textStyle_ == tsRecessed) {
        if (textStyle_ == tsRecessed || !lightTextStyle_)
          out(x + 1, y + 1, textStyle_ == tsRaised ? shadowColor_ : highlightColor_);
        if (textStyle_ == tsRaised || !lightTextStyle_)
          out(x - 1, y - 1, textStyle_ == tsRaised ? highlightColor_ : shadowColor_);
      } else if (textStyle_ == tsShadow) {
        out(x + d, y + d, shadowColor_);
      }
      out(x, y, currentTextColor_);
    } else {
      out(x + 1, y + 1, clBtnHighlight);
      out(x, y, clBtnShadow);
    }
    if (previous) SelectObject(c, previous);
    DeleteObject(turned);
    // The caption advances clockwise by a fixed step, whatever the character's width. With a "w"
    // 10 wide and q.X 100 the step is 12 / 100 = 0.12 radians, about 7 degrees.
    a -= stepWidth / q.X;
  }
  SetTextAlign(c, oldAlign);
}
