// The standard controls keep the values the program reads back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QTimer>
#include <QPushButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/menus.h"
#include "platform/stdctrls.h"

namespace {

// Drives the standard controls on a real form and checks that what the program sets is what it
// reads back and what the toolkit widget beneath shows. The fixture gives each of its tests a
// fresh form, and its add template sizes a control, parents it to that form and returns a borrowed
// pointer. Tests then work from two sides, through the control's own setters and through the
// widget or simulated input, and compare state with events counted in lambdas that capture locals.
// Hooks and application-wide handlers are shared by all tests, so whoever sets one clears it
// before its locals go. The clipboard and form-closing tests need no fixture and stand on their
// own.
class StdControls : public ::testing::Test {
 protected:
  void SetUp() override { form.SetBounds(0, 0, 600, 400); }
  template <class C>
  C* add(TRect bounds = {0, 0, 100, 20}) {
    auto* c = new C(&form);
    c->SetBoundsRect(bounds);
    c->SetParent(&form);
    return c;
  }
  TForm form{nullptr};
};

TEST_F(StdControls, ListViewColumnsItemsAndCheckState) {
  auto* list = add<TListView>({0, 0, 500, 200});
  list->SetCheckboxes(true);
  const struct {
    const char* caption;
    int width;
    TAlignment alignment;
  } kColumns[] = {{"Name", 250, taLeftJustify}, {"Dir", 150, taLeftJustify}, {"Size", 75, taRightJustify}};
  for (const auto& c : kColumns) {
    TListColumn* col = list->Columns()->Add();
    col->SetCaption(c.caption);
    col->SetWidth(c.width);
    col->SetAlignment(c.alignment);
  }
  std::vector<std::pair<int, bool>> events;
  // Recording index and state together shows both which row reported and that the item already
  // holds its new state when the event fires.
  list->OnItemChecked = [&](TObject* sender, TListItem* item) {
    EXPECT_EQ(sender, list);
    events.emplace_back(item->Index(), item->Checked());
  };
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    TListItem* item = list->Items()->Add();
    item->SetCaption(name);
    item->SubItems()->Add("/photos");
    item->SubItems()->Add("1.5 Ko");
  }
  list->Items()->Item(1)->SetChecked(true);
  list->Items()->Item(1)->SetChecked(true);  // unchanged: no event
  // Only the one real change is recorded: adding rows, captions and sub-items raised no check
  // event either.
  EXPECT_EQ(events, (std::vector<std::pair<int, bool>>{{1, true}}));

  // The user's click on a row's check box arrives through the widget.
  auto* tree = static_cast<QTreeWidget*>(list->Widget());
  // An assertion that stops the test, because topLevelItem(2) below would be null with fewer rows.
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  // The caption fills widget column 0, so sub-item n lands in column n + 1: the second sub-item is
  // column 2, under "Size".
  EXPECT_EQ(tree->topLevelItem(2)->text(2).toStdString(), "1.5 Ko");
  EXPECT_EQ(tree->headerItem()->text(2).toStdString(), "Size");
  EXPECT_EQ(tree->columnWidth(0), 250);
  // Changes the widget, not the item, so the state must travel back to the item and raise the same
  // event as SetChecked.
  tree->topLevelItem(2)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(list->Items()->Item(2)->Checked());
  EXPECT_EQ(events.back(), (std::pair<int, bool>{2, true}));

  // Deleting rows keeps items and rows in step; selection follows the items.
  list->Items()->Item(0)->Delete();
  // With row 0 gone the later rows move down by one, so b.jpg is now item 0 and c.jpg item 1.
  ASSERT_EQ(list->Items()->Count(), 2);
  EXPECT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(list->Items()->Item(0)->Caption(), "b.jpg");
  // Neither checking a row nor deleting another selects anything; selection is separate from the
  // check state.
  EXPECT_EQ(list->Selected(), nullptr);
  list->Items()->Item(1)->SetSelected(true);
  EXPECT_EQ(list->Selected(), list->Items()->Item(1));
  EXPECT_EQ(list->ItemIndex(), 1);
  // Clears while item 1 is selected: Selected must become null rather than keep pointing at a
  // removed item.
  list->Items()->Clear();
  EXPECT_EQ(list->Selected(), nullptr);
  EXPECT_EQ(tree->topLevelItemCount(), 0);
}

