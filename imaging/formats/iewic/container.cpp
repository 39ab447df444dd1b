// HD Photo: the failure slot, the probe, availability and the container
// check that every file passes before the codec reads it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/iewic/internal.h"
#include "imaging/formats/tiffilt/internal.h"
#include "platform/bytereader.h"

namespace ie::detail::hdp {
namespace {
// Bytes per value of the TIFF field types 1..12.
constexpr uint32_t kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// What jxrlib takes of the directory entries it reads itself (it asserts on
// anything else): types allowed (a bit per TIFF type), count, largest value.
struct EntryRule {
  uint16_t tag;
  uint16_t types;
  uint32_t count;
  uint32_t maxValue;
};
constexpr uint16_t kByte = 1 << 1, kShort = 1 << 3, kLong = 1 << 4, kFloat = 1 << 11;
constexpr EntryRule kEntryRules[] = {
    {0xBC01, kByte, 16, 0xFFFFFFFF},             // pixel format identifier
    {0xBC02, kByte | kShort | kLong, 1, 7},      // transformation: one of the eight orientations
    {0xBC80, kByte | kShort | kLong, 1, 0xFFFFFFFF},  // image width
    {0xBC81, kByte | kShort | kLong, 1, 0xFFFFFFFF},  // image height
    {0xBC82, kFloat, 1, 0xFFFFFFFF},             // horizontal resolution
    {0xBC83, kFloat, 1, 0xFFFFFFFF},             // vertical resolution
    {0xBCC0, kShort | kLong, 1, 0xFFFFFFFF},     // image offset
    {0xBCC1, kShort | kLong, 1, 0xFFFFFFFF},     // image byte count
    {0xBCC2, kShort | kLong, 1, 0xFFFFFFFF},     // alpha offset
    {0xBCC3, kShort | kLong, 1, 0xFFFFFFFF},     // alpha byte count
    {0xBCC4, kByte, 1, 4},                       // image band presence
    {0xBCC5, kByte, 1, 4},                       // alpha band presence
};

bool readAt(TStream& s, int64_t at, void* p, int64_t n) {
  s.SetPosition(at);
  return s.Read(p, n) == n;
}

}  // namespace

VEP_FORMAT_FAILURE_SLOT()

bool checkContainer(TStream& Stream) {
  const ie::KeepStreamPosition keep(Stream);
  const int64_t start = keep.start();
  if (start < 0) return fail("HD Photo: the stream has no position");
  const int64_t size = Stream.Size() - start;
  uint8_t header[8];
  if (size < 8 || !readAt(Stream, start, header, 8)) return fail("HD Photo: the header is cut short");
  if (std::memcmp(header, "II\xBC\x01", 4) != 0)
    return fail("HD Photo: no HD Photo header: the file starts %02X %02X %02X %02X, not 49 49 BC 01", header[0],
                header[1], header[2], header[3]);
  const uint32_t ifd = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 | uint32_t(header[7]) << 24;
  uint8_t countBytes[2];
  if (ifd < 8 || int64_t(ifd) + 2 > size || !readAt(Stream, start + ifd, countBytes, 2))
    return fail("HD Photo: the directory at %u lies outside the file", ifd);
  const uint32_t count = uint32_t(countBytes[0] | countBytes[1] << 8);
  const int64_t entriesBytes = int64_t(count) * 12;
  if (count == 0 || int64_t(ifd) + 2 + entriesBytes + 4 > size)
    return fail("HD Photo: a directory of %u entries does not fit the file", count);
  std::vector<uint8_t> entries(static_cast<size_t>(entriesBytes));
  if (!readAt(Stream, start + ifd + 2, entries.data(), entriesBytes)) return fail("HD Photo: the directory is cut short");
  vep::detail::ByteReader r(entries);
  bool pixelFormat = false;
  uint64_t width = 0, height = 0, imageOffset = 0, imageBytes = 0, alphaOffset = 0, alphaBytes = 0;
  bool hasImageOffset = false, hasImageBytes = false, hasAlpha = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t tag = 0, type = 0;
    uint32_t n = 0, value = 0;
    (void)(r.u16(tag) && r.u16(type) && r.u32(n) && r.u32(value));
    if (type == 0 || type > 12) return fail("HD Photo: tag %04X has type %u", tag, type);
    for (const EntryRule& rule : kEntryRules) {
      const uint32_t v = type == 1 ? (value & 0xFF) : type == 3 ? (value & 0xFFFF) : value;
      if (rule.tag == tag && (!(rule.types & (1u << type)) || n != rule.count || (n == 1 && type != 11 && v > rule.maxValue)))
        return fail("HD Photo: tag %04X of type %u, count %u, value %u is not what HD Photo allows", tag, type, n, value);
    }
    const uint64_t bytes = uint64_t(n) * kTypeSize[type];
    if (bytes > 4 && uint64_t(value) + bytes > uint64_t(size))
      return fail("HD Photo: the %llu bytes of tag %04X at %u lie outside the file", (unsigned long long)bytes, tag, value);
    // Short and long values stand in the entry itself here.
    const uint64_t number = type == 3 ? (value & 0xFFFF) : value;
    switch (tag) {
      case 0xBC01: pixelFormat = type == 1 && n == 16; break;
      case 0xBC80: width = number; break;
      case 0xBC81: height = number; break;
      case 0xBCC0: imageOffset = number, hasImageOffset = true; break;
      case 0xBCC1: imageBytes = number, hasImageBytes = true; break;
      case 0xBCC2: alphaOffset = number, hasAlpha = true; break;
      case 0xBCC3: alphaBytes = number; break;
      default: break;
    }
  }
  if (!pixelFormat) return fail("HD Photo: no pixel format");
  if (width == 0 || height == 0) return fail("HD Photo: a size of %llux%llu", (unsigned long long)width, (unsigned long long)height);
  if (width * height > uint64_t(ie::maxDecodePixels))
    return fail("HD Photo: %llux%llu pixels exceed the limit of %lld", (unsigned long long)width,
                (unsigned long long)height, (long long)ie::maxDecodePixels);
  if (!hasImageOffset || !hasImageBytes || imageBytes < 8 || imageOffset + imageBytes > uint64_t(size))
    return fail("HD Photo: the coded image (%llu bytes at %llu) lies outside the file", (unsigned long long)imageBytes,
                (unsigned long long)imageOffset);
  // Every 16 x 16 macroblock takes a bit of the coded image at the least (the
  // codec's own encoder spends about three on a flat grey one), so the coded
  // bytes bound the picture before the decoder and the bitmap take memory for
  // it. Small pictures pass anyway.
  constexpr uint64_t kMostPixelsPerByte = 8 * 16 * 16, kAlwaysAllowedPixels = uint64_t(1) << 22;
  if (width * height > std::max(kAlwaysAllowedPixels, imageBytes * kMostPixelsPerByte))
    return fail("HD Photo: %llux%llu pixels cannot come from the %llu bytes of the coded image",
                (unsigned long long)width, (unsigned long long)height, (unsigned long long)imageBytes);
  // jxrlib's own encoder counts the planar alpha to the end of the file and beyond:
  // only its start is held to the file.
  (void)alphaBytes;
  if (hasAlpha && alphaOffset + 8 > uint64_t(size)) return fail("HD Photo: the coded alpha plane lies outside the file");
  // The coded image's own header (T.832 8.3): signature, four bytes of flags,
  // then width - 1 and height - 1 in 16 bits (short header) or 32; its size
  // must be the container's.
  uint8_t head[20];
  if (imageBytes < sizeof head || !readAt(Stream, start + int64_t(imageOffset), head, sizeof head) ||
      std::memcmp(head, "WMPHOTO\0", 8) != 0)
    return fail("HD Photo: the coded image does not start with its signature");
  const bool shortHeader = (head[10] & 0x80) != 0;
  const uint64_t codedWidth = shortHeader ? (uint32_t(head[12]) << 8 | head[13]) + 1u
                                          : (uint64_t(head[12]) << 24 | uint64_t(head[13]) << 16 | uint64_t(head[14]) << 8 | head[15]) + 1;
  const uint64_t codedHeight = shortHeader ? (uint32_t(head[14]) << 8 | head[15]) + 1u
                                           : (uint64_t(head[16]) << 24 | uint64_t(head[17]) << 16 | uint64_t(head[18]) << 8 | head[19]) + 1;
  if (codedWidth != width || codedHeight != height)
    return fail("HD Photo: the coded image is %llux%llu where the file says %llux%llu", (unsigned long long)codedWidth,
                (unsigned long long)codedHeight, (unsigned long long)width, (unsigned long long)height);
  return true;
}

}  // namespace ie::detail::hdp

