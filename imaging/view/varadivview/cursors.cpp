// The view's cursors, drawn here as the program's cursor pictures: 32 x 32
// monochrome pictures, black lines with a white edge so they show on dark
// and light images alike, each with its hot spot.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/view/varadivview/internal.h"
#include "platform/cursors.h"
#include "platform/forms.h"

namespace ie::view {
namespace {

constexpr int kSize = CursorPicture::kSize;

// Ink on a 32 x 32 grid; the white edge is added when the sketch is done.
class Sketch {
 public:
  void dot(int x, int y) {
    if (x >= 0 && y >= 0 && x < kSize && y < kSize) ink_[size_t(y * kSize + x)] = true;
  }
  // Both end points drawn; Thickness widens the line across its direction.
  void line(int x0, int y0, int x1, int y1, int thickness = 1) {
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    for (;;) {
      for (int t = -(thickness - 1) / 2; t <= thickness / 2; ++t) dx >= dy ? dot(x0, y0 + t) : dot(x0 + t, y0);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 > -dy) err -= dy, x0 += sx;
      if (e2 < dx) err += dx, y0 += sy;
    }
  }
  // The arc of the circle (cx, cy, r) from angle a0 to a1 (degrees, y down).
  void arc(int cx, int cy, int r, double a0, double a1) {
    const int steps = std::max(8, int(std::abs(a1 - a0) * r / 20));
    for (int i = 0; i <= steps; ++i) {
      const double a = (a0 + (a1 - a0) * i / steps) * std::numbers::pi / 180;
      dot(int(std::lround(cx + r * std::cos(a))), int(std::lround(cy + r * std::sin(a))));
    }
  }
  void circle(int cx, int cy, int r) { arc(cx, cy, r, 0, 360); }
  // An arrow head at (x, y) pointing along (dx, dy), each -1, 0 or 1.
  void head(int x, int y, int dx, int dy, int length = 4) {
    // The wings leave the tip backwards, turned 45 degrees each way.
    const int bx = -dx, by = -dy;
    const int w1x = std::clamp(bx - by, -1, 1), w1y = std::clamp(bx + by, -1, 1);
    const int w2x = std::clamp(bx + by, -1, 1), w2y = std::clamp(by - bx, -1, 1);
    line(x, y, x + w1x * length, y + w1y * length);
    line(x, y, x + w2x * length, y + w2y * length);
  }
  // A shaft with a head at both ends (the ends in one of the eight directions).
  void doubleArrow(int x0, int y0, int x1, int y1) {
    line(x0, y0, x1, y1);
    const int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
    head(x1, y1, dx, dy);
    head(x0, y0, -dx, -dy);
  }
  // A plus or minus sign of 7 pixels around (x, y).
  void sign(int x, int y, bool plus) {
    line(x - 3, y, x + 3, y);
    if (plus) line(x, y - 3, x, y + 3);
  }

  CursorPicture picture(int number, const char* resource, int hotX, int hotY) const {
    CursorPicture p;
    p.number = number;
    p.resource = resource;
    p.drawn = true;
    p.hotX = hotX;
    p.hotY = hotY;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        char& cell = p.cells[size_t(y * kSize + x)];
        if (ink_[size_t(y * kSize + x)]) {
          cell = 'B';
          continue;
        }
        cell = ' ';
        for (int v = -1; v <= 1 && cell == ' '; ++v)
          for (int u = -1; u <= 1; ++u) {
            const int nx = x + u, ny = y + v;
            if (nx >= 0 && ny >= 0 && nx < kSize && ny < kSize && ink_[size_t(ny * kSize + nx)]) {
              cell = 'W';
              break;
            }
          }
      }
    return p;
  }

 private:
  std::array<bool, size_t(kSize * kSize)> ink_{};
};

constexpr int kMid = 15;

// The selection crosses: arms through the hot spot, around an open centre
// (Gap pixels each side), a dot or a small square at the centre.
Sketch cross(int gap, bool centreDot, bool square) {
  Sketch s;
  for (int d = -11; d <= 11; ++d) {
    if (gap > 0 && std::abs(d) <= gap) continue;
    s.dot(kMid + d, kMid);
    s.dot(kMid, kMid + d);
  }
  if (centreDot) s.dot(kMid, kMid);
  if (square) {
    s.line(kMid - 3, kMid - 3, kMid + 3, kMid - 3);
    s.line(kMid + 3, kMid - 3, kMid + 3, kMid + 3);
    s.line(kMid + 3, kMid + 3, kMid - 3, kMid + 3);
    s.line(kMid - 3, kMid + 3, kMid - 3, kMid - 3);
  }
  return s;
}
Sketch crossWithSign(Sketch s, bool plus) {
  s.sign(24, 24, plus);
  return s;
}

// A magnifier: the lens round the hot spot, the handle to the lower right.
Sketch magnifier(bool plus) {
  Sketch s;
  s.circle(12, 12, 8);
  s.circle(12, 12, 7);
  s.line(18, 18, 27, 27, 3);
  s.sign(12, 12, plus);
  return s;
}

Sketch hand() {
  Sketch s;
  for (int x : {10, 13, 16, 19}) s.line(x, x == 10 || x == 19 ? 8 : 5, x, 14);  // fingers
  s.line(10, 8, 11, 8);
  s.line(13, 5, 14, 5);
  s.line(16, 5, 17, 5);
  s.line(19, 8, 20, 8);
  s.line(20, 8, 20, 24);
  s.line(9, 17, 5, 13);  // thumb
  s.line(9, 17, 9, 24);
  s.line(9, 24, 20, 24);
  s.line(5, 13, 10, 14);
  return s;
}

