// Antialiased, semi-transparent drawing: shapes are rendered by the toolkit into
// an overlay and blended into the canvas's target through its clip region, so
// every pixel format and clipping work the same way as for our own shapes.
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/internal.h"

namespace vep::gfx {
namespace {

using detail::Painter;

QPen qtPen(const SmoothPen& p) {
  QPen q(QColor::fromRgba(p.Color));
  // The toolkit refuses widths from 2^15 on (and would draw one pixel): wider
  // pens cover more than any surface anyway, so they draw at its widest.
  q.setWidthF(std::clamp(p.Width, 0.0, 32767.0));
  constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  q.setStyle(kStyles[int(p.Dash)]);
  constexpr Qt::PenJoinStyle kJoins[] = {Qt::MiterJoin, Qt::BevelJoin, Qt::RoundJoin};
  q.setJoinStyle(kJoins[int(p.Join)]);
  q.setCapStyle(Qt::FlatCap);
  return q;
}

// A pen or brush with no opacity leaves every pixel as it is: its shapes are
// skipped whole.
bool isClear(const SmoothPen& p) { return qAlpha(p.Color) == 0; }
bool isClear(const SmoothBrush& b) { return qAlpha(b.Color) == 0 && (!b.Hatched || qAlpha(b.BackColor) == 0); }

// Fills with the brush: hatched brushes paint their background colour first.
void fillWith(QPainter& qp, const SmoothBrush& b, const QPainterPath& path) {
  if (!b.Hatched) {
    qp.fillPath(path, QColor::fromRgba(b.Color));
    return;
  }
  constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                         Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
  qp.fillPath(path, QColor::fromRgba(b.BackColor));
  qp.fillPath(path, QBrush(QColor::fromRgba(b.Color), kHatches[int(b.Hatch)]));
}

// Where a stroke can put ink (logical coordinates): within Reach of its
// segments, and within each corner's own reach where they join. The reaches
// cover the pen's half width, its joins, antialiasing and the toolkit's
// flattening of curves, so the overlay is only read and cleared there instead
// of over the whole box of a thin outline.
struct Outline {
  std::vector<QLineF> segments;
  double reach = 0;
  struct Corner {
    QPointF at;
    double reach;
  };
  std::vector<Corner> corners;
};

// The pixels of each row of an overlay that an outline reaches, to be read
// after its shape is drawn: a bit each, row by row. All 0 between shapes: a
// row's bits are cleared as they are read.
struct Marks {
  int words = 0;  // per row
  std::vector<uint64_t> bits;
  uint64_t* row(int j) { return bits.data() + size_t(j) * size_t(words); }
  // Marks pixels i0 … i1 of row j.
  void mark(int j, int i0, int i1) {
    uint64_t* r = row(j);
    const int w0 = i0 >> 6, w1 = i1 >> 6;
    const uint64_t first = ~uint64_t(0) << (i0 & 63), last = ~uint64_t(0) >> (63 - (i1 & 63));
    if (w0 == w1) {
      r[w0] |= first & last;
      return;
    }
    r[w0] |= first;
    std::fill(r + w0 + 1, r + w1, ~uint64_t(0));
    r[w1] |= last;
  }
  // Calls take(i0, i1) for each run [i0, i1) of marked pixels of row j, whose
  // bits it clears.
  template <class Take>
  void takeRuns(int j, int width, Take&& take) {
    uint64_t* r = row(j);
    int start = -1;  // of a run still open at the end of a word
    for (int w = 0; w < words; ++w) {
      const uint64_t b = r[w];
      if (!b && start < 0) continue;
      r[w] = 0;
      for (int at = 0; at < 64;) {
        if (start < 0) {
          const uint64_t ones = b >> at;
          if (!ones) break;
          at += std::countr_zero(ones);
          start = w * 64 + at;
        }
        const uint64_t zeros = ~b >> at;
        if (!zeros) break;  // the run goes on into the next word
        at += std::countr_zero(zeros);
        take(start, w * 64 + at);
        start = -1;
      }
    }
    if (start >= 0) take(start, width);
  }
};

// Marks the pixels of the width x height overlay within reach of the outline,
// shifted by (dx, dy) into the overlay's pixels.
void markOutline(Marks& marks, int width, int height, const Outline& outline, double dx, double dy) {
  // The whole pixel v falls in, v kept to a pixel beyond either end of 0 … hi
  // (from -1 on, truncation is the floor).
  auto pixelAt = [](double v, int hi) { return int(std::clamp(v, -1.0, double(hi) + 1) + 1) - 1; };
  auto segment = [&](double ax, double ay, double bx, double by, double r) {
    if (ay > by) std::swap(ax, bx), std::swap(ay, by);
    const int j0 = std::max(0, pixelAt(ay - r, height)), j1 = std::min(height - 1, pixelAt(by + r, height));
    // Rows first … last, each from xa to xb.
    auto mark = [&](int first, int last, double xa, double xb) {
      const int i0 = std::max(0, pixelAt(std::min(xa, xb) - r, width));
      const int i1 = std::min(width - 1, pixelAt(std::max(xa, xb) + r, width));
      if (i0 <= i1)
        for (int j = first; j <= last; ++j) marks.mark(j, i0, i1);
    };
    // A segment too steep for its slope to be a number counts whole on each
    // row; so does a level or upright one.
    const double slope = by > ay ? (bx - ax) / (by - ay) : 0;
    if (!(by > ay && std::isfinite(slope)) || ax == bx) {
      mark(j0, j1, ax, bx);
      return;
    }
    // Each row takes the part of the segment within reach of its band [j, j + 1).
    for (int j = j0; j <= j1; ++j)
      mark(j, j, ax + slope * (std::clamp(j - r, ay, by) - ay), ax + slope * (std::clamp(j + 1 + r, ay, by) - ay));
  };
  for (const QLineF& s : outline.segments) segment(s.x1() + dx, s.y1() + dy, s.x2() + dx, s.y2() + dy, outline.reach);
  for (const Outline::Corner& c : outline.corners)
    segment(c.at.x() + dx, c.at.y() + dy, c.at.x() + dx, c.at.y() + dy, c.reach);
}

// Premultiplied source over the destination.
inline int mix(int a, int src, int dst) { return std::min(255, src + (dst * (255 - a) + 127) / 255); }

// Blends n overlay pixels over colour bytes (B, G, R, and a fourth one cleared
// when Bytes is 4) in place and clears them: an opaque source replaces the
// bytes, a translucent one is mixed in, an untouched one (0, premultiplied
// transparent) leaves them. Four pixels at a time where all four are
// untouched or all opaque. True when any was written.
template <int Bytes>
bool blendColourBytes(QRgb* src, uint8_t* d, int n) {
  bool written = false;
  auto one = [&](QRgb s, uint8_t* to) {
    const int a = int(s >> 24);
    if (a == 255) {
      to[0] = uint8_t(s), to[1] = uint8_t(s >> 8), to[2] = uint8_t(s >> 16);
    } else if (a != 0) {
      to[0] = uint8_t(mix(a, qBlue(s), to[0]));
      to[1] = uint8_t(mix(a, qGreen(s), to[1]));
      to[2] = uint8_t(mix(a, qRed(s), to[2]));
    } else {
      return;
    }
    if constexpr (Bytes == 4) to[3] = 0;  // as a colour written by value
    written = true;
  };
  for (; n >= 4; n -= 4, src += 4, d += 4 * Bytes) {
    const QRgb s0 = src[0], s1 = src[1], s2 = src[2], s3 = src[3];
    if ((s0 | s1 | s2 | s3) == 0) continue;
    std::fill(src, src + 4, QRgb(0));
    if ((s0 & s1 & s2 & s3) >> 24 == 255 && std::endian::native == std::endian::little) {
      // The four colours' bytes, written at once.
      if constexpr (Bytes == 3) {
        const uint64_t low = (s0 & 0xFFFFFF) | uint64_t(s1 & 0xFFFFFF) << 24 | uint64_t(s2 & 0xFFFF) << 48;
        const uint32_t high = (s2 >> 16 & 0xFF) | (s3 & 0xFFFFFF) << 8;
        std::memcpy(d, &low, 8);
        std::memcpy(d + 8, &high, 4);
      } else {
        const uint32_t four[4] = {s0 & 0xFFFFFF, s1 & 0xFFFFFF, s2 & 0xFFFFFF, s3 & 0xFFFFFF};
        std::memcpy(d, four, 16);
      }
      written = true;
      continue;
    }
    one(s0, d), one(s1, d + Bytes), one(s2, d + 2 * Bytes), one(s3, d + 3 * Bytes);
  }
  for (; n > 0; --n, ++src, d += Bytes)
    if (*src) one(*src, d), *src = 0;
  return written;
}

// Overlays are kept from shape to shape on each thread, all transparent (0)
// between shapes: what a shape's drawing touched is cleared after it is read.
// Larger ones than this are given back after use.
constexpr size_t kKeptPixels = size_t(1) << 22;

// An overlay whose painter stays open from shape to shape, so that what the
// toolkit sets up for painting on a picture is done once, not per shape. A
// shape is drawn into its top-left corner, unclipped: only a shape whose ink
// stays in its box is drawn here, and the toolkit draws it just as into a
// picture of the box's size.
class OpenOverlay {
 public:
  // The painter, its picture at least width x height pixels.
  QPainter& painter(int width, int height) {
    if (width > width_ || height > height_) {
      // Grown in steps of 64 pixels, so that a few sizes serve every shape.
      const int w = (std::max(width, width_) + 63) / 64 * 64, h = (std::max(height, height_) + 63) / 64 * 64;
      painter_.reset();
      image_.reset();
      memory_.reset(new QRgb[size_t(w) * size_t(h)]());
      width_ = w, height_ = h;
      image_.emplace(reinterpret_cast<uchar*>(memory_.get()), w, h, qsizetype(w) * qsizetype(sizeof(QRgb)),
                     QImage::Format_ARGB32_Premultiplied);
      painter_.emplace(&*image_);
    }
    return *painter_;
  }
  QRgb* pixels() const { return memory_.get(); }
  int stride() const { return width_; }
  // After a shape: a large overlay is given back.
  void end() {
    if (size_t(width_) * size_t(height_) <= kKeptPixels) return;
    painter_.reset();
    image_.reset();
    memory_.reset();
    width_ = height_ = 0;
  }

