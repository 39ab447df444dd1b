// Turning an image upright by its TIFF/EXIF orientation.
#include <cstring>
#include <vector>

#include "imaging/io/ioparams/internal.h"
#include "imaging/proc/varadivproc.h"

namespace ie::detail {

namespace {
inline bool bitAt(const uint8_t* row, int x) { return (row[x >> 3] & kBitMask1[x & 7]) != 0; }
inline void setBit(uint8_t* row, int x, bool on) {
  if (on)
    row[x >> 3] |= kBitMask1[x & 7];
  else
    row[x >> 3] &= uint8_t(~kBitMask1[x & 7]);
}
}  // namespace

// A quarter turn only moves pixels, so it is done exactly here for every
// pixel format, instead of through the general rotation that resamples.
void rotateQuarter(TIEBitmap& Bitmap, bool Clockwise) {
  if (Bitmap.IsEmpty()) return;
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  const TIEPixelFormat pf = Bitmap.GetPixelFormat();
  const int bits = Bitmap.GetBitCount();
  const size_t rowBytes = size_t(IEBitmapRowLen(w, bits, 8));
  // Rows of file-backed storage stay valid only until the next row is asked
  // for, so the source is read into memory first.
  std::vector<uint8_t> source(rowBytes * size_t(h));
  TIEAccessMode saved = Bitmap.AccessMode;
  Bitmap.AccessMode = iemRead;
  for (int y = 0; y < h; ++y) std::memcpy(&source[size_t(y) * rowBytes], Bitmap.GetScanline(y), rowBytes);
  Bitmap.AccessMode = saved;

  TIEBitmap turned;
  turned.Location = ieMemory;
  if (!turned.Allocate(h, w, pf)) throw EOutOfMemory(Format("Cannot turn a %dx%d image", w, h));
  const size_t bytesPerPixel = size_t(ie::kBytesPerPixel[pf]);
  for (int ny = 0; ny < w; ++ny) {
    auto* row = static_cast<uint8_t*>(turned.GetScanline(ny));
    for (int nx = 0; nx < h; ++nx) {
      // Clockwise, the new top row is the old left column read from the bottom up.
      const int x = Clockwise ? ny : w - 1 - ny;
      const int y = Clockwise ? h - 1 - nx : nx;
      const uint8_t* from = &source[size_t(y) * rowBytes];
      if (bits == 1)
        setBit(row, nx, bitAt(from, x));
      else
        std::memcpy(row + size_t(nx) * bytesPerPixel, from + size_t(x) * bytesPerPixel, bytesPerPixel);
    }
  }
  Bitmap.CopyPaletteTo(&turned);
  if (Bitmap.HasAlphaChannel()) {
    TIEBitmap* alpha = Bitmap.GetAlphaChannel();
    rotateQuarter(*alpha, Clockwise);
    turned.GetAlphaChannel()->Assign(alpha);
  }
  Bitmap.Assign(&turned);
}

}  // namespace ie::detail

void IEApplyEXIFOrientation(TIEBitmap* Bitmap, int32_t Orientation) {
  if (!Bitmap) return;
  constexpr uint8_t kLeftRight = 0, kTopBottom = 1;
  switch (Orientation) {
    case 2:
      IEFlipBitmap(Bitmap, kLeftRight);
      break;
    case 3:
      IEFlipBitmap(Bitmap, kTopBottom);
      IEFlipBitmap(Bitmap, kLeftRight);
      break;
    case 4:
      IEFlipBitmap(Bitmap, kTopBottom);
      break;
    case 5:
      ie::detail::rotateQuarter(*Bitmap, true);
      IEFlipBitmap(Bitmap, kLeftRight);
      break;
    case 6:
      ie::detail::rotateQuarter(*Bitmap, true);
      break;
    case 7:
      ie::detail::rotateQuarter(*Bitmap, false);
      IEFlipBitmap(Bitmap, kLeftRight);
      break;
    case 8:
      ie::detail::rotateQuarter(*Bitmap, false);
      break;
    default:
      break;  // 1 is upright; other values are no orientation
  }
}
