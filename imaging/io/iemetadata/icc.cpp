// ICC profiles over lcms2: a profile opened from its bytes (or the engine's
// built-in sRGB), and row transforms to a second profile made once and kept
// while the formats and the destination stay the same. Every row goes
// through 16-bit samples: an 8-bit sample v enters as v x 257 and leaves as
// the high byte of its result.
#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/io/iemetadata.h"
#include "imaging/proc/varadivproc.h"

namespace {

std::atomic<uint64_t> gNextSerial{1};

struct RowCode {
  cmsUInt32Number type;  // the 16-bit lcms pixel type of the samples
  int channels;          // samples per pixel in the work arrays
  int bytes;             // bytes per pixel in the row
};

bool rowCode(uint8_t code, RowCode& out) {
  switch (code) {
    case 0: case 1: out = {TYPE_RGB_16, 3, 3}; return true;
    case 2: out = {TYPE_CMYK_16, 4, 4}; return true;
    case 3: out = {TYPE_CMYK_16, 4, 6}; return true;
    case 4: out = {TYPE_Lab_16, 3, 3}; return true;
    case 5: out = {TYPE_GRAY_16, 1, 1}; return true;
    case 6: case 7: out = {TYPE_RGB_16, 3, 6}; return true;
    case 8: out = {COLORSPACE_SH(PT_ANY) | CHANNELS_SH(3) | BYTES_SH(2), 3, 3}; return true;
    default: return false;
  }
}

uint16_t wide(uint8_t v) { return uint16_t(v * 257); }

void unpack(uint8_t code, const uint8_t* row, int32_t count, uint16_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    switch (code) {
      case 0: case 1: case 8: {
        const uint8_t* p = row + 3 * i;
        for (int c = 0; c < 3; ++c) out[3 * i + c] = wide(p[c]);
        break;
      }
      case 2:  // inks stored inverted: 255 is no ink
        for (int c = 0; c < 4; ++c) out[4 * i + c] = wide(uint8_t(255 - row[4 * i + c]));
        break;
      case 3:
        for (int c = 0; c < 4; ++c) out[4 * i + c] = wide(row[6 * i + c]);
        break;
      case 4: {  // L as 0..255 for 0..100, a and b signed bytes
        const uint8_t* p = row + 3 * i;
        out[3 * i] = wide(p[0]);
        out[3 * i + 1] = wide(uint8_t(int8_t(p[1]) + 128));
        out[3 * i + 2] = wide(uint8_t(int8_t(p[2]) + 128));
        break;
      }
      case 5: out[i] = wide(row[i]); break;
      case 6: {
        const uint8_t* p = row + 6 * i;
        for (int c = 0; c < 3; ++c) out[3 * i + c] = uint16_t(p[2 * c] | (p[2 * c + 1] << 8));
        break;
      }
      case 7: {
        const uint8_t* p = row + 6 * i;
        for (int c = 0; c < 3; ++c) out[3 * i + c] = uint16_t((p[2 * c] << 8) | p[2 * c + 1]);
        break;
      }
      default: break;
    }
  }
}

void pack(uint8_t code, const uint16_t* in, int32_t count, uint8_t* row) {
  for (int32_t i = 0; i < count; ++i) {
    switch (code) {
      case 0: case 1: case 8:
        for (int c = 0; c < 3; ++c) row[3 * i + c] = uint8_t(in[3 * i + c] >> 8);
        break;
      case 2:
        for (int c = 0; c < 4; ++c) row[4 * i + c] = uint8_t(255 - (in[4 * i + c] >> 8));
        break;
      case 3:  // the two bytes after the inks are the caller's
        for (int c = 0; c < 4; ++c) row[6 * i + c] = uint8_t(in[4 * i + c] >> 8);
        break;
      case 4:
        row[3 * i] = uint8_t(in[3 * i] >> 8);
        row[3 * i + 1] = uint8_t(int8_t(int(in[3 * i + 1] >> 8) - 128));
        row[3 * i + 2] = uint8_t(int8_t(int(in[3 * i + 2] >> 8) - 128));
        break;
      case 5: row[i] = uint8_t(in[i] >> 8); break;
      case 6:
        for (int c = 0; c < 3; ++c) {
          row[6 * i + 2 * c] = uint8_t(in[3 * i + c]);
          row[6 * i + 2 * c + 1] = uint8_t(in[3 * i + c] >> 8);
        }
        break;
      case 7:
        for (int c = 0; c < 3; ++c) {
          row[6 * i + 2 * c] = uint8_t(in[3 * i + c] >> 8);
          row[6 * i + 2 * c + 1] = uint8_t(in[3 * i + c]);
        }
        break;
      default: break;
    }
  }
}

uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The text from Start up to the first zero byte, never beyond End.
std::string textAt(const std::vector<uint8_t>& data, size_t start, size_t end) {
  end = std::min(end, data.size());
  if (start >= end) return {};
  const auto first = data.begin() + std::ptrdiff_t(start), last = data.begin() + std::ptrdiff_t(end);
  return std::string(first, std::find(first, last, uint8_t(0)));
}

int codeOfFormat(TIEPixelFormat pf) {
  switch (pf) {
    case ie8g: return 5;
    case ie24RGB: return 1;
    case ieCMYK: return 2;
    case ieRGB48: return 6;
    case ieCIELab: return 4;
    default: return -1;
  }
}

}  // namespace

bool IEInitICM() { return true; }

TIEICC::TIEICC() = default;

TIEICC::~TIEICC() { Clear(); }

void TIEICC::setProfile(void* handle) {
  profile_ = handle;
  serial_ = handle ? gNextSerial.fetch_add(1) : 0;
}

void TIEICC::LoadFromBuffer(const void* Data, int32_t Size) {
  Clear();
  if (Data && Size > 0) data_.assign(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Size);
  OpenProfile();
}

void TIEICC::Assign(const TIEICC* Source) {
  if (!Source || Source == this) return;
  std::vector<uint8_t> bytes = Source->data_;
  Clear();
  data_ = std::move(bytes);
  OpenProfile();
}

void TIEICC::LoadSRGB() {
  Clear();
  if (IEInitICM()) setProfile(cmsCreate_sRGBProfile());
}

