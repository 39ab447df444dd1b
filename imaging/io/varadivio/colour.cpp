// Colour rows and single CMYK pixels: the default conversion hook of the
// codecs, which goes through the image's ICC profiles when asked to and by
// formulas otherwise, and the CMYK helpers of the bitmap conversions, which
// go through a coated-press CMYK profile when the build embeds one.
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/core/ieinit.h"
#include "imaging/io/varadivio/internal.h"
#include "imaging/proc/varadivproc.h"
#include "platform/streams.h"
#include "platform/zstreams.h"

constinit TIEConvertColorFunction IEConvertColorHook = IEDefaultConvertColor;

namespace ie::detail {

std::vector<uint8_t> inflateEmbeddedCMYKProfile() {
  const std::span<const uint8_t> deflated = embeddedCMYKProfileDeflated();
  const size_t size = embeddedCMYKProfileSize();
  if (deflated.empty() || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  try {
    TBytesStream packed(deflated.data(), int64_t(deflated.size()));
    TZDecompressionStream z(packed);
    // The stream must end exactly at the size: a longer or shorter one is no profile of ours.
    uint8_t beyond = 0;
    if (z.Read(bytes.data(), int64_t(size)) == int64_t(size) && z.Read(&beyond, 1) == 0 && z.AtEnd()) return bytes;
  } catch (const EZLibError&) {
  }
  return {};
}

namespace {

std::unique_ptr<std::once_flag>& cmykOnce() {
  static std::unique_ptr<std::once_flag> flag = std::make_unique<std::once_flag>();
  return flag;
}
bool gCmykReady = false;  // written once under the once flag, read after it
}  // namespace

constinit CMYKProfileSource cmykProfileSource = inflateEmbeddedCMYKProfile;

void resetCMYKProfiles() {
  delete IECMYKProfile;
  IECMYKProfile = nullptr;
  delete IESRGBProfile;
  IESRGBProfile = nullptr;
  gCmykReady = false;
  cmykOnce() = std::make_unique<std::once_flag>();
}

}  // namespace ie::detail

bool IEInitCMYKProfiles() {
  // Two threads that convert their first CMYK pixel at once make the profiles once.
  std::call_once(*ie::detail::cmykOnce(), [] {
    // The profile is inflated here, for the load, and its inflated bytes freed right after.
    const std::vector<uint8_t> bytes = ie::detail::cmykProfileSource ? ie::detail::cmykProfileSource()
                                                                     : std::vector<uint8_t>();
    auto* cmyk = new TIEICC();
    cmyk->LoadFromBuffer(bytes.data(), int32_t(std::min<size_t>(bytes.size(), INT32_MAX)));
    IECMYKProfile = cmyk;
    // A profile that does not open stays in place and is not tried again.
    if (!cmyk->IsValid() || cmsGetColorSpace(static_cast<cmsHPROFILE>(cmyk->ProfileHandle())) != cmsSigCmykData)
      return;
    auto* srgb = new TIEICC();
    srgb->LoadSRGB();
    IESRGBProfile = srgb;
    // The warm-up makes the two transforms the helpers use from then on.
    uint8_t cmykPixel[4] = {0, 0, 0, 0}, rgbPixel[3] = {0, 0, 0};
    const bool toRGB = cmyk->TransformRow(srgb, 2, 0, 0, 0, cmykPixel, rgbPixel, 1);
    const bool toCMYK = srgb->TransformRow(cmyk, 0, 2, 0, 0, rgbPixel, cmykPixel, 1);
    ie::detail::gCmykReady = toRGB && toCMYK;
  });
  return ie::detail::gCmykReady;
}

void IECMYK2RGB(uint32_t CMYK, TIERGB& RGB) {
  const uint8_t c = uint8_t(CMYK), m = uint8_t(CMYK >> 8), y = uint8_t(CMYK >> 16), k = uint8_t(CMYK >> 24);
  if (IEUseCMYKProfile && IEInitCMYKProfiles()) {
    // Stored inks are inverted (255 = no ink); the profile takes ink amounts.
    const uint16_t in[4] = {uint16_t(65535 - 257 * c), uint16_t(65535 - 257 * m), uint16_t(65535 - 257 * y),
                            uint16_t(65535 - 257 * k)};
    uint16_t out[3] = {};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(IECMYKProfile->TransformHandle()), in, out, 1);
    RGB.r = uint8_t(out[0] >> 8);
    RGB.g = uint8_t(out[1] >> 8);
    RGB.b = uint8_t(out[2] >> 8);
    return;
  }
  // Inverted inks make each channel its ink's complement scaled by the key.
  RGB.r = uint8_t(uint32_t(c) * k / 255);
  RGB.g = uint8_t(uint32_t(m) * k / 255);
  RGB.b = uint8_t(uint32_t(y) * k / 255);
}

TIECMYK IERGB2CMYK(uint32_t RGB) {
  const uint32_t r = (RGB >> 16) & 0xFF, g = (RGB >> 8) & 0xFF, b = RGB & 0xFF;
  if (IEUseCMYKProfile && IEInitCMYKProfiles()) {
    const uint16_t in[3] = {uint16_t(257 * r), uint16_t(257 * g), uint16_t(257 * b)};
    uint16_t out[4] = {};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(IESRGBProfile->TransformHandle()), in, out, 1);
    return TIECMYK{uint8_t((out[0] >> 8) ^ 0xFF), uint8_t((out[1] >> 8) ^ 0xFF), uint8_t((out[2] >> 8) ^ 0xFF),
                   uint8_t((out[3] >> 8) ^ 0xFF)};
  }
  uint32_t k = std::max({r, g, b});
  if (k == 0) k = 1;  // black: no channel to scale by
  return TIECMYK{uint8_t(r * 255 / k), uint8_t(g * 255 / k), uint8_t(b * 255 / k), uint8_t(k)};
}

