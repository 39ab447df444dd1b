/*
 * Supplies the steps that raster readers and writers have in common: sizes are checked before
 * memory is asked for, missing stream bytes are detected or zero-filled, and pictures are brought
 * to the pixel format or palette a file needs. For palette output, IndexedRows keeps indexes that
 * already fit; otherwise Converted makes the picture 24-bit and PaletteReducer maps its colours. A
 * build must succeed before rows or indexes are asked for. The allocating, block-reading and
 * building steps record a reason when they return false.
 */
#include "imaging/formats/raster_support.h"

#include <algorithm>
#include <bit>
#include <new>
#include <unordered_map>

#include "imaging/core/iecolour.h"
#include "imaging/proc/varadivproc.h"

namespace ie::detail::raster {

VEP_FORMAT_FAILURE_SLOT()

uint64_t rowBytes(uint64_t width, uint64_t bits, uint64_t alignBits) {
  uint64_t b = 0;
  // Rounds up to whole units: 10 pixels of 24 bits aligned to 32 give 240 + 31 = 271, 271 / 32 = 8
  // units, 32 bytes. alignBits must be a multiple of 8, and callers have to treat 0 as a refusal.
  if (alignBits == 0 || !checkedMul(width, bits, b) || !checkedAdd(b, alignBits - 1, b)) return 0;
  const uint64_t n = b / alignBits * (alignBits / 8);
  return n > uint64_t(INT32_MAX) ? 0 : n;
}

bool plausibleSize(int64_t width, int64_t height, uint64_t bytesThere, uint64_t pixelsPerByte) {
  if (width <= 0 || height <= 0) return false;
  constexpr uint64_t kAlwaysAllowed = uint64_t(1) << 22;  // a 2048 x 2048 picture
  uint64_t pixels = 0, describable = 0;
  if (!checkedMul(uint64_t(width), uint64_t(height), pixels) || pixels > uint64_t(ie::maxDecodePixels)) return false;
  // If this product overflows, the data could describe more pixels than 64 bits count, and the
  // picture has already passed the upper limit.
  if (!checkedMul(bytesThere, pixelsPerByte, describable)) return true;
  // With 50 bytes at 8 pixels each, 400 pixels are describable. A 3000 x 3000 picture (9,000,000
  // pixels) is then refused, being over the allowance of 4,194,304 as well.
  return pixels <= describable || pixels <= kAlwaysAllowed;
}

uint8_t scaleToByte(uint32_t value, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return uint8_t(value >> (bits - 8));
  // Stray higher bits would spill into the repeated copies below.
  value &= (1u << bits) - 1;
  uint32_t out = 0;
  // Copies the bits downwards until the byte is full: 3-bit 5 (101) gives 160, then 20, then 2,
  // together 182 (10110110). The last copy is shifted right when only part of it fits.
  for (int at = 8 - bits;; at -= bits) {
    out |= at >= 0 ? value << at : value >> -at;
    if (at <= 0) break;
  }
  return uint8_t(out);
}

uint8_t maskedChannel(uint32_t pixel, uint32_t mask) {
  // An empty mask has 32 trailing zeros, and a shift by 32 is undefined, so it is answered first.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  // For the mask 0x07E0 the shift is 5, which leaves a 6-bit sample to widen.
  return scaleToByte((pixel & mask) >> shift, IEMaskBitLength(mask));
}

TwoColours twoColours(const TIERGB& colour0, const TIERGB& colour1) {
  constexpr TIERGB kBlack{0, 0, 0}, kWhite{255, 255, 255};
  if (colour0 == kBlack && colour1 == kWhite) return TwoColours::asStored;
  if (colour0 == kWhite && colour1 == kBlack) return TwoColours::inverted;
  return TwoColours::colours;
}

bool allocate(TIEBitmap* bitmap, int64_t width, int64_t height, TIEPixelFormat format, const char* formatName,
              bool zero) {
  if (!bitmap) return fail("%s: no bitmap to decode into", formatName);
  // Tested while still 64-bit, because the casts to int below would cut a larger size to a wrong
  // one.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
    return fail("%s: a %lld x %lld picture cannot be allocated", formatName, (long long)width, (long long)height);
  bool ok = false;
  // An exception from Allocate is turned into the same false as a plain refusal, so readers have
  // one failure path.
  try {
    ok = bitmap->Allocate(int(width), int(height), format);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok)
    return fail("%s: no memory for a %lld x %lld picture", formatName, (long long)width, (long long)height);
  if (!zero) return true;
  const int rowLen = bitmap->GetRowLen();
  for (int y = 0; y < bitmap->GetHeight(); ++y) std::memset(bitmap->GetScanline(y), 0, size_t(rowLen));
  return true;
}

// ---------------------------------------------------------------------------

int64_t bytesLeft(TStream& stream) { return std::max<int64_t>(0, stream.Size() - stream.Position()); }

bool readFully(TStream& stream, void* buffer, int64_t n) {
  // Zero bytes succeed without touching the stream; a negative count fails.
  if (n <= 0) return n == 0;
  return stream.Read(buffer, n) == n;
}

int64_t readUpTo(TStream& stream, void* buffer, int64_t n) {
  if (n <= 0) return 0;
  int64_t got = stream.Read(buffer, n);
  // A failing stream counts as having given nothing, so the whole buffer is zeroed.
  if (got < 0) got = 0;
  if (got < n) std::memset(static_cast<uint8_t*>(buffer) + got, 0, size_t(n - got));
  return got;
}

bool readBlock(TStream& stream, uint64_t n, std::vector<uint8_t>& out, const char* what) {
  const uint64_t left = uint64_t(bytesLeft(stream));
  // Comes before the resize, so that a length field in a damaged file cannot ask for more memory
  // than the stream has bytes.
  if (n > left)
    return fail("%s: %llu bytes asked for, %llu there", what, (unsigned long long)n, (unsigned long long)left);
  try {
    out.resize(size_t(n));
  } catch (const std::bad_alloc&) {
    return fail("%s: no memory for %llu bytes", what, (unsigned long long)n);
  }
  if (!readFully(stream, out.data(), int64_t(n))) return fail("%s: the stream gave fewer than %llu bytes", what,
                                                              (unsigned long long)n);
  return true;
}

void reportProgress(TIEProgressContext& progress, int percent) {
  if (progress.Progress) progress.Progress(progress.Sender, percent);
}

bool aborted(const TIEProgressContext& progress) { return progress.AbortFlag && *progress.AbortFlag; }

bool Output::write(const void* data, int64_t n) {
  // The flag is the context's own when it has one, so an abort set elsewhere also stops the
  // writer.
  if (flag_) return false;
  if (n <= 0) return true;
  IEStreamWriteOrAbort(stream_, flag_, data, n);
  if (flag_) fail("short write: the stream took fewer than %lld bytes", (long long)n);
  return !flag_;
}

// ---------------------------------------------------------------------------

bool Converted::make(TIEBitmap& source, TIEPixelFormat format, const char* formatName) {
  if (source.GetPixelFormat() == format) {
    // No copy is made here: the source must outlive this object, and changes through get() reach
    // it.
    bitmap_ = &source;
    return true;
  }
  try {
    copy_ = std::make_unique<TIEBitmap>();
    copy_->Location = ieMemory;
    copy_->Assign(&source);
    if (ie::detail::convertPixelFormat(*copy_, format) && copy_->GetPixelFormat() == format) {
      bitmap_ = copy_.get();
      return true;
    }
  } catch (const std::exception&) {
  }
  // A refused conversion and an exception both end here, and the partial copy is released.
  copy_.reset();
  return fail("%s: the picture cannot be converted to the pixel format the writer needs", formatName);
}

// ---------------------------------------------------------------------------

struct PaletteReducer::State {
  std::unique_ptr<TIEQuantizer> quantizer;
  // Filled only while the distinct colours fit the palette; otherwise it is emptied and the
  // quantizer takes over.
  std::unordered_map<uint32_t, int> exact;
};

// Defined here, where State is complete, as its unique_ptr requires.
PaletteReducer::PaletteReducer() = default;
PaletteReducer::~PaletteReducer() = default;

bool PaletteReducer::build(TIEBitmap& bitmap, int count, const char* formatName) {
  count = std::clamp(count, 1, 256);
  state_ = std::make_unique<State>();
  palette_.assign(size_t(count), TIERGB{});
  if (bitmap.GetPixelFormat() != ie24RGB) return fail("%s: only a 24-bit picture is reduced to a palette", formatName);
  // The exact colours first: a picture of few colours keeps every one of them.
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  bool fits = true;
  int used = 0;
  for (int y = 0; y < h && fits; ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap.GetScanline(y));
    for (int x = 0; x < w; ++x) {
      const uint32_t key = uint32_t(row[3 * x]) | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16);
      if (state_->exact.count(key)) continue;
      // The first colour beyond count ends the scan: with 16 entries, the 17th distinct colour.
      if (used == count) {
        fits = false;
        break;
      }
      palette_[size_t(used)] = TIERGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
      state_->exact.emplace(key, used++);
    }
  }
  if (fits) return true;
  // The old indexes refer to the palette being replaced, and index() would still prefer them.
  state_->exact.clear();
  palette_.assign(size_t(count), TIERGB{});
  state_->quantizer = std::make_unique<TIEQuantizer>(&bitmap, std::span<TIERGB>(palette_), count);
  return true;
}

