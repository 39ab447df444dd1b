#include "tests/imaging/formats/ieraw/raw_fixtures.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "imaging/formats/ieraw/internal.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/ioparams.h"

namespace vep::rawfx {

namespace {

// ---------------------------------------------------------------------------
// Bytes

void put16(Bytes& b, uint32_t v, bool be) {
  if (be) b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
  else b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v, bool be) {
  if (be) put16(b, v >> 16, true), put16(b, v & 0xFFFF, true);
  else put16(b, v & 0xFFFF, false), put16(b, v >> 16, false);
}
void set32(Bytes& b, size_t at, uint32_t v, bool be) {
  Bytes t;
  put32(t, v, be);
  if (b.size() < at + 4) b.resize(at + 4);
  std::copy(t.begin(), t.end(), b.begin() + long(at));
}
void set16(Bytes& b, size_t at, uint32_t v, bool be) {
  Bytes t;
  put16(t, v, be);
  if (b.size() < at + 2) b.resize(at + 2);
  std::copy(t.begin(), t.end(), b.begin() + long(at));
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void appendText(Bytes& b, const std::string& s, bool zero = true) {
  b.insert(b.end(), s.begin(), s.end());
  if (zero) b.push_back(0);
}
void padTo(Bytes& b, size_t size) {
  if (b.size() > size) throw std::logic_error("fixture layout overlaps");
  b.resize(size, 0);
}

// MSB-first bit writer, optionally with a 0x00 after every 0xFF byte (JPEG, CRW).
class BitWriter {
 public:
  explicit BitWriter(bool stuff = false) : stuff_(stuff) {}
  void put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
      if (++n_ == 8) flushByte();
    }
  }
  Bytes finish(uint8_t padBit = 0) {
    while (n_) put(padBit, 1);
    return out_;
  }

 private:
  void flushByte() {
    out_.push_back(acc_);
    if (stuff_ && acc_ == 0xFF) out_.push_back(0);
    acc_ = 0;
    n_ = 0;
  }
  bool stuff_;
  Bytes out_;
  uint8_t acc_ = 0;
  int n_ = 0;
};

// Canonical codes of a source of 16 counts then symbols (the decoder's tree gives the same codes).
struct Huffman {
  std::map<int, std::pair<uint32_t, int>> code;  // symbol -> (code, length)
  explicit Huffman(const uint8_t* src, size_t size) {
    uint32_t c = 0;
    size_t k = 16;
    for (int len = 1; len <= 16; ++len) {
      for (int i = 0; i < src[len - 1] && k < size; ++i) code[src[k++]] = {c++, len};
      c <<= 1;
    }
  }
  void put(BitWriter& w, int symbol) const {
    auto it = code.find(symbol);
    if (it == code.end()) throw std::logic_error("symbol without a code");
    w.put(it->second.first, it->second.second);
  }
  bool has(int symbol) const { return code.count(symbol) != 0; }
};

int bitLength(int32_t v) {
  v = v < 0 ? -v : v;
  int n = 0;
  while (v) ++n, v >>= 1;
  return n;
}
// The n-bit field of a difference: its low bits, the negative ones offset as JPEG does.
uint32_t diffBits(int32_t d, int n) { return uint32_t(d >= 0 ? d : d + (1 << n) - 1) & ((1u << n) - 1); }

// ---------------------------------------------------------------------------
// TIFF

struct Entry {
  uint16_t tag, type;
  uint32_t count;
  Bytes data;
  std::vector<int> refs;  // IFDs whose offsets make the value
};

class Tiff {
 public:
  explicit Tiff(bool be) : be_(be) {}
  int ifd(bool chained) {
    ifds_.emplace_back();
    if (chained) chain_.push_back(int(ifds_.size()) - 1);
    return int(ifds_.size()) - 1;
  }
  void ascii(int i, uint16_t tag, const std::string& s) {
    Bytes d(s.begin(), s.end());
    d.push_back(0);
    add(i, {tag, 2, uint32_t(d.size()), d, {}});
  }
  void shortv(int i, uint16_t tag, uint32_t v) {
    Bytes d;
    put16(d, v, be_);
    add(i, {tag, 3, 1, d, {}});
  }
  void longv(int i, uint16_t tag, uint32_t v) {
    Bytes d;
    put32(d, v, be_);
    add(i, {tag, 4, 1, d, {}});
  }
  void longs(int i, uint16_t tag, const std::vector<uint32_t>& v) {
    Bytes d;
    for (uint32_t x : v) put32(d, x, be_);
    add(i, {tag, 4, uint32_t(v.size()), d, {}});
  }
  void shorts(int i, uint16_t tag, const std::vector<uint32_t>& v) {
    Bytes d;
    for (uint32_t x : v) put16(d, x, be_);
    add(i, {tag, 3, uint32_t(v.size()), d, {}});
  }
  void undefined(int i, uint16_t tag, const Bytes& d) { add(i, {tag, 7, uint32_t(d.size()), d, {}}); }
  void refs(int i, uint16_t tag, std::vector<int> targets) {
    add(i, {tag, 4, uint32_t(targets.size()), Bytes(4 * targets.size()), std::move(targets)});
  }
  void setLong(int i, uint16_t tag, uint32_t v) {
    for (Entry& e : ifds_[size_t(i)])
      if (e.tag == tag) {
        e.data.clear();
        put32(e.data, v, be_);
      }
  }
  // Offsets of out-of-line values after build(), by (ifd, tag).
  uint32_t valueOffset(int i, uint16_t tag) const { return valueAt_.at({i, tag}); }

