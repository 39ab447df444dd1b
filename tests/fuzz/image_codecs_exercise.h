#pragma once
// One buffer through the PNG, GIF or JPEG 2000 reader as the I/O component
// would drive it: parameters first, then the pixels of a picture under 16
// megapixels, then a lossless re-encode of those pixels read back and
// compared. Shared by the fuzz targets and the tests that replay their
// corpora, so that both drive the codecs the same way. A mismatch after a
// successful decode is a fault of ours: it stops the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "imaging/formats/giffilter.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/ioparams.h"
#include "tests/fuzz/same_pixels.h"

namespace vep::fuzz {

enum class Codec { png, gif, j2k };

namespace detail {

constexpr int64_t kMaxPixels = 16 << 20;

inline bool read(Codec codec, const uint8_t* data, size_t size, TIEBitmap& bmp, TIOParamsVals& params, bool paramsOnly,
                 bool native) {
  TBytesStream s(data, int64_t(size));
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  params.NativePixelFormat = native;
  switch (codec) {
    case Codec::png: IEReadPNG(s, &bmp, params, progress, paramsOnly); break;
    case Codec::j2k: IEReadJPEG2000(s, &bmp, params, progress, paramsOnly); break;
    case Codec::gif: {
      int32_t frames = 0;
      TIEMask* mask = nullptr;
      IEReadGIF(s, &bmp, frames, params, progress, paramsOnly, mask, false);
      delete mask;
      break;
    }
  }
  return !aborted;
}

}  // namespace detail

inline void exerciseImageCodec(Codec codec, const uint8_t* data, size_t size) {
  TIOParamsVals params(nullptr);
  TIEBitmap header;
  if (!detail::read(codec, data, size, header, params, true, false)) return;
  if (int64_t(params.Width) * params.Height > detail::kMaxPixels || params.Width <= 0 || params.Height <= 0) return;
  // GIF frames are re-encoded from their own palette.
  const bool native = codec == Codec::gif;
  TIEBitmap decoded;
  TIOParamsVals full(nullptr);
  if (!detail::read(codec, data, size, decoded, full, false, native) || decoded.IsEmpty()) return;

  TMemoryStream out;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  TIOParamsVals w(nullptr);
  const bool oneBit = decoded.GetPixelFormat() == ie1g;
  try {
    switch (codec) {
      case Codec::png:
        w.SamplesPerPixel = oneBit ? 1 : 3;
        w.BitsPerSample = oneBit ? 1 : 8;
        IEWritePNG(out, &decoded, w, progress, nullptr);
        break;
      case Codec::gif:
        if (decoded.GetPixelFormat() == ie8p) w.BitsPerSample = 8;
        else if (oneBit) w.BitsPerSample = 1;
        else return;
        IEWriteGIF(out, &decoded, w, progress);
        break;
      case Codec::j2k:
        w.BitsPerSample = 8;
        IEWriteJPEG2000(out, &decoded, w, progress, 1);
        break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "re-encode raised: %s\n", e.what());
    std::abort();
  }
  if (aborted) {
    std::fprintf(stderr, "re-encode of a decoded picture failed\n");
    std::abort();
  }
  TIEBitmap again;
  TIOParamsVals p2(nullptr);
  if (!detail::read(codec, out.Memory(), size_t(out.Size()), again, p2, false, native) || !samePixels(decoded, again)) {
    std::fprintf(stderr, "lossless re-encode does not read back the same pixels\n");
    std::abort();
  }
}

}  // namespace vep::fuzz
