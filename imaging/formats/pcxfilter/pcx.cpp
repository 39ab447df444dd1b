// PCX images: the 128-byte header, plane lines raw or run-length encoded
// (a byte of 0xC0 or more counts the next byte's repeats), the 16-entry
// header palette and the 256-entry palette at the end of the data.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/iecolour.h"
#include "imaging/core/iedpi.h"
#include "imaging/formats/pcxfilter/internal.h"
#include "imaging/io/ioparams.h"
#include "imaging/proc/varadivproc.h"

// Reads and writes PCX images, with the pixels either raw or run-length coded. Reading parses the
// header, fills the parameter object, checks that the size is believable, loads the pixel bytes
// into memory and decodes them row by row into a 1-bit or 24-bit bitmap. Writing goes the other
// way: it converts the picture to the requested depth, then emits the header, the rows and, for 8
// bits, a trailing palette. The two line functions at the top know nothing of pictures. The
// decoder keeps an unfinished run in Pending, so one Pending must serve successive lines of an
// image, in file order.
void IEPCXDecodeLine(ie::detail::raster::ByteReader& Data, uint8_t* Dest, int32_t Count, int32_t Encoding,
                     TIEPCXPendingRun& Pending) {
  int32_t i = 0;
  if (Encoding == 0) {
    for (; i < Count; ++i)
      if (!Data.u8(Dest[i])) Dest[i] = 0;
    return;
  }
  // What the previous line left over comes first. A run longer than this line fills it and stays
  // pending for the next one.
  while (Pending.Count > 0 && i < Count) {
    Dest[i++] = Pending.Value;
    --Pending.Count;
  }
  while (i < Count) {
    uint8_t b = 0;
    (void)Data.u8(b);  // past the end of the data every byte reads as 0
    if (b < 0xC0) {
      Dest[i++] = b;
      continue;
    }
    uint8_t v = 0;
    (void)Data.u8(v);
    // The low six bits hold the count, 0 to 63. With 10 bytes to a line and 8 filled, 0xC5 gives n
    // = 5: two bytes go here and three stay pending. A count of 0 uses up its value byte and
    // writes nothing.
    const int32_t n = b & 0x3F;
    const int32_t here = std::min(n, Count - i);
    std::memset(Dest + i, v, size_t(here));
    i += here;
    // A run that passes the end of the line goes on in the next one.
    Pending = TIEPCXPendingRun{v, n - here};
  }
}

// Appends one line to Dest and returns the number of bytes added. Samples are taken from Source +
// Offset at every Stride bytes, so one colour of interleaved pixels can be coded without a copy.
// Runs end with the line, though a decoder must also accept longer ones.
int32_t IEPCXEncodeLine(std::vector<uint8_t>& Dest, const uint8_t* Source, int32_t Count, int32_t Stride,
                        int32_t Offset) {
  const size_t before = Dest.size();
  if (Count <= 0) return 0;
  Dest.resize(before + 2 * size_t(Count) + 1);  // at most two bytes a sample and the pad
  uint8_t* out = Dest.data() + before;
  const uint8_t* p = Source + Offset;
  // Widened so that step * i is computed in 64 bits.
  const int64_t step = Stride;
  int32_t i = 0;
  while (i < Count) {
    const uint8_t v = p[step * i];
    // 63 is the largest count that fits the six low bits; longer runs are split.
    const int32_t limit = std::min(Count - i, 63);
    int32_t n = 1;
    while (n < limit && p[step * (i + n)] == v) ++n;
    // A lone value below 0xC0 stands for itself. A lone value from 0xC0 up would be taken for a
    // count, so it gets a count of 1: 5, 5, 5, 0xC8 becomes C3 05 C1 C8.
    if (n > 1 || v >= 0xC0) *out++ = uint8_t(0xC0 | n);
    *out++ = v;
    i += n;
  }
  // An odd line gets one zero sample more, which makes its decoded length match the even
  // bytes-per-line value in the header.
  if (Count & 1) *out++ = 0;
  Dest.resize(size_t(out - Dest.data()));
  return int32_t(Dest.size() - before);
}

