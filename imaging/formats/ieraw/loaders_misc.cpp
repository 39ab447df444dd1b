// Loaders of plain sample layouts: Fuji's diagonal sensors, Rollei, Phase One,
// Imacon, packed and unpacked 10..16-bit rows, Olympus C series, 8-bit rows,
// Casio, Nucore and Sony's scrambled rows.
#include <algorithm>
#include <cstring>

#include "imaging/formats/ieraw/internal.h"

using namespace ie::detail::raw;

namespace {

// Row of Count 16-bit samples in the given byte order.
void readWords(TIERawContext& c, uint16_t* dest, int64_t count, bool bigEndian) {
  c.Stream->read(dest, count * 2);
  auto* b = reinterpret_cast<uint8_t*>(dest);
  // Both bytes of a pair are taken out before dest[i] overwrites them, so this works in place and
  // on a host of either byte order. Bytes 12 34 give 0x1234 big-endian, else 0x3412.
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t lo = b[2 * i], hi = b[2 * i + 1];
    dest[i] = bigEndian ? uint16_t(lo << 8 | hi) : uint16_t(hi << 8 | lo);
  }
}

// Lays the samples out turned by 45 degrees: a step in col goes one row up and one column right,
// and successive rows start alternately one column right and one row down. Column 0 of rows 0, 1
// and 2 lands at (last, 0), (last, 1) and (last + 1, 1). Samples past last are read but not
// stored.
void fujiDiagonal(TIERawContext& c, int32_t width, int32_t last, int32_t rows) {
  std::vector<uint16_t> pixel(static_cast<size_t>(width));
  for (int32_t row = 0; row < rows; ++row) {
    IERawRowProgress(c, row, rows);
    readWords(c, pixel.data(), width, false);
    for (int32_t col = 0; col <= last && col < width; ++col)
      IERawStore(c, last + row / 2 - col, col + (row + 1) / 2, uint32_t(pixel[size_t(col)]) << 2);
  }
  // Makes readCameraRaw turn the finished bitmap upright after the output stage.
  c.FujiRotate = 1;
}

// A negative rsh shifts left by its size: -2 stores 0x0fff as 0x3ffc.
void loadUnpacked(TIERawContext& c, bool bigEndian, int rsh) {
  std::vector<uint16_t> pixel = workBuffer<uint16_t>(uint64_t(c.RawWidth) + 1, "unpacked_load_raw()");
  const int32_t rows = c.Height + c.TopMargin;
  for (int32_t row = 0; row < rows; ++row) {
    IERawRowProgress(c, row, rows);
    readWords(c, pixel.data(), c.RawWidth, bigEndian);
    if (row < c.TopMargin) continue;
    for (int32_t col = 0; col < c.Width && col + c.LeftMargin < c.RawWidth; ++col) {
      const uint32_t v = pixel[size_t(col + c.LeftMargin)];
      IERawStore(c, row - c.TopMargin, col, rsh >= 0 ? v >> rsh : v << -rsh);
    }
  }
}

}  // namespace

void IERawLoadFujiS2Pro(TIERawContext& c) {
  c.Stream->skip(141376);
  std::vector<uint16_t> pixel(2944);
  for (int32_t row = 0; row < 2144; ++row) {
    IERawRowProgress(c, row, 2144);
    readWords(c, pixel.data(), 2944, true);
    for (int32_t col = 0; col < 2880; ++col)
      IERawStore(c, row + (col + 1) / 2, col / 2 - row + 2143, uint32_t(pixel[size_t(col)]) << 2);
  }
  c.FujiRotate = 1;
}

void IERawLoadFujiS5000(TIERawContext& c) {
  c.Stream->skip(11824);
  fujiDiagonal(c, 1472, 1423, 2152);
}

void IERawLoadFujiS7000(TIERawContext& c) { fujiDiagonal(c, 2048, 2047, 3080); }

void IERawLoadFujiF700(TIERawContext& c) {
  std::vector<uint16_t> pixel(2944);
  for (int32_t row = 0; row < 2168; ++row) {
    IERawRowProgress(c, row, 2168);
    readWords(c, pixel.data(), 2944, false);
    // Each row holds two runs of samples, and UseSecondary picks the one that starts at 1472
    // instead of the one at 0.
    for (int32_t col = 0; col < 1440; ++col)
      IERawStore(c, row / 2 - col + 1439, col + (row + 1) / 2, pixel[size_t(c.UseSecondary ? 1472 : 0) + size_t(col)]);
  }
  c.FujiRotate = 1;
}

