// EXIF and GPS fields of the record: the tag table, resets, the recording
// setters and the thumbnail made from the owner's image.
#include <algorithm>
#include <cmath>
#include <memory>

#include "imaging/io/ioparams/internal.h"
#include "imaging/proc/varadivproc.h"

namespace ie::detail {

namespace {
using F = ExifFields;
constexpr ExifIfd I0 = ExifIfd::Image, EX = ExifIfd::Exif, GP = ExifIfd::Gps;

// One row per field: tag number, the directory it lives in, its name, the member that holds it, a
// number that is 0 or -1, and a flag. The flag is true for exactly the tags that have a recording
// setter below, so a row and its setter must change together. The tag number alone is no unique
// key: 37510 has two rows, one for the comment and one for its code. GPS tags are small numbers
// that start at 0, so 0 cannot stand for "no tag", and a lookup needs the directory as well.
constexpr ExifField kExifFields[] = {
    {274, I0, "Orientation", &F::EXIFOrientation, 0, false},
    {270, I0, "ImageDescription", &F::EXIFImageDescription, 0, false},
    {271, I0, "Make", &F::EXIFMake, 0, false},
    {272, I0, "Model", &F::EXIFModel, 0, false},
    {282, I0, "XResolution", &F::EXIFXResolution, 0, false},
    {283, I0, "YResolution", &F::EXIFYResolution, 0, false},
    {296, I0, "ResolutionUnit", &F::EXIFResolutionUnit, 0, false},
    {305, I0, "Software", &F::EXIFSoftware, 0, false},
    {315, I0, "Artist", &F::EXIFArtist, 0, false},
    {306, I0, "DateTime", &F::EXIFDateTime, 0, false},
    {318, I0, "WhitePoint", &F::EXIFWhitePoint, -1, false},
    {319, I0, "PrimaryChromaticities", &F::EXIFPrimaryChromaticities, -1, false},
    {529, I0, "YCbCrCoefficients", &F::EXIFYCbCrCoefficients, -1, false},
    {531, I0, "YCbCrPositioning", &F::EXIFYCbCrPositioning, 0, false},
    {532, I0, "ReferenceBlackWhite", &F::EXIFReferenceBlackWhite, -1, false},
    {33432, I0, "Copyright", &F::EXIFCopyright, 0, false},
    {33434, EX, "ExposureTime", &F::EXIFExposureTime, 0, true},
    {33437, EX, "FNumber", &F::EXIFFNumber, 0, true},
    {34850, EX, "ExposureProgram", &F::EXIFExposureProgram, 0, true},
    {34855, EX, "ISOSpeedRatings", &F::EXIFISOSpeedRatings, 0, false},
    {36864, EX, "ExifVersion", &F::EXIFVersion, 0, false},
    {36867, EX, "DateTimeOriginal", &F::EXIFDateTimeOriginal, 0, false},
    {36868, EX, "DateTimeDigitized", &F::EXIFDateTimeDigitized, 0, false},
    {37122, EX, "CompressedBitsPerPixel", &F::EXIFCompressedBitsPerPixel, 0, true},
    {37377, EX, "ShutterSpeedValue", &F::EXIFShutterSpeedValue, 0, true},
    {37378, EX, "ApertureValue", &F::EXIFApertureValue, 0, true},
    {37379, EX, "BrightnessValue", &F::EXIFBrightnessValue, 0, true},
    {37380, EX, "ExposureBiasValue", &F::EXIFExposureBiasValue, 0, true},
    {37381, EX, "MaxApertureValue", &F::EXIFMaxApertureValue, 0, true},
    {37382, EX, "SubjectDistance", &F::EXIFSubjectDistance, 0, true},
    {37383, EX, "MeteringMode", &F::EXIFMeteringMode, 0, true},
    {37384, EX, "LightSource", &F::EXIFLightSource, 0, true},
    {37385, EX, "Flash", &F::EXIFFlash, 0, true},
    {37386, EX, "FocalLength", &F::EXIFFocalLength, 0, true},
    {37520, EX, "SubsecTime", &F::EXIFSubsecTime, 0, false},
    {37521, EX, "SubsecTimeOriginal", &F::EXIFSubsecTimeOriginal, 0, false},
    {37522, EX, "SubsecTimeDigitized", &F::EXIFSubsecTimeDigitized, 0, false},
    {40960, EX, "FlashpixVersion", &F::EXIFFlashPixVersion, 0, false},
    {40961, EX, "ColorSpace", &F::EXIFColorSpace, 0, true},
    {40962, EX, "PixelXDimension", &F::EXIFPixelXDimension, 0, true},
    {40963, EX, "PixelYDimension", &F::EXIFPixelYDimension, 0, true},
    {40964, EX, "RelatedSoundFile", &F::EXIFRelatedSoundFile, 0, false},
    {41486, EX, "FocalPlaneXResolution", &F::EXIFFocalPlaneXResolution, 0, true},
    {41487, EX, "FocalPlaneYResolution", &F::EXIFFocalPlaneYResolution, 0, true},
    {41488, EX, "FocalPlaneResolutionUnit", &F::EXIFFocalPlaneResolutionUnit, 0, true},
    {41493, EX, "ExposureIndex", &F::EXIFExposureIndex, 0, true},
    {41495, EX, "SensingMethod", &F::EXIFSensingMethod, 0, true},
    {41728, EX, "FileSource", &F::EXIFFileSource, 0, true},
    {41729, EX, "SceneType", &F::EXIFSceneType, 0, true},
    {37510, EX, "UserComment", &F::EXIFUserComment, 0, false},
    {37510, EX, "UserCommentCode", &F::EXIFUserCommentCode, 0, false},
    {18246, I0, "Rating", &F::EXIFRating, -1, false},
    {40091, I0, "XPTitle", &F::EXIFXPTitle, 0, false},
    {40092, I0, "XPComment", &F::EXIFXPComment, 0, false},
    {40093, I0, "XPAuthor", &F::EXIFXPAuthor, 0, false},
    {40094, I0, "XPKeywords", &F::EXIFXPKeywords, 0, false},
    {40095, I0, "XPSubject", &F::EXIFXPSubject, 0, false},
    {41986, EX, "ExposureMode", &F::EXIFExposureMode, -1, false},
    {41987, EX, "WhiteBalance", &F::EXIFWhiteBalance, -1, false},
    {41988, EX, "DigitalZoomRatio", &F::EXIFDigitalZoomRatio, -1, false},
    {41989, EX, "FocalLengthIn35mmFilm", &F::EXIFFocalLengthIn35mmFilm, -1, false},
    {41990, EX, "SceneCaptureType", &F::EXIFSceneCaptureType, -1, false},
    {41991, EX, "GainControl", &F::EXIFGainControl, -1, false},
    {41992, EX, "Contrast", &F::EXIFContrast, -1, false},
    {41993, EX, "Saturation", &F::EXIFSaturation, -1, false},
    {41994, EX, "Sharpness", &F::EXIFSharpness, -1, false},
    {41996, EX, "SubjectDistanceRange", &F::EXIFSubjectDistanceRange, -1, false},
    {42016, EX, "ImageUniqueID", &F::EXIFImageUniqueID, 0, false},
    {0, GP, "GPSVersionID", &F::EXIFGPSVersionID, 0, false},
    {1, GP, "GPSLatitudeRef", &F::EXIFGPSLatitudeRef, 0, false},
    {2, GP, "GPSLatitude", &F::EXIFGPSLatitude, 0, false},
    {3, GP, "GPSLongitudeRef", &F::EXIFGPSLongitudeRef, 0, false},
    {4, GP, "GPSLongitude", &F::EXIFGPSLongitude, 0, false},
    {5, GP, "GPSAltitudeRef", &F::EXIFGPSAltitudeRef, 0, false},
    {6, GP, "GPSAltitude", &F::EXIFGPSAltitude, 0, false},
    {7, GP, "GPSTimeStamp", &F::EXIFGPSTimeStamp, 0, false},
    {8, GP, "GPSSatellites", &F::EXIFGPSSatellites, 0, false},
    {9, GP, "GPSStatus", &F::EXIFGPSStatus, 0, false},
    {10, GP, "GPSMeasureMode", &F::EXIFGPSMeasureMode, 0, false},
    {11, GP, "GPSDOP", &F::EXIFGPSDOP, 0, false},
    {12, GP, "GPSSpeedRef", &F::EXIFGPSSpeedRef, 0, false},
    {13, GP, "GPSSpeed", &F::EXIFGPSSpeed, 0, false},
    {14, GP, "GPSTrackRef", &F::EXIFGPSTrackRef, 0, false},
    {15, GP, "GPSTrack", &F::EXIFGPSTrack, 0, false},
    {16, GP, "GPSImgDirectionRef", &F::EXIFGPSImgDirectionRef, 0, false},
    {17, GP, "GPSImgDirection", &F::EXIFGPSImgDirection, 0, false},
    {18, GP, "GPSMapDatum", &F::EXIFGPSMapDatum, 0, false},
    {19, GP, "GPSDestLatitudeRef", &F::EXIFGPSDestLatitudeRef, 0, false},
    {20, GP, "GPSDestLatitude", &F::EXIFGPSDestLatitude, 0, false},
    {21, GP, "GPSDestLongitudeRef", &F::EXIFGPSDestLongitudeRef, 0, false},
    {22, GP, "GPSDestLongitude", &F::EXIFGPSDestLongitude, 0, false},
    {23, GP, "GPSDestBearingRef", &F::EXIFGPSDestBearingRef, 0, false},
    {24, GP, "GPSDestBearing", &F::EXIFGPSDestBearing, 0, false},
    {25, GP, "GPSDestDistanceRef", &F::EXIFGPSDestDistanceRef, 0, false},
    {26, GP, "GPSDestDistance", &F::EXIFGPSDestDistance, 0, false},
    {29, GP, "GPSDateStamp", &F::EXIFGPSDateStamp, 0, false},
};
}  // namespace

// The span views a constant array that lasts as long as the program, so callers may keep it and
// have nothing to free.
std::span<const ExifField> exifFieldTable() { return kExifFields; }

}  // namespace ie::detail

