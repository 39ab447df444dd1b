// Typing into the renamer as a user does, through xdotool on the program's own X server: a corrected
// date typed field by field into the date dialog, and every editor of the window typed into, with what
// each typed value does afterwards (the run, the debug dump, the settings file) as the proof that it
// arrived.
#include "app/fDateVEP.h"
#include "tests/app/display/onscreen.h"

using namespace onscreen;

namespace {

// A camera picture with the given name: Canon_40D.jpg was shot on 30/05/2008 at 15:56:01 (EXIF).
void copySample(const std::string& sample, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(vep::test::photosDir() + "/jpg/" + sample, to);
  fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
}

// The same program and window, the tests' own suite.
class TypingOnXServer : public RenamerOnXServer {};

}  // namespace

// The popup's "Set Corrected Date" on the scanned picture: a click on the old date fills the pickers,
// a click on the first field of each picker and the digits of a new time and date (a one-digit day),
// Return; the renaming run then names the picture after the typed date and writes it into its EXIF
// block.
TEST_F(TypingOnXServer, TheCorrectedDateIsTypedIntoTheDialog) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  ScratchDir dir("display-typed-date");
  copySample("Canon_40D.jpg", dir / "photos/Canon_40D.jpg");
  writeFile(dir / "VEP.ini", "[All]\nin_src=" + dir / "photos/" + "\nMode=1\n[Rename]\nMode=1\nCorrectDatetime=1\n");
  Layout layout(dir.path());
  TForm1& f = layout.form();
  TformDateVEP dialog(nullptr);
  ASSERT_NO_FATAL_FAILURE(open(layout, dir.path()));
  ASSERT_NO_FATAL_FAILURE(scan());

  // The pickers hold the old date; the first field of each is clicked and retyped whole.
  int dx = 0, dy = 0;
  ASSERT_NO_FATAL_FAILURE(retypeTime(dialog, "094127", dx, dy));
  // Tab goes on from the weekday to the day, which takes one digit: the month takes the 12 after it.
  clickInDialog(dx, dy, dialog.DateTimePicker_Date, 8);
  ASSERT_TRUE(x->xdotool("key Tab type 5122011"));
  // Return presses OK with the picker holding the focus.
  ASSERT_TRUE(x->xdotool("key Return"));
  ASSERT_TRUE(waitFor([&] { return x->findWindow("Set Corrected Date") == 0; }, 30)) << "the dialog stays";

  click(f.RzBitBtn2);
  const std::string renamed = dir / "photos/DSC20111205-094127_40D.jpg";
  EXPECT_TRUE(waitFor([&] { return fs::exists(renamed) && idle(); }, 120))
      << "the picture was not renamed after the typed date";
  EXPECT_EQ(closeAndWait(window), 0) << "exit status";
  EXPECT_EQ(apptest::listTree(dir / "photos"), std::vector<std::string>{"DSC20111205-094127_40D.jpg"});
  EXPECT_EQ(exifTag("DateTimeOriginal", renamed), "2011:12:05 09:41:27");
}

// Each editor of the window typed into with the mouse and the keyboard: the folders (a blank in their
// names), the header, the three filters, the two correction spin edits, and the debug page's file name.
// The copy run shows the folders, header, filters and correction at work, the dump shows the file name,
// and the settings file written at close keeps what is stored.
TEST_F(TypingOnXServer, EveryEditorTakesWhatIsTyped) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  ScratchDir dir("display-typed-editors");
  const std::string in = dir / "in photos/", out = dir / "out photos/";
  // Only the first passes every filter: the others are left out by the camera, the name mask and the
  // extension in turn.
  copySample("Canon_40D.jpg", in + "Canon_40D.jpg");
  copySample("Nikon_D70.jpg", in + "Canon_D70.jpg");
  copySample("Canon_40D.jpg", in + "Other_40D.jpg");
  copySample("Canon_40D.jpg", in + "Canon_40D.jpeg");
  writeFile(dir / "home/VEP.ini", "[Rename]\nMode=1\n");
  Layout layout(dir / "home/");
  TForm1& f = layout.form();
  ASSERT_NO_FATAL_FAILURE(open(layout, dir / "home/"));
  click(f.RadioButton_Mode2);  // copy: the destination takes typing
  const struct {
    TControl* editor;
    std::string text;
  } kTyped[] = {{f.ComboBox_EditSrc, in},     {f.Edit_dst, out},       {f.Edit_HDR, "TYP"},
                {f.Edit_FilterName, "Canon*"}, {f.Edit_FilterExt, ".jpg"}, {f.Edit_FilterCam, "Canon*"},
                {f.SpinEdit_Hour, "2"},        {f.SpinEdit_Minute, "-15"}};
  for (const auto& t : kTyped) {
    SCOPED_TRACE(t.editor->Name());
    click(t.editor);
    ASSERT_TRUE(x->xdotool("key ctrl+a type -- " + quoted(t.text)));
  }
  ASSERT_NO_FATAL_FAILURE(scan()) << "in the typed folder";
  click(f.RzBitBtn2);
  // Shot at 15:56:01, corrected by 2 hours less 15 minutes.
  const std::string copied = out + "TYP20080530-174101_40D.jpg";
  EXPECT_TRUE(waitFor([&] { return fs::exists(copied) && idle(); }, 120))
      << "no copy named after the typed header and correction in the typed destination";

  // The debug page: its tab, then the file name typed and read.
  const xtest::Rect pages = at(f.RzPageControl1);
  const TRect tab = f.RzPageControl1->TabRect(1);
  ASSERT_TRUE(x->xdotool("mousemove " + std::to_string(pages.left + (tab.Left + tab.Right) / 2) + " " +
                         std::to_string(pages.top + (tab.Top + tab.Bottom) / 2) + " click 1"));
  // The dump's text area, inside its frame and left of its scroll bar: blank until the dump.
  const xtest::Rect memo = at(f.Memo1);
  const xtest::Rect dump{memo.left + 4, memo.top + 4, memo.right - 24, memo.bottom - 4};
  ASSERT_TRUE(waitFor([&] { return x->grab(dump).colours() == 1; }, 30)) << "the debug page is not shown";
  click(f.Edit2);
  ASSERT_TRUE(x->xdotool("type -- " + quoted(in + "Canon_40D.jpg")));
  click(f.Button1);
  EXPECT_TRUE(waitFor([&] { return x->grab(dump).colours() > 1; }, 30)) << "the typed file name was not dumped";

  EXPECT_EQ(closeAndWait(window), 0) << "exit status";
  EXPECT_EQ(apptest::listTree(out), std::vector<std::string>{"TYP20080530-174101_40D.jpg"});
  EXPECT_EQ(exifTag("DateTimeOriginal", copied), "2008:05:30 17:41:01");
  const std::string ini = readFile(dir / "home/VEP.ini");
  for (const std::string& line : std::vector<std::string>{"in_src=" + in, "in_dst=" + out, "in_hdr=TYP",
                                                          "Filter_name=Canon*", "Filter_ext=.jpg"})
    EXPECT_NE(ini.find(line + "\n"), std::string::npos) << line << " is not in\n" << ini;
}
