// Colour helpers of the processing unit.
#include "imaging/core/iecolour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieinit.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/lists.h"

namespace {

int32_t luminanceSum(TIERGB c) { return c.r * IEGrayWeightRed + c.g * IEGrayWeightGreen + c.b * IEGrayWeightBlue; }

constexpr std::array<std::array<uint8_t, 24>, 256> build1To24Table() {
  std::array<std::array<uint8_t, 24>, 256> table{};
  for (int v = 0; v < 256; ++v)
    for (int bit = 0; bit < 8; ++bit) {
      uint8_t level = (v & (0x80 >> bit)) ? 255 : 0;
      for (int c = 0; c < 3; ++c) table[size_t(v)][size_t(3 * bit + c)] = level;
    }
  return table;
}

// Trunc(value * 255) of a float grey, kept inside the integer range for values far outside 0..1.
int64_t floatLevel(float value) {
  double f = double(value) * 255.0;
  return std::isfinite(f) ? int64_t(std::clamp(f, -1.0e15, 1.0e15)) : 0;
}

}  // namespace

constinit std::array<std::array<uint8_t, 24>, 256> IE1To24Table = build1To24Table();

void IEInit1To24Table() { IE1To24Table = build1To24Table(); }

// (M2 - M1) x 6 is taken before the hue: the hue blend of the imaging core over
// whole rows repeats this arithmetic to reach the same bytes.
double IEHueToRGB(double M1, double M2, double Hue) {
  if (Hue < 0) Hue += 1;
  if (Hue > 1) Hue -= 1;
  if (6 * Hue < 1) return M1 + (M2 - M1) * 6 * Hue;
  if (2 * Hue < 1) return M2;
  if (3 * Hue < 2) return M1 + (M2 - M1) * (2.0 / 3 - Hue) * 6;
  return M1;
}

TIERGB IEHSLToRGB(double Hue, double Saturation, double Lightness) {
  TIERGB rgb;
  IEHSLToRGB(rgb, Hue, Saturation, Lightness);
  return rgb;
}

void IERGBToHSL(TIERGB RGB, double& Hue, double& Saturation, double& Lightness) {
  IERGBToHSL(Hue, Saturation, Lightness, ie::packRGB(RGB));
}

void IEGrayRect24(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, const TIEProgressEvent& OnProgress,
                  TObject* Sender) {
  if (!Bitmap || Bitmap->GetPixelFormat() != ie24RGB) return;
  // X1 and Y1 are held at 0 as X2 and Y2 are cut to the size: a rectangle
  // starting left of or above the bitmap must not write before its rows.
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Bitmap->GetWidth());
  Y2 = std::min(Y2, Bitmap->GetHeight());
  if (X2 <= X1 || Y2 <= Y1) return;
  const int32_t rows = Y2 - Y1;
  for (int32_t y = Y1; y < Y2; ++y) {
    auto* px = static_cast<uint8_t*>(Bitmap->GetScanline(y)) + size_t(X1) * 3;
    for (int32_t x = X1; x < X2; ++x, px += 3) {
      uint8_t grey = uint8_t(luminanceSum(TIERGB{px[0], px[1], px[2]}) / 100);
      px[0] = px[1] = px[2] = grey;
    }
    if (OnProgress) OnProgress(Sender, int(std::trunc((y - Y1 + 1) * 100.0 / (rows + 0.5))));
  }
  Bitmap->UnmapAllRows();
}

void TVaradIvProc::ConvertToGray() {
  int32_t x1, y1, x2, y2;
  TIEBitmap* work = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginSelectionOp(ieFormatSet({ie24RGB}), x1, y1, x2, y2, "ConvertToGray", work, mask)) return;
  IEGrayRect24(work, x1, y1, x2, y2, OnProgress, this);
  EndSelectionOp(work, mask);
  DoFinishWork();
}

