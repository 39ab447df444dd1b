// Resampling: the component's Resample and ResampleTo, the dispatcher by
// filter and pixel format, nearest neighbour for every format, and the
// two-pass separable kernel engine with integer weights (kernel x 256).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"
#include "imaging/proc/varadivproc/resample_rows.h"

using ie::detail::KeepAccess;
using ie::detail::ProgressSink;
using ie::detail::row;

// ---------------------------------------------------------------------------
// Kernels

double IETriangleFilter(double X) {
  X = std::fabs(X);
  return X < 1 ? 1 - X : 0;
}

// The cubic 2a^3 - 3a^2 + 1 gives 1 at the centre, 0 at distance 1 and 0.5 halfway. It does not go
// below zero, so it cannot overshoot the source levels.
double IEHermiteFilter(double X) {
  double a = std::fabs(X);
  return a < 1 ? (2 * a - 3) * X * X + 1 : 0;
}

// The two parabolas meet at a = 0.5, where both give 0.5, so the curve has no step. The outer one
// reaches 0 at 1.5, the Support its table entry has to state.
double IEBellFilter(double X) {
  double a = std::fabs(X);
  if (a < 0.5) return 0.75 - X * X;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0;
}

// Peaks at 2/3 instead of 1 and gives 1/6 at distance 1 from either branch. A sample lying exactly
// on a source pixel is still mixed with its neighbours (1/6 + 2/3 + 1/6), which softens the
// picture.
double IEBSplineFilter(double X) {
  double a = std::fabs(X);
  if (a < 1) return 0.5 * a * a * a - X * X + 2.0 / 3;
  if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
  return 0;
}

double IESinc(double X) {
  // The quotient would be 0 / 0 at the centre, so its limit is returned directly.
  if (X == 0) return 1;
  double p = X * std::numbers::pi;
  return std::sin(p) / p;
}

// The product is negative between 1 and 2, so weighted sums can leave 0..255 and have to be
// clamped afterwards.
double IELanczos3Filter(double X) { return std::fabs(X) < 3 ? IESinc(X) * IESinc(X / 3) : 0; }

// Both cubics give 1/18 at a = 1. The outer one dips below zero farther out, to about -0.035 at
// 1.5.
double IEMitchellFilter(double X) {
  double a = std::fabs(X);
  if (a < 1) return (7 * a * a * a - 12 * X * X + 16.0 / 3) / 6;
  if (a < 2) return (-7.0 / 3 * a * a * a + 12 * X * X - 20 * a + 32.0 / 3) / 6;
  return 0;
}

// One end is open and the other closed, so a tie picks a single pixel: with a centre of 0.5, pixel
// 0 lies at X = 0.5 and counts, pixel 1 at -0.5 does not.
double IEBoxFilter(double X) { return X > -0.5 && X <= 0.5 ? 1 : 0; }

double IELinearFilter(double X) {
  if (X >= -1 && X < 0) return X + 1;
  if (X >= 0 && X < 1) return 1 - X;
  return 0;
}

// An entry's position is the value of its filter, so table and enumeration must change together.
// Support is how far buildContributors looks for source pixels. A value larger than needed, as for
// the box, only adds candidates of weight 0, while a smaller one would cut the kernel off.
const TIEResampleFilterEntry IEResampleFilterTable[9] = {
    {nullptr, 0},          {IETriangleFilter, 1.0}, {IEHermiteFilter, 1.0}, {IEBellFilter, 1.5},
    {IEBSplineFilter, 2.0}, {IELanczos3Filter, 3.0}, {IEMitchellFilter, 2.0}, {IEBoxFilter, 1.0},
    {IELinearFilter, 1.0},
};

