#pragma once
// One buffer through the camera RAW reader as the I/O component drives it:
// the probe, the parameters, the embedded-thumbnail shortcut and a full
// decode under a lower sensor cap (so that a hostile size cannot make the
// run slow); and one buffer through the CIFF metadata walk. Shared by the
// fuzz targets and the tests that replay their corpora. The reader may
// raise only the exceptions it names; anything else, or a probe that moves
// the stream, stops the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "imaging/formats/ieraw.h"
#include "imaging/formats/ieraw/internal.h"
#include "imaging/io/ioparams.h"

namespace vep::fuzz {

namespace detail {
// 2^20 cells: 8 MB of samples at most.
constexpr uint64_t kRawCells = uint64_t(1) << 20;

inline void readRaw(const uint8_t* data, size_t size, bool paramsOnly, bool thumbnail, bool native) {
  TBytesStream s(data, int64_t(size));
  TIOParamsVals params(nullptr);
  params.RAWGetEXIFThumbnail = thumbnail;
  params.NativePixelFormat = native;
  TIEBitmap bmp;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  try {
    ie::detail::raw::readCameraRaw(s, &bmp, params, progress, paramsOnly, kRawCells);
  } catch (const Exception&) {
    // Out of memory, a decoder table overflow, a wrong JPEG size or a JPEG library error: named failures.
  }
}
}  // namespace detail

inline void exerciseRaw(const uint8_t* data, size_t size) {
  TBytesStream s(data, int64_t(size));
  IEIsCameraRAW(s);
  if (s.Position() != 0) {
    std::fprintf(stderr, "the probe moved the stream\n");
    std::abort();
  }
  detail::readRaw(data, size, true, false, false);
  detail::readRaw(data, size, false, true, false);
  detail::readRaw(data, size, false, false, true);
}

inline void exerciseCiff(const uint8_t* data, size_t size) {
  TBytesStream s(data, int64_t(size));
  TIOParamsVals params(nullptr);
  IERawReadCIFF(s, params);
}

}  // namespace vep::fuzz
