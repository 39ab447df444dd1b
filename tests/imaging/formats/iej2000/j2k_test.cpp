// The JPEG 2000 reader and writer: round trips in both containers, code
// streams made by OpenJPEG itself (precisions, signed and subsampled
// components), the option mapping, OpenJPEG's own tools as oracles, and
// damaged input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "imaging/formats/iej2000/internal.h"
#include "imaging/formats/iej2000/openjpeg_bridge.h"
#include "imaging/io/ioparams.h"
#include "tests/imaging/formats/netpbm_oracle.h"
#include "tests/support/failures.h"

namespace {

namespace j2k = ie::detail::j2k;
using Bytes = std::vector<uint8_t>;

using Outcome = vep::test::EntryOutcome;

// Runs the reader through runEntry and hands back the Outcome without judging it, so the same
// helper serves the round trips, which assert that it was not aborted, and the damage cases, which
// expect an abort and a message.
Outcome readJ2k(const Bytes& file, TIEBitmap& bmp, TIOParamsVals& params, bool paramsOnly = false) {
  TBytesStream s(file.data(), int64_t(file.size()));
  return vep::test::runEntry([&](TIEProgressContext& progress) { IEReadJPEG2000(s, &bmp, params, progress, paramsOnly); });
}

// Format 0 gives a JP2 file and 1 a bare code stream. Without an outcome pointer an abort fails
// the test here; a caller that passes one takes over that check, as the writer failure cases do.
// EXPECT is used because gtest's ASSERT macros return void and cannot stand in a function that
// returns a value.
Bytes writeJ2k(TIEBitmap& bmp, TIOParamsVals& params, int format, Outcome* outcome = nullptr) {
  TMemoryStream s;
  const Outcome o =
      vep::test::runEntry([&](TIEProgressContext& progress) { IEWriteJPEG2000(s, &bmp, params, progress, format); });
  if (outcome) *outcome = o;
  EXPECT_TRUE(outcome || !o.aborted) << o.failure;
  return s.Bytes();
}

// A picture with gradients and noise, no symmetry.
std::unique_ptr<TIEBitmap> picture(int w, int h, bool withAlpha = false) {
  // Red rises with x, green with y, and blue is noise, so swapped axes or swapped channels change
  // the picture.
  auto bmp = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  uint32_t seed = 99;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The seed is fixed and the unsigned product wraps modulo 2^32, so each run gets the same
      // pixels. The top byte is taken because the low bits of such a generator repeat after a
      // short period.
      seed = seed * 1664525u + 1013904223u;
      bmp->SetPixelRGB(x, y, IEMakeRGB(uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t(seed >> 24)));
      // The cast wraps modulo 256: at 16 x 8 the highest value is (15 + 7) * 9 = 198, at 21 x 13
      // the corner gives 288, stored as 32.
      if (withAlpha) bmp->SetAlpha(x, y, uint8_t((x + y) * 9));
    }
  return bmp;
}