namespace {
bool isKernel(TResampleFilter f) { return f >= rfTriangle && f <= rfLinear; }

// ---------------------------------------------------------------------------
// Two-pass engine

// Contributors of every destination column (or row): flattened source
// indexes and weights, with each list's start. One block for all the lists
// rather than an array per list: the dense row kernels are built from it, and
// weights that round to 0 are left out as from a list of its own.
struct Contributors {
  std::vector<int32_t> start;  // size dst + 1
  std::vector<int32_t> index;
  std::vector<int32_t> weight;
};

// Each destination sample i is placed at i / scale in the source, and the kernel is read at its
// distance from the pixels around. From 3 to 5 samples the scale is 4 / 2 = 2, so sample 1 is
// centred at 0.5 and the triangle gives pixels 0 and 1 a weight of 128 each.
Contributors buildContributors(int dst, int src, TResampleFilter filter) {
  const TIEResampleFilterEntry& k = IEResampleFilterTable[filter];
  // Counting intervals instead of pixels makes the first and last samples of both sides coincide.
  // With one pixel on either side there is no interval: the formula would divide by zero or give a
  // scale of 0, so the plain ratio is used.
  double scale = (src == 1 || dst == 1) ? double(dst) / src : double(dst - 1) / (src - 1);
  Contributors c;
  c.start.reserve(size_t(dst) + 1);
  // When shrinking, the kernel is stretched over more source pixels and its height scaled down to
  // match. At scale 0.5 the triangle reaches 2 pixels, and the weights around a centred pixel are
  // 64, 128 and 64, again 256 in total.
  double width = scale >= 1 ? k.Support : k.Support / scale;
  size_t perList = size_t(std::trunc(2 * width + 1)) + 2;
  c.index.reserve(perList * size_t(dst));
  c.weight.reserve(perList * size_t(dst));
  for (int i = 0; i < dst; ++i) {
    c.start.push_back(int32_t(c.index.size()));
    double centre = i / scale;
    int64_t from = int64_t(std::floor(centre - width)), to = int64_t(std::ceil(centre + width));
    for (int64_t j = from; j <= to; ++j) {
      double w = scale >= 1 ? std::nearbyint(k.Filter(centre - double(j)) * 256)
                            : std::nearbyint(k.Filter((centre - double(j)) * scale) * 256 * scale);
      if (w == 0) continue;
      // Positions outside the source are mirrored back: with src = 4, -1 reads pixel 1, 4 reads 3
      // and 5 reads 2. The clamp catches a mirrored position that passes the other end, as in very
      // small sources. One pixel can thus appear twice in a list.
      int64_t n = j < 0 ? -j : (j >= src ? 2 * int64_t(src) - 1 - j : j);
      n = std::clamp<int64_t>(n, 0, src - 1);
      c.index.push_back(int32_t(n));
      c.weight.push_back(int32_t(w));
    }
  }
  // The closing entry lets the last list end at start[i + 1] like the others.
  c.start.push_back(int32_t(c.index.size()));
  return c;
}

inline uint8_t finish(int64_t sum, int64_t weights) {
  // Division truncates towards zero. Clamping to -1..256 first makes the 64-bit quotient fit an
  // int32_t while still showing IEClampByte which side it overflowed.
  if (weights != 0) return IEClampByte(int32_t(std::clamp<int64_t>(sum / weights, -1, 256)));
  // Without a total to divide by, the sum is taken as scaled by 256. Read as unsigned, a negative
  // 32-bit sum becomes huge and ends at 256.
  return IEClampByte(int32_t(std::min<uint64_t>(uint64_t(uint32_t(sum)) >> 8, 256)));
}

// Source pixels read as C channels of bytes: 3 for 24-bit, 1 for 8-bit and
// for 1-bit (a set bit is 255).
enum class SourceKind { rgb24, gray8, bits1 };

// Horizontal pass of one source row into `out` (dstW x C bytes).
void horizontalRow(const uint8_t* in, SourceKind kind, const Contributors& cx, int dstW, uint8_t* out,
                   std::vector<uint8_t>& unpacked, int srcW) {
  if (kind == SourceKind::bits1) {
    // The leftmost pixel is the highest bit: x = 10 is tested in byte 1 with 0x80 >> 2. The caller
    // must have sized the buffer to srcW.
    for (int x = 0; x < srcW; ++x) unpacked[size_t(x)] = (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    in = unpacked.data();
  }
  if (kind == SourceKind::rgb24) {
    for (int i = 0; i < dstW; ++i) {
      int64_t b = 0, g = 0, r = 0, ws = 0;
      for (int32_t k = cx.start[size_t(i)]; k < cx.start[size_t(i) + 1]; ++k) {
        const uint8_t* p = in + 3 * size_t(cx.index[size_t(k)]);
        int64_t w = cx.weight[size_t(k)];
        b += w * p[0];
        g += w * p[1];
        r += w * p[2];
        ws += w;
      }
      out[3 * i] = finish(b, ws);
      out[3 * i + 1] = finish(g, ws);
      out[3 * i + 2] = finish(r, ws);
    }
    return;
  }
  for (int i = 0; i < dstW; ++i) {
    int64_t v = 0, ws = 0;
    for (int32_t k = cx.start[size_t(i)]; k < cx.start[size_t(i) + 1]; ++k) {
      int64_t w = cx.weight[size_t(k)];
      v += w * in[cx.index[size_t(k)]];
      ws += w;
    }
    out[i] = finish(v, ws);
  }
}

// The engine: Source (24-bit, 8-bit or 1-bit) into Dest (24-bit, or 8-bit for an
// 8-bit source). Dest is left alone when either has a zero side. Every row of Dest
// is written: a source of one pixel gives that pixel everywhere, as a kernel divided
// by the total of its weights gives a flat picture back.
// Dense forms the row kernels take whenever they keep the sums exact; the
// lists themselves otherwise.
void twoPass(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, SourceKind kind, ProgressSink* progress,
             bool allowDense = true) {
  int srcW = source.GetWidth(), srcH = source.GetHeight();
  int dstW = dest.GetWidth(), dstH = dest.GetHeight();
  if (srcW == 0 || srcH == 0 || dstW == 0 || dstH == 0) return;
  // Filters without a table entry of their own would index outside the kernels, so they are drawn
  // as a triangle.
  if (!isKernel(filter)) filter = rfTriangle;
  const int C = kind == SourceKind::rgb24 ? 3 : 1;
  const int outC = kind == SourceKind::gray8 ? 1 : 3;
  double per = 100.0 / (dstW + srcH + 0.5);

  const Contributors cx = buildContributors(dstW, srcW, filter);
  const Contributors cy = buildContributors(dstH, srcH, filter);
  ie::detail::DenseTaps tx, ty;
  // One flag rules both passes: if either direction cannot be laid out densely, both use the
  // lists.
  const bool dense = allowDense && ie::detail::makeDenseTaps(cx.start, cx.index, cx.weight, srcW, tx) &&
                     ie::detail::makeDenseTaps(cy.start, cy.index, cy.weight, srcH, ty);
  // The intermediate image (dstW x srcH): 24-bit for colour sources, a byte plane for 8-bit and
  // 1-bit ones (a work bitmap of 8 bits, the same bytes an 8-bit mask would hold).
  const size_t rowBytes = size_t(dstW) * size_t(C);
  // Holds the whole horizontal result, since the vertical pass reads several of its rows for each
  // output row. It has to live until the last row of dest is written.
  const ie::detail::WorkImage work(dstW, srcH, 8 * C);
  {
    std::vector<uint8_t> unpacked(kind == SourceKind::bits1 ? size_t(srcW) : 0);
    KeepAccess keep(source, iemRead);
    for (int y = 0; y < srcH; ++y) {
      uint8_t* out = work.Row(y);
      if (!dense) {
        horizontalRow(row(source, y), kind, cx, dstW, out, unpacked, srcW);
      } else if (kind == SourceKind::rgb24) {
        ie::detail::resampleRow24(row(source, y), srcW, tx, out);
      } else {
        const uint8_t* in = row(source, y);
        if (kind == SourceKind::bits1) {
          for (int x = 0; x < srcW; ++x) unpacked[size_t(x)] = (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
          in = unpacked.data();
        }
        ie::detail::resampleRow8(in, tx, out);
      }
      if (progress) progress->reportChanged(int((y + 1) * per));
    }
  }
  std::vector<int64_t> acc(dense ? 0 : rowBytes);
  // Needed only when a one-channel sum goes into a 24-bit dest; otherwise the sums are written
  // straight into the output row.
  std::vector<uint8_t> gray(outC == C ? 0 : rowBytes);
  std::vector<const uint8_t*> rows(size_t(ty.Taps));
  KeepAccess keep(dest, iemWrite);
  for (int j = 0; j < dstH; ++j) {
    uint8_t* out = row(dest, j);
    uint8_t* sums = outC == C ? out : gray.data();
    if (dense) {
      // makeDenseTaps keeps First + Taps within srcH, so these row numbers need no clamp.
      for (int t = 0; t < ty.Taps; ++t) rows[size_t(t)] = work.Row(ty.First[size_t(j)] + t);
      ie::detail::resampleColumns(rows.data(), ty.Weight.data() + size_t(j) * size_t(ty.Taps), ty.Taps,
                                  ty.Total[size_t(j)], rowBytes, sums);
    } else {
      std::fill(acc.begin(), acc.end(), 0);
      int64_t ws = 0;
      for (int32_t k = cy.start[size_t(j)]; k < cy.start[size_t(j) + 1]; ++k) {
        int n = std::clamp(cy.index[size_t(k)], 0, srcH - 1);
        int64_t w = cy.weight[size_t(k)];
        const uint8_t* in = work.Row(n);
        // Adding whole rows one after the other reads memory in order, instead of walking down
        // each column.
        for (size_t x = 0; x < rowBytes; ++x) acc[x] += w * in[x];
        ws += w;
      }
      for (size_t x = 0; x < rowBytes; ++x) sums[x] = finish(acc[x], ws);
    }
    if (outC != C)
      for (int x = 0; x < dstW; ++x) std::memset(out + 3 * size_t(x), gray[size_t(x)], 3);
    if (progress) progress->reportChanged(int((srcH + j + 1) * per));
  }
}
}  // namespace

// ---------------------------------------------------------------------------
// The intermediate image

namespace {
// 64 MiB: a larger kept bitmap gives its memory back on release, a smaller one stays for the next
// call.
constexpr int64_t kKeptWorkBytes = int64_t(64) << 20;
// One bitmap per thread, so it needs no lock. The busy flag covers nesting within a thread, where
// a second WorkImage must not reallocate the rows the first is still using.
thread_local std::unique_ptr<TIEWorkBitmap> keptWork;
thread_local bool keptWorkBusy = false;
}  // namespace

ie::detail::WorkImage::WorkImage(int Width, int Height, int BitCount) {
  if (keptWorkBusy) {
    own_ = new TIEWorkBitmap(Width, Height, BitCount);
    bitmap_ = own_;
  } else {
    if (!keptWork) keptWork = std::make_unique<TIEWorkBitmap>(0, 0, 0);
    keptWork->Allocate(Width, Height, BitCount);
    bitmap_ = keptWork.get();
    // Set after Allocate has returned, so an exception there does not leave the kept bitmap marked
    // busy.
    keptWorkBusy = leased_ = true;
  }
  // A constructor that throws does not get its destructor run, so the bitmap or the lease is given
  // back here first.
  if (!bitmap_->Bits) {
    release();
    throw EOutOfMemory(Format("Out of memory: a work image of %d x %d pixels", Width, Height));
  }
}

ie::detail::WorkImage::~WorkImage() { release(); }

void ie::detail::WorkImage::release() {
  // Repeating the call does nothing: own_ is null and leased_ false after the first one.
  delete own_;
  own_ = nullptr;
  if (!leased_) return;
  leased_ = false;
  keptWorkBusy = false;
  if (int64_t(keptWork->RowLen) * keptWork->Height > kKeptWorkBytes) keptWork->FreeBits();
}

// ---------------------------------------------------------------------------
// Dispatch

void ie::detail::resampleByLists(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter) {
  // Formats other than ie8g and ie1g are read as three bytes per pixel, so the caller must pass
  // only those two or 24-bit.
  const TIEPixelFormat pf = source.GetPixelFormat();
  const SourceKind kind = pf == ie8g ? SourceKind::gray8 : pf == ie1g ? SourceKind::bits1 : SourceKind::rgb24;
  twoPass(source, dest, filter, kind, nullptr, false);
}

void IEResampleNearest(TIEBitmap* Source, TIEBitmap* Dest, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Source || !Dest || Source->IsEmpty() || Dest->IsEmpty()) return;
  TIEPixelFormat pf = Source->GetPixelFormat();
  // Pixels are copied as raw bytes, which is why both bitmaps must share one format.
  if (pf == ieNoFormat || Dest->GetPixelFormat() != pf) return;
  int sw = Source->GetWidth(), sh = Source->GetHeight(), dw = Dest->GetWidth(), dh = Dest->GetHeight();
  KeepAccess keepSource(*Source, iemRead);
  KeepAccess keepDest(*Dest, iemWrite);
  std::vector<int> columns(static_cast<size_t>(dw));
  double sx = double(sw) / dw, sy = double(sh) / dh;
  // From 3 to 6 pixels the step is 0.5 and the columns are 0, 0, 1, 1, 2, 2. The minimum guards
  // the last column against rounding.
  for (int i = 0; i < dw; ++i) columns[size_t(i)] = std::min(int(sx * i), sw - 1);
  const size_t bpp = size_t(ie::kBytesPerPixel[pf]);
  std::vector<uint8_t> src(static_cast<size_t>(Source->GetRowLen()));
  ProgressSink progress{OnProgress, Sender};
  double per = 100.0 / (dh + 0.5);
  int loaded = -1;
  for (int j = 0; j < dh; ++j) {
    int y = std::min(int(sy * j), sh - 1);
    // When enlarging, several output rows come from one source row, which is fetched once. The
    // starting -1 matches no row.
    if (y != loaded) {
      std::memcpy(src.data(), Source->GetScanline(y), src.size());
      loaded = y;
    }
    uint8_t* out = row(*Dest, j);
    if (pf == ie1g) {
      for (int i = 0; i < dw; ++i) IESetBit(out, i, IEGetBit(src.data(), columns[size_t(i)]));
    } else {
      for (int i = 0; i < dw; ++i) std::memcpy(out + size_t(i) * bpp, src.data() + size_t(columns[size_t(i)]) * bpp, bpp);
    }
    progress.reportChanged(int(j * per));
  }
  // The copied bytes are palette indexes and mean nothing without the source's palette.
  if (pf == ie8p) Source->CopyPaletteTo(Dest);
}

void IEResampleGray8(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter) {
  if (!Source || !Dest) return;
  if (Filter == rfFastLinear || Filter == rfBilinear || Filter == rfBicubic || Filter == rfProjectBW ||
      Filter == rfProjectWB) {
    IEResampleFastGray8(Source, Dest, nullptr, nullptr);
    return;
  }
  // rfNone has no kernel in the table (its entry is empty): the plane is stretched by nearest
  // neighbour, as the image it belongs to is.
  if (Filter == rfNone) {
    IEResampleNearest(Source, Dest);
    return;
  }
  twoPass(*Source, *Dest, Filter, SourceKind::gray8, nullptr);
}

void IEResample1Bit(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter) {
  if (!Source || !Dest) return;
  if (Filter == rfFastLinear || Filter == rfBilinear || Filter == rfBicubic) {
    IEResampleFast1Bit(Source, Dest, nullptr, nullptr);
    return;
  }
  if (Filter == rfProjectBW || Filter == rfProjectWB) {
    IEResampleProject1Bit(Source, Dest, Filter == rfProjectWB, nullptr, nullptr);
    return;
  }
  // The kernel path writes three equal bytes per pixel, so a Dest of another format is refused
  // here; IEResampleBitmap allocates it as 24-bit beforehand.
  if (Dest->GetPixelFormat() != ie24RGB) return;
  twoPass(*Source, *Dest, Filter, SourceKind::bits1, nullptr);
}

void IEResampleByFilter(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, TObject* Proc,
                        const TIEProgressEvent& ProgressEvent, TObject* ProgressData) {
  if (!Source || !Dest) return;
  // A source of one pixel takes the same roads as any other: Dest may have just been allocated, and
  // left alone it would show whatever its memory held.
  int sw = Source->GetWidth(), sh = Source->GetHeight();
  if (sw == 0 || sh == 0) return;
  TIEPixelFormat pf = Source->GetPixelFormat();
  TObject* sender = ProgressData ? ProgressData : Proc;
  // Only these four formats have an interpolating engine of their own. For the rest the request
  // becomes a triangle and goes on through the conversion below.
  if (Filter == rfBilinear || Filter == rfBicubic) {
    if (pf == ie24RGB || pf == ie8g) {
      IEResampleFast8or24(Source, Dest, Filter == rfBicubic, sender, ProgressEvent);
      return;
    }
    if (pf == ieRGB48 || pf == ie16g) {
      IEResampleFast16or48(Source, Dest, Filter == rfBicubic, sender, ProgressEvent);
      return;
    }
    Filter = rfTriangle;
  }
  if (pf == ie8g) {
    IEResampleGray8(Source, Dest, Filter);
    return;
  }
  TIEBitmap converted;
  TIEBitmap* source = Source;
  if (pf != ie24RGB) {
    if (!ie::detail::copyAs24Bit(*Source, converted)) return;
    source = &converted;
    // The engines below write three bytes per pixel, so Dest may leave here in another format than
    // the caller gave it.
    if (Dest->GetPixelFormat() != ie24RGB && !Dest->Allocate(Dest->GetWidth(), Dest->GetHeight(), ie24RGB)) return;
  }
  if (Filter == rfFastLinear) {
    IEResampleFastLinear24(source, Dest, sender, ProgressEvent);
    return;
  }
  if (Filter == rfProjectBW || Filter == rfProjectWB) {
    IEResampleProject24(source, Dest, Filter == rfProjectWB, sender, ProgressEvent);
    return;
  }
  // rfNone has no kernel, and twoPass would turn it into a triangle.
  if (Filter == rfNone) Filter = rfNearest;
  ProgressSink progress{ProgressEvent, sender};
  twoPass(*source, *Dest, Filter, SourceKind::rgb24, &progress);
}

void IEResampleBitmap(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, TObject* Sender,
                      const TIEProgressEvent& OnProgress) {
  if (!Source || !Dest || Source == Dest) return;
  if (Source->GetWidth() == Dest->GetWidth() && Source->GetHeight() == Dest->GetHeight()) {
    Dest->Assign(Source);
    return;
  }
  if (Filter == rfNone) {
    IEResampleNearest(Source, Dest, Sender, OnProgress);
  } else if (Source->GetPixelFormat() == ie1g) {
    // Kernel filters turn black and white into greys, which one bit cannot hold; the projection
    // filters keep the result at 1 bit.
    TIEPixelFormat to = Filter == rfProjectBW || Filter == rfProjectWB ? ie1g : ie24RGB;
    if (Dest->GetPixelFormat() != to) Dest->Allocate(Dest->GetWidth(), Dest->GetHeight(), to);
    IEResample1Bit(Source, Dest, Filter);
  } else {
    IEResampleByFilter(Source, Dest, Filter, Sender, OnProgress, nullptr);
  }
  if (Source->HasAlphaChannel()) {
    TIEBitmap* from = Source->GetAlphaChannel();
    TIEBitmap* to = Dest->GetAlphaChannel();
    // The mask is resampled on its own, with the same filter as the picture so that their edges
    // agree, and must first have the picture's new size.
    if (to->GetWidth() != Dest->GetWidth() || to->GetHeight() != Dest->GetHeight())
      to->Allocate(Dest->GetWidth(), Dest->GetHeight(), ie8g);
    if (Filter == rfNone)
      IEResampleNearest(from, to);
    else
      IEResampleGray8(from, to, Filter);
    to->Full = from->Full;
  }
}

// ---------------------------------------------------------------------------
// The component's operations

void TVaradIvProc::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter) {
  if (!CheckPixelFormat(0) || bitmap_->GetWidth() == 0 || bitmap_->GetHeight() == 0) return;
  if (NewWidth == bitmap_->GetWidth() && NewHeight == bitmap_->GetHeight()) return;
  if (AutoUndo)
    SaveUndoCaptioned("Resample " + IEIntToStrA(NewWidth) + "," + IEIntToStrA(NewHeight), ieuImage);
  // ResampleTo refuses bitmap_ itself as the target, so the result is built apart and then
  // assigned.
  TIEBitmap result;
  result.Location = ieMemory;
  ResampleTo(&result, NewWidth, NewHeight, Filter);
  // ResampleTo makes nothing of two negative sizes: the image keeps its pixels rather than taking
  // the empty result in their place.
  if (!result.IsEmpty()) bitmap_->Assign(&result);
  Update();
  DoFinishWork();
}

