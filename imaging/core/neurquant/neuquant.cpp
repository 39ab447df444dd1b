// NeuQuant: a one-dimensional self-organising network of N neurons learns the
// colours of a sample of the pixels (taken at a prime stride), then a
// green-sorted index answers nearest-neuron queries.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "imaging/core/neurquant.h"

namespace {
// Reduces a 24-bit image to at most 256 colours and then maps any colour to its nearest entry.
// IENeuQuantCreate spreads the neurons along the grey diagonal, lets learn pull them towards
// sampled pixels, turns them back into bytes with unbias, copies them to the palette and last
// sorts them with buildIndex. That order matters, because the sort changes positions while the
// palette keeps the old ones. IENeuQuantIndex then only reads the finished state, which the caller
// owns until IENeuQuantFree.
constexpr int kNetBiasShift = 4;               // colour values are bytes << 4
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;   // frequencies and biases in 16.16
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;  // 64
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBias = 1 << 8;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + 8);
constexpr int kCycles = 100;
}  // namespace

struct TIENeuQuantState {
  int n = 0;
  // The fourth value is set by unbias and travels with the neuron through the sort, so search can
  // still return its palette index.
  std::vector<std::array<int, 4>> network;  // blue, green, red, index before sorting
  int netindex[256] = {};
  std::vector<int> bias, freq, radpower;
  int factor = 1;
  int64_t pixels = 0;
  int width = 0, height = 0;

  // Finds two winners: the nearest neuron, which is charged for winning, and the nearest after
  // bias, which is returned for training. The bias favours neurons that seldom win, so they are
  // not left unused.
  int contest(int b, int g, int r) {
    int bestd = 0x7FFFFFFF, bestbiasd = bestd, bestpos = -1, bestbiaspos = -1;
    for (int i = 0; i < n; ++i) {
      const auto& nn = network[size_t(i)];
      int dist = std::abs(nn[0] - b) + std::abs(nn[1] - g) + std::abs(nn[2] - r);
      if (dist < bestd) {
        bestd = dist;
        bestpos = i;
      }
      // The shift by 12 brings the 16.16 bias to the colour scale: 65536 becomes 16, one byte
      // level.
      int biasdist = dist - (bias[size_t(i)] >> (kIntBiasShift - kNetBiasShift));
      if (biasdist < bestbiasd) {
        bestbiasd = biasdist;
        bestbiaspos = i;
      }
      // Frequency decays by 1/1024 and the bias grows to match: a frequency of 2048 loses 2 and
      // the bias gains 2 << 10 = 2048.
      int betafreq = freq[size_t(i)] >> kBetaShift;
      freq[size_t(i)] -= betafreq;
      bias[size_t(i)] += betafreq << kGammaShift;
    }
    freq[size_t(bestpos)] += kBeta;
    bias[size_t(bestpos)] -= kBetaGamma;
    return bestbiaspos;
  }

  void alterSingle(int alpha, int i, int b, int g, int r) {
    auto& nn = network[size_t(i)];
    nn[0] -= (alpha * (nn[0] - b)) / kInitAlpha;
    nn[1] -= (alpha * (nn[1] - g)) / kInitAlpha;
    nn[2] -= (alpha * (nn[2] - r)) / kInitAlpha;
  }

  void alterNeighbours(int rad, int i, int b, int g, int r) {
    // Both bounds are exclusive: with rad 32 and i 100, neurons 69 to 131 move, and q stops at 31,
    // inside radpower.
    int lo = std::max(i - rad, -1), hi = std::min(i + rad, n);
    int j = i + 1, k = i - 1, q = 0;
    while (j < hi || k > lo) {
      int a = radpower[size_t(++q)];
      auto move = [&](std::array<int, 4>& p) {
        p[0] -= int((int64_t(a) * (p[0] - b)) / kAlphaRadBias);
        p[1] -= int((int64_t(a) * (p[1] - g)) / kAlphaRadBias);
        p[2] -= int((int64_t(a) * (p[2] - r)) / kAlphaRadBias);
      };
      if (j < hi) move(network[size_t(j++)]);
      if (k > lo) move(network[size_t(k--)]);
    }
  }