// A code stream or JP2 file made by OpenJPEG from samples given per component.
struct Comp {
  int prec;
  bool sgnd;
  // Distance between samples in image pixels: 2, 2 means one sample for each 2 x 2 block, and 1, 1
  // full resolution.
  int dx, dy;
  std::function<int(int x, int y)> value;  // on the component's own grid
};
// Makes input that does not depend on our writer: the component values go straight into an
// OpenJPEG image, which is encoded losslessly into memory. That allows precisions, signs and
// subsampling to be set freely for each component.
Bytes encodeWithOpenJpeg(int w, int h, const std::vector<Comp>& comps, OPJ_COLOR_SPACE space, OPJ_CODEC_FORMAT format) {
  std::vector<opj_image_cmptparm_t> cp(comps.size());
  for (size_t i = 0; i < comps.size(); ++i) {
    cp[i] = {};
    cp[i].dx = OPJ_UINT32(comps[i].dx);
    cp[i].dy = OPJ_UINT32(comps[i].dy);
    // Rounds up so that a partly covered block at the right or bottom edge still has its sample: 6
    // pixels at step 2 give 3 samples, and 5 would also give 3.
    cp[i].w = OPJ_UINT32((w + comps[i].dx - 1) / comps[i].dx);
    cp[i].h = OPJ_UINT32((h + comps[i].dy - 1) / comps[i].dy);
    cp[i].prec = OPJ_UINT32(comps[i].prec);
    cp[i].sgnd = comps[i].sgnd;
  }
  j2k::ImagePtr image(opj_image_create(OPJ_UINT32(cp.size()), cp.data(), space));
  // opj_image_create sets up the components but not the image's extent, and the encoder takes its
  // size from x1 and y1, so they must be filled in before opj_setup_encoder.
  image->x1 = OPJ_UINT32(w);
  image->y1 = OPJ_UINT32(h);
  for (size_t i = 0; i < comps.size(); ++i)
    for (OPJ_UINT32 y = 0; y < cp[i].h; ++y)
      for (OPJ_UINT32 x = 0; x < cp[i].w; ++x) image->comps[i].data[y * cp[i].w + x] = comps[i].value(int(x), int(y));
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  // In OpenJPEG a rate of 0 for the single layer means no compression limit, which keeps the
  // samples exact as long as the default reversible transform is left on.
  p.tcp_rates[0] = 0;
  p.cp_disto_alloc = 1;
  p.numresolution = 2;
  j2k::CodecPtr codec(opj_create_compress(format));
  EXPECT_TRUE(opj_setup_encoder(codec.get(), &p, image.get()));
  TMemoryStream out;
  // The stream works through this context and the context through out, so both are declared before
  // the stream and outlive it.
  j2k::StreamContext context{&out};
  j2k::StreamPtr stream = j2k::makeWriteStream(context);
  // OpenJPEG requires this order, and the && chain stops at the first step that fails.
  EXPECT_TRUE(opj_start_compress(codec.get(), image.get(), stream.get()) && opj_encode(codec.get(), stream.get()) &&
              opj_end_compress(codec.get(), stream.get()));
  stream.reset();
  return out.Bytes();
}

TEST(J2k, LosslessRoundTripsInBothContainers) {
  for (int format : {0, 1}) {
    // Colour space 0 stores one grey component and 1 stores three colour components, which is what
    // SamplesPerPixel is checked for after reading.
    for (int space : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " colour space " << space);
      auto original = picture(37, 23);
      TIOParamsVals wp(nullptr);
      wp.J2000ColorSpace = uint8_t(space);
      const Bytes file = writeJ2k(*original, wp, format);
      TBytesStream probe(file.data(), int64_t(file.size()));
      EXPECT_TRUE(format == 0 ? IEIsJP2(probe) : IEIsJ2K(probe));
      TIEBitmap back;
      TIOParamsVals rp(nullptr);
      const Outcome r = readJ2k(file, back, rp);
      ASSERT_FALSE(r.aborted) << r.failure;
      EXPECT_EQ(rp.SamplesPerPixel, space == 0 ? 1 : 3);
      EXPECT_EQ(rp.BitsPerSample, 8);
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
          const TIERGB c = original->GetPixelRGB(x, y);
          // Going to grey loses the colour by design, so lossless here means equal to the grey
          // value of the source pixel, repeated in all three channels.
          const uint8_t g = uint8_t(IERGBToGray(c));
          ASSERT_EQ(back.GetPixelRGB(x, y), space == 0 ? IEMakeRGB(g, g, g) : c) << x << "," << y;
        }
    }
  }
  // One bit per pixel stays one bit.
  TIEBitmap bw(19, 5, ie1g);
  // The pattern has no simple period along a row, and 19 pixels do not fill whole bytes, so the
  // unused bits at a row's end come into play too.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 19; ++x) bw.SetPixelRGB(x, y, (x * y) % 3 ? IEMakeRGB(255, 255, 255) : TIERGB{});
  TIOParamsVals wp(nullptr);
  const Bytes file = writeJ2k(bw, wp, 0);
  EXPECT_EQ(wp.BitsPerSample, 1);
  TIEBitmap back;
  TIOParamsVals rp(nullptr);
  ASSERT_FALSE(readJ2k(file, back, rp).aborted);
  ASSERT_EQ(back.GetPixelFormat(), ie1g);
  EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(back, false), oracle::fromBitmap(bw, false)), 0);
}

