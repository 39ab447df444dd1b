// JPEG 2000 reading (ISO 15444-1 code streams and JP2 files) through
// OpenJPEG, and the content probes.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imaging/core/iedpi.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/ieformats.h"
#include "imaging/formats/iej2000/internal.h"
#include "imaging/formats/iej2000/openjpeg_bridge.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::j2k {
VEP_FORMAT_FAILURE_SLOT()

const YCbCrTables& ycbcrTables() {
  static const YCbCrTables tables = [] {
    YCbCrTables t{};
    const float kr = 0.299f, kb = 0.114f, kg = 0.587f;
    const float crToR = 2 - 2 * kr, cbToB = 2 - 2 * kb;
    const float crToG = kr * crToR / kg, cbToG = kb * cbToB / kg;
    for (int i = 0; i < 256; ++i) {
      const double r = i - 128;
      t.crToR[size_t(i)] = int32_t(std::nearbyint(r * crToR));
      t.cbToB[size_t(i)] = int32_t(std::nearbyint(r * cbToB));
      t.crToG[size_t(i)] = -int32_t(std::nearbyint(r * crToG));
      t.cbToG[size_t(i)] = -int32_t(std::nearbyint(r * cbToG));
    }
    return t;
  }();
  return tables;
}

namespace {

enum class Space { grey, rgb, ycbcr };

struct Layout {
  Space space = Space::grey;
  int channels[3] = {0, 0, 0};  // component of each channel
};

// The k-th component that is no alpha channel, or -1.
int typed(const opj_image_t& image, int k) {
  for (OPJ_UINT32 i = 0; i < image.numcomps; ++i)
    if (image.comps[i].alpha == 0 && k-- == 0) return int(i);
  return -1;
}

bool subsampled(const opj_image_comp_t& c) { return c.dx > 1 || c.dy > 1; }

bool chooseLayout(const opj_image_t& image, Layout& out) {
  const OPJ_UINT32 n = image.numcomps;
  if (n == 0 || !image.comps) return fail("JPEG 2000: the image has no components");
  switch (image.color_space) {
    case OPJ_CLRSPC_GRAY: out.space = Space::grey; break;
    case OPJ_CLRSPC_SRGB: out.space = Space::rgb; break;
    case OPJ_CLRSPC_SYCC: out.space = Space::ycbcr; break;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
      // A bare code stream names no colour space: one or two components are
      // grey (and alpha), three with subsampled chroma YCbCr, others RGB.
      if (n <= 2)
        out.space = Space::grey;
      else if (n == 3 && subsampled(image.comps[1]) && subsampled(image.comps[2]))
        out.space = Space::ycbcr;
      else
        out.space = Space::rgb;
      break;
    default: return fail("JPEG 2000: colour space %d is not supported", int(image.color_space));
  }
  if (out.space == Space::grey) {
    const int c = typed(image, 0);
    out.channels[0] = c < 0 ? 0 : c;
    return true;
  }
  for (int k = 0; k < 3; ++k) {
    const int c = typed(image, k);
    if (c >= 0) {
      out.channels[k] = c;
    } else if (out.space == Space::ycbcr) {
      out.channels[k] = 0;
    } else {
      if (OPJ_UINT32(k) >= n) return fail("JPEG 2000: an RGB image with %u components", unsigned(n));
      out.channels[k] = k;
    }
  }
  return true;
}

// The component that holds opacity, or -1: the one a JP2 channel definition
// marks so, else one component beyond the colour ones (grey and alpha, RGB
// and alpha), which a bare code stream has no way to mark.
int alphaComponent(const opj_image_t& image, const Layout& layout) {
  for (OPJ_UINT32 i = 0; i < image.numcomps; ++i)
    if (image.comps[i].alpha != 0) return int(i);
  const OPJ_UINT32 colours = layout.space == Space::grey ? 1 : 3;
  if (image.numcomps != colours + 1) return -1;
  for (OPJ_UINT32 k = 0; k < colours; ++k)
    if (OPJ_UINT32(layout.channels[k]) == colours) return -1;
  return int(colours);
}

// A component sampled on the image grid: the component sample under each
// image column and row (the nearest lower grid point), 0 outside.
struct Channel {
  const opj_image_comp_t* comp = nullptr;
  std::vector<int32_t> columns;
  std::vector<int32_t> rows;
  uint32_t offset = 0;  // 2^(prec-1) for signed samples
  int shift = 0;        // 32 - prec
};

bool prepareChannel(const opj_image_t& image, int index, int32_t w, int32_t h, Channel& ch) {
  const opj_image_comp_t& c = image.comps[index];
  if (c.prec < 1 || c.prec > 32) return fail("JPEG 2000: component %d has precision %u", index, unsigned(c.prec));
  if (!c.data || c.dx == 0 || c.dy == 0) return fail("JPEG 2000: component %d was not decoded", index);
  ch.comp = &c;
  ch.offset = c.sgnd ? (uint32_t(1) << (c.prec - 1)) : 0;
  ch.shift = 32 - int(c.prec);
  // Image-relative top-left of the component on the reference grid.
  const int64_t tlx = int64_t(c.x0) * c.dx - image.x0, tly = int64_t(c.y0) * c.dy - image.y0;
  ch.columns.resize(size_t(w));
  for (int32_t x = 0; x < w; ++x) {
    const int64_t v = (int64_t(x) - tlx) / int64_t(c.dx);
    ch.columns[size_t(x)] = v < 0 || v >= int64_t(c.w) ? 0 : int32_t(v);
  }
  ch.rows.resize(size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    const int64_t v = (int64_t(y) - tly) / int64_t(c.dy);
    ch.rows[size_t(y)] = v < 0 || v >= int64_t(c.h) ? 0 : int32_t(v);
  }
  return true;
}

// The sample's top 8 bits (or its value stretched to 8 bits when it has fewer).
inline uint8_t sampleAt(const Channel& ch, int32_t x, int32_t y) {
  const uint32_t s = uint32_t(ch.comp->data[size_t(ch.rows[size_t(y)]) * ch.comp->w + size_t(ch.columns[size_t(x)])]) + ch.offset;
  return uint8_t(uint32_t(uint64_t(s) << ch.shift) >> 24);
}

bool readJ2k(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressContext& progress,
             bool paramsOnly) {
  OPJ_CODEC_FORMAT format = OPJ_CODEC_UNKNOWN;
  if (IEIsJP2(stream))
    format = OPJ_CODEC_JP2;
  else if (IEIsJ2K(stream))
    format = OPJ_CODEC_J2K;
  else
    return fail("JPEG 2000: neither a JP2 file nor a code stream");

  CodecPtr codec(opj_create_decompress(format));
  if (!codec) return fail("JPEG 2000: cannot create the decoder");
  Messages messages;
  attachMessages(codec.get(), messages);
  auto libraryFailed = [&](const char* step) {
    return fail("JPEG 2000: %s: %s", step, messages.error.empty() ? "failed" : messages.error.c_str());
  };
  opj_dparameters_t dparams;
  opj_set_default_decoder_parameters(&dparams);
  if (!opj_setup_decoder(codec.get(), &dparams)) return libraryFailed("decoder set-up");
  // A tile-part cut short is refused, not decoded in part: the walk before
  // decoding (tilePartsThere) relies on it.
  if (!opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE)) return libraryFailed("decoder set-up");
  StreamContext context{&stream};
  StreamPtr in = makeReadStream(context);
  if (!in) return fail("JPEG 2000: cannot create the stream");
  opj_image_t* header = nullptr;
  if (!opj_read_header(in.get(), codec.get(), &header)) {
    ImagePtr drop(header);
    return libraryFailed("header");
  }
  ImagePtr image(header);
  if (image->x1 <= image->x0 || image->y1 <= image->y0) return fail("JPEG 2000: the image is empty");
  const int64_t w64 = int64_t(image->x1) - image->x0, h64 = int64_t(image->y1) - image->y0;
  if (w64 > INT32_MAX || h64 > INT32_MAX) return fail("JPEG 2000: a %lldx%lld image", (long long)w64, (long long)h64);
  const int32_t w = int32_t(w64), h = int32_t(h64);

