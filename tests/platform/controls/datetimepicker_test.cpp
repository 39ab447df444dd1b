// The date and time picker typed into through the toolkit, key by key as the user types: digits
// replace the field under the caret and move on once it is full, values out of range are refused,
// a separator ends a field, the arrows and Tab move between fields.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/forms.h"
#include "platform/stdctrls.h"
#include "platform/toolkitinput.h"

namespace {

enum class Format { Time, ShortDate, LongDate };

class Picker : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetBounds(0, 0, 400, 200);
    form.Show();
  }
  TDateTimePicker* add(Format f, TDateTime value, int top = 10) {
    auto* p = new TDateTimePicker(&form);
    p->SetBounds(10, top, 220, 24);
    p->SetParent(&form);
    p->SetKind(f == Format::Time ? dtkTime : dtkDate);
    p->SetDateFormat(f == Format::LongDate ? dfLong : dfShort);
    p->SetDateTime(value);
    return p;
  }
  static QLineEdit* editOf(TDateTimePicker* p) { return p->Widget()->findChild<QLineEdit*>(); }
  static std::string text(TDateTimePicker* p) { return editOf(p)->text().toStdString(); }
  static std::string selected(TDateTimePicker* p) { return editOf(p)->selectedText().toStdString(); }
  // One key, pressed and released on the focused picker's widget, as the toolkit delivers it.
  static void key(TDateTimePicker* p, int k, const QString& text = {}, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(p->Widget(), &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(p->Widget(), &release);
  }
  // Characters as typed; "<" and ">" stand for the Left and Right keys, "#" for Backspace.
  static void type(TDateTimePicker* p, const std::string& keys) {
    for (const char c : keys) {
      if (c == '<' || c == '>')
        key(p, c == '<' ? Qt::Key_Left : Qt::Key_Right);
      else if (c == '#')
        key(p, Qt::Key_Backspace, "\b");
      else
        key(p, c >= '0' && c <= '9' ? Qt::Key_0 + (c - '0') : Qt::Key_unknown, QString(QChar(c)));
    }
  }
  // Clicks the field that starts at character `at` of the picker's text, through the toolkit.
  static void clickAt(TDateTimePicker* p, int at) {
    QLineEdit* e = editOf(p);
    e->setCursorPosition(at);
    const QPoint caret = e->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    e->setCursorPosition(0);
    const QPoint inPicker = e->mapTo(p->Widget(), caret + QPoint(3, 0));
    vep::testing::clickThroughToolkit(p, inPicker.x(), inPicker.y());
  }
  static TDateTime at(int y, int mo, int d, int h, int mi, int s) { return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0); }

  TForm form{nullptr};
};

