// The layouts of their own: the CIFF heap of CRW files, Fuji, Foveon,
// Minolta's MRM, Phase One, Rollei, Nucore and the headerless cameras
// known by their file size.
#include <algorithm>
#include <cstring>

#include "imaging/formats/ieraw/internal.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/ioparams.h"
#include "tests/imaging/formats/ieraw/raw_fixture_writers.h"

namespace vep::rawfx {

using namespace detail;

namespace {

// A CIFF record list and the heap it makes: records' data first, then the directory.
struct Record {
  uint16_t tag;
  Bytes data;
  int64_t fixedOffset = -1;  // data already in the heap at this offset
  uint32_t fixedSize = 0;
};

// Offsets count from the start of the heap, where prefix lies. The last four bytes hold the offset
// of the directory, so a reader starts from the end. A negative recordCount writes the true number
// of records.
Bytes heap(const std::vector<Record>& records, Bytes prefix, int recordCount = -1) {
  Bytes out = std::move(prefix);
  std::vector<std::pair<uint32_t, uint32_t>> at;
  for (const Record& r : records) {
    // Such a record adds a directory entry but no bytes, so it can name a range of the prefix or
    // even the heap itself.
    if (r.fixedOffset >= 0) {
      at.emplace_back(uint32_t(r.fixedOffset), r.fixedSize);
      continue;
    }
    at.emplace_back(uint32_t(out.size()), uint32_t(r.data.size()));
    append(out, r.data);
    // Keeps the next record on an even offset; the size noted above leaves the filler byte out.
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

// The header length, 26, is stored at byte 2 and is also where the heap begins, so offset 0 in a
// record means byte 26 of the file.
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

// Codes the samples, or their upper bits when lowBits is set, in blocks of 64 that run on along
// the rows of an eight-row band. Width and height must be multiples of 8, and model must begin
// with the six characters "Canon ", which model + 6 skips.
Fixture canonCrw(bool lowBits, int w, int h, const char* model, const std::vector<std::pair<uint16_t, Bytes>>& extra) {
  Fixture f = base(lowBits ? "CRW with low bits" : "CRW", "Canon", model + 6, w, h, lowBits ? 2 : 4);
  f.value = [lowBits](int r, int c) { return lowBits ? pattern(r, c, 12) : pattern(r, c, 10); };
  const auto first = IERawCRWFirstTree(0), second = IERawCRWSecondTree(0);
  const Huffman t1(first.data(), first.size()), t2(second.data(), second.size());
  BitWriter bits(true);
  Bytes low(size_t(w) * size_t(h) / 4);
  // Lives outside the band loop because the first difference of a block is coded against that of
  // the block before, also across bands.
  int32_t carry = 0;
  for (int band = 0; band < h; band += 8) {
    std::vector<int32_t> pix(size_t(w) * 8);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < w; ++c) {
        const uint32_t v = f.value(band + r, c);
        const size_t k = size_t(r) * size_t(w) + size_t(c);
        pix[k] = int32_t(lowBits ? v >> 2 : v);
        // Four samples share a byte, the first in the lowest bits: sample 5 goes to byte 1,
        // shifted left by 2. band * w is a multiple of 4, so k alone gives the shift.
        if (lowBits) low[(size_t(band) * size_t(w) + k) / 4] |= uint8_t((v & 3) << (2 * (k & 3)));
      }
    int32_t base[2] = {512, 512};
    for (int block = 0; block < w / 8; ++block) {
      int32_t d[64];
      for (int i = 0; i < 64; ++i) {
        const size_t k = size_t(block) * 64 + size_t(i);
        // Rows restart both predictors at 512, and that can happen inside a block: at width 48,
        // row 1 begins at k = 48 of block 0. Even and odd columns keep a predictor each.
        if (k % size_t(w) == 0) base[0] = base[1] = 512;
        d[i] = pix[k] - base[i & 1];
        base[i & 1] = pix[k];
      }
      // Only the coded value is taken against carry; d[0] itself is kept for the next block. With
      // carry 5 and d[0] 3 the code is for -2: class 2, bits 01.
      const int32_t d0 = d[0] - carry;
      carry = d[0];
      int n = bitLength(d0);
      t1.put(bits, n);
      bits.put(diffBits(d0, n), n);
      int i = 1;
      while (i < 64) {
        int j = i;
        while (j < 64 && d[j] == 0) ++j;
        // Nothing but zeros is left, so symbol 0 closes the block. A block whose last difference
        // is not zero ends without it.
        if (j == 64) {
          t2.put(bits, 0);
          break;
        }
        while (j - i >= 16) t2.put(bits, 0xF0), i += 16;
        int run = j - i;
        // The tree has no code for some pairs of run and length. The loop below then spends 0xFF
        // on one zero at a time until the shorter run has a code.
        n = bitLength(d[j]);
        while (run > 0 && !t2.has(run << 4 | n)) t2.put(bits, 0xFF), --run, ++i;
        // The run sits in the high four bits and the class in the low four: three zeros before a
        // difference of class 2 make 0x32.
        t2.put(bits, run << 4 | n);
        bits.put(diffBits(d[j], n), n);
        i = j + 1;
      }
    }
  }
  // Built with the header in front so that 540 is counted from the start of the file; the header
  // is cut off again for heapPart.
  Bytes data = ciffHeader();
  if (lowBits) append(data, low);
  padTo(data, 540 + (lowBits ? low.size() : 0));
  // At 48 x 32 the low bits fill bytes 26 to 409 and the coded data starts at 540 + 384 = 924, so
  // this pair falls into the padding between them.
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
  // The sensor data is the prefix of the heap, so its record points at offset 0 and adds no second
  // copy.
  std::vector<Record> records = {{0x2005, {}, 0, uint32_t(heapPart.size())},
                                 {0x080a, makeModel("Canon", model)},
                                 {0x1031, sensor},
                                 {0x1835, table}};
  for (const auto& [tag, bytes] : extra) records.push_back({tag, bytes});
  Bytes file = ciffHeader();
  append(file, heap(records, heapPart));
  // Checks the finished file over the same 16 KB window: stuffing should leave 0xFF followed only
  // by 0 there. The directory lies behind the window, because data was grown to its full length
  // first.
  if (!lowBits)
    for (size_t i = 540; i + 1 < std::min(file.size(), size_t(540 + 0x4000)); ++i)
      if (file[i] == 0xFF && file[i + 1] != 0) throw std::logic_error("CRW fixture looks like one with low bits");
  f.file = std::move(file);
  return f;
}

// A fixed gradient, so equal sizes give equal pictures. Red and green wrap at 256: column 37 has
// red 259 - 256 = 3.
Bytes smallJpeg(int width, int height) {
  TIEBitmap bmp(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp.SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 7), uint8_t(y * 11), 90));
  TMemoryStream s;
  TIOParamsVals p(nullptr);
  bool aborted = false;
  TIEProgressContext progress;
  // progress keeps the address of a local, which therefore has to outlive the call to IEWriteJPEG.
  progress.AbortFlag = &aborted;
  IEWriteJPEG(s, &bmp, p, progress);
  return s.Bytes();
}

// The first JPEG becomes record 0x2007 and the later ones 0x2008. Only 0x2007 and the size record
// 0x1810 move into the sub-heap when nesting is asked for.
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
  // The exact number does not matter once it is above 256: fillers bring the list to 299 entries,
  // and the text becomes the 300th.
  if (parts.recordCount > 256) {
    while (top.size() + 1 < 300) top.push_back({0x0001, Bytes(2, 0)});
    Bytes text;
    appendText(text, "beyond the first 256 records");
    top.push_back({0x0805, text});
  }
  if (parts.nestInSubHeap) {
    // The sub-heap is a complete heap with a directory of its own, and its offsets count from its
    // own start.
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
  // Must round as heap() does, since heapLength depends on it: the names take 27 bytes, so 28, and
  // the directory of two records adds 26, which makes 54.
  const uint32_t dataLength = uint32_t(names.size() + 1) & ~1u;
  // The sub-heap record spans the whole heap, directory included: walking it finds itself again.
  const uint32_t heapLength = dataLength + 2 + 2 * 10 + 4;
  std::vector<Record> records = {{0x080a, names}, {0x300a, {}, 0, heapLength}};
  Bytes file = ciffHeader();
  append(file, heap(records, {}));
  return file;
}

// The size given to base() is the one expected of the picture, while the file stores 2152 rows of
// 1472 samples. Header fields are big-endian, the samples little-endian.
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
  // The TIFF is 62 bytes long and ends at 222, so the offset stored at byte 100 is 224. The
  // samples begin 11824 bytes after that offset.
  const size_t dataAt = (file.size() + 15) / 16 * 16;
  set32(file, 100, uint32_t(dataAt), true);
  padTo(file, dataAt + 11824);
  for (int r = 0; r < 2152; ++r)
    for (int c = 0; c < 1472; ++c) put16(file, pattern(r, c, 14), false);
  f.file = std::move(file);
  return f;
}

