// Our PostScript and PDF files read by independent programs: qpdf checks the
// structure, pdfinfo and pdfimages list what the file holds, Ghostscript and
// poppler render the pages at the resolution that maps image pixels 1:1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/imaging/formats/bmpfilt/pspdf_fixtures.h"
#include "tests/imaging/formats/netpbm_oracle.h"

namespace {

using namespace pspdf_test;

bool haveReaders() {
  return oracle::have("gs") && oracle::have("qpdf") && oracle::have("pdfinfo") && oracle::have("pdftoppm") &&
         oracle::have("pdfimages") && oracle::have("djpeg");
}

struct ToolOutput {
  int status = -1;
  std::string text;
};

// Runs the command on a copy of Bytes ("{in}"), giving its standard output.
ToolOutput runTool(const std::string& command, const Bytes& input, const std::string& ext) {
  const std::string dir = oracle::tempDir();
  const std::string in = dir + "/in" + ext;
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
  }
  std::string cmd = command;
  for (size_t at = cmd.find("{in}"); at != std::string::npos; at = cmd.find("{in}")) cmd.replace(at, 4, in);
  for (size_t at = cmd.find("{dir}"); at != std::string::npos; at = cmd.find("{dir}")) cmd.replace(at, 5, dir);
  ToolOutput out;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.text.append(buffer, n);
    const int status = pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::filesystem::remove_all(dir);
  return out;
}

// Page renders: no antialiasing, so that a pixel-exact comparison holds.
oracle::Image renderWithGhostscript(const Bytes& file, bool pdf, bool grey, int dpi) {
  return oracle::run("gs -q -dSAFER -dBATCH -dNOPAUSE -dTextAlphaBits=1 -dGraphicsAlphaBits=1 -sDEVICE=" +
                         std::string(grey ? "pgmraw" : "ppmraw") + " -r" + std::to_string(dpi) +
                         " -sOutputFile={out} {in}",
                     file, pdf ? ".pdf" : ".ps", grey ? ".pgm" : ".ppm");
}

// Poppler draws an image that meets whole device pixels one pixel larger
// and smooths it, unless it scales by 4 or more; so it renders at four
// times the 1:1 resolution, the top Rows of the page only, and the centre of
// every 4 x 4 block is taken as the pixel.
oracle::Image renderWithPoppler(const Bytes& file, bool grey, int dpi, int width, int rows) {
  const oracle::Image big =
      oracle::run("pdftoppm -aa no -aaVector no " + std::string(grey ? "-gray " : "") + "-r " +
                      std::to_string(4 * dpi) + " -W " + std::to_string(4 * width) + " -H " +
                      std::to_string(4 * rows) + " -singlefile {in} > {out}",
                  file, ".pdf", grey ? ".pgm" : ".ppm");
  if (big.width != 4 * width || big.height != 4 * rows) return {};
  oracle::Image page{width, rows, big.channels, {}};
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = big.at(4 * x + 2, 4 * y + 2);
      page.samples.insert(page.samples.end(), p, p + big.channels);
    }
  return page;
}

// The top Rows of a page.
oracle::Image topOf(const oracle::Image& page, int rows) {
  oracle::Image top{page.width, rows, page.channels, {}};
  top.samples.assign(page.samples.begin(), page.samples.begin() + long(page.width) * rows * page.channels);
  return top;
}

// The page as it should render: the image 1:1 at the top-left, white below and beside.
oracle::Image expectedPage(TIEBitmap& bmp, int pageWidth, int pageHeight, bool grey) {
  oracle::Image page{pageWidth, pageHeight, grey ? 1 : 3, {}};
  page.samples.assign(size_t(pageWidth) * size_t(pageHeight) * size_t(page.channels), 255);
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      const TIERGB c = bmp.GetPixelAsRGB(x, y);
      uint8_t* p = page.samples.data() + (size_t(y) * size_t(pageWidth) + size_t(x)) * size_t(page.channels);
      if (grey) {
        p[0] = c.r;
      } else {
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
    }
  return page;
}

double meanDifference(const oracle::Image& a, const oracle::Image& b, int rows) {
  if (a.width != b.width || a.channels != b.channels || a.height < rows || b.height < rows) return 1e9;
  double sum = 0;
  const size_t n = size_t(a.width) * size_t(rows) * size_t(a.channels);
  for (size_t i = 0; i < n; ++i) sum += std::abs(int(a.samples[i]) - int(b.samples[i]));
  return sum / double(n);
}

// The embedded JPEG stream: a PDF stream's bytes, or the ASCII85 data of a PostScript page.
Bytes embeddedJpeg(const std::string& text, bool pdf) {
  if (pdf) {
    const size_t filter = text.find("/DCTDecode");
    const size_t start = text.find("stream\n", filter) + 7;
    const size_t end = text.find("\nendstream", start);
    return Bytes(text.begin() + long(start), text.begin() + long(end));
  }
  const size_t start = text.find("colorimage\r\n") + 12;
  return ascii85Decode(std::string_view(text).substr(start));
}

