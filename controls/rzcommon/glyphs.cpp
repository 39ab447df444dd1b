// Small arrow and close glyphs, angled fonts and the TrueType test.
#include <vector>

#include "controls/RzCommon.h"
#include "platform/gdi.h"

namespace {

constexpr int kXPLook = 1;

// Restores the brush colour and a solid pen when a glyph is done.
class GlyphBrush {
 public:
  // The old colour is saved before the brush is changed. The clear pen keeps Polygon from adding
  // an outline, so a glyph is just its filled shape.
  GlyphBrush(TCanvas* c, TColor color) : c_(c), saved_(c->Brush()->Color()) {
    c_->Brush()->SetStyle(bsSolid);
    c_->Brush()->SetColor(color);
    c_->Pen()->SetStyle(psClear);
  }
  ~GlyphBrush() {
    c_->Pen()->SetStyle(psSolid);
    c_->Brush()->SetColor(saved_);
  }
  // A copy would restore the canvas a second time, possibly in the middle of a later glyph.
  GlyphBrush(const GlyphBrush&) = delete;
  GlyphBrush& operator=(const GlyphBrush&) = delete;

 private:
  TCanvas* c_;
  TColor saved_;
};

// An even height has no middle row, so the upper of the two is taken: a height of 10 gives row 4,
// a height of 11 row 5. An even width is not corrected and gives the right-hand column of the two.
TPoint glyphCentre(const TRect& r) {
  const int h = r.Bottom - r.Top;
  return TPoint(r.Left + (r.Right - r.Left) / 2, r.Top + h / 2 - (h % 2 == 0 ? 1 : 0));
}

// Without visual styles the themed drop-down arrow has its classic colour, button text.
TColor themedGlyphColor() {
  const TColor sampled = clBtnText;
  // Button text close to the window colour in hue and luminance would be lost on a light
  // background, so the dark shadow colour replaces it.
  return ColorsAreSimilar(sampled, clWindow) ? cl3DDkShadow : sampled;
}

// Six corners in the order Polygon joins them, as offsets from the centre after its shift.
struct ChevronRow {
  TPoint offsets[6];
};
// XP-look chevrons by direction (up, down, left, right), relative to the shifted centre.
constexpr ChevronRow kChevrons[] = {
    {{{0, -5}, {4, 0}, {1, 0}, {0, -2}, {-1, 0}, {-4, 0}}},
    {{{0, 0}, {-3, -4}, {0, -4}, {0, -3}, {1, -4}, {4, -4}}},
    {{{0, 0}, {4, -4}, {4, -1}, {3, 0}, {4, 1}, {4, 4}}},
    {{{4, 0}, {0, 4}, {0, 1}, {1, 0}, {0, -1}, {0, -4}}},
};
// Both shift tables are indexed by Direction, like kChevrons: 0 up, 1 down, 2 left, 3 right.
constexpr TPoint kXPShift[] = {{0, 4}, {0, 2}, {-1, 0}, {-3, 0}};
constexpr TPoint kClassicShift[] = {{0, 1}, {0, 1}, {-2, 0}, {-2, 0}};

void fillRow(TCanvas* c, int x1, int y1, int x2, int y2) { c->FillRect(TRect(x1, y1, x2, y2)); }

}  // namespace

void PaintArrowGlyph(TCanvas* Canvas, const TRect& R, int Style, int Direction, bool /*Pressed*/, bool Enabled) {
  // Direction indexes three tables below, so other values draw nothing.
  if (!Canvas || Direction < 0 || Direction > 3) return;
  TColor color;
  if (!Enabled)
    color = clBtnShadow;
  else if (Style == kXPLook)
    color = themedGlyphColor();
  else
    color = ColorsAreSimilar(Canvas->Brush()->Color(), clBlack) ? cl3DDkShadow : clBlack;
  // This must follow the choice of colour: the classic look samples the canvas's current brush,
  // which the constructor overwrites.
  GlyphBrush brush(Canvas, color);
  TPoint c = glyphCentre(R);
  const TPoint shift = Style == kXPLook ? kXPShift[Direction] : kClassicShift[Direction];
  c.X += shift.X;
  c.Y += shift.Y;
  if (Style == kXPLook) {
    std::vector<TPoint> pts;
    for (const TPoint& o : kChevrons[Direction].offsets) pts.emplace_back(c.X + o.X, c.Y + o.Y);
    Canvas->Polygon(pts);
    return;
  }
  // A solid triangle of 1, 3, 5 and 7 pixels.
  for (int i = 0; i < 4; ++i) {
    // Each pass fills one row or column of 2 * i + 1 pixels. For up, i = 0 is a single pixel at
    // c.Y - 3 and i = 3 is seven pixels at c.Y; down starts at c.Y and widens upwards.
    switch (Direction) {
      case 0: fillRow(Canvas, c.X - i, c.Y - 3 + i, c.X + i + 1, c.Y - 2 + i); break;
      case 1: fillRow(Canvas, c.X - i, c.Y - i, c.X + i + 1, c.Y - i + 1); break;
      case 2: fillRow(Canvas, c.X + i, c.Y - i, c.X + i + 1, c.Y + i + 1); break;
      case 3: fillRow(Canvas, c.X + 3 - i, c.Y - i, c.X + 4 - i, c.Y + i + 1); break;
    }
  }
}

