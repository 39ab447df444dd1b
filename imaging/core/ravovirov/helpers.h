#pragma once
// Free helpers of the imaging library: numbers, bits and byte order, colours,
// 8-bit text, Base64, files and folders, memory blocks and system probes.
// None keeps state of its own; all are safe on any thread unless noted.
#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "imaging/core/hyiedefs.h"
#include "platform/streams.h"
#include "platform/types.h"

// ---------------------------------------------------------------------------
// Minimum, maximum, clamping, rounding

int32_t IECeil(long double X);   // smallest integer >= X (saturated to the 32-bit range)
int32_t IEFloor(long double X);  // largest integer <= X (saturated to the 32-bit range)
constexpr int32_t IEMin(int32_t A, int32_t B) { return A < B ? A : B; }
constexpr int32_t IEMax(int32_t A, int32_t B) { return A > B ? A : B; }
constexpr double IEMinFloat(double A, double B) { return A < B ? A : B; }
constexpr double IEMaxFloat(double A, double B) { return A > B ? A : B; }
// Low when Value <= Low; Value while below High; otherwise High.
constexpr int32_t IEClamp(int32_t Value, int32_t Low, int32_t High) {
  return Value <= Low ? Low : (Value < High ? Value : High);
}
constexpr uint8_t IEClampByte(int32_t Value) {
  return Value < 0 ? uint8_t(0) : (Value < 256 ? uint8_t(Value) : uint8_t(255));
}
inline void IESwapInt(int32_t& A, int32_t& B) { int32_t t = A; A = B; B = t; }
inline void IESwapByte(uint8_t& A, uint8_t& B) { uint8_t t = A; A = B; B = t; }
// Orders the corners so that X1 <= X2 and Y1 <= Y2.
void IENormalizeRect(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2);

inline int32_t IEIfThenInt(bool Flag, int32_t A, int32_t B) { return Flag ? A : B; }
inline char IEIfThenChar(bool Flag, char A, char B) { return Flag ? A : B; }
inline double IEIfThenFloat(bool Flag, double A, double B) { return Flag ? A : B; }

// ---------------------------------------------------------------------------
// Byte order and bits

