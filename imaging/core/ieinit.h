#pragma once
// Values and helpers that the core, the codecs and the processing unit share
// without including the units that own them: the results of the ordinary unit
// initialisation and the I/O unit's CMYK conversions.
#include <cstdint>
#include <string>

// Set by their units' ordinary initialisation at program start: the file
// extensions of the video declarations (imaging/io/ievfw.h), and the size of
// one glyph of the system's check-box bitmap.
#include "imaging/io/ievfw.h"
extern int32_t IECheckBoxWidth, IECheckBoxHeight;

// CMYK helpers of the I/O unit (imaging/io/varadivio/colour.cpp): through the
// embedded CMYK profile when there is one, by formula otherwise; inks are
// stored inverted, 255 = no ink. The CIELab pair belongs to ravovirov.h, included for the
// callers that reach both through this header.
#include "imaging/core/hyiedefs.h"
#include "imaging/core/ravovirov.h"
// Packed C | M << 8 | Y << 16 | K << 24 (stored, inverted inks) to RGB.
void IECMYK2RGB(uint32_t CMYK, TIERGB& RGB);
// Packed R << 16 | G << 8 | B to a stored (inverted) CMYK pixel.
TIECMYK IERGB2CMYK(uint32_t RGB);
