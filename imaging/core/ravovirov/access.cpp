// TIEBitmap pixel, palette and alpha access, filling, rectangle copies,
// whole-bitmap copies and state queries. Every row goes through GetScanline,
// so all of it works whatever the storage.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ieinit.h"
#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/unaligned.h"
#include "imaging/proc/varadivproc.h"
#include "platform/graphics.h"

namespace {
uint8_t* rowOf(TIEBitmap& bmp, int y) { return static_cast<uint8_t*>(bmp.GetScanline(y)); }

using ie::detail::load;
using ie::detail::store;

using ie::kBytesPerPixel;

uint32_t packedRGB(const TIERGB& c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

// The stored bytes of one pixel of `pf` for a fill value (a toolkit colour for
// colour formats, a level for grey ones); ie1g and ie32RGB are handled apart.
std::vector<uint8_t> pixelBytes(TIEPixelFormat pf, int64_t v, double exact) {
  TIERGB rgb = IEColorToIERGB(TColor(int32_t(uint32_t(uint64_t(v)))));
  std::vector<uint8_t> px(static_cast<size_t>(kBytesPerPixel[pf]));
  switch (pf) {
    case ie8p:
    case ie8g: px[0] = uint8_t(v); break;
    case ie16g: store(px.data(), uint16_t(v)); break;
    case ie24RGB: store(px.data(), rgb); break;
    case ie32f: store(px.data(), float(exact)); break;
    case ieCMYK: store(px.data(), IERGB2CMYK(packedRGB(rgb))); break;
    case ieRGB48:
      store(px.data(), TIERGB48{uint16_t(rgb.r * 257), uint16_t(rgb.g * 257), uint16_t(rgb.b * 257)});
      break;
    case ieCIELab: store(px.data(), IERGB2CIELab(packedRGB(rgb))); break;
    case ie32RGB: store(px.data(), rgb); px[3] = 0; break;
    default: break;
  }
  return px;
}

bool isWhite(int64_t v) {
  TIERGB c = IEColorToIERGB(TColor(int32_t(uint32_t(uint64_t(v)))));
  return c.r == 255 && c.g == 255 && c.b == 255;
}

// The part of a Width x Height rectangle at (sx, sy) of a src-sized image that
// lands inside a dst-sized image at (dx, dy), cut to both images. The cut moves
// both corners together: clamping each start on its own, as the first design
// did, would copy a start before column 0 to the wrong place and a start beyond
// the far edge into the last column, where the rectangle does not land at all.
// The arithmetic is 64-bit, so far-off positions cut to nothing instead of
// wrapping around.
struct Clip {
  int sx, sy, dx, dy, w, h;
};
bool clipRect(int srcW, int srcH, int dstW, int dstH, Clip& c) {
  auto axis = [](int& sOut, int& dOut, int& nOut, int64_t sLimit, int64_t dLimit) {
    int64_t s = sOut, d = dOut, n = nOut;
    if (s < 0) { d -= s; n += s; s = 0; }
    if (d < 0) { s -= d; n += d; d = 0; }
    n = std::min({n, sLimit - s, dLimit - d});
    if (n <= 0) return false;
    sOut = int(s), dOut = int(d), nOut = int(n);
    return true;
  };
  return axis(c.sx, c.dx, c.w, srcW, dstW) && axis(c.sy, c.dy, c.h, srcH, dstH);
}

// The k-th row of a clipped rectangle to copy. Within one bitmap, a rectangle
// moving down is copied from its bottom row up, so that no row is read after
// it has been overwritten (each row is taken out whole first, so sideways
// overlap needs nothing).
int rowOrder(bool sameBitmap, const Clip& c, int k) { return sameBitmap && c.dy > c.sy ? c.h - 1 - k : k; }
}  // namespace

// ---------------------------------------------------------------------------
// Pixels

uint8_t TIEBitmap::GetPixel8(int X, int Y) { return rowOf(*this, Y)[X]; }
void TIEBitmap::SetPixel8(int X, int Y, uint8_t Value) {
  rowOf(*this, Y)[X] = Value;
  if (Value != 255) Full = false;
}
uint16_t TIEBitmap::GetPixel16(int X, int Y) { return load<uint16_t>(rowOf(*this, Y) + 2 * X); }
void TIEBitmap::SetPixel16(int X, int Y, uint16_t Value) {
  store(rowOf(*this, Y) + 2 * X, Value);
  if (Value != 65535) Full = false;
}
float TIEBitmap::GetPixel32f(int X, int Y) { return load<float>(rowOf(*this, Y) + 4 * X); }
void TIEBitmap::SetPixel32f(int X, int Y, float Value) {
  store(rowOf(*this, Y) + 4 * X, Value);
  if (!(Value >= 1)) Full = false;
}
TIECMYK TIEBitmap::GetPixelCMYK(int X, int Y) { return load<TIECMYK>(rowOf(*this, Y) + 4 * X); }
void TIEBitmap::SetPixelCMYK(int X, int Y, const TIECMYK& Value) { store(rowOf(*this, Y) + 4 * X, Value); }
TIERGB TIEBitmap::GetPixelRGB(int X, int Y) { return load<TIERGB>(rowOf(*this, Y) + 3 * X); }
void TIEBitmap::SetPixelRGB(int X, int Y, const TIERGB& Value) { store(rowOf(*this, Y) + 3 * X, Value); }
TIERGB* TIEBitmap::GetRGBPixelPtr(int X, int Y) { return reinterpret_cast<TIERGB*>(rowOf(*this, Y) + 3 * X); }
TIERGB48 TIEBitmap::GetPixelRGB48(int X, int Y) { return load<TIERGB48>(rowOf(*this, Y) + 6 * X); }
void TIEBitmap::SetPixelRGB48(int X, int Y, const TIERGB48& Value) {
  store(rowOf(*this, Y) + 6 * X, Value);
  if (Value.r != 65535 || Value.g != 65535 || Value.b != 65535) Full = false;
}

TIERGB TIEBitmap::GetPixelAsRGB(int X, int Y) {
  TIEPixelFormat pf = GetPixelFormat();
  if (pf == ieNoFormat) return TIERGB{};
  const uint8_t* row = rowOf(*this, Y);
  switch (pf) {
    case ie1g: {
      uint8_t v = (row[X >> 3] & ie::kBitMask1[X & 7]) ? 255 : 0;
      return TIERGB{v, v, v};
    }
    case ie8p: return GetPaletteColor(row[X]);
    case ie8g: return TIERGB{row[X], row[X], row[X]};
    case ie16g: {
      auto v = uint8_t(load<uint16_t>(row + 2 * X) >> 8);
      return TIERGB{v, v, v};
    }
    case ie24RGB: return load<TIERGB>(row + 3 * X);
    case ie32f: {
      // Trunc(v * 255), low 8 bits; out-of-range and NaN values must not be UB here.
      double f = double(load<float>(row + 4 * X)) * 255.0;
      int64_t t = std::isfinite(f) ? int64_t(std::clamp(f, -9.0e18, 9.0e18)) : 0;
      auto v = uint8_t(uint64_t(t));
      return TIERGB{v, v, v};
    }
    case ieCMYK: {
      TIERGB out;
      IECMYK2RGB(load<uint32_t>(row + 4 * X), out);
      return out;
    }
    case ieRGB48: {
      auto p = load<TIERGB48>(row + 6 * X);
      return TIERGB{uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)};
    }
    case ieCIELab: return IECIELab2RGB(uint32_t(row[3 * X]) | uint32_t(row[3 * X + 1]) << 8 | uint32_t(row[3 * X + 2]) << 16);
    case ie32RGB: return load<TIERGB>(row + 4 * X);
    default: return TIERGB{};
  }
}

