// Quarter turns, half turns, mirrors and transpositions, moving whole pixels straight between
// rows. A turn that exchanges the sides reads the source down its columns: it goes in square
// tiles small enough that the rows of a tile on both sides stay in the processor's first-level
// cache, so that each cache line is fetched once.
#include "imaging/proc/varadivproc/turns.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/keep_access.h"

namespace ie::detail {

int64_t turnFileBandBytes = int64_t(8) << 20;

namespace {

using Rows = const uint8_t* const*;
using OutRows = uint8_t* const*;

// Pixels on a side of a tile: 32 rows of 32 pixels of up to six bytes on each side stay well
// within a 32 KB first-level cache.
constexpr int kTile = 32;
// File-held rows are fetched in bands: the destination's of turnFileBandBytes, and the source's a
// tile's rows at a time (a whole number of bytes of a 1-bit column).
constexpr int kFileChunkRows = kTile;

bool reversesColumns(Turn t) { return (uint8_t(t) & 1) != 0; }
bool reversesRows(Turn t) { return (uint8_t(t) & 2) != 0; }

// ----- one row into another, in reverse pixel order

// Pixels of B bytes, or of Bytes when B is 0.
template <int B>
void reverseRow(const uint8_t* s, uint8_t* d, int w, size_t bytes = B) {
  const size_t n = B ? size_t(B) : bytes;
  const uint8_t* from = s + size_t(w - 1) * n;
  for (int x = 0; x < w; ++x, d += n, from -= n) std::memcpy(d, from, n);
}

uint8_t reversedBits(uint8_t v) {
  IEReverseByteBits(v);
  return v;
}

// Bit x of d := bit w - 1 - x of s (most significant first); the bits after the last are cleared.
// Reading the source's bytes backwards with their bits reversed puts its padding bits first, so
// the run is shifted back by their number.
void reverseBits(const uint8_t* s, uint8_t* d, int w) {
  const int n = (w + 7) / 8, pad = n * 8 - w;
  for (int i = 0; i < n; ++i) {
    const uint8_t hi = reversedBits(s[n - 1 - i]);
    const uint8_t lo = i + 1 < n ? reversedBits(s[n - 2 - i]) : 0;
    d[i] = pad ? uint8_t(hi << pad | lo >> (8 - pad)) : hi;
  }
}

void copyBits(const uint8_t* s, uint8_t* d, int w) {
  const size_t n = size_t(w + 7) / 8;
  std::memcpy(d, s, n);
  if (w % 8) d[n - 1] &= uint8_t(0xFF << (8 - w % 8));
}

// Row s into row d, its pixels reversed or not.
void turnRow(const uint8_t* s, uint8_t* d, int w, int bits, bool reverse) {
  if (bits == 1) return reverse ? reverseBits(s, d, w) : copyBits(s, d, w);
  const size_t bytes = size_t(bits / 8);
  if (!reverse) return void(std::memcpy(d, s, size_t(w) * bytes));
  switch (bytes) {
    case 1: return reverseRow<1>(s, d, w);
    case 2: return reverseRow<2>(s, d, w);
    case 3: return reverseRow<3>(s, d, w);
    case 4: return reverseRow<4>(s, d, w);
    case 6: return reverseRow<6>(s, d, w);
    default: return reverseRow<0>(s, d, w, bytes);
  }
}

// ----- transposition of a block: d[c][r0 + r] := s[r][c0 + c] for r < rows, c < cols

// F(ct, ce, rt, re) for each tile: destination rows [ct, ce), source rows [rt, re). A band of
// destination rows is finished before the next, so that the rows written stay in the cache.
template <class F>
void forEachTile(int rows, int cols, F&& f) {
  for (int ct = 0; ct < cols; ct += kTile)
    for (int rt = 0; rt < rows; rt += kTile) f(ct, std::min(cols, ct + kTile), rt, std::min(rows, rt + kTile));
}

// Pixels of B bytes, or of Bytes when B is 0.
template <int B>
void transposeBlock(Rows s, int rows, int c0, int cols, OutRows d, int r0, size_t bytes = B) {
  const size_t n = B ? size_t(B) : bytes;
  forEachTile(rows, cols, [&](int ct, int ce, int rt, int re) {
    for (int c = ct; c < ce; ++c) {
      const size_t at = size_t(c0 + c) * n;
      uint8_t* out = d[c] + size_t(r0 + rt) * n;
      for (int r = rt; r < re; ++r, out += n) std::memcpy(out, s[r] + at, n);
    }
  });
}

// Three-byte pixels move as four-byte words, the fourth byte of each written over by the next
// pixel. Nothing beyond a row's pixels is touched: the last pixel of a source row (srcWidth) and
// of a destination row (dstWidth) move as three bytes.
void transposeBlock3(Rows s, int rows, int c0, int cols, OutRows d, int r0, int srcWidth, int dstWidth) {
  forEachTile(rows, cols, [&](int ct, int ce, int rt, int re) {
    // Rows [rt, words) take whole words.
    const int words = c0 + ce < srcWidth ? std::max(rt, std::min(re, dstWidth - 1 - r0)) : rt;
    for (int c = ct; c < ce; ++c) {
      const size_t at = size_t(c0 + c) * 3;
      uint8_t* out = d[c] + size_t(r0 + rt) * 3;
      int r = rt;
      for (; r < words; ++r, out += 3) {
        uint32_t v;
        std::memcpy(&v, s[r] + at, 4);
        std::memcpy(out, &v, 4);
      }
      for (; r < re; ++r, out += 3) std::memcpy(out, s[r] + at, 3);
    }
  });
}

// 1-bit rows: each destination byte gathers one column's bits from eight source rows (r0 and the
// tiles start at multiples of 8), so every byte is written whole and the bits after the last
// source row are cleared.
void transposeBits(Rows s, int rows, int c0, int cols, OutRows d, int r0) {
  forEachTile(rows, cols, [&](int ct, int ce, int rt, int re) {
    for (int c = ct; c < ce; ++c) {
      const int x = c0 + c;
      const size_t byte = size_t(x) / 8;
      const uint8_t mask = kBitMask1[size_t(x % 8)];
      uint8_t* out = d[c] + size_t(r0 + rt) / 8;
      for (int r = rt; r < re; r += 8) {
        uint8_t v = 0;
        for (int j = 0; j < 8 && r + j < re; ++j)
          if (s[r + j][byte] & mask) v |= kBitMask1[size_t(j)];
        *out++ = v;
      }
    }
  });
}

void transposeAny(int bits, Rows s, int rows, int c0, int cols, OutRows d, int r0, int srcWidth, int dstWidth) {
  switch (bits) {
    case 1: return transposeBits(s, rows, c0, cols, d, r0);
    case 8: return transposeBlock<1>(s, rows, c0, cols, d, r0);
    case 16: return transposeBlock<2>(s, rows, c0, cols, d, r0);
    case 24: return transposeBlock3(s, rows, c0, cols, d, r0, srcWidth, dstWidth);
    case 32: return transposeBlock<4>(s, rows, c0, cols, d, r0);
    case 48: return transposeBlock<6>(s, rows, c0, cols, d, r0);
    default: return transposeBlock<0>(s, rows, c0, cols, d, r0, size_t(bits / 8));
  }
}

uint8_t* rowOf(TIEBitmap& b, int y) { return static_cast<uint8_t*>(b.GetScanline(y)); }
uint8_t* lockedRow(TIEBitmap& b, int y) { return static_cast<uint8_t*>(b.LockScanline(y)); }
bool rowsInFile(TIEBitmap& b) { return b.FileBuffer().IsAllocated(); }

// Source (W x H) into Dest (H x W), both set up for reading and writing. Rows held in memory are
// all at hand at once; rows held in a file are fetched in bands (the source's once per band of
// the destination's) and written back when their band is done.
void transposeRows(TIEBitmap& src, TIEBitmap& dst, int w, int h, int bits, Turn t) {
  const bool inFile = rowsInFile(src) || rowsInFile(dst);
  const bool revCols = reversesColumns(t), revRows = reversesRows(t);
  int band = w, chunk = h;
  if (inFile) {
    band = int(std::clamp<int64_t>(turnFileBandBytes / std::max(dst.GetRowLen(), 1), 1, w));
    chunk = std::min(kFileChunkRows, h);
  }
  std::vector<uint8_t*> out(static_cast<size_t>(band));
  std::vector<const uint8_t*> in(static_cast<size_t>(chunk));
  for (int c0 = 0; c0 < w; c0 += band) {
    const int n = std::min(band, w - c0);
    // Destination row k of the band holds source column c0 + k.
    for (int k = 0; k < n; ++k) out[size_t(k)] = lockedRow(dst, revCols ? w - 1 - (c0 + k) : c0 + k);
    for (int r0 = 0; r0 < h; r0 += chunk) {
      const int m = std::min(chunk, h - r0);
      // Source row j of the chunk gives destination column r0 + j.
      for (int j = 0; j < m; ++j) in[size_t(j)] = lockedRow(src, revRows ? h - 1 - (r0 + j) : r0 + j);
      transposeAny(bits, in.data(), m, c0, n, out.data(), r0, w, h);
      if (inFile) src.UnmapAllRows();
    }
    if (inFile) dst.UnmapAllRows();
  }
}

// ----- turns within one bitmap's rows

template <int B>
void reverseInPlace(uint8_t* r, int w) {
  uint8_t* a = r;
  uint8_t* b = r + size_t(w - 1) * B;
  uint8_t t[B];
  for (; a < b; a += B, b -= B) {
    std::memcpy(t, a, B);
    std::memcpy(a, b, B);
    std::memcpy(b, t, B);
  }
}

// The pixels of row r reversed where they are; the padding bits of a 1-bit row stay as they were.
void reverseRowInPlace(uint8_t* r, int w, int bits, std::vector<uint8_t>& scratch) {
  switch (bits) {
    case 8: return reverseInPlace<1>(r, w);
    case 16: return reverseInPlace<2>(r, w);
    case 24: return reverseInPlace<3>(r, w);
    case 32: return reverseInPlace<4>(r, w);
    case 48: return reverseInPlace<6>(r, w);
    default: break;
  }
  const size_t len = bits == 1 ? size_t(w + 7) / 8 : size_t(w) * size_t(bits / 8);
  scratch.resize(len);
  turnRow(r, scratch.data(), w, bits, true);
  if (bits == 1 && w % 8) {
    const uint8_t keep = uint8_t(0xFF >> (w % 8));  // the padding bits of the last byte
    scratch[len - 1] = uint8_t((scratch[len - 1] & ~keep) | (r[len - 1] & keep));
  }
  std::memcpy(r, scratch.data(), len);
}

// Mirrors and the half turn: rows swapped in pairs, pixels reversed within them.
void mirrorInPlace(TIEBitmap& b, Turn t) {
  const int w = b.GetWidth(), h = b.GetHeight(), bits = b.GetBitCount();
  const size_t len = size_t(b.GetRowLen());
  KeepAccess keep(b, iemReadWrite);
  std::vector<uint8_t> scratch;
  if (!reversesRows(t)) {
    for (int y = 0; y < h; ++y) {
      reverseRowInPlace(lockedRow(b, y), w, bits, scratch);
      b.UnlockScanline(y);
    }
    return;
  }
  const bool reverse = reversesColumns(t);
  for (int y = 0, y2 = h - 1; y <= y2; ++y, --y2) {
    uint8_t* top = lockedRow(b, y);
    if (y == y2) {
      if (reverse) reverseRowInPlace(top, w, bits, scratch);
    } else {
      uint8_t* bottom = lockedRow(b, y2);
      if (reverse) {
        reverseRowInPlace(top, w, bits, scratch);
        reverseRowInPlace(bottom, w, bits, scratch);
      }
      std::swap_ranges(top, top + len, bottom);
      b.UnlockScanline(y2);
    }
    b.UnlockScanline(y);
  }
}

bool turnsPixels(int bits) { return bits == 1 || (bits > 0 && bits % 8 == 0); }

}  // namespace

bool turnBitmap(TIEBitmap& Source, TIEBitmap& Dest, Turn t) {
  if (&Source == &Dest || Source.IsEmpty()) return false;
  const TIEPixelFormat pf = Source.GetPixelFormat();
  const int w = Source.GetWidth(), h = Source.GetHeight(), bits = Source.GetBitCount();
  if (!turnsPixels(bits)) return false;
  const bool exchange = exchangesSides(t);
  if (!Dest.Allocate(exchange ? h : w, exchange ? w : h, pf)) return false;
  Source.CopyPaletteTo(&Dest);
  KeepAccess readSource(Source, iemRead), writeDest(Dest, iemWrite);
  if (exchange) {
    transposeRows(Source, Dest, w, h, bits, t);
  } else {
    // Each bitmap keeps one row mapped at a time, which is all a row-to-row pass needs.
    const bool reverse = reversesColumns(t), upsideDown = reversesRows(t);
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = rowOf(Source, upsideDown ? h - 1 - y : y);
      turnRow(s, rowOf(Dest, y), w, bits, reverse);
    }
  }
  return true;
}

