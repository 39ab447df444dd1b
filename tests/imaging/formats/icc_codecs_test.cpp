// Colour management through the codecs: CMYK and RGB pictures with and
// without an embedded ICC profile, read with IEApplyICC on and off, set
// beside lcms2's own jpgicc and tificc (and ImageMagick for Photoshop files);
// the colour-conversion hook sees every converted row; CMYK files written
// through the embedded coated-press profile read back as they were.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/iepsd.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt/internal.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/varadivio.h"
#include "imaging/io/varadivio/internal.h"
#include "tests/imaging/formats/netpbm_oracle.h"
#include "tests/imaging/formats/tiff_fixtures.h"
#include "tests/imaging/formats/tiffilt/tiff_bytes.h"

namespace {

namespace jpeg = ie::detail::jpeg;
using Bytes = std::vector<uint8_t>;
using oracle::Image;

const std::string kSwopCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const std::string kPlainCMYK = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";  // far from any press
const std::string kAdobeRGB = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const std::string kProPhoto = "/usr/share/color/icc/colord/ProPhotoRGB.icc";
const std::string kSRGB = "/usr/share/color/icc/colord/sRGB.icc";

Bytes fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The build's CMYK profile as a file, for the oracles.
const std::string& builtInProfileFile() {
  static const std::string path = [] {
    const std::string p = std::filesystem::temp_directory_path() / ("vep-cmyk-" + std::to_string(::getpid()) + ".icc");
    const std::vector<uint8_t> bytes = ie::detail::inflateEmbeddedCMYKProfile();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }();
  return path;
}

bool haveOracles() {
  for (const char* tool : {"jpgicc", "tificc", "djpeg", "convert"})
    if (!oracle::have(tool)) return false;
  for (const std::string& f : {kSwopCMYK, kPlainCMYK, kAdobeRGB, kProPhoto, kSRGB})
    if (!std::filesystem::exists(f)) return false;
  return true;
}

// --- Colour difference ------------------------------------------------------

void srgbToLab(const uint8_t* rgb, double lab[3]) {
  double lin[3];
  for (int i = 0; i < 3; ++i) {
    const double v = rgb[i] / 255.0;
    lin[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  const double x = (0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2]) / 0.95047;
  const double y = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
  const double z = (0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2]) / 1.08883;
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  lab[0] = 116 * f(y) - 16;
  lab[1] = 500 * (f(x) - f(y));
  lab[2] = 200 * (f(y) - f(z));
}

struct DeltaE {
  double mean = 1e9, max = 1e9;
};

// CIE76 between two RGB images of the same size.
DeltaE deltaE(const Image& a, const Image& b) {
  DeltaE d;
  if (a.empty() || a.width != b.width || a.height != b.height || a.channels < 3 || b.channels < 3) return d;
  double sum = 0, worst = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      double la[3], lb[3];
      srgbToLab(a.at(x, y), la);
      srgbToLab(b.at(x, y), lb);
      const double e = std::sqrt((la[0] - lb[0]) * (la[0] - lb[0]) + (la[1] - lb[1]) * (la[1] - lb[1]) +
                                 (la[2] - lb[2]) * (la[2] - lb[2]));
      sum += e;
      worst = std::max(worst, e);
    }
  d.mean = sum / (double(a.width) * a.height);
  d.max = worst;
  return d;
}

void expectClose(const Image& ours, const Image& reference) {
  ASSERT_FALSE(reference.empty()) << "the oracle gave no picture";
  const DeltaE d = deltaE(ours, reference);
  EXPECT_LT(d.mean, 2.0) << "mean CIE76 difference";
  EXPECT_LT(d.max, 6.0) << "largest CIE76 difference";
}

// --- Fixtures ---------------------------------------------------------------

constexpr int kWidth = 41, kHeight = 27;  // odd sizes: no row is a whole number of anything

// Smooth inks across the picture, stored inverted (255 = no ink) as the library keeps them.
void inksAt(int x, int y, uint8_t out[4]) {
  out[0] = uint8_t(255 - x * 230 / (kWidth - 1));
  out[1] = uint8_t(255 - y * 220 / (kHeight - 1));
  out[2] = uint8_t(255 - (x + y) * 200 / (kWidth + kHeight - 2));
  out[3] = uint8_t(255 - ((x * 7 + y * 5) % 60) * 2);
}

