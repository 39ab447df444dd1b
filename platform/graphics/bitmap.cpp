// TBitmap: pixel storage, pixel formats, palettes and colour mapping.
#include <algorithm>
#include <cstring>

#include "platform/graphics/internal.h"
#include "platform/sysutils.h"

namespace {

using vep::gfx::detail::ObjectKind;

// Keeps a picture as one block of packed rows plus an optional palette, and translates between
// stored pixel values and colours. Changes of size or format go through reallocate, which rebuilds
// the block and carries the old pixels over. The pixel accessors find their row through memoryRow,
// so callers use picture rows whichever way memory runs. Draw hands the pixels to the blit
// functions through a temporary canvas. Handles and attached canvases refer back to the bitmap, so
// the destructor has to cut those links. Changed sets the modified flag and calls OnChange; the
// single-pixel setters and ScanLine do not call it.
constexpr int kBitsOfFormat[] = {
    32,  // pfDevice: the screen is 32 bits per pixel
    1, 4, 8, 15, 16, 24, 32,
    32,  // pfCustom is kept as 32 bits
};

// The 16 colours of the classic VGA palette, in palette order.
constexpr PALETTEENTRY kVga16[16] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
};

// Rows are padded to whole 32-bit words, and a 15-bit pixel occupies 16 bits. Three pixels at 24
// bits are 72 bits: (72 + 31) / 32 = 3 words, so 12 bytes.
int64_t strideOf(int width, int bits) {
  int64_t rowBits = int64_t(width) * (bits == 15 ? 16 : bits);
  return ((rowBits + 31) / 32) * 4;
}

// A COLORREF has red in its lowest byte, the reverse of the 24 and 32-bit pixel values built by
// ValueOfColor, so the two must not be mixed.
COLORREF rgbOf(const PALETTEENTRY& e) { return COLORREF(e.peRed) | (COLORREF(e.peGreen) << 8) | (COLORREF(e.peBlue) << 16); }

// Bitmaps larger than this are refused rather than allocated (1 GiB of pixels).
constexpr int64_t kMaxBitmapBytes = int64_t(1) << 30;

}  // namespace

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) {
  reallocate(width, height, format, false);
}

TBitmap::~TBitmap() {
  // Detaching edits the list, so walk a copy.
  std::vector<TCanvas*> canvases;
  // After the swap attached_ is empty, so a DetachCanvas call made during the loop finds nothing
  // to remove and cannot disturb the iteration.
  canvases.swap(attached_);
  for (TCanvas* c : canvases) c->SetTarget(nullptr);
  // The handle objects hold a plain pointer to this bitmap, so they must go with it. Both are
  // created on demand and stay null if nobody asked for them.
  if (handle_) vep::gfx::detail::freeObject(handle_);
  if (paletteHandle_) vep::gfx::detail::freeObject(paletteHandle_);
}

// The format value is the index, so the table must keep the order of the TPixelFormat enumeration.
int TBitmap::BitsPerPixel() const { return kBitsOfFormat[format_]; }

void TBitmap::setDefaultPalette() {
  palette_.clear();
  switch (format_) {
    case pf1bit:
      palette_ = {{0, 0, 0, 0}, {255, 255, 255, 0}};
      break;
    case pf4bit:
      palette_.assign(std::begin(kVga16), std::end(kVga16));
      break;
    case pf8bit: {
      // The 16 VGA colours, a 6 x 6 x 6 colour cube, then a grey ramp.
      palette_.assign(std::begin(kVga16), std::end(kVga16));
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b)
            palette_.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51), 0});
      while (palette_.size() < 256) {
        // 16 + 216 = 232 entries exist when the ramp starts, leaving 24 greys: entry 232 gives 0
        // and entry 255 gives 23 * 255 / 23 = 255.
        uint8_t v = uint8_t((palette_.size() - 232) * 255 / 23);
        palette_.push_back({v, v, v, 0});
      }
      break;
    }
    default:
      break;
  }
}