 private:
  // Declared in the order they are made: the painter ends first.
  std::unique_ptr<QRgb[]> memory_;
  int width_ = 0, height_ = 0;
  std::optional<QImage> image_;
  std::optional<QPainter> painter_;
};

// Renders `draw` (in logical coordinates, pixel centres on integers) over the
// logical box `bounds` and blends the result into the canvas; with an outline
// only the pixels near it are read. The ink reaches no farther past the bounds
// than inkReach less two pixels.
void render(TCanvas* canvas, bool antialias, QRectF bounds, double margin, double inkReach,
            const std::function<void(QPainter&)>& draw, const Outline* outline = nullptr) {
  if (!canvas) return;
  Painter p(*canvas);
  if (!p.ok()) return;
  const TPoint origin = canvas->State().origin;
  QRectF device = bounds.normalized().translated(origin.X, origin.Y).adjusted(-margin, -margin, margin, margin);
  const QRect box = device.toAlignedRect().adjusted(-2, -2, 2, 2);
  const QRect area = box & QRect(0, 0, p.target().Width(), p.target().Height());
  if (area.isEmpty()) return;
  const int overlayWidth = area.width(), overlayHeight = area.height();
  // Our pixel (x, y) is the toolkit's square from x to x + 1; its centre is at +0.5.
  const double shiftX = origin.X - area.left() + 0.5, shiftY = origin.Y - area.top() + 0.5;
  // A shape wholly on the target whose ink stays in its box is drawn on the
  // open overlay; any other into one of its box's size, which clips it.
  thread_local OpenOverlay open;
  thread_local std::vector<QRgb> memory;
  const bool opened = area == box && inkReach <= margin + 2;
  QRgb* overlay = nullptr;
  size_t stride = 0;
  if (opened) {
    QPainter& qp = open.painter(overlayWidth, overlayHeight);
    qp.setRenderHint(QPainter::Antialiasing, antialias);
    qp.resetTransform();
    qp.translate(shiftX, shiftY);
    draw(qp);
    overlay = open.pixels(), stride = size_t(open.stride());
  } else {
    const size_t pixels = size_t(overlayWidth) * size_t(overlayHeight);
    if (memory.size() < pixels) memory.resize(pixels);
    QImage image(reinterpret_cast<uchar*>(memory.data()), overlayWidth, overlayHeight,
                 qsizetype(overlayWidth) * qsizetype(sizeof(QRgb)), QImage::Format_ARGB32_Premultiplied);
    QPainter qp(&image);
    qp.setRenderHint(QPainter::Antialiasing, antialias);
    qp.translate(shiftX, shiftY);
    draw(qp);
    overlay = memory.data(), stride = size_t(overlayWidth);
  }
  thread_local Marks marks;
  if (outline) {
    marks.words = (overlayWidth + 63) / 64;
    const size_t words = size_t(marks.words) * size_t(overlayHeight);
    if (marks.bits.size() < words) marks.bits.resize(words);
    markOutline(marks, overlayWidth, overlayHeight, *outline, shiftX, shiftY);
  }
  TBitmap& t = p.target();
  // Colour bytes (B, G, R) are blended in place; other formats go through their colours.
  const TPixelFormat format = t.PixelFormat();
  const int bytes = format == pf24bit ? 3 : (format == pf32bit || format == pfDevice) ? 4 : 0;
  bool written = false;
  for (int j = 0; j < overlayHeight; ++j) {
    QRgb* row = overlay + size_t(j) * stride;
    const int y = area.top() + j, left = area.left();
    uint8_t* line = nullptr;
    auto blend = [&](int x0, int x1) {
      QRgb* src = row + (x0 - left);
      if (bytes) {
        if (!line) line = t.ScanLine(y);
        uint8_t* d = line + size_t(x0) * size_t(bytes);
        written |= bytes == 3 ? blendColourBytes<3>(src, d, x1 - x0) : blendColourBytes<4>(src, d, x1 - x0);
        return;
      }
      for (int x = x0; x < x1; ++x, ++src) {
        const QRgb s = *src;
        const int a = qAlpha(s);
        if (a == 0) continue;
        written = true;
        const COLORREF d = t.GetPixelColor(x, y);
        t.SetPixelColor(x, y,
                        COLORREF(RGB(mix(a, qRed(s), GetRValue(d)), mix(a, qGreen(s), GetGValue(d)),
                                     mix(a, qBlue(s), GetBValue(d)))));
      }
    };
    // The run of pixels [c0, c1): blended where visible, then cleared for the
    // next shape (colour bytes are blended whole without a clip region, and
    // cleared as they are).
    auto take = [&](int c0, int c1) {
      p.visible(y, left + c0, left + c1, blend);
      if (!bytes || p.state().clip) std::fill(row + c0, row + c1, QRgb(0));
    };
    if (outline)
      marks.takeRuns(j, overlayWidth, take);
    else
      take(0, overlayWidth);
  }
  if (written) p.markWritten();
  open.end();
  if (memory.size() > kKeptPixels) std::vector<QRgb>().swap(memory);
  if (marks.bits.size() > kKeptPixels / 64) std::vector<uint64_t>().swap(marks.bits);
}

QPolygonF polygonOf(const std::vector<TPoint>& points) {
  QPolygonF poly;
  for (const TPoint& pt : points) poly << QPointF(pt.X, pt.Y);
  return poly;
}

QPainterPath pathOf(const SmoothPath& path) {
  QPainterPath q;
  bool first = true;
  for (const SmoothPath::Segment& s : path.Segments()) {
    if (s.arc) {
      // Our angles run clockwise on screen; the toolkit's counter-clockwise.
      QRectF box(s.a, s.b, s.c, s.d);
      QPainterPath arc;
      arc.arcMoveTo(box, -s.e);
      if (first)
        q.arcMoveTo(box, -s.e);
      else
        q.lineTo(arc.currentPosition());
      q.arcTo(box, -s.e, -s.f);
    } else {
      if (first)
        q.moveTo(s.a, s.b);
      else
        q.lineTo(s.a, s.b);
      q.lineTo(s.c, s.d);
    }
    first = false;
  }
  return q;
}

double marginOf(const SmoothPen& pen) { return pen.Width / 2 + 2; }

// How far from its path a pen can put ink, plus two pixels for antialiasing
// and rounding: half its width along a side (a hairline is one pixel wide),
// and at a join as far as the join reaches: a miter up to twice the width (the
// toolkit's miter limit).
double inkWidthOf(const SmoothPen& pen) { return std::max(1.0, std::clamp(pen.Width, 0.0, 32767.0)); }
double sideReachOf(const SmoothPen& pen) { return inkWidthOf(pen) / 2 + 2; }
double cornerReachOf(const SmoothPen& pen) {
  const double w = inkWidthOf(pen);
  return (pen.Join == LineJoin::Miter ? 2 * w : w / 2) + 2;
}
// The reach of the join at `at` between the sides from `from` and to `to`: a
// miter stops at the tip where the sides' outer edges meet, half the width
// over the sine of half the angle between the sides, if that comes first.
double cornerReachOf(const SmoothPen& pen, QPointF from, QPointF at, QPointF to) {
  const double most = cornerReachOf(pen);
  if (pen.Join != LineJoin::Miter) return most;
  const QPointF u = from - at, v = to - at;
  const double lengths = std::hypot(u.x(), u.y()) * std::hypot(v.x(), v.y());
  if (!(lengths > 0)) return most;
  const double cosine = std::clamp((u.x() * v.x() + u.y() * v.y()) / lengths, -1.0, 1.0);
  const double sineOfHalf = std::sqrt((1 - cosine) / 2);
  return sineOfHalf > 0 ? std::min(most, inkWidthOf(pen) / 2 / sineOfHalf + 2) : most;
}

// The outline of a polyline (closed: back to its first point), its corners
// where two of its sides meet; nullptr when a point is not a number (the
// whole box is read then).
const Outline* outlineOf(Outline& o, const SmoothPen& pen, const QPolygonF& points, bool closed) {
  o.reach = sideReachOf(pen);
  for (const QPointF& q : points)
    if (!std::isfinite(q.x()) || !std::isfinite(q.y())) return nullptr;
  const qsizetype n = points.size();
  for (qsizetype i = 1; i < n; ++i) o.segments.emplace_back(points[i - 1], points[i]);
  if (closed && n > 2) o.segments.emplace_back(points.back(), points.front());
  const qsizetype ends = closed ? 0 : 1;
  for (qsizetype i = ends; i < n - ends; ++i)
    o.corners.push_back({points[i], cornerReachOf(pen, points[(i + n - 1) % n], points[i], points[(i + 1) % n])});
  return &o;
}

// The outline of the ellipse in the box (or of any arc of it): a polygon of 32
// points on it. The toolkit draws it as a curve, with joins all along, so the
// sides reach as far as corners, grown by how far the chords fall inside.
const Outline* ellipseOutlineOf(Outline& o, const SmoothPen& pen, double x, double y, double w, double h) {
  constexpr int kPoints = 32;
  const double cx = x + w / 2, cy = y + h / 2, rx = std::fabs(w) / 2, ry = std::fabs(h) / 2;
  QPolygonF points;
  for (int i = 0; i < kPoints; ++i) {
    const double t = 2 * 3.141592653589793 * i / kPoints;
    points << QPointF(cx + rx * std::cos(t), cy + ry * std::sin(t));
  }
  const Outline* result = outlineOf(o, pen, points, true);
  o.reach = cornerReachOf(pen) + 0.01 * std::max(rx, ry);
  o.corners.clear();
  return result && std::isfinite(o.reach) ? result : nullptr;
}

// Strokes with the pen (and no brush) what `draw` draws within the bounds.
void strokeWith(TCanvas* canvas, bool antialias, const SmoothPen& pen, QRectF bounds, const Outline* outline,
                const std::function<void(QPainter&)>& draw) {
  if (isClear(pen)) return;
  double inkReach = cornerReachOf(pen);
  if (outline) {
    inkReach = outline->reach;
    for (const Outline::Corner& c : outline->corners) inkReach = std::max(inkReach, c.reach);
  }
  render(
      canvas, antialias, bounds, marginOf(pen), inkReach,
      [&](QPainter& qp) {
        qp.setPen(qtPen(pen));
        qp.setBrush(Qt::NoBrush);
        draw(qp);
      },
      outline);
}

// Fills the path with the brush.
void fillShape(TCanvas* canvas, bool antialias, const SmoothBrush& brush, QRectF bounds,
               const std::function<QPainterPath()>& path) {
  if (isClear(brush)) return;
  // A fill's antialiased edge is within a pixel of the path.
  render(canvas, antialias, bounds, 1, 3, [&](QPainter& qp) { fillWith(qp, brush, path()); });
}

}  // namespace

void SmoothPath::AddArc(double x, double y, double w, double h, double startAngle, double sweepAngle) {
  segments_.push_back({true, x, y, w, h, startAngle, sweepAngle});
}

void SmoothPath::AddLine(double x1, double y1, double x2, double y2) {
  segments_.push_back({false, x1, y1, x2, y2, 0, 0});
}

SmoothPainter::SmoothPainter(TCanvas* canvas) : canvas_(canvas) {}

void SmoothPainter::DrawLine(const SmoothPen& pen, double x1, double y1, double x2, double y2) {
  Outline o;
  const Outline* outline = outlineOf(o, pen, QPolygonF({QPointF(x1, y1), QPointF(x2, y2)}), false);
  strokeWith(canvas_, antialias_, pen, QRectF(QPointF(x1, y1), QPointF(x2, y2)), outline,
             [&](QPainter& qp) { qp.drawLine(QPointF(x1, y1), QPointF(x2, y2)); });
}

void SmoothPainter::DrawLines(const SmoothPen& pen, const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  QPolygonF poly = polygonOf(points);
  Outline o;
  const Outline* outline = outlineOf(o, pen, poly, false);
  strokeWith(canvas_, antialias_, pen, poly.boundingRect(), outline, [&](QPainter& qp) { qp.drawPolyline(poly); });
}

void SmoothPainter::FillRectangle(const SmoothBrush& brush, double x, double y, double w, double h) {
  QRectF r(x, y, w, h);
  fillShape(canvas_, antialias_, brush, r, [&] {
    QPainterPath path;
    path.addRect(r);
    return path;
  });
}

void SmoothPainter::DrawRectangle(const SmoothPen& pen, double x, double y, double w, double h) {
  QRectF r(x, y, w, h);
  Outline o;
  const Outline* outline =
      outlineOf(o, pen, QPolygonF({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h)}), true);
  strokeWith(canvas_, antialias_, pen, r, outline, [&](QPainter& qp) { qp.drawRect(r); });
}

