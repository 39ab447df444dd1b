// The fast resampling paths: fixed-point linear interpolation and box means
// (rfFastLinear), area-weighted bilinear and bicubic (rfBilinear, rfBicubic),
// projection to one bit that keeps thin black or white detail (rfProjectBW,
// rfProjectWB), and the reduction of 1-bit images to grey.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

using ie::detail::KeepAccess;
using ie::detail::row;

namespace {
constexpr int kFracBits = 17;
constexpr double kFracOne = 131072.0;

// Progress on every row, repeats included: these paths report each row.
struct RowProgress {
  const TIEProgressEvent& event;
  TObject* sender;
  void operator()(int per) const {
    if (event) event(sender, per);
  }
};

// ---------------------------------------------------------------------------
// Fast linear

// Per destination column (or row): the first source pixel, the 17-bit
// fraction toward the next one, and the last source pixel of the box mean.
struct LinearAxis {
  bool interpolate = false;
  std::vector<int32_t> pos, frac, last;
};

LinearAxis linearAxis(int src, int dst, double lastBias) {
  LinearAxis a;
  double scale = double(dst) / src;
  a.interpolate = scale > 1;
  a.pos.resize(size_t(dst));
  a.frac.resize(size_t(dst));
  a.last.resize(size_t(dst));
  for (int i = 0; i < dst; ++i) {
    double p = i / scale;
    int32_t pos = int32_t(p);
    a.pos[size_t(i)] = std::min(pos, src - 1);
    a.frac[size_t(i)] = int32_t((p - pos) * kFracOne);
    int32_t last = int32_t(std::min(i + 1, dst - 1) / scale + lastBias);
    a.last[size_t(i)] = std::clamp(last, a.pos[size_t(i)], src - 1);
  }
  return a;
}

inline uint8_t lerp17(int32_t a, int32_t b, int32_t frac) { return uint8_t(a + (((b - a) * frac) >> kFracBits)); }

// One source row of C-channel pixels into dstW pixels of the work row.
template <int C>
void linearRow(const uint8_t* in, int srcW, const LinearAxis& ax, uint8_t* out, std::vector<uint64_t>& sums,
               std::vector<double>& counts) {
  const int dstW = int(ax.pos.size());
  if (ax.interpolate) {
    for (int i = 0; i < dstW; ++i) {
      const uint8_t* a = in + size_t(ax.pos[size_t(i)]) * C;
      const uint8_t* b = in + size_t(std::min(ax.pos[size_t(i)] + 1, srcW - 1)) * C;
      for (int c = 0; c < C; ++c) out[size_t(i) * C + size_t(c)] = lerp17(a[c], b[c], ax.frac[size_t(i)]);
    }
    return;
  }
  for (int i = 0; i < dstW; ++i) {
    uint64_t s[C] = {};
    for (int x = ax.pos[size_t(i)]; x <= ax.last[size_t(i)]; ++x)
      for (int c = 0; c < C; ++c) s[c] += in[size_t(x) * C + size_t(c)];
    for (int c = 0; c < C; ++c) sums[size_t(i) * C + size_t(c)] = s[c];
  }
  // The quotient of a double division truncated is the integer mean for these sizes.
  const size_t n = size_t(dstW) * C;
  for (size_t k = 0; k < n; ++k) out[k] = uint8_t(double(sums[k]) / counts[k]);
}

// Destination row j of the vertical pass over the work image (rowBytes per row).
void linearColumn(const ie::detail::WorkImage& work, size_t rowBytes, int srcH, const LinearAxis& ay, int j,
                  uint8_t* out, std::vector<uint32_t>& acc) {
  if (ay.interpolate) {
    const uint8_t* a = work.Row(ay.pos[size_t(j)]);
    const uint8_t* b = work.Row(std::min(ay.pos[size_t(j)] + 1, srcH - 1));
    int32_t f = ay.frac[size_t(j)];
    for (size_t k = 0; k < rowBytes; ++k) out[k] = lerp17(a[k], b[k], f);
    return;
  }
  int r0 = ay.pos[size_t(j)], r1 = ay.last[size_t(j)];
  int64_t count = int64_t(r1) - r0 + 1;
  if (count > 16843009) {  // 255 x count would not fit 32 bits
    for (size_t k = 0; k < rowBytes; ++k) {
      uint64_t s = 0;
      for (int r = r0; r <= r1; ++r) s += work.Row(r)[k];
      out[k] = uint8_t(s / uint64_t(count));
    }
    return;
  }
  std::fill(acc.begin(), acc.end(), 0);
  for (int r = r0; r <= r1; ++r) {
    const uint8_t* in = work.Row(r);
    for (size_t k = 0; k < rowBytes; ++k) acc[k] += in[k];
  }
  double d = double(count);
  for (size_t k = 0; k < rowBytes; ++k) out[k] = uint8_t(double(acc[k]) / d);
}

// The rfFastLinear engine for C-channel sources into a Dest of the same layout.
template <int C>
void fastLinear(TIEBitmap& source, TIEBitmap& dest, const RowProgress& progress) {
  const int srcW = source.GetWidth(), srcH = source.GetHeight();
  const int dstW = dest.GetWidth(), dstH = dest.GetHeight();
  const LinearAxis ax = linearAxis(srcW, dstW, 1e-10);
  const LinearAxis ay = linearAxis(srcH, dstH, 0);
  const size_t rowBytes = size_t(dstW) * C;
  const double per = 100.0 / (srcH + dstH + 0.5);
  const ie::detail::WorkImage work(dstW, srcH, 8 * C);
  {
    std::vector<uint64_t> sums(ax.interpolate ? 0 : rowBytes);
    std::vector<double> counts(ax.interpolate ? 0 : rowBytes);
    if (!ax.interpolate)
      for (int i = 0; i < dstW; ++i)
        for (int c = 0; c < C; ++c)
          counts[size_t(i) * C + size_t(c)] = double(ax.last[size_t(i)] - ax.pos[size_t(i)] + 1);
    KeepAccess keep(source, iemRead);
    for (int y = 0; y < srcH; ++y) {
      linearRow<C>(row(source, y), srcW, ax, work.Row(y), sums, counts);
      progress(int(y * per));
    }
  }
  std::vector<uint32_t> acc(rowBytes);
  KeepAccess keep(dest, iemWrite);
  for (int j = 0; j < dstH; ++j) {
    linearColumn(work, rowBytes, srcH, ay, j, row(dest, j), acc);
    progress(int((srcH + j) * per));
  }
}

bool hasZeroSide(TIEBitmap* a, TIEBitmap* b) {
  return !a || !b || a->GetWidth() == 0 || a->GetHeight() == 0 || b->GetWidth() == 0 || b->GetHeight() == 0;
}

bool sameSize(TIEBitmap* a, TIEBitmap* b) {
  return a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight();
}

// ---------------------------------------------------------------------------
// Area-weighted bilinear and bicubic

// A piece of one axis that lies in one source pixel and one destination pixel.
struct Segment {
  int32_t dst;
  int32_t src;
  double length;
  double frac;  // the far end, from the source pixel's near edge (0..1)
};

// Cuts 0..srcN at the source pixel boundaries and the destination boundaries
// (multiples of srcN / dstN). A destination boundary a hair beyond a source
// boundary ends the segment itself, so rounding never leaves a sliver that
// belongs to the next destination pixel.
std::vector<Segment> cutAxis(int srcN, int dstN) {
  std::vector<Segment> segs;
  segs.reserve(size_t(srcN) + size_t(dstN) + 1);
  const double g = double(srcN) / dstN;
  double p = 0;
  int32_t i = 0, x = 0;
  while (i < dstN) {
    double d = (i + 1) * g;
    double s = x + 1;
    int32_t src = std::min(x, srcN - 1);
    if (x >= srcN - 1 || d <= s + 1e-4) {
      segs.push_back({i, src, d - p, std::clamp(d - x, 0.0, 1.0)});
      p = d;
      ++i;
      if (d >= s) ++x;
    } else {
      segs.push_back({i, src, s - p, 1.0});
      p = s;
      ++x;
    }
  }
  return segs;
}

// Round half to even of 0 <= v < 2^51 in the default rounding mode: adding
// and taking away 1.5 x 2^52 leaves no fraction bits. Far cheaper than a
// library call where the processor has no rounding instruction of its own.
inline double roundEven(double v) {
  constexpr double kShift = 6755399441055744.0;
  double t = v + kShift;  // not folded away: the sum is rounded, which is the point
  return t - kShift;
}

// Cubic convolution weights (a = -1) of the samples at -1, 0, 1, 2 for fraction t.
inline void cubicWeights(double t, double w[4]) {
  for (int k = 0; k < 4; ++k) {
    double d = std::fabs(t - (k - 1));
    w[k] = d < 1 ? (d * d * d - 2 * d * d + 1) : d < 2 ? (-d * d * d + 5 * d * d - 8 * d + 4) : 0;
  }
}

template <typename T, int C>
class AreaResampler {
 public:
  AreaResampler(TIEBitmap& source, TIEBitmap& dest, bool bicubic)
      : src_(source), dst_(dest), bicubic_(bicubic), srcW_(source.GetWidth()), srcH_(source.GetHeight()),
        dstW_(dest.GetWidth()), dstH_(dest.GetHeight()) {
    double gx = double(srcW_) / dstW_, gy = double(srcH_) / dstH_;
    interpX_ = gx < 1;
    interpY_ = gy < 1;
    scale_ = 1 / (gx * gy);
    segX_ = cutAxis(srcW_, dstW_);
    segY_ = cutAxis(srcH_, dstH_);
    if (interpX_) {
      // Neighbours and weights of every horizontal segment, computed once.
      nbX_.resize(segX_.size() * 4);
      wX_.resize(segX_.size() * 4);
      for (size_t s = 0; s < segX_.size(); ++s) {
        int x = segX_[s].src;
        for (int k = 0; k < 4; ++k) nbX_[s * 4 + size_t(k)] = std::clamp(x + k - 1, 0, srcW_ - 1);
        if (bicubic_) {
          cubicWeights(segX_[s].frac, &wX_[s * 4]);
        } else {
          wX_[s * 4] = 0;
          wX_[s * 4 + 1] = 1 - segX_[s].frac;
          wX_[s * 4 + 2] = segX_[s].frac;
          wX_[s * 4 + 3] = 0;
        }
      }
    }
    for (auto& slot : cache_) slot.values.resize(segX_.size() * C);
    pixels_.resize(size_t(srcW_) * C);
    acc_.resize(size_t(dstW_) * C);
    value_.resize(segX_.size() * C);
  }