// The two low bytes exchanged; bits 16..31 kept.
constexpr int32_t IESwap16(int32_t Value) {
  uint32_t v = uint32_t(Value);
  return int32_t((v & 0xFFFF0000u) | ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu));
}
constexpr int32_t IESwap32(int32_t Value) {
  uint32_t v = uint32_t(Value);
  return int32_t((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
}
constexpr uint16_t IECondSwap16(uint16_t Value, bool Swap) {
  return Swap ? uint16_t((Value >> 8) | (Value << 8)) : Value;
}
constexpr uint32_t IECondSwap32(uint32_t Value, bool Swap) {
  return Swap ? uint32_t(IESwap32(int32_t(Value))) : Value;
}
// Exchanges the bytes of each of N 16-bit words in place; nothing for N <= 0.
void IESwap16Buffer(void* P, int32_t N);

// Consecutive set bits from the lowest set bit (the width of a colour bit field); 0 for 0.
int32_t IEMaskBitLength(uint32_t Mask);
// Bits needed to index N values: -1 for 0, 0 for 1, 1 for 2, 2 for 3 and 4, 8 for 256.
int32_t IEBitsForCount(int32_t N);
void IEReverseByteBits(uint8_t& B);
void IEReverseBits32(uint32_t& V);
// (2^BitsPerSample)^SamplesPerPixel, wrapping in 32 bits; 1 for SamplesPerPixel <= 0.
int32_t IEBitsToColorCount(int32_t BitsPerSample, int32_t SamplesPerPixel);
bool IEEqual16Bytes(const void* P1, const void* P2);
// Every one of the Length bytes at Buffer replaced by its bitwise complement; nothing for Length <= 0.
void IEInvertBytes(void* Buffer, int32_t Length);

namespace ie {
// Mask of pixel x within its byte of a 1-bit row is kBitMask1[x % 8] (most significant bit leftmost).
inline constexpr std::array<uint8_t, 8> kBitMask1 = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
}  // namespace ie

// Bytes per bitmap row of Width pixels of BitsPerPixel, padded to Alignment bits
// (32 for Windows DIB rows, 8 for packed rows). A length that does not fit a
// positive 32-bit integer, or a non-positive alignment, gives 0 so that no caller
// sizes a buffer from a wrapped value.
int32_t IEBitmapRowLen(int32_t Width, int32_t BitsPerPixel, int32_t Alignment);

// Clears the bytes of a new block's rows that hold no pixel: in each of Rows rows of RowLen bytes,
// one after the other from Block, the bytes from the first one that Width pixels of BitsPerPixel do
// not fill whole to the end of the row. The pixels of a new block are undefined, but these bytes
// belong to no pixel and no pixel write reaches them, while writers that copy whole rows into files
// (BMP rows, the 1-bit rows of PNG and TIFF) would carry whatever the heap held there.
void IEClearRowPadding(void* Block, int64_t Rows, int32_t RowLen, int32_t Width, int32_t BitsPerPixel);

namespace ie::detail {
// Set by tests to run the baseline variants of the vectorised inner loops on any processor.
extern bool baselineOnly;

// Sets baselineOnly for its own lifetime and puts back the earlier value on every way out, so a
// test that stops early cannot leave the following ones on the baseline variants.
class BaselineOnlyScope {
 public:
  explicit BaselineOnlyScope(bool on = true) : saved_(baselineOnly) { baselineOnly = on; }
  ~BaselineOnlyScope() { baselineOnly = saved_; }
  BaselineOnlyScope(const BaselineOnlyScope&) = delete;
  BaselineOnlyScope& operator=(const BaselineOnlyScope&) = delete;

 private:
  bool saved_;
};
}  // namespace ie::detail

// ---------------------------------------------------------------------------
// Powers and fractions

long double IEIntPower(long double Base, int32_t Exponent);
long double IEPower(long double Base, long double Exponent);
double IEPowerX87(double Base, double Exponent);
// Value as Num / Den by continued fractions until |Value - Num/Den| < Tolerance.
// Both stay within the 32-bit range: the approximation stops at the last
// fraction that fits, and integers beyond it saturate.
void IEFloatToRational(int32_t& Num, int32_t& Den, double Value, double Tolerance);

// ---------------------------------------------------------------------------
// Colours

constexpr TIERGB IEMakeRGB(uint8_t R, uint8_t G, uint8_t B) { return TIERGB{B, G, R}; }
constexpr TIECMYK IEMakeCMYK(uint8_t C, uint8_t M, uint8_t Y, uint8_t K) { return TIECMYK{C, M, Y, K}; }
namespace ie {
// A TIERGB packed in a 32-bit word: blue in byte 0, green byte 1, red byte 2.
constexpr uint32_t packRGB(TIERGB c) { return uint32_t(c.b) | (uint32_t(c.g) << 8) | (uint32_t(c.r) << 16); }

// The weight out of 256 that an alpha (or mask) byte A gives a blend
// D + floor((S - D) * weight / 256): A itself, except that 255, fully opaque or
// fully selected, weighs the whole 256. Taken as 255 / 256 it would take a
// step off every opaque pixel (white over black came out 254, a palette index
// one below the one drawn), where an opaque pixel must come out exactly S; 0
// leaves D exactly either way.
constexpr int blendWeight(int A) { return A == 255 ? 256 : A; }

// D moved toward S by the weight of M: D + floor((S - D) * weight / 256),
// computed as ((S - D) * (weight shl 10)) shr 18 with an arithmetic shift; the
// low byte is kept.
constexpr uint8_t blendToward(uint8_t D, uint8_t S, int M) {
  return uint8_t(D + (((int64_t(S) - D) * (int64_t(blendWeight(M)) << 10)) >> 18));
}
}  // namespace ie
// Weighted grey level by IEGrayWeightRed/Green/Blue (percent).
int32_t IERGBToGray(TIERGB Color);
// Bytes 0 and 2 exchanged, byte 1 kept, byte 3 cleared.
constexpr uint32_t IESwapRB(uint32_t Color) {
  return ((Color & 0xFFu) << 16) | (Color & 0xFF00u) | ((Color >> 16) & 0xFFu);
}
constexpr bool IESameRGB(uint32_t A, uint32_t B) { return ((A ^ B) & 0xFFFFFFu) == 0; }
constexpr bool IESameRGB(TIERGB A, TIERGB B) { return A == B; }
// A toolkit colour (system colours resolved) as TIERGB.
TIERGB IEColorToIERGB(TColor Color);
// Alpha in bits 24..31, then red, green, blue.
uint32_t IEColorToARGB(TColor Color, uint8_t Alpha);
// Stores B, G, R at Dest[0..2] from Y, Cb, Cr (JFIF equations), each clamped to 0..255.
void IEYCbCrToBGR(uint8_t* Dest, int32_t Y, int32_t Cb, int32_t Cr);

// ---------------------------------------------------------------------------
// Sorting by index through call-backs (not stable)

namespace ie {
using IndexCompare = std::function<int(int I, int J)>;  // <0, 0, >0 as item I sorts before, with, after J
using IndexSwap = std::function<void(int I, int J)>;
}  // namespace ie
void IEQuickSortRange(int32_t L, int32_t R, const ie::IndexCompare& Compare, const ie::IndexSwap& Swap);
void IEQuickSort(int32_t N, const ie::IndexCompare& Compare, const ie::IndexSwap& Swap);

// ---------------------------------------------------------------------------
// 8-bit text (bytes kept as they are; case mapping is ASCII only)

std::string IETrimA(const std::string& S);
std::string IEUpperCaseA(const std::string& S);
std::string IELowerCaseA(const std::string& S);
std::string IEIntToStrA(int32_t Value);
std::string IEIntToHexA(int32_t Value, int32_t Digits);  // upper case, at least Digits digits
int32_t IEStrToIntDefA(const std::string& S, int32_t Default);
std::string IECopyA(const std::string& S, int32_t Index, int32_t Count);  // 1-based Index
int32_t IEPosA(const std::string& SubStr, const std::string& S);          // 1-based, 0 when absent
// The extension of Name in lower case, with its dot only when IncludeDot.
std::string IEExtractFileExt(const std::string& Name, bool IncludeDot);
std::string IEExtractFileExtA(const std::string& Name, bool IncludeDot);
std::string IEExtractFileExtW(const std::string& Name, bool IncludeDot);
// A copy of a null-terminated text in new memory (release with std::free); nullptr for nullptr.
char* IEStrDup(const char* P);

namespace ie {
// Number formats of the toolkit's float-to-text conversion.
enum TFloatFormat : uint8_t { ffGeneral = 0, ffExponent = 1, ffFixed = 2, ffNumber = 3, ffCurrency = 4 };
}  // namespace ie
// Float to text with "." as decimal separator whatever the locale.
std::string IEFloatToStrF(long double Value, ie::TFloatFormat Format, int32_t Precision, int32_t Digits);
// General format, up to 15 significant digits, always with a point.
std::string IEFloatToStrDot(long double Value);
std::string IEFloatToStrDotA(long double Value);
// Accepts "1.5" and "1,5" alike; Default when neither reading is a number.
long double IEStrToFloatDefSep(const std::string& S, long double Default);

// ---------------------------------------------------------------------------
// Base64

// Encodes the first Len (1..3) bytes of Src into Dest with "=" padding.
void IEBase64EncodeGroup(const uint8_t* Src, char* Dest, int32_t Len);
// Encodes Stream from its position to its end, LineLength / 4 groups per line,
// each line ended with "\n"; an empty stream writes nothing. Raises EInOutError
// when F refuses the text.
void IEStreamToBase64Text(TStream& Stream, std::ostream& F, int32_t LineLength);

// ---------------------------------------------------------------------------
// Files and folders

// Name exists and is not a folder (a device or a pipe counts); with the I/O
// unit's IEUseSystemFileExists on, the class library's FileExists decides
// instead, which takes only a regular file (or a link to one).
bool IEFileExists(const std::string& Name);
bool IEFileExistsW(const std::string& Name);
bool IEDirectoryExists(const std::string& Name);
// Creates Dir and its missing parents. An empty name (or a name without any "/")
// raises Exception "Cannot Create Directory"; a failure to create is not reported.
void IEForceDirectories(const std::string& Dir);
// Folder + Prefix + "-" + 8 hex digits + ".tmp", a name no file has yet. Folder ends with "/".
// The name is not reserved: create it with O_EXCL.
std::string IEUniqueTempFileName(const std::string& Prefix, const std::string& Folder);
// 1 http://, 2 https://, 3 ftp:// (any case), else 0.
int32_t IEGetURLTypeA(const std::string& URL);
int32_t IEGetURLTypeW(const std::string& URL);

// ---------------------------------------------------------------------------
// System probes

bool IEIsRemoteSession();  // no remote-session notion here: false
bool IEHasMMX();
// 0: not one of the Windows versions the library distinguishes.
uint8_t IEGetWindowsVersion();

// ---------------------------------------------------------------------------
// Memory

// Zero-filled block, nullptr on failure; release with IEGlobalFreeNil.
void* IEGlobalAllocZero(int64_t Size);
void IEGlobalFreeNil(void*& H);
// A block of Size bytes aligned for any type, or nullptr. Blocks of 1 MiB and
// more (or when the heap fails) come zero-filled from global memory. Release with IEBlockFree.
void* IEBlockAlloc(int64_t Size);
void IEBlockFree(void*& P);
// P := a heap block of Size bytes (release with std::free), or nullptr when memory is short.
void IETryGetMem(void*& P, int64_t Size);
