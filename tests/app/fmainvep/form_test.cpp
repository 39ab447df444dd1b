// The main window, driven offscreen: start-up state, settings at close, dropped paths, and a scan
// mirrored into the list and the coloured log.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "app/X95.h"
#include "app/fmainVEP.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/windows.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

using apptest::readFile;
using apptest::ScratchDir;
using apptest::writeFile;

namespace {
// Runs the window in a scratch current directory, where it keeps its "VEP.ini".
class MainWindow : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body but not TearDown. The old directory is stored
  // before the switch because TearDown needs it to get back.
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    oldDir_ = buf;
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  }
  // The window is destroyed while the scratch directory is still current, so a relative file name
  // used on the way out cannot land elsewhere. The directory is then left before `dir`, a fixture
  // member, is destroyed.
  void TearDown() override {
    form.reset();
    ASSERT_EQ(::chdir(oldDir_.c_str()), 0);
  }
  // Builds the new window before the assignment destroys the previous one, so for a moment both
  // exist. A reference from an earlier call dangles afterwards.
  TForm1& open() {
    form = std::make_unique<TForm1>(nullptr);
    return *form;
  }
  ScratchDir dir{"window"};
  std::unique_ptr<TForm1> form;

 private:
  std::string oldDir_;
};
}  // namespace

TEST_F(MainWindow, FirstStartShowsDefaults) {
  TForm1& f = open();
  // The expected title takes its version from the same function the program has, so a new version
  // does not break the test. The next check only asks that the version text includes a build part.
  EXPECT_EQ(f.GetText(), "VEP Picture Renamer (version " + FileVersionText("", true, false) + ")");
  EXPECT_NE(f.GetText().find(" (build "), std::string::npos);
  EXPECT_EQ(f.RzPageControl1->FixedDimension(), 22);  // stored with the form; nothing is laid out yet
  EXPECT_EQ(f.RzPageControl1->ActivePageIndex(), 0);
  EXPECT_EQ(f.RzPageControl1->ActivePage()->GetText(), "Parameters");
  // The scratch directory holds no VEP.ini yet, so this and the following values are the ones used
  // when nothing was saved.
  EXPECT_EQ(f.ComboBox_EditSrc->GetText(), GetHomeDir());
  EXPECT_EQ(f.Edit_HDR->GetText(), "DSC");
  EXPECT_TRUE(f.RadioButton_Mode1->Checked());
  // The destination can only be edited in the modes that use it: disabled here in mode 1, enabled
  // in modes 2 and 3 in the next test.
  EXPECT_FALSE(f.Edit_dst->Enabled());
  EXPECT_TRUE(f.CheckBox_Recurse->Checked());
  EXPECT_TRUE(f.CheckBox_CorrectDateTime->Checked());
  EXPECT_TRUE(f.CheckBox_AutoRotateDestination->Checked());
  EXPECT_EQ(f.RadioGroup_Mode->ItemIndex(), 0);
  EXPECT_EQ(f.Edit_FilterExt->GetText(), ".jpg;.jpeg;");
  EXPECT_EQ(f.Label_Count->Caption(), "Checked/All = 0/0");
  EXPECT_EQ(f.ListView1->Columns()->Count(), 8);
  EXPECT_EQ(f.PhotoList, f.ListView1);
  EXPECT_EQ(f.RichEditLog->Lines()->Count(), 0);
  // The list's and the log's captions: plain bars with bold text in the window's face.
  for (TRzPanel* panel : {f.RzPanel2, f.RzPanel1}) {
    EXPECT_EQ(panel->BorderOuter(), fsNone);
    EXPECT_TRUE(panel->Font()->Style().Contains(fsBold));
    EXPECT_EQ(panel->Height(), 15);
    EXPECT_EQ(panel->Font()->Name(), "Tahoma");
  }
  // The About page's link: the window's 8-point face, underlined, in the link colour.
  EXPECT_EQ(f.RzURLLabel2->Font()->Name(), "Tahoma");
  EXPECT_EQ(f.RzURLLabel2->Font()->Size(), 8);
  EXPECT_TRUE(f.RzURLLabel2->Font()->Style().Contains(fsUnderline));
  EXPECT_EQ(f.RzURLLabel2->Font()->Color(), clHighlight);
  // Only the two open items carry a hint: the start of their caption once a row is selected.
  EXPECT_EQ(f.OpenExplorerin1->Hint, "Open Explorer in ");
  EXPECT_EQ(f.Openpicture1->Hint, "Open source picture ");
  for (TMenuItem* item : {f.Rotateleft1, f.Rotateright1, f.ResetsourceorientationtoNormal1, f.SetDate1})
    EXPECT_EQ(item->Hint, "") << item->Caption();
  // Every button: a glyph of two cells and the hand cursor.
  for (TRzBitBtn* b : {f.RzBitBtn2, f.RzBitBtn3}) {
    EXPECT_EQ(b->NumGlyphs(), 2);
    EXPECT_EQ(b->Cursor(), crHandPoint);
    EXPECT_EQ(b->Kind(), bkCustom);
  }
  for (TRzRapidFireButton* b : {f.RzRapidFireButton_ChooseSrc, f.RzRapidFireButton1, f.RzRapidFireButton_CheckUncheck,
                                f.RzRapidFireButton_FilterCheck, f.RzRapidFireButton_ClearLog}) {
    EXPECT_EQ(b->NumGlyphs(), 2);
    EXPECT_EQ(b->Cursor(), crHandPoint);
  }
  // The correction spin edits have no bounds: a shift goes back as well as forward.
  for (TSpinEdit* spin : {f.SpinEdit_Hour, f.SpinEdit_Minute}) {
    EXPECT_EQ(spin->Value(), 0);
    spin->SetValue(-30);
    EXPECT_EQ(spin->Value(), -30);
    spin->SetValue(1000);
    EXPECT_EQ(spin->Value(), 1000);
  }
  // The rotation items point at images the list really holds.
  EXPECT_GT(f.ImageList1->Count(), std::max(f.Rotateleft1->ImageIndex, f.Rotateright1->ImageIndex));
}