TEST(J2k, AlphaIsWrittenAsAnOpacityComponent) {
  auto original = picture(16, 8, true);
  TIOParamsVals wp(nullptr);
  const Bytes file = writeJ2k(*original, wp, 0);
  // Decodes with OpenJPEG directly, since our own reader could hide a wrongly marked component by
  // making the same mistake as the writer.
  j2k::CodecPtr codec(opj_create_decompress(OPJ_CODEC_JP2));
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  opj_setup_decoder(codec.get(), &dp);
  TBytesStream s(file.data(), int64_t(file.size()));
  j2k::StreamContext context{&s};
  j2k::StreamPtr in = j2k::makeReadStream(context);
  opj_image_t* raw = nullptr;
  ASSERT_TRUE(opj_read_header(in.get(), codec.get(), &raw));
  // opj_read_header allocates the image and leaves it to the caller, so it gets an owner before
  // the next assertion can leave the test.
  j2k::ImagePtr image(raw);
  ASSERT_TRUE(opj_decode(codec.get(), in.get(), image.get()));
  ASSERT_EQ(image->numcomps, 4u);
  // In OpenJPEG 1 marks plain opacity, 2 premultiplied opacity and 0 no alpha.
  EXPECT_EQ(image->comps[3].alpha, 1);
  // Pixel x = 5, y = 3 in rows of 16 samples, index 53, with the alpha 72.
  EXPECT_EQ(image->comps[3].data[3 * 16 + 5], uint8_t((5 + 3) * 9));
  // Our reader gives the colour components and the opacity as the alpha channel.
  TIEBitmap back;
  TIOParamsVals rp(nullptr);
  ASSERT_FALSE(readJ2k(file, back, rp).aborted);
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(back, true), oracle::fromBitmap(*original, true)), 0);
}

