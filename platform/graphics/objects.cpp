// GDI objects and their registry; TFont, TPen and TBrush.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/graphics/internal.h"
#include "platform/sysutils.h"

namespace vep::gfx::detail {
namespace {

// Every live handle maps to its object, so a stale or foreign handle is refused
// before anything is read. Handles are serial numbers (a generation that never
// repeats), so a freed handle cannot come back to life when a new object lands
// at the same address.
struct Registry {
  // Guards the three fields below. The mutex is not recursive, so code holding it must not call
  // newObject, findAnyObject or freeObject.
  std::mutex lock;
  std::unordered_map<uintptr_t, GdiObject*> live;
  uintptr_t nextSerial = 0;
  int created = 0;  // live handles from the Create functions
};

// Handle values look like aligned pointers (they are never dereferenced) and stay
// clear of small integers that code might pass by mistake.
constexpr uintptr_t kHandleBase = 0x10000;
constexpr unsigned kHandleShift = 4;

Registry& registry() {
  static Registry* r = new Registry;  // outlives every static TBitmap
  return *r;
}

}  // namespace

// Makes the object, gives it a serial handle and lists it in one locked step. The caller fills in
// the fields for its kind afterwards through the returned pointer, which stays valid until
// freeObject is called on the handle.
GdiObject* newObject(ObjectKind kind, bool deletable) {
  auto* o = new GdiObject();
  o->kind = kind;
  o->deletable = deletable;
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  // The serial is raised under the lock before use, so two threads cannot get the same handle.
  // Serial 1 gives 0x10000 + 0x10 = 0x10010, serial 2 gives 0x10020.
  const uintptr_t key = kHandleBase + (++r.nextSerial << kHandleShift);
  o->handle = reinterpret_cast<HGDIOBJ>(key);
  r.live.emplace(key, o);
  // Only deletable objects are counted, and freeObject takes them off by the same flag, so
  // deletable must not change during an object's life.
  if (deletable) ++r.created;
  return o;
}

// The lock covers the map lookup only. The pointer returned is good as long as nobody frees the
// handle, so callers use it at once and keep the handle rather than the pointer.
GdiObject* findAnyObject(HGDIOBJ h) {
  if (!h) return nullptr;
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.live.find(reinterpret_cast<uintptr_t>(h));
  return it == r.live.end() ? nullptr : it->second;
}

GdiObject* findObject(HGDIOBJ h, ObjectKind kind) {
  GdiObject* o = findAnyObject(h);
  return o && o->kind == kind ? o : nullptr;
}

// Unlists the object under the lock and destroys it after the lock is released. A destructor that
// frees a handle of its own comes back into this function, and would lock the same mutex twice if
// the delete were done inside the block. A second call with the same handle finds nothing and
// returns.
void freeObject(HGDIOBJ h) {
  if (!h) return;
  GdiObject* o = nullptr;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.live.find(reinterpret_cast<uintptr_t>(h));
    if (it == r.live.end()) return;
    o = it->second;
    r.live.erase(it);
    if (o->deletable) --r.created;
  }
  delete o;
}

BrushState solidBrush(COLORREF c) {
  BrushState b;
  b.log.lbStyle = BS_SOLID;
  // Drops the top byte, which is not part of the RGB value.
  b.log.lbColor = c & 0xFFFFFF;
  return b;
}

LOGPEN penOf(COLORREF c, int width, UINT style) {
  LOGPEN p;
  p.lopnColor = c & 0xFFFFFF;
  // A negative width becomes 0; only X of the point carries the width.
  p.lopnWidth = TPoint(std::max(width, 0), 0);
  p.lopnStyle = style;
  return p;
}

// pmBlack .. pmNotXor against R2_ codes.
constexpr int kRop2OfPenMode[] = {R2_BLACK,       R2_WHITE,      R2_NOP,        R2_NOT,
                                  R2_COPYPEN,     R2_NOTCOPYPEN, R2_MERGEPENNOT, R2_MASKPENNOT,
                                  R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN,   R2_NOTMERGEPEN,
                                  R2_MASKPEN,     R2_NOTMASKPEN, R2_XORPEN,     R2_NOTXORPEN};

// The mode is used directly as an index, so the table must keep the order of TPenMode and m must
// be one of its sixteen values.
int rop2OfPenMode(TPenMode m) { return kRop2OfPenMode[m]; }

