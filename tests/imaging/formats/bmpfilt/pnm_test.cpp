// PNM and WBMP: round trips in every writer case read back by us and by
// netpbm, netpbm's files (plain and binary) read to their pixels, sample
// scaling, comments, the token rules and malformed headers.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/formats/bmpfilt/dib.h"
#include "tests/imaging/formats/raster_fixtures.h"

namespace {

using namespace rastertest;

// What one read leaves behind, held together so that a test can look at it after the stream has
// gone: the picture, the parameters the reader filled in, how the run ended, and where it stopped
// in the file.
struct Read {
  std::unique_ptr<TIEBitmap> bmp = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>(nullptr);
  Outcome outcome;
  int64_t endPosition = 0;
};

// Wraps the bytes in a stream and lets run supply the progress context and record the outcome.
// NativePixelFormat has to be set before the call because it steers the reader. The end position
// is taken after a failed read too.
Read readPnm(const Bytes& file, bool native = false, bool wbmp = false, bool paramsOnly = false) {
  Read r;
  r.params->NativePixelFormat = native;
  TBytesStream s(file.data(), int64_t(file.size()));
  r.outcome = run([&](TIEProgressContext& p) {
    if (wbmp)
      IEReadWBMP(s, r.bmp.get(), *r.params, p, paramsOnly);
    else
      IEReadPXM(s, r.bmp.get(), *r.params, p, paramsOnly);
  });
  r.endPosition = s.Position();
  return r;
}

// A literal passed here first becomes a std::string, which ends at the first zero byte. Files that
// contain zero samples are therefore spelled as Bytes lists instead.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Writes each picture, checks magic, progress and comment, then reads the file back and compares.
// The width 45 is no multiple of 8, so a P4 row ends in a byte with only 5 pixels in it.
TEST(PnmWrite, EveryCaseReadsBack) {
  auto bw = picture(45, 17, ie1g);
  auto grey = picture(45, 17, ie8g);
  auto photo = picture(45, 17, ie24RGB);
  auto deep = picture(45, 17, ieRGB48);
  // The bits and samples go into the writer's parameters and, with the bitmap, pick the case;
  // native goes to the reader. The same 24-bit photo is written with 8 and with 16 bits per
  // sample, and both files must give back the same pixels.
  const struct {
    const char* name;
    TIEBitmap* bmp;
    int bits, samples;
    const char* magic;
    bool native;
  } kCases[] = {
      {"P4 from 1 bit", bw.get(), 1, 1, "P4", false},
      {"P5 from grey", grey.get(), 8, 1, "P5", false},
      {"P6", photo.get(), 8, 3, "P6", false},
      {"P6 at 16 bits from 8", photo.get(), 16, 3, "P6", false},
      {"P6 from 48 bits", deep.get(), 16, 3, "P6", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // New parameters for each case, or the comment added below would pile up and the count of 1
    // would fail from the second case on.
    TIOParamsVals wp(nullptr);
    wp.BitsPerSample = c.bits;
    wp.SamplesPerPixel = c.samples;
    wp.PXMComments.Add("made by a test");
    const Written w = write([&](TStream& s, TIEProgressContext& p) { IEWritePXM(s, c.bmp, wp, p); });
    ASSERT_FALSE(w.outcome.aborted) << w.outcome.reason;
    EXPECT_EQ(std::string(w.file.begin(), w.file.begin() + 2), c.magic);
    ASSERT_EQ(w.outcome.progress.back(), 100);
    Read r = readPnm(w.file, c.native);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    EXPECT_EQ(difference(*r.bmp, *c.bmp), 0);
    ASSERT_EQ(r.params->PXMComments.Count(), 1);
    EXPECT_EQ(r.params->PXMComments.Get(0), "made by a test");
    // Without native reading the 16-bit file of the photo is compared as it comes; only the 48-bit
    // case asks for full samples, so one pixel is compared here with both bytes of each sample.
    if (c.native) {
      ASSERT_EQ(r.bmp->GetPixelFormat(), ieRGB48);
      EXPECT_EQ(r.bmp->GetPixelRGB48(7, 3), c.bmp->GetPixelRGB48(7, 3));
    }
    // netpbm is an optional second reader: where the tool is missing, this check is skipped and
    // the round trip above still counts.
    if (oracle::have("pamtopam")) {
      const oracle::Image theirs = oracle::toRgb(oracle::run("pamtopam < {in} > {out}", w.file, ".pnm", ".pam"));
      EXPECT_EQ(oracle::maxDifference(rgb(*c.bmp), theirs), 0) << "netpbm";
    }
  }
}

// Pins the exact header, then two ways a write must fail: a picture no case takes, and a stream
// that fills up.
TEST(PnmWrite, HeaderAndRefusals) {
  TIEBitmap one(3, 2, ie24RGB);
  one.Fill(0);
  TIOParamsVals wp(nullptr);
  wp.PXMComments.Add("a");
  wp.PXMComments.Add("b");
  const Written w = write([&](TStream& s, TIEProgressContext& p) { IEWritePXM(s, &one, wp, p); });
  // The 21 characters are the whole header: 4 for the magic line, 4 for the first comment, 1 for
  // the empty line between comments, 4 for the second and 8 for the size and maxval.
  EXPECT_EQ(std::string(w.file.begin(), w.file.begin() + 21), "P6 \n# a\n\n# b\n3 2 255\n");

  // 16-bit grey fits none of the cases: refused, not an empty file reported as written.
  TIEBitmap deepGrey(3, 2, ie16g);
  // Sixteen bits with one sample matches the bitmap itself, so the refusal comes from the missing
  // case and not from a mismatch between picture and parameters.
  TIOParamsVals g(nullptr);
  g.BitsPerSample = 16;
  g.SamplesPerPixel = 1;
  const Written none = write([&](TStream& s, TIEProgressContext& p) { IEWritePXM(s, &deepGrey, g, p); });
  EXPECT_TRUE(none.outcome.aborted);
  EXPECT_NE(none.outcome.reason.find("fit none"), std::string::npos) << none.outcome.reason;

  // With the two comments in wp the header for 40 x 10 takes 23 bytes, so 30 leaves room for 7 of
  // the 120 bytes in the first row.
  oracle::LimitedStream full(30);
  auto photo = picture(40, 10, ie24RGB);
  const Outcome o = run([&](TIEProgressContext& p) { IEWritePXM(full, photo.get(), wp, p); });
  EXPECT_TRUE(o.aborted);
  EXPECT_LT(o.progress.size(), 2u) << "stops at the first short write";
}

TEST(PnmRead, SamplesAndTokens) {
  // maxval 15: 15 becomes 255; maxval 255 keeps the bytes.
  Read r = readPnm(text("P5 2 1 15\n\x0f\x07"));
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0), (TIERGB{255, 255, 255}));
  // 7 * 255 / 15 is exactly 119, so this value does not depend on how a fraction is rounded.
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0).r, 7 * 255 / 15);
  r = readPnm(Bytes{'P', '5', ' ', '3', ' ', '1', ' ', '2', '5', '5', '\n', 1, 128, 254});
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0).g, 1);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0).g, 128);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(2, 0).g, 254);

  // P6, maxval 1023, native: 48-bit samples scaled to 0..65535.
  r = readPnm(Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '1', '0', '2', '3', '\n', 3, 255, 0, 0, 1, 255}, true);
  // Samples above one byte are stored high byte first: 3, 255 is 3 * 256 + 255 = 1023, the maxval,
  // and becomes 65535.
  ASSERT_EQ(r.bmp->GetPixelFormat(), ieRGB48);
  // The blue bytes 1, 255 make 511. 511 * 65535 / 1023 is 32735.47, and the expected value drops
  // the fraction to give 32735.
  EXPECT_EQ(r.bmp->GetPixelRGB48(0, 0), (TIERGB48{65535, 0, uint16_t(511 * 65535 / 1023)}));
  EXPECT_EQ(r.params->BitsPerSample, 16);

  // Comments between the tokens; the plain bits with or without spaces.
  r = readPnm(text("P1\n# first\n4 #second\n2\n0 1\n0\n1\n1 0 1 0"));
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  // Both comments are kept in file order, without the # and the space that may follow it. The
  // second one begins right after a number on the same line.
  ASSERT_EQ(r.params->PXMComments.Count(), 2);
  EXPECT_EQ(r.params->PXMComments.Get(0), "first");
  EXPECT_EQ(r.params->PXMComments.Get(1), "second");
  // The same eight bits as above, written without any space: in P1 each digit is a pixel of its
  // own, unlike the numbers of the header.
  const Read packed = readPnm(text("P1 4 2 01011010"));
  EXPECT_EQ(difference(*r.bmp, *packed.bmp), 0);
  // In a PBM file 0 is white and 1 is black, the reverse of grey samples.
  EXPECT_EQ(packed.bmp->GetPixelAsRGB(0, 0).r, 255);
  EXPECT_EQ(packed.bmp->GetPixelAsRGB(1, 0).r, 0);

  // Plain grey and colour samples; one above maxval counts as maxval.
  r = readPnm(text("P3 2 1 100 100 50 0 200 0 0"));
  // 50 of 100 is 127.5 and is cut to 127. In the second pixel 200 is held to the maxval 100 and so
  // gives 255, not a wrapped value.
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0), IEMakeRGB(255, 127, 0));
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 0), IEMakeRGB(255, 0, 0));

  // The pixel data start after the one separator byte that ends maxval.
  r = readPnm(Bytes{'P', '5', '\n', '1', ' ', '1', '\n', '2', '5', '5', ' ', ' ', 9});
  // The second space is the pixel, although it looks like more white space. A reader that skipped
  // it would return 9.
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0).r, ' ');
  // The pixel is byte 11, so the read ends at 12 and the last byte of the file stays unread.
  EXPECT_EQ(r.endPosition, 12);

  // The probe.
  const Bytes header = text("# leading comment\nP6\n# c\n3 2 255\n");
  TBytesStream s(header.data(), int64_t(header.size()));
  // A comment ahead of the magic number does not hide the file from the probe, which also has to
  // put the stream back at its start for the reader that follows.
  EXPECT_TRUE(IEIsPXM(s));
  EXPECT_EQ(s.Position(), 0);
  const Bytes notPnm = text("P7 3 2");
  TBytesStream n(notPnm.data(), int64_t(notPnm.size()));
  EXPECT_FALSE(IEIsPXM(n));
}

