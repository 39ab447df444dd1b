// DICOM helpers: the failure slot, dictionary look-up, decimal strings,
// rescale and window of grey samples, MONOCHROME1 and RLE segments.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/formats/iedicom/internal.h"
#include "imaging/formats/packbits.h"

namespace ie::detail::dicom {
// Helpers that turn DICOM header text and raw samples into usable values. Both window functions
// work in two passes over the bitmap, in place: the first marks which raw values occur,
// windowTable then gives each of those a display level, and the second replaces the samples
// through that table. The table depends on the whole image, so no sample may be rewritten before
// the first pass ends. MONOCHROME1 inversion is a separate step that changes nothing for other
// photometrics.
VEP_FORMAT_FAILURE_SLOT_NAMED("DICOM: ")

std::string IEDICOMDictionary(uint16_t Group, uint16_t Element) {
  const uint32_t tag = uint32_t(Group) << 16 | Element;
  const DictionaryEntry* end = kDictionary + kDictionarySize;
  // The binary search needs kDictionary sorted by ascending tag, group in the high half: group
  // 0x0028, element 0x0010 is looked up as 0x00280010.
  const DictionaryEntry* it =
      std::lower_bound(kDictionary, end, tag, [](const DictionaryEntry& e, uint32_t t) { return e.tag < t; });
  if (it == end || it->tag != tag) return "xs";
  // The length is given because exactly two characters are taken, with no reliance on a
  // terminator.
  return std::string(it->vr, 2);
}

double IEDICOMParseDecimal(const std::string& Text, double Default) {
  // A value may hold several numbers parted by backslashes; the first counts, so "1.5\2.5" gives
  // 1.5. With no backslash, find returns npos and the whole text is kept.
  std::string first = Text.substr(0, Text.find('\\'));
  // NULs go before the trim, since one at the end would shield the spaces in front of it.
  first.erase(std::remove(first.begin(), first.end(), '\0'), first.end());
  first = IETrimA(first);
  if (first.empty()) return Default;
  const long double v = IEStrToFloatDefSep(first, Default);
  // Infinity, NaN and numbers too large for a double also end as Default.
  return std::isfinite(double(v)) ? double(v) : Default;
}

namespace {

// The displayed level of every stored value that occurs, by the rule of
// IEDICOMWindow16: indexed by the raw sample (Levels entries).
std::vector<uint16_t> windowTable(const std::vector<bool>& present, const PixelModule& m, int bits, bool isSigned,
                                  double full) {
  const size_t levels = present.size();
  // Bits above the stored ones are dropped: with 12 bits the mask is 0x0FFF, so raw 0xF123 and
  // 0x0123 get the same level.
  const uint32_t mask = bits >= 16 ? 0xFFFFu : (1u << bits) - 1;
  const bool windowing = m.windowCentre != -1 && m.windowWidth != -1;
  const double c = m.windowCentre, w = m.windowWidth;
  // Centre 40 and width 400 give 39.5 - 199.5 = -160 and 39.5 + 199.5 = 239.
  const double lo = std::trunc(c - 0.5 - (w - 1) / 2), hi = std::trunc(c - 0.5 + (w - 1) / 2);
  constexpr double kHuge = 1e306;  // leaves room for the lift and the stretch
  std::vector<double> value(levels, 0);
  double vmin = std::numeric_limits<double>::max();
  for (size_t r = 0; r < levels; ++r) {
    if (!present[r]) continue;
    int64_t s = int64_t(r & mask);
    // Sign extension by hand: in 12 bits, raw 0xFFF has its top bit set and becomes 4095 - 4096 =
    // -1.
    if (isSigned && bits > 0 && bits < 32 && (s >> (bits - 1)) & 1) s -= int64_t(1) << bits;
    double v = double(s) * m.slope + m.intercept;
    // A width of 1 or less makes lo at least hi, so the division by w - 1 is not reached.
    if (windowing) v = v <= lo ? 0 : v < hi ? ((v - (c - 0.5)) / (w - 1) + 0.5) * full : full;
    if (!std::isfinite(v)) v = v > 0 ? kHuge : -kHuge;
    v = std::clamp(v, -kHuge, kHuge);
    value[r] = v;
    vmin = std::min(vmin, v);
  }
  // Negative levels are lifted by the image's minimum, found before any is
  // changed: an offset that grew as the rows were walked would give one
  // stored value different levels depending on where it stands.
  const double lift = vmin < 0 ? -vmin : 0;
  double tmin = std::numeric_limits<double>::max(), tmax = -tmin;
  for (size_t r = 0; r < levels; ++r)
    if (present[r]) {
      value[r] += lift;
      tmin = std::min(tmin, value[r]);
      tmax = std::max(tmax, value[r]);
    }
  // Windowed levels are stretched too, so the lowest level present becomes 0 and the highest full:
  // with full 255, levels 100, 150 and 200 end as 0, 127 and 255.
  std::vector<uint16_t> table(levels, 0);
  for (size_t r = 0; r < levels; ++r) {
    if (!present[r]) continue;
    // One value throughout: nothing to stretch, the level is kept.
    const double t = tmax > tmin ? (value[r] - tmin) / (tmax - tmin) * full : value[r];
    // The clamp matters for an image of one value, which skips the stretch and may exceed full.
    table[r] = uint16_t(std::trunc(std::clamp(t, 0.0, full)));
  }
  return table;
}

bool isMonochrome1(const PixelModule& m) { return IEUpperCaseA(IETrimA(m.photometric)) == "MONOCHROME1"; }

}  // namespace

void IEDICOMWindow16(TIEBitmap& Bitmap, const PixelModule& Module) {
  const int w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
  std::vector<bool> present(65536, false);
  for (int y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint16_t*>(Bitmap.GetScanline(y));
    for (int x = 0; x < w; ++x) present[row[x]] = true;
  }
  // A bitsStored outside 1 to 15 is taken as 16.
  const int bits = Module.bitsStored > 0 && Module.bitsStored < 16 ? Module.bitsStored : 16;
  const std::vector<uint16_t> table = windowTable(present, Module, bits, Module.signedSamples == 1, 65535);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint16_t*>(Bitmap.GetScanline(y));
    for (int x = 0; x < w; ++x) row[x] = table[row[x]];
  }
}

