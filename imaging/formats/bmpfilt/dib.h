#pragma once
// Shared by the bitmap, icon, PNM, WBMP, raw-data and metafile topics of the
// bmpfilt unit, and by their tests: the run-length coders of device-independent
// bitmaps, resolution conversion, and the token and integer readers.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/raster_support.h"

namespace ie::detail::bmp {

using raster::fail;

// Dots per inch from pixels per metre (rounded, halves to even); 0 or less
// gives the library's default, which the caller passes.
int32_t dpiFromPixelsPerMetre(int32_t ppm, int32_t fallback);
// Pixels per metre from dots per inch (rounded, halves to even).
int32_t pixelsPerMetre(int32_t dpi);

// A colour map of 256 entries: the file's first Count entries, black beyond
// them, so that no index in a file can reach past the map.
using ColourTable = std::array<TIERGB, 256>;
ColourTable colourTable(const std::vector<TIERGB>& map, int count);

// Why a stream that begins with a PNM magic number ("P1" to "P6" and a
// separator) holds no picture: the header's fault, as the reader gives it.
// "" for other streams and for headers that describe a picture. The stream's
// position is kept.
std::string whyNotPnm(TStream& Stream) noexcept;

// The AND mask of an icon image: 1 bit per pixel, rows bottom-up padded to 4 bytes.
inline uint64_t maskRowBytes(int64_t width) { return uint64_t((width + 31) / 32) * 4; }

}  // namespace ie::detail::bmp

// Run-length decoding of DIB data (RLE8 and RLE4 escapes) into an allocated
// bitmap of the DIB's size: index bytes into an ie8p bitmap, or colours of
// Palette into an ie24RGB one. Decoding stops at the end of the data, at the
// end-of-bitmap escape and at a move below the last row; pixels right of the
// width are dropped. Rows start at the bottom unless TopDown.
void IEBMPDecodeRLE8(TIEBitmap* Bitmap, std::span<const uint8_t> Data, bool TopDown, TIEProgressContext& Progress);
void IEBMPDecodeRLE8ToRGB(TIEBitmap* Bitmap, std::span<const uint8_t> Data, bool TopDown, TIEProgressContext& Progress,
                          const TIERGB* Palette);
void IEBMPDecodeRLE4(TIEBitmap* Bitmap, std::span<const uint8_t> Data, bool TopDown, TIEProgressContext& Progress);
void IEBMPDecodeRLE4ToRGB(TIEBitmap* Bitmap, std::span<const uint8_t> Data, bool TopDown, TIEProgressContext& Progress,
                          const TIERGB* Palette);
// One row of Count index bytes, run-length encoded and ended with the
// end-of-line escape, appended to Output; the result is the bytes appended.
int IEBMPEncodeRLE8Row(const uint8_t* Indices, int Count, std::vector<uint8_t>& Output);
int IEBMPEncodeRLE4Row(const uint8_t* Indices, int Count, std::vector<uint8_t>& Output);

// The next PNM header token: letters and digits up to the first other byte
// (consumed), "#" and the trimmed text of a comment, or "" at the end of the
// stream. Tokens longer than MaxLength are cut there (the rest is skipped).
std::string IEPXMReadToken(TStream& Stream, size_t MaxLength = 4096);
// A WBMP multi-byte integer of at most 4 bytes; -1 when the stream ends inside it.
int32_t IEWBMPReadInt(TStream& Stream);
