// Writing Truevision TGA files: 1-, 4- and 8-bit colour-mapped or grey,
// 24-bit and 32-bit true-colour rows from the top, 8- and 24-bit rows
// optionally run-length encoded, then the version 2.0 extension area and
// footer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/iecolour.h"
#include "imaging/formats/ietgafil/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/proc/varadivproc.h"
#include "platform/datetime.h"

// Turns a bitmap into a stream of header, palette, rows and trailer, with a packet encoder for
// single rows as a free function. IEWriteTGA builds one TgaWriter per call, whose write() runs
// prepare(), emits the header, then calls writeRows() and writeFooter(). prepare() has to come
// first, because it settles the depth, the source picture and the palette that the later steps
// read from members. It also changes the caller's parameters, clearing the compression flag where
// the chosen depth has no packed form and storing the reduced palette.
void IETGAWriteRLERow(const uint8_t* Pixels, int32_t Width, int32_t PixelBytes, std::vector<uint8_t>& Out) {
  const size_t pb = size_t(PixelBytes);
  auto same = [&](int32_t a, int32_t b) {
    const uint8_t* p = Pixels + size_t(a) * pb;
    const uint8_t* q = Pixels + size_t(b) * pb;
    switch (PixelBytes) {
      case 1: return p[0] == q[0];
      case 3: return IESameRGB(TIERGB{p[0], p[1], p[2]}, TIERGB{q[0], q[1], q[2]});
      default: return std::memcmp(p, q, pb) == 0;
    }
  };
  auto put = [&](int32_t from, int32_t n) {
    Out.insert(Out.end(), Pixels + size_t(from) * size_t(PixelBytes), Pixels + size_t(from + n) * size_t(PixelBytes));
  };
  int32_t pos = 0;
  while (pos < Width) {
    int32_t n = 1;
    while (pos + n < Width && n < 128 && same(pos, pos + n)) ++n;
    // A run packet covers 2 to 128 pixels: the header byte has its top bit set and holds the
    // length less one, and the pixel follows once. Five equal pixels give 0x84 and one pixel.
    if (n >= 2) {
      Out.push_back(uint8_t(0x80 | (n - 1)));
      put(pos, 1);
      pos += n;
      continue;
    }
    // A raw packet: pixels while each differs from the next, up to 127; the
    // row's last pixel joins it (a packet can then hold 128).
    n = 0;
    while (pos + n < Width - 1 && n < 127 && !same(pos + n, pos + n + 1)) ++n;
    // At least one pixel is taken on each pass, so the outer loop advances: either the pixel at
    // pos differs from its neighbour, or it is the row's last, where the loop above stops at 0 and
    // this line makes it 1.
    if (pos + n == Width - 1) ++n;
    Out.push_back(uint8_t(n - 1));
    put(pos, n);
    pos += n;
  }
}

namespace ie::detail::tga {
namespace {

using namespace ie::detail::raster;

class TgaWriter {
 public:
  TgaWriter(TStream& s, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressContext& progress, TIEMask* mask)
      : out_(s, progress), bitmap_(bitmap), params_(params), progress_(progress), mask_(mask) {}
  bool write();

 private:
  bool prepare();
  bool writeRows();
  bool writeFooter(int64_t start);