// Each case: the picker's format and value, the field the keyboard starts in (reached with Right from
// the first field), the keys, and the text and value afterwards.
TEST_F(Picker, TypedDigitsReplaceTheFieldAndMoveOn) {
  const struct {
    const char* what;
    Format format;
    TDateTime start;
    int field;
    const char* keys;
    const char* text;
    TDateTime value;
  } kCases[] = {
      {"hour then minute", Format::Time, at(2008, 5, 30, 15, 56, 1), 0, "0907", "09:07:01", at(2008, 5, 30, 9, 7, 1)},
      {"hour 25 refused", Format::Time, at(2008, 5, 30, 15, 56, 1), 0, "253", "23:56:01", at(2008, 5, 30, 23, 56, 1)},
      {"a 7 fills the hour", Format::Time, at(2008, 5, 30, 15, 56, 1), 0, "73", "07:03:01", at(2008, 5, 30, 7, 3, 1)},
      {"seconds stay last", Format::Time, at(2008, 5, 30, 15, 56, 1), 2, "4512", "15:56:12", at(2008, 5, 30, 15, 56, 12)},
      {"the weekday's digits go to the day", Format::LongDate, at(2008, 5, 30, 15, 56, 1), 0, "12102015",
       "Monday 12 October 2015", at(2015, 10, 12, 15, 56, 1)},
      {"day 31 of April refused", Format::LongDate, at(2008, 4, 15, 0, 0, 0), 1, "31", "Thursday 3 April 2008",
       at(2008, 4, 3, 0, 0, 0)},
      {"year before the range refused", Format::LongDate, at(2008, 4, 15, 0, 0, 0), 3, "1700", "Tuesday 15 April 170",
       at(2008, 4, 15, 0, 0, 0)},
      {"an unfinished year is dropped", Format::LongDate, at(2008, 4, 15, 0, 0, 0), 3, "20<", "Tuesday 15 April 2008",
       at(2008, 4, 15, 0, 0, 0)},
      {"separators end a field", Format::ShortDate, at(2008, 4, 15, 0, 0, 0), 0, "1/5/2009", "01/05/2009",
       at(2009, 5, 1, 0, 0, 0)},
      {"day 0 waits for its second digit", Format::ShortDate, at(2008, 4, 15, 0, 0, 0), 0, "07", "07/04/2008",
       at(2008, 4, 7, 0, 0, 0)},
      {"a shorter month keeps the day in it", Format::ShortDate, at(2009, 1, 31, 0, 0, 0), 1, "02", "28/02/2009",
       at(2009, 2, 28, 0, 0, 0)},
      {"letters and Backspace change nothing", Format::ShortDate, at(2009, 1, 31, 0, 0, 0), 2, "ab#", "31/01/2009",
       at(2009, 1, 31, 0, 0, 0)},
      {"Left and Right move between fields", Format::Time, at(2008, 5, 30, 15, 56, 1), 1, "<1>>2<<>3", "01:03:02",
       at(2008, 5, 30, 1, 3, 2)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TDateTimePicker* p = add(c.format, c.start);
    int changes = 0;
    p->OnChange = [&](TObject*) { ++changes; };
    p->SetFocus();
    for (int i = 0; i < c.field; ++i) key(p, Qt::Key_Right);
    type(p, c.keys);
    EXPECT_EQ(text(p), c.text);
    EXPECT_NEAR(p->DateTime(), c.value, 1e-9);
    EXPECT_EQ(changes > 0, c.value != c.start);
    delete p;
  }
}

// A click selects the field under the mouse, so that what is typed replaces it; the picker reached with
// Tab shows its first field selected.
TEST_F(Picker, AClickSelectsTheFieldAndTabMovesThroughTheFields) {
  TDateTimePicker* date = add(Format::LongDate, at(2008, 5, 30, 0, 0, 0), 10);
  TDateTimePicker* time = add(Format::Time, at(2008, 5, 30, 15, 56, 1), 50);
  time->SetFocus();
  clickAt(date, int(std::string("Friday 30 May ").size()) + 1);
  EXPECT_TRUE(date->Focused());
  EXPECT_EQ(selected(date), "2008");
  type(date, "2015");
  EXPECT_EQ(text(date), "Saturday 30 May 2015");
  clickAt(time, 0);
  EXPECT_EQ(selected(time), "15");
  type(time, "09");
  EXPECT_EQ(text(time), "09:56:01");
  EXPECT_EQ(selected(time), "56") << "the next field is selected";

  // Tab and Shift+Tab go from field to field and, past the last or first one, to the next control.
  date->SetFocus();
  EXPECT_EQ(selected(date), "Saturday");
  for (const char* field : {"30", "May", "2015"}) {
    key(date, Qt::Key_Tab, "\t");
    EXPECT_EQ(selected(date), field);
  }
  key(date, Qt::Key_Tab, "\t");
  ASSERT_TRUE(time->Focused());
  EXPECT_EQ(selected(time), "09");
  type(time, "11");
  key(time, Qt::Key_Backtab, {}, Qt::ShiftModifier);
  EXPECT_EQ(selected(time), "11");
  key(time, Qt::Key_Backtab, {}, Qt::ShiftModifier);
  ASSERT_TRUE(date->Focused());
  EXPECT_EQ(selected(date), "2015");
  EXPECT_EQ(text(time), "11:56:01");
}

// The picker holds the time as read, whatever the zone's changes to summer time: 02:30 on the day the
// clocks in Paris skip from 02:00 to 03:00 is a time a camera shows.
TEST_F(Picker, AnHourSkippedBySummerTimeIsKept) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "Europe/Paris", 1);
  ::tzset();
  TDateTimePicker* time = add(Format::Time, at(2009, 3, 29, 2, 30, 0));
  TDateTimePicker* date = add(Format::ShortDate, at(2009, 3, 29, 2, 30, 0), 50);
  const TDateTime timeHeld = time->DateTime(), dateHeld = date->DateTime();
  time->SetTime(EncodeTime(4, 30, 0, 0));
  time->SetFocus();
  type(time, "02");
  const std::string typed = text(time);
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  EXPECT_NEAR(timeHeld, at(2009, 3, 29, 2, 30, 0), 1e-9);
  EXPECT_NEAR(dateHeld, at(2009, 3, 29, 2, 30, 0), 1e-9);
  EXPECT_EQ(typed, "02:30:00");
  EXPECT_NEAR(time->Time(), EncodeTime(2, 30, 0, 0), 1e-9);
}

}  // namespace
