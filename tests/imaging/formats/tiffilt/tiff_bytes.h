#pragma once
// Helpers of the TIFF reader and writer tests: TIFF structures built byte by
// byte (any number of directories, either byte order, every field type),
// images of each pixel format, reading back through IEReadTIFF, and
// libtiff's tools as an outside judge of the files written.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/ieformats.h"
#include "imaging/io/ioparams.h"

namespace tifftest {

using Bytes = std::vector<uint8_t>;

// One entry: Value holds the value's bytes in the file's byte order (use the
// makers below); Count 0 takes it from the value's size.
struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  Bytes value;
  uint32_t count = 0;
};

class TiffBytes {
 public:
  explicit TiffBytes(bool bigEndian = false);
  bool big() const { return big_; }
  // Appends a directory (its long values right after it); returns its offset.
  uint32_t ifd(const std::vector<Entry>& entries, uint32_t next = 0);
  // Appends raw bytes at an even position; returns their offset.
  uint32_t blob(const Bytes& data);
  void first(uint32_t offset);             // the header's first-IFD offset
  void link(uint32_t from, uint32_t to);   // the next-IFD field of the directory at From
  const Bytes& bytes() const { return b_; }

  Entry shorts(uint16_t tag, std::vector<uint32_t> v) const;
  Entry longs(uint16_t tag, std::vector<uint32_t> v) const;
  Entry rationals(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v) const;
  Entry ascii(uint16_t tag, const std::string& text) const;  // the text and its NUL
  Entry raw(uint16_t tag, uint16_t type, const Bytes& bytes, uint32_t count = 0) const;

 private:
  void put16(Bytes& o, uint32_t v) const;
  void put32(Bytes& o, uint32_t v) const;
  bool big_;
  Bytes b_;
  std::map<uint32_t, uint32_t> nextField_;
};

// A width x height image of Format whose pixels all differ where the format allows.
std::unique_ptr<TIEBitmap> makeImage(int width, int height, TIEPixelFormat format);
// Every pixel equal as GetPixelAsRGB gives it (Tolerance per channel).
::testing::AssertionResult samePixels(TIEBitmap& a, TIEBitmap& b, int tolerance = 0);

struct Read {
  bool ok = false;
  std::string reason;
  int32_t pages = 0;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>(nullptr);
  std::unique_ptr<TIEMask> mask;
};
// IEReadTIFF on the bytes with the given page and options.
Read readTiff(const Bytes& file, int32_t page = 0, bool paramsOnly = false, bool native = false,
              bool fromCurrentPosition = false, bool smallImageOnly = false);
// Whether a table row of reads is done: with Reason, the read must have been refused with a reason
// that starts with it; without, it must have been read, and the row goes on to check its pixels.
bool refusedAsExpected(const Read& r, const char* reason);

struct Written {
  bool ok = false;
  int32_t pages = 0;
  Bytes file;
};
// IEWriteTIFF of Bitmap (nil: tags only) into a new stream, or appended to Existing.
Written writeTiff(TIEBitmap* bitmap, TIOParamsVals& params, const Bytes* existing = nullptr);

// The directory entries of IFD number Page of a little- or big-endian file:
// tag -> {type, count, values as integers (rationals as numerator, denominator)}.
struct Field {
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<int64_t> values;
};
std::map<uint16_t, Field> fieldsOf(const Bytes& file, int page = 0, uint32_t subIfdTag = 0);

bool haveTiffTools();
// Runs a libtiff tool on the bytes; Complaints gets what it printed to its
// error output. False when it exited with an error.
bool runTool(const std::string& tool, const std::string& args, const Bytes& file, std::string& complaints,
             Bytes* output = nullptr);

}  // namespace tifftest
