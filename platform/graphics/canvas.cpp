// TCanvas and the device-context functions: state, objects, lines and shapes.
// The canvas's text members are in text.cpp, with the fonts: a canvas that only
// draws shapes and pixels needs no window toolkit.
#include <algorithm>

#include "platform/graphics/internal.h"
#include "platform/regions.h"

using namespace vep::gfx::detail;

namespace {

// Compares field by field, so one differing member is enough for describesState to reject a handle
// and for currentHandle to look for another.
bool sameFont(const LOGFONT& a, const LOGFONT& b) {
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
         a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
         a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily && a.lfFaceName == b.lfFaceName;
}

bool samePen(const LOGPEN& a, const LOGPEN& b) {
  return a.lopnStyle == b.lopnStyle && a.lopnWidth == b.lopnWidth && a.lopnColor == b.lopnColor &&
         a.lopnDashes == b.lopnDashes;
}

// The pattern is compared besides the LOGBRUSH-style fields, so two brushes that agree in style,
// colour and hatch but carry different patterns count as different.
bool sameBrush(const BrushState& a, const BrushState& b) {
  return a.log.lbStyle == b.log.lbStyle && a.log.lbColor == b.log.lbColor && a.log.lbHatch == b.log.lbHatch &&
         a.pattern == b.pattern;
}

// Whether object o describes what the context holds for its kind.
bool describesState(const GdiObject& o, const DcState& s) {
  // Pens, brushes and fonts are compared by value, a bitmap by identity with the target. Kinds
  // without a case never match.
  switch (o.kind) {
    case ObjectKind::Pen: return samePen(o.pen, s.pen);
    case ObjectKind::Brush: return sameBrush(o.brush, s.brush);
    case ObjectKind::Font: return sameFont(o.font, s.font);
    case ObjectKind::Bitmap: return o.bitmap == s.target;
    default: return false;
  }
}

// Returns a reference, because SelectObject writes the new handle through it while currentHandle
// only reads. Whatever is not a pen, brush or font lands in the bitmap slot, so SelectObject has
// to turn regions and palettes away before it gets here.
HGDIOBJ& selectedSlot(DcState& s, ObjectKind k) {
  switch (k) {
    case ObjectKind::Pen: return s.selPen;
    case ObjectKind::Brush: return s.selBrush;
    case ObjectKind::Font: return s.selFont;
    default: return s.selBitmap;
  }
}

// A handle for what the context currently holds of kind k: the selected handle
// while it is alive and unchanged, else a handle owned by the context.
HGDIOBJ currentHandle(TCanvas& dc, ObjectKind k) {
  DcState& s = dc.State();
  HGDIOBJ sel = selectedSlot(s, k);
  // The slot can be out of date: the object may have been freed, or the state may have been
  // changed without it. The handle is therefore returned only if it still resolves and still
  // matches the state.
  if (GdiObject* o = findObject(sel, k); o && describesState(*o, s)) return sel;
  // An earlier token with the same contents is reused, so swapping the same objects in and out
  // does not add a token each time.
  for (HGDIOBJ t : s.restoreTokens)
    if (GdiObject* o = findObject(t, k); o && describesState(*o, s)) return t;
  // The oldest tokens go first, so a context that lives long keeps a bounded
  // number; a token freed this way is refused (and changes nothing) if used.
  constexpr size_t kMaxTokens = 32;
  // With 32 tokens held, the front one is freed before the new one is appended, so the list stays
  // at 32. The handle must be freed before the erase, which drops this list's record of it.
  if (s.restoreTokens.size() >= kMaxTokens) {
    freeObject(s.restoreTokens.front());
    s.restoreTokens.erase(s.restoreTokens.begin());
  }
  // The token is a snapshot of the state. All four members are filled whatever k is, but
  // describesState looks only at the one for the token's kind. The context owns it: it is freed by
  // the eviction above or by the destructor.
  GdiObject* t = newObject(k, false);
  t->pen = s.pen;
  t->brush = s.brush;
  t->font = s.font;
  t->bitmap = s.target;
  s.restoreTokens.push_back(t->handle);
  return t->handle;
}

// Lets callers give the corners in any order: (10, 8, 2, 3) becomes (2, 3, 10, 8).
TRect normalized(int x1, int y1, int x2, int y2) {
  return TRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// The device rectangle of a logical one.
TRect toDevice(const DcState& s, const TRect& r) {
  return TRect(Painter::shift(r.Left, s.origin.X), Painter::shift(r.Top, s.origin.Y),
               Painter::shift(r.Right, s.origin.X), Painter::shift(r.Bottom, s.origin.Y));
}

// The ring a pen of the context draws around the device rectangle r of a shape;
// `inner` receives what is left inside.
Region penFrame(const DcState& s, const TRect& r, TRect& inner) {
  // A pen width of 0 draws one pixel wide, so the ring is never thinner than that.
  int w = std::max(s.pen.lopnWidth.X, 1);
  TRect outer = r;
  // For r = (10, 10, 20, 20) and w = 3 the outer box is (9, 9, 21, 21) and the inner one (12, 12,
  // 18, 18). With an even width the extra pixel goes to the right and bottom: w = 2 gives an outer
  // box of (10, 10, 21, 21). PS_INSIDEFRAME pens keep r as the outer box, so nothing is drawn
  // beyond it.
  if ((s.pen.lopnStyle & PS_STYLE_MASK) != PS_INSIDEFRAME && w > 1) {
    // Wide pens are centred on the shape's edge.
    outer = TRect(r.Left - (w - 1) / 2, r.Top - (w - 1) / 2, r.Right + w / 2, r.Bottom + w / 2);
  }
  // A pen too thick for its shape turns this box inside out: an outer span of 0 to 4 with w = 3
  // leaves 3 to 1. The ring and the caller's fill both rely on such a box counting as empty.
  inner = TRect(outer.Left + w, outer.Top + w, outer.Right - w, outer.Bottom - w);
  return Region::combine(Region::fromRect(outer), Region::fromRect(inner), RGN_DIFF);
}

// With a null pen GDI shapes are one pixel smaller on the right and bottom.
TRect nullPenShape(const TRect& r) { return TRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1); }

}  // namespace

