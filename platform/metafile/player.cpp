// The metafile player: device-context state, mapping, objects and the drawing calls the WMF
// and EMF records make, carried out through the layer's GDI.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/metafile/internal.h"
#include "platform/regions.h"

namespace vep::gfx::detail {

namespace {

// setMapMode checks the range by the first and last value, so the numbers must stay consecutive.
constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
              MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
}  // namespace

// Borrows the canvas for the life of the player, so the canvas must outlive it. Records change dc_
// and the object table; the canvas receives that state when a drawing call runs realise. The
// destructor puts the caller's canvas state back.
MetafilePlayer::MetafilePlayer(TCanvas& canvas, const Affine& output, bool wmf, uint32_t objectSlots)
    : canvas_(canvas), wmf_(wmf) {
  // Saved before anything is changed, so the origin, clip and tools set below and during playing
  // can all be undone.
  savedCanvas_ = SaveDC(&canvas);
  DcState& s = canvas.State();
  // Drawing goes to device pixels; the canvas's own origin becomes part of the output.
  Affine shift;
  shift.e = s.origin.X;
  shift.f = s.origin.Y;
  output_ = output.then(shift);
  // s refers to the live state, so the origin had to be copied into shift before this call zeroes
  // it. Otherwise it would be lost, or applied twice if it were left set.
  SetViewportOrgEx(&canvas, 0, 0, nullptr);
  // The caller's clip, kept apart from the clip the records set; applyClip intersects the two.
  baseClip_ = s.clip;
  // The table is sized once from the header. Objects that do not fit are dropped by addObject and
  // putObject.
  objects_.resize(objectSlots);
  // GDI's defaults: a black one-pixel pen, a white brush, the system font.
  dc_.pen.kind = MfObject::Kind::Pen;
  dc_.pen.pen = penOf(0, 0, PS_SOLID);
  // Keeps the default pen at one pixel whatever the mapping scales by.
  dc_.pen.penWidthInPixels = true;
  dc_.brush.kind = MfObject::Kind::Brush;
  dc_.brush.brush = LOGBRUSH{BS_SOLID, 0xFFFFFF, 0};
  dc_.font.kind = MfObject::Kind::Font;
}

MetafilePlayer::~MetafilePlayer() {
  // The player's own tools must be deselected and deleted before RestoreDC selects the caller's
  // tools again.
  unrealise();
  RestoreDC(&canvas_, savedCanvas_);
}

// --- state and mapping --------------------------------------------------------------------

void MetafilePlayer::saveDc() {
  // A deep stack costs memory, not time: a hostile file cannot push without bound.
  if (saved_.size() < 4096) saved_.push_back(dc_);
}

void MetafilePlayer::restoreDc(int which) {
  // Negative: relative to the top; positive: the n-th saved level.
  const int64_t n = int64_t(saved_.size());
  // With three levels saved, -1 gives index 2, the newest, and 1 gives index 0, the oldest. 0
  // becomes -1 and is ignored, as is a level that does not exist.
  const int64_t level = which < 0 ? n + which : int64_t(which) - 1;
  if (level < 0 || level >= n) return;
  dc_ = saved_[size_t(level)];
  // Drops the restored level and every level above it, so each can be restored once.
  saved_.resize(size_t(level));
}

void MetafilePlayer::setMapMode(int mode) {
  // An unknown mode leaves the current one. In a WMF even MM_TEXT becomes anisotropic below, so
  // the window and viewport that Draw set up keep their effect.
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
  // A Windows metafile fills the rectangle it is played into: modes of fixed units would tie
  // it to a device, so they scale as the anisotropic mode does.
  if (wmf_ && mode != MM_ISOTROPIC) mode = MM_ANISOTROPIC;
  dc_.mapMode = mode;
}

void MetafilePlayer::setWindowOrg(double x, double y) { dc_.winOrg = {x, y}; }
void MetafilePlayer::setViewportOrg(double x, double y) { dc_.vpOrg = {x, y}; }
void MetafilePlayer::offsetWindowOrg(double dx, double dy) { dc_.winOrg = {dc_.winOrg.x + dx, dc_.winOrg.y + dy}; }
void MetafilePlayer::offsetViewportOrg(double dx, double dy) { dc_.vpOrg = {dc_.vpOrg.x + dx, dc_.vpOrg.y + dy}; }

// Extents only count in the scalable modes, and a zero extent is refused as GDI does.
void MetafilePlayer::setWindowExt(double x, double y) {
  // page() divides by the window extent, so a zero must not get in here.
  if (x != 0 && y != 0) dc_.winExt = {x, y};
}
void MetafilePlayer::setViewportExt(double x, double y) {
  if (x != 0 && y != 0) dc_.vpExt = {x, y};
}
void MetafilePlayer::scaleWindowExt(double xNum, double xDen, double yNum, double yDen) {
  // Going through setWindowExt means a numerator of 0 is refused as well and the old extent stays.
  if (xDen != 0 && yDen != 0) setWindowExt(dc_.winExt.x * xNum / xDen, dc_.winExt.y * yNum / yDen);
}
void MetafilePlayer::scaleViewportExt(double xNum, double xDen, double yNum, double yDen) {
  if (xDen != 0 && yDen != 0) setViewportExt(dc_.vpExt.x * xNum / xDen, dc_.vpExt.y * yNum / yDen);
}

// One infinite or NaN member makes the whole sum non-finite, so a single test covers all six. A
// refused matrix leaves the current world transform in force.
void MetafilePlayer::setWorldTransform(const Affine& m) {
  // A transform that cannot be inverted is refused, as GDI refuses it.
  if (std::isfinite(m.a + m.b + m.c + m.d + m.e + m.f) && m.det() != 0) dc_.world = m;
}

void MetafilePlayer::modifyWorldTransform(const Affine& m, uint32_t mode) {
  switch (mode) {
    case 1: dc_.world = Affine(); break;
    // then applies its left side first, so mode 2 puts m before the current world and mode 3 puts
    // it after. With a world that doubles and an m that shifts by 10, the point 1 becomes 22 in
    // mode 2 and 12 in mode 3.
    case 2: setWorldTransform(m.then(dc_.world)); break;
    case 3: setWorldTransform(dc_.world.then(m)); break;
    case 4: setWorldTransform(m); break;
    default: break;
  }
}

void MetafilePlayer::setReferenceResolution(double pxPerMmX, double pxPerMmY) {
  pxPerMm_ = {pxPerMmX, pxPerMmY};
}

// Builds the step from logical page units to pixels out of the current mode. It is computed afresh
// on each call, so records may change origins, extents and mode in any order.
Affine MetafilePlayer::page() const {
  double sx = 1, sy = 1;
  switch (dc_.mapMode) {
    // The fixed-unit modes count y upwards, hence the negative sy. A unit here is a tenth of a
    // millimetre: at 4 pixels per millimetre, 100 units are 40 pixels.
    case MM_LOMETRIC: sx = pxPerMm_.x / 10, sy = -pxPerMm_.y / 10; break;
    case MM_HIMETRIC: sx = pxPerMm_.x / 100, sy = -pxPerMm_.y / 100; break;
    case MM_LOENGLISH: sx = pxPerMm_.x * 0.254, sy = -pxPerMm_.y * 0.254; break;
    case MM_HIENGLISH: sx = pxPerMm_.x * 0.0254, sy = -pxPerMm_.y * 0.0254; break;
    case MM_TWIPS: sx = pxPerMm_.x * 25.4 / 1440, sy = -pxPerMm_.y * 25.4 / 1440; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      sx = dc_.vpExt.x / dc_.winExt.x;
      sy = dc_.vpExt.y / dc_.winExt.y;
      if (dc_.mapMode == MM_ISOTROPIC) {
        // Both axes take the smaller scale and keep their own sign: 2 and -0.5 become 0.5 and
        // -0.5, so the picture fits without distortion and still mirrors.
        const double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default: break;
  }
  Affine p;
  p.a = sx;
  p.d = sy;
  // Chosen so that the window origin lands exactly on the viewport origin: winOrg.x * sx + e =
  // vpOrg.x.
  p.e = dc_.vpOrg.x - dc_.winOrg.x * sx;
  p.f = dc_.vpOrg.y - dc_.winOrg.y * sy;
  return p;
}

// Logical points pass through the world transform, then the page mapping, then the placement on
// the canvas. The order matters, since scaling and shifting do not commute.
Affine MetafilePlayer::transform() const { return dc_.world.then(page()).then(output_); }

COLORREF MetafilePlayer::color(COLORREF c) const {
  switch (c >> 24) {
    case 1: {  // PALETTEINDEX
      const MfObject* pal = dc_.palette && *dc_.palette < objects_.size() && objects_[*dc_.palette]
                                ? &*objects_[*dc_.palette]
                                : nullptr;
      // The low 16 bits are an index into the selected palette. Without a palette, or past its
      // end, the colour is black.
      const size_t i = c & 0xFFFF;
      if (pal && i < pal->palette.size()) return RGB(pal->palette[i].peRed, pal->palette[i].peGreen, pal->palette[i].peBlue);
      return 0;
    }
    default: return c & 0xFFFFFF;  // PALETTERGB and plain colours
  }
}

// --- objects ------------------------------------------------------------------------------

void MetafilePlayer::addObject(MfObject o) {
  // Takes the lowest free slot, which is how WMF records number their objects: a deleted object's
  // index is reused by the next one created. With no free slot the object is dropped.
  for (auto& slot : objects_)
    if (!slot) {
      slot = std::move(o);
      return;
    }
}

void MetafilePlayer::putObject(uint32_t index, MfObject o) {
  // Index 0 names the metafile itself.
  if (index > 0 && index < objects_.size()) objects_[index] = std::move(o);
}

// Returns null for an index out of range or an empty slot. The pointer leads into the table and
// must not be kept past a deletion or replacement of that slot.
MfObject* MetafilePlayer::object(uint32_t index) {
  if (index >= objects_.size() || !objects_[index]) return nullptr;
  return &*objects_[index];
}

void MetafilePlayer::selectObject(uint32_t index) {
  // The high bit marks a stock object; the remaining bits are its number and not a table index.
  if (index & 0x80000000u) {
    // EMF stock objects.
    MfObject o;
    switch (index & 0x7FFFFFFF) {
      case WHITE_BRUSH: case LTGRAY_BRUSH: case GRAY_BRUSH: case DKGRAY_BRUSH: case BLACK_BRUSH: {
        static constexpr COLORREF kGreys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        // The five stock brushes are numbered 0 to 4 from white to black, so the number indexes
        // the greys directly. The pattern is dropped too, so that no bitmap of the former brush is
        // kept.
        dc_.brush.brush = LOGBRUSH{BS_SOLID, kGreys[index & 0x7FFFFFFF], 0};
        dc_.brush.pattern.reset();
        return;
      }
      case NULL_BRUSH:
        dc_.brush.brush = LOGBRUSH{BS_NULL, 0, 0};
        dc_.brush.pattern.reset();
        return;
      case WHITE_PEN: case BLACK_PEN: case NULL_PEN:
        dc_.pen.pen = penOf((index & 0x7FFFFFFF) == WHITE_PEN ? 0xFFFFFF : 0, 0,
                            (index & 0x7FFFFFFF) == NULL_PEN ? PS_NULL : PS_SOLID);
        dc_.pen.penWidthInPixels = true;
        return;
      case 15:  // DEFAULT_PALETTE
        dc_.palette.reset();
        return;
      default:
        // Stock numbers 10 to 17, apart from the palette handled above, all select the default
        // font. Other numbers change nothing.
        if ((index & 0x7FFFFFFF) >= 10 && (index & 0x7FFFFFFF) <= 17) dc_.font.font = LOGFONT();
        return;
    }
  }
  MfObject* o = object(index);
  if (!o) return;
  // Pens, brushes and fonts are copied into dc_, so they stay in use after their slot is deleted.
  // A palette is kept by index, so later changes to its entries show. A region is not held at all:
  // it replaces the current clip.
  switch (o->kind) {
    case MfObject::Kind::Pen: dc_.pen = *o; break;
    case MfObject::Kind::Brush: dc_.brush = *o; break;
    case MfObject::Kind::Font: dc_.font = *o; break;
    case MfObject::Kind::Palette: dc_.palette = index; break;
    case MfObject::Kind::Region: selectClip(&o->rects, true, RGN_COPY); break;
  }
}

void MetafilePlayer::deleteObject(uint32_t index) {
  if (index < objects_.size()) objects_[index].reset();
  // Without this, a new object placed in the freed slot would be taken for the selected palette.
  if (dc_.palette == index) dc_.palette.reset();
}

void MetafilePlayer::setPaletteEntries(uint32_t index, uint32_t start, std::span<const PALETTEENTRY> entries) {
  MfObject* o = object(index);
  if (!o || o->kind != MfObject::Kind::Palette) return;
  // The sum is 64-bit so that a large start cannot wrap round to a valid entry. Entries past the
  // palette's end are ignored; the palette does not grow.
  for (size_t i = 0; i < entries.size() && uint64_t(start) + i < o->palette.size(); ++i)
    o->palette[start + i] = entries[i];
}

// --- realising the state on the canvas ----------------------------------------------------

void MetafilePlayer::applyClip() {
  // Starts from the caller's clip each time, so clips from earlier records do not pile up and the
  // picture cannot draw outside what the caller allowed. An absent clip means no limit.
  std::optional<Region> clip = baseClip_;
  if (dc_.clip) clip = clip ? Region::combine(*clip, *dc_.clip, RGN_AND) : *dc_.clip;
  canvas_.State().clip = std::move(clip);
}

void MetafilePlayer::unrealise() {
  HDC dc = &canvas_;
  // GDI does not delete an object that is still selected, so stock tools take the places before
  // the player's handles are freed.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  for (HGDIOBJ* h : {&pen_, &brush_, &font_}) {
    if (*h) DeleteObject(*h);
    *h = nullptr;
  }
}

// Turns dc_ into real canvas tools and modes, and has to run before each drawing call because
// records change dc_ without touching the canvas. A tool that is not wanted is replaced by its
// null stock object, so GDI figures leave that part out.
void MetafilePlayer::realise(bool withPen, bool withBrush) {
  unrealise();
  applyClip();
  HDC dc = &canvas_;
  const Affine t = transform();
  if (withPen) {
    const LOGPEN& lp = dc_.pen.pen;
    const UINT kind = lp.lopnStyle & PS_STYLE_MASK;
    const COLORREF c = color(lp.lopnColor);
    // The square root of the determinant is the mean scale of both axes: scales of 2 and 8 give 4,
    // so a pen 3 units wide becomes 12 pixels. The width is then held between 1 and 4096.
    const double scale = std::sqrt(std::abs(t.det()));
    const double width = dc_.pen.penWidthInPixels ? 1 : std::max(1.0, finiteOr(lp.lopnWidth.X * scale, 1));
    const int w = within(width, 1, 4096);
    if (kind == PS_NULL) {
      pen_ = CreatePen(PS_NULL, 1, 0);
    } else if (w > 1 || (lp.lopnStyle & PS_TYPE_MASK) == PS_GEOMETRIC) {
      const LOGBRUSH b{BS_SOLID, c, 0};
      // Wide pens and those asking for it are geometric, which keeps their end caps and joins; the
      // others become plain one-pixel pens.
      UINT style = PS_GEOMETRIC | (lp.lopnStyle & (PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK));
      std::vector<DWORD> dashes;
      if (kind == PS_USERSTYLE)
        for (DWORD d : lp.lopnDashes) dashes.push_back(DWORD(within(d * scale, 1, 1 << 16)));
      // These styles are drawn solid: an alternate pattern belongs to cosmetic pens, and a user
      // style without dashes has no pattern to draw.
      if (kind == PS_INSIDEFRAME || kind == PS_ALTERNATE || (kind == PS_USERSTYLE && dashes.empty()))
        style = (style & ~PS_STYLE_MASK) | PS_SOLID;
      pen_ = ExtCreatePen(style, DWORD(std::max(w, 1)), &b, DWORD(dashes.size()), dashes.empty() ? nullptr : dashes.data());
    } else {
      pen_ = CreatePen(kind <= PS_DASHDOTDOT ? kind : PS_SOLID, 1, c);
    }
    // If no pen could be created, the black stock pen selected by unrealise stays.
    if (pen_) SelectObject(dc, pen_);
  } else {
    SelectObject(dc, GetStockObject(NULL_PEN));
  }
  if (withBrush) {
    const LOGBRUSH& b = dc_.brush.brush;
    switch (b.lbStyle) {
      case BS_SOLID: brush_ = CreateSolidBrush(color(b.lbColor)); break;
      case BS_HATCHED:
        brush_ = b.lbHatch >= HS_HORIZONTAL && b.lbHatch <= HS_DIAGCROSS ? CreateHatchBrush(b.lbHatch, color(b.lbColor))
                                                                          : CreateSolidBrush(color(b.lbColor));
        break;
      case BS_PATTERN:
        if (dc_.brush.pattern) brush_ = CreatePatternBrush(dc_.brush.pattern->Handle());
        break;
      default: break;
    }
    // A null handle here covers a null brush, an unsupported style and a pattern brush without its
    // bitmap; all of them fill nothing.
    SelectObject(dc, brush_ ? brush_ : GetStockObject(NULL_BRUSH));
  } else {
    SelectObject(dc, GetStockObject(NULL_BRUSH));
  }
  SetTextColor(dc, color(dc_.textColor));
  SetBkColor(dc, color(dc_.bkColor));
  SetBkMode(dc, dc_.bkMode);
  SetROP2(dc, dc_.rop2);
  SetPolyFillMode(dc, dc_.polyFillMode);
  SetStretchBltMode(dc, dc_.stretchMode);
  // Arcs turn in the device's sense; a mapping that mirrors turns them the other way.
  const bool flip = t.det() < 0;
  SetArcDirection(dc, (dc_.arcDirection == AD_CLOCKWISE) != flip ? AD_CLOCKWISE : AD_COUNTERCLOCKWISE);
  // The brush origin goes through the mapping too, so that patterns move along with the picture.
  const PointD org = t.apply({double(dc_.brushOrg.X), double(dc_.brushOrg.Y)});
  SetBrushOrgEx(dc, toPixel(org.x), toPixel(org.y), nullptr);
}

// --- figures --------------------------------------------------------------------------------

void MetafilePlayer::drawFigures(const std::vector<Figure>& figures, bool fill, bool stroke) {
  // The figures are already in device coordinates, so the transform serves only the pen width and
  // brush origin here. Filling comes before stroking, which leaves the outline on top.
  realise(stroke, fill);
  Painter p(canvas_);
  if (!p.ok()) return;
  DcState& s = canvas_.State();
  if (fill && s.brush.log.lbStyle != BS_NULL)
    p.fillRegion(figuresRegion(figures, dc_.polyFillMode), s.brush, s.rop2);
  if (!stroke || (s.pen.lopnStyle & PS_STYLE_MASK) == PS_NULL) return;
  for (const Figure& f : figures) {
    if (f.points.size() < 2) continue;
    // Wide pens are stroked along the unrounded points, while one-pixel pens step from pixel to
    // pixel below.
    if (s.pen.lopnWidth.X > 1) {
      std::vector<PointF> pts;
      for (const PointD& q : f.points) pts.push_back({q.x, q.y});
      p.strokePath(pts, f.closed, s.pen);
      continue;
    }
    // One-pixel pens along the rounded points, each line leaving its end out.
    std::vector<TPoint> q;
    for (const PointD& d : f.points) {
      const TPoint r = toPixel(d);
      // Points that round to the same pixel as the one before are dropped, as they would only add
      // lines of no length.
      if (q.empty() || r != q.back()) q.push_back(r);
    }
    if (f.closed && q.size() > 1) q.push_back(q.front());
    // One phase runs through all the segments of a figure and starts again at 0 for the next
    // figure.
    int phase = 0;
    for (size_t i = 0; i + 1 < q.size(); ++i) p.penLine(q[i], q[i + 1], s.pen, phase);
  }
}

void MetafilePlayer::emit(Figure f, bool fill, bool stroke) {
  // While a path is open nothing is drawn and the fill and stroke flags are ignored; the figure
  // waits in path_ in device coordinates.
  if (inPath_) {
    path_.push_back(std::move(f));
    return;
  }
  drawFigures({std::move(f)}, fill, stroke);
}

Region MetafilePlayer::figuresRegion(const std::vector<Figure>& figures, int mode) const {
  std::vector<TPoint> pts;
  std::vector<int> counts;
  for (const Figure& f : figures) {
    // Fewer than three points enclose no area. The remaining figures go into one region together,
    // so that overlaps and holes follow the fill mode.
    if (f.points.size() < 3) continue;
    for (const PointD& d : f.points) pts.push_back(toPixel(d));
    counts.push_back(int(f.points.size()));
  }
  if (counts.empty()) return {};
  const TBitmap* t = canvas_.Target();
  return polyPolygonRegion(pts.data(), counts.data(), int(counts.size()), mode, 0, t ? t->Height() : 0);
}

std::vector<PointD> MetafilePlayer::flattenBezier(PointD p0, std::span<const PointD> rest) const {
  std::vector<PointD> out{p0};
  for (size_t i = 0; i + 2 < rest.size(); i += 3) {
    // Each curve starts where the last one ended, so every three further points make one curve;
    // one or two left over are ignored.
    const PointD a = out.back(), b = rest[i], c = rest[i + 1], d = rest[i + 2];
    const double length = std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y) +
                          std::hypot(d.x - c.x, d.y - c.y);
    // One step for about two pixels of the control polygon: a length of 40 gives 20 steps. The
    // limit of 64 bounds the work for huge coordinates.
    const int steps = within(length / 2, 1, 64);
    for (int k = 1; k <= steps; ++k) {
      const double u = double(k) / steps, v = 1 - u;
      out.push_back({v * v * v * a.x + 3 * v * v * u * b.x + 3 * v * u * u * c.x + u * u * u * d.x,
                     v * v * v * a.y + 3 * v * v * u * b.y + 3 * v * u * u * c.y + u * u * u * d.y});
    }
  }
  return out;
}