  Layout layout;
  if (!chooseLayout(*image, layout)) return false;
  params.SetImageCount(1);
  params.BitsPerSample = int32_t(image->comps[layout.channels[0]].prec);
  params.SamplesPerPixel = layout.space == Space::grey ? 1 : 3;
  params.SetDpiX(IEDefaultDpiX);
  params.SetDpiY(IEDefaultDpiY);
  params.FreeColorMap();
  params.Width = params.OriginalWidth = w;
  params.Height = params.OriginalHeight = h;
  if (paramsOnly) return true;

  if (!bitmap) return fail("JPEG 2000: no bitmap to decode into");
  // The library holds every component as 32-bit samples before we see one.
  int64_t libraryBytes = 0;
  for (OPJ_UINT32 i = 0; i < image->numcomps; ++i)
    libraryBytes += int64_t(image->comps[i].w) * image->comps[i].h * 4;
  const bool oneBit = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;
  const TIEPixelFormat pf = oneBit ? ie1g : ie24RGB;
  const int64_t bitmapBytes = int64_t(IEBitmapRowLen(w, IEPixelFormat2BitCount[pf], 32)) * h;
  if (bitmapBytes <= 0 || bitmapBytes > ie::maxDecodeBytes() || libraryBytes > 2 * ie::maxDecodeBytes())
    return fail("JPEG 2000: a %dx%d image is larger than the reader takes", w, h);
  if (opj_codestream_info_v2_t* grid = opj_get_cstr_info(codec.get())) {
    const bool there = tilePartsThere(stream, context.base, *image, *grid);
    opj_destroy_cstr_info(&grid);
    if (!there) return false;
  }
  if (!opj_decode(codec.get(), in.get(), image.get())) return libraryFailed("decoding");
  if (!opj_end_decompress(codec.get(), in.get())) return libraryFailed("end of the code stream");
  if (context.failed) return fail("JPEG 2000: the stream could not be read");
  // Only a code stream that decoded gets a bitmap.
  if (!bitmap->Allocate(w, h, pf)) return fail("JPEG 2000: cannot allocate a %dx%d bitmap", w, h);

