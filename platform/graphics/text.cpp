// Text: fonts through the toolkit, drawn as single-colour glyphs into our own
// buffers so that clipping, regions and every pixel format behave like shapes.
#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTransform>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/graphics/internal.h"
#include "platform/regions.h"

using namespace vep::gfx::detail;

bool TextRenderingAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

namespace {

// The character (em) height in pixels a LOGFONT asks for.
int emPixels(const LOGFONT& lf) {
  if (lf.lfHeight < 0) return -lf.lfHeight;
  if (lf.lfHeight == 0) return 11;  // the default 8-point face at 96 dpi
  // A cell height: the em is the cell less the internal leading. The default
  // face has a cell of about 1.16 em.
  return std::max(1, int(std::lround(lf.lfHeight / 1.16)));
}

bool smoothed(const LOGFONT& lf) { return lf.lfQuality >= ANTIALIASED_QUALITY && lf.lfQuality <= 6; }

QFont qtFont(const LOGFONT& lf) {
  QFont f(QString::fromStdString(ResolveFontFace(lf.lfFaceName)));
  f.setPixelSize(std::max(1, emPixels(lf)));
  f.setWeight(lf.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  // Glyphs in one colour, as classic GDI text without smoothing: pixels stay
  // exact. Only a font asking for antialiased (or ClearType) quality is smoothed.
  f.setStyleStrategy(smoothed(lf) ? QFont::PreferAntialias : QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

bool sameFont(const LOGFONT& a, const LOGFONT& b) {
  return a.lfHeight == b.lfHeight && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfFaceName == b.lfFaceName &&
         smoothed(a) == smoothed(b);
}

// Layout measures the same fonts many times (word by word, character by
// character for ellipses, a label font between two others): the last few
// fonts, their metrics and the widths of the texts measured in them are kept
// per thread.
struct FontCache {
  LOGFONT log;
  QFont font;
  QFontMetrics metrics{QFont()};
  QHash<QString, int> widths;
  bool valid = false;
};

FontCache& cached(const LOGFONT& lf) {
  constexpr int kFonts = 8;
  // Never destroyed: toolkit font objects must not outlive the application's
  // font database, which may go first at exit.
  thread_local FontCache* c = new FontCache[kFonts];
  thread_local int next = 0;
  for (int i = 0; i < kFonts; ++i)
    if (c[i].valid && sameFont(c[i].log, lf)) return c[i];
  FontCache& e = c[next];
  next = (next + 1) % kFonts;
  e.log = lf;
  e.font = qtFont(lf);
  e.metrics = QFontMetrics(e.font);
  e.widths.clear();
  e.valid = true;
  return e;
}

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Metrics without a running application: a fixed estimate so layout code still works.
struct Estimate {
  int em, ascent, descent, charWidth;
  explicit Estimate(const LOGFONT& lf)
      : em(emPixels(lf)), ascent(em - em / 5 + 1), descent(em / 5 + 1), charWidth(std::max(1, em / 2)) {}
};

int advance(const LOGFONT& lf, const QString& s) {
  if (!TextRenderingAvailable()) return int(s.size()) * Estimate(lf).charWidth;
  FontCache& c = cached(lf);
  if (const auto known = c.widths.constFind(s); known != c.widths.constEnd()) return *known;
  // A bounded memory: texts that keep changing (a typed line) start it afresh.
  if (c.widths.size() >= 1024) c.widths.clear();
  const int width = c.metrics.horizontalAdvance(s);
  c.widths.insert(s, width);
  return width;
}

int ascentOf(const LOGFONT& lf) {
  return TextRenderingAvailable() ? cached(lf).metrics.ascent() : Estimate(lf).ascent;
}

int lineHeight(const LOGFONT& lf) {
  if (!TextRenderingAvailable()) {
    Estimate e(lf);
    return e.ascent + e.descent;
  }
  const QFontMetrics& m = cached(lf).metrics;
  return m.ascent() + m.descent();
}

}  // namespace

namespace vep::gfx::detail {

TextObserver& textObserver() {
  thread_local TextObserver observer;
  return observer;
}

TSize textExtent(const LOGFONT& font, const std::string& text) {
  return TSize(advance(font, qs(text)), lineHeight(font));
}

void fontMetrics(const LOGFONT& font, TEXTMETRIC& tm) {
  tm = TEXTMETRIC();
  tm.tmWeight = font.lfWeight;
  tm.tmItalic = font.lfItalic;
  tm.tmUnderlined = font.lfUnderline;
  tm.tmStruckOut = font.lfStrikeOut;
  tm.tmCharSet = font.lfCharSet;
  bool fixed = (font.lfPitchAndFamily & 3) == FIXED_PITCH;
  if (TextRenderingAvailable()) {
    const FontCache& c = cached(font);
    const QFontMetrics& m = c.metrics;
    tm.tmAscent = m.ascent();
    tm.tmDescent = m.descent();
    tm.tmExternalLeading = std::max(0, m.leading());
    tm.tmAveCharWidth = m.averageCharWidth();
    tm.tmMaxCharWidth = m.maxWidth();
    fixed = fixed || QFontInfo(c.font).fixedPitch();
  } else {
    Estimate e(font);
    tm.tmAscent = e.ascent;
    tm.tmDescent = e.descent;
    tm.tmAveCharWidth = tm.tmMaxCharWidth = e.charWidth;
  }
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max(0, tm.tmHeight - emPixels(font));
  // GDI's naming: the "fixed pitch" bit is set for variable-pitch fonts.
  tm.tmPitchAndFamily = uint8_t((fixed ? 0 : TMPF_FIXED_PITCH) |
                                (IsRasterFontFace(font.lfFaceName) ? 0 : TMPF_VECTOR | TMPF_TRUETYPE));
}

int drawTextLine(TCanvas& dc, int x, int y, UINT options, const TRect* rect, const std::string& text) {
  DcState& s = dc.State();
  Painter p(dc);
  const LOGFONT& lf = s.font;
  const QString str = qs(text);
  const int width = advance(lf, str);
  if (s.textAlign & TA_UPDATECP) {
    x = s.penPos.X;
    y = s.penPos.Y;
  }
  TPoint ref = p.toDevice(x, y);
  std::optional<Region> clipTo;
  if (rect) {
    const TRect d(Painter::shift(rect->Left, s.origin.X), Painter::shift(rect->Top, s.origin.Y),
                  Painter::shift(rect->Right, s.origin.X), Painter::shift(rect->Bottom, s.origin.Y));
    if ((options & ETO_OPAQUE) && p.ok()) p.fillRect(d, solidBrush(s.bkColor), R2_COPYPEN);
    if (options & ETO_CLIPPED) clipTo = Region::fromRect(d);
  }
  if (s.textAlign & TA_UPDATECP) s.penPos.X += width;
  if (!p.ok() || text.empty() || !TextRenderingAvailable()) return width;

  // The font and its metrics of the last font used (text is often drawn a
  // character or a word at a time in one font).
  const FontCache& fc = cached(lf);
  const QFont& font = fc.font;
  const QFontMetrics& m = fc.metrics;
  const int ascent = m.ascent(), height = m.ascent() + m.descent();
  // The reference point inside the unrotated text box.
  UINT h = s.textAlign & (TA_CENTER | TA_RIGHT), v = s.textAlign & TA_BASELINE;
  double ox = h == TA_CENTER ? width / 2.0 : h == TA_RIGHT ? width : 0;
  double oy = v == TA_BASELINE ? ascent : v == TA_BOTTOM ? height : 0;
  // Escapement is counter-clockwise with y pointing down, so the toolkit's angle is negated.
  QTransform toDevice;
  toDevice.translate(ref.X, ref.Y);
  toDevice.rotate(-lf.lfEscapement / 10.0);
  toDevice.translate(-ox, -oy);
  if (const TextObserver& observer = textObserver()) {
    const QRect cells = toDevice.mapRect(QRectF(0, 0, width, height)).toAlignedRect();
    TRect room(0, 0, p.target().Width(), p.target().Height());
    for (const Region* limit : {clipTo ? &*clipTo : nullptr, s.clip ? &*s.clip : nullptr}) {
      if (!limit) continue;
      const TRect b = limit->box();
      room = TRect(std::max(room.Left, b.Left), std::max(room.Top, b.Top), std::min(room.Right, b.Right),
                   std::min(room.Bottom, b.Bottom));
    }
    observer(text, TRect(cells.x(), cells.y(), cells.x() + cells.width(), cells.y() + cells.height()), room);
  }

  // The text box on the device, with room for italic overhang.
  const int pad = m.maxWidth() / 2 + 2;
  QRectF box(-pad, 0, width + 2 * pad, height);
  QRect area = toDevice.mapRect(box).toAlignedRect().adjusted(-1, -1, 1, 1);
  QRect targetArea(0, 0, p.target().Width(), p.target().Height());
  area &= targetArea;
  if (s.bkMode == OPAQUE && !(options & ETO_OPAQUE)) {
    QPolygonF cell = toDevice.map(QPolygonF(QRectF(0, 0, width, height)));
    std::vector<TPoint> pts;
    for (const QPointF& q : cell) pts.emplace_back(int(std::lround(q.x())), int(std::lround(q.y())));
    Region g = polygonRegion(pts.data(), int(pts.size()), ALTERNATE);
    if (clipTo) g = Region::combine(g, *clipTo, RGN_AND);
    p.fillRegion(g, solidBrush(s.bkColor), R2_COPYPEN);
  }
  if (area.isEmpty()) return width;

  // The glyphs' memory is kept from text to text on each thread.
  thread_local std::vector<QRgb> memory;
  const int glyphsWidth = area.width(), glyphsHeight = area.height();
  const size_t pixels = size_t(glyphsWidth) * size_t(glyphsHeight);
  if (memory.size() < pixels) memory.resize(pixels);
  std::fill_n(memory.data(), pixels, QRgb(0));
  {
    QImage glyphs(reinterpret_cast<uchar*>(memory.data()), glyphsWidth, glyphsHeight,
                  qsizetype(glyphsWidth) * qsizetype(sizeof(QRgb)), QImage::Format_ARGB32_Premultiplied);
    QPainter qp(&glyphs);
    qp.setRenderHint(QPainter::TextAntialiasing, smoothed(lf));
    qp.setRenderHint(QPainter::Antialiasing, false);
    qp.translate(-area.left(), -area.top());
    qp.setTransform(toDevice, true);
    qp.setFont(font);
    qp.setPen(QColor(255, 255, 255));
    qp.drawText(QPointF(0, ascent), str);
  }
  const uint32_t ink = p.target().ValueOfColor(s.textColor);
  const bool smooth = smoothed(lf);
  for (int j = 0; j < glyphsHeight; ++j) {
    const QRgb* row = memory.data() + size_t(j) * size_t(glyphsWidth);
    int dy = area.top() + j;
    for (int i = 0; i < glyphsWidth; ++i) {
      // Untouched pixels are 0 (premultiplied transparent): skipped four at a time.
      while (i + 4 <= glyphsWidth && (row[i] | row[i + 1] | row[i + 2] | row[i + 3]) == 0) i += 4;
      if (i >= glyphsWidth) break;
      const int a = qAlpha(row[i]);
      if (smooth ? a == 0 : a < 128) continue;
      int dx = area.left() + i;
      if (clipTo && !clipTo->contains(dx, dy)) continue;
      if (!smooth || a == 255) {
        p.plot(dx, dy, ink, R2_COPYPEN);
        continue;
      }
      // A glyph edge: the text colour over what is there, by the glyph's coverage.
      const COLORREF under = p.target().GetPixelColor(dx, dy), c = s.textColor;
      auto mix = [a](int f, int b) { return (f * a + b * (255 - a) + 127) / 255; };
      const COLORREF blended = RGB(mix(GetRValue(c), GetRValue(under)), mix(GetGValue(c), GetGValue(under)),
                                   mix(GetBValue(c), GetBValue(under)));
      p.plot(dx, dy, p.target().ValueOfColor(blended), R2_COPYPEN);
    }
  }
  if (memory.size() > (size_t(1) << 22)) std::vector<QRgb>().swap(memory);
  return width;
}

}  // namespace vep::gfx::detail

// ---------------------------------------------------------------------------

bool TextOut(HDC dc, int x, int y, const std::string& text) {
  if (!dc) return false;
  drawTextLine(*dc, x, y, 0, nullptr, text);
  return true;
}

bool ExtTextOut(HDC dc, int x, int y, UINT options, const TRect* rect, const std::string& text) {
  if (!dc) return false;
  drawTextLine(*dc, x, y, options, rect, text);
  return true;
}

bool GetTextExtentPoint32(HDC dc, const std::string& text, TSize& size) {
  if (!dc) return false;
  size = textExtent(dc->State().font, text);
  return true;
}

bool GetTextMetrics(HDC dc, TEXTMETRIC& tm) {
  if (!dc) return false;
  fontMetrics(dc->State().font, tm);
  return true;
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  ::ExtTextOut(this, x, y, 0, nullptr, text);
  state_->penPos = TPoint(x + TextWidth(text), y);
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  UINT options = ETO_CLIPPED | (brush_->Style() != bsClear ? ETO_OPAQUE : 0);
  ::ExtTextOut(this, x, y, options, &r, text);
}

TSize TCanvas::TextExtent(const std::string& text) {
  TSize s;
  GetTextExtentPoint32(this, text, s);
  return s;
}

namespace {

struct Line {
  QString text;
  int prefixAt = -1;  // index of the character to underline, -1 for none
};

// Removes "&" markers: "&&" is one "&", "&x" underlines x, a final "&" stays.
Line stripPrefix(const QString& s, UINT format) {
  Line out;
  if (format & DT_NOPREFIX) {
    out.text = s;
    return out;
  }
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) {
      ++i;
      if (s[i] != u'&' && out.prefixAt < 0) out.prefixAt = int(out.text.size());
    }
    out.text += s[i];
  }
  if (format & DT_HIDEPREFIX) out.prefixAt = -1;
  return out;
}

QString expandTabs(const QString& s) {
  QString out;
  for (QChar c : s) {
    if (c == u'\t') {
      do out += u' ';
      while (out.size() % 8);
    } else {
      out += c;
    }
  }
  return out;
}

// Cuts a line to `width` with "..." at its end, or (paths) before its last component.
// The longest start of `s` for which start + suffix fits `width` (a binary
// search: widths grow with the length, and long texts stay quick).
QString longestFit(const LOGFONT& lf, const QString& s, const QString& suffix, int width) {
  qsizetype lo = 0, hi = s.size();
  while (lo < hi) {
    qsizetype mid = (lo + hi + 1) / 2;
    if (advance(lf, s.left(mid) + suffix) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return s.left(lo);
}

QString ellipsis(const LOGFONT& lf, const QString& s, int width, bool path) {
  if (advance(lf, s) <= width) return s;
  const QString dots = QStringLiteral("...");
  if (path) {
    qsizetype slash = std::max(s.lastIndexOf(u'/'), s.lastIndexOf(u'\\'));
    if (slash > 0) {
      QString tail = s.mid(slash);
      QString head = longestFit(lf, s.left(slash), dots + tail, width);
      if (!head.isEmpty() || advance(lf, dots + tail) <= width) return head + dots + tail;
    }
  }
  return longestFit(lf, s, dots, width) + dots;
}

// Breaks a paragraph into lines no wider than `width`, at spaces; a word wider
// than the width keeps a line of its own. Each line knows where it starts.
struct WrappedLine {
  qsizetype start;
  QString text;
};

std::vector<WrappedLine> wrap(const LOGFONT& lf, const QString& para, int width) {
  auto rtrim = [](QString t) {
    while (t.endsWith(u' ')) t.chop(1);
    return t;
  };
  std::vector<WrappedLine> lines;
  QString current;
  qsizetype lineStart = 0, i = 0;
  while (i < para.size()) {
    qsizetype j = i;
    while (j < para.size() && para[j] != u' ') ++j;
    qsizetype k = j;
    while (k < para.size() && para[k] == u' ') ++k;
    if (!rtrim(current).isEmpty() && advance(lf, current + para.mid(i, j - i)) > width) {
      lines.push_back({lineStart, rtrim(current)});
      current.clear();
      lineStart = i;
    }
    current += para.mid(i, k - i);
    i = k;
  }
  lines.push_back({lineStart, rtrim(current)});
  return lines;
}

}  // namespace

int DrawText(HDC dc, const std::string& text, TRect& r, UINT format) {
  if (!dc) return 0;
  DcState& s = dc->State();
  const LOGFONT& lf = s.font;
  TEXTMETRIC tm;
  fontMetrics(lf, tm);
  const int lh = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);

  QString all = qs(text);
  if (format & DT_EXPANDTABS) all = expandTabs(all);
  std::vector<QString> paragraphs;
  if (format & DT_SINGLELINE) {
    all.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    all.replace(u'\r', u' ').replace(u'\n', u' ');
    paragraphs.push_back(all);
  } else {
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    for (const QString& p : all.split(u'\n')) paragraphs.push_back(p);
  }

  std::vector<Line> lines;
  for (const QString& para : paragraphs) {
    Line stripped = stripPrefix(para, format);
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      // The prefix marker stays with the line that holds its character.
      for (const WrappedLine& part : wrap(lf, stripped.text, r.Width())) {
        Line l{part.text, -1};
        qsizetype at = stripped.prefixAt - part.start;
        if (stripped.prefixAt >= 0 && at >= 0 && at < part.text.size()) l.prefixAt = int(at);
        lines.push_back(l);
      }
    } else {
      lines.push_back(stripped);
    }
  }
  if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))
    for (Line& l : lines) {
      QString cut = ellipsis(lf, l.text, r.Width(), (format & DT_PATH_ELLIPSIS) != 0);
      if (cut != l.text) {
        l.text = cut;
        l.prefixAt = -1;
      }
    }

  int widest = 0;
  for (const Line& l : lines) widest = std::max(widest, advance(lf, l.text));
  const int total = lh * int(lines.size());
  if (format & DT_CALCRECT) {
    r.Right = r.Left + widest;
    r.Bottom = r.Top + total;
    return total;
  }

  int top = r.Top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      top = r.Top + (r.Height() - lh) / 2;
    else if (format & DT_BOTTOM)
      top = r.Bottom - lh;
  }
  const UINT savedAlign = s.textAlign;
  s.textAlign = TA_LEFT | TA_TOP;
  const TRect* clip = (format & DT_NOCLIP) ? nullptr : &r;
  for (const Line& l : lines) {
    int w = advance(lf, l.text);
    int x = (format & DT_CENTER) ? r.Left + (r.Width() - w) / 2 : (format & DT_RIGHT) ? r.Right - w : r.Left;
    std::string utf8 = l.text.toStdString();
    if (!(format & DT_PREFIXONLY)) drawTextLine(*dc, x, top, clip ? ETO_CLIPPED : 0, clip, utf8);
    if (l.prefixAt >= 0) {
      int ux = x + advance(lf, l.text.left(l.prefixAt));
      int uw = advance(lf, l.text.mid(l.prefixAt, 1));
      int uy = top + ascentOf(lf) + 1;
      Painter p(*dc);
      if (p.ok()) {
        TRect u(ux, uy, ux + uw, uy + 1);
        if (clip) IntersectRect(u, u, r);
        u = TRect(Painter::shift(u.Left, s.origin.X), Painter::shift(u.Top, s.origin.Y),
                  Painter::shift(u.Right, s.origin.X), Painter::shift(u.Bottom, s.origin.Y));
        p.fillRect(u, solidBrush(s.textColor), R2_COPYPEN);
      }
    }
    top += lh;
  }
  s.textAlign = savedAlign;
  return total;
}