TEST(PnmRead, LeadingZerosAsNetpbmReadsThem) {
  // However many zeros lead a number, in the header, the probe's prefix or a
  // plain sample; netpbm reads each of these files to the same pixels.
  const std::string zeros82(82, '0');
  // The third and fourth cases use 82 zeros, so the number runs to 83 or more digits: neither a
  // short digit buffer nor a limit on the digit count would do. Each file describes a picture of 2
  // x 1.
  const std::string cases[] = {
      "P5 00000000002 1 255\n\x10\x20",
      "P5 2 00000000001 00000000000000255\n\x10\x20",
      "P5 " + zeros82 + "2 1 255\n\x10\x20",
      "P2 2 1 0255\n" + zeros82 + "255 00000000000000000000000000000000000007\n",
  };
  for (const std::string& file : cases) {
    // The name is cut to 40 characters because the files with long zero runs would swamp the
    // trace.
    SCOPED_TRACE(file.substr(0, 40));
    const Bytes bytes = text(file);
    TBytesStream s(bytes.data(), int64_t(bytes.size()));
    EXPECT_TRUE(IEIsPXM(s));
    const Read r = readPnm(bytes);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    EXPECT_EQ(r.bmp->GetWidth(), 2);
    EXPECT_EQ(r.bmp->GetHeight(), 1);
    if (oracle::have("pamtopam")) {
      const oracle::Image theirs = oracle::run("pamtopam < {in} > {out}", bytes, ".pnm", ".pam");
      ASSERT_FALSE(theirs.empty());
      EXPECT_EQ(oracle::maxDifference(rgb(*r.bmp), oracle::toRgb(theirs)), 0);
    }
  }
  // Only a value beyond the limit is refused, named without its zeros.
  const Read r = readPnm(text("P5 0002147483648 1 255\n"));
  EXPECT_TRUE(r.outcome.aborted);
  // One above the largest signed 32-bit number. The message gives the value without the three
  // leading zeros of the file.
  EXPECT_EQ(r.outcome.reason, "PNM: the width 2147483648 is beyond 2147483647");
  // The limit itself passes the number check and fails later, where the pixel count is held
  // against the bytes present. Comparing find with 0 asks for a message that starts with this
  // text.
  EXPECT_EQ(readPnm(text("P5 0002147483647 1 255\n")).outcome.reason.find("PNM: 2147483647 x 1 pixels cannot come"), 0u);
}

