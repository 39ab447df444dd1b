// Loaders of Nikon cameras (and the Minolta that shares the E2100 layout).
#include <algorithm>
#include <cstdlib>

#include "imaging/formats/ieraw/internal.h"

using namespace ie::detail::raw;

namespace {
// The one tree of Nikon's compression: code-length counts, then the symbols.
// The fourteenth code's symbol is no valid bit count: a file that uses it ends the loader.
constexpr uint8_t kNikonTree[] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0,
                                  5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 141};
}  // namespace

void IERawLoadNikonCompressed(TIERawContext& c) {
  IERawInitDecoder(c);
  const int32_t root = IERawMakeDecoder(c, kNikonTree);
  const TIERawFastTree tree = IERawMakeFastTree(c, root);
  c.Stream->seek(c.CurveOffset);
  int32_t vpred[4];
  // The cast keeps the sign of the starting predictors: 0xfffe is -2.
  for (int32_t& v : vpred) v = int16_t(IERawGet2(c));
  const uint32_t curveSize = IERawGet2(c);
  std::vector<uint16_t> curve = workBuffer<uint16_t>(curveSize + 1, "nikon_compressed_load_raw()");
  for (uint32_t i = 0; i < curveSize; ++i) curve[i] = IERawGet2(c);
  c.Stream->seek(c.DataOffset);
  IERawGetBits(c, -1);
  int32_t hpred[2] = {0, 0};
  for (int32_t row = 0; row < c.Height; ++row) {
    IERawRowProgress(c, row, c.Height);
    for (int32_t col = 0; col < c.RawWidth; ++col) {
      const int32_t diff = IERawSignedBits(c, IERawFastDecode(c, tree));
      // A row's first two samples build on those of the row two above, kept in vpred by row and
      // column parity (row 5, column 1 uses vpred[3]). Later ones build on the sample two to the
      // left. Margin columns must therefore be decoded too, though they are not stored.
      if (col < 2) {
        const int i = 2 * (row & 1) + (col & 1);
        vpred[i] += diff;
        hpred[col] = vpred[i];
      } else {
        hpred[col & 1] += diff;
      }
      const int32_t icol = col - c.LeftMargin;
      if (unsigned(icol) >= unsigned(c.Width)) continue;
      // The index stays inside the values the file gave (a curve of none stores 0).
      const int32_t index = curveSize ? std::clamp(hpred[col & 1], 0, int32_t(curveSize) - 1) : 0;
      IERawStore(c, row, icol, uint32_t(curve[size_t(index)]) << 2);
    }
  }
}

void IERawLoadNikon(TIERawContext& c) {
  IERawGetBits(c, -1);
  const bool interlaced = c.Model[0] == 'E';
  const bool halfFile = interlaced && std::atoi(c.Model + 1) < 5000;
  for (int32_t irow = 0; irow < c.Height; ++irow) {
    IERawRowProgress(c, irow, c.Height);
    int32_t row = irow;
    if (interlaced) {
      row = irow * 2 % c.Height + irow / (c.Height / 2);
      // Row 1 begins the second field, which for models numbered below 5000, such as E995, is read
      // from the middle of the file. Other E models read straight on.
      if (row == 1 && halfFile) {
        c.Stream->seek(c.Stream->size() / 2);
        IERawGetBits(c, -1);
      }
    }
    for (int32_t col = 0; col < c.RawWidth; ++col) {
      const uint32_t v = IERawGetBits(c, 12);
      const int32_t icol = col - c.LeftMargin;
      if (unsigned(icol) < unsigned(c.Width)) IERawStore(c, row, icol, v << 2);
      // Ten 12-bit samples take 15 bytes, and one more byte is passed over to make 16.
      if (c.TIFFCompression == 34713 && col % 10 == 9) IERawGetBits(c, 8);
    }
  }
}

void IERawLoadNikonE2100(TIERawContext& c) {
  const int32_t groups = (c.Width + 7) / 8;
  std::vector<uint8_t> data(size_t(groups) * 12);
  std::vector<uint16_t> pixel(size_t(groups) * 8);
  int32_t done = 0;
  // Even rows come first; when row reaches Height, the gap between the fields is skipped and row
  // becomes 1. At Height 4 the order is 0, 2, 1, 3. Height must be even, since an odd one ends the
  // loop before the odd rows.
  for (int32_t row = 0; row <= c.Height; row += 2) {
    if (row == c.Height) {
      c.Stream->skip(c.Width == 1616 ? 8792 : 424);
      row = 1;
    }
    IERawRowProgress(c, done++, c.Height);
    std::fill(data.begin(), data.end(), 0);
    c.Stream->read(data.data(), int64_t(c.Width) * 3 / 2);
    for (int32_t g = 0; g < groups; ++g) {
      const uint8_t* b = data.data() + 12 * size_t(g);
      uint16_t* p = pixel.data() + 8 * size_t(g);
      // The bytes are out of order within a group, and each pair of samples shares one byte: b[1]
      // = 0x12, b[2] = 0xab and b[3] = 0xcd give 0xcda and 0xb12.
      p[0] = uint16_t((b[2] >> 4 | b[3] << 4) & 0xfff);
      p[1] = uint16_t((b[2] << 8 | b[1]) & 0xfff);
      p[2] = uint16_t((b[7] >> 4 | b[0] << 4) & 0xfff);
      p[3] = uint16_t((b[7] << 8 | b[6]) & 0xfff);
      p[4] = uint16_t((b[4] >> 4 | b[5] << 4) & 0xfff);
      p[5] = uint16_t((b[4] << 8 | b[11]) & 0xfff);
      p[6] = uint16_t((b[9] >> 4 | b[10] << 4) & 0xfff);
      p[7] = uint16_t((b[9] << 8 | b[8]) & 0xfff);
    }
    for (int32_t col = 0; col < c.Width; ++col) IERawStore(c, row, col, uint32_t(pixel[size_t(col)]) << 2);
  }
}

void IERawLoadNikonE950(TIERawContext& c) {
  IERawGetBits(c, -1);
  for (int32_t irow = 0; irow < c.Height; ++irow) {
    IERawRowProgress(c, irow, c.Height);
    // Height must be odd to reach every row: 5 gives 0, 2, 4, 1, 3, while an even one would repeat
    // the even rows.
    const int32_t row = irow * 2 % c.Height;
    for (int32_t col = 0; col < c.Width; ++col) IERawStore(c, row, col, IERawGetBits(c, 10) << 4);
    for (int i = 0; i < 28; ++i) IERawGetBits(c, 8);
  }
}
