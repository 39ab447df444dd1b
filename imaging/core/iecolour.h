#pragma once
// Small colour routines that readers, writers and processing
// operations share: hue/saturation/lightness, grey conversion, the
// average colour, two-colour detection, the nearest palette entry, 1-bit to
// 24-bit expansion, red/blue swaps and two point helpers. The HSL pair taking
// packed colours, the 24-bit red/blue swaps and the toolkit-bitmap expansion
// are declared in varadivproc.h.
#include <array>
#include <cstdint>

#include "imaging/core/ravovirov.h"
#include "imaging/proc/varadivproc.h"
#include "platform/types.h"

// ---------------------------------------------------------------------------
// Hue, saturation and lightness, each 0..1 (hue 1 = 360 degrees).

// One channel of the HSL to RGB conversion (Hue wrapped once into 0..1).
double IEHueToRGB(double M1, double M2, double Hue);
TIERGB IEHSLToRGB(double Hue, double Saturation, double Lightness);
void IERGBToHSL(TIERGB RGB, double& Hue, double& Saturation, double& Lightness);

// ---------------------------------------------------------------------------
// Whole-bitmap helpers. Luminances use IEGrayWeightRed/Green/Blue.

// Every pixel of [X1, X2) x [Y1, Y2) of an ie24RGB bitmap becomes its
// luminance; other formats are left alone. The rectangle is cut to the
// bitmap. After each row OnProgress (when assigned) gets
// Trunc(rowsDone * 100 / (rows + 0.5)).
void IEGrayRect24(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, const TIEProgressEvent& OnProgress,
                  TObject* Sender);
// The mean of the row means of red, green and blue (0..255), for every pixel
// format; 128, 128, 128 for an empty bitmap.
void IEAverageRGB(TIEBitmap* Bitmap, int32_t& R, int32_t& G, int32_t& B);
// For an image of exactly two colours, a new ie1g bitmap (the caller frees it)
// whose clear bits are the darker colour Color0 and set bits Color1; equal
// luminances keep the first colour met as Color0. nullptr for one colour,
// three or more, or an empty image; Color0 and Color1 then hold the first
// colour met and the last new one.
TIEBitmap* IETwoColorsTo1Bit(TIEBitmap* Bitmap, TIERGB& Color0, TIERGB& Color1);
// The first of the Count entries nearest to Color by |dR| + |dG| + |dB|; 0 when Count is 0.
int32_t IENearestPaletteIndex(const TIERGB* Palette, int32_t Count, TIERGB Color);

// ---------------------------------------------------------------------------
// Rows and palettes.

// Entry v: the eight pixels of byte v, most significant bit first, each three
// bytes of 255 (set) or 0 (clear). Filled when the program starts;
// IEInit1To24Table fills it again.
extern std::array<std::array<uint8_t, 24>, 256> IE1To24Table;
void IEInit1To24Table();
// Exchanges the first and third 16-bit word of Count 6-byte pixels in place.
void IESwapRedBlueRow48(uint16_t* Row, int32_t Count);
// Exchanges red and blue of the first Count entries.
void IESwapRedBluePalette(TIERGB* Palette, int32_t Count);

void IEPointAdd(const TPoint& A, const TPoint& B, TPoint& Result);
void IEPointSubtract(const TPoint& A, const TPoint& B, TPoint& Result);
