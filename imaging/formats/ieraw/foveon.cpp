// Foveon (three-layer) sensors: the Huffman-coded loader and the clean-up
// that replaces white balance and demosaicing for them. All arithmetic is
// integer fixed point; right shifts of negative values round toward zero
// where the steps say so (shiftS).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/formats/ieraw/internal.h"

using namespace ie::detail::raw;

namespace {

// Builds the decoding tree depth first. A code word carries its length in the top five bits and
// its bits in the low 27, so the root is 0 and its children are 0x08000000 and 0x08000001. A node
// whose word equals an entry of codes becomes a leaf holding that entry's index; among duplicates
// the lowest index wins.
int32_t foveonNode(TIERawContext& c, const std::vector<uint32_t>& codes, uint32_t code) {
  // A prefix that matches no entry goes on splitting until its length is 27, which can double the
  // nodes at every level; the pool limit ends such a walk by exception.
  if (c.FreeNode >= kNodePool) throw Exception(": decoder table overflow");
  const int32_t node = c.FreeNode++;
  c.Nodes[node] = Node{};
  if (code)
    for (size_t i = 0; i < codes.size(); ++i)
      if (codes[i] == code) {
        c.Nodes[node].leaf = int32_t(i);
        return node;
      }
  const uint32_t length = code >> 27;
  if (length > 26) return node;
  // Adds one to the length and moves the old bits up for the new one: 0x08000001 (the bit 1) leads
  // to 0x10000002 and 0x10000003 (10 and 11). The mask keeps shifted bits out of the length field.
  const uint32_t child = (length + 1) << 27 | (code & 0x3ffffff) << 1;
  const int32_t b0 = foveonNode(c, codes, child);
  c.Nodes[node].branch[0] = int16_t(b0);
  const int32_t b1 = foveonNode(c, codes, child + 1);
  c.Nodes[node].branch[1] = int16_t(b1);
  return node;
}

}  // namespace

// Reads 1024 differences and then their 1024 codes, builds the tree from the codes, and decodes
// three codes per pixel, one for each layer. A leaf selects the difference added to that layer's
// running value, which restarts at zero on every row.
void IERawLoadFoveon(TIERawContext& c) {
  Input& in = *c.Stream;
  in.seek(260);
  int16_t diff[1024];
  std::vector<uint32_t> codes(1024);
  for (int16_t& d : diff) d = int16_t(IERawGet2(c));
  for (uint32_t& code : codes) code = uint32_t(IERawGet4(c));
  IERawInitDecoder(c);
  const int32_t root = foveonNode(c, codes, 0);
  uint32_t bitBuffer = 0;
  int bit = 0;
  for (int32_t row = 0; row < c.RawHeight; ++row) {
    IERawRowProgress(c, row, c.RawHeight);
    int32_t pred[3] = {0, 0, 0};
    // bit is the position last used in bitBuffer. At 0 the word is used up (on the first row, none
    // is loaded yet) and four more bytes are passed over; otherwise the rest of the current word
    // is dropped. Setting bit to 0 then makes the row's first step load a fresh word.
    if (!bit) IERawGet4(c);
    bit = 0;
    const int32_t irow = row - c.TopMargin;
    for (int32_t col = 0; col < c.RawWidth; ++col) {
      for (int32_t& p : pred) {
        const Node* n = &c.Nodes[root];
        while (n->branch[0] >= 0) {
          // Bits are taken from 31 down to 0, so wrapping round to 31 means the next four bytes
          // are due, high byte first. At the end of the stream zeros are fed in.
          if ((bit = (bit - 1) & 31) == 31)
            for (int i = 0; i < 4; ++i) bitBuffer = bitBuffer << 8 | uint32_t(std::max(in.getc(), 0));
          n = &c.Nodes[n->branch[bitBuffer >> bit & 1]];
        }
        p += diff[n->leaf];
      }
      const int32_t icol = col - c.LeftMargin;
      // Tested after decoding, because margin pixels also advance the bit position and the running
      // values. Cast to unsigned, a negative position becomes huge, so one comparison covers both
      // sides.
      if (unsigned(irow) >= unsigned(c.Height) || unsigned(icol) >= unsigned(c.Width)) continue;
      auto& px = c.Image[size_t(irow) * size_t(c.ShrunkWidth) + size_t(icol)];
      for (int ch = 0; ch < 3; ++ch)
        if (pred[ch] > 0) px[size_t(ch)] = uint16_t(pred[ch]);
    }
  }
}

