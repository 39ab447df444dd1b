// Lossless JPEG (ITU-T T.81 process 14: Huffman coding, predictors 1 to 7),
// the coding of DICOM's transfer syntaxes 1.2.840.10008.1.2.4.57 and .70.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/formats/iedicom/internal.h"
#include "platform/bytereader.h"

namespace ie::detail::dicom {
namespace {

// A Huffman table of category codes (T.81 C, F.2.2.3), with a lookup of the
// first 9 bits for the short codes.
struct HuffmanTable {
  // Set by buildTable; the scan header checks it, so that a component naming a table the stream
  // has not sent gets another one.
  bool defined = false;
  // Indexed by code length. maxCode is the largest code of a length, or -1 where the length has no
  // codes, so that the comparison in decodeCategory fails there.
  std::array<int32_t, 18> maxCode{};
  std::array<int32_t, 17> valPtr{}, minCode{};
  // Categories in code order. They run from 0 to 16, so 17 entries hold one of each; the DHT
  // branch refuses a longer list before it is copied here.
  std::array<uint8_t, 17> values{};
  // 9-bit prefix -> length << 8 | value; 0 when the code is longer.
  std::array<uint16_t, 512> fast{};
};

// Numbers the codes canonically: codes of one length count upwards, and the next length starts at
// the following number with a zero appended. Counts of 0, 1 and 2 give 00, then 010 and 011. The
// sum of counts must equal the size of values. The table is cleared first, so a later DHT segment
// can redefine it.
bool buildTable(const uint8_t counts[16], std::span<const uint8_t> values, HuffmanTable& t) {
  t = HuffmanTable{};
  std::copy(values.begin(), values.end(), t.values.begin());
  int32_t code = 0, k = 0;
  for (int len = 1; len <= 16; ++len) {
    t.valPtr[size_t(len)] = k;
    t.minCode[size_t(len)] = code;
    for (int i = 0; i < counts[len - 1]; ++i) {
      // A short code owns every 9-bit prefix that starts with it. Code 10 of length 2 has a shift
      // of 7 and fills entries 256 to 383. The length is at least 1, so a filled entry is never 0.
      if (len <= 9) {
        const int shift = 9 - len;
        for (int fill = 0; fill < (1 << shift); ++fill)
          t.fast[size_t((code << shift) | fill)] = uint16_t(len << 8 | t.values[size_t(k)]);
      }
      ++code;
      ++k;
    }
    t.maxCode[size_t(len)] = counts[len - 1] ? code - 1 : -1;
    if (code > (1 << len)) return fail("lossless JPEG: a Huffman table has more codes than %d bits hold", len);
    code <<= 1;
  }
  t.maxCode[17] = 0x7FFFFFFF;
  t.defined = true;
  return true;
}

// Bits of the entropy-coded segment: stuffed zero bytes removed, a marker ends
// the data (zero bits are supplied past it and counted).
class BitReader {
 public:
  BitReader(std::span<const uint8_t> data, size_t pos) : data_(data), pos_(pos) {}
  size_t position() const { return pos_; }
  int padding() const { return padded_; }