// Clears what the record holds of EXIF in several places, since assigning the field base alone
// would leave the thumbnail, the maker note, the copy kept from reading and the raw JPEG marker
// behind.
void TIOParamsVals::ResetEXIF() {
  freeThumbnail();
  // Assigning a fresh base object resets the fields in one step and bypasses the setters, so
  // nothing is recorded in the tag list and SetDpiX and SetDpiY are not called.
  static_cast<ie::detail::ExifFields&>(*this) = ie::detail::ExifFields{};
  EXIFMakerNote.Clear();
  // Drops only this record's hold on the block as it was read. IECopyEXIF shares the same object
  // between records, so another record may still be using it.
  exifAsRead_.reset();
  // Marker type 225 is APP1, which XMP packets use too, so the payload's header has to be tested
  // as well or the reset could delete the XMP.
  for (int32_t i = 0; i < JPEGMarkers.Count(); ++i)
    if (JPEGMarkers.MarkerType(i) == 225 && IEIsEXIFMarker(JPEGMarkers.MarkerData(i), JPEGMarkers.MarkerLength(i))) {
      // Deleting shifts the markers behind this one, which does no harm because the loop ends
      // here. Just the first EXIF marker is removed.
      JPEGMarkers.DeleteMarker(i);
      break;
    }
}

