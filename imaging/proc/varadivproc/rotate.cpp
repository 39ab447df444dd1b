// Rotation by any angle (degrees, positive counter-clockwise on the screen):
// the three-shear engine with sub-pixel blending (24-bit and 8-bit planes),
// the interpolating engine (bilinear, bicubic), nearest-neighbour inverse
// mapping for every format and for 1-bit images, and exact quarter turns.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"
#include "imaging/proc/varadivproc/turns.h"

using ie::detail::KeepAccess;
using ie::detail::ProgressSink;
using ie::detail::row;
using ie::detail::Turn;
using ie::detail::turnBitmap;
using ie::detail::turnInPlace;

namespace {
constexpr double kDegToRad = std::numbers::pi / 180.0;
// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int roundInt(double v) { return int(std::nearbyint(v)); }

// Pixels of C bytes each, rows packed.
struct Plane {
  // Row y starts at y x w x c, without padding. Neither accessor checks its coordinates, so
  // callers must stay inside w and h.
  int w = 0, h = 0, c = 0;
  std::vector<uint8_t> px;
  Plane() = default;
  // `fill` must point to at least c bytes, one whole pixel, which is repeated over the plane.
  Plane(int w_, int h_, int c_, const uint8_t* fill) : w(w_), h(h_), c(c_), px(size_t(w_) * size_t(h_) * size_t(c_)) {
    for (size_t i = 0; i < px.size(); i += size_t(c)) std::memcpy(&px[i], fill, size_t(c));
  }
  uint8_t* at(int x, int y) { return &px[(size_t(y) * size_t(w) + size_t(x)) * size_t(c)]; }
  const uint8_t* row(int y) const { return &px[size_t(y) * size_t(w) * size_t(c)]; }
};

// c must be the bitmap's real number of bytes per pixel. Only w x c bytes of each scanline are
// taken, which drops any padding at the row's end.
Plane readPlane(TIEBitmap& b, int c) {
  Plane p;
  p.w = b.GetWidth();
  p.h = b.GetHeight();
  p.c = c;
  p.px.resize(size_t(p.w) * size_t(p.h) * size_t(c));
  KeepAccess keep(b, iemRead);
  for (int y = 0; y < p.h; ++y) std::memcpy(p.at(0, y), b.GetScanline(y), size_t(p.w) * size_t(c));
  return p;
}

// Bitmap := the plane, in its own format (C bytes per pixel).
void writePlane(TIEBitmap& b, const Plane& p, TIEPixelFormat pf) {
  TIEBitmap out;
  out.Location = ieMemory;
  // The new picture is built completely before it replaces the old one, so a failed allocation
  // leaves b as it was.
  if (!out.Allocate(std::max(p.w, 1), std::max(p.h, 1), pf)) return;
  b.CopyPaletteTo(&out);
  for (int y = 0; y < p.h; ++y) std::memcpy(row(out, y), &p.px[size_t(y) * size_t(p.w) * size_t(p.c)], size_t(p.w) * size_t(p.c));
  b.CopyFromTIEBitmap(&out);
}

// The shear engine's quarter turns: the angle taken to a thousandth of a degree modulo 360, then
// turned by 90 degrees (counter-clockwise counted positive) until the rest lies within 45 degrees
// either way. fmod keeps angles too large for an integer in range.
int quarterTurns(double angle, double& rest) {
  // An angle of 100 gives one quarter and a rest of 10; -200 gives -2 quarters and a rest of -20.
  // Exactly 45 or -45 is left to the shears.
  double milli = std::trunc(angle * 1000);
  // Only a finite angle so large that the product overflows gets here; the modulo is then taken
  // before scaling. Callers have already refused infinities and NaN.
  if (!std::isfinite(milli)) milli = std::trunc(std::fmod(angle, 360.0) * 1000);
  double c = std::fmod(milli, 360000.0) / 1000;
  int quarters = 0;
  for (; c > 45; c -= 90) ++quarters;
  for (; c < -45; c += 90) --quarters;
  rest = c;
  return quarters;
}

Turn turnOfQuarters(int counterClockwise) {
  // The remainder of a negative number is negative in C++, so 4 is added before the second modulo:
  // -1 becomes 3, one clockwise turn.
  switch ((counterClockwise % 4 + 4) % 4) {
    case 1: return Turn::counterClockwise;
    case 2: return Turn::half;
    case 3: return Turn::clockwise;
    default: return Turn::none;
  }
}

// The exact turn of an angle that is a whole multiple of 90 degrees.
Turn turnOfDegrees(int64_t degrees) { return turnOfQuarters(int((degrees % 360) / 90)); }

// The quarter turns of 24-bit and of 8-bit pixels; any other format leaves Dest as it is.
void quarterTurn(TIEBitmap* Source, TIEBitmap* Dest, bool clockwise, int bits) {
  // Both pixel size and distinct bitmaps are checked before Dest is touched, so a refused call
  // changes nothing.
  if (!Source || !Dest || Source == Dest || Source->IsEmpty() || Source->GetBitCount() != bits) return;
  Dest->Location = Dest->Location == ieTBitmap ? ieTBitmap : ieMemory;
  turnBitmap(*Source, *Dest, clockwise ? Turn::clockwise : Turn::counterClockwise);
}

// Blend of the shear engine: (a x K + b x (4096 - K) + 2048) div 4096, floored, clamped. The 2048
// is the rounding of the division; rounding the quotient once more (half to even) would add half a
// level to every pixel, so that a flat area of odd values came out one level brighter even where
// K is 0 and nothing is blended.
inline uint8_t shearBlend(int a, int b, int k) {
  // K is the share of a in 4096ths. With a = 100, b = 200 and K = 1024 the sum is 718848, and
  // 718848 / 4096 gives 175.
  int v = (a * k + b * (4096 - k) + 2048);
  // Integer division truncates towards zero, so negative values are floored by hand: -1 gives -1,
  // not 0. They can occur because K is negative when the offset was rounded up.
  v = v >= 0 ? v / 4096 : -((-v + 4095) / 4096);
  return IEClampByte(v);
}

// Writes the L pixels of a line (read at `src` every `srcStep` pixels) shifted
// by `shift` into a line of D pixels (written every `dstStep`), already filled
// with the background; pixels falling outside are dropped.
void shearLine(const uint8_t* src, size_t srcStep, int L, uint8_t* dst, size_t dstStep, int D, int shift, int K,
               bool aa, const uint8_t* bg, int c) {
  // Dropping positions outside the line lets callers pass negative shifts, which is how the second
  // and third shears crop their margins.
  auto put = [&](int pos, const uint8_t* value) {
    if (pos >= 0 && pos < D) std::memcpy(dst + size_t(pos) * dstStep, value, size_t(c));
  };
  uint8_t px[3];
  for (int x = 0; x < L; ++x) {
    const uint8_t* cur = src + size_t(x) * srcStep;
    if (!aa) {
      put(shift + x, cur);
      continue;
    }
    // Each output pixel mixes its source pixel with the one before it. The first has none, so the
    // line's leading edge blends into the background.
    const uint8_t* prev = x == 0 ? bg : src + size_t(x - 1) * srcStep;
    for (int i = 0; i < c; ++i) px[i] = shearBlend(prev[i], cur[i], K);
    put(shift + x, px);
  }
  // With a positive K a part of the last pixel falls beyond the line's end, and one extra pixel
  // blends it with the background. Without it that edge would be cut hard.
  if (aa && K > 0 && shift + L < D && L > 0) {
    const uint8_t* last = src + size_t(L - 1) * srcStep;
    for (int i = 0; i < c; ++i) px[i] = shearBlend(last[i], bg[i], K);
    put(shift + L, px);
  }
}

// The three shears of a plane of 3 or 1 bytes per pixel by c degrees, -45 <= c <= 45, c not 0.
Plane shearRotate(const Plane& work, double c, bool aa, const uint8_t* bg, ProgressSink* progress) {
  // A rotation is done as three shears: rows by tan(theta / 2), columns by sin(theta), then rows
  // again. Each shear only slides whole lines, so one blend between two neighbours is enough for
  // sub-pixel positions. The factors a and b are taken without sign; the direction comes from
  // counting lines from one end or the other.
  const int C = work.c, W = work.w, H = work.h;
  double theta = c * kDegToRad;
  double a = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
  double b = std::fabs(std::sin(theta));
  // Sizes of the stages: m is the width after the first shear, o the height after the second and
  // w3 the final width, while h and t are the margins cropped at the top and the left. For 100 x
  // 100 at 30 degrees, m = 128, h = 14, o = 137, t = 14 and w3 = 138, close to the exact bounding
  // square of 136.6.
  int m = roundInt(H * a + W + 1);
  int h = roundInt((m - W) * b);
  int o0 = roundInt(b * m + H + 1);
  int o = roundInt(o0 - 2.0 * h);
  int t = roundInt(a * (o0 - H - h));
  int w3 = roundInt(a * o + m + 1 - 2.0 * t);
  double per = 100.0 / (H + m + o);
  const size_t cs = size_t(C);

  Plane first(m, H, C, bg);
  for (int r = 0; r < H; ++r) {
    double offset = (theta > 0 ? r : H - r) * a;
    // The offset is split into a whole shift and a remainder within half a pixel, which becomes K.
    // An offset of 2.3 gives n = 2 and K = 1228.
    int n = roundInt(offset);
    int K = int(std::trunc((offset - n) * 4096));
    shearLine(work.row(r), cs, W, first.at(0, r), cs, m, n, K, aa, bg, C);
    if (progress) progress->report(int(r * per));
  }
  // Rounding may leave no row at all, but the plane needs at least one pixel; the same holds for
  // w3 below.
  o = std::max(o, 1);
  Plane second(m, o, C, bg);
  for (int k = 0; k < m; ++k) {
    double offset = (theta > 0 ? m - k : k) * b;
    int n = roundInt(offset);
    int K = roundInt((offset - n) * 4096);
    // Steps of one full row, cs x m bytes, make shearLine walk down a column. Source and target
    // columns share this step because both planes are m wide.
    shearLine(first.at(k, 0), cs * size_t(m), H, second.at(k, 0), cs * size_t(m), o, n - h, K, aa, bg, C);
    if (progress) progress->report(int((H + k) * per));
  }
  w3 = std::max(w3, 1);
  Plane third(w3, o, C, bg);
  for (int r = 0; r < o; ++r) {
    double offset = (theta > 0 ? r : o - r) * a;
    int n = roundInt(offset);
    int K = roundInt((offset - n) * 4096);
    // Subtracting t moves the picture left over the empty margin that the first two shears leave
    // there.
    shearLine(second.at(0, r), cs, m, third.at(0, r), cs, w3, n - t, K, aa, bg, C);
    if (progress) progress->report(int((H + m + r) * per));
  }
  return third;
}

// The 1-bit mapping shared by 1-bit images and 8-bit planes (nearest).
template <class Get, class Set>
void nearestMap(int W, int H, int& W2, int& H2, double angle, Get get, Set set, ProgressSink* progress,
                std::function<void(int, int)> allocate) {
  double theta = -angle / 57.29577951308232;
  // Sine and cosine are cut to four decimals, and the target size follows from the cut values.
  // Callers that need picture and mask of equal size must therefore send both through this
  // function.
  double cs = std::trunc(std::cos(theta) * 10000) / 10000, sn = std::trunc(std::sin(theta) * 10000) / 10000;
  W2 = int(std::trunc(std::fabs(W * cs) + std::fabs(H * sn)));
  H2 = int(std::trunc(std::fabs(-W * sn) + std::fabs(cs * H)));
  // Has to run before the loops, because the callers create the target here that `set` then writes
  // to. W2 and H2 can be 0, in which case nothing is mapped.
  allocate(W2, H2);
  std::vector<int> p(static_cast<size_t>(std::max(W2, 0))), q(static_cast<size_t>(std::max(W2, 0)));
  double cx = W2 / 2.0 - 0.5, cy = H2 / 2.0 - 0.5;
  for (int k = 0; k < W2; ++k) {
    // The column's part of the inverse rotation is the same in each row, so it is computed once; a
    // row then only adds its own u and v.
    p[size_t(k)] = int(std::trunc(cs * (k - cx)));
    q[size_t(k)] = int(std::trunc(sn * (0 - (k - cx))));
  }
  for (int mrow = 0; mrow < H2; ++mrow) {
    int u = int(std::trunc((W / 2.0 - 0.5) + sn * (mrow - cy)));
    int v = int(std::trunc((H / 2.0 - 0.5) + cs * (mrow - cy)));
    for (int k = 0; k < W2; ++k) {
      // The callback gets each target pixel, including those without a source. It may use sx and
      // sy only when `inside` is true.
      int sx = u + p[size_t(k)], sy = v + q[size_t(k)];
      set(k, mrow, sx >= 0 && sx < W && sy >= 0 && sy < H, sx, sy);
    }
    if (progress) progress->report(int(mrow * 100.0 / H2));
    (void)get;
  }
}

bool isExactly(double a, double v) { return a == v; }

// ----- interpolating samplers
template <int C>
void sampleAt(Plane& s, double x, double y, int quality, const uint8_t* bg, uint8_t* out) {
  // Neighbours beyond the plane read as background, so samples near an edge need no special case.
  auto pixel = [&](int px, int py) -> const uint8_t* {
    return px >= 0 && px < s.w && py >= 0 && py < s.h ? s.at(px, py) : bg;
  };
  int x0 = int(std::trunc(x)), y0 = int(std::trunc(y));
  if (quality == 1) {
    double fx = x - std::floor(x), fy = y - std::floor(y);
    const uint8_t *p00 = pixel(x0, y0), *p10 = pixel(x0 + 1, y0), *p01 = pixel(x0, y0 + 1), *p11 = pixel(x0 + 1, y0 + 1);
    for (int i = 0; i < C; ++i) {
      double top = p00[i] + (p10[i] - p00[i]) * fx, bottom = p01[i] + (p11[i] - p01[i]) * fx;
      out[i] = IEClampByte(int(std::trunc(top + (bottom - top) * fy)));
    }
    return;
  }
  auto weights = [](double t, double w[4]) {
    // The four weights add up to 1. At t = 0 they are 0, 1, 0, 0, so a position on a source pixel
    // returns that pixel; at t = 0.5 they are -0.125, 0.625, 0.625, -0.125.
    w[0] = -t * (1 - t) * (1 - t);
    w[1] = t * t * t - 2 * t * t + 1;
    w[2] = t * (1 + t - t * t);
    w[3] = t * t * (t - 1);
  };
  double wx[4], wy[4];
  weights(x - x0, wx);
  weights(y - y0, wy);
  for (int i = 0; i < C; ++i) {
    double sum = 0;
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) sum += wx[k] * wy[j] * pixel(x0 - 1 + k, y0 - 1 + j)[i];
    // The negative weights can push the sum past either end of 0..255, so it is limited before the
    // conversion to int and then clamped to a byte.
    out[i] = IEClampByte(int(std::clamp(std::trunc(sum), -1.0, 256.0)));
  }
}

