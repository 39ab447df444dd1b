// The TIFF reader: header and directory, the tags that reach the parameter
// record (TIFF texts, resolution, EXIF and GPS directories, IPTC, XMP, ICC,
// annotations and the maker note), the choice of the pixel format, and the
// hand-over to the strip and tile decoders. Also the content probes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/core/iedpi.h"
#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt/exiftags.h"
#include "imaging/formats/tiffilt/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"
#include "platform/bytereader.h"
#include "platform/sysutils.h"

namespace ie::detail::tiff {

namespace {

// EXIF thumbnails: the second IFD of a block never brings a full-size image.
constexpr int32_t kSmallImageSide = 400;

// The reasons the reader and the probes give alike, so that a file refused
// by content says what a load under its name would.
constexpr const char* kBigTiffReason = "TIFF: BigTIFF files are not read";
constexpr const char* kShortHeaderReason = "TIFF: the file ends within its 8-byte header";

bool readHeader(TStream& stream, bool& littleEndian, uint32_t& firstIFD) {
  uint8_t header[8];
  if (stream.Read(header, 8) != 8) return fail("%s", kShortHeaderReason);
  if (header[0] == 'I' && header[1] == 'I')
    littleEndian = true;
  else if (header[0] == 'M' && header[1] == 'M')
    littleEndian = false;
  else
    return fail("TIFF: byte order 0x%02X%02X is neither II nor MM", header[0], header[1]);
  // The version is not checked: HD Photo and camera raw files use others.
  // BigTIFF (version 43) has 64-bit offsets and entries of 20 bytes; read as
  // a classic file it would give garbage, so it is refused.
  const unsigned version = littleEndian ? unsigned(header[2]) | unsigned(header[3]) << 8
                                        : unsigned(header[2]) << 8 | unsigned(header[3]);
  if (version == 43) return fail("%s", kBigTiffReason);
  firstIFD = littleEndian ? uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                                uint32_t(header[7]) << 24
                          : uint32_t(header[4]) << 24 | uint32_t(header[5]) << 16 | uint32_t(header[6]) << 8 |
                                uint32_t(header[7]);
  return true;
}

// Why no directory was found at FirstIFD, an offset from the start of the
// TIFF data, of which Available bytes are there.
std::string whyNoFirstDirectory(uint32_t firstIFD, int64_t available) {
  if (firstIFD == 0) return "TIFF: no image in the file: the header gives no first directory";
  if (int64_t(firstIFD) >= available)
    return "TIFF: the header points to a first directory at " + std::to_string(firstIFD) + ", beyond the " +
           std::to_string(available) + "-byte file";
  return "TIFF: the first directory, at " + std::to_string(firstIFD) + ", is empty or cut short";
}

// Why a directory gives no picture of Width x Height (one of them 0 or
// less); a size tag it lacks is named, as a file is likelier to leave one
// out than to state 0.
std::string whyNoPixels(int32_t width, int32_t height, bool hasWidth, bool hasLength) {
  std::string why = vep::detail::formatText("TIFF: image of %d x %d pixels", width, height);
  if (!hasWidth || !hasLength)
    why += !hasWidth && !hasLength ? ": the directory gives no ImageWidth or ImageLength"
           : !hasWidth             ? ": the directory gives no ImageWidth"
                                   : ": the directory gives no ImageLength";
  return why;
}

// TIFF compression tag -> the record's compression code.
uint8_t recordCompression(int64_t compression, int64_t t4Options) {
  switch (compression) {
    case 1: return 0;
    case 2: return 1;
    case 3: return (t4Options & 1) ? 3 : 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 8: return 10;
    case 32773: return 8;
    case 32946: return 9;
    default: return 11;
  }
}

int32_t clampInt(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Every value of BitsPerSample; false when they differ.
bool IETIFFReadBitsPerSample(const TTIFFDirectory& dir, int32_t& bits) {
  const std::vector<int64_t> values = dir.IETIFFGetTagIntArray(258);
  bits = values.empty() ? 1 : clampInt(values.back());
  for (int64_t v : values)
    if (v != values.back()) return fail("TIFF: BitsPerSample values differ (%lld and %lld)", (long long)v,
                                        (long long)values.back());
  return true;
}

// ColorMap: 3 x N SHORTs, all red values, then green, then blue. N comes
// from the tag's count, so a short map never makes the reader look past it.
std::vector<TIERGB> IETIFFReadColorMap(const TTIFFDirectory& dir) {
  std::vector<TIERGB> map;
  const std::vector<int64_t> v = dir.IETIFFGetTagIntArray(320);
  const size_t n = std::min<size_t>(v.size() / 3, 65536);
  if (n == 0) return map;
  // Maps holding 8-bit values (all below 256) are taken as they are.
  const int64_t top = *std::max_element(v.begin(), v.begin() + int64_t(3 * n));
  const int shift = top < 256 ? 0 : 8;
  map.resize(n);
  for (size_t i = 0; i < n; ++i)
    map[i] = IEMakeRGB(uint8_t(v[i] >> shift), uint8_t(v[n + i] >> shift), uint8_t(v[2 * n + i] >> shift));
  return map;
}

// Old-style JPEG data: compression 6, or an interchange stream in an image
// that is not LZW, of the baseline process.
bool readsOldJpeg(const TTIFFVars& v) {
  return (v.Compression == 6 || (v.JPEGInterchangeFormat != 0 && v.Compression != 5)) && v.JPEGProc < 2;
}

// Why the values of an offset or byte-count array the directory has cannot
// be had: they lie (partly) beyond the stream's end. Empty when the tag is
// absent, has no values or is read.
std::string whyArrayUnreadable(const TTIFFDirectory& dir, uint16_t tag, const char* name,
                               const std::vector<int64_t>& values) {
  const TTIFFTagEntry* e = dir.IETIFFFindTag(tag);
  if (!e || e->Count == 0 || !values.empty()) return {};
  const int64_t bytes = int64_t(e->Count) * std::max(typeSize(e->Type), 1);
  return vep::detail::formatText(
      "TIFF: the %s array (%u values, %lld bytes at offset %u) runs past the end of the %lld-byte file", name,
      unsigned(e->Count), static_cast<long long>(bytes), unsigned(dir.fieldValue(*e)),
      static_cast<long long>(dir.streamSize() - dir.base()));
}

void IETIFFReadIPTC(const TTIFFDirectory& dir, TIOParamsVals& params) {
  std::vector<uint8_t> bytes;
  params.IPTCInfo.Clear();
  if (dir.IETIFFGetTagBlob(33723, bytes) && !bytes.empty())
    params.IPTCInfo.LoadFromBuffer(bytes.data(), int32_t(std::min<size_t>(bytes.size(), INT32_MAX)));
}

void IETIFFReadXMP(const TTIFFDirectory& dir, TIOParamsVals& params) {
  params.XMPInfo.clear();
  const TTIFFTagEntry* e = dir.IETIFFFindTag(700);
  std::vector<uint8_t> bytes;
  if (e && (e->Type == kByte || e->Type == kUndefined) && dir.IETIFFGetTagBlob(700, bytes, 1))
    params.XMPInfo.assign(bytes.begin(), bytes.end());
}

void IETIFFReadAnnotations(const TTIFFDirectory& dir, TIOParamsVals& params) {
  std::vector<uint8_t> bytes;
  if (dir.IETIFFGetTagBlob(32932, bytes, 1) && !bytes.empty())
    params.GetImagingAnnot()->LoadFromBuffer(bytes.data(), int32_t(std::min<size_t>(bytes.size(), INT32_MAX)));
}

void IETIFFReadICC(const TTIFFDirectory& dir, TIOParamsVals& params) {
  std::vector<uint8_t> bytes;
  if (dir.IETIFFGetTagBlob(34675, bytes, 1) && !bytes.empty())
    params.GetInputICCProfile()->LoadFromBuffer(bytes.data(), int32_t(std::min<size_t>(bytes.size(), INT32_MAX)));
}

void IETIFFReadMakerNote(const TTIFFDirectory& dir, TIOParamsVals& params) {
  params.EXIFMakerNote.Clear();
  const TTIFFTagEntry* e = dir.IETIFFFindTag(exif::kMakerNote);
  if (!e || e->Count <= 4) return;  // a note of four bytes or less has no IFD
  const int64_t at = dir.base() + int64_t(dir.fieldValue(*e));
  if (at >= dir.streamSize()) return;
  const int64_t size = std::min<int64_t>({int64_t(e->Count), dir.streamSize() - at, INT32_MAX});
  dir.stream().Seek(at, soBeginning);
  params.EXIFMakerNote.ReadFromStream(dir.stream(), int32_t(size), dir.littleEndian(), dir.base());
}

// UserComment: an 8-byte character code, then the text (EXIF 2.2 section 4.6.5).
void IETIFFReadUserComment(const TTIFFDirectory& dir, TIOParamsVals& params) {
  // Without the tag the record keeps what it holds: the writer stores a
  // comment whose code is set, even a blank one (a blank comment a file
  // carried is written back), so giving every block without a comment the
  // "UNICODE" code would add an empty UserComment to each EXIF block rewritten.
  if (!dir.has(exif::kUserComment)) return;
  std::string text = dir.IETIFFGetTagString(exif::kUserComment);
  if (text.size() <= 8) {
    params.EXIFUserCommentCode = exif::kUnicodeCode;
    params.EXIFUserComment.clear();
    return;
  }
  params.EXIFUserCommentCode = text.substr(0, 8);
  std::string rest = text.substr(8);
  if (params.EXIFUserCommentCode == exif::kUnicodeCode) {
    // UTF-16 in the block's own byte order, not always little-endian: EXIF gives the text no byte
    // order of its own, and cameras and tools (exiftool among them) write it in the block's, so a
    // big-endian block (as many cameras write) holds big-endian text. Read as little-endian, every
    // character of it would turn into another. The blocks written here are little-endian, so their
    // comments read the same either way.
    // Dropping the trailing NULs can take the zero half of the last character.
    if (rest.size() % 2) rest.push_back('\0');
    params.EXIFUserComment =
        utf16ToUtf8(reinterpret_cast<const uint8_t*>(rest.data()), rest.size() / 2, dir.littleEndian());
  } else {
    params.EXIFUserComment = Cp1252ToUtf8(rest);
  }
}

void readImageTags(const TTIFFDirectory& d, TIOParamsVals& p) {
  for (const exif::TextTag& t : exif::kImageTexts) p.*t.field = d.IETIFFGetTagString(t.tag);
  for (const exif::TextTag& t : exif::kImageWideTexts) p.*t.field = d.IETIFFGetTagWideString(t.tag);
  p.EXIFRating = clampInt(d.IETIFFGetTagInt(18246, -1));
  for (uint32_t i = 0; i < 2; ++i) p.EXIFWhitePoint[i] = d.IETIFFGetTagRationalAt(318, i, -1);
  p.EXIFYCbCrPositioning = clampInt(d.IETIFFGetTagInt(531, 0));
  for (uint32_t i = 0; i < 6; ++i) p.EXIFPrimaryChromaticities[i] = d.IETIFFGetTagRationalAt(319, i, -1);
  for (uint32_t i = 0; i < 3; ++i) p.EXIFYCbCrCoefficients[i] = d.IETIFFGetTagRationalAt(529, i, -1);
  for (uint32_t i = 0; i < 6; ++i) p.EXIFReferenceBlackWhite[i] = d.IETIFFGetTagRationalAt(532, i, -1);
}

// The EXIF directory. Tags the file does not have leave their fields absent
// (unrecorded, or at -1), so that writing the record back adds none of them.
void readExifTags(const TTIFFDirectory& d, TIOParamsVals& p) {
  for (const exif::RecordedReal& t : exif::kRecordedReals)
    if (d.has(t.tag)) (p.*t.set)(d.IETIFFGetTagRational(t.tag));
  for (const exif::RecordedInteger& t : exif::kRecordedIntegers)
    if (d.has(t.tag)) (p.*t.set)(clampInt(d.IETIFFGetTagInt(t.tag, 0)));
  for (uint32_t i = 0; i < 2; ++i) p.SetEXIFISOSpeedRatings(int32_t(i), clampInt(d.IETIFFGetTagIntAt(34855, i, 0)));
  p.EXIFVersion = d.IETIFFGetTagInlineString(36864);
  for (const exif::ExifText& t : exif::kExifTexts)
    p.*t.field = t.inEntry ? d.IETIFFGetTagInlineString(t.tag) : d.IETIFFGetTagString(t.tag);
  for (const exif::ResetInteger& t : exif::kResetIntegers) p.*t.field = clampInt(d.IETIFFGetTagInt(t.tag, -1));
  p.EXIFDigitalZoomRatio = d.IETIFFGetTagRationalAt(exif::kDigitalZoomRatio, 0, -1);
  IETIFFReadUserComment(d, p);
  IETIFFReadMakerNote(d, p);
}

// GPS tags have no recording setters; the tags the file has are recorded all
// the same, so that a value of 0 it wrote is written back and a tag it did
// not write is not added.
void readGpsTags(const TTIFFDirectory& d, TIOParamsVals& p) {
  for (const TTIFFTagEntry& e : d.entries())
    if (e.Tag <= 31) p.AddEXIFTag(e.Tag);
  if (const TTIFFTagEntry* e = d.IETIFFFindTag(exif::kGpsVersionID); e && e->Count <= 4)
    p.EXIFGPSVersionID = IEBytesToDottedText(e->Field, e->Count);
  for (const exif::GpsText& t : exif::kGpsTexts)
    p.*t.field = t.inEntry ? d.IETIFFGetTagInlineString(t.tag) : d.IETIFFGetTagString(t.tag);
  for (const exif::GpsTriple& t : exif::kGpsTriples)
    for (uint32_t i = 0; i < 3; ++i) (p.*t.field)[i] = d.IETIFFGetTagRationalAt(t.tag, i, 0);
  for (const exif::GpsReal& t : exif::kGpsReals) p.*t.field = d.IETIFFGetTagRational(t.tag);
  if (d.has(exif::kGpsAltitudeRef))
    p.EXIFGPSAltitudeRef = std::to_string(d.IETIFFGetTagInt(exif::kGpsAltitudeRef, 0));
}

// The pixel format the image is decoded into.
TIEPixelFormat destinationFormat(const TTIFFVars& v, bool native) {
  const int32_t b = v.BitsPerSample, s = v.SamplesPerPixel, ph = v.Photometric;
  if (v.Compression == 7) return ie24RGB;  // JPEG strips are decoded to colour
  if (b == 1 && s == 1 && ph != 3) return ie1g;
  if (!native) return ie24RGB;
  if (s == 1 && ph == 3 && b == 8) return ie8p;
  if (s == 1 && (ph == 0 || ph == 1) && b == 8) return ie8g;
  if (s == 1 && (ph == 0 || ph == 1) && b == 16) return ie16g;
  if (ph == 5 && ((b == 8 && s > 3) || (b == 16 && s == 4))) return ieCMYK;
  if (ph == 2 && b == 16 && s == 3) return ieRGB48;
  return ie24RGB;
}

// Turns the alpha mask as IEApplyEXIFOrientation turns the picture. The
// alpha samples are decoded into the mask, not into the bitmap's alpha
// channel, so turning the bitmap alone would put the transparency on other
// pixels (or, a quarter turn swapping the sides, leave a mask that no
// longer fits the picture and is dropped).
bool turnMask(TIEMask& mask, int32_t orientation) {
  TIEBitmap plane;
  plane.CopyFromTIEMask(&mask);
  if (plane.IsEmpty())
    return fail("TIFF: no memory to turn the %d x %d alpha mask", int(mask.Width), int(mask.Height));
  const bool full = mask.Full;
  IEApplyEXIFOrientation(&plane, orientation);
  plane.CopyToTIEMask(&mask);
  if (!mask.Bits) return fail("TIFF: no memory to turn the %d x %d alpha mask", plane.GetWidth(), plane.GetHeight());
  mask.Full = full;
  return true;
}

bool wantsAlphaMask(const TTIFFVars& v) {
  const int32_t s = v.SamplesPerPixel;
  const bool extra = !v.ExtraSamples.empty();
  return (s == 4 && extra && v.ExtraSamples[0] == 2) || (s > 3 && extra) ||
         (s == 2 && v.BitsPerSample == 8 && secondSampleIsAlpha(v)) || (s == 4 && v.Photometric == 2);
}

struct Reader {
  TIEBitmap* bitmap;
  TStream& stream;
  int32_t& imageCount;
  TIOParamsVals& params;
  TIEProgressContext* progress;
  bool paramsOnly;
  TIEMask*& mask;
  bool fromCurrentPosition, noAlphaMask, smallImageOnly;
  // Whether the directory states the image's size (a tile's size is always stated).
  bool hasWidth = true, hasLength = true;
  // Why an offset or byte-count array the directory has cannot be read (empty when it can).
  std::string offsetsUnreadable{}, countsUnreadable{};

  bool read();
  bool decode(TTIFFVars& v, int32_t orientation);
};

bool Reader::read() {
  const int64_t base = fromCurrentPosition ? stream.Position() : 0;
  bool littleEndian = true;
  uint32_t firstIFD = 0;
  if (!readHeader(stream, littleEndian, firstIFD)) return false;
  // A file without any directory gives no parameters and nothing failed; as
  // a picture it is refused, or its load would pass off whatever the bitmap
  // held before as the file's.
  if (firstIFD == 0) return paramsOnly || fail("%s", whyNoFirstDirectory(0, 0).c_str());

  TTIFFDirectory dir(stream, littleEndian, base);
  int32_t counter = 0;
  const bool loaded = dir.IETIFFReadIFD(params.TIFFImageIndex, firstIFD, counter);
  imageCount = counter;
  if (!loaded) {
    // A page beyond the chain: the count tells how many there are (a
    // directory that ends the stream is not counted).
    TTIFFDirectory first(stream, littleEndian, base);
    if (counter > 0 || paramsOnly || first.readSubIFD(firstIFD)) return true;
    return fail("%s", whyNoFirstDirectory(firstIFD, stream.Size() - base).c_str());
  }
  if (params.TIFFSubIndex >= 0) {
    const int64_t sub = dir.IETIFFGetTagIntAt(330, uint32_t(params.TIFFSubIndex), 0);
    if (sub > 0 && sub <= UINT32_MAX) dir.readSubIFD(uint32_t(sub));
  }

  TTIFFDirectory exifDir(stream, littleEndian, base), gpsDir(stream, littleEndian, base);
  if (const int64_t at = dir.IETIFFGetTagInt(exif::kExifIFD, 0); at > 0 && at <= UINT32_MAX) {
    exifDir.readSubIFD(uint32_t(at));
    params.EXIFPresent = true;
  }
  if (const int64_t at = dir.IETIFFGetTagInt(exif::kGpsIFD, 0); at > 0 && at <= UINT32_MAX)
    gpsDir.readSubIFD(uint32_t(at));

  TTIFFVars v;
  v.Base = base;
  v.LittleEndian = littleEndian;
  v.TileWidth = clampInt(dir.IETIFFGetTagInt(322, -1));
  v.TileLength = clampInt(dir.IETIFFGetTagInt(323, -1));
  v.TileIndex = params.TIFFTileIndex;
  if (params.TIFFTileIndex == -1) {
    v.Width = clampInt(dir.IETIFFGetTagInt(256, 0));
    v.Height = clampInt(dir.IETIFFGetTagInt(257, 0));
    hasWidth = dir.has(256);
    hasLength = dir.has(257);
  } else {
    v.Width = v.TileWidth;
    v.Height = v.TileLength;
  }
  v.SamplesPerPixel = clampInt(dir.IETIFFGetTagInt(277, 1));
  if (!IETIFFReadBitsPerSample(dir, v.BitsPerSample)) return false;
  v.RowsPerStrip = clampInt(dir.IETIFFGetTagInt(278, 0));
  if (v.RowsPerStrip <= 0) v.RowsPerStrip = v.Height;
  v.Photometric = clampInt(dir.IETIFFGetTagInt(262, 2));
  v.PlanarConfiguration = clampInt(dir.IETIFFGetTagInt(284, 1));
  const int32_t orientation = clampInt(dir.IETIFFGetTagInt(274, 1));
  v.Compression = clampInt(dir.IETIFFGetTagInt(259, 1));
  v.Predictor = clampInt(dir.IETIFFGetTagInt(317, 1));
  const int32_t resolutionUnit = clampInt(dir.IETIFFGetTagInt(296, 2));
  const double xResolution = dir.IETIFFGetTagRational(282), yResolution = dir.IETIFFGetTagRational(283);
  v.T4Options = clampInt(dir.IETIFFGetTagInt(292, 0));
  v.FillOrder = dir.IETIFFGetTagInt(266, 1) == 2 ? 2 : 1;
  v.SampleFormat = clampInt(dir.IETIFFGetTagInt(339, 1));
  const double xPosition = dir.IETIFFGetTagRational(286), yPosition = dir.IETIFFGetTagRational(287);
  v.Software = dir.IETIFFGetTagString(305);
  v.JPEGProc = clampInt(dir.IETIFFGetTagInt(512, 0));
  v.JPEGInterchangeFormat = dir.IETIFFGetTagInt(513, 0);
  v.JPEGInterchangeFormatLength = dir.IETIFFGetTagInt(514, 0);
  for (int64_t e : dir.IETIFFGetTagIntArray(338)) {
    if (v.ExtraSamples.size() == 10) break;
    v.ExtraSamples.push_back(clampInt(e));
  }
  v.YCbCrSubsampleH = clampInt(dir.IETIFFGetTagIntAt(530, 0, 2));
  v.YCbCrSubsampleV = clampInt(dir.IETIFFGetTagIntAt(530, 1, 2));
  if (v.YCbCrSubsampleH == 0) v.YCbCrSubsampleH = 2;
  if (v.YCbCrSubsampleV == 0) v.YCbCrSubsampleV = 2;
  v.StripOffsets = dir.IETIFFGetTagIntArray(273);
  v.StripByteCounts = dir.IETIFFGetTagIntArray(279);
  v.TileOffsets = dir.IETIFFGetTagIntArray(324);
  v.TileByteCounts = dir.IETIFFGetTagIntArray(325);
  {
    // The pixels are read by one kind of offsets: a tiled image's TileOffsets
    // (its StripOffsets when it has none), any other image's StripOffsets,
    // old-style JPEG's too. An array of the other kind is read by no decoder
    // here (nor by libtiff): one cut short beside the image's own costs nothing.
    const TTIFFTagEntry* tileOffsets = dir.IETIFFFindTag(324);
    const bool byTiles = (v.TileWidth > 0 || v.TileLength > 0) && !readsOldJpeg(v) && tileOffsets && tileOffsets->Count > 0;
    offsetsUnreadable = byTiles ? whyArrayUnreadable(dir, 324, "TileOffsets", v.TileOffsets)
                                : whyArrayUnreadable(dir, 273, "StripOffsets", v.StripOffsets);
  }
  countsUnreadable = whyArrayUnreadable(dir, 279, "StripByteCounts", v.StripByteCounts);
  readInformationalTags(dir, v);
  // Fax files that claim RGB are shown as the bilevel images they are.
  if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 && v.Compression <= 4 &&
      v.Photometric == 2)
    v.Photometric = 0;
  {
    std::vector<uint8_t> tables;
    if (dir.IETIFFGetTagBlob(347, tables, 1)) v.JPEGTables = std::move(tables);
  }
  v.ColorMap = IETIFFReadColorMap(dir);
  IETIFFReadIPTC(dir, params);
  IETIFFReadXMP(dir, params);
  IETIFFReadAnnotations(dir, params);
  IETIFFReadICC(dir, params);

  TIOParamsVals& p = params;
  p.BitsPerSample = v.BitsPerSample;
  p.SamplesPerPixel = v.SamplesPerPixel;
  p.Width = p.OriginalWidth = v.Width;
  p.Height = p.OriginalHeight = v.Height;
  p.TIFFLittleEndian = littleEndian;
  p.SetImageCount(imageCount);
  p.SetTIFFOrientation(orientation);
  p.TIFFCompression = recordCompression(v.Compression, v.T4Options);
  if (v.Photometric >= 0 && v.Photometric <= 6)
    p.TIFFPhotometric = uint8_t(v.Photometric);
  else if (v.Photometric == 8)
    p.TIFFPhotometric = 7;
  p.TIFFPlanarConfiguration = v.PlanarConfiguration;
  p.TIFFDocumentName = dir.IETIFFGetTagString(269);
  p.TIFFImageDescription = dir.IETIFFGetTagString(270);
  p.TIFFPageName = dir.IETIFFGetTagString(285);
  // Absent reads as the record's "not set", so a rewrite adds no PageNumber tag.
  p.TIFFPageNumber = clampInt(dir.IETIFFGetTagIntAt(297, 0, -1));
  p.TIFFPageCount = clampInt(dir.IETIFFGetTagIntAt(297, 1, -1));
  p.TIFFFillOrder = v.FillOrder;
  readImageTags(dir, p);
  p.SetEXIFOrientation(orientation);
  p.EXIFResolutionUnit = resolutionUnit;
  // Some cameras put EXIF tags into IFD0; they are taken from there when the EXIF IFD lacks them.
  exifDir.addMissing(dir);
  readExifTags(exifDir, p);
  if (gpsDir.loaded()) readGpsTags(gpsDir, p);

  p.FreeColorMap();
  if (!v.ColorMap.empty()) {
    p.ColorMap = v.ColorMap;
    p.ColorMapCount = int32_t(v.ColorMap.size());
  }

  // Resolution in dots per inch, truncated as the EXIF resolution setter
  // does (71.9 reads as 71). A file that states none (or one below 1) gets
  // the library's default rather than the 0 that the setter would leave.
  const double factor = resolutionUnit == 3 ? 2.54 : 1.0;
  const double dpiX = xResolution * factor, dpiY = yResolution * factor;
  const auto truncated = [](double value, int32_t fallback) {
    const double r = std::trunc(value);
    return r >= 1 && r <= INT32_MAX ? int32_t(r) : fallback;
  };
  p.SetDpiX(truncated(dpiX, IEDefaultDpiX));
  p.SetDpiY(truncated(dpiY, IEDefaultDpiY));
  p.EXIFXResolution = dpiX;
  p.EXIFYResolution = dpiY;
  p.TIFFXPosition = clampInt(int64_t(std::trunc(std::clamp(xPosition * factor, -2e9, 2e9))));
  p.TIFFYPosition = clampInt(int64_t(std::trunc(std::clamp(yPosition * factor, -2e9, 2e9))));

  // A size of 0, and LZW data without a decoder, fail only when pixels are
  // wanted: EXIF blocks are read for their parameters alone, their first
  // directory rarely states a size, and a refused block would be dropped.
  if (paramsOnly) return true;
  return decode(v, orientation);
}

bool Reader::decode(TTIFFVars& v, int32_t orientation) {
  if (!bitmap) return fail("TIFF: no bitmap to decode into");
  if ((v.Width == 0 || v.Height == 0) && !smallImageOnly)
    return fail("%s", whyNoPixels(v.Width, v.Height, hasWidth, hasLength).c_str());
  if (v.Compression == 5) {
    v.LZWDecoder = params.TIFFLZWDecoder ? params.TIFFLZWDecoder : IETIFFLZWDecoderHook;
    if (!v.LZWDecoder) return fail("TIFF: LZW data and no LZW decoder");
  }
  // Colour rows go through the I/O unit's conversion hook, with this
  // record, so that its profiles take part when they are to be applied.
  v.ConvertColor = [&p = params](const uint8_t* Source, int SourceFormat, uint8_t* Dest, int32_t Count,
                                 int DestFormat) {
    IEConvertColorHook(const_cast<uint8_t*>(Source), uint8_t(SourceFormat), Dest, uint8_t(DestFormat), Count, &p);
  };
  if (smallImageOnly) v.LargestSide = kSmallImageSide;
  if (smallImageOnly && (v.Width > kSmallImageSide || v.Height > kSmallImageSide))
    return fail("TIFF: an image of %d x %d pixels where at most %d a side is wanted", v.Width, v.Height,
                kSmallImageSide);

  const bool oldJpeg = readsOldJpeg(v);
  // Offsets the directory has but the file does not hold (a file cut within
  // them) leave the pixels nowhere to be found: the file is damaged, not one
  // without strips. Old-style JPEG would otherwise take the one stream at
  // JPEGInterchangeFormat, the road of files that never had strips, which in
  // files with strips holds the tables alone, and decode the strips' data
  // around it into a wrong picture; its byte counts choose that road too.
  if (!offsetsUnreadable.empty()) return fail("%s", offsetsUnreadable.c_str());
  if (oldJpeg && !countsUnreadable.empty()) return fail("%s", countsUnreadable.c_str());
  const TIEPixelFormat format = oldJpeg ? ie24RGB : destinationFormat(v, params.NativePixelFormat);
  if (!oldJpeg && (v.Width <= 0 || v.Height <= 0))
    return fail("%s", whyNoPixels(v.Width, v.Height, hasWidth, hasLength).c_str());
  const bool withMask = !noAlphaMask && wantsAlphaMask(v) && v.Width > 0 && v.Height > 0;
  // Every buffer the image needs is measured, and the layout checked, before
  // the first is made, so a directory that claims billions of rows or
  // samples no decoder takes fails at once.
  if (!checkBeforeAllocating(stream, v, format, withMask, oldJpeg)) return false;

  // The caller gets the mask only when the image was read: on every failure
  // its pointer stays as it came (nil, or its own mask).
  std::unique_ptr<TIEMask> ownMask;
  if (withMask) {
    if (!mask) ownMask = std::make_unique<TIEMask>();
    TIEMask* target = ownMask ? ownMask.get() : mask;
    target->AllocateBits(v.Width, v.Height, 8);
    if (!target->Bits) return fail("TIFF: cannot allocate a %d x %d alpha mask", v.Width, v.Height);
    target->Fill(255);
    v.Mask = target;
  }
  v.NoAlphaMask = noAlphaMask;

  bool ok = false;
  if (oldJpeg) {
    ok = IETIFFReadOldJPEG(stream, v, *bitmap, progress);
  } else {
    if (!bitmap->Allocate(v.Width, v.Height, format))
      return fail("TIFF: cannot allocate a %d x %d bitmap", v.Width, v.Height);
    if (format == ie8p) {
      for (size_t i = 0; i < std::min<size_t>(v.ColorMap.size(), 256); ++i)
        bitmap->SetPaletteColor(int(i), v.ColorMap[i]);
      bitmap->PaletteColorCount = int32_t(std::clamp<size_t>(v.ColorMap.size(), 1, 256));
    }
    if (smallImageOnly) bitmap->Fill(0);
    if (v.TileWidth > 0 || v.TileLength > 0)
      ok = IETIFFReadTiles(stream, v, *bitmap, progress);
    else if (!v.StripOffsets.empty())
      ok = IETIFFReadStrips(stream, v, *bitmap, progress);
    else  // an image whose pixels are nowhere is no picture, not a blank one
      ok = fail("TIFF: image without strip offsets");
  }
  if (!ok) return false;
  if (params.TIFFApplyOrientation) {
    IEApplyEXIFOrientation(bitmap, orientation);
    if (v.Mask && orientation >= 2 && orientation <= 8 && !turnMask(*v.Mask, orientation)) return false;
    params.SetTIFFOrientation(1);
  }
  if (ownMask) mask = ownMask.release();
  return true;
}

}  // namespace

std::vector<std::array<uint16_t, 3>> IETIFFReadTransferFunction(const TTIFFDirectory& Dir, int32_t BitsPerSample) {
  std::vector<std::array<uint16_t, 3>> curve;
  const TTIFFTagEntry* e = Dir.IETIFFFindTag(301);
  if (!e || BitsPerSample < 1 || BitsPerSample > 16) return curve;
  const uint32_t n = uint32_t(1) << BitsPerSample;
  if (e->Count != n && e->Count != 3 * n) return curve;
  const std::vector<int64_t> v = Dir.IETIFFGetTagIntArray(301);
  if (v.size() != e->Count) return curve;
  const bool three = e->Count == 3 * n;  // red, then green, then blue; else one curve for all
  curve.resize(n);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t c = 0; c < 3; ++c) curve[i][c] = uint16_t(v[three ? c * n + i : i]);
  return curve;
}

