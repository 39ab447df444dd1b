#pragma once
// Graphics objects of the window toolkit layer: GDI-style handles, fonts, pens,
// brushes, bitmaps with their pixel formats, and the canvas that draws on them.
//
// A canvas is also the device context: HDC is a TCanvas pointer, and the plain
// GDI functions of platform/gdi.h work on the same state the canvas uses.
// Pixel work (bitmaps, scan lines, lines, rectangles, polygons, regions, blits)
// needs no running application; only text drawing and measuring does.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/types.h"

VEP_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
VEP_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)

using COLORREF = TColorRef;
using UINT = unsigned int;
using DWORD = uint32_t;
using LONG = int32_t;

// ---------------------------------------------------------------------------
// Handles. Every pen, brush, font, bitmap and region handle is an HGDIOBJ;
// a stale or foreign handle is detected and refused, never dereferenced.
struct GdiObject;
using HGDIOBJ = GdiObject*;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HRGN = HGDIOBJ;
using HPALETTE = HGDIOBJ;

class TCanvas;
class TBitmap;
using HDC = TCanvas*;

// Object kinds (GetObjectType).
constexpr int OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_REGION = 8,
              OBJ_MEMDC = 10;

// Pen styles (LOGPEN).
constexpr UINT PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
               PS_INSIDEFRAME = 6, PS_USERSTYLE = 7, PS_ALTERNATE = 8, PS_STYLE_MASK = 0xF;
// Geometric pens (ExtCreatePen): end caps and joins of wide lines.
constexpr UINT PS_ENDCAP_ROUND = 0x000, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200, PS_ENDCAP_MASK = 0xF00,
               PS_JOIN_ROUND = 0x0000, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000, PS_JOIN_MASK = 0xF000,
               PS_COSMETIC = 0x00000, PS_GEOMETRIC = 0x10000, PS_TYPE_MASK = 0xF0000;
// Brush styles and hatches (LOGBRUSH).
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = BS_NULL, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;

// lopnStyle holds the style with its cap, join and type bits; a pen of width
// above 1 is geometric (round caps and joins unless its style says otherwise).
struct LOGPEN {
  UINT lopnStyle = PS_SOLID;
  TPoint lopnWidth{1, 0};
  COLORREF lopnColor = 0;
  // PS_USERSTYLE: lengths of dash, gap, dash, ... in pixels.
  std::vector<DWORD> lopnDashes;
};

struct LOGBRUSH {
  UINT lbStyle = BS_SOLID;
  COLORREF lbColor = 0;
  int lbHatch = 0;
};

constexpr int FW_DONTCARE = 0, FW_NORMAL = 400, FW_BOLD = 700;
constexpr uint8_t ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2;
constexpr uint8_t OUT_DEFAULT_PRECIS = 0, CLIP_DEFAULT_PRECIS = 0, DEFAULT_QUALITY = 0,
                  NONANTIALIASED_QUALITY = 3, ANTIALIASED_QUALITY = 4;
constexpr uint8_t DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2;

// A font description. lfHeight < 0 is the character (em) height in pixels,
// > 0 the cell height, 0 the default; escapement is in tenths of a degree,
// counter-clockwise.
struct LOGFONT {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = FW_NORMAL;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = DEFAULT_CHARSET;
  uint8_t lfOutPrecision = OUT_DEFAULT_PRECIS;
  uint8_t lfClipPrecision = CLIP_DEFAULT_PRECIS;
  uint8_t lfQuality = DEFAULT_QUALITY;
  uint8_t lfPitchAndFamily = DEFAULT_PITCH;
  std::string lfFaceName;
};

constexpr uint8_t TMPF_FIXED_PITCH = 1, TMPF_VECTOR = 2, TMPF_TRUETYPE = 4;

struct TEXTMETRIC {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  uint8_t tmItalic = 0;
  uint8_t tmUnderlined = 0;
  uint8_t tmStruckOut = 0;
  // Note: TMPF_FIXED_PITCH set means a *variable* pitch font, as in GDI.
  uint8_t tmPitchAndFamily = 0;
  uint8_t tmCharSet = 0;
};

struct PALETTEENTRY {
  uint8_t peRed = 0;
  uint8_t peGreen = 0;
  uint8_t peBlue = 0;
  uint8_t peFlags = 0;
  friend bool operator==(const PALETTEENTRY&, const PALETTEENTRY&) = default;
};

