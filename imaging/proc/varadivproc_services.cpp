// Free routines of the processing unit that the imaging core needs before the
// processing component exists. The component replaces this file with its own
// units and keeps these routines.
#include <algorithm>
#include <cstring>

#include "imaging/core/ravovirov.h"
#include "imaging/proc/varadivproc.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"

namespace ie {
// Stays 0 until IEProcStaticInit has run, so code that uses the format must come after that call.
uint32_t rawClipboardFormat = 0;
}

void IEProcStaticInit() { ie::rawClipboardFormat = RegisterClipboardFormat("VARADIV RAW FORMAT"); }
void IEProcStaticFinal() {}

// Returns the masked bit, not 1, so the result may be tested only against zero. Index 0 is the
// highest bit of the first byte, and Index 10 is mask 0x20 in byte 1.
int IEGetBit(const void* Buffer, int Index) {
  return static_cast<const uint8_t*>(Buffer)[Index >> 3] & (0x80 >> (Index & 7));
}

// Any nonzero Value sets the bit, which lets callers pass the result of IEGetBit straight on. The
// other seven bits keep their state.
void IESetBit(void* Buffer, int Index, int Value) {
  uint8_t& byte = static_cast<uint8_t*>(Buffer)[Index >> 3];
  uint8_t mask = uint8_t(0x80 >> (Index & 7));
  byte = Value ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

// Copies a run of bits between arbitrary bit positions and leaves the destination bits around the
// run alone. With 2 source bytes, BitCount 20 and both positions 0, two bytes are moved and the
// last 4 bits are cleared.
void IECopyBits(void* Dest, const void* Source, int DestBitPos, int SourceBytes, int BitCount, int SourceBitPos) {
  if (BitCount < 1 || DestBitPos < 0 || SourceBitPos < 0) return;
  auto* d = static_cast<uint8_t*>(Dest);
  const auto* s = static_cast<const uint8_t*>(Source);
  // Bits beyond the SourceBytes bytes read as 0: the source row may end there.
  int64_t available = int64_t(std::max(SourceBytes, 0)) * 8 - SourceBitPos;
  // A start position past the end of the source makes available negative, and then nothing is
  // copied and the whole run is cleared.
  int count = int(std::clamp<int64_t>(available, 0, BitCount));
  int i = 0;
  // Whole bytes when both runs are byte aligned.
  if ((DestBitPos & 7) == 0 && (SourceBitPos & 7) == 0 && count >= 8) {
    int bytes = count / 8;
    std::memmove(d + DestBitPos / 8, s + SourceBitPos / 8, size_t(bytes));
    i = bytes * 8;
  }
  // Takes the up to 7 bits left after the whole bytes, or the entire run when either side is not
  // byte aligned.
  for (; i < count; ++i) IESetBit(d, DestBitPos + i, IEGetBit(s, SourceBitPos + i));
  for (; i < BitCount; ++i) IESetBit(d, DestBitPos + i, 0);
}

void IECopyRowSwapRedBlue(void* Dest, const void* Source, int32_t Count) {
  auto* d = static_cast<uint8_t*>(Dest);
  const auto* s = static_cast<const uint8_t*>(Source);
  for (int32_t i = 0; i < Count; ++i, d += 3, s += 3) {
    // Kept aside because Dest may be the same row as Source, where the write to d[0] would destroy
    // it.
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
    Dest->SetSize(0, 0);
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
  // The two bitmaps may pad their rows differently, so only the length both have is copied.
  size_t rowBytes = size_t(std::min(Source->RowBytes(), Dest->RowBytes()));
  for (int y = 0; y < Source->Height(); ++y) std::memcpy(Dest->ScanLine(y), Source->ScanLine(y), rowBytes);
}

// The caller owns the new bitmap. A null Source gives an empty one, not null.
TBitmap* IECloneTBitmap(TBitmap* Source) {
  auto* copy = new TBitmap();
  IECopyTBitmap(Source, copy);
  return copy;
}

namespace {
// Direction 1 turns the image upside down, and every other value mirrors it left to right.
void flipOne(TIEBitmap& bmp, uint8_t direction) {
  if (bmp.IsEmpty()) return;
  int w = bmp.GetWidth(), h = bmp.GetHeight(), rowLen = bmp.GetRowLen(), bits = bmp.GetBitCount();
  if (direction == 1) {
    std::vector<uint8_t> top(size_t(rowLen), 0);
    // Each step swaps a pair of rows, so going past half the height would undo the work. With 5
    // rows, 0 and 4 then 1 and 3 change places and row 2 stays.
    for (int y = 0; y < h / 2; ++y) {
      auto* a = static_cast<uint8_t*>(bmp.LockScanline(y));
      auto* b = static_cast<uint8_t*>(bmp.LockScanline(h - 1 - y));
      std::memcpy(top.data(), a, size_t(rowLen));
      std::memcpy(a, b, size_t(rowLen));
      std::memcpy(b, top.data(), size_t(rowLen));
      bmp.UnlockScanline(h - 1 - y);
      bmp.UnlockScanline(y);
    }
    return;
  }
  std::vector<uint8_t> copy(static_cast<size_t>(rowLen));
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bmp.GetScanline(y));
    std::memcpy(copy.data(), row, size_t(rowLen));
    // Pixels of 1-bit rows share bytes and must be moved bit by bit, while the other formats move
    // whole bytes per pixel.
    if (bits == 1) {
      for (int x = 0; x < w; ++x) IESetBit(row, x, IEGetBit(copy.data(), w - 1 - x));
    } else {
      size_t px = size_t(bits / 8);
      for (int x = 0; x < w; ++x) std::memcpy(row + size_t(x) * px, copy.data() + size_t(w - 1 - x) * px, px);
    }
  }
}
}  // namespace

void IEFlipBitmap(TIEBitmap* Bitmap, uint8_t Direction) {
  if (!Bitmap) return;
  flipOne(*Bitmap, Direction);
  // The alpha channel is a bitmap of its own and has to turn the same way to stay in register with
  // the image.
  if (Bitmap->HasAlphaChannel()) flipOne(*Bitmap->GetAlphaChannel(), Direction);
}
