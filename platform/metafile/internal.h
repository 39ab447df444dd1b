#pragma once
// Internals of the metafile object: the parsed header, and the player that WMF and EMF
// records drive. The player keeps the metafile's own device-context state (objects,
// mapping, world transform, clip, path) and draws on the canvas through the layer's GDI
// in device pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/bytereader.h"
#include "platform/graphics/internal.h"
#include "platform/metafile.h"

namespace vep::gfx::detail {

using vep::detail::ByteReader;
using vep::detail::checkedAdd;
using vep::detail::checkedMul;
using vep::detail::formatText;

enum class MetafileKind { PlaceableWmf, PlainWmf, Emf };

struct MetafileData {
  MetafileKind kind = MetafileKind::PlainWmf;
  std::vector<uint8_t> bytes;
  // Where the records start: after the WMF header (and the placeable one), at the EMF header.
  size_t recordsAt = 0;
  TRect bounds;
  int inch = 0;
  int mmWidth = 0, mmHeight = 0;
  int pixelWidth = 0, pixelHeight = 0;
  // Size of the object table: a WMF's header count, an EMF's handle count.
  uint32_t objectSlots = 0;
  // EMF reference device: pixels per millimetre.
  double refPxPerMmX = 96 / 25.4, refPxPerMmY = 96 / 25.4;
};

// Reads the headers; false with the reason for anything that is not a metafile.
bool parseMetafile(std::span<const uint8_t> bytes, MetafileData& out, std::string& reason);

struct PointD {
  double x = 0;
  double y = 0;
};

// The fields of one record, read in order: a read past the record's end gives 0 and
// marks the record malformed, so that a handler reads what it needs and checks once.
struct RecordFields {
  ByteReader& r;
  bool ok = true;
  int32_t i32() { return field(&ByteReader::i32); }
  uint32_t u32() { return field(&ByteReader::u32); }
  int16_t i16() { return field(&ByteReader::i16); }
  uint16_t u16() { return field(&ByteReader::u16); }
  uint8_t u8() { return field(&ByteReader::u8); }
  float f32() { return field(&ByteReader::f32); }
  void skip(uint64_t n) {
    if (!r.skip(n)) ok = false;
  }
  // A LOGFONT up to its face name: five sizes, of 32 bits in EMF (Wide) and 16 in WMF, then
  // eight single bytes.
  void logFont(LOGFONT& f, bool wide) {
    for (auto* size : {&f.lfHeight, &f.lfWidth, &f.lfEscapement, &f.lfOrientation, &f.lfWeight})
      *size = wide ? i32() : i16();
    for (auto* byte : {&f.lfItalic, &f.lfUnderline, &f.lfStrikeOut, &f.lfCharSet, &f.lfOutPrecision,
                       &f.lfClipPrecision, &f.lfQuality, &f.lfPitchAndFamily})
      *byte = u8();
  }
  // N points of 16-bit (POINTS) or 32-bit (POINTL) coordinates, x first; a count past the
  // record's end marks it malformed and gives none.
  std::vector<PointD> points(uint64_t n, bool small) {
    std::vector<PointD> pts;
    if (n > r.remaining() / (small ? 4 : 8)) {
      ok = false;
      return pts;
    }
    pts.reserve(size_t(n));
    for (uint64_t i = 0; i < n; ++i) {
      const double x = small ? i16() : i32(), y = small ? i16() : i32();
      pts.push_back({x, y});
    }
    return pts;
  }

 private:
  // The reads are members of the reader's base, ValueReads<ByteReader>.
  template <class T, class Reader>
  T field(bool (Reader::*read)(T&)) {
    T v = 0;
    if (!(r.*read)(v)) ok = false;
    return v;
  }
};

// x' = a x + c y + e, y' = b x + d y + f (the XFORM of GDI: eM11 a, eM12 b, eM21 c, eM22 d).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  PointD apply(PointD p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // This transform followed by next.
  Affine then(const Affine& n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d, e * n.a + f * n.c + n.e,
            e * n.b + f * n.d + n.f};
  }
  double det() const { return a * d - b * c; }
  bool axisAligned() const { return b == 0 && c == 0; }
};

