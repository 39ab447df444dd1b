// Colour-space and black-and-white routines of the
// processing unit that the imaging core and the I/O component call.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/proc/varadivproc.h"
#include "platform/graphics.h"

namespace {
// Indexed [x mod 8][y mod 8].
constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21}};

// The weights are percentages. The histogram in IEThresholdToBW has 256 entries and is indexed
// with this result, so the three weights must not add up to more than 100.
int luminance(const TIERGB& c) {
  return (c.r * IEGrayWeightRed + c.g * IEGrayWeightGreen + c.b * IEGrayWeightBlue) / 100;
}

// A fraction of 0 to 1 becomes a byte, and values outside are clamped. In the default rounding
// mode nearbyint sends halves to the even neighbour, so 0.5 gives 127.5 and then 128.
uint8_t channel(double v) { return uint8_t(std::clamp<long>(std::lround(std::nearbyint(v * 255)), 0, 255)); }

// One channel of an HSL colour as a function of hue, where m1 is the lowest and m2 the highest
// channel value. It climbs from m1 to m2 over the first sixth of the turn, stays at m2 up to one
// half, falls back by two thirds and rests at m1.
double hueToChannel(double m1, double m2, double h) {
  // One correction is enough because IEHSLToRGB passes a hue shifted by at most a third of a turn:
  // -1/3 becomes 2/3.
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
  return m1;
}

// Level at which foreground and background of the histogram carry the most entropy together.
int maximumEntropyLevel(const std::array<uint64_t, 256>& histogram, uint64_t total) {
  // Without pixels there are no probabilities to divide out, so the middle level is returned.
  if (total == 0) return 128;
  std::array<double, 256> p{}, cumulative{};
  double run = 0;
  for (int i = 0; i < 256; ++i) {
    p[size_t(i)] = double(histogram[size_t(i)]) / double(total);
    run += p[size_t(i)];
    cumulative[size_t(i)] = run;
  }
  // This stays 0 when all pixels share one level, because every split then has an empty side. The
  // caller's test of luminance against 0 makes such an image all white.
  int best = 0;
  // An entropy is never below 0, so the first usable split replaces this. Later ties do not: with
  // half the pixels at 10 and half at 200, every split from 10 to 199 scores 0 and the result is
  // 11.
  double bestEntropy = -1;
  for (int t = 0; t < 255; ++t) {
    double low = cumulative[size_t(t)], high = 1 - low;
    // An empty side would be a division by zero below.
    if (low <= 0 || high <= 0) continue;
    double e = 0;
    // Levels that do not occur are left out, since their logarithm is infinite while their share
    // of the entropy is 0.
    for (int i = 0; i <= t; ++i)
      if (p[size_t(i)] > 0) e -= p[size_t(i)] / low * std::log(p[size_t(i)] / low);
    for (int i = t + 1; i < 256; ++i)
      if (p[size_t(i)] > 0) e -= p[size_t(i)] / high * std::log(p[size_t(i)] / high);
    if (e > bestEntropy) {
      bestEntropy = e;
      best = t + 1;  // pixels above t are the bright side
    }
  }
  return best;
}
}  // namespace

