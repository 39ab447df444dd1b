#pragma once
// One buffer through the TIFF reader as the I/O component drives it: the
// probes, the parameters of every page, then the pixels (with the alpha mask,
// in 24 bits and in the file's own pixel format) of pages under 16
// megapixels, and the EXIF-thumbnail mode. Shared by the fuzz target and the
// test that replays its corpus.
#include <cstddef>
#include <cstdint>
#include <algorithm>

#include "imaging/formats/tiffilt.h"
#include "imaging/io/ioparams.h"

namespace vep::fuzz {

namespace tiffdetail {

constexpr int64_t kMaxPixels = 16 << 20;
constexpr int32_t kMaxPages = 3;

// True when the read did not fail; Pages receives the pages of the file.
inline bool readTiff(const uint8_t* data, size_t size, TIOParamsVals& params, int32_t& pages, bool paramsOnly,
                     bool smallImageOnly = false) {
  TBytesStream s(data, int64_t(size));
  TIEBitmap bitmap;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  TIEMask* mask = nullptr;
  IEReadTIFF(&bitmap, s, pages, params, &progress, paramsOnly, mask, false, false, smallImageOnly);
  delete mask;
  return !aborted;
}

}  // namespace tiffdetail

inline void exerciseTiffReader(const uint8_t* data, size_t size) {
  {
    TBytesStream s(data, int64_t(size));
    IEIsTIFF(s);
    IEIsTIFFCameraRAW(s);
  }
  int32_t pages = 0;
  TIOParamsVals first(nullptr);
  if (!tiffdetail::readTiff(data, size, first, pages, true)) return;
  for (int32_t page = 0; page < std::min(pages, tiffdetail::kMaxPages); ++page) {
    TIOParamsVals params(nullptr);
    params.SetImageIndex(page);
    int32_t count = 0;
    if (!tiffdetail::readTiff(data, size, params, count, true)) continue;
    if (params.Width <= 0 || params.Height <= 0 ||
        int64_t(params.Width) * params.Height > tiffdetail::kMaxPixels)
      continue;
    for (bool native : {false, true}) {
      TIOParamsVals full(nullptr);
      full.SetImageIndex(page);
      full.NativePixelFormat = native;
      tiffdetail::readTiff(data, size, full, count, false);
    }
  }
  TIOParamsVals thumbnail(nullptr);
  thumbnail.SetImageIndex(1);
  tiffdetail::readTiff(data, size, thumbnail, pages, false, true);
}

}  // namespace vep::fuzz
