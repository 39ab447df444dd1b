// Loaders of Canon cameras: the packed 10-bit PowerShot layouts, the CRW
// Huffman blocks, and the lossless JPEG of the TIFF-based bodies (shared
// with Kodak's compression 7).
#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

#include "imaging/formats/ieraw/internal.h"

using namespace ie::detail::raw;

namespace {

// The CRW decoder tables, three sets: 16 code-length counts then the
// symbols, for the first value of a block and for the 63 others.
constexpr uint8_t kFirstTree[3][29] = {
    {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 5, 6, 2, 7, 1, 8, 9, 0, 10, 11, 255},
    {0, 2, 2, 3, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 3, 2, 4, 1, 5, 0, 6, 7, 9, 8, 10, 11, 255},
    {0, 0, 6, 3, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 5, 7, 4, 8, 3, 9, 2, 0, 10, 1, 11, 255},
};
constexpr uint8_t kSecondTree[3][180] = {
    {0,    2,    2,    2,    1,    4,    2,    1,    2,    5,    1,    1,    0,    0,    0,    139,  0x03, 0x04,
     0x02, 0x05, 0x01, 0x06, 0x07, 0x08, 0x12, 0x13, 0x11, 0x14, 0x09, 0x15, 0x22, 0x00, 0x21, 0x16, 0x0a, 0xf0,
     0x23, 0x17, 0x24, 0x31, 0x32, 0x18, 0x19, 0x33, 0x25, 0x41, 0x34, 0x42, 0x35, 0x51, 0x36, 0x37, 0x38, 0x29,
     0x79, 0x26, 0x1a, 0x39, 0x56, 0x57, 0x28, 0x27, 0x52, 0x55, 0x58, 0x43, 0x76, 0x59, 0x77, 0x54, 0x61, 0xf9,
     0x71, 0x78, 0x75, 0x96, 0x97, 0x49, 0xb7, 0x53, 0xd7, 0x74, 0xb6, 0x98, 0x47, 0x48, 0x95, 0x69, 0x99, 0x91,
     0xfa, 0xb8, 0x68, 0xb5, 0xb9, 0xd6, 0xf7, 0xd8, 0x67, 0x46, 0x45, 0x94, 0x89, 0xf8, 0x81, 0xd5, 0xf6, 0xb4,
     0x88, 0xb1, 0x2a, 0x44, 0x72, 0xd9, 0x87, 0x66, 0xd4, 0xf5, 0x3a, 0xa7, 0x73, 0xa9, 0xa8, 0x86, 0x62, 0xc7,
     0x65, 0xc8, 0xc9, 0xa1, 0xf4, 0xd1, 0xe9, 0x5a, 0x92, 0x85, 0xa6, 0xe7, 0x93, 0xe8, 0xc1, 0xc6, 0x7a, 0x64,
     0xe1, 0x4a, 0x6a, 0xe6, 0xb3, 0xf1, 0xd3, 0xa5, 0x8a, 0xb2, 0x9a, 0xba, 0x84, 0xa4, 0x63, 0xe5, 0xc5, 0xf3,
     0xd2, 0xc4, 0x82, 0xaa, 0xda, 0xe4, 0xf2, 0xca, 0x83, 0xa3, 0xa2, 0xc3, 0xea, 0xc2, 0xe2, 0xe3, 0xff, 0xff},
    {0,    2,    2,    1,    4,    1,    4,    1,    3,    3,    1,    0,    0,    0,    0,    140,  0x02, 0x03,
     0x01, 0x04, 0x05, 0x12, 0x11, 0x06, 0x13, 0x07, 0x15, 0x14, 0x08, 0x22, 0x16, 0x23, 0x00, 0x0a, 0x17, 0x21,
     0xf0, 0x09, 0x18, 0x24, 0x31, 0x25, 0x32, 0x26, 0x19, 0x33, 0x34, 0x35, 0x42, 0x41, 0x27, 0x36, 0x28, 0x29,
     0x37, 0x43, 0x44, 0x45, 0x38, 0x3a, 0x46, 0x47, 0x5a, 0x51, 0x53, 0x52, 0x54, 0x55, 0x39, 0x57, 0x56, 0x58,
     0x48, 0x59, 0x2a, 0x1a, 0x62, 0x64, 0x65, 0x66, 0x61, 0x63, 0x67, 0x68, 0x49, 0x69, 0x75, 0x76, 0x77, 0x4a,
     0x73, 0x78, 0x71, 0x74, 0x72, 0x79, 0x85, 0x7a, 0x81, 0x86, 0x82, 0x87, 0x83, 0x88, 0x84, 0x89, 0x8a, 0x91,
     0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9,
     0xaa, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7,
     0xc8, 0xc9, 0xca, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5,
     0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xff, 0xff, 0xff},
    {0,    0,    6,    2,    1,    3,    3,    2,    5,    1,    2,    2,    8,    10,   0,    117,  0x04, 0x05,
     0x03, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x12, 0x13, 0x14, 0x11, 0x15, 0x0a, 0x16, 0x17, 0xf0, 0x00, 0x22,
     0x21, 0x18, 0x23, 0x19, 0x24, 0x32, 0x31, 0x25, 0x33, 0x38, 0x37, 0x34, 0x35, 0x36, 0x39, 0x79, 0x57, 0x58,
     0x59, 0x28, 0x56, 0x78, 0x27, 0x41, 0x29, 0x77, 0x26, 0x42, 0x76, 0x99, 0x1a, 0x55, 0x98, 0x97, 0xf9, 0x48,
     0x54, 0x96, 0x89, 0x47, 0xb7, 0x49, 0xfa, 0x75, 0x68, 0xb6, 0x67, 0x69, 0xb9, 0xb8, 0xd8, 0x52, 0xd7, 0x88,
     0xb5, 0x74, 0x51, 0x46, 0xd9, 0xf8, 0x3a, 0xd6, 0x87, 0x45, 0x7a, 0x95, 0xd5, 0xf6, 0x86, 0xb4, 0xa9, 0x94,
     0x53, 0x2a, 0xa8, 0x43, 0xf5, 0xf7, 0xd4, 0x66, 0xa7, 0x5a, 0x44, 0x8a, 0xc9, 0xe8, 0xc8, 0xe7, 0x9a, 0x6a,
     0x73, 0x4a, 0x61, 0xc7, 0xf4, 0xc6, 0x65, 0xe9, 0x72, 0xe6, 0x71, 0x91, 0x93, 0xa6, 0xda, 0x92, 0x85, 0x62,
     0xf3, 0xc5, 0xb2, 0xa4, 0x84, 0xba, 0x64, 0xa5, 0xb3, 0xd2, 0x81, 0xe5, 0xd3, 0xaa, 0xc4, 0xca, 0xf2, 0xb1,
     0xe4, 0xd1, 0x83, 0x63, 0xea, 0xc3, 0xe2, 0x82, 0xf1, 0xa3, 0xc2, 0xa1, 0xc1, 0xe3, 0xa2, 0xe1, 0xff, 0xff},
};

}  // namespace

