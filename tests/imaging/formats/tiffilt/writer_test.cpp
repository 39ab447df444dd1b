// TIFF writer: images of every pixel format through every compression read
// back with the same pixels, here and through libtiff's tools; the layout
// rules (strips, tags, normalisation), pages linked into existing files, EXIF
// blocks, and failures that stop the writer.
#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/core/ravovirov/streams.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt/internal.h"
#include "tests/imaging/formats/netpbm_oracle.h"
#include "tests/imaging/formats/tiffilt/tiff_bytes.h"

namespace {

using namespace tifftest;

// One row of the table that both round-trip tests walk: imageFor() turns it into pixels and
// setRecordOf() into the writer's settings. The photometric stays 2 even for bilevel, grey and
// palette rows, so those rows also rely on the writer choosing a fitting one.
struct Case {
  const char* name;
  TIEPixelFormat format;
  int32_t samples, bits;  // the record's SamplesPerPixel and BitsPerSample
  uint8_t compression;    // the record's TIFFCompression
  int tolerance;          // 0: exact; lossy cases get a smooth image
  TIEPixelFormat native;  // the format read back with NativePixelFormat
  uint8_t photometric = 2;
};

std::unique_ptr<TIEBitmap> imageFor(const Case& c) {
  // At 47 pixels a one-bit row takes 6 bytes with one bit unused, and a four-bit row ends in the
  // middle of a byte.
  if (c.tolerance == 0) return makeImage(47, 33, c.format);  // odd sizes expose row padding
  // The ramps stay below 256 (at most 40 + 47 * 3 = 181 and 60 + 31 * 4 = 184), so no value wraps
  // into a hard edge that lossy coding would blur. The format is fixed to 24-bit RGB, so a row
  // with a tolerance has to use that format.
  auto smooth = makeImage(48, 32, ie24RGB);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) smooth->SetPixelRGB(x, y, IEMakeRGB(uint8_t(40 + x * 3), uint8_t(60 + y * 4), 128));
  return smooth;
}

// The case's samples, bits, compression and photometric into the record the writer reads.
void setRecordOf(const Case& c, TIOParamsVals& params) {
  params.SamplesPerPixel = c.samples;
  params.BitsPerSample = c.bits;
  params.TIFFCompression = c.compression;
  params.TIFFPhotometric = c.photometric;
}

// Compression numbers are the record's own, not those of the file's tag 259: uncompressed is 0
// here and 1 there. The native format differs from the image's own where the page is stored in
// another layout: a palette in 4 bits, or a one-bit or grey image written as three samples, comes
// back as ie24RGB.
const Case kCases[] = {
    {"RGB", ie24RGB, 3, 8, 0, 0, ie24RGB},
    {"RGB LZW with predictor", ie24RGB, 3, 8, 5, 0, ie24RGB},
    {"RGB PackBits", ie24RGB, 3, 8, 8, 0, ie24RGB},
    {"RGB Deflate", ie24RGB, 3, 8, 9, 0, ie24RGB},
    {"RGB Adobe Deflate", ie24RGB, 3, 8, 10, 0, ie24RGB},
    {"RGB JPEG", ie24RGB, 3, 8, 7, 6, ie24RGB},
    {"RGB old-style JPEG", ie24RGB, 3, 8, 6, 6, ie24RGB},
    {"bilevel", ie1g, 1, 1, 0, 0, ie1g},
    {"bilevel Modified Huffman", ie1g, 1, 1, 1, 0, ie1g},
    {"bilevel Group 3", ie1g, 1, 1, 2, 0, ie1g},
    {"bilevel Group 3 2-D", ie1g, 1, 1, 3, 0, ie1g},
    {"bilevel Group 4", ie1g, 1, 1, 4, 0, ie1g},
    {"bilevel LZW", ie1g, 1, 1, 5, 0, ie1g},
    {"bilevel Deflate", ie1g, 1, 1, 9, 0, ie1g},
    {"grey", ie8g, 1, 8, 0, 0, ie8g},
    {"grey LZW", ie8g, 1, 8, 5, 0, ie8g},
    {"grey 16", ie16g, 1, 16, 0, 0, ie16g},
    {"palette", ie8p, 1, 8, 0, 0, ie8p},
    {"palette in 4 bits", ie8p, 1, 4, 8, 0, ie24RGB},
    {"RGB 48", ieRGB48, 3, 16, 5, 0, ieRGB48},
    {"CMYK", ieCMYK, 4, 8, 9, 0, ieCMYK},
    {"1-bit image as RGB", ie1g, 3, 8, 0, 0, ie24RGB},
    {"grey image as RGB", ie8g, 3, 8, 8, 0, ie24RGB},
    // The core's RGB to CIELab formula scales L by 2.5, its inverse by 2.55.
    {"CIELab", ie24RGB, 3, 8, 0, 8, ie24RGB, 7},
};