// With keep set, the overlapping top left part of the picture survives, converted to the new
// format if needed; the rest stays filled with set bits. Negative sizes count as 0.
void TBitmap::reallocate(int width, int height, TPixelFormat format, bool keep) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  int bits = kBitsOfFormat[format];
  int64_t stride = strideOf(width, bits);
  int64_t bytes = stride * height;
  // The stride needs its own test: with a height of 0 the byte count is 0 however wide the bitmap
  // is, yet the stride is still narrowed to int below.
  if (stride > kMaxBitmapBytes || bytes > kMaxBitmapBytes)
    throw EOutOfMemory(Format("Bitmap of %d x %d pixels is too large", width, height));

  TBitmap old;
  bool convert = keep && !Empty();
  if (convert) {
    old.width_ = width_;
    old.height_ = height_;
    old.format_ = format_;
    old.stride_ = stride_;
    // Swapping moves the pixels out without a copy. It also leaves bits_ without the old buffer,
    // so filling the new one cannot overwrite pixels still to be read.
    old.bits_.swap(bits_);
    old.palette_ = palette_;
    old.bottomUp_ = bottomUp_;
  }
  // A resize in the same format keeps a custom palette, which the raw copy of indices below relies
  // on.
  bool formatChanged = format != format_ || palette_.empty();
  width_ = width;
  height_ = height;
  format_ = format;
  stride_ = int(stride);
  if (formatChanged) setDefaultPalette();
  if (size_t(bytes) > bits_.capacity()) {
    // A large picture's fresh memory is advised before the fill below first touches it.
    std::vector<uint8_t> fresh;
    fresh.reserve(size_t(bytes));
    vep::detail::adviseHugePages(fresh.data(), bytes);
    bits_.swap(fresh);
  }
  // New pixels start with every bit set, as a WHITENESS fill leaves them.
  bits_.assign(size_t(bytes), 0xFF);
  if (convert) {
    int w = std::min(width_, old.width_), h = std::min(height_, old.height_);
    // Equal formats share palette and layout, so stored values are copied as they are. Two 32-bit
    // formats do too, which keeps the top byte that a trip through COLORREF would clear.
    bool same = old.format_ == format_ || (old.BitsPerPixel() == 32 && BitsPerPixel() == 32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        SetPixelValue(x, y, same ? old.GetPixelValue(x, y) : ValueOfColor(old.GetPixelColor(x, y)));
  }
  Changed();
}

void TBitmap::SetWidth(int v) {
  if (v != width_) SetSize(v, height_);
}

void TBitmap::SetHeight(int v) {
  if (v != height_) SetSize(width_, v);
}

void TBitmap::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  reallocate(width, height, format_, true);
}

void TBitmap::SetPixelFormat(TPixelFormat v) {
  if (v == format_) return;
  // The range must be checked before reallocate, which uses the format as a table index.
  if (v < pfDevice || v > pfCustom) throw EInvalidGraphicOperation("Invalid pixel format");
  reallocate(width_, height_, v, true);
}

void TBitmap::SetHandleType(TBitmapHandleType v) {
  if (v == HandleType()) return;
  SetPixelFormat(v == bmDDB ? pfDevice : pf32bit);
}

bool TBitmap::Monochrome() const {
  // One bit per pixel is not enough: the palette must be black then white. The blits substitute
  // text and background colours only for bitmaps that pass this test.
  return format_ == pf1bit && palette_.size() == 2 && rgbOf(palette_[0]) == 0 && rgbOf(palette_[1]) == 0xFFFFFF;
}

void TBitmap::SetMonochrome(bool v) {
  if (v == Monochrome()) return;
  if (v) {
    SetPixelFormat(pf1bit);
    // SetPixelFormat returns early if the bitmap is already pf1bit, leaving a custom palette in
    // place, so the black and white entries are set here as well.
    palette_ = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    Changed();
  } else {
    SetPixelFormat(pfDevice);
  }
}

// The pointer goes straight into the pixel buffer, so a change of size or format invalidates it.
uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  return bits_.data() + size_t(memoryRow(row)) * size_t(stride_);
}

void TBitmap::SetBottomUp(bool v) {
  if (v == bottomUp_) return;
  // The picture stays; only the order of its rows in memory turns.
  const size_t stride = size_t(stride_);
  // Rows are exchanged in pairs from the outside in; with an odd height the middle row is already
  // in place.
  for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(bits_.begin() + std::ptrdiff_t(size_t(top) * stride),
                     bits_.begin() + std::ptrdiff_t(size_t(top + 1) * stride),
                     bits_.begin() + std::ptrdiff_t(size_t(bottom) * stride));
  bottomUp_ = v;
}

const uint8_t* TBitmap::ScanLine(int row) const {
  return const_cast<TBitmap*>(this)->ScanLine(row);
}

