// The EXIF/TIFF, GPS and JPEG marker tables, their descriptions and the lookups over them.
#include <algorithm>
#include <cstring>

#include "metadata/exifdata.h"
#include "metadata/exifdata/internal.h"
#include "platform/sysutils.h"

using namespace vep::meta::detail;

namespace {

// Rows in the order the walker's "last row wins" lookups rely on; the final tag-0 row ends the table.
constexpr TTagRow kExifRows[] = {
    {0x0001, "InteroperabilityIndex"},
    {0x0002, "InteroperabilityVersion"},
    {0x000B, "ACDComment"},
    {0x00FE, "NewSubfileType"},
    {0x00FF, "SubfileType"},
    {0x0100, "ImageWidth"},
    {0x0101, "ImageLength"},
    {0x0102, "BitsPerSample"},
    {0x0103, "Compression", "", "6:Jpeg,3:Uncompressed,1:TIFF"},
    {0x0106, "PhotometricInterpretation", "", "1:Monochrome, 2:RGB, 6:YCbCr"},
    {0x010A, "FillOrder"},
    {0x010D, "DocumentName"},
    {0x010E, "ImageDescription"},
    {0x010F, "Make"},
    {0x0110, "Model"},
    {0x0111, "StripOffsets"},
    {0x0112, "Orientation", "", "1:Normal,3:Rotated 180°,6:CounterClockwise 90°,8:Clockwise 90°"},
    {0x0115, "SamplesPerPixel"},
    {0x0116, "RowsPerStrip"},
    {0x0117, "StripByteCounts"},
    {0x0118, "MinSampleValue"},
    {0x0119, "MaxSampleValue"},
    {0x011A, "XResolution", "", "", "%5.2f"},
    {0x011B, "YResolution", "", "", "%5.2f"},
    {0x011C, "PlanarConfiguration"},
    {0x011D, "PageName"},
    {0x011E, "XPosition"},
    {0x011F, "YPosition"},
    {0x0120, "FreeOffsets"},
    {0x0121, "FreeByteCounts"},
    {0x0122, "GrayReponseUnit"},
    {0x0123, "GrayReponseCurve"},
    {0x0124, "T4Options"},
    {0x0125, "T6Options"},
    {0x0128, "ResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter"},
    {0x0129, "PageNumber"},
    {0x012D, "TransferFunction"},
    {0x0131, "Software"},
    {0x0132, "DateTime"},
    {0x013B, "Artist"},
    {0x013C, "HostComputer"},
    {0x013D, "Predictor"},
    {0x013E, "WhitePoint"},
    {0x013F, "PrimaryChromaticities"},
    {0x0140, "ColorMap"},
    {0x0141, "HalfToneHints"},
    {0x0142, "TileWidth"},
    {0x0143, "TileLength"},
    {0x0144, "TileOffsets"},
    {0x0145, "TileByteCounts"},
    {0x014A, "SubIFDs"},
    {0x014C, "InkSet"},
    {0x014D, "InkNames"},
    {0x014E, "NumberOfInks"},
    {0x0150, "DotRange"},
    {0x0151, "TargetPrinter"},
    {0x0152, "ExtraSample"},
    {0x0153, "SampleFormat"},
    {0x0154, "SMinSampleValue"},
    {0x0155, "SMaxSampleValue"},
    {0x0156, "TransferRange"},
    {0x0157, "ClipPath"},
    {0x0158, "XClipPathUnits"},
    {0x0159, "YClipPathUnits"},
    {0x015A, "Indexed"},
    {0x015B, "JPEGTables"},
    {0x015F, "OPIProxy"},
    {0x0200, "JPEGProc"},
    {0x0201, "JPEGInterchangeFormat"},
    {0x0202, "JPEGInterchangeFormatLength"},
    {0x0203, "JPEGRestartInterval"},
    {0x0205, "JPEGLosslessPredictors"},
    {0x0206, "JPEGPointTransforms"},
    {0x0207, "JPEGQTables"},
    {0x0208, "JPEGDCTables"},
    {0x0209, "JPEGACTables"},
    {0x0211, "YCbCrCoefficients"},
    {0x0212, "YCbCrSubSampling"},
    {0x0213, "YCbCrPositioning", "", "1:Centered,2:Co-sited"},
    {0x0214, "ReferenceBlackWhite"},
    {0x02BC, "ExtensibleMetadataPlatform"},
    {0x0301, "Gamma"},
    {0x0302, "ICCProfileDescriptor"},
    {0x0303, "SRGBRenderingIntent"},
    {0x0304, "ImageTitle"},
    {0x1000, "RelatedImageFileFormat"},
    {0x1001, "RelatedImageWidth"},
    {0x1002, "RelatedImageHeight"},
    {0x5001, "ResolutionXUnit"},
    {0x5002, "ResolutionYUnit"},
    {0x5003, "ResolutionXLengthUnit"},
    {0x5004, "ResolutionYLengthUnit"},
    {0x5005, "PrintFlags"},
    {0x5006, "PrintFlagsVersion"},
    {0x5007, "PrintFlagsCrop"},
    {0x5008, "PrintFlagsBleedWidth"},
    {0x5009, "PrintFlagsBleedWidthScale"},
    {0x500A, "HalftoneLPI"},
    {0x500B, "HalftoneLPIUnit"},
    {0x500C, "HalftoneDegree"},
    {0x500D, "HalftoneShape"},
    {0x500E, "HalftoneMisc"},
    {0x500F, "HalftoneScreen"},
    {0x5010, "JPEGQuality"},
    {0x5011, "GridSize"},
    {0x5012, "ThumbnailFormat"},
    {0x5013, "ThumbnailWidth"},
    {0x5014, "ThumbnailHeight"},
    {0x5015, "ThumbnailColorDepth"},
    {0x5016, "ThumbnailPlanes"},
    {0x5017, "ThumbnailRawBytes"},
    {0x5018, "ThumbnailSize"},
    {0x5019, "ThumbnailCompressedSize"},
    {0x501A, "ColorTransferFunction"},
    {0x501B, "ThumbnailData"},
    {0x5020, "ThumbnailImageWidth"},
    {0x5021, "ThumbnailImageHeight"},
    {0x5022, "ThumbnailBitsPerSample"},
    {0x5023, "ThumbnailCompression"},
    {0x5024, "ThumbnailPhotometricInterp"},
    {0x5025, "ThumbnailImageDescription"},
    {0x5026, "ThumbnailEquipMake"},
    {0x5027, "ThumbnailEquipModel"},
    {0x5028, "ThumbnailStripOffsets"},
    {0x5029, "ThumbnailOrientation"},
    {0x502A, "ThumbnailSamplesPerPixel"},
    {0x502B, "ThumbnailRowsPerStrip"},
    {0x502C, "ThumbnailStripBytesCount"},
    {0x502D, "ThumbnailResolutionX"},
    {0x502E, "ThumbnailResolutionY"},
    {0x502F, "ThumbnailPlanarConfig"},
    {0x5030, "ThumbnailResolutionUnit"},
    {0x5031, "ThumbnailTransferFunction"},
    {0x5032, "ThumbnailSoftwareUsed"},
    {0x5033, "ThumbnailDateTime"},
    {0x5034, "ThumbnailArtist"},
    {0x5035, "ThumbnailWhitePoint"},
    {0x5036, "ThumbnailPrimaryChromaticities"},
    {0x5037, "ThumbnailYCbCrCoefficients"},
    {0x5038, "ThumbnailYCbCrSubsampling"},
    {0x5039, "ThumbnailYCbCrPositioning"},
    {0x503A, "ThumbnailRefBlackWhite"},
    {0x503B, "ThumbnailCopyRight"},
    {0x5090, "LuminanceTable"},
    {0x5091, "ChrominanceTable"},
    {0x5100, "FrameDelay"},
    {0x5101, "LoopCount"},
    {0x5110, "PixelUnit"},
    {0x5111, "PixelPerUnitX"},
    {0x5112, "PixelPerUnitY"},
    {0x5113, "PaletteHistogram"},
    {0x800D, "ImageID"},
    {0x80E3, "Matteing"},
    {0x80E4, "DataType"},
    {0x80E5, "ImageDepth"},
    {0x80E6, "TileDepth"},
    {0x828D, "CFARepeatPatternDim"},
    {0x828E, "CFAPattern"},
    {0x828F, "BatteryLevel"},
    {0x8298, "Copyright"},
    {0x829A, "ExposureTime", "", "", "%s sec"},
    {0x829D, "FNumber", "", "", "F%0.1f"},
    {0x83BB, "IPTC/NAA"},
    {0x84E3, "IT8RasterPadding"},
    {0x84E5, "IT8ColorTable"},
    {0x8649, "ImageResourceInformation"},
    {0x8769, "ExifOffset"},
    {0x8773, "InterColorProfile"},
    {0x8822, "ExposureProgram", "", "0:Unidentified,1:Manual,2:Normal,3:Aperture priority,4:Shutter priority,5:Creative(slow),6:Action(high-speed),7:Portrait mode,8:Landscape mode"},
    {0x8824, "SpectralSensitivity"},
    {0x8825, "GPSInfo"},
    {0x8827, "ISOSpeedRatings"},
    {0x8828, "OECF"},
    {0x8829, "Interlace"},
    {0x882A, "TimeZoneOffset"},
    {0x882B, "SelfTimerMode"},
    {0x9000, "ExifVersion"},
    {0x9003, "DateTimeOriginal"},
    {0x9004, "DateTimeDigitized"},
    {0x9101, "ComponentsConfiguration", "", "", "", ComponentNames},
    {0x9102, "CompressedBitsPerPixel"},
    {0x9201, "ShutterSpeedValue", "", "", "", ExposureTimeText},
    {0x9202, "ApertureValue", "", "", "F%0.1f"},
    {0x9203, "BrightnessValue"},
    {0x9204, "ExposureBiasValue"},
    {0x9205, "MaxApertureValue", "", "", "F%0.1f"},
    {0x9206, "SubjectDistance"},
    {0x9207, "MeteringMode", "", "0:Unknown,1:Average,2:Center,3:Spot,4:MultiSpot,5:MultiSegment,6:Partial"},
    {0x9208, "LightSource", "", "0:Unidentified,1:Daylight,2:Fluorescent,3:Tungsten,10:Flash,17:Std A,18:Std B,19:Std C"},
    {0x9209, "Flash", "", "", "", FlashText},
    {0x920A, "FocalLength", "", "", "%5.2f mm"},
    {0x920B, "FlashEnergy"},
    {0x920C, "SpatialFrequencyResponse"},
    {0x920D, "Noise"},
    {0x920E, "FocalPlaneXResolution"},
    {0x920F, "FocalPlaneYResolution"},
    {0x9210, "FocalPlaneResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter"},
    {0x9211, "ImageNumber"},
    {0x9212, "SecurityClassification"},
    {0x9213, "ImageHistory"},
    {0x9214, "SubjectLocation"},
    {0x9215, "ExposureIndex"},
    {0x9216, "TIFF/EPStandardID"},
    {0x9217, "SensingMethod"},
    {0x923F, "StoNits"},
    {0x927C, "MakerNote"},
    {0x9286, "UserComment", "", "", "", CommentFromText},
    {0x9290, "SubSecTime"},
    {0x9291, "SubSecTimeOriginal"},
    {0x9292, "SubSecTimeDigitized"},
    {0x953C, "ImageSourceData"},
    {0x9C9B, "Title", "", "", "", WideText},
    {0x9C9C, "Comments", "", "", "", WideText},
    {0x9C9D, "Author", "", "", "", WideText},
    {0x9C9E, "Keywords", "", "", "", WideText},
    {0x9C9F, "Subject", "", "", "", WideText},
    {0xA000, "FlashPixVersion"},
    {0xA001, "ColorSpace", "", "0:sBW,1:sRGB"},
    {0xA002, "ExifImageWidth"},
    {0xA003, "ExifImageLength"},
    {0xA004, "RelatedSoundFile"},
    {0xA005, "InteroperabilityOffset"},
    {0xA20B, "FlashEnergy"},
    {0xA20C, "SpatialFrequencyResponse"},
    {0xA20E, "FocalPlaneXResolution"},
    {0xA20F, "FocalPlaneYResolution"},
    {0xA210, "FocalPlaneResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter"},
    {0xA211, "ImageNumber"},
    {0xA212, "SecurityClassification"},
    {0xA213, "ImageHistory"},
    {0xA214, "SubjectLocation"},
    {0xA215, "ExposureIndex"},
    {0xA216, "TIFF/EPStandardID"},
    {0xA217, "SensingMethod", "", "0:Unknown,1:MonochromeArea,2:OneChipColorArea,3:TwoChipColorArea,4:ThreeChipColorArea,5:ColorSequentialArea,6:MonochromeLinear,7:TriLinear,8:ColorSequentialLinear"},
    {0xA300, "FileSource", "", "1:Unknown,3:Digital Still Camera"},
    {0xA301, "SceneType", "", "0:Unknown,1:Directly Photographed"},
    {0xA302, "CFAPattern"},
    {0xA401, "CustomRendered", "", "0:Normal process,1:Custom process"},
    {0xA402, "ExposureMode", "", "0:Auto,1:Manual,2:Auto bracket"},
    {0xA403, "WhiteBalance", "", "0:Auto,1:Manual"},
    {0xA404, "DigitalZoomRatio"},
    {0xA405, "FocalLengthin35mmFilm", "", "", "%5.2f mm"},
    {0xA406, "SceneCaptureType", "", "0:Standard,1:Landscape,2:Portrait,3:Night scene"},
    {0xA407, "GainControl", "", "0:None,1:Low gain up,2:High gain up,3:Low gain down,4:High gain down"},
    {0xA408, "Contrast", "", "0:Normal,1:Soft,2:Hard"},
    {0xA409, "Saturation", "", "0:Normal,1:Low,2:High"},
    {0xA40A, "Sharpness", "", "0:Normal,1:Soft,2:Hard"},
    {0xA40B, "DeviceSettingDescription"},
    {0xA40C, "SubjectDistanceRange", "", "0:Unknown,1:Macro,2:Close view,3:Distant view"},
    {0xA420, "ImageUniqueID", "", "0:Close view,1:Distant view"},
    {0x0000, "Unknown"},
};
// The count is 250 definitions plus the closing "Unknown" row. ExifTableRowOfName has that 250
// written into its loop, so a row added here needs the bound there raised too, or the last
// definition can no longer be found by name. The closing row must also stay last, since
// FindTagDefinition drops the final row by position.
static_assert(std::size(kExifRows) == 251);

// GPS tags reuse numbers of the EXIF table: 0x0001 is GPSLatitudeRef here and
// InteroperabilityIndex there, so a tag number means nothing without its table selector. Tag 0 is
// a real definition here, GPSVersionID, and the table therefore has no closing row.
constexpr TTagRow kGpsRows[] = {
    {0x0000, "GPSVersionID"},
    {0x0001, "GPSLatitudeRef"},
    {0x0002, "GPSLatitude", "", "", "", GpsPositionText},
    {0x0003, "GPSLongitudeRef"},
    {0x0004, "GPSLongitude", "", "", "", GpsPositionText},
    {0x0005, "GPSAltitudeRef", "", "0:Sealevel"},
    {0x0006, "GPSAltitude"},
    {0x0007, "GPSTimeStamp", "", "", "", GpsTimeText},
    {0x0008, "GPSSatellites"},
    {0x0009, "GPSStatus"},
    {0x000A, "GPSMeasureMode"},
    {0x000B, "GPSDOP"},
    {0x000C, "GPSSpeedRef"},
    {0x000D, "GPSSpeed"},
    {0x000E, "GPSTrackRef"},
    {0x000F, "GPSTrack"},
    {0x0010, "GPSImageDirectionRef"},
    {0x0011, "GPSImageDirection"},
    {0x0012, "GPSMapDatum"},
    {0x0013, "GPSDestLatitudeRef"},
    {0x0014, "GPSDestLatitude", "", "", "", GpsPositionText},
    {0x0015, "GPSDestLongitudeRef"},
    {0x0016, "GPSDestLongitude", "", "", "", GpsPositionText},
    {0x0017, "GPSDestBearingkRef"},
    {0x0018, "GPSDestBearing"},
    {0x0019, "GPSDestDistanceRef"},
    {0x001A, "GPSDestDistance"},
    {0x001B, "GPSProcessingMode"},
    {0x001C, "GPSAreaInformation"},
    {0x001D, "GPSDateStamp"},
    {0x001E, "GPSDifferential"},
};
// The tags run from 0x00 to 0x1E without a gap, which makes 31 rows, and there is no end row to
// leave out of the count.
static_assert(std::size(kGpsRows) == 31);

// These rows leave the name empty and carry their text as the description, the field
// JpegMarkerName returns. They are not in numeric order (0xCD stands before 0xCC, 0xFE before
// 0xED), so a binary search over them as they stand would miss markers.
constexpr TTagRow kJpegMarkerRows[] = {
    {0xC0, "", "Baseline"},
    {0xC1, "", "Extended sequential"},
    {0xC2, "", "Progressive"},
    {0xC3, "", "Lossless"},
    {0xC4, "", "Define Huffman table"},
    {0xC5, "", "Differential sequential"},
    {0xC6, "", "Differential progressive"},
    {0xC7, "", "Differential lossless"},
    {0xC9, "", "Extended sequential, arithmetic coding"},
    {0xCA, "", "Progressive, arithmetic coding"},
    {0xCB, "", "Lossless, arithmetic coding"},
    {0xCD, "", "Differential sequential, arithmetic coding"},
    {0xCC, "", "Define arithmetic coding conditioning"},
    {0xCE, "", "Differential progressive, arithmetic coding"},
    {0xCF, "", "Differential lossless, arithmetic coding"},
    {0xD8, "", "Start of Image"},
    {0xD9, "", "End of Image"},
    {0xDA, "", "Start of Scan"},
    {0xDB, "", "Define quantization table"},
    {0xDC, "", "Define number of lines"},
    {0xDD, "", "Restart interoperability definition"},
    {0xDE, "", "Define hierarchical progression"},
    {0xDF, "", "Expand reference component"},
    {0xE0, "", "JPG marker"},
    {0xE1, "", "Exif Data"},
    {0xE2, "", "Exif Extended Data"},
    {0xFE, "", "Comment"},
    {0xED, "", "IPTC data"},
    {0xEE, "", "Photoshop data"},
    {0x00, "", "Unknown"},
};
// The 30 rows include the closing 0x00 row. Marker code 0 matches it and gives "Unknown", the same
// answer as a code that no row has.
static_assert(std::size(kJpegMarkerRows) == 30);

// The table is built on the first call and lives until the process ends. It is writable so that
// fillDescriptions can complete it in place; other code gets it through the const accessor.
// TagIndex keeps pointers to its rows, so after the first lookup rows must not be added, removed
// or reordered. Changing the text inside a row leaves those pointers valid.
TTagTable& mutableExifTable() {
  static TTagTable table = MakeTagTable(kExifRows);
  return table;
}
// The same rules hold here as for the EXIF table: built once, filled in place, and its rows fixed
// in number and order once the GPS index points at them.
TTagTable& mutableGpsTable() {
  static TTagTable table = MakeTagTable(kGpsRows);
  return table;
}

// Set by BuildTagDescriptions alone. Calling SplitNamesToDescriptions or CopyNamesToDescriptions
// directly leaves it false.
bool descriptionsBuilt = false;

// A description that is already there is kept, so the first fill decides the wording. After a
// split fill has made "ImageWidth" into "Image Width", a later plain fill finds nothing empty and
// changes nothing.
void fillDescriptions(bool split) {
  // Taking the two addresses also builds both tables if nothing has used them yet. The JPEG marker
  // table is left out because its rows come with their descriptions.
  for (TTagTable* table : {&mutableExifTable(), &mutableGpsTable()})
    for (TTagEntry& row : *table)
      if (row.Description.empty()) row.Description = split ? SplitCamelCase(row.Name) : row.Name;
}

}  // namespace

