// Painting TVaradIvView: the back buffer composed only when something changed
// and copied to the window for the part that needs it, the navigator's shaded
// copy, the polygon rubber band, the version text and the hint box; and the
// background styles with the wallpaper, the chessboard and the gradient.
#include <algorithm>
#include <cstring>

#include "imaging/io/ieds.h"
#include "imaging/io/varadivio.h"
#include "imaging/view/varadivview.h"
#include "imaging/view/varadivview/internal.h"
#include "platform/gdi.h"
#include "platform/regions.h"
#include "platform/windows.h"

// ---------------------------------------------------------------------------
// Paint

TRect TVaradIvView::refreshRect(const TRect& Clip) {
  TRect r = Clip;
  // A clip rectangle with no right or bottom edge stands for the whole area.
  if (r.Right == 0 || r.Bottom == 0) {
    r.Right = GetDisplayWidth();
    r.Bottom = GetDisplayHeight();
  }
  return r;
}

void TVaradIvView::Paint() {
  if (!HandleAllocated()) return;
  const int dw = GetDisplayWidth(), dh = GetDisplayHeight();
  if (!((HasParentWindow() && dw > 0 && dh > 0) || DisplaySizeIsControlSize)) return;
  TCanvas* canvas = Canvas();
  // In the designer the background is drawn and nothing else: no back buffer, handlers or
  // selection.
  if (ComponentState.Contains(csDesigning)) {
    IEDrawBackground(ComponentState, canvas, nullptr, wallPaperStyle_, wallPaper_, GradientEndColor,
                     chessboardBrushStyle_, chessboardSize_, TRect(), TRect(0, 0, Width(), Height()), Background(),
                     backgroundStyle_);
    return;
  }
  try {
    // A lock holds back the composing and copying of the picture, while the selection and OnPaint
    // below still run.
    if (paintLock_ == 0) {
      const TRect r = fullRepaint_ ? TRect(0, 0, dw, dh) : refreshRect(canvas->ClipRect());
      PaintBackBuffer(r);
      if (OnDrawCanvas) OnDrawCanvas(this, canvas, TRect(0, 0, dw, dh));
    }
    fullRepaint_ = false;
    // The order sets what lies on top: picture, OnDrawCanvas, selection, then whatever OnPaint
    // draws.
    if (!rectangleMovePending_) DrawSelection(this);
    if (OnPaint) OnPaint(this);
  } catch (...) {
    // A failing picture must not take the window's painting down with it.
  }
  // Outside the try block, so the version text and the hint appear even when the picture failed.
  if (drawVersion_) DrawVersionInfo();
  if (!HintText.empty() && EnableInteractionHints) {
    int x = HintX, y = HintY;
    IEDrawInteractionHint(canvas, x, y, HintTemplate, HintText);
  }
  TRect source, dest;
  if (TIEDirectShow* video = shownVideo(source, dest)) video->SetVideoPosition(source, dest);
  if (ownedByComponent_ && cursorPending_) {
    cursorPending_ = false;
    TControl::SetCursor(userCursor_);
  }
}

TIEDirectShow* TVaradIvView::shownVideo(TRect& Source, TRect& Dest) {
  TIEDirectShow* video = io_ ? io_->DirectShow : nullptr;
  TIELayer* layer = CurrentLayer();
  // Source and Dest are filled in on success alone, so a caller must test the result before using
  // them.
  if (!video || !layer || video->GetState() != State_Running) return nullptr;
  int32_t vw = 0, vh = 0;
  video->GetNativeVideoSize(vw, vh);
  const int bw = layer->Bitmap->GetWidth(), bh = layer->Bitmap->GetHeight();
  if (vw <= 0 || vh <= 0 || bw <= 0 || bh <= 0) return nullptr;
  // The layer shows part of its bitmap; the same part of the video, scaled by
  // bitmap size / video size, goes where the layer was drawn.
  const double fx = double(bw) / vw, fy = double(bh) / vh;
  const TIELayer::Area& s = layer->DrawnSourceRect;
  const TIELayer::Area& d = layer->DrawnRect;
  // For a bitmap 400 wide and a video 800 wide, fx is 0.5, and a layer showing bitmap columns 100
  // to 300 takes video columns 200 to 600. The right and bottom edges are summed in 64 bits, so a
  // large position plus size cannot overflow.
  Source = TRect(ie::view::truncInt(s.X / fx), ie::view::truncInt(s.Y / fy),
                 ie::view::truncInt((int64_t(s.X) + s.Width) / fx), ie::view::truncInt((int64_t(s.Y) + s.Height) / fy));
  Dest = TRect(d.X, d.Y, d.X + d.Width, d.Y + d.Height);
  return video;
}

