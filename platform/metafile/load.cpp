// Metafile headers (placeable WMF, plain WMF, EMF), sizes and the metafile object.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/metafile/internal.h"

namespace vep::gfx::detail {

namespace {

// Matched against the first four bytes of a file. A match alone selects the placeable branch of
// parseMetafile, which then expects 22 bytes of placeable header.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
// Exactly the bytes parseEmf reads: type and size (8), two rectangles (32), signature to palette
// count (32), device size in pixels and millimetres (16). The signature therefore sits at offset
// 40, where parseMetafile peeks for it.
constexpr size_t kEmfHeaderMinSize = 88;
constexpr uint16_t kMetaSetWindowOrg = 0x020B, kMetaSetWindowExt = 0x020C;

// Saturates instead of wrapping: a frame from -2147483648 to 2147483647 is 4294967295 wide and
// comes out as 2147483647.
int clampInt(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The product is formed in double and clamped to ±2e9 before rounding, so neither the
// multiplication nor the conversion can overflow. den must not be 0. For example, 1000 units at
// 1440 per inch give 1000 * 2540 / 1440 = 1763.9, so 1764 hundredths of a millimetre.
int roundedScale(int64_t v, double num, double den) {
  return clampInt(int64_t(std::llround(std::clamp(double(v) * num / den, -2e9, 2e9))));
}

// The 18-byte header every WMF starts its records with (after the placeable header, when
// there is one): type 1 (memory) or 2 (disk), a header of 9 words.
bool readWmfHeader(ByteReader& in, MetafileData& out, std::string& reason) {
  uint16_t type = 0, words = 0, version = 0, objects = 0, members = 0;
  uint32_t sizeWords = 0, maxRecord = 0;
  if (!in.u16(type) || !in.u16(words) || !in.u16(version) || !in.u32(sizeWords) || !in.u16(objects) ||
      !in.u32(maxRecord) || !in.u16(members))
    return reason = "WMF: header cut short", false;
  if ((type != 1 && type != 2) || words != 9)
    return reason = formatText("WMF: header type %u with %u words is not a metafile header", type, words), false;
  out.objectSlots = objects;
  // The reader now stands on the first record: offset 18 in a plain WMF, 40 after the 22 bytes of
  // a placeable header. The offset counts from the start of the file, so it stays usable with the
  // stored bytes.
  out.recordsAt = in.position();
  return true;
}

// A plain WMF states no size: its window (the first SetWindowOrg and SetWindowExt records)
// gives the bounds, in logical units taken as pixels. One drawn without a window is sized by
// the extent of what its drawing records reach, so that it still shows whole.
void plainWmfBounds(std::span<const uint8_t> bytes, MetafileData& out) {
  ByteReader in(bytes);
  if (!in.seek(out.recordsAt)) return;
  std::optional<TPoint> org, ext;
  // The edges start inverted, so the first call of reach sets all four. If nothing is reached, l <
  // r stays false and the bounds are left as they were.
  int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
  auto reach = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    l = std::min({l, x0, x1});
    t = std::min({t, y0, y1});
    r = std::max({r, x0, x1});
    b = std::max({b, y0, y1});
  };
  while (!in.atEnd()) {
    uint32_t words = 0;
    uint16_t function = 0;
    ByteReader p;
    // The size counts 16-bit words and includes the 6 bytes of size and function, so 5 words leave
    // 4 bytes of parameters. Fewer than 3 words would make the subtraction wrap. Function 0 ends
    // the records; a damaged record also ends the scan without an error, and what was found so far
    // still counts.
    if (!in.u32(words) || !in.u16(function) || words < 3 || function == 0 || !in.take(uint64_t(words) * 2 - 6, p)) break;
    // Parameters are stored last first.
    std::vector<int16_t> v;
    // Sixteen words cover the highest index the cases below use, v[10] in the DIB records, and
    // keep a record with a large bitmap from being copied.
    for (int16_t x = 0; p.remaining() >= 2 && v.size() < 16 && p.i16(x);) v.push_back(x);
    auto box = [&](size_t at) {  // bottom, right, top, left from v[at]
      if (v.size() >= at + 4) reach(v[at + 3], v[at + 2], v[at + 1], v[at]);
    };
    switch (function) {
      case kMetaSetWindowOrg:
        if (!org && v.size() >= 2) org = TPoint(v[1], v[0]);
        break;
      case kMetaSetWindowExt:
        if (!ext && v.size() >= 2) ext = TPoint(v[1], v[0]);
        break;
      case 0x0213: case 0x0214: case 0x0A32:  // LineTo, MoveTo, ExtTextOut: y, x
        // A point counts as a box of one unit, so a picture holding only a horizontal or vertical
        // line still gets a width and a height. Text adds just its reference point.
        if (v.size() >= 2) reach(v[1], v[0], v[1] + 1, v[0] + 1);
        break;
      case 0x041B: case 0x0418: box(0); break;                    // Rectangle, Ellipse
      case 0x061C: box(2); break;                                 // RoundRect
      // The first four words are the two radial points; they lie outside the box as often as not
      // and are skipped.
      case 0x0817: case 0x081A: case 0x0830: box(4); break;       // Arc, Pie, Chord
      case 0x041F:                                                // SetPixel: colour, y, x
        if (v.size() >= 4) reach(v[3], v[2], v[3] + 1, v[2] + 1);
        break;
      case 0x041D:                                                // PatBlt: rop, h, w, y, x
        if (v.size() >= 6) reach(v[5], v[4], int64_t(v[5]) + v[3], int64_t(v[4]) + v[2]);
        break;
      case 0x0F43: case 0x0B41: case 0x0940: {  // DIB records: ..., height, width, y, x before the bitmap
        const size_t at = function == 0x0F43 ? 7 : function == 0x0B41 ? 6 : 4;
        // A payload of exactly 11 words (22 bytes) or 9 words (18 bytes) has no bitmap, and then
        // one extra word stands before the height. For 0x0940 that makes 4 + 1 + 4 = 9 words, with
        // the height at v[5].
        const size_t skip = (function != 0x0F43 && p.size() == (function == 0x0B41 ? 22u : 18u)) ? 1 : 0;
        if (v.size() >= at + skip + 4) {
          const size_t i = at + skip;
          reach(v[i + 3], v[i + 2], int64_t(v[i + 3]) + v[i + 1], int64_t(v[i + 2]) + v[i]);
        }
        break;
      }
      case 0x0324: case 0x0325: case 0x0538: {  // polygons: counts, then x, y pairs
        // A fresh reader over the whole payload, because p has been advanced by filling v and v
        // stops at 16 words.
        ByteReader q(p.all());
        uint16_t polys = 1;
        int16_t n = 0;
        uint64_t total = 0;
        if (function == 0x0538) {
          if (!q.u16(polys)) break;
          for (uint16_t k = 0; k < polys; ++k) {
            uint16_t c = 0;
            if (!q.u16(c)) break;
            // The counts of all the polygons come before the first point, so they can be summed
            // and the points read as one run: counts 3 and 4 give 7 pairs. A sum larger than the
            // payload ends at the failed read below.
            total += c;
          }
        } else if (q.i16(n)) {
          total = uint64_t(std::max<int16_t>(n, 0));
        }
        for (uint64_t k = 0; k < total; ++k) {
          int16_t x = 0, y = 0;
          if (!q.i16(x) || !q.i16(y)) break;
          reach(x, y, x + 1, y + 1);
        }
        break;
      }
      default: break;
    }
  }
  // A stated window wins over the reached extent. Its extents may be negative, which gives a
  // reversed rectangle: parseMetafile takes absolute sizes from it, and Draw keeps the sign so
  // that the mapping mirrors.
  if (ext) {
    const TPoint o = org.value_or(TPoint(0, 0));
    out.bounds = TRect(o.X, o.Y, o.X + ext->X, o.Y + ext->Y);
  } else if (l < r && t < b) {
    out.bounds = TRect(int(l), int(t), int(r), int(b));
  }
}

bool parseEmf(ByteReader in, MetafileData& out, std::string& reason) {
  uint32_t type = 0, size = 0;
  if (!in.u32(type) || !in.u32(size)) return reason = "EMF: header cut short", false;
  if (size < kEmfHeaderMinSize || size % 4 != 0 || size > in.size())
    return reason = formatText("EMF: header record of %u bytes in a file of %zu", size, in.size()), false;
  int32_t bounds[4], frame[4];
  for (int32_t& v : bounds)
    if (!in.i32(v)) return reason = "EMF: header cut short", false;
  for (int32_t& v : frame)
    if (!in.i32(v)) return reason = "EMF: header cut short", false;
  // Of these, the signature and the handle count are used; the rest are read to bring the reader
  // to the device sizes behind them.
  uint32_t signature = 0, version = 0, bytes = 0, records = 0, description = 0, descriptionAt = 0, palEntries = 0;
  uint16_t handles = 0, reserved = 0;
  int32_t device[2], millimetres[2];
  if (!in.u32(signature) || !in.u32(version) || !in.u32(bytes) || !in.u32(records) || !in.u16(handles) ||
      !in.u16(reserved) || !in.u32(description) || !in.u32(descriptionAt) || !in.u32(palEntries) ||
      !in.i32(device[0]) || !in.i32(device[1]) || !in.i32(millimetres[0]) || !in.i32(millimetres[1]))
    return reason = "EMF: header cut short", false;
  if (signature != kEmfSignature) return reason = "EMF: no \" EMF\" signature", false;
  out.kind = MetafileKind::Emf;
  // The EMF header is itself the first record, so playing starts at offset 0.
  out.recordsAt = 0;
  out.objectSlots = handles;
  // The reference device's resolution; a header without one is taken at the screen's.
  if (device[0] > 0 && device[1] > 0 && millimetres[0] > 0 && millimetres[1] > 0) {
    out.refPxPerMmX = double(device[0]) / millimetres[0];
    out.refPxPerMmY = double(device[1]) / millimetres[1];
  }
  // For an EMF the bounds hold the frame in hundredths of a millimetre, while for both WMF kinds
  // they hold logical units. Code that uses them has to look at kind first, as Draw does.
  out.bounds = TRect(frame[0], frame[1], frame[2], frame[3]);
  // Widened to 64 bits before subtracting, since two 32-bit edges can lie further apart than an
  // int holds. The absolute value accepts a reversed frame.
  const int64_t w = std::abs(int64_t(frame[2]) - frame[0]), h = std::abs(int64_t(frame[3]) - frame[1]);
  out.mmWidth = clampInt(w);
  out.mmHeight = clampInt(h);
  out.pixelWidth = roundedScale(w, kScreenPixelsPerInch, 2540);
  out.pixelHeight = roundedScale(h, kScreenPixelsPerInch, 2540);
  return true;
}

}  // namespace

// Picks the format from the leading bytes, fills out and derives the sizes. out is reset first and
// can be partly filled when false is returned, so callers use it only after success; reason is
// then the text for the error.
bool parseMetafile(std::span<const uint8_t> bytes, MetafileData& out, std::string& reason) {
  out = MetafileData();
  ByteReader in(bytes);
  uint32_t first = 0, signature = 0;
  if (!in.peekU32At(0, first)) return reason = formatText("%zu bytes are no metafile", bytes.size()), false;
  // A plain WMF of type 1 does not match here: its second word is the header length 9, so its
  // first four bytes read as 0x00090001.
  if (first == 1 && in.peekU32At(40, signature) && signature == kEmfSignature) {
    if (!parseEmf(in, out, reason)) return false;
  } else if (first == kPlaceableKey) {
    // Key, handle, bounds, units per inch, reserved, checksum. Real files carry wrong
    // checksums; the key alone identifies the header.
    uint32_t key = 0, reserved = 0;
    uint16_t handle = 0, inch = 0, checksum = 0;
    int16_t l = 0, t = 0, r = 0, b = 0;
    if (!in.u32(key) || !in.u16(handle) || !in.i16(l) || !in.i16(t) || !in.i16(r) || !in.i16(b) || !in.u16(inch) ||
        !in.u32(reserved) || !in.u16(checksum))
      return reason = "WMF: placeable header cut short", false;
    // The sizes below divide by inch.
    if (inch == 0) return reason = "WMF: placeable header with 0 units per inch", false;
    if (!readWmfHeader(in, out, reason)) return false;
    out.kind = MetafileKind::PlaceableWmf;
    out.bounds = TRect(l, t, r, b);
    out.inch = inch;
  } else {
    if (!readWmfHeader(in, out, reason)) return false;
    out.kind = MetafileKind::PlainWmf;
    out.inch = kScreenPixelsPerInch;
    plainWmfBounds(bytes, out);
  }
  // An EMF got its sizes from its frame in parseEmf. For a WMF, 2880 units at 1440 per inch are 2
  // inches: 5080 hundredths of a millimetre and twice kScreenPixelsPerInch pixels.
  if (out.kind != MetafileKind::Emf) {
    const int64_t w = std::abs(int64_t(out.bounds.Right) - out.bounds.Left),
                  h = std::abs(int64_t(out.bounds.Bottom) - out.bounds.Top);
    out.mmWidth = roundedScale(w, 2540, out.inch);
    out.mmHeight = roundedScale(h, 2540, out.inch);
    out.pixelWidth = roundedScale(w, kScreenPixelsPerInch, out.inch);
    out.pixelHeight = roundedScale(h, kScreenPixelsPerInch, out.inch);
  }
  // The caller's span may go away after the call, so the object keeps its own copy for playing the
  // records later.
  out.bytes.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace vep::gfx::detail

using namespace vep::gfx::detail;

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

void TMetafile::Assign(const TPersistent* Source) {
  if (auto* m = dynamic_cast<const TMetafile*>(Source)) {
    // The parsed data is shared, not copied. Loading and clearing replace the pointer and leave
    // the pointed-to data alone, so other holders keep their picture.
    data_ = m->data_;
    width_ = m->width_;
    height_ = m->height_;
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

void TMetafile::LoadFromStream(TStream& Stream) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    const int64_t n = Stream.Read(chunk, sizeof chunk);
    if (n < 0) throw EReadError("Stream read error");
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // Parsing goes into a new object, so an invalid file throws before data_ or the sizes change and
  // the former picture stays in place.
  auto parsed = std::make_shared<MetafileData>();
  std::string reason;
  if (!parseMetafile(bytes, *parsed, reason)) throw EInvalidGraphic("Metafile is not valid: " + reason);
  data_ = std::move(parsed);
  // The size starts as the picture's own in pixels; SetWidth and SetHeight change only these two
  // fields, not the data.
  width_ = data_->pixelWidth;
  height_ = data_->pixelHeight;
  Changed();
}

void TMetafile::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TMetafile::Clear() {
  data_.reset();
  width_ = height_ = 0;
  Changed();
}

bool TMetafile::Enhanced() const { return data_ && data_->kind == MetafileKind::Emf; }

void TMetafile::SetWidth(int v) {
  if (v == width_) return;
  width_ = v;
  Changed();
}

void TMetafile::SetHeight(int v) {
  if (v == height_) return;
  height_ = v;
  Changed();
}

// In hundredths of a millimetre, not whole ones: a picture one inch wide gives 2540.
int TMetafile::MMWidth() const { return data_ ? data_->mmWidth : 0; }
int TMetafile::MMHeight() const { return data_ ? data_->mmHeight : 0; }
int TMetafile::Inch() const { return data_ ? data_->inch : 0; }
TRect TMetafile::Bounds() const { return data_ ? data_->bounds : TRect(); }
bool TMetafile::Empty() const { return !data_; }

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) const {
  // Cleared on each call, so it describes the latest Draw. A failure while playing is recorded
  // here and not thrown.
  playFailure_.clear();
  if (!data_ || !canvas.Target()) return;
  const MetafileData& d = *data_;
  if (d.kind == MetafileKind::Emf) {
    // The frame (hundredths of a millimetre) in the reference device's pixels, onto rect.
    const double fl = d.bounds.Left * d.refPxPerMmX / 100, fr = d.bounds.Right * d.refPxPerMmX / 100;
    const double ft = d.bounds.Top * d.refPxPerMmY / 100, fb = d.bounds.Bottom * d.refPxPerMmY / 100;
    if (fr == fl || fb == ft) return;
    Affine out;
    out.a = rect.Width() / (fr - fl);
    // Scale and offset put the frame's corner on rect's corner. A frame from 0 to 10000 (100 mm)
    // at 4 pixels per millimetre spans 400 pixels; onto a rect 200 wide the scale is 0.5, and e
    // moves the left edge to rect.Left.
    out.d = rect.Height() / (fb - ft);
    out.e = rect.Left - fl * out.a;
    out.f = rect.Top - ft * out.d;
    MetafilePlayer player(canvas, out, false, d.objectSlots);
    if (!playEmf(d, player)) playFailure_ = player.failure;
    return;
  }
  if (d.bounds.Width() == 0 || d.bounds.Height() == 0) return;
  // The output transform stays the identity because the window and viewport below do the placing,
  // which lets the file's own window records change the scale.
  MetafilePlayer player(canvas, Affine(), true, d.objectSlots);
  // The picture's window (its bounds until a record sets another) fills rect.
  player.setMapMode(8 /* MM_ANISOTROPIC */);
  // These must be set before playing. Bounds 0, 0, 1000, 500 into a rect of 200 by 100 at (10, 20)
  // scale by 0.2, so the point (500, 250) lands on (110, 70).
  player.setWindowOrg(d.bounds.Left, d.bounds.Top);
  player.setWindowExt(d.bounds.Width(), d.bounds.Height());
  player.setViewportOrg(rect.Left, rect.Top);
  player.setViewportExt(rect.Width(), rect.Height());
  if (!playWmf(d, player)) playFailure_ = player.failure;
}