// The ellipse in a logical box as device points.
std::vector<PointD> MetafilePlayer::ellipsePoints(double l, double t, double r, double b) const {
  const Affine m = transform();
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::abs(r - l) / 2, ry = std::abs(b - t) / 2;
  // The sum of both radii in device pixels sets the number of points, so radii of 50 and 30 ask
  // for 80 and a tiny ellipse still gets 8.
  const double size = std::hypot(m.a, m.b) * rx + std::hypot(m.c, m.d) * ry;
  const int steps = within(size, 8, kMaxCurveSegments);
  std::vector<PointD> pts;
  for (int i = 0; i < steps; ++i) {
    const double a = 2 * std::numbers::pi * i / steps;
    pts.push_back(m.apply({cx + rx * std::cos(a), cy - ry * std::sin(a)}));
  }
  return pts;
}

// --- drawing --------------------------------------------------------------------------------

void MetafilePlayer::moveTo(PointD p) {
  // The position is kept in logical units and mapped when used, so a mapping change before the
  // next lineTo moves that line's start. Path points are mapped at once and stay where they are.
  dc_.position = p;
  if (inPath_) path_.push_back(Figure{{map(p)}, false});
}

void MetafilePlayer::lineTo(PointD p) {
  const PointD from = dc_.position;
  dc_.position = p;
  if (inPath_) {
    // With no open figure, the line starts a new one at the old position, which is why that was
    // saved before being overwritten.
    if (path_.empty() || path_.back().closed) path_.push_back(Figure{{map(from)}, false});
    path_.back().points.push_back(map(p));
    return;
  }
  realise(true, false);
  const TPoint a = toPixel(map(from)), b = toPixel(map(p));
  // realise does not carry the current position to the canvas, so it is set before each line.
  MoveToEx(&canvas_, a.X, a.Y, nullptr);
  LineTo(&canvas_, b.X, b.Y);
}