bool IEIsHDPhoto(TStream& Stream) noexcept {
  // A little-endian TIFF structure whose first directory holds the five tags every HD Photo file
  // has: pixel format, width, height, and the coded image's offset and size. The two bytes after "II"
  // are not read: such a directory makes the file HD Photo whatever its version, and a version the
  // codec does not take is then refused by the read with that reason, rather than the file being
  // called unknown.
  const ie::KeepStreamPosition keep(Stream);
  try {
    const int64_t start = keep.start();
    uint8_t h[8] = {};
    if (start < 0 || Stream.Read(h, 8) != 8 || h[0] != 'I' || h[1] != 'I') return false;
    const uint32_t first = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    // Offsets from the header, as the container check and the codec take them. The directory is read
    // only where it lies inside the stream, and at most its 65,535 entries.
    ie::detail::tiff::TTIFFDirectory ifd0(Stream, true, start);
    if (!ifd0.readSubIFD(first)) return false;
    for (uint16_t tag : {0xBC01, 0xBC80, 0xBC81, 0xBCC0, 0xBCC1})
      if (!ifd0.has(tag)) return false;
    return true;
  } catch (...) {
    return false;
  }
}

bool IEWICAvailable() {
  // Decided once: whether the imaging factory can be created at all.
  static const bool available = [] {
    std::unique_ptr<vep::hdphoto::ImagingFactory> factory;
    return vep::hdphoto::CreateImagingFactory(factory) == vep::hdphoto::kOk && factory != nullptr;
  }();
  return available;
}