std::unique_ptr<TIEBitmap> cmykBitmap() {
  auto b = std::make_unique<TIEBitmap>(kWidth, kHeight, ieCMYK);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) inksAt(x, y, static_cast<uint8_t*>(b->GetScanline(y)) + 4 * x);
  return b;
}

// Colours spread over Spread levels from the middle: the full spread for the
// RGB profiles, less for a trip through coated print's smaller gamut.
std::unique_ptr<TIEBitmap> rgbBitmap(int spread = 130) {
  auto b = std::make_unique<TIEBitmap>(kWidth, kHeight, ie24RGB);
  const int base = 128 - spread / 2;
  for (int y = 0; y < kHeight; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanline(y));
    for (int x = 0; x < kWidth; ++x) {
      row[3 * x] = uint8_t(base + x * spread / kWidth);       // blue
      row[3 * x + 1] = uint8_t(base + y * spread / kHeight);  // green
      row[3 * x + 2] = uint8_t(base + (kWidth - x + y) * spread / (kWidth + kHeight));
    }
  }
  return b;
}

// APP2 "ICC_PROFILE" segments holding Profile (ICC.1 annex B.4), split where one segment ends.
std::vector<jpeg::Marker> iccSegments(const Bytes& profile) {
  constexpr size_t kRoom = 65519;
  const size_t count = (profile.size() + kRoom - 1) / kRoom;
  std::vector<jpeg::Marker> out;
  for (size_t i = 0; i < count; ++i) {
    jpeg::Marker m;
    m.type = 0xE2;
    const char id[12] = "ICC_PROFILE";
    m.data.assign(id, id + 12);
    m.data.push_back(uint8_t(i + 1));
    m.data.push_back(uint8_t(count));
    const size_t from = i * kRoom, to = std::min(profile.size(), from + kRoom);
    m.data.insert(m.data.end(), profile.begin() + std::ptrdiff_t(from), profile.begin() + std::ptrdiff_t(to));
    out.push_back(std::move(m));
  }
  return out;
}

// A CMYK JPEG of the inks as stored, with the Adobe marker libjpeg writes
// (inverted inks, as Photoshop stores them) or without it (plain inks).
Bytes cmykJpeg(bool adobe, const Bytes& profile, void (*inks)(int x, int y, uint8_t out[4]) = inksAt) {
  const std::unique_ptr<TIEBitmap> b = rgbBitmap();  // only its size counts: the rows come from the inks
  const std::vector<jpeg::Marker> markers = iccSegments(profile);
  jpeg::EncodeOptions o;
  o.colorSpace = 3;
  o.quality = 100;
  o.markers = markers;
  int y = 0;
  o.toCMYK = [&](const uint8_t*, uint8_t* cmyk, int count) {
    for (int x = 0; x < count; ++x) {
      inks(x, y, cmyk + 4 * x);
      if (!adobe)
        for (int c = 0; c < 4; ++c) cmyk[4 * x + c] = uint8_t(255 - cmyk[4 * x + c]);
    }
    ++y;
  };
  TMemoryStream out;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  jpeg::encode(out, *b, o, progress);
  Bytes file(out.Memory(), out.Memory() + out.Size());
  if (adobe) return file;
  // Without APP14 the library takes four components for CMYK as stored.
  for (size_t i = 2; i + 4 < file.size() && file[i] == 0xFF;) {
    const size_t length = size_t(file[i + 2]) << 8 | file[i + 3];
    if (file[i + 1] == 0xEE) {
      file.erase(file.begin() + std::ptrdiff_t(i), file.begin() + std::ptrdiff_t(i + 2 + length));
      break;
    }
    i += 2 + length;
  }
  return file;
}

Bytes rgbJpeg(const Bytes& profile) {
  const std::unique_ptr<TIEBitmap> b = rgbBitmap();
  const std::vector<jpeg::Marker> markers = iccSegments(profile);
  jpeg::EncodeOptions o;
  o.quality = 100;
  o.chromaSubsampling = 2;  // 1 x 1
  o.markers = markers;
  TMemoryStream out;
  TIEProgressContext progress;
  jpeg::encode(out, *b, o, progress);
  return Bytes(out.Memory(), out.Memory() + out.Size());
}

