// Bitmaps inside metafiles: the DIBs of the blit records and of pattern brushes, checked
// against the record and turned into plain DIBs for the GDI functions.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/metafile/internal.h"

namespace vep::gfx::detail {

namespace {

// Turns the bitmap bytes of a metafile record into something StretchDIBits can draw. readDib does
// the checking: it reads the header, bounds the size before memory is taken, resolves table
// colours to RGB, and leaves pixel rows that either view the record or sit in the output's own
// buffer. stretchDib and dibBitmap draw what it returns, so both pass DIB_RGB_COLORS whatever
// usage came in. For a DIB stored in one piece, splitPackedDib finds where header and colours end
// and pixels begin.
constexpr uint32_t kCoreHeader = 12;
// A DIB decoded from a metafile record stays below 64 M pixels; a run-length one, whose few
// bytes can claim any size, below 16 M.
constexpr uint64_t kMaxDibPixels = uint64_t(1) << 26;
constexpr uint64_t kMaxRlePixels = uint64_t(1) << 24;

// The bits of a value under a channel mask, scaled to 8 bits.
uint8_t channel(uint32_t v, uint32_t mask) {
  // A zero mask would shift by 32 and divide by zero below.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t max = mask >> shift;
  // With mask 0x7C00 and v 0x4000 the shift is 10 and max 31, so 16 * 255 / 31 gives 131.
  return uint8_t(((v & mask) >> shift) * 255u / max);
}

// Run-length rows (BI_RLE8 / BI_RLE4) into bottom-up rows of stride bytes. Escapes: 0 0 end
// of line, 0 1 end of bitmap, 0 2 dx dy delta, 0 n absolute run padded to a word.
bool decodeRle(std::span<const uint8_t> in, int width, int height, int bits, int stride, std::vector<uint8_t>& out) {
  out.assign(size_t(stride) * size_t(height), 0);
  // Runs and deltas may move x or y past the picture, so the bounds are checked at the write and
  // not at the cursor. At 4 bits an even x is the high half of its byte.
  auto put = [&](int x, int y, uint8_t index) {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    uint8_t& b = out[size_t(y) * size_t(stride) + size_t(bits == 8 ? x : x / 2)];
    if (bits == 8)
      b = index;
    else
      b = (x & 1) ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | (index << 4));
  };
  ByteReader r(in);
  int x = 0, y = 0;
  // y never goes down and each turn takes two bytes or returns, so the loop ends on bad input too.
  while (y < height) {
    uint8_t count = 0, value = 0;
    if (!r.u8(count) || !r.u8(value)) return true;  // a short stream leaves the rest blank
    if (count > 0) {
      // At 4 bits a run alternates the two halves of value: count 5 with 0x12 gives 1 2 1 2 1. The
      // choice follows i, not x, so a run starting at an odd x still begins with the high half.
      for (int i = 0; i < count; ++i, ++x)
        put(x, y, bits == 8 ? value : uint8_t((i & 1) ? value & 0x0F : value >> 4));
      continue;
    }
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      uint8_t dx = 0, dy = 0;
      if (!r.u8(dx) || !r.u8(dy)) return true;
      x += dx;
      y += dy;
    } else {
      const int n = value;
      const int bytes = bits == 8 ? n : (n + 1) / 2;
      std::span<const uint8_t> run;
      if (!r.bytes(uint64_t(bytes), run)) return true;
      for (int i = 0; i < n; ++i, ++x)
        put(x, y, bits == 8 ? run[size_t(i)] : uint8_t((i & 1) ? run[size_t(i / 2)] & 0x0F : run[size_t(i / 2)] >> 4));
      if (bytes & 1) (void)r.skip(1);
    }
  }
  return true;
}

}  // namespace

