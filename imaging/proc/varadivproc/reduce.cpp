// Colour reduction: black and white by ordered dither or by threshold, the
// component's ConvertTo and ConvertToPalette, the quantization of 24-bit
// images, and the row packing between bit depths of the TGA writer.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/iecolour.h"
#include "imaging/formats/ieformats.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/proc/varadivproc/internal.h"

using ie::detail::KeepAccess;
using ie::detail::row;

namespace {
// The 8 x 8 Bayer index matrix, indexed [x mod 8][y mod 8].
constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21}};
}  // namespace

void IEOrderedDitherToBW(TIEBitmap* Bitmap, TIEProgressContext* Progress) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie24RGB) return;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  const double per = 100.0 / (h + 0.5);
  if (Progress) Progress->PerUnit = per;
  TIEBitmap bw;
  bw.Location = ieMemory;
  if (!bw.Allocate(w, h, ie1g)) return;
  {
    KeepAccess keep(*Bitmap, iemRead);
    for (int y = 0; y < h; ++y) {
      const uint8_t* in = row(*Bitmap, y);
      uint8_t* out = row(bw, y);
      std::memset(out, 0, size_t(bw.GetRowLen()));
      for (int x = 0; x < w; ++x, in += 3) {
        int value = (in[0] > 250 && in[1] > 250 && in[2] > 250)
                        ? 64
                        : ((in[2] * IEGrayWeightRed + in[1] * IEGrayWeightGreen + in[0] * IEGrayWeightBlue) / 100) >> 2;
        if (value > kBayer8[x & 7][y & 7]) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
      }
      if (Progress && Progress->Progress) Progress->Progress(Progress->Sender, int(per * (y + 1)));
    }
  }
  Bitmap->CopyFromTIEBitmap(&bw);
}

void IEThresholdRGBToBW(TIEBitmap* Bitmap, int Level, TIEProgressContext* Progress) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie24RGB) return;
  TIEBitmap bw;
  bw.Location = ieMemory;
  if (!bw.Allocate(Bitmap->GetWidth(), Bitmap->GetHeight(), ie1g)) return;
  IEThresholdToBW(Bitmap, &bw, Level, Progress);
  Bitmap->CopyFromTIEBitmap(&bw);
}

// ---------------------------------------------------------------------------
// Quantization

void IEQuantizeRGB(TIEBitmap* Bitmap, int32_t NumColors, TIERGB* Palette, TObject* Sender,
                   const TIEProgressEvent& OnProgress) {
  // No colour at all leaves nothing to map a pixel onto.
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != ie24RGB || NumColors < 1) return;
  std::vector<TIERGB> own;
  if (!Palette) {
    own.resize(size_t(NumColors));
    Palette = own.data();
  }
  TIEQuantizer quantizer(Bitmap, std::span<TIERGB>(Palette, size_t(NumColors)), NumColors);
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  KeepAccess keep(*Bitmap, iemReadWrite);
  for (int y = 0; y < h; ++y) {
    auto* px = reinterpret_cast<TIERGB*>(row(*Bitmap, y));
    for (int x = 0; x < w; ++x) {
      int32_t i = quantizer.RGBIndex(px[x]);
      // A colour the quantizer places nowhere takes the nearest entry, never one past the palette.
      if (i < 0 || i >= NumColors) i = IENearestPaletteIndex(Palette, NumColors, px[x]);
      px[x] = Palette[i];
    }
    // Rows done x 100 / (rows + 0.5) in one division: a precomputed share times
    // the rows comes out a percent low on some heights (row 77 of 192: 39, not 40).
    if (OnProgress) OnProgress(Sender, int((y + 1) * 100.0 / (h + 0.5)));
  }
}

// ---------------------------------------------------------------------------
// The component's operations

namespace {
enum class Reduction { none, blackAndWhite, quantize };

Reduction reductionFor(int32_t NumColors) {
  if (NumColors < 3) return Reduction::blackAndWhite;
  return NumColors <= 1024 ? Reduction::quantize : Reduction::none;
}

// Two colours by a threshold or by ordered dither, reported to the component's progress event.
void reduceToBlackAndWhite(TIEBitmap* bitmap, TIEProgressEvent onProgress, TObject* sender, bool threshold) {
  TIEProgressContext progress;
  progress.Progress = onProgress;
  progress.Sender = sender;
  if (threshold)
    IEThresholdRGBToBW(bitmap, -1, &progress);
  else
    IEOrderedDitherToBW(bitmap, &progress);
}
}  // namespace

