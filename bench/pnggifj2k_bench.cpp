// vep-bench png|gif|j2k FILE [--passes N]: decode and encode of FILE (meant
// for a 24-megapixel picture) on one thread, in megapixels per second, beside
// a peer on the same file in the same run:
//   png  bare libpng (same transformations; encode at the same level and filter)
//   gif  giflib's gif2rgb (decode); ImageMagick with MAGICK_THREAD_LIMIT=1
//        (encode: its GIF-to-GIF time less its GIF-to-nothing time)
//   j2k  bare OpenJPEG (decode; lossless encode with the same settings)
// The peers that run as programs include their process start.
//
// vep-bench png|gif|j2k --make OUT [--width W --height H]: writes a
// photograph-like picture (default 6000 x 4000) in that format through our
// writer: RGB for PNG, lossless RGB for JPEG 2000, a 256-colour palette for GIF.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "bench/bench.h"
#include "bench/peers.h"
#include "imaging/core/ravovirov.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/iej2000/internal.h"
#include "imaging/formats/iej2000/openjpeg_bridge.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/ioparams.h"

namespace {

namespace j2k = ie::detail::j2k;
using vep::bench::bestSeconds;
using vep::bench::Clock;

// A peer's best seconds, or -1; ImageMagick on one thread when asked.
double bestPeer(int passes, const std::vector<std::string>& argv, bool singleThread = false) {
  vep::bench::PeerOptions options;
  options.singleThread = singleThread;
  return vep::bench::bestPeer(passes, argv, options);
}

// Ours and Peer are seconds for the same Mp megapixels, and zero or less means that side failed.
// For 24 MP, 0.5 s against 0.6 s prints 48 and 40 MP/s and a time ratio of 0.83; below 1 we are
// the faster. Without our time nothing is printed as a figure; without the peer's, our own figure
// still stands.
void report(const std::string& codec, const std::string& what, double mp, double ours, double peer, const std::string& peerName) {
  if (ours <= 0) {
    std::fprintf(stderr, "%s: our %s failed\n", codec.c_str(), what.c_str());
    return;
  }
  vep::bench::figure(codec + "_" + what, mp / ours, "MP/s");
  if (peer > 0) {
    vep::bench::figure(peerName + "_" + what, mp / peer, "MP/s");
    vep::bench::figure(codec + "_" + what + "_time_vs_" + peerName, ours / peer, "x");
  } else {
    std::fprintf(stderr, "%s: the peer %s could not be run\n", codec.c_str(), peerName.c_str());
  }
}

// Rewinds first, because the same stream serves every pass and the peer's decoder as well. Failure
// shows through the abort flag or an empty bitmap. Any codec name but png and gif takes the JPEG
// 2000 branch, here and in writeAny.
bool readAny(const std::string& codec, TMemoryStream& in, TIEBitmap& bmp, bool native) {
  in.SetPosition(0);
  TIOParamsVals params(nullptr);
  params.NativePixelFormat = native;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  if (codec == "png") {
    IEReadPNG(in, &bmp, params, progress, false);
  } else if (codec == "gif") {
    int32_t frames = 0;
    // The reader may leave a mask in this pointer, and it is released here; deleting null does
    // nothing.
    TIEMask* mask = nullptr;
    IEReadGIF(in, &bmp, frames, params, progress, false, mask, true);
    delete mask;
  } else {
    IEReadJPEG2000(in, &bmp, params, progress, false);
  }
  return !aborted && !bmp.IsEmpty();
}

bool writeAny(const std::string& codec, TIEBitmap& bmp, TStream& out) {
  TIOParamsVals params(nullptr);
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  if (codec == "png") {
    // Level and filter must stay equal to those in barePngEncode, or the two encode times no
    // longer compare the same work.
    params.PNGCompression = 6;
    params.PNGFilter = 1;  // Sub
    IEWritePNG(out, &bmp, params, progress, nullptr);
  } else if (codec == "gif") {
    IEWriteGIF(out, &bmp, params, progress);
  } else {
    IEWriteJPEG2000(out, &bmp, params, progress, 1);
  }
  return !aborted;
}

// ---------------------------------------------------------------------------
// Bare libpng: the reader's transformations for 8-bit RGB into one buffer;
// the writer's settings for the same rows.

void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// The call-back returns nothing, so a short read is reported with png_error. That does not come
// back: it ends in pngFail, which jumps to the setjmp of the running decode.
void pngRead(png_structp png, png_bytep data, size_t n) {
  auto* s = static_cast<TMemoryStream*>(png_get_io_ptr(png));
  if (s->Read(data, int64_t(n)) != int64_t(n)) png_error(png, "short");
}
void pngWrite(png_structp png, png_bytep data, size_t n) { static_cast<TStream*>(png_get_io_ptr(png))->Write(data, int64_t(n)); }
// A function is given although there is nothing to flush: with null, libpng would use its default
// flush, which treats the io pointer as a FILE.
void pngFlush(png_structp) {}

// Leaves the picture in Pixels as packed rows in blue, green, red order. The caller owns the
// vector and barePngEncode later reads the same rows.
bool barePngDecode(TMemoryStream& in, std::vector<uint8_t>& pixels) {
  in.SetPosition(0);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, nullptr);
  png_infop info = png_create_info_struct(png);
  // Every libpng error after this point returns here with a nonzero value. The jump runs no
  // destructors, so objects that own memory must not be created between here and the end; the
  // pixel buffer belongs to the caller for that reason too.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &in, pngRead);
  png_read_info(png, info);
  png_set_strip_16(png);
  png_set_palette_to_rgb(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  // Gives 1 for a plain file and 7 for an interlaced one. Each pass goes over all rows of the same
  // buffer, since later passes fill in pixels between those already there.
  const int passes = png_set_interlace_handling(png);
  // Must follow the transformations and precede the row size: only then does the size describe the
  // converted rows. A 6000-pixel palette row without transparency grows from 6000 to 18000 bytes.
  png_read_update_info(png, info);
  const size_t rb = png_get_rowbytes(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  pixels.resize(rb * h);
  for (int p = 0; p < passes; ++p)
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, pixels.data() + rb * y, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Pixels must hold at least h rows of w * 3 bytes without padding, blue first. The error path
// works as in barePngDecode.
bool barePngEncode(const std::vector<uint8_t>& pixels, int w, int h, TStream& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Sub alone, so libpng does not try the other filters on each row.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < h; ++y) png_write_row(png, pixels.data() + size_t(y) * size_t(w) * 3);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---------------------------------------------------------------------------
// Bare OpenJPEG over the same stream call-backs.

bool bareJ2kDecode(TMemoryStream& in) {
  in.SetPosition(0);
  // A JP2 file wraps the codestream in boxes and needs another decoder than a bare codestream.
  const bool jp2 = IEIsJP2(in);
  j2k::CodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  opj_dparameters_t p;
  opj_set_default_decoder_parameters(&p);
  opj_setup_decoder(codec.get(), &p);
  // Declared before the stream made from it, so that it is destroyed after it.
  j2k::StreamContext c{&in};
  j2k::StreamPtr s = j2k::makeReadStream(c);
  opj_image_t* raw = nullptr;
  if (!opj_read_header(s.get(), codec.get(), &raw)) return false;
  j2k::ImagePtr image(raw);
  // Only success is kept. The samples stay in OpenJPEG's component planes and are dropped, so the
  // time covers no packing into rows.
  return opj_decode(codec.get(), s.get(), image.get()) && opj_end_decompress(codec.get(), s.get());
}

// Copying the bitmap into OpenJPEG's planes is part of the timed work. The bitmap must be 24-bit.
bool bareJ2kEncode(TIEBitmap& bmp, TStream& out) {
  const int w = bmp.GetWidth(), h = bmp.GetHeight();
  // Zeroed, so the samples are unsigned and the components have no offset.
  opj_image_cmptparm_t cp[3] = {};
  for (auto& c : cp) {
    c.dx = c.dy = 1;
    c.w = OPJ_UINT32(w);
    c.h = OPJ_UINT32(h);
    c.prec = 8;
  }
  j2k::ImagePtr image(opj_image_create(3, cp, OPJ_CLRSPC_SRGB));
  // The far corner of the image area. With a step of 1 in both directions it equals the width and
  // height.
  image->x1 = OPJ_UINT32(w);
  image->y1 = OPJ_UINT32(h);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<const uint8_t*>(bmp.GetScanline(y));
    // Component k takes byte 2 - k, turning blue, green, red into planes of red, green, blue.
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) image->comps[k].data[size_t(y) * size_t(w) + size_t(x)] = row[3 * x + 2 - k];
  }
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  // One layer at rate 0 means no rate limit, which with the default reversible wavelet is
  // lossless. The component transform decorrelates the three colours first.
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = 0;
  p.cp_disto_alloc = 1;
  p.tcp_mct = 1;
  p.numresolution = j2k::resolutionCount(w, h);
  j2k::CodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
  opj_setup_encoder(codec.get(), &p, image.get());
  j2k::StreamContext c{&out};
  j2k::StreamPtr s = j2k::makeWriteStream(c);
  // The three steps must run in this order; a failure skips the rest.
  return opj_start_compress(codec.get(), image.get(), s.get()) && opj_encode(codec.get(), s.get()) &&
         opj_end_compress(codec.get(), s.get());
}

// ---------------------------------------------------------------------------

int makePicture(const std::string& codec, const std::string& out, int width, int height) {
  const bool palette = codec == "gif";
  TIEBitmap bmp(width, height, palette ? ie8p : ie24RGB);
  if (palette)
    for (int i = 0; i < 256; ++i) bmp.SetPaletteColor(i, IEMakeRGB(uint8_t(i), uint8_t((i * 3) & 255), uint8_t(255 - i)));
  // The fixed seed makes the grain repeatable, so the same size gives the same noise each time.
  // The unsigned arithmetic wraps by design of the language.
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(bmp.GetScanline(y));
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const double fx = double(x) / width, fy = double(y) / height;
      // A soft spot of light, 150 at its centre 40% across and 30% down. At the top left corner
      // the exponent is -4 * (0.16 + 0.09) = -1, which leaves about 55.
      const double light = 150 * std::exp(-4 * ((fx - 0.4) * (fx - 0.4) + (fy - 0.3) * (fy - 0.3)));
      const double leaves = 30 * std::sin(x * 0.11 + 3 * std::sin(y * 0.013)) * std::sin(y * 0.07 + x * 0.002);
      // The top three bits, 0 to 7, become a grain of -4 to 3.
      const int grain = int(noise >> 29) - 4;
      if (palette) {
        // Light adds at most 90, leaves 30 either way, so the index stays within 26 to 183 and the
        // outer palette entries go unused.
        row[x] = IEClampByte(int(60 + light * 0.6 + leaves + grain));
      } else {
        row[3 * x] = IEClampByte(int(40 + light * 0.6 + leaves * 0.3 + grain));
        row[3 * x + 1] = IEClampByte(int(60 + light * 0.9 + leaves + grain));
        row[3 * x + 2] = IEClampByte(int(50 + light + leaves * 0.5 + grain));
      }
    }
  }
  // Encoded in memory first, so a failed encode leaves no file behind.
  TMemoryStream s;
  if (!writeAny(codec, bmp, s)) {
    std::fprintf(stderr, "%s: could not make the picture\n", codec.c_str());
    return 1;
  }
  s.SaveToFile(out);
  std::printf("wrote %s: %dx%d, %lld bytes\n", out.c_str(), width, height, (long long)s.Size());
  return 0;
}