TEST(TiffWriter, EveryFormatAndCompressionReadsBack) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto image = imageFor(c);
    TIOParamsVals params(nullptr);
    setRecordOf(c, params);
    Written w = writeTiff(image.get(), params);
    ASSERT_TRUE(w.ok) << ie::detail::tiff::lastFailure();
    EXPECT_EQ(w.pages, 1);
    // This read keeps the native pixel format, so the format itself can be checked; the plain read
    // below only has to give the same colours.
    Read back = readTiff(w.file, 0, false, true);
    ASSERT_TRUE(back.ok) << back.reason;
    EXPECT_EQ(back.bitmap->GetPixelFormat(), c.native);
    EXPECT_TRUE(samePixels(*image, *back.bitmap, c.tolerance));
    Read plain = readTiff(w.file);
    ASSERT_TRUE(plain.ok) << plain.reason;
    EXPECT_TRUE(samePixels(*image, *plain.bitmap, c.tolerance));
  }
}

// libtiff reads every file without a warning, and its uncompressed copy
// decodes to the same pixels here.
TEST(TiffWriter, LibtiffReadsEveryFileWithoutComplaint) {
  if (!haveTiffTools()) GTEST_SKIP() << "libtiff-tools is not installed";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto image = imageFor(c);
    TIOParamsVals params(nullptr);
    setRecordOf(c, params);
    // The text, page number, XMP and IPTC values add tags to each file, so the tools judge those
    // entries as well as the image data.
    params.TIFFDocumentName = "document";
    params.TIFFPageName = "page one";
    params.TIFFPageNumber = 0, params.TIFFPageCount = 1;
    params.XMPInfo = "<x:xmpmeta/>";
    const char iptc[] = {28, 2, 5, 0, 5, 't', 'i', 't', 'l', 'e'};
    params.IPTCInfo.LoadFromBuffer(iptc, sizeof iptc);
    Written w = writeTiff(image.get(), params);
    ASSERT_TRUE(w.ok);
    std::string complaints;
    // With -D tiffinfo also decompresses the image data, so complaints from the codecs show up
    // along with those about tags.
    EXPECT_TRUE(runTool("tiffinfo", "-D", w.file, complaints)) << complaints;
    // libtiff warns about every old-style JPEG file, whoever wrote it.
    if (c.compression == 6 && complaints.rfind("OJPEGSetupDecode: Warning, Deprecated", 0) == 0)
      complaints.erase(0, complaints.find('\n') + 1);
    EXPECT_EQ(complaints, "");
    EXPECT_TRUE(runTool("tiffdump", "", w.file, complaints)) << complaints;
    EXPECT_EQ(complaints, "");
    if (c.compression == 6) continue;  // libtiff copies old-style JPEG only as raw strips
    Bytes copy;
    ASSERT_TRUE(runTool("tiffcp", "-c none", w.file, complaints, &copy)) << complaints;
    EXPECT_EQ(complaints, "");
    Read back = readTiff(copy);
    ASSERT_TRUE(back.ok) << back.reason;
    // The copy holds libtiff's decoding of the JPEG data, not this reader's, so that row's
    // tolerance grows from 6 to 14. Other rows keep their own.
    EXPECT_TRUE(samePixels(*image, *back.bitmap, c.tolerance + (c.compression == 7 ? 8 : 0)));
  }
}