  void run(const RowProgress& progress) {
    KeepAccess keepSource(src_, iemRead);
    KeepAccess keepDest(dst_, iemWrite);
    size_t s = 0;
    for (int j = 0; j < dstH_; ++j) {
      std::fill(acc_.begin(), acc_.end(), 0.0);
      for (; s < segY_.size() && segY_[s].dst == j; ++s) addRowSegment(segY_[s]);
      storeRow(j);
      progress(int(double(j + 1) / dstH_ * 100));
    }
  }

 private:
  static constexpr double kMax = T(~T(0));

  struct Slot {
    int64_t row = -1;
    uint64_t used = 0;
    std::vector<double> values;
  };

  // The horizontal values of every segment along source row y (cached: the
  // four rows around the current one serve several destination rows).
  const double* rowValues(int y) {
    for (auto& slot : cache_)
      if (slot.row == y) {
        slot.used = ++tick_;
        return slot.values.data();
      }
    Slot* victim = &cache_[0];
    for (auto& slot : cache_)
      if (slot.used < victim->used) victim = &slot;
    victim->row = y;
    victim->used = ++tick_;
    const T* in = static_cast<const T*>(src_.GetScanline(y));
    std::memcpy(pixels_.data(), in, pixels_.size() * sizeof(T));
    double* out = victim->values.data();
    for (size_t k = 0; k < segX_.size(); ++k) {
      if (!interpX_) {
        const T* p = &pixels_[size_t(segX_[k].src) * C];
        for (int c = 0; c < C; ++c) out[k * C + size_t(c)] = p[c];
        continue;
      }
      const int32_t* nb = &nbX_[k * 4];
      const double* w = &wX_[k * 4];
      for (int c = 0; c < C; ++c) {
        double v = 0;
        for (int t = 0; t < 4; ++t) v += w[t] * pixels_[size_t(nb[t]) * C + size_t(c)];
        if (bicubic_) v = roundEven(std::clamp(v, 0.0, kMax));
        out[k * C + size_t(c)] = v;
      }
    }
    return out;
  }

