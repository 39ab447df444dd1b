// Rendering a rectangle of any bitmap into a rectangle of a 24-bit bitmap:
// geometry (negative origins, far edges, the clip rectangle), the filtered
// road through the resampler, the maps, and the choice of row renderer.
//
// The source rectangle is clipped to the source, the destination cut alike,
// so no renderer ever reads outside the source's rows; map positions are
// computed in floating point or 64-bit integers, so no size overflows them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/keep_access.h"
#include "imaging/proc/varadivproc.h"
#include "platform/graphics.h"

namespace {

constexpr int32_t kNoClip = 2147483646;

using ie::detail::KeepAccess;

// Cuts the source span [srcPos, srcPos + srcLen) to [0, srcLimit), moving and
// shortening the destination span by the same share (ratio = source pixels per
// destination pixel). False when nothing is left.
bool clipSourceSpan(int64_t& dstPos, int64_t& dstLen, int64_t& srcPos, int64_t& srcLen, int64_t srcLimit,
                    double ratio) {
  if (srcPos < 0) {
    int64_t skip = int64_t(std::ceil(double(-srcPos) / ratio));
    dstPos += skip;
    dstLen -= skip;
    srcLen += srcPos;
    srcPos = 0;
  }
  if (srcPos + srcLen > srcLimit) {
    srcLen = srcLimit - srcPos;
    dstLen = std::min<int64_t>(dstLen, int64_t(std::ceil(double(srcLen) / ratio)));
  }
  return dstLen > 0 && srcLen > 0 && srcPos < srcLimit;
}

void renderWith(TIEBitmap& src, TIEPixelFormat pf, bool alpha, const TIERenderRows& R) {
  switch (pf) {
    case ie24RGB: alpha ? src.RenderRows24RGBAlpha(R) : src.RenderRows24RGB(R); break;
    case ie32RGB: alpha ? src.RenderRows32RGBAlpha(R) : src.RenderRows32RGB(R); break;
    case ie1g: alpha ? src.RenderRows1gAlpha(R) : src.RenderRows1g(R); break;
    case ie8g: alpha ? src.RenderRows8gAlpha(R) : src.RenderRows8g(R); break;
    case ie8p: alpha ? src.RenderRows8pAlpha(R) : src.RenderRows8p(R); break;
    case ie16g: alpha ? src.RenderRows16gAlpha(R) : src.RenderRows16g(R); break;
    case ie32f: alpha ? src.RenderRows32fAlpha(R) : src.RenderRows32f(R); break;
    case ieCMYK: alpha ? src.RenderRowsCMYKAlpha(R) : src.RenderRowsCMYK(R); break;
    case ieCIELab: alpha ? src.RenderRowsCIELabAlpha(R) : src.RenderRowsCIELab(R); break;
    case ieRGB48: alpha ? src.RenderRowsRGB48Alpha(R) : src.RenderRowsRGB48(R); break;
    default: break;
  }
}

void copyAdjustments(TIEBitmap& from, TIEBitmap& to) {
  to.ChannelOffsetRed = from.ChannelOffsetRed;
  to.ChannelOffsetGreen = from.ChannelOffsetGreen;
  to.ChannelOffsetBlue = from.ChannelOffsetBlue;
  to.Contrast = from.Contrast;
  to.AdjustEnabled = from.AdjustEnabled;
  to.RangeMin = from.RangeMin;
  to.RangeMax = from.RangeMax;
}

}  // namespace