void PaintCloseGlyph(TCanvas* Canvas, const TRect& R, TColor Color, bool /*Pressed*/, bool /*Enabled*/) {
  if (!Canvas) return;
  GlyphBrush brush(Canvas, Color);
  const TPoint c = glyphCentre(R);
  // The small cross is used for a height of up to 10 or a width of up to 8.
  const bool small = R.Bottom - R.Top <= 10 || R.Right - R.Left < 9;
  static constexpr TPoint kSmall[] = {{0, -1}, {1, -2}, {3, -2}, {1, 0},  {3, 3},   {1, 2},  {0, 1},
                                      {-3, 3}, {-3, 2}, {-1, 0}, {-3, -2}, {-1, -2}, {-1, -1}};
  static constexpr TPoint kLarge[] = {{0, -1}, {2, -3}, {5, -3},  {2, 0},  {5, 4},   {2, 3},
                                      {0, 1},  {-2, 4}, {-4, 3}, {-1, 0}, {-4, -3}, {-1, -3}};
  std::vector<TPoint> pts;
  if (small)
    for (const TPoint& o : kSmall) pts.emplace_back(c.X + o.X, c.Y + o.Y);
  else
    for (const TPoint& o : kLarge) pts.emplace_back(c.X + o.X, c.Y + o.Y);
  Canvas->Polygon(pts);
}

// Disabled takes precedence over Style. The state shows only in the colour, since PaintCloseGlyph
// ignores Pressed and Enabled.
void PaintCloseGlyphState(TCanvas* Canvas, const TRect& R, int Style, bool Pressed, bool Enabled) {
  TColor color = clBtnShadow;
  if (Enabled) color = Style == kXPLook ? themedGlyphColor() : clBlack;
  PaintCloseGlyph(Canvas, R, color, Pressed, Enabled);
}

// The caller owns the returned font handle and has to delete it; without a Font the result is
// null.
HFONT MakeAngledFont(TFont* Font, int Angle) {
  if (!Font) return nullptr;
  const TFontStyles st = Font->Style();
  LOGFONT lf;
  lf.lfHeight = Font->Height();
  lf.lfWidth = 0;
  // Escapement is counted in tenths of a degree, so an angle of 45 is stored as 450.
  lf.lfEscapement = Angle * 10;
  lf.lfOrientation = 0;
  lf.lfWeight = st.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = st.Contains(fsItalic);
  lf.lfUnderline = st.Contains(fsUnderline);
  lf.lfStrikeOut = st.Contains(fsStrikeOut);
  lf.lfCharSet = Font->Charset();
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  switch (Font->Pitch()) {
    case fpVariable: lf.lfPitchAndFamily = VARIABLE_PITCH; break;
    case fpFixed: lf.lfPitchAndFamily = FIXED_PITCH; break;
    default: lf.lfPitchAndFamily = DEFAULT_PITCH; break;
  }
  lf.lfFaceName = Font->Name();
  return CreateFontIndirect(lf);
}

bool FontIsTrueType(TFont* Font) {
  if (!Font) return false;
  HDC dc = ScreenDC();
  // The font has to be selected before its metrics can be read. The previous one goes back
  // afterwards, so that the device context does not keep hold of Font's handle.
  const HGDIOBJ previous = SelectObject(dc, Font->Handle());
  TEXTMETRIC tm;
  const bool ok = GetTextMetrics(dc, tm);
  if (previous) SelectObject(dc, previous);
  return ok && (tm.tmPitchAndFamily & TMPF_TRUETYPE) != 0;
}