void TVaradIvProc::ResampleTo(TIEBitmap* Dest, int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter) {
  if (!Dest || Dest == bitmap_ || !CheckPixelFormat(0) || bitmap_->IsEmpty() || (NewWidth < 0 && NewHeight < 0))
    return;
  int64_t w = bitmap_->GetWidth(), h = bitmap_->GetHeight();
  // A size of -1 follows the other side's ratio, 0 keeps the current size, and other negative
  // values lose their sign. For a 400 x 300 picture, 200 and -1 give 200 x 150. The 64-bit
  // products cannot overflow, and the clamp lifts a ratio that truncates to 0, such as 10 x 1 /
  // 1000, to one pixel.
  int64_t nw = NewWidth == -1 ? int64_t(NewHeight) * w / h : NewWidth == 0 ? w : std::llabs(int64_t(NewWidth));
  nw = std::clamp<int64_t>(nw, 1, INT32_MAX);
  int64_t nh = NewHeight == -1 ? nw * h / w : NewHeight == 0 ? h : std::llabs(int64_t(NewHeight));
  nh = std::clamp<int64_t>(nh, 1, INT32_MAX);
  if (!Dest->Allocate(int(nw), int(nh), bitmap_->GetPixelFormat())) return;
  IEResampleBitmap(bitmap_, Dest, Filter, this, OnProgress);
  DoFinishWork();
}