namespace {
// The mean colour as IEAverageRGB gives it; false when a row cannot be read.
bool averageRGB(TIEBitmap* Bitmap, int32_t& R, int32_t& G, int32_t& B) {
  const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
  const TIEPixelFormat pf = Bitmap->GetPixelFormat();
  int64_t r = 0, g = 0, b = 0;
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanline(y));
    if (!row) {
      Bitmap->UnmapAllRows();
      return false;
    }
    int64_t rs = 0, gs = 0, bs = 0;
    auto add = [&](int64_t vr, int64_t vg, int64_t vb) {
      rs += vr;
      gs += vg;
      bs += vb;
    };
    for (int32_t x = 0; x < width; ++x) {
      switch (pf) {
        case ie1g:
          if (row[x >> 3] & (0x80 >> (x & 7))) add(255, 255, 255);
          break;
        case ie8p: {
          TIERGB c = Bitmap->GetPaletteColor(row[x]);
          add(c.r, c.g, c.b);
          break;
        }
        case ie8g: add(row[x], row[x], row[x]); break;
        case ie16g: {
          uint16_t w;
          std::memcpy(&w, row + 2 * x, 2);
          add(w >> 8, w >> 8, w >> 8);
          break;
        }
        case ie24RGB: add(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
        case ie32RGB: add(row[4 * x + 2], row[4 * x + 1], row[4 * x]); break;
        case ie32f: {
          float f;
          std::memcpy(&f, row + 4 * x, 4);
          int64_t v = floatLevel(f);
          add(v, v, v);
          break;
        }
        case ieCMYK: {
          uint32_t cmyk;
          std::memcpy(&cmyk, row + 4 * x, 4);
          TIERGB c;
          IECMYK2RGB(cmyk, c);
          add(c.r, c.g, c.b);
          break;
        }
        case ieCIELab: {
          TIERGB c =
              IECIELab2RGB(uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16);
          add(c.r, c.g, c.b);
          break;
        }
        case ieRGB48: {
          uint16_t w[3];
          std::memcpy(w, row + 6 * x, 6);
          add(int64_t(w[0]) * 255 / 65535, int64_t(w[1]) * 255 / 65535, int64_t(w[2]) * 255 / 65535);
          break;
        }
        default: break;
      }
    }
    r += rs / width;
    g += gs / width;
    b += bs / width;
  }
  Bitmap->UnmapAllRows();
  // A colour: float greys far outside 0..1 would give means no channel (nor an
  // int, once weighted for a luminance) can hold.
  R = int32_t(std::clamp<int64_t>(r / height, 0, 255));
  G = int32_t(std::clamp<int64_t>(g / height, 0, 255));
  B = int32_t(std::clamp<int64_t>(b / height, 0, 255));
  return true;
}
}  // namespace

void IEAverageRGB(TIEBitmap* Bitmap, int32_t& R, int32_t& G, int32_t& B) {
  // Whatever goes wrong (nothing to average, a row of a file-backed bitmap that
  // cannot be mapped) gives mid-grey, never an error.
  int32_t r = 128, g = 128, b = 128;
  try {
    if (!Bitmap || Bitmap->IsEmpty() || !averageRGB(Bitmap, r, g, b)) r = g = b = 128;
  } catch (...) {
    r = g = b = 128;
  }
  R = r;
  G = g;
  B = b;
}

TIEBitmap* IETwoColorsTo1Bit(TIEBitmap* Bitmap, TIERGB& Color0, TIERGB& Color1) {
  if (!Bitmap || Bitmap->IsEmpty()) return nullptr;
  const int32_t width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
  auto result = std::make_unique<TIEBitmap>();
  result->Location = ieMemory;
  if (!result->Allocate(width, height, ie1g)) return nullptr;
  THash1 colours(13);
  for (int32_t y = 0; y < height && colours.Count <= 2; ++y) {
    auto* out = static_cast<uint8_t*>(result->GetScanline(y));
    for (int32_t x = 0; x < width; ++x) {
      TIERGB c = Bitmap->GetPixelAsRGB(x, y);
      if (colours.Insert(ie::packRGB(c))) (colours.Count == 1 ? Color0 : Color1) = c;
      uint8_t mask = uint8_t(0x80 >> (x & 7));
      out[x >> 3] = c == Color0 ? uint8_t(out[x >> 3] & ~mask) : uint8_t(out[x >> 3] | mask);
    }
  }
  Bitmap->UnmapAllRows();
  if (colours.Count != 2) return nullptr;
  // The darker colour goes to the clear bits; the greys are compared as rounded bytes.
  auto grey = [](TIERGB c) { return uint8_t(int32_t(std::nearbyint(luminanceSum(c) / 100.0))); };
  if (grey(Color1) < grey(Color0)) {
    IEInvertBitmap(result.get());
    std::swap(Color0, Color1);
  }
  return result.release();
}

int32_t IENearestPaletteIndex(const TIERGB* Palette, int32_t Count, TIERGB Color) {
  int32_t best = 0, bestDistance = 1000;
  for (int32_t i = 0; i < Count; ++i) {
    const TIERGB& p = Palette[i];
    int32_t d = std::abs(p.r - Color.r) + std::abs(p.g - Color.g) + std::abs(p.b - Color.b);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void IESwapRedBlueRow48(uint16_t* Row, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) std::swap(Row[3 * i], Row[3 * i + 2]);
}

void IESwapRedBluePalette(TIERGB* Palette, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) std::swap(Palette[i].r, Palette[i].b);
}

void IEPointAdd(const TPoint& A, const TPoint& B, TPoint& Result) { Result = TPoint(A.X + B.X, A.Y + B.Y); }
void IEPointSubtract(const TPoint& A, const TPoint& B, TPoint& Result) { Result = TPoint(A.X - B.X, A.Y - B.Y); }