TEST(TiffWriter, NormalisationOfTheRecord) {
  // A 24-bit image saved with fax compression is stored uncompressed.
  {
    auto image = makeImage(9, 4, ie24RGB);
    TIOParamsVals p(nullptr);
    p.TIFFCompression = 4;
    Written w = writeTiff(image.get(), p);
    ASSERT_TRUE(w.ok);
    // Indexing a missing tag creates an empty Field, so an absent entry fails the comparison
    // instead of crashing. Here tag 259 of 1 means no compression and tag 262 of 2 means RGB.
    EXPECT_EQ(fieldsOf(w.file)[259].values, std::vector<int64_t>{1});
    EXPECT_EQ(fieldsOf(w.file)[262].values, std::vector<int64_t>{2});
  }
  // Two-colour art saved as one bit: the darker colour is black.
  {
    auto image = makeImage(10, 3, ie24RGB);
    // The first four columns get the darker colour, so (0, 0) must come back black and (9, 2)
    // white, although neither source colour is close to grey.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 10; ++x) image->SetPixelRGB(x, y, x < 4 ? IEMakeRGB(200, 30, 30) : IEMakeRGB(250, 250, 90));
    TIOParamsVals p(nullptr);
    p.BitsPerSample = p.SamplesPerPixel = 1;
    Written w = writeTiff(image.get(), p);
    ASSERT_TRUE(w.ok);
    auto f = fieldsOf(w.file);
    EXPECT_EQ(f[258].values, std::vector<int64_t>{1});
    Read back = readTiff(w.file);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.bitmap->GetPixelFormat(), ie1g);
    EXPECT_EQ(back.bitmap->GetPixelAsRGB(0, 0), IEMakeRGB(0, 0, 0));
    EXPECT_EQ(back.bitmap->GetPixelAsRGB(9, 2), IEMakeRGB(255, 255, 255));
  }
  // A grey image asked as one sample becomes BlackIsZero; a coloured one a palette.
  {
    auto grey = makeImage(6, 2, ie8g), colour = makeImage(6, 2, ie24RGB);
    TIOParamsVals p(nullptr), q(nullptr);
    p.SamplesPerPixel = q.SamplesPerPixel = 1;
    p.TIFFCompression = q.TIFFCompression = 4;  // not kept for a palette or grey page
    Written a = writeTiff(grey.get(), p), b = writeTiff(colour.get(), q);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(fieldsOf(a.file)[262].values, std::vector<int64_t>{1});
    EXPECT_EQ(fieldsOf(b.file)[262].values, std::vector<int64_t>{3});
    // The map holds 256 reds, 256 greens and 256 blues, 768 values in all, however few colours the
    // 6 x 2 image has.
    EXPECT_EQ(fieldsOf(b.file)[320].count, 3u * 256) << "a colour map of 2^BitsPerSample entries";
    EXPECT_EQ(fieldsOf(b.file)[259].values, std::vector<int64_t>{1});
    // This looks at the caller's record, not the file: the writer's choice of photometric shows up
    // in the params passed in, which matters when one record is reused for several pages.
    EXPECT_EQ(q.TIFFPhotometric, 3);
  }
}

TEST(TiffWriter, PalettePagesHoldTheQuantizersColours) {
  // Red follows x and green follows y without wrapping, so all 61 * 37 = 2257 pixels differ in
  // colour and neither 256 nor 16 palette entries can hold them exactly.
  TIEBitmap gradient(61, 37, ie24RGB);
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 61; ++x) gradient.SetPixelRGB(x, y, IEMakeRGB(uint8_t(40 + x * 3), uint8_t(60 + y * 4), uint8_t(128 + x - y)));
  // Nine colours spread over a 256-entry palette: they fit a 4-bit page.
  TIEBitmap spread(13, 7, ie8p);
  for (int i = 0; i < 256; ++i) spread.SetPaletteColor(i, IEMakeRGB(uint8_t(i), uint8_t(255 - i), uint8_t(i * 5)));
  // The indices are 0, 29, 58 and so on up to 8 * 29 = 232, so nearly all of them are too large
  // for four bits and the writer has to renumber them.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) spread.SetPixel8(x, y, uint8_t((x + y) % 9 * 29));
  const struct {
    const char* name;
    TIEBitmap* image;
    int32_t bits;
  } kCases[] = {{"gradient at 8 bits", &gradient, 8}, {"gradient at 4 bits", &gradient, 4}, {"spread palette at 4 bits", &spread, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p(nullptr);
    p.SamplesPerPixel = 1;
    p.BitsPerSample = c.bits;
    Written w = writeTiff(c.image, p);
    ASSERT_TRUE(w.ok) << ie::detail::tiff::lastFailure();
    EXPECT_EQ(fieldsOf(w.file)[262].values, std::vector<int64_t>{3});
    Read back = readTiff(w.file);
    ASSERT_TRUE(back.ok) << back.reason;
    const oracle::Image got = oracle::fromBitmap(*back.bitmap, false);
    // The spread image must survive unchanged because its nine colours fit in 16 entries. The
    // gradient cannot, so it is compared with the oracle's reduction to 1 << bits colours, 256 or
    // 16, rather than with its source.
    if (c.image == &spread)
      EXPECT_EQ(oracle::maxDifference(got, oracle::fromBitmap(spread, false)), 0);
    else
      EXPECT_EQ(oracle::maxDifference(got, oracle::quantized(gradient, 1 << c.bits)), 0);
  }
}