  Bytes build() {
    std::vector<uint32_t> at(ifds_.size());
    uint32_t pos = 8;
    for (size_t i = 0; i < ifds_.size(); ++i) {
      at[i] = pos;
      pos += 2 + 12 * uint32_t(ifds_[i].size()) + 4;
      for (const Entry& e : ifds_[i])
        if (e.data.size() > 4) pos += uint32_t(e.data.size() + 1) & ~1u;
    }
    Bytes out;
    out.push_back(be_ ? 'M' : 'I');
    out.push_back(be_ ? 'M' : 'I');
    put16(out, 42, be_);
    put32(out, chain_.empty() ? 0 : at[size_t(chain_[0])], be_);
    for (size_t i = 0; i < ifds_.size(); ++i) {
      auto entries = ifds_[i];
      std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
      for (Entry& e : entries)
        if (!e.refs.empty()) {
          e.data.clear();
          for (int r : e.refs) put32(e.data, at[size_t(r)], be_);
        }
      uint32_t extra = at[i] + 2 + 12 * uint32_t(entries.size()) + 4;
      put16(out, uint32_t(entries.size()), be_);
      Bytes tail;
      for (const Entry& e : entries) {
        put16(out, e.tag, be_);
        put16(out, e.type, be_);
        put32(out, e.count, be_);
        if (e.data.size() <= 4) {
          Bytes v = e.data;
          v.resize(4, 0);
          append(out, v);
        } else {
          put32(out, extra, be_);
          valueAt_[{int(i), e.tag}] = extra;
          Bytes v = e.data;
          if (v.size() & 1) v.push_back(0);
          append(tail, v);
          extra += uint32_t(v.size());
        }
      }
      uint32_t next = 0;
      for (size_t k = 0; k + 1 < chain_.size(); ++k)
        if (chain_[k] == int(i)) next = at[size_t(chain_[k + 1])];
      put32(out, next, be_);
      append(out, tail);
    }
    return out;
  }

 private:
  void add(int i, Entry e) { ifds_[size_t(i)].push_back(std::move(e)); }
  bool be_;
  std::vector<std::vector<Entry>> ifds_;
  std::vector<int> chain_;
  std::map<std::pair<int, uint16_t>, uint32_t> valueAt_;
};

// A TIFF whose data goes after it: build once to learn the size, then patch the data offset.
Bytes tiffWithData(Tiff& t, int ifd, uint16_t offsetTag, const Bytes& data, size_t align = 16) {
  Bytes head = t.build();
  const size_t dataAt = (head.size() + align - 1) / align * align;
  t.setLong(ifd, offsetTag, uint32_t(dataAt));
  head = t.build();
  padTo(head, dataAt);
  append(head, data);
  return head;
}

Fixture base(const char* name, const char* make, const char* model, int w, int h, int shift) {
  Fixture f;
  f.name = name;
  f.make = make;
  f.model = model;
  f.width = f.rawWidth = w;
  f.height = f.rawHeight = h;
  f.shift = shift;
  return f;
}

// Lossless JPEG of one component pair per row (SOF3 width = columns / 2), the decoder's predictors.
constexpr uint8_t kJpegTable[] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12};