// Our TIFF writer with the profile as tag 34675 (uncompressed, or LZW).
Bytes tiffOf(TIEBitmap& bitmap, const Bytes& profile, int compression = 0) {
  TIOParamsVals p(nullptr);
  p.TIFFCompression = uint8_t(compression);
  if (!profile.empty()) p.GetInputICCProfile()->LoadFromBuffer(profile.data(), int32_t(profile.size()));
  TMemoryStream out;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEWriteTIFF(out, false, &bitmap, p, &progress);
  EXPECT_FALSE(aborted);
  return Bytes(out.Memory(), out.Memory() + out.Size());
}

Bytes psdOf(TIEBitmap& bitmap, const Bytes& profile) {
  TIOParamsVals p(nullptr);
  p.GetInputICCProfile()->LoadFromBuffer(profile.data(), int32_t(profile.size()));
  TMemoryStream out;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  IEWritePSD(out, p, progress, &bitmap, nullptr);
  EXPECT_FALSE(aborted);
  return Bytes(out.Memory(), out.Memory() + out.Size());
}

// --- Reading as the I/O component does, with a hook that counts rows ----------

int gHookCalls = 0;
void countingHook(void* Source, uint8_t SourceFormat, void* Dest, uint8_t DestFormat, int32_t Count,
                  TIOParamsVals* Params) {
  ++gHookCalls;
  IEDefaultConvertColor(Source, SourceFormat, Dest, DestFormat, Count, Params);
}

// IEApplyICC and the counting hook for one test, put back afterwards.
struct ColourSettings {
  bool applyICC;
  explicit ColourSettings(bool apply) : applyICC(IEApplyICC) {
    IEApplyICC = apply;
    IEConvertColorHook = countingHook;
    gHookCalls = 0;
  }
  ~ColourSettings() {
    IEApplyICC = applyICC;
    IEConvertColorHook = IEDefaultConvertColor;
  }
};

enum class Format { jpeg, tiff, psd };

struct Loaded {
  TIEBitmap bitmap;
  TIOParamsVals params{nullptr};
  bool aborted = false;
};

void load(Format f, const Bytes& file, Loaded& out) {
  TIEMemStream s(file.data(), int64_t(file.size()));
  TIEProgressContext progress;
  progress.AbortFlag = &out.aborted;
  switch (f) {
    case Format::jpeg:
      IEReadJPEG(s, nullptr, &out.bitmap, out.params, progress, false, false, true, false, true, true, -1, false);
      break;
    case Format::tiff: {
      int32_t pages = 0;
      TIEMask* mask = nullptr;
      IEReadTIFF(&out.bitmap, s, pages, out.params, &progress, false, mask, false, false, false);
      delete mask;
      break;
    }
    case Format::psd: IEReadPSD(s, &out.bitmap, out.params, progress, false, nullptr); break;
  }
}

std::string quotedProfile(const std::string& path) { return "'" + path + "'"; }

// jpgicc (JPEG) or tificc (TIFF) from Input (empty: the file's own profile,
// which then must be there) to sRGB, read back as netpbm.
Image lcmsReference(Format f, const Bytes& file, const std::string& input) {
  const std::string in = input.empty() ? "" : "-n -i" + quotedProfile(input) + " ";
  if (f == Format::jpeg)
    return oracle::run("jpgicc -c0 -q100 " + in + "{in} {out}.jpg 2>/dev/null && djpeg -pnm {out}.jpg > {out}", file,
                       ".jpg", ".ppm");
  return oracle::run("tificc -c0 " + in + "{in} {out}.tif 2>/dev/null && convert {out}.tif ppm:{out}", file, ".tif",
                     ".ppm");
}

// --- Tests ------------------------------------------------------------------

TEST(ICCCodecs, TheBuildEmbedsACoatedPressCMYKProfile) {
  ASSERT_TRUE(IEInitCMYKProfiles()) << "the build embeds no CMYK profile (packages argyll and icc-profiles-free)";
  TIEICC profile;
  const std::vector<uint8_t> bytes = ie::detail::inflateEmbeddedCMYKProfile();
  profile.LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
  ASSERT_GT(bytes.size(), 128u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 12, 12), "prtrCMYKLab ")
      << "an output profile from CMYK to Lab";
  EXPECT_NE(profile.DescriptionText.find("FOGRA39"), std::string::npos) << profile.DescriptionText;
}

