// From sensor samples to linear RGB: black level and white balance, the
// missing colours of a colour-filter sensor, and the camera-to-RGB matrices.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/formats/ieraw/internal.h"

using namespace ie::detail::raw;

namespace {

constexpr float kE950[3][4] = {{-1.93628f, 1.80044f, -1.44849f, 2.58432f},
                               {1.40536f, -0.52495f, -0.28909f, 0.40868f},
                               {-1.20496f, 1.0823f, 2.94137f, -1.8187f}};
constexpr float kSony[3][4] = {{1.32192f, 0, 0.14983f, -0.47175f},
                               {-0.28876f, 1.12921f, -0.48652f, 0.64607f},
                               {0.06134f, -0.19934f, 1.13801f, 0}};
constexpr float kDC20A[3][4] = {{2.25f, 0.75f, -1.75f, -0.25f}, {-0.25f, 0.75f, 0.75f, -0.25f}, {-0.25f, -1.75f, 0.75f, 2.25f}};
constexpr float kDC20B[3][4] = {{1, 0, 0, 0}, {0, 0.5f, 0.5f, 0}, {0, 0, 0, 1}};
constexpr float kFoveon[3][3] = {{2.0344f, -0.72753f, -0.30675f},
                                 {-0.22872f, 1.23179f, -0.00283f},
                                 {-0.00862f, -0.15334f, 1.16178f}};
// Responses of the cyan, magenta, yellow and green filters to red, green and blue.
constexpr double kCMYG[4][3] = {{0.11, 0.86, 0.08}, {0.50, 0.29, 0.51}, {0.11, 0.92, 0.75}, {0.81, 0.98, 0.08}};

void setMatrix(TIERawContext& c, const float (&m)[3][4]) {
  std::memcpy(c.ColorMatrix, m, sizeof c.ColorMatrix);
  c.UseColorMatrix = 1;
}

// A float made an integer sample: clamped first, so the conversion is always defined.
inline uint16_t clampToSample(double v, int32_t maximum) {
  if (!(v > 0)) return 0;
  if (v >= maximum) return uint16_t(std::clamp(maximum, 0, 65535));
  return uint16_t(v);
}

}  // namespace

void IERawNikonE950Matrix(TIERawContext& c) { setMatrix(c, kE950); }
void IERawSonyMatrix(TIERawContext& c) { setMatrix(c, kSony); }

void IERawKodakDC20Matrix(TIERawContext& c, float Juice) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) c.ColorMatrix[i][j] = kDC20A[i][j] * Juice + kDC20B[i][j] * (1 - Juice);
  c.UseColorMatrix = 1;
}

void IERawFoveonMatrix(TIERawContext& c) {
  std::memset(c.ColorMatrix, 0, sizeof c.ColorMatrix);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c.ColorMatrix[i][j] = c.PreMul[i] * kFoveon[i][j];
  c.UseColorMatrix = 1;
}

void IERawCMYGMatrix(TIERawContext& c) {
  double out[3][4]{};
  for (int k = 0; k < 4; ++k) {
    // The three responses other than k, inverted by Gauss-Jordan elimination.
    int source[3];
    double m[3][6];
    for (int r = 0, b = 0; b < 4; ++b) {
      if (b == k) continue;
      source[r] = b;
      for (int j = 0; j < 3; ++j) {
        m[r][j] = kCMYG[b][j];
        m[r][j + 3] = r == j;
      }
      ++r;
    }
    for (int p = 0; p < 3; ++p) {
      const double pivot = m[p][p];
      for (int j = 0; j < 6; ++j) m[p][j] /= pivot;
      for (int r = 0; r < 3; ++r) {
        if (r == p) continue;
        const double f = m[r][p];
        for (int j = 0; j < 6; ++j) m[r][j] -= f * m[p][j];
      }
    }
    // m[.][3..5] is the inverse. The filters' samples are the responses times the colour,
    // f[r] = sum over j of response[r][j] x rgb[j], so the colour is the inverse times the
    // samples, rgb[i] = sum over r of inverse[i][r] x f[r]: output i takes row i of the inverse,
    // its entry r weighing the filter whose response sat in row r. Row r, column i (the
    // transposed inverse) would mix the primaries: the samples of a pure red would come out with
    // green in them, those of a pure blue with red.
    for (int i = 0; i < 3; ++i)
      for (int r = 0; r < 3; ++r) out[i][source[r]] += m[i][r + 3];
  }
  for (int i = 0; i < 3; ++i) {
    const double sum = out[i][0] + out[i][1] + out[i][2] + out[i][3];
    for (int j = 0; j < 4; ++j) c.ColorMatrix[i][j] = float(sum != 0 ? out[i][j] / sum : 0);
  }
  c.UseColorMatrix = 1;
}

