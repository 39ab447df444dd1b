// TIEDibbitmap (a bottom-up DIB section selected into its own memory context,
// so that GDI-style drawing lands in its rows), TIEWorkBitmap (plain rows for
// intermediate results), and TIEBitmap's copy from a TIEDibbitmap.
#include <algorithm>
#include <cstring>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "platform/gdi.h"

TIEDibbitmap::~TIEDibbitmap() { FreeDIB(); }

bool TIEDibbitmap::AllocateDIB(int Width_, int Height_, int BitCount_) {
  if (Width_ == 0 || Height_ == 0) return false;
  FreeDIB();
  Width = Width_;
  Height = Height_;
  BitCount = BitCount_;
  RowLen = IEBitmapRowLen(Width_, BitCount_, 32);
  // Only 1 and 24 bits have a layout here; a negative side or a row length
  // beyond 32 bits gets no pixel memory.
  if ((BitCount_ != 1 && BitCount_ != 24) || Width_ < 0 || Height_ < 0 || RowLen <= 0) return false;
  DC = CreateCompatibleDC(nullptr);
  if (!DC) return false;
  // A positive height makes the section bottom-up: row 0 is the last row in memory.
  BITMAPINFO header;
  header.bmiHeader.biWidth = Width_;
  header.bmiHeader.biHeight = Height_;
  header.bmiHeader.biBitCount = uint16_t(BitCount_);
  header.bmiHeader.biSizeImage = DWORD(int64_t(RowLen) * Height_);
  // A 1-bit bitmap comes with the colour table black, white.
  header.bmiColors[0] = RGBQUAD{0, 0, 0, 0};
  header.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
  header.bmiHeader.biClrUsed = BitCount_ == 1 ? 2 : 0;
  void* bits = nullptr;
  DIB = CreateDIBSection(DC, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!DIB || !bits) {
    FreeDIB();
    Width = Width_, Height = Height_, BitCount = BitCount_, RowLen = IEBitmapRowLen(Width_, BitCount_, 32);
    return false;
  }
  SelectObject(DC, DIB);
  Bits = static_cast<uint8_t*>(bits);
  return true;
}

void TIEDibbitmap::FreeDIB() {
  // The context goes first: a bitmap still selected into a context cannot be deleted.
  if (DC) DeleteDC(DC);
  if (DIB) DeleteObject(DIB);
  DC = nullptr;
  DIB = nullptr;
  Bits = nullptr;
  Width = Height = BitCount = 0;
}

void* TIEDibbitmap::GetScanline(int Row) {
  if (!Bits || Row < 0 || Row >= Height) return nullptr;
  return Bits + size_t(RowLen) * size_t(Height - Row - 1);
}

TIEPixelFormat TIEDibbitmap::GetPixelFormat() {
  return BitCount == 1 ? ie1g : BitCount == 24 ? ie24RGB : ieNoFormat;
}

bool TIEDibbitmap::Allocate(int Width_, int Height_, TIEPixelFormat PixelFormat) {
  if (PixelFormat == ie1g) return AllocateDIB(Width_, Height_, 1);
  if (PixelFormat == ie24RGB) return AllocateDIB(Width_, Height_, 24);
  return false;
}

void TIEDibbitmap::Assign(TObject* Source) {
  auto* src = dynamic_cast<TIEDibbitmap*>(Source);
  if (!src || src == this) return;
  if (!src->Bits) {
    // A source without pixels (never allocated, or its allocation failed) is
    // copied as what it is, an empty bitmap, as TIEBitmap's Assign copies an
    // empty one: keeping the old pixels would leave this holding a picture
    // its source never had, and no memory that was not obtained is read.
    FreeDIB();
    return;
  }
  if (AllocateDIB(src->Width, src->Height, src->BitCount))
    std::memcpy(Bits, src->Bits, size_t(RowLen) * size_t(Height));
}

// ---------------------------------------------------------------------------

TIEWorkBitmap::TIEWorkBitmap(int Width_, int Height_, int BitCount_) {
  if (Width_ > 0 && Height_ > 0) Allocate(Width_, Height_, BitCount_);
}

TIEWorkBitmap::~TIEWorkBitmap() { FreeBits(); }

void TIEWorkBitmap::Allocate(int Width_, int Height_, int BitCount_) {
  if (Width_ == Width && Height_ == Height && BitCount_ == BitCount) return;
  FreeBits();
  Width = Width_;
  Height = Height_;
  BitCount = BitCount_;
  RowLen = IEBitmapRowLen(Width_, BitCount_, 32);
  if (RowLen > 0 && Height_ > 0 && BitCount_ > 0) Bits = IEBlockAlloc(int64_t(RowLen) * Height_);
  // Cleared whatever the block's origin: a few bytes a row, on rows about to be written anyway.
  IEClearRowPadding(Bits, Height_, RowLen, Width_, BitCount_);
}

void TIEWorkBitmap::FreeBits() {
  if (Bits) IEBlockFree(Bits);
  Bits = nullptr;
  Width = Height = BitCount = RowLen = 0;
}

void* TIEWorkBitmap::GetScanline(int Row) {
  if (!Bits || Row < 0 || Row >= Height) return nullptr;
  return static_cast<uint8_t*>(Bits) + size_t(RowLen) * size_t(Height - Row - 1);
}

// ---------------------------------------------------------------------------

void TIEBitmap::CopyFromTIEDibbitmap(TIEDibbitmap* Source) {
  if (!Source || !Source->Bits) return;
  const int bits = Source->BitCount;
  if (bits != 1 && bits != 8 && bits != 24) return;
  if (Location == ieTBitmap) {
    if (bits == 8) return;  // the DIB bitmap itself never holds 8 bits
    prepareTBitmap(Source->Width, Source->Height, bits == 1 ? ie1g : ie24RGB);
  } else if (!Allocate(Source->Width, Source->Height, bits == 1 ? ie1g : bits == 8 ? ie8g : ie24RGB)) {
    return;
  }
  const TIEAccessMode saved = AccessMode;
  AccessMode = iemWrite;
  const size_t len = size_t(std::min(Source->RowLen, rowLen_));
  for (int y = 0; y < height_; ++y) std::memcpy(GetScanline(y), Source->GetScanline(y), len);
  UnmapAllRows();
  AccessMode = saved;
}
