// The corrected-date dialog, driven offscreen from the main window's popup: the pickers keep the values
// they were left at, the old date copies into them, OK sets the row's date and name, Cancel changes
// nothing.
// Also the window's other new commands: the debug page's dump and the popup's rotation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fDateVEP.h"
#include "app/fmainVEP.h"
#include "platform/timers.h"
#include "platform/toolkitinput.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

using apptest::exifFacts;
using apptest::ScratchDir;
using apptest::writeFile;

namespace {
// The modal loop is replaced by a step of the test, which answers for the user.
class ScriptedDialog : public TformDateVEP {
 public:
  ScriptedDialog() : TformDateVEP(nullptr) {}
  std::function<TModalResult(ScriptedDialog&)> user;
  TModalResult ShowModal() override { return user ? user(*this) : mrCancel; }
};

class DateDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    oldDir_ = buf;
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    writeFile(dir / "src/DSC_0012.JPG", "x");
    writeFile(dir / "src/DSC_0013.JPG", "y");
    form = std::make_unique<TForm1>(nullptr);
    form->DateDialog = &dialog;
    form->Model().MetadataFactory = [] {
      return std::make_unique<apptest::ScriptedReader>(std::map<std::string, renamer::PictureFacts>{
          {"DSC_0012.JPG", exifFacts("Canon", "EOS", "2009:10:26 14:30:05")},
          {"DSC_0013.JPG", exifFacts("Canon", "EOS", "2011:01:02 03:04:05")}});
    };
    form->ComboBox_EditSrc->SetText(dir / "src/");
    form->RadioGroup_Mode->SetItemIndex(1);
    form->RzBitBtn3Click(nullptr);
    ASSERT_EQ(form->ListView1->Items()->Count(), 2);
  }
  void TearDown() override {
    form.reset();
    ASSERT_EQ(::chdir(oldDir_.c_str()), 0);
  }
  std::string cell(int row, int sub) { return form->ListView1->Items()->Item(row)->SubItems()->Get(sub); }

  ScratchDir dir{"datedialog"};
  ScriptedDialog dialog;
  std::unique_ptr<TForm1> form;

 private:
  std::string oldDir_;
};

constexpr int kCorrected = 5, kNewName = 6;
}  // namespace

TEST_F(DateDialog, PickersKeepTheirValuesAndTheOldDateClickFillsThem) {
  std::vector<std::string> seen;
  dialog.user = [&](ScriptedDialog& d) {
    seen.push_back(d.LabelFn->Caption() + " | " + d.LabelOldDT->Caption() + " | " +
                   DateTimeToDisplay(d.PickedDateTime()));
    // The user copies the old date into the pickers, then changes only the time.
    d.LabelOldDT->OnClick(d.LabelOldDT);
    d.DateTimePicker_Time->SetTime(EncodeDateTimeParts(2000, 1, 1, 18, 0, 1, 0));
    return mrOk;
  };
  form->ListView1->SetItemIndex(1);
  form->SetDate1Click(nullptr);
  form->ListView1->SetItemIndex(0);
  form->SetDate1Click(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"DSC_0013.JPG | 02/01/2011 03:04:05 | 27/10/2009 16:36:33",
                                            "DSC_0012.JPG | 26/10/2009 14:30:05 | 02/01/2011 18:00:01"}))
      << "the pickers open as they were left, not at the row's date";
  EXPECT_EQ(cell(1, kCorrected), "02/01/2011 18:00:01");
  EXPECT_EQ(cell(0, kCorrected), "26/10/2009 18:00:01");
  EXPECT_EQ(cell(0, kNewName), "DSC20091026-180001_0012.JPG");
  EXPECT_TRUE(form->ListView1->Items()->Item(0)->Checked());
  const int last = form->RichEditLog->Lines()->Count() - 1;
  EXPECT_NE(form->RichEditLog->Lines()->Get(last).find(
                "DSC_0012.JPG rename set from DSC20091026-143005_0012.JPG to DSC20091026-180001_0012.JPG"),
            std::string::npos);
}

TEST_F(DateDialog, CancelChangesNothing) {
  form->ListView1->Items()->Item(0)->SetChecked(false);
  dialog.user = [](ScriptedDialog& d) {
    d.DateTimePicker_Date->SetDate(EncodeDateTimeParts(2020, 5, 5, 0, 0, 0, 0));
    return mrCancel;
  };
  form->ListView1->SetItemIndex(0);
  form->SetDate1Click(nullptr);
  EXPECT_EQ(cell(0, kCorrected), "26/10/2009 14:30:05");
  EXPECT_EQ(cell(0, kNewName), "DSC20091026-143005_0012.JPG");
  EXPECT_FALSE(form->ListView1->Items()->Item(0)->Checked());

  // Without a selected row the dialog does not open.
  int opened = 0;
  dialog.user = [&](ScriptedDialog&) {
    ++opened;
    return mrOk;
  };
  form->ListView1->SetItemIndex(-1);
  form->SetDate1Click(nullptr);
  EXPECT_EQ(opened, 0);
}

