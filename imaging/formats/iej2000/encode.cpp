// JPEG 2000 writing through OpenJPEG: a grey or RGB(A) image, reversible
// 5/3 wavelet, one quality layer, lossless or at a compression ratio.
#include <cmath>
#include <sstream>
#include <vector>

#include "imaging/core/ravovirov.h"
#include "imaging/formats/iej2000/internal.h"
#include "imaging/formats/iej2000/openjpeg_bridge.h"
#include "imaging/io/ioparams.h"

namespace ie::detail::j2k {

// Saves a bitmap as a JP2 file or a bare code stream. writeJ2k checks the parameters, copies the
// pixels into one sample array per component, configures the encoder and lets it write through the
// stream call-backs of the bridge. Rate and progression travel as text: optionText turns them into
// words, and mapOptions parses those back into encoder settings, so the two must agree on the
// spelling. Pixels are all copied before the encoder or its output stream exists, so an abort
// during the copy writes nothing.
std::string optionText(double Rate, int32_t Progression) {
  std::string text = "rate=" + IEFloatToStrDotA(Rate);
  if (Progression == 0) text += " prg=lrcp";
  if (Progression == 1) text += " prg=rlcp";
  return text;
}

// Unknown words are skipped and leave the EncodeSettings defaults in place, as does a progression
// other than 0 or 1, for which optionText adds no word.
EncodeSettings mapOptions(const std::string& Options) {
  EncodeSettings s;
  std::istringstream in(Options);
  for (std::string word; in >> word;) {
    if (word.rfind("rate=", 0) == 0) {
      const double rate = double(IEStrToFloatDefSep(word.substr(5), 0));
      // The rate is a fraction of the full size and the encoder wants its inverse: 0.1 becomes
      // ratio 10. Zero, 1 or more, and unreadable text give 0, which means lossless.
      s.ratio = rate > 0 && rate < 1 ? float(1.0 / rate) : 0;
    } else if (word == "prg=rlcp") {
      s.order = OPJ_RLCP;
    } else if (word == "prg=lrcp") {
      s.order = OPJ_LRCP;
    }
  }
  return s;
}

int resolutionCount(int32_t Width, int32_t Height) {
  // An empty or negative size counts as side 1, giving one resolution.
  const int32_t side = std::max(1, std::min(Width, Height));
  int levels = 0;
  while ((int64_t(1) << (levels + 1)) <= side) ++levels;
  // Each further resolution halves the image, so the shorter side sets the limit: side 5 gives 2
  // halvings and 3 resolutions, while side 100 gives 6 halvings, capped from 7 to 6.
  return std::min(6, 1 + levels);
}

namespace {

bool writeJ2k(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressContext& progress,
              int32_t formatId) {
  if (formatId != 0 && formatId != 1) return fail("JPEG 2000: format %d is neither JP2 (0) nor a code stream (1)", formatId);
  if (!bitmap || bitmap->IsEmpty()) return fail("JPEG 2000: nothing to write");
  const TIEPixelFormat pf = bitmap->GetPixelFormat();
  // A 1-bit bitmap overrides what the caller asked for, and the changed params remain so after the
  // call. This must come before the colour space and bit checks below.
  if (pf == ie1g) {
    params.BitsPerSample = 1;
    params.J2000ColorSpace = 0;
  }
  if (params.J2000ColorSpace > 2) return fail("JPEG 2000: colour space %d cannot be written", int(params.J2000ColorSpace));
  const int bits = params.BitsPerSample;
  if (bits < 1 || bits > 16) return fail("JPEG 2000: %d bits per sample cannot be written", bits);
  const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
  const bool grey = params.J2000ColorSpace == 0;
  // Opacity is stored with colour only, and an alpha channel flagged Full is left out, giving
  // three components instead of four.
  TIEBitmap* alpha = !grey && bitmap->HasAlphaChannel() ? bitmap->GetAlphaChannel() : nullptr;
  if (alpha && alpha->Full) alpha = nullptr;
  const int components = grey ? 1 : (alpha ? 4 : 3);

  opj_image_cmptparm_t cp[4] = {};
  for (int i = 0; i < components; ++i) {
    // A step of 1 both ways means no subsampling, so each component holds w x h samples and one
    // index serves them all.
    cp[i].dx = cp[i].dy = 1;
    cp[i].w = OPJ_UINT32(w);
    cp[i].h = OPJ_UINT32(h);
    cp[i].prec = OPJ_UINT32(bits);
    cp[i].sgnd = 0;
  }
  ImagePtr image(opj_image_create(OPJ_UINT32(components), cp, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) return fail("JPEG 2000: no memory for a %dx%d image", w, h);
  image->x0 = image->y0 = 0;
  image->x1 = OPJ_UINT32(w);
  image->y1 = OPJ_UINT32(h);
  // This mark is what alphaComponent in the reader looks for first.
  if (alpha) image->comps[3].alpha = 1;

  // value x maxval div 255 for every 8-bit sample.
  const uint32_t maxval = (uint32_t(1) << bits) - 1;
  int32_t scale[256];
  // At 8 bits the table changes nothing; at 12 bits 200 becomes 200 * 4095 / 255 = 3211. The
  // largest product, 255 * 65535, still fits in 32 bits.
  for (uint32_t v = 0; v < 256; ++v) scale[v] = int32_t(v * maxval / 255);
  progress.PerUnit = h > 0 ? 100.0 / h : 0;
  progress.Counter = 0;
  for (int32_t y = 0; y < h; ++y) {
    // Widened before multiplying, since w * h can exceed a 32-bit int.
    const size_t at = size_t(y) * size_t(w);
    auto* row = static_cast<const uint8_t*>(bitmap->GetScanline(y));
    for (int32_t x = 0; x < w; ++x) {
      TIERGB c;
      if (pf == ie24RGB) {
        c = TIERGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
      } else if (pf == ie1g) {
        // Bits are stored as 0 or 1 directly, without the scale table or the grey conversion.
        image->comps[0].data[at + size_t(x)] = (row[x >> 3] & ie::kBitMask1[size_t(x & 7)]) ? 1 : 0;
        continue;
      } else {
        c = bitmap->GetPixelAsRGB(x, y);
      }
      if (grey) {
        image->comps[0].data[at + size_t(x)] = scale[IERGBToGray(c)];
      } else {
        image->comps[0].data[at + size_t(x)] = scale[c.r];
        image->comps[1].data[at + size_t(x)] = scale[c.g];
        image->comps[2].data[at + size_t(x)] = scale[c.b];
      }
    }
    if (alpha) {
      auto* a = static_cast<const uint8_t*>(alpha->GetScanline(y));
      for (int32_t x = 0; x < w; ++x) image->comps[3].data[at + size_t(x)] = scale[a[x]];
    }
    progress.Counter = y;
    if (progress.Progress) progress.Progress(progress.Sender, int(y * progress.PerUnit));
    if (progress.AbortFlag && *progress.AbortFlag) return false;
  }

  const EncodeSettings settings = mapOptions(optionText(params.J2000Rate, params.J2000Progression));
  opj_cparameters_t cparams;
  opj_set_default_encoder_parameters(&cparams);
  cparams.tcp_numlayers = 1;
  cparams.tcp_rates[0] = settings.ratio;  // 0: lossless
  // Makes the encoder allocate its data by the ratio in tcp_rates.
  cparams.cp_disto_alloc = 1;
  cparams.irreversible = 0;  // the reversible 5/3 wavelet
  cparams.prog_order = settings.order;
  // The colour transform mixes the first three components, so a grey image must leave it off; a
  // fourth, opacity, is not part of it.
  cparams.tcp_mct = components >= 3 ? 1 : 0;
  cparams.numresolution = resolutionCount(w, h);

  CodecPtr codec(opj_create_compress(formatId == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return fail("JPEG 2000: cannot create the encoder");
  Messages messages;
  attachMessages(codec.get(), messages);
  auto libraryFailed = [&](const char* step) {
    return fail("JPEG 2000: %s: %s", step, messages.error.empty() ? "failed" : messages.error.c_str());
  };
  if (!opj_setup_encoder(codec.get(), &cparams, image.get())) return libraryFailed("encoder set-up");
  StreamContext context{&stream};
  StreamPtr out = makeWriteStream(context);
  if (!out) return fail("JPEG 2000: cannot create the stream");
  // The three calls must run in this order, and the first failure stops the chain.
  const bool ok = opj_start_compress(codec.get(), image.get(), out.get()) && opj_encode(codec.get(), out.get()) &&
                  opj_end_compress(codec.get(), out.get());
  // A refused write or an encoder error is a failed save, not a file that
  // is silently cut short.
  if (context.failed) return fail("JPEG 2000: the stream took fewer bytes than written");
  // Checked after the stream flag, because a refused write also makes the encoder fail and the
  // stream is then the better reason to report.
  if (!ok) return libraryFailed("encoding");
  return true;
}

}  // namespace
}  // namespace ie::detail::j2k

using namespace ie::detail::j2k;

void IEWriteJPEG2000(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressContext& Progress,
                     int32_t FormatId) {
  ie::detail::runEntryPoint(Progress, "JPEG 2000", "JPEG 2000: write aborted",
                           [&] { return writeJ2k(Stream, Bitmap, Params, Progress, FormatId); });
}
