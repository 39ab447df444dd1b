// Placeholders for the static pairs of units that the library does not hold
// yet. They only (re)establish the defaults that the core reads; each unit
// replaces its pair with its own when it is added.
#include "imaging/core/ieinit.h"

// Switches of the I/O unit that the quantizer reads. Constant-initialised to
// their defaults; the I/O unit's static set-up is where they are reset.
int32_t IEQuantizerMethod = -1;
int32_t IENeuQuantSampleFactor = -1;

// ---------------------------------------------------------------------------
// CMYK by formula. Inks are stored inverted (255 = no ink), so a channel is the
// ink's complement scaled by the darkest channel.

#include <algorithm>

void IECMYK2RGB(uint32_t CMYK, TIERGB& RGB) {
  uint32_t c = CMYK & 0xFF, m = (CMYK >> 8) & 0xFF, y = (CMYK >> 16) & 0xFF, k = CMYK >> 24;
  RGB.r = uint8_t(c * k / 255);
  RGB.g = uint8_t(m * k / 255);
  RGB.b = uint8_t(y * k / 255);
}

TIECMYK IERGB2CMYK(uint32_t RGB) {
  uint32_t r = (RGB >> 16) & 0xFF, g = (RGB >> 8) & 0xFF, b = RGB & 0xFF;
  uint32_t k = std::max({r, g, b});
  if (k == 0) k = 1;  // black: no channel to scale by
  return TIECMYK{uint8_t(r * 255 / k), uint8_t(g * 255 / k), uint8_t(b * 255 / k), uint8_t(k)};
}