namespace ie::detail::pcx {
namespace {

using namespace ie::detail::raster;

struct Header {
  uint8_t manufacturer, version, encoding, bits;
  int32_t width, height;
  uint16_t dpiX, dpiY;
  TIERGB palette[16];
  uint8_t planes;
  uint16_t bytesPerLine;
};

Header parse(const uint8_t* h) {
  Header r{};
  r.manufacturer = h[0];
  r.version = h[1];
  r.encoding = h[2];
  r.bits = h[3];
  // Both corners belong to the picture: 0 and 639 give 640. Reversed corners give zero or less,
  // which read() refuses before it allocates.
  r.width = int32_t(le16(h + 8)) - int32_t(le16(h + 4)) + 1;
  r.height = int32_t(le16(h + 10)) - int32_t(le16(h + 6)) + 1;
  r.dpiX = le16(h + 12);
  r.dpiY = le16(h + 14);
  for (int i = 0; i < 16; ++i) r.palette[i] = IEMakeRGB(h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]);
  r.planes = h[65];
  r.bytesPerLine = le16(h + 66);
  return r;
}

// Serves a single image: read() fills h_ and the palettes, and decodeRows() relies on the checks
// read() has made.
class PcxReader {
 public:
  PcxReader(TStream& s, TIEBitmap* bitmap, TIOParamsVals& params, int64_t dataSize, TIEProgressContext& progress,
            bool paramsOnly)
      : in_(s), bitmap_(bitmap), params_(params), dataSize_(dataSize), progress_(progress), paramsOnly_(paramsOnly) {}
  bool read();

 private:
  bool decodeRows(ByteReader data);

  TStream& in_;
  TIEBitmap* bitmap_;
  TIOParamsVals& params_;
  // Counted from the first header byte and including any palette at the end; read() replaces a
  // missing or too large value with what the stream holds.
  int64_t dataSize_;
  TIEProgressContext& progress_;
  bool paramsOnly_;
  Header h_{};
  TIERGB palette256_[256] = {};
};

bool PcxReader::read() {
  // Offsets are taken from here, not from 0, so the image may sit anywhere in the stream.
  const int64_t start = in_.Position();
  uint8_t raw[128];
  if (!readFully(in_, raw, sizeof raw)) return fail("PCX: the header is cut short");
  h_ = parse(raw);
  if (h_.manufacturer != 10) return fail("PCX: manufacturer byte %u, not 10", unsigned(h_.manufacturer));
  if (h_.bits > 8) return fail("PCX: %u bits per pixel", unsigned(h_.bits));
  if (h_.encoding > 1) return fail("PCX: encoding %u", unsigned(h_.encoding));
  params_.SetImageCount(1);
  // One missing resolution makes both fall back to the defaults.
  const bool defaultDpi = h_.dpiX == 0 || h_.dpiY == 0;
  params_.SetDpiX(defaultDpi ? IEDefaultDpiX : h_.dpiX);
  params_.SetDpiY(defaultDpi ? IEDefaultDpiY : h_.dpiY);

  // The image occupies DataSize bytes, as far as they are there.
  const int64_t there = std::max<int64_t>(0, in_.Size() - start);
  if (dataSize_ <= 0 || dataSize_ > there) dataSize_ = there;
  const bool has256 = h_.planes == 1 && h_.bits > 4;
  int64_t pixelBytes = dataSize_ - 128;
  if (has256) {
    if (dataSize_ < 128 + 768) return fail("PCX: %lld bytes leave no room for the 256-colour palette", (long long)dataSize_);
    uint8_t pal[768];
    in_.SetPosition(start + dataSize_ - 768);
    if (!readFully(in_, pal, sizeof pal)) return fail("PCX: the 256-colour palette is cut short");
    for (int i = 0; i < 256; ++i) palette256_[i] = IEMakeRGB(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]);
    // The palette was read from the end of the data; without this step back the pixel read would
    // start there.
    in_.SetPosition(start + 128);
  }

  const int total = h_.bits * h_.planes;
  params_.BitsPerSample = h_.bits;
  params_.SamplesPerPixel = h_.planes;
  params_.Width = params_.OriginalWidth = h_.width;
  params_.Height = params_.OriginalHeight = h_.height;
  params_.PCXVersion = h_.version;
  params_.FreeColorMap();
  if (h_.bits == 8 && h_.planes == 1) {
    params_.ColorMap.assign(palette256_, palette256_ + 256);
  } else if (h_.planes > 1 && h_.bits == 1 && total <= 4) {
    // Planes of one bit make one index into the header palette.
    params_.ColorMap.assign(h_.palette, h_.palette + (1 << total));
    // The planes are reported as one sample: three planes of one bit become 3 bits and 8 colours.
    params_.BitsPerSample = total;
    params_.SamplesPerPixel = 1;
  } else if (h_.bits < 8) {
    params_.ColorMap.assign(h_.palette, h_.palette + (1 << h_.bits));
  }
  params_.ColorMapCount = int32_t(params_.ColorMap.size());
  if (paramsOnly_) return true;