Bytes losslessJpeg(int cols, int rows, const std::function<uint32_t(int, int)>& v) {
  Bytes out = {0xFF, 0xD8};
  out.insert(out.end(), {0xFF, 0xC3, 0, 14, 12});
  put16(out, uint32_t(rows), true);
  put16(out, uint32_t(cols / 2), true);
  out.insert(out.end(), {2, 1, 0x11, 0, 2, 0x11, 0});
  const uint16_t dhtLength = uint16_t(2 + 2 * (1 + sizeof kJpegTable));
  out.insert(out.end(), {0xFF, 0xC4});
  put16(out, dhtLength, true);
  for (uint8_t table = 0; table < 2; ++table) {
    out.push_back(table);
    out.insert(out.end(), std::begin(kJpegTable), std::end(kJpegTable));
  }
  out.insert(out.end(), {0xFF, 0xDA, 0, 10, 2, 1, 0x00, 2, 0x11, 1, 0, 0});
  const Huffman huff(kJpegTable, sizeof kJpegTable);
  BitWriter w(true);
  int32_t vpred[2] = {2048, 2048}, hpred[2] = {0, 0};
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int32_t target = int32_t(v(r, c));
      int32_t& pred = c < 2 ? vpred[c] : hpred[c & 1];
      const int32_t d = target - pred;
      const int n = bitLength(d);
      huff.put(w, n);
      w.put(diffBits(d, n), n);
      pred = target;
      if (c < 2) hpred[c] = target;
    }
  append(out, w.finish(1));
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Kodak DCR blocks: 4-bit code lengths then differences read LSB first from 16-bit big-endian words.
Bytes dcrRow(const std::vector<int32_t>& values, bool plainFirstBlock) {
  Bytes out;
  const int width = int(values.size());
  for (int col = 0; col < width; col += 256) {
    const int len = std::min(256, width - col);
    if (plainFirstBlock && col == 0) {
      for (int i = 0; i < len; i += 8) {
        int32_t s[8]{};
        for (int k = 0; k < 8 && i + k < len; ++k) s[k] = values[size_t(col + i + k)];
        uint32_t w[6];
        for (int k = 0; k < 6; ++k) w[k] = uint32_t(s[k + 2]) & 0xfff;
        w[0] |= uint32_t((s[0] >> 8) & 15) << 12;
        w[2] |= uint32_t((s[0] >> 4) & 15) << 12;
        w[4] |= uint32_t(s[0] & 15) << 12;
        w[1] |= uint32_t((s[1] >> 8) & 15) << 12;
        w[3] |= uint32_t((s[1] >> 4) & 15) << 12;
        w[5] |= uint32_t(s[1] & 15) << 12;
        for (uint32_t x : w) put16(out, x, false);  // the file's order (Kodak's files are "II")
      }
      continue;
    }
    std::vector<int> lengths(static_cast<size_t>(len));
    std::vector<int32_t> diffs(static_cast<size_t>(len));
    int32_t pred[2] = {0, 0};
    for (int i = 0; i < len; ++i) {
      diffs[size_t(i)] = values[size_t(col + i)] - pred[i & 1];
      pred[i & 1] = values[size_t(col + i)];
      lengths[size_t(i)] = bitLength(diffs[size_t(i)]);
    }
    for (int i = 0; i + 1 < len; i += 2) out.push_back(uint8_t(lengths[size_t(i)] | lengths[size_t(i) + 1] << 4));
    std::vector<bool> bits;
    for (int i = 0; i < len; ++i)
      for (int b = 0; b < lengths[size_t(i)]; ++b) bits.push_back((diffBits(diffs[size_t(i)], lengths[size_t(i)]) >> b) & 1);
    // The words the decoder takes: one up front when len & 7 is 4, then two whenever it runs short.
    size_t words = (len & 7) == 4 ? 1 : 0;
    int have = int(16 * words);
    for (int i = 0; i < len; ++i) {
      if (have < lengths[size_t(i)]) words += 2, have += 32;
      have -= lengths[size_t(i)];
    }
    for (size_t k = 0; k < words; ++k) {
      uint32_t word = 0;
      for (int b = 0; b < 16; ++b)
        if (16 * k + size_t(b) < bits.size() && bits[16 * k + size_t(b)]) word |= 1u << b;
      put16(out, word, true);
    }
  }
  return out;
}

const uint8_t kNikonTree[] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 141};

}  // namespace

uint32_t pattern(int row, int col, int bits) {
  const uint32_t mask = (1u << bits) - 1;
  return (uint32_t(row) * 2654435761u ^ uint32_t(col) * 40503u ^ uint32_t(row * col) * 977u) % (mask + 1);
}

Fixture nikonPlain(int w, int h, const char* software, bool rawSubIfd) {
  Fixture f = base("NIKON plain", "NIKON", "D1", w, h, 2);
  f.value = [](int r, int c) { return pattern(r, c, 12); };
  BitWriter bits;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) bits.put(f.value(r, c), 12);
  Tiff t(true);
  const int i0 = t.ifd(true), sub = t.ifd(false);
  t.ascii(i0, 271, "NIKON CORPORATION");
  t.ascii(i0, 272, "NIKON D1");
  if (software) t.ascii(i0, 305, software);
  if (rawSubIfd) t.refs(i0, 330, {sub});
  t.longv(sub, 256, uint32_t(w));
  t.longv(sub, 257, uint32_t(h));
  t.shortv(sub, 259, 1);
  t.longv(sub, 273, 0);
  f.file = tiffWithData(t, sub, 273, bits.finish());
  return f;
}

Fixture nikonCompressed(int w, int h) {
  Fixture f = base("NIKON compressed", "NIKON", "D70", w, h, 2);
  f.value = [](int r, int c) { return pattern(r, c, 12); };
  // Maker note: "Nikon" header, then a TIFF of its own whose tag 150 places the curve at 26.
  Bytes curve;
  const uint32_t vpred[4] = {0x800, 0x700, 0x600, 0x500};
  for (uint32_t v : vpred) put16(curve, v, true);
  put16(curve, 4096, true);
  for (int i = 0; i < 4096; ++i) put16(curve, uint32_t(i), true);
  Bytes note = {'N', 'i', 'k', 'o', 'n', 0, 2, 0, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1};
  put16(note, 150, true);
  put16(note, 7, true);
  put32(note, uint32_t(curve.size()), true);
  put32(note, 24, true);
  put32(note, 0, true);
  append(note, curve);
  const Huffman huff(kNikonTree, sizeof kNikonTree);
  BitWriter bits;
  int32_t vp[4] = {0x800, 0x700, 0x600, 0x500}, hp[2] = {0, 0};
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const int32_t v = int32_t(f.value(r, c));
      int32_t& pred = c < 2 ? vp[2 * (r & 1) + (c & 1)] : hp[c & 1];
      const int32_t d = v - pred;
      const int n = bitLength(d);
      huff.put(bits, n);
      bits.put(diffBits(d, n), n);
      pred = v;
      if (c < 2) hp[c] = v;
    }
  Tiff t(true);
  const int i0 = t.ifd(true), sub = t.ifd(false), exif = t.ifd(false);
  t.ascii(i0, 271, "NIKON CORPORATION");
  t.ascii(i0, 272, "NIKON D70");
  t.refs(i0, 330, {sub});
  t.refs(i0, 34665, {exif});
  t.undefined(exif, 37500, note);
  t.longv(sub, 256, uint32_t(w));
  t.longv(sub, 257, uint32_t(h));
  t.shortv(sub, 259, 34713);
  t.longv(sub, 273, 0);
  f.file = tiffWithData(t, sub, 273, bits.finish());
  return f;
}