TEST(ICCCodecs, CMYKPicturesMatchLcmsWithAndWithoutTheirProfile) {
  if (!haveOracles()) GTEST_SKIP() << "liblcms2-utils, libjpeg-turbo-progs, imagemagick, libgs-common or colord-data missing";
  ASSERT_TRUE(IEInitCMYKProfiles());
  const Bytes swop = fileBytes(kSwopCMYK);  // three APP2 segments' worth
  const Bytes plain = fileBytes(kPlainCMYK);
  const std::unique_ptr<TIEBitmap> inks = cmykBitmap();
  const struct {
    const char* name;
    Format format;
    Bytes file;
    bool embedded;
  } kFiles[] = {
      {"JPEG, Adobe marker, no profile", Format::jpeg, cmykJpeg(true, {}), false},
      {"JPEG, Adobe marker, SWOP profile", Format::jpeg, cmykJpeg(true, swop), true},
      {"JPEG, plain inks, no profile", Format::jpeg, cmykJpeg(false, {}), false},
      {"JPEG, plain inks, PostScript profile", Format::jpeg, cmykJpeg(false, plain), true},
      {"TIFF, no profile", Format::tiff, tiffOf(*inks, {}), false},
      {"TIFF, PostScript profile, LZW", Format::tiff, tiffOf(*inks, plain, 5), true},
  };
  for (const auto& c : kFiles)
    for (bool apply : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (apply ? ", profiles applied" : ", profiles not applied"));
      ColourSettings settings(apply);
      Loaded l;
      load(c.format, c.file, l);
      ASSERT_FALSE(l.aborted);
      ASSERT_EQ(l.bitmap.GetPixelFormat(), ie24RGB);
      EXPECT_EQ(gHookCalls, kHeight) << "one hook call per row";
      // The file's profile when it is applied, the build's one otherwise.
      const bool ownProfile = c.embedded && apply;
      const Image ours = oracle::fromBitmap(l.bitmap, false);
      const Image builtIn = lcmsReference(c.format, c.file, builtInProfileFile());
      expectClose(ours, ownProfile ? lcmsReference(c.format, c.file, "") : builtIn);
      if (ownProfile) {
        EXPECT_GT(deltaE(ours, builtIn).mean, 1.0) << "the file's profile makes other colours";
      }
      ASSERT_TRUE(l.params.InputICCProfile || !c.embedded);
      if (c.embedded) {
        // An applied profile no longer describes the pixels: it is marked so and its segments go.
        EXPECT_EQ(l.params.InputICCProfile->Converted, apply);
        if (c.format == Format::jpeg) {
          EXPECT_EQ(l.params.JPEGMarkers.IndexOf(0xE2) < 0, apply);
        }
      }
    }
}

TEST(ICCCodecs, RGBPicturesWithAWideGamutProfileBecomeSRGB) {
  if (!haveOracles()) GTEST_SKIP() << "liblcms2-utils, libjpeg-turbo-progs, imagemagick or colord-data missing";
  const std::unique_ptr<TIEBitmap> rgb = rgbBitmap();
  const Bytes adobe = fileBytes(kAdobeRGB), prophoto = fileBytes(kProPhoto);
  const struct {
    const char* name;
    Format format;
    Bytes file;
  } kFiles[] = {
      {"JPEG, Adobe RGB", Format::jpeg, rgbJpeg(adobe)},
      {"JPEG, ProPhoto", Format::jpeg, rgbJpeg(prophoto)},
      {"TIFF, Adobe RGB", Format::tiff, tiffOf(*rgb, adobe)},
      {"TIFF, ProPhoto, LZW", Format::tiff, tiffOf(*rgb, prophoto, 5)},
  };
  for (const auto& c : kFiles) {
    SCOPED_TRACE(c.name);
    ColourSettings settings(true);
    Loaded l;
    load(c.format, c.file, l);
    ASSERT_FALSE(l.aborted);
    EXPECT_EQ(gHookCalls, kHeight) << "one hook call per row";
    const Image ours = oracle::fromBitmap(l.bitmap, false);
    expectClose(ours, lcmsReference(c.format, c.file, ""));
    // Applied, the profile changes the colours well beyond the bounds.
    EXPECT_GT(deltaE(ours, oracle::fromBitmap(*rgb, false)).mean, 3.0);
  }
  // Not applied: the samples as stored, the JPEG's rows straight from the decoder.
  for (const auto& c : kFiles) {
    SCOPED_TRACE(std::string(c.name) + ", not applied");
    ColourSettings settings(false);
    Loaded l;
    load(c.format, c.file, l);
    EXPECT_EQ(gHookCalls, c.format == Format::jpeg ? 0 : kHeight);
    // The JPEG's colour transform rounds.
    EXPECT_LE(oracle::maxDifference(oracle::fromBitmap(l.bitmap, false), oracle::fromBitmap(*rgb, false)),
              c.format == Format::jpeg ? 3 : 0);
    EXPECT_FALSE(l.params.InputICCProfile->Converted);
  }
}

