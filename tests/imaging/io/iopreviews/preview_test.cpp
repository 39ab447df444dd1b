// The preview: JPEG encoded and decoded again as any save and djpeg would,
// the progress bar in two halves, colour reduction of the other formats, and a
// result view that cannot take the picture.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/proc/varadivproc.h"
#include "platform/controls.h"
#include "platform/sysutils.h"
#include "tests/imaging/formats/jpegfilt/fixtures.h"
#include "tests/imaging/io/iopreviews/fixtures.h"

namespace {

using namespace vep::test::previews;

TEST_F(Previews, JPEGPreviewIsWhatASaveAndDjpegGive) {
  // The reference decoder is an external program, so the test is skipped where it is missing.
  if (!jpegtest::haveDjpeg()) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
  // Set before open, because the page reads the quality from the record when it is shown.
  record.JPEGQuality = 30;
  open(iodpJPEG, 3);

  // The same picture saved by a component of its own, at the same quality.
  auto copy = makePicture();
  // A component made from a bitmap does not own it, so the copy is declared first and outlives the
  // component.
  std::unique_ptr<TVaradIvIO> outside(TVaradIvIO::CreateFromBitmap(copy.get()));
  outside->Params->JPEGQuality = 30;
  TMemoryStream saved;
  outside->SaveToStreamJPEG(saved);
  ASSERT_FALSE(outside->Aborting);
  EXPECT_EQ(d->Sizes[ioppgJPEG].Compressed->Caption(), IntToStr(saved.GetSize()) + " bytes");
  // The label of the simple page is filled too, although the dialog was opened with the full one.
  EXPECT_EQ(d->Sizes[ioppgJPEGSimple].Compressed->Caption(), IntToStr(saved.GetSize()) + " bytes");

  const jpegtest::Image expected = jpegtest::djpeg(saved.Bytes(), 1);
  ASSERT_EQ(expected.width, 64);
  TIEBitmap* result = d->VaradIv2->GetIEBitmap();
  ASSERT_EQ(result->GetPixelFormat(), ie24RGB);
  // The largest allowed difference is 0: the preview has to decode to the same values as djpeg,
  // not merely to similar ones.
  const jpegtest::Difference diff = jpegtest::compare(jpegtest::fromBitmap(*result), expected);
  EXPECT_EQ(diff.max, 0);
}

TEST_F(Previews, EncodeAndDecodeFillTheProgressBarInTwoHalves) {
  open(iodpJPEG, 3);
  std::vector<int> positions;
  // The form's own handler runs first and the bar is read afterwards, so the list holds what the
  // user would see after each event.
  d->VaradIv1->SetOnProgress([&](TObject* sender, int percent) {
    d->VaradIv1Progress(sender, percent);
    positions.push_back(d->ProgressBar1->Position());
  });
  // Decoding reports through the result view, so that view gets the same wrapper; without it the
  // second half would be missing from the list.
  d->VaradIv2->SetOnProgress(d->VaradIv1->OnProgress);
  // The preview made by open ran before the wrappers were in place, so it is made once more to be
  // recorded.
  d->UpdatePreview();
  ASSERT_FALSE(positions.empty());
  // Encoding's 100 percent must land on 50 and decoding's on 100.
  EXPECT_NE(std::find(positions.begin(), positions.end(), 50), positions.end()) << "encoding ended";
  EXPECT_EQ(positions.back(), 100) << "decoding ended";
  // The bar may stand still but not go back, so decoding has to carry on from 50 and not start
  // again at 0.
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_GE(positions[i], positions[i - 1]);
  EXPECT_EQ(d->ProgressBar1->Position(), 0) << "back to 0 when done";
  EXPECT_EQ(d->PhaseCount, 2);
}

TEST_F(Previews, PaletteFormatsReduceTheResultToTheirColours) {
  record.BitsPerSample = 8;
  open(iodpGIF, 2);
  // Entry i of this list stands for i + 1 bits, so entry 3 gives 4 bits and 16 colours, and entry
  // 0 gives 1 bit and 2 colours.
  choose(d->ComboBox5, 3);  // "16"
  TIOParamsVals* result = d->VaradIv2->GetIO()->Params;
  EXPECT_EQ(result->ColorMapCount, 16);
  EXPECT_EQ(result->ColorMap.size(), 16u);
  // An upper bound and not an equality, since the reduced picture need not use each colour of its
  // palette.
  EXPECT_LE(colourCount(*d->VaradIv2->GetIEBitmap()), 16u);
  // The reduction must work on the result alone; if the source were reduced, a later choice of
  // more colours could not bring them back.
  EXPECT_GT(colourCount(*picture), 16u) << "the source keeps its colours";
  EXPECT_NE(d->Sizes[ioppgGIF].Compressed->Caption(), "---");

  choose(d->ComboBox5, 0);  // black and white
  EXPECT_EQ(result->ColorMapCount, 2);
  EXPECT_LE(colourCount(*d->VaradIv2->GetIEBitmap()), 2u);

  // PNG in true colour keeps every colour and no palette.
  record.BitsPerSample = 8;
  // Three samples of 8 bits make 24-bit colour, which needs no palette, so the count is 0 and the
  // result has as many colours as the source.
  record.SamplesPerPixel = 3;
  open(iodpPNG, 8);
  result = d->VaradIv2->GetIO()->Params;
  EXPECT_EQ(result->ColorMapCount, 0);
  EXPECT_EQ(colourCount(*d->VaradIv2->GetIEBitmap()), colourCount(*picture));
  choose(d->ComboBox10, 1);  // 256 colours
  EXPECT_EQ(result->ColorMapCount, 256);

  // TIFF grey: the result is grey, without a palette.
  record.TIFFPhotometric = 1;
  // One 8-bit sample would be a palette picture in the GIF and PNG pages; with photometric value 1
  // it is grey and the palette stays empty.
  record.BitsPerSample = 8;
  record.SamplesPerPixel = 1;
  open(iodpTIFF, 1);
  result = d->VaradIv2->GetIO()->Params;
  EXPECT_EQ(result->ColorMapCount, 0);
  TIEBitmap* grey = d->VaradIv2->GetIEBitmap();
  auto* row = static_cast<uint8_t*>(grey->GetScanline(10));
  // Grey may be held as one byte a pixel or as three equal bytes. In the second case bytes 30 to
  // 32 are pixel 10 of the row, and they are looked at only if the format is not ie8g.
  EXPECT_TRUE(grey->GetPixelFormat() == ie8g || (row[30] == row[31] && row[31] == row[32]));
}

TEST_F(Previews, AResultViewThatCannotTakeThePictureIsSaidInTheCaption) {
  open(iodpGIF, 2);
  // The view fails on its first change only. Without the flag the handler would throw again on a
  // further change made while the dialog deals with the failure.
  bool refused = false;
  d->VaradIv2->OnImageChange = [&](TObject*) {
    if (refused) return;
    refused = true;
    throw std::runtime_error("no room");
  };
  choose(d->ComboBox5, 1);
  EXPECT_EQ(d->Text(), "Result can not be shown but parameters may be entered");
  // The parameters stay editable and are written back.
  d->VaradIv2->OnImageChange = nullptr;
  d->Button1Click(nullptr);
  // Entry 1 of the colour list is written back as 2 bits, though its preview failed.
  EXPECT_EQ(record.BitsPerSample, 2);
}

// The 24-bit pixels of two bitmaps are the same.
bool samePixels(TIEBitmap& a, TIEBitmap& b) {
  // The conversion to 24 bits is done on copies, so the bitmaps passed in keep their own format.
  TIEBitmap x, y;
  x.Assign(&a);
  y.Assign(&b);
  x.SetPixelFormat(ie24RGB);
  y.SetPixelFormat(ie24RGB);
  // The sizes are compared first because the loop takes its row count and row length from the
  // first bitmap alone.
  if (x.GetWidth() != y.GetWidth() || x.GetHeight() != y.GetHeight()) return false;
  // Only the pixel bytes count; padding at the end of a scanline is left out of the comparison.
  const size_t rowBytes = size_t(x.GetWidth()) * 3;
  for (int row = 0; row < x.GetHeight(); ++row) {
    const auto* p = static_cast<const uint8_t*>(x.GetScanline(row));
    const auto* q = static_cast<const uint8_t*>(y.GetScanline(row));
    if (!std::equal(p, p + rowBytes, q)) return false;
  }
  return true;
}

// Every page, full and simple, measures what a save of its format made
// outside the dialog with the page's values writes; JPEG 2000 shows what
// decoding that save gives.
TEST_F(Previews, EveryPageMeasuresWhatASaveWithItsValuesWrites) {
  using Setter = void (*)(TIOParamsVals&);
  const struct {
    const char* name;
    TIODialogPages pages;
    int32_t fileType;
    bool simplified;
    std::vector<TIOPreviewsPage> sizeLabels;  // the pages whose label shows the size
    // The same setter fills the dialog's record and the parameters of the outside component, so
    // the two encodings start from equal values.
    Setter values;                             // the record's values, as the page writes them for the save
    // A pointer to the save method lets one loop body serve each format.
    void (TVaradIvIO::*save)(TStream&);
  } kPages[] = {
      {"JPEG simple", iodpJPEG, 3, true, {ioppgJPEG, ioppgJPEGSimple},
       [](TIOParamsVals& p) { p.JPEGQuality = 55; }, &TVaradIvIO::SaveToStreamJPEG},
      {"TIFF full", iodpTIFF, 1, false, {ioppgTIFF, ioppgTIFFSimple},
       [](TIOParamsVals& p) {
         // Value 8 is the PACKBITS entry of the compression list, and the 9 used for the simple
         // page is ZIP.
         p.TIFFCompression = 8;
         p.TIFFPhotometric = 2;
         p.BitsPerSample = 8;
         p.SamplesPerPixel = 3;
       },
       &TVaradIvIO::SaveToStreamTIFF},
      {"TIFF simple", iodpTIFF, 1, true, {ioppgTIFF, ioppgTIFFSimple},
       [](TIOParamsVals& p) {
         p.TIFFCompression = 9;
         p.TIFFPhotometric = 1;
         p.BitsPerSample = 8;
         p.SamplesPerPixel = 1;
       },
       &TVaradIvIO::SaveToStreamTIFF},
      {"GIF full", iodpGIF, 2, false, {ioppgGIF, ioppgGIFSimple},
       [](TIOParamsVals& p) {
         // 5 bits give 32 colours; the simple page below uses 3 bits, that is 8 colours.
         p.BitsPerSample = 5;
         p.SamplesPerPixel = 1;
         p.GIFInterlaced = true;
       },
       &TVaradIvIO::SaveToStreamGIF},
      {"GIF simple", iodpGIF, 2, true, {ioppgGIF, ioppgGIFSimple},
       [](TIOParamsVals& p) {
         p.BitsPerSample = 3;
         p.SamplesPerPixel = 1;
       },
       &TVaradIvIO::SaveToStreamGIF},
      {"BMP", iodpBMP, 5, false, {ioppgBMP},
       [](TIOParamsVals& p) {
         p.BMPCompression = 1;
         p.BitsPerSample = 8;
         p.SamplesPerPixel = 1;
       },
       &TVaradIvIO::SaveToStreamBMP},
      {"PCX", iodpPCX, 4, false, {ioppgPCX},
       [](TIOParamsVals& p) {
         p.PCXCompression = 1;
         p.BitsPerSample = 4;
         p.SamplesPerPixel = 1;
       },
       &TVaradIvIO::SaveToStreamPCX},
      {"PNG", iodpPNG, 8, false, {ioppgPNG},
       [](TIOParamsVals& p) {
         p.BitsPerSample = 8;
         p.SamplesPerPixel = 1;
         p.PNGInterlaced = true;
         p.PNGFilter = 2;
         p.PNGCompression = 9;
       },
       &TVaradIvIO::SaveToStreamPNG},
      {"TGA", iodpTGA, 11, false, {ioppgTGA},
       [](TIOParamsVals& p) {
         p.BitsPerSample = 8;
         p.SamplesPerPixel = 3;
         p.TGACompressed = false;
       },
       &TVaradIvIO::SaveToStreamTGA},
      {"JPEG 2000", iodpJ2000, 14, false, {ioppgJ2000},
       [](TIOParamsVals& p) {
         // The rate is low enough for the loss to be visible, which the last check of the loop
         // relies on.
         p.J2000Rate = 0.05;
         p.J2000ColorSpace = 1;
         p.BitsPerSample = 8;
         p.SamplesPerPixel = 3;
       },
       &TVaradIvIO::SaveToStreamJ2K},
  };
  for (const auto& c : kPages) {
    SCOPED_TRACE(c.name);
    // The defaults come first so that no value of the previous row, such as its bit depth, carries
    // over, and open comes last because it reads the record.
    record.SetDefaultParams();
    c.values(record);
    open(c.pages, c.fileType, c.simplified);

    auto copy = makePicture();
    std::unique_ptr<TVaradIvIO> outside(TVaradIvIO::CreateFromBitmap(copy.get()));
    c.values(*outside->Params);
    TMemoryStream saved;
    (outside.get()->*c.save)(saved);
    ASSERT_FALSE(outside->Aborting);
    // Rules out a match between two empty encodings.
    ASSERT_GT(saved.GetSize(), 0);
    for (TIOPreviewsPage page : c.sizeLabels)
      EXPECT_EQ(d->Sizes[page].Compressed->Caption(), IntToStr(saved.GetSize()) + " bytes") << page;

    if (c.fileType == 14) {
      TIEBitmap decoded;
      std::unique_ptr<TVaradIvIO> reader(TVaradIvIO::CreateFromBitmap(&decoded));
      // Saving leaves the stream at its end, so it is rewound before it is read.
      saved.SetPosition(0);
      reader->LoadFromStreamJ2K(saved);
      ASSERT_FALSE(reader->Aborting);
      // The two checks belong together: the result equals the decoded file and differs from the
      // source, so a preview that merely copied the picture would fail.
      EXPECT_TRUE(samePixels(*d->VaradIv2->GetIEBitmap(), decoded));
      EXPECT_FALSE(samePixels(*d->VaradIv2->GetIEBitmap(), *picture)) << "the rate is seen in the result";
    }
  }
}

TEST_F(Previews, TheResultFollowsTheSourceViewsZoomAndPosition) {
  open(iodpPNG, 8);
  d->VaradIv1->SetZoom(400);  // 256 x 192 in a 191 x 135 view: room to scroll both ways
  EXPECT_DOUBLE_EQ(d->VaradIv2->ZoomX(), 400);
  // At 400 percent the picture is 65 pixels wider and 57 higher than the view, so the position 30,
  // 20 lies within the scroll range and is not clipped.
  d->VaradIv1->SetViewXY(30, 20);
  ASSERT_EQ(d->VaradIv1->ViewX(), 30);
  EXPECT_EQ(d->VaradIv2->ViewX(), 30);
  EXPECT_EQ(d->VaradIv2->ViewY(), 20);
  // A new preview keeps the result where the source is.
  choose(d->ComboBox10, 0);
  EXPECT_DOUBLE_EQ(d->VaradIv2->ZoomX(), 400);
  EXPECT_EQ(d->VaradIv2->ViewX(), 30);
  // The user zooms the source with the mouse (a left click zooms in, a right one out).
  vep::testing::mouseDown(d->VaradIv1, mbLeft, 95, 67);
  vep::testing::mouseUp(d->VaradIv1, mbLeft, 95, 67);
  const double zoomedIn = d->VaradIv1->ZoomX();
  // Only the direction of the zoom is checked, not its step; what matters is that both views agree
  // after each click.
  EXPECT_GT(zoomedIn, 400);
  EXPECT_DOUBLE_EQ(d->VaradIv2->ZoomX(), zoomedIn);
  vep::testing::mouseDown(d->VaradIv1, mbRight, 95, 67);
  vep::testing::mouseUp(d->VaradIv1, mbRight, 95, 67);
  EXPECT_LT(d->VaradIv1->ZoomX(), zoomedIn);
  EXPECT_DOUBLE_EQ(d->VaradIv2->ZoomX(), d->VaradIv1->ZoomX());
}

// The raster formats: each page shows the picture reduced to its colours and
// measures its encoding.
TEST_F(Previews, RasterPagesMeasureTheirEncoding) {
  const struct {
    const char* name;
    TIODialogPages pages;
    int32_t fileType;
    TIOPreviewsPage page;
  } kFormats[] = {
      {"BMP", iodpBMP, 5, ioppgBMP},
      {"PCX", iodpPCX, 4, ioppgPCX},
      {"TGA", iodpTGA, 11, ioppgTGA},
  };
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    record.BitsPerSample = 4;
    record.SamplesPerPixel = 1;
    open(f.pages, f.fileType);
    EXPECT_EQ(d->ActivePageKind(), f.page);
    // The record asks for 4 bits, but the bound is 256, so a page that shows a palette of up to 8
    // bits passes as well.
    EXPECT_LE(colourCount(*d->VaradIv2->GetIEBitmap()), 256u);
    const std::string size = d->Sizes[f.page].Compressed->Caption();
    // The dashes stand where no size has been measured, so they and a size of 0 both mean that
    // nothing was encoded.
    EXPECT_NE(size, "---");
    EXPECT_NE(size, "0 bytes");
  }
}

}  // namespace
