// Keyboard input through the toolkit's own event path: one delivery per key, whole Unicode
// characters, and the buttons of message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>

#include <string>
#include <vector>

#include "platform/controls/internal.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/stdctrls.h"

namespace {

// A self-painted control that counts the key messages it receives.
struct KeyCounter : TCustomControl {
  using TCustomControl::TCustomControl;
  int keyDowns = 0, keyUps = 0, chars = 0;
  void WMKeyDown(TMessage& m) override {
    ++keyDowns;
    TCustomControl::WMKeyDown(m);
  }
  void WMKeyUp(TMessage& m) override {
    ++keyUps;
    TCustomControl::WMKeyUp(m);
  }
  void WMChar(TMessage& m) override {
    ++chars;
    TCustomControl::WMChar(m);
  }
};

void sendKey(TWinControl* c, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(c->Handle(), &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(c->Handle(), &release);
}

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    vep::detail::ensureQtApplication();
    form.SetBounds(0, 0, 300, 200);
    outer->SetBounds(0, 0, 200, 150);
    outer->SetParent(&form);
    inner->SetBounds(10, 10, 150, 100);
    inner->SetParent(outer);
    form.Show();
  }
  TForm form{nullptr};
  KeyCounter* outer = new KeyCounter(&form);
  KeyCounter* inner = new KeyCounter(&form);
};

}  // namespace

// A key nobody consumes travels up the toolkit's widget chain; the layer must deliver it once.
TEST_F(Keys, AnUnconsumedKeyReachesTheFocusedControlOnce) {
  auto* view = new KeyCounter(&form);
  view->SetBounds(5, 5, 50, 50);
  view->SetParent(inner);
  int onKeyDown = 0, onKeyPress = 0;
  view->OnKeyDown = [&](TObject*, Word&, TShiftState) { ++onKeyDown; };
  view->OnKeyPress = [&](TObject*, char&) { ++onKeyPress; };
  view->SetFocus();
  sendKey(view, Qt::Key_Q, "q");
  EXPECT_EQ(view->keyDowns, 1);
  EXPECT_EQ(view->chars, 1);
  EXPECT_EQ(view->keyUps, 1);
  EXPECT_EQ(onKeyDown, 1);
  EXPECT_EQ(onKeyPress, 1);
  EXPECT_EQ(inner->keyDowns + outer->keyDowns, 0);

  // A standard edit inside panels: a key the edit leaves alone (F5) fires OnKeyDown once.
  auto* edit = new TEdit(&form);
  edit->SetBounds(5, 60, 80, 20);
  edit->SetParent(inner);
  int f5 = 0;
  edit->OnKeyDown = [&](TObject*, Word& k, TShiftState) { f5 += k == VK_F5; };
  edit->SetFocus();
  sendKey(edit, Qt::Key_F5, "");
  EXPECT_EQ(f5, 1);
}

TEST_F(Keys, CharactersBeyondAsciiArriveWhole) {
  inner->SetFocus();
  std::vector<std::string> typed;
  std::string ascii;
  inner->OnKeyPressText = [&](TObject*, std::string& t) { typed.push_back(t); };
  inner->OnKeyPress = [&](TObject*, char& k) { ascii += k; };
  sendKey(inner, Qt::Key_unknown, QString::fromUtf8("é"));
  sendKey(inner, Qt::Key_unknown, QString::fromUtf8("ß"));
  sendKey(inner, Qt::Key_unknown, QString::fromUtf8("😀"));  // a surrogate pair in the toolkit
  sendKey(inner, Qt::Key_A, "a");
  EXPECT_EQ(typed, (std::vector<std::string>{"é", "ß", "😀"}));
  EXPECT_EQ(ascii, "a");

  // A standard edit types them itself; a handler that empties the text swallows one.
  auto* edit = new TEdit(&form);
  edit->SetBounds(5, 160, 80, 20);
  edit->SetParent(&form);
  edit->OnKeyPressText = [](TObject*, std::string& t) {
    if (t == "ß") t.clear();
  };
  edit->SetFocus();
  sendKey(edit, Qt::Key_unknown, QString::fromUtf8("é"));
  sendKey(edit, Qt::Key_unknown, QString::fromUtf8("ß"));
  EXPECT_EQ(edit->Text(), "é");

  // The test helper types the same way.
  typed.clear();
  vep::testing::typeText("añ", inner);
  EXPECT_EQ(typed, (std::vector<std::string>{"ñ"}));
  EXPECT_EQ(ascii, "aa");
}

TEST(KeyText, CodePointsAndUtf8) {
  const struct {
    char32_t ch;
    const char* utf8;
  } kCases[] = {{U'a', "a"}, {U'é', "é"}, {U'€', "€"}, {U'😀', "😀"}, {0xD800, "\xEF\xBF\xBD"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(CharToUtf8(c.ch), c.utf8);
    if (c.ch != 0xD800) {
      EXPECT_EQ(Utf8ToChar(c.utf8), c.ch);
    }
  }
  EXPECT_EQ(Utf8ToChar(""), 0u);
  EXPECT_EQ(Utf8ToChar("\xC3"), 0u);  // cut short
}

TEST(MessageBoxes, EveryButtonIsItsOwnWithItsOwnResult) {
  vep::detail::ensureQtApplication();
  QMessageBox box;
  const auto made = vep::detail::addMessageBoxButtons(box, {mbYes, mbNo, mbAll, mbNoToAll, mbYesToAll});
  ASSERT_EQ(made.size(), 5u);
  EXPECT_EQ(box.buttons().size(), 5);
  std::vector<int> results;
  for (const auto& m : made) results.push_back(vep::detail::messageBoxResult(made, m.button));
  EXPECT_EQ(results, (std::vector<int>{mrYes, mrNo, mrAll, mrNoToAll, mrYesToAll}));
  EXPECT_EQ(vep::detail::messageBoxResult(made, nullptr), mrCancel);
}