// OpenJPEG's own files with alpha: a JP2 marks its opacity component, a bare
// code stream cannot, and its component after the colour ones is the alpha.
TEST(J2k, AlphaOfOpenJpegFiles) {
  if (!oracle::have("opj_compress")) GTEST_SKIP() << "libopenjp2-tools is not installed";
  auto original = picture(21, 13, true);
  const oracle::Image rgba = oracle::fromBitmap(*original, true);
  oracle::Image greyAlpha{rgba.width, rgba.height, 2, {}};
  // Builds grey with alpha from the same picture by taking green as the grey and keeping the
  // alpha, two samples for each four.
  for (size_t i = 0; i < rgba.samples.size(); i += 4) greyAlpha.samples.insert(greyAlpha.samples.end(), {rgba.samples[i + 1], rgba.samples[i + 3]});
  const std::string dir = oracle::tempDir();
  for (const oracle::Image* image : std::vector<const oracle::Image*>{&rgba, &greyAlpha}) {
    for (const char* ext : {".jp2", ".j2k"}) {
      SCOPED_TRACE(testing::Message() << image->channels << " channels, " << ext);
      oracle::writePam(dir + "/p.pam", *image);
      const std::string out = dir + "/t" + ext;
      ASSERT_EQ(std::system(("opj_compress -i " + dir + "/p.pam -o " + out + " -n 3 >/dev/null 2>&1").c_str()), 0);
      std::ifstream f(out, std::ios::binary);
      const Bytes file((std::istreambuf_iterator<char>(f)), {});
      TIEBitmap ours;
      TIOParamsVals rp(nullptr);
      ASSERT_FALSE(readJ2k(file, ours, rp).aborted) << j2k::lastFailure();
      ASSERT_TRUE(ours.HasAlphaChannel());
      const oracle::Image back = oracle::fromBitmap(ours, true);
      // Our side has four samples per pixel whatever the source had, the source c. With c = 2 the
      // grey is sample 0 and the alpha sample 1; with c = 4 green is sample 1 and alpha sample 3.
      for (size_t p = 0; p < size_t(image->width * image->height); ++p) {
        const size_t c = size_t(image->channels);
        ASSERT_EQ(back.samples[4 * p + 3], image->samples[c * p + c - 1]) << "alpha of pixel " << p;
        ASSERT_EQ(back.samples[4 * p + 1], image->samples[c * p + (c == 2 ? 0 : 1)]) << "green of pixel " << p;
      }
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(J2k, PrecisionsSignsAndSubsampling) {
  // Each case pairs raw component values with the pixels the reader must give. At x = 5, y = 3 the
  // 12-bit sample is 524 and becomes 524 >> 4 = 32; at x = 5 the 4-bit sample 5 becomes 80 and the
  // signed sample -15 is shifted by 128 to 113. One-bit grey stays in a one-bit bitmap.
  const struct {
    const char* name;
    std::vector<Comp> comps;
    OPJ_COLOR_SPACE space;
    OPJ_CODEC_FORMAT format;
    TIEPixelFormat pf;
    std::function<TIERGB(int x, int y)> expected;
  } kCases[] = {
      {"12-bit grey: top 8 bits", {{12, false, 1, 1, [](int x, int y) { return x * 97 + y * 13; }}}, OPJ_CLRSPC_GRAY,
       OPJ_CODEC_JP2, ie24RGB,
       [](int x, int y) { const uint8_t v = uint8_t((x * 97 + y * 13) >> 4); return IEMakeRGB(v, v, v); }},
      {"4-bit grey: times 16", {{4, false, 1, 1, [](int x, int) { return x % 16; }}}, OPJ_CLRSPC_UNSPECIFIED,
       OPJ_CODEC_J2K, ie24RGB, [](int x, int) { const uint8_t v = uint8_t((x % 16) * 16); return IEMakeRGB(v, v, v); }},
      {"signed 8-bit grey", {{8, true, 1, 1, [](int x, int) { return x - 20; }}}, OPJ_CLRSPC_GRAY, OPJ_CODEC_J2K, ie24RGB,
       [](int x, int) { const uint8_t v = uint8_t(x - 20 + 128); return IEMakeRGB(v, v, v); }},
      {"1-bit grey JP2", {{1, false, 1, 1, [](int x, int y) { return (x + y) & 1; }}}, OPJ_CLRSPC_GRAY, OPJ_CODEC_JP2,
       ie1g, [](int x, int y) { const uint8_t v = ((x + y) & 1) ? 255 : 0; return IEMakeRGB(v, v, v); }},
      {"4:2:0 YCbCr code stream",
       {{8, false, 1, 1, [](int, int) { return 128; }},
        {8, false, 2, 2, [](int x, int) { return x == 0 ? 128 : 200; }},
        {8, false, 2, 2, [](int, int y) { return y == 0 ? 128 : 60; }}},
       OPJ_CLRSPC_UNSPECIFIED, OPJ_CODEC_J2K, ie24RGB,
       [](int x, int y) {
         // Chroma samples are repeated over their 2 x 2 block, not interpolated: columns 0 and 1
         // use Cb 128, columns 2 to 5 use 200, and rows 2 and 3 use Cr 60. The clamp matters, as
         // blue at Cb 200 comes to about 128 + 1.772 * 72 = 255.6.
         const auto& t = j2k::ycbcrTables();
         const int cb = x / 2 == 0 ? 128 : 200, cr = y / 2 == 0 ? 128 : 60;
         return IEMakeRGB(IEClampByte(128 + t.crToR[size_t(cr)]), IEClampByte(128 + t.cbToG[size_t(cb)] + t.crToG[size_t(cr)]),
                          IEClampByte(128 + t.cbToB[size_t(cb)]));
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = encodeWithOpenJpeg(6, 4, c.comps, c.space, c.format);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    const Outcome r = readJ2k(file, bmp, params);
    ASSERT_FALSE(r.aborted) << r.failure;
    // The parameters report the precision stored in the file, not that of the bitmap: 12 for the
    // first case, although its pixels are ie24RGB.
    EXPECT_EQ(params.BitsPerSample, c.comps[0].prec);
    ASSERT_EQ(bmp.GetPixelFormat(), c.pf);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(bmp.GetPixelAsRGB(x, y), c.expected(x, y)) << x << "," << y;
  }
  const auto& t = j2k::ycbcrTables();
  // The tables are indexed by the raw byte, with 128 as zero, and rounded to the nearest integer:
  // 1.402 * -128 = -179.5 gives -179 and 1.772 * -128 = -226.8 gives -227.
  EXPECT_EQ(t.crToR[0], -179);
  EXPECT_EQ(t.crToR[255], 178);
  EXPECT_EQ(t.cbToB[0], -227);
  EXPECT_EQ(t.cbToB[255], 225);
}

TEST(J2k, OptionsAndResolutions) {
  EXPECT_EQ(j2k::optionText(0.5, 1), "rate=0.5 prg=rlcp");
  EXPECT_EQ(j2k::optionText(1, 0), "rate=1 prg=lrcp");
  // An order code without a name, here 7, leaves the prg part out, and mapOptions then falls back
  // to LRCP.
  EXPECT_EQ(j2k::optionText(0.25, 7), "rate=0.25");
  // The ratio is the reciprocal of the rate, so 0.1 gives 10. Rates of 0, 1 and 3 all give 0,
  // OpenJPEG's value for no compression limit.
  const struct {
    const char* text;
    float ratio;
    OPJ_PROG_ORDER order;
  } kOptions[] = {{"rate=0.5 prg=rlcp", 2, OPJ_RLCP}, {"rate=1 prg=lrcp", 0, OPJ_LRCP}, {"rate=0", 0, OPJ_LRCP},
                  {"rate=0.1", 10, OPJ_LRCP},          {"rate=3", 0, OPJ_LRCP}};
  for (const auto& o : kOptions) {
    SCOPED_TRACE(o.text);
    const j2k::EncodeSettings s = j2k::mapOptions(o.text);
    EXPECT_FLOAT_EQ(s.ratio, o.ratio);
    EXPECT_EQ(s.order, o.order);
  }
  EXPECT_EQ(j2k::resolutionCount(1, 1), 1);
  // The results fit halving the shorter side: 23, 11, 5, 2, 1 makes five resolutions. For 4000 the
  // same count would be 12, so the 6 below shows an upper limit.
  EXPECT_EQ(j2k::resolutionCount(37, 23), 5);
  EXPECT_EQ(j2k::resolutionCount(6000, 4000), 6);
  // A lossy write at ratio 8 is smaller and still close.
  auto original = picture(64, 64);
  TIOParamsVals lossless(nullptr), lossy(nullptr);
  lossy.J2000Rate = 0.125;
  const Bytes big = writeJ2k(*original, lossless, 1), small = writeJ2k(*original, lossy, 1);
  // The raw picture has 12288 bytes, so ratio 8 aims at about 1536. The noisy blue channel alone,
  // 4096 bytes, hardly shrinks without loss, which leaves room for the factor of three.
  EXPECT_LT(small.size() * 3, big.size());
}

TEST(J2k, OpenJpegToolsAgree) {
  if (!oracle::have("opj_decompress") || !oracle::have("opj_compress")) GTEST_SKIP() << "libopenjp2-tools is not installed";
  auto original = picture(45, 31);
  for (double rate : {1.0, 0.2}) {
    for (int format : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << " format " << format);
      TIOParamsVals wp(nullptr);
      wp.J2000Rate = rate;
      const Bytes file = writeJ2k(*original, wp, format);
      TIEBitmap ours;
      TIOParamsVals rp(nullptr);
      ASSERT_FALSE(readJ2k(file, ours, rp).aborted);
      const oracle::Image theirs = oracle::run("opj_decompress -i {in} -o {out}", file, format == 0 ? ".jp2" : ".j2k", ".ppm");
      ASSERT_FALSE(theirs.empty());
      // Zero holds for the lossy rate as well, because both decoders read the same code stream;
      // only at rate 1 can the result also be compared with the original.
      EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(ours, false), theirs), 0);
      if (rate == 1.0) {
        EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(*original, false), theirs), 0);
      }
      // A second, independent decoder is an extra check where it is installed, and an empty result
      // from it is passed over.
      if (oracle::have("jpeg2ktopam") && rate == 1.0) {
        const oracle::Image jasper = oracle::run("jpeg2ktopam {in} > {out}", file, ".j2k", ".pam");
        if (!jasper.empty()) {
          EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(ours, false), jasper), 0);
        }
      }
    }
  }
  // Their files: opj_compress from a PPM, lossless, lossy, irreversible.
  const std::string dir = oracle::tempDir();
  oracle::writePam(dir + "/p.pam", oracle::fromBitmap(*original, false));
  // opj_compress tells its input format by the file extension, so the PAM written by the oracle is
  // converted to a real PPM first.
  ASSERT_EQ(std::system(("pamtopnm " + dir + "/p.pam > " + dir + "/p.ppm 2>/dev/null").c_str()), 0);
  // Covers the default settings, a compression ratio of 10, no colour transform, and another
  // progression with the irreversible wavelet. Our result is measured against opj_decompress on
  // the same file, not against the original, so the lossy rows have tolerance 0 too.
  const struct {
    const char* options;
    int tolerance;
  } kTheirs[] = {{"-n 5", 0}, {"-r 10 -n 5", 0}, {"-mct 0 -n 4", 0}, {"-p RLCP -n 3 -I", 0}};
  for (const auto& t : kTheirs) {
    SCOPED_TRACE(t.options);
    const std::string j2c = dir + "/t.j2k";
    ASSERT_EQ(std::system(("opj_compress -i " + dir + "/p.ppm -o " + j2c + " " + t.options + " >/dev/null 2>&1").c_str()), 0);
    std::ifstream f(j2c, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(f)), {});
    TIEBitmap ours;
    TIOParamsVals rp(nullptr);
    ASSERT_FALSE(readJ2k(file, ours, rp).aborted) << j2k::lastFailure();
    const oracle::Image theirs = oracle::run("opj_decompress -i {in} -o {out}", file, ".j2k", ".ppm");
    EXPECT_LE(oracle::maxDifference(oracle::fromBitmap(ours, false), theirs), t.tolerance);
  }
  std::filesystem::remove_all(dir);
}

