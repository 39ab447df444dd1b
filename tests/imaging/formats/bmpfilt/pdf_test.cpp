// The PDF writer byte by byte: object numbering, cross-reference table,
// trailer, document information, the image XObject of every mode, several
// pages, failures and short writes.
#include <gtest/gtest.h>

#include "imaging/formats/tiflzw.h"
#include "tests/imaging/formats/bmpfilt/pspdf_fixtures.h"
#include "tests/imaging/formats/netpbm_oracle.h"

namespace {

using namespace pspdf_test;
namespace pspdf = ie::detail::pspdf;

// Each test draws small bitmaps into a PDF held in memory, cuts the text apart by object number
// and compares it with exact expected strings. objectText finds one object's value, and
// streamParts splits that value into dictionary and raw data, which is compared as it is or
// decoded first. The clock is shared by the whole process, so a test that expects an exact
// creation date must construct FixedClock before it writes. Failures are seen through the abort
// flag and through the text of lastFailure.
pspdf::LocalDateTime leapDay() { return {2024, 2, 29, 13, 45, 7}; }

// Puts a fixed clock in place for one test.
class FixedClock {
 public:
  // Replaces the process-wide clock, so the dates of documents written while this object lives
  // come out as 20240229134507.
  FixedClock() { pspdf::setLocalClock(leapDay); }
  // Null selects the system clock again. Doing this in the destructor covers a failed ASSERT too,
  // which returns from the test early.
  ~FixedClock() { pspdf::setLocalClock(nullptr); }
};

// The value of object N ("N 0 obj" LF value LF "endobj"), empty when absent.
std::string objectText(const std::string& pdf, int n) {
  // The leading line feed keeps a search for object 1 from matching inside "11 0 obj".
  const std::string head = "\n" + std::to_string(n) + " 0 obj\n";
  const size_t at = pdf.find(head);
  if (at == std::string::npos) return {};
  const size_t start = at + head.size();
  return pdf.substr(start, pdf.find("\nendobj\n", start) - start);
}

// The two halves of a stream object: the text before the "stream" keyword and the bytes between
// the keywords, without the line feeds that frame them. Both are empty when the object holds no
// stream.
struct StreamParts {
  std::string dictionary;
  Bytes data;
};

StreamParts streamParts(const std::string& object) {
  // The first "stream" ends the dictionary, but the last "endstream" is taken, because binary
  // image data may hold the same letters by chance.
  const size_t start = object.find("\nstream\n");
  const size_t end = object.rfind("\nendstream");
  if (start == std::string::npos || end == std::string::npos) return {};
  // The 8 skips the keyword with its two line feeds, so data starts at the first byte of the
  // stream.
  return {object.substr(0, start), Bytes(object.begin() + long(start) + 8, object.begin() + long(end))};
}

TEST(PDFDocument, OnePageHasSevenObjectsAndATableThatFindsThem) {
  FixedClock clock;
  auto bmp = oneBitImage(1000, 500);
  TIOParamsVals params(nullptr);
  const Written w = writePDF(bmp.get(), params);
  ASSERT_FALSE(w.aborted) << w.failure;
  const std::string pdf = w.text();
  // Nine characters of version line and six of comment make 15. The four bytes above 127 mark the
  // file as binary for programs that guess from its start.
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  EXPECT_EQ(objectText(pdf, 1), "<< /Type /Catalog\n/Pages 6 0 R\n>>");
  EXPECT_EQ(objectText(pdf, 2), "<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>");
  EXPECT_EQ(objectText(pdf, 3).substr(0, 40), "<< /Type /XObject\n/Subtype /Image\n/Lengt");
  // The picture is scaled to fit the 595 x 842 page and set against its top edge: 595 / 1000 is
  // 0.595, 500 rows become 297.5, rounded to 298, and 842 - 298 gives the 544.
  const std::string draw = "q\n595 0 0 298 0 544 cm\n/lm1 Do\nQ";
  EXPECT_EQ(objectText(pdf, 4),
            "<< /Length " + std::to_string(draw.size()) + "\n>>\nstream\n" + draw + "\nendstream");
  EXPECT_EQ(objectText(pdf, 5),
            "<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents 4 0 R\n/Parent 6 0 R\n>>");
  EXPECT_EQ(objectText(pdf, 6), "<< /Type /Pages\n/Kids [5 0 R ]\n/Count 1\n>>");
  EXPECT_EQ(objectText(pdf, 7), "<< /CreationDate (D:20240229134507)\n>>");
  EXPECT_EQ(objectText(pdf, 8), "");

  // "startxref" also ends in "xref", but an offset follows it, so the "0 8" singles out the table:
  // entry 0 and seven objects.
  const size_t xref = pdf.rfind("xref\n0 8\n");
  ASSERT_NE(xref, std::string::npos);
  const size_t table = xref + 9;
  EXPECT_EQ(pdf.substr(table, 20), "0000000000 65535 f \n");
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    // Entries are exactly 20 bytes, so entry n is found by multiplication: ten digits of offset,
    // then ten characters of generation, kind and line end.
    const std::string line = pdf.substr(table + 20 * size_t(n), 20);
    EXPECT_EQ(line.substr(10), " 00000 n \n");
    const size_t offset = std::stoull(line.substr(0, 10));
    // The offset must hit the first digit of the object number, not the line feed before it; the 7
    // counts " 0 obj" and its line feed.
    EXPECT_EQ(pdf.compare(offset, std::to_string(n).size() + 7, std::to_string(n) + " 0 obj\n"), 0);
  }
  // Eight entries of 20 bytes end at 160. The number after startxref is the offset of the word
  // "xref" itself.
  EXPECT_EQ(pdf.substr(table + 160), "trailer\n<< /Size 8\n/Root 1 0 R\n/Info 7 0 R\n>>\nstartxref\n" +
                                         std::to_string(xref) + "\n%%EOF\n");
}