// One row of "pdfimages -list": page num type width height color comp bpc enc ...
struct ListedImage {
  int width = 0, height = 0, bpc = 0;
  std::string color, enc;
};

std::vector<ListedImage> listImages(const Bytes& pdf) {
  const ToolOutput list = runTool("pdfimages -list {in}", pdf, ".pdf");
  std::vector<ListedImage> images;
  std::istringstream lines(list.text);
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    ListedImage i;
    int page = 0, num = 0, comp = 0;
    std::string type;
    if (f >> page >> num >> type >> i.width >> i.height >> i.color >> comp >> i.bpc >> i.enc) images.push_back(i);
  }
  return images;
}

// A field of pdfinfo's report, without the blanks that align it.
std::string infoField(const std::string& report, const std::string& name) {
  const size_t at = report.find("\n" + name + ":");
  if (at == std::string::npos) return {};
  const size_t start = report.find_first_not_of(' ', at + name.size() + 2);
  return report.substr(start, report.find('\n', start) - start);
}

struct Mode {
  const char* name;
  bool pdf;
  bool oneBit;
  int compression;
  const char* encoding;  // as pdfimages lists it
  int jpegColorSpace = 2;
};

constexpr Mode kModes[] = {
    {"PS RunLength colour", false, false, 0, ""},
    {"PS DCT colour", false, false, 3, ""},
    {"PS DCT, RGB JPEG", false, false, 3, "", 0},
    {"PS DCT, grey JPEG", false, false, 3, "", 1},
    {"PS RunLength one-bit", false, true, 0, ""},
    {"PS Group 4", false, true, 1, ""},
    {"PS Group 3 2-D", false, true, 2, ""},
    {"PS DCT asked on one-bit", false, true, 3, ""},
    {"PDF plain colour", true, false, 0, "image"},
    {"PDF RunLength asked on colour", true, false, 1, "image"},
    {"PDF DCT colour", true, false, 4, "jpeg"},
    {"PDF DCT, RGB JPEG", true, false, 4, "jpeg", 0},
    {"PDF DCT, grey JPEG", true, false, 4, "jpeg", 1},
    {"PDF LZW colour", true, false, 5, "image"},
    {"PDF plain one-bit", true, true, 0, "image"},
    {"PDF RunLength one-bit", true, true, 1, "image"},
    {"PDF Group 4", true, true, 2, "ccitt"},
    {"PDF Group 3 2-D", true, true, 3, "ccitt"},
    {"PDF DCT asked on one-bit", true, true, 4, "ccitt"},
    {"PDF LZW one-bit", true, true, 5, "image"},
};

class IndependentReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveReaders()) GTEST_SKIP() << "ghostscript, poppler-utils, qpdf or djpeg missing (tools/vep.sh installs them)";
  }
};

// 595 pixels wide on A4 is one pixel per point: 72 dpi renders it 1:1. The
// width is no multiple of 8, so one-bit rows end inside a byte.
TEST_F(IndependentReaders, EveryModeRendersAsWritten) {
  for (const Mode& m : kModes) {
    SCOPED_TRACE(m.name);
    auto bmp = m.oneBit ? oneBitImage(595, 37) : colourImage(595, 40);
    TIOParamsVals params(nullptr);
    params.PSCompression = uint8_t(m.compression);
    params.PDFCompression = uint8_t(m.compression);
    params.JPEGColorSpace = uint8_t(m.jpegColorSpace);
    const Written w = m.pdf ? writePDF(bmp.get(), params) : writePS(bmp.get(), params);
    ASSERT_FALSE(w.aborted) << w.failure;
    const bool dct = !m.oneBit && m.compression == (m.pdf ? 4 : 3);

    if (m.pdf) {
      const ToolOutput check = runTool("qpdf --check {in}", w.bytes, ".pdf");
      EXPECT_EQ(check.status, 0) << check.text;
      const std::vector<ListedImage> images = listImages(w.bytes);
      ASSERT_EQ(images.size(), 1u);
      EXPECT_EQ(images[0].width, bmp->GetWidth());
      EXPECT_EQ(images[0].height, bmp->GetHeight());
      EXPECT_EQ(images[0].color, m.oneBit || m.jpegColorSpace == 1 ? "gray" : "rgb");
      EXPECT_EQ(images[0].bpc, m.oneBit ? 1 : 8);
      EXPECT_EQ(images[0].enc, m.encoding);
    }

    // Ghostscript renders the whole page, poppler the image and a few rows below it.
    const int rows = bmp->GetHeight() + 4;
    const oracle::Image gs = renderWithGhostscript(w.bytes, m.pdf, m.oneBit, 72);
    const oracle::Image poppler = m.pdf ? renderWithPoppler(w.bytes, m.oneBit, 72, 595, rows) : oracle::Image{};
    oracle::Image expected = expectedPage(*bmp, 595, 842, m.oneBit);
    if (dct) {
      // DCT pages: as close to djpeg's decode of the embedded stream as two IDCTs allow.
      const oracle::Image decoded =
          oracle::toRgb(oracle::run("djpeg -pnm {in} > {out}", embeddedJpeg(w.text(), m.pdf), ".jpg", ".pnm"));
      ASSERT_EQ(decoded.width, 595);
      std::copy(decoded.samples.begin(), decoded.samples.end(), expected.samples.begin());
      EXPECT_LE(meanDifference(gs, expected, bmp->GetHeight()), 1.0);
      oracle::Image whiteBelow = expected;  // the image rows as rendered, the rest as expected
      if (gs.samples.size() == expected.samples.size())
        std::copy_n(gs.samples.begin(), decoded.samples.size(), whiteBelow.samples.begin());
      EXPECT_EQ(oracle::maxDifference(gs, whiteBelow), 0);
      if (m.pdf) {
        EXPECT_LE(meanDifference(poppler, expected, bmp->GetHeight()), 1.0);
      }
      continue;
    }
    EXPECT_EQ(oracle::maxDifference(gs, expected), 0);
    if (m.pdf) {
      EXPECT_EQ(oracle::maxDifference(poppler, topOf(expected, rows)), 0);
    }
  }
}