  void addRowSegment(const Segment& sy) {
    const size_t n = segX_.size() * C;
    const double* v;
    if (!interpY_) {
      v = rowValues(sy.src);
    } else {
      double w[4];
      if (bicubic_) {
        cubicWeights(sy.frac, w);
      } else {
        w[0] = w[3] = 0;
        w[1] = 1 - sy.frac;
        w[2] = sy.frac;
      }
      std::fill(value_.begin(), value_.end(), 0.0);
      for (int t = 0; t < 4; ++t) {
        if (w[t] == 0) continue;
        const double* r = rowValues(std::clamp(sy.src + t - 1, 0, srcH_ - 1));
        for (size_t k = 0; k < n; ++k) value_[k] += w[t] * r[k];
      }
      if (bicubic_)
        for (size_t k = 0; k < n; ++k) value_[k] = std::clamp(value_[k], 0.0, kMax);
      v = value_.data();
    }
    for (size_t k = 0; k < segX_.size(); ++k) {
      double area = segX_[k].length * sy.length;
      double* a = &acc_[size_t(segX_[k].dst) * C];
      for (int c = 0; c < C; ++c) a[c] += area * v[k * C + size_t(c)];
    }
  }

  void storeRow(int j) {
    T* out = static_cast<T*>(dst_.GetScanline(j));
    for (size_t k = 0; k < acc_.size(); ++k) out[k] = T(roundEven(std::clamp(acc_[k] * scale_, 0.0, kMax)));
  }