// A Set outside 0 to 2 selects the last table set, so a bad CRWTable value cannot index past the
// array. The second tree is chosen by the same rule, which keeps the two trees of an image in
// step.
std::span<const uint8_t> IERawCRWFirstTree(int32_t Set) {
  return kFirstTree[Set < 0 || Set > 2 ? 2 : Set];
}
std::span<const uint8_t> IERawCRWSecondTree(int32_t Set) {
  return kSecondTree[Set < 0 || Set > 2 ? 2 : Set];
}

// A file row is 1120 bytes: 112 groups of ten bytes, unpacked to 896 samples of 10 bits. The
// target row advances by two from 0 and restarts at 1 once it passes Height, so a Height of 5
// stores rows 0, 2, 4, 1, 3.
void IERawLoadCanon600(TIERawContext& c) {
  uint8_t data[1120];
  uint16_t pixel[896];
  int64_t blackSum = 0;
  int32_t row = 0;
  for (int32_t irow = 0; irow < c.Height; ++irow) {
    IERawRowProgress(c, irow, c.Height);
    c.Stream->read(data, sizeof data);
    for (int g = 0; g < 112; ++g) {
      const uint8_t* b = data + 10 * g;
      uint16_t* p = pixel + 8 * g;
      // b[1] holds the low two bits of samples 0 to 3, highest pair first, and b[9] those of
      // samples 4 to 7, lowest pair first. With b[0] = 0xFF and b[1] = 0x80, p[0] is 0x3FC | 2 =
      // 0x3FE.
      p[0] = uint16_t(b[0] << 2 | b[1] >> 6);
      p[1] = uint16_t(b[2] << 2 | (b[1] >> 4 & 3));
      p[2] = uint16_t(b[3] << 2 | (b[1] >> 2 & 3));
      p[3] = uint16_t(b[4] << 2 | (b[1] & 3));
      p[4] = uint16_t(b[5] << 2 | (b[9] & 3));
      p[5] = uint16_t(b[6] << 2 | (b[9] >> 2 & 3));
      p[6] = uint16_t(b[7] << 2 | (b[9] >> 4 & 3));
      p[7] = uint16_t(b[8] << 2 | b[9] >> 6);
    }
    for (int32_t col = 0; col < std::min(c.Width, 896); ++col) IERawStore(c, row, col, uint32_t(pixel[col]) << 4);
    for (int32_t col = c.Width; col < 896; ++col) blackSum += pixel[col];
    if ((row += 2) > c.Height) row = 1;
  }
  // The factor 16 matches the shift by 4 on stored samples: a mean of 12 in the columns beyond
  // Width gives a Black of 192. Without such columns the divisor would be zero, so Black is left
  // alone.
  if (c.Width < 896) c.Black = int32_t(16 * blackSum / (int64_t(c.Height) * (896 - c.Width)));
}

