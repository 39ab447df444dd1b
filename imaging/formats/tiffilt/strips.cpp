// TIFF strips and tiles: fetching their bytes from the stream, decoding
// them row by row, and placing the rows into the bitmap and alpha mask.
// Offsets and byte counts come from the file: every block is cut to what the
// stream holds and every row is cut to the bitmap, so a damaged directory
// gives a damaged picture, never a read or write outside a buffer.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "imaging/formats/ieformats.h"
#include "imaging/formats/tiffilt/internal.h"
#include "imaging/proc/varadivproc.h"

namespace ie::detail::tiff {

VEP_FORMAT_FAILURE_SLOT()

bool checkDecodedSize(int32_t Width, int32_t Height, TIEPixelFormat Format, bool WithMask) {
  if (Width <= 0 || Height <= 0) return true;  // nothing to allocate
  const int64_t rowBytes =
      Format == ie1g ? (int64_t(Width) + 7) / 8 : int64_t(Width) * std::max(ie::kBytesPerPixel[Format], 1);
  // Mask rows are 32-bit aligned bytes.
  const int64_t maskRow = WithMask ? (int64_t(Width) + 3) / 4 * 4 : 0;
  const auto tooMany = [&](int64_t row) { return row > 0 && row > ie::maxDecodeBytes() / Height; };
  if (tooMany(rowBytes) || tooMany(maskRow))
    return fail("TIFF: a %d x %d image needs %.0f bytes%s, more than the reader allows", Width, Height,
                double(std::max(rowBytes, maskRow)) * Height, tooMany(maskRow) ? " of alpha" : "");
  return true;
}

namespace {

constexpr int32_t kMaxTileSide = 65536;

bool isSupportedCompression(int32_t c) {
  return c == 1 || c == 2 || c == 3 || c == 4 || c == 5 || c == 8 || c == 32773 || c == 32946;
}

bool isTiled(const TTIFFVars& v) { return v.TileWidth > 0 || v.TileLength > 0; }

// The static half of what the decoders need: a compression and a sample
// layout they know, going into Format, and tiles of a sensible size.
bool checkLayout(const TTIFFVars& v, TIEPixelFormat format, SampleWriter& writer) {
  if (v.Width <= 0 || v.Height <= 0) return fail("TIFF: image of %d x %d pixels", v.Width, v.Height);
  const bool tiled = isTiled(v);
  if (tiled && (v.TileWidth <= 0 || v.TileLength <= 0 || v.TileWidth > kMaxTileSide || v.TileLength > kMaxTileSide))
    return fail("TIFF: tiles of %d x %d pixels", v.TileWidth, v.TileLength);
  if (v.Compression == 7) return true;  // the JPEG decoder judges its own data
  if (v.Compression == 6) return fail("TIFF: old-style JPEG data (compression 6) is not made of strip rows");
  if (!isSupportedCompression(v.Compression))
    return fail("TIFF: compression %d (%s) is not supported", v.Compression, compressionName(v.Compression));
  // Floating-point samples would be read as integers: nothing like the picture.
  if (v.SampleFormat == 3) return fail("TIFF: floating-point samples are not supported");
  if (v.Compression == 5 && !v.LZWDecoder) return fail("TIFF: LZW data and no LZW decoder");
  if (v.Compression >= 2 && v.Compression <= 4 && (v.BitsPerSample != 1 || v.SamplesPerPixel != 1))
    return fail("TIFF: compression %d (%s) with %d samples of %d bits", v.Compression,
                compressionName(v.Compression), v.SamplesPerPixel, v.BitsPerSample);
  if (!writer.setUp(v, format)) return false;
  return packedRowBytes(v, tiled ? v.TileWidth : v.Width, v.PlanarConfiguration == 2 && v.SamplesPerPixel > 1) != 0;
}

// The most bytes of decoded samples one stored byte can give. Uncompressed
// data gets room for files cut short, which are shown as far as they go.
int64_t mostBytesFromOneByte(const TTIFFVars& v, int64_t rowBytes) {
  switch (v.Compression) {
    case 1: return 16;
    case 2:
    case 3:
    case 4: return 8 * rowBytes;  // a fax row may be one bit (a vertical code against the row above)
    case 5: return 4096;           // a code of 9 bits and more gives at most the longest string
    case 8:
    case 32946: return 1032;       // Deflate's largest ratio
    case 32773: return 64;         // two bytes repeat one 128 times
    default: return 1;  // not decoded: checkLayout has refused it
  }
}

// A JPEG block of 64 samples may take two bits.
constexpr int64_t kJpegMostBytes = 1024;

// The bytes the strips or tiles have in the stream, each cut to it, at most the stream's size.
int64_t bytesThere(const TTIFFVars& v, int64_t streamSize) {
  const bool tileArrays = isTiled(v) && !v.TileOffsets.empty();
  const std::vector<int64_t>& offsets = tileArrays ? v.TileOffsets : v.StripOffsets;
  const std::vector<int64_t>& counts = tileArrays ? v.TileByteCounts : v.StripByteCounts;
  int64_t sum = 0;
  for (size_t i = 0; i < offsets.size() && sum < streamSize; ++i) {
    const int64_t offset = v.Base + offsets[i];
    if (offset < 0 || offset >= streamSize) continue;
    const int64_t left = streamSize - offset;
    // Uncompressed rows are read whatever the count says.
    const bool counted = v.Compression != 1 && i < counts.size() && counts[i] > 0;
    sum += counted ? std::min(counts[i], left) : left;
  }
  return std::min(sum, streamSize);
}

}  // namespace

bool checkBeforeAllocating(TStream& Stream, const TTIFFVars& Vars, TIEPixelFormat Format, bool WithMask,
                           bool OldJpeg) {
  if (!checkDecodedSize(Vars.Width, Vars.Height, Format, WithMask)) return false;
  if (!OldJpeg) {
    SampleWriter writer;
    if (!checkLayout(Vars, Format, writer)) return false;
  }
  // Old-style JPEG without a size takes the size of its JPEG stream.
  if (Vars.Width <= 0 || Vars.Height <= 0) return true;
  // A picture is decoded only when the data there could describe it, so that
  // a directory of a few bytes cannot make the reader take gigabytes. Small
  // pictures pass anyway: a damaged file shows what it has.
  const bool jpeg = OldJpeg || Vars.Compression == 7;
  const int64_t rowBytes = jpeg ? int64_t(Vars.Width) * 3 : packedRowBytes(Vars, Vars.Width, false);
  if (rowBytes <= 0) return false;
  const int64_t samples = rowBytes * Vars.Height;  // no overflow: the decode cap bounds both sides
  constexpr int64_t kAlwaysAllowedPixels = int64_t(1) << 22, kAlwaysAllowedBytes = int64_t(1) << 25;
  if (int64_t(Vars.Width) * Vars.Height <= kAlwaysAllowedPixels && samples <= kAlwaysAllowedBytes) return true;
  // Old-style JPEG data may lie anywhere in the file.
  const int64_t there = OldJpeg ? std::max<int64_t>(Stream.Size() - Vars.Base, 0) : bytesThere(Vars, Stream.Size());
  const int64_t most = jpeg ? kJpegMostBytes : mostBytesFromOneByte(Vars, rowBytes);
  if (there <= INT64_MAX / most && samples <= there * most) return true;
  return fail("TIFF: %d x %d pixels of %d samples of %d bits cannot come from the %lld bytes of its %s", Vars.Width,
              Vars.Height, Vars.SamplesPerPixel, Vars.BitsPerSample, static_cast<long long>(there),
              isTiled(Vars) ? "tiles" : "strips");
}

namespace {

// Uncompressed strips are read this many bytes at a time at most, so that a
// large single-strip image is never held twice.
constexpr int64_t kUncompressedBlock = int64_t(4) << 20;

class ProgressRows {
 public:
  explicit ProgressRows(TIEProgressContext* context) : context_(context) {}
  void start(int64_t rows) {
    if (!context_) return;
    context_->Counter = 0;
    context_->PerUnit = rows > 0 ? 100.0 / double(rows) : 0;
  }
  bool aborted() const { return context_ && context_->AbortFlag && *context_->AbortFlag; }
  void row() {
    if (!context_) return;
    ++context_->Counter;
    int percent = int(context_->Counter * context_->PerUnit);
    if (percent == last_) return;
    last_ = percent;
    if (context_->Progress) context_->Progress(context_->Sender, percent);
  }