TEST(DateDialogForm, OldDateClickFillsThePickers) {
  TformDateVEP d(nullptr);
  EXPECT_EQ(d.GetText(), "Set Corrected Date");
  EXPECT_EQ(d.ClientWidth(), 280);
  EXPECT_EQ(d.ClientHeight(), 216);
  EXPECT_EQ(DateTimeToDisplay(d.PickedDateTime()), "27/10/2009 16:36:33");
  // Also a date before 30/12/1899, whose day number is negative while its time counts forward, back to
  // the first day the run takes.
  for (const char* old : {"15/06/1850 06:00:00", "01/01/0001 00:30:00", "31/12/9999 23:59:59", "31/12/2009 23:30:00"}) {
    SCOPED_TRACE(old);
    d.LabelOldDT->SetCaption(old);
    d.LabelOldDT->OnClick(d.LabelOldDT);
    EXPECT_EQ(DateTimeToDisplay(d.PickedDateTime()), old);
  }
  EXPECT_EQ(d.RzBitBtn1->ModalResult(), mrOk);
  EXPECT_EQ(d.RzBitBtn2->ModalResult(), mrCancel);
  for (TRzBitBtn* b : {d.RzBitBtn1, d.RzBitBtn2}) {
    EXPECT_EQ(b->NumGlyphs(), 2);
    EXPECT_EQ(b->Cursor(), crHandPoint);
    EXPECT_EQ(b->Kind(), bkCustom);
  }

  // "????" is no date: the error is reported and the pickers keep their values.
  std::vector<std::string> errors;
  Application->OnException = [&](TObject*, const std::exception& e) { errors.push_back(e.what()); };
  d.LabelOldDT->SetCaption("????");
  d.LabelOldDTClick(nullptr);
  Application->OnException = nullptr;
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(DateTimeToDisplay(d.PickedDateTime()), "31/12/2009 23:30:00");
}

// The dialog run modally, as the popup runs it, with the user's steps played one after the other from
// its event loop; a dialog still open after the last step is closed as aborted.
TModalResult runModal(TformDateVEP& d, const std::vector<std::function<void()>>& steps) {
  TTimer timer(nullptr);
  timer.SetInterval(kMinimumTimerInterval);
  size_t next = 0;
  timer.OnTimer = [&](TObject*) {
    if (next < steps.size())
      steps[next++]();
    else
      d.ModalResult = mrAbort;
  };
  return d.ShowModal();
}

// Return presses OK and Escape Cancel while a picker has the focus; a typed date that does not exist
// is not taken, by Return nor by a click on OK: the dialog stays, with the day selected to type again.
TEST(DateDialogForm, ReturnTakesTheTypedDateEscapeCancelsAndNoDateThatDoesNotExistIsTaken) {
  TformDateVEP d(nullptr);
  TDateTimePicker* date = d.DateTimePicker_Date;
  auto press = [](Word key, char ch) { return [key, ch] { vep::testing::keyPress(key, ch); }; };
  EXPECT_EQ(runModal(d, {[&] {
                           ASSERT_TRUE(date->Focused());
                           vep::testing::typeKeys("5122008", date);
                         },
                         press(VK_RETURN, '\r')}),
            mrOk);
  EXPECT_EQ(DateTimeToDisplay(d.PickedDateTime()), "05/12/2008 16:36:33");
  // The year the run takes first.
  EXPECT_EQ(runModal(d, {[&] { vep::testing::typeKeys("01010001", date); }, press(VK_RETURN, '\r')}), mrOk);
  EXPECT_EQ(DateTimeToDisplay(d.PickedDateTime()), "01/01/0001 16:36:33");
  EXPECT_EQ(runModal(d, {[&] { vep::testing::typeKeys("05122008", date); }, press(VK_RETURN, '\r')}), mrOk);

  // The pickers keep what they held at Cancel, here a day typed.
  EXPECT_EQ(runModal(d, {[&] { vep::testing::typeKeys("1", date); }, press(VK_ESCAPE, 27)}), mrCancel);
  EXPECT_EQ(DateTimeToDisplay(d.PickedDateTime()), "01/12/2008 16:36:33");

  auto clickOk = [&] { vep::testing::clickThroughToolkit(d.RzBitBtn1, 40, 14); };
  bool openAfterReturn = false, openAfterClick = false;
  EXPECT_EQ(runModal(d, {[&] { vep::testing::typeKeys("31042009", date); },
                         press(VK_RETURN, '\r'),
                         [&] {
                           openAfterReturn = d.Visible() && date->Focused();
                           clickOk();
                         },
                         [&] {
                           openAfterClick = d.Visible() && date->Focused();
                           vep::testing::typeKeys("30", date);
                         },
                         clickOk}),
            mrOk);
  EXPECT_TRUE(openAfterReturn);
  EXPECT_TRUE(openAfterClick);
  EXPECT_EQ(DateTimeToDisplay(d.PickedDateTime()), "30/04/2009 16:36:33");
}