// Neither uses nor moves the current position, unlike polylineTo.
void MetafilePlayer::polyline(std::span<const PointD> pts) {
  if (pts.size() < 2) return;
  Figure f;
  for (const PointD& p : pts) f.points.push_back(map(p));
  emit(std::move(f), false, true);
}

void MetafilePlayer::polylineTo(std::span<const PointD> pts) {
  if (pts.empty()) return;
  if (inPath_) {
    if (path_.empty() || path_.back().closed) path_.push_back(Figure{{map(dc_.position)}, false});
    for (const PointD& p : pts) path_.back().points.push_back(map(p));
  } else {
    Figure f{{map(dc_.position)}, false};
    for (const PointD& p : pts) f.points.push_back(map(p));
    drawFigures({std::move(f)}, false, true);
  }
  // Set last, because both branches above still need the old position as the start of the line.
  dc_.position = pts.back();
}

void MetafilePlayer::polyBezier(std::span<const PointD> pts, bool fromCurrent) {
  std::vector<PointD> device;
  if (fromCurrent) device.push_back(map(dc_.position));
  for (const PointD& p : pts) device.push_back(map(p));
  if (device.size() < 4) return;
  // Points that do not complete a curve are cut off: 9 points give (9 - 1) / 3 = 2 curves and 7
  // points are kept.
  const size_t curves = (device.size() - 1) / 3;
  device.resize(curves * 3 + 1);
  std::vector<PointD> flat = flattenBezier(device.front(), std::span(device).subspan(1));
  // device has the current position in front, so its last used point is one place earlier in pts:
  // 6 points give 2 curves that end at pts[5].
  if (fromCurrent) dc_.position = pts[curves * 3 - 1];
  if (inPath_ && fromCurrent) {
    if (path_.empty() || path_.back().closed) path_.push_back(Figure{{flat.front()}, false});
    // The first flattened point is skipped because it is the current position, from which the open
    // figure continues.
    path_.back().points.insert(path_.back().points.end(), flat.begin() + 1, flat.end());
    return;
  }
  emit(Figure{std::move(flat), false}, false, true);
}

