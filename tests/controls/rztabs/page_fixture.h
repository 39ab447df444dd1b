/*
 * Builds a fresh form and page control for each test and records the selection events in one
 * string, so a test can compare their order as well as their number. Setting allowChange to false
 * makes OnChanging veto later switches. A test that aims the mouse calls layOut() first and
 * centreOf() after it.
 */
#pragma once
// A page control with pages A, B and C on a form; every selection event is logged.
#include <gtest/gtest.h>

#include <string>

#include "controls/RzTabs.h"
#include "platform/forms.h"

namespace rztest {

class PageControl : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetBounds(0, 0, 400, 300);
    pages = new TRzPageControl(&form);
    pages->SetParent(&form);
    pages->SetBounds(10, 10, 300, 200);
    a = addPage("A");
    b = addPage("B");
    c = addPage("C");
    pages->SetActivePageIndex(0);
    // Attached only after page A has been made active, so log starts empty.
    pages->OnChanging = [this](TObject*, int index, bool& allow) {
      log += "changing " + std::to_string(index) + ";";
      allow = allowChange;
    };
    pages->OnChange = [this](TObject*) { log += "change;"; };
    pages->OnPageChange = [this](TObject*) { log += "page;"; };
  }
  void TearDown() override { vep::testing::mouseLeaveAll(); }
  TRzTabSheet* addPage(const std::string& caption) {
    auto* page = new TRzTabSheet(&form);
    page->SetPageControl(pages);
    page->SetText(caption);
    return page;
  }
  // Which pages show, as their captions.
  std::string showing() {
    std::string s;
    for (int i = 0; i < pages->PageCount(); ++i)
      if (pages->Pages(i)->Visible()) s += pages->Pages(i)->GetText();
    return s;
  }
  void layOut() {
    // Painted for the layout it brings about; the picture itself is dropped.
    TBitmap shot(1, 1);
    vep::testing::paintTo(pages, shot);
  }
  TPoint centreOf(int tab) {
    // A tab from 51 to 111 gives x = 81, clear of the overlap with its neighbours.
    const TRect r = pages->TabRect(tab);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }

  TForm form{nullptr};
  TRzPageControl* pages = nullptr;
  TRzTabSheet *a = nullptr, *b = nullptr, *c = nullptr;
  std::string log;
  bool allowChange = true;
};

}  // namespace rztest