void TVaradIvProc::ConvertTo(int32_t NumColors, bool Threshold) {
  if (!CheckPixelFormat(ieFormatSet({ie24RGB}))) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertTo " + IEIntToStrA(NumColors), ieuImage);
  switch (reductionFor(NumColors)) {
    case Reduction::blackAndWhite: {
      reduceToBlackAndWhite(bitmap_, OnProgress, this, Threshold);
      break;
    }
    case Reduction::quantize: IEQuantizeRGB(bitmap_, NumColors, nullptr, this, OnProgress); break;
    case Reduction::none: break;  // beyond 1024 colours there is nothing to reduce to
  }
  Update();
  DoFinishWork();
}

void TVaradIvProc::ConvertToPalette(int32_t NumColors, std::vector<TIERGB>& Palette, bool Threshold) {
  if (NumColors == 0) return;
  if (!CheckPixelFormat(ieFormatSet({ie24RGB}))) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertToPalette", ieuImage);
  switch (reductionFor(NumColors)) {
    case Reduction::blackAndWhite: {
      reduceToBlackAndWhite(bitmap_, OnProgress, this, Threshold);
      // Black and white are two entries whatever was asked for: the palette grows to hold them.
      if (Palette.size() < 2) Palette.resize(2);
      Palette[0] = IEMakeRGB(0, 0, 0);
      Palette[1] = IEMakeRGB(255, 255, 255);
      break;
    }
    case Reduction::quantize:
      if (Palette.size() < size_t(NumColors)) Palette.resize(size_t(NumColors));
      IEQuantizeRGB(bitmap_, NumColors, Palette.data(), this, OnProgress);
      break;
    case Reduction::none: break;
  }
  Update();
  DoFinishWork();
}

// ---------------------------------------------------------------------------
// Row packing

int IEConvertRowBitDepth(const uint8_t* Source, uint8_t* Dest, uint16_t SourceBits, uint16_t DestBits, uint16_t Width,
                         std::span<const TIERGB> Palette, TIEQuantizer* Quantizer) {
  const int w = Width;
  int length = 0;
  switch (DestBits) {
    case 1: length = (w + 7) / 8; break;
    case 4: length = (w + 1) / 2; break;
    case 8: length = w; break;
    case 24: length = w * 3; break;
    default: return 0;
  }
  if (!Source || !Dest) return length;
  // An index beyond the palette names no colour: black, never a read past it.
  auto colour = [&](unsigned index, uint8_t* out) {
    TIERGB c = index < Palette.size() ? Palette[index] : TIERGB{};
    std::memcpy(out, &c, 3);
  };
  auto bit = [&](int x) { return (Source[x >> 3] >> (7 - (x & 7))) & 1; };
  auto nibble = [&](int x) { return (x & 1) ? Source[x >> 1] & 0x0F : Source[x >> 1] >> 4; };
  auto orNibble = [&](int x, unsigned v) { Dest[x >> 1] |= uint8_t((v & 0x0F) << ((x & 1) ? 0 : 4)); };
  auto index = [&](int x) {
    TIERGB c;
    std::memcpy(&c, Source + 3 * size_t(x), 3);
    return std::max(Quantizer->RGBIndex(c), 0);
  };
  switch (SourceBits * 100 + DestBits) {
    case 101: std::memcpy(Dest, Source, size_t(length)); break;
    case 104:
      for (int x = 0; x < w; ++x) orNibble(x, unsigned(bit(x)));
      break;
    case 108:
      for (int x = 0; x < w; ++x) Dest[x] = uint8_t(bit(x));
      break;
    case 124:
      for (int x = 0; x < w; ++x) colour(unsigned(bit(x)), Dest + 3 * size_t(x));
      break;
    case 404: std::memcpy(Dest, Source, size_t(length)); break;
    case 408:
      for (int x = 0; x < w; ++x) Dest[x] = uint8_t(nibble(x));
      break;
    case 424:
      for (int x = 0; x < w; ++x) colour(unsigned(nibble(x)), Dest + 3 * size_t(x));
      break;
    case 801:
      std::memset(Dest, 0, size_t(length));
      for (int x = 0; x < w; ++x) Dest[x >> 3] |= uint8_t(Source[x] << (7 - (x & 7)));
      break;
    case 808: std::memcpy(Dest, Source, size_t(length)); break;
    case 824:
      for (int x = 0; x < w; ++x) colour(Source[x], Dest + 3 * size_t(x));
      break;
    case 2404:
      if (Quantizer)
        for (int x = 0; x < w; ++x) orNibble(x, unsigned(index(x)));
      break;
    case 2408:
      if (Quantizer)
        for (int x = 0; x < w; ++x) Dest[x] = uint8_t(index(x));
      break;
    case 2424: std::memcpy(Dest, Source, size_t(length)); break;
    case 3224:
      for (int x = 0; x < w; ++x) std::memcpy(Dest + 3 * size_t(x), Source + 4 * size_t(x), 3);
      break;
    default: break;  // no conversion between these depths
  }
  return length;
}