TEST(ICCCodecs, PhotoshopProfilesAreApplied) {
  if (!haveOracles()) GTEST_SKIP() << "imagemagick, libgs-common or colord-data missing";
  const std::unique_ptr<TIEBitmap> rgb = rgbBitmap(), inks = cmykBitmap();
  const struct {
    const char* name;
    Bytes file;
  } kFiles[] = {
      {"RGB, ProPhoto", psdOf(*rgb, fileBytes(kProPhoto))},
      {"CMYK, SWOP", psdOf(*inks, fileBytes(kSwopCMYK))},
  };
  for (const auto& c : kFiles) {
    SCOPED_TRACE(c.name);
    ColourSettings settings(true);
    Loaded l;
    load(Format::psd, c.file, l);
    ASSERT_FALSE(l.aborted);
    ASSERT_EQ(l.bitmap.GetPixelFormat(), ie24RGB);
    EXPECT_TRUE(l.params.InputICCProfile->Converted);
    expectClose(oracle::fromBitmap(l.bitmap, false),
                oracle::run("convert '{in}[0]' -profile " + quotedProfile(kSRGB) + " ppm:{out}", c.file, ".psd", ".ppm"));
  }
  // Not applied, an RGB file keeps its samples.
  ColourSettings settings(false);
  Loaded l;
  load(Format::psd, kFiles[0].file, l);
  EXPECT_FALSE(l.params.InputICCProfile->Converted);
  EXPECT_EQ(oracle::maxDifference(oracle::fromBitmap(l.bitmap, false), oracle::fromBitmap(*rgb, false)), 0);
}

TEST(ICCCodecs, CMYKFilesAreWrittenThroughTheHookAndTheProfile) {
  if (!haveOracles()) GTEST_SKIP() << "liblcms2-utils, libjpeg-turbo-progs or imagemagick missing";
  ASSERT_TRUE(IEInitCMYKProfiles());
  const std::unique_ptr<TIEBitmap> rgb = rgbBitmap(70);
  for (Format f : {Format::jpeg, Format::tiff}) {
    SCOPED_TRACE(f == Format::jpeg ? "JPEG" : "TIFF");
    ColourSettings settings(false);
    TIOParamsVals p(nullptr);
    TMemoryStream out;
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    if (f == Format::jpeg) {
      p.JPEGColorSpace = 3;
      p.JPEGQuality = 100;
      IEWriteJPEG(out, rgb.get(), p, progress);
    } else {
      p.TIFFPhotometric = 5;
      p.SamplesPerPixel = 4;
      p.BitsPerSample = 8;
      IEWriteTIFF(out, false, rgb.get(), p, &progress);
    }
    ASSERT_FALSE(aborted);
    EXPECT_EQ(gHookCalls, kHeight) << "one hook call per row";
    const Bytes file(out.Memory(), out.Memory() + out.Size());
    // lcms2 reads the inks through the same profile back to the picture.
    expectClose(lcmsReference(f, file, builtInProfileFile()), oracle::fromBitmap(*rgb, false));
    // And so does the reader.
    gHookCalls = 0;
    Loaded l;
    load(f, file, l);
    ASSERT_FALSE(l.aborted);
    EXPECT_EQ(gHookCalls, kHeight);
    expectClose(oracle::fromBitmap(l.bitmap, false), oracle::fromBitmap(*rgb, false));
  }
}

// Dark reds (ink amounts around C 127, M 227, Y 217, K 122), whose colours lie outside sRGB under
// ghostscript's PostScript CMYK profile, stored inverted.
void darkRedsAt(int x, int y, uint8_t out[4]) {
  const int ink[4] = {100 + x, 200 + (y * 2) % 56, 190 + (x + y) % 50, 100 + (x * 3 + y) % 60};
  for (int c = 0; c < 4; ++c) out[c] = uint8_t(255 - ink[c]);
  if (x == 0 && y == 0) out[0] = 255 - 127, out[1] = 255 - 227, out[2] = 255 - 217, out[3] = 255 - 122;
}

