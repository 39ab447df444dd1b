// TIEQuantizer: the cheap cases first (a palette image keeps its palette, a
// grey image gets a grey ramp, an image of few colours gets exactly those),
// then the variance split or NeuQuant.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/neurquant.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/stdquant.h"
#include "imaging/io/varadivio.h"

namespace {
constexpr uint32_t kEmpty = 0xFFFFFFFFu;

uint32_t packed(const TIERGB& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// Open addressing from colour to its first index; room for 256 colours at
// most half full, so probes stay short.
class ColorHash {
 public:
  ColorHash() { std::fill(std::begin(keys_), std::end(keys_), kEmpty); }
  // The index stored for the colour, or -1.
  int find(uint32_t key) const {
    for (uint32_t s = slot(key);; s = (s + 1) & kMask) {
      if (keys_[s] == key) return values_[s];
      if (keys_[s] == kEmpty) return -1;
    }
  }
  // Keeps the first index of a colour.
  void add(uint32_t key, int value) {
    for (uint32_t s = slot(key);; s = (s + 1) & kMask) {
      if (keys_[s] == key) return;
      if (keys_[s] == kEmpty) {
        keys_[s] = key;
        values_[s] = int16_t(value);
        return;
      }
    }
  }

 private:
  static constexpr uint32_t kSize = 1024, kMask = kSize - 1;
  static uint32_t slot(uint32_t key) { return (key * 2654435761u) >> 22; }
  uint32_t keys_[kSize];
  int16_t values_[kSize];
};
}  // namespace

struct TIEQuantizer::ColorTable {
  std::vector<TIERGB> colors;
  ColorHash hash;
};

namespace {
// The distinct colours in order of first appearance, or false past `limit` of them.
bool collectColors(TIEBitmap& bmp, int limit, std::vector<TIERGB>& colors, ColorHash& hash) {
  colors.clear();
  int w = bmp.GetWidth(), h = bmp.GetHeight();
  TIEAccessMode saved = bmp.AccessMode;
  bmp.AccessMode = iemRead;
  bool fits = true;
  uint32_t last = kEmpty;
  for (int y = 0; y < h && fits; ++y) {
    const auto* row = static_cast<const uint8_t*>(bmp.GetScanline(y));
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = row + 3 * x;
      uint32_t key = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      if (key == last) continue;
      last = key;
      if (hash.find(key) >= 0) continue;
      if (int(colors.size()) == limit) {
        fits = false;
        break;
      }
      hash.add(key, int(colors.size()));
      colors.push_back(TIERGB{p[0], p[1], p[2]});
    }
  }
  bmp.UnmapAllRows();
  bmp.AccessMode = saved;
  return fits;
}
}  // namespace

std::vector<TIERGB> IEExactColorSet(TIEBitmap* Bitmap, int32_t NColors, std::span<TIERGB> Palette) {
  std::vector<TIERGB> colors;
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie24RGB) return colors;
  auto hash = std::make_unique<ColorHash>();
  if (!collectColors(*Bitmap, std::clamp(NColors, 1, 256), colors, *hash)) return {};
  std::copy_n(colors.begin(), std::min(colors.size(), Palette.size()), Palette.begin());
  return colors;
}

int32_t IEFindColorInList(const TIERGB* List, int32_t Count, const TIERGB& Color) {
  for (int32_t i = 0; List && i < Count; ++i)
    if (List[i] == Color) return i;
  return -1;
}

TIEQuantizer::TIEQuantizer(TIEBitmap* Bitmap_, std::span<TIERGB> Palette, int32_t NColors_) {
  Bitmap = Bitmap_;
  // The palette tables hold 256 entries: more colours cannot be indexed, fewer than one is no palette.
  NColors = std::clamp(NColors_, 1, 256);
  if (!Bitmap || Bitmap->IsEmpty()) return;
  IsGray = Bitmap->IsGrayScale();
  TIEPixelFormat pf = Bitmap->GetPixelFormat();
  size_t n = std::min(size_t(NColors), Palette.size());
  if (pf == ie8p) {
    // A palette image keeps its palette and answers every colour from it, grey or not.
    paletteLen_ = Bitmap->GetPaletteLen();
    for (size_t i = 0; i < n; ++i) Palette[i] = Bitmap->GetPaletteColor(int(i));
    paletteLookup_ = std::make_unique<ColorTable>();
    for (int i = 0; i < paletteLen_; ++i) paletteLookup_->hash.add(packed(Bitmap->GetPaletteColor(i)), i);
    return;
  }
  if (IsGray || pf != ie24RGB) {
    if (IsGray)
      for (size_t i = 0; i < n; ++i) {
        auto v = uint8_t(std::trunc(256.0 / NColors * double(i)));
        Palette[i] = TIERGB{v, v, v};
      }
    return;
  }
  auto exact = std::make_unique<ColorTable>();
  if (collectColors(*Bitmap, NColors, exact->colors, exact->hash)) {
    std::copy_n(exact->colors.begin(), std::min(exact->colors.size(), Palette.size()), Palette.begin());
    exactSet_ = std::move(exact);
    return;
  }
  Method = IEQuantizerMethod == -1 ? (NColors < 128 ? 1 : 0) : IEQuantizerMethod == 1 ? 1 : 0;
  if (Method == 0)
    neuState_ = IENeuQuantCreate(Bitmap, Palette, NColors, IENeuQuantSampleFactor);
  else
    varState_ = IEVarQuantCreate(Bitmap, Palette, NColors);
}

TIEQuantizer::~TIEQuantizer() {
  IENeuQuantFree(neuState_);
  IEVarQuantFree(varState_);
}

int32_t TIEQuantizer::RGBIndex(const TIERGB& Color) {
  if (exactSet_) return exactSet_->hash.find(packed(Color));
  if (paletteLookup_) {
    int i = paletteLookup_->hash.find(packed(Color));
    return i >= 0 ? i : paletteLen_;
  }
  if (IsGray) return Color.r * NColors / 256;
  if (neuState_) return IENeuQuantIndex(neuState_, Color);
  if (varState_) return IEVarQuantIndex(varState_, Color);
  return 0;
}
