#pragma once
// Internals shared by the graphics files: the region set, GDI objects and their
// registry, the state of a device context and the pixel painter.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gdi.h"

namespace vep::gfx::detail {

// ---------------------------------------------------------------------------
// A half-open run of pixels [x0, x1) on one row.
struct Span {
  int x0 = 0;
  int x1 = 0;
  friend bool operator==(const Span&, const Span&) = default;
};
using SpanList = std::vector<Span>;

// Region coordinates stay within +-kRegionCoordLimit, far beyond any drawing
// surface, so sizes and offsets of regions never overflow an int.
constexpr int kRegionCoordLimit = 1 << 30;

// A set of pixels stored as horizontal bands of equal rows, each with sorted,
// disjoint, non-touching spans; neighbouring bands never hold equal spans, so
// equal sets have equal representations.
class Region {
 public:
  struct Band {
    int top = 0;
    int bottom = 0;
    SpanList spans;
    friend bool operator==(const Band&, const Band&) = default;
  };

  Region() = default;
  static Region fromRect(const TRect& r);
  // rows[i] are the spans of row top + i (any order, may overlap).
  static Region fromRows(int top, std::vector<SpanList> rows);
  // The union of the rectangles (empty ones ignored), built band by band.
  static Region fromRects(const std::vector<TRect>& rects);
  static Region combine(const Region& a, const Region& b, int mode);

  bool empty() const { return bands_.empty(); }
  TRect box() const;
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int kind() const;
  bool contains(int x, int y) const;
  bool intersects(const TRect& r) const;
  void offset(int dx, int dy);
  // The spans of row y, or nullptr when the row is empty.
  const SpanList* rowSpans(int y) const;
  const std::vector<Band>& bands() const { return bands_; }
  friend bool operator==(const Region&, const Region&) = default;

 private:
  void appendBand(int top, int bottom, SpanList spans);
  std::vector<Band> bands_;
};

// Spans of one row: sorted and merged.
SpanList normalize(SpanList spans);
SpanList combineSpans(const SpanList& a, const SpanList& b, int mode);

// Rasterisation of shapes into per-row spans (pixel centres inside the shape).
// Polygon: `mode` ALTERNATE or WINDING. Ellipse and round rectangle: the shape
// inscribed in [left, right) x [top, bottom). Only rows in [rowsFrom, rowsTo)
// are made: drawing asks for the target's rows, regions for a range no real
// drawing surface exceeds, so absurd coordinates cannot exhaust memory.
constexpr int kRegionRowLimit = 1 << 16;
Region polygonRegion(const TPoint* points, int count, int mode, int rowsFrom = -kRegionRowLimit,
                     int rowsTo = kRegionRowLimit);
// Several polygons as one shape (counts[i] points each, consecutive in points): a hole
// stays empty under ALTERNATE.
Region polyPolygonRegion(const TPoint* points, const int* counts, int polygons, int mode,
                         int rowsFrom = -kRegionRowLimit, int rowsTo = kRegionRowLimit);
Region ellipseRegion(int left, int top, int right, int bottom, int rowsFrom = -kRegionRowLimit,
                     int rowsTo = kRegionRowLimit);
Region roundRectRegion(int left, int top, int right, int bottom, int width, int height,
                       int rowsFrom = -kRegionRowLimit, int rowsTo = kRegionRowLimit);

// ---------------------------------------------------------------------------
enum class ObjectKind { Pen, Brush, Font, Bitmap, Region, Palette };

struct BrushState {
  LOGBRUSH log;
  std::shared_ptr<const TBitmap> pattern;  // BS_PATTERN only
};

}  // namespace vep::gfx::detail

struct GdiObject {
  vep::gfx::detail::ObjectKind kind = vep::gfx::detail::ObjectKind::Pen;
  // The handle naming this object: a number never given out twice, not the object's
  // address, so a freed handle stays dead even when the memory is reused.
  HGDIOBJ handle = nullptr;
  // Stock objects and handles of TPen/TBrush/TFont/TBitmap are not deletable.
  bool deletable = true;
  LOGPEN pen;
  vep::gfx::detail::BrushState brush;
  LOGFONT font;
  TBitmap* bitmap = nullptr;               // Bitmap, Palette: the bitmap named
  std::unique_ptr<TBitmap> ownedBitmap;    // Bitmap: made by a Create function
  vep::gfx::detail::Region region;
};

namespace vep::gfx::detail {

// A new object and its handle (o->handle). Handles are opaque: never dereference one, look
// it up with findObject.
GdiObject* newObject(ObjectKind kind, bool deletable = true);
// nullptr for a stale, foreign or other-kind handle.
GdiObject* findObject(HGDIOBJ h, ObjectKind kind);
GdiObject* findAnyObject(HGDIOBJ h);
// Frees the object a handle names; a stale handle does nothing.
void freeObject(HGDIOBJ h);

// ---------------------------------------------------------------------------
// Everything SaveDC saves.
struct DcCore {
  LOGPEN pen;
  BrushState brush;
  LOGFONT font;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP;
  int rop2 = R2_COPYPEN;
  int polyFillMode = ALTERNATE;
  int stretchMode = BLACKONWHITE;
  int arcDirection = AD_COUNTERCLOCKWISE;
  TPoint penPos;
  TPoint origin;    // viewport origin: device = logical + origin
  TPoint brushOrg;
  std::optional<Region> clip;  // device coordinates
  HGDIOBJ selPen = nullptr, selBrush = nullptr, selFont = nullptr, selBitmap = nullptr;
  TBitmap* target = nullptr;
};

struct DcState : DcCore {
  std::vector<DcCore> saved;
  bool memoryDC = false;
  std::unique_ptr<TBitmap> ownBitmap;   // memory DC's initial 1 x 1 bitmap
  std::vector<HGDIOBJ> restoreTokens;   // handles SelectObject returned for unnamed states
};

// Ternary and binary raster operations on stored pixel values.
uint32_t rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d);
uint32_t rop2(int code, uint32_t pen, uint32_t d);
uint32_t valueMask(const TBitmap& b);

