// StretchRectTo: a scaled rectangle of any bitmap into a 24-bit bitmap with
// its alpha, nearest neighbour in 18.14 fixed point, or first resampled by a
// filter. Source positions are 64-bit and only those inside the source
// rectangle and the source are drawn.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/keep_access.h"
#include "imaging/proc/varadivproc.h"

using ie::detail::KeepAccess;

void TIEBitmap::StretchRectTo(TIEBitmap* Dest, int DestX, int DestY, int DestWidth, int DestHeight, int SrcX,
                              int SrcY, int SrcWidth, int SrcHeight, TResampleFilter Filter, uint8_t Opacity) {
  if (!Dest || Dest == this) return;
  TIEPixelFormat pf = GetPixelFormat();
  if (IsEmpty() || Dest->IsEmpty() || Dest->GetPixelFormat() != ie24RGB) return;
  if (DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return;
  const int64_t sw = GetWidth(), sh = GetHeight(), dw = Dest->GetWidth(), dh = Dest->GetHeight();
  // The part of the source rectangle that lies in the source.
  const int64_t left = std::max<int64_t>(SrcX, 0), top = std::max<int64_t>(SrcY, 0);
  const int64_t right = std::min<int64_t>(int64_t(SrcX) + SrcWidth, sw), bottom = std::min<int64_t>(int64_t(SrcY) + SrcHeight, sh);
  if (left >= right || top >= bottom) return;
  bool sourceAlpha = HasAlphaChannel() && !GetAlphaChannel()->Full;

  try {
    if (Filter != rfNone && (DestWidth != SrcWidth || DestHeight != SrcHeight)) {
      // Resample the part of the rectangle that lands in Dest (the part outside
      // the source stays out of it, the destination cut alike), then place it
      // unscaled: a rectangle far larger than Dest costs no more than Dest.
      double rx = double(SrcWidth) / DestWidth, ry = double(SrcHeight) / DestHeight;
      int64_t dx = DestX + int64_t(std::ceil((left - SrcX) / rx)), dy = DestY + int64_t(std::ceil((top - SrcY) / ry));
      int64_t w = std::min<int64_t>(int64_t(std::ceil((right - left) / rx)), DestWidth);
      int64_t h = std::min<int64_t>(int64_t(std::ceil((bottom - top) / ry)), DestHeight);
      const int64_t vx0 = std::max<int64_t>(dx, 0), vx1 = std::min<int64_t>(dx + w, dw);
      const int64_t vy0 = std::max<int64_t>(dy, 0), vy1 = std::min<int64_t>(dy + h, dh);
      if (vx0 >= vx1 || vy0 >= vy1) return;
      const int64_t sl = std::min<int64_t>(left + int64_t(std::floor(double(vx0 - dx) * rx)), right - 1);
      const int64_t st = std::min<int64_t>(top + int64_t(std::floor(double(vy0 - dy) * ry)), bottom - 1);
      const int64_t sr = std::clamp<int64_t>(left + int64_t(std::ceil(double(vx1 - dx) * rx)), sl + 1, right);
      const int64_t sb = std::clamp<int64_t>(top + int64_t(std::ceil(double(vy1 - dy) * ry)), st + 1, bottom);
      dx = vx0;
      dy = vy0;
      w = vx1 - vx0;
      h = vy1 - vy0;
      TIEBitmap crop, scaled;
      crop.Location = ieMemory;
      scaled.Location = ieMemory;
      int cw = int(sr - sl), ch = int(sb - st);
      // A single source pixel has nothing to filter (and the resamplers leave
      // such a picture alone): its colour is placed as it is.
      if (cw < 2 && ch < 2)
        return StretchRectTo(Dest, DestX, DestY, DestWidth, DestHeight, SrcX, SrcY, SrcWidth, SrcHeight, rfNone,
                             Opacity);
      if (!crop.Allocate(cw, ch, pf)) return;
      {
        KeepAccess keep(*this, iemRead);
        CopyRectTo(&crop, int(sl), int(st), 0, 0, cw, ch);
      }
      if (sourceAlpha) GetAlphaChannel()->CopyRectTo(crop.GetAlphaChannel(), int(sl), int(st), 0, 0, cw, ch);
      bool projection = pf == ie1g && (Filter == rfProjectBW || Filter == rfProjectWB);
      if (!scaled.Allocate(int(w), int(h), projection ? ie1g : ie24RGB)) return;
      scaled.Fill(0);  // defined pixels even where a resampler writes none
      if (pf == ie1g && !sourceAlpha && w < cw && !projection)
        IEShrink1BitToGray(&crop, 0, 0, cw - 1, ch - 1, &scaled);
      else if (pf == ie1g)
        IEResample1Bit(&crop, &scaled, Filter);
      else
        IEResampleByFilter(&crop, &scaled, Filter, nullptr, nullptr, nullptr);
      if (sourceAlpha) {
        IEResampleGray8(crop.GetAlphaChannel(), scaled.GetAlphaChannel(), Filter);
        scaled.GetAlphaChannel()->Full = false;
      }
      scaled.StretchRectTo(Dest, int(dx), int(dy), int(w), int(h), 0, 0, int(w), int(h), rfNone, Opacity);
      return;
    }

    const int64_t ystep = int64_t(double(SrcHeight) / DestHeight * 16384), xstep = int64_t(double(SrcWidth) / DestWidth * 16384);
    const int64_t x0 = std::max<int64_t>(DestX, 0), x1 = std::min<int64_t>(int64_t(DestX) + DestWidth, dw) - 1;
    const int64_t y0 = std::max<int64_t>(DestY, 0), y1 = std::min<int64_t>(int64_t(DestY) + DestHeight, dh) - 1;
    if (x0 > x1 || y0 > y1) return;
    // Source column of each destination column, -1 where it falls outside.
    std::vector<int32_t> cols(size_t(x1 - x0 + 1));
    for (int64_t x = x0; x <= x1; ++x) {
      int64_t c = SrcX + (((x - DestX) * xstep) >> 14);
      cols[size_t(x - x0)] = c >= left && c < right ? int32_t(c) : -1;
    }
    TIEBitmap* destAlpha = Dest->GetAlphaChannel();
    TIEBitmap* srcAlpha = sourceAlpha ? GetAlphaChannel() : nullptr;
    KeepAccess keepSource(*this, iemRead), keepDest(*Dest, iemReadWrite), keepDestAlpha(*destAlpha, iemReadWrite);
    std::vector<uint8_t> srcRow(static_cast<size_t>(GetRowLen())), alphaRow(static_cast<size_t>(sw));
    for (int64_t y = y0; y <= y1; ++y) {
      int64_t r = SrcY + ((ystep * (y - DestY)) >> 14);
      if (r < top || r >= bottom) continue;
      std::memcpy(srcRow.data(), GetScanline(int(r)), srcRow.size());
      if (srcAlpha) std::memcpy(alphaRow.data(), srcAlpha->GetScanline(int(r)), alphaRow.size());
      auto* a = static_cast<uint8_t*>(destAlpha->GetScanline(int(y)));
      auto* d = static_cast<uint8_t*>(Dest->GetScanline(int(y)));
      for (int64_t x = x0; x <= x1; ++x) {
        int c = cols[size_t(x - x0)];
        if (c < 0) continue;
        a[x] = srcAlpha ? std::min(Opacity, alphaRow[size_t(c)]) : Opacity;
        uint8_t* p = d + x * 3;
        switch (pf) {
          case ie24RGB: std::memcpy(p, srcRow.data() + size_t(c) * 3, 3); break;
          case ie1g: std::memset(p, (srcRow[size_t(c >> 3)] & (0x80 >> (c & 7))) ? 255 : 0, 3); break;
          default: {
            // Other formats as the library reads any pixel as colour.
            TIERGB rgb = GetPixelAsRGB(c, int(r));
            std::memcpy(p, &rgb, 3);
            break;
          }
        }
      }
    }
    destAlpha->Full = false;
  } catch (const std::exception&) {
    // As the renderers: what was drawn stays.
  }
}
