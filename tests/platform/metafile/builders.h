/*
 * Builds metafiles in memory: each chained call appends one record to a byte vector, and a
 * finishing method copies that vector between a header and an end record whose sizes and counts
 * come from running totals. Finishing is const, so a builder can be extended and finished again.
 * The WMF side passes over object numbers: a created object lands in a slot chosen at play time,
 * so select and remove depend on the order of creation, while EMF records carry their own handle.
 * Arguments are not validated, which lets tests write malformed records through the same calls.
 */
#pragma once
// Metafiles built byte by byte for the tests: WMF records (parameters given in stored order,
// last parameter first) and EMF records, with the headers around them.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "tests/support/bytes.h"

namespace mftest {

using vep::test::put16;
using vep::test::put32;
// Stores the bit pattern, since put32 given the float itself would convert its value: 1.0f must
// become 0x3F800000, not 1.
inline void putF(std::vector<uint8_t>& v, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  put32(v, u);
}

// A DIB as stored in records: a 40-byte header, the colour table, rows bottom-up unless
// topDown. rows are given top first as palette indexes or colours (COLORREF, as the palette).
inline std::vector<uint8_t> packedDib(int bits, const std::vector<std::vector<uint32_t>>& rows,
                                      const std::vector<uint32_t>& palette = {}, bool topDown = false) {
  // The width comes from the first row, so rows must not be empty and later rows must be at least
  // as long.
  const int h = int(rows.size()), w = int(rows[0].size());
  std::vector<uint8_t> d;
  put32(d, 40);
  put32(d, uint32_t(w));
  // A negative height is how a DIB says that its first stored row is the top one.
  put32(d, uint32_t(topDown ? -h : h));
  put16(d, 1);
  put16(d, uint32_t(bits));
  put32(d, 0);
  put32(d, 0);
  put32(d, 0);
  put32(d, 0);
  // An empty palette writes 0, which the format reads as a full table at 8 bits and below, so
  // those depths need their palette passed.
  put32(d, uint32_t(palette.size()));
  put32(d, 0);
  // COLORREF has red in the low byte, a colour table entry has blue first: 0x0000FF (red) becomes
  // 0xFF0000, stored as 00 00 FF 00.
  for (uint32_t c : palette) put32(d, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  // DIB rows are padded to four bytes: two 24-bit pixels take 8 bytes, not 6.
  const int stride = DibRowBytes(w, bits);
  for (int i = 0; i < h; ++i) {
    const auto& row = rows[size_t(topDown ? i : h - 1 - i)];
    // Starts at zero because the 1-bit and 4-bit cases OR into it, and the padding must be
    // defined.
    std::vector<uint8_t> line(size_t(stride), 0);
    for (int x = 0; x < w; ++x) {
      const uint32_t v = row[size_t(x)];
      switch (bits) {
        // The leftmost pixel is the highest bit: x = 9 goes to byte 1, bit 6.
        case 1: line[size_t(x / 8)] |= uint8_t((v & 1) << (7 - x % 8)); break;
        case 4: line[size_t(x / 2)] |= uint8_t((v & 15) << (x % 2 ? 0 : 4)); break;
        case 8: line[size_t(x)] = uint8_t(v); break;
        case 24: case 32: {
          const size_t at = size_t(x) * size_t(bits / 8);
          // Blue, green, red; at 32 bits the fourth byte stays 0.
          line[at] = uint8_t(v >> 16), line[at + 1] = uint8_t(v >> 8), line[at + 2] = uint8_t(v);
          break;
        }
      }
    }
    d.insert(d.end(), line.begin(), line.end());
  }
  return d;
}

// Calls return a reference to the builder itself, so a chain begun on a temporary must be copied
// or moved out within the same expression.
class Wmf {
 public:
  // A record with 16-bit parameters in stored order, then raw bytes.
  Wmf& rec(uint16_t fn, std::initializer_list<int> params, const std::vector<uint8_t>& tail = {}) {
    std::vector<uint8_t> p;
    for (int v : params) put16(p, uint32_t(v));
    p.insert(p.end(), tail.begin(), tail.end());
    // Record sizes count 16-bit words, so an odd tail gets a zero byte and the next record starts
    // on a word.
    if (p.size() % 2) p.push_back(0);
    // The 3 covers the size field (two words) and the function number: a rectangle with four
    // parameters is 3 + 4 = 7 words.
    put32(records_, uint32_t(3 + p.size() / 2));
    maxRecord_ = std::max<uint32_t>(maxRecord_, uint32_t(3 + p.size() / 2));
    put16(records_, fn);
    records_.insert(records_.end(), p.begin(), p.end());
    ++count_;
    return *this;
  }
  // Appends bytes untouched, without adjusting the largest record size, so that a test can plant a
  // record header whose size is a lie.
  Wmf& raw(const std::vector<uint8_t>& bytes) {
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Wmf& objects(uint16_t n) {
    objects_ = n;
    return *this;
  }
  static std::vector<uint8_t> color(COLORREF c) {
    std::vector<uint8_t> v;
    put32(v, c);
    return v;
  }

  Wmf& windowOrg(int x, int y) { return rec(0x020B, {y, x}); }
  Wmf& windowExt(int x, int y) { return rec(0x020C, {y, x}); }
  Wmf& mapMode(int m) { return rec(0x0104, {m}); }
  Wmf& pen(int style, int width, COLORREF c) { return rec(0x02FA, {style, width, 0}, color(c)); }
  Wmf& brush(int style, COLORREF c, int hatch = 0) {
    std::vector<uint8_t> t = color(c);
    put16(t, uint32_t(hatch));
    return rec(0x02FC, {style}, t);
  }
  Wmf& select(int i) { return rec(0x012D, {i}); }
  Wmf& remove(int i) { return rec(0x01F0, {i}); }
  Wmf& rectangle(int l, int t, int r, int b) { return rec(0x041B, {b, r, t, l}); }
  Wmf& ellipse(int l, int t, int r, int b) { return rec(0x0418, {b, r, t, l}); }
  Wmf& roundRect(int l, int t, int r, int b, int w, int h) { return rec(0x061C, {h, w, b, r, t, l}); }
  Wmf& arc(uint16_t fn, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return rec(fn, {ye, xe, ys, xs, b, r, t, l});
  }
  Wmf& moveTo(int x, int y) { return rec(0x0214, {y, x}); }
  Wmf& lineTo(int x, int y) { return rec(0x0213, {y, x}); }
  // Points are stored x first, unlike plain parameters, after a count of points rather than of
  // words.
  Wmf& poly(uint16_t fn, std::initializer_list<std::pair<int, int>> pts) {
    std::vector<uint8_t> t;
    for (auto [x, y] : pts) put16(t, uint32_t(x)), put16(t, uint32_t(y));
    return rec(fn, {int(pts.size())}, t);
  }
  Wmf& polyPolygon(const std::vector<std::vector<std::pair<int, int>>>& polys) {
    std::vector<uint8_t> t;
    // All the counts precede all the points, hence two passes over the polygons.
    for (const auto& p : polys) put16(t, uint32_t(p.size()));
    for (const auto& p : polys)
      for (auto [x, y] : p) put16(t, uint32_t(x)), put16(t, uint32_t(y));
    return rec(0x0538, {int(polys.size())}, t);
  }
  Wmf& textOut(int x, int y, const std::string& s) {
    std::vector<uint8_t> t(s.begin(), s.end());
    // The pad byte keeps y and x on a word; the count below still states the true length, so "HIH"
    // stores 4 bytes and says 3.
    if (t.size() % 2) t.push_back(0);
    put16(t, uint32_t(y));
    put16(t, uint32_t(x));
    return rec(0x0521, {int(s.size())}, t);
  }
  Wmf& pixel(int x, int y, COLORREF c) {
    std::vector<uint8_t> t = color(c);
    put16(t, uint32_t(y));
    put16(t, uint32_t(x));
    return rec(0x041F, {}, t);
  }
  Wmf& textColor(COLORREF c) { return rec(0x0209, {}, color(c)); }
  Wmf& bkColor(COLORREF c) { return rec(0x0201, {}, color(c)); }
  Wmf& bkMode(int m) { return rec(0x0103, {m}); }
  Wmf& textAlign(int a) { return rec(0x012E, {a}); }
  Wmf& rop2(int r) { return rec(0x0105, {r}); }
  Wmf& fillMode(int m) { return rec(0x0107, {m}); }
  Wmf& save() { return rec(0x001E, {}); }
  Wmf& restore(int n) { return rec(0x0127, {n}); }
  Wmf& clipRect(uint16_t fn, int l, int t, int r, int b) { return rec(fn, {b, r, t, l}); }
  // META_STRETCHDIB with DIB_RGB_COLORS.
  Wmf& stretchDib(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const std::vector<uint8_t>& dib,
                  DWORD rop = SRCCOPY) {
    // The raster operation goes low word first, and the 0 after it is the colour usage.
    return rec(0x0F43, {int(rop & 0xFFFF), int(rop >> 16), 0, sh, sw, sy, sx, h, w, y, x}, dib);
  }

  std::vector<uint8_t> plain() const {
    std::vector<uint8_t> v;
    put16(v, 1);
    put16(v, 9);
    put16(v, 0x300);
    // In words: an 18-byte header, the records and the 6-byte end record, so 12 for an empty
    // picture.
    put32(v, uint32_t((18 + records_.size() + 6) / 2));
    put16(v, objects_);
    put32(v, maxRecord_);
    put16(v, 0);
    v.insert(v.end(), records_.begin(), records_.end());
    put32(v, 3);  // end of file
    put16(v, 0);
    return v;
  }
  std::vector<uint8_t> placeable(int l, int t, int r, int b, int inch) const {
    std::vector<uint8_t> v;
    put32(v, 0x9AC6CDD7);
    put16(v, 0);
    for (int x : {l, t, r, b}) put16(v, uint32_t(x));
    put16(v, uint32_t(inch));
    put32(v, 0);
    uint16_t sum = 0;
    // The checksum is the XOR of the ten words before it, so it must be taken before it is
    // appended itself.
    for (size_t i = 0; i < v.size(); i += 2) sum ^= uint16_t(v[i] | (v[i + 1] << 8));
    put16(v, sum);
    const std::vector<uint8_t> body = plain();
    v.insert(v.end(), body.begin(), body.end());
    return v;
  }

 private:
  std::vector<uint8_t> records_;
  uint16_t objects_ = 16;
  // Starts at 3, the words of the end record that every file has.
  uint32_t maxRecord_ = 3;
  int count_ = 0;
};

class Emf {
 public:
  // A picture of w x h pixels at 96 dpi on a 96-dpi reference device.
  Emf(int w, int h) : w_(w), h_(h) {}
  // The size includes the 8 bytes of type and size. The payload is not padded here, so callers
  // must pass a multiple of four bytes.
  Emf& rec(uint32_t type, const std::vector<uint8_t>& payload) {
    put32(records_, type);
    put32(records_, uint32_t(8 + payload.size()));
    records_.insert(records_.end(), payload.begin(), payload.end());
    ++count_;
    return *this;
  }
  // 64-bit elements let negative numbers and values such as 0x80000000 share one braced list; the
  // cast keeps the low 32 bits, so -1 becomes 0xFFFFFFFF.
  static std::vector<uint8_t> ints(std::initializer_list<int64_t> v) {
    std::vector<uint8_t> out;
    for (int64_t x : v) put32(out, uint32_t(x));
    return out;
  }
  Emf& r(uint32_t type, std::initializer_list<int64_t> v) { return rec(type, ints(v)); }
  static std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  Emf& pen(uint32_t i, uint32_t style, int width, COLORREF c) { return r(38, {i, style, width, 0, c}); }
  Emf& brush(uint32_t i, uint32_t style, COLORREF c, int hatch = 0) { return r(39, {i, style, c, hatch}); }
  Emf& select(uint32_t i) { return r(37, {i}); }
  Emf& rectangle(int l, int t, int rr, int b) { return r(43, {l, t, rr, b}); }
  Emf& ellipse(int l, int t, int rr, int b) { return r(42, {l, t, rr, b}); }
  Emf& mapMode(int m) { return r(17, {m}); }
  Emf& windowExt(int x, int y) { return r(9, {x, y}); }
  Emf& windowOrg(int x, int y) { return r(10, {x, y}); }
  Emf& viewportExt(int x, int y) { return r(11, {x, y}); }
  Emf& viewportOrg(int x, int y) { return r(12, {x, y}); }
  Emf& moveTo(int x, int y) { return r(27, {x, y}); }
  Emf& lineTo(int x, int y) { return r(54, {x, y}); }
  // A point maps to x' = a*x + c*y + e and y' = b*x + d*y + f.
  Emf& worldTransform(float a, float b, float c, float d, float e, float f) {
    std::vector<uint8_t> v;
    for (float x : {a, b, c, d, e, f}) putF(v, x);
    return rec(35, v);
  }
  // POLYGON / POLYLINE (32-bit points) with empty bounds.
  Emf& poly(uint32_t type, std::initializer_list<std::pair<int, int>> pts) {
    std::vector<uint8_t> v = ints({0, 0, -1, -1, int64_t(pts.size())});
    for (auto [x, y] : pts) put32(v, uint32_t(x)), put32(v, uint32_t(y));
    return rec(type, v);
  }
  Emf& comment(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> v;
    // States the length before padding, so a reader can tell data from filler.
    put32(v, uint32_t(data.size()));
    v.insert(v.end(), data.begin(), data.end());
    while (v.size() % 4) v.push_back(0);
    return rec(70, v);
  }
  // EMR_STRETCHDIBITS with the DIB's header and bits placed after the fixed fields.
  Emf& stretchDibits(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const std::vector<uint8_t>& dib,
                     size_t headerBytes, DWORD rop = SRCCOPY) {
    // 8 bytes of record header plus 18 fields of 4. Offsets count from the record's start: a
    // 56-byte DIB with a 40-byte header has its bits at 120, 16 bytes long. headerBytes must
    // include any colour table and not exceed the DIB.
    const uint32_t fixed = 80;  // record header and fields
    std::vector<uint8_t> v = ints({0, 0, -1, -1, x, y, sx, sy, sw, sh, fixed, int64_t(headerBytes),
                                   int64_t(fixed + headerBytes), int64_t(dib.size() - headerBytes), 0, rop, w, h});
    v.insert(v.end(), dib.begin(), dib.end());
    return rec(81, v);
  }

  std::vector<uint8_t> bytes() const {
    // The frame is in hundredths of a millimetre, rounded down: 96 pixels give 2540, 100 give
    // 2645.
    const int frameW = w_ * 2540 / 96, frameH = h_ * 2540 / 96;
    // The last two zeros sit at byte offsets 48 and 52 and are filled in below, once the total
    // size and record count are known.
    std::vector<uint8_t> v = ints({1, 88, 0, 0, w_ - 1, h_ - 1, 0, 0, frameW, frameH, 0x464D4520, 0x10000, 0, 0});
    put16(v, handles_);
    put16(v, 0);
    // The device is 960 pixels over 254 mm, ten inches, which makes the 96 dpi.
    const std::vector<uint8_t> rest = ints({0, 0, 0, 960, 960, 254, 254});
    v.insert(v.end(), rest.begin(), rest.end());
    v.insert(v.end(), records_.begin(), records_.end());
    const std::vector<uint8_t> eof = ints({14, 20, 0, 16, 20});
    v.insert(v.end(), eof.begin(), eof.end());
    const uint32_t total = uint32_t(v.size());
    std::memcpy(&v[48], &total, 4);
    // The header and the end record count as records too.
    const uint32_t n = uint32_t(count_ + 2);
    std::memcpy(&v[52], &n, 4);
    return v;
  }

 private:
  int w_, h_;
  uint16_t handles_ = 16;
  std::vector<uint8_t> records_;
  int count_ = 0;
};

}  // namespace mftest
