// Headers that claim far more than their files hold: each reader refuses
// them with its reason before it takes the memory they ask for, measured as
// the peak of the heap while the reader runs, bitmaps included.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ielayer.h"
#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/ieraw.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/iewic.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/ioparams.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"
#include "tests/imaging/formats/peak_allocation.h"
#include "tests/imaging/formats/pngfilt/fixtures.h"
#include "tests/imaging/formats/raster_fixtures.h"
#include "tests/imaging/formats/tiff_fixtures.h"
#include "tests/support/failures.h"
#include "tests/support/testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vep::test::TiffEntry;

// Far below what any of these headers asks for (hundreds of megabytes and more).
constexpr int64_t kMostAllowed = int64_t(8) << 20;

using vep::test::BitmapsAtMost;

using Reader = std::function<void(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressContext&)>;

void readTiff(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  int32_t pages = 0;
  TIEMask* mask = nullptr;
  IEReadTIFF(&bmp, s, pages, params, &progress, false, mask, false, false, false);
  delete mask;
}
void readPng(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadPNG(s, &bmp, params, progress, false);
}
void readBmp(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  TIEMask* mask = nullptr;
  IEReadBMP(s, &bmp, int32_t(s.Size()), params, progress, false, false, mask, false);
  delete mask;
}
void readPcx(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadPCX(s, &bmp, params, int32_t(s.Size()), progress, false);
}

void readJpeg(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadJPEG(s, nullptr, &bmp, params, progress, false, false, true, false, true, true, -1, false);
}
void readGif(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  int32_t frames = 0;
  TIEMask* mask = nullptr;
  IEReadGIF(s, &bmp, frames, params, progress, false, mask, false);
  delete mask;
}
void readTga(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  TIEMask* mask = nullptr;
  IEReadTGA(s, &bmp, params, progress, false, mask, false);
  delete mask;
}
void readIco(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  TIEMask* mask = nullptr;
  IEReadICO(s, &bmp, params, false, progress, mask, false);
  delete mask;
}
void readPnm(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadPXM(s, &bmp, params, progress, false);
}
void readWbmp(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadWBMP(s, &bmp, params, progress, false);
}
void readDcx(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadDCX(s, &bmp, params, progress, false);
}
void readPsd(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  TList layers;
  IEReadPSD(s, &bmp, params, progress, true, &layers);
  for (int i = 0; i < layers.Count(); ++i) delete static_cast<TIELayer*>(layers.Get(i));
}
void readDicom(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadDICOM(s, params, &bmp, progress, false);
}
void readJ2k(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadJPEG2000(s, &bmp, params, progress, false);
}
void readCameraRaw(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadCameraRAW(s, &bmp, params, progress, false);
}
void readHdPhoto(TStream& s, TIEBitmap& bmp, TIOParamsVals& params, TIEProgressContext& progress) {
  IEReadHDPhoto(s, &bmp, params, progress, false);
}

// A one-strip TIFF of the given size, samples, photometric and compression.
Bytes tiff(uint32_t width, uint32_t height, uint32_t samples, uint32_t bits, uint32_t photometric,
           uint32_t compression, const Bytes& strip, std::vector<TiffEntry> more = {}) {
  more.insert(more.end(), {{256, 4, {width}, {}},
                           {257, 4, {height}, {}},
                           {258, 3, {bits}, {}},
                           {259, 3, {compression}, {}},
                           {262, 3, {photometric}, {}},
                           {277, 3, {samples}, {}}});
  return vep::test::buildTiff(more, {strip});
}

// A small JPEG, sequential or progressive, whose frame header claims Width x Height.
Bytes jpegClaiming(uint16_t width, uint16_t height, bool progressive = false) {
  Bytes j = progressive ? jpegtest::makeJpeg(16, 16, 2, 2, 95, true) : jpegtest::makeJpeg(16, 16, 1, 1);
  const uint8_t frame = progressive ? 0xC2 : 0xC0;
  for (size_t i = 2; i + 8 < j.size(); ++i)
    if (j[i] == 0xFF && j[i + 1] == frame) {
      j[i + 5] = uint8_t(height >> 8), j[i + 6] = uint8_t(height);
      j[i + 7] = uint8_t(width >> 8), j[i + 8] = uint8_t(width);
      break;
    }
  return j;
}