 private:
  TIEProgressContext* context_;
  int last_ = -1;
};

// Restores the bitmap's access mode when decoding ends.
class KeepAccessMode {
 public:
  KeepAccessMode(TIEBitmap& bitmap, TIEAccessMode mode) : bitmap_(bitmap), saved_(bitmap.AccessMode) {
    bitmap.AccessMode = mode;
  }
  ~KeepAccessMode() {
    bitmap_.UnmapAllRows();
    bitmap_.AccessMode = saved_;
  }
  KeepAccessMode(const KeepAccessMode&) = delete;
  KeepAccessMode& operator=(const KeepAccessMode&) = delete;

 private:
  TIEBitmap& bitmap_;
  TIEAccessMode saved_;
};

struct Job {
  TStream& stream;
  const TTIFFVars& vars;
  TIEBitmap& bitmap;
  TIEMask* mask = nullptr;
  SampleWriter writer;
  ProgressRows progress;
  int64_t streamSize = 0;
};

bool checkJob(Job& job) {
  const TTIFFVars& v = job.vars;
  if (job.bitmap.IsEmpty()) return fail("TIFF: no bitmap to decode into");
  if (!checkLayout(v, job.bitmap.GetPixelFormat(), job.writer)) return false;
  if (v.Mask && v.Mask->BitsPerPixel == 8 && v.Mask->Bits && !v.NoAlphaMask) job.mask = v.Mask;
  job.streamSize = job.stream.Size();
  return true;
}

// The bytes at offset, cut to what the stream holds.
bool readBlock(Job& job, int64_t offset, int64_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (offset < 0 || offset >= job.streamSize || size <= 0) return true;  // nothing there: the rows stay zero
  size = std::min(size, job.streamSize - offset);
  try {
    out.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return fail("TIFF: no memory for a strip of %lld bytes", static_cast<long long>(size));
  }
  job.stream.Seek(offset, soBeginning);
  int64_t got = job.stream.Read(out.data(), size);
  out.resize(size_t(std::clamp<int64_t>(got, 0, size)));
  return true;
}

// A byte count from the file; a missing or zero count means up to the end of the stream.
int64_t byteCount(const Job& job, const std::vector<int64_t>& counts, size_t index, int64_t offset) {
  int64_t count = index < counts.size() ? counts[index] : 0;
  return count > 0 ? count : job.streamSize - offset;
}

// Copies a decoded row of width pixels into bitmap row y at column x, and its
// alpha into the mask, both cut to their size.
void place(Job& job, int32_t y, int64_t x, const uint8_t* row, int32_t width, const uint8_t* alpha) {
  TIEBitmap& bmp = job.bitmap;
  if (y < 0 || y >= bmp.GetHeight() || x >= bmp.GetWidth()) return;
  const int32_t cols = int32_t(std::min<int64_t>(width, bmp.GetWidth() - x));
  auto* dest = static_cast<uint8_t*>(bmp.GetScanline(y));
  const TIEPixelFormat pf = bmp.GetPixelFormat();
  if (pf == ie1g) {
    IECopyBits(dest, row, int(x), 0, cols, int((int64_t(width) + 7) / 8));
  } else {
    const size_t bpp = size_t(ie::kBytesPerPixel[pf]);
    std::memcpy(dest + size_t(x) * bpp, row, size_t(cols) * bpp);
  }
  if (alpha && job.mask && y < job.mask->Height && x < job.mask->Width) {
    uint8_t* m = job.mask->GetScanline(y);
    std::memcpy(m + x, alpha, size_t(std::min<int64_t>(cols, job.mask->Width - x)));
    job.mask->Full = false;
  }
}

// Decodes rows rows of width pixels from data (one block per sample plane
// when planar) into the bitmap at (x, y).
bool IETIFFDecodeStrips(Job& job, const std::vector<std::vector<uint8_t>>& data, int32_t width, int32_t rows, int64_t x,
                        int32_t y) {
  const TTIFFVars& v = job.vars;
  const bool planar = data.size() > 1;
  const int64_t rowBytes = packedRowBytes(v, width, planar);
  if (rowBytes == 0) return false;
  std::vector<std::unique_ptr<RowDecoder>> decoders;
  for (const auto& block : data) decoders.push_back(std::make_unique<RowDecoder>(v, block, rowBytes, width));

  const int32_t spp = v.SamplesPerPixel;
  const int64_t samplesPerRow = planar ? width : int64_t(width) * spp;
  const bool predictor = v.Predictor == 2 && (v.Compression == 5 || v.Compression == 8 || v.Compression == 32946);
  const bool unpack = v.BitsPerSample > 1 && v.BitsPerSample < 8;
  const size_t sampleBytes = v.BitsPerSample == 16 ? 2 : 1;
  const TIEPixelFormat pf = job.bitmap.GetPixelFormat();
  const size_t destBytes =
      pf == ie1g ? size_t((int64_t(width) + 7) / 8) : size_t(width) * size_t(ie::kBytesPerPixel[pf]);
  std::vector<uint8_t> work(predictor ? size_t(rowBytes) : 0), unpacked(unpack ? size_t(samplesPerRow) : 0),
      chunky(planar ? size_t(width) * size_t(spp) * sampleBytes : 0), dest(destBytes),
      alpha(job.mask ? size_t(width) : 0);

  for (int32_t r = 0; r < rows; ++r) {
    if (y + r >= job.bitmap.GetHeight()) break;
    if (job.progress.aborted()) return fail("TIFF: decoding stopped by the abort flag");
    const uint8_t* prepared = nullptr;
    for (size_t p = 0; p < decoders.size(); ++p) {
      const uint8_t* row = decoders[p]->next();
      if (!row) return false;
      if (predictor) {
        std::memcpy(work.data(), row, work.size());
        IETIFFApplyPredictor(v, work.data(), width, planar ? 1 : spp);
        row = work.data();
      }
      if (unpack) {
        unpackSamples(v, row, samplesPerRow, unpacked.data());
        row = unpacked.data();
      }
      if (planar) {
        for (int64_t i = 0; i < width; ++i)
          std::memcpy(&chunky[(size_t(i) * size_t(spp) + p) * sampleBytes], row + size_t(i) * sampleBytes, sampleBytes);
      } else {
        prepared = row;
      }
    }
    if (planar) prepared = chunky.data();
    bool wroteAlpha = job.writer.write(prepared, width, dest.data(), job.mask ? alpha.data() : nullptr);
    place(job, y + r, x, dest.data(), width, wroteAlpha ? alpha.data() : nullptr);
    job.progress.row();
  }
  return true;
}

void clearRows(TIEBitmap& bitmap, int32_t from) {
  for (int32_t y = std::max(from, 0); y < bitmap.GetHeight(); ++y)
    std::memset(bitmap.GetScanline(y), 0, size_t(bitmap.GetRowLen()));
}

}  // namespace
}  // namespace ie::detail::tiff

