// A RAW and JPEG pair through the real window, as a photographer who shoots both renames a card in place:
// scanned with an hour's correction typed in, run, closed; started again the next day and scanned without
// a correction, as when new pictures join the folder, and run: nothing is renamed, as the raw file carries
// the corrected date its JPEG does. A date set by hand on the raw file's row is the whole shot's.
#include "app/fmainvep/renamer.h"
#include "tests/app/display/onscreen.h"

using namespace onscreen;

namespace {
class PairsOnXServer : public RenamerOnXServer {};
}  // namespace

TEST_F(PairsOnXServer, APairRenamedInPlaceStaysOneShotOnTheNextScan) {
  if (!haveTool("exiftool")) GTEST_SKIP() << "exiftool gives the JPEG its date";
  ScratchDir dir("display-pair");
  // The NEF was shot at 2004:06:09 16:02:35; the JPEG beside it gets that date, and is held sideways.
  const std::string photos = dir / "photos/";
  writeFile(photos + "IMG_0001.NEF", readFile(vep::test::sourceDir() + "/tests/metadata/raw/Nikon.nef"));
  writeFile(photos + "IMG_0001.JPG", readFile(vep::test::photosDir() + "/jpg/Canon_40D.jpg"));
  writeFile(photos + "IMG_0001.xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  output("exiftool -q -overwrite_original '-DateTimeOriginal=2004:06:09 16:02:35' '-ModifyDate=2004:06:09 16:02:35' "
         "-Orientation#=6 " + quoted(photos + "IMG_0001.JPG"));
  writeFile(dir / "VEP.ini", "[All]\nin_src=" + photos + "\nMode=1\n[Scan]\nFilter_ext=.jpg;.nef;.xmp\n"
                             "[Rename]\nMode=1\nCorrectDatetime=1\nAutoRotate=1\n");
  const std::vector<std::string> renamed = {"DSC20040609-170235_0001.JPG", "DSC20040609-170235_0001.NEF",
                                            "DSC20040609-170235_0001.xmp"};
  {
    Layout layout(dir.path());
    TForm1& f = layout.form();
    ASSERT_NO_FATAL_FAILURE(open(layout, dir.path()));
    click(f.SpinEdit_Hour);
    ASSERT_TRUE(x->xdotool("key ctrl+a type 1"));
    ASSERT_NO_FATAL_FAILURE(scan());
    click(f.RzBitBtn2);
    EXPECT_TRUE(waitFor([&] { return apptest::listTree(photos) == renamed && idle(); }, 120))
        << "the pair was not renamed together";
    EXPECT_EQ(closeAndWait(window), 0) << "exit status";
  }
  ASSERT_EQ(apptest::listTree(photos), renamed);
  EXPECT_EQ(exifTag("DateTimeOriginal", photos + renamed[0]), "2004:06:09 17:02:35");
  EXPECT_EQ(exifTag("Orientation", photos + renamed[0]), "1");
  EXPECT_EQ(exifTag("DateTimeOriginal", photos + renamed[1]), "2004:06:09 17:02:35");
  std::map<std::string, std::string> done;
  for (const std::string& name : renamed) done[name] = readFile(photos + name);

  // Started again, without a correction: the scan lists the pair under its right names, and a run changes
  // nothing.
  Layout layout(dir.path());
  TForm1& f = layout.form();
  ASSERT_NO_FATAL_FAILURE(open(layout, dir.path()));
  ASSERT_NO_FATAL_FAILURE(scan());
  click(f.RzBitBtn2);
  ::sleep(2);
  EXPECT_TRUE(waitFor([&] { return idle(); }, 60));
  EXPECT_EQ(closeAndWait(window), 0) << "exit status";
  EXPECT_EQ(apptest::listTree(photos), renamed);
  for (const std::string& name : renamed) EXPECT_TRUE(readFile(photos + name) == done[name]) << name << " changed";
}

// "Set Corrected Date" on the raw file's row of a CR2, JPEG and sidecar shot: the old date clicked into the
// pickers, a new time typed, Return; the run then names all three after the typed time and writes it into
// both pictures.
TEST_F(PairsOnXServer, ADateSetByHandOnTheRawFileMovesItsShot) {
  ScratchDir dir("display-shot-date");
  const std::string photos = dir / "photos/";
  // The CR2 was shot at 2005:08:03 18:59:18; its JPEG is given that date. Its row comes first.
  writeFile(photos + "IMG_0001.CR2", readFile(vep::test::sourceDir() + "/tests/metadata/raw/CanonRaw.cr2"));
  writeFile(photos + "IMG_0001.JPG", readFile(vep::test::photosDir() + "/jpg/Canon_40D.jpg"));
  writeFile(photos + "IMG_0001.xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  std::string why;
  ASSERT_TRUE(renamer::NewJpegEditor()->WriteDate(photos + "IMG_0001.JPG", "2005:08:03 18:59:18", why)) << why;
  writeFile(dir / "VEP.ini", "[All]\nin_src=" + photos + "\nMode=1\n[Scan]\nFilter_ext=.jpg;.cr2;.xmp\n"
                             "[Rename]\nMode=1\nCorrectDatetime=1\n");
  Layout layout(dir.path());
  TForm1& f = layout.form();
  TformDateVEP dialog(nullptr);
  ASSERT_NO_FATAL_FAILURE(open(layout, dir.path()));
  ASSERT_NO_FATAL_FAILURE(scan());

  // On the first row, the raw file's.
  int dx = 0, dy = 0;
  ASSERT_NO_FATAL_FAILURE(retypeTime(dialog, "094127", dx, dy));
  ASSERT_TRUE(x->xdotool("key Return"));
  ASSERT_TRUE(waitFor([&] { return x->findWindow("Set Corrected Date") == 0; }, 30)) << "the dialog stays";

  click(f.RzBitBtn2);
  const std::vector<std::string> renamed = {"DSC20050803-094127_0001.CR2", "DSC20050803-094127_0001.JPG",
                                            "DSC20050803-094127_0001.xmp"};
  EXPECT_TRUE(waitFor([&] { return apptest::listTree(photos) == renamed && idle(); }, 120))
      << "the shot was not renamed together after the typed time";
  EXPECT_EQ(closeAndWait(window), 0) << "exit status";
  ASSERT_EQ(apptest::listTree(photos), renamed);
  for (const std::string& picture : {renamed[0], renamed[1]})
    EXPECT_EQ(renamer::NewExifReader()->Read(photos + picture).DatetimeOriginal, "2005:08:03 09:41:27") << picture;
}