// An image twice the paper's width is drawn at half size: 144 dpi maps it 1:1.
TEST_F(IndependentReaders, ScaledPagesRenderAtDoubleResolution) {
  for (const bool pdf : {false, true}) {
    SCOPED_TRACE(pdf ? "PDF" : "PS");
    auto bmp = colourImage(1190, 24);
    TIOParamsVals params(nullptr);
    params.PSCompression = 0;
    params.PDFCompression = 0;
    const Written w = pdf ? writePDF(bmp.get(), params) : writePS(bmp.get(), params);
    ASSERT_FALSE(w.aborted) << w.failure;
    EXPECT_NE(w.text().find(pdf ? "595 0 0 12 0 830 cm" : "595 -12 scale"), std::string::npos);
    const oracle::Image expected = expectedPage(*bmp, 1190, 1684, false);
    EXPECT_EQ(oracle::maxDifference(renderWithGhostscript(w.bytes, pdf, false, 144), expected), 0);
    if (pdf) {
      EXPECT_EQ(oracle::maxDifference(renderWithPoppler(w.bytes, false, 144, 1190, 28), topOf(expected, 28)), 0);
    }
  }
}

// Three pages of different kinds in one document of each format.
TEST_F(IndependentReaders, MultiPageDocumentsHoldEveryPage) {
  auto colour = colourImage(60, 30);
  auto bits = oneBitImage(45, 20);
  TIEBitmap* pages[] = {colour.get(), bits.get(), colour.get()};
  TIOParamsVals params(nullptr);
  params.PDFTitle = "Three pages";
  params.PDFAuthor = "Jos\xC3\xA9";
  TIEProgressContext progress;
  bool aborted = false;
  progress.AbortFlag = &aborted;

  TMemoryStream ps;
  TIEPSDocument* psDoc = IEPSBeginDocument(ps, params, progress);
  for (TIEBitmap* b : pages) IEPSAddPage(psDoc, ps, b, progress, params);
  IEPSEndDocument(psDoc, ps, progress);
  TIEPDFDocument* pdfDoc = IEPDFBeginDocument();
  for (TIEBitmap* b : pages) IEPDFAddPage(pdfDoc, b, params, progress);
  TMemoryStream pdf;
  IEPDFEndDocument(pdfDoc, pdf, params, progress);
  ASSERT_FALSE(aborted) << ie::detail::pspdf::lastFailure();

  const Bytes psBytes(ps.Memory(), ps.Memory() + ps.Size()), pdfBytes(pdf.Memory(), pdf.Memory() + pdf.Size());
  const std::string countPages = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r10 -sOutputFile={dir}/p%d.pgm {in} "
                                 "&& ls {dir} | grep -c '^p'";
  EXPECT_EQ(runTool(countPages, psBytes, ".ps").text, "3\n");
  EXPECT_EQ(runTool(countPages, pdfBytes, ".pdf").text, "3\n");
  EXPECT_EQ(runTool("qpdf --check {in}", pdfBytes, ".pdf").status, 0);
  const std::string info = "\n" + runTool("pdfinfo {in}", pdfBytes, ".pdf").text;
  EXPECT_EQ(infoField(info, "Pages"), "3");
  EXPECT_EQ(infoField(info, "Page size"), "595 x 842 pts (A4)");
  EXPECT_EQ(infoField(info, "Title"), "Three pages");
  EXPECT_EQ(infoField(info, "Author"), "Jos\xC3\xA9");
  const std::vector<ListedImage> images = listImages(pdfBytes);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].enc + " " + images[1].enc + " " + images[2].enc, "image ccitt image");
}

}  // namespace
