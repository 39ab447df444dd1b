// Pixel exchange with packed device-independent bitmaps: a BITMAPINFOHEADER,
// the colour table or three bit-field masks, then the rows, bottom row first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/io/varadivio.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

using ie::detail::KeepAccess;
using ie::detail::row;

namespace {
constexpr int kHeaderSize = 40;

// The fields of a BITMAPINFOHEADER, little-endian at their published offsets.
struct DibHeader {
  uint32_t size = 0;
  int32_t width = 0, height = 0;
  uint16_t planes = 0, bitCount = 0;
  uint32_t compression = 0, sizeImage = 0;
  int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
  uint32_t clrUsed = 0, clrImportant = 0;
};

template <class T>
T get(const uint8_t* p, size_t at) {
  T v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}
template <class T>
void put(uint8_t* p, size_t at, T v) {
  std::memcpy(p + at, &v, sizeof v);
}

DibHeader readHeader(const uint8_t* p) {
  DibHeader h;
  h.size = get<uint32_t>(p, 0);
  h.width = get<int32_t>(p, 4);
  h.height = get<int32_t>(p, 8);
  h.planes = get<uint16_t>(p, 12);
  h.bitCount = get<uint16_t>(p, 14);
  h.compression = get<uint32_t>(p, 16);
  h.sizeImage = get<uint32_t>(p, 20);
  h.xPelsPerMeter = get<int32_t>(p, 24);
  h.yPelsPerMeter = get<int32_t>(p, 28);
  h.clrUsed = get<uint32_t>(p, 32);
  h.clrImportant = get<uint32_t>(p, 36);
  return h;
}

// Each step goes to the I/O unit's debug log, which writes nothing unless a
// log file is named.
void log(const std::string& text) { IEDebugLog(text); }

// A shift right by n, or left by -n, kept to 8 bits.
uint8_t shifted(uint32_t v, int n) {
  if (n >= 32 || n <= -32) return 0;
  return uint8_t((n >= 0 ? v >> n : v << -n) & 0xFF);
}

// Entries of the colour table: biClrUsed, or all the bit count can index; none above 8 bits.
int64_t tableEntriesOf(const DibHeader& h) {
  const int bc = h.bitCount;
  if (bc != 1 && bc != 4 && bc != 8) return 0;
  return h.clrUsed ? int64_t(h.clrUsed) : (int64_t(1) << bc);
}

// Where the rows start: behind the header and the colour table, or the three
// masks of a 16- or 32-bit DIB with compression 3.
int64_t pixelStartOf(const DibHeader& h) {
  int64_t start = int64_t(h.size) + 4 * tableEntriesOf(h);
  if ((h.bitCount == 16 || h.bitCount == 32) && h.compression == 3) start += 12;
  return start;
}

// The DIB's pixels into Dest (already allocated ie1g or ie24RGB), the first
// row being the bottom line, or the top line when topDown. False when the
// layout is not converted or its bytes are not all there.
bool convertRows(const uint8_t* dib, int64_t dibSize, const DibHeader& h, const uint8_t* bits, TIEBitmap& dest,
                 bool topDown = false) {
  int w = h.width, ht = h.height;
  int64_t rowLen = (int64_t(h.bitCount) * w + 31) / 32 * 4;
  int bc = h.bitCount;
  const int64_t tableEntries = tableEntriesOf(h), pixelStart = pixelStartOf(h);
  // Run-length coded rows are not decoded: their lengths are not rows.
  if (h.compression == 1 || h.compression == 2) return false;
  if (h.compression > 3) return false;  // YUV layouts are converted elsewhere
  if (bc == 24 && h.compression != 0) return false;
  if (bc == 32 && h.compression != 0 && h.compression != 3) return false;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return false;
  if (dibSize >= 0) {
    int64_t tableEnd = std::min<int64_t>(pixelStart, int64_t(h.size) + 4 * std::min<int64_t>(tableEntries, 1 << 16) + 12);
    if (tableEnd > dibSize) return false;
    if (!bits && pixelStart + rowLen * ht > dibSize) return false;
  }
  const uint8_t* table = dib + h.size;
  const uint8_t* pixels = bits ? bits : dib + pixelStart;
  auto colour = [&](uint32_t i, uint8_t* out) {
    if (i < tableEntries) {
      std::memcpy(out, table + 4 * size_t(i), 3);
    } else {
      std::memset(out, 0, 3);  // an index past the table names no colour
    }
  };
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (h.compression == 3 && (bc == 16 || bc == 32))
    for (int i = 0; i < 3; ++i) masks[i] = get<uint32_t>(dib, size_t(h.size) + 4 * size_t(i));
  int rb = IEMaskBitLength(masks[0]), gb = IEMaskBitLength(masks[1]), bb = IEMaskBitLength(masks[2]);
  KeepAccess keep(dest, iemReadWrite);
  for (int k = 0; k < ht; ++k) {
    const uint8_t* in = pixels + rowLen * k;
    uint8_t* out = row(dest, topDown ? k : ht - 1 - k);
    switch (bc) {
      case 1: std::memcpy(out, in, size_t(std::min<int64_t>(rowLen, dest.GetRowLen()))); break;
      case 4:
        for (int x = 0; x < w; ++x) colour((x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4), out + 3 * size_t(x));
        break;
      case 8:
        for (int x = 0; x < w; ++x) colour(in[x], out + 3 * size_t(x));
        break;
      case 16:
        for (int x = 0; x < w; ++x) {
          uint32_t v = get<uint16_t>(in, 2 * size_t(x));
          uint8_t* p = out + 3 * size_t(x);
          p[2] = shifted(v & masks[0], gb + bb - (8 - rb));
          p[1] = shifted(v & masks[1], bb - (8 - gb));
          p[0] = shifted((v & 0xFF) & masks[2], -(8 - bb));
        }
        break;
      case 24: std::memcpy(out, in, size_t(std::min<int64_t>(rowLen, dest.GetRowLen()))); break;
      case 32:
        for (int x = 0; x < w; ++x) std::memcpy(out + 3 * size_t(x), in + 4 * size_t(x), 3);
        break;
    }
  }
  return true;
}
// 1-bit rows read as raw bits, given the colours of a DIB's two-entry table:
// each entry becomes the nearer of black and white (ties black), as a picture
// drawn on a two-colour surface does, so an inverted or two-dark table is not
// taken for black and white. An entry the table lacks is black.
void applyTwoColourTable(const uint8_t* table, int64_t entries, TIEBitmap& bits) {
  auto white = [&](int64_t i) {
    if (i >= entries) return false;
    const uint8_t* e = table + 4 * i;
    return e[0] + e[1] + e[2] >= 383;  // nearer to (255, 255, 255) than to (0, 0, 0)
  };
  const bool zeroWhite = white(0), oneWhite = white(1);
  if (!zeroWhite && oneWhite) return;
  KeepAccess keep(bits, iemReadWrite);
  const size_t len = size_t(bits.GetRowLen());
  for (int y = 0; y < bits.GetHeight(); ++y) {
    uint8_t* r = row(bits, y);
    if (zeroWhite == oneWhite)
      std::memset(r, zeroWhite ? 0xFF : 0, len);
    else
      for (size_t i = 0; i < len; ++i) r[i] = uint8_t(~r[i]);
  }
}
}  // namespace