namespace {

Bytes kodakTiff(const char* model, int w, int h, uint32_t compression, uint32_t photometric,
                const std::vector<uint32_t>& curve, const Bytes& data, const char* make = "KODAK") {
  Tiff t(false);
  const int i0 = t.ifd(true), sub = t.ifd(false);
  t.ascii(i0, 271, make);
  t.ascii(i0, 272, model);
  t.refs(i0, 330, {sub});
  t.longv(sub, 256, uint32_t(w));
  t.longv(sub, 257, uint32_t(h));
  t.shortv(sub, 259, compression);
  t.shortv(sub, 262, photometric);
  t.longv(sub, 273, 0);
  if (!curve.empty()) t.shorts(sub, 291, curve);
  return tiffWithData(t, sub, 273, data);
}

std::vector<uint32_t> identity(int n) {
  std::vector<uint32_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = uint32_t(i);
  return v;
}

}  // namespace

Fixture kodakEasy(int w, int h, const char* make, const char* model) {
  Fixture f = base("KODAK 0", make, model, w, h, 2);
  std::vector<uint32_t> curve(256);
  for (int i = 0; i < 256; ++i) curve[size_t(i)] = uint32_t(i * 13);
  f.value = [](int r, int c) { return pattern(r, c, 8) * 13; };
  Bytes data;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) data.push_back(uint8_t(pattern(r, c, 8)));
  f.file = kodakTiff(model, w, h, 1, 32803, curve, data, make);
  return f;
}

Fixture kodakLosslessJpeg(int w, int h) {
  Fixture f = base("KODAK 7", "KODAK", "DCS Pro 14n", w, h, 2);
  f.value = [](int r, int c) { return 100 + pattern(r, c, 11); };
  f.file = kodakTiff("DCS Pro 14n", w, h, 7, 32803, identity(4096), losslessJpeg(w, h, f.value));
  return f;
}

Fixture kodakDcr(int w, int h, bool plainFirstBlock) {
  Fixture f = base(plainFirstBlock ? "KODAK 65000 plain block" : "KODAK 65000", "KODAK", "DCS760C", w, h, 2);
  f.value = [plainFirstBlock](int r, int c) {
    // The plain block's first byte carries a code length of 13 or more: its first sample starts 0xD..
    if (plainFirstBlock && c == 0) return 0xD00u | pattern(r, c, 8);
    return pattern(r, c, 12);
  };
  Bytes data;
  for (int r = 0; r < h; ++r) {
    std::vector<int32_t> row(static_cast<size_t>(w));
    for (int c = 0; c < w; ++c) row[size_t(c)] = int32_t(f.value(r, c));
    append(data, dcrRow(row, plainFirstBlock));
  }
  f.file = kodakTiff("DCS760C", w, h, 65000, 32803, identity(4096), data);
  return f;
}

Fixture olympus(int w, int h) {
  Fixture f = base("OLYMPUS", "OLYMPUS", "E-1", w, h, 0);
  f.value = [](int r, int c) { return pattern(r, c, 14); };
  Bytes data;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) put16(data, f.value(r, c) << 2, false);
  Tiff t(false);
  const int i0 = t.ifd(true);
  t.longv(i0, 256, uint32_t(w));
  t.longv(i0, 257, uint32_t(h));
  t.ascii(i0, 271, "OLYMPUS OPTICAL CO.,LTD");
  t.ascii(i0, 272, "E-1");
  t.longs(i0, 273, {0, 0});
  Bytes head = t.build();
  const uint32_t listAt = t.valueOffset(i0, 273);
  const size_t dataAt = (head.size() + 15) / 16 * 16;
  set32(head, listAt, uint32_t(dataAt), false);
  padTo(head, dataAt);
  append(head, data);
  f.file = head;
  return f;
}

