// JPEG data inside TIFF files: compression 7 (TIFF Technical Note 2, each
// strip or tile a JPEG stream, the shared tables in JPEGTables) and the
// old-style compression 6 of TIFF 6.0 section 22 that EXIF thumbnails use.
// Both go through the JPEG codec's decoding core; the bytes handed to it are
// cut to what the stream holds.
#include <algorithm>
#include <cstring>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/tiffilt/internal.h"
#include "imaging/proc/varadivproc.h"

namespace ie::detail::tiff {

namespace {

// The bytes at Position, cut to what the stream holds.
std::vector<uint8_t> bytesAt(TStream& stream, int64_t position, int64_t size) {
  std::vector<uint8_t> out;
  const int64_t streamSize = stream.Size();
  if (position < 0 || position >= streamSize || size <= 0) return out;
  size = std::min(size, streamSize - position);
  out.resize(size_t(size));
  stream.Seek(position, soBeginning);
  const int64_t got = stream.Read(out.data(), size);
  out.resize(size_t(std::clamp<int64_t>(got, 0, size)));
  return out;
}

constexpr int32_t kMcuPadding = 15;

// Copies the rows of Source (ie24RGB) into Dest (ie24RGB) at (X, Y), cut to both.
void placeRows(TIEBitmap& source, TIEBitmap& dest, int64_t x, int64_t y, int32_t rows) {
  const int64_t cols = std::min<int64_t>(source.GetWidth(), dest.GetWidth() - x);
  rows = int32_t(std::min<int64_t>({int64_t(rows), source.GetHeight(), int64_t(dest.GetHeight()) - y}));
  if (cols <= 0 || rows <= 0 || x < 0 || y < 0) return;
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(static_cast<uint8_t*>(dest.GetScanline(int(y + r))) + 3 * x, source.GetScanline(r), size_t(cols) * 3);
}

class StripProgress {
 public:
  StripProgress(TIEProgressContext* context, size_t strips) : context_(context), strips_(std::max<size_t>(strips, 1)) {}
  bool aborted() const { return context_ && context_->AbortFlag && *context_->AbortFlag; }
  void done(size_t strip) {
    if (context_ && context_->Progress) context_->Progress(context_->Sender, int(strip * 100 / strips_));
  }