// Turns the compile-time rows into entries, keeping their order, which the first-match and
// last-match lookups depend on. Fields that belong to a value read from a picture, such as
// DisplayValue and RawValue, stay at their defaults; the walker copies an entry and sets them in
// its copy.
TTagTable MakeTagTable(std::span<const TTagRow> rows) {
  TTagTable table;
  table.reserve(rows.size());
  for (const TTagRow& r : rows) {
    TTagEntry e;
    e.Tag = r.Tag;
    e.Record = r.Record;
    e.Name = r.Name;
    e.Description = r.Description;
    e.CodeList = r.CodeList;
    e.FormatString = r.FormatString;
    e.ValueCallBack = r.ValueCallBack;
    e.Size = r.Size;
    table.push_back(std::move(e));
  }
  return table;
}

const TTagTable& ExifTagTable() { return mutableExifTable(); }
const TTagTable& GpsTagTable() { return mutableGpsTable(); }
// Unlike the other two tables this one can be const from the start, since no fill writes to it.
const TTagTable& JpegMarkerTable() {
  static const TTagTable table = MakeTagTable(kJpegMarkerRows);
  return table;
}

// Works at once, whatever BuildTagDescriptions has done, but touches just the rows that still lack
// a description.
void SplitNamesToDescriptions() { fillDescriptions(true); }
void CopyNamesToDescriptions() { fillDescriptions(false); }

