// Antialiased, semi-transparent drawing: shapes are rendered by the toolkit into
// an overlay and blended into the canvas's target through its clip region, so
// every pixel format and clipping work the same way as for our own shapes.
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <algorithm>
#include <cmath>
#include <functional>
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
  constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                      Qt::DashDotDotLine};
  q.setStyle(kStyles[int(p.Dash)]);
  constexpr Qt::PenJoinStyle kJoins[] = {Qt::MiterJoin, Qt::BevelJoin, Qt::RoundJoin};
  q.setJoinStyle(kJoins[int(p.Join)]);
  q.setCapStyle(Qt::FlatCap);
  return q;
}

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

// Renders `draw` (in logical coordinates, pixel centres on integers) over the
// logical box `bounds` and blends the result into the canvas.
void render(TCanvas* canvas, bool antialias, QRectF bounds, double margin,
            const std::function<void(QPainter&)>& draw) {
  if (!canvas) return;
  Painter p(*canvas);
  if (!p.ok()) return;
  const TPoint origin = canvas->State().origin;
  QRectF device = bounds.normalized().translated(origin.X, origin.Y).adjusted(-margin, -margin, margin, margin);
  QRect area = device.toAlignedRect().adjusted(-2, -2, 2, 2) & QRect(0, 0, p.target().Width(), p.target().Height());
  if (area.isEmpty()) return;
  // The overlay's memory is kept from shape to shape on each thread (a large
  // one is given back after use); only the area drawn is cleared.
  thread_local std::vector<QRgb> memory;
  constexpr size_t kKeptPixels = size_t(1) << 22;
  const int overlayWidth = area.width(), overlayHeight = area.height();
  const size_t pixels = size_t(overlayWidth) * size_t(overlayHeight);
  if (memory.size() < pixels) memory.resize(pixels);
  std::fill_n(memory.data(), pixels, QRgb(0));
  {
    QImage overlay(reinterpret_cast<uchar*>(memory.data()), overlayWidth, overlayHeight,
                   qsizetype(overlayWidth) * qsizetype(sizeof(QRgb)), QImage::Format_ARGB32_Premultiplied);
    QPainter qp(&overlay);
    qp.setRenderHint(QPainter::Antialiasing, antialias);
    // Our pixel (x, y) is the toolkit's square from x to x + 1; its centre is at +0.5.
    qp.translate(origin.X - area.left() + 0.5, origin.Y - area.top() + 0.5);
    draw(qp);
  }
  TBitmap& t = p.target();
  // Colour bytes (B, G, R) are blended in place; other formats go through their colours.
  const TPixelFormat format = t.PixelFormat();
  const int bytes = format == pf24bit ? 3 : (format == pf32bit || format == pfDevice) ? 4 : 0;
  // Premultiplied source over the destination; an opaque source replaces it.
  auto mix = [](int a, int src, int dst) { return std::min(255, src + (dst * (255 - a) + 127) / 255); };
  bool written = false;
  for (int j = 0; j < overlayHeight; ++j) {
    const QRgb* row = memory.data() + size_t(j) * size_t(overlayWidth);
    const int y = area.top() + j, left = area.left();
    uint8_t* line = nullptr;
    p.visible(y, left, left + overlayWidth, [&](int x0, int x1) {
      for (int x = x0; x < x1; ++x) {
        // Untouched pixels are 0 (premultiplied transparent): skip them four at a time.
        while (x + 4 <= x1 && (row[x - left] | row[x - left + 1] | row[x - left + 2] | row[x - left + 3]) == 0) x += 4;
        if (x >= x1) break;
        const QRgb s = row[x - left];
        const int a = qAlpha(s);
        if (a == 0) continue;
        written = true;
        if (bytes) {
          if (!line) line = t.ScanLine(y);
          uint8_t* d = line + size_t(x) * size_t(bytes);
          if (a == 255) {
            d[0] = uint8_t(qBlue(s)), d[1] = uint8_t(qGreen(s)), d[2] = uint8_t(qRed(s));
          } else {
            d[0] = uint8_t(mix(a, qBlue(s), d[0]));
            d[1] = uint8_t(mix(a, qGreen(s), d[1]));
            d[2] = uint8_t(mix(a, qRed(s), d[2]));
          }
          if (bytes == 4) d[3] = 0;  // as a colour written by value
        } else {
          const COLORREF d = t.GetPixelColor(x, y);
          t.SetPixelColor(x, y, COLORREF(RGB(mix(a, qRed(s), GetRValue(d)), mix(a, qGreen(s), GetGValue(d)),
                                             mix(a, qBlue(s), GetBValue(d)))));
        }
      }
    });
  }
  if (written) p.markWritten();
  if (memory.size() > kKeptPixels) std::vector<QRgb>().swap(memory);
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

}  // namespace