// ---------------------------------------------------------------------------
// Class-library enumerations.
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of TFontStyle values.
struct TFontStyles {
  uint8_t Bits = 0;
  constexpr TFontStyles() = default;
  constexpr TFontStyles(TFontStyle s) : Bits(uint8_t(1u << s)) {}
  constexpr bool Contains(TFontStyle s) const { return (Bits >> s) & 1u; }
  constexpr TFontStyles& Include(TFontStyle s) { Bits |= uint8_t(1u << s); return *this; }
  constexpr TFontStyles& Exclude(TFontStyle s) { Bits &= uint8_t(~(1u << s)); return *this; }
  constexpr bool Empty() const { return Bits == 0; }
  friend constexpr TFontStyles operator|(TFontStyles a, TFontStyles b) { TFontStyles r; r.Bits = a.Bits | b.Bits; return r; }
  friend constexpr bool operator==(TFontStyles, TFontStyles) = default;
};
constexpr TFontStyles operator|(TFontStyle a, TFontStyle b) { return TFontStyles(a) | TFontStyles(b); }

enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = uint8_t;
using TFontName = std::string;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
// Binary raster operations of a pen, in the class library's order.
enum TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TBitmapHandleType { bmDIB, bmDDB };
enum TTransparentMode { tmAuto, tmFixed };
using TCopyMode = int32_t;

// Screen resolution of the layer: 96 dots per inch, 32 bits per pixel.
constexpr int kScreenPixelsPerInch = 96;

// ---------------------------------------------------------------------------
// Graphics objects. Each setter does nothing when the value is unchanged and
// fires OnChange otherwise. Handle() gives a GDI handle describing the
// current attributes (owned by the object); SetHandle copies a handle's
// attributes in.
class TGraphicsObject : public TPersistent {
 public:
  TNotifyEvent OnChange;
 protected:
  void Changed();
};

class TFont : public TGraphicsObject {
 public:
  TFont();
  ~TFont() override;
  void Assign(const TPersistent* Source) override;

  const TFontName& Name() const { return log_.lfFaceName; }
  void SetName(const TFontName& v);
  // Points at kScreenPixelsPerInch; Size and Height describe the same value.
  int Size() const;
  void SetSize(int v);
  int Height() const { return log_.lfHeight; }
  void SetHeight(int v);
  TFontStyles Style() const;
  void SetStyle(TFontStyles v);
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  TFontPitch Pitch() const;
  void SetPitch(TFontPitch v);
  TFontCharset Charset() const { return log_.lfCharSet; }
  void SetCharset(TFontCharset v);
  // Tenths of a degree, counter-clockwise.
  int Orientation() const { return log_.lfEscapement; }
  void SetOrientation(int v);
  int PixelsPerInch() const { return kScreenPixelsPerInch; }

  HFONT Handle() const;
  void SetHandle(HFONT h);
  const LOGFONT& LogFont() const { return log_; }
  void SetLogFont(const LOGFONT& lf);

 private:
  void dropHandle() const;
  LOGFONT log_;
  TColor color_ = clWindowText;
  mutable HFONT handle_ = nullptr;
};

class TPen : public TGraphicsObject {
 public:
  TPen();
  ~TPen() override;
  void Assign(const TPersistent* Source) override;

  TColor Color() const { return color_; }
  void SetColor(TColor v);
  int Width() const { return width_; }
  void SetWidth(int v);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle v);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode v);

  HPEN Handle() const;
  void SetHandle(HPEN h);

 private:
  void dropHandle() const;
  TColor color_ = clBlack;
  int width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
  mutable HPEN handle_ = nullptr;
};

class TBrush : public TGraphicsObject {
 public:
  TBrush();
  ~TBrush() override;
  void Assign(const TPersistent* Source) override;

  TColor Color() const { return color_; }
  void SetColor(TColor v);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle v);
  // An 8 x 8 (or larger, tiled) pattern; the brush copies it, so the caller keeps
  // ownership and may free it at once. nullptr removes the pattern.
  TBitmap* Bitmap() const { return bitmap_.get(); }
  void SetBitmap(const TBitmap* v);

  HBRUSH Handle() const;
  void SetHandle(HBRUSH h);

 private:
  void dropHandle() const;
  TColor color_ = clWhite;
  TBrushStyle style_ = bsSolid;
  std::unique_ptr<TBitmap> bitmap_;
  mutable HBRUSH handle_ = nullptr;
};

