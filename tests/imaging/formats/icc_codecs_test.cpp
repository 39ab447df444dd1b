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
