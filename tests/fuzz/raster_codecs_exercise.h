#pragma once
// One buffer through the readers of the small raster formats as the I/O
// component would drive them: the probes, the parameters, then the pixels of
// a picture under 16 megapixels, then a lossless re-encode read back and
// compared. Shared by the fuzz targets and the test that replays their
// corpora. A mismatch after a successful decode, or an exception other than
// the ones the readers are specified to raise, is a fault of ours: it stops
// the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/bmpfilt/metafile.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/io/ioparams.h"
#include "platform/sysutils.h"
#include "tests/fuzz/same_pixels.h"

namespace vep::fuzz {

enum class RasterCodec { bmp, ico, pcx, pnm, tga, raw };

namespace raster {

constexpr int64_t kMaxPixels = 16 << 20;

using Reader = std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressContext&, bool paramsOnly)>;
using Writer = std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressContext&)>;

[[noreturn]] inline void die(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

inline bool read(const Reader& reader, const uint8_t* data, size_t size, TIEBitmap& bmp, TIOParamsVals& params,
                 bool paramsOnly) {
  TBytesStream s(data, int64_t(size));
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  try {
    reader(s, bmp, params, progress, paramsOnly);
  } catch (const Exception& e) {
    // The icon reader's "Unsupported pixel format" and the raw reader's
    // "Format unsupported" are the only exceptions these readers raise.
    if (e.Message != "Unsupported pixel format" && e.Message != "Format unsupported") die(e.what());
    return false;
  }
  return !aborted;
}

// Reads the buffer as the reader's format; when that gives a picture, writes
// it with Writer (when there is one) and reads the result back.
inline void exercise(const Reader& reader, const Writer& writer, const uint8_t* data, size_t size, bool native) {
  TIOParamsVals params(nullptr);
  TIEBitmap header;
  if (!read(reader, data, size, header, params, true)) return;
  if (params.Width <= 0 || params.Height <= 0 || int64_t(params.Width) * params.Height > kMaxPixels) return;
  TIOParamsVals full(nullptr);
  full.NativePixelFormat = native;
  TIEBitmap decoded;
  if (!read(reader, data, size, decoded, full, false) || decoded.IsEmpty() || !writer) return;
  TMemoryStream out;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  TIOParamsVals w(nullptr);
  writer(out, decoded, w, progress);
  if (aborted) die("re-encode of a decoded picture failed");
  TIEBitmap again;
  TIOParamsVals p2(nullptr);
  p2.NativePixelFormat = native;
  if (!read(reader, out.Memory(), size_t(out.Size()), again, p2, false) || !samePixels(decoded, again))
    die("lossless re-encode does not read back the same pixels");
}

inline void withMask(const std::function<void(TIEMask*&)>& f) {
  TIEMask* mask = nullptr;
  f(mask);
  delete mask;
}

inline void probes(const uint8_t* data, size_t size) {
  TBytesStream s(data, int64_t(size));
  // Every probe runs, whatever the others answered.
  for (bool (*probe)(TStream&) noexcept : {IEIsICO, IEIsCUR, IEIsPXM, IEIsWMF, IEIsEMF, IEIsTGA, IEIsDCX}) (void)probe(s);
  if (s.Position() != 0) die("a probe moved the stream");
  TIOParamsVals params(nullptr);
  ie::detail::metafile::readParams(s, params);
}

// The raw reader takes its description from the first 12 bytes.
inline void exerciseRaw(const uint8_t* data, size_t size) {
  if (size < 12) return;
  static constexpr TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab};
  TIEBitmap bmp(1 + data[0] % 64, 1 + data[1] % 64, kFormats[data[2] % std::size(kFormats)]);
  TIOParamsVals params(nullptr);
  params.RawBitmapHeaderSize = int8_t(data[3]);
  params.RawBitmapRowAlign = int8_t(data[4]);
  params.RawBitmapDataFormat = uint8_t(data[5] % 4);
  params.RawBitmapPlanar = uint8_t(data[6] % 2);
  params.RawBitmapRGBOrder = data[7] & 1;
  TBytesStream s(data + 12, int64_t(size - 12));
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  try {
    IEReadRawBitmap(s, &bmp, params, progress);
  } catch (const Exception& e) {
    if (e.Message != "Format unsupported") die(e.what());
  }
}

}  // namespace raster

inline void exerciseRasterCodec(RasterCodec codec, const uint8_t* data, size_t size) {
  using namespace raster;
  probes(data, size);
  switch (codec) {
    case RasterCodec::bmp:
      exercise(
          [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc, bool only) {
            withMask([&](TIEMask*& m) { IEReadBMP(s, &b, int32_t(s.Size()), p, pc, only, false, m, false); });
          },
          [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc) {
            p.BitsPerSample = b.GetPixelFormat() == ie1g ? 1 : 8;
            p.SamplesPerPixel = b.GetPixelFormat() == ie24RGB ? 3 : 1;
            p.BMPCompression = 1;
            IEWriteBMP(s, &b, p, pc, false);
          },
          data, size, true);
      break;
    case RasterCodec::ico:
      for (bool cursor : {false, true})
        exercise(
            [cursor](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc, bool only) {
              withMask([&](TIEMask*& m) {
                if (cursor)
                  IEReadCUR(s, &b, p, only, pc, m, false);
                else
                  IEReadICO(s, &b, p, only, pc, m, false);
              });
            },
            nullptr, data, size, !cursor);
      break;
    case RasterCodec::pcx:
      exercise(
          [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc, bool only) {
            IEReadPCX(s, &b, p, int32_t(s.Size()), pc, only);
          },
          [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc) {
            p.BitsPerSample = b.GetPixelFormat() == ie1g ? 1 : 8;
            p.SamplesPerPixel = b.GetPixelFormat() == ie1g ? 1 : 3;
            IEWritePCX(s, &b, p, pc);
          },
          data, size, false);
      exercise([](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc,
                  bool only) { IEReadDCX(s, &b, p, pc, only); },
               nullptr, data, size, false);
      break;
    case RasterCodec::pnm:
      exercise([](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc,
                  bool only) { IEReadPXM(s, &b, p, pc, only); },
               [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc) {
                 // 1 bit as P4, 16-bit grey as P5 of its high bytes, colour as P6 at 16 bits.
                 const TIEPixelFormat pf = b.GetPixelFormat();
                 p.BitsPerSample = pf == ie1g ? 1 : pf == ie16g ? 8 : 16;
                 p.SamplesPerPixel = pf == ie16g ? 1 : 3;
                 IEWritePXM(s, &b, p, pc);
               },
               data, size, true);
      exercise([](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc,
                  bool only) { IEReadWBMP(s, &b, p, pc, only); },
               nullptr, data, size, false);
      break;
    case RasterCodec::tga:
      exercise(
          [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc, bool only) {
            withMask([&](TIEMask*& m) { IEReadTGA(s, &b, p, pc, only, m, false); });
          },
          [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressContext& pc) {
            p.BitsPerSample = b.GetPixelFormat() == ie1g ? 1 : 8;
            p.SamplesPerPixel = b.GetPixelFormat() == ie1g ? 1 : 3;
            p.TGACompressed = true;
            IEWriteTGA(s, &b, p, pc, nullptr);
          },
          data, size, false);
      break;
    case RasterCodec::raw: exerciseRaw(data, size); break;
  }
}

}  // namespace vep::fuzz
