#pragma once
// Shared internals of the raw layout walk: the bounded reader over the caller's Read, and the walks
// one kind lends another (the EXIF segment of an embedded JPEG).
#include <cstdint>
#include <string>
#include <vector>

#include "metadata/rawlayout.h"

namespace vep::meta::raw {

// Reads through the caller's Read, never before 0 or past the file's size, with a budget of reads so
// that no structure, however it loops or fans out, costs more than a bounded number of them. The
// first fault met is kept as the layout's reason.
class Source {
 public:
  Source(const TRawRead& read, uint64_t size, TRawLayout& out) : read_(read), size_(size), out_(out) {}

  uint64_t size() const { return size_; }
  TRawLayout& out() { return out_; }

  // Count bytes at Offset into Buffer, all of them; false with a reason naming What otherwise.
  [[nodiscard]] bool read(uint64_t offset, void* buffer, size_t count, const char* what);
  [[nodiscard]] bool bytes(uint64_t offset, size_t count, std::vector<uint8_t>& out, const char* what);
  [[nodiscard]] bool u16(uint64_t offset, bool bigEndian, uint16_t& v, const char* what);
  [[nodiscard]] bool u32(uint64_t offset, bool bigEndian, uint32_t& v, const char* what);
  [[nodiscard]] bool u64(uint64_t offset, bool bigEndian, uint64_t& v, const char* what);
  // Whether Count bytes from Offset lie inside the file (no read).
  bool holds(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }

  // Notes a fault (the first one is kept, prefixed by the kind's name); always false.
  [[gnu::format(printf, 2, 3)]] bool fail(const char* format, ...);

 private:
  const TRawRead& read_;
  uint64_t size_;
  TRawLayout& out_;
  int reads_ = 0;
};

uint16_t getU16(const uint8_t* p, bool bigEndian);
uint32_t getU32(const uint8_t* p, bool bigEndian);
uint64_t getU64(const uint8_t* p, bool bigEndian);

// The EXIF block of the JPEG stream that lies in [Start, End) of the file: the TIFF header of the
// first APP1 segment that holds EXIF data ("Exif" 00 and a pad byte), met before the start of the
// scan. False with a reason when the stream is no JPEG or its segments run out of bounds; false
// without one when it holds no EXIF segment.
bool findJpegExif(Source& in, uint64_t start, uint64_t end, TRawTiffBlock& block);

// The strips, tiles and JPEG pictures of the image directories of a TIFF-structured file whose first
// directory lies at First: false with a reason when one of them, or a directory leading to it, runs
// past the end of the file.
bool tiffPictureData(Source& in, bool bigEndian, uint32_t first);

// The walks of the containers, each after its signature was seen.
bool locateTiff(Source& in, bool bigEndian, uint16_t magic, TRawWanted wanted);
bool locateCiff(Source& in, bool bigEndian);
bool locateRaf(Source& in, TRawWanted wanted);
bool locateMrw(Source& in);
bool locateX3f(Source& in);
bool locateCr3(Source& in, TRawWanted wanted);
bool locateKyocera(Source& in);

}  // namespace vep::meta::raw