// ---------------------------------------------------------------------------
class TGraphic : public TPersistent {
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetWidth(int v) = 0;
  virtual void SetHeight(int v) = 0;
  virtual bool Empty() const = 0;
  bool Transparent() const { return transparent_; }
  virtual void SetTransparent(bool v);
  // Set by every change; setting it True also fires OnChange (so a view of the
  // graphic repaints).
  bool Modified() const { return modified_; }
  void SetModified(bool v);
  TNotifyEvent OnChange;

  // Draws the whole graphic stretched into Rect of the canvas.
  virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;

 protected:
  void Changed();
  bool transparent_ = false;
  bool modified_ = false;
};

// A bitmap in one of the pixel formats, rows top first and each row padded to a
// multiple of 4 bytes. Byte layouts: pf1bit one bit per pixel, most significant
// bit first; pf4bit high nibble first; pf8bit one palette index; pf15bit a
// little-endian word 0RRRRRGGGGGBBBBB; pf16bit RRRRRGGGGGGBBBBB; pf24bit B, G, R;
// pf32bit and pfDevice B, G, R, x. Only pf1bit, pf4bit and pf8bit have a palette.
class TBitmap : public TGraphic {
 public:
  TBitmap();
  TBitmap(int width, int height, TPixelFormat format = pfDevice);
  ~TBitmap() override;
  void Assign(const TPersistent* Source) override;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void SetWidth(int v) override;
  void SetHeight(int v) override;
  // Resizing keeps the overlapping top-left pixels; new pixels have every bit
  // set (white with the default palettes), as a WHITENESS fill leaves them.
  void SetSize(int width, int height);
  bool Empty() const override { return width_ == 0 || height_ == 0; }

  TPixelFormat PixelFormat() const { return format_; }
  // Converts the existing pixels to the new format.
  void SetPixelFormat(TPixelFormat v);
  int BitsPerPixel() const;
  // Bytes per row, a multiple of 4.
  int RowBytes() const { return stride_; }
  TBitmapHandleType HandleType() const { return format_ == pfDevice ? bmDDB : bmDIB; }
  // bmDIB turns pfDevice into pf32bit; bmDDB turns any format into pfDevice.
  void SetHandleType(TBitmapHandleType v);
  // A pf1bit bitmap whose palette is black, white.
  bool Monochrome() const;
  void SetMonochrome(bool v);

  // First byte of row `row` (0 = top). Rows are contiguous, top row first:
  // ScanLine(y) == ScanLine(0) + y * RowBytes(); in a bottom-up bitmap (a DIB of
  // positive height) the top row is last in memory and ScanLine(y) ==
  // ScanLine(0) - y * RowBytes(). Raises EInvalidGraphicOperation
  // "Scan line index out of range" outside 0..Height-1.
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;
  // Rows stored bottom row first (DIB order). Changing it keeps the picture.
  bool BottomUp() const { return bottomUp_; }
  void SetBottomUp(bool v);
  // The first byte of the pixel memory (the bottom row of a bottom-up bitmap);
  // nullptr when empty. Valid until the bitmap is resized or reformatted.
  uint8_t* Bits() { return bits_.empty() ? nullptr : bits_.data(); }

  // Palette of pf1bit (2 entries), pf4bit (16) and pf8bit (256); 0 entries otherwise.
  int PaletteSize() const { return int(palette_.size()); }
  // Copies up to count entries from start; returns how many were copied.
  int GetPaletteEntries(int start, int count, PALETTEENTRY* entries) const;
  int SetPaletteEntries(int start, int count, const PALETTEENTRY* entries);
  // A handle naming the palette (valid until the bitmap is freed; GetPaletteEntries reads it as
  // it is then); nullptr for a format without one. The layer's surfaces are true colour and
  // realise no palette: the handle is for those that ask a picture for its colours.
  HPALETTE Palette() const;

  TTransparentMode TransparentMode() const { return transparentMode_; }
  void SetTransparentMode(TTransparentMode v);
  // tmAuto: the colour of the bottom-left pixel (clDefault when empty); tmFixed: the stored colour.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor v);

  // The bitmap's own canvas, created on first use; drawing through it fires
  // the bitmap's OnChange.
  TCanvas* Canvas();
  // A handle naming this bitmap (valid until the bitmap is freed); SelectObject
  // of it into a memory DC makes that DC draw here.
  HBITMAP Handle() const;
  void Draw(TCanvas& canvas, const TRect& rect) const override;