// ---------------------------------------------------------------------------
TCanvas::TCanvas() : state_(std::make_unique<DcState>()) { bindObjects(); }

// Delegating first means state_ and the bound objects exist before SetTarget writes to state_.
TCanvas::TCanvas(TBitmap* target) : TCanvas() { SetTarget(target); }

// The bitmap is told first, so it does not keep a pointer to a dead canvas. Only the context's own
// tokens are freed; handles that callers selected remain theirs. The OnChange handlers capture
// this and write to state_, so they are cleared before the members are destroyed.
TCanvas::~TCanvas() {
  if (target_) target_->DetachCanvas(this);
  for (HGDIOBJ t : state_->restoreTokens) freeObject(t);
  pen_->OnChange = nullptr;
  brush_->OnChange = nullptr;
  font_->OnChange = nullptr;
}

// Keeps target_, state_->target and the bitmap's attached canvas in step, so a change of target
// should go through here. The old bitmap is detached before the new one is attached, and setting
// the same target again does nothing.
void TCanvas::SetTarget(TBitmap* target) {
  if (target == target_) return;
  if (target_) target_->DetachCanvas(this);
  target_ = target;
  state_->target = target;
  if (target_) target_->AttachCanvas(this);
}

void TCanvas::bindObjects() {
  pen_ = std::make_unique<TPen>();
  brush_ = std::make_unique<TBrush>();
  font_ = std::make_unique<TFont>();
  // Changing a canvas object selects it into the context, as the class library does.
  pen_->OnChange = [this](TObject*) {
    // Any change to pen_ overwrites the context's pen and also its rop2, so values set earlier
    // through SelectObject or SetROP2 are lost. Storing the handle lets a later SelectObject
    // return it as the previous pen.
    state_->pen = penOf(ColorToRGB(pen_->Color()), pen_->Width(), UINT(pen_->Style()));
    state_->rop2 = rop2OfPenMode(pen_->Mode());
    state_->selPen = pen_->Handle();
  };
  brush_->OnChange = [this](TObject*) {
    // The state is read from the object behind the handle, so Handle() must yield a live brush
    // here. The brush also drives the text background: its colour replaces bkColor, and bsClear
    // makes the background transparent, overriding SetBkColor and SetBkMode.
    const HBRUSH h = brush_->Handle();
    state_->brush = findObject(h, ObjectKind::Brush)->brush;
    state_->selBrush = h;
    state_->bkColor = ColorToRGB(brush_->Color());
    state_->bkMode = brush_->Style() == bsClear ? TRANSPARENT : OPAQUE;
  };
  font_->OnChange = [this](TObject*) {
    // A font change also replaces the text colour, so a colour set through SetTextColor lasts only
    // until font_ next changes.
    state_->font = font_->LogFont();
    state_->selFont = font_->Handle();
    state_->textColor = ColorToRGB(font_->Color());
  };
  // Each handler is run once by hand, since nothing has changed yet, to fill the new context with
  // the default pen, brush and font.
  pen_->OnChange(pen_.get());
  brush_->OnChange(brush_.get());
  font_->OnChange(font_.get());
}

