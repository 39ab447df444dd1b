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
