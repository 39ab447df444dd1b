// Windows metafile records: each is a size in 16-bit words, a function number and its
// parameters (stored last parameter first), played through the metafile player.
#include <algorithm>

#include "platform/metafile/internal.h"
#include "platform/regions.h"

namespace vep::gfx::detail {

namespace {

// Parameters of one record; a read past its end marks the record malformed.
struct Args : RecordFields {
  // A rectangle stored bottom, right, top, left.
  void box(double& l, double& t, double& rr, double& b) {
    // Each read moves the reader on, so the order of these statements is the storage order and
    // must stay as it is.
    b = i16();
    rr = i16();
    t = i16();
    l = i16();
  }
};

// In many of these the high byte equals the number of parameter words read below: 0x041B, a
// rectangle, has four, 0x061C six and 0x0817 eight.
constexpr uint16_t META_EOF = 0x0000, META_SAVEDC = 0x001E, META_SETPALENTRIES = 0x0037,
                   META_CREATEPALETTE = 0x00F7, META_SETBKMODE = 0x0103, META_SETMAPMODE = 0x0104,
                   META_SETROP2 = 0x0105, META_SETPOLYFILLMODE = 0x0107,
                   META_SETSTRETCHBLTMODE = 0x0108, META_RESTOREDC = 0x0127, META_INVERTREGION = 0x012A,
                   META_PAINTREGION = 0x012B, META_SELECTCLIPREGION = 0x012C, META_SELECTOBJECT = 0x012D,
                   META_SETTEXTALIGN = 0x012E, META_DIBCREATEPATTERNBRUSH = 0x0142,
                   META_DELETEOBJECT = 0x01F0, META_CREATEPATTERNBRUSH = 0x01F9, META_SETBKCOLOR = 0x0201,
                   META_SETTEXTCOLOR = 0x0209, META_SETWINDOWORG = 0x020B, META_SETWINDOWEXT = 0x020C,
                   META_SETVIEWPORTORG = 0x020D, META_SETVIEWPORTEXT = 0x020E, META_OFFSETWINDOWORG = 0x020F,
                   META_OFFSETVIEWPORTORG = 0x0211, META_LINETO = 0x0213, META_MOVETO = 0x0214,
                   META_OFFSETCLIPRGN = 0x0220, META_FILLREGION = 0x0228, META_SELECTPALETTE = 0x0234,
                   META_CREATEPENINDIRECT = 0x02FA, META_CREATEFONTINDIRECT = 0x02FB,
                   META_CREATEBRUSHINDIRECT = 0x02FC, META_POLYGON = 0x0324, META_POLYLINE = 0x0325,
                   META_SCALEWINDOWEXT = 0x0410, META_SCALEVIEWPORTEXT = 0x0412, META_EXCLUDECLIPRECT = 0x0415,
                   META_INTERSECTCLIPRECT = 0x0416, META_ELLIPSE = 0x0418, META_RECTANGLE = 0x041B,
                   META_PATBLT = 0x041D, META_SETPIXEL = 0x041F, META_FRAMEREGION = 0x0429,
                   META_ANIMATEPALETTE = 0x0436, META_TEXTOUT = 0x0521, META_POLYPOLYGON = 0x0538,
                   META_ROUNDRECT = 0x061C, META_CREATEREGION = 0x06FF, META_ARC = 0x0817, META_PIE = 0x081A,
                   META_CHORD = 0x0830, META_DIBBITBLT = 0x0940, META_EXTTEXTOUT = 0x0A32,
                   META_DIBSTRETCHBLT = 0x0B41, META_SETDIBTODEV = 0x0D33, META_STRETCHDIB = 0x0F43;

std::vector<PALETTEENTRY> paletteEntries(Args& a, uint64_t n) {
  std::vector<PALETTEENTRY> out;
  // The count comes from the file, so it is checked against the bytes left, four per entry, before
  // anything is stored. A count that does not fit returns an empty list with ok cleared, which the
  // callers report as a malformed record.
  if (n * 4 > a.r.remaining()) {
    a.ok = false;
    return out;
  }
  for (uint64_t i = 0; i < n; ++i) {
    PALETTEENTRY e;
    e.peRed = a.u8();
    e.peGreen = a.u8();
    e.peBlue = a.u8();
    e.peFlags = a.u8();
    out.push_back(e);
  }
  return out;
}

// A region object: a header, then scans of left/right pairs between a top and a bottom.
std::vector<TRect> regionRects(Args& a) {
  std::vector<TRect> rects;
  a.u16();   // next in chain
  a.u16();   // object type
  a.u32(); // object count
  a.u16();   // region size
  // Of the 22 header bytes only this count is used; the other fields are read to reach the first
  // scan.
  const uint16_t scans = a.u16();
  a.u16();   // largest scan
  for (int i = 0; i < 4; ++i) a.i16();  // bounds
  // Testing ok as well ends the loop at the first short read, however large a scan count the
  // header claims.
  for (uint32_t k = 0; k < scans && a.ok; ++k) {
    const uint16_t count = a.u16();
    const int16_t top = a.i16(), bottom = a.i16();
    // The count is in words, not pairs: a count of 4 gives two rectangles, both sharing this
    // scan's top and bottom.
    for (uint16_t i = 0; i + 1 < count && a.ok; i += 2) {
      const int16_t left = a.i16(), right = a.i16();
      // Empty or reversed spans are dropped, so each rectangle in the result has a positive width
      // and height.
      if (left < right && top < bottom) rects.push_back(TRect(left, top, right, bottom));
    }
    // The count is repeated behind each scan; without this read the next scan would start one word
    // too early.
    a.u16();  // count again
  }
  return rects;
}

// Reads one record's parameters from r and turns them into a player call. Cases that draw or
// create return malformed() before acting on a short record; many state cases only skip their call
// and leave the report to the check at the end. The offset at serves the messages alone.
bool playRecord(uint16_t fn, ByteReader& r, MetafilePlayer& p, size_t at) {
  // The fields read through a and the direct calls on r share one reader, so r.bytes() and
  // r.rest() carry on right after the last field.
  Args a{{r}};
  auto malformed = [&] { return p.fail(formatText("WMF: record 0x%04X at offset %zu is cut short", fn, at)); };
  switch (fn) {
    case META_SAVEDC: p.saveDc(); break;
    case META_RESTOREDC: {
      // Kept signed: for RestoreDC, -1 means the last saved state and a positive number a given
      // level.
      const int16_t n = a.i16();
      if (a.ok) p.restoreDc(n);
      break;
    }
    case META_SETBKMODE: p.setBkMode(a.u16()); break;
    case META_SETMAPMODE: p.setMapMode(a.u16()); break;
    case META_SETROP2: p.setRop2(a.u16()); break;
    case META_SETPOLYFILLMODE: p.setPolyFillMode(a.u16()); break;
    case META_SETSTRETCHBLTMODE: p.setStretchMode(a.u16()); break;
    case META_SETTEXTALIGN: p.setTextAlign(a.u16()); break;
    case META_SETBKCOLOR: p.setBkColor(a.u32()); break;
    case META_SETTEXTCOLOR: p.setTextColor(a.u32()); break;
    case META_SETWINDOWORG: {
      // Initialisers within one declaration run from left to right, so y is read before x. Written
      // as call arguments, the two reads would have no fixed order.
      const double y = a.i16(), x = a.i16();
      if (a.ok) p.setWindowOrg(x, y);
      break;
    }
    case META_SETWINDOWEXT: {
      const double y = a.i16(), x = a.i16();
      if (a.ok) p.setWindowExt(x, y);
      break;
    }
    case META_OFFSETWINDOWORG: {
      const double y = a.i16(), x = a.i16();
      if (a.ok) p.offsetWindowOrg(x, y);
      break;
    }
    case META_SCALEWINDOWEXT: {
      // Each denominator is stored ahead of its numerator, and y ahead of x: the words 2, 1, 4, 3
      // scale x by 3/4 and y by 1/2.
      const double yDen = a.i16(), yNum = a.i16(), xDen = a.i16(), xNum = a.i16();
      if (a.ok) p.scaleWindowExt(xNum, xDen, yNum, yDen);
      break;
    }
    // The viewport is the rectangle the picture is played into; the file does not move it.
    case META_SETVIEWPORTORG: case META_SETVIEWPORTEXT: case META_OFFSETVIEWPORTORG: case META_SCALEVIEWPORTEXT:
      break;
    case META_MOVETO: case META_LINETO: {
      const double y = a.i16(), x = a.i16();
      if (!a.ok) return malformed();
      fn == META_MOVETO ? p.moveTo({x, y}) : p.lineTo({x, y});
      break;
    }
    case META_EXCLUDECLIPRECT: case META_INTERSECTCLIPRECT: {
      double l, t, rr, b;
      a.box(l, t, rr, b);
      if (!a.ok) return malformed();
      fn == META_EXCLUDECLIPRECT ? p.excludeClipRect(l, t, rr, b) : p.intersectClipRect(l, t, rr, b);
      break;
    }
    case META_OFFSETCLIPRGN: {
      const double y = a.i16(), x = a.i16();
      if (a.ok) p.offsetClip(x, y);
      break;
    }
    case META_SELECTCLIPREGION: {
      const uint16_t index = a.u16();
      if (!a.ok) return malformed();
      const MfObject* o = p.object(index);
      if (o && o->kind == MfObject::Kind::Region) {
        // The player receives its own copy, so the call does not depend on the object staying in
        // place while the clip changes.
        const std::vector<TRect> rects = o->rects;
        p.selectClip(&rects, true, RGN_COPY);
      } else {
        // An empty slot or an object of another kind is passed on as no region, which with
        // RGN_COPY means no clip region in GDI.
        p.selectClip(nullptr, true, RGN_COPY);
      }
      break;
    }
    case META_ELLIPSE: case META_RECTANGLE: {
      double l, t, rr, b;
      a.box(l, t, rr, b);
      if (!a.ok) return malformed();
      fn == META_ELLIPSE ? p.ellipse(l, t, rr, b) : p.rectangle(l, t, rr, b);
      break;
    }
    case META_ROUNDRECT: {
      // The corner's height and width come before the box because they are the last arguments of
      // RoundRect.
      const double h = a.i16(), w = a.i16();
      double l, t, rr, b;
      a.box(l, t, rr, b);
      if (!a.ok) return malformed();
      p.roundRect(l, t, rr, b, w, h);
      break;
    }
    case META_ARC: case META_PIE: case META_CHORD: {
      // The end point is stored before the start point; the call below puts them back as start,
      // then end.
      const double ye = a.i16(), xe = a.i16(), ys = a.i16(), xs = a.i16();
      double l, t, rr, b;
      a.box(l, t, rr, b);
      if (!a.ok) return malformed();
      const auto kind = fn == META_ARC ? MetafilePlayer::Arc::Open
                        : fn == META_PIE ? MetafilePlayer::Arc::Pie : MetafilePlayer::Arc::Chord;
      p.arc(kind, l, t, rr, b, {xs, ys}, {xe, ye});
      break;
    }
    case META_POLYGON: case META_POLYLINE: {
      const int16_t n = a.i16();
      // A negative count is taken as zero points. Cast directly to 64 unsigned bits, -1 would ask
      // for an enormous number instead.
      const std::vector<PointD> pts = a.points(uint64_t(std::max<int16_t>(n, 0)), true);
      if (!a.ok) return malformed();
      if (fn == META_POLYLINE) {
        p.polyline(pts);
      } else {
        const uint32_t count = uint32_t(pts.size());
        // A polygon is played as a polypolygon of one part, whose count is the number of points
        // just read.
        p.polyPolygon(pts, std::span(&count, 1));
      }
      break;
    }
    case META_POLYPOLYGON: {
      const uint16_t polys = a.u16();
      std::vector<uint32_t> counts;
      uint64_t total = 0;
      // All the counts come first, then the points of all polygons in one run: counts of 3 and 4
      // call for 7 points.
      for (uint16_t i = 0; i < polys && a.ok; ++i) {
        counts.push_back(a.u16());
        total += counts.back();
      }
      const std::vector<PointD> pts = a.points(total, true);
      if (!a.ok) return malformed();
      p.polyPolygon(pts, counts);
      break;
    }
    case META_SETPIXEL: {
      const COLORREF c = a.u32();
      const double y = a.i16(), x = a.i16();
      if (!a.ok) return malformed();
      p.setPixel({x, y}, c);
      break;
    }
    case META_TEXTOUT: {
      const uint16_t length = a.u16();
      std::span<const uint8_t> text;
      // Text of odd length is followed by a padding byte, since records are made of words: 5
      // characters take 6 bytes. The position comes after it, so missing that byte would shift
      // both y and x.
      if (!a.ok || !r.bytes(length, text) || !r.skip(length & 1)) return malformed();
      const double y = a.i16(), x = a.i16();
      if (!a.ok) return malformed();
      p.text({x, y}, textFrom1252(text), 0, nullptr, {});
      break;
    }
    case META_EXTTEXTOUT: {
      const double y = a.i16(), x = a.i16();
      const uint16_t length = a.u16(), options = a.u16();
      double rect[4] = {0, 0, 0, 0};
      // The rectangle is stored only when one of these two options is set; otherwise the text
      // starts right here. Unlike box(), it is read in the order left, top, right, bottom, which
      // is how text() indexes it.
      const bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
      if (hasRect)
        for (double& v : rect) v = a.i16();
      std::span<const uint8_t> text;
      if (!a.ok || !r.bytes(length, text)) return malformed();
      // Bytes behind the text, such as character distances, are not read; an empty span is passed
      // in their place.
      p.text({x, y}, textFrom1252(text), options, hasRect ? rect : nullptr, {});
      break;
    }
    case META_CREATEPENINDIRECT: {
      MfObject o;
      o.kind = MfObject::Kind::Pen;
      const uint16_t style = a.u16();
      const int16_t width = a.i16();
      // The width is stored as a point, of which GDI uses only x; y is read to reach the colour.
      a.i16();
      const COLORREF c = a.u32();
      if (!a.ok) return malformed();
      o.pen = penOf(c, std::max<int16_t>(width, 0), style);
      o.pen.lopnStyle = style;
      // GDI draws a pen of width 0 one pixel wide at any scale. Widths of 0 and -3 both end up as
      // 0 with this flag set, while 2 stays a width in logical units.
      o.penWidthInPixels = width <= 0;
      // Select, delete and region records name objects by index, so a create record adds an object
      // even where only a substitute can be made. Leaving one out would upset the indexes that
      // later records use.
      p.addObject(std::move(o));
      break;
    }
    case META_CREATEBRUSHINDIRECT: {
      MfObject o;
      o.kind = MfObject::Kind::Brush;
      o.brush.lbStyle = a.u16();
      o.brush.lbColor = a.u32();
      o.brush.lbHatch = a.u16();
      if (!a.ok) return malformed();
      // A pattern brush needs its bitmap, which this record cannot carry.
      if (o.brush.lbStyle != BS_SOLID && o.brush.lbStyle != BS_NULL && o.brush.lbStyle != BS_HATCHED)
        o.brush.lbStyle = BS_SOLID;
      p.addObject(std::move(o));
      break;
    }
    case META_CREATEFONTINDIRECT: {
      MfObject o;
      o.kind = MfObject::Kind::Font;
      LOGFONT& f = o.font;
      a.logFont(f, false);
      if (!a.ok) return malformed();
      const std::span<const uint8_t> face = r.rest();
      // The name is whatever follows the fixed fields, at most 32 bytes of it, and ends at the
      // first zero. A record that stops sooner just gives a shorter name.
      f.lfFaceName = textFrom1252(face.first(std::min<size_t>(face.size(), 32)));
      p.addObject(std::move(o));
      break;
    }
    case META_CREATEPALETTE: {
      MfObject o;
      o.kind = MfObject::Kind::Palette;
      a.u16();  // version
      const uint16_t n = a.u16();
      o.palette = paletteEntries(a, n);
      if (!a.ok) return malformed();
      p.addObject(std::move(o));
      break;
    }
    case META_SETPALENTRIES: case META_ANIMATEPALETTE: {
      const uint16_t start = a.u16(), n = a.u16();
      const std::vector<PALETTEENTRY> entries = paletteEntries(a, n);
      if (!a.ok) return malformed();
      // These change the palette selected into the context.
      p.setSelectedPaletteEntries(start, entries);
      break;
    }
    case META_SELECTPALETTE: {
      const uint16_t index = a.u16();
      // Palettes are selected by the same kind of index as pens, brushes and fonts, hence the
      // shared call.
      if (a.ok) p.selectObject(index);
      break;
    }
    case META_DIBCREATEPATTERNBRUSH: {
      MfObject o;
      o.kind = MfObject::Kind::Brush;
      const uint16_t style = a.u16(), usage = a.u16();
      if (!a.ok) return malformed();
      std::span<const uint8_t> bmi, bits;
      // A BS_PATTERN style or a bitmap that cannot be split leaves the pattern unset. The brush
      // then turns solid black instead of failing the record, and still becomes an object.
      if (style != BS_PATTERN && splitPackedDib(r.rest(), usage, bmi, bits)) o.pattern = dibBitmap(bmi, bits, usage);
      o.brush = o.pattern ? LOGBRUSH{BS_PATTERN, 0, 0} : LOGBRUSH{BS_SOLID, 0, 0};
      p.addObject(std::move(o));
      break;
    }
    case META_CREATEREGION: {
      MfObject o;
      o.kind = MfObject::Kind::Region;
      o.rects = regionRects(a);
      if (!a.ok) return malformed();
      p.addObject(std::move(o));
      break;
    }
    case META_CREATEPATTERNBRUSH: {
      // A device-dependent pattern of old files: kept as a black brush in its slot.
      MfObject o;
      o.kind = MfObject::Kind::Brush;
      o.brush = LOGBRUSH{BS_SOLID, 0, 0};
      p.addObject(std::move(o));
      break;
    }
    case META_SELECTOBJECT: {
      const uint16_t index = a.u16();
      if (a.ok) p.selectObject(index);
      break;
    }
    case META_DELETEOBJECT: {
      const uint16_t index = a.u16();
      if (a.ok) p.deleteObject(index);
      break;
    }
    case META_FILLREGION: case META_FRAMEREGION: {
      const uint16_t region = a.u16(), brush = a.u16();
      // Only the frame record carries these two words. The fill record ends after the brush, so
      // reading them there would mark it malformed; its 1s are not used.
      const int16_t h = fn == META_FRAMEREGION ? a.i16() : 1, w = fn == META_FRAMEREGION ? a.i16() : 1;
      if (!a.ok) return malformed();
      const MfObject* o = p.object(region);
      // A missing object or one of another kind makes the record do nothing, and playback goes on.
      if (!o || o->kind != MfObject::Kind::Region) break;
      const std::vector<TRect> rects = o->rects;
      fn == META_FILLREGION ? p.fillRegion(rects, brush, false) : p.frameRegion(rects, brush, w, h);
      break;
    }
    case META_INVERTREGION: case META_PAINTREGION: {
      const uint16_t region = a.u16();
      if (!a.ok) return malformed();
      const MfObject* o = p.object(region);
      if (!o || o->kind != MfObject::Kind::Region) break;
      const std::vector<TRect> rects = o->rects;
      // The paint record names no brush, so true is passed where META_FILLREGION passes false
      // along with a brush index.
      fn == META_INVERTREGION ? p.invertRegion(rects) : p.fillRegion(rects, 0, true);
      break;
    }
    case META_PATBLT: {
      const DWORD rop = a.u32();
      const double h = a.i16(), w = a.i16(), y = a.i16(), x = a.i16();
      if (!a.ok) return malformed();
      p.patBlt(x, y, w, h, rop);
      break;
    }
    case META_DIBBITBLT: case META_DIBSTRETCHBLT: {
      const bool stretch = fn == META_DIBSTRETCHBLT;
      // Without a bitmap the record holds a reserved word and acts as a pattern blit.
      const bool noBitmap = r.size() == (stretch ? 22u : 18u);
      const DWORD rop = a.u32();
      // This keeps the target as the last four words of the record. The source fields read before
      // it go unused when there is no bitmap.
      if (noBitmap) a.u16();
      const double sh = stretch ? a.i16() : 0, sw = stretch ? a.i16() : 0;
      const double sy = a.i16(), sx = a.i16(), h = a.i16(), w = a.i16(), y = a.i16(), x = a.i16();
      if (!a.ok) return malformed();
      if (noBitmap) {
        p.patBlt(x, y, w, h, rop);
        break;
      }
      std::span<const uint8_t> bmi, bits;
      // The rest of the record is the packed bitmap, split here into its header part and its
      // pixels. These two records have no colour usage field, so DIB_RGB_COLORS is given.
      if (!splitPackedDib(r.rest(), DIB_RGB_COLORS, bmi, bits))
        return p.fail(formatText("WMF: bitmap of record 0x%04X at offset %zu is cut short", fn, at));
      // Without stretching, the source takes the size of the target, so 40 by 30 units are asked
      // for from 40 by 30 bitmap pixels. A false result ends playback.
      if (!p.stretchDib(x, y, w, h, int(sx), int(sy), int(stretch ? sw : w), int(stretch ? sh : h), bmi, bits,
                        DIB_RGB_COLORS, rop))
        return false;
      break;
    }
    case META_STRETCHDIB: case META_SETDIBTODEV: {
      const bool stretch = fn == META_STRETCHDIB;
      // META_SETDIBTODEV stores no raster operation, so it is played as a plain copy. Its record
      // therefore starts with the colour usage.
      const DWORD rop = stretch ? a.u32() : SRCCOPY;
      const uint16_t usage = a.u16();
      if (!stretch) {
        a.u16();  // scan lines given
        a.u16();  // first scan line
      }
      const double sh = stretch ? a.i16() : 0, sw = stretch ? a.i16() : 0;
      const double sy = a.i16(), sx = a.i16(), h = a.i16(), w = a.i16(), y = a.i16(), x = a.i16();
      if (!a.ok) return malformed();
      std::span<const uint8_t> bmi, bits;
      if (!splitPackedDib(r.rest(), usage, bmi, bits))
        return p.fail(formatText("WMF: bitmap of record 0x%04X at offset %zu is cut short", fn, at));
      if (!p.stretchDib(x, y, w, h, int(sx), int(sy), int(stretch ? sw : w), int(stretch ? sh : h), bmi, bits, usage,
                        rop))
        return false;
      break;
    }
    default: break;  // anything else is skipped
  }
  // Catches a short read in the cases that broke out without reporting it. Skipped records read
  // nothing, so ok is still set for them.
  return a.ok || malformed();
}

}  // namespace

// Walks the records from recordsAt, giving each its own reader, until the end record, the end of
// the data or the first failure. Whatever was drawn before a failure has already gone to the
// player.
bool playWmf(const MetafileData& data, MetafilePlayer& player) {
  ByteReader in(data.bytes);
  if (!in.seek(data.recordsAt)) return player.fail("WMF: no records");
  while (!in.atEnd()) {
    const size_t at = in.position();
    uint32_t words = 0;
    uint16_t fn = 0;
    if (!in.u32(words) || !in.u16(fn))
      return player.fail(formatText("WMF: record header at offset %zu is cut short", at));
    // Tested before the size, so an end record finishes playback whatever length it states.
    if (fn == META_EOF) return true;
    ByteReader params;
    // The size includes the three header words: 5 words leave 4 bytes of parameters. Fewer than 3
    // must be refused first, or the subtraction would wrap; the 64-bit product keeps a huge word
    // count from wrapping as well.
    if (words < 3 || !in.take(uint64_t(words) * 2 - 6, params))
      return player.fail(formatText("WMF: record 0x%04X of %u words at offset %zu runs past the end", fn, words, at));
    // The outer reader already stands at the next record, so parameters left unread here cannot
    // shift what follows.
    if (!playRecord(fn, params, player, at)) return false;
  }
  return true;  // no end record: played to the last one there is
}

}  // namespace vep::gfx::detail