TEST(TiffWriter, AlphaIsAFourthSampleWhereTheCompressionKeepsIt) {
  auto image = makeImage(7, 5, ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) image->SetAlpha(x, y, uint8_t(x * 40));
  image->GetAlphaChannel()->Full = false;
  // The same image goes through both compressions, so the difference in sample count comes from
  // the compression alone.
  for (uint8_t compression : {uint8_t(9), uint8_t(5)}) {
    SCOPED_TRACE(int(compression));
    TIOParamsVals p(nullptr);
    p.TIFFCompression = compression;
    Written w = writeTiff(image.get(), p);
    ASSERT_TRUE(w.ok);
    auto f = fieldsOf(w.file);
    if (compression == 9) {
      EXPECT_EQ(f[277].values, std::vector<int64_t>{3}) << "Deflate drops the alpha channel";
      EXPECT_EQ(f.count(338), 0u);
      continue;
    }
    EXPECT_EQ(f[277].values, std::vector<int64_t>{4});
    EXPECT_EQ(f[258].values, (std::vector<int64_t>{8, 8, 8, 8}));
    EXPECT_EQ(f[338].values, std::vector<int64_t>{2}) << "unassociated: the colours are not premultiplied";
    // The same compression without alpha is the table's "RGB LZW with predictor" row, so the
    // fourth sample is what makes the difference.
    EXPECT_EQ(f.count(317), 0u) << "no predictor with alpha";
    Read back = readTiff(w.file);
    ASSERT_TRUE(back.ok);
    ASSERT_TRUE(back.mask);
    EXPECT_TRUE(samePixels(*image, *back.bitmap));
    // Alpha varies only with x, from 0 to 6 * 40 = 240, so the last row is enough to show that the
    // mask lines up with the columns.
    for (int x = 0; x < 7; ++x) EXPECT_EQ(back.mask->GetPixel(x, 4), x * 40);
  }
}

TEST(TiffWriter, StripsOfAboutHalfAMegabyte) {
  // At 200 rows of 3,000 bytes a full strip holds 600,000 bytes. 1000 rows fill five strips
  // exactly, 1001 leave a single row for a sixth, and 3 rows make one strip whose RowsPerStrip is
  // the image height.
  const struct { int rows; size_t strips; int64_t rowsPerStrip; } kPlans[] = {{1000, 5, 200}, {1001, 6, 200}, {3, 1, 3}};
  for (const auto& plan : kPlans) {
    SCOPED_TRACE(plan.rows);
    TIEBitmap image(1000, plan.rows, ie24RGB);  // rows of 3,000 bytes
    image.Fill(0);
    TIOParamsVals p(nullptr);
    Written w = writeTiff(&image, p);
    ASSERT_TRUE(w.ok);
    auto f = fieldsOf(w.file);
    EXPECT_EQ(f[273].count, plan.strips);
    EXPECT_EQ(f[279].count, plan.strips);
    EXPECT_EQ(f[278].values, std::vector<int64_t>{plan.rowsPerStrip});
    // With one strip, the offset and the byte count are single LONGs that fit in their entries, so
    // the count reads back directly: 3000 * 3 = 9000.
    if (plan.strips == 1) {
      EXPECT_EQ(f[273].type, 4);
      EXPECT_EQ(f[279].values, std::vector<int64_t>{3000 * plan.rows}) << "in the entry itself";
    }
  }
}

