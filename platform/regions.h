#pragma once
// Regions: sets of pixels made of rectangles, polygons and ellipses, combined
// with set operations and used for clipping and hit testing. Coordinates are
// device pixels; a region's right and bottom edges are excluded.
#include "platform/gdi.h"

constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const TRect& r);
// fillMode ALTERNATE (even-odd) or WINDING; fewer than 3 points give an empty region.
HRGN CreatePolygonRgn(const TPoint* points, int count, int fillMode);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const TRect& r);
// width, height: the size of the ellipse rounding each corner.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);

// dst := a op b (b is ignored for RGN_COPY). dst may be a or b. Returns the
// kind of the result, or RGN_ERROR for bad handles or mode.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
bool SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, TRect& box);
bool PtInRegion(HRGN rgn, int x, int y);
bool RectInRegion(HRGN rgn, const TRect& r);
bool EqualRgn(HRGN a, HRGN b);

// Drawing in logical coordinates of dc.
bool FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
// A frame width x height pixels thick just inside the region's edge.
bool FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int width, int height);
bool InvertRgn(HDC dc, HRGN rgn);

// Clipping. The clip region is in device coordinates and copied (the caller
// keeps rgn); nullptr removes clipping. Results are region kinds.
int SelectClipRgn(HDC dc, HRGN rgn);
// rgn := the clip region; 0 when there is none (rgn unchanged), 1 when copied, -1 on error.
int GetClipRgn(HDC dc, HRGN rgn);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
// Box of what can be drawn, in logical coordinates.
int GetClipBox(HDC dc, TRect& box);

// ---------------------------------------------------------------------------
// Regions from rectangle lists: a header followed by nCount rectangles in one block.
constexpr DWORD RDH_RECTANGLES = 1;
struct RGNDATAHEADER {
  DWORD dwSize = 32;  // of this header
  DWORD iType = RDH_RECTANGLES;
  DWORD nCount = 0;    // rectangles after the header
  DWORD nRgnSize = 0;  // bytes of the rectangles (may be 0)
  TRect rcBound;       // informational: the region is the union of the rectangles
};
static_assert(sizeof(RGNDATAHEADER) == 32 && sizeof(TRect) == 16);
// The rectangles (TRect, 16 bytes each) follow the header.
struct RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];
};
// World transform of GDI: x' = eM11 x + eM21 y + eDx, y' = eM12 x + eM22 y + eDy.
struct XFORM {
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};
// One region holding every rectangle of Data, made in one pass however many there
// are; rectangles whose right or bottom edge is not beyond their left or top edge
// are empty. Count is the size of the block in bytes. nullptr for a block shorter
// than its header says or of another type, and for a transform (only the
// untransformed list, Xform nullptr, is supported).
HRGN ExtCreateRegion(const XFORM* Xform, DWORD Count, const RGNDATA* Data);