TEST(J2k, DamagedInputAndFailures) {
  auto original = picture(20, 12);
  TIOParamsVals wp(nullptr);
  const Bytes good = writeJ2k(*original, wp, 1);
  // SIZ with no component at all, and one claiming 60000 x 60000 pixels.
  auto siz = [](uint32_t w, uint32_t h, uint16_t comps) {
    Bytes b = {0xFF, 0x4F, 0xFF, 0x51};
    // The segment length counts itself but not the marker: 38 bytes for no components, 47 for
    // three.
    const uint16_t len = uint16_t(38 + 3 * comps);
    b.insert(b.end(), {uint8_t(len >> 8), uint8_t(len), 0, 0});
    // Image size, image offset, tile size and tile offset, all big-endian; equal image and tile
    // sizes make a single tile.
    for (uint32_t v : {w, h, 0u, 0u, w, h, 0u, 0u}) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    b.insert(b.end(), {uint8_t(comps >> 8), uint8_t(comps)});
    // Depth is stored minus one, so 7 is unsigned 8-bit, followed by the horizontal and vertical
    // steps.
    for (int i = 0; i < comps; ++i) b.insert(b.end(), {7, 1, 1});
    return b;
  };
  const struct {
    const char* name;
    Bytes file;
  } kCases[] = {
      {"not JPEG 2000", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"no components", siz(8, 8, 0)},
      {"huge, nothing after the header", siz(60000, 60000, 3)},
      {"cut in half", Bytes(good.begin(), good.begin() + ptrdiff_t(good.size() / 2))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    const Outcome r = readJ2k(c.file, bmp, params);
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.failure.empty());
  }
  // Cuts the file at lengths 0, 7, 14 and so on. The outcome is ignored, since a late cut may or
  // may not still decode; what counts is that the reader returns.
  for (size_t n = 0; n < good.size(); n += 7) {
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    (void)readJ2k(Bytes(good.begin(), good.begin() + ptrdiff_t(n)), bmp, params);
  }
  // Writer failures: a stream that fills up, colour space 3, 17 bits.
  {
    // Calls the writer directly because writeJ2k always uses its own memory stream. The failure
    // must reach the caller through AbortFlag.
    oracle::LimitedStream full(100);
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    TIOParamsVals p(nullptr);
    IEWriteJPEG2000(full, original.get(), p, progress, 0);
    EXPECT_TRUE(aborted);
  }
  // The unary plus turns each captureless lambda into a plain function pointer; without it the two
  // would have different types and the list could not be deduced.
  for (auto setUp : {+[](TIOParamsVals& p) { p.J2000ColorSpace = 3; }, +[](TIOParamsVals& p) { p.BitsPerSample = 17; }}) {
    TIOParamsVals p(nullptr);
    setUp(p);
    Outcome o;
    // Passing the outcome keeps writeJ2k from reporting the expected abort as a test failure.
    writeJ2k(*original, p, 1, &o);
    EXPECT_TRUE(o.aborted);
    EXPECT_FALSE(o.failure.empty());
  }
}

TEST(J2k, ProbesKeepThePosition) {
  // The leading 9 puts the signature at position 1, so a probe that looked from the start of the
  // stream instead of the current position would fail.
  const Bytes jp2 = {9, 0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0};
  const Bytes j2c = {9, 0xFF, 0x4F, 0xFF, 0x51, 0};
  for (const Bytes* b : {&jp2, &j2c}) {
    TBytesStream s(b->data(), int64_t(b->size()));
    s.SetPosition(1);
    EXPECT_EQ(IEIsJP2(s), b == &jp2);
    EXPECT_EQ(s.Position(), 1);
    EXPECT_EQ(IEIsJ2K(s), b == &j2c);
    EXPECT_EQ(s.Position(), 1);
    // Only two bytes are left here, fewer than the four of the code stream signature, and the
    // position must be restored after such a short read as well.
    s.SetPosition(int64_t(b->size()) - 2);
    EXPECT_FALSE(IEIsJ2K(s));
    EXPECT_EQ(s.Position(), int64_t(b->size()) - 2);
  }
}

}  // namespace