bool turnInPlace(TIEBitmap& Bitmap, Turn t, bool TurnAlpha) {
  if (Bitmap.IsEmpty() || t == Turn::none) return true;
  if (!turnsPixels(Bitmap.GetBitCount())) return false;
  const bool full = Bitmap.Full;
  if (!exchangesSides(t)) {
    mirrorInPlace(Bitmap, t);
  } else if (Bitmap.Location == ieTBitmap) {
    // The toolkit bitmap stays the caller's: the turned rows are copied into it.
    TIEBitmap turned;
    turned.Location = ieMemory;
    if (!turnBitmap(Bitmap, turned, t)) return false;
    Bitmap.CopyFromTIEBitmap(&turned);
  } else {
    // New rows kept the way the bitmap keeps its own, then exchanged with them; the alpha
    // channel object stays with the bitmap.
    TIEBitmap turned;
    turned.Location = Bitmap.Location;
    turned.MinFileSize = Bitmap.MinFileSize;
    turned.AllocMethod = Bitmap.AllocMethod;
    turned.SetRowAlignment(Bitmap.GetRowAlignment());
    if (!turnBitmap(Bitmap, turned, t)) return false;
    Bitmap.SwapStorage(turned);
    if (turned.HasAlphaChannel()) {
      TIEBitmap* alpha = turned.GetAlphaChannel();
      turned.AttachAlphaChannel(nullptr);
      Bitmap.AttachAlphaChannel(alpha);
    }
  }
  Bitmap.Full = full;  // the same pixels, moved
  if (TurnAlpha && Bitmap.HasAlphaChannel()) return turnInPlace(*Bitmap.GetAlphaChannel(), t, false);
  return true;
}

}  // namespace ie::detail
