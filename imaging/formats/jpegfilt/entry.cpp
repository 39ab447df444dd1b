// The unit's entry points that need no image parameter record: the
// start-of-image search and the lossless transform.
#include <climits>

#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/internal.h"

namespace ie::detail::jpeg {
namespace {
thread_local std::string tLastFailure;
}  // namespace

const std::string& lastFailure() { return tLastFailure; }
void setLastFailure(std::string reason) { tLastFailure = std::move(reason); }

}  // namespace ie::detail::jpeg

using namespace ie::detail::jpeg;

int64_t IEJPEGFindSOI(TStream& Stream, bool Search) noexcept {
  // SOI followed by the FF of the next marker (T.81 B.2.1): three bytes.
  constexpr int kSearchSpan = 150;
  try {
    KeepPosition keep(Stream);
    const int64_t start = Stream.Position();
    uint8_t head[kSearchSpan + 2];
    const int64_t want = Search ? int64_t(sizeof head) : 3;
    int64_t got = 0;
    while (got < want) {
      const int64_t n = Stream.Read(head + got, want - got);
      if (n <= 0) break;
      got += n;
    }
    const int64_t tries = Search ? kSearchSpan : 1;
    for (int64_t i = 0; i < tries && i + 2 < got; ++i)
      if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF) return Search ? start + i : 0;
    // An SOI right at the start followed by junk before the first marker:
    // libjpeg skips such bytes with a warning (JWRN_EXTRANEOUS_DATA), so the
    // file is taken when a real marker (FF C0..FE) follows in the bytes read.
    if (got >= 4 && head[0] == 0xFF && head[1] == 0xD8)
      for (int64_t i = 2; i + 1 < got; ++i)
        if (head[i] == 0xFF && head[i + 1] >= 0xC0 && head[i + 1] != 0xFF) return Search ? start : 0;
  } catch (...) {
    // A stream that cannot be read holds no JPEG image.
  }
  return -1;
}

int32_t IEJPEGStreamLength(TStream& Stream) {
  const int64_t n = streamLength(Stream);
  return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

void IEJPEGLosslessTransform(TStream& Source, TStream& Dest, TIEProgressContext* Progress, TIEJpegTransformOp Transform,
                             bool ForceGrayscale, TIEJpegMarkerCopy MarkerCopy, TRect CropRect, bool UpdateEXIF) {
  setLastFailure({});
  const int64_t soi = IEJPEGFindSOI(Source, true);
  if (soi < 0) {
    setLastFailure("JPEG: no start of image within 150 bytes");
    ie::detail::setAborted(Progress);
    return;
  }
  TransformOptions options;
  options.op = Transform;
  options.forceGrayscale = ForceGrayscale;
  options.markerCopy = MarkerCopy;
  options.crop = CropRect;
  TransformResult result;
  bool ok = false;
  try {
    Source.SetPosition(soi);
    if (!UpdateEXIF) {
      ok = transform(Source, Dest, options, result);
    } else {
      TMemoryStream transformed;
      ok = transform(Source, transformed, options, result);
      // The EXIF step runs even after a failure; the set flag makes the
      // caller discard whatever it wrote.
      transformed.SetPosition(0);
      if (!refreshExifAfterTransform(transformed, Dest, Transform) && ok) {
        ok = false;
        result.failure = lastFailure();
      }
    }
  } catch (const std::exception& e) {
    ok = false;
    result.failure = e.what();
  }
  if (!ok) {
    setLastFailure(result.failure);
    ie::detail::setAborted(Progress);
  }
}