  // Each accepted layout has its own branch in decodeRows(); a new one must be added in both
  // places.
  const bool indexed = h_.planes == 1 && (h_.bits == 1 || h_.bits == 2 || h_.bits == 4 || h_.bits == 8);
  const bool bitPlanes = h_.bits == 1 && h_.planes >= 2 && h_.planes <= 4;
  const bool rgb = h_.bits == 8 && h_.planes == 3;
  if (!indexed && !bitPlanes && !rgb)
    return fail("PCX: %u planes of %u bits cannot be decoded", unsigned(h_.planes), unsigned(h_.bits));
  if (h_.width <= 0 || h_.height <= 0) return fail("PCX: a size of %d x %d", h_.width, h_.height);
  // Bytes one plane needs for a row, rounded up: 10 pixels of 1 bit take 2. Since bytesPerLine is
  // at least this, the pixel loops stay inside their plane's part of the line buffer.
  const int64_t need = (int64_t(h_.width) * h_.bits + 7) / 8;
  if (h_.bytesPerLine < need)
    return fail("PCX: %u bytes per line, a row of %d pixels needs %lld", unsigned(h_.bytesPerLine), h_.width,
                (long long)need);
  // A caller's DataSize may be smaller than the header; a negative count would turn huge in the
  // unsigned casts below.
  if (pixelBytes < 0) pixelBytes = 0;
  // Upper bound on pixels per stored byte. A run's two bytes give at most 63 bytes, or 504 one-bit
  // pixels, which is 252 per byte and under 256. Raw data gets 16 times its true ratio, so files
  // cut short can still pass. The layout check above has already ruled out zero bits.
  const uint64_t perByte = h_.encoding == 1 ? 256 : 16 * uint64_t(h_.bits < 8 ? 8 / h_.bits : 1);
  if (!plausibleSize(h_.width, h_.height, uint64_t(pixelBytes), perByte))
    return fail("PCX: %d x %d pixels cannot come from the %lld bytes there", h_.width, h_.height,
                (long long)pixelBytes);
  std::vector<uint8_t> data;
  if (!readBlock(in_, uint64_t(pixelBytes), data, "PCX: image data")) return false;
  // A 1-bit picture is black and white, set bits white, whatever the header
  // palette holds: writers fill those entries with anything (the colours of
  // the screen mode they ran in, mostly). The palette stays in the colour map.
  const bool blackAndWhite = h_.bits == 1 && h_.planes == 1;
  if (!allocate(bitmap_, h_.width, h_.height, blackAndWhite ? ie1g : ie24RGB, "PCX")) return false;
  return decodeRows(ByteReader(data));
}

bool PcxReader::decodeRows(ByteReader data) {
  const int w = h_.width, bpl = h_.bytesPerLine, planes = h_.planes;
  // Plane p of the current row starts at p * bpl.
  std::vector<uint8_t> line(size_t(planes) * size_t(bpl) + 32);
  // Declared outside both loops because a run may pass from one plane to the next and from one row
  // to the next.
  TIEPCXPendingRun pending;
  progress_.PerUnit = 100.0 / h_.height;
  for (int y = 0; y < h_.height; ++y) {
    reportProgress(progress_, int(y * progress_.PerUnit));
    if (aborted(progress_)) return false;
    // Decodes whole lines, padding included, so that the next plane starts at the right byte.
    for (int p = 0; p < planes; ++p) IEPCXDecodeLine(data, line.data() + size_t(p) * size_t(bpl), bpl, h_.encoding, pending);
    auto* row = static_cast<uint8_t*>(bitmap_->GetScanline(y));
    auto put = [row](int x, const TIERGB& c) { std::memcpy(row + 3 * x, &c, 3); };
    if (h_.planes == 1 && h_.bits == 1) {
      std::memcpy(row, line.data(), size_t(w + 7) / 8);
    } else if (h_.planes == 1 && h_.bits == 8) {
      for (int x = 0; x < w; ++x) put(x, palette256_[line[size_t(x)]]);
    } else if (h_.planes == 1) {  // 1, 2 or 4 bits packed, high bits first
      const int bits = h_.bits, perByte = 8 / bits, mask = (1 << bits) - 1;
      for (int x = 0; x < w; ++x) {
        // With 2 bits a pixel, x = 5 lies in byte 1 at place 1, so the shift is 8 - 2 * 2 = 4.
        const int shift = 8 - bits * (x % perByte + 1);
        put(x, h_.palette[(line[size_t(x / perByte)] >> shift) & mask]);
      }
    } else if (h_.bits == 8) {  // red, green and blue planes
      for (int x = 0; x < w; ++x) put(x, IEMakeRGB(line[size_t(x)], line[size_t(bpl + x)], line[size_t(2 * bpl + x)]));
    } else {  // planes of 1 bit: plane k gives bit k of the index
      for (int x = 0; x < w; ++x) {
        int index = 0;
        // Pixel 10 is bit 0x20 of byte 1 in each plane; set in planes 0 and 2 it gives index 5.
        // Four planes at most keep the index below 16.
        for (int k = 0; k < planes; ++k)
          if (line[size_t(k * bpl + x / 8)] & (0x80 >> (x % 8))) index |= 1 << k;
        put(x, h_.palette[index]);
      }
    }
  }
  return true;
}

