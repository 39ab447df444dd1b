// TIEBitmap storage inside a toolkit TBitmap (location ieTBitmap): allocation,
// the row table, re-reading after outside changes, encapsulation of a
// caller's bitmap, and copies from toolkit bitmaps in any of their formats.
#include <algorithm>
#include <cstring>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/toolkit.h"
#include "imaging/proc/varadivproc.h"
#include "platform/graphics.h"

namespace {
// Toolkit pixel format that holds a library format, pfCustom when none does.
TPixelFormat toolkitFormatOf(TIEPixelFormat pf) {
  switch (pf) {
    case ie1g: return pf1bit;
    case ie8p:
    case ie8g: return pf8bit;
    case ie24RGB: return pf24bit;
    case ie32RGB: return pf32bit;
    default: return pfCustom;
  }
}

const char* refusalOf(TIEPixelFormat pf) {
  switch (pf) {
    case ie32f: return "ie32f pixel format not allowed when Location=ieTBitmap Please set TVaradIvView.LegacyBitmap=false.";
    case ieCMYK: return "ieCMYK pixel format not allowed when Location=ieTBitmap. Please set TVaradIvView.LegacyBitmap=false.";
    case ieRGB48: return "ieRGB48 pixel format not allowed when Location=ieTBitmap Please set TVaradIvView.LegacyBitmap=false.";
    case ieCIELab: return "ieCIELab pixel format not allowed when Location=ieTBitmap Please set TVaradIvView.LegacyBitmap=false.";
    default: return nullptr;
  }
}

// Pixel formats whose rows the bitmap can address in place.
bool addressable(TPixelFormat pf) { return pf == pf1bit || pf == pf8bit || pf == pf24bit || pf == pf32bit; }
}  // namespace

