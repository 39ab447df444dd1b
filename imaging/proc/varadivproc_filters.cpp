// Blurring of 8-bit planes: the separable Gaussian blur, the 3 x 3
// convolution, and the soft shadow cast from an image's alpha channel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

using ie::detail::KeepAccess;
using ie::detail::row;

namespace {
// Index of the middle of the 201 kernel weights. The tap j pixels away has its weight at kCentre +
// j and at kCentre - j.
constexpr int kCentre = 100;

// Line blur over a padded copy: pad holds count + 2r bytes, the line with its
// first and last values repeated r times on either side. The weights are
// symmetric (the kernel is an even function rounded the same way on both
// sides), so each pair of taps shares one multiply. acc holds count entries.
void blurPadded(const int32_t* w, int r, const uint8_t* __restrict pad, int count, uint32_t* __restrict acc,
                uint8_t* __restrict out) {
  const uint8_t* centre = pad + r;
  const uint32_t w0 = uint32_t(w[kCentre]);
  for (int k = 0; k < count; ++k) acc[k] = w0 * centre[k];
  for (int j = 1; j <= r; ++j) {
    const uint32_t wj = uint32_t(w[kCentre + j]);
    const uint8_t* left = centre - j;
    const uint8_t* right = centre + j;
    for (int k = 0; k < count; ++k) acc[k] += wj * uint32_t(left[k] + right[k]);
  }
  // The weights are fixed point with 65536 standing for 1, and adding 32768 rounds to the nearest
  // value. Separately rounded weights can add up to slightly more than 65536, hence the limit of
  // 255.
  for (int k = 0; k < count; ++k) out[k] = uint8_t(std::min<uint32_t>((acc[k] + 32768) >> 16, 255));
}

// The first and last bytes are read unconditionally, so count must be at least 1. Both callers
// make sure of that.
void padLine(const uint8_t* in, int count, int r, std::vector<uint8_t>& pad) {
  pad.resize(size_t(count) + 2 * size_t(r));
  std::memset(pad.data(), in[0], size_t(r));
  std::memcpy(pad.data() + r, in, size_t(count));
  std::memset(pad.data() + r + count, in[count - 1], size_t(r));
}

// Entry 1 of the preset table is preferred. Without a table that long, the plain average of the
// nine pixels takes its place.
TIEFilter3x3 blurPreset() {
  if (IEFilterPresets && IEFilterPresets->size() > 1) return (*IEFilterPresets)[1];
  return TIEFilter3x3{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9};
}
}  // namespace

// Fills in the 201 weights of a bell curve whose standard deviation is Radius pixels, scaled to a
// sum of about 65536. Kernel.Radius receives the number of taps used on either side.
void IEMakeGaussianKernel(TIEGaussianKernel& Kernel, double Radius) {
  std::fill(std::begin(Kernel.Weights), std::end(Kernel.Weights), 0);
  // Written as a negation so that NaN lands here along with zero and negative values.
  if (!(Radius > 0)) {
    // No spread at all: the kernel that leaves a line as it is.
    Kernel.Weights[kCentre] = 65536;
    // The neighbours this takes in have weight 0, so each byte comes out as it went in.
    Kernel.Radius = 1;
    return;
  }
  double g[201], sum = 0;
  for (int i = 0; i <= 200; ++i) {
    double d = (i - kCentre) / Radius;
    g[i] = std::exp(-d * d / 2);
    sum += g[i];
  }
  // Dividing by the sum actually reached, not the theoretical one, keeps the brightness even where
  // the curve is cut off at 100 taps.
  for (int i = 0; i <= 200; ++i) Kernel.Weights[i] = int32_t(std::nearbyint(g[i] * 65536 / sum));
  // Outer taps that rounded to 0 are trimmed, as they cost time and add nothing. With Radius 1 the
  // weight at distance 4 is 9 and at distance 5 it is 0, so four taps remain.
  int r = 100;
  while (r > 1 && Kernel.Weights[kCentre + r] == 0 && Kernel.Weights[kCentre - r] == 0) --r;
  Kernel.Radius = uint8_t(r);
}

