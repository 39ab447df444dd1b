#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/controls/rztabs/tab_fixture.h"

namespace {

using rztest::TabControlTest;

// Three 60 x 20 single-slant tabs along the top of a 300 x 300 control (yellow) on a red form;
// tab 1 (x 51..111) is selected.
class TabPaint : public TabControlTest {
 protected:
  void SetUp() override {
    TabControlTest::SetUp();
    fixedTabs(3);
    tabs->SetTabIndex(1);
  }
  // Whether any pixel inside r has colour c.
  bool anyIn(const TRect& r, TColorRef c) const {
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x)
        if (at(x, y) == c) return true;
    return false;
  }
  // Rows of r that hold a pixel of colour c: first and last, or (-1, -1).
  std::pair<int, int> inkRows(const TRect& r, TColorRef c) const {
    int first = -1, last = -1;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x)
        if (at(x, y) == c) {
          if (first < 0) first = y;
          last = y;
        }
    return {first, last};
  }
  static TColorRef rgb(TColor c) { return ColorToRGB(c); }
};

TEST_F(TabPaint, OutlinesSelectedFillCardGapAndShadow) {
  paint();
  EXPECT_EQ(at(290, 5), rgb(clRed));       // the parent's colour behind the tab row
  EXPECT_EQ(at(70, 10), rgb(clYellow));    // the selected tab takes the control's colour
  EXPECT_EQ(at(20, 10), rgb(clWindow));    // the others the unselected tab colour
  EXPECT_EQ(at(0, 10), frame());           // outlines in the flat colour
  EXPECT_EQ(at(70, 0), frame());
  EXPECT_EQ(at(150, 150), rgb(clYellow));  // the card

  // The card's top edge opens under the selected tab, from just past its start to its end.
  EXPECT_EQ(at(30, 20), frame());
  EXPECT_EQ(at(51, 20), frame());
  EXPECT_EQ(at(52, 20), rgb(clYellow));
  EXPECT_EQ(at(110, 20), rgb(clYellow));
  EXPECT_EQ(at(111, 20), frame());
  EXPECT_EQ(at(200, 20), frame());

  // The frame stands 2 pixels in on the right and bottom; the shadow darkens the parent there.
  EXPECT_EQ(at(297, 150), frame());
  EXPECT_EQ(at(150, 297), frame());
  const TColorRef dark = rgb(BlendColors(clBlack, clRed, 30)), light = rgb(BlendColors(clBlack, clRed, 15));
  EXPECT_EQ(dark, rgb(RGB(225, 0, 0)));
  EXPECT_EQ(at(298, 150), dark);
  EXPECT_EQ(at(299, 150), light);
  EXPECT_EQ(at(150, 298), dark);
  EXPECT_EQ(at(150, 299), light);
  EXPECT_EQ(at(0, 298), light);
}

TEST_F(TabPaint, FrameOptions) {
  tabs->SetShowFullFrame(false);  // takes the shadow along
  EXPECT_FALSE(tabs->ShowShadow());
  paint();
  EXPECT_EQ(at(200, 20), frame());
  EXPECT_EQ(at(80, 20), rgb(clYellow));
  EXPECT_EQ(at(299, 150), rgb(clYellow));  // no side, no shadow
  EXPECT_EQ(at(150, 299), rgb(clYellow));

  tabs->SetShowCardFrame(false);
  paint();
  EXPECT_EQ(at(200, 20), rgb(clYellow));
  EXPECT_EQ(at(0, 10), frame());  // tabs keep their outlines

  tabs->SetShowShadow(true);  // and brings the full frame back
  EXPECT_TRUE(tabs->ShowFullFrame());
}

TEST_F(TabPaint, ASelectedTabScrolledOutOfViewLeavesTheCardClosed) {
  for (int i = 0; i < 7; ++i) addTab("");
  tabs->SetTabIndex(0);
  paint();
  ASSERT_TRUE(tabs->RowScrolls());
  EXPECT_EQ(at(4, 20), rgb(clYellow));  // the card opens under the selected tab
  tabs->ScrollTabs(true);
  paint();
  ASSERT_FALSE(tabs->TabCompletelyVisible(0));
  EXPECT_EQ(at(4, 20), frame());
  EXPECT_EQ(at(30, 20), frame());
}

TEST_F(TabPaint, BackRowsAndTheirCardsAreDrawnBehindTheFrontRow) {
  tabs->SetWidth(200);
  tabs->SetMultiLine(true);
  for (int i = 0; i < 2; ++i) addTab("");
  tabs->SetTabIndex(0);
  paint();
  ASSERT_EQ(tabs->RowCount(), 2);
  // Row 1's card starts one indent in, at the top of the front row.
  EXPECT_EQ(at(180, 20), frame());
  EXPECT_EQ(at(180, 25), rgb(clYellow));
  EXPECT_EQ(at(2, 10), rgb(clRed));
  EXPECT_EQ(at(20, 10), rgb(clWindow));  // tab 3 in the back row
  // The front row covers the back card.
  EXPECT_EQ(at(20, 25), rgb(clYellow));  // the selected tab 0
  EXPECT_EQ(at(70, 25), rgb(clWindow));  // tab 1
}