// ---------------------------------------------------------------------------

namespace {

// Equal deviations up and down give equal results: shiftS(-5, 1) is -2, where an arithmetic shift
// gives -3.
inline int64_t shiftS(int64_t x, int n) { return x >= 0 ? x >> n : -((-x) >> n); }

// A non-decreasing table of n entries: the given first entries, then a steady
// climb to the last value, which the final entries hold.
class Curve {
 public:
  // head needs at least one entry and at most n. For kT1, from is 7, to is 69 and start is 6, so
  // entry 38 is 6 + 20 x 31 / 62 = 16, and entries 69 to 71 keep the initial 26. A head that fills
  // the table, as in kT2, skips the loop and its division.
  Curve(size_t n, std::initializer_list<int32_t> head, int32_t last, size_t tail) : t_(n, last) {
    size_t i = 0;
    for (int32_t v : head) t_[i++] = v;
    const size_t from = i - 1, to = n - tail;
    const int32_t start = t_[from];
    for (; i < to; ++i) t_[i] = start + int32_t((int64_t(last - start) * int64_t(i - from)) / int64_t(to - from));
  }
  // A negative argument gives the negated entry of its magnitude. Outside the table the result
  // stops one past the last value, so kT1(100) is 27 and kT1(-100) is -27.
  int32_t operator()(int64_t x) const {
    const int64_t n = int64_t(t_.size());
    if (x >= n) return t_.back() + 1;
    if (x <= -n) return -t_.back() - 1;
    return x >= 0 ? t_[size_t(x)] : -t_[size_t(-x)];
  }