// Device coordinates are kept far inside an int, so that sizes and differences of them never
// overflow whatever a file says.
constexpr double kCoordLimit = double(1 << 29);
// Segments of a flattened curve or ellipse: enough for smooth pixels, few enough that a
// hostile size cannot make a record slow.
constexpr int kMaxCurveSegments = 1024;

inline int toPixel(double v) { return int(std::lround(std::clamp(v, -kCoordLimit, kCoordLimit))); }
inline TPoint toPixel(PointD p) { return {toPixel(p.x), toPixel(p.y)}; }
inline double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
// v rounded into [lo, hi] (NaN: lo), so that no size from a file overflows a conversion.
inline int within(double v, int lo, int hi) {
  return std::isnan(v) ? lo : int(std::lround(std::clamp(v, double(lo), double(hi))));
}

// The metafile's objects, kept in logical units until drawing realises them.
struct MfObject {
  enum class Kind { Pen, Brush, Font, Palette, Region } kind = Kind::Pen;
  LOGPEN pen;                   // width in logical units
  bool penWidthInPixels = false;  // a cosmetic pen: one pixel whatever the mapping
  LOGBRUSH brush;
  std::shared_ptr<TBitmap> pattern;  // BS_PATTERN
  LOGFONT font;                 // height and width in logical units
  std::vector<PALETTEENTRY> palette;
  std::vector<TRect> rects;     // a region, in logical units
};

// One figure of a path, in device pixels.
struct Figure {
  std::vector<PointD> points;
  bool closed = false;
};

class MetafilePlayer {
 public:
  // Plays onto canvas: records' page space is mapped by `page` (the mapping modes) and then
  // by `output` onto the canvas's device pixels. wmf: the Windows metafile rules (the
  // viewport is the output rectangle, no world transform).
  MetafilePlayer(TCanvas& canvas, const Affine& output, bool wmf, uint32_t objectSlots);
  ~MetafilePlayer();
  MetafilePlayer(const MetafilePlayer&) = delete;
  MetafilePlayer& operator=(const MetafilePlayer&) = delete;

  // The reason playing stopped; set by the record readers.
  std::string failure;
  bool fail(std::string reason) {
    failure = std::move(reason);
    return false;
  }

  // --- state --------------------------------------------------------------------------
  void saveDc();
  void restoreDc(int which);
  void setMapMode(int mode);
  void setWindowOrg(double x, double y);
  void setWindowExt(double x, double y);
  void setViewportOrg(double x, double y);
  void setViewportExt(double x, double y);
  void offsetWindowOrg(double dx, double dy);
  void offsetViewportOrg(double dx, double dy);
  void scaleWindowExt(double xNum, double xDen, double yNum, double yDen);
  void scaleViewportExt(double xNum, double xDen, double yNum, double yDen);
  // EMF: the reference device's pixels per millimetre, for the mapping modes of fixed units.
  void setReferenceResolution(double pxPerMmX, double pxPerMmY);
  void setWorldTransform(const Affine& m);
  // MWT_IDENTITY 1, MWT_LEFTMULTIPLY 2, MWT_RIGHTMULTIPLY 3, MWT_SET 4.
  void modifyWorldTransform(const Affine& m, uint32_t mode);
  void setTextColor(COLORREF c) { dc_.textColor = c; }
  void setBkColor(COLORREF c) { dc_.bkColor = c; }
  void setBkMode(int m) { dc_.bkMode = m; }
  void setTextAlign(UINT a) { dc_.textAlign = a; }
  void setRop2(int r) {
    if (r >= R2_BLACK && r <= R2_WHITE) dc_.rop2 = r;
  }
  void setPolyFillMode(int m) {
    if (m == ALTERNATE || m == WINDING) dc_.polyFillMode = m;
  }
  void setStretchMode(int m) { dc_.stretchMode = m; }
  void setArcDirection(int d) {
    if (d == AD_COUNTERCLOCKWISE || d == AD_CLOCKWISE) dc_.arcDirection = d;
  }
  void setBrushOrg(int x, int y) { dc_.brushOrg = {x, y}; }