void readInformationalTags(const TTIFFDirectory& Dir, TTIFFVars& Vars) {
  Vars.TransferFunction = IETIFFReadTransferFunction(Dir, Vars.BitsPerSample);
  Vars.T6Options = clampInt(Dir.IETIFFGetTagInt(293, 0));
  Vars.InkSet = clampInt(Dir.IETIFFGetTagInt(332, 1));
  Vars.NumberOfInks = clampInt(Dir.IETIFFGetTagInt(334, 4));
  for (uint32_t i = 0; i < Vars.DotRange.size(); ++i) Vars.DotRange[i] = clampInt(Dir.IETIFFGetTagIntAt(336, i, 0));
  Vars.JPEGRestartInterval = clampInt(Dir.IETIFFGetTagInt(515, 0));
  const struct {
    uint16_t tag;
    std::array<int64_t, 7> TTIFFVars::*values;
  } kPerComponent[] = {{517, &TTIFFVars::JPEGLosslessPredictors}, {518, &TTIFFVars::JPEGPointTransforms},
                       {519, &TTIFFVars::JPEGQTables},           {520, &TTIFFVars::JPEGDCTables},
                       {521, &TTIFFVars::JPEGACTables}};
  const uint32_t components = uint32_t(std::clamp(Vars.SamplesPerPixel, 0, 7));
  for (const auto& t : kPerComponent) {
    (Vars.*t.values).fill(0);
    for (uint32_t i = 0; i < components; ++i) (Vars.*t.values)[i] = Dir.IETIFFGetTagIntAt(t.tag, i, 0);
  }
}

}  // namespace ie::detail::tiff