// Big-endian fields, for the formats that store them so.
class BE {
 public:
  BE& u8(uint32_t v) { return b_.push_back(uint8_t(v)), *this; }
  BE& u16(uint32_t v) { return u8(v >> 8).u8(v); }
  BE& u32(uint32_t v) { return u16(v >> 16).u16(v); }
  BE& text(const char* s) {
    while (*s) u8(uint8_t(*s++));
    return *this;
  }
  BE& zeros(size_t n) { return b_.insert(b_.end(), n, 0), *this; }
  operator Bytes() const { return b_; }

 private:
  Bytes b_;
};

Bytes gif(uint16_t width, uint16_t height) {
  rastertest::LE g;
  g.text("GIF89a").u16(width).u16(height).u8(0x80).u8(0).u8(0).u8(0).u8(0).u8(0).u8(255).u8(255).u8(255);
  g.u8(0x2C).u16(0).u16(0).u16(width).u16(height).u8(0).u8(2).u8(2).u8(0x4C).u8(0x01).u8(0);
  return g.u8(0x3B).get();
}

Bytes tga(uint16_t width, uint16_t height) {
  rastertest::LE t;
  t.u8(0).u8(0).u8(2).zeros(5).u16(0).u16(0).u16(width).u16(height).u8(24).u8(0);
  return t.zeros(40).get();
}

// An icon whose one image is a 24-bit bitmap of Width x Height.
Bytes ico(int32_t width, int32_t height) {
  rastertest::LE i;
  i.u16(0).u16(1).u16(1).u8(0).u8(0).u8(0).u8(0).u16(1).u16(24).u32(40 + 40).u32(22);
  i.u32(40).u32(uint32_t(width)).u32(uint32_t(height) * 2).u16(1).u16(24).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
  return i.zeros(40).get();
}

Bytes pnm(const char* header) {
  rastertest::LE p;
  p.text(header);
  return p.zeros(40).get();
}

// A wireless bitmap: type 0, fixed header 0, then width and height in
// 7-bit groups, most significant first.
Bytes wbmp(uint32_t width, uint32_t height) {
  rastertest::LE w;
  w.u8(0).u8(0);
  for (uint32_t v : {width, height}) w.u8(0x80 | (v >> 14)).u8(0x80 | ((v >> 7) & 0x7F)).u8(v & 0x7F);
  return w.zeros(40).get();
}

// A grey Photoshop document of Width x Height, packed, whose row table and
// rows are a few bytes.
Bytes psdMerged(uint32_t width, uint32_t height) {
  BE p;
  p.text("8BPS").u16(1).zeros(6).u16(1).u32(height).u32(width).u16(8).u16(1).u32(0).u32(0).u32(0).u16(1);
  return p.zeros(40);
}

// A Photoshop document of one grey layer of Width x Height whose channel
// holds a few bytes.
Bytes psdLayer(uint32_t width, uint32_t height) {
  BE p;
  p.text("8BPS").u16(1).zeros(6).u16(1).u32(1).u32(1).u16(8).u16(1).u32(0).u32(0);
  p.u32(100).u32(96).u16(1);                        // layer section, layer info, one layer
  p.u32(0).u32(0).u32(height).u32(width).u16(1);    // top, left, bottom, right, one channel
  p.u16(0).u32(40);                                 // channel 0 of 40 bytes
  p.text("8BIMnorm").u8(255).u8(0).u8(0).u8(0).u32(8).u32(0).u32(0);
  return p.zeros(100);
}