// The line is copied with its padding before any output is written, so Source and Dest may be the
// same buffer.
void IEBlurLine(const TIEGaussianKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int Count) {
  if (!Source || !Dest || Count <= 0) return;
  // More than 100 taps would read past the ends of the weights.
  int r = std::clamp(int(Kernel.Radius), 0, 100);
  std::vector<uint8_t> pad;
  padLine(Source, Count, r, pad);
  std::vector<uint32_t> acc(static_cast<size_t>(Count));
  blurPadded(Kernel.Weights, r, pad.data(), Count, acc.data(), Dest);
}

// X2 and Y2 belong to the rectangle. Pixels outside it are neither changed nor read: at its
// borders the rectangle's own edge values are repeated.
void IEGaussianBlurGray(TIEBitmap* Bitmap, int X1, int Y1, int X2, int Y2, double Radius) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie8g || !(Radius > 0)) return;
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Bitmap->GetWidth() - 1);
  Y2 = std::min(Y2, Bitmap->GetHeight() - 1);
  if (X2 < X1 || Y2 < Y1) return;
  TIEGaussianKernel kernel;
  IEMakeGaussianKernel(kernel, Radius);
  const int r = kernel.Radius;
  const int n = X2 - X1 + 1, m = Y2 - Y1 + 1;
  // Rows are blurred across into a ring of the 2r + 1 rows that one output
  // row needs; the column pass then runs a whole row at a time from the
  // ring. An output row is written only once every row it reads is in the
  // ring, so the image's own rows serve as the source of the first pass.
  const int slots = std::min(2 * r + 1, m);
  // Row y lives in slot y modulo slots. A rectangle lower than 2r + 1 rows fits in whole and needs
  // no more slots than it has rows.
  std::vector<uint8_t> ring(size_t(slots) * size_t(n));
  std::vector<uint8_t> pad;
  std::vector<uint32_t> acc(static_cast<size_t>(n));
  const int32_t* w = kernel.Weights;
  KeepAccess keep(*Bitmap, iemReadWrite);
  int next = 0;
  for (int yo = 0; yo < m; ++yo) {
    // next carries over between output rows, so each row is blurred across exactly once. With r =
    // 1 and three slots, output row 2 loads row 3 into slot 0, over row 0, which is no longer
    // needed.
    for (int need = std::min(m - 1, yo + r); next <= need; ++next) {
      padLine(row(*Bitmap, Y1 + next) + X1, n, r, pad);
      blurPadded(w, r, pad.data(), n, acc.data(), ring.data() + size_t(next % slots) * size_t(n));
    }
    // Rows above the top or below the bottom resolve to the nearest edge row, which is still in
    // the ring whenever it is asked for.
    auto ringRow = [&](int y) { return ring.data() + size_t(std::clamp(y, 0, m - 1) % slots) * size_t(n); };
    const uint8_t* c = ringRow(yo);
    const uint32_t w0 = uint32_t(w[kCentre]);
    for (int k = 0; k < n; ++k) acc[size_t(k)] = w0 * c[k];
    for (int j = 1; j <= r; ++j) {
      const uint32_t wj = uint32_t(w[kCentre + j]);
      const uint8_t* __restrict up = ringRow(yo - j);
      const uint8_t* __restrict down = ringRow(yo + j);
      uint32_t* __restrict a = acc.data();
      for (int k = 0; k < n; ++k) a[k] += wj * uint32_t(up[k] + down[k]);
    }
    uint8_t* out = row(*Bitmap, Y1 + yo) + X1;
    for (int k = 0; k < n; ++k) out[k] = uint8_t(std::min<uint32_t>((acc[size_t(k)] + 32768) >> 16, 255));
  }
}