uint8_t TIEBitmap::GetAlpha(int X, int Y) {
  if (isAlphaChannel_) return GetPixel8(X, Y);
  return GetAlphaChannel()->GetPixel8(X, Y);
}

void TIEBitmap::SetAlpha(int X, int Y, uint8_t Value) {
  if (isAlphaChannel_) {
    SetPixel8(X, Y, Value);
    return;
  }
  GetAlphaChannel()->SetPixel8(X, Y, Value);
  if (Value != 255) Full = false;
}

// ---------------------------------------------------------------------------
// Palette

TIERGB TIEBitmap::GetPaletteColor(int Index) {
  if (Index >= 0 && Index < paletteLen_ && size_t(Index) < palette_.size()) return palette_[size_t(Index)];
  return TIERGB{};
}

void TIEBitmap::SetPaletteColor(int Index, const TIERGB& Color) {
  if (Index >= 0 && Index < paletteLen_ && size_t(Index) < palette_.size()) palette_[size_t(Index)] = Color;
  SyncTBitmapPalette();
}

void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* Dest) {
  auto* dest = dynamic_cast<TIEBitmap*>(Dest);
  if (!dest || dest == this) return;
  dest->palette_.clear();
  dest->paletteLen_ = 0;
  dest->PaletteColorCount = 256;
  if (paletteLen_ > 0) {
    dest->palette_ = palette_;
    dest->paletteLen_ = paletteLen_;
    dest->PaletteColorCount = PaletteColorCount;
    dest->SyncTBitmapPalette();
  }
}