template <int C>
Plane antialiasRotate(Plane& image, double angle, int quality, const uint8_t* bg, ProgressSink* progress) {
  // A 3-pixel border of background lets the edges blend into it.
  Plane big(image.w + 6, image.h + 6, C, bg);
  for (int y = 0; y < image.h; ++y) std::memcpy(big.at(3, y + 3), image.at(0, y), size_t(image.w) * C);
  int W = big.w, H = big.h;
  double theta = angle * kDegToRad, cs = std::cos(theta), sn = std::sin(theta);
  // Sizes are measured between the centres of the outer pixels, hence the - 1.
  int nw = roundInt(std::fabs(sn * (H - 1)) + std::fabs(cs * (W - 1)));
  int nh = roundInt(std::fabs(cs * (H - 1)) + std::fabs(sn * (W - 1)));
  Plane out(std::max(nw, 1), std::max(nh, 1), C, bg);
  double scx = (W - 1) / 2.0, scy = (H - 1) / 2.0, dcx = (out.w - 1) / 2.0, dcy = (out.h - 1) / 2.0;
  for (int j = 0; j < out.h; ++j) {
    double dy = j - dcy;
    for (int i = 0; i < out.w; ++i) {
      double dx = i - dcx;
      // Works backwards: the target pixel's offset from the centre is turned into the source, so
      // each target pixel gets exactly one value and no holes appear.
      sampleAt<C>(big, scx + dx * cs - dy * sn, scy + dx * sn + dy * cs, quality, bg, out.at(i, j));
    }
    if (progress) progress->report(int(j * 100.0 / out.h));
  }
  Plane cut;
  cut.c = C;
  // Takes the 3-pixel border off again on each side. A result of 6 pixels or fewer still keeps
  // one, and positions beyond the rotated plane are filled with the background.
  cut.w = std::max(out.w - 6, 1);
  cut.h = std::max(out.h - 6, 1);
  cut.px.assign(size_t(cut.w) * size_t(cut.h) * C, 0);
  for (int y = 0; y < cut.h; ++y)
    for (int x = 0; x < cut.w; ++x) {
      int sx = x + 3, sy = y + 3;
      std::memcpy(cut.at(x, y), sx < out.w && sy < out.h ? out.at(sx, sy) : bg, C);
    }
  return cut;
}

