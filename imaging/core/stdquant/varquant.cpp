// Variance-based box splitting: the colour cube at 5 bits per channel is cut,
// box by box, where the split lowers the colour variance the most; each box
// becomes one palette entry and every 5-5-5 cell answers with its box.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/stdquant.h"

namespace {
// Counts the pixels of a 24-bit bitmap in a 32 x 32 x 32 colour histogram and cuts it greedily
// into boxes, the box with the largest variance first. IEVarQuantCreate fills the histogram,
// repeats split, then writes the box means to the palette and the box numbers to a lookup table.
// From then on the bitmap is not needed, and IEVarQuantIndex is a single table read. The caller
// owns the state until IEVarQuantFree deletes it.
constexpr int kLevels = 32;
constexpr int kCells = kLevels * kLevels * kLevels;
// Score of a channel that cannot be cut; it also bounds every real score.
constexpr double kNoCut = 17523.6;

// Arguments must lie in 0..31: 31, 31, 31 gives 31744 + 992 + 31 = 32767, the last cell.
inline int cellOf(int r5, int g5, int b5) { return r5 * 1024 + g5 * 32 + b5; }

struct Box {
  // Divided by the pixels of the whole image, not of the box, so that the values of different
  // boxes can be added and compared.
  double variance = 0;
  double mean[3] = {0, 0, 0};  // red, green, blue in 5-bit units
  int64_t count = 0;
  int64_t hist[3][kLevels] = {};
  int lower[3] = {0, 0, 0};
  int upper[3] = {kLevels, kLevels, kLevels};  // exclusive
};
}  // namespace

struct TIEVarQuantState {
  std::vector<int64_t> histogram = std::vector<int64_t>(kCells, 0);
  std::vector<Box> boxes;
  // A byte holds every box number because maxColors is clamped to 256.
  std::vector<uint8_t> lookup = std::vector<uint8_t>(kCells, 0);
  int64_t pixels = 0;  // 64-bit: no size of image is beyond it
  int maxColors = 0;
  int boxCount = 0;

  // Works from count, hist and the bounds, and needs pixels set. In a 4-pixel image with three
  // pixels at level 2 and one at 6, a channel has sum 12, mean 3 and squares 48, and adds (48 - 4
  // * 9) / 4 = 3.
  void statistics(Box& b) const {
    if (b.count <= 0) {
      b.variance = 0;
      return;
    }
    double variance = 0;
    for (int c = 0; c < 3; ++c) {
      double sum = 0, squares = 0;
      for (int j = b.lower[c]; j < b.upper[c]; ++j) {
        sum += double(j) * double(b.hist[c][j]);
        squares += double(j) * double(j) * double(b.hist[c][j]);
      }
      b.mean[c] = sum / double(b.count);
      variance += squares - double(b.count) * b.mean[c] * b.mean[c];
    }
    b.variance = variance / double(pixels);
  }

  // The marginal histograms of the part of `b` whose channel c lies in [from, to).
  void part(const Box& b, int c, int from, int to, Box& out) const {
    // b and out must be different objects, as out is cleared before b is read.
    out = Box{};
    int lo[3] = {b.lower[0], b.lower[1], b.lower[2]}, hi[3] = {b.upper[0], b.upper[1], b.upper[2]};
    lo[c] = from;
    hi[c] = to;
    for (int r = lo[0]; r < hi[0]; ++r)
      for (int g = lo[1]; g < hi[1]; ++g)
        for (int bl = lo[2]; bl < hi[2]; ++bl) {
          int64_t n = histogram[size_t(cellOf(r, g, bl))];
          if (n == 0) continue;
          out.hist[0][r] += n;
          out.hist[1][g] += n;
          out.hist[2][bl] += n;
          out.count += n;
        }
    std::memcpy(out.lower, lo, sizeof lo);
    std::memcpy(out.upper, hi, sizeof hi);
  }

  // Trims empty levels off both ends of each channel; a channel with no pixels keeps its bounds.
  static void shrink(Box& b) {
    for (int c = 0; c < 3; ++c) {
      int lo = b.lower[c], hi = b.upper[c];
      while (lo < hi && b.hist[c][lo] == 0) ++lo;
      while (hi > lo && b.hist[c][hi - 1] == 0) --hi;
      if (lo < hi) {
        b.lower[c] = lo;
        b.upper[c] = hi;
      }
    }
  }

  // The cut level of channel c (halves [lower, e + 1) and [e + 1, upper)), or -1.
  static int cutLevel(const Box& b, int c) {
    if (b.upper[c] - b.lower[c] <= 1 || b.count <= 0) return -1;
    double mean = b.mean[c];
    // Only levels around the mean are tried: bounds 0 and 32 with mean 10 give 5 to 21.
    int start = int(std::nearbyint((b.lower[c] + mean) / 2)), end = int(std::nearbyint((mean + b.upper[c]) / 2));
    start = std::max(start, b.lower[c]);
    // Rounding can reach the exclusive bound (mean 31, upper 32 gives 32), which would index past
    // hist.
    end = std::min(end, b.upper[c] - 1);
    int64_t sum = 0;
    for (int j = b.lower[c]; j < start; ++j) sum += b.hist[c][j];
    double total = 0, best = -1;
    int cut = -1;
    for (int e = start; e <= end; ++e) {
      sum += b.hist[c][e];
      // With no pixels left above the cut, the upper half would be empty and the division below
      // would be by zero.
      if (sum >= b.count) break;
      total += double(b.hist[c][e]) * e / double(b.count);
      double score = double(sum) / double(b.count - sum) * (mean - total) * (mean - total);
      if (score > best) {
        best = score;
        cut = e;
      }
    }
    return cut;
  }