TEST(TiffWriter, PackBitsRuns) {
  // A header n from 0 to 127 precedes n + 1 literal bytes, and a negative n repeats the next byte
  // 1 - n times. Ten sevens therefore give -9 7. The three twos between literals stay literal,
  // since splitting them out would also take 6 bytes. Of 130 fives, 128 become -127 5 and the
  // remaining two a literal.
  const struct { Bytes row; Bytes coded; } kRows[] = {
      {{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 1, 2, 3}, {uint8_t(-9), 7, 2, 1, 2, 3}},
      {{1, 2, 2, 2, 3}, {4, 1, 2, 2, 2, 3}},
      {{}, {}},
      {Bytes(130, 5), {uint8_t(-127), 5, 1, 5, 5}},
  };
  for (const auto& r : kRows) {
    Bytes out;
    ie::detail::tiff::IETIFFPackBitsEncode(r.row.data(), int64_t(r.row.size()), out);
    EXPECT_EQ(out, r.coded);
  }
  Bytes literal(300);
  // Neighbours differ by 7 modulo 256, so there is no run and the output is purely literal.
  for (size_t i = 0; i < literal.size(); ++i) literal[i] = uint8_t(i * 7);
  Bytes out;
  ie::detail::tiff::IETIFFPackBitsEncode(literal.data(), int64_t(literal.size()), out);
  // The 300 bytes split into 128 + 128 + 44 with one header each, so the headers sit at 0, 129 and
  // 258 and the last one is 44 - 1 = 43.
  ASSERT_EQ(out.size(), 300u + 3);
  EXPECT_EQ(out[0], 127) << "literals of at most 128 bytes";
  EXPECT_EQ(out[129], 127);
  EXPECT_EQ(out[258], 300 - 256 - 1);
}

TEST(TiffWriter, PagesAreLinkedWhereTheIndexSays) {
  // Each shade repeats one byte in all three channels, so checking green alone identifies the
  // page.
  auto page = [](int shade) {
    auto b = makeImage(5, 3, ie24RGB);
    b->Fill(double(shade));
    return b;
  };
  TIOParamsVals p(nullptr);
  Written file = writeTiff(page(0x101010).get(), p);
  for (int i = 1; i < 3; ++i) {
    // The index equals the number of pages already in the file, so each of these writes appends.
    p.SetImageIndex(i);
    // The result is complete before it is assigned, so the previous file can serve as the input
    // here.
    file = writeTiff(page(0x101010 * (i + 1)).get(), p, &file.file);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.pages, i + 1);
  }
  // Inserted before page 1: page 0 links to it, it links on to the old page 1.
  p.SetImageIndex(1);
  Written four = writeTiff(page(0x808080).get(), p, &file.file);
  ASSERT_TRUE(four.ok);
  EXPECT_EQ(four.pages, 4);
  // Page 1 is now the inserted 0x80, and the old pages 1 and 2 have moved to 2 and 3.
  const int expected[] = {0x10, 0x80, 0x20, 0x30};
  for (int i = 0; i < 4; ++i) {
    Read r = readTiff(four.file, i);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.pages, 4);
    EXPECT_EQ(r.bitmap->GetPixelAsRGB(2, 1).g, expected[i]) << "page " << i;
  }
  // An index beyond the chain appends at the end.
  p.SetImageIndex(10);
  Written five = writeTiff(page(0xF0F0F0).get(), p, &four.file);
  EXPECT_EQ(five.pages, 5);
  EXPECT_EQ(readTiff(five.file, 4).bitmap->GetPixelAsRGB(0, 0).g, 0xF0);
}

TEST(TiffWriter, PagesAreNotAddedToFilesThatCannotTakeThem) {
  TiffBytes looped;
  // Both directories exist before either is linked, because link() needs the offsets that ifd()
  // returns. The result is a chain from a to b and back to a.
  const uint32_t a = looped.ifd({looped.shorts(256, {1})}), b = looped.ifd({looped.shorts(256, {1})});
  looped.first(a);
  looped.link(a, b);
  looped.link(b, a);
  TiffBytes beyond;
  // The only directory names a next page at 0x7FFFFFF0, far past the end of this small file.
  beyond.first(beyond.ifd({beyond.shorts(256, {1})}, 0x7FFFFFF0));
  const struct { const char* name; Bytes file; const char* reason; } kFiles[] = {
      {"big-endian", TiffBytes(true).bytes(), "little-endian"},
      {"not a TIFF", Bytes(16, 'x'), "little-endian"},
      {"pages in a loop", looped.bytes(), "link back"},
      {"a page beyond the end", beyond.bytes(), "beyond the end"},
  };
  auto image = makeImage(3, 3, ie24RGB);
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    TIOParamsVals p(nullptr);
    // Index 5 is more than any of these files has pages, so the writer must follow the chain until
    // it meets the loop or the bad offset.
    p.SetImageIndex(5);
    Written w = writeTiff(image.get(), p, &f.file);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.pages, 0);
    EXPECT_EQ(w.file, f.file) << "the file is left as it was";
    EXPECT_NE(ie::detail::tiff::lastFailure().find(f.reason), std::string::npos) << ie::detail::tiff::lastFailure();
  }
}