// ---------------------------------------------------------------------------
// Alpha channel

TIEBitmap* TIEBitmap::GetAlphaChannel() {
  if (isAlphaChannel_) return nullptr;
  if (!alphaChannel_) alphaChannel_ = CreateAlphaChannel(GetWidth(), GetHeight(), Location);
  return alphaChannel_;
}

void TIEBitmap::AttachAlphaChannel(TIEBitmap* Alpha) {
  if (Alpha == this) return;  // a bitmap cannot be its own alpha channel
  alphaChannel_ = Alpha;
  if (Alpha) {
    Alpha->isAlphaChannel_ = true;
    // An alpha channel never has one of its own.
    delete Alpha->alphaChannel_;
    Alpha->alphaChannel_ = nullptr;
  }
}

void TIEBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
  if (isAlphaChannel_ || !alphaChannel_) return;
  if (Merge && GetPixelFormat() == ie24RGB) {
    TIERGB bg = IEColorToIERGB(BackgroundColor);
    const int bgc[3] = {bg.b, bg.g, bg.r};
    int w = std::min(width_, alphaChannel_->GetWidth()), h = std::min(height_, alphaChannel_->GetHeight());
    std::vector<uint8_t> alphaRow(static_cast<size_t>(std::max(w, 0)));
    for (int y = 0; y < h; ++y) {
      std::memcpy(alphaRow.data(), alphaChannel_->GetScanline(y), alphaRow.size());
      uint8_t* row = rowOf(*this, y);
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) {
          uint8_t& p = row[3 * x + c];
          p = ie::blendToward(uint8_t(bgc[c]), p, alphaRow[size_t(x)]);
        }
      }
    }
    UnmapAllRows();
  }
  delete alphaChannel_;
  alphaChannel_ = nullptr;
}

// ---------------------------------------------------------------------------
// Filling