TPoint TCanvas::PenPos() const { return state_->penPos; }
void TCanvas::SetPenPos(TPoint p) { state_->penPos = p; }
void TCanvas::MoveTo(int x, int y) { state_->penPos = TPoint(x, y); }
// The canvas is its own HDC, so this is passed as the context. The leading :: is needed because
// the member would otherwise hide the device-context function of the same name; the shape members
// below do the same.
void TCanvas::LineTo(int x, int y) { ::LineTo(this, x, y); }
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) { ::Rectangle(this, x1, y1, x2, y2); }

// Fills with the context's current brush and always copies: unlike Rectangle, it ignores rop2 and
// draws no outline.
void TCanvas::FillRect(const TRect& r) {
  Painter p(*this);
  if (p.ok()) p.fillRect(toDevice(*state_, r), state_->brush, R2_COPYPEN);
}

void TCanvas::FrameRect(const TRect& r) {
  if (r.IsEmpty()) return;
  Painter p(*this);
  if (!p.ok()) return;
  TRect d = toDevice(*state_, r);
  // The ring is one pixel wide whatever the pen: a 4 by 3 rectangle has a 2 by 1 inner box, which
  // leaves 10 pixels to fill.
  TRect inner(d.Left + 1, d.Top + 1, d.Right - 1, d.Bottom - 1);
  p.fillRegion(Region::combine(Region::fromRect(d), Region::fromRect(inner), RGN_DIFF), state_->brush, R2_COPYPEN);
}

void TCanvas::Polygon(const std::vector<TPoint>& points) { ::Polygon(this, points.data(), int(points.size())); }
void TCanvas::Polyline(const std::vector<TPoint>& points) { ::Polyline(this, points.data(), int(points.size())); }
void TCanvas::Ellipse(int x1, int y1, int x2, int y2) { ::Ellipse(this, x1, y1, x2, y2); }
void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int w, int h) { ::RoundRect(this, x1, y1, x2, y2, w, h); }

// An HDC is a non-const canvas, hence the cast; GetPixel only reads. A position outside the
// visible area yields CLR_INVALID converted to TColor.
TColor TCanvas::Pixels(int x, int y) const { return TColor(GetPixel(const_cast<TCanvas*>(this), x, y)); }
// The colour has to be resolved first, because SetPixel keeps only the low 24 bits.
void TCanvas::SetPixels(int x, int y, TColor c) { SetPixel(this, x, y, ColorToRGB(c)); }
void TCanvas::DrawFocusRect(const TRect& r) { ::DrawFocusRect(this, r); }

// Draws at the graphic's natural size with its top left corner at (x, y); StretchDraw makes the
// same call with a rectangle of the caller's choosing. A null or empty graphic draws nothing in
// either.
void TCanvas::Draw(int x, int y, const TGraphic* graphic) {
  if (graphic && !graphic->Empty()) graphic->Draw(*this, Bounds(x, y, graphic->Width(), graphic->Height()));
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic* graphic) {
  if (graphic && !graphic->Empty()) graphic->Draw(*this, r);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect) {
  if (!source) return;
  // Passing both sizes lets the copy scale when the rectangles differ. copyMode_ serves as the
  // raster operation.
  StretchBlt(this, dest.Left, dest.Top, dest.Width(), dest.Height(), source, sourceRect.Left, sourceRect.Top,
             sourceRect.Width(), sourceRect.Height(), DWORD(copyMode_));
}

TRect TCanvas::ClipRect() const {
  TRect r;
  GetClipBox(const_cast<TCanvas*>(this), r);
  return r;
}

// ---------------------------------------------------------------------------
// Contexts.