TEST(PDFDocument, DocumentInformation) {
  FixedClock clock;
  auto bmp = oneBitImage(8, 8);
  TIOParamsVals params(nullptr);
  params.PDFTitle = "a(b)c\\d";
  params.PDFAuthor = "A. Author";
  params.PDFSubject = "Subject";
  params.PDFKeywords = "one two";
  params.PDFCreator = "Creator";
  params.PDFProducer = "Caf\xC3\xA9";
  const std::string pdf = writePDF(bmp.get(), params).text();
  // Parentheses and backslashes are escaped, since they would otherwise end or alter the string.
  // The UTF-8 producer comes out as big-endian UTF-16 behind the mark FE FF. That is 2 + 4 * 2 =
  // 10 bytes, given as a length because the zero bytes would end a plain literal.
  EXPECT_EQ(objectText(pdf, 7), "<< /Title (a\\(b\\)c\\\\d)\n/Author (A. Author)\n/Subject (Subject)\n"
                                "/Keywords (one two)\n/Creator (Creator)\n/Producer (" +
                                    std::string("\xFE\xFF\0C\0a\0f\0\xE9", 10) + ")\n/CreationDate (D:20240229134507)\n>>");
  // The system clock gives "D:" and fourteen digits.
  pspdf::setLocalClock(nullptr);
  const std::string now = objectText(writePDF(bmp.get(), params).text(), 7);
  const size_t date = now.find("/CreationDate (D:");
  ASSERT_NE(date, std::string::npos) << now;
  // "/CreationDate (D:" is 17 characters long, so the digits start there and the closing bracket
  // stands at 17 + 14 = 31.
  const std::string digits = now.substr(date + 17, 14);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << now;
  EXPECT_EQ(now.substr(date + 31), ")\n>>") << now;
}

