#pragma once
// Shared definitions of the imaging library: colour records, progress event,
// resampling filters, dialog languages and the library-wide grey weights.
#include <cstdint>
#include <functional>

#include "platform/classes.h"

// Version text of the imaging library.
inline constexpr const char IEVersion[] = "3.0.4";

// Colour records. Their byte order is fixed by the stored pixel layouts, so
// they are plain byte triples/quads with no padding.
struct TIERGB {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  friend constexpr bool operator==(const TIERGB&, const TIERGB&) = default;
};
static_assert(sizeof(TIERGB) == 3);

// 16-bit little-endian words red, green, blue (the reverse of TIERGB).
struct TIERGB48 {
  uint16_t r = 0;
  uint16_t g = 0;
  uint16_t b = 0;
  friend constexpr bool operator==(const TIERGB48&, const TIERGB48&) = default;
};
static_assert(sizeof(TIERGB48) == 6);

// C, M, Y, K in this order; stored pixels hold each ink inverted (255 = no ink).
struct TIECMYK {
  uint8_t c = 0;
  uint8_t m = 0;
  uint8_t y = 0;
  uint8_t k = 0;
  friend constexpr bool operator==(const TIECMYK&, const TIECMYK&) = default;
};
static_assert(sizeof(TIECMYK) == 4);

// L as an unsigned byte, a* and b* as signed bytes.
struct TIECIELab {
  uint8_t l = 0;
  int8_t a = 0;
  int8_t b = 0;
  friend constexpr bool operator==(const TIECIELab&, const TIECIELab&) = default;
};
static_assert(sizeof(TIECIELab) == 3);

// Progress in percent (0..100) with its sender.
using TIEProgressEvent = std::function<void(TObject* Sender, int per)>;

enum TResampleFilter : uint8_t {
  rfNone = 0,  // nearest neighbour
  rfTriangle = 1,
  rfHermite = 2,
  rfBell = 3,
  rfBSpline = 4,
  rfLanczos3 = 5,
  rfMitchell = 6,
  rfNearest = 7,  // box kernel
  rfLinear = 8,
  rfFastLinear = 9,
  rfBilinear = 10,
  rfBicubic = 11,
  rfProjectBW = 12,
  rfProjectWB = 13
};

enum TMsgLanguage : uint8_t {
  msSystem = 0,
  msEnglish = 1,
  msItalian = 2,
  msGerman = 3,
  msSpanish = 4,
  msFrench = 5,
  msPortuguese = 6,
  msGreek = 7,
  msRussian = 8,
  msDutch = 9,
  msSwedish = 10,
  msPolish = 11,
  msJapanese = 12,
  msCzech = 13,
  msFinnish = 14,
  msFarsi = 15,
  msChinese = 16,
  msChineseTraditional = 17,
  msDanish = 18,
  msTurkish = 19,
  msKorean = 20,
  msUser = 21
};

// Library-wide settings, (re)established by IEDefsStaticInit. They start with
// the same values so that code running before the static initialisation
// (and tests) sees the defaults.
extern int32_t IEGrayWeightRed;    // percent, 21
extern int32_t IEGrayWeightGreen;  // percent, 71
extern int32_t IEGrayWeightBlue;   // percent, 8
// Background behind the parameters-dialog preview: 0 none, 1 grey stripes, 2 grey shading.
extern uint8_t IEDialogsBackground;

// Static initialiser and finaliser of this unit, run by IEStaticInitAll / IEStaticFinalAll.
void IEDefsStaticInit();
void IEDefsStaticFinal();