namespace {

// "FOVb" with four coded differences (codes 0, 10, 110, 111) and the index of the difference coded
// for each pixel and layer in f.value3.
Fixture foveonWith(int w, int h, const int16_t (&diffs)[4], std::function<uint32_t(int, int, int)> value3) {
  Fixture f = base("Foveon", "SIGMA", "SD9", w, h, 0);
  Bytes file(260, 0);
  std::memcpy(file.data(), "FOVb", 4);
  set32(file, 248, uint32_t(w), false);
  set32(file, 252, uint32_t(h), false);
  // The length of a code is in the top five bits and the code itself in the lowest ones: 3 << 27 |
  // 6 is the three-bit code 110.
  const uint32_t codes[4] = {1u << 27 | 0, 2u << 27 | 2, 3u << 27 | 6, 3u << 27 | 7};
  for (int i = 0; i < 1024; ++i) put16(file, uint32_t(uint16_t(i < 4 ? diffs[i] : 0)), false);
  for (int i = 0; i < 1024; ++i) put32(file, i < 4 ? codes[i] : 0, false);
  // Moved before the loops, so they have to call f.value3; the parameter is empty from here on.
  f.value3 = std::move(value3);
  int bit = 0;  // the decoder's bit index: 0 after a finished word
  std::vector<bool> pending;
  for (int r = 0; r < h; ++r) {
    // A row that ended exactly on a word leaves bit at 0, and the decoder then reads one more word
    // before the next row. The first row starts in the same state, so it gets that word too.
    if (!bit) put32(file, 0, true);
    pending.clear();
    for (int c = 0; c < w; ++c)
      for (int ch = 0; ch < 3; ++ch) {
        const int k = int(f.value3(r, c, ch));
        const int len = int(codes[k] >> 27);
        for (int b = len - 1; b >= 0; --b) pending.push_back((codes[k] >> b) & 1);
      }
    // Each row starts on a new word, with the unused bits of its last word zero. A row of 149 bits
    // takes 5 words.
    const size_t wordsUsed = (pending.size() + 31) / 32;
    for (size_t k = 0; k < wordsUsed; ++k) {
      uint32_t word = 0;
      for (int b = 0; b < 32; ++b)
        if (32 * k + size_t(b) < pending.size() && pending[32 * k + size_t(b)]) word |= 1u << (31 - b);
      put32(file, word, true);
    }
    // 149 bits leave 149 % 32 = 21, so bit becomes 11 and no extra word follows; 160 bits would
    // give 0.
    bit = int((32 - pending.size() % 32) % 32);
  }
  const uint32_t camf = uint32_t(file.size());
  padTo(file, camf + 24);
  for (const char* s : {"CAMMANUF", "SIGMA", "CAMMODEL", "SD9"}) {
    for (const char* p = s; *p; ++p) put16(file, uint8_t(*p), false);
    put16(file, 0, false);
  }
  // The entry names the CAMF block and its offset, and the last four bytes of the file point back
  // to the entry.
  const uint32_t dir = uint32_t(file.size());
  appendText(file, "CAMF", false);
  put32(file, camf, false);
  put32(file, dir, false);
  f.file = std::move(file);
  return f;
}

}  // namespace