bool TIEBitmap::allocateTBitmap(int64_t size) {
  int64_t physical = IEGetPhysicalMemory(false);
  if (physical > 0 && size > physical) return false;  // an unknown amount refuses nothing
  if (!TBitmapEncapsulated || !bitmap_) {
    if (!TBitmapEncapsulated) delete bitmap_;
    bitmap_ = new TBitmap();
    TBitmapEncapsulated = false;
  }
  try {
    bitmap_->SetSize(1, 1);
    bitmap_->SetPixelFormat(pfDevice);
    if (const char* refusal = refusalOf(pixelFormat_)) throw EInvalidOperation(refusal);
    if (pixelFormat_ == ie16g) {
      // A toolkit bitmap has no 16-bit grey; it keeps 8-bit grey instead.
      palette_.clear();
      paletteLen_ = 0;
      setPixelFormatFields(ie8g);
    }
    bitmap_->SetPixelFormat(toolkitFormatOf(pixelFormat_));
    bitmap_->SetSize(width_, height_);
    if (pixelFormat_ == ie8g) IESetGrayColorTable(*bitmap_);
    buildRowTable();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TIEBitmap::releaseTBitmap() {
  if (!TBitmapEncapsulated) delete bitmap_;
  bitmap_ = nullptr;
}

void TIEBitmap::buildRowTable() {
  rowTable_.clear();
  if (!bitmap_) return;
  rowTable_.reserve(size_t(std::max(bitmap_->Height(), 0)));
  for (int y = 0; y < bitmap_->Height(); ++y) rowTable_.push_back(bitmap_->ScanLine(y));
}

void TIEBitmap::UpdateFromTBitmap() {
  if (!bitmap_) return;
  // An image converted to no format stays so while its toolkit bitmap stays
  // 0 x 0: no toolkit format reads back as ieNoFormat.
  if (pixelFormat_ == ieNoFormat && width_ == 0 && height_ == 0 && bitmap_->Width() == 0 && bitmap_->Height() == 0)
    return;
  TPixelFormat tpf = bitmap_->PixelFormat();
  if (!addressable(tpf) && !bitmap_->Empty()) {
    // Rows of 4, 15 or 16 bits, or of a device format, cannot be read as any
    // library format: make them 24-bit rather than read past their ends.
    bitmap_->SetPixelFormat(pf24bit);
    tpf = pf24bit;
  }
  TIEPixelFormat pf = ie24RGB;
  switch (tpf) {
    case pf1bit: pf = ie1g; break;
    case pf8bit: pf = (isAlphaChannel_ || IEIsGrayColorTable(*bitmap_)) ? ie8g : ie8p; break;
    case pf32bit: pf = ie32RGB; break;
    default: pf = ie24RGB; break;
  }
  if (bitmap_->Width() != width_ || bitmap_->Height() != height_ || pf != pixelFormat_) {
    width_ = bitmap_->Width();
    height_ = bitmap_->Height();
    setPixelFormatFields(pf);
    if (alphaChannel_ && (alphaChannel_->GetWidth() != width_ || alphaChannel_->GetHeight() != height_)) {
      // Its old content does not fit the new size; a new channel is opaque.
      alphaChannel_->Allocate(width_, height_, ie8g);
      alphaChannel_->Fill(255);
    }
    buildRowTable();
  }
  if (height_ > 0 && (rowTable_.empty() || bitmap_->ScanLine(0) != rowTable_[0])) buildRowTable();
  if (pixelFormat_ == ie8p) {
    // Copied here rather than through the palette setters: those would come
    // back through the getters to this very routine.
    if (palette_.size() != 256) palette_.assign(256, TIERGB{});
    paletteLen_ = 256;
    PALETTEENTRY entries[256];
    int n = bitmap_->GetPaletteEntries(0, 256, entries);
    for (int i = 0; i < n; ++i) palette_[size_t(i)] = TIERGB{entries[i].peBlue, entries[i].peGreen, entries[i].peRed};
  } else if (!palette_.empty()) {
    palette_.clear();
    paletteLen_ = 0;
  }
}

void TIEBitmap::EncapsulateTBitmap(TBitmap* Bitmap, bool FreeFirst) {
  if (FreeFirst) FreeImage(true);
  if (!Bitmap) return;
  if (bitmap_ != Bitmap) {
    UnmapAllRows();
    fileBuffer_->DeAllocate();
    freeMemory();
    releaseTBitmap();
  }
  bitmap_ = Bitmap;
  TBitmapEncapsulated = true;
  Location = ieTBitmap;
  // Force a fresh reading of size, format and rows.
  width_ = height_ = -1;
  UpdateFromTBitmap();
}

TBitmap* TIEBitmap::GetTBitmap() {
  SetLocation(ieTBitmap);
  return Location == ieTBitmap ? bitmap_ : nullptr;
}

TCanvas* TIEBitmap::GetCanvas() {
  if (Location == ieMemory || Location == ieFile) SetLocation(ieTBitmap);
  // Our canvas has no world transform to reset, so nothing else to prepare.
  return Location == ieTBitmap && bitmap_ ? bitmap_->Canvas() : nullptr;
}

void TIEBitmap::SyncTBitmapPalette() {
  if (Location != ieTBitmap || !bitmap_ || paletteLen_ <= 0) return;
  std::vector<PALETTEENTRY> entries(static_cast<size_t>(paletteLen_));
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i] = PALETTEENTRY{palette_[i].r, palette_[i].g, palette_[i].b, 0};
  bitmap_->SetPaletteEntries(0, paletteLen_, entries.data());
}

void TIEBitmap::prepareTBitmap(int width, int height, TIEPixelFormat pf) {
  if (!bitmap_) {
    bitmap_ = new TBitmap();
    TBitmapEncapsulated = false;
  }
  UnmapAllRows();
  fileBuffer_->DeAllocate();
  freeMemory();
  width_ = width;
  height_ = height;
  bitmap_->SetSize(1, 1);
  bitmap_->SetPixelFormat(toolkitFormatOf(pf));
  bitmap_->SetSize(width_, height_);
  if (pf == ie8g) IESetGrayColorTable(*bitmap_);
  if (pf == ie8p) {
    palette_.assign(256, TIERGB{});
    paletteLen_ = 256;
  }
  setPixelFormatFields(pf);
  buildRowTable();
}

void TIEBitmap::setSizeOfTBitmap(int newWidth, int newHeight) {
  if (!bitmap_) {
    bitmap_ = new TBitmap();
    TBitmapEncapsulated = false;
    if (TPixelFormat tpf = toolkitFormatOf(pixelFormat_); tpf != pfCustom) bitmap_->SetPixelFormat(tpf);
  }
  // The toolkit bitmap keeps the overlapping pixels itself.
  bitmap_->SetSize(std::max(newWidth, 0), std::max(newHeight, 0));
  width_ = -1;  // re-read everything from the toolkit bitmap
  UpdateFromTBitmap();
}

void TIEBitmap::CopyFromTBitmap(TBitmap* Bitmap) {
  if (!Bitmap) return;
  if (Location == ieTBitmap) {
    if (!bitmap_) {
      bitmap_ = new TBitmap();
      TBitmapEncapsulated = false;
    }
    TPixelFormat spf = Bitmap->PixelFormat();
    if (spf != pf1bit && spf != pf24bit && spf != pf32bit) Bitmap->SetPixelFormat(pf24bit);
    IECopyTBitmap(Bitmap, bitmap_);
    width_ = -1;
    UpdateFromTBitmap();
    Full = false;
    return;
  }
  TPixelFormat spf = Bitmap->PixelFormat();
  int w = Bitmap->Width(), h = Bitmap->Height();
  TIEPixelFormat pf = ieNoFormat;
  switch (spf) {
    case pf1bit: pf = Bitmap->Monochrome() ? ie1g : ie8p; break;
    case pf4bit:
    case pf8bit: pf = ie8p; break;
    case pf15bit:
    case pf16bit:
    case pf24bit: pf = ie24RGB; break;
    case pf32bit: pf = ie32RGB; break;
    default: return;  // device and custom formats have no rows to read
  }
  if (!Allocate(w, h, pf)) return;
  if (pf == ie8p) {
    // Entries the toolkit palette lacks are black; the rest are not touched.
    int count = spf == pf1bit ? 2 : spf == pf4bit ? 16 : 256;
    std::vector<PALETTEENTRY> entries(static_cast<size_t>(count));
    Bitmap->GetPaletteEntries(0, count, entries.data());
    for (int i = 0; i < count; ++i) palette_[size_t(i)] = TIERGB{entries[size_t(i)].peBlue, entries[size_t(i)].peGreen, entries[size_t(i)].peRed};
  }
  TIEAccessMode saved = AccessMode;
  AccessMode = iemWrite;
  size_t direct = size_t(std::min(rowLen_, Bitmap->RowBytes()));
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = Bitmap->ScanLine(y);
    auto* dst = static_cast<uint8_t*>(GetScanline(y));
    switch (spf) {
      case pf1bit:
        if (pf == ie1g) {
          std::memcpy(dst, src, direct);
        } else {
          for (int x = 0; x < w; ++x) dst[x] = (src[x >> 3] & ie::kBitMask1[x & 7]) ? 1 : 0;
        }
        break;
      case pf4bit:
        for (int x = 0; x < w; ++x) dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
        break;
      case pf15bit:
      case pf16bit:
        for (int x = 0; x < w; ++x) {
          unsigned v = unsigned(src[2 * x]) | unsigned(src[2 * x + 1]) << 8;
          TIERGB& p = *reinterpret_cast<TIERGB*>(dst + 3 * x);
          if (spf == pf15bit) {
            p = TIERGB{uint8_t((v & 31) * 8), uint8_t(((v >> 5) & 31) * 8), uint8_t(((v >> 10) & 31) * 8)};
          } else {
            p = TIERGB{uint8_t((v & 31) * 8), uint8_t(((v >> 5) & 63) * 4), uint8_t((v >> 11) * 8)};
          }
        }
        break;
      default: std::memcpy(dst, src, direct); break;
    }
  }
  UnmapAllRows();
  AccessMode = saved;
  Full = false;
}
