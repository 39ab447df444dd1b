// Text of the metafile player: the text records drawn with the metafile's font, and the
// character sets of WMF (Windows-1252) and EMF (UTF-16) text as UTF-8.
#include <algorithm>
#include <numbers>

#include "platform/metafile/internal.h"

namespace vep::gfx::detail {

// Scales the metafile's font to pixels under the current transform, then draws the string with
// ExtTextOut. Inside a path it returns before touching the canvas. The unnamed last span is not
// read.
void MetafilePlayer::text(PointD p, const std::string& utf8, UINT options, const double* rect,
                          std::span<const int32_t>) {
  if (inPath_) return;
  const Affine m = transform();
  realise(false, (options & ETO_OPAQUE) != 0);
  LOGFONT lf = dc_.font.font;
  const double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
  // The sign of the height survives the scaling, because GDI takes a negative one as character
  // height: -12 at a scale of 2 becomes -24.
  lf.lfHeight = LONG(within(finiteOr(lf.lfHeight * sy, 0), -4096, 4096));
  lf.lfWidth = LONG(within(finiteOr(std::abs(lf.lfWidth * sx), 0), 0, 4096));
  if (!m.axisAligned()) {
    // The world turned: the text turns with it.
    const double turn = std::atan2(-m.b, m.a) * 1800 / std::numbers::pi;
    // Escapement counts tenths of a degree counter-clockwise while device y runs down, hence -m.b
    // above. The remainder drops full turns: 3000 plus a turn of 900 leaves 300.
    lf.lfEscapement = LONG(within(lf.lfEscapement + turn, -7200, 7200) % 3600);
  }
  font_ = CreateFontIndirect(lf);
  SelectObject(&canvas_, font_);
  const bool update = (dc_.textAlign & TA_UPDATECP) != 0;
  // With TA_UPDATECP set, GDI would ignore the point passed in. The player keeps the position
  // itself, in dc_.position.
  SetTextAlign(&canvas_, dc_.textAlign & ~TA_UPDATECP);
  const TPoint at = toPixel(map(update ? dc_.position : p));
  TRect box;
  // An upright box cannot follow turned text, so in that case the box and its options are both
  // dropped.
  const bool boxed = rect && m.axisAligned() && (options & (ETO_OPAQUE | ETO_CLIPPED));
  if (boxed) {
    const TPoint a = toPixel(m.apply({rect[0], rect[1]})), b = toPixel(m.apply({rect[2], rect[3]}));
    box = TRect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
  }
  ExtTextOut(&canvas_, at.X, at.Y, boxed ? options & (ETO_OPAQUE | ETO_CLIPPED) : 0, boxed ? &box : nullptr, utf8);
  if (update && sx > 0) {
    TSize size;
    GetTextExtentPoint32(&canvas_, utf8, size);
    // The extent is in pixels and the position in logical units: 120 pixels at a scale of 2
    // advance it by 60.
    dc_.position.x += size.cx / sx;
  }
}

namespace {
// U+20AC falls in the three-byte range and gives E2 82 AC. Surrogates are not tested for here;
// textFromUtf16 replaces unpaired ones first.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}
}  // namespace

std::string textFrom1252(std::span<const uint8_t> bytes) {
  // 0x80..0x9F of Windows-1252; the five unassigned codes become U+FFFD.
  static constexpr char16_t kHigh[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                         0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (uint8_t b : bytes) {
    // A zero ends the text even when more bytes follow, as in a padded face name.
    if (b == 0) break;
    appendUtf8(out, b >= 0x80 && b < 0xA0 ? char32_t(kHigh[b - 0x80]) : char32_t(b));
  }
  return out;
}

std::string textFromUtf16(std::span<const uint8_t> bytes) {
  std::string out;
  // Units are little-endian; an odd last byte is left unread.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = char32_t(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = char32_t(bytes[i + 2] | (bytes[i + 3] << 8));
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of i passes over the
        // low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        // Only the high half is replaced; the unit after it is decoded on its own in the next
        // round.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace vep::gfx::detail