// Returns 0 after a run, 1 when reading or making the picture fails, and 2 for wrong arguments.
int run(const std::string& codec, const std::vector<std::string>& args) {
  vep::bench::FileOptions options;
  // Set before the parsing, so that --passes can replace it.
  options.passes = codec == "j2k" ? 1 : 3;
  vep::bench::parseFileOptions(args, options);
  const std::string& file = options.file;
  const std::string& make = options.make;
  const int passes = options.passes, width = options.width, height = options.height;
  if (!make.empty()) return width > 0 && height > 0 ? makePicture(codec, make, width, height) : 2;
  if (file.empty()) {
    std::fprintf(stderr, "usage: vep-bench %s FILE [--passes N] | --make OUT [--width W --height H]\n", codec.c_str());
    return 2;
  }
  try {
    // Loaded once, so our timed decodes read from memory and not from the disk.
    TMemoryStream in;
    in.LoadFromFile(file);
    TIEBitmap decoded;
    // This untimed read checks the file, gives the size for the megapixels and supplies the pixels
    // for all in-process encodes but libpng's.
    if (!readAny(codec, in, decoded, codec == "gif")) {
      std::fprintf(stderr, "%s: cannot read %s\n", codec.c_str(), file.c_str());
      return 1;
    }
    const double mp = double(decoded.GetWidth()) * decoded.GetHeight() / 1e6;
    std::printf("file: %s, %dx%d (%.1f MP)\n", file.c_str(), decoded.GetWidth(), decoded.GetHeight(), mp);
    // A separate target keeps the decoded picture untouched for the encode passes.
    TIEBitmap reused;
    const double ours = bestSeconds(passes, [&] { return readAny(codec, in, reused, codec == "gif"); });
    const double encode = bestSeconds(passes, [&] {
      TMemoryStream out;
      return writeAny(codec, decoded, out);
    });
    if (codec == "png") {
      // Outlives both timings: the encode below writes the rows the last decode left here.
      std::vector<uint8_t> pixels;
      const double peer = bestSeconds(passes, [&] { return barePngDecode(in, pixels); });
      report("png", "decode", mp, ours, peer, "libpng");
      const double peerEncode = bestSeconds(passes, [&] {
        TMemoryStream out;
        return barePngEncode(pixels, decoded.GetWidth(), decoded.GetHeight(), out);
      });
      report("png", "encode", mp, encode, peerEncode, "libpng");
    } else if (codec == "gif") {
      const double peer = bestPeer(passes, {"gif2rgb", "-1", "-o", "/dev/null", file});
      report("gif", "decode", mp, ours, peer, "gif2rgb");
      const std::string tmp = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/vep-bench-" +
                              std::to_string(getpid()) + ".gif";
      const double full = bestPeer(passes, {"convert", file, tmp}, true);
      // Removed whether or not the conversion worked; a missing file does no harm.
      std::remove(tmp.c_str());
      const double readOnly = bestPeer(passes, {"convert", file, "null:"}, true);
      // Reading is taken off the full conversion: 3.0 s less 1.2 s counts as 1.8 s of encoding. If
      // either run failed, -1 makes report say that the peer could not be run.
      report("gif", "encode", mp, encode, full > 0 && readOnly > 0 ? full - readOnly : -1, "imagemagick");
    } else {
      const double peer = bestSeconds(passes, [&] { return bareJ2kDecode(in); });
      report("j2k", "decode", mp, ours, peer, "openjpeg");
      const double peerEncode = bestSeconds(passes, [&] {
        TMemoryStream out;
        return bareJ2kEncode(decoded, out);
      });
      report("j2k", "encode", mp, encode, peerEncode, "openjpeg");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", codec.c_str(), e.what());
    return 1;
  }
  return 0;
}

}  // namespace

// All three commands share run, and the name given here selects the codec's branches all the way
// down.
VEP_BENCH("png", "FILE [--passes N] | --make OUT [--width W --height H]",
          [](const std::vector<std::string>& a) { return run("png", a); });
VEP_BENCH("gif", "FILE [--passes N] | --make OUT [--width W --height H]",
          [](const std::vector<std::string>& a) { return run("gif", a); });
VEP_BENCH("j2k", "FILE [--passes N] | --make OUT [--width W --height H]",
          [](const std::vector<std::string>& a) { return run("j2k", a); });