TEST_F(StdControls, ListViewChangesBetweenBeginAndEndUpdateReachTheWidgetAtTheEnd) {
  auto* list = add<TListView>({0, 0, 500, 200});
  list->SetCheckboxes(true);
  for (const char* caption : {"Name", "Dir"}) list->Columns()->Add()->SetCaption(caption);
  auto* tree = static_cast<QTreeWidget*>(list->Widget());
  int checkedEvents = 0;
  list->OnItemChecked = [&](TObject*, TListItem*) { ++checkedEvents; };
  // Hides the fixture's add template from here to the end of the test, so the list has to be
  // created above it. The index is the item's position in the list, counting changes that are
  // still held.
  auto add = [&](int index, const std::string& name, bool checked) {
    TListItem* item = list->Items()->Insert(index);
    item->SetCaption(name);
    item->SubItems()->Add("/d/" + name);
    item->SetChecked(checked);
  };
  auto shown = [&] {  // what the widget shows: caption|dir|check per row
    std::vector<std::string> rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* r = tree->topLevelItem(i);
      rows.push_back(r->text(0).toStdString() + "|" + r->text(1).toStdString() + "|" +
                     (r->checkState(0) == Qt::Checked ? "x" : "-"));
    }
    return rows;
  };
  add(0, "a", false);
  add(1, "b", true);
  // Without an update running, each change is in the widget as soon as the call returns.
  ASSERT_EQ(shown(), (std::vector<std::string>{"a|/d/a|-", "b|/d/b|x"}));

  // Nested updates: added items (at the end and between others), changed and deleted ones, all held
  // until the outer EndUpdate, while the items themselves answer at once.
  list->Items()->BeginUpdate();
  // The second BeginUpdate makes the nesting two deep, so one EndUpdate must not release the
  // changes.
  list->Items()->BeginUpdate();
  add(2, "c", true);
  add(3, "d", false);
  // Pushes b, c and d up by one. The order is now a, a2, b, c, d, so b is item 2 and the next free
  // index is 5.
  add(1, "a2", true);  // between a and b
  add(5, "gone", true);
  list->Items()->Item(0)->SetCaption("a-renamed");
  list->Items()->Item(2)->SetChecked(false);  // b
  // Removes a row that was added within the same update, so the widget must never come to show it.
  list->Items()->Item(5)->Delete();
  list->Items()->EndUpdate();
  // The inner EndUpdate leaves the widget exactly as it was before the update, while Count and
  // Caption below already give the new state.
  EXPECT_EQ(shown(), (std::vector<std::string>{"a|/d/a|-", "b|/d/b|x"}));
  EXPECT_EQ(list->Items()->Count(), 5);
  EXPECT_EQ(list->Items()->Item(1)->Caption(), "a2");
  list->Items()->EndUpdate();
  EXPECT_EQ(shown(), (std::vector<std::string>{"a-renamed|/d/a|-", "a2|/d/a2|x", "b|/d/b|-", "c|/d/c|x", "d|/d/d|-"}));
  // The five are b, c, a2 and "gone" being checked, then b being unchecked. Adding a and d with
  // false changes nothing and so raises none.
  EXPECT_EQ(checkedEvents, 5);  // the program's own check changes, as without an update

  // Rows added at the end only, then a clear inside an update: nothing of the cleared items remains.
  list->Items()->BeginUpdate();
  add(5, "e", false);
  add(6, "f", true);
  list->Items()->EndUpdate();
  // Five rows were shown and two were appended, which makes seven, with f last at index 6.
  EXPECT_EQ(shown().size(), 7u);
  EXPECT_EQ(shown()[6], "f|/d/f|x");
  list->Items()->BeginUpdate();
  add(7, "held", false);
  list->Items()->Item(0)->SetCaption("changed");
  // Drops an added row the widget has not seen, a changed caption and the rows already shown, all
  // in one update. The row added next must be the only one left.
  list->Items()->Clear();
  add(0, "after", true);
  list->Items()->EndUpdate();
  EXPECT_EQ(shown(), (std::vector<std::string>{"after|/d/after|x"}));
  // A user's click on the new row's check box still reaches the item.
  tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  // The row was made at the end of an update, so this also shows that it is tied to its item like
  // one added directly.
  EXPECT_FALSE(list->Items()->Item(0)->Checked());
}