HDC CreateCompatibleDC(HDC) {
  // The argument is ignored, so every memory context starts alike, on a 1 by 1 monochrome bitmap
  // that its state owns. Recording that bitmap's handle lets the first SelectObject of a bitmap
  // return it, so the caller can put it back later. The memoryDC flag is what allows SelectObject
  // to take bitmaps and DeleteDC to delete the context.
  auto* dc = new TCanvas();
  DcState& s = dc->State();
  s.memoryDC = true;
  s.ownBitmap = std::make_unique<TBitmap>(1, 1, pf1bit);
  dc->SetTarget(s.ownBitmap.get());
  s.selBitmap = s.ownBitmap->Handle();
  return dc;
}

bool DeleteDC(HDC dc) {
  // Only contexts flagged as memory contexts are deleted. Other canvases, the one from ScreenDC
  // included, are refused with false and stay alive.
  if (!dc || !dc->State().memoryDC) return false;
  delete dc;
  return true;
}

HDC ScreenDC() {
  // Both objects are created on the first call and never deleted, so the handle stays valid until
  // the process ends. The bitmap comes first because the canvas is built on it.
  static TBitmap* surface = new TBitmap(1, 1, pfDevice);
  static TCanvas* dc = new TCanvas(surface);
  return dc;
}

int GetDeviceCaps(HDC dc, int index) {
  // Only HORZRES and VERTRES depend on the context; they are 0 when it is null or has no target.
  // The other answers are fixed, so a context on a monochrome bitmap also reports 32 bits per
  // pixel.
  TBitmap* t = dc ? dc->Target() : nullptr;
  switch (index) {
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;  // more than 256 colours
    case LOGPIXELSX:
    case LOGPIXELSY: return kScreenPixelsPerInch;
    case HORZRES: return t ? t->Width() : 0;
    case VERTRES: return t ? t->Height() : 0;
    default: return 0;
  }
}

int SaveDC(HDC dc) {
  if (!dc) return 0;
  DcState& s = dc->State();
  // Only the DcCore part is copied to the stack. The result is the level to hand to RestoreDC,
  // counted from 1, which leaves 0 free to mean failure.
  s.saved.push_back(static_cast<const DcCore&>(s));
  return int(s.saved.size());
}

bool RestoreDC(HDC dc, int saved) {
  if (!dc) return false;
  DcState& s = dc->State();
  int n = int(s.saved.size());
  // A negative value counts back from the newest: with three saved levels, -1 gives 3 and -2 gives
  // 2. Zero and levels outside the stack are refused before anything changes.
  int level = saved < 0 ? n + 1 + saved : saved;
  if (level < 1 || level > n) return false;
  // The entry is moved out before the resize destroys it. Restoring level 2 of 3 leaves one entry,
  // so the newer levels are discarded as well.
  DcCore core = std::move(s.saved[size_t(level - 1)]);
  s.saved.resize(size_t(level - 1));
  static_cast<DcCore&>(s) = std::move(core);
  // The restored state may name the target of the time it was saved. It is first brought back in
  // line with the canvas, because SetTarget compares only with target_ and returns early if that
  // already matches.
  s.target = dc->Target();
  // A memory context gets its bitmap back through the handle, which is gone
  // (and so refused) if the bitmap was freed meanwhile.
  if (s.memoryDC) dc->SetTarget(BitmapOfHandle(s.selBitmap));
  return true;
}

bool SetViewportOrgEx(HDC dc, int x, int y, TPoint* old) {
  if (!dc) return false;
  if (old) *old = dc->State().origin;
  dc->State().origin = TPoint(x, y);
  return true;
}

bool GetViewportOrgEx(HDC dc, TPoint* origin) {
  if (!dc || !origin) return false;
  *origin = dc->State().origin;
  return true;
}

bool OffsetViewportOrgEx(HDC dc, int dx, int dy, TPoint* old) {
  if (!dc) return false;
  TPoint o = dc->State().origin;
  // Adds in 64 bits and clamps, so the origin stops at the limit instead of overflowing:
  // 2147483647 plus 1 stays 2147483647.
  auto sum = [](int a, int b) { return int(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); };
  return SetViewportOrgEx(dc, sum(o.X, dx), sum(o.Y, dy), old);
}

