// Reading Truevision TGA files: the header and image ID, the colour map, raw
// or run-length rows (packets may run on into the next row), and the
// version 2.0 footer with the extension area's author, job, date, key colour,
// aspect ratio and gamma.
#include <algorithm>
#include <span>
#include <cstring>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/formats/ietgafil/internal.h"
#include "imaging/io/ioparams.h"
#include "platform/datetime.h"

namespace ie::detail::tga {
namespace {

using namespace ie::detail::raster;

struct Header {
  uint8_t idLength, mapType, type;
  uint16_t mapFirst, mapLength;
  uint8_t mapEntryBits;
  uint16_t x, y, width, height;
  uint8_t depth, descriptor;
};

Header parse(const uint8_t* h) {
  return Header{h[0], h[1], h[2], le16(h + 3), le16(h + 5), h[7], le16(h + 8), le16(h + 10), le16(h + 12), le16(h + 14),
                h[16], h[17]};
}

// A 15- or 16-bit colour: five bits a channel, red highest, each scaled to a
// byte so that 31 gives 255: white stays white, as the BMP reader's 5-bit
// channels and other readers of these files give it (eight times 31 would be
// a grey of 248).
TIERGB fromWord(uint16_t w) {
  return IEMakeRGB(scaleToByte((w >> 10) & 31, 5), scaleToByte((w >> 5) & 31, 5), scaleToByte(w & 31, 5));
}

// Text of a fixed field up to its first zero byte.
std::string fieldText(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

class TgaReader {
 public:
  TgaReader(TStream& s, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressContext& progress, bool paramsOnly,
            TIEMask*& mask, bool ignoreAlpha)
      : in_(s), bitmap_(bitmap), params_(params), progress_(progress), paramsOnly_(paramsOnly), mask_(mask),
        ignoreAlpha_(ignoreAlpha) {}
  bool read();

 private:
  void readExtension();
  bool readColourMap();
  // One row into Out (3 bytes a pixel, or packed bits) and Alpha (when not nil).
  void readRow(uint8_t* out, uint8_t* alpha);
  void pixel(const uint8_t* p, uint8_t* out, uint8_t* alpha) const;
  // 16-bit pixels of a grey image are a grey byte and an alpha byte.
  bool greyAlpha() const { return h_.depth == 16 && (h_.type == 3 || h_.type == 11); }

  TStream& in_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
  bool paramsOnly_;
  TIEMask*& mask_;
  bool ignoreAlpha_;
  int64_t start_ = 0;
  Header h_{};
  TIERGB palette_[256] = {};
  uint8_t paletteAlpha_[256];
  bool paletteHasAlpha_ = false;
  // A run-length packet that goes on into the next row.
  uint8_t packet_ = 0;
  int left_ = 0;
  uint8_t value_[4] = {};
  int pixelBytes_ = 0;
  ByteReader data_;  // the pixel data, read in one piece
  std::vector<uint8_t> raw_;
  // N bytes of the pixel data; past their end every byte reads as 0.
  void take(uint8_t* out, int n) {
    std::span<const uint8_t> b;
    const size_t have = std::min<size_t>(size_t(n), data_.remaining());
    if (data_.bytes(have, b) && have > 0) std::memcpy(out, b.data(), have);
    if (have < size_t(n)) std::memset(out + have, 0, size_t(n) - have);
  }
};

void TgaReader::readExtension() {
  params_.TGAAuthor.clear();
  params_.TGADescription.clear();
  params_.TGADate = Date();
  params_.TGABackground = TIERGB{};
  params_.TGAAspectRatio = 1.0;
  params_.TGAGamma = 2.2;
  const int64_t size = in_.Size();
  if (size - start_ < 18 + kFooterSize) return;
  uint8_t footer[kFooterSize];
  in_.SetPosition(size - kFooterSize);
  if (!readFully(in_, footer, sizeof footer) || std::memcmp(footer + 8, kSignature, sizeof kSignature) != 0) return;
  const uint32_t offset = le32(footer);
  // An extension area that does not lie wholly inside the file is passed over.
  if (offset == 0 || start_ + int64_t(offset) + kExtensionSize > size - kFooterSize) return;
  uint8_t e[kExtensionSize];
  in_.SetPosition(start_ + offset);
  if (!readFully(in_, e, sizeof e)) return;
  params_.TGAAuthor = fieldText(e + 2, 41);
  params_.TGADescription = fieldText(e + 379, 41);
  const int month = le16(e + 367), day = le16(e + 369), year = le16(e + 371);
  const int hour = le16(e + 373), minute = le16(e + 375), second = le16(e + 377);
  TDateTime date = 0, time = 0;
  if (month != 0 && day != 0 && year != 0 && year < 2500 && month < 13 && day < 32 && hour < 24 && minute < 60 &&
      second < 60 && TryEncodeDate(year, month, day, date) && TryEncodeTime(hour, minute, second, 0, time))
    params_.TGADate = date + time;
  params_.TGABackground = IEMakeRGB(e[471], e[472], e[473]);
  const uint16_t an = le16(e + 474), ad = le16(e + 476), gn = le16(e + 478), gd = le16(e + 480);
  if (an != 0 && ad != 0) params_.TGAAspectRatio = double(an) / ad;
  if (gn != 0 && gd != 0) params_.TGAGamma = double(gn) / gd;
}

bool TgaReader::readColourMap() {
  std::fill(std::begin(paletteAlpha_), std::end(paletteAlpha_), 255);
  if (h_.mapType == 1) {
    const int bits = h_.mapEntryBits;
    if (bits != 15 && bits != 16 && bits != 24 && bits != 32)
      return fail("TGA: colour map entries of %d bits", bits);
    const int bytes = (bits + 7) / 8;
    std::vector<uint8_t> map;
    if (!readBlock(in_, uint64_t(h_.mapLength) * uint64_t(bytes), map, "TGA: colour map")) return false;
    // Entries are stored from the first index on; those past 255 are dropped.
    for (int i = 0; i < h_.mapLength; ++i) {
      const int at = h_.mapFirst + i;
      if (at > 255) break;
      const uint8_t* e = map.data() + size_t(i) * size_t(bytes);
      if (bytes == 2) {
        palette_[at] = fromWord(le16(e));
      } else {
        palette_[at] = TIERGB{e[0], e[1], e[2]};
        if (bytes == 4) {
          paletteAlpha_[at] = e[3];
          paletteHasAlpha_ = true;
        }
      }
    }
    params_.FreeColorMap();
    params_.ColorMap.assign(palette_, palette_ + std::min<int>(h_.mapLength, 256));
    params_.ColorMapCount = int32_t(params_.ColorMap.size());
    params_.TGAGrayLevel = false;
  } else if (h_.depth == 8) {
    for (int i = 0; i < 256; ++i) palette_[i] = TIERGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    params_.TGAGrayLevel = true;
  } else if (h_.depth == 1) {
    palette_[0] = TIERGB{};
    palette_[1] = TIERGB{255, 255, 255};
  }
  return true;
}

void TgaReader::pixel(const uint8_t* p, uint8_t* out, uint8_t* alpha) const {
  switch (h_.depth) {
    case 8:
      std::memcpy(out, &palette_[p[0]], 3);
      if (alpha && paletteHasAlpha_) *alpha = paletteAlpha_[p[0]];
      break;
    case 16: {
      if (greyAlpha()) {
        out[0] = out[1] = out[2] = p[0];
        if (alpha) *alpha = p[1];
        break;
      }
      const uint16_t w = le16(p);
      const TIERGB c = fromWord(w);
      std::memcpy(out, &c, 3);
      // The top bit is the attribute (alpha) bit when the descriptor counts one.
      if (alpha) *alpha = (w & 0x8000) ? 255 : 0;
      break;
    }
    case 24: std::memcpy(out, p, 3); break;
    default:
      std::memcpy(out, p, 3);
      if (alpha) *alpha = p[3];
      break;
  }
}

void TgaReader::readRow(uint8_t* out, uint8_t* alpha) {
  const int w = h_.width;
  if (h_.depth == 1) {
    take(out, (w + 7) / 8);
    return;
  }
  const bool rle = h_.type >= 9;
  if (!rle) {
    raw_.resize(size_t(w) * size_t(pixelBytes_));
    take(raw_.data(), int(raw_.size()));
    if (h_.depth == 24) {
      std::memcpy(out, raw_.data(), raw_.size());
      return;
    }
    for (int x = 0; x < w; ++x) pixel(raw_.data() + size_t(x) * size_t(pixelBytes_), out + 3 * x, alpha ? alpha + x : nullptr);
    return;
  }
  int x = 0;
  while (x < w) {
    if (left_ == 0) {
      take(&packet_, 1);
      left_ = (packet_ & 0x7F) + 1;
      if (packet_ & 0x80) take(value_, pixelBytes_);
    }
    // A packet that runs past the row goes on at the start of the next one.
    const int here = std::min(left_, w - x);
    if (packet_ & 0x80) {
      for (int i = 0; i < here; ++i, ++x) pixel(value_, out + 3 * x, alpha ? alpha + x : nullptr);
    } else {
      for (int i = 0; i < here; ++i, ++x) {
        take(value_, pixelBytes_);
        pixel(value_, out + 3 * x, alpha ? alpha + x : nullptr);
      }
    }
    left_ -= here;
  }
}

bool TgaReader::read() {
  start_ = in_.Position();
  readExtension();
  in_.SetPosition(start_);
  uint8_t raw[18];
  if (!readFully(in_, raw, sizeof raw)) return fail("TGA: the header is cut short");
  h_ = parse(raw);
  params_.TGAXPosition = h_.x;
  params_.TGAYPosition = h_.y;
  if (!validType(h_.type) || !validDepth(h_.depth))
    return fail("TGA: image type %u at %u bits", unsigned(h_.type), unsigned(h_.depth));
  std::vector<uint8_t> id;
  if (!readBlock(in_, h_.idLength, id, "TGA: image ID")) return false;
  params_.TGAImageName = fieldText(id.data(), id.size());
  if (!readColourMap()) return false;
  params_.TGACompressed = h_.type >= 9;
  params_.Width = params_.OriginalWidth = h_.width;
  params_.Height = params_.OriginalHeight = h_.height;
  params_.SetDpiX(IEDefaultDpiX);
  params_.SetDpiY(IEDefaultDpiY);
  params_.SetImageCount(1);
  static constexpr struct {
    uint8_t depth;
    int32_t bits, samples;
  } kDepths[] = {{1, 1, 1}, {8, 8, 1}, {16, 5, 3}, {24, 8, 3}, {32, 8, 4}};
  for (const auto& d : kDepths)
    if (d.depth == h_.depth) {
      params_.BitsPerSample = d.bits;
      params_.SamplesPerPixel = d.samples;
    }
  if (greyAlpha()) {
    params_.BitsPerSample = 8;
    params_.SamplesPerPixel = 2;
  }
  if (paramsOnly_) return true;

  // A picture is decoded or refused: never a blank one passed off as read.
  if (h_.width == 0 || h_.height == 0) return fail("TGA: a size of %u x %u", unsigned(h_.width), unsigned(h_.height));
  if (h_.depth == 4) return fail("TGA: 4-bit pixels cannot be decoded");
  if (h_.depth == 1 && h_.type >= 9) return fail("TGA: run-length data at 1 bit a pixel cannot be decoded");
  pixelBytes_ = h_.depth / 8;
  const bool rle = h_.type >= 9;
  if (!plausibleSize(h_.width, h_.height, uint64_t(bytesLeft(in_)), rle ? 64 : 16 * uint64_t(h_.depth == 1 ? 8 : 1)))
    return fail("TGA: %u x %u pixels cannot come from the %lld bytes there", unsigned(h_.width), unsigned(h_.height),
                (long long)bytesLeft(in_));
  const int64_t dataStart = in_.Position();
  std::vector<uint8_t> data;
  if (!readBlock(in_, uint64_t(bytesLeft(in_)), data, "TGA: pixel data")) return false;
  data_ = ByteReader(data);
  if (!allocate(bitmap_, h_.width, h_.height, h_.depth == 1 ? ie1g : ie24RGB, "TGA")) return false;
  progress_.PerUnit = 100.0 / h_.height;
  const bool alpha = !ignoreAlpha_ && (h_.depth == 32 || (h_.mapType == 1 && h_.mapEntryBits == 32) || greyAlpha() ||
                                       (h_.depth == 16 && (h_.descriptor & 0x0F) != 0));
  if (alpha) {
    if (!mask_) mask_ = new TIEMask();
    mask_->AllocateBits(h_.width, h_.height, 8);
    mask_->Fill(255);
    mask_->Full = false;
  }
  const int w = h_.width;
  std::vector<uint8_t> row(size_t(w) * 3 + 4), alphaRow(alpha ? size_t(w) : 0, 255);
  const bool topDown = (h_.descriptor & 0x20) != 0, mirrored = (h_.descriptor & 0x10) != 0;
  for (int count = 0; count < h_.height; ++count) {
    const int y = topDown ? count : h_.height - 1 - count;
    readRow(row.data(), alpha ? alphaRow.data() : nullptr);
    if (mirrored && h_.depth != 1) {
      for (int a = 0, b = w - 1; a < b; ++a, --b) {
        for (int c = 0; c < 3; ++c) std::swap(row[size_t(3 * a + c)], row[size_t(3 * b + c)]);
        if (alpha) std::swap(alphaRow[size_t(a)], alphaRow[size_t(b)]);
      }
    }
    std::memcpy(bitmap_->GetScanline(y), row.data(), h_.depth == 1 ? size_t(w + 7) / 8 : size_t(w) * 3);
    if (alpha) std::memcpy(mask_->GetScanline(y), alphaRow.data(), size_t(w));
    reportProgress(progress_, int((count + 1) * progress_.PerUnit));
    if (aborted(progress_)) return false;
  }
  in_.SetPosition(dataStart + int64_t(data_.position()));
  if (mask_ && alpha) {
    mask_->SyncBoundingBox();
    // Alpha bytes all 0 mean a file that does not use them, not an invisible picture.
    if (mask_->IsEmpty()) {
      delete mask_;
      mask_ = nullptr;
    }
  }
  return true;
}

}  // namespace
}  // namespace ie::detail::tga

bool IEIsTGA(TStream& Stream) noexcept {
  using namespace ie::detail::raster;
  KeepStreamPosition keep(Stream);
  if (keep.start() < 0) return false;
  try {
    uint8_t h[18];
    if (!readFully(Stream, h, sizeof h)) return false;
    return ie::detail::tga::validType(h[2]) && ie::detail::tga::validDepth(h[16]) && h[1] < 2 && le16(h + 12) != 0 &&
           le16(h + 14) != 0;
  } catch (...) {
    return false;
  }
}

void IEReadTGA(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, bool ParamsOnly,
               TIEMask*& Mask, bool IgnoreAlpha) {
  using namespace ie::detail;
  ie::detail::runEntryPoint(Progress, "TGA", nullptr, [&] {
    TIEBufferedReadStream in(Stream, 8192, false);
    tga::TgaReader reader(in, Bitmap, Params, Progress, ParamsOnly, Mask, IgnoreAlpha);
    const bool ok = reader.read();
    Stream.SetPosition(in.Position());
    return ok;
  });
}