  // Colour of a pixel and its stored value (palette index or packed pixel);
  // coordinates outside the bitmap read as 0 and are not written.
  COLORREF GetPixelColor(int x, int y) const;
  void SetPixelColor(int x, int y, COLORREF c);
  uint32_t GetPixelValue(int x, int y) const;
  void SetPixelValue(int x, int y, uint32_t v);
  // The stored value that shows colour c best (nearest palette entry for palette formats).
  uint32_t ValueOfColor(COLORREF c) const;
  COLORREF ColorOfValue(uint32_t v) const;

  // Canvases drawing on this bitmap are told when it goes away.
  void AttachCanvas(TCanvas* c) const;
  void DetachCanvas(TCanvas* c) const;

 private:
  void reallocate(int width, int height, TPixelFormat format, bool keep);
  void setDefaultPalette();
  int memoryRow(int row) const { return bottomUp_ ? height_ - 1 - row : row; }
  bool bottomUp_ = false;
  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pfDevice;
  int stride_ = 0;
  std::vector<uint8_t> bits_;
  std::vector<PALETTEENTRY> palette_;
  TTransparentMode transparentMode_ = tmAuto;
  TColor transparentColor_ = clDefault;
  std::unique_ptr<TCanvas> canvas_;
  mutable HBITMAP handle_ = nullptr;
  mutable HPALETTE paletteHandle_ = nullptr;
  mutable std::vector<TCanvas*> attached_;
};

// ---------------------------------------------------------------------------
namespace vep::gfx::detail {
struct DcState;
}

// A canvas draws on a target bitmap (not owned) and is the device context of the
// GDI functions. Coordinates are logical: device = logical + viewport origin.
// Pen, Brush and Font are the context's current objects: changing them selects
// them, and SelectObject of a handle replaces the context's attributes.
class TCanvas : public TPersistent {
 public:
  TCanvas();
  explicit TCanvas(TBitmap* target);
  ~TCanvas() override;

  // The surface drawn on; nullptr draws nothing. Derived canvases (controls)
  // point it at their back buffer.
  TBitmap* Target() const { return target_; }
  void SetTarget(TBitmap* target);

  HDC Handle() { return this; }
  bool HandleAllocated() const { return true; }

  TPen* Pen() const { return pen_.get(); }
  TBrush* Brush() const { return brush_.get(); }
  TFont* Font() const { return font_.get(); }
  void SetPen(const TPen* v) { pen_->Assign(v); }
  void SetBrush(const TBrush* v) { brush_->Assign(v); }
  void SetFont(const TFont* v) { font_->Assign(v); }
  TCopyMode CopyMode() const { return copyMode_; }
  void SetCopyMode(TCopyMode v) { copyMode_ = v; }

  TPoint PenPos() const;
  void SetPenPos(TPoint p);
  void MoveTo(int x, int y);
  // Draws from the pen position to (x, y), excluding (x, y).
  void LineTo(int x, int y);
  // Outline with the pen and interior with the brush; Right and Bottom excluded.
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  // Brush only.
  void FillRect(const TRect& r);
  // One-pixel frame in the brush.
  void FrameRect(const TRect& r);
  void Polygon(const std::vector<TPoint>& points);
  void Polyline(const std::vector<TPoint>& points);
  void Ellipse(int x1, int y1, int x2, int y2);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int x1, int y1, int x2, int y2, int w, int h);
  TColor Pixels(int x, int y) const;
  void SetPixels(int x, int y, TColor c);
  // Inverts the pixels of a dotted frame (drawing it twice removes it).
  void DrawFocusRect(const TRect& r);

  // Text in the font; the brush fills the text box unless its style is bsClear.
  void TextOut(int x, int y, const std::string& text);
  // As TextOut, clipped to r.
  void TextRect(const TRect& r, int x, int y, const std::string& text);
  TSize TextExtent(const std::string& text);
  int TextWidth(const std::string& text) { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) { return TextExtent(text).cy; }

  void Draw(int x, int y, const TGraphic* graphic);
  void StretchDraw(const TRect& r, const TGraphic* graphic);
  // Copies Source's SourceRect into Dest with CopyMode (stretching as needed).
  void CopyRect(const TRect& dest, TCanvas* source, const TRect& sourceRect);

  // The clip box in logical coordinates (the whole target when nothing clips).
  TRect ClipRect() const;
  void Lock() {}
  void Unlock() {}

  // Fired after an operation wrote pixels.
  TNotifyEvent OnChange;

  // Context state (used by platform/gdi.h and platform/regions.h).
  vep::gfx::detail::DcState& State() const { return *state_; }

 private:
  void bindObjects();
  TBitmap* target_ = nullptr;
  std::unique_ptr<vep::gfx::detail::DcState> state_;
  std::unique_ptr<TPen> pen_;
  std::unique_ptr<TBrush> brush_;
  std::unique_ptr<TFont> font_;
  TCopyMode copyMode_ = 0x00CC0020;  // SRCCOPY
};