void IERawScaleColors(TIERawContext& c) {
  c.Maximum -= c.Black;
  const int colors = std::clamp(c.Colors, 1, 4);
  auto multipliersFrom = [&](const double (&sum)[4], const int64_t (&count)[4], bool needAll) {
    double avg[4]{}, largest = 0, smallest = 1e300;
    for (int ch = 0; ch < colors; ++ch) {
      avg[ch] = count[ch] ? sum[ch] / double(count[ch]) : 0;
      largest = std::max(largest, avg[ch]);
      smallest = std::min(smallest, avg[ch]);
    }
    if (needAll && !(smallest > 0)) return false;
    // A colour with no counted sample keeps a multiplier of 1.
    for (int ch = 0; ch < colors; ++ch) c.PreMul[ch] = avg[ch] > 0 ? float(largest / avg[ch]) : 1.0f;
    return true;
  };
  if (c.UseAutoWB || (c.UseCameraWB && c.CameraRed == -1)) {
    double sum[4]{};
    int64_t count[4]{};
    for (const auto& px : c.Image)
      for (int ch = 0; ch < colors; ++ch) {
        if (!px[size_t(ch)]) continue;
        int32_t v = int32_t(px[size_t(ch)]) - c.Black;
        if (v > c.Maximum - 100) continue;
        if (v < 0) v = 0;
        sum[ch] += v;
        ++count[ch];
      }
    multipliersFrom(sum, count, false);
  }
  if (c.UseCameraWB && c.CameraRed != -1) {
    double sum[4]{};
    int64_t count[4]{};
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col) {
        const int ch = IERawFilterColor(c, row, col);
        const int32_t v = c.WhiteTable[row][col] - c.Black;
        if (v > 0) sum[ch] += v;
        ++count[ch];
      }
    if (!multipliersFrom(sum, count, true) && c.CameraRed != 0 && c.CameraBlue != 0) {
      c.PreMul[0] = c.CameraRed;
      c.PreMul[1] = 1;
      c.PreMul[2] = c.CameraBlue;
      c.PreMul[3] = 1;
    }
  }
  if (!c.UseColorMatrix) {
    c.PreMul[0] *= c.RedScale;
    c.PreMul[2] *= c.BlueScale;
  }
  const int32_t black = c.Black, maximum = std::clamp(c.Maximum, 0, 65535);
  for (auto& px : c.Image)
    for (int ch = 0; ch < colors; ++ch) {
      if (!px[size_t(ch)]) continue;
      px[size_t(ch)] = clampToSample(double(int32_t(px[size_t(ch)]) - black) * c.PreMul[ch], maximum);
    }
}

