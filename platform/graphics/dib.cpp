// Device-independent bitmaps: DIB sections, drawing raw DIB rows to a context
// and reading a bitmap's rows out as a DIB.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/graphics/internal.h"

using namespace vep::gfx::detail;

namespace {

// A caller's header and rows, checked once. Rows are addressed top first
// whatever their order in memory.
struct DibView {
  int width = 0;
  int height = 0;
  int bits = 0;
  bool bottomUp = true;
  int stride = 0;
  const uint8_t* data = nullptr;
  // Rows present in data, as top-first indexes [first, first + count).
  int first = 0;
  int count = 0;
  std::vector<PALETTEENTRY> palette;

  const uint8_t* row(int y) const {
    if (y < first || y >= first + count) return nullptr;
    // Rows of a bottom-up band start at its lowest row.
    const int index = bottomUp ? first + count - 1 - y : y - first;
    return data + size_t(index) * size_t(stride);
  }
};

bool supportedBits(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

TPixelFormat formatOfBits(int bits) {
  switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return pf15bit;
    case 24: return pf24bit;
    default: return pf32bit;
  }
}

// The header's size, format and colour table; false for what GDI refuses too.
bool readHeader(const BITMAPINFO* info, UINT usage, DibView& v) {
  if (!info || usage != DIB_RGB_COLORS) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 ||
      h.biCompression != BI_RGB || !supportedBits(h.biBitCount))
    return false;
  if (h.biHeight == INT32_MIN) return false;
  const int64_t stride = DibRowBytes(h.biWidth, h.biBitCount);
  if (stride <= 0) return false;
  v.width = h.biWidth;
  v.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  v.bits = h.biBitCount;
  v.bottomUp = h.biHeight > 0;
  v.stride = int(stride);
  if (v.bits <= 8) {
    const DWORD full = DWORD(1) << v.bits;
    const DWORD n = h.biClrUsed == 0 || h.biClrUsed > full ? full : h.biClrUsed;
    // The table follows the header; read byte-wise so a caller's shorter record
    // (header plus the entries it uses) is read only as far as it reaches.
    const auto* table = reinterpret_cast<const uint8_t*>(&info->bmiHeader) + h.biSize;
    v.palette.resize(full);
    for (DWORD i = 0; i < n; ++i) {
      RGBQUAD q;
      std::memcpy(&q, table + i * sizeof(RGBQUAD), sizeof q);
      v.palette[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
  }
  return true;
}

// The rows of v as a top-first bitmap of their own format (rows not present stay
// as a new bitmap starts).
void toBitmap(const DibView& v, TBitmap& b) {
  b.SetPixelFormat(formatOfBits(v.bits));
  b.SetSize(v.width, v.height);
  if (!v.palette.empty()) b.SetPaletteEntries(0, int(v.palette.size()), v.palette.data());
  const size_t bytes = size_t(std::min(v.stride, b.RowBytes()));
  for (int y = v.first; y < v.first + v.count; ++y) std::memcpy(b.ScanLine(y), v.row(y), bytes);
}

// Draws source rectangle (sx, sy, sw, sh), in top-first rows of v, to the context.
bool drawDib(HDC dc, int x, int y, int w, int h, const DibView& v, int sx, int sy, int sw, int sh, DWORD rop) {
  if (rop == SRCCOPY && (v.bits == 24 || v.bits == 32)) {
    RowReader rows{v.width, v.height, v.bits, [&v](int row) { return v.row(row); }};
    if (trueColourCopy(*dc, x, y, w, h, rows, sx, sy, sw, sh)) return true;
  }
  TBitmap source;
  toBitmap(v, source);
  TCanvas from(&source);
  return StretchBlt(dc, x, y, w, h, &from, sx, sy, sw, sh, rop);
}

}  // namespace

int DibRowBytes(int width, int bitsPerPixel) {
  if (width < 0 || bitsPerPixel <= 0) return 0;
  const int64_t bytes = ((int64_t(width) * bitsPerPixel + 31) / 32) * 4;
  return bytes > INT32_MAX ? 0 : int(bytes);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD) {
  if (bits) *bits = nullptr;
  DibView v;
  if (section || !readHeader(info, usage, v)) return nullptr;
  std::unique_ptr<TBitmap> bitmap;
  try {
    bitmap = std::make_unique<TBitmap>(v.width, v.height, formatOfBits(v.bits));
  } catch (const EOutOfMemory&) {
    return nullptr;
  }
  if (!v.palette.empty()) bitmap->SetPaletteEntries(0, int(v.palette.size()), v.palette.data());
  bitmap->SetBottomUp(v.bottomUp);
  // A new section reads as zeros.
  std::memset(bitmap->Bits(), 0, size_t(bitmap->RowBytes()) * size_t(v.height));
  GdiObject* o = newObject(ObjectKind::Bitmap);
  o->ownedBitmap = std::move(bitmap);
  o->bitmap = o->ownedBitmap.get();
  if (bits) *bits = o->bitmap->Bits();
  return o->handle;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  DibView v;
  if (!dc || !bits || !readHeader(info, usage, v) || width > INT32_MAX || height > INT32_MAX) return 0;
  if (startScan >= UINT(v.height) || lines == 0) return 0;
  const int band = int(std::min<int64_t>(lines, int64_t(v.height) - startScan));
  v.data = static_cast<const uint8_t*>(bits);
  // The band of scan lines given, as top-first rows.
  v.first = v.bottomUp ? v.height - int(startScan) - band : int(startScan);
  v.count = band;
  int w = int(width), h = int(height);
  // The source rectangle's top row: ySrc names its lowest row in a bottom-up DIB.
  int64_t top = v.bottomUp ? int64_t(v.height) - ySrc - h : ySrc;
  // Only the rows of the band are drawn; the rest of the destination stays.
  int64_t from = std::max<int64_t>(top, v.first), to = std::min<int64_t>(top + h, v.first + v.count);
  if (from >= to) return band;
  const int dy = int(from - top);
  drawDib(dc, xDest, yDest + dy, w, int(to - from), v, xSrc, int(from), w, int(to - from), SRCCOPY);
  return band;
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  DibView v;
  if (!dc || !bits || !readHeader(info, usage, v)) return 0;
  v.data = static_cast<const uint8_t*>(bits);
  v.first = 0;
  v.count = v.height;
  // A negative source height mirrors; the rectangle still spans the same rows.
  const int64_t top = v.bottomUp ? int64_t(v.height) - ySrc - srcHeight : ySrc;
  if (top < INT32_MIN || top > INT32_MAX) return 0;
  drawDib(dc, xDest, yDest, destWidth, destHeight, v, xSrc, int(top), srcWidth, srcHeight, rop);
  return v.height;
}

int GetDIBits(HDC, HBITMAP bitmap, UINT startScan, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  TBitmap* b = BitmapOfHandle(bitmap);
  if (!b || !info || usage != DIB_RGB_COLORS) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (!bits) {
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = b->Width();
    h.biHeight = b->Height();
    h.biPlanes = 1;
    if (h.biBitCount == 0) h.biBitCount = uint16_t(b->BitsPerPixel() == 15 ? 16 : b->BitsPerPixel());
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(DibRowBytes(b->Width(), h.biBitCount)) * DWORD(b->Height());
    return b->Height();
  }
  if (h.biCompression != BI_RGB || !supportedBits(h.biBitCount) || h.biWidth != b->Width() ||
      (h.biHeight != b->Height() && h.biHeight != -b->Height()))
    return 0;
  if (startScan >= UINT(b->Height()) || lines == 0) return 0;
  const int count = int(std::min<int64_t>(lines, int64_t(b->Height()) - startScan));
  TBitmap converted;
  converted.Assign(b);
  converted.SetBottomUp(false);
  converted.SetPixelFormat(formatOfBits(h.biBitCount));
  const int stride = DibRowBytes(b->Width(), h.biBitCount);
  const bool bottomUp = h.biHeight > 0;
  auto* out = static_cast<uint8_t*>(bits);
  const size_t bytes = size_t(std::min(stride, converted.RowBytes()));
  for (int i = 0; i < count; ++i) {
    // Scan line startScan + i, counted from the bottom of a bottom-up DIB.
    const int line = int(startScan) + i;
    const int y = bottomUp ? b->Height() - 1 - line : line;
    std::memcpy(out + size_t(i) * size_t(stride), converted.ScanLine(y), bytes);
  }
  // The colour table goes after a plain header, where BITMAPINFO keeps room for it.
  if (h.biBitCount <= 8 && h.biSize == sizeof(BITMAPINFOHEADER)) {
    std::vector<PALETTEENTRY> pal(size_t(converted.PaletteSize()));
    converted.GetPaletteEntries(0, int(pal.size()), pal.data());
    auto* table = reinterpret_cast<uint8_t*>(&info->bmiHeader) + h.biSize;
    for (size_t i = 0; i < pal.size(); ++i) {
      const RGBQUAD q{pal[i].peBlue, pal[i].peGreen, pal[i].peRed, 0};
      std::memcpy(table + i * sizeof(RGBQUAD), &q, sizeof q);
    }
  }
  return count;
}
