// Colour reduction: black and white by ordered dither or by threshold, the
// component's ConvertTo and ConvertToPalette, the quantization of 24-bit
// images, and the row packing between bit depths of the TGA writer.
#include <algorithm>
#include <cstring>
#include <vector>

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