using namespace ie::detail::tiff;

bool IETIFFReadStrips(TStream& Stream, TTIFFVars& Vars, TIEBitmap& Bitmap, TIEProgressContext* Progress) {
  if (Vars.Compression == 7) return readJpegStrips(Stream, Vars, Bitmap, Progress);
  Job job{Stream, Vars, Bitmap, nullptr, {}, ProgressRows(Progress), 0};
  if (!checkJob(job)) return false;
  KeepAccessMode access(Bitmap, iemWrite);
  const int32_t width = Vars.Width, height = Vars.Height, spp = Vars.SamplesPerPixel;
  const int32_t rowsPerStrip = Vars.RowsPerStrip <= 0 || Vars.RowsPerStrip > height ? height : Vars.RowsPerStrip;
  const bool planar = Vars.PlanarConfiguration == 2 && spp > 1;
  const size_t planes = planar ? size_t(spp) : 1;
  const size_t positions = Vars.StripOffsets.size() / planes;
  const int64_t rowBytes = packedRowBytes(Vars, width, planar);
  if (rowBytes == 0) return false;
  job.progress.start(height);

  int32_t y = 0;
  std::vector<std::vector<uint8_t>> data(planes);
  for (size_t pos = 0; pos < positions && y < height; ++pos, y += std::min(rowsPerStrip, height - y)) {
    const int32_t rows = std::min(rowsPerStrip, height - y);
    // Uncompressed rows are independent: read them in blocks rather than as one strip.
    const int32_t step =
        Vars.Compression == 1 ? int32_t(std::clamp<int64_t>(kUncompressedBlock / rowBytes, 1, rows)) : rows;
    for (int32_t done = 0; done < rows; done += step) {
      const int32_t n = std::min(step, rows - done);
      for (size_t p = 0; p < planes; ++p) {
        const size_t index = p * positions + pos;
        const int64_t offset = Vars.Base + Vars.StripOffsets[index];
        const bool ok = Vars.Compression == 1
                            ? readBlock(job, offset + int64_t(done) * rowBytes, int64_t(n) * rowBytes, data[p])
                            : readBlock(job, offset, byteCount(job, Vars.StripByteCounts, index, offset), data[p]);
        if (!ok) return false;
      }
      if (!IETIFFDecodeStrips(job, data, width, n, 0, y + done)) return false;
    }
  }
  clearRows(Bitmap, y);  // rows that no strip reaches
  return true;
}