// The file name and the old date set when the dialog opens are shown whole, as the toolkit paints
// the dialog: their labels keep the room the dialog gives them.
TEST(DateDialogForm, LabelsShowTheWholeNameAndDate) {
  TformDateVEP d(nullptr);
  d.LabelFn->SetCaption("DSC_0012_long_name.JPG");
  d.LabelOldDT->SetCaption("26/10/2009 14:30:05");
  d.Show();
  Application->ProcessMessages();
  TBitmap shot;
  vep::testing::grabWindow(&d, shot);
  ASSERT_EQ(shot.Width(), d.Width());
  const TColorRef face = ColorToRGB(d.Color());
  for (TLabel* label : {d.LabelFn, d.LabelOldDT}) {
    SCOPED_TRACE(label->Caption());
    EXPECT_EQ(label->Width(), 190);
    TBitmap measure(1, 1);
    measure.Canvas()->SetFont(label->Font());
    const int textWidth = measure.Canvas()->TextWidth(label->Caption());
    ASSERT_LE(textWidth, label->Width());
    // The rightmost painted column lies near the end of the whole text, not after its first character.
    int right = -1;
    for (int y = label->Top(); y < label->Top() + label->Height(); ++y)
      for (int x = label->Left(); x < label->Left() + label->Width(); ++x)
        if ((shot.GetPixelColor(x, y) & 0xFFFFFF) != face) right = std::max(right, x);
    EXPECT_GT(right, label->Left() + textWidth * 3 / 4);
  }
  d.Hide();
}

TEST(MainWindowCommands, DebugPageAndPopupRotation) {
  ScratchDir dir("windowcmds");
  char buf[4096];
  ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
  const std::string oldDir = buf;
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  {
    TForm1 f(nullptr);
    f.Edit2->SetText(vep::test::photosDir() + "/jpg/Canon_PowerShot_S40.jpg");
    f.Button1Click(nullptr);
    const renamer::DebugDump d = renamer::DumpPictureMetadata(f.Edit2->GetText());
    ASSERT_EQ(f.Memo1->Lines()->Count(), int(d.Dump.size()));
    ASSERT_EQ(f.Memo2->Lines()->Count(), int(d.Trace.size()));
    for (int i = 0; i < f.Memo1->Lines()->Count(); ++i) EXPECT_EQ(f.Memo1->Lines()->Get(i), d.Dump[size_t(i)]);
    f.Edit2->SetText(dir / "missing.jpg");
    f.Button1Click(nullptr);
    EXPECT_EQ(f.Memo1->Lines()->Count(), 0);
    EXPECT_EQ(f.Memo2->Lines()->Count(), 0);

    // The popup's rotation reaches the selected row's file: a file that is no JPEG is refused as a run
    // refuses it, and left as it was.
    writeFile(dir / "src/a.jpg", "not a picture");
    f.ComboBox_EditSrc->SetText(dir / "src/");
    f.RzBitBtn3Click(nullptr);
    ASSERT_EQ(f.ListView1->Items()->Count(), 1);
    f.ListView1->SetItemIndex(0);
    f.Rotateleft1Click(nullptr);
    const int last = f.RichEditLog->Lines()->Count() - 1;
    EXPECT_NE(f.RichEditLog->Lines()->Get(last - 1).find("- Rotating lossless " + dir / "src/a.jpg"), std::string::npos);
    EXPECT_NE(f.RichEditLog->Lines()->Get(last).find(" --> Not turned: the lossless turn applies to JPEG pictures only"),
              std::string::npos);
    EXPECT_EQ(f.RichEditLog->LineColor(last), RGB(255, 0, 0));
    EXPECT_EQ(apptest::readFile(dir / "src/a.jpg"), "not a picture");
    EXPECT_EQ(apptest::listTree(dir / "src"), std::vector<std::string>{"a.jpg"});
  }
  ASSERT_EQ(::chdir(oldDir.c_str()), 0);
}
