// The PostScript writer byte by byte: helpers, document layout, page data
// per mode, failures and short writes.
#include <gtest/gtest.h>

#include "tests/imaging/formats/bmpfilt/pspdf_fixtures.h"
#include "tests/imaging/formats/netpbm_oracle.h"

namespace {

using namespace pspdf_test;

// The picture is scaled by the smaller of the two ratios: for 1000 x 500 on 595 x 842 that is
// 0.595, which fills the width and leaves a height of 297.5.
TEST(PSHelpers, FitSizeRoundsHalfToEvenAndKeepsOnePoint) {
  const struct {
    int w, h, maxW, maxH;
    bool ok;
    int fitW, fitH;
  } kCases[] = {
      {1000, 500, 595, 842, true, 595, 298},   // 297.5 rounds to the even 298
      {3000, 2000, 595, 842, true, 595, 397},  // 396.67
      {1, 100000, 595, 842, true, 1, 842},     // 0.008 keeps one point
      {595, 842, 595, 842, true, 595, 842},
      {10, 10, 595, 842, true, 595, 595},      // enlarged
      {1190, 24, 595, 842, true, 595, 12},
      {0, 10, 595, 842, false, -1, -1},        // empty: nothing set
      {10, 0, 595, 842, false, -1, -1},
      {10, 10, 0, 842, false, -1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // Starting from -1 shows that a refused size leaves both results untouched, since 0 could have
    // been written by the function.
    int32_t fw = -1, fh = -1;
    EXPECT_EQ(IEPSFitSize(c.w, c.h, c.maxW, c.maxH, fw, fh), c.ok);
    EXPECT_EQ(fw, c.fitW);
    EXPECT_EQ(fh, c.fitH);
  }
  // The number is set to the left and filled with spaces up to the width. A longer one is written
  // whole rather than cut, so it overruns the field.
  EXPECT_EQ(IEPSIntToText(1, 6), "1     ");
  EXPECT_EQ(IEPSIntToText(1234567, 6), "1234567");
}

// Four bytes become five characters, four zero bytes become the single z, and a final group of n
// bytes becomes n + 1 characters.
TEST(PSHelpers, ASCII85GroupsLinesAndEndMarker) {
  std::vector<uint8_t> sixty(60);
  for (size_t i = 0; i < sixty.size(); ++i) sixty[i] = uint8_t(i);
  // groupChars leaves out line breaks and the end marker. For the sixty bytes it is 15 groups of 5
  // = 75, while the whole text has 81 characters with two line breaks and the marker.
  const struct {
    const char* name;
    Bytes in;
    std::string text;
    int64_t groupChars;
  } kCases[] = {
      {"empty", {}, "~>\r\n", 0},
      {"full group", {'M', 'a', 'n', ' '}, "9jqo^~>\r\n", 5},
      {"final two bytes: three characters", {'M', 'a'}, "9jn~>\r\n", 3},
      {"zero group", {0, 0, 0, 0}, "z~>\r\n", 1},
      {"zeros in a final group are no z", {0, 0}, "!!!~>\r\n", 3},
      {"z then a final byte", {0, 0, 0, 0, 1}, "z!<~>\r\n", 3},
      {"a line passing 74 characters breaks", sixty,
       "!!*-'\"9eu7#RLhG$k3[W&.oNg'GVB\"(`=52*$$(B+<_pR,UFcb-n-Vr/1iJ-0JP==1c70M3&s#]\r\n~>\r\n", 75},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The buffer already holds a byte and the counter starts at 7, so the encoder must append to
    // the one and add to the other instead of starting afresh. The return value covers this call
    // alone.
    std::vector<uint8_t> out{'x'};
    int64_t chars = 7;
    const int64_t total = IEASCII85Encode(c.in, out, chars);
    EXPECT_EQ(std::string(out.begin() + 1, out.end()), c.text);
    EXPECT_EQ(chars, 7 + c.groupChars);
    EXPECT_EQ(total, int64_t(c.text.size()));
  }
  // Longer data: every line but the last holds 75 characters, and it reads back.
  Bytes data(5000);
  // Extra zero bytes are mixed in so that the data is not just one even spread of values; the
  // length of 5000 gives many line breaks.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(hash(int(i), 3) % 7 == 0 ? 0 : hash(int(i), 1));
  std::vector<uint8_t> out;
  int64_t chars = 0;
  IEASCII85Encode(data, out, chars);
  const std::string text(out.begin(), out.end());
  EXPECT_EQ(ascii85Decode(text), data);
  // Stops at the first break with no more than the end marker and its line break behind it, so the
  // closing line is not measured.
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos && end + 6 < text.size();
       start = end + 2)
    EXPECT_LE(end - start, 78u);
}

// A length byte n below 128 means n + 1 literal bytes follow, one above 128 means the next byte is
// repeated 257 - n times, and 128 ends the data. So 0x81 is a run of 128 and 0xB9 a run of 72.
TEST(PSHelpers, RunLengthRunsAndLiterals) {
  Bytes distinct(129);
  for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = uint8_t(i);
  // 127 announces 128 literals, the most one length byte can hold, so the 129th byte needs a
  // second literal.
  Bytes distinctCoded{127};
  distinctCoded.insert(distinctCoded.end(), distinct.begin(), distinct.begin() + 128);
  // The two 128s differ in meaning: after the length byte 0 the first is the last data byte, and
  // the second is the end mark.
  distinctCoded.insert(distinctCoded.end(), {0, 128, 128});
  const struct {
    const char* name;
    Bytes in, out;
  } kCases[] = {
      {"200 equal bytes: runs of 128 and 72", Bytes(200, 'v'), {0x81, 'v', 0xB9, 'v', 0x80}},
      {"empty", {}, {0x80}},
      {"one byte", {'x'}, {0, 'x', 0x80}},
      {"two equal bytes make a run", {'b', 'b'}, {0xFF, 'b', 0x80}},
      {"a literal stops before a run", {'a', 'b', 'b', 'c'}, {0, 'a', 0xFF, 'b', 0, 'c', 0x80}},
      {"literals of at most 128", distinct, distinctCoded},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes out{'x'};
    // The count covers the appended bytes only, not the x that was there before.
    EXPECT_EQ(IEPackBitsEncode(c.in, out), int64_t(c.out.size()));
    EXPECT_EQ(Bytes(out.begin() + 1, out.end()), c.out);
    // Decoding the expected bytes also tests the fixture's decoder, on which the page tests below
    // depend.
    EXPECT_EQ(runLengthDecode(c.out), c.in);
  }
}

// The text between two markers of a page.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  if (start == std::string::npos) return {};
  // The search for the end starts behind the first marker, so an earlier copy of the second marker
  // is ignored. A missing marker gives an empty string, which then fails the caller's comparison.
  const size_t end = text.find(to, start + from.size());
  return end == std::string::npos ? std::string() : text.substr(start + from.size(), end - start - from.size());
}