// The caller must keep both bits and out alive while out.bits is used, as it views one or the
// other. When false comes back, reason holds the text and out may be half filled.
bool readDib(std::span<const uint8_t> bmi, std::span<const uint8_t> bits, UINT usage,
             const std::vector<PALETTEENTRY>* palette, PlainDib& out, std::string& reason) {
  ByteReader in(bmi);
  uint32_t headerSize = 0;
  int32_t width = 0, height = 0;
  uint16_t planes = 0, bitCount = 0;
  uint32_t compression = BI_RGB, clrUsed = 0;
  if (!in.u32(headerSize)) return reason = "DIB: header cut short", false;
  if (headerSize == kCoreHeader) {
    uint16_t w = 0, h = 0;
    if (!in.u16(w) || !in.u16(h) || !in.u16(planes) || !in.u16(bitCount)) return reason = "DIB: header cut short", false;
    width = w;
    height = h;
  } else {
    uint32_t sizeImage = 0;
    int32_t xppm = 0, yppm = 0;
    uint32_t important = 0;
    if (headerSize < 40 || headerSize > bmi.size() || !in.i32(width) || !in.i32(height) || !in.u16(planes) ||
        !in.u16(bitCount) || !in.u32(compression) || !in.u32(sizeImage) || !in.i32(xppm) || !in.i32(yppm) ||
        !in.u32(clrUsed) || !in.u32(important))
      return reason = formatText("DIB: header of %u bytes in %zu", headerSize, bmi.size()), false;
  }
  // A negative height means top-down rows. INT32_MIN is refused because it has no positive int
  // counterpart for the std::abs in dibBitmap.
  if (width <= 0 || height == 0 || height == INT32_MIN)
    return reason = formatText("DIB: %d x %d pixels", width, height), false;
  const uint64_t rows = uint64_t(std::abs(int64_t(height)));
  uint64_t pixels = 0;
  if (!checkedMul(uint64_t(width), rows, pixels) || pixels > kMaxDibPixels)
    return reason = formatText("DIB: %d x %d pixels is too large", width, height), false;
  const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
  if (rle && (height < 0 || pixels > kMaxRlePixels || bitCount != (compression == BI_RLE8 ? 8 : 4)))
    return reason = formatText("DIB: run-length %u-bit %d x %d", bitCount, width, height), false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return reason = formatText("DIB: %u bits per pixel", bitCount), false;
  if (compression != BI_RGB && compression != BI_BITFIELDS && !rle) {
    out.unsupported = true;  // JPEG or PNG inside: well formed, but not drawn here
    return reason = formatText("DIB: compression %u is not drawn", compression), false;
  }
  if (compression == BI_BITFIELDS && bitCount != 16 && bitCount != 32)
    return reason = formatText("DIB: bit fields at %u bits", bitCount), false;

  // Bit-field masks follow a plain header; larger headers carry them inside.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bitCount == 32) masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
  if (compression == BI_BITFIELDS) {
    ByteReader m(bmi);
    // Offset 40 serves both layouts: right after a 40-byte header, or inside a longer one.
    if (!m.seek(40) || !m.u32(masks[0]) || !m.u32(masks[1]) || !m.u32(masks[2]))
      return reason = "DIB: bit-field masks cut short", false;
  }

  BITMAPINFOHEADER& h = out.info.bmiHeader;
  h = BITMAPINFOHEADER();
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = bitCount;
  h.biCompression = BI_RGB;
  if (bitCount <= 8) {
    const uint32_t full = 1u << bitCount;
    // A count of 0, or one beyond the depth's range, means a full table. An 8-bit DIB with clrUsed
    // 16 reads 16 entries and leaves the other 240 black.
    const uint32_t n = clrUsed == 0 || clrUsed > full ? full : clrUsed;
    const uint64_t tableAt = headerSize + (compression == BI_BITFIELDS && headerSize == 40 ? 12 : 0);
    // Bytes per entry: a 16-bit palette index, the B G R of the short header, or B G R and a spare
    // byte.
    const uint32_t entry = usage == DIB_PAL_COLORS ? 2 : headerSize == kCoreHeader ? 3 : 4;
    ByteReader t(bmi);
    if (!t.seek(tableAt)) return reason = "DIB: colour table missing", false;
    h.biClrUsed = full;
    for (uint32_t i = 0; i < full; ++i) out.info.bmiColors[i] = RGBQUAD();
    for (uint32_t i = 0; i < n; ++i) {
      RGBQUAD& q = out.info.bmiColors[i];
      if (usage == DIB_PAL_COLORS) {
        uint16_t index = 0;
        if (!t.u16(index)) return reason = formatText("DIB: colour table of %u entries cut short", n), false;
        if (palette && index < palette->size())
          q = RGBQUAD{(*palette)[index].peBlue, (*palette)[index].peGreen, (*palette)[index].peRed, 0};
        continue;
      }
      uint8_t bgr[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < entry; ++k)
        if (!t.u8(bgr[k])) return reason = formatText("DIB: colour table of %u entries cut short", n), false;
      q = RGBQUAD{bgr[0], bgr[1], bgr[2], 0};
    }
  }

  const int stride = DibRowBytes(width, bitCount);
  uint64_t need = 0;
  if (stride <= 0 || !checkedMul(uint64_t(stride), rows, need)) return reason = "DIB: row size overflows", false;
  // Must come before the length check: compressed data is normally shorter than need, and
  // decodeRle copes with a stream that ends early.
  if (rle) {
    decodeRle(bits, width, int(rows), bitCount, stride, out.converted);
    out.bits = out.converted;
    return true;
  }
  if (need > bits.size())
    return reason = formatText("DIB: %d x %d at %u bits needs %llu bytes, the record holds %zu", width, height, bitCount,
                               (unsigned long long)need, bits.size()),
           false;
  // These masks are what BI_RGB already means at 16 and 32 bits, so such rows pass through
  // unconverted.
  const bool standard16 = bitCount == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F;
  const bool standard32 = bitCount == 32 && masks[0] == 0xFF0000 && masks[1] == 0x00FF00 && masks[2] == 0x0000FF;
  if (compression == BI_BITFIELDS && !standard16 && !standard32) {
    // Other masks (5-6-5 among them) become 32-bit B, G, R, x rows.
    const int outStride = width * 4;
    out.converted.assign(size_t(outStride) * rows, 0);
    for (uint64_t y = 0; y < rows; ++y) {
      const uint8_t* src = bits.data() + y * uint64_t(stride);
      uint8_t* dst = out.converted.data() + y * uint64_t(outStride);
      for (int x = 0; x < width; ++x) {
        uint32_t v = 0;
        if (bitCount == 16)
          v = uint32_t(src[x * 2] | (src[x * 2 + 1] << 8));
        else
          std::memcpy(&v, src + x * 4, 4);
        dst[x * 4] = channel(v, masks[2]);
        dst[x * 4 + 1] = channel(v, masks[1]);
        dst[x * 4 + 2] = channel(v, masks[0]);
      }
    }
    h.biBitCount = 32;
    out.bits = out.converted;
    return true;
  }
  // No copy: this views the record, without any bytes beyond the last row.
  out.bits = bits.first(size_t(need));
  return true;
}

