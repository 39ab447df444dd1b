// Drawing a selection mask over a view: the XOR overlay of a 1-bit mask, the
// marching outline and the shade outside the selection, all through a scaled
// copy of the mask at the view's size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov/mask_scaled.h"
#include "imaging/proc/varadivproc.h"
#include "platform/gdi.h"

namespace {
constexpr int64_t kOne = 16384;  // 1.0 in the 14-bit fixed point of the scale steps

TColor colorOf(const TIERGB& c) { return TColor(int32_t(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16)); }
}  // namespace

TIEMask::Scaled& TIEMask::scaledFor(int dw, int dh, int sx, int sy, int sw, int sh) {
  if (!scaled_) scaled_ = std::make_unique<Scaled>();
  Scaled& s = *scaled_;
  const int rowLen = BitsPerPixel == 1 ? (dw + 7) / 8 : dw;
  if (s.width != dw || s.height != dh || s.depth != BitsPerPixel) {
    s.width = dw, s.height = dh, s.depth = BitsPerPixel, s.rowLen = rowLen;
    s.bits.assign(size_t(rowLen) * size_t(dh), 0);
  } else {
    // The buffer is kept for the size; its contents follow the mask and the
    // source rectangle of this drawing.
    std::fill(s.bits.begin(), s.bits.end(), 0);
  }
  s.xstep = std::max<int64_t>(int64_t(double(sw) / dw * double(kOne)), 1);
  s.ystep = std::max<int64_t>(int64_t(double(sh) / dh * double(kOne)), 1);
  s.srcX = sx, s.srcY = sy;
  // Held to the destination (an empty span when the box lies outside it), so
  // that a far-off source rectangle cannot wrap into it.
  s.firstCol = int(std::clamp<int64_t>((int64_t(X1) - sx) * kOne / s.xstep, 0, dw));
  s.lastCol = int(std::clamp<int64_t>((int64_t(X2) - sx + 1) * kOne / s.xstep + 1, -1, dw - 1));
  s.firstRow = int(std::clamp<int64_t>((int64_t(Y1) - sy) * kOne / s.ystep, 0, dh));
  s.lastRow = int(std::clamp<int64_t>((int64_t(Y2) - sy + 1) * kOne / s.ystep + 1, -1, dh - 1));
  for (int y = s.firstRow; y <= s.lastRow; ++y) {
    const int64_t my = std::min<int64_t>(s.sourceRow(y), Height - 1);
    if (my < 0) continue;
    const uint8_t* from = GetScanline(int(my));
    uint8_t* to = s.bits.data() + size_t(rowLen) * size_t(y);
    for (int x = s.firstCol; x <= s.lastCol; ++x) {
      const int64_t mx = s.sourceColumn(x);
      if (mx < 0 || mx >= Width) continue;
      if (BitsPerPixel == 1) {
        if (IEGetBit(from, mx)) IESetBit(to, x, 1);
      } else {
        to[x] = from[mx];
      }
    }
  }
  return s;
}

void TIEMask::DrawXor(TCanvas* Canvas, int XDest, int YDest, int DestWidth, int DestHeight, int XSrc, int YSrc,
                      int SrcWidth, int SrcHeight) {
  if (!Canvas || !Bits || BitsPerPixel != 1 || IsEmpty()) return;
  // A monochrome bitmap of the mask (rows top first, so the source rectangle
  // needs no flipping) blitted with black for 0 and white for 1, as the mask's
  // colour table says: XOR with white inverts the selected pixels.
  TBitmap plane(Width, Height, pf1bit);
  for (int y = 0; y < Height; ++y) std::memcpy(plane.ScanLine(y), GetScanline(y), size_t(RowLen));
  HDC memory = CreateCompatibleDC(nullptr);
  SelectObject(memory, plane.Handle());
  HDC dc = Canvas->Handle();
  const int saved = SaveDC(dc);
  SetTextColor(dc, 0x000000);
  SetBkColor(dc, 0xFFFFFF);
  StretchBlt(dc, XDest, YDest, DestWidth, DestHeight, memory, XSrc, YSrc, SrcWidth, SrcHeight, SRCINVERT);
  RestoreDC(dc, saved);
  DeleteDC(memory);
}

