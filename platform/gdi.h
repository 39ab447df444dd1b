#pragma once
// GDI-style drawing functions on a device context (a TCanvas, see
// platform/graphics.h). Pixel rules follow GDI: a line excludes its end point,
// rectangles exclude their right and bottom edges, raster operations work on the
// stored pixel values (palette indexes, packed words or colour bytes).
#include <string>
#include <vector>

#include "platform/graphics.h"

// ---------------------------------------------------------------------------
// Ternary raster operations (BitBlt, StretchBlt, PatBlt).
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
                MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09,
                PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042,
                WHITENESS = 0x00FF0062;
constexpr TCopyMode cmSrcCopy = TCopyMode(SRCCOPY), cmSrcPaint = TCopyMode(SRCPAINT), cmSrcAnd = TCopyMode(SRCAND),
                    cmSrcInvert = TCopyMode(SRCINVERT), cmNotSrcCopy = TCopyMode(NOTSRCCOPY),
                    cmPatCopy = TCopyMode(PATCOPY), cmDstInvert = TCopyMode(DSTINVERT),
                    cmBlackness = TCopyMode(BLACKNESS), cmWhiteness = TCopyMode(WHITENESS);

// Binary raster operations of the pen (SetROP2).
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
              R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
              R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;

constexpr int TRANSPARENT = 1, OPAQUE = 2;  // SetBkMode
constexpr int ALTERNATE = 1, WINDING = 2;   // SetPolyFillMode, CreatePolygonRgn
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;  // SetStretchBltMode

// Text alignment (SetTextAlign).
constexpr UINT TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
               TA_BOTTOM = 8, TA_BASELINE = 24;
// ExtTextOut options.
constexpr UINT ETO_OPAQUE = 2, ETO_CLIPPED = 4;

// DrawText formats.
constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
               DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
               DT_TABSTOP = 0x80, DT_NOCLIP = 0x100, DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400,
               DT_NOPREFIX = 0x800, DT_INTERNAL = 0x1000, DT_EDITCONTROL = 0x2000, DT_PATH_ELLIPSIS = 0x4000,
               DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000, DT_RTLREADING = 0x20000,
               DT_WORD_ELLIPSIS = 0x40000, DT_HIDEPREFIX = 0x100000, DT_PREFIXONLY = 0x200000;

// DrawEdge.
constexpr UINT BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8,
               BDR_OUTER = 0x3, BDR_INNER = 0xC, EDGE_RAISED = 0x5, EDGE_SUNKEN = 0xA, EDGE_ETCHED = 0x6,
               EDGE_BUMP = 0x9;
constexpr UINT BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_TOPLEFT = 0x3,
               BF_BOTTOMRIGHT = 0xC, BF_RECT = 0xF, BF_MIDDLE = 0x800, BF_SOFT = 0x1000, BF_ADJUST = 0x2000,
               BF_FLAT = 0x4000, BF_MONO = 0x8000;

// DrawFrameControl (the subset the controls use).
constexpr UINT DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4;
constexpr UINT DFCS_CAPTIONCLOSE = 0x0, DFCS_SCROLLUP = 0x0, DFCS_SCROLLDOWN = 0x1, DFCS_SCROLLLEFT = 0x2,
               DFCS_SCROLLRIGHT = 0x3, DFCS_SCROLLCOMBOBOX = 0x5, DFCS_BUTTONCHECK = 0x0,
               DFCS_BUTTONRADIO = 0x4, DFCS_BUTTONPUSH = 0x10, DFCS_INACTIVE = 0x100, DFCS_PUSHED = 0x200,
               DFCS_CHECKED = 0x400, DFCS_HOT = 0x1000, DFCS_ADJUSTRECT = 0x2000, DFCS_FLAT = 0x4000,
               DFCS_MONO = 0x8000;

// GetDeviceCaps.
constexpr int HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24, LOGPIXELSX = 88,
              LOGPIXELSY = 90;

// GetStockObject.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
              NULL_BRUSH = 5, HOLLOW_BRUSH = NULL_BRUSH, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
              SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17;

// Region results (also returned by the clipping functions).
constexpr int RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;