// The first call settles the style for the whole process and the argument of later calls is
// ignored. Each TImageInfo constructor calls this with true, so a caller that wants the names
// unsplit has to ask before the first TImageInfo is created.
void BuildTagDescriptions(bool split) {
  if (descriptionsBuilt) return;
  descriptionsBuilt = true;
  if (split)
    SplitNamesToDescriptions();
  else
    CopyNamesToDescriptions();
}

// A space goes before a capital that follows anything but a capital, so a run of capitals stays
// together with the word after it. "ImageWidth" becomes "Image Width", "ISOSpeedRatings" becomes
// "ISOSpeed Ratings" and "FNumber" stays whole. A digit counts as a non-capital: "T4Options"
// becomes "T4 Options".
std::string SplitCamelCase(const std::string& name) {
  // Without this, name[0] of an empty string would yield a zero character, and the result would be
  // a one-character string instead of an empty one.
  if (name.empty()) return name;
  // The first character is copied unconditionally, so the result gets no leading space and the
  // loop can look back at i - 1 from its first turn.
  std::string out(1, name[0]);
  for (size_t i = 1; i < name.size(); ++i) {
    const char c = name[i];
    const bool capital = c >= 'A' && c <= 'Z';
    const bool prevCapital = name[i - 1] >= 'A' && name[i - 1] <= 'Z';
    if (capital && !prevCapital) out += ' ';
    out += c;
  }
  return out;
}

