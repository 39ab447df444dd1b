#pragma once
// The per-image parameter record of the I/O component and the metadata
// containers it owns: JPEG marker segments, IPTC datasets, the camera maker's
// note, the EXIF and GPS fields with their thumbnail, and the glue that turns
// an EXIF block or an XMP packet into fields and back.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/io/iemetadata.h"
#include "platform/classes.h"
#include "platform/datetime.h"
#include "platform/streams.h"
#include "platform/types.h"

class TVaradIvIO;
class TIOParamsVals;

// ---------------------------------------------------------------------------
// Coder hooks of the I/O unit. Every new record copies them; a record whose
// own copy is nil makes its codec fall back to the hook. Nil means no codec.

using TTIFFLZWDecompFunc = uint8_t* (*)(TStream* Input, int32_t RowLength, void*& State, int32_t FillOrder);
using TTIFFLZWCompFunc = void (*)(const uint8_t* Row, int32_t Length, TStream& Stream, void*& State);
using TGIFLZWDecompFunc = void (*)(TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Pixels);
using TGIFLZWCompFunc = void (*)(TStream& Stream, int32_t Height, int32_t Width, int32_t BitsPerPixel,
                                 const uint8_t* Pixels, bool Interlaced);
extern TTIFFLZWDecompFunc IETIFFLZWDecoderHook;
extern TTIFFLZWCompFunc IETIFFLZWEncoderHook;
extern TGIFLZWDecompFunc IEGIFLZWDecoderHook;
extern TGIFLZWCompFunc IEGIFLZWEncoderHook;

// ---------------------------------------------------------------------------
// JPEG application and comment segments, each with its payload (the bytes
// after the two-byte length field). Types are the low byte of the marker code:
// 224..239 for APP0..APP15, 254 for COM. An index outside 0..Count-1 raises EListError.

class TIEMarkerList : public TObject {
 public:
  int32_t Count() const { return int32_t(types_.size()); }
  uint8_t* MarkerData(int32_t Index);
  const uint8_t* MarkerData(int32_t Index) const;
  uint8_t MarkerType(int32_t Index) const;
  uint16_t MarkerLength(int32_t Index) const;
  int32_t IndexOf(uint8_t MarkerType) const;  // first of that type, or -1
  void AddMarker(uint8_t MarkerType, const void* Data, uint16_t Length);
  void SetMarker(int32_t Index, uint8_t MarkerType, const void* Data, uint16_t Length);
  void DeleteMarker(int32_t Index);
  void Clear();
  void Assign(const TIEMarkerList* Source);  // nothing for nil
  // Type(I) - Type(J); two ICC profile chunks compare by their sequence numbers.
  int32_t CompareMarkers(int32_t I, int32_t J) const;
  void ExchangeMarkers(int32_t I, int32_t J);
  // Groups the segments by ascending type, ICC chunks in sequence, and the
  // first EXIF segment first among the APP1 segments; segments that compare
  // equal keep their order.
  void SortMarkers();

 private:
  void check(int32_t Index) const;
  std::vector<uint8_t> types_;
  std::vector<std::vector<uint8_t>> payloads_;
};

// IPTC datasets (record, dataset, data), parsed from and built into the IPTC
// block, bare or wrapped in the "Photoshop 3.0" image resource 0x0404.
class TIEIPTCInfoList : public TObject {
 public:
  int32_t Count() const { return int32_t(items_.size()); }
  int32_t RecordNumber(int32_t Index) const { return item(Index).Record; }
  int32_t DataSet(int32_t Index) const { return item(Index).DataSet; }
  const uint8_t* ItemData(int32_t Index) const;  // nullptr for an empty item
  int32_t ItemSize(int32_t Index) const { return int32_t(item(Index).Data.size()); }
  // Appends a copy of Size bytes (none for a negative Size); returns the new index.
  int32_t AddItem(int32_t Record, int32_t DataSet, const void* Data, int32_t Size);
  void Clear();
  void Assign(const TIEIPTCInfoList* Source);  // nothing for nil
  // The whole block; empty for an empty list.
  void SaveToBuffer(std::vector<uint8_t>& Buffer, bool WithPhotoshopHeader) const;
  // True when at least one dataset was read. A damaged block keeps the datasets before the damage.
  bool LoadFromBuffer(const void* Data, int32_t Size);