  // --- objects ------------------------------------------------------------------------
  // WMF: the lowest free slot takes the object (dropped when the table is full).
  void addObject(MfObject o);
  // EMF: the object at an index (a bad index drops it).
  void putObject(uint32_t index, MfObject o);
  // An index, or an EMF stock object (high bit set).
  void selectObject(uint32_t index);
  void deleteObject(uint32_t index);
  MfObject* object(uint32_t index);
  // Palette entries changed (EMR_SETPALETTEENTRIES, META_SETPALENTRIES).
  void setPaletteEntries(uint32_t index, uint32_t start, std::span<const PALETTEENTRY> entries);
  void setSelectedPaletteEntries(uint32_t start, std::span<const PALETTEENTRY> entries) {
    if (dc_.palette) setPaletteEntries(*dc_.palette, start, entries);
  }

  // --- drawing, logical coordinates ----------------------------------------------------
  PointD position() const { return dc_.position; }
  void moveTo(PointD p);
  void lineTo(PointD p);
  void polyline(std::span<const PointD> pts);
  // Lines from the current position through the points; it moves to the last.
  void polylineTo(std::span<const PointD> pts);
  // Cubic Béziers: start, then three points per curve (bezierTo: from the current position).
  void polyBezier(std::span<const PointD> pts, bool fromCurrent);
  void polyPolyline(std::span<const PointD> pts, std::span<const uint32_t> counts);
  void polyPolygon(std::span<const PointD> pts, std::span<const uint32_t> counts);
  // PT_MOVETO 6, PT_LINETO 2, PT_BEZIERTO 4, with PT_CLOSEFIGURE 1.
  void polyDraw(std::span<const PointD> pts, std::span<const uint8_t> types);
  void rectangle(double l, double t, double r, double b);
  void roundRect(double l, double t, double r, double b, double w, double h);
  void ellipse(double l, double t, double r, double b);
  enum class Arc { Open, To, Chord, Pie };
  void arc(Arc kind, double l, double t, double r, double b, PointD start, PointD end);
  void angleArc(PointD centre, double radius, double startDeg, double sweepDeg);
  void setPixel(PointD p, COLORREF c);
  // Text at a reference point per the text alignment; rect (logical) for ETO_OPAQUE /
  // ETO_CLIPPED. dx: advances in logical units, when given.
  void text(PointD p, const std::string& utf8, UINT options, const double* rect, std::span<const int32_t> dx);
  // A raster operation over a rectangle with the brush.
  void patBlt(double x, double y, double w, double h, DWORD rop);
  // A DIB (header, colour table and bits as stored) stretched from its source rectangle to
  // the destination rectangle; a source rectangle counts rows as StretchDIBits does.
  // Failure: a malformed DIB (the record is skipped; playing goes on).
  bool stretchDib(double x, double y, double w, double h, int sx, int sy, int sw, int sh, std::span<const uint8_t> bmi,
                  std::span<const uint8_t> bits, UINT usage, DWORD rop);
  // Region drawing; rects in logical units.
  void fillRegion(const std::vector<TRect>& rects, uint32_t brushIndex, bool selectedBrush);
  void frameRegion(const std::vector<TRect>& rects, uint32_t brushIndex, int w, int h);
  void invertRegion(const std::vector<TRect>& rects);

  // --- clipping -------------------------------------------------------------------------
  void intersectClipRect(double l, double t, double r, double b);
  void excludeClipRect(double l, double t, double r, double b);
  // rects in page space device units (EMF) or logical units (WMF regions); none with RGN_COPY
  // removes the clip.
  void selectClip(const std::vector<TRect>* rects, bool logical, int mode);
  void offsetClip(double dx, double dy);