// The one face every absent Windows face (Tahoma, Verdana, MS Sans Serif,
// System, Segoe UI …) is drawn with, and the face for a given name.
std::string DefaultFontFace();
std::string ResolveFontFace(const std::string& face);
// True for the faces that were bitmap fonts under Windows (they cannot rotate).
bool IsRasterFontFace(const std::string& face);
// True when a QGuiApplication runs, so text can be drawn and measured exactly;
// without one, text is measured by an estimate and not drawn.
bool TextRenderingAvailable();

// ---------------------------------------------------------------------------
// Antialiased drawing with semi-transparent colours: the layer's stand-in for
// GDI+. Coordinates are logical pixels of the canvas as reals, colours are
// 0xAARRGGBB (alpha 255 opaque, 0 invisible). Drawing goes through the
// canvas's origin and clip region onto any pixel format. Needs no application.
namespace vep::gfx {

constexpr uint32_t MakeARGB(int alpha, COLORREF c) {
  return (uint32_t(alpha & 0xFF) << 24) | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) |
         uint32_t(GetBValue(c));
}

enum class DashStyle { Solid, Dash, Dot, DashDot, DashDotDot };
enum class LineJoin { Miter, Bevel, Round };
// Hatch styles in the order of TBrushStyle's hatches (bsHorizontal …).
enum class HatchStyle { Horizontal, Vertical, ForwardDiagonal, BackwardDiagonal, Cross, DiagonalCross };

struct SmoothPen {
  uint32_t Color = 0xFF000000;
  double Width = 1.0;
  DashStyle Dash = DashStyle::Solid;
  LineJoin Join = LineJoin::Round;
};

struct SmoothBrush {
  uint32_t Color = 0xFFFFFFFF;
  bool Hatched = false;
  HatchStyle Hatch = HatchStyle::Horizontal;
  uint32_t BackColor = 0;  // behind the hatch lines
};

// A figure of arcs and lines, filled with the alternate rule.
class SmoothPath {
 public:
  // An arc of the ellipse in the box (x, y, w, h); angles in degrees, clockwise
  // from the positive x axis (y points down).
  void AddArc(double x, double y, double w, double h, double startAngle, double sweepAngle);
  void AddLine(double x1, double y1, double x2, double y2);
  struct Segment {
    bool arc;
    double a, b, c, d, e, f;
  };
  const std::vector<Segment>& Segments() const { return segments_; }

 private:
  std::vector<Segment> segments_;
};

class SmoothPainter {
 public:
  explicit SmoothPainter(TCanvas* canvas);
  // Antialiasing on (the default) or off.
  void SetAntialias(bool on) { antialias_ = on; }
  bool Antialias() const { return antialias_; }

  void DrawLine(const SmoothPen& pen, double x1, double y1, double x2, double y2);
  void DrawLines(const SmoothPen& pen, const std::vector<TPoint>& points);
  void FillRectangle(const SmoothBrush& brush, double x, double y, double w, double h);
  void DrawRectangle(const SmoothPen& pen, double x, double y, double w, double h);
  void FillEllipse(const SmoothBrush& brush, double x, double y, double w, double h);
  void DrawEllipse(const SmoothPen& pen, double x, double y, double w, double h);
  // fillMode ALTERNATE (1) or WINDING (2).
  void FillPolygon(const SmoothBrush& brush, const std::vector<TPoint>& points, int fillMode = 1);
  void DrawPolygon(const SmoothPen& pen, const std::vector<TPoint>& points);
  // Angles as for SmoothPath::AddArc.
  void DrawArc(const SmoothPen& pen, double x, double y, double w, double h, double startAngle, double sweepAngle);
  void FillPath(const SmoothBrush& brush, const SmoothPath& path);
  void DrawPath(const SmoothPen& pen, const SmoothPath& path);

 private:
  TCanvas* canvas_;
  bool antialias_ = true;
};

}  // namespace vep::gfx