 private:
  std::vector<int32_t> t_;
};

const Curve kT1(72, {0, 1, 2, 2, 3, 4, 5, 6}, 26, 3);
const Curve kT2(20, {0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7}, 7, 1);
const Curve kK0(72, {0, 1, 1, 2, 2, 3, 4, 4}, 14, 1);
const Curve kK1(36, {0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 6, 7, 7, 7, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 11, 11, 12, 12,
                     12, 12, 12, 12, 12, 12, 12},
                    12, 1);
const Curve kK2(110, {0, 1, 1, 2, 3, 3, 4, 5}, 26, 1);

constexpr int32_t kD[3][3][3] = {
    {{4141, 37726, 11265}, {-30437, 16066, -41102}, {326, -413, 362}},
    {{1770, -1316, 3480}, {-2139, 213, -4998}, {-2381, 3496, -2008}},
    {{-3838, -24025, -12968}, {20144, -12195, 30272}, {-631, -2025, 822}},
};
constexpr double kM[3] = {1.0321, 1.0, 1.1124};
// In units of 1/8192. The rows add up to 5922, 5923 and 5922, so greys stay grey: 1000 in all
// three layers becomes 723 in all three. Changing a single coefficient would tint them.
constexpr int32_t kC[3][3] = {{7576, -2933, 1279}, {-11594, 29911, -12394}, {4000, -18850, 20772}};

// Steps 2 to 4: the sharpened top layer, outliers clamped into the range of their neighbours, and
// the smoothing adjusted to the local brightness.
void filterLayers(TIERawContext& c) {
  const int32_t H = c.Height, W = c.Width;
  auto px = [&](int32_t row, int32_t col) -> std::array<uint16_t, 4>& {
    return c.Image[size_t(row) * size_t(W) + size_t(col)];
  };
  // 2. Sharpen the top layer from its [1 4 6 4 1] blur.
  {
    // The horizontal blur needs its own buffer because the pixels are sharpened in place;
    // otherwise the vertical pass would mix in samples already sharpened in the rows above.
    std::vector<int32_t> h = workBuffer<int32_t>(uint64_t(H) * uint64_t(W), "foveon_interpolate()");
    for (int32_t row = 0; row < H; ++row)
      for (int32_t col = 2; col < W - 2; ++col)
        h[size_t(row) * size_t(W) + size_t(col)] =
            (px(row, col - 2)[0] + 4 * px(row, col - 1)[0] + 6 * px(row, col)[0] + 4 * px(row, col + 1)[0] +
             px(row, col + 2)[0] + 8) >> 4;
    for (int32_t row = 2; row < H - 2; ++row) {
      int32_t left = 0;
      for (int32_t col = 2; col < W - 2; ++col) {
        auto at = [&](int32_t r) { return h[size_t(r) * size_t(W) + size_t(col)]; };
        const int32_t s = (at(row - 2) + 4 * at(row - 1) + 6 * at(row) + 4 * at(row + 1) + at(row + 2)) >> 4;
        const int32_t l = col == 2 ? s : left;
        left = s;
        const int64_t u = shiftS(7 * int64_t(s) + l, 3);
        auto& p = px(row, col);
        const int64_t v = p[0] + shiftS(int64_t(p[0]) - u, 2);
        p[0] = uint16_t(std::clamp<int64_t>(v, 0, 10000));
      }
    }
  }

  // 3. Clamp outliers into the range of their neighbours.
  for (int32_t row = 1; row < H - 1; ++row) {
    // Clamping works in place, but the left neighbour is remembered as it was before its own
    // clamping. The row above is read already clamped, the right and lower neighbours still
    // untouched.
    std::array<uint16_t, 4> leftBefore = px(row, 0);
    for (int32_t col = 1; col < W - 1; ++col) {
      auto& p = px(row, col);
      const std::array<uint16_t, 4> before = p;
      for (int ch = 0; ch < 3; ++ch) {
        int32_t lo = leftBefore[size_t(ch)], hi = lo;
        const int32_t around[7] = {px(row, col + 1)[size_t(ch)],     px(row - 1, col - 1)[size_t(ch)],
                                   px(row - 1, col)[size_t(ch)],     px(row - 1, col + 1)[size_t(ch)],
                                   px(row + 1, col - 1)[size_t(ch)], px(row + 1, col)[size_t(ch)],
                                   px(row + 1, col + 1)[size_t(ch)]};
        for (int32_t v : around) lo = std::min(lo, v), hi = std::max(hi, v);
        p[size_t(ch)] = uint16_t(std::clamp<int32_t>(p[size_t(ch)], lo, hi));
      }
      leftBefore = before;
    }
  }

  // 4. Smoothing adjusted to the local brightness, on every pixel. Besides smoothing, the step takes
  // the layers' small offset off (13, and 14 for the middle one) and cores out the noise; a frame
  // left out of it comes out brighter and of another colour than the picture inside (a flat grey
  // gave a frame two pixels wide, 7 levels of 8 bits apart), so the frame takes it too, with the
  // rows and columns of its neighbourhood that lie outside the picture repeated from its edge.
  {
    std::vector<std::array<uint16_t, 4>> copy = c.Image;
    auto cp = [&](int32_t row, int32_t col) -> const std::array<uint16_t, 4>& {
      return copy[size_t(row) * size_t(W) + size_t(col)];
    };
    for (int32_t row = 0; row < H; ++row) {
      int32_t ys[5];
      for (int32_t k = 0; k < 5; ++k) ys[k] = std::clamp(row + k - 2, 0, H - 1);
      for (int32_t col = 0; col < W; ++col) {
        int32_t xs[5];
        for (int32_t k = 0; k < 5; ++k) xs[k] = std::clamp(col + k - 2, 0, W - 1);
        int64_t dev[3] = {0, 0, 0};
        for (int32_t y : ys)
          for (int32_t x : xs)
            for (int ch = 0; ch < 3; ++ch) dev[ch] += cp(y, x)[size_t(ch)];
        auto& p = px(row, col);
        const int64_t s[3] = {p[0], p[1], p[2]};
        // Each dev sums 25 samples and 1500 is 25 x 60, so multiplying dev by ratio gives the
        // window's mean scaled to this pixel's brightness. The repeated edges keep the count at 25
        // everywhere, and the constant keeps the divisor above zero in black areas.
        const int64_t ratio = (60 + s[0] + s[1] + s[2]) * 65536 / (1500 + dev[0] + dev[1] + dev[2]);
        int64_t a[3];
        for (int ch = 0; ch < 3; ++ch) {
          // In a flat area of 100, ratio is 2621 and the scaled mean 99, so the correction is -1
          // and the layers become 86, 85 and 86. kT2 takes off 8 more, the weighted mean is 77,
          // and the last pull toward it leaves 77 in all three.
          a[ch] = kT1(shiftS(ratio * dev[ch], 16) - s[ch]) + s[ch] - (ch == 1 ? 1 : 0) - 13;
          a[ch] -= kT2(a[ch]);
        }
        const int64_t mean = shiftS(a[0] + 2 * a[1] + a[2], 2);
        for (int ch = 0; ch < 3; ++ch)
          p[size_t(ch)] = uint16_t(std::clamp<int64_t>(a[ch] - kT2(a[ch] - mean), 0, 65535));
      }
    }
  }
}

}  // namespace