  // The decoder applies the JP2 channel definitions: the layout is chosen again on what it gives.
  if (!chooseLayout(*image, layout)) return false;
  const int used = layout.space == Space::grey ? 1 : 3;
  Channel ch[3];
  for (int k = 0; k < used; ++k)
    if (!prepareChannel(*image, layout.channels[k], w, h, ch[k])) return false;
  const int alphaIndex = alphaComponent(*image, layout);
  Channel alphaChannel;
  TIEBitmap* alpha = nullptr;
  if (alphaIndex >= 0) {
    if (!prepareChannel(*image, alphaIndex, w, h, alphaChannel)) return false;
    alpha = bitmap->GetAlphaChannel();
    alpha->Full = false;
  }

  const YCbCrTables& t = ycbcrTables();
  progress.PerUnit = 100.0 / h;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(bitmap->GetScanline(y));
    if (pf == ie1g) {
      std::memset(row, 0, size_t(w + 7) / 8);
      for (int32_t x = 0; x < w; ++x)
        if (sampleAt(ch[0], x, y) != 0) row[x >> 3] |= ie::kBitMask1[size_t(x & 7)];
    } else if (layout.space == Space::grey) {
      for (int32_t x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = sampleAt(ch[0], x, y);
    } else if (layout.space == Space::rgb) {
      for (int32_t x = 0; x < w; ++x) {
        row[3 * x] = sampleAt(ch[2], x, y);
        row[3 * x + 1] = sampleAt(ch[1], x, y);
        row[3 * x + 2] = sampleAt(ch[0], x, y);
      }
    } else {
      for (int32_t x = 0; x < w; ++x) {
        const int32_t Y = sampleAt(ch[0], x, y), cb = sampleAt(ch[1], x, y), cr = sampleAt(ch[2], x, y);
        row[3 * x] = IEClampByte(Y + t.cbToB[size_t(cb)]);
        row[3 * x + 1] = IEClampByte(Y + t.cbToG[size_t(cb)] + t.crToG[size_t(cr)]);
        row[3 * x + 2] = IEClampByte(Y + t.crToR[size_t(cr)]);
      }
    }
    if (alpha) {
      auto* a = static_cast<uint8_t*>(alpha->GetScanline(y));
      for (int32_t x = 0; x < w; ++x) a[x] = sampleAt(alphaChannel, x, y);
    }
    if (progress.Progress) progress.Progress(progress.Sender, int(y * progress.PerUnit));
    if (progress.AbortFlag && *progress.AbortFlag) return false;
  }
  return true;
}

// Reads N bytes at the position and puts the position back, whatever happens.
bool peek(TStream& stream, uint8_t* out, int64_t n) noexcept {
  try {
    const KeepStreamPosition keep(stream);
    if (keep.start() < 0) return false;
    int64_t got = 0;
    while (got < n) {
      const int64_t r = stream.Read(out + got, n - got);
      if (r <= 0) break;
      got += r;
    }
    return got == n;
  } catch (...) {
    return false;
  }
}

}  // namespace
}  // namespace ie::detail::j2k

using namespace ie::detail::j2k;

void IEJPEG2000StaticInit() { (void)ycbcrTables(); }
void IEJPEG2000StaticFinal() {}

void IEReadJPEG2000(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                    bool ParamsOnly) {
  ie::detail::runEntryPoint(Progress, "JPEG 2000", "JPEG 2000: read aborted",
                           [&] { return readJ2k(Stream, Bitmap, Params, Progress, ParamsOnly); });
}

bool IEIsJP2(TStream& Stream) noexcept {
  // The signature box (ISO 15444-1 I.5.1): length 12, type "jP  ", content 0D 0A 87 0A.
  static constexpr uint8_t kBox[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  uint8_t head[12];
  return peek(Stream, head, 12) && std::memcmp(head, kBox, 12) == 0;
}

bool IEIsJ2K(TStream& Stream) noexcept {
  // SOC followed by SIZ (ISO 15444-1 A.4.1, A.5.1).
  static constexpr uint8_t kStart[4] = {0xFF, 0x4F, 0xFF, 0x51};
  uint8_t head[4];
  return peek(Stream, head, 4) && std::memcmp(head, kStart, 4) == 0;
}