  // Set by every change through the operations; cleared by a load of a non-empty buffer.
  bool Modified = false;

 private:
  struct Item {
    int32_t Record;
    int32_t DataSet;
    std::vector<uint8_t> Data;
  };
  const Item& item(int32_t Index) const;
  std::vector<Item> items_;
};

// ---------------------------------------------------------------------------
// The camera maker's note (EXIF tag 37500).

struct TIEEXIFMakerNoteDeviceInfo {
  std::string Signature;  // the note's first bytes, zero bytes included; the IFD follows
  uint8_t OffsetBase = 0;  // 0: offsets count from the containing TIFF structure; 1: from the note's own header
  bool HasTIFFHeader = false;
  std::array<uint8_t, 8> TIFFHeader{};
  uint8_t ByteOrder = 0;  // 0 the containing block's, 1 the own header's, 2 Intel, 3 Motorola
};

// One IFD entry of a maker note, in the handler's (Intel) byte order. Value
// holds a value of up to 4 bytes itself, else its position in the handler's stream.
struct TIEMakerNoteEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;
};

// Keeps a maker note as a self-contained IFD: the entries in Intel byte order
// with every value longer than 4 bytes gathered after them, so that the note
// can be written anywhere with offsets computed afresh.
class TIETagsHandler : public TObject {
 public:
  TIETagsHandler();
  void Clear();
  void SetData(std::vector<uint8_t> Data);  // the raw note as read
  const std::vector<uint8_t>& Data() const { return data_; }
  // The known maker whose signature starts the note, else the generic device.
  void IdentifyDevice();
  // Reads a note of Size bytes at the stream's position. Offsets of offset-base-0
  // notes count from TIFFOrigin, the stream position of the containing TIFF header.
  // A note that cannot be read leaves the handler cleared.
  void ReadFromStream(TStream& Stream, int32_t Size, bool DefaultIntelByteOrder, int64_t TIFFOrigin = 0);
  // Writes the note at the stream's position and returns its length; 0 (nothing
  // written) for an empty note or one that would take 65001 bytes or more.
  // Offset-base-0 values are placed by their stream positions.
  int32_t WriteToStream(TStream& Stream);
  void BuildIndex();
  void Assign(const TIETagsHandler* Source);

  const TIEEXIFMakerNoteDeviceInfo& DeviceInfo() const { return device_; }
  int32_t EntryCount() const { return int32_t(entries_.size()); }
  const TIEMakerNoteEntry& Entry(int32_t Index) const { return entries_.at(size_t(Index)); }
  // Entry count, entries, then the gathered values (Intel order). Code that
  // builds a note itself writes here, then calls BuildIndex.
  TMemoryStream& DataStream() { return stream_; }
  int64_t DataStreamSize() const { return int64_t(stream_.Bytes().size()); }

 private:
  std::vector<uint8_t> data_;
  TIEEXIFMakerNoteDeviceInfo device_;
  mutable TMemoryStream stream_;  // mutable: the class library gives its bytes only non-const
  std::vector<TIEMakerNoteEntry> entries_;
};

// ---------------------------------------------------------------------------
// Fields of the record. The plain fields are gathered in two value types so
// that defaults, resets and copies are one assignment each.

namespace ie::detail {

struct ParamsFields {
  int32_t BitsPerSample = 8;
  std::string FileName;
  int32_t SamplesPerPixel = 3;
  int32_t Width = 0, Height = 0;
  int32_t DpiX = 0, DpiY = 0;  // written through SetDpiX / SetDpiY
  int32_t FileType = 0;
  int32_t ImageIndex = 0;
  int32_t ImageCount = 0;
  bool GetThumbnail = false;
  int32_t OriginalWidth = 0, OriginalHeight = 0;