  TIEBitmap& src_;
  TIEBitmap& dst_;
  bool bicubic_;
  int srcW_, srcH_, dstW_, dstH_;
  bool interpX_ = false, interpY_ = false;
  double scale_ = 1;
  std::vector<Segment> segX_, segY_;
  std::vector<int32_t> nbX_;
  std::vector<double> wX_;
  Slot cache_[4];
  uint64_t tick_ = 0;
  std::vector<T> pixels_;
  std::vector<double> acc_, value_;
};

// ---------------------------------------------------------------------------
// Projection

// True when some pixel of the block (columns c0..c1 of a source row) decides
// the destination bit: a black (or, keeping white, a white) one.
bool blockHits1(const uint8_t* in, int c0, int c1, bool keepWhite) {
  for (int x = c0; x <= c1; ++x)
    if ((IEGetBit(in, x) != 0) == keepWhite) return true;
  return false;
}

bool blockHits24(const uint8_t* in, int c0, int c1, bool keepWhite) {
  for (int x = c0; x <= c1; ++x) {
    const uint8_t* p = in + 3 * size_t(x);
    if (keepWhite ? (p[0] > 128 && p[1] > 128 && p[2] > 128) : (p[0] < 128 && p[1] < 128 && p[2] < 128)) return true;
  }
  return false;
}

void project(TIEBitmap& source, TIEBitmap& dest, bool keepWhite, bool oneBit, const RowProgress& progress) {
  const int srcW = source.GetWidth(), srcH = source.GetHeight();
  const int dstW = dest.GetWidth(), dstH = dest.GetHeight();
  if (dest.GetPixelFormat() != ie1g && !dest.Allocate(dstW, dstH, ie1g)) return;
  const double rx = double(srcW) / dstW, ry = double(srcH) / dstH;
  auto map = [](double r, int k, int n) { return k <= 0 ? 0 : std::min(int(r * k), n - 1); };
  std::vector<int> c0(static_cast<size_t>(dstW)), c1(static_cast<size_t>(dstW));
  for (int k = 0; k < dstW; ++k) {
    c0[size_t(k)] = map(rx, k - 1, srcW);
    c1[size_t(k)] = map(rx, k, srcW);
  }
  std::vector<uint8_t> line(static_cast<size_t>(source.GetRowLen()));
  std::vector<uint8_t> hit(static_cast<size_t>(dstW));
  const double per = 100.0 / (dstH + 0.5);
  KeepAccess keepSource(source, iemRead);
  KeepAccess keepDest(dest, iemWrite);
  for (int j = 0; j < dstH; ++j) {
    std::fill(hit.begin(), hit.end(), 0);
    int r0 = map(ry, j - 1, srcH), r1 = map(ry, j, srcH);
    for (int y = r0; y <= r1; ++y) {
      std::memcpy(line.data(), source.GetScanline(y), line.size());
      for (int k = 0; k < dstW; ++k)
        if (!hit[size_t(k)])
          hit[size_t(k)] = oneBit ? blockHits1(line.data(), c0[size_t(k)], c1[size_t(k)], keepWhite)
                                  : blockHits24(line.data(), c0[size_t(k)], c1[size_t(k)], keepWhite);
    }
    uint8_t* out = row(dest, j);
    // Set bits are white: keeping black starts white and clears, keeping white the reverse.
    std::memset(out, keepWhite ? 0x00 : 0xFF, size_t(dest.GetRowLen()));
    for (int k = 0; k < dstW; ++k)
      if (hit[size_t(k)]) IESetBit(out, k, keepWhite ? 1 : 0);
    progress(int(j * per));
  }
}

// ---------------------------------------------------------------------------
// 1-bit reduction to grey

// Set bits among columns c0..c1 of a 1-bit row.
uint32_t countBits(const uint8_t* in, int c0, int c1) {
  uint32_t n = 0;
  int x = c0;
  for (; x <= c1 && (x & 7); ++x) n += IEGetBit(in, x) ? 1 : 0;
  for (; x + 7 <= c1; x += 8) n += uint32_t(std::popcount(unsigned(in[x >> 3])));
  for (; x <= c1; ++x) n += IEGetBit(in, x) ? 1 : 0;
  return n;
}
}  // namespace