// Runs the numbered steps in place over the whole image, each on the result of the one before. The
// image must hold Height rows of Width pixels.
void IERawFoveonInterpolate(TIERawContext& c) {
  const int32_t H = c.Height, W = c.Width;
  auto px = [&](int32_t row, int32_t col) -> std::array<uint16_t, 4>& {
    return c.Image[size_t(row) * size_t(W) + size_t(col)];
  };

  // 1. Linearise and correct the cross-talk of the layers.
  for (int32_t row = 0; row < H; ++row) {
    // Keeps the left neighbour as it was read, since the image is overwritten along the way.
    // Starting from the pixel itself makes the first difference zero.
    int64_t prev[3] = {px(row, 0)[0], px(row, 0)[1], px(row, 0)[2]};
    for (int32_t col = 0; col < W; ++col) {
      auto& p = px(row, col);
      int64_t ipix[3], w[3][3];
      for (int ch = 0; ch < 3; ++ch) {
        const int64_t diff = int64_t(p[size_t(ch)]) - prev[ch];
        prev[ch] = p[size_t(ch)];
        ipix[ch] = p[size_t(ch)] + shiftS((diff + diff * diff / 16384) * 13107, 14);
      }
      for (int ch = 0; ch < 3; ++ch) {
        w[0][ch] = ipix[ch] * ipix[ch] >> 14;
        w[2][ch] = ipix[ch] * w[0][ch] >> 14;
        w[1][2 - ch] = ipix[(ch + 1) % 3] * ipix[(ch + 2) % 3] >> 14;
      }
      for (int ch = 0; ch < 3; ++ch) {
        int64_t sum = 0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) sum += kD[ch][i][j] * w[i][j];
        const double v = double(shiftS(sum, 14) + ipix[ch]) * kM[ch];
        p[size_t(ch)] = uint16_t(std::clamp<int64_t>(int64_t(std::trunc(std::clamp(v, -1e9, 1e9))), 0, 32000));
      }
    }
  }
  filterLayers(c);

  // 5. The colour matrix, on every pixel: a frame left out would keep the sensor's colours.
  for (auto& p : c.Image) {
    const int64_t s[3] = {p[0], p[1], p[2]};
    for (int i = 0; i < 3; ++i) {
      const int64_t v = shiftS(kC[i][0] * s[0] + kC[i][1] * s[1] + kC[i][2] * s[2] + 4096, 13);
      p[size_t(i)] = uint16_t(std::clamp<int64_t>(v, 0, 24000));
    }
  }

  // 6. A quarter-scale image, filtered upward, and 7. chroma smoothing from it.
  const int32_t qh = H / 4, qw = W / 4;
  // An image under four pixels either way has no block to smooth from and keeps the result of step
  // 5.
  if (qh < 1 || qw < 1) return;
  std::vector<int32_t> small = workBuffer<int32_t>(uint64_t(qh) * uint64_t(qw) * 3, "foveon_interpolate()");
  for (int32_t qy = qh - 1; qy >= 0; --qy)
    for (int32_t qx = 0; qx < qw; ++qx)
      for (int ch = 0; ch < 3; ++ch) {
        int64_t sum = 0;
        for (int32_t y = 0; y < 4; ++y)
          for (int32_t x = 0; x < 4; ++x) sum += px(qy * 4 + y, qx * 4 + x)[size_t(ch)];
        const size_t at = (size_t(qy) * size_t(qw) + size_t(qx)) * 3 + size_t(ch);
        // The bottom row takes the plain mean of its 16 pixels. Higher up, 141 x 16 + 1840 = 4096,
        // so a block weighs 55% and the filtered one below it 45%; this is why qy must run from
        // the last row up.
        small[at] = qy == qh - 1 ? int32_t(sum >> 4)
                                 : int32_t(shiftS(int64_t(small[at + size_t(qw) * 3]) * 1840 + sum * 141, 12));
      }
  const int32_t rows = H & ~3, cols = W & ~3;
  std::vector<int32_t> rl = workBuffer<int32_t>(uint64_t(qw) * 3, "foveon_interpolate()");
  std::vector<int32_t> smooth = workBuffer<int32_t>(uint64_t(cols) * 3, "foveon_interpolate()");
  std::vector<int32_t> line = workBuffer<int32_t>(uint64_t(cols) * 3, "foveon_interpolate()");
  for (int32_t row = 0; row < rows; ++row) {
    // After the upward filter come a leftward pass once per four rows, a rightward one along each
    // full-size row, and a downward one through smooth. Each blends 1485 parts of the new value
    // with 6707 of the running one; as these make 8192, a flat area keeps its level.
    if ((row & 3) == 0)
      for (int ch = 0; ch < 3; ++ch) {
        int64_t x = small[(size_t(row / 4) * size_t(qw) + size_t(qw - 1)) * 3 + size_t(ch)];
        for (int32_t qx = qw - 1; qx >= 0; --qx) {
          x = shiftS(small[(size_t(row / 4) * size_t(qw) + size_t(qx)) * 3 + size_t(ch)] * int64_t(1485) + x * 6707, 13);
          rl[size_t(qx) * 3 + size_t(ch)] = int32_t(x);
        }
      }
    for (int ch = 0; ch < 3; ++ch) {
      int64_t x = rl[size_t(ch)];
      for (int32_t col = 0; col < cols; ++col) {
        x = shiftS(rl[size_t(col / 4) * 3 + size_t(ch)] * int64_t(1485) + x * 6707, 13);
        line[size_t(col) * 3 + size_t(ch)] = int32_t(x);
      }
    }
    for (size_t i = 0; i < line.size(); ++i)
      smooth[i] = row == 0 ? line[i] : int32_t(shiftS(int64_t(smooth[i]) * 6707 + int64_t(line[i]) * 1485, 13));
    for (int32_t col = 0; col < cols; ++col) {
      auto& p = px(row, col);
      const int32_t* sm = &smooth[size_t(col) * 3];
      const int64_t ratio =
          (60 + int64_t(p[0]) + p[1] + p[2]) * 65536 / std::max<int64_t>(1, 60 + int64_t(sm[0]) + sm[1] + sm[2]);
      int64_t d[3];
      d[0] = kK0(shiftS(ratio * sm[0], 16) - p[0]);
      d[1] = kK1(shiftS(ratio * sm[1], 16) - p[1]);
      d[2] = kK2(shiftS(ratio * sm[2], 16) - p[2]);
      // An eighth of the summed corrections is taken back from every layer, which limits the
      // change in brightness: corrections of 4, 4 and 8 end as 2, 2 and 6.
      const int64_t all = shiftS(d[0] + d[1] + d[2], 3);
      for (int ch = 0; ch < 3; ++ch)
        p[size_t(ch)] = uint16_t(std::clamp<int64_t>(p[size_t(ch)] + d[ch] - all, 0, 65535));
    }
  }
}