  Output out_;
  TIEBitmap& bitmap_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
  TIEMask* mask_;
  int depth_ = 24;
  bool grey_ = false;
  // Not owned: points at bitmap_, at the picture inside converted_ or at twoColours_, so those
  // must live as long as rows are read.
  TIEBitmap* source_ = nullptr;
  Converted converted_;
  std::unique_ptr<TIEBitmap> twoColours_;
  PaletteReducer reducer_;
  std::vector<TIERGB> palette_;
};

bool TgaWriter::prepare() {
  // Pictures of other formats are written from a 24-bit copy rather than not
  // at all: returning with nothing written would pass an empty file off as
  // the picture saved.
  if (bitmap_.GetPixelFormat() == ie1g || bitmap_.GetPixelFormat() == ie24RGB) {
    source_ = &bitmap_;
  } else {
    if (!converted_.make(bitmap_, ie24RGB, "TGA")) return false;
    source_ = &converted_.get();
  }
  const bool oneBitSource = source_->GetPixelFormat() == ie1g;
  // The mask counts only for true colour; with one sample per pixel it is ignored.
  if (params_.SamplesPerPixel == 1) {
    // A single sample of another size is written at 8 bits.
    depth_ = params_.BitsPerSample == 1 || params_.BitsPerSample == 4 ? params_.BitsPerSample : 8;
    grey_ = depth_ == 8 && params_.TGAGrayLevel;
    if (depth_ != 8) params_.TGACompressed = false;
  } else {
    depth_ = mask_ ? 32 : 24;
    if (mask_) params_.TGACompressed = false;
  }
  // The two-colour conversion is tried first; when it returns null, the general converter makes
  // the 1-bit picture.
  if (depth_ == 1 && !oneBitSource) {
    TIERGB c0, c1;
    twoColours_.reset(IETwoColorsTo1Bit(source_, c0, c1));
    if (twoColours_) {
      source_ = twoColours_.get();
    } else {
      if (!converted_.make(*source_, ie1g, "TGA")) return false;
      source_ = &converted_.get();
    }
  }
  if (depth_ == 4 || depth_ == 8) {
    const int count = 1 << depth_;
    if (oneBitSource) {
      palette_ = {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}};
    } else {
      if (!reducer_.build(*source_, count, "TGA")) return false;
      palette_ = reducer_.palette();
    }
    // The header announces 16 or 256 entries and write() emits the whole palette, so a shorter one
    // is padded to that count.
    palette_.resize(size_t(count));
    params_.FreeColorMap();
    params_.ColorMap = palette_;
    params_.ColorMapCount = count;
  }
  // A larger mask is accepted, and its top left part is used. It must be 8-bit because writeRows()
  // takes one mask byte per pixel.
  if (depth_ == 32 && (mask_->Width < source_->GetWidth() || mask_->Height < source_->GetHeight() || mask_->BitsPerPixel != 8))
    return fail("TGA: the %d x %d alpha mask does not cover the %d x %d picture", mask_->Width, mask_->Height,
                source_->GetWidth(), source_->GetHeight());
  return true;
}

bool TgaWriter::writeRows() {
  const int w = source_->GetWidth(), h = source_->GetHeight();
  const bool rle = params_.TGACompressed && (depth_ == 8 || depth_ == 24);
  const bool oneBitSource = source_->GetPixelFormat() == ie1g;
  const int pixelBytes = depth_ == 8 ? 1 : depth_ == 24 ? 3 : depth_ == 32 ? 4 : 0;
  // Partial bytes round up: 10 pixels take 2 bytes at 1 bit, and 5 pixels take 3 bytes at 4 bits.
  // The spare four bytes allocated below are not written out.
  const size_t rowBytes = depth_ == 1 ? size_t(w + 7) / 8 : depth_ == 4 ? size_t(w + 1) / 2 : size_t(w) * pixelBytes;
  std::vector<uint8_t> row(rowBytes + 4), colours(depth_ == 32 ? size_t(w) * 3 : 0), encoded;
  uint8_t greyOf[256];
  for (int i = 0; i < 256; ++i) greyOf[i] = uint8_t(IERGBToGray(size_t(i) < palette_.size() ? palette_[size_t(i)] : TIERGB{}));
  // Rows change depth through the library's row converter; a 1-bit source's
  // bits are the palette's black and white. Only colours reduced to a palette
  // take their indexes from the reducer, which keeps a picture of few enough
  // colours exact where the quantizer alone might merge some.
  static constexpr TIERGB kBlackWhite[2] = {TIERGB{0, 0, 0}, TIERGB{255, 255, 255}};
  const uint16_t sourceBits = oneBitSource ? 1 : 24;
  const bool reduced = (depth_ == 4 || depth_ == 8) && !oneBitSource;
  progress_.PerUnit = 100.0 / h;
  for (int y = 0; y < h; ++y) {
    const auto* src = static_cast<const uint8_t*>(source_->GetScanline(y));
    // The 4-bit case ORs pixels into place, so without this clearing the previous row's bits would
    // show through.
    std::fill(row.begin(), row.end(), 0);
    if (reduced) {
      for (int x = 0; x < w; ++x) {
        int i = reducer_.index(TIERGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]});
        // Grey files carry no palette, so the index is replaced by the grey of its colour.
        if (grey_) i = greyOf[i];
        // At 4 bits the even pixel takes the high half of the byte: indexes 5 and 9 become 0x59.
        if (depth_ == 8)
          row[size_t(x)] = uint8_t(i);
        else
          row[size_t(x / 2)] |= uint8_t((i & 0x0F) << ((x & 1) ? 0 : 4));
      }
    } else if (depth_ == 32) {
      IEConvertRowBitDepth(src, colours.data(), sourceBits, 24, uint16_t(w), kBlackWhite, nullptr);
      const uint8_t* m = mask_->GetScanline(y);
      for (int x = 0; x < w; ++x) {
        std::memcpy(&row[size_t(4 * x)], &colours[size_t(3 * x)], 3);
        row[size_t(4 * x + 3)] = m[x];
      }
    } else {
      IEConvertRowBitDepth(src, row.data(), sourceBits, uint16_t(depth_), uint16_t(w), kBlackWhite, nullptr);
      // Only a 1-bit source gets here with grey_ set, since other sources took the reduced branch.
      if (grey_)
        for (int x = 0; x < w; ++x) row[size_t(x)] = greyOf[row[size_t(x)]];
    }
    if (rle) {
      // Encoding starts afresh for each row, so no packet crosses a row boundary.
      encoded.clear();
      IETGAWriteRLERow(row.data(), w, pixelBytes, encoded);
      if (!out_.write(encoded)) return false;
    } else if (!out_.write(row.data(), int64_t(rowBytes))) {
      return false;
    }
    // Progress is a percentage: with 200 rows PerUnit is 0.5, and finishing row 49 reports 25.
    reportProgress(progress_, int((y + 1) * progress_.PerUnit));
  }
  return true;
}