// ---------------------------------------------------------------------------
// Entry points

double IECubicInterpolate(double Pm1, double P0, double P1, double P2, double T, double Min, double Max) {
  double w[4];
  cubicWeights(T, w);
  double v = w[0] * Pm1 + w[1] * P0 + w[2] * P1 + w[3] * P2;
  return std::clamp(v, Min, Max);
}

void IEResampleFastLinear24(TIEBitmap* Source, TIEBitmap* Dest, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (hasZeroSide(Source, Dest) || Source == Dest) return;
  if (sameSize(Source, Dest)) {
    Dest->Assign(Source);
    return;
  }
  if (Source->GetPixelFormat() != ie24RGB || Dest->GetPixelFormat() != ie24RGB) return;
  fastLinear<3>(*Source, *Dest, RowProgress{OnProgress, Sender});
}

void IEResampleFastGray8(TIEBitmap* Source, TIEBitmap* Dest, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (hasZeroSide(Source, Dest) || Source == Dest) return;
  if (sameSize(Source, Dest)) {
    Dest->Assign(Source);
    return;
  }
  if (Source->GetPixelFormat() != ie8g || Dest->GetPixelFormat() != ie8g) return;
  fastLinear<1>(*Source, *Dest, RowProgress{OnProgress, Sender});
}