TEST_F(MainWindow, SettingsComeBackAfterClose) {
  // The [Mine] section belongs to nobody in the window. It is there to show that saving updates
  // the file and keeps foreign entries instead of writing it anew.
  writeFile(dir / "VEP.ini", "[All]\nMode=2\nin_dst=/out/\n[Mine]\nkeep=1\n");
  {
    // The inner scope ends the life of this reference before the second open() destroys the window
    // behind it.
    TForm1& f = open();
    EXPECT_TRUE(f.RadioButton_Mode2->Checked());
    EXPECT_TRUE(f.Edit_dst->Enabled());
    EXPECT_EQ(f.Edit_dst->GetText(), "/out/");
    // Each value set from here on differs from the default and from the seeded file, for example
    // mode 3 against the seeded 2 and "IMG" against "DSC". A match in the second window can
    // therefore only come from what was saved.
    f.RadioButton_Mode3->SetChecked(true);
    f.Edit_HDR->SetText("IMG");
    f.CheckBox_ToRename->SetChecked(true);
    f.RadioGroup_Mode->SetItemIndex(2);
    f.Edit_FilterCam->SetText("nikon*");
    // Calling the handler directly does the saving without going through Close(). It also asks the
    // model to stop, so that work in progress does not outlive the window.
    TCloseAction action = caHide;
    f.FormClose(&f, action);
    EXPECT_TRUE(f.Model().StopRequested());
  }
  const std::string ini = readFile(dir / "VEP.ini");
  EXPECT_NE(ini.find("keep=1"), std::string::npos);
  // The camera filter lasts for one session only: it is neither written to the file nor present in
  // the next window.
  EXPECT_EQ(ini.find("nikon"), std::string::npos);
  TForm1& g = open();
  EXPECT_TRUE(g.RadioButton_Mode3->Checked());
  EXPECT_TRUE(g.Edit_dst->Enabled());
  EXPECT_EQ(g.Edit_HDR->GetText(), "IMG");
  EXPECT_TRUE(g.CheckBox_ToRename->Checked());
  EXPECT_EQ(g.RadioGroup_Mode->ItemIndex(), 2);
  EXPECT_EQ(g.Edit_FilterCam->GetText(), "");
}

