#pragma once
// Internals shared by the processing unit's topic files.
#include <cstdint>

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/keep_access.h"
#include "imaging/proc/varadivproc.h"

// Inner loops that vectorise well are built twice on x86: for the baseline
// instruction set and for AVX2, chosen once at run time. VEP_SIMD_BODY marks
// the shared body, which each variant inlines.
#define VEP_SIMD_BODY inline __attribute__((always_inline))
#if defined(__x86_64__) || defined(__i386__)
#define VEP_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VEP_TARGET_AVX2
#endif

namespace ie::detail {
// Set by tests to run the baseline variants on any processor.
extern bool baselineOnly;
inline bool haveAVX2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes && !baselineOnly;
#else
  return false;
#endif
}

// The two-pass kernel engine summing over its contributor lists one by one, as the row kernels must
// match: a 24-bit, 8-bit or 1-bit source into a Dest allocated at its size (24-bit, or 8-bit for an
// 8-bit source).
void resampleByLists(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter);

// The intermediate image of the resamplers (the two-pass engine and the fast
// linear paths): a TIEWorkBitmap of Width x Height pixels of BitCount bits.
// One per thread is kept for the next call, so that a run of pictures of one
// size does not take its pages fresh from the system each time (the resample
// benchmark's scaling got measurably faster with it); one beyond 64 MB is given
// back after the call, and a call made while it is in use (from a progress
// event) gets one of its own. Raises EOutOfMemory when the memory cannot be had.
class WorkImage {
 public:
  WorkImage(int Width, int Height, int BitCount);
  ~WorkImage();
  WorkImage(const WorkImage&) = delete;
  WorkImage& operator=(const WorkImage&) = delete;
  // Row Y of the passes. They are taken in the order of the block (row 0 first), not bottom-up
  // as the bitmap's own scan lines are, so that both passes walk the memory forward.
  uint8_t* Row(int Y) const { return static_cast<uint8_t*>(bitmap_->Bits) + size_t(bitmap_->RowLen) * size_t(Y); }

 private:
  void release();
  TIEWorkBitmap* bitmap_ = nullptr;
  TIEWorkBitmap* own_ = nullptr;
  bool leased_ = false;
};

// A progress event with its sender; reports only when an event is assigned.
struct ProgressSink {
  TIEProgressEvent event;
  TObject* sender = nullptr;
  int last = -1;
  explicit operator bool() const { return bool(event); }
  void report(int per) {
    if (event) event(sender, per);
    last = per;
  }
  // Only a percentage that differs from the last one reported.
  void reportChanged(int per) {
    if (event && per != last) report(per);
  }
};

inline uint8_t* row(TIEBitmap& b, int y) { return static_cast<uint8_t*>(b.GetScanline(y)); }

// Packed R << 16 | G << 8 | B of a toolkit colour.
inline uint32_t packedRGB(TColor c) {
  TIERGB rgb = IEColorToIERGB(c);
  return (uint32_t(rgb.r) << 16) | (uint32_t(rgb.g) << 8) | rgb.b;
}
inline TIERGB unpackRGB(uint32_t c) { return TIERGB{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)}; }
// A toolkit colour (R in the low byte) from packed R << 16 | G << 8 | B.
inline TColor colorOfPacked(uint32_t c) { return TColor(int32_t(IESwapRB(c))); }

// Cells (bytes) the magic wand's outline grid may take; -1: the physical memory.
extern int64_t magicWandGridLimit;

// True for the FourCC codes of the YUV converters.
bool isYUVFourCC(uint32_t Compression);
// Dest := the YUV frame of Width x Height (top line first, except the layouts
// stored from the bottom line). False, Dest untouched, when the FourCC is not
// one of them or Bits holds fewer bytes than the frame needs.
bool convertYUVFrame(uint32_t Compression, int Width, int Height, const uint8_t* Bits, int64_t BitsSize,
                     TIEBitmap& Dest);
}  // namespace ie::detail
