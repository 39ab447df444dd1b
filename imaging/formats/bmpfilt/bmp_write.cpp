// Writing Windows bitmaps: 1, 4, 8, 24 and 32 bits with the 12-, 40- or
// 64-byte info header, 4- and 8-bit rows optionally run-length encoded. The
// headers are written first with their sizes open and completed at the end.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/iecolour.h"
#include "imaging/formats/bmpfilt/dib.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::bmp {
namespace {

using namespace ie::detail::raster;

// Writes a bitmap as a BMP at the stream's current position. BmpWriter::write has prepare choose
// the depth, the row source and the palette, then puts out provisional headers, the palette and
// the rows from the bottom up, and finally seeks back to rewrite the headers with the real sizes.
// The stream must therefore be seekable. At 8 bits or fewer, the palette also replaces the colour
// map in the caller's parameters.
int bitCountFor(const TIOParamsVals& params, TIEBitmap& bitmap) {
  // These two depths win over SamplesPerPixel: 4 bits with 3 samples still makes a 16-colour file.
  if (params.BitsPerSample == 1 || params.BitsPerSample == 4) return params.BitsPerSample;
  if (params.SamplesPerPixel == 1) return 8;
  // An alpha channel gives 32 bits even when the caller did not ask for alpha; writeRows then
  // stores 255 in the fourth byte.
  return bitmap.HasAlphaChannel() ? 32 : 24;
}

// Serves one write call. It keeps references to the bitmap, parameters and progress, which must
// outlive it.
class BmpWriter {
 public:
  BmpWriter(TStream& s, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressContext& progress, bool withAlpha)
      : out_(s, progress), bitmap_(bitmap), params_(params), progress_(progress), withAlpha_(withAlpha) {}
  bool write();

 private:
  bool prepare();
  std::vector<uint8_t> infoHeader(uint32_t imageSize) const;
  bool writeRows();

  Output out_;
  TIEBitmap& bitmap_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
  bool withAlpha_;

  int bits_ = 24;
  bool core_ = false;  // the 12-byte OS/2 header
  bool rle_ = false;
  int width_ = 0, height_ = 0;
  std::vector<TIERGB> palette_;
  // Not owned: points to the caller's bitmap, converted_ or twoColours_. It stays null for 4 and 8
  // bits, whose rows come from indexed_.
  TIEBitmap* source_ = nullptr;  // the rows written: ie1g for 1 bit, ie24RGB for 24 and 32
  Converted converted_;
  std::unique_ptr<TIEBitmap> twoColours_;
  IndexedRows indexed_;
};

// Must run before infoHeader and writeRows, which rely on the depth, sizes and row source set
// here.
bool BmpWriter::prepare() {
  width_ = bitmap_.GetWidth();
  height_ = bitmap_.GetHeight();
  bits_ = bitCountFor(params_, bitmap_);
  core_ = params_.BMPVersion == 2;
  // The 12-byte header has no compression field, so its rows are always stored plain.
  rle_ = !core_ && params_.BMPCompression == 1 && (bits_ == 4 || bits_ == 8);
  if (core_ && (width_ > 65535 || height_ > 65535))
    return fail("BMP: a %d x %d picture does not fit the 16-bit sizes of the OS/2 header", width_, height_);
  switch (bits_) {
    case 1:
      if (bitmap_.GetPixelFormat() == ie1g) {
        source_ = &bitmap_;
        palette_ = {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}};
        break;
      }
      {
        TIERGB c0, c1;
        // A null result means no two-colour version was made, and the general conversion to black
        // and white below takes over.
        twoColours_.reset(IETwoColorsTo1Bit(&bitmap_, c0, c1));
        if (twoColours_) {
          source_ = twoColours_.get();
          palette_ = {c0, c1};
          break;
        }
      }
      if (!converted_.make(bitmap_, ie1g, "BMP")) return false;
      source_ = &converted_.get();
      palette_ = {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}};
      break;
    case 4:
    case 8:
      if (!indexed_.build(bitmap_, 1 << bits_, "BMP")) return false;
      palette_ = indexed_.palette();
      break;
    default:
      if (!converted_.make(bitmap_, ie24RGB, "BMP")) return false;
      source_ = &converted_.get();
      break;
  }
  if (bits_ <= 8) {
    params_.FreeColorMap();
    params_.ColorMap = palette_;
    params_.ColorMapCount = int32_t(palette_.size());
  }
  return true;
}

// Called twice, with 0 and then with the real size. The length must be the same both times, or the
// second header would run into the palette or leave a gap.
std::vector<uint8_t> BmpWriter::infoHeader(uint32_t imageSize) const {
  std::vector<uint8_t> h;
  if (core_) {
    put32(h, 12);
    put16(h, uint32_t(width_));
    put16(h, uint32_t(height_));
    put16(h, 1);
    put16(h, uint32_t(bits_));
    return h;
  }
  const uint32_t size = params_.BMPVersion == 3 ? 64 : 40;
  put32(h, size);
  put32(h, uint32_t(width_));
  // A positive height means bottom-up rows, the order in which writeRows delivers them.
  put32(h, uint32_t(height_));
  put16(h, 1);
  put16(h, uint32_t(bits_));
  // 1 is RLE8, 2 is RLE4 and 0 is uncompressed.
  put32(h, rle_ ? (bits_ == 4 ? 2 : 1) : 0);
  put32(h, imageSize);
  put32(h, uint32_t(pixelsPerMetre(params_.DpiX)));
  put32(h, uint32_t(pixelsPerMetre(params_.DpiY)));
  put32(h, bits_ <= 8 ? 1u << bits_ : 0);
  // Colours important as 2^bits in 32 bits: 2^24 for 24 bits, and 2^32 wraps to 1.
  put32(h, bits_ == 32 ? 1u : 1u << bits_);
  // The fields above fill 40 bytes; the 64-byte header gets 24 zero bytes after them.
  h.resize(size, 0);
  return h;
}