Sketch pen() {
  Sketch s;
  s.line(7, 24, 25, 6, 3);
  s.line(3, 28, 7, 24);
  s.line(23, 4, 27, 8);  // the cap
  return s;
}

Sketch eraser() {
  Sketch s;
  s.line(3, 20, 13, 10);
  s.line(13, 10, 21, 18);
  s.line(21, 18, 11, 28);
  s.line(11, 28, 3, 20);
  s.line(8, 15, 16, 23);  // where the rubber meets the sleeve
  return s;
}

Sketch move(bool x, bool y) {
  Sketch s;
  if (x) s.doubleArrow(kMid - 10, kMid, kMid + 10, kMid);
  if (y) s.doubleArrow(kMid, kMid - 10, kMid, kMid + 10);
  return s;
}

Sketch diagonal(bool falling) {
  Sketch s;
  if (falling)
    s.doubleArrow(kMid - 8, kMid - 8, kMid + 8, kMid + 8);
  else
    s.doubleArrow(kMid + 8, kMid - 8, kMid - 8, kMid + 8);
  return s;
}

// A quarter turn round a centre below and right of the picture, with a head
// at both ends: the cursor above and left of a layer's rotation centre.
constexpr int kRotHotX = 13, kRotHotY = 13;
Sketch rotation() {
  Sketch s;
  s.arc(25, 25, 17, 180, 270);
  s.arc(25, 25, 16, 180, 270);
  s.head(8, 25, 0, 1);
  s.head(25, 8, 1, 0);
  return s;
}

CursorPicture mirrored(CursorPicture p, int number, const char* resource, bool flipX, bool flipY) {
  CursorPicture out = p;
  out.number = number;
  out.resource = resource;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int sx = flipX ? kSize - 1 - x : x, sy = flipY ? kSize - 1 - y : y;
      out.cells[size_t(y * kSize + x)] = p.cells[size_t(sy * kSize + sx)];
    }
  if (flipX) out.hotX = kSize - 1 - p.hotX;
  if (flipY) out.hotY = kSize - 1 - p.hotY;
  return out;
}

// A cursor whose picture is the pointer arrow of the toolkit.
CursorPicture pointer(int number, const char* resource) {
  CursorPicture p;
  p.number = number;
  p.resource = resource;
  return p;
}

std::vector<CursorPicture> makePictures() {
  const Sketch croce3 = cross(2, true, false), croce2 = cross(0, false, true);
  const CursorPicture rot4 = rotation().picture(1814, "ROT4", kRotHotX, kRotHotY);
  return {
      magnifier(false).picture(1778, "ZOOMMENO", 12, 12),
      magnifier(true).picture(1779, "ZOOMPIU", 12, 12),
      cross(0, false, false).picture(1780, "CROCE", kMid, kMid),
      eraser().picture(1781, "GOMMA", 7, 24),
      hand().picture(1782, "MANO", kMid, kMid),
      pen().picture(1783, "PENNA", 3, 28),
      cross(2, false, false).picture(1784, "CROCE1", kMid, kMid),
      croce3.picture(1785, "CROCE3", kMid, kMid),
      diagonal(true).picture(1786, "MOVE2", kMid, kMid),
      move(false, true).picture(1787, "MOVEY", kMid, kMid),
      diagonal(false).picture(1788, "MOVE1", kMid, kMid),
      move(true, false).picture(1789, "MOVEX", kMid, kMid),
      move(true, true).picture(1790, "MOVE", kMid, kMid),
      crossWithSign(croce3, true).picture(1791, "CROCE3+", kMid, kMid),
      crossWithSign(croce3, false).picture(1792, "CROCE3-", kMid, kMid),
      croce2.picture(1793, "CROCE2", kMid, kMid),
      crossWithSign(croce2, true).picture(1794, "CROCE2+", kMid, kMid),
      crossWithSign(croce2, false).picture(1795, "CROCE2-", kMid, kMid),
      crossWithSign(croce2, false).picture(1796, "CROCE2-", kMid, kMid),
      pointer(1797, "1795"), pointer(1798, "1796"), pointer(1799, "1797"), pointer(1800, "1798"),
      pointer(1801, "1799"), pointer(1802, "1800"), pointer(1803, "1801"), pointer(1804, "1802"),
      pointer(1805, "1803"), pointer(1806, "1803"), pointer(1807, "1805"), pointer(1808, "1806"),
      pointer(1809, "1807"), pointer(1810, "1808"),
      mirrored(rot4, 1811, "ROT1", false, true),
      mirrored(rot4, 1812, "ROT2", true, false),
      mirrored(rot4, 1813, "ROT3", true, true),
      rot4,
  };
}

}  // namespace

const std::vector<CursorPicture>& viewCursorPictures() {
  static const std::vector<CursorPicture> pictures = makePictures();
  return pictures;
}

void registerViewCursors() {
  if (!Screen) return;
  constexpr int rowBytes = (kSize + 15) / 16 * 2;
  for (const CursorPicture& p : viewCursorPictures()) {
    Screen->SetCursors(p.number, crArrow);
    if (!p.drawn || ScreenCursorImage(p.number)) continue;
    std::array<uint8_t, size_t(rowBytes * kSize)> andPlane{}, xorPlane{};
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const char cell = p.cells[size_t(y * kSize + x)];
        const uint8_t bit = uint8_t(0x80 >> (x % 8));
        if (cell == ' ') andPlane[size_t(y * rowBytes + x / 8)] |= bit;
        if (cell == 'W') xorPlane[size_t(y * rowBytes + x / 8)] |= bit;
      }
    SetScreenCursorImage(p.number, CreateCursor(p.hotX, p.hotY, kSize, kSize, andPlane.data(), xorPlane.data()));
  }
}

}  // namespace ie::view
