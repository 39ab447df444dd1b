// The date and time picker typed into through the toolkit, key by key as the X server delivers the
// keys: digits replace the field clicked and move on once it is full, values out of range are
// refused, a typed day waits for its month and year, a separator or Tab ends a field, the arrows and
// Tab move between fields, Backspace and Delete undo the field being typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWindow>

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

  // One key pressed and let go, as the X server sends it to the window: the toolkit hands it to the
  // widget holding the focus.
  void key(int k, const QString& text = {}, Qt::KeyboardModifiers mods = {}) {
    QWindow* w = form.Handle()->windowHandle();
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QCoreApplication::sendEvent(w, &release);
  }
  // A key typed with Shift held, which comes first as a key of its own.
  void shifted(int k, const QString& text) {
    QWindow* w = form.Handle()->windowHandle();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QCoreApplication::sendEvent(w, &press);
    key(k, text, Qt::ShiftModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
  }
  // Characters as typed on a US keyboard, and keys named in braces: {Tab}, {BackTab} (Shift+Tab),
  // {BS}, {Del}, {Left}, {Right}, {Up}, {Down}.
  void type(const std::string& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
      const char c = keys[i];
      if (c == '{') {
        const size_t end = keys.find('}', i);
        const std::string name = keys.substr(i + 1, end - i - 1);
        i = end;
        if (name == "Tab") key(Qt::Key_Tab, "\t");
        else if (name == "BackTab") shifted(Qt::Key_Backtab, {});
        else if (name == "BS") key(Qt::Key_Backspace, "\b");
        else if (name == "Del") key(Qt::Key_Delete, "\x7f");
        else if (name == "Left") key(Qt::Key_Left);
        else if (name == "Right") key(Qt::Key_Right);
        else if (name == "Up") key(Qt::Key_Up);
        else if (name == "Down") key(Qt::Key_Down);
        else ADD_FAILURE() << "no key " << name;
      } else if (c == ':') {
        shifted(Qt::Key_Colon, ":");
      } else if (c >= '0' && c <= '9') {
        key(Qt::Key_0 + (c - '0'), QString(QChar(c)));
      } else if (c >= 'a' && c <= 'z') {
        key(Qt::Key_A + (c - 'a'), QString(QChar(c)));
      } else {
        key(c == '/' ? Qt::Key_Slash : c == ' ' ? Qt::Key_Space : Qt::Key_unknown, QString(QChar(c)));
      }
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
  // Clicks the picker's field i (counted from 0) as shown.
  static void clickField(TDateTimePicker* p, int i) {
    const std::string t = text(p);
    int at = 0;
    for (int k = 0; k < i; ++k) at = int(t.find_first_of(" /:", size_t(at))) + 1;
    clickAt(p, at);
  }
  static TDateTime at(int y, int mo, int d, int h, int mi, int s) { return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0); }
  static TDateTime on(int y, int mo, int d) { return EncodeDate(y, mo, d); }

  TForm form{nullptr};
};

