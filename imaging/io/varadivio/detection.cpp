// Content detection: the type of a stream from its bytes, and of a file from
// its bytes reconciled with its extension.
#include <array>
#include <cstring>

#include "imaging/core/ieviewlink.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/ieraw.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/iewic.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/varadivio/internal.h"

namespace {

// All N bytes from the position, or false (a short stream matches nothing).
template <size_t N>
bool readHead(TStream& stream, std::array<uint8_t, N>& head) noexcept {
  try {
    return stream.Read(head.data(), int64_t(N)) == int64_t(N);
  } catch (...) {
    return false;
  }
}

// The bytes read as text up to the first zero byte, at most n of them.
template <size_t N>
bool textIs(const std::array<uint8_t, N>& head, size_t n, const char* text) {
  size_t len = 0;
  while (len < n && len < N && head[len] != 0) ++len;
  return len == std::strlen(text) && std::memcmp(head.data(), text, len) == 0;
}

// The stream headers the component writes before saved data, and a few fixed
// signatures; each reads only when the stream is long enough for it.
bool jfifHeader(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 12> h{};
  return size > 12 && readHead(s, h) && textIs(h, 5, "JFIF");
}
bool gifSignature(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 13> h{};
  return size > 13 && readHead(s, h) && std::memcmp(h.data(), "GIF", 3) == 0;
}
bool pcx2Header(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 12> h{};
  return size > 12 && readHead(s, h) && textIs(h, 5, "PCX2");
}
bool legacyPcxHeader(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 4> h{};
  return size > 4 && readHead(s, h) && textIs(h, 4, "PCX");
}
bool bmpSignature(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 14> h{};
  return size > 14 && readHead(s, h) && h[0] == 'B' && h[1] == 'M';
}
bool pcxFileHeader(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 128> h{};
  return size > 128 && readHead(s, h) && h[0] == 0x0A && h[1] <= 5;
}
bool tiffHeader(TStream& s, int64_t size) noexcept {
  std::array<uint8_t, 12> h{};
  return size > 12 && readHead(s, h) && textIs(h, 5, "TIFF");
}

// The probes of the formats, in the order that settles overlapping signatures
// (HD Photo before TIFF, the stream headers before everything).
bool hdPhoto(TStream& s, int64_t) noexcept { return IEIsHDPhoto(s); }
// A TIFF-structured camera raw file is left to the camera raw test at the end.
bool tiff(TStream& s, int64_t) noexcept { return IEIsTIFF(s) && !IEIsTIFFCameraRAW(s); }
bool png(TStream& s, int64_t size) noexcept { return size > 8 && IEIsPNG(s); }
bool dicom(TStream& s, int64_t) noexcept { return IEIsDICOM(s); }
bool ico(TStream& s, int64_t) noexcept { return IEIsICO(s); }
bool cur(TStream& s, int64_t) noexcept { return IEIsCUR(s); }
bool tga(TStream& s, int64_t) noexcept { return IEIsTGA(s); }
bool pxm(TStream& s, int64_t) noexcept { return IEIsPXM(s); }
bool jp2(TStream& s, int64_t) noexcept { return IEIsJP2(s); }
bool j2k(TStream& s, int64_t) noexcept { return IEIsJ2K(s); }
bool avi(TStream& s, int64_t) noexcept { return IEIsAVI(s); }
bool dcx(TStream& s, int64_t) noexcept { return IEIsDCX(s); }
bool wmf(TStream& s, int64_t) noexcept { return IEIsWMF(s); }
bool emf(TStream& s, int64_t) noexcept { return IEIsEMF(s); }
bool psd(TStream& s, int64_t) noexcept { return IEIsPSD(s); }
// Vector-object and layer files are the view half's: without it they are not recognised.
bool vect(TStream& s, int64_t) noexcept {
  const auto probe = ie::viewLink().isVectStream;
  return probe && probe(s);
}
bool layers(TStream& s, int64_t) noexcept {
  const auto probe = ie::viewLink().isLayersStream;
  return probe && probe(s);
}
bool objectsAndLayers(TStream& s, int64_t) noexcept {
  const auto probe = ie::viewLink().isObjectsAndLayersStream;
  return probe && probe(s);
}
// FF D8 FF near the start: a JPEG, possibly behind a few bytes of something else.
bool jpegStart(TStream& s, int64_t) noexcept { return IEJPEGFindSOI(s, true) >= 0; }

struct Test {
  TIOFileType type;
  bool (*matches)(TStream& stream, int64_t size) noexcept;
};

constexpr Test kTests[] = {
    {3, jfifHeader},  {2, gifSignature}, {4, pcx2Header}, {4, legacyPcxHeader}, {5, bmpSignature},
    {4, pcxFileHeader}, {1, tiffHeader}, {29, hdPhoto},   {1, tiff},            {8, png},
    {28, dicom},      {6, ico},          {7, cur},        {11, tga},            {12, pxm},
    {13, jp2},        {14, j2k},         {15, avi},       {19, dcx},            {9, wmf},
    {10, emf},        {24, psd},         {25, vect},      {26, layers},         {27, objectsAndLayers},
    {3, jpegStart},
};

}  // namespace

bool IEIsAVI(TStream& Stream) noexcept {
  ie::KeepStreamPosition keep(Stream);
  std::array<uint8_t, 12> h{};  // "RIFF", the chunk size, the form type
  return readHead(Stream, h) && std::memcmp(h.data(), "RIFF", 4) == 0 && std::memcmp(h.data() + 8, "AVI ", 4) == 0;
}

TIOFileType IEFindStreamType(TStream& Stream) {
  ie::KeepStreamPosition keep(Stream);
  if (keep.start() < 0) return 0;
  TIOFileType result = 0;
  try {
    const int64_t size = Stream.Size();
    for (const Test& test : kTests) {
      ie::KeepStreamPosition each(Stream);
      if (test.matches(Stream, size)) {
        result = test.type;
        break;
      }
    }
    if (result == 0 && IEFileFormats) {
      // Only external formats answer here: the built-in entries' tests say no.
      for (int i = 0; i < IEFileFormats->Count() && result == 0; ++i) {
        const auto* info = static_cast<const TIEFileFormatInfo*>(IEFileFormats->Get(i));
        if (!info->TryFunction) continue;
        Stream.SetPosition(keep.start());
        if (info->TryFunction(Stream, info->FileType)) result = info->FileType;
      }
      Stream.SetPosition(keep.start());
    }
    if (result == 0 && IEIsCameraRAW(Stream)) result = 20;
  } catch (...) {
    // Whatever matched before the failure stands; the guard restores the position.
  }
  return result;
}

TIOFileType IEFindFileType(const std::string& FileName, bool Verify) {
  if (FileName.empty() || !IEFileExistsW(FileName)) return 0;
  TIOFileType result = 0;
  try {
    TIEWideFileStream file(FileName, 0x20);
    result = IEFindStreamType(file);
  } catch (...) {
    result = 0;  // unreadable: nothing recognised
  }
  const TIEFileFormatInfo* entry = IEFileFormatGetInfoByExt(IEExtractFileExtW(FileName, true));
  // A camera raw file is a TIFF structure named for its camera.
  if (entry && entry->FileType == 20 && result == 1) result = 20;
  if (entry && !entry->InternalFormat) return entry->FileType;
  if (Verify && result != 0) {
    if (!entry)
      result = 0;
    else if (result == 6 || result == 7)
      result = entry->FileType;  // icons and cursors share their layout: the name decides
    else if (entry->FileType != result)
      result = 0;
  }
  return result;
}
