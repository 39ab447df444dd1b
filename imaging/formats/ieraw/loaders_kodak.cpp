// Loaders of Kodak cameras: the linearisation curve, 8-bit rows, the DC120
// layouts, RADC, and the DCR and YUV block codings.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "imaging/formats/ieraw/internal.h"
#include "imaging/formats/jpegfilt/mini.h"

using namespace ie::detail::raw;

namespace {

bool kodakMake(const TIERawContext& c) { return strcasestr(c.Make, "KODAK") != nullptr; }

// The 4-bit code lengths of one block, low nibble first.
void readCodeLengths(TIERawContext& c, uint8_t* lengths, int32_t count) {
  // A byte gives two lengths: 0x53 yields 3, then 5. The end of the stream reads as length 0,
  // which decodes to differences of zero.
  for (int32_t i = 0; i + 1 < count; i += 2) {
    int b = c.Stream->getc();
    if (b < 0) b = 0;
    lengths[i] = uint8_t(b & 15);
    lengths[i + 1] = uint8_t(b >> 4);
  }
  if (count & 1) lengths[count - 1] = 0;
}

// Differences of one block coded with those lengths, read from the low end of a 64-bit buffer.
struct BlockBits {
  // The low bits positions hold the unread data, next bit lowest. Refills are placed above them,
  // so everything over that count must be zero.
  uint64_t buffer = 0;
  int bits = 0;
};

void startBlock(TIERawContext& c, BlockBits& b, int32_t count) {
  b = BlockBits{};
  // Refills bring 32 bits at a time, so a count four past a multiple of eight starts with one
  // extra 16-bit word, high byte first. Counts of 20 and 156 do this; 256 and 384 do not.
  if ((count & 7) == 4) {
    const int hi = std::max(c.Stream->getc(), 0), lo = std::max(c.Stream->getc(), 0);
    b.buffer = uint64_t(hi) << 8 | uint64_t(lo);
    b.bits = 16;
  }
}

int32_t blockDiff(TIERawContext& c, BlockBits& b, int length) {
  if (b.bits < length) {
    uint64_t word = 0;
    // The four bytes form two big-endian words, the first in the low half: 12 34 56 78 in hex
    // becomes 0x56781234. Lengths are at most 15, so a refill happens with 14 bits or fewer left
    // and fits in the 64-bit buffer.
    for (int shift : {8, 0, 24, 16}) word |= uint64_t(std::max(c.Stream->getc(), 0)) << shift;
    b.buffer |= word << b.bits;
    b.bits += 32;
  }
  // Must return before the sign test below, which would shift by -1.
  if (length == 0) return 0;
  int32_t diff = int32_t(b.buffer & (0xFFFFu >> (16 - length)));
  b.buffer >>= length;
  b.bits -= length;
  // A clear top bit marks a negative difference. With length 3, the bits 101 stay 5, while 010 is
  // 2 - 7 = -5.
  if ((diff & (1 << (length - 1))) == 0) diff -= (1 << length) - 1;
  return diff;
}

// Predicted values can leave the table's range in either direction, so they are held to its first
// and last entries. The curve must not be empty.
uint32_t curveValue(const std::vector<uint16_t>& curve, int32_t value) {
  return curve[size_t(std::clamp(value, 0, int32_t(curve.size()) - 1))];
}

}  // namespace

void IERawLoadCurve(TIERawContext& c, std::vector<uint16_t>& Curve) {
  Curve.resize(0x1000);
  for (size_t i = 0; i < Curve.size(); ++i) Curve[i] = uint16_t(i);
  // Other makes get the identity, and the stream is not moved, so a caller shared with them has to
  // seek to the data itself.
  if (!kodakMake(c)) return;
  if (!c.CurveOffset) {
    c.Stream->seek(12);
    int entries = IERawGet2(c);
    // Entries are 12 bytes: tag, type, count and value. Tag 2317 supplies the curve's place and
    // length; the end-of-stream test stops a bogus entry count.
    while (entries-- > 0 && !c.Stream->atEnd()) {
      const int tag = IERawGet2(c);
      IERawGet2(c);
      const int32_t length = IERawGet4(c);
      const int32_t value = IERawGet4(c);
      if (tag == 2317) {
        c.CurveOffset = value;
        c.CurveLength = length;
      }
    }
  }
  // At most one value per table entry; a length of 0 keeps the identity.
  const int32_t length = std::clamp(c.CurveLength, 0, 0x1000);
  if (c.CurveOffset && length > 0) {
    c.Stream->seek(c.CurveOffset);
    int32_t i = 0;
    for (; i < length; ++i) Curve[size_t(i)] = IERawGet2(c);
    // A short curve is extended with its last value: after 1000 entries, indexes 1000 to 4095
    // repeat Curve[999]. Maximum then takes the top entry with the shift by 2 that the loaders
    // give their samples.
    for (; i < 0x1000; ++i) Curve[size_t(i)] = Curve[size_t(i) - 1];
    c.Maximum = Curve[0xFFF] << 2;
  }
  // The curve lies elsewhere in the file; the Kodak loaders that call this start reading samples
  // straight away and rely on this seek.
  c.Stream->seek(c.DataOffset);
}