void MetafilePlayer::polyPolyline(std::span<const PointD> pts, std::span<const uint32_t> counts) {
  size_t at = 0;
  for (uint32_t n : counts) {
    // at never exceeds the number of points, so the subtraction cannot wrap. A count that is too
    // large ends the call, but the lines before it are already drawn.
    if (n > pts.size() - at) return;
    polyline(pts.subspan(at, n));
    at += n;
  }
}

void MetafilePlayer::polyPolygon(std::span<const PointD> pts, std::span<const uint32_t> counts) {
  std::vector<Figure> figures;
  size_t at = 0;
  for (uint32_t n : counts) {
    // A count beyond the remaining points ends the list; the polygons collected before it are
    // still drawn.
    if (n > pts.size() - at) break;
    Figure f;
    f.closed = true;
    for (size_t i = 0; i < n; ++i) f.points.push_back(map(pts[at + i]));
    at += n;
    if (f.points.size() >= 2) figures.push_back(std::move(f));
  }
  if (figures.empty()) return;
  if (inPath_) {
    for (Figure& f : figures) path_.push_back(std::move(f));
    return;
  }
  // A single polygon goes to PolyPolygon under every transform, several only when the mapping is
  // axis-aligned. Several polygons under a rotation or shear are filled and stroked by
  // drawFigures.
  if (figures.size() == 1 || transform().axisAligned()) {
    // Whole pixels through the layer's polygon rules.
    realise(true, true);
    std::vector<TPoint> q;
    std::vector<int> n;
    for (const Figure& f : figures) {
      for (const PointD& d : f.points) q.push_back(toPixel(d));
      n.push_back(int(f.points.size()));
    }
    PolyPolygon(&canvas_, q.data(), n.data(), int(n.size()));
    return;
  }
  drawFigures(figures, true, true);
}