// Searches the same table backwards, so both directions stay in step when it is edited. A code
// that is not in the table gives pmCopy.
TPenMode penModeOfRop2(int r2) {
  for (int i = 0; i < 16; ++i)
    if (kRop2OfPenMode[i] == r2) return TPenMode(i);
  return pmCopy;
}

}  // namespace vep::gfx::detail

using namespace vep::gfx::detail;

// Setters call this after the new state is stored, so a listener that reads the object or asks for
// its handle sees the new values.
void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------
namespace {

// Faces that were bitmap fonts under Windows.
constexpr const char* kRasterFaces[] = {"MS Sans Serif", "MS Serif", "System", "Courier", "Small Fonts",
                                        "Terminal", "Fixedsys"};
// Windows faces with no counterpart here, drawn with the default face.
constexpr const char* kAbsentFaces[] = {"Tahoma", "Verdana", "MS Sans Serif", "Microsoft Sans Serif",
                                        "System", "Segoe UI", "Arial", "MS Shell Dlg", "MS Shell Dlg 2",
                                        "Small Fonts", ""};

}  // namespace

std::string DefaultFontFace() { return "DejaVu Sans"; }

// Replaces a face from the absent list by the default and passes other names through unchanged.
std::string ResolveFontFace(const std::string& face) {
  for (const char* f : kAbsentFaces)
    if (SameText(face, f)) return DefaultFontFace();
  return face;
}

// Expects the face name as requested, not as resolved: "System" is in both lists, and once
// ResolveFontFace has turned it into "DejaVu Sans" it no longer counts as a raster face.
bool IsRasterFontFace(const std::string& face) {
  for (const char* f : kRasterFaces)
    if (SameText(face, f)) return true;
  return false;
}

TFont::TFont() {
  log_.lfFaceName = "MS Sans Serif";
  log_.lfHeight = -11;  // 8 points at 96 dpi
}

TFont::~TFont() { dropHandle(); }

// The handle is a cache built on demand, which is why const methods may drop it. Its object holds
// a copy of the font's description, so a change to log_ without this call would leave an outdated
// handle in use.
void TFont::dropHandle() const {
  freeObject(handle_);
  handle_ = nullptr;
}

// The common path for changes to the description: the cached handle goes, the new description is
// stored and listeners are told once. The colour is not part of a LOGFONT and stays as it is.
void TFont::SetLogFont(const LOGFONT& lf) {
  dropHandle();
  log_ = lf;
  Changed();
}