TEST_F(MainWindow, AFailedSaveAtCloseIsShownAndTheWindowStays) {
  ASSERT_TRUE(ForceDirectories(dir / "VEP.ini"));  // nothing can be written under that name
  // The directory named VEP.ini is already in place, so start-up too has to cope with settings it
  // cannot read.
  TForm1& f = open();
  f.Show();
  // Closed from code, the error reaches the caller (from the window system it reaches the
  // application's handler, see the display tests); either way the close is abandoned.
  std::string error;
  // If Close() throws nothing, the text stays empty and the search for "VEP.ini" below fails, so a
  // silent failure is caught as well.
  try {
    f.Close();
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("VEP.ini"), std::string::npos) << error;
  EXPECT_TRUE(f.Visible()) << "the settings are not lost: the window stays for another try";
  ASSERT_TRUE(RemoveDir(dir / "VEP.ini"));
  // The same window must be able to close after a failed attempt, now that the name is free for
  // the file.
  f.Close();
  EXPECT_FALSE(f.Visible());
  EXPECT_NE(readFile(dir / "VEP.ini").find("[All]"), std::string::npos);
}

TEST_F(MainWindow, DroppedPathSetsTheSource) {
  TForm1& f = open();
  writeFile(dir / "Photos/a.jpg", "x");
  // Only the first path counts, and a file stands for its folder: Photos/a.jpg gives "Photos"
  // without a final slash. A folder dropped itself, as below, gives "Photos/" with one.
  vep::testing::dropFiles(&f, {dir / "Photos/a.jpg", dir / "other"});
  EXPECT_EQ(f.ComboBox_EditSrc->GetText(), dir / "Photos");
  vep::testing::dropFiles(&f, {dir / "Photos"});
  EXPECT_EQ(f.ComboBox_EditSrc->GetText(), dir / "Photos/");
  EXPECT_EQ(f.ListView1->Items()->Count(), 0) << "a drop does not scan";
  // A path past 255 characters arrives whole.
  const std::string deep = dir / (std::string(150, 'p') + "/" + std::string(150, 'q'));
  writeFile(deep + "/a.jpg", "x");
  vep::testing::dropFiles(&f, {deep + "/a.jpg"});
  EXPECT_EQ(f.ComboBox_EditSrc->GetText(), deep);
}

