// The writers take no input to fuzz: instead every mode of both writers runs
// over a table of awkward bitmaps (under the sanitizers in the test build).
#include <gtest/gtest.h>

#include "tests/imaging/formats/bmpfilt/pspdf_fixtures.h"

namespace {

using namespace pspdf_test;

TEST(PSPDFWriters, EveryModeOnAwkwardBitmaps) {
  const struct {
    const char* name;
    std::unique_ptr<TIEBitmap> bmp;
  } kBitmaps[] = {
      {"1x1 colour", colourImage(1, 1)},
      {"1x1 one-bit", oneBitImage(1, 1)},
      {"7x3 colour", colourImage(7, 3)},
      {"7x3 one-bit", oneBitImage(7, 3)},
      {"9x1 one-bit", oneBitImage(9, 1)},
      {"1x100000 colour", colourImage(1, 100000)},
      {"1x100000 one-bit", oneBitImage(1, 100000)},
      {"empty", std::make_unique<TIEBitmap>()},
  };
  for (const auto& b : kBitmaps) {
    const bool empty = b.bmp->IsEmpty();
    const bool oneBit = !empty && b.bmp->GetPixelFormat() == ie1g;
    // libjpeg codes at most 65500 rows: that page fails with the library's reason.
    const bool jpegTooTall = !empty && !oneBit && b.bmp->GetHeight() > 65500;
    for (int mode = 0; mode <= 6; ++mode) {
      SCOPED_TRACE(std::string(b.name) + ", mode " + std::to_string(mode));
      TIOParamsVals ps(nullptr), pdf(nullptr);
      ps.PSCompression = uint8_t(mode);
      pdf.PDFCompression = uint8_t(mode);
      const Written p = writePS(b.bmp.get(), ps);
      const Written d = writePDF(b.bmp.get(), pdf);
      EXPECT_EQ(p.aborted, empty || (jpegTooTall && mode == 3)) << p.failure;
      EXPECT_EQ(d.aborted, empty || (jpegTooTall && mode == 4)) << d.failure;
      if (!p.aborted) {
        EXPECT_EQ(p.text().substr(p.bytes.size() - 18), "%%Trailer\r\n%%EOF\r\n");
      }
      if (!d.aborted) {
        EXPECT_EQ(d.text().substr(d.bytes.size() - 6), "%%EOF\n");
      }
      if (empty) {
        EXPECT_TRUE(p.bytes.empty());
        EXPECT_TRUE(d.bytes.empty());
      }
      if (p.aborted && !empty) {
        EXPECT_NE(p.failure.find("JPEG"), std::string::npos);
      }
    }
  }
}

}  // namespace
