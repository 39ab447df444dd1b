#pragma once
// A view on a form with a window, for painting, scrolling and input through
// the toolkit; pictures with a colour of their own for every pixel.
#include <gtest/gtest.h>

#include "imaging/view/varadivview.h"
#include "platform/forms.h"
#include "platform/windows.h"

namespace viewtest {

// Red and green the low bytes of x and y, blue their high nibbles: distinct
// up to 4096 x 4096.
inline TIERGB pixelColour(int x, int y) {
  return IEMakeRGB(uint8_t(x & 255), uint8_t(y & 255), uint8_t(((x >> 8) << 4) | (y >> 8)));
}

inline void fillDistinct(TIEBitmap& b, int w, int h) {
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixelRGB(x, y, pixelColour(x, y));
}

class ShownView : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetBounds(0, 0, 800, 800);
    view = new TVaradIvView(&form);
    view->SetParent(&form);
    view->SetBorderStyle(bsNone);
    view->SetBounds(0, 0, 300, 300);
    view->HandleNeeded();
  }
  void TearDown() override { vep::testing::mouseLeaveAll(); }
  // The view's image becomes a w x h picture of distinct colours.
  void picture(int w, int h) {
    fillDistinct(*view->GetIEBitmap(), w, h);
    view->Update();
  }
  void paint() { vep::testing::paintTo(view, shot); }
  TIERGB shotAt(int x, int y) {
    const TColorRef c = shot.GetPixelColor(x, y);
    return IEMakeRGB(uint8_t(GetRValue(c)), uint8_t(GetGValue(c)), uint8_t(GetBValue(c)));
  }

  TForm form{nullptr};
  TVaradIvView* view = nullptr;  // the form frees it
  TBitmap shot{1, 1};
};

}  // namespace viewtest
