// The TIFF-based layouts: NIKON plain and compressed, KODAK compressions 0,
// 7 and 65000, OLYMPUS, Leaf and Sony, with their encoders.
#include <algorithm>
#include <cstring>

#include "imaging/formats/ieraw/internal.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/ioparams.h"
#include "tests/imaging/formats/ieraw/raw_fixture_writers.h"

namespace vep::rawfx {

using namespace detail;

namespace {

constexpr uint8_t kJpegTable[] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12};

// Codes the samples as a two-component lossless JPEG of half the width, even columns in one
// component and odd ones in the other, so each sample is predicted from the one two columns to its
// left. cols must be even and the samples must fit 12 bits.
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
      // The first pair of a row is predicted from the first pair of the row above, with 2048 in
      // place of a row before row 0; later columns use the last sample of their parity. A sample
      // of 2100 at (0, 0) codes 52.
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

// One block of Kodak's coding: entries 4-bit code lengths (low nibble first, 0 past the
// differences given), then the differences read LSB first from 16-bit big-endian words.
Bytes codedBlock(const std::vector<int32_t>& diffs, int entries) {
  // entries must be even and no smaller than diffs.size(), and each length must fit four bits:
  // lengths 3 and 5 become the byte 0x53.
  Bytes out;
  std::vector<int> lengths(size_t(entries), 0);
  for (size_t i = 0; i < diffs.size(); ++i) lengths[i] = bitLength(diffs[i]);
  for (int i = 0; i + 1 < entries; i += 2) out.push_back(uint8_t(lengths[size_t(i)] | lengths[size_t(i) + 1] << 4));
  std::vector<bool> bits;
  for (size_t i = 0; i < diffs.size(); ++i)
    for (int b = 0; b < lengths[i]; ++b) bits.push_back((diffBits(diffs[i], lengths[i]) >> b) & 1);
  // The words the decoder takes: one up front when entries & 7 is 4, then two whenever it runs short.
  size_t words = (entries & 7) == 4 ? 1 : 0;
  // Replays the decoder's refills just to count words, because the number of bits alone does not
  // tell how many it takes. With 8 entries, three 12-bit differences need 36 bits but take four
  // words: two for the first difference and two more when only 8 bits are left for the third.
  int have = int(16 * words);
  for (size_t i = 0; i < diffs.size(); ++i) {
    if (have < lengths[i]) words += 2, have += 32;
    have -= lengths[i];
  }
  for (size_t k = 0; k < words; ++k) {
    uint32_t word = 0;
    // Bit 16 * k + b of the stream becomes bit b of word k; places past the last difference stay
    // 0.
    for (int b = 0; b < 16; ++b)
      if (16 * k + size_t(b) < bits.size() && bits[16 * k + size_t(b)]) word |= 1u << b;
    put16(out, word, true);
  }
  return out;
}

// Kodak DCR blocks: 4-bit code lengths then differences read LSB first from 16-bit big-endian words.
Bytes dcrRow(const std::vector<int32_t>& values, bool plainFirstBlock) {
  Bytes out;
  const int width = int(values.size());
  // The predictors start again at 0 in every coded block of 256, and the last block takes what is
  // left, such as 8 samples of a 264-wide row.
  for (int col = 0; col < width; col += 256) {
    const int len = std::min(256, width - col);
    if (plainFirstBlock && col == 0) {
      // Eight 12-bit samples fill six 16-bit words: samples 2 to 7 take the low 12 bits, while
      // samples 0 and 1 are split by nibble over the top four. A sample 0 of 0xD5A puts D, 5 and A
      // on top of words 0, 2 and 4. A short last group is filled up with zeros.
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
    std::vector<int32_t> diffs(static_cast<size_t>(len));
    int32_t pred[2] = {0, 0};
    for (int i = 0; i < len; ++i) {
      diffs[size_t(i)] = values[size_t(col + i)] - pred[i & 1];
      pred[i & 1] = values[size_t(col + i)];
    }
    append(out, codedBlock(diffs, len));
  }
  return out;
}

// Unlike kJpegTable, this table is not written to the file: nikonCompressed only encodes with it,
// so the loader must hold matching codes for the samples to come back.
const uint8_t kNikonTree[] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 141};

}  // namespace

// mask + 1 is a power of two, so the remainder keeps the low bits of the mixed products. Cell (0,
// 1) at 8 bits gives 40503 % 256 = 55. bits must stay below 32, or the shift is undefined.
uint32_t pattern(int row, int col, int bits) {
  const uint32_t mask = (1u << bits) - 1;
  return (uint32_t(row) * 2654435761u ^ uint32_t(col) * 40503u ^ uint32_t(row * col) * 977u) % (mask + 1);
}