void TVaradIvView::PaintBackBuffer(const TRect& Rect) {
  if (!HasParentWindow() && !DisplaySizeIsControlSize) return;
  if (!backBuffer_) return;
  const int dw = GetDisplayWidth(), dh = GetDisplayHeight();
  if (dw <= 0 || dh <= 0) return;
  // A new allocation loses the composed picture, so a size change also marks the buffer dirty.
  if (backBuffer_->GetWidth() != dw || backBuffer_->GetHeight() != dh) {
    backBuffer_->Allocate(dw, dh, ie24RGB);
    backBufferDirty_ = true;
  }
  // A clean buffer goes straight to the copy below, so uncovering the window costs no new
  // composing of the layers.
  if (backBufferDirty_) {
    PaintLayersTo(backBuffer_, true, true, &Rect);
    if (OnDrawBackBuffer) OnDrawBackBuffer(this, backBuffer_);
    backBufferDirty_ = false;
  }
  BITMAPINFOHEADER& header = dibHeader_.bmiHeader;
  // Filled in anew on each call, so it follows the buffer's size and format. The positive height
  // stands for rows stored bottom first; copyBackBuffer relies on that.
  header = BITMAPINFOHEADER{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = dw;
  header.biHeight = dh;
  header.biPlanes = 1;
  header.biBitCount = backBuffer_->GetPixelFormat() == ie1g ? 1 : 24;
  header.biCompression = BI_RGB;
  // Black and white, the two colours a 1-bit buffer's pixels refer to.
  dibHeader_.bmiColors[0] = RGBQUAD{};
  dibHeader_.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
  TCanvas* canvas = Canvas();
  if (!canvas) return;
  TRect source, dest;
  if (shownVideo(source, dest)) {
    // The video renderer draws there itself.
    ExcludeClipRect(canvas, dest.Left, dest.Top, dest.Right, dest.Bottom);
  }
  // The rectangle may be larger than the drawing area, so the size copied is limited to it.
  const int w = std::min(Rect.Width(), dw), h = std::min(Rect.Height(), dh);
  if (w > 0 && h > 0) copyBackBuffer(canvas, Rect.Left, Rect.Top, w, h);
  if (polygonInProgress_ && !lassoInProgress_ && !polygon_.Points.empty() &&
      polygon_.Points.back().X != TIESelectionPolygon::kBreak) {
    // The rubber band from the last placed point to the mouse, drawn inverted.
    const TPoint last = polygonScreenPoint(polygon_.Points.back());
    TPen* pen = canvas->Pen();
    const TPenMode mode = pen->Mode();
    // pmNot inverts what is under the line, which keeps it visible on any mid-free picture and
    // lets a second drawing remove it. The pen's mode is put back afterwards because later drawing
    // shares the pen.
    pen->SetMode(pmNot);
    pen->SetStyle(psSolid);
    pen->SetWidth(1);
    canvas->MoveTo(lastMouse_.X, lastMouse_.Y);
    canvas->LineTo(last.X, last.Y);
    pen->SetMode(mode);
  }
  if (windowSerial_ != copyWindowSerial_) {
    // The window was made again: the video must follow it.
    if (copyWindowSerial_ != 0 && io_) io_->UpdateDirectShowWindow();
    copyWindowSerial_ = windowSerial_;
  }
}

void TVaradIvView::copyBackBuffer(TCanvas* canvas, int x, int y, int w, int h) {
  TCanvas* source = backBuffer_->GetCanvas();
  TBitmap* rows = backBuffer_->GetTBitmap();
  // Both the canvas and the bitmap behind the buffer are needed, since the routes below use one or
  // the other.
  if (!source || !rows) return;
  const BITMAPINFOHEADER& header = dibHeader_.bmiHeader;
  if ((ForceDrawDib || IEScreenBitsPerPixel <= 8) && !IERemoteSession &&
      rows->RowBytes() == DibRowBytes(header.biWidth, header.biBitCount) && rows->Height() == header.biHeight) {
    // The kept header describes bottom-up rows; rows kept top row first are
    // handed over as such (a negative height), the source rectangle then
    // counting from the top.
    BITMAPINFO info{};
    info.bmiHeader = header;
    info.bmiColors[0] = dibHeader_.bmiColors[0];
    info.bmiColors[1] = dibHeader_.bmiColors[1];
    // Source rows count from the bottom here: with height 100, y 10 and h 20, sy is 70. For rows
    // kept top first it is y itself, 10.
    int sy = header.biHeight - y - h;
    if (!rows->BottomUp()) {
      info.bmiHeader.biHeight = -header.biHeight;
      sy = y;
    }
    lastBufferCopy_ = BufferCopy::drawDib;
    IEDrawDibDraw(drawDib_, canvas, x, y, w, h, &info.bmiHeader, rows->Bits(), x, sy, w, h, 0);
  } else if (IEScreenBitsPerPixel < 24 && !IERemoteSession) {
    lastBufferCopy_ = BufferCopy::halftone;
    // The halftone mode acts on stretching calls alone, which is why StretchBlt is used although
    // source and target have the same size.
    SetStretchBltMode(canvas, HALFTONE);
    StretchBlt(canvas, x, y, w, h, source, x, y, w, h, SRCCOPY);
  } else if (isNavigator_ && (navigatorOptions_ & 2) && navigatorOwner_) {
    // Outside the main view's visible part (inside the image) is darkened.
    lastBufferCopy_ = BufferCopy::shaded;
    // The darkening is done on a copy, so the back buffer stays unshaded and can be used again
    // when the main view scrolls.
    TIEBitmap shaded;
    shaded.Location = ieTBitmap;
    if (!shaded.Allocate(backBuffer_->GetWidth(), backBuffer_->GetHeight(), ie24RGB)) return;
    TCanvas* sc = shaded.GetCanvas();
    BitBlt(sc, x, y, w, h, source, x, y, SRCCOPY);
    const TIELayer::Area& d = CurrentLayer() ? CurrentLayer()->DrawnRect : TIELayer::Area{};
    TVaradIvView* main = navigatorOwner_;
    // The main view's visible corners go through two conversions: its own screen to bitmap, then
    // this navigator's bitmap to screen. That holds whatever zoom each of the two views has.
    const int x1 = XBmp2Scr(main->XScr2Bmp(main->DisplayOffsetX()));
    const int y1 = YBmp2Scr(main->YScr2Bmp(main->DisplayOffsetY()));
    const int x2 = XBmp2Scr(main->XScr2Bmp(main->DisplayOffsetX() + main->ExtentX()));
    const int y2 = YBmp2Scr(main->YScr2Bmp(main->DisplayOffsetY() + main->ExtentY()));
    IEShadeOutsideRect(sc, d.X, d.Y, d.Width, d.Height, x1, y1, x2, y2);
    BitBlt(canvas, x, y, w, h, sc, x, y, SRCCOPY);
  } else {
    lastBufferCopy_ = BufferCopy::plain;
    BitBlt(canvas, x, y, w, h, source, x, y, SRCCOPY);
  }
}

TBitmap* TVaradIvView::GetBackBufferBitmap() { return backBuffer_ ? backBuffer_->GetTBitmap() : nullptr; }

void TVaradIvView::DrawBackgroundTo(TCanvas* Canvas_) {
  // Passes no bitmap and an empty image rectangle, so the styles that frame or shadow an image
  // leave that part out.
  IEDrawBackground(ComponentState, Canvas_, nullptr, wallPaperStyle_, wallPaper_, GradientEndColor,
                   chessboardBrushStyle_, chessboardSize_, TRect(), TRect(0, 0, Width(), Height()), Background(),
                   backgroundStyle_);
}

void TVaradIvView::DrawVersionInfo() {
  TCanvas* canvas = Canvas();
  if (!canvas) return;
  canvas->Font()->SetColor(clBlack);
  // A clear brush keeps the text from painting a box behind itself; it is set back to solid for
  // later drawing.
  canvas->Brush()->SetStyle(bsClear);
  canvas->TextOut(2, 2, std::string("VaradIv ") + IEVersion);
  canvas->Brush()->SetStyle(bsSolid);
}

// ---------------------------------------------------------------------------
// Backgrounds

namespace {
// Inverts the three colour bytes and masks off the fourth: white becomes black, while a middle
// grey 0x808080 becomes 0x7F7F7F, hardly different.
TColorRef complement(TColor c) { return ~ColorToRGB(c) & 0xFFFFFF; }

void fillArea(TCanvas* canvas, const TRect& area, TColor color, TBrushStyle style, TBitmap* bitmap = nullptr) {
  if (bitmap && style == bsSolid && bitmap->PixelFormat() == pf24bit) {
    // A plain colour over a 24-bit bitmap goes straight into its rows (within the clip).
    const TColorRef c = ColorToRGB(color);
    // 24-bit rows store blue first, then green and red.
    const uint8_t px[3] = {uint8_t(GetBValue(c)), uint8_t(GetGValue(c)), uint8_t(GetRValue(c))};
    TRect clip;
    GetClipBox(canvas, clip);
    // Writing into rows bypasses the canvas and its clipping, so the area is cut to the bitmap and
    // the clip box by hand.
    const int x0 = std::max({area.Left, 0, clip.Left}), x1 = std::min({area.Right, bitmap->Width(), clip.Right});
    const int y0 = std::max({area.Top, 0, clip.Top}), y1 = std::min({area.Bottom, bitmap->Height(), clip.Bottom});
    if (x0 >= x1) return;
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = bitmap->ScanLine(y) + 3 * size_t(x0);
      // The first row is written pixel by pixel and the later ones are copied from it.
      if (y > y0) {
        std::memcpy(p, bitmap->ScanLine(y0) + 3 * size_t(x0), 3 * size_t(x1 - x0));
        continue;
      }
      for (int x = x0; x < x1; ++x, p += 3) p[0] = px[0], p[1] = px[1], p[2] = px[2];
    }
    return;
  }
  TBrush* brush = canvas->Brush();
  brush->SetColor(color);
  brush->SetStyle(style);
  canvas->FillRect(area);
  brush->SetStyle(bsSolid);
}

// Cells of Size pixels alternating in both directions from the area's corner.
void chessboard(TCanvas* canvas, TBitmap* bitmap, const TRect& area, int size, TBrushStyle style, TColor color) {
  // A size of 0 would divide by zero in the row route and never advance in the canvas route.
  if (size <= 0 || area.IsEmpty()) return;
  if (bitmap && style == bsSolid && bitmap->PixelFormat() == pf24bit) {
    // Written straight into the rows: the corner cell has the colour itself.
    const TColorRef a = ColorToRGB(color), b = complement(color);
    const uint8_t ca[3] = {uint8_t(GetBValue(a)), uint8_t(GetGValue(a)), uint8_t(GetRValue(a))};
    const uint8_t cb[3] = {uint8_t(GetBValue(b)), uint8_t(GetGValue(b)), uint8_t(GetRValue(b))};
    TRect clip;
    GetClipBox(canvas, clip);
    // Rows and columns both stay inside the bitmap (and the clip): a row
    // below the bitmap is left out rather than written over its last row.
    const int x0 = std::max({area.Left, 0, clip.Left}), x1 = std::min({area.Right, bitmap->Width(), clip.Right});
    const int y0 = std::max({area.Top, 0, clip.Top}), y1 = std::min({area.Bottom, bitmap->Height(), clip.Bottom});
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = bitmap->ScanLine(y);
      const int cy = (y - area.Top) / size;
      for (int x = x0; x < x1; ++x) {
        // The parity of column plus row picks the colour, counted from the area's corner. With
        // size 8, the pixel at (8, 0) from the corner is in cell 1 + 0 and gets the complement;
        // (8, 8) gives 2 and the colour itself.
        const uint8_t* c = ((cy + (x - area.Left) / size) % 2 == 0) ? ca : cb;
        uint8_t* p = row + 3 * size_t(x);
        p[0] = c[0], p[1] = c[1], p[2] = c[2];
      }
    }
    return;
  }
  // Through the canvas: the corner cell has the complement.
  TBrush* brush = canvas->Brush();
  brush->SetStyle(style);
  for (int y = area.Top, cy = 0; y < area.Bottom; y += size, ++cy) {
    for (int x = area.Left, cx = 0; x < area.Right; x += size, ++cx) {
      brush->SetColor((cx + cy) % 2 == 0 ? TColor(complement(color)) : color);
      // Cells at the right and bottom are cut at the area's edge when its size is no multiple of
      // the cell's.
      canvas->FillRect(TRect(x, y, std::min(x + size, area.Right), std::min(y + size, area.Bottom)));
    }
  }
  brush->SetStyle(bsSolid);
}