using namespace ie::detail::tiff;

void IEReadTIFF(TIEBitmap* Bitmap, TStream& Stream, int32_t& ImageCount, TIOParamsVals& Params,
                TIEProgressContext* Progress, bool ParamsOnly, TIEMask*& Mask, bool OffsetsFromCurrentPosition,
                bool NoAlphaMask, bool SmallImageOnly) {
  const ie::detail::FailureScope operation;
  Reader reader{Bitmap,        Stream, ImageCount, Params, Progress, ParamsOnly, Mask, OffsetsFromCurrentPosition,
                NoAlphaMask, SmallImageOnly};
  bool ok = false;
  try {
    ok = reader.read();
  } catch (const std::exception& e) {
    ok = fail("TIFF: %s", e.what());  // a stream that raised while reading
  }
  // A profile that converted rows has been applied: it no longer describes
  // the pixels, and a writer does not store it again.
  if (Params.InputICCProfile && Params.InputICCProfile->HasTransform()) Params.InputICCProfile->FreeTransform();
  if (!ok) ie::detail::setAborted(Progress);
}

namespace {

// The header and IFD 0 of a stream, for the probes (never raise). Why, when
// no directory can be read.
struct Probe {
  bool ok = false;
  bool littleEndian = true;
  unsigned version = 0;
  uint32_t firstIFD = 0;
  std::string why;
  std::unique_ptr<TIEBufferedReadStream> buffered;
  std::unique_ptr<TTIFFDirectory> dir;

