#pragma once
// A memo editor on a form, typed into and clicked through the toolkit's input path.
#include <gtest/gtest.h>

#include <string>

#include "imaging/view/ietextc.h"
#include "platform/commondialogs.h"
#include "platform/forms.h"

namespace texttest {

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetBounds(0, 0, 400, 300);
    ctl = new TIETextControl(&form);
    ctl->SetParent(&form);
    ctl->SetBounds(10, 10, 200, 120);
    ctl->Font()->SetName("Arial");
    ctl->Font()->SetHeight(-16);
    ctl->Font()->SetColor(clBlack);
    ctl->HandleNeeded();
    ctl->InitFormats();
    ctl->SetFocus();
  }
  void TearDown() override {
    vep::testing::mouseLeaveAll();
    vep::testing::FontDialogHook = nullptr;
    vep::testing::ColorDialogHook = nullptr;
  }

  void type(const std::string& utf8) { vep::testing::typeText(utf8, ctl); }
  void key(Word k, TShiftState shift = {}) { vep::testing::keyPress(k, 0, shift, ctl); }
  void ctrl(char letter) { key(Word(letter), {ssCtrl}); }
  // Hands a text over as the vector layer does, every character in one format.
  void handOver(const std::string& chars) {
    ctl->Chars = chars;
    ctl->CharFormats.clear();
    ctl->Formats.clear();
    ctl->InitFormats();
  }
  // Selects characters from .. to - 1 with the keyboard.
  void selectKeys(int from, int to) {
    key(VK_HOME, {ssCtrl});
    for (int i = 0; i < from; ++i) key(VK_RIGHT);
    for (int i = from; i < to; ++i) key(VK_RIGHT, {ssShift});
  }
  TIETextFormat format(int i) const {
    TIETextFormat f;
    ctl->GetCharFormat(i, f);
    return f;
  }
  void paint() { vep::testing::paintTo(ctl, shot); }

  TForm form{nullptr};
  TIETextControl* ctl = nullptr;  // the form frees it
  TBitmap shot{1, 1};
};

}  // namespace texttest