TEST_F(StdControls, ListViewHitTestAndPopupMenuOnRightClick) {
  auto* list = add<TListView>({0, 0, 300, 200});
  list->Columns()->Add()->SetWidth(200);
  list->Items()->Add()->SetCaption("only row");
  // The row's rectangle is read from the widget's layout, so the form is shown and its events are
  // processed first.
  form.Show();
  Application->ProcessMessages();
  auto* tree = static_cast<QTreeWidget*>(list->Widget());
  const QRect row = tree->visualItemRect(tree->topLevelItem(0));
  // visualItemRect answers in viewport coordinates, while the hit test takes those of the whole
  // list. The mapping adds the offset of the header and frame; without it the point would lie too
  // high.
  const QPoint inRow = tree->viewport()->mapTo(tree, row.center());
  EXPECT_TRUE(list->GetHitTestInfoAt(inRow.x(), inRow.y()).Contains(htOnItem));
  EXPECT_EQ(list->GetItemAt(inRow.x(), inRow.y()), list->Items()->Item(0));
  // The list is 200 high and holds one row at the top, so y = 190 falls on empty space.
  EXPECT_TRUE(list->GetHitTestInfoAt(inRow.x(), 190).Contains(htNowhere));

  TPopupMenu menu(&form);
  auto* open = new TMenuItem(&form);
  open->SetCaption("Open picture");
  menu.Items()->Add(open);
  int popups = 0, clicks = 0;
  TPoint shownAt;
  menu.OnPopup = [&](TObject*) { ++popups; };
  open->OnClick = [&](TObject*) { ++clicks; };
  // The hook receives the menu and its position, and clicks the first item from inside the popup
  // call, so the test needs no user to choose.
  vep::testing::PopupHook = [&](TPopupMenu* m, TPoint at) {
    shownAt = at;
    m->Items()->Items(0)->Click();
  };
  list->PopupMenu = &menu;
  // The position travels packed in the message's last parameter, x = 40 and y = 50, and must reach
  // the hook unchanged.
  list->Perform(WM_CONTEXTMENU, 0, MakeLParam(40, 50));
  // The hook is global and its lambda refers to this test's locals, so it must not outlive them.
  vep::testing::PopupHook = nullptr;
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(shownAt, TPoint(40, 50));
  EXPECT_EQ(menu.PopupComponent, list);
  open->Enabled = false;
  open->Click();
  // Click on a disabled item does nothing, so the count stays at the 1 from the popup.
  EXPECT_EQ(clicks, 1);
}

// The menu shows an item's image over its own background: the image list's transparent pixels are
// left out, not drawn in their key colour.
TEST_F(StdControls, PopupMenuIconsLeaveOutTheTransparentColour) {
  TImageList images(&form);
  // The glyph is a navy square covering pixels 4 to 11 both ways, with a border in the key colour.
  // Pixel (1, 1) therefore tests the transparent part and (8, 8) the drawn one.
  TBitmap glyph(16, 16, pf24bit);
  glyph.Canvas()->Brush()->SetColor(clFuchsia);
  glyph.Canvas()->FillRect({0, 0, 16, 16});
  glyph.Canvas()->Brush()->SetColor(clNavy);
  glyph.Canvas()->FillRect({4, 4, 12, 12});
  images.AddMasked(&glyph, clFuchsia);
  TPopupMenu menu(&form);
  menu.Images = &images;
  auto* item = new TMenuItem(&form);
  item->SetCaption("Rotate");
  item->ImageIndex = 0;
  menu.Items()->Add(item);
  QImage icon;
  // The menu runs its own loop; it is read and closed from inside it.
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Inside a lambda this assertion returns only from the lambda. The icon then stays null, and
    // the check after Popup ends the test.
    ASSERT_NE(shown, nullptr);
    // Converted to a format with separate alpha, so that qAlpha and the exact colour can be read
    // from single pixels.
    icon = shown->actions().at(0)->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    shown->close();
  });
  // Does not return until the menu closes, so the timer that closes it has to be set up before
  // this call.
  menu.Popup(10, 10);
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(qAlpha(icon.pixel(1, 1)), 0) << "the key colour is left out";
  EXPECT_EQ(icon.pixel(8, 8), qRgba(0, 0, 128, 255));
}