TEST_F(MainWindow, ScanFillsListCounterAndColouredLog) {
  apptest::copySamplePhotos(dir / "");
  // The default extension filter is ".jpg;.jpeg;", so this file gives the log its rejection line.
  writeFile(dir / "b.tif", "t");
  TForm1& f = open();
  f.ComboBox_EditSrc->SetText(dir.path());
  f.RadioGroup_Mode->SetItemIndex(1);
  f.RzBitBtn3Click(f.RzBitBtn3);

  // Refers to the model's own rows, not a snapshot, so the comparisons made after rows are removed
  // see the current state.
  const auto& rows = f.Model().Rows();
  ASSERT_EQ(f.ListView1->Items()->Count(), int(rows.size()));
  ASSERT_FALSE(rows.empty());
  int checked = 0;
  for (int i = 0; i < f.ListView1->Items()->Count(); ++i) {
    TListItem* item = f.ListView1->Items()->Item(i);
    // Eight columns spread over a caption and seven subitems: column 0 is the caption and column n
    // is subitem n - 1, so subitem 6 is compared with column 7.
    const std::vector<std::string> cols = rows[size_t(i)].Columns();
    EXPECT_EQ(item->Caption(), cols[0]);
    ASSERT_EQ(item->SubItems()->Count(), 7);
    EXPECT_EQ(item->SubItems()->Get(6), cols[7]);
    EXPECT_EQ(item->Checked(), rows[size_t(i)].Checked);
    checked += item->Checked();
  }
  EXPECT_EQ(f.Label_Count->Caption(),
            "Checked/All = " + std::to_string(checked) + "/" + std::to_string(rows.size()));
  EXPECT_EQ(f.ComboBox_EditSrc->Items()->Get(0), dir.path()) << "the folder joins the history";
  EXPECT_FALSE(f.ProgressBar1->Visible());
  EXPECT_TRUE(f.RzBitBtn2->Enabled());

  TStrings* lines = f.RichEditLog->Lines();
  // Gives the index of the first log line containing the text, or -1 if there is none.
  auto lineWith = [&](const std::string& text) {
    for (int i = 0; i < lines->Count(); ++i)
      if (lines->Get(i).find(text) != std::string::npos) return i;
    return -1;
  };
  const int start = lineWith(" -- Start of scanning");
  ASSERT_GE(start, 0);
  // The time varies, so only the length is compared: 19 characters of date and time plus 21 of
  // text make 40. This also shows that nothing follows the text.
  EXPECT_EQ(lines->Get(start).size(), std::string("dd/mm/yyyy hh:mm:ss -- Start of scanning").size());
  EXPECT_EQ(f.RichEditLog->LineColor(start), RGB(0, 128, 0));
  const int rejected = lineWith("Info : b.tif rejected due to extension filter.");
  // Being greater than `start`, which is at least 0, rules out the -1 of a missing line and also
  // proves the order of the two messages.
  ASSERT_GT(rejected, start);
  EXPECT_EQ(f.RichEditLog->LineColor(rejected), clBlack);
  EXPECT_EQ(f.RichEditLog->LineColor(lines->Count() - 1), RGB(0, 128, 0));

  // The user's own check box changes follow into the counter; "Select all" and "Remove unchecked".
  TListItem* first = f.ListView1->Items()->Item(0);
  const bool was = first->Checked();
  first->SetChecked(!was);
  // Unticking a ticked row lowers the count by one and ticking an unticked one raises it: with 3
  // checked and the first among them, 2 are left.
  EXPECT_EQ(f.Model().CheckedCount(), checked + (was ? -1 : 1));
  // Two presses are needed to end in a known state: whatever mix the scan and the change above
  // left, every row is then checked.
  f.RzRapidFireButton_CheckUncheckClick(nullptr);
  f.RzRapidFireButton_CheckUncheckClick(nullptr);
  EXPECT_EQ(f.Label_Count->Caption(), "Checked/All = " + std::to_string(rows.size()) + "/" + std::to_string(rows.size()));
  // With one row unticked among ticked ones, the command has exactly that row to remove, and list
  // and model must shrink together.
  f.ListView1->Items()->Item(0)->SetChecked(false);
  f.RzRapidFireButton_FilterCheckClick(nullptr);
  EXPECT_EQ(f.ListView1->Items()->Count(), int(rows.size()));
  EXPECT_EQ(size_t(f.ListView1->Items()->Count()), rows.size());

  // Popup texts with and without a selected row.
  f.ListView1->SetItemIndex(-1);
  f.PopupMenu_PicPopup(nullptr);
  EXPECT_EQ(f.OpenExplorerin1->Caption(), "Open Explorer");
  EXPECT_EQ(f.Openpicture1->Caption(), "Open picture");
  EXPECT_FALSE(f.Rotateleft1->Enabled || f.SetDate1->Enabled);
  f.ListView1->SetItemIndex(0);
  f.PopupMenu_PicPopup(nullptr);
  // The row that was first has just been removed, so rows[0] is now the one that used to follow
  // it.
  EXPECT_EQ(f.Openpicture1->Caption(), "Open source picture " + rows[0].Name);
  EXPECT_TRUE(f.Rotateleft1->Enabled);
  std::vector<std::string> opened;
  // Records what would be opened instead of opening it, and reports success. It captures a local
  // by reference, so it has to be cleared before the test returns.
  ShellOpenHook = [&](const std::string& t) {
    opened.push_back(t);
    return true;
  };
  f.Openpicture1Click(nullptr);
  f.OpenExplorerin1Click(nullptr);
  ShellOpenHook = nullptr;
  // The picture command passes the full file path, the Explorer command only the folder that holds
  // it.
  EXPECT_EQ(opened, (std::vector<std::string>{dir / rows[0].Name, dir.path()}));

  f.RzRapidFireButton_ClearLogClick(nullptr);
  EXPECT_EQ(lines->Count(), 0);
}