// The fill value of a background colour in a bitmap's own format.
double fillValue(TIEBitmap& b, TColor color) {
  TIERGB c = IEColorToIERGB(color);
  int grey = IERGBToGray(c);
  switch (b.GetPixelFormat()) {
    case ie8g: return grey;
    // 257 spreads a byte over the full 16-bit range, 255 x 257 being 65535.
    case ie16g: return grey * 257;
    case ie32f: return grey / 255.0;
    case ie8p: {
      int best = 0, bestDist = INT32_MAX;
      for (int i = 0; i < b.GetPaletteLen(); ++i) {
        TIERGB p = b.GetPaletteColor(i);
        int d = std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b);
        // The palette entry with the smallest sum of channel differences wins, and the first one
        // on a tie. An empty palette gives index 0.
        if (d < bestDist) bestDist = d, best = i;
      }
      return best;
    }
    default: return double(uint32_t(color));
  }
}
}  // namespace

bool IEIsMultipleOf90(double Angle) {
  // The order of the tests matters: NaN fails the first, and infinities and values beyond int64_t
  // fail the second, before the cast that would be undefined for them.
  return std::trunc(Angle) == Angle && std::fabs(Angle) < 9.0e18 && int64_t(Angle) % 90 == 0;
}

void IERotate90CW24(TIEBitmap* Source, TIEBitmap* Dest) { quarterTurn(Source, Dest, true, 24); }
void IERotate90CCW24(TIEBitmap* Source, TIEBitmap* Dest) { quarterTurn(Source, Dest, false, 24); }
void IERotate90CW8(TIEBitmap* Source, TIEBitmap* Dest) { quarterTurn(Source, Dest, true, 8); }
void IERotate90CCW8(TIEBitmap* Source, TIEBitmap* Dest) { quarterTurn(Source, Dest, false, 8); }