  // TIFF
  uint8_t TIFFCompression = 0;
  int32_t TIFFImageIndex = 0;
  int32_t TIFFSubIndex = -1;
  uint8_t TIFFPhotometric = 2;
  int32_t TIFFPlanarConfiguration = 1;
  int32_t TIFFXPosition = 0, TIFFYPosition = 0;
  int32_t TIFFTileIndex = -1;
  std::string TIFFDocumentName, TIFFImageDescription, TIFFPageName;
  int32_t TIFFPageNumber = -1, TIFFPageCount = -1;
  int32_t TIFFOrientation = 1;  // kept equal to EXIFOrientation by both orientation setters
  TTIFFLZWDecompFunc TIFFLZWDecoder = IETIFFLZWDecoderHook;
  TTIFFLZWCompFunc TIFFLZWEncoder = IETIFFLZWEncoderHook;
  bool TIFFApplyOrientation = false;
  int32_t TIFFJPEGQuality = 80;
  uint8_t TIFFJPEGColorSpace = 2;
  int32_t TIFFZIPCompression = 1;
  int32_t TIFFImageCount = 0;
  int32_t TIFFFillOrder = 1;
  bool TIFFLittleEndian = true;

  // DCX, GIF
  int32_t DCXImageIndex = 0;
  std::string GIFVersion = "GIF89a";
  int32_t GIFImageIndex = 0;
  int32_t GIFXPosition = 0, GIFYPosition = 0;
  int32_t GIFDelayTime = 0;
  bool GIFTransparent = false;
  TIERGB GIFTransparentColor{};
  bool GIFInterlaced = false;
  int32_t GIFScreenWidth = 0, GIFScreenHeight = 0;
  TIERGB GIFBackground{};
  int32_t GIFAspectRatio = 0;
  uint8_t GIFDisposalMethod = 2;
  TGIFLZWDecompFunc GIFLZWDecoder = IEGIFLZWDecoderHook;
  TGIFLZWCompFunc GIFLZWEncoder = IEGIFLZWEncoderHook;
  int32_t GIFImageCount = 0;

  // JPEG, JPEG 2000
  uint8_t JPEGColorSpace = 2;
  int32_t JPEGQuality = 80;
  uint8_t JPEGDCTMethod = 0;
  uint8_t JPEGChromaSubsampling = 1;
  bool JPEGOptimalHuffman = false;
  int32_t JPEGSmoothing = 0;
  bool JPEGProgressive = false;
  uint8_t JPEGScale = 1;
  int32_t JPEGScaleUsed = 1;
  bool JPEGApplyOrientation = false;
  bool JPEGGetEXIFThumbnail = false;
  uint8_t J2000ColorSpace = 1;
  double J2000Rate = 1.0;
  uint8_t J2000Progression = 0;

  // PCX, BMP, ICO, CUR, PNG
  int32_t PCXVersion = 5;
  uint8_t PCXCompression = 1;
  uint8_t BMPVersion = 1;
  uint8_t BMPCompression = 0;
  bool BMPAlphaChannel = false;
  int32_t ICOImageIndex = 0;
  TIERGB ICOBackground{255, 255, 255};
  int32_t CURImageIndex = 0;
  int32_t CURHotSpotX = 0, CURHotSpotY = 0;
  TIERGB CURBackground{255, 255, 255};
  uint8_t PNGFilter = 0;
  TIERGB PNGBackground{};
  bool PNGInterlaced = false;
  int32_t PNGCompression = 5;

  // TGA, AVI
  int32_t TGAXPosition = 0, TGAYPosition = 0;
  bool TGACompressed = true;
  std::string TGAImageName;
  std::string TGAAuthor;
  TDateTime TGADate = Date();
  std::string TGADescription;
  TIERGB TGABackground{};
  double TGAAspectRatio = 1.0;
  double TGAGamma = 2.2;
  bool TGAGrayLevel = false;
  int32_t AVIFrameCount = 0;
  int32_t AVIFrameDelay = 0;

  // PostScript, PDF, camera RAW, raw bitmap, PSD, HD Photo
  int32_t PSPaperWidth = 595, PSPaperHeight = 842;
  uint8_t PSCompression = 1;
  std::string PSTitle = "No Title";
  int32_t PDFPaperWidth = 595, PDFPaperHeight = 842;
  uint8_t PDFCompression = 2;
  std::string PDFTitle, PDFAuthor, PDFSubject, PDFKeywords, PDFCreator, PDFProducer;
  bool RAWHalfSize = false;
  double RAWGamma = 0.6;
  double RAWBright = 1.0;
  double RAWRedScale = 1.0, RAWBlueScale = 1.0;
  bool RAWGetEXIFThumbnail = false;
  bool RAWQuickInterpolate = true;
  bool RAWUseAutoWB = false, RAWUseCameraWB = false, RAWFourColorRGB = false;
  // Match the developed picture's histograms to the embedded thumbnail's; the
  // record also offers it as RAWMatchThumbnailColors (one option, two names).
  bool RAWAutoAdjust = false;
  std::string RAWCameraName;  // written by the camera RAW reader
  bool RawBitmapRGBOrder = false;
  uint8_t RawBitmapPlanar = 0;
  int32_t RawBitmapRowAlign = 8;
  int32_t RawBitmapHeaderSize = 0;
  uint8_t RawBitmapDataFormat = 0;
  bool PSDLoadLayers = false;
  bool PSDReplaceLayers = true;
  double HDPImageQuality = 0.9;
  bool HDPLossless = false;

