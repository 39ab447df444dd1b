#pragma once
// The JPEG codec's cores, shared by the unit's entry points (IEReadJPEG,
// IEWriteJPEG, IEJPEGLosslessTransform) and its tests. They take small option
// records instead of the image's parameter record, which the entry points
// fill them from and back into.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/failure_slot.h"
#include "imaging/formats/jpegfilt.h"

struct jpeg_decompress_struct;

namespace ie::detail::jpeg {

// Marks a decode or transform result failed and keeps its first reason (printf-style,
// up to 255 characters).
template <class Result>
void keepFirstFailure(Result& r, const char* fmt, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, fmt, args);
  r.failed = true;
  if (r.failure.empty()) r.failure = text;
}

// Puts the stream back where it was on every return path.
class KeepPosition {
 public:
  explicit KeepPosition(TStream& s) : stream_(s), position_(s.Position()) {}
  ~KeepPosition() {
    try {
      stream_.SetPosition(position_);
    } catch (...) {
    }
  }
  KeepPosition(const KeepPosition&) = delete;
  KeepPosition& operator=(const KeepPosition&) = delete;

 private:
  TStream& stream_;
  int64_t position_;
};

// One kept COM or APPn segment: its marker byte (0xE0..0xEF, 0xFE) and its
// payload without the marker code and the length field.
struct Marker {
  uint8_t type = 0;
  std::vector<uint8_t> data;
};

// Source pixel layouts handed to a row colour converter.
enum RowLayout : int { kRowBGR = 1, kRowCMYK = 2 };
// Converts Count pixels of the given layout into B,G,R bytes (the image's
// colour management); an empty converter uses the plain formulas.
using RowConverter = std::function<void(const uint8_t* Source, RowLayout Layout, uint8_t* BGR, int Count)>;

// ---------------------------------------------------------------------------
// Decoding

struct DecodeOptions {
  TStream* tables = nullptr;  // abbreviated table stream read first (JPEG inside TIFF)
  bool paramsOnly = false;    // header and markers only
  bool keepYCbCr = false;     // deliver Y, Cb, Cr bytes unconverted
  bool invertCMYK = false;    // 255 - value before converting CMYK to B,G,R
  bool nativePixelFormat = false;  // grey as ie8g, CMYK as ieCMYK
  int32_t maxRows = -1;       // rows to decode at most; below 0 the whole image
  int dctMethod = 0;          // 0 integer slow, 1 integer fast, 2 float; other: library default
  // Scale denominator 1, 2, 4 or 8. 0: the largest reduction that still
  // gives at least wantedWidth x wantedHeight (1 without a wanted size).
  int scale = 1;
  int wantedWidth = 0, wantedHeight = 0;
  bool saveComments = true, saveAppSegments = true;
  // Used for CMYK rows shown as ie24RGB when set, and for B,G,R rows as well
  // when convertBGR is set too.
  RowConverter convert{};
  bool convertBGR = true;
  // A CMYK file without an Adobe marker holds plain ink amounts (0 = no
  // ink); complement its samples into the library's convention (255 = no
  // ink), in both the CMYK and the converted B,G,R bitmap.
  bool invertPlainCMYK = false;
};

struct DecodeResult {
  bool headerRead = false;
  int32_t fileWidth = 0, fileHeight = 0;      // size in the file
  int32_t outputWidth = 0, outputHeight = 0;  // decoded size (0 for a header-only read)
  int32_t scaleUsed = 1;                      // denominator used or that a full read would use
  // The JPEG colour space as the image record counts it: 0 RGB, 1 grey,
  // 2 YCbCr, 3 CMYK, 4 YCCK; -1 for any other.
  int32_t colorSpace = -1;
  int32_t samplesPerPixel = 0;  // 1, 3, 4 (0 for another colour space)
  int32_t components = 0;       // components in the file
  bool progressive = false;
  // Resolution from the JFIF header (units 0 and 1 as they are, dots per
  // centimetre converted); hasDpi is false for another unit. A file without
  // a JFIF header reads as unit 0 with 1 x 1.
  bool hasDpi = false;
  int32_t dpiX = 0, dpiY = 0;
  bool sawJfif = false, sawAdobe = false;
  int32_t rowsDecoded = 0;
  std::vector<Marker> markers;  // every kept segment in file order, the JFIF APP0 included
  int32_t warningCount = 0, warningCode = 0;
  // Of the warnings, those telling that the data ran out, the rows after made up by the library.
  int32_t dataEndWarnings = 0;
  bool failed = false;
  std::string failure;  // why, when failed
};

