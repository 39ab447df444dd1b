// DrawDib on the toolkit's DIB calls: a draw is StretchDIBits of the rows.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imaging/core/ravovirov.h"
#include "platform/gdi.h"

// Draws a DIB by rebuilding its header and colour table in a local BITMAPINFO for StretchDIBits;
// the session from open carries no drawing state, must merely be non-null, and is freed by close.
struct TIEDrawDibSession {
  int opened = 1;
};

HDRAWDIB IEDrawDibOpen() { return new TIEDrawDibSession; }

bool IEDrawDibClose(HDRAWDIB Handle) {
  if (!Handle) return false;
  delete Handle;
  return true;
}

uint32_t IEDrawDibRealize(HDRAWDIB Handle, HDC DC, bool) { return Handle && DC ? 0 : uint32_t(-1); }

bool IEDrawDibDraw(HDRAWDIB Handle, HDC DC, int XDst, int YDst, int DXDst, int DYDst, const BITMAPINFOHEADER* Header,
                   const void* Bits, int XSrc, int YSrc, int DXSrc, int DYSrc, uint32_t) {
  if (!Handle || !DC || !Header || Header->biWidth <= 0 || Header->biHeight == 0) return false;
  // The colour table (up to 256 entries) follows the header in a packed DIB.
  BITMAPINFO info;
  std::memcpy(&info.bmiHeader, Header, sizeof(BITMAPINFOHEADER));
  int colours = 0;
  if (Header->biBitCount <= 8) {
    // A zero biClrUsed means a full table: 4 bits give 1 << 4 = 16 entries.
    colours = Header->biClrUsed ? int(std::min<DWORD>(Header->biClrUsed, 256)) : 1 << Header->biBitCount;
    std::memcpy(info.bmiColors, reinterpret_cast<const uint8_t*>(Header) + Header->biSize, size_t(colours) * 4);
  }
  // Null Bits means a packed DIB, pixels right after the table: a 40-byte header with 256 colours
  // puts them at 40 + 1024 = 1064.
  if (!Bits) Bits = reinterpret_cast<const uint8_t*>(Header) + Header->biSize + size_t(colours) * 4;
  if (DXSrc == -1) DXSrc = Header->biWidth;
  // A top-down DIB has a negative height, hence abs. Source defaults come first because the
  // destination ones copy them.
  if (DYSrc == -1) DYSrc = std::abs(Header->biHeight);
  if (DXDst == -1) DXDst = DXSrc;
  if (DYDst == -1) DYDst = DYSrc;
  return StretchDIBits(DC, XDst, YDst, DXDst, DYDst, XSrc, YSrc, DXSrc, DYSrc, Bits, &info, DIB_RGB_COLORS,
                       SRCCOPY) != 0;
}