// Keeps the list free of duplicates and returns the tag's index, whether found or new. With 33434
// and 37386 listed, adding 37386 returns 1 and changes nothing, while adding 33437 appends it and
// returns 2. Tags are appended at the end, so indexes handed out earlier stay valid.
int32_t TIOParamsVals::AddEXIFTag(int32_t Tag) {
  auto it = std::find(EXIFTagList.begin(), EXIFTagList.end(), Tag);
  if (it != EXIFTagList.end()) return int32_t(it - EXIFTagList.begin());
  EXIFTagList.push_back(Tag);
  return int32_t(EXIFTagList.size()) - 1;
}

// The DPI takes the whole part and the field keeps the fraction: 72.9 gives a DPI of 72 and a
// resolution of 72.9. The field is assigned last, so it ends up with the exact Value whatever
// SetDpiX does to the record. No tag is recorded here.
void TIOParamsVals::SetEXIFXResolution(double Value) {
  SetDpiX(int32_t(std::trunc(Value)));
  EXIFXResolution = Value;
}

// Works as the X setter does, for the vertical DPI.
void TIOParamsVals::SetEXIFYResolution(double Value) {
  SetDpiY(int32_t(std::trunc(Value)));
  EXIFYResolution = Value;
}

// Each generated setter stores the value and lists its tag, even when the value is 0, so a listed
// tag tells a real zero from a field that was never set. Setting a field again does not list it
// twice. Assigning the member directly skips the list.
#define VEP_RECORDING_SETTER(Field, Type, Tag) \
  void TIOParamsVals::Set##Field(Type Value) { \
    Field = Value;                             \
    AddEXIFTag(Tag);                           \
  }