void IERawLoadRollei(TIERawContext& c) {
  // Two running positions, the 16-bit samples from 0 and the 10-bit ones from 5/8 of the
  // sensor, kept as row and column so that no sample needs a division.
  struct Cursor {
    int64_t row, col;
    void step(int64_t width) {
      if (++col == width) col = 0, ++row;
    }
  };
  const int64_t width = c.RawWidth;
  if (width <= 0) return;
  const int64_t six = int64_t(uint32_t(uint64_t(c.RawWidth) * uint64_t(c.RawHeight) * 5 / 8));
  Cursor ten{0, 0}, sixth{six / width, six % width};
  const auto store = [&c](const Cursor& at, uint32_t value) {
    const int64_t row = at.row - c.TopMargin, col = at.col - c.LeftMargin;
    if (row >= 0 && row < c.Height && col >= 0 && col < c.Width)
      IERawStore(c, int32_t(row), int32_t(col), (value & 0x3ff) << 4);
  };
  // Whole 10-byte chunks up to the end of the file, taken a block at a time.
  std::vector<uint8_t> block(6554 * 10);
  uint32_t buffer = 0;
  const int64_t total = c.Stream->size() - c.Stream->tell();
  int64_t done = 0;
  for (;;) {
    const int64_t got = c.Stream->read(block.data(), int64_t(block.size()));
    const int64_t chunks = std::max<int64_t>(got, 0) / 10;
    IERawRowProgress(c, int32_t(done * 100 / std::max<int64_t>(total, 1)), 100);
    for (int64_t k = 0; k < chunks; ++k) {
      const uint8_t* chunk = block.data() + 10 * k;
      // Each of the five big-endian words carries a sample in its low 10 bits and six bits of
      // other samples on top. Five times six makes 30 bits, three more samples, which the next
      // loop takes from buffer, highest first. What earlier chunks left above them is masked off
      // in store.
      for (int i = 0; i < 10; i += 2) {
        store(ten, uint32_t(chunk[i] << 8 | chunk[i + 1]));
        ten.step(width);
        buffer = chunk[i] >> 2 | buffer << 6;
      }
      for (int shift : {20, 10, 0}) {
        store(sixth, buffer >> shift);
        sixth.step(width);
      }
    }
    done += got;
    // A short read is taken as the end. The block length is a multiple of 10, so no chunk is split
    // between two full reads.
    if (got < int64_t(block.size())) break;
  }
}

void IERawLoadPhaseOne(TIERawContext& c) {
  c.Stream->skip(8);
  c.Stream->skip(int64_t(uint32_t(IERawGet4(c))) + 296);
  const uint16_t akey = IERawGet2(c), bkey = IERawGet2(c);
  c.Stream->seek(int64_t(c.DataOffset) + 12 + int64_t(c.TopMargin) * c.RawWidth * 2);
  std::vector<uint16_t> pixel = workBuffer<uint16_t>(uint64_t(c.RawWidth) + 2, "phase_one_load_raw()");
  for (int32_t row = 0; row < c.Height; ++row) {
    IERawRowProgress(c, row, c.Height);
    readWords(c, pixel.data(), c.RawWidth, c.Order != 0x4949);
    // The keys belong to even and odd raw columns, so the pairs are unscrambled before the left
    // margin is cut. Once the keys are applied, a and b swap their odd-numbered bits: 0xffff and 0
    // become 0x5555 and 0xaaaa.
    for (int32_t col = 0; col + 1 < c.RawWidth; col += 2) {
      const uint16_t a = pixel[size_t(col)] ^ akey, b = pixel[size_t(col) + 1] ^ bkey;
      pixel[size_t(col)] = uint16_t((b & 0xaaaa) | (a & 0x5555));
      pixel[size_t(col) + 1] = uint16_t((a & 0xaaaa) | (b & 0x5555));
    }
    for (int32_t col = 0; col < c.Width && col + c.LeftMargin < c.RawWidth; ++col)
      IERawStore(c, row, col, pixel[size_t(col + c.LeftMargin)]);
  }
}