// Each file must be refused with a reason that starts as listed, and whyNotPnm must agree with the
// reader about whose fault it is. A new check in the reader needs a row here with the right header
// flag.
TEST(PnmRead, MalformedHeaders) {
  // Header: the fault is the header's, which detection names too for a file
  // that starts as a PNM.
  const struct {
    const char* name;
    std::string file;
    const char* reason;
    bool header;
  } kCases[] = {
      {"maxval 0", "P5 2 2 0\nabcd", "PNM: maxval 0 is not a positive number", true},
      {"maxval not a number", "P5 2 2 abc\nabcd", "PNM: the maxval \"abc\" is not a decimal number", true},
      {"maxval above 65535", "P6 1 1 70000\n", "PNM: maxval 70000 is above 65535", true},
      {"width beyond 32 bits", "P5 99999999999 2 255\n", "PNM: the width 99999999999 is beyond 2147483647", true},
      {"negative width, no pixels", "P6 -5 4 255", "PNM: the width -5 has a sign; header numbers are unsigned", true},
      {"negative height after a comment", "P5 4\n# c\n-2 255\nabcdefgh", "PNM: the height -2 has a sign", true},
      {"plus sign", "P4 +8 1\n\xff", "PNM: the width +8 has a sign", true},
      {"letters for the width", "P6 abc 4 255\n", "PNM: the width \"abc\" is not a decimal number", true},
      {"digits and letters", "P2 3x 2 255\n", "PNM: the width \"3x\" is not a decimal number", true},
      {"width 0", "P5 0 2 255\n", "PNM: width 0, height 2: the picture has no pixels", true},
      {"no height", "P4 8", "PNM: the header ends before its height", true},
      {"no maxval", "P6 8 8\n", "PNM: the header ends before its maxval", true},
      {"empty", "", "PNM: no magic number", false},
      {"bad magic", "P9 2 2 255\n", "PNM: \"P9\" is not a magic number P1 to P6", false},
      {"huge over a few bytes", "P6 60000 60000 255\nabc", "PNM: 60000 x 60000 pixels cannot come from", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = text(c.file);
    const Read r = readPnm(file);
    EXPECT_TRUE(r.outcome.aborted);
    // Only the start is compared, so a row may leave out the rest of a longer message, as the sign
    // cases do after the first one.
    EXPECT_EQ(r.outcome.reason.find(c.reason), 0u) << r.outcome.reason;
    TBytesStream s(file.data(), int64_t(file.size()));
    // For a header fault the detection text must equal the reader's whole reason, not just its
    // start. For the other rows it must be empty: the 60000 x 60000 header is well formed and only
    // its data are too short.
    EXPECT_EQ(ie::detail::bmp::whyNotPnm(s), c.header ? r.outcome.reason : "");
    EXPECT_EQ(s.Position(), 0);
  }
  // A whole header is no fault, nor a file that only looks like one.
  for (const char* file : {"P6 2 1 255\nabcdef", "P1\n# c\n2 1 01", "P6x 2 1 255\n"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = text(file);
    TBytesStream s(bytes.data(), int64_t(bytes.size()));
    // The P1 file has no maxval and must not be faulted for it; P6x is a different token from P6,
    // so it is not taken for a broken PNM.
    EXPECT_EQ(ie::detail::bmp::whyNotPnm(s), "");
  }
  // Rows cut short are no failure: the rest stays black.
  const Read r = readPnm(text("P6 2 2 255\nabcdefg"));
  // A 2 x 2 picture needs 12 bytes and gets 7: the first row is whole and the second has one byte,
  // so pixel (1, 1) has no data at all.
  EXPECT_FALSE(r.outcome.aborted);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(1, 1), (TIERGB{}));
}

// Here netpbm makes the files, which covers plain and reduced-maxval forms. Our reading is
// compared with netpbm's own reading of the same file, not with the source picture.
TEST(PnmRead, FilesOfNetpbm) {
  if (!oracle::have("pnmtoplainpnm") || !oracle::have("pamtopam")) GTEST_SKIP() << "netpbm missing";
  auto photo = picture(23, 11, ie24RGB);
  auto grey = picture(23, 11, ie8g);
  auto bw = picture(23, 11, ie1g);
  const oracle::Image colour = rgb(*photo), greys = oracle::Image{23, 11, 1, {}};
  // The samples are appended row by row, so pixel (x, y) ends up at y * 23 + x. The loop for mono
  // relies on that order, and on the copy already having its full size, when it writes by index.
  oracle::Image g = greys;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 23; ++x) g.samples.push_back(grey->GetPixel8(x, y));
  oracle::Image mono = g;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 23; ++x) mono.samples[size_t(y * 23 + x)] = bw->GetPixelAsRGB(x, y).r;
  const struct {
    const char* name;
    const oracle::Image* image;
    const char* command;
  } kCases[] = {
      {"plain P3", &colour, "pnmtoplainpnm {in} > {out}"},
      {"plain P2", &g, "pnmtoplainpnm {in} > {out}"},
      {"plain P1", &mono, "pgmtopbm -threshold {in} | pnmtoplainpnm > {out}"},
      {"P6 at 16 bits", &colour, "pamdepth 65535 {in} > {out}"},
      {"P5 at maxval 100", &g, "pamdepth 100 {in} > {out}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes theirs = produce(c.command, *c.image, ".pnm");
    ASSERT_FALSE(theirs.empty());
    Read r = readPnm(theirs);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    // Their scaling of a reduced maxval rounds; ours truncates.
    const oracle::Image back = oracle::run("pamtopam < {in} > {out}", theirs, ".pnm", ".pam");
    // At maxval 100 a sample of 50 is 127.5: ours is 127 and a rounded one 128, hence a tolerance
    // of one level.
    EXPECT_LE(oracle::maxDifference(rgb(*r.bmp), oracle::toRgb(back)), 1);
  }
}