// The tag numbers here repeat those of the table rows whose flag is true, and nothing checks that
// the two agree.
VEP_RECORDING_SETTER(EXIFExposureTime, double, 33434)
VEP_RECORDING_SETTER(EXIFFNumber, double, 33437)
VEP_RECORDING_SETTER(EXIFExposureProgram, int32_t, 34850)
VEP_RECORDING_SETTER(EXIFCompressedBitsPerPixel, double, 37122)
VEP_RECORDING_SETTER(EXIFShutterSpeedValue, double, 37377)
VEP_RECORDING_SETTER(EXIFApertureValue, double, 37378)
VEP_RECORDING_SETTER(EXIFBrightnessValue, double, 37379)
VEP_RECORDING_SETTER(EXIFExposureBiasValue, double, 37380)
VEP_RECORDING_SETTER(EXIFMaxApertureValue, double, 37381)
VEP_RECORDING_SETTER(EXIFSubjectDistance, double, 37382)
VEP_RECORDING_SETTER(EXIFMeteringMode, int32_t, 37383)
VEP_RECORDING_SETTER(EXIFLightSource, int32_t, 37384)
VEP_RECORDING_SETTER(EXIFFlash, int32_t, 37385)
VEP_RECORDING_SETTER(EXIFFocalLength, double, 37386)
VEP_RECORDING_SETTER(EXIFColorSpace, int32_t, 40961)
VEP_RECORDING_SETTER(EXIFPixelXDimension, int32_t, 40962)
VEP_RECORDING_SETTER(EXIFPixelYDimension, int32_t, 40963)
VEP_RECORDING_SETTER(EXIFFocalPlaneXResolution, double, 41486)
VEP_RECORDING_SETTER(EXIFFocalPlaneYResolution, double, 41487)
VEP_RECORDING_SETTER(EXIFFocalPlaneResolutionUnit, int32_t, 41488)
VEP_RECORDING_SETTER(EXIFExposureIndex, double, 41493)
VEP_RECORDING_SETTER(EXIFSensingMethod, int32_t, 41495)
VEP_RECORDING_SETTER(EXIFFileSource, int32_t, 41728)
VEP_RECORDING_SETTER(EXIFSceneType, int32_t, 41729)
#undef VEP_RECORDING_SETTER

int ie::detail::exifThumbnailScale(int32_t PictureWidth) {
  // The library rounds a reduced side up.
  for (const int scale : {8, 4, 2})
    if ((int64_t(PictureWidth) + scale - 1) / scale >= kExifThumbnailWidth) return scale;
  // The factors are tried from the largest down, so a returned 8, 4 or 2 is the strongest
  // reduction that still leaves kExifThumbnailWidth columns. A width of 1001 counts as 126 columns
  // at 8, since (1001 + 7) / 8 is 126. Here even half the width falls short, so the picture is
  // taken unreduced.
  return 1;
}