void SmoothPath::AddArc(double x, double y, double w, double h, double startAngle, double sweepAngle) {
  segments_.push_back({true, x, y, w, h, startAngle, sweepAngle});
}

void SmoothPath::AddLine(double x1, double y1, double x2, double y2) {
  segments_.push_back({false, x1, y1, x2, y2, 0, 0});
}

SmoothPainter::SmoothPainter(TCanvas* canvas) : canvas_(canvas) {}

void SmoothPainter::DrawLine(const SmoothPen& pen, double x1, double y1, double x2, double y2) {
  render(canvas_, antialias_, QRectF(QPointF(x1, y1), QPointF(x2, y2)), marginOf(pen), [&](QPainter& qp) {
    qp.setPen(qtPen(pen));
    qp.drawLine(QPointF(x1, y1), QPointF(x2, y2));
  });
}

void SmoothPainter::DrawLines(const SmoothPen& pen, const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  QPolygonF poly = polygonOf(points);
  render(canvas_, antialias_, poly.boundingRect(), marginOf(pen), [&](QPainter& qp) {
    qp.setPen(qtPen(pen));
    qp.drawPolyline(poly);
  });
}

void SmoothPainter::FillRectangle(const SmoothBrush& brush, double x, double y, double w, double h) {
  QRectF r(x, y, w, h);
  render(canvas_, antialias_, r, 1, [&](QPainter& qp) {
    QPainterPath path;
    path.addRect(r);
    fillWith(qp, brush, path);
  });
}

void SmoothPainter::DrawRectangle(const SmoothPen& pen, double x, double y, double w, double h) {
  QRectF r(x, y, w, h);
  render(canvas_, antialias_, r, marginOf(pen), [&](QPainter& qp) {
    qp.setPen(qtPen(pen));
    qp.setBrush(Qt::NoBrush);
    qp.drawRect(r);
  });
}

void SmoothPainter::FillEllipse(const SmoothBrush& brush, double x, double y, double w, double h) {
  QRectF r(x, y, w, h);
  render(canvas_, antialias_, r, 1, [&](QPainter& qp) {
    QPainterPath path;
    path.addEllipse(r);
    fillWith(qp, brush, path);
  });
}

void SmoothPainter::DrawEllipse(const SmoothPen& pen, double x, double y, double w, double h) {
  QRectF r(x, y, w, h);
  render(canvas_, antialias_, r, marginOf(pen), [&](QPainter& qp) {
    qp.setPen(qtPen(pen));
    qp.setBrush(Qt::NoBrush);
    qp.drawEllipse(r);
  });
}

void SmoothPainter::FillPolygon(const SmoothBrush& brush, const std::vector<TPoint>& points, int fillMode) {
  if (points.size() < 3) return;
  QPolygonF poly = polygonOf(points);
  render(canvas_, antialias_, poly.boundingRect(), 1, [&](QPainter& qp) {
    QPainterPath path;
    path.addPolygon(poly);
    path.closeSubpath();
    path.setFillRule(fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    fillWith(qp, brush, path);
  });
}

void SmoothPainter::DrawPolygon(const SmoothPen& pen, const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  QPolygonF poly = polygonOf(points);
  render(canvas_, antialias_, poly.boundingRect(), marginOf(pen), [&](QPainter& qp) {
    qp.setPen(qtPen(pen));
    qp.setBrush(Qt::NoBrush);
    qp.drawPolygon(poly);
  });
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
  render(canvas_, antialias_, q.boundingRect(), 1, [&](QPainter& qp) { fillWith(qp, brush, q); });
}

void SmoothPainter::DrawPath(const SmoothPen& pen, const SmoothPath& path) {
  QPainterPath q = pathOf(path);
  render(canvas_, antialias_, q.boundingRect(), marginOf(pen), [&](QPainter& qp) {
    qp.setPen(qtPen(pen));
    qp.setBrush(Qt::NoBrush);
    qp.drawPath(q);
  });
}

}  // namespace vep::gfx
