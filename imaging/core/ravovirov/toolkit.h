#pragma once
// Helpers over the toolkit's bitmaps and clipboard.
#include <cstdint>

#include "platform/graphics.h"

class TIEBitmap;

// Bits per pixel of a toolkit pixel format; 0 for pfDevice, pfCustom and anything else.
int32_t IEPixelFormatToBits(TPixelFormat Format);
// Row length of a toolkit bitmap (rows padded to 32 bits).
int32_t IETBitmapRowLen(int32_t Width, TPixelFormat Format);

// Colour table entries 0..255 := grey levels (as many as the bitmap's table holds).
void IESetGrayColorTable(TBitmap& Bitmap);
// True when every colour-table entry i is (i, i, i); a bitmap without a table is grey.
bool IEIsGrayColorTable(const TBitmap& Bitmap);
// A pf8bit bitmap's colour table into the palette of an ie8p Dest; nothing for other formats.
void IECopyColorTableToIEBitmap(const TBitmap& Bitmap, TIEBitmap& Dest);

// True when the clipboard can be used (always, on this toolkit: nothing holds it open).
bool IEOpenClipboard();
