#pragma once
// What the small raster formats (BMP, icons, PCX, PNM, WBMP, TGA, raw data)
// share: one failure slot with the reason, a bounded reader over bytes taken
// from a file, checked size arithmetic, a guard that restores a stream's
// position, writes that stop at the first short one, and the palette
// reduction that the palette writers need.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/failure_slot.h"
#include "imaging/formats/ieformats.h"
#include "platform/bytereader.h"

namespace ie::detail::raster {

// ---------------------------------------------------------------------------
// Failure reasons. The entry points clear the slot, the step that finds the
// fault records why (the first reason stays), and the entry point sets the
// abort flag.

const std::string& lastFailure();
void clearFailure();
[[gnu::format(printf, 1, 2)]] bool fail(const char* fmt, ...);
// The calling thread's failure slot, which every unit shares.
FailureSlot& failures();

// ---------------------------------------------------------------------------
// Sizes

using vep::detail::checkedAdd;
using vep::detail::checkedMul;

// Bytes of a row of Width pixels of Bits each, padded to Align bits; 0 when it
// does not fit 32 bits.
uint64_t rowBytes(uint64_t width, uint64_t bits, uint64_t alignBits);

// A picture is decoded only when the data there could describe it: at most
// PixelsPerByte pixels for each byte present, with room for small pictures
// and truncated files. This keeps a 50-byte file from asking for gigabytes. No
// picture beyond ie::maxDecodePixels is decoded, whatever the data.
bool plausibleSize(int64_t width, int64_t height, uint64_t bytesThere, uint64_t pixelsPerByte);

// Allocates the bitmap, or records why not. With Zero every row is cleared,
// so that pixels the file does not reach are black rather than left over;
// readers that write every byte of every row pass false.
[[nodiscard]] bool allocate(TIEBitmap* bitmap, int64_t width, int64_t height, TIEPixelFormat format,
                            const char* formatName, bool zero = true);

// ---------------------------------------------------------------------------
// Samples

// A sample of Bits bits (1..32) widened or narrowed to a byte: fewer bits are
// repeated downwards (5-bit 31 gives 255, not 248), more bits keep their top 8.
uint8_t scaleToByte(uint32_t value, int bits);

// The channel under Mask of a packed pixel (contiguous bits, as bit fields
// are), scaled to a byte; 0 for an empty mask.
uint8_t maskedChannel(uint32_t pixel, uint32_t mask);

// How a two-entry palette shows a 1-bit picture: as the bits stand (black,
// white), inverted (white, black), or only through its colours.
enum class TwoColours { asStored, inverted, colours };
TwoColours twoColours(const TIERGB& colour0, const TIERGB& colour1);

// ---------------------------------------------------------------------------
// Streams

// Restores the stream's position on every return path of a probe.
using ie::KeepStreamPosition;

// Bytes from the position to the end, never negative.
int64_t bytesLeft(TStream& stream);
// Exactly N bytes, or false (the position is then undefined).
[[nodiscard]] bool readFully(TStream& stream, void* buffer, int64_t n);
// As many as are there, up to N; the rest of the buffer is zeroed. Returns the count read.
int64_t readUpTo(TStream& stream, void* buffer, int64_t n);
// N bytes from the position into Out, after checking that they are there.
[[nodiscard]] bool readBlock(TStream& stream, uint64_t n, std::vector<uint8_t>& out, const char* what);

// Bytes taken from a file are read through the tree's one bounded reader.
using vep::detail::ByteReader;

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void set16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// ---------------------------------------------------------------------------
// Progress and abort

// Fires the progress event, when one is assigned.
void reportProgress(TIEProgressContext& progress, int percent);
bool aborted(const TIEProgressContext& progress);

// Every byte a writer produces goes through here: IEStreamWriteOrAbort, and
// false once the flag is set (a short write now or before), so that the
// writer stops at the first short write. A context without a flag gets one.
class Output {
 public:
  Output(TStream& stream, TIEProgressContext& progress)
      : stream_(stream), flag_(progress.AbortFlag ? *progress.AbortFlag : own_) {}
  bool write(const void* data, int64_t n);
  bool write(const std::vector<uint8_t>& b) { return write(b.data(), int64_t(b.size())); }
  bool failed() const { return flag_; }
  TStream& stream() { return stream_; }

 private:
  TStream& stream_;
  bool own_ = false;
  bool& flag_;
};

// ---------------------------------------------------------------------------
// Pictures handed to writers

// Source as the writer wants it: the bitmap itself when it already has that
// format, else a converted copy held here.
class Converted {
 public:
  // False, with the reason recorded, when the conversion cannot be made.
  bool make(TIEBitmap& source, TIEPixelFormat format, const char* formatName);
  TIEBitmap& get() { return *bitmap_; }

 private:
  std::unique_ptr<TIEBitmap> copy_;
  TIEBitmap* bitmap_ = nullptr;
};

// The palette of at most Count colours that a palette writer stores for a
// 24-bit picture, and the entry of each pixel. Through the library's colour
// quantizer when the library holds it; without it only pictures of at most
// Count distinct colours can be reduced.
class PaletteReducer {
 public:
  PaletteReducer();
  ~PaletteReducer();
  // Bitmap must be ie24RGB. False, with the reason recorded, when no palette can be made.
  bool build(TIEBitmap& bitmap, int count, const char* formatName);
  int index(const TIERGB& colour);
  const std::vector<TIERGB>& palette() const { return palette_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<TIERGB> palette_;
};

// Palette indexes of a picture for a writer whose palette holds Count
// entries: a palette picture whose indexes all fit keeps its palette and
// indexes; any other picture is taken as 24-bit and reduced.
class IndexedRows {
 public:
  bool build(TIEBitmap& bitmap, int count, const char* formatName);
  const std::vector<TIERGB>& palette() const { return palette_; }
  // The indexes of row Y (the picture's width of them).
  void row(int y, uint8_t* out);

 private:
  TIEBitmap* source_ = nullptr;
  Converted rgb_;
  PaletteReducer reducer_;
  std::vector<TIERGB> palette_;
  bool indexed_ = false;
};

}  // namespace ie::detail::raster