// Returns how many entries were copied, which may be fewer than asked: start 250 with count 10 on
// 256 entries gives 6. A start outside the palette gives 0.
int TBitmap::GetPaletteEntries(int start, int count, PALETTEENTRY* entries) const {
  int n = 0;
  for (int i = start; i >= 0 && i < PaletteSize() && n < count; ++i) entries[n++] = palette_[size_t(i)];
  return n;
}

// Overwrites existing entries but never lengthens the palette. Stored indices stay the same, so
// pixels using a changed entry take its new colour.
int TBitmap::SetPaletteEntries(int start, int count, const PALETTEENTRY* entries) {
  int n = 0;
  for (int i = start; i >= 0 && i < PaletteSize() && n < count; ++i) palette_[size_t(i)] = entries[n++];
  if (n) Changed();
  return n;
}

void TBitmap::SetTransparentMode(TTransparentMode v) {
  if (v == transparentMode_) return;
  transparentMode_ = v;
  if (v == tmAuto) transparentColor_ = clDefault;
  Changed();
}

TColor TBitmap::TransparentColor() const {
  if (transparentMode_ == tmFixed) return transparentColor_;
  if (Empty()) return clDefault;
  // In automatic mode the bottom left pixel decides, so the answer follows later edits of that
  // pixel.
  return TColor(GetPixelColor(0, height_ - 1));
}

void TBitmap::SetTransparentColor(TColor v) {
  transparentColor_ = v;
  transparentMode_ = v == clDefault ? tmAuto : tmFixed;
  Changed();
}

TCanvas* TBitmap::Canvas() {
  if (!canvas_) {
    canvas_ = std::make_unique<TCanvas>(this);
    canvas_->OnChange = [this](TObject*) { Changed(); };
  }
  return canvas_.get();
}

HBITMAP TBitmap::Handle() const {
  if (!handle_) {
    GdiObject* o = vep::gfx::detail::newObject(ObjectKind::Bitmap, false);
    // The object refers to the bitmap itself, not to a copy, so one cached handle serves for the
    // bitmap's whole life.
    o->bitmap = const_cast<TBitmap*>(this);
    handle_ = o->handle;
  }
  return handle_;
}

HPALETTE TBitmap::Palette() const {
  if (palette_.empty()) return nullptr;
  if (!paletteHandle_) {
    GdiObject* o = vep::gfx::detail::newObject(ObjectKind::Palette, false);
    o->bitmap = const_cast<TBitmap*>(this);
    paletteHandle_ = o->handle;
  }
  return paletteHandle_;
}

// Copies the picture and its transparency settings, but not the handles, canvas or attached
// canvases, which belong to each bitmap. The blits use this to snapshot a surface that is both
// source and destination.
void TBitmap::Assign(const TPersistent* Source) {
  auto* src = dynamic_cast<const TBitmap*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  if (src == this) return;
  width_ = src->width_;
  height_ = src->height_;
  format_ = src->format_;
  stride_ = src->stride_;
  bits_ = src->bits_;
  bottomUp_ = src->bottomUp_;
  palette_ = src->palette_;
  transparent_ = src->transparent_;
  transparentMode_ = src->transparentMode_;
  transparentColor_ = src->transparentColor_;
  Changed();
}

void TBitmap::AttachCanvas(TCanvas* c) const {
  if (std::find(attached_.begin(), attached_.end(), c) == attached_.end()) attached_.push_back(c);
}

void TBitmap::DetachCanvas(TCanvas* c) const {
  attached_.erase(std::remove(attached_.begin(), attached_.end(), c), attached_.end());
}

uint32_t TBitmap::GetPixelValue(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* row = bits_.data() + size_t(memoryRow(y)) * size_t(stride_);
  switch (BitsPerPixel()) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 7 - 2 = 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
      // Even columns sit in the high half of the byte, odd columns in the low half.
      return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8:
      return row[x];
    case 15:
    case 16:
      return uint32_t(row[2 * x]) | (uint32_t(row[2 * x + 1]) << 8);
    case 24:
      return uint32_t(row[3 * x]) | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16);
    default: {
      uint32_t v;
      std::memcpy(&v, row + 4 * size_t(x), 4);
      return v;
    }
  }
}