bool IETIFFReadTiles(TStream& Stream, TTIFFVars& Vars, TIEBitmap& Bitmap, TIEProgressContext* Progress) {
  if (Vars.Compression == 7) return readJpegStrips(Stream, Vars, Bitmap, Progress);
  const int32_t tileWidth = Vars.TileWidth, tileLength = Vars.TileLength;
  const bool tileArrays = !Vars.TileOffsets.empty();
  const std::vector<int64_t>& offsets = tileArrays ? Vars.TileOffsets : Vars.StripOffsets;
  const std::vector<int64_t>& counts = tileArrays ? Vars.TileByteCounts : Vars.StripByteCounts;
  Job job{Stream, Vars, Bitmap, nullptr, {}, ProgressRows(Progress), 0};
  if (!checkJob(job)) return false;
  // Separate planes store all tiles of the first sample, then all of the
  // next (TIFF 6.0 section 15), as planar strips do: they are decoded like
  // them rather than refused.
  const bool planar = Vars.PlanarConfiguration == 2 && Vars.SamplesPerPixel > 1;
  const size_t planes = planar ? size_t(Vars.SamplesPerPixel) : 1;
  const size_t positions = offsets.size() / planes;
  const bool single = Vars.TileIndex >= 0;
  const size_t first = single ? size_t(Vars.TileIndex) : 0;
  if (first >= positions) return fail("TIFF: tile %zu of %zu", first, positions);
  const int64_t rowBytes = packedRowBytes(Vars, tileWidth, planar);
  if (rowBytes == 0) return false;

  // Tiles fill parts of rows: rows are read back before they are written.
  KeepAccessMode access(Bitmap, iemReadWrite);
  clearRows(Bitmap, 0);  // tiles that are missing leave their area zero
  const int32_t width = Vars.Width, height = Vars.Height;
  const int64_t across = (int64_t(width) + tileWidth - 1) / tileWidth;
  job.progress.start(single ? std::min(tileLength, height) : across * height);

  int64_t x = 0;
  int32_t y = 0;
  std::vector<std::vector<uint8_t>> data(planes);
  for (size_t i = first; i < positions && y < height; ++i) {
    const int32_t rows = std::min(tileLength, height - y);
    for (size_t p = 0; p < planes; ++p) {
      const size_t index = p * positions + i;
      const int64_t offset = Vars.Base + offsets[index];
      const int64_t size = Vars.Compression == 1 ? int64_t(rows) * rowBytes : byteCount(job, counts, index, offset);
      if (!readBlock(job, offset, size, data[p])) return false;
    }
    if (!IETIFFDecodeStrips(job, data, tileWidth, rows, x, y)) return false;
    if (single) break;
    x += tileWidth;
    if (x >= width) {
      x = 0;
      y += rows;
    }
  }
  return true;
}
