// TIFF strips as written: the rows of the bitmap in the sample layout the
// writer settled, coded by the chosen compression, in strips of about 512 KB
// of rows (one strip for Deflate and JPEG), and the tags that find them.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "imaging/core/ieinit.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/tifccitt.h"
#include "imaging/formats/tiffilt/internal.h"
#include "imaging/io/varadivio.h"
#include "platform/sysutils.h"

namespace ie::detail::tiff {

namespace {

constexpr int64_t kStripBytes = 524288;

// Stores the low byte first whatever the host's byte order, as the "II" file header promises; bits
// above the low 16 are dropped.
void putWord(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Turns bitmap rows into the bytes of one strip row.
class RowMaker {
 public:
  RowMaker(TIEBitmap& image, const TTIFFWriteState& state) : image_(image), state_(state) {
    width_ = image.GetWidth();
    // Bits are rounded up to whole bytes: 10 bilevel pixels give (10 + 7) / 8 = 2 bytes. The
    // product is taken in 64 bits so a wide row does not overflow.
    rowBytes_ = (int64_t(width_) * state.Samples * state.BitsPerSample + 7) / 8;
    row_.assign(size_t(rowBytes_), 0);
    bgr_.resize(size_t(width_) * 3);
  }
  int64_t rowBytes() const { return rowBytes_; }
  // The result points into row_, which the next call overwrites, so a row must be coded before the
  // next one is made.
  const uint8_t* make(int y);

 private:
  const uint8_t* colours(int y);  // the row as B, G, R
  // The row as B, G, R in a buffer of its own: the conversion hook may use
  // its source row as work space.
  uint8_t* colourCopy(int y);
  TIEBitmap& image_;
  const TTIFFWriteState& state_;
  int width_ = 0;
  int64_t rowBytes_ = 0;
  std::vector<uint8_t> row_, bgr_;
};

// A 24-bit bitmap hands out its own scanline, so callers must not write through the result; other
// formats are converted pixel by pixel into bgr_.
const uint8_t* RowMaker::colours(int y) {
  if (image_.GetPixelFormat() == ie24RGB) return static_cast<const uint8_t*>(image_.GetScanline(y));
  for (int x = 0; x < width_; ++x) {
    const TIERGB c = image_.GetPixelAsRGB(x, y);
    std::memcpy(&bgr_[3 * size_t(x)], &c, 3);
  }
  return bgr_.data();
}

uint8_t* RowMaker::colourCopy(int y) {
  const uint8_t* bgr = colours(y);
  // When colours() has already filled bgr_, source and target are the same memory, and the copy is
  // skipped.
  if (bgr != bgr_.data()) std::memcpy(bgr_.data(), bgr, bgr_.size());
  return bgr_.data();
}

const uint8_t* RowMaker::make(int y) {
  const TIEPixelFormat pf = image_.GetPixelFormat();
  const auto* src = static_cast<const uint8_t*>(image_.GetScanline(y));
  uint8_t* out = row_.data();
  const size_t n = size_t(width_);
  switch (state_.Mode) {
    case ColourMode::Bilevel:
    case ColourMode::Grey:
    case ColourMode::Palette: {
      // One-bit rows are already packed as the strip needs them. For the fax codings the writer
      // has inverted its copy of the bitmap beforehand, so nothing is flipped here.
      if (pf == ie1g) {
        std::memcpy(out, src, size_t(rowBytes_));
        break;
      }
      const int bits = state_.BitsPerSample;
      if (state_.Mode == ColourMode::Grey && pf == ie8g && bits == 8) {
        std::memcpy(out, src, n);
        break;
      }
      if (state_.Mode == ColourMode::Grey && pf == ie16g && bits == 16) {
        for (size_t x = 0; x < n; ++x) {
          uint16_t v;
          std::memcpy(&v, src + 2 * x, 2);
          putWord(out + 2 * x, v);
        }
        break;
      }
      // The packing below can set bits but not clear them, so anything left from the previous row
      // would show through.
      std::fill(row_.begin(), row_.end(), uint8_t(0));
      for (size_t x = 0; x < n; ++x) {
        const TIERGB c = image_.GetPixelAsRGB(int(x), y);
        const int32_t index = state_.Mode == ColourMode::Palette ? state_.Quant->index(c) : state_.Quant->level(c);
        // Multiplying by 257 repeats the byte in both halves of the word: 128 becomes 0x8080 and
        // 255 becomes 65535, so full white stays full white.
        if (bits == 16)
          putWord(out + 2 * x, uint32_t(index) * 257);
        else if (bits == 8)
          out[x] = uint8_t(index);
        else  // packed most significant first (TIFF 6.0 section 2, "BitsPerSample")
          for (int b = 0; b < bits; ++b)
            if (index >> (bits - 1 - b) & 1) {
              // With 4 bits per sample, bit 1 of pixel 3 is bit 13 of the row: byte 1, mask 0x80
              // >> 5 = 0x04. Counting by bit lets samples of 3, 5, 6 or 7 bits cross byte borders.
              const size_t bit = x * size_t(bits) + size_t(b);
              out[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
            }
      }
      break;
    }
    case ColourMode::RGB:
    case ColourMode::YCbCr:
      if (pf == ieRGB48) {
        for (size_t i = 0; i < 3 * n; ++i) {
          uint16_t v;
          std::memcpy(&v, src + 2 * i, 2);
          putWord(out + 2 * i, v);
        }
      } else if (state_.Alpha) {
        const uint8_t* bgr = colours(y);
        const auto* alpha = static_cast<const uint8_t*>(image_.GetAlphaChannel()->GetScanline(y));
        for (size_t x = 0; x < n; ++x)
          out[4 * x] = bgr[3 * x + 2], out[4 * x + 1] = bgr[3 * x + 1], out[4 * x + 2] = bgr[3 * x],
                  out[4 * x + 3] = alpha[x];
      } else {
        const uint8_t* bgr = colours(y);
        for (size_t x = 0; x < n; ++x)
          out[3 * x] = bgr[3 * x + 2], out[3 * x + 1] = bgr[3 * x + 1], out[3 * x + 2] = bgr[3 * x];
        // Each difference needs the left neighbour's original value, which going left to right
        // would already have replaced. Reds of 10, 12, 15 become 10, 2, 3; the first pixel stays
        // as it is, and negative differences wrap modulo 256.
        if (state_.Predictor == 2)  // horizontal differencing (TIFF 6.0 section 14), right to left
          for (size_t i = 3 * n; i-- > 3;) out[i] = uint8_t(out[i] - out[i - 3]);
      }
      break;
    case ColourMode::CMYK:
      if (pf == ieCMYK) {
        for (size_t i = 0; i < 4 * n; ++i) out[i] = uint8_t(~src[i]);  // the bitmap keeps inks inverted
      } else {
        // The I/O unit's conversion hook makes the inks (the embedded CMYK
        // profile or the formula); the bitmap keeps them inverted, TIFF
        // stores the ink amounts.
        IEConvertColorHook(colourCopy(y), 1, out, 2, width_, nullptr);
        for (size_t i = 0; i < 4 * n; ++i) out[i] = uint8_t(~out[i]);
      }
      break;
    case ColourMode::CIELab: IEConvertColorHook(colourCopy(y), 1, out, 4, width_, nullptr); break;
  }
  return row_.data();
}

// One strip being coded; end() finishes its code stream.
class StripCoder {
 public:
  // TIFF strips are decoded independently, so each one gets a new coder with no carried bits, no
  // reference row and no open compressor. The list and state are held by reference and must
  // outlive it.
  StripCoder(TIFFEntryList& list, const TTIFFWriteState& state, int32_t width)
      : list_(list), stream_(list.stream()), state_(state), width_(width) {}
  // Releases what an abandoned strip leaves open. It may run while an EWriteError is unwinding the
  // stack, and a second exception leaving a destructor would end the program, so the encoder's
  // exceptions stop here.
  ~StripCoder() {
    if (zopen_) deflateEnd(&z_);
    if (lzw_ && state_.LZWEncoder) {
      try {
        state_.LZWEncoder(nullptr, 0, stream_, lzw_);  // frees the state
      } catch (...) {
      }
    }
  }
  // A copy would share the zlib and LZW state, and both destructors would release it.
  StripCoder(const StripCoder&) = delete;
  StripCoder& operator=(const StripCoder&) = delete;
  void row(const uint8_t* data, int64_t length);
  void end();

 private:
  void deflateOut(int flush);
  TIFFEntryList& list_;
  TStream& stream_;
  const TTIFFWriteState& state_;
  int32_t width_;
  // The unfinished output byte between fax rows, handed to each row call and again from end().
  int32_t carryBits_ = 0;
  uint8_t carryByte_ = 0;
  // reference_ holds the row that two-dimensional fax coding compares with; packbits_ is scratch
  // space reused from row to row.
  std::vector<uint8_t> reference_, packbits_;
  // Belongs to the LZW encoder, which fills it in while coding; here it is merely tested for null
  // and passed back.
  void* lzw_ = nullptr;
  z_stream z_{};
  bool zopen_ = false;
};

// Runs deflate until it leaves room in the buffer. A full buffer may mean that more output is
// waiting, so the loop goes round again.
void StripCoder::deflateOut(int flush) {
  uint8_t buffer[16384];
  do {
    z_.next_out = buffer;
    z_.avail_out = sizeof buffer;
    const int rc = deflate(&z_, flush);
    // Z_BUF_ERROR is not a failure: it comes when the previous pass filled the buffer exactly and
    // nothing was left, and then zero bytes are written.
    if (rc == Z_STREAM_ERROR) {
      fail("TIFF: Deflate failed");
      list_.aborting() = true;
      return;
    }
    list_.write(buffer, int64_t(sizeof buffer - z_.avail_out));
  } while (z_.avail_out == 0 && !list_.aborting());
}

void StripCoder::row(const uint8_t* data, int64_t length) {
  bool& aborting = list_.aborting();
  switch (state_.Compression) {
    // Modified Huffman rows each end on a byte boundary, so this call needs no carry, unlike the
    // Group 3 and Group 4 calls.
    case 2: IECCITTEncodeRowMH(data, width_, stream_, state_.FillOrder, aborting); break;
    case 3:
      if (state_.T4TwoDimensional)
        IECCITTEncodeRowG3_2D(data, width_, stream_, state_.FillOrder, aborting, reference_, carryBits_, carryByte_);
      else
        IECCITTEncodeRow1D(data, width_, stream_, state_.FillOrder, aborting, carryBits_, carryByte_);
      break;
    case 4: IECCITTEncodeRowG4(data, width_, stream_, state_.FillOrder, aborting, reference_, carryBits_, carryByte_); break;
    case 5: state_.LZWEncoder(data, int32_t(length), stream_, lzw_); break;
    case 32773:
      // Each row is packed on its own, because TIFF does not let a PackBits run cross from one row
      // into the next.
      packbits_.clear();
      IETIFFPackBitsEncode(data, length, packbits_);
      list_.write(packbits_.data(), int64_t(packbits_.size()));
      break;
    case 8:
    case 32946:
      if (!zopen_) {
        static constexpr int kLevels[] = {Z_BEST_SPEED, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION};
        // Levels outside 0 to 2 are clamped: 5 gives best compression, -1 best speed.
        zopen_ = deflateInit(&z_, kLevels[std::clamp(state_.ZipLevel, 0, 2)]) == Z_OK;
        if (!zopen_) {
          fail("TIFF: Deflate could not start");
          aborting = true;
          return;
        }
      }
      z_.next_in = const_cast<Bytef*>(data);
      z_.avail_in = uInt(length);
      // All input is consumed on a successful return, so the caller may reuse the row buffer
      // although zlib was given a pointer to it.
      deflateOut(Z_NO_FLUSH);
      break;
    default: list_.write(data, length); break;
  }
}

// A null row tells the fax and LZW coders to flush what they hold. Modified Huffman, PackBits and
// uncompressed rows leave nothing pending, so they need no step here.
void StripCoder::end() {
  bool& aborting = list_.aborting();
  switch (state_.Compression) {
    case 3:
      if (state_.T4TwoDimensional)
        IECCITTEncodeRowG3_2D(nullptr, 0, stream_, state_.FillOrder, aborting, reference_, carryBits_, carryByte_);
      else
        IECCITTEncodeRow1D(nullptr, 0, stream_, state_.FillOrder, aborting, carryBits_, carryByte_);
      break;
    case 4: IECCITTEncodeRowG4(nullptr, 0, stream_, state_.FillOrder, aborting, reference_, carryBits_, carryByte_); break;
    case 5:
      if (lzw_) state_.LZWEncoder(nullptr, 0, stream_, lzw_);
      break;
    case 8:
    case 32946:
      if (zopen_) {
        z_.next_in = nullptr;
        z_.avail_in = 0;
        deflateOut(Z_FINISH);
        deflateEnd(&z_);
        zopen_ = false;
      }
      break;
    default: break;
  }
}

// Returns an empty vector on failure, which both callers turn into an abort of the whole page.
std::vector<uint8_t> encodeJpeg(TIEBitmap& image, const TTIFFWriteState& state, TIEProgressContext* progress) {
  TMemoryStream jpeg;
  jpeg::EncodeOptions options;
  options.colorSpace = state.JPEGColorSpace;
  options.quality = state.JPEGQuality;
  options.chromaSubsampling = 1;  // 2 x 2, the YCbCrSubsampling TIFF assumes when the tag is absent
  bool aborted = false;
  TIEProgressContext context;
  if (progress) context = *progress;
  // The copied context keeps the caller's progress handler, while a separate flag shows whether
  // this encoding failed.
  context.AbortFlag = &aborted;
  jpeg::encode(jpeg, image, options, context);
  if (aborted) {
    fail("TIFF: the JPEG data could not be made");
    return {};
  }
  return jpeg.Bytes();
}

// Needs the finished strips, since offsets and counts are known only then. Both lists have one
// item per strip; longer lists are themselves written to the stream, after the pixel data.
void addStripTags(TIFFEntryList& list, int32_t rowsPerStrip, const std::vector<uint32_t>& offsets,
                  const std::vector<uint32_t>& counts) {
  list.IETIFFAddLong(278, uint32_t(rowsPerStrip));
  if (offsets.size() == 1) {
    list.IETIFFAddLong(273, offsets[0]);
    list.IETIFFAddLong(279, counts[0]);
  } else {
    list.IETIFFAddLongs(273, offsets);
    list.IETIFFAddLongs(279, counts);
  }
}

}  // namespace

// Appends to out without clearing it. The bytes A B C C C C C become 1 A B (a literal of two) and
// 0xFC C (1 - 5 = -4, a run of five).
void IETIFFPackBitsEncode(const uint8_t* row, int64_t length, std::vector<uint8_t>& out) {
  int64_t literalStart = 0, i = 0;
  auto flushLiteral = [&](int64_t end) {  // IETIFFPackBitsFlushLiteral
    while (literalStart < end) {
      // A literal header covers at most 128 bytes, so 300 bytes go out as 128, 128 and 44, with
      // headers 127, 127 and 43.
      const int64_t n = std::min<int64_t>(128, end - literalStart);
      out.push_back(uint8_t(n - 1));
      out.insert(out.end(), row + literalStart, row + literalStart + n);
      literalStart += n;
    }
  };
  while (i < length) {
    // The cap of 128 makes the smallest run header 1 - 128 = -127; -128 is a no-op in PackBits.
    int64_t run = 1;
    while (i + run < length && run < 128 && row[i + run] == row[i]) ++run;
    // A run costs two bytes and may force a new literal header after it, so runs of two or three
    // stay in the literal.
    if (run >= 4) {
      flushLiteral(i);
      out.push_back(uint8_t(int8_t(1 - run)));
      out.push_back(row[i]);
      i += run;
      literalStart = i;
    } else {
      i += run;
    }
  }
  flushLiteral(length);
}

// Writes from the stream's current position and adds the strip tags when everything succeeded; on
// failure the abort flag is set and the tags are left out.
void IETIFFWriteStrips(TIFFEntryList& List, TIEBitmap& Image, TIEProgressContext* Progress, TTIFFWriteState& State) {
  bool& aborting = List.aborting();
  const int32_t width = Image.GetWidth(), height = Image.GetHeight();
  std::vector<uint32_t> offsets, counts;

  if (State.Compression == 7) {  // one JPEG stream
    List.IETIFFWordAlign();
    const uint32_t at = List.position();
    const std::vector<uint8_t> jpeg = encodeJpeg(Image, State, Progress);
    if (jpeg.empty()) {
      aborting = true;
      return;
    }
    List.write(jpeg.data(), int64_t(jpeg.size()));
    addStripTags(List, height, {at}, {uint32_t(jpeg.size())});
    return;
  }

  RowMaker rows(Image, State);
  const int64_t rowBytes = rows.rowBytes();
  int32_t rowsPerStrip = height;
  if (State.Compression != 8 && State.Compression != 32946) {
    // 3000 rows of 3000 bytes give 9000000 / 524288 = 17, then 3000 / 17 = 176 rows per strip,
    // with a short 18th strip of 8 rows. The lower limits of 1 prevent a division by zero for
    // small images and empty strips for very wide rows.
    const int64_t n = std::max<int64_t>(1, int64_t(height) * rowBytes / kStripBytes);
    rowsPerStrip = int32_t(std::max<int64_t>(1, height / n));
  }
  Image.UnmapAllRows();
  const TIEAccessMode oldAccess = Image.AccessMode;
  Image.AccessMode = iemRead;
  try {
    for (int32_t y = 0; y < height && !aborting;) {
      // position() sets the abort flag beyond 4 GB, hence the check before a coder is made.
      const uint32_t start = List.position();
      if (aborting) break;
      StripCoder coder(List, State, width);
      const int32_t last = std::min(height, y + rowsPerStrip);
      for (; y < last && !aborting; ++y) {
        if (Progress && Progress->Progress) Progress->Progress(Progress->Sender, int(int64_t(y) * 100 / height));
        coder.row(rows.make(y), rowBytes);
      }
      coder.end();
      offsets.push_back(start);
      // Taken after end(), so the bytes flushed there are counted.
      counts.push_back(List.position() - start);
    }
  } catch (const EWriteError& e) {
    // The LZW coder reports a short write by raising, after freeing its state.
    fail("TIFF: %s", e.what());
    aborting = true;
  }
  Image.UnmapAllRows();
  Image.AccessMode = oldAccess;
  // After an abort the lists may describe a partial strip or hold a count based on a position of
  // 0, so they are not used.
  if (!aborting) addStripTags(List, rowsPerStrip, offsets, counts);
}

// For compression 6 the writer calls this twice, first on a measuring stream to count the tags and
// then for real, so the same input must give the same set of tags.
void IETIFFWriteOldJPEG(TIFFEntryList& List, TIEBitmap& Image, TIEProgressContext* Progress, TTIFFWriteState& State) {
  const std::vector<uint8_t> jpeg = encodeJpeg(Image, State, Progress);
  if (jpeg.empty()) {
    List.aborting() = true;
    return;
  }
  List.IETIFFWordAlign();
  const uint32_t at = List.position();
  List.write(jpeg.data(), int64_t(jpeg.size()));
  if (List.aborting()) return;
  // The strip is the scan: from the first start-of-scan marker to the end.
  uint32_t scan = 0;
  // For a 5000-byte stream at 1000 with the marker at 600, tags 513 and 514 hold 1000 and 5000,
  // while 273 and 279 hold 1600 and 4400. Without a marker the strip is the whole stream.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      scan = uint32_t(i);
      break;
    }
  List.IETIFFAddLong(513, at);
  List.IETIFFAddLong(514, uint32_t(jpeg.size()));
  List.IETIFFAddLong(278, uint32_t(Image.GetHeight()));
  List.IETIFFAddLong(279, uint32_t(jpeg.size()) - scan);
  List.IETIFFAddLong(273, at + scan);
  List.IETIFFAddShort(512, 1);
  // Must agree with the chromaSubsampling set in encodeJpeg().
  List.IETIFFAddShorts(530, {2, 2});
}

}  // namespace ie::detail::tiff