void IEResampleFast1Bit(TIEBitmap* Source, TIEBitmap* Dest, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (hasZeroSide(Source, Dest) || Source == Dest) return;
  if (sameSize(Source, Dest)) {
    Dest->Assign(Source);
    return;
  }
  if (Source->GetPixelFormat() != ie1g || Dest->GetPixelFormat() != ie24RGB) return;
  const int srcW = Source->GetWidth(), srcH = Source->GetHeight();
  const int dstW = Dest->GetWidth(), dstH = Dest->GetHeight();
  if (double(dstW) / srcW < 1 && double(dstH) / srcH < 1) {
    IEShrink1BitToGray(Source, 0, 0, srcW - 1, srcH - 1, Dest);
    return;
  }
  // Both axes interpolate between the bit values 0 and 255, whichever way each goes. The work
  // image holds one byte per pixel: its grey is the same in all three channels, so a 24-bit one
  // would only hold it three times over.
  LinearAxis ax = linearAxis(srcW, dstW, 1e-10), ay = linearAxis(srcH, dstH, 0);
  RowProgress progress{OnProgress, Sender};
  const double per = 100.0 / (srcH + dstH + 0.5);
  const ie::detail::WorkImage work(dstW, srcH, 8);
  {
    std::vector<uint8_t> line(static_cast<size_t>(Source->GetRowLen()));
    KeepAccess keep(*Source, iemRead);
    for (int y = 0; y < srcH; ++y) {
      std::memcpy(line.data(), Source->GetScanline(y), line.size());
      uint8_t* out = work.Row(y);
      for (int i = 0; i < dstW; ++i) {
        int a = IEGetBit(line.data(), ax.pos[size_t(i)]) ? 255 : 0;
        int b = IEGetBit(line.data(), std::min(ax.pos[size_t(i)] + 1, srcW - 1)) ? 255 : 0;
        out[i] = lerp17(a, b, ax.frac[size_t(i)]);
      }
      progress(int(y * per));
    }
  }
  std::vector<uint8_t> grey(static_cast<size_t>(dstW));
  KeepAccess keep(*Dest, iemWrite);
  for (int j = 0; j < dstH; ++j) {
    const uint8_t* a = work.Row(ay.pos[size_t(j)]);
    const uint8_t* b = work.Row(std::min(ay.pos[size_t(j)] + 1, srcH - 1));
    for (int i = 0; i < dstW; ++i) grey[size_t(i)] = lerp17(a[i], b[i], ay.frac[size_t(j)]);
    uint8_t* out = row(*Dest, j);
    for (int i = 0; i < dstW; ++i) std::memset(out + 3 * size_t(i), grey[size_t(i)], 3);
    progress(int((srcH + j) * per));
  }
}

void IEResampleFast8or24(TIEBitmap* Source, TIEBitmap* Dest, bool Bicubic, TObject* Sender,
                         const TIEProgressEvent& OnProgress) {
  if (hasZeroSide(Source, Dest) || Source == Dest) return;
  TIEPixelFormat pf = Source->GetPixelFormat();
  if ((pf != ie8g && pf != ie24RGB) || Dest->GetPixelFormat() != pf) return;
  RowProgress progress{OnProgress, Sender};
  if (pf == ie8g)
    AreaResampler<uint8_t, 1>(*Source, *Dest, Bicubic).run(progress);
  else
    AreaResampler<uint8_t, 3>(*Source, *Dest, Bicubic).run(progress);
}