Fixture leaf(int w, int h) {
  Fixture f = base("Leaf", "Leaf", "Valeo 22", w, h, 0);
  f.value = [](int r, int c) { return pattern(r, c, 16); };
  Bytes data;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) put16(data, f.value(r, c), true);
  Tiff t(true);
  const int i0 = t.ifd(true);
  t.longv(i0, 256, uint32_t(w));
  t.longv(i0, 257, uint32_t(h));
  t.ascii(i0, 271, "Creo Leaf");
  t.ascii(i0, 272, "Valeo 22");
  t.longv(i0, 324, 0);
  f.file = tiffWithData(t, i0, 324, data);
  return f;
}

Fixture sony() {
  Fixture f = base("Sony", "SONY", "DSC-F828", 3288, 2460, 0);
  f.rawWidth = 3360;
  f.value = [](int r, int c) { return pattern(r, c + 5, 14); };
  Tiff t(true);
  const int i0 = t.ifd(true);
  t.ascii(i0, 271, "SONY");
  t.ascii(i0, 272, "DSC-F828");
  Bytes file = t.build();
  padTo(file, 862144 + size_t(3360) * 2 * 2460);
  // The key of the header, and the header's own key for the rows.
  const uint32_t key0 = 0x12345678, key1 = 0x0badcafe;
  file[200896] = 1;
  set32(file, 200900, key0, true);
  TIERawContext pad;
  uint8_t head[40]{};
  head[25] = uint8_t(key1 >> 24), head[24] = uint8_t(key1 >> 16), head[23] = uint8_t(key1 >> 8), head[22] = uint8_t(key1);
  uint32_t words[10];
  std::memcpy(words, head, 40);
  IERawSonyDescramble(pad, words, 10, true, key0);
  std::memcpy(file.data() + 164600, words, 40);
  std::vector<uint32_t> row(1680);
  for (int r = 0; r < 2460; ++r) {
    Bytes plain;
    for (int c = 0; c < 3360; ++c) put16(plain, c < 3343 ? pattern(r, c, 14) : 0, true);
    std::memcpy(row.data(), plain.data(), plain.size());
    IERawSonyDescramble(pad, row.data(), 1680, r == 0, key1);
    std::memcpy(file.data() + 862144 + size_t(r) * 6720, row.data(), 6720);
  }
  f.file = std::move(file);
  return f;
}

namespace {

// A CIFF record list and the heap it makes: records' data first, then the directory.
struct Record {
  uint16_t tag;
  Bytes data;
  int64_t fixedOffset = -1;  // data already in the heap at this offset
  uint32_t fixedSize = 0;
};

Bytes heap(const std::vector<Record>& records, Bytes prefix, int recordCount = -1) {
  Bytes out = std::move(prefix);
  std::vector<std::pair<uint32_t, uint32_t>> at;
  for (const Record& r : records) {
    if (r.fixedOffset >= 0) {
      at.emplace_back(uint32_t(r.fixedOffset), r.fixedSize);
      continue;
    }
    at.emplace_back(uint32_t(out.size()), uint32_t(r.data.size()));
    append(out, r.data);
    if (out.size() & 1) out.push_back(0);
  }
  const uint32_t dir = uint32_t(out.size());
  put16(out, uint32_t(recordCount >= 0 ? recordCount : int(records.size())), false);
  for (size_t i = 0; i < records.size(); ++i) {
    put16(out, records[i].tag, false);
    put32(out, at[i].second, false);
    put32(out, at[i].first, false);
  }
  put32(out, dir, false);
  return out;
}

Bytes ciffHeader() {
  Bytes h = {'I', 'I'};
  put32(h, 26, false);
  appendText(h, "HEAPCCDR", false);
  put32(h, 0x00010002, false);
  padTo(h, 26);
  return h;
}

Bytes makeModel(const std::string& make, const std::string& model) {
  Bytes b;
  appendText(b, make);
  appendText(b, model);
  return b;
}

}  // namespace

