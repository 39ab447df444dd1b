// Reading icon and cursor files: the directory, the chosen image's info
// header and colour map, its colour rows and its AND mask (1 bit a pixel, set
// for transparent pixels). Images stored as PNG inside the directory (as
// Windows Vista and later write their 256-pixel icons) go to the PNG reader.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/formats/bmpfilt/dib.h"
#include "imaging/formats/pngfilt/internal.h"
#include "imaging/io/ioparams.h"
#include "platform/sysutils.h"

namespace ie::detail::bmp {
namespace {

using namespace ie::detail::raster;

VEP_DECLARE_EXCEPTION(UnsupportedPixelFormat, Exception)

constexpr uint8_t kPngSignature[4] = {0x89, 'P', 'N', 'G'};

struct Entry {
  uint8_t width = 0, height = 0, colours = 0, reserved = 0;
  uint16_t planes = 0, bitCount = 0;  // a cursor's hot spot x and y
  uint32_t bytes = 0, offset = 0;
};

Entry parseEntry(const uint8_t* e) {
  return Entry{e[0], e[1], e[2], e[3], le16(e + 4), le16(e + 6), le32(e + 8), le32(e + 12)};
}

// The bits for a colour count, or 0 when it names none.
int bitsForCount(int count) { return count > 1 ? IEBitsForCount(count) : 0; }

class IconReader {
 public:
  IconReader(TStream& s, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEProgressContext& progress,
             TIEMask*& mask, bool ignoreAlpha, bool cursor)
      : in_(s), bitmap_(bitmap), params_(params), paramsOnly_(paramsOnly), progress_(progress), mask_(mask),
        ignoreAlpha_(ignoreAlpha), cursor_(cursor), name_(cursor ? "CUR" : "ICO") {}

  // False with the reason recorded. Handed is set when the stream was a
  // bitmap and went to the BMP reader, which reports for itself.
  bool read(bool& handed);

 private:
  bool chooseEntry(Entry& chosen, int count, int index);
  bool readPng(const Entry& entry);
  bool decode();