namespace {
// Tag number to row, built once per process: the walker asks for every entry of every file.
class TagIndex {
 public:
  // The index stores addresses of the rows it is given and copies none, so the table behind the
  // span has to outlive it and stay in place.
  explicit TagIndex(std::span<const TTagEntry> rows) {
    for (size_t i = 0; i < rows.size(); ++i) keys_.push_back({rows[i].Tag, &rows[i]});
    // Stable, so that among rows of one tag the last stays last: the last row wins.
    std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.tag < b.tag; });
  }
  // The upper bound is the first key greater than the tag, so the key just before it is the last
  // one not greater. With keys 1, 2, 2, 3 a search for 2 stops at 3 and steps back to the second
  // 2, the later table row. A search for 5 stops at the end, steps back to 3, and finds no match.
  const TTagEntry* find(uint16_t tag) const {
    auto it = std::upper_bound(keys_.begin(), keys_.end(), tag, [](uint16_t t, const Key& k) { return t < k.tag; });
    // The test for the beginning has to come first: when the index is empty or the tag is below
    // every key, there is no element before the iterator to look at.
    if (it == keys_.begin() || (it - 1)->tag != tag) return nullptr;
    return (it - 1)->row;
  }

 private:
  // The tag is held beside the pointer so that sorting and searching compare keys without going
  // through the table entries.
  struct Key {
    uint16_t tag;
    const TTagEntry* row;
  };
  std::vector<Key> keys_;
};
}  // namespace