TEST(PDFDocument, ImageOfEveryMode) {
  const std::string fax = "\n/BlackIs1 true\n/Columns 9\n/Rows 3\n/EndOfLine false\n/Uncompressed true\n"
                          "/EncodedByteAlign false\n/EndOfBlock false\n>>\n";
  const std::string head = "<< /Type /XObject\n/Subtype /Image\n/Length N\n";
  const std::string grey = "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n/Width 9\n/Height 3\n>>";
  const std::string rgb = "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Width 9\n/Height 3\n>>";
  enum Data { kPlain, kRunLength, kLZW, kFax, kJPEG };
  // The field after is the value of PDFCompression once the page is written. A colour picture
  // keeps the request even where plain rows are written, while a one-bit picture asked for DCT
  // changes it from 4 to 3.
  const struct {
    const char* name;
    bool oneBit;
    int compression;
    bool lzw;
    std::string dictionary;
    Data data;
    int after;
  } kCases[] = {
      {"colour plain", false, 0, true, head + rgb, kPlain, 0},
      {"colour, RunLength asked: plain", false, 1, true, head + rgb, kPlain, 1},
      {"colour, fax asked: plain", false, 2, true, head + rgb, kPlain, 2},
      {"colour DCT", false, 4, true, head + "/Filter /DCTDecode\n" + rgb, kJPEG, 4},
      {"colour LZW", false, 5, true, head + "/Filter /LZWDecode\n" + rgb, kLZW, 5},
      {"colour, LZW without a coder: plain", false, 5, false, head + rgb, kPlain, 5},
      {"one-bit plain", true, 0, true, head + grey, kPlain, 0},
      {"one-bit RunLength", true, 1, true, head + "/Filter [/RunLengthDecode ]\n" + grey, kRunLength, 1},
      {"one-bit Group 4", true, 2, true, head + "/Filter /CCITTFaxDecode\n/DecodeParms << /K -1" + fax + grey, kFax, 2},
      {"one-bit Group 3 2-D", true, 3, true, head + "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1" + fax + grey, kFax,
       3},
      {"one-bit, DCT asked: Group 3 2-D", true, 4, true,
       head + "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1" + fax + grey, kFax, 3},
      {"one-bit LZW", true, 5, true, head + "/Filter /LZWDecode\n" + grey, kLZW, 5},
      {"one-bit, LZW without a coder: plain", true, 5, false, head + grey, kPlain, 5},
      {"one-bit, unknown value: plain", true, 6, true, head + grey, kPlain, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto bmp = c.oneBit ? oneBitImage(9, 3) : colourImage(9, 3);
    // Fresh parameters for each case, because the writer stores the compression and sample depth
    // back into them.
    TIOParamsVals params(nullptr);
    params.PDFCompression = uint8_t(c.compression);
    if (!c.lzw) params.TIFFLZWEncoder = nullptr;
    const Written w = writePDF(bmp.get(), params);
    ASSERT_FALSE(w.aborted) << w.failure;
    const StreamParts image = streamParts(objectText(w.text(), 3));
    // The declared length must equal the bytes found between the keywords. It is then replaced by
    // N, so that one expected dictionary serves whatever size the coder yields.
    const std::string length = "/Length " + std::to_string(image.data.size()) + "\n";
    std::string dictionary = image.dictionary;
    ASSERT_NE(dictionary.find(length), std::string::npos);
    dictionary.replace(dictionary.find(length), length.size(), "/Length N\n");
    EXPECT_EQ(dictionary, c.dictionary);
    EXPECT_EQ(params.PDFCompression, c.after);
    EXPECT_EQ(params.BitsPerSample, c.oneBit ? 1 : 8);

    // Built without the padding of the bitmap's scanlines: 9 one-bit pixels take 2 bytes a row, 9
    // colour pixels take 27, turned from blue-green-red to red-green-blue.
    Bytes rows;  // the rows as the image's samples
    for (int y = 0; y < 3; ++y) {
      const auto* r = static_cast<const uint8_t*>(bmp->GetScanline(y));
      if (c.oneBit)
        rows.insert(rows.end(), r, r + 2);
      else
        for (int x = 0; x < 9; ++x) rows.insert(rows.end(), {r[3 * x + 2], r[3 * x + 1], r[3 * x]});
    }
    switch (c.data) {
      case kPlain: EXPECT_EQ(image.data, rows); break;
      case kRunLength: EXPECT_EQ(runLengthDecode(image.data), rows); break;
      case kLZW: {
        TBytesStream in(image.data.data(), int64_t(image.data.size()));
        void* state = nullptr;
        const uint8_t* decoded = IETIFFLZWDecompress(&in, int32_t(rows.size()), state, 1);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(Bytes(decoded, decoded + rows.size()), rows);
        IETIFFLZWDecompress(nullptr, 0, state, 1);
        break;
      }
      case kFax: EXPECT_EQ(image.data.size() % 4, 0u); break;  // padded to whole ASCII85 groups, as in PostScript
      // JPEG is lossy, so the samples cannot be compared; only the start marker is.
      case kJPEG: EXPECT_EQ(Bytes(image.data.begin(), image.data.begin() + 2), (Bytes{0xFF, 0xD8})); break;
    }
  }
  // A grey JPEG is declared grey.
  auto bmp = colourImage(9, 3);
  TIOParamsVals params(nullptr);
  params.PDFCompression = 4;
  params.JPEGColorSpace = 1;
  EXPECT_NE(writePDF(bmp.get(), params).text().find("/DCTDecode\n/ColorSpace /DeviceGray\n"), std::string::npos);
}

// Objects 1 and 2 are shared, and page p takes 3p for its image, 3p + 1 for its drawing and 3p + 2
// for itself. With three pages the page tree is therefore 12, the information 13 and the table
// size 14.
TEST(PDFDocument, PagesAreNumberedInTurnAndAFailedPageChangesNothing) {
  FixedClock clock;
  auto colour = colourImage(30, 60);
  auto bits = oneBitImage(40, 10);
  TIEBitmap empty;
  TIOParamsVals params(nullptr);
  TIEProgressContext progress;
  bool aborted = false;
  progress.AbortFlag = &aborted;
  TIEPDFDocument* doc = IEPDFBeginDocument();
  IEPDFAddPage(doc, colour.get(), params, progress);
  // The refused page uses up no number: the next one is still lm2 with objects 6 to 8.
  IEPDFAddPage(doc, &empty, params, progress);
  EXPECT_TRUE(aborted);
  // Cleared by hand, so that the check after the document ends speaks only of the later calls.
  aborted = false;
  IEPDFAddPage(doc, bits.get(), params, progress);
  // The paper size is taken when a page is added. The second page keeps its 595 x 842 layout
  // although the parameters differ by the time the document ends.
  params.PDFPaperWidth = 300;
  params.PDFPaperHeight = 200;
  IEPDFAddPage(doc, colour.get(), params, progress);
  TMemoryStream out;
  IEPDFEndDocument(doc, out, params, progress);
  ASSERT_FALSE(aborted) << pspdf::lastFailure();
  const std::string pdf(out.Memory(), out.Memory() + out.Size());
  EXPECT_EQ(objectText(pdf, 2), "<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n/lm2 6 0 R\n/lm3 9 0 R\n>>\n>>");
  EXPECT_EQ(objectText(pdf, 12), "<< /Type /Pages\n/Kids [5 0 R 8 0 R 11 0 R ]\n/Count 3\n>>");
  // 40 x 10 pixels at 595 / 40 make 148.75 rows, rounded to 149, and 842 - 149 is 693.
  const std::string draw = "q\n595 0 0 149 0 693 cm\n/lm2 Do\nQ";
  EXPECT_EQ(streamParts(objectText(pdf, 7)).data, Bytes(draw.begin(), draw.end()));
  EXPECT_NE(objectText(pdf, 11).find("/MediaBox [0 0 300 200 ]\n/Contents 10 0 R\n/Parent 12 0 R\n"),
            std::string::npos);
  // Here the height limits the scale: 200 / 60 is less than 300 / 30, so 30 columns become 100 and
  // no space is left below.
  EXPECT_NE(objectText(pdf, 10).find("q\n100 0 0 200 0 0 cm\n/lm3 Do\nQ"), std::string::npos);
  EXPECT_NE(pdf.find("trailer\n<< /Size 14\n/Root 1 0 R\n/Info 13 0 R\n>>\n"), std::string::npos);
}

TEST(PDFDocument, FailuresWriteNothingOrStop) {
  auto bmp = colourImage(30, 20);
  TIEBitmap empty;
  {
    SCOPED_TRACE("empty bitmap");
    TIOParamsVals params(nullptr);
    const Written w = writePDF(&empty, params);
    EXPECT_TRUE(w.aborted);
    EXPECT_TRUE(w.bytes.empty());
    EXPECT_NE(w.failure.find("nothing to write"), std::string::npos);
    EXPECT_TRUE(writePDF(nullptr, params).aborted);
  }
  {
    SCOPED_TRACE("no paper");
    TIOParamsVals params(nullptr);
    params.PDFPaperWidth = -5;
    const Written w = writePDF(bmp.get(), params);
    EXPECT_TRUE(w.aborted);
    EXPECT_TRUE(w.bytes.empty());
  }
  {
    SCOPED_TRACE("no document");
    TIOParamsVals params(nullptr);
    TIEProgressContext progress;
    bool aborted = false;
    progress.AbortFlag = &aborted;
    IEPDFAddPage(nullptr, bmp.get(), params, progress);
    EXPECT_TRUE(aborted);
    TMemoryStream out;
    IEPDFEndDocument(nullptr, out, params, progress);
    EXPECT_EQ(out.Size(), 0);
  }
  TIOParamsVals params(nullptr);
  params.PDFCompression = 0;
  // A complete run gives the size to cut from. It holds for the later runs because the rows are
  // uncompressed and the date has a fixed number of digits, even though the clock runs on.
  const int64_t size = int64_t(writePDF(bmp.get(), params).bytes.size());
  // The limits fall before the first byte, inside the 15-byte header, further on, halfway, and
  // inside the closing "%%EOF" line, so even a short final write must be noticed.
  for (int64_t limit : {int64_t(0), int64_t(10), int64_t(300), size / 2, size - 3}) {
    SCOPED_TRACE(limit);
    oracle::LimitedStream out(limit);
    bool aborted = false;
    TIEProgressContext progress;
    progress.AbortFlag = &aborted;
    IEWritePDF(out, bmp.get(), params, progress);
    EXPECT_TRUE(aborted);
    EXPECT_NE(pspdf::lastFailure().find("fewer bytes"), std::string::npos);
  }
  // Without an abort flag of the caller's the writers still stop.
  oracle::LimitedStream out(10);
  TIEProgressContext progress;
  IEWritePDF(out, bmp.get(), params, progress);
  EXPECT_NE(pspdf::lastFailure().find("fewer bytes"), std::string::npos);
  // The caller's context must come back as it was, with no pointer left to a flag that lived only
  // during the call.
  EXPECT_EQ(progress.AbortFlag, nullptr);
}

}  // namespace