  TStream& in_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  bool paramsOnly_;
  TIEProgressContext& progress_;
  TIEMask*& mask_;
  bool ignoreAlpha_, cursor_;
  const char* name_;
  int64_t start_ = 0;
  int bits_ = 0, width_ = 0, height_ = 0, paletteCount_ = 0;
  ColourTable colours_{};
};

bool IconReader::chooseEntry(Entry& chosen, int count, int index) {
  std::vector<uint8_t> table;
  const int wanted = cursor_ ? index + 1 : count;
  if (!readBlock(in_, uint64_t(wanted) * 16, table, cursor_ ? "CUR: directory" : "ICO: directory")) return false;
  chosen = parseEntry(&table[size_t(index) * 16]);
  if (!cursor_) {
    params_.ICOSizes.fill(TSize{0, 0});
    for (int i = 0; i < std::min(count, 16); ++i) {
      const Entry e = parseEntry(&table[size_t(i) * 16]);
      // A size byte of 0 stands for 256 pixels.
      params_.ICOSizes[size_t(i)] = TSize{e.width == 0 ? 256 : e.width, e.height == 0 ? 256 : e.height};
      params_.ICOBitCounts[size_t(i)] = e.bitCount != 0 ? e.bitCount : (e.colours != 0 ? IEBitsForCount(e.colours) : 24);
    }
  } else {
    params_.CURHotSpotX = chosen.planes;
    params_.CURHotSpotY = chosen.bitCount;
  }
  return true;
}

bool IconReader::read(bool& handed) {
  start_ = in_.Position();
  uint8_t head[6];
  if (!readFully(in_, head, sizeof head)) return fail("%s: the directory header is cut short", name_);
  if (!cursor_ && head[0] == 'B' && head[1] == 'M') {
    in_.SetPosition(start_);
    handed = true;
    const int64_t size = in_.Size();
    IEReadBMP(in_, bitmap_, int32_t(std::min<int64_t>(size, INT32_MAX)), params_, progress_, paramsOnly_, false, mask_,
              ignoreAlpha_);
    return true;
  }
  const unsigned reserved = le16(head), type = le16(head + 2);
  const int count = le16(head + 4);
  // Icons and cursors share one directory layout and tools write either type
  // for either (ImageMagick's cursors say 1), so both readers take both. Any
  // other header is no icon directory: read on, its bytes would make a
  // picture out of whatever they hold.
  if (reserved != 0) return fail("%s: the directory's reserved word is %u, not 0", name_, reserved);
  if (type != 1 && type != 2)
    return fail("%s: the directory's type is %u, neither 1 (icon) nor 2 (cursor)", name_, type);
  // With no entry there is no picture to read: answering as for an index the
  // directory lacks would pass a file without pictures off as read.
  if (count == 0) return fail("%s: the directory lists no images", name_);
  const int index = cursor_ ? params_.CURImageIndex : params_.ICOImageIndex;
  // An index the directory does not have changes nothing.
  if (index < 0 || index >= count) return true;
  Entry entry;
  if (!chooseEntry(entry, count, index)) return false;

  if (uint64_t(start_) + entry.offset + 40 > uint64_t(in_.Size()))
    return fail("%s: the image at offset %u lies beyond the end", name_, entry.offset);
  in_.SetPosition(start_ + int64_t(entry.offset));
  uint8_t h[40] = {};
  if (!readFully(in_, h, sizeof h)) return fail("%s: the image header is cut short", name_);
  if (std::memcmp(h, kPngSignature, 4) == 0) return readPng(entry);
  const int32_t ppmX = int32_t(le32(h + 24)), ppmY = int32_t(le32(h + 28));
  params_.SetDpiX(ppmX > 0 ? dpiFromPixelsPerMetre(ppmX, IEDefaultDpiX) : IEDefaultDpiX);
  params_.SetDpiY(ppmY > 0 ? dpiFromPixelsPerMetre(ppmY, IEDefaultDpiY) : IEDefaultDpiY);

  const int headerBits = le16(h + 14);
  const int32_t headerWidth = int32_t(le32(h + 4)), headerHeight = int32_t(le32(h + 8));
  if (cursor_) {
    // The entry's words are the hot spot here, never a bit count.
    bits_ = headerBits != 0 ? headerBits : bitsForCount(entry.colours);
  } else {
    bits_ = headerBits != 0 ? headerBits : entry.bitCount != 0 ? entry.bitCount : bitsForCount(entry.colours);
  }
  if (bits_ <= 0) return fail("%s: no bit count in the header, the entry or its colour count", name_);
  params_.BitsPerSample = cursor_ || bits_ <= 8 ? bits_ : 8;
  params_.SamplesPerPixel = cursor_ || bits_ <= 8 ? 1 : bits_ == 32 ? 4 : 3;

  int64_t w = entry.width, hgt = entry.height;
  if (w == 0) w = headerWidth;
  if (hgt == 0) hgt = headerHeight / 2;
  // The image's own header is the truth about its size (its height counts the
  // AND mask rows too); the directory's bytes are only a summary of it.
  if (!cursor_ && headerWidth > 0 && headerHeight > 1 && headerWidth < 2048 && headerHeight < 2048) {
    w = headerWidth;
    hgt = headerHeight / 2;
  }
  params_.Width = params_.OriginalWidth = int32_t(w);
  params_.Height = params_.OriginalHeight = int32_t(hgt);

  params_.FreeColorMap();
  if (bits_ <= 8) {
    paletteCount_ = 1 << bits_;
    if (cursor_) paletteCount_ = entry.colours == 0 ? 1 << bits_ : entry.colours == 255 ? 256 : entry.colours;
    std::vector<uint8_t> raw;
    if (!readBlock(in_, uint64_t(paletteCount_) * 4, raw, cursor_ ? "CUR: colour map" : "ICO: colour map"))
      return false;
    params_.ColorMap.resize(size_t(paletteCount_));
    for (int i = 0; i < paletteCount_; ++i) params_.ColorMap[size_t(i)] = TIERGB{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
    params_.ColorMapCount = paletteCount_;
    colours_ = colourTable(params_.ColorMap, paletteCount_);
  }
  if (paramsOnly_) return true;
  return decode();
}

// A PNG image in the directory is a whole PNG file: the PNG reader decodes it,
// and its alpha channel becomes the mask the icon reader hands back.
bool IconReader::readPng(const Entry& entry) {
  in_.SetPosition(start_ + int64_t(entry.offset));
  // The caller's flag, when there is one, so that a stop it asks for reaches the PNG reader.
  bool ownFlag = false;
  TIEProgressContext png = progress_;
  if (!png.AbortFlag) png.AbortFlag = &ownFlag;
  IEReadPNG(in_, bitmap_, params_, png, paramsOnly_);
  if (*png.AbortFlag)
    return fail("%s: the image at offset %u: %s", name_, entry.offset, ie::detail::png::lastFailure().c_str());
  if (paramsOnly_ || !bitmap_->HasAlphaChannel()) return true;
  if (!ignoreAlpha_) {
    const int w = bitmap_->GetWidth(), h = bitmap_->GetHeight();
    if (!mask_) mask_ = new TIEMask();
    mask_->AllocateBits(w, h, 8);
    TIEBitmap* alpha = bitmap_->GetAlphaChannel();
    for (int y = 0; y < h; ++y) std::memcpy(mask_->GetScanline(y), alpha->GetScanline(y), size_t(w));
    mask_->SyncBoundingBox();
    mask_->SyncFull();
    if (mask_->Full && !cursor_) {
      delete mask_;
      mask_ = nullptr;
    }
  }
  bitmap_->RemoveAlphaChannel(false, 0);
  return true;
}

bool IconReader::decode() {
  TIEPixelFormat format = ie24RGB;
  const bool native = !cursor_ && params_.NativePixelFormat;
  if (cursor_) {
    format = paletteCount_ == 2 && bits_ == 1 ? ie1g : ie24RGB;
  } else if (native) {
    switch (bits_) {
      case 1: format = ie1g; break;
      case 4:
      case 8: format = ie8p; break;
      case 24:
      case 32: format = ie24RGB; break;
      default: throw UnsupportedPixelFormat("Unsupported pixel format");
    }
  } else {
    format = bits_ == 1 ? ie1g : ie24RGB;
  }
  // A picture is decoded or refused: never a blank one passed off as read.
  if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 24 && bits_ != 32)
    return fail("%s: %d-bit images cannot be decoded", name_, bits_);
  width_ = params_.Width;
  height_ = params_.Height;
  const uint64_t colourRow = rowBytes(uint64_t(std::max(width_, 0)), uint64_t(bits_), 32);
  const uint64_t maskRow = maskRowBytes(width_);
  if (!plausibleSize(width_, height_, uint64_t(bytesLeft(in_)), 16 * uint64_t(bits_ < 8 ? 8 / bits_ : 1)))
    return fail("%s: %d x %d pixels cannot come from the %lld bytes there", name_, width_, height_,
                (long long)bytesLeft(in_));
  if (!allocate(bitmap_, width_, height_, format, name_)) return false;
  if (format == ie8p) {
    for (int i = 0; i < 256; ++i) bitmap_->SetPaletteColor(i, colours_[size_t(i)]);
    bitmap_->PaletteColorCount = 1 << bits_;
  }
  const bool useMask = !ignoreAlpha_;
  if (useMask) {
    if (!mask_) mask_ = new TIEMask();
    mask_->AllocateBits(width_, height_, 8);
    mask_->Fill(255);
    mask_->Full = false;
  }

  // The colour rows, then the AND mask when the rest of the stream holds it.
  std::vector<uint8_t> colourData(size_t(colourRow) * size_t(height_));
  readUpTo(in_, colourData.data(), int64_t(colourData.size()));
  const uint64_t maskBytes = maskRow * uint64_t(height_);
  const bool andPresent = uint64_t(bytesLeft(in_)) >= maskBytes;
  std::vector<uint8_t> andData(static_cast<size_t>(maskBytes));
  if (bits_ <= 8 || andPresent) readUpTo(in_, andData.data(), int64_t(andData.size()));
  auto andBit = [&](int x, int fileRow) {
    return (andData[size_t(fileRow) * size_t(maskRow) + size_t(x / 8)] & (0x80 >> (x % 8))) != 0;
  };
  const TIERGB background = cursor_ ? params_.CURBackground : params_.ICOBackground;
  const bool whiteBackground = background == TIERGB{255, 255, 255};

  bool anyAlpha = false;
  for (int k = 0; k < height_; ++k) {
    const int y = height_ - 1 - k;
    const uint8_t* src = colourData.data() + size_t(k) * size_t(colourRow);
    auto* dst = static_cast<uint8_t*>(bitmap_->GetScanline(y));
    uint8_t* m = useMask ? mask_->GetScanline(y) : nullptr;
    for (int x = 0; x < width_; ++x) {
      const bool transparent = (bits_ <= 8 || andPresent) && andBit(x, k);
      if (m && bits_ <= 24 && (bits_ <= 8 || andPresent)) m[x] = transparent ? 0 : 255;
      if (bits_ <= 8) {
        const uint8_t i = bits_ == 8 ? src[x]
                          : bits_ == 4 ? uint8_t((x & 1) ? src[x / 2] & 0x0F : src[x / 2] >> 4)
                                       : uint8_t((src[x / 8] >> (7 - x % 8)) & 1);
        if (format == ie1g) {
          // On a white background transparent pixels turn white and
          // screen-inverting ones black; on any other the reverse.
          const bool bit = i != 0;
          const bool out = transparent ? bit != whiteBackground : bit;
          if (out)
            dst[x / 8] |= uint8_t(0x80 >> (x % 8));
          else
            dst[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
        } else if (format == ie8p) {
          dst[x] = i;
        } else {
          std::memcpy(dst + 3 * x, transparent ? &background : &colours_[i], 3);
        }
      } else if (bits_ == 24) {
        std::memcpy(dst + 3 * x, src + 3 * x, 3);
      } else {
        std::memcpy(dst + 3 * x, src + 4 * x, 3);
        if (m) {
          m[x] = src[4 * x + 3];
          anyAlpha = anyAlpha || m[x] != 0;
        }
      }
    }
  }
  // A 32-bit image whose alpha bytes are all 0 takes its transparency from
  // the AND mask; without one (a file cut after its colour rows) it is
  // opaque: bytes left at 0 mean no alpha, not an invisible picture.
  if (useMask && bits_ == 32 && !anyAlpha) {
    if (!andPresent) mask_->Fill(255);
    else
      for (int k = 0; k < height_; ++k) {
        uint8_t* m = mask_->GetScanline(height_ - 1 - k);
        for (int x = 0; x < width_; ++x) m[x] = andBit(x, k) ? 0 : 255;
      }
  }
  if (useMask) {
    mask_->SyncBoundingBox();
    if (!cursor_) {
      mask_->SyncFull();
      if (mask_->Full) {
        delete mask_;
        mask_ = nullptr;
      }
    }
  }
  return true;
}

void readIconOrCursor(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                      TIEProgressContext& Progress, TIEMask*& Mask, bool IgnoreAlpha, bool cursor) {
  const ie::detail::FailureScope operation;
  bool ok = false, handed = false;
  try {
    IconReader reader(Stream, Bitmap, Params, ParamsOnly, Progress, Mask, IgnoreAlpha, cursor);
    ok = reader.read(handed);
  } catch (const UnsupportedPixelFormat&) {
    throw;  // the one failure of these readers that the caller sees as an exception
  } catch (const std::exception& e) {
    ok = fail("%s: %s", cursor ? "CUR" : "ICO", e.what());
  }
  if (!ok && !handed) setAborted(Progress);
}

// The directory at the stream's position: reserved 0, the type, a non-zero
// count, and entries whose images lie after the directory.
bool isDirectory(TStream& Stream, uint16_t type) noexcept {
  KeepStreamPosition keep(Stream);
  try {
    if (keep.start() < 0 || Stream.Size() < 23) return false;
    uint8_t head[6];
    if (!readFully(Stream, head, sizeof head) || le16(head) != 0 || le16(head + 2) != type || le16(head + 4) == 0)
      return false;
    const int count = le16(head + 4);
    for (int i = 0; i < count; ++i) {
      uint8_t e[16];
      if (!readFully(Stream, e, sizeof e)) return false;
      const Entry entry = parseEntry(e);
      if (entry.reserved != 0 || entry.bytes == 0 || int64_t(entry.offset) < Stream.Position()) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace
}  // namespace ie::detail::bmp

void IEReadICO(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly, TIEProgressContext& Progress,
               TIEMask*& Mask, bool IgnoreAlpha) {
  ie::detail::bmp::readIconOrCursor(Stream, Bitmap, Params, ParamsOnly, Progress, Mask, IgnoreAlpha, false);
}

void IEReadCUR(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly, TIEProgressContext& Progress,
               TIEMask*& Mask, bool IgnoreAlpha) {
  ie::detail::bmp::readIconOrCursor(Stream, Bitmap, Params, ParamsOnly, Progress, Mask, IgnoreAlpha, true);
}

bool IEIsICO(TStream& Stream) noexcept { return ie::detail::bmp::isDirectory(Stream, 1); }
bool IEIsCUR(TStream& Stream) noexcept { return ie::detail::bmp::isDirectory(Stream, 2); }
