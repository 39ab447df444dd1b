// Reading Windows and OS/2 bitmaps: the file header, the info header (the
// 12-byte OS/2 1.x one, the 40-byte Windows one and the longer later ones, of
// which the first 64 bytes are used), the bit-field masks, the colour map and
// the pixel rows, uncompressed or run-length encoded.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/formats/bmpfilt/dib.h"
#include "imaging/io/ioparams.h"
#include "imaging/proc/varadivproc.h"

namespace ie::detail::bmp {
namespace {

using namespace ie::detail::raster;

// BI_ALPHABITFIELDS (Windows CE) adds an alpha mask to the three colour masks.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6;

class BmpReader {
 public:
  BmpReader(TStream& s, TIEBitmap* bitmap, int32_t dataSize, TIOParamsVals& params, TIEProgressContext& progress,
            bool paramsOnly, bool noFileHeader, TIEMask*& mask, bool ignoreAlpha)
      : in_(s), bitmap_(bitmap), dataSize_(dataSize), params_(params), progress_(progress), paramsOnly_(paramsOnly),
        noFileHeader_(noFileHeader), mask_(mask), ignoreAlpha_(ignoreAlpha) {}

  bool read();

 private:
  bool readFileHeader();
  bool readInfoHeader();
  bool readColourMap(int count, int entryBytes);
  bool readMasks(const uint8_t* header);
  bool decodable() const;
  bool rowProgress(int64_t rowsDone);
  bool readRows();
  bool readRle();
  bool bitFields() const { return compression_ == kBitFields || compression_ == kAlphaBitFields; }
  // Pixels of 1, 2, 4 or 8 bits are indexes into the colour map.
  bool indexed() const { return bitCount_ == 1 || bitCount_ == 2 || bitCount_ == 4 || bitCount_ == 8; }

  TStream& in_;
  TIEBitmap* bitmap_;
  int64_t dataSize_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
  bool paramsOnly_, noFileHeader_;
  TIEMask*& mask_;
  bool ignoreAlpha_;