void IERawLoadKodakEasy(TIERawContext& c) {
  std::vector<uint16_t> curve;
  IERawLoadCurve(c, curve);
  std::vector<uint8_t> pixel = workBuffer<uint8_t>(uint64_t(c.RawWidth) + 1, "kodak_easy_load_raw()");
  int64_t blackSum = 0;
  for (int32_t row = 0; row < c.Height; ++row) {
    IERawRowProgress(c, row, c.Height);
    c.Stream->read(pixel.data(), c.RawWidth);
    for (int32_t col = 0; col < c.RawWidth; ++col) {
      const uint32_t v = curve[pixel[size_t(col)]];
      const int32_t icol = col - c.LeftMargin;
      // The unsigned comparison turns a negative icol into a huge number, so margin columns on
      // both sides go to the black sum.
      if (unsigned(icol) < unsigned(c.Width)) IERawStore(c, row, icol, v << 2);
      else blackSum += v;
    }
  }
  if (c.RawWidth > c.Width) c.Black = int32_t(4 * blackSum / (int64_t(c.RawWidth - c.Width) * c.Height));
  // Models whose name starts with DC2 get a black level of 0 whatever the margins gave.
  if (std::strncmp(c.Model, "DC2", 3) == 0) c.Black = 0;
}

void IERawLoadKodakDC120(TIERawContext& c) {
  static constexpr int32_t kMul[4] = {162, 192, 187, 92};
  static constexpr int32_t kAdd[4] = {0, 636, 424, 212};
  uint8_t pixel[848];
  for (int32_t row = 0; row < c.Height; ++row) {
    IERawRowProgress(c, row, c.Height);
    c.Stream->read(pixel, sizeof pixel);
    // Each row is stored rotated by an amount that depends on its number. Row 1 has a shift of 192
    // + 636 = 828, so column 20 wraps round to pixel[0].
    const int64_t shift = int64_t(row) * kMul[row & 3] + kAdd[row & 3];
    for (int32_t col = 0; col < c.Width; ++col) IERawStore(c, row, col, uint32_t(pixel[(col + shift) % 848]) << 6);
  }
}

void IERawLoadKodakCompressed(TIERawContext& c) {
  std::vector<uint16_t> curve;
  IERawLoadCurve(c, curve);
  uint8_t lengths[256];
  int32_t value[256];
  for (int32_t row = 0; row < c.Height; ++row) {
    IERawRowProgress(c, row, c.Height);
    for (int32_t col = 0; col < c.Width; col += 256) {
      const int32_t len = std::min(256, c.Width - col);
      const int64_t blockStart = c.Stream->tell();
      readCodeLengths(c, lengths, len);
      bool plain = false;
      for (int32_t i = 0; i < len; ++i) plain |= lengths[i] > 12;
      if (plain) {
        // Code lengths beyond 12 bits mark a block stored as plain 12-bit samples, six words
        // in the file's byte order for every eight.
        c.Stream->seek(blockStart);
        for (int32_t i = 0; i < len; i += 8) {
          uint8_t b[12];
          c.Stream->read(b, 12);
          uint32_t w[6];
          for (int k = 0; k < 6; ++k) w[k] = IERawSwap2(c, b + 2 * k);
          // Six 16-bit words carry eight samples. The top nibbles of words 0, 2 and 4 form the
          // first, those of 1, 3 and 5 the second, and the low 12 bits are the other six. Words
          // 0x1ABC, 0x2000 and 0x3000 at 0, 2 and 4 give s[0] = 0x123 and s[2] = 0xABC.
          const int32_t s[8] = {int32_t((w[0] >> 12) << 8 | (w[2] >> 12) << 4 | w[4] >> 12),
                                int32_t((w[1] >> 12) << 8 | (w[3] >> 12) << 4 | w[5] >> 12),
                                int32_t(w[0] & 0xfff), int32_t(w[1] & 0xfff), int32_t(w[2] & 0xfff),
                                int32_t(w[3] & 0xfff), int32_t(w[4] & 0xfff), int32_t(w[5] & 0xfff)};
          for (int k = 0; k < 8 && i + k < len; ++k) value[i + k] = s[k];
        }
      } else {
        BlockBits bits;
        startBlock(c, bits, len);
        // Predictors restart at 0 in each block, one for even and one for odd columns. Differences
        // 100, 50, 3, -2 give the values 100, 50, 103, 48.
        int32_t pred[2] = {0, 0};
        for (int32_t i = 0; i < len; ++i) value[i] = pred[i & 1] += blockDiff(c, bits, lengths[i]);
      }
      for (int32_t i = 0; i < len; ++i) IERawStore(c, row, col + i, curveValue(curve, value[i]) << 2);
    }
  }
}