bool SetBrushOrgEx(HDC dc, int x, int y, TPoint* old) {
  if (!dc) return false;
  if (old) *old = dc->State().brushOrg;
  dc->State().brushOrg = TPoint(x, y);
  return true;
}

namespace {

// Shared body of the setters: swaps one DcCore field, chosen by member pointer, and returns its
// old value. A null context gives T{}, which is 0 for these fields.
template <class T>
T exchange(HDC dc, T DcCore::*field, T value) {
  if (!dc) return T{};
  T old = dc->State().*field;
  dc->State().*field = value;
  return old;
}

}  // namespace

// The mask keeps the red, green and blue bytes and drops the top byte; SetBkColor does likewise.
COLORREF SetTextColor(HDC dc, COLORREF c) { return exchange(dc, &DcCore::textColor, c & 0xFFFFFF); }
COLORREF GetTextColor(HDC dc) { return dc ? dc->State().textColor : CLR_INVALID; }
COLORREF SetBkColor(HDC dc, COLORREF c) { return exchange(dc, &DcCore::bkColor, c & 0xFFFFFF); }
COLORREF GetBkColor(HDC dc) { return dc ? dc->State().bkColor : CLR_INVALID; }

int SetBkMode(HDC dc, int mode) {
  // An unknown mode is refused with 0, which is no valid mode, and the state is left alone. The
  // setters for rop2, fill mode and stretch mode follow the same pattern.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return exchange(dc, &DcCore::bkMode, mode);
}
int GetBkMode(HDC dc) { return dc ? dc->State().bkMode : 0; }
UINT SetTextAlign(HDC dc, UINT align) { return exchange(dc, &DcCore::textAlign, align); }
UINT GetTextAlign(HDC dc) { return dc ? dc->State().textAlign : 0; }

int SetROP2(HDC dc, int rop2code) {
  if (rop2code < R2_BLACK || rop2code > R2_WHITE) return 0;
  return exchange(dc, &DcCore::rop2, rop2code);
}
int GetROP2(HDC dc) { return dc ? dc->State().rop2 : 0; }

int SetPolyFillMode(HDC dc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return exchange(dc, &DcCore::polyFillMode, mode);
}
int GetPolyFillMode(HDC dc) { return dc ? dc->State().polyFillMode : 0; }

int SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return exchange(dc, &DcCore::stretchMode, mode);
}
int GetStretchBltMode(HDC dc) { return dc ? dc->State().stretchMode : 0; }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ h) {
  if (!dc) return nullptr;
  GdiObject* o = findAnyObject(h);
  if (!o) return nullptr;
  DcState& s = dc->State();
  // A region becomes the clip region and has no slot, so success returns h itself rather than a
  // previous handle.
  if (o->kind == ObjectKind::Region) return SelectClipRgn(dc, h) == RGN_ERROR ? nullptr : h;
  // Bitmaps go only into memory contexts, and only while the handle still has a bitmap behind it.
  if (o->kind == ObjectKind::Bitmap && (!s.memoryDC || !o->bitmap)) return nullptr;
  if (o->kind == ObjectKind::Palette) return nullptr;  // palettes are not selected as objects
  // This must come before the switch: currentHandle compares handles with the state, and once that
  // is overwritten the old object could no longer be described.
  HGDIOBJ old = currentHandle(*dc, o->kind);
  switch (o->kind) {
    // The context takes a copy of the pen, brush or font and draws from that, not from the handle.
    // A bitmap is not copied: the canvas is retargeted to it.
    case ObjectKind::Pen: s.pen = o->pen; break;
    case ObjectKind::Brush: s.brush = o->brush; break;
    case ObjectKind::Font: s.font = o->font; break;
    case ObjectKind::Bitmap: dc->SetTarget(o->bitmap); break;
    default: break;
  }
  selectedSlot(s, o->kind) = h;
  return old;
}