  std::string XMPInfo;  // the XMP packet, without the APP1 identifier
  bool NativePixelFormat = false;
  // The file's palette: the first ColorMapCount entries (FreeColorMap empties both).
  std::vector<TIERGB> ColorMap;
  int32_t ColorMapCount = 0;
  std::array<TSize, 16> ICOSizes{TSize{64, 64}};
  std::array<int32_t, 16> ICOBitCounts{8};
};

// The EXIF and GPS fields. An empty text, 0, and the reset values -1 / -1.0
// mean "absent"; the fields reset to -1 can hold 0 as a real value. Texts are
// the tag's bytes without the terminating zero; the wide texts are UTF-8.
struct ExifFields {
  // Tags recorded by the recording setters, each once, in the order of first recording.
  std::vector<int32_t> EXIFTagList;
  bool EXIFPresent = false;
  int32_t EXIFOrientation = 0;
  std::string EXIFImageDescription;
  std::string EXIFMake;
  std::string EXIFModel;
  double EXIFXResolution = 0;
  double EXIFYResolution = 0;
  int32_t EXIFResolutionUnit = 0;
  std::string EXIFSoftware;
  std::string EXIFArtist;
  std::string EXIFDateTime;
  std::array<double, 2> EXIFWhitePoint{-1, -1};
  std::array<double, 6> EXIFPrimaryChromaticities{-1, -1, -1, -1, -1, -1};
  std::array<double, 3> EXIFYCbCrCoefficients{-1, -1, -1};
  int32_t EXIFYCbCrPositioning = 0;
  std::array<double, 6> EXIFReferenceBlackWhite{-1, -1, -1, -1, -1, -1};
  std::string EXIFCopyright;
  double EXIFExposureTime = 0;
  double EXIFFNumber = 0;
  int32_t EXIFExposureProgram = 0;
  std::array<int32_t, 2> EXIFISOSpeedRatings{0, 0};
  std::string EXIFVersion;
  std::string EXIFDateTimeOriginal;
  std::string EXIFDateTimeDigitized;
  double EXIFCompressedBitsPerPixel = 0;
  double EXIFShutterSpeedValue = 0;
  double EXIFApertureValue = 0;
  double EXIFBrightnessValue = 0;
  double EXIFExposureBiasValue = 0;
  double EXIFMaxApertureValue = 0;
  double EXIFSubjectDistance = 0;
  int32_t EXIFMeteringMode = 0;
  int32_t EXIFLightSource = 0;
  int32_t EXIFFlash = 0;
  double EXIFFocalLength = 0;
  std::string EXIFSubsecTime;
  std::string EXIFSubsecTimeOriginal;
  std::string EXIFSubsecTimeDigitized;
  std::string EXIFFlashPixVersion;
  int32_t EXIFColorSpace = 0;
  int32_t EXIFPixelXDimension = 0;
  int32_t EXIFPixelYDimension = 0;
  std::string EXIFRelatedSoundFile;
  double EXIFFocalPlaneXResolution = 0;
  double EXIFFocalPlaneYResolution = 0;
  int32_t EXIFFocalPlaneResolutionUnit = 0;
  double EXIFExposureIndex = 0;
  int32_t EXIFSensingMethod = 0;
  int32_t EXIFFileSource = 0;
  int32_t EXIFSceneType = 0;
  std::string EXIFUserComment;
  std::string EXIFUserCommentCode;  // the character code before the comment ("ASCII", "UNICODE", ...)
  int32_t EXIFRating = -1;
  std::string EXIFXPTitle;
  std::string EXIFXPComment;
  std::string EXIFXPAuthor;
  std::string EXIFXPKeywords;
  std::string EXIFXPSubject;
  int32_t EXIFExposureMode = -1;
  int32_t EXIFWhiteBalance = -1;
  double EXIFDigitalZoomRatio = -1.0;
  int32_t EXIFFocalLengthIn35mmFilm = -1;
  int32_t EXIFSceneCaptureType = -1;
  int32_t EXIFGainControl = -1;
  int32_t EXIFContrast = -1;
  int32_t EXIFSaturation = -1;
  int32_t EXIFSharpness = -1;
  int32_t EXIFSubjectDistanceRange = -1;
  std::string EXIFImageUniqueID;
  std::string EXIFGPSVersionID;
  std::string EXIFGPSLatitudeRef;
  std::array<double, 3> EXIFGPSLatitude{0, 0, 0};
  std::string EXIFGPSLongitudeRef;
  std::array<double, 3> EXIFGPSLongitude{0, 0, 0};
  std::string EXIFGPSAltitudeRef;
  double EXIFGPSAltitude = 0;
  std::array<double, 3> EXIFGPSTimeStamp{0, 0, 0};
  std::string EXIFGPSSatellites;
  std::string EXIFGPSStatus;
  std::string EXIFGPSMeasureMode;
  double EXIFGPSDOP = 0;
  std::string EXIFGPSSpeedRef;
  double EXIFGPSSpeed = 0;
  std::string EXIFGPSTrackRef;
  double EXIFGPSTrack = 0;
  std::string EXIFGPSImgDirectionRef;
  double EXIFGPSImgDirection = 0;
  std::string EXIFGPSMapDatum;
  std::string EXIFGPSDestLatitudeRef;
  std::array<double, 3> EXIFGPSDestLatitude{0, 0, 0};
  std::string EXIFGPSDestLongitudeRef;
  std::array<double, 3> EXIFGPSDestLongitude{0, 0, 0};
  std::string EXIFGPSDestBearingRef;
  double EXIFGPSDestBearing = 0;
  std::string EXIFGPSDestDistanceRef;
  double EXIFGPSDestDistance = 0;
  std::string EXIFGPSDateStamp;
};

// Where a field's tag lives in an EXIF block.
enum class ExifIfd : uint8_t { Image, Exif, Gps };

using ExifFieldRef =
    std::variant<std::string ExifFields::*, double ExifFields::*, int32_t ExifFields::*,
                 std::array<double, 2> ExifFields::*, std::array<double, 3> ExifFields::*,
                 std::array<double, 6> ExifFields::*, std::array<int32_t, 2> ExifFields::*>;

// One tag-carrying field of ExifFields. Reset is its value after ResetEXIF
// (every element of an array; texts reset to empty). Recorded fields are
// written only once their tag is in EXIFTagList, because 0 is a real value for them.
// The user comment's two fields share tag 37510.
struct ExifField {
  uint16_t tag;
  ExifIfd ifd;
  const char* name;
  ExifFieldRef field;
  double reset;
  bool recorded;
};
std::span<const ExifField> exifFieldTable();

// The EXIF fields as a reader left them after reading one EXIF block, with
// that block: a later write of the block compares the record with them to
// learn what its caller changed, and what it cleared.
struct ExifAsRead {
  ExifFields fields;
  std::vector<uint8_t> payload;  // the APP1 payload read: "Exif", 0, 0 and the TIFF structure
  TIEBitmap thumbnail;           // as the block stores it (empty: none that could be read)
};
// The fields and thumbnail Payload holds for a record that reads nothing
// else; nil when it is no readable EXIF block.
std::shared_ptr<const ExifAsRead> readExifAsRead(std::span<const uint8_t> Payload);

// The width of the EXIF thumbnail made from a picture.
constexpr int32_t kExifThumbnailWidth = 160;

// The reduction (8, 4, 2 or 1) at which a JPEG picture PictureWidth pixels wide is read back to make its
// EXIF thumbnail: one eighth, the cheapest read, when it is still as wide as the thumbnail, else the
// first of a quarter, a half and the whole picture that is (the whole when none is). A read narrower
// than the thumbnail would only be enlarged into a blur.
int exifThumbnailScale(int32_t PictureWidth);

struct ExifThumbnailSize {
  int32_t width = 0, height = 0;
  bool operator==(const ExifThumbnailSize&) const = default;
};

// The sizes the EXIF thumbnail of a PictureWidth x PictureHeight picture is made at, in the order they
// are tried: the first whose EXIF block fits its one segment is the one stored. The first is 160 pixels
// wide and as high as the picture's shape says (the height truncated, at least 1), the thumbnail every
// picture of a camera gets. A picture far taller than wide makes that a strip the segment may not hold
// beside the camera's own tags (a detailed 600 x 6000 picture's 160 x 1600 one takes some 50 KB), so
// then comes the same shape with its long side at 160, the box EXIF's own thumbnails are made for, and
// last each side halved in turn down to 1 x 1, for a block whose own tags leave little room. A rule of
// sizes rather than a search for the tallest strip that fits: the same shape always tries the same few
// thumbnails, and each smaller one is a fraction of the one before. Every size is at least 1 pixel each
// way, and none is taller than JPEG's 65,500 rows (a 1 x 12000 picture's 160-wide thumbnail would be
// 1,920,000 rows: it starts at the box). A side below 1 counts as 1.
std::vector<ExifThumbnailSize> exifThumbnailSizes(int32_t PictureWidth, int32_t PictureHeight);

// Thumbnail := Image scaled to Size with the triangle filter: the EXIF thumbnail made from a picture
// (UpdateEXIFThumbnail, the refresh after a lossless transform). Size comes from the picture's own
// width and height (exifThumbnailSizes), not from Image's when Image is a reduced read of it: such a
// read rounds its sides up, which bends the aspect of a small picture.
void makeExifThumbnail(TIEBitmap& Image, TIEBitmap& Thumbnail, ExifThumbnailSize Size);

}  // namespace ie::detail