void IEResampleFast16or48(TIEBitmap* Source, TIEBitmap* Dest, bool Bicubic, TObject* Sender,
                          const TIEProgressEvent& OnProgress) {
  if (hasZeroSide(Source, Dest) || Source == Dest) return;
  TIEPixelFormat pf = Source->GetPixelFormat();
  if ((pf != ie16g && pf != ieRGB48) || Dest->GetPixelFormat() != pf) return;
  RowProgress progress{OnProgress, Sender};
  if (pf == ie16g)
    AreaResampler<uint16_t, 1>(*Source, *Dest, Bicubic).run(progress);
  else
    AreaResampler<uint16_t, 3>(*Source, *Dest, Bicubic).run(progress);
}

void IEResampleProject1Bit(TIEBitmap* Source, TIEBitmap* Dest, bool KeepWhite, TObject* Sender,
                           const TIEProgressEvent& OnProgress) {
  if (hasZeroSide(Source, Dest) || Source == Dest || Source->GetPixelFormat() != ie1g) return;
  project(*Source, *Dest, KeepWhite, true, RowProgress{OnProgress, Sender});
}

void IEResampleProject24(TIEBitmap* Source, TIEBitmap* Dest, bool KeepWhite, TObject* Sender,
                         const TIEProgressEvent& OnProgress) {
  if (hasZeroSide(Source, Dest) || Source == Dest || Source->GetPixelFormat() != ie24RGB) return;
  project(*Source, *Dest, KeepWhite, false, RowProgress{OnProgress, Sender});
}

void IEShrink1BitToGray(TIEBitmap* Source, int X1, int Y1, int X2, int Y2, TIEBitmap* Dest) {
  if (hasZeroSide(Source, Dest) || Source == Dest) return;
  if (Source->GetPixelFormat() != ie1g || Dest->GetPixelFormat() != ie24RGB) return;
  const int srcW = Source->GetWidth(), srcH = Source->GetHeight();
  const int dstW = Dest->GetWidth(), dstH = Dest->GetHeight();
  const double hstep = (double(X2) - X1 + 1) / dstW, vstep = (double(Y2) - Y1 + 1) / dstH;
  // Ranges are clamped to the bitmap; one clamped to nothing gives an empty block.
  auto clampTo = [](double v, int n) { return int(std::clamp(v, -1.0, double(n))); };
  std::vector<int> c0(static_cast<size_t>(dstW)), c1(static_cast<size_t>(dstW));
  for (int c = 0; c < dstW; ++c) {
    c0[size_t(c)] = std::max(0, clampTo(X1 + std::trunc(c * hstep - hstep / 2), srcW));
    c1[size_t(c)] = std::min(srcW - 1, clampTo(X1 + std::trunc(c * hstep + hstep / 2), srcW));
  }
  std::vector<uint8_t> line(static_cast<size_t>(Source->GetRowLen()));
  std::vector<uint64_t> set(static_cast<size_t>(dstW));
  KeepAccess keepSource(*Source, iemRead);
  KeepAccess keepDest(*Dest, iemWrite);
  for (int i = 0; i < dstH; ++i) {
    int r0 = std::max(0, clampTo(Y1 + std::trunc(i * vstep - vstep / 2), srcH));
    int r1 = std::min(srcH - 1, clampTo(Y1 + std::trunc(i * vstep + std::trunc(vstep) / 2), srcH));
    std::fill(set.begin(), set.end(), 0);
    for (int y = r0; y <= r1; ++y) {
      std::memcpy(line.data(), Source->GetScanline(y), line.size());
      for (int c = 0; c < dstW; ++c)
        if (c0[size_t(c)] <= c1[size_t(c)]) set[size_t(c)] += countBits(line.data(), c0[size_t(c)], c1[size_t(c)]);
    }
    uint8_t* out = row(*Dest, i);
    for (int c = 0; c < dstW; ++c) {
      int64_t pixels = int64_t(std::max(0, r1 - r0 + 1)) * std::max(0, c1[size_t(c)] - c0[size_t(c)] + 1);
      int v = pixels > 0 ? int(255 * set[size_t(c)] / uint64_t(pixels)) : 0;
      std::memset(out + 3 * size_t(c), v, 3);
    }
  }
}