// Codes cells of two by two pixels as six differences: four luma values, then one cb and one cr
// shared by the cell. A block spans 128 columns, 64 cells, hence 384 lengths.
void IERawLoadKodakYUV(TIERawContext& c) {
  std::vector<uint16_t> curve;
  IERawLoadCurve(c, curve);
  uint8_t lengths[384];
  BlockBits bits;
  int32_t py0 = 0, py2 = 0, cb = 0, cr = 0, li = 0;
  for (int32_t row = 0; row < c.Height; row += 2) {
    IERawRowProgress(c, row, c.Height);
    for (int32_t col = 0; col < c.Width; col += 2) {
      if ((col & 127) == 0) {
        // Six lengths per two columns make three per column, rounded up to a multiple of four: 50
        // columns left need 150, read as 152.
        const int32_t len = std::min(384, (3 * (c.Width - col) + 3) & ~3);
        readCodeLengths(c, lengths, len);
        startBlock(c, bits, len);
        py0 = py2 = cb = cr = 0;
        li = 0;
      }
      int32_t d[6];
      for (int32_t& v : d) v = blockDiff(c, bits, li < 384 ? lengths[li++] : 0);
      // The upper and lower pixel pairs have separate luma chains running left to right. With py0
      // = 100 and differences 5 and -2, y0 is 105, y1 is 103, and the next cell continues from
      // 103.
      const int32_t y0 = py0 + d[0];
      const int32_t y1 = py0 = y0 + d[1];
      const int32_t y2 = py2 + d[2];
      const int32_t y3 = py2 = y2 + d[3];
      cb += d[4];
      cr += d[5];
      const int32_t ys[4] = {y0, y1, y2, y3};
      for (int k = 0; k < 4; ++k) {
        const int32_t r = row + (k >> 1), cc = col + (k & 1);
        // Cells at an odd right or bottom edge are decoded in full to keep the bits in step; their
        // outer pixels are dropped.
        if (r >= c.Height || cc >= c.Width) continue;
        auto& px = c.Image[size_t(r >> c.Shrink) * size_t(c.ShrunkWidth) + size_t(cc >> c.Shrink)];
        const int32_t rgb[3] = {ys[k] + cr, ys[k], ys[k] + cb};
        // Results of zero or less are not written, so the image cell keeps what it held.
        for (int ch = 0; ch < 3; ++ch)
          if (rgb[ch] > 0) px[size_t(ch)] = uint16_t(curveValue(curve, rgb[ch]) << 2);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// RADC

namespace {

// The 18 trees as (code length, symbol) pairs, each tree filling 256 codes.
constexpr int8_t kRadcTrees[] = {
    1, 1, 2, 3, 3, 4, 4, 2, 5, 7, 6, 5, 7, 6, 7, 8,                                   //
    1, 0, 2, 1, 3, 3, 4, 4, 5, 2, 6, 7, 7, 6, 8, 5, 8, 8,                             //
    2, 1, 2, 3, 3, 0, 3, 2, 3, 4, 4, 6, 5, 5, 6, 7, 6, 8,                             //
    2, 0, 2, 1, 2, 3, 3, 2, 4, 4, 5, 6, 6, 7, 7, 5, 7, 8,                             //
    2, 1, 2, 4, 3, 0, 3, 2, 3, 3, 4, 7, 5, 5, 6, 6, 6, 8,                             //
    2, 3, 3, 1, 3, 2, 3, 4, 3, 5, 3, 6, 4, 7, 5, 0, 5, 8,                             //
    2, 3, 2, 6, 3, 0, 3, 1, 4, 4, 4, 5, 4, 7, 5, 2, 5, 8,                             //
    2, 4, 2, 7, 3, 3, 3, 6, 4, 1, 4, 2, 4, 5, 5, 0, 5, 8,                             //
    2, 6, 3, 1, 3, 3, 3, 5, 3, 7, 3, 8, 4, 0, 5, 2, 5, 4,                             //
    2, 0, 2, 1, 3, 2, 3, 3, 4, 4, 4, 5, 5, 6, 5, 7, 4, 8,                             //
    1, 0, 2, 2, 2, -2,                                                                //
    1, -3, 1, 3,                                                                      //
    2, -17, 2, -5, 2, 5, 2, 17,                                                       //
    2, -7, 2, 2, 2, 9, 2, 18,                                                         //
    2, -18, 2, -9, 2, -2, 2, 7,                                                       //
    2, -28, 2, 28, 3, -49, 3, -9, 3, 9, 4, 49, 5, -79, 5, 79,                         //
    2, -1, 2, 13, 2, 26, 3, 39, 4, -16, 5, 55, 6, -37, 6, 76,                         //
    2, -26, 2, -13, 2, 1, 3, -39, 4, 16, 5, -55, 6, -76, 6, 37,                       //
};

// Expands the pairs for direct lookup by the next eight bits. A code of length n fills 256 >> n
// consecutive entries: the first tree's pair 1, 1 takes entries 0 to 127 and its pair 2, 3 the
// next 64. As each tree fills 256 entries exactly, s passes to the next tree by itself.
struct RadcTables {
  uint16_t code[18][256];  // code length << 8 | symbol byte
  RadcTables() {
    size_t s = 0;
    for (size_t i = 0; i + 1 < sizeof kRadcTrees && s < 18 * 256; i += 2)
      for (int n = 0; n < (256 >> kRadcTrees[i]) && s < 18 * 256; ++n, ++s)
        code[s / 256][s % 256] = uint16_t(kRadcTrees[i] << 8 | uint8_t(kRadcTrees[i + 1]));
  }
};

int32_t radcToken(TIERawContext& c, const RadcTables& t, int tree) {
  // Tree 18 has no table: it reads a plain number and returns the middle of its step. A 3 becomes
  // 28 with five bits, 14 with six.
  if (tree == 18) return c.Model[2] == '4' ? int32_t(IERawGetBits(c, 5)) * 8 + 4 : int32_t(IERawGetBits(c, 6)) * 4 + 2;
  // Looks at the next eight bits without consuming them; the call below then takes just the code's
  // own length. BitBuffer is not refilled here, so the reader must have been started beforehand.
  const uint32_t peek = (c.BitBuffer << (32 - c.BitCount)) >> 24;
  const uint16_t entry = t.code[tree][peek];
  IERawGetBits(c, entry >> 8);
  // The cast restores the sign of symbols such as -17.
  return int8_t(entry & 0xFF);
}

// No bounds are checked here; the coordinates must already lie inside the picture.
uint16_t& cellAt(TIERawContext& c, int32_t row, int32_t col) {
  return c.Image[size_t(row >> c.Shrink) * size_t(c.ShrunkWidth) + size_t(col >> c.Shrink)]
                [size_t(IERawFilterColor(c, row, col))];
}

}  // namespace

void IERawLoadKodakRADC(TIERawContext& c) {
  static const RadcTables tables;
  const int32_t half = c.Width / 2;
  if (half + 2 > 386) return;
  int32_t buf[3][3][386];
  for (auto& ch : buf)
    for (auto& r : ch)
      for (int32_t& v : r) v = 2048;
  int32_t last[3] = {16, 16, 16}, mul[3];
  IERawGetBits(c, -1);
  // Decoding runs from right to left, so the neighbour at x + 1 and the line above are ready. For
  // the two difference channels, 2000 above and 2100 to the right predict 2050.
  auto predictor = [&](int ch, int y, int x) {
    return ch ? (buf[ch][y - 1][x] + buf[ch][y][x + 1]) / 2
              : (buf[ch][y - 1][x + 1] + 2 * buf[ch][y - 1][x] + buf[ch][y][x + 1]) / 4;
  };
  auto store = [&](int32_t row, int32_t col, int32_t v) {
    if (unsigned(row) < unsigned(c.Height) && unsigned(col) < unsigned(c.Width)) cellAt(c, row, col) = uint16_t(v);
  };
  for (int32_t row = 0; row < c.Height; row += 4) {
    IERawRowProgress(c, row, c.Height);
    for (int32_t& m : mul) m = int32_t(IERawGetBits(c, 6));
    for (int ch = 0; ch < 3; ++ch) {
      // A multiplier of 0 leaves nothing to scale by: the data cannot go on.
      if (mul[ch] == 0) throw LoaderStop{};
      // Buffered values are scaled by their multiplier, so old context must be rescaled when it
      // changes. From 16 to 32, 256 * 32 = 8192, which doubles the values at a shift of 12. The
      // divisor cannot be 0: it starts at 16 and takes over only checked multipliers.
      int32_t val = ((0x1000000 / last[ch] + 0x7ff) >> 12) * mul[ch];
      const int s = val > 65564 ? 10 : 12;
      const int32_t x0 = ~(-1 * (1 << (s - 1)));
      val <<= 12 - s;
      for (auto& r : buf[ch])
        for (int32_t& v : r) v = int32_t((int64_t(v) * val + x0) >> s);
      last[ch] = mul[ch];
      for (int pass = 0; pass <= (ch == 0 ? 1 : 0); ++pass) {
        // The column right of the picture is set to mid-scale as the first predictor. The division
        // at storing gives mul * 128 * 16 / mul = 2048.
        buf[ch][1][half] = buf[ch][2][half] = mul[ch] << 7;
        int tree = 1;
        for (int32_t col = half; col > 0;) {
          // The token is also the number of the tree for the next token. Zero starts a run of
          // predicted cells, 8 gives four literal values, and 1 to 7 select trees 11 to 17 for
          // corrections to the prediction.
          if ((tree = radcToken(c, tables, tree))) {
            col -= 2;
            if (tree == 8) {
              for (int y = 1; y < 3; ++y)
                for (int x = col + 1; x >= col; --x) buf[ch][y][x] = uint8_t(radcToken(c, tables, 18)) * mul[ch];
            } else {
              for (int y = 1; y < 3; ++y)
                for (int x = col + 1; x >= col; --x)
                  buf[ch][y][x] = radcToken(c, tables, tree + 10) * 16 + predictor(ch, y, x);
            }
          } else {
            int32_t reps = 0;
            do {
              // A count of 9 means eight cells and then another count, so 9 followed by 3 covers
              // eleven. With two columns or fewer left no count is coded.
              reps = col > 2 ? radcToken(c, tables, 9) + 1 : 1;
              for (int rep = 0; rep < 8 && rep < reps && col > 0; ++rep) {
                col -= 2;
                for (int y = 1; y < 3; ++y)
                  for (int x = col + 1; x >= col; --x) buf[ch][y][x] = predictor(ch, y, x);
                // In a run, every second cell is followed by one coded step, added to its four
                // values.
                if (rep & 1) {
                  const int32_t step = radcToken(c, tables, 10) << 4;
                  for (int y = 1; y < 3; ++y)
                    for (int x = col + 1; x >= col; --x) buf[ch][y][x] += step;
                }
              }
            } while (reps == 9);
          }
        }
        for (int y = 0; y < 2; ++y)
          for (int32_t x = 0; x < half; ++x) {
            const int32_t v = std::max(0, buf[ch][y + 1][x] * 16 / mul[ch]);
            // Channel 0 fills the diagonal cells, two rows per pass. Channel 1 goes to odd columns
            // of even rows and channel 2 to even columns of odd rows, counted within the group of
            // four.
            if (ch) store(row + y * 2 + ch - 1, x * 2 + 2 - ch, v);
            else store(row + pass * 2 + y, x * 2 + y, v);
          }
        if (ch) std::memcpy(buf[ch][0], buf[ch][2], sizeof buf[ch][0]);
        else std::memcpy(buf[ch][0] + 1, buf[ch][2], sizeof buf[ch][0] - sizeof buf[ch][0][0]);
      }
    }
  }
  for (int32_t y = 0; y < c.Height; ++y)
    for (int32_t x = 0; x < c.Width; ++x)
      if ((x + y) & 1) {
        // At the left and right edges the one existing neighbour serves for both sides.
        const int32_t l = x ? x - 1 : x + 1, r = x + 1 < c.Width ? x + 1 : x - 1;
        // These cells hold half the difference from their neighbours, offset by 2048. Neighbours
        // 1000 and 1200 with a cell of 2100 give 1100 + 4200 - 4096 = 1204. The neighbours have
        // even x + y and are not changed by this pass.
        const int32_t v = (cellAt(c, y, l) + cellAt(c, y, r)) / 2 + 2 * cellAt(c, y, x) - 4096;
        cellAt(c, y, x) = uint16_t(std::max(0, v));
      }
}

// ---------------------------------------------------------------------------
// DC120 JPEG through the mini decoder. The data is stored with the bytes of
// every 16-bit word swapped; the fill routine swaps them back.

namespace {

struct JpegFeed {
  TIERawContext* context;
  uint8_t block[4096];
  static boolean fill(j_decompress_ptr d) {
    auto* feed = static_cast<JpegFeed*>(d->client_data);
    const int64_t got = feed->context->Stream->read(feed->block, sizeof feed->block);
    if (got <= 0) {
      // Past the end: an end-of-image marker, as libjpeg's own sources give.
      feed->block[0] = 0xFF;
      feed->block[1] = JPEG_EOI;
      IEJPEGMiniSetInput(d->src, feed->block, 2);
      return TRUE;
    }
    for (size_t i = 0; i + 1 < sizeof feed->block; i += 2) std::swap(feed->block[i], feed->block[i + 1]);
    IEJPEGMiniSetInput(d->src, feed->block, size_t(got));
    return TRUE;
  }
  // Going through fill keeps the byte swapping intact for skipped data. Past the end, fill
  // supplies two bytes per call, so the loop still finishes.
  static void skip(j_decompress_ptr d, long count) {
    while (count > 0) {
      if (d->src->bytes_in_buffer == 0) fill(d);
      const long n = std::min<long>(count, long(d->src->bytes_in_buffer));
      d->src->next_input_byte += n;
      d->src->bytes_in_buffer -= size_t(n);
      count -= n;
    }
  }
};

// Releases the decoder on any exit, exceptions included. The order of the members matters, since
// err is made from d, and created is set after IEJPEGMiniCreate returns so that a failed creation
// is not destroyed.
struct MiniDecoder {
  j_decompress_ptr d = IEJPEGMiniAlloc();
  TIEJPEGErrorManager* err = IEJPEGMiniCreateErrorMgr(d);
  bool created = false;
  ~MiniDecoder() {
    if (created) IEJPEGMiniDestroy(d);
    IEJPEGMiniFree(d);
    IEJPEGMiniFreeErrorMgr(err);
  }
};

}  // namespace

void IERawLoadKodakJPEG(TIERawContext& c) {
  // Declared before the decoder, so the feed outlives it. The empty stream merely sets up the
  // source, whose fill and skip routines are then replaced.
  JpegFeed feed{&c, {}};
  TBytesStream none(nullptr, 0);
  MiniDecoder m;
  IEJPEGMiniCreate(m.d);
  m.created = true;
  m.d->client_data = &feed;
  IEJPEGMiniSetSource(m.d, none);
  IEJPEGMiniSetFillProc(m.d, JpegFeed::fill);
  m.d->src->skip_input_data = JpegFeed::skip;
  IEJPEGMiniReadHeader(m.d, true);
  IEJPEGMiniStart(m.d);
  const int width = IEJPEGMiniOutputWidth(m.d), height = IEJPEGMiniOutputHeight(m.d);
  // The JPEG has half the picture's rows, because one line of it supplies two sensor rows.
  if (width != c.Width || height != c.Height / 2 || IEJPEGMiniOutputComponents(m.d) != 3)
    throw Exception(": incorrect JPEG dimensions");
  JSAMPARRAY rows = IEJPEGMiniAllocSamples(m.d, JPOOL_IMAGE, width * 3, 1);
  for (int32_t r = 0; r < height; ++r) {
    IERawRowProgress(c, r, height);
    IEJPEGMiniReadScanlines(m.d, rows, 1);
    const JSAMPLE* px = rows[0];
    for (int32_t col = 0; col + 1 < width; col += 2) {
      const JSAMPLE* a = px + 3 * col;
      const JSAMPLE* b = a + 3;
      // Two JPEG pixels make a two by two cell: each gives its own middle component, and the outer
      // components are averaged. The sum of two is shifted by 5 instead of 6 to do so: 100 and 102
      // give 202 << 5 = 6464, the same as 101 << 6.
      IERawStore(c, 2 * r, col, uint32_t(a[1]) << 6);
      IERawStore(c, 2 * r + 1, col + 1, uint32_t(b[1]) << 6);
      IERawStore(c, 2 * r, col + 1, uint32_t(a[0] + b[0]) << 5);
      IERawStore(c, 2 * r + 1, col, uint32_t(a[2] + b[2]) << 5);
    }
  }
  IEJPEGMiniFinish(m.d);
}