// A DICOM file whose RLE frame of Width x Height grey samples is a header alone.
Bytes dicomRle(uint16_t width, uint16_t height) {
  rastertest::LE d;
  d.zeros(128).text("DICM");
  const std::string syntax = "1.2.840.10008.1.2.5";
  d.u16(2).u16(0x10).text("UI").u16(uint32_t(syntax.size() + 1)).text(syntax).u8(0);
  for (const auto& [element, value] : {std::pair{0x2u, 1u}, {0x10u, height}, {0x11u, width}, {0x100u, 8u}, {0x101u, 8u}})
    d.u16(0x28).u16(element).text("US").u16(2).u16(value);
  d.u16(0x7FE0).u16(0x10).text("OB").u16(0).u32(0xFFFFFFFF);
  d.u16(0xFFFE).u16(0xE000).u32(0);                   // no offset table
  d.u16(0xFFFE).u16(0xE000).u32(64).u32(1).u32(64).zeros(56);  // one segment, empty
  return d.u16(0xFFFE).u16(0xE0DD).u32(0).get();
}

// The main header of a JPEG 2000 code stream of one 8-bit component of
// Width x Height in tiles of TileWidth x TileHeight (five wavelet levels,
// one layer), up to its first tile-part.
BE j2kHeader(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight) {
  BE j;
  j.u16(0xFF4F);
  j.u16(0xFF51).u16(41).u16(0).u32(width).u32(height).u32(0).u32(0).u32(tileWidth).u32(tileHeight).u32(0).u32(0);
  j.u16(1).u8(7).u8(1).u8(1);
  j.u16(0xFF52).u16(12).u8(0).u8(0).u16(1).u8(0).u8(5).u8(4).u8(4).u8(0).u8(1);
  j.u16(0xFF5C).u16(19).u8(0x40);
  for (int i = 0; i < 16; ++i) j.u8(0x48);
  return j;
}

// One tile of Width x Height whose data is empty.
Bytes j2k(uint32_t width, uint32_t height) {
  BE j = j2kHeader(width, height, width, height);
  j.u16(0xFF90).u16(10).u16(0).u32(0).u8(0).u8(1).u16(0xFF93);
  return j.u16(0xFFD9);
}

// Width x Height in tiles of Tile x Tile, each a flat grey of six empty
// packets: the tiles in Present, then (when CutTile is not -1) a tile-part
// of CutTile that claims far more bytes than follow, else the end marker
// (unless NoEnd).
Bytes j2kTiles(uint32_t width, uint32_t height, uint32_t tile, std::vector<uint16_t> present, int cutTile,
               bool noEnd = false) {
  BE j = j2kHeader(width, height, tile, tile);
  for (uint16_t t : present) j.u16(0xFF90).u16(10).u16(t).u32(20).u8(0).u8(1).u16(0xFF93).zeros(6);
  if (cutTile >= 0) return j.u16(0xFF90).u16(10).u16(uint32_t(cutTile)).u32(100000).u8(0).u8(1).u16(0xFF93).zeros(6);
  return noEnd ? Bytes(j) : Bytes(j.u16(0xFFD9));
}

// A sensor dump of the Nucore kind ("BR"): its data offset, raw width and
// height in the header, a few bytes of data.
Bytes nucoreRaw(uint32_t width, uint32_t height) {
  rastertest::LE r;
  r.text("BR").zeros(8).u32(32).u32(0).u32(width).u32(height).zeros(6);
  return r.zeros(40).get();
}