void MetafilePlayer::polyDraw(std::span<const PointD> pts, std::span<const uint8_t> types) {
  constexpr uint8_t PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6;
  std::vector<Figure> figures;
  auto current = [&]() -> Figure& {
    // Starts a figure at the current position, so it must be called before dc_.position is moved
    // to the new point.
    if (figures.empty() || figures.back().closed) figures.push_back(Figure{{map(dc_.position)}, false});
    return figures.back();
  };
  for (size_t i = 0; i < pts.size() && i < types.size(); ++i) {
    const uint8_t type = types[i] & ~PT_CLOSEFIGURE;
    if (type == PT_MOVETO) {
      dc_.position = pts[i];
      figures.push_back(Figure{{map(pts[i])}, false});
    } else if (type == PT_LINETO) {
      current().points.push_back(map(pts[i]));
      dc_.position = pts[i];
    } else if (type == PT_BEZIERTO && i + 2 < pts.size()) {
      Figure& f = current();
      const PointD c[3] = {map(pts[i]), map(pts[i + 1]), map(pts[i + 2])};
      std::vector<PointD> flat = flattenBezier(f.points.back(), c);
      f.points.insert(f.points.end(), flat.begin() + 1, flat.end());
      dc_.position = pts[i + 2];
      // A curve takes three points; with the loop's own step this passes all of them. The test for
      // the close flag below then reads the type of the third point.
      i += 2;
    } else {
      return;  // a malformed type list draws nothing more
    }
    if ((types[i] & PT_CLOSEFIGURE) && !figures.empty()) figures.back().closed = true;
  }
  if (inPath_) {
    for (Figure& f : figures) path_.push_back(std::move(f));
    return;
  }
  drawFigures(figures, false, true);
}

