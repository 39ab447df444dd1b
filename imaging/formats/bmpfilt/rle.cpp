// Run-length coding of device-independent bitmaps: the RLE8 and RLE4 escapes
// (0,0 end of line; 0,1 end of bitmap; 0,2 delta; 0,n absolute run of n
// pixels padded to a 16-bit boundary).
#include <algorithm>
#include <cstring>

#include "imaging/formats/bmpfilt/dib.h"

namespace {

using ie::detail::raster::ByteReader;

// Stores decoded pixels by row and column. Rows count down from height - 1 as the file proceeds:
// in a picture of 10 rows the first file row is r = 9, which goes to scanline 9, or to scanline 0
// when topDown is set.
struct RleTarget {
  TIEBitmap* bitmap;
  bool topDown;
  const TIERGB* palette;  // nil: index bytes into an ie8p bitmap
  int width, height;
  // -1 equals no row that put() accepts, so the first stored pixel fetches its scanline.
  int64_t row = -1;  // the row whose address is held
  uint8_t* line = nullptr;

  void put(int64_t x, int64_t r, uint8_t index) {
    // Pixels outside the picture are dropped here, which lets decode() move its position past an
    // edge without checking each pixel itself.
    if (x < 0 || x >= width || r < 0 || r >= height) return;
    if (r != row) {
      row = r;
      line = static_cast<uint8_t*>(bitmap->GetScanline(int(topDown ? height - 1 - r : r)));
    }
    // With a palette the bitmap needs three bytes a pixel, and the table needs an entry for every
    // index that can occur: 16 for RLE4, 256 for RLE8.
    if (palette) {
      const TIERGB& c = palette[index];
      line[3 * x] = c.b;
      line[3 * x + 1] = c.g;
      line[3 * x + 2] = c.r;
    } else {
      line[x] = index;
    }
  }
};

// Walks the data two bytes at a time: a non-zero first byte is a run, a zero one an escape. It
// reports no errors; when the data ends early, the pixels not reached keep what they held.
void decode(TIEBitmap* bitmap, std::span<const uint8_t> data, bool topDown, TIEProgressContext& progress,
            const TIERGB* palette, bool fourBits) {
  if (!bitmap || bitmap->IsEmpty()) return;
  RleTarget t{bitmap, topDown, palette, bitmap->GetWidth(), bitmap->GetHeight()};
  if (!palette && bitmap->GetPixelFormat() == ie8p) bitmap->PaletteColorCount = fourBits ? 16 : 256;
  ByteReader in(data);
  // Positions are kept in 64 bits: a long file of runs cannot wrap them.
  int64_t r = t.height - 1, x = 0;
  // Stops x just past the right edge, so an overlong run neither spills into the next row nor
  // keeps counting.
  const int64_t limit = int64_t(t.width) + 1;
  // Even positions take the high half. The position counts from the start of the run, not of the
  // row: count 3 with byte 0x7C gives 7, 12, 7.
  auto nibble = [](uint8_t v, int64_t i) { return uint8_t((i & 1) ? v & 0x0F : v >> 4); };
  for (;;) {
    uint8_t a = 0, b = 0;
    if (!in.u8(a) || !in.u8(b)) return;
    if (a > 0) {
      for (int64_t i = 0; i < a && x < limit; ++i, ++x) t.put(x, r, fourBits ? nibble(b, i) : b);
      continue;
    }
    if (b == 0) {  // end of line
      if (--r < 0) return;
      x = 0;
      if (progress.Progress) progress.Progress(progress.Sender, int((t.height - r) * progress.PerUnit));
      if (progress.AbortFlag && *progress.AbortFlag) return;
    } else if (b == 1) {  // end of bitmap
      return;
    } else if (b == 2) {  // delta
      uint8_t dx = 0, dy = 0;
      if (!in.u8(dx) || !in.u8(dy)) return;
      // A delta moves x from where it stands, unlike the end of a line, which returns it to 0.
      x = std::min(x + dx, limit);
      r -= dy;
      if (r < 0) return;
    } else {  // absolute run
      const int64_t n = b;
      // Five 4-bit pixels take 3 bytes, and the odd count then brings one byte of padding.
      const int64_t bytes = fourBits ? (n + 1) / 2 : n;
      std::span<const uint8_t> run;
      const bool whole = in.bytes(uint64_t(bytes), run);
      // When the data ends inside the run, what is left is still drawn before decoding stops.
      if (!whole) (void)in.bytes(in.remaining(), run);
      for (int64_t i = 0; i < n && x < limit; ++i, ++x) {
        const int64_t at = fourBits ? i / 2 : i;
        if (at >= int64_t(run.size())) break;
        t.put(x, r, fourBits ? nibble(run[size_t(at)], i) : run[size_t(at)]);
      }
      if (!whole) return;
      // The whole run was taken from the data even if x reached the limit, so after this byte the
      // next pair is in step.
      if (bytes & 1) (void)in.skip(1);
    }
  }
}

// Appends literals [from, to) in chunks of at most 255.
void flushLiterals(const uint8_t* px, int from, int to, bool fourBits, std::vector<uint8_t>& out) {
  while (from < to) {
    const int n = std::min(to - from, 255);
    // Absolute runs start at 3 pixels, because 0,1 and 0,2 already mean end of bitmap and delta.
    // One or two literals are therefore written as short runs.
    if (n == 1) {
      out.insert(out.end(), {1, uint8_t(fourBits ? (px[from] & 0x0F) << 4 : px[from])});
    } else if (n == 2) {
      // A 4-bit run alternates its two halves, so one run of 2 holds two different pixels.
      if (fourBits)
        out.insert(out.end(), {2, uint8_t(((px[from] & 0x0F) << 4) | (px[from + 1] & 0x0F))});
      else
        out.insert(out.end(), {1, px[from], 1, px[from + 1]});
    } else {
      out.insert(out.end(), {0, uint8_t(n)});
      int bytes = 0;
      if (fourBits) {
        for (int i = 0; i < n; i += 2, ++bytes)
          out.push_back(uint8_t(((px[from + i] & 0x0F) << 4) | (i + 1 < n ? px[from + i + 1] & 0x0F : 0)));
      } else {
        out.insert(out.end(), px + from, px + from + n);
        bytes = n;
      }
      // Padding depends on the bytes written, not on the pixels, matching what decode() skips.
      if (bytes & 1) out.push_back(0);
    }
    from += n;
  }
}

// Appends one row to out and returns the bytes added. The row 7 7 7 2 5 9 in 8 bits becomes 3,7,
// then 0,3,2,5,9 with a padding 0, then 0,0: 10 bytes.
int encodeRow(const uint8_t* px, int count, bool fourBits, std::vector<uint8_t>& out) {
  const size_t before = out.size();
  int pos = 0, lit = 0;
  while (pos < count) {
    if (pos - lit > 255) {
      flushLiterals(px, lit, pos, fourBits, out);
      lit = pos;
    }
    if (pos + 1 < count && px[pos] == px[pos + 1]) {
      flushLiterals(px, lit, pos, fourBits, out);
      // Runs stop at 255 because the count is a single byte; a longer one continues as a new run.
      int j = pos + 2;
      while (j < count && px[j] == px[pos] && j - pos < 255) ++j;
      const uint8_t v = fourBits ? uint8_t(((px[pos] & 0x0F) << 4) | (px[pos] & 0x0F)) : px[pos];
      out.insert(out.end(), {uint8_t(j - pos), v});
      lit = pos = j;
    } else {
      ++pos;
    }
  }
  flushLiterals(px, lit, pos, fourBits, out);
  // Ends the line only; the end-of-bitmap escape 0,1 is left to the caller.
  out.insert(out.end(), {0, 0});
  return int(out.size() - before);
}

}  // namespace

