#pragma once
// A tab control on a form with tabs of a fixed size, so its geometry does not depend on fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/RzTabs.h"
#include "platform/forms.h"

namespace rztest {

class TabControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetBounds(0, 0, 400, 400);
    form.SetColor(clRed);
    tabs = new TRzCustomTabControl(&form);
    tabs->SetParent(&form);
    tabs->SetBounds(10, 10, 300, 300);
    tabs->SetColor(clYellow);
    tabs->SetUseGradients(false);
  }
  void TearDown() override { vep::testing::mouseLeaveAll(); }

  // Tabs 60 pixels along the row and 20 across it, whatever the orientation.
  void fixedTabs(int count, TRzTabOrientation orientation = toTop) {
    tabs->SetTabOrientation(orientation);
    const bool side = orientation == toLeft || orientation == toRight;
    tabs->SetTabWidth(side ? 20 : 60);
    tabs->SetTabHeight(side ? 60 : 20);
    for (int i = 0; i < count; ++i) addTab("");
  }
  TRzTabData* addTab(const std::string& caption) {
    auto* tab = new TRzTabData;
    tab->Caption = caption;
    tabs->Tabs()->Add(tab);
    tabs->RequestLayout();
    return tab;
  }
  // Lays the tabs out (as the next paint does) and keeps the picture.
  void paint() { vep::testing::paintTo(tabs, shot); }
  TColorRef at(int x, int y) const { return shot.GetPixelColor(x, y) & 0xFFFFFF; }
  TColorRef frame() const { return ColorToRGB(AdjustColor(tabs->FlatColor(), tabs->FlatColorAdjustment())); }

  TForm form{nullptr};
  TRzCustomTabControl* tabs = nullptr;  // the form frees it
  TBitmap shot{1, 1};
};

}  // namespace rztest