// value3 gives the index of a difference, not a level. The formula runs through 0 to 3, so all
// four codes occur.
Fixture foveon(int w, int h) {
  // The differences 0, +100, -100, +7.
  return foveonWith(w, h, {0, 100, -100, 7}, [](int r, int c, int ch) { return (r + 2 * c + ch) % 4; });
}

// Index 0 has the one-bit code, so a pixel after the first costs three bits; at width 48 a row is
// 8 + 47 * 3 = 149 bits.
Fixture foveonFlat(int w, int h, int16_t first, int16_t second, int16_t third) {
  // Each row's first pixel codes the three levels; every later one adds 0.
  return foveonWith(w, h, {0, first, second, third}, [](int, int c, int ch) { return c == 0 ? uint32_t(ch + 1) : 0u; });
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
  // The PRD block is 24 bytes long from byte 16, so the next block begins at 40. Height comes
  // before width inside it.
  put32(file, 24, true);
  padTo(file, 40);
  set16(file, 24, uint32_t(h), true);
  set16(file, 26, uint32_t(w), true);
  // The explicit length keeps the leading zero byte; without it the string would end before its
  // first letter.
  appendText(file, std::string("\0TTW", 4), false);
  put32(file, uint32_t(tiff.size()), true);
  append(file, tiff);
  appendText(file, std::string("\0WBG", 4), false);
  put32(file, 12, true);
  put32(file, 0, true);
  for (uint32_t v : {300u, 200u, 100u, 150u}) put16(file, v, true);
  const size_t dataAt = (file.size() + 15) / 16 * 16;
  padTo(file, dataAt);
  // Filled in last, when the blocks before the samples are known. The stored value leaves out the
  // first 8 bytes of the file.
  set32(file, 4, uint32_t(dataAt - 8), true);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) put16(file, f.value(r, c), true);
  f.file = std::move(file);
  return f;
}

// Samples go out in pairs, so the width must be even. The size fields and the two keys come after
// the samples, at offsets counted from skip.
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
      // The pair trades its odd bits and each half is then XORed with its key. For p = 0xFFFF and
      // q = 0, x is 0x5555 and y 0xAAAA, stored as 0x4761 and 0xFCD2. The same masks applied again
      // restore p and q.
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