TEST_F(StdControls, ComboBoxItemsAndTextStayIndependent) {
  auto* combo = add<TComboBox>();
  combo->SetText("/home/me/");
  combo->Items()->Add("/photos/");
  combo->Items()->Insert(0, "/new/");
  EXPECT_EQ(combo->Text(), "/home/me/");  // changing the list keeps the edit text
  // The edit text matches no item in the list, so no index is selected.
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Items()->Count(), 2);
  combo->SetItemIndex(1);
  EXPECT_EQ(combo->Text(), "/photos/");
  // Setting a text that equals an item selects that item: "/photos/" is at index 1.
  combo->SetText("/photos/");
  EXPECT_EQ(combo->ItemIndex(), 1);
  // A text found nowhere in the list drops the selection but leaves the items alone.
  combo->SetText("typed");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Items()->Get(0), "/new/");
  // Changing the list keeps the selected item selected, following it when it moves.
  combo->SetItemIndex(1);
  combo->Items()->Add("/last/");
  EXPECT_EQ(combo->ItemIndex(), 1);
  // Inserting in front moves "/photos/" from index 1 to 2, and the selection goes with it.
  combo->Items()->Insert(0, "/first/");
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(combo->Text(), "/photos/");
  // Deletes the selected item itself. The index falls back to -1, but the edit keeps its text, as
  // the text belongs to the combo and not to the list.
  combo->Items()->Delete(2);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "/photos/");
}

TEST_F(StdControls, SpinEditWithoutAndWithBounds) {
  auto* spin = add<TSpinEdit>();
  // Until bounds are set no value is clamped, whether negative, zero or large.
  for (int v : {-25, 0, 100000, -2000000}) {
    spin->SetValue(v);
    EXPECT_EQ(spin->Value(), v);
  }
  spin->SetMinValue(-12);
  spin->SetMaxValue(12);
  // Above the maximum of 12, so the value is pulled down to 12 rather than refused.
  spin->SetValue(40);
  EXPECT_EQ(spin->Value(), 12);
}

TEST_F(StdControls, RichEditKeepsLineColoursAndScrolls) {
  auto* log = add<TRichEdit>({0, 0, 300, 80});
  const struct {
    const char* text;
    TColor colour;
  } kLines[] = {{"-- Start of scanning", RGB(0, 128, 0)}, {"renamed a.jpg", clBlack}, {"failed b.jpg", RGB(255, 0, 0)},
                {"", clBlack}};
  for (const auto& l : kLines) {
    // The colour must be set before the line is added: it applies to the text that Add puts in
    // next.
    log->SelAttributes()->SetColor(l.colour);
    log->Lines()->Add(l.text);
  }
  // The empty last line counts as a line and keeps a colour too.
  ASSERT_EQ(log->Lines()->Count(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log->Lines()->Get(i), kLines[i].text);
    EXPECT_EQ(log->LineColor(i), kLines[i].colour);
  }
  // Removes "renamed a.jpg". The failed line moves up to index 1 and must bring its red along
  // instead of taking the black of the line it replaces.
  log->Lines()->Delete(1);
  EXPECT_EQ(log->Lines()->Get(1), "failed b.jpg");
  EXPECT_EQ(log->LineColor(1), RGB(255, 0, 0));
  log->Clear();
  EXPECT_EQ(log->Lines()->Count(), 0);

  form.Show();
  for (int i = 0; i < 60; ++i) {
    log->Lines()->Add("line " + std::to_string(i));
    // Scrolls two lines for each line added, so the view keeps up with the growing text and is
    // held at its end.
    log->Perform(EM_SCROLL, SB_LINEDOWN, 0);
    log->Perform(EM_SCROLL, SB_LINEDOWN, 0);
  }
  Application->ProcessMessages();
  // Only a few of the 60 lines fit in a height of 80, so a view at the end has its first visible
  // line well past 40.
  EXPECT_GT(log->Perform(EM_GETFIRSTVISIBLELINE), 40);
}

TEST_F(StdControls, MemoLinesAndText) {
  auto* memo = add<TMemo>({0, 0, 200, 100});
  memo->Lines()->Add("first");
  memo->Lines()->Add("third");
  memo->Lines()->Insert(1, "second");
  memo->Lines()->Put(2, "last");
  // Insert put "second" between the two lines and Put replaced "third". Lines are joined with a
  // newline between them and none after the last.
  EXPECT_EQ(memo->Text(), "first\nsecond\nlast");
  EXPECT_EQ(memo->Lines()->Count(), 3);
  // Valid indexes run from 0 to 2; the one equal to the count already throws.
  EXPECT_THROW(memo->Lines()->Get(3), EStringListError);
  // A blank first line is a line: the log starts a scan with one.
  memo->Lines()->Clear();
  EXPECT_EQ(memo->Lines()->Count(), 0);
  // No lines and one blank line both join to an empty text, so the line count cannot be worked out
  // from the text alone.
  memo->Lines()->Add("");
  EXPECT_EQ(memo->Lines()->Count(), 1);
  memo->Lines()->Add("next");
  EXPECT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(memo->Lines()->Get(0), "");
  memo->Lines()->Delete(1);
  memo->Lines()->Delete(0);
  EXPECT_EQ(memo->Lines()->Count(), 0);
}