 private:
  TIEProgressContext* context_;
  size_t strips_;
};

}  // namespace

bool decodeJpegBytes(const std::vector<uint8_t>& Bytes, const std::vector<uint8_t>* Tables, TIEBitmap& Out,
                     int32_t MaxRows, int32_t Photometric, int32_t& Rows, int32_t MaxWidth, int32_t MaxHeight,
                     const ColourConverter& Convert, int32_t* DataEnds) {
  Rows = 0;
  if (DataEnds) *DataEnds = 0;
  if (Bytes.empty()) return fail("TIFF: a JPEG strip with no bytes in the stream");
  TIEMemStream data(Bytes.data(), int64_t(Bytes.size()));
  std::unique_ptr<TIEMemStream> tables;
  if (Tables && !Tables->empty()) tables = std::make_unique<TIEMemStream>(Tables->data(), int64_t(Tables->size()));
  bool aborted = false;
  TIEProgressContext quiet;  // the strips are counted by the caller
  quiet.AbortFlag = &aborted;

  jpeg::DecodeOptions options;
  options.tables = tables.get();
  options.saveComments = options.saveAppSegments = false;
  options.paramsOnly = true;
  jpeg::DecodeResult header;
  if (!jpeg::decode(data, nullptr, options, quiet, header))
    return fail("TIFF: %s", header.failure.c_str());
  // Checked before the JPEG decoder allocates its image: a few bytes of
  // header may claim any size.
  if ((MaxWidth > 0 && header.fileWidth > MaxWidth) || (MaxHeight > 0 && header.fileHeight > MaxHeight))
    return fail("TIFF: a JPEG image of %d x %d pixels where at most %d x %d fit", header.fileWidth,
                header.fileHeight, MaxWidth, MaxHeight);
  // RGB data written without a JFIF or Adobe marker looks like YCbCr to the
  // JPEG library; it is taken as stored and only its byte order is changed.
  const bool storedRGB = Photometric == 2 && header.colorSpace == 2;

  data.SetPosition(0);
  if (tables) tables->SetPosition(0);
  aborted = false;
  options.paramsOnly = false;
  options.keepYCbCr = storedRGB;
  // TIFF separated data holds the amount of ink (TIFF 6.0 section 16); the
  // JPEG core takes CMYK as Adobe stores it, 255 meaning no ink.
  options.invertCMYK = Photometric == 5;
  options.maxRows = MaxRows;
  if (Convert)
    options.convert = [&Convert](const uint8_t* Source, jpeg::RowLayout Layout, uint8_t* BGR, int Count) {
      Convert(Source, Layout == jpeg::kRowCMYK ? kCMYK : kBGR, BGR, Count, kBGR);
    };
  jpeg::DecodeResult result;
  const bool ok = jpeg::decode(data, &Out, options, quiet, result);
  Rows = result.rowsDecoded;
  if (DataEnds) *DataEnds = result.dataEndWarnings;
  if (!ok && Rows == 0) return fail("TIFF: %s", result.failure.c_str());
  if (Out.IsEmpty() || Out.GetPixelFormat() != ie24RGB) return fail("TIFF: JPEG data gave no colour image");
  if (storedRGB)
    for (int32_t y = 0; y < Rows; ++y) IESwapRedBlueRow(Out.GetScanline(y), Out.GetWidth());
  if (!ok) return fail("TIFF: %s", result.failure.c_str());
  return true;
}

bool readJpegStrips(TStream& Stream, TTIFFVars& Vars, TIEBitmap& Bitmap, TIEProgressContext* Progress) {
  if (Bitmap.GetPixelFormat() != ie24RGB) return fail("TIFF: JPEG data goes into 24-bit images only");
  const bool tiled = Vars.TileWidth > 0 || Vars.TileLength > 0;
  const bool tileArrays = tiled && !Vars.TileOffsets.empty();
  const std::vector<int64_t>& offsets = tileArrays ? Vars.TileOffsets : Vars.StripOffsets;
  const std::vector<int64_t>& counts = tileArrays ? Vars.TileByteCounts : Vars.StripByteCounts;
  if (offsets.empty()) return fail("TIFF: JPEG image without strip offsets");
  if (tiled && (Vars.TileWidth <= 0 || Vars.TileLength <= 0)) return fail("TIFF: tiles of %d x %d pixels", Vars.TileWidth, Vars.TileLength);
  const int32_t width = Vars.Width, height = Vars.Height;
  const int32_t rowsPerStrip = Vars.RowsPerStrip <= 0 || Vars.RowsPerStrip > height ? height : Vars.RowsPerStrip;
  const int32_t stepX = tiled ? Vars.TileWidth : width, stepY = tiled ? Vars.TileLength : rowsPerStrip;
  const size_t first = tiled && Vars.TileIndex >= 0 ? size_t(Vars.TileIndex) : 0;
  if (first >= offsets.size()) return fail("TIFF: tile %zu of %zu", first, offsets.size());
  StripProgress progress(Progress, offsets.size() - first);

  for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) std::memset(Bitmap.GetScanline(y), 0, size_t(Bitmap.GetRowLen()));
  const int64_t streamSize = Stream.Size();
  int64_t x = 0, y = 0;
  bool anyDecoded = false;
  const FailureSlot::Mark beforeStrips = failures().mark();
  for (size_t i = first; i < offsets.size() && y < height; ++i) {
    if (progress.aborted()) return fail("TIFF: decoding stopped by the abort flag");
    const int64_t offset = Vars.Base + offsets[i];
    const int64_t count = i < counts.size() && counts[i] > 0 ? counts[i] : streamSize - offset;
    TIEBitmap part;
    part.Location = ieMemory;
    int32_t rows = 0;
    // A damaged strip leaves its rows black; the others are still shown. Its
    // JPEG image is its place in the picture (TIFF Technical Note 2), give
    // or take the padding of a 16-pixel MCU.
    const bool ok = decodeJpegBytes(bytesAt(Stream, offset, count), &Vars.JPEGTables, part, -1, Vars.Photometric, rows,
                                    stepX + kMcuPadding, stepY + kMcuPadding, Vars.ConvertColor);
    (void)ok;  // its reason is in the slot, the first strip's first
    if (rows > 0) {
      placeRows(part, Bitmap, x, y, rows);
      anyDecoded = true;
    }
    progress.done(i - first + 1);
    if (tiled && Vars.TileIndex >= 0) break;
    x += stepX;
    if (x >= width) {
      x = 0;
      y += stepY;
    }
  }
  // Nothing at all decoded is a failure, not a black picture; otherwise the
  // damaged strips' reasons are no failure of the read.
  if (!anyDecoded) return false;
  failures().forgetSince(beforeStrips);
  return true;
}

}  // namespace ie::detail::tiff

using namespace ie::detail::tiff;

