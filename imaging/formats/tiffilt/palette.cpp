// The palette of a grey or palette TIFF page: grey levels for grey images,
// the image's own colours when they fit, else a median-cut palette.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "imaging/formats/tiffilt/internal.h"

namespace ie::detail::tiff {

namespace {

uint32_t packed(TIERGB c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
int32_t key15(TIERGB c) { return (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3); }

// A box of the colour histogram (5 bits a channel) for the median cut.
struct Box {
  std::vector<std::pair<int32_t, uint32_t>> cells;  // 15-bit colour, pixel count
  int channelRange(int shift) const {
    int lo = 31, hi = 0;
    for (const auto& [k, n] : cells) {
      const int v = (k >> shift) & 31;
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
    return hi - lo;
  }
  TIERGB average() const {
    double r = 0, g = 0, b = 0, total = 0;
    for (const auto& [k, n] : cells) {
      r += double((k >> 10) & 31) * n, g += double((k >> 5) & 31) * n, b += double(k & 31) * n;
      total += n;
    }
    auto level = [&](double v) { return uint8_t(std::lround(v / std::max(total, 1.0) * 255.0 / 31.0)); };
    return IEMakeRGB(level(r), level(g), level(b));
  }
};

std::vector<TIERGB> medianCut(const std::unordered_map<int32_t, uint32_t>& histogram, int32_t colors) {
  std::vector<Box> boxes(1);
  boxes[0].cells.assign(histogram.begin(), histogram.end());
  while (int32_t(boxes.size()) < colors) {
    // Split the box with the widest channel range at the median of its pixels.
    size_t widest = 0;
    int best = -1, shift = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].cells.size() < 2) continue;
      for (int s : {10, 5, 0}) {
        const int range = boxes[i].channelRange(s);
        if (range > best) best = range, widest = i, shift = s;
      }
    }
    if (best <= 0) break;
    Box& box = boxes[widest];
    std::sort(box.cells.begin(), box.cells.end(),
              [shift](const auto& a, const auto& b) { return ((a.first >> shift) & 31) < ((b.first >> shift) & 31); });
    uint64_t total = 0, half = 0;
    for (const auto& c : box.cells) total += c.second;
    size_t cut = 1;
    for (; cut < box.cells.size(); ++cut) {
      half += box.cells[cut - 1].second;
      if (half * 2 >= total) break;
    }
    Box upper;
    upper.cells.assign(box.cells.begin() + int64_t(cut), box.cells.end());
    box.cells.resize(cut);
    boxes.push_back(std::move(upper));
  }
  std::vector<TIERGB> palette;
  for (const Box& b : boxes) palette.push_back(b.average());
  return palette;
}

}  // namespace

Quantizer::Quantizer(TIEBitmap& image, int32_t colors) : colors_(std::clamp(colors, 2, 256)) {
  const int w = image.GetWidth(), h = image.GetHeight();
  const TIEPixelFormat pf = image.GetPixelFormat();
  grey_ = pf == ie8g || pf == ie16g || pf == ie1g;
  std::unordered_map<uint32_t, int32_t> exact;
  bool fits = true;
  if (!grey_) {
    // One pass: is every pixel grey, and does the image have few enough colours?
    grey_ = true;
    for (int y = 0; y < h && (grey_ || fits); ++y)
      for (int x = 0; x < w && (grey_ || fits); ++x) {
        const TIERGB c = image.GetPixelAsRGB(x, y);
        if (c.r != c.g || c.g != c.b) grey_ = false;
        if (fits && !exact.count(packed(c))) {
          if (int32_t(exact.size()) == colors_)
            fits = false;
          else
            exact.emplace(packed(c), int32_t(exact.size()));
        }
      }
  }
  if (grey_) {
    for (int32_t i = 0; i < colors_; ++i) {
      const auto v = uint8_t(i * 255 / (colors_ - 1));
      palette_.push_back(IEMakeRGB(v, v, v));
    }
    return;
  }
  if (fits) {
    // An 8-bit palette image keeps the order of its palette where it can.
    if (pf == ie8p && image.PaletteColorCount <= colors_) {
      bool all = true;
      for (const auto& [c, i] : exact) {
        (void)i;
        bool found = false;
        for (int32_t k = 0; k < image.PaletteColorCount && !found; ++k) found = packed(image.GetPaletteColor(k)) == c;
        all = all && found;
      }
      if (all) {
        exact.clear();
        for (int32_t k = 0; k < image.PaletteColorCount; ++k) {
          palette_.push_back(image.GetPaletteColor(k));
          exact.emplace(packed(palette_.back()), k);
        }
      }
    }
    if (palette_.empty()) {
      palette_.resize(exact.size());
      for (const auto& [c, i] : exact) palette_[size_t(i)] = IEMakeRGB(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
    }
    exact_.assign(exact.begin(), exact.end());
    std::sort(exact_.begin(), exact_.end());
    return;
  }
  std::unordered_map<int32_t, uint32_t> histogram;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ++histogram[key15(image.GetPixelAsRGB(x, y))];
  palette_ = medianCut(histogram, colors_);
  cache_.assign(size_t(1) << 15, -1);
}

int32_t Quantizer::index(TIERGB c) {
  if (grey_) return (int32_t(c.g) * (colors_ - 1) + 127) / 255;
  if (!exact_.empty()) {
    const auto it = std::lower_bound(exact_.begin(), exact_.end(), std::make_pair(packed(c), INT32_MIN));
    if (it != exact_.end() && it->first == packed(c)) return it->second;
  }
  if (cache_.empty()) cache_.assign(size_t(1) << 15, -1);
  int32_t& cached = cache_[size_t(key15(c))];
  if (cached >= 0) return cached;
  int32_t best = 0, bestDistance = INT32_MAX;
  for (size_t i = 0; i < palette_.size(); ++i) {
    const int dr = int(palette_[i].r) - c.r, dg = int(palette_[i].g) - c.g, db = int(palette_[i].b) - c.b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) bestDistance = d, best = int32_t(i);
  }
  cached = best;
  return best;
}

}  // namespace ie::detail::tiff