// Characters of the ASCII85 data without line breaks and end markers.
int64_t asciiCharacters(const std::string& data) {
  int64_t n = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\r' || data[i] == '\n') continue;
    // The tilde is not an ASCII85 digit, so the pair can only be an end marker. It may occur
    // several times, as a colour page holds one for each coded plane.
    if (data[i] == '~' && i + 1 < data.size() && data[i + 1] == '>') {
      ++i;
      continue;
    }
    ++n;
  }
  return n;
}

// One document is built in steps: begin, two pages, end. The same stream, parameters and progress
// context are passed along, and the abort flag is looked at once after the last step.
TEST(PSDocument, TwoPagesCountedInTheHeader) {
  auto first = oneBitImage(1000, 500);
  auto second = colourImage(20, 10);
  TIOParamsVals params(nullptr);
  // Tab, carriage return and line feed each become one space, which keeps the title on its own
  // comment line: hence the two spaces before May.
  params.PSTitle = "Scan\tof\r\nMay";
  TMemoryStream out;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  TIEPSDocument* doc = IEPSBeginDocument(out, params, progress);
  ASSERT_NE(doc, nullptr);
  IEPSAddPage(doc, out, first.get(), progress, params);
  IEPSAddPage(doc, out, second.get(), progress, params);
  IEPSEndDocument(doc, out, progress);
  ASSERT_FALSE(aborted) << ie::detail::pspdf::lastFailure();
  const std::string text(out.Memory(), out.Memory() + out.Size());
  // The cut is at the first page marker; the Pages line of the header does not match because of
  // its s. The count is padded to six characters.
  EXPECT_EQ(text.substr(0, text.find("%%Page: ")),
            "%!PS-Adobe-3.0\r\n%%Title: Scan of  May\r\n%%Pages: 2     \r\n%%BoundingBox: 0 0 595 842\r\n"
            "%%LanguageLevel: 2\r\n%%EndComments\r\n");
  // The origin moves to the top edge at 842 and the height is negative, so the first row of the
  // picture lands at the top. 298 is the rounded 595 * 500 / 1000, and the 1 is the bits per
  // sample.
  EXPECT_EQ(between(text, "%%Page: 1 1\r\n", "currentfile"),
            "0 842 translate\r\n595 -298 scale\r\n1000 500 1\r\n[ 1000 0 0 500 0 0 ]\r\n");
  // 20 x 10 has the same proportions and is enlarged to the same 595 x 298, but with 8 bits per
  // sample.
  EXPECT_EQ(between(text, "%%Page: 2 2\r\n", "/rstr"), "0 842 translate\r\n595 -298 scale\r\n20 10 8\r\n[ 20 0 0 10 0 0 ]\r\n");
  EXPECT_EQ(count(text, "%%Page: "), 2u);
  EXPECT_EQ(count(text, "showpage\r\n"), 2u);
  // 39 is the length of these four lines with their line breaks, so the file must end here without
  // anything after the end mark.
  EXPECT_EQ(text.substr(text.size() - 39), "%%EndData\r\nshowpage\r\n%%Trailer\r\n%%EOF\r\n");
}