bool IETIFFReadOldJPEG(TStream& Stream, TTIFFVars& Vars, TIEBitmap& Bitmap, TIEProgressContext* Progress) {
  const int64_t interchange = Vars.JPEGInterchangeFormat > 0 ? Vars.Base + Vars.JPEGInterchangeFormat : 0;
  Bitmap.Location = ieMemory;
  if (Vars.StripByteCounts.empty() || Vars.StripOffsets.empty() || Vars.Width <= 0 || Vars.Height <= 0) {
    // One JPEG stream from the interchange offset (or the first strip) to its end of image.
    int64_t start = interchange;
    if (start == 0 && !Vars.StripOffsets.empty()) start = Vars.Base + Vars.StripOffsets[0];
    if (start <= 0 || start >= Stream.Size()) return fail("TIFF: old-style JPEG data outside the stream");
    Stream.Seek(start, soBeginning);
    const int64_t length = ie::detail::jpeg::streamLength(Stream);
    std::vector<uint8_t> bytes = bytesAt(Stream, start, length);
    if (int64_t(bytes.size()) < length) return fail("TIFF: old-style JPEG data runs past the end of the stream");
    int32_t rows = 0;
    return decodeJpegBytes(bytes, nullptr, Bitmap, -1, 6, rows, Vars.LargestSide, Vars.LargestSide);
  }

  // Each strip is decoded behind the interchange stream (its tables and frame
  // header); strips after the first also get the first segment of strip 0.
  if (Vars.LargestSide > 0 && (Vars.Width > Vars.LargestSide || Vars.Height > Vars.LargestSide))
    return fail("TIFF: an image of %d x %d pixels where at most %d a side is wanted", Vars.Width, Vars.Height,
                Vars.LargestSide);
  if (!checkDecodedSize(Vars.Width, Vars.Height, ie24RGB, false)) return false;
  if (!Bitmap.Allocate(Vars.Width, Vars.Height, ie24RGB))
    return fail("TIFF: cannot allocate a %d x %d bitmap", Vars.Width, Vars.Height);
  for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) std::memset(Bitmap.GetScanline(y), 0, size_t(Bitmap.GetRowLen()));
  const int32_t rowsPerStrip = Vars.RowsPerStrip <= 0 || Vars.RowsPerStrip > Vars.Height ? Vars.Height : Vars.RowsPerStrip;
  std::vector<uint8_t> head;
  if (interchange > 0 && Vars.JPEGInterchangeFormatLength > 0)
    head = bytesAt(Stream, interchange, Vars.JPEGInterchangeFormatLength);
  std::vector<uint8_t> firstSegment;
  {
    const std::vector<uint8_t> marker = bytesAt(Stream, Vars.Base + Vars.StripOffsets[0], 4);
    if (marker.size() == 4)
      firstSegment = bytesAt(Stream, Vars.Base + Vars.StripOffsets[0], 2 + (int64_t(marker[2]) << 8 | marker[3]));
  }
  StripProgress progress(Progress, Vars.StripOffsets.size());
  for (size_t r = 0; r < Vars.StripOffsets.size() && int64_t(r) * rowsPerStrip < Vars.Height; ++r) {
    if (progress.aborted()) return fail("TIFF: decoding stopped by the abort flag");
    std::vector<uint8_t> bytes = head;
    if (r > 0) bytes.insert(bytes.end(), firstSegment.begin(), firstSegment.end());
    const int64_t count = r < Vars.StripByteCounts.size() ? Vars.StripByteCounts[r] : 0;
    const std::vector<uint8_t> strip = bytesAt(Stream, Vars.Base + Vars.StripOffsets[r], count);
    bytes.insert(bytes.end(), strip.begin(), strip.end());
    // The rows this strip holds: the last one holds what is left of the image.
    const int32_t wanted = int32_t(std::min<int64_t>(rowsPerStrip, Vars.Height - int64_t(r) * rowsPerStrip));
    const ie::detail::FailureSlot::Mark beforeStrip = failures().mark();
    TIEBitmap part;
    part.Location = ieMemory;
    int32_t rows = 0, dataEnds = 0;
    // The interchange stream's frame is the whole image's.
    const auto decodeRows = [&](TIEBitmap& out, int32_t maxRows, int32_t& decoded, int32_t& ends) {
      return decodeJpegBytes(bytes, nullptr, out, maxRows, 6, decoded, Vars.Width + kMcuPadding,
                             Vars.Height + kMcuPadding, {}, &ends);
    };
    const bool ok = decodeRows(part, wanted, rows, dataEnds);
    // Where the strip's data end early, the library warns that they ran out
    // and makes up the rows that follow, which did not come out of the file.
    // Whether more than half did is told by decoding that many again: a
    // strip of subsampled colour runs out at its end even when whole, as the
    // smoothing of its last rows looks into the rows of the next strip. Its
    // other warnings (scan parameters a sequential decoder overlooks) leave
    // every row as the data give it.
    if (ok && dataEnds > 0) {
      TIEBitmap half;
      half.Location = ieMemory;
      int32_t halfRows = 0, halfEnds = 0;
      if (!decodeRows(half, wanted / 2 + 1, halfRows, halfEnds) || halfEnds > 0)
        return fail("TIFF: the old-style JPEG data of strip %zu break off within the first half of its %d rows", r,
                    wanted);
    }
    // A strip that broke off after more than half its rows is kept, the rest
    // of its rows as the library made them up; one that broke off sooner
    // fails the read, rather than pass off a band of made-up rows as the file's.
    if (!ok && rows * 2 <= wanted) return false;
    failures().forgetSince(beforeStrip);  // a strip kept is no failure of the read
    placeRows(part, Bitmap, 0, int64_t(r) * rowsPerStrip, rows);
    progress.done(r + 1);
  }
  return true;
}
