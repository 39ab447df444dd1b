// Enhanced metafile records: a type, a size in bytes and the fields, with offsets of
// bitmaps and strings counted from the record's start, played through the metafile player.
#include <algorithm>

#include "platform/metafile/internal.h"
#include "platform/regions.h"

namespace vep::gfx::detail {

namespace {

// Decodes enhanced metafile records and turns each into calls on the metafile player. playEmf
// walks the stream, cuts out one record at a time by its size field and hands it to playRecord,
// which reads the fields in stored order through Args and calls the player. Reads past a record's
// end only clear a flag, so a handler reads its fields first, checks the flag, and acts on the
// player after that. Parts addressed by offset are cut from the whole record, whatever the read
// position. A false return ends the play, with the reason for a malformed record left in the
// player.
struct Args : RecordFields {
  PointD point() {
    // The reads move a shared position, so their order matters: x and y are separate declarators,
    // which C++ evaluates left to right, where the arguments of a function call would have no
    // fixed order.
    const double x = i32(), y = i32();
    return {x, y};
  }
  void rect(double& l, double& t, double& rr, double& b) {
    l = i32();
    t = i32();
    rr = i32();
    b = i32();
  }
  // The six floats follow the XFORM layout, eM11 to eDy, which is the order of Affine's members. A
  // record cut short leaves zeros in the rest, so the caller must check ok before it uses the
  // matrix.
  Affine xform() {
    Affine m;
    m.a = f32();
    m.b = f32();
    m.c = f32();
    m.d = f32();
    m.e = f32();
    m.f = f32();
    return m;
  }
};

// Record numbers as they stand in the stream. The 16-bit records 85 to 89 run in the same order as
// their 32-bit forms 2 to 6, and playRecord relies on that to map one to the other by subtraction.
enum : uint32_t {
  EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5, EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9, EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_SETBRUSHORGEX = 13, EMR_EOF = 14, EMR_SETPIXELV = 15,
  EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18, EMR_SETPOLYFILLMODE = 19, EMR_SETROP2 = 20, EMR_SETSTRETCHBLTMODE = 21,
  EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25, EMR_OFFSETCLIPRGN = 26, EMR_MOVETOEX = 27,
  EMR_EXCLUDECLIPRECT = 29, EMR_INTERSECTCLIPRECT = 30, EMR_SCALEVIEWPORTEXTEX = 31, EMR_SCALEWINDOWEXTEX = 32,
  EMR_SAVEDC = 33, EMR_RESTOREDC = 34, EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37, EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ANGLEARC = 41,
  EMR_ELLIPSE = 42, EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44, EMR_ARC = 45, EMR_CHORD = 46, EMR_PIE = 47,
  EMR_SELECTPALETTE = 48, EMR_CREATEPALETTE = 49, EMR_SETPALETTEENTRIES = 50, EMR_LINETO = 54, EMR_ARCTO = 55,
  EMR_POLYDRAW = 56, EMR_SETARCDIRECTION = 57, EMR_BEGINPATH = 59, EMR_ENDPATH = 60, EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62, EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64, EMR_FLATTENPATH = 65, EMR_WIDENPATH = 66,
  EMR_SELECTCLIPPATH = 67, EMR_ABORTPATH = 68, EMR_GDICOMMENT = 70, EMR_FILLRGN = 71, EMR_FRAMERGN = 72,
  EMR_INVERTRGN = 73, EMR_PAINTRGN = 74, EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76, EMR_STRETCHBLT = 77,
  EMR_SETDIBITSTODEVICE = 80, EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTA = 83,
  EMR_EXTTEXTOUTW = 84, EMR_POLYBEZIER16 = 85, EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87, EMR_POLYBEZIERTO16 = 88,
  EMR_POLYLINETO16 = 89, EMR_POLYPOLYLINE16 = 90, EMR_POLYPOLYGON16 = 91, EMR_POLYDRAW16 = 92,
  EMR_CREATEMONOBRUSH = 93, EMR_CREATEDIBPATTERNBRUSHPT = 94, EMR_EXTCREATEPEN = 95
};

// The part [offset, offset + size) of a record, when it lies inside it.
bool part(const ByteReader& rec, uint32_t offset, uint32_t size, std::span<const uint8_t>& out) {
  // The size is compared with what is left after the offset, because offset + size could wrap in
  // 32 bits: 0xFFFFFFF0 + 0x20 gives 0x10 and would pass. In a record of 100 bytes, offset 90 with
  // size 20 fails, since only 10 bytes remain. An offset equal to the record's size passes with
  // size 0 and gives an empty part.
  if (offset > rec.size() || size > rec.size() - offset) return false;
  out = rec.all().subspan(offset, size);
  return true;
}

// Region data: a 32-byte header (its size, type 1, the rectangle count, bounds) and the rectangles.
bool regionRects(std::span<const uint8_t> data, std::vector<TRect>& rects) {
  ByteReader r(data);
  uint32_t headerSize = 0, type = 0, count = 0, size = 0;
  // The rectangles start where the header says it ends, so a header longer than 32 bytes is
  // stepped over, and a shorter one is refused.
  if (!r.u32(headerSize) || !r.u32(type) || !r.u32(count) || !r.u32(size) || headerSize < 32 || !r.seek(headerSize))
    return false;
  // A rectangle takes 16 bytes. Dividing the remaining bytes avoids a product that could overflow,
  // and an impossible count is refused before the loop starts.
  if (count > r.remaining() / 16) return false;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t l = 0, t = 0, rr = 0, b = 0;
    if (!r.i32(l) || !r.i32(t) || !r.i32(rr) || !r.i32(b)) return false;
    // Empty or inverted rectangles are dropped without failing the record, so the list can be
    // shorter than the count, or empty.
    if (l < rr && t < b) rects.push_back(TRect(l, t, rr, b));
  }
  return true;
}

// Plays one record; at is its offset in the file and serves only the error text. The reader is
// taken by value, so moving through the fields leaves playEmf's own position alone. Unknown types
// count as success.
bool playRecord(uint32_t type, ByteReader rec, MetafilePlayer& p, size_t at) {
  // Args holds a reference to rec, so field reads and direct calls on a.r advance the same
  // position.
  Args a{{rec}};
  // The type and size fields are still at the front of the record, because offsets inside it count
  // from there.
  a.skip(8);
  auto malformed = [&] { return p.fail(formatText("EMF: record %u at offset %zu is malformed", type, at)); };
  switch (type) {
    case EMR_HEADER: case EMR_GDICOMMENT:
      // Comments carry private data, EMF+ among them; the records that follow them draw the
      // same picture with plain GDI.
      break;
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: {
      const bool small = type >= EMR_POLYBEZIER16;
      // Folds a 16-bit type onto its 32-bit twin: EMR_POLYLINE16 is 87, and 87 - 85 + 2 = 4, which
      // is EMR_POLYLINE. The switch below then needs one case per shape.
      const uint32_t kind = small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type;
      a.skip(16);  // bounds
      const uint32_t n = a.u32();
      const std::vector<PointD> pts = a.points(n, small);
      if (!a.ok) return malformed();
      switch (kind) {
        case EMR_POLYBEZIER: p.polyBezier(pts, false); break;
        case EMR_POLYBEZIERTO: p.polyBezier(pts, true); break;
        case EMR_POLYLINE: p.polyline(pts); break;
        case EMR_POLYLINETO: p.polylineTo(pts); break;
        default: {
          // A single polygon is drawn as a polygon list with one entry, whose count covers all the
          // points.
          const uint32_t count = uint32_t(pts.size());
          p.polyPolygon(pts, std::span(&count, 1));
        }
      }
      break;
    }
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: {
      const bool small = type >= EMR_POLYPOLYLINE16;
      a.skip(16);
      const uint32_t polys = a.u32(), total = a.u32();
      // Each polygon has a 4-byte count, so a number of polygons that the record cannot hold is
      // refused before the vector is allocated.
      if (!a.ok || polys > a.r.remaining() / 4) return malformed();
      std::vector<uint32_t> counts(polys);
      // Summed in 64 bits, since two counts of 0x80000000 would wrap to 0 in 32 bits and could
      // match a total of 0.
      uint64_t sum = 0;
      for (uint32_t& c : counts) {
        c = a.u32();
        sum += c;
      }
      // The player cuts the point list up by these counts, so they must add up to exactly the
      // number of points read below.
      if (sum != total) return malformed();
      const std::vector<PointD> pts = a.points(total, small);
      if (!a.ok) return malformed();
      (type == EMR_POLYPOLYLINE || type == EMR_POLYPOLYLINE16) ? p.polyPolyline(pts, counts) : p.polyPolygon(pts, counts);
      break;
    }
    case EMR_POLYDRAW: case EMR_POLYDRAW16: {
      a.skip(16);
      const uint32_t n = a.u32();
      const std::vector<PointD> pts = a.points(n, type == EMR_POLYDRAW16);
      std::span<const uint8_t> types;
      // One type byte per point follows the whole point array, so the bytes can be taken only
      // after the points have been read.
      if (!a.ok || !a.r.bytes(n, types)) return malformed();
      p.polyDraw(pts, types);
      break;
    }
    case EMR_SETWINDOWEXTEX: case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTEXTEX: case EMR_SETVIEWPORTORGEX:
    case EMR_SETBRUSHORGEX: case EMR_OFFSETCLIPRGN: case EMR_MOVETOEX: case EMR_LINETO: {
      const PointD v = a.point();
      if (!a.ok) return malformed();
      switch (type) {
        case EMR_SETWINDOWEXTEX: p.setWindowExt(v.x, v.y); break;
        case EMR_SETWINDOWORGEX: p.setWindowOrg(v.x, v.y); break;
        case EMR_SETVIEWPORTEXTEX: p.setViewportExt(v.x, v.y); break;
        case EMR_SETVIEWPORTORGEX: p.setViewportOrg(v.x, v.y); break;
        case EMR_SETBRUSHORGEX: p.setBrushOrg(int(v.x), int(v.y)); break;
        case EMR_OFFSETCLIPRGN: p.offsetClip(v.x, v.y); break;
        case EMR_MOVETOEX: p.moveTo(v); break;
        default: p.lineTo(v); break;
      }
      break;
    }
    case EMR_SETPIXELV: {
      const PointD v = a.point();
      const COLORREF c = a.u32();
      if (!a.ok) return malformed();
      p.setPixel(v, c);
      break;
    }
    case EMR_SETMAPMODE: case EMR_SETBKMODE: case EMR_SETPOLYFILLMODE: case EMR_SETROP2: case EMR_SETSTRETCHBLTMODE:
    case EMR_SETTEXTALIGN: case EMR_SETTEXTCOLOR: case EMR_SETBKCOLOR: case EMR_SETARCDIRECTION: {
      const uint32_t v = a.u32();
      if (!a.ok) return malformed();
      switch (type) {
        case EMR_SETMAPMODE: p.setMapMode(int(v)); break;
        case EMR_SETBKMODE: p.setBkMode(int(v)); break;
        case EMR_SETPOLYFILLMODE: p.setPolyFillMode(int(v)); break;
        case EMR_SETROP2: p.setRop2(int(v)); break;
        case EMR_SETSTRETCHBLTMODE: p.setStretchMode(int(v)); break;
        case EMR_SETTEXTALIGN: p.setTextAlign(v); break;
        case EMR_SETTEXTCOLOR: p.setTextColor(v); break;
        case EMR_SETBKCOLOR: p.setBkColor(v); break;
        default: p.setArcDirection(int(v)); break;
      }
      break;
    }
    case EMR_EXCLUDECLIPRECT: case EMR_INTERSECTCLIPRECT: case EMR_ELLIPSE: case EMR_RECTANGLE: {
      double l, t, rr, b;
      a.rect(l, t, rr, b);
      if (!a.ok) return malformed();
      switch (type) {
        case EMR_EXCLUDECLIPRECT: p.excludeClipRect(l, t, rr, b); break;
        case EMR_INTERSECTCLIPRECT: p.intersectClipRect(l, t, rr, b); break;
        case EMR_ELLIPSE: p.ellipse(l, t, rr, b); break;
        default: p.rectangle(l, t, rr, b); break;
      }
      break;
    }
    case EMR_ROUNDRECT: {
      double l, t, rr, b;
      a.rect(l, t, rr, b);
      const PointD corner = a.point();
      if (!a.ok) return malformed();
      p.roundRect(l, t, rr, b, corner.x, corner.y);
      break;
    }
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: {
      double l, t, rr, b;
      a.rect(l, t, rr, b);
      const PointD s = a.point(), e = a.point();
      if (!a.ok) return malformed();
      // The four records share one layout, a bounding rectangle with a start and an end point, and
      // differ only in how the arc is finished.
      const auto kind = type == EMR_ARC     ? MetafilePlayer::Arc::Open
                        : type == EMR_ARCTO ? MetafilePlayer::Arc::To
                        : type == EMR_CHORD ? MetafilePlayer::Arc::Chord
                                            : MetafilePlayer::Arc::Pie;
      p.arc(kind, l, t, rr, b, s, e);
      break;
    }
    case EMR_ANGLEARC: {
      const PointD c = a.point();
      const uint32_t radius = a.u32();
      const float start = a.f32(), sweep = a.f32();
      if (!a.ok) return malformed();
      p.angleArc(c, radius, start, sweep);
      break;
    }
    case EMR_SCALEVIEWPORTEXTEX: case EMR_SCALEWINDOWEXTEX: {
      // Each axis stores its numerator before its denominator, x first. The values are passed on
      // as read, so a zero denominator reaches the player.
      const double xNum = a.i32(), xDen = a.i32(), yNum = a.i32(), yDen = a.i32();
      if (!a.ok) return malformed();
      type == EMR_SCALEWINDOWEXTEX ? p.scaleWindowExt(xNum, xDen, yNum, yDen)
                                   : p.scaleViewportExt(xNum, xDen, yNum, yDen);
      break;
    }
    case EMR_SAVEDC: p.saveDc(); break;
    case EMR_RESTOREDC: {
      // Read as signed because GDI uses negative numbers to count back from the latest saved
      // state, -1 being the last one.
      const int32_t n = a.i32();
      if (!a.ok) return malformed();
      p.restoreDc(n);
      break;
    }
    case EMR_SETWORLDTRANSFORM: {
      const Affine m = a.xform();
      if (!a.ok) return malformed();
      p.setWorldTransform(m);
      break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
      const Affine m = a.xform();
      const uint32_t mode = a.u32();
      if (!a.ok) return malformed();
      p.modifyWorldTransform(m, mode);
      break;
    }
    case EMR_SELECTOBJECT: case EMR_DELETEOBJECT: case EMR_SELECTPALETTE: {
      const uint32_t index = a.u32();
      if (!a.ok) return malformed();
      // Palettes share the object table with pens, brushes and fonts, so selecting one takes the
      // same path as any other object.
      type == EMR_DELETEOBJECT ? p.deleteObject(index) : p.selectObject(index);
      break;
    }
    case EMR_CREATEPEN: {
      const uint32_t index = a.u32(), style = a.u32();
      const int32_t width = a.i32();
      // The pen width is stored as a point of which only x counts; y is read to get past it to the
      // colour.
      a.i32();
      const COLORREF c = a.u32();
      if (!a.ok) return malformed();
      MfObject o;
      o.kind = MfObject::Kind::Pen;
      o.pen = penOf(c, std::max(width, 0), style);
      // Set after penOf, so that the pen carries the record's style bits unchanged.
      o.pen.lopnStyle = style;
      // A width of zero or less means one pixel at any scale, so the mapping must not be applied
      // to it.
      o.penWidthInPixels = width <= 0;
      p.putObject(index, std::move(o));
      break;
    }
    case EMR_EXTCREATEPEN: {
      const uint32_t index = a.u32(), offBmi = a.u32(), cbBmi = a.u32(), offBits = a.u32(), cbBits = a.u32();
      const uint32_t style = a.u32(), width = a.u32(), brushStyle = a.u32();
      const COLORREF c = a.u32();
      a.u32();  // hatch
      const uint32_t dashes = a.u32();
      if (!a.ok || dashes > a.r.remaining() / 4) return malformed();
      MfObject o;
      o.kind = MfObject::Kind::Pen;
      // The width is unsigned in the file; capping it at 1048576 keeps the conversion to int from
      // turning a huge value negative.
      o.pen = penOf(c, int(std::min<uint32_t>(width, 1u << 20)), style);
      o.pen.lopnStyle = style;
      for (uint32_t i = 0; i < dashes; ++i) o.pen.lopnDashes.push_back(a.u32());
      // A cosmetic pen is one pixel wide whatever the mapping.
      o.penWidthInPixels = (style & PS_TYPE_MASK) == PS_COSMETIC || width == 0;
      // A null brush makes the pen invisible. Only the style bits are replaced, so the type, cap
      // and join bits stay as the record gave them.
      if (brushStyle == BS_NULL) o.pen.lopnStyle = (style & ~PS_STYLE_MASK) | PS_NULL;
      (void)offBmi, (void)cbBmi, (void)offBits, (void)cbBits;  // pattern pens draw in their colour
      p.putObject(index, std::move(o));
      break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      const uint32_t index = a.u32();
      MfObject o;
      o.kind = MfObject::Kind::Brush;
      o.brush.lbStyle = a.u32();
      o.brush.lbColor = a.u32();
      o.brush.lbHatch = int(a.u32());
      if (!a.ok) return malformed();
      // Only solid, null and hatched brushes can be described by these three fields; any other
      // style falls back to a solid brush in the record's colour.
      if (o.brush.lbStyle != BS_SOLID && o.brush.lbStyle != BS_NULL && o.brush.lbStyle != BS_HATCHED)
        o.brush.lbStyle = BS_SOLID;
      p.putObject(index, std::move(o));
      break;
    }
    case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT: {
      const uint32_t index = a.u32(), usage = a.u32(), offBmi = a.u32(), cbBmi = a.u32(), offBits = a.u32(),
                     cbBits = a.u32();
      if (!a.ok) return malformed();
      std::span<const uint8_t> bmi, bits;
      if (!part(rec, offBmi, cbBmi, bmi) || !part(rec, offBits, cbBits, bits)) return malformed();
      MfObject o;
      o.kind = MfObject::Kind::Brush;
      o.pattern = dibBitmap(bmi, bits, usage);
      // A bitmap that cannot be read does not end the play: the slot still gets a brush, solid
      // with colour 0, so later records that select this index find one.
      o.brush = o.pattern ? LOGBRUSH{BS_PATTERN, 0, 0} : LOGBRUSH{BS_SOLID, 0, 0};
      p.putObject(index, std::move(o));
      break;
    }
    case EMR_CREATEPALETTE: {
      const uint32_t index = a.u32();
      // RecordFields is bypassed here, so a failed skip has to clear the flag by hand.
      a.r.skip(2) ? void() : void(a.ok = false);  // version
      uint16_t n = 0;
      // The count is checked against the bytes left at 4 per entry, so the u8 reads in the loop
      // cannot run out.
      if (!a.ok || !a.r.u16(n) || uint64_t(n) * 4 > a.r.remaining()) return malformed();
      MfObject o;
      o.kind = MfObject::Kind::Palette;
      for (uint16_t i = 0; i < n; ++i) {
        PALETTEENTRY e;
        e.peRed = a.u8();
        e.peGreen = a.u8();
        e.peBlue = a.u8();
        e.peFlags = a.u8();
        o.palette.push_back(e);
      }
      p.putObject(index, std::move(o));
      break;
    }
    case EMR_SETPALETTEENTRIES: {
      const uint32_t index = a.u32(), start = a.u32(), n = a.u32();
      if (!a.ok || n > a.r.remaining() / 4) return malformed();
      // Allocated only after n has been checked against the record, which bounds the memory by the
      // record's own size.
      std::vector<PALETTEENTRY> entries(n);
      for (PALETTEENTRY& e : entries) {
        e.peRed = a.u8();
        e.peGreen = a.u8();
        e.peBlue = a.u8();
        e.peFlags = a.u8();
      }
      p.setPaletteEntries(index, start, entries);
      break;
    }
    case EMR_BEGINPATH: p.beginPath(); break;
    case EMR_ENDPATH: p.endPath(); break;
    case EMR_CLOSEFIGURE: p.closeFigure(); break;
    case EMR_FILLPATH: p.fillPath(); break;
    case EMR_STROKEANDFILLPATH: p.strokeAndFillPath(); break;
    case EMR_STROKEPATH: p.strokePath(); break;
    case EMR_ABORTPATH: p.abortPath(); break;
    case EMR_FLATTENPATH: case EMR_WIDENPATH: break;  // paths are kept flat already
    case EMR_SELECTCLIPPATH: {
      const uint32_t mode = a.u32();
      if (!a.ok) return malformed();
      p.selectClipPath(int(mode));
      break;
    }
    case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN: {
      a.skip(16);
      const uint32_t size = a.u32();
      // The four region records share the bounds and the data size; the brush index is present
      // only in the fill and frame records, and the frame's width and height only in the latter.
      // They lie before the region data, so they must be read in this order for the data to start
      // at the right byte.
      const uint32_t brush = (type == EMR_FILLRGN || type == EMR_FRAMERGN) ? a.u32() : 0;
      const int32_t w = type == EMR_FRAMERGN ? a.i32() : 0, h = type == EMR_FRAMERGN ? a.i32() : 0;
      std::span<const uint8_t> data;
      std::vector<TRect> rects;
      if (!a.ok || !a.r.bytes(size, data) || !regionRects(data, rects)) return malformed();
      switch (type) {
        case EMR_FILLRGN: p.fillRegion(rects, brush, false); break;
        case EMR_FRAMERGN: p.frameRegion(rects, brush, w, h); break;
        case EMR_INVERTRGN: p.invertRegion(rects); break;
        // A paint record names no brush: the true flag makes fillRegion use the selected one and
        // ignore the index 0.
        default: p.fillRegion(rects, 0, true); break;
      }
      break;
    }
    case EMR_EXTSELECTCLIPRGN: {
      const uint32_t size = a.u32(), mode = a.u32();
      if (!a.ok) return malformed();
      if (size == 0) {  // RGN_COPY without data removes the clip
        if (mode == RGN_COPY) p.selectClip(nullptr, false, RGN_COPY);
        break;
      }
      std::span<const uint8_t> data;
      std::vector<TRect> rects;
      if (!a.r.bytes(size, data) || !regionRects(data, rects)) return malformed();
      // These rectangles are already in device units, so false keeps the world transform and the
      // mapping modes off them; only the output transform applies. selectClip ignores a mode out
      // of range.
      p.selectClip(&rects, false, int(mode));
      break;
    }
    case EMR_BITBLT: case EMR_STRETCHBLT: {
      a.skip(16);
      const double x = a.i32(), y = a.i32(), w = a.i32(), h = a.i32();
      const DWORD rop = a.u32();
      const int32_t sx = a.i32(), sy = a.i32();
      a.skip(24 + 4);  // source transform, background colour
      const uint32_t usage = a.u32(), offBmi = a.u32(), cbBmi = a.u32(), offBits = a.u32(), cbBits = a.u32();
      // A plain blit stores no source size and does not scale, so its source takes the
      // destination's size. w and h were read as 32-bit integers, and a double holds those
      // exactly, so the conversion back loses nothing.
      const int32_t sw = type == EMR_STRETCHBLT ? a.i32() : int32_t(w), sh = type == EMR_STRETCHBLT ? a.i32() : int32_t(h);
      if (!a.ok) return malformed();
      // Tested before the offsets are looked at, because without a source they point at nothing.
      if (cbBmi == 0) {  // no source: a pattern blit
        p.patBlt(x, y, w, h, rop);
        break;
      }
      std::span<const uint8_t> bmi, bits;
      if (!part(rec, offBmi, cbBmi, bmi) || !part(rec, offBits, cbBits, bits)) return malformed();
      if (!p.stretchDib(x, y, w, h, sx, sy, sw, sh, bmi, bits, usage, rop)) return false;
      break;
    }
    case EMR_STRETCHDIBITS: case EMR_SETDIBITSTODEVICE: {
      a.skip(16);
      const double x = a.i32(), y = a.i32();
      const int32_t sx = a.i32(), sy = a.i32(), sw = a.i32(), sh = a.i32();
      const uint32_t offBmi = a.u32(), cbBmi = a.u32(), offBits = a.u32(), cbBits = a.u32(), usage = a.u32();
      DWORD rop = SRCCOPY;
      // These defaults serve EMR_SETDIBITSTODEVICE, which has no destination size or raster
      // operation: it copies pixel for pixel, so a 40 by 30 source covers 40 by 30 units. A
      // stretch record overrides all three.
      double w = sw, h = sh;
      if (type == EMR_STRETCHDIBITS) {
        rop = a.u32();
        w = a.i32();
        h = a.i32();
      }
      if (!a.ok) return malformed();
      std::span<const uint8_t> bmi, bits;
      if (!part(rec, offBmi, cbBmi, bmi) || !part(rec, offBits, cbBits, bits)) return malformed();
      if (!p.stretchDib(x, y, w, h, sx, sy, sw, sh, bmi, bits, usage, rop)) return false;
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      const uint32_t index = a.u32();
      MfObject o;
      o.kind = MfObject::Kind::Font;
      LOGFONT& f = o.font;
      a.logFont(f, true);
      if (!a.ok) return malformed();
      const std::span<const uint8_t> face = a.r.rest();
      // The face name follows the LOGFONT fields directly and holds at most 32 UTF-16 units, 64
      // bytes. The smaller of the two sizes is taken, so a record that ends inside the name still
      // gives a font.
      f.lfFaceName = textFromUtf16(face.first(std::min<size_t>(face.size(), 64)));
      p.putObject(index, std::move(o));
      break;
    }
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: {
      a.skip(16 + 4 + 8);  // bounds, graphics mode, scales
      const PointD ref = a.point();
      const uint32_t chars = a.u32(), offString = a.u32(), options = a.u32();
      double rect[4];
      a.rect(rect[0], rect[1], rect[2], rect[3]);
      if (!a.ok) return malformed();
      // Counted in 64 bits, because 0x80000000 characters of 2 bytes would wrap to 0 in 32 bits.
      // The limit below then makes the narrowing for part exact: 10 wide characters need 20 bytes,
      // 10 narrow ones 10.
      const uint64_t bytes = uint64_t(chars) * (type == EMR_EXTTEXTOUTW ? 2 : 1);
      std::span<const uint8_t> text;
      if (bytes > UINT32_MAX || !part(rec, offString, uint32_t(bytes), text)) return malformed();
      p.text(ref, type == EMR_EXTTEXTOUTW ? textFromUtf16(text) : textFrom1252(text), options, rect, {});
      break;
    }
    default: break;  // anything else is skipped
  }
  // Catches a failed read that a handler did not check itself; records that read nothing pass.
  return a.ok || malformed();
}

}  // namespace