// ---------------------------------------------------------------------------
// Objects.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN& lp);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
// The brush keeps its own copy of the pattern bitmap.
HBRUSH CreatePatternBrush(HBITMAP pattern);
HBRUSH CreateBrushIndirect(const LOGBRUSH& lb);
HFONT CreateFontIndirect(const LOGFONT& lf);
// A device-dependent (pfDevice) bitmap of w x h; a 1 x 1 monochrome one for 0 x 0.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// bitsPerPixel 1, 4, 8, 16, 24 or 32; bits (may be null) hold rows top first,
// each padded to 2 bytes as in CreateBitmap.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// The bitmap a bitmap handle names (nullptr for other handles).
TBitmap* BitmapOfHandle(HBITMAP h);
// Selects a pen, brush, font or bitmap into dc (a region: SelectClipRgn) and
// returns a handle that restores the previous one; nullptr on a bad handle.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ h);
// Frees a handle made by a Create function. Stock objects, handles owned by a
// TPen/TBrush/TFont/TBitmap and stale handles are refused (false).
bool DeleteObject(HGDIOBJ h);
HGDIOBJ GetStockObject(int which);
int GetObjectType(HGDIOBJ h);
// Copies up to count entries of a palette from start; answers how many were copied (0 for a
// stale or other handle).
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
bool GetObject(HGDIOBJ h, LOGPEN& out);
bool GetObject(HGDIOBJ h, LOGBRUSH& out);
bool GetObject(HGDIOBJ h, LOGFONT& out);
HGDIOBJ GetCurrentObject(HDC dc, int objectType);
// Number of live handles made by the Create functions (leak checks in tests).
int LiveGdiObjectCount();

// ---------------------------------------------------------------------------
// Device contexts.
// A memory context drawing on its own 1 x 1 monochrome bitmap until another is selected.
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
// A shared context for measuring text and asking device capabilities (32 bits,
// 96 dpi); main thread only.
HDC ScreenDC();
int GetDeviceCaps(HDC dc, int index);
// Saves the whole state (objects, colours, modes, origin, clip); RestoreDC(dc, -1)
// restores the latest, RestoreDC(dc, n) the n-th level and drops later ones.
int SaveDC(HDC dc);
bool RestoreDC(HDC dc, int saved);
bool SetViewportOrgEx(HDC dc, int x, int y, TPoint* old);
bool GetViewportOrgEx(HDC dc, TPoint* origin);
bool OffsetViewportOrgEx(HDC dc, int dx, int dy, TPoint* old);
bool SetBrushOrgEx(HDC dc, int x, int y, TPoint* old);

COLORREF SetTextColor(HDC dc, COLORREF c);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF c);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetROP2(HDC dc, int rop2);
int GetROP2(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

// ---------------------------------------------------------------------------
// Lines and shapes with the context's pen and brush.
bool MoveToEx(HDC dc, int x, int y, TPoint* old);
bool LineTo(HDC dc, int x, int y);
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
bool Ellipse(HDC dc, int left, int top, int right, int bottom);
bool RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
bool Polygon(HDC dc, const TPoint* points, int count);
bool Polyline(HDC dc, const TPoint* points, int count);
// Polygons filled together with the fill mode (under ALTERNATE a polygon inside another is a
// hole), then each outlined with the pen. counts[i] points each, consecutive in points.
bool PolyPolygon(HDC dc, const TPoint* points, const int* counts, int polygons);
// A pen of any width with caps, joins and dashes (PS_GEOMETRIC), or a one-pixel
// cosmetic pen. The brush gives the colour (BS_NULL draws nothing); styles holds
// styleCount dash and gap lengths for PS_USERSTYLE. Wide lines cover the pixels
// whose points lie in the stroke outline, caps included: only one-pixel lines
// leave their end point out.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);

// Arcs of the ellipse inscribed in the box, from the radial through the start
// point to the radial through the end point, counter-clockwise unless
// SetArcDirection says AD_CLOCKWISE. ArcTo also draws a line from the current
// position to the arc and moves the position to its end; Chord closes the arc
// with a line and Pie with two lines to the centre, both filled with the brush.
constexpr int AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2;
int SetArcDirection(HDC dc, int direction);
int GetArcDirection(HDC dc);
bool Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
bool ArcTo(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
bool Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
bool Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
// A line from the current position to the start of an arc of the circle around
// (x, y), angles in degrees counter-clockwise from the x axis; a positive sweep
// turns counter-clockwise. The position moves to the arc's end.
bool AngleArc(HDC dc, int x, int y, DWORD radius, float startAngle, float sweepAngle);

// Brush fills; FillRect does not use the selected brush.
int FillRect(HDC dc, const TRect& r, HBRUSH brush);
int FrameRect(HDC dc, const TRect& r, HBRUSH brush);
bool InvertRect(HDC dc, const TRect& r);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF c);
// CLR_INVALID outside the target or the clip region.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF GetPixel(HDC dc, int x, int y);
bool DrawFocusRect(HDC dc, const TRect& r);

// ---------------------------------------------------------------------------
// Blits. Negative widths or heights (destination or source) mirror.
bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
bool StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);
bool PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// Copies src through a monochrome mask: where the mask is 1 (background) the
// destination stays, where it is 0 the source pixel is copied.
bool TransparentStretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                           int srcWidth, int srcHeight, HDC mask, int maskX, int maskY);
// Copies src leaving pixels of the colour `transparent` out.
bool TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, COLORREF transparent);