// A CMYK picture shown through its own printer's profile has the colours lcms2 gives that profile,
// evaluated in floating point for the very inks the file holds: within CIE76 2 at every pixel, the
// dark reds that leave sRGB included.
TEST(ICCCodecs, CMYKThroughItsOwnProfileMatchesTheProfilesEvaluation) {
  if (!std::filesystem::exists(kPlainCMYK)) GTEST_SKIP() << "libgs-common missing";
  const Bytes profile = fileBytes(kPlainCMYK);
  for (const bool adobe : {true, false}) {
    SCOPED_TRACE(adobe ? "Adobe marker" : "plain inks");
    const Bytes file = cmykJpeg(adobe, profile, darkRedsAt);
    Loaded inks;  // the inks as decoded, stored inverted
    inks.params.NativePixelFormat = true;
    {
      TIEMemStream s(file.data(), int64_t(file.size()));
      TIEProgressContext progress;
      progress.AbortFlag = &inks.aborted;
      IEReadJPEG(s, nullptr, &inks.bitmap, inks.params, progress, false, false, true, false, true, true, -1, true);
    }
    ASSERT_FALSE(inks.aborted);
    ASSERT_EQ(inks.bitmap.GetPixelFormat(), ieCMYK);
    ColourSettings settings(true);
    Loaded shown;
    load(Format::jpeg, file, shown);
    ASSERT_FALSE(shown.aborted);
    ASSERT_EQ(shown.bitmap.GetPixelFormat(), ie24RGB);

    cmsHPROFILE cmyk = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmyk && srgb);
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
    ASSERT_TRUE(t);
    Image reference;
    reference.width = kWidth, reference.height = kHeight, reference.channels = 3;
    reference.samples.resize(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* stored = static_cast<const uint8_t*>(inks.bitmap.GetScanline(y)) + 4 * x;
        double percent[4], rgb[3];
        for (int c = 0; c < 4; ++c) percent[c] = (255 - stored[c]) * 100.0 / 255.0;
        cmsDoTransform(t, percent, rgb, 1);
        for (int c = 0; c < 3; ++c)
          reference.samples[(size_t(y) * kWidth + x) * 3 + c] = uint8_t(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255));
      }
    cmsDeleteTransform(t);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
    const DeltaE d = deltaE(oracle::fromBitmap(shown.bitmap, false), reference);
    EXPECT_LT(d.max, 2.0) << "largest CIE76 difference, mean " << d.mean;
  }
}

// --- RGB TIFF pixels with extra samples -------------------------------------

// A profile far from sRGB, made by lcms2: Adobe RGB's primaries, a gamma of 1.8.
Bytes gammaAdobeProfile() {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsUInt32Number size = 0;
  Bytes out;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
    out.resize(size);
    if (!cmsSaveProfileToMem(profile, out.data(), &size)) out.clear();
  }
  if (profile) cmsCloseProfile(profile);
  cmsFreeToneCurve(gamma);
  return out;
}

// One sample layout of an RGB TIFF with extra samples.
struct ExtraSampleLayout {
  const char* name;
  int bits;
  int samples;                  // 3 colours and the extra ones
  std::vector<uint32_t> extra;  // the ExtraSamples tag; empty: none
  int alphaIndex;               // the sample the mask takes, -1: none
  bool associated;
  bool planar, tiled, bigEndian;
};

constexpr int kTile = 16;
constexpr int kExtraWidth = 21, kExtraHeight = 5;  // two tiles across, three strips of two rows

// Straight colours, 8-bit values and multiples of 3, so that dividing out an
// alpha of a third of full scale gives them back exactly; the alpha
// alternates between full and a third.
uint8_t colourAt(int x, int y, int c) { return uint8_t(3 * ((x * 37 + y * 53 + c * 29) % 86)); }
uint32_t alphaAt(int x, int top) { return x % 2 ? uint32_t(top / 3) : uint32_t(top); }

