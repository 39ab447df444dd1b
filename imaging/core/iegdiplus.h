#pragma once
// Unit iegdiplus: antialiased, semi-transparent drawing with a fall-back to
// the plain canvas. "GDI+" is the toolkit's antialiased painter: loading it
// only marks it in use (reference counted), and a canvas made for it draws
// through the painter with alpha, real pen widths, dashes, joins and hatches;
// otherwise every call goes to the toolkit canvas.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"

// Unit state, set by IEGDIPlusStaticInit.
extern bool IEGDIPlusEnabled;
extern uintptr_t IEGDIPlusLibrary;  // non-zero while loaded
extern int32_t IEGDIPlusUseCount;
extern uintptr_t IEGDIPlusToken;

void IEGDIPlusStaticInit();
void IEGDIPlusStaticFinal();

bool IEGDIPlusLoaded();
bool IEGDIPlusAvailable();  // enabled and loaded
void IEGDIPlusAddRef();
void IEGDIPlusRelease();

// GDI+ line joins.
constexpr uint8_t IELineJoinMiter = 0, IELineJoinBevel = 1, IELineJoinRound = 2, IELineJoinMiterClipped = 3;

// A pen mirroring a toolkit pen (not owned), with a painter pen whenever GDI+ is available.
class TIEPen : public TObject {
 public:
  explicit TIEPen(TPen* Pen);
  ~TIEPen() override;
  TIEPen(const TIEPen&) = delete;
  TIEPen& operator=(const TIEPen&) = delete;

  // The colour with alpha Transparency (0 for psClear), 0xAARRGGBB.
  uint32_t GetARGB() const;
  void CreateGdipPen();

  TColor Color() const { return color_; }
  void SetColor(TColor Value);
  int32_t Transparency() const { return transparency_; }
  void SetTransparency(int32_t Value);
  float Width() const { return width_; }
  void SetWidth(float Value);
  TPenStyle Style() const { return style_; }
  void SetStyle(TPenStyle Value);
  TPenMode Mode() const { return mode_; }
  void SetMode(TPenMode Value);
  uint8_t LineJoin() const { return lineJoin_; }
  void SetLineJoin(uint8_t Value);
  void SetHandle(HPEN Value);

  TPen* Pen = nullptr;
  // The painter's pen; nullptr while GDI+ is not available.
  std::unique_ptr<vep::gfx::SmoothPen> GdipPen;

 private:
  TColor color_ = clBlack;
  int32_t transparency_ = 255;
  float width_ = 1;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
  uint8_t lineJoin_ = IELineJoinRound;
};

// A brush mirroring a toolkit brush (not owned).
class TIEBrush : public TObject {
 public:
  explicit TIEBrush(TBrush* Brush);
  ~TIEBrush() override;
  TIEBrush(const TIEBrush&) = delete;
  TIEBrush& operator=(const TIEBrush&) = delete;

  uint32_t GetARGB() const;
  // Solid for bsSolid and bsClear (alpha 0), hatched for the six hatch
  // styles; no painter brush (fills draw nothing) for any other style.
  void CreateGdipBrush();

  TColor Color() const { return color_; }
  void SetColor(TColor Value);
  int32_t Transparency() const { return transparency_; }
  void SetTransparency(int32_t Value);
  TBrushStyle Style() const { return style_; }
  void SetStyle(TBrushStyle Value);
  TColor BackColor = TColor(0);  // behind hatch lines
  int32_t BackTransparency = 0;

  TBrush* Brush = nullptr;
  std::unique_ptr<vep::gfx::SmoothBrush> GdipBrush;

 private:
  TColor color_ = clWhite;
  int32_t transparency_ = 255;
  TBrushStyle style_ = bsSolid;
};

// The two switches of TIECanvas as types of their own: they cannot be passed
// in each other's place.
struct TIEHighQuality {
  explicit constexpr TIEHighQuality(bool On) : Value(On) {}
  bool Value;
};
struct TIEAntialias {
  explicit constexpr TIEAntialias(bool On) : Value(On) {}
  bool Value;
};

// A drawing surface over a toolkit canvas (not owned; it must outlive this).
class TIECanvas : public TObject {
 public:
  // Draws through GDI+ when Antialias is on and GDI+ is available; smoothing
  // is antialiased with HighQuality, high-speed (aliased) otherwise.
  TIECanvas(TCanvas* Canvas, TIEHighQuality HighQuality, TIEAntialias Antialias);
  ~TIECanvas() override;
  TIECanvas(const TIECanvas&) = delete;
  TIECanvas& operator=(const TIECanvas&) = delete;

  HDC GetHandle() const { return Canvas ? Canvas->Handle() : nullptr; }
  TFont* GetFont() const { return Canvas ? Canvas->Font() : nullptr; }
  // GDI+ smoothing mode + 1: 5 antialiased, 2 high speed.
  void SetSmoothingMode(int32_t Mode);

  void SetPenPos(TPoint P);
  void MoveTo(int X, int Y);
  void LineTo(int X, int Y);
  void DrawLine(int X1, int Y1, int X2, int Y2);
  void FillRect(const TRect& R);
  void Rectangle(int X1, int Y1, int X2, int Y2);
  void RectangleRect(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  void Ellipse(int X1, int Y1, int X2, int Y2);
  void EllipseRect(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  void Polygon(const std::vector<TPoint>& Points);
  void Polyline(const std::vector<TPoint>& Points);
  // The toolkit's arc: the ellipse in X1..X2, Y1..Y2, counter-clockwise from
  // the ray towards (X3, Y3) to the ray towards (X4, Y4).
  void Arc(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4);
  void RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3);

  int TextWidth(const std::string& Text) { return Canvas->TextWidth(Text); }
  int TextHeight(const std::string& Text) { return Canvas->TextHeight(Text); }
  void TextOut(int X, int Y, const std::string& Text) { Canvas->TextOut(X, Y, Text); }
  void TextRect(const TRect& R, int X, int Y, const std::string& Text) { Canvas->TextRect(R, X, Y, Text); }

  TCanvas* Canvas = nullptr;
  std::unique_ptr<TIEPen> Pen;
  std::unique_ptr<TIEBrush> Brush;
  TPoint PenPos{0, 0};
  bool UseGDIPlus = false;
  // The painter standing for the GDI+ graphics; nullptr on the toolkit road.
  std::unique_ptr<vep::gfx::SmoothPainter> Graphics;
};