void IERotateToBitmap(TIEBitmap* Source, TIEBitmap* Dest, TColor Background, TObject* Sender,
                      const TIEProgressEvent& OnProgress, double Angle) {
  // An angle that is no number gives no picture to draw: nothing.
  if (!Source || !Dest || Source == Dest || Source->IsEmpty() || !std::isfinite(Angle)) return;
  TIEPixelFormat pf = Source->GetPixelFormat();
  int W = Source->GetWidth(), H = Source->GetHeight();
  bool bits = pf == ie1g;
  size_t bpp = size_t(ie::kBytesPerPixel[pf]);
  // Pixels are copied by whole bytes, so a format without a byte size is refused. 1-bit pictures
  // take their own path in copyPixel.
  if (!bits && bpp == 0) return;
  if (Dest->Location == ieTBitmap && !Dest->TBitmapEncapsulated) Dest->Location = ieMemory;
  if (IEIsMultipleOf90(Angle)) {
    if (int64_t(Angle) % 360 == 0)
      Dest->Assign(Source);
    else
      turnBitmap(*Source, *Dest, turnOfDegrees(int64_t(Angle)));
    return;
  }
  KeepAccess keep(*Source, iemRead);
  const size_t srcLen = size_t(Source->GetRowLen());
  // Neighbouring target pixels come from different source rows, so the whole source is copied into
  // one block where any row can be reached directly.
  std::vector<uint8_t> src(srcLen * size_t(H));
  for (int y = 0; y < H; ++y) std::memcpy(&src[size_t(y) * srcLen], Source->GetScanline(y), srcLen);
  auto srcRow = [&](int y) { return &src[size_t(y) * srcLen]; };
  auto copyPixel = [&](uint8_t* out, int x, int sx, int sy) {
    if (bits) {
      // Only set bits are written, which relies on Dest having been filled with 0. For 1-bit
      // pictures Background therefore has no effect.
      if (IEGetBit(srcRow(sy), sx)) IESetBit(out, x, 1);
    } else {
      std::memcpy(out + size_t(x) * bpp, srcRow(sy) + size_t(sx) * bpp, bpp);
    }
  };
  double theta = Angle * kDegToRad, cs = std::cos(theta), sn = std::sin(theta);
  // The bounding box of the turned picture: 200 x 100 at 30 degrees gives 223.2 by 186.6, rounded
  // to 223 x 187.
  int dw = std::max(roundInt(std::fabs(sn * H) + std::fabs(cs * W)), 1);
  int dh = std::max(roundInt(std::fabs(cs * H) + std::fabs(sn * W)), 1);
  if (!Dest->Allocate(dw, dh, pf)) return;
  // In a palette picture the fill value is an index chosen from the source's palette, so Dest
  // needs that same palette.
  Source->CopyPaletteTo(Dest);
  Dest->Fill(bits ? 0 : fillValue(*Source, Background));
  double scx = (W - 1) / 2.0, scy = (H - 1) / 2.0, dcx = (dw - 1) / 2.0, dcy = (dh - 1) / 2.0;
  std::vector<double> dxc(static_cast<size_t>(dw)), dxs(static_cast<size_t>(dw));
  for (int i = 0; i < dw; ++i) {
    dxc[size_t(i)] = (i - dcx) * cs;
    dxs[size_t(i)] = (i - dcx) * sn;
  }
  ProgressSink progress{OnProgress, Sender};
  KeepAccess keepDest(*Dest, iemReadWrite);
  for (int j = 0; j < dh; ++j) {
    progress.report(int(j * 100.0 / dh));
    double dy = j - dcy;
    uint8_t* out = row(*Dest, j);
    for (int i = 0; i < dw; ++i) {
      // The target position is turned back into the source and rounded to the nearest pixel. Where
      // it falls outside, the fill stays visible.
      int sx = roundInt(scx + dxc[size_t(i)] - dy * sn), sy = roundInt(scy + dxs[size_t(i)] + dy * cs);
      if (sx >= 0 && sx < W && sy >= 0 && sy < H) copyPixel(out, i, sx, sy);
    }
  }
}