  // The pull falls off with the square of the distance: for rad 32, i 16 and alpha 1024 the entry
  // is 1024 * 192 = 196608, or 0.75 of kAlphaRadBias. With rad 0 the loop does not run, so nothing
  // divides by zero.
  void setRadPower(int rad, int alpha) {
    for (int i = 0; i < rad; ++i)
      radpower[size_t(i)] = int(int64_t(alpha) * (((int64_t(rad) * rad - int64_t(i) * i) * kRadBias) / (int64_t(rad) * rad)));
  }

  void learn(TIEBitmap& bmp) {
    int alphadec = 30 + (factor - 1) / 3;
    int64_t samples = pixels / factor;
    // At least 1, since the loop takes i modulo delta.
    int64_t delta = std::max<int64_t>(samples / kCycles, 1);
    int alpha = kInitAlpha;
    int radius = (n >> 3) << kRadiusBiasShift;
    int rad = radius >= 128 ? radius >> kRadiusBiasShift : 0;
    setRadPower(rad, alpha);
    int64_t bytes = pixels * 3;
    // A prime that does not divide the pixel count makes the walk visit each pixel before
    // repeating one. For 640 x 480, 921600 % 499 is 446, so the step is 499.
    int64_t step = bytes % 499 != 0 ? 499 : bytes % 491 != 0 ? 491 : bytes % 487 != 0 ? 487 : 503;
    int64_t pos = 0;
    for (int64_t i = 0; i < samples;) {
      const auto* row = static_cast<const uint8_t*>(bmp.GetScanline(int(pos / width)));
      const uint8_t* p = row + 3 * (pos % width);
      int b = p[0] << kNetBiasShift, g = p[1] << kNetBiasShift, r = p[2] << kNetBiasShift;
      int j = contest(b, g, r);
      alterSingle(alpha, j, b, g, r);
      if (rad) alterNeighbours(rad, j, b, g, r);
      pos = (pos + step) % pixels;
      ++i;
      if (i % delta == 0) {
        alpha -= alpha / alphadec;
        radius -= radius / kRadiusDec;
        // Below 128, a radius under 2 neurons, only the winner moves. From 2048 the first cut
        // gives 2048 - 68 = 1980, so rad is 30.
        rad = radius >= 128 ? radius >> kRadiusBiasShift : 0;
        setRadPower(rad, alpha);
      }
    }
  }

