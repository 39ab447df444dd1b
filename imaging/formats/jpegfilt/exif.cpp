// The EXIF block of a JPEG file replaced without re-encoding, and the EXIF
// refresh that follows a lossless transform: orientation reset and a new
// thumbnail made from the transformed image.
#include <cstring>

#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/proc/varadivproc.h"
#include "imaging/view/varadivview.h"

using namespace ie::detail::jpeg;

bool IEJPEGReplaceEXIF(TMemoryStream& Source, TStream& Dest, TIOParamsVals& Params, TIEProgressContext* Progress) {
  setLastFailure({});
  // Built before anything is written: a block that cannot be had leaves Dest
  // untouched, so no caller replaces a file with a copy that lost its EXIF.
  std::vector<uint8_t> block;
  bool built = false;
  try {
    built = IEBuildEXIFBlock(Params, block, true);
  } catch (const std::exception& e) {
    setLastFailure(std::string("JPEG: the EXIF block could not be built: ") + e.what());
    return false;
  }
  if (!built) {
    setLastFailure("JPEG: the EXIF block could not be built, or exceeds one segment (65533 bytes)");
    return false;
  }
  std::string failure;
  if (!replaceExif(Source, Dest, block, Progress, failure)) {
    setLastFailure(failure);
    return false;
  }
  return true;
}

namespace ie::detail::jpeg {
namespace {

constexpr int32_t kThumbnailWidth = 160;
constexpr uint8_t kEighthScale = 4;  // the record's JPEGScale code for 1/8

bool failRefresh(const std::string& reason) {
  setLastFailure("JPEG: EXIF refresh after the transform: " + reason);
  return false;
}

// An APP1 segment that the replacement drops as EXIF: it tests the first four bytes only.
bool hasExifSegment(const TIEMarkerList& markers) {
  for (int32_t i = 0; i < markers.Count(); ++i)
    if (markers.MarkerType(i) == 0xE1 && markers.MarkerLength(i) >= 4 &&
        std::memcmp(markers.MarkerData(i), "Exif", 4) == 0)
      return true;
  return false;
}

}  // namespace

bool exifRefreshRecord(TMemoryStream& Transformed, TIEJpegTransformOp Op, TIOParamsVals& Params) {
  // The transformed image is read back at one eighth of its size into a
  // parentless view, whose processing component scales the thumbnail from it.
  TVaradIvView view(nullptr);
  Params.JPEGScale = kEighthScale;
  TIEBitmap* image = view.GetIEBitmap();
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  try {
    Transformed.SetPosition(0);
    // The ICC profile stays in its APP2 segments; parsed it would also go
    // into the EXIF block and could make it too large for its segment.
    IEReadJPEG(Transformed, nullptr, image, Params, progress, false, false, true, false, true, false, -1, false);
    if (aborted) return failRefresh("the transformed image cannot be read back: " + lastFailure());
    view.Update();
    // A camera block that the EXIF reader refuses would be dropped by the
    // replacement and an empty one written: the file keeps its own instead.
    if (!Params.EXIFPresent && hasExifSegment(Params.JPEGMarkers))
      return failRefresh("the file's EXIF block cannot be read, so it is not replaced");
    // XMP and IPTC keep their own segments, which the replacement copies;
    // the EXIF block does not carry them a second time.
    Params.XMPInfo.clear();
    Params.IPTCInfo.Clear();

    // A crop keeps the picture's orientation: it moves no pixel around.
    if (Op != jtoCrop) Params.SetEXIFOrientation(1);
    if (image->IsEmpty()) return failRefresh("the transformed image is empty");
    if (!Params.EXIFThumbnail) Params.EXIFThumbnail = std::make_unique<TIEBitmap>();
    TVaradIvProc* proc = view.GetProc();
    proc->AutoUndo = false;
    proc->ResampleTo(Params.EXIFThumbnail.get(), kThumbnailWidth, -1, rfTriangle);
    Params.SetEXIFThumbnailTurnedFrom(0);  // made from the image as it now stands
    if (Params.EXIFThumbnail->IsEmpty()) return failRefresh("no thumbnail could be made");
  } catch (const std::exception& e) {
    return failRefresh(e.what());
  }
  return true;
}

bool refreshExifAfterTransform(TMemoryStream& Transformed, TStream& Dest, TIEJpegTransformOp Op) {
  TIOParamsVals params(nullptr);
  if (!exifRefreshRecord(Transformed, Op, params)) return false;
  Transformed.SetPosition(0);
  if (!IEJPEGReplaceEXIF(Transformed, Dest, params, nullptr)) return failRefresh(lastFailure());
  return true;
}

}  // namespace ie::detail::jpeg