Fixture rollei(bool large) {
  // The camera's two sensor modes: raw size, visible size and margins.
  const int rw = large ? 2568 : 1316, rh = large ? 1968 : 1040, top = large ? 8 : 6, left = large ? 4 : 8;
  Fixture f = base("Rollei", "Rollei", "d530flex", large ? 2560 : 1300, large ? 1960 : 1030, 4);
  f.rawWidth = rw;
  f.rawHeight = rh;
  // Visible pixel (0, 0) is the raw cell at (top, left), so the margins are added before asking
  // for the pattern.
  f.value = [top, left](int r, int c) { return pattern(r + top, c + left, 10); };
  Bytes file;
  const std::string x = "X  =" + std::to_string(rw) + "\n", y = "Y  =" + std::to_string(rh) + "\n";
  for (const std::string& line : {std::string("DSC-Image\n"), std::string("HDR=1024\n"), x, y, std::string("TX =0\n"),
                                  std::string("TY =0\n"), std::string("EOHD\n")})
    appendText(file, line, false);
  padTo(file, 1024);
  // Eight samples fit in ten bytes: the first five eighths of the sensor are stored directly, ten
  // bits in each 16, and the rest is spread over the six spare bits. Both modes have a cell count
  // divisible by 8.
  const uint32_t total = uint32_t(rw * rh), six = total * 5 / 8;
  auto at = [rw](uint32_t pos) { return pattern(int(pos / uint32_t(rw)), int(pos % uint32_t(rw)), 10); };
  for (uint32_t k = 0; k < total / 8; ++k) {
    // Three late samples make 30 bits, handed out six at a time from the top by shifts of 24, 18,
    // 12, 6 and 0.
    const uint32_t u = at(six + 3 * k) << 20 | at(six + 3 * k + 1) << 10 | at(six + 3 * k + 2);
    for (int j = 0; j < 5; ++j) {
      const uint32_t v = at(5 * k + uint32_t(j));
      const uint32_t topBits = (u >> (24 - 6 * j)) & 63;
      file.push_back(uint8_t(topBits << 2 | v >> 8));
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
  // The offset of the samples, matched by the padding to 64 below.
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

// Leaves make, model and value unset: the length is all that such a file has to offer.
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
  // rowOf names the picture row stored at position irow, which is how interlaced files are made. f
  // is captured by reference, so each branch must set f and f.value before calling this.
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
    // The raw width here equals the 3136 bytes of a stored row; 2068 samples of 12 bits fill 3102
    // of them.
    f.rawWidth = 3136;
    f.value = [](int r, int c) { return pattern(r, c, 12); };
    rows(1544, 2068, 12, 3136, [](int r) { return r; });
    padTo(file, 4841984);
  } else if (model == "E950") {
    f = base("E950", "NIKON", "E950", 1616, 1203, 4);
    f.value = [](int r, int c) { return pattern(r, c, 10); };
    // Even rows come first, then the odd ones: position 601 holds row 1202, and 602 holds 1204 %
    // 1203 = 1. The odd height makes each row appear once.
    rows(1203, 1616, 10, 2048, [](int irow) { return irow * 2 % 1203; });
    padTo(file, 2465792);
  } else if (model == "E990") {
    f = base("E990", "NIKON", "E990", 2064, 1540, 2);
    f.value = [](int r, int c) { return pattern(r, c, 12); };
    // The first field (even rows), then the odd rows from half the file; the bytes between are 0.
    rows(770, 2064, 12, 3096, [](int irow) { return irow * 2; });
    // The first field ends at 770 * 3096 = 2383920, so 2000 zero bytes follow before the second.
    padTo(file, 4771840 / 2);
    rows(770, 2064, 12, 3096, [](int irow) { return irow * 2 + 1; });
    padTo(file, 4771840);
  } else {
    throw std::logic_error("no such camera");
  }
  f.file = std::move(file);
  return f;
}

// Both sides are multiples of 8, as canonCrw needs, and the even width suits phaseOne. Fixtures
// with fixed large sizes are left out.
std::vector<Fixture> allSmall() {
  // At least 22 x 22: smaller pictures are refused by other readers we compare with.
  return {nikonPlain(48, 32),  nikonCompressed(48, 32), kodakEasy(48, 32), kodakLosslessJpeg(48, 32),
          kodakDcr(48, 32),    olympus(48, 32),         leaf(48, 32),      canonCrw(false, 48, 32),
          canonCrw(true, 48, 32), foveon(48, 32),       minoltaMrm(48, 32), phaseOne(48, 32),
          nucore(48, 32)};
}

}  // namespace vep::rawfx