void TBitmap::SetPixelValue(int x, int y, uint32_t v) {
  // Writes outside the bitmap are dropped silently, so callers need not clip first.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* row = bits_.data() + size_t(memoryRow(y)) * size_t(stride_);
  switch (BitsPerPixel()) {
    case 1: {
      uint8_t bit = uint8_t(0x80u >> (x & 7));
      row[x >> 3] = (v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
      break;
    }
    case 4:
      row[x >> 1] = (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | (v & 0x0F)) : uint8_t((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
      break;
    case 8:
      row[x] = uint8_t(v);
      break;
    case 15:
    case 16:
      row[2 * x] = uint8_t(v);
      row[2 * x + 1] = uint8_t(v >> 8);
      break;
    case 24:
      row[3 * x] = uint8_t(v);
      row[3 * x + 1] = uint8_t(v >> 8);
      row[3 * x + 2] = uint8_t(v >> 16);
      break;
    default:
      std::memcpy(row + 4 * size_t(x), &v, 4);
      break;
  }
}

uint32_t TBitmap::ValueOfColor(COLORREF c) const {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (BitsPerPixel()) {
    case 1:
    case 4:
    case 8: {
      uint32_t best = 0;
      // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so the first entry
      // always replaces it. The strict comparison below lets the lowest index win a tie.
      int bestDist = 1 << 30;
      for (size_t i = 0; i < palette_.size(); ++i) {
        int dr = palette_[i].peRed - r, dg = palette_[i].peGreen - g, db = palette_[i].peBlue - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
          bestDist = d;
          best = uint32_t(i);
          if (d == 0) break;
        }
      }
      return best;
    }
    case 15:
      // The low bits are cut off: 255 becomes 31, which ColorOfValue returns as 31 * 8 = 248.
      // Converting 248 again gives 31, so repeated trips do not drift.
      return uint32_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    case 16:
      return uint32_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    default:
      return uint32_t(b | (g << 8) | (r << 16));
  }
}

COLORREF TBitmap::ColorOfValue(uint32_t v) const {
  switch (BitsPerPixel()) {
    case 1:
    case 4:
    case 8:
      // An index beyond the palette reads as black.
      return v < palette_.size() ? rgbOf(palette_[v]) : 0;
    case 15:
      return COLORREF(RGB(int((v >> 10) & 31) * 8, int((v >> 5) & 31) * 8, int(v & 31) * 8));
    case 16:
      return COLORREF(RGB(int((v >> 11) & 31) * 8, int((v >> 5) & 63) * 4, int(v & 31) * 8));
    default:
      return COLORREF(RGB(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)));
  }
}

COLORREF TBitmap::GetPixelColor(int x, int y) const {
  // Tested here as well because GetPixelValue returns 0 outside the bitmap, and value 0 would then
  // be looked up as palette entry 0, which need not be black.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return ColorOfValue(GetPixelValue(x, y));
}

void TBitmap::SetPixelColor(int x, int y, COLORREF c) { SetPixelValue(x, y, ValueOfColor(c)); }

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const {
  if (Empty()) return;
  TBitmap* self = const_cast<TBitmap*>(this);
  TCanvas src(self);
  if (transparent_) {
    COLORREF key = ColorToRGB(TransparentColor());
    TransparentBlt(&canvas, rect.Left, rect.Top, rect.Width(), rect.Height(), &src, 0, 0, width_, height_, key);
  } else {
    // A black-and-white bitmap shows black and white, not the canvas's font and
    // brush colours a monochrome blit would otherwise put in.
    const bool mono = Monochrome();
    // Stored 0 is drawn in the text colour and 1 in the background colour, so black and white are
    // set for the blit and the canvas's previous colours are put back afterwards.
    const COLORREF text = mono ? SetTextColor(&canvas, 0) : 0, back = mono ? SetBkColor(&canvas, 0xFFFFFF) : 0;
    StretchBlt(&canvas, rect.Left, rect.Top, rect.Width(), rect.Height(), &src, 0, 0, width_, height_,
               DWORD(canvas.CopyMode()));
    if (mono) {
      SetTextColor(&canvas, text);
      SetBkColor(&canvas, back);
    }
  }
}

// ---------------------------------------------------------------------------
void TGraphic::SetTransparent(bool v) {
  if (v == transparent_) return;
  transparent_ = v;
  Changed();
}

// Setting true notifies even if the flag was already set; setting false clears it without an
// event.
void TGraphic::SetModified(bool v) {
  if (v)
    Changed();
  else
    modified_ = false;
}

void TGraphic::Changed() {
  // The flag is set before the event, so a handler sees it set and may clear it again.
  modified_ = true;
  if (OnChange) OnChange(this);
}
