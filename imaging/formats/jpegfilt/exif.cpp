// The EXIF block of a JPEG stream rewritten without re-encoding, and the EXIF
// refresh that follows a lossless transform. Both edit the stream's own block
// (ExifBlockEditor) so that only the values their step must change differ:
// maker notes, private tags and every other directory stay as the camera wrote
// them, and every other segment and the bytes after the end of the image are
// copied as they are.
#include <algorithm>
#include <cstring>

#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"

using namespace ie::detail::jpeg;

bool IEJPEGReplaceEXIF(TMemoryStream& Source, TStream& Dest, TIOParamsVals& Params, TIEProgressContext* Progress) {
  const ie::detail::FailureScope operation;
  std::string failure;
  const bool ok = replaceExifFromRecord(Source, Dest, Params, Progress, false, failure);
  if (!ok) recordFailure(failure);
  return ok;
}

namespace ie::detail::jpeg {

bool replaceExifFromRecord(TStream& Source, TStream& Dest, TIOParamsVals& Params, TIEProgressContext* Progress,
                           bool FitThumbnail, std::string& Failure) {
  ExifSplice splice;
  std::vector<uint8_t> block;
  bool changed = false;
  const int64_t start = Source.Position();
  const bool ok = locateExifSplice(Source, splice, Failure) &&
                  exifPayloadForRecord(splice.payload, Params, block, changed, Failure, FitThumbnail);
  Source.SetPosition(start);
  return ok && replaceExif(Source, Dest, block, splice, Progress, Failure);
}

namespace {

constexpr uint8_t kAPP0 = 0xE0, kAPP1 = 0xE1, kAPP2 = 0xE2, kCOM = 0xFE;
constexpr uint16_t kOrientation = 274;
// An EXIF payload: "Exif" 00 00, then the TIFF structure, whose header alone takes 8 bytes.
constexpr size_t kExifHeaderBytes = 6, kTiffHeaderBytes = 8;

// One marker segment of a stream held in memory: [start, end) from its FF.
struct Span {
  uint8_t marker;
  size_t start, end;
};

bool isMetadataSegment(uint8_t m) { return (m >= kAPP0 && m <= 0xEF) || m == kCOM; }

bool startsWith(std::span<const uint8_t> bytes, const Span& s, const char* text, size_t n) {
  return s.end - s.start >= 4 + n && std::memcmp(bytes.data() + s.start + 4, text, n) == 0;
}

// The segments before the first scan (SOI not counted). False for a stream that ends before its scan.
bool headerSegments(std::span<const uint8_t> b, std::vector<Span>& out) {
  size_t pos = 2;
  while (pos + 1 < b.size()) {
    if (b[pos] != 0xFF) return false;
    size_t m = pos + 1;
    while (m < b.size() && b[m] == 0xFF) ++m;  // fill bytes (T.81 B.1.1.2)
    if (m + 2 >= b.size()) return false;
    const uint8_t marker = b[m];
    if (marker == 0xDA) return true;
    if (marker < 0xC0 || marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) return false;
    const size_t length = size_t(b[m + 1]) << 8 | b[m + 2];
    if (length < 2 || m + 1 + length > b.size()) return false;
    out.push_back({marker, m - 1, m + 1 + length});
    pos = m + 1 + length;
  }
  return false;
}

}  // namespace

bool imageEnd(std::span<const uint8_t> b, size_t& end) {
  end = b.size();
  size_t pos = 2;
  while (pos + 1 < b.size()) {
    const auto* ff = static_cast<const uint8_t*>(std::memchr(b.data() + pos, 0xFF, b.size() - pos));
    if (!ff) break;
    const size_t at = size_t(ff - b.data());
    if (at + 1 >= b.size()) break;
    const uint8_t m = b[at + 1];
    if (m == 0xD9) {
      end = at + 2;
      return true;
    }
    if (m == 0x00 || m == 0x01 || m == 0xFF || (m >= 0xD0 && m <= 0xD8) || m < 0xC0) {
      pos = at + 1;  // stuffed zero, restart marker, fill byte: the data go on
      continue;
    }
    if (at + 3 >= b.size()) break;
    const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
    pos = at + 2 + std::max<size_t>(length, 2);
  }
  return false;
}

namespace {

void appendSegment(std::vector<uint8_t>& out, uint8_t marker, std::span<const uint8_t> payload) {
  const size_t length = payload.size() + 2;
  const uint8_t head[4] = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
  out.insert(out.end(), head, head + 4);
  out.insert(out.end(), payload.begin(), payload.end());
}

bool failRefresh(std::string& failure, const std::string& reason) {
  failure = "JPEG: EXIF refresh after the transform: " + reason;
  return false;
}

}  // namespace

bool readForThumbnail(std::span<const uint8_t> Jpeg, int32_t Width, TIEBitmap& Picture, std::string& Failure) {
  // The library's DCT scaling reads a reduced picture with no full-size rows (at one eighth, each block
  // from its first coefficient alone, which is all a 160-pixel thumbnail needs of a camera's picture);
  // a smaller picture is read as large as its thumbnail.
  TIEMemStream in(Jpeg.data(), int64_t(Jpeg.size()));
  DecodeOptions o;
  o.scale = exifThumbnailScale(Width);
  o.saveComments = o.saveAppSegments = false;
  // CMYK rows as the I/O component's loads show them: through the conversion hook, without the picture's
  // own profiles.
  o.convert = [](const uint8_t* Source, RowLayout Layout, uint8_t* BGR, int Count) {
    IEConvertColorHook(const_cast<uint8_t*>(Source), uint8_t(Layout), BGR, kRowBGR, Count, nullptr);
  };
  o.convertBGR = false;
  o.invertPlainCMYK = true;
  DecodeResult r;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  if (!decode(in, &Picture, o, progress, r) || Picture.IsEmpty())
    return failRefresh(Failure, "the picture cannot be read back for its thumbnail: " + r.failure);
  return true;
}

bool refreshedExif(std::span<const uint8_t> Payload, const TransformOptions& Options, const TransformResult& Result,
                   TIEBitmap& Picture, std::vector<uint8_t>& Block, std::string& Failure) {
  ExifBlockEditor editor;
  if (!editor.open(Payload, Failure)) return failRefresh(Failure, Failure);
  const TIEJpegTransformOp op = Options.op > jtoRotate270 ? jtoNone : Options.op;
  // Every transform but a crop leaves the picture as it is to be shown: orientation 1, written where the
  // block has no orientation too. A crop moves no pixel around, so its orientation still holds.
  uint32_t orientation = 0;
  const bool hasOrientation = editor.number(ExifIfd::image, kOrientation, orientation);
  if (op != jtoCrop && (!hasOrientation || orientation != 1)) {
    if (!editor.setNumber(ExifIfd::image, kOrientation, 1, Failure)) return false;
    orientation = 1;
  }
  // The pixel dimensions give the written picture's size, after any transform: a quarter turn exchanges
  // the sides, a trimmed edge or a crop makes them smaller. What the block said before is no guide: a
  // program that turned or scaled the picture may have left the camera's values, which exchanged with the
  // turn would describe a picture that is not there.
  if (!setExifDimensions(editor, Result.width, Result.height, Failure)) return false;
  // The thumbnail made from the result, oriented as the picture is stored: a camera's own orientation of
  // its thumbnail no longer holds. A picture far taller than wide gets a smaller one than 160 wide where
  // the segment holds no such strip beside the camera's tags (exifThumbnailSizes): the picture is turned
  // as asked rather than refused for a thumbnail of the program's own making. Only a block whose own tags
  // leave no room for any thumbnail is refused.
  if (storeFittingThumbnail(editor, Picture, Result.width, Result.height, nullptr, Failure) != ThumbnailFit::stored)
    return false;
  uint32_t thumbnailOrientation = 0;
  if (editor.number(ExifIfd::thumbnail, kOrientation, thumbnailOrientation)) {
    const uint32_t wanted = orientation ? orientation : 1;  // no tag reads as 1
    if (thumbnailOrientation != wanted && !editor.setNumber(ExifIfd::thumbnail, kOrientation, wanted, Failure))
      return false;
  }
  if (!editor.changed()) {
    Block.assign(Payload.begin(), Payload.end());
    return true;
  }
  return editor.payload(Block, Failure);
}

bool refreshExifAfterTransform(std::span<const uint8_t> Source, std::span<const uint8_t> Transformed,
                               const TransformOptions& Options, const TransformResult& Result, TStream& Dest,
                               std::string& Failure) {
  std::vector<Span> source;
  if (!headerSegments(Source, source)) return failRefresh(Failure, "the source's headers cannot be walked");
  size_t sourceEnd = 0;
  imageEnd(Source, sourceEnd);
  const bool keepSegments = Options.markerCopy == jmcAll;
  auto exif = keepSegments ? std::find_if(source.begin(), source.end(),
                                          [&](const Span& s) {
                                            return s.marker == kAPP1 && startsWith(Source, s, "Exif\0", 5);
                                          })
                           : source.end();
  // One too short to hold a TIFF structure has nothing to refresh: it goes, and the caller makes a block.
  if (exif != source.end() && exif->end - exif->start < 4 + kExifHeaderBytes + kTiffHeaderBytes) exif = source.end();

  std::vector<uint8_t> out;
  out.reserve(Transformed.size() + (Source.size() - sourceEnd) + 65536);
  size_t mpfAt = 0, mpfSize = 0;
  size_t exifAt = 0;  // where the refreshed EXIF segment goes
  size_t rest = 0;    // where the transformed stream's own part begins
  if (keepSegments) {
    // Every segment of the source, byte for byte, in its order; the transform wrote none of its own.
    out.insert(out.end(), {0xFF, 0xD8});
    rest = 2;
    bool firstApp = true;
    for (const Span& s : source) {
      if (!isMetadataSegment(s.marker)) continue;
      const bool isExif = s.marker == kAPP1 && startsWith(Source, s, "Exif\0", 5);
      // The refreshed block stands where the EXIF replacement puts one: in place of the first APP0 or APP1
      // segment when that is the EXIF one, else right after it. Every old EXIF segment goes: readers take
      // the first, which now says otherwise.
      if (firstApp && (s.marker == kAPP0 || s.marker == kAPP1)) {
        firstApp = false;
        if (isExif) {
          exifAt = out.size();
          continue;
        }
        out.insert(out.end(), Source.begin() + long(s.start), Source.begin() + long(s.end));
        exifAt = out.size();
        continue;
      }
      if (isExif) continue;
      if (s.marker == kAPP2 && startsWith(Source, s, "MPF\0", 4)) {
        mpfAt = out.size() + 4;
        mpfSize = s.end - s.start - 4;
      }
      out.insert(out.end(), Source.begin() + long(s.start), Source.begin() + long(s.end));
    }
  }
  out.insert(out.end(), Transformed.begin() + long(rest), Transformed.end());

  if (exif != source.end()) {
    // The thumbnail from the result as it now stands (its JFIF or Adobe header among the source's
    // segments says how to read its colours), then the block that holds it.
    TIEBitmap read;
    TIEBitmap* picture = &read;
    std::vector<uint8_t> block;
    if (Result.eighth && exifThumbnailScale(Result.width) == 8) {
      // The transform gave the result at one eighth from its blocks, and the thumbnail is made from that
      // size: no second decode.
      picture = Result.eighth.get();
    } else if (!readForThumbnail(out, Result.width, read, Failure)) {
      return false;
    }
    if (!refreshedExif(Source.subspan(exif->start + 4, exif->end - exif->start - 4), Options, Result, *picture,
                       block, Failure))
      return false;
    std::vector<uint8_t> segment;
    appendSegment(segment, kAPP1, block);
    out.insert(out.begin() + long(exifAt), segment.begin(), segment.end());
    if (mpfAt >= exifAt && mpfAt) mpfAt += segment.size();
  }
  const size_t newEnd = out.size();
  if (mpfAt && sourceEnd < Source.size()) {
    const size_t oldMpf = size_t(std::find_if(source.begin(), source.end(), [&](const Span& s) {
                                   return s.marker == kAPP2 && startsWith(Source, s, "MPF\0", 4);
                                 })->start + 4);
    const int64_t shift = (int64_t(newEnd) - int64_t(mpfAt + 4)) - (int64_t(sourceEnd) - int64_t(oldMpf + 4));
    adjustMpfIndex(out.data() + mpfAt, mpfSize, int64_t(newEnd) - int64_t(sourceEnd), shift);
  }
  // Whatever follows the image (further pictures of a multi-picture file, a maker's trailer) stays.
  out.insert(out.end(), Source.begin() + long(sourceEnd), Source.end());
  int64_t done = 0;
  while (done < int64_t(out.size())) {
    const int64_t n = Dest.Write(out.data() + done, int64_t(out.size()) - done);
    if (n <= 0) return failRefresh(Failure, "the result could not be written whole");
    done += n;
  }
  return true;
}

}  // namespace ie::detail::jpeg