TEST_F(StdControls, CheckAndRadioButtonsReportClicksAndStayExclusive) {
  auto* check = add<TCheckBox>();
  int checkClicks = 0;
  check->OnClick = [&](TObject*) { ++checkClicks; };
  check->SetChecked(true);
  // Repeats the current state, so OnClick fires once for the two calls. A change made by the
  // program counts as a click.
  check->SetChecked(true);
  EXPECT_TRUE(check->Checked());
  EXPECT_EQ(checkClicks, 1);

  TRadioButton* modes[3];
  std::vector<int> clicked;
  for (int i = 0; i < 3; ++i) {
    modes[i] = add<TRadioButton>({0, 30 + 20 * i, 100, 50 + 20 * i});
    // Captures i by value, as each handler runs after the loop has moved on.
    modes[i]->OnClick = [&clicked, i](TObject*) { clicked.push_back(i); };
  }
  modes[0]->SetChecked(true);
  // Checking one button unchecks the others of the same parent. The one losing its check reports
  // no click, so only 0 and 2 are recorded.
  modes[2]->SetChecked(true);
  EXPECT_FALSE(modes[0]->Checked());
  EXPECT_TRUE(modes[2]->Checked());
  EXPECT_EQ(clicked, (std::vector<int>{0, 2}));

  auto* group = add<TRadioGroup>({0, 100, 200, 180});
  group->SetCaption("Destination filename format");
  group->Items()->Add("srcName");
  group->Items()->Add("[Hdr]YYYYMMJJ-HHMMSS_[<_!srcName]");
  EXPECT_EQ(group->ItemIndex(), -1);
  group->SetItemIndex(1);
  group->SetItemIndex(5);  // out of range: ignored
  EXPECT_EQ(group->ItemIndex(), 1);
  // Adding a choice must not reset the selection already made.
  group->Items()->Add("YYYY/[Hdr]YYYYMMJJ-HHMMSS_[<_!srcName]");
  EXPECT_EQ(group->ItemIndex(), 1);
}

TEST_F(StdControls, ButtonsAnswerEnterEscapeAndSetTheModalResult) {
  auto* edit = add<TEdit>();
  auto* ok = add<TButton>({0, 30, 75, 55});
  auto* cancel = add<TButton>({80, 30, 155, 55});
  ok->SetDefault(true);
  ok->ModalResult = mrOk;
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  std::vector<std::string> clicks;
  ok->OnClick = [&](TObject*) { clicks.push_back("ok"); };
  cancel->OnClick = [&](TObject*) { clicks.push_back("cancel"); };
  // The focus is on an edit, which has no use for Enter or Escape, so the keys go to the default
  // and the cancel button.
  edit->SetFocus();
  vep::testing::keyPress(VK_RETURN, '\r');
  // Pressing a button copies its ModalResult to the form, even though the form is not running
  // modally here.
  EXPECT_EQ(form.ModalResult, mrOk);
  vep::testing::keyPress(VK_ESCAPE);
  EXPECT_EQ(form.ModalResult, mrCancel);
  // With another button focused, Enter presses that one.
  cancel->SetFocus();
  vep::testing::keyPress(VK_RETURN, '\r');
  // The first Enter pressed ok, Escape pressed cancel, and the second Enter pressed the focused
  // cancel although ok is still the default.
  EXPECT_EQ(clicks, (std::vector<std::string>{"ok", "cancel", "cancel"}));
}

TEST_F(StdControls, EditTextChangesFireOnChange) {
  auto* edit = add<TEdit>();
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  // A text set by the program raises OnChange just as typing does, and once for the whole string,
  // not once for each character.
  edit->SetText("DSC");
  EXPECT_EQ(edit->Text(), "DSC");
  EXPECT_EQ(changes, 1);
  edit->SetEnabled(false);
  EXPECT_FALSE(edit->Enabled());
}