void TIEBitmap::Fill(double Value) {
  TIEPixelFormat pf = GetPixelFormat();  // first: re-reads a toolkit bitmap changed from outside
  if (IsEmpty()) return;
  int64_t v = std::isfinite(Value) ? int64_t(std::clamp(Value, -9.0e18, 9.0e18)) : 0;
  TIEAccessMode saved = AccessMode;
  int h = height_;
  size_t len = size_t(rowLen_);

  if (pf == ie32RGB) {
    // The fourth byte of each pixel stays as it is, so rows are read as well
    // as written, whatever access the caller left set: a file-backed row
    // mapped read-only would drop the fill, one mapped write-only would lose
    // the fourth bytes.
    TIERGB rgb = IEColorToIERGB(TColor(int32_t(uint32_t(uint64_t(v)))));
    AccessMode = iemReadWrite;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = rowOf(*this, y);
      for (int x = 0; x < width_; ++x) store(row + 4 * x, rgb);
    }
    UnmapAllRows();
    AccessMode = saved;
    Full = isWhite(v);
    return;
  }

  std::vector<uint8_t> pattern(len, 0);
  if (pf == ie1g) {
    std::fill(pattern.begin(), pattern.end(), uint8_t(v != 0 ? 255 : 0));
  } else {
    std::vector<uint8_t> px = pixelBytes(pf, v, Value);
    for (int x = 0; x < width_; ++x) std::memcpy(pattern.data() + size_t(x) * px.size(), px.data(), px.size());
  }
  AccessMode = iemWrite;
  for (int y = 0; y < h; ++y) std::memcpy(rowOf(*this, y), pattern.data(), len);
  UnmapAllRows();
  AccessMode = saved;

  // Full tells what the pixels now hold: a value beyond the format's range
  // writes its low byte (word), and when that is all ones (511 in 8-bit grey)
  // the image is full like any other, rather than flagged not full while every
  // pixel is 255.
  switch (pf) {
    case ie1g: Full = v != 0; break;
    case ie8p:
    case ie8g: Full = uint8_t(v) == 255; break;
    case ie16g: Full = uint16_t(v) == 65535; break;
    case ie32f: Full = Value == 1; break;
    default: Full = isWhite(v); break;
  }
}

void TIEBitmap::FillRect(int X1, int Y1, int X2, int Y2, double Value) {
  TIEPixelFormat pf = GetPixelFormat();  // first: re-reads a toolkit bitmap changed from outside
  if (IsEmpty()) return;
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, width_ - 1);
  Y2 = std::min(Y2, height_ - 1);
  if (Y2 < Y1 || X2 < X1) return;
  int64_t v = std::isfinite(Value) ? int64_t(std::clamp(Value, -9.0e18, 9.0e18)) : 0;
  if (pf == ie1g) {
    for (int y = Y1; y <= Y2; ++y) {
      uint8_t* row = rowOf(*this, y);
      for (int x = X1; x <= X2; ++x) IESetBit(row, x, v != 0);
    }
  } else {
    // ie32f stores the truncated value here, unlike Fill.
    std::vector<uint8_t> px = pixelBytes(pf, v, double(v));
    size_t n = pf == ie32RGB ? 3 : px.size();
    size_t stride = size_t(kBytesPerPixel[pf]);
    for (int y = Y1; y <= Y2; ++y) {
      uint8_t* row = rowOf(*this, y);
      for (int x = X1; x <= X2; ++x) std::memcpy(row + size_t(x) * stride, px.data(), n);
    }
  }
  UnmapAllRows();
}

// ---------------------------------------------------------------------------
// Rectangle copies

void TIEBitmap::CopyRectTo(TIEBitmap* Dest, int SrcX, int SrcY, int DestX, int DestY, int Width, int Height) {
  if (!Dest) return;
  TIEPixelFormat spf = GetPixelFormat(), dpf = Dest->GetPixelFormat();  // first: toolkit bitmaps re-read
  if (IsEmpty() || Dest->IsEmpty() || Width <= 0 || Height <= 0) return;
  bool bits = spf == ie1g && dpf == ie1g;
  bool expand = spf == ie1g && dpf == ie24RGB;
  if (!bits && !expand && spf != dpf) return;
  Clip c{SrcX, SrcY, DestX, DestY, Width, Height};
  if (!clipRect(width_, height_, Dest->GetWidth(), Dest->GetHeight(), c)) return;

  // The destination needs read access as well as write: only part of each of
  // its rows changes, and a file-backed row mapped write-only would write back
  // undefined bytes around the rectangle. Within one bitmap both hold.
  TIEAccessMode saved = AccessMode, destSaved = Dest->AccessMode;
  if (Dest != this) AccessMode = iemRead;
  Dest->AccessMode = iemReadWrite;
  // Each source row is copied out first, so a file-backed source row stays
  // valid while the destination row is mapped, and a copy within one bitmap works.
  std::vector<uint8_t> srcRow(static_cast<size_t>(rowLen_));
  size_t bpp = size_t(kBytesPerPixel[spf]);
  for (int k = 0; k < c.h; ++k) {
    int i = rowOrder(Dest == this, c, k);
    std::memcpy(srcRow.data(), GetScanline(c.sy + i), srcRow.size());
    auto* drow = static_cast<uint8_t*>(Dest->GetScanline(c.dy + i));
    if (bits) {
      IECopyBits(drow, srcRow.data(), c.dx, c.sx, c.w, rowLen_);
    } else if (expand) {
      for (int x = 0; x < c.w; ++x) {
        uint8_t v = IEGetBit(srcRow.data(), c.sx + x) ? 255 : 0;
        std::memset(drow + size_t(c.dx + x) * 3, v, 3);
      }
    } else {
      std::memcpy(drow + size_t(c.dx) * bpp, srcRow.data() + size_t(c.sx) * bpp, size_t(c.w) * bpp);
    }
  }
  Dest->UnmapAllRows();
  UnmapAllRows();
  Dest->AccessMode = destSaved;
  AccessMode = saved;
}

