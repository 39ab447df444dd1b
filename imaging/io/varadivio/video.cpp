// Motion-JPEG frames of AVI files: the platform's video-file library hands each frame over as
// a complete JPEG file, and the JPEG reader turns it into the packed DIB the library returns.
#include <cstring>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/varadivio/internal.h"
#include "platform/vfw.h"

namespace ie::detail {

namespace {

constexpr DWORD kMotionJpeg = mmioFOURCC('M', 'J', 'P', 'G');

bool decodeMotionJpeg(std::span<const uint8_t> frame, const BITMAPINFOHEADER&, std::vector<uint8_t>& dib,
                      std::string& reason) {
  TBytesStream in(frame.data(), int64_t(frame.size()));
  TIEBitmap bitmap;
  TIOParamsVals params(nullptr);
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEReadJPEG(in, nullptr, &bitmap, params, progress, false, false, false, false, false, false, -1, false);
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if (aborted || (format != ie24RGB && format != ie8g)) {
    reason = "the JPEG reader cannot decode the frame";
    return false;
  }
  // A 24-bit DIB, rows bottom-up; grey frames spread over the three channels.
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight(), stride = DibRowBytes(w, 24);
  BITMAPINFOHEADER header;
  header.biWidth = w;
  header.biHeight = h;
  header.biBitCount = 24;
  header.biSizeImage = DWORD(stride) * DWORD(h);
  dib.assign(sizeof header + size_t(stride) * size_t(h), 0);
  std::memcpy(dib.data(), &header, sizeof header);
  for (int y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap.GetScanline(y));
    uint8_t* out = dib.data() + sizeof header + size_t(h - 1 - y) * size_t(stride);
    if (format == ie24RGB) {
      std::memcpy(out, row, size_t(w) * 3);
    } else {
      for (int x = 0; x < w; ++x) out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = row[x];
    }
  }
  return true;
}

}  // namespace

void installVideoDecoders() { AVIInstallDecoder(kMotionJpeg, decodeMotionJpeg); }
void removeVideoDecoders() { AVIInstallDecoder(kMotionJpeg, nullptr); }

}  // namespace ie::detail
