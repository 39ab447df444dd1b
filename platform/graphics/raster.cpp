// Raster operations and the painter: clipped spans, brushes, pen lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>

#include "platform/graphics/internal.h"
#include "platform/regions.h"

namespace vep::gfx::detail {

// A ternary raster operation's low byte is its truth table: bit (P*4 + S*2 + D)
// gives the result for pattern bit P, source bit S and destination bit D.
uint32_t rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  switch (code) {  // the common ones directly
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x33: return ~s;
    case 0x55: return ~d;
    case 0x00: return 0;
    case 0xFF: return ~0u;
    default: break;
  }
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

// A binary raster operation R2_x has the truth table x - 1: bit (P*2 + D).
uint32_t rop2(int code, uint32_t pen, uint32_t d) {
  if (code == R2_COPYPEN) return pen;
  int table = code - 1;
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    if (!((table >> i) & 1)) continue;
    r |= ((i & 2) ? pen : ~pen) & ((i & 1) ? d : ~d);
  }
  return r;
}

uint32_t valueMask(const TBitmap& b) {
  int bits = b.BitsPerPixel();
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

Painter::Painter(TCanvas& dc) : dc_(dc), s_(dc.State()), t_(dc.Target()) {
  if (t_) {
    width_ = t_->Width();
    height_ = t_->Height();
  }
}

Painter::~Painter() noexcept(false) {
  if (written_ && dc_.OnChange && std::uncaught_exceptions() == 0) dc_.OnChange(&dc_);
}

bool Painter::visiblePixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return !s_.clip || s_.clip->contains(x, y);
}

namespace {

// a mod m in [0, m); a may be any difference of two ints.
int mod(int64_t a, int m) {
  int64_t r = a % m;
  return int(r < 0 ? r + m : r);
}

// Whether the hatch line passes through (x, y) of an 8 x 8 cell.
bool hatchBit(int hatch, int x, int y) {
  x &= 7;
  y &= 7;
  switch (hatch) {
    case HS_HORIZONTAL: return y == 0;
    case HS_VERTICAL: return x == 0;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x == 7 - y;
    case HS_CROSS: return x == 0 || y == 0;
    case HS_DIAGCROSS: return x == y || x == 7 - y;
    default: return false;
  }
}

}  // namespace

bool Painter::brushValue(const BrushState& brush, int x, int y, uint32_t& v) const {
  switch (brush.log.lbStyle) {
    case BS_SOLID:
      v = t_->ValueOfColor(brush.log.lbColor);
      return true;
    case BS_HATCHED:
      if (hatchBit(brush.log.lbHatch, mod(int64_t(x) - s_.brushOrg.X, 8), mod(int64_t(y) - s_.brushOrg.Y, 8))) {
        v = t_->ValueOfColor(brush.log.lbColor);
        return true;
      }
      if (s_.bkMode != OPAQUE) return false;
      v = t_->ValueOfColor(s_.bkColor);
      return true;
    case BS_PATTERN: {
      const TBitmap* pat = brush.pattern.get();
      if (!pat || pat->Empty()) return false;
      int px = mod(int64_t(x) - s_.brushOrg.X, pat->Width()), py = mod(int64_t(y) - s_.brushOrg.Y, pat->Height());
      COLORREF c;
      if (pat->Monochrome())  // monochrome patterns take the text and background colours
        c = pat->GetPixelValue(px, py) ? s_.bkColor : s_.textColor;
      else
        c = pat->GetPixelColor(px, py);
      v = t_->ValueOfColor(c);
      return true;
    }
    default:
      return false;
  }
}

void Painter::fillSpan(int y, int x0, int x1, const BrushState& brush, int rop2code) {
  if (!t_ || brush.log.lbStyle == BS_NULL || rop2code == R2_NOP) return;
  const uint32_t mask = valueMask(*t_);
  const bool solid = brush.log.lbStyle == BS_SOLID;
  const uint32_t solidValue = solid ? t_->ValueOfColor(brush.log.lbColor) : 0;
  visible(y, x0, x1, [&](int a, int b) {
    written_ = true;
    for (int x = a; x < b; ++x) {
      uint32_t v = solidValue;
      if (!solid && !brushValue(brush, x, y, v)) continue;
      if (rop2code == R2_COPYPEN)
        t_->SetPixelValue(x, y, v);
      else
        t_->SetPixelValue(x, y, rop2(rop2code, v, t_->GetPixelValue(x, y)) & mask);
    }
  });
}

void Painter::fillRegion(const Region& r, const BrushState& brush, int rop2code) {
  for (const Region::Band& b : r.bands())
    for (int y = std::max(b.top, 0); y < std::min(b.bottom, height_); ++y)
      for (const Span& s : b.spans) fillSpan(y, s.x0, s.x1, brush, rop2code);
}