// X2 and Y2 are the first column and row not filtered, unlike in IEGaussianBlurGray, where they
// are included.
void IEApplyFilter3x3Gray(TIEBitmap* Bitmap, const TIEFilter3x3& Filter, int X1, int Y1, int X2, int Y2) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie8g) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, w);
  Y2 = std::min(Y2, h);
  if (X2 <= X1 || Y2 <= Y1) return;
  // A divisor of 0 counts as 1.
  const int64_t divisor = Filter.Divisor == 0 ? 1 : Filter.Divisor;
  // The products of each coefficient with every byte value, once.
  std::vector<int64_t> products(9 * 256);
  for (int k = 0; k < 9; ++k)
    for (int v = 0; v < 256; ++v) products[size_t(k) * 256 + size_t(v)] = int64_t(Filter.Values[k / 3][k % 3]) * v;
  const int n = X2 - X1;
  // Results go to a bitmap of their own, because the rows and columns still to come need the
  // unfiltered neighbours.
  TIEBitmap result;
  result.Location = ieMemory;
  if (!result.Allocate(n, Y2 - Y1, ie8g)) return;
  std::vector<uint8_t> lines[3];
  for (auto& l : lines) l.resize(size_t(w));
  {
    // The block ends this read access before CopyRectTo writes to the same bitmap.
    KeepAccess keep(*Bitmap, iemRead);
    for (int y = Y1; y < Y2; ++y) {
      for (int k = 0; k < 3; ++k)
        std::memcpy(lines[k].data(), Bitmap->GetScanline(std::clamp(y + k - 1, 0, h - 1)), size_t(w));
      uint8_t* out = row(result, y - Y1);
      for (int x = X1; x < X2; ++x) {
        int64_t sum = 0;
        for (int k = 0; k < 9; ++k) {
          // Neighbours are clamped to the image, not the rectangle, so pixels just outside the
          // rectangle do take part.
          int xx = std::clamp(x + k % 3 - 1, 0, w - 1);
          sum += products[size_t(k) * 256 + lines[k / 3][size_t(xx)]];
        }
        // The sign of the sum is dropped, so a negative response shows as strongly as a positive
        // one. The cap of 256 keeps the value within 32 bits and still above the byte range: a sum
        // of -300 with divisor 1 becomes 300, then 256, and ends as 255.
        out[x - X1] = IEClampByte(int32_t(std::min<int64_t>(std::llabs(sum) / divisor, 256)));
      }
    }
  }
  result.CopyRectTo(Bitmap, 0, 0, X1, Y1, n, Y2 - Y1);
}