bool BmpWriter::writeRows() {
  // File rows are padded to 32 bits: 5 pixels of 24 bits take 15 bytes and are stored as 16.
  const uint64_t fileRow = rowBytes(uint64_t(width_), uint64_t(bits_), 32);
  std::vector<uint8_t> line(size_t(fileRow) + 4, 0), indexes(bits_ <= 8 ? size_t(width_) : 0), packed;
  TIEBitmap* alpha = bits_ == 32 && withAlpha_ && bitmap_.HasAlphaChannel() ? bitmap_.GetAlphaChannel() : nullptr;
  progress_.PerUnit = 100.0 / double(height_);
  for (int row = height_ - 1; row >= 0; --row) {
    // Counts finished rows, so with 200 rows it runs from 0 to 99.
    reportProgress(progress_, int(double(height_ - 1 - row) * progress_.PerUnit));
    if (aborted(progress_)) return false;
    if (bits_ == 4 || bits_ == 8) {
      indexed_.row(row, indexes.data());
      // Encoded rows vary in length and go out without padding to fileRow.
      if (rle_) {
        packed.clear();
        if (bits_ == 8)
          IEBMPEncodeRLE8Row(indexes.data(), width_, packed);
        else
          IEBMPEncodeRLE4Row(indexes.data(), width_, packed);
        if (!out_.write(packed)) return false;
        continue;
      }
      // The 4-bit packing ORs into the line, so the previous row must be cleared; this also zeroes
      // the padding.
      std::fill(line.begin(), line.end(), 0);
      if (bits_ == 8) {
        std::memcpy(line.data(), indexes.data(), size_t(width_));
      } else {
        // The even pixel takes the high half of the byte: indexes 3 and 10 give 0x3A.
        for (int x = 0; x < width_; ++x) line[size_t(x / 2)] |= uint8_t((indexes[size_t(x)] & 0x0F) << ((x & 1) ? 0 : 4));
      }
      if (!out_.write(line.data(), int64_t(fileRow))) return false;
      continue;
    }
    const auto* src = static_cast<const uint8_t*>(source_->GetScanline(row));
    if (bits_ == 32) {
      const auto* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanline(row)) : nullptr;
      for (int x = 0; x < width_; ++x) {
        std::memcpy(&line[size_t(4 * x)], src + 3 * x, 3);
        line[size_t(4 * x + 3)] = a ? a[x] : 255;
      }
      if (!out_.write(line.data(), int64_t(fileRow))) return false;
      continue;
    }
    // 1 and 24 bits: the bitmap row as it is, padded to the file's row length.
    if (uint64_t(source_->GetRowLen()) == fileRow) {
      if (!out_.write(src, int64_t(fileRow))) return false;
      continue;
    }
    // Only the bytes that hold pixels are copied, 2 for 10 pixels of 1 bit; the rest of the file
    // row stays zero.
    const size_t used = size_t(bits_ == 1 ? (width_ + 7) / 8 : width_ * 3);
    std::fill(line.begin(), line.end(), 0);
    std::memcpy(line.data(), src, used);
    if (!out_.write(line.data(), int64_t(fileRow))) return false;
  }
  if (rle_) {
    // The end-of-bitmap code of BMP run-length data.
    const uint8_t end[2] = {0, 1};
    if (!out_.write(end, 2)) return false;
  }
  return true;
}

bool BmpWriter::write() {
  if (bitmap_.IsEmpty()) return fail("BMP: nothing to write");
  if (!prepare()) return false;
  // The picture may start anywhere in the stream, so the size and data offset are counted from
  // here.
  const int64_t start = out_.stream().Position();
  std::vector<uint8_t> fileHeader(14, 0);
  fileHeader[0] = 'B';
  fileHeader[1] = 'M';
  if (!out_.write(fileHeader) || !out_.write(infoHeader(0))) return false;
  if (bits_ <= 8) {
    std::vector<uint8_t> pal;
    for (const TIERGB& c : palette_) {
      // Entries are blue, green, red, with a fourth zero byte except after the 12-byte header.
      pal.insert(pal.end(), {c.b, c.g, c.r});
      if (!core_) pal.push_back(0);
    }
    if (!out_.write(pal)) return false;
  }
  const int64_t data = out_.stream().Position();
  if (!writeRows()) return false;
  const int64_t end = out_.stream().Position();
  // Only known once the rows are out, so on this failure the provisional headers are already in
  // the stream.
  if (end - start > int64_t(UINT32_MAX)) return fail("BMP: %lld bytes do not fit the file size field", (long long)(end - start));
  set32(&fileHeader[2], uint32_t(end - start));
  // With a 40-byte header and 256 palette entries this is 14 + 40 + 1024 = 1078.
  set32(&fileHeader[10], uint32_t(data - start));
  out_.stream().SetPosition(start);
  if (!out_.write(fileHeader) || !out_.write(infoHeader(core_ ? 0 : uint32_t(end - data)))) return false;
  // Leaves the stream after the picture, not after the rewritten headers, so that later writes do
  // not overwrite the pixels.
  out_.stream().SetPosition(end);
  return true;
}

}  // namespace
}  // namespace ie::detail::bmp

void IEWriteBMP(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                bool WithAlpha) {
  using namespace ie::detail;
  ie::detail::runEntryPoint(Progress, "BMP", nullptr, [&] {
    // Tested before the writer is built, because its constructor takes the bitmap by reference.
    if (!Bitmap) return raster::fail("BMP: nothing to write");
    bmp::BmpWriter writer(Stream, *Bitmap, Params, Progress, WithAlpha);
    return writer.write();
  });
}
