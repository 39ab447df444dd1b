#pragma once
// Shared by the DICOM reader's files and its tests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/failure_slot.h"
#include "imaging/formats/iedicom.h"

namespace ie::detail::dicom {

// The reason of the last failure of the unit's entry points on this thread.
const std::string& lastFailure();
[[gnu::format(printf, 1, 2)]] bool fail(const char* fmt, ...);
void clearFailure();
// The calling thread's failure slot, which every unit shares.
FailureSlot& failures();

// One row of the data dictionary of PS 3.6: tag as group << 16 | element.
struct DictionaryEntry {
  uint32_t tag;
  char vr[2];
};
extern const DictionaryEntry kDictionary[];
extern const size_t kDictionarySize;
// The VR of a tag: "xs" when the table has none or several, "!!" for the
// item and delimitation tags of group FFFE.
std::string IEDICOMDictionary(uint16_t Group, uint16_t Element);

// The first value of a decimal string (up to its first backslash), Default
// when it is not a number.
double IEDICOMParseDecimal(const std::string& Text, double Default);

// The pixel module and the rescale and window of the image being read.
struct PixelModule {
  int samples = 1;
  std::string photometric;
  int planar = 0;
  int frames = 1;
  int signedSamples = 0;  // pixel representation
  int columns = 0, rows = 0;
  int bitsAllocated = 0, bitsStored = 0, bytesPerSample = 0;
  double windowCentre = -1, windowWidth = -1;
  double intercept = 0, slope = 1;
  bool littleEndian = true;
  std::string transferSyntax;
};

// Rescale, window and stretch of grey samples. 16-bit rows hold ie16g words
// whose low BitsStored bits are the stored value (signed when the module says
// so); 8-bit rows are taken byte by byte (every byte of a colour row). The
// image minimum after rescale and window lifts negative results, results are
// clamped before they become integers, and the range found is stretched to
// 0..65535 (0..255); an image of one value keeps it.
void IEDICOMWindow16(TIEBitmap& Bitmap, const PixelModule& Module);
void IEDICOMWindow8(TIEBitmap& Bitmap, const PixelModule& Module);
// MONOCHROME1 (trimmed, any case) shows inverted.
void IEDICOMInvertMono8(TIEBitmap& Bitmap, const PixelModule& Module);
void IEDICOMInvertMono16(TIEBitmap& Bitmap, const PixelModule& Module);

// PackBits from In into Out: stops when Out is full (a run is cut there) or
// In ends; returns the bytes written.
size_t IEDICOMDecodeRLE(std::span<const uint8_t> In, std::span<uint8_t> Out);

// A lossless JPEG image (ITU-T T.81 process 14, Huffman, predictors 1-7).
struct LosslessImage {
  // What the frame must be (0: anything), checked before any sample is decoded.
  int expectWidth = 0, expectHeight = 0, expectComponents = 0;
  int precision = 0, width = 0, height = 0, components = 0;
  int pointTransform = 0;
  std::vector<uint16_t> samples;  // components interleaved, top row first
};
// Decodes the JPEG stream in Data. False with the reason for anything but one
// SOF3 frame of 1 to 4 components with 2 <= P <= 16 and Pt < P, or for damaged data.
bool IEDICOMDecodeLosslessJPEG(std::span<const uint8_t> Data, LosslessImage& Image,
                               const TIEProgressContext* Progress);

}  // namespace ie::detail::dicom