// Decodes the JPEG image that starts at Stream's position into Bitmap
// (Bitmap may be nil for a header-only read). Never raises for bad data:
// returns false with Result.failure, and sets the flag of Progress.AbortFlag.
// Rows are reported through Progress.
bool decode(TStream& Stream, TIEBitmap* Bitmap, const DecodeOptions& Options, TIEProgressContext& Progress,
            DecodeResult& Result);

// The denominator a scale-0 read picks: 8, 4, 2 in turn, the first whose
// reduced size still covers the wanted size; 1 when none does or nothing is wanted.
int chooseScale(int32_t FileWidth, int32_t FileHeight, int32_t WantedWidth, int32_t WantedHeight);

// Joins the ICC profile stored in APP2 "ICC_PROFILE" chunks, read from the
// stream's position up to the first frame header; the position is restored.
// Chunks shorter than their header, numbered 0 or above their count, or
// repeated are ignored. Empty when no chunk was kept.
std::vector<uint8_t> readIccProfile(TStream& Stream);

// ---------------------------------------------------------------------------
// Marker walks over the raw bytes (nothing is decoded)

// Random read access to the bytes an EXIF replacement walks: a stream held in
// memory or a file read at its offsets.
class RewriteSource {
 public:
  virtual ~RewriteSource() = default;
  virtual int64_t size() = 0;
  // Up to Count bytes from Offset (0 <= Offset < size()); fewer only at the
  // end, -1 when they cannot be read.
  virtual int64_t readAt(int64_t Offset, uint8_t* Buffer, int64_t Count) = 0;
};

// The replaced stream as the source's bytes that stay, in order, and the new
// segment in its place: written out by whoever holds the two ends, so that the
// runs of the source (nearly all of a picture) can be copied without passing
// through this walk.
struct ExifRewrite {
  static constexpr int64_t kNewSegment = -1;
  static constexpr int64_t kNewIndex = -2;
  struct Piece {
    int64_t offset;  // in the source; kNewSegment: FF E1, the length, the block; kNewIndex: index
    int64_t length;
  };
  std::vector<Piece> pieces;
  uint8_t segmentHead[4] = {0xFF, 0xE1, 0, 0};
  // The multi-picture index (APP2 "MPF", the whole segment) with the sizes and offsets that follow the
  // changes before it, when they moved.
  std::vector<uint8_t> index;
  bool walked = false;      // the whole source, without an invalid marker
  bool inserted = false;    // the new segment's place was reached
  bool imageEnded = false;  // the walk met the image's end-of-image marker (a file cut short has none)
};

// Where an EXIF segment goes in a JPEG stream: [start, end) of the stream's
// EXIF segment (the first APP1 whose payload starts "Exif" 00) when it is the
// first APP0 or APP1 segment, which the new one replaces where it stands; else
// the empty range after the first APP0 or APP1 segment, or after the start of
// image. A stream with neither APP0 nor APP1 (a bare encoder's output, an
// Adobe CMYK file, a copy stripped of its metadata) thus has a place for the
// block too, and the write succeeds: right after the start of image is where
// EXIF itself puts its segment, and refusing would leave the date the user
// asked for unwritten and fail the lossless turn of every such picture (its
// EXIF refresh writes through here). Payload is the first EXIF segment's
// (empty without one, or when it is too short to hold a TIFF structure).
struct ExifSplice {
  int64_t start = -1, end = -1;
  std::vector<uint8_t> payload;
  // An EXIF segment the rewrite drops (a second one, or the first when the new one goes elsewhere): the
  // file changes even when the block does not.
  bool laterExif = false;
};
// Walks the segments before the scan. False, with the reason, for a stream
// that does not start with FF D8 or cannot be read.
bool locateExifSplice(RewriteSource& Source, ExifSplice& Splice, std::string& Failure);
bool locateExifSplice(TStream& Source, ExifSplice& Splice, std::string& Failure);