void TIEMask::DrawOutline(TCanvas* Canvas, int XDest, int YDest, int DestWidth, int DestHeight, int SrcX, int SrcY,
                          int SrcWidth, int SrcHeight, int Phase, TColor Color1, TColor Color2, TRect* Rect) {
  if (!Canvas || !Bits || DestWidth < 1 || DestHeight < 1 || SrcWidth < 1 || SrcHeight < 1 || IsEmpty()) return;
  const TColor c1 = colorOf(IEColorToIERGB(Color1)), c2 = colorOf(IEColorToIERGB(Color2));
  const Scaled& s = scaledFor(DestWidth, DestHeight, SrcX, SrcY, SrcWidth, SrcHeight);
  // Screen positions in 64 bits: a view placed near the end of the int range
  // draws (and reports) only what an int can address.
  auto screen = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  if (Rect)
    *Rect = TRect(screen(int64_t(XDest) + s.firstCol + 1), screen(int64_t(YDest) + s.firstRow + 1),
                  screen(int64_t(XDest) + s.lastCol - 1), screen(int64_t(YDest) + s.lastRow - 1));
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetMode(pmCopy);
  const bool reachesRight = int64_t(SrcX) + SrcWidth >= Width;
  const bool reachesBottom = int64_t(SrcY) + SrcHeight >= Height;
  auto bordersClear = [&s](int x, int y) {
    for (int ny = y - 1; ny <= y + 1; ++ny)
      for (int nx = x - 1; nx <= x + 1; ++nx)
        if (!s.at(nx, ny)) return true;
    return false;
  };
  for (int y = s.firstRow; y <= s.lastRow; ++y) {
    for (int x = s.firstCol; x <= s.lastCol; ++x) {
      if (!s.at(x, y)) continue;
      bool draw;
      if (x == s.firstCol)
        draw = s.sourceColumn(x) <= X1;
      else if (x == s.lastCol)
        draw = s.sourceColumn(x) >= X2 || reachesRight;
      else if (y == s.firstRow)
        draw = s.sourceRow(y) <= Y1;
      else if (y == s.lastRow)
        draw = s.sourceRow(y) >= Y2 || reachesBottom;
      else
        draw = bordersClear(x, y);
      if (!draw) continue;
      const int64_t px = int64_t(XDest) + x, py = int64_t(YDest) + y;
      if (px != screen(px) || py != screen(py)) continue;
      Canvas->SetPixels(int(px), int(py), ((px + py + Phase) & 4) != 0 ? c1 : c2);
    }
  }
}

void TIEMask::DrawOutsideShade(TBitmap* Bitmap, int XDest, int YDest, int DestWidth, int DestHeight, int SrcX,
                               int SrcY, int SrcWidth, int SrcHeight, int Opacity, TColor Color) {
  if (!Bitmap || Bitmap->PixelFormat() != pf24bit || !Bits || IsEmpty()) return;
  if (DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return;
  // A view starting left of or above the bitmap: drop the hidden part, keeping
  // the scale. False when nothing of it is left. In 64 bits, so that far-off
  // views never wrap; a source start past the int range lies beyond the mask
  // all the same.
  auto clip = [](int& dest, int& destLen, int& src, int& srcLen) {
    if (dest >= 0) return true;
    const int64_t visible = int64_t(destLen) + dest;
    if (visible <= 0) return false;
    // Less than srcLen: the hidden part is shorter than the whole.
    const auto shift = int64_t(std::nearbyint(double(-int64_t(dest)) * srcLen / destLen));
    destLen = int(visible);
    src = int(std::min<int64_t>(int64_t(src) + shift, INT32_MAX));
    srcLen -= int(shift);
    dest = 0;
    return true;
  };
  if (!clip(XDest, DestWidth, SrcX, SrcWidth) || !clip(YDest, DestHeight, SrcY, SrcHeight)) return;
  if (DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return;
  const Scaled& s = scaledFor(DestWidth, DestHeight, SrcX, SrcY, SrcWidth, SrcHeight);
  const TIERGB c = IEColorToIERGB(Color);
  const double w = Opacity / 255.0;
  const int rows = int(std::min<int64_t>(DestHeight, int64_t(Bitmap->Height()) - YDest));
  const int cols = int(std::min<int64_t>(DestWidth, int64_t(Bitmap->Width()) - XDest));
  for (int y = 0; y < rows; ++y) {
    uint8_t* row = Bitmap->ScanLine(YDest + y) + size_t(XDest) * 3;
    for (int x = 0; x < cols; ++x) {
      if (s.at(x, y)) continue;
      uint8_t* p = row + size_t(x) * 3;
      if (Opacity == -1) {
        if ((x & 1) == (y & 1)) p[0] = p[1] = p[2] = 97;
        continue;
      }
      p[0] = uint8_t(int(w * c.b + (1 - w) * p[0]));
      p[1] = uint8_t(int(w * c.g + (1 - w) * p[1]));
      p[2] = uint8_t(int(w * c.r + (1 - w) * p[2]));
    }
  }
}
