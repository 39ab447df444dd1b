#pragma once
// Static set-up pairs of the imaging units that the library-wide static
// initialisation runs but whose own units are not part of the library yet.
// Each pair moves to its unit's header when that unit is written.
#include <cstdint>
#include <string>

// GDI+ canvas unit.
void IEGDIPlusStaticInit();
void IEGDIPlusStaticFinal();
// The I/O unit's folder for temporary files ("" = the system's), which the
// core's file buffers use; the I/O unit (imaging/io/varadivio.h) defines it.
extern std::string IETempFolder;
// Set by their units' ordinary initialisation at program start: the file
// extensions of the video declarations, and the size of one glyph of the
// system's check-box bitmap.
extern std::string IEVideoFileExtensions;
extern int32_t IECheckBoxWidth, IECheckBoxHeight;

// Colour conversions of units not yet in the library (CMYK helpers of the I/O
// unit, CIELab of the format conversion); plain formulas until those land.
#include "imaging/core/hyiedefs.h"
// Packed C | M << 8 | Y << 16 | K << 24 (stored, inverted inks) to RGB.
void IECMYK2RGB(uint32_t CMYK, TIERGB& RGB);
// Packed R << 16 | G << 8 | B to a stored (inverted) CMYK pixel.
TIECMYK IERGB2CMYK(uint32_t RGB);
TIECIELab IERGB2CIELab(uint32_t RGB);
// Packed L | a << 8 | b << 16.
TIERGB IECIELab2RGB(uint32_t Lab);
