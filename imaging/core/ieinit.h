#pragma once
// Static set-up pairs of the imaging units that the library-wide static
// initialisation runs but whose own units are not part of the library yet.
// Each pair moves to its unit's header when that unit is written.
#include <cstdint>
#include <string>

// I/O component unit.
void IEVaradIvIOStaticInit();
void IEVaradIvIOStaticFinal();
// The I/O unit's folder for temporary files ("" = the system's), which the
// core's file buffers use; the I/O unit (imaging/io/varadivio.h) defines it.
extern std::string IETempFolder;
// Colour quantizer of TIEQuantizer: -1 automatic (variance split below 128
// colours, NeuQuant from 128), 0 NeuQuant, 1 variance split.
extern int32_t IEQuantizerMethod;
// NeuQuant sampling factor (1..30, 1 reads every pixel); -1 chooses by image size.
extern int32_t IENeuQuantSampleFactor;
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
