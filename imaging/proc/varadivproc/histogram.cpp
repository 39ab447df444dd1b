// Tonal distribution and channel layout: the luminance histogram, the
// black-and-white threshold (fixed, average colour, maximum entropy),
// histogram matching against a reference and channel reordering.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/iecolour.h"
#include "imaging/core/ieinit.h"
#include "imaging/formats/ieformats.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

using ie::detail::KeepAccess;
using ie::detail::row;

namespace {
inline int luminance(int r, int g, int b) {
  return (r * IEGrayWeightRed + g * IEGrayWeightGreen + b * IEGrayWeightBlue) / 100;
}
inline int luminance(const TIERGB& c) { return luminance(c.r, c.g, c.b); }

// Trunc(v x 255) kept to a byte; NaN and out-of-range values saturate.
uint8_t floatLevel(float v) {
  double f = double(v) * 255.0;
  if (!(f > 0)) return 0;
  return f >= 255 ? 255 : uint8_t(f);
}

// One row of any pixel format as colours.
void rowAsRGB(TIEBitmap& b, int y, std::vector<TIERGB>& out) {
  const int w = b.GetWidth();
  const uint8_t* in = row(b, y);
  switch (b.GetPixelFormat()) {
    case ie8g:
      for (int x = 0; x < w; ++x) out[size_t(x)] = TIERGB{in[x], in[x], in[x]};
      return;
    case ie24RGB: std::memcpy(out.data(), in, size_t(w) * 3); return;
    case ie32RGB:
      for (int x = 0; x < w; ++x) std::memcpy(&out[size_t(x)], in + 4 * size_t(x), 3);
      return;
    case ie32f:
      for (int x = 0; x < w; ++x) {
        float v;
        std::memcpy(&v, in + 4 * size_t(x), 4);
        uint8_t l = floatLevel(v);
        out[size_t(x)] = TIERGB{l, l, l};
      }
      return;
    default:
      for (int x = 0; x < w; ++x) out[size_t(x)] = b.GetPixelAsRGB(x, y);
      return;
  }
}

// The luminance histogram with counters that cannot wrap.
std::array<uint64_t, 256> histogram64(TIEBitmap& b) {
  std::array<uint64_t, 256> h{};
  const int w = b.GetWidth(), ht = b.GetHeight();
  if (b.IsEmpty()) return h;
  KeepAccess keep(b, iemRead);
  TIEPixelFormat pf = b.GetPixelFormat();
  std::vector<TIERGB> colours(static_cast<size_t>(w));
  for (int y = 0; y < ht; ++y) {
    const uint8_t* in = row(b, y);
    switch (pf) {
      case ie1g:
        for (int x = 0; x < w; ++x) ++h[IEGetBit(in, x) ? 1 : 0];
        break;
      case ie8g:
        for (int x = 0; x < w; ++x) ++h[in[x]];
        break;
      case ie16g:
        for (int x = 0; x < w; ++x) ++h[in[2 * size_t(x) + 1]];  // little-endian: the high byte
        break;
      case ieRGB48:
        for (int x = 0; x < w; ++x) {
          TIERGB48 p;
          std::memcpy(&p, in + 6 * size_t(x), 6);
          ++h[size_t(luminance(p.r >> 8, p.g >> 8, p.b >> 8))];
        }
        break;
      default:
        rowAsRGB(b, y, colours);
        for (int x = 0; x < w; ++x) ++h[size_t(luminance(colours[size_t(x)]))];
        break;
    }
  }
  return h;
}

// The level that splits the histogram into the two classes of the largest
// summed entropy; -2 when no split scores above 0 (one or two grey levels).
// Each level that beats every earlier score (and 0) takes the place of the
// one before: the result is the best split of all, as a maximum-entropy
// threshold must be, not merely the first level to score above 0.
// Class shares come from integer counts so that a class holding every pixel
// is recognised exactly, not through a sum of rounded fractions.
int maximumEntropyLevel(const std::array<uint64_t, 256>& h) {
  uint64_t total = 0;
  for (uint64_t c : h) total += c;
  if (total == 0) return -2;
  auto plogp = [&](uint64_t c) {
    double p = double(c) / double(total);
    return c ? p * std::log(p) : 0.0;
  };
  double ht = 0;
  for (uint64_t c : h) ht -= plogp(c);
  int level = -2;
  double best = 0, psi = 0;
  uint64_t below = 0;
  double hs = 0;
  for (int t = 1; t <= 255; ++t) {
    below += h[size_t(t - 1)];
    hs -= plogp(h[size_t(t - 1)]);
    if (below > 0 && below < total) {
      double ps = double(below) / double(total);
      psi = std::log(ps * (1 - ps)) + hs / ps + (ht - hs) / (1 - ps);
    }
    if (psi > best) {
      best = psi;
      level = t;
    }
  }
  return level;
}
}  // namespace