void IERotateInPlace(TIEBitmap* Bitmap, TColor Background, TObject* Sender, const TIEProgressEvent& OnProgress,
                     double Angle) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  if (IEIsMultipleOf90(Angle)) {
    // Pixels moved straight into new rows; the alpha channel stays as it is.
    turnInPlace(*Bitmap, turnOfDegrees(int64_t(Angle)), false);
    return;
  }
  TIEBitmap rotated;
  rotated.Location = ieMemory;
  IERotateToBitmap(Bitmap, &rotated, Background, Sender, OnProgress, Angle);
  // The result is empty when the angle was refused or memory ran out, and the picture then keeps
  // its pixels.
  if (!rotated.IsEmpty()) Bitmap->CopyFromTIEBitmap(&rotated);
}

void IERotate1Bit(TIEBitmap* Bitmap, bool White, TObject* Sender, const TIEProgressEvent& OnProgress, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie1g || !std::isfinite(Angle)) return;
  // These turns move pixels exactly and uncover no background, so neither White nor nearestMap's
  // shortened sines are involved.
  if (isExactly(Angle, 90) || isExactly(Angle, -90) || isExactly(Angle, 270) || isExactly(Angle, 180) ||
      isExactly(Angle, -180)) {
    IERotateInPlace(Bitmap, 0, nullptr, nullptr, Angle);
    return;
  }
  int W = Bitmap->GetWidth(), H = Bitmap->GetHeight(), W2 = 0, H2 = 0;
  Plane src;  // one byte per pixel: 0 or 1
  src.w = W;
  src.h = H;
  src.c = 1;
  src.px.resize(size_t(W) * size_t(H));
  {
    KeepAccess keep(*Bitmap, iemRead);
    for (int y = 0; y < H; ++y) {
      const uint8_t* r = row(*Bitmap, y);
      for (int x = 0; x < W; ++x) *src.at(x, y) = IEGetBit(r, x) ? 1 : 0;
    }
  }
  TIEBitmap out;
  out.Location = ieMemory;
  ProgressSink progress{OnProgress, Sender};
  bool ok = true;
  nearestMap(
      W, H, W2, H2, Angle, nullptr,
      [&](int k, int m, bool inside, int sx, int sy) {
        // nearestMap does not learn that the allocation failed and goes on calling, so this test
        // keeps it from writing to a missing bitmap.
        if (!ok) return;
        bool bit = inside ? *src.at(sx, sy) != 0 : White;
        if (bit) IESetBit(out.GetScanline(m), k, 1);
      },
      &progress,
      [&](int w, int h) {
        ok = w > 0 && h > 0 && out.Allocate(w, h, ie1g);
        if (ok) out.Fill(0);
      });
  if (ok) Bitmap->CopyFromTIEBitmap(&out);
}