HGDIOBJ GetCurrentObject(HDC dc, int objectType) {
  if (!dc) return nullptr;
  switch (objectType) {
    case OBJ_PEN: return currentHandle(*dc, ObjectKind::Pen);
    case OBJ_BRUSH: return currentHandle(*dc, ObjectKind::Brush);
    case OBJ_FONT: return currentHandle(*dc, ObjectKind::Font);
    // Asks the target itself for its handle, so it also works for contexts that are not memory
    // contexts and creates no token.
    case OBJ_BITMAP: return dc->Target() ? dc->Target()->Handle() : nullptr;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Lines and shapes.

bool MoveToEx(HDC dc, int x, int y, TPoint* old) {
  if (!dc) return false;
  if (old) *old = dc->State().penPos;
  dc->State().penPos = TPoint(x, y);
  return true;
}

bool LineTo(HDC dc, int x, int y) {
  if (!dc) return false;
  DcState& s = dc->State();
  Painter p(*dc);
  int phase = 0;
  // The pen position is kept in logical coordinates and converted only here, so moving the origin
  // between MoveToEx and LineTo shifts both ends of the line.
  if (p.ok()) p.penLine(p.toDevice(s.penPos.X, s.penPos.Y), p.toDevice(x, y), s.pen, phase);
  // The position advances even when nothing could be painted, so a chain of LineTo calls stays
  // consistent.
  s.penPos = TPoint(x, y);
  return true;
}

bool Polyline(HDC dc, const TPoint* points, int count) {
  if (!dc || !points || count < 2) return false;
  DcState& s = dc->State();
  Painter p(*dc);
  // Having nothing to paint on is not an error: valid arguments still report success, as in the
  // other shape functions.
  if (!p.ok()) return true;
  int phase = 0;
  // A wide pen strokes the whole path in one go instead of separate segments; false leaves the
  // path open, where Polygon passes true to close it.
  if (s.pen.lopnWidth.X > 1) {
    std::vector<PointF> d;
    for (int i = 0; i < count; ++i) {
      const TPoint q = p.toDevice(points[i].X, points[i].Y);
      d.push_back({double(q.X), double(q.Y)});
    }
    p.strokePath(d, false, s.pen);
    return true;
  }
  // The phase is shared by all segments, so a dash pattern runs on around the corners instead of
  // restarting. The context's pen position is neither used nor moved.
  for (int i = 0; i + 1 < count; ++i)
    p.penLine(p.toDevice(points[i].X, points[i].Y), p.toDevice(points[i + 1].X, points[i + 1].Y), s.pen, phase);
  return true;
}

bool Polygon(HDC dc, const TPoint* points, int count) {
  if (!dc || !points || count < 2) return false;
  DcState& s = dc->State();
  Painter p(*dc);
  if (!p.ok()) return true;
  // Works on a copy, so the caller's points are not shifted.
  std::vector<TPoint> d(points, points + count);
  for (TPoint& pt : d) pt = p.toDevice(pt.X, pt.Y);
  // The fill goes first so that the outline lies on top of it. The region is limited to the
  // target's rows.
  p.fillRegion(polygonRegion(d.data(), count, s.polyFillMode, 0, p.target().Height()), s.brush, s.rop2);
  if (s.pen.lopnWidth.X > 1) {
    std::vector<PointF> f;
    for (const TPoint& q : d) f.push_back({double(q.X), double(q.Y)});
    p.strokePath(f, true, s.pen);
    return true;
  }
  int phase = 0;
  // The modulo adds the closing edge: three points give 0-1, 1-2 and 2-0.
  for (int i = 0; i < count; ++i) p.penLine(d[size_t(i)], d[size_t((i + 1) % count)], s.pen, phase);
  return true;
}

bool PolyPolygon(HDC dc, const TPoint* points, const int* counts, int polygons) {
  if (!dc || !points || !counts || polygons <= 0) return false;
  // All counts are checked before any drawing, so a bad one leaves the target untouched. The
  // 64-bit total keeps the sum of many int counts from overflowing.
  int64_t total = 0;
  for (int k = 0; k < polygons; ++k) {
    if (counts[k] < 2) return false;
    total += counts[k];
  }
  DcState& s = dc->State();
  Painter p(*dc);
  if (!p.ok()) return true;
  std::vector<TPoint> d(points, points + total);
  for (TPoint& pt : d) pt = p.toDevice(pt.X, pt.Y);
  // The polygons form one region, so the fill mode applies across them: under ALTERNATE a square
  // inside another leaves a hole. Filling them one by one would paint it over.
  p.fillRegion(polyPolygonRegion(d.data(), counts, polygons, s.polyFillMode, 0, p.target().Height()), s.brush, s.rop2);
  // Index of the current polygon's first point: counts of 4 and 3 start at 0 and 4. Each polygon
  // closes on its own first point and starts its dashes afresh.
  size_t at = 0;
  for (int k = 0; k < polygons; ++k) {
    const size_t n = size_t(counts[k]);
    if (s.pen.lopnWidth.X > 1) {
      std::vector<PointF> f;
      for (size_t i = 0; i < n; ++i) f.push_back({double(d[at + i].X), double(d[at + i].Y)});
      p.strokePath(f, true, s.pen);
    } else {
      int phase = 0;
      for (size_t i = 0; i < n; ++i) p.penLine(d[at + i], d[at + (i + 1) % n], s.pen, phase);
    }
    at += n;
  }
  return true;
}

bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
  if (!dc) return false;
  DcState& s = dc->State();
  Painter p(*dc);
  if (!p.ok()) return true;
  TRect r = toDevice(s, normalized(left, top, right, bottom));
  const UINT style = s.pen.lopnStyle & PS_STYLE_MASK;
  if (style == PS_NULL) {
    // A 10 by 10 box is filled as 9 by 9, with no outline.
    p.fillRect(nullPenShape(r), s.brush, s.rop2);
    return true;
  }
  TRect inner;
  Region frame = penFrame(s, r, inner);
  // Only the part inside the frame is filled, so with a mixing rop2 the frame's pixels are not
  // combined with both brush and pen.
  p.fillRect(inner, s.brush, s.rop2);
  // Wide pens are drawn as a solid ring whatever their dash style; only thin dashed pens go on to
  // penLine.
  if (style == PS_SOLID || style == PS_INSIDEFRAME || s.pen.lopnWidth.X > 1) {
    p.fillRegion(frame, solidBrush(s.pen.lopnColor), s.rop2);
  } else {
    int phase = 0;
    // Right and bottom are exclusive, so the last pixels lie one less. The pen is one pixel wide
    // here, which makes r the same as the frame's outer box.
    TPoint c[4] = {{r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1}, {r.Left, r.Bottom - 1}};
    for (int i = 0; i < 4; ++i) p.penLine(c[i], c[(i + 1) % 4], s.pen, phase);
  }
  return true;
}

namespace {

// Ellipse and round rectangle: the shape of bounding box r (device) filled with
// the brush and ringed by the pen.
void drawRoundShape(HDC dc, TRect r, int cornerW, int cornerH, bool ellipse) {
  DcState& s = dc->State();
  Painter p(*dc);
  if (!p.ok()) return;
  const int rows = p.target().Height();
  // Outer and inner shapes share the same corner size, which is not reduced for the smaller box.
  auto shape = [&](const TRect& b) {
    return ellipse ? ellipseRegion(b.Left, b.Top, b.Right, b.Bottom, 0, rows)
                   : roundRectRegion(b.Left, b.Top, b.Right, b.Bottom, cornerW, cornerH, 0, rows);
  };
  if ((s.pen.lopnStyle & PS_STYLE_MASK) == PS_NULL) {
    p.fillRegion(shape(nullPenShape(r)), s.brush, s.rop2);
    return;
  }
  int w = std::max(s.pen.lopnWidth.X, 1);
  TRect outer = r;
  if ((s.pen.lopnStyle & PS_STYLE_MASK) != PS_INSIDEFRAME && w > 1)
    outer = TRect(r.Left - (w - 1) / 2, r.Top - (w - 1) / 2, r.Right + w / 2, r.Bottom + w / 2);
  // Same geometry as penFrame, but kept as boxes because the ring is the difference of two round
  // shapes.
  TRect innerBox(outer.Left + w, outer.Top + w, outer.Right - w, outer.Bottom - w);
  Region all = shape(outer);
  // If the pen covers everything, the hole is empty and the whole shape takes the pen colour: a 3
  // by 3 box with w = 2 has the outer box (0, 0, 4, 4) and no inside.
  Region inner = innerBox.IsEmpty() ? Region() : shape(innerBox);
  // The hole of the ring must stay inside the outer shape at the corners.
  inner = Region::combine(inner, all, RGN_AND);
  p.fillRegion(inner, s.brush, s.rop2);
  // The ring is solid for every pen style that reaches this line, dashed ones included.
  p.fillRegion(Region::combine(all, inner, RGN_DIFF), solidBrush(s.pen.lopnColor), s.rop2);
}

}  // namespace

bool Ellipse(HDC dc, int left, int top, int right, int bottom) {
  if (!dc) return false;
  // The corner sizes are unused for an ellipse, hence the zeros.
  drawRoundShape(dc, toDevice(dc->State(), normalized(left, top, right, bottom)), 0, 0, true);
  return true;
}

bool RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  if (!dc) return false;
  drawRoundShape(dc, toDevice(dc->State(), normalized(left, top, right, bottom)), width, height, false);
  return true;
}

