#pragma once
// A vector view on a form over a white picture, and a white 24-bit target the
// objects are drawn into one to one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/core/iegdiplus.h"
#include "imaging/view/ievect.h"
#include "platform/forms.h"
#include "platform/windows.h"

namespace vecttest {

struct Captured {
  int x, y;
  std::string text;
};

class Vect : public ::testing::Test {
 protected:
  void SetUp() override {
    IEGDIPlusEnabled = true;
    form.SetBounds(0, 0, 800, 600);
    view = new TVaradIvVect(&form);
    view->SetParent(&form);
    view->SetBorderStyle(bsNone);
    view->SetBounds(0, 0, 400, 300);
    view->HandleNeeded();
    TIEBitmap* image = view->GetIEBitmap();
    ASSERT_TRUE(image->Allocate(300, 200, ie24RGB));
    image->Fill(0xFFFFFF);
    view->Update();
    target.Location = ieTBitmap;
    ASSERT_TRUE(target.Allocate(300, 200, ie24RGB));
    target.Fill(0xFFFFFF);
    ie::detail::vectTextObserver = [this](int x, int y, const std::string& t) { texts.push_back({x, y, t}); };
  }
  void TearDown() override {
    ie::detail::vectTextObserver = nullptr;
    IEGDIPlusEnabled = true;
    vep::testing::mouseLeaveAll();
  }

  // A new object of Kind over the rectangle, black pen, shaped further by Setup.
  int add(TIEVObjKind kind, int x1, int y1, int x2, int y2,
          const std::function<void(TIEVectObjectRec&)>& setup = nullptr) {
    TIEVectObjectRec r = view->Template();
    r.Kind = kind;
    r.X1 = x1, r.Y1 = y1, r.X2 = x2, r.Y2 = y2;
    r.PenColor = 0;
    if (setup) setup(r);
    return view->AddObjectRec(r);
  }
  // Draws one object (or all) into the target, in bitmap coordinates.
  void draw(int hobj = -3) { view->DrawObjects(&target, true, hobj, true); }
  TIERGB at(int x, int y) { return target.GetPixelRGB(x, y); }
  bool white(int x, int y) { return at(x, y) == IEMakeRGB(255, 255, 255); }
  void paint() { vep::testing::paintTo(view, shot); }
  TIERGB shotAt(int x, int y) {
    const TColorRef c = shot.GetPixelColor(x, y);
    return IEMakeRGB(uint8_t(GetRValue(c)), uint8_t(GetGValue(c)), uint8_t(GetBValue(c)));
  }
  bool captured(const std::string& text) const {
    for (const Captured& c : texts)
      if (c.text == text) return true;
    return false;
  }

  TForm form{nullptr};
  TVaradIvVect* view = nullptr;  // the form frees it
  TIEBitmap target;
  TBitmap shot{1, 1};
  std::vector<Captured> texts;
};

inline void expectNear(TIERGB got, TIERGB want, int tolerance, const char* what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

}  // namespace vecttest