TEST_F(MainWindow, RenameRunUpdatesTheList) {
  const std::string photos = dir / "photos/";
  ASSERT_TRUE(ForceDirectories(photos));
  apptest::copySamplePhotos(photos);
  TForm1& f = open();
  f.ComboBox_EditSrc->SetText(photos);
  f.RadioGroup_Mode->SetItemIndex(2);
  f.Edit_FilterCam->SetText("nikon*");
  f.RzBitBtn3Click(nullptr);
  ASSERT_EQ(f.ListView1->Items()->Count(), 2);
  EXPECT_EQ(f.Label_Count->Caption(), "Checked/All = 2/2");

  f.RzBitBtn2Click(nullptr);
  // A renamed row stays in the list but loses its tick, so pressing the button again does not
  // process it twice.
  EXPECT_EQ(f.Label_Count->Caption(), "Checked/All = 0/2");
  // The name is made up of a folder for the year, the default prefix "DSC", date and time, and the
  // camera model. With the default mode the result stays below the source folder.
  EXPECT_EQ(f.ListView1->Items()->Item(1)->Caption(), "2008/DSC20080315-095201_D70.jpg");
  EXPECT_FALSE(f.ListView1->Items()->Item(1)->Checked());
  // The content must match the sample byte for byte, although date correction and automatic
  // rotation are ticked by default. The check after it shows that the file was moved, not copied.
  EXPECT_EQ(readFile(photos + "2008/DSC20080315-095201_D70.jpg"),
            readFile(vep::test::photosDir() + "/jpg/Nikon_D70.jpg"));
  EXPECT_FALSE(FileExists(photos + "Nikon_D70.jpg"));
  const int last = f.RichEditLog->Lines()->Count() - 1;
  EXPECT_NE(f.RichEditLog->Lines()->Get(last).find(" -- End of renaming"), std::string::npos);
}

TEST_F(MainWindow, LogKeepsItsNewestLinesInView) {
  TForm1& f = open();
  // The log needs a real size before it can tell which lines are in view.
  f.Show();
  for (int i = 0; i < 100; ++i) f.LogLine("line " + std::to_string(i), clBlack);
  EXPECT_EQ(f.RichEditLog->Lines()->Count(), 100);
  // Lines are numbered 0 to 99, so a first visible line above 80 means the view has followed the
  // newest ones.
  EXPECT_GT(f.RichEditLog->FirstVisibleLine(), 80);
}

TEST_F(MainWindow, WhileBusyOnlyTheScanButtonActs) {
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(dir / ("src/" + std::string(n)), "x");
  TForm1& f = open();
  f.ComboBox_EditSrc->SetText(dir / "src/");
  f.RadioGroup_Mode->SetItemIndex(0);
  auto logged = [&](const std::string& text) {
    for (int i = 0; i < f.RichEditLog->Lines()->Count(); ++i)
      if (f.RichEditLog->Lines()->Get(i).find(text) != std::string::npos) return true;
    return false;
  };
  std::vector<std::string> opened;
  ShellOpenHook = [&](const std::string& t) {
    opened.push_back(t);
    return true;
  };

  // During a scan, with a row already listed, the user tries every command on the list.
  bool tried = false;
  // The model calls this from within its own work, so the body runs while the scan button's click
  // below has not yet returned.
  f.Model().ProcessMessages = [&] {
    // Waits for a listed row, since row 0 is selected below. The flag is set before any command is
    // tried, so a nested call caused by one of them returns at once.
    if (tried || !f.Model().Scanning() || f.Model().Rows().empty()) return;
    tried = true;
    EXPECT_FALSE(f.RzBitBtn2->Enabled());
    EXPECT_FALSE(f.RzRapidFireButton_CheckUncheck->Enabled());
    EXPECT_FALSE(f.RzRapidFireButton_FilterCheck->Enabled());
    EXPECT_TRUE(f.RzBitBtn3->Enabled()) << "the scan button stops the scan";
    f.ListView1->SetItemIndex(0);
    f.PopupMenu_PicPopup(nullptr);
    for (TMenuItem* item : {f.OpenExplorerin1, f.Openpicture1, f.Rotateleft1, f.Rotateright1,
                            f.ResetsourceorientationtoNormal1, f.SetDate1}) {
      SCOPED_TRACE(item->Caption());
      EXPECT_FALSE(item->Enabled);
    }
    f.Openpicture1Click(nullptr);
    f.OpenExplorerin1Click(nullptr);
    // The new text must not reach the model's options: the rename press that follows is refused
    // before it takes anything from the window.
    f.Edit_dst->SetText("/changed/");
    f.RzBitBtn2Click(nullptr);
    // A second press during a scan asks it to stop, which is why only one of the three files ends
    // up in the list.
    f.RzBitBtn3Click(nullptr);
  };
  f.RzBitBtn3Click(nullptr);
  // The expectations inside the callback count for nothing if it never got past its first line,
  // hence this check.
  ASSERT_TRUE(tried);
  EXPECT_TRUE(logged("Scan stopped !"));
  EXPECT_FALSE(logged("-- Start of renaming"));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(f.Model().Config.Destination, "") << "a busy scan keeps the options it started with";
  EXPECT_EQ(f.ListView1->Items()->Count(), 1);
  EXPECT_TRUE(f.RzBitBtn2->Enabled() && f.RzRapidFireButton_CheckUncheck->Enabled() &&
              f.RzRapidFireButton_FilterCheck->Enabled());

  // During a run the scan button is off as well, and pressing it starts nothing.
  f.RzBitBtn3Click(nullptr);  // a full scan: three rows, none checked
  // The callback is still installed but does nothing now that `tried` is set, so this scan reaches
  // its end.
  ASSERT_EQ(f.ListView1->Items()->Count(), 3);
  f.ListView1->Items()->Item(1)->SetChecked(true);
  // Removes the lines of both scans, so that any "Start of scanning" found later could only come
  // from the press made during the run.
  f.RichEditLog->Clear();
  bool pressed = false;
  f.Model().ProcessMessages = [&] {
    if (pressed || !f.Model().Renaming()) return;
    pressed = true;
    EXPECT_FALSE(f.RzBitBtn3->Enabled());
    EXPECT_FALSE(f.RzBitBtn2->Enabled());
    f.RzBitBtn3Click(nullptr);
    f.RzBitBtn2Click(nullptr);
  };
  f.RzBitBtn2Click(nullptr);
  ShellOpenHook = nullptr;
  ASSERT_TRUE(pressed);
  EXPECT_FALSE(logged("-- Start of scanning"));
  // The run's own start accounts for one line; a second would mean that the nested press had
  // started another run.
  int starts = 0;
  for (int i = 0; i < f.RichEditLog->Lines()->Count(); ++i)
    starts += f.RichEditLog->Lines()->Get(i).find("-- Start of renaming") != std::string::npos;
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(f.RzBitBtn3->Enabled());
}