void IERawLoadCanonA5(TIERawContext& c) {
  // Rounding up to whole groups keeps the unpacking inside both buffers. A RawWidth of 12 reads 15
  // bytes per row into a 20-byte buffer.
  const int32_t groups = (c.RawWidth + 7) / 8;
  std::vector<uint8_t> data = workBuffer<uint8_t>(uint64_t(groups) * 10, "canon_a5_load_raw()");
  std::vector<uint16_t> pixel = workBuffer<uint16_t>(uint64_t(groups) * 8, "canon_a5_load_raw()");
  const int64_t rowBytes = int64_t(c.RawWidth) * 10 / 8;
  int64_t blackSum = 0;
  for (int32_t row = 0; row < c.Height; ++row) {
    IERawRowProgress(c, row, c.Height);
    // Clearing first makes a short read unpack as zeros rather than as the previous row's bytes.
    std::fill(data.begin(), data.end(), 0);
    c.Stream->read(data.data(), rowBytes);
    for (int32_t g = 0; g < groups; ++g) {
      const uint8_t* b = data.data() + 10 * g;
      uint16_t* p = pixel.data() + 8 * g;
      // Samples are packed from the top bit down in 16-bit words stored low byte first, hence b[1]
      // before b[0]. The mask drops bits of the preceding sample. With b[1] = 0x80 and b[0] =
      // 0x40, p[0] is 0x200 | 1 = 513.
      p[0] = uint16_t((b[1] << 2 | b[0] >> 6) & 0x3ff);
      p[1] = uint16_t((b[0] << 4 | b[3] >> 4) & 0x3ff);
      p[2] = uint16_t((b[3] << 6 | b[2] >> 2) & 0x3ff);
      p[3] = uint16_t((b[2] << 8 | b[5]) & 0x3ff);
      p[4] = uint16_t((b[4] << 2 | b[7] >> 6) & 0x3ff);
      p[5] = uint16_t((b[7] << 4 | b[6] >> 4) & 0x3ff);
      p[6] = uint16_t((b[6] << 6 | b[9] >> 2) & 0x3ff);
      p[7] = uint16_t((b[9] << 8 | b[8]) & 0x3ff);
    }
    for (int32_t col = 0; col < std::min(c.Width, c.RawWidth); ++col)
      IERawStore(c, row, col, uint32_t(pixel[size_t(col)]) << 4);
    for (int32_t col = c.Width; col < c.RawWidth; ++col) blackSum += pixel[size_t(col)];
  }
  if (c.RawWidth > c.Width) c.Black = int32_t(16 * blackSum / (int64_t(c.RawWidth - c.Width) * c.Height));
}

// Coded data carries a zero after a 0xFF byte, so a 0xFF followed by anything else means position
// 540 lies in the plain plane of low bits. The stream position is left changed; the caller must
// seek afterwards.
bool IERawCanonHasLowBits(TIERawContext& c) {
  uint8_t test[0x4000];
  c.Stream->seek(540);
  c.Stream->read(test, sizeof test);
  for (size_t i = 0; i + 1 < sizeof test; ++i)
    if (test[i] == 0xFF && test[i + 1] != 0) return true;
  return false;
}