// ---------------------------------------------------------------------------
// Everything known or wanted about one image apart from its pixels.

class TIOParamsVals : public TObject, public ie::detail::ParamsFields, public ie::detail::ExifFields {
 public:
  // Owner may be nil: such a record has no view to keep in step and no DPI default.
  explicit TIOParamsVals(TVaradIvIO* Owner);
  ~TIOParamsVals() override;

  TVaradIvIO* VaradIvIO;  // the owning component; not owned
  // The camera RAW option RAWAutoAdjust under its other name.
  bool& RAWMatchThumbnailColors = RAWAutoAdjust;

  // Owned containers.
  TStringList GIFComments;
  TStringList PNGTextKeys, PNGTexts;  // keywords and texts of the text chunks, pairwise
  TStringList PXMComments;
  TIEMarkerList JPEGMarkers;
  TIEIPTCInfoList IPTCInfo;
  TIEDICOMTags DICOMTags;
  TIETagsHandler EXIFMakerNote;
  // Created on demand; nil when absent.
  std::unique_ptr<TIEImagingAnnot> ImagingAnnot;
  std::unique_ptr<TIEICC> InputICCProfile, OutputICCProfile, DefaultICCProfile;
  // The EXIF thumbnail as shown: a reader turns it upright (see IELoadEXIFFromAPP1).
  std::unique_ptr<TIEBitmap> EXIFThumbnail;