// Selectors 1 and 4 search the EXIF table and 2 the GPS table. The walker passes 4 for the
// thumbnail's directory, 2 for the directory behind tag 0x8825 and 1 for other sub-directories.
// The result points at the live table row, so it stays valid for the rest of the process and shows
// descriptions filled in later; callers must not free it.
const TTagEntry* vep::meta::detail::FindTagDefinition(uint16_t tag, int tableSelector) {
  // The EXIF table's end row (tag 0 "Unknown") is never a definition.
  static const TagIndex exif(std::span<const TTagEntry>(ExifTagTable()).first(ExifTagTable().size() - 1));
  // The whole table is indexed here, because its tag 0 row is a definition and not an end mark.
  static const TagIndex gps(GpsTagTable());
  if (tableSelector == 1 || tableSelector == 4) return exif.find(tag);
  if (tableSelector == 2) return gps.find(tag);
  // A null result is an ordinary outcome that callers must test for. The walker then leaves the
  // entry out of its tag list, and names it by its hexadecimal number if its value is cut off.
  return nullptr;
}

// Returns a copy the caller may change without touching the shared table. An unknown tag or
// selector gives a default-constructed entry in place of a null pointer.
TTagEntry LookupTagDefinition(uint16_t tag, int tableSelector) {
  const TTagEntry* row = FindTagDefinition(tag, tableSelector);
  return row ? *row : TTagEntry{};
}

