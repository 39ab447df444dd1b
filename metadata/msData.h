#pragma once
// Maker notes: the camera maker's own directory inside the EXIF tag MakerNote (0x927C),
// picked by the first five letters of the camera's Make and walked into kind-1 entries of
// the main tag list and the maker trace text.
#include <string>

#include "metadata/exifdata.h"

// Tables of the supported makers. A row whose description is "Skip" (any letter case)
// hides the entry from the list and the trace.
const TTagTable& NikonTagTable1();
const TTagTable& NikonTagTable2();
const TTagTable& OlympusTagTable();
const TTagTable& CasioTagTable1();
const TTagTable& CasioTagTable2();
const TTagTable& FujiTagTable();
const TTagTable& CanonTagTable();
const TTagTable& EpsonTagTable();
const TTagTable& SanyoTagTable();
const TTagTable& MinoltaTagTable();

// Value call-backs of the maker tables; each takes the entry's value text.
std::string NikonColorModeText(const std::string& text);   // Nikon 0x008D
std::string NikonLensText(const std::string& text);        // Nikon 0x0084
// The Canon call-backs give sub-field lines, each CR LF + name + " = " + value.
std::string CanonExposureInfo1Text(const std::string& text);   // Canon 0x0001
std::string CanonExposureInfo2Text(const std::string& text);   // Canon 0x0004
std::string CanonCustomFunctionsText(const std::string& text); // Canon 0x000F
// True for the call-backs whose result is a list of sub-field lines.
bool GivesSubFieldLines(TTagCallBack callBack);

// Created and freed for each maker note the EXIF walker meets.
class TmsInfo {
 public:
  TmsInfo(bool FromTiff, TImageInfo* Parent);

  // Chooses the table and the layout by the camera's make and walks the note;
  // false when the maker is not supported.
  bool DecodeMakerNote();

  TImageInfo* Parent;
  bool FromTiff;
  // The note's position for offset arithmetic: the parent's MakerNotePosition, plus 16 for
  // a TIFF or NEF block (whose offset base is -7 instead of 9; 9 - base in general).
  int64_t MakerNotePosition;
};