  bool split(int index) {
    const Box b = boxes[size_t(index)];
    double bestScore = kNoCut;
    Box bestLow, bestHigh;
    for (int c = 0; c < 3; ++c) {
      int e = cutLevel(b, c);
      if (e < 0) continue;
      Box low, high;
      part(b, c, b.lower[c], e + 1, low);
      if (low.count == 0 || low.count == b.count) continue;
      // The upper half is the parent minus the lower one, which saves a second walk over the
      // cells.
      high = b;
      high.lower[c] = e + 1;
      high.count = b.count - low.count;
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < kLevels; ++j) high.hist[k][j] -= low.hist[k][j];
      for (int j = b.lower[c]; j <= e; ++j) high.hist[c][j] = 0;
      shrink(low);
      shrink(high);
      statistics(low);
      statistics(high);
      // The parent is the same for all three channels, so the smallest sum is the largest drop in
      // variance.
      double score = low.variance + high.variance;
      if (score < bestScore) {
        bestScore = score;
        bestLow = low;
        bestHigh = high;
      }
    }
    if (bestScore >= kNoCut) return false;
    // The lower half keeps the parent's number and the upper one goes last, so no other box is
    // renumbered.
    boxes[size_t(index)] = bestLow;
    boxes.push_back(bestHigh);
    return true;
  }
};

TIEVarQuantState* IEVarQuantCreate(TIEBitmap* Bitmap, std::span<TIERGB> Palette, int32_t NColors) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie24RGB) return nullptr;
  auto* st = new TIEVarQuantState;
  st->maxColors = std::clamp(NColors, 1, 256);
  int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  st->pixels = int64_t(w) * h;
  st->boxes.reserve(size_t(st->maxColors));
  st->boxes.emplace_back();
  Box& first = st->boxes[0];
  TIEAccessMode saved = Bitmap->AccessMode;
  Bitmap->AccessMode = iemRead;
  for (int y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanline(y));
    for (int x = 0; x < w; ++x) {
      int b5 = row[3 * x] >> 3, g5 = row[3 * x + 1] >> 3, r5 = row[3 * x + 2] >> 3;
      ++st->histogram[size_t(cellOf(r5, g5, b5))];
      ++first.hist[0][r5];
      ++first.hist[1][g5];
      ++first.hist[2][b5];
    }
  }
  Bitmap->UnmapAllRows();
  Bitmap->AccessMode = saved;
  // Must precede statistics, which gives a box without pixels variance 0, and such a box is never
  // split.
  first.count = st->pixels;
  st->statistics(first);

  // Each pass adds a box or sets a variance to 0, so the loop ends even when the image has fewer
  // colours than asked for.
  while (int(st->boxes.size()) < st->maxColors) {
    int pick = -1;
    for (int i = 0; i < int(st->boxes.size()); ++i)
      if (st->boxes[size_t(i)].variance > 0 && (pick < 0 || st->boxes[size_t(i)].variance > st->boxes[size_t(pick)].variance))
        pick = i;
    if (pick < 0) break;
    if (!st->split(pick)) st->boxes[size_t(pick)].variance = 0;
  }
  st->boxCount = int(st->boxes.size());

  // A shorter Palette gets only the first boxes, though the lookup can still answer with higher
  // numbers.
  for (int i = 0; i < st->boxCount && size_t(i) < Palette.size(); ++i) {
    const Box& b = st->boxes[size_t(i)];
    // Back to 8 bits by 8 per level: a mean of 12.4 gives 96, and the top level 31 gives 248.
    auto level = [](double m) { return uint8_t(std::clamp(int(std::nearbyint(m)), 0, 31) * 8); };
    Palette[size_t(i)] = TIERGB{level(b.mean[2]), level(b.mean[1]), level(b.mean[0])};
  }
  // The boxes do not overlap. Cells outside all of them had no pixels in the image and keep answer
  // 0.
  for (int i = 0; i < st->boxCount; ++i) {
    const Box& b = st->boxes[size_t(i)];
    for (int r = b.lower[0]; r < b.upper[0]; ++r)
      for (int g = b.lower[1]; g < b.upper[1]; ++g)
        for (int bl = b.lower[2]; bl < b.upper[2]; ++bl) st->lookup[size_t(cellOf(r, g, bl))] = uint8_t(i);
  }
  return st;
}

int32_t IEVarQuantIndex(TIEVarQuantState* State, const TIERGB& Color) {
  if (!State) return 0;
  return State->lookup[size_t(cellOf(Color.r >> 3, Color.g >> 3, Color.b >> 3))];
}

void IEVarQuantFree(TIEVarQuantState*& State) {
  delete State;
  State = nullptr;
}