void TIEICC::SaveToStream(TStream& Stream, bool NoLength) const {
  if (!NoLength) {
    const auto n = uint32_t(data_.size());
    const uint8_t length[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    Stream.WriteBuffer(length, 4);
  }
  if (!data_.empty()) Stream.WriteBuffer(data_.data(), int64_t(data_.size()));
}

void TIEICC::OpenProfile() {
  if (IEInitICM() && !profile_ && !data_.empty())
    setProfile(cmsOpenProfileFromMem(data_.data(), cmsUInt32Number(data_.size())));
  ParseTags();
}

void TIEICC::CloseProfile() {
  FreeTransform();
  if (profile_) cmsCloseProfile(static_cast<cmsHPROFILE>(profile_));
  setProfile(nullptr);
  key_ = Key{};
}

void TIEICC::Clear() {
  CloseProfile();
  data_.clear();
  data_.shrink_to_fit();
  DescriptionText.clear();
  RightsText.clear();
  Converted = false;
}

void TIEICC::FreeTransform() {
  if (transform_) {
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    Converted = true;
  }
  transform_ = nullptr;
}

bool TIEICC::TransformRow(TIEICC* Destination, uint8_t InputFormat, uint8_t OutputFormat, int32_t Key1,
                          int32_t Key2, void* Source, void* Dest, int32_t Count) {
  RowCode in{}, out{};
  // Codes 3 and 8 name the caller's own layouts on the way in; nothing is written in them.
  if (!rowCode(InputFormat, in) || !rowCode(OutputFormat, out) || OutputFormat == 3 || OutputFormat == 8)
    return false;
  // The destination takes part in the key: a transform made for one profile
  // never serves another.
  const Key wanted{InputFormat, OutputFormat, Key1, Key2, Destination ? Destination->serial_ : 0};
  if (!transform_ || !(key_ == wanted)) {
    FreeTransform();
    if (profile_ && Destination && Destination->profile_) {
      // No cache: the unit-wide CMYK transforms may run on several threads at
      // once. No optimisation: the engine's precalculated table (the whole
      // transform sampled on a grid, each node clipped to the output range,
      // then interpolated) is several levels off in the shadows of gamma-2.2
      // spaces, and for a CMYK profile whose dark saturated tones lie outside
      // sRGB (ghostscript's PostScript CMYK) up to CIE76 17 from the profile's
      // own evaluation: a dark red of C 127, M 227, Y 217, K 122 comes out R 30
      // instead of 48. Evaluated pixel by pixel, the transform stays within 1.4
      // of lcms2's floating-point evaluation (what transicc and jpgicc -c0
      // show; jpgicc by default takes the table).
      transform_ = cmsCreateTransform(static_cast<cmsHPROFILE>(profile_), in.type,
                                      static_cast<cmsHPROFILE>(Destination->profile_), out.type,
                                      INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    }
    key_ = wanted;
  }
  if (!transform_) return false;
  if (Count <= 0 || !Source || !Dest) return true;
  std::vector<uint16_t> inSamples(size_t(Count) * size_t(in.channels));
  std::vector<uint16_t> outSamples(size_t(Count) * size_t(out.channels));
  auto* source = static_cast<uint8_t*>(Source);
  // The library's 24-bit rows are blue, green, red; the engine reads red first.
  // The source row keeps the exchanged order afterwards, as callers expect.
  if (InputFormat == 1) IESwapRedBlueRow(source, Count);
  unpack(InputFormat, source, Count, inSamples.data());
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), inSamples.data(), outSamples.data(),
                 cmsUInt32Number(Count));
  auto* dest = static_cast<uint8_t*>(Dest);
  pack(OutputFormat, outSamples.data(), Count, dest);
  if (OutputFormat == 1) IESwapRedBlueRow(dest, Count);
  return true;
}

bool TIEICC::ConvertBitmap(TIEBitmap* Bitmap, TIEPixelFormat DestFormat, TIEICC* Destination) {
  if (!Bitmap) return false;
  const int inCode = codeOfFormat(Bitmap->GetPixelFormat()), outCode = codeOfFormat(DestFormat);
  if (inCode < 0 || outCode < 0) return false;
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  TIEBitmap converted(w, h, DestFormat);
  // Rows are converted from a copy, so that the source keeps its byte order if a row fails.
  std::vector<uint8_t> row;
  for (int y = 0; y < h; ++y) {
    const auto* src = static_cast<const uint8_t*>(Bitmap->GetScanline(y));
    row.assign(src, src + Bitmap->GetRowLen());
    if (!TransformRow(Destination, uint8_t(inCode), uint8_t(outCode), 0, 0, row.data(), converted.GetScanline(y),
                      w)) {
      FreeTransform();
      return false;
    }
  }
  FreeTransform();
  Bitmap->CopyFromTIEBitmap(&converted);
  return true;
}

void TIEICC::ParseTags() {
  DescriptionText.clear();
  RightsText.clear();
  const size_t size = data_.size();
  if (size <= 128) return;
  const uint32_t count = bigEndian32(&data_[128]);
  if (count > 1000) return;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 132 + size_t(i) * 12;
    if (at + 12 > size) break;  // the table itself runs past the profile
    const uint32_t offset = bigEndian32(&data_[at + 4]), length = bigEndian32(&data_[at + 8]);
    if (offset > size || length > size || offset > INT32_MAX || length > INT32_MAX) break;
    if (std::memcmp(&data_[at], "cprt", 4) == 0 && length < 1000) {
      std::string text = textAt(data_, size_t(offset) + 8, size);
      if (text.size() < 1000) RightsText = std::move(text);
    } else if (std::memcmp(&data_[at], "desc", 4) == 0 && length < 1000) {
      std::string text = textAt(data_, size_t(offset) + 12, size);
      if (text.size() < 1000) DescriptionText = std::move(text);
    }
  }
}