// The alpha channel is saved, then blurred and shifted to become the shadow, and finally the saved
// object is laid over it. The returned margin is how far the shadow may reach, and it is computed
// before Bitmap is checked, so a call with null still yields it.
int IEAddSoftShadow(TIEBitmap* Bitmap, int OffsetX, int OffsetY, double Radius, int X1, int Y1, int X2, int Y2,
                    uint32_t ShadowColor, int Intensity) {
  const bool box = Radius == 0;
  // A Radius of exactly 0 selects the 3 x 3 filter, which counts as a spread of 2 for the margin.
  const double spread = box ? 2 : Radius;
  const int64_t reach = 2 * std::max<int64_t>(std::llabs(OffsetX), std::llabs(OffsetY));
  // Converting NaN or a huge value to an integer is undefined, so both are dealt with first.
  // Offsets 3 and 5 with Radius 2 give a margin of 10 + 10 = 20.
  const int64_t blurReach = std::isnan(spread) ? 0 : int64_t(std::clamp(std::trunc(spread * 5), -1e9, 1e9));
  const int margin = int(std::clamp<int64_t>(reach + blurReach, 1, INT32_MAX / 4));
  const int half = margin / 2;
  if (!Bitmap || Bitmap->IsEmpty()) return margin;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();

  TIEBitmap* alpha = Bitmap->GetAlphaChannel();
  alpha->Full = false;
  TIEBitmap before;
  before.Location = ieMemory;
  // The merge below needs the object's own alpha, which the blur is about to overwrite.
  before.Assign(alpha);

  // Enlarges the rectangle by a number of pixels on each side and clips it to the image, in 64
  // bits so that extreme corners do not wrap round.
  auto grown = [&](int by, int& gx1, int& gy1, int& gx2, int& gy2) {
    gx1 = int(std::max<int64_t>(int64_t(X1) - by, 0));
    gy1 = int(std::max<int64_t>(int64_t(Y1) - by, 0));
    gx2 = int(std::min<int64_t>(int64_t(X2) + by, w - 1));
    gy2 = int(std::min<int64_t>(int64_t(Y2) + by, h - 1));
  };
  int bx1, by1, bx2, by2;
  grown(half, bx1, by1, bx2, by2);
  // A negative or NaN Radius matches neither branch: the alpha keeps its sharp edge, but the shift
  // and the merge still happen.
  if (Radius > 0)
    IEGaussianBlurGray(alpha, bx1, by1, bx2, by2, Radius);
  else if (box)
    IEApplyFilter3x3Gray(alpha, blurPreset(), bx1, by1, bx2, by2);
  if ((OffsetX != 0 || OffsetY != 0) && bx1 <= bx2 && by1 <= by2)
    alpha->MoveRect(bx1, by1, bx2, by2, int(std::clamp<int64_t>(int64_t(bx1) + OffsetX, INT32_MIN, INT32_MAX)),
                    int(std::clamp<int64_t>(int64_t(by1) + OffsetY, INT32_MIN, INT32_MAX)), 0);

  const TIEPixelFormat pf = Bitmap->GetPixelFormat();
  if (pf != ie24RGB && pf != ie1g) return margin;
  Intensity = std::clamp(Intensity, 0, 100);
  // Runs from 3 at Intensity 0 to 1 at 100. At 50 it is 2, so a shadow alpha of 200 becomes 100.
  const double divisor = 3 - Intensity / 100.0 * 2;
  const double shadow[3] = {double(ShadowColor & 0xFF), double((ShadowColor >> 8) & 0xFF),
                            double((ShadowColor >> 16) & 0xFF)};
  int gx1, gy1, gx2, gy2;
  grown(margin, gx1, gy1, gx2, gy2);
  KeepAccess keepImage(*Bitmap, iemReadWrite);
  KeepAccess keepAlpha(*alpha, iemReadWrite);
  KeepAccess keepBefore(before, iemRead);
  std::vector<uint8_t> was(static_cast<size_t>(w));
  for (int y = gy1; y <= gy2; ++y) {
    std::memcpy(was.data(), before.GetScanline(y), size_t(w));
    uint8_t* px = row(*Bitmap, y);
    uint8_t* al = row(*alpha, y);
    for (int x = gx1; x <= gx2; ++x) {
      const int a = was[size_t(x)], s = al[x];
      // Taken where the object had some alpha, or where there is neither object nor shadow. What
      // remains for the other branches is shadow alone.
      if (a != 0 || a == s) {
        if (pf == ie24RGB && a > 0 && a < 255) {
          const double n = s / 255.0, r = a / 255.0;
          uint8_t* p = px + 3 * size_t(x);
          for (int c = 0; c < 3; ++c) {
            // The shadow goes under a half-transparent object pixel: first the shadow colour is
            // mixed in by its own alpha, then the object is laid over the result.
            double under = std::trunc(n * shadow[c] + (1 - n) * p[c]);
            p[c] = uint8_t(std::trunc(r * p[c] + (1 - r) * under));
          }
          // The alpha of two stacked layers: 128 over 128 gives 191.
          al[x] = uint8_t(std::trunc((r + n * (1 - r)) * 255));
        } else {
          // Puts back the alpha the object had, as blurring and shifting changed it here too.
          al[x] = uint8_t(a);
        }
      } else if (pf == ie24RGB) {
        uint8_t* p = px + 3 * size_t(x);
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(shadow[c]);
        if (divisor != 1) al[x] = uint8_t(std::trunc(s / divisor));
      } else {
        // A 1-bit image has no shadow colour, so the pixel turns black and the blurred alpha alone
        // carries the softness.
        IESetBit(px, x, 0);
      }
    }
  }
  return margin;
}
