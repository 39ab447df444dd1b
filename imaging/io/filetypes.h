#pragma once
// The numbers of the built-in file types (TIOFileType). Callers store them in
// records and settings, so a number never changes meaning.
#include <cstdint>

namespace ie::fileType {
inline constexpr int32_t None = 0;
inline constexpr int32_t TIFF = 1;
inline constexpr int32_t GIF = 2;
inline constexpr int32_t JPEG = 3;
inline constexpr int32_t PCX = 4;
inline constexpr int32_t BMP = 5;
inline constexpr int32_t ICO = 6;
inline constexpr int32_t CUR = 7;
inline constexpr int32_t PNG = 8;
inline constexpr int32_t WMF = 9;
inline constexpr int32_t EMF = 10;
inline constexpr int32_t TGA = 11;
inline constexpr int32_t PXM = 12;
inline constexpr int32_t JP2 = 13;
inline constexpr int32_t J2K = 14;
inline constexpr int32_t AVI = 15;
inline constexpr int32_t WBMP = 16;
inline constexpr int32_t PS = 17;
inline constexpr int32_t PDF = 18;
inline constexpr int32_t DCX = 19;
inline constexpr int32_t CameraRAW = 20;
inline constexpr int32_t RawBitmap = 21;
inline constexpr int32_t PSD = 24;
inline constexpr int32_t Vector = 25;
inline constexpr int32_t Layers = 26;
inline constexpr int32_t LayersAndObjects = 27;
inline constexpr int32_t DICOM = 28;
inline constexpr int32_t HDPhoto = 29;
}  // namespace ie::fileType