// Walks the JPEG stream of Source from its start and places Block (the EXIF
// payload, "Exif" 00 00 and the TIFF structure) as one APP1 where Splice
// says. Every other "Exif" APP1 of the image is dropped (readers take the
// first, and a stale second one would contradict it); a multi-picture index
// gets the sizes and offsets that follow. Entropy-coded data, every other
// segment and the bytes after EOI stay as they are. Reports progress
// after each marker. The walk can halt where the headers end, so that a
// caller may start on the bytes that then follow unchanged in nearly every
// file (from the first table or frame marker on) while the rest is walked.
class ExifRewritePlanner {
 public:
  ExifRewritePlanner(RewriteSource& Source, std::span<const uint8_t> Block, const ExifSplice& Splice,
                     TIEProgressContext* Progress);
  ~ExifRewritePlanner();
  ExifRewritePlanner(const ExifRewritePlanner&) = delete;
  ExifRewritePlanner& operator=(const ExifRewritePlanner&) = delete;
  // Walks the segments before the first table, frame or scan marker and halts
  // there: the pieces then end at position(). False when the walk ended before.
  bool walkHeaders();
  int64_t position() const;
  // Walks on to the end.
  void walkRest();
  const ExifRewrite& plan() const;
  // After the walk: false, with the reason, for a block over 65,533 bytes (no
  // pieces), an invalid marker (the pieces end before it), a source that cannot
  // be read, or a splice the walk did not reach (the pieces then make a full copy).
  bool finish(std::string& Failure);

 private:
  struct Walk;
  std::unique_ptr<Walk> walk_;
};

// The whole walk at once; false with the reason as finish() gives it.
bool planExifRewrite(RewriteSource& Source, std::span<const uint8_t> Block, const ExifSplice& Splice,
                     TIEProgressContext* Progress, ExifRewrite& Plan, std::string& Failure);

// Copies the JPEG stream from Source's position to its end into Dest as
// planExifRewrite plans it. False, with the reason, on the failures of the
// plan (Dest then holds the pieces planned: none for a block that is too
// large, those before an invalid marker) or a short write; the caller
// replaces a file only on true.
bool replaceExif(TStream& Source, TStream& Dest, std::span<const uint8_t> Block, const ExifSplice& Splice,
                 TIEProgressContext* Progress, std::string& Failure);

// ---------------------------------------------------------------------------
// EXIF blocks edited in place

// The directories of an EXIF block's TIFF structure that an edit reaches.
enum class ExifIfd : uint8_t { image, exif, gps, thumbnail };

// An EXIF APP1 payload ("Exif" 00 00, then a TIFF structure) changed only
// where asked: a value that fits where the old one was is written there; a
// longer one, and a directory that gains an entry, go to the end of the
// structure. Every other byte keeps its offset, so values that maker notes
// address from the start of the structure stay valid.
class ExifBlockEditor {
 public:
  // Opens Payload; an empty one starts a new block (Intel order, an empty
  // first directory). False, with the reason, when its first directory cannot
  // be reached.
  bool open(std::span<const uint8_t> Payload, std::string& Failure);
  bool has(ExifIfd Ifd, uint16_t Tag) const;
  // The tag's text with its trailing NULs dropped; false when absent.
  bool text(ExifIfd Ifd, uint16_t Tag, std::string& Out) const;
  // The first value of a SHORT or LONG tag; false when absent or of another type.
  bool number(ExifIfd Ifd, uint16_t Tag, uint32_t& Out) const;
  // Setters add the tag (and an EXIF or GPS directory) where missing; false,
  // with the reason, when the block would pass one segment.
  bool setText(ExifIfd Ifd, uint16_t Tag, const std::string& Text, std::string& Failure);
  bool setNumber(ExifIfd Ifd, uint16_t Tag, uint32_t Value, std::string& Failure);
  // The tag as From holds it, its numbers in this block's byte order; false, with the reason, when From
  // has no such tag or the block would pass one segment.
  bool copyEntry(const ExifBlockEditor& From, ExifIfd Ifd, uint16_t Tag, std::string& Failure);
  // Takes the tag out of its directory; false when it is not there. Its value's bytes stay, unused.
  bool remove(ExifIfd Ifd, uint16_t Tag);
  // The tag's value in Ifd written into every other directory of the block that holds the tag too (a
  // camera may keep a date in more than one); none when Ifd has no such tag. False, with the reason,
  // when the block would pass one segment.
  bool setEveryCopy(ExifIfd Ifd, uint16_t Tag, std::string& Failure);
  // Takes the tag out of every directory of the block; false when none holds it.
  bool removeEveryCopy(uint16_t Tag);
  // The thumbnail's JPEG bytes (IFD1 JPEGInterchangeFormat); false without one.
  bool thumbnail(std::span<const uint8_t>& Jpeg) const;
  // The thumbnail replaced, or added with a directory of its own.
  bool setThumbnail(std::span<const uint8_t> Jpeg, std::string& Failure);
  // Unlinks the thumbnail's directory; false when there is none.
  bool removeThumbnail();
  bool changed() const { return changed_; }
  // The payload's size as it now stands ("Exif" 00 00 and the TIFF structure).
  size_t payloadSize() const { return tiff_.size() + 6; }
  // The payload; false, with the reason, past 65,533 bytes.
  bool payload(std::vector<uint8_t>& Out, std::string& Failure) const;

