#pragma once
// Netpbm files (PAM, and PNM where it can hold the pixels) out of and into a bitmap, as the decode and
// encode commands write and read them. Rows go between the file and the bitmap's own rows through a
// buffer of a few hundred kilobytes: no copy of the whole picture is made on the way.
#include <string>

class TIEBitmap;

namespace vep::bench {

// Writes Bitmap to Path: a PAM file (P7: GRAYSCALE, RGB or RGB_ALPHA, 8 or 16 bits as the bitmap holds
// them) or, with Pnm set, a PNM file (P5 for grey pictures, P6 for colour ones), the samples in the
// same order and depth. A picture with an alpha channel has no PNM form. Throws std::runtime_error with
// the reason when the file cannot be written whole.
void writeNetpbm(TIEBitmap& Bitmap, const std::string& Path, bool Pnm);

// Reads a PAM file into Bitmap: GRAYSCALE as ie8g or ie16g, RGB as ie24RGB or ieRGB48, the _ALPHA
// kinds with an alpha channel (8 bits), BLACKANDWHITE as ie1g. False, with the reason, for anything
// else or a file shorter than its header says.
bool readPam(const std::string& Path, TIEBitmap& Bitmap, std::string& Reason);

}  // namespace vep::bench