// The file holds the picture turned by 180 degrees: its first row goes to the bottom, and column 0
// takes sample width - 1.
void IERawLoadIxpress(TIERawContext& c) {
  std::vector<uint16_t> pixel(4090);
  c.Stream->seek(49384);
  const int32_t width = std::min(c.Width, 4090);
  for (int32_t row = c.Height; --row >= 0;) {
    IERawRowProgress(c, c.Height - 1 - row, c.Height);
    readWords(c, pixel.data(), 4090, false);
    for (int32_t col = 0; col < width; ++col) IERawStore(c, row, col, pixel[size_t(width - 1 - col)]);
  }
}

void IERawLoadPacked12(TIERawContext& c) {
  IERawGetBits(c, -1);
  for (int32_t row = 0; row < c.Height; ++row) {
    IERawRowProgress(c, row, c.Height);
    for (int32_t col = 0; col < c.Width; ++col) IERawStore(c, row, col, IERawGetBits(c, 12) << 2);
    // RawWidth counts bytes here. A Width of 3000 takes 4500 of them, so a RawWidth of 4512 leaves
    // 12 to read off before the next row.
    for (int64_t col = int64_t(c.Width) * 3 / 2; col < c.RawWidth; ++col) IERawGetBits(c, 8);
  }
}

void IERawLoadUnpacked16(TIERawContext& c) { loadUnpacked(c, true, 0); }
void IERawLoadUnpacked14(TIERawContext& c) { loadUnpacked(c, true, 2); }
void IERawLoadUnpacked12(TIERawContext& c) { loadUnpacked(c, true, -2); }
void IERawLoadUnpacked10(TIERawContext& c) { loadUnpacked(c, true, -4); }
void IERawLoadUnpackedLE(TIERawContext& c) { loadUnpacked(c, false, 2); }

void IERawLoadOlympusCSeries(TIERawContext& c) {
  // A field is half the rows at 1.5 bytes a sample, rounded up to a multiple of 2048: 5000 bytes
  // take 6144.
  const int64_t field = (int64_t(c.Width) * c.Height * 3 / 4 + 2047) & ~int64_t(2047);
  for (int32_t irow = 0; irow < c.Height; ++irow) {
    IERawRowProgress(c, irow, c.Height);
    // With an even Height the first half of the reads fills the even rows, the second half the odd
    // ones: at Height 8, irow 3 gives row 6 and irow 4 gives row 1. Rows 0 and 1 each begin a
    // field, hence the seek.
    const int32_t row = irow * 2 % c.Height + irow / (c.Height / 2);
    if (row < 2) {
      c.Stream->seek(c.DataOffset + row * field);
      IERawGetBits(c, -1);
    }
    for (int32_t col = 0; col < c.Width; ++col) IERawStore(c, row, col, IERawGetBits(c, 12) << 2);
  }
}

void IERawLoadEightBit(TIERawContext& c) {
  std::vector<uint8_t> pixel = workBuffer<uint8_t>(uint64_t(c.RawWidth) + 1, "eight_bit_load_raw()");
  for (int32_t row = 0; row < c.Height; ++row) {
    IERawRowProgress(c, row, c.Height);
    c.Stream->read(pixel.data(), c.RawWidth);
    for (int32_t col = 0; col < c.Width && col < c.RawWidth; ++col)
      IERawStore(c, row, col, uint32_t(pixel[size_t(col)]) << 6);
  }
}

void IERawLoadCasio(TIERawContext& c) {
  uint8_t data[3232];
  uint16_t pixel[2588];
  for (int32_t row = 0; row < c.Height; ++row) {
    IERawRowProgress(c, row, c.Height);
    c.Stream->read(data, sizeof data);
    // The last of the 647 groups has only two bytes of data and is filled up with zeros. That
    // leaves 646 * 4 + 1 = 2585 whole samples, the limit of the storing loop.
    for (int g = 0; g < 3232 / 5 + 1; ++g) {
      uint8_t b[5]{};
      for (int k = 0; k < 5; ++k)
        if (5 * g + k < 3232) b[k] = data[5 * g + k];
      uint16_t* p = pixel + 4 * g;
      p[0] = uint16_t(b[0] << 2 | b[1] >> 6);
      p[1] = uint16_t(b[1] << 4 | b[2] >> 4);
      p[2] = uint16_t(b[2] << 6 | b[3] >> 2);
      p[3] = uint16_t(b[3] << 8 | b[4]);
    }
    for (int32_t col = 0; col < c.Width && col < 2585; ++col)
      IERawStore(c, row, col, uint32_t(pixel[col] & 0x3ff) << 4);
  }
}

