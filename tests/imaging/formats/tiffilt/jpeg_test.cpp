// JPEG data inside TIFF files: old-style JPEG (compression 6) laid out in
// strips as the writers of the time did, decoded and compared with libjpeg's
// own decoder on the same JPEG data, and strips whose data break off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/imaging/formats/jpegfilt/fixtures.h"
#include "tests/imaging/formats/tiffilt/tiff_bytes.h"

namespace {

using namespace tifftest;
using jpegtest::Image;

// How the old-style JPEG file is laid out.
struct Layout {
  int rowsPerStrip = 32;
  int sampling = 2;  // luminance sampling as the encoder takes it: 2 for 1 x 1, 1 for 2 x 2
  // The Huffman tables, in one segment, begin strip 0 rather than end the
  // interchange stream; each strip then begins with its own scan header.
  bool tablesInFirstStrip = false;
  int padding = 0;  // zero bytes after the interchange stream
  // Strip Short holds the coded data of its first DataRows rows only
  // (none with 0: its offset lies beyond the file).
  int shortStrip = -1, dataRows = 0;
  // The scan header ends its spectral selection at 0 where a sequential
  // decoder takes all 64 coefficients: libjpeg warns of it, and decodes.
  bool sosWarning = false;
};

// Rows First to First + Rows of Picture (the last row repeated below it) as a picture of their own.
std::unique_ptr<TIEBitmap> rowsOf(TIEBitmap& picture, int first, int rows) {
  auto part = std::make_unique<TIEBitmap>(picture.GetWidth(), rows, ie24RGB);
  for (int y = 0; y < rows; ++y)
    std::memcpy(part->GetScanline(y), picture.GetScanline(std::min(first + y, picture.GetHeight() - 1)),
                size_t(picture.GetWidth()) * 3);
  return part;
}

// The marker segments of a JPEG stream up to its scan header: (offset, length with the marker).
std::vector<std::pair<size_t, size_t>> segmentsOf(const Bytes& jpeg) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
    const size_t length = 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    out.emplace_back(at, length);
    if (jpeg[at + 1] == 0xDA) break;
    at += length;
  }
  return out;
}

// An old-style JPEG TIFF of Picture: each strip's rows are coded alone (their
// DC prediction starts afresh, as at a restart marker) with the tables all
// strips share. The interchange stream holds the tables and the frame header
// of the whole image; strip 0 begins with the scan header and the later
// strips hold their coded data alone, so that each needs strip 0's first
// segment to be read. Each strip's rows as a JPEG file of their own go into
// Strips, for the oracle.
struct OldJpeg {
  Bytes file;
  std::vector<Bytes> strips;
};
OldJpeg oldStyleJpeg(TIEBitmap& picture, const Layout& layout) {
  const int width = picture.GetWidth(), height = picture.GetHeight(), rowsPerStrip = layout.rowsPerStrip;
  ie::detail::jpeg::EncodeOptions options;
  options.quality = 90;
  options.chromaSubsampling = layout.sampling;
  OldJpeg out;
  for (int y = 0; y < height; y += rowsPerStrip) {
    const bool cut = int(out.strips.size()) == layout.shortStrip;
    std::unique_ptr<TIEBitmap> part = rowsOf(picture, y, cut ? std::max(layout.dataRows, 1) : std::min(rowsPerStrip, height - y));
    out.strips.push_back(jpegtest::encode(*part, options));
  }
  // Strip 0's segments: SOI's successors up to the scan header, which comes last.
  const Bytes& first = out.strips[0];
  Bytes head = {0xFF, 0xD8}, tables = {0xFF, 0xC4, 0, 0};
  for (auto [at, length] : segmentsOf(first)) {
    const uint8_t marker = first[at + 1];
    if (marker == 0xDA) break;
    if (marker == 0xC4 && layout.tablesInFirstStrip)
      tables.insert(tables.end(), first.begin() + long(at + 4), first.begin() + long(at + length));
    else
      head.insert(head.end(), first.begin() + long(at), first.begin() + long(at + length));
    if (marker == 0xC0) {  // the frame is the whole image's
      head[head.size() - length + 5] = uint8_t(height >> 8);
      head[head.size() - length + 6] = uint8_t(height);
    }
  }
  tables[2] = uint8_t((tables.size() - 2) >> 8);
  tables[3] = uint8_t(tables.size() - 2);
  head.insert(head.end(), size_t(layout.padding), 0);

  TiffBytes t;
  const uint32_t headAt = t.blob(head);
  std::vector<uint32_t> offsets, counts;
  for (size_t i = 0; i < out.strips.size(); ++i) {
    Bytes s = out.strips[i];
    const auto [scan, scanLength] = segmentsOf(s).back();
    if (layout.sosWarning) s[scan + 5 + 2 * size_t(s[scan + 4]) + 1] = 0;  // Se, after Ns and the components
    const bool withScan = i == 0 || layout.tablesInFirstStrip;
    Bytes strip = i == 0 && layout.tablesInFirstStrip ? tables : Bytes{};
    strip.insert(strip.end(), s.begin() + long(withScan ? scan : scan + scanLength), s.end() - 2);  // no EOI
    const bool missing = int(i) == layout.shortStrip && layout.dataRows == 0;
    offsets.push_back(missing ? 1u << 30 : t.blob(strip));
    counts.push_back(uint32_t(strip.size()));
  }
  t.first(t.ifd({t.longs(256, {uint32_t(width)}), t.longs(257, {uint32_t(height)}), t.shorts(258, {8, 8, 8}),
                 t.shorts(259, {6}), t.shorts(262, {6}), t.longs(273, offsets), t.shorts(277, {3}),
                 t.longs(278, {uint32_t(rowsPerStrip)}), t.longs(279, counts), t.longs(513, {headAt}),
                 t.longs(514, {uint32_t(head.size())})}));
  out.file = t.bytes();
  return out;
}

