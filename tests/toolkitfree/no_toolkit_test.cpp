// The libraries that carry no window toolkit (the class library, our own drawing,
// the HD Photo service, the metadata readers, the renamer's model and the
// imaging library's core, formats, I/O and processing) are linked whole into this
// program with no toolkit on its link line, so an object of theirs that reached
// the toolkit fails the build. What the link cannot see is checked here: no
// toolkit library is loaded all the same, and drawing runs without one.
#include <gtest/gtest.h>
#include <link.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieviewlink.h"
#include "imaging/io/varadivio.h"
#include "imaging/proc/varadivproc.h"
#include "platform/gdi.h"
#include "platform/regions.h"
#include "platform/streams.h"

namespace {

std::vector<std::string> loadedObjects() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

TEST(ToolkitFree, NoToolkitLibraryIsLoaded) {
  const std::vector<std::string> loaded = loadedObjects();
  std::vector<std::string> toolkit, libc;
  for (const std::string& name : loaded) {
    if (name.find("libQt") != std::string::npos) toolkit.push_back(name);
    if (name.find("libc.so") != std::string::npos) libc.push_back(name);
  }
  // The C library is always there: finding it shows the list is the real one.
  EXPECT_FALSE(libc.empty());
  EXPECT_EQ(toolkit, std::vector<std::string>{});
}

TEST(ToolkitFree, ShapesRegionsAndBlitsDraw) {
  constexpr COLORREF kWhite = 0xFFFFFF, kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);
  TBitmap source(6, 4, pf24bit);
  TCanvas* c = source.Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect(0, 0, 6, 4));
  c->Brush()->SetColor(clRed);
  c->FillRect(TRect(1, 1, 4, 3));  // right and bottom edges excluded
  HRGN corner = CreateRectRgn(5, 3, 6, 4);
  HBRUSH blue = CreateSolidBrush(kBlue);
  EXPECT_TRUE(FillRgn(c, corner, blue));
  DeleteObject(blue);
  DeleteObject(corner);

  TBitmap copy(6, 4, pf32bit);
  ASSERT_TRUE(BitBlt(copy.Canvas(), 0, 0, 6, 4, c, 0, 0, SRCCOPY));
  const std::vector<std::string> expected = {"......", ".rrr..", ".rrr..", ".....b"};
  for (int y = 0; y < 4; ++y) {
    std::string row;
    for (int x = 0; x < 6; ++x) {
      const COLORREF p = copy.GetPixelColor(x, y);
      row += p == kRed ? 'r' : p == kBlue ? 'b' : p == kWhite ? '.' : '?';
    }
    EXPECT_EQ(row, expected[size_t(y)]) << "row " << y;
  }
}

// A program of the imaging library without its view half: no view link, and
// pictures still load, convert and save.
TEST(ToolkitFree, PicturesLoadProcessAndSaveWithoutTheView) {
  EXPECT_EQ(ie::viewLink().component, nullptr);
  EXPECT_GT(IEStaticInitCount, 0);  // the library started without the view units

  TVaradIvIO io(nullptr);
  ASSERT_TRUE(io.IEBitmap->Allocate(5, 3, ie24RGB));
  for (int y = 0; y < 3; ++y) {
    auto* row = static_cast<TIERGB*>(io.IEBitmap->GetScanline(y));
    for (int x = 0; x < 5; ++x) row[x] = TIERGB{7, uint8_t(40 * x), uint8_t(80 * y)};  // blue, green, red
  }
  TVaradIvProc proc(nullptr);
  proc.AttachBitmap(io.IEBitmap);
  proc.ConvertToGray();  // processing runs without a view too

  TMemoryStream png;
  io.SaveToStreamPNG(png);
  ASSERT_FALSE(io.Aborting);
  png.SetPosition(0);
  TVaradIvIO back(nullptr);
  back.LoadFromStreamPNG(png);
  ASSERT_FALSE(back.Aborting);
  ASSERT_EQ(back.IEBitmap->GetWidth(), 5);
  ASSERT_EQ(back.IEBitmap->GetHeight(), 3);
  for (int y = 0; y < 3; ++y) {
    const auto* row = static_cast<const TIERGB*>(back.IEBitmap->GetScanline(y));
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      EXPECT_EQ(row[x].r, row[x].g);
      EXPECT_EQ(row[x].g, row[x].b);
    }
  }
  // Grey, and not all one grey: the picture went through.
  const auto* last = static_cast<const TIERGB*>(back.IEBitmap->GetScanline(2));
  EXPECT_GT(last[4].g, static_cast<const TIERGB*>(back.IEBitmap->GetScanline(0))[0].g);
  // Without the view half the parameters dialog cannot show.
  EXPECT_FALSE(back.DoPreviews(iodpAll));
}

}  // namespace