TEST_F(TabPaint, BackgroundHandlerTransparencyAndHighlightBar) {
  tabs->OnPaintBackground = [](TObject*, TCanvas* c, const TRect& r, bool& handled) {
    c->Brush()->SetColor(clBlue);
    c->FillRect(r);
    handled = true;
  };
  paint();
  EXPECT_EQ(at(290, 5), rgb(clBlue));

  tabs->OnPaintBackground = nullptr;
  tabs->SetBackgroundColor(clGreen);
  EXPECT_FALSE(tabs->ParentBackgroundColor());
  paint();
  EXPECT_EQ(at(290, 5), rgb(clGreen));
  tabs->SetTransparent(true);
  paint();
  EXPECT_EQ(at(290, 5), rgb(clRed));
  tabs->SetParentBackgroundColor(true);
  EXPECT_EQ(tabs->BackgroundColor(), clRed);

  tabs->SetHotTrackStyle(htsTabBar);
  paint();
  EXPECT_EQ(at(70, 2), rgb(tabs->TabColors()->HighlightBar()));
  EXPECT_EQ(at(70, 8), rgb(clYellow));
}

TEST_F(TabPaint, ColouredTabsAndGradients) {
  tabs->SetUseColoredTabs(true);
  tabs->SetUseGradients(true);
  tabs->Tabs()->Items(0)->Color = RGB(250, 250, 250);
  tabs->Tabs()->Items(1)->Color = clAqua;
  paint();
  EXPECT_EQ(at(70, 10), rgb(clAqua));    // the selected tab in its own colour
  EXPECT_EQ(at(150, 150), rgb(clAqua));  // and the card with it
  // So light a tab fades from near white into the face colour.
  const TColorRef top = at(20, 3), bottom = at(20, 18);
  EXPECT_GT(GetGValue(top), 240);
  EXPECT_LE(std::abs(GetGValue(bottom) - GetGValue(rgb(clBtnFace))), 8);
}

TEST_F(TabPaint, CaptionsInTheirStateColours) {
  form.HandleNeeded();  // text is drawn only once the toolkit runs
  ASSERT_TRUE(TextRenderingAvailable());
  tabs->SetTabWidth(0);
  tabs->SetTabHeight(0);
  tabs->Tabs()->Items(0)->Caption = "Ab";
  tabs->Tabs()->Items(0)->Enabled = false;
  tabs->Tabs()->Items(1)->Caption = "Cd";
  tabs->Tabs()->Items(2)->Caption = "One\r\nTwo";
  tabs->TextColors()->SetUnselected(clBlue);
  tabs->TextColors()->SetSelected(clGreen);
  tabs->RequestLayout();
  paint();
  EXPECT_TRUE(anyIn(tabs->TabRect(0), rgb(clGrayText)));
  EXPECT_TRUE(anyIn(tabs->TabRect(1), rgb(clGreen)));
  EXPECT_TRUE(anyIn(tabs->TabRect(2), rgb(clBlue)));
  // Two lines stand one above the other, each as high as a one-line caption.
  const auto one = inkRows(tabs->TabRect(1), rgb(clGreen)), two = inkRows(tabs->TabRect(2), rgb(clBlue));
  EXPECT_GT(two.second - two.first, 3 * (one.second - one.first) / 2);

  // A text-colour handler decides every state.
  tabs->OnGetTextColor = [](TObject*, int, TRzTextStyle, TColor& color, bool& handled) {
    color = clFuchsia;
    handled = true;
  };
  paint();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(anyIn(tabs->TabRect(i), rgb(clFuchsia))) << i;
}

TEST_F(TabPaint, DisabledTabsGreyTheirImageUnlessTheyHaveADisabledOne) {
  TImageList images(nullptr);
  images.SetSize(8, 8);
  const TColor kColors[] = {clBlue, clLime, clLime, clGreen};
  for (TColor c : kColors) {
    TBitmap cell(8, 8, pf24bit);
    cell.Canvas()->Brush()->SetColor(c);
    cell.Canvas()->FillRect(TRect(0, 0, 8, 8));
    images.AddMasked(&cell, clFuchsia);
  }
  tabs->SetImages(&images);
  TRzTabData* tab = tabs->Tabs()->Items(0);
  tab->ImageIndex = 0;
  tab->Enabled = false;
  tabs->RequestLayout();
  paint();
  EXPECT_FALSE(anyIn(tabs->TabRect(0), rgb(clBlue)));
  tab->Enabled = true;
  tabs->InvalidateTabs();
  paint();
  EXPECT_TRUE(anyIn(tabs->TabRect(0), rgb(clBlue)));
  tab->Enabled = false;
  tab->DisabledIndex = 3;
  paint();
  EXPECT_TRUE(anyIn(tabs->TabRect(0), rgb(clGreen)));
  EXPECT_FALSE(anyIn(tabs->TabRect(0), rgb(clBlue)));
  tabs->SetImages(nullptr);
}

}  // namespace
