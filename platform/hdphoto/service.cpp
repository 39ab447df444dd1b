// The parts of the HD Photo codec service that do not depend on jxrlib: the
// failure slot, format sizes, the encoder options, and the factory of a
// build without the codec.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/failures.h"
#include "platform/hdphoto/internal.h"

namespace vep::hdphoto {
// Failures leave here in two ways at once: failWith hands back a result code and puts the
// formatted text into the current failure slot, where LastError reads it by reference, so copy the
// text if it must outlast the next failure. The option code turns a loose list of names and values
// into encoder settings.
const std::string& LastError() { return vep::detail::FailureSlot::current().text(); }

HResult failWith(HResult Code, const char* fmt, ...) {
  // vsnprintf cuts longer messages to 255 characters and a terminating zero.
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  vep::detail::FailureSlot::current().keep(text);
  return Code;
}

int BitsPerPixel(uint8_t Format) {
  switch (Format) {
    case kFormatBlackWhite: return 1;
    case kFormat8bppGray: return 8;
    case kFormat16bppGray: return 16;
    case kFormat24bppBGR:
    case kFormat24bppRGB: return 24;
    case kFormat32bppBGR:
    case kFormat32bppBGRA:
    case kFormat32bppCMYK: return 32;
    case kFormat48bppRGB: return 48;
    default: return 0;
  }
}

int qpForQuality(double Quality) {
  const double q = std::clamp(Quality, 0.0, 1.0);
  // Quality 1 gives 1, 0.9 gives lround(12.8) + 1 = 14, and 0 gives 129.
  return std::clamp(int(std::lround((1 - q) * 128)) + 1, 1, 255);
}

EncoderSettings settingsFrom(const std::vector<std::pair<std::string, double>>& Options) {
  auto option = [&](const char* name, double fallback) {
    // Searched from the back, so the last of duplicate names wins.
    for (auto it = Options.rbegin(); it != Options.rend(); ++it)
      if (it->first == name) return it->second;
    return fallback;
  };
  EncoderSettings s;
  const double quality = option("ImageQuality", 0.9);
  s.frequencyOrder = option("FrequencyOrder", 1) != 0;
  s.horizontalSlices = int(option("HorizontalTileSlices", 0));
  s.verticalSlices = int(option("VerticalTileSlices", 0));
  // Lossless, or a quality of 1 and up, overrides the codec options, which in turn override the
  // quality mapping.
  if (option("Lossless", 0) != 0 || quality >= 1) {
    s.qp = 1;
    s.subsampling = 3;
    s.overlap = 1;
  } else if (option("UseCodecOptions", 0) != 0) {
    s.qp = std::clamp(int(option("Quality", 1)), 1, 255);
    s.overlap = std::clamp(int(option("Overlap", 1)), 0, 2);
    s.subsampling = std::clamp(int(option("Subsampling", 3)), 0, 3);
  } else {
    s.qp = qpForQuality(quality);
    s.subsampling = quality >= 0.5 ? 3 : 1;
    s.overlap = quality >= 0.5 ? 1 : 2;
  }
  return s;
}

#ifndef VEP_HAVE_JXRLIB
HResult CreateImagingFactory(std::unique_ptr<ImagingFactory>& Factory) {
  // Cleared first, so a caller's old factory does not survive the failure.
  Factory.reset();
  return failWith(kNotAvailable, "HD Photo: this build has no HD Photo codec");
}
#endif

}  // namespace vep::hdphoto