// A stream that takes only so many bytes.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t room) : room_(room) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    // The limit applies to the position, not to the total written, so bytes inside the room can be
    // rewritten. With room 100 at position 90, a write of 30 takes 10; from position 100 on it
    // takes none. The caller learns of it only from the returned count.
    const int64_t n = std::clamp<int64_t>(room_ - Position(), 0, Count);
    return n > 0 ? TMemoryStream::Write(Buffer, n) : 0;
  }

 private:
  int64_t room_;
};

TEST(TiffWriter, AShortWriteStopsTheWriter) {
  auto image = makeImage(40, 40, ie24RGB);
  for (uint8_t compression : {uint8_t(0), uint8_t(5), uint8_t(8), uint8_t(9), uint8_t(7)}) {
    TIOParamsVals whole(nullptr);
    whole.TIFFCompression = compression;
    // A full write first gives the size from which the cut points below are derived.
    const int64_t size = int64_t(writeTiff(image.get(), whole).file.size());
    // Room 4 ends inside the 8-byte header, half the size ends partway through the file, and size
    // - 1 loses just the last byte.
    for (int64_t room : {int64_t(4), size / 2, size - 1}) {
      SCOPED_TRACE(testing::Message() << int(compression) << " " << room);
      ShortStream stream(room);
      TIOParamsVals p(nullptr);
      p.TIFFCompression = compression;
      bool aborted = false;
      TIEProgressContext progress;
      progress.AbortFlag = &aborted;
      EXPECT_EQ(IEWriteTIFF(stream, false, image.get(), p, &progress), 0);
      EXPECT_TRUE(aborted);
    }
  }
}

TEST(TiffWriter, ExifBlockOfTagsAlone) {
  TIOParamsVals p(nullptr);
  p.EXIFPresent = true;
  Written w = writeTiff(nullptr, p);
  ASSERT_TRUE(w.ok);
  auto ifd0 = fieldsOf(w.file);
  EXPECT_EQ(ifd0.count(274), 1u);
  EXPECT_EQ(ifd0.count(296), 1u);
  EXPECT_EQ(ifd0.count(270), 0u);
  auto exif = fieldsOf(w.file, 0, 34665);
  // The entry must be asserted before its count is read: indexing a missing tag would create a
  // Field with count 0 and the next check would pass.
  ASSERT_EQ(exif.count(36864), 1u);
  EXPECT_EQ(exif[36864].count, 0u) << "an ExifVersion entry even when empty";
  EXPECT_EQ(exif.count(33434), 0u) << "ExposureTime was never set";
  EXPECT_EQ(ifd0.count(34853), 0u) << "no GPS directory without a GPS version";

  // Assigning the field does not mark it as set, whereas the setter does, so even a time of 0 is
  // then written, as 0/1.
  p.EXIFExposureTime = 0.5;
  EXPECT_EQ(fieldsOf(writeTiff(nullptr, p).file, 0, 34665).count(33434), 0u) << "a value alone is not enough";
  p.SetEXIFExposureTime(0);
  EXPECT_EQ(fieldsOf(writeTiff(nullptr, p).file, 0, 34665)[33434].values, (std::vector<int64_t>{0, 1}));

  // The explicit length keeps the three NULs, which would otherwise end the string after five
  // characters.
  p.EXIFUserCommentCode = std::string("ASCII\0\0\0", 8);
  p.EXIFUserComment = "abc";
  const char iptc[] = {28, 2, 5, 0, 5, 't', 'i', 't', 'l', 'e'};  // one dataset of 10 bytes
  p.IPTCInfo.LoadFromBuffer(iptc, sizeof iptc);
  const Bytes file = writeTiff(nullptr, p).file;
  // The count of 12 is the 8-byte code, the three letters and one byte more.
  EXPECT_EQ(fieldsOf(file, 0, 34665)[37510].count, 12u);
  EXPECT_EQ(fieldsOf(file).count(33723), 0u) << "page metadata only with a bitmap";
  TIEBitmap image(2, 2, ie24RGB);
  image.Fill(0);
  auto withImage = fieldsOf(writeTiff(&image, p).file);
  ASSERT_EQ(withImage.count(33723), 1u);
  Bytes built;
  p.IPTCInfo.SaveToBuffer(built, false);
  // LONGs hold four bytes each, so the count rounds up: a block of 10 bytes would take (10 + 3) /
  // 4 = 3.
  EXPECT_EQ(withImage[33723].count, (built.size() + 3) / 4) << built.size() << " bytes of IPTC as LONGs";
  EXPECT_EQ(withImage[33723].type, 4);
}

}  // namespace