// Each case: the picker's format and value, the field clicked, the keys typed, and then its text, the
// field selected and its value. A time picker follows in the tab order: no key may reach it.
TEST_F(Picker, TypingGivesWhatWasTyped) {
  const TDateTime kTime = at(2008, 5, 30, 15, 56, 1);
  const struct {
    const char* what;
    Format format;
    TDateTime start;
    int field;
    const char* keys;
    const char* text;
    const char* selected;
    TDateTime value;
  } kCases[] = {
      {"hour then minute", Format::Time, kTime, 0, "0907", "09:07:01", "01", at(2008, 5, 30, 9, 7, 1)},
      {"hour 25 refused", Format::Time, kTime, 0, "253", "23:56:01", "56", at(2008, 5, 30, 23, 56, 1)},
      {"a 7 fills the hour", Format::Time, kTime, 0, "73", "07:03:01", "03", at(2008, 5, 30, 7, 3, 1)},
      {"seconds stay last", Format::Time, kTime, 2, "4512", "15:56:12", "12", at(2008, 5, 30, 15, 56, 12)},
      {"Tab and colon after full fields", Format::Time, kTime, 0, "9{Tab}41:27", "09:41:27", "27",
       at(2008, 5, 30, 9, 41, 27)},
      {"colons end fields", Format::Time, kTime, 0, "1:2:3", "01:02:03", "03", at(2008, 5, 30, 1, 2, 3)},
      {"Delete gives the hour back", Format::Time, kTime, 0, "1{Del}", "15:56:01", "15", kTime},
      {"Left and Right move between fields", Format::Time, kTime, 1, "{Left}1{Right}{Right}2{Left}{Left}{Right}3",
       "01:03:02", "03", at(2008, 5, 30, 1, 3, 2)},

      {"a one-digit day", Format::LongDate, on(2008, 3, 10), 1, "5122008", "Friday 5 December 2008", "2008",
       on(2008, 12, 5)},
      {"the day in two digits", Format::LongDate, on(2008, 3, 10), 1, "05122008", "Friday 5 December 2008", "2008",
       on(2008, 12, 5)},
      {"from a one-digit day and a month's name", Format::LongDate, on(2008, 12, 5), 1, "10032008",
       "Monday 10 March 2008", "2008", on(2008, 3, 10)},
      {"the weekday's digits go to the day", Format::LongDate, on(2008, 3, 10), 0, "5122008",
       "Friday 5 December 2008", "2008", on(2008, 12, 5)},
      {"the weekday's digits, two-digit day", Format::LongDate, on(2008, 5, 30), 0, "12102015",
       "Monday 12 October 2015", "2015", on(2015, 10, 12)},
      {"spaces after full fields", Format::LongDate, on(2008, 3, 10), 1, "5 12 2008", "Friday 5 December 2008",
       "2008", on(2008, 12, 5)},
      {"a day held for its month and year", Format::LongDate, on(2009, 10, 27), 1, "29022008",
       "Friday 29 February 2008", "2008", on(2008, 2, 29)},
      {"29 February 2009 refused", Format::LongDate, on(2009, 10, 27), 1, "29022009", " 29 February 2009", "29",
       on(2009, 10, 29)},
      {"31 April refused", Format::LongDate, on(2009, 10, 27), 1, "31042009", " 31 April 2009", "31",
       on(2009, 10, 31)},
      {"31 April refused, then the day retyped", Format::LongDate, on(2009, 10, 27), 1, "3104200930",
       "Thursday 30 April 2009", "April", on(2009, 4, 30)},
      {"31 in April waits for a month", Format::LongDate, on(2008, 4, 15), 1, "31", " 31 April 2008", "April",
       on(2008, 4, 15)},
      {"Tab after full fields", Format::LongDate, on(2009, 10, 27), 1, "15{Tab}03{Tab}1999", "Monday 15 March 1999",
       "1999", on(1999, 3, 15)},
      {"Tab after full fields, 31 April refused", Format::LongDate, on(1999, 3, 15), 1, "31{Tab}04{Tab}2001",
       " 31 April 2001", "31", on(1999, 3, 31)},
      {"Tab ends fields that are not full", Format::LongDate, on(2008, 3, 10), 1, "1{Tab}1{Tab}2008",
       "Tuesday 1 January 2008", "2008", on(2008, 1, 1)},
      {"Shift+Tab after a full field", Format::LongDate, on(2008, 3, 10), 1, "15{BackTab}20",
       "Thursday 20 March 2008", "March", on(2008, 3, 20)},
      {"Backspace gives the day back", Format::LongDate, on(2008, 3, 10), 1, "2{BS}", "Monday 10 March 2008", "10",
       on(2008, 3, 10)},
      {"typing goes on after Backspace and Delete", Format::LongDate, on(2008, 3, 10), 1, "2{BS}51220{Del}2011",
       "Monday 5 December 2011", "2011", on(2011, 12, 5)},
      {"Backspace with nothing typed", Format::LongDate, on(2008, 3, 10), 1, "5{BS}122008",
       "Friday 5 December 2008", "2008", on(2008, 12, 5)},
      {"Up steps the month after a one-digit day", Format::LongDate, on(2008, 3, 10), 1, "5{Up}",
       "Saturday 5 April 2008", "April", on(2008, 4, 5)},
      {"Up and Down step round a field", Format::LongDate, on(2008, 12, 31), 1, "{Up}{Right}{Up}{Down}{Down}",
       "Saturday 1 November 2008", "November", on(2008, 11, 1)},
      {"Up steps round the hours", Format::Time, kTime, 0, "23{Left}{Up}", "00:56:01", "00", at(2008, 5, 30, 0, 56, 1)},
      {"year 0 refused", Format::LongDate, on(2008, 4, 15), 3, "0000", "Tuesday 15 April 000", "000", on(2008, 4, 15)},
      {"year 1", Format::LongDate, on(2008, 4, 15), 3, "0001", "Sunday 15 April 0001", "0001", on(1, 4, 15)},
      {"a year before 1752", Format::LongDate, on(2008, 4, 15), 3, "1700",
       "Thursday 15 April 1700", "1700", on(1700, 4, 15)},
      {"Down from year 1 stays there", Format::LongDate, on(1, 1, 1), 3, "{Down}", "Monday 1 January 0001", "0001",
       on(1, 1, 1)},
      {"an unfinished year is dropped", Format::LongDate, on(2008, 4, 15), 3, "20{Left}", "Tuesday 15 April 2008",
       "April", on(2008, 4, 15)},

      {"separators end fields", Format::ShortDate, on(2008, 4, 15), 0, "1/5/2009", "01/05/2009", "2009",
       on(2009, 5, 1)},
      {"slashes after full fields", Format::ShortDate, on(2008, 3, 10), 0, "5/12/2008", "05/12/2008", "2008",
       on(2008, 12, 5)},
      {"day 0 waits for its second digit", Format::ShortDate, on(2008, 4, 15), 0, "07", "07/04/2008", "04",
       on(2008, 4, 7)},
      {"a day held, short format", Format::ShortDate, on(2009, 10, 27), 0, "29022008", "29/02/2008", "2008",
       on(2008, 2, 29)},
      {"a shorter month pulls a day not typed into it", Format::ShortDate, on(2009, 1, 31), 1, "02", "28/02/2009",
       "2009", on(2009, 2, 28)},
      {"letters and Backspace change nothing", Format::ShortDate, on(2009, 1, 31), 2, "ab{BS}", "31/01/2009",
       "2009", on(2009, 1, 31)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TDateTimePicker* p = add(c.format, c.start);
    TDateTimePicker* next = add(Format::Time, kTime, 50);
    int changes = 0;
    p->OnChange = [&](TObject*) { ++changes; };
    clickField(p, c.field);
    ASSERT_TRUE(p->Focused());
    type(c.keys);
    EXPECT_EQ(text(p), c.text);
    EXPECT_EQ(selected(p), c.selected);
    EXPECT_NEAR(p->DateTime(), c.value, 1e-9);
    if (c.value != c.start) {
      EXPECT_GT(changes, 0);
    }
    EXPECT_TRUE(p->Focused());
    EXPECT_NEAR(next->DateTime(), kTime, 1e-9);
    delete next;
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
  type("2015");
  EXPECT_EQ(text(date), "Saturday 30 May 2015");
  clickAt(time, 0);
  EXPECT_EQ(selected(time), "15");
  type("09");
  EXPECT_EQ(text(time), "09:56:01");
  EXPECT_EQ(selected(time), "56") << "the next field is selected";

  // Tab and Shift+Tab go from field to field and, past the last or first one, to the next control.
  date->SetFocus();
  EXPECT_EQ(selected(date), "Saturday");
  for (const char* field : {"30", "May", "2015"}) {
    type("{Tab}");
    EXPECT_EQ(selected(date), field);
  }
  type("{Tab}");
  ASSERT_TRUE(time->Focused());
  EXPECT_EQ(selected(time), "09");
  type("11");
  type("{BackTab}");
  EXPECT_EQ(selected(time), "11");
  type("{BackTab}");
  ASSERT_TRUE(date->Focused());
  EXPECT_EQ(selected(date), "2015");
  EXPECT_EQ(text(time), "11:56:01");
}

// A typed date that does not exist is not left with Tab nor taken: it stays shown when the mouse takes
// the focus elsewhere, and taking it selects its day, until a day that exists is typed.
TEST_F(Picker, ADateThatDoesNotExistIsNeitherLeftNorTaken) {
  TDateTimePicker* date = add(Format::LongDate, at(2009, 10, 27, 0, 0, 0), 10);
  TDateTimePicker* time = add(Format::Time, at(2009, 10, 27, 16, 36, 33), 50);
  clickField(date, 1);
  type("31042009");
  EXPECT_EQ(selected(date), "31");
  type("{Tab}{Tab}{Tab}");
  EXPECT_TRUE(date->Focused()) << "Tab past the year is refused";
  EXPECT_EQ(selected(date), "31");
  clickField(time, 0);
  ASSERT_TRUE(time->Focused());
  EXPECT_EQ(text(date), " 31 April 2009");
  EXPECT_NEAR(date->DateTime(), at(2009, 10, 31, 0, 0, 0), 1e-9);
  EXPECT_TRUE(time->ValidateTypedDate());
  EXPECT_FALSE(date->ValidateTypedDate());
  EXPECT_TRUE(date->Focused());
  EXPECT_EQ(selected(date), "31");
  type("30");
  EXPECT_TRUE(date->ValidateTypedDate());
  EXPECT_EQ(text(date), "Thursday 30 April 2009");
  type("{Tab}{Tab}{Tab}");  // the first completes the move to the month
  EXPECT_TRUE(time->Focused());

  // Set by the program, the picker shows its value.
  clickField(date, 1);
  type("3102");
  EXPECT_EQ(text(date), " 31 February 2009");
  date->SetDate(at(2010, 1, 2, 0, 0, 0));
  EXPECT_EQ(text(date), "Saturday 2 January 2010");
  EXPECT_TRUE(date->ValidateTypedDate());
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
  type("02");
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