// A page taken apart for comparison. The announced count stays at -1 when the markers are missing,
// a value no real count can equal.
struct PageParts {
  std::string source;  // the lines between the matrix and "%%BeginData:"
  int64_t announced = -1;
  std::string op, data;
};

// Looks for the first occurrence of each marker, so it suits documents with one page. The 8 and 18
// added below are the lengths of the matrix end and of the BeginData label with its spaces; change
// them together with the search texts.
PageParts pageParts(const std::string& text) {
  PageParts p;
  const size_t matrix = text.find(" 0 0 ]\r\n");
  const size_t begin = text.find("%%BeginData:      ");
  const size_t opEnd = text.find("\r\n", text.find("\r\n", begin) + 2);
  const size_t end = text.find("%%EndData\r\n");
  if (matrix == std::string::npos || begin == std::string::npos || end == std::string::npos) return p;
  p.source = text.substr(matrix + 8, begin - matrix - 8);
  p.announced = std::atoll(text.c_str() + begin + 18);
  p.op = text.substr(text.find("\r\n", begin) + 2, opEnd - text.find("\r\n", begin) - 2);
  p.data = text.substr(opEnd + 2, end - opEnd - 2);
  return p;
}

// Checks the lines that set up the decoding filters against the data that follows them, for each
// mode and both kinds of picture, and also what the writer leaves in the parameters.
TEST(PSDocument, SourceLinesAndDataOfEveryMode) {
  // The part of the fax settings that Group 4 and Group 3 share. The table puts K in front: -1 for
  // Group 4, 1 for two-dimensional Group 3.
  const std::string fax = " /BlackIs1 true /Columns 9 /Rows 3 /EndOfLine false /Uncompressed true "
                          "/EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter\r\n";
  // One string of 9 bytes per colour, a single row of the 9 pixel picture. The closing true 3
  // tells colorimage that the three colours come from separate sources.
  const std::string rle =
      "/rstr 9 string def\r\n/gstr 9 string def\r\n/bstr 9 string def\r\n"
      "{currentfile /ASCII85Decode filter /RunLengthDecode filter rstr readstring pop}\r\n"
      "{currentfile /ASCII85Decode filter /RunLengthDecode filter gstr readstring pop}\r\n"
      "{currentfile /ASCII85Decode filter /RunLengthDecode filter bstr readstring pop}\r\ntrue 3\r\n";
  // after is the compression left in the parameters. It can differ from the request: a one-bit
  // page asked for 3 is written in mode 2 and says so, while a colour page asked for 1 keeps the
  // 1.
  const struct {
    const char* name;
    bool oneBit;
    int compression, after;
    std::string source;
    const char* op;
  } kCases[] = {
      {"colour RunLength", false, 0, 0, rle, "colorimage"},
      {"colour, fax asked: RunLength", false, 1, 1, rle, "colorimage"},
      {"colour DCT", false, 3, 3, "currentfile /ASCII85Decode filter << >> /DCTDecode filter\r\nfalse 3\r\n",
       "colorimage"},
      {"one-bit RunLength", true, 0, 0, "currentfile /ASCII85Decode filter /RunLengthDecode filter\r\n", "image"},
      {"one-bit Group 4", true, 1, 1, "currentfile /ASCII85Decode filter << /K -1" + fax, "image"},
      {"one-bit Group 3 2-D", true, 2, 2, "currentfile /ASCII85Decode filter << /K 1" + fax, "image"},
      {"one-bit DCT asked: Group 3 2-D", true, 3, 2, "currentfile /ASCII85Decode filter << /K 1" + fax, "image"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Nine pixels need two bytes in a one-bit row with only one bit used in the second, which
    // brings out mistakes in the row length.
    auto bmp = c.oneBit ? oneBitImage(9, 3) : colourImage(9, 3);
    TIOParamsVals params(nullptr);
    params.PSCompression = uint8_t(c.compression);
    const Written w = writePS(bmp.get(), params);
    ASSERT_FALSE(w.aborted) << w.failure;
    const PageParts p = pageParts(w.text());
    EXPECT_EQ(p.source, c.source);
    EXPECT_EQ(p.op, c.op);
    // The announced number counts the ASCII85 characters of all chunks, without line breaks and
    // end markers.
    EXPECT_EQ(p.announced, asciiCharacters(p.data));
    EXPECT_EQ(params.PSCompression, c.after);
    EXPECT_EQ(params.BitsPerSample, c.oneBit ? 1 : 8);
    EXPECT_EQ(params.SamplesPerPixel, c.oneBit ? 1 : 3);
    if (c.oneBit && c.compression == 0) {
      // One chunk: every row's bytes, RunLength coded.
      Bytes rows;
      for (int y = 0; y < 3; ++y) {
        auto* r = static_cast<uint8_t*>(bmp->GetScanline(y));
        // Only the two bytes that hold the 9 pixels are taken; any padding the scanline has after
        // them is not part of the data.
        rows.insert(rows.end(), r, r + 2);
      }
      EXPECT_EQ(runLengthDecode(ascii85Decode(p.data)), rows);
    } else if (!c.oneBit && c.compression != 3) {
      // 3 x height chunks: red, green, blue of each row in turn.
      EXPECT_EQ(count(p.data, "~>"), 9u);
      size_t at = 0;
      // Scanlines store blue, green, red, so the channel order 2, 1, 0 follows the red, green,
      // blue chunks. The decoder reports how many characters it used, and the next chunk starts
      // there.
      for (int y = 0; y < 3; ++y)
        for (int channel : {2, 1, 0}) {
          size_t used = 0;
          const Bytes plane = runLengthDecode(ascii85Decode(std::string_view(p.data).substr(at), &used));
          at += used;
          ASSERT_EQ(plane.size(), 9u);
          for (int x = 0; x < 9; ++x)
            EXPECT_EQ(plane[size_t(x)], static_cast<uint8_t*>(bmp->GetScanline(y))[3 * x + channel]);
        }
    } else if (c.compression == 3 && !c.oneBit) {
      const Bytes jpeg = ascii85Decode(p.data);
      ASSERT_GE(jpeg.size(), 4u);
      // FF D8 is the marker that opens a JPEG stream.
      EXPECT_EQ(jpeg[0], 0xFF);
      EXPECT_EQ(jpeg[1], 0xD8);
    } else {
      EXPECT_EQ(ascii85Decode(p.data).size() % 4, 0u);  // fax data padded to whole groups
    }
  }
}

// A grey JPEG has one sample per pixel; CMYK and YCCK JPEGs would need a
// colour space the page does not declare, so they are coded as YCbCr.
TEST(PSDocument, DCTPagesMatchTheJPEGComponents) {
  // Colour space 1 must give one component and the other three values three, both in the page's
  // colorimage line and in the JPEG itself, since the two have to agree for the page to decode.
  for (const int space : {1, 2, 3, 4}) {
    SCOPED_TRACE(space);
    auto bmp = colourImage(16, 8);
    TIOParamsVals params(nullptr);
    params.PSCompression = 3;
    params.JPEGColorSpace = uint8_t(space);
    const Written w = writePS(bmp.get(), params);
    ASSERT_FALSE(w.aborted) << w.failure;
    const PageParts p = pageParts(w.text());
    EXPECT_NE(p.source.find(space == 1 ? "false 1\r\n" : "false 3\r\n"), std::string::npos);
    const Bytes jpeg = ascii85Decode(p.data);
    const std::string sof(1, char(0xC0));
    const size_t frame = std::string(jpeg.begin(), jpeg.end()).find("\xFF" + sof);
    ASSERT_NE(frame, std::string::npos);
    // After the two marker bytes come the length (2), the precision (1), the height (2) and the
    // width (2), which puts the component count at offset 9.
    EXPECT_EQ(jpeg[frame + 9], space == 1 ? 1 : 3);  // components in the frame header
  }
}

// An 8-bit grey picture takes the colour path. The decoder stops at the first end marker, so only
// the red plane of row 0 is compared; with equal red, green and blue it holds the grey values 40 *
// x.
TEST(PSDocument, OtherPixelFormatsAreWrittenAsColour) {
  TIEBitmap grey(5, 2, ie8g);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) grey.SetPixel8(x, y, uint8_t(40 * x + y));
  TIOParamsVals params(nullptr);
  params.PSCompression = 0;
  const Written w = writePS(&grey, params);
  ASSERT_FALSE(w.aborted) << w.failure;
  const PageParts p = pageParts(w.text());
  EXPECT_EQ(p.op, "colorimage");
  size_t used = 0;
  const Bytes red = runLengthDecode(ascii85Decode(p.data, &used));
  EXPECT_EQ(red, (Bytes{0, 40, 80, 120, 160}));
}