// Numerators over 10000, cut to what the 16-bit field holds.
uint16_t ratio(double v) { return uint16_t(std::clamp(v * 10000.0, 0.0, 65535.0)); }

bool TgaWriter::writeFooter(int64_t start) {
  // Must run straight after the rows, as the current position becomes the extension area's offset.
  // It is relative to start, so a picture may begin partway into a stream.
  const int64_t extension = out_.stream().Position() - start;
  std::vector<uint8_t> e(kExtensionSize, 0);
  // Forty characters at most leave a zero byte after each text in the zero-filled area.
  const std::string author = params_.TGAAuthor.substr(0, 40), job = params_.TGADescription.substr(0, 40);
  std::memcpy(&e[2], author.data(), author.size());
  std::memcpy(&e[379], job.data(), job.size());
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  DecodeDateTime(params_.TGADate, year, month, day, hour, minute, second, ms);
  // Month comes first, and the six 16-bit values fill bytes 367 to 378, just before the job text.
  const int fields[6] = {month, day, year, hour, minute, second};
  for (int i = 0; i < 6; ++i) set16(&e[size_t(367 + 2 * i)], uint32_t(fields[i]));
  e[471] = params_.TGABackground.r;
  e[472] = params_.TGABackground.g;
  e[473] = params_.TGABackground.b;
  // An aspect ratio of 1.5 is stored as 15000 over 10000; values above 6.5535 are capped.
  set16(&e[474], ratio(params_.TGAAspectRatio));
  set16(&e[476], 10000);
  set16(&e[478], ratio(params_.TGAGamma));
  set16(&e[480], 10000);
  std::vector<uint8_t> footer;
  put32(footer, uint32_t(extension));
  // A zero offset says there is no developer area.
  put32(footer, 0);
  footer.insert(footer.end(), kSignature, kSignature + sizeof kSignature);
  return out_.write(e) && out_.write(footer);
}

bool TgaWriter::write() {
  if (bitmap_.IsEmpty()) return fail("TGA: nothing to write");
  // writeRows() also passes the width to the row converter as 16 bits, so this limit protects that
  // cast too.
  if (bitmap_.GetWidth() > 65535 || bitmap_.GetHeight() > 65535)
    return fail("TGA: a %d x %d picture does not fit the header's 16-bit sizes", bitmap_.GetWidth(), bitmap_.GetHeight());
  if (!prepare()) return false;
  const int64_t start = out_.stream().Position();
  // The image ID holds the name and a closing zero byte, at most 255 bytes.
  const std::string name = params_.TGAImageName.substr(0, 254);
  const bool mapped = depth_ == 4 || (depth_ == 8 && !grey_);
  // Must match the test in writeRows(), or the type byte would disagree with the row data.
  const bool rle = params_.TGACompressed && (depth_ == 8 || depth_ == 24);
  uint8_t type = 2;
  if (depth_ == 1 || grey_) type = 3;
  else if (mapped) type = 1;
  // Packed types are the plain ones plus 8: 1, 2 and 3 become 9, 10 and 11.
  if (rle) type = uint8_t(type + 8);
  std::vector<uint8_t> h;
  h.push_back(uint8_t(name.size() + 1));
  h.push_back(mapped ? 1 : 0);
  h.push_back(type);
  put16(h, 0);
  put16(h, depth_ == 4 || depth_ == 8 ? 1u << depth_ : 0);
  h.push_back(depth_ == 4 || depth_ == 8 ? 24 : 0);
  put16(h, uint32_t(params_.TGAXPosition));
  put16(h, uint32_t(params_.TGAYPosition));
  put16(h, uint32_t(source_->GetWidth()));
  put16(h, uint32_t(source_->GetHeight()));
  h.push_back(uint8_t(depth_));
  // Bit 5 marks the top row as first, the order writeRows() uses; the low bits give the 8 alpha
  // bits of a 32-bit pixel.
  h.push_back(depth_ == 32 ? 0x28 : 0x20);
  h.insert(h.end(), name.begin(), name.end());
  h.push_back(0);
  if (mapped)
    for (const TIERGB& c : palette_) h.insert(h.end(), {c.b, c.g, c.r});
  // The chain stops at the first failure, which leaves what was already written in the stream.
  return out_.write(h) && writeRows() && writeFooter(start);
}

}  // namespace
}  // namespace ie::detail::tga

void IEWriteTGA(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress, TIEMask* Mask) {
  using namespace ie::detail;
  ie::detail::runEntryPoint(Progress, "TGA", nullptr, [&] {
    // Checked before the writer is built, because its constructor takes the bitmap by reference.
    if (!Bitmap) return raster::fail("TGA: nothing to write");
    tga::TgaWriter writer(Stream, *Bitmap, Params, Progress, Mask);
    return writer.write();
  });
}