TEST_F(StdControls, SpeedButtonFollowsThePressedMouse) {
  auto* button = add<TSpeedButton>({10, 10, 33, 32});
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  vep::testing::mouseDown(button, mbLeft, 5, 5);
  EXPECT_EQ(button->State(), bsDown);
  // Capture keeps mouse moves coming to the button after the pointer leaves it, which the next
  // steps depend on.
  EXPECT_TRUE(button->MouseCapture());
  // The button is 23 wide, so x = 50 is outside it.
  vep::testing::mouseMove(button, 50, 5);  // dragged off: no longer down
  EXPECT_EQ(button->State(), bsUp);
  vep::testing::mouseMove(button, 6, 6);
  EXPECT_EQ(button->State(), bsDown);
  vep::testing::mouseMove(button, 50, 5);
  // Released outside, so the press ends without a click.
  vep::testing::mouseUp(button, mbLeft, 50, 5);
  EXPECT_EQ(clicks, 0);
  vep::testing::click(button, 3, 3);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->State(), bsUp);

  // Grouped buttons: one down at a time; the down one stays down unless AllowAllUp.
  auto* a = add<TSpeedButton>({40, 10, 63, 32});
  auto* b = add<TSpeedButton>({70, 10, 93, 32});
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  a->SetDown(true);
  // Buttons with the same non-zero group index exclude each other, so pushing b down lets a up.
  b->SetDown(true);
  EXPECT_FALSE(a->Down());
  // Clicking the button that is already down would leave the group with none down, so it stays
  // down.
  vep::testing::click(b, 2, 2);
  EXPECT_TRUE(b->Down());
  button->SetDown(true);  // ungrouped: never down
  EXPECT_FALSE(button->Down());
}

TEST_F(StdControls, LabelSizesToItsCaption) {
  auto* label = add<TLabel>({10, 10, 10, 10});
  label->SetCaption("Source root directory to scan :");
  // The label started 10 wide; with automatic sizing on by default it grows to fit the text.
  const int wide = label->Width();
  EXPECT_GT(wide, 50);
  EXPECT_GT(label->Height(), 5);
  label->SetCaption("h");
  EXPECT_LT(label->Width(), wide);
  // With sizing off, the width set by hand survives the next caption.
  label->SetAutoSize(false);
  label->SetWidth(300);
  label->SetCaption("Filter name :");
  EXPECT_EQ(label->Width(), 300);
}

TEST_F(StdControls, DateTimePickerPartsAndProgressBarRange) {
  auto* date = add<TDateTimePicker>();
  auto* time = add<TDateTimePicker>();
  time->SetKind(dtkTime);
  date->SetDateTime(EncodeDate(2009, 10, 27) + EncodeTime(16, 36, 33, 0));
  time->SetDateTime(EncodeDate(2009, 10, 27) + EncodeTime(16, 36, 33, 0));
  // Replaces only the time of day: 16:36:33 becomes 08:05.
  time->SetTime(EncodeTime(8, 5, 0, 0));
  EXPECT_DOUBLE_EQ(date->Date(), EncodeDate(2009, 10, 27));
  EXPECT_NEAR(time->Time(), EncodeTime(8, 5, 0, 0), 1e-9);
  // A date is a whole number of days and a time a fraction of one, so adding the two pickers'
  // parts gives the full moment.
  EXPECT_NEAR(date->Date() + time->Time(), EncodeDate(2009, 10, 27) + EncodeTime(8, 5, 0, 0), 1e-9);

  auto* bar = add<TProgressBar>();
  bar->SetMax(10);
  bar->SetPosition(14);
  // Positions are clamped to the range: 14 becomes 10, and -1 below becomes 0.
  EXPECT_EQ(bar->Position(), 10);
  bar->SetPosition(-1);
  EXPECT_EQ(bar->Position(), 0);

  // The bar paints the last position it was given, however many came since its last paint.
  bar->SetBounds(0, 100, 200, 20);
  bar->SetMax(1000);
  form.Show();
  // Compares the pixel at x, halfway down, with one near the right edge. That one is empty unless
  // the bar is almost full, so a difference means the bar is filled at x.
  auto filledAt = [&](int x) {
    const QImage shot = bar->Widget()->grab().toImage();
    return shot.pixelColor(x, shot.height() / 2) != shot.pixelColor(shot.width() - 4, shot.height() / 2);
  };
  // At 600 of 1000 the fill of a 200 wide bar ends near x = 120. That covers 100 but not 160,
  // which the earlier 900 would have covered.
  for (const int position : {100, 900, 600}) bar->SetPosition(position);
  Application->ProcessMessages();
  EXPECT_TRUE(filledAt(100));
  EXPECT_FALSE(filledAt(160));
  bar->SetPosition(0);
  EXPECT_FALSE(filledAt(100));
}