// Hue is a fraction of a full turn and is corrected by one turn at most, while the other two are
// clamped to 0..1. Hue 0, Saturation 1 and Lightness 0.5 give m2 = 1 and m1 = 0, hence red 255,
// green 0 and blue 0.
void IEHSLToRGB(TIERGB& RGB, double Hue, double Saturation, double Lightness) {
  if (Hue < 0) Hue += 1;
  if (Hue > 1) Hue -= 1;
  Saturation = std::clamp(Saturation, 0.0, 1.0);
  Lightness = std::clamp(Lightness, 0.0, 1.0);
  if (Saturation == 0) {
    uint8_t v = channel(Lightness);
    RGB = TIERGB{v, v, v};
    return;
  }
  // m2 is the highest channel and m1 the lowest, chosen so that their mean is Lightness. Red,
  // green and blue then read the same hue curve a third of a turn apart.
  double m2 = Lightness <= 0.5 ? Lightness * (1 + Saturation) : Lightness + Saturation - Lightness * Saturation;
  double m1 = 2 * Lightness - m2;
  RGB.r = channel(hueToChannel(m1, m2, Hue + 1.0 / 3));
  RGB.g = channel(hueToChannel(m1, m2, Hue));
  RGB.b = channel(hueToChannel(m1, m2, Hue - 1.0 / 3));
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from the low byte, and returns all
// three results in 0..1. 0x0000FF gives hue 4/6, saturation 1 and lightness 0.5.
void IERGBToHSL(double& Hue, double& Saturation, double& Lightness, uint32_t RGB) {
  double r = ((RGB >> 16) & 0xFF) / 255.0, g = ((RGB >> 8) & 0xFF) / 255.0, b = (RGB & 0xFF) / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  Lightness = (mx + mn) / 2;
  // Greys have no hue, and going on would divide by a spread of 0.
  if (mx == mn) {
    Hue = Saturation = 0;
    return;
  }
  double d = mx - mn;
  Saturation = Lightness < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  // The hue in sixths of a turn: around 0 when red is highest, around 2 for green and around 4 for
  // blue. On a tie red goes before green and green before blue.
  double h = mx == r ? (g - b) / d : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
  Hue = h / 6;
  // Colours between magenta and red come out negative, down to -1/6, and move to the top end of
  // the turn.
  if (Hue < 0) Hue += 1;
}

// Turns a 24-bit bitmap into a 1-bit one in place. The dots are built in a separate bitmap that
// replaces the original at the end, so a failed allocation leaves the image as it was.
void IEOrderedDitherToBW(TIEBitmap* Bitmap, TIEProgressContext*) {
  if (!Bitmap || Bitmap->GetPixelFormat() != ie24RGB) return;
  int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  TIEBitmap bw;
  bw.Location = ieMemory;
  if (!bw.Allocate(w, h, ie1g)) return;
  bw.Fill(0);
  std::vector<TIERGB> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    std::memcpy(row.data(), Bitmap->GetScanline(y), row.size() * sizeof(TIERGB));
    auto* out = static_cast<uint8_t*>(bw.GetScanline(y));
    for (int x = 0; x < w; ++x) {
      const TIERGB& c = row[size_t(x)];
      // The luminance is cut to 0..63 to match the matrix. The top value 63 would still miss the
      // cell holding 63, so near-white pixels get 64 and set every dot. A luminance of 128 gives
      // 32 and sets half the dots of a cell.
      int level = (c.r >= 251 && c.g >= 251 && c.b >= 251) ? 64 : luminance(c) >> 2;
      if (level > kBayer8[x % 8][y % 8]) IESetBit(out, x, 1);
    }
  }
  Bitmap->CopyFromTIEBitmap(&bw);
}

// A Level of 0 or more is the threshold itself, -1 takes the luminance of the average colour, and
// any other negative value takes the maximum entropy level.
void IEThresholdToBW(TIEBitmap* Source, TIEBitmap* Dest, int Level, TIEProgressContext*) {
  if (!Source || !Dest || Source->IsEmpty()) return;
  // An image that is black and white already is copied, whatever Level says.
  if (Source->GetPixelFormat() == ie1g) {
    Dest->CopyFromTIEBitmap(Source);
    return;
  }
  int w = Source->GetWidth(), h = Source->GetHeight();
  if (Dest->GetWidth() != w || Dest->GetHeight() != h || Dest->GetPixelFormat() != ie1g)
    if (!Dest->Allocate(w, h, ie1g)) return;
  int threshold = Level;
  if (Level < 0) {
    std::array<uint64_t, 256> histogram{};
    uint64_t sumR = 0, sumG = 0, sumB = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        TIERGB c = Source->GetPixelAsRGB(x, y);
        sumR += c.r;
        sumG += c.g;
        sumB += c.b;
        ++histogram[size_t(luminance(c))];
      }
    // Not zero, as empty sources have returned, and multiplied in 64 bits so that large images do
    // not overflow.
    uint64_t n = uint64_t(w) * uint64_t(h);
    if (Level == -1)
      threshold = luminance(IEMakeRGB(uint8_t(sumR / n), uint8_t(sumG / n), uint8_t(sumB / n)));
    else
      threshold = maximumEntropyLevel(histogram, n);
  }
  std::vector<TIERGB> row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) row[size_t(x)] = Source->GetPixelAsRGB(x, y);
    auto* out = static_cast<uint8_t*>(Dest->GetScanline(y));
    // A set bit means white, and a pixel exactly at the threshold is white too, so Level 0 sets
    // every bit.
    for (int x = 0; x < w; ++x) IESetBit(out, x, luminance(row[size_t(x)]) >= threshold);
  }
  Dest->UnmapAllRows();
}