void* _CopyBitmaptoDIBEx(TIEBitmap* Bitmap, int X1, int Y1, int X2, int Y2, int DpiX, int DpiY) {
  log("_CopyBitmaptoDIBEx: begin");
  if (!Bitmap) return nullptr;
  TIEPixelFormat pf = Bitmap->GetPixelFormat();
  if (pf != ie1g && pf != ie8p && pf != ie8g && pf != ie24RGB) {
    log("_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
    TIEBitmap copy;
    if (ie::detail::copyAs24Bit(*Bitmap, copy)) return _CopyBitmaptoDIBEx(&copy, X1, Y1, X2, Y2, DpiX, DpiY);
  }
  int bw = Bitmap->GetWidth(), bh = Bitmap->GetHeight();
  if (X2 == 0) X2 = bw;
  if (Y2 == 0) Y2 = bh;
  // Only rows and columns the bitmap has are read.
  X1 = std::clamp(X1, 0, bw);
  Y1 = std::clamp(Y1, 0, bh);
  X2 = std::clamp(X2, X1, bw);
  Y2 = std::clamp(Y2, Y1, bh);
  int width = X2 - X1, height = Y2 - Y1;
  int bitCount = pf == ie1g ? 1 : (pf == ie8p || pf == ie8g) ? 8 : 24;
  int64_t rowLen = IEBitmapRowLen(width, bitCount, 32);
  int tableBytes = bitCount == 1 ? 8 : bitCount == 8 ? 1024 : 0;
  int64_t size = 44 + tableBytes + rowLen * height;
  log("_CopyBitmaptoDIBEx: allocate " + IEIntToStrA(int32_t(std::min<int64_t>(size, INT32_MAX))) + " bytes");
  auto* dib = static_cast<uint8_t*>(IEGlobalAllocZero(size));
  if (!dib) return nullptr;
  put<uint32_t>(dib, 0, kHeaderSize);
  put<int32_t>(dib, 4, width);
  put<int32_t>(dib, 8, height);
  put<uint16_t>(dib, 12, 1);
  put<uint16_t>(dib, 14, uint16_t(bitCount));
  put<int32_t>(dib, 24, int32_t(std::trunc(DpiX * 39.3700787)));
  put<int32_t>(dib, 28, int32_t(std::trunc(DpiY * 39.3700787)));
  uint8_t* table = dib + kHeaderSize;
  if (pf == ie1g) {
    std::memset(table + 4, 255, 4);
  } else if (pf == ie8p) {
    for (int i = 0; i < 256; ++i) {
      TIERGB c = Bitmap->GetPaletteColor(i);
      table[4 * i] = c.b;
      table[4 * i + 1] = c.g;
      table[4 * i + 2] = c.r;
    }
  } else if (pf == ie8g) {
    for (int i = 0; i < 256; ++i) std::memset(table + 4 * i, i, 3);
  }
  uint8_t* pixels = table + tableBytes;
  if (width > 0 && height > 0 && (pf == ie1g || pf == ie8p || pf == ie8g || pf == ie24RGB)) {
    try {
      log(pf == ie1g ? "_CopyBitmaptoDIBEx: ie1g"
                     : pf == ie24RGB ? "_CopyBitmaptoDIBEx: ie24RGB" : "_CopyBitmaptoDIBEx: ie8g or ie8p");
    } catch (...) {
      void* block = dib;  // a log that cannot be written must not leak the block
      IEGlobalFreeNil(block);
      throw;
    }
    KeepAccess keep(*Bitmap, iemRead);
    for (int y = Y2 - 1, k = 0; y >= Y1; --y, ++k) {
      uint8_t* out = pixels + rowLen * k;
      const uint8_t* in = row(*Bitmap, y);
      if (pf == ie1g)
        IECopyBits(out, in, 0, X1, width, Bitmap->GetRowLen());
      else
        std::memcpy(out, in + size_t(X1) * (bitCount / 8), size_t(width) * size_t(bitCount / 8));
    }
  }
  return dib;
}

int IEDIBToBitmap(const void* DIB, TIEBitmap* Dest, const void* Bits, bool IsPointer, int64_t DIBSize,
                  int64_t BitsSize) {
  (void)IsPointer;  // a block of the caller's is its own address here: nothing to lock
  if (!DIB || !Dest || (DIBSize >= 0 && DIBSize < kHeaderSize)) return 0;
  const auto* dib = static_cast<const uint8_t*>(DIB);
  DibHeader h = readHeader(dib);
  if (h.height < 1 || h.width < 1) {
    Dest->FreeImage(true);
    return h.bitCount;
  }
  if (ie::detail::isYUVFourCC(h.compression)) {
    // A video frame comes only through Bits, and only with its size: nothing
    // else bounds the reads of a frame that arrives short. The size is checked
    // before Dest is allocated, so a frame header with a huge size and little
    // data costs nothing, and a frame that is not read leaves Dest empty.
    if (!ie::detail::convertYUVFrame(h.compression, h.width, h.height, static_cast<const uint8_t*>(Bits), BitsSize,
                                     *Dest))
      Dest->FreeImage(true);
    return h.bitCount;
  }
  if (!Dest->Allocate(h.width, h.height, h.bitCount == 1 ? ie1g : ie24RGB)) return h.bitCount;
  if (!convertRows(dib, DIBSize, h, static_cast<const uint8_t*>(Bits), *Dest)) {
    // A layout that is not converted leaves Dest allocated at the DIB's size,
    // black: its fresh memory would otherwise show whatever the process had
    // there before.
    KeepAccess keep(*Dest, iemWrite);
    for (int y = 0; y < Dest->GetHeight(); ++y) std::memset(row(*Dest, y), 0, size_t(Dest->GetRowLen()));
  }
  return h.bitCount;
}

int IEPackedDIBToDibbitmap(const void* DIB, TIEDibbitmap* Dest, const void* Bits, bool IsPointer, int64_t DIBSize) {
  (void)IsPointer;  // as in IEDIBToBitmap: nothing to lock
  if (!DIB || !Dest || (DIBSize >= 0 && DIBSize < kHeaderSize)) return 0;
  const auto* dib = static_cast<const uint8_t*>(DIB);
  DibHeader h = readHeader(dib);
  int bc = h.bitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return bc;
  // A negative height is a top-down DIB: the same rows, the first one the top line.
  const bool topDown = h.height < 0;
  if (topDown) {
    if (h.height == INT32_MIN) return bc;
    h.height = -h.height;
  }
  if (!Dest->AllocateDIB(h.width, h.height, bc == 1 ? 1 : 24)) return bc;
  // Drawn through a library bitmap; the DIB bitmap's own rows take the result
  // in whatever order it stores them.
  TIEBitmap pixels;
  pixels.Location = ieMemory;
  bool filled = false;
  const bool video = ie::detail::isYUVFourCC(h.compression);
  if (video) {
    // A video frame is drawn from where the rows of its bit count would start,
    // into the 24-bit Dest. It is read only when its size is known: from Bits,
    // whose size is not given here, nothing is.
    const int64_t start = pixelStartOf(h);
    if (bc != 1 && !topDown && !Bits && DIBSize >= 0 && start <= DIBSize)
      filled = ie::detail::convertYUVFrame(h.compression, h.width, h.height, dib + start, DIBSize - start, pixels);
  } else if (pixels.Allocate(h.width, h.height, bc == 1 ? ie1g : ie24RGB)) {
    filled = convertRows(dib, DIBSize, h, static_cast<const uint8_t*>(Bits), pixels, topDown);
  }
  if (!filled || pixels.GetWidth() != Dest->GetWidth() || pixels.GetHeight() != Dest->GetHeight()) return bc;
  // convertRows has checked that the whole table lies inside the DIB.
  if (bc == 1 && !video) applyTwoColourTable(dib + h.size, h.clrUsed ? int64_t(h.clrUsed) : 2, pixels);
  size_t len = size_t(std::min(pixels.GetRowLen(), Dest->GetRowLen()));
  for (int y = 0; y < Dest->GetHeight(); ++y)
    if (void* out = Dest->GetScanline(y)) std::memcpy(out, pixels.GetScanline(y), len);
  return bc;
}