TEST_F(StdControls, ImageListCutsStripsAndKeepsMasks) {
  TImageList images(&form);
  images.SetSize(2, 2);
  // Twice the width of an image, so it is cut into two. The right half is all key colour except
  // its bottom right pixel.
  TBitmap strip(4, 2, pf24bit);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) strip.SetPixelColor(x, y, x < 2 ? 0x0000FF : 0xFF00FF);
  strip.SetPixelColor(3, 1, 0x00FF00);
  int changes = 0;
  TChangeLink link;
  link.OnChange = [&](TObject*) { ++changes; };
  images.RegisterChanges(&link);
  // Returns the index of the first image added. The strip gives two images but a single change
  // notice.
  EXPECT_EQ(images.AddMasked(&strip, TColor(0xFF00FF)), 0);
  EXPECT_EQ(images.Count(), 2);
  EXPECT_EQ(changes, 1);
  TBitmap target(4, 4, pf24bit);
  target.Canvas()->Brush()->SetColor(clWhite);
  target.Canvas()->FillRect(TRect(0, 0, 4, 4));
  // Image 1 covers target pixels (1, 1) to (2, 2). Its only opaque pixel, at (3, 1) in the strip,
  // lands on (2, 2); the others let the white through.
  images.Draw(target.Canvas(), 1, 1, 1);
  EXPECT_EQ(target.GetPixelColor(1, 1), 0xFFFFFFu);  // transparent
  EXPECT_EQ(target.GetPixelColor(2, 2), 0x00FF00u);
  // The link is declared after the list and so is destroyed before it; it has to be unregistered
  // while both exist.
  images.UnRegisterChanges(&link);
}

TEST_F(StdControls, ListViewDoubleClickAnywhereAndConstraints) {
  auto* list = add<TListView>({0, 0, 300, 200});
  int dbl = 0;
  list->OnDblClick = [&](TObject*) { ++dbl; };
  vep::testing::doubleClick(list, 10, 150);  // below the rows: the handler decides
  EXPECT_EQ(dbl, 1);
  list->Constraints.MinHeight = 50;
  // The minimum height wins over the requested 10.
  list->SetHeight(10);
  EXPECT_EQ(list->Height(), 50);
}

TEST_F(StdControls, ToolkitKeysGoThroughTheFormFirst) {
  auto* first = add<TEdit>({0, 0, 100, 20});
  auto* second = add<TEdit>({0, 30, 100, 50});
  auto* ok = add<TButton>({0, 60, 75, 85});
  ok->SetDefault(true);
  int okClicks = 0;
  ok->OnClick = [&](TObject*) { ++okClicks; };
  std::string pressed;
  first->OnKeyPress = [&](TObject*, char& k) {
    // Recorded before the swallowing below, so "x" shows up in pressed though it never reaches the
    // edit's text.
    pressed += k;
    if (k == 'x') k = 0;  // a handler may swallow a character
  };
  form.Show();
  first->SetFocus();
  // Sends real toolkit events to the control's window, so the keys take the same path as a user's
  // typing.
  auto send = [](TWinControl* c, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(c->Handle(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(c->Handle(), &release);
  };
  send(first, Qt::Key_A, "a");
  send(first, Qt::Key_X, "x");
  EXPECT_EQ(pressed, "ax");
  EXPECT_EQ(first->Text(), "a");  // the edit typed what was not swallowed
  // Tab moves the focus to the next control instead of entering a character.
  send(first, Qt::Key_Tab, "\t");
  EXPECT_TRUE(second->Focused());
  send(second, Qt::Key_Return, "\r");
  EXPECT_EQ(okClicks, 1);
}

// A handler that frees its own control while the toolkit is delivering the event: the event
// stops there, and the key types no character into the destroyed control.
TEST_F(StdControls, ToolkitInputSurvivesHandlersThatFreeTheirControl) {
  form.Show();
  auto* editor = add<TEdit>({0, 0, 100, 20});
  std::string typed;
  editor->OnKeyDown = [&](TObject* s, Word& key, TShiftState) {
    // Frees the control whose handler is running, so the code that delivers the event may not
    // touch it afterwards.
    if (key == VK_ESCAPE) delete s;  // an in-place editor cancelled with Escape
  };
  editor->OnKeyPress = [&](TObject*, char& k) { typed += k; };
  editor->SetFocus();
  // The event carries a character as well, so a key press would normally follow the key down.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
  QApplication::sendEvent(editor->Handle(), &escape);
  // The editor pointer is dangling by now, so only the form and the local string are examined.
  EXPECT_EQ(form.ControlCount(), 0);
  EXPECT_EQ(typed, "");

  auto* pad = add<TCustomControl>({0, 30, 100, 80});
  pad->OnMouseDown = [](TObject* s, TMouseButton, TShiftState, int, int) { delete s; };
  // Fetched before the press, since the handler frees pad during delivery.
  QWidget* window = pad->Handle();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), window->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &press);
  EXPECT_EQ(form.ControlCount(), 0);
}