// Gradient fill of rectangles between two vertices (16-bit channels).
constexpr UINT GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1;
struct TRIVERTEX {
  LONG x = 0;
  LONG y = 0;
  uint16_t Red = 0;
  uint16_t Green = 0;
  uint16_t Blue = 0;
  uint16_t Alpha = 0;
};
struct GRADIENT_RECT {
  UINT UpperLeft = 0;
  UINT LowerRight = 0;
};
// RECT_H varies the colour from left to right, RECT_V from top to bottom. The
// first column (row) is exactly the first vertex's colour; step i of n is
// start + (stop - start) * i / n, truncated.
bool GradientFill(HDC dc, const TRIVERTEX* vertices, UINT vertexCount, const GRADIENT_RECT* rects,
                  UINT rectCount, UINT mode);
// Two-colour gradient over r: mode GRADIENT_FILL_RECT_V from start at the top to
// stop at the bottom, GRADIENT_FILL_RECT_H from left to right. False without a
// canvas or when the fill fails.
bool GradientFillCanvas(TCanvas* canvas, TColor start, TColor stop, const TRect& r, UINT mode);

// ---------------------------------------------------------------------------
// Device-independent bitmaps: a header plus raw rows. Rows are padded to 4
// bytes; a positive biHeight stores the bottom row first (bottom-up), a negative
// one the top row first. BI_RGB only, at 1, 4, 8, 16 (5-5-5), 24 (B, G, R) or
// 32 (B, G, R, x) bits per pixel; palette formats take their colours from the
// table after the header (biClrUsed entries, or all of them when 0).
constexpr DWORD BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  DWORD biCompression = BI_RGB;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};
// Room for the largest colour table, so a BITMAPINFO on the stack can carry any.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};
// Bytes of one DIB row: width x bits rounded up to 32 bits.
int DibRowBytes(int width, int bitsPerPixel);

// A bitmap whose pixels the caller reaches directly through *bits (rows in the
// header's order), selectable into a memory context for drawing. Only
// DIB_RGB_COLORS; no file mapping (section must be null). nullptr on a bad header.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD offset);
// Copies DIB rows to the context without stretching. (xSrc, ySrc) is the
// lower-left corner of the source rectangle in a bottom-up DIB and the
// upper-left one in a top-down DIB; bits holds scan lines startScan ..
// startScan + lines - 1 (counted from the bottom of a bottom-up DIB). Returns
// the number of scan lines given, 0 on failure.
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Stretches a rectangle of DIB rows into the context with the raster operation
// and the context's stretch mode (HALFTONE averages when shrinking). The source
// rectangle is measured as for SetDIBitsToDevice. Returns the number of scan
// lines of the DIB, 0 on failure.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Reads scan lines startScan .. startScan + lines - 1 of a bitmap into bits in
// the format info's header asks (its biHeight sign chooses the row order). With
// bits null, fills in the header (size, bit count, image size) of the bitmap and
// returns its height. Returns the lines copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT lines, void* bits, BITMAPINFO* info, UINT usage);

// ---------------------------------------------------------------------------
// Borders and frame controls in the classic system colours.
bool DrawEdge(HDC dc, TRect& r, UINT edge, UINT flags);
bool DrawFrameControl(HDC dc, TRect& r, UINT type, UINT state);

// The system's stock bitmaps. OBM_CHECKBOXES: 4 x 3 cells of 13 x 13 pixels;
// rows check box, radio button, three-state box; columns normal, checked,
// pushed, pushed and checked. The caller frees the handle (DeleteObject).
constexpr int OBM_CHECKBOXES = 32759;
HBITMAP LoadSystemBitmap(int id);

// ---------------------------------------------------------------------------
// Text with the context's font, text colour, background colour and mode.
bool TextOut(HDC dc, int x, int y, const std::string& text);
// rect (may be null) is filled with ETO_OPAQUE and clips with ETO_CLIPPED.
bool ExtTextOut(HDC dc, int x, int y, UINT options, const TRect* rect, const std::string& text);
bool GetTextExtentPoint32(HDC dc, const std::string& text, TSize& size);
bool GetTextMetrics(HDC dc, TEXTMETRIC& tm);
// Returns the height of the text drawn (with DT_CALCRECT: measured, r adjusted,
// nothing drawn). "&x" underlines x unless DT_NOPREFIX; "&&" is one "&".
int DrawText(HDC dc, const std::string& text, TRect& r, UINT format);