// Works in strips of eight rows. The 64 values of a block are consecutive samples along the rows,
// not an 8 by 8 square, so pixel is simply filled from front to back and then cut into rows.
void IERawLoadCanonCompressed(TIERawContext& c) {
  const int lowBits = IERawCanonHasLowBits(c) ? 1 : 0;
  // Samples have 10 bits, or 12 once the low bits are joined on; the shift of 4 or 2 brings both
  // to the same 14-bit scale.
  const int shift = 4 - 2 * lowBits;
  const int32_t rawWidth = c.RawWidth, rawHeight = c.RawHeight;
  std::vector<uint16_t> pixel = workBuffer<uint16_t>(uint64_t(rawWidth) * 8 + 64, "canon_compressed_load_raw()");
  // The low-bit plane takes two bits per sensor sample, a quarter of a byte, and the coded data
  // follows it. The seek must come before the bit reader is restarted.
  c.Stream->seek(540 + int64_t(lowBits) * rawHeight * rawWidth / 4);
  c.ZeroAfterFF = 1;
  IERawGetBits(c, -1);
  IERawInitDecoder(c);
  const TIERawFastTree first = IERawMakeFastTree(c, IERawMakeDecoder(c, IERawCRWFirstTree(c.CRWTable)));
  const TIERawFastTree second = IERawMakeFastTree(c, IERawMakeDecoder(c, IERawCRWSecondTree(c.CRWTable)));
  int32_t carry = 0, base[2] = {512, 512};
  int64_t pnum = 0, blackSum = 0;
  for (int32_t row = 0; row < rawHeight; row += 8) {
    IERawRowProgress(c, row, rawHeight);
    const int32_t blocks = rawWidth >> 3;
    for (int32_t block = 0; block < blocks; ++block) {
      int32_t diff[64]{};
      const TIERawFastTree* tree = &first;
      for (int i = 0; i < 64; ++i) {
        const int32_t leaf = IERawFastDecode(c, *tree);
        tree = &second;
        // A leaf of 0 after the first value ends the block and leaves the remaining differences at
        // zero.
        if (leaf == 0 && i) break;
        if (leaf == 0xFF) continue;
        // The high nibble counts zeros to skip, the low nibble the bits of the difference. Leaf
        // 0x23 at i = 5 moves to 7 and reads three bits into diff[7]. A skip can run past 63; the
        // bits are still consumed to stay in step, but not stored.
        i += leaf >> 4;
        const int32_t d = IERawSignedBits(c, leaf & 15);
        if ((leaf & 15) && i < 64) diff[i] = d;
      }
      // The first difference of a block is itself coded relative to that of the preceding block,
      // across strips too: with carry 5, a decoded -2 gives 3, which becomes the new carry.
      diff[0] += carry;
      carry = diff[0];
      for (int i = 0; i < 64; ++i) {
        // Even and odd positions have separate running sums, since neighbours differ in colour.
        // Both restart at 512, half the 10-bit range, at a row start, which can fall inside a
        // block: with a rawWidth of 72, row 1 begins at block 1, i = 8.
        if (pnum++ % rawWidth == 0) base[0] = base[1] = 512;
        pixel[size_t(block) * 64 + size_t(i)] = uint16_t(base[i & 1] += diff[i]);
      }
    }
    if (lowBits) {
      // The low bits come from the same stream as the coded data, so the position must be put back
      // before the next strip is decoded.
      const int64_t save = c.Stream->tell();
      c.Stream->seek(26 + int64_t(row) * rawWidth / 4);
      uint16_t* p = pixel.data();
      for (int64_t i = 0; i < int64_t(rawWidth) * 2; ++i) {
        int byte = c.Stream->getc();
        if (byte < 0) byte = 0;
        for (int r = 0; r < 8; r += 2, ++p) {
          // A byte serves four samples, lowest pair first: a sample of 300 with the pair 2 becomes
          // 1202.
          uint32_t v = uint32_t(*p << 2) + ((byte >> r) & 3);
          if (rawWidth == 2672 && v < 512) v += 2;
          *p = uint16_t(v);
        }
      }
      c.Stream->seek(save);
    }
    for (int r = 0; r < 8; ++r) {
      const int32_t irow = row + r - c.TopMargin;
      if (irow < 0 || irow >= c.Height) continue;
      for (int32_t col = 0; col < rawWidth; ++col) {
        const int32_t icol = col - c.LeftMargin;
        const uint16_t v = pixel[size_t(r) * size_t(rawWidth) + size_t(col)];
        if (icol >= c.Width) blackSum += v;
        else if (icol >= 0) IERawStore(c, irow, icol, uint32_t(v) << shift);
      }
    }
  }
  if (rawWidth > c.Width)
    c.Black = int32_t((blackSum << shift) / (int64_t(rawWidth - c.Width) * c.Height));
}

