/*
 * Runs the photo scan over small scratch folders and checks the rows, the log lines and the state
 * it leaves behind. A typical test fills a ScratchDir, sets the model's Config, calls
 * ScanWithConfig and then reads Rows and the captured log. Where exact tag values matter, script()
 * supplies made-up facts by file name; the tests on sample and raw photos go without it, so their
 * values come from the pictures themselves. Some tests reach into the running scan through the
 * ReadShift and ProcessMessages callbacks, to play a user who acts meanwhile. Settings must be in
 * place before ScanWithConfig, and a test's own filters go after configure().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "tests/app/apptest.h"
#include "tests/support/testsupport.h"

using apptest::exifFacts;
using apptest::LoggedModel;
using apptest::ScratchDir;
using apptest::writeFile;
using renamer::PhotoRow;
using Columns = std::vector<std::string>;

namespace {
// Format 1 builds a dated name, 2 puts that name under a year folder and 0 keeps the old name.
// FilterExt is overwritten here, so a different extension list set before this call would be lost.
// Fields not named here keep the model's starting values, among them the recursion that finds
// files in subfolders.
void configure(LoggedModel& t, const ScratchDir& dir, int format) {
  t.model.Config.Source = dir.path();
  t.model.Config.NameFormat = format;
  t.model.Config.FilterExt = ".jpg;.jpeg;";
}
}  // namespace

// Five files go in and four rows come out, because b.tif fails the extension filter. The others
// cover a file that gets a new name, one without tags, one with tags but no EXIF, and one in a
// subfolder that already bears its dated name.
TEST(RenamerScan, RowsLogAndCounter) {
  ScratchDir dir("scan");
  // The size is chosen for the text it gives: 1536 / 1024 = 1.5, shown as "1.5 Ko". The one-byte
  // files show as "1 o".
  writeFile(dir / "DSC_0012.JPG", std::string(1536, 'x'));
  writeFile(dir / "b.tif", "t");
  writeFile(dir / "noexif.jpg", "n");
  writeFile(dir / "plain.jpg", "p");
  writeFile(dir / "sub/DSC20091026-143005_0013.jpg", "y");
  LoggedModel t;
  // noexif.jpg is left out of the script on purpose: a file without an entry reads as having no
  // tags, which gives the "has no TAGS" warning. plain.jpg has an entry with ExifFound off and so
  // gets the other warning.
  t.script({{"DSC_0012.JPG", exifFacts("NIKON CORPORATION", "NIKON D70", "2009:10:26 14:30:05")},
            {"plain.jpg", [] { auto f = exifFacts("", "", ""); f.ExifFound = false; return f; }()},
            {"DSC20091026-143005_0013.jpg", exifFacts("Sony", "DSC-W1", "2009:10:26 14:30:05", "Clockwise 90°")}});
  configure(t, dir, 1);
  std::string rootText = dir.path();
  // dir.path() ends in a delimiter, and this takes it off. The rows, the log and the history are
  // still expected to show the path with it.
  rootText.pop_back();
  t.model.Config.Source = rootText;  // scanned with its trailing delimiter
  std::vector<std::string> counters;
  t.model.View.CounterChanged = [&](const std::string& c) { counters.push_back(c); };
  t.model.ScanWithConfig();

  const auto& rows = t.model.Rows();
  ASSERT_EQ(rows.size(), 4u);
  // The camera text is the first five characters of the make, a blank and the model, so "NIKON
  // CORPORATION" and "NIKON D70" give "NIKON NIKON D70". The new name joins the header, the
  // corrected date and the part of the old name from its underscore on: DSC, 20091026-143005,
  // _0012.JPG. The extension keeps its case.
  EXPECT_EQ(rows[0].Columns(), (Columns{"DSC_0012.JPG", dir.path(), "NIKON NIKON D70", "Normal", "1.5 Ko",
                                        "26/10/2009 14:30:05", "26/10/2009 14:30:05",
                                        "DSC20091026-143005_0012.JPG"}));
  EXPECT_TRUE(rows[0].Checked);
  EXPECT_EQ(rows[1].Columns(), (Columns{"noexif.jpg", dir.path(), "", "", "1 o", "???? ", "????", "noexif.jpg"}));
  EXPECT_FALSE(rows[1].Checked);
  EXPECT_EQ(rows[2].Name, "plain.jpg");
  // A make shorter than five characters is filled up with blanks, so "Sony" is followed by two
  // before the model.
  EXPECT_EQ(rows[3].Columns(), (Columns{"DSC20091026-143005_0013.jpg", dir / "sub/", "Sony  DSC-W1", "Clockwise 90°",
                                        "1 o", "26/10/2009 14:30:05", "26/10/2009 14:30:05",
                                        "DSC20091026-143005_0013.jpg"}));
  // The new name equals the present one, so there is nothing to rename and the row starts
  // unchecked. That leaves rows[0] as the one checked row, and the counter at 1/4.
  EXPECT_FALSE(rows[3].Checked);
  EXPECT_EQ(t.model.CheckedCount(), 1);
  EXPECT_EQ(counters.back(), "Checked/All = 1/4");
  EXPECT_EQ(t.model.Config.History, std::vector<std::string>{dir.path()});

  // The whole log is compared in order, from the blank line that opens it. The count of found
  // files is taken before filtering, so it says 5 although one is rejected.
  EXPECT_EQ(t.texts(), (std::vector<std::string>{
                           "",
                           "-- Start of scanning",
                           "Searching files in " + dir.path() + ". Recurse = Yes",
                           "I have found 5 files",
                           "Reading data of 5 files filtering (.jpg;.jpeg;)",
                           "Info : b.tif rejected due to extension filter.",
                           "Warning : the file " + (dir / "noexif.jpg") + " has no TAGS. Not an EXIF file",
                           "Warning : the file " + (dir / "plain.jpg") + " has no EXIF data",
                           "-- End of scanning",
                       }));
  EXPECT_EQ(t.textsIn(renamer::kLogStep), (std::vector<std::string>{"-- Start of scanning", "-- End of scanning"}));
  EXPECT_TRUE(t.textsIn(renamer::kLogError).empty());
  EXPECT_FALSE(t.model.Scanning());

  // A second scan of the same folder does not add it to the history again.
  t.model.ScanWithConfig();
  EXPECT_EQ(t.model.Config.History.size(), 1u);
  // Still four and not eight: a scan starts from an empty list.
  EXPECT_EQ(t.model.Rows().size(), 4u);
}

// Checks that the shift is real calendar arithmetic and that both the new name and the year folder
// follow the corrected date, not the one in the picture. In the second case a photo of 2010 moved
// back one hour lands in the 2009 folder.
TEST(RenamerScan, ShiftAcrossMidnightAndNewYear) {
  // Hours and minutes carry their own signs and add up: 14:30:05 plus 10 hours is 00:30:05 on the
  // next day, less 29 minutes is 00:01:05. Shifts may exceed a day: 25 hours from 23:00 on 28
  // February 2008 cross the leap day and end at midnight on 1 March.
  const struct { const char* exif; int h, m, format; const char* corrected; const char* name; } kCases[] = {
      {"2010:01:01 00:30:00", -1, 0, 1, "31/12/2009 23:30:00", "DSC20091231-233000_0001.jpg"},
      {"2010:01:01 00:30:00", -1, 0, 2, "31/12/2009 23:30:00", "2009/DSC20091231-233000_0001.jpg"},
      {"2009:12:31 23:59:30", 0, 1, 2, "01/01/2010 00:00:30", "2010/DSC20100101-000030_0001.jpg"},
      {"2009:10:26 14:30:05", 10, -29, 1, "27/10/2009 00:01:05", "DSC20091027-000105_0001.jpg"},
      {"2009:10:26 14:30:05", 0, 0, 0, "26/10/2009 14:30:05", "DSC_0001.jpg"},
      {"2008:02:28 23:00:00", 25, 0, 1, "01/03/2008 00:00:00", "DSC20080301-000000_0001.jpg"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.exif) + " shift " + std::to_string(c.h) + ":" + std::to_string(c.m));
    ScratchDir dir("shift");
    writeFile(dir / "DSC_0001.jpg", "x");
    LoggedModel t;
    t.script({{"DSC_0001.jpg", exifFacts("Canon", "EOS", c.exif)}});
    configure(t, dir, c.format);
    t.model.Config.HourShift = c.h;
    t.model.Config.MinuteShift = c.m;
    t.model.ScanWithConfig();
    ASSERT_EQ(t.model.Rows().size(), 1u);
    const PhotoRow& row = t.model.Rows()[0];
    // The original date column must stay unshifted, so it is compared with the EXIF text as
    // parsed, without the shift.
    EXPECT_EQ(row.OriginalDate, DateTimeToDisplay(ParseExifDateTime(c.exif)));
    EXPECT_EQ(row.CorrectedDate, c.corrected);
    EXPECT_EQ(row.NewName, c.name);
    // A row is checked exactly when its name would change. The format 0 case covers the other
    // side: DSC_0001.jpg keeps its name and stays unchecked.
    EXPECT_EQ(row.Checked, row.NewName != row.Name);
  }
}

// Both pictures carry the same date, so a difference between the corrected dates can come from the
// shift alone.
TEST(RenamerScan, ShiftIsReadForEachFile) {
  ScratchDir dir("shiftread");
  writeFile(dir / "a.jpg", "x");
  writeFile(dir / "b.jpg", "x");
  LoggedModel t;
  t.script({{"a.jpg", exifFacts("Canon", "EOS", "2009:10:26 14:30:05")},
            {"b.jpg", exifFacts("Canon", "EOS", "2009:10:26 14:30:05")}});
  configure(t, dir, 1);
  int hours = 0;
  t.model.ReadShift = [&](int& h, int& m) {
    // Returns 0 on the first call and 1 on the second. The expected hours 14 and 15 therefore hold
    // only if the scan asks exactly once per file: a single reading at the start would give 14
    // twice, and an extra call would push the second date further on.
    h = hours++;  // the user changes the spin edit while the scan runs
    m = 0;
  };
  t.model.ScanWithConfig();
  ASSERT_EQ(t.model.Rows().size(), 2u);
  EXPECT_EQ(t.model.Rows()[0].CorrectedDate, "26/10/2009 14:30:05");
  EXPECT_EQ(t.model.Rows()[1].CorrectedDate, "26/10/2009 15:30:05");
}

// Each case switches on one filter that must drop the single file in the folder. The picture has a
// camera, a readable date and normal orientation, so the filter under test has something to act
// on.
TEST(RenamerScan, FiltersRejectInOrderWithTheirLines) {
  struct Case {
    const char* what;
    std::function<void(renamer::Settings&)> set;
    const char* file;
    const char* line;  // expected log line, "" for a silent skip
  };
  // DateErr and Orientation drop a file without a log line: the first skips files whose EXIF date
  // could be read, the second those shown as "Normal". The "same name" case needs a file already
  // called what format 1 would make of it, or ToRename would let it through.
  const std::vector<Case> kCases = {
      {"name", [](renamer::Settings& s) { s.FilterName = "IMG*"; }, "DSC_1.jpg",
       "Info : DSC_1.jpg rejected due to filename filter."},
      {"extension", [](renamer::Settings& s) { s.FilterExt = ".jpeg"; }, "DSC_1.jpg",
       "Info : DSC_1.jpg rejected due to extension filter."},
      {"camera", [](renamer::Settings& s) { s.FilterCam = "Canon*"; }, "DSC_1.jpg",
       "Info : DSC_1.jpg:[NIKON NIKON D70] rejected due to camera filter."},
      {"dated", [](renamer::Settings& s) { s.DateErr = true; }, "DSC_1.jpg", ""},
      {"normal orientation", [](renamer::Settings& s) { s.Orientation = true; }, "DSC_1.jpg", ""},
      {"same name", [](renamer::Settings& s) { s.ToRename = true; }, "DSC20091026-143005_1.jpg",
       "Info : DSC20091026-143005_1.jpg rejected because new name is same than original name."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir("filter");
    writeFile(dir / c.file, "x");
    LoggedModel t;
    t.script({{c.file, exifFacts("NIKON CORPORATION", "NIKON D70", "2009:10:26 14:30:05")}});
    configure(t, dir, 1);
    c.set(t.model.Config);
    t.model.ScanWithConfig();
    EXPECT_TRUE(t.model.Rows().empty());
    const auto texts = t.texts();
    // Six lines are the least a scan of an existing folder logs: the blank line, the start, the
    // search, the count, the reading line and the end. The check also keeps the index below in
    // range.
    ASSERT_GE(texts.size(), 6u);
    // The last line is "-- End of scanning", so the one before it is the rejection. After a silent
    // skip the reading line is found there instead, with the extension list in lower case.
    EXPECT_EQ(texts[texts.size() - 2], std::string(*c.line ? c.line : "Reading data of 1 files filtering (" +
                                                                         LowerCase(t.model.Config.FilterExt) + ")"));
  }

  // The filters that pass: a camera mask in any case, an extension in upper case, a file without one.
  ScratchDir dir("filterpass");
  writeFile(dir / "a.JPG", "x");
  writeFile(dir / "noext", "x");
  LoggedModel t;
  t.script({{"a.JPG", exifFacts("NIKON CORPORATION", "NIKON D70", "2009:10:26 14:30:05", "Rotated 180°")}});
  configure(t, dir, 1);
  t.model.Config.FilterCam = "NIKON*";
  t.model.Config.Orientation = true;
  t.model.ScanWithConfig();
  ASSERT_EQ(t.model.Rows().size(), 1u);
  EXPECT_EQ(t.model.Rows()[0].Name, "a.JPG");
  // It is the camera filter that turns noext away, which proves the extension filter let a file
  // without an extension pass. With no script entry its camera text is empty, hence the "[]".
  EXPECT_TRUE(t.logged("Info : noext:[] rejected due to camera filter."));
}

// The files are numbered so that the one with a bad date text is read first, followed by two that
// have no date text at all. Anything left over from the first would show up in the rows after it.
TEST(RenamerScan, DatesFallBackAndNeverLeakToTheNextFile) {
  ScratchDir dir("dates");
  writeFile(dir / "1_badoriginal.jpg", "x");
  writeFile(dir / "2_none.jpg", "x");
  writeFile(dir / "3_nodate.jpg", "x");
  // This file time is what the second scan below falls back on. It sits half an hour after New
  // Year, so a shift of one hour back must change the day, the month and the year.
  ASSERT_TRUE(FileSetDate(dir / "3_nodate.jpg", EncodeDateTimeParts(2010, 1, 1, 0, 30, 0, 0)));
  auto bad = exifFacts("Canon", "EOS", "0000:00:00 00:00:00");
  bad.Datetime = "2009:13:40 99:00:00";
  LoggedModel t;
  t.script({{"1_badoriginal.jpg", bad}, {"3_nodate.jpg", exifFacts("Canon", "EOS", "")}});
  configure(t, dir, 1);
  t.model.ScanWithConfig();
  ASSERT_EQ(t.model.Rows().size(), 3u);
  EXPECT_EQ(t.model.Rows()[0].OriginalDate, "???? 2009:13:40 99:00:00");
  EXPECT_EQ(t.model.Rows()[0].CorrectedDate, "????");
  EXPECT_EQ(t.model.Rows()[1].OriginalDate, "???? ") << "the previous file's date text must not show here";
  EXPECT_EQ(t.model.Rows()[2].OriginalDate, "???? ");
  EXPECT_FALSE(t.model.Rows()[2].Checked);

  // With the fallback the file's own time is the date, shifted like an EXIF date; the skip of dated files
  // keeps exactly the files whose EXIF date could not be read.
  LoggedModel f;
  // 2_none.jpg now has a readable EXIF date, so DateErr drops it and rows 1 and 3 remain. A date
  // taken from the file itself does not count as an EXIF date, or those two would be dropped too.
  f.script({{"1_badoriginal.jpg", bad}, {"3_nodate.jpg", exifFacts("Canon", "EOS", "")},
            {"2_none.jpg", exifFacts("Canon", "EOS", "2009:10:26 14:30:05")}});
  configure(f, dir, 1);
  f.model.Config.FileDateIfNoExif = true;
  f.model.Config.DateErr = true;
  f.model.Config.HourShift = -1;
  f.model.ScanWithConfig();
  ASSERT_EQ(f.model.Rows().size(), 2u);
  // The first row is not examined because its file time is the moment the test wrote it.
  const PhotoRow& row = f.model.Rows()[1];
  EXPECT_EQ(row.Name, "3_nodate.jpg");
  EXPECT_EQ(row.OriginalDate, "01/01/2010 00:30:00");
  EXPECT_EQ(row.CorrectedDate, "31/12/2009 23:30:00");
  EXPECT_EQ(row.NewName, "DSC20091231-233000_nodate.jpg");
  EXPECT_TRUE(row.Checked);
}

// The scan has to end in the ordinary way here: the end line is logged, the scanning state is
// cleared, and the bad path is not remembered in the history. The message shows the folder with
// the delimiter that Source lacked.
TEST(RenamerScan, MissingFolderIsReportedInRed) {
  ScratchDir dir("missing");
  LoggedModel t;
  t.model.Config.Source = dir / "nope";
  t.model.ScanWithConfig();
  EXPECT_EQ(t.textsIn(renamer::kLogError), std::vector<std::string>{"The directory " + (dir / "nope/") + " does not exist."});
  EXPECT_TRUE(t.model.Config.History.empty());
  EXPECT_EQ(t.texts().back(), "-- End of scanning");
  EXPECT_FALSE(t.model.Scanning());
}

// ProcessMessages is called from inside the scan, so whatever the callback does re-enters the
// model halfway through its work.
TEST(RenamerScan, SecondPressStopsAndTheListStaysLockedMeanwhile) {
  ScratchDir dir("stop");
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(dir / n, "x");
  LoggedModel t;
  t.script({{"a.jpg", exifFacts("Canon", "EOS", "2009:10:26 14:30:05")}});
  configure(t, dir, 1);
  int pumps = 0;
  t.model.ProcessMessages = [&] {
    // While the scan runs, the user clicks around: only the scan button may act, and it stops the scan.
    if (!t.model.Busy() || t.model.Rows().empty()) return;
    t.model.RemoveUnchecked();
    t.model.CheckUncheckAll();
    t.model.RenameCheckedFiles();
    // A call to ScanWithConfig during a scan acts as the stop button. The counter limits it to one
    // press, however often messages are pumped afterwards.
    if (++pumps == 1) t.model.ScanWithConfig();
  };
  t.model.ScanWithConfig();
  // The stop takes effect before b.jpg is added, and a.jpg is kept. That it is still there and
  // still checked, with no renaming logged, shows that the three list actions did nothing while
  // the model was busy.
  ASSERT_EQ(t.model.Rows().size(), 1u);
  EXPECT_TRUE(t.model.Rows()[0].Checked);
  EXPECT_EQ(t.textsIn(renamer::kLogError), std::vector<std::string>{"Scan stopped !"});
  EXPECT_FALSE(t.logged("-- Start of renaming"));
  // The request must not outlive the scan it ended.
  EXPECT_FALSE(t.model.StopRequested());
  EXPECT_FALSE(t.model.Busy());
}

// An error from the reader reaches the caller, but only after the scan has logged its end and
// given up its busy state. Without that cleanup the model would take the next press for a stop.
TEST(RenamerScan, ExceptionEndsTheScanAndKeepsRows) {
  ScratchDir dir("throw");
  for (const char* n : {"a.jpg", "b.jpg"}) writeFile(dir / n, "x");
  struct Failing : renamer::MetadataReader {
    int calls = 0;
    renamer::PictureFacts Read(const std::string&) override {
      // The counter belongs to the reader object, so the test also relies on one reader serving
      // the whole scan. With a new reader per file the count would never reach 2 and nothing would
      // be thrown.
      if (++calls == 2) throw std::runtime_error("disk gone");
      return exifFacts("Canon", "EOS", "2009:10:26 14:30:05");
    }
  };
  LoggedModel t;
  t.model.MetadataFactory = [] { return std::make_unique<Failing>(); };
  configure(t, dir, 1);
  EXPECT_THROW(t.model.ScanWithConfig(), std::runtime_error);
  EXPECT_EQ(t.model.Rows().size(), 1u);
  EXPECT_EQ(t.texts().back(), "-- End of scanning");
  EXPECT_FALSE(t.model.Busy());
}

TEST(RenamerScan, SamplePhotos) {
  ScratchDir dir("photos");
  apptest::copySamplePhotos(dir.path());
  LoggedModel t;
  configure(t, dir, 1);
  t.model.ScanWithConfig();
  // Rows are looked up by file name, so the checks do not depend on their order. Equal names in
  // different folders would merge into one entry and lower the count.
  std::map<std::string, PhotoRow> byName;
  for (const PhotoRow& row : t.model.Rows()) byName[row.Name] = row;
  EXPECT_EQ(byName.size(), 21u);

  // The camera text keeps the tag's own padding (the E500's model is stored with trailing blanks).
  const struct { const char* file; const char* camera; const char* size; const char* date; const char* name; } kRows[] = {
      {"Nikon_D70.jpg", "NIKON NIKON D70", "14 Ko", "15/03/2008 09:52:01", "DSC20080315-095201_D70.jpg"},
      {"Canon_40D.jpg", "Canon Canon EOS 40D", "7.8 Ko", "30/05/2008 15:56:01", "DSC20080530-155601_40D.jpg"},
      {"Fujifilm_FinePix_E500.jpg", "FUJIF FinePix E500   ", "2.2 Ko", "17/08/2006 09:24:48",
       "DSC20060817-092448_FinePix_E500.jpg"},
      {"Kodak_CX7530.jpg", "EASTM KODAK CX7530 ZOOM DIGITAL CAMERA", "5.8 Ko", "13/08/2005 09:47:23",
       "DSC20050813-094723_CX7530.jpg"},
  };
  for (const auto& c : kRows) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(byName.count(c.file));
    const PhotoRow& row = byName[c.file];
    EXPECT_EQ(row.Camera, c.camera);
    EXPECT_EQ(row.Orientation, "Normal");
    EXPECT_EQ(row.Size, c.size);
    EXPECT_EQ(row.OriginalDate, c.date);
    EXPECT_EQ(row.CorrectedDate, c.date);
    EXPECT_EQ(row.NewName, c.name);
    EXPECT_TRUE(row.Checked);
  }
  // Without a date the name stays and the row is left unchecked.
  ASSERT_TRUE(byName.count("PaintTool_sample.jpg"));
  EXPECT_EQ(byName["PaintTool_sample.jpg"].CorrectedDate, "????");
  EXPECT_FALSE(byName["PaintTool_sample.jpg"].Checked);

  // A camera filter on the lower-cased "make(5) model" text.
  LoggedModel n;
  configure(n, dir, 2);
  n.model.Config.FilterCam = "nikon*";
  // Fifteen hours take 15/03/2008 09:52:01 to 00:52:01 on the 16th, so the name must change its
  // day as well as its time.
  n.model.Config.HourShift = 15;
  n.model.ScanWithConfig();
  std::vector<std::string> kept;
  for (const PhotoRow& row : n.model.Rows()) kept.push_back(row.Name + " -> " + row.NewName);
  EXPECT_EQ(kept, (std::vector<std::string>{"Nikon_COOLPIX_P1.jpg -> 2008/DSC20080308-005546_COOLPIX_P1.jpg",
                                            "Nikon_D70.jpg -> 2008/DSC20080316-005201_D70.jpg"}));

  // Name format 0 keeps every name, so nothing is checked, while the corrected date still moves.
  LoggedModel z;
  configure(z, dir, 0);
  z.model.Config.MinuteShift = -5;
  z.model.ScanWithConfig();
  ASSERT_EQ(z.model.Rows().size(), 21u);
  for (const PhotoRow& row : z.model.Rows()) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(row.NewName, row.Name);
    EXPECT_FALSE(row.Checked);
    if (row.Name == "Nikon_D70.jpg") {
      EXPECT_EQ(row.CorrectedDate, "15/03/2008 09:47:01");
    }
  }
  EXPECT_EQ(z.model.CounterText(), "Checked/All = 0/21");
}

// Camera raw files of every kind beside a JPEG, read by their content: each row shows its camera, its
// shooting date and its new name as a JPEG's row does.
TEST(RenamerScan, RawFilesOfEveryKindGetTheirRows) {
  ScratchDir dir("raw");
  // Readme files are left behind because they would be found and then rejected, and this test is
  // about pictures. Subfolders are not entered.
  for (const auto& e : std::filesystem::directory_iterator(vep::test::sourceDir() + "/tests/metadata/raw"))
    if (e.path().extension() != ".md") std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
  std::filesystem::copy_file(vep::test::photosDir() + "/jpg/Nikon_D70.jpg", dir / "IMG_0001.JPG");
  LoggedModel t;
  configure(t, dir, 1);
  // Replaces the list from configure(), which would reject the raw files before they were read.
  t.model.Config.FilterExt = ".jpg;.cr2;.cr3;.crw;.dng;.tif;.raf;.raw;.mrw;.nef;.rw2;.iiq;.x3f";
  t.model.ScanWithConfig();
  std::map<std::string, PhotoRow> byName;
  for (const PhotoRow& row : t.model.Rows()) byName[row.Name] = row;
  const struct { const char* file; const char* camera; const char* orientation; const char* date; const char* name; } kRows[] = {
      {"CanonRaw.cr2", "Canon Canon EOS 350D DIGITAL", "Normal", "03/08/2005 18:59:18", "DSC20050803-185918_CanonRaw.cr2"},
      {"CanonRaw.cr3", "Canon Canon EOS M50", "Normal", "21/02/2018 12:08:56", "DSC20180221-120856_CanonRaw.cr3"},
      {"CanonRaw.crw", "Canon Canon EOS DIGITAL REBEL", "", "10/11/2003 17:39:26", "DSC20031110-173926_CanonRaw.crw"},
      {"DNG.dng", "Canon Canon EOS 350D DIGITAL", "Normal", "03/08/2005 18:59:18", "DSC20050803-185918_DNG.dng"},
      {"ExifTool.tif", "Canon Canon EOS DIGITAL REBEL", "", "20/02/2004 08:07:49", "DSC20040220-080749_ExifTool.tif"},
      {"FujiFilm.raf", "FUJIF FinePix S5Pro  ", "Normal", "22/05/2007 13:58:30", "DSC20070522-135830_FujiFilm.raf"},
      {"KyoceraRaw.raw", "KYOCE N DIGITAL", "", "16/07/2005 18:14:30", "DSC20050716-181430_KyoceraRaw.raw"},
      {"Minolta.mrw", "Konic DiMAGE A2", "Normal", "18/11/2004 23:14:58", "DSC20041118-231458_Minolta.mrw"},
      {"Nikon.nef", "NIKON NIKON D70", "Normal", "09/06/2004 16:02:35", "DSC20040609-160235_Nikon.nef"},
      {"Panasonic.rw2", "Panas DMC-LX3", "Normal", "06/08/2008 15:21:56", "DSC20080806-152156_Panasonic.rw2"},
      {"PhaseOne.iiq", "Leaf  Credo 40", "", "19/06/2013 15:44:21", "DSC20130619-154421_PhaseOne.iiq"},
      {"Sigma.x3f", "SIGMA SIGMA SD10", "", "01/01/2001 00:36:35", "DSC20010101-003635_Sigma.x3f"},
      {"SigmaDP2.x3f", "SIGMA SIGMA DP2", "Normal", "28/11/2009 13:05:20", "DSC20091128-130520_SigmaDP2.x3f"},
      {"IMG_0001.JPG", "NIKON NIKON D70", "Normal", "15/03/2008 09:52:01", "DSC20080315-095201_0001.JPG"},
  };
  // Ties the folder to the table: a new sample needs an entry in kRows and its extension in the
  // filter above, or the counts differ.
  EXPECT_EQ(byName.size(), std::size(kRows));
  for (const auto& c : kRows) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(byName.count(c.file));
    const PhotoRow& row = byName[c.file];
    EXPECT_EQ(row.Camera, c.camera);
    EXPECT_EQ(row.Orientation, c.orientation);
    EXPECT_EQ(row.OriginalDate, c.date);
    EXPECT_EQ(row.NewName, c.name);
    EXPECT_TRUE(row.Checked);
  }
  EXPECT_TRUE(t.textsIn(renamer::kLogError).empty());
  // The missing-tags and missing-EXIF messages are warnings and not errors, so the check for
  // errors alone would let them slip by.
  for (const std::string& line : t.texts()) EXPECT_EQ(line.find("Warning"), std::string::npos) << line;
}

// The eight samples stand for the eight values of the EXIF orientation tag, with the number in the
// file name as the value.
TEST(RenamerScan, OrientationTextsOfSamplePhotos) {
  ScratchDir dir("orientation");
  const std::string samples = vep::test::photosDir() + "/jpg/orientation/";
  for (int i = 1; i <= 8; ++i) {
    const std::string name = "landscape_" + std::to_string(i) + ".jpg";
    ASSERT_TRUE(CopyFile(samples + name, dir / name, true));
  }
  // Only the four orientations with a name show text; the mirrored ones read empty.
  const std::map<std::string, std::string> kTexts = {
      {"landscape_1.jpg", "Normal"},        {"landscape_2.jpg", ""},
      {"landscape_3.jpg", "Rotated 180°"},  {"landscape_4.jpg", ""},
      {"landscape_5.jpg", ""},              {"landscape_6.jpg", "CounterClockwise 90°"},
      {"landscape_7.jpg", ""},              {"landscape_8.jpg", "Clockwise 90°"},
  };
  for (bool skipNormal : {false, true}) {
    SCOPED_TRACE(skipNormal ? "skip normal" : "all");
    LoggedModel t;
    configure(t, dir, 1);
    t.model.Config.Orientation = skipNormal;
    t.model.ScanWithConfig();
    std::map<std::string, std::string> got;
    for (const PhotoRow& row : t.model.Rows()) {
      got[row.Name] = row.Orientation;
      EXPECT_EQ(row.CorrectedDate, "????") << row.Name << " carries no date";
      EXPECT_FALSE(row.Checked);
    }
    std::map<std::string, std::string> expected = kTexts;
    // Skipping normal pictures removes landscape_1.jpg alone. The mirrored ones have an empty
    // text, which must not be mistaken for "Normal", so they stay in the list.
    if (skipNormal) expected.erase("landscape_1.jpg");
    EXPECT_EQ(got, expected);
  }
}

// Covers the earliest moment for a second press: the start line has been logged but no file has
// been read. The model must already count as busy by then, or the inner call would begin a scan of
// its own.
TEST(RenamerScan, PressWhileTheStartLineShowsStopsInsteadOfNesting) {
  ScratchDir dir("startpress");
  for (const char* n : {"a.jpg", "b.jpg"}) writeFile(dir / n, "x");
  LoggedModel t;
  t.script({{"a.jpg", exifFacts("Canon", "EOS", "2009:10:26 14:30:05")}});
  configure(t, dir, 1);
  bool pressed = false;
  t.model.ProcessMessages = [&] {
    if (pressed || t.log.size() != 2) return;  // the blank line and "-- Start of scanning" are out
    // Set before the inner call, so that messages pumped from within it cannot press again.
    pressed = true;
    t.model.ScanWithConfig();
  };
  t.model.ScanWithConfig();
  ASSERT_TRUE(pressed);
  const auto texts = t.texts();
  // A nested scan would have logged a second start line.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "-- Start of scanning"), 1);
  EXPECT_EQ(t.textsIn(renamer::kLogError), std::vector<std::string>{"Scan stopped !"});
  EXPECT_TRUE(t.model.Rows().empty());
  EXPECT_FALSE(t.model.Busy());

  // A stop asked for between scans (a close that was not carried out) does not cut the next scan short.
  t.model.ProcessMessages = nullptr;
  // Clears the first scan's "Scan stopped !", which would otherwise fail the check for errors at
  // the end.
  t.log.clear();
  t.model.RequestStop();
  t.model.ScanWithConfig();
  EXPECT_EQ(t.model.Rows().size(), 2u);
  EXPECT_TRUE(t.textsIn(renamer::kLogError).empty());
}

// A shift that takes a date past the years 1 to 9999, which the texts and EXIF dates hold in four digits:
// the row gets no corrected date ("????"), no new name, a line that says why, and a run writes nothing.
TEST(RenamerScan, ACorrectedDateBeyondTheYearsGetsNoName) {
  const struct {
    const char* date;
    // One hour after 23:30 on the last day of 9999 falls in the year 10000, and one hour before
    // 00:30 on the first day of year 1 falls before that year. Each start date is valid in itself,
    // so the shift is what breaks it.
    int hours;
  } kCases[] = {{"9999:12:31 23:30:00", 1}, {"0001:01:01 00:30:00", -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.date);
    ScratchDir dir("years");
    const std::string path = dir / "DSC_0001.jpg";
    // A real JPEG is needed instead of the usual "x", because the date is written into its EXIF
    // data and later read back from the file.
    writeFile(path, apptest::readFile(vep::test::photosDir() + "/jpg/Canon_40D.jpg"));
    std::string why;
    ASSERT_TRUE(renamer::NewJpegEditor()->WriteDate(path, c.date, why)) << why;
    const std::string before = apptest::readFile(path);
    LoggedModel t;
    configure(t, dir, 2);
    t.model.Config.HourShift = c.hours;
    // Both kinds of writing are switched on so that the run below would have a reason to touch the
    // picture. With them off, an unchanged file would prove nothing.
    t.model.Config.AutoRotate = t.model.Config.CorrectDateTime = true;
    t.model.ScanWithConfig();
    ASSERT_EQ(t.model.Rows().size(), 1u);
    const PhotoRow& row = t.model.Rows()[0];
    EXPECT_EQ(row.CorrectedDate, "????");
    EXPECT_EQ(row.NewName, "DSC_0001.jpg");
    EXPECT_FALSE(row.Checked);
    EXPECT_TRUE(t.logged("Warning : the corrected date of " + path +
                         " falls outside the years 1 to 9999: the file gets no new name and no date is written."));
    // Checked by hand, the picture keeps its name and its date.
    t.model.SetRowChecked(0, true);
    t.model.RenameCheckedFiles();
    // Format 2 files pictures under a year folder, so the listing also shows that no such folder
    // was created.
    EXPECT_EQ(apptest::listTree(dir.path()), Columns{"DSC_0001.jpg"});
    EXPECT_TRUE(t.textsIn(renamer::kLogError).empty());
    EXPECT_EQ(renamer::NewExifReader()->Read(path).DatetimeOriginal, c.date);
    EXPECT_EQ(apptest::readFile(path).size(), before.size());
  }
}