void TIEBitmap::MergeAlphaRectTo(TIEBitmap* Dest, int SrcX, int SrcY, int DestX, int DestY, int Width, int Height) {
  if (!Dest || IsEmpty() || Dest->IsEmpty() || Width <= 0 || Height <= 0) return;
  TIEBitmap* src = isAlphaChannel_ ? this : GetAlphaChannel();
  TIEBitmap* dst = Dest->isAlphaChannel_ ? Dest : Dest->GetAlphaChannel();
  Clip c{SrcX, SrcY, DestX, DestY, Width, Height};
  if (!clipRect(src->GetWidth(), src->GetHeight(), dst->GetWidth(), dst->GetHeight(), c)) return;
  std::vector<uint8_t> srcRow(static_cast<size_t>(src->GetRowLen()));
  for (int k = 0; k < c.h; ++k) {
    int i = rowOrder(src == dst, c, k);
    std::memcpy(srcRow.data(), src->GetScanline(c.sy + i), srcRow.size());
    auto* drow = static_cast<uint8_t*>(dst->GetScanline(c.dy + i));
    for (int x = 0; x < c.w; ++x) drow[c.dx + x] = std::max(drow[c.dx + x], srcRow[size_t(c.sx + x)]);
  }
  dst->UnmapAllRows();
  src->UnmapAllRows();
  dst->Full = false;
}

// ---------------------------------------------------------------------------
// Whole-bitmap copies

void TIEBitmap::copyPixelsFrom(TIEBitmap& source) {
  if (fileBuffer_->IsAllocated() && source.fileBuffer_->IsAllocated() && !alignedPixels_ && blockTable_.empty() &&
      !source.alignedPixels_ && source.blockTable_.empty() && rowLen_ == source.rowLen_) {
    UnmapAllRows();
    source.UnmapAllRows();
    source.fileBuffer_->CopyTo(*fileBuffer_, 0, int64_t(rowLen_) * height_);
    return;
  }
  copyRowsFrom(source);
}

void TIEBitmap::Assign(TObject* Source) {
  reallocPending_ = true;
  auto* src = dynamic_cast<TIEBitmap*>(Source);
  if (!src) {
    if (auto* tb = dynamic_cast<TBitmap*>(Source)) CopyFromTBitmap(tb);
    return;
  }
  if (src == this) return;
  TIEPixelFormat pf = src->GetPixelFormat();
  bool toolkitHolds = pf == ie1g || pf == ie8p || pf == ie8g || pf == ie24RGB || pf == ie32RGB;
  if (Location == ieTBitmap && !toolkitHolds && !src->IsEmpty()) {
    // A toolkit bitmap has no rows of this format: keep the copy in memory.
    FreeImage(true);
    Location = ieMemory;
  }
  if (Location == ieTBitmap) {
    if (src->IsEmpty()) return;
    rowAlignment_ = src->rowAlignment_;
    prepareTBitmap(src->GetWidth(), src->GetHeight(), src->GetPixelFormat());
  } else {
    FreeImage(true);
    width_ = src->GetWidth();
    height_ = src->GetHeight();
    pixelFormat_ = pf;
    rowAlignment_ = src->rowAlignment_;
    if (!src->IsEmpty() && !allocateCore()) {
      FreeImage(true);
      pixelFormat_ = pf;
    }
  }
  reallocPending_ = false;
  if (!IsEmpty()) copyPixelsFrom(*src);
  Full = src->Full;
  if (!isAlphaChannel_) {
    if (src->HasAlphaChannel())
      GetAlphaChannel()->Assign(src->alphaChannel_);
    else
      RemoveAlphaChannel(false, clWhite);
  }
  src->CopyPaletteTo(this);
  BWConversion = src->BWConversion;
}