// Sample i of pixel (x, y) as stored.
uint32_t storedSample(const ExtraSampleLayout& l, int x, int y, int i) {
  const int top = l.bits == 16 ? 65535 : 255;
  if (i < 3) {
    const uint32_t c = l.bits == 16 ? colourAt(x, y, i) * 257u : colourAt(x, y, i);
    return l.associated ? c * alphaAt(x, top) / uint32_t(top) : c;
  }
  return i == l.alphaIndex ? alphaAt(x, top) : uint32_t(top / 5);
}

// The samples of the area (x0, y0, w, h), pixels outside the image zero:
// all samples of each pixel, or those of one plane.
Bytes sampleBlock(const ExtraSampleLayout& l, int plane, int x0, int y0, int w, int h) {
  Bytes out;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x)
      for (int i = plane < 0 ? 0 : plane; i < (plane < 0 ? l.samples : plane + 1); ++i) {
        const uint32_t v = x < kExtraWidth && y < kExtraHeight ? storedSample(l, x, y, i) : 0;
        if (l.bits == 8)
          out.push_back(uint8_t(v));
        else if (l.bigEndian)
          out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
          out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
      }
  return out;
}

// The file, its profile in tag 34675; the strip arrays stand for the tile arrays when tiled.
Bytes extraSampleTiff(const ExtraSampleLayout& l, const Bytes& profile) {
  std::vector<vep::test::TiffEntry> tags = {
      {256, 4, {kExtraWidth}, {}},
      {257, 4, {kExtraHeight}, {}},
      {258, 3, std::vector<uint32_t>(size_t(l.samples), uint32_t(l.bits)), {}},
      {259, 3, {1}, {}},
      {262, 3, {2}, {}},
      {277, 3, {uint32_t(l.samples)}, {}},
      {284, 3, {l.planar ? 2u : 1u}, {}},
      {34675, 7, std::vector<uint32_t>(profile.begin(), profile.end()), {}},
  };
  if (!l.extra.empty()) tags.push_back({338, 3, l.extra, {}});
  const int blockWidth = l.tiled ? kTile : kExtraWidth, blockHeight = l.tiled ? kTile : 2;
  if (l.tiled)
    tags.insert(tags.end(), {{322, 4, {kTile}, {}}, {323, 4, {kTile}, {}}});
  else
    tags.push_back({278, 4, {uint32_t(blockHeight)}, {}});
  std::vector<Bytes> blocks;
  for (int plane = l.planar ? 0 : -1; plane < (l.planar ? l.samples : 0); ++plane)
    for (int y = 0; y < kExtraHeight; y += blockHeight)
      for (int x = 0; x < kExtraWidth; x += blockWidth)
        blocks.push_back(sampleBlock(l, plane, x, y, blockWidth, l.tiled ? kTile : std::min(2, kExtraHeight - y)));
  return vep::test::buildTiff(tags, blocks, l.bigEndian);
}