// The plane holds raw bytes, so for an ie8p bitmap Background must be a palette index and not a
// grey level.
void IERotateGray8Nearest(TIEBitmap* Bitmap, uint8_t Background, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty() || !std::isfinite(Angle)) return;
  TIEPixelFormat pf = Bitmap->GetPixelFormat();
  if (pf != ie8g && pf != ie8p) return;
  if (isExactly(Angle, 90) || isExactly(Angle, -90) || isExactly(Angle, 270) || isExactly(Angle, 180) ||
      isExactly(Angle, -180)) {
    IERotateInPlace(Bitmap, 0, nullptr, nullptr, Angle);
    return;
  }
  Plane src = readPlane(*Bitmap, 1);
  Plane out;
  int W2 = 0, H2 = 0;
  nearestMap(
      src.w, src.h, W2, H2, Angle, nullptr,
      [&](int k, int m, bool inside, int sx, int sy) { *out.at(k, m) = inside ? *src.at(sx, sy) : Background; },
      nullptr, [&](int w, int h) { out = Plane(std::max(w, 0), std::max(h, 0), 1, &Background); });
  if (out.w > 0 && out.h > 0) writePlane(*Bitmap, out, pf);
}

void IERotateShear(TIEBitmap* Bitmap, bool AntiAlias, TObject* Proc, const TIEProgressEvent& ProgressEvent,
                   TObject* ProgressData, uint32_t Background, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty() || Angle == 0 || !std::isfinite(Angle)) return;
  TIEPixelFormat pf = Bitmap->GetPixelFormat();
  TIERGB bgc = ie::detail::unpackRGB(Background);
  ProgressSink progress{ProgressEvent, ProgressData ? ProgressData : Proc};
  if (pf == ie1g) {
    // The uncovered corners become white only if all three background channels are nonzero; pure
    // red, for instance, gives black.
    IERotate1Bit(Bitmap, bgc.r != 0 && bgc.g != 0 && bgc.b != 0, progress.sender, ProgressEvent, Angle);
    return;
  }
  if (pf != ie24RGB) {
    // Only 1-bit rows are read as bits; every other format turns whole pixels.
    TColor color = ie::detail::colorOfPacked(Background);
    if (pf == ie8g || pf == ie8p)
      IERotateGray8Nearest(Bitmap, uint8_t(fillValue(*Bitmap, color)), Angle);
    else
      IERotateInPlace(Bitmap, color, progress.sender, ProgressEvent, Angle);
    return;
  }
  // The quarter turns move the pixels straight into new rows; only what is left is sheared.
  double rest = 0;
  // quarterTurns writes `rest` while the left operand is evaluated, and || guarantees that this
  // happens before `rest` is compared. An angle of 90 ends here, while 100 goes on with 10 degrees
  // to shear.
  if (!turnInPlace(*Bitmap, turnOfQuarters(quarterTurns(Angle, rest)), false) || rest == 0) return;
  // Blue first, matching the byte order of the pixels the plane holds.
  uint8_t bg[3] = {bgc.b, bgc.g, bgc.r};
  Plane rotated = shearRotate(readPlane(*Bitmap, 3), rest, AntiAlias, bg, &progress);
  writePlane(*Bitmap, rotated, ie24RGB);
}