void MetafilePlayer::rectangle(double l, double t, double r, double b) {
  const Affine m = transform();
  // Upright boxes go to GDI with rounded corners. A path needs points, and a rotated or sheared
  // box is no longer a rectangle, so both become a closed figure of four mapped corners.
  if (!inPath_ && m.axisAligned()) {
    realise(true, true);
    const TPoint p = toPixel(m.apply({l, t})), q = toPixel(m.apply({r, b}));
    Rectangle(&canvas_, p.X, p.Y, q.X, q.Y);
    return;
  }
  emit(Figure{{m.apply({l, t}), m.apply({r, t}), m.apply({r, b}), m.apply({l, b})}, true}, true, true);
}

void MetafilePlayer::roundRect(double l, double t, double r, double b, double w, double h) {
  const Affine m = transform();
  if (!inPath_ && m.axisAligned()) {
    realise(true, true);
    const TPoint p = toPixel(m.apply({l, t})), q = toPixel(m.apply({r, b}));
    RoundRect(&canvas_, p.X, p.Y, q.X, q.Y, toPixel(std::abs(w * m.a)), toPixel(std::abs(h * m.d)));
    return;
  }
  // Corners as quarter ellipses of w x h.
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  // The corners cannot be larger than the box: a corner width of 30 in a box 20 wide gives rx =
  // 10, so the sides meet in a half ellipse.
  const double rx = std::min(std::abs(w), r - l) / 2, ry = std::min(std::abs(h), b - t) / 2;
  Figure f;
  f.closed = true;
  // The centres follow the quadrants from top right counter-clockwise, so that corner k covers the
  // angles from k * 90 to (k + 1) * 90 degrees and the outline runs on without crossing itself.
  const PointD centres[4] = {{r - rx, t + ry}, {l + rx, t + ry}, {l + rx, b - ry}, {r - rx, b - ry}};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i <= 8; ++i) {
      const double a = (k + i / 8.0) * std::numbers::pi / 2;
      f.points.push_back(m.apply({centres[k].x + rx * std::cos(a), centres[k].y - ry * std::sin(a)}));
    }
  emit(std::move(f), true, true);
}