TEST(Clipboard, TextAndRegisteredFormats) {
  const TClipboardFormat ids = RegisterClipboardFormat("Shell IDList Array");
  EXPECT_GE(ids, 0xC000u);
  // Format names are compared without regard to case, so the same id comes back.
  EXPECT_EQ(RegisterClipboardFormat("shell idlist array"), ids);
  EXPECT_NE(RegisterClipboardFormat("Other"), ids);
  Clipboard()->SetAsText("DSC_0001.jpg");
  EXPECT_EQ(Clipboard()->AsText(), "DSC_0001.jpg");
  EXPECT_TRUE(Clipboard()->HasFormat(CF_TEXT));
  // Setting a format replaces the earlier contents, so the text is gone afterwards. The zero among
  // the bytes shows that the data is not cut short like a string.
  Clipboard()->SetData(ids, {1, 2, 0, 3});
  EXPECT_TRUE(Clipboard()->HasFormat(ids));
  EXPECT_EQ(Clipboard()->GetData(ids), (std::vector<uint8_t>{1, 2, 0, 3}));
  EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
}

TEST_F(StdControls, ExceptionsFromToolkitEventsReachTheApplicationHandler) {
  auto* button = add<TButton>();
  button->OnClick = [](TObject*) { throw EConvertError("'x' is not a valid date"); };
  std::string reported;
  Application->OnException = [&](TObject*, const std::exception& e) { reported = e.what(); };
  // The click runs the handler before it returns, and the exception must be caught on the way
  // rather than pass up through the toolkit.
  static_cast<QPushButton*>(button->Widget())->click();  // as the user's click arrives
  Application->OnException = nullptr;
  EXPECT_EQ(reported, "'x' is not a valid date");
}

// An error from a form's close handler, when the window system asks the window to close, is
// reported and abandons the close: the window stays, and closes at the next request.
TEST(FormClose, AnErrorWhileClosingKeepsTheWindow) {
  TForm first(nullptr);  // the main form when none is alive: closing that one would end the application
  TForm window(nullptr);
  window.SetBounds(0, 0, 200, 100);
  bool fail = true;
  window.OnClose = [&](TObject*, TCloseAction&) {
    // Throws on the first request only; clearing fail later lets the same window close.
    if (fail) throw Exception("Cannot create file \"VEP.ini\"");
  };
  std::vector<std::string> reported;
  Application->OnException = [&](TObject*, const std::exception& e) { reported.push_back(e.what()); };
  window.Show();
  QWidget* shown = window.Handle();
  shown->close();  // as a window manager's close button asks
  EXPECT_EQ(reported, (std::vector<std::string>{"Cannot create file \"VEP.ini\""}));
  EXPECT_TRUE(window.Visible());
  EXPECT_TRUE(shown->isVisible()) << "the form counts the window shown: so must the screen";
  fail = false;
  shown->close();
  Application->OnException = nullptr;
  // The second close raised no error, so the count is still 1.
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_FALSE(window.Visible());
  EXPECT_FALSE(shown->isVisible());
}

TEST_F(StdControls, CursorOfTheControlUnderTheMouseShowsOnItsWindow) {
  auto* panel = add<TPanel>({0, 0, 200, 100});
  // Owned by the form but placed in the panel. A label has no window of its own, so the panel's
  // window must show its cursor.
  auto* link = new TLabel(&form);
  link->SetBounds(10, 10, 50, 15);
  link->SetParent(panel);
  // Registers a number of the program's own as standing for the hand cursor, so the label's cursor
  // is looked up through the screen's table.
  Screen->SetCursors(26000, crHandPoint);
  link->SetCursor(26000);
  form.Show();
  vep::testing::mouseMove(panel, 12, 12);
  EXPECT_EQ(panel->Handle()->cursor().shape(), Qt::PointingHandCursor);
  // Past the label, which ends at x = 60 and y = 25, so the panel's own arrow returns.
  vep::testing::mouseMove(panel, 150, 80);
  EXPECT_EQ(panel->Handle()->cursor().shape(), Qt::ArrowCursor);
  vep::testing::mouseLeaveAll();
}

}  // namespace