void TFont::Assign(const TPersistent* Source) {
  if (auto* f = dynamic_cast<const TFont*>(Source)) {
    // Assigning a font to itself keeps the handle and sends no notification.
    if (f == this) return;
    dropHandle();
    log_ = f->log_;
    color_ = f->color_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

void TFont::SetName(const TFontName& v) {
  // An empty name is ignored, so the font keeps its present face.
  if (v == log_.lfFaceName || v.empty()) return;
  LOGFONT lf = log_;
  lf.lfFaceName = v;
  SetLogFont(lf);
}

int TFont::Size() const {
  // Height is negative for a character height; Size = -Height * 72 / dpi, rounded.
  return int(std::lround(-double(log_.lfHeight) * 72.0 / kScreenPixelsPerInch));
}

// The inverse of Size, with the sign turned to ask for a character height. At 96 dpi, 8 points is
// 10.67 pixels, stored as -11; Size then works out 8.25 and reports 8 again.
void TFont::SetSize(int v) { SetHeight(-int(std::lround(double(v) * kScreenPixelsPerInch / 72.0))); }

void TFont::SetHeight(int v) {
  if (v == log_.lfHeight) return;
  LOGFONT lf = log_;
  lf.lfHeight = v;
  SetLogFont(lf);
}

TFontStyles TFont::Style() const {
  TFontStyles s;
  // Weights above FW_BOLD read as bold too, so Style does not tell 800 from 700.
  if (log_.lfWeight >= FW_BOLD) s.Include(fsBold);
  if (log_.lfItalic) s.Include(fsItalic);
  if (log_.lfUnderline) s.Include(fsUnderline);
  if (log_.lfStrikeOut) s.Include(fsStrikeOut);
  return s;
}

void TFont::SetStyle(TFontStyles v) {
  // Compared as a set of styles, so setting the present style keeps an unusual weight. An actual
  // change rewrites the weight: a font of weight 300 that is made italic ends up at FW_NORMAL.
  if (v == Style()) return;
  LOGFONT lf = log_;
  lf.lfWeight = v.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = v.Contains(fsItalic);
  lf.lfUnderline = v.Contains(fsUnderline);
  lf.lfStrikeOut = v.Contains(fsStrikeOut);
  SetLogFont(lf);
}

// The handle is kept, because the font object behind it records no colour.
void TFont::SetColor(TColor v) {
  if (v == color_) return;
  color_ = v;
  Changed();
}

TFontPitch TFont::Pitch() const {
  // The low two bits hold the pitch and the bits above them the family.
  switch (log_.lfPitchAndFamily & 3) {
    case FIXED_PITCH: return fpFixed;
    case VARIABLE_PITCH: return fpVariable;
    default: return fpDefault;
  }
}

void TFont::SetPitch(TFontPitch v) {
  if (v == Pitch()) return;
  LOGFONT lf = log_;
  // Replaces the pitch bits and keeps the family: 0x22 set to fpFixed becomes 0x20 | 1 = 0x21.
  lf.lfPitchAndFamily = uint8_t((lf.lfPitchAndFamily & ~3) |
                                (v == fpFixed ? FIXED_PITCH : v == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH));
  SetLogFont(lf);
}

void TFont::SetCharset(TFontCharset v) {
  if (v == log_.lfCharSet) return;
  LOGFONT lf = log_;
  lf.lfCharSet = v;
  SetLogFont(lf);
}

// Escapement turns the line of text and orientation the characters; both get the same angle so
// that the characters stay upright on their line.
void TFont::SetOrientation(int v) {
  if (v == log_.lfEscapement) return;
  LOGFONT lf = log_;
  lf.lfEscapement = v;
  lf.lfOrientation = v;
  SetLogFont(lf);
}

// Builds the handle on first use and returns the same one until the description changes or the
// font is destroyed. It is made non-deletable, so DeleteObject refuses it and LiveGdiObjectCount
// leaves it out; the TFont alone frees it.
HFONT TFont::Handle() const {
  if (!handle_) {
    GdiObject* o = newObject(ObjectKind::Font, false);
    o->font = log_;
    handle_ = o->handle;
  }
  return handle_;
}

void TFont::SetHandle(HFONT h) {
  if (GdiObject* o = findObject(h, ObjectKind::Font)) SetLogFont(o->font);
}

// ---------------------------------------------------------------------------
TPen::TPen() = default;
TPen::~TPen() { dropHandle(); }

void TPen::dropHandle() const {
  freeObject(handle_);
  handle_ = nullptr;
}

void TPen::Assign(const TPersistent* Source) {
  if (auto* p = dynamic_cast<const TPen*>(Source)) {
    if (p == this) return;
    dropHandle();
    color_ = p->color_;
    width_ = p->width_;
    style_ = p->style_;
    mode_ = p->mode_;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

void TPen::SetColor(TColor v) {
  if (v == color_) return;
  dropHandle();
  color_ = v;
  Changed();
}

void TPen::SetWidth(int v) {
  // Clamped before the comparison, so -3 given to a pen of width 0 is no change and keeps the
  // handle.
  v = std::max(v, 0);
  if (v == width_) return;
  dropHandle();
  width_ = v;
  Changed();
}

void TPen::SetStyle(TPenStyle v) {
  if (v == style_) return;
  dropHandle();
  style_ = v;
  Changed();
}

// The mode is not part of a LOGPEN, so the handle stays valid and only listeners are told.
void TPen::SetMode(TPenMode v) {
  if (v == mode_) return;
  mode_ = v;
  Changed();
}

HPEN TPen::Handle() const {
  if (!handle_) {
    GdiObject* o = newObject(ObjectKind::Pen, false);
    // The colour is resolved to RGB when the handle is made. The style is passed on by number, so
    // TPenStyle must keep the order of the PS_ styles; SetHandle relies on the same match.
    o->pen = penOf(ColorToRGB(color_), width_, UINT(style_));
    handle_ = o->handle;
  }
  return handle_;
}

void TPen::SetHandle(HPEN h) {
  GdiObject* o = findObject(h, ObjectKind::Pen);
  if (!o) return;
  dropHandle();
  color_ = TColor(o->pen.lopnColor);
  width_ = o->pen.lopnWidth.X;
  const UINT style = o->pen.lopnStyle & PS_STYLE_MASK;
  // Styles past PS_INSIDEFRAME, such as the PS_ALTERNATE that CreatePen accepts, have no TPenStyle
  // and become solid.
  style_ = style <= PS_INSIDEFRAME ? TPenStyle(style) : psSolid;
  Changed();
}

// ---------------------------------------------------------------------------
TBrush::TBrush() = default;
TBrush::~TBrush() { dropHandle(); }

void TBrush::dropHandle() const {
  freeObject(handle_);
  handle_ = nullptr;
}

void TBrush::Assign(const TPersistent* Source) {
  if (auto* b = dynamic_cast<const TBrush*>(Source)) {
    if (b == this) return;
    dropHandle();
    color_ = b->color_;
    style_ = b->style_;
    bitmap_.reset();
    if (b->bitmap_) {
      // The pattern is copied, so each brush owns its bitmap and later changes to one do not reach
      // the other.
      bitmap_ = std::make_unique<TBitmap>();
      bitmap_->Assign(b->bitmap_.get());
    }
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

void TBrush::SetColor(TColor v) {
  // A clear brush goes on even when the colour is the same, because setting a colour also makes it
  // solid again.
  if (v == color_ && style_ != bsClear) return;
  dropHandle();
  color_ = v;
  if (style_ == bsClear) style_ = bsSolid;
  Changed();
}

void TBrush::SetStyle(TBrushStyle v) {
  if (v == style_) return;
  dropHandle();
  style_ = v;
  Changed();
}

void TBrush::SetBitmap(const TBitmap* v) {
  dropHandle();
  bitmap_.reset();
  // A null or empty bitmap leaves the brush without a pattern, and Handle goes back to the style.
  if (v && !v->Empty()) {
    bitmap_ = std::make_unique<TBitmap>();
    bitmap_->Assign(v);
  }
  Changed();
}

HBRUSH TBrush::Handle() const {
  if (!handle_) {
    GdiObject* o = newObject(ObjectKind::Brush, false);
    handle_ = o->handle;
    BrushState& b = o->brush;
    b.log.lbColor = ColorToRGB(color_);
    // A pattern takes precedence over style_. The handle gets its own copy, held by a shared
    // pointer, so a BrushState copied from the object keeps its pattern after this handle is
    // freed.
    if (bitmap_) {
      auto copy = std::make_shared<TBitmap>();
      copy->Assign(bitmap_.get());
      b.log.lbStyle = BS_PATTERN;
      b.pattern = std::move(copy);
    } else if (style_ == bsSolid) {
      b.log.lbStyle = BS_SOLID;
    } else if (style_ == bsClear) {
      b.log.lbStyle = BS_NULL;
    } else {
      b.log.lbStyle = BS_HATCHED;
      // Hatch numbers count from bsHorizontal as 0, so the hatched styles must keep the order of
      // the HS_ values. SetHandle does the reverse.
      b.log.lbHatch = int(style_) - int(bsHorizontal);
    }
  }
  return handle_;
}

void TBrush::SetHandle(HBRUSH h) {
  GdiObject* o = findObject(h, ObjectKind::Brush);
  if (!o) return;
  dropHandle();
  color_ = TColor(o->brush.log.lbColor);
  bitmap_.reset();
  switch (o->brush.log.lbStyle) {
    case BS_NULL: style_ = bsClear; break;
    // The hatch is clamped to 0..5 so that the sum stays within the six hatched styles.
    case BS_HATCHED: style_ = TBrushStyle(int(bsHorizontal) + std::clamp(o->brush.log.lbHatch, 0, 5)); break;
    case BS_PATTERN:
      style_ = bsSolid;
      if (o->brush.pattern) {
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->Assign(o->brush.pattern.get());
      }
      break;
    default: style_ = bsSolid; break;
  }
  Changed();
}

// ---------------------------------------------------------------------------
// Handles made by the Create functions.

HPEN CreatePenIndirect(const LOGPEN& lp) {
  GdiObject* o = newObject(ObjectKind::Pen);
  o->pen = lp;
  o->pen.lopnColor &= 0xFFFFFF;
  return o->handle;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  // Accepts the run of styles up to PS_INSIDEFRAME and, beyond it, PS_ALTERNATE alone.
  if (style < 0 || (style > int(PS_INSIDEFRAME) && style != int(PS_ALTERNATE))) return nullptr;
  return CreatePenIndirect(penOf(color, width, UINT(style)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH& lb) {
  // A pattern is kept beside the LOGBRUSH in BrushState, so a LOGBRUSH alone cannot describe one;
  // CreatePatternBrush makes those.
  if (lb.lbStyle == BS_PATTERN || lb.lbStyle > BS_HATCHED) return nullptr;
  if (lb.lbStyle == BS_HATCHED && (lb.lbHatch < HS_HORIZONTAL || lb.lbHatch > HS_DIAGCROSS)) return nullptr;
  GdiObject* o = newObject(ObjectKind::Brush);
  o->brush.log = lb;
  o->brush.log.lbColor &= 0xFFFFFF;
  return o->handle;
}

HBRUSH CreateSolidBrush(COLORREF color) { return CreateBrushIndirect(solidBrush(color).log); }

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  LOGBRUSH lb;
  lb.lbStyle = BS_HATCHED;
  lb.lbColor = color;
  lb.lbHatch = hatch;
  return CreateBrushIndirect(lb);
}

HBRUSH CreatePatternBrush(HBITMAP pattern) {
  TBitmap* src = BitmapOfHandle(pattern);
  if (!src || src->Empty()) return nullptr;
  GdiObject* o = newObject(ObjectKind::Brush);
  // The brush keeps a copy, so the caller may delete or redraw the source bitmap afterwards.
  auto copy = std::make_shared<TBitmap>();
  copy->Assign(src);
  o->brush.log.lbStyle = BS_PATTERN;
  o->brush.pattern = std::move(copy);
  return o->handle;
}

HFONT CreateFontIndirect(const LOGFONT& lf) {
  GdiObject* o = newObject(ObjectKind::Font);
  o->font = lf;
  return o->handle;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width < 0 || height < 0) return nullptr;
  std::unique_ptr<TBitmap> bitmap;
  try {
    // A zero width or height gives a 1 x 1 monochrome bitmap instead of a failure. The bitmap is
    // made before newObject is called, so running out of memory leaves no handle behind.
    bitmap = width == 0 || height == 0 ? std::make_unique<TBitmap>(1, 1, pf1bit)
                                       : std::make_unique<TBitmap>(width, height, pfDevice);
  } catch (const EOutOfMemory&) {
    return nullptr;  // as GDI: no handle for a bitmap that cannot be made
  }
  GdiObject* o = newObject(ObjectKind::Bitmap);
  o->ownedBitmap = std::move(bitmap);
  o->bitmap = o->ownedBitmap.get();
  return o->handle;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  TPixelFormat pf;
  switch (bitsPerPixel) {
    case 1: pf = pf1bit; break;
    case 4: pf = pf4bit; break;
    case 8: pf = pf8bit; break;
    // 16 bits per pixel means the 5-5-5 layout here, as it does for DIBs.
    case 16: pf = pf15bit; break;
    case 24: pf = pf24bit; break;
    case 32: pf = pf32bit; break;
    default: return nullptr;
  }
  if (planes != 1 || width < 0 || height < 0) return nullptr;
  std::unique_ptr<TBitmap> bitmap;
  try {
    // A zero side is raised to 1; the caller's bits are then not read, since they hold no pixels.
    bitmap = std::make_unique<TBitmap>(std::max(width, 1), std::max(height, 1), pf);
  } catch (const EOutOfMemory&) {
    return nullptr;  // as GDI: no handle for a bitmap that cannot be made
  }
  GdiObject* o = newObject(ObjectKind::Bitmap);
  o->ownedBitmap = std::move(bitmap);
  o->bitmap = o->ownedBitmap.get();
  if (bits && width > 0 && height > 0) {
    // Rows of CreateBitmap are padded to 16 bits.
    size_t srcStride = ((size_t(width) * bitsPerPixel + 15) / 16) * 2;
    // Only bytes that hold pixels are copied, because source and bitmap rows may be padded
    // differently. Three pixels at 24 bits take 9 bytes in a source row of 10.
    size_t rowBytes = (size_t(width) * bitsPerPixel + 7) / 8;
    auto* p = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < height; ++y) std::copy_n(p + size_t(y) * srcStride, rowBytes, o->bitmap->ScanLine(y));
  }
  return o->handle;
}

// The bitmap still belongs to the object or to the TBitmap behind the handle; the caller must not
// delete it.
TBitmap* BitmapOfHandle(HBITMAP h) {
  GdiObject* o = findObject(h, ObjectKind::Bitmap);
  return o ? o->bitmap : nullptr;
}

// Returns false for a stale handle, a stock object or a handle owned by a TFont, TPen or TBrush,
// and leaves the object alone.
bool DeleteObject(HGDIOBJ h) {
  GdiObject* o = findAnyObject(h);
  if (!o || !o->deletable) return false;
  freeObject(h);
  return true;
}

int LiveGdiObjectCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.created;
}

HGDIOBJ GetStockObject(int which) {
  // Made once, on the first call, and kept for the life of the process. They are not deletable, so
  // they do not show up in LiveGdiObjectCount.
  static const std::vector<HGDIOBJ> stock = [] {
    // One slot for each index up to DEFAULT_GUI_FONT, which is 17. Slots not filled below stay
    // null, and asking for them returns nullptr.
    std::vector<HGDIOBJ> v(18, nullptr);
    auto brush = [](UINT style, COLORREF c) {
      GdiObject* o = newObject(ObjectKind::Brush, false);
      o->brush.log.lbStyle = style;
      o->brush.log.lbColor = c;
      return o->handle;
    };
    auto pen = [](UINT style, COLORREF c) {
      GdiObject* o = newObject(ObjectKind::Pen, false);
      o->pen = penOf(c, 1, style);
      return o->handle;
    };
    v[WHITE_BRUSH] = brush(BS_SOLID, 0xFFFFFF);
    v[LTGRAY_BRUSH] = brush(BS_SOLID, 0xC0C0C0);
    v[GRAY_BRUSH] = brush(BS_SOLID, 0x808080);
    v[DKGRAY_BRUSH] = brush(BS_SOLID, 0x404040);
    v[BLACK_BRUSH] = brush(BS_SOLID, 0x000000);
    v[NULL_BRUSH] = brush(BS_NULL, 0);
    v[WHITE_PEN] = pen(PS_SOLID, 0xFFFFFF);
    v[BLACK_PEN] = pen(PS_SOLID, 0);
    v[NULL_PEN] = pen(PS_NULL, 0);
    GdiObject* sys = newObject(ObjectKind::Font, false);
    sys->font.lfFaceName = "System";
    // A positive height measures the whole character cell, unlike the negative character height of
    // the GUI font below.
    sys->font.lfHeight = 16;
    sys->font.lfWeight = FW_BOLD;
    v[SYSTEM_FONT] = sys->handle;
    GdiObject* gui = newObject(ObjectKind::Font, false);
    gui->font.lfFaceName = "MS Shell Dlg";
    gui->font.lfHeight = -11;
    v[DEFAULT_GUI_FONT] = gui->handle;
    return v;
  }();
  if (which < 0 || which >= int(stock.size())) return nullptr;
  return stock[size_t(which)];
}

int GetObjectType(HGDIOBJ h) {
  GdiObject* o = findAnyObject(h);
  if (!o) return 0;
  switch (o->kind) {
    case ObjectKind::Pen: return OBJ_PEN;
    case ObjectKind::Brush: return OBJ_BRUSH;
    case ObjectKind::Font: return OBJ_FONT;
    case ObjectKind::Bitmap: return OBJ_BITMAP;
    case ObjectKind::Region: return OBJ_REGION;
    case ObjectKind::Palette: return OBJ_PAL;
  }
  return 0;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  GdiObject* o = findObject(palette, ObjectKind::Palette);
  constexpr UINT kMaxIndex = 0x7FFFFFFF;
  // Both numbers must fit an int, or the casts below would turn them negative.
  if (!o || !o->bitmap || !entries || start > kMaxIndex || count > kMaxIndex) return 0;
  return UINT(std::max(0, o->bitmap->GetPaletteEntries(int(start), int(count), entries)));
}

// In all three overloads, a handle that is stale or of another kind returns false and leaves out
// untouched.
bool GetObject(HGDIOBJ h, LOGPEN& out) {
  GdiObject* o = findObject(h, ObjectKind::Pen);
  if (o) out = o->pen;
  return o != nullptr;
}

bool GetObject(HGDIOBJ h, LOGBRUSH& out) {
  GdiObject* o = findObject(h, ObjectKind::Brush);
  // For a pattern brush this gives the style only; the bitmap is not handed out.
  if (o) out = o->brush.log;
  return o != nullptr;
}

bool GetObject(HGDIOBJ h, LOGFONT& out) {
  GdiObject* o = findObject(h, ObjectKind::Font);
  if (o) out = o->font;
  return o != nullptr;
}