  Probe(TStream& stream, bool checkVersionByte) {
    const int64_t start = stream.Position();
    buffered = std::make_unique<TIEBufferedReadStream>(stream, 1024, false);
    buffered->Seek(start, soBeginning);
    const int64_t size = buffered->Size();
    // The header is read from a stream of any length, so that one cut
    // within it or ending right after it is explained; only a stream
    // longer than the header can hold a directory.
    uint8_t head[9] = {};
    const int64_t got = buffered->Read(head, 9);
    if (got < 4) return;
    littleEndian = head[0] == 'I' && head[1] == 'I';
    if (!littleEndian && !(head[0] == 'M' && head[1] == 'M')) return;
    version = littleEndian ? unsigned(head[2]) | unsigned(head[3]) << 8 : unsigned(head[2]) << 8 | unsigned(head[3]);
    if (got < 8) {
      why = kShortHeaderReason;
      return;
    }
    firstIFD = littleEndian ? uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 |
                                  uint32_t(head[7]) << 24
                            : uint32_t(head[4]) << 24 | uint32_t(head[5]) << 16 | uint32_t(head[6]) << 8 |
                                  uint32_t(head[7]);
    if (firstIFD == 0 || int64_t(firstIFD) >= size) {
      why = whyNoFirstDirectory(firstIFD, size);
      return;
    }
    // Another format starts "MM" and has 0xBA right after the header.
    if (checkVersionByte && !littleEndian && head[8] == 0xBA) return;
    dir = std::make_unique<TTIFFDirectory>(*buffered, littleEndian, 0);
    int32_t counter = 0;
    ok = size - start > 8 && dir->IETIFFReadIFD(0, firstIFD, counter);
    if (!ok) why = whyNoFirstDirectory(firstIFD, size);
  }
};

template <typename Check>
bool probe(TStream& Stream, bool checkVersionByte, Check check) noexcept {
  try {
    ie::detail::jpeg::KeepPosition keep(Stream);
    Probe p(Stream, checkVersionByte);
    return p.ok && check(p);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool IEIsTIFF(TStream& Stream) noexcept {
  return probe(Stream, true, [](Probe& p) { return p.dir->has(256) && p.dir->has(257); });
}

std::string ie::detail::tiff::whyNotReadable(TStream& Stream) noexcept {
  try {
    ie::detail::jpeg::KeepPosition keep(Stream);
    Probe p(Stream, true);
    // Other formats start with II or MM too (camera raw files, HD Photo):
    // only the TIFF versions are explained.
    if (p.version == 43) return kBigTiffReason;
    if (p.version != 42) return {};
    if (!p.ok) return p.why;
    const TTIFFDirectory& d = *p.dir;
    if (!d.has(256) || !d.has(257))
      return whyNoPixels(clampInt(d.IETIFFGetTagInt(256, 0)), clampInt(d.IETIFFGetTagInt(257, 0)), d.has(256),
                         d.has(257));
  } catch (...) {
  }
  return {};
}

bool IEIsTIFFCameraRAW(TStream& Stream) noexcept {
  return probe(Stream, false, [](Probe& p) {
    const TTIFFDirectory& d = *p.dir;
    const TTIFFTagEntry* dng = d.IETIFFFindTag(50706);
    if (dng && dng->Type == kByte && dng->Count == 4) return true;
    const TTIFFTagEntry* ph = d.IETIFFFindTag(262);
    if (ph && ph->Type == kShort && ph->Count == 1) {
      const int64_t v = d.IETIFFGetTagInt(262, 0);
      if (v == 32803 || v == 34892) return true;  // colour filter array, linear raw
    }
    return d.has(330) && d.has(37398) && d.IETIFFGetTagInt(256, 0) < 200 && d.IETIFFGetTagInt(257, 0) < 200;
  });
}