  // Bits are held left-aligned, the next one in bit 63. A byte fits while at most 56 bits are
  // held, so at least 57 are there afterwards, zeros included once the data has ended.
  void fill() {
    while (bits_ <= 56) {
      uint8_t b = 0;
      if (!atMarker_ && pos_ < data_.size()) {
        b = data_[pos_];
        if (b == 0xFF) {
          if (pos_ + 1 < data_.size() && data_[pos_ + 1] == 0x00) {
            pos_ += 2;
          } else {
            // restart() looks for its marker at pos_, so the marker must stay unread and nothing
            // behind it may enter acc_.
            atMarker_ = true;  // pos_ stays on the marker
            b = 0;
            ++padded_;
          }
        } else {
          ++pos_;
        }
      } else {
        atMarker_ = true;
        ++padded_;
      }
      acc_ |= uint64_t(b) << (56 - bits_);
      bits_ += 8;
    }
  }
  // n must be at least 1, since shifting a 64-bit value by 64 is undefined; get() answers 0 bits
  // itself for that reason.
  uint32_t peek(int n) {
    if (bits_ < n) fill();
    return uint32_t(acc_ >> (64 - n));
  }
  // The bits must already be held, so a peek() of at least n bits has to come first.
  void drop(int n) {
    acc_ <<= n;
    bits_ -= n;
  }
  uint32_t get(int n) {
    if (n == 0) return 0;
    const uint32_t v = peek(n);
    drop(n);
    return v;
  }
  // Skips the RSTn marker that ends a restart interval and starts afresh.
  bool restart() {
    // What is still held belongs to the interval that ended, because fill() stops at a marker.
    // Dropping it puts the reader back on a byte boundary.
    acc_ = 0;
    bits_ = 0;
    atMarker_ = false;
    while (pos_ + 1 < data_.size() && data_[pos_] == 0xFF && data_[pos_ + 1] == 0xFF) ++pos_;
    // RST0 to RST7 are FFD0 to FFD7. Any of them is accepted; the number is not compared with the
    // one due.
    if (pos_ + 1 >= data_.size() || data_[pos_] != 0xFF || (data_[pos_ + 1] & 0xF8) != 0xD0)
      return fail("lossless JPEG: a restart marker is missing at byte %zu", pos_);
    pos_ += 2;
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_;
  uint64_t acc_ = 0;
  int bits_ = 0;
  bool atMarker_ = false;
  int padded_ = 0;
};

// Tries the 9-bit lookup first and uses up only the code's own length. An empty entry means a
// longer code, or none, and the code then grows bit by bit from 10 to 16 bits until it is no
// larger than the largest code of its length.
bool decodeCategory(BitReader& in, const HuffmanTable& t, int& category) {
  const uint16_t f = t.fast[in.peek(9)];
  if (f) {
    in.drop(f >> 8);
    category = f & 0xFF;
    return true;
  }
  int32_t code = int32_t(in.get(9));
  for (int len = 10; len <= 16; ++len) {
    code = (code << 1) | int32_t(in.get(1));
    if (code <= t.maxCode[size_t(len)]) {
      // The distance from the first code of this length, added to where the length starts in
      // values: code 1022 with minCode 1020 and valPtr 9 gives entry 11.
      category = t.values[size_t(t.valPtr[size_t(len)] + code - t.minCode[size_t(len)])];
      return true;
    }
  }
  return fail("lossless JPEG: a Huffman code matches no entry");
}

}  // namespace

bool IEDICOMDecodeLosslessJPEG(std::span<const uint8_t> Data, LosslessImage& Image, const TIEProgressContext* Progress) {
  if (Data.size() < 32) return fail("lossless JPEG: %zu bytes are too few", Data.size());
  if (Data[0] != 0xFF || Data[1] != 0xD8) return fail("lossless JPEG: no start of image");
  std::array<HuffmanTable, 4> tables;
  int lastTable = -1;
  int restartInterval = 0;
  bool haveFrame = false;
  struct Component {
    int id = 0, table = 0;
  };
  std::vector<Component> comps;
  size_t pos = 2;
  for (;;) {
    while (pos < Data.size() && Data[pos] == 0xFF && pos + 1 < Data.size() && Data[pos + 1] == 0xFF) ++pos;
    if (pos + 4 > Data.size() || Data[pos] != 0xFF) return fail("lossless JPEG: no marker at byte %zu", pos);
    const uint8_t marker = Data[pos + 1];
    if (marker == 0xD9) return fail("lossless JPEG: the image ends before its scan");
    // Big-endian, and it counts its own two bytes but not the marker, so an empty segment has
    // length 2.
    const size_t length = size_t(Data[pos + 2] << 8 | Data[pos + 3]);
    if (length < 2 || pos + 2 + length > Data.size())
      return fail("lossless JPEG: segment FF%02X of %zu bytes runs past the end", marker, length);
    vep::detail::ByteReader seg(Data.subspan(pos + 4, length - 2));
    // Moved on before the segment is handled: in the scan branch pos is then the first byte of
    // coded data.
    pos += 2 + length;
    // C4, C8 and CC lie among the frame markers but are not frame headers. Of the real ones only
    // C3, lossless with Huffman coding, is read.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (marker != 0xC3) return fail("lossless JPEG: frame type FF%02X is not lossless", marker);
      uint8_t precision = 0, components = 0;
      uint16_t height = 0, width = 0;
      if (haveFrame || !seg.u8(precision) || !seg.u16be(height) || !seg.u16be(width) || !seg.u8(components))
        return fail("lossless JPEG: a bad frame header");
      Image.precision = precision;
      Image.height = height;
      Image.width = width;
      Image.components = components;
      if (Image.precision < 2 || Image.precision > 16) return fail("lossless JPEG: precision %d", Image.precision);
      if (Image.components < 1 || Image.components > 4) return fail("lossless JPEG: %d components", Image.components);
      if (Image.width < 1 || Image.height < 1) return fail("lossless JPEG: a frame of %dx%d", Image.width, Image.height);
      // An expected value of 0 means that the caller sets no condition. The test comes before any
      // sample memory is taken.
      if ((Image.expectWidth && Image.width != Image.expectWidth) ||
          (Image.expectHeight && Image.height != Image.expectHeight) ||
          (Image.expectComponents && Image.components != Image.expectComponents))
        return fail("lossless JPEG: a frame of %dx%d with %d components where %dx%d with %d are described",
                    Image.width, Image.height, Image.components, Image.expectWidth, Image.expectHeight,
                    Image.expectComponents);
      for (int c = 0; c < Image.components; ++c) {
        std::span<const uint8_t> ch;
        if (!seg.bytes(3, ch)) return fail("lossless JPEG: the frame header is cut short");
        // With 1x1 sampling an MCU is one pixel with all its components, which the sample loop and
        // the restart count rely on.
        if (ch[1] != 0x11) return fail("lossless JPEG: sampling factors %02X are not read", ch[1]);
        comps.push_back({ch[0], 0});
      }
      haveFrame = true;
    } else if (marker == 0xC4) {
      // One segment may carry several tables, each with its own class and number byte.
      while (!seg.atEnd()) {
        uint8_t tcth = 0;
        std::span<const uint8_t> counts, values;
        if (!seg.u8(tcth) || !seg.bytes(16, counts)) return fail("lossless JPEG: a Huffman table is cut short");
        int total = 0;
        for (uint8_t n : counts) total += n;
        if ((tcth & 0x0F) > 3 || total > 17 || !seg.bytes(uint64_t(total), values))
          return fail("lossless JPEG: a Huffman table of %d codes", total);
        for (uint8_t v : values)
          if (v > 16) return fail("lossless JPEG: difference category %u", v);
        if (!buildTable(counts.data(), values, tables[tcth & 3])) return false;
        lastTable = tcth & 3;
      }
    } else if (marker == 0xDD) {
      uint16_t interval = 0;
      if (!seg.u16be(interval)) return fail("lossless JPEG: a bad restart interval");
      // Counted in pixels here; 0 turns restarts off.
      restartInterval = interval;
    } else if (marker == 0xDA) {
      if (!haveFrame) return fail("lossless JPEG: a scan before the frame header");
      uint8_t ns = 0;
      // One scan must hold all components, since the sample loop reads them interleaved pixel by
      // pixel.
      if (!seg.u8(ns) || ns != Image.components) return fail("lossless JPEG: a scan of %u components", ns);
      for (int i = 0; i < ns; ++i) {
        uint8_t id = 0, t = 0;
        if (!seg.u8(id) || !seg.u8(t)) return fail("lossless JPEG: the scan header is cut short");
        auto it = std::find_if(comps.begin(), comps.end(), [&](const Component& c) { return c.id == id; });
        if (it == comps.end()) return fail("lossless JPEG: the scan names component %u", id);
        // The table number is in the upper half of the byte: 0x10 selects table 1.
        it->table = t >> 4 & 3;
      }
      uint8_t ss = 0, se = 0, ahal = 0;
      // In a lossless scan the first of these bytes is the predictor and the low half of the last
      // is the point transform; the second is not used.
      if (!seg.u8(ss) || !seg.u8(se) || !seg.u8(ahal)) return fail("lossless JPEG: the scan header is cut short");
      const int predictor = ss;
      Image.pointTransform = ahal & 0x0F;
      if (predictor < 1 || predictor > 7) return fail("lossless JPEG: predictor %d", predictor);
      // At least one bit must be left, or the shift for the initial prediction below would be
      // negative.
      if (Image.pointTransform >= Image.precision)
        return fail("lossless JPEG: point transform %d of %d bits", Image.pointTransform, Image.precision);
      for (Component& c : comps) {
        if (!tables[size_t(c.table)].defined) {
          // A component without its own table takes the last one defined.
          if (lastTable < 0) return fail("lossless JPEG: no Huffman table");
          c.table = lastTable;
        }
      }
      // The samples.
      const int w = Image.width, h = Image.height, nc = Image.components;
      const uint64_t count = uint64_t(w) * uint64_t(h) * uint64_t(nc);
      if (uint64_t(w) * uint64_t(h) > uint64_t(ie::maxDecodePixels))
        return fail("lossless JPEG: %dx%d pixels exceed the limit", w, h);
      // Every sample costs at least one bit.
      if (count > uint64_t(Data.size() - pos) * 8 + 64) return fail("lossless JPEG: %dx%d samples in %zu bytes", w, h, Data.size() - pos);
      Image.samples.assign(size_t(count), 0);
      // Prediction works on samples without their transformed low bits. Precision 12 with point
      // transform 2 keeps 10 bits: the mask is 1023 and the initial prediction 512.
      const int bitsKept = Image.precision - Image.pointTransform;
      const uint32_t mask = (1u << bitsKept) - 1;
      const int initial = 1 << (bitsKept - 1);
      BitReader in(Data, pos);
      uint16_t* out = Image.samples.data();
      const size_t stride = size_t(w) * size_t(nc);
      int sinceRestart = 0;
      int lastPercent = -1;
      for (int y = 0; y < h; ++y) {
        uint16_t* row = out + size_t(y) * stride;
        const uint16_t* above = y > 0 ? row - stride : nullptr;
        // The first line, and the rest of a line where a restart interval
        // begins, predict from the left only (T.81 H.1.2.1).
        bool firstLine = y == 0;
        for (int x = 0; x < w; ++x) {
          bool restartSample = false;
          // Tested before a pixel and not after one, so no marker is expected behind the last
          // interval of the image.
          if (restartInterval > 0 && sinceRestart == restartInterval) {
            if (!in.restart()) return false;
            sinceRestart = 0;
            firstLine = true;
            restartSample = true;
          }
          for (int c = 0; c < nc; ++c) {
            int category = 0;
            if (!decodeCategory(in, tables[size_t(comps[size_t(c)].table)], category)) return false;
            int32_t diff = 0;
            // Category 16 has no extra bits: its only difference is 32768.
            if (category == 16) {
              diff = 32768;
            } else if (category > 0) {
              diff = int32_t(in.get(category));
              // The lower half of the range stands for negative differences. In category 3 the
              // bits 101 give 5, while 010 gives 2 - 7 = -5.
              if (diff < (1 << (category - 1))) diff -= (1 << category) - 1;
            }
            const size_t i = size_t(x) * size_t(nc) + size_t(c);
            int32_t px;
            if (restartSample || (x == 0 && y == 0)) {
              px = initial;
            } else if (firstLine) {
              px = row[i - size_t(nc)];
            } else if (x == 0) {
              px = above[i];
            } else {
              // Left, above and above left, of the same component. The earlier branches have dealt
              // with the first column and line, so all three exist.
              const int32_t ra = row[i - size_t(nc)], rb = above[i], rc = above[i - size_t(nc)];
              switch (predictor) {
                case 1: px = ra; break;
                case 2: px = rb; break;
                case 3: px = rc; break;
                case 4: px = ra + rb - rc; break;
                // The shift rounds towards minus infinity: ra 100, rb 90 and rc 95 give 100 + (-5
                // >> 1) = 97, where a division by 2 would give 98.
                case 5: px = ra + ((rb - rc) >> 1); break;
                case 6: px = rb + ((ra - rc) >> 1); break;
                default: px = (ra + rb) >> 1; break;
              }
            }
            // The sum wraps within the kept bits: with 8 bits 250 + 10 becomes 4, and 3 - 5
            // becomes 254.
            row[i] = uint16_t(uint32_t(px + diff) & mask);
          }
          ++sinceRestart;
        }
        if (in.padding() > 8) return fail("lossless JPEG: the coded data ends at row %d of %d", y, h);
        if (Progress && Progress->Progress) {
          const int percent = int(std::trunc(double(y + 1) / h * 100));
          if (percent != lastPercent) Progress->Progress(Progress->Sender, lastPercent = percent);
        }
      }
      // Done only after the last row, because the predictors need the unshifted neighbours. With a
      // point transform of 2, 700 becomes 2800.
      if (Image.pointTransform > 0)
        for (uint16_t& s : Image.samples) s = uint16_t(s << Image.pointTransform);
      // Decoding ends with the first scan; what follows its data is not looked at.
      return true;
    }
    // Other segments (APPn, COM, DQT, ...) say nothing about the samples.
  }
}

}  // namespace ie::detail::dicom
