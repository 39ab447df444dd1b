#pragma once
// Low-level drawing helpers of the control library: transparent glyphs, blit fills,
// gradients and painting a parent's background under a control. They keep no state.
#include "platform/gdi.h"
#include "platform/graphics.h"

class TControl;

enum TGradientDirection {
  gdDiagonalUp, gdDiagonalDown, gdHorizontalEnd, gdHorizontalCenter, gdHorizontalBox, gdVerticalEnd,
  gdVerticalCenter, gdVerticalBox, gdSquareBox, gdBigSquareBox
};

void DrawGlyphTransparent(TCanvas* Canvas, TBitmap* Glyph, const TRect& DestRect, TColor TransparentColor,
                          const TRect& SourceRect);
void RepeatBlitFill(HDC DC, int X0, int Y0, int TotalWidth, int TotalHeight, int StartWidth, int StartHeight,
                    DWORD ROP);
void MirrorBoxBlit(HDC DC, int X0, int Y0, int Width, int Height, DWORD ROP);

// The horizontal styles vary the colour from top to bottom, the vertical ones from left to right.
void PaintGradient(TCanvas* Canvas, const TRect& Rect, TGradientDirection Direction, TColor StartColor,
                   TColor StopColor, int ColorBands);
void PaintGradientBitmap(TCanvas* Canvas, const TRect& Rect, TGradientDirection Direction, TColor StartColor,
                         TColor StopColor, int ColorBands);

// N < 0: a horizontal 8-pixel-high strip with the colour running from left to right (end style);
// N > 0 the same with its centre at N. With N = 0, N2 does the same for a vertical 8-pixel-wide strip
// (N2 = 0 being the centre style with its centre on the first pixel).
void FillLinearGradientStrip(HDC DC, int N, int N2, int Length, TColor StartColor, TColor StopColor,
                             int ColorBands);
// Fills the upper-left quarter of a Width x Height box; F shortens it horizontally, E vertically.
void FillBoxGradient(HDC DC, int Width, int Height, int F, int E, TColor StartColor, TColor StopColor,
                     int ColorBands);
// Width > 0: diagonal up; Width < 0: diagonal down over |Width|.
void FillDiagonalGradient(HDC DC, int Width, int Height, TColor StartColor, TColor StopColor, int ColorBands);

void PaintParentBackgroundDC(TControl* Control, HDC DC, bool InvalidateParent);
void PaintParentBackground(TControl* Control, TCanvas* Canvas, bool InvalidateParent);
