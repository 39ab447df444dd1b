#pragma once
// The EXIF and GPS tags that have a field in the parameter record, as rows
// the reader and the writer both walk, so that a tag is read into the same
// field it is written from (EXIF 2.2 sections 4.6.4 and 4.6.6).
#include <array>
#include <cstdint>
#include <string>

#include "imaging/io/ioparams.h"

namespace ie::detail::tiff::exif {

using F = ie::detail::ExifFields;

// Texts of IFD0, written when not empty.
struct TextTag {
  uint16_t tag;
  std::string F::*field;
};
inline constexpr TextTag kImageTexts[] = {
    {270, &F::EXIFImageDescription}, {271, &F::EXIFMake},   {272, &F::EXIFModel},       {305, &F::EXIFSoftware},
    {306, &F::EXIFDateTime},         {315, &F::EXIFArtist}, {33432, &F::EXIFCopyright},
};
// The Windows XP texts of IFD0 (UTF-16LE in BYTE values).
inline constexpr TextTag kImageWideTexts[] = {
    {40091, &F::EXIFXPTitle},    {40092, &F::EXIFXPComment}, {40093, &F::EXIFXPAuthor},
    {40094, &F::EXIFXPKeywords}, {40095, &F::EXIFXPSubject},
};

// Fields whose setter records the tag: 0 is a real value for them, so they
// are read only when the file has the tag and written only when recorded.
struct RecordedReal {
  uint16_t tag;
  double F::*field;
  void (TIOParamsVals::*set)(double);
};
inline constexpr RecordedReal kRecordedReals[] = {
    {33434, &F::EXIFExposureTime, &TIOParamsVals::SetEXIFExposureTime},
    {33437, &F::EXIFFNumber, &TIOParamsVals::SetEXIFFNumber},
    {37122, &F::EXIFCompressedBitsPerPixel, &TIOParamsVals::SetEXIFCompressedBitsPerPixel},
    {37377, &F::EXIFShutterSpeedValue, &TIOParamsVals::SetEXIFShutterSpeedValue},
    {37378, &F::EXIFApertureValue, &TIOParamsVals::SetEXIFApertureValue},
    {37379, &F::EXIFBrightnessValue, &TIOParamsVals::SetEXIFBrightnessValue},
    {37380, &F::EXIFExposureBiasValue, &TIOParamsVals::SetEXIFExposureBiasValue},
    {37381, &F::EXIFMaxApertureValue, &TIOParamsVals::SetEXIFMaxApertureValue},
    {37382, &F::EXIFSubjectDistance, &TIOParamsVals::SetEXIFSubjectDistance},
    {37386, &F::EXIFFocalLength, &TIOParamsVals::SetEXIFFocalLength},
    {41486, &F::EXIFFocalPlaneXResolution, &TIOParamsVals::SetEXIFFocalPlaneXResolution},
    {41487, &F::EXIFFocalPlaneYResolution, &TIOParamsVals::SetEXIFFocalPlaneYResolution},
    {41493, &F::EXIFExposureIndex, &TIOParamsVals::SetEXIFExposureIndex},
};
struct RecordedInteger {
  uint16_t tag;
  int32_t F::*field;
  void (TIOParamsVals::*set)(int32_t);
  bool oneByte;  // UNDEFINED, one byte (else SHORT)
};
inline constexpr RecordedInteger kRecordedIntegers[] = {
    {34850, &F::EXIFExposureProgram, &TIOParamsVals::SetEXIFExposureProgram, false},
    {37383, &F::EXIFMeteringMode, &TIOParamsVals::SetEXIFMeteringMode, false},
    {37384, &F::EXIFLightSource, &TIOParamsVals::SetEXIFLightSource, false},
    {37385, &F::EXIFFlash, &TIOParamsVals::SetEXIFFlash, false},
    {40961, &F::EXIFColorSpace, &TIOParamsVals::SetEXIFColorSpace, false},
    {40962, &F::EXIFPixelXDimension, &TIOParamsVals::SetEXIFPixelXDimension, false},
    {40963, &F::EXIFPixelYDimension, &TIOParamsVals::SetEXIFPixelYDimension, false},
    {41488, &F::EXIFFocalPlaneResolutionUnit, &TIOParamsVals::SetEXIFFocalPlaneResolutionUnit, false},
    {41495, &F::EXIFSensingMethod, &TIOParamsVals::SetEXIFSensingMethod, false},
    {41728, &F::EXIFFileSource, &TIOParamsVals::SetEXIFFileSource, true},
    {41729, &F::EXIFSceneType, &TIOParamsVals::SetEXIFSceneType, true},
};

// Texts of the EXIF IFD. The version tags are four bytes held in the entry.
struct ExifText {
  uint16_t tag;
  std::string F::*field;
  bool inEntry;
};
inline constexpr ExifText kExifTexts[] = {
    {36867, &F::EXIFDateTimeOriginal, false},    {36868, &F::EXIFDateTimeDigitized, false},
    {37520, &F::EXIFSubsecTime, false},          {37521, &F::EXIFSubsecTimeOriginal, false},
    {37522, &F::EXIFSubsecTimeDigitized, false}, {40960, &F::EXIFFlashPixVersion, true},
    {40964, &F::EXIFRelatedSoundFile, false},    {42016, &F::EXIFImageUniqueID, false},
};

// Fields that hold -1 when absent (0 is a real value): SHORT tags, and one RATIONAL.
struct ResetInteger {
  uint16_t tag;
  int32_t F::*field;
};
inline constexpr ResetInteger kResetIntegers[] = {
    {41986, &F::EXIFExposureMode},  {41987, &F::EXIFWhiteBalance},      {41989, &F::EXIFFocalLengthIn35mmFilm},
    {41990, &F::EXIFSceneCaptureType}, {41991, &F::EXIFGainControl},    {41992, &F::EXIFContrast},
    {41993, &F::EXIFSaturation},    {41994, &F::EXIFSharpness},         {41996, &F::EXIFSubjectDistanceRange},
};
inline constexpr uint16_t kDigitalZoomRatio = 41988;

// GPS directory (GPSInfo IFD).
struct GpsText {
  uint16_t tag;
  std::string F::*field;
  bool inEntry;  // the reference letters, two bytes with their NUL
};
inline constexpr GpsText kGpsTexts[] = {
    {1, &F::EXIFGPSLatitudeRef, true},       {3, &F::EXIFGPSLongitudeRef, true},
    {8, &F::EXIFGPSSatellites, false},       {9, &F::EXIFGPSStatus, true},
    {10, &F::EXIFGPSMeasureMode, true},      {12, &F::EXIFGPSSpeedRef, true},
    {14, &F::EXIFGPSTrackRef, true},         {16, &F::EXIFGPSImgDirectionRef, true},
    {18, &F::EXIFGPSMapDatum, false},        {19, &F::EXIFGPSDestLatitudeRef, true},
    {21, &F::EXIFGPSDestLongitudeRef, true}, {23, &F::EXIFGPSDestBearingRef, true},
    {25, &F::EXIFGPSDestDistanceRef, true},  {29, &F::EXIFGPSDateStamp, false},
};
struct GpsTriple {
  uint16_t tag;
  std::array<double, 3> F::*field;
};
inline constexpr GpsTriple kGpsTriples[] = {
    {2, &F::EXIFGPSLatitude},      {4, &F::EXIFGPSLongitude},      {7, &F::EXIFGPSTimeStamp},
    {20, &F::EXIFGPSDestLatitude}, {22, &F::EXIFGPSDestLongitude},
};
struct GpsReal {
  uint16_t tag;
  double F::*field;
};
inline constexpr GpsReal kGpsReals[] = {
    {6, &F::EXIFGPSAltitude},      {11, &F::EXIFGPSDOP},         {13, &F::EXIFGPSSpeed},
    {15, &F::EXIFGPSTrack},        {17, &F::EXIFGPSImgDirection}, {24, &F::EXIFGPSDestBearing},
    {26, &F::EXIFGPSDestDistance},
};
inline constexpr uint16_t kGpsVersionID = 0, kGpsAltitudeRef = 5;

// Pointer tags of IFD0.
inline constexpr uint16_t kExifIFD = 34665, kGpsIFD = 34853;
inline constexpr uint16_t kUserComment = 37510, kMakerNote = 37500;
// The character code of a UNICODE user comment (EXIF 2.2 table 9).
inline const std::string kUnicodeCode("UNICODE\0", 8);

}  // namespace ie::detail::tiff::exif
