// The unit's entry points that need no image parameter record: the
// start-of-image search and the lossless transform, with its EXIF refresh.
#include <bit>
#include <climits>

#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/io/varadivio.h"

namespace ie::detail::jpeg {
const std::string& lastFailure() { return failureSlot().text(); }
bool recordFailure(std::string reason) { return failureSlot().keep(std::move(reason)); }

namespace {
constexpr auto& fail = failTransform;
}  // namespace

namespace {
bool readWhole(TStream& s, std::vector<uint8_t>& out) {
  const int64_t size = s.Size() - s.Position();
  if (size <= 0) return false;
  out.resize(size_t(size));
  int64_t got = 0;
  while (got < size) {
    const int64_t n = s.Read(out.data() + got, size - got);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}
}  // namespace

namespace {

// A picture that the transform without a turn passes on byte for byte must still be one: its frame
// header read by the library (no frame, no rows, a cut header fail there) and its data ending in an end
// of image (a file cut short does not), as the turns, which decode every block, ask of theirs. Its size,
// unchanged, is the result's.
bool checkPicture(std::span<const uint8_t> source, TransformResult& Result) {
  TIEMemStream in(source.data(), int64_t(source.size()));
  DecodeOptions o;
  o.paramsOnly = true;
  o.saveComments = o.saveAppSegments = false;
  DecodeResult r;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  if (!decode(in, nullptr, o, progress, r)) return fail(Result, "%s", r.failure.c_str());
  if (size_t end = 0; !imageEnd(source, end))
    return fail(Result, "JPEG: the compressed data end before the end-of-image marker");
  Result.sourceWidth = Result.width = r.fileWidth;
  Result.sourceHeight = Result.height = r.fileHeight;
  return true;
}

// The transform's eighth serves the thumbnail of a picture read back at one eighth.
bool eighthMakesTheThumbnail(int32_t Width) { return exifThumbnailScale(Width) == 8; }

// The EXIF refresh through the picture's own record, as the I/O component makes it for any caller: the
// result read back at the size its thumbnail is made from, its orientation reset (not after a crop,
// which turns nothing), its thumbnail made from the picture, and the block written by the EXIF
// replacement, which makes that thumbnail smaller where one segment does not hold it.
bool refreshThroughRecord(TMemoryStream& Staged, TStream& Dest, TIEJpegTransformOp Op, TransformResult& Result) {
  TVaradIvIO io(nullptr);
  // The record's scale codes 1 to 4 read 1/1, 1/2, 1/4 and 1/8.
  io.Params->JPEGScale = uint8_t(1 + std::countr_zero(unsigned(exifThumbnailScale(Result.width))));
  Staged.SetPosition(0);
  io.LoadFromStreamJPEG(Staged);
  if (io.Aborting || io.IEBitmap->IsEmpty())
    return fail(Result, "JPEG: the transformed picture cannot be read back: %s", io.LastFailure().c_str());
  if (Op != jtoCrop) io.Params->SetEXIFOrientation(1);
  io.Params->UpdateEXIFThumbnail(Result.width, Result.height);
  Staged.SetPosition(0);
  std::string failure;
  if (!replaceExifFromRecord(Staged, Dest, *io.Params, nullptr, true, failure))
    return fail(Result, "%s", failure.c_str());
  return true;
}

}  // namespace

bool transformWithExif(TStream& Source, TStream& Dest, const TransformOptions& Options, TransformResult& Result) {
  // The whole source in memory: its segments and what follows its image are written back around the
  // transformed image, and the transform reads it from there.
  std::vector<uint8_t> source;
  if (!readWhole(Source, source)) return fail(Result, "JPEG: the source could not be read");
  TIEMemStream in(source.data(), int64_t(source.size()));
  std::string failure;
  ExifSplice splice;
  if (!locateExifSplice(in, splice, failure)) return fail(Result, "%s", failure.c_str());
  in.SetPosition(0);
  const TIEJpegTransformOp op = Options.op > jtoRotate270 ? jtoNone : Options.op;
  // The source's EXIF block is edited when the result keeps the source's segments. Without one (or with
  // the segments left out), the block is made from the result through its own record once the result
  // stands, as the I/O component makes one for any picture.
  const bool keepSegments = Options.markerCopy == jmcAll;
  const bool throughRecord = !keepSegments || splice.payload.empty();
  TMemoryStream staged;
  TStream& out = throughRecord ? static_cast<TStream&>(staged) : Dest;
  if (op == jtoNone && keepSegments) {
    // Nothing moves: the image's bytes stay, and the EXIF block gets orientation 1 and a thumbnail made
    // from the picture. The compressed data pass through byte for byte instead of being coded anew as a
    // sequential picture: the coefficients would come out the same, and the file would only lose what
    // its own coding gives it (a progressive picture's display while it loads and its smaller size,
    // restart markers that confine damage to a stripe) and, in a damaged picture, the bytes a recovery
    // tool could still use, which a new coding would write as grey blocks.
    if (!checkPicture(source, Result)) return false;
    std::vector<uint8_t> block;
    if (!splice.payload.empty()) {
      TIEBitmap picture;
      if (!readForThumbnail(source, Result.width, picture, failure) ||
          !refreshedExif(splice.payload, Options, Result, picture, block, failure))
        return fail(Result, "%s", failure.c_str());
    }
    if (!replaceExif(in, out, block, splice, nullptr, failure)) return fail(Result, "%s", failure.c_str());
  } else {
    TransformOptions o = Options;
    if (keepSegments) {
      // The source's own segments are put back byte for byte: the transform writes none, not even its
      // JFIF or Adobe header.
      o.markerCopy = jmcNone;
      o.bareHeaders = true;
    }
    // The refreshed block's thumbnail of a picture read back at one eighth comes from the eighth the
    // transform can give.
    o.wantEighth = throughRecord ? nullptr : eighthMakesTheThumbnail;
    TMemoryStream transformed;
    if (!transform(in, transformed, o, Result)) return false;
    if (!refreshExifAfterTransform(source, transformed.Bytes(), Options, Result, out, failure))
      return fail(Result, "%s", failure.c_str());
  }
  return !throughRecord || refreshThroughRecord(staged, Dest, op, Result);
}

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
  const ie::detail::FailureScope operation;
  const int64_t soi = IEJPEGFindSOI(Source, true);
  if (soi < 0) {
    recordFailure("JPEG: no start of image within 150 bytes");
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
      ok = transformWithExif(Source, Dest, options, result);
    }
  } catch (const std::exception& e) {
    ok = false;
    result.failure = e.what();
  }
  if (!ok) {
    recordFailure(result.failure);
    ie::detail::setAborted(Progress);
  }
}