// A small HD Photo of our own writer whose container and coded image both
// claim Width x Height.
Bytes hdPhotoClaiming(uint32_t width, uint32_t height) {
  TIEBitmap small(16, 16, ie24RGB);
  small.Fill(0);
  TIOParamsVals params(nullptr);
  TMemoryStream out;
  vep::test::runEntry([&](TIEProgressContext& progress) { IEWriteHDPhoto(out, &small, params, progress); });
  Bytes b = out.Bytes();
  auto le32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
  const uint32_t ifd = le32(4);
  const uint32_t entries = uint32_t(b[ifd] | b[ifd + 1] << 8);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint16_t tag = uint16_t(b[e] | b[e + 1] << 8);
    const uint32_t value = tag == 0xBC80 ? width : tag == 0xBC81 ? height : 0;
    if (value) {
      b[e + 8] = uint8_t(value), b[e + 9] = uint8_t(value >> 8), b[e + 10] = uint8_t(value >> 16);
      b[e + 11] = uint8_t(value >> 24);
      b[e + 2] = 4, b[e + 3] = 0;  // LONG
    }
  }
  for (size_t at = 0; at + 20 < b.size(); ++at)
    if (std::memcmp(b.data() + at, "WMPHOTO", 8) == 0) {
      // A short header (16-bit sizes) unless its flag is clear.
      const size_t sizes = at + 12;
      if (b[at + 10] & 0x80) {
        b[sizes] = uint8_t((width - 1) >> 8), b[sizes + 1] = uint8_t(width - 1);
        b[sizes + 2] = uint8_t((height - 1) >> 8), b[sizes + 3] = uint8_t(height - 1);
      } else {
        for (int k = 0; k < 4; ++k) {
          b[sizes + size_t(k)] = uint8_t((width - 1) >> (24 - 8 * k));
          b[sizes + 4 + size_t(k)] = uint8_t((height - 1) >> (24 - 8 * k));
        }
      }
      break;
    }
  return b;
}

Bytes pcx(uint16_t width, uint16_t height) {
  rastertest::LE h;
  h.u8(10).u8(5).u8(1).u8(8).u16(0).u16(0).u16(uint32_t(width - 1)).u16(uint32_t(height - 1)).u16(72).u16(72);
  h.zeros(48).u8(0).u8(3).u16(width).u16(1).zeros(58);
  return h.zeros(200).get();
}

// A DCX container whose one page is a PCX of Width x Height.
Bytes dcx(uint16_t width, uint16_t height) {
  rastertest::LE d;
  d.u32(0x3ADE68B1).u32(12).u32(0);
  return d.bytes(pcx(width, height)).get();
}

Bytes bmp(int32_t width, int32_t height) {
  rastertest::LE f;
  f.text("BM").u32(54 + 100).u32(0).u32(54);
  f.u32(40).u32(uint32_t(width)).u32(uint32_t(height)).u16(1).u16(24).u32(0).u32(0).u32(2835).u32(2835).u32(0).u32(0);
  return f.zeros(100).get();
}