// Wrong input must set the abort flag and add no page, and a stream that fills up must be reported
// wherever it happens.
TEST(PSDocument, FailuresWriteNothingOrStop) {
  auto bmp = colourImage(30, 20);
  TIEBitmap empty;
  {
    SCOPED_TRACE("empty bitmap");
    TIOParamsVals params(nullptr);
    const Written w = writePS(&empty, params);
    EXPECT_TRUE(w.aborted);
    EXPECT_TRUE(w.bytes.empty());
    EXPECT_NE(w.failure.find("nothing to write"), std::string::npos);
    EXPECT_TRUE(writePS(nullptr, params).aborted);
  }
  {
    SCOPED_TRACE("no paper");
    TIOParamsVals params(nullptr);
    params.PSPaperHeight = 0;
    const Written w = writePS(bmp.get(), params);
    EXPECT_TRUE(w.aborted);
    EXPECT_TRUE(w.bytes.empty());
  }
  {
    SCOPED_TRACE("pages without a document, or an empty page");
    TIOParamsVals params(nullptr);
    TMemoryStream out;
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEPSAddPage(nullptr, out, bmp.get(), progress, params);
    EXPECT_TRUE(aborted);
    // The flag belongs to the test and is cleared by hand between the steps, so that each check
    // sees only its own failure.
    aborted = false;
    TIEPSDocument* doc = IEPSBeginDocument(out, params, progress);
    const int64_t header = out.Size();
    IEPSAddPage(doc, out, &empty, progress, params);
    EXPECT_TRUE(aborted);
    // A refused page leaves no half-written text behind, so the document can still be ended
    // properly, with a page count of 0.
    EXPECT_EQ(out.Size(), header);
    aborted = false;
    IEPSEndDocument(doc, out, progress);
    EXPECT_FALSE(aborted);
    EXPECT_NE(std::string(out.Memory(), out.Memory() + out.Size()).find("%%Pages: 0     "), std::string::npos);
    IEPSEndDocument(nullptr, out, progress);  // nothing
  }
  // A full disk at any point is reported, never taken for a saved document.
  TIOParamsVals params(nullptr);
  // A write without a limit gives the full size, from which the later limits are worked out.
  const int64_t size = int64_t(writePS(bmp.get(), params).bytes.size());
  // The limits run from a stream that takes nothing to one that is 3 bytes short, which falls
  // inside the final EOF line. That last write must be checked as well.
  for (int64_t limit : {int64_t(0), int64_t(40), int64_t(200), size / 2, size - 3}) {
    SCOPED_TRACE(limit);
    oracle::LimitedStream out(limit);
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEWritePS(out, bmp.get(), params, progress);
    EXPECT_TRUE(aborted);
    EXPECT_NE(ie::detail::pspdf::lastFailure().find("fewer bytes"), std::string::npos);
  }
}