void wallpaper(TCanvas* canvas, TIEWallPaperStyle style, TPicture* picture, const TRect& area) {
  // An empty graphic must stop here, because a zero width or height would keep the tile loops from
  // advancing.
  if (!picture || !picture->Graphic() || picture->Graphic()->Empty()) return;
  const TGraphic* g = picture->Graphic();
  const int w = area.Width(), h = area.Height();
  switch (style) {
    case iewoNormal: canvas->Draw(0, 0, g); break;
    case iewoStretch: canvas->StretchDraw(TRect(0, 0, w, h), g); break;
    case iewoTile:
      for (int y = 0; y < h; y += g->Height())
        for (int x = 0; x < w; x += g->Width()) canvas->Draw(x, y, g);
      break;
  }
}
}  // namespace

void IEDrawBackground(TComponentState ComponentState, TCanvas* Canvas, TBitmap* Bitmap,
                      TIEWallPaperStyle WallPaperStyle, TPicture* WallPaper, TColor GradientEndColor,
                      TBrushStyle ChessboardBrushStyle, int32_t ChessboardSize, const TRect& ImageRect,
                      const TRect& AreaRect, TColor Color, TIEBackgroundStyle Style) {
  if (!Canvas) return;
  const bool designing = ComponentState.Contains(csDesigning);
  // Frames and shadows need an image of at least 2 by 2; a smaller or empty rectangle gets the
  // plain background.
  const bool bigImage = ImageRect.Width() >= 2 && ImageRect.Height() >= 2;
  // Indexed by the numeric value of Style, so it must keep the order of the first seven styles in
  // the enum.
  static constexpr TBrushStyle kHatch[] = {bsSolid, bsHorizontal, bsVertical, bsFDiagonal,
                                           bsBDiagonal, bsCross, bsDiagCross};
  switch (Style) {
    case iebsSolid:
    case iebsHorizontal:
    case iebsVertical:
    case iebsFDiagonal:
    case iebsBDiagonal:
    case iebsCross:
    case iebsDiagCross: fillArea(Canvas, AreaRect, Color, kHatch[int(Style)], Bitmap); break;
    case iebsDiagonals: {
      fillArea(Canvas, AreaRect, Color, bsSolid, Bitmap);
      TPen* pen = Canvas->Pen();
      pen->SetColor(TColor(complement(Color)));
      pen->SetStyle(psSolid);
      pen->SetMode(pmCopy);
      pen->SetWidth(1);
      Canvas->MoveTo(AreaRect.Left, AreaRect.Top);
      Canvas->LineTo(AreaRect.Right, AreaRect.Bottom);
      Canvas->MoveTo(AreaRect.Right, AreaRect.Top);
      Canvas->LineTo(AreaRect.Left, AreaRect.Bottom);
      break;
    }
    case iebsChessboard:
      chessboard(Canvas, Bitmap, AreaRect, ChessboardSize, ChessboardBrushStyle, Color);
      break;
    case iebsCropped:
      if (designing) {
        fillArea(Canvas, AreaRect, Color, bsSolid);
        break;
      }
      fillArea(Canvas, AreaRect, clBtnFace, bsSolid);
      if (bigImage) {
        // The sunken edge lies two pixels outside the image, so it does not cover the picture.
        TRect edge(ImageRect.Left - 2, ImageRect.Top - 2, ImageRect.Right + 2, ImageRect.Bottom + 2);
        DrawEdge(Canvas, edge, EDGE_SUNKEN, BF_RECT);
      }
      break;
    case iebsCropShadow:
      fillArea(Canvas, AreaRect, Color, bsSolid, Bitmap);
      if (!designing && bigImage) {
        IEDrawCropShadowRight(Canvas, Bitmap, ImageRect.Left, ImageRect.Top, ImageRect.Right, ImageRect.Bottom);
        IEDrawCropShadowBottom(Canvas, Bitmap, ImageRect.Left, ImageRect.Top, ImageRect.Right, ImageRect.Bottom);
      }
      break;
    case iebsGradient: IEGradientFillRect(AreaRect, Canvas, Color, true, GradientEndColor); break;
    case iebsSoftShadow:
      if (designing) {
        fillArea(Canvas, AreaRect, Color, bsSolid);
      } else if (Bitmap) {
        fillArea(Canvas, AreaRect, Color, bsSolid, Bitmap);
        // The soft shadow is written into the bitmap itself, which is why this style needs one,
        // and it must follow the fill that would erase it.
        if (bigImage) IEDrawSoftShadow(Bitmap, ImageRect.Left, ImageRect.Top, ImageRect.Right, ImageRect.Bottom);
      }
      break;
    case iebsPhotoLike: {
      fillArea(Canvas, AreaRect, TColor(0xB0B0B0), bsSolid);
      TPen* pen = Canvas->Pen();
      pen->SetColor(clBlack);
      pen->SetStyle(psSolid);
      pen->SetMode(pmCopy);
      pen->SetWidth(1);
      TBrush* brush = Canvas->Brush();
      // With a clear brush Rectangle draws just the outline, one pixel outside the image, and
      // leaves the inside to the chessboard.
      brush->SetStyle(bsClear);
      Canvas->Rectangle(ImageRect.Left - 1, ImageRect.Top - 1, ImageRect.Right + 1, ImageRect.Bottom + 1);
      brush->SetStyle(bsSolid);
      chessboard(Canvas, Bitmap, ImageRect, ChessboardSize, ChessboardBrushStyle, Color);
      break;
    }
  }
  // Drawn last, so a wallpaper lies over whichever style was chosen; without a picture this does
  // nothing.
  wallpaper(Canvas, WallPaperStyle, WallPaper, AreaRect);
}

bool IELoadGradientFill() { return true; }

bool IEGradientFillRect(const TRect& Rect, TCanvas* DC, TColor StartColor, bool Vertical, TColor EndColor) {
  if (!DC || !IELoadGradientFill()) return false;
  // Vertical means the colour changes from top to bottom, StartColor being at the top; otherwise
  // it runs from left to right.
  return GradientFillCanvas(DC, StartColor, EndColor, Rect, Vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}