TEST(HostileHeaders, AreRefusedBeforeTheirMemoryIsTaken) {
  if (!vep::test::canMeasurePeakAllocation()) GTEST_SKIP() << "the heap's peak is measured through a sanitizer";
  const Bytes fewBytes(40, 0x11);
  const struct {
    const char* name;
    Reader read;
    Bytes file;
    const char* reason;
  } kCases[] = {
      {"TIFF: 65,535 samples a pixel", readTiff, tiff(8000, 8000, 65535, 8, 2, 1, fewBytes),
       "TIFF: photometric 2 (RGB) with 65535 samples of 8 bits is not supported"},
      {"TIFF: 16,000 x 16,000 from a few LZW bytes", readTiff, tiff(16000, 16000, 3, 8, 2, 5, fewBytes),
       "cannot come from the 40 bytes of its strips"},
      {"TIFF: one row of 32 samples of 16 bits", readTiff, tiff(1 << 23, 1, 32, 16, 2, 1, fewBytes),
       "cannot come from"},
      {"TIFF: a fax page of 100,000 rows", readTiff, tiff(2000, 100000, 1, 1, 0, 4, fewBytes), "cannot come from"},
      {"TIFF: 20,000 x 20,000 in Deflate tiles", readTiff,
       tiff(20000, 20000, 3, 8, 2, 8, fewBytes, {{322, 3, {256}, {}}, {323, 3, {256}, {}}}),
       "cannot come from the 40 bytes of its tiles"},
      {"TIFF: a JPEG strip claiming 20,000 x 20,000", readTiff, tiff(16, 16, 3, 8, 6, 7, jpegClaiming(20000, 20000)),
       "TIFF: a JPEG image of 20000 x 20000 pixels where at most 31 x 31 fit"},
      {"TIFF: an old-style JPEG stream claiming 20,000 x 20,000", readTiff,
       tiff(16, 16, 3, 8, 6, 6, jpegClaiming(20000, 20000),
            {{513, 4, {8}, {}}, {514, 4, {uint32_t(jpegClaiming(1, 1).size())}, {}}}),
       "TIFF: a JPEG image of 20000 x 20000 pixels where at most 31 x 31 fit"},
      {"PNG: 20,000 x 20,000 RGBA", readPng,
       pngtest::PngBytes().ihdr(20000, 20000, 8, 6).idat({Bytes(16, 0)}).iend().bytes(),
       "PNG: 20000x20000 pixels cannot come from the"},
      {"BMP: 30,000 x 30,000", readBmp, bmp(30000, 30000), "cannot come from"},
      {"PCX: 60,000 x 60,000", readPcx, pcx(60000, 60000), "cannot come from"},
      {"JPEG: 26,000 x 26,000 over 700 bytes", readJpeg, jpegClaiming(26000, 26000),
       "JPEG: 26000x26000 pixels cannot come from the"},
      {"JPEG: progressive, 20,000 x 20,000", readJpeg, jpegClaiming(20000, 20000, true),
       "JPEG: 20000x20000 pixels cannot come from the"},
      {"GIF: 65,535 x 65,535", readGif, gif(65535, 65535), "GIF: a 65535x65535 frame cannot be held in the"},
      {"TGA: 65,535 x 65,535", readTga, tga(65535, 65535), "TGA: 65535 x 65535 pixels cannot come from"},
      {"ICO: 30,000 x 30,000", readIco, ico(30000, 30000), "ICO: 30000 x 30000 pixels cannot come from"},
      {"PNM: 30,000 x 30,000", readPnm, pnm("P6\n30000 30000\n255\n"), "PNM: 30000 x 30000 pixels cannot come from"},
      {"WBMP: 60,000 x 60,000", readWbmp, wbmp(60000, 60000), "WBMP: 60000 x 60000 pixels cannot come from"},
      {"DCX: a page of 60,000 x 60,000", readDcx, dcx(60000, 60000), "PCX: 60000 x 60000 pixels cannot come from"},
      {"PSD: merged 16,000 x 16,000", readPsd, psdMerged(16000, 16000),
       "PSD: a merged image of 16000x16000 pixels cannot come from the"},
      {"PSD: a layer of 16,000 x 16,000", readPsd, psdLayer(16000, 16000),
       "PSD: layer 0 of 16000x16000 pixels cannot come from the 40 bytes of its channel"},
      {"DICOM: an RLE frame of 16,000 x 16,000", readDicom, dicomRle(16000, 16000),
       "16000x16000 pixels cannot come from an RLE fragment of 64 bytes"},
      {"JPEG 2000: an empty tile of 6,000 x 6,000", readJ2k, j2k(6000, 6000), "JPEG 2000: decoding"},
      // The library refuses these only after the tiles before have taken the whole image's memory.
      {"JPEG 2000: the last of four tiles cut short", readJ2k, j2kTiles(4096, 4096, 2048, {0, 1, 2}, 3),
       "JPEG 2000: the code stream is cut short: the tile-part of tile 3 at byte 140 needs 100000 bytes, 20 are left"},
      {"JPEG 2000: four tiles and no end marker", readJ2k, j2kTiles(4096, 4096, 2048, {0, 1, 2, 3}, -1, true),
       "JPEG 2000: the code stream is cut short: it ends at byte 160, before its end marker"},
      {"JPEG 2000: one of 256 tiles", readJ2k, j2kTiles(16000, 16000, 1000, {0}, -1),
       "JPEG 2000: the code stream holds 1 of the 256 tiles of a 16000x16000 image"},
      {"camera RAW: 16,000 x 16,000", readCameraRaw, nucoreRaw(16000, 16000), "cannot come from the"},
      {"HD Photo: 16,000 x 16,000", readHdPhoto, hdPhotoClaiming(16000, 16000),
       "HD Photo: 16000x16000 pixels cannot come from the"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TBytesStream s(c.file.data(), int64_t(c.file.size()));
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    vep::test::EntryOutcome outcome;
    int64_t peak = 0;
    {
      const BitmapsAtMost limit(kMostAllowed);
      const vep::test::PeakAllocation measure;
      vep::test::runEntry(outcome, [&](TIEProgressContext& progress) { c.read(s, bitmap, params, progress); });
      peak = measure.peak();
    }
    EXPECT_TRUE(outcome.aborted);
    EXPECT_NE(outcome.failure.find(c.reason), std::string::npos) << outcome.failure;
    EXPECT_LT(peak, kMostAllowed);
  }
}

// The lossless transform reads the whole frame's coefficients before it writes a block: a header
// its data cannot fill is refused before they are taken, in every direction.
TEST(HostileHeaders, TheLosslessTransformRefusesAFrameItsDataCannotFill) {
  if (!vep::test::canMeasurePeakAllocation()) GTEST_SKIP() << "the heap's peak is measured through a sanitizer";
  for (const bool progressive : {false, true})
    for (const TIEJpegTransformOp op : {jtoNone, jtoRotate90}) {
      SCOPED_TRACE(std::string(progressive ? "progressive" : "sequential") + (op == jtoNone ? ", no turn" : ", turn"));
      const Bytes file = jpegClaiming(8000, 8000, progressive);
      TBytesStream source(file.data(), int64_t(file.size()));
      TMemoryStream dest;
      ie::detail::jpeg::TransformOptions options;
      options.op = op;
      ie::detail::jpeg::TransformResult result;
      bool done = true;
      int64_t peak = 0;
      {
        const BitmapsAtMost limit(kMostAllowed);
        const vep::test::PeakAllocation measure;
        done = ie::detail::jpeg::transform(source, dest, options, result);
        peak = measure.peak();
      }
      EXPECT_FALSE(done);
      EXPECT_NE(result.failure.find("JPEG: 8000x8000 pixels cannot come from the"), std::string::npos)
          << result.failure;
      EXPECT_LT(peak, kMostAllowed);
    }
}

// The JPEG bound leaves real files cut short alone: a camera file of which a
// twentieth is there still shows as a whole picture (the library fills in
// what is missing); only one whose entropy data has less than a bit for each
// block is refused.
TEST(HostileHeaders, CameraJpegCutShortStillShowsWhatItHas) {
  const Bytes file = jpegtest::readFile((std::filesystem::path(vep::test::photosDir()) / "jpg/corrupted.jpg").string());
  ASSERT_GT(file.size(), size_t(1) << 20);
  const struct {
    size_t keep;
    bool shown;
  } kCases[] = {{file.size() / 20, true}, {file.size() / 50, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.keep);
    const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(c.keep));
    TBytesStream s(cut.data(), int64_t(cut.size()));
    TIEBitmap bitmap;
    TIOParamsVals params(nullptr);
    const vep::test::EntryOutcome o =
        vep::test::runEntry([&](TIEProgressContext& progress) { readJpeg(s, bitmap, params, progress); });
    EXPECT_EQ(o.aborted, !c.shown) << o.failure;
    EXPECT_EQ(bitmap.GetWidth(), c.shown ? 3648 : 0);
    if (!c.shown) {
      EXPECT_NE(o.failure.find("JPEG: 3648x2736 pixels cannot come from the"), std::string::npos) << o.failure;
    }
  }
}

}  // namespace