int FillRect(HDC dc, const TRect& r, HBRUSH brush) {
  // The brush comes from the caller, so the context's own brush and rop2 play no part. A handle
  // that is not a live brush gives 0; otherwise the result is 1, even if nothing was painted.
  GdiObject* b = findObject(brush, ObjectKind::Brush);
  if (!dc || !b) return 0;
  Painter p(*dc);
  if (p.ok()) p.fillRect(toDevice(dc->State(), r), b->brush, R2_COPYPEN);
  return 1;
}

int FrameRect(HDC dc, const TRect& r, HBRUSH brush) {
  GdiObject* b = findObject(brush, ObjectKind::Brush);
  if (!dc || !b) return 0;
  if (r.IsEmpty()) return 1;
  Painter p(*dc);
  if (!p.ok()) return 1;
  TRect d = toDevice(dc->State(), r);
  TRect inner(d.Left + 1, d.Top + 1, d.Right - 1, d.Bottom - 1);
  p.fillRegion(Region::combine(Region::fromRect(d), Region::fromRect(inner), RGN_DIFF), b->brush, R2_COPYPEN);
  return 1;
}

bool InvertRect(HDC dc, const TRect& r) {
  if (!dc) return false;
  Painter p(*dc);
  // R2_NOT inverts the destination and ignores the brush, so the brush colour here is only a
  // filler.
  if (p.ok()) p.fillRect(toDevice(dc->State(), r), solidBrush(0), R2_NOT);
  return true;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF c) {
  if (!dc) return CLR_INVALID;
  Painter p(*dc);
  TPoint d = p.toDevice(x, y);
  // A pixel that is clipped away or off the target is not written and reports CLR_INVALID. The
  // target may be used only after ok() has succeeded.
  if (!p.ok() || !p.visiblePixel(d.X, d.Y)) return CLR_INVALID;
  p.target().SetPixelColor(d.X, d.Y, c & 0xFFFFFF);
  p.markWritten();
  // Reads the pixel back, so the caller gets the colour as the target holds it, which can differ
  // from c where the format has fewer colours.
  return p.target().GetPixelColor(d.X, d.Y);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (!dc) return CLR_INVALID;
  Painter p(*dc);
  TPoint d = p.toDevice(x, y);
  if (!p.ok() || !p.visiblePixel(d.X, d.Y)) return CLR_INVALID;
  return p.target().GetPixelColor(d.X, d.Y);
}