// WBMP sizes are multi-byte integers with 7 bits to a byte, high part first, and the top bit set
// on each byte but the last. The test reads a hand-made file, then writes and reads back others.
TEST(Wbmp, SizesAndRoundTrips) {
  // 300 wide is the multi-byte integer 82 2C.
  LE f;
  // The two zeros are the type and the fixed header. 0x82 0x2C gives 2 * 128 + 44 = 300 for the
  // width, and the height 2 fits in one byte.
  f.u8(0).u8(0).u8(0x82).u8(0x2C).u8(2);
  // 300 pixels take 38 bytes a row, the last one half used. Bytes alternate between 0x00 and 0xFF,
  // so pixel 0 is black and pixel 8, the first of the second byte, is white.
  for (int i = 0; i < 2 * 38; ++i) f.u8(i & 1 ? 0xFF : 0x00);
  Read r = readPnm(f, false, true);
  ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
  EXPECT_EQ(r.bmp->GetWidth(), 300);
  EXPECT_EQ(r.bmp->GetPixelAsRGB(8, 0).r, 255) << "1 is white";
  EXPECT_EQ(r.bmp->GetPixelAsRGB(0, 0).r, 0);

  // 1000 x 500 is written as 255 x 127; 200 wide as 81 48.
  TIEBitmap big(1000, 500, ie1g);
  big.Fill(255);
  TIOParamsVals wp(nullptr);
  Written w = write([&](TStream& s, TIEProgressContext& p) { IEWriteWBMP(s, &big, wp, p); });
  ASSERT_FALSE(w.outcome.aborted) << w.outcome.reason;
  r = readPnm(w.file, false, true);
  EXPECT_EQ(r.bmp->GetWidth(), 255);
  EXPECT_EQ(r.bmp->GetHeight(), 127);
  auto bw = picture(200, 7, ie1g);
  w = write([&](TStream& s, TIEProgressContext& p) { IEWriteWBMP(s, bw.get(), wp, p); });
  // 200 is 1 * 128 + 72, so the width is 0x81 0x48; 7 needs a single byte.
  EXPECT_EQ(Bytes(w.file.begin(), w.file.begin() + 5), (Bytes{0, 0, 0x81, 0x48, 7}));
  r = readPnm(w.file, false, true);
  EXPECT_EQ(difference(*r.bmp, *bw), 0);
  if (oracle::have("wbmptopbm")) {
    const oracle::Image theirs = oracle::toRgb(oracle::run("wbmptopbm {in} > {out}", w.file, ".wbmp", ".pbm"));
    EXPECT_EQ(oracle::maxDifference(rgb(*bw), theirs), 0);
  }
  if (oracle::have("pbmtowbmp")) {
    // The picture holds only black and white, so the threshold step changes no pixel and the
    // result can be compared exactly.
    const Bytes theirs = produce("ppmtopgm {in} | pgmtopbm -threshold | pbmtowbmp > {out}", rgb(*bw), ".wbmp");
    r = readPnm(theirs, false, true);
    ASSERT_FALSE(r.outcome.aborted) << r.outcome.reason;
    EXPECT_EQ(difference(*r.bmp, *bw), 0);
  }

  // A colour picture is made 1-bit first; a short write is reported.
  auto photo = picture(30, 20, ie24RGB);
  // The header for 30 x 20 takes 4 bytes and each row 4 more, 84 in all, so a limit of 20 falls
  // among the rows.
  oracle::LimitedStream full(20);
  const Outcome o = run([&](TIEProgressContext& p) { IEWriteWBMP(full, photo.get(), wp, p); });
  EXPECT_TRUE(o.aborted);
}