Fixture canonCrw(bool lowBits, int w, int h, const char* model) {
  Fixture f = base(lowBits ? "CRW with low bits" : "CRW", "Canon", model + 6, w, h, lowBits ? 2 : 4);
  f.value = [lowBits](int r, int c) { return lowBits ? pattern(r, c, 12) : pattern(r, c, 10); };
  const auto first = IERawCRWFirstTree(0), second = IERawCRWSecondTree(0);
  const Huffman t1(first.data(), first.size()), t2(second.data(), second.size());
  BitWriter bits(true);
  Bytes low(size_t(w) * size_t(h) / 4);
  int32_t carry = 0;
  for (int band = 0; band < h; band += 8) {
    std::vector<int32_t> pix(size_t(w) * 8);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < w; ++c) {
        const uint32_t v = f.value(band + r, c);
        const size_t k = size_t(r) * size_t(w) + size_t(c);
        pix[k] = int32_t(lowBits ? v >> 2 : v);
        if (lowBits) low[(size_t(band) * size_t(w) + k) / 4] |= uint8_t((v & 3) << (2 * (k & 3)));
      }
    int32_t base[2] = {512, 512};
    for (int block = 0; block < w / 8; ++block) {
      int32_t d[64];
      for (int i = 0; i < 64; ++i) {
        const size_t k = size_t(block) * 64 + size_t(i);
        if (k % size_t(w) == 0) base[0] = base[1] = 512;
        d[i] = pix[k] - base[i & 1];
        base[i & 1] = pix[k];
      }
      const int32_t d0 = d[0] - carry;
      carry = d[0];
      int n = bitLength(d0);
      t1.put(bits, n);
      bits.put(diffBits(d0, n), n);
      int i = 1;
      while (i < 64) {
        int j = i;
        while (j < 64 && d[j] == 0) ++j;
        if (j == 64) {
          t2.put(bits, 0);
          break;
        }
        while (j - i >= 16) t2.put(bits, 0xF0), i += 16;
        int run = j - i;
        n = bitLength(d[j]);
        while (run > 0 && !t2.has(run << 4 | n)) t2.put(bits, 0xFF), --run, ++i;
        t2.put(bits, run << 4 | n);
        bits.put(diffBits(d[j], n), n);
        i = j + 1;
      }
    }
  }
  Bytes data = ciffHeader();
  if (lowBits) append(data, low);
  padTo(data, 540 + (lowBits ? low.size() : 0));
  if (lowBits) data[540] = 0xFF, data[541] = 0x01;  // the test of low bits sees a marker-like pair
  append(data, bits.finish());
  // Real data always holds a stuffed 0xFF somewhere; readers that take a file without one for a
  // file with low bits then agree with us.
  // The window searched for low bits is filled, so that readers which scan 16 KB regardless of the
  // file's length see zeros there.
  if (!lowBits) data.insert(data.end(), {0xFF, 0x00});
  if (data.size() < 0x4000 + 540) data.resize(0x4000 + 540, 0);
  Bytes heapPart(data.begin() + 26, data.end());
  Bytes sensor(12, 0);
  set16(sensor, 2, uint32_t(w), false);
  set16(sensor, 4, uint32_t(h), false);
  Bytes table(4, 0);
  std::vector<Record> records = {{0x2005, {}, 0, uint32_t(heapPart.size())},
                                 {0x080a, makeModel("Canon", model)},
                                 {0x1031, sensor},
                                 {0x1835, table}};
  Bytes file = ciffHeader();
  append(file, heap(records, heapPart));
  if (!lowBits)
    for (size_t i = 540; i + 1 < std::min(file.size(), size_t(540 + 0x4000)); ++i)
      if (file[i] == 0xFF && file[i + 1] != 0) throw std::logic_error("CRW fixture looks like one with low bits");
  f.file = std::move(file);
  return f;
}

Bytes smallJpeg(int width, int height) {
  TIEBitmap bmp(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp.SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 7), uint8_t(y * 11), 90));
  TMemoryStream s;
  TIOParamsVals p(nullptr);
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEWriteJPEG(s, &bmp, p, progress);
  return s.Bytes();
}

Bytes ciffFile(const CiffParts& parts) {
  std::vector<Record> top = {{0x080a, makeModel("Canon", "Canon EOS D30")}};
  Bytes info;
  put32(info, 3000, false);
  put32(info, 2000, false);
  put32(info, 0, false);
  std::vector<Record> inner;
  if (!parts.jpegs.empty()) inner.push_back({0x2007, parts.jpegs[0]});
  for (size_t i = 1; i < parts.jpegs.size(); ++i) top.push_back({0x2008, parts.jpegs[i]});
  if (!parts.makerRecord4138.empty()) top.push_back({0x102a, parts.makerRecord4138});
  if (!parts.makerRecord4141.empty()) top.push_back({0x102d, parts.makerRecord4141});
  inner.push_back({0x1810, info});
  if (parts.recordCount > 256) {
    while (top.size() + 1 < 300) top.push_back({0x0001, Bytes(2, 0)});
    Bytes text;
    appendText(text, "beyond the first 256 records");
    top.push_back({0x0805, text});
  }
  if (parts.nestInSubHeap) {
    top.push_back({0x300a, heap(inner, {})});
  } else {
    for (Record& r : inner) top.push_back(std::move(r));
  }
  Bytes file = ciffHeader();
  append(file, heap(top, {}));
  return file;
}

Bytes selfNestedCiff() {
  const Bytes names = makeModel("Canon", "Canon PowerShot Loop");
  const uint32_t dataLength = uint32_t(names.size() + 1) & ~1u;
  // The sub-heap record spans the whole heap, directory included: walking it finds itself again.
  const uint32_t heapLength = dataLength + 2 + 2 * 10 + 4;
  std::vector<Record> records = {{0x080a, names}, {0x300a, {}, 0, heapLength}};
  Bytes file = ciffHeader();
  append(file, heap(records, {}));
  return file;
}

Fixture fujiS5000() {
  Fixture f = base("Fuji", "FUJIFILM", "FinePix S5000", 2500, 2499, 2);
  Bytes file(160, 0);
  std::memcpy(file.data(), "FUJIFILMCCD-RAW 0201FF383501", 28);
  Tiff t(true);
  const int i0 = t.ifd(true);
  t.ascii(i0, 271, "FUJIFILM");
  t.ascii(i0, 272, "FinePix S5000");
  const Bytes tiff = t.build();
  set32(file, 84, 148, true);  // the "JPEG": its TIFF at 148 + 12
  padTo(file, 160);
  append(file, tiff);
  const size_t dataAt = (file.size() + 15) / 16 * 16;
  set32(file, 100, uint32_t(dataAt), true);
  padTo(file, dataAt + 11824);
  for (int r = 0; r < 2152; ++r)
    for (int c = 0; c < 1472; ++c) put16(file, pattern(r, c, 14), false);
  f.file = std::move(file);
  return f;
}