 private:
  uint16_t u16(uint32_t At) const;
  uint32_t u32(uint32_t At) const;
  void put16(uint32_t At, uint16_t V);
  void put32(uint32_t At, uint32_t V);
  void putValue(uint8_t* Out, uint32_t V) const;
  bool directory(uint32_t At, uint16_t& Count) const;
  uint32_t directoryOffset(ExifIfd Ifd) const;
  // Every directory the block reaches, each once however many pointers lead to it, and where each of
  // those pointers lies (the header's, the chain's links, the EXIF, GPS and interoperability pointer
  // tags). A pointer to Was is followed to Now: a directory being moved is reached where it now stands.
  struct Reach {
    std::vector<uint32_t> directories, pointers;
  };
  Reach reach(uint32_t Was = 0, uint32_t Now = 0) const;
  void replaceValue(uint32_t Entry, uint16_t Type, uint32_t Count, std::span<const uint8_t> Bytes);
  bool removeAt(uint32_t Dir, uint16_t Tag);
  uint32_t nextLink() const;  // where the first directory's link to the next one lies
  bool setLong(ExifIfd Ifd, uint16_t Tag, uint32_t Value, std::string& Failure);
  uint32_t entry(uint32_t Dir, uint16_t Tag) const;
  uint32_t entryValue(uint32_t Dir, uint16_t Tag) const;
  bool value(ExifIfd Ifd, uint16_t Tag, uint16_t& Type, uint32_t& Count, std::span<const uint8_t>& Bytes) const;
  uint32_t append(std::span<const uint8_t> Bytes);
  bool set(ExifIfd Ifd, uint16_t Tag, uint16_t Type, uint32_t Count, std::span<const uint8_t> Bytes,
           std::string& Failure);
  bool tooLarge(std::string& Failure) const;

  std::vector<uint8_t> tiff_;  // the TIFF structure; offsets count from its first byte
  bool big_ = false;
  bool changed_ = false;
};

// The EXIF payload that holds the record's fields (every field of the
// record's EXIF table, and its thumbnail), made from Payload, the block the
// file holds ("Exif", 0, 0 and the TIFF structure; empty when it has none):
// - with a block, the fields whose value differs from what the block holds
//   are written into it and every other byte stays. A field the caller
//   cleared (the record was read from this very block, and the field is now
//   absent) is taken out; a record read from elsewhere takes nothing out.
// - without one, the block is built from the record (IEBuildEXIFBlock), with
//   every field the record holds that such a block leaves out written in.
// Changed is false when the record asks for nothing new: Block then holds
// Payload. False, with the reason, for a block that cannot be read or would
// pass one segment. A thumbnail that would make it pass one is left out of
// a new block; with FitThumbnail (a thumbnail the caller made from the
// picture itself) it is made smaller until it fits (storeFittingThumbnail),
// in a new block as in the file's.
bool exifPayloadForRecord(std::span<const uint8_t> Payload, TIOParamsVals& Params, std::vector<uint8_t>& Block,
                          bool& Changed, std::string& Failure, bool FitThumbnail = false);

// IEJPEGReplaceEXIF: the JPEG stream from Source's position written to Dest
// with the EXIF block exifPayloadForRecord makes of Params. False, with the
// reason, on the failures of the two.
bool replaceExifFromRecord(TStream& Source, TStream& Dest, TIOParamsVals& Params, TIEProgressContext* Progress,
                           bool FitThumbnail, std::string& Failure);

// The thumbnail as an EXIF block stores it: Thumbnail compressed as the TIFF
// writer compresses an old-style JPEG page. False, with the reason, when it cannot be made.
bool thumbnailJpeg(const TIEBitmap& Thumbnail, std::vector<uint8_t>& Jpeg, std::string& Failure);