TEST_F(MainWindow, FolderChoosersStartAtAnExistingFolder) {
  TForm1& f = open();
  ASSERT_TRUE(ForceDirectories(dir / "photos"));
  ASSERT_TRUE(ForceDirectories(dir / "chosen"));
  std::vector<std::string> asked;
  std::string answer;
  // The folder argument goes both ways: it arrives as the place where the chooser starts and
  // leaves as the choice. Returning false stands for a cancelled dialog.
  vep::testing::FolderHook = [&](const std::string& caption, std::string& folder) {
    asked.push_back(caption + "|" + folder);
    if (answer.empty()) return false;
    folder = answer;
    return true;
  };
  f.ComboBox_EditSrc->SetText(dir / "photos");
  answer = dir / "chosen";
  f.RzRapidFireButton_ChooseSrcClick(nullptr);
  EXPECT_EQ(f.ComboBox_EditSrc->GetText(), dir / "chosen/");

  // This folder does not exist, so the chooser is given an empty start, seen below as nothing
  // after the "|". The cancelled choice must still leave the text alone.
  f.Edit_dst->SetText(dir / "nowhere");
  answer.clear();  // cancelled: the text stays
  f.RzRapidFireButton1Click(nullptr);
  vep::testing::FolderHook = nullptr;
  EXPECT_EQ(f.Edit_dst->GetText(), dir / "nowhere");
  EXPECT_EQ(asked, (std::vector<std::string>{"Select source photo directory :|" + (dir / "photos"),
                                             "Select destination photo directory :|"}));
}

TEST_F(MainWindow, DoubleClickOpensOnlyTheRowUnderTheMouse) {
  for (const char* n : {"a.jpg", "b.jpg"}) writeFile(dir / ("src/" + std::string(n)), "x");
  TForm1& f = open();
  // Hit testing by coordinates works on laid-out rows, so the window has to be shown first.
  f.Show();
  f.ComboBox_EditSrc->SetText(dir / "src/");
  f.RzBitBtn3Click(nullptr);
  ASSERT_EQ(f.ListView1->Items()->Count(), 2);
  // The second row is selected on purpose: a double click on the blank area must not fall back on
  // the selection.
  f.ListView1->SetItemIndex(1);
  int onRow = -1;  // a point over the second row's label
  // Probes downwards at x = 60 until the label of row 1 is hit, so the test does not depend on
  // header or row heights.
  for (int y = 0; y < f.ListView1->Height() && onRow < 0; ++y) {
    const THitTests hit = f.ListView1->GetHitTestInfoAt(60, y);
    TListItem* item = f.ListView1->GetItemAt(60, y);
    if (hit.Contains(htOnLabel) && item && item->Index() == 1) onRow = y;
  }
  ASSERT_GE(onRow, 0);
  std::vector<std::string> opened;
  ShellOpenHook = [&](const std::string& t) {
    opened.push_back(t);
    return true;
  };
  vep::testing::mouseMove(f.ListView1, 60, f.ListView1->Height() - 4);  // the blank area below the rows
  f.ListView1DblClick(nullptr);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(f.Edit2->GetText(), "");
  // The handler is called without coordinates and goes by where the mouse is, so moving it is what
  // turns the next double click into one on the row.
  vep::testing::mouseMove(f.ListView1, 60, onRow);
  f.ListView1DblClick(nullptr);
  ShellOpenHook = nullptr;
  EXPECT_EQ(opened, std::vector<std::string>{dir / "src/b.jpg"});
  EXPECT_EQ(f.Edit2->GetText(), dir / "src/b.jpg");
}