void IEHistogram256(TIEBitmap* Bitmap, std::array<int32_t, 256>& Counts) {
  Counts.fill(0);
  if (!Bitmap) return;
  std::array<uint64_t, 256> h = histogram64(*Bitmap);
  for (size_t i = 0; i < 256; ++i) Counts[i] = int32_t(std::min<uint64_t>(h[i], INT32_MAX));
}

void IEThresholdToBW(TIEBitmap* Source, TIEBitmap* Dest, int Level, TIEProgressContext* Progress) {
  if (!Source || !Dest || Source == Dest || Source->IsEmpty()) return;
  if (Source->GetPixelFormat() == ie1g) {
    Dest->CopyFromTIEBitmap(Source);
    return;
  }
  const int w = Source->GetWidth(), h = Source->GetHeight();
  if (Dest->GetWidth() != w || Dest->GetHeight() != h || Dest->GetPixelFormat() != ie1g)
    if (!Dest->Allocate(w, h, ie1g)) return;
  if (Level == -1) {
    int32_t r, g, b;
    IEAverageRGB(Source, r, g, b);
    Level = luminance(r, g, b);
  } else if (Level == -2) {
    Level = maximumEntropyLevel(histogram64(*Source));
  }
  const double per = 100.0 / (h + 0.5);
  if (Progress) Progress->PerUnit = per;
  std::vector<TIERGB> colours(static_cast<size_t>(w));
  KeepAccess keepSource(*Source, iemRead);
  KeepAccess keepDest(*Dest, iemWrite);
  for (int y = 0; y < h; ++y) {
    rowAsRGB(*Source, y, colours);
    uint8_t* out = row(*Dest, y);
    std::memset(out, 0, size_t(Dest->GetRowLen()));
    for (int x = 0; x < w; ++x)
      if (luminance(colours[size_t(x)]) >= Level) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    if (Progress && Progress->Progress) Progress->Progress(Progress->Sender, int((y + 1) * per));
  }
}

void IEMatchChannelHistogram(TIEBitmap* Bitmap, int Channel, const std::array<int32_t, 256>& RefCounts,
                             int64_t RefTotal) {
  if (!Bitmap || Bitmap->IsEmpty() || Channel < 0 || Channel > 2 || RefTotal <= 0) return;
  TIEPixelFormat pf = Bitmap->GetPixelFormat();
  if (pf != ie24RGB && pf != ieRGB48) return;
  const int w = Bitmap->GetWidth(), ht = Bitmap->GetHeight();
  const bool wide = pf == ieRGB48;
  // Memory channel 0 is blue: the byte at offset 0, or the third word of red, green, blue.
  const size_t step = wide ? 6 : 3, at = wide ? size_t(2 - Channel) * 2 : size_t(Channel);
  auto level = [&](const uint8_t* p) {
    if (!wide) return int(p[at]);
    uint16_t v;
    std::memcpy(&v, p + at, 2);
    return int(v / 256);
  };
  std::array<uint64_t, 256> h{};
  {
    KeepAccess keep(*Bitmap, iemRead);
    for (int y = 0; y < ht; ++y) {
      const uint8_t* in = row(*Bitmap, y);
      for (int x = 0; x < w; ++x) ++h[size_t(level(in + step * size_t(x)))];
    }
  }
  // Equalisation, then the inverse of the reference's cumulative curve.
  const uint64_t pixels = uint64_t(w) * uint64_t(ht);
  std::array<uint8_t, 256> map{};
  std::array<double, 256> ref{};
  uint64_t cumulative = 0;
  int64_t refCumulative = 0;
  for (size_t i = 0; i < 256; ++i) {
    refCumulative += RefCounts[i];
    ref[i] = (255.0 / double(RefTotal)) * double(refCumulative);
  }
  std::array<uint8_t, 256> inverse{};
  for (int i = 0; i < 256; ++i) {
    int bestJ = 0;
    double bestD = std::fabs(ref[0] - i);
    for (int j = 1; j < 256; ++j)
      if (double d = std::fabs(ref[size_t(j)] - i); d < bestD) {
        bestD = d;
        bestJ = j;
      }
    inverse[size_t(i)] = uint8_t(bestJ);
  }
  for (size_t i = 0; i < 256; ++i) {
    cumulative += h[i];
    map[i] = inverse[size_t(cumulative * 255 / pixels)];
  }
  KeepAccess keep(*Bitmap, iemReadWrite);
  for (int y = 0; y < ht; ++y) {
    uint8_t* p = row(*Bitmap, y);
    for (int x = 0; x < w; ++x, p += step) {
      if (!wide) {
        p[at] = map[p[at]];
        continue;
      }
      uint16_t v;
      std::memcpy(&v, p + at, 2);
      v = uint16_t(map[v / 256] * 257);
      std::memcpy(p + at, &v, 2);
    }
  }
}