// The raw directory is filled in either way; rawSubIfd = false only leaves out tag 330, so the
// first directory no longer leads to it. The packed rows follow one another without padding.
Fixture nikonPlain(int w, int h, const char* software, bool rawSubIfd, bool thumbnail) {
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
  if (thumbnail) {
    // The camera's own small rendering in the first directory: 16 x 12 plain RGB, its pixels
    // kept as the value of a private tag that the strip offset then points at.
    Bytes pixels;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) pixels.insert(pixels.end(), {uint8_t(x * 16), uint8_t(y * 20), 77});
    t.longv(i0, 256, 16);
    t.longv(i0, 257, 12);
    t.shorts(i0, 258, {8, 8, 8});
    t.shortv(i0, 259, 1);
    t.shortv(i0, 262, 2);
    t.longv(i0, 273, 0);
    t.shortv(i0, 277, 3);
    t.longv(i0, 279, uint32_t(pixels.size()));
    t.undefined(i0, 50000, pixels);
    // The pixels have an offset only once the directories are laid out, hence build before
    // valueOffset. Replacing the 0 of tag 273 changes no sizes, so that offset stays right.
    t.build();
    t.setLong(i0, 273, t.valueOffset(i0, 50000));
  }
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
  // These starting predictors go into the note and must equal vp below, or every sample would
  // decode shifted by the mismatch.
  const uint32_t vpred[4] = {0x800, 0x700, 0x600, 0x500};
  for (uint32_t v : vpred) put16(curve, v, true);
  put16(curve, 4096, true);
  for (int i = 0; i < 4096; ++i) put16(curve, uint32_t(i), true);
  Bytes note = {'N', 'i', 'k', 'o', 'n', 0, 2, 0, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1};
  put16(note, 150, true);
  put16(note, 7, true);
  put32(note, uint32_t(curve.size()), true);
  // Offsets count from the "MM" at byte 10 of the note. The header takes 8 bytes, the entry count
  // 2, the entry 12 and the closing link 4, so the predictors begin at 26; the offset stored is
  // 24, two bytes before them. Another entry would move both.
  put32(note, 24, true);
  put32(note, 0, true);
  append(note, curve);
  const Huffman huff(kNikonTree, sizeof kNikonTree);
  BitWriter bits;
  int32_t vp[4] = {0x800, 0x700, 0x600, 0x500}, hp[2] = {0, 0};
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const int32_t v = int32_t(f.value(r, c));
      // Vertical predictors are kept per row parity, so a row start is predicted from two rows up:
      // (2, 1) from (0, 1), through vp[1].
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

// Places the raw picture in a sub-directory of a little-endian TIFF. An empty curve leaves tag 291
// out, and only compression 1 is marked as 8-bit; the rest say 12.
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
  t.shortv(sub, 258, compression == 1 ? 8 : 12);
  t.shortv(sub, 262, photometric);
  t.shortv(sub, 277, 1);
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

// The file holds the bare 8-bit pattern and the curve multiplies it by 13, so value gives the
// sample after the curve: byte 55 at (0, 1) means 715.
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

// Samples run from 100 to 2147, inside the JPEG's 12 bits and the 4096 entries of the identity
// curve. w must be even for losslessJpeg.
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

Fixture kodakYuv(int w, int h) {
  Fixture f = base("KODAK 65000 YUV", "KODAK", "DCS760C", w, h, 2);
  // Brightness per pixel, colour differences per 2 x 2 cell; red is Y + Cr, green Y, blue Y + Cb.
  const auto luma = [](int r, int c) { return int32_t(300 + pattern(r, c, 10)); };
  const auto cb = [](int r, int c) { return int32_t(pattern(r / 2, c / 2 + 1000, 8)) - 128; };
  const auto cr = [](int r, int c) { return int32_t(pattern(r / 2 + 500, c / 2, 8)) - 128; };
  f.value3 = [=](int r, int c, int ch) {
    return uint32_t(luma(r, c) + (ch == 0 ? cr(r, c) : ch == 2 ? cb(r, c) : 0));
  };
  Bytes data;
  for (int r = 0; r < h; r += 2)
    for (int col = 0; col < w; col += 128) {
      std::vector<int32_t> d;
      int32_t py0 = 0, py2 = 0, pcb = 0, pcr = 0;
      for (int c = col; c < std::min(w, col + 128); c += 2) {
        const int32_t y0 = luma(r, c), y1 = luma(r, c + 1), y2 = luma(r + 1, c), y3 = luma(r + 1, c + 1);
        // Each 2 x 2 cell gives six differences. The upper row goes on from the upper right Y of
        // the cell before and the lower row from its lower right one; all four predictors restart
        // at 0 every 128 columns.
        d.insert(d.end(), {y0 - py0, y1 - y0, y2 - py2, y3 - y2, cb(r, c) - pcb, cr(r, c) - pcr});
        py0 = y1, py2 = y3, pcb = cb(r, c), pcr = cr(r, c);
      }
      // A full block has 64 cells of 6, so 384 entries. A shorter one is rounded up to a multiple
      // of four: 42 columns give 126 differences in 128 entries, the last two of length 0.
      append(data, codedBlock(d, std::min(384, (3 * (w - col) + 3) & ~3)));
    }
  f.file = kodakTiff("DCS760C", w, h, 65000, 6, identity(4096), data);
  return f;
}