// What libjpeg's own decoder gives for each strip's rows, the strips stacked
// and cut to Height rows; the rows a strip lacks are left 0.
Image stacked(const OldJpeg& o, int width, int height, int rowsPerStrip) {
  Image all{width, height, 3, Bytes(size_t(width) * size_t(height) * 3)};
  for (size_t i = 0; i < o.strips.size(); ++i) {
    const Image strip = jpegtest::djpeg(o.strips[i], 1);
    const int top = int(i) * rowsPerStrip;
    for (int y = 0; y < std::min(strip.height, rowsPerStrip) && top + y < height; ++y)
      std::memcpy(all.samples.data() + size_t(top + y) * size_t(width) * 3, strip.at(0, y), size_t(width) * 3);
  }
  return all;
}

// The largest difference between the rows From to To of two images.
int rowsDiffer(const Image& a, const Image& b, int from, int to) {
  int most = 0;
  for (int y = from; y < to; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])));
  return most;
}

// Strips after the first read with strip 0's first segment: the scan header,
// or the tables where the strips bring their own scan headers. Each strip's
// rows come out as libjpeg gives them for its data, the last strip's 8 rows
// included.
TEST(TiffOldJpeg, StripsDecodeAsLibjpegDecodesTheirData) {
  if (!jpegtest::haveDjpeg()) GTEST_SKIP() << "djpeg missing";
  std::unique_ptr<TIEBitmap> picture(jpegtest::makePicture(40, 72));
  const struct {
    const char* name;
    Layout layout;
    int tolerance;  // at each strip's last two rows
  } kCases[] = {
      {"1 x 1 sampling", {}, 0},
      {"tables in strip 0", {.tablesInFirstStrip = true}, 0},
      {"interchange stream padded", {.padding = 1}, 0},
      // The smoothing of subsampled colour looks into the next strip's rows,
      // which this strip's data do not hold.
      {"2 x 2 sampling", {.sampling = 1}, 48},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const OldJpeg o = oldStyleJpeg(*picture, c.layout);
    Read r = readTiff(o.file);
    ASSERT_TRUE(r.ok) << r.reason;
    ASSERT_EQ(r.bitmap->GetWidth(), 40);
    ASSERT_EQ(r.bitmap->GetHeight(), 72);
    const Image ours = jpegtest::fromBitmap(*r.bitmap), theirs = stacked(o, 40, 72, 32);
    for (int top = 0; top < 72; top += 32) {
      SCOPED_TRACE(top);
      const int bottom = std::min(top + 32, 72);
      EXPECT_EQ(rowsDiffer(ours, theirs, top, bottom - 2), 0);
      EXPECT_LE(rowsDiffer(ours, theirs, bottom - 2, bottom), c.tolerance);
    }
  }
}