int PaletteReducer::index(const TIERGB& colour) {
  if (!state_->exact.empty()) {
    // The key must pack blue, green and red just as build does.
    const auto it = state_->exact.find(uint32_t(colour.b) | (uint32_t(colour.g) << 8) | (uint32_t(colour.r) << 16));
    if (it != state_->exact.end()) return it->second;
  }
  if (state_->quantizer) {
    const int i = state_->quantizer->RGBIndex(colour);
    // A colour the quantizer places nowhere takes the nearest entry, never one past the palette.
    if (i >= 0 && i < int(palette_.size())) return i;
  }
  return IENearestPaletteIndex(palette_.data(), int32_t(palette_.size()), colour);
}

// ---------------------------------------------------------------------------

bool IndexedRows::build(TIEBitmap& bitmap, int count, const char* formatName) {
  count = std::clamp(count, 1, 256);
  indexed_ = false;
  if (bitmap.GetPixelFormat() == ie8p) {
    indexed_ = true;
    const int w = bitmap.GetWidth();
    for (int y = 0; y < bitmap.GetHeight() && indexed_; ++y) {
      const auto* r = static_cast<const uint8_t*>(bitmap.GetScanline(y));
      // One index at or above count, such as 16 for a 16-entry palette, sends the whole picture
      // through the 24-bit path.
      indexed_ = std::all_of(r, r + w, [count](uint8_t i) { return i < count; });
    }
  }
  if (indexed_) {
    // Only borrowed: the bitmap must stay alive and unchanged until the last call of row.
    source_ = &bitmap;
    palette_.resize(size_t(count));
    for (int i = 0; i < count; ++i) palette_[size_t(i)] = bitmap.GetPaletteColor(i);
    return true;
  }
  if (!rgb_.make(bitmap, ie24RGB, formatName) || !reducer_.build(rgb_.get(), count, formatName)) return false;
  source_ = &rgb_.get();
  palette_ = reducer_.palette();
  return true;
}

void IndexedRows::row(int y, uint8_t* out) {
  const auto* r = static_cast<const uint8_t*>(source_->GetScanline(y));
  const int w = source_->GetWidth();
  if (indexed_) {
    std::memcpy(out, r, size_t(w));
    return;
  }
  // The index fits a byte because build limits the palette to 256 entries.
  for (int x = 0; x < w; ++x) out[x] = uint8_t(reducer_.index(TIERGB{r[3 * x], r[3 * x + 1], r[3 * x + 2]}));
}

}  // namespace ie::detail::raster