void TIEBitmap::RenderToTIEBitmapEx(TIEBitmap* Dest, std::vector<uint8_t*>& DestRows, std::vector<int32_t>& XMap,
                                    std::vector<int32_t>& YMap, const TRect* ClipRect, int DestX, int DestY,
                                    int DestWidth, int DestHeight, int SrcX, int SrcY, int SrcWidth, int SrcHeight,
                                    bool UseAlpha, bool RepeatRows, uint8_t Opacity, TResampleFilter Filter,
                                    bool FreeMaps, TIEBlendOperation BlendOp) {
  if (!Dest || Dest == this) return;
  TIEPixelFormat pf = GetPixelFormat();
  if (IsEmpty() || Dest->IsEmpty() || Dest->GetPixelFormat() != ie24RGB) return;
  const int64_t dw = Dest->GetWidth(), dh = Dest->GetHeight(), sw = GetWidth(), sh = GetHeight();
  if (DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return;
  if (DestY > dh - 1 || DestX > dw - 1) return;

  KeepAccess sourceAccess(*this, iemRead);
  try {
    const double ry = double(SrcHeight) / DestHeight, rx = double(SrcWidth) / DestWidth;
    int64_t dx = DestX, dy = DestY, dWidth = DestWidth, dHeight = DestHeight;
    int64_t sx = SrcX, sy = SrcY, sWidth = SrcWidth, sHeight = SrcHeight;
    // A destination that starts above or left of Dest starts that much further into the source.
    if (dy < 0) {
      int64_t v = int64_t(std::nearbyint(double(-dy) * ry));
      dHeight += dy;
      sHeight -= v;
      sy += v;
      dy = 0;
    }
    if (dx < 0) {
      int64_t v = int64_t(std::nearbyint(double(-dx) * rx));
      dWidth += dx;
      sWidth -= v;
      sx += v;
      dx = 0;
    }
    if (dy + dHeight > dh) {
      sHeight -= int64_t(double(dy + dHeight - dh) * ry);
      dHeight = dh - dy;
    }
    if (dx + dWidth > dw) {
      sWidth -= int64_t(double(dx + dWidth - dw) * rx);
      dWidth = dw - dx;
    }
    if (!clipSourceSpan(dy, dHeight, sy, sHeight, sh, ry) || !clipSourceSpan(dx, dWidth, sx, sWidth, sw, rx)) return;
    dWidth = std::min(dWidth, dw - dx);
    dHeight = std::min(dHeight, dh - dy);
    if (dWidth <= 0 || dHeight <= 0 || dx >= dw || dy >= dh) return;

    bool hasUsableAlpha = HasAlphaChannel() && !GetAlphaChannel()->Full;
    // A single source pixel has nothing to filter; the resamplers leave it alone.
    if (Filter != rfNone && (dWidth != sWidth || dHeight != sHeight) && (pf == ie1g || pf == ie24RGB) &&
        (sWidth > 1 || sHeight > 1)) {
      TIEBitmap crop, scaled;
      crop.Location = ieMemory;
      scaled.Location = ieMemory;
      bool withAlpha = UseAlpha && HasAlphaChannel();
      if (sWidth < dWidth || pf != ie1g || withAlpha || Filter == rfProjectBW || Filter == rfProjectWB) {
        if (!crop.Allocate(int(sWidth), int(sHeight), pf)) return;
        CopyRectTo(&crop, int(sx), int(sy), 0, 0, int(sWidth), int(sHeight));
        if (withAlpha) {
          GetAlphaChannel()->CopyRectTo(crop.GetAlphaChannel(), int(sx), int(sy), 0, 0, int(sWidth), int(sHeight));
          crop.GetAlphaChannel()->Full = GetAlphaChannel()->Full;
        }
        bool projection = pf == ie1g && (Filter == rfProjectBW || Filter == rfProjectWB);
        if (!scaled.Allocate(int(dWidth), int(dHeight), projection ? ie1g : ie24RGB)) return;
        scaled.Fill(0);  // defined pixels even where a resampler writes none
        if (pf == ie1g)
          IEResample1Bit(&crop, &scaled, Filter);
        else
          IEResampleByFilter(&crop, &scaled, Filter, nullptr, nullptr, nullptr);
        if (withAlpha) {
          IEResampleGray8(crop.GetAlphaChannel(), scaled.GetAlphaChannel(), Filter);
          scaled.GetAlphaChannel()->Full = crop.GetAlphaChannel()->Full;
        }
      } else {
        // A one-bit image shrunk in width: the share of white in each block as grey.
        if (!scaled.Allocate(int(dWidth), int(dHeight), ie24RGB)) return;
        IEShrink1BitToGray(this, int(sx), int(sy), int(sx + sWidth - 1), int(sy + sHeight - 1), &scaled);
      }
      copyAdjustments(*this, scaled);
      std::vector<uint8_t*> rows;
      std::vector<int32_t> xm, ym;
      scaled.RenderToTIEBitmapEx(Dest, rows, xm, ym, ClipRect, int(dx), int(dy), scaled.GetWidth(),
                                 scaled.GetHeight(), 0, 0, scaled.GetWidth(), scaled.GetHeight(), UseAlpha, false,
                                 Opacity, rfNone, true, BlendOp);
      return;
    }

    TIERenderRows R;
    R.Dest = Dest;
    R.BlendOp = BlendOp;
    R.RepeatRows = RepeatRows;
    R.Opacity = Opacity;
    R.YStep = int32_t(std::min<double>(std::trunc(double(sHeight) / double(dHeight) * 16384), 2147483647.0));
    R.XStep = int32_t(std::min<double>(std::trunc(double(sWidth) / double(dWidth) * 16384), 2147483647.0));
    R.DestX = int(dx);
    R.DestY = int(dy);
    R.SrcX = int(sx);
    R.SrcY = int(sy);
    const TRect clip = ClipRect ? *ClipRect : TRect{-kNoClip, -kNoClip, kNoClip, kNoClip};
    R.FirstRow = int(std::max<int64_t>({clip.Top, dy, 0}));
    R.LastRow = int(std::min<int64_t>({clip.Bottom, dy + dHeight - 1, dh - 1}));
    R.FirstCol = int(std::max<int64_t>({clip.Left, dx, 0}));
    R.LastCol = int(std::min<int64_t>({clip.Right, dx + dWidth - 1, dw - 1}));
    if (R.FirstRow > R.LastRow || R.FirstCol > R.LastCol) return;
    R.UseAlphaChannel = UseAlpha && hasUsableAlpha;
    bool alphaVariant = Opacity < 255 || R.UseAlphaChannel;

    // A map handed in ends the area where its entries stop naming a source
    // column (row): the last one is lowered while its entry is not valid. One
    // that still names a position outside the source (another geometry's) is
    // not used: it is built anew, so no renderer reads beyond the source's rows.
    auto trimmed = [](const std::vector<int32_t>& map, int first, int& last, int64_t limit) {
      if (map.empty()) return false;
      auto valid = [&](int i) { return size_t(i) < map.size() && map[size_t(i)] >= 0 && map[size_t(i)] < limit; };
      int end = last;
      while (end >= first && !valid(end)) --end;
      for (int i = first; i <= end; ++i)
        if (!valid(i)) return false;
      last = end;
      return true;
    };
    bool plainCopy = R.XStep == 16384 && R.YStep == 16384 && pf == ie24RGB && !alphaVariant && !AdjustEnabled &&
                     Contrast == 0 && BlendOp == 0;
    bool builtMaps = false;
    if (!plainCopy) {
      if (!trimmed(XMap, R.FirstCol, R.LastCol, sw)) {
        XMap.assign(size_t(R.LastCol) + 1, 0);
        for (int x = R.FirstCol; x <= R.LastCol; ++x)
          XMap[size_t(x)] = int32_t(std::clamp<int64_t>(int64_t(double(x - dx) * rx + double(sx)), 0, sw - 1));
        builtMaps = true;
      }
      if (!trimmed(YMap, R.FirstRow, R.LastRow, sh)) {
        YMap.assign(size_t(R.LastRow) + 1, 0);
        for (int y = R.FirstRow; y <= R.LastRow; ++y)
          YMap[size_t(y)] = int32_t(std::clamp<int64_t>(int64_t(double(y - dy) * ry + double(sy)), 0, sh - 1));
        builtMaps = true;
      }
      R.XMap = XMap.data();
      R.YMap = YMap.data();
      if (R.FirstRow > R.LastRow || R.FirstCol > R.LastCol) return;
    }

    std::vector<uint8_t> alphaRow;
    if (Opacity < 255) {
      alphaRow.assign(size_t(sw), Opacity);
      R.AlphaRow = alphaRow.data();
    }

    KeepAccess destAccess(*Dest, iemReadWrite);
    bool rowsAtOnce = Dest->Location != ieFile;
    bool builtRows = false;
    if (rowsAtOnce) {
      // Rows handed in are used only while they are still Dest's rows.
      if (int64_t(DestRows.size()) != dh || DestRows.front() != Dest->GetScanline(0) ||
          DestRows.back() != Dest->GetScanline(int(dh - 1))) {
        DestRows.resize(size_t(dh));
        for (int y = 0; y < dh; ++y) DestRows[size_t(y)] = static_cast<uint8_t*>(Dest->GetScanline(y));
        builtRows = true;
      }
      R.DestRows = DestRows.data();
      renderWith(*this, pf, alphaVariant, R);
    } else {
      // File storage maps one destination row at a time: render row by row,
      // and never copy from a row that is no longer mapped.
      std::vector<uint8_t*> single(size_t(dh), nullptr);
      TIERenderRows one = R;
      one.RepeatRows = false;
      one.DestRows = single.data();
      for (int y = R.FirstRow; y <= R.LastRow; ++y) {
        single[size_t(y)] = static_cast<uint8_t*>(Dest->GetScanline(y));
        one.FirstRow = one.LastRow = y;
        renderWith(*this, pf, alphaVariant, one);
      }
    }
    if (FreeMaps) {
      if (builtRows) DestRows.clear();
      if (builtMaps) {
        XMap.clear();
        YMap.clear();
      }
    }
  } catch (const std::exception&) {
    // A failed render leaves what was drawn; the caller's display goes on.
  }
}

void TIEBitmap::RenderToTIEBitmap(TIEBitmap* Dest, int DestX, int DestY, int DestWidth, int DestHeight, int SrcX,
                                  int SrcY, int SrcWidth, int SrcHeight, uint8_t Opacity, TResampleFilter Filter,
                                  TIEBlendOperation BlendOp) {
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xm, ym;
  RenderToTIEBitmapEx(Dest, rows, xm, ym, nullptr, DestX, DestY, DestWidth, DestHeight, SrcX, SrcY, SrcWidth,
                      SrcHeight, true, false, Opacity, Filter, true, BlendOp);
}

void TIEBitmap::RenderToTBitmapEx(TBitmap* Bitmap, std::vector<uint8_t*>& DestRows, std::vector<int32_t>& XMap,
                                  std::vector<int32_t>& YMap, const TRect* ClipRect, int DestX, int DestY,
                                  int DestWidth, int DestHeight, int SrcX, int SrcY, int SrcWidth, int SrcHeight,
                                  bool UseAlpha, bool RepeatRows, uint8_t Opacity, TResampleFilter Filter,
                                  bool FreeMaps, TIEBlendOperation BlendOp) {
  if (!Bitmap) return;
  TIEBitmap wrapper;
  wrapper.EncapsulateTBitmap(Bitmap, false);
  RenderToTIEBitmapEx(&wrapper, DestRows, XMap, YMap, ClipRect, DestX, DestY, DestWidth, DestHeight, SrcX, SrcY,
                      SrcWidth, SrcHeight, UseAlpha, RepeatRows, Opacity, Filter, FreeMaps, BlendOp);
}

void TIEBitmap::RenderToTBitmap(TBitmap* Bitmap, int DestX, int DestY, int DestWidth, int DestHeight, int SrcX,
                                int SrcY, int SrcWidth, int SrcHeight, uint8_t Opacity, TResampleFilter Filter,
                                TIEBlendOperation BlendOp) {
  std::vector<uint8_t*> rows;
  std::vector<int32_t> xm, ym;
  RenderToTBitmapEx(Bitmap, rows, xm, ym, nullptr, DestX, DestY, DestWidth, DestHeight, SrcX, SrcY, SrcWidth,
                    SrcHeight, true, false, Opacity, Filter, true, BlendOp);
}