void SmoothPainter::FillEllipse(const SmoothBrush& brush, double x, double y, double w, double h) {
  QRectF r(x, y, w, h);
  fillShape(canvas_, antialias_, brush, r, [&] {
    QPainterPath path;
    path.addEllipse(r);
    return path;
  });
}

void SmoothPainter::DrawEllipse(const SmoothPen& pen, double x, double y, double w, double h) {
  QRectF r(x, y, w, h);
  Outline o;
  const Outline* outline = ellipseOutlineOf(o, pen, x, y, w, h);
  strokeWith(canvas_, antialias_, pen, r, outline, [&](QPainter& qp) { qp.drawEllipse(r); });
}

void SmoothPainter::FillPolygon(const SmoothBrush& brush, const std::vector<TPoint>& points, int fillMode) {
  if (points.size() < 3) return;
  QPolygonF poly = polygonOf(points);
  fillShape(canvas_, antialias_, brush, poly.boundingRect(), [&] {
    QPainterPath path;
    path.addPolygon(poly);
    path.closeSubpath();
    path.setFillRule(fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return path;
  });
}

void SmoothPainter::DrawPolygon(const SmoothPen& pen, const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  QPolygonF poly = polygonOf(points);
  Outline o;
  const Outline* outline = outlineOf(o, pen, poly, true);
  strokeWith(canvas_, antialias_, pen, poly.boundingRect(), outline, [&](QPainter& qp) { qp.drawPolygon(poly); });
}

void SmoothPainter::DrawArc(const SmoothPen& pen, double x, double y, double w, double h, double startAngle,
                            double sweepAngle) {
  SmoothPath path;
  path.AddArc(x, y, w, h, startAngle, sweepAngle);
  DrawPath(pen, path);
}

void SmoothPainter::FillPath(const SmoothBrush& brush, const SmoothPath& path) {
  QPainterPath q = pathOf(path);
  q.closeSubpath();
  q.setFillRule(Qt::OddEvenFill);
  fillShape(canvas_, antialias_, brush, q.boundingRect(), [&] { return q; });
}

void SmoothPainter::DrawPath(const SmoothPen& pen, const SmoothPath& path) {
  QPainterPath q = pathOf(path);
  // A lone arc keeps to its ellipse; other paths are read over their box.
  Outline o;
  const SmoothPath::Segment* arc =
      path.Segments().size() == 1 && path.Segments()[0].arc ? &path.Segments()[0] : nullptr;
  const Outline* outline = arc ? ellipseOutlineOf(o, pen, arc->a, arc->b, arc->c, arc->d) : nullptr;
  strokeWith(canvas_, antialias_, pen, q.boundingRect(), outline, [&](QPainter& qp) { qp.drawPath(q); });
}

}  // namespace vep::gfx
