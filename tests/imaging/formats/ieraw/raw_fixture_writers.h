/*
 * Grows a file image in a Bytes vector: put16, put32, append and appendText add at the end, set16
 * and set32 rewrite a spot once its value is known, and padTo moves on to a fixed offset.
 * BitWriter packs codes into bytes, and Huffman feeds it the code of a symbol. Tiff gathers
 * entries per IFD and settles offsets in build() alone, so an offset to data behind the TIFF needs
 * a build, a setLong and a second build, the order tiffWithData follows.
 */
#pragma once
// The byte builders of the camera raw fixtures: integers in either byte
// order, an MSB-first bit writer, canonical Huffman codes, and a TIFF
// writer whose IFDs can point at each other. Inline, for the fixture files.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>

#include "tests/imaging/formats/ieraw/raw_fixtures.h"

namespace vep::rawfx::detail {


// ---------------------------------------------------------------------------
// Bytes

inline void put16(Bytes& b, uint32_t v, bool be) {
  if (be) b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
  else b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v, bool be) {
  if (be) put16(b, v >> 16, true), put16(b, v & 0xFFFF, true);
  else put16(b, v & 0xFFFF, false), put16(b, v >> 16, false);
}
// Overwrites four bytes in place, and grows the vector with zeros first when they reach past its
// end.
inline void set32(Bytes& b, size_t at, uint32_t v, bool be) {
  Bytes t;
  put32(t, v, be);
  if (b.size() < at + 4) b.resize(at + 4);
  std::copy(t.begin(), t.end(), b.begin() + long(at));
}
inline void set16(Bytes& b, size_t at, uint32_t v, bool be) {
  Bytes t;
  put16(t, v, be);
  if (b.size() < at + 2) b.resize(at + 2);
  std::copy(t.begin(), t.end(), b.begin() + long(at));
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void appendText(Bytes& b, const std::string& s, bool zero = true) {
  b.insert(b.end(), s.begin(), s.end());
  if (zero) b.push_back(0);
}
inline void padTo(Bytes& b, size_t size) {
  // A buffer already longer than the target means that earlier parts ran into a fixed offset;
  // cutting it would silently drop their bytes.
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
  // Pads through put(), so a last byte that comes out as 0xFF is stuffed like the others. On a
  // byte boundary nothing is added.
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
  // Codes count up within a length and double on the step to the next: counts of 0, 2, 1 give 00
  // and 01, then c goes from 2 to 4, which is 100. src must hold at least its 16 counts.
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

// The size class that goes out as a Huffman symbol before diffBits: -5 has length 3 and the field
// -5 + 8 - 1 = 2, written 010. Zero has length 0 and so no field at all.
inline int bitLength(int32_t v) {
  v = v < 0 ? -v : v;
  int n = 0;
  while (v) ++n, v >>= 1;
  return n;
}
// The n-bit field of a difference: its low bits, the negative ones offset as JPEG does.
inline uint32_t diffBits(int32_t d, int n) { return uint32_t(d >= 0 ? d : d + (1 << n) - 1) & ((1u << n) - 1); }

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
  // Returns the index by which the other methods know the IFD. Chained IFDs link to each other in
  // order of creation; one that is not chained is reached only through refs().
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
    // The list is evaluated left to right, so both sizes are read before targets is moved. The
    // zero bytes hold the place, which lets build() measure the layout before the offsets exist.
    add(i, {tag, 4, uint32_t(targets.size()), Bytes(4 * targets.size()), std::move(targets)});
  }
  // The entry must exist already, as a missing tag is passed over in silence. Replacing a value of
  // four bytes or fewer leaves the layout as it was.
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
    // First pass: places each IFD behind the previous one and its long values. An IFD of two
    // entries takes 2 + 24 + 4 = 30 bytes, and a value of 9 bytes adds 10, since values are kept
    // even.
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
      // Sorts a copy, as TIFF wants tags in ascending order. The stored entries stay as added, so
      // build() can run again after setLong().
      auto entries = ifds_[i];
      std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
      for (Entry& e : entries)
        if (!e.refs.empty()) {
          e.data.clear();
          for (int r : e.refs) put32(e.data, at[size_t(r)], be_);
        }
      // Long values start right behind the next-IFD field. This sum has to match the first pass,
      // or the offsets in at[] would miss their IFDs.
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
      // Stays 0 for the last chained IFD and for those outside the chain, which ends the list for
      // a reader.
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
inline Bytes tiffWithData(Tiff& t, int ifd, uint16_t offsetTag, const Bytes& data, size_t align = 16) {
  Bytes head = t.build();
  const size_t dataAt = (head.size() + align - 1) / align * align;
  // Both builds give the same length because only an inline long changes, so dataAt still holds. A
  // head of 122 bytes puts the data at 128.
  t.setLong(ifd, offsetTag, uint32_t(dataAt));
  head = t.build();
  padTo(head, dataAt);
  append(head, data);
  return head;
}

inline Fixture base(const char* name, const char* make, const char* model, int w, int h, int shift) {
  Fixture f;
  f.name = name;
  f.make = make;
  f.model = model;
  f.width = f.rawWidth = w;
  f.height = f.rawHeight = h;
  f.shift = shift;
  return f;
}


}  // namespace vep::rawfx::detail