Fixture foveon(int w, int h) {
  Fixture f = base("Foveon", "SIGMA", "SD9", w, h, 0);
  Bytes file(260, 0);
  std::memcpy(file.data(), "FOVb", 4);
  set32(file, 248, uint32_t(w), false);
  set32(file, 252, uint32_t(h), false);
  // Four codes: 0, 10, 110, 111 for the differences 0, +100, -100, +7.
  const int16_t diffs[4] = {0, 100, -100, 7};
  const uint32_t codes[4] = {1u << 27 | 0, 2u << 27 | 2, 3u << 27 | 6, 3u << 27 | 7};
  for (int i = 0; i < 1024; ++i) put16(file, uint32_t(uint16_t(i < 4 ? diffs[i] : 0)), false);
  for (int i = 0; i < 1024; ++i) put32(file, i < 4 ? codes[i] : 0, false);
  f.value3 = [](int r, int c, int ch) { return (r + 2 * c + ch) % 4; };
  int bit = 0;  // the decoder's bit index: 0 after a finished word
  std::vector<bool> pending;
  for (int r = 0; r < h; ++r) {
    if (!bit) put32(file, 0, true);
    pending.clear();
    for (int c = 0; c < w; ++c)
      for (int ch = 0; ch < 3; ++ch) {
        const int k = int(f.value3(r, c, ch));
        const int len = int(codes[k] >> 27);
        for (int b = len - 1; b >= 0; --b) pending.push_back((codes[k] >> b) & 1);
      }
    const size_t wordsUsed = (pending.size() + 31) / 32;
    for (size_t k = 0; k < wordsUsed; ++k) {
      uint32_t word = 0;
      for (int b = 0; b < 32; ++b)
        if (32 * k + size_t(b) < pending.size() && pending[32 * k + size_t(b)]) word |= 1u << (31 - b);
      put32(file, word, true);
    }
    bit = int((32 - pending.size() % 32) % 32);
  }
  const uint32_t camf = uint32_t(file.size());
  padTo(file, camf + 24);
  for (const char* s : {"CAMMANUF", "SIGMA", "CAMMODEL", "SD9"}) {
    for (const char* p = s; *p; ++p) put16(file, uint8_t(*p), false);
    put16(file, 0, false);
  }
  const uint32_t dir = uint32_t(file.size());
  appendText(file, "CAMF", false);
  put32(file, camf, false);
  put32(file, dir, false);
  f.file = std::move(file);
  return f;
}

Fixture minoltaMrm(int w, int h) {
  Fixture f = base("MRM", "Minolta", "DiMAGE 7", w, h, 2);
  f.value = [](int r, int c) { return pattern(r, c, 12); };
  Tiff t(true);
  const int i0 = t.ifd(true);
  t.ascii(i0, 271, "Minolta Co., Ltd.");
  t.ascii(i0, 272, "DiMAGE 7");
  const Bytes tiff = t.build();
  Bytes file = {0, 'M', 'R', 'M', 0, 0, 0, 0, 0, 'P', 'R', 'D'};
  put32(file, 24, true);
  padTo(file, 40);
  set16(file, 24, uint32_t(h), true);
  set16(file, 26, uint32_t(w), true);
  appendText(file, std::string("\0TTW", 4), false);
  put32(file, uint32_t(tiff.size()), true);
  append(file, tiff);
  appendText(file, std::string("\0WBG", 4), false);
  put32(file, 12, true);
  put32(file, 0, true);
  for (uint32_t v : {300u, 200u, 100u, 150u}) put16(file, v, true);
  const size_t dataAt = (file.size() + 15) / 16 * 16;
  padTo(file, dataAt);
  set32(file, 4, uint32_t(dataAt - 8), true);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) put16(file, f.value(r, c), true);
  f.file = std::move(file);
  return f;
}

Fixture phaseOne(int w, int h) {
  Fixture f = base("Phase One", "Phase One", "", w, h, 0);
  f.value = [](int r, int c) { return pattern(r, c, 16); };
  const uint16_t akey = 0x1234, bkey = 0x5678;
  const uint32_t skip = uint32_t(w * h * 2 + 16);
  Bytes file;
  appendText(file, "MMMMRawT", false);
  put32(file, skip, true);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; c += 2) {
      const uint32_t p = f.value(r, c), q = f.value(r, c + 1);
      const uint32_t x = (q & 0xaaaa) | (p & 0x5555), y = (p & 0xaaaa) | (q & 0x5555);
      put16(file, x ^ akey, true);
      put16(file, y ^ bkey, true);
    }
  padTo(file, 148 + skip);
  put32(file, uint32_t(w), true);
  padTo(file, 164 + skip);
  put32(file, uint32_t(h), true);
  padTo(file, 308 + skip);
  put16(file, akey, true);
  put16(file, bkey, true);
  f.file = std::move(file);
  return f;
}

