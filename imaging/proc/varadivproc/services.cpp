// Bit access and bit-run copies, red/blue swaps, and copies of toolkit bitmaps.
#include <algorithm>
#include <cstring>

#include "imaging/core/ravovirov.h"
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

void IECopyRowSwapRedBlue(void* Dest, const void* Source, int32_t Count) {
  auto* d = static_cast<uint8_t*>(Dest);
  const auto* s = static_cast<const uint8_t*>(Source);
  for (int32_t i = 0; i < Count; ++i, d += 3, s += 3) {
    uint8_t first = s[0];
    d[1] = s[1];
    d[0] = s[2];
    d[2] = first;
  }
}

void IESwapRedBlueRow(void* Row, int Count) {
  auto* p = static_cast<uint8_t*>(Row);
  for (int i = 0; i < Count; ++i, p += 3) std::swap(p[0], p[2]);
}

void IECopyTBitmap(TBitmap* Source, TBitmap* Dest) {
  if (!Source || !Dest || Source == Dest) return;
  if (Source->Empty()) {
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(Source->PixelFormat());
    return;
  }
  if (Dest->PixelFormat() != Source->PixelFormat()) {
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(Source->PixelFormat());
  }
  if (Dest->Width() != Source->Width() || Dest->Height() != Source->Height())
    Dest->SetSize(Source->Width(), Source->Height());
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