  // --- paths ----------------------------------------------------------------------------
  void beginPath();
  void endPath();
  void abortPath();
  void closeFigure();
  void fillPath();
  void strokePath();
  void strokeAndFillPath();
  void selectClipPath(int mode);

  // Colours as the file gives them: palette indexes resolved through the selected palette.
  COLORREF color(COLORREF c) const;
  // Logical point to device pixels.
  PointD map(PointD p) const { return transform().apply(p); }
  Affine transform() const;

 private:
  struct Dc {
    int mapMode = 1;  // MM_TEXT
    PointD winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
    Affine world;
    MfObject pen, brush, font;
    std::optional<uint32_t> palette;
    COLORREF textColor = 0, bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT textAlign = 0;
    int rop2 = R2_COPYPEN, polyFillMode = ALTERNATE, stretchMode = BLACKONWHITE, arcDirection = AD_COUNTERCLOCKWISE;
    TPoint brushOrg;
    PointD position;
    std::optional<Region> clip;  // device pixels
  };
  Affine page() const;
  void applyClip();
  void realise(bool withPen, bool withBrush);
  void unrealise();
  // Draws figures (device pixels) with the brush (closed ones) and the pen.
  void drawFigures(const std::vector<Figure>& figures, bool fill, bool stroke);
  void emit(Figure f, bool fill, bool stroke);
  std::vector<PointD> flattenBezier(PointD p0, std::span<const PointD> rest) const;
  std::vector<PointD> ellipsePoints(double l, double t, double r, double b) const;
  Region regionOf(const std::vector<TRect>& rects, bool logical) const;
  Region figuresRegion(const std::vector<Figure>& figures, int mode) const;
  void setClip(std::optional<Region> r, int mode);

  TCanvas& canvas_;
  Affine output_;
  bool wmf_;
  PointD pxPerMm_{96 / 25.4, 96 / 25.4};
  int savedCanvas_ = 0;
  std::optional<Region> baseClip_;
  Dc dc_;
  std::vector<Dc> saved_;
  std::vector<std::optional<MfObject>> objects_;
  // The path being recorded (device pixels) and the one ended, ready for use.
  bool inPath_ = false;
  std::vector<Figure> path_;
  bool pathReady_ = false;
  // GDI objects realised for the current drawing call.
  HGDIOBJ pen_ = nullptr, brush_ = nullptr, font_ = nullptr;
};

// A DIB as a metafile stores it (header, colour table; bits apart) made into a plain
// BI_RGB DIB that the GDI functions take: core headers, bit-field masks and run-length
// encodings are converted. DIB_PAL_COLORS tables are resolved through palette. False with
// the reason for a malformed or oversized DIB.
struct PlainDib {
  BITMAPINFO info;
  std::vector<uint8_t> converted;  // the bits when they had to be converted
  std::span<const uint8_t> bits;
  bool unsupported = false;  // well formed but compressed in a way not drawn (JPEG, PNG)
};
bool readDib(std::span<const uint8_t> bmi, std::span<const uint8_t> bits, UINT usage,
             const std::vector<PALETTEENTRY>* palette, PlainDib& out, std::string& reason);
// A DIB stored whole (header, colour table, bits) split into its header part and its bits.
bool splitPackedDib(std::span<const uint8_t> dib, UINT usage, std::span<const uint8_t>& bmi, std::span<const uint8_t>& bits);
// The DIB as a pf24bit bitmap (pattern brushes); nullptr when it cannot be read.
std::shared_ptr<TBitmap> dibBitmap(std::span<const uint8_t> bmi, std::span<const uint8_t> bits, UINT usage);

// Plays the records after the header; false when a malformed record ended the play.
bool playWmf(const MetafileData& data, MetafilePlayer& player);
bool playEmf(const MetafileData& data, MetafilePlayer& player);

// Windows-1252 bytes (WMF text) as UTF-8; UTF-16LE code units (EMF text) as UTF-8.
std::string textFrom1252(std::span<const uint8_t> bytes);
std::string textFromUtf16(std::span<const uint8_t> bytes);

}  // namespace vep::gfx::detail
