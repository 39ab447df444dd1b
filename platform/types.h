/*
 * Represents positions, sizes, areas and colours as small plain values that compare by content and
 * mostly work in constant expressions. Rectangles are half-open, so a width is a plain difference
 * and two rectangles that touch share no point. Nothing here reorders swapped edges: such a
 * rectangle keeps its values and simply counts as empty. A colour is one 32-bit integer holding
 * either three channel bytes or a flagged index into the system colours. Flagged values must go
 * through ColorToRGB before the channel getters give meaningful numbers.
 */
#pragma once
// Basic value types of the class library: points, sizes, rectangles, colours.
#include <algorithm>
#include <cstdint>

using Byte = uint8_t;
using Word = uint16_t;
using LongWord = uint32_t;
using Cardinal = uint32_t;
using SmallInt = int16_t;
using Integer = int32_t;
using Int64 = int64_t;

struct TPoint {
  int X = 0;
  int Y = 0;
  constexpr TPoint() = default;
  constexpr TPoint(int x, int y) : X(x), Y(y) {}
  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  constexpr TSize() = default;
  constexpr TSize(int w, int h) : cx(w), cy(h) {}
  friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

// Rectangles exclude their right and bottom edges.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  constexpr TRect() = default;
  constexpr TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
  // br is the exclusive corner: the point itself lies outside the rectangle.
  constexpr TRect(TPoint tl, TPoint br) : Left(tl.X), Top(tl.Y), Right(br.X), Bottom(br.Y) {}
  // Goes negative when the edges are swapped: Left 10 and Right 4 give -6. Test IsEmpty before
  // using it as a count or an allocation size.
  constexpr int Width() const { return Right - Left; }
  constexpr int Height() const { return Bottom - Top; }
  constexpr TPoint TopLeft() const { return {Left, Top}; }
  constexpr TPoint BottomRight() const { return {Right, Bottom}; }
  // Swapped edges count as empty too, not just equal ones.
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // For the rectangle 0, 0, 10, 10 the point (9, 9) is inside and (10, 9) is not. An empty
  // rectangle contains no point.
  constexpr bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

constexpr TPoint Point(int x, int y) { return {x, y}; }
constexpr TRect Rect(int l, int t, int r, int b) { return {l, t, r, b}; }
// Takes a size where Rect takes edges: Bounds(5, 5, 10, 20) has Right 15 and Bottom 25. The sums
// are plain int additions, so the caller keeps them in range.
constexpr TRect Bounds(int l, int t, int w, int h) { return {l, t, l + w, t + h}; }
constexpr bool PtInRect(const TRect& r, TPoint p) { return r.Contains(p); }
constexpr bool IsRectEmpty(const TRect& r) { return r.IsEmpty(); }
// Intersection; returns false (and an all-zero rectangle) when they do not overlap.
bool IntersectRect(TRect& dst, const TRect& a, const TRect& b);
// Smallest rectangle holding both; empty inputs are ignored.
bool UnionRect(TRect& dst, const TRect& a, const TRect& b);
void OffsetRect(TRect& r, int dx, int dy);
void InflateRect(TRect& r, int dx, int dy);

// TColor: 0x00BBGGRR for plain colours; 0x80000000 | index for system colours;
// clNone and clDefault are markers.
using TColor = int32_t;
using TColorRef = uint32_t;

// Channels are masked, not clamped: 256 becomes 0 and -1 becomes 255. Red sits in the low byte, so
// RGB(255, 128, 0) is 0x0080FF. The high byte stays 0, which keeps the result apart from system
// colours and the markers.
constexpr TColor RGB(int r, int g, int b) {
  return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
// Reads the low byte whatever kind of colour it gets. For an unresolved clBtnFace (0x8000000F) it
// returns 15, the index, and not an amount of red.
constexpr int GetRValue(TColorRef c) { return int(c & 0xFF); }
constexpr int GetGValue(TColorRef c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(TColorRef c) { return int((c >> 16) & 0xFF); }

// The flag is the sign bit, so system colours are negative as TColor while plain colours and both
// markers are positive.
constexpr TColor clSystemColor = TColor(0x80000000u);
constexpr TColor sysColor(int index) { return TColor(0x80000000u | unsigned(index)); }

// The values are table indexes and must not be renumbered; 25 is left out. The names at the end
// are aliases, so a switch cannot list both COLOR_BTNFACE and COLOR_3DFACE.
enum SysColorIndex {
  COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30,
  COLOR_3DFACE = COLOR_BTNFACE, COLOR_3DSHADOW = COLOR_BTNSHADOW, COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT,
  COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT, COLOR_BTNHILIGHT = COLOR_BTNHIGHLIGHT, COLOR_DESKTOP = COLOR_BACKGROUND
};

// Written blue first: 0x0000FF is red and 0xFF0000 is blue. clLtGray equals clSilver and clDkGray
// equals clGray, so a comparison cannot tell them apart.
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                 clLtGray = 0xC0C0C0, clDkGray = 0x808080, clMoneyGreen = 0xC0DCC0,
                 clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;
// Has bits set above the three channels, so RGB can never produce it. Compare with it before
// resolving, because afterwards it looks like black.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// These hold an index, not a colour. clScrollBar has index 0 and therefore equals clSystemColor
// itself.
constexpr TColor clScrollBar = sysColor(COLOR_SCROLLBAR), clBackground = sysColor(COLOR_BACKGROUND),
                 clActiveCaption = sysColor(COLOR_ACTIVECAPTION),
                 clInactiveCaption = sysColor(COLOR_INACTIVECAPTION), clMenu = sysColor(COLOR_MENU),
                 clWindow = sysColor(COLOR_WINDOW), clWindowFrame = sysColor(COLOR_WINDOWFRAME),
                 clMenuText = sysColor(COLOR_MENUTEXT), clWindowText = sysColor(COLOR_WINDOWTEXT),
                 clCaptionText = sysColor(COLOR_CAPTIONTEXT), clActiveBorder = sysColor(COLOR_ACTIVEBORDER),
                 clInactiveBorder = sysColor(COLOR_INACTIVEBORDER), clAppWorkSpace = sysColor(COLOR_APPWORKSPACE),
                 clHighlight = sysColor(COLOR_HIGHLIGHT), clHighlightText = sysColor(COLOR_HIGHLIGHTTEXT),
                 clBtnFace = sysColor(COLOR_BTNFACE), clBtnShadow = sysColor(COLOR_BTNSHADOW),
                 clGrayText = sysColor(COLOR_GRAYTEXT), clBtnText = sysColor(COLOR_BTNTEXT),
                 clInactiveCaptionText = sysColor(COLOR_INACTIVECAPTIONTEXT),
                 clBtnHighlight = sysColor(COLOR_BTNHIGHLIGHT), cl3DDkShadow = sysColor(COLOR_3DDKSHADOW),
                 cl3DLight = sysColor(COLOR_3DLIGHT), clInfoText = sysColor(COLOR_INFOTEXT),
                 clInfoBk = sysColor(COLOR_INFOBK), clHotLight = sysColor(COLOR_HOTLIGHT),
                 clGradientActiveCaption = sysColor(COLOR_GRADIENTACTIVECAPTION),
                 clGradientInactiveCaption = sysColor(COLOR_GRADIENTINACTIVECAPTION),
                 clMenuHighlight = sysColor(COLOR_MENUHILIGHT), clMenuBar = sysColor(COLOR_MENUBAR);

// The classic Windows default value of a system colour (index 0..30); 0 for unknown indexes.
TColorRef GetSysColor(int index);
// Resolves a system colour through the fixed classic table; plain colours pass unchanged
// (their high byte cleared). clNone and clDefault resolve to black.
TColorRef ColorToRGB(TColor c);