// Lists candidate sizes from the largest to 1 x 1, for a caller that may have to fall back to a
// smaller one. The list always has at least one entry, which UpdateEXIFThumbnail relies on when it
// takes the front.
std::vector<ie::detail::ExifThumbnailSize> ie::detail::exifThumbnailSizes(int32_t PictureWidth,
                                                                          int32_t PictureHeight) {
  // The library's JPEG coder takes no side over 65,500 (its JPEG_MAX_DIMENSION).
  static constexpr int64_t kMaxJpegSide = 65500;
  // Raising both sides to at least 1 keeps the divisions below from dividing by zero, and the
  // 64-bit type keeps the products from overflowing.
  const int64_t w = std::max(PictureWidth, 1), h = std::max(PictureHeight, 1);
  // Integer division gives 0 for the short side of a very long, thin picture; the clamp makes that
  // 1.
  const auto side = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, 1, kMaxJpegSide)); };
  std::vector<ExifThumbnailSize> sizes;
  // The full-width size is left out, not clamped, when its height is over the coder's limit,
  // because clamping would distort the proportions.
  if (const int64_t height = kExifThumbnailWidth * h / w; height <= kMaxJpegSide)
    sizes.push_back({kExifThumbnailWidth, side(height)});
  // For an upright picture, or when the first size was left out, the height is bounded instead. A
  // 3000 x 4000 picture then gets three quarters of kExifThumbnailWidth as its width. A square or
  // wide picture skips this, as the result would be no smaller.
  if (sizes.empty() || sizes.back().height > kExifThumbnailWidth)
    sizes.push_back({side(kExifThumbnailWidth * w / h), kExifThumbnailWidth});
  // Halving starts from the last size added, so the sequence goes on shrinking.
  ExifThumbnailSize s = sizes.back();
  // A side that reaches 1 stays there while the other goes on halving, so the loop ends at 1 x 1.
  // From 100 x 75 it adds 50 x 37, 25 x 18, 12 x 9, 6 x 4, 3 x 2 and 1 x 1.
  while (s.width > 1 || s.height > 1) {
    s = {std::max(s.width / 2, 1), std::max(s.height / 2, 1)};
    sizes.push_back(s);
  }
  return sizes;
}

// Resamples Image into Thumbnail at exactly the size asked for; the proportions rest on Size
// alone. The caller keeps ownership of both bitmaps, and the processor lives just for this call.
void ie::detail::makeExifThumbnail(TIEBitmap& Image, TIEBitmap& Thumbnail, ExifThumbnailSize Size) {
  std::unique_ptr<TVaradIvProc> proc(TVaradIvProc::CreateFromBitmap(&Image));
  // The result goes to another bitmap, so there is no change to Image that an undo step would have
  // to take back.
  proc->AutoUndo = false;
  proc->ResampleTo(&Thumbnail, Size.width, Size.height, rfTriangle);
}

// The picture's size may differ from that of the image in memory, for instance when it was loaded
// reduced; it sets the thumbnail's proportions, while the pixels come from the owner's image.
void TIOParamsVals::UpdateEXIFThumbnail(int32_t PictureWidth, int32_t PictureHeight) {
  TIEBitmap* image = ie::detail::ownerBitmap(VaradIvIO);
  // Thrown before anything is touched, so an existing thumbnail survives the failure.
  if (!image) throw EInvalidOperation("UpdateEXIFThumbnail: the record has no I/O component with an image");
  if (!EXIFThumbnail) EXIFThumbnail = std::make_unique<TIEBitmap>();
  // One missing side replaces both, so that a given width is never paired with the height of a
  // differently scaled image.
  if (PictureWidth <= 0 || PictureHeight <= 0) {
    PictureWidth = image->GetWidth();
    PictureHeight = image->GetHeight();
  }
  // Takes the largest candidate size; the smaller ones are not tried here.
  ie::detail::makeExifThumbnail(*image, *EXIFThumbnail,
                                ie::detail::exifThumbnailSizes(PictureWidth, PictureHeight).front());
  // Made from the image as it now stands, so stored as it is.
  thumbnailTurnedFrom_ = 0;
}