void MetafilePlayer::ellipse(double l, double t, double r, double b) {
  const Affine m = transform();
  if (!inPath_ && m.axisAligned()) {
    realise(true, true);
    const TPoint p = toPixel(m.apply({l, t})), q = toPixel(m.apply({r, b}));
    Ellipse(&canvas_, p.X, p.Y, q.X, q.Y);
    return;
  }
  emit(Figure{ellipsePoints(l, t, r, b), true}, true, true);
}

void MetafilePlayer::arc(Arc kind, double l, double t, double r, double b, PointD start, PointD end) {
  const Affine m = transform();
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::abs(r - l) / 2, ry = std::abs(b - t) / 2;
  if (rx == 0 || ry == 0) return;
  // Angles of the radials through start and end, counter-clockwise with y pointing down.
  const double a0 = std::atan2(-(start.y - cy) / ry, (start.x - cx) / rx);
  // Dividing by the radii turns the ellipse into a unit circle, so the angles fit the cosine and
  // sine used for its points. In a box 0, 0, 100, 50 the point (50, 0) gives atan2(1, 0), which is
  // 90 degrees.
  const double a1 = std::atan2(-(end.y - cy) / ry, (end.x - cx) / rx);
  // The direction is meant as seen on the device, while the angles are logical; a mirroring map
  // reverses the sense.
  const bool clockwise = (dc_.arcDirection == AD_CLOCKWISE) != (m.det() < 0);
  // From 0 to 90 degrees the sweep is 90 counter-clockwise and -270 clockwise. Equal angles give a
  // full turn, because the loops below also move a sweep of 0.
  double sweep = a1 - a0;
  if (clockwise) {
    while (sweep >= 0) sweep -= 2 * std::numbers::pi;
  } else {
    while (sweep <= 0) sweep += 2 * std::numbers::pi;
  }
  // The arc ends on the ellipse, whereas end only names a direction from the centre. ArcTo leaves
  // the current position here.
  const PointD last{cx + rx * std::cos(a1), cy - ry * std::sin(a1)};
  if (!inPath_ && m.axisAligned()) {
    realise(true, kind == Arc::Chord || kind == Arc::Pie);
    const TPoint p = toPixel(m.apply({l, t})), q = toPixel(m.apply({r, b}));
    const TPoint s = toPixel(m.apply(start)), e = toPixel(m.apply(end));
    switch (kind) {
      case Arc::Open: ::Arc(&canvas_, p.X, p.Y, q.X, q.Y, s.X, s.Y, e.X, e.Y); break;
      case Arc::To: {
        const TPoint from = toPixel(m.apply(dc_.position));
        // ArcTo joins the arc to the current position with a line, so the canvas has to be given
        // that position first.
        MoveToEx(&canvas_, from.X, from.Y, nullptr);
        ArcTo(&canvas_, p.X, p.Y, q.X, q.Y, s.X, s.Y, e.X, e.Y);
        dc_.position = last;
        break;
      }
      case Arc::Chord: Chord(&canvas_, p.X, p.Y, q.X, q.Y, s.X, s.Y, e.X, e.Y); break;
      case Arc::Pie: Pie(&canvas_, p.X, p.Y, q.X, q.Y, s.X, s.Y, e.X, e.Y); break;
    }
    return;
  }
  const double size = std::hypot(m.a, m.b) * rx + std::hypot(m.c, m.d) * ry;
  // The number of points for the whole ellipse, cut down to the share that is swept: radii of 50
  // and 30 pixels over a quarter turn give 20 steps.
  const int steps = within(size * std::abs(sweep) / (2 * std::numbers::pi), 4, kMaxCurveSegments);
  Figure f;
  if (kind == Arc::To) f.points.push_back(m.apply(dc_.position));
  for (int i = 0; i <= steps; ++i) {
    const double a = a0 + sweep * i / steps;
    f.points.push_back(m.apply({cx + rx * std::cos(a), cy - ry * std::sin(a)}));
  }
  // The centre makes the closing line run along both radials; a chord closes straight from its end
  // to its start.
  if (kind == Arc::Pie) f.points.push_back(m.apply({cx, cy}));
  f.closed = kind == Arc::Chord || kind == Arc::Pie;
  if (kind == Arc::To) {
    dc_.position = last;
    if (inPath_) {
      if (path_.empty() || path_.back().closed) path_.push_back(Figure{{f.points.front()}, false});
      // The first point is left out because the open figure already continues from the current
      // position.
      path_.back().points.insert(path_.back().points.end(), f.points.begin() + 1, f.points.end());
      return;
    }
  }
  // Read before f is moved from. It also serves as the fill flag: chords and pies are filled, open
  // arcs are not.
  const bool closed = f.closed;
  emit(std::move(f), closed, true);
}