void IEMatchHistograms(TIEBitmap* Reference, TIEBitmap* Bitmap) {
  if (!Reference || !Bitmap || Reference->GetPixelFormat() != ie24RGB || Reference->IsEmpty() || Bitmap->IsEmpty())
    return;
  std::array<std::array<int32_t, 256>, 3> counts{};  // blue, green, red
  const int w = Reference->GetWidth(), h = Reference->GetHeight();
  {
    std::array<std::array<uint64_t, 256>, 3> wide{};
    KeepAccess keep(*Reference, iemRead);
    for (int y = 0; y < h; ++y) {
      const uint8_t* in = row(*Reference, y);
      for (int x = 0; x < w; ++x)
        for (size_t c = 0; c < 3; ++c) ++wide[c][in[3 * size_t(x) + c]];
    }
    // A reference beyond 2^31 pixels keeps its proportions in 32-bit counters.
    uint64_t total = uint64_t(w) * uint64_t(h);
    uint64_t divisor = total > uint64_t(INT32_MAX) ? total / uint64_t(INT32_MAX) + 1 : 1;
    for (size_t c = 0; c < 3; ++c)
      for (size_t i = 0; i < 256; ++i) counts[c][i] = int32_t(wide[c][i] / divisor);
  }
  int64_t total = 0;
  for (int32_t v : counts[0]) total += v;
  for (int c = 0; c < 3; ++c) IEMatchChannelHistogram(Bitmap, c, counts[size_t(c)], total);
}

void IEReorderChannels(TIEBitmap* Bitmap, const std::string& Order, const TIEProgressEvent& OnProgress,
                       TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Order.size() != 3) return;
  // Source of each memory channel (0 blue, 1 green, 2 red); -1 for zero.
  int from[3];
  for (int c = 0; c < 3; ++c) {
    switch (Order[size_t(c)]) {
      case 'B': case 'b': from[c] = 0; break;
      case 'G': case 'g': from[c] = 1; break;
      case 'R': case 'r': from[c] = 2; break;
      case '0': from[c] = -1; break;
      default: return;
    }
  }
  TIEPixelFormat pf = Bitmap->GetPixelFormat();
  if (pf != ie24RGB && pf != ieRGB48) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  KeepAccess keep(*Bitmap, iemReadWrite);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = row(*Bitmap, y);
    if (pf == ie24RGB) {
      for (int x = 0; x < w; ++x, p += 3) {
        uint8_t old[3] = {p[0], p[1], p[2]};
        for (int c = 0; c < 3; ++c) p[c] = from[c] < 0 ? 0 : old[from[c]];
      }
    } else {
      // Words in memory are red, green, blue: memory channel c is word 2 - c.
      for (int x = 0; x < w; ++x, p += 6) {
        uint16_t old[3];
        std::memcpy(old, p, 6);
        uint16_t now[3];
        for (int c = 0; c < 3; ++c) now[2 - c] = from[c] < 0 ? 0 : old[2 - from[c]];
        std::memcpy(p, now, 6);
      }
    }
    if (OnProgress) OnProgress(Sender, int(double(y) / h * 100));
  }
}