void Painter::fillRect(const TRect& r, const BrushState& brush, int rop2code) {
  if (r.IsEmpty()) return;
  for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, height_); ++y) fillSpan(y, r.Left, r.Right, brush, rop2code);
}

void Painter::plot(int x, int y, uint32_t v, int rop2code) {
  if (!visiblePixel(x, y) || rop2code == R2_NOP) return;
  written_ = true;
  if (rop2code == R2_COPYPEN)
    t_->SetPixelValue(x, y, v);
  else
    t_->SetPixelValue(x, y, rop2(rop2code, v, t_->GetPixelValue(x, y)) & valueMask(*t_));
}

namespace {

// On/off run lengths of the cosmetic pen styles.
struct DashPattern {
  UINT style;
  int runs[6];
  int count;
};
constexpr DashPattern kDashes[] = {
    {PS_DASH, {18, 6}, 2},
    {PS_DOT, {3, 3}, 2},
    {PS_DASHDOT, {9, 6, 3, 6}, 4},
    {PS_DASHDOTDOT, {9, 3, 3, 3, 3, 3}, 6},
    {PS_ALTERNATE, {1, 1}, 2},
};

// Every pattern's length divides this, so phases can be kept small.
constexpr int kDashCycle = 24;

const DashPattern* dashOf(UINT style) {
  for (const DashPattern& d : kDashes)
    if (d.style == style) return &d;
  return nullptr;
}

bool dashOn(const DashPattern& d, int phase) {
  int total = 0;
  for (int i = 0; i < d.count; ++i) total += d.runs[i];
  phase %= total;
  for (int i = 0; i < d.count; ++i) {
    if (phase < d.runs[i]) return (i & 1) == 0;
    phase -= d.runs[i];
  }
  return true;
}

// The pixels of the line from a to b, b excluded, as Bresenham's walk sets them:
// step i along the major axis moves the minor axis by
// floor((2 i dMinor + dMajor) / (2 dMajor)). Only the steps whose major
// coordinate lies in [lo, hi) are visited, so a line reaching far beyond the
// target costs no more than one across it. fn(x, y, i) gets the step index.
template <class Fn>
void walkLine(TPoint a, TPoint b, int64_t lo, int64_t hi, Fn&& fn) {
  const int64_t dx = std::abs(int64_t(b.X) - a.X), dy = std::abs(int64_t(b.Y) - a.Y);
  const int64_t sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
  const bool xMajor = dx >= dy;
  const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  const int64_t start = xMajor ? a.X : a.Y, step = xMajor ? sx : sy;
  if (major == 0) return;
  // Steps i with lo <= start + i * step < hi.
  int64_t first = 0, last = major;
  if (step > 0) {
    first = std::max<int64_t>(first, lo - start);
    last = std::min<int64_t>(last, hi - start);
  } else {
    first = std::max<int64_t>(first, start - hi + 1);
    last = std::min<int64_t>(last, start - lo + 1);
  }
  for (int64_t i = first; i < last; ++i) {
    const int64_t m = int64_t((__int128(2) * i * minor + major) / (__int128(2) * major));  // exceeds 64 bits far out
    const int64_t x = xMajor ? a.X + i * sx : a.X + m * sx;
    const int64_t y = xMajor ? a.Y + m * sy : a.Y + i * sy;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
    fn(int(x), int(y), i);
  }
}

}  // namespace

void Painter::penLine(TPoint a, TPoint b, const LOGPEN& pen, int& dashPhase) {
  if (!t_ || (pen.lopnStyle & PS_STYLE_MASK) == PS_NULL) return;
  const int width = std::max(pen.lopnWidth.X, 1);
  const int r2 = s_.rop2;
  const uint32_t v = t_->ValueOfColor(pen.lopnColor);
  const bool xMajor = std::abs(int64_t(b.X) - a.X) >= std::abs(int64_t(b.Y) - a.Y);
  const int64_t lo = -int64_t(width), hi = int64_t(xMajor ? width_ : height_) + width;
  if (width > 1) {
    strokePath({{double(a.X), double(a.Y)}, {double(b.X), double(b.Y)}}, false, pen);
    return;
  }
  const DashPattern* dash = dashOf(pen.lopnStyle & PS_STYLE_MASK);
  const uint32_t bk = t_->ValueOfColor(s_.bkColor);
  walkLine(a, b, lo, hi, [&](int x, int y, int64_t i) {
    if (!dash || dashOn(*dash, int((dashPhase + i) % kDashCycle)))
      plot(x, y, v, r2);
    else if (s_.bkMode == OPAQUE)
      plot(x, y, bk, r2);
  });
  // The pattern carries on along the next segment of a figure.
  dashPhase = int((dashPhase + std::max(std::abs(int64_t(b.X) - a.X), std::abs(int64_t(b.Y) - a.Y))) % kDashCycle);
}

}  // namespace vep::gfx::detail