void IEBMPDecodeRLE8(TIEBitmap* Bitmap, std::span<const uint8_t> Data, bool TopDown, TIEProgressContext& Progress) {
  decode(Bitmap, Data, TopDown, Progress, nullptr, false);
}
// A null Palette makes this behave exactly as IEBMPDecodeRLE8, storing one index byte a pixel.
void IEBMPDecodeRLE8ToRGB(TIEBitmap* Bitmap, std::span<const uint8_t> Data, bool TopDown, TIEProgressContext& Progress,
                          const TIERGB* Palette) {
  decode(Bitmap, Data, TopDown, Progress, Palette, false);
}
void IEBMPDecodeRLE4(TIEBitmap* Bitmap, std::span<const uint8_t> Data, bool TopDown, TIEProgressContext& Progress) {
  decode(Bitmap, Data, TopDown, Progress, nullptr, true);
}
void IEBMPDecodeRLE4ToRGB(TIEBitmap* Bitmap, std::span<const uint8_t> Data, bool TopDown, TIEProgressContext& Progress,
                          const TIERGB* Palette) {
  decode(Bitmap, Data, TopDown, Progress, Palette, true);
}

int IEBMPEncodeRLE8Row(const uint8_t* Indices, int Count, std::vector<uint8_t>& Output) {
  return encodeRow(Indices, Count, false, Output);
}
int IEBMPEncodeRLE4Row(const uint8_t* Indices, int Count, std::vector<uint8_t>& Output) {
  return encodeRow(Indices, Count, true, Output);
}
