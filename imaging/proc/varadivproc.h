#pragma once
// Processing unit: the free routines that the imaging core calls (bit copies,
// red/blue swaps, toolkit-bitmap copies, flips) and the unit's static set-up.
#include <cstdint>

class TBitmap;
class TIEBitmap;

void IEProcStaticInit();
void IEProcStaticFinal();

// Bit Index of a byte array, most significant bit first; non-zero when set (the masked byte).
int IEGetBit(const void* Buffer, int Index);
// Sets (Value non-zero) or clears bit Index; other bits are unchanged.
void IESetBit(void* Buffer, int Index, int Value);
// Copies BitCount bits from bit SourceBitPos of Source to bit DestBitPos of Dest
// (most significant bit first), keeping the destination bits around the run.
// Never reads past SourceBytes bytes of Source. Nothing for BitCount < 1 or a negative position.
void IECopyBits(void* Dest, const void* Source, int DestBitPos, int SourceBytes, int BitCount, int SourceBitPos);
// Count 3-byte pixels with the first and third byte exchanged.
void IECopyRowSwapRedBlue(void* Dest, const void* Source, int32_t Count);
void IESwapRedBlueRow(void* Row, int Count);
// Dest takes Source's size, format, palette and pixels; an empty Source empties Dest.
void IECopyTBitmap(TBitmap* Source, TBitmap* Dest);
TBitmap* IECloneTBitmap(TBitmap* Source);
// Mirrors the bitmap and its alpha channel in place: 0 left-right, 1 top-bottom.
void IEFlipBitmap(TIEBitmap* Bitmap, uint8_t Direction);
