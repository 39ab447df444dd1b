// TIFF sample layouts into bitmap pixel formats: each combination of
// photometric interpretation, samples and bits that the reader can load, and
// the pixel formats it may go into (the file's own, or 24-bit).
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/ieinit.h"
#include "imaging/core/ravovirov/helpers.h"
#include "imaging/formats/tiffilt/internal.h"

namespace ie::detail::tiff {

enum class SampleWriter::Layout {
  Rgb8,           // Ph 2, 3 or more samples of 8 bits
  Rgb16,          // Ph 2, 3 or more samples of 16 bits
  Rgb555,         // Ph 2, one 16-bit sample of 5-5-5 bits
  Bilevel,        // Ph 0 or 1, one bit
  Grey,           // Ph 0 or 1, 2 to 8 bits
  Grey16,         // Ph 0 or 1, 16 bits
  GreyAlpha8,     // Ph 0 or 1, grey and alpha of 8 bits
  Palette1,       // Ph 3, one bit
  Palette,        // Ph 3, 2 to 8 bits
  PaletteAlpha8,  // Ph 3, index and alpha of 8 bits
  Cmyk8,          // Ph 5, 4 or more samples of 8 bits
  Cmyk16,         // Ph 5, 4 or more samples of 16 bits
  Lab8,           // Ph 8 (CIELab), 3 samples of 8 bits
  YCbCr8,         // Ph 6, 3 samples of 8 bits, subsampled 2 x 1 or not at all
};

namespace {

// A 16-bit sample in the file's byte order.
uint16_t word(const uint8_t* p, bool littleEndian) {
  return littleEndian ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

void storeWord(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void putGrey(uint8_t* bgr, uint8_t v) { bgr[0] = bgr[1] = bgr[2] = v; }

// Un-premultiplies a colour sample by its associated alpha (TIFF 6.0
// section 18: the colours were multiplied by alpha / Top); values that
// premultiplied data cannot hold are cut at Top.
uint32_t unpremultiply(uint32_t value, uint32_t alpha, uint32_t top) {
  const uint64_t v = alpha == 0 ? uint64_t(value) * top : uint64_t(value) * top / alpha;
  return uint32_t(std::min<uint64_t>(v, top));
}

// The sample of an RGB pixel that holds alpha (-1: none), and whether the
// colours were multiplied by it. The first extra sample declared alpha is
// taken; a lone fourth sample is alpha even when declared unspecified, as
// image editors write and read it.
struct AlphaSample {
  int index = -1;
  bool associated = false;
};

AlphaSample rgbAlpha(const TTIFFVars& v) {
  const int32_t s = v.SamplesPerPixel;
  for (size_t k = 0; k < v.ExtraSamples.size() && 3 + int32_t(k) < s; ++k)
    if (v.ExtraSamples[k] == 1 || v.ExtraSamples[k] == 2) return {3 + int(k), v.ExtraSamples[k] == 1};
  if (s == 4) return {3, false};
  return {};
}

// The colours of n pixels of s samples (8 bits, or 16 in the file's byte
// order when wide) as three samples a pixel into out: bytes, or
// little-endian words. With an alpha sample (a.index >= 0) its value (the
// high byte of a wide one) goes to alpha, and associated alpha is divided
// out of the colours.
void splitRgbAlpha(const uint8_t* p, size_t n, int32_t s, bool wide, bool le, AlphaSample a, uint8_t* out,
                   uint8_t* alpha) {
  const size_t bytes = wide ? 2 : 1, stride = size_t(s) * bytes;
  const uint32_t top = wide ? 65535 : 255;
  auto sample = [&](const uint8_t* px, int i) { return wide ? uint32_t(word(px + 2 * i, le)) : uint32_t(px[i]); };
  for (size_t x = 0; x < n; ++x, p += stride, out += 3 * bytes) {
    const uint32_t av = a.index >= 0 ? sample(p, a.index) : 0;
    for (int c = 0; c < 3; ++c) {
      const uint32_t value = a.index >= 0 && a.associated ? unpremultiply(sample(p, c), av, top) : sample(p, c);
      if (wide)
        storeWord(out + 2 * c, uint16_t(value));
      else
        out[c] = uint8_t(value);
    }
    if (a.index >= 0) alpha[x] = uint8_t(wide ? av >> 8 : av);
  }
}

}  // namespace

void convertColourByFormula(const uint8_t* source, int sourceFormat, uint8_t* dest, int32_t count, int destFormat) {
  if (destFormat != kBGR) return;
  for (int32_t i = 0; i < count; ++i, dest += 3) {
    switch (sourceFormat) {
      case kRGB: dest[0] = source[3 * i + 2], dest[1] = source[3 * i + 1], dest[2] = source[3 * i]; break;
      case kBGR: std::memcpy(dest, source + 3 * i, 3); break;
      case kCMYK: {
        const uint8_t* p = source + 4 * i;
        TIERGB c;
        IECMYK2RGB(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24, c);
        dest[0] = c.b, dest[1] = c.g, dest[2] = c.r;
        break;
      }
      case kCIELab: {
        const uint8_t* p = source + 3 * i;
        TIERGB c = IECIELab2RGB(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
        dest[0] = c.b, dest[1] = c.g, dest[2] = c.r;
        break;
      }
      case kRGB48:  // the high byte of each little-endian word
        dest[0] = source[6 * i + 5], dest[1] = source[6 * i + 3], dest[2] = source[6 * i + 1];
        break;
      case kRGB48BE: dest[0] = source[6 * i + 4], dest[1] = source[6 * i + 2], dest[2] = source[6 * i]; break;
      case kYCbCr: IEYCbCrToBGR(dest, source[3 * i], source[3 * i + 1], source[3 * i + 2]); break;
      default: std::memset(dest, 0, 3); break;
    }
  }
}

bool SampleWriter::setUp(const TTIFFVars& vars, TIEPixelFormat destination) {
  vars_ = &vars;
  destination_ = destination;
  const int32_t ph = vars.Photometric, s = vars.SamplesPerPixel, b = vars.BitsPerSample;
  std::vector<TIEPixelFormat> allowed = {ie24RGB};
  bool known = true;
  if (s < 1 || s > 32) {
    known = false;
  } else if (ph == 2) {
    if (s >= 3 && b == 8)
      layout_ = Layout::Rgb8;
    else if (s >= 3 && b == 16)
      layout_ = Layout::Rgb16, allowed = {ieRGB48, ie24RGB};
    else if (s == 1 && b == 16)
      layout_ = Layout::Rgb555;
    else
      known = false;
  } else if (ph == 0 || ph == 1) {
    if (s == 1 && b == 1)
      layout_ = Layout::Bilevel, allowed = {ie1g};
    else if (s == 1 && b >= 2 && b <= 8)
      layout_ = Layout::Grey, allowed = {ie8g, ie24RGB};
    else if (s == 1 && b == 16)
      layout_ = Layout::Grey16, allowed = {ie16g, ie24RGB};
    else if (s == 2 && b == 8)
      layout_ = Layout::GreyAlpha8;
    else
      known = false;
  } else if (ph == 3) {
    if (s == 1 && b == 1)
      layout_ = Layout::Palette1, allowed = {ie8p, ie24RGB};
    else if (s == 1 && b >= 2 && b <= 8)
      layout_ = Layout::Palette, allowed = {ie8p, ie24RGB};
    else if (s == 2 && b == 8)
      layout_ = Layout::PaletteAlpha8;
    else
      known = false;
  } else if (ph == 5 && s >= 4 && (b == 8 || b == 16)) {
    layout_ = b == 8 ? Layout::Cmyk8 : Layout::Cmyk16, allowed = {ieCMYK, ie24RGB};
  } else if (ph == 8 && s == 3 && b == 8) {
    layout_ = Layout::Lab8;
  } else if (ph == 6 && s == 3 && b == 8 &&
             ((vars.YCbCrSubsampleH == 2 && vars.YCbCrSubsampleV == 1) ||
              (vars.YCbCrSubsampleH == 1 && vars.YCbCrSubsampleV == 1))) {
    layout_ = Layout::YCbCr8;
  } else {
    known = false;
  }
  if (!known)
    return fail("TIFF: photometric %d (%s) with %d samples of %d bits is not supported", ph, photometricName(ph), s, b);
  // Signed samples (SampleFormat 2) read as unsigned would paint 0 black and
  // the negative values brighter than the positive ones. Grey, RGB and CMYK
  // samples of 8 and 16 bits are offset to the unsigned range (2^(bits-1)
  // added), so that the range keeps its order; in other layouts a sign has no
  // such reading (palette indexes, bilevel, YCbCr, packed fields) and they
  // are refused rather than painted as if unsigned. CIELab's a* and b* are
  // signed by its own definition (TIFF 6.0 section 23), whatever the tag says.
  signed_ = vars.SampleFormat == 2 && layout_ != Layout::Lab8;
  if (signed_) {
    const bool offsettable = (b == 8 || b == 16) &&
                             (layout_ == Layout::Rgb8 || layout_ == Layout::Rgb16 || layout_ == Layout::Grey ||
                              layout_ == Layout::Grey16 || layout_ == Layout::GreyAlpha8 ||
                              layout_ == Layout::Cmyk8 || layout_ == Layout::Cmyk16);
    if (!offsettable)
      return fail("TIFF: signed samples with photometric %d (%s), %d samples of %d bits, are not supported", ph,
                  photometricName(ph), s, b);
  }
  if (std::find(allowed.begin(), allowed.end(), destination) == allowed.end())
    return fail("TIFF: photometric %d with %d samples of %d bits does not go into pixel format %d", ph, s, b,
                int(destination));
  return true;
}

bool SampleWriter::packedInput() const { return layout_ == Layout::Bilevel || layout_ == Layout::Palette1; }

void SampleWriter::convert(const uint8_t* source, int format, uint8_t* dest, int32_t count) {
  if (vars_->ConvertColor)
    vars_->ConvertColor(source, format, dest, count, kBGR);
  else
    convertColourByFormula(source, format, dest, count, kBGR);
}

// A copy of the row with the sign bit of every sample flipped: -2^(bits-1)
// becomes 0, 0 becomes 2^(bits-1).
const uint8_t* SampleWriter::unsign(const uint8_t* prepared, int32_t width) {
  const TTIFFVars& v = *vars_;
  const bool wide = v.BitsPerSample == 16;
  const size_t samples = size_t(width) * size_t(v.SamplesPerPixel);
  unsigned_.assign(prepared, prepared + samples * (wide ? 2 : 1));
  if (!wide)
    for (uint8_t& b : unsigned_) b ^= 0x80;
  else
    for (size_t i = v.LittleEndian ? 1 : 0; i < unsigned_.size(); i += 2) unsigned_[i] ^= 0x80;
  return unsigned_.data();
}

bool SampleWriter::write(const uint8_t* p, int32_t width, uint8_t* dest, uint8_t* alpha) {
  if (signed_) p = unsign(p, width);
  const TTIFFVars& v = *vars_;
  const int32_t s = v.SamplesPerPixel;
  const bool whiteIsZero = v.Photometric == 0;
  const bool le = v.LittleEndian;
  const size_t n = size_t(width);
  bool wroteAlpha = false;
  auto colour = [&](uint8_t index, uint8_t* bgr) {
    TIERGB c = index < v.ColorMap.size() ? v.ColorMap[index] : TIERGB{};
    bgr[0] = c.b, bgr[1] = c.g, bgr[2] = c.r;
  };
  switch (layout_) {
    case Layout::Rgb8:
    case Layout::Rgb16: {
      const bool wide = layout_ == Layout::Rgb16;
      AlphaSample a = rgbAlpha(v);
      if (!alpha) a.index = -1;
      if (destination_ == ieRGB48) {
        splitRgbAlpha(p, n, s, wide, le, a, dest, alpha);
      } else {
        // The colours take the colour conversion (and with it the file's
        // profile) whatever other samples the pixels carry, as those of a
        // three-sample row do.
        const uint8_t* colours = p;
        int format = wide ? (le ? kRGB48 : kRGB48BE) : kRGB;
        if (s != 3) {
          work_.resize(n * (wide ? 6 : 3));
          splitRgbAlpha(p, n, s, wide, le, a, work_.data(), alpha);
          colours = work_.data();
          if (wide) format = kRGB48;
        }
        convert(colours, format, dest, width);
      }
      wroteAlpha = a.index >= 0;
      break;
    }
    case Layout::Rgb555:
      // The word is taken low byte first whatever the file's byte order.
      for (size_t x = 0; x < n; ++x, p += 2, dest += 3) {
        unsigned w = unsigned(p[0] | p[1] << 8);
        dest[2] = uint8_t(((w >> 10) & 31) * 8), dest[1] = uint8_t(((w >> 5) & 31) * 8),
        dest[0] = uint8_t((w & 31) * 8);
      }
      break;
    case Layout::Bilevel: {
      // In ie1g a set bit is white. Other data holds the file's bits, where
      // WhiteIsZero stores white as 0. The fax decoders give their rows with
      // the coded white runs set, but in TIFF the fax codings code runs of the
      // stored bits, a "white" run being a run of 0 bits, and the photometric
      // says what a 0 bit shows, as for uncompressed data. That holds for
      // Modified Huffman, T.4 and T.6 alike: libtiff decodes all three to the
      // same stored bits whatever the photometric, and its RGBA reader
      // (tiff2rgba) and ImageMagick show the coded white runs of a BlackIsZero
      // page black with each of them. So a BlackIsZero fax page is inverted
      // whichever coding holds it; inverting for one coding alone would show
      // the same page two ways.
      const bool fax = v.Compression >= 2 && v.Compression <= 4;
      const bool invert = fax ? v.Photometric == 1 : whiteIsZero;
      const size_t bytes = (n + 7) / 8;
      for (size_t i = 0; i < bytes; ++i) dest[i] = invert ? uint8_t(~p[i]) : p[i];
      break;
    }
    case Layout::Grey:
      // WhiteIsZero is turned round into ie8g as into 24 bits (and as 16-bit
      // grey is into ie16g): ie8g holds 0 as black, and the writers store it
      // as BlackIsZero, so the file's values copied as they are would show
      // the picture as its negative and save it so. libtiff's RGBA reader
      // (tiff2rgba) and ImageMagick show such a file as it is then held: a
      // stored 0 white, 200 as 55, 255 black.
      for (size_t x = 0; x < n; ++x) {
        uint8_t g = whiteIsZero ? uint8_t(255 - p[x]) : p[x];
        if (destination_ == ie8g)
          dest[x] = g;
        else
          putGrey(dest + 3 * x, g);
      }
      break;
    case Layout::Grey16: {
      // A known scanner writes 12-bit values into 16-bit samples.
      const int shift = v.Software.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
      for (size_t x = 0; x < n; ++x) {
        uint16_t g = word(p + 2 * x, le);
        if (whiteIsZero) g = uint16_t(65535 - g);
        if (destination_ == ie16g)
          storeWord(dest + 2 * x, g);
        else
          putGrey(dest + 3 * x, uint8_t(std::min(g >> shift, 255)));
      }
      break;
    }
    case Layout::GreyAlpha8: {
      if (!secondSampleIsAlpha(v)) alpha = nullptr;
      const bool associated = alpha && !v.ExtraSamples.empty() && v.ExtraSamples[0] == 1;
      for (size_t x = 0; x < n; ++x, p += 2) {
        const uint8_t g = associated ? uint8_t(unpremultiply(p[0], p[1], 255)) : p[0];
        putGrey(dest + 3 * x, whiteIsZero ? uint8_t(255 - g) : g);
        if (alpha) alpha[x] = p[1];
      }
      wroteAlpha = alpha != nullptr;
      break;
    }
    case Layout::Palette1:
    case Layout::Palette:
      for (size_t x = 0; x < n; ++x) {
        uint8_t index = layout_ == Layout::Palette1 ? uint8_t((p[x >> 3] >> (7 - (x & 7))) & 1) : p[x];
        if (destination_ == ie8p)
          dest[x] = index;
        else
          colour(index, dest + 3 * x);
      }
      break;
    case Layout::PaletteAlpha8:
      // The second sample goes to the mask as stored, not inverted: an alpha sample is the pixel's
      // opacity (TIFF 6.0 section 18: 0 clear, the largest value opaque), which is what the mask holds
      // (255 opaque), as for grey and colour pictures with alpha. Writers store it so in palette
      // pictures too (ImageMagick writes the opacity there and reads it back as stored); inverted,
      // every opaque pixel of such a picture would vanish and its clear ones show.
      if (!secondSampleIsAlpha(v)) alpha = nullptr;
      for (size_t x = 0; x < n; ++x, p += 2) {
        colour(p[0], dest + 3 * x);
        if (alpha) alpha[x] = p[1];
      }
      wroteAlpha = alpha != nullptr;
      break;
    case Layout::Cmyk8:
    case Layout::Cmyk16: {
      // The bitmap keeps inks inverted (255 = no ink); TIFF stores the ink amount.
      const bool wide = layout_ == Layout::Cmyk16;
      const size_t stride = size_t(s) * (wide ? 2 : 1);
      uint8_t* cmyk = dest;
      if (destination_ != ieCMYK) {
        work_.resize(n * 4);
        cmyk = work_.data();
      }
      for (size_t x = 0; x < n; ++x) {
        const uint8_t* px = p + stride * x;
        for (int c = 0; c < 4; ++c) cmyk[4 * x + size_t(c)] = uint8_t(~(wide ? px[2 * c + (le ? 1 : 0)] : px[c]));
      }
      // A fifth sample is alpha when it is declared unassociated.
      if (!wide && s > 4 && alpha && !v.ExtraSamples.empty() && v.ExtraSamples[0] == 2) {
        for (size_t x = 0; x < n; ++x) alpha[x] = p[stride * x + 4];
        wroteAlpha = true;
      }
      if (destination_ != ieCMYK) convert(cmyk, kCMYK, dest, width);
      break;
    }
    case Layout::Lab8:
      // The library's one CIELab conversion (IECIELab2RGB, that of the
      // ieCIELab pixel format and of the TIFF writer's CIELab mode, through
      // IERGB2CIELab) takes L*a*b* against the D65 white of sRGB with no
      // chromatic adaptation; it is kept, so that every CIELab road of the
      // library gives the same colours. Colour managers take a TIFF's CIELab
      // as ICC's D50 Lab and adapt it to D65 (lcms2, Bradford): neutral tones
      // agree, saturated ones differ, by a mean dE of 1 on a photograph and
      // 3.3 over the whole sRGB gamut (12.6 at its edge). The same formula
      // with a D50 white and that adaptation agrees with lcms2 within 0.03 on
      // average: the white is the difference, not the rounding.
      convert(p, kCIELab, dest, width);
      break;
    case Layout::YCbCr8:
      if (v.YCbCrSubsampleH == 1) {
        convert(p, kYCbCr, dest, width);
      } else {
        // Y0 Y1 Cb Cr: two pixels sharing their chroma.
        work_.resize(n * 3 + 3);
        for (size_t x = 0; x < n; ++x) {
          const uint8_t* group = p + 4 * (x / 2);
          work_[3 * x] = group[x & 1];
          work_[3 * x + 1] = group[2];
          work_[3 * x + 2] = group[3];
        }
        convert(work_.data(), kYCbCr, dest, width);
      }
      break;
  }
  return wroteAlpha;
}

}  // namespace ie::detail::tiff