TEST(PSDocument, ProgressRunsToAHundredAndCanStopTheWrite) {
  auto bmp = colourImage(10, 50);
  TIOParamsVals params(nullptr);
  params.PSCompression = 0;
  std::vector<int> seen;
  bool aborted = false;
  TIEProgressContext progress;
  progress.AbortFlag = &aborted;
  progress.Progress = [&](TObject*, int percent) { seen.push_back(percent); };
  TMemoryStream out;
  IEWritePS(out, bmp.get(), params, progress);
  ASSERT_FALSE(aborted);
  ASSERT_FALSE(seen.empty());
  // Equal neighbours are allowed, so a percentage may be reported twice, but it must not fall.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);

  // The callback itself raises the flag halfway through, as a user pressing cancel would, and the
  // writer has to notice it.
  progress.Progress = [&](TObject*, int percent) {
    if (percent >= 50) aborted = true;
  };
  TMemoryStream stopped;
  IEWritePS(stopped, bmp.get(), params, progress);
  EXPECT_TRUE(aborted);
  // A stop during the coding leaves no page start in the output, so the page may be written only
  // once its data is complete. The Pages line of the header does not match this search.
  EXPECT_EQ(std::string(stopped.Memory(), stopped.Memory() + stopped.Size()).find("%%Page:"), std::string::npos);
}

}  // namespace