// Scans from the front, so the first of several rows with one tag is found, where
// FindTagDefinition and CodeListOfTag take the last. It searches the span as given: tag 0 in the
// full EXIF table gives 250, the "Unknown" row, and in the GPS table 0.
int FindTagIndex(uint16_t tag, std::span<const TTagEntry> table) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].Tag == tag) return int(i);
  return -1;
}

std::string CodeListOfTag(uint16_t tag, std::span<const TTagEntry> table) {
  // The condition tests i and then lowers it, so the body sees size - 1 down to 0 and an empty
  // table is skipped without the unsigned index wrapping. Going backwards makes the last row of a
  // tag win.
  for (size_t i = table.size(); i-- > 0;)
    if (table[i].Tag == tag) return table[i].CodeList;
  // An empty result can also come from a row that has no code list, so it does not prove that the
  // tag is missing.
  return {};
}

// Takes the marker's second byte alone: 0xE1 gives "Exif Data", while the full 0xFFE1 equals no
// row and gives "Unknown". Negative codes end there too.
std::string JpegMarkerName(int markerCode) {
  const TTagTable& rows = JpegMarkerTable();
  for (size_t i = rows.size(); i-- > 0;)
    if (rows[i].Tag == markerCode) return rows[i].Description;
  return "Unknown";
}

// Returns a row number for ExifTagTable, or -1. Where two tags share a name the earlier row wins:
// "FlashEnergy" leads to 0x920B and not to 0xA20B. ComputeFocal35 asks for "FocalLengthIn35mmFilm"
// while the row is spelled "FocalLengthin35mmFilm", so that lookup depends on SameText ignoring
// letter case.
int TImageInfo::ExifTableRowOfName(const std::string& Name) {
  const TTagTable& rows = ExifTagTable();
  // Rows 0 to 249 are the definitions. Stopping there keeps the closing row out, so the name
  // "Unknown" gives -1.
  for (size_t i = 0; i < 250 && i < rows.size(); ++i)
    if (SameText(rows[i].Name, Name)) return int(i);
  return -1;
}
