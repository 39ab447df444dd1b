#pragma once
// One buffer through the PSD, DICOM or HD Photo reader as the I/O component
// would drive it: parameters first, then the pixels (layers too for PSD, a
// second frame for DICOM) under a 16-megapixel cap, then, for the formats we
// write, a lossless re-encode of those pixels read back and compared. Shared
// by the fuzz targets and the test that replays their corpora. A mismatch
// after a successful decode is a fault of ours: it stops the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imaging/formats/iedicom.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/iewic.h"
#include "imaging/io/ioparams.h"
#include "imaging/view/varadivview.h"

namespace vep::fuzz {

enum class Special { psd, dicom, hdp };

namespace detail {

// Restores the reader's pixel cap when the exercise ends.
struct PixelCap {
  explicit PixelCap(int64_t cap) : saved(ie::maxDecodePixels) { ie::maxDecodePixels = cap; }
  ~PixelCap() { ie::maxDecodePixels = saved; }
  int64_t saved;
};

struct Layers {
  TList list;
  ~Layers() {
    for (void* p : list.Items()) delete static_cast<TIELayer*>(p);
  }
};

inline bool readSpecial(Special kind, const uint8_t* data, size_t size, TIEBitmap* bmp, TIOParamsVals& params,
                        bool paramsOnly, TList* layers) {
  TBytesStream s(data, int64_t(size));
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  switch (kind) {
    case Special::psd: IEReadPSD(s, paramsOnly ? nullptr : bmp, params, progress, layers != nullptr, layers); break;
    case Special::dicom: IEReadDICOM(s, params, bmp, progress, paramsOnly); break;
    case Special::hdp: IEReadHDPhoto(s, bmp, params, progress, paramsOnly); break;
  }
  return !aborted;
}

inline bool sameRows(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
    return false;
  const int used = a.GetPixelFormat() == ie1g ? a.GetWidth() / 8 : (a.GetWidth() * a.GetBitCount()) / 8;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetScanline(y), b.GetScanline(y), size_t(used)) != 0) return false;
  return true;
}

[[noreturn]] inline void fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace detail

inline void exerciseSpecialFormat(Special kind, const uint8_t* data, size_t size) {
  detail::PixelCap cap(16 << 20);
  {
    TIOParamsVals params(nullptr);
    TIEBitmap header;
    detail::readSpecial(kind, data, size, &header, params, true, nullptr);
  }
  TIEBitmap decoded;
  TIOParamsVals full(nullptr);
  full.NativePixelFormat = true;
  bool ok = false;
  if (kind == Special::psd) {
    detail::Layers layers;
    detail::readSpecial(kind, data, size, &decoded, full, false, &layers.list);
    TIOParamsVals merged(nullptr);
    merged.NativePixelFormat = true;
    ok = detail::readSpecial(kind, data, size, &decoded, merged, false, nullptr);
  } else {
    ok = detail::readSpecial(kind, data, size, &decoded, full, false, nullptr);
    if (kind == Special::dicom) {
      TIEBitmap second;
      TIOParamsVals p(nullptr);
      p.ImageIndex = 1;
      detail::readSpecial(kind, data, size, &second, p, false, nullptr);
    }
  }
  if (!ok || decoded.IsEmpty() || kind == Special::dicom) return;

  // Lossless re-encode of what was decoded.
  const TIEPixelFormat pf = decoded.GetPixelFormat();
  if (kind == Special::hdp && pf != ie1g && pf != ie8g && pf != ie16g && pf != ie24RGB && pf != ieCMYK && pf != ieRGB48)
    return;
  if (kind == Special::psd && (pf == ie32f || pf == ieNoFormat)) return;
  TMemoryStream out;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  TIOParamsVals w(nullptr);
  w.HDPLossless = true;
  TList none;
  if (kind == Special::psd)
    IEWritePSD(out, w, progress, &decoded, &none);
  else
    IEWriteHDPhoto(out, &decoded, w, progress);
  if (aborted) detail::fault("re-encode of a decoded picture failed");
  TIEBitmap again;
  TIOParamsVals p2(nullptr);
  p2.NativePixelFormat = true;
  if (!detail::readSpecial(kind, out.Memory(), size_t(out.Size()), &again, p2, false, nullptr) ||
      !detail::sameRows(decoded, again))
    detail::fault("lossless re-encode does not read back the same pixels");
}

}  // namespace vep::fuzz
