// The EXIF block of a JPEG file replaced without re-encoding, and the EXIF
// refresh that follows a lossless transform: orientation reset and a new
// thumbnail made from the transformed image, read back by the I/O component
// of a temporary view.
#include <cstring>

#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"
#include "imaging/view/varadivview.h"

using namespace ie::detail::jpeg;

bool IEJPEGReplaceEXIF(TMemoryStream& Source, TStream& Dest, TIOParamsVals& Params, TIEProgressContext* Progress) {
  setLastFailure({});
  // Built before anything is written: a block that cannot be had leaves Dest
  // untouched, so no caller replaces a file with a copy that lost its EXIF.
  std::vector<uint8_t> block;
  if (!buildExifSegmentBlock(Params, block)) return false;
  std::string failure;
  if (!replaceExif(Source, Dest, block, Progress, failure)) {
    setLastFailure(failure);
    return false;
  }
  return true;
}

namespace ie::detail::jpeg {

bool buildExifSegmentBlock(TIOParamsVals& Params, std::vector<uint8_t>& Block) {
  bool built = false;
  try {
    built = IEBuildEXIFBlock(Params, Block, true);
  } catch (const std::exception& e) {
    setLastFailure(std::string("JPEG: the EXIF block could not be built: ") + e.what());
    return false;
  }
  if (!built) setLastFailure("JPEG: the EXIF block could not be built, or exceeds one segment (65533 bytes)");
  return built;
}

namespace {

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

namespace {

// The I/O component of a parentless view reads the transformed image back
// at one eighth of its size; its record then gets the orientation reset and
// a thumbnail made from that image.
bool refreshRecord(TMemoryStream& Transformed, TIEJpegTransformOp Op, TVaradIvIO& io) {
  TIOParamsVals& params = *io.Params;
  params.JPEGScale = kEighthScale;
  try {
    Transformed.SetPosition(0);
    io.LoadFromStreamJPEG(Transformed);
    if (io.Aborting) return failRefresh("the transformed image cannot be read back: " + lastFailure());
    // A camera block that the EXIF reader refuses would be dropped by the
    // replacement and an empty one written: the file keeps its own instead.
    if (!params.EXIFPresent && hasExifSegment(params.JPEGMarkers))
      return failRefresh("the file's EXIF block cannot be read, so it is not replaced");
    // XMP, IPTC and the ICC profile keep their own segments, which the
    // replacement copies; the EXIF block does not carry them a second time.
    params.XMPInfo.clear();
    params.IPTCInfo.Clear();
    params.InputICCProfile.reset();

    // A crop keeps the picture's orientation: it moves no pixel around.
    if (Op != jtoCrop) params.SetEXIFOrientation(1);
    if (io.IEBitmap->IsEmpty()) return failRefresh("the transformed image is empty");
    params.UpdateEXIFThumbnail();
    if (!params.EXIFThumbnail || params.EXIFThumbnail->IsEmpty()) return failRefresh("no thumbnail could be made");
  } catch (const std::exception& e) {
    return failRefresh(e.what());
  }
  return true;
}

}  // namespace

bool exifRefreshRecord(TMemoryStream& Transformed, TIEJpegTransformOp Op, TIOParamsVals& Params) {
  TVaradIvView view(nullptr);
  TVaradIvIO* io = view.GetIO();
  if (!refreshRecord(Transformed, Op, *io)) return false;
  Params.Assign(io->Params);
  // As the view's record holds them: the copy brings the two orientations into line.
  static_cast<ie::detail::ExifFields&>(Params) = static_cast<const ie::detail::ExifFields&>(*io->Params);
  Params.TIFFOrientation = io->Params->TIFFOrientation;
  return true;
}

bool refreshExifAfterTransform(TMemoryStream& Transformed, TStream& Dest, TIEJpegTransformOp Op) {
  TVaradIvView view(nullptr);
  TVaradIvIO* io = view.GetIO();
  if (!refreshRecord(Transformed, Op, *io)) return false;
  Transformed.SetPosition(0);
  try {
    if (!io->ReplaceJpegEXIFStream(Transformed, Dest)) return failRefresh(lastFailure());
  } catch (const std::exception& e) {
    return failRefresh(e.what());
  }
  return true;
}

}  // namespace ie::detail::jpeg