void IERawLoadLosslessJPEG(TIERawContext& c) {
  std::vector<uint16_t> curve;
  IERawLoadCurve(c, curve);
  // JPEG markers are big-endian. The order changes only after IERawLoadCurve, which reads its
  // values in the file's own order.
  c.Order = 0x4D4D;
  c.Stream->seek(c.DataOffset);
  if (IERawGet2(c) != 0xFFD8) return;
  int64_t rows = 0, cols = 0;
  int32_t root[2] = {-1, -1};
  IERawInitDecoder(c);
  for (;;) {
    const uint32_t marker = IERawGet2(c);
    // The length field counts its own two bytes. Segments that would not fit in data end the load
    // with nothing stored.
    const int32_t length = int32_t(IERawGet2(c)) - 2;
    if (marker < 0xFF01 || length < 0 || length >= 256) return;
    uint8_t data[256]{};
    c.Stream->read(data, length);
    if (marker == 0xFFC3) {
      rows = data[1] << 8 | data[2];
      // Two samples are interleaved per JPEG column, so a frame width of 1000 yields 2000 values
      // per line.
      cols = int64_t(data[3] << 8 | data[4]) * 2;
    } else if (marker == 0xFFC4) {
      // Each table starts afresh: the pool holds one segment's trees.
      IERawInitDecoder(c);
      root[0] = root[1] = -1;
      int32_t at = 0;
      // One segment may hold several tables; used tells how far the last one reached. An
      // identifier above 1 stops the scan.
      while (at < length && data[at] < 2) {
        const int table = data[at++];
        size_t used = 0;
        root[table] = IERawMakeDecoder(c, std::span<const uint8_t>(data + at, size_t(length - at)), &used);
        at += int32_t(used);
      }
    }
    if (marker == 0xFFDA) break;
  }
  if (cols == 0 || rows == 0) return;
  c.ZeroAfterFF = 1;
  IERawGetBits(c, -1);
  const TIERawFastTree trees[2] = {IERawMakeFastTree(c, root[0]), IERawMakeFastTree(c, root[1])};
  // A frame may claim more than the sensor holds: decode no more values than the sensor has.
  const int64_t total = std::min<int64_t>(rows * cols, int64_t(c.RawHeight) * c.RawWidth);
  int32_t vpred[2] = {2048, 2048}, hpred[2] = {0, 0};
  int64_t blackSum = 0;
  uint32_t minValue = 0xFFFF;
  const bool sliced = c.RawWidth == 5108;
  int64_t row = 0, col = 0, jrow = 0, jcol = -1;
  for (int64_t index = 0; index < total; ++index) {
    if (++jcol == cols) jcol = 0, ++jrow;
    if (jcol == 0) IERawRowProgress(c, int32_t(std::min<int64_t>(jrow, INT32_MAX)), int32_t(std::min<int64_t>(rows, INT32_MAX)));
    const int32_t diff = IERawSignedBits(c, IERawFastDecode(c, trees[jcol & 1]));
    // The first two values of a line build on the same places in the line above, the others on the
    // value two to the left. From 2048, a difference of -48 gives 2000, then +5 at jcol 2 gives
    // 2005, while the next line starts from 2000 again.
    if (jcol < 2) {
      vpred[jcol] += diff;
      hpred[jcol] = vpred[jcol];
    } else {
      hpred[jcol & 1] += diff;
    }
    // The clamp keeps the curve index in range; the predictors themselves stay unclamped.
    const int32_t value = std::clamp(hpred[jcol & 1], 0, 4095);
    const uint32_t v = curve[size_t(value)];
    if (sliced) {
      // The data comes as two slices 1680 wide and one 1748 wide, 5108 together, each stored top
      // to bottom. Index rows * 1680 + 1681 is in slice 1, at row 1, column 1681.
      const int64_t i = index / (rows * 1680);
      if (i > 1) {
        row = (index - rows * 3360) / 1748;
        col = (index - rows * 3360) % 1748 + 3360;
      } else {
        row = index / 1680 % rows;
        col = index % 1680 + i * 1680;
      }
    }
    const int64_t irow = row - c.TopMargin, icol = col - c.LeftMargin;
    if (irow >= 0 && irow < c.Height) {
      if (icol >= c.Width) {
        blackSum += v;
      } else if (icol >= 0) {
        IERawStore(c, int32_t(irow), int32_t(icol), v << 2);
        minValue = std::min(minValue, v);
      }
    }
    // Unsliced values fill sensor rows of RawWidth whatever the frame's own width is.
    if (!sliced && ++col == c.RawWidth) col = 0, ++row;
  }
  if (c.RawWidth > c.Width) c.Black = int32_t(4 * blackSum / (int64_t(c.RawWidth - c.Width) * c.Height));
  // For this make the smallest stored sample replaces the margin-based level; 0xFFFF means no
  // sample lowered it.
  if (strcasecmp(c.Make, "KODAK") == 0 && minValue != 0xFFFF) c.Black = int32_t(4 * minValue);
}