void IEThresholdRGBToBW(TIEBitmap* Bitmap, int Level, TIEProgressContext* Progress) {
  if (!Bitmap || Bitmap->GetPixelFormat() != ie24RGB) return;
  TIEBitmap bw(Bitmap->GetWidth(), Bitmap->GetHeight(), ie1g);
  IEThresholdToBW(Bitmap, &bw, Level, Progress);
  Bitmap->CopyFromTIEBitmap(&bw);
}

// Scales the source rectangle, corners included, to the size Dest already has. Each output pixel
// is the share of set bits in its source block, written as a grey to all three channels.
void IEShrink1BitToGray(TIEBitmap* Source, int X1, int Y1, int X2, int Y2, TIEBitmap* Dest) {
  if (!Source || !Dest || Source->IsEmpty() || Dest->IsEmpty()) return;
  if (Source->GetPixelFormat() != ie1g || Dest->GetPixelFormat() != ie24RGB) return;
  IENormalizeRect(X1, Y1, X2, Y2);
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Source->GetWidth() - 1);
  Y2 = std::min(Y2, Source->GetHeight() - 1);
  if (X2 < X1 || Y2 < Y1) return;
  int sw = X2 - X1 + 1, sh = Y2 - Y1 + 1, dw = Dest->GetWidth(), dh = Dest->GetHeight();
  std::vector<uint8_t> bits(static_cast<size_t>(Source->GetRowLen()));
  for (int dy = 0; dy < dh; ++dy) {
    // The block is at least one row high, so enlarging repeats rows and the division by total
    // below never meets 0. Ten source rows on four output rows split into 0-1, 2-4, 5-6 and 7-9.
    int y0 = Y1 + int(int64_t(dy) * sh / dh), y1 = std::max(y0 + 1, Y1 + int(int64_t(dy + 1) * sh / dh));
    std::vector<uint32_t> set(static_cast<size_t>(dw), 0), total(static_cast<size_t>(dw), 0);
    for (int y = y0; y < y1; ++y) {
      std::memcpy(bits.data(), Source->GetScanline(y), bits.size());
      for (int dx = 0; dx < dw; ++dx) {
        int x0 = X1 + int(int64_t(dx) * sw / dw), x1 = std::max(x0 + 1, X1 + int(int64_t(dx + 1) * sw / dw));
        for (int x = x0; x < x1; ++x) {
          set[size_t(dx)] += IEGetBit(bits.data(), x) ? 1 : 0;
          ++total[size_t(dx)];
        }
      }
    }
    auto* out = static_cast<uint8_t*>(Dest->GetScanline(dy));
    // Three set bits out of four give 255 * 3 / 4 = 191.
    for (int dx = 0; dx < dw; ++dx) std::memset(out + 3 * dx, int(255 * set[size_t(dx)] / total[size_t(dx)]), 3);
  }
  Dest->UnmapAllRows();
}

void IEExpand1BitTBitmap(TBitmap* Source, TBitmap* Dest, const TIEProgressEvent& Progress) {
  if (!Source || !Dest || Source == Dest || Source->PixelFormat() != pf1bit) return;
  int w = Source->Width(), h = Source->Height();
  // The old picture is dropped to one pixel first, so the change of format has no full-size
  // contents to deal with.
  Dest->SetSize(1, 1);
  Dest->SetPixelFormat(pf24bit);
  Dest->SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = Source->ScanLine(y);
    uint8_t* out = Dest->ScanLine(y);
    // The leftmost pixel sits in the highest bit of its byte. The palette of Source is not
    // consulted: set bits become white and clear bits black.
    for (int x = 0; x < w; ++x) std::memset(out + 3 * x, (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0, 3);
    if (Progress) Progress(nullptr, int(int64_t(y + 1) * 100 / h));
  }
}