void MetafilePlayer::angleArc(PointD centre, double radius, double startDeg, double sweepDeg) {
  const Affine m = transform();
  const double a0 = startDeg * std::numbers::pi / 180, sweep = sweepDeg * std::numbers::pi / 180;
  if (!std::isfinite(a0 + sweep + radius)) return;
  const double size = std::sqrt(std::abs(m.det())) * std::abs(radius);
  // At least one step, so a sweep of 0 still gives points for the line. Sweeps of more than a full
  // turn get more steps, up to the limit.
  const int steps = within(size * std::abs(sweep) / (2 * std::numbers::pi), 1, kMaxCurveSegments);
  std::vector<PointD> pts;
  for (int i = 0; i <= steps; ++i) {
    const double a = a0 + sweep * i / steps;
    pts.push_back({centre.x + radius * std::cos(a), centre.y - radius * std::sin(a)});
  }
  // The points are still logical; polylineTo maps them, joins them to the current position and
  // moves that to the end of the arc.
  polylineTo(pts);
}

void MetafilePlayer::setPixel(PointD p, COLORREF c) {
  // No pen or brush is needed, but this also puts the clip in force.
  realise(false, false);
  const TPoint q = toPixel(map(p));
  SetPixel(&canvas_, q.X, q.Y, color(c));
}

void MetafilePlayer::patBlt(double x, double y, double w, double h, DWORD rop) {
  const Affine m = transform();
  // PatBlt fills only upright rectangles, so nothing is drawn under a rotated or sheared mapping.
  if (!m.axisAligned()) return;
  realise(false, true);
  // Both corners are rounded and the size is taken from their difference, so neighbouring blocks
  // share an edge without gap or overlap. A mirroring map gives a negative size.
  const TPoint a = toPixel(m.apply({x, y})), b = toPixel(m.apply({x + w, y + h}));
  PatBlt(&canvas_, a.X, a.Y, b.X - a.X, b.Y - a.Y, rop);
}

}  // namespace vep::gfx::detail