  int64_t start_ = 0;
  uint32_t fileSize_ = 0, offset_ = 0, headerSize_ = 0;
  int64_t width_ = 0, height_ = 0;
  bool topDown_ = false;
  uint16_t bitCount_ = 0;
  uint32_t compression_ = kRgb, imageSize_ = 0;
  uint32_t masks_[4] = {};  // red, green, blue, alpha
  ColourTable colours_{};
  int lastPercent_ = -1;
};

bool BmpReader::readFileHeader() {
  start_ = in_.Position();
  if (noFileHeader_) {
    fileSize_ = uint32_t(std::min<int64_t>(in_.Size(), UINT32_MAX));
    offset_ = 0;
  } else {
    uint8_t h[14];
    if (!readFully(in_, h, sizeof h)) return fail("BMP: the file header is cut short");
    if (h[0] != 'B' || h[1] != 'M') return fail("BMP: no \"BM\" signature");
    fileSize_ = le32(h + 2);
    offset_ = le32(h + 10);
  }
  if (fileSize_ != 0 && dataSize_ <= 0) dataSize_ = fileSize_;
  return true;
}

bool BmpReader::readColourMap(int count, int entryBytes) {
  params_.FreeColorMap();
  if (count <= 0) return true;
  // Some writers store fewer entries than the depth allows; the pixel data
  // offset, when given, says how many there really are.
  if (offset_ != 0) {
    const int64_t room = start_ + int64_t(offset_) - in_.Position();
    count = int(std::clamp<int64_t>(room / entryBytes, 0, count));
  }
  std::vector<uint8_t> raw;
  if (!readBlock(in_, uint64_t(count) * uint64_t(entryBytes), raw, "BMP: colour map")) return false;
  params_.ColorMap.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = raw.data() + size_t(i) * size_t(entryBytes);
    params_.ColorMap[size_t(i)] = TIERGB{e[0], e[1], e[2]};
  }
  params_.ColorMapCount = count;
  colours_ = colourTable(params_.ColorMap, count);
  return true;
}

bool BmpReader::readInfoHeader() {
  uint8_t sizeBytes[4];
  if (!readFully(in_, sizeBytes, 4)) return fail("BMP: the info header is cut short");
  in_.Seek(-4, soCurrent);
  headerSize_ = le32(sizeBytes);
  params_.FreeColorMap();
  if (headerSize_ == 12) {
    uint8_t h[12];
    if (!readFully(in_, h, sizeof h)) return fail("BMP: the OS/2 header is cut short");
    params_.BMPVersion = 2;
    width_ = le16(h + 4);
    height_ = le16(h + 6);
    bitCount_ = le16(h + 10);
    compression_ = kRgb;
    params_.SetDpiX(IEDefaultDpiX);
    params_.SetDpiY(IEDefaultDpiY);
    return bitCount_ > 8 || readColourMap(1 << bitCount_, 3);
  }
  if (headerSize_ < 16) return fail("BMP: an info header of %u bytes", headerSize_);
  uint8_t h[64] = {};
  const uint32_t used = std::min<uint32_t>(64, headerSize_);
  if (!readFully(in_, h, used)) return fail("BMP: the %u-byte info header is cut short", headerSize_);
  if (headerSize_ > 64) {
    if (uint64_t(headerSize_ - 64) > uint64_t(bytesLeft(in_)))
      return fail("BMP: an info header of %u bytes runs past the end", headerSize_);
    in_.Seek(int64_t(headerSize_ - 64), soCurrent);
  }
  params_.BMPVersion = headerSize_ == 64 ? 3 : headerSize_ == 40 ? 1 : 0;
  width_ = int32_t(le32(h + 4));
  height_ = int32_t(le32(h + 8));
  if (height_ < 0) {
    height_ = -height_;
    topDown_ = true;
  }
  bitCount_ = le16(h + 14);
  compression_ = le32(h + 16);
  imageSize_ = le32(h + 20);
  params_.SetDpiX(dpiFromPixelsPerMetre(int32_t(le32(h + 24)), IEDefaultDpiX));
  params_.SetDpiY(dpiFromPixelsPerMetre(int32_t(le32(h + 28)), IEDefaultDpiY));
  uint32_t colours = le32(h + 32);
  if (colours > 256) colours = 0;
  if (colours == 0 && bitCount_ <= 8) colours = 1u << bitCount_;
  return readMasks(h) && readColourMap(int(colours), 4);
}

// The channels of 16- and 32-bit pixels. Without bit fields they are 5-5-5,
// or blue, green, red and alpha bytes. With them the masks stand in the header
// from 52 bytes on (BITMAPV2INFOHEADER; the alpha mask from 56 bytes on), else
// right after a 40-byte header and before any colour table. The 64-byte OS/2
// header has other fields there.
bool BmpReader::readMasks(const uint8_t* header) {
  if (bitCount_ == 16) {
    masks_[0] = 0x7C00, masks_[1] = 0x03E0, masks_[2] = 0x001F, masks_[3] = 0;
  } else if (bitCount_ == 32) {
    masks_[0] = 0x00FF0000, masks_[1] = 0x0000FF00, masks_[2] = 0x000000FF, masks_[3] = 0xFF000000;
  }
  if (!bitFields()) return true;
  masks_[3] = 0;
  const bool inHeader = headerSize_ >= 52 && headerSize_ != 64;
  if (inHeader) {
    for (int i = 0; i < 3; ++i) masks_[i] = le32(header + 40 + 4 * i);
    if (headerSize_ >= 56) masks_[3] = le32(header + 52);
    return true;
  }
  const int count = compression_ == kAlphaBitFields ? 4 : 3;
  uint8_t m[16];
  if (!readFully(in_, m, 4 * count)) return fail("BMP: the bit-field masks are cut short");
  for (int i = 0; i < count; ++i) masks_[i] = le32(m + 4 * i);
  return true;
}

const char* compressionName(uint32_t compression) {
  switch (compression) {
    case kRgb: return "uncompressed";
    case kRle8: return "RLE8";
    case kRle4: return "RLE4";
    case kBitFields: return "bit fields";
    case kJpeg: return "an embedded JPEG";
    case kPng: return "an embedded PNG";
    case kAlphaBitFields: return "alpha bit fields";
    case 11: return "CMYK";
    case 12: return "CMYK RLE8";
    case 13: return "CMYK RLE4";
    default: return "unknown";
  }
}

// True when the pixels have a layout here; else false with the reason.
bool BmpReader::decodable() const {
  // OS/2 2.x headers give compressions 3 and 4 meanings of their own.
  if (bitCount_ == 1 && compression_ == kBitFields)
    return fail("BMP: compression 3 with 1 bit a pixel (OS/2 Huffman 1D) is not supported");
  if (headerSize_ == 64 && bitCount_ == 24 && compression_ == kJpeg)
    return fail("BMP: compression 4 with 24 bits a pixel (OS/2 RLE24) is not supported");
  if (compression_ == kJpeg || compression_ == kPng || compression_ > kAlphaBitFields)
    return fail("BMP: compression %u (%s) is not supported", compression_, compressionName(compression_));
  bool fits = false;
  switch (bitCount_) {
    case 1:
    case 2: fits = compression_ == kRgb; break;
    case 4: fits = compression_ == kRgb || compression_ == kRle4; break;
    case 8: fits = compression_ == kRgb || compression_ == kRle8; break;
    case 16:
    case 32: fits = compression_ == kRgb || bitFields(); break;
    case 24: fits = compression_ == kRgb; break;
    default: return fail("BMP: %u bits a pixel is no bitmap depth", unsigned(bitCount_));
  }
  if (!fits)
    return fail("BMP: compression %u (%s) does not go with %u bits a pixel", compression_,
                compressionName(compression_), unsigned(bitCount_));
  return true;
}

bool BmpReader::rowProgress(int64_t rowsDone) {
  ie::detail::reportChangedPercent(progress_, int(double(rowsDone) * progress_.PerUnit), lastPercent_);
  return !aborted(progress_);
}

bool BmpReader::readRows() {
  const uint64_t fileRow = rowBytes(uint64_t(width_), bitCount_, 32);
  const TIEPixelFormat format = bitmap_->GetPixelFormat();
  // The bitmap's rows are the file's rows.
  const bool straight = format == ie1g || bitCount_ == 24;
  std::vector<uint8_t> row(straight ? 0 : size_t(fileRow));
  const bool alpha = (bitCount_ == 16 || bitCount_ == 32) && masks_[3] != 0 && !ignoreAlpha_;
  bool anyAlpha = false;
  if (alpha) {
    if (!mask_) mask_ = new TIEMask();
    mask_->AllocateBits(int(width_), int(height_), 8);
    mask_->Fill(255);
  }
  for (int64_t k = 0; k < height_; ++k) {
    if (!rowProgress(k)) return false;
    const int y = int(topDown_ ? k : height_ - 1 - k);
    auto* dst = static_cast<uint8_t*>(bitmap_->GetScanline(y));
    if (straight) {
      readUpTo(in_, dst, int64_t(fileRow));
      continue;
    }
    readUpTo(in_, row.data(), int64_t(fileRow));
    const uint8_t* src = row.data();
    if (indexed()) {
      // Indexes packed from the high bits of each byte down.
      const int bits = bitCount_, perByte = 8 / bits, valueMask = (1 << bits) - 1;
      for (int64_t x = 0; x < width_; ++x) {
        const int shift = 8 - bits * int(x % perByte + 1);
        const uint8_t i = uint8_t((src[x / perByte] >> shift) & valueMask);
        if (format == ie8p)
          dst[x] = i;
        else
          std::memcpy(dst + 3 * x, &colours_[i], 3);
      }
      continue;
    }
    // Bit fields: each channel scaled to a byte from however many bits its mask
    // has, so that a full channel is 255 and masks of any width or order (5-6-5,
    // 10-bit, red lowest) read right; shifting by the mask widths alone would
    // show white as a grey of 248 and scramble channels in another order.
    uint8_t* m = alpha ? mask_->GetScanline(y) : nullptr;
    const int step = bitCount_ / 8;
    for (int64_t x = 0; x < width_; ++x) {
      const uint32_t px = step == 2 ? le16(src + 2 * x) : le32(src + 4 * x);
      dst[3 * x] = maskedChannel(px, masks_[2]);
      dst[3 * x + 1] = maskedChannel(px, masks_[1]);
      dst[3 * x + 2] = maskedChannel(px, masks_[0]);
      if (m) {
        m[x] = maskedChannel(px, masks_[3]);
        anyAlpha = anyAlpha || m[x] != 0;
      }
    }
  }
  if (format == ie1g && params_.ColorMapCount >= 2 &&
      twoColours(params_.ColorMap[0], params_.ColorMap[1]) == TwoColours::inverted)
    IEInvertBitmap(bitmap_);
  if (alpha) {
    mask_->SyncFull();
    mask_->SyncBoundingBox();
    // Files that leave the fourth byte at 0 mean no alpha, not invisible.
    if (!anyAlpha || mask_->Full) {
      delete mask_;
      mask_ = nullptr;
    }
  }
  return true;
}

bool BmpReader::readRle() {
  // The run-length data: from here to the end of the BMP, as far as it is there.
  int64_t length = dataSize_ >= 1 ? start_ + dataSize_ - in_.Position() : int64_t(imageSize_);
  length = std::clamp<int64_t>(length, 0, bytesLeft(in_));
  std::vector<uint8_t> data;
  if (!readBlock(in_, uint64_t(length), data, "BMP: run-length data")) return false;
  const bool native = bitmap_->GetPixelFormat() == ie8p;
  if (bitCount_ == 8) {
    if (native)
      IEBMPDecodeRLE8(bitmap_, data, topDown_, progress_);
    else
      IEBMPDecodeRLE8ToRGB(bitmap_, data, topDown_, progress_, colours_.data());
  } else if (native) {
    IEBMPDecodeRLE4(bitmap_, data, topDown_, progress_);
  } else {
    IEBMPDecodeRLE4ToRGB(bitmap_, data, topDown_, progress_, colours_.data());
  }
  return !aborted(progress_);
}

bool BmpReader::read() {
  if (!readFileHeader() || !readInfoHeader()) return false;
  params_.SetImageCount(1);
  params_.BMPCompression = (compression_ == kRle8 || compression_ == kRle4) ? 1 : 0;
  static constexpr struct {
    uint16_t bits;
    int32_t bitsPerSample, samples;
  } kDepths[] = {{1, 1, 1}, {2, 2, 1}, {4, 4, 1}, {8, 8, 1}, {16, 5, 3}, {24, 8, 3}, {32, 8, 4}};
  for (const auto& d : kDepths)
    if (d.bits == bitCount_) {
      params_.BitsPerSample = d.bitsPerSample;
      params_.SamplesPerPixel = d.samples;
    }
  if (width_ < 0) return fail("BMP: a negative width (%lld)", (long long)width_);
  if (height_ > INT32_MAX) return fail("BMP: a height of %lld", (long long)height_);
  params_.Width = params_.OriginalWidth = int32_t(width_);
  params_.Height = params_.OriginalHeight = int32_t(height_);

  if (paramsOnly_) return true;
  // The parameters of an empty bitmap are given; as a picture it is refused,
  // or its load would pass off whatever the bitmap held before as the file's.
  if (width_ == 0 || height_ == 0)
    return fail("BMP: width %lld, height %lld: the bitmap has no pixels", (long long)width_, (long long)height_);
  // A picture is decoded or refused: never a blank one passed off as read.
  if (!decodable()) return false;
  if (offset_ != 0) {
    if (start_ + int64_t(offset_) > in_.Size())
      return fail("BMP: the pixel data offset %u lies beyond the end", offset_);
    in_.SetPosition(start_ + int64_t(offset_));
  }
  const bool rle = compression_ == kRle8 || compression_ == kRle4;
  const uint64_t perByte = rle ? 256 : 16 * uint64_t(bitCount_ >= 1 && bitCount_ < 8 ? 8 / bitCount_ : 1);
  if (!plausibleSize(width_, height_, uint64_t(bytesLeft(in_)), perByte))
    return fail("BMP: %lld x %lld pixels cannot come from the %lld bytes there", (long long)width_,
                (long long)height_, (long long)bytesLeft(in_));
  // A 1-bit picture is black and white when its two colours are, or when it
  // has no colour map at all; any other map is shown through its colours like
  // the other palette depths. That includes a map of one entry: a picture
  // whose every pixel is that colour (blue, say) must not come out black.
  const bool twoTone =
      bitCount_ == 1 && (params_.ColorMapCount == 0 ||
                         (params_.ColorMapCount >= 2 &&
                          twoColours(params_.ColorMap[0], params_.ColorMap[1]) != TwoColours::colours));
  const TIEPixelFormat format =
      twoTone ? ie1g : (indexed() && params_.NativePixelFormat ? ie8p : ie24RGB);
  // Rows read whole from the file need no clearing; the others leave their padding.
  const bool wholeRows = !rle && (format == ie1g || bitCount_ == 24);
  if (!allocate(bitmap_, width_, height_, format, "BMP", !wholeRows)) return false;
  if (format == ie8p) {
    for (int i = 0; i < 256; ++i) bitmap_->SetPaletteColor(i, colours_[size_t(i)]);
    bitmap_->PaletteColorCount = 1 << bitCount_;
  }
  progress_.PerUnit = 100.0 / double(height_);
  return rle ? readRle() : readRows();
}

}  // namespace
}  // namespace ie::detail::bmp

void IEReadBMP(TStream& Stream, TIEBitmap* Bitmap, int32_t DataSize, TIOParamsVals& Params,
               TIEProgressContext& Progress, bool ParamsOnly, bool NoFileHeader, TIEMask*& Mask, bool IgnoreAlpha) {
  using namespace ie::detail;
  ie::detail::runEntryPoint(Progress, "BMP", nullptr, [&] {
    bmp::BmpReader reader(Stream, Bitmap, DataSize, Params, Progress, ParamsOnly, NoFileHeader, Mask, IgnoreAlpha);
    // A reader that stops without a reason was told to by the caller, unless
    // the flag is still down.
    if (reader.read()) return true;
    if (raster::lastFailure().empty() && !raster::aborted(Progress)) raster::fail("BMP: read stopped");
    return false;
  });
}