// Draws the DIB at its own size into a new 24-bit bitmap. The result is null when readDib refuses
// it, and the reason is dropped. With no palette passed, DIB_PAL_COLORS entries come out black.
std::shared_ptr<TBitmap> dibBitmap(std::span<const uint8_t> bmi, std::span<const uint8_t> bits, UINT usage) {
  PlainDib dib;
  std::string reason;
  if (!readDib(bmi, bits, usage, nullptr, dib, reason)) return nullptr;
  const int w = dib.info.bmiHeader.biWidth, h = std::abs(dib.info.bmiHeader.biHeight);
  auto b = std::make_shared<TBitmap>(w, h, pf24bit);
  TCanvas c(b.get());
  StretchDIBits(&c, 0, 0, w, h, 0, 0, w, h, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY);
  return b;
}

bool MetafilePlayer::stretchDib(double x, double y, double w, double h, int sx, int sy, int sw, int sh,
                                std::span<const uint8_t> bmi, std::span<const uint8_t> bits, UINT usage, DWORD rop) {
  const MfObject* pal = dc_.palette ? object(*dc_.palette) : nullptr;
  PlainDib dib;
  std::string reason;
  // A well-formed bitmap that is not drawn here counts as success; other refusals go through fail.
  // This runs before the path and rotation tests, so a malformed bitmap is caught even where
  // nothing would be drawn.
  if (!readDib(bmi, bits, usage, pal ? &pal->palette : nullptr, dib, reason)) return dib.unsupported || fail(reason);
  const Affine m = transform();
  // A bitmap turned by the world transform has no counterpart among the blits: left out.
  if (inPath_ || !m.axisAligned()) return true;
  realise(false, true);
  // Both corners are mapped and rounded, not the size: 10.4 to 20.6 becomes 10 to 21, and blits
  // sharing an edge meet without a gap. A mirroring transform makes a difference negative, which
  // is passed on as it is.
  const PointD a = m.apply({x, y}), b = m.apply({x + w, y + h});
  constexpr double kLimit = 1 << 29;  // differences stay within an int
  const int x0 = int(std::lround(std::clamp(a.x, -kLimit, kLimit))), y0 = int(std::lround(std::clamp(a.y, -kLimit, kLimit)));
  const int x1 = int(std::lround(std::clamp(b.x, -kLimit, kLimit))), y1 = int(std::lround(std::clamp(b.y, -kLimit, kLimit)));
  if (x0 == x1 || y0 == y1 || sw == 0 || sh == 0) return true;
  StretchDIBits(&canvas_, x0, y0, x1 - x0, y1 - y0, sx, sy, sw, sh, dib.bits.data(), &dib.info, DIB_RGB_COLORS, rop);
  return true;
}

}  // namespace vep::gfx::detail

