// Bit access and bit-run copies, red/blue swaps, and copies of toolkit bitmaps.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "imaging/core/ravovirov.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/proc/varadivproc.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"

int IEGetBit(const void* Buffer, int Index) {
  return static_cast<const uint8_t*>(Buffer)[Index >> 3] & (0x80 >> (Index & 7));
}

void IESetBit(void* Buffer, int Index, int Value) {
  uint8_t& byte = static_cast<uint8_t*>(Buffer)[Index >> 3];
  uint8_t mask = uint8_t(0x80 >> (Index & 7));
  byte = Value ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

void IECopyBits(void* Dest, const void* Source, int DestBitPos, int SourceBitPos, int BitCount, int SourceSize) {
  if (BitCount < 1 || DestBitPos < 0 || SourceBitPos < 0) return;
  auto* d = static_cast<uint8_t*>(Dest);
  const auto* s = static_cast<const uint8_t*>(Source);
  // Bits beyond the SourceSize bytes read as 0: the source row may end there.
  int64_t available = int64_t(std::max(SourceSize, 0)) * 8 - SourceBitPos;
  int count = int(std::clamp<int64_t>(available, 0, BitCount));
  int i = 0;
  // Whole bytes when both runs are byte aligned.
  if ((DestBitPos & 7) == 0 && (SourceBitPos & 7) == 0 && count >= 8) {
    int bytes = count / 8;
    std::memmove(d + DestBitPos / 8, s + SourceBitPos / 8, size_t(bytes));
    i = bytes * 8;
  }
  for (; i < count; ++i) IESetBit(d, DestBitPos + i, IEGetBit(s, SourceBitPos + i));
  for (; i < BitCount; ++i) IESetBit(d, DestBitPos + i, 0);
}

namespace {
// Five pixels a step through one byte shuffle; the sixteenth byte, the next pixel's first, passes
// unchanged, so that rows may be swapped in place. Returns how many pixels were done.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("ssse3"))) int32_t copySwapRedBlueSsse3(uint8_t* d, const uint8_t* s, int32_t count) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int32_t i = 0;
  // 16 bytes are read and written from pixel i: six pixels must remain.
  for (; i + 6 <= count; i += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * size_t(i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * size_t(i)), _mm_shuffle_epi8(v, order));
  }
  return i;
}
#endif
}  // namespace

void IECopyRowSwapRedBlue(void* Dest, const void* Source, int32_t Count) {
  auto* d = static_cast<uint8_t*>(Dest);
  const auto* s = static_cast<const uint8_t*>(Source);
  int32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  if (shuffles && !ie::detail::baselineOnly) i = copySwapRedBlueSsse3(d, s, Count);
#endif
  for (d += 3 * size_t(i), s += 3 * size_t(i); i < Count; ++i, d += 3, s += 3) {
    uint8_t first = s[0];
    d[1] = s[1];
    d[0] = s[2];
    d[2] = first;
  }
}

void IESwapRedBlueRow(void* Row, int Count) { IECopyRowSwapRedBlue(Row, Row, Count); }

void IECopyTBitmap(TBitmap* Source, TBitmap* Dest) {
  if (!Source || !Dest || Source == Dest) return;
  if (Source->Empty()) {
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(Source->PixelFormat());
    return;
  }
  if (Dest->PixelFormat() != Source->PixelFormat() || Dest->Width() != Source->Width() ||
      Dest->Height() != Source->Height()) {
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(Source->PixelFormat());
    Dest->SetSize(Source->Width(), Source->Height());
  }
  // Indexes mean nothing without their colours: the palette goes along.
  if (int n = Source->PaletteSize(); n > 0) {
    std::vector<PALETTEENTRY> entries(static_cast<size_t>(n));
    Source->GetPaletteEntries(0, n, entries.data());
    Dest->SetPaletteEntries(0, n, entries.data());
  }
  // Rows as stored: 15-bit pixels take 16 bits each, so the row length comes
  // from the bitmaps, not from the format's bit count.
  size_t rowBytes = size_t(std::min(Source->RowBytes(), Dest->RowBytes()));
  for (int y = 0; y < Source->Height(); ++y) std::memcpy(Dest->ScanLine(y), Source->ScanLine(y), rowBytes);
}

TBitmap* IECloneTBitmap(TBitmap* Source) {
  auto* copy = new TBitmap();
  IECopyTBitmap(Source, copy);
  return copy;
}