// Thumbnail stored as Block's thumbnail (compressed by thumbnailJpeg), in place
// of the one it holds or in a directory of its own; the directory's
// compression and size tags, where it has them, follow.
bool storeThumbnail(ExifBlockEditor& Block, const TIEBitmap& Thumbnail, std::string& Failure);

// How a thumbnail made to fit came out.
enum class ThumbnailFit { stored, noRoom, failed };
// Stores in Block (storeThumbnail) the largest EXIF thumbnail that one
// segment holds beside the block's own tags: AsItIs when given, then Image
// (the picture, or a reduced read of it) scaled to each size that
// exifThumbnailSizes gives for a PictureWidth x PictureHeight picture and
// that has fewer pixels than AsItIs, in turn. noRoom, with the reason and
// Block unchanged, when not even a 1 x 1 thumbnail fits; failed, with the
// reason, when one cannot be made or compressed.
ThumbnailFit storeFittingThumbnail(ExifBlockEditor& Block, TIEBitmap& Image, int32_t PictureWidth,
                                   int32_t PictureHeight, const TIEBitmap* AsItIs, std::string& Failure);

// The pixel dimensions of IFD0 and the EXIF directory, where the block has
// them, set to Width x Height: after a lossless transform they give the written
// picture's size, whatever they said before.
bool setExifDimensions(ExifBlockEditor& Block, int32_t Width, int32_t Height, std::string& Failure);


// Bytes from the position up to and including the first EOI (to the end of
// the stream without one); the position is kept.
int64_t streamLength(TStream& Stream);

// Where the JPEG stream in Bytes ends: End := the offset just past its first
// end-of-image marker (true), or the size when it has none (false).
bool imageEnd(std::span<const uint8_t> Bytes, size_t& End);

// The index of a multi-picture file (CIPA DC-007, the APP2 payload from its
// "MPF", 0) after the first image changed its length by FirstDelta and the
// images that follow it moved by Shift relative to the index's own TIFF
// header: the first image's size and the others' offsets follow. An index
// that cannot be walked is left as it is.
void adjustMpfIndex(uint8_t* Payload, size_t Size, int64_t FirstDelta, int64_t Shift);

// ---------------------------------------------------------------------------
// Encoding

struct EncodeOptions {
  int colorSpace = 2;  // 0 RGB, 1 grey, 2 YCbCr, 3 CMYK, 4 YCCK (others: RGB)
  int quality = 80;    // 1..100, baseline tables
  int dctMethod = 0;
  // Luminance sampling for YCbCr: 0 2x1, 1 2x2, 2 1x1, other: library default.
  int chromaSubsampling = 1;
  bool optimalHuffman = false;
  int smoothing = 0;
  bool progressive = false;
  int32_t dpiX = 0, dpiY = 0;  // 0: the library-wide default resolution
  // Written in this order after the library's own JFIF or Adobe header;
  // APP14 segments are left out (the library writes its own Adobe marker).
  std::span<const Marker> markers{};
  // B,G,R to C,M,Y,K rows for the CMYK colour spaces; empty: plain formulas.
  std::function<void(const uint8_t* BGR, uint8_t* CMYK, int Count)> toCMYK{};
};

// Encodes Bitmap (any pixel format; rows other than ie24RGB are converted one
// at a time) as a complete JPEG stream at Stream's position. A short write
// sets the flag of Progress.AbortFlag and stops after the current row. A
// library error sets the flag and raises EIEJpegException with its text.
void encode(TStream& Stream, TIEBitmap& Bitmap, const EncodeOptions& Options, TIEProgressContext& Progress);

// The options the parameter record asks for: colour space, quality, DCT method, sampling,
// Huffman tables, smoothing, progression and resolution; no markers, formula CMYK.
EncodeOptions encodeOptionsOf(const TIOParamsVals& Params);

// ---------------------------------------------------------------------------
// Lossless transform

struct TransformOptions {
  TIEJpegTransformOp op = jtoNone;
  bool forceGrayscale = false;
  TIEJpegMarkerCopy markerCopy = jmcAll;
  // Crop rectangle (left, top, right, bottom), right and bottom inclusive.
  TRect crop{};
  // Writes no JFIF or Adobe header of the library's own (the caller puts the source's segments back).
  bool bareHeaders = false;
  // Also gives the written picture as a decode at one eighth of its size shows it (TransformResult's
  // eighth) when wantEighth, asked with the written picture's width, says it is wanted, and where it
  // can be had from the blocks in hand: not for a crop, a grey conversion, or colours other than grey,
  // YCbCr and RGB. Asked once the header is read, so that no eighth is made that is not used.
  bool (*wantEighth)(int32_t Width) = nullptr;
};

