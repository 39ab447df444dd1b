// The palette dialog: layout of the swatches, the highlight under the mouse,
// picking by a click, and leaving with Esc.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/core/ravovirov/helpers.h"
#include "imaging/core/ravovirov_palettedialog.h"
#include "platform/graphics.h"

namespace {

std::vector<TIERGB> ramp(int n) {
  std::vector<TIERGB> p;
  for (int i = 0; i < n; ++i) p.push_back(IEMakeRGB(uint8_t(i), uint8_t(255 - i), 40));
  return p;
}

TEST(PaletteDialog, SwatchesAndHighlight) {
  std::vector<TIERGB> palette = ramp(256);
  TVaradIvPaletteDialog dialog(nullptr);
  dialog.SetPalette(palette, 256);
  EXPECT_EQ(dialog.Text(), "Palette");
  EXPECT_EQ(dialog.BorderIcons, TBorderIcons{biSystemMenu});
  EXPECT_EQ(dialog.BorderStyle, bsDialogForm);
  EXPECT_EQ(dialog.CancelButton->Text(), "&Cancel");
  const struct { int x, y, swatch; } kCases[] = {
      {17, 1, 1}, {1, 17, 32}, {0, 0, 0}, {16, 16, 0}, {512, 128, 255}, {513, 1, -1}, {1, 129, -1}, {-20, 5, -1}};
  for (const auto& c : kCases) EXPECT_EQ(dialog.SwatchAt(c.x, c.y), c.swatch) << c.x << "," << c.y;

  vep::testing::mouseMove(&dialog, 17, 1);
  EXPECT_EQ(dialog.Selected, 1);
  vep::testing::mouseMove(&dialog, 600, 1);  // no swatch there: the highlight stays
  EXPECT_EQ(dialog.Selected, 1);

  TBitmap shot;
  vep::testing::paintTo(&dialog, shot);
  // Swatch 1 spans 17..31: outline black (selected), inside its colour; swatch 2 outlined white.
  EXPECT_EQ(shot.GetPixelColor(17, 1), COLORREF(0));
  EXPECT_EQ(shot.GetPixelColor(24, 8), COLORREF(RGB(1, 254, 40)));
  EXPECT_EQ(shot.GetPixelColor(33, 1), COLORREF(0xFFFFFF));
  EXPECT_EQ(shot.GetPixelColor(24 + 16 * 30, 8 + 16 * 7), COLORREF(RGB(255, 0, 40)));

  // Sixteen colours are one row; a palette shorter than asked shows only what it holds.
  std::vector<TIERGB> few = ramp(16);
  dialog.SetPalette(few, 256);
  EXPECT_EQ(dialog.NumColors, 16);
  EXPECT_EQ(dialog.SwatchAt(1, 17), -1);
}

TEST(PaletteDialog, ClickPicksAndEscapeCancels) {
  std::vector<TIERGB> palette = ramp(64);
  {
    TVaradIvPaletteDialog dialog(nullptr);
    dialog.SetPalette(palette, 64);
    dialog.OnShow = [&](TObject*) {
      vep::testing::click(&dialog, 5, 5);  // nothing highlighted yet: ignored
      EXPECT_EQ(dialog.ModalResult, mrNone);
      vep::testing::mouseMove(&dialog, 1, 17);
      vep::testing::click(&dialog, 1, 17);
    };
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Selected, 32);
    EXPECT_EQ(dialog.SelectedColor, TColor(RGB(32, 223, 40)));
  }
  {
    TVaradIvPaletteDialog dialog(nullptr);
    dialog.SetPalette(palette, 64);
    dialog.SelectedColor = clRed;
    dialog.OnShow = [&](TObject*) { vep::testing::keyPress(VK_ESCAPE, 0, {}, &dialog); };
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.SelectedColor, clRed);
  }
}

}  // namespace