// A strip whose data end after more than half its rows is kept, the rows it
// holds as they are; one that ends at half or sooner, or is missing, fails
// the read with the strip named rather than show a band of rows the decoder
// made up as the picture.
TEST(TiffOldJpeg, AStripThatBreaksOffInItsFirstHalfFailsTheRead) {
  if (!jpegtest::haveDjpeg()) GTEST_SKIP() << "djpeg missing";
  std::unique_ptr<TIEBitmap> picture(jpegtest::makePicture(40, 72));
  const char* const brokenOff = "TIFF: the old-style JPEG data of strip 1 break off within the first half of its 32 rows";
  const struct {
    const char* name;
    Layout layout;
    const char* reason;  // nullptr: read
  } kCases[] = {
      {"24 of 32 rows", {.shortStrip = 1, .dataRows = 24}, nullptr},
      {"24 of 32 rows, 2 x 2 sampling", {.sampling = 1, .shortStrip = 1, .dataRows = 24}, nullptr},
      {"16 of 32 rows", {.shortStrip = 1, .dataRows = 16}, brokenOff},
      {"8 of 32 rows", {.shortStrip = 1, .dataRows = 8}, brokenOff},
      {"16 of 32 rows, 2 x 2 sampling", {.sampling = 1, .shortStrip = 1, .dataRows = 16}, brokenOff},
      {"strip 1 missing", {.shortStrip = 1, .dataRows = 0}, brokenOff},
      {"strip 0 missing", {.shortStrip = 0, .dataRows = 0}, "TIFF: JPEG: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const OldJpeg o = oldStyleJpeg(*picture, c.layout);
    Read r = readTiff(o.file);
    if (refusedAsExpected(r, c.reason)) continue;
    const Image ours = jpegtest::fromBitmap(*r.bitmap), theirs = stacked(o, 40, 72, 32);
    EXPECT_EQ(rowsDiffer(ours, theirs, 0, 30), 0);
    EXPECT_EQ(rowsDiffer(ours, theirs, 32, 32 + c.layout.dataRows - 2), 0);
    EXPECT_EQ(rowsDiffer(ours, theirs, 64, 70), 0);
  }
}

// A strip with a warning of libjpeg's other than that its data ran out (the
// scan header's spectral selection, which a sequential decoder overlooks) is
// read as its data give it; cut short, it is kept or refused by how far its
// data reach, as any strip.
TEST(TiffOldJpeg, OnlyDataThatRunOutCountAsBrokenOff) {
  if (!jpegtest::haveDjpeg()) GTEST_SKIP() << "djpeg missing";
  std::unique_ptr<TIEBitmap> picture(jpegtest::makePicture(40, 72));
  const struct {
    const char* name;
    Layout layout;
    int rows;            // rows of the picture that come from its data
    const char* reason;  // nullptr: read
  } kCases[] = {
      {"one strip with all its rows", {.rowsPerStrip = 72, .sosWarning = true}, 72, nullptr},
      {"one strip, three quarters of its rows", {.rowsPerStrip = 72, .shortStrip = 0, .dataRows = 56, .sosWarning = true},
       56, nullptr},
      {"one strip, a quarter of its rows", {.rowsPerStrip = 72, .shortStrip = 0, .dataRows = 16, .sosWarning = true}, 0,
       "TIFF: the old-style JPEG data of strip 0 break off within the first half of its 72 rows"},
      {"strips of subsampled colour", {.sampling = 1, .sosWarning = true}, 72, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const OldJpeg o = oldStyleJpeg(*picture, c.layout);
    Read r = readTiff(o.file);
    if (refusedAsExpected(r, c.reason)) continue;
    const Image ours = jpegtest::fromBitmap(*r.bitmap), theirs = stacked(o, 40, 72, c.layout.rowsPerStrip);
    // The last two rows of a strip of subsampled colour are smoothed with rows its data do not hold.
    for (int top = 0; top < c.rows; top += c.layout.rowsPerStrip)
      EXPECT_EQ(rowsDiffer(ours, theirs, top, std::min(top + c.layout.rowsPerStrip, c.rows) - 2), 0) << top;
  }
}

// Where the values of Tag lie in a little-endian file's first directory (0: no such tag).
uint32_t valuesAt(const Bytes& file, uint16_t tag) {
  const auto u16 = [&](size_t at) { return uint32_t(file[at] | file[at + 1] << 8); };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const uint32_t dir = u32(4);
  for (uint32_t i = 0; i < u16(dir); ++i)
    if (u16(dir + 2 + 12 * i) == tag) return u32(dir + 2 + 12 * i + 8);
  return 0;
}

// A file cut within its StripOffsets or StripByteCounts array, the strips' data whole before it, is
// refused with that reason. Its interchange stream holds the tables alone: taken with what follows it
// as the one JPEG stream of a file that has no strips, it gave a wrong picture, read as a success.
TEST(TiffOldJpeg, StripArraysCutShortAreRefusedWithTheirReason) {
  std::unique_ptr<TIEBitmap> picture(jpegtest::makePicture(40, 72));
  const OldJpeg o = oldStyleJpeg(*picture, {.rowsPerStrip = 8});  // 9 strips: arrays of 36 bytes
  ASSERT_TRUE(readTiff(o.file).ok);
  const struct {
    uint16_t tag;
    const char* name;
  } kCases[] = {{273, "StripOffsets"}, {279, "StripByteCounts"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const uint32_t at = valuesAt(o.file, c.tag);
    ASSERT_GT(at, 0u);
    const Bytes cut(o.file.begin(), o.file.begin() + at + 10);
    Read r = readTiff(cut);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, std::string("TIFF: the ") + c.name + " array (9 values, 36 bytes at offset " +
                            std::to_string(at) + ") runs past the end of the " + std::to_string(cut.size()) +
                            "-byte file");
    // Its parameters are still there to read.
    Read params = readTiff(cut, 0, true);
    EXPECT_TRUE(params.ok) << params.reason;
    EXPECT_EQ(params.params->Width, 40);
  }
}

}  // namespace
