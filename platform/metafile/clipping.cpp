// Regions, clipping and paths of the metafile player.
#include <algorithm>

#include "platform/metafile/internal.h"
#include "platform/regions.h"

namespace vep::gfx::detail {

// Turns the rectangles of metafile records into device-pixel regions, keeps the player's clip, and
// records and uses up paths. A record's rectangles become one region in regionOf; the clip calls
// merge it into dc_.clip through setClip, and the region drawing calls paint, frame or invert it
// on the canvas. A path moves through two flags: beginPath starts recording, endPath makes the
// figures ready, and a fill, stroke or clip selection then consumes them. Those calls do nothing
// unless endPath came first.
Region MetafilePlayer::regionOf(const std::vector<TRect>& rects, bool logical) const {
  const Affine m = logical ? transform() : output_;
  std::vector<Region> parts;
  parts.reserve(rects.size());
  for (const TRect& q : rects) {
    const PointD c[4] = {m.apply({double(q.Left), double(q.Top)}), m.apply({double(q.Right), double(q.Top)}),
                         m.apply({double(q.Right), double(q.Bottom)}), m.apply({double(q.Left), double(q.Bottom)})};
    if (m.axisAligned()) {
      const TPoint a = toPixel(c[0]), b = toPixel(c[2]);
      // Two opposite corners are enough here, but a negative scale swaps them: with a = -1, Left
      // 10 and Right 20 map to -10 and -20, so min and max restore the order.
      parts.push_back(Region::fromRect(TRect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y))));
    } else {
      const TPoint pts[4] = {toPixel(c[0]), toPixel(c[1]), toPixel(c[2]), toPixel(c[3])};
      parts.push_back(polygonRegion(pts, 4, ALTERNATE));
    }
  }
  // Merged in pairs, so that a region of many rectangles costs n log n, not n squared.
  while (parts.size() > 1) {
    std::vector<Region> next;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(Region::combine(parts[i], parts[i + 1], RGN_OR));
    // An odd region is carried over to the next round: 5 parts become 3, then 2, then 1.
    if (parts.size() % 2) next.push_back(std::move(parts.back()));
    parts = std::move(next);
  }
  return parts.empty() ? Region() : std::move(parts.front());
}

void MetafilePlayer::setClip(std::optional<Region> r, int mode) {
  if (mode == RGN_COPY) {
    // An empty optional removes the clip here; with the other modes it changes nothing.
    dc_.clip = std::move(r);
    return;
  }
  if (!r) return;
  // No clip yet means the whole surface.
  const TBitmap* t = canvas_.Target();
  const Region all = Region::fromRect(TRect(0, 0, t ? t->Width() : 0, t ? t->Height() : 0));
  dc_.clip = Region::combine(dc_.clip ? *dc_.clip : all, *r, mode);
}

void MetafilePlayer::intersectClipRect(double l, double t, double r, double b) {
  setClip(regionOf({TRect(toPixel(l), toPixel(t), toPixel(r), toPixel(b))}, true), RGN_AND);
}

void MetafilePlayer::excludeClipRect(double l, double t, double r, double b) {
  setClip(regionOf({TRect(toPixel(l), toPixel(t), toPixel(r), toPixel(b))}, true), RGN_DIFF);
}

// A null list with RGN_COPY lifts the clip, while an empty list makes an empty region, which clips
// everything away.
void MetafilePlayer::selectClip(const std::vector<TRect>* rects, bool logical, int mode) {
  if (mode < RGN_AND || mode > RGN_COPY) return;
  setClip(rects ? std::optional<Region>(regionOf(*rects, logical)) : std::nullopt, mode);
}

void MetafilePlayer::offsetClip(double dx, double dy) {
  if (!dc_.clip) return;
  const Affine m = transform();
  // An offset is a distance, so e and f are left out: at scale 2 with a translation of 100, a dx
  // of 10 moves the clip by 20, not 120.
  dc_.clip->offset(toPixel(m.a * dx + m.c * dy), toPixel(m.b * dx + m.d * dy));
}

void MetafilePlayer::fillRegion(const std::vector<TRect>& rects, uint32_t brushIndex, bool selectedBrush) {
  const MfObject saved = dc_.brush;
  if (!selectedBrush) {
    const MfObject* b = object(brushIndex);
    if (!b || b->kind != MfObject::Kind::Brush) return;
    dc_.brush = *b;
  }
  realise(false, true);
  // The record's brush is lent to dc_ only while realise runs, so the selected brush is back for
  // the next record.
  dc_.brush = saved;
  Painter p(canvas_);
  if (p.ok()) p.fillRegion(regionOf(rects, true), canvas_.State().brush, canvas_.State().rop2);
}

void MetafilePlayer::frameRegion(const std::vector<TRect>& rects, uint32_t brushIndex, int w, int h) {
  const MfObject* b = object(brushIndex);
  if (!b || b->kind != MfObject::Kind::Brush) return;
  const MfObject saved = dc_.brush;
  dc_.brush = *b;
  realise(false, true);
  dc_.brush = saved;
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  // FrameRgn takes a region handle, so an empty region object is made and its contents replaced;
  // this call owns the handle and deletes it below.
  if (GdiObject* o = findObject(rgn, ObjectKind::Region)) o->region = regionOf(rects, true);
  const Affine m = transform();
  FrameRgn(&canvas_, rgn, brush_, std::clamp(toPixel(std::abs(w * m.a)), 1, 1024), std::clamp(toPixel(std::abs(h * m.d)), 1, 1024));
  DeleteObject(rgn);
}

void MetafilePlayer::invertRegion(const std::vector<TRect>& rects) {
  realise(false, false);
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  if (GdiObject* o = findObject(rgn, ObjectKind::Region)) o->region = regionOf(rects, true);
  InvertRgn(&canvas_, rgn);
  DeleteObject(rgn);
}

// --- paths ----------------------------------------------------------------------------------

void MetafilePlayer::beginPath() {
  inPath_ = true;
  pathReady_ = false;
  path_.clear();
}

void MetafilePlayer::endPath() {
  if (!inPath_) return;
  inPath_ = false;
  pathReady_ = true;
}

void MetafilePlayer::abortPath() {
  inPath_ = false;
  pathReady_ = false;
  path_.clear();
}

void MetafilePlayer::closeFigure() {
  if (inPath_ && !path_.empty()) path_.back().closed = true;
}

void MetafilePlayer::fillPath() {
  if (!pathReady_) return;
  // The figures are moved out before abortPath, which clears path_ and both flags, so one ended
  // path is drawn once.
  std::vector<Figure> figures = std::move(path_);
  abortPath();
  // Filling needs closed figures; strokePath leaves open ones open.
  for (Figure& f : figures) f.closed = true;
  drawFigures(figures, true, false);
}

void MetafilePlayer::strokePath() {
  if (!pathReady_) return;
  std::vector<Figure> figures = std::move(path_);
  abortPath();
  drawFigures(figures, false, true);
}

void MetafilePlayer::strokeAndFillPath() {
  if (!pathReady_) return;
  std::vector<Figure> figures = std::move(path_);
  abortPath();
  for (Figure& f : figures) f.closed = true;
  drawFigures(figures, true, true);
}

void MetafilePlayer::selectClipPath(int mode) {
  if (!pathReady_ || mode < RGN_AND || mode > RGN_COPY) return;
  // Must run before abortPath empties path_. A mode out of range has already returned above, with
  // the path still ready.
  Region r = figuresRegion(path_, dc_.polyFillMode);
  abortPath();
  setClip(std::move(r), mode);
}

}  // namespace vep::gfx::detail