namespace {
// At the repair's first change: whether the window's event loop runs a call another thread queues for it
// within a few seconds, as it must to paint and to answer the user meanwhile.
std::atomic<bool> queuedRan{false};
bool servedWhileRepairing = false;
// Counts the repair steps seen. Only the first one runs the probe, and a total of zero tells the
// test that no repair took place.
int repairingCalls = 0;
// Kept outside the hook so that the hook can return while the thread is still waiting; the test
// joins it afterwards, since destroying a joinable thread ends the program.
std::thread queuing;
int whileRepairing(TPlacementStep step, const std::string&) {
  if (step != TPlacementStep::Repairing || repairingCalls++ > 0) return 0;
  // The call is queued from a separate thread because Synchronize waits for the main thread; made
  // here directly, it could block the hook with no time limit.
  queuing = std::thread([] { Synchronize([] { queuedRan = true; }); });
  // At most 5000 waits of one millisecond, so about five seconds before the window counts as not
  // served.
  for (int i = 0; i < 5000 && !queuedRan; ++i) ::usleep(1000);
  servedWhileRepairing = queuedRan;
  return 0;
}
}  // namespace

// The scan that repairs what a killed run left runs the repair beside the window's event loop: the window
// paints and answers meanwhile, however long the repair takes, and lists what it left.
TEST_F(MainWindow, TheWindowIsServedWhileItRepairsAKilledRun) {
  writeFile(dir / "src/a.jpg", "a picture");
  ASSERT_TRUE(ForceDirectories(dir / "dst"));
  // A batch killed once its file took its new name leaves its record for the next scan.
  const pid_t pid = ::fork();
  // The child is forked before any window exists, and the hook it sets applies to its own process
  // only.
  if (pid == 0) {
    SetPlacementHook([](TPlacementStep step, const std::string&) {
      // SIGKILL cannot be caught, so no destructor or handler gets a chance to tidy up the batch.
      if (step == TPlacementStep::Placed) ::raise(SIGKILL);
      return 0;
    });
    TPlacementBatch batch;
    batch.Move(dir / "src/a.jpg", dir / "dst/a.jpg");
    batch.Commit();
    // Reached only if the kill did not happen. It leaves without running the parent's exit
    // handlers, and the check for a signal below then fails.
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  TForm1& f = open();
  f.ComboBox_EditSrc->SetText(dir / "src");
  SetPlacementHook(whileRepairing);
  f.RzBitBtn3Click(nullptr);
  SetPlacementHook(nullptr);
  // Runs a queued call that may still be pending after a timeout; without it the join below could
  // wait forever for a thread stuck in Synchronize.
  Application->ProcessMessages();
  if (queuing.joinable()) queuing.join();
  ASSERT_GT(repairingCalls, 0) << "nothing was repaired";
  EXPECT_TRUE(servedWhileRepairing) << "the window was not served while it repaired";
  TStrings* lines = f.RichEditLog->Lines();
  bool said = false;
  for (int i = 0; i < lines->Count(); ++i) said = said || lines->Get(i).find("An interrupted run is finished") != std::string::npos;
  EXPECT_TRUE(said);
  // The repair completes the interrupted move rather than undoing it: the picture is at its new
  // place and no longer at the old one.
  EXPECT_FALSE(FileExists(dir / "src/a.jpg"));
  EXPECT_TRUE(FileExists(dir / "dst/a.jpg"));
}