Fixture rollei() {
  Fixture f = base("Rollei", "Rollei", "d530flex", 1300, 1030, 4);
  f.rawWidth = 1316;
  f.rawHeight = 1040;
  f.value = [](int r, int c) { return pattern(r + 6, c + 8, 10); };
  Bytes file;
  for (const char* line : {"DSC-Image\n", "HDR=1024\n", "X  =1316\n", "Y  =1040\n", "TX =0\n", "TY =0\n", "EOHD\n"})
    appendText(file, line, false);
  padTo(file, 1024);
  const uint32_t total = 1316 * 1040, six = total * 5 / 8;
  auto at = [](uint32_t pos) { return pattern(int(pos / 1316), int(pos % 1316), 10); };
  for (uint32_t k = 0; k < total / 8; ++k) {
    const uint32_t u = at(six + 3 * k) << 20 | at(six + 3 * k + 1) << 10 | at(six + 3 * k + 2);
    for (int j = 0; j < 5; ++j) {
      const uint32_t v = at(5 * k + uint32_t(j));
      const uint32_t top = (u >> (24 - 6 * j)) & 63;
      file.push_back(uint8_t(top << 2 | v >> 8));
      file.push_back(uint8_t(v));
    }
  }
  f.file = std::move(file);
  return f;
}

Fixture nucore(int w, int h) {
  Fixture f = base("Nucore", "Nucore", "RAW", w, h, 2);
  f.value = [](int r, int c) { return pattern(r, c, 14); };
  Bytes file = {'B', 'R'};
  padTo(file, 10);
  put32(file, 64, false);
  put32(file, 0, false);
  put32(file, uint32_t(w), false);
  put32(file, uint32_t(h), false);
  padTo(file, 64);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) put16(file, f.value(r, c), false);
  f.file = std::move(file);
  return f;
}

Fixture fileSize(int32_t size, uint8_t fill) {
  Fixture f;
  f.name = "file of " + std::to_string(size) + " bytes";
  f.file.assign(size_t(size), fill);
  return f;
}

Fixture fileSizeCamera(const std::string& model) {
  Fixture f;
  f.name = model;
  f.model = model;
  Bytes file;
  auto rows = [&](int height, int width, int bits, int rowBytes, const std::function<int(int)>& rowOf) {
    for (int irow = 0; irow < height; ++irow) {
      BitWriter w;
      const int row = rowOf(irow);
      for (int c = 0; c < width; ++c) w.put(f.value(row, c), bits);
      Bytes b = w.finish();
      b.resize(size_t(rowBytes), 0);
      append(file, b);
    }
  };
  if (model == "PC-CAM 600") {
    f = base("PC-CAM 600", "Creative", "PC-CAM 600", 1024, 768, 6);
    f.value = [](int r, int c) { return pattern(r, c, 8); };
    file.resize(1024, 0);
    rows(768, 1024, 8, 1024, [](int r) { return r; });
    padTo(file, 787456);
  } else if (model == "QV-5700") {
    f = base("QV-5700", "Casio", "QV-5700", 2576, 1924, 4);
    f.value = [](int r, int c) { return pattern(r, c, 10); };
    rows(1924, 2576, 10, 3232, [](int r) { return r; });
    padTo(file, 6218368);
  } else if (model == "Optio S") {
    f = base("Optio S", "Pentax", "Optio S", 2068, 1544, 2);
    f.rawWidth = 3136;
    f.value = [](int r, int c) { return pattern(r, c, 12); };
    rows(1544, 2068, 12, 3136, [](int r) { return r; });
    padTo(file, 4841984);
  } else if (model == "E950") {
    f = base("E950", "NIKON", "E950", 1616, 1203, 4);
    f.value = [](int r, int c) { return pattern(r, c, 10); };
    rows(1203, 1616, 10, 2048, [](int irow) { return irow * 2 % 1203; });
    padTo(file, 2465792);
  } else if (model == "E990") {
    f = base("E990", "NIKON", "E990", 2064, 1540, 2);
    f.value = [](int r, int c) { return pattern(r, c, 12); };
    // The first field (even rows), then the odd rows from half the file; the bytes between are 0.
    rows(770, 2064, 12, 3096, [](int irow) { return irow * 2; });
    padTo(file, 4771840 / 2);
    rows(770, 2064, 12, 3096, [](int irow) { return irow * 2 + 1; });
    padTo(file, 4771840);
  } else {
    throw std::logic_error("no such camera");
  }
  f.file = std::move(file);
  return f;
}

std::vector<Fixture> allSmall() {
  // At least 22 x 22: smaller pictures are refused by other readers we compare with.
  return {nikonPlain(48, 32),  nikonCompressed(48, 32), kodakEasy(48, 32), kodakLosslessJpeg(48, 32),
          kodakDcr(48, 32),    olympus(48, 32),         leaf(48, 32),      canonCrw(false, 48, 32),
          canonCrw(true, 48, 32), foveon(48, 32),       minoltaMrm(48, 32), phaseOne(48, 32),
          nucore(48, 32)};
}

}  // namespace vep::rawfx