void IERawInterpolate(TIERawContext& c) {
  // Per phase of the pattern (8 rows x 2 column parities), the neighbours that
  // feed each missing colour: edge neighbours count twice, corners once.
  struct Term {
    int64_t offset;  // in pixels
    uint8_t shift;
  };
  struct Missing {
    uint8_t colour;
    uint8_t terms;
    int8_t weightShift;  // the weight as a power of two (every Bayer layout), else -1
    uint32_t weight;
    Term term[8];
  };
  struct Code {
    Missing missing[3];
    int count;
  };
  const int32_t W = c.Width, H = c.Height;
  const int colors = std::clamp(c.Colors, 1, 4);
  Code table[8][2];
  for (int row = 0; row < 8; ++row)
    for (int col = 1; col < 3; ++col) {
      Code& code = table[row][col & 1];
      code.count = 0;
      const int own = IERawFilterColor(c, row, col);
      for (int ch = 0; ch < colors; ++ch) {
        if (ch == own) continue;
        Missing m{uint8_t(ch), 0, -1, 0, {}};
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if ((!dy && !dx) || IERawFilterColor(c, row + 8 + dy, col + dx) != ch) continue;
            const uint8_t shift = (dy == 0 || dx == 0) ? 1 : 0;
            m.term[m.terms++] = {int64_t(dy) * W + dx, shift};
            m.weight += 1u << shift;
          }
        // A colour that none of the eight neighbours has is left as it is,
        // rather than divided by a weight of zero.
        if (m.weight == 0 || code.count == 3) continue;
        if ((m.weight & (m.weight - 1)) == 0) m.weightShift = int8_t(__builtin_ctz(m.weight));
        code.missing[code.count++] = m;
      }
    }
  auto* image = c.Image.data();
  for (int32_t row = 1; row < H - 1; ++row) {
    auto* line = image + int64_t(row) * W;
    for (int32_t col = 1; col < W - 1; ++col) {
      const Code& code = table[row & 7][col & 1];
      auto* pix = line + col;
      for (int i = 0; i < code.count; ++i) {
        const Missing& m = code.missing[i];
        uint32_t sum = 0;
        for (int k = 0; k < m.terms; ++k) sum += uint32_t(pix[m.term[k].offset][m.colour]) << m.term[k].shift;
        (*pix)[m.colour] = uint16_t(m.weightShift >= 0 ? sum >> m.weightShift : sum / m.weight);
      }
    }
  }
}

void IERawConvertToRGB(TIERawContext& c) {
  if (c.DocumentMode) c.Colors = 1;
  std::memset(c.Histogram, 0, sizeof c.Histogram);
  const int colors = std::clamp(c.Colors, 1, 4);
  const double maximum = std::clamp(c.Maximum, 0, 65535);
  if (colors == 3 && !c.UseColorMatrix && !c.IsCMY) {
    // Three colours as they are: only the clip and the magnitude.
    const uint16_t top = uint16_t(maximum);
    for (int32_t row = c.Trim; row < c.Height - c.Trim; ++row) {
      auto* s = c.Image.data() + size_t(row) * size_t(c.Width);
      for (int32_t col = c.Trim; col < c.Width - c.Trim; ++col) {
        auto& px = s[col];
        px[0] = std::min(px[0], top), px[1] = std::min(px[1], top), px[2] = std::min(px[2], top);
        const double sq = double(px[0]) * px[0] + double(px[1]) * px[1] + double(px[2]) * px[2];
        px[3] = uint16_t(std::min(std::sqrt(sq) / 2, 65535.0));
        ++c.Histogram[px[3] >> 3];
      }
    }
    return;
  }
  for (int32_t row = c.Trim; row < c.Height - c.Trim; ++row)
    for (int32_t col = c.Trim; col < c.Width - c.Trim; ++col) {
      auto& s = c.Image[size_t(row) * size_t(c.Width) + size_t(col)];
      if (colors == 4 && !c.UseColorMatrix) s[1] = uint16_t((s[1] + s[3]) >> 1);
      double out[3];
      if (colors == 1) {
        out[0] = out[1] = out[2] = s[size_t(c.DocumentMode ? IERawFilterColor(c, row, col) : 0)];
      } else if (c.UseColorMatrix) {
        for (int i = 0; i < 3; ++i) {
          out[i] = 0;
          for (int ch = 0; ch < colors; ++ch) out[i] += s[size_t(ch)] * double(c.ColorMatrix[i][ch]);
        }
      } else if (c.IsCMY) {
        out[0] = double(s[0]) + s[1] - s[2];
        out[1] = double(s[1]) + s[2] - s[0];
        out[2] = double(s[2]) + s[0] - s[1];
      } else {
        out[0] = s[0], out[1] = s[1], out[2] = s[2];
      }
      double sq = 0;
      for (int i = 0; i < 3; ++i) {
        const double v = std::clamp(out[i], 0.0, maximum);
        s[size_t(i)] = uint16_t(v);
        sq += double(s[size_t(i)]) * s[size_t(i)];
      }
      const double m = std::min(std::sqrt(sq) / 2, 65535.0);
      s[3] = uint16_t(m);
      ++c.Histogram[s[3] >> 3];
    }
}