struct TransformResult {
  int32_t width = 0, height = 0;  // of the written image
  int32_t sourceWidth = 0, sourceHeight = 0;
  // With wantEighth: the written picture at one eighth of its size (24-bit), or none.
  std::shared_ptr<TIEBitmap> eighth;
  bool failed = false;
  std::string failure;
};

// Marks Result failed and keeps its first reason (printf-style); always false.
[[gnu::format(printf, 2, 3)]] bool failTransform(TransformResult& Result, const char* fmt, ...);

// The bytes the library has yet to take from Stream: those in its buffer and
// the rest of the stream.
int64_t bytesLeft(TStream& Stream, jpeg_decompress_struct* Decompressor);
// Whether the frame whose header Decompressor has read could come from Left
// bytes of entropy-coded data (decode.cpp says why).
bool dataCouldHold(jpeg_decompress_struct* Decompressor, int64_t Left);

// Rearranges the DCT coefficients of the JPEG image at Source's position
// into a new JPEG stream written to Dest. Never raises; false with the reason
// on any failure (Dest then holds a partial stream that the caller discards).
bool transform(TStream& Source, TStream& Dest, const TransformOptions& Options, TransformResult& Result);

}  // namespace ie::detail::jpeg

namespace ie::detail::jpeg {

// The reason of the last failure on this thread, with its context: the
// thread's failure slot (imaging/formats/failure_slot.h).
const std::string& lastFailure();
// Records a reason in that slot; false.
bool recordFailure(std::string reason);

// The segments IEWriteJPEG writes after the library's own header: the
// record's kept segments with the Photoshop resolution, IPTC, EXIF and XMP
// rebuilt from its fields, sorted by type. False, with the reason, when a
// block cannot be built or exceeds one segment (nothing may be dropped).
bool rebuildMarkers(TIOParamsVals& Params, std::vector<Marker>& Out, std::string& Failure);

// The EXIF step of IEJPEGLosslessTransform: Source (from its start of image)
// transformed as Options says, written to Dest with its trailing bytes (and,
// with jmcAll, its segments) kept, and its EXIF block refreshed
// (refreshedExif); a result without a block of the source's gets one made
// from it through its own record. A multi-picture index (APP2 "MPF") gets the
// first image's new length and the other images' new offsets. False, with
// the reason, on any failure; Dest may then hold a partial stream that the
// caller discards.
bool transformWithExif(TStream& Source, TStream& Dest, const TransformOptions& Options, TransformResult& Result);
// Its last step: Transformed (made with bareHeaders when Options asks for
// jmcAll) put between the source's segments, its first EXIF block refreshed
// with a thumbnail of the result (readForThumbnail), and the source's
// trailing bytes; without jmcAll, Transformed as it stands and the trailing
// bytes.
bool refreshExifAfterTransform(std::span<const uint8_t> Source, std::span<const uint8_t> Transformed,
                               const TransformOptions& Options, const TransformResult& Result, TStream& Dest,
                               std::string& Failure);
// The EXIF payload after a transform: the orientation set to 1 (not for a
// crop; added where the block has none), the pixel dimensions those of the
// result (setExifDimensions), and a thumbnail made from Picture (the result, or
// a reduced read of it) stored in place of the block's own thumbnail, as
// large as the segment holds (storeFittingThumbnail: 160 pixels wide and as
// high as the result's shape says, for any picture of a camera), its
// directory then saying it is oriented as the picture; every other byte as
// it was.
bool refreshedExif(std::span<const uint8_t> Payload, const TransformOptions& Options, const TransformResult& Result,
                   TIEBitmap& Picture, std::vector<uint8_t>& Block, std::string& Failure);
// The JPEG picture in Jpeg, Width pixels wide, read back for its EXIF
// thumbnail: decoded at the reduction exifThumbnailScale gives for its width.
bool readForThumbnail(std::span<const uint8_t> Jpeg, int32_t Width, TIEBitmap& Picture, std::string& Failure);


}  // namespace ie::detail::jpeg