void IERotateShearGray8(TIEBitmap* Bitmap, bool AntiAlias, uint8_t Background, TObject* Sender,
                        const TIEProgressEvent& OnProgress, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty() || Angle == 0 || !std::isfinite(Angle)) return;
  TIEPixelFormat pf = Bitmap->GetPixelFormat();
  if (pf != ie8g && pf != ie8p) return;
  ProgressSink progress{OnProgress, Sender};
  double rest = 0;
  if (!turnInPlace(*Bitmap, turnOfQuarters(quarterTurns(Angle, rest)), false) || rest == 0) return;
  Plane rotated = shearRotate(readPlane(*Bitmap, 1), rest, AntiAlias, &Background, &progress);
  writePlane(*Bitmap, rotated, pf);
}

void IERotateAntialias24(TIEBitmap* Bitmap, TColor Background, TIERotateQuality Quality, TObject* Sender,
                         const TIEProgressEvent& OnProgress, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie24RGB || !std::isfinite(Angle)) return;
  TIERGB c = IEColorToIERGB(Background);
  uint8_t bg[3] = {c.b, c.g, c.r};
  Plane image = readPlane(*Bitmap, 3);
  ProgressSink progress{OnProgress, Sender};
  // A quality of 2 selects the 4 x 4 cubic; any other value is treated as bilinear.
  Plane rotated = antialiasRotate<3>(image, Angle, Quality == 2 ? 2 : 1, bg, &progress);
  writePlane(*Bitmap, rotated, ie24RGB);
}