  // Library warnings of the last JPEG read; not reset by the defaults, not copied.
  int32_t JPEGWarningCount = 0;
  int32_t JPEGWarningCode = 0;

  void SetDefaultParams();
  // Before every load: empties what a file carries, keeps size, type, palette and options.
  void ResetInfo();
  void ResetEXIF();
  // Copies every field of Source, objects deeply; the owner stays.
  void Assign(const TIOParamsVals* Source);
  void FreeColorMap();

  void SetDpiX(int32_t Value);
  void SetDpiY(int32_t Value);
  void SetImageIndex(int32_t Value);  // every per-format frame index
  void SetImageCount(int32_t Value);  // every per-format frame count
  void SetGetThumbnail(bool Value);
  void SetRAWGetEXIFThumbnail(bool Value) { RAWGetEXIFThumbnail = Value; }
  void SetTIFFOrientation(int32_t Value);
  void SetEXIFOrientation(int32_t Value);

  TIEICC* GetInputICCProfile();
  TIEICC* GetDefaultICCProfile();
  TIEICC* GetOutputICCProfile();  // loaded with sRGB when first asked for
  TIEImagingAnnot* GetImagingAnnot();

  // -- EXIF
  // The index of Tag in EXIFTagList, appended when absent.
  int32_t AddEXIFTag(int32_t Tag);
  // DpiX := Value truncated (which informs the view), then EXIFXResolution := Value.
  void SetEXIFXResolution(double Value);
  void SetEXIFYResolution(double Value);