void IERawLoadNucore(TIERawContext& c) {
  std::vector<uint16_t> pixel = workBuffer<uint16_t>(uint64_t(c.Width) + 1, "nucore_load_raw()");
  const bool split = c.Model[0] == 'B' && c.Width == 2598;
  for (int32_t irow = 0; irow < c.Height; ++irow) {
    IERawRowProgress(c, irow, c.Height);
    readWords(c, pixel.data(), c.Width, false);
    int32_t row = irow;
    // Rows run bottom up, even reads in the lower half and odd ones in the upper: at Height 8,
    // irow 0 to 3 go to rows 7, 3, 6 and 2.
    if (split) row = c.Height - 1 - irow / 2 - ((irow & 1) ? c.Height / 2 : 0);
    for (int32_t col = 0; col < c.Width; ++col) IERawStore(c, row, col, uint32_t(pixel[size_t(col)]) << 2);
  }
}

// Start builds the pad from Key. Later calls ignore Key and go on from c.Pad and c.PadIndex, so
// the data must pass through in file order, without gaps.
void IERawSonyDescramble(TIERawContext& c, uint32_t* Data, int32_t Count, bool Start, uint32_t Key) {
  uint32_t* pad = c.Pad;
  if (Start) {
    for (int p = 0; p < 4; ++p) pad[p] = Key = Key * 48828125 + 1;
    // Has to stand between the two loops: it needs the finished pad[0] and pad[2], and the
    // recurrence below builds on the new pad[3].
    pad[3] = pad[3] << 1 | (pad[0] ^ pad[2]) >> 31;
    for (int p = 4; p < 127; ++p) pad[p] = (pad[p - 4] ^ pad[p - 2]) << 1 | (pad[p - 3] ^ pad[p - 1]) >> 31;
    for (int p = 0; p < 127; ++p) pad[p] = __builtin_bswap32(pad[p]);
    c.PadIndex = 127;
  }
  uint32_t& p = c.PadIndex;
  for (int32_t i = 0; i < Count; ++i, ++p) {
    // The pad is a ring of 128 words: the first step, at 127, fills the one slot not yet set from
    // slots 0 and 64.
    pad[p & 127] = pad[(p + 1) & 127] ^ pad[(p + 65) & 127];
    Data[i] ^= pad[p & 127];
  }
}

// The pixel key is reached in steps: the byte at 200896 counts 4-byte words from there to a first
// key, that key opens the 40-byte head, and bytes 22 to 25 of the head, lowest first, are the key
// for the rows.
void IERawLoadSony(TIERawContext& c) {
  c.Stream->seek(200896);
  const int b = c.Stream->getc();
  c.Stream->seek(200896 + 4 * int64_t(b < 0 ? 0 : b));
  uint8_t k[4];
  c.Stream->read(k, 4);
  uint32_t key = uint32_t(k[0]) << 24 | uint32_t(k[1]) << 16 | uint32_t(k[2]) << 8 | k[3];
  uint32_t head[10];
  c.Stream->seek(164600);
  c.Stream->read(head, 40);
  IERawSonyDescramble(c, head, 10, true, key);
  const auto* h = reinterpret_cast<const uint8_t*>(head);
  key = uint32_t(h[25]) << 24 | uint32_t(h[24]) << 16 | uint32_t(h[23]) << 8 | h[22];
  c.Stream->seek(862144);
  const int32_t words = (c.RawWidth + 1) / 2;
  std::vector<uint32_t> row32 = workBuffer<uint32_t>(uint64_t(words) + 1, "sony_load_raw()");
  int64_t blackSum = 0;
  for (int32_t row = 0; row < c.Height; ++row) {
    IERawRowProgress(c, row, c.Height);
    c.Stream->read(row32.data(), int64_t(c.RawWidth) * 2);
    IERawSonyDescramble(c, row32.data(), words, row == 0, key);
    const auto* bytes = reinterpret_cast<const uint8_t*>(row32.data());
    for (int32_t col = 0; col < std::min(c.RawWidth, 3343); ++col) {
      const uint32_t v = uint32_t(bytes[2 * col] << 8 | bytes[2 * col + 1]);
      const int32_t icol = col - c.LeftMargin;
      // The unsigned compare also turns away a negative icol, so columns left of the picture count
      // towards the black level.
      if (unsigned(icol) < unsigned(c.Width)) IERawStore(c, row, icol, v);
      else blackSum += v;
    }
  }
  if (c.Width < 3343) c.Black = int32_t(blackSum / (int64_t(c.Height) * (3343 - c.Width)));
}