void IERotateAntialiasGray8(TIEBitmap* Bitmap, uint8_t Background, TIERotateQuality Quality, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty() || !std::isfinite(Angle)) return;
  TIEPixelFormat pf = Bitmap->GetPixelFormat();
  if (pf != ie8g && pf != ie8p) return;
  Plane image = readPlane(*Bitmap, 1);
  Plane rotated = antialiasRotate<1>(image, Angle, Quality == 2 ? 2 : 1, &Background, nullptr);
  writePlane(*Bitmap, rotated, pf);
}

// ---------------------------------------------------------------------------
// The component's operation

void TVaradIvProc::Rotate(double Angle, bool AntiAlias, TIERotateQuality Quality, TColor Background) {
  refreshPicture();
  if (Angle == 0 || !std::isfinite(Angle) || !bitmap_ || bitmap_->IsEmpty()) return;
  // The undo copy is taken before anything changes, and after the test that lets an angle of 0
  // pass without one.
  if (AutoUndo) SaveUndoCaptioned("Rotate " + IEFloatToStrF(Angle, ie::ffGeneral, 15, 0), ieuImage);
  // -1 stands for the component's own background and has to be replaced before a colour reaches
  // the engines.
  if (Background == TColor(-1)) Background = GetBackground();
  TIEPixelFormat pf = bitmap_->GetPixelFormat();
  enum { nearest, interpolating, shear } engine;
  // Blending is offered for 24-bit and 1-bit pictures only, so an 8-bit one is turned by nearest
  // neighbour even with AntiAlias set. A 24-bit picture at 90 degrees goes to the shear engine
  // whatever the quality, because that engine does quarter turns by moving pixels.
  if (!AntiAlias || (pf != ie24RGB && pf != ie1g))
    engine = nearest;
  else if (Quality != 0 && !IEIsMultipleOf90(Angle) && pf == ie24RGB)
    engine = interpolating;
  else
    engine = shear;

  TIEBitmap* alpha = nullptr;
  if (bitmap_->HasAlphaChannel()) {
    // The mask is copied out and turned separately, then put back once the picture has been
    // replaced. Its background is 0, so the uncovered corners become transparent.
    alpha = new TIEBitmap();
    alpha->Location = ieMemory;
    alpha->Assign(bitmap_->GetAlphaChannel());
    switch (engine) {
      case nearest: IERotateInPlace(alpha, 0, nullptr, nullptr, Angle); break;
      case interpolating: IERotateAntialiasGray8(alpha, 0, Quality, Angle); break;
      case shear:
        // IERotateShear hands 1-bit pictures to nearestMap, so the mask must take that route too.
        // The shears compute their size differently, and mask and picture would no longer match.
        if (pf == ie1g)
          IERotateGray8Nearest(alpha, 0, Angle);
        else
          IERotateShearGray8(alpha, AntiAlias, 0, this, OnProgress, Angle);
        break;
    }
  }
  switch (engine) {
    case nearest: IERotateInPlace(bitmap_, Background, this, OnProgress, Angle); break;
    case interpolating: IERotateAntialias24(bitmap_, Background, Quality, this, OnProgress, Angle); break;
    case shear:
      IERotateShear(bitmap_, AntiAlias, this, OnProgress, nullptr, ie::detail::packedRGB(Background), Angle);
      break;
  }
  if (alpha) {
    bitmap_->GetAlphaChannel()->Assign(alpha);
    // A channel that was fully opaque keeps its flag through the copy, but any
    // angle but a quarter turn leaves transparent corners that it would hide.
    bitmap_->GetAlphaChannel()->Full = false;
    delete alpha;
  }
  Update();
  DoFinishWork();
}