namespace vep::gfx::detail {

// Reads just enough of the header to size it and its colour table; the pixel data is not checked
// against the dimensions. On false, bmi and bits are untouched.
bool splitPackedDib(std::span<const uint8_t> dib, UINT usage, std::span<const uint8_t>& bmi, std::span<const uint8_t>& bits) {
  ByteReader in(dib);
  uint32_t headerSize = 0;
  if (!in.u32(headerSize)) return false;
  uint16_t bitCount = 0;
  uint32_t compression = BI_RGB, clrUsed = 0;
  if (headerSize == kCoreHeader) {
    if (!in.skip(6) || !in.u16(bitCount)) return false;
  } else {
    if (headerSize < 40 || !in.skip(10) || !in.u16(bitCount) || !in.u32(compression) || !in.skip(12) || !in.u32(clrUsed))
      return false;
  }
  uint64_t table = 0;
  if (bitCount <= 8) {
    const uint64_t full = uint64_t(1) << bitCount;
    const uint64_t n = clrUsed == 0 || clrUsed > full ? full : clrUsed;
    // Entry sizes must match those in readDib, or the pixels would start at the wrong byte.
    table = n * (usage == DIB_PAL_COLORS ? 2 : headerSize == kCoreHeader ? 3 : 4);
  } else if (headerSize > kCoreHeader && clrUsed > 0 && clrUsed <= 256) {
    table = uint64_t(clrUsed) * 4;  // an optimisation palette of a true-colour DIB
  }
  if (compression == BI_BITFIELDS && headerSize == 40) table += 12;
  // Summed in 64 bits so a huge headerSize cannot wrap. A 40-byte header at 8 bits with clrUsed 0
  // gives 40 + 1024 = 1064, where bits starts.
  const uint64_t header = uint64_t(headerSize) + table;
  if (header > dib.size()) return false;
  bmi = dib.first(size_t(header));
  bits = dib.subspan(size_t(header));
  return true;
}

}  // namespace vep::gfx::detail