class PcxWriter {
 public:
  PcxWriter(TStream& s, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressContext& progress)
      : out_(s, progress), bitmap_(bitmap), params_(params), progress_(progress) {}
  bool write();

 private:
  Output out_;
  TIEBitmap& bitmap_;
  TIOParamsVals& params_;
  TIEProgressContext& progress_;
};

bool PcxWriter::write() {
  if (bitmap_.IsEmpty()) return fail("PCX: nothing to write");
  const int w = bitmap_.GetWidth(), h = bitmap_.GetHeight();
  // The header stores size minus one, so 65536 still fits as 65535.
  if (w > 65536 || h > 65536) return fail("PCX: a %d x %d picture does not fit the header's 16-bit corners", w, h);
  // Drops a fourth sample, so 8-bit samples give depth 24, not 32. The change is made in the
  // caller's parameters.
  if (params_.SamplesPerPixel > 3) params_.SamplesPerPixel = 3;
  TIERGB pal16[16] = {};
  // Owns the two-colour version for as long as source points to it; null sends the code on to the
  // general 1-bit conversion.
  std::unique_ptr<TIEBitmap> twoColours;
  Converted converted;
  TIEBitmap* source = nullptr;
  int depth = 0;
  if (params_.BitsPerSample == 1) {
    depth = 1;
    if (bitmap_.GetPixelFormat() == ie1g) {
      source = &bitmap_;
    } else if (twoColours.reset(IETwoColorsTo1Bit(&bitmap_, pal16[0], pal16[1])); twoColours) {
      source = twoColours.get();
    } else {
      if (!converted.make(bitmap_, ie1g, "PCX")) return false;
      source = &converted.get();
      pal16[0] = pal16[1] = TIERGB{};
    }
  } else {
    depth = params_.BitsPerSample * params_.SamplesPerPixel;
    // Every depth above 1 starts from 24-bit pixels, so the row code below has one layout to read.
    if (!converted.make(bitmap_, ie24RGB, "PCX")) return false;
    source = &converted.get();
  }
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
    return fail("PCX: %d bits a pixel (%d samples of %d) is not one of 1, 4, 8 and 24", depth, params_.SamplesPerPixel,
                params_.BitsPerSample);
  PaletteReducer reducer;
  if (depth == 4 || depth == 8) {
    if (!reducer.build(*source, depth == 4 ? 16 : 256, "PCX")) return false;
    if (depth == 4) std::copy(reducer.palette().begin(), reducer.palette().end(), pal16);
  }
  const int bits = depth == 24 ? 8 : depth, planes = depth == 24 ? 3 : 1;
  // Bytes of a plane's row that hold pixels; for w = 5 that is 1, 3 or 5 at 1, 4 or 8 bits. The
  // next line rounds up to even, 3 to 4.
  const int used = depth == 1 ? (w + 7) / 8 : depth == 4 ? (w + 1) / 2 : w;
  const int bpl = (used + 1) & ~1;
  const bool rle = params_.PCXCompression != 0;

  uint8_t head[128] = {};
  head[0] = 10;
  head[1] = uint8_t(params_.PCXVersion);
  head[2] = rle ? 1 : 0;
  head[3] = uint8_t(bits);
  set16(head + 8, uint32_t(w - 1));
  set16(head + 10, uint32_t(h - 1));
  set16(head + 12, uint32_t(params_.DpiX));
  set16(head + 14, uint32_t(params_.DpiY));
  for (int i = 0; i < 16; ++i) {
    head[16 + 3 * i] = pal16[i].r;
    head[17 + 3 * i] = pal16[i].g;
    head[18 + 3 * i] = pal16[i].b;
  }
  head[65] = uint8_t(planes);
  set16(head + 66, uint32_t(bpl));
  set16(head + 68, depth == 24 ? 0 : 1);
  if (!out_.write(head, sizeof head)) return false;

  std::vector<uint8_t> samples(size_t(planes) * size_t(bpl)), encoded;
  progress_.PerUnit = 100.0 / h;
  for (int y = 0; y < h; ++y) {
    reportProgress(progress_, int(y * progress_.PerUnit));
    if (aborted(progress_)) return false;
    const auto* src = static_cast<const uint8_t*>(source->GetScanline(y));
    // Needs no samples buffer; the stride of 3 picks one colour per pass.
    if (rle && depth == 24) {
      // The planes straight from the blue, green, red pixels: red at offset 2, then green, then blue.
      encoded.clear();
      for (int offset = 2; offset >= 0; --offset) IEPCXEncodeLine(encoded, src, w, 3, offset);
      if (!out_.write(encoded)) return false;
      continue;
    }
    // The 4-bit case ORs into its bytes, so the last row must be cleared first; this also keeps
    // the padding zero.
    std::fill(samples.begin(), samples.end(), 0);
    switch (depth) {
      case 1: std::memcpy(samples.data(), src, size_t(used)); break;
      case 4:
        for (int x = 0; x < w; ++x) {
          const int i = reducer.index(TIERGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]});
          // Even pixels take the high half of the byte, odd ones the low half.
          samples[size_t(x / 2)] |= uint8_t((i & 0x0F) << ((x & 1) ? 0 : 4));
        }
        break;
      case 8:
        for (int x = 0; x < w; ++x) samples[size_t(x)] = uint8_t(reducer.index(TIERGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]}));
        break;
      default:
        for (int x = 0; x < w; ++x) {
          samples[size_t(x)] = src[3 * x + 2];
          samples[size_t(bpl + x)] = src[3 * x + 1];
          samples[size_t(2 * bpl + x)] = src[3 * x];
        }
        break;
    }
    if (rle) {
      encoded.clear();
      // Passes only the used bytes, as the encoder adds the pad itself; the raw branch writes the
      // padded buffer whole.
      for (int p = 0; p < planes; ++p) IEPCXEncodeLine(encoded, samples.data() + size_t(p) * size_t(bpl), used, 1, 0);
      if (!out_.write(encoded)) return false;
    } else if (!out_.write(samples.data(), int64_t(samples.size()))) {
      return false;
    }
  }
  if (depth == 8) {
    std::vector<uint8_t> tail{0x0C};
    for (int i = 0; i < 256; ++i) {
      // Fills up with black, since the reader finds the palette by counting 768 bytes back from
      // the end.
      const TIERGB c = size_t(i) < reducer.palette().size() ? reducer.palette()[size_t(i)] : TIERGB{};
      tail.insert(tail.end(), {c.r, c.g, c.b});
    }
    if (!out_.write(tail)) return false;
  }
  return true;
}

}  // namespace
}  // namespace ie::detail::pcx

void IEReadPCX(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, int32_t DataSize,
               TIEProgressContext& Progress, bool ParamsOnly) {
  using namespace ie::detail;
  ie::detail::runEntryPoint(Progress, "PCX", nullptr, [&] {
    pcx::PcxReader reader(Stream, Bitmap, Params, DataSize, Progress, ParamsOnly);
    return reader.read();
  });
}

void IEWritePCX(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress) {
  using namespace ie::detail;
  ie::detail::runEntryPoint(Progress, "PCX", nullptr, [&] {
    // Tested inside the callback, before the pointer is dereferenced, so that a null bitmap is
    // reported like other failures.
    if (!Bitmap) return raster::fail("PCX: nothing to write");
    pcx::PcxWriter writer(Stream, *Bitmap, Params, Progress);
    return writer.write();
  });
}