void TIEBitmap::CopyFromTIEBitmap(TIEBitmap* Source) {
  if (!Source || Source == this || Source->IsEmpty()) return;
  reallocPending_ = true;
  TIEPixelFormat pf = Source->GetPixelFormat();
  bool toolkitHolds = pf == ie1g || pf == ie8p || pf == ie8g || pf == ie24RGB || pf == ie32RGB;
  if (Location == ieTBitmap && !toolkitHolds) {
    FreeImage(false);
    Location = ieMemory;
  }
  if (Location == ieTBitmap) {
    prepareTBitmap(Source->GetWidth(), Source->GetHeight(), pf);
  } else {
    FreeImage(false);
    width_ = Source->GetWidth();
    height_ = Source->GetHeight();
    pixelFormat_ = pf;
    if (!allocateCore()) {
      FreeImage(false);
      pixelFormat_ = pf;
    }
  }
  reallocPending_ = false;
  Full = false;
  if (!IsEmpty()) copyPixelsFrom(*Source);
  Source->CopyPaletteTo(this);
}

// ---------------------------------------------------------------------------
// State queries

namespace {
// Calls f on the bytes of each row that hold pixels (row padding left out)
// until it returns false.
template <class F>
bool everyPixelByte(TIEBitmap& bmp, F f) {
  if (bmp.IsEmpty()) return true;
  size_t len = size_t(IEBitmapRowLen(bmp.GetWidth(), bmp.GetBitCount(), 8));
  TIEAccessMode saved = bmp.AccessMode;
  bmp.AccessMode = iemRead;
  bool all = true;
  for (int y = 0; y < bmp.GetHeight() && all; ++y) {
    const auto* row = static_cast<const uint8_t*>(bmp.GetScanline(y));
    all = std::all_of(row, row + len, f);
  }
  bmp.UnmapAllRows();
  bmp.AccessMode = saved;
  return all;
}
}  // namespace

void TIEBitmap::SyncFull() {
  Full = everyPixelByte(*this, [](uint8_t b) { return b == 255; });
}

bool TIEBitmap::IsAllZero() {
  return everyPixelByte(*this, [](uint8_t b) { return b == 0; });
}

bool TIEBitmap::IsGrayScale() {
  TIEPixelFormat pf = GetPixelFormat();
  if (pf == ie8p) {
    for (int i = 0; i < paletteLen_; ++i) {
      const TIERGB& c = palette_[size_t(i)];
      if (c.r != c.g || c.g != c.b) return false;
    }
    return true;
  }
  if (pf != ie24RGB && pf != ieRGB48 && pf != ie32RGB) return true;
  TIEAccessMode saved = AccessMode;
  AccessMode = iemRead;
  bool grey = true;
  for (int y = 0; y < height_ && grey; ++y) {
    const uint8_t* row = rowOf(*this, y);
    for (int x = 0; x < width_ && grey; ++x) {
      if (pf == ieRGB48) {
        auto p = load<TIERGB48>(row + 6 * x);
        grey = p.r == p.g && p.g == p.b;
      } else {
        const uint8_t* p = row + (pf == ie24RGB ? 3 : 4) * x;
        grey = p[0] == p[1] && p[1] == p[2];
      }
    }
  }
  UnmapAllRows();
  AccessMode = saved;
  return grey;
}