  // The recording setters: store the value and record the tag.
  void SetEXIFExposureTime(double Value);
  void SetEXIFFNumber(double Value);
  void SetEXIFExposureProgram(int32_t Value);
  void SetEXIFCompressedBitsPerPixel(double Value);
  void SetEXIFShutterSpeedValue(double Value);
  void SetEXIFApertureValue(double Value);
  void SetEXIFBrightnessValue(double Value);
  void SetEXIFExposureBiasValue(double Value);
  void SetEXIFMaxApertureValue(double Value);
  void SetEXIFSubjectDistance(double Value);
  void SetEXIFMeteringMode(int32_t Value);
  void SetEXIFLightSource(int32_t Value);
  void SetEXIFFlash(int32_t Value);
  void SetEXIFFocalLength(double Value);
  void SetEXIFColorSpace(int32_t Value);
  void SetEXIFPixelXDimension(int32_t Value);
  void SetEXIFPixelYDimension(int32_t Value);
  void SetEXIFFocalPlaneXResolution(double Value);
  void SetEXIFFocalPlaneYResolution(double Value);
  void SetEXIFFocalPlaneResolutionUnit(int32_t Value);
  void SetEXIFExposureIndex(double Value);
  void SetEXIFSensingMethod(int32_t Value);
  void SetEXIFFileSource(int32_t Value);
  void SetEXIFSceneType(int32_t Value);

  // Indexed fields; Index must lie within the array (0..1, 0..5, 0..2, 0..5).
  void SetEXIFISOSpeedRatings(int32_t Index, int32_t Value) { EXIFISOSpeedRatings.at(size_t(Index)) = Value; }
  int32_t GetEXIFISOSpeedRatings(int32_t Index) const { return EXIFISOSpeedRatings.at(size_t(Index)); }
  void SetEXIFWhitePoint(int32_t Index, double Value) { EXIFWhitePoint.at(size_t(Index)) = Value; }
  double GetEXIFWhitePoint(int32_t Index) const { return EXIFWhitePoint.at(size_t(Index)); }
  void SetEXIFPrimaryChromaticities(int32_t Index, double Value) { EXIFPrimaryChromaticities.at(size_t(Index)) = Value; }
  double GetEXIFPrimaryChromaticities(int32_t Index) const { return EXIFPrimaryChromaticities.at(size_t(Index)); }
  void SetEXIFYCbCrCoefficients(int32_t Index, double Value) { EXIFYCbCrCoefficients.at(size_t(Index)) = Value; }
  double GetEXIFYCbCrCoefficients(int32_t Index) const { return EXIFYCbCrCoefficients.at(size_t(Index)); }
  void SetEXIFReferenceBlackWhite(int32_t Index, double Value) { EXIFReferenceBlackWhite.at(size_t(Index)) = Value; }
  double GetEXIFReferenceBlackWhite(int32_t Index) const { return EXIFReferenceBlackWhite.at(size_t(Index)); }

  // The thumbnail := the owner's image scaled to 160 pixels wide (height in
  // proportion, triangle filter): the first of exifThumbnailSizes, so that a
  // picture whose 160-wide thumbnail would pass JPEG's 65,500 rows gets its
  // long side at 160 instead. Raises EInvalidOperation without an owner. A
  // caller that read the image at a reduced size from a picture of
  // PictureWidth x PictureHeight passes that size, whose proportion the
  // height then follows; else the image's own. The lossless transform's EXIF
  // refresh, which stores it, makes it smaller where one segment cannot hold it.
  void UpdateEXIFThumbnail(int32_t PictureWidth = 0, int32_t PictureHeight = 0);

  // The orientation the thumbnail was turned upright from when it was read
  // (0: it is as stored, or was made from the upright image). The EXIF block
  // builder stores it turned back while the orientation is unchanged.
  int32_t EXIFThumbnailTurnedFrom() const { return thumbnailTurnedFrom_; }
  void SetEXIFThumbnailTurnedFrom(int32_t Orientation) { thumbnailTurnedFrom_ = Orientation; }