// Covers a wrong type or fixed header, an empty picture, sides too large for the data, and a file
// that ends inside the header.
TEST(Wbmp, MalformedHeaders) {
  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } kCases[] = {
      {"type 1", {1, 0, 8, 8}, "WBMP: type 1 with fixed header 0; only type 0 with fixed header 0 is read"},
      {"fixed header 1", {0, 1, 8, 8}, "WBMP: type 0 with fixed header 1"},
      {"zero width", {0, 0, 0, 8}, "WBMP: width 0, height 8: the picture has no pixels"},
      {"sides near 2^28", {0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2},
       "WBMP: 268435455 x 268435455 pixels cannot come from the 2 bytes there"},
      {"empty", {}, "WBMP: the header ends before its type"},
      {"cut inside the height", {0, 0, 8, 0x81}, "WBMP: the header ends before its height"},
  };
  // In the last row the height byte 0x81 has its top bit set and so promises another byte, which
  // is not there. The near 2^28 sides are four bytes of 7 set bits each, 268435455, and their
  // product needs more than 32 bits.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Read r = readPnm(c.file, false, true);
    EXPECT_TRUE(r.outcome.aborted);
    EXPECT_EQ(r.outcome.reason.find(c.reason), 0u) << r.outcome.reason;
  }
}

}  // namespace