bool DrawFocusRect(HDC dc, const TRect& r) {
  if (!dc) return false;
  if (r.IsEmpty()) return true;
  Painter p(*dc);
  if (!p.ok()) return true;
  // Every other pixel of the one-pixel frame is inverted, on a checkerboard of
  // device pixels, so drawing the same frame again restores it.
  TRect d = toDevice(dc->State(), r);
  TRect inner(d.Left + 1, d.Top + 1, d.Right - 1, d.Bottom - 1);
  Region frame = Region::combine(Region::fromRect(d), Region::fromRect(inner), RGN_DIFF);
  TBitmap& t = p.target();
  // The complement below sets every higher bit too, so it is cut to the bits a pixel can hold:
  // under a mask of 0xFF, 0x0F becomes 0xF0.
  uint32_t mask = valueMask(t);
  // Rows are clamped to the target here, while visible() narrows each span to the runs that may be
  // painted and passes them on as a start and an exclusive end.
  for (const Region::Band& b : frame.bands())
    for (int y = std::max(b.top, 0); y < std::min(b.bottom, t.Height()); ++y)
      for (const Span& sp : b.spans)
        p.visible(y, sp.x0, sp.x1, [&](int a, int e) {
          for (int x = a; x < e; ++x)
            if (((x + y) & 1) == 0) t.SetPixelValue(x, y, ~t.GetPixelValue(x, y) & mask);
          // Inside the callback, so the target is marked as written only when a visible run was
          // processed.
          p.markWritten();
        });
  return true;
}