  // The EXIF fields as read from a JPEG's EXIF block, with that block (nil:
  // none read since the last reset). Copies of the record share it.
  const ie::detail::ExifAsRead* EXIFAsRead() const { return exifAsRead_.get(); }
  // Keeps the fields and thumbnail as they now stand as read from Payload.
  void KeepEXIFAsRead(std::span<const uint8_t> Payload);
  // The thumbnail as an EXIF block stores it (nil when there is none); Scratch holds it when it must be
  // turned back to the orientation it was read in.
  TIEBitmap* EXIFThumbnailToStore(TIEBitmap& Scratch);

 private:
  friend void IECopyEXIF(const TIOParamsVals& Source, TIOParamsVals& Dest);
  friend std::shared_ptr<const ie::detail::ExifAsRead> ie::detail::readExifAsRead(std::span<const uint8_t> Payload);
  void freeThumbnail();
  int32_t thumbnailTurnedFrom_ = 0;
  std::shared_ptr<const ie::detail::ExifAsRead> exifAsRead_;
};

// Print layout settings of the I/O component; nothing reads them.
class TIOPrintPreviewParams : public TObject {
 public:
  double MarginLeft = 1.0, MarginTop = 1.0, MarginRight = 1.0, MarginBottom = 1.0;
  uint8_t Position = 4;
  uint8_t Size = 1;
  double Width = -1.0, Height = -1.0;
  double Gamma = 1.0;
};

// ---------------------------------------------------------------------------
// Orientation

// Turns Bitmap (with its alpha channel) upright for TIFF/EXIF orientation
// 2..8; other values leave it alone. Quarter turns exchange width and height.
void IEApplyEXIFOrientation(TIEBitmap* Bitmap, int32_t Orientation);

// ---------------------------------------------------------------------------
// EXIF block and XMP

// The largest payload one JPEG marker segment holds (its length field counts itself).
constexpr int32_t IEMaxSegmentPayload = 65533;

// True when the APP1 payload begins "Exif" and a zero byte.
bool IEIsEXIFMarker(const void* Data, int32_t Size);
// The EXIF block of Params, a little-endian TIFF structure with the thumbnail
// as second IFD; WithHeader puts "Exif", 0, 0 in front. False (Buffer empty)
// when the TIFF writer fails, or when WithHeader and the block would not fit
// one APP1 segment.
bool IEBuildEXIFBlock(TIOParamsVals& Params, std::vector<uint8_t>& Buffer, bool WithHeader);
// Loads an EXIF APP1 payload into Params (fields, EXIFPresent, the thumbnail
// turned upright). False, Params unchanged, for a payload that is not EXIF or
// whose TIFF structure cannot be read.
bool IELoadEXIFFromAPP1(const void* Data, int32_t Size, TIOParamsVals& Params);
// Reads a TIFF-structured EXIF block at the stream's position straight into
// Params; position restored. False when the structure cannot be read.
bool IELoadEXIFFromStream(TStream& Stream, TIOParamsVals& Params);
// The EXIF fields and the smaller of the first two images of a TIFF-structured
// camera raw at the stream's position; position restored. False when the
// structure cannot be read.
bool IELoadEXIFFromRAW(TStream& Stream, TIOParamsVals& Params);
// Offset from the stream's position of the first TIFF header within 131072 bytes, or -1; position restored.
int64_t IEFindTIFFHeader(TStream& Stream);
// The EXIF and GPS fields of Source into Dest, with Source's tag list; the
// maker note too. Dest's EXIFPresent and thumbnail stay.
void IECopyEXIF(const TIOParamsVals& Source, TIOParamsVals& Dest);

// The XMP namespace identifier that starts an XMP APP1 payload (28 characters; a zero byte follows it).
inline constexpr char IEXMPIdentifier[] = "http://ns.adobe.com/xap/1.0/";
// The packet of an XMP APP1 payload (just after the identifier's zero byte), or nullptr when it is not XMP.
const uint8_t* IEFindXMPPacket(const void* Data, int32_t Size);
// XMPInfo := the packet; False, Params unchanged, when the payload is not XMP.
bool IELoadXMPFromAPP1(const void* Data, int32_t Size, TIOParamsVals& Params);
// The identifier, its zero byte and the packet. False (Buffer empty) when that
// would not fit one APP1 segment.
bool IEBuildXMPAPP1(const TIOParamsVals& Params, std::vector<uint8_t>& Buffer);