void IEDICOMWindow8(TIEBitmap& Bitmap, const PixelModule& Module) {
  const int h = Bitmap.GetHeight();
  // Counts bytes, not pixels: ten 24-bit pixels are 30 bytes, and the channels share one table.
  const int used = (Bitmap.GetWidth() * Bitmap.GetBitCount() + 7) / 8;
  std::vector<bool> present(256, false);
  for (int y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap.GetScanline(y));
    for (int x = 0; x < used; ++x) present[row[x]] = true;
  }
  const bool grey = Bitmap.GetPixelFormat() == ie8g;
  // Bit depth and sign apply to ie8g alone; other formats are read as unsigned bytes.
  const int bits = grey && Module.bitsStored > 0 && Module.bitsStored < 8 ? Module.bitsStored : 8;
  const std::vector<uint16_t> table = windowTable(present, Module, bits, grey && Module.signedSamples == 1, 255);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap.GetScanline(y));
    for (int x = 0; x < used; ++x) row[x] = uint8_t(table[row[x]]);
  }
}

void IEDICOMInvertMono8(TIEBitmap& Bitmap, const PixelModule& Module) {
  if (!isMonochrome1(Module)) return;
  const int used = (Bitmap.GetWidth() * Bitmap.GetBitCount() + 7) / 8;
  for (int y = 0; y < Bitmap.GetHeight(); ++y) IEInvertBytes(Bitmap.GetScanline(y), used);
}

// Works for 16 bits because complementing both bytes of a sample equals 65535 minus it: 0x1234
// becomes 0xEDCB.
void IEDICOMInvertMono16(TIEBitmap& Bitmap, const PixelModule& Module) { IEDICOMInvertMono8(Bitmap, Module); }

size_t IEDICOMDecodeRLE(std::span<const uint8_t> In, std::span<uint8_t> Out) { return unpackBits(In, Out); }

}  // namespace ie::detail::dicom