// The straight colours through Profile to sRGB, as lcms2 evaluates them in floating point.
Image lcmsToSRGB(const Bytes& profile) {
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = in && srgb ? cmsCreateTransform(in, TYPE_RGB_16, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0) : nullptr;
  Image out;
  if (t) {
    out.width = kExtraWidth, out.height = kExtraHeight, out.channels = 3;
    for (int y = 0; y < kExtraHeight; ++y)
      for (int x = 0; x < kExtraWidth; ++x) {
        // An 8-bit sample enters as v x 257, a 16-bit one as it stands: the same number here.
        const uint16_t rgb16[3] = {uint16_t(colourAt(x, y, 0) * 257), uint16_t(colourAt(x, y, 1) * 257),
                                   uint16_t(colourAt(x, y, 2) * 257)};
        double rgb[3];
        cmsDoTransform(t, rgb16, rgb, 1);
        for (double v : rgb) out.samples.push_back(uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
      }
    cmsDeleteTransform(t);
  }
  if (in) cmsCloseProfile(in);
  if (srgb) cmsCloseProfile(srgb);
  return out;
}

Image straightColours() {
  Image out;
  out.width = kExtraWidth, out.height = kExtraHeight, out.channels = 3;
  for (int y = 0; y < kExtraHeight; ++y)
    for (int x = 0; x < kExtraWidth; ++x)
      for (int c = 0; c < 3; ++c) out.samples.push_back(colourAt(x, y, c));
  return out;
}

// The colours of RGB pixels that carry alpha or other samples go through
// the file's profile exactly as those of three-sample pixels do, in every
// layout the reader takes; the alpha goes to the mask as stored, and
// without the switch the colours are the file's own.
TEST(ICCCodecs, TIFFColoursBesideExtraSamplesGoThroughTheProfile) {
  const Bytes profile = gammaAdobeProfile();
  ASSERT_FALSE(profile.empty());
  const Image straight = straightColours(), converted = lcmsToSRGB(profile);
  ASSERT_FALSE(converted.empty());
  ASSERT_GT(oracle::maxDifference(straight, converted), 20) << "the profile is too close to sRGB to tell";
  const ExtraSampleLayout kLayouts[] = {
      {"RGB, no extra sample", 8, 3, {}, -1, false, false, false, false},
      {"RGBA, no ExtraSamples tag", 8, 4, {}, 3, false, false, false, false},
      {"RGBA, unassociated", 8, 4, {2}, 3, false, false, false, false},
      {"RGBA, associated", 8, 4, {1}, 3, true, false, false, false},
      {"RGB and an unspecified sample", 8, 4, {0}, 3, false, false, false, false},
      {"RGB, unspecified, unassociated alpha", 8, 5, {0, 2}, 4, false, false, false, true},
      {"RGBA, unassociated, planar", 8, 4, {2}, 3, false, true, false, false},
      {"RGBA, associated, tiled", 8, 4, {1}, 3, true, false, true, false},
      {"RGBA, unspecified, planar tiles", 8, 4, {0}, 3, false, true, true, true},
      {"16-bit RGBA, unassociated", 16, 4, {2}, 3, false, false, false, false},
      {"16-bit RGBA, associated, MM", 16, 4, {1}, 3, true, false, false, true},
      {"16-bit RGB and an unspecified sample, planar tiles", 16, 4, {0}, 3, false, true, true, false},
  };
  for (const ExtraSampleLayout& l : kLayouts) {
    const Bytes file = extraSampleTiff(l, profile);
    for (bool apply : {false, true}) {
      SCOPED_TRACE(std::string(l.name) + (apply ? ", profile applied" : ", profile not applied"));
      ColourSettings settings(apply);
      tifftest::Read r = tifftest::readTiff(file);
      ASSERT_TRUE(r.ok) << r.reason;
      ASSERT_EQ(r.bitmap->GetPixelFormat(), ie24RGB);
      const Image ours = oracle::fromBitmap(*r.bitmap, false);
      EXPECT_LE(oracle::maxDifference(ours, apply ? converted : straight), apply ? 2 : 0);
      ASSERT_TRUE(r.params->InputICCProfile);
      EXPECT_EQ(r.params->InputICCProfile->Converted, apply);
      if (l.alphaIndex < 0) {
        EXPECT_FALSE(r.mask);
        continue;
      }
      ASSERT_TRUE(r.mask);
      EXPECT_FALSE(r.mask->Full);
      for (int y = 0; y < kExtraHeight; ++y)
        for (int x = 0; x < kExtraWidth; ++x)
          ASSERT_EQ(r.mask->GetScanline(y)[x], uint8_t(alphaAt(x, 255))) << "alpha at " << x << ", " << y;
    }
  }
}

TEST(ICCCodecs, JPEGReadICCIsPublic) {
  if (!std::filesystem::exists(kSwopCMYK)) GTEST_SKIP() << "libgs-common missing";
  const Bytes swop = fileBytes(kSwopCMYK);
  const Bytes file = cmykJpeg(true, swop);
  TIEMemStream s(file.data(), int64_t(file.size()));
  s.SetPosition(0);
  TIOParamsVals p(nullptr);
  IEJPEGReadICC(s, p);
  EXPECT_EQ(s.Position(), 0);
  ASSERT_TRUE(p.InputICCProfile);
  EXPECT_EQ(p.InputICCProfile->ProfileSize(), int32_t(swop.size()));
  EXPECT_TRUE(std::equal(swop.begin(), swop.end(), p.InputICCProfile->ProfileData()));
  // A file without a profile leaves the record as it was.
  const Bytes plain = cmykJpeg(true, {});
  TIEMemStream t(plain.data(), int64_t(plain.size()));
  TIOParamsVals q(nullptr);
  IEJPEGReadICC(t, q);
  EXPECT_FALSE(q.InputICCProfile);
}

}  // namespace
