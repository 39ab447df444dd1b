// The libraries that carry no window toolkit (the class library, our own drawing,
// the metadata readers and the renamer's model) are linked whole into this
// program with no toolkit on its link line, so an object of theirs that reached
// the toolkit fails the build. What the link cannot see is checked here: no
// toolkit library is loaded all the same, and drawing runs without one.
#include <gtest/gtest.h>
#include <link.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/regions.h"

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

}  // namespace