// The two sizes change only the file; the expected picture stays 848 x 976, so a caller can ask
// for a JPEG that does not fit the camera.
Fixture kodakDc120Jpeg(int jpegWidth, int jpegHeight, uint8_t grey) {
  Fixture f = base("KODAK DC120 JPEG", "KODAK", "DC120", 848, 976, 6);
  f.value = [grey](int, int) { return uint32_t(grey); };
  TIEBitmap bmp(jpegWidth, jpegHeight, ie24RGB);
  bmp.Fill(double(grey) * 0x10101);
  TMemoryStream s;
  TIOParamsVals p(nullptr);
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEWriteJPEG(s, &bmp, p, progress);
  // The camera stores its JPEG with the bytes of every 16-bit word swapped.
  Bytes jpeg = s.Bytes();
  // The swap takes bytes in pairs, so an odd length gets a zero byte; otherwise jpeg[i + 1] would
  // pass the end.
  if (jpeg.size() & 1) jpeg.push_back(0);
  for (size_t i = 0; i < jpeg.size(); i += 2) std::swap(jpeg[i], jpeg[i + 1]);
  f.file = kodakTiff("DC120", jpegWidth, jpegHeight, 7, 6, {}, jpeg);
  return f;
}

Fixture kodakDc40Blank() {
  // The DC cameras write their maker's full name, which the maker table makes "Kodak".
  Fixture f = base("KODAK DC40", "Kodak", "DC40", 768, 512, 0);
  Bytes file = kodakTiff("Digital Camera 40", 768, 512, 1, 32803, {}, Bytes(4096, 0), "Eastman Kodak Company");
  file.resize(1152 + 4096, 0);
  f.file = std::move(file);
  return f;
}

// Each 14-bit sample sits in the upper bits of its 16-bit word: 0x3FFF is stored as 0xFFFC.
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
  t.shortv(i0, 258, 16);
  t.ascii(i0, 271, "OLYMPUS OPTICAL CO.,LTD");
  t.ascii(i0, 272, "E-1");
  // Two offsets need 8 bytes, more than the four a directory entry holds, so the list lies
  // elsewhere in the head. valueOffset finds it, and set32 below fills in only the first offset.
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

// With byPrivateTag no maker's name is written, so Make has to come from tag 34310.
Fixture leaf(int w, int h, bool byPrivateTag) {
  Fixture f = base(byPrivateTag ? "Leaf by its metadata tag" : "Leaf", "Leaf", "Valeo 22", w, h, 0);
  f.value = [](int r, int c) { return pattern(r, c, 16); };
  Bytes data;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) put16(data, f.value(r, c), true);
  Tiff t(true);
  const int i0 = t.ifd(true);
  t.longv(i0, 256, uint32_t(w));
  t.longv(i0, 257, uint32_t(h));
  if (!byPrivateTag) t.ascii(i0, 271, "Creo Leaf");
  t.ascii(i0, 272, "Valeo 22");
  t.longv(i0, 324, 0);
  if (byPrivateTag) t.ascii(i0, 34310, "PKTS");
  f.file = tiffWithData(t, i0, 324, data);
  return f;
}

// One tile covers the whole picture, so the data are plain rows of bytes that count up and wrap
// after 255.
Bytes tiledTiff(int w, int h, const char* make) {
  Bytes data;
  for (int i = 0; i < w * h * 3; ++i) data.push_back(uint8_t(i));
  Tiff t(false);
  const int i0 = t.ifd(true);
  t.longv(i0, 256, uint32_t(w));
  t.longv(i0, 257, uint32_t(h));
  t.shorts(i0, 258, {8, 8, 8});
  t.shortv(i0, 262, 2);
  if (make) t.ascii(i0, 271, make);
  t.shortv(i0, 277, 3);
  t.longv(i0, 322, uint32_t(w));
  t.longv(i0, 323, uint32_t(h));
  t.longv(i0, 324, 0);
  t.longv(i0, 325, uint32_t(data.size()));
  return tiffWithData(t, i0, 324, data);
}

Fixture sony() {
  Fixture f = base("Sony", "SONY", "DSC-F828", 3288, 2460, 0);
  f.rawWidth = 3360;
  // Visible column 0 is raw column 5, and the raw rows below are written from pattern(r, c). The
  // last visible column is raw 3292, short of the zeros that start at 3343.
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
  // The descrambler does the scrambling too, which relies on a second run with the same key
  // restoring the words.
  IERawSonyDescramble(pad, words, 10, true, key0);
  std::memcpy(file.data() + 164600, words, 40);
  std::vector<uint32_t> row(1680);
  for (int r = 0; r < 2460; ++r) {
    Bytes plain;
    for (int c = 0; c < 3360; ++c) put16(plain, c < 3343 ? pattern(r, c, 14) : 0, true);
    std::memcpy(row.data(), plain.data(), plain.size());
    // Only row 0 starts the pad from key1; later rows go on from the state the row before left, so
    // they must be scrambled in ascending order, after the header is done with key0.
    IERawSonyDescramble(pad, row.data(), 1680, r == 0, key1);
    std::memcpy(file.data() + 862144 + size_t(r) * 6720, row.data(), 6720);
  }
  f.file = std::move(file);
  return f;
}


}  // namespace vep::rawfx