// Plays records until the end record, the end of the data or a failure. What was drawn before a
// failure stays on the canvas.
bool playEmf(const MetafileData& data, MetafilePlayer& player) {
  // Set before the first record, since the mapping modes of fixed units depend on it.
  player.setReferenceResolution(data.refPxPerMmX, data.refPxPerMmY);
  ByteReader in(data.bytes);
  if (!in.seek(data.recordsAt)) return player.fail("EMF: no records");
  while (!in.atEnd()) {
    const size_t at = in.position();
    uint32_t type = 0, size = 0;
    // The header is only peeked at: seeking back to at lets take below return the record whole,
    // with its type and size in front.
    if (!in.u32(type) || !in.u32(size) || !in.seek(at))
      return player.fail(formatText("EMF: record header at offset %zu is cut short", at));
    ByteReader rec;
    // A size under 8 could not hold the header itself, and a size of 0 would leave the loop at the
    // same record for good. A successful take moves the position on to the next record.
    if (size < 8 || !in.take(size, rec))
      return player.fail(formatText("EMF: record %u of %u bytes at offset %zu runs past the end", type, size, at));
    if (type == EMR_EOF) return true;
    if (!playRecord(type, rec, player, at)) return false;
  }
  return true;  // no end record: played to the last one there is
}

}  // namespace vep::gfx::detail