struct PointF {
  double x = 0;
  double y = 0;
};

// Draws on the target of a context through its clip region and origin.
// Coordinates given to the painter are device coordinates.
class Painter {
 public:
  explicit Painter(TCanvas& dc);
  // Tells the canvas (OnChange) when pixels were written, unless an exception
  // is on its way out.
  ~Painter() noexcept(false);
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  bool ok() const { return t_ != nullptr; }
  // Called by writers that go to the target directly.
  void markWritten() { written_ = true; }
  TBitmap& target() const { return *t_; }
  DcState& state() const { return s_; }
  TPoint toDevice(int x, int y) const { return {shift(x, s_.origin.X), shift(y, s_.origin.Y)}; }
  // v + d, saturated far outside any target instead of overflowing.
  static int shift(int v, int d) {
    int64_t r = int64_t(v) + d;
    return int(std::clamp<int64_t>(r, -(int64_t(1) << 30), int64_t(1) << 30));
  }

  // Calls fn(x0, x1) for the visible parts of [x0, x1) on row y.
  template <class Fn>
  void visible(int y, int x0, int x1, Fn&& fn) const {
    if (y < 0 || y >= height_) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width_);
    if (x0 >= x1) return;
    if (!s_.clip) {
      fn(x0, x1);
      return;
    }
    const SpanList* row = s_.clip->rowSpans(y);
    if (!row) return;
    for (const Span& c : *row) {
      int a = std::max(x0, c.x0), b = std::min(x1, c.x1);
      if (a < b) fn(a, b);
    }
  }
  bool visiblePixel(int x, int y) const;

  // The brush's value at a device pixel; false where a hatch leaves the
  // background untouched (transparent background mode).
  bool brushValue(const BrushState& brush, int x, int y, uint32_t& v) const;
  void fillSpan(int y, int x0, int x1, const BrushState& brush, int rop2code);
  void fillRegion(const Region& r, const BrushState& brush, int rop2code);
  void fillRect(const TRect& deviceRect, const BrushState& brush, int rop2code);
  // One pixel through the clip region and the raster operation.
  void plot(int x, int y, uint32_t v, int rop2code);
  // A pen line from a to b (device), end excluded, in the pen's style.
  void penLine(TPoint a, TPoint b, const LOGPEN& pen, int& dashPhase);
  // A wide (geometric) pen along the device points, with the pen's caps, joins
  // and dashes; every covered pixel meets the raster operation once.
  void strokePath(const std::vector<PointF>& points, bool closed, const LOGPEN& pen);

 private:
  TCanvas& dc_;
  DcState& s_;
  TBitmap* t_;
  int width_ = 0, height_ = 0;
  bool written_ = false;
};

// Solid brush state of a colour.
BrushState solidBrush(COLORREF c);
// The pen state of a TPen-like description.
LOGPEN penOf(COLORREF c, int width, UINT style);
// The ROP2 code of a pen mode.
int rop2OfPenMode(TPenMode m);
TPenMode penModeOfRop2(int r2);

// Rows of a true-colour source: row(y) (0 = top) or nullptr for a row that is not there.
struct RowReader {
  int width = 0;
  int height = 0;
  int bits = 0;  // 24 or 32
  std::function<const uint8_t*(int)> row;
};
// SRCCOPY of source rectangle (sx, sy, sw, sh) (device pixels of the source)
// to (x, y, w, h) of the context, nearest-neighbour, no mirroring, between 24-
// and 32-bit layouts; false (nothing drawn) when the case is not one of those.
bool trueColourCopy(TCanvas& dc, int x, int y, int w, int h, const RowReader& src, int sx, int sy, int sw, int sh);

// Text (text.cpp).
TSize textExtent(const LOGFONT& font, const std::string& text);
void fontMetrics(const LOGFONT& font, TEXTMETRIC& tm);
// Draws one line at device position (x, y) of its reference point per the
// context's text alignment, returning the advance.
int drawTextLine(TCanvas& dc, int x, int y, UINT options, const TRect* rect, const std::string& text);
// Sees every line of text drawn on this thread, when set: the text, the box of its character
// cells on the target and the part of the target it may show in (the target within the
// context's clipping), in device pixels. Tests use it to find captions cut by their room.
using TextObserver = std::function<void(const std::string& text, const TRect& box, const TRect& room)>;
TextObserver& textObserver();

}  // namespace vep::gfx::detail