namespace {

// The profile the record's pixels are in: the file's own when it is open,
// else the default one.
TIEICC* sourceProfile(TIOParamsVals& p) {
  if (!p.DefaultICCProfile) return p.InputICCProfile.get();
  if (p.InputICCProfile && p.InputICCProfile->IsValid()) return p.InputICCProfile.get();
  return p.DefaultICCProfile.get();
}

uint32_t packedRGB(const uint8_t* bgr) { return uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0]; }

// A row through the CMYK profile's transform in one call of the engine: the
// samples of IECMYK2RGB and IERGB2CMYK pixel by pixel, without a call per
// pixel. False when the profile road is closed (the formulas then run).
bool cmykRowToBGR(const uint8_t* src, uint8_t* dst, size_t n) {
  if (!IEUseCMYKProfile || !IEInitCMYKProfiles()) return false;
  std::vector<uint16_t> in(4 * n), out(3 * n);
  for (size_t i = 0; i < 4 * n; ++i) in[i] = uint16_t(65535 - 257 * src[i]);
  cmsDoTransform(static_cast<cmsHTRANSFORM>(IECMYKProfile->TransformHandle()), in.data(), out.data(),
                 cmsUInt32Number(n));
  for (size_t i = 0; i < n; ++i)
    dst[3 * i] = uint8_t(out[3 * i + 2] >> 8), dst[3 * i + 1] = uint8_t(out[3 * i + 1] >> 8),
    dst[3 * i + 2] = uint8_t(out[3 * i] >> 8);
  return true;
}

bool bgrRowToCMYK(const uint8_t* src, uint8_t* dst, size_t n) {
  if (!IEUseCMYKProfile || !IEInitCMYKProfiles()) return false;
  std::vector<uint16_t> in(3 * n), out(4 * n);
  for (size_t i = 0; i < n; ++i)
    in[3 * i] = uint16_t(257 * src[3 * i + 2]), in[3 * i + 1] = uint16_t(257 * src[3 * i + 1]),
    in[3 * i + 2] = uint16_t(257 * src[3 * i]);
  cmsDoTransform(static_cast<cmsHTRANSFORM>(IESRGBProfile->TransformHandle()), in.data(), out.data(),
                 cmsUInt32Number(n));
  for (size_t i = 0; i < 4 * n; ++i) dst[i] = uint8_t((out[i] >> 8) ^ 0xFF);
  return true;
}

void convertByFormula(const uint8_t* src, uint8_t SourceFormat, uint8_t* dst, uint8_t DestFormat, int32_t Count) {
  const size_t n = size_t(Count);
  switch (SourceFormat * 16 + DestFormat) {
    case 0 * 16 + 1: IECopyRowSwapRedBlue(dst, src, Count); break;
    case 1 * 16 + 1: std::memmove(dst, src, 3 * n); break;
    case 1 * 16 + 2:
      if (bgrRowToCMYK(src, dst, n)) break;
      for (size_t i = 0; i < n; ++i) {
        const TIECMYK c = IERGB2CMYK(packedRGB(src + 3 * i));
        std::memcpy(dst + 4 * i, &c, 4);
      }
      break;
    case 1 * 16 + 4:
      for (size_t i = 0; i < n; ++i) {
        const TIECIELab lab = IERGB2CIELab(packedRGB(src + 3 * i));
        std::memcpy(dst + 3 * i, &lab, 3);
      }
      break;
    case 1 * 16 + 5:
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = src + 3 * i;
        dst[i] = uint8_t((p[2] * IEGrayWeightRed + p[1] * IEGrayWeightGreen + p[0] * IEGrayWeightBlue) / 100);
      }
      break;
    case 2 * 16 + 1:
      if (cmykRowToBGR(src, dst, n)) break;
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = src + 4 * i;
        TIERGB c;
        IECMYK2RGB(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24, c);
        std::memcpy(dst + 3 * i, &c, 3);
      }
      break;
    case 4 * 16 + 1:
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = src + 3 * i;
        const TIERGB c = IECIELab2RGB(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
        std::memcpy(dst + 3 * i, &c, 3);
      }
      break;
    case 6 * 16 + 1:  // the high byte of each little-endian sample, blue first
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = src + 6 * i;
        dst[3 * i] = p[5], dst[3 * i + 1] = p[3], dst[3 * i + 2] = p[1];
      }
      break;
    case 7 * 16 + 1:
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = src + 6 * i;
        dst[3 * i] = p[4], dst[3 * i + 1] = p[2], dst[3 * i + 2] = p[0];
      }
      break;
    case 8 * 16 + 1:
      for (size_t i = 0; i < n; ++i) IEYCbCrToBGR(dst + 3 * i, src[3 * i], src[3 * i + 1], src[3 * i + 2]);
      break;
    default: break;  // no formula: the destination stays as it is
  }
}

}  // namespace

void IEDefaultConvertColor(void* SourceRow, uint8_t SourceFormat, void* DestRow, uint8_t DestFormat, int32_t Count,
                           TIOParamsVals* Params) {
  if (!SourceRow || !DestRow || Count <= 0) return;
  if (IEApplyICC && Params) {
    TIEICC* source = sourceProfile(*Params);
    if (source && source->IsValid() && !source->Converted) {
      TIEICC* output = Params->GetOutputICCProfile();
      if (output->IsValid() &&
          source->TransformRow(output, SourceFormat, DestFormat, 0, 0, SourceRow, DestRow, Count))
        return;
    }
  }
  convertByFormula(static_cast<const uint8_t*>(SourceRow), SourceFormat, static_cast<uint8_t*>(DestRow), DestFormat,
                   Count);
}