  void unbias() {
    for (int i = 0; i < n; ++i) {
      auto& nn = network[size_t(i)];
      // Adding 8 before the shift rounds to the nearest byte: 1607 gives 100, 1608 gives 101.
      for (int c = 0; c < 3; ++c) nn[size_t(c)] = std::clamp((nn[size_t(c)] + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255);
      nn[3] = i;
    }
  }

  // Sorts the neurons by green and indexes the first position of each green level.
  void buildIndex() {
    int previous = 0, start = 0, last = n - 1;
    for (int i = 0; i < n; ++i) {
      int small = i, smallval = network[size_t(i)][1];
      for (int j = i + 1; j < n; ++j)
        if (network[size_t(j)][1] < smallval) {
          small = j;
          smallval = network[size_t(j)][1];
        }
      if (small != i) std::swap(network[size_t(i)], network[size_t(small)]);
      if (smallval != previous) {
        // A green level points to the middle of its run, and the unused levels after it to the
        // next run. Sorted greens 10, 10, 40 give netindex[10] = 1 and 2 for levels 11 to 39.
        netindex[previous] = (start + i) >> 1;
        for (int j = previous + 1; j < smallval; ++j) netindex[j] = i;
        previous = smallval;
        start = i;
      }
    }
    netindex[previous] = (start + last) >> 1;
    for (int j = previous + 1; j < 256; ++j) netindex[j] = last;
  }

  int search(int b, int g, int r) const {
    // Above the largest possible distance, 3 * 255 = 765, so the first neuron visited is accepted.
    int bestd = 1000, best = -1;
    int i = netindex[g], j = i - 1;
    auto visit = [&](const std::array<int, 4>& p, int dist) {
      dist += std::abs(p[0] - b);
      if (dist < bestd) {
        dist += std::abs(p[2] - r);
        if (dist < bestd) {
          bestd = dist;
          best = p[3];
        }
      }
    };
    while (i < n || j >= 0) {
      if (i < n) {
        const auto& p = network[size_t(i)];
        int dist = p[1] - g;
        // Greens are sorted, so once the green difference alone reaches the best distance, nothing
        // further this way can win. The difference is signed because the start may lie below g.
        if (dist >= bestd) {
          i = n;
        } else {
          ++i;
          visit(p, std::abs(dist));
        }
      }
      if (j >= 0) {
        const auto& p = network[size_t(j)];
        int dist = g - p[1];
        if (dist >= bestd) {
          j = -1;
        } else {
          --j;
          visit(p, std::abs(dist));
        }
      }
    }
    return best;
  }
};

namespace ie::detail {
int32_t neuQuantSampleFactor(int64_t Pixels, int32_t Quality) {
  if (Quality == -1) {
    if (Pixels < 2000) return 1;
    // For 307200 pixels this is 3967600 / 148000 + 2 = 28.8, rounded to 29.
    return int32_t(std::clamp(std::nearbyint(double(Pixels * 13 - 26000) / 148000.0 + 2), 1.0, 30.0));
  }
  // Outside 0..100 the formula would give a factor below 1 or above 30.
  return std::clamp(int32_t(std::trunc((100 - Quality) / 100.0 * 29)) + 1, 1, 30);
}
}  // namespace ie::detail

TIENeuQuantState* IENeuQuantCreate(TIEBitmap* Bitmap, std::span<TIERGB> Palette, int32_t NColors, int32_t Quality) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie24RGB) return nullptr;
  auto* st = new TIENeuQuantState;
  st->n = std::clamp(NColors, 1, 256);
  st->width = Bitmap->GetWidth();
  st->height = Bitmap->GetHeight();
  st->pixels = int64_t(st->width) * st->height;
  st->factor = ie::detail::neuQuantSampleFactor(st->pixels, Quality);
  st->network.resize(size_t(st->n));
  st->bias.assign(size_t(st->n), 0);
  st->freq.assign(size_t(st->n), kIntBias / st->n);
  st->radpower.assign(size_t(st->n / 8 + 1), 0);
  for (int i = 0; i < st->n; ++i) {
    int v = (i << (kNetBiasShift + 8)) / st->n;
    st->network[size_t(i)] = {v, v, v, i};
  }
  TIEAccessMode saved = Bitmap->AccessMode;
  // Read access keeps file-backed rows from being written back; they are unmapped before the
  // caller's mode returns.
  Bitmap->AccessMode = iemRead;
  st->learn(*Bitmap);
  Bitmap->UnmapAllRows();
  Bitmap->AccessMode = saved;
  st->unbias();
  // Must come before buildIndex, while position i is still the index stored in the neuron.
  for (int i = 0; i < st->n && size_t(i) < Palette.size(); ++i) {
    const auto& nn = st->network[size_t(i)];
    Palette[size_t(i)] = TIERGB{uint8_t(nn[0]), uint8_t(nn[1]), uint8_t(nn[2])};
  }
  st->buildIndex();
  return st;
}

int32_t IENeuQuantIndex(TIENeuQuantState* State, const TIERGB& Color) {
  if (!State) return 0;
  return State->search(Color.b, Color.g, Color.r);
}

void IENeuQuantFree(TIENeuQuantState*& State) {
  delete State;
  State = nullptr;
}
